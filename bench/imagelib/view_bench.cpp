// The image view's back-buffer refresh: a 6000 x 4000 ie24RGB picture in a
// view with a 1920 x 1080 client area over a solid background, at the
// fitted zoom, at 100 % and at 300 % scrolled to the middle, side by side
// with pixman's nearest scaling of the same pixels into a 1920 x 1080 image
// of the same layout (r8g8b8) and of 32-bit pixels (x8r8g8b8), with the same
// geometry. Before the timing each case's image area is compared with both
// of pixman's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"

namespace view_bench_cpp {

struct Scene {
  TForm* Form = nullptr;
  TPictorView* View = nullptr;
  std::unique_ptr<TIEBitmap> Back;
  uint8_t** Rows = nullptr;
  std::vector<uint32_t> Src24;  // the picture's rows top-down, blue, green, red, stride 18000
  std::vector<uint32_t> Src32;  // the same as x8r8g8b8
  pixman_image_t* Pix24 = nullptr;
  pixman_image_t* Pix32 = nullptr;
  pixman_image_t* Dst24 = nullptr;
  pixman_image_t* Dst32 = nullptr;
  std::vector<uint32_t> DstBuf24, DstBuf32;
};

Scene& TheScene() {
  static Scene* s = [] {
    auto* sc = new Scene;
    CreateApplication();
    Application->CreateForm(sc->Form);
    sc->Form->SetBorderStyle(bsNone);
    sc->Form->SetBounds(0, 0, 1920, 1080);
    sc->View = new TPictorView(sc->Form);
    sc->View->SetBorderStyle(bsNone);
    sc->View->SetScrollBars(ssNone);
    sc->View->SetBounds(0, 0, 1920, 1080);
    sc->View->SetParent(sc->Form);
    sc->View->SetBackground(TColor(0x303030));
    TIEBitmap* b = sc->View->GetIEBitmap();
    b->Allocate(6000, 4000, ie24RGB);
    // A photograph-like picture: smooth light, shapes and grain.
    uint32_t seed = 777;
    for (int32_t y = 0; y < 4000; ++y) {
      auto* p = static_cast<uint8_t*>(b->Scanline(y));
      for (int32_t x = 0; x < 6000; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;
        const double dx = x - 3000.0, dy = y - 2000.0;
        const bool disc = dx * dx + dy * dy < 1200.0 * 1200.0;
        p[3 * x] = uint8_t(std::clamp(int(40 + 180.0 * y / 4000) + grain, 0, 255));
        p[3 * x + 1] = uint8_t(std::clamp(int(disc ? 200 - 100.0 * x / 6000 : 90 + 60.0 * x / 6000) + grain, 0, 255));
        p[3 * x + 2] = uint8_t(std::clamp(int(disc ? 230 : 120 + 100.0 * std::sin(x / 300.0)) + grain, 0, 255));
      }
    }
    sc->View->Update();
    sc->Back = std::make_unique<TIEBitmap>();
    sc->Back->SetLocation(ieTBitmap);
    sc->Back->Allocate(1920, 1080, ie24RGB);
    sc->Rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * 1080));
    for (int y = 0; y < 1080; ++y) sc->Rows[y] = static_cast<uint8_t*>(sc->Back->Scanline(y));
    // pixman's copies of the same pixels, copied top-down before timing.
    sc->Src24.resize(size_t(18000 / 4) * 4000);
    sc->Src32.resize(size_t(6000) * 4000);
    for (int32_t y = 0; y < 4000; ++y) {
      const auto* p = static_cast<const uint8_t*>(b->Scanline(y));
      std::memcpy(reinterpret_cast<uint8_t*>(sc->Src24.data()) + size_t(y) * 18000, p, 18000);
      for (int32_t x = 0; x < 6000; ++x)
        sc->Src32[size_t(y) * 6000 + size_t(x)] = 0xFF000000u | (uint32_t(p[3 * x + 2]) << 16) |
                                                  (uint32_t(p[3 * x + 1]) << 8) | p[3 * x];
    }
    // r8g8b8 in pixman holds blue, green, red in memory on little-endian machines.
    sc->Pix24 = pixman_image_create_bits(PIXMAN_r8g8b8, 6000, 4000, sc->Src24.data(), 18000);
    sc->Pix32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, 6000, 4000, sc->Src32.data(), 6000 * 4);
    sc->DstBuf24.resize(size_t(5760 / 4) * 1080);
    sc->DstBuf32.resize(size_t(1920) * 1080);
    sc->Dst24 = pixman_image_create_bits(PIXMAN_r8g8b8, 1920, 1080, sc->DstBuf24.data(), 5760);
    sc->Dst32 = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1920, 1080, sc->DstBuf32.data(), 1920 * 4);
    pixman_image_set_filter(sc->Pix24, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_filter(sc->Pix32, PIXMAN_FILTER_NEAREST, nullptr, 0);
    return sc;
  }();
  return *s;
}

