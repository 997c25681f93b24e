/*
 * Gathers small helpers for memory blocks, colours, masked bitmap drawing, disabled pictures,
 * window placement and background painting. The transparent drawing calls form a chain: the
 * rectangle version passes its sizes to StretchBitmapMasked, which fills in defaults and picks the
 * key colour, and StretchBltMasked does the raster work on device contexts. Disabled pictures are
 * made either as a new bitmap, which the caller must delete, or directly on a canvas from an image
 * list. The functions keep no state between calls.
 */
#include "components/VCLUtils.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

void* AllocGlobalBlock(int32_t Size) {
  // Returns null for a size of zero or less, as well as when memory runs out. The block is
  // zero-filled and has to be released through FreeGlobalBlock.
  if (Size <= 0) return nullptr;
  return std::calloc(size_t(Size), 1);
}

void FreeGlobalBlock(void*& P) {
  if (!P) return;
  std::free(P);
  // Clearing the caller's pointer makes a second call do nothing.
  P = nullptr;
}

bool MemoryBlocksEqual(const void* P1, const void* P2, int32_t Length) {
  // With no bytes to compare the blocks count as equal, and the pointers aren't read.
  if (Length <= 0) return true;
  return std::memcmp(P1, P2, size_t(Length)) == 0;
}

void CopyMemoryBlock(void* Dest, const void* Source, int32_t Count) {
  // memmove allows the two blocks to overlap. A count of zero or less copies nothing.
  if (Count > 0) std::memmove(Dest, Source, size_t(Count));
}

// System colours are resolved to RGB first; the high byte 2 then asks GDI for the nearest palette
// entry. Pure red, 0x0000FF, becomes 0x020000FF.
COLORREF PaletteRelativeColor(TColor Color) { return COLORREF(ColorToRGB(Color)) | 0x02000000u; }

void RaiseNotImplemented() {
  if (Screen) Screen->SetCursor(crDefault);
  MessageBox(nullptr, SNotImplemented, "", MB_OK | MB_ICONINFORMATION);
  // Control never returns to the caller. EAbort is the framework's silent exception, so no second
  // message follows the box.
  throw EAbort("");
}

