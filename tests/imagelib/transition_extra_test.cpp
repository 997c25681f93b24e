// The table of extra transitions: names, the frame metrics, the copy rows at
// their ends, the strips, bars and corner of the region rows, region pixel
// counts against a rasterisation written here, small frames and every
// procedure at every percentage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/proc/ieXtraTransitions.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Graphics.h"

namespace transition_extra_test {

// A frame showing black (the old picture) and a white new picture; the
// tests read where the new picture arrived.
struct Scene {
  TBitmap Frame, New;
  int32_t W, H;
  Scene(int32_t w, int32_t h, uint8_t newValue = 255) : W(w), H(h) {
    for (TBitmap* b : {&Frame, &New}) {
      b->SetPixelFormat(pf24bit);
      b->SetSize(w, h);
    }
    Fill(Frame, 0);
    Fill(New, newValue);
  }
  static void Fill(TBitmap& b, uint8_t v) {
    for (int32_t y = 0; y < b.Height(); ++y) std::memset(b.ScanLine(y), v, size_t(b.Width()) * 3);
  }
  void Draw(int32_t type, int32_t percent) {
    SetStretchBltMode(Frame.Canvas()->Handle(), HALFTONE);
    IEExtraTransitionTable[type - 1].Proc(Frame.Canvas(), nullptr, &New, TRect(0, 0, W, H), 1, percent);
  }
  bool IsNew(int32_t x, int32_t y) { return static_cast<uint8_t*>(Frame.ScanLine(y))[x * 3] == 255; }
  int64_t NewCount() {
    int64_t n = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) n += IsNew(x, y);
    return n;
  }
  // Every pixel is the new one (true) or the old one (false).
  bool All(bool isNew) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (static_cast<uint8_t*>(Frame.ScanLine(y))[x * 3] != (isNew ? 255 : 0)) return false;
    return true;
  }
};

TEST(TransitionTable, NamesAndProcedures) {
  struct Case {
    int32_t Type;
    const char* Name;
  };
  const Case cases[] = {{1, "Cross Fade"},         {30, "Expand In to Center"},   {31, "Expand from Left"},
                        {136, "Diagonal Sweep Counter-Clockwise"},                 {146, "Push Left and Slide out"},
                        {163, "Rectangles from the Bottom"}};
  for (const Case& c : cases) EXPECT_STREQ(IEExtraTransitionTable[c.Type - 1].Name, c.Name);
  for (int32_t v = 1; v <= 163; ++v) EXPECT_EQ(IEExtraTransitionTable[v - 1].Proc != nullptr, v >= 31) << v;
  EXPECT_EQ(int32_t(iettExpandFromLeft), 31);
  EXPECT_EQ(int32_t(iettRectanglesFromTheBottom), 163);
  EXPECT_EQ(int32_t(iettPanZoom), 164);
}

TEST(TransitionMetrics, WideTallAndSmallFrames) {
  struct Case {
    int32_t W, H, P, DoneX, DoneY, Unit;
  };
  const Case cases[] = {
      {900, 600, 50, 450, 300, 10}, {600, 900, 50, 300, 450, 10}, {600, 900, 33, 198, 297, 10},
      {900, 600, 100, 900, 600, 10}, {44, 30, 50, 22, 15, 0},     {45, 45, 50, 23, 23, 1},
      {0, 0, 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t w, h, x, y, u;
    IETransitionMetrics(TRect(0, 0, c.W, c.H), 1, c.P, w, h, x, y, u);
    EXPECT_EQ((std::vector<int32_t>{w, h, x, y, u}), (std::vector<int32_t>{c.W, c.H, c.DoneX, c.DoneY, c.Unit}))
        << c.W << "x" << c.H << " at " << c.P;
  }
}

// At P = 0 the frame keeps the old picture; at 100 it shows the new one.
// Rows 54 and 68 copy one more line than their progress on each side, so at
// P = 0 the outermost columns (rows) already show the new picture.
TEST(TransitionExtraRows, EndsOfTheCopyRows) {
  std::vector<int32_t> rows;
  for (int32_t v = 31; v <= 42; ++v) rows.push_back(v);
  for (int32_t v = 47; v <= 55; ++v) rows.push_back(v);
  for (int32_t v = 64; v <= 73; ++v) rows.push_back(v);
  for (int32_t v = 146; v <= 153; ++v) rows.push_back(v);
  for (int32_t v : rows) {
    Scene s(90, 60);
    s.Draw(v, 0);
    if (v == 54 || v == 68) {
      for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 90; ++x) {
          const bool edge = v == 54 ? (x == 0 || x == 89) : (y == 0 || y == 59);
          ASSERT_EQ(s.IsNew(x, y), edge) << v << " at " << x << "," << y;
        }
    } else {
      EXPECT_TRUE(s.All(false)) << v << " at 0";
    }
    s.Draw(v, 100);
    EXPECT_TRUE(s.All(true)) << v << " at 100";
  }
}