enum Case { Fit, Zoom100, Zoom300 };
const char* CaseName(int c) { return c == Fit ? "fitted zoom" : c == Zoom100 ? "100 %, middle" : "300 %, middle"; }

void SetCase(Scene& s, int c) {
  TPictorView* v = s.View;
  v->SetZoom(c == Fit ? v->GetFitZoom() : c == Zoom100 ? 100 : 300);
  int32_t mx, my;
  v->GetMaxViewXY(mx, my);
  v->SetViewXY(mx / 2, my / 2);
  v->UpdateVisibleRect();
  v->BuildZoomTables();
}

void OurRefresh(Scene& s) { s.View->PaintLayersTo(s.Back.get(), s.Rows, nullptr, true, false); }

// pixman with the view's geometry: the destination rectangle of the image
// area, the source origin of the visible rectangle, the same scale.
void PixmanRefresh(Scene& s, bool x8) {
  TPictorView* v = s.View;
  pixman_image_t* src = x8 ? s.Pix32 : s.Pix24;
  pixman_image_t* dst = x8 ? s.Dst32 : s.Dst24;
  const double f = v->ZoomFactorX();
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / f), pixman_double_to_fixed(1 / f));
  // Reducing, our view shows in each screen pixel the first source pixel
  // that falls into it; pixman samples the source pixel under the screen
  // pixel's centre. Moving pixman's sample point from the centre to just
  // short of one source pixel past the screen pixel's left edge makes it
  // take the same pixel, at the same cost.
  if (f < 1) t.matrix[0][2] = t.matrix[1][2] = pixman_double_to_fixed(1 - 0.5 / f - 1.0 / 256);
  pixman_image_set_transform(src, &t);
  const TRect vis = v->VisibleBitmapRect();
  const int sx = int(std::lround(vis.Left * f)), sy = int(std::lround(vis.Top * f));
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, sx, sy, 0, 0, v->CentreOffsetX(), v->CentreOffsetY(),
                           v->VisibleZoomedWidth(), v->VisibleZoomedHeight());
}

void ViewOurs(benchmark::State& state, int c) {
  Scene& s = TheScene();
  SetCase(s, c);
  for (auto _ : state) OurRefresh(s);
}

void ViewPixman(benchmark::State& state, int c, bool x8) {
  Scene& s = TheScene();
  SetCase(s, c);
  for (auto _ : state) PixmanRefresh(s, x8);
}

// The image area of our back buffer against pixman's picture in both
// layouts: the same blue, green and red on every pixel (both take the
// nearest source pixel with the same geometry).
std::string SameView(int c) {
  Scene& s = TheScene();
  SetCase(s, c);
  OurRefresh(s);
  PixmanRefresh(s, false);
  PixmanRefresh(s, true);
  const int x0 = s.View->CentreOffsetX(), x1 = x0 + s.View->VisibleZoomedWidth();
  const int y0 = s.View->CentreOffsetY(), y1 = y0 + s.View->VisibleZoomedHeight();
  int64_t differ24 = 0, differ32 = 0;
  for (int y = y0; y < y1; ++y) {
    const auto* a = static_cast<const uint8_t*>(s.Back->Scanline(y));
    const uint8_t* b24 = reinterpret_cast<const uint8_t*>(s.DstBuf24.data()) + size_t(y) * 5760;
    const uint8_t* b32 = reinterpret_cast<const uint8_t*>(s.DstBuf32.data()) + size_t(y) * 1920 * 4;
    for (int x = x0; x < x1; ++x)
      for (int k = 0; k < 3; ++k) {
        differ24 += a[3 * x + k] != b24[3 * x + k];
        differ32 += a[3 * x + k] != b32[4 * x + k];
      }
  }
  std::printf("  note: %s, zoom %.2f %%: image area %dx%d at (%d, %d); values differing from pixman r8g8b8 %lld, "
              "x8r8g8b8 %lld (bound 0)\n",
              CaseName(c), s.View->Zoom(), x1 - x0, y1 - y0, x0, y0, (long long)differ24, (long long)differ32);
  if (x1 <= x0 || y1 <= y0) return "empty image area";
  if (differ24 || differ32) return std::to_string(differ24 + differ32) + " values differ";
  return {};
}

}  // namespace view_bench_cpp

// Called by the program's main before the benchmarks run.
void RegisterViewComparisons() {
  using namespace view_bench_cpp;
  for (int c : {Fit, Zoom100, Zoom300}) {
    const std::string name = std::string("view refresh 6000x4000 into 1920x1080, ") + CaseName(c);
    velbench::AddCheck(name, [c] { return SameView(c); });
    benchmark::RegisterBenchmark((name + "/ours").c_str(), ViewOurs, c)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    // pixman's fast paths are its 32-bit ones: x8r8g8b8 is the headline
    // peer; r8g8b8, our own layout, takes pixman's generic 24-bit path and
    // is printed beside it.
    benchmark::RegisterBenchmark((name + "/pixman x8r8g8b8").c_str(), ViewPixman, c, true)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark((name + "/pixman r8g8b8").c_str(), ViewPixman, c, false)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  }
}
