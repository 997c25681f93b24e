// The thumbnail view filling a grid from a folder of photographs: 200 JPEG
// files of 2400 x 1600 (quality 90), 100 x 100 thumbnails, a view that shows
// every cell, two background loads at a time; timed from filling the entries
// to the moment every cell is shown. The peer is libvips: vips_thumbnail of
// each file on two threads, the thumbnails joined into the same grid with
// vips_arrayjoin. Before timing, every cell of ours is compared with vips's
// thumbnail of the same file (PSNR of at least 28 dB) at the place the
// layout gives it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/vect/MViewFixtures.h"
#include "bench/vect/MViewScene.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/vect/iemview.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Forms.h"
// After our headers: glib defines TRUE and FALSE as macros.
#include <vips/vips.h>
#include <pixman.h>
#include <tiffio.h>
#include <time.h>

// The library's reading of its warm-up flag (exported, not declared in its
// header).
namespace benchmark {
extern double FLAGS_benchmark_min_warmup_time;
}  // namespace benchmark

namespace mview_bench_cpp {

using namespace mview_scene;

const std::vector<std::string>& Photographs() { return FolderPhotographs(); }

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

// Paints the view, then runs the loads' completions and repaints what they
// changed, as an event loop does, until every visible cell is shown.
void PaintUntilAllShown(TPictorMView* v) {
  bool all = false;
  v->OnAllDisplayed = [&](TObject*) { all = true; };
  // The event comes when a paint completes the cells; a view whose cells
  // were all there already raises none, so they are looked at too.
  auto shown = [&] {
    if (all) return true;
    for (int32_t i = 0; i < v->GetImageCount(); ++i)
      if (v->IsImageVisible(i) && !v->HasStoredImage(i) && !v->HasRenderedThumbnail(i)) return false;
    return true;
  };
  v->Invalidate();
  UpdateWindow(v->Handle());
  while (!shown()) {
    CheckSynchronize(2);
    UpdateWindow(v->Handle());
  }
  v->OnAllDisplayed = nullptr;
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
  PaintUntilAllShown(v);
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
BENCHMARK(BM_Folder_Ours)->Name("folder_200_jpeg_thumb100/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_Folder_Vips(benchmark::State& state) {
  for (auto _ : state) {
    VipsImage* g = VipsGrid();
    g_object_unref(g);
  }
}
BENCHMARK(BM_Folder_Vips)->Name("folder_200_jpeg_thumb100/vips")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Our cell i as RGB rows, whatever the stored format.
std::vector<uint8_t> CellRGB(TPictorMView* v, int32_t i, int& w, int& h) {
  if (!v->HasStoredImage(i)) return {};
  TIEBitmap* b = v->GetImageBitmap(i);
  TIEBitmap copy;
  copy.Assign(b);
  v->ReleaseImageBitmap(i, b, false);
  copy.ConvertToPixelFormat(ie24RGB);
  w = copy.Width(), h = copy.Height();
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TIEColorTripleRec p = copy.GetPixel24(x, y);
      uint8_t* q = &out[(size_t(y) * w + x) * 3];
      q[0] = p.rgbtRed, q[1] = p.rgbtGreen, q[2] = p.rgbtBlue;
    }
  return out;
}

// The PSNR of the first w x h pixels of our RGB rows a (aw wide) against
// vips's rows b (bw wide, of bands 1 or 3).
double Psnr(const std::vector<uint8_t>& a, int aw, const uint8_t* b, int bw, int bands, int w, int h) {
  double se = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a[(size_t(y) * aw + x) * 3 + c]) - b[(size_t(y) * bw + x) * bands + (bands == 1 ? 0 : c)];
        se += d * d;
      }
  const double mse = se / (3.0 * w * h);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// Our stored cell i against vips's thumbnail of Source (a file name, with
// "[page=k]" for a page): the PSNR over the common area, or -1 with Error
// set. The fitted sizes may round apart by a pixel.
double AgainstVips(TPictorMView* v, int32_t i, const std::string& Source, std::string& Error) {
  int w = 0, h = 0;
  const std::vector<uint8_t> ours = CellRGB(v, i, w, h);
  if (ours.empty()) {
    Error = "cell " + std::to_string(i) + " was not stored";
    return -1;
  }
  VipsImage* t = nullptr;
  if (vips_thumbnail(Source.c_str(), &t, kThumb, "height", kThumb, nullptr)) {
    Error = "vips failed on " + Source;
    return -1;
  }
  size_t len = 0;
  auto* px = static_cast<uint8_t*>(vips_image_write_to_memory(t, &len));
  double psnr = -1;
  if (std::abs(w - t->Xsize) > 1 || std::abs(h - t->Ysize) > 1)
    Error = "cell " + std::to_string(i) + " has another size than vips's thumbnail";
  else
    psnr = Psnr(ours, w, px, t->Xsize, t->Bands, std::min(w, t->Xsize), std::min(h, t->Ysize));
  g_free(px);
  g_object_unref(t);
  return psnr;
}

