// The compact print-preview dialog.
#include "imagelib/io/ieprnform2.h"

#include <cmath>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/ieexif.h"

namespace ieprnform2_cpp {

TGroupBox* Group(TIEPrnFormBase* Form, const std::string& Name, const std::string& Caption, int32_t X, int32_t Y,
                 int32_t W, int32_t H) {
  auto* g = Form->Place<TGroupBox>(Form, Name, X, Y, W, H);
  g->SetCaption(Caption);
  return g;
}

TLabel* Label(TIEPrnFormBase* Form, TWinControl* Parent, const std::string& Name, const std::string& Caption,
              int32_t X, int32_t Y) {
  auto* l = Form->Place<TLabel>(Parent, Name, X, Y, 60, 13);
  l->SetCaption(Caption);
  return l;
}

// The list style allows no typed text, so the selection is read as an item index, and the order of
// Items is what gives each index its meaning.
TComboBox* DropDownList(TIEPrnFormBase* Form, TWinControl* Parent, const std::string& Name, int32_t X, int32_t Y,
                        int32_t W, std::initializer_list<const char*> Items) {
  auto* c = Form->Place<TComboBox>(Parent, Name, X, Y, W, 21);
  c->SetStyle(csDropDownList);
  for (const char* s : Items) c->Items()->Add(s);
  return c;
}

// The buttons share one row at y = 322, so callers give just the horizontal place and the width.
TButton* Button(TIEPrnFormBase* Form, const std::string& Name, const std::string& Caption, int32_t X, int32_t W) {
  auto* b = Form->Place<TButton>(Form, Name, X, 322, W, 25);
  b->SetCaption(Caption);
  return b;
}

// A group box caption: the text with one space on each side. Built by
// appending, as g++ 12 misreads a literal put in front of a string as an
// overlapping copy (-Wrestrict).
std::string Spaced(const std::string& Text) {
  std::string r(1, ' ');
  r += Text;
  r += ' ';
  return r;
}

}  // namespace ieprnform2_cpp