// The push rows move what the frame shows: the previous frame's columns.
TEST(TransitionExtraRows, PushMovesThePreviousFrame) {
  Scene s(100, 10);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 100; ++x) static_cast<uint8_t*>(s.Frame.ScanLine(y))[x * 3 + 1] = uint8_t(x);
  s.Draw(146, 30);  // (0, 0, 70, H) <- frame (30, 0, 100, H); new at 70..99
  auto* row = static_cast<uint8_t*>(s.Frame.ScanLine(5));
  EXPECT_EQ(row[0 * 3 + 1], 30);
  EXPECT_EQ(row[69 * 3 + 1], 99);
  EXPECT_EQ(row[70 * 3], 255);
  EXPECT_EQ(row[69 * 3], 0);
}

TEST(TransitionExtraRows, BlindsBarsAndCorner) {
  {
    // Vertical blinds at 900 x 600 and 50 %: 45 pixels every 90.
    Scene s(900, 600);
    s.Draw(155, 50);
    for (int32_t x = 0; x < 900; ++x) EXPECT_EQ(s.IsNew(x, 300), x % 90 < 45) << x;
  }
  {
    // Bars from the left (A = 2X): at X = W div 2 every other bar spans the
    // whole width, the others are not drawn yet.
    Scene s(200, 100);
    s.Draw(81, 50);
    for (int32_t y = 0; y < 100; ++y) {
      EXPECT_EQ(s.IsNew(0, y), y % 10 < 5) << y;
      EXPECT_EQ(s.IsNew(199, y), y % 10 < 5) << y;
    }
  }
  {
    // The bottom-right curved wipe rounds its corner with a 2H x 2H ellipse
    // (2W x 2H would round it much wider than high).
    Scene s(300, 100);
    s.Draw(114, 50);  // rectangle (0, 0, 900, 300), corner radii 100 x 100
    // Top-left rounded corner of the region: the ellipse is a circle of radius 100.
    int64_t missing = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const double dx = 100 - (x + 0.5), dy = 100 - (y + 0.5);
        const bool inside = dx * dx + dy * dy <= 100.0 * 100.0;
        if (std::abs(std::sqrt(dx * dx + dy * dy) - 100) > 1.5) missing += s.IsNew(x, y) != inside;
      }
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(s.IsNew(150, 50));
  }
}

// --- pixel counts against a rasterisation written here ---------------------

using Mask = std::vector<uint8_t>;

struct Raster {
  int32_t W, H;
  Mask M;
  Raster(int32_t w, int32_t h) : W(w), H(h), M(size_t(w) * h, 0) {}
  void Rect(int64_t l, int64_t t, int64_t r, int64_t b) {
    for (int64_t y = std::max<int64_t>(t, 0); y < std::min<int64_t>(b, H); ++y)
      for (int64_t x = std::max<int64_t>(l, 0); x < std::min<int64_t>(r, W); ++x) M[size_t(y * W + x)] = 1;
  }
  // Pixel centres inside the polygon (non-zero winding).
  void Polygon(const std::vector<std::pair<double, double>>& p) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        int wn = 0;
        for (size_t i = 0; i < p.size(); ++i) {
          const auto [x0, y0] = p[i];
          const auto [x1, y1] = p[(i + 1) % p.size()];
          const double cross = (x1 - x0) * (py - y0) - (px - x0) * (y1 - y0);
          if (y0 <= py && y1 > py && cross > 0) ++wn;
          if (y0 > py && y1 <= py && cross < 0) --wn;
        }
        if (wn != 0) M[size_t(y) * W + x] = 1;
      }
  }
  int64_t Count() const { return std::count(M.begin(), M.end(), 1); }
};

