// Text output: glyph masks, background and lines drawn into the DC's pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/rtl/CpuFeatures.h"
#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi_text {

namespace gdi_text_draw {

inline uint8_t Mix(uint8_t src, uint8_t dst, uint8_t cov) {
  return static_cast<uint8_t>((src * cov + dst * (255 - cov) + 127) / 255);
}

// One BGRA32 pixel under coverage c: 0 keeps it, 255 takes the colour word
// (alpha 0), selected without a branch on which; anything between mixes
// each channel and clears alpha.
inline void MixBGRA32(uint32_t& px, uint8_t c, uint32_t word) {
  if (static_cast<uint8_t>(c + 1) <= 1) {
    const uint32_t m = 0u - static_cast<uint32_t>(c >> 7);
    px = (px & ~m) | (word & m);
    return;
  }
  const uint32_t old = px;
  px = (static_cast<uint32_t>(Mix(static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(old >> 16), c)) << 16) |
       (static_cast<uint32_t>(Mix(static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(old >> 8), c)) << 8) |
       Mix(static_cast<uint8_t>(word), static_cast<uint8_t>(old), c);
}

// A clipped part of a coverage mask over plain 32-bit BGRA pixels.
struct MaskRows {
  uint32_t Word = 0;            // the colour, alpha 0
  int32_t Width = 0, Rows = 0;  // pixels per row, rows
  const uint8_t* Cov = nullptr;  // coverage of the first pixel
  ptrdiff_t CovStride = 0;
  const uint8_t* CovEnd = nullptr;  // end of the whole mask
  uint8_t* Dst = nullptr;        // the first pixel
  ptrdiff_t DstStep = 0;         // bytes from one row to the next below
  bool OneBit = false;           // every coverage byte is 0 or 255
};

// Eight coverage bytes of a row from i on, the bytes past the row's last
// (rest of them wanted) cleared; read whole while the mask goes on that far.
inline uint64_t CoverageEight(const MaskRows& m, const uint8_t* cov, int32_t rest) {
  uint64_t c8 = 0;
  if (cov + 8 <= m.CovEnd)
    std::memcpy(&c8, cov, 8);
  else
    for (int32_t k = 0; k < rest; ++k) c8 |= static_cast<uint64_t>(cov[k]) << (8 * k);
  return rest == 8 ? c8 : c8 & (~uint64_t{0} >> (8 * (8 - rest)));
}

// Every byte 0 or 255: each equals its top bit spread over the byte.
inline bool Binary(uint64_t c8) { return c8 == ((c8 & 0x8080808080808080u) >> 7) * 0xFFu; }

// The mask's pixels as Put gives them, one at a time.
void MaskRowsPortable(const MaskRows& m) {
  const uint8_t* cov = m.Cov;
  uint8_t* row = m.Dst;
  for (int32_t y = 0; y < m.Rows; ++y, cov += m.CovStride, row += m.DstStep) {
    uint32_t* d = reinterpret_cast<uint32_t*>(row);
    for (int32_t i = 0; i < m.Width; ++i) MixBGRA32(d[i], cov[i], m.Word);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight at a time with AVX2's masked store: a group of coverage 0
// and 255 only (all of a 1-bit glyph) writes the colour word to its inked
// pixels and touches no other, so a row's last, short group needs no
// pixel-by-pixel tail; partial coverage mixes pixel by pixel. Blank and full
// groups take the masked store too: a branch on them costs more in
// mispredictions than the store. The fields are read into locals once, as
// the compiler cannot know that the stores leave them alone.
__attribute__((target("avx2"))) void MaskRowsAvx2(const MaskRows& m) {
  const __m256i words = _mm256_set1_epi32(static_cast<int>(m.Word));
  const int32_t width = m.Width, rows = m.Rows;
  const ptrdiff_t covStride = m.CovStride, dstStep = m.DstStep;
  const uint32_t word = m.Word;
  const uint8_t* cov = m.Cov;
  uint8_t* row = m.Dst;
  for (int32_t y = 0; y < rows; ++y, cov += covStride, row += dstStep) {
    uint32_t* d = reinterpret_cast<uint32_t*>(row);
    for (int32_t i = 0; i < width; i += 8) {
      const int32_t rest = std::min(8, width - i);
      const uint64_t c8 = CoverageEight(m, cov + i, rest);
      if (!Binary(c8)) {
        for (int32_t k = 0; k < rest; ++k) MixBGRA32(d[i + k], static_cast<uint8_t>(c8 >> (8 * k)), word);
        continue;
      }
      const __m256i sel = _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(static_cast<long long>(c8)));
      _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), sel, words);
    }
  }
}

