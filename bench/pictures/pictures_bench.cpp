// The picture classes beside their peers on the same bytes: decoding
// 12-megapixel PNGs (RGB and RGBA, 8 and 16 bits, interlaced) through
// TPNGPicture, libpng and libspng; saving a PNG with the class's default
// settings and with libpng's defaults; decoding and saving a 1920 x 1080
// 256-colour GIF through VxGIF::TGIFImage and giflib.
//
// Output layouts: ours keeps the display bitmap (BGR rows, bottom-up; alpha
// and the low bytes of 16-bit samples in planes beside it). The PNG peers
// decode to the file's own sample layout (RGB or RGBA, 16-bit samples big
// endian), the least work they can do. The GIF peer gives palette indices;
// "giflib+32bit" adds the expansion to 32-bit pixels that our class makes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <spng.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/PngPeers.h"
#include "gfx32/Gfx32.h"
#include "pictures/GifLzw.h"
#include "pictures/Pictures.h"
#include "pictures/AnimGIF.h"
#include "pictures/VxGIF.h"
#include "pictures/pngpicture.h"
#include "platform/vcl/Graphics.h"
#include "tests/support/HostileGif.h"

#include <jpeglib.h>

namespace pictures_bench {

using Bytes = std::vector<uint8_t>;
using velbench::LibpngDecode;
using velbench::MakeSamples;
using velbench::SpngDecode;
using velbench::WritePng;

struct PngCase {
  const char* name;
  int channels;  // 3 or 4
  int depth;     // 8 or 16
  bool interlaced;
};

constexpr int kW = 4000, kH = 3000;
const PngCase kPngCases[] = {
    {"PNG decode 12MP RGB8", 3, 8, false},   {"PNG decode 12MP RGBA8", 4, 8, false},
    {"PNG decode 12MP RGB16", 3, 16, false}, {"PNG decode 12MP RGBA16", 4, 16, false},
    {"PNG decode 12MP RGB8 Adam7", 3, 8, true},
};

const Bytes& PngFile(size_t i) {
  static Bytes files[std::size(kPngCases)];
  if (files[i].empty()) {
    const PngCase& c = kPngCases[i];
    files[i] = WritePng(MakeSamples(kW, kH, c.channels, c.depth), kW, kH, c.channels, c.depth, c.interlaced);
  }
  return files[i];
}

TMemoryStream* StreamOf(const Bytes& b) {
  auto* m = new TMemoryStream;
  m->WriteBuffer(b.data(), int64_t(b.size()));
  m->SetPosition(0);
  return m;
}

// Runs Body once untimed, then once per iteration. The cold GIF save cases
// hand the process's freed memory back to the system (malloc_trim) before
// each of their iterations; with the repetitions of all cases interleaved,
// a side that ran after one of them would fault its whole working memory
// back in (and zero it) inside its timing, four times slower on the
// 16-bit pictures. The untimed run touches that memory first, so a side's
// time does not depend on what ran before it.
template <class F>
void WarmThenTime(benchmark::State& state, F&& Body) {
  Body();
  for (auto _ : state) Body();
}

// Each decode makes a new picture, as loading a file does; the file stays
// in one memory stream.
void PngOurs(benchmark::State& state, size_t i) {
  std::unique_ptr<TMemoryStream> m(StreamOf(PngFile(i)));
  WarmThenTime(state, [&] {
    m->SetPosition(0);
    TPNGPicture png;
    png.LoadFromStream(m.get());
    benchmark::DoNotOptimize(png.RowPointer(0));
  });
}

void PngPeer(benchmark::State& state, size_t i, void (*decode)(const Bytes&, Bytes&)) {
  Bytes out;
  WarmThenTime(state, [&] {
    decode(PngFile(i), out);
    benchmark::DoNotOptimize(out.data());
  });
}

// Our picture's samples in the file's layout, for the checks.
Bytes OursAsFileSamples(TPNGPicture& png, int channels, int depth) {
  const int w = png.Width(), h = png.Height(), bps = depth / 8;
  Bytes out(size_t(w) * size_t(h) * size_t(channels) * size_t(bps));
  size_t o = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* hi = png.RowPointer(y);
    const uint8_t* lo = depth == 16 ? png.LowByteRowPointer(y) : nullptr;
    const uint8_t* a = png.AlphaRowPointer(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        if (c == 3) {
          out[o++] = a[x];
          if (bps == 2) out[o++] = 0;  // the low byte of alpha is not kept
        } else {
          out[o++] = hi[3 * x + 2 - c];
          if (bps == 2) out[o++] = lo[3 * x + 2 - c];
        }
      }
  }
  return out;
}

