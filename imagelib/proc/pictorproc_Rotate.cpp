// Rotation by any angle (quarter turns, then three shears), the exact 1-bit
// rotation, quarter turns and flips.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace pictorproc_rotate {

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

// (a * frac + b * (4096 - frac) + 2048) / 4096 rounded half to even, in
// integers without branches (frac may be negative: the shifts floor).
inline uint8_t Blend(int32_t a, int32_t b, int32_t frac) {
  const int32_t v = a * frac + b * (4096 - frac) + 2048;
  const int32_t q = (v + 2047 + ((v >> 12) & 1)) >> 12;
  return uint8_t(std::clamp(q, 0, 255));
}

inline TIEColorTripleRec BlendPx(const TIEColorTripleRec& a, const TIEColorTripleRec& b, int32_t frac) {
  return TIEColorTripleRec{Blend(a.rgbtBlue, b.rgbtBlue, frac), Blend(a.rgbtGreen, b.rgbtGreen, frac),
                           Blend(a.rgbtRed, b.rgbtRed, frac)};
}

inline uint8_t BlendPx(uint8_t a, uint8_t b, int32_t frac) { return Blend(a, b, frac); }

// All pixels of a bitmap with P-sized pixels, row after row.
template <typename P>
std::vector<P> ReadPixels(TIEBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  std::vector<P> all(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(&all[size_t(y) * size_t(w)], b->Scanline(y), size_t(w) * sizeof(P));
  b->ReleaseAllRows();
  return all;
}

// Rotation by at most 45 degrees with three shears (horizontal, vertical,
// horizontal) and the sizes of the intermediate and final images.
struct TShear {
  int32_t W = 0, H = 0, W1 = 0, K = 0, H2 = 0, K3 = 0, W3 = 0;
  double Theta = 0, T = 0, S = 0;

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
    return W1 > 0 && H2 > 0 && W3 > 0;
  }

  // Src holds W x H pixels; the result W3 x H2, returned or, with RowOut,
  // written row by row where RowOut (y) points (nothing is returned then).
  // Progress(pass, index) after each row or column of the three passes.
  template <typename P>
  std::vector<P> Rotate(const std::vector<P>& src, const P& bg, bool antiAlias,
                        const std::function<void(int, int32_t)>& progress,
                        const std::function<P*(int32_t)>& RowOut = nullptr) const {
    // Pass 1: horizontal shear into B1 (W1 x H).
    std::vector<P> B1(size_t(W1) * size_t(H), bg);
    for (int32_t y = 0; y < H; ++y) {
      const P* row = &src[size_t(y) * size_t(W)];
      P* dst = &B1[size_t(y) * size_t(W1)];
      const double offset = (Theta > 0 ? y : H - y) * T;
      const int32_t skew = Round(offset);
      const int32_t frac = Trunc((offset - skew) * 4096);
      P prev = bg;
      for (int32_t x = 0; x < W; ++x) {
        const int32_t tx = skew + x;
        if (tx >= 0 && tx < W1) dst[tx] = antiAlias ? BlendPx(prev, row[x], frac) : row[x];
        prev = row[x];
      }
      if (antiAlias && frac > 0 && skew + W < W1 && skew + W >= 0) dst[skew + W] = BlendPx(prev, bg, frac);
      if (progress) progress(0, y);
    }
    // Pass 2: vertical shear of B1 into B2 (W1 x H2). Each column moves by
    // its own offset; the work runs along whole rows for the sake of the
    // cache. A pixel blends with the one above it when that one landed
    // inside B2, else with the background.
    std::vector<P> B2(size_t(W1) * size_t(H2), bg);
    std::vector<int32_t> skews(static_cast<size_t>(W1)), fracs(static_cast<size_t>(W1));
    for (int32_t x = 0; x < W1; ++x) {
      const double offset = (Theta > 0 ? W1 - x : x) * S;
      const int32_t skew = Round(offset);
      fracs[size_t(x)] = Round((offset - skew) * 4096);
      skews[size_t(x)] = skew - K;
    }
    for (int32_t y = 0; y < H; ++y) {
      const P* row = &B1[size_t(y) * size_t(W1)];
      const P* above = y > 0 ? &B1[size_t(y - 1) * size_t(W1)] : nullptr;
      for (int32_t x = 0; x < W1; ++x) {
        const int32_t target = y + skews[size_t(x)];
        if (target < 0 || target >= H2) continue;
        const P px = row[x];
        if (!antiAlias) {
          B2[size_t(target) * size_t(W1) + size_t(x)] = px;
          continue;
        }
        const P prev = above && target > 0 ? above[x] : bg;
        B2[size_t(target) * size_t(W1) + size_t(x)] = BlendPx(prev, px, fracs[size_t(x)]);
      }
      if (progress) progress(1, int32_t(int64_t(y) * W1 / H));
    }
    if (antiAlias) {
      // The edge below each column, blended into the background.
      for (int32_t x = 0; x < W1; ++x) {
        const int32_t skew = skews[size_t(x)], end = skew + H;
        if (fracs[size_t(x)] <= 0 || end >= H2 || end < 0) continue;
        const P prev = end - 1 >= 0 ? B1[size_t(H - 1) * size_t(W1) + size_t(x)] : bg;
        B2[size_t(end) * size_t(W1) + size_t(x)] = BlendPx(prev, bg, fracs[size_t(x)]);
      }
    }
    B1 = std::vector<P>();
    // Pass 3: horizontal shear of B2 into the result (W3 x H2).
    std::vector<P> out(RowOut ? 0 : size_t(W3) * size_t(H2), bg);
    for (int32_t y = 0; y < H2; ++y) {
      P* dst = RowOut ? RowOut(y) : &out[size_t(y) * size_t(W3)];
      if (RowOut) std::fill(dst, dst + W3, bg);
      const double offset = (Theta > 0 ? y : H2 - y) * T;
      int32_t skew = Round(offset);
      const int32_t frac = Round((offset - skew) * 4096);
      skew -= K3;
      P prev = bg;
      for (int32_t x = 0; x < W1; ++x) {
        const int32_t target = skew + x;
        if (target < 0 || target >= W3) continue;
        const P px = B2[size_t(y) * size_t(W1) + size_t(x)];
        dst[target] = antiAlias ? BlendPx(prev, px, frac) : px;
        prev = px;
      }
      if (antiAlias && frac > 0 && skew + W1 < W3 && skew + W1 >= 0) dst[skew + W1] = BlendPx(prev, bg, frac);
      if (progress) progress(2, y);
    }
    return out;
  }
};

}  // namespace pictorproc_rotate

using namespace pictorproc_rotate;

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
    alpha = g.Rotate<uint8_t>(alpha, 0, AntiAlias, nullptr);
  }

  const double F = 100.0 / (H + g.W1 + g.H2);
  // The last shear writes straight into the bitmap's new rows.
  const std::vector<TIEColorTripleRec> source = ReadPixels<TIEColorTripleRec>(S);
  Bitmap->Allocate(g.W3, g.H2, ie24RGB);
  {
    const TIEAccessScope access(Bitmap, iedWrite);
    g.Rotate<TIEColorTripleRec>(
        source, Background, AntiAlias,
        [&](int pass, int32_t i) {
          if (!OnProgress) return;
          const int32_t base = pass == 0 ? 0 : pass == 1 ? H : H + g.W1;
          OnProgress(Sender, Trunc((base + i) * F));
        },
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
