#pragma once
// Moving the picture a window's client area shows, for views that scroll
// by repainting only what comes into sight.
#include <cstddef>
#include <cstdint>

#include "platform/winapi/WinDef.h"

// Moves what the client area of hwnd shows by (dx, dy) pixels (dy < 0:
// up), as ScrollWindow does with the whole client area, but asks for no
// paint: what moves out of the client area is lost, and the strips the move
// uncovers keep pixels that are out of date until the caller paints them.
// Child windows stay where they are. A move up or down changes which row of
// the window's buffer comes first (the buffer's rows form a ring), so it
// costs the same for any client area, and every reader of the window's
// pixels sees the moved picture; the non-client area (frame, scroll bars)
// moved with it and is painted again at the window's next paint. A move
// sideways copies the client pixels and leaves the non-client area as it
// is. Returns FALSE for a window that is gone.
BOOL ScrollWindowPixels(HWND hwnd, int dx, int dy);

// The pixels of hwnd's client area, for a view that paints what came into
// sight straight into the window instead of copying it there: the first
// pixel of the client's top row, the bytes from one row to the next, and the
// client's size. Pixels are 32-bit BGRA; a copy from a 24-bit picture leaves
// alpha 0. The rows stay where they are until the window scrolls or changes
// size. False, with Out empty, for a window that is gone or whose buffer has
// another layout.
struct ClientPixels {
  uint8_t* First = nullptr;
  ptrdiff_t Stride = 0;
  int Width = 0, Height = 0;
};
bool GetClientPixels(HWND hwnd, ClientPixels& Out);
