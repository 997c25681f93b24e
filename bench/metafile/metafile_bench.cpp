// Metafile playback: a WMF fixture played into a 3000 x 2000 TBitmap32 (as
// Vector Frames draws a frame over a photograph) side by side with cairo
// drawing the same records (walked with libUEMF, bench/common/MetafileCairo.h)
// into a 3000 x 2000 surface, and with ImageMagick's whole WMF read at the
// density that gives 3000 x 2000 beside it; and an EMF played at 6000 x 4000
// (no peer). The WMF cases draw at VELMORA_BENCH_SIZE when it is set
// (velbench::PictureSize), under the same names. The whole case times what a load does on every side: the file
// read and its records parsed or walked, played into a new picture. The
// case "play only" keeps the parsed metafile (cairo: the file's bytes) and
// the picture from run to run and times the playback alone. Before the
// timing ours is compared with both peers' pictures: the same size, and the
// same picture up to edge rules (cairo) and antialiasing and font
// differences (ImageMagick).
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "bench/common/MetafileCairo.h"
#include "gfx32/Gfx32.h"
#include "platform/vcl/Graphics.h"

namespace metafile_bench_cpp {

// The WMF cases' picture: 3000 x 2000 unless VELMORA_BENCH_SIZE names another.
const velbench::Size& Wmf() {
  static const velbench::Size size = velbench::PictureSize(3000, 2000);
  return size;
}

std::string Fixture(const char* name) { return std::string(VELMORA_SOURCE_DIR) + "/tests/data/metafile/" + name; }

void PlayOurs(TMetafile& m, TBitmap32& b) { b.Assign(&m); }

TMetafile* Loaded(const char* file, int w, int h) {
  auto* m = new TMetafile;
  m->LoadFromFile(Fixture(file));
  m->SetWidth(w);
  m->SetHeight(h);
  return m;
}

// The placeable fixture is 4 x 3 inches: 750 x 666.67 dpi give 3000 x 2000.
void ReadMagick(Magick::Image& img) {
  char density[64];
  std::snprintf(density, sizeof density, "%.4fx%.4f", Wmf().w / 4.0, Wmf().h / 3.0);
  img.density(Magick::Geometry(density));
  img.read(Fixture("placeable.wmf"));
}

// Parse and play: the file is read and parsed, and played into a new
// picture, in every run.
void Ours(benchmark::State& state, const char* file, int w, int h) {
  for (auto _ : state) {
    std::unique_ptr<TMetafile> m(Loaded(file, w, h));
    TBitmap32 b;
    PlayOurs(*m, b);
    benchmark::DoNotOptimize(b.Bits());
  }
}

// Playback alone, into the same picture (made before the runs, as cairo's
// surface is).
void OursPlayOnly(benchmark::State& state, const char* file, int w, int h) {
  std::unique_ptr<TMetafile> m(Loaded(file, w, h));
  TBitmap32 b;
  b.SetSize(w, h);
  for (auto _ : state) {
    PlayOurs(*m, b);
    benchmark::DoNotOptimize(b.Bits());
  }
}

void MagickSide(benchmark::State& state) {
  for (auto _ : state) {
    Magick::Image img;
    ReadMagick(img);
    benchmark::DoNotOptimize(img.columns());
  }
}

// The file's bytes, read as our load reads them: the whole file.
std::vector<char> ReadBytes(const std::string& Name) {
  std::vector<char> bytes;
  FILE* f = std::fopen(Name.c_str(), "rb");
  if (!f) return bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// cairo playing the records onto Surface (W x H); "" when every record was drawn.
std::string PlayCairo(const std::vector<char>& Bytes, cairo_surface_t* Surface, int W, int H) {
  velbench::metafile_cairo::WmfCairo player;
  return player.Play(Bytes, Surface, W, H);
}

// The file read, its records walked and played into a new surface (zeroed
// as our new picture is), in every run.
void CairoSide(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<char> bytes = ReadBytes(Fixture("placeable.wmf"));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Wmf().w, Wmf().h);
    if (!PlayCairo(bytes, s, Wmf().w, Wmf().h).empty()) state.SkipWithError("cairo did not play the file");
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_surface_destroy(s);
  }
}

// Playback alone: the bytes in memory, the same surface.
void CairoPlayOnly(benchmark::State& state) {
  const std::vector<char> bytes = ReadBytes(Fixture("placeable.wmf"));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Wmf().w, Wmf().h);
  for (auto _ : state) {
    if (!PlayCairo(bytes, s, Wmf().w, Wmf().h).empty()) state.SkipWithError("cairo did not play the file");
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
  }
  cairo_surface_destroy(s);
}