// Draws the source stretched, leaving the destination visible where the source has the key colour.
// There the mask is 1, so the background passes the AND and the blackened source adds nothing in
// the OR. Elsewhere the mask is 0, which blackens the background, and the OR puts the source pixel
// in.
void StretchBltMasked(HDC DstDC, int DstX, int DstY, int DstW, int DstH, HDC SrcDC, int SrcX, int SrcY, int SrcW,
                      int SrcH, HPALETTE Palette, COLORREF TransparentColor) {
  HDC maskDC = CreateCompatibleDC(DstDC);
  HDC invDC = CreateCompatibleDC(DstDC);
  HDC workDC = CreateCompatibleDC(DstDC);
  HDC copyDC = CreateCompatibleDC(DstDC);
  HBITMAP maskBmp = CreateBitmap(SrcW, SrcH, 1, 1, nullptr);
  HBITMAP invBmp = CreateBitmap(SrcW, SrcH, 1, 1, nullptr);
  HBITMAP workBmp = CreateCompatibleBitmap(DstDC, DstW, DstH);
  HBITMAP copyBmp = CreateCompatibleBitmap(DstDC, SrcW, SrcH);
  HGDIOBJ oldMask = SelectObject(maskDC, maskBmp);
  HGDIOBJ oldInv = SelectObject(invDC, invBmp);
  HGDIOBJ oldWork = SelectObject(workDC, workBmp);
  HGDIOBJ oldCopy = SelectObject(copyDC, copyBmp);
  HPALETTE oldDstPal{}, oldWorkPal{}, oldCopyPal{}, oldMaskPal{};
  // The palette is selected and realized before any copying, so that colours map alike in the
  // contexts involved.
  if (Palette) {
    oldDstPal = SelectPalette(DstDC, Palette, TRUE);
    RealizePalette(DstDC);
    oldWorkPal = SelectPalette(workDC, Palette, TRUE);
    RealizePalette(workDC);
    oldCopyPal = SelectPalette(copyDC, Palette, FALSE);
    RealizePalette(copyDC);
    oldMaskPal = SelectPalette(maskDC, Palette, FALSE);
    RealizePalette(maskDC);
  }
  SetMapMode(SrcDC, GetMapMode(DstDC));
  SetMapMode(copyDC, GetMapMode(DstDC));

  BitBlt(copyDC, 0, 0, SrcW, SrcH, SrcDC, SrcX, SrcY, SRCCOPY);
  // In a copy from colour to monochrome, GDI turns pixels of the source's background colour into 1
  // and the others into 0. Setting that colour to the key is what builds the mask.
  COLORREF oldBk = SetBkColor(copyDC, TransparentColor);
  BitBlt(maskDC, 0, 0, SrcW, SrcH, copyDC, 0, 0, SRCCOPY);  // key colour -> 1
  SetBkColor(copyDC, oldBk);
  BitBlt(invDC, 0, 0, SrcW, SrcH, maskDC, 0, 0, NOTSRCCOPY);

  // The picture is put together off screen and reaches the destination in one final copy, so no
  // half-drawn stage shows.
  BitBlt(workDC, 0, 0, DstW, DstH, DstDC, DstX, DstY, SRCCOPY);
  // A monochrome source maps 0 to the text colour and 1 to the background:
  // black and white keep the masks exact.
  COLORREF oldText = SetTextColor(workDC, RGB(0, 0, 0));
  COLORREF oldBack = SetBkColor(workDC, RGB(255, 255, 255));
  StretchBlt(workDC, 0, 0, DstW, DstH, maskDC, 0, 0, SrcW, SrcH, SRCAND);
  SetTextColor(workDC, oldText);
  SetBkColor(workDC, oldBack);
  oldText = SetTextColor(copyDC, RGB(0, 0, 0));
  oldBack = SetBkColor(copyDC, RGB(255, 255, 255));
  // Blackens the key-coloured pixels of the copy, so that the OR below leaves the background there
  // unchanged.
  BitBlt(copyDC, 0, 0, SrcW, SrcH, invDC, 0, 0, SRCAND);
  SetTextColor(copyDC, oldText);
  SetBkColor(copyDC, oldBack);
  StretchBlt(workDC, 0, 0, DstW, DstH, copyDC, 0, 0, SrcW, SrcH, SRCPAINT);
  BitBlt(DstDC, DstX, DstY, DstW, DstH, workDC, 0, 0, SRCCOPY);

  if (Palette) {
    SelectPalette(maskDC, oldMaskPal, FALSE);
    SelectPalette(copyDC, oldCopyPal, FALSE);
    SelectPalette(workDC, oldWorkPal, TRUE);
    SelectPalette(DstDC, oldDstPal, TRUE);
  }
  // A bitmap can't be deleted while it is selected into a device context, so the old objects go
  // back in first.
  SelectObject(maskDC, oldMask);
  SelectObject(invDC, oldInv);
  SelectObject(workDC, oldWork);
  SelectObject(copyDC, oldCopy);
  DeleteObject(maskBmp);
  DeleteObject(invBmp);
  DeleteObject(workBmp);
  DeleteObject(copyBmp);
  DeleteDC(maskDC);
  DeleteDC(invDC);
  DeleteDC(workDC);
  DeleteDC(copyDC);
}