// Builds the dialog at fixed positions. The image is created first and fills the client area as a
// backdrop for the group boxes; FormCreate paints it. Controls made by Place belong to the form
// and go with it.
TfiePrnForm2::TfiePrnForm2(TComponent* AOwner) : TIEPrnFormBase(AOwner) {
  using namespace ieprnform2_cpp;
  SetName("fiePrnForm2");
  SetBorderStyle(bsDialog);
  SetClientWidth(664);
  SetClientHeight(356);
  Font()->SetName("MS Sans Serif");
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };

  Image1 = Place<TImage>(this, "Image1", 0, 0, 664, 356);
  Image1->SetAlign(alClient);

  GroupBox1 = Group(this, "GroupBox1", " Margins (inches) ", 8, 4, 184, 114);
  Label1 = Label(this, GroupBox1, "Label1", "Top", 12, 22);
  Label2 = Label(this, GroupBox1, "Label2", "Left", 12, 46);
  Label3 = Label(this, GroupBox1, "Label3", "Right", 12, 70);
  Label4 = Label(this, GroupBox1, "Label4", "Bottom", 12, 94);
  MakeLengthEdit(GroupBox1, 84, 18, 72, Edit1, UpDown1, "1", 1);
  MakeLengthEdit(GroupBox1, 84, 42, 72, Edit2, UpDown2, "1", 2);
  MakeLengthEdit(GroupBox1, 84, 66, 72, Edit3, UpDown3, "1", 3);
  MakeLengthEdit(GroupBox1, 84, 90, 72, Edit4, UpDown4, "1", 4);

  GroupBox2 = Group(this, "GroupBox2", " Position ", 200, 4, 124, 114);
  // With a pitch of 31, the last column starts at 16 + 62 = 78 and ends at 106, inside the box
  // width of 124; the last row ends at 18 + 62 + 28 = 108 of 114.
  MakePositionButtons(GroupBox2, 16, 18, 28, 31, false, 1);

  GroupBox3 = Group(this, "GroupBox3", " Size ", 8, 122, 316, 100);
  ComboBox1 = DropDownList(this, GroupBox3, "ComboBox1", 12, 18, 180,
                           {"Normal", "Fit to page", "Stretch to page", "Specified size"});
  ComboBox1->OnChange = [this](TObject* Sender) { ComboBox1Change(Sender); };
  Label5 = Label(this, GroupBox3, "Label5", "Width", 12, 50);
  Label6 = Label(this, GroupBox3, "Label6", "Height", 12, 74);
  MakeLengthEdit(GroupBox3, 84, 46, 72, Edit5, UpDown5, "6", 5);
  MakeLengthEdit(GroupBox3, 84, 70, 72, Edit6, UpDown6, "4", 6);
  Label7 = Label(this, GroupBox3, "Label7", "inches", 180, 50);
  Label8 = Label(this, GroupBox3, "Label8", "inches", 180, 74);
  // The starting positions do not matter to the sizes: StepEdit works from the text of the edit
  // and the direction of the click.
  UpDown5->SetPosition(0);
  UpDown6->SetPosition(0);
  // A virtual call in this constructor body reaches this class's own version, which also uses
  // Label5 to Label8, so it has to follow their creation.
  ShowSizeControls(false);

  GroupBox4 = Group(this, "GroupBox4", " Gamma correction ", 8, 226, 154, 54);
  Label9 = Label(this, GroupBox4, "Label9", "Value", 12, 24);
  MakeLengthEdit(GroupBox4, 72, 20, 56, Edit7, UpDown7, "1", 7);
  UpDown7->SetMin(0);
  UpDown7->SetMax(100);

  GroupBox6 = Group(this, "GroupBox6", " Measure units ", 170, 226, 154, 54);
  Label10 = Label(this, GroupBox6, "Label10", "Units", 10, 24);
  ComboBox2 = DropDownList(this, GroupBox6, "ComboBox2", 56, 20, 88, {"Inches", "cm"});
  ComboBox2->OnChange = [this](TObject* Sender) { ComboBox2Change(Sender); };
  // Stays hidden until ActivateExtras finds a unit setting that lets the user choose.
  GroupBox6->SetVisible(false);

  Button1 = Button(this, "Button1", "OK", 8, 75);
  Button1->SetDefault(true);
  // A button's result goes to the form before its OnClick runs, which is why Button1Click can
  // still take it back when printing fails.
  Button1->ModalResult = 1;
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  Button2 = Button(this, "Button2", "Cancel", 90, 75);
  Button2->SetCancel(true);
  // Cancel has no click handler, so the dialog closes without StoreSettings and PrintParams stay
  // as they were.
  Button2->ModalResult = 2;
  Button4 = Button(this, "Button4", "Printer Setup", 172, 152);
  Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };

  GroupBox5 = Group(this, "GroupBox5", " Preview ", 332, 4, 324, 344);
  PictorView1 = Place<TPictorView>(GroupBox5, "PictorView1", 2, 15, 320, 327);
  PictorView1->SetAlign(alClient);
  PrinterSetupDialog1 = new TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");
}

// Paints the backdrop at the size of the image and gives the preview pane a background to match. A
// setting other than 1 or 2 leaves both as they are.
void TfiePrnForm2::FormCreate(TObject*) {
  const int32_t w = Image1->Width(), h = Image1->Height();
  if (IEDialogsBackground == 1) {
    PictorView1->SetBackground(clWhite);
    IEPaintLinedBackground(Image1->Picture()->Bitmap(), w, h);
  } else if (IEDialogsBackground == 2) {
    PictorView1->SetBackground(TColor(0xC0C0C0));
    IEPaintBrushedBackground(Image1->Picture()->Bitmap(), w, h);
  }
}

void TfiePrnForm2::ShowSizeControls(bool Show) {
  // The base class handles the edits and up-downs; the labels must follow, or captions and units
  // would stand beside empty places.
  TIEPrnFormBase::ShowSizeControls(Show);
  for (TLabel* l : {Label5, Label6, Label7, Label8}) {
    l->SetEnabled(Show);
    l->SetVisible(Show);
  }
}

