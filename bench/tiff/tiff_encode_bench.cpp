// TIFF encoding, ours beside libtiff on the same pixels: a 12-megapixel RGB
// photograph as LZW with and without the horizontal predictor, Deflate and
// PackBits, and a 5000 x 7000 bilevel page as Group 4 and as Group 3 one-
// and two-dimensional. Both sides write the
// same strips (ours chooses them; libtiff is given the same rows per strip),
// the same compression, predictor and zlib level, into memory. Our writer
// uses the predictor for every 8-bit RGB picture without an alpha channel,
// so the case without it gives ours the photograph with an opaque alpha
// channel (written as three samples, as libtiff's are). Each check prints
// both file sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt_write.h"
#include "imagelib/io/pictorio.h"

#include <tiffio.h>
#include <zlib.h>

namespace tiff_encode_bench {

using Bytes = std::vector<uint8_t>;

constexpr int kW = 4000, kH = 3000;      // the photograph
constexpr int kFaxW = 5000, kFaxH = 7000;  // the bilevel page

// A photograph-like picture: gradients, a disc and fine noise.
TIEBitmap& Photo() {
  static TIEBitmap* b = [] {
    auto* bmp = new TIEBitmap(kW, kH, ie24RGB);
    uint32_t seed = 777;
    for (int y = 0; y < kH; ++y) {
      auto* p = static_cast<uint8_t*>(bmp->Scanline(y));
      for (int x = 0; x < kW; ++x, p += 3) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 29) - 4;
        const bool disc = (x - 2000) * (x - 2000) + (y - 1500) * (y - 1500) < 900 * 900;
        p[0] = uint8_t(std::clamp((disc ? 220 : (x / 8 + y / 8) % 256) + noise, 0, 255));
        p[1] = uint8_t(std::clamp(y * 255 / (kH - 1) + noise, 0, 255));
        p[2] = uint8_t(std::clamp(x * 255 / (kW - 1) + noise, 0, 255));
      }
    }
    return bmp;
  }();
  return *b;
}

// The photograph with an alpha channel that is opaque everywhere.
TIEBitmap& PhotoWithAlpha() {
  static TIEBitmap* b = [] {
    auto* bmp = new TIEBitmap(kW, kH, ie24RGB);
    bmp->Assign(&Photo());
    TIEBitmap* a = bmp->AlphaChannel();
    for (int y = 0; y < kH; ++y) std::memset(a->Scanline(y), 255, size_t(kW));
    return bmp;
  }();
  return *b;
}

