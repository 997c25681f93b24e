/*
 * Builds the simple border dialog, keeps its settings consistent and runs preview, commit and
 * cancel. The pixels are drawn by MainForm from the unframed picture, while FSaved holds the
 * earlier background and remembers which settings the current preview was built from. Preview
 * paints through FSaved.Build; OK reuses that preview when the settings still match and otherwise
 * builds anew, then commits. Cancel restores the background, which FormActivate must have
 * prepared.
 */
#include "app/SimBordr.h"

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "app/Textures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TSbor* Sbor = nullptr;

namespace simbordr_cpp {

// An edit with its up-down at the edit's right.
void SpinEdit(TSbor* Form, int32_t X, int32_t Y, const char* EditName, const char* UpDownName, int32_t Min,
              int32_t Max, int32_t Position, TEdit*& Edit, TUpDown*& UpDown) {
  // Edit and UpDown are reference parameters, so the form's own members receive the new controls.
  Edit = Place<TEdit>(Form, Form, X, Y, 49, 21, EditName);
  UpDown = Place<TUpDown>(Form, Form, X + 49, Y, 16, 21, UpDownName);
  UpDown->SetMin(Min);
  UpDown->SetMax(Max);
  UpDown->SetAssociate(Edit);
  UpDown->SetPosition(Position);
}

}  // namespace simbordr_cpp

using namespace simbordr_cpp;

