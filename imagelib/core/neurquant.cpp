// Neural-network colour quantizer: a one-dimensional self-organising map of
// NCol neurons learns the image's colours from a prime-stepped sample of its
// pixels; a green-sorted index answers nearest-colour queries.
#include "imagelib/core/neurquant.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace neurquant_impl {
// Reduces a 24-bit image to a palette of at most 256 colours and then maps colours to palette
// entries. IENeuQuantCreate lays the neurons on a grey ramp, Learn pulls them towards sampled
// pixels, and the result goes to the palette before BuildIndex sorts the neurons by green for
// IENeuQuantIndex. For each sample Contest picks a neuron, and AlterSingle and AlterNeigh move it
// and its neighbours. Neuron colours are scaled by 16 while learning and must be scaled back to
// bytes before the index is built. The caller ends with IENeuQuantFree.
constexpr int32_t kCycles = 100;
constexpr int32_t kNetBiasShift = 4;
constexpr int32_t kIntBiasShift = 16;
constexpr int32_t kIntBias = 1 << kIntBiasShift;
constexpr int32_t kGammaShift = 10;
constexpr int32_t kBetaShift = 10;
constexpr int32_t kBeta = kIntBias >> kBetaShift;                          // 64
constexpr int32_t kBetaGamma = kIntBias << (kGammaShift - kBetaShift);     // 65536
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kRadiusDec = 30;
constexpr int32_t kAlphaBiasShift = 10;
constexpr int32_t kInitAlpha = 1 << kAlphaBiasShift;  // 1024
constexpr int32_t kRadBiasShift = 8;
constexpr int32_t kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);  // 2^18
constexpr int32_t kPrimes[4] = {499, 491, 487, 503};
}  // namespace neurquant_impl

// Lives from IENeuQuantCreate to IENeuQuantFree. The bitmap is borrowed and read only during
// learning; later queries need just network and netindex.
struct TIENeuQuantState {
  int32_t netsize = 0;
  int32_t maxnetpos = 0;
  int32_t initrad = 0;
  int32_t initradius = 0;
  int32_t alphadec = 0;
  TIEBitmap* bitmap = nullptr;
  // Three bytes per pixel, without row padding.
  int64_t lengthcount = 0;
  int32_t samplefac = 1;
  std::vector<int32_t> network;  // netsize x (blue, green, red, index)
  // For each green value, the position in the sorted network where a search starts.
  int32_t netindex[256] = {};
  // freq is a neuron's share of wins, with 65536 as the whole; bias is its handicap or bonus in
  // Contest; radpower is the neighbours' pull by distance.
  std::vector<int32_t> bias, freq, radpower;
  int32_t width = 0, height = 0;

  int32_t* N(int32_t i) { return &network[size_t(i) * 4]; }
  const int32_t* N(int32_t i) const { return &network[size_t(i) * 4]; }
};

