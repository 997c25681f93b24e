// Decoding a 12-megapixel RGB photograph (LZW with and without predictor 2,
// Deflate, PackBits) and a 5000 x 7000 bilevel page (Group 4, Group 3 one-
// and two-dimensional) through IEReadTIFFStream and through libtiff's
// TIFFReadEncodedStrip, from the same bytes in memory. The files are written
// by libtiff itself. libtiff is handed the bytes as a mapped file, its way of
// reading from memory: it decodes every strip straight from them, as our
// reader decodes from its memory stream, with no copy of the file or of a
// strip. VELMORA_BENCH_SIZE gives both pictures another size (the case
// names stay).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"

namespace tiff_decode_bench_cpp {

// libtiff over a growable block of memory.
struct TMem {
  std::vector<uint8_t> Data;
  toff_t Pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  TMem& m = *static_cast<TMem*>(h);
  const tsize_t k = std::min<tsize_t>(n, tsize_t(m.Data.size()) - tsize_t(m.Pos));
  if (k <= 0) return 0;
  std::memcpy(buf, m.Data.data() + m.Pos, size_t(k));
  m.Pos += toff_t(k);
  return k;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  TMem& m = *static_cast<TMem*>(h);
  if (m.Pos + toff_t(n) > m.Data.size()) m.Data.resize(size_t(m.Pos + toff_t(n)));
  std::memcpy(m.Data.data() + m.Pos, buf, size_t(n));
  m.Pos += toff_t(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  TMem& m = *static_cast<TMem*>(h);
  if (whence == SEEK_SET) m.Pos = off;
  else if (whence == SEEK_CUR) m.Pos += off;
  else m.Pos = m.Data.size() + off;
  return m.Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMem*>(h)->Data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* Open(TMem& m, const char* mode) {
  return TIFFClientOpen("mem", mode, &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// libtiff reading bytes it does not own: the map procedure hands it the
// bytes themselves, so directories and strips are read in place.
struct TView {
  const uint8_t* Data = nullptr;
  toff_t Size = 0, Pos = 0;
};

tsize_t ViewRead(thandle_t h, tdata_t buf, tsize_t n) {
  TView& v = *static_cast<TView*>(h);
  const tsize_t k = std::min<tsize_t>(n, tsize_t(v.Size) - tsize_t(v.Pos));
  if (k <= 0) return 0;
  std::memcpy(buf, v.Data + v.Pos, size_t(k));
  v.Pos += toff_t(k);
  return k;
}
tsize_t ViewWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t ViewSeek(thandle_t h, toff_t off, int whence) {
  TView& v = *static_cast<TView*>(h);
  if (whence == SEEK_SET) v.Pos = off;
  else if (whence == SEEK_CUR) v.Pos += off;
  else v.Pos = v.Size + off;
  return v.Pos;
}
int ViewClose(thandle_t) { return 0; }
toff_t ViewSize(thandle_t h) { return static_cast<TView*>(h)->Size; }
int ViewMap(thandle_t h, tdata_t* base, toff_t* size) {
  const TView& v = *static_cast<TView*>(h);
  *base = const_cast<uint8_t*>(v.Data);
  *size = v.Size;
  return 1;
}
void ViewUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff's decode of the file: every strip in its place in one picture, as
// ours fills its bitmap (a single strip buffer would stay in the cache and
// never write the picture). Returns the bytes of the rows decoded, 0 when
// libtiff cannot open the file.
size_t DecodeLibtiff(const std::vector<uint8_t>& Bytes, std::vector<uint8_t>& Out, uint32_t& W, uint32_t& H) {
  TView v{Bytes.data(), toff_t(Bytes.size()), 0};
  TIFF* t = TIFFClientOpen("mem", "rM", &v, ViewRead, ViewWrite, ViewSeek, ViewClose, ViewSize, ViewMap, ViewUnmap);
  if (!t) return 0;
  W = H = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &W);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &H);
  const tstrip_t n = TIFFNumberOfStrips(t);
  const size_t strip = size_t(TIFFStripSize(t));
  Out.resize(strip * n);
  size_t done = 0;
  for (tstrip_t s = 0; s < n; s++) {
    const tmsize_t k = TIFFReadEncodedStrip(t, s, Out.data() + strip * s, tmsize_t(strip));
    if (k < 0) break;
    done += size_t(k);
  }
  TIFFClose(t);
  return done;
}

struct TCase {
  const char* Name;
  bool Bilevel;
  uint16_t Compression, Predictor;
  uint32_t Group3Options;  // GROUP3OPT_2DENCODING for two-dimensional Group 3 rows
};

const TCase kCases[] = {
    {"LZW", false, COMPRESSION_LZW, 1, 0},
    {"LZW_predictor2", false, COMPRESSION_LZW, 2, 0},
    {"Deflate", false, COMPRESSION_ADOBE_DEFLATE, 1, 0},
    {"PackBits", false, COMPRESSION_PACKBITS, 1, 0},
    {"G4", true, COMPRESSION_CCITTFAX4, 1, 0},
    {"G3_1D", true, COMPRESSION_CCITTFAX3, 1, 0},
    {"G3_2D", true, COMPRESSION_CCITTFAX3, 1, GROUP3OPT_2DENCODING},
};

// A photograph-like picture: smooth gradients with soft detail and noise.
std::vector<uint8_t> Photo(uint32_t W, uint32_t H) {
  std::vector<uint8_t> p(size_t(W) * H * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < H; y++)
    for (uint32_t x = 0; x < W; x++) {
      seed = seed * 1103515245 + 12345;
      const int n = int((seed >> 16) & 7) - 4;
      uint8_t* q = &p[(size_t(y) * W + x) * 3];
      q[0] = uint8_t(std::clamp(int(x * 255 / W) + n + int((y / 40) % 7), 0, 255));
      q[1] = uint8_t(std::clamp(int(y * 255 / H) + n, 0, 255));
      q[2] = uint8_t(std::clamp(int((x + y) * 255 / (W + H)) + n, 0, 255));
    }
  return p;
}

// A text-like page: rows of small black blocks on white (1 = black).
std::vector<uint8_t> Page(uint32_t W, uint32_t H) {
  const uint32_t stride = (W + 7) / 8;
  std::vector<uint8_t> p(size_t(stride) * H, 0);
  uint32_t seed = 777;
  for (uint32_t y = 200; y + 40 < H; y += 60)
    for (uint32_t x = 200; x + 240 < W; x += 36) {
      seed = seed * 1103515245 + 12345;
      if ((seed >> 20) % 5 == 0) continue;
      const uint32_t h = 20 + (seed >> 24) % 16, w = 18 + (seed >> 12) % 12;
      for (uint32_t yy = y; yy < y + h; yy++)
        for (uint32_t xx = x; xx < x + w; xx++) p[size_t(yy) * stride + xx / 8] |= uint8_t(0x80 >> (xx % 8));
    }
  return p;
}

const std::vector<uint8_t>& File(const TCase& C) {
  static std::map<std::string, std::vector<uint8_t>> files;
  auto it = files.find(C.Name);
  if (it != files.end()) return it->second;
  const velbench::Size size = C.Bilevel ? velbench::PictureSize(5000, 7000) : velbench::PictureSize(4000, 3000);
  const uint32_t w = uint32_t(size.w), h = uint32_t(size.h);
  const std::vector<uint8_t> pixels = C.Bilevel ? Page(w, h) : Photo(w, h);
  const uint32_t rowBytes = C.Bilevel ? (w + 7) / 8 : w * 3;
  TMem m;
  TIFF* t = Open(m, "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, C.Bilevel ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, C.Bilevel ? 1 : 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, C.Bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, C.Compression);
  if (C.Predictor == 2) TIFFSetField(t, TIFFTAG_PREDICTOR, 2);
  if (C.Compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, C.Group3Options);
  if (C.Compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
  const uint32_t rps = C.Bilevel ? h : 16;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  for (uint32_t s = 0; s * rps < h; s++) {
    const uint32_t rows = std::min(rps, h - s * rps);
    TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(&pixels[size_t(s) * rps * rowBytes]), tmsize_t(rows) * rowBytes);
  }
  TIFFClose(t);
  return files[C.Name] = std::move(m.Data);
}

// Our reader over the bytes in memory; false when it failed.
bool ReadOurs(const std::vector<uint8_t>& Bytes, TIEBitmap& Bitmap, TIOParamsVals& Params) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  IEReadTIFFStream(&Bitmap, &s, pages, &Params, p, false, mask, true, true, false);
  delete mask;
  return !aborting;
}

void Ours(benchmark::State& state, const TCase* C) {
  static const bool started = (IEInitializeLibrary(), true);
  (void)started;
  const std::vector<uint8_t>& bytes = File(*C);
  TIEBitmap bitmap;
  bitmap.MinFileSize = INT64_MAX;
  TIOParamsVals params(nullptr);
  for (auto _ : state) {
    if (!ReadOurs(bytes, bitmap, params)) state.SkipWithError("our reader failed");
    benchmark::DoNotOptimize(bitmap.Scanline(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void Libtiff(benchmark::State& state, const TCase* C) {
  const std::vector<uint8_t>& bytes = File(*C);
  std::vector<uint8_t> out;
  uint32_t w = 0, h = 0;
  for (auto _ : state) {
    DecodeLibtiff(bytes, out, w, h);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same file through both readers, once, outside the timing: our rows
// (blue, green, red; bilevel with a set bit for white) against libtiff's
// (red, green, blue; a set bit for black in these min-is-white pages).
std::string SameOutput(const TCase& C) {
  const std::vector<uint8_t>& bytes = File(C);
  TIEBitmap bitmap;
  bitmap.MinFileSize = INT64_MAX;
  TIOParamsVals params(nullptr);
  if (!ReadOurs(bytes, bitmap, params)) return "our reader failed";
  std::vector<uint8_t> theirs;
  uint32_t w = 0, h = 0;
  const size_t decoded = DecodeLibtiff(bytes, theirs, w, h);
  if (!decoded) return "libtiff cannot open or decode the file";
  if (int64_t(bitmap.Width()) != w || int64_t(bitmap.Height()) != h) return "the sizes differ";
  const size_t rowBytes = C.Bilevel ? (w + 7) / 8 : size_t(w) * 3;
  if (decoded != rowBytes * h) return "libtiff did not decode every row";
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t* ours = static_cast<const uint8_t*>(bitmap.Scanline(int32_t(y)));
    const uint8_t* row = &theirs[rowBytes * y];
    for (size_t i = 0; i < rowBytes; i++) {
      const uint8_t want = C.Bilevel ? uint8_t(~row[i]) : row[i / 3 * 3 + 2 - i % 3];
      if (ours[i] != want) return "row " + std::to_string(y) + " differs at byte " + std::to_string(i);
    }
  }
  return std::string();
}

}  // namespace tiff_decode_bench_cpp

void RegisterTiffDecodeBenchmarks() {
  using namespace tiff_decode_bench_cpp;
  for (const TCase& c : kCases) {
    const TCase* p = &c;
    velbench::AddCheck(std::string("Decode/") + c.Name, [p] { return SameOutput(*p); });
    benchmark::RegisterBenchmark((std::string("Decode/") + c.Name + "/ours").c_str(), Ours, &c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Decode/") + c.Name + "/libtiff").c_str(), Libtiff, &c)
        ->Unit(benchmark::kMillisecond);
  }
}


