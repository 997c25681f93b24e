// Measuring: directions and angles against atan2, the selection's perimeter
// and area in units, and the ruler and angle objects as drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "imagelib/vect/ievect.h"
#include "tests/imagelib/vect_fixture.h"

namespace vect_measure_test {

constexpr double kPi = std::numbers::pi;

double Wrap(double A) {
  while (A < 0) A += 2 * kPi;
  while (A >= 2 * kPi) A -= 2 * kPi;
  return A;
}

TEST(VectMeasure, DirectionsAndAnglesAgreeWithAtan2) {
  struct Dir {
    int X2, Y2;
    double Angle;
  };
  // Screen y grows downwards: up is pi/2.
  for (const Dir& d : {Dir{10, 0, 0}, Dir{0, -10, kPi / 2}, Dir{-10, 0, kPi}, Dir{0, 10, 3 * kPi / 2}, Dir{0, 0, 0}})
    EXPECT_NEAR(IELineAngle(0, 0, d.X2, d.Y2), d.Angle, 1e-12) << d.X2 << "," << d.Y2;
  std::mt19937 rng(44);
  std::uniform_int_distribution<int> c(-500, 500);
  for (int k = 0; k < 2000; ++k) {
    const TPoint p0(c(rng), c(rng)), p1(c(rng), c(rng)), p2(c(rng), c(rng));
    if (p0 == p1 || p1 == p2 || p0 == p2) continue;
    EXPECT_NEAR(IELineAngle(p1.X, p1.Y, p2.X, p2.Y), Wrap(std::atan2(double(p1.Y - p2.Y), double(p2.X - p1.X))), 1e-9);
    const double cross = double(p1.X - p0.X) * (p2.Y - p0.Y) - double(p1.Y - p0.Y) * (p2.X - p0.X);
    if (cross != 0) {
      EXPECT_EQ(IECcw(p0, p1, p2), cross > 0 ? 1 : -1);
    }
    // The angle at p1 from p0 to p2, turning as IECcw says.
    const double a0 = std::atan2(double(p0.Y - p1.Y), double(p0.X - p1.X));
    const double a2 = std::atan2(double(p2.Y - p1.Y), double(p2.X - p1.X));
    double inner = std::fabs(a2 - a0);
    if (inner > kPi) inner = 2 * kPi - inner;
    const double want = IECcw(p0, p1, p2) == -1 ? 2 * kPi - inner : inner;
    EXPECT_NEAR(IEAngleAt(p0, p1, p2), want, 1e-6) << k;
  }
  // Collinear points.
  EXPECT_EQ(IECcw(TPoint(0, 0), TPoint(5, 0), TPoint(-5, 0)), -1);  // opposite directions
  EXPECT_EQ(IECcw(TPoint(0, 0), TPoint(5, 0), TPoint(10, 0)), 1);   // p1 nearer
  EXPECT_EQ(IECcw(TPoint(0, 0), TPoint(10, 0), TPoint(5, 0)), 0);   // p2 between
}

// Reference measures of polygons given as lists, in units.
double RefPerimeter(const std::vector<std::vector<TPoint>>& Polys, double UX, double UY) {
  double sum = 0;
  for (const auto& p : Polys)
    for (size_t i = 0; i < p.size(); ++i) {
      const TPoint& a = p[i];
      const TPoint& b = p[(i + 1) % p.size()];
      sum += std::hypot((b.X - a.X) * UX, (b.Y - a.Y) * UY);
    }
  return sum;
}

double RefArea(const std::vector<std::vector<TPoint>>& Polys, double UX, double UY) {
  double sum = 0;
  for (const auto& p : Polys)
    for (size_t i = 0; i < p.size(); ++i) {
      const TPoint& a = p[i];
      const TPoint& b = p[(i + 1) % p.size()];
      sum += double(a.X) * b.Y - double(b.X) * a.Y;
    }
  return std::fabs(sum) / 2 * UX * UY;
}

std::vector<TPoint> Joined(const std::vector<std::vector<TPoint>>& Polys) {
  std::vector<TPoint> pts;
  for (const auto& p : Polys) {
    if (!pts.empty()) pts.push_back(TPoint(IESelectionSeparator, IESelectionSeparator));
    pts.insert(pts.end(), p.begin(), p.end());
  }
  return pts;
}

TEST(VectMeasure, SelectionPerimeterAndAreaInUnits) {
  TPictorVect v(nullptr);
  v.SetDpiX(300);
  v.SetDpiY(300);
  v.SetMUnit(ieuCENTIMETERS);
  EXPECT_NEAR(v.UnitsPerPixelX(), 2.54 / 300, 1e-15);
  // A square of 300 pixels: 2.54 cm a side.
  v.SelectionPolygon()->Points = {TPoint(0, 0), TPoint(300, 0), TPoint(300, 300), TPoint(0, 300)};
  EXPECT_NEAR(v.MeasureSelectionLength(), 4 * 2.54, 1e-9);
  EXPECT_NEAR(v.MeasureSelectionArea(), 2.54 * 2.54, 1e-9);
  // Random polygons with separators, against the references.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> c(0, 1000), n(3, 9), m(1, 4);
  v.SetMUnit(ieuMILLIMETERS);
  v.SetDpiY(150);
  for (int k = 0; k < 50; ++k) {
    std::vector<std::vector<TPoint>> polys(size_t(m(rng)));
    for (auto& p : polys) {
      p.resize(size_t(n(rng)));
      for (TPoint& q : p) q = TPoint(c(rng), c(rng));
    }
    v.SelectionPolygon()->Points = Joined(polys);
    EXPECT_NEAR(v.MeasureSelectionLength(), RefPerimeter(polys, v.UnitsPerPixelX(), v.UnitsPerPixelY()), 1e-6);
    // The area is the sum of signed shoelace terms over all polygons.
    double signedSum = 0;
    for (const auto& p : polys)
      for (size_t i = 0; i < p.size(); ++i)
        signedSum += double(p[i].X) * p[(i + 1) % p.size()].Y - double(p[(i + 1) % p.size()].X) * p[i].Y;
    EXPECT_NEAR(v.MeasureSelectionArea(), std::fabs(signedSum) / 2 * v.UnitsPerPixelX() * v.UnitsPerPixelY(), 1e-6);
    if (polys.size() == 1) {
      EXPECT_NEAR(v.MeasureSelectionArea(), RefArea(polys, v.UnitsPerPixelX(), v.UnitsPerPixelY()), 1e-6);
    }
  }
  // Two points: one segment, no closing.
  v.SetMUnit(ieuPIXELS);
  v.SelectionPolygon()->Points = {TPoint(0, 0), TPoint(30, 40)};
  EXPECT_NEAR(v.MeasureSelectionLength(), 50, 1e-12);
  EXPECT_EQ(v.MeasureSelectionArea(), 0);
}

using vect_fixture::WhiteImage;

bool Ink(TIEBitmap* B, int32_t X, int32_t Y) { return B->GetPixel24(X, Y).rgbtGreen < 128; }

TEST(VectMeasure, RulerOfOneCentimetreWithTicks) {
  TPictorVect v(nullptr);
  v.SetDpiX(254);
  v.SetDpiY(254);
  v.SetMUnit(ieuCENTIMETERS);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekRULER);
  v.GetObj(h)->RulerType = 0;
  v.SetObjRect(h, TRect(20, 80, 120, 80));  // 100 pixels = 1 cm, left to right
  auto img = WhiteImage(160, 120);
  v.DrawObjectsToBitmap(img.get(), false);
  // Eleven ticks every 10 pixels: long at 0 and 10, middle at 5, short
  // between (measured below the segment, where no label is).
  std::vector<int32_t> tickLengths;
  for (int32_t x = 20; x <= 120; x += 10) {
    int32_t down = 0;
    while (Ink(img.get(), x, 81 + down)) ++down;
    tickLengths.push_back(down);
  }
  // A tick is drawn from its upper end down to, not including, its lower end.
  EXPECT_EQ(tickLengths, (std::vector<int32_t>{11, 5, 5, 5, 5, 7, 5, 5, 5, 5, 11}));
  // No tick beyond the end, none below the ticks' reach.
  EXPECT_FALSE(Ink(img.get(), 130, 75));
  for (int32_t x = 0; x < 160; ++x) EXPECT_FALSE(Ink(img.get(), x, 95)) << x;
  // The labels "0" and "1" above the segment, over the long ticks.
  auto inkAbove = [&](int32_t X0, int32_t X1) {
    int32_t n = 0;
    for (int32_t y = 0; y < 66; ++y)
      for (int32_t x = X0; x <= X1; ++x) n += Ink(img.get(), x, y);
    return n;
  };
  EXPECT_GT(inkAbove(10, 30), 5);
  EXPECT_GT(inkAbove(110, 130), 5);
  EXPECT_EQ(inkAbove(45, 95), 0);
}

