// Measuring units: the factors that turn bitmap pixels into the chosen unit.
#include "imagelib/vect/ievect.h"

void TPictorVect::ComputeUnitsPerPixel(double& UX, double& UY, TIEUnits Unit) {
  const double dx = DpiX() > 0 ? DpiX() : 1, dy = DpiY() > 0 ? DpiY() : 1;
  double perInch = 1;  // units per inch; pixels are 1 per pixel
  switch (Unit) {
    case ieuPIXELS: UX = UY = fMeasureScale; return;
    case ieuINCHES: perInch = 1; break;
    case ieuKM: perInch = 2.54 / 100000; break;
    case ieuMETERS: perInch = 2.54 / 100; break;
    case ieuCENTIMETERS: perInch = 2.54; break;
    case ieuMILLIMETERS: perInch = 2.54 * 10; break;
    case ieuMICRONS: perInch = 2.54 * 10000; break;
    case ieuNANOMETERS: perInch = 2.54 * 10000000; break;
    default: UX = UY = fMeasureScale; return;
  }
  UX = 1 / dx * perInch * fMeasureScale;
  UY = 1 / dy * perInch * fMeasureScale;
}

void TPictorVect::SetMeasureScale(double Value) {
  fMeasureScale = Value;
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
  Update();
}

void TPictorVect::SetMUnit(TIEUnits Value) {
  fMUnit = Value;
  fDefault.RulerUnit = Value;
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
}

void TPictorVect::SetDpiX(int32_t Value) {
  TPictorView::SetDpiX(Value);
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
  Update();
}

void TPictorVect::SetDpiY(int32_t Value) {
  TPictorView::SetDpiY(Value);
  ComputeUnitsPerPixel(fUX, fUY, fMUnit);
  Update();
}