// The regions of some rows drawn from their rules again.
void Expected(int32_t v, int32_t W, int32_t H, int32_t P, Raster& r) {
  int32_t w, h, X, Y, U;
  IETransitionMetrics(TRect(0, 0, W, H), 1, P, w, h, X, Y, U);
  const int32_t cx = W / 2, cy = H / 2;
  const auto turned = [&](std::vector<std::pair<double, double>> pts) {
    const double a = P * Pi / 50;
    for (auto& [x, y] : pts) {
      const double dx = x - cx, dy = y - cy;
      x = cx + std::nearbyint(dx * std::cos(a) - dy * std::sin(a));
      y = cy + std::nearbyint(dx * std::sin(a) + dy * std::cos(a));
    }
    return pts;
  };
  switch (v) {
    case 155:
      for (int32_t S = W / U, l = 0; l < W; l += S) r.Rect(l, 0, l + P * S / 100, H);
      break;
    case 158:
      for (int32_t S = std::max(Y, 1), t = 0; t < H; t += S) r.Rect(0, t, W, t + P * S / 100);
      break;
    case 160: {
      const int32_t S = H / U;
      for (int32_t k = 0; S / 2 - P * S / 200 + k < H; k += S) r.Rect(0, S / 2 - P * S / 200 + k, W, S / 2 + P * S / 200 + k);
      for (int32_t S2 = std::max(X, 1), l = 0; l < W; l += S2) r.Rect(l, 0, l + P * S2 / 100, H);
      break;
    }
    case 81:
    case 84:
    case 117: {
      // Bars from the left (kind 2) or the right (kind 1) on rows, from the
      // top (2) or the bottom (1) on columns; A = 2X, B = 2Y.
      const int hk = v == 84 ? 0 : 2, vk = v == 81 ? 0 : (v == 84 ? 1 : 2);
      for (int pass = 0; pass < 2; ++pass) {
        const int kind = pass == 0 ? hk : vk;
        if (kind == 0) continue;
        const int32_t along = pass == 0 ? W : H, across = pass == 0 ? H : W;
        int32_t A = pass == 0 ? 2 * X : 2 * Y;
        // A bar across rows (columns) p..p+5, lo..hi along.
        const auto put = [&](int32_t p, int32_t lo, int32_t hi) {
          if (pass == 0) r.Rect(lo, p, hi, p + 5);
          else r.Rect(p, lo, p + 5, hi);
        };
        if (along < A) {
          for (int32_t i = 5; i < across + 5; i += 10) {
            put(i - 5, 0, along);
            if (kind == 2) put(i, 0, A - along);
            else put(i, 2 * along - A, along);
          }
        } else {
          if (along < A + U) A = along;
          for (int32_t i = 0; i < across + 5; i += 10) {
            if (kind == 2) put(i, 0, A);
            else put(i, along - A, along);
          }
        }
      }
      break;
    }
    case 131: r.Polygon({{0, 0}, {2.0 * X, 0}, {0, 2.0 * Y}}); break;
    case 110: {
      const int32_t u = std::max(U, 1), n = u > 1 ? u / 2 : u;
      const int32_t x = X / n, y = Y / n, w = W / n, h = H / n;
      for (int32_t c = 0; c <= n; ++c)
        for (int32_t d = 0; d <= n; ++d)
          r.Polygon({{double(d * w - x), double(c * h - y)},
                     {double(d * w + x), double(c * h - y)},
                     {double(d * w - x), double(c * h + y)}});
      break;
    }
    case 139:
      r.Polygon({{double(cx), double(cy)}, {0, double(H)}, {0, double(H - Y)}});
      r.Polygon({{0, 0}, {double(X), 0}, {double(cx), double(cy)}});
      r.Polygon({{double(W - X), double(H)}, {double(cx), double(cy)}, {double(W), double(H)}});
      r.Polygon({{double(cx), double(cy)}, {double(W), 0}, {double(W), double(Y)}});
      break;
    case 140:
      r.Polygon(turned({{double(cx - X / 2), double(cy - Y / 2)},
                        {double(cx + X / 2), double(cy - Y / 2)},
                        {double(cx + X / 2), double(cy + Y / 2)},
                        {double(cx - X / 2), double(cy + Y / 2)}}));
      break;
    case 141:
      r.Polygon(turned({{double(cx - 2 * X), double(cy)},
                        {double(cx - X / 2), double(cy - Y / 2)},
                        {double(cx), double(cy - 2 * Y)},
                        {double(cx + X / 2), double(cy - Y / 2)},
                        {double(cx + 2 * X), double(cy)},
                        {double(cx + X / 2), double(cy + Y / 2)},
                        {double(cx), double(cy + 2 * Y)},
                        {double(cx - X / 2), double(cy + Y / 2)}}));
      break;
    case 137: {
      const double rad = std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy));
      std::vector<std::pair<double, double>> pts = {{double(cx), double(cy)}};
      for (int32_t k = 0; k < P; ++k) {
        const double a = -Pi / 2 + k * (P * Pi / 50) / P;
        pts.push_back({cx + std::nearbyint(rad * std::cos(a)), cy + std::nearbyint(rad * std::sin(a))});
      }
      r.Polygon(pts);
      break;
    }
    default: break;
  }
}

