// Rotation by any angle (quarter turns, then three shears), the exact 1-bit
// rotation, quarter turns and flips.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/proc/pictorproc_ResampleRows.h"
#include "platform/rtl/CopyBytes.h"
#include "platform/rtl/Math.h"

namespace pictorproc_rotate {

using pictorproc_resamplerows::TLargeBuffer;

inline int32_t PixelBytes(TIEPixelFormat f) { return IEBytesPerPixel(f); }

// Quarter turn of any pixel format into Dest (exchanged size, same format,
// same palette). Clockwise: dest (x, y) = source (y, H - 1 - x);
// counter-clockwise: dest (x, y) = source (W - 1 - y, x).
void QuarterTurn(TIEBitmap* src, TIEBitmap* dst, bool clockwise) {
  const int32_t w = src->Width(), h = src->Height();
  const TIEPixelFormat f = src->PixelFormat();
  dst->Allocate(h, w, f);
  for (int32_t i = 0; i < dst->PaletteLength(); ++i) dst->SetPaletteEntry(i, src->GetPaletteEntry(i));
  // The whole source in memory, so that file-backed images turn too.
  const int32_t rl = src->RowLen();
  std::vector<uint8_t> all(size_t(int64_t(rl) * h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(&all[size_t(int64_t(y) * rl)], src->Scanline(y), size_t(rl));
  const int32_t bpp = PixelBytes(f);
  std::vector<uint8_t> row(size_t(std::max(dst->RowLen(), 0)));
  for (int32_t y = 0; y < w; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < h; ++x) {
      const int32_t sx = clockwise ? y : w - 1 - y;
      const int32_t sy = clockwise ? h - 1 - x : x;
      const uint8_t* s = &all[size_t(int64_t(sy) * rl)];
      if (f == ie1g) {
        if ((s[sx >> 3] >> (7 - (sx & 7))) & 1) row[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
      } else {
        std::memcpy(&row[size_t(int64_t(x) * bpp)], s + int64_t(sx) * bpp, size_t(bpp));
      }
    }
    std::memcpy(dst->Scanline(y), row.data(), row.size());
  }
  dst->ReleaseAllRows();
}

// Replaces Bitmap's image by Turned's, and turns the alpha channel with it.
void TakeTurned(TIEBitmap* bitmap, TIEBitmap* turned, int quarter) {
  std::unique_ptr<TIEBitmap> alpha;
  if (bitmap->HasAlphaChannel() && quarter != 0) {
    TIEBitmap* a = bitmap->AlphaChannel();
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(a);
    for (int q = 0; q < (quarter + 4) % 4; ++q) {
      TIEBitmap t;
      QuarterTurn(alpha.get(), &t, false);
      alpha->Assign(&t);
    }
  }
  bitmap->CopyFromTIEBitmap(turned);
  if (alpha) {
    bitmap->AlphaChannel()->Allocate(alpha->Width(), alpha->Height(), ie8g);
    bitmap->AlphaChannel()->CopyFromTIEBitmap(alpha.get());
    bitmap->AlphaChannel()->Full = false;
  }
}

// All pixels of a bitmap with P-sized pixels, row after row.
template <typename P>
std::vector<P> ReadPixels(TIEBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  std::vector<P> all(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(&all[size_t(y) * size_t(w)], b->Scanline(y), size_t(w) * sizeof(P));
  b->ReleaseAllRows();
  return all;
}

using copybytes::FillPixels;

// One pixel blended channel by channel.
inline void BlendPixel(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t c, int32_t frac) {
  for (size_t ch = 0; ch < c; ++ch) out[ch] = pictorproc_resamplerows::BlendByte(a[ch], b[ch], frac);
}

// A horizontal shear of one row of N pixels into an output row of M pixels
// filled with Bg around it: pixel x goes to skew + x, blended with the pixel
// before it (Bg before the first) when antialiased, and the last one blended
// with Bg lands after the row when Frac is positive. PrevThroughClip: the
// pixel before the first one inside the output row is the row's own (the
// first shear), or Bg (the last shear).
void ShearRow(const uint8_t* in, int32_t n, uint8_t* out, int32_t m, int32_t skew, int32_t frac, const uint8_t* bg,
              size_t c, bool antiAlias, bool prevThroughClip) {
  const int32_t xa = std::max(0, -skew), xb = std::min(n, m - skew);
  // Bg before and after the pixels the row covers (the edge pixel comes later).
  const int32_t lo = xa < xb ? skew + xa : m, hi = xa < xb ? skew + xb : m;
  FillPixels(out, size_t(lo), bg, c);
  FillPixels(out + size_t(hi) * c, size_t(m - hi), bg, c);
  if (xa < xb) {
    uint8_t* d = out + size_t(skew + xa) * c;
    if (!antiAlias) {
      std::memcpy(d, in + size_t(xa) * c, size_t(xb - xa) * c);
      return;
    }
    BlendPixel(xa > 0 && prevThroughClip ? in + size_t(xa - 1) * c : bg, in + size_t(xa) * c, d, c, frac);
    pictorproc_resamplerows::BlendRow(in + size_t(xa) * c, in + size_t(xa + 1) * c, d + c, size_t(xb - xa - 1) * c,
                                      frac);
  }
  if (antiAlias && frac > 0 && skew + n < m && skew + n >= 0) {
    // The last pixel when it reached the output row (always for the first shear).
    const uint8_t* prev = prevThroughClip || xa < xb ? in + size_t(n - 1) * c : bg;
    BlendPixel(prev, bg, out + size_t(skew + n) * c, c, frac);
  }
}

// Row T of the second shear's columns Xs .. Xe - 1 into D: column x is V's
// pixel (T - Skews[x], x), at VT + At[x] where VT is V's row T, or Bg where
// that row lies outside V's rows 0 .. H.
template <size_t C>
void GatherRow(const uint8_t* vt, const ptrdiff_t* at, const int32_t* skews, int32_t t, int32_t h, int32_t xs,
               int32_t xe, const uint8_t* bg, uint8_t* d) {
  for (int32_t x = xs; x < xe; ++x) {
    const uint8_t* px = uint32_t(t - skews[x]) <= uint32_t(h) ? vt + at[x] : bg;
    std::memcpy(d + size_t(x) * C, px, C);
  }
}

// Rotation by at most 45 degrees with three shears (horizontal, vertical,
// horizontal) and the sizes of the intermediate and final images.
//
// The work is arranged for the cache and gives the pixels of the three
// passes done one after the other. The first shear runs row by row and the
// vertical blend of the second (each pixel with the one above it in its
// column) runs along with it into V, rows 0 .. H, row H holding each
// column's edge below. The second shear then only moves each column of V
// down by its own offset: bands of output rows gather it in narrow strips of
// columns, so that the rows a strip reads stay few, and each band row takes
// the third shear into the bitmap's row.
struct TShear {
  int32_t W = 0, H = 0, W1 = 0, K = 0, H2 = 0, K3 = 0, W3 = 0;
  double Theta = 0, T = 0, S = 0;
  std::vector<int32_t> Skews, Fracs;  // per column of the second shear

  bool Setup(int32_t w, int32_t h, double degrees) {
    W = w;
    H = h;
    Theta = degrees * M_PI / 180;
    T = std::fabs(std::sin(Theta / 2) / std::cos(Theta / 2));
    S = std::fabs(std::sin(Theta));
    W1 = Round(H * T + W + 1);
    K = Round((W1 - W) * S);
    const int32_t H2full = Round(S * W1 + H + 1);
    K3 = Round(T * (H2full - H - K));
    H2 = H2full - 2 * K;
    W3 = Round(T * H2 + W1 + 1 - 2 * K3);
    if (W1 <= 0 || H2 <= 0 || W3 <= 0) return false;
    Skews.resize(size_t(W1));
    Fracs.resize(size_t(W1));
    for (int32_t x = 0; x < W1; ++x) {
      const double offset = (Theta > 0 ? W1 - x : x) * S;
      const int32_t skew = Round(offset);
      Fracs[size_t(x)] = Round((offset - skew) * 4096);
      Skews[size_t(x)] = skew - K;
    }
    return true;
  }

  // The first shear of the rows RowIn (y) gives (W pixels of P each) and the
  // vertical blend of the second, into V ((H + 1) x W1 pixels).
  // Progress(pass, index) as after each row or column of the first two
  // passes.
  template <typename P>
  TLargeBuffer First(const std::function<const P*(int32_t)>& rowIn, const P& bg, bool antiAlias,
                     const std::function<void(int, int32_t)>& progress) const {
    constexpr size_t C = sizeof(P);
    const uint8_t* bgb = reinterpret_cast<const uint8_t*>(&bg);
    const size_t rowBytes = size_t(W1) * C;
    TLargeBuffer V(rowBytes * (size_t(H) + 1));
    auto vRow = [&](int32_t y) { return V.Data() + size_t(y) * rowBytes; };
    std::vector<uint8_t> prev(rowBytes), cur(rowBytes);
    FillPixels(prev.data(), size_t(W1), bgb, C);
    std::vector<int32_t> fracBytes(rowBytes);
    for (size_t k = 0; k < rowBytes; ++k) fracBytes[k] = Fracs[k / C];
    // Columns whose pixel from row y lands on the top row of B2 blend with
    // the background there, not with the pixel above: (y, x) by y.
    std::vector<std::pair<int32_t, int32_t>> topFirst;
    for (int32_t x = 0; x < W1; ++x)
      if (-Skews[size_t(x)] > 0 && -Skews[size_t(x)] < H) topFirst.emplace_back(-Skews[size_t(x)], x);
    std::sort(topFirst.begin(), topFirst.end());
    size_t next = 0;
    for (int32_t y = 0; y < H; ++y) {
      const double offset = (Theta > 0 ? y : H - y) * T;
      const int32_t skew = Round(offset);
      const int32_t frac = Trunc((offset - skew) * 4096);
      ShearRow(reinterpret_cast<const uint8_t*>(rowIn(y)), W, cur.data(), W1, skew, frac, bgb, C, antiAlias, true);
      uint8_t* v = vRow(y);
      if (antiAlias) {
        pictorproc_resamplerows::BlendRowEach(prev.data(), cur.data(), v, rowBytes, fracBytes.data());
        for (; next < topFirst.size() && topFirst[next].first == y; ++next) {
          const size_t at = size_t(topFirst[next].second) * C;
          BlendPixel(bgb, cur.data() + at, v + at, C, Fracs[size_t(topFirst[next].second)]);
        }
      } else {
        std::memcpy(v, cur.data(), rowBytes);
      }
      std::swap(prev, cur);
      if (progress) progress(0, y);
    }
    // Row H: the last pixel of each column blended into the background below.
    uint8_t* edge = vRow(H);
    FillPixels(edge, size_t(W1), bgb, C);
    if (antiAlias)
      for (int32_t x = 0; x < W1; ++x)
        if (Fracs[size_t(x)] > 0) BlendPixel(prev.data() + size_t(x) * C, bgb, edge + size_t(x) * C, C, Fracs[size_t(x)]);
    if (progress)
      for (int32_t y = 0; y < H; ++y) progress(1, int32_t(int64_t(y) * W1 / H));
    return V;
  }

  // The column moves of the second shear and the third shear from V into
  // the rows RowOut (y) points to (H2 rows of W3 pixels).
  template <typename P>
  void Last(const TLargeBuffer& V, const P& bg, bool antiAlias, const std::function<void(int, int32_t)>& progress,
            const std::function<P*(int32_t)>& rowOut) const {
    constexpr size_t C = sizeof(P);
    constexpr int32_t Band = 16, Strip = 64;
    const uint8_t* bgb = reinterpret_cast<const uint8_t*>(&bg);
    const size_t rowBytes = size_t(W1) * C;
    const uint8_t* v = V.Data();
    std::vector<uint8_t> band(rowBytes * Band);
    // Where column x of V row y lies, less y rows: V (t - Skews[x], x) is at
    // t rows on from it.
    std::vector<ptrdiff_t> at(static_cast<size_t>(W1));
    for (int32_t x = 0; x < W1; ++x)
      at[size_t(x)] = ptrdiff_t(x) * ptrdiff_t(C) - ptrdiff_t(Skews[size_t(x)]) * ptrdiff_t(rowBytes);
    for (int32_t t0 = 0; t0 < H2; t0 += Band) {
      const int32_t n = std::min(Band, H2 - t0);
      for (int32_t xs = 0; xs < W1; xs += Strip) {
        const int32_t xe = std::min(W1, xs + Strip);
        for (int32_t t = t0; t < t0 + n; ++t)
          GatherRow<C>(v + ptrdiff_t(t) * ptrdiff_t(rowBytes), at.data(), Skews.data(), t, H, xs, xe, bgb,
                       &band[size_t(t - t0) * rowBytes]);
      }
      for (int32_t t = t0; t < t0 + n; ++t) {
        const double offset = (Theta > 0 ? t : H2 - t) * T;
        const int32_t skew = Round(offset);
        const int32_t frac = Round((offset - skew) * 4096);
        ShearRow(&band[size_t(t - t0) * rowBytes], W1, reinterpret_cast<uint8_t*>(rowOut(t)), W3, skew - K3, frac,
                 bgb, C, antiAlias, false);
        if (progress) progress(2, t);
      }
    }
  }

  // All three shears of Src (W x H pixels) into a new W3 x H2 image.
  template <typename P>
  std::vector<P> Rotate(const std::vector<P>& src, const P& bg, bool antiAlias) const {
    std::vector<P> out(size_t(W3) * size_t(H2));
    const TLargeBuffer V =
        First<P>([&](int32_t y) { return &src[size_t(y) * size_t(W)]; }, bg, antiAlias, nullptr);
    Last<P>(V, bg, antiAlias, nullptr, [&](int32_t y) { return &out[size_t(y) * size_t(W3)]; });
    return out;
  }
};

}  // namespace pictorproc_rotate

using namespace pictorproc_rotate;
using namespace pictorproc_resamplerows;

void IERotate90Clockwise(TIEBitmap* Source, TIEBitmap* Dest) { QuarterTurn(Source, Dest, true); }
void IERotate90CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest) { QuarterTurn(Source, Dest, false); }

void IERotateBitmap(TIEBitmap* Bitmap, double Angle, bool AntiAlias, TIEColorTripleRec Background,
                    const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Angle == 0 || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  double c = double(Trunc64(Angle * 1000) % 360000) / 1000;
  const bool quarter = std::fmod(c, 90.0) == 0;
  if (pf == ie1g || (pf != ie24RGB && !quarter)) {
    if (pf != ie1g) {
      // Other formats turn by other angles through 24 bits and come back.
      Bitmap->SetPixelFormat(ie24RGB);
      IERotateBitmap(Bitmap, Angle, AntiAlias, Background, OnProgress, Sender);
      Bitmap->SetPixelFormat(pf);
      return;
    }
    TIEProgressRec progress;
    progress.OnProgress = OnProgress;
    progress.Sender = Sender;
    IERotateBitmapAnyFormat(Bitmap, Background.rgbtRed != 0 && Background.rgbtGreen != 0 && Background.rgbtBlue != 0,
                            progress, Angle);
    return;
  }
  TIEBitmap T;
  T.MinFileSize = Bitmap->MinFileSize;
  int turns = 0;  // counter-clockwise quarter turns made
  // The image itself is sheared when no quarter turn comes first.
  TIEBitmap* S = &T;
  if (c >= -45 && c <= 45) {
    if (c == 0 || pf != ie24RGB)
      T.CopyFromTIEBitmap(Bitmap);
    else
      S = Bitmap;
  }
  TIEBitmap work;
  if (c > 45 || c < -45) work.CopyFromTIEBitmap(Bitmap);
  while (c > 45) {
    IERotate90CounterClockwise(&work, &T);
    c -= 90;
    ++turns;
    if (c > 45) work.CopyFromTIEBitmap(&T);
  }
  while (c < -45) {
    IERotate90Clockwise(&work, &T);
    c += 90;
    --turns;
    if (c < -45) work.CopyFromTIEBitmap(&T);
  }
  if (c == 0 || pf != ie24RGB) {
    TakeTurned(Bitmap, &T, turns);
    return;
  }
  TShear g;
  if (!g.Setup(S->Width(), S->Height(), c)) return;
  const int32_t H = g.H;

  // The alpha channel takes the same quarter turns and shears as the image;
  // the area the image does not cover becomes transparent.
  std::vector<uint8_t> alpha;
  if (Bitmap->HasAlphaChannel()) {
    TIEBitmap a;
    a.CopyFromTIEBitmap(Bitmap->AlphaChannel());
    for (int q = 0; q < (turns + 4) % 4; ++q) {
      TIEBitmap turned;
      QuarterTurn(&a, &turned, false);
      a.CopyFromTIEBitmap(&turned);
    }
    alpha = ReadPixels<uint8_t>(&a);
    alpha = g.Rotate<uint8_t>(alpha, 0, AntiAlias);
  }

  const double F = 100.0 / (H + g.W1 + g.H2);
  // The first shear reads the source rows as they come; the last writes
  // straight into the bitmap's new rows.
  auto progress = [&](int pass, int32_t i) {
    if (!OnProgress) return;
    const int32_t base = pass == 0 ? 0 : pass == 1 ? H : H + g.W1;
    OnProgress(Sender, Trunc((base + i) * F));
  };
  const TLargeBuffer V = g.First<TIEColorTripleRec>(
      [&](int32_t y) { return static_cast<const TIEColorTripleRec*>(S->Scanline(y)); }, Background, AntiAlias, progress);
  S->ReleaseAllRows();
  Bitmap->Allocate(g.W3, g.H2, ie24RGB);
  {
    const TIEAccessScope access(Bitmap, iedWrite);
    // The new rows are fresh memory, written once; in memory they lie
    // bottom row first.
    if (Bitmap->Location() == ieMemory)
      AdviseHugePages(Bitmap->Scanline(g.H2 - 1), size_t(Bitmap->RowLen()) * size_t(g.H2));
    g.Last<TIEColorTripleRec>(V, Background, AntiAlias, progress,
                              [&](int32_t y) { return static_cast<TIEColorTripleRec*>(Bitmap->Scanline(y)); });
  }
  if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
  if (!alpha.empty()) {
    TIEBitmap* a = Bitmap->AlphaChannel();
    if (a->Width() != g.W3 || a->Height() != g.H2) a->Allocate(g.W3, g.H2, ie8g);
    for (int32_t y = 0; y < g.H2; ++y) std::memcpy(a->Scanline(y), &alpha[size_t(y) * size_t(g.W3)], size_t(g.W3));
    a->ReleaseAllRows();
    a->Full = false;
  }
}

void IERotateBitmapAnyFormat(TIEBitmap* Bitmap, bool FillWhite, TIEProgressRec& Progress, double Angle) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie1g) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  auto srcBit = [&](const std::vector<uint8_t>& all, int32_t rl, int32_t x, int32_t y) {
    return (all[size_t(int64_t(y) * rl + (x >> 3))] >> (7 - (x & 7))) & 1;
  };
  const int32_t rl = Bitmap->RowLen();
  std::vector<uint8_t> all(size_t(int64_t(rl) * H));
  for (int32_t y = 0; y < H; ++y) std::memcpy(&all[size_t(int64_t(y) * rl)], Bitmap->Scanline(y), size_t(rl));
  TIEBitmap scratch;
  scratch.MinFileSize = INT64_MAX;
  if (Angle == 90 || Angle == -90 || Angle == 270) {
    scratch.Allocate(H, W, ie1g);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (srcBit(all, rl, x, y)) {
          if (Angle == 90)
            IESetBit(scratch.Scanline(W - 1 - x), y, true);
          else
            IESetBit(scratch.Scanline(x), H - 1 - y, true);
        }
  } else if (Angle == 180 || Angle == -180) {
    scratch.Allocate(W, H, ie1g);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (srcBit(all, rl, x, y)) IESetBit(scratch.Scanline(H - 1 - y), W - 1 - x, true);
  } else {
    const double theta = -Angle / 57.29577951308232;
    const double cs = Trunc(std::cos(theta) * 10000) / 10000.0, sn = Trunc(std::sin(theta) * 10000) / 10000.0;
    const int32_t Wn = Trunc(std::fabs(W * cs) + std::fabs(H * sn));
    const int32_t Hn = Trunc(std::fabs(W * sn) + std::fabs(H * cs));
    if (Wn <= 0 || Hn <= 0) return;
    scratch.Allocate(Wn, Hn, ie1g);
    Progress.Factor = 100.0 / Hn;
    std::vector<int32_t> colX(static_cast<size_t>(Wn)), colY(static_cast<size_t>(Wn));
    for (int32_t j = 0; j < Wn; ++j) {
      const double o = j - (Wn / 2.0 - 0.5);
      colX[size_t(j)] = Trunc(cs * o);
      colY[size_t(j)] = Trunc(-sn * o);
    }
    for (int32_t r = 0; r < Hn; ++r) {
      const double u = r - (Hn / 2.0 - 0.5);
      const int32_t baseX = Trunc(W / 2.0 - 0.5 + sn * u), baseY = Trunc(H / 2.0 - 0.5 + cs * u);
      uint8_t* d = static_cast<uint8_t*>(scratch.Scanline(r));
      for (int32_t j = 0; j < Wn; ++j) {
        const int32_t sx = baseX + colX[size_t(j)], sy = baseY + colY[size_t(j)];
        const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
        if (inside ? srcBit(all, rl, sx, sy) : FillWhite) d[j >> 3] |= uint8_t(0x80 >> (j & 7));
      }
      if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(r * Progress.Factor));
    }
  }
  Bitmap->Assign(&scratch);
}

