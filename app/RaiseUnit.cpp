/*
 * Builds the relief border dialog and turns its controls into a framed copy of the unframed
 * picture. Preview and OK share ButtonYESClick, which calls MakeRelief and hands the result to
 * FSaved, the holder of the canvas background from before the dialog. OKIt then commits the frame,
 * while CancelRestore gives the kept pixels back. FormActivate has to prepare FSaved before a
 * preview can be replaced or undone.
 */
#include "app/RaiseUnit.h"

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TRaiser* Raiser = nullptr;

TRaiser::TRaiser(TComponent* AOwner) : TForm(AOwner) {
  SetName("Raiser");
  SetCaption("Relief Borders");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(281);
  SetClientHeight(196);

  GroupBox1 = Place<TGroupBox>(this, this, 8, 8, 265, 142, "GroupBox1");
  GroupBox1->SetCaption("Properties");
  Place<TLabel>(this, GroupBox1, 12, 24, 100, 13)->SetCaption("Thickness (%)");
  Edit1 = Place<TEdit>(this, GroupBox1, 120, 20, 49, 21, "Edit1");
  UpDown1 = Place<TUpDown>(this, GroupBox1, 169, 20, 16, 21, "UpDown1");
  UpDown1->SetMin(1);
  UpDown1->SetMax(39);
  UpDown1->SetAssociate(Edit1);
  UpDown1->SetPosition(3);
  // A radio button despite its name: it shares GroupBox1 with OutBor, so checking one clears the
  // other, and the code reads just OutBor to tell the two modes apart.
  CheckBox1 = Place<TRadioButton>(this, GroupBox1, 12, 50, 110, 17, "CheckBox1");
  CheckBox1->SetCaption("Frame inside");
  CheckBox1->SetChecked(true);
  OutBor = Place<TRadioButton>(this, GroupBox1, 130, 50, 110, 17, "OutBor");
  OutBor->SetCaption("Frame outside");
  Place<TLabel>(this, GroupBox1, 12, 80, 100, 13)->SetCaption("Color");
  Panel2 = Place<TPanel>(this, GroupBox1, 120, 76, 41, 21, "Panel2");
  Panel2->SetCaption("");
  Panel2->SetBevelOuter(bvLowered);
  Panel2->SetColor(clSilver);
  Sb2 = Place<TSpeedButton>(this, GroupBox1, 164, 76, 23, 21, "Sb2");
  Sb2->SetCaption("...");
  BCol = new TColorDialog(this);
  BCol->SetName("BCol");
  Place<TLabel>(this, GroupBox1, 12, 110, 100, 13)->SetCaption("Border (%)");
  Edit2 = Place<TEdit>(this, GroupBox1, 120, 106, 49, 21, "Edit2");
  Gran = Place<TUpDown>(this, GroupBox1, 169, 106, 16, 21, "Gran");
  Gran->SetMin(0);
  Gran->SetMax(100);
  Gran->SetAssociate(Edit2);
  Gran->SetPosition(0);

  Button3 = Place<TButton>(this, this, 8, 162, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  framekit::PlaceOkCancel(this, "ButtonYES", 110, 162, ButtonYES, Button2);

  framekit::FollowTypedText(UpDown1, Edit1);
  framekit::FollowTypedText(Gran, Edit2);
  CheckBox1->OnClick = [this](TObject*) { UpdateEnabling(); };
  OutBor->OnClick = [this](TObject*) { UpdateEnabling(); };
  Sb2->OnClick = [this](TObject* s) { Sb2Click(s); };
  Button3->OnClick = [this](TObject* s) { ButtonYESClick(s); };
  ButtonYES->OnClick = [this](TObject* s) { OKIt(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  FShowing.Bind(
      this, [this] { FormActivate(); }, [this] { CancelRestore(); }, [this] { FSaved.Release(); });
  // CheckBox1 was checked before its OnClick was assigned, so no handler has set the enabled
  // states yet.
  UpdateEnabling();
}

void TRaiser::UpdateEnabling() {
  const bool outside = OutBor->Checked();
  Sb2->SetEnabled(outside);
  Gran->SetEnabled(outside);
  Edit2->SetEnabled(outside);
}

void TRaiser::FormActivate() {
  FSaved.Prepare();
  UpdateEnabling();
}

// Brings back the bottom layer that a preview hid, then returns the kept background.
void TRaiser::CancelRestore() {
  MainForm->ShowBottomLayer();
  MainForm->ImgView->Invalidate();
  // Cancel's button and the closing both restore; the first gives the kept
  // pixels back and the second finds none.
  FSaved.Restore();
}

std::unique_ptr<TBitmap32> TRaiser::AddBorder(TBitmap32* Photo, int32_t P) {
  const int32_t w = Photo->Width(), h = Photo->Height();
  // W * p is an integer product; the margin grows with g.
  const int32_t m = Round(double(w * P) * (double(Gran->Position()) / 100 + 1) / 100);
  auto b = std::make_unique<TBitmap32>();
  b->SetSizeForOverwrite(w + 2 * m, h + 2 * m);  // every pixel cleared to the colour
  b->ClearWith(WinColorToColor32(Panel2->Color()));
  Photo->DrawToAt(b.get(), m, m);
  return b;
}

std::unique_ptr<TBitmap32> TRaiser::MakeRelief(TBitmap32* Photo) {
  const int32_t p = UpDown1->Position();
  // The ring count comes from the photo's width alone, even for a tall photo: p = 3 on 800 x 1200
  // gives 24. It is taken before the margin is added, so the wider picture does not thicken the
  // bevel.
  const int32_t n = Round(p * (double(Photo->Width()) / 100));
  if (OutBor->Checked()) {
    std::unique_ptr<TBitmap32> b = AddBorder(Photo, p);
    framekit::RaiseRings(b.get(), n);
    return b;
  }
  auto b = std::make_unique<TBitmap32>();
  framekit::CopyRaised(*Photo, *b, n);
  return b;
}

std::string TRaiser::Settings() const {
  // The initial controls give "3|inside|12632256|0". A setting that affects the relief must be
  // part of this text, or OK would keep a preview that no longer matches.
  return IntToStr(UpDown1->Position()) + "|" + (OutBor->Checked() ? "outside" : "inside") + "|" +
         IntToStr(int32_t(ColorToRGB(Panel2->Color()))) + "|" + IntToStr(Gran->Position());
}

void TRaiser::ButtonYESClick(TObject*) {
  framekit::BuildOrStay(this, [this] {
    TMainForm* f = MainForm;
    // OK's button has set the result before its handler runs; Preview
    // records nothing. OK right after a preview of the same settings keeps
    // that preview.
    const bool ok = ModalResult == mrOk;
    const std::string settings = Settings();
    std::unique_ptr<TBitmap32> framed;
    // Each build starts from the unframed picture, so repeated previews do not stack borders. When
    // framed stays null, the preview already on the canvas is kept, yet OK still records its undo
    // step.
    if (!ok || !FSaved.Built(settings)) framed = MakeRelief(f->UnframedPicture.get());
    f->HideBottomLayer();
    if (ok) f->RecordCanvasUndo("FRAME");
    if (framed) {
      FSaved.Replace(*framed);
      FSaved.MarkBuilt(settings);
    }
  });
}

void TRaiser::OKIt(TObject* Sender) {
  ButtonYESClick(Sender);
  // Preview calls ButtonYESClick directly; here the result is tested again after the build, so the
  // frame is committed only if it is still mrOk.
  if (ModalResult != mrOk) return;
  MainForm->CommitPaintedFrame();
}

void TRaiser::Button2Click(TObject*) { CancelRestore(); }

void TRaiser::Sb2Click(TObject*) {
  BCol->Color = Panel2->Color();
  // The panel's own colour is the stored setting that AddBorder and Settings read; cancelling the
  // colour dialog leaves it as it was.
  if (BCol->Execute()) Panel2->SetColor(BCol->Color);
}
