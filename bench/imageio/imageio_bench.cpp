// The input/output component beside the libraries on the same bytes, one
// thread each side: JPEG loads of a 6000 x 4000 photograph (baseline 4:2:0 at
// quality 90, and progressive) against libjpeg-turbo decoding to blue, green,
// red; JPEG saves at quality 90 and 100 against libjpeg-turbo's compressor
// with the same settings (the files alike byte for byte). Beside each JPEG
// headline, the same libjpeg-turbo calls over our bitmap's own rows, which
// lie bottom-up in memory: what the row order costs, apart from our code;
// our load and save also with the colour conversion left to the library;
// PNG loads of 12-megapixel RGB and RGBA, 8 and 16
// bits, plain and interlaced, against libpng (to blue, green, red) and
// libspng (the file's own layout), ours also through the PNG library's row
// reads (its route before it read the image data itself); BMP
// loads of 24- and 8-bit 6000 x 4000 pictures against stb_image (the 24-bit
// one against a copy of its pixel bytes first); AVI frames
// against FFmpeg (avi_bench.cpp).
//
// Ours reads into an in-memory image buffer (24-bit rows, alpha in its own
// plane) from a memory stream, as a load from memory does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/PngPeers.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/pictorio.h"

#include "bench/common/JpegDest.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace imageio_bench {

using velbench::Bytes;

constexpr int kW = 6000, kH = 4000;      // JPEG and BMP
constexpr int kPngW = 4000, kPngH = 3000;  // PNG, 12 megapixels

// A photograph-like picture, blue, green, red rows top-down: gradients, a
// disc and fine noise.
const Bytes& Photo() {
  static const Bytes px = [] {
    Bytes b(size_t(kW) * kH * 3);
    uint32_t seed = 777;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 29) - 4;
        const bool disc = (x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1200 * 1200;
        uint8_t* p = &b[(size_t(y) * kW + x) * 3];
        p[0] = uint8_t(std::clamp((disc ? 220 : (x / 8 + y / 8) % 256) + noise, 0, 255));
        p[1] = uint8_t(std::clamp(y * 255 / (kH - 1) + noise, 0, 255));
        p[2] = uint8_t(std::clamp(x * 255 / (kW - 1) + noise, 0, 255));
      }
    return b;
  }();
  return px;
}

TIEBitmap& PhotoBitmap() {
  static std::unique_ptr<TIEBitmap> b = [] {
    auto p = std::make_unique<TIEBitmap>();
    p->MinFileSize = INT64_MAX;
    p->Allocate(kW, kH, ie24RGB);
    for (int y = 0; y < kH; ++y) std::memcpy(p->Scanline(y), &Photo()[size_t(y) * kW * 3], size_t(kW) * 3);
    return p;
  }();
  return *b;
}

// ---------------------------------------------------------------------------
// The peers' JPEG side: libjpeg-turbo from and to memory, blue, green, red.

// Rows for the compressor: the top row first.
using RowAt = const uint8_t* (*)(const void* Source, int Row);

const uint8_t* PackedRow(const void* Source, int Row) {
  return &static_cast<const Bytes*>(Source)->at(size_t(Row) * kW * 3);
}

// Our bitmap's own rows (stored bottom-up).
const uint8_t* BitmapRow(const void* Source, int Row) {
  return static_cast<const uint8_t*>(static_cast<TIEBitmap*>(const_cast<void*>(Source))->Scanline(Row));
}

using velbench::WarmDest;

