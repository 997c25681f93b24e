// The view base: border, background, resolution and the bitmap-change
// listeners.
#include "imagelib/core/ieview.h"

#include <algorithm>

#include "imagelib/core/hyiedefs.h"

// Keeps what the concrete image views share: border, background, resolution and the list of
// components that follow the view's image. A component registers a callback and holds the record's
// address as its handle; NotifyBitmapChange runs the callbacks with Destroying false, the
// destructor runs them with true and frees the records. Border and 3D changes work by re-creating
// the window, which brings CreateParams into play again. The screen values and the shared pen are
// set up by IEViewStartup and counted in gStarts, so starts and ends must pair.
TIEView::TIEView(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = ControlStyle + TControlStyle{csAcceptsControls, csOpaque, csReplicatable};
  if (!NewStyleControls) ControlStyle = ControlStyle + csFramed;
  OnMouseEnter = nullptr;
  OnMouseLeave = nullptr;
  FBackground = clBtnFace;
  FBorderStyle = bsSingle;
  SetCtl3D(true);
}

TIEView::~TIEView() {
  // Tell every listener the view goes; each record goes right after its call.
  while (!FBitmapChangeEvents.empty()) {
    TIEBitmapChangeListenerRec* rec = FBitmapChangeEvents.front();
    if (rec && rec->Callback) rec->Callback(this, true);
    delete rec;
    FBitmapChangeEvents.erase(FBitmapChangeEvents.begin());
  }
}

void TIEView::SetBackground(TColor Value) { FBackground = Value; }

void TIEView::SetBorderStyle(TBorderStyle Value) {
  // An unchanged value must not cost a window re-creation.
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  RecreateWnd();
}

void TIEView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) {
    // A single border is a sunken client edge when 3D is on and the system has new-style controls,
    // otherwise a plain line; other border styles add neither.
    if (NewStyleControls && Ctl3D())
      Params.ExStyle |= WS_EX_CLIENTEDGE;
    else
      Params.Style |= WS_BORDER;
  }
  // With these class styles Windows would invalidate the whole client area at each change of size.
  Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TIEView::WndProc(TMessage& Message) {
  TCustomControl::WndProc(Message);
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      if (OnMouseEnter) OnMouseEnter(this);
      break;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      break;
    case CM_CTL3DCHANGED:
      // CreateParams picks the edge from Ctl3D, so the existing window has the wrong style until
      // it is made again.
      RecreateWnd();
      break;
    default: break;
  }
}

void TIEView::SetDpiX(int32_t Value) {
  if (Value != 0) FDpiX = Value;
}

void TIEView::SetDpiY(int32_t Value) {
  if (Value != 0) FDpiY = Value;
}

// Goes through the two virtual setters, so overrides take part; SetDpi(0, 300) changes the
// vertical value alone.
void TIEView::SetDpi(int32_t X, int32_t Y) {
  SetDpiX(X);
  SetDpiY(Y);
}

TIEListenerHandle TIEView::AddBitmapChangeListener(TIEBitmapChangeEvent Event) {
  // The record lives on the heap because its address is the handle: it must stay put when the
  // vector grows.
  auto* rec = new TIEBitmapChangeListenerRec{std::move(Event)};
  FBitmapChangeEvents.push_back(rec);
  return reinterpret_cast<TIEListenerHandle>(rec);
}

void TIEView::RemoveBitmapChangeListener(TIEListenerHandle Handle) {
  if (Handle < 0) return;
  // The handle is compared as an address and dereferenced only once it is found in the list.
  auto it = std::find(FBitmapChangeEvents.begin(), FBitmapChangeEvents.end(),
                      reinterpret_cast<TIEBitmapChangeListenerRec*>(Handle));
  if (it == FBitmapChangeEvents.end()) return;
  delete *it;
  FBitmapChangeEvents.erase(it);
}

void TIEView::NotifyBitmapChange() {
  // The count bounds the round to the number of listeners at its start, so callbacks that add
  // listeners cannot prolong it; the live size in the test ends the loop when the list has shrunk.
  const size_t count = FBitmapChangeEvents.size();
  for (size_t i = 0; i < count && i < FBitmapChangeEvents.size(); ++i) {
    TIEBitmapChangeListenerRec* rec = FBitmapChangeEvents[i];
    if (rec && rec->Callback) rec->Callback(this, false);
  }
}

// ---------------------------------------------------------------------------
// Unit start-up

int32_t IEScreenBitsPerPixel = 0;
int32_t IEScreenDpiX = 0;
int32_t IEScreenDpiY = 0;
bool IERemoteSession = false;
bool IEHasMMX = false;
int32_t IEEdgeX = 0, IEEdgeY = 0;
int32_t IEBorderX = 0, IEBorderY = 0;
int32_t IEHScrollHeight = 0;
int32_t IEVScrollWidth = 0;
TPen* IEInvertPen = nullptr;

namespace ieview_cpp {
int32_t gStarts = 0;
}

void IEViewStartup() {
  // The count rises even when the call returns here, so that each start needs its own end.
  if (ieview_cpp::gStarts++ > 0) return;
  HDC dc = GetDC(HWND{});
  IEScreenBitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
  IEScreenDpiX = GetDeviceCaps(dc, LOGPIXELSX);
  IEScreenDpiY = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(HWND{}, dc);
  IEDefaultDpiX = 300;
  IEDefaultDpiY = 300;
  IERemoteSession = GetSystemMetrics(SM_REMOTESESSION) != 0;
#if defined(__x86_64__) || defined(__i386__)
  // The builtin exists for x86 only; elsewhere the flag stays false.
  IEHasMMX = __builtin_cpu_supports("mmx");
#endif
  IEEdgeX = GetSystemMetrics(SM_CXEDGE);
  IEEdgeY = GetSystemMetrics(SM_CYEDGE);
  IEBorderX = GetSystemMetrics(SM_CXBORDER);
  IEBorderY = GetSystemMetrics(SM_CYBORDER);
  IEHScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
  IEVScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  IEInvertPen = new TPen;
  // pmNot inverts what is on the screen, so drawing the same line twice restores it.
  IEInvertPen->SetMode(pmNot);
  IEInvertPen->SetStyle(psSolid);
  IEInvertPen->SetWidth(1);
  IERegisterViewCursors();
}

void IEViewShutdown() {
  // An end without a start is ignored; after two starts the first end only lowers the count to 1.
  if (ieview_cpp::gStarts == 0 || --ieview_cpp::gStarts > 0) return;
  delete IEInvertPen;
  IEInvertPen = nullptr;
}