TEST(VectMeasure, RulerWhosePointsCoincideDrawsNothing) {
  TPictorVect v(nullptr);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekRULER);
  v.SetObjRect(h, TRect(20, 20, 20, 20));
  auto img = WhiteImage(40, 40);
  v.DrawObjectsToBitmap(img.get(), false);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_FALSE(Ink(img.get(), x, y)) << x << "," << y;
}

TEST(VectMeasure, RulerLabelShowsTheLengthWithOnePixelAdded) {
  // A label ruler writes its length; the hint text of the same value is what
  // OnMeasureHint would get.
  TPictorVect v(nullptr);
  v.SetMeasureScale(2);
  EXPECT_EQ(v.MeasureText(std::sqrt(202.0 * 202 + 2 * 2)), "202.01");
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekRULER);
  v.GetObj(h)->RulerType = 1;
  v.SetObjRect(h, TRect(10, 40, 110, 40));
  auto img = WhiteImage(200, 80);
  v.DrawObjectsToBitmap(img.get(), false);
  // End ticks 9 pixels either side at both ends.
  EXPECT_TRUE(Ink(img.get(), 10, 31));
  EXPECT_TRUE(Ink(img.get(), 110, 48));
  EXPECT_FALSE(Ink(img.get(), 10, 28));
}

TEST(VectMeasure, AngleObjectMeasuresItsVertex) {
  TPictorVect v(nullptr);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekANGLE);
  TIEVObjectRec* o = v.GetObj(h);
  o->AnglePoints[0] = TPoint(100, 60);
  o->AnglePoints[1] = TPoint(40, 60);
  o->AnglePoints[2] = TPoint(40, 0);
  v.SetObjRect(h, TRect(40, 0, 100, 60));
  auto img = WhiteImage(160, 100);
  v.DrawObjectsToBitmap(img.get(), false);
  EXPECT_NEAR(IEAngleAt(o->AnglePoints[0], o->AnglePoints[1], o->AnglePoints[2]), kPi / 2, 1e-12);
  EXPECT_TRUE(Ink(img.get(), 70, 60));  // the arm to the first point
  EXPECT_TRUE(Ink(img.get(), 40, 30));  // the arm to the third
  // The text goes at the vertex, right of and below it.
  int32_t ink = 0;
  for (int32_t y = 62; y < 90; ++y)
    for (int32_t x = 42; x < 100; ++x) ink += Ink(img.get(), x, y);
  EXPECT_GT(ink, 10);
  EXPECT_LE(o->DrawnRect.Left, 25);  // the arc's box, radius 15
}

}  // namespace vect_measure_test
