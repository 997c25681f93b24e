// Grey histograms, the mean colour, thresholding to 1 bit per pixel and
// histogram matching.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace pictorproc_histogram {

// Reads every pixel of one row as red, green, blue on the 8-bit scale (an
// ie1g pixel as 0 or 255).
template <class Fn>
void ForEachPixelRGB(TIEBitmap* bmp, const uint8_t* s, int32_t w, Fn fn) {
  // A format without a case calls fn for no pixel, so the callers' bins and sums stay at zero for
  // it.
  switch (bmp->PixelFormat()) {
    case ie1g:
      for (int32_t x = 0; x < w; ++x) {
        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
        const int32_t v = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        fn(x, v, v, v);
      }
      break;
    case ie8p:
      for (int32_t x = 0; x < w; ++x) {
        const TIEColorTripleRec c = bmp->GetPaletteEntry(s[x]);
        fn(x, c.rgbtRed, c.rgbtGreen, c.rgbtBlue);
      }
      break;
    case ie8g:
      for (int32_t x = 0; x < w; ++x) fn(x, s[x], s[x], s[x]);
      break;
    case ie16g:
      for (int32_t x = 0; x < w; ++x) {
        // Samples are stored low byte first, so the odd byte is the high one: 0x12FF counts as
        // 0x12, with no rounding.
        const int32_t v = s[2 * x + 1];
        fn(x, v, v, v);
      }
      break;
    case ie24RGB:
      for (int32_t x = 0; x < w; ++x) fn(x, s[3 * x + 2], s[3 * x + 1], s[3 * x]);
      break;
    case ie32f:
      for (int32_t x = 0; x < w; ++x) {
        float f;
        std::memcpy(&f, s + 4 * x, 4);
        // Samples outside 0..1 are held to the ends of the scale.
        const int32_t v = int32_t(std::clamp<int64_t>(IETruncSaturated(double(f) * 255), 0, 255));
        fn(x, v, v, v);
      }
      break;
    case ieCMYK:
      for (int32_t x = 0; x < w; ++x) {
        const TIEColorTripleRec c = IEConvertCMYKToRGB(uint32_t(s[4 * x]) | (uint32_t(s[4 * x + 1]) << 8) |
                                                       (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 3]) << 24));
        fn(x, c.rgbtRed, c.rgbtGreen, c.rgbtBlue);
      }
      break;
    case ieRGB48:
      // Red comes first here, unlike the blue-first ie24RGB rows, and the odd offsets pick the
      // high byte of each 16-bit sample.
      for (int32_t x = 0; x < w; ++x) fn(x, s[6 * x + 1], s[6 * x + 3], s[6 * x + 5]);
      break;
    case ieCIELab:
      for (int32_t x = 0; x < w; ++x) {
        const TIEColorTripleRec c =
            IECIELab2RGB(uint32_t(s[3 * x]) | (uint32_t(s[3 * x + 1]) << 8) | (uint32_t(s[3 * x + 2]) << 16));
        fn(x, c.rgbtRed, c.rgbtGreen, c.rgbtBlue);
      }
      break;
    default: break;
  }
}

// Reads a buffer for one scope and releases its file-backed rows on leaving.
class ReadScope {
 public:
  explicit ReadScope(TIEBitmap* b) : b_(b), access_(b, iedRead) {}
  ~ReadScope() {
    // A destructor's body runs before its members are destroyed, so the rows are released while
    // access_ is still in force.
    if (b_->Location() == ieFile) b_->ReleaseAllRows();
  }

 private:
  TIEBitmap* b_;
  TIEAccessScope access_;
};

// Rounding noise of the entropy sums (values up to about 11).
constexpr double kEntropyNoise = 1e-12;

}  // namespace pictorproc_histogram

using namespace pictorproc_histogram;

// Histogram must have room for 256 counts; old contents are cleared, even for an empty image.
void IEGrayHistogram(TIEBitmap* Bitmap, int32_t* Histogram) {
  std::fill(Histogram, Histogram + 256, 0);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool oneBit = Bitmap->PixelFormat() == ie1g;
  ReadScope scope(Bitmap);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap->Scanline(y));
    if (oneBit) {
      // One-bit pixels are counted in bins 0 and 1, not in 0 and 255 where ForEachPixelRGB would
      // put them.
      for (int32_t x = 0; x < w; ++x) ++Histogram[(s[x >> 3] >> (7 - (x & 7))) & 1];
    } else {
      ForEachPixelRGB(Bitmap, s, w, [&](int32_t, int32_t r, int32_t g, int32_t b) { ++Histogram[IEGrayLevel(r, g, b) & 255]; });
    }
  }
}

