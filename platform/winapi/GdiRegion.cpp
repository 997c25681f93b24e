// Regions as banded rectangle lists, the region calls and clipping.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

namespace {

using Spans = std::vector<std::pair<int, int>>;

// A band of a region: its rows and the range of its rectangles in Rects.
struct Band {
  int Top;
  int Bottom;
  size_t Begin, End;
};

std::vector<Band> ToBands(const Region& r) {
  std::vector<Band> bands;
  for (size_t i = 0; i < r.Rects.size(); ++i) {
    const RECT& rc = r.Rects[i];
    if (bands.empty() || bands.back().Top != rc.Top) bands.push_back({rc.Top, rc.Bottom, i, i});
    bands.back().End = i + 1;
  }
  return bands;
}

void AppendBand(std::vector<RECT>& out, int& lastBandStart, int top, int bottom, const Spans& spans) {
  if (spans.empty() || top >= bottom) return;
  // Merge with the previous band when it touches and has the same spans.
  if (lastBandStart >= 0) {
    const size_t n = out.size() - static_cast<size_t>(lastBandStart);
    if (out.back().Bottom == top && n == spans.size()) {
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) {
        const RECT& rc = out[static_cast<size_t>(lastBandStart) + i];
        same = rc.Left == spans[i].first && rc.Right == spans[i].second;
      }
      if (same) {
        for (size_t i = 0; i < n; ++i) out[static_cast<size_t>(lastBandStart) + i].Bottom = bottom;
        return;
      }
    }
  }
  lastBandStart = static_cast<int>(out.size());
  for (const auto& s : spans) out.push_back(RECT(s.first, top, s.second, bottom));
}

// The spans of one band: rectangles [Begin, End) of a region, or none.
struct BandSpans {
  const RECT* R = nullptr;
  size_t N = 0;
  bool Empty() const { return N == 0; }
  // Edge k: the left edge of rectangle k / 2 when k is even, else its right edge.
  int Edge(size_t k) const { return k % 2 ? R[k / 2].Right : R[k / 2].Left; }
};

// Merges the edges of two sorted, disjoint span lists into Xs, ascending and
// without repeats.
void MergeEdges(const BandSpans& a, const BandSpans& b, std::vector<int>& xs) {
  xs.clear();
  size_t i = 0, j = 0;
  const size_t na = 2 * a.N, nb = 2 * b.N;
  while (i < na || j < nb) {
    int x;
    if (j >= nb || (i < na && a.Edge(i) <= b.Edge(j))) x = a.Edge(i++);
    else x = b.Edge(j++);
    if (xs.empty() || xs.back() != x) xs.push_back(x);
  }
}

// Combines two sorted, disjoint span lists into Out, using Xs as scratch.
void CombineSpans(const BandSpans& a, const BandSpans& b, int mode, std::vector<int>& xs, Spans& out) {
  MergeEdges(a, b, xs);
  out.clear();
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const int x0 = xs[i], x1 = xs[i + 1];
    while (ia < a.N && a.R[ia].Right <= x0) ++ia;
    while (ib < b.N && b.R[ib].Right <= x0) ++ib;
    const bool inA = ia < a.N && a.R[ia].Left <= x0;
    const bool inB = ib < b.N && b.R[ib].Left <= x0;
    bool in = false;
    switch (mode) {
      case RGN_AND: in = inA && inB; break;
      case RGN_OR: in = inA || inB; break;
      case RGN_XOR: in = inA != inB; break;
      case RGN_DIFF: in = inA && !inB; break;
      default: in = inA; break;
    }
    if (!in) continue;
    if (!out.empty() && out.back().second == x0) out.back().second = x1;
    else out.emplace_back(x0, x1);
  }
}

BandSpans SpansAt(const Region& r, const std::vector<Band>& bands, size_t& i, int y) {
  while (i < bands.size() && bands[i].Bottom <= y) ++i;
  if (i < bands.size() && bands[i].Top <= y) return {r.Rects.data() + bands[i].Begin, bands[i].End - bands[i].Begin};
  return {};
}

}  // namespace

RECT Region::Normalized(const RECT& rc) {
  return RECT(std::min(rc.Left, rc.Right), std::min(rc.Top, rc.Bottom), std::max(rc.Left, rc.Right),
              std::max(rc.Top, rc.Bottom));
}

Region::Region(const RECT& rc) {
  // Coordinates are kept within 30 bits: offsets by device origins cannot overflow.
  static constexpr int kMax = 1 << 30;
  auto c = [](int v) { return std::clamp(v, -kMax, kMax); };
  const RECT r(c(rc.Left), c(rc.Top), c(rc.Right), c(rc.Bottom));
  if (r.Left < r.Right && r.Top < r.Bottom) Rects.push_back(r);
}

