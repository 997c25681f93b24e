// The folder thumbnail browser listing 200 photographs (2400 x 1600 unless
// VELMORA_BENCH_SIZE names another size, JPEG quality 90) with the Frame Browser's settings, timed from the Directory
// write to OnStopScanning: tiles, pictures, file facts and message pumping.
// Peer: TurboJPEG decodes each file at the DCT scale our tiles choose and
// pixman reduces it to the fitted size with nearest sampling. Without
// MinMemory the tiles keep the full picture; the peer then decodes each file
// at full size and keeps every picture too, each in a pixel block of the
// runtime as ours (a peer decoding into one warm buffer is printed beside).
// The full-size case runs after the MinMemory cases in the same process, as
// the listing runs in the program after small tiles were shown. Both sides
// are read on the CPU time of the listing itself (all threads).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "components/Components.h"
#include "components/Thumbview.h"
#include "components/misc.h"
#include "pictures/Pictures.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Jpeg.h"
#include "platform/vcl/Forms.h"

namespace components_bench {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kFiles = 200, kBox = 200;
// The photographs' size: 2400 x 1600 unless VELMORA_BENCH_SIZE names another.
const velbench::Size kSize = velbench::PictureSize(2400, 1600);
const int kW = kSize.w, kH = kSize.h;

// A photograph-like picture: a sky-to-ground gradient, soft hills, a few
// blurred blobs and fine noise, different for every seed.
Bytes MakePhoto(int seed) {
  std::mt19937 rng(uint32_t(seed) * 7919u + 1);
  std::uniform_real_distribution<double> u(0, 1);
  const double horizon = kH * (0.35 + 0.3 * u(rng)), phase = u(rng) * 6.28, tint = u(rng);
  struct Blob {
    double x, y, r, cr, cg, cb;
  };
  std::vector<Blob> blobs;
  for (int i = 0; i < 6; ++i)
    blobs.push_back({u(rng) * kW, u(rng) * kH, 80 + u(rng) * 300, u(rng) * 255, u(rng) * 255, u(rng) * 255});
  Bytes px(size_t(kW) * kH * 3);
  std::minstd_rand noise(uint32_t(seed) + 17);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double hill = horizon + 60 * std::sin(x * 0.004 + phase) + 25 * std::sin(x * 0.013 + 2 * phase);
      double r, g, b;
      if (y < hill) {
        const double t = y / hill;
        r = 90 + 100 * t + 40 * tint, g = 140 + 80 * t, b = 230 - 30 * t;
      } else {
        const double t = (y - hill) / (kH - hill);
        r = 70 + 60 * t * tint, g = 110 - 40 * t, b = 40 + 20 * t;
      }
      for (const Blob& bl : blobs) {
        const double d = std::hypot(x - bl.x, y - bl.y) / bl.r;
        if (d < 1) {
          const double w = (1 - d * d) * 0.8;
          r += (bl.cr - r) * w, g += (bl.cg - g) * w, b += (bl.cb - b) * w;
        }
      }
      const int n = int(noise() % 13) - 6;
      uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 3];
      p[0] = uint8_t(std::clamp(r + n, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(g + n, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(b + n, 0.0, 255.0));
    }
  return px;
}

// The folder of photographs, made once and kept in the temporary folder.
const std::string& Folder() {
  static const std::string folder = [] {
    const std::string dir = GetTempDir() + "velmora_bench_thumbnails" +
                            (kW == 2400 && kH == 1600 ? "" : "_" + std::to_string(kW) + "x" + std::to_string(kH));
    fs::create_directories(dir);
    tjhandle tj = tjInitCompress();
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "photo%03d.jpg", i);
      const fs::path path = fs::path(dir) / name;
      if (fs::exists(path)) continue;
      Bytes px = MakePhoto(i);
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, px.data(), kW, 0, kH, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
      tjFree(jpeg);
    }
    tjDestroy(tj);
    return dir;
  }();
  return folder;
}

std::vector<std::string> Files() {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(Folder())) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The system's huge page, in bytes (2 MiB where it does not say).
size_t HugePageBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key, unit;
  size_t kb = 0;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "Hugepagesize:") return kb * 1024;
  }
  return size_t(2) << 20;
}

