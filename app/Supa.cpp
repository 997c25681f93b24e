#include "app/Supa.h"

#include <algorithm>

#include "app/BrowserKit.h"
#include "app/FormKit.h"
#include "app/FrameKit.h"
#include "app/MainUnit.h"
#include "app/Turns.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TSuper* Super = nullptr;

namespace supa_cpp {

// Square is Src stretched (linear) to Side x Side.
void StretchSquare(TBitmap32* Src, int32_t Side, TBitmap32& Square) {
  Square.SetSize(Side, Side);
  const TStretchFilter kept = Src->StretchFilter();
  const TDrawMode keptMode = Src->DrawMode();
  Src->SetStretchFilter(sfLinear);
  Src->SetDrawMode(dmOpaque);
  Src->StretchDrawRectTo(&Square, TRect(0, 0, Side, Side), TRect(0, 0, Src->Width(), Src->Height()));
  Src->SetStretchFilter(kept);
  Src->SetDrawMode(keptMode);
  Square.SetDrawMode(keptMode);
}

// Count copies of Tile side by side (Across) or stacked, each drawn with the
// tile's draw mode, stretched into Dst of S.
void Strip(TBitmap32* Tile, int32_t Count, bool Across, TBitmap32& S, const TRect& Dst) {
  const int32_t a = Tile->Width();
  TBitmap32 R;
  R.SetSize(Across ? a * Count : a, Across ? a : a * Count);
  for (int32_t i = 0; i < Count; ++i) Tile->DrawToAt(&R, Across ? i * a : 0, Across ? 0 : i * a);
  R.StretchDrawRectTo(&S, Dst, TRect(0, 0, R.Width(), R.Height()));
}

// The tile pixels of the a x a corner of S at (X0, Y0) for which Owns(x, y)
// holds come from Tile.
template <class TOwns>
void Mitre(TBitmap32* Tile, TBitmap32& S, int32_t X0, int32_t Y0, TOwns Owns) {
  const int32_t a = Tile->Width();
  for (int32_t y = 0; y < a; ++y) {
    const TColor32* src = Tile->PixelPtr(0, y);
    TColor32* dst = S.PixelPtr(X0, Y0 + y);
    for (int32_t x = 0; x < a; ++x)
      if (Owns(x, y)) dst[x] = src[x];
  }
}

}  // namespace supa_cpp

using namespace supa_cpp;

TSuper::TSuper(TComponent* AOwner) : TForm(AOwner) {
  SetName("Super");
  SetCaption("Artistic Frames");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(440);
  SetClientHeight(300);

  FView = Place<TTHumbview>(this, this, 8, 8, 265, 284, "FView");
  FView->SetColor(clWhite);
  FView->SetAlignView(VTNormal);
  FView->AutoScrolling = true;
  FView->AutoHandleKeyb = true;
  framekit::SetToolViewSettings(FView, 40, SMVertical, false);

  Label1 = Place<TLabel>(this, this, 288, 12, 140, 13, "Label1");
  Label1->SetCaption("Frame thickness");
  Edit2 = Place<TEdit>(this, this, 288, 30, 50, 21, "Edit2");
  Dal = Place<TUpDown>(this, this, 338, 30, 16, 21, "Dal");
  Dal->SetMin(1);
  Dal->SetMax(35);
  Dal->SetPosition(10);
  Dal->SetAssociate(Edit2);
  Edit2->SetText("10");

  FITA = Place<TCheckBox>(this, this, 288, 66, 140, 17, "FITA");
  FITA->SetCaption("Fit to window");
  FITA->SetChecked(true);
  CheckBox1 = Place<TCheckBox>(this, this, 288, 90, 140, 17, "CheckBox1");
  CheckBox1->SetCaption("Интерполяция");
  CheckBox1->SetChecked(true);
  CheckBox1->SetVisible(false);

  Button3 = Place<TButton>(this, this, 288, 200, 140, 25, "Button3");
  Button3->SetCaption("Preview");
  Button4 = Place<TButton>(this, this, 288, 267, 66, 25, "Button4");
  Button4->SetCaption("OK");
  Button4->ModalResult = mrOk;
  Button4->SetDefault(true);
  Button2 = Place<TButton>(this, this, 362, 267, 66, 25, "Button2");
  Button2->SetCaption("Cancel");
  Button2->ModalResult = mrCancel;
  Button2->SetCancel(true);

  // The thickness comes first in the tab order and has the focus when the
  // dialog opens; once the tile browser has the focus, which takes every
  // key, Return and Esc are passed to OK and Cancel.
  Edit2->SetTabOrder(0);
  framekit::PassDialogKeys(this, FView, Button4, Button2);

  OnCreate = [this](TObject* s) { FormCreate(s); };
  FShowing.Bind(
      this, [this] { FormActivate(this); }, [this] { Button2Click(this); },
      [this] { FSavedBackground.Release(); });
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  FView->OnDblClick = [this](TObject* s) { Button3Click(s); };
  framekit::FollowTypedText(Dal, Edit2);
}

