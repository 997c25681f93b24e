// Transfers: BitBlt, StretchBlt, PatBlt, MaskBlt, StretchDIBits,
// SetDIBitsToDevice, TransparentBlt, AlphaBlend and GradientFill, with every
// ternary raster operation and the four stretch modes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GDIBLT_AVX2 1
#else
#define GDIBLT_AVX2 0
#endif

#include "platform/rtl/CopyBytes.h"
#include "platform/winapi/GdiRows.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

// A ternary raster operation on pixel values: the code's bit (P*4 + S*2 + D)
// gives the result for that combination of pattern, source and destination.
uint32_t ApplyRop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code & 0xFF) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
  }
  uint32_t r = 0;
  if (code & 0x01) r |= ~p & ~s & ~d;
  if (code & 0x02) r |= ~p & ~s & d;
  if (code & 0x04) r |= ~p & s & ~d;
  if (code & 0x08) r |= ~p & s & d;
  if (code & 0x10) r |= p & ~s & ~d;
  if (code & 0x20) r |= p & ~s & d;
  if (code & 0x40) r |= p & s & ~d;
  if (code & 0x80) r |= p & s & d;
  return r;
}

namespace {

bool RopUsesSource(uint32_t code) { return ((code >> 2) ^ code) & 0x33; }
bool RopUsesPattern(uint32_t code) { return ((code >> 4) ^ code) & 0x0F; }
bool RopUsesDest(uint32_t code) { return ((code >> 1) ^ code) & 0x55; }

bool SameLayout(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.BitCount != b.BitCount || a.Monochrome != b.Monochrome) return false;
  if (a.BitCount <= 8) return a.Monochrome || a.Colors == b.Colors;
  return a.RedMask == b.RedMask && a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask;
}

// Converts source rows into the destination's pixel values, one row at a time.
class SourceRows {
 public:
  SourceRows(const PixelBuffer& src, COLORREF srcBk, const PixelBuffer& dst, const DCState& dstState)
      : Src(src), Dst(dst) {
    Raw = SameLayout(src, dst);
    if (src.Monochrome && !dst.Monochrome) {
      MonoToColor = true;
      Fg = EncodeColor(dst, dstState.TextColor);
      Bg = EncodeColor(dst, dstState.BkColor);
    } else if (dst.Monochrome && !src.Monochrome) {
      ColorToMono = true;
      SrcBkValue = EncodeColor(src, srcBk) & ValueMask(src);
    }
    if (dst.BitCount <= 8 && !Raw && !ColorToMono) Cache.Reset(dst);
    Buffer.resize(static_cast<size_t>(src.Width));
    Tmp.resize(static_cast<size_t>(src.Width));
  }
  // Values of source row y, every column of the source.
  const uint32_t* Row(int y) {
    if (y == Current) return Buffer.data();
    Current = y;
    Convert(y, 0, Src.Width, Buffer.data());
    return Buffer.data();
  }
  // The value of source pixel (x, y), converted as its row is.
  uint32_t At(int x, int y) {
    uint32_t v;
    Convert(y, x, 1, &v);
    return v;
  }
  bool Raw = false;

 private:
  // Values of n pixels of source row y from column x0 on.
  void Convert(int y, int x0, int n, uint32_t* out) {
    if (Raw) {
      ReadRowValues(Src, y, x0, n, out);
    } else if (MonoToColor) {
      ReadRowValues(Src, y, x0, n, Tmp.data());
      for (int i = 0; i < n; ++i) out[i] = Tmp[i] ? Bg : Fg;
    } else if (ColorToMono) {
      ReadRowValues(Src, y, x0, n, Tmp.data());
      const uint32_t m = ValueMask(Src) & (Src.BitCount == 32 ? 0x00FFFFFFu : 0xFFFFFFFFu);
      for (int i = 0; i < n; ++i) out[i] = (Tmp[i] & m) == (SrcBkValue & m) ? 1u : 0u;
    } else {
      DecodeRow(Src, y, x0, n, Tmp.data());
      EncodeRowValues(Dst, n, Tmp.data(), out, &Cache);
    }
  }
  const PixelBuffer& Src;
  const PixelBuffer& Dst;
  bool MonoToColor = false, ColorToMono = false;
  uint32_t Fg = 0, Bg = 0, SrcBkValue = 0;
  ColorCache Cache;
  std::vector<uint32_t> Buffer, Tmp;
  int Current = -1;
};

// A destination rectangle that the DC's mapping turns or shears: its
// corner (x, y) and its sides towards (x + w, y) and (x, y + h), in target
// coordinates. The pixels whose centres lie inside the parallelogram are
// drawn. A pixel's place is measured in destination pixels along each side
// (Place): a centre lands at u + 0.5 for the u-th pixel along a side, as in
// the axis-aligned transfer, and wherever the mapping puts pixel centres on
// pixel centres (quarter turns, mirrors across a diagonal) the places come
// out exact.
struct TurnedDest {
  DPoint Corner, Along, Down;
  double LenU = 0, LenV = 0;  // the sides' lengths in target pixels
  int W = 0, H = 0;           // the logical sizes
  bool Drawable = false;      // finite, with area
  // Place along each side = A * dx + B * dy from the corner; HalfU and
  // HalfV: how far the places of a pixel's corners lie from its centre's.
  double Au = 0, Bu = 0, Av = 0, Bv = 0, HalfU = 0, HalfV = 0;

  static double Snap(double p) {
    const double half = std::round(2 * p) / 2;
    return std::fabs(p - half) < 1e-7 ? half : p;
  }
  void Place(int x, int y, double& pu, double& pv) const {
    const double dx = x + 0.5 - Corner.X, dy = y + 0.5 - Corner.Y;
    pu = Snap(Au * dx + Bu * dy);
    pv = Snap(Av * dx + Bv * dy);
  }
};

// One side of a turned transfer: a side Len target pixels long over N source
// pixels (or mask pixels) counted from S, backwards for a negative count
// (as the axis-aligned transfer mirrors). Nearest steps in the 16.16 fixed
// point of Stepper, so that a place at a pixel centre takes the source
// pixel the unturned transfer takes there.
struct TurnedAxis {
  double Len = 1;
  int64_t WholeLen = 0;  // Len when it is a whole number, else 0
  int S = 0, N = 0, Dir = 1;
  int64_t Step = 0, Start = 0;
  TurnedAxis(double len, int s, int n) : Len(len), S(s), N(n < 0 ? -n : n), Dir(n < 0 ? -1 : 1) {
    if (len == std::floor(len) && len >= 1 && len < 9e15) WholeLen = static_cast<int64_t>(len);
    Step = WholeLen ? (static_cast<int64_t>(N) << 16) / WholeLen
                    : static_cast<int64_t>(std::min(std::floor(N * 65536.0 / len), 9e15));
    Start = Step / 2;
  }
  static bool Whole(double v) { return v == std::floor(v) && std::fabs(v) < 9e15; }
  int Clamp(double k) const { return N < 1 ? 0 : static_cast<int>(std::clamp(k, 0.0, static_cast<double>(N - 1))); }
  // The offset (0 .. N - 1) of the pixel under place p.
  int Nearest(double p) const {
    const double u = p - 0.5;
    if (Whole(u) && u >= 0 && u < 9e15 / (static_cast<double>(Step) + 1))
      return Clamp(static_cast<double>((Start + Step * static_cast<int64_t>(u)) >> 16));
    return Clamp(std::floor((static_cast<double>(Start) + static_cast<double>(Step) * u) / 65536.0));
  }
  // The offsets [Lo, Hi) under the places p0 .. p1: from floor(p0 N / Len)
  // to ceil(p1 N / Len), at least one, cut to the N pixels.
  void Footprint(double p0, double p1, int& lo, int& hi) const {
    lo = hi = 0;
    if (N < 1) return;
    double l, h;
    if (WholeLen && Whole(p0) && Whole(p1) && std::fabs(p0) < 2e9 && std::fabs(p1) < 2e9) {
      const auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
      l = static_cast<double>(floorDiv(static_cast<int64_t>(p0) * N, WholeLen));
      h = static_cast<double>(-floorDiv(-static_cast<int64_t>(p1) * N, WholeLen));
    } else {
      l = std::floor(p0 * N / Len);
      h = std::ceil(p1 * N / Len);
    }
    lo = Clamp(l);
    hi = static_cast<int>(std::clamp(std::max(h, lo + 1.0), lo + 1.0, static_cast<double>(N)));
  }
  int Pixel(int k) const { return S + Dir * k; }
};

struct BltRequest {
  // Destination in target coordinates; negative sizes mirror.
  int Xd = 0, Yd = 0, Wd = 0, Hd = 0;
  const PixelBuffer* Src = nullptr;
  COLORREF SrcBk = RGB(255, 255, 255);
  int Xs = 0, Ys = 0, Ws = 0, Hs = 0;
  uint32_t Rop = 0xCC;       // ternary code (foreground for masked transfers)
  uint32_t BackRop = 0xCC;   // ternary code where the mask is 0
  const PixelBuffer* Mask = nullptr;
  int Xm = 0, Ym = 0;
  int Mode = COLORONCOLOR;
  // Set when the mapping turns or shears the destination; Xd .. Hd unused.
  const TurnedDest* Turned = nullptr;
};

// Source coordinate of destination offset u (0..wd-1) for a span of ws
// source pixels over wd destination pixels: the source pixel under the
// destination pixel's centre, in 16.16 fixed point stepping.
struct Stepper {
  int64_t Start, Step;
  Stepper(int wd, int ws) {
    Step = (static_cast<int64_t>(ws) << 16) / wd;
    Start = Step / 2;
  }
  int At(int u) const { return static_cast<int>((Start + Step * u) >> 16); }
};

}  // namespace

namespace gdiblt_cpp {

// One destination row of a nearest-sampled copy between like buffers of B
// bytes per pixel: pixel i takes source pixel cols[i].
#if GDIBLT_AVX2
// 32-bit pixels, eight at a time wherever the eight source columns lie
// within eight neighbouring pixels (every enlargement, and reductions down
// to seven eighths): one load of those pixels and one permutation. A group
// whose eight source pixels would reach past the row's end goes pixel by
// pixel. Returns how many pixels it did; the caller does the rest.
__attribute__((target("avx2"))) int GatherRowAvx2(uint8_t* d, const uint8_t* s, const int32_t* cols, int n,
                                                  int srcWidth) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const int32_t first = cols[i], last = cols[i + 7];
    const int32_t base = std::min(first, last);
    if (std::max(first, last) - base > 7) break;
    if (base + 8 > srcWidth) {
      for (int k = i; k < i + 8; ++k) std::memcpy(d + static_cast<ptrdiff_t>(k) * 4, s + static_cast<ptrdiff_t>(cols[k]) * 4, 4);
      continue;
    }
    const __m256i idx = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + i)),
                                         _mm256_set1_epi32(base));
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + static_cast<ptrdiff_t>(base) * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + static_cast<ptrdiff_t>(i) * 4),
                        _mm256_permutevar8x32_epi32(px, idx));
  }
  return i;
}
#endif