namespace neurquant_impl {

// Runs two contests in one pass: the plainly nearest neuron is charged with the win, while the
// nearest after bias is returned and learns. Neurons that seldom win gain bias and so get their
// turn, which keeps a frequent colour from holding a single neuron.
int32_t Contest(TIENeuQuantState& s, int32_t b, int32_t g, int32_t r) {
  int32_t bestd = INT32_MAX, bestbiasd = INT32_MAX, bestpos = -1, bestbiaspos = -1;
  for (int32_t i = 0; i < s.netsize; ++i) {
    const int32_t* n = s.N(i);
    const int32_t dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    // The shift by 12 brings bias to the scale of the colours: a bias of 65536 takes 16 off the
    // distance, one step of an 8-bit channel.
    const int32_t biasdist = dist - (s.bias[size_t(i)] >> (kIntBiasShift - kNetBiasShift));
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    // Each neuron's share decays by 1/1024 and the loss returns as bias times 1024: a share of
    // 4096 drops to 4092 and bias rises by 4096.
    const int32_t betafreq = s.freq[size_t(i)] >> kBetaShift;
    s.freq[size_t(i)] -= betafreq;
    s.bias[size_t(i)] += betafreq << kGammaShift;
  }
  // The win adds 64 to the share and takes 64 * 1024 from bias, the same ratio as the decay above.
  s.freq[size_t(bestpos)] += kBeta;
  s.bias[size_t(bestpos)] -= kBetaGamma;
  return bestbiaspos;
}

// Moves the neuron by alpha / 1024 of its distance to the colour. At the starting alpha of 1024 it
// takes the colour over entirely.
void AlterSingle(TIENeuQuantState& s, int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  int32_t* n = s.N(i);
  n[0] -= (n[0] - b) * alpha / kInitAlpha;
  n[1] -= (n[1] - g) * alpha / kInitAlpha;
  n[2] -= (n[2] - r) * alpha / kInitAlpha;
}

// Walks outwards on both sides at once, m being the distance. lo and hi are exclusive, so
// distances 1 to rad - 1 are moved: with rad 32, i 10 and 256 neurons these are 11 to 41 and 9
// down to 0.
void AlterNeigh(TIENeuQuantState& s, int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  const int32_t lo = std::max(i - rad, -1);
  const int32_t hi = std::min(i + rad, s.netsize);
  int32_t j = i + 1, k = i - 1, m = 1;
  while (j < hi || k > lo) {
    const int64_t a = s.radpower[size_t(m++)];
    if (j < hi) {
      int32_t* p = s.N(j++);
      p[0] -= int32_t((p[0] - b) * a / kAlphaRadBias);
      p[1] -= int32_t((p[1] - g) * a / kAlphaRadBias);
      p[2] -= int32_t((p[2] - r) * a / kAlphaRadBias);
    }
    if (k > lo) {
      int32_t* p = s.N(k--);
      p[0] -= int32_t((p[0] - b) * a / kAlphaRadBias);
      p[1] -= int32_t((p[1] - g) * a / kAlphaRadBias);
      p[2] -= int32_t((p[2] - r) * a / kAlphaRadBias);
    }
  }
}

// The pull falls off as a parabola: at rad 32, k 16 and alpha 1024 it is 1024 * 192 = 196608,
// three quarters of kAlphaRadBias. A rad of 0 skips the loop and with it the division.
void SetRadPower(TIENeuQuantState& s, int32_t rad, int32_t alpha) {
  for (int32_t k = 0; k < rad; ++k)
    s.radpower[size_t(k)] = alpha * (((rad * rad - k * k) * 256) / (rad * rad));
}

void Learn(TIENeuQuantState& s) {
  const int64_t pixelsTotal = int64_t(s.width) * s.height;
  // A bitmap that is empty or not 24-bit has size 0 here, and its palette stays the grey ramp.
  if (pixelsTotal <= 0) return;
  const int64_t samplepixels = s.lengthcount / (3 * int64_t(s.samplefac));
  int64_t delta = samplepixels / kCycles;
  // Fewer than 100 samples would give 0, and the modulo below would divide by it.
  if (delta == 0) delta = 1;
  int32_t alpha = kInitAlpha;
  int32_t radius = s.initradius;
  int32_t rad = radius >> kRadiusBiasShift;
  // A radius of 1 reaches no neighbour in AlterNeigh, so 0 skips the call.
  if (rad <= 1) rad = 0;
  SetRadPower(s, rad, alpha);
  // A prime that does not divide the pixel count makes the walk visit every pixel before it
  // repeats one. 640 x 480 gives 921600, which 499 does not divide, so the step is 499; 503 is
  // left for when the other three all divide.
  int64_t step = kPrimes[3];
  for (int p = 0; p < 3; ++p)
    if (s.lengthcount % kPrimes[p] != 0) {
      step = kPrimes[p];
      break;
    }
  // Rows are fetched on demand; consecutive samples rarely share a row, so
  // the image is read through Scanline every time (also file-backed).
  TIEBitmap* bmp = s.bitmap;
  TIEAccessScope read(bmp, iedRead);
  int64_t pos = 0;
  int32_t lastRow = -1;
  const TIEColorTripleRec* row = nullptr;
  for (int64_t i = 0; i < samplepixels;) {
    const int32_t y = int32_t(pos / s.width), x = int32_t(pos % s.width);
    if (y != lastRow) {
      row = static_cast<const TIEColorTripleRec*>(bmp->Scanline(y));
      lastRow = y;
    }
    // Samples take the network's scale: 255 becomes 4080.
    const int32_t b = row[x].rgbtBlue << kNetBiasShift;
    const int32_t g = row[x].rgbtGreen << kNetBiasShift;
    const int32_t r = row[x].rgbtRed << kNetBiasShift;
    const int32_t j = Contest(s, b, g, r);
    AlterSingle(s, alpha, j, b, g, r);
    if (rad) AlterNeigh(s, rad, j, b, g, r);
    // The step may exceed a tiny image several times over: with 10 pixels, 499 wraps to 9.
    pos += step;
    while (pos >= pixelsTotal) pos -= pixelsTotal;
    ++i;
    if (i % delta == 0) {
      // Learning cools down after every delta samples. With 256 colours and alphadec 30, alpha
      // goes from 1024 to 990 and radius from 2048 to 1980, so rad from 32 to 30. Integer division
      // stops the decay once alpha is below alphadec, so it does not reach 0.
      alpha -= alpha / s.alphadec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      SetRadPower(s, rad, alpha);
    }
  }
}

// A selection sort by green that fills netindex on the way. Greens must lie in 0 to 255, as they
// index the array. A green that occurs points to the middle of its run, a missing one to the first
// neuron above it: for greens 10, 10, 20, entry 10 is 1 and entries 11 to 19 are 2.
void BuildIndex(TIENeuQuantState& s) {
  int32_t previous = 0, start = 0;
  for (int32_t i = 0; i < s.netsize; ++i) {
    int32_t smallpos = i;
    int32_t smallval = s.N(i)[1];
    for (int32_t j = i + 1; j < s.netsize; ++j)
      if (s.N(j)[1] < smallval) {
        smallpos = j;
        smallval = s.N(j)[1];
      }
    if (i != smallpos) {
      int32_t* p = s.N(i);
      int32_t* q = s.N(smallpos);
      // All four values move together, so each neuron keeps its palette index.
      for (int c = 0; c < 4; ++c) std::swap(p[c], q[c]);
    }
    if (smallval != previous) {
      s.netindex[previous] = (start + i) >> 1;
      for (int32_t j = previous + 1; j < smallval; ++j) s.netindex[j] = i;
      previous = smallval;
      start = i;
    }
  }
  s.netindex[previous] = (start + s.maxnetpos) >> 1;
  // Greens above the largest start at the last neuron.
  for (int32_t j = previous + 1; j < 256; ++j) s.netindex[j] = s.maxnetpos;
}

}  // namespace neurquant_impl