// The result is a truncated mean of truncated row means, so it can fall below the exact mean: rows
// 0, 1 and 1, 2 give row means 0 and 1 and a result of 0, though the exact mean is 1. An empty
// image gives 0 in all three.
void IEAverageColor(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B) {
  R = G = B = 0;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  int64_t tr = 0, tg = 0, tb = 0;
  ReadScope scope(Bitmap);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap->Scanline(y));
    int64_t sr = 0, sg = 0, sb = 0;
    ForEachPixelRGB(Bitmap, s, w, [&](int32_t, int32_t r, int32_t g, int32_t b) {
      sr += r;
      sg += g;
      sb += b;
    });
    tr += sr / w;
    tg += sg / w;
    tb += sb / w;
  }
  R = int32_t(tr / h);
  G = int32_t(tg / h);
  B = int32_t(tb / h);
}

// Threshold is a grey level, or -1 for the level of the mean colour, or -2 for a maximum-entropy
// split. Pixels at or above the level become 1. An ie1g source is copied as it is, whatever the
// threshold.
void IEThresholdTo1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TIEProgressRec& Progress) {
  if (!Source || !Dest) return;
  if (Source->PixelFormat() == ie1g) {
    Dest->CopyFromTIEBitmap(Source);
    return;
  }
  const int32_t w = Source->Width(), h = Source->Height();
  if (Dest->Width() != w || Dest->Height() != h || Dest->PixelFormat() != ie1g) Dest->Allocate(w, h, ie1g);
  Progress.Factor = 100 / (h + 0.5);
  // If no split gains anything, Threshold keeps its -2, and every non-negative grey level then
  // sets its bit.
  if (Threshold == -2) {
    int32_t hist[256];
    IEGrayHistogram(Source, hist);
    const double total = double(w) * h;
    double p[256], ht = 0;
    for (int i = 0; i < 256; ++i) {
      p[i] = total > 0 ? hist[i] / total : 0;
      // Empty levels are skipped because log(0) is minus infinity and its product with 0 would
      // turn the sum into NaN.
      if (p[i] > 0) ht -= p[i] * std::log(p[i]);
    }
    double best = 0, P = 0, hb = 0;
    for (int t = 1; t < 256; ++t) {
      P += p[t - 1];
      if (p[t - 1] > 0) hb -= p[t - 1] * std::log(p[t - 1]);
      // P is the share of pixels below level t and hb their part of ht. Both classes must hold
      // pixels, or the logarithm and a division would break down. With four equally frequent
      // levels, a two-two split gives ln 0.25 + 2 ln 2 + 2 ln 2 = 2 ln 2, about 1.386, and beats
      // the one-three split at ln 3, about 1.099.
      if (P > 0 && P < 1) {
        const double phi = std::log(P * (1 - P)) + hb / P + (ht - hb) / (1 - P);
        // phi is the sum of the two classes' own entropies: exactly 0 when
        // each class holds one level (so a two-level image is never split),
        // and otherwise at least about ln(n) / n for n pixels, far above
        // rounding noise. Only a gain beyond that noise counts as better.
        if (phi > best + kEntropyNoise) {
          best = phi;
          Threshold = t;
        }
      }
    }
  } else if (Threshold == -1) {
    int32_t r, g, b;
    IEAverageColor(Source, r, g, b);
    Threshold = IEGrayLevel(r, g, b);
  }
  TIEAccessScope read(Source, iedRead), write(Dest, iedWrite);
  // Each row is built in memory because setting single bits reads the byte back, while Dest is
  // open for writing only. The buffer spans the whole stored row, so padding is written as zeros.
  std::vector<uint8_t> bits(size_t(std::max(Dest->RowLen(), 0)));
  for (int32_t y = 0; y < h; ++y) {
    std::fill(bits.begin(), bits.end(), 0);
    const uint8_t* s = static_cast<const uint8_t*>(Source->Scanline(y));
    ForEachPixelRGB(Source, s, w, [&](int32_t x, int32_t r, int32_t g, int32_t b) {
      if (IEGrayLevel(r, g, b) >= Threshold) bits[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    });
    std::memcpy(Dest->Scanline(y), bits.data(), bits.size());
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc((y + 1) * Progress.Factor));
  }
  if (Dest->Location() == ieFile) Dest->ReleaseAllRows();
  if (Source->Location() == ieFile) Source->ReleaseAllRows();
}

