#pragma once
// What the framing tools share: tiling a picture file over a bitmap, the
// list of the 38 pattern icons, the
// three-way fill (colour or gradient, texture, pattern) with the enabling
// of its controls, the rules a tool dialog follows while it is shown, and
// the settings their thumbnail browsers have in common.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Gradient.h"
#include "components/Thumbview.h"
#include "gfx32/Gfx32.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"

// Tiles the picture in FileName (any format of the picture registry) over
// Bitmap from its top-left corner with the picture's own draw mode; the last
// row and column are cut at Bitmap's edges. False, with nothing drawn, when
// no such file exists or the picture has no pixels. A file that exists but
// cannot be read raises the picture registry's error.
bool TilePictureFile(const std::string& FileName, TBitmap32* Bitmap);
// The same tiling drawn over the Areas of Bitmap only (the tiles keep their
// places from Bitmap's corner).
bool TilePictureFile(const std::string& FileName, TBitmap32* Bitmap, const std::vector<TRect>& Areas);

// GradientDown, the top-to-bottom gradient, lives in the gradient unit.

namespace framekit {

// The message of a frame that would be thinner than one pixel.
extern const char* const kThinFrameMessage;

constexpr int32_t kPatternCount = 38;

// Pattern Number (1..38): the program folder (ending with a separator)
// followed by "/Patterns/pat", the number and ".bmp".
std::string PatternFile(int32_t Number);

// Clears List and Images, then for each pattern 1..38 adds a 16 x 16 icon
// (the pattern drawn stretched to twice its size from the top-left corner,
// so the icon shows its top-left quarter) and a list item captioned with
// the pattern number. A pattern that cannot be loaded stops the list there
// and raises; the patterns before it stay listed.
void FillPatternList(TListView* List, TImageList* Images);

// The controls of the three-way fill, by their names on the forms.
struct TFillControls {
  TRadioButton* Gradient = nullptr;   // "Use color / gradient"
  TRadioButton* Texturka = nullptr;   // "Use texture"
  TRadioButton* CheckBox1 = nullptr;  // "Use pattern"
  TPanel* k1 = nullptr;               // gradient top colour
  TPanel* k2 = nullptr;               // gradient bottom colour
  TSpeedButton* SpeedButton2 = nullptr;
  TSpeedButton* SpeedButton4 = nullptr;
  TButton* Button4 = nullptr;  // "Select texture"
  TListView* ListView1 = nullptr;
  TEdit* Edit3 = nullptr;  // the texture's file name
};

// The fill's controls on a form: a 41 x 21 lowered colour swatch, the
// 23 x 21 "..." button that chooses its colour, a 150 x 17 radio button.
TPanel* Swatch(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, const char* Name, TColor Color);
TSpeedButton* ColorButton(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, const char* Name);
TRadioButton* Radio(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, const char* Name, const char* Caption);

// The fill controls of a dialog that names them as TFillControls does.
template <class TDialog>
TFillControls FillControlsOf(const TDialog* D) {
  TFillControls c;
  c.Gradient = D->Gradient;
  c.Texturka = D->Texturka;
  c.CheckBox1 = D->CheckBox1;
  c.k1 = D->k1;
  c.k2 = D->k2;
  c.SpeedButton2 = D->SpeedButton2;
  c.SpeedButton4 = D->SpeedButton4;
  c.Button4 = D->Button4;
  c.ListView1 = D->ListView1;
  c.Edit3 = D->Edit3;
  return c;
}

// Enables the controls of the chosen fill and disables the other fills':
// Gradient enables k1, k2, SpeedButton2 and SpeedButton4; Texturka enables
// Button4; CheckBox1 enables ListView1.
void UpdateObj(const TFillControls& C);

// The pattern the list stands for: the selected item's index + 1, or 1
// when no item is selected.
int32_t SelectedPattern(const TFillControls& C);

// A picture file tiled over a bitmap as TilePictureFile tiles it, the file
// read once however many areas are painted.
class TTiling {
 public:
  // Reads FileName (nothing when no such file exists); a file that exists
  // but cannot be read raises the picture registry's error.
  explicit TTiling(const std::string& FileName);
  // Whether the file was read and has pixels.
  bool Loaded() const { return FLoaded; }
  // The tiles over the Areas of Bitmap, from its top-left corner.
  void Paint(TBitmap32* Bitmap, const std::vector<TRect>& Areas) const;
  // The same over one area without telling Bitmap's watchers: areas that
  // do not meet may be painted side by side.
  void PaintArea(TBitmap32* Bitmap, const TRect& Area) const;