std::string CheckPngDecode(size_t i) {
  const PngCase& c = kPngCases[i];
  Bytes spng, libpng;
  SpngDecode(PngFile(i), spng);
  LibpngDecode(PngFile(i), libpng);
  if (spng != libpng) return "libpng and libspng disagree";
  std::unique_ptr<TMemoryStream> m(StreamOf(PngFile(i)));
  TPNGPicture png;
  png.LoadFromStream(m.get());
  if (c.depth == 16 && c.channels == 4)
    for (size_t k = 7; k < spng.size(); k += 8) spng[k] = 0;
  return OursAsFileSamples(png, c.channels, c.depth) == spng ? std::string() : "our samples differ from libspng's";
}

// ---------------------------------------------------------------------------
// PNG save: a picture held by TPNGPicture saved with the class's defaults
// (or with libpng's: level 6, every filter on offer); libpng saves the same
// rows with its own defaults. Two pictures: the synthetic 12-megapixel one
// and a photograph from the corpora.

struct SaveSource {
  int w, h;
  Bytes rgb;  // top-down RGB rows
};

const SaveSource& Synthetic() {
  static const SaveSource s{kW, kH, MakeSamples(kW, kH, 3, 8)};
  return s;
}

// The photograph the image library's benchmark reduces, decoded by
// libjpeg-turbo (the synthetic picture stands in when it is missing).
const SaveSource& Photograph() {
  static const SaveSource s = [] {
    const std::string file = std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/xmp_test.jpg";
    if (!std::filesystem::exists(file)) return Synthetic();
    std::ifstream in(file, std::ios::binary);
    const Bytes jpg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpg.data(), static_cast<unsigned long>(jpg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    SaveSource p{int(cinfo.output_width), int(cinfo.output_height), {}};
    p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = p.rgb.data() + size_t(cinfo.output_scanline) * size_t(p.w) * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return p;
  }();
  return s;
}

std::unique_ptr<TPNGPicture> PictureOf(const SaveSource& src, bool libpngSettings) {
  auto p = std::make_unique<TPNGPicture>();
  std::unique_ptr<TMemoryStream> m(StreamOf(WritePng(src.rgb, src.w, src.h, 3, 8, false, 1)));
  p->LoadFromStream(m.get());
  if (libpngSettings) {
    p->DeflateLevel = 6;
    p->FilterChoice = 0x1F;
  }
  return p;
}

Bytes SaveOurs(TPNGPicture& png, TMemoryStream& m) {
  m.SetSize(0);
  png.SaveToStream(&m);
  return Bytes(static_cast<uint8_t*>(m.Memory()), static_cast<uint8_t*>(m.Memory()) + m.Size());
}

void PngSaveOurs(benchmark::State& state, const SaveSource& (*src)(), bool libpngSettings) {
  auto png = PictureOf(src(), libpngSettings);
  TMemoryStream m;
  WarmThenTime(state, [&] {
    m.SetSize(0);
    png->SaveToStream(&m);
    benchmark::DoNotOptimize(m.Memory());
  });
}

void PngSaveLibpng(benchmark::State& state, const SaveSource& (*src)()) {
  Bytes out;
  WarmThenTime(state, [&] {
    out = WritePng(src().rgb, src().w, src().h, 3, 8, false);
    benchmark::DoNotOptimize(out.data());
  });
}

std::string CheckPngSave(const SaveSource& src, bool libpngSettings) {
  TMemoryStream m;
  auto png = PictureOf(src, libpngSettings);
  const Bytes ours = SaveOurs(*png, m);
  const Bytes theirs = WritePng(src.rgb, src.w, src.h, 3, 8, false);
  std::printf("  file sizes: ours %zu bytes, libpng %zu bytes (ratio %.3f)\n", ours.size(), theirs.size(),
              double(ours.size()) / double(theirs.size()));
  Bytes a, b;
  SpngDecode(ours, a);
  SpngDecode(theirs, b);
  return a == b ? std::string() : "the two files decode to different pixels";
}

// ---------------------------------------------------------------------------
// GIF

constexpr int kGifW = 1920, kGifH = 1080;

const Bytes& GifIndices() {
  static const Bytes b = [] {
    Bytes px(size_t(kGifW) * kGifH);
    std::mt19937 rng(3);
    for (int y = 0; y < kGifH; ++y)
      for (int x = 0; x < kGifW; ++x)
        px[size_t(y) * kGifW + size_t(x)] = uint8_t(((x / 8) ^ (y / 8)) + (rng() % 3 == 0 ? rng() % 4 : 0));
    return px;
  }();
  return b;
}

uint8_t PaletteEntry(int i, int c) { return uint8_t(c == 0 ? i : c == 1 ? 255 - i : i * 5); }

const Bytes& Gif256() {
  static const Bytes b = [] {
    const int w = kGifW, h = kGifH;
    const size_t stride = (size_t(w) + 3) & ~size_t(3);
    Bytes dib(stride * size_t(h));
    // The raster encoder takes bottom-up rows, as a DIB holds them.
    for (int y = 0; y < h; ++y)
      std::memcpy(&dib[size_t(h - 1 - y) * stride], &GifIndices()[size_t(y) * w], size_t(w));
    Bytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0xF7, 0, 0};
    for (int i = 0; i < 256; ++i) f.insert(f.end(), {PaletteEntry(i, 0), PaletteEntry(i, 1), PaletteEntry(i, 2)});
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0});
    giflzw::EncodeGIFRaster(f, dib.data(), w, h, 8, stride, false, nullptr);
    f.push_back(';');
    return f;
  }();
  return b;
}

