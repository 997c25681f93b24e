// Compositing the alpha work bitmap of antialiased object drawing: the work
// bitmap holds the objects at twice the size, and each destination pixel
// takes the 2 x 2 work pixels over it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagelib/vect/ievect.h"
#include "platform/rtl/SysUtils.h"

namespace ievect_merge_cpp {

// The work pixels' colours and alphas as the colour plane and the alpha
// plane hold them.
struct PlaneSource {
  static const uint8_t* Uniform(uint8_t) { return nullptr; }
  static uint32_t Alpha(uint8_t A) { return A; }
  static const uint8_t* Colour(const uint8_t* Row, int32_t X, uint8_t) { return Row + 3 * X; }
};

// The work pixels of an object drawn into the alpha plane alone, in the
// indices of its colours: the colour and alpha of each index.
struct MappedSource {
  uint32_t Alphas[256] = {};
  uint8_t Colours[256][3] = {};
  // For the indices in use, what a block of four work pixels of the index
  // makes of each destination byte, by channel: [index][channel][byte].
  std::vector<uint8_t> Blocks;
  int16_t BlockOf[256];
  MappedSource() { std::fill_n(BlockOf, 256, int16_t(-1)); }
  void AddBlocks(uint8_t V) {
    BlockOf[V] = int16_t(Blocks.size() / 768);
    const uint32_t sum = 4 * Alphas[V], rest = 1020 - sum;
    for (int k = 0; k < 3; ++k)
      for (uint32_t d = 0; d < 256; ++d)
        Blocks.push_back(sum == 0 ? uint8_t(d) : uint8_t((Colours[V][k] * sum + d * rest + 510) / 1020));
  }
  // The table of a block of four work pixels of index V, or null.
  const uint8_t* Uniform(uint8_t V) const { return BlockOf[V] < 0 ? nullptr : Blocks.data() + BlockOf[V] * 768; }
  uint32_t Alpha(uint8_t V) const { return Alphas[V]; }
  const uint8_t* Colour(const uint8_t*, int32_t, uint8_t V) const { return Colours[V]; }
};

// One destination pixel from the 2 x 2 block at work column 2X (upper row
// colours c0, alphas al0; lower row c1, al1): colours are weighted by their
// alpha, so that a work pixel the object did not cover adds nothing whatever
// colour it holds.
template <class Source>
inline void BlendBlock(const Source& S, const uint8_t* c0, const uint8_t* c1, const uint8_t* al0, const uint8_t* al1,
                       int32_t X, uint8_t* d) {
  const int32_t x = 2 * X;
  const uint32_t a00 = S.Alpha(al0[x]), a01 = S.Alpha(al0[x + 1]), a10 = S.Alpha(al1[x]), a11 = S.Alpha(al1[x + 1]);
  const uint32_t sum = a00 + a01 + a10 + a11;  // 0..1020
  if (sum == 0) return;
  const uint32_t rest = 1020 - sum;
  const uint8_t *p00 = S.Colour(c0, x, al0[x]), *p01 = S.Colour(c0, x + 1, al0[x + 1]);
  const uint8_t *p10 = S.Colour(c1, x, al1[x]), *p11 = S.Colour(c1, x + 1, al1[x + 1]);
  for (int k = 0; k < 3; ++k) {
    const uint32_t c = p00[k] * a00 + p01[k] * a01 + p10[k] * a10 + p11[k] * a11;
    d[3 * X + k] = uint8_t((c + d[3 * X + k] * rest + 510) / 1020);
  }
}

// As BlendBlock, a block whose four work pixels hold one value through the
// source's table for it when it has one.
template <class Source>
inline void Block(const Source& S, const uint8_t* c0, const uint8_t* c1, const uint8_t* al0, const uint8_t* al1,
                  int32_t X, uint8_t* d) {
  const uint8_t v = al0[2 * X];
  if (al0[2 * X + 1] == v && al1[2 * X] == v && al1[2 * X + 1] == v) {
    if (v == 0) return;
    if (const uint8_t* table = S.Uniform(v)) {
      uint8_t* p = d + 3 * X;
      p[0] = table[p[0]], p[1] = table[256 + p[1]], p[2] = table[512 + p[2]];
      return;
    }
  }
  BlendBlock(S, c0, c1, al0, al1, X, d);
}

template <class Source>
TRect CompositeHalf(const Source& S, TIEBitmap* Work, TBitmap* Dest, int32_t L, int32_t T, int32_t W, int32_t H,
                    bool ClearAlpha, bool ReadColours) {
  if (!Work->HasAlphaChannel()) throw EInvalidOperation("The antialiased work bitmap has no alpha channel");
  if (Work->PixelFormat() != ie24RGB) throw EInvalidOperation("The antialiased work bitmap must be a 24-bit image");
  if (Dest->PixelFormat() != pf24bit) throw EInvalidOperation("Objects are composited only onto a 24-bit bitmap");
  TIEBitmap* alpha = Work->AlphaChannel();
  // The area grows to whole 2 x 2 blocks, and stays inside both bitmaps.
  const int32_t dw = std::min({Work->Width() / 2, alpha->Width() / 2, Dest->Width()});
  const int32_t dh = std::min({Work->Height() / 2, alpha->Height() / 2, Dest->Height()});
  const int32_t x0 = std::max(L, 0) / 2, y0 = std::max(T, 0) / 2;
  const int32_t x1 = std::min(L + W - 1, 2 * dw - 1) / 2, y1 = std::min(T + H - 1, 2 * dh - 1) / 2;
  // A bitmap kept in a file maps one row at a time: the upper row of each
  // pair is copied before the lower one is asked for (and its alpha is not
  // cleared through the copy).
  const bool workInFile = ReadColours && Work->Location() == ieFile, alphaInFile = alpha->Location() == ieFile;
  const bool clear = ClearAlpha && !alphaInFile;
  std::vector<uint8_t> upperColours(workInFile ? size_t(2 * dw) * 3 : 0), upperAlphas(alphaInFile ? size_t(2 * dw) : 0);
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t *c0 = nullptr, *c1 = nullptr;
    if (ReadColours) {
      c0 = static_cast<const uint8_t*>(Work->Scanline(2 * y));
      if (workInFile) c0 = static_cast<const uint8_t*>(std::memcpy(upperColours.data(), c0, upperColours.size()));
      c1 = static_cast<const uint8_t*>(Work->Scanline(2 * y + 1));
    }
    auto* al0 = static_cast<uint8_t*>(alpha->Scanline(2 * y));
    if (alphaInFile) al0 = static_cast<uint8_t*>(std::memcpy(upperAlphas.data(), al0, upperAlphas.size()));
    auto* al1 = static_cast<uint8_t*>(alpha->Scanline(2 * y + 1));
    auto* d = static_cast<uint8_t*>(Dest->ScanLine(y));
    int32_t x = x0;
    // Most of an object's area is bare: sixteen blocks whose 32 alphas in
    // both rows are 0 change nothing and are passed over together.
    for (; x + 15 <= x1; x += 16) {
      uint64_t u[4], l[4];
      std::memcpy(u, al0 + 2 * x, 32);
      std::memcpy(l, al1 + 2 * x, 32);
      if (((u[0] | u[1]) | (u[2] | u[3]) | (l[0] | l[1]) | (l[2] | l[3])) == 0) continue;
      // Inside a shape of one colour, all 64 work pixels hold its index:
      // each destination byte goes through the index's table.
      const uint64_t v = u[0];
      const uint8_t* table = (((u[1] ^ v) | (u[2] ^ v) | (u[3] ^ v) | (l[0] ^ v) | (l[1] ^ v) | (l[2] ^ v) |
                               (l[3] ^ v)) == 0 &&
                              v == uint64_t(uint8_t(v)) * 0x0101010101010101ull)
                                 ? S.Uniform(uint8_t(v))
                                 : nullptr;
      if (table) {
        uint8_t* p = d + 3 * x;
        for (int32_t k = 0; k < 16; ++k, p += 3)
          p[0] = table[p[0]], p[1] = table[256 + p[1]], p[2] = table[512 + p[2]];
      } else {
        for (int32_t k = x; k < x + 16; ++k) Block(S, c0, c1, al0, al1, k, d);
      }
      if (clear) std::memset(al0 + 2 * x, 0, 32), std::memset(al1 + 2 * x, 0, 32);
    }
    for (; x <= x1; ++x) {
      Block(S, c0, c1, al0, al1, x, d);
      if (clear) al0[2 * x] = al0[2 * x + 1] = al1[2 * x] = al1[2 * x + 1] = 0;
    }
  }
  if (!clear || x0 > x1 || y0 > y1) return TRect(0, 0, -1, -1);
  return TRect(2 * x0, 2 * y0, 2 * x1 + 1, 2 * y1 + 1);
}

}  // namespace ievect_merge_cpp

TRect IECompositeHalf(TIEBitmap* Work, TBitmap* Dest, int32_t L, int32_t T, int32_t W, int32_t H, bool ClearAlpha) {
  return ievect_merge_cpp::CompositeHalf(ievect_merge_cpp::PlaneSource{}, Work, Dest, L, T, W, H, ClearAlpha, true);
}

TRect IECompositeHalfIndexed(TIEBitmap* Work, TBitmap* Dest, int32_t L, int32_t T, int32_t W, int32_t H,
                             const std::vector<TIEIndexedColour>& Colours, bool ClearAlpha) {
  using namespace ievect_merge_cpp;
  MappedSource s;
  for (const TIEIndexedColour& c : Colours) {
    s.Alphas[c.Index] = c.Alpha;
    s.Colours[c.Index][0] = c.Colour.rgbtBlue, s.Colours[c.Index][1] = c.Colour.rgbtGreen;
    s.Colours[c.Index][2] = c.Colour.rgbtRed;
  }
  for (const TIEIndexedColour& c : Colours)
    if (c.Index != 0) s.AddBlocks(c.Index);
  return CompositeHalf(s, Work, Dest, L, T, W, H, ClearAlpha, false);
}
