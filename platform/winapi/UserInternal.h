#pragma once
// State shared by the window layer's sources: the window table, the queue,
// timers and the input state. Everything but the queue belongs to the GUI
// thread; the queue and the set of live window ids are guarded by QueueLock.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinUser.h"

namespace user {

struct ScrollBarState {
  int Min = 0;
  int Max = 100;
  UINT Page = 0;
  int Pos = 0;
  int TrackPos = 0;
  UINT Disabled = ESB_ENABLE_BOTH;
};

struct WindowClass {
  std::string Name;
  UINT Style = 0;
  WNDPROC Proc = nullptr;
  HCURSOR Cursor{};
};

struct Window {
  uintptr_t Id = 0;
  HWND Handle{};
  std::string ClassName;
  UINT ClassStyle = 0;
  WNDPROC Proc = nullptr;
  HCURSOR ClassCursor{};
  HWND Parent{};
  DWORD Style = 0;
  DWORD ExStyle = 0;
  RECT Rect;  // parent client coordinates; screen coordinates for top-level windows
  std::string Text;
  LONG_PTR UserData = 0;
  LONG_PTR CtlId = 0;
  HMENU Menu{};
  std::vector<HWND> Children;  // topmost first
  bool HasUpdate = false;
  RECT Update;  // client coordinates
  bool Erase = false;
  bool NcPaint = false;
  ScrollBarState Bars[2];
  gdi::BitmapPtr Buffer;  // the whole window, 32-bit top-down
  // For a window whose only non-client part is its vertical scroll bar:
  // what each row of the bar shows in Buffer, as painted last and moved
  // along when the buffer's rows turned (0: not known). The bar's next
  // paint then touches only the rows whose look changed. Empty when not
  // known at all.
  std::vector<uint64_t> BarRows;
  bool Destroying = false;
  RECT RestoreRect;  // the normal bounds while maximized
  bool HasRestoreRect = false;
};

struct Timer {
  HWND Wnd{};
  UINT_PTR Id = 0;
  UINT Interval = 0;
  uint64_t Due = 0;
  TIMERPROC Proc = nullptr;
};

struct State {
  std::map<uintptr_t, std::unique_ptr<Window>> Windows;  // by id: creation order
  std::vector<HWND> TopLevel;                          // topmost first
  std::map<std::string, WindowClass> Classes;
  uintptr_t NextId = 0x10000;
  std::vector<Timer> Timers;
  UINT_PTR NextTimerId = 0x7F00;
  HWND Capture{};
  HWND Focus{};
  HWND Active{};
  POINT CursorPos;
  HCURSOR Cursor{};
  uint8_t Keys[256] = {};      // as the input arrives (GetAsyncKeyState)
  uint8_t SyncKeys[256] = {};  // as the messages are taken from the queue (GetKeyState)
  // double clicks
  HWND LastDownWnd{};
  UINT LastDownMsg = 0;
  uint64_t LastDownTime = 0;
  POINT LastDownPt;
  bool LastWasDouble = false;
  // non-client drags (moving, sizing, scroll-bar tracking)
  enum class Drag { None, Move, Size, Thumb, ScrollButton } DragKind = Drag::None;
  HWND DragWnd{};
  LRESULT DragHit = 0;
  int DragBar = 0;
  POINT DragStart;
  RECT DragRect;
  int DragPos = 0;
  DWORD MessageTime = 0;
  MessageBoxHook BoxHook;
};

State& S();
Window* Find(HWND h);
inline uintptr_t IdOf(HWND h) { return reinterpret_cast<uintptr_t>(h); }

// The queue (any thread).
struct Queue {
  std::mutex Lock;
  std::condition_variable Cv;
  std::deque<MSG> Messages;
  std::set<uintptr_t> Live;
  bool Wake = false;
  bool QuitPosted = false;
  int QuitCode = 0;
};
Queue& Q();

// The rows of a window's buffer turned by Rows (row y now shows what row
// y + Rows showed): the known looks of its scroll bar's rows move along.
void ShiftBarRows(Window& w, int Rows);

// Non-client insets of a window (frame, caption, menu, client edge, scroll bars).
RECT NonClientInsets(const Window& w);
RECT ClientRectOf(const Window& w);   // (0, 0, cw, ch)
POINT ClientOriginOnScreen(const Window& w);
POINT WindowOriginOnScreen(const Window& w);
void EnsureBuffer(Window& w);
// Lets GetDC/GetWindowDC of the drawing layer reach window buffers.
void InstallWindowDCHook();
// What a top-level window shows may have changed in a rectangle: `r` is in
// the window coordinates of `h` (ScreenChanged) or in the client
// coordinates of `parent` (ChildAreaChanged). Passed on to the screen hook.
void ScreenChanged(HWND h, const RECT& r);
void ChildAreaChanged(HWND parent, const RECT& r);
void PaintNonClient(Window& w);
void KillTimersOf(HWND h);
void SendSizeIfChanged(Window& w, SIZE oldClient);
LRESULT NcHitTest(Window& w, POINT screenPt);
bool NcLButtonDown(Window& w, LRESULT hit, POINT screenPt);
void DragMove(POINT screenPt);
void DragEnd(POINT screenPt);
// The bar rectangles of a window in window coordinates (empty when hidden).
RECT ScrollBarRect(const Window& w, int bar);

}  // namespace user
