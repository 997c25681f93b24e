// Simple Borders and Relief Borders on the 6000 x 4000 photograph:
//   border_solid: width 500, inner border 36, one fill colour, against
//     pixman filling the band and the inner border and copying the photo
//     in (the headline), and Magick++ border() twice (inner colour, then
//     fill): equal pixels;
//   border_pattern (pat12): against pixman repeating the pattern over the
//     band, and Magick++ texture() of the pattern, the inner border and the
//     photo composited: equal pixels;
//   border_gradient: against pixman's linear gradient over the band, and a
//     Magick++ "gradient:" canvas with the same composites: within 1 (our
//     rows step by y / H, pixman's by (y + 0.5) / H, ImageMagick's by
//     y / (H - 1));
//   relief_inside (p 3: 180 rings) against Magick++ raise(), relief_outside
//     (g 50) against frame(): the shading differs, so the check is
//     structural (same size, the photo inside the band equal, the top band
//     lighter and the bottom band darker on both sides);
//   preview_simple: Simple Borders' Preview on the document with Fit To
//     Window, from the click to the view's back buffer repainted in a
//     1600 x 1000 canvas, against pixman's border_solid work and its
//     scaling to the same size (the headline), and Magick++'s border_solid
//     work scaled by pixman; at VELMORA_BENCH_SIZE when it is set (the
//     photograph enlarged to that size instead), under the same name.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <Magick++.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "bench/common/Compare.h"
#include "bench/framing/FramingBench.h"
#include "bench/framing/FramingShared.h"

namespace border_bench {

using namespace framing_bench;

constexpr int kWd = 500, kCn = 36;
const TColor kInner = TColor(0xE6F0FA);  // red 250, green 240, blue 230
const TColor kFill = TColor(16744448);   // red 0, green 128, blue 255
const TColor kTop = TColor(0x0A64C8), kBottom = TColor(0xF01E05);

std::string Rgb(TColor c) {
  const uint32_t v = uint32_t(c);
  return "rgb(" + std::to_string(v & 0xFF) + "," + std::to_string((v >> 8) & 0xFF) + "," +
         std::to_string((v >> 16) & 0xFF) + ")";
}

// preview_simple's photograph: the shared 6000 x 4000 one, or the corpus
// photograph enlarged to the size VELMORA_BENCH_SIZE names.
Photo& PreviewPhoto() {
  static const velbench::Size size = velbench::PictureSize(6000, 4000);
  Photo& shared = Shared();
  if (size.w == shared.Ours.Width() && size.h == shared.Ours.Height()) return shared;
  static Photo p;
  if (p.Ours.Empty()) {
    Magick::Image read(shared.Peer);
    read.resize(Magick::Geometry(std::to_string(size.w) + "x" + std::to_string(size.h) + "!"));
    const int w = int(read.columns()), h = int(read.rows());
    std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3);
    read.write(0, 0, size_t(w), size_t(h), "BGR", Magick::CharPixel, bgr.data());
    p.Peer.read(size_t(w), size_t(h), "BGR", Magick::CharPixel, bgr.data());
    p.Peer.type(Magick::TrueColorType);
    p.Ours.SetSize(w, h);
    p.Peer.write(0, 0, size_t(w), size_t(h), "BGRA", Magick::CharPixel, p.Ours.Bits());
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) p.Ours.Bits()[i] |= 0xFF000000u;
  }
  return p;
}

// --- our side ------------------------------------------------------------------

void SetSimple(TRadioButton* Fill, TColor K1, TColor K2, int Pattern = 0) {
  Sbor->Wd->SetPosition(kWd);
  Sbor->Cont->SetMax(kWd - 1);
  Sbor->Cont->SetPosition(kCn);
  Sbor->Panel1->SetColor(kInner);
  Fill->SetChecked(true);
  Sbor->k1->SetColor(K1);
  Sbor->k2->SetColor(K2);
  Sbor->Relief->SetChecked(false);
  Sbor->ListView1->SetSelected(Sbor->ListView1->Items()->Item(Pattern));
}