// Channel counts in ie24RGB byte order: 0 blue, 1 green, 2 red. Target holds 256 counts that
// should add up to TargetCount, so that its cumulative curve ends at 255. Each level is equalised
// through the image's own curve, then mapped to the level where the target's curve comes nearest.
void IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, const int32_t* Target, int64_t TargetCount) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if ((pf != ie24RGB && pf != ieRGB48) || Bitmap->IsEmpty() || Channel < 0 || Channel > 2 || TargetCount <= 0) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool wide = pf == ieRGB48;
  auto level = [&](const uint8_t* s, int32_t x) -> int32_t {
    if (!wide) return s[3 * x + Channel];
    // Turns the blue-first channel number into a red-first offset: channel 0 reads bytes 4 and 5,
    // channel 2 bytes 0 and 1.
    const uint8_t* q = s + 6 * x + (4 - 2 * Channel);
    return (q[0] | (q[1] << 8)) / 256;
  };
  auto store = [&](uint8_t* s, int32_t x, int32_t v) {
    if (!wide) {
      s[3 * x + Channel] = uint8_t(v);
    } else {
      uint8_t* q = s + 6 * x + (4 - 2 * Channel);
      // Multiplying by 257 repeats the byte, so 255 becomes 65535 and level() reads the same value
      // back.
      const uint32_t w16 = uint32_t(v) * 257u;
      q[0] = uint8_t(w16);
      q[1] = uint8_t(w16 >> 8);
    }
  };
  int64_t hist[256] = {};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < w; ++x) ++hist[level(s, x)];
  }
  double e[256];
  int64_t cum = 0;
  const double total = double(w) * h;
  for (int i = 0; i < 256; ++i) {
    cum += hist[i];
    e[i] = double(cum) * 255 / total;
  }
  double c[256];
  double tcum = 0;
  for (int i = 0; i < 256; ++i) {
    tcum += Target[i];
    c[i] = 255.0 / double(TargetCount) * tcum;
  }
  int32_t m[256];
  for (int i = 0; i < 256; ++i) {
    int32_t best = 0;
    double bestD = std::fabs(i - c[0]);
    for (int j = 1; j < 256; ++j) {
      const double d = std::fabs(i - c[j]);
      // The strict comparison keeps the lowest of equal levels, which is where the curve jumps. If
      // half the target is at 50 and half at 200, c is 0, then 127.5 from 50, then 255 from 200;
      // 127 maps to 50 and 255 to 200.
      if (d < bestD) {
        bestD = d;
        best = j;
      }
    }
    m[i] = best;
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* s = static_cast<uint8_t*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < w; ++x) {
      // The curve was finished before the first store, so rewritten pixels cannot disturb it.
      const int32_t eq = std::clamp<int32_t>(int32_t(e[level(s, x)]), 0, 255);
      store(s, x, m[eq]);
    }
  }
  if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
}

void IEMatchHistograms(TIEBitmap* Reference, TIEBitmap* Bitmap) {
  if (!Reference || !Bitmap || Reference->PixelFormat() != ie24RGB || Reference->Width() <= 0 ||
      Reference->Height() <= 0 || Bitmap->IsEmpty())
    return;
  int32_t hist[3][256] = {};
  const int32_t w = Reference->Width(), h = Reference->Height();
  {
    // The counts are complete and this read scope has ended before Bitmap is changed.
    ReadScope scope(Reference);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(Reference->Scanline(y));
      for (int32_t x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch) ++hist[ch][s[3 * x + ch]];
    }
  }
  const int64_t count = int64_t(w) * h;
  // A Bitmap that is neither ie24RGB nor ieRGB48 is left unchanged by each call.
  for (int ch = 0; ch < 3; ++ch) IEMatchChannelHistogram(Bitmap, ch, hist[ch], count);
}