// Every stored thumbnail against vips's thumbnail of the same file, each at
// the place the layout gives it.
std::string CheckFolder() {
  Scene& s = TheScene();
  FillAndShow(s.View);
  double worst = 1e9;
  for (int i = 0; i < kFiles; ++i) {
    std::string error;
    const double psnr = AgainstVips(s.View, i, Photographs()[size_t(i)], error);
    if (psnr < 0) return error;
    worst = std::min(worst, psnr);
    const int32_t col = i % kColumns, row = i / kColumns;
    if (s.View->GetImageX(i) != 4 + col * (kThumb + 4) || s.View->GetImageY(i) != 4 + row * (kThumb + 4))
      return "cell " + std::to_string(i) + " is not where the layout puts it";
  }
  std::printf("  worst thumbnail PSNR against vips: %.1f dB (at least 28)\n", worst);
  return worst >= 28 ? "" : "a thumbnail is below 28 dB";
}


// ---------------------------------------------------------------------------
// A 1920 x 1080 view, as a user's window shows it: the document case and
// the scrolling figures.

constexpr int kPages = 1000, kScreenW = 1920, kScreenH = 1080;

const std::string& Document() { return mview_fixtures::DocumentTiff(kPages); }
const std::vector<std::string>& ScrollPhotographs() { return mview_fixtures::Photographs(1000, 1600, 1200); }

Scene& Screen() {
  static Scene* s = [] {
    auto* sc = new Scene;
    Application->CreateForm(sc->Form);
    sc->Form->SetBorderStyle(bsNone);
    sc->Form->SetBounds(0, 0, kScreenW, kScreenH);
    sc->View = new TPictorMView(sc->Form);
    sc->View->SetBorderStyle(bsNone);
    sc->View->SetScrollBars(ssVertical);
    sc->View->SetBounds(0, 0, kScreenW, kScreenH);
    sc->View->SetParent(sc->Form);
    sc->View->StoreType = ietThumb;
    sc->View->ThreadPoolSize = 2;
    sc->View->SetGridWidth(-1);
    sc->Form->Show();
    sc->View->SetFocus();
    return sc;
  }();
  return *s;
}

void ShowAll(TPictorMView* v) { PaintUntilAllShown(v); }

void OpenDocument(TPictorMView* v) {
  v->LockPaint();
  v->Clear();
  v->AppendDocumentPages(Document());
  v->UnlockPaint();
}

std::vector<int32_t> VisibleCells(TPictorMView* v) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < v->GetImageCount(); ++i)
    if (v->IsImageVisible(i)) out.push_back(i);
  return out;
}

// vips's thumbnails of the named pages, on one thread (our pages load on
// the GUI thread), computed into memory.
void VipsPages(const std::vector<int32_t>& Pages) {
  for (int32_t k : Pages) {
    VipsImage* t = nullptr;
    const std::string name = Document() + "[page=" + std::to_string(k) + "]";
    if (vips_thumbnail(name.c_str(), &t, kThumb, "height", kThumb, nullptr)) throw std::runtime_error("vips failed");
    size_t len = 0;
    g_free(vips_image_write_to_memory(t, &len));
    g_object_unref(t);
  }
}

// A page's thumbnail as libtiff's peer makes it: grey rows, W x H.
struct GreyThumb {
  int W = 0, H = 0;
  std::vector<uint8_t> P;
};

// The reduction each side makes of a page (827 x 1169 grey) to its 71 x 100
// thumbnail:
// - ours (the view's fast linear reduction): box means along each row,
//   truncated, then the mean of those rows, truncated, where box i spans
//   source pixels Trunc(i / s) to Trunc((i + 1) / s) inclusive (s the scale,
//   thumbnail size over page size), so that neighbouring boxes share their
//   border pixel and row;
// - the old peer: disjoint boxes (page pixel x in box x * 71 / 827), one
//   sum over each box's area, rounded, on a thumbnail one column wider
//   (its width rounded where ours truncates it).
// The headline peer makes ours' reduction, so that the check can hold the
// two byte for byte; the old one, printed beside, is about 29 dB from ours.
enum class Reduction { SharedBorderTruncated, DisjointRounded };