void SetRelief(bool Outside, int G) {
  Raiser->UpDown1->SetPosition(3);
  (Outside ? Raiser->OutBor : Raiser->CheckBox1)->SetChecked(true);
  Raiser->Gran->SetPosition(G);
}

// --- the peer's side --------------------------------------------------------------

// The inner border and the photo over a filled canvas.
void InnerAndPhoto(Magick::Image& Canvas, const Magick::Image& P) {
  const size_t w = P.columns(), h = P.rows();
  Magick::Image inner(Magick::Geometry(w + 2 * kCn, h + 2 * kCn), Magick::Color(Rgb(kInner)));
  Canvas.composite(inner, kWd - kCn, kWd - kCn, Magick::CopyCompositeOp);
  Canvas.composite(P, kWd, kWd, Magick::CopyCompositeOp);
}

Magick::Image PeerSolid(const Magick::Image& P) {
  Magick::Image img(P);
  img.borderColor(Magick::Color(Rgb(kInner)));
  img.border(Magick::Geometry(kCn, kCn));
  img.borderColor(Magick::Color(Rgb(kFill)));
  img.border(Magick::Geometry(kWd - kCn, kWd - kCn));
  return img;
}

Magick::Image PeerPattern(const Magick::Image& P) {
  static const Magick::Image tile(StateFolder() + "/Patterns/pat12.bmp");
  Magick::Image img(Magick::Geometry(P.columns() + 2 * kWd, P.rows() + 2 * kWd), Magick::Color("black"));
  img.texture(tile);
  InnerAndPhoto(img, P);
  return img;
}

Magick::Image PeerGradient(const Magick::Image& P) {
  Magick::Image img;
  img.size(Magick::Geometry(P.columns() + 2 * kWd, P.rows() + 2 * kWd));
  img.read("gradient:" + Rgb(kTop) + "-" + Rgb(kBottom));
  InnerAndPhoto(img, P);
  return img;
}

// pixman doing the same work into 32-bit rows: the band (a colour, the
// pattern repeated from the canvas's corner, or a top-to-bottom gradient)
// as four rectangles, the inner border as four more, the photo copied in.
enum class Band { Solid, Pattern, Gradient };

struct PixmanBorder {
  std::vector<uint32_t> Px;
  int W = 0, H = 0;
};

pixman_color_t PixmanColor(TColor C) {
  const uint32_t v = uint32_t(C);
  return pixman_color_t{uint16_t((v & 0xFF) * 257), uint16_t(((v >> 8) & 0xFF) * 257),
                        uint16_t(((v >> 16) & 0xFF) * 257), 0xFFFF};
}

// The four rectangles of a frame Width wide around the box (X, Y, w, h).
void Ring(int X, int Y, int w, int h, int Width, pixman_box32_t* Out) {
  Out[0] = {X - Width, Y - Width, X + w + Width, Y};
  Out[1] = {X - Width, Y + h, X + w + Width, Y + h + Width};
  Out[2] = {X - Width, Y, X, Y + h};
  Out[3] = {X + w, Y, X + w + Width, Y + h};
}