 private:
  TBitmap32 FTile;
  bool FLoaded = false;
  // An opaque tile's rows repeated across some 256 pixels (FRowsWidth, a
  // whole number of tiles); empty for a tile drawn otherwise.
  std::vector<TColor32> FRows;
  int32_t FRowsWidth = 0;
};

// The chosen fill of C, its pattern or texture read once, painted over any
// areas of a bitmap as FillByChoice paints them.
class TFillPainter {
 public:
  explicit TFillPainter(const TFillControls& C);
  // Whether painting changes anything: a fill is chosen, and its pattern or
  // texture file exists and has pixels.
  bool Paints() const;
  void Paint(TBitmap32* Bitmap, const std::vector<TRect>& Areas) const;
  // The same over one area without telling Bitmap's watchers: areas that
  // do not meet may be painted side by side.
  void PaintArea(TBitmap32* Bitmap, const TRect& Area) const;

 private:
  std::unique_ptr<TTiling> FPattern, FTexture;
  bool FGradient = false;
  uint32_t FTop = 0, FBottom = 0;  // the gradient's colours as RGB values
  TColor32 FSolid = 0;             // the top colour as an opaque pixel
};

// Fills all of Bitmap by the chosen fill: the selected pattern tiled, one
// opaque colour when k1 and k2 are equal, otherwise GradientDown from k1 to
// k2, or the texture named in Edit3 tiled. False when nothing was painted
// (no fill chosen, or its pattern or texture file missing or without
// pixels): Bitmap is then left as it was.
bool FillByChoice(const TFillControls& C, TBitmap32* Bitmap);
// The same fill painted over the Areas of Bitmap only, each pixel as the
// fill of the whole bitmap would paint it.
bool FillByChoice(const TFillControls& C, TBitmap32* Bitmap, const std::vector<TRect>& Areas);

// The fill's settings as text: which fill, its two colours, the pattern it
// stands for and the texture's file name.
std::string FillSettings(const TFillControls& C);

// The settings the picture on show was last built from, as text: OK with
// the same settings keeps that picture instead of building it again.
class TBuiltFrom {
 public:
  void Mark(std::string Settings) {
    FSettings = std::move(Settings);
    FMarked = true;
  }
  void Clear() {
    FSettings.clear();
    FMarked = false;
  }
  bool Is(const std::string& Settings) const { return FMarked && FSettings == Settings; }

 private:
  std::string FSettings;
  bool FMarked = false;
};

// The parts of Outer outside Hole: at most four rectangles (bands above and
// below the hole across Outer's width, then left and right of it), none
// empty.
std::vector<TRect> RectsAround(const TRect& Outer, const TRect& Hole);

// N nested raised rectangles over the whole of Bitmap: ring k runs from
// (k, k) to (W - k, H - k) with contrast N - 2k, so the outer rings are
// raised with falling contrast and the inner ones, below zero, sunken.
void RaiseRings(TBitmap32* Bitmap, int32_t N);
// What RaiseRings draws on the rows First .. Last - 1 only, the picture
// left unchanged elsewhere: bands of rows may be raised one after another
// or side by side.
void RaiseRingRows(TBitmap32* Bitmap, int32_t N, int32_t First, int32_t Last);
// Out := Photo (its pixels and draw settings) with RaiseRings of N drawn,
// each row raised as soon as it is copied.
void CopyRaised(const TBitmap32& Photo, TBitmap32& Out, int32_t N);

// An up-down whose edit the user types in: each change of the edit's text
// that reads as a number sets the position (held in the range, the edit
// then showing the held value), then After runs. Binds the edit's OnChange.
void FollowTypedText(TUpDown* UpDown, TCustomEdit* Edit, std::function<void()> After = {});

// "OK" named OkName (modal result OK, the Return key) at (X, Y) and
// "Cancel" named Button2 (modal result Cancel, the Esc key) 88 pixels to its
// right, 75 x 25 each, on Form.
void PlaceOkCancel(TForm* Form, const char* OkName, int32_t X, int32_t Y, TButton*& Ok, TButton*& Cancel);

// The rules a framing tool's dialog follows while it is shown.
// - Prepare runs at the first activation after the form was shown; an
//   activation after a nested form or a message box closed over it takes
//   nothing new, so the user's settings and the saved picture stay.
// - CancelRestore runs at every close whose modal result is not OK (the
//   Cancel button, Esc, the window's close box), once the dialog had
//   prepared, so no preview outlives the dialog.
// - Release runs at every close, after CancelRestore.
class TToolShowing {
 public:
  // Binds Form's OnShow, OnActivate and OnClose.
  void Bind(TForm* Form, std::function<void()> Prepare, std::function<void()> CancelRestore,
            std::function<void()> Release = {});
  bool Prepared() const { return FPrepared; }

