// Box-split colour quantizer: a 32 x 32 x 32 histogram of the image's
// colours is cut into boxes, always splitting the box of largest variance.
#include "imagelib/core/stdquant.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/Math.h"

namespace stdquant_impl {

// Larger than the score of a real split: values 0..31 on three axes have a summed variance of at
// most 3 * 15.5 * 15.5 = 720.75, so a successful cut beats it.
constexpr double kNoSplit = 17523.6;

struct Box {
  // Squared deviation summed over the three axes and divided by the pixels of the whole image, not
  // of the box, so a populous box outranks a sparse one of equal spread.
  double variance = 0;
  double mean[3] = {0, 0, 0};  // red, green, blue (5-bit cell coordinates)
  int32_t count = 0;
  // Pixel counts projected onto each axis; a box's mean and variance need only these, not the
  // cube.
  int32_t hist[3][32] = {};
  int32_t lo[3] = {0, 0, 0};  // inclusive
  int32_t hi[3] = {0, 0, 0};  // exclusive
};

inline int32_t Cell(int32_t r, int32_t g, int32_t b) { return r * 1024 + g * 32 + b; }

}  // namespace stdquant_impl

struct TIEBoxSplitState {
  std::unique_ptr<uint32_t[]> histogram{new uint32_t[32768]()};
  std::unique_ptr<stdquant_impl::Box[]> boxes{new stdquant_impl::Box[256]};
  // Palette index per histogram cell. Cells outside the final boxes keep 0.
  std::unique_ptr<uint8_t[]> inverse{new uint8_t[32768]()};
  int64_t pixels = 0;
  int32_t colors = 0;
  int32_t made = 0;
  TIEBitmap* bitmap = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

namespace stdquant_impl {

// Uses sum((v - mean)^2) = sum(v^2) - n * mean^2. With two pixels at 0 and two at 4 on one axis,
// the mean is 2 and the sum 32 - 4 * 4 = 16; in an image of 4 pixels that adds a variance of 4.
void Stats(const TIEBoxSplitState& st, Box& box) {
  if (box.count == 0) {
    box.variance = 0;
    return;
  }
  const double n = box.count;
  double var = 0;
  for (int a = 0; a < 3; ++a) {
    double s1 = 0, s2 = 0;
    for (int32_t v = box.lo[a]; v < box.hi[a]; ++v) {
      s1 += double(v) * box.hist[a][v];
      s2 += double(v) * v * box.hist[a][v];
    }
    box.mean[a] = s1 / n;
    var += s2 - box.mean[a] * box.mean[a] * n;
  }
  box.variance = st.pixels > 0 ? var / double(st.pixels) : 0;
}

// Tightens the bounds to the occupied values, since a cut on one axis can leave empty margins on
// the others. Counts only at 3 and 7 give lo 3, hi 8; an axis without counts keeps its bounds.
void Shrink(Box& box) {
  for (int a = 0; a < 3; ++a) {
    int32_t first = -1, last = -1;
    for (int32_t v = 0; v < 32; ++v)
      if (box.hist[a][v] != 0) {
        if (first < 0) first = v;
        last = v;
      }
    if (first >= 0) {
      box.lo[a] = first;
      box.hi[a] = last + 1;
    }
  }
}

// Tries to cut box along axis a; fills the two halves on success.
bool SplitAxis(const TIEBoxSplitState& st, const Box& box, int a, Box& first, Box& second) {
  const int32_t lo = box.lo[a], hi = box.hi[a];
  if (hi == lo + 1) return false;
  const int32_t n = box.count;
  const double m = box.mean[a];
  const int32_t* H = box.hist[a];
  // Only cuts from halfway between lo and the mean to halfway between the mean and hi are tried:
  // lo 0, hi 32 and mean 10 give 5..21.
  const int32_t c1 = std::max<int32_t>(Round((lo + m) / 2), 0);
  const int32_t c2 = std::min<int32_t>(Round((m + hi) / 2), 31);
  int64_t w = 0;
  for (int32_t t = lo; t < c1; ++t) w += H[t];
  double s = 0, best = -1;
  int32_t bestCut = c1;
  // Starting at n leaves the second half empty if no cut gets a score, which the count test below
  // turns into a failure.
  int64_t bestCount = n;
  for (int32_t t = c1; t <= c2; ++t) {
    w += H[t];
    // Nothing remains above t, so the second half would be empty and n - w below would divide by
    // zero.
    if (w == n) break;
    s += double(H[t]) * t / n;
    const double score = double(w) / double(n - w) * (m - s) * (m - s);
    if (score > best) {
      best = score;
      bestCut = t;
      bestCount = w;
    }
  }
  first = box;
  second = box;
  first.count = int32_t(bestCount);
  second.count = int32_t(n - bestCount);
  if (first.count == 0 || second.count == 0) return false;
  // The cut value belongs to the first half: a cut at 5 ends it at exclusive bound 6, where the
  // second begins. The loop below relies on these bounds.
  first.hi[a] = bestCut + 1;
  second.lo[a] = bestCut + 1;
  std::memset(first.hist, 0, sizeof first.hist);
  for (int32_t r = first.lo[0]; r < first.hi[0]; ++r)
    for (int32_t g = first.lo[1]; g < first.hi[1]; ++g)
      for (int32_t b = first.lo[2]; b < first.hi[2]; ++b) {
        const int32_t c = int32_t(st.histogram[size_t(Cell(r, g, b))]);
        if (c == 0) continue;
        first.hist[0][r] += c;
        first.hist[1][g] += c;
        first.hist[2][b] += c;
        // The second half starts as a copy of the whole box, so subtracting the first half's cells
        // leaves its own counts without a scan of its cells.
        second.hist[0][r] -= c;
        second.hist[1][g] -= c;
        second.hist[2][b] -= c;
      }
  Shrink(first);
  Shrink(second);
  Stats(st, first);
  Stats(st, second);
  return true;
}

// Tries all three axes and keeps the cut that leaves the least variance in the two halves
// together; on a tie the earlier axis wins.
bool SplitBox(const TIEBoxSplitState& st, const Box& box, Box& first, Box& second) {
  if (box.variance == 0 || box.count == 0) return false;
  double bestScore = kNoSplit;
  bool found = false;
  for (int a = 0; a < 3; ++a) {
    Box f, s;
    double score = kNoSplit;
    if (SplitAxis(st, box, a, f, s)) score = f.variance + s.variance;
    if (score < bestScore) {
      bestScore = score;
      first = f;
      second = s;
      found = true;
    }
  }
  return found;
}

}  // namespace stdquant_impl

using namespace stdquant_impl;

// The caller owns the result and releases it with IEBoxSplitFree. Palette entries past the number
// of boxes made are not written.
TIEBoxSplitState* IEBoxSplitCreate(TIEBitmap* Bitmap, TIEColorTripleRec* Palette, int32_t NCol) {
  auto st = std::make_unique<TIEBoxSplitState>();
  // 256 is both the size of the box array and the most indexes a uint8_t in the inverse table can
  // tell apart.
  NCol = std::clamp(NCol, 1, 256);
  st->bitmap = Bitmap;
  st->width = Bitmap->Width();
  st->height = Bitmap->Height();
  st->pixels = int64_t(st->width) * st->height;
  st->colors = NCol;
  Box& box0 = st->boxes[0];
  if (Bitmap->PixelFormat() == ie24RGB) {
    TIEAccessScope read(Bitmap, iedRead);
    for (int32_t y = 0; y < st->height; ++y) {
      const auto* p = static_cast<const TIEColorTripleRec*>(Bitmap->Scanline(y));
      for (int32_t x = 0; x < st->width; ++x) {
        const int32_t r = p[x].rgbtRed >> 3, g = p[x].rgbtGreen >> 3, b = p[x].rgbtBlue >> 3;
        ++st->histogram[size_t(Cell(r, g, b))];
        ++box0.hist[0][r];
        ++box0.hist[1][g];
        ++box0.hist[2][b];
      }
    }
  } else {
    // With no pixels counted, box 0 has zero variance and is never split, so other formats yield a
    // single black palette entry.
    st->pixels = 0;
  }
  for (int a = 0; a < 3; ++a) {
    box0.lo[a] = 0;
    box0.hi[a] = 32;
  }
  box0.count = int32_t(std::min<int64_t>(st->pixels, INT32_MAX));
  Stats(*st, box0);
  int32_t i = 1;
  while (i < NCol) {
    int32_t pick = -1;
    double best = 0;
    for (int32_t k = 0; k < i; ++k)
      if (st->boxes[k].variance > best) {
        best = st->boxes[k].variance;
        pick = k;
      }
    // No box has any variance left, as when the image has fewer distinct cells than NCol.
    if (pick < 0) break;
    Box first, second;
    if (SplitBox(*st, st->boxes[pick], first, second)) {
      st->boxes[pick] = first;
      st->boxes[i] = second;
      ++i;
    } else {
      // Takes the box out of the running; otherwise the same box would be picked forever. Its mean
      // stays valid for the palette.
      st->boxes[pick].variance = 0;
    }
  }
  st->made = i;
  for (int32_t j = 0; j < st->made; ++j) {
    const Box& b = st->boxes[j];
    // Scales the 5-bit mean back to 8 bits: 12.4 becomes 12 * 8 = 96, and the top cell 31 becomes
    // 248, not 255.
    Palette[j].rgbtBlue = uint8_t(Round(b.mean[2]) * 8);
    Palette[j].rgbtGreen = uint8_t(Round(b.mean[1]) * 8);
    Palette[j].rgbtRed = uint8_t(Round(b.mean[0]) * 8);
  }
  // Boxes never overlap, so each cell is written at most once and the order of boxes does not
  // matter.
  for (int32_t j = 0; j < st->made; ++j) {
    const Box& b = st->boxes[j];
    for (int32_t r = b.lo[0]; r < b.hi[0]; ++r)
      for (int32_t g = b.lo[1]; g < b.hi[1]; ++g)
        for (int32_t bl = b.lo[2]; bl < b.hi[2]; ++bl) st->inverse[size_t(Cell(r, g, bl))] = uint8_t(j);
  }
  return st.release();
}

// The shifts must match those used to fill the histogram. A colour absent from the image may fall
// outside the shrunken boxes and then gets index 0.
int32_t IEBoxSplitIndex(const TIEBoxSplitState* State, const TIEColorTripleRec& Color) {
  return State->inverse[size_t(Cell(Color.rgbtRed >> 3, Color.rgbtGreen >> 3, Color.rgbtBlue >> 3))];
}

int32_t IEBoxSplitBoxCount(const TIEBoxSplitState* State) { return State->made; }

void IEBoxSplitFree(TIEBoxSplitState* State) { delete State; }