// The first and last source index of each of n boxes over sn pixels, boxes
// sharing their border index as ours do.
void SharedBorderBoxes(int n, uint32_t sn, std::vector<int>& First, std::vector<int>& Last) {
  const double scale = double(n) / sn;
  First.assign(size_t(n), 0);
  Last.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    First[size_t(i)] = int(i / scale);
    Last[size_t(i)] = std::min(int((i + 1) / scale + 0.0000000001), int(sn) - 1);
  }
}

// libtiff's thumbnails of the named pages (ascending), as an expert reads a
// multi-page file: one open, each page's directory reached in turn (the
// next directory when the pages follow each other), its strips decoded with
// TIFFReadEncodedStrip and reduced to the thumbnail height on the way. The
// shared-border reduction sums each decoded row's column spans into the
// row's box means and adds those into the one or two thumbnail rows the row
// belongs to; the disjoint one (the old peer) adds every pixel into its
// box through a table of each page column's box.
std::vector<GreyThumb> LibtiffPages(const std::vector<int32_t>& Pages, Reduction How) {
  TIFF* t = TIFFOpen(Document().c_str(), "r");
  if (!t) throw std::runtime_error("libtiff cannot open the document");
  std::vector<GreyThumb> out;
  std::vector<uint8_t> strip;
  std::vector<uint32_t> sums, means;
  std::vector<int> colOf, cols, rows, colFirst, colLast, rowFirst, rowLast;
  for (int32_t k : Pages) {
    const bool next = int32_t(TIFFCurrentDirectory(t)) + 1 == k;
    if (!(next ? TIFFReadDirectory(t) : TIFFSetDirectory(t, tdir_t(k)))) {
      TIFFClose(t);
      throw std::runtime_error("libtiff cannot reach page " + std::to_string(k));
    }
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    GreyThumb g;
    g.H = kThumb;
    const bool shared = How == Reduction::SharedBorderTruncated;
    // Ours fits the page in the thumbnail's box with its width truncated
    // (70 of 70.7), the old peer rounded it (71).
    const double fit = double(kThumb) / h;
    g.W = std::max(1, shared ? int(w * fit) : int(std::lround(w * fit)));
    if (shared) {
      SharedBorderBoxes(g.W, w, colFirst, colLast);
      SharedBorderBoxes(g.H, h, rowFirst, rowLast);
      means.assign(size_t(g.W), 0);
    } else {
      // Which thumbnail column each page column falls in, and how many page
      // columns and rows each thumbnail pixel sums.
      colOf.assign(w, 0);
      cols.assign(size_t(g.W), 0);
      rows.assign(size_t(g.H), 0);
      for (uint32_t x = 0; x < w; ++x) ++cols[size_t(colOf[x] = int(uint64_t(x) * g.W / w))];
      for (uint32_t y = 0; y < h; ++y) ++rows[size_t(uint64_t(y) * g.H / h)];
    }
    sums.assign(size_t(g.W) * g.H, 0);
    strip.resize(size_t(TIFFStripSize(t)));
    uint32_t y = 0;
    int firstRow = 0;  // the first thumbnail row whose box reaches row y (shared borders)
    for (uint32_t st = 0; st < TIFFNumberOfStrips(t) && y < h; ++st) {
      const tmsize_t n = TIFFReadEncodedStrip(t, st, strip.data(), tmsize_t(strip.size()));
      if (n < 0) {
        TIFFClose(t);
        throw std::runtime_error("libtiff cannot decode page " + std::to_string(k));
      }
      for (const uint8_t* r = strip.data(); r + w <= strip.data() + n && y < h; r += w, ++y) {
        if (!shared) {
          uint32_t* acc = &sums[size_t(uint64_t(y) * g.H / h) * size_t(g.W)];
          for (uint32_t x = 0; x < w; ++x) acc[colOf[x]] += r[x];
          continue;
        }
        for (int i = 0; i < g.W; ++i) {
          uint32_t s = 0;
          for (int x = colFirst[size_t(i)]; x <= colLast[size_t(i)]; ++x) s += r[x];
          means[size_t(i)] = s / uint32_t(colLast[size_t(i)] - colFirst[size_t(i)] + 1);
        }
        while (firstRow < g.H && rowLast[size_t(firstRow)] < int(y)) ++firstRow;
        for (int j = firstRow; j < g.H && rowFirst[size_t(j)] <= int(y); ++j) {
          uint32_t* acc = &sums[size_t(j) * size_t(g.W)];
          for (int i = 0; i < g.W; ++i) acc[i] += means[size_t(i)];
        }
      }
    }
    g.P.resize(sums.size());
    for (int ty = 0; ty < g.H; ++ty)
      for (int tx = 0; tx < g.W; ++tx) {
        const uint32_t s = sums[size_t(ty) * g.W + tx];
        if (shared) {
          g.P[size_t(ty) * g.W + tx] = uint8_t(s / uint32_t(rowLast[size_t(ty)] - rowFirst[size_t(ty)] + 1));
        } else {
          const uint32_t n = uint32_t(rows[size_t(ty)] * cols[size_t(tx)]);
          g.P[size_t(ty) * g.W + tx] = uint8_t((s + n / 2) / std::max(n, 1u));
        }
      }
    out.push_back(std::move(g));
  }
  TIFFClose(t);
  return out;
}

