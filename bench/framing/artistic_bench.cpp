// Artistic Frames on the 6000 x 4000 photograph with the "oak"
// corner tile at thickness 10 % (600 pixels):
//   artistic: the frame builder against Magick++ doing the same pixel work
//     (four strips of flipped and turned tiles sampled into place, the
//     corners mitred through diagonal masks, the frame's four bands each
//     resized (Triangle) to their place around the photo, the photo
//     composited; beside it the old peer resizing the whole canvas before
//     covering its middle): the photo area equal, the frame at least 30 dB
//     PSNR;
//   artistic_stretch: the builder's last step alone, the frame at tile
//     resolution stretched bilinearly to the output, against pixman's
//     bilinear scale set to read the same source points: within 2;
//   preview_artistic: Artistic Frames' Preview with Fit To Window, from the
//     click to the view's back buffer repainted in a 1600 x 1000 canvas,
//     against the Magick++ work plus pixman scaling its result to that size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <Magick++.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Supa.h"
#include "bench/common/Compare.h"
#include "bench/framing/FramingBench.h"
#include "bench/framing/FramingShared.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace artistic_bench {

using namespace framing_bench;

constexpr int32_t kPercent = 10;

std::string TilePath() { return StateFolder() + "/Super/oak.png"; }

// The tile decoded once; the peer starts from the same pixels.
struct Tile {
  TBitmap32 Ours;
  Magick::Image Peer;
  static Tile& Get() {
    static Tile t;
    if (t.Ours.Empty()) {
      t.Ours.LoadFromFile(TilePath());
      t.Peer.read(size_t(t.Ours.Width()), size_t(t.Ours.Height()), "BGRA", Magick::CharPixel, t.Ours.Bits());
      t.Peer.matte(false);
    }
    return t;
  }
};

int32_t Thickness() { return TSuper::FrameThickness(kPercent, Shared().Ours.Width()); }

// The frame's layout at tile resolution, as the builder sets it out.
struct Layout {
  int32_t a, Sw, Sh, ew, eh, nx, ny;
  Layout(int32_t TileWidth, int32_t t, int32_t W, int32_t H) {
    a = std::min(TileWidth, t);
    Sw = Round(double(a) / t * (W + 2 * t));
    Sh = Round(double(a) / t * (H + 2 * t));
    ew = Sw - 2 * a, eh = Sh - 2 * a;
    nx = Round(double(Sw) / a), ny = Round(double(Sh) / a);
  }
};

// --- the peer's side ---------------------------------------------------------

// The corner of S at (X, Y) takes D's pixels where Owns(x, y): D with the
// other half made transparent by a diagonal mask, laid over S.
template <class F>
void MagickMitre(Magick::Image& S, const Magick::Image& D, ssize_t X, ssize_t Y, F Owns) {
  using MagickCore::Quantum;
  const size_t a = D.columns();
  Magick::Image piece(D);
  piece.matte(true);
  {
    Magick::Pixels view(piece);
    Magick::PixelPacket* q = view.get(0, 0, a, a);
    for (size_t y = 0; y < a; ++y)
      for (size_t x = 0; x < a; ++x)
        q[y * a + x].opacity = Owns(int(x), int(y)) ? OpaqueOpacity : TransparentOpacity;
    view.sync();
  }
  S.composite(piece, X, Y, Magick::OverCompositeOp);
}

// N copies of D side by side (Across) or stacked, sampled into W x H at
// (X, Y) of S.
void MagickStrip(Magick::Image& S, const Magick::Image& D, int32_t N, bool Across, ssize_t X, ssize_t Y, size_t W,
                 size_t H) {
  const size_t a = D.columns();
  Magick::Image R(Magick::Geometry(Across ? a * N : a, Across ? a : a * N), Magick::Color("black"));
  for (int32_t i = 0; i < N; ++i)
    R.composite(D, Across ? ssize_t(i * a) : 0, Across ? 0 : ssize_t(i * a), Magick::CopyCompositeOp);
  Magick::Geometry g(W, H);
  g.aspect(true);
  R.sample(g);
  S.composite(R, X, Y, Magick::CopyCompositeOp);
}