TEST(TransitionExtraRows, RegionCountsAgainstARasterisation) {
  struct Case {
    int32_t Type;
    bool Polygon;  // edges may differ by the edge rules
  };
  const Case cases[] = {{155, false}, {158, false}, {160, false}, {81, false},  {84, false},  {117, false}, {131, true},
                        {139, true},  {140, true},  {141, true},  {137, true},  {110, true}};
  const int32_t W = 360, H = 240;
  for (const Case& c : cases)
    for (int32_t P : {25, 50, 75}) {
      Scene s(W, H);
      s.Draw(c.Type, P);
      Raster r(W, H);
      Expected(c.Type, W, H, P, r);
      // A polygon's edge pixels may fall either way (the edge rules of the
      // drawing layer and of pixel centres differ); nothing else may.
      const auto onEdge = [&](int32_t x, int32_t y) {
        const uint8_t m = r.M[size_t(y) * W + x];
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t xx = x + dx, yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < W && yy < H && r.M[size_t(yy) * W + xx] != m) return true;
          }
        return false;
      };
      int64_t differ = 0, edge = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
          if (s.IsNew(x, y) != (r.M[size_t(y) * W + x] != 0)) ++(c.Polygon && onEdge(x, y) ? edge : differ);
      EXPECT_EQ(differ, 0) << c.Type << " at " << P << ": " << s.NewCount() << " vs " << r.Count();
      EXPECT_LE(edge, int64_t(W) * H / 200) << c.Type << " at " << P;
    }
}