TSbor::TSbor(TComponent* AOwner) : TForm(AOwner) {
  SetName("Sbor");
  SetCaption("Simple Borders");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(433);
  SetClientHeight(318);

  Label1 = Place<TLabel>(this, this, 12, 15, 90, 13, "Label1");
  Label1->SetCaption("Border width:");
  SpinEdit(this, 112, 12, "Edit1", "Wd", 1, 1000, 20, Edit1, Wd);
  Label2 = Place<TLabel>(this, this, 12, 43, 90, 13, "Label2");
  Label2->SetCaption("Inner border:");
  SpinEdit(this, 112, 40, "Edit2", "Cont", 0, 1000, 3, Edit2, Cont);
  Panel1 = framekit::Swatch(this, this, 190, 40, "Panel1", clWhite);
  SpeedButton1 = framekit::ColorButton(this, this, 234, 40, "SpeedButton1");
  Relief = Place<TCheckBox>(this, this, 270, 14, 150, 17, "Relief");
  Relief->SetCaption("Relief borders");

  GroupBox1 = Place<TGroupBox>(this, this, 8, 72, 417, 200, "GroupBox1");
  GroupBox1->SetCaption("Fill");
  Gradient = framekit::Radio(this, GroupBox1, 12, 20, "Gradient", "Use color / gradient");
  Gradient->SetChecked(true);
  const TColor blue = TColor(16744448);
  k1 = framekit::Swatch(this, GroupBox1, 170, 18, "k1", blue);
  SpeedButton2 = framekit::ColorButton(this, GroupBox1, 214, 18, "SpeedButton2");
  k2 = framekit::Swatch(this, GroupBox1, 246, 18, "k2", blue);
  SpeedButton4 = framekit::ColorButton(this, GroupBox1, 290, 18, "SpeedButton4");
  Texturka = framekit::Radio(this, GroupBox1, 12, 48, "Texturka", "Use texture");
  Button4 = Place<TButton>(this, GroupBox1, 170, 45, 100, 23, "Button4");
  Button4->SetCaption("Select texture");
  Edit3 = Place<TEdit>(this, GroupBox1, 280, 46, 120, 21, "Edit3");
  // This hidden edit carries the file name chosen in the texture dialog.
  Edit3->SetText("Edit3");
  Edit3->SetVisible(false);
  CheckBox1 = framekit::Radio(this, GroupBox1, 12, 78, "CheckBox1", "Use pattern");
  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  ImageList1->SetSize(16, 16);
  ListView1 = Place<TListView>(this, GroupBox1, 12, 98, 393, 92, "ListView1");
  ListView1->SetViewStyle(vsSmallIcon);
  ListView1->LargeImages = ImageList1;
  ListView1->SmallImages = ImageList1;
  ListView1->HideSelection = false;
  ListView1->ReadOnly = true;

  Button3 = Place<TButton>(this, this, 8, 284, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  framekit::PlaceOkCancel(this, "Button1", 262, 284, Button1, Button2);
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");

  // The width gets an extra callback because the limit of the inner border depends on it; nothing
  // depends on Cont in turn.
  framekit::FollowTypedText(Wd, Edit1, [this] { Edit1Change(this); });
  framekit::FollowTypedText(Cont, Edit2);
  for (TRadioButton* r : {Gradient, Texturka, CheckBox1}) r->OnClick = [this](TObject*) { UpdateObj(); };
  SpeedButton1->OnClick = [this](TObject*) { ChooseColor(Panel1); };
  SpeedButton2->OnClick = [this](TObject*) { ChooseColor(k1); };
  SpeedButton4->OnClick = [this](TObject*) { ChooseColor(k2); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
  FShowing.Bind(
      this, [this] { FormActivate(); }, [this] { CancelRestore(); }, [this] { FSaved.Release(); });
}

// One bundle of the fill controls serves UpdateObj, Settings and the builder, so they all look at
// the same controls.
framekit::TFillControls TSbor::Fill() const { return framekit::FillControlsOf(this); }

void TSbor::FormCreate(TObject*) { framekit::FillPatternList(ListView1, ImageList1); }

void TSbor::UpdateObj() { framekit::UpdateObj(Fill()); }

// The inner border lies within the border width, so its limit stays one below it and at least one
// pixel of the fill remains: width 20 allows 19, and width 1 allows 0.
void TSbor::Edit1Change(TObject*) { Cont->SetMax(std::max<int32_t>(0, Wd->Position() - 1)); }

void TSbor::FormActivate() {
  TBitmap32* background = MainForm->ImgView->Bitmap();
  // An empty pattern list has no item 0 to select.
  if (ListView1->Items()->Count() > 0) ListView1->SetSelected(ListView1->Items()->Item(0));
  FSaved.Prepare();
  UpdateObj();
  // The defaults scale with the canvas background: 1200 pixels across give a width of 100, a limit
  // of 99 and an inner border of Round(100 / 14) = 7. The limit is renewed before Cont's position
  // is set, because the old one belongs to the previous width.
  Wd->SetPosition(Round(double(background->Width()) / 12));
  Cont->SetMax(std::max<int32_t>(0, Wd->Position() - 1));
  Cont->SetPosition(Round(double(Wd->Position()) / 14));
}

void TSbor::CancelRestore() {
  // Cancel's button and the closing both restore; the first gives the kept
  // pixels back and the second finds none.
  FSaved.Restore();
  MainForm->ShowBottomLayer();
  MainForm->ImgView->Invalidate();
}

void TSbor::ChooseColor(TPanel* Swatch) {
  ColorDialog1->Color = Swatch->Color();
  // Settings reads Panel1's colour straight from the swatch, so a confirmed choice takes effect
  // here and a cancelled one changes nothing.
  if (ColorDialog1->Execute()) Swatch->SetColor(ColorDialog1->Color);
}

std::string TSbor::Settings() const {
  // After the fill's own text come width, inner width, inner colour and relief, for example
  // "|20|3|16777215|flat" with the constructor's values. A new control that changes the border
  // must be added here, or OK would reuse an outdated preview.
  return framekit::FillSettings(Fill()) + "|" + IntToStr(Wd->Position()) + "|" + IntToStr(Cont->Position()) + "|" +
         IntToStr(int32_t(ColorToRGB(Panel1->Color()))) + "|" + (Relief->Checked() ? "relief" : "flat");
}

void TSbor::Button1Click(TObject*) {
  framekit::BuildOrStay(this, [this] {
    TMainForm* f = MainForm;
    // Built first, so that a texture that cannot be read changes nothing;
    // right after a preview of the same settings that preview is the border.
    std::unique_ptr<TBitmap32> framed;
    // If the preview matches, framed stays null and Replace is skipped, but the undo step and the
    // commit below still run.
    if (!FSaved.Built(Settings())) framed = f->MakeSimpleBorder(f->UnframedPicture.get());
    f->HideBottomLayer();
    f->RecordCanvasUndo("BORD");
    if (framed) FSaved.Replace(*framed);
    // The commit sits inside the guarded block, so an exception from the build skips it.
    f->CommitPaintedFrame();
  });
}

void TSbor::Button2Click(TObject*) { CancelRestore(); }

void TSbor::Button3Click(TObject*) {
  framekit::BuildOrStay(this, [this] {
    TMainForm* f = MainForm;
    const std::string settings = Settings();
    TBitmap32* photo = f->UnframedPicture.get();
    const int32_t wd = Wd->Position();
    // The border width is added on both sides: an 800 x 600 photo with width 20 needs 840 x 640.
    // Unlike OK, a preview records no undo step and commits nothing.
    FSaved.Build(photo->Width() + 2 * wd, photo->Height() + 2 * wd,
                 [&](TBitmap32& Framed) { f->DrawSimpleBorder(photo, Framed); });
    f->HideBottomLayer();
    // Marked only after the build has returned, with the text taken before it, so a build that
    // throws is not remembered as a valid preview.
    FSaved.MarkBuilt(settings);
  });
}

void TSbor::Button4Click(TObject*) {
  // Leaving the texture dialog without OK keeps the earlier file name.
  if (Textur->ShowModal() == mrOk) Edit3->SetText(Textur->View->SelectedFile());
}