void BM_GifDecode_Ours(benchmark::State& state) {
  std::unique_ptr<TMemoryStream> m(StreamOf(Gif256()));
  for (auto _ : state) {
    m->SetPosition(0);
    VxGIF::TGIFImage gif;
    gif.LoadFromStream(m.get());
    benchmark::DoNotOptimize(gif.Width());
  }
}

struct GifIn {
  const Bytes* f;
  size_t pos;
};

int ReadGifBytes(GifFileType* g, GifByteType* d, int n) {
  auto* s = static_cast<GifIn*>(g->UserData);
  const size_t k = std::min(size_t(n), s->f->size() - s->pos);
  std::memcpy(d, s->f->data() + s->pos, k);
  s->pos += k;
  return int(k);
}

// giflib's decode; with out, the frame expanded to 32-bit BGRA as well.
void GiflibDecode(std::vector<uint32_t>* out) {
  GifIn in{&Gif256(), 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, ReadGifBytes, &err);
  DGifSlurp(gif);
  const GifByteType* idx = gif->SavedImages[0].RasterBits;
  if (out) {
    const ColorMapObject* map = gif->SColorMap;
    uint32_t lut[256] = {};
    for (int i = 0; i < map->ColorCount; ++i)
      lut[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
               map->Colors[i].Blue;
    out->resize(size_t(gif->SWidth) * size_t(gif->SHeight));
    for (size_t k = 0; k < out->size(); ++k) (*out)[k] = lut[idx[k]];
  }
  benchmark::DoNotOptimize(idx);
  DGifCloseFile(gif, &err);
}

void BM_GifDecode_Giflib(benchmark::State& state) {
  for (auto _ : state) GiflibDecode(nullptr);
}

void BM_GifDecode_Giflib32(benchmark::State& state) {
  std::vector<uint32_t> out;
  for (auto _ : state) GiflibDecode(&out);
}

std::string CheckGifDecode() {
  std::vector<uint32_t> theirs;
  GiflibDecode(&theirs);
  std::unique_ptr<TMemoryStream> m(StreamOf(Gif256()));
  VxGIF::TGIFImage gif;
  gif.LoadFromStream(m.get());
  TBitmap* bmp = gif.ActiveBitmap();
  if (!bmp || bmp->Width() != kGifW || bmp->Height() != kGifH) return "our frame has another size";
  for (int y = 0; y < kGifH; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp->ScanLine(y));
    const int bytes = bmp->PixelFormat() == pf32bit ? 4 : 3;
    for (int x = 0; x < kGifW; ++x) {
      const uint32_t t = theirs[size_t(y) * kGifW + size_t(x)];
      const uint8_t* p = row + size_t(x) * size_t(bytes);
      if (p[0] != (t & 0xFF) || p[1] != ((t >> 8) & 0xFF) || p[2] != ((t >> 16) & 0xFF))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
    }
  }
  return {};
}