int Region::Complexity() const {
  if (Rects.empty()) return NULLREGION;
  return Rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT Region::Box() const {
  if (Rects.empty()) return RECT();
  RECT b = Rects.front();
  for (const RECT& r : Rects) {
    b.Left = std::min(b.Left, r.Left);
    b.Right = std::max(b.Right, r.Right);
  }
  b.Bottom = Rects.back().Bottom;
  return b;
}

bool Region::Contains(int x, int y) const {
  auto it = std::lower_bound(Rects.begin(), Rects.end(), y, [](const RECT& r, int v) { return r.Bottom <= v; });
  for (; it != Rects.end() && it->Top <= y; ++it)
    if (x >= it->Left && x < it->Right && y < it->Bottom) return true;
  return false;
}

bool Region::Intersects(const RECT& rc) const {
  for (const RECT& r : Rects) {
    if (r.Top >= rc.Bottom) break;
    if (r.Left < rc.Right && rc.Left < r.Right && r.Top < rc.Bottom && rc.Top < r.Bottom) return true;
  }
  return false;
}

void Region::Offset(int dx, int dy) {
  for (RECT& r : Rects) {
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
  }
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  if (mode == RGN_AND && (a.IsEmpty() || b.IsEmpty())) return Region();
  if (b.IsEmpty() && mode != RGN_AND) return a;
  if (a.IsEmpty() && (mode == RGN_OR || mode == RGN_XOR)) return b;
  // A cut to one rectangle keeps a's bands: no merge of edges is needed.
  if (mode == RGN_AND && b.Rects.size() == 1) return a.Intersect(b.Rects[0]);
  if (mode == RGN_AND && a.Rects.size() == 1) return b.Intersect(a.Rects[0]);
  const std::vector<Band> ba = ToBands(a), bb = ToBands(b);
  // The band edges of both, ascending without repeats: each region's run
  // top, bottom, top, bottom... never goes down, so the two merge.
  std::vector<int> ys;
  ys.reserve(2 * (ba.size() + bb.size()));
  {
    size_t i = 0, j = 0;
    const size_t na = 2 * ba.size(), nb = 2 * bb.size();
    auto edge = [](const std::vector<Band>& v, size_t k) { return k % 2 ? v[k / 2].Bottom : v[k / 2].Top; };
    while (i < na || j < nb) {
      int y;
      if (j >= nb || (i < na && edge(ba, i) <= edge(bb, j))) y = edge(ba, i++);
      else y = edge(bb, j++);
      if (ys.empty() || ys.back() != y) ys.push_back(y);
    }
  }
  Region out;
  int last = -1;
  size_t ia = 0, ib = 0;
  std::vector<int> xs;
  Spans spans;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const BandSpans sa = SpansAt(a, ba, ia, ys[i]);
    const BandSpans sb = SpansAt(b, bb, ib, ys[i]);
    if (sa.Empty() && sb.Empty()) continue;
    CombineSpans(sa, sb, mode, xs, spans);
    AppendBand(out.Rects, last, ys[i], ys[i + 1], spans);
  }
  return out;
}

Region Region::Intersect(const RECT& rc) const {
  // Band by band, each cut to the rectangle; bands that become alike and
  // touch merge as Combine would merge them.
  const Region box(rc);
  if (IsEmpty() || box.IsEmpty()) return Region();
  const RECT& c = box.Rects[0];
  Region out;
  int last = -1;
  Spans spans;
  for (size_t i = 0; i < Rects.size();) {
    const int top = Rects[i].Top, bottom = Rects[i].Bottom;
    spans.clear();
    for (; i < Rects.size() && Rects[i].Top == top; ++i) {
      const int l = std::max(Rects[i].Left, c.Left), r = std::min(Rects[i].Right, c.Right);
      if (l < r) spans.emplace_back(l, r);
    }
    AppendBand(out.Rects, last, std::max(top, c.Top), std::min(bottom, c.Bottom), spans);
  }
  return out;
}

Region Region::FromRects(const std::vector<RECT>& rects) {
  std::vector<RECT> sorted;
  constexpr int kMax = 1 << 30;
  for (const RECT& r : rects)
    if (r.Left < r.Right && r.Top < r.Bottom)
      sorted.push_back(RECT(std::clamp(r.Left, -kMax, kMax), std::clamp(r.Top, -kMax, kMax), std::clamp(r.Right, -kMax, kMax),
                            std::clamp(r.Bottom, -kMax, kMax)));
  std::vector<int> ys;
  for (const RECT& r : sorted) {
    ys.push_back(r.Top);
    ys.push_back(r.Bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // A sweep down the bands: the rectangles that start at a band join the
  // active list in the order of their left edges, those that have ended
  // leave it; each band's spans then come in order without a sort.
  std::sort(sorted.begin(), sorted.end(), [](const RECT& a, const RECT& b) { return a.Top < b.Top; });
  std::vector<RECT> active;
  size_t next = 0;
  Region out;
  int last = -1;
  Spans s;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    for (; next < sorted.size() && sorted[next].Top <= ys[i]; ++next) {
      const auto at = std::upper_bound(active.begin(), active.end(), sorted[next].Left,
                                       [](int left, const RECT& r) { return left < r.Left; });
      active.insert(at, sorted[next]);
    }
    std::erase_if(active, [y = ys[i]](const RECT& r) { return r.Bottom <= y; });
    s.clear();
    for (const RECT& r : active) s.emplace_back(r.Left, r.Right);
    Spans merged;
    for (const auto& x : s) {
      if (!merged.empty() && x.first <= merged.back().second) merged.back().second = std::max(merged.back().second, x.second);
      else merged.push_back(x);
    }
    AppendBand(out.Rects, last, ys[i], ys[i + 1], merged);
  }
  return out;
}

namespace {

// Appends row y made of the spans S (any order, overlapping, empty ones
// allowed; S is sorted in place), Merged being scratch.
void AppendRow(Region& out, int& last, int y, Spans& s, Spans& merged) {
  std::sort(s.begin(), s.end());
  merged.clear();
  for (const auto& x : s) {
    if (x.first >= x.second) continue;
    if (!merged.empty() && x.first <= merged.back().second) merged.back().second = std::max(merged.back().second, x.second);
    else merged.push_back(x);
  }
  AppendBand(out.Rects, last, y, y + 1, merged);
}

}  // namespace

Region Region::FromRowSpans(int top, const std::vector<Spans>& rows) {
  Region out;
  int last = -1;
  Spans s, merged;
  for (size_t i = 0; i < rows.size(); ++i) {
    s.assign(rows[i].begin(), rows[i].end());
    AppendRow(out, last, top + static_cast<int>(i), s, merged);
  }
  return out;
}

namespace gdiregion_cpp {

constexpr double kPolygonLimit = 1 << 24;

// The first row (or column) whose pixel centre lies at or after V, for a
// finite V: a coordinate beyond the limit on either side counts as the
// limit, so that a point far off the surface (past what an int holds too)
// converts safely and covers no rows that the limit does not.
inline int FirstPixelAtOrAfter(double V) {
  return static_cast<int>(std::ceil(std::clamp(V, -kPolygonLimit, kPolygonLimit) - 0.5));
}

// Calls Fn(a, b) for each edge of the polygons of two points or more, while
// it returns true; false when it stopped.
template <class Fn>
bool ForEachEdge(const std::vector<std::vector<DPoint>>& polys, Fn fn) {
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i)
      if (!fn(poly[i], poly[(i + 1) % n])) return false;
  }
  return true;
}

