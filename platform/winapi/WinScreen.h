#pragma once
// What a window shows on the screen, its child windows included.
#include <cstdint>
#include <vector>

#include "platform/winapi/WinDef.h"

// The window as the screen shows it: its painted pixels with each visible
// child's laid over them, bottom child first, every child clipped to its
// parent's client area (and so to every ancestor's), as the screen clips
// them. 32-bit top-down rows of the whole window (0x00RRGGBB); empty, with
// both sizes 0, for a window that is gone or has no buffer yet. A child
// without a buffer yet shows what lies beneath it.
std::vector<uint32_t> GetScreenPixels(HWND hwnd, int* width, int* height);
