// Moving the picture of a window's client area: up and down by turning the
// ring of the window buffer's rows, sideways by copying pixels; and its
// pixels handed to a view that paints what came into sight in place.
#include <cstdlib>

#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinScroll.h"

BOOL ScrollWindowPixels(HWND h, int dx, int dy) {
  user::Window* w = user::Find(h);
  if (!w) return FALSE;
  const RECT c = user::ClientRectOf(*w);
  const int cw = c.Width(), ch = c.Height();
  if ((dx == 0 && dy == 0) || cw <= 0 || ch <= 0) return TRUE;
  user::EnsureBuffer(*w);
  gdi::PixelBuffer& pb = w->Buffer->Pixels;
  const RECT in = user::NonClientInsets(*w);
  const RECT client{in.Left, in.Top, in.Left + cw, in.Top + ch};
  if (dx == 0 && std::abs(dy) < ch && pb.BitCount == 32 && gdi::ShiftBitmapRows(*w->Buffer, -dy)) {
    // The whole buffer turned, its non-client part too: that part is
    // painted again at the window's next paint (a scrolling window's bars
    // are, as their positions change), which costs less than keeping its
    // pixels, a few from every row. A lone vertical scroll bar then repaints
    // only the rows whose look the turn changed.
    user::ShiftBarRows(*w, -dy);
    if (in.Left > 0 || in.Top > 0 || in.Right > 0 || in.Bottom > 0) w->NcPaint = true;
    if (IsWindowVisible(h)) user::ScreenChanged(h, client);
    return TRUE;
  }
  HDC dc = GetDC(h);
  BitBlt(dc, dx, dy, cw, ch, dc, 0, 0, SRCCOPY);
  ReleaseDC(h, dc);
  return TRUE;
}

bool GetClientPixels(HWND h, ClientPixels& Out) {
  Out = ClientPixels();
  user::Window* w = user::Find(h);
  if (!w) return false;
  user::EnsureBuffer(*w);
  if (!w->Buffer) return false;
  const gdi::PixelBuffer& pb = w->Buffer->Pixels;
  const RECT c = user::ClientRectOf(*w), in = user::NonClientInsets(*w);
  if (pb.Empty() || !pb.IsBGRA32() || c.Width() <= 0 || c.Height() <= 0 || in.Left < 0 || in.Top < 0 ||
      in.Left + c.Width() > pb.Width || in.Top + c.Height() > pb.Height)
    return false;
  Out.First = pb.Row(in.Top) + ptrdiff_t(in.Left) * 4;
  Out.Stride = pb.TopDown ? ptrdiff_t(pb.Stride) : -ptrdiff_t(pb.Stride);
  Out.Width = c.Width();
  Out.Height = c.Height();
  return true;
}
