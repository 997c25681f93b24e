// The image view's back-buffer refresh with three placed layers over the
// fitted 6000 x 4000 photo in a 1920 x 1080 view: a full-view overlay with
// alpha at Transparency 128, a scaled 800 x 600 layer with alpha, and a mask
// layer over it; side by side with pixman composing the same pixels (SRC,
// then OVER with a constant and a per-pixel mask, nearest scaling).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/Compare.h"
#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"

namespace layers_bench_cpp {

struct Scene {
  TForm* Form = nullptr;
  TPictorView* View = nullptr;
  std::unique_ptr<TIEBitmap> Back;
  uint8_t** Rows = nullptr;
  std::vector<uint32_t> Photo, Overlay, Patch, DstBuf;
  std::vector<uint8_t> Mask;  // rows padded to 4 bytes (800 is)
  pixman_image_t *PixPhoto = nullptr, *PixOverlay = nullptr, *PixPatch = nullptr, *PixMask = nullptr,
                 *Dst = nullptr, *Half = nullptr;
};

uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

TIELayer* NewLayer(TPictorView* v, int w, int h, TIEPixelFormat pf) {
  TIELayer* L = v->GetLayer(v->LayersAdd());
  L->Bitmap->Allocate(w, h, pf);
  return L;
}

Scene& TheScene() {
  static Scene* s = [] {
    auto* sc = new Scene;
    CreateApplication();
    Application->CreateForm(sc->Form);
    sc->Form->SetBorderStyle(bsNone);
    sc->Form->SetBounds(0, 0, 1920, 1080);
    TPictorView* v = sc->View = new TPictorView(sc->Form);
    v->SetBorderStyle(bsNone);
    v->SetScrollBars(ssNone);
    v->SetBounds(0, 0, 1920, 1080);
    v->SetParent(sc->Form);
    v->SetBackground(TColor(0x303030));
    v->SetEnableAlphaChannel(true);
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(6000, 4000, ie24RGB);
    sc->Photo.resize(size_t(6000) * 4000);
    uint32_t seed = 777;
    for (int32_t y = 0; y < 4000; ++y) {
      auto* p = static_cast<uint8_t*>(b->Scanline(y));
      for (int32_t x = 0; x < 6000; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;
        p[3 * x] = uint8_t(std::clamp(int(40 + 180.0 * y / 4000) + grain, 0, 255));
        p[3 * x + 1] = uint8_t(std::clamp(int(90 + 60.0 * x / 6000) + grain, 0, 255));
        p[3 * x + 2] = uint8_t(std::clamp(int(120 + 100.0 * std::sin(x / 300.0)) + grain, 0, 255));
        sc->Photo[size_t(y) * 6000 + size_t(x)] = Argb(255, p[3 * x + 2], p[3 * x + 1], p[3 * x]);
      }
    }
    // The overlay: 1500 x 1000 stretched over the whole image.
    TIELayer* over = NewLayer(v, 1500, 1000, ie24RGB);
    over->Width = 6000;
    over->Height = 4000;
    over->Transparency = 128;
    TIEBitmap* oa = over->Bitmap->AlphaChannel();
    sc->Overlay.resize(size_t(1500) * 1000);
    for (int32_t y = 0; y < 1000; ++y)
      for (int32_t x = 0; x < 1500; ++x) {
        // Open and clear squares: the renderer takes the smaller of alpha and
        // Transparency where pixman multiplies them, which agree at 0 and 255.
        const uint8_t a = ((x / 100 + y / 100) & 1) ? 255 : 0, r = uint8_t(y / 4), g = 200, bl = uint8_t(x / 6);
        over->Bitmap->SetPixel24(x, y, TIEColorTripleRec{bl, g, r});
        oa->SetPixel8(x, y, a);
        sc->Overlay[size_t(y) * 1500 + size_t(x)] = Argb(a, uint8_t(r * a / 255), uint8_t(g * a / 255), uint8_t(bl * a / 255));
      }
    oa->Full = false;
    // The patch: 800 x 600 with an (opaque) alpha channel, shown at 2400 x 1800.
    TIELayer* patch = NewLayer(v, 800, 600, ie24RGB);
    patch->PosX = 1500;
    patch->PosY = 1000;
    patch->Width = 2400;
    patch->Height = 1800;
    patch->Bitmap->AlphaChannel();
    sc->Patch.resize(size_t(800) * 600);
    for (int32_t y = 0; y < 600; ++y)
      for (int32_t x = 0; x < 800; ++x) {
        const TIEColorTripleRec c{uint8_t(x / 4), uint8_t(255 - y / 3), uint8_t((x + y) / 6)};
        patch->Bitmap->SetPixel24(x, y, c);
        sc->Patch[size_t(y) * 800 + size_t(x)] = Argb(255, c.rgbtRed, c.rgbtGreen, c.rgbtBlue);
      }
    // The mask over it: a soft disc, not drawn itself.
    TIELayer* mask = NewLayer(v, 800, 600, ie8g);
    mask->PosX = 1500;
    mask->PosY = 1000;
    mask->Width = 2400;
    mask->Height = 1800;
    mask->IsMask = true;
    mask->Visible = false;
    sc->Mask.resize(size_t(800) * 600);
    for (int32_t y = 0; y < 600; ++y)
      for (int32_t x = 0; x < 800; ++x) {
        const double d = std::hypot(x - 400.0, y - 300.0) / 300.0;
        const uint8_t m = uint8_t(std::clamp(255.0 * (1.2 - d), 0.0, 255.0));
        mask->Bitmap->SetPixel8(x, y, m);
        sc->Mask[size_t(y) * 800 + size_t(x)] = m;
      }
    v->SetLayersCurrent(0);
    v->SetZoom(v->GetFitZoom());
    v->Update();
    sc->Back = std::make_unique<TIEBitmap>();
    sc->Back->SetLocation(ieTBitmap);
    sc->Back->Allocate(1920, 1080, ie24RGB);
    sc->Rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * 1080));
    for (int y = 0; y < 1080; ++y) sc->Rows[y] = static_cast<uint8_t*>(sc->Back->Scanline(y));
    sc->PixPhoto = pixman_image_create_bits(PIXMAN_x8r8g8b8, 6000, 4000, sc->Photo.data(), 6000 * 4);
    sc->PixOverlay = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1500, 1000, sc->Overlay.data(), 1500 * 4);
    sc->PixPatch = pixman_image_create_bits(PIXMAN_x8r8g8b8, 800, 600, sc->Patch.data(), 800 * 4);
    sc->PixMask = pixman_image_create_bits(PIXMAN_a8, 800, 600, reinterpret_cast<uint32_t*>(sc->Mask.data()), 800);
    sc->DstBuf.resize(size_t(1920) * 1080);
    sc->Dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, sc->DstBuf.data(), 1920 * 4);
    const pixman_color_t half{0, 0, 0, 0x8080};
    sc->Half = pixman_image_create_solid_fill(&half);
    for (pixman_image_t* i : {sc->PixPhoto, sc->PixOverlay, sc->PixPatch, sc->PixMask})
      pixman_image_set_filter(i, PIXMAN_FILTER_NEAREST, nullptr, 0);
    return sc;
  }();
  return *s;
}

