/*
 * Builds the dialog's controls, wires their events and keeps the two size fields in step. A typed
 * width or height, or a newly picked proportion, goes through HeightFor or WidthFor, and
 * SetQuietly puts the result in the other field so that the two change handlers do not set each
 * other off. CheckBut makes the background controls follow the radio buttons. No picture is made
 * here: the choices stay in the controls, and the size is read through NewWidth and NewHeight.
 */
#include "app/NewImageUnit.h"

#include "app/FormKit.h"
#include "app/Im_rasm.h"
#include "app/MainUnit.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TNewImageForm* NewImageForm = nullptr;

namespace newimageunit_cpp {

// Width over height: a width of 1618 goes with a height of 1000.
constexpr double kGolden = 1.618;
enum { kFree, kSquare, kGoldenRatio };

}  // namespace newimageunit_cpp

using namespace newimageunit_cpp;

TNewImageForm::TNewImageForm(TComponent* AOwner) : TDialogBase(AOwner, "NewImageForm", "New Project", 330, 352) {
  TGroupBox* size = AddGroup("Size and Proportions", 8, 8, 314, 112);
  AddLabel(size, "Width", 12, 23);
  ImageWidth = Place<TEdit>(this, size, 90, 20, 80, 21, "ImageWidth");
  UpDown1 = AddUpDown(this, ImageWidth, "UpDown1", 2000);
  UpDown1->SetPosition(640);
  AddLabel(size, "Height", 12, 51);
  ImageHeight = Place<TEdit>(this, size, 90, 48, 80, 21, "ImageHeight");
  UpDown2 = AddUpDown(this, ImageHeight, "UpDown2", 2000);
  UpDown2->SetPosition(480);
  AddLabel(size, "Proportion", 12, 81);
  ComboBox1 = Place<TComboBox>(this, size, 90, 78, 140, 21, "ComboBox1");
  ComboBox1->SetStyle(csDropDownList);
  // An item's position is its index into ProportionFactor's table and matches the enum above, so
  // items, factors and enum have to be changed together.
  for (const char* s : {"Free", "Square", "Golden Ratio", "9:12", "10:15", "15:21", "16:9"}) ComboBox1->Items()->Add(s);
  ComboBox1->SetItemIndex(0);

  TGroupBox* back = AddGroup("Background", 8, 128, 314, 180);
  OneTone = Place<TRadioButton>(this, back, 12, 22, 120, 17, "OneTone");
  OneTone->SetCaption("Solid Color");
  OneTone->SetChecked(true);
  Panel1 = Place<TPanel>(this, back, 150, 20, 40, 21, "Panel1");
  SpeedButton1 = Place<TSpeedButton>(this, back, 196, 20, 23, 21, "SpeedButton1");
  Grad = Place<TRadioButton>(this, back, 12, 56, 120, 17, "Grad");
  Grad->SetCaption("Gradient");
  Panel2 = Place<TPanel>(this, back, 150, 54, 40, 21, "Panel2");
  SpeedButton2 = Place<TSpeedButton>(this, back, 196, 54, 23, 21, "SpeedButton2");
  Panel3 = Place<TPanel>(this, back, 226, 54, 40, 21, "Panel3");
  SpeedButton4 = Place<TSpeedButton>(this, back, 272, 54, 23, 21, "SpeedButton4");
  ComboBox2 = Place<TComboBox>(this, back, 150, 84, 145, 21, "ComboBox2");
  ComboBox2->SetStyle(csDropDownList);
  ComboBox2->Items()->Add("Left-Right Style");
  ComboBox2->Items()->Add("Top-Bottom Style");
  ComboBox2->SetItemIndex(0);
  Tile = Place<TRadioButton>(this, back, 12, 122, 120, 17, "Tile");
  Tile->SetCaption("Texture");
  Edit1 = Place<TEdit>(this, back, 12, 146, 254, 21, "Edit1");
  Edit1->ReadOnly = true;
  SpeedButton3 = Place<TSpeedButton>(this, back, 272, 146, 23, 21, "SpeedButton3");
  // The panels are the colour swatches: their Color is itself the stored choice, which PickColor
  // reads and writes.
  for (TPanel* p : {Panel1, Panel2, Panel3}) {
    p->SetCaption("");
    p->SetBevelOuter(bvLowered);
    p->SetColor(clWhite);
  }
  for (TSpeedButton* b : {SpeedButton1, SpeedButton2, SpeedButton4, SpeedButton3}) b->SetCaption("...");

  OpenPictureDialog = new TOpenPictureDialog(this);
  OpenPictureDialog->SetName("OpenPictureDialog");
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
  Button1 = AddButton("Button1", "OK", 160, 318, mrOk);
  Button1->SetDefault(true);
  Button2 = AddButton("Button2", "Cancel", 247, 318, mrCancel);
  Button2->SetCancel(true);

  OnActivate = [this](TObject* s) { FormActivate(s); };
  for (TRadioButton* r : {OneTone, Grad, Tile}) r->OnClick = [this](TObject*) { CheckBut(); };
  ImageWidth->OnChange = [this](TObject* s) { ImageWidthChange(s); };
  ImageHeight->OnChange = [this](TObject* s) { ImageHeightChange(s); };
  // A new proportion keeps the width and recomputes the height from it.
  ComboBox1->OnChange = [this](TObject* s) { ImageWidthChange(s); };
  SpeedButton1->OnClick = [this](TObject* s) { SpeedButton1Click(s); };
  SpeedButton2->OnClick = [this](TObject* s) { SpeedButton2Click(s); };
  SpeedButton4->OnClick = [this](TObject* s) { SpeedButton4Click(s); };
  SpeedButton3->OnClick = [this](TObject* s) { SpeedButton3Click(s); };
}