void StretchBitmapMasked(TCanvas* Canvas, TBitmap* Bitmap, TColor TransparentColor, int DstX, int DstY, int DstW,
                         int DstH, int SrcX, int SrcY, int SrcW, int SrcH) {
  // Sizes below 1 select defaults: the bitmap's own size for the destination, and the whole bitmap
  // as source if either source size is missing.
  if (DstW < 1) DstW = Bitmap->Width();
  if (DstH < 1) DstH = Bitmap->Height();
  if (SrcW < 1 || SrcH < 1) {
    SrcX = SrcY = 0;
    SrcW = Bitmap->Width();
    SrcH = Bitmap->Height();
  }
  HDC dst = Canvas->Handle();
  // Dropping surplus lines suits colour pictures, where the default mode would combine
  // neighbouring pixels bitwise and distort the colours.
  if (!Bitmap->Monochrome()) SetStretchBltMode(dst, COLORONCOLOR);
  TCanvas* bc = Bitmap->Canvas();
  // The canvas stays locked and the change handler detached for the whole drawing; both are put
  // back on the normal path and on an exception.
  bc->Lock();
  TNotifyEvent saved = Bitmap->OnChange;
  Bitmap->OnChange = nullptr;
  try {
    // clNone means a plain stretch with the canvas's own copy mode and no mask.
    if (TransparentColor == clNone) {
      StretchBlt(dst, DstX, DstY, DstW, DstH, bc->Handle(), SrcX, SrcY, SrcW, SrcH, DWORD(Canvas->CopyMode));
    } else {
      TColor key = TransparentColor;
      // clDefault takes the bottom left pixel as the key. A monochrome bitmap uses white whatever
      // colour was asked for.
      if (key == clDefault) key = bc->Pixels(0, Bitmap->Height() - 1);
      const COLORREF rgb = Bitmap->Monochrome() ? RGB(255, 255, 255) : COLORREF(ColorToRGB(key)) & 0xFFFFFF;
      StretchBltMasked(dst, DstX, DstY, DstW, DstH, bc->Handle(), SrcX, SrcY, SrcW, SrcH, Bitmap->Palette(), rgb);
    }
  } catch (...) {
    Bitmap->OnChange = saved;
    bc->Unlock();
    throw;
  }
  Bitmap->OnChange = saved;
  bc->Unlock();
}

void StretchBitmapRectTransparent(TCanvas* Canvas, int DstX, int DstY, int DstW, int DstH, const TRect& SrcRect,
                                  TBitmap* Bitmap, TColor TransparentColor) {
  // An empty SrcRect gives a size below 1 and therefore draws the whole bitmap.
  StretchBitmapMasked(Canvas, Bitmap, TransparentColor, DstX, DstY, DstW, DstH, SrcRect.Left, SrcRect.Top,
                      RectWidth(SrcRect), RectHeight(SrcRect));
}

TBitmap* MakeDisabledBitmapColored(TBitmap* Glyph, TColor OutlineColor, TColor BackColor, TColor HighlightColor,
                                   TColor ShadowColor, bool DrawHighlight) {
  // The mask is 1 where the glyph has the outline colour; the result shows the
  // highlight colour there one pixel down and right, then the shadow colour on
  // top, over the back colour.
  const int w = Glyph->Width(), h = Glyph->Height();
  // The mask compares only the three colour bytes; the high byte is stripped on both sides.
  const COLORREF outline = COLORREF(ColorToRGB(OutlineColor)) & 0xFFFFFF;
  std::vector<uint8_t> mask(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0), 0);
  TCanvas* gc = Glyph->Canvas();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      mask[size_t(y) * size_t(w) + size_t(x)] = (COLORREF(gc->Pixels(x, y)) & 0xFFFFFF) == outline;
  // The smart pointer frees the bitmap if painting throws; on success release hands it to the
  // caller.
  auto result = std::make_unique<TBitmap>();
  result->SetSize(w, h);
  TCanvas* c = result->Canvas();
  c->Brush()->SetColor(BackColor);
  c->FillRect(TRect(0, 0, w, h));
  // For a marked pixel at (3, 3) the highlight lands on (4, 4) and the shadow on (3, 3). If (4, 4)
  // is marked too, the later shadow covers the highlight. Shifted pixels beyond the right or
  // bottom edge are dropped.
  auto paint = [&](int dx, TColor color) {
    const TColor rgb = ColorToRGB(color);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (mask[size_t(y) * size_t(w) + size_t(x)] && x + dx < w && y + dx < h) c->SetPixels(x + dx, y + dx, rgb);
  };
  if (DrawHighlight) paint(1, HighlightColor);
  paint(0, ShadowColor);
  return result.release();
}