// Halving (every second column) has a row of its own: two groups of four
// pixels give the four even or odd ones in one shuffle.
template <int B>
void GatherRow(uint8_t* d, const uint8_t* s, const int32_t* cols, int n, bool halving, bool narrow, int srcWidth) {
#if GDIBLT_AVX2
  // The eight-lane path runs only on processors that have it.
  if (B == 4 && narrow && cpufeatures::HasAVX2()) {
    const int done = GatherRowAvx2(d, s, cols, n, srcWidth);
    d += static_cast<ptrdiff_t>(done) * 4;
    cols += done;
    n -= done;
  }
#else
  (void)narrow;
  (void)srcWidth;
#endif
#if defined(__SSE2__)
  if (B == 4 && halving) {
    const uint8_t* from = s + static_cast<ptrdiff_t>(cols[0]) * 4;
    int i = 0;
    // Pixel i reads pixel 2i of from. A group reads eight pixels from 2i to
    // 2i + 7, so groups run only while 2i + 7 stays within the last column
    // sampled, 2n - 2: the rest go one by one.
    for (; i + 5 <= n; i += 4) {
      const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(from + 8 * i));
      const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(from + 8 * i + 16));
      _mm_storeu_ps(reinterpret_cast<float*>(d + 4 * i), _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    }
    for (; i < n; ++i) std::memcpy(d + 4 * i, from + 8 * i, 4);
    return;
  }
#endif
  if constexpr (B == 4) {
    auto* out = reinterpret_cast<uint32_t*>(d);
    for (int i = 0; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, s + static_cast<ptrdiff_t>(cols[i]) * 4, 4);
      out[i] = v;
    }
  } else {
    for (int i = 0; i < n; ++i) std::memcpy(d + static_cast<ptrdiff_t>(i) * B, s + static_cast<ptrdiff_t>(cols[i]) * B, B);
  }
}

// A copy between buffers of one layout, each destination pixel taking the
// source pixel under its centre. The source column of every destination
// column is worked out once for the whole transfer; the rows then go whole,
// and a row that samples the same source row as the one above it (every
// enlargement repeats rows) is a copy of that row.
template <int B>
void NearestCopy(PixelBuffer& t, const PixelBuffer& src, const BltRequest& r, const Region& clip, bool flipX,
                 bool flipY) {
  const RECT box = clip.Box();
  const int boxW = box.Right - box.Left;
  const int64_t stepX = (static_cast<int64_t>(r.Ws) << 16) / r.Wd, stepY = (static_cast<int64_t>(r.Hs) << 16) / r.Hd;
  std::vector<int32_t> cols(static_cast<size_t>(boxW));
  // Source columns move monotonically with the destination column, so the
  // columns that fall inside the source form one run [validLo, validHi).
  int validLo = box.Right, validHi = box.Left;
  for (int i = 0; i < boxW; ++i) {
    int u = box.Left + i - r.Xd;
    if (flipX) u = r.Wd - 1 - u;
    const int sx = r.Xs + static_cast<int>((stepX / 2 + stepX * u) >> 16);
    cols[static_cast<size_t>(i)] = sx;
    if (sx >= 0 && sx < src.Width) {
      validLo = std::min(validLo, box.Left + i);
      validHi = box.Left + i + 1;
    }
  }
  bool halving = validHi - validLo >= 2;
  for (int x = validLo + 1; halving && x < validHi; ++x)
    halving = cols[static_cast<size_t>(x - box.Left)] == cols[static_cast<size_t>(x - 1 - box.Left)] + 2;
  // Whether the vector row applies: no more than one source column per
  // destination column (an enlargement in x), on a processor that has it.
  const bool narrow = B == 4 && r.Ws <= r.Wd && cpufeatures::HasAVX2();
  // One source column per destination column, in order: the runs are
  // plain copies.
  const bool straight = r.Ws == r.Wd && !flipX;
  for (const RECT& rc : clip.Rects) {
    const int lo = std::max(rc.Left, validLo), hi = std::min(rc.Right, validHi);
    if (hi <= lo) continue;
    const int32_t* rowCols = cols.data() + (lo - box.Left);
    const size_t bytes = static_cast<size_t>(hi - lo) * B;
    int lastSy = -1;
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      int v = y - r.Yd;
      if (flipY) v = r.Hd - 1 - v;
      const int sy = r.Ys + static_cast<int>((stepY / 2 + stepY * v) >> 16);
      if (sy < 0 || sy >= src.Height) {
        lastSy = -1;
        continue;
      }
      uint8_t* d = t.Row(y) + static_cast<ptrdiff_t>(lo) * B;
      if (sy == lastSy)
        std::memcpy(d, t.Row(y - 1) + static_cast<ptrdiff_t>(lo) * B, bytes);
      else if (straight)
        std::memcpy(d, src.Row(sy) + static_cast<ptrdiff_t>(rowCols[0]) * B, bytes);
      else
        GatherRow<B>(d, src.Row(sy), rowCols, hi - lo, halving, narrow, src.Width);
      lastSy = sy;
    }
  }
}

// Division of a by c for 0 <= a < 256 c, exact: a multiply and a shift
// while c stays within 2^22 (the product then stays within 62 bits; with
// s = 8 + 2L and 2^L >= c, m = ceil(2^s / c) overshoots 2^s by less than
// 2^L, too little to change the quotient of any a below 2^(8 + L)), a
// division above.
struct Divider {
  uint64_t M = 0, C = 1;
  int S = 0;
  Divider() = default;
  explicit Divider(uint64_t c) : C(c) {
    if (c > (uint64_t{1} << 22)) return;
    int l = 0;
    while ((uint64_t{1} << l) < c) ++l;
    S = 8 + 2 * l;
    M = ((uint64_t{1} << S) + c - 1) / c;
  }
  uint32_t operator()(uint64_t a) const { return static_cast<uint32_t>(M ? (a * M) >> S : a / C); }
};

// Acc[i] = s[i] (First) or Acc[i] + s[i], for n bytes.
void AddRowBytes(uint32_t* acc, const uint8_t* s, size_t n, bool first) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    __m128i w[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                    _mm_unpackhi_epi16(hi, zero)};
    auto* a = reinterpret_cast<__m128i*>(acc + i);
    for (int k = 0; k < 4; ++k) {
      if (!first) w[k] = _mm_add_epi32(w[k], _mm_loadu_si128(a + k));
      _mm_storeu_si128(a + k, w[k]);
    }
  }
#endif
  if (first)
    for (; i < n; ++i) acc[i] = s[i];
  else
    for (; i < n; ++i) acc[i] += s[i];
}

#if GDIBLT_AVX2
// out[i] = ((in[i] + half) * m) >> s for n values, thirty-two at a time:
// exact in 32-bit lanes for the dividers of counts up to 128 (the product
// stays below 2^31). Returns how many it did.
__attribute__((target("avx2"))) size_t DivideRowAvx2(uint8_t* out, const uint32_t* in, size_t n, uint32_t half,
                                                     uint32_t m, int s) {
  const __m256i vh = _mm256_set1_epi32(static_cast<int32_t>(half)), vm = _mm256_set1_epi32(static_cast<int32_t>(m));
  const __m128i vs = _mm_cvtsi32_si128(s);
  // The two packs interleave the 128-bit halves: this puts the four-byte
  // groups back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i q[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8 * k));
      q[k] = _mm256_srl_epi32(_mm256_mullo_epi32(_mm256_add_epi32(v, vh), vm), vs);
    }
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(bytes, order));
  }
  return i;
}
#endif

// out[i] = the rounded mean of in[i] over Count values, for n bytes: the
// averaging copy's rows when every target column takes one source column.
template <class T>
void DivideRow(uint8_t* out, const T* in, size_t n, uint64_t count) {
  if (count == 1) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i]);
    return;
  }
  const Divider div(count);
  const uint64_t half = count / 2;
  size_t i = 0;
#if GDIBLT_AVX2
  if constexpr (sizeof(T) == 4)
    if (count <= 128 && cpufeatures::HasAVX2())
      i = DivideRowAvx2(out, in, n, static_cast<uint32_t>(half), static_cast<uint32_t>(div.M), div.S);
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(div(in[i] + half));
}

// One target row of a halving between BGRA rows: each byte of target pixel
// i is (sum + 2) / 4 over that byte of pixels 2i and 2i + 1 of rows a and b,
// the rounded mean the averaging copy gives a footprint of two by two.
// Reads no byte past pixel 2n - 1 of either row. The vector groups add the
// two rows in 16-bit lanes, then each pixel to its neighbour: the 64-bit
// halves of an unpacked 128-bit lane are two neighbouring pixels.
#if GDIBLT_AVX2
// Four target pixels from eight source pixels of rows s and t, as 16-bit
// lanes: pixels (0, 1 | 2, 3) in the two 128-bit halves.
__attribute__((target("avx2"))) inline __m256i HalveQuadAvx2(const uint8_t* s, const uint8_t* t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero));
  const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero));
  const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// Eight target pixels from sixteen of each row. Returns how many it did.
__attribute__((target("avx2"))) int HalveRowPairAvx2(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(i) * 8;
    const __m256i first = HalveQuadAvx2(a + at, b + at), second = HalveQuadAvx2(a + at + 32, b + at + 32);
    // The pack leaves the pairs in the order 0, 1 | 4, 5 | 2, 3 | 6, 7.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + static_cast<ptrdiff_t>(i) * 4), bytes);
  }
  return i;
}
#endif

// Four target pixels from eight of each row (SSE2, which every x86-64
// processor has). Returns how many it did.
#if defined(__SSE2__)
inline int HalveRowPairSse2(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const auto pair = [&](const uint8_t* s, const uint8_t* t) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(i) * 8;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + static_cast<ptrdiff_t>(i) * 4),
                     _mm_packus_epi16(pair(a + at, b + at), pair(a + at + 16, b + at + 16)));
  }
  return i;
}
#endif

