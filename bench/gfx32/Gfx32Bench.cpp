// The bitmap engine's blending and stretching beside pixman on the same
// pixels: row blends, a full-frame layer blend and bilinear scaling. Our
// layers hold straight alpha; pixman is given premultiplied copies of the
// same pixels, so both compute the same picture. Layers are blended over an
// opaque background, as in a view. Each pair runs as "<case>/ours" and
// "<case>/pixman"; the table at the end prints both times and the ratio.
#include <benchmark/benchmark.h>
#include <pixman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/Premultiply.h"
#include "gfx32/Gfx32_Transforms.h"

namespace Gfx32BenchCpp {

// A layer-like picture: runs of transparent, opaque and partly transparent
// pixels of random colour.
void FillLayer(TColor32* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  size_t i = 0;
  while (i < n) {
    const size_t run = 1 + rng() % 64;
    const uint32_t kind = rng() % 3;
    for (size_t k = 0; k < run && i < n; ++k, ++i) {
      const uint32_t c = rng() & 0x00FFFFFF;
      const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : 1 + rng() % 254;
      p[i] = a << 24 | c;
    }
  }
}

// The background under the layers: random opaque colours.
void FillOpaque(TColor32* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = 0xFF000000u | (rng() & 0x00FFFFFF);
}

std::unique_ptr<TBitmap32> Layer(int w, int h, uint32_t seed, bool opaque = false) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  (opaque ? FillOpaque : FillLayer)(b->Bits(), static_cast<size_t>(w) * h, seed);
  return b;
}

pixman_image_t* Wrap(TBitmap32& b) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.Width(), b.Height(), reinterpret_cast<uint32_t*>(b.Bits()),
                                  b.Width() * 4);
}

constexpr int kRow = 1920;
// The row benchmarks cycle through 64 different rows, as a layer paint
// does: one row blended over and over would let the processor learn its
// pattern of transparent and opaque runs.
constexpr int kRows = 64;

void BlendRowOurs(benchmark::State& state) {
  std::vector<TColor32> src(kRow * kRows), dst(kRow * kRows);
  FillLayer(src.data(), src.size(), 1);
  FillOpaque(dst.data(), dst.size(), 2);
  int r = 0;
  for (auto _ : state) {
    BlendRow(src.data() + r * kRow, dst.data() + r * kRow, kRow);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  EndMMX();
}
BENCHMARK(BlendRowOurs)->Name("BlendRow 1920/ours");

void BlendRowPixman(benchmark::State& state) {
  std::vector<uint32_t> straight(kRow * kRows), dst(kRow * kRows);
  FillLayer(straight.data(), straight.size(), 1);
  FillOpaque(dst.data(), dst.size(), 2);
  std::vector<uint32_t> src = velbench::Premultiply(straight.data(), straight.size());
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, src.data(), kRow * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, dst.data(), kRow * 4);
  int r = 0;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, r, 0, 0, 0, r, kRow, 1);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BlendRowPixman)->Name("BlendRow 1920/pixman");

void BlendRowMasterOurs(benchmark::State& state) {
  std::vector<TColor32> src(kRow * kRows), dst(kRow * kRows);
  FillLayer(src.data(), src.size(), 1);
  FillOpaque(dst.data(), dst.size(), 2);
  int r = 0;
  for (auto _ : state) {
    BlendRowMaster(src.data() + r * kRow, dst.data() + r * kRow, kRow, 160);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  EndMMX();
}
BENCHMARK(BlendRowMasterOurs)->Name("BlendRowMaster 1920/ours");

void BlendRowMasterPixman(benchmark::State& state) {
  std::vector<uint32_t> straight(kRow * kRows), dst(kRow * kRows);
  FillLayer(straight.data(), straight.size(), 1);
  FillOpaque(dst.data(), dst.size(), 2);
  std::vector<uint32_t> src = velbench::Premultiply(straight.data(), straight.size());
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, src.data(), kRow * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, dst.data(), kRow * 4);
  const pixman_color_t maskColour = {0, 0, 0, static_cast<uint16_t>(160 * 257)};
  pixman_image_t* m = pixman_image_create_solid_fill(&maskColour);
  int r = 0;
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, r, 0, 0, 0, r, kRow, 1);
    benchmark::DoNotOptimize(dst.data());
    r = (r + 1) % kRows;
  }
  pixman_image_unref(m);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BlendRowMasterPixman)->Name("BlendRowMaster 1920/pixman");