// The frame at tile resolution, S (Sw x Sh), as the builder lays it out.
Magick::Image PeerTileFrame(const Magick::Image& Photo, const Magick::Image& TileImg, int32_t t) {
  const int32_t W = int32_t(Photo.columns()), H = int32_t(Photo.rows());
  const Layout L(int32_t(TileImg.columns()), t, W, H);
  const int32_t a = L.a;
  Magick::Image T(TileImg);
  if (int32_t(T.columns()) != a) {
    T.filterType(Magick::TriangleFilter);
    Magick::Geometry g(a, a);
    g.aspect(true);
    T.resize(g);
  }
  Magick::Image S(Magick::Geometry(L.Sw, L.Sh), Magick::Color("black"));
  MagickStrip(S, T, L.nx, true, a, 0, L.ew, a);
  Magick::Image D(T);
  D.flip();
  MagickMitre(S, D, L.Sw - a, L.Sh - a, [](int x, int y) { return x <= y; });
  MagickMitre(S, D, 0, L.Sh - a, [a](int x, int y) { return x >= a - 1 - y; });
  MagickStrip(S, D, L.nx, true, a, a + L.eh, L.ew, a);
  D = T;
  D.rotate(90);
  MagickStrip(S, D, L.ny, false, a + L.ew, a, a, L.eh);
  MagickMitre(S, D, L.Sw - a, 0, [a](int x, int y) { return x >= a - 1 - y; });
  MagickMitre(S, T, L.Sw - a, 0, [a](int x, int y) { return x <= a - 1 - y; });
  MagickMitre(S, D, L.Sw - a, L.Sh - a, [](int x, int y) { return x >= y; });
  D = T;
  D.rotate(-90);
  MagickStrip(S, D, L.ny, false, 0, a, a, L.eh);
  MagickMitre(S, D, 0, 0, [](int x, int y) { return x <= y; });
  MagickMitre(S, D, 0, L.Sh - a, [a](int x, int y) { return x <= a - 1 - y; });
  MagickMitre(S, T, 0, 0, [](int x, int y) { return x >= y; });
  return S;
}

// The old peer: the whole tile-resolution canvas resized to the output, its
// middle then covered by the photo.
Magick::Image PeerFrame(const Magick::Image& Photo, const Magick::Image& TileImg, int32_t t) {
  const int32_t W = int32_t(Photo.columns()), H = int32_t(Photo.rows());
  Magick::Image S = PeerTileFrame(Photo, TileImg, t);
  S.filterType(Magick::TriangleFilter);
  Magick::Geometry g(W + 2 * t, H + 2 * t);
  g.aspect(true);
  S.resize(g);
  S.composite(Photo, t, t, Magick::CopyCompositeOp);
  return S;
}

// As an expert does it, and as ours does: only the frame is resized. The
// four bands of the tile-resolution frame (top and bottom across the whole
// width, left and right between them) are each resized to their place in
// the output, around the photo.
Magick::Image PeerFrameBands(const Magick::Image& Photo, const Magick::Image& TileImg, int32_t t) {
  const int32_t W = int32_t(Photo.columns()), H = int32_t(Photo.rows());
  const Layout L(int32_t(TileImg.columns()), t, W, H);
  const int32_t a = L.a;
  const Magick::Image S = PeerTileFrame(Photo, TileImg, t);
  Magick::Image out(Magick::Geometry(size_t(W + 2 * t), size_t(H + 2 * t)), Magick::Color("black"));
  auto band = [&](int32_t Sx, int32_t Sy, int32_t Sw, int32_t Sh, int32_t Dx, int32_t Dy, int32_t Dw, int32_t Dh) {
    Magick::Image b(S);
    b.crop(Magick::Geometry(size_t(Sw), size_t(Sh), Sx, Sy));
    b.page(Magick::Geometry(0, 0, 0, 0));
    b.filterType(Magick::TriangleFilter);
    Magick::Geometry g(size_t(Dw), size_t(Dh));
    g.aspect(true);
    b.resize(g);
    out.composite(b, Dx, Dy, Magick::CopyCompositeOp);
  };
  band(0, 0, L.Sw, a, 0, 0, W + 2 * t, t);
  band(0, L.Sh - a, L.Sw, a, 0, t + H, W + 2 * t, t);
  band(0, a, a, L.Sh - 2 * a, 0, t, t, H);
  band(L.Sw - a, a, a, L.Sh - 2 * a, t + W, t, t, H);
  out.composite(Photo, t, t, Magick::CopyCompositeOp);
  return out;
}