void HalveRowPair(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  int i = 0;
#if GDIBLT_AVX2
  if (cpufeatures::HasAVX2()) i = HalveRowPairAvx2(d, a, b, n);
#endif
#if defined(__SSE2__)
  const ptrdiff_t at = static_cast<ptrdiff_t>(i) * 8;
  i += HalveRowPairSse2(d + static_cast<ptrdiff_t>(i) * 4, a + at, b + at, n - i);
#endif
  for (; i < n; ++i)
    for (int ch = 0; ch < 4; ++ch) {
      const ptrdiff_t p = static_cast<ptrdiff_t>(i) * 8 + ch;
      d[static_cast<ptrdiff_t>(i) * 4 + ch] = static_cast<uint8_t>((a[p] + a[p + 4] + b[p] + b[p + 4] + 2) >> 2);
    }
}

// A shrinking HALFTONE copy from a 24-bit or BGRA source (SB bytes a pixel)
// into a 24-bit or BGRA target (DB bytes): each target pixel takes the
// rounded mean colour of its footprint, the source pixels from
// floor(u Ws / Wd) to ceil((u + 1) Ws / Wd) (at least one) in each
// direction, cut to the source. A row of the target first sums the source
// rows of its footprint byte by byte over the columns its band needs (a
// footprint one row high reads its row as it is); each pixel then adds up
// its columns of that sum; at exactly half the width between BGRA buffers,
// a row whose footprint is two source rows takes each two by two mean
// straight from the row pair instead. The columns' footprints are
// worked out once for the transfer. Pixels whose footprint misses the
// source stay as they are. A 24-bit source has alpha 0.
// How an averaging copy within one buffer keeps its source: Apart for a
// source of its own; OwnRows when each target row reads only the same row
// of the source, which is copied aside before the row is written; Downwards
// when each target row reads only rows at or below it, so the rows run from
// the top down, Upwards when it reads only rows at or above it. Apart and
// OwnRows run the rows in the target's memory order (a processor fetches
// ahead far better along rising addresses).
enum class InPlace { Apart, OwnRows, Downwards, Upwards };

template <int SB, int DB>
void AverageCopyAs(PixelBuffer& t, const PixelBuffer& src, const BltRequest& r, const Region& clip, bool flipX,
                   bool flipY, InPlace how) {
  const RECT box = clip.Box();
  const int boxW = box.Right - box.Left;
  // Footprint of the column at box.Left + i: [lo, hi), empty when it misses.
  std::vector<int32_t> lo(static_cast<size_t>(boxW)), hi(static_cast<size_t>(boxW));
  for (int i = 0; i < boxW; ++i) {
    int64_t u = box.Left + i - r.Xd;
    if (flipX) u = r.Wd - 1 - u;
    const int64_t l = r.Xs + u * r.Ws / r.Wd;
    const int64_t h = std::max(l + 1, r.Xs + ((u + 1) * r.Ws + r.Wd - 1) / r.Wd);
    lo[static_cast<size_t>(i)] = static_cast<int32_t>(std::max<int64_t>(l, 0));
    hi[static_cast<size_t>(i)] = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(h, src.Width), lo[i]));
  }
  // One source column for each target column, in order, between like
  // layouts: rows of bytes, each the mean of its footprint rows.
  const bool straightX = SB == DB && r.Ws == r.Wd && !flipX;
  // Two source columns for each target column, in order, between BGRA
  // layouts: a target row whose footprint is two source rows takes its
  // means straight from the row pair (HalveRowPair), without column sums.
  const bool halvingX = SB == 4 && DB == 4 && !flipX && int64_t{r.Ws} == 2 * int64_t{r.Wd} && how == InPlace::Apart;
  // Dividers by footprint width for the current row, the narrow ones kept.
  constexpr int kKept = 64;
  Divider kept[kKept];
  int keptRow[kKept];
  std::fill(keptRow, keptRow + kKept, -1);
  std::vector<uint32_t> acc;
  std::vector<uint8_t> ownRow;
  const std::vector<RECT>& rects = clip.Rects;
  // The bands of the clip as [first, end) of its rectangles, in the order
  // they are drawn.
  std::vector<std::pair<size_t, size_t>> bands;
  for (size_t i = 0; i < rects.size();) {
    size_t j = i;
    while (j < rects.size() && rects[j].Top == rects[i].Top) ++j;
    bands.emplace_back(i, j);
    i = j;
  }
  const bool upwards = how == InPlace::Upwards || (how != InPlace::Downwards && !t.TopDown);
  if (upwards) std::reverse(bands.begin(), bands.end());
  for (const auto& band : bands) {
    // Named copies: the row loops below capture them.
    const size_t i = band.first, j = band.second;
    int cLo = src.Width, cHi = 0;
    for (size_t k = i; k < j; ++k)
      for (int x = rects[k].Left; x < rects[k].Right; ++x) {
        const size_t c = static_cast<size_t>(x - box.Left);
        if (lo[c] >= hi[c]) continue;
        cLo = std::min(cLo, lo[c]);
        cHi = std::max(cHi, hi[c]);
      }
    if (cLo < cHi) {
      acc.resize(static_cast<size_t>(cHi - cLo) * SB);
      const int rows = rects[i].Bottom - rects[i].Top;
      for (int yi = 0; yi < rows; ++yi) {
        const int y = upwards ? rects[i].Bottom - 1 - yi : rects[i].Top + yi;
        int64_t v = y - r.Yd;
        if (flipY) v = r.Hd - 1 - v;
        const int64_t l = r.Ys + v * r.Hs / r.Hd;
        const int64_t h = std::max(l + 1, r.Ys + ((v + 1) * r.Hs + r.Hd - 1) / r.Hd);
        const int syLo = static_cast<int>(std::max<int64_t>(l, 0));
        const int syHi = static_cast<int>(std::min<int64_t>(h, src.Height));
        if (syHi <= syLo) continue;
        const uint64_t ny = static_cast<uint64_t>(syHi - syLo);
        uint8_t* drow = t.Row(y);
        // Sums holds the column sums of the footprint rows from column cLo
        // on: the source row itself when there is one.
        const auto pixel = [&](const auto* sums, int x) {
          const size_t c = static_cast<size_t>(x - box.Left);
          const int nx = hi[c] - lo[c];
          if (nx <= 0) return;
          const uint64_t count = static_cast<uint64_t>(nx) * ny;
          Divider wide;
          const Divider* div = &wide;
          if (nx < kKept) {
            if (keptRow[nx] != y) {
              kept[nx] = Divider(count);
              keptRow[nx] = y;
            }
            div = &kept[nx];
          } else {
            wide = Divider(count);
          }
          uint64_t sum[SB] = {};
          const auto* a = sums + static_cast<size_t>(lo[c] - cLo) * SB;
          for (int n = 0; n < nx; ++n, a += SB)
            for (int ch = 0; ch < SB; ++ch) sum[ch] += a[ch];
          const uint64_t half = count / 2;
          // Byte by byte into the target: a pixel gathered on the stack
          // and copied as a whole is read back before its byte stores
          // have landed, which stalls every pixel.
          uint8_t* out = drow + static_cast<ptrdiff_t>(x) * DB;
          for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>((*div)(sum[ch] + half));
          if constexpr (DB == 4) {
            if constexpr (SB == 4)
              out[3] = static_cast<uint8_t>((*div)(sum[3] + half));
            else
              out[3] = 0;
          }
        };
        const auto pixels = [&](const auto* sums) {
          if (straightX) {
            // Column x takes source column x - Xd + Xs alone: the bytes of
            // the columns inside the source are one run of sums.
            for (size_t k = i; k < j; ++k) {
              int x0 = rects[k].Left, x1 = rects[k].Right;
              while (x0 < x1 && hi[static_cast<size_t>(x0 - box.Left)] <= lo[static_cast<size_t>(x0 - box.Left)]) ++x0;
              while (x1 > x0 && hi[static_cast<size_t>(x1 - 1 - box.Left)] <= lo[static_cast<size_t>(x1 - 1 - box.Left)])
                --x1;
              if (x0 < x1)
                DivideRow(drow + static_cast<ptrdiff_t>(x0) * DB,
                          sums + static_cast<size_t>(lo[static_cast<size_t>(x0 - box.Left)] - cLo) * SB,
                          static_cast<size_t>(x1 - x0) * SB, ny);
            }
            return;
          }
          for (size_t k = i; k < j; ++k)
            for (int x = rects[k].Left; x < rects[k].Right; ++x) pixel(sums, x);
        };
        if (halvingX && ny == 2) {
          // The pixels whose footprint is two whole columns of the row pair
          // take their means straight from the two rows; a column cut to
          // one by the source's edge sums its own bytes.
          const uint8_t* a = src.Row(syLo);
          const uint8_t* b = src.Row(syLo + 1);
          const auto full = [&](int x) {
            const size_t c = static_cast<size_t>(x - box.Left);
            return hi[c] - lo[c] == 2;
          };
          const auto edge = [&](int x) {
            const size_t c = static_cast<size_t>(x - box.Left);
            if (hi[c] <= lo[c]) return;
            uint32_t* at = acc.data() + static_cast<size_t>(lo[c] - cLo) * SB;
            const size_t bytes = static_cast<size_t>(hi[c] - lo[c]) * SB;
            AddRowBytes(at, a + static_cast<ptrdiff_t>(lo[c]) * SB, bytes, true);
            AddRowBytes(at, b + static_cast<ptrdiff_t>(lo[c]) * SB, bytes, false);
            pixel(static_cast<const uint32_t*>(acc.data()), x);
          };
          for (size_t k = i; k < j; ++k) {
            // The whole footprints form one run of columns.
            int x0 = rects[k].Left, x1 = rects[k].Right;
            while (x0 < x1 && !full(x0)) ++x0;
            while (x1 > x0 && !full(x1 - 1)) --x1;
            if (x0 < x1) {
              const ptrdiff_t from = static_cast<ptrdiff_t>(lo[static_cast<size_t>(x0 - box.Left)]) * SB;
              HalveRowPair(drow + static_cast<ptrdiff_t>(x0) * DB, a + from, b + from, x1 - x0);
            }
            for (int x = rects[k].Left; x < x0; ++x) edge(x);
            for (int x = x1; x < rects[k].Right; ++x) edge(x);
          }
        } else if (ny == 1 && how == InPlace::OwnRows) {
          const uint8_t* row = src.Row(syLo) + static_cast<ptrdiff_t>(cLo) * SB;
          ownRow.assign(row, row + static_cast<size_t>(cHi - cLo) * SB);
          pixels(ownRow.data());
        } else if (ny == 1) {
          pixels(src.Row(syLo) + static_cast<ptrdiff_t>(cLo) * SB);
        } else {
          for (int yy = syLo; yy < syHi; ++yy)
            AddRowBytes(acc.data(), src.Row(yy) + static_cast<ptrdiff_t>(cLo) * SB, acc.size(), yy == syLo);
          pixels(static_cast<const uint32_t*>(acc.data()));
        }
      }
    }
  }
}