void LayerBlendOurs(benchmark::State& state) {
  auto src = Layer(1920, 1080, 3);
  auto dst = Layer(1920, 1080, 4, true);
  src->SetDrawMode(dmBlend);
  for (auto _ : state) {
    BlockTransfer(dst.get(), 0, 0, src.get(), TRect(0, 0, 1920, 1080), dmBlend);
    benchmark::DoNotOptimize(dst->Bits());
  }
}
BENCHMARK(LayerBlendOurs)->Name("BlockTransfer dmBlend 1920x1080/ours")->Unit(benchmark::kMillisecond);

void LayerBlendPixman(benchmark::State& state) {
  auto straight = Layer(1920, 1080, 3);
  auto dst = Layer(1920, 1080, 4, true);
  std::vector<uint32_t> pre = velbench::Premultiply(straight->Bits(), size_t(1920) * 1080);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, pre.data(), 1920 * 4);
  pixman_image_t* d = Wrap(*dst);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1920, 1080);
    benchmark::DoNotOptimize(dst->Bits());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(LayerBlendPixman)->Name("BlockTransfer dmBlend 1920x1080/pixman")->Unit(benchmark::kMillisecond);

// A photo-like opaque picture: smooth gradients.
std::unique_ptr<TBitmap32> Photo(int w, int h) {
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixel(x, y, MakeColor32(x * 255 / w, y * 255 / h, (x + y) * 255 / (w + h), 255));
  return b;
}

void StretchOurs(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  auto src = Photo(1920, 1080);
  auto dst = std::make_unique<TBitmap32>();
  dst->SetSize(dw, dh);
  for (auto _ : state) {
    StretchTransfer(dst.get(), TRect(0, 0, dw, dh), src.get(), TRect(0, 0, 1920, 1080), sfLinear, dmOpaque);
    benchmark::DoNotOptimize(dst->Bits());
  }
}

void StretchPixman(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  auto src = Photo(1920, 1080);
  auto dst = std::make_unique<TBitmap32>();
  dst->SetSize(dw, dh);
  pixman_image_t* s = Wrap(*src);
  pixman_image_t* d = Wrap(*dst);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1920.0 / dw), pixman_double_to_fixed(1080.0 / dh));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::DoNotOptimize(dst->Bits());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// The write floor of a stretch: the same destination filled once with a
// constant, through the cache (memset) and past it (streaming stores). No
// stretch can write its picture faster.
void StretchFloor(benchmark::State& state) {
  const int dw = static_cast<int>(state.range(0)), dh = static_cast<int>(state.range(1));
  const bool stream = state.range(2) != 0;
  auto dst = std::make_unique<TBitmap32>();
  dst->SetSize(dw, dh);
  const size_t bytes = size_t(dw) * dh * 4;
  uint8_t fill = 0;
  for (auto _ : state) {
    ++fill;
    auto* p = reinterpret_cast<uint8_t*>(dst->Bits());
    if (!stream) {
      std::memset(p, fill, bytes);
    } else {
#if defined(__SSE2__)
      size_t i = 0;
      for (; i < bytes && reinterpret_cast<uintptr_t>(p + i) % 16 != 0; ++i) p[i] = fill;
      const __m128i v = _mm_set1_epi8(static_cast<char>(fill));
      for (; i + 64 <= bytes; i += 64) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 16), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 32), v);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 48), v);
      }
      _mm_sfence();
      std::memset(p + i, fill, bytes - i);
#else
      std::memset(p, fill, bytes);