// Eight coverage bytes as the lane mask of a store: 255 sets a lane, 0 leaves it.
__attribute__((target("avx2"), always_inline)) inline __m256i LanesOf(const uint8_t* cov) {
  return _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cov)));
}

// A 1-bit mask needs neither the test for partial coverage nor a mix: each
// group of eight coverage bytes, read straight from the row, is the lane
// mask of the store. A row's short last group reads on into the next row and
// drops the lanes past the row's end; only the rows whose reading would pass
// the mask's end gather it byte by byte. Masks narrower than eight pixels,
// most glyphs of text sizes, take one store a row.
__attribute__((target("avx2"))) void MaskRowsOneBitAvx2(const MaskRows& m) {
  const __m256i words = _mm256_set1_epi32(static_cast<int>(m.Word));
  const int32_t width = m.Width, rows = m.Rows, whole = width & ~7, rest = width - whole;
  const ptrdiff_t covStride = m.CovStride, dstStep = m.DstStep;
  const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  int32_t safe = rows;
  if (rest)
    while (safe > 0 && m.Cov + static_cast<ptrdiff_t>(safe - 1) * covStride + whole + 8 > m.CovEnd) --safe;
  const uint8_t* cov = m.Cov;
  uint8_t* row = m.Dst;
  int32_t y = 0;
  if (whole == 0) {
    for (; y < safe; ++y, cov += covStride, row += dstStep)
      _mm256_maskstore_epi32(reinterpret_cast<int*>(row), _mm256_and_si256(LanesOf(cov), inside), words);
  } else {
    for (; y < safe; ++y, cov += covStride, row += dstStep) {
      int* d = reinterpret_cast<int*>(row);
      for (int32_t i = 0; i < whole; i += 8) _mm256_maskstore_epi32(d + i, LanesOf(cov + i), words);
      if (rest) _mm256_maskstore_epi32(d + whole, _mm256_and_si256(LanesOf(cov + whole), inside), words);
    }
  }
  for (; y < rows; ++y, cov += covStride, row += dstStep) {
    int* d = reinterpret_cast<int*>(row);
    for (int32_t i = 0; i < whole; i += 8) _mm256_maskstore_epi32(d + i, LanesOf(cov + i), words);
    const uint64_t c8 = CoverageEight(m, cov + whole, rest);
    _mm256_maskstore_epi32(d + whole, _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(static_cast<long long>(c8))), words);
  }
}
#endif

void MaskBGRA32(const MaskRows& m) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpufeatures::HasAVX2()) return m.OneBit ? MaskRowsOneBitAvx2(m) : MaskRowsAvx2(m);
#endif
  MaskRowsPortable(m);
}

// Writes colours into a pixel buffer inside a clip region (target coordinates).
// Text leaves the alpha byte of every pixel it touches at 0.
class Painter {
 public:
  Painter(gdi::PixelBuffer& pb, gdi::Region clip) : Pb(pb), Clip(std::move(clip)), Bgra(pb.IsBGRA32()) {
    if (!Clip.IsEmpty()) {
      const RECT b = Clip.Box();
      ReachBox = FontEngine::PixelRect{b.Left, b.Top, b.Right, b.Bottom};
    }
  }

  // The pixels a mask needs to cover: the clip's box (empty when nothing
  // can show).
  const FontEngine::PixelRect& Reach() const { return ReachBox; }