// The rows [Y0, Y1) whose centres polygons can cover, within the limit;
// false when there are none, when a point is not finite or when there would
// be more rows than a region may have (the polygons then give no pixels).
bool PolygonRows(const std::vector<std::vector<DPoint>>& polys, const RECT* rowLimit, int& Y0, int& Y1) {
  double minY = 1e300, maxY = -1e300;
  bool anyEdge = false;
  const bool finite = ForEachEdge(polys, [&](const DPoint& a, const DPoint& b) {
    if (!std::isfinite(a.X) || !std::isfinite(a.Y) || !std::isfinite(b.X) || !std::isfinite(b.Y)) return false;
    if (a.Y != b.Y) {
      anyEdge = true;
      minY = std::min({minY, a.Y, b.Y});
      maxY = std::max({maxY, a.Y, b.Y});
    }
    return true;
  });
  if (!finite || !anyEdge) return false;
  Y0 = FirstPixelAtOrAfter(minY);
  Y1 = FirstPixelAtOrAfter(maxY);
  if (rowLimit) {
    Y0 = std::max(Y0, rowLimit->Top);
    Y1 = std::min(Y1, rowLimit->Bottom);
  }
  return Y1 > Y0 && Y1 - Y0 <= Region::MaxRows * 4;
}

}  // namespace gdiregion_cpp

void Region::PolygonSpans(const std::vector<std::vector<DPoint>>& polys, int fillMode, const RECT* limit,
                          const std::function<void(int, int, int)>& out) {
  int y0 = 0, y1 = 0;
  if (!gdiregion_cpp::PolygonRows(polys, limit, y0, y1)) return;
  static constexpr double kLimit = gdiregion_cpp::kPolygonLimit;
  const double left = limit ? std::max<double>(limit->Left, -kLimit) : -kLimit;
  const double right = limit ? std::min<double>(limit->Right, kLimit) : kLimit;
  if (right <= left) return;
  struct Edge {
    double X0, Y0, X1, Y1;
    int Dir;
  };
  std::vector<Edge> edges;
  gdiregion_cpp::ForEachEdge(polys, [&edges](const DPoint& a, const DPoint& b) {
    if (a.Y < b.Y) edges.push_back({a.X, a.Y, b.X, b.Y, 1});
    else if (a.Y > b.Y) edges.push_back({b.X, b.Y, a.X, a.Y, -1});
    return true;
  });
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.Y0 < b.Y0; });
  std::vector<std::pair<double, int>> xs;
  std::vector<const Edge*> active;
  size_t next = 0;
  // A pixel belongs to a span when its centre lies in [xl, xr): columns
  // ceil(xl - 0.5) up to ceil(xr - 0.5), cut to the limit's columns.
  auto addSpan = [&](int y, double xl, double xr) {
    const double l = std::clamp(std::ceil(xl - 0.5), left, right);
    const double r = std::clamp(std::ceil(xr - 0.5), left, right);
    if (r > l) out(y, static_cast<int>(l), static_cast<int>(r));
  };
  ShapeWorkDone.Rows += static_cast<uint64_t>(y1 - y0);
  for (int y = y0; y < y1; ++y) {
    // Row y holds the crossings of the edges with its centre line.
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].Y0 <= yc) active.push_back(&edges[next++]);
    std::erase_if(active, [yc](const Edge* e) { return e->Y1 <= yc; });
    xs.clear();
    for (const Edge* e : active) xs.emplace_back(e->X0 + (yc - e->Y0) * (e->X1 - e->X0) / (e->Y1 - e->Y0), e->Dir);
    // Most rows cross a few edges, sorted quickest by insertion.
    if (xs.size() > 16) {
      std::sort(xs.begin(), xs.end());
    } else {
      for (size_t k = 1; k < xs.size(); ++k)
        for (size_t j = k; j > 0 && xs[j] < xs[j - 1]; --j) std::swap(xs[j], xs[j - 1]);
    }
    if (fillMode == WINDING) {
      int wind = 0;
      double start = 0;
      for (const auto& [x, d] : xs) {
        const int before = wind;
        wind += d;
        if (before == 0 && wind != 0) start = x;
        else if (before != 0 && wind == 0) addSpan(y, start, x);
      }
    } else {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) addSpan(y, xs[i].first, xs[i + 1].first);
    }
  }
}