// n pixels from 24-bit to BGRA (alpha 0) or back, four at a time with
// SSSE3: a group reads or writes 16 bytes of the 24-bit side, of which 12
// are its pixels, so groups run only while six pixels remain.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) int ConvertRowSsse3(uint8_t* d, const uint8_t* s, int n, bool widen) {
  const __m128i widenMask = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i narrowMask = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int i = 0;
  if (widen)
    for (; i + 6 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), widenMask));
  else
    for (; i + 6 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i),
                       _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), narrowMask));
  return i;
}
#endif

#if GDIBLT_AVX2
// The same, eight pixels at a time with AVX2: each 128-bit half does what
// one SSSE3 group does, on pixels i..i+3 and i+4..i+7. The 24-bit side is
// read or written as two 16-byte pieces at 3i and 3i + 12 (the second
// store overwrites the first one's four spare bytes), reaching 3i + 28, so
// groups run only while ten pixels remain.
__attribute__((target("avx2"))) int ConvertRowAvx2(uint8_t* d, const uint8_t* s, int n, bool widen) {
  const __m256i widenMask = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                             5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i narrowMask = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                              6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int i = 0;
  if (widen) {
    for (; i + 10 <= n; i += 8) {
      const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 3 * i + 12),
                                            reinterpret_cast<const __m128i*>(s + 3 * i));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_shuffle_epi8(v, widenMask));
    }
  } else {
    for (; i + 10 <= n; i += 8) {
      const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i)), narrowMask);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm256_castsi256_si128(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 12), _mm256_extracti128_si256(v, 1));
    }
  }
  return i;
}
#endif

template <int SB, int DB>
void ConvertRow(uint8_t* d, const uint8_t* s, int n) {
  int i = 0;
#if GDIBLT_AVX2
  if (cpufeatures::HasAVX2()) i = ConvertRowAvx2(d, s, n, SB == 3);
#endif
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpufeatures::HasSSSE3())
    i += ConvertRowSsse3(d + static_cast<ptrdiff_t>(i) * DB, s + static_cast<ptrdiff_t>(i) * SB, n - i, SB == 3);
#endif
  for (; i < n; ++i) {
    std::memcpy(d + static_cast<ptrdiff_t>(i) * DB, s + static_cast<ptrdiff_t>(i) * SB, 3);
    if (DB == 4) d[static_cast<ptrdiff_t>(i) * 4 + 3] = 0;
  }
}

}  // namespace gdiblt_cpp

void WidenRow24To32(uint8_t* D, const uint8_t* S, int N) { gdiblt_cpp::ConvertRow<3, 4>(D, S, N); }

namespace gdiblt_cpp {

// A same-size source copy between a 24-bit and a BGRA surface, row by row:
// the colours as they are, alpha 0 on the BGRA side. False for other pairs.
bool ConvertCopy(PixelBuffer& t, const PixelBuffer& src, const BltRequest& r, const Region& clip) {
  void (*row)(uint8_t*, const uint8_t*, int);
  int sb, db;
  if (src.BitCount == 24 && t.IsBGRA32()) {
    row = ConvertRow<3, 4>;
    sb = 3;
    db = 4;
  } else if (src.IsBGRA32() && t.BitCount == 24) {
    row = ConvertRow<4, 3>;
    sb = 4;
    db = 3;
  } else {
    return false;
  }
  for (const RECT& rc : clip.Rects) {
    const int sx0 = r.Xs + (rc.Left - r.Xd);
    const int lo = std::max(rc.Left, rc.Left - sx0), hi = std::min(rc.Right, rc.Left + (src.Width - sx0));
    if (hi <= lo) continue;
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      const int sy = r.Ys + (y - r.Yd);
      if (sy < 0 || sy >= src.Height) continue;
      row(t.Row(y) + static_cast<ptrdiff_t>(lo) * db, src.Row(sy) + static_cast<ptrdiff_t>(r.Xs + (lo - r.Xd)) * sb,
          hi - lo);
    }
  }
  return true;
}

// The averaging copy where both sides are 24-bit or BGRA; false for others.
bool AverageCopy(PixelBuffer& t, const PixelBuffer& src, const BltRequest& r, const Region& clip, bool flipX,
                 bool flipY, InPlace how = InPlace::Apart) {
  const int sb = src.IsBGRA32() ? 4 : src.BitCount == 24 ? 3 : 0;
  const int db = t.IsBGRA32() ? 4 : t.BitCount == 24 ? 3 : 0;
  if (sb == 3 && db == 3) AverageCopyAs<3, 3>(t, src, r, clip, flipX, flipY, how);
  else if (sb == 3 && db == 4) AverageCopyAs<3, 4>(t, src, r, clip, flipX, flipY, how);
  else if (sb == 4 && db == 3) AverageCopyAs<4, 3>(t, src, r, clip, flipX, flipY, how);
  else if (sb == 4 && db == 4) AverageCopyAs<4, 4>(t, src, r, clip, flipX, flipY, how);
  else return false;
  return true;
}

// How a shrinking averaging copy within one buffer can run without a copy
// of the buffer, if it can: squeezed along the rows only, each target row
// reads its own source row; squeezed down the columns only (each column
// reading its own), a target row reads source rows at or below it when the
// source starts no higher (rows run down), at or above it when the source
// ends no lower (rows run up).
bool InPlaceSqueeze(const BltRequest& r, bool flipX, bool flipY, InPlace& how) {
  if (flipX || flipY) return false;
  if (r.Hs == r.Hd && r.Ys == r.Yd && r.Ws > r.Wd) {
    how = InPlace::OwnRows;
    return true;
  }
  if (r.Ws != r.Wd || r.Xs != r.Xd || r.Hs <= r.Hd) return false;
  if (r.Ys >= r.Yd) {
    how = InPlace::Downwards;
    return true;
  }
  if (int64_t{r.Ys} + r.Hs <= int64_t{r.Yd} + r.Hd) {
    how = InPlace::Upwards;
    return true;
  }
  return false;
}

}  // namespace gdiblt_cpp

namespace {

using gdiblt_cpp::NearestCopy;
using gdiblt_cpp::AverageCopy;
using gdiblt_cpp::ConvertCopy;

// The source of a transfer; a copy when it shares the destination's pixels.
struct SourceSnapshot {
  PixelBuffer Source;
  std::vector<uint8_t> Copy;
  SourceSnapshot(const PixelBuffer& src, const PixelBuffer& dst) : Source(src) {
    if (src.Bits != dst.Bits) return;
    Copy.assign(src.Bits, src.Bits + static_cast<size_t>(src.Stride) * src.Height);
    Source.Bits = Copy.data();
  }
};

// Logical rectangle -> target rectangle (sizes may be negative: mirroring).
void TargetRect(GdiDC& dc, int x, int y, int w, int h, int& tx, int& ty, int& tw, int& th) {
  auto sum = [](int v, int d) {
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(v) + d, INT32_MIN, INT32_MAX));
  };
  const POINT a = dc.ToDevice(x, y), b = dc.ToDevice(sum(x, w), sum(y, h));
  tx = a.X + dc.DeviceOrigin.X;
  ty = a.Y + dc.DeviceOrigin.Y;
  tw = b.X - a.X;
  th = b.Y - a.Y;
}

// The destination rectangle when the DC's mapping turns or shears it; false
// when the mapping keeps it axis aligned (TargetRect serves).
bool TurnedTarget(GdiDC& dc, int x, int y, int w, int h, TurnedDest& out) {
  if (dc.AxisAligned()) return false;
  double x0, y0, x1, y1, x2, y2;
  dc.ToDevice(x, y, x0, y0);
  dc.ToDevice(static_cast<double>(x) + w, y, x1, y1);
  dc.ToDevice(x, static_cast<double>(y) + h, x2, y2);
  out = TurnedDest();
  out.Corner = DPoint{x0 + dc.DeviceOrigin.X, y0 + dc.DeviceOrigin.Y};
  out.Along = DPoint{x1 - x0, y1 - y0};
  out.Down = DPoint{x2 - x0, y2 - y0};
  out.W = w;
  out.H = h;
  // A world transform holds single-precision numbers: a side within a
  // millionth of a whole number of pixels is taken as that number, so that
  // a turned transfer of a picture at its own size samples it one to one.
  const auto length = [](const DPoint& v) {
    const double len = std::hypot(v.X, v.Y), whole = std::round(len);
    return std::fabs(len - whole) <= 1e-6 * whole ? whole : len;
  };
  out.LenU = length(out.Along);
  out.LenV = length(out.Down);
  const double det = out.Along.X * out.Down.Y - out.Along.Y * out.Down.X;
  // Beyond 2^40 target pixels a place loses the precision of a pixel.
  constexpr double kFar = 1099511627776.0;
  for (double v : {out.Corner.X, out.Corner.Y, out.Along.X, out.Along.Y, out.Down.X, out.Down.Y})
    if (!std::isfinite(v) || std::fabs(v) > kFar) return true;
  if (w == 0 || h == 0 || !std::isfinite(det) || det == 0 || out.LenU == 0 || out.LenV == 0) return true;
  // Solving d = fu Along + fv Down for the offset d of a point from the
  // corner; the places are fu LenU and fv LenV.
  out.Au = out.Down.Y * out.LenU / det;
  out.Bu = -out.Down.X * out.LenU / det;
  out.Av = -out.Along.Y * out.LenV / det;
  out.Bv = out.Along.X * out.LenV / det;
  out.HalfU = TurnedDest::Snap((std::fabs(out.Au) + std::fabs(out.Bu)) / 2);
  out.HalfV = TurnedDest::Snap((std::fabs(out.Av) + std::fabs(out.Bv)) / 2);
  out.Drawable = true;
  return true;
}

// The pixels of the DC's clip whose centres lie inside a turned
// destination: only the clip's rows are worked out.
Region TurnedArea(GdiDC& dc, const TurnedDest& d) {
  if (!d.Drawable) return Region();
  const Region& clip = dc.DrawClip();
  if (clip.IsEmpty()) return Region();
  const RECT box = clip.Box();
  const DPoint& c = d.Corner;
  const std::vector<std::vector<DPoint>> quad = {{c,
                                                  DPoint{c.X + d.Along.X, c.Y + d.Along.Y},
                                                  DPoint{c.X + d.Along.X + d.Down.X, c.Y + d.Along.Y + d.Down.Y},
                                                  DPoint{c.X + d.Down.X, c.Y + d.Down.Y}}};
  return Region::Combine(Region::FromPolygons(quad, ALTERNATE, &box), clip, RGN_AND);
}