TBitmap* MakeDisabledBitmap(TBitmap* Glyph, TColor OutlineColor) {
  return MakeDisabledBitmapColored(Glyph, OutlineColor, clBtnFace, clBtnHighlight, clBtnShadow, true);
}

void DiscardPendingMessage(HWND Wnd, UINT Msg) {
  MSG m{};
  // Removes at most one message. PeekMessage returns WM_QUIT whatever the filter says, so it is
  // posted again; otherwise the program would miss its request to end.
  if (PeekMessage(&m, Wnd, Msg, Msg, PM_REMOVE) && m.message == WM_QUIT) PostQuitMessage(int(m.wParam));
}

void FitRectToScreen(TRect& Rect) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // The rectangle is moved, never resized. On a 1024 pixel screen 1000..1100 becomes 924..1024.
  // The left edge is checked after the right one and so wins when the rectangle is too wide:
  // 0..1200 goes to -176..1024 and back to 0..1200. Top and bottom work the same way.
  if (Rect.Right > w) {
    const int d = Rect.Right - w;
    Rect.Left -= d;
    Rect.Right -= d;
  }
  if (Rect.Left < 0) {
    const int d = -Rect.Left;
    Rect.Left += d;
    Rect.Right += d;
  }
  if (Rect.Bottom > h) {
    const int d = Rect.Bottom - h;
    Rect.Top -= d;
    Rect.Bottom -= d;
  }
  if (Rect.Top < 0) {
    const int d = -Rect.Top;
    Rect.Top += d;
    Rect.Bottom += d;
  }
}

