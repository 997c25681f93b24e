// The thumbnail view filling a grid from a folder of photographs: 200 JPEG
// files of 2400 x 1600 (quality 90), 100 x 100 thumbnails, a view that shows
// every cell, two background loads at a time; timed from filling the entries
// to the moment every cell is shown. The peer is libvips: vips_thumbnail of
// each file on two threads, the thumbnails joined into the same grid with
// vips_arrayjoin. Before timing, every cell of ours is compared with vips's
// thumbnail of the same file (PSNR of at least 28 dB) at the place the
// layout gives it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/vect/iemview.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Forms.h"
// After our headers: glib defines TRUE and FALSE as macros.
#include <vips/vips.h>

namespace mview_bench_cpp {

namespace fs = std::filesystem;
constexpr int kFiles = 200, kW = 2400, kH = 1600, kThumb = 100, kColumns = 20;

// The fixtures, made once and kept in the temporary folder.
const std::vector<std::string>& Photographs() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> out;
    const fs::path dir = fs::temp_directory_path() / "velmora-bench-mview-2400";
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = (dir / ("photo" + std::to_string(i) + ".jpg")).string();
      if (!fs::exists(name)) {
        TIEBitmap b(kW, kH, ie24RGB);
        uint32_t seed = 97u * uint32_t(i) + 1u;
        for (int32_t y = 0; y < kH; ++y) {
          auto* p = static_cast<uint8_t*>(b.Scanline(y));
          for (int32_t x = 0; x < kW; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 29) - 4;
            const double r = std::hypot(x - kW / 2.0, y - kH / 2.0) / kW;
            p[3 * x] = uint8_t(std::clamp(int(120 + 100 * std::sin(x * 0.004 + i)) + grain, 0, 255));
            p[3 * x + 1] = uint8_t(std::clamp(int(200 * (1 - r)) + grain, 0, 255));
            p[3 * x + 2] = uint8_t(std::clamp(int(60 + (y * 150) / kH + i % 40) + grain, 0, 255));
          }
        }
        TPictorIO io(nullptr);
        io.SetAttachedIEBitmap(&b);
        io.Params()->JPEGQuality = 90;
        // Written beside the name and renamed once complete.
        const std::string part = name.substr(0, name.size() - 4) + ".part.jpg";
        io.SaveToFile(part);
        io.SetAttachedIEBitmap(nullptr);
        if (io.Aborting) throw std::runtime_error("cannot write " + part);
        fs::rename(part, name);
      }
      out.push_back(name);
    }
    return out;
  }();
  return names;
}

struct Scene {
  TForm* Form = nullptr;
  TPictorMView* View = nullptr;
};

Scene& TheScene() {
  static Scene* s = [] {
    auto* sc = new Scene;
    Application->CreateForm(sc->Form);
    sc->Form->SetBorderStyle(bsNone);
    sc->Form->SetBounds(0, 0, 4 + kColumns * (kThumb + 4), 4 + (kFiles / kColumns) * (kThumb + 4));
    sc->View = new TPictorMView(sc->Form);
    sc->View->SetBorderStyle(bsNone);
    sc->View->SetScrollBars(ssNone);
    sc->View->SetBounds(0, 0, sc->Form->ClientWidth(), sc->Form->ClientHeight());
    sc->View->SetParent(sc->Form);
    sc->View->StoreType = ietThumb;
    sc->View->ThreadPoolSize = 2;
    sc->View->SetGridWidth(kColumns);
    sc->Form->Show();
    return sc;
  }();
  return *s;
}

// Fills the view with the folder and paints until every cell is shown.
void FillAndShow(TPictorMView* v) {
  v->LockPaint();
  v->Clear();
  for (const std::string& n : Photographs()) {
    v->InsertImage(v->GetImageCount());
    v->SetImageFileName(v->GetImageCount() - 1, n);
  }
  v->UnlockPaint();
  bool all = false;
  v->OnAllDisplayed = [&](TObject*) { all = true; };
  while (!all) {
    v->Invalidate();
    UpdateWindow(v->Handle());
    CheckSynchronize(2);
  }
  v->OnAllDisplayed = nullptr;
}