void OurRefresh(Scene& s) { s.View->PaintLayersTo(s.Back.get(), s.Rows, nullptr, true, false); }

// Scales Image so that its width x height covers the layer's drawn client size.
void SetScale(pixman_image_t* Image, int Width, int Height, int DrawnWidth, int DrawnHeight) {
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(Width) / DrawnWidth),
                              pixman_double_to_fixed(double(Height) / DrawnHeight));
  pixman_image_set_transform(Image, &t);
}

// pixman with the geometry our painting used: the background, the photo,
// the overlay at half opacity and the patch through the mask.
void PixmanRefresh(Scene& s) {
  TPictorView* v = s.View;
  const pixman_color_t bg{0x3030, 0x3030, 0x3030, 0xFFFF};
  const pixman_box32_t all{0, 0, 1920, 1080};
  pixman_image_fill_boxes(PIXMAN_OP_SRC, s.Dst, &bg, 1, &all);
  const int32_t* d0 = v->GetLayer(0)->DrawingInfo;
  SetScale(s.PixPhoto, d0[6], d0[7], d0[2], d0[3]);
  pixman_image_composite32(PIXMAN_OP_SRC, s.PixPhoto, nullptr, s.Dst, 0, 0, 0, 0, d0[0], d0[1], d0[2], d0[3]);
  const int32_t* d1 = v->GetLayer(1)->DrawingInfo;
  SetScale(s.PixOverlay, 1500, 1000, d1[2], d1[3]);
  pixman_image_composite32(PIXMAN_OP_OVER, s.PixOverlay, s.Half, s.Dst, 0, 0, 0, 0, d1[0], d1[1], d1[2], d1[3]);
  const int32_t* d2 = v->GetLayer(2)->DrawingInfo;
  SetScale(s.PixPatch, 800, 600, d2[2], d2[3]);
  SetScale(s.PixMask, 800, 600, d2[2], d2[3]);
  pixman_image_composite32(PIXMAN_OP_OVER, s.PixPatch, s.PixMask, s.Dst, 0, 0, 0, 0, d2[0], d2[1], d2[2], d2[3]);
}