// The same settings as our writer: its JFIF header carries the default
// resolution in dots per inch, so that both files come out byte for byte alike.
void LibjpegEncodeRowsInto(WarmDest& Dest, const void* Source, RowAt Row, int W, int H, int Quality,
                           bool Progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  Dest.Start(c);
  c.image_width = JDIMENSION(W);
  c.image_height = JDIMENSION(H);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  c.density_unit = 1;
  c.X_density = UINT16(IEDefaultDpiX);
  c.Y_density = UINT16(IEDefaultDpiY);
  jpeg_set_quality(&c, Quality, TRUE);
  if (Progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(Row(Source, int(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Dest.Done();
}

Bytes LibjpegEncodeRows(const void* Source, RowAt Row, int W, int H, int Quality, bool Progressive) {
  WarmDest d;
  LibjpegEncodeRowsInto(d, Source, Row, W, H, Quality, Progressive);
  return Bytes(d.Buffer, d.Buffer + d.Size);
}

Bytes LibjpegEncode(const Bytes& Bgr, int W, int H, int Quality, bool Progressive) {
  return LibjpegEncodeRows(&Bgr, PackedRow, W, H, Quality, Progressive);
}

// Decodes into the rows Row gives for each row of the picture.
template <typename RowFor>
void LibjpegDecodeRows(const Bytes& File, RowFor&& Row) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, File.data(), File.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  Row(int(d.output_width), int(d.output_height), -1);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = Row(0, 0, int(d.output_scanline));
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// Packed rows, top row first.
void LibjpegDecode(const Bytes& File, Bytes& Out) {
  size_t stride = 0;
  LibjpegDecodeRows(File, [&](int W, int H, int Y) -> JSAMPROW {
    if (Y >= 0) return &Out[size_t(Y) * stride];
    stride = size_t(W) * 3;
    Out.resize(stride * size_t(H));
    return nullptr;
  });
}

// Into a bitmap of ours, its rows as the decoder hands them (bottom-up),
// allocated once and kept as our reader keeps its bitmap.
void LibjpegDecodeBitmap(const Bytes& File, TIEBitmap& Out) {
  LibjpegDecodeRows(File, [&](int W, int H, int Y) -> JSAMPROW {
    if (Y >= 0) return static_cast<JSAMPROW>(Out.Scanline(Y));
    Out.Allocate(W, H, ie24RGB);
    return nullptr;
  });
}

const Bytes& JpegFile(bool Progressive) {
  static Bytes files[2];
  Bytes& f = files[Progressive];
  if (f.empty()) f = LibjpegEncode(Photo(), kW, kH, 90, Progressive);
  return f;
}

// ---------------------------------------------------------------------------
// Files and our side.

const Bytes& PngFile(int Channels, int Depth, bool Interlaced) {
  static Bytes files[2][2][2];
  Bytes& f = files[Channels == 4][Depth == 16][Interlaced];
  if (f.empty())
    f = velbench::WritePng(velbench::MakeSamples(kPngW, kPngH, Channels, Depth), kPngW, kPngH, Channels, Depth,
                           Interlaced);
  return f;
}

// A BMP written by our own writer: 24 bits, or 8 bits through a palette.
const Bytes& BmpFile(int Bits) {
  static Bytes files[2];
  Bytes& f = files[Bits == 8];
  if (f.empty()) {
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = Bits == 8 ? 1 : 3;
    p.BitsPerSample = 8;
    bool aborting = false;
    TIEProgressRec progress;
    progress.Aborting = &aborting;
    TMemoryStream m;
    IEWriteBMPStream(&m, &PhotoBitmap(), p, progress, false);
    f.resize(size_t(m.Size()));
    std::memcpy(f.data(), m.Memory(), f.size());
  }
  return f;
}

enum class Kind { Jpeg, Png, Bmp };

// Our load from the start of M.
void OursLoad(Kind K, TPictorIO& IO, TMemoryStream& M) {
  M.SetPosition(0);
  if (K == Kind::Jpeg) IO.LoadFromStreamJpeg(&M);
  else if (K == Kind::Png) IO.LoadFromStreamPNG(&M);
  else IO.LoadFromStreamBMP(&M);
  if (IO.Aborting) std::fprintf(stderr, "our load failed\n");
}

struct TOurs {
  TIEBitmap Bitmap;
  TPictorIO IO{nullptr};
  TMemoryStream Stream;
  explicit TOurs(const Bytes& File) {
    Bitmap.MinFileSize = INT64_MAX;
    IO.SetAttachedIEBitmap(&Bitmap);
    Stream.WriteBuffer(File.data(), int64_t(File.size()));
  }
};

// Each side loads once before its timing, so that the picture's storage
// (and the decoder's, kept by the heap) is in place and touched: a run's
// first load would otherwise pay the kernel's first touch of every fresh page,
// which here costs several times the decode itself, and with one iteration
// a run that cost is all the side's figure shows.
void LoadOurs(benchmark::State& State, Kind K, const Bytes* File) {
  TOurs o(*File);
  OursLoad(K, o.IO, o.Stream);
  for (auto _ : State) {
    OursLoad(K, o.IO, o.Stream);
    benchmark::DoNotOptimize(o.Bitmap.Scanline(0));
  }
}

// Ours with the rows made by the JPEG library (the reader's route before it
// interpolated the chroma and converted the colours itself).
void LoadOursLibraryRows(benchmark::State& State, const Bytes* File) {
  IEJpegReadRows = jcLibraryRows;
  LoadOurs(State, Kind::Jpeg, File);
  IEJpegReadRows = jcVectorRows;
}

// Ours with the image data read row by row through the PNG library.
void LoadOursLibpngRows(benchmark::State& State, const Bytes* File) {
  IEPNGDirectImageData = false;
  LoadOurs(State, Kind::Png, File);
  IEPNGDirectImageData = true;
}

void SaveOurs(benchmark::State& State, int Quality) {
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&PhotoBitmap());
  io.Params()->JPEGQuality = Quality;
  TMemoryStream m;
  for (auto _ : State) {
    m.SetPosition(0);
    io.SaveToStreamJpeg(&m);
    benchmark::DoNotOptimize(m.Memory());
  }
}

// Ours with the colour conversion and chroma reduction left to the JPEG
// library (the writer's route before it made the planes itself).
void SaveOursLibraryRows(benchmark::State& State, int Quality) {
  IEJpegWriteRows = jcLibraryRows;
  SaveOurs(State, Quality);
  IEJpegWriteRows = jcVectorRows;
}

void SaveLibjpeg(benchmark::State& State, int Quality) {
  WarmDest d;
  for (auto _ : State) {
    LibjpegEncodeRowsInto(d, &Photo(), PackedRow, kW, kH, Quality, false);
    benchmark::DoNotOptimize(d.Buffer);
  }
}

// The same calls handed our bitmap's rows.
void SaveLibjpegBitmapRows(benchmark::State& State, int Quality) {
  WarmDest d;
  for (auto _ : State) {
    LibjpegEncodeRowsInto(d, &PhotoBitmap(), BitmapRow, kW, kH, Quality, false);
    benchmark::DoNotOptimize(d.Buffer);
  }
}

void LoadLibjpegBitmapRows(benchmark::State& State, const Bytes* File) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  LibjpegDecodeBitmap(*File, b);
  for (auto _ : State) {
    LibjpegDecodeBitmap(*File, b);
    benchmark::DoNotOptimize(b.Scanline(0));
  }
}

void Peer(benchmark::State& State, const Bytes* File, void (*Decode)(const Bytes&, Bytes&)) {
  Bytes out;
  Decode(*File, out);
  for (auto _ : State) {
    Decode(*File, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void StbBmp(const Bytes& File, Bytes& Out) {
  int w = 0, h = 0, n = 0;
  stbi_uc* p = stbi_load_from_memory(File.data(), int(File.size()), &w, &h, &n, 0);
  // The decode is the work; the pixels stay where stb_image put them.
  Out.assign(p, p + 16);
  stbi_image_free(p);
}

// The floor of a 24-bit BMP load: its pixel bytes (rows of blue, green,
// red, the layout ours keeps) copied out of the file, no decode at all.
void MemcpyBmp(const Bytes& File, Bytes& Out) {
  const size_t offset = File[10] | File[11] << 8 | File[12] << 16 | size_t(File[13]) << 24;
  Out.resize(File.size() - offset);
  std::memcpy(Out.data(), File.data() + offset, Out.size());
}

// ---------------------------------------------------------------------------
// Checks: the same pixels on both sides.

// Our bitmap as blue, green, red rows (and alpha bytes after each pixel when
// WithAlpha).
Bytes OursRows(TIEBitmap& B, bool WithAlpha) {
  const int c = WithAlpha ? 4 : 3;
  Bytes out(size_t(B.Width()) * B.Height() * c);
  for (int y = 0; y < B.Height(); ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(B.Scanline(y));
    uint8_t* d = &out[size_t(y) * B.Width() * c];
    if (!WithAlpha) {
      std::memcpy(d, s, size_t(B.Width()) * 3);
      continue;
    }
    const uint8_t* a = static_cast<const uint8_t*>(B.AlphaChannel()->Scanline(y));
    for (int x = 0; x < B.Width(); ++x) std::memcpy(d + 4 * x, s + 3 * x, 3), d[4 * x + 3] = a[x];
  }
  return out;
}

std::string Compare(const Bytes& A, const Bytes& B) {
  if (A.size() != B.size()) return "sizes " + std::to_string(A.size()) + " and " + std::to_string(B.size());
  const auto m = std::mismatch(A.begin(), A.end(), B.begin());
  return m.first == A.end() ? std::string() : "byte " + std::to_string(m.first - A.begin()) + " differs";
}

std::string CheckLoad(Kind K, const Bytes* File, bool Alpha, void (*Peer)(const Bytes&, Bytes&)) {
  TOurs o(*File);
  OursLoad(K, o.IO, o.Stream);
  if (o.IO.Aborting) return "our load failed";
  Bytes theirs;
  if (Peer == StbBmp) {
    int w = 0, h = 0, n = 0;
    stbi_uc* p = stbi_load_from_memory(File->data(), int(File->size()), &w, &h, &n, 3);
    theirs.assign(p, p + size_t(w) * h * 3);
    stbi_image_free(p);
    for (size_t i = 0; i < theirs.size(); i += 3) std::swap(theirs[i], theirs[i + 2]);
  } else {
    Peer(*File, theirs);
  }
  return Compare(OursRows(o.Bitmap, Alpha), theirs);
}

// libpng to blue, green, red (and alpha) with 16-bit samples cut to their
// high byte, as ours keeps them.
void LibpngDecodeBgr8(const Bytes& File, Bytes& Out) {
  velbench::LibpngDecodeBgr(File, Out);
  if (File[24] != 16) return;
  for (size_t i = 0; 2 * i < Out.size(); i++) Out[i] = Out[2 * i];
  Out.resize(Out.size() / 2);
}

std::string CheckPngLoad(const Bytes* File, bool Alpha) {
  const std::string peer = CheckLoad(Kind::Png, File, Alpha, LibpngDecodeBgr8);
  if (!peer.empty()) return "against libpng: " + peer;
  TOurs direct(*File), rows(*File);
  OursLoad(Kind::Png, direct.IO, direct.Stream);
  IEPNGDirectImageData = false;
  OursLoad(Kind::Png, rows.IO, rows.Stream);
  IEPNGDirectImageData = true;
  const std::string own = Compare(OursRows(direct.Bitmap, Alpha), OursRows(rows.Bitmap, Alpha));
  return own.empty() ? own : "against our library rows: " + own;
}

std::string CheckSave(int Quality) {
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&PhotoBitmap());
  io.Params()->JPEGQuality = Quality;
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  const Bytes ours(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
  // The same settings give the same file, byte for byte, from either row
  // source. Both saves go into one destination, as the timed ones do: the
  // first grows the kept buffer, the second must fit it.
  WarmDest d;
  LibjpegEncodeRowsInto(d, &Photo(), PackedRow, kW, kH, Quality, false);
  const std::string packed = Compare(ours, Bytes(d.Buffer, d.Buffer + d.Size));
  if (!packed.empty()) return "files: " + packed;
  LibjpegEncodeRowsInto(d, &PhotoBitmap(), BitmapRow, kW, kH, Quality, false);
  if (d.Grew) return "libjpeg-turbo's second save did not fit the buffer kept from the first";
  const std::string rows = Compare(ours, Bytes(d.Buffer, d.Buffer + d.Size));
  return rows.empty() ? rows : "files from the bitmap's rows: " + rows;
}

// The decode into our bitmap's rows gives the same pixels as into packed rows.
std::string CheckBitmapRowsLoad(const Bytes* File) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  LibjpegDecodeBitmap(*File, b);
  Bytes packed;
  LibjpegDecode(*File, packed);
  return Compare(OursRows(b, false), packed);
}

void Register() {
  auto reg = [](const std::string& Name, auto&&... Args) {
    benchmark::RegisterBenchmark(Name.c_str(), Args...)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  };
  for (bool progressive : {false, true}) {
    const std::string n = std::string("JPEG load 6000x4000 q90 ") + (progressive ? "progressive" : "baseline 4:2:0");
    const Bytes* f = &JpegFile(progressive);
    velbench::AddCheck(n, [f] {
      const std::string packed = CheckLoad(Kind::Jpeg, f, false, LibjpegDecode);
      if (!packed.empty()) return packed;
      // Our rows made by the library: the same pixels.
      IEJpegReadRows = jcLibraryRows;
      const std::string library = CheckLoad(Kind::Jpeg, f, false, LibjpegDecode);
      IEJpegReadRows = jcVectorRows;
      return library.empty() ? CheckBitmapRowsLoad(f) : "our library rows: " + library;
    });
    reg(n + "/ours", LoadOurs, Kind::Jpeg, f);
    reg(n + "/libjpeg-turbo", Peer, f, LibjpegDecode);
    // Beside it: the same calls writing our bitmap's bottom-up rows, and ours
    // with the rows made by the library.
    reg(n + "/libjpeg-turbo-bitmap-rows", LoadLibjpegBitmapRows, f);
    reg(n + "/ours-library-rows", LoadOursLibraryRows, f);
  }
  for (int q : {90, 100}) {
    const std::string n = "JPEG save 6000x4000 q" + std::to_string(q);
    velbench::AddCheck(n, [q] { return CheckSave(q); });
    reg(n + "/ours", SaveOurs, q);
    reg(n + "/libjpeg-turbo", SaveLibjpeg, q);
    reg(n + "/libjpeg-turbo-bitmap-rows", SaveLibjpegBitmapRows, q);
    reg(n + "/ours-library-rows", SaveOursLibraryRows, q);
  }
  for (bool interlaced : {false, true})
    for (int depth : {8, 16})
      for (int channels : {3, 4}) {
        const std::string n = std::string("PNG load 12MP ") + (channels == 4 ? "RGBA" : "RGB") +
                              std::to_string(depth) + (interlaced ? " interlaced" : "");
        const Bytes* f = &PngFile(channels, depth, interlaced);
        velbench::AddCheck(n, [f, channels] { return CheckPngLoad(f, channels == 4); });
        reg(n + "/ours", LoadOurs, Kind::Png, f);
        // The headline peer is libpng; our own route through libpng's rows
        // is printed beside it.
        reg(n + "/libpng", Peer, f, velbench::LibpngDecodeBgr);
        reg(n + "/libspng", Peer, f, velbench::SpngDecode);
        reg(n + "/ours-libpng-rows", LoadOursLibpngRows, f);
      }
  for (int bits : {24, 8}) {
    const std::string n = "BMP load 6000x4000 " + std::to_string(bits) + "-bit";
    const Bytes* f = &BmpFile(bits);
    velbench::AddCheck(n, [f] { return CheckLoad(Kind::Bmp, f, false, StbBmp); });
    reg(n + "/ours", LoadOurs, Kind::Bmp, f);
    // A 24-bit file holds our rows as they are: the headline is the copy of
    // its pixel bytes, stb_image (which turns them into RGB) beside it.
    if (bits == 24) reg(n + "/memcpy", Peer, f, MemcpyBmp);
    reg(n + "/stb_image", Peer, f, StbBmp);
  }
}

}  // namespace imageio_bench

// The parameters preview dialog's cases (previews_bench.cpp).
void RegisterPreviewsBench();
// The transfers over HTTP (http_bench.cpp).
void RegisterHttpBench();
// The AVI frame cases (avi_bench.cpp) and their temporary files.
void RegisterAviBench();
void RemoveAviBenchFiles();
// Frames of a video file (media_bench.cpp).
void RegisterMediaBench();

int main(int argc, char** argv) {
  IEInitializeLibrary();
  imageio_bench::Register();
  RegisterPreviewsBench();
  RegisterHttpBench();
  RegisterAviBench();
  RegisterMediaBench();
  const int r = velbench::Run(argc, argv,
                              "one thread each side; warm memory; the file in memory once; ours reads into a 24-bit "
                              "image buffer (alpha in its own plane, 16-bit samples cut to their high byte), "
                              "libjpeg-turbo and libpng into blue, green, red rows (libpng at the file's depth), "
                              "libspng into the file's RGB(A) layout, stb_image into RGB; ours saves into a "
                              "memory stream, libjpeg-turbo into its memory destination, same settings");
  RemoveAviBenchFiles();
  IEFinalizeLibrary();
  return r;
}