// The proportion goes back to "Free" at each activation, while sizes, colours and the kind of
// background stay as they were left. The constructor does not call CheckBut, so the enabled states
// are first set here.
void TNewImageForm::FormActivate(TObject*) {
  ComboBox1->SetItemIndex(0);
  ComboBox2->SetItemIndex(0);
  CheckBut();
  OpenPictureDialog->InitialDir = StateFolder();
}

void TNewImageForm::CheckBut() {
  SpeedButton1->SetEnabled(OneTone->Checked());
  const bool grad = Grad->Checked();
  SpeedButton2->SetEnabled(grad);
  SpeedButton4->SetEnabled(grad);
  ComboBox2->SetEnabled(grad);
  SpeedButton3->SetEnabled(Tile->Checked());
  Edit1->SetEnabled(Tile->Checked());
}

// The decimals are rounded ratios: a width of 1000 gives 670 for "10:15" and 560 for "16:9". An
// index outside the table, such as -1 for no selection, gives 0 like "Free".
double TNewImageForm::ProportionFactor(int32_t Index) {
  static const double factors[] = {0, 1, 1 / kGolden, 0.75, 0.67, 0.71, 0.56};
  return Index >= 0 && Index < int32_t(std::size(factors)) ? factors[Index] : 0;
}

// For "9:12" a width of 640 gives 640 * 0.75 = 480.
int32_t TNewImageForm::HeightFor(int32_t Index, int32_t Width) {
  if (Index == kGoldenRatio) return int32_t(Round(Width / kGolden));
  const double f = ProportionFactor(Index);
  return f == 0 ? Width : int32_t(Round(Width * f));
}

// Undoes HeightFor up to rounding: 480 / 0.75 is 640 again, but for "16:9" a width of 1 gives a
// height of 1, which gives a width of 2. The test for 0 also guards the division.
int32_t TNewImageForm::WidthFor(int32_t Index, int32_t Height) {
  if (Index == kGoldenRatio) return int32_t(Round(Height * kGolden));
  const double f = ProportionFactor(Index);
  return f == 0 ? Height : int32_t(Round(Height / f));
}

void TNewImageForm::SetQuietly(TEdit* Edit, const std::string& Text) {
  TNotifyEvent hook = std::move(Edit->OnChange);
  // Cleared explicitly, since a move alone does not promise to leave the handler empty.
  Edit->OnChange = nullptr;
  Edit->SetText(Text);
  Edit->OnChange = std::move(hook);
}

void TNewImageForm::ImageWidthChange(TObject*) {
  const int32_t index = ComboBox1->ItemIndex();
  int32_t w = 0;
  // Text that is no number, such as a field emptied while typing, leaves the other side as it is.
  if (index <= kFree || !TryStrToInt(Trim(ImageWidth->Text()), w)) return;
  SetQuietly(ImageHeight, IntToStr(HeightFor(index, w)));
}

void TNewImageForm::ImageHeightChange(TObject*) {
  const int32_t index = ComboBox1->ItemIndex();
  int32_t h = 0;
  if (index <= kFree || !TryStrToInt(Trim(ImageHeight->Text()), h)) return;
  SetQuietly(ImageWidth, IntToStr(WidthFor(index, h)));
}

int32_t TNewImageForm::NewWidth() const { return UpDownValue(UpDown1); }
int32_t TNewImageForm::NewHeight() const { return UpDownValue(UpDown2); }

// The dialog opens on the swatch's present colour, and Cancel leaves the swatch alone.
void TNewImageForm::PickColor(TPanel* Swatch) {
  ColorDialog1->Color = Swatch->Color();
  if (ColorDialog1->Execute()) Swatch->SetColor(ColorDialog1->Color);
}

void TNewImageForm::SpeedButton1Click(TObject*) { PickColor(Panel1); }
void TNewImageForm::SpeedButton2Click(TObject*) { PickColor(Panel2); }
void TNewImageForm::SpeedButton4Click(TObject*) { PickColor(Panel3); }

void TNewImageForm::SpeedButton3Click(TObject*) {
  // Edit1 gets the bare file name for display; the full path stays in OpenPictureDialog->FileName.
  if (OpenPictureDialog->Execute()) Edit1->SetText(ExtractFileName(OpenPictureDialog->FileName));
}