// The polygon rows build only the part of their polygons inside the frame:
// the frame shows exactly what the whole polygon region, built by the
// platform, lets through.
TEST(TransitionExtraRows, PolygonRowsMatchThePlatformsPolygonRegions) {
  using Points = std::vector<POINT>;
  const auto region = [](const Points& p) { return CreatePolygonRgn(p.data(), int(p.size()), WINDING); };
  struct Case {
    int32_t Type;
    std::function<HRGN(int32_t W, int32_t H, int32_t X, int32_t Y, int32_t P)> Shape;
  };
  const auto star = [&](int32_t W, int32_t H, int32_t X, int32_t Y, int32_t P) {
    const int32_t cx = W / 2, cy = H / 2;
    std::vector<TPoint> t = {{cx - 2 * X, cy},         {cx - X / 2, cy - Y / 2}, {cx, cy - 2 * Y},
                             {cx + X / 2, cy - Y / 2}, {cx + 2 * X, cy},         {cx + X / 2, cy + Y / 2},
                             {cx, cy + 2 * Y},         {cx - X / 2, cy + Y / 2}};
    IERotatePoints(t, cx, cy, (long double)P * Pi / 50);
    Points p;
    for (const TPoint& q : t) p.push_back(POINT{q.X, q.Y});
    return region(p);
  };
  const auto sweep = [](int32_t W, int32_t H, int32_t P, int32_t sign) {
    const int32_t cx = W / 2, cy = H / 2;
    const int32_t rad = int32_t(std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy)));
    return IECreateSectorRegion(cx, cy, rad, -Pi / 2, -Pi / 2 + sign * ((long double)P * Pi / 50), P);
  };
  const Case cases[] = {
      {131, [&](int32_t, int32_t, int32_t X, int32_t Y, int32_t) { return IECreateTriangleRegion(0, 0, 2 * X, 0, 0, 2 * Y); }},
      {134, [&](int32_t W, int32_t H, int32_t X, int32_t Y, int32_t) {
         return IECreateTriangleRegion(W, H, W - 2 * X, H, W, H - 2 * Y);
       }},
      {137, [&](int32_t W, int32_t H, int32_t, int32_t, int32_t P) { return sweep(W, H, P, 1); }},
      {138, [&](int32_t W, int32_t H, int32_t, int32_t, int32_t P) { return sweep(W, H, P, -1); }},
      {141, star},
  };
  struct Size {
    int32_t W, H;
  };
  for (const Size sz : {Size{45, 45}, Size{91, 57}, Size{57, 91}})
    for (const Case& c : cases)
      for (int32_t P : {1, 13, 50, 63, 87, 100}) {
        Scene s(sz.W, sz.H), ref(sz.W, sz.H);
        s.Draw(c.Type, P);
        int32_t w, h, X, Y, U;
        IETransitionMetrics(TRect(0, 0, sz.W, sz.H), 1, P, w, h, X, Y, U);
        HDC dc = ref.Frame.Canvas()->Handle();
        HRGN rgn = c.Shape(sz.W, sz.H, X, Y, P);
        SelectClipRgn(dc, rgn);
        DeleteObject(rgn);
        BitBlt(dc, 0, 0, sz.W, sz.H, ref.New.Canvas()->Handle(), 0, 0, SRCCOPY);
        SelectClipRgn(dc, nullptr);
        int64_t differ = 0;
        for (int32_t y = 0; y < sz.H; ++y)
          for (int32_t x = 0; x < sz.W; ++x) differ += s.IsNew(x, y) != ref.IsNew(x, y);
        EXPECT_EQ(differ, 0) << c.Type << " at " << P << " on " << sz.W << " x " << sz.H;
        // At 1 % the shapes are too thin to cover a pixel centre.
        if (P > 1) {
          EXPECT_GT(ref.NewCount(), 0) << c.Type << " at " << P << " on " << sz.W << " x " << sz.H;
        }
      }
}

// Frames whose longer side is under 45 pixels have Unit 0: the rows that
// divide by it draw as with Unit 1 (one strip, one cell) and end.
TEST(TransitionExtraRows, SmallFramesThroughTheUnitRows) {
  for (int32_t v : {56, 57, 58, 59, 109, 110, 154, 155, 160, 161, 162, 163}) {
    Scene s(40, 30);
    s.Draw(v, 50);
    const int64_t n = s.NewCount();
    EXPECT_GT(n, 0) << v;
    s.Draw(v, 100);
    EXPECT_GT(s.NewCount(), n / 2) << v;
  }
  // Vertical blinds of a 40 x 30 frame: one strip of P % of the width.
  Scene s(40, 30);
  s.Draw(155, 50);
  EXPECT_EQ(s.NewCount(), 20 * 30);
}

// Every procedure at every percentage on the small frames, and at both ends
// and a few percentages between on the large ones, ends without failure and
// keeps inside the frame (the sanitizers watch the rest); the sweeps draw
// nothing at 0.
TEST(TransitionExtraRows, EveryProcedureAtEveryPercent) {
  struct Size {
    int32_t W, H;
  };
  std::vector<int32_t> every(101), some = {0, 1, 13, 50, 87, 99, 100};
  for (int32_t P = 0; P <= 100; ++P) every[size_t(P)] = P;
  for (const Size sz : {Size{1, 1}, Size{44, 30}, Size{45, 45}, Size{900, 600}, Size{600, 900}}) {
    Scene s(sz.W, sz.H);
    for (int32_t v = 31; v <= 163; ++v) {
      Scene::Fill(s.Frame, 0);
      for (int32_t P : sz.W < 100 ? every : some) {
        RandSeed = uint32_t(v * 131 + P);
        s.Draw(v, P);
      }
      EXPECT_EQ(s.Frame.Width(), sz.W);
      EXPECT_EQ(s.Frame.Height(), sz.H);
    }
  }
  for (int32_t v : {137, 138}) {
    Scene s(90, 60);
    s.Draw(v, 0);
    EXPECT_TRUE(s.All(false)) << v;
  }
}

}  // namespace transition_extra_test