 private:
  TForm* FForm = nullptr;
  bool FArmed = true;
  bool FPrepared = false;
  std::function<void()> FPrepare, FCancelRestore, FRelease;
};

// The background as it was when a painted-frame tool (Simple Borders,
// Relief Borders, Artistic Frames) was shown, kept for Cancel and for the
// undo step without a copy: until a built frame first replaces the
// background, the background itself is that picture, and the replacement
// moves its pixels here instead of dropping them.
class TKeptBackground {
 public:
  // At the showing: nothing kept yet.
  void Prepare();
  // Framed's pixels and draw settings become the document's background
  // (Framed keeps what is left); the background's own pixels are kept when
  // they are still the picture as shown.
  void Replace(TBitmap32& Framed);
  // Draw writes every pixel of a W x H build into the picture it is given
  // (sizing it when it is not W x H) and raises, if at all, before it
  // writes any. It is given the background itself when that is W x H
  // already and a Replace would drop its pixels (an earlier build on show,
  // or no showing to give them back to): a preview repeated with the same
  // size then makes no new picture and touches no fresh memory. Otherwise
  // it is given a new picture, which Replace then shows. Either way the
  // background ends as after a Replace.
  void Build(int32_t W, int32_t H, const std::function<void(TBitmap32&)>& Draw);
  // The picture as shown: the kept one, else the background itself while
  // the tool shows; nullptr when it is closed.
  TBitmap32* Picture() const;
  // The background as shown again (when a frame replaced it).
  void Restore();
  // At every close.
  void Release();
  // The background on show was built by the tool from Settings (after
  // Replace); a Replace, Restore, Prepare or Release forgets it.
  void MarkBuilt(std::string Settings) { FBuilt.Mark(std::move(Settings)); }
  // Whether the background on show is the tool's build from Settings.
  bool Built(const std::string& Settings) const { return FShowing && FBuilt.Is(Settings); }

 private:
  std::unique_ptr<TBitmap32> FPixels;
  bool FShowing = false;
  TBuiltFrom FBuilt;
};

// Runs Build for an OK button: when it raises, the error is shown, the
// form's modal result goes back to none (the dialog stays open) and the
// answer is false.
bool BuildOrStay(TForm* Form, const std::function<void()>& Build);

// Return and Esc while View has the focus press Ok and Cancel: the browser
// takes every key for its arrows, so without this a dialog whose browser
// has the focus could be neither confirmed nor left by the keyboard. Sets
// Form's KeyPreview and binds its OnKeyDown.
void PassDialogKeys(TForm* Form, TTHumbview* View, TButton* Ok, TButton* Cancel);

// The settings the tools' thumbnail browsers share: sorted by file name,
// tiles as buttons 4 pixels apart, titles below; Size, the scrolling and
// MinMemory are the dialog's own.
void SetToolViewSettings(TTHumbview* View, TPercent Size, TScrollMode Scroll, bool MinMemory);

}  // namespace framekit