// A scanned text page: lines of letter-sized blocks on white (1 = white).
TIEBitmap& Page() {
  static TIEBitmap* b = [] {
    auto* bmp = new TIEBitmap(kFaxW, kFaxH, ie1g);
    uint32_t seed = 99;
    for (int y = 0; y < kFaxH; ++y) {
      auto* p = static_cast<uint8_t*>(bmp->Scanline(y));
      std::memset(p, 0xFF, size_t(bmp->RowLen()));
      const int line = y % 60;
      if (y < 300 || y > kFaxH - 300 || line > 40) continue;
      for (int x = 300; x < kFaxW - 300; x += 1) {
        seed = seed * 1664525u + 1013904223u;
        const int cell = (x / 28 + (y / 60) * 7) % 11;
        const bool ink = cell != 0 && ((x % 28) < 4 || (line % 13) < 3 || (seed >> 28) == 0);
        if (ink) p[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      }
    }
    return bmp;
  }();
  return *b;
}

// The photograph as red, green, blue rows for libtiff; the page as rows of
// the file (1 = black).
const Bytes& PhotoRGB() {
  static const Bytes rgb = [] {
    Bytes out(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y) {
      const auto* s = static_cast<const uint8_t*>(Photo().Scanline(y));
      uint8_t* d = &out[size_t(y) * kW * 3];
      for (int x = 0; x < kW; ++x) d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
    }
    return out;
  }();
  return rgb;
}

const Bytes& PageBits() {
  static const Bytes bits = [] {
    const int len = (kFaxW + 7) / 8;
    Bytes out(size_t(len) * kFaxH);
    for (int y = 0; y < kFaxH; ++y) {
      const auto* s = static_cast<const uint8_t*>(Page().Scanline(y));
      for (int i = 0; i < len; ++i) out[size_t(y) * len + i] = uint8_t(~s[i]);
    }
    return out;
  }();
  return bits;
}

struct TCase {
  const char* Name;
  bool Fax;
  uint8_t Ours;        // the parameters' compression
  uint16_t Libtiff;    // the TIFF compression
  bool Predictor;
  uint32_t Group3Options;  // libtiff's for Group 3: GROUP3OPT_2DENCODING for two-dimensional rows
};

// The bitmap ours writes for a case.
TIEBitmap& Source(const TCase& C) {
  if (C.Fax) return Page();
  return C.Predictor || C.Ours != 5 ? Photo() : PhotoWithAlpha();
}

// Ours: the page written into a memory stream.
Bytes WriteOurs(const TCase& C) {
  TIOParamsVals p(nullptr);
  p.TIFFCompression = C.Ours;
  p.TIFFDeflateLevel = 1;
  if (C.Fax) p.BitsPerSample = 1, p.SamplesPerPixel = 1;
  TMemoryStream ms;
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  IEWriteTIFFStream(&ms, false, &Source(C), p, pr);
  if (aborting) return Bytes();
  return Bytes(static_cast<const uint8_t*>(ms.Memory()), static_cast<const uint8_t*>(ms.Memory()) + ms.Size());
}

// libtiff over a growing memory block.
struct TMem {
  Bytes Data;
  toff_t Pos = 0;
};
tsize_t MemRead(thandle_t H, tdata_t Buf, tsize_t N) {
  auto* m = static_cast<TMem*>(H);
  const tsize_t n = std::max<tsize_t>(0, std::min<tsize_t>(N, tsize_t(m->Data.size()) - tsize_t(m->Pos)));
  std::memcpy(Buf, m->Data.data() + m->Pos, size_t(n));
  m->Pos += toff_t(n);
  return n;
}
tsize_t MemWrite(thandle_t H, tdata_t Buf, tsize_t N) {
  auto* m = static_cast<TMem*>(H);
  if (m->Pos + toff_t(N) > m->Data.size()) m->Data.resize(size_t(m->Pos) + size_t(N));
  std::memcpy(m->Data.data() + m->Pos, Buf, size_t(N));
  m->Pos += toff_t(N);
  return N;
}
toff_t MemSeek(thandle_t H, toff_t Off, int Whence) {
  auto* m = static_cast<TMem*>(H);
  m->Pos = Whence == SEEK_SET ? Off : Whence == SEEK_CUR ? m->Pos + Off : m->Data.size() + Off;
  return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t H) { return static_cast<TMem*>(H)->Data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* Open(TMem& M, const char* Mode) {
  return TIFFClientOpen("mem", Mode, &M, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

// The rows per strip our writer chose for this case.
uint32_t OurRowsPerStrip(const TCase& C) {
  TIEBitmap& b = C.Fax ? Page() : Photo();
  if (C.Libtiff == COMPRESSION_DEFLATE) return uint32_t(b.Height());
  const int64_t strips = std::max<int64_t>(1, int64_t(b.Height()) * b.RowLen() / 524288);
  return uint32_t(std::max<int64_t>(1, b.Height() / strips));
}

Bytes WriteLibtiff(const TCase& C) {
  TMem m;
  TIFF* t = Open(m, "w");
  const int w = C.Fax ? kFaxW : kW, h = C.Fax ? kFaxH : kH;
  const int spp = C.Fax ? 1 : 3, bps = C.Fax ? 1 : 8;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, C.Fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, C.Libtiff);
  if (C.Predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (C.Libtiff == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, C.Group3Options);
  if (C.Libtiff == COMPRESSION_DEFLATE) TIFFSetField(t, TIFFTAG_ZIPQUALITY, Z_DEFAULT_COMPRESSION);
  const uint32_t rps = OurRowsPerStrip(C);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  const Bytes& src = C.Fax ? PageBits() : PhotoRGB();
  const size_t row = C.Fax ? size_t((kFaxW + 7) / 8) : size_t(kW) * 3;
  uint32_t strip = 0;
  for (uint32_t y = 0; y < uint32_t(h); y += rps, ++strip) {
    const uint32_t n = std::min(rps, uint32_t(h) - y);
    TIFFWriteEncodedStrip(t, strip, const_cast<uint8_t*>(src.data() + row * y), tmsize_t(row * n));
  }
  TIFFClose(t);
  return m.Data;
}

// A file's rows decoded by libtiff (empty when it cannot).
Bytes DecodeLibtiff(const Bytes& File) {
  TMem m{File, 0};
  TIFF* t = Open(m, "r");
  if (!t) return Bytes();
  Bytes out;
  const tmsize_t size = TIFFStripSize(t);
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(t, s, buf.data(), size);
    if (n < 0) {
      out.clear();
      break;
    }
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  TIFFClose(t);
  return out;
}

const TCase kCases[] = {
    {"TIFF encode 12MP RGB LZW predictor 2", false, 5, COMPRESSION_LZW, true, 0},
    {"TIFF encode 12MP RGB LZW no predictor", false, 5, COMPRESSION_LZW, false, 0},
    {"TIFF encode 12MP RGB Deflate", false, 9, COMPRESSION_DEFLATE, false, 0},
    {"TIFF encode 12MP RGB PackBits", false, 8, COMPRESSION_PACKBITS, false, 0},
    {"TIFF encode 5000x7000 bilevel G4", true, 4, COMPRESSION_CCITTFAX4, false, 0},
    {"TIFF encode 5000x7000 bilevel G3 1D", true, 2, COMPRESSION_CCITTFAX3, false, 0},
    {"TIFF encode 5000x7000 bilevel G3 2D", true, 3, COMPRESSION_CCITTFAX3, false, GROUP3OPT_2DENCODING},
};

void Ours(benchmark::State& State, const TCase* C) {
  for (auto _ : State) benchmark::DoNotOptimize(WriteOurs(*C));
}

void Libtiff(benchmark::State& State, const TCase* C) {
  for (auto _ : State) benchmark::DoNotOptimize(WriteLibtiff(*C));
}

}  // namespace tiff_encode_bench

void RegisterTiffEncodeBenchmarks() {
  using namespace tiff_encode_bench;
  TIFFSetWarningHandler(nullptr);
  for (const TCase& c : kCases) {
    const TCase* p = &c;
    velbench::AddCheck(c.Name, [p] {
      const Bytes ourFile = WriteOurs(*p), theirFile = WriteLibtiff(*p);
      std::printf("  %s: file sizes ours %zu, libtiff %zu bytes\n", p->Name, ourFile.size(), theirFile.size());
      const Bytes ours = DecodeLibtiff(ourFile), theirs = DecodeLibtiff(theirFile);
      if (ours.empty()) return std::string("libtiff cannot read our file");
      if (ours != theirs) return std::string("the decoded rows differ");
      return std::string();
    });
    benchmark::RegisterBenchmark((std::string(c.Name) + "/ours").c_str(), Ours, p)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark((std::string(c.Name) + "/libtiff").c_str(), Libtiff, p)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
}