using namespace neurquant_impl;

// Reads one pixel in so many: 2000 pixels give 2, 150000 give 15, and 30 is the ceiling. The
// minimum with 1000 comes before the cast so that a huge count cannot overflow int32_t.
int32_t IENeuQuantSampleFactor(int64_t Pixels) {
  if (Pixels < 2000) return 1;
  const double v = double(Pixels - 2000) * 13 / 148000 + 2;
  return IEClampInt(int32_t(std::min<int64_t>(Round64(v), 1000)), 1, 30);
}

// Palette needs room for NCol entries after the clamp to 1 to 256.
TIENeuQuantState* IENeuQuantCreate(TIEBitmap* Bitmap, TIEColorTripleRec* Palette, int32_t /*Reserved*/, int32_t NCol,
                                   int32_t Quality) {
  auto s = std::make_unique<TIENeuQuantState>();
  NCol = std::clamp(NCol, 1, 256);
  s->netsize = NCol;
  s->maxnetpos = NCol - 1;
  // An eighth of the neurons: 256 colours start with radius 32, while fewer than 16 colours learn
  // without neighbours.
  s->initrad = NCol >> 3;
  s->initradius = s->initrad * (1 << kRadiusBiasShift);
  s->bitmap = Bitmap;
  s->width = Bitmap->Width();
  s->height = Bitmap->Height();
  if (Bitmap->PixelFormat() != ie24RGB) s->width = s->height = 0;
  s->lengthcount = int64_t(s->width) * s->height * 3;
  // Given explicitly, quality 100 samples every pixel, 50 one in 15 and 0 one in 30.
  if (Quality == -1)
    s->samplefac = IENeuQuantSampleFactor(int64_t(s->width) * s->height);
  else
    s->samplefac = IEClampInt(Trunc((100 - IEClampInt(Quality, 0, 100)) / 100.0 * 29) + 1, 1, 30);
  // Sparser sampling slows the decay of alpha: the divisor runs from 30 to 39.
  s->alphadec = 30 + (s->samplefac - 1) / 3;
  s->network.assign(size_t(NCol) * 4, 0);
  s->bias.assign(size_t(NCol), 0);
  s->freq.assign(size_t(NCol), kIntBias / NCol);
  s->radpower.assign(size_t(std::max(s->initrad, 1)), 0);
  for (int32_t i = 0; i < NCol; ++i) {
    int32_t* n = s->N(i);
    // Evenly spaced greys in the learning scale; two neurons start at 0 and 2048, the greys 0 and
    // 128.
    n[0] = n[1] = n[2] = (i << (kNetBiasShift + 8)) / NCol;
  }
  Learn(*s);
  for (int32_t i = 0; i < NCol; ++i) {
    int32_t* n = s->N(i);
    n[0] >>= kNetBiasShift;
    n[1] >>= kNetBiasShift;
    n[2] >>= kNetBiasShift;
    // Recorded before BuildIndex reorders the neurons, so that a query's answer matches Palette.
    n[3] = i;
    Palette[i] = TIEColorTripleRec{uint8_t(IEClampByte(n[0])), uint8_t(IEClampByte(n[1])), uint8_t(IEClampByte(n[2]))};
  }
  BuildIndex(*s);
  return s.release();
}

