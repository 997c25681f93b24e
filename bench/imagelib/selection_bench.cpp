// Ending a lasso selection: the image view's EndSelection fills a 2,000-point
// freehand outline into its 6000 x 4000 8-bit mask (TIEMask.DrawPolygons),
// side by side with cairo filling the same polygon even-odd without
// antialiasing into an A8 surface of the same size. Both sides clear their
// target first. Cairo gets the outline half a row lower: it samples pixel
// centres, our rows lie on the pixel grid, so that both sides then select
// the same pixels wherever their rounding rules agree.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "imagelib/core/pictorview.h"

namespace selection_bench_cpp {

constexpr int32_t kW = 6000, kH = 4000, kPoints = 2000;

struct LassoScene {
  std::unique_ptr<TPictorView> View;
  std::vector<TPoint> Points;
  cairo_surface_t* Surface = nullptr;
};

LassoScene& Scene() {
  static LassoScene* s = [] {
    auto* sc = new LassoScene;
    sc->View = std::make_unique<TPictorView>(nullptr);
    sc->View->GetIEBitmap()->Allocate(kW, kH, ie24RGB);
    sc->View->Update();
    sc->View->SetSelectionMaskBits(8);
    sc->View->SelectionMaskValue = 255;
    sc->View->SelectionBase = iesbBitmap;
    // A hand-drawn loop: a wobbling ellipse that folds over itself twice.
    uint32_t seed = 2026;
    for (int32_t k = 0; k < kPoints; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const double a = 2 * M_PI * k / kPoints;
      const double r = 1 + 0.18 * std::sin(7 * a) + 0.05 * std::sin(31 * a) + 0.01 * (int(seed >> 24) - 128) / 128.0;
      const int32_t x = int32_t(std::lround(3000 + 2700 * r * std::cos(a) + 900 * std::sin(3 * a)));
      const int32_t y = int32_t(std::lround(2000 + 1800 * r * std::sin(a)));
      sc->Points.emplace_back(std::clamp(x, 0, kW), std::clamp(y, 0, kH));
      sc->View->AddSelectionPoint(sc->Points.back().X, sc->Points.back().Y);
    }
    sc->Surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
    return sc;
  }();
  return *s;
}

void Ours(LassoScene& s) {
  s.View->SelectionMask()->Clear();
  s.View->EndSelection();
}

void Cairo(LassoScene& s) {
  cairo_t* cr = cairo_create(s.Surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, s.Points[0].X, s.Points[0].Y + 0.5);
  for (size_t k = 1; k < s.Points.size(); ++k) cairo_line_to(cr, s.Points[k].X, s.Points[k].Y + 0.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s.Surface);
}

// Where the two rounding rules part. On a row an edge crossing at an exact
// half pixel goes toward the edge's upper end with us and by cairo's own tie
// rule there; and where two crossings lie less than a pixel apart, cairo's
// fixed-point stepping may put the pixel between them on either side. Each
// such crossing may turn one pixel; any other difference fails the check.
int64_t PixelsTheRulesMayPart(const std::vector<TPoint>& P) {
  std::vector<std::vector<double>> rows(kH);
  int64_t ties = 0;
  for (size_t k = 0; k < P.size(); ++k) {
    TPoint a = P[k], b = P[(k + 1) % P.size()];
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b);
    const int64_t dx = b.X - a.X, dy = b.Y - a.Y;
    for (int32_t y = std::max(a.Y, 0); y < std::min(b.Y, kH); ++y) {
      const int64_t num = (y - a.Y) * dx;
      ties += 2 * std::llabs(num % dy) == dy;
      rows[size_t(y)].push_back(a.X + double(num) / double(dy));
    }
  }
  int64_t close = 0;
  for (auto& xs : rows) {
    std::sort(xs.begin(), xs.end());
    for (size_t i = 1; i < xs.size(); ++i) close += xs[i] - xs[i - 1] < 1.0 ? 2 : 0;
  }
  return ties + close;
}

std::string SameSelection() {
  LassoScene& s = Scene();
  // A mask full of an earlier selection first: clearing must leave nothing
  // of it, also in the rows the new outline does not reach.
  s.View->SelectionMask()->Fill(255);
  Ours(s);
  Cairo(s);
  TIEMask* m = s.View->SelectionMask();
  const uint8_t* data = cairo_image_surface_get_data(s.Surface);
  const int stride = cairo_image_surface_get_stride(s.Surface);
  int64_t differ = 0, selected = 0;
  for (int32_t y = 0; y < kH; ++y) {
    const uint8_t* a = m->Scanline(y);
    const uint8_t* b = data + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < kW; ++x) {
      selected += a[x] != 0;
      differ += (a[x] != 0) != (b[x] != 0);
    }
  }
  const int64_t allowed = PixelsTheRulesMayPart(s.Points);
  std::printf("  lasso setup: one thread each side, warm memory, 8-bit mask rows against A8 rows, both cleared first; "
              "the rounding rules differ at exact halves and at crossings closer than a pixel\n");
  std::printf("  lasso: %lld pixels selected, %lld differ from cairo (allowed %lld: one per crossing where the rules "
              "may part)\n",
              (long long)selected, (long long)differ, (long long)allowed);
  if (selected == 0) return "nothing selected";
  return differ <= allowed ? "" : std::to_string(differ) + " pixels differ";
}

void BM_Ours(benchmark::State& state) {
  LassoScene& s = Scene();
  for (auto _ : state) Ours(s);
}

void BM_Cairo(benchmark::State& state) {
  LassoScene& s = Scene();
  for (auto _ : state) Cairo(s);
}

}  // namespace selection_bench_cpp

void RegisterSelectionComparisons() {
  using namespace selection_bench_cpp;
  const std::string name = "EndSelection lasso 2000 points 6000x4000 8-bit";
  velbench::AddCheck(name, SameSelection);
  benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/cairo").c_str(), BM_Cairo)->Unit(benchmark::kMillisecond);
}