// A transfer onto a turned destination. Each pixel takes the source pixel
// under its centre, or, shrinking in the HALFTONE, BLACKONWHITE and
// WHITEONBLACK modes, the source pixels under the places of its corners,
// with the raster operations, mask and pattern of the axis-aligned
// transfer. The source is read a pixel at a time, so the work follows the
// pixels drawn, whatever the size of the rectangle.
bool TurnedBlt(GdiDC& dst, PixelBuffer& t, const BltRequest& r) {
  const TurnedDest& d = *r.Turned;
  const uint32_t fore = r.Rop & 0xFF, back = r.BackRop & 0xFF;
  const bool needSrc = RopUsesSource(fore) || (r.Mask && RopUsesSource(back));
  const bool needPat = RopUsesPattern(fore) || (r.Mask && RopUsesPattern(back));
  if (needSrc && (!r.Src || r.Src->Empty() || r.Ws == 0 || r.Hs == 0)) return false;
  const Region area = TurnedArea(dst, d);
  if (area.IsEmpty()) return true;
  BrushPaint pat;
  if (needPat) pat = RealizeBrush(dst, dst.S.BrushObj.get(), t);
  if (!needSrc && pat.Null && RopUsesPattern(fore)) return true;
  std::optional<SourceSnapshot> snap;
  std::optional<SourceRows> rows;
  if (needSrc) {
    snap.emplace(*r.Src, t);
    rows.emplace(snap->Source, r.SrcBk, t, dst.S);
  }
  const PixelBuffer* src = needSrc ? &snap->Source : nullptr;
  // Without a source, a mask lies over the destination's logical pixels.
  const TurnedAxis ax(d.LenU, r.Xs, needSrc ? r.Ws : d.W), ay(d.LenV, r.Ys, needSrc ? r.Hs : d.H);
  const bool shrinking = needSrc && (ax.N > ax.Len || ay.N > ay.Len);
  const bool average = r.Mode == HALFTONE && shrinking && !src->Monochrome && !t.Monochrome;
  const bool combine = (r.Mode == BLACKONWHITE || r.Mode == WHITEONBLACK) && shrinking;
  const uint32_t valueMask = ValueMask(t);
  ColorCache cache;
  if (average && t.BitCount <= 8) cache.Reset(t);
  // The offsets [lo, hi) of an axis cut to those whose pixels lie in the
  // source: a footprint of a huge source rectangle spans far more offsets
  // than the source has pixels.
  const auto inSource = [](const TurnedAxis& a, int size, int& lo, int& hi) {
    const int64_t first = a.Dir > 0 ? -int64_t{a.S} : int64_t{a.S} - size + 1;
    const int64_t l = std::max<int64_t>(lo, first), h = std::min<int64_t>(hi, first + size);
    lo = static_cast<int>(std::min<int64_t>(l, hi));
    hi = static_cast<int>(std::max<int64_t>(h, lo));
  };
  // The source value of a footprint: the mean colour (average) or the
  // values combined (AND for BLACKONWHITE, OR for WHITEONBLACK) of its
  // pixels inside the source (each counted as decided); false when none
  // is.
  const auto footprint = [&](int x0, int x1, int y0, int y1, uint32_t& out) {
    inSource(ax, src->Width, x0, x1);
    inSource(ay, src->Height, y0, y1);
    ShapeWorkDone.Pixels += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
    uint64_t acc[4] = {0, 0, 0, 0}, count = 0;
    const bool andMode = r.Mode == BLACKONWHITE;
    uint32_t v = andMode ? 0xFFFFFFFFu : 0;
    for (int ky = y0; ky < y1; ++ky) {
      const int sy = ay.Pixel(ky);
      if (sy < 0 || sy >= src->Height) continue;
      for (int kx = x0; kx < x1; ++kx) {
        const int sx = ax.Pixel(kx);
        if (sx < 0 || sx >= src->Width) continue;
        ++count;
        if (average) {
          uint32_t c;
          DecodeRow(*src, sy, sx, 1, &c);
          for (int ch = 0; ch < 4; ++ch) acc[ch] += (c >> (8 * ch)) & 0xFF;
        } else {
          const uint32_t s = rows->At(sx, sy);
          v = andMode ? v & s : v | s;
        }
      }
    }
    if (!count) return false;
    if (average) {
      uint32_t c = 0;
      for (int ch = 0; ch < 4; ++ch) c |= static_cast<uint32_t>((acc[ch] + count / 2) / count) << (8 * ch);
      EncodeRowValues(t, 1, &c, &v, &cache);
    }
    out = v;
    return true;
  };
  std::vector<uint32_t> vals;
  for (const RECT& rc : area.Rects) {
    const int n = rc.Right - rc.Left;
    vals.resize(static_cast<size_t>(n));
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      ShapeWorkDone.Pixels += static_cast<uint64_t>(n);
      ReadRowValues(t, y, rc.Left, n, vals.data());
      for (int i = 0; i < n; ++i) {
        const int x = rc.Left + i;
        double pu, pv;
        d.Place(x, y, pu, pv);
        const int kx = ax.Nearest(pu), ky = ay.Nearest(pv);
        uint32_t s = 0;
        if (needSrc) {
          if (average || combine) {
            int x0, x1, y0, y1;
            ax.Footprint(pu - d.HalfU, pu + d.HalfU, x0, x1);
            ay.Footprint(pv - d.HalfV, pv + d.HalfV, y0, y1);
            if (!footprint(x0, x1, y0, y1, s)) continue;
          } else {
            const int sx = ax.Pixel(kx), sy = ay.Pixel(ky);
            if (sx < 0 || sy < 0 || sx >= src->Width || sy >= src->Height) continue;
            s = rows->At(sx, sy);
          }
        }
        uint32_t code = fore;
        if (r.Mask) {
          const int mx = r.Xm + kx, my = r.Ym + ky;
          code = mx >= 0 && my >= 0 && mx < r.Mask->Width && my < r.Mask->Height && ReadPixel(*r.Mask, mx, my) ? fore
                                                                                                                : back;
        }
        if (code == 0xAA) continue;
        if (code == 0xCC) {
          vals[static_cast<size_t>(i)] = s & valueMask;
        } else {
          bool op;
          const uint32_t p = pat.Null ? 0 : pat.At(x, y, op);
          vals[static_cast<size_t>(i)] = ApplyRop3(code, p, s, vals[static_cast<size_t>(i)]) & valueMask;
        }
      }
      WriteRowValues(t, y, rc.Left, n, vals.data());
    }
  }
  return true;
}