void CenterWindowOnScreen(HWND Wnd) {
  RECT r{};
  GetWindowRect(Wnd, &r);
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  TRect t(0, 0, w, h);
  t.Left = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  t.Top = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  t.Right = t.Left + w;
  t.Bottom = t.Top + h;
  // A window larger than the screen gets a negative position from the centring; this moves it so
  // that its top left corner is visible.
  FitRectToScreen(t);
  SetWindowPos(Wnd, nullptr, t.Left, t.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string ShortenTextToWidth(const std::string& Text, TCanvas* Canvas, int32_t MaxWidth) {
  std::string result = Text;
  const int32_t len = int32_t(Text.size());
  // The first cut already takes two characters: "Document" is tried as "Docume...", then
  // "Docum...", and so on. When nothing is left the result is "..." even if that is still too
  // wide. Text that fits comes back unchanged.
  int32_t i = 1;
  while (i <= len && Canvas->TextWidth(result) > MaxWidth) {
    ++i;
    const int32_t keep = len - i;
    result = (keep > 0 ? Text.substr(0, size_t(keep)) : std::string()) + "...";
  }
  return result;
}

void DrawDisabledImage(TCustomImageList* Images, TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index,
                       TColor HighlightColor, TColor ShadowColor, bool DrawHighlight) {
  // The mask is the image's shape: every pixel that is not fully transparent.
  const std::vector<uint32_t>& pixels = Images->Pixels(Index);
  const int w = Images->Width(), h = Images->Height();
  const TColor oldBrush = Canvas->Brush()->Color();
  // Each pixel's top byte is its alpha. The size check covers a pixel list shorter than width
  // times height. The shifted highlight may reach one pixel past the image's right and bottom
  // edges.
  auto paint = [&](int d, TColor color) {
    const TColor rgb = ColorToRGB(color);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (size_t(y) * size_t(w) + size_t(x) < pixels.size() && (pixels[size_t(y) * size_t(w) + size_t(x)] >> 24) != 0)
          Canvas->SetPixels(X + x + d, Y + y + d, rgb);
  };
  if (DrawHighlight) paint(1, HighlightColor);
  paint(0, ShadowColor);
  Canvas->Brush()->SetColor(oldBrush);
}

namespace vclutils {

// Reaches a control's own window painting (its background and Paint, not its
// children), which the framework keeps for the control classes.
struct WindowPainter : TWinControl {
  // A protected member may be named only through the derived class, but the resulting pointer has
  // the base class type. It therefore works on any TWinControl, and no WindowPainter object is
  // needed.
  static void PaintOwnWindow(TWinControl* Control, HDC DC) { (Control->*(&WindowPainter::PaintWindow))(DC); }
};

}  // namespace vclutils

void PaintParentBackground(TControl* Control, TCanvas* Dest) {
  if (!Control || !Control->Parent()) return;
  TWinControl* parent = Control->Parent();
  const int32_t count = parent->ControlCount();
  // The earlier state of the flag is remembered, so that a nested call doesn't clear a mark set by
  // an outer one.
  const bool wasPainting = parent->ControlState.Contains(csPaintCopy);
  parent->ControlState.Include(csPaintCopy);
  // Marked, the control itself is left out of its parent's painting (it
  // would paint its background again, without end).
  const bool selfMarked = Control->ControlState.Contains(csPaintCopy);
  Control->ControlState.Include(csPaintCopy);
  try {
    const TRect r = Control->BoundsRect();
    HDC dc = Dest->Handle();
    int saved = SaveDC(dc);
    // Shifts the origin so that the parent's point under the control's corner falls on (0, 0) of
    // Dest. For a control at (10, 20) the origin becomes (-10, -20). RestoreDC undoes this and the
    // clipping.
    SetViewportOrgEx(dc, -Control->Left(), -Control->Top(), nullptr);
    const TRect client = parent->ClientRect();
    IntersectClipRect(dc, client.Left, client.Top, client.Right, client.Bottom);
    parent->Perform(WM_ERASEBKGND, WPARAM(reinterpret_cast<uintptr_t>(dc)), 0);
    // Only the parent's own window: its children are painted below, and
    // only those that lie under Control.
    vclutils::WindowPainter::PaintOwnWindow(parent, dc);
    RestoreDC(dc, saved);
    for (int32_t i = 0; i < count; ++i) {
      TControl* c = parent->Controls(i);
      // Controls are listed from back to front, so those after Control lie above it and don't
      // belong to its background.
      if (c == Control) break;
      // Windowed siblings are left out because they paint in windows of their own.
      if (!c || dynamic_cast<TWinControl*>(c) || !c->Visible()) continue;
      TRect both;
      const TRect cb = c->BoundsRect();
      if (!IntersectRect(&both, &cb, &r)) continue;
      const bool had = c->ControlState.Contains(csPaintCopy);
      c->ControlState.Include(csPaintCopy);
      saved = SaveDC(dc);
      // A sibling paints from its own (0, 0), so the origin moves by the distance between the two:
      // one at (15, 25) behind a control at (10, 20) is drawn at (5, 5).
      SetViewportOrgEx(dc, c->Left() - Control->Left(), c->Top() - Control->Top(), nullptr);
      IntersectClipRect(dc, 0, 0, cb.Width(), cb.Height());
      c->Perform(WM_PAINT, WPARAM(reinterpret_cast<uintptr_t>(dc)), 0);
      RestoreDC(dc, saved);
      if (!had) c->ControlState.Exclude(csPaintCopy);
    }
  } catch (...) {
    if (!wasPainting) parent->ControlState.Exclude(csPaintCopy);
    if (!selfMarked) Control->ControlState.Exclude(csPaintCopy);
    throw;
  }
  if (!wasPainting) parent->ControlState.Exclude(csPaintCopy);
  if (!selfMarked) Control->ControlState.Exclude(csPaintCopy);
}

bool ActiveWindowIsOwn() {
  // Every window of the program belongs to its one GUI thread; the active
  // window counts when it is a top-level one.
  HWND active = GetActiveWindow();
  // GetActiveWindow reports only windows of the calling thread, so it gives null while another
  // program is active.
  return active != nullptr && GetParent(active) == nullptr;
}