void PeerPixman(Band Kind, PixmanBorder& Out, Photo& From = Shared()) {
  TBitmap32& photo = From.Ours;
  const int pw = photo.Width(), ph = photo.Height();
  Out.W = pw + 2 * kWd, Out.H = ph + 2 * kWd;
  Out.Px.resize(size_t(Out.W) * Out.H);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, Out.W, Out.H, Out.Px.data(), Out.W * 4);
  pixman_box32_t band[4], inner[4];
  Ring(kWd - kCn, kWd - kCn, pw + 2 * kCn, ph + 2 * kCn, kWd - kCn, band);
  Ring(kWd, kWd, pw, ph, kCn, inner);
  pixman_image_t* src = nullptr;
  if (Kind == Band::Solid) {
    const pixman_color_t c = PixmanColor(kFill);
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &c, 4, band);
  } else if (Kind == Band::Pattern) {
    static TBitmap32 tile;
    if (tile.Empty()) {
      Magick::Image t(StateFolder() + "/Patterns/pat12.bmp");
      tile.SetSize(int(t.columns()), int(t.rows()));
      t.write(0, 0, t.columns(), t.rows(), "BGRA", Magick::CharPixel, tile.Bits());
      for (int i = 0; i < tile.Width() * tile.Height(); ++i) tile.Bits()[i] |= 0xFF000000u;
    }
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, tile.Width(), tile.Height(), tile.Bits(), tile.Width() * 4);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
  } else {
    const pixman_point_fixed_t p1{0, 0}, p2{0, pixman_int_to_fixed(Out.H)};
    const pixman_gradient_stop_t stops[2] = {{0, PixmanColor(kTop)}, {pixman_fixed_1, PixmanColor(kBottom)}};
    src = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
  }
  if (src) {
    for (const pixman_box32_t& b : band)
      pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, b.x1, b.y1, 0, 0, b.x1, b.y1, b.x2 - b.x1,
                               b.y2 - b.y1);
    pixman_image_unref(src);
  }
  const pixman_color_t c = PixmanColor(kInner);
  pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &c, 4, inner);
  pixman_image_t* p = pixman_image_create_bits(PIXMAN_a8r8g8b8, pw, ph, photo.Bits(), pw * 4);
  pixman_image_composite32(PIXMAN_OP_SRC, p, nullptr, dst, 0, 0, 0, 0, kWd, kWd, pw, ph);
  pixman_image_unref(p);
  pixman_image_unref(dst);
}

// --- checks ----------------------------------------------------------------------

// "" when every channel of ours is within Tolerance of the peer's (BGRA
// rows W x H).
std::string Compare(TBitmap32* Ours, const uint8_t* Peer, int W, int H, int Tolerance) {
  if (Ours->Width() != W || Ours->Height() != H)
    return "sizes differ: " + std::to_string(Ours->Width()) + "x" + std::to_string(Ours->Height()) + " against " +
           std::to_string(W) + "x" + std::to_string(H);
  const uint8_t* peer = Peer;
  const auto* ours = reinterpret_cast<const uint8_t*>(Ours->Bits());
  size_t bad = 0, first = 0;
  int worst = 0;
  for (size_t i = 0; i < size_t(W) * H * 4; ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(ours[i]) - int(peer[i]));
    worst = std::max(worst, d);
    if (d > Tolerance && !bad++) first = i / 4;
  }
  if (bad)
    std::printf("  first difference at %zu,%zu\n", first % size_t(Ours->Width()), first / size_t(Ours->Width()));
  std::printf("  largest channel difference %d (%d allowed)\n", worst, Tolerance);
  return bad ? std::to_string(bad) + " channel values differ by more than " + std::to_string(Tolerance)
             : std::string();
}

std::string Compare(TBitmap32* Ours, Magick::Image& Peer, int Tolerance) {
  const std::vector<uint8_t> peer = Bgra(Peer);
  return Compare(Ours, peer.data(), int(Peer.columns()), int(Peer.rows()), Tolerance);
}

// Mean of the colour channels in a box of BGRA rows Width wide.
double Mean(const uint8_t* Px, int Width, int X1, int Y1, int X2, int Y2) {
  double s = 0;
  for (int y = Y1; y < Y2; ++y)
    for (int x = X1; x < X2; ++x)
      for (int c = 0; c < 3; ++c) s += Px[(size_t(y) * Width + x) * 4 + c];
  return s / (double(X2 - X1) * (Y2 - Y1) * 3);
}