#endif
    }
    benchmark::DoNotOptimize(dst->Bits());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(StretchOurs)->Name("StretchTransfer sfLinear 1920x1080 to 1280x720/ours")->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchPixman)->Name("StretchTransfer sfLinear 1920x1080 to 1280x720/pixman")->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchOurs)->Name("StretchTransfer sfLinear 1920x1080 to 3840x2160/ours")->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchPixman)->Name("StretchTransfer sfLinear 1920x1080 to 3840x2160/pixman")->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchFloor)->Name("StretchTransfer sfLinear 1920x1080 to 3840x2160/memset")->Args({3840, 2160, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(StretchFloor)->Name("StretchTransfer sfLinear 1920x1080 to 3840x2160/stream")->Args({3840, 2160, 1})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Like-output checks, run once outside the timing.

// Largest difference of the colour channels of two pictures. Alpha is left
// out: our blend mixes the alpha channel like a colour (the layer's own
// rule), while pixman's OVER makes an opaque background stay opaque.
int MaxColourDifference(const uint32_t* a, const uint32_t* b, size_t n) {
  int worst = 0;
  for (size_t i = 0; i < n; ++i)
    for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)));
  return worst;
}

// Blends one layer over an opaque background both ways and compares. Our
// blend divides by 256 where pixman divides by 255 and pixman rounds the
// premultiplied source first, so a channel may differ by 2. With a master
// alpha our weight (alpha x master) / 256 is cut, pixman's rounded from
// / 255, which adds one more level.
std::string CheckBlend(uint32_t master) {
  constexpr size_t n = size_t(kRow) * kRows;
  std::vector<uint32_t> src(n), ours(n), theirs;
  FillLayer(src.data(), n, 1);
  FillOpaque(ours.data(), n, 2);
  theirs = ours;
  std::vector<uint32_t> pre = velbench::Premultiply(src.data(), n);
  if (master == 255) BlendRow(src.data(), ours.data(), int32_t(n));
  else BlendRowMaster(src.data(), ours.data(), int32_t(n), master);
  EndMMX();
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, pre.data(), kRow * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, theirs.data(), kRow * 4);
  const pixman_color_t maskColour = {0, 0, 0, static_cast<uint16_t>(master * 257)};
  pixman_image_t* m = master == 255 ? nullptr : pixman_image_create_solid_fill(&maskColour);
  pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kRow, kRows);
  if (m) pixman_image_unref(m);
  pixman_image_unref(s);
  pixman_image_unref(d);
  const int worst = MaxColourDifference(ours.data(), theirs.data(), n), allowed = master == 255 ? 2 : 3;
  return worst <= allowed ? std::string()
                          : "a colour channel differs by " + std::to_string(worst) + " (at most " +
                                std::to_string(allowed) + " allowed)";
}

// Stretching: the two place their samples differently at the picture's
// edges and weigh them with different precision, so the check asks for the
// same picture within a few levels, not the same bytes.
std::string CheckStretch(int dw, int dh) {
  auto src = Photo(1920, 1080);
  TBitmap32 ours;
  ours.SetSize(dw, dh);
  StretchTransfer(&ours, TRect(0, 0, dw, dh), src.get(), TRect(0, 0, 1920, 1080), sfLinear, dmOpaque);
  std::vector<uint32_t> theirs(size_t(dw) * dh);
  pixman_image_t* s = Wrap(*src);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, theirs.data(), dw * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1920.0 / dw), pixman_double_to_fixed(1080.0 / dh));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
  pixman_image_unref(s);
  pixman_image_unref(d);
  const int worst = MaxColourDifference(ours.Bits(), theirs.data(), theirs.size());
  return worst <= 4 ? std::string() : "a colour channel differs by " + std::to_string(worst) + " (at most 4 allowed)";
}

}  // namespace Gfx32BenchCpp

int main(int argc, char** argv) {
  using namespace Gfx32BenchCpp;
  SelectBlendRoutines();
  velbench::AddCheck("BlendRow 1920", [] { return CheckBlend(255); });
  velbench::AddCheck("BlendRowMaster 1920", [] { return CheckBlend(160); });
  velbench::AddCheck("StretchTransfer sfLinear 1920x1080 to 1280x720", [] { return CheckStretch(1280, 720); });
  velbench::AddCheck("StretchTransfer sfLinear 1920x1080 to 3840x2160", [] { return CheckStretch(3840, 2160); });
  return velbench::Run(argc, argv,
                       "one thread each side; warm memory, buffers made once per case; 32-bit ARGB, ours straight "
                       "alpha, pixman premultiplied copies of the same pixels; layers over an opaque background");
}