// GIF save: the picture class given an 8-bit bitmap writes a file; giflib
// encodes the same indices with the same palette. (Saving a picture that
// was loaded from a file writes its stored raster again and is not timed.)

// The same indices and palette as an 8-bit bitmap, the way a picture the
// user made reaches the GIF class.
TBitmap& Bitmap8() {
  static TBitmap* bmp = [] {
    const uint32_t stride = (kGifW + 3) & ~3u, offset = 14 + 40 + 1024, size = offset + stride * kGifH;
    Bytes f(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) f[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, kGifW);
    put32(22, kGifH);
    f[26] = 1;
    f[28] = 8;
    put32(46, 256);
    for (int i = 0; i < 256; ++i) {
      f[54 + 4 * size_t(i)] = PaletteEntry(i, 2);
      f[55 + 4 * size_t(i)] = PaletteEntry(i, 1);
      f[56 + 4 * size_t(i)] = PaletteEntry(i, 0);
    }
    for (int y = 0; y < kGifH; ++y)
      std::memcpy(&f[offset + size_t(kGifH - 1 - y) * stride], &GifIndices()[size_t(y) * kGifW], kGifW);
    std::unique_ptr<TMemoryStream> m(StreamOf(f));
    auto* b = new TBitmap;
    b->LoadFromStream(m.get());
    return b;
  }();
  return *bmp;
}

Bytes SaveBitmapAsGif(TMemoryStream& m) {
  m.SetSize(0);
  VxGIF::TGIFImage gif;
  gif.Assign(&Bitmap8());
  gif.SaveToStream(&m);
  return Bytes(static_cast<uint8_t*>(m.Memory()), static_cast<uint8_t*>(m.Memory()) + m.Size());
}

// Cold runs hand the freed memory back to the system before each iteration
// (outside the timing), so that each side's output and working memory is
// touched for the first time inside it, as in a program's first save.
void ReleaseFreedMemory(benchmark::State& state) {
  state.PauseTiming();
  malloc_trim(0);
  state.ResumeTiming();
}

void BM_GifSaveBitmap_Ours(benchmark::State& state, bool cold) {
  TMemoryStream warm;
  for (auto _ : state) {
    if (cold) ReleaseFreedMemory(state);
    TMemoryStream fresh;
    TMemoryStream& m = cold ? fresh : warm;
    m.SetSize(0);
    VxGIF::TGIFImage gif;
    gif.Assign(&Bitmap8());
    gif.SaveToStream(&m);
    benchmark::DoNotOptimize(m.Memory());
  }
}

// giflib writing into a byte vector.
GifFileType* OpenGifWriter(Bytes* out) {
  int err = 0;
  return EGifOpen(out, [](GifFileType* g, const GifByteType* d, int n) {
    auto* o = static_cast<Bytes*>(g->UserData);
    o->insert(o->end(), d, d + n);
    return n;
  }, &err);
}

// The file giflib writes, into out (emptied first; its capacity is kept).
void GiflibEncode(Bytes& out) {
  out.clear();
  int err = 0;
  GifFileType* gif = OpenGifWriter(&out);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {PaletteEntry(i, 0), PaletteEntry(i, 1), PaletteEntry(i, 2)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kGifW, kGifH, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kGifW, kGifH, false, nullptr);
  for (int y = 0; y < kGifH; ++y)
    EGifPutLine(gif, const_cast<GifPixelType*>(&GifIndices()[size_t(y) * kGifW]), kGifW);
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
}

void BM_GifSave_Giflib(benchmark::State& state, bool cold) {
  Bytes warm;
  for (auto _ : state) {
    if (cold) ReleaseFreedMemory(state);
    Bytes fresh;
    Bytes& out = cold ? fresh : warm;
    GiflibEncode(out);
    benchmark::DoNotOptimize(out.data());
  }
}

