// The parameters preview dialog's update, the wait a user has after moving a
// control with "Lock Preview" on: a 6000 x 4000 picture in the source view,
// the dialog activated once, then one UpdatePreview per case beside the
// library doing the same coding work on the same pixels: the JPEG page at
// quality 75 against TurboJPEG compressing (4:2:0) and decompressing to
// blue, green, red (its handles and buffers kept from one update to the
// next, as the dialog keeps its own); the TIFF page with LZW against
// libtiff's LZW encode into memory; the PNG page at level 6 against libpng's
// encode. Ours also copies the result into the result view and refreshes
// it; the goal is the peer's time plus 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "bench/common/Compare.h"
#include "imagelib/io/iopreviews.h"
#include "platform/vcl/Forms.h"

namespace previews_bench {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 6000, kH = 4000;

// Photograph-like pixels (blue, green, red rows): gradients, a disc and noise.
TIEBitmap& Picture() {
  static std::unique_ptr<TIEBitmap> b = [] {
    auto p = std::make_unique<TIEBitmap>();
    p->MinFileSize = INT64_MAX;
    p->Allocate(kW, kH, ie24RGB);
    uint32_t seed = 4242;
    for (int y = 0; y < kH; ++y) {
      auto* row = static_cast<uint8_t*>(p->Scanline(y));
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 29) - 4;
        const bool disc = (x - 2500) * (x - 2500) + (y - 1800) * (y - 1800) < 1100 * 1100;
        row[3 * x] = uint8_t(std::clamp((disc ? 200 : (x / 9 + y / 7) % 256) + noise, 0, 255));
        row[3 * x + 1] = uint8_t(std::clamp(y * 255 / (kH - 1) + noise, 0, 255));
        row[3 * x + 2] = uint8_t(std::clamp(x * 255 / (kW - 1) + noise, 0, 255));
      }
    }
    return p;
  }();
  return *b;
}

Bytes Rows(TIEBitmap& b) {
  Bytes out(size_t(b.Width()) * b.Height() * 3);
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(&out[size_t(y) * b.Width() * 3], b.Scanline(y), size_t(b.Width()) * 3);
  return out;
}

const Bytes& Pixels() {
  static const Bytes px = Rows(Picture());
  return px;
}

// The dialog, activated once over the picture, with its own parameters.
struct TDialog {
  TPictorIO* IO = nullptr;
  TfIOPreviews* Form = nullptr;
};

TDialog& Dialog() {
  static TDialog d = [] {
    if (!Application) CreateApplication();
    TDialog r;
    r.IO = new TPictorIO(Application);
    r.Form = new TfIOPreviews(Application);
    r.Form->AfterConstruction();
    r.Form->Params = r.IO->Params();
    r.Form->Pictor1->SetExternalBitmap(&Picture());
    r.Form->SetupPages(ieppAll);
    r.Form->DefaultLockPreview = true;
    r.Form->FormActivate(r.Form);
    return r;
  }();
  return d;
}

// Shows a page as a tab click does, then sets its controls.
void Prepare(const std::string& Page) {
  TfIOPreviews* f = Dialog().Form;
  TIOParamsVals* p = Dialog().IO->Params();
  p->JPEGQuality = 75;
  p->TIFFCompression = 5;
  p->TIFFPhotometric = 2;
  p->SamplesPerPixel = 3;
  p->BitsPerSample = 8;
  p->PNGCompressionLevel = 6;
  p->PNGFilter = 0;
  TTabSheet* sheet = Page == "JPEG" ? f->TabSheetJPEG1 : Page == "TIFF" ? f->TabSheetTIFF1 : f->TabSheetPNG1;
  bool allow = true;
  f->PageControl1Changing(f, allow);
  f->PageControl1->SetActivePage(sheet);
  f->PageControl1->OnChange(f);
}

void Ours(benchmark::State& State, std::string Page) {
  Prepare(Page);
  for (auto _ : State) Dialog().Form->UpdatePreview();
}

// --- the peers -------------------------------------------------------------

// TurboJPEG as a program previewing over and over uses it: its two handles,
// the compressed buffer (sized for the worst case, never reallocated) and
// the decoded picture kept from one update to the next, as the dialog keeps
// its result view.
struct TTurbo {
  tjhandle Compressor = tjInitCompress(), Decompressor = tjInitDecompress();
  unsigned char* Jpeg = tjAlloc(int(tjBufSize(kW, kH, TJSAMP_420)));
  unsigned long JpegSize = 0;
  Bytes Decoded = Bytes(size_t(kW) * kH * 3);
  TTurbo() = default;
  TTurbo(const TTurbo&) = delete;
  TTurbo& operator=(const TTurbo&) = delete;
  ~TTurbo() {
    tjFree(Jpeg);
    tjDestroy(Compressor);
    tjDestroy(Decompressor);
  }
  // The pixels coded at Quality (4:2:0) and decoded again; false on a failure.
  bool RoundTrip(const Bytes& Px, int Quality) {
    JpegSize = tjBufSize(kW, kH, TJSAMP_420);
    return tjCompress2(Compressor, Px.data(), kW, 0, kH, TJPF_BGR, &Jpeg, &JpegSize, TJSAMP_420, Quality,
                       TJFLAG_NOREALLOC) == 0 &&
           tjDecompress2(Decompressor, Jpeg, JpegSize, Decoded.data(), kW, 0, kH, TJPF_BGR, 0) == 0;
  }
};