TSuper::~TSuper() = default;

void TSuper::FormCreate(TObject*) { FView->SetDirectory(browserkit::BrowserFolder("Super")); }

void TSuper::FormActivate(TObject*) { FSavedBackground.Prepare(); }

void TSuper::Button2Click(TObject*) {
  if (!FShowing.Prepared()) return;
  MainForm->ShowBottomLayer();
  // Cancel's button and the closing both restore; the first gives the kept
  // pixels back and the second finds none.
  FSavedBackground.Restore();
  MainForm->ImgView->Changed();
}

int32_t TSuper::FrameThickness(int32_t Percent, int32_t Width) { return Round(Percent / 100.0 * Width); }

std::string TSuper::ChosenTile() {
  if (FView->Selected() < 0) {
    if (FView->Count() == 0)
      throw Exception("There are no frame pictures in the folder " + FView->Directory() + ".");
    FView->SetSelected(0);
  }
  return FView->SelectedFile();
}

void TSuper::BuildFrame(TBitmap32* Photo, TBitmap32* Tile, int32_t Thickness, TStretchFilter Filter,
                        TBitmap32* Out) {
  if (Photo->Empty()) throw Exception("There is no picture to frame.");
  if (Thickness < 1) throw Exception(framekit::kThinFrameMessage);
  if (Tile->Empty()) throw Exception("The frame picture is empty.");
  const int32_t W = Photo->Width(), H = Photo->Height(), t = Thickness;

  // T: the tile, square, never larger than the thickness. A larger tile
  // would build the frame at a/t times the output's size in both directions.
  TBitmap32 T;
  const int32_t a = std::min(Tile->Width(), t);
  if (Tile->Width() == Tile->Height() && Tile->Width() == a) {
    T.Assign(Tile);
  } else {
    StretchSquare(Tile, a, T);
  }

  // S: the enlarged picture measured in tile pixels.
  TBitmap32 S;
  const double scale = double(a) / t;
  S.SetSize(Round(scale * (W + 2 * t)), Round(scale * (H + 2 * t)));
  const int32_t Sw = S.Width(), Sh = S.Height();
  const int32_t ew = Sw - 2 * a, eh = Sh - 2 * a;
  const int32_t nx = Round(double(Sw) / a), ny = Round(double(Sh) / a);

  // Top edge: the tile upright.
  Strip(&T, nx, true, S, TRect(a, 0, a + ew, a));

  // Bottom edge and the bottom halves of the lower corners: flipped top to
  // bottom.
  TBitmap32 D;
  FlipTopBottom(T, D);
  D.SetDrawMode(T.DrawMode());
  Mitre(&D, S, Sw - a, Sh - a, [](int32_t x, int32_t y) { return x <= y; });
  Mitre(&D, S, 0, Sh - a, [a](int32_t x, int32_t y) { return x >= a - 1 - y; });
  Strip(&D, nx, true, S, TRect(a, a + eh, a + ew, 2 * a + eh));

  // Right edge: turned clockwise; the top-right corner's upper half and its
  // anti-diagonal are the upright tile's.
  TurnClockwise(T, D);
  D.SetDrawMode(T.DrawMode());
  Strip(&D, ny, false, S, TRect(a + ew, a, 2 * a + ew, a + eh));
  Mitre(&D, S, Sw - a, 0, [a](int32_t x, int32_t y) { return x >= a - 1 - y; });
  Mitre(&T, S, Sw - a, 0, [a](int32_t x, int32_t y) { return x <= a - 1 - y; });
  Mitre(&D, S, Sw - a, Sh - a, [](int32_t x, int32_t y) { return x >= y; });

  // Left edge: turned counter-clockwise; the top-left corner's diagonal is
  // the upright tile's.
  TurnCounterClockwise(T, D);
  D.SetDrawMode(T.DrawMode());
  Strip(&D, ny, false, S, TRect(0, a, a, a + eh));
  Mitre(&D, S, 0, 0, [](int32_t x, int32_t y) { return x <= y; });
  Mitre(&D, S, 0, Sh - a, [a](int32_t x, int32_t y) { return x <= a - 1 - y; });
  Mitre(&T, S, 0, 0, [](int32_t x, int32_t y) { return x >= y; });

  // The frame at its final size, then the photo into it. Out is written in
  // place, so a picture of the right size keeps its pixel block (the
  // stretch covers every pixel); it leaves with a fresh picture's draw
  // settings.
  TBitmap32 own;
  TBitmap32* O = Out == Photo || Out == Tile ? &own : Out;
  // The frame's opaque stretch writes every pixel: no zero fill first.
  O->SetSizeForOverwrite(W + 2 * t, H + 2 * t);
  S.SetStretchFilter(Filter);
  const TRect whole(0, 0, O->Width(), O->Height());
  if (Filter == sfLinear && Photo->DrawMode() == dmOpaque) {
    // The photo covers its place whole: the frame is stretched around it.
    StretchBilinear(O, whole, &S, TRect(0, 0, Sw, Sh), S.DrawMode(), S.OnPixelCombine, TRect(t, t, t + W, t + H));
    O->Changed();
  } else {
    S.StretchDrawRectTo(O, whole, TRect(0, 0, Sw, Sh));
  }
  Photo->DrawToAt(O, t, t);
  if (O != Out) {
    Out->Assign(O);
  } else {
    // Drawn as a new picture is.
    CopyDrawSettings(*Out, TBitmap32());
    Out->Changed();
  }
}

