#pragma once
// The fading button's drawing routines and its fade thread.
#include <cstdint>
#include <functional>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Graphics.h"

// The drawing styles of TLbButton.
enum TLbButtonStyle { bsNormal, bsEncarta, bsModern, bsOld, bsShape, bsQuicken };
// Glyph position and stock kinds: the framework's own enumerations (the same
// names and order: blGlyphLeft..blGlyphBottom, bkCustom..bkAll).
using TLbButtonLayout = TButtonLayout;
using TLbButtonKind = TBitBtnKind;
enum TLbColorStyle {
  lcsCustom,
  lcsGold,
  lcsChrome,
  lcsBlue,
  lcsRed,
  lcsUltraFlat1,
  lcsUltraFlat2,
  lcsUltraFlatXP,
  lcsAqua,
  lcsDefault,
  lcsQuicken
};

// Steps a fading button: until terminated, it sleeps 30 ms of the
// application clock and runs the callback on the GUI thread. Created
// suspended (Start runs it); Suspend from the GUI thread parks it at its next
// check, Resume wakes it.
class TLbButtonThread : public TThread {
 public:
  TLbButtonThread(std::function<void()> Callback, TObject* Button);
  ~TLbButtonThread() override;
  TObject* Button() const { return FButton; }
  // Terminates the thread and waits for it, serving the GUI thread's queue;
  // nothing for a thread never started.
  void Stop() { StopThread(); }

 protected:
  void Execute() override;

 private:
  std::function<void()> FCallback;
  TObject* FButton;
};

// Each of red, green and blue: Trunc((1 - Level / 8) * From + Level / 8 * To).
TColor FadeColor(TColor From, TColor To, int32_t Level);
// Fills the rectangle with 32 horizontal bands from colour From in its top
// row to colour To in its bottom row; the components step by
// (To - From) / 31, truncated.
void PaintGradient(TCanvas* Canvas, const TRect& Rect, TColor From, TColor To);
// Draws cell Cell (CellWidth wide, the glyph's height high) of Glyph at
// (X, Y), leaving out the colour of the cell's bottom-left pixel.
void DrawGlyphCell(TCanvas* Canvas, TBitmap* Glyph, int32_t Cell, int32_t CellWidth, int32_t X, int32_t Y);
