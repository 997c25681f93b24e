// The navigator, a second view that shows the whole image of this view with
// a rectangle over its visible part, and the placement of live video.
#include <algorithm>

#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"

namespace pictorview_navigator_cpp {

// Sets a flag for one scope, also when an exception passes.
struct TGuard {
  bool& Flag;
  explicit TGuard(bool& AFlag) : Flag(AFlag) { Flag = true; }
  ~TGuard() { Flag = false; }
};

}  // namespace pictorview_navigator_cpp

void TPictorView::SetNavigator(TPictorView* View) {
  if (fNavigator) {
    fNavigator->OnSelectionChanging = nullptr;
    // The former navigator no longer shows this view's image.
    fNavigator->SetExternalBitmap(nullptr);
    fNavigator->RemoveFreeNotification(this);
  }
  fNavigator = View;
  if (!View) return;
  View->AutoFit = true;
  View->SetMouseInteract(TIEMouseInteract{miSelect});
  View->SelectionBase = iesbBitmap;
  View->SetSelectionOptions(TIESelectionOptions{iesoMoveable, iesoCanScroll});
  View->SetExternalBitmap(GetIEBitmap());
  View->OnSelectionChanging = [this](TObject* Sender) { NavigatorSelectionChanging(Sender); };
  View->FreeNotification(this);
  UpdateNavigator();
}

void TPictorView::UpdateNavigator() {
  if (!fNavigator || fNavigatorGuard) return;
  pictorview_navigator_cpp::TGuard guard(fNavigatorGuard);
  Paint();
  const int32_t a = ScreenToBitmapX(fOffX), b = ScreenToBitmapY(fOffY);
  const int32_t c = ScreenToBitmapX(fOffX + fShownWidth), d = ScreenToBitmapY(fOffY + fShownHeight);
  fNavigator->SelectionFixedWidth = c - a;
  fNavigator->SelectionFixedHeight = d - b;
  // Movable but not sizeable.
  fNavigator->SetSelectionShapeRatio(0);
  fNavigator->Select(a, b, c, d, 0);
}

void TPictorView::NavigatorSelectionChanging(TObject* Sender) {
  (void)Sender;
  if (!fNavigator || fNavigatorGuard) return;
  pictorview_navigator_cpp::TGuard guard(fNavigatorGuard);
  const TIESelectionPolygon* p = fNavigator->SelectionPolygon();
  // The horizontal zoom serves both axes.
  SetViewXY(Round(p->X1 * fZoomX / 100), Round(p->Y1 * fZoomX / 100));
}

void TPictorView::Notification(TComponent* AComponent, TOperation Operation) {
  TIEView::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fNavigator) fNavigator = nullptr;
}

// ---------------------------------------------------------------------------
// Live video

TIEDirectShow* TPictorView::GetDirectShow() { return fIO ? fIO->GetDirectShow() : nullptr; }

bool TPictorView::VideoRunning(TIEDirectShow*& Graph) {
  Graph = GetDirectShow();
  return Graph && Graph->RenderVideo() && Graph->GetState() != 0;
}

void TPictorView::PlaceLiveVideo() {
  TIEDirectShow* graph = nullptr;
  if (!VideoRunning(graph)) return;
  int32_t vw = 0, vh = 0;
  graph->GetNativeVideoSize(vw, vh);
  if (vw < 1 || vh < 1) return;
  TIELayer* L = GetCurrentLayer();
  const int32_t* di = L->DrawingInfo;
  const double sx = double(L->Bitmap->Width()) / vw, sy = double(L->Bitmap->Height()) / vh;
  if (sx == 0 || sy == 0) return;
  const int32_t x = Trunc(di[4] / sx), y = Trunc(di[5] / sy);
  const TRect source(x, y, x + Trunc(di[6] / sx), y + Trunc(di[7] / sy));
  graph->SetVideoPosition(source, TRect(di[0], di[1], di[0] + di[2], di[1] + di[3]));
}