  void SetColor(COLORREF c) {
    Color = c & 0x00FFFFFF;
    Value = gdi::EncodeColor(Pb, c);
    // Palette-relative and index colours resolve to what the buffer stores.
    if (Pb.BitCount > 8) Color = gdi::DecodePixel(Pb, Value) & 0x00FFFFFF;
    Word = (static_cast<uint32_t>(GetRValue(Color)) << 16) | (static_cast<uint32_t>(GetGValue(Color)) << 8) |
           GetBValue(Color);
  }

  void FillRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    RECT area(l, t, r, b);
    for (const RECT& c : Clip.Rects) {
      RECT x(std::max(c.Left, area.Left), std::max(c.Top, area.Top), std::min(c.Right, area.Right),
             std::min(c.Bottom, area.Bottom));
      if (x.Left >= x.Right || x.Top >= x.Bottom) continue;
      if (Bgra) {
        // Whole rows of one word: the colour with alpha 0.
        for (int32_t y = x.Top; y < x.Bottom; ++y)
          std::fill_n(reinterpret_cast<uint32_t*>(Pb.Row(y)) + x.Left, x.Right - x.Left, Word);
        continue;
      }
      for (int32_t y = x.Top; y < x.Bottom; ++y)
        for (int32_t px = x.Left; px < x.Right; ++px) Put(px, y, 255);
    }
  }

  // Mask column 0, row 0 lands at (ox, oy).
  void Mask(const FontEngine::GlyphImage& g, int32_t ox, int32_t oy) {
    if (g.Width <= 0 || g.Height <= 0) return;
    RECT area(ox, oy, ox + g.Width, oy + g.Height);
    for (const RECT& c : Clip.Rects) {
      if (c.Top >= area.Bottom) break;  // bands are sorted by top
      RECT x(std::max(c.Left, area.Left), std::max(c.Top, area.Top), std::min(c.Right, area.Right),
             std::min(c.Bottom, area.Bottom));
      if (x.Left >= x.Right || x.Top >= x.Bottom) continue;
      if (Bgra) {
        MaskRows rows;
        rows.Word = Word;
        rows.Width = x.Right - x.Left;
        rows.Rows = x.Bottom - x.Top;
        rows.Cov = g.Coverage.data() + static_cast<size_t>(x.Top - oy) * g.Width + (x.Left - ox);
        rows.CovStride = g.Width;
        rows.CovEnd = g.Coverage.data() + g.Coverage.size();
        rows.Dst = Pb.Row(x.Top) + static_cast<ptrdiff_t>(x.Left) * 4;
        rows.DstStep = Pb.TopDown ? Pb.Stride : -static_cast<ptrdiff_t>(Pb.Stride);
        rows.OneBit = g.OneBit;
        MaskBGRA32(rows);
        continue;
      }
      for (int32_t y = x.Top; y < x.Bottom; ++y) {
        const uint8_t* row = g.Coverage.data() + static_cast<size_t>(y - oy) * g.Width;
        for (int32_t px = x.Left; px < x.Right; ++px) {
          uint8_t cov = row[px - ox];
          if (cov) Put(px, y, cov);
        }
      }
    }
  }

 private:
  void Put(int32_t x, int32_t y, uint8_t cov) {
    if (Pb.IsBGRA32()) {
      uint8_t* p = Pb.Row(y) + static_cast<ptrdiff_t>(x) * 4;
      const uint8_t r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
      if (cov == 255) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      } else {
        p[0] = Mix(b, p[0], cov);
        p[1] = Mix(g, p[1], cov);
        p[2] = Mix(r, p[2], cov);
      }
      p[3] = 0;
      return;
    }
    if (cov == 255) {
      gdi::WritePixel(Pb, x, y, Value);
      return;
    }
    COLORREF old = gdi::DecodePixel(Pb, gdi::ReadPixel(Pb, x, y));
    COLORREF mixed = RGB(Mix(GetRValue(Color), GetRValue(old), cov), Mix(GetGValue(Color), GetGValue(old), cov),
                         Mix(GetBValue(Color), GetBValue(old), cov));
    gdi::WritePixel(Pb, x, y, gdi::EncodeColor(Pb, mixed));
  }

  gdi::PixelBuffer& Pb;
  gdi::Region Clip;
  FontEngine::PixelRect ReachBox;
  bool Bgra;  // plain 32-bit BGRA: masks take the word-at-a-time path
  COLORREF Color = 0;
  uint32_t Value = 0;
  uint32_t Word = 0;  // Color as a 32-bit BGRA pixel, alpha 0
};