// The relief's structure on one side: the photo at Margin inside a band of
// Band pixels equal, the band's top lighter and its bottom darker than Base
// (the photo or the margin colour under them).
std::string Structure(const std::string& Side, const uint8_t* Px, int W, int H, int Margin, int Band,
                      const uint8_t* Base) {
  const Photo& p = Shared();
  const int pw = p.Ours.Width(), ph = p.Ours.Height();
  if (W != pw + 2 * Margin || H != ph + 2 * Margin)
    return Side + ": " + std::to_string(W) + "x" + std::to_string(H) + " where " +
           std::to_string(pw + 2 * Margin) + "x" + std::to_string(ph + 2 * Margin) + " was asked";
  const auto* photo = reinterpret_cast<const uint8_t*>(p.Ours.Bits());
  const int inset = std::max(0, Band - Margin);
  for (int y = inset; y < ph - inset; ++y)
    for (int x = inset; x < pw - inset; ++x)
      for (int c = 0; c < 3; ++c)
        if (Px[(size_t(y + Margin) * W + x + Margin) * 4 + c] != photo[(size_t(y) * pw + x) * 4 + c])
          return Side + ": the photo inside the band differs at " + std::to_string(x) + "," + std::to_string(y);
  const int x1 = Band, x2 = W - Band;
  const double top = Mean(Px, W, x1, 0, x2, Band / 2), bottom = Mean(Px, W, x1, H - Band / 2, x2, H);
  const double baseTop = Mean(Base, W, x1, 0, x2, Band / 2), baseBottom = Mean(Base, W, x1, H - Band / 2, x2, H);
  std::printf("  %s: top band %.1f over %.1f, bottom band %.1f over %.1f\n", Side.c_str(), top, baseTop, bottom,
              baseBottom);
  if (!(top > baseTop)) return Side + ": the top band is not lighter";
  if (!(bottom < baseBottom)) return Side + ": the bottom band is not darker";
  return {};
}

std::string ReliefCheck(bool Outside) {
  Photo& p = Shared();
  SetRelief(Outside, 50);
  std::unique_ptr<TBitmap32> ours = Raiser->MakeRelief(&p.Ours);
  Magick::Image peer(p.Peer);
  const int band = 180, margin = Outside ? 270 : 0;
  if (Outside) {
    peer.matteColor(Magick::Color("silver"));
    peer.frame(Magick::Geometry(margin, margin, band, 0));
  } else {
    peer.raise(Magick::Geometry(band, band), true);
  }
  // What lies under the band: the photo, or the margin colour around it.
  TBitmap32 base;
  base.SetSize(p.Ours.Width() + 2 * margin, p.Ours.Height() + 2 * margin);
  base.ClearWith(0xFFC0C0C0u);
  p.Ours.DrawToAt(&base, margin, margin);
  const auto* b = reinterpret_cast<const uint8_t*>(base.Bits());
  std::string why = Structure("ours", reinterpret_cast<const uint8_t*>(ours->Bits()), ours->Width(),
                              ours->Height(), margin, band, b);
  if (!why.empty()) return why;
  const std::vector<uint8_t> px = Bgra(peer);
  return Structure("Magick++", px.data(), int(peer.columns()), int(peer.rows()), margin, band, b);
}