void BM_Document_Ours(benchmark::State& state) {
  Scene& s = Screen();
  for (auto _ : state) {
    OpenDocument(s.View);
    ShowAll(s.View);
  }
}
BENCHMARK(BM_Document_Ours)->Name("document_1000_pages_visible/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The pages the view shows once the document is open.
std::vector<int32_t> DocumentVisiblePages() {
  Scene& s = Screen();
  OpenDocument(s.View);
  return VisibleCells(s.View);
}

// libtiff reading the visible pages from one open file, reduced How.
template <Reduction How>
void BM_Document_Libtiff(benchmark::State& state) {
  const std::vector<int32_t> pages = DocumentVisiblePages();
  for (auto _ : state) benchmark::DoNotOptimize(LibtiffPages(pages, How));
}
// The headline peer reduces the pages as ours does; printed beside it, the
// old peer: disjoint boxes summed pixel by pixel through a table of each
// column's box, rounded.
BENCHMARK(BM_Document_Libtiff<Reduction::SharedBorderTruncated>)->Name("document_1000_pages_visible/libtiff_one_open")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Document_Libtiff<Reduction::DisjointRounded>)->Name("document_1000_pages_visible/libtiff_disjoint_boxes_table")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// And vips_thumbnail of each page, which opens the file anew for every page
// and walks its directories to the page: tens of seconds a run, so it runs
// once (one repetition of one iteration) instead of with the repetitions,
// and its line is a single run's figure. The library's untimed warm-up run
// before it (when one is asked for) is passed over: it would run the pages
// a second time. That run waits out the warm-up time instead, since a
// warm-up shorter than it is run again with more iterations.
void BM_Document_Vips(benchmark::State& state) {
  static bool warmUpPassed = !(benchmark::FLAGS_benchmark_min_warmup_time > 0);
  if (!warmUpPassed) {
    warmUpPassed = true;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(benchmark::FLAGS_benchmark_min_warmup_time * 1.01);
    for (auto _ : state)
      while (std::chrono::steady_clock::now() < end) {
      }
    return;
  }
  const std::vector<int32_t> pages = DocumentVisiblePages();
  for (auto _ : state) VipsPages(pages);
}
BENCHMARK(BM_Document_Vips)->Name("document_1000_pages_visible/vips_thumbnail_each_page")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(1)->Iterations(1);

