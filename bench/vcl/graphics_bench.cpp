// The framework's picture classes beside their peers, on the same bytes in
// one run: loading a 6000 x 4000 24-bit BMP (ours keeps the file's layout,
// so its floor is a plain copy of the pixel bytes; stb_image, which turns
// the rows over and swaps the channels, is printed beside it), and
// decoding and saving a 6000 x 4000 JPEG at quality 90 through TJPEGImage
// against direct libjpeg-turbo calls on the same rows: both sides run the
// same library, so the ratio is the framework class's overhead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// The framework's headers first: jpeglib.h defines TRUE and FALSE as macros.
#include "bench/common/Compare.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Jpeg.h"

#include "bench/common/JpegDest.h"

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
}

// The floor: the pixel bytes copied into a new block.
void BM_BmpLoad_Memcpy(benchmark::State& state) {
  const auto& bytes = BmpBytes();
  const size_t offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | size_t(bytes[13]) << 24;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> px(new uint8_t[bytes.size() - offset]);
    std::memcpy(px.get(), bytes.data() + offset, bytes.size() - offset);
    benchmark::DoNotOptimize(px.get());
  }
}

void BM_BmpLoad_StbImage(benchmark::State& state) {
  const auto& bytes = BmpBytes();
  for (auto _ : state) {
    int w, h, n;
    stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 3);
    benchmark::DoNotOptimize(px);
    stbi_image_free(px);
  }
}

std::string CheckBmpLoad() {
  const auto& bytes = BmpBytes();
  TMemoryStream ms;
  ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  TBitmap bmp;
  bmp.LoadFromStream(&ms);
  int w, h, n;
  stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 3);
  std::string why;
  if (!px || w != kWidth || h != kHeight) why = "stb_image read another size";
  for (int y = 0; y < kHeight && why.empty(); ++y) {
    const auto* ours = static_cast<const uint8_t*>(bmp.ScanLine(y));
    const uint8_t* theirs = px + static_cast<size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth && why.empty(); ++x)
      if (ours[3 * x] != theirs[3 * x + 2] || ours[3 * x + 1] != theirs[3 * x + 1] || ours[3 * x + 2] != theirs[3 * x])
        why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
  }
  stbi_image_free(px);
  return why;
}

// The JPEG decoded as ours leaves it: blue, green, red rows, bottom-up,
// each row padded to four bytes (6000 x 3 needs none).
void DirectDecode(std::unique_ptr<uint8_t[]>& out) {
  const auto& bytes = JpegBytes();
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3, h = cinfo.output_height;
  out.reset(new uint8_t[stride * h]);
  while (cinfo.output_scanline < h) {
    JSAMPROW row = out.get() + (h - 1 - cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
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
  for (auto _ : state) {
    // Every decode makes a new picture, as ours does.
    std::unique_ptr<uint8_t[]> out;
    DirectDecode(out);
    benchmark::DoNotOptimize(out.get());
  }
}

std::string CheckJpegDecode() {
  std::unique_ptr<uint8_t[]> theirs;
  DirectDecode(theirs);
  TMemoryStream ms;
  const auto& bytes = JpegBytes();
  ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  TJPEGImage jpg;
  jpg.LoadFromStream(&ms);
  TBitmap* b = jpg.Bitmap();
  for (int y = 0; y < kHeight; ++y)
    if (std::memcmp(b->ScanLine(y), &theirs[static_cast<size_t>(kHeight - 1 - y) * kWidth * 3], kWidth * 3) != 0)
      return "row " + std::to_string(y) + " differs";
  return {};
}

using velbench::WarmDest;

// libjpeg-turbo's own encode of the picture's rows at quality 90 into Dest.
void DirectEncodeInto(WarmDest& Dest) {
  TBitmap& pic = Picture();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  Dest.Start(cinfo);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = static_cast<JSAMPROW>(pic.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Dest.Done();
}


// The picture class given the bitmap (outside the timing) saves to a stream.
void BM_JpegSave_Ours(benchmark::State& state) {
  TMemoryStream ms;
  for (auto _ : state) {
    state.PauseTiming();
    TJPEGImage jpg;
    jpg.Assign(&Picture());
    jpg.SetCompressionQuality(90);
    ms.SetSize(0);
    state.ResumeTiming();
    jpg.SaveToStream(&ms);
    benchmark::DoNotOptimize(ms.Memory());
  }
}

// The same with the bitmap handed over inside the timing, as a user's save
// of a bitmap as JPEG does (the class keeps its own copy of the bitmap).
void BM_JpegAssignSave_Ours(benchmark::State& state) {
  TMemoryStream ms;
  for (auto _ : state) {
    TJPEGImage jpg;
    jpg.Assign(&Picture());
    jpg.SetCompressionQuality(90);
    ms.SetSize(0);
    jpg.SaveToStream(&ms);
    benchmark::DoNotOptimize(ms.Memory());
  }
}

void BM_JpegSave_LibjpegTurbo(benchmark::State& state) {
  WarmDest d;
  for (auto _ : state) {
    DirectEncodeInto(d);
    benchmark::DoNotOptimize(d.Buffer);
  }
}

// Two saves into one destination, as the timed loop makes them: the first
// grows the kept buffer, the second must fit it and give the same file.
std::string CheckJpegSave() {
  WarmDest d;
  DirectEncodeInto(d);
  DirectEncodeInto(d);
  if (d.Grew) return "libjpeg-turbo's second save did not fit the buffer kept from the first";
  const std::vector<uint8_t> theirs(d.Buffer, d.Buffer + d.Size);
  const auto& ours = JpegBytes();
  return ours == theirs ? std::string() : "the files differ";
}

}  // namespace graphics_bench

int main(int argc, char** argv) {
  using namespace graphics_bench;
  auto reg = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond);
  };
  reg("BMP load 6000x4000 24-bit/ours", BM_BmpLoad_Ours);
  reg("BMP load 6000x4000 24-bit/memcpy", BM_BmpLoad_Memcpy);
  reg("BMP load 6000x4000 24-bit/stb_image", BM_BmpLoad_StbImage);
  velbench::AddCheck("BMP load 6000x4000 24-bit", CheckBmpLoad);
  reg("JPEG decode 6000x4000 q90/ours", BM_JpegDecode_Ours);
  reg("JPEG decode 6000x4000 q90/libjpeg-turbo", BM_JpegDecode_LibjpegTurbo);
  velbench::AddCheck("JPEG decode 6000x4000 q90", CheckJpegDecode);
  reg("JPEG save 6000x4000 q90/ours", BM_JpegSave_Ours);
  reg("JPEG save 6000x4000 q90/libjpeg-turbo", BM_JpegSave_LibjpegTurbo);
  velbench::AddCheck("JPEG save 6000x4000 q90", CheckJpegSave);
  reg("JPEG assign and save 6000x4000 q90/ours", BM_JpegAssignSave_Ours);
  reg("JPEG assign and save 6000x4000 q90/libjpeg-turbo", BM_JpegSave_LibjpegTurbo);
  return velbench::Run(argc, argv,
                       "one thread each side; warm memory; ours loads into a TBitmap (BGR rows, bottom-up), "
                       "stb_image into top-down RGB, the JPEG peer into BGR rows bottom-up as ours; the JPEG save "
                       "starts from the same 24-bit bottom-up rows on both sides");
}