// Both sides see the same scene, but where they sample differs: nearest
// scaling here takes the source column Trunc(x * step), pixman the one under
// the pixel's centre, so the 27 % photo may show a neighbouring pixel whose
// grain is up to 8 levels apart; the blends round differently (floor of a
// 256th against pixman's rounded 255ths), at most 2 levels per blend. The
// overlay's alpha is 0 or 255, where our min(alpha, Transparency) and
// pixman's product agree. A misplaced layer, a wrong weight or swapped
// channels differ by far more than this bound.
constexpr int kLayersTolerance = 12;

// Largest channel difference between our back buffer and pixman's and how
// many channels differ by more than 8.
struct LayersDiff {
  int Max = 0;
  int64_t Over8 = 0;
};

LayersDiff CompareLayers(Scene& s) {
  LayersDiff r;
  for (int y = 0; y < 1080; ++y) {
    const auto* a = static_cast<const uint8_t*>(s.Back->Scanline(y));
    const auto* b = reinterpret_cast<const uint8_t*>(s.DstBuf.data() + size_t(y) * 1920);
    for (int x = 0; x < 1920; ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(a[3 * x + c]) - int(b[4 * x + c]));
        r.Max = std::max(r.Max, d);
        r.Over8 += d > 8;
      }
  }
  return r;
}

// Once, outside the timing: both sides paint the scene and must agree
// within the tolerance.
std::string LayersAgree() {
  Scene& s = TheScene();
  OurRefresh(s);
  PixmanRefresh(s);
  const LayersDiff d = CompareLayers(s);
  std::printf("note: layers compared channel by channel, tolerance %d (sampling positions and blend rounding)\n",
              kLayersTolerance);
  if (d.Max <= kLayersTolerance) return "";
  return "largest channel difference " + std::to_string(d.Max) + ", " + std::to_string(d.Over8) +
         " channels more than 8 apart";
}

const bool kLayersCheck = (velbench::AddCheck("ViewRefreshLayers", LayersAgree), true);

void BM_ViewRefreshLayers(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) OurRefresh(s);
  state.SetLabel("fitted photo, overlay, patch, mask");
}
BENCHMARK(BM_ViewRefreshLayers)->Name("ViewRefreshLayers/ours")->Unit(benchmark::kMillisecond);

void BM_PixmanLayers(benchmark::State& state) {
  Scene& s = TheScene();
  OurRefresh(s);
  for (auto _ : state) PixmanRefresh(s);
  state.SetLabel("fitted photo, overlay, patch, mask");
}
BENCHMARK(BM_PixmanLayers)->Name("ViewRefreshLayers/pixman")->Unit(benchmark::kMillisecond);

}  // namespace layers_bench_cpp

// Prints our time, pixman's, the ratio and how far the pixels are apart.
void PrintLayersSummary() {
  using namespace layers_bench_cpp;
  Scene& s = TheScene();
  const velbench::Sample ours = velbench::Measure([] {}, [&] { OurRefresh(s); }, 15);
  const velbench::Sample pix = velbench::Measure([] {}, [&] { PixmanRefresh(s); }, 15);
  const LayersDiff d = CompareLayers(s);
  std::printf("\nImage view back-buffer refresh with three placed layers (overlay at 128, scaled patch, mask), "
              "6000 x 4000 fitted into 1920 x 1080 (15 runs a side; target ratio <= 1.0):\n");
  std::printf("  setup: one thread each side, warm; ours a 24-bit BGR back buffer, pixman an x8r8g8b8 one; "
              "nearest scaling; the overlay's alpha is 0 or 255, so our min(alpha, Transparency) and pixman's "
              "product of alpha and the constant mask agree\n");
  velbench::PrintRatioHeading();
  velbench::PrintRatio("view refresh with three layers", "pixman", ours, pix);
  std::printf("  largest channel difference %d (tolerance %d), channels more than 8 apart: %lld\n", d.Max,
              kLayersTolerance, (long long)d.Over8);
}