Region Region::FromPolygons(const std::vector<std::vector<DPoint>>& polys, int fillMode, const RECT* rowLimit) {
  // Every column, and the rows asked for.
  RECT limit(-(1 << 30), -(1 << 30), 1 << 30, 1 << 30);
  if (rowLimit) limit.Top = rowLimit->Top, limit.Bottom = rowLimit->Bottom;
  Region out;
  int last = -1, rowOf = 0;
  Spans row, merged;
  const auto flush = [&] {
    if (!row.empty()) AppendRow(out, last, rowOf, row, merged);
    row.clear();
  };
  PolygonSpans(polys, fillMode, &limit, [&](int y, int l, int r) {
    if (y != rowOf) flush();
    rowOf = y;
    row.emplace_back(l, r);
  });
  flush();
  return out;
}

void Region::PieceSpans(const std::vector<std::vector<DPoint>>& polys, const RECT& rowLimit,
                        const std::function<void(int, int, int)>& out) {
  // The same rows, crossings and pixel rule as FromPolygons, worked out one
  // polygon at a time: a simple polygon alone is one or a few spans per row
  // over its own rows, so the cost follows the pixels, not the number of
  // edges across a row of the whole shape.
  using gdiregion_cpp::FirstPixelAtOrAfter;
  int y0 = 0, y1 = 0;
  if (!gdiregion_cpp::PolygonRows(polys, &rowLimit, y0, y1)) return;
  static constexpr double kLimit = gdiregion_cpp::kPolygonLimit;
  const double left = std::max<double>(rowLimit.Left, -kLimit);
  const double right = std::min<double>(rowLimit.Right, kLimit);
  if (right <= left) return;
  // Compared as doubles before converting: a crossing that is not a number
  // gives no span.
  auto addSpan = [&](int y, double xl, double xr) {
    const double l = std::clamp(std::ceil(xl - 0.5), left, right);
    const double r = std::clamp(std::ceil(xr - 0.5), left, right);
    if (r > l) out(y, static_cast<int>(l), static_cast<int>(r));
  };
  // A piece's crossings per row: how many, the leftmost and the rightmost.
  // Two on every row (a convex piece) make one span a row; a piece with more
  // on some row has its crossings sorted and wound instead.
  std::vector<int> count;
  std::vector<double> lo, hi;
  struct Crossing {
    int Row;
    double X;
    int Dir;
  };
  std::vector<Crossing> xs;
  for (const auto& poly : polys) {
    const size_t n = poly.size();
    if (n < 2) continue;
    double pMin = 1e300, pMax = -1e300, xMin = 1e300, xMax = -1e300;
    for (const DPoint& p : poly) {
      pMin = std::min(pMin, p.Y), pMax = std::max(pMax, p.Y);
      xMin = std::min(xMin, p.X), xMax = std::max(xMax, p.X);
    }
    // A piece wholly left or right of the limit's columns gives no span
    // there: its rows are not walked (a huge stroke has thousands beside
    // the surface).
    if (xMax < left - 1 || xMin > right + 1) continue;
    const int p0 = std::max(FirstPixelAtOrAfter(pMin), y0);
    const int p1 = std::min(FirstPixelAtOrAfter(pMax), y1);
    if (p1 <= p0) continue;
    const size_t rowsOf = static_cast<size_t>(p1 - p0);
    ShapeWorkDone.Rows += rowsOf;
    count.assign(rowsOf, 0);
    lo.resize(rowsOf);
    hi.resize(rowsOf);
    xs.clear();
    bool convex = true;
    // The crossings, counted (and, for a piece found to be more than one
    // span on a row, kept in a second walk).
    for (const bool keep : {false, true}) {
      if (keep && convex) break;
      for (size_t i = 0; i < n; ++i) {
        DPoint a = poly[i], b = poly[(i + 1) % n];
        if (a.Y == b.Y) continue;
        int dir = 1;
        if (a.Y > b.Y) std::swap(a, b), dir = -1;
        // The rows whose centres lie in [a.Y, b.Y).
        const int r0 = std::max(FirstPixelAtOrAfter(a.Y), p0);
        const int r1 = std::min(FirstPixelAtOrAfter(b.Y), p1);
        for (int y = r0; y < r1; ++y) {
          const double yc = y + 0.5;
          if (a.Y > yc || b.Y <= yc) continue;
          const double x = a.X + (yc - a.Y) * (b.X - a.X) / (b.Y - a.Y);
          if (keep) {
            xs.push_back({y, x, dir});
            continue;
          }
          const size_t k = static_cast<size_t>(y - p0);
          if (count[k] == 0) lo[k] = hi[k] = x;
          else lo[k] = std::min(lo[k], x), hi[k] = std::max(hi[k], x);
          convex = convex && ++count[k] <= 2;
        }
      }
    }
    if (convex) {
      for (size_t k = 0; k < rowsOf; ++k)
        if (count[k] == 2) addSpan(p0 + static_cast<int>(k), lo[k], hi[k]);
      continue;
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) {
      return p.Row != q.Row ? p.Row < q.Row : p.X != q.X ? p.X < q.X : p.Dir < q.Dir;
    });
    // Non-zero winding along each row of this piece.
    int wind = 0;
    double start = 0;
    for (const Crossing& c : xs) {
      const int before = wind;
      wind += c.Dir;
      if (before == 0 && wind != 0) start = c.X;
      else if (before != 0 && wind == 0) addSpan(c.Row, start, c.X);
    }
  }
}