// The visible pages against vips's thumbnails; then our page loads at the
// start and at the end of the document: the end must not cost more than
// half again the start (no walk through every directory before a page).
std::string CheckDocument() {
  Scene& s = Screen();
  OpenDocument(s.View);
  ShowAll(s.View);
  double worst = 1e9;
  for (int32_t k : VisibleCells(s.View)) {
    std::string error;
    const double psnr = AgainstVips(s.View, k, Document() + "[page=" + std::to_string(k) + "]", error);
    if (psnr < 0) return error;
    worst = std::min(worst, psnr);
  }
  std::printf("  worst page thumbnail PSNR against vips: %.1f dB (at least 28)\n", worst);
  if (worst < 28) return "a page thumbnail is below 28 dB";
  // Against libtiff's pages: the headline peer makes ours' reduction and
  // must give the same bytes; the old peer's disjoint rounded boxes are
  // another reduction, held to the PSNR floor.
  const std::vector<int32_t> visible = VisibleCells(s.View);
  const std::vector<GreyThumb> same = LibtiffPages(visible, Reduction::SharedBorderTruncated);
  const std::vector<GreyThumb> disjoint = LibtiffPages(visible, Reduction::DisjointRounded);
  worst = 1e9;
  size_t apart = 0;
  for (size_t j = 0; j < visible.size(); ++j) {
    int w = 0, h = 0;
    const std::vector<uint8_t> ours = CellRGB(s.View, visible[j], w, h);
    if (ours.empty()) return "page " + std::to_string(visible[j]) + " was not stored";
    const GreyThumb& g = same[j];
    if (w != g.W || h != g.H)
      return "page " + std::to_string(visible[j]) + " is " + std::to_string(w) + " x " + std::to_string(h) +
             ", libtiff's thumbnail " + std::to_string(g.W) + " x " + std::to_string(g.H);
    for (size_t p = 0; p < size_t(w) * h; ++p)
      for (int c = 0; c < 3; ++c) apart += ours[p * 3 + size_t(c)] != g.P[p];
    const GreyThumb& d = disjoint[j];
    worst = std::min(worst, Psnr(ours, w, d.P.data(), d.W, 1, std::min(w, d.W), std::min(h, d.H)));
  }
  std::printf("  channel values apart from libtiff's shared-border truncated box means (ours' reduction): %zu\n",
              apart);
  std::printf("  worst page thumbnail PSNR against libtiff's disjoint rounded boxes (the old peer): %.1f dB (at least "
              "28)\n",
              worst);
  if (apart) return std::to_string(apart) + " channel values differ from libtiff's pages reduced as ours";
  if (worst < 28) return "a page thumbnail is below 28 dB against libtiff's disjoint boxes";
  auto pagesTime = [&](int32_t first) {
    OpenDocument(s.View);
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t k = first; k < first + 10; ++k)
      if (!s.View->LoadImage(k)) throw std::runtime_error("page " + std::to_string(k) + " did not load");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  double early = 1e9, late = 1e9;
  for (int r = 0; r < 3; ++r) {
    early = std::min(early, pagesTime(0));
    late = std::min(late, pagesTime(kPages - 10));
  }
  std::printf("  pages 0-9: %.1f ms, pages %d-%d: %.1f ms (ratio %.2f, at most 1.5)\n", early, kPages - 10, kPages - 1,
              late, late / early);
  return late <= 1.5 * early ? "" : "the last pages load much slower than the first";
}

// --- Scrolling -------------------------------------------------------------

struct Stats {
  double Median = 0, P95 = 0, P99 = 0, Max = 0;
};

Stats Of(std::vector<double> t) {
  Stats s;
  if (t.empty()) return s;
  std::sort(t.begin(), t.end());
  auto at = [&](double q) { return t[std::min(t.size() - 1, size_t(q * double(t.size() - 1) + 0.5))]; };
  s.Median = at(0.5), s.P95 = at(0.95), s.P99 = at(0.99), s.Max = t.back();
  return s;
}

// The processor time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One wheel notch through the input entry point, timed on the GUI thread
// until the view has painted it; the GUI thread's processor time for it is
// appended to Cpu (a notch that took much longer waited for the core).
double Notch(TPictorMView* v, int Delta, std::vector<double>& Cpu) {
  const double c0 = ThreadCpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  InputMouseWheel(Delta, kScreenW / 2, kScreenH / 2);
  Application->ProcessMessages();
  UpdateWindow(v->Handle());
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  Cpu.push_back(ThreadCpuMs() - c0);
  return wall;
}

// Set by a sweep whose notch left the view where it was: the notch went to
// another window (the wheel goes to the focused one).
bool& WheelMissed() {
  static bool missed = false;
  return missed;
}

// One sweep to the bottom (Delta -120) or to the top (120), a notch every
// PaceMs (30 ms: a quick hand on the wheel; 0: back to back); the loads'
// completions are stored in between, as the GUI thread does while the user
// scrolls. Appends each notch's time to Times (its processor time to Cpu)
// and the cells it showed to Exposed. A notch that did not scroll ends the
// sweep and sets WheelMissed.
void Sweep(TPictorMView* v, int Delta, std::vector<double>& Times, std::vector<bool>& Exposed,
           std::vector<double>& Cpu, int PaceMs = 30) {
  const int32_t bottom = std::max(0, v->ExtentHeight() - v->ClientHeight());
  Exposed.resize(size_t(v->GetImageCount()), false);
  for (int guard = 0; guard < 100000; ++guard) {
    if (Delta < 0 ? v->ViewY() >= bottom : v->ViewY() <= 0) break;
    const auto start = std::chrono::steady_clock::now();
    const int32_t from = v->ViewY();
    Times.push_back(Notch(v, Delta, Cpu));
    if (v->ViewY() == from) {
      WheelMissed() = true;
      break;
    }
    for (int32_t i : VisibleCells(v)) Exposed[size_t(i)] = true;
    if (PaceMs == 0) CheckSynchronize(0);
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(PaceMs)) CheckSynchronize(1);
  }
}

