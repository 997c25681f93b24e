// Loading a 6000 x 4000 24-bit BMP (ours against stb_image) and decoding a
// 6000 x 4000 JPEG (ours against a direct libjpeg-turbo decode), on the same
// bytes in one run.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// The framework's headers first: jpeglib.h defines TRUE and FALSE as macros.
#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Jpeg.h"

#include <jpeglib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace graphics_bench {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A photo-like picture: smooth gradients with some texture.
TBitmap& Picture() {
  static TBitmap* bmp = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      auto* row = static_cast<uint8_t*>(b->ScanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        int n = static_cast<int>((seed >> 16) & 15);
        row[3 * x] = static_cast<uint8_t>((x * 255 / kWidth + n) & 255);
        row[3 * x + 1] = static_cast<uint8_t>((y * 255 / kHeight + n) & 255);
        row[3 * x + 2] = static_cast<uint8_t>(((x + y) * 127 / (kWidth + kHeight) + 64 + n) & 255);
      }
    }
    return b;
  }();
  return *bmp;
}

std::vector<uint8_t> Bytes(TMemoryStream& ms) {
  auto* p = static_cast<uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

const std::vector<uint8_t>& BmpBytes() {
  static std::vector<uint8_t> bytes = [] {
    TMemoryStream ms;
    Picture().SaveToStream(&ms);
    return Bytes(ms);
  }();
  return bytes;
}

const std::vector<uint8_t>& JpegBytes() {
  static std::vector<uint8_t> bytes = [] {
    TJPEGImage jpg;
    jpg.Assign(&Picture());
    jpg.SetCompressionQuality(90);
    TMemoryStream ms;
    jpg.SaveToStream(&ms);
    return Bytes(ms);
  }();
  return bytes;
}

void BM_BmpLoad_Ours(benchmark::State& state) {
  const auto& bytes = BmpBytes();
  TMemoryStream ms;
  ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  for (auto _ : state) {
    ms.SetPosition(0);
    TBitmap bmp;
    bmp.LoadFromStream(&ms);
    benchmark::DoNotOptimize(bmp.ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_BmpLoad_StbImage(benchmark::State& state) {
  const auto& bytes = BmpBytes();
  for (auto _ : state) {
    int w, h, n;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_JpegDecode_Ours(benchmark::State& state) {
  const auto& bytes = JpegBytes();
  TMemoryStream ms;
  ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  for (auto _ : state) {
    ms.SetPosition(0);
    TJPEGImage jpg;
    jpg.LoadFromStream(&ms);
    jpg.DIBNeeded();
    benchmark::DoNotOptimize(jpg.Bitmap()->ScanLine(0));
  }
}

void BM_JpegDecode_LibjpegTurbo(benchmark::State& state) {
  const auto& bytes = JpegBytes();
  for (auto _ : state) {
    // Every decode makes a new picture, as ours and stb_image's do.
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(kWidth) * kHeight * 3]);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.get() + cinfo.output_scanline * stride;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.get());
  }
}

BENCHMARK(BM_BmpLoad_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpLoad_StbImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_LibjpegTurbo)->Unit(benchmark::kMillisecond);

}  // namespace graphics_bench

int main(int argc, char** argv) {
  // Keep freed picture memory in the process: on virtual machines the kernel's
  // page faults on a fresh 72 MB block cost more than decoding it, for every
  // side alike, and would hide what is measured here.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