std::string TSuper::Settings() {
  return ChosenTile() + "|" + IntToStr(Dal->Position()) + "|" + (CheckBox1->Checked() ? "linear" : "nearest");
}

void TSuper::Framing() {
  const std::string settings = Settings();
  TBitmap32* photo = MainForm->UnframedPicture.get();
  const int32_t t = FrameThickness(Dal->Position(), photo->Width());
  if (!photo->Empty() && t < 1) throw Exception(framekit::kThinFrameMessage);
  TBitmap32 tile, framed;
  tile.LoadFromFile(ChosenTile());
  BuildFrame(photo, &tile, t, CheckBox1->Checked() ? sfLinear : sfNearest, &framed);
  // Nothing of the document changes before the frame is built.
  MainForm->HideBottomLayer();
  FSavedBackground.Replace(framed);
  FSavedBackground.MarkBuilt(settings);
  MainForm->ImgView->Changed();
}

void TSuper::Button3Click(TObject*) {
  if (!framekit::BuildOrStay(this, [this] { Framing(); })) return;
  if (FITA->Checked()) MainForm->N35Click(this);
}

void TSuper::Button4Click(TObject*) {
  // The layers go only when the frame is built: a failed build leaves the
  // document as it was and the dialog open. Right after a preview of the
  // same settings that preview is the frame.
  if (!framekit::BuildOrStay(this, [this] {
        if (!FSavedBackground.Built(Settings())) Framing();
      }))
    return;
  MainForm->CommitPaintedFrame();
  if (FITA->Checked()) MainForm->N35Click(this);
}
