// Image buffer speed: pixel-format conversions of a 6000 x 4000 picture,
// and colour reduction of a 12-megapixel photograph to 256 colours by
// TIEQuantizer side by side with ImageMagick's quantizer (no dithering),
// checked before the timing for a like result.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ielibrary.h"
#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"

namespace {

// Builds its test pictures on first use, keeps them in function-local statics, and registers
// benchmarks that read them. The conversion path goes from one synthetic picture through a
// per-format cache into a work bitmap that is converted under the clock. The quantizing path hands
// both libraries the same packed BGR bytes and gets packed BGR back, so one error measure and one
// colour count serve both. The main function starts the libraries, registers every case, runs
// them, and finalizes the image library last.
const char* FormatName(TIEPixelFormat f) {
  static const char* names[] = {"ieNone", "ie1g", "ie8p", "ie8g", "ie16g", "ie24RGB", "ie32f", "ieCMYK", "ieRGB48", "ieCIELab"};
  return names[f];
}

// A 6000 x 4000 picture with smooth gradients, shapes and fine noise, so
// that every conversion sees varied colours.
const TIEBitmap& Picture24() {
  // Built once, on the first call; the fixed seed gives the same pixels on every run, so timings
  // stay comparable.
  static std::unique_ptr<TIEBitmap> pic = [] {
    auto b = std::make_unique<TIEBitmap>();
    b->MinFileSize = INT64_MAX;
    b->Allocate(6000, 4000, ie24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < 4000; ++y) {
      auto* p = static_cast<TIEColorTripleRec*>(b->Scanline(y));
      for (int32_t x = 0; x < 6000; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the noise runs from -8 to 7. All three channels share
        // it, and sums such as 255 + 7 are why the values are clamped before narrowing to bytes.
        const int noise = int(seed >> 28) - 8;
        const bool disc = (x - 3000) * (x - 3000) + (y - 2000) * (y - 2000) < 1200 * 1200;
        const int r = x * 255 / 5999 + noise, g = y * 255 / 3999 + noise, bl = (disc ? 220 : (x + y) % 256) + noise;
        p[x] = TIEColorTripleRec{uint8_t(std::clamp(bl, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
                                 uint8_t(std::clamp(r, 0, 255))};
      }
    }
    return b;
  }();
  return *pic;
}

// The picture in each source format, converted once.
TIEBitmap& Source(TIEPixelFormat f) {
  // Indexed by the enum value, so a format numbered 10 or above needs a larger array. The bitmaps
  // stay alive between benchmarks and are handed out by reference: a caller that changes one
  // changes the source of later cases.
  static std::unique_ptr<TIEBitmap> cache[10];
  if (!cache[f]) {
    cache[f] = std::make_unique<TIEBitmap>();
    cache[f]->MinFileSize = INT64_MAX;
    // Each format starts from the 24-bit picture, never from another cached format, so losses do
    // not add up and the order of the cases does not matter.
    cache[f]->Assign(const_cast<TIEBitmap*>(&Picture24()));
    cache[f]->SetPixelFormat(f);
  }
  return *cache[f];
}

void BM_Convert(benchmark::State& state, TIEPixelFormat from, TIEPixelFormat to) {
  TIEBitmap& src = Source(from);
  TIEBitmap work;
  work.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    state.PauseTiming();
    // SetPixelFormat converts in place, so the source format is restored before each pass. Without
    // this the second pass would find the bitmap already in the target format.
    work.Assign(&src);
    state.ResumeTiming();
    work.SetPixelFormat(to);
    benchmark::DoNotOptimize(work.Scanline(0));
  }
  // Each pass handles 24 megapixels; the counter multiplies by the passes and divides by the time,
  // so 2 passes in 0.1 s show as 480 MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(6000.0 * 4000.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------------------
// Quantization of a photograph

struct Photo {
  int32_t width = 4000, height = 3000;
  std::vector<uint8_t> bgr;  // top-down, packed
  std::string origin;
};

const Photo& TwelveMegapixelPhoto() {
  static Photo photo = [] {
    Photo p;
    const std::string file = std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/xmp_test.jpg";
    p.bgr.resize(size_t(p.width) * p.height * 3);
    if (std::filesystem::exists(file)) {
      Magick::Image img(file);
      img.filterType(Magick::LanczosFilter);
      // The exclamation mark forces the exact size whatever the photograph's proportions; the
      // export below relies on a full 4000 x 3000 area.
      img.resize(Magick::Geometry("4000x3000!"));
      img.write(0, 0, size_t(p.width), size_t(p.height), "BGR", Magick::CharPixel, p.bgr.data());
      p.origin = "photograph " + file + " scaled to 4000 x 3000";
    } else {
      // The fallback is the top left 4000 x 3000 part of the synthetic picture, cut out row by row
      // without scaling.
      const TIEBitmap& pic = Picture24();
      for (int32_t y = 0; y < p.height; ++y)
        std::memcpy(&p.bgr[size_t(y) * p.width * 3], const_cast<TIEBitmap&>(pic).Scanline(y), size_t(p.width) * 3);
      p.origin = "synthetic picture (photograph not found: " + file + ")";
    }
    return p;
  }();
  return photo;
}

// Copies by row because only the photo's buffer is known to be packed; the bitmap supplies its own
// row addresses.
std::unique_ptr<TIEBitmap> PhotoBitmap() {
  const Photo& p = TwelveMegapixelPhoto();
  auto b = std::make_unique<TIEBitmap>();
  b->MinFileSize = INT64_MAX;
  b->Allocate(p.width, p.height, ie24RGB);
  for (int32_t y = 0; y < p.height; ++y)
    std::memcpy(b->Scanline(y), &p.bgr[size_t(y) * p.width * 3], size_t(p.width) * 3);
  return b;
}

// Mean Euclidean distance between the photograph and a reduced copy.
double MeanError(const std::vector<uint8_t>& reduced) {
  // The reduced copy must be packed BGR of the photo's size, as its length is not checked. A pixel
  // off by 3, 4 and 0 adds 5 to the sum.
  const Photo& p = TwelveMegapixelPhoto();
  double sum = 0;
  for (size_t i = 0; i < p.bgr.size(); i += 3) {
    const double d0 = double(p.bgr[i]) - reduced[i], d1 = double(p.bgr[i + 1]) - reduced[i + 1],
                 d2 = double(p.bgr[i + 2]) - reduced[i + 2];
    sum += std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
  }
  return sum / double(p.bgr.size() / 3);
}

// Our colour reduction: a quantizer for 256 colours, then every pixel
// replaced by its palette entry.
std::vector<uint8_t> ReduceOurs(TIEBitmap& b) {
  TIEColorTripleRec palette[256];
  TIEQuantizer q(&b, palette, 255, 256, -1, 0);
  const int32_t w = b.Width(), h = b.Height();
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    const auto* s = static_cast<const TIEColorTripleRec*>(b.Scanline(y));
    // Writing whole records into the byte buffer relies on the record being exactly three bytes in
    // blue, green, red order.
    auto* d = reinterpret_cast<TIEColorTripleRec*>(&out[size_t(y) * w * 3]);
    for (int32_t x = 0; x < w; ++x) d[x] = palette[q.RGBIndex(s[x])];
  }
  return out;
}

Magick::Image PhotoImage() {
  const Photo& p = TwelveMegapixelPhoto();
  return Magick::Image(size_t(p.width), size_t(p.height), "BGR", Magick::CharPixel, p.bgr.data());
}

std::vector<uint8_t> ReduceMagick(Magick::Image& img) {
  // Both settings must come before quantize(), which reads them and then changes the image itself.
  img.quantizeColors(256);
  img.quantizeDither(false);
  img.quantize();
  std::vector<uint8_t> out(img.columns() * img.rows() * 3);
  img.write(0, 0, img.columns(), img.rows(), "BGR", Magick::CharPixel, out.data());
  return out;
}

void BM_Quantize256_TIEQuantizer(benchmark::State& state) {
  // One bitmap serves all passes, since ReduceOurs writes its result to a separate buffer.
  // Building the quantizer and allocating the output are part of the timed work.
  auto b = PhotoBitmap();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out = ReduceOurs(*b);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["mean_error"] = MeanError(out);
}

void BM_Quantize256_ImageMagick(benchmark::State& state) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous pass left its image reduced, so each needs a fresh one; reusing it would time
    // an image that already has few colours.
    Magick::Image img = PhotoImage();
    state.ResumeTiming();
    out = ReduceMagick(img);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["mean_error"] = MeanError(out);
}

size_t DistinctColours(const std::vector<uint8_t>& bgr) {
  // One bit for each possible 24-bit colour, 2 MB in all.
  std::vector<bool> seen(size_t(1) << 24);
  size_t n = 0;
  for (size_t i = 0; i < bgr.size(); i += 3) {
    const size_t c = size_t(bgr[i]) | size_t(bgr[i + 1]) << 8 | size_t(bgr[i + 2]) << 16;
    // Counts before marking, so a repeated colour adds 0. Bytes 1, 2, 3 give index 1 + 512 +
    // 196608 = 197121.
    n += !seen[c];
    seen[c] = true;
  }
  return n;
}

// Both reduce the photograph to at most 256 colours, and ours stays as
// close to it as ImageMagick's: the two quantizers choose different
// palettes, so the check bounds our mean colour error by ImageMagick's
// plus 20%, far below what a wrong palette or swapped channels give.
std::string SameQuantization() {
  auto b = PhotoBitmap();
  const std::vector<uint8_t> ours = ReduceOurs(*b);
  Magick::Image img = PhotoImage();
  const std::vector<uint8_t> theirs = ReduceMagick(img);
  const size_t no = DistinctColours(ours), nt = DistinctColours(theirs);
  const double eo = MeanError(ours), et = MeanError(theirs);
  std::printf("  note: %s: ours %zu colours, mean colour error %.3f; ImageMagick %zu colours, %.3f (bound %.3f)\n",
              TwelveMegapixelPhoto().origin.c_str(), no, eo, nt, et, et * 1.2);
  if (no > 256 || nt > 256) return "more than 256 colours";
  // The bound is one-sided: with 5.0 for ImageMagick, ours passes up to 6.0, and any lower error
  // passes too. An empty string means agreement.
  if (eo > et * 1.2) return "our mean colour error " + std::to_string(eo) + " against " + std::to_string(et);
  return {};
}

void RegisterConversions() {
  const std::string quantize = "quantize 12MP photo to 256 colours, no dithering";
  velbench::AddCheck(quantize, SameQuantization);
  benchmark::RegisterBenchmark((quantize + "/ours").c_str(), BM_Quantize256_TIEQuantizer)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark((quantize + "/ImageMagick").c_str(), BM_Quantize256_ImageMagick)
      ->Unit(benchmark::kMillisecond)->Iterations(3);
  // Conversions without a peer.
  const TIEPixelFormat formats[] = {ie24RGB, ie32f, ie8g, ie8p, ie1g, ieCMYK, ieCIELab};
  for (TIEPixelFormat from : formats)
    for (TIEPixelFormat to : formats) {
      if (from == to) continue;
      const std::string name = std::string("convert 24MP ") + FormatName(from) + " to " + FormatName(to) + "/ours";
      benchmark::RegisterBenchmark(name.c_str(), BM_Convert, from, to)->Unit(benchmark::kMillisecond)->Iterations(2);
    }
}

}  // namespace

// Declared outside the unnamed namespace, because inside it these names would refer to different
// functions local to this file.
void RegisterViewComparisons();
void PrintLayersSummary();
void RegisterConversionComparisons();
void RegisterSelectionComparisons();

int main(int argc, char** argv) {
  const std::string magick = velbench::StartMagick(argv[0]);
  IEInitializeLibrary();
  RegisterConversions();
  RegisterConversionComparisons();
  RegisterViewComparisons();
  RegisterSelectionComparisons();
  const int rc = velbench::Run(argc, argv, "one thread each side (" + magick + "); warm memory; "
                                           "24-bit BGR rows on both sides (pixman also 32-bit x8r8g8b8)");
  // The summary paints and measures again, so it runs only after a successful run that timed
  // cases, and before the library is finalized.
  if (rc == 0 && velbench::CasesTimed()) PrintLayersSummary();
  IEFinalizeLibrary();
  return rc;
}