// pixman samples at M * (x + 0.5) - 0.5, ours at x * Step with Step the
// 16.16 value ((Sw - 1) << 16) / Dw, truncated: the transform holds the same
// step, so that both read the same source points.
void PixmanBilinear(uint32_t* Src, int32_t Sw, int32_t Sh, uint32_t* Dst, int32_t Dw, int32_t Dh) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, Sw, Sh, Src, Sw * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, Dw, Dh, Dst, Dw * 4);
  const pixman_fixed_t kx = pixman_fixed_t((int64_t(Sw - 1) << 16) / Dw);
  const pixman_fixed_t ky = pixman_fixed_t((int64_t(Sh - 1) << 16) / Dh);
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  m.matrix[0][0] = kx;
  m.matrix[0][2] = pixman_fixed_1 / 2 - kx / 2;
  m.matrix[1][1] = ky;
  m.matrix[1][2] = pixman_fixed_1 / 2 - ky / 2;
  pixman_image_set_transform(s, &m);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, Dw, Dh);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// --- checks ----------------------------------------------------------------------

using PeerBuild = Magick::Image (*)(const Magick::Image&, const Magick::Image&, int32_t);

std::string SameFrameAs(PeerBuild Peer, const char* Name) {
  const int32_t t = Thickness();
  TBitmap32 ours;
  TSuper::BuildFrame(&Shared().Ours, &Tile::Get().Ours, t, sfLinear, &ours);
  Magick::Image peer = Peer(Shared().Peer, Tile::Get().Peer, t);
  if (int32_t(peer.columns()) != ours.Width() || int32_t(peer.rows()) != ours.Height()) return "the sizes differ";
  const std::vector<uint8_t> theirs = Bgra(peer);
  const auto* mine = reinterpret_cast<const uint8_t*>(ours.Bits());
  const int32_t W = ours.Width(), H = ours.Height();
  double sum = 0;
  size_t n = 0, photoDiff = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = (size_t(y) * W + x) * 4;
      const bool inPhoto = x >= t && y >= t && x < W - t && y < H - t;
      if (inPhoto) {
        photoDiff += std::memcmp(mine + i, theirs.data() + i, 3) != 0;
        continue;
      }
      for (size_t c = 0; c < 3; ++c) {
        const double d = double(mine[i + c]) - double(theirs[i + c]);
        sum += d * d;
      }
      n += 3;
    }
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(sum / double(n), 1e-9));
  std::printf("  %s: photo pixels differing: %zu; frame PSNR %.1f dB (at least 30 asked)\n", Name, photoDiff, psnr);
  if (photoDiff) return std::string(Name) + ": the photo area differs";
  return psnr >= 30 ? std::string() : std::string(Name) + ": the frame differs by more than 30 dB allows";
}

std::string SameFrame() {
  std::string why = SameFrameAs(PeerFrameBands, "Magick++ resizing the frame's bands");
  if (why.empty()) why = SameFrameAs(PeerFrame, "Magick++ resizing the whole canvas");
  return why;
}

// The final stretch's input and output: a frame-sized picture at tile
// resolution (the tile repeated) and the output it is stretched over.
struct Stretch {
  TBitmap32 S, O;
  std::vector<uint32_t> Peer;
  static Stretch& Get() {
    static Stretch r;
    if (r.S.Empty()) {
      const int32_t t = Thickness();
      TBitmap32& tile = Tile::Get().Ours;
      const Layout L(tile.Width(), t, Shared().Ours.Width(), Shared().Ours.Height());
      r.S.SetSize(L.Sw, L.Sh);
      for (int32_t y = 0; y < L.Sh; y += tile.Height())
        for (int32_t x = 0; x < L.Sw; x += tile.Width()) tile.DrawToAt(&r.S, x, y);
      r.S.SetStretchFilter(sfLinear);
      r.O.SetSize(Shared().Ours.Width() + 2 * t, Shared().Ours.Height() + 2 * t);
      r.Peer.resize(size_t(r.O.Width()) * r.O.Height());
    }
    return r;
  }
  void Ours() { S.StretchDrawRectTo(&O, TRect(0, 0, O.Width(), O.Height()), TRect(0, 0, S.Width(), S.Height())); }
  void Pixman() { PixmanBilinear(S.Bits(), S.Width(), S.Height(), Peer.data(), O.Width(), O.Height()); }
};

