// Magic wand: the 4-connected region of similar colour around a seed pixel
// (a scan-line seed fill), written into a mask or traced as an outline on a
// grid of four cells per pixel; and the global variant that takes every
// similar pixel of the image.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imagelib/proc/pictorproc.h"

namespace pictorproc_magicwand {

// Whether each pixel's colour lies within the tolerance of the seed's.
class TMatcher {
 public:
  TMatcher(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance)
      : fBitmap(bitmap), fSeed(bitmap->GetPixelAsRGB(x, y)), fTolerance(tolerance) {}
  bool Matches(int32_t x, int32_t y) const {
    const TIEColorTripleRec c = fBitmap->GetPixelAsRGB(x, y);
    return std::abs(c.rgbtRed - fSeed.rgbtRed) <= fTolerance && std::abs(c.rgbtGreen - fSeed.rgbtGreen) <= fTolerance &&
           std::abs(c.rgbtBlue - fSeed.rgbtBlue) <= fTolerance;
  }

 private:
  TIEBitmap* fBitmap;
  TIEColorTripleRec fSeed;
  int32_t fTolerance;
};

// The visited pixels of the region and their bounding box (inclusive).
struct TRegion {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Visited;  // one byte per pixel
  int32_t X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;
  bool At(int32_t x, int32_t y) const { return Visited[size_t(y) * size_t(Width) + size_t(x)] != 0; }
};

// Scan-line seed fill: each popped seed grows into its run of matching,
// unvisited pixels, and the runs above and below it are pushed as new seeds.
TRegion FindRegion(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance) {
  TRegion r;
  r.Width = bitmap->Width();
  r.Height = bitmap->Height();
  r.Visited.assign(size_t(r.Width) * size_t(r.Height), 0);
  r.X1 = x;
  r.X2 = x;
  r.Y1 = y;
  r.Y2 = y;
  const TMatcher match(bitmap, x, y, tolerance);
  auto open = [&](int32_t px, int32_t py) { return !r.At(px, py) && match.Matches(px, py); };
  std::vector<std::pair<int32_t, int32_t>> stack;
  stack.reserve(size_t(2) * size_t(r.Width));
  stack.push_back({x, y});
  while (!stack.empty()) {
    const auto [sx, sy] = stack.back();
    stack.pop_back();
    if (!open(sx, sy)) continue;
    int32_t left = sx, right = sx;
    while (left > 0 && open(left - 1, sy)) --left;
    while (right < r.Width - 1 && open(right + 1, sy)) ++right;
    std::fill_n(&r.Visited[size_t(sy) * size_t(r.Width) + size_t(left)], size_t(right - left + 1), uint8_t(1));
    r.X1 = std::min(r.X1, left);
    r.X2 = std::max(r.X2, right);
    r.Y1 = std::min(r.Y1, sy);
    r.Y2 = std::max(r.Y2, sy);
    for (const int32_t ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= r.Height) continue;
      bool inRun = false;
      for (int32_t nx = left; nx <= right; ++nx) {
        const bool o = open(nx, ny);
        if (o && !inRun) stack.push_back({nx, ny});
        inRun = o;
      }
    }
  }
  return r;
}

bool Inside(TIEBitmap* bitmap, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < bitmap->Width() && y < bitmap->Height();
}

// Neighbour steps in the order they are tried, and their chain codes.
constexpr int32_t StepX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int32_t StepY[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr int32_t StepCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
// Moves of each chain code.
constexpr int32_t CodeX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t CodeY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// The outline grid: four cells per pixel with a border of two cells; 1 is
// inside, 3 a border cell still to trace, 2 a traced one.
class TGrid {
 public:
  TGrid(int32_t cols, int32_t rows) : Cols(cols), Rows(rows), fCells(size_t(cols) * size_t(rows), 0) {}
  uint8_t& At(int32_t c, int32_t r) { return fCells[size_t(r) * size_t(Cols) + size_t(c)]; }
  uint8_t Get(int32_t c, int32_t r) const {
    if (c < 0 || r < 0 || c >= Cols || r >= Rows) return 0;
    return fCells[size_t(r) * size_t(Cols) + size_t(c)];
  }
  // Marks the cell before each run of 1-cells met walking Count cells from
  // (c, r) by (dc, dr).
  void MarkRunStarts(int32_t c, int32_t r, int32_t dc, int32_t dr, int32_t count) {
    bool inside = false;
    for (int32_t i = 0; i < count; ++i, c += dc, r += dr) {
      const bool one = At(c, r) == 1;
      if (one && !inside && i > 0) At(c - dc, r - dr) = 3;
      inside = one;
    }
  }
  const int32_t Cols, Rows;

 private:
  std::vector<uint8_t> fCells;
};

}  // namespace pictorproc_magicwand

using namespace pictorproc_magicwand;

void IEMagicWandFill(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance, TIEMask* Mask,
                     int32_t MaskValue) {
  if (!Inside(Bitmap, X, Y)) return;
  const TRegion r = FindRegion(Bitmap, X, Y, Tolerance);
  for (int32_t y = r.Y1; y <= r.Y2; ++y)
    for (int32_t x = r.X1; x <= r.X2; ++x) {
      if (!r.At(x, y)) continue;
      if (!MaxFilter) {
        Mask->SetPixel(x, y, MaskValue);
        continue;
      }
      for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, r.Height - 1); ++yy)
        for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, r.Width - 1); ++xx) Mask->SetPixel(xx, yy, MaskValue);
    }
}