// Text space: u runs along the baseline, v downwards across it, mapped onto
// the target by X = OX + A u + B v, Y = OY + C u + D v. Escapement turns it
// counter-clockwise on the device; a rotating world transform turns it further.
struct Frame {
  double OX = 0, OY = 0;
  double A = 1, B = 0, C = 0, D = 1;
  bool Rotated = false;   // not a plain translation: rectangles become polygons
  bool General = false;   // more than an escapement: glyphs are transformed one by one
  void Map(double u, double v, double& x, double& y) const {
    x = OX + u * A + v * B;
    y = OY + u * C + v * D;
  }
};

void EscapementCosSin(int32_t escapement, double& c, double& s) {
  switch (escapement) {
    case 0: c = 1; s = 0; break;
    case 900: c = 0; s = 1; break;
    case 1800: c = -1; s = 0; break;
    case 2700: c = 0; s = -1; break;
    default: {
      double a = escapement * M_PI / 1800.0;
      c = std::cos(a);
      s = std::sin(a);
    }
  }
}

Frame MakeFrame(int32_t escapement) {
  Frame f;
  double c, s;
  EscapementCosSin(escapement, c, s);
  f.A = c;
  f.B = s;
  f.C = -s;
  f.D = c;
  f.Rotated = escapement != 0;
  return f;
}

// The frame of text under a world transform that rotates or shears: logical
// text space (sized in logical units) through the DC's full mapping. A
// mirroring mapping keeps the glyphs readable by turning v around.
Frame MakeWorldFrame(gdi::GdiDC& dc, int32_t escapement) {
  double x0, y0, x1, y1, x2, y2;
  dc.ToDevice(0, 0, x0, y0);
  dc.ToDevice(1, 0, x1, y1);
  dc.ToDevice(0, 1, x2, y2);
  double mxx = x1 - x0, mxy = y1 - y0, myx = x2 - x0, myy = y2 - y0;
  if (mxx * myy - mxy * myx < 0) {
    myx = -myx;
    myy = -myy;
  }
  double c, s;
  EscapementCosSin(escapement, c, s);
  Frame f;
  // u runs along logical (c, -s), v along logical (s, c).
  f.A = mxx * c - myx * s;
  f.C = mxy * c - myy * s;
  f.B = mxx * s + myx * c;
  f.D = mxy * s + myy * c;
  f.Rotated = true;
  f.General = true;
  return f;
}
// Device points are held within +-2^28, as the figures' are: no surface
// reaches that far, and a mask's offset added to one cannot overflow.
constexpr double kPlaneReach = 1 << 28;

// Nearest pixel, halves up, held within the reach of device points (NaN:
// 0). Inside it floor is the truncation less one for negative fractions,
// which avoids a library call per glyph.
__attribute__((always_inline)) inline int32_t Px(double v) {
  const double t = v + 0.5;
  if (t >= -kPlaneReach && t < kPlaneReach) {
    const auto i = static_cast<int32_t>(t);
    return i - (static_cast<double>(i) > t ? 1 : 0);
  }
  return t > 0 ? static_cast<int32_t>(kPlaneReach) : t < 0 ? -static_cast<int32_t>(kPlaneReach) : 0;
}