Region Region::UnionOfPolygons(const std::vector<std::vector<DPoint>>& polys, const RECT& rowLimit) {
  int y0 = 0, y1 = 0;
  if (!gdiregion_cpp::PolygonRows(polys, &rowLimit, y0, y1)) return Region();
  // The spans of all pieces as (row, left, right), sorted and merged at the end.
  struct RowSpan {
    int Row, L, R;
  };
  std::vector<RowSpan> spans;
  PieceSpans(polys, rowLimit, [&spans](int y, int l, int r) { spans.push_back({y, l, r}); });
  // Spans in row order by counting (rows hold a few spans each), then each
  // row's spans by their left ends.
  std::vector<int> first(static_cast<size_t>(y1 - y0) + 1, 0);
  for (const RowSpan& r : spans) ++first[static_cast<size_t>(r.Row - y0) + 1];
  for (size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
  std::vector<std::pair<int, int>> byRow(spans.size());
  {
    std::vector<int> at(first.begin(), first.end() - 1);
    for (const RowSpan& r : spans) byRow[static_cast<size_t>(at[static_cast<size_t>(r.Row - y0)]++)] = {r.L, r.R};
  }
  Region out;
  int last = -1;
  Spans merged;
  for (int y = y0; y < y1; ++y) {
    const auto b = byRow.begin() + first[static_cast<size_t>(y - y0)], e = byRow.begin() + first[static_cast<size_t>(y - y0) + 1];
    if (b == e) continue;
    std::sort(b, e);
    merged.clear();
    for (auto it = b; it != e; ++it) {
      if (!merged.empty() && it->first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, it->second);
      else
        merged.push_back(*it);
    }
    AppendBand(out.Rects, last, y, y + 1, merged);
  }
  return out;
}

Region Region::Polygon(const POINT* pts, const int* counts, int polys, int fillMode) {
  std::vector<std::vector<DPoint>> ps;
  size_t k = 0;
  for (int i = 0; i < polys; ++i) {
    std::vector<DPoint> p;
    for (int j = 0; j < counts[i]; ++j, ++k) p.push_back({static_cast<double>(pts[k].X), static_cast<double>(pts[k].Y)});
    ps.push_back(std::move(p));
  }
  return FromPolygons(ps, fillMode);
}

namespace {

// The rows [y0, y1) of a shape spanning [top, bottom), within the limit.
bool ShapeRows(int top, int bottom, const RECT* limit, int& y0, int& y1) {
  y0 = top;
  y1 = bottom;
  if (limit) {
    y0 = std::max(y0, limit->Top);
    y1 = std::min(y1, limit->Bottom);
  }
  return y1 > y0 && static_cast<int64_t>(y1) - y0 <= Region::MaxRows * 4;
}

}  // namespace

ConvexRows ConvexRows::OnBox(int left, int top, int right, int bottom) {
  ConvexRows c;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (static_cast<int64_t>(right) - left < 1 || static_cast<int64_t>(bottom) - top < 1) return c;
  c.Left = left, c.Top = top, c.Right = right, c.Bottom = bottom;
  c.Cx = (static_cast<double>(left) + right) / 2.0, c.Cy = (static_cast<double>(top) + bottom) / 2.0;
  return c;
}

ConvexRows ConvexRows::Ellipse(int left, int top, int right, int bottom) {
  ConvexRows c = OnBox(left, top, right, bottom);
  c.A = (static_cast<double>(c.Right) - c.Left) / 2.0, c.B = (static_cast<double>(c.Bottom) - c.Top) / 2.0;
  return c;
}

ConvexRows ConvexRows::RoundRect(int left, int top, int right, int bottom, int w, int h) {
  ConvexRows c = OnBox(left, top, right, bottom);
  if (c.Empty()) return c;
  const int64_t wide = static_cast<int64_t>(c.Right) - c.Left, high = static_cast<int64_t>(c.Bottom) - c.Top;
  w = static_cast<int>(std::min<int64_t>(std::abs(static_cast<int64_t>(w)), wide));
  h = static_cast<int>(std::min<int64_t>(std::abs(static_cast<int64_t>(h)), high));
  if (w < 2 || h < 2) {
    c.Plain = true;
    return c;
  }
  c.Round = true;
  c.A = w / 2.0, c.B = h / 2.0;
  c.Cxl = c.Left + c.A, c.Cxr = c.Right - c.A, c.Cyt = c.Top + c.B, c.Cyb = c.Bottom - c.B;
  return c;
}

bool ConvexRows::HalfWidth(double dy, double& hw, double& q) const {
  q = 1 - dy * dy;
  if (q < 0) return false;
  hw = A * std::sqrt(q) + 1e-9;
  return true;
}

bool ConvexRows::Edges(int y, double& lo, double& hi) const {
  if (y < Top || y >= Bottom) return false;
  double hw, q;
  if (Plain) {
    lo = Left - 0.5, hi = Right - 0.5;
    return true;
  }
  if (!Round) {
    if (!HalfWidth((y + 0.5 - Cy) / B, hw, q)) return false;
    lo = Cx - hw - 0.5, hi = Cx + hw - 0.5;
    return true;
  }
  const double yc = y + 0.5;
  double l = Left, r = Right;
  double dy = 0;
  if (yc < Cyt) dy = (yc - Cyt) / B;
  else if (yc > Cyb) dy = (yc - Cyb) / B;
  if (dy != 0) {
    if (!HalfWidth(dy, hw, q)) return false;
    l = Cxl - hw;
    r = Cxr + hw;
  }
  lo = l - 0.5, hi = r - 0.5;
  return true;
}

double ConvexRows::EdgeError(int y) const {
  // The row's offset is exact, the radii and centres are halves of
  // integers: the quotient, square, difference and root round once each,
  // then the product and the two sums; the root's error grows as the row
  // nears the end of the shape. A quarter more covers second-order terms.
  constexpr double u = 1.0 / 9007199254740992.0;  // 2^-53
  const double yc = y + 0.5;
  double dy = 0, far = std::fabs(Cx);
  if (Plain) return 1.1e-9;
  if (!Round) {
    dy = (yc - Cy) / B;
  } else {
    if (yc < Cyt) dy = (yc - Cyt) / B;
    else if (yc > Cyb) dy = (yc - Cyb) / B;
    far = std::max(std::fabs(Cxl), std::fabs(Cxr));
    if (dy == 0) return 1.1e-9 + u * (std::fabs(Left) + std::fabs(Right) + 2);
  }
  const double q = 1 - dy * dy;
  if (!(q > 0)) return HUGE_VAL;
  return 1.1e-9 + u * (A * (4.5 / std::sqrt(q) + 6) + 2.5 * far + 4);
}

void Region::EllipseSpans(int left, int top, int right, int bottom, const RECT* limit,
                          const std::function<void(int, int, int)>& out) {
  const ConvexRows shape = ConvexRows::Ellipse(left, top, right, bottom);
  if (shape.Empty()) return;
  int ry0, ry1;
  if (!ShapeRows(shape.Top, shape.Bottom, limit, ry0, ry1)) return;
  ShapeWorkDone.Rows += static_cast<uint64_t>(ry1 - ry0);
  for (int y = ry0; y < ry1; ++y) {
    int x0, x1;
    if (shape.Span(y, x0, x1)) out(y, x0, x1);
  }
}

Region Region::Ellipse(int left, int top, int right, int bottom, const RECT* limit) {
  // One span a row: added as it is, rows without one are skipped.
  Region out;
  int last = -1;
  Spans row(1);
  EllipseSpans(left, top, right, bottom, limit, [&](int y, int x0, int x1) {
    row[0] = {x0, x1};
    AppendBand(out.Rects, last, y, y + 1, row);
  });
  return out;
}

Region Region::RoundRect(int left, int top, int right, int bottom, int w, int h, const RECT* limit) {
  const ConvexRows shape = ConvexRows::RoundRect(left, top, right, bottom, w, h);
  if (shape.Empty()) return Region();
  if (shape.Plain) return Region(RECT(shape.Left, shape.Top, shape.Right, shape.Bottom));
  int ry0, ry1;
  if (!ShapeRows(shape.Top, shape.Bottom, limit, ry0, ry1)) return Region();
  ShapeWorkDone.Rows += static_cast<uint64_t>(ry1 - ry0);
  std::vector<Spans> rows(static_cast<size_t>(ry1 - ry0));
  for (int y = ry0; y < ry1; ++y) {
    int x0, x1;
    if (shape.Span(y, x0, x1)) rows[static_cast<size_t>(y - ry0)].emplace_back(x0, x1);
  }
  return FromRowSpans(ry0, rows);
}

}  // namespace gdi

