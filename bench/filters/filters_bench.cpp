// The format filters beside their peers on the same bytes, from memory:
// decoding a 1920 x 1080 256-colour GIF through IEReadGIFStream and giflib's
// DGifSlurp; encoding it through IEWriteGIFStream and giflib's EGifPutLine
// with the same palette; decoding a 6000 x 4000 run-length 24-bit TGA and a
// 6000 x 4000 P6 PNM through our readers and stb_image (compiled here for
// the TGA, PNM and PSD cases). VELMORA_BENCH_SIZE gives the TGA and PNM
// picture another size (the case names stay).
//
// Output layouts: our GIF reader gives an ie8p bitmap (indexes and palette,
// NativePixelFormat), giflib its raster of indexes; our TGA and PNM readers
// give ie24RGB rows (blue, green, red), stb_image packed red, green, blue.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_ONLY_PSD
#include <stb/stb_image.h>
// The shared header includes stb_image again, for its declarations only.
#undef STB_IMAGE_IMPLEMENTATION

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/filters/filters_bench.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/giffilt.h"
#include "imagelib/filters/pnmfilt.h"
#include "imagelib/filters/tgafilt.h"
#include "imagelib/io/pictorio.h"

namespace filters_bench {

// ---------------------------------------------------------------------------
// GIF

constexpr int kGifW = 1920, kGifH = 1080;

// A 256-colour picture of 8 x 8 blocks with some noise, and its palette.
TIEBitmap& GifPicture() {
  // Both GIF encoders and, through Gif256, both decoders start from this one bitmap. The test for
  // emptiness covers the palette as well as the pixels, so both are set on the first call and
  // later calls return the finished picture.
  static TIEBitmap b;
  if (b.IsEmpty()) {
    MadeOnce(b, kGifW, kGifH, ie8p, 7, [](uint8_t* Row, int Y, std::mt19937& Rng) {
      // The block value is an exclusive or of the block's column and row: at x = 1000, Y = 500 it
      // is 125 ^ 62 = 67. About one pixel in three then draws an addition of 0 to 3. Where a block
      // is already 255 the sum wraps in the byte, 255 + 3 giving 2, which is still a valid index.
      for (int x = 0; x < kGifW; ++x) Row[x] = uint8_t(((x / 8) ^ (Y / 8)) + (Rng() % 3 == 0 ? Rng() % 4 : 0));
    });
    // The last component wraps modulo 256 (i = 40 gives 280, stored as 24). The first one is i
    // itself, so no two entries are the same colour.
    for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, TIEColorTripleRec{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  }
  return b;
}

Bytes WriteOurGif() {
  TMemoryStream s;
  TCall c;
  IEWriteGIFStream(&s, &GifPicture(), c.Params, c.Progress);
  // The filter reports failure through the flag that Progress points to. The decode cases need
  // this file, so the process stops here rather than time a broken one.
  if (c.Aborting) std::abort();
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

// Encoded on the first call and kept until exit, so our reader and giflib are handed the same
// bytes and the encoding is not repeated for each decode.
const Bytes& Gif256() {
  static const Bytes bytes = WriteOurGif();
  return bytes;
}

void OurGifDecode(TIEBitmap& Out) {
  TIEMemStream s(Gif256().data(), int32_t(Gif256().size()));
  TCall c;
  c.Params.NativePixelFormat = true;
  int32_t frames = 0;
  // The reader may hand back a mask through this pointer, and the caller then owns it. It starts
  // null, so the delete below does nothing when no mask was made.
  TIEMask* mask = nullptr;
  IEReadGIFStream(&s, &Out, frames, c.Params, c.Progress, false, mask, false);
  delete mask;
}

struct GifIn {
  const Bytes* b;
  size_t pos;
};

// giflib's read callback. pos never passes the end of the bytes, so the subtraction cannot wrap.
// Near the end fewer than n bytes are copied, and after it 0 is returned, which giflib takes as a
// failed read.
int ReadGifBytes(GifFileType* g, GifByteType* d, int n) {
  auto* s = static_cast<GifIn*>(g->UserData);
  const size_t k = std::min(size_t(n), s->b->size() - s->pos);
  std::memcpy(d, s->b->data() + s->pos, k);
  s->pos += k;
  return int(k);
}

// Calls Use with giflib's raster of the first frame.
template <typename F>
void GiflibDecode(F&& Use) {
  // giflib keeps only a pointer to this cursor, so it has to live until DGifCloseFile.
  GifIn in{&Gif256(), 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, ReadGifBytes, &err);
  DGifSlurp(gif);
  // The raster belongs to gif and is freed by the close below, so Use must finish with it here and
  // not keep the pointer.
  Use(gif->SavedImages[0].RasterBits);
  DGifCloseFile(gif, &err);
}

void BM_GifDecode_Ours(benchmark::State& state) {
  TIEBitmap out;
  out.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    OurGifDecode(out);
    benchmark::DoNotOptimize(out.Scanline(0));
  }
}

void BM_GifDecode_Giflib(benchmark::State& state) {
  for (auto _ : state) GiflibDecode([](const GifByteType* r) { benchmark::DoNotOptimize(r[0]); });
}

void BM_GifEncode_Ours(benchmark::State& state) {
  TMemoryStream s;
  for (auto _ : state) {
    // The stream is reused between runs. Without emptying and rewinding it, each run would write
    // after the previous file. The TCall is new each time, so an abort flag cannot carry over.
    s.SetSize(0);
    s.SetPosition(0);
    TCall c;
    IEWriteGIFStream(&s, &GifPicture(), c.Params, c.Progress);
    benchmark::DoNotOptimize(s.Memory());
  }
}

// Appends to the Bytes given to EGifOpen. Returning n tells giflib that the whole block was taken;
// a smaller count would count as a write error.
int WriteGifBytes(GifFileType* g, const GifByteType* d, int n) {
  static_cast<Bytes*>(g->UserData)->insert(static_cast<Bytes*>(g->UserData)->end(), d, d + n);
  return n;
}

Bytes GiflibEncode() {
  Bytes out;
  // 2 MiB is 2,097,152 bytes, just over the 2,073,600 pixels of the picture at one byte each, so
  // the vector seldom or never has to grow while giflib writes.
  out.reserve(2 << 20);
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteGifBytes, &err);
  GifColorType colours[256];
  TIEBitmap& b = GifPicture();
  for (int i = 0; i < 256; ++i) {
    const TIEColorTripleRec c = b.GetPaletteEntry(i);
    colours[i] = GifColorType{c.rgbtRed, c.rgbtGreen, c.rgbtBlue};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // giflib wants the screen first, then the image, then its rows from top to bottom. The palette
  // goes in as the global one, so the image descriptor below passes no map of its own.
  EGifPutScreenDesc(gif, kGifW, kGifH, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kGifW, kGifH, false, nullptr);
  for (int y = 0; y < kGifH; ++y) EGifPutLine(gif, static_cast<GifPixelType*>(b.Scanline(y)), kGifW);
  // Closing writes the end of the file, so out is complete only after this call. The screen
  // descriptor took its own copy of the map, which is why ours is freed separately.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

void BM_GifEncode_Giflib(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GiflibEncode().data());
}

// ---------------------------------------------------------------------------
// TGA and PNM

// 24-bit rows of short runs and smooth gradients, as in a scan with flat areas.
TIEBitmap& BigPicture() {
  static TIEBitmap b;
  // Static, so that the lambda can read it without a capture.
  static const velbench::Size size = velbench::PictureSize(6000, 4000);
  return MadeOnce(b, size.w, size.h, ie24RGB, 11, [](uint8_t* Row, int Y, std::mt19937& Rng) {
    for (int x = 0; x < size.w; ++x) {
      // One diagonal band of 64-pixel blocks in three is flat. There the first channel changes
      // every 24 pixels and the third every 40, which leaves runs for the TGA coder; elsewhere the
      // noise breaks most of them up.
      const bool flat = ((x / 64) + (Y / 64)) % 3 == 0;
      const uint32_t noise = flat ? 0 : Rng() % 6;
      Row[3 * x] = uint8_t(x / 24 + noise);
      // At 6000 x 4000 this is the only channel that can wrap: 3999 / 16 + 5 * 3 = 264 is stored
      // as 8, while the first reaches at most 249 + 5 = 254 and the third 249.
      Row[3 * x + 1] = uint8_t(Y / 16 + (flat ? 0 : noise * 3));
      Row[3 * x + 2] = uint8_t((x + Y) / 40);
    }
  });
}

Bytes Written(void (*Write)(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&)) {
  TMemoryStream s;
  TCall c;
  c.Params.TGACompressed = true;
  Write(&s, &BigPicture(), c.Params, c.Progress);
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

const Bytes& TgaRle() {
  // The TGA writer takes a fifth argument, so a lambda without captures adapts it to the pointer
  // type Written expects. The PNM writer fits as it is.
  static const Bytes bytes = Written([](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) {
    IEWriteTGAStream(S, B, P, R, nullptr);
  });
  return bytes;
}

const Bytes& PnmP6() {
  static const Bytes bytes = Written(IEWritePNMStream);
  return bytes;
}

// This signature is the one BM_Ours and SameAsStb take as a template argument, so the check and
// the timed case run the same call.
void OurTga(const Bytes& In, TIEBitmap& Out) {
  TIEMemStream s(In.data(), int32_t(In.size()));
  TCall c;
  TIEMask* mask = nullptr;
  IEReadTGAStream(&s, &Out, c.Params, c.Progress, false, mask, false);
  delete mask;
}

void OurPnm(const Bytes& In, TIEBitmap& Out) {
  TIEMemStream s(In.data(), int32_t(In.size()));
  TCall c;
  IEReadPNMStream(&s, &Out, c.Params, c.Progress, false);
}

void Register() {
  velbench::AddCheck("GIF decode 1920x1080 256 colours", [] {
    TIEBitmap ours;
    ours.MinFileSize = INT64_MAX;
    OurGifDecode(ours);
    std::string diff;
    GiflibDecode([&](const GifByteType* r) {
      // giflib's raster is packed, so row y starts at y * kGifW, while our rows are reached
      // through Scanline. The loop stops at the first row that differs and names it.
      for (int y = 0; y < kGifH && diff.empty(); ++y)
        if (std::memcmp(ours.Scanline(y), r + size_t(y) * kGifW, kGifW) != 0) diff = "row " + std::to_string(y);
    });
    return diff;
  });
  velbench::AddCheck("GIF encode 1920x1080 256 colours", [] {
    // giflib's file and ours decode to the same indexes.
    const Bytes theirs = GiflibEncode();
    // Both files go through our reader, so a difference in the indexes comes from the encoders and
    // not from two decoders.
    TIEMemStream s(theirs.data(), int32_t(theirs.size()));
    TCall c;
    c.Params.NativePixelFormat = true;
    int32_t frames = 0;
    TIEMask* mask = nullptr;
    TIEBitmap back;
    IEReadGIFStream(&s, &back, frames, c.Params, c.Progress, false, mask, false);
    delete mask;
    TIEBitmap ours;
    OurGifDecode(ours);
    for (int y = 0; y < kGifH; ++y)
      if (c.Aborting || std::memcmp(back.Scanline(y), ours.Scanline(y), kGifW) != 0) return std::string("indexes differ");
    return std::string();
  });
  velbench::AddCheck("TGA RLE 24-bit decode 6000x4000", SameAsStb<OurTga, TgaRle>);
  velbench::AddCheck("PNM P6 decode 6000x4000", SameAsStb<OurPnm, PnmP6>);
  const auto unit = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("GIF decode 1920x1080 256 colours/ours", BM_GifDecode_Ours)->Unit(unit);
  benchmark::RegisterBenchmark("GIF decode 1920x1080 256 colours/giflib", BM_GifDecode_Giflib)->Unit(unit);
  benchmark::RegisterBenchmark("GIF encode 1920x1080 256 colours/ours", BM_GifEncode_Ours)->Unit(unit);
  benchmark::RegisterBenchmark("GIF encode 1920x1080 256 colours/giflib", BM_GifEncode_Giflib)->Unit(unit);
  benchmark::RegisterBenchmark("TGA RLE 24-bit decode 6000x4000/ours", BM_Ours<OurTga, TgaRle>)->Unit(unit);
  benchmark::RegisterBenchmark("TGA RLE 24-bit decode 6000x4000/stb_image", BM_Stb<TgaRle>)->Unit(unit);
  benchmark::RegisterBenchmark("PNM P6 decode 6000x4000/ours", BM_Ours<OurPnm, PnmP6>)->Unit(unit);
  benchmark::RegisterBenchmark("PNM P6 decode 6000x4000/stb_image", BM_Stb<PnmP6>)->Unit(unit);
}

}  // namespace filters_bench

int main(int argc, char** argv) {
  // The cases call the library's filters while Run is working, so the library is set up before
  // anything is registered and closed only after Run has returned; rc holds the result meanwhile.
  IEInitializeLibrary();
  filters_bench::Register();
  filters_bench::RegisterJ2000Benchmarks();
  filters_bench::RegisterPsdBenchmarks();
  filters_bench::RegisterRawBenchmarks();
  const int rc = velbench::Run(argc, argv, "one thread each side; warm memory; from memory; GIF as indexes on both "
                                           "sides, TGA and PNM as 24-bit rows (BGR ours, RGB stb_image); "
                                           "JPEG 2000 as 24-bit rows ours, component planes OpenJPEG; "
                                           "PSD as 24-bit rows ours, packed RGB stb_image; "
                                           "camera RAW as 24-bit rows ours, libraw's memory image (OpenMP "
                                           "threads as the process is allowed); the TGA and PNM cases take "
                                           "their picture size from VELMORA_BENCH_SIZE when it is set");
  IEFinalizeLibrary();
  return rc;
}