// Nearest logical coordinate, halves up, held within the 32-bit plane (NaN: 0).
int32_t Whole(double v) {
  return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(std::floor(v + 0.5), -2147483648.0, 2147483647.0));
}

// A pixel box moved by (-x, -y): the part of the drawing's reach seen from
// a pen at (x, y), held within +-2^30 (glyphs reach nowhere near).
FontEngine::PixelRect SeenFrom(const FontEngine::PixelRect& r, int32_t x, int32_t y) {
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); };
  return FontEngine::PixelRect{c(int64_t{r.Left} - x), c(int64_t{r.Top} - y), c(int64_t{r.Right} - x),
                               c(int64_t{r.Bottom} - y)};
}

// Whether the ink of a character drawn with its pen at (gx, gy) may meet
// the pixel box r: its unrotated ink box, widened by a margin for the
// slant of a simulated italic and for hinting, through the frame's turn.
bool MayMeet(const Frame& f, const FontEngine::GlyphBox& b, double margin, double slant, double gx, double gy,
             const FontEngine::PixelRect& r) {
  if (b.BlackWidth <= 0 || b.BlackHeight <= 0 || r.Left >= r.Right || r.Top >= r.Bottom) return false;
  const double y0 = b.BlackTop - b.BlackHeight - margin, y1 = b.BlackTop + margin;
  const double lean = slant * std::max(std::fabs(y0), std::fabs(y1));
  const double x0 = b.BlackLeft - margin - lean, x1 = b.BlackLeft + b.BlackWidth + margin + lean;
  // Text space has v downwards, the glyph box y upwards.
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int k = 0; k < 4; ++k) {
    const double u = k & 1 ? x1 : x0, v = -(k & 2 ? y1 : y0);
    const double X = gx + u * f.A + v * f.B, Y = gy + u * f.C + v * f.D;
    minX = k ? std::min(minX, X) : X;
    maxX = k ? std::max(maxX, X) : X;
    minY = k ? std::min(minY, Y) : Y;
    maxY = k ? std::max(maxY, Y) : Y;
  }
  return maxX >= r.Left && minX <= r.Right && maxY >= r.Top && minY <= r.Bottom;
}

// A text-space rectangle [u0, u1) x [v0, v1): filled directly when the text
// is not rotated, through the polygon renderer otherwise.
void FillTextRect(Painter& p, const Frame& f, FontEngine::FontInstance& inst, double u0, double v0, double u1,
                  double v1) {
  if (u1 <= u0 || v1 <= v0) return;
  if (!f.Rotated) {
    p.FillRect(Px(f.OX + u0), Px(f.OY + v0), Px(f.OX + u1), Px(f.OY + v1));
    return;
  }
  double xs[4], ys[4];
  f.Map(u0, v0, xs[0], ys[0]);
  f.Map(u1, v0, xs[1], ys[1]);
  f.Map(u1, v1, xs[2], ys[2]);
  f.Map(u0, v1, xs[3], ys[3]);
  FontEngine::GlyphImage img = inst.RenderPolygon(xs, ys, 4, p.Reach());
  p.Mask(img, img.Left, img.Top);
}

// A logical rectangle on the device, normalised (target coordinates).
// Under a rotating world transform: the box around the mapped rectangle.
RECT DeviceRect(gdi::GdiDC& dc, const RECT& r) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const POINT corners[4] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}};
  for (int i = 0; i < 4; ++i) {
    double x, y;
    dc.ToDevice(corners[i].X, corners[i].Y, x, y);
    x0 = i ? std::min(x0, x) : x;
    x1 = i ? std::max(x1, x) : x;
    y0 = i ? std::min(y0, y) : y;
    y1 = i ? std::max(y1, y) : y;
  }
  auto c = [](double v) { return static_cast<int32_t>(std::clamp(std::floor(v + 0.5), -1.0e9, 1.0e9)); };
  return RECT(c(x0) + dc.DeviceOrigin.X, c(y0) + dc.DeviceOrigin.Y, c(x1) + dc.DeviceOrigin.X,
              c(y1) + dc.DeviceOrigin.Y);
}

}  // namespace gdi_text_draw