bool DoBlt(GdiDC& dst, BltRequest r) {
  PixelBuffer* t = dst.Target();
  if (!t || t->Empty()) return false;
  if (r.Turned) return TurnedBlt(dst, *t, r);
  // A negative size runs from the named pixel backwards: x = 3, width -4
  // covers pixels 0 to 3, mirrored.
  bool flipX = false, flipY = false;
  if (r.Wd < 0) {
    r.Xd += r.Wd + 1;
    r.Wd = -r.Wd;
    flipX = !flipX;
  }
  if (r.Hd < 0) {
    r.Yd += r.Hd + 1;
    r.Hd = -r.Hd;
    flipY = !flipY;
  }
  if (r.Ws < 0) {
    r.Xs += r.Ws + 1;
    r.Ws = -r.Ws;
    flipX = !flipX;
  }
  if (r.Hs < 0) {
    r.Ys += r.Hs + 1;
    r.Hs = -r.Hs;
    flipY = !flipY;
  }
  if (r.Wd == 0 || r.Hd == 0) return true;
  const uint32_t fore = r.Rop & 0xFF, back = r.BackRop & 0xFF;
  const bool needSrc = RopUsesSource(fore) || (r.Mask && RopUsesSource(back));
  const bool needPat = RopUsesPattern(fore) || (r.Mask && RopUsesPattern(back));
  if (needSrc && (!r.Src || r.Src->Empty() || r.Ws == 0 || r.Hs == 0)) return false;
  const Region clip = Region::Combine(dst.DrawClip(), Region(RECT(r.Xd, r.Yd, r.Xd + r.Wd, r.Yd + r.Hd)), RGN_AND);
  if (clip.IsEmpty()) return true;
  BrushPaint pat;
  if (needPat) pat = RealizeBrush(dst, dst.S.BrushObj.get(), *t);
  const uint32_t mask = ValueMask(*t);
  const bool identity = needSrc && r.Ws == r.Wd && r.Hs == r.Hd && !flipX && !flipY;

  if (!needSrc) {
    // Pattern and destination only.
    if (pat.Null && RopUsesPattern(fore)) return true;
    for (const RECT& rc : clip.Rects)
      for (int y = rc.Top; y < rc.Bottom; ++y)
        for (int x = rc.Left; x < rc.Right; ++x) {
          bool op;
          const uint32_t p = pat.Null ? 0 : pat.At(x, y, op);
          uint32_t code = fore;
          if (r.Mask) {
            const int mx = r.Xm + (x - r.Xd), my = r.Ym + (y - r.Yd);
            code = ReadPixel(*r.Mask, mx, my) ? fore : back;
          }
          if (code == 0xAA) continue;
          const uint32_t d = code == 0xF0 || code == 0x00 || code == 0xFF ? 0 : ReadPixel(*t, x, y);
          WritePixel(*t, x, y, ApplyRop3(code, p, 0, d) & mask);
        }
    return true;
  }

  const bool sameBuffer = r.Src->Bits == t->Bits;
  // Straight copy between like buffers: whole rows at memory speed. Within
  // one buffer the rows run against the direction of the move, so that
  // overlapping copies (scrolling) read every row before it is overwritten.
  if (identity && fore == 0xCC && !r.Mask && SameLayout(*r.Src, *t) && t->BitCount >= 8 &&
      (!sameBuffer || clip.Rects.size() == 1)) {
    const PixelBuffer& src = *r.Src;
    const int bpp = t->BitCount / 8;
    // Between two buffers the rows run in the target's memory order (bottom
    // up for a bottom-up buffer): a processor fetches ahead far better
    // along rising addresses.
    const bool upwards = sameBuffer ? r.Ys < r.Yd : !t->TopDown;
    const size_t nRects = clip.Rects.size();
    for (size_t k = 0; k < nRects; ++k) {
      const RECT& rc = clip.Rects[upwards ? nRects - 1 - k : k];
      const int sx0 = r.Xs + (rc.Left - r.Xd);
      const int lo = std::max(rc.Left, rc.Left + (0 - sx0));
      const int hi = std::min(rc.Right, rc.Left + (src.Width - sx0));
      if (hi <= lo) continue;
      for (int yi = rc.Top; yi < rc.Bottom; ++yi) {
        const int y = upwards ? rc.Bottom - 1 - (yi - rc.Top) : yi;
        const int sy = r.Ys + (y - r.Yd);
        if (sy < 0 || sy >= src.Height) continue;
        uint8_t* d = t->Row(y) + static_cast<ptrdiff_t>(lo) * bpp;
        const uint8_t* s = src.Row(sy) + static_cast<ptrdiff_t>(r.Xs + (lo - r.Xd)) * bpp;
        const size_t n = static_cast<size_t>(hi - lo) * bpp;
        const uintptr_t da = reinterpret_cast<uintptr_t>(d), sa = reinterpret_cast<uintptr_t>(s);
        if (da + n <= sa || sa + n <= da) copybytes::Copy(d, s, n);
        else std::memmove(d, s, n);
      }
    }
    return true;
  }

  const bool shrinking = r.Ws > r.Wd || r.Hs > r.Hd;
  const bool average = r.Mode == HALFTONE && shrinking && !r.Src->Monochrome && !t->Monochrome;
  // A squeeze along one axis within one buffer (a frame squeezing its own
  // picture aside) reads every source pixel before it is overwritten.
  if (sameBuffer && average && fore == 0xCC && !r.Mask) {
    gdiblt_cpp::InPlace how = gdiblt_cpp::InPlace::Downwards;
    if (gdiblt_cpp::InPlaceSqueeze(r, flipX, flipY, how) && AverageCopy(*t, *r.Src, r, clip, false, false, how))
      return true;
  }
  // Any other transfer within one buffer reads from a copy of it.
  std::vector<uint8_t> copy;
  PixelBuffer srcCopy;
  if (sameBuffer) {
    copy.assign(r.Src->Bits, r.Src->Bits + static_cast<size_t>(r.Src->Stride) * r.Src->Height);
    srcCopy = *r.Src;
    srcCopy.Bits = copy.data();
  }
  const PixelBuffer& src = sameBuffer ? srcCopy : *r.Src;
  const bool combine = (r.Mode == BLACKONWHITE || r.Mode == WHITEONBLACK) && shrinking;
  if (identity && fore == 0xCC && !r.Mask && ConvertCopy(*t, src, r, clip)) return true;
  if (fore == 0xCC && !r.Mask && !average && !combine && SameLayout(src, *t) && t->BitCount >= 8) {
    switch (t->BitCount) {
      case 8: NearestCopy<1>(*t, src, r, clip, flipX, flipY); return true;
      case 16: NearestCopy<2>(*t, src, r, clip, flipX, flipY); return true;
      case 24: NearestCopy<3>(*t, src, r, clip, flipX, flipY); return true;
      case 32: NearestCopy<4>(*t, src, r, clip, flipX, flipY); return true;
      default: break;
    }
  }
  if (average && fore == 0xCC && !r.Mask && AverageCopy(*t, src, r, clip, flipX, flipY)) return true;
  SourceRows rows(src, r.SrcBk, *t, dst.S);

  const Stepper sxs(r.Wd, r.Ws), sys(r.Hd, r.Hs);
  const bool needDst = RopUsesDest(fore) || (r.Mask && RopUsesDest(back));
  std::vector<uint32_t> srcVals, dstVals, colors, decoded;
  std::vector<uint8_t> valid;
  std::vector<int> sxMap, sxLo, sxHi;
  std::vector<uint64_t> acc;
  std::vector<uint32_t> cnt;
  ColorCache cache;
  if (average && t->BitCount <= 8) cache.Reset(*t);

  for (const RECT& rc : clip.Rects) {
    const int n = rc.Right - rc.Left;
    srcVals.resize(static_cast<size_t>(n));
    dstVals.resize(static_cast<size_t>(n));
    valid.resize(static_cast<size_t>(n));
    sxMap.resize(static_cast<size_t>(n));
    sxLo.resize(static_cast<size_t>(n));
    sxHi.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      int u = rc.Left + i - r.Xd;
      if (flipX) u = r.Wd - 1 - u;
      sxMap[i] = r.Xs + (identity ? u : sxs.At(u));
      // The footprint of a destination pixel when shrinking.
      sxLo[i] = r.Xs + static_cast<int>(static_cast<int64_t>(u) * r.Ws / r.Wd);
      sxHi[i] = std::max(sxLo[i] + 1, r.Xs + static_cast<int>((static_cast<int64_t>(u + 1) * r.Ws + r.Wd - 1) / r.Wd));
    }
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      int v = y - r.Yd;
      if (flipY) v = r.Hd - 1 - v;
      const int sy = r.Ys + (identity ? v : sys.At(v));
      const int syLo = r.Ys + static_cast<int>(static_cast<int64_t>(v) * r.Hs / r.Hd);
      const int syHi = std::max(syLo + 1, r.Ys + static_cast<int>((static_cast<int64_t>(v + 1) * r.Hs + r.Hd - 1) / r.Hd));
      bool anyInvalid = false;
      if (average) {
        // Mean colour of the footprint.
        acc.assign(static_cast<size_t>(n) * 4, 0);
        cnt.assign(static_cast<size_t>(n), 0);
        decoded.resize(static_cast<size_t>(src.Width));
        for (int yy = std::max(syLo, 0); yy < std::min(syHi, src.Height); ++yy) {
          DecodeRow(src, yy, 0, src.Width, decoded.data());
          for (int i = 0; i < n; ++i)
            for (int xx = std::max(sxLo[i], 0); xx < std::min(sxHi[i], src.Width); ++xx) {
              const uint32_t c = decoded[static_cast<size_t>(xx)];
              acc[4 * i] += c & 0xFF;
              acc[4 * i + 1] += (c >> 8) & 0xFF;
              acc[4 * i + 2] += (c >> 16) & 0xFF;
              acc[4 * i + 3] += c >> 24;
              ++cnt[i];
            }
        }
        colors.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
          valid[i] = cnt[i] != 0;
          if (!cnt[i]) {
            anyInvalid = true;
            colors[i] = 0;
            continue;
          }
          const uint64_t c = cnt[i], h = c / 2;
          colors[i] = static_cast<uint32_t>((acc[4 * i] + h) / c) | static_cast<uint32_t>(((acc[4 * i + 1] + h) / c) << 8) |
                      static_cast<uint32_t>(((acc[4 * i + 2] + h) / c) << 16) |
                      static_cast<uint32_t>(((acc[4 * i + 3] + h) / c) << 24);
        }
        EncodeRowValues(*t, n, colors.data(), srcVals.data(), &cache);
      } else if (combine) {
        const bool andMode = r.Mode == BLACKONWHITE;
        for (int i = 0; i < n; ++i) {
          srcVals[i] = andMode ? 0xFFFFFFFFu : 0;
          valid[i] = 0;
        }
        for (int yy = std::max(syLo, 0); yy < std::min(syHi, src.Height); ++yy) {
          const uint32_t* row = rows.Row(yy);
          for (int i = 0; i < n; ++i)
            for (int xx = std::max(sxLo[i], 0); xx < std::min(sxHi[i], src.Width); ++xx) {
              srcVals[i] = andMode ? (srcVals[i] & row[xx]) : (srcVals[i] | row[xx]);
              valid[i] = 1;
            }
        }
        for (int i = 0; i < n; ++i) anyInvalid = anyInvalid || !valid[i];
      } else {
        if (sy < 0 || sy >= src.Height) continue;
        const uint32_t* row = rows.Row(sy);
        for (int i = 0; i < n; ++i) {
          const int sx = sxMap[i];
          valid[i] = sx >= 0 && sx < src.Width;
          if (!valid[i]) {
            anyInvalid = true;
            continue;
          }
          srcVals[i] = row[sx];
        }
      }
      if (needDst || anyInvalid) ReadRowValues(*t, y, rc.Left, n, dstVals.data());
      for (int i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        const int x = rc.Left + i;
        uint32_t code = fore;
        if (r.Mask) {
          const int mx = r.Xm + (x - r.Xd), my = r.Ym + (y - r.Yd);
          code = (mx >= 0 && my >= 0 && mx < r.Mask->Width && my < r.Mask->Height && ReadPixel(*r.Mask, mx, my)) ? fore : back;
        }
        if (code == 0xCC) {
          dstVals[i] = srcVals[i] & mask;
        } else if (code != 0xAA) {
          bool op;
          const uint32_t p = pat.Null ? 0 : pat.At(x, y, op);
          dstVals[i] = ApplyRop3(code, p, srcVals[i], dstVals[i]) & mask;
        }
      }
      WriteRowValues(*t, y, rc.Left, n, dstVals.data());
    }
  }
  return true;
}



}  // namespace

bool GdiDC::StretchBlt(int xd, int yd, int wd, int hd, GdiDC* src, int xs, int ys, int ws, int hs, DWORD rop,
                       const GdiBitmap* mask, int xm, int ym) {
  BltRequest r;
  TurnedDest turned;
  if (TurnedTarget(*this, xd, yd, wd, hd, turned)) r.Turned = &turned;
  else TargetRect(*this, xd, yd, wd, hd, r.Xd, r.Yd, r.Wd, r.Hd);
  r.Rop = (rop >> 16) & 0xFF;
  r.BackRop = mask ? (rop >> 24) & 0xFF : r.Rop;
  r.Mode = S.StretchMode;
  if (src) {
    // A source rectangle is taken from the source's pixels as they lie: a
    // source mapping that turns or shears has no such rectangle.
    if (!src->AxisAligned()) return false;
    r.Src = src->Target();
    r.SrcBk = src->S.BkColor;
    TargetRect(*src, xs, ys, ws, hs, r.Xs, r.Ys, r.Ws, r.Hs);
  }
  if (mask) {
    if (!mask->Pixels.Monochrome && mask->Pixels.BitCount != 1) return false;
    r.Mask = &mask->Pixels;
    r.Xm = xm;
    r.Ym = ym;
  }
  return DoBlt(*this, r);
}