// Later sweeps made back to back, one down and one up: the like of the
// pixman frames made back to back.
Stats BackToBackSweeps(TPictorMView* v) {
  std::vector<double> times, cpu;
  std::vector<bool> exposed;
  v->SetViewY(0);
  Application->ProcessMessages();
  UpdateWindow(v->Handle());
  Sweep(v, -120, times, exposed, cpu, 0);
  Sweep(v, 120, times, exposed, cpu, 0);
  return Of(times);
}

// pixman composing the same cached thumbnails over the background into a
// 1920 x 1080 frame, plus one copy of the frame: the floor of a repaint.
// The median of frames made back to back, and of frames made one every
// 30 ms as the notches come (Paced), with the caches as cold as theirs.
struct PixmanFloor {
  double BackToBack = 0, Paced = 0;
};
PixmanFloor PixmanFrame(TPictorMView* v) {
  std::vector<pixman_image_t*> thumbs;
  std::vector<std::pair<int32_t, int32_t>> places;
  for (int32_t i : VisibleCells(v)) {
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = CellRGB(v, i, w, h);
    if (rgb.empty()) continue;
    pixman_image_t* t = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, nullptr, 0);
    auto* px = reinterpret_cast<uint32_t*>(pixman_image_get_data(t));
    for (size_t k = 0; k < size_t(w) * h; ++k)
      px[k] = 0xFF000000u | uint32_t(rgb[k * 3]) << 16 | uint32_t(rgb[k * 3 + 1]) << 8 | rgb[k * 3 + 2];
    thumbs.push_back(t);
    places.emplace_back(v->GetImageX(i) + (kThumb - w) / 2, v->GetImageY(i) - v->ViewY() + (kThumb - h) / 2);
  }
  pixman_image_t* frame = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, nullptr, 0);
  std::vector<uint32_t> screen(size_t(kScreenW) * kScreenH);
  const pixman_color_t grey{0xF000, 0xF000, 0xF000, 0xFFFF};
  pixman_image_t* fill = pixman_image_create_solid_fill(&grey);
  auto one = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, frame, 0, 0, 0, 0, 0, 0, kScreenW, kScreenH);
    for (size_t k = 0; k < thumbs.size(); ++k)
      pixman_image_composite32(PIXMAN_OP_SRC, thumbs[k], nullptr, frame, 0, 0, 0, 0, places[k].first,
                               places[k].second, pixman_image_get_width(thumbs[k]), pixman_image_get_height(thumbs[k]));
    std::memcpy(screen.data(), pixman_image_get_data(frame), screen.size() * 4);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> times, paced;
  for (int r = 0; r < 200; ++r) times.push_back(one());
  for (int r = 0; r < 60; ++r) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30)) CheckSynchronize(1);
    paced.push_back(one());
  }
  pixman_image_unref(fill);
  pixman_image_unref(frame);
  for (pixman_image_t* t : thumbs) pixman_image_unref(t);
  return PixmanFloor{Of(times).Median, Of(paced).Median};
}

// Later sweeps made back to back, and pixman's frames over the middle of
// the view: what the paced sweeps and a back-to-back sweep are set against.
struct LikeForLike {
  Stats BackToBack;
  PixmanFloor Floor;
};

LikeForLike BackToBackAndFloor(TPictorMView* v) {
  LikeForLike like;
  like.BackToBack = BackToBackSweeps(v);
  v->SetViewY(v->ExtentHeight() / 2);
  ShowAll(v);
  like.Floor = PixmanFrame(v);
  return like;
}