// Both files decode (through giflib) to the same colours.
std::string CheckGifSave() {
  TMemoryStream m;
  const Bytes ours = SaveBitmapAsGif(m);
  Bytes theirs;
  GiflibEncode(theirs);
  std::printf("  GIF save file sizes: ours %zu bytes, giflib %zu bytes\n", ours.size(), theirs.size());
  auto decode = [](const Bytes& f) {
    GifIn in{&f, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&in, ReadGifBytes, &err);
    std::vector<uint32_t> px;
    if (gif && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
      const ColorMapObject* map = gif->SavedImages[0].ImageDesc.ColorMap ? gif->SavedImages[0].ImageDesc.ColorMap
                                                                          : gif->SColorMap;
      const SavedImage& im = gif->SavedImages[0];
      px.resize(size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height));
      for (size_t k = 0; k < px.size(); ++k) {
        const GifColorType c = map->Colors[im.RasterBits[k]];
        px[k] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    }
    if (gif) DGifCloseFile(gif, &err);
    return px;
  };
  const auto a = decode(ours), b = decode(theirs);
  if (a.empty() || a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " " + std::to_string(b.size());
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return "pixel " + std::to_string(k) + ": " + std::to_string(a[k]) + " against " + std::to_string(b[k]);
  return {};
}

// ---------------------------------------------------------------------------
// The animating GIF class: decoding the 256-colour picture and a 100-frame
// animation with local tables against giflib's DGifSlurp, and encoding the
// animation's frames against giflib's EGifSpew from the same indices and
// tables.

// The frames' size: 640 x 480 unless VELMORA_BENCH_SIZE names another.
const velbench::Size kAnimSize = velbench::PictureSize(640, 480);
const int kAnimW = kAnimSize.w, kAnimH = kAnimSize.h;
constexpr int kAnimFrames = 100;

struct AnimSource {
  std::vector<Bytes> indices;
  std::vector<std::array<uint8_t, 768>> tables;
};

const AnimSource& Anim() {
  static const AnimSource a = [] {
    AnimSource s;
    std::mt19937 rng(9);
    for (int f = 0; f < kAnimFrames; ++f) {
      Bytes px(size_t(kAnimW) * kAnimH);
      for (int y = 0; y < kAnimH; ++y)
        for (int x = 0; x < kAnimW; ++x)
          px[size_t(y) * kAnimW + size_t(x)] =
              uint8_t((((x + 3 * f) / 16) ^ ((y + f) / 16)) + (rng() % 5 == 0 ? rng() % 8 : 0));
      s.indices.push_back(std::move(px));
      std::array<uint8_t, 768> t{};
      for (int i = 0; i < 768; ++i) t[size_t(i)] = uint8_t(i * 7 + f);
      s.tables.push_back(t);
    }
    return s;
  }();
  return a;
}

Bytes GiflibSpewAnim() {
  Bytes out;
  GifFileType* gif = OpenGifWriter(&out);
  gif->SWidth = kAnimW;
  gif->SHeight = kAnimH;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = 0;
  gif->SColorMap = nullptr;
  for (int f = 0; f < kAnimFrames; ++f) {
    SavedImage* si = GifMakeSavedImage(gif, nullptr);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = {Anim().tables[size_t(f)][size_t(3 * i)], Anim().tables[size_t(f)][size_t(3 * i + 1)],
                    Anim().tables[size_t(f)][size_t(3 * i + 2)]};
    si->ImageDesc = {0, 0, kAnimW, kAnimH, false, GifMakeMapObject(256, colours)};
    si->RasterBits = static_cast<GifByteType*>(std::malloc(size_t(kAnimW) * kAnimH));
    std::memcpy(si->RasterBits, Anim().indices[size_t(f)].data(), size_t(kAnimW) * kAnimH);
  }
  // EGifSpew closes the file but leaves the saved images to the caller.
  SavedImage* images = gif->SavedImages;
  const int count = gif->ImageCount;
  EGifSpew(gif);
  for (int i = 0; i < count; ++i) {
    std::free(images[i].RasterBits);
    GifFreeMapObject(images[i].ImageDesc.ColorMap);
    GifFreeExtensions(&images[i].ExtensionBlockCount, &images[i].ExtensionBlocks);
  }
  std::free(images);
  return out;
}

const Bytes& AnimFile() {
  static const Bytes b = GiflibSpewAnim();
  return b;
}

// The animation as our picture, built once.
AnimGIF::TGIFImage& AnimPicture() {
  static AnimGIF::TGIFImage* gif = [] {
    auto* g = new AnimGIF::TGIFImage();
    for (int f = 0; f < kAnimFrames; ++f) {
      auto* frame = new AnimGIF::TGIFSubImage(g);
      frame->ChangeBounds(0, 0, kAnimW, kAnimH);
      for (int i = 0; i < 256; ++i) {
        const uint8_t* t = &Anim().tables[size_t(f)][size_t(3 * i)];
        frame->ColorMap()->Add(TColor(RGB(t[0], t[1], t[2])));
      }
      std::memcpy(frame->Data(), Anim().indices[size_t(f)].data(), size_t(kAnimW) * kAnimH);
      g->AddSubImage(frame);
    }
    return g;
  }();
  return *gif;
}

// A read-only stream over bytes the caller keeps: our decoder reads the
// file where it lies in memory, as giflib's reader does, with no copy of it
// made inside the timing.
class TBytesView : public TCustomMemoryStream {
 public:
  explicit TBytesView(const Bytes& b) { SetPointer(const_cast<uint8_t*>(b.data()), int64_t(b.size())); }
};

void AnimDecodeOurs(benchmark::State& state, const Bytes* (*file)()) {
  for (auto _ : state) {
    TBytesView m(*file());
    AnimGIF::TGIFImage gif;
    gif.LoadFromStream(&m);
    benchmark::DoNotOptimize(gif.Count());
  }
}

void AnimDecodeGiflib(benchmark::State& state, const Bytes* (*file)()) {
  for (auto _ : state) {
    GifIn in{file(), 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&in, ReadGifBytes, &err);
    DGifSlurp(gif);
    benchmark::DoNotOptimize(gif->ImageCount);
    DGifCloseFile(gif, &err);
  }
}

const Bytes* StillFile() { return &Gif256(); }
const Bytes* AnimationFile() { return &AnimFile(); }

Bytes SaveAnim(AnimGIF::TGIFEncodingKind kind) {
  AnimPicture().Compression = kind;
  TMemoryStream m;
  AnimPicture().SaveToStream(&m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return Bytes(p, p + m.Size());
}

void AnimEncodeOurs(benchmark::State& state, AnimGIF::TGIFEncodingKind kind) {
  AnimPicture();
  for (auto _ : state) {
    Bytes out = SaveAnim(kind);
    benchmark::DoNotOptimize(out.data());
  }
}

void AnimEncodeGiflib(benchmark::State& state) {
  for (auto _ : state) {
    Bytes out = GiflibSpewAnim();
    benchmark::DoNotOptimize(out.data());
  }
}

// giflib's frames of a file: every frame's indices and effective table.
bool SlurpFrames(const Bytes& f, std::vector<Bytes>& indices, std::vector<Bytes>& tables) {
  GifIn in{&f, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, ReadGifBytes, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  for (int i = 0; ok && i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    indices.emplace_back(s.RasterBits, s.RasterBits + size_t(s.ImageDesc.Width) * size_t(s.ImageDesc.Height));
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    Bytes t;
    for (int c = 0; map && c < map->ColorCount; ++c) t.insert(t.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    tables.push_back(std::move(t));
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// Our decode gives giflib's frames.
std::string CheckAnimDecode(const Bytes* (*file)()) {
  std::vector<Bytes> idx, tab;
  if (!SlurpFrames(*file(), idx, tab)) return "giflib refuses the file";
  TMemoryStream m;
  m.WriteBuffer(file()->data(), int64_t(file()->size()));
  m.SetPosition(0);
  AnimGIF::TGIFImage gif;
  gif.LoadFromStream(&m);
  if (gif.Count() != int32_t(idx.size())) return "frame count differs";
  for (int32_t i = 0; i < gif.Count(); ++i) {
    AnimGIF::TGIFSubImage* f = gif.SubImage(i);
    if (Bytes(f->Data(), f->Data() + f->DataSize()) != idx[size_t(i)]) return "frame " + std::to_string(i) + " differs";
    AnimGIF::TGIFColorMap* map = f->EffectiveColorMap();
    if (Bytes(map->Entry(0), map->Entry(0) + 3 * map->Count()) != tab[size_t(i)])
      return "table " + std::to_string(i) + " differs";
  }
  return {};
}

// Both encoders' files decode in giflib to the source frames.
std::string CheckAnimEncode() {
  const Bytes lzw = SaveAnim(AnimGIF::gekLZW), rle = SaveAnim(AnimGIF::gekRLE), theirs = GiflibSpewAnim();
  std::printf("  GIF animation sizes: ours LZW %zu bytes, ours run-length %zu bytes, giflib %zu bytes\n", lzw.size(),
              rle.size(), theirs.size());
  for (const Bytes* f : {&lzw, &rle}) {
    std::vector<Bytes> idx, tab;
    if (!SlurpFrames(*f, idx, tab)) return "giflib refuses our file";
    if (idx != Anim().indices) return "giflib reads other indices";
  }
  return {};
}

// ---------------------------------------------------------------------------
// Small GIF files whose frames claim more than their data holds, through
// every loader of the picture classes: the animating class from a stream,
// the framework picture and the bitmap engine's loader by name. No peer:
// the figure of interest is the time and the memory a few bytes can cost.

struct HostileCase {
  const char* name;
  Bytes (*file)();
};
const HostileCase kHostile[] = {
    {"GIF 108 bytes, four 4096x4096 frames", [] { return vtest::FourLargeFramesGif(); }},
    {"GIF 47 bytes, one 4096x4096 frame", [] { return vtest::HostileGifFile(4096, 4096, {{4096, 4096, vtest::RunOfOnesLzw(8)}}); }},
    {"GIF 47 bytes, one 65535x100 frame on 100x100", [] { return vtest::HostileGifFile(100, 100, {{65535, 100, vtest::RunOfOnesLzw(8)}}); }},
};
enum class Loader { AnimGif, Picture, Bitmap32 };
const char* const kLoaderNames[] = {"AnimGIF.TGIFImage", "TPicture", "TBitmap32"};

const std::string& HostilePath(size_t i) {
  static std::string paths[std::size(kHostile)];
  if (paths[i].empty()) {
    paths[i] = (std::filesystem::temp_directory_path() / ("velmora_hostile_" + std::to_string(getpid()) + "_" +
                                                          std::to_string(i) + ".gif"))
                   .string();
    const Bytes b = kHostile[i].file();
    std::ofstream(paths[i], std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  return paths[i];
}

// Loads case i once; the picture's size.
std::pair<int32_t, int32_t> LoadHostile(size_t i, Loader l) {
  if (l == Loader::AnimGif) {
    const Bytes b = kHostile[i].file();
    std::unique_ptr<TMemoryStream> m(StreamOf(b));
    AnimGIF::TGIFImage gif;
    gif.LoadFromStream(m.get());
    return {gif.Width(), gif.Height()};
  }
  if (l == Loader::Picture) {
    TPicture p;
    p.LoadFromFile(HostilePath(i));
    return {p.Width(), p.Height()};
  }
  TBitmap32 b;
  b.LoadFromFile(HostilePath(i));
  return {b.Width(), b.Height()};
}

void BM_Hostile(benchmark::State& state, size_t i, Loader l) {
  WarmThenTime(state, [&] { benchmark::DoNotOptimize(LoadHostile(i, l)); });
}

// Resident memory of the process in kB (VmHWM: its peak; VmRSS: now).
long StatusKb(const char* Field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(Field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// With --hostile_gif_peak: each case's one load in a child process of its
// own, with its wall time and the rise of the child's peak resident memory
// over what it held before the load.
int HostilePeaks() {
  for (size_t i = 0; i < std::size(kHostile); ++i)
    for (const Loader l : {Loader::AnimGif, Loader::Picture, Loader::Bitmap32}) {
      HostilePath(i);
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        const long before = StatusKb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const auto size = LoadHostile(i, l);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-48s %-18s %5d x %-5d %7.3f s  peak +%6.1f MB\n", kHostile[i].name, kLoaderNames[int(l)],
                    size.first, size.second, s, double(StatusKb("VmHWM") - before) / 1024);
        std::fflush(stdout);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
    }
  for (size_t i = 0; i < std::size(kHostile); ++i) std::filesystem::remove(HostilePath(i));
  return 0;
}

void Register() {
  for (size_t i = 0; i < std::size(kPngCases); ++i) {
    const std::string n = kPngCases[i].name;
    benchmark::RegisterBenchmark((n + "/ours").c_str(), PngOurs, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/libpng").c_str(), PngPeer, i, LibpngDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/libspng").c_str(), PngPeer, i, SpngDecode)->Unit(benchmark::kMillisecond);
    velbench::AddCheck(n, [i] { return CheckPngDecode(i); });
  }
  struct SaveCase {
    const char* name;
    const SaveSource& (*src)();
    bool libpngSettings;
  };
  static const SaveCase saves[] = {{"PNG save 12MP synthetic, class defaults", Synthetic, false},
                                   {"PNG save photograph, class defaults", Photograph, false},
                                   {"PNG save photograph, level 6 all filters", Photograph, true}};
  for (const SaveCase& c : saves) {
    const std::string n = c.name;
    benchmark::RegisterBenchmark((n + "/ours").c_str(), PngSaveOurs, c.src, c.libpngSettings)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/libpng").c_str(), PngSaveLibpng, c.src)->Unit(benchmark::kMillisecond);
    velbench::AddCheck(n, [c] { return CheckPngSave(c.src(), c.libpngSettings); });
  }
  benchmark::RegisterBenchmark("GIF decode 1920x1080 256 colours/ours", BM_GifDecode_Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("GIF decode 1920x1080 256 colours/giflib", BM_GifDecode_Giflib)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("GIF decode 1920x1080 256 colours/giflib+32bit", BM_GifDecode_Giflib32)->Unit(benchmark::kMillisecond);
  velbench::AddCheck("GIF decode 1920x1080 256 colours", CheckGifDecode);
  for (const bool cold : {false, true}) {
    const std::string n = cold ? "GIF save of an 8-bit 1920x1080 bitmap, cold" : "GIF save of an 8-bit 1920x1080 bitmap";
    benchmark::RegisterBenchmark((n + "/ours").c_str(), BM_GifSaveBitmap_Ours, cold)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((n + "/giflib").c_str(), BM_GifSave_Giflib, cold)->Unit(benchmark::kMillisecond);
  }
  velbench::AddCheck("GIF save of an 8-bit 1920x1080 bitmap", CheckGifSave);

  const char* still = "AnimGIF decode 1920x1080 256 colours";
  benchmark::RegisterBenchmark((std::string(still) + "/ours").c_str(), AnimDecodeOurs, StillFile)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((std::string(still) + "/giflib").c_str(), AnimDecodeGiflib, StillFile)->Unit(benchmark::kMillisecond);
  velbench::AddCheck(still, [] { return CheckAnimDecode(StillFile); });
  const char* anim = "AnimGIF decode 100 frames 640x480, local tables";
  benchmark::RegisterBenchmark((std::string(anim) + "/ours").c_str(), AnimDecodeOurs, AnimationFile)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((std::string(anim) + "/giflib").c_str(), AnimDecodeGiflib, AnimationFile)->Unit(benchmark::kMillisecond);
  velbench::AddCheck(anim, [] { return CheckAnimDecode(AnimationFile); });
  const char* enc = "AnimGIF encode 100 frames 640x480, local tables";
  benchmark::RegisterBenchmark((std::string(enc) + "/ours").c_str(), AnimEncodeOurs, AnimGIF::gekLZW)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((std::string(enc) + "/giflib").c_str(), AnimEncodeGiflib)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AnimGIF encode 100 frames 640x480, run-length/ours", AnimEncodeOurs, AnimGIF::gekRLE)
      ->Unit(benchmark::kMillisecond);
  velbench::AddCheck(enc, CheckAnimEncode);
  for (size_t i = 0; i < std::size(kHostile); ++i)
    for (const Loader l : {Loader::AnimGif, Loader::Picture, Loader::Bitmap32})
      benchmark::RegisterBenchmark((std::string(kHostile[i].name) + "/" + kLoaderNames[int(l)]).c_str(), BM_Hostile, i,
                                   l)
          ->Unit(benchmark::kMillisecond);
}

}  // namespace pictures_bench

int main(int argc, char** argv) {
  PicturesStartup();
  for (int a = 1; a < argc; ++a)
    if (std::string(argv[a]) == "--hostile_gif_peak") return pictures_bench::HostilePeaks();
  pictures_bench::Register();
  return velbench::Run(argc, argv,
                       "one thread each side; warm memory (freed blocks stay in the process; the input file is in "
                       "memory once); ours decodes into its display bitmap, the PNG peers into the file's sample "
                       "layout, giflib into indices (and, as giflib+32bit, into 32-bit pixels like ours); GIF saves write the "
                       "same indices with the same palette into memory, the cold ones after freed memory went back "
                       "to the system; the animation's frames are " + std::to_string(pictures_bench::kAnimW) + " x " +
                           std::to_string(pictures_bench::kAnimH) + " (the AnimGIF animation cases honour VELMORA_BENCH_SIZE)");
}