// The memory a picture block of Bytes takes once written: a block the
// runtime maps (PixelBlockIsMapped) starts on a huge page and asks for
// transparent huge pages, so it is resident in whole huge pages, its last,
// partly used one too (a 2400 x 1600 picture of 11.5 MB takes 12 MiB).
size_t ResidentBytesOfBlock(size_t Bytes) {
  if (!PixelBlockIsMapped(Bytes)) return Bytes;
  static const size_t page = HugePageBytes();
  return (Bytes + page - 1) / page * page;
}

// ---------------------------------------------------------------------------
// Ours: a shown browser with the Frame Browser's settings.

struct Browser {
  TForm* form = nullptr;
  TTHumbview* view = nullptr;
  velbench::SectionTimer timer;
  benchmark::State* timed = nullptr;  // the iteration the listing is timed for

  explicit Browser(bool minMemory) {
    CreateApplication();
    form = new TForm(Application);
    form->AfterConstruction();
    form->SetBounds(0, 0, 420, 320);
    view = new TTHumbview(form);
    view->SetParent(form);
    view->SetBounds(8, 8, 393, 265);
    view->MinMemory = minMemory;
    view->SetSize(60);
    view->SetScrollMode(SMVertical);
    view->SetAsButtons(true);
    view->SetTitlePlacement(T_Down);
    view->OnStopScanning = [this](TObject*) {
      if (timed) timer.Stop(*timed);
    };
    form->Show();
    Application->ProcessMessages();
  }
  ~Browser() { delete form; }
  // Lists the folder, timed for state from the Directory write to
  // OnStopScanning (the tiles of an earlier listing are cleared first,
  // outside the timing).
  void List(benchmark::State* state = nullptr) {
    view->SetDirectory("");
    timed = state;
    timer.Start();
    view->SetDirectory(Folder());
    timed = nullptr;
  }
  // Bytes of picture the tiles hold: the decoded rows, and for a JPEG the
  // file's bytes it keeps as well. InPages counts each block of rows as the
  // memory it takes (ResidentBytesOfBlock).
  size_t HeldBytes(bool InPages = false) const {
    size_t held = 0;
    for (int i = 0; i < view->Count(); ++i) {
      Tthumbnail* tile = view->TileList()->GetThumbnail(i);
      TGraphic* g = tile->Image()->Picture()->Graphic();
      TBitmap* bmp = nullptr;
      if (auto* jpeg = dynamic_cast<TJPEGImage*>(g)) {
        bmp = jpeg->Bitmap();
        held += size_t(fs::file_size(tile->Filename()));
      } else {
        bmp = dynamic_cast<TBitmap*>(g);
      }
      if (!bmp) continue;
      const size_t rows = size_t(bmp->Height()) * size_t((bmp->Width() * 24 + 31) / 32 * 4);
      held += InPages ? ResidentBytesOfBlock(rows) : rows;
    }
    return held;
  }
};

void Ours(benchmark::State& state, bool minMemory) {
  Browser b(minMemory);
  for (auto _ : state) b.List(&state);
  if (b.view->Count() != kFiles) state.SkipWithError("not every photograph listed");
}

// ---------------------------------------------------------------------------
// The peer.

// The DCT scale denominator the tiles choose for a picture fitted to f.
int ScaleFor(int w, int h, TPoint f) {
  for (int d : {8, 4, 2})
    if ((w + d - 1) / d >= f.X && (h + d - 1) / d >= f.Y) return d;
  return 1;
}

struct PeerThumb {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // x8r8g8b8
};

// Decodes at the tiles' scale and reduces to the fitted size, nearest.
PeerThumb PeerReduced(tjhandle tj, const std::string& file) {
  Bytes jpeg = ReadFile(file);
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space);
  const TPoint f = FitInside(TPoint(w, h), TPoint(kBox, kBox));
  const int d = ScaleFor(w, h, f);
  const tjscalingfactor sf{1, d};
  const int sw = TJSCALED(w, sf), sh = TJSCALED(h, sf);
  std::vector<uint32_t> decoded(size_t(sw) * size_t(sh));
  tjDecompress2(tj, jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(decoded.data()), sw, 0, sh, TJPF_BGRX, 0);
  PeerThumb t{f.X, f.Y, std::vector<uint32_t>(size_t(f.X) * size_t(f.Y))};
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, decoded.data(), sw * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, f.X, f.Y, t.px.data(), f.X * 4);
  pixman_transform_t m;
  pixman_transform_init_scale(&m, pixman_double_to_fixed(double(sw) / f.X), pixman_double_to_fixed(double(sh) / f.Y));
  pixman_image_set_transform(src, &m);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, f.X, f.Y);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return t;
}