// Kept apart from Localize because the captions depend on the unit as well as the language, and
// ComboBox2Change has to refresh them when the unit alone changes. Both Language and MeasureUnit
// must be up to date before the call.
void TfiePrnForm2::UpdateUnitCaptions() {
  const std::string margins = IEGetLanguageWord(92, Language);
  if (MeasureUnit == ieduCm || MeasureUnit == ieduSelectableDefCm) {
    GroupBox1->SetCaption(ieprnform2_cpp::Spaced(margins + " (cm)"));
    Label7->SetCaption("cm");
    Label8->SetCaption("cm");
  } else {
    const std::string inches = IEGetLanguageWord(93, Language);
    GroupBox1->SetCaption(ieprnform2_cpp::Spaced(margins + " (" + inches + ")"));
    Label7->SetCaption(inches);
    Label8->SetCaption(inches);
  }
}

void TfiePrnForm2::Localize(TMsgLanguage ALanguage) {
  // Stored first, as UpdateUnitCaptions reads the field and not the parameter; called earlier, it
  // would use the previous language.
  Language = ALanguage;
  auto word = [ALanguage](uint8_t i) { return IEGetLanguageWord(i, ALanguage); };
  SetCaption(word(91));
  UpdateUnitCaptions();
  Label1->SetCaption(word(30));
  Label2->SetCaption(word(29));
  Label3->SetCaption(word(94));
  Label4->SetCaption(word(95));
  GroupBox2->SetCaption(ieprnform2_cpp::Spaced(word(96)));
  GroupBox5->SetCaption(ieprnform2_cpp::Spaced(word(0)));
  GroupBox3->SetCaption(ieprnform2_cpp::Spaced(word(97)));
  // Replaces the texts in place with words 98 to 101, so the item indexes keep their meaning as
  // size modes.
  for (int32_t i = 0; i < 4; ++i) ComboBox1->Items()->Put(i, word(uint8_t(98 + i)));
  Label5->SetCaption(word(31));
  Label6->SetCaption(word(32));
  GroupBox4->SetCaption(ieprnform2_cpp::Spaced(word(102)));
  Label9->SetCaption(word(103));
  Button1->SetCaption(word(3));
  Button2->SetCaption(word(4));
  Button4->SetCaption(word(104) + "...");
  GroupBox6->SetCaption(word(121));
  Label10->SetCaption(word(122));
  ComboBox2->Items()->Put(0, word(93));
}

// FormActivate calls this while Loading is still true and after the settings are in the controls.
// The item chosen here must match the mapping in ComboBox2Change: 0 for inches, 1 for centimetres.
void TfiePrnForm2::ActivateExtras() {
  const bool selectable = MeasureUnit == ieduSelectableDefInches || MeasureUnit == ieduSelectableDefCm;
  GroupBox6->SetVisible(selectable);
  if (selectable) ComboBox2->SetItemIndex(MeasureUnit == ieduSelectableDefCm ? 1 : 0);
}

void TfiePrnForm2::ComboBox2Change(TObject*) {
  const TIEDialogsMeasureUnit unit = ComboBox2->ItemIndex() == 1 ? ieduSelectableDefCm : ieduSelectableDefInches;
  // Picking the current unit again must not convert the lengths a second time.
  if (unit == MeasureUnit) return;
  // The old factor has to be read before MeasureUnit changes, since UnitFactor works from that
  // field.
  const double before = UnitFactor();
  MeasureUnit = unit;
  const double ratio = UnitFactor() / before;
  // A ratio of 1 means the displayed unit is the same, so the numbers stay.
  if (ratio != 1.0) {
    // A ratio above 1 is a change from inches to centimetres: 2 becomes 5.08, and on the way back
    // 5.08 * 0.3937 gives 2 again.
    const double factor = ratio > 1 ? 2.54 : 0.3937007874015748;
    // Gamma in Edit7 has no unit and is left out. Setting a text runs Preview through the edit's
    // OnChange, so no separate redraw is called for.
    for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6}) {
      // A text that is no number is left for the user to mend.
      const double v = IEStrToFloatDef(e->Text(), std::nan(""));
      if (!std::isnan(v)) e->SetText(IEPrnFloatText(v * factor));
    }
  }
  UpdateUnitCaptions();
}

void TfiePrnForm2::Button1Click(TObject* Sender) {
  // Storing comes before printing, so the user's choices are in PrintParams even when the print
  // job fails.
  StoreSettings();
  try {
    Preview(Sender);
  } catch (...) {
    // A print that failed is no OK: the dialog stays open for another try.
    ModalResult = mrNone;
    throw;
  }
}
