#pragma once
// Drawing, window, text and memory routines shared by the interface
// components and the picture classes.
#include <cstdint>
#include <string>

#include "platform/rtl/Types.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/Windows.h"

// Copies the source rectangle stretched into the destination rectangle,
// leaving destination pixels where the source has TransparentColor (RGB).
void StretchBltMasked(HDC DstDC, int DstX, int DstY, int DstW, int DstH, HDC SrcDC, int SrcX, int SrcY, int SrcW,
                      int SrcH, HPALETTE Palette, COLORREF TransparentColor);
// Draws part of Bitmap onto Canvas. DstW/DstH below 1 take the bitmap's size;
// SrcW or SrcH below 1 take the whole bitmap. clNone draws opaque; clDefault
// ($20000000) takes the bitmap's bottom-left pixel.
void StretchBitmapMasked(TCanvas* Canvas, TBitmap* Bitmap, TColor TransparentColor, int DstX, int DstY, int DstW,
                         int DstH, int SrcX, int SrcY, int SrcW, int SrcH);
void StretchBitmapRectTransparent(TCanvas* Canvas, int DstX, int DstY, int DstW, int DstH, const TRect& SrcRect,
                                  TBitmap* Bitmap, TColor TransparentColor);
// A new bitmap (owned by the caller) showing Glyph embossed as disabled.
TBitmap* MakeDisabledBitmapColored(TBitmap* Glyph, TColor OutlineColor, TColor BackColor, TColor HighlightColor,
                                   TColor ShadowColor, bool DrawHighlight);
TBitmap* MakeDisabledBitmap(TBitmap* Glyph, TColor OutlineColor);

class TControl;
class TCustomImageList;

// Draws image Index of Images embossed as disabled at (X, Y).
void DrawDisabledImage(TCustomImageList* Images, TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index,
                       TColor HighlightColor, TColor ShadowColor, bool DrawHighlight);
// Paints into Dest what lies under Control: its parent's background and the
// windowless controls below it.
void PaintParentBackground(TControl* Control, TCanvas* Dest);
// True when the active window is a top-level window of this program.
bool ActiveWindowIsOwn();

// The not-implemented stop: an information message, then a silent abort.
[[noreturn]] void RaiseNotImplemented();

inline int32_t RectWidth(const TRect& R) { return R.Right - R.Left; }
inline int32_t RectHeight(const TRect& R) { return R.Bottom - R.Top; }
COLORREF PaletteRelativeColor(TColor Color);

// Removes one pending Msg for Wnd; a removed WM_QUIT is posted again.
void DiscardPendingMessage(HWND Wnd, UINT Msg);
// Moves Rect, keeping its size, onto the primary screen.
void FitRectToScreen(TRect& Rect);
void CenterWindowOnScreen(HWND Wnd);
// Text, or Text cut from the right and ended by "...", fitting MaxWidth.
std::string ShortenTextToWidth(const std::string& Text, TCanvas* Canvas, int32_t MaxWidth);

// Zero-filled memory blocks; null for a size of 0 or less.
void* AllocGlobalBlock(int32_t Size);
void FreeGlobalBlock(void*& P);
bool MemoryBlocksEqual(const void* P1, const void* P2, int32_t Length);
inline void* OffsetPointer(void* P, int32_t Amount) { return static_cast<uint8_t*>(P) + Amount; }
void CopyMemoryBlock(void* Dest, const void* Source, int32_t Count);
inline std::string PassResString(const std::string& S) { return S; }

// Message 61257.
inline constexpr const char* SNotImplemented = "Функция не реализована";