void PeerMinMemory(benchmark::State& state) {
  const std::vector<std::string> files = Files();
  tjhandle tj = tjInitDecompress();
  velbench::SectionTimer timer;
  for (auto _ : state) {
    timer.Start();
    for (const std::string& f : files) benchmark::DoNotOptimize(PeerReduced(tj, f).px.data());
    timer.Stop(state);
  }
  tjDestroy(tj);
}

// Every file decoded at full size. Kept (the headline peer), each picture
// goes into a pixel block of its own, taken from the runtime as ours takes
// its bitmaps' rows (AllocatePixelBlock: mapped, huge pages, up to 512 MB
// of freed blocks kept for reuse), and the 200 are given back after the
// timing, as ours gives back the tiles' pictures when the next listing
// clears them outside its timing: both sides pay the same first touch of
// the memory that holds 200 pictures. Not kept (the earlier peer, printed
// beside), every picture goes into one buffer made and touched once before
// the timing: it holds one picture where the listing holds 200 and never
// touches fresh memory.
void PeerFullSize(benchmark::State& state, bool keep) {
  const std::vector<std::string> files = Files();
  tjhandle tj = tjInitDecompress();
  struct Held {
    void* block;
    size_t bytes;
  };
  std::vector<Held> held;
  Bytes one(keep ? 0 : size_t(kW) * kH * 3, 0);
  velbench::SectionTimer timer;
  for (auto _ : state) {
    timer.Start();
    for (const std::string& f : files) {
      Bytes jpeg = ReadFile(f);
      int w = 0, h = 0, sub = 0, space = 0;
      tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space);
      // Rows of 24-bit pixels padded to 4 bytes, as a bitmap's.
      const int stride = (w * 3 + 3) / 4 * 4;
      const size_t bytes = size_t(stride) * size_t(h);
      unsigned char* px = nullptr;
      if (keep) {
        px = static_cast<unsigned char*>(AllocatePixelBlock(bytes, false));
        if (!px) {
          state.SkipWithError("out of memory");
          break;
        }
        held.push_back({px, bytes});
      } else {
        if (bytes > one.size()) one.resize(bytes);
        px = one.data();
      }
      tjDecompress2(tj, jpeg.data(), jpeg.size(), px, w, stride, h, TJPF_BGR, 0);
      benchmark::DoNotOptimize(px);
    }
    timer.Stop(state);
    for (const Held& p : held) FreePixelBlock(p.block, p.bytes);
    held.clear();
  }
  tjDestroy(tj);
}

// Resident memory of the process in bytes: its peak since the last reset
// (VmHWM) or now (VmRSS).
size_t ResidentBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return size_t(std::stoull(line.substr(key.size()))) * 1024;
  return 0;
}

// Starts a new peak of resident memory; false where the system refuses.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

// The first tile of a listing beside the peer's thumbnail of that file:
// the same size, pixels close (both sample the nearest source pixel, at
// positions that may differ by one).
std::string CheckReduced() {
  Browser b(true);
  b.List();
  Tthumbnail* tile = b.view->TileList()->GetThumbnail(0);
  tjhandle tj = tjInitDecompress();
  const PeerThumb peer = PeerReduced(tj, tile->Filename());
  tjDestroy(tj);
  TBitmap* ours = tile->Image()->Picture()->Bitmap();
  if (ours->Width() != peer.w || ours->Height() != peer.h)
    return "size " + std::to_string(ours->Width()) + "x" + std::to_string(ours->Height()) + " against " +
           std::to_string(peer.w) + "x" + std::to_string(peer.h);
  if (tile->ImageWidth() != kW || tile->ImageHeight() != kH) return "the tile does not report the file's size";
  double sum = 0;
  for (int y = 0; y < peer.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(ours->ScanLine(y));
    for (int x = 0; x < peer.w; ++x) {
      const uint32_t p = peer.px[size_t(y) * size_t(peer.w) + size_t(x)];
      for (int c = 0; c < 3; ++c) sum += std::abs(int(row[3 * x + c]) - int((p >> (8 * c)) & 255));
    }
  }
  const double mean = sum / (3.0 * peer.w * peer.h);
  std::printf("  tolerance: mean difference %.2f of at most 6 (nearest samples one source pixel apart)\n", mean);
  return mean <= 6 ? "" : "mean difference " + std::to_string(mean);
}