Bytes TurboDecompress(const Bytes& Jpeg) {
  tjhandle h = tjInitDecompress();
  Bytes out(size_t(kW) * kH * 3);
  tjDecompress2(h, Jpeg.data(), (unsigned long)Jpeg.size(), out.data(), kW, 0, kH, TJPF_BGR, 0);
  tjDestroy(h);
  return out;
}

void TurboJpeg(benchmark::State& State) {
  TTurbo t;
  for (auto _ : State) {
    t.RoundTrip(Pixels(), 75);
    benchmark::DoNotOptimize(t.Decoded.data());
  }
}

// libtiff writing into a growing memory buffer.
struct TMemFile {
  Bytes Data;
  toff_t Pos = 0;
};
tsize_t MemRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TMemFile*>(h);
  if (m->Pos + n > m->Data.size()) m->Data.resize(size_t(m->Pos + n));
  std::memcpy(&m->Data[size_t(m->Pos)], buf, size_t(n));
  m->Pos += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemFile*>(h);
  m->Pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->Pos + off : m->Data.size() + off;
  return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemFile*>(h)->Data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

size_t LibtiffLzw(const Bytes& Px) {
  TMemFile mem;
  TIFF* t = TIFFClientOpen("mem", "w", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<uint8_t> row(size_t(kW) * 3);
  for (int y = 0; y < kH; ++y) {
    const uint8_t* s = &Px[size_t(y) * kW * 3];
    for (int x = 0; x < kW; ++x) row[3 * x] = s[3 * x + 2], row[3 * x + 1] = s[3 * x + 1], row[3 * x + 2] = s[3 * x];
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  return mem.Data.size();
}

void Libtiff(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(LibtiffLzw(Pixels()));
}

size_t LibpngEncode(const Bytes& Px, int Level) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Level);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < kH; ++y) png_write_row(png, const_cast<png_bytep>(&Px[size_t(y) * kW * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

void Libpng(benchmark::State& State) {
  for (auto _ : State) benchmark::DoNotOptimize(LibpngEncode(Pixels(), 6));
}

// --- like output -------------------------------------------------------------

// The compressed size the page shows against what SaveToStream writes with
// the same parameters; for JPEG also TurboJPEG's decode of our bytes against
// the result view.
std::string Check(const std::string& Page, TIEFileFormatKind Format) {
  Prepare(Page);
  TfIOPreviews* f = Dialog().Form;
  f->UpdatePreview();
  TPictorIO peer(nullptr);
  peer.SetAttachedIEBitmap(&Picture());
  peer.Params()->Assign(f->Pictor1->GetIO()->Params());
  TMemoryStream m;
  peer.SaveToStream(&m, Format);
  const TIEPreviewsSizeLabels& sizes = Page == "JPEG" ? f->SizesJPEG1 : Page == "TIFF" ? f->SizesTIFF1 : f->SizesPNG;
  const std::string expected = IntToStr(m.Size()) + " bytes";
  if (sizes.CompressedValue->Caption() != expected)
    return "shown " + sizes.CompressedValue->Caption() + ", SaveToStream " + expected;
  if (Format == iefJPEG) {
    const Bytes ours(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
    const Bytes shown = Rows(*f->Pictor2->GetIEBitmap());
    if (TurboDecompress(ours) != shown) return "TurboJPEG's decode of our bytes differs from the result view";
    // The peer's timed round trip gives the picture the result view shows,
    // up to the coding of the two encoders (our writer makes its own
    // colour planes, rounding apart from the library's): PSNR at least 48 dB.
    TTurbo t;
    if (!t.RoundTrip(Pixels(), 75)) return "TurboJPEG failed";
    double sum = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const double d = double(t.Decoded[i]) - double(shown[i]);
      sum += d * d;
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(sum / double(shown.size()), 1e-9));
    std::printf("  note: TurboJPEG's round trip against the result view: PSNR %.1f dB (at least 48); files of %lld "
                "and %lu bytes\n",
                psnr, static_cast<long long>(m.Size()), t.JpegSize);
    if (psnr < 48) return "TurboJPEG's round trip differs from the result view";
  }
  return "";
}

}  // namespace previews_bench

// Called by the program's main with the other cases of this program.
void RegisterPreviewsBench() {
  using namespace previews_bench;
  auto reg = [](const std::string& Name, auto&&... Args) {
    benchmark::RegisterBenchmark(Name.c_str(), Args...)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  };
  const std::string jpeg = "Previews update 6000x4000 JPEG q75";
  velbench::AddCheck(jpeg, [] { return Check("JPEG", iefJPEG); });
  reg(jpeg + "/ours", Ours, std::string("JPEG"));
  reg(jpeg + "/turbojpeg", TurboJpeg);
  const std::string tiff = "Previews update 6000x4000 TIFF LZW";
  velbench::AddCheck(tiff, [] { return Check("TIFF", iefTIFF); });
  reg(tiff + "/ours", Ours, std::string("TIFF"));
  reg(tiff + "/libtiff", Libtiff);
  const std::string png = "Previews update 6000x4000 PNG level 6";
  velbench::AddCheck(png, [] { return Check("PNG", iefPNG); });
  reg(png + "/ours", Ours, std::string("PNG"));
  reg(png + "/libpng", Libpng);
}