bool GdiDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
  if (RopUsesSource((rop >> 16) & 0xFF)) return false;
  BltRequest r;
  TurnedDest turned;
  if (TurnedTarget(*this, x, y, w, h, turned)) {
    r.Turned = &turned;
  } else {
    TargetRect(*this, x, y, w, h, r.Xd, r.Yd, r.Wd, r.Hd);
    // Pattern fills do not mirror: normalise.
    if (r.Wd < 0) {
      r.Xd += r.Wd;
      r.Wd = -r.Wd;
    }
    if (r.Hd < 0) {
      r.Yd += r.Hd;
      r.Hd = -r.Hd;
    }
  }
  r.Rop = (rop >> 16) & 0xFF;
  r.BackRop = r.Rop;
  return DoBlt(*this, r);
}

namespace {

// Where the pixels of a destination row take their source pixels from: the
// stepping of an axis-aligned destination rectangle, or the places in a
// turned one (counted as pixels decided one at a time).
class SourcePlaces {
 public:
  SourcePlaces(int txd, int tyd, int twd, int thd, int txs, int tys, int tws, int ths)
      : Xd(txd), Yd(tyd), Xs(txs), Ys(tys), Sx(twd, tws), Sy(thd, ths) {}
  SourcePlaces(const TurnedDest& d, int txs, int tys, int tws, int ths)
      : Turned(&d), Ax(d.LenU, txs, tws), Ay(d.LenV, tys, ths) {}
  // X[i] and Y[i] for pixels x0 .. x0 + n - 1 of row y; true when they all
  // lie in source row Y[0].
  bool Row(int y, int x0, int n) {
    X.resize(static_cast<size_t>(n));
    Y.resize(static_cast<size_t>(n));
    if (!Turned) {
      const int sy = Ys + Sy.At(y - Yd);
      for (int i = 0; i < n; ++i) {
        X[static_cast<size_t>(i)] = Xs + Sx.At(x0 + i - Xd);
        Y[static_cast<size_t>(i)] = sy;
      }
      return true;
    }
    ShapeWorkDone.Pixels += static_cast<uint64_t>(n);
    for (int i = 0; i < n; ++i) {
      double pu, pv;
      Turned->Place(x0 + i, y, pu, pv);
      X[static_cast<size_t>(i)] = Ax.Pixel(Ax.Nearest(pu));
      Y[static_cast<size_t>(i)] = Ay.Pixel(Ay.Nearest(pv));
    }
    return false;
  }
  std::vector<int> X, Y;

 private:
  const TurnedDest* Turned = nullptr;
  int Xd = 0, Yd = 0, Xs = 0, Ys = 0;
  Stepper Sx{1, 1}, Sy{1, 1};
  TurnedAxis Ax{1, 0, 1}, Ay{1, 0, 1};
};

// A source pixel over a destination pixel, AC_SRC_OVER, with the constant
// alpha and, for PerPixel, the source's own (premultiplied) alpha.
uint32_t BlendOver(uint32_t sc, uint32_t dcol, uint32_t sca, bool perPixel) {
  auto div255 = [](uint32_t v) { return (v + 127) / 255; };
  uint32_t res = 0;
  if (perPixel) {
    const uint32_t sa = div255((sc >> 24) * sca);
    for (int k = 0; k < 32; k += 8) {
      const uint32_t c = div255(((sc >> k) & 0xFF) * sca);
      const uint32_t d = (dcol >> k) & 0xFF;
      res |= std::min<uint32_t>(255, c + div255(d * (255 - sa))) << k;
    }
  } else {
    for (int k = 0; k < 32; k += 8) {
      const uint32_t c = (sc >> k) & 0xFF, d = (dcol >> k) & 0xFF;
      res |= div255(c * sca + d * (255 - sca)) << k;
    }
  }
  return res;
}

}  // namespace

bool GdiDC::TransparentBlt(int xd, int yd, int wd, int hd, GdiDC& src, int xs, int ys, int ws, int hs,
                           UINT transparent) {
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return false;
  PixelBuffer* t = Target();
  PixelBuffer* s = src.Target();
  if (!t || !s || s->Empty() || !src.AxisAligned()) return false;
  SourceSnapshot snap(*s, *t);
  s = &snap.Source;
  int txd = 0, tyd = 0, twd = 1, thd = 1, txs, tys, tws, ths;
  TurnedDest turned;
  const bool isTurned = TurnedTarget(*this, xd, yd, wd, hd, turned);
  if (!isTurned) TargetRect(*this, xd, yd, wd, hd, txd, tyd, twd, thd);
  TargetRect(src, xs, ys, ws, hs, txs, tys, tws, ths);
  if (twd <= 0 || thd <= 0 || tws <= 0 || ths <= 0) return false;
  if (txs < 0 || tys < 0 || txs + tws > s->Width || tys + ths > s->Height) return false;
  const Region clip = isTurned ? TurnedArea(*this, turned)
                               : Region::Combine(DrawClip(), Region(RECT(txd, tyd, txd + twd, tyd + thd)), RGN_AND);
  SourcePlaces places = isTurned ? SourcePlaces(turned, txs, tys, tws, ths)
                                 : SourcePlaces(txd, tyd, twd, thd, txs, tys, tws, ths);
  SourceRows rows(*s, src.S.BkColor, *t, S);
  std::vector<uint32_t> colors(static_cast<size_t>(s->Width));
  const uint32_t key = transparent & 0x00FFFFFFu;
  const uint32_t keyBgr = ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
  const uint32_t mask = ValueMask(*t);
  for (const RECT& rc : clip.Rects)
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      const int n = rc.Right - rc.Left;
      const bool oneRow = places.Row(y, rc.Left, n);
      const uint32_t* vals = nullptr;
      if (oneRow) {
        DecodeRow(*s, places.Y[0], 0, s->Width, colors.data());
        vals = rows.Row(places.Y[0]);
      }
      for (int i = 0; i < n; ++i) {
        const int sx = places.X[static_cast<size_t>(i)], sy = places.Y[static_cast<size_t>(i)];
        uint32_t color;
        if (oneRow) color = colors[static_cast<size_t>(sx)];
        else DecodeRow(*s, sy, sx, 1, &color);
        if ((color & 0x00FFFFFFu) == keyBgr) continue;
        WritePixel(*t, rc.Left + i, y, (oneRow ? vals[sx] : rows.At(sx, sy)) & mask);
      }
    }
  return true;
}

bool GdiDC::AlphaBlend(int xd, int yd, int wd, int hd, GdiDC& src, int xs, int ys, int ws, int hs, BLENDFUNCTION bf) {
  if (bf.BlendOp != AC_SRC_OVER || bf.BlendFlags != 0) return false;
  if (wd < 0 || hd < 0 || ws < 0 || hs < 0) return false;
  PixelBuffer* t = Target();
  PixelBuffer* s = src.Target();
  if (!t || !s || s->Empty() || !src.AxisAligned()) return false;
  const bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
  if (perPixel && s->BitCount != 32) return false;
  SourceSnapshot snap(*s, *t);
  s = &snap.Source;
  int txd = 0, tyd = 0, twd = 1, thd = 1, txs, tys, tws, ths;
  TurnedDest turned;
  const bool isTurned = TurnedTarget(*this, xd, yd, wd, hd, turned);
  if (!isTurned) TargetRect(*this, xd, yd, wd, hd, txd, tyd, twd, thd);
  TargetRect(src, xs, ys, ws, hs, txs, tys, tws, ths);
  if (twd <= 0 || thd <= 0 || tws <= 0 || ths <= 0) return twd == 0 || thd == 0;
  if (txs < 0 || tys < 0 || txs + tws > s->Width || tys + ths > s->Height) return false;
  const Region clip = isTurned ? TurnedArea(*this, turned)
                               : Region::Combine(DrawClip(), Region(RECT(txd, tyd, txd + twd, tyd + thd)), RGN_AND);
  SourcePlaces places = isTurned ? SourcePlaces(turned, txs, tys, tws, ths)
                                 : SourcePlaces(txd, tyd, twd, thd, txs, tys, tws, ths);
  const uint32_t sca = bf.SourceConstantAlpha;
  std::vector<uint32_t> srow(static_cast<size_t>(s->Width)), drow, out;
  ColorCache cache;
  if (t->BitCount <= 8) cache.Reset(*t);
  const bool direct = t->IsBGRA32();
  for (const RECT& rc : clip.Rects) {
    const int n = rc.Right - rc.Left;
    drow.resize(static_cast<size_t>(n));
    out.resize(static_cast<size_t>(n));
    for (int y = rc.Top; y < rc.Bottom; ++y) {
      const bool oneRow = places.Row(y, rc.Left, n);
      if (oneRow) DecodeRow(*s, places.Y[0], 0, s->Width, srow.data());
      DecodeRow(*t, y, rc.Left, n, drow.data());
      for (int i = 0; i < n; ++i) {
        const int sx = places.X[static_cast<size_t>(i)];
        uint32_t sc;
        if (oneRow) sc = srow[static_cast<size_t>(sx)];
        else DecodeRow(*s, places.Y[static_cast<size_t>(i)], sx, 1, &sc);
        out[i] = BlendOver(sc, drow[i], sca, perPixel);
      }
      if (direct) {
        std::memcpy(t->Row(y) + 4 * rc.Left, out.data(), static_cast<size_t>(n) * 4);
      } else {
        EncodeRowValues(*t, n, out.data(), drow.data(), &cache);
        WriteRowValues(*t, y, rc.Left, n, drow.data());
      }
    }
  }
  return true;
}