void IEFlipBitmap(TIEBitmap* Bitmap, int32_t Direction) {
  if (!Bitmap || Bitmap->IsEmpty() || (Direction != 0 && Direction != 1)) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height(), rl = Bitmap->RowLen();
  const TIEPixelFormat f = Bitmap->PixelFormat();
  TIEBitmap flipped;
  flipped.MinFileSize = Bitmap->MinFileSize;
  flipped.Allocate(w, h, f);
  // The palette goes along, so that the copy back keeps the colours.
  for (int32_t i = 0; i < flipped.PaletteLength(); ++i) flipped.SetPaletteEntry(i, Bitmap->GetPaletteEntry(i));
  const int32_t bpp = PixelBytes(f);
  std::vector<uint8_t> in(static_cast<size_t>(rl)), out(static_cast<size_t>(rl));
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(in.data(), Bitmap->Scanline(y), size_t(rl));
    if (Direction == 1) {
      std::memcpy(flipped.Scanline(h - 1 - y), in.data(), size_t(rl));
      continue;
    }
    std::fill(out.begin(), out.end(), 0);
    if (f == ie1g) {
      for (int32_t x = 0; x < w; ++x)
        if ((in[size_t(x >> 3)] >> (7 - (x & 7))) & 1) IESetBit(out.data(), w - 1 - x, true);
    } else {
      for (int32_t x = 0; x < w; ++x)
        std::memcpy(&out[size_t(int64_t(w - 1 - x) * bpp)], &in[size_t(int64_t(x) * bpp)], size_t(bpp));
    }
    std::memcpy(flipped.Scanline(y), out.data(), size_t(rl));
  }
  flipped.ReleaseAllRows();
  if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
  const bool full = Bitmap->Full;
  Bitmap->CopyFromTIEBitmap(&flipped);
  Bitmap->Full = full;
  if (Bitmap->HasAlphaChannel()) IEFlipBitmap(Bitmap->AlphaChannel(), Direction);
}