void RegisterAll() {
  const auto reg = [](const std::string& Name, std::function<void(benchmark::State&)> F, int Iterations = 0) {
    if (Iterations)
      RegisterTimedRuns(Name, std::move(F), Iterations);
    else
      RegisterTimed(Name, std::move(F));
  };
  // Magick++'s borders take from a tenth of a second to two seconds a run.
  constexpr int kMagickRuns = 3;
  struct Simple {
    const char* Name;
    std::function<void()> Set;
    std::function<Magick::Image(const Magick::Image&)> Peer;
    Band Kind;
    int Tolerance;
  };
  const std::vector<Simple> simple = {
      {"border_solid", [] { SetSimple(Sbor->Gradient, kFill, kFill); }, PeerSolid, Band::Solid, 0},
      {"border_pattern", [] { SetSimple(Sbor->CheckBox1, kFill, kFill, 11); }, PeerPattern, Band::Pattern, 0},
      {"border_gradient", [] { SetSimple(Sbor->Gradient, kTop, kBottom); }, PeerGradient, Band::Gradient, 1},
  };
  for (const Simple& c : simple) {
    velbench::AddCheck(c.Name, [c] {
      c.Set();
      std::unique_ptr<TBitmap32> ours = MainForm->MakeSimpleBorder(&Shared().Ours);
      PixmanBorder px;
      PeerPixman(c.Kind, px);
      std::printf("  pixman:\n");
      const std::string p = Compare(ours.get(), reinterpret_cast<const uint8_t*>(px.Px.data()), px.W, px.H,
                                    c.Tolerance);
      if (!p.empty()) return "pixman: " + p;
      Magick::Image peer = c.Peer(Shared().Peer);
      std::printf("  Magick++:\n");
      const std::string m = Compare(ours.get(), peer, c.Tolerance);
      return m.empty() ? m : "Magick++: " + m;
    });
    reg(std::string(c.Name) + "/ours", [c](benchmark::State& st) {
      c.Set();
      for (auto _ : st) benchmark::DoNotOptimize(MainForm->MakeSimpleBorder(&Shared().Ours));
    });
    // pixman does the same work as ours: the headline; Magick++ beside it.
    reg(std::string(c.Name) + "/pixman", [c](benchmark::State& st) {
      PixmanBorder px;
      for (auto _ : st) PeerPixman(c.Kind, px);
    });
    reg(std::string(c.Name) + "/Magick++", [c](benchmark::State& st) {
      for (auto _ : st) benchmark::DoNotOptimize(c.Peer(Shared().Peer));
    }, kMagickRuns);
  }

  for (bool outside : {false, true}) {
    const std::string name = outside ? "relief_outside" : "relief_inside";
    velbench::AddCheck(name, [outside] { return ReliefCheck(outside); });
    reg(name + "/ours", [outside](benchmark::State& st) {
      SetRelief(outside, 50);
      for (auto _ : st) benchmark::DoNotOptimize(Raiser->MakeRelief(&Shared().Ours));
    });
    reg(name + (outside ? "/Magick++ frame" : "/Magick++ raise"), [outside](benchmark::State& st) {
      for (auto _ : st) {
        Magick::Image peer(Shared().Peer);
        if (outside) {
          peer.matteColor(Magick::Color("silver"));
          peer.frame(Magick::Geometry(270, 270, 180, 0));
        } else {
          peer.raise(Magick::Geometry(180, 180), true);
        }
        benchmark::DoNotOptimize(peer);
      }
    }, kMagickRuns);
  }

  velbench::AddCheck("preview_simple", [] {
    LoadDocument(PreviewPhoto());
    SetSimple(Sbor->Gradient, kFill, kFill);
    Sbor->Button3Click(nullptr);
    MainForm->N35Click(nullptr);
    Magick::Image peer = PeerSolid(PreviewPhoto().Peer);
    const TRect r = MainForm->ImgView->GetViewportRect();
    if (r.Width() != kCanvasW || r.Height() != kCanvasH)
      return "the canvas is " + std::to_string(r.Width()) + "x" + std::to_string(r.Height());
    return Compare(MainForm->ImgView->Bitmap(), peer, 0);
  });
  reg("preview_simple/ours", [](benchmark::State& st) {
    LoadDocument(PreviewPhoto());
    SetSimple(Sbor->Gradient, kFill, kFill);
    for (auto _ : st) {
      Sbor->Button3Click(nullptr);
      MainForm->N35Click(nullptr);
      MainForm->ImgView->Repaint();
    }
  });
  reg("preview_simple/pixman", [](benchmark::State& st) {
    PixmanBorder px;
    std::vector<uint32_t> shown;
    for (auto _ : st) {
      PeerPixman(Band::Solid, px, PreviewPhoto());
      PixmanFit(px.Px.data(), px.W, px.H, shown);
    }
  });
  reg("preview_simple/Magick++ pixman", [](benchmark::State& st) {
    std::vector<uint32_t> shown;
    for (auto _ : st) {
      Magick::Image peer = PeerSolid(PreviewPhoto().Peer);
      PixmanFit(peer, shown);
    }
  });
}

}  // namespace border_bench

void framing_bench::RegisterBorderCases() { border_bench::RegisterAll(); }