using namespace gdi_text_draw;

void FillLogicalRect(gdi::GdiDC& dc, const RECT& r, const RECT* clip) {
  gdi::PixelBuffer* pb = dc.Target();
  if (!pb || pb->Empty()) return;
  gdi::Region region = dc.DrawClip();
  if (clip) region = region.Intersect(DeviceRect(dc, *clip));
  Painter p(*pb, std::move(region));
  p.SetColor(dc.S.TextColor);
  RECT d = DeviceRect(dc, r);
  p.FillRect(d.Left, d.Top, d.Right, d.Bottom);
}

bool DrawRun(gdi::GdiDC& dc, int x, int y, UINT options, const RECT* rc, const char* s, int32_t count,
             const INT* dx) {
  const bool world = !dc.AxisAligned();
  FontContext fc;
  if (!Realize(dc, fc, world)) return false;
  FontEngine::FontInstance& inst = *fc.Inst;
  const FontEngine::FontMetrics& m = inst.Metrics();
  Chars chars = Decode(s, count);

  // Advances along the baseline (and across it with ETO_PDY), device pixels.
  const size_t n = chars.Code.size();
  std::vector<double> adv, advV;
  if (dx) {
    adv.resize(n);
    if (options & ETO_PDY) advV.resize(n);
    for (size_t i = 0; i < n; ++i) {
      size_t at = static_cast<size_t>(chars.Byte[i]);
      if (options & ETO_PDY) {
        adv[i] = dx[2 * at] * fc.SX;
        advV[i] = -dx[2 * at + 1] * fc.SY;  // positive values move up the page
      } else {
        adv[i] = dx[at] * fc.SX;
      }
    }
  } else {
    adv = Advances(fc, chars);
  }
  double width = 0;
  for (double a : adv) width += a;

  const UINT align = dc.S.TextAlign;
  const bool updateCP = (align & TA_UPDATECP) != 0;
  POINT ref = updateCP ? dc.S.CurrentPos : POINT(x, y);

  double devX, devY;
  dc.ToDevice(ref.X, ref.Y, devX, devY);
  Frame f = world ? MakeWorldFrame(dc, fc.Escapement) : MakeFrame(fc.Escapement);
  f.OX = devX + dc.DeviceOrigin.X;
  f.OY = devY + dc.DeviceOrigin.Y;

  // Where the run starts relative to the reference point.
  double u0 = 0;
  switch (align & TA_CENTER) {
    case TA_RIGHT: u0 = -width; break;
    case TA_CENTER: u0 = -std::floor(width / 2); break;
    default: break;
  }
  double vBase = 0;
  switch (align & TA_BASELINE) {
    case TA_BASELINE: vBase = 0; break;
    case TA_BOTTOM: vBase = -m.Descent; break;
    default: vBase = m.Ascent; break;
  }

  if (updateCP) {
    // The current position moves past the run (left alignment) or back before
    // it (right alignment); centred text leaves it in place.
    double du = (align & TA_CENTER) == TA_LEFT ? width : (align & TA_CENTER) == TA_RIGHT ? -width : 0;
    double nx, ny, lx, ly;
    f.Map(du, 0, nx, ny);
    dc.ToLogical(nx - dc.DeviceOrigin.X, ny - dc.DeviceOrigin.Y, lx, ly);
    dc.S.CurrentPos = POINT(Whole(lx), Whole(ly));
  }

  gdi::PixelBuffer* pb = dc.Target();
  if (!pb || pb->Empty()) return dc.Kind == gdi::DCKind::Info;

  const gdi::Region& base = dc.DrawClip();
  if (rc && (options & ETO_OPAQUE)) {
    Painter bg(*pb, base);
    bg.SetColor(dc.S.BkColor);
    if (world) {
      // The rectangle turns with the world: fill its four mapped corners.
      double xs[4], ys[4];
      const POINT corners[4] = {
          {rc->Left, rc->Top}, {rc->Right, rc->Top}, {rc->Right, rc->Bottom}, {rc->Left, rc->Bottom}};
      for (int i = 0; i < 4; ++i) {
        dc.ToDevice(corners[i].X, corners[i].Y, xs[i], ys[i]);
        xs[i] += dc.DeviceOrigin.X;
        ys[i] += dc.DeviceOrigin.Y;
      }
      FontEngine::GlyphImage img = inst.RenderPolygon(xs, ys, 4, bg.Reach());
      bg.Mask(img, img.Left, img.Top);
    } else {
      RECT d = DeviceRect(dc, *rc);
      bg.FillRect(d.Left, d.Top, d.Right, d.Bottom);
    }
  }
  if (n == 0) return true;

  Painter p(*pb, rc && (options & ETO_CLIPPED) ? base.Intersect(DeviceRect(dc, *rc)) : base);
  if (dc.S.BkMode == OPAQUE) {
    p.SetColor(dc.S.BkColor);
    FillTextRect(p, f, inst, u0, vBase - m.Ascent, u0 + width, vBase + m.Descent);
  }
  p.SetColor(dc.S.TextColor);
  // Characters whose ink cannot meet the clip are neither rendered nor
  // drawn; the others render only what meets it (or come whole from the
  // cache when small).
  const FontEngine::PixelRect& reach = p.Reach();
  const double margin = 2 + std::max(m.PixelsPerEmX, m.PixelsPerEmY) / 16.0, slant = m.Italic ? 0.25 : 0;
  FontEngine::GlyphImage part;
  double u = u0, v = vBase;
  for (size_t i = 0; i < n; ++i) {
    double gx, gy;
    f.Map(u, v, gx, gy);
    u += adv[i];
    if (!advV.empty()) v += advV[i];
    if (!MayMeet(f, inst.Box(chars.Code[i]), margin, slant, gx, gy, reach)) continue;
    const int32_t px = Px(gx), py = Px(gy);
    const FontEngine::PixelRect within = SeenFrom(reach, px, py);
    if (f.General) {
      // FreeType's outline has y up: its matrix is the frame's with the v terms and the row turned.
      const double mat[4] = {f.A, -f.B, -f.C, f.D};
      FontEngine::GlyphBox box;
      int32_t ax = 0, ay = 0;
      if (inst.RenderTransformed(chars.Code[i], mat, fc.Inst->Request().Antialiased, box, ax, ay, part, &within))
        p.Mask(part, px + part.Left, py + part.Top);
    } else {
      const FontEngine::GlyphImage& g = inst.Glyph(chars.Code[i], fc.Escapement, within, part);
      p.Mask(g, px + g.Left, py + g.Top);
    }
  }
  if (fc.Underline)
    FillTextRect(p, f, inst, u0, vBase + m.UnderlinePosition, u0 + width,
                 vBase + m.UnderlinePosition + m.UnderlineThickness);
  if (fc.StrikeOut)
    FillTextRect(p, f, inst, u0, vBase - m.StrikeoutPosition, u0 + width,
                 vBase - m.StrikeoutPosition + m.StrikeoutThickness);
  return true;
}

}  // namespace gdi_text

bool gdi::GdiDC::TextRun(int x, int y, UINT options, const RECT* rc, const char* s, int32_t count, const INT* dx) {
  return gdi_text::DrawRun(*this, x, y, options, rc, s, count, dx);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const INT* dx) {
  using namespace gdi_text;
  if ((count > 0 && !text) || count > 0x7FFFFFFFu) return FALSE;
  if (options & ETO_GLYPH_INDEX) return FALSE;  // glyph indexes are not font-independent here
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  try {
    return dc->TextRun(x, y, options, rc, text, static_cast<int32_t>(count), dx) ? TRUE : FALSE;
  } catch (const std::exception&) {
    return FALSE;
  }
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  using namespace gdi_text;
  if (count < 0) return FALSE;
  return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}