using namespace gdi;

namespace {

HRGN NewRegionHandle(Region r) {
  auto g = std::make_shared<GdiRegion>();
  g->Rgn = std::move(r);
  return static_cast<HRGN>(RegisterObject(g));
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegionHandle(Region(Region::Normalized(RECT(left, top, right, bottom))));
}

HRGN CreateRectRgnIndirect(const RECT* rc) { return rc ? CreateRectRgn(rc->Left, rc->Top, rc->Right, rc->Bottom) : nullptr; }

namespace {

bool RowsAllowed(int top, int bottom) {
  return std::abs(static_cast<int64_t>(bottom) - top) <= Region::MaxRows;
}

}  // namespace

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  if (!RowsAllowed(top, bottom)) return nullptr;
  return NewRegionHandle(Region::Ellipse(left, top, right, bottom));
}

HRGN CreateEllipticRgnIndirect(const RECT* rc) {
  return rc ? CreateEllipticRgn(rc->Left, rc->Top, rc->Right, rc->Bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int wEllipse, int hEllipse) {
  if (!RowsAllowed(top, bottom)) return nullptr;
  return NewRegionHandle(Region::RoundRect(left, top, right, bottom, wEllipse, hEllipse));
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
  if (!pts || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
  return CreatePolyPolygonRgn(pts, &count, 1, fillMode);
}

void PolygonRgnSpans(const POINT* pts, int count, int fillMode, const RECT& limit, std::vector<RECT>& spans) {
  if (!pts || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return;
  std::vector<std::vector<DPoint>> polys(1);
  polys[0].reserve(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) polys[0].push_back({static_cast<double>(pts[k].X), static_cast<double>(pts[k].Y)});
  Region::PolygonSpans(polys, fillMode, &limit,
                       [&spans](int y, int l, int r) { spans.push_back(RECT(l, y, r, y + 1)); });
}

HRGN CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int polys, int fillMode) {
  if (!pts || !counts || polys <= 0 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
  int64_t total = 0;
  for (int i = 0; i < polys; ++i) {
    if (counts[i] < 2) return nullptr;
    total += counts[i];
  }
  int lo = pts[0].Y, hi = pts[0].Y;
  for (int64_t k = 0; k < total; ++k) {
    lo = std::min(lo, pts[k].Y);
    hi = std::max(hi, pts[k].Y);
  }
  if (!RowsAllowed(lo, hi)) return nullptr;
  return NewRegionHandle(Region::Polygon(pts, counts, polys, fillMode));
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data) {
  if (!data || data->rdh.dwSize < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES) return nullptr;
  const DWORD n = data->rdh.nCount;
  if (count < sizeof(RGNDATAHEADER) || (count - sizeof(RGNDATAHEADER)) / sizeof(RECT) < n) return nullptr;
  std::vector<RECT> rects(n);
  if (n) std::memcpy(rects.data(), data->Buffer, n * sizeof(RECT));
  if (xform && (xform->eM12 != 0 || xform->eM21 != 0 || xform->eM11 != 1 || xform->eM22 != 1 || xform->eDx != 0 ||
                xform->eDy != 0)) {
    std::vector<std::vector<DPoint>> polys;
    for (const RECT& r : rects) {
      auto t = [xform](double x, double y) {
        return DPoint{x * xform->eM11 + y * xform->eM21 + xform->eDx, x * xform->eM12 + y * xform->eM22 + xform->eDy};
      };
      polys.push_back({t(r.Left, r.Top), t(r.Right, r.Top), t(r.Right, r.Bottom), t(r.Left, r.Bottom)});
    }
    // Rectangles of one orientation under one transform: non-zero winding unites them.
    return NewRegionHandle(Region::FromPolygons(polys, WINDING));
  }
  return NewRegionHandle(Region::FromRects(rects));
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  auto d = Lookup<GdiRegion>(dest);
  auto a = Lookup<GdiRegion>(src1);
  if (!d || !a || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->Rgn = a->Rgn;
  } else {
    auto b = Lookup<GdiRegion>(src2);
    if (!b) return ERROR;
    d->Rgn = Region::Combine(a->Rgn, b->Rgn, mode);
  }
  return d->Rgn.Complexity();
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto r = Lookup<GdiRegion>(rgn);
  if (!r) return ERROR;
  // Coordinates stay within 27 bits, as the device's.
  const RECT b = r->Rgn.Box();
  constexpr int64_t kMax = int64_t{1} << 27;
  if (!r->Rgn.IsEmpty() && (std::abs(static_cast<int64_t>(b.Left) + dx) > kMax || std::abs(static_cast<int64_t>(b.Right) + dx) > kMax ||
                            std::abs(static_cast<int64_t>(b.Top) + dy) > kMax || std::abs(static_cast<int64_t>(b.Bottom) + dy) > kMax))
    return ERROR;
  r->Rgn.Offset(dx, dy);
  return r->Rgn.Complexity();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto r = Lookup<GdiRegion>(rgn);
  if (!r) return FALSE;
  r->Rgn = Region(Region::Normalized(RECT(left, top, right, bottom)));
  return TRUE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = Lookup<GdiRegion>(a);
  auto rb = Lookup<GdiRegion>(b);
  if (!ra || !rb) return ERROR;
  return ra->Rgn == rb->Rgn ? TRUE : FALSE;
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto r = Lookup<GdiRegion>(rgn);
  return r && r->Rgn.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
  auto r = Lookup<GdiRegion>(rgn);
  if (!r || !rc) return FALSE;
  const RECT n(std::min(rc->Left, rc->Right), std::min(rc->Top, rc->Bottom), std::max(rc->Left, rc->Right),
               std::max(rc->Top, rc->Bottom));
  return r->Rgn.Intersects(n) ? TRUE : FALSE;
}

int GetRgnBox(HRGN rgn, RECT* rc) {
  auto r = Lookup<GdiRegion>(rgn);
  if (!r || !rc) return ERROR;
  *rc = r->Rgn.Box();
  return r->Rgn.Complexity();
}

DWORD GetRegionData(HRGN rgn, DWORD cb, RGNDATA* data) {
  auto r = Lookup<GdiRegion>(rgn);
  if (!r) return 0;
  const size_t n = r->Rgn.Rects.size();
  const DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
  if (!data) return need;
  if (cb < need) return 0;
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(n);
  data->rdh.nRgnSize = static_cast<DWORD>(n * sizeof(RECT));
  data->rdh.rcBound = r->Rgn.Box();
  if (n) std::memcpy(data->Buffer, r->Rgn.Rects.data(), n * sizeof(RECT));
  return need;
}

// ---------------------------------------------------------------- clipping

namespace {

Region LogicalRectToDevice(GdiDC& dc, int left, int top, int right, int bottom) {
  if (dc.AxisAligned()) {
    const POINT a = dc.ToDevice(left, top), b = dc.ToDevice(right, bottom);
    return Region(Region::Normalized(RECT(a.X, a.Y, b.X, b.Y)));
  }
  std::vector<DPoint> p(4);
  dc.ToDevice(left, top, p[0].X, p[0].Y);
  dc.ToDevice(right, top, p[1].X, p[1].Y);
  dc.ToDevice(right, bottom, p[2].X, p[2].Y);
  dc.ToDevice(left, bottom, p[3].X, p[3].Y);
  return Region::FromPolygons({p}, ALTERNATE);
}

Region CurrentClipOrSurface(GdiDC& dc) {
  if (dc.S.Clip) return *dc.S.Clip;
  PixelBuffer* t = dc.Target();
  // Without a selected clip region the whole surface is drawable.
  if (t) return Region(RECT(-dc.DeviceOrigin.X, -dc.DeviceOrigin.Y, t->Width - dc.DeviceOrigin.X,
                            t->Height - dc.DeviceOrigin.Y));
  return Region(RECT(-(1 << 27), -(1 << 27), 1 << 27, 1 << 27));
}

int ClipResult(GdiDC& dc) {
  dc.InvalidateClip();
  return dc.DrawClip().Complexity();
}

}  // namespace

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (!rgn) {
    if (mode != RGN_COPY) return ERROR;
    dc->S.Clip.reset();
    return ClipResult(*dc);
  }
  auto r = Lookup<GdiRegion>(rgn);
  if (!r) return ERROR;
  // The clip is kept within 27 bits, as device coordinates are, so moving it
  // to a DC's origin in a shared buffer cannot overflow.
  constexpr int kMax = 1 << 27;
  const Region given = r->Rgn.Intersect(RECT(-kMax, -kMax, kMax, kMax));
  if (mode == RGN_COPY) dc->S.Clip = given;
  else dc->S.Clip = Region::Combine(CurrentClipOrSurface(*dc), given, mode);
  return ClipResult(*dc);
}

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return ERROR;
  dc->S.Clip = Region::Combine(CurrentClipOrSurface(*dc), LogicalRectToDevice(*dc, left, top, right, bottom), RGN_AND);
  return ClipResult(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return ERROR;
  dc->S.Clip = Region::Combine(CurrentClipOrSurface(*dc), LogicalRectToDevice(*dc, left, top, right, bottom), RGN_DIFF);
  return ClipResult(*dc);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return ERROR;
  if (dc->S.Clip) {
    const double sx = dc->S.ViewportExt.cx / static_cast<double>(dc->S.WindowExt.cx);
    const double sy = dc->S.ViewportExt.cy / static_cast<double>(dc->S.WindowExt.cy);
    const double ddx = std::round(dx * sx), ddy = std::round(dy * sy);
    // As OffsetRgn: the moved clip stays within 27 bits, so neither the
    // offset nor the moved coordinates can overflow.
    constexpr double kMax = double(int64_t{1} << 27);
    if (!std::isfinite(ddx) || !std::isfinite(ddy) || std::abs(ddx) > 2 * kMax || std::abs(ddy) > 2 * kMax)
      return ERROR;
    if (!dc->S.Clip->IsEmpty()) {
      const RECT b = dc->S.Clip->Box();
      if (std::abs(b.Left + ddx) > kMax || std::abs(b.Right + ddx) > kMax || std::abs(b.Top + ddy) > kMax ||
          std::abs(b.Bottom + ddy) > kMax)
        return ERROR;
    }
    dc->S.Clip->Offset(static_cast<int>(ddx), static_cast<int>(ddy));
  }
  return ClipResult(*dc);
}

int GetClipBox(HDC hdc, RECT* rc) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || !rc) return ERROR;
  const Region& clip = dc->DrawClip();
  RECT b = clip.Box();
  // Target -> device -> logical.
  double x0, y0, x1, y1;
  dc->ToLogical(b.Left - dc->DeviceOrigin.X, b.Top - dc->DeviceOrigin.Y, x0, y0);
  dc->ToLogical(b.Right - dc->DeviceOrigin.X, b.Bottom - dc->DeviceOrigin.Y, x1, y1);
  *rc = RECT(static_cast<int>(std::lround(std::min(x0, x1))), static_cast<int>(std::lround(std::min(y0, y1))),
             static_cast<int>(std::lround(std::max(x0, x1))), static_cast<int>(std::lround(std::max(y0, y1))));
  return clip.Complexity();
}

int GetClipRgn(HDC hdc, HRGN rgn) {
  DCPtr dc = LookupDC(hdc);
  auto r = Lookup<GdiRegion>(rgn);
  if (!dc || !r) return -1;
  if (!dc->S.Clip) return 0;
  r->Rgn = *dc->S.Clip;
  return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return FALSE;
  const POINT p = dc->ToDevice(x, y);
  return dc->DrawClip().Contains(p.X + dc->DeviceOrigin.X, p.Y + dc->DeviceOrigin.Y) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rc) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || !rc) return FALSE;
  Region r = LogicalRectToDevice(*dc, rc->Left, rc->Top, rc->Right, rc->Bottom);
  r.Offset(dc->DeviceOrigin.X, dc->DeviceOrigin.Y);
  return r.IsEmpty() ? FALSE : (!Region::Combine(r, dc->DrawClip(), RGN_AND).IsEmpty() ? TRUE : FALSE);
}