// Searches up and down from the neuron suggested by green, adding blue and then red only while the
// sum stays below the best. The strict comparison keeps the first of equal matches.
int32_t IENeuQuantIndex(const TIENeuQuantState* s, int32_t b, int32_t g, int32_t r) {
  // For byte colours the largest distance is 765, so the first neuron tested replaces both
  // starting values.
  int32_t bestd = 1000, best = -1;
  int32_t i = s->netindex[g & 255], j = i - 1;
  while (i < s->netsize || j >= 0) {
    if (i < s->netsize) {
      const int32_t* p = s->N(i);
      int32_t dist = p[1] - g;
      // Green differences only grow along the sorted network, so once green alone reaches the best
      // distance this direction is finished.
      if (dist >= bestd) {
        i = s->netsize;
      } else {
        ++i;
        // Negative when g lies above every neuron's green and the search starts at the last one.
        if (dist < 0) dist = -dist;
        dist += std::abs(p[0] - b);
        if (dist < bestd) {
          dist += std::abs(p[2] - r);
          if (dist < bestd) {
            bestd = dist;
            best = p[3];
          }
        }
      }
    }
    if (j >= 0) {
      const int32_t* p = s->N(j);
      int32_t dist = g - p[1];
      if (dist >= bestd) {
        j = -1;
      } else {
        --j;
        if (dist < 0) dist = -dist;
        dist += std::abs(p[0] - b);
        if (dist < bestd) {
          dist += std::abs(p[2] - r);
          if (dist < bestd) {
            bestd = dist;
            best = p[3];
          }
        }
      }
    }
  }
  return best;
}

// Null is accepted, and the palette filled at creation stays with the caller.
void IENeuQuantFree(TIENeuQuantState* State) { delete State; }
