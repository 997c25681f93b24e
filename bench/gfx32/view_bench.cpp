// The image view's repaint beside pixman doing the same work on the same
// pixels: an opaque 1920x1080 picture under three blended full-size layers
// (master alpha 255, 192, 128), painted into the back buffer and copied to
// the control's surface; once at scale 1 and once zoomed to 0.5 with
// nearest sampling. The pairs are named "<case>/ours" and "<case>/pixman"
// so the ratio table of this program lists them.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/common/Premultiply.h"
#include "gfx32/Gfx32_Image.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"

namespace view_bench {

// Times one repaint of a three-layer picture through the view and through pixman, each at full and
// half scale. Both benchmarks take their pixels from a single Scene, built on the first Get() and
// kept for the whole run, so neither side gets different input. ViewOurs drives the control
// itself, while ViewPixman rebuilds the same composition by hand from the Scene's bitmaps, doing
// its conversions and set-up before the timed loop.
constexpr int kW = 1920, kH = 1080;
constexpr uint32_t kMasters[3] = {255, 192, 128};

// Writes runs of 1 to 64 pixels, the last cut off at n. Each run draws one kind: fully
// transparent, fully opaque, or a fresh alpha of 1 to 254 per pixel; opaque forces 255 throughout.
// A fixed seed gives the same pixels on every run.
void FillRuns(TColor32* p, size_t n, uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  size_t i = 0;
  while (i < n) {
    const size_t run = 1 + rng() % 64;
    const uint32_t kind = rng() % 3;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      const uint32_t c = rng() & 0x00FFFFFF;
      const uint32_t a = opaque ? 255 : kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng() % 254;
      p[i] = a << 24 | c;
    }
  }
}

// One view with its picture and layers, shared by the benchmarks.
struct Scene {
  TForm* form = nullptr;
  TImgView32* view = nullptr;
  // Index i here pairs with kMasters[i]; ViewPixman relies on that order.
  std::vector<TBitmapLayer*> layers;

  Scene() {
    SetManualClock(0);
    CreateApplication();
    Application->CreateForm(form);
    form->SetBounds(0, 0, kW + 100, kH + 100);
    view = new TImgView32(form);
    view->SetParent(form);
    view->ScrollBars()->SetSize(20);
    // The extra 20 matches the scroll bar size, so 1940 - 20 leaves 1920 for the picture.
    view->SetBounds(0, 0, kW + 20, kH + 20);
    view->Bitmap()->SetSize(kW, kH);
    FillRuns(view->Bitmap()->Bits(), size_t(kW) * kH, 1, true);
    for (int i = 0; i < 3; ++i) {
      auto* L = view->Layers()->Add<TBitmapLayer>();
      L->Bitmap()->SetSize(kW, kH);
      FillRuns(L->Bitmap()->Bits(), size_t(kW) * kH, 10 + i, false);
      L->Bitmap()->SetDrawMode(dmBlend);
      L->Bitmap()->SetMasterAlpha(kMasters[i]);
      L->SetScaled(true);
      L->SetLocation(MakeFloatRect(0, 0, kW, kH));
      layers.push_back(L);
    }
    form->Show();
  }
  static Scene& Get() {
    static Scene s;
    return s;
  }
};

void ViewOurs(benchmark::State& state) {
  Scene& s = Scene::Get();
  // The shared view keeps the scale of the previous benchmark, so it is set each time, outside the
  // timing.
  s.view->SetScale(state.range(0) == 1 ? 1.0f : 0.5f);
  for (auto _ : state) {
    s.view->Invalidate();
    s.view->Paint();
    benchmark::DoNotOptimize(s.view->Buffer()->Bits());
  }
}

void ViewPixman(benchmark::State& state) {
  Scene& s = Scene::Get();
  const bool half = state.range(0) != 1;
  std::vector<uint32_t> back(size_t(kW) * kH), screen(size_t(kW) * kH);
  pixman_image_t* backImg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, back.data(), kW * 4);
  pixman_image_t* screenImg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, screen.data(), kW * 4);
  pixman_image_t* picture = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                                     reinterpret_cast<uint32_t*>(s.view->Bitmap()->Bits()), kW * 4);
  std::vector<std::vector<uint32_t>> pre;
  std::vector<pixman_image_t*> layerImgs, masks;
  for (int i = 0; i < 3; ++i) {
    // OVER expects premultiplied colour. pixman keeps the pointer without copying, so pre must
    // outlive the images; growing pre moves the inner vectors but leaves their buffers in place.
    pre.push_back(velbench::Premultiply(s.layers[size_t(i)]->Bitmap()->Bits(), size_t(kW) * kH));
    layerImgs.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pre.back().data(), kW * 4));
    // Times 257 widens 8 bits to 16: 128 becomes 0x8080 and 255 becomes 0xFFFF. Full alpha needs
    // no mask at all.
    pixman_color_t c{0, 0, 0, uint16_t(kMasters[i] * 257)};
    masks.push_back(kMasters[i] == 255 ? nullptr : pixman_image_create_solid_fill(&c));
  }
  const int dw = half ? kW / 2 : kW, dh = half ? kH / 2 : kH;
  // At half scale this centres 960x540 at (480, 270); at full scale both offsets are 0.
  const int dx = (kW - dw) / 2, dy = (kH - dh) / 2;
  if (half) {
    pixman_transform_t t;
    // The transform maps destination to source, so a factor of 2 halves the picture.
    pixman_transform_init_scale(&t, pixman_int_to_fixed(2), pixman_int_to_fixed(2));
    pixman_image_set_transform(picture, &t);
    pixman_image_set_filter(picture, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (pixman_image_t* l : layerImgs) {
      pixman_image_set_transform(l, &t);
      pixman_image_set_filter(l, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
  }
  pixman_color_t face{0xC0C0, 0xC0C0, 0xC0C0, 0xFFFF};
  // Top, bottom, left and right margins as x1, y1, x2, y2. They don't overlap the picture, so with
  // the SRC copy each back buffer pixel is rewritten every pass.
  pixman_box32_t bands[4] = {{0, 0, kW, dy}, {0, dy + dh, kW, kH}, {0, dy, dx, dy + dh}, {dx + dw, dy, kW, dy + dh}};
  for (auto _ : state) {
    if (half) pixman_image_fill_boxes(PIXMAN_OP_SRC, backImg, &face, 4, bands);
    pixman_image_composite32(PIXMAN_OP_SRC, picture, nullptr, backImg, 0, 0, 0, 0, dx, dy, dw, dh);
    // Bottom to top, since OVER depends on order.
    for (size_t i = 0; i < layerImgs.size(); ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, layerImgs[i], masks[i], backImg, 0, 0, 0, 0, dx, dy, dw, dh);
    pixman_image_composite32(PIXMAN_OP_SRC, backImg, nullptr, screenImg, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(screen.data());
  }
  for (pixman_image_t* m : masks)
    if (m) pixman_image_unref(m);
  // Frees only the image headers; the pixels belong to the vectors and the view's bitmap.
  for (pixman_image_t* l : layerImgs) pixman_image_unref(l);
  pixman_image_unref(picture);
  pixman_image_unref(screenImg);
  pixman_image_unref(backImg);
}

// The argument picks the case: 1 is full scale, another value is half.
BENCHMARK(ViewOurs)->Name("ImgView32 repaint 1920x1080, 3 layers/ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewPixman)->Name("ImgView32 repaint 1920x1080, 3 layers/pixman")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewOurs)->Name("ImgView32 repaint at scale 0.5 nearest/ours")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ViewPixman)->Name("ImgView32 repaint at scale 0.5 nearest/pixman")->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace view_bench
