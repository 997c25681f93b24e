// The measure hint: a small box near the mouse with the length being dragged
// or the area or perimeter of the base view's selection.
#include <algorithm>
#include <cmath>
#include <string>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/vect/ievect.h"

void TPictorVect::ShowMeasureHint(int32_t X, int32_t Y) {
  if (!fHintOn || !HasParentWindow() || !Canvas()) return;
  if (X == IEV_MAXSTART) X = fHintPos.X;
  if (Y == IEV_MAXSTART) Y = fHintPos.Y;
  X = std::max(X, 0), Y = std::max(Y, 0);
  double value;
  std::string unit = std::string(" ") + IEUnitText(fMUnit);
  if (fVMouseInteract.Contains(vmiMeasureArea)) {
    value = MeasureSelectionArea();
    unit += "\xC2\xB2";
  } else if (fVMouseInteract.Contains(vmiMeasurePerimeter)) {
    value = MeasureSelectionLength();
  } else if (fVMouseInteract.Contains(vmiDragLength)) {
    const double dx = (X - fDown.X + 1) * fUX * BitmapPerClientX();
    const double dy = (Y - fDown.Y + 1) * fUY * BitmapPerClientY();
    value = std::sqrt(dx * dx + dy * dy);
  } else {
    return;
  }
  // A zero keeps showing the previous measure.
  if (value == 0) value = fLastMeasure;
  fLastMeasure = value;
  std::string text = MeasureText(value) + unit;
  if (OnMeasureHint) OnMeasureHint(this, text, value);
  IEDrawHintBox(Canvas(), X, Y, text, fHintFont.get(), fHintBrush.get(), fHintBackground.get(), GetViewWidth(),
                GetViewHeight(), TColor(0x808080), TColor(0xFFFFFF));
  fHintPos = TPoint(X, Y);
}

void TPictorVect::HideMeasureHint() {
  if (!fHintOn || fHintBackground->Width() <= 1 || !Canvas()) return;
  Canvas()->Draw(fHintPos.X, fHintPos.Y, fHintBackground.get());
  fHintBackground->SetWidth(1);
}
