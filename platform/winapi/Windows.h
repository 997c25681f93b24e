#pragma once
// The operating-system calls the system makes, in one include: types and
// handles, drawing (device contexts, bitmaps, pens, brushes, regions,
// palettes, raster operations), text and fonts, and windows and messages.
#include "platform/winapi/WinDef.h"
#if __has_include("platform/winapi/WinGdi.h")
#include "platform/winapi/WinGdi.h"
#endif
#if __has_include("platform/winapi/WinText.h")
#include "platform/winapi/WinText.h"
#endif
#if __has_include("platform/winapi/WinUser.h")
#include "platform/winapi/WinUser.h"
#endif