// Later is the notches a wheel gives every 30 ms, Like.BackToBack the same
// sweeps with no pause; each is set against pixman frames made the same way.
void PrintAgainstFloor(const char* What, const Stats& Later, const LikeForLike& Like) {
  const Stats& BackToBack = Like.BackToBack;
  const PixmanFloor& Floor = Like.Floor;
  std::printf("  %s, later sweeps p99 %.2f ms (at most 8)\n", What, Later.P99);
  std::printf("  %s, a notch every 30 ms: median %.2f ms, pixman frame every 30 ms %.2f ms, ratio %.2f\n", What,
              Later.Median, Floor.Paced, Later.Median / Floor.Paced);
  std::printf("  %s, back to back: median %.2f ms, pixman frames back to back %.2f ms, ratio %.2f\n", What,
              BackToBack.Median, Floor.BackToBack, BackToBack.Median / Floor.BackToBack);
  std::printf("  %s, a notch every 30 ms against pixman back to back (mixed pacing): ratio %.2f\n", What,
              Later.Median / Floor.BackToBack);
}

void PrintStats(const char* what, const Stats& s) {
  std::printf("  %-34s median %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f ms\n", what, s.Median, s.P95, s.P99, s.Max);
}

// vips's thumbnails of the named files on ThreadPoolSize threads.
double VipsFiles(const std::vector<std::string>& Files, int Threads) {
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < Files.size();) {
      VipsImage* t = nullptr;
      if (vips_thumbnail(Files[i].c_str(), &t, kThumb, "height", kThumb, nullptr)) continue;
      size_t len = 0;
      g_free(vips_image_write_to_memory(t, &len));
      g_object_unref(t);
    }
  };
  std::vector<std::thread> pool;
  for (int k = 0; k < Threads; ++k) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// False when a notch did not reach the view: its figures would time
// another window.
bool ScrollingFigures() {
  Scene& s = Screen();
  TPictorMView* v = s.View;
  // The wheel goes to the focused window: the cases' vector views and memo
  // editor had it last.
  v->SetFocus();
  Application->ProcessMessages();
  WheelMissed() = false;
  const auto missed = [] {
    if (WheelMissed()) std::printf("FAILED scrolling: a wheel notch did not scroll the view\n");
    return WheelMissed();
  };
  std::printf("\nScrolling a %d x %d view one row per wheel notch, top to bottom and back five times\n", kScreenW,
              kScreenH);
  {
    // 1,000 photographs of 1600 x 1200, loaded in the background.
    const auto& files = ScrollPhotographs();
    v->LockPaint();
    v->Clear();
    for (const std::string& n : files) {
      v->InsertImage(v->GetImageCount());
      v->SetImageFileName(v->GetImageCount() - 1, n);
    }
    v->UnlockPaint();
    // The window is shown and painted (the form too) before the first notch.
    Application->ProcessMessages();
    UpdateWindow(v->Handle());
    std::vector<double> first, later, firstCpu, laterCpu;
    std::vector<bool> exposed;
    Sweep(v, -120, first, exposed, firstCpu);
    if (missed()) return false;
    // After the last notch: until every cell shown is there, against vips
    // making the same thumbnails on as many threads.
    const std::vector<int32_t> shown = VisibleCells(v);
    const auto t0 = std::chrono::steady_clock::now();
    ShowAll(v);
    const double ours = Since(t0);
    Sweep(v, 120, later, exposed, laterCpu);
    for (int r = 1; r < 5; ++r) {
      Sweep(v, -120, later, exposed, laterCpu);
      Sweep(v, 120, later, exposed, laterCpu);
    }
    // Made before the peers' work below leaves its traces in the caches.
    const LikeForLike like = BackToBackAndFloor(v);
    PrintStats("folder, first sweep down", Of(first));
    PrintStats("folder, first sweep, processor", Of(firstCpu));
    PrintStats("folder, later sweeps", Of(later));
    PrintStats("folder, later sweeps, processor", Of(laterCpu));
    std::printf("  folder, first sweep p99 %.2f ms (smooth: at most 16.7)\n", Of(first).P99);
    std::vector<std::string> names;
    for (int32_t i : shown) names.push_back(files[size_t(i)]);
    const double vips = VipsFiles(names, v->ThreadPoolSize);
    std::printf("  folder, the %zu cells at the bottom after the last notch: ours %.1f ms, vips %.1f ms for them all, "
                "ratio %.2f\n",
                shown.size(), ours, vips, ours / vips);
    PrintAgainstFloor("folder", Of(later), like);
  }
  // VELBENCH_NO_DOCUMENT leaves the document out (its first sweep and vips's
  // pages take minutes).
  if (!std::getenv("VELBENCH_NO_DOCUMENT")) {
    // The 1,000-page document: pages load on the GUI thread as they show.
    OpenDocument(v);
    ShowAll(v);
    std::vector<bool> before(size_t(v->GetImageCount()), false);
    for (int32_t i : VisibleCells(v)) before[size_t(i)] = true;
    std::vector<double> first, later, firstCpu, laterCpu;
    std::vector<bool> exposed;
    Sweep(v, -120, first, exposed, firstCpu);
    if (missed()) return false;
    for (int r = 0; r < 5; ++r) {
      if (r > 0) Sweep(v, -120, later, exposed, laterCpu);
      Sweep(v, 120, later, exposed, laterCpu);
    }
    // Made before the peers' work below leaves its traces in the caches.
    const LikeForLike like = BackToBackAndFloor(v);
    PrintStats("document, first sweep down", Of(first));
    PrintStats("document, first sweep, processor", Of(firstCpu));
    PrintStats("document, later sweeps", Of(later));
    PrintStats("document, later sweeps, processor", Of(laterCpu));
    double sum = 0;
    for (double t : first) sum += t;
    std::vector<int32_t> newPages;  // the pages the first sweep's notches had to load
    for (size_t k = 0; k < exposed.size(); ++k)
      if (exposed[k] && !before[k]) newPages.push_back(int32_t(k));
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(LibtiffPages(newPages, Reduction::SharedBorderTruncated));
    const double libtiff = Since(t0);
    t0 = std::chrono::steady_clock::now();
    VipsPages(newPages);
    const double vips = Since(t0);
    std::printf("  document, first sweep's notches %.0f ms for %zu new pages, libtiff from one open %.0f ms, ratio "
                "%.2f (vips_thumbnail of each page %.0f ms, ratio %.2f)\n",
                sum, newPages.size(), libtiff, sum / libtiff, vips, sum / vips);
    PrintAgainstFloor("document", Of(later), like);
  }
  std::printf("  peak resident memory: %.0f MB\n", mview_fixtures::PeakResidentMB());
  return !missed();
}

}  // namespace mview_bench_cpp

