// Decoding speed of the picture classes against the peers, on the same bytes:
// a 12-megapixel RGBA PNG and an RGB PNG through TPNGPicture, libpng's
// simplified API and libspng; a 1920 x 1080 256-colour GIF through
// VxGIF::TGIFImage and giflib.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <spng.h>

#include <cstring>
#include <random>
#include <vector>

#include "pictures/GifLzw.h"
#include "pictures/Pictures.h"
#include "pictures/VxGIF.h"
#include "pictures/pngpicture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A photograph-like picture: smooth gradients with a little noise.
Bytes MakePng(int w, int h, bool alpha) {
  const int channels = alpha ? 4 : 3;
  Bytes pixels(size_t(w) * size_t(h) * size_t(channels));
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels)];
      const int n = int(rng() % 7);
      p[0] = uint8_t((x * 255 / w + n) & 255);
      p[1] = uint8_t((y * 255 / h + n) & 255);
      p[2] = uint8_t(((x + y) / 16 + n) & 255);
      if (alpha) p[3] = uint8_t(255 - (x * 200 / w));
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

const Bytes& PngRgba() {
  static const Bytes b = MakePng(4000, 3000, true);
  return b;
}
const Bytes& PngRgb() {
  static const Bytes b = MakePng(4000, 3000, false);
  return b;
}

const Bytes& Gif256() {
  static const Bytes b = [] {
    const int w = 1920, h = 1080;
    const size_t stride = (size_t(w) + 3) & ~size_t(3);
    Bytes dib(stride * size_t(h));
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) dib[size_t(y) * stride + size_t(x)] = uint8_t(((x / 8) ^ (y / 8)) + (rng() % 3 == 0 ? rng() % 4 : 0));
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0xF7, 0, 0};
    for (int i = 0; i < 256; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 5)});
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0});
    giflzw::EncodeGIFRaster(f, dib.data(), w, h, 8, stride, false, nullptr);
    f.push_back(';');
    return f;
  }();
  return b;
}

void OursPng(benchmark::State& state, const Bytes& file) {
  for (auto _ : state) {
    TMemoryStream m;
    m.WriteBuffer(file.data(), int64_t(file.size()));
    m.SetPosition(0);
    TPNGPicture png;
    png.LoadFromStream(&m);
    benchmark::DoNotOptimize(png.RowPointer(0));
  }
}

// Each decode makes a new image, as a picture class does.
void LibpngPng(benchmark::State& state, const Bytes& file, bool alpha) {
  for (auto _ : state) {
    Bytes out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    out.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

void SpngPng(benchmark::State& state, const Bytes& file, bool alpha) {
  for (auto _ : state) {
    Bytes out;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t size = 0;
    spng_decoded_image_size(ctx, fmt, &size);
    out.resize(size);
    spng_decode_image(ctx, out.data(), size, fmt, 0);
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Png_Rgba_Ours(benchmark::State& s) { OursPng(s, PngRgba()); }
void BM_Png_Rgba_Libpng(benchmark::State& s) { LibpngPng(s, PngRgba(), true); }
void BM_Png_Rgba_Spng(benchmark::State& s) { SpngPng(s, PngRgba(), true); }
void BM_Png_Rgb_Ours(benchmark::State& s) { OursPng(s, PngRgb()); }
void BM_Png_Rgb_Libpng(benchmark::State& s) { LibpngPng(s, PngRgb(), false); }
void BM_Png_Rgb_Spng(benchmark::State& s) { SpngPng(s, PngRgb(), false); }

void BM_Gif_Ours(benchmark::State& state) {
  const Bytes& file = Gif256();
  for (auto _ : state) {
    TMemoryStream m;
    m.WriteBuffer(file.data(), int64_t(file.size()));
    m.SetPosition(0);
    VxGIF::TGIFImage gif;
    gif.LoadFromStream(&m);
    benchmark::DoNotOptimize(gif.Width());
  }
}

void BM_Gif_Giflib(benchmark::State& state) {
  const Bytes& file = Gif256();
  struct In {
    const Bytes* f;
    size_t pos;
  };
  for (auto _ : state) {
    In in{&file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&in, [](GifFileType* g, GifByteType* d, int n) {
      auto* s = static_cast<In*>(g->UserData);
      size_t k = std::min(size_t(n), s->f->size() - s->pos);
      std::memcpy(d, s->f->data() + s->pos, k);
      s->pos += k;
      return int(k);
    }, &err);
    DGifSlurp(gif);
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &err);
  }
}

}  // namespace

BENCHMARK(BM_Png_Rgba_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Rgba_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Rgba_Spng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Rgb_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Rgb_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Rgb_Spng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif_Giflib)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  PicturesStartup();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
