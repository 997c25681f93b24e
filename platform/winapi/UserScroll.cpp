// Moving the picture of a window's client area: up and down by turning the
// ring of the window buffer's rows, sideways by copying pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/winapi/UserInternal.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinScroll.h"

namespace user_scroll_cpp {

// Copies the non-client pixels of a window buffer (all but the client
// rectangle C, in buffer coordinates) into Saved, or back from it.
void NonClientPixels(gdi::PixelBuffer& Pb, const RECT& C, std::vector<uint32_t>& Saved, bool Restore) {
  size_t at = 0;
  auto span = [&](int y, int x1, int x2) {
    if (x2 <= x1) return;
    auto* row = reinterpret_cast<uint32_t*>(Pb.Row(y)) + x1;
    const size_t n = size_t(x2 - x1);
    if (Restore)
      std::memcpy(row, Saved.data() + at, n * 4);
    else
      Saved.insert(Saved.end(), row, row + n);
    at += n;
  };
  for (int y = 0; y < Pb.Height; ++y) {
    if (y < C.Top || y >= C.Bottom) {
      span(y, 0, Pb.Width);
    } else {
      span(y, 0, C.Left);
      span(y, C.Right, Pb.Width);
    }
  }
}

}  // namespace user_scroll_cpp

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
  if (dx == 0 && std::abs(dy) < ch && pb.BitCount == 32) {
    // The whole buffer turns; the non-client pixels are put back in place.
    std::vector<uint32_t> saved;
    user_scroll_cpp::NonClientPixels(pb, client, saved, false);
    if (gdi::ShiftBitmapRows(*w->Buffer, -dy)) {
      user_scroll_cpp::NonClientPixels(pb, client, saved, true);
      if (IsWindowVisible(h)) user::ScreenChanged(h, client);
      return TRUE;
    }
  }
  HDC dc = GetDC(h);
  BitBlt(dc, dx, dy, cw, ch, dc, 0, 0, SRCCOPY);
  ReleaseDC(h, dc);
  return TRUE;
}