void IEMagicWandGlobal(TIEBitmap* Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TIEMask* Mask, int32_t MaskValue) {
  // A seed outside the image has no colour to compare with.
  if (!Inside(Bitmap, X, Y)) return;
  const TMatcher match(Bitmap, X, Y, Tolerance);
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (match.Matches(x, y)) Mask->SetPixel(x, y, MaskValue);
}

std::unique_ptr<TPoint[]> IEMagicWandOutline(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter,
                                             int32_t Tolerance, int32_t& PointCount) {
  PointCount = 0;
  if (!Inside(Bitmap, X, Y)) return nullptr;
  const TRegion r = FindRegion(Bitmap, X, Y, Tolerance);
  const int32_t w = r.X2 - r.X1 + 1, h = r.Y2 - r.Y1 + 1;

  // The region in box coordinates, grown within the box with MaxFilter.
  std::vector<uint8_t> region(size_t(w) * size_t(h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (!r.At(r.X1 + x, r.Y1 + y)) continue;
      const int32_t d = MaxFilter ? 1 : 0;
      for (int32_t yy = std::max(y - d, 0); yy <= std::min(y + d, h - 1); ++yy)
        for (int32_t xx = std::max(x - d, 0); xx <= std::min(x + d, w - 1); ++xx) region[size_t(yy) * size_t(w) + size_t(xx)] = 1;
    }

  TGrid g(4 * w + 4, 4 * h + 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (region[size_t(y) * size_t(w) + size_t(x)])
        for (int32_t rr = 4 * y + 2; rr <= 4 * y + 5; ++rr)
          for (int32_t cc = 4 * x + 2; cc <= 4 * x + 5; ++cc) g.At(cc, rr) = 1;

  // Border cells: the cell before each run of inside cells, seen from all four sides.
  for (int32_t rr = 0; rr < g.Rows; ++rr) {
    g.MarkRunStarts(0, rr, 1, 0, g.Cols);
    g.MarkRunStarts(g.Cols - 1, rr, -1, 0, g.Cols);
  }
  for (int32_t cc = 0; cc < g.Cols; ++cc) {
    g.MarkRunStarts(cc, 0, 0, 1, g.Rows);
    g.MarkRunStarts(cc, g.Rows - 1, 0, -1, g.Rows);
  }

  // Start at the border cell nearest to the top-left corner of the border cells.
  int32_t minC = g.Cols, minR = g.Rows;
  for (int32_t rr = 0; rr < g.Rows; ++rr)
    for (int32_t cc = 0; cc < g.Cols; ++cc)
      if (g.At(cc, rr) == 3) {
        minC = std::min(minC, cc);
        minR = std::min(minR, rr);
      }
  int32_t startC = -1, startR = -1;
  int64_t best = INT64_MAX;
  for (int32_t rr = 0; rr < g.Rows; ++rr)
    for (int32_t cc = 1; cc < g.Cols; ++cc)
      if (g.At(cc, rr) == 3) {
        const int64_t d = int64_t(cc - minC) * (cc - minC) + int64_t(rr - minR) * (rr - minR);
        if (d < best) {
          best = d;
          startC = cc;
          startR = rr;
        }
      }
  if (startC < 0) return nullptr;
  g.At(startC, startR) = 2;

  // Trace along the border cells, keeping the direction while it leads on.
  std::vector<uint8_t> chain;
  int32_t c = startC, rr = startR, dir = 4;
  for (;;) {
    if (g.Get(c + StepX[dir], rr + StepY[dir]) == 3) {
      c += StepX[dir];
      rr += StepY[dir];
      g.At(c, rr) = 2;
      chain.push_back(uint8_t(StepCode[dir]));
    }
    int32_t next = -1;
    for (int32_t k = 0; k < 8 && next < 0; ++k)
      if (g.Get(c + StepX[k], rr + StepY[k]) == 3) next = k;
    if (next < 0) break;
    c += StepX[next];
    rr += StepY[next];
    g.At(c, rr) = 2;
    chain.push_back(uint8_t(StepCode[next]));
    dir = next;
  }
  for (int32_t k = 0; k < 8; ++k)
    if (c + StepX[k] == startC && rr + StepY[k] == startR) {
      chain.push_back(uint8_t(StepCode[k]));
      break;
    }

  // Vertices where the chain turns, scaled back to pixel edges.
  std::vector<TPoint> vertices;
  TPoint p(startC + 4 * r.X1 - 1, startR + 4 * r.Y1 - 1);
  vertices.push_back(p);
  int32_t previous = chain.empty() ? -1 : chain.front();
  for (const uint8_t code : chain) {
    if (code != previous) vertices.push_back(p);
    previous = code;
    p.X += CodeX[code];
    p.Y += CodeY[code];
  }
  auto out = std::make_unique<TPoint[]>(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) out[i] = TPoint(vertices[i].X / 4, vertices[i].Y / 4);
  PointCount = int32_t(vertices.size());
  return out;
}