namespace mview_scene {
TimeFigures FiguresOf(const std::vector<double>& Times) {
  const mview_bench_cpp::Stats s = mview_bench_cpp::Of(Times);
  return TimeFigures{s.Median, s.P95, s.P99, s.Max};
}
const std::vector<std::string>& FolderPhotographs() { return mview_fixtures::Photographs(kFiles, kW, kH); }
std::vector<uint8_t> StoredThumbnailRGB(int i, int& w, int& h) {
  auto& s = mview_bench_cpp::TheScene();
  if (!s.View->HasStoredImage(i)) mview_bench_cpp::FillAndShow(s.View);
  return mview_bench_cpp::CellRGB(s.View, i, w, h);
}
}  // namespace mview_scene

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  CreateApplication();
  IEInitializeLibrary();
  // What a case leaves queued (paints, loads finished on other threads) is
  // handled before the next side starts, not inside its timing: a keystroke
  // runs the queue, and would otherwise time what came before it.
  velbench::BeforeEachSide() = [] { Application->ProcessMessages(); };
  velbench::AddCheck("folder_200_jpeg_thumb100", mview_bench_cpp::CheckFolder);
  const std::string magick = mview_scene::AddMagickChecks();
  velbench::AddCheck("document_1000_pages_visible", mview_bench_cpp::CheckDocument);
  vect_cairo::AddCairoCases();
  // VELBENCH_VECT_DRAG_ONLY gives the dragging figures alone.
  if (std::getenv("VELBENCH_VECT_DRAG_ONLY")) return vect_cairo::DragFigures() ? 0 : 1;
  vect_cairo::AddMemoTypingCases();
  int status = velbench::Run(
      argc, argv,
      "200 files of 2400 x 1600, two loads at a time on each side (" + magick +
          "), warm memory; a 1000-page TIFF in a 1920 x 1080 view; " + vect_cairo::CairoSetup());
  // The figures a user feels come after the timed cases; VELBENCH_NO_SCROLLING skips them.
  // A run that only listed the cases times nothing by hand either.
  const bool timed = status == 0 && velbench::CasesTimed();
  if (timed && !std::getenv("VELBENCH_NO_SCROLLING") && !mview_bench_cpp::ScrollingFigures()) status = 1;
  if (timed && !std::getenv("VELBENCH_NO_DRAGGING") && !vect_cairo::DragFigures()) status = 1;
  if (timed && !std::getenv("VELBENCH_NO_TYPING") && !vect_cairo::MemoTypingFigures()) status = 1;
  return status;
}