// Without MinMemory the first tile keeps the whole picture: the same size
// as TurboJPEG's full decode and the same pixels up to the two decoders'
// rounding (inverse DCT and chroma upsampling).
//
// The listing's peak memory is no more than the pictures the tiles hold,
// each picture's rows counted in the whole huge pages their block takes
// (with 2 % for the decoder's work space and the tiles' windows): no second
// copy of a picture lives while it is decoded or shown.
std::string CheckFullSize() {
  Browser b(false);
  const size_t before = ResidentBytes("VmRSS");
  const bool peak = ResetPeak();
  b.List();
  const size_t rise = ResidentBytes("VmHWM") - std::min(before, ResidentBytes("VmHWM"));
  const size_t held = b.HeldBytes(), inPages = b.HeldBytes(true);
  if (peak) {
    std::printf("  peak memory of the listing: %.0f MB over %.0f MB before it; the tiles hold %.0f MB, %.0f MB in the "
                "whole huge pages of their picture blocks (at most 2 %% more allowed)\n",
                rise / 1e6, before / 1e6, held / 1e6, inPages / 1e6);
    if (double(rise) > double(inPages) * 1.02) return "the listing's peak memory is above the pictures it holds";
  }
  Tthumbnail* tile = b.view->TileList()->GetThumbnail(0);
  const Bytes jpeg = ReadFile(tile->Filename());
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &sub, &space);
  Bytes peer(size_t(w) * size_t(h) * 3);
  tjDecompress2(tj, jpeg.data(), jpeg.size(), peer.data(), w, 0, h, TJPF_BGR, 0);
  tjDestroy(tj);
  // The tile keeps the decoded JPEG itself (asking the picture for a bitmap
  // would replace it).
  auto* jpegImage = dynamic_cast<TJPEGImage*>(tile->Image()->Picture()->Graphic());
  if (!jpegImage) return "the tile does not hold the JPEG picture";
  TBitmap* ours = jpegImage->Bitmap();
  if (ours->Width() != w || ours->Height() != h)
    return "size " + std::to_string(ours->Width()) + "x" + std::to_string(ours->Height()) + " against " +
           std::to_string(w) + "x" + std::to_string(h);
  double sum = 0;
  int largest = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(ours->ScanLine(y));
    const uint8_t* p = &peer[size_t(y) * size_t(w) * 3];
    for (int i = 0; i < 3 * w; ++i) {
      const int d = std::abs(int(row[i]) - int(p[i]));
      sum += d;
      largest = std::max(largest, d);
    }
  }
  const double mean = sum / (3.0 * w * h);
  std::printf("  tolerance: full size mean difference %.3f of at most 0.5, largest %d (decoders may round apart)\n", mean,
              largest);
  return mean <= 0.5 ? "" : "mean difference " + std::to_string(mean);
}

}  // namespace components_bench

using namespace components_bench;

int main(int argc, char** argv) {
  PicturesStartup();
  StartComponents();
  Folder();
  velbench::AddCheck("List 200 photos MinMemory", CheckReduced);
  velbench::AddCheck("List 200 photos full size", CheckFullSize);
  // What a listing leaves queued is handled before the next side, not
  // inside its timing.
  velbench::BeforeEachSide() = [] {
    if (Application) Application->ProcessMessages();
  };
  velbench::Side("List 200 photos MinMemory/ours", [](benchmark::State& st) { Ours(st, true); })
      ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  velbench::Side("List 200 photos MinMemory/turbojpeg+pixman", PeerMinMemory)
      ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
  velbench::Side("List 200 photos full size/ours", [](benchmark::State& st) { Ours(st, false); })
      ->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
  velbench::Side("List 200 photos full size/turbojpeg", [](benchmark::State& st) { PeerFullSize(st, true); })
      ->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
  velbench::Side("List 200 photos full size/turbojpeg one buffer", [](benchmark::State& st) { PeerFullSize(st, false); })
      ->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
  return velbench::Run(argc, argv,
                       "one thread; files in the page cache; photographs " + std::to_string(kW) + " x " +
                           std::to_string(kH) + " (honours VELMORA_BENCH_SIZE); tiles with the Frame Browser's "
                           "settings (200 x 200 box, Size 60); ours decodes to 24-bit BGR rows and reduces to 24-bit, "
                           "the peer decodes to 32-bit x8r8g8b8 for the reduction; at full size both sides keep all "
                           "200 pictures in pixel blocks of the runtime (the first touch of that memory is timed on "
                           "both sides; the one-buffer peer beside keeps one picture)",
                       /*Interleave=*/false);  // the full-size case measures what the MinMemory cases leave behind
}