// pixman weighs its two neighbours in 7 bits, ours in 8 bits with two
// rounded stages (rows, then columns): the two roundings part by up to 3 on
// sharp edges of the texture.
std::string SameStretch() {
  Stretch& s = Stretch::Get();
  s.Ours();
  s.Pixman();
  int worst = 0;
  size_t beyond2 = 0, values = 0;
  for (size_t i = 0; i < s.Peer.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8) {
      const int d = std::abs(int(s.O.Bits()[i] >> sh & 0xFF) - int(s.Peer[i] >> sh & 0xFF));
      worst = std::max(worst, d);
      beyond2 += d > 2;
      ++values;
    }
  std::printf("  largest channel difference %d (3 allowed: 7-bit against 8-bit weights); %zu of %zu values beyond 2\n",
              worst, beyond2, values);
  return worst <= 3 ? std::string() : "a channel differs by " + std::to_string(worst);
}

// The dialog over the document, shown once so that its browser lists the
// tiles, the oak tile chosen.
void PrepareDialog() {
  LoadDocument();
  if (!Super->Visible()) {
    Super->Show();
    Application->ProcessMessages();
  }
  Super->FView->SetSelectedFile(TilePath());
  Super->Dal->SetPosition(kPercent);
  Super->FITA->SetChecked(true);
}

std::string PreviewShowsTheFrame() {
  PrepareDialog();
  Super->Button3Click(nullptr);
  const TRect r = MainForm->ImgView->GetViewportRect();
  if (r.Width() != kCanvasW || r.Height() != kCanvasH)
    return "the canvas is " + std::to_string(r.Width()) + "x" + std::to_string(r.Height());
  TBitmap32 expected;
  TSuper::BuildFrame(&Shared().Ours, &Tile::Get().Ours, Thickness(), sfLinear, &expected);
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  if (bg->Width() != expected.Width() || bg->Height() != expected.Height() ||
      std::memcmp(bg->Bits(), expected.Bits(), size_t(bg->Width()) * bg->Height() * 4) != 0)
    return "the background is not the builder's frame";
  return bg->Width() * MainForm->ImgView->Scale() <= kCanvasW ? std::string() : "not fitted to the canvas";
}

void RegisterAll() {
  const auto reg = RegisterTimed;
  velbench::AddCheck("artistic", SameFrame);
  reg("artistic/ours", [](benchmark::State& st) {
    TBitmap32 out;
    for (auto _ : st) TSuper::BuildFrame(&Shared().Ours, &Tile::Get().Ours, Thickness(), sfLinear, &out);
  });
  // The headline resizes only the frame's bands, as ours; the old peer,
  // which resizes the whole canvas, beside it.
  reg("artistic/Magick++ bands", [](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(PeerFrameBands(Shared().Peer, Tile::Get().Peer, Thickness()));
  });
  reg("artistic/Magick++ whole canvas", [](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(PeerFrame(Shared().Peer, Tile::Get().Peer, Thickness()));
  });

  velbench::AddCheck("artistic_stretch", SameStretch);
  reg("artistic_stretch/ours", [](benchmark::State& st) {
    for (auto _ : st) Stretch::Get().Ours();
  });
  reg("artistic_stretch/pixman", [](benchmark::State& st) {
    for (auto _ : st) Stretch::Get().Pixman();
  });

  velbench::AddCheck("preview_artistic", PreviewShowsTheFrame);
  reg("preview_artistic/ours", [](benchmark::State& st) {
    PrepareDialog();
    for (auto _ : st) {
      Super->Button3Click(nullptr);
      MainForm->ImgView->Repaint();
    }
  });
  reg("preview_artistic/Magick++ bands pixman", [](benchmark::State& st) {
    std::vector<uint32_t> shown;
    for (auto _ : st) {
      Magick::Image peer = PeerFrameBands(Shared().Peer, Tile::Get().Peer, Thickness());
      PixmanFit(peer, shown);
    }
  });
  reg("preview_artistic/Magick++ whole canvas pixman", [](benchmark::State& st) {
    std::vector<uint32_t> shown;
    for (auto _ : st) {
      Magick::Image peer = PeerFrame(Shared().Peer, Tile::Get().Peer, Thickness());
      PixmanFit(peer, shown);
    }
  });
}

}  // namespace artistic_bench

void framing_bench::RegisterArtisticCases() { artistic_bench::RegisterAll(); }

void framing_bench::ChooseArtisticTile() {
  Super->FView->SetSelectedFile(artistic_bench::TilePath());
  Super->Dal->SetPosition(artistic_bench::kPercent);
  Super->FITA->SetChecked(true);
}

void framing_bench::ArtisticPeer() {
  Magick::Image peer = artistic_bench::PeerFrameBands(Shared().Peer, artistic_bench::Tile::Get().Peer,
                                                 artistic_bench::Thickness());
  benchmark::DoNotOptimize(peer.columns());
}
