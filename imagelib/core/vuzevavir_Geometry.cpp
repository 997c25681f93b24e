// Integer geometry for views and vector objects, the cosine step table and
// a few window, font, printer and system queries.
#include <cmath>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Printers.h"

int32_t IECosineTable[256];

// Fills a half cosine wave rising from 0 at index 0 through 64 near the middle to 128 at index
// 255. The table holds zeros until this has run.
void IEFillCosineTable() {
  for (int32_t i = 0; i < 256; ++i) IECosineTable[i] = Round(64 - std::cos(i * M_PI / 255) * 64);
}

// All four edges belong to the rectangle. The corners must be ordered; with X1 > X2 no point is
// inside.
bool IEPointInRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return X >= X1 && X <= X2 && Y >= Y1 && Y <= Y2;
}

bool IEPointInUnorderedRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  IEOrderRectCoords(X1, Y1, X2, Y2);
  return IEPointInRect(X, Y, X1, Y1, X2, Y2);
}

// The corners of the first box may come in either order, but those of the second must be ordered.
// Boxes that merely touch count as intersecting.
int32_t IEBoxIntersectsRect(int32_t Ax1, int32_t Ay1, int32_t Ax2, int32_t Ay2, int32_t Rx1, int32_t Ry1,
                            int32_t Rx2, int32_t Ry2) {
  if (std::max(Ax1, Ax2) < Rx1 || Rx2 < std::min(Ax1, Ax2) || std::max(Ay1, Ay2) < Ry1 || Ry2 < std::min(Ay1, Ay2))
    return 0;
  return 1;
}

int32_t IERectOverlapKind(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Bx1, int32_t By1, int32_t Bx2,
                          int32_t By2) {
  const bool in1 = X1 <= Bx1 && Bx1 <= X2;
  const bool in2 = X1 <= Bx2 && Bx2 <= X2;
  const bool in3 = Y1 <= By1 && By1 <= Y2;
  const bool in4 = Y1 <= By2 && By2 <= Y2;
  if ((in1 != in2 && (in3 || in4)) || ((in1 || in2) && in3 != in4)) return 1;
  if (in1 && in2 && in3 && in4) return 2;
  return 0;
}

TRect& IEIncludePointInRect(TRect& Rect, int32_t X, int32_t Y) {
  if (X < Rect.Left) Rect.Left = X;
  if (X > Rect.Right) Rect.Right = X;
  if (Y < Rect.Top) Rect.Top = Y;
  if (Y > Rect.Bottom) Rect.Bottom = Y;
  return Rect;
}

// Moves the point so that its line from (X0, Y0) is vertical, horizontal or diagonal. If the two
// distances differ by more than 30, the smaller is dropped; otherwise they are made equal. From
// (0, 0), the point (100, 80) has m = 20 and becomes (100, 100), while (-100, -80) becomes (-80,
// -80).
void IESnapTo45Degrees(int32_t X0, int32_t Y0, int32_t& X, int32_t& Y) {
  const int32_t dx = X0 - X, dy = Y0 - Y;
  const int32_t e = std::abs(dx), f = std::abs(dy), m = std::abs(e - f);
  if (f > e + 30) {
    X = X0;
    return;
  }
  if (f < e - 30) {
    Y = Y0;
    return;
  }
  if (dx < 0 && dy < 0) {
    if (f > e) X += m; else Y += m;
  } else if (dx > 0 && dy > 0) {
    if (f > e) Y += m; else X += m;
  } else if (dx > 0 && dy <= 0) {
    if (f > e) X -= m; else Y += m;
  } else if (dx <= 0 && dy > 0) {
    if (f > e) X += m; else Y -= m;
  }
}

// X must lie within -1 to 1, or the root is taken of a negative number; IEComputeAngle tests this
// before calling.
double IEArcCos(double X) { return std::atan2(std::sqrt(1 - X * X), X); }

// Gives the angle in radians by which the path turns at the second point: 0 when it goes straight
// on, a quarter turn is pi / 2. Coinciding neighbours have no direction and give 0.
double IEComputeAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const double ax = double(X2) - X1, ay = double(Y2) - Y1;
  const double bx = double(X3) - X2, by = double(Y3) - Y2;
  const double a = std::sqrt(ax * ax + ay * ay);
  if (a == 0) return 0;
  const double b = std::sqrt(bx * bx + by * by);
  if (b == 0) return 0;
  const double c = (ax * bx + ay * by) / (a * b);
  if (std::fabs(c) > 1) return 0;
  return IEArcCos(c);
}

// The smaller of the two ratios keeps the proportions, and small sizes are enlarged too. A 1 x
// 1000 size in a 100 x 100 box scales by 0.1 to 0 x 100, which is raised to 1 x 100. With a zero
// side the outputs keep their old values.
void IEFitSizeInBox(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& NewWidth,
                    int32_t& NewHeight) {
  if (Width == 0 || Height == 0) return;
  const double s = std::min(double(MaxWidth) / Width, double(MaxHeight) / Height);
  NewWidth = Trunc(Width * s);
  NewHeight = Trunc(Height * s);
  if (NewWidth == 0) NewWidth = 1;
  if (NewHeight == 0) NewHeight = 1;
}

void IEBezierPoints(TPoint P0, TPoint P1, TPoint P2, TPoint P3, TPoint* Points, int32_t Count) {
  if (Count <= 0) return;
  const double d = 1.0 / Count;
  // Starts one step in, so P0 itself is not stored: a Count of 4 gives t = 0.25, 0.5, 0.75 and 1,
  // the last being P3.
  double t = d;
  for (int32_t k = 0; k < Count; ++k, t += d) {
    const double t2 = t * t, t3 = t2 * t;
    const double w0 = 1 - 3 * t + 3 * t2 - t3;
    const double w1 = 3 * t - 6 * t2 + 3 * t3;
    const double w2 = 3 * t2 - 3 * t3;
    const double w3 = t3;
    Points[k].X = Round(w0 * P0.X + w1 * P1.X + w2 * P2.X + w3 * P3.X);
    Points[k].Y = Round(w0 * P0.Y + w1 * P1.Y + w2 * P2.Y + w3 * P3.Y);
  }
}

HWND IEFindOwnerWindowHandle(TComponent* Component) {
  for (TComponent* c = Component; c; c = c->Owner()) {
    // The nearest windowed owner decides, even without a handle. HandleAllocated is asked first
    // because reading Handle would create the window.
    if (auto* w = dynamic_cast<TWinControl*>(c)) return w->HandleAllocated() ? w->Handle() : HWND{};
  }
  return HWND{};
}

TFontStyles IELogFontToFontStyles(const LOGFONT* LogFont) {
  TFontStyles s;
  if (!LogFont) return s;
  if (LogFont->lfWeight >= 700) s.Include(fsBold);
  if (LogFont->lfItalic) s.Include(fsItalic);
  if (LogFont->lfUnderline) s.Include(fsUnderline);
  if (LogFont->lfStrikeOut) s.Include(fsStrikeOut);
  return s;
}

void IEResetPrinter() {
  TPrinter* p = Printer();
  const int32_t copies = p->Copies();
  const TPrinterOrientation orientation = p->Orientation();
  const std::string title = p->Title;
  // The settings are read before the printer is selected anew and put back after it, as the
  // selection may replace them.
  p->SetPrinterIndex(p->PrinterIndex());
  p->SetCopies(copies);
  p->SetOrientation(orientation);
  p->Title = title;
}

bool IEIsRemoteSession() { return GetSystemMetrics(SM_REMOTESESSION) != 0; }