namespace gdiblt_cpp {

// Triangles shaded by the colours of their corners: each pixel whose centre
// lies inside takes the corners' colours weighted by its barycentric place.
bool GradientTriangles(GdiDC& dc, const TRIVERTEX* v, ULONG nv, const GRADIENT_TRIANGLE* tri, ULONG nt) {
  PixelBuffer* t = dc.Target();
  if (!t) return false;
  for (ULONG m = 0; m < nt; ++m)
    if (tri[m].Vertex1 >= nv || tri[m].Vertex2 >= nv || tri[m].Vertex3 >= nv) return false;
  ColorCache cache;
  if (t->BitCount <= 8) cache.Reset(*t);
  const RECT lim = dc.DrawClip().Box();
  std::vector<uint32_t> colors, vals;
  for (ULONG m = 0; m < nt; ++m) {
    const TRIVERTEX* c[3] = {&v[tri[m].Vertex1], &v[tri[m].Vertex2], &v[tri[m].Vertex3]};
    std::vector<DPoint> p(3);
    for (int k = 0; k < 3; ++k) {
      dc.ToDevice(c[k]->x, c[k]->y, p[k].X, p[k].Y);
      p[k].X += dc.DeviceOrigin.X;
      p[k].Y += dc.DeviceOrigin.Y;
    }
    const double det = (p[1].X - p[0].X) * (p[2].Y - p[0].Y) - (p[2].X - p[0].X) * (p[1].Y - p[0].Y);
    if (det == 0) continue;
    const Region area = Region::Combine(Region::FromPolygons({p}, ALTERNATE, &lim), dc.DrawClip(), RGN_AND);
    for (const RECT& rc : area.Rects) {
      const int n = rc.Right - rc.Left;
      colors.resize(static_cast<size_t>(n));
      vals.resize(static_cast<size_t>(n));
      for (int y = rc.Top; y < rc.Bottom; ++y) {
        for (int i = 0; i < n; ++i) {
          const double px = rc.Left + i + 0.5, py = y + 0.5;
          const double w1 = ((px - p[0].X) * (p[2].Y - p[0].Y) - (p[2].X - p[0].X) * (py - p[0].Y)) / det;
          const double w2 = ((p[1].X - p[0].X) * (py - p[0].Y) - (px - p[0].X) * (p[1].Y - p[0].Y)) / det;
          const double w[3] = {1 - w1 - w2, w1, w2};
          auto ch = [&](COLOR16 TRIVERTEX::*f) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += w[k] * (c[k]->*f);
            return static_cast<uint32_t>(std::clamp(s, 0.0, 65535.0)) >> 8;
          };
          colors[i] = ch(&TRIVERTEX::Blue) | (ch(&TRIVERTEX::Green) << 8) | (ch(&TRIVERTEX::Red) << 16) |
                      (ch(&TRIVERTEX::Alpha) << 24);
        }
        EncodeRowValues(*t, n, colors.data(), vals.data(), &cache);
        WriteRowValues(*t, y, rc.Left, n, vals.data());
      }
    }
  }
  return true;
}

}  // namespace gdiblt_cpp

using gdiblt_cpp::GradientTriangles;

bool GdiDC::GradientFill(const TRIVERTEX* v, ULONG nv, const void* mesh, ULONG nm, ULONG mode) {
  if (!v || !mesh || nv < 2) return false;
  if (mode == GRADIENT_FILL_TRIANGLE) return GradientTriangles(*this, v, nv, static_cast<const GRADIENT_TRIANGLE*>(mesh), nm);
  if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) return false;
  PixelBuffer* t = Target();
  if (!t) return false;
  const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
  for (ULONG m = 0; m < nm; ++m)
    if (rects[m].UpperLeft >= nv || rects[m].LowerRight >= nv) return false;
  ColorCache cache;
  if (t->BitCount <= 8) cache.Reset(*t);
  std::vector<uint32_t> colors, vals;
  for (ULONG m = 0; m < nm; ++m) {
    const TRIVERTEX& a = v[rects[m].UpperLeft];
    const TRIVERTEX& b = v[rects[m].LowerRight];
    POINT pa = ToDevice(a.x, a.y), pb = ToDevice(b.x, b.y);
    pa.X += DeviceOrigin.X;
    pa.Y += DeviceOrigin.Y;
    pb.X += DeviceOrigin.X;
    pb.Y += DeviceOrigin.Y;
    // Colours run from the first vertex's side to the second's.
    const bool horiz = mode == GRADIENT_FILL_RECT_H;
    const TRIVERTEX& c0 = (horiz ? pa.X <= pb.X : pa.Y <= pb.Y) ? a : b;
    const TRIVERTEX& c1 = &c0 == &a ? b : a;
    const RECT box(std::min(pa.X, pb.X), std::min(pa.Y, pb.Y), std::max(pa.X, pb.X), std::max(pa.Y, pb.Y));
    const Region clip = Region::Combine(DrawClip(), Region(box), RGN_AND);
    const int span = horiz ? box.Right - box.Left : box.Bottom - box.Top;
    auto colorAt = [&](int k) {
      auto ch = [&](COLOR16 x0, COLOR16 x1) {
        const int64_t c = x0 + (static_cast<int64_t>(x1) - x0) * k / std::max(1, span);
        return static_cast<uint32_t>(c >> 8) & 0xFF;
      };
      return ch(c0.Blue, c1.Blue) | (ch(c0.Green, c1.Green) << 8) | (ch(c0.Red, c1.Red) << 16) |
             (ch(c0.Alpha, c1.Alpha) << 24);
    };
    for (const RECT& rc : clip.Rects) {
      const int n = rc.Right - rc.Left;
      colors.resize(static_cast<size_t>(n));
      vals.resize(static_cast<size_t>(n));
      // A horizontal run's colours are the same on every row, a vertical
      // run's one colour across its row: each is worked out once.
      if (horiz)
        for (int i = 0; i < n; ++i) colors[i] = colorAt(rc.Left + i - box.Left);
      for (int y = rc.Top; y < rc.Bottom; ++y) {
        if (!horiz) std::fill(colors.begin(), colors.end(), colorAt(y - box.Top));
        EncodeRowValues(*t, n, colors.data(), vals.data(), &cache);
        WriteRowValues(*t, y, rc.Left, n, vals.data());
      }
    }
  }
  return true;
}

}  // namespace gdi

using namespace gdi;

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop) {
  DCPtr d = LookupDC(dest);
  if (!d) return FALSE;
  DCPtr s = LookupDC(src);
  if (src && !s) return FALSE;
  return d->StretchBlt(x, y, w, h, s.get(), xSrc, ySrc, w, h, rop & 0x00FFFFFF, nullptr, 0, 0) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
  DCPtr d = LookupDC(dest);
  if (!d) return FALSE;
  DCPtr s = LookupDC(src);
  if (src && !s) return FALSE;
  return d->StretchBlt(xDest, yDest, wDest, hDest, s.get(), xSrc, ySrc, wSrc, hSrc, rop & 0x00FFFFFF, nullptr, 0, 0)
             ? TRUE
             : FALSE;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DCPtr d = LookupDC(hdc);
  return d && d->PatBlt(x, y, w, h, rop) ? TRUE : FALSE;
}

BOOL MaskBlt(HDC dest, int xDest, int yDest, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask,
             int yMask, DWORD rop4) {
  DCPtr d = LookupDC(dest);
  if (!d) return FALSE;
  DCPtr s = LookupDC(src);
  if (src && !s) return FALSE;
  if (!mask) return BitBlt(dest, xDest, yDest, w, h, src, xSrc, ySrc, rop4 & 0x00FFFFFF);
  auto m = Lookup<GdiBitmap>(mask);
  if (!m || m->Pixels.BitCount != 1) return FALSE;
  if (xMask < 0 || yMask < 0 || xMask + w > m->Pixels.Width || yMask + h > m->Pixels.Height) return FALSE;
  return d->StretchBlt(xDest, yDest, w, h, s.get(), xSrc, ySrc, w, h, rop4, m.get(), xMask, yMask) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                    int hSrc, UINT transparentColor) {
  DCPtr d = LookupDC(dest);
  DCPtr s = LookupDC(src);
  if (!d || !s) return FALSE;
  return d->TransparentBlt(xDest, yDest, wDest, hDest, *s, xSrc, ySrc, wSrc, hSrc, transparentColor) ? TRUE : FALSE;
}

BOOL AlphaBlend(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend) {
  DCPtr d = LookupDC(dest);
  DCPtr s = LookupDC(src);
  if (!d || !s) return FALSE;
  return d->AlphaBlend(xDest, yDest, wDest, hDest, *s, xSrc, ySrc, wSrc, hSrc, blend) ? TRUE : FALSE;
}

BOOL GradientFill(HDC hdc, const TRIVERTEX* vertices, ULONG nVertices, const void* mesh, ULONG nMesh, ULONG mode) {
  DCPtr d = LookupDC(hdc);
  return d && d->GradientFill(vertices, nVertices, mesh, nMesh, mode) ? TRUE : FALSE;
}

bool gdi::GdiDC::DibBlt(int xd, int yd, int wd, int hd, const PixelBuffer& dib, int xs, int ys, int ws, int hs, DWORD rop) {
  BltRequest r;
  TurnedDest turned;
  if (TurnedTarget(*this, xd, yd, wd, hd, turned)) r.Turned = &turned;
  else TargetRect(*this, xd, yd, wd, hd, r.Xd, r.Yd, r.Wd, r.Hd);
  r.Src = &dib;
  r.Xs = xs;
  r.Ys = ys;
  r.Ws = ws;
  r.Hs = hs;
  r.Rop = (rop >> 16) & 0xFF;
  r.BackRop = r.Rop;
  r.Mode = S.StretchMode;
  return DoBlt(*this, r);
}

namespace {

int DibToDevice(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                const PixelBuffer& dib, DWORD rop) {
  DCPtr d = LookupDC(hdc);
  if (!d) return 0;
  return d->DibBlt(xDest, yDest, wDest, hDest, dib, xSrc, ySrc, wSrc, hSrc, rop) ? 1 : 0;
}

}  // namespace

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  DCPtr d = LookupDC(hdc);
  if (!d) return 0;
  PixelBuffer dib;
  if (!DescribeDib(bmi, usage, bits, dib, d.get(), RopUsesSource((rop >> 16) & 0xFF))) return 0;
  // Bottom-up DIBs count source rows from the bottom.
  const int top = dib.TopDown ? ySrc : dib.Height - ySrc - srcHeight;
  if (!DibToDevice(hdc, xDest, yDest, destWidth, destHeight, xSrc, top, srcWidth, srcHeight, dib, rop)) return 0;
  return std::abs(srcHeight);
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* bmi, UINT usage) {
  DCPtr d = LookupDC(hdc);
  if (!d || w > (1u << 24) || h > (1u << 24)) return 0;
  PixelBuffer dib;
  if (!DescribeDib(bmi, usage, bits, dib, d.get(), true)) return 0;
  if (startScan >= static_cast<UINT>(dib.Height)) return 0;
  const int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(dib.Height) - startScan));
  // The buffer holds scan lines startScan .. startScan + n - 1.
  const int fullHeight = dib.Height;
  dib.Height = n;
  int top;
  if (dib.TopDown) {
    top = ySrc - static_cast<int>(startScan);
  } else {
    // Rows counted from the bottom of the whole DIB.
    const int bottomScan = ySrc;  // lowest scan line of the source rectangle
    top = n - 1 - (bottomScan - static_cast<int>(startScan)) - (static_cast<int>(h) - 1);
  }
  (void)fullHeight;
  if (!DibToDevice(hdc, xDest, yDest, static_cast<int>(w), static_cast<int>(h), xSrc, top, static_cast<int>(w),
                   static_cast<int>(h), dib, SRCCOPY))
    return 0;
  return n;
}
