#pragma once
// The base of the image library's view controls. A view keeps its image in
// objects it may replace at any time; components that work on that image
// (input/output, processing, multi-image input/output) never own it: they
// register a bitmap-change listener and re-read the view's image (or forget
// the view) when it calls them.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

// Window messages a view handles (posted by workers too) on the GUI thread.
constexpr UINT IEM_UPDATE = WM_USER + 7000;       // 8024: refresh after a load on a worker
constexpr UINT IEM_NEWFRAME = WM_USER + 7001;     // 8025: a new DirectShow frame (lParam: the graph)
constexpr UINT IEM_EVENT = WM_USER + 7002;        // 8026: a DirectShow graph event (lParam: the graph)
constexpr UINT IEM_PROGRESS = WM_USER + 7003;     // 8027: progress, wParam the percentage
constexpr UINT IEM_FINISHWORK = WM_USER + 7004;   // 8028: an operation finished

class TIEBitmap;
class TIEView;

// Called by the view after it replaced the objects holding its image
// (Destroying false) and once more from its destructor (Destroying true).
using TIEBitmapChangeEvent = std::function<void(TIEView* View, bool Destroying)>;

// One registered listener. Its address is the handle the attached component
// keeps; the view owns and frees it.
struct TIEBitmapChangeListenerRec {
  TIEBitmapChangeEvent Callback;
};

// Listener handles are addresses; -1 (or any negative value) means "none".
using TIEListenerHandle = intptr_t;
constexpr TIEListenerHandle IENoListener = -1;

// Screen and system settings of the view unit, read by IEViewStartup.
extern int32_t IEScreenBitsPerPixel;
extern int32_t IEScreenDpiX;
extern int32_t IEScreenDpiY;
extern bool IERemoteSession;
extern bool IEHasMMX;
extern int32_t IEEdgeX, IEEdgeY;       // SM_CXEDGE, SM_CYEDGE
extern int32_t IEBorderX, IEBorderY;   // SM_CXBORDER, SM_CYBORDER
extern int32_t IEHScrollHeight;        // SM_CYHSCROLL
extern int32_t IEVScrollWidth;         // SM_CXVSCROLL
// The shared pen for inverted one-pixel lines (pmNot, psSolid, width 1).
extern TPen* IEInvertPen;
// Start-up and shut-down of the view unit; only the first of nested starts
// and the last of the ends run.
void IEViewStartup();
// Puts the view's 31 cursor pictures into the resource store under their
// resource names (part of the view unit's start-up).
void IERegisterViewCursors();
void IEViewShutdown();

class TIEView : public TCustomControl {
 public:
  explicit TIEView(TComponent* AOwner);
  ~TIEView() override;

  // Background colour of the view (system colours allowed).
  TColor Background() const { return FBackground; }
  virtual void SetBackground(TColor Value);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  // Ctl3D is the framework's flag; a change re-creates the window.

  // The view's image as a framework bitmap or as an image buffer; nil when
  // the view keeps none of that kind.
  virtual TBitmap* GetTBitmap() { return nullptr; }
  virtual TIEBitmap* GetIEBitmap() { return nullptr; }
  virtual TIEBitmap* GetAlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool Merge) = 0;
  virtual void LockPaint() = 0;
  virtual int32_t UnlockPaint() = 0;
  virtual int32_t DecPaintLock() = 0;

  // Resolution in dots per inch; 0 leaves the stored value unchanged.
  int32_t DpiX() const { return FDpiX; }
  int32_t DpiY() const { return FDpiY; }
  virtual void SetDpiX(int32_t Value);
  virtual void SetDpiY(int32_t Value);
  virtual void SetDpi(int32_t X, int32_t Y);

  virtual void DoImageChange() {}
  // Calls every listener with Destroying false, in registration order.
  virtual void NotifyBitmapChange();

  TIEListenerHandle AddBitmapChangeListener(TIEBitmapChangeEvent Event);
  // Negative handles and handles not in the list are ignored.
  void RemoveBitmapChangeListener(TIEListenerHandle Handle);
  int32_t BitmapChangeListenerCount() const { return int32_t(FBitmapChangeEvents.size()); }

  TCanvas* GetCanvas() { return Canvas(); }

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;

  TBorderStyle FBorderStyle = bsSingle;
  std::vector<TIEBitmapChangeListenerRec*> FBitmapChangeEvents;
  TColor FBackground = clBtnFace;
  int32_t FDpiX = 0;
  int32_t FDpiY = 0;
};