VipsImage* VipsGrid() {
  std::vector<VipsImage*> thumbs(kFiles, nullptr);
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int i; (i = next++) < kFiles;)
      vips_thumbnail(Photographs()[size_t(i)].c_str(), &thumbs[size_t(i)], kThumb, "height", kThumb, nullptr);
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  VipsImage* grid = nullptr;
  vips_arrayjoin(thumbs.data(), &grid, kFiles, "across", kColumns, "shim", 4, "hspacing", kThumb + 4, "vspacing",
                 kThumb + 4, "halign", VIPS_ALIGN_CENTRE, "valign", VIPS_ALIGN_CENTRE, nullptr);
  // The join's pixels are computed here, as ours are by the paint.
  VipsImage* memory = vips_image_copy_memory(grid);
  for (VipsImage* t : thumbs) g_object_unref(t);
  g_object_unref(grid);
  return memory;
}

void BM_Folder_Ours(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) FillAndShow(s.View);
}
BENCHMARK(BM_Folder_Ours)->Name("folder_200_jpeg_thumb100/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Folder_Vips(benchmark::State& state) {
  for (auto _ : state) {
    VipsImage* g = VipsGrid();
    g_object_unref(g);
  }
}
BENCHMARK(BM_Folder_Vips)->Name("folder_200_jpeg_thumb100/vips")->Unit(benchmark::kMillisecond)->UseRealTime();

// Every stored thumbnail against vips's thumbnail of the same file.
std::string CheckFolder() {
  Scene& s = TheScene();
  FillAndShow(s.View);
  double worst = 1e9;
  for (int i = 0; i < kFiles; ++i) {
    VipsImage* t = nullptr;
    if (vips_thumbnail(Photographs()[size_t(i)].c_str(), &t, kThumb, "height", kThumb, nullptr)) return "vips failed";
    size_t len = 0;
    auto* px = static_cast<uint8_t*>(vips_image_write_to_memory(t, &len));
    TIEBitmap* b = s.View->GetImageBitmap(i);
    // The fitted sizes may round apart by a pixel: the common area counts.
    if (!b || std::abs(b->Width() - t->Xsize) > 1 || std::abs(b->Height() - t->Ysize) > 1) {
      g_free(px);
      g_object_unref(t);
      return "cell " + std::to_string(i) + " has another size than vips's thumbnail";
    }
    const int32_t cw = std::min(b->Width(), t->Xsize), ch = std::min(b->Height(), t->Ysize);
    double se = 0;
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) {
        const TIEColorTripleRec p = b->GetPixel24(x, y);
        const uint8_t* q = px + (size_t(y) * t->Xsize + x) * 3;
        se += std::pow(p.rgbtRed - q[0], 2) + std::pow(p.rgbtGreen - q[1], 2) + std::pow(p.rgbtBlue - q[2], 2);
      }
    s.View->ReleaseImageBitmap(i, b, false);
    const double mse = se / (3.0 * cw * ch);
    const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    worst = std::min(worst, psnr);
    const int32_t col = i % kColumns, row = i / kColumns;
    if (s.View->GetImageX(i) != 4 + col * (kThumb + 4) || s.View->GetImageY(i) != 4 + row * (kThumb + 4))
      return "cell " + std::to_string(i) + " is not where the layout puts it";
    g_free(px);
    g_object_unref(t);
  }
  std::printf("  worst thumbnail PSNR against vips: %.1f dB (at least 28)\n", worst);
  return worst >= 28 ? "" : "a thumbnail is below 28 dB";
}

}  // namespace mview_bench_cpp

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  CreateApplication();
  IEInitializeLibrary();
  velbench::AddCheck("folder_200_jpeg_thumb100", mview_bench_cpp::CheckFolder);
  return velbench::Run(argc, argv, "200 files of 2400 x 1600, two loads at a time on each side, warm memory");
}