// Ours against a peer's rendering (blue, green, red per pixel, Width x
// Height): a pixel "differs" when a channel is more than 64 apart (edges a
// pixel apart, and with ImageMagick antialiased edges and glyph shapes of
// other fonts, do; the filled areas must not). Up to Mean mean difference
// and Share per cent of differing pixels, and no placement up to three
// pixels away agreeing better.
std::string Agree(const char* Peer, const TBitmap32& Ours, const std::vector<uint8_t>& Theirs, int Width, int Height,
                  double Mean, double Share) {
  // A peer may round the size from the density and come out a row or
  // column larger; the common area is compared.
  if (std::abs(Width - Ours.Width()) > 1 || std::abs(Height - Ours.Height()) > 1)
    return std::string(Peer) + ": size " + std::to_string(Ours.Width()) + "x" + std::to_string(Ours.Height()) +
           " against " + std::to_string(Width) + "x" + std::to_string(Height);
  const int w = std::min(Ours.Width(), Width), h = std::min(Ours.Height(), Height);
  // The figures with ours moved by (Dx, Dy): the mean channel difference
  // and the share of pixels with a channel more than 64 apart.
  auto compare = [&](int dx, int dy, double& mean, double& share) {
    double sum = 0;
    size_t differ = 0, n = 0;
    for (int y = 3; y < h - 3; ++y)
      for (int x = 3; x < w - 3; ++x) {
        const TColor32 p = const_cast<TBitmap32&>(Ours).PixelPtr(x + dx, y + dy)[0];
        const uint8_t* t = &Theirs[(size_t(y) * size_t(Width) + size_t(x)) * 3];
        int most = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(int((p >> (8 * c)) & 255) - int(t[c]));
          sum += d;
          most = std::max(most, d);
        }
        differ += most > 64;
        ++n;
      }
    mean = sum / (3.0 * double(n));
    share = 100.0 * double(differ) / double(n);
  };
  double mean = 0, share = 0;
  compare(0, 0, mean, share);
  // A picture drawn a few pixels off must agree worse than in place: the
  // best of the placements up to three pixels away may not beat it clearly.
  int bx = 0, by = 0;
  double best = share;
  for (int dy = -3; dy <= 3; dy += 3)
    for (int dx = -3; dx <= 3; dx += 3) {
      double m = 0, s = 0;
      compare(dx, dy, m, s);
      if (s < best) best = s, bx = dx, by = dy;
    }
  std::printf("  note: WMF %dx%d against %s %dx%d: mean |difference| %.3f (bound %.1f), %.3f%% of pixels with a "
              "channel more than 64 apart (bound %.1f%%); best placement (%d, %d)\n",
              Ours.Width(), Ours.Height(), Peer, Width, Height, mean, Mean, share, Share, bx, by);
  if (mean > Mean) return std::string(Peer) + ": mean difference " + std::to_string(mean);
  if (share > Share) return std::string(Peer) + ": " + std::to_string(share) + "% of pixels differ";
  if (bx || by) return std::string(Peer) + ": ours agrees better moved by (" + std::to_string(bx) + ", " + std::to_string(by) + ")";
  return {};
}

// Our rendering against cairo's (the same records, without antialiasing:
// only edges may part, by a pixel) and ImageMagick's.
std::string CheckWmf() {
  const int W = Wmf().w, H = Wmf().h;
  std::unique_ptr<TMetafile> m(Loaded("placeable.wmf", W, H));
  TBitmap32 ours;
  PlayOurs(*m, ours);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  const std::string played = PlayCairo(ReadBytes(Fixture("placeable.wmf")), s, W, H);
  std::vector<uint8_t> drawn(size_t(W) * size_t(H) * 3);
  const uint8_t* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) std::memcpy(&drawn[(size_t(y) * size_t(W) + size_t(x)) * 3], d + size_t(y) * size_t(stride) + size_t(x) * 4, 3);
  cairo_surface_destroy(s);
  if (!played.empty()) return "cairo: " + played;
  const std::string c = Agree("cairo", ours, drawn, W, H, 1, 0.5);
  if (!c.empty()) return c;
  Magick::Image img;
  ReadMagick(img);
  const int w = int(img.columns()), h = int(img.rows());
  std::vector<uint8_t> theirs(size_t(w) * size_t(h) * 3);
  img.write(0, 0, size_t(w), size_t(h), "BGR", Magick::CharPixel, theirs.data());
  return Agree("ImageMagick", ours, theirs, w, h, 3, 2);
}

}  // namespace metafile_bench_cpp

int main(int argc, char** argv) {
  using namespace metafile_bench_cpp;
  const std::string magick = velbench::StartMagick(argv[0]);
  SelectBlendRoutines();
  velbench::AddCheck("WMF frame into 3000x2000", CheckWmf);
  // cairo draws the same records: the headline; ImageMagick's whole read
  // (libwmf, antialiased) beside it.
  benchmark::RegisterBenchmark("WMF frame into 3000x2000/ours", Ours, "placeable.wmf", Wmf().w, Wmf().h)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000/cairo", CairoSide)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000/ImageMagick", MagickSide)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  velbench::AddCheck("WMF frame into 3000x2000, play only", CheckWmf);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000, play only/ours", OursPlayOnly, "placeable.wmf", Wmf().w,
                               Wmf().h)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("WMF frame into 3000x2000, play only/cairo", CairoPlayOnly)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
  benchmark::RegisterBenchmark("EMF into 6000x4000/ours", Ours, "emf_plus.emf", 6000, 4000)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);
  return velbench::Run(argc, argv,
                       "one thread each side (" + magick + "); warm memory; ours reads, parses and "
                       "plays into a new 32-bit TBitmap32 (b, g, r, a), cairo reads the file and plays its records "
                       "(walked with libUEMF, no antialiasing) into a new RGB24 surface, ImageMagick reads the file "
                       "into its own RGBA image; \"play only\" times the playback alone into the same picture; the "
                       "WMF cases at " + std::to_string(Wmf().w) + "x" + std::to_string(Wmf().h) +
                       " (honours VELMORA_BENCH_SIZE=<width>x<height>)");
}
