// The large print-preview window.
#include "imagelib/io/ieprnform1.h"

namespace ieprnform1_cpp {

TSpeedButton* ToolButton(TfiePrnForm1* Form, const std::string& Name, int32_t X, int32_t W) {
  auto* b = Form->Place<TSpeedButton>(Form->Panel1, Name, X, 3, W, 22);
  b->Flat = true;
  return b;
}

// The form owns the item and frees it; Parent just lists it. An empty OnClick serves the File
// heading and the separator, whose caption is "-".
TMenuItem* MenuItem(TfiePrnForm1* Form, TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                    TNotifyEvent OnClick) {
  auto* m = new TMenuItem(Form);
  m->SetName(Name);
  m->SetCaption(Caption);
  m->OnClick = std::move(OnClick);
  Parent->Add(m);
  return m;
}

}  // namespace ieprnform1_cpp

// Lays the toolbar out with a running x. The margins start at 4 and take 4 * 62, so the combo box
// stands at 252, width at 370, height at 432, the position buttons at 498 and gamma at 713. The
// setup, print and close buttons follow at 781, 806 and 835, ending at 891 of the 900 pixels.
// Widening one control means moving those behind it by its increment.
TfiePrnForm1::TfiePrnForm1(TComponent* AOwner) : TIEPrnFormBase(AOwner) {
  using namespace ieprnform1_cpp;
  SetName("fiePrnForm1");
  SetWidth(900);
  SetHeight(534);
  SetShowHint(true);

  Panel1 = Place<TPanel>(this, "Panel1", 0, 0, 900, 28);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(28);
  Panel1->SetCaption("");

  int32_t x = 4;
  // Pointers to the form's own fields, so the loop fills Edit1..Edit4 and their up-downs. The
  // order top, left, right, bottom must match the one LoadSettings and ReadLayout use.
  TEdit** margins[4] = {&Edit1, &Edit2, &Edit3, &Edit4};
  TUpDown** marginSteps[4] = {&UpDown1, &UpDown2, &UpDown3, &UpDown4};
  const char* marginHints[4] = {"Top Margin", "Left Margin", "Right Margin", "Bottom Margin"};
  for (int32_t i = 0; i < 4; ++i, x += 62) {
    // The edit's 44 pixels and the up-down's 16 make 60, leaving a gap of 2 in each step of 62.
    MakeLengthEdit(Panel1, x, 3, 44, *margins[i], *marginSteps[i], "1", i + 1);
    (*margins[i])->SetHint(marginHints[i]);
  }
  ComboBox1 = Place<TComboBox>(Panel1, "ComboBox1", x, 3, 112, 21);
  ComboBox1->SetStyle(csDropDownList);
  // The order of the items is the meaning: the item index is stored and passed on as the size
  // mode, 0 to 3.
  for (const char* s : {"Normal", "Fit to page", "Stretch to page", "Specified size"}) ComboBox1->Items()->Add(s);
  ComboBox1->SetHint("Location/size");
  ComboBox1->OnChange = [this](TObject* Sender) { ComboBox1Change(Sender); };
  x += 118;
  MakeLengthEdit(Panel1, x, 3, 44, Edit5, UpDown5, "6", 5);
  Edit5->SetHint("Width");
  UpDown5->SetPosition(6);
  x += 62;
  MakeLengthEdit(Panel1, x, 3, 44, Edit6, UpDown6, "4", 6);
  Edit6->SetHint("Height");
  UpDown6->SetPosition(4);
  // Comes after both size edits and their up-downs exist, because it uses all four without a
  // check.
  ShowSizeControls(false);
  x += 66;
  MakePositionButtons(Panel1, x, 3, 22, 23, true, 1);
  const char* cellHints[9] = {"Top Left",    "Top Center",    "Top Right",   "Center Left", "Center",
                              "Center Right", "Bottom Left", "Bottom Center", "Bottom Right"};
  for (int32_t i = 0; i < 9; ++i) SpeedButtons[i]->SetHint(cellHints[i]);
  x += 9 * 23 + 8;
  MakeLengthEdit(Panel1, x, 3, 44, Edit7, UpDown7, "1", 7);
  Edit7->SetHint("Gamma Correction");
  x += 68;
  SpeedButton10 = ToolButton(this, "SpeedButton10", x, 23);
  SpeedButton10->SetHint("Print Setup");
  IELoadPrintGlyph(SpeedButton10, "IEPRN_SETUP");
  SpeedButton10->OnClick = [this](TObject* Sender) { SpeedButton10Click(Sender); };
  SpeedButton11 = ToolButton(this, "SpeedButton11", x + 25, 23);
  SpeedButton11->SetHint("Print");
  IELoadPrintGlyph(SpeedButton11, "IEPRN_PRINT");
  // The button passes itself on as Sender, and that is what makes Preview print instead of redraw.
  SpeedButton11->OnClick = [this](TObject* Sender) { PrintPreview(Sender); };
  SpeedButton12 = ToolButton(this, "SpeedButton12", x + 54, 56);
  SpeedButton12->SetHint("Close");
  SpeedButton12->SetCaption("&Close");
  SpeedButton12->OnClick = [this](TObject* Sender) { SpeedButton12Click(Sender); };

  PictorView1 = Place<TPictorView>(this, "PictorView1", 0, 28, 900, 486);
  PictorView1->SetAlign(alClient);

  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  File1 = MenuItem(this, MainMenu1->Items(), "File1", "&File", nullptr);
  // A menu click has the menu item as its Sender, so Print1Click hands SpeedButton11 to Preview in
  // its place; otherwise the command would just redraw.
  Print1 = MenuItem(this, File1, "Print1", "&Print...", [this](TObject* Sender) { Print1Click(Sender); });
  PrintSetup1 =
      MenuItem(this, File1, "PrintSetup1", "P&rint Setup...", [this](TObject* Sender) { Button3Click(Sender); });
  N1 = MenuItem(this, File1, "N1", "-", nullptr);
  Exit1 = MenuItem(this, File1, "Exit1", "&Close", [this](TObject* Sender) { Exit1Click(Sender); });
  SetMenu(MainMenu1);

  PrinterSetupDialog1 = new TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");
  SetPosition(poScreenCenter);
  // The page picture is made for the pane's current size, so a resize has to draw it again.
  OnResize = [this](TObject* Sender) { FormResize(Sender); };
}

void TfiePrnForm1::Localize(TMsgLanguage ALanguage) {
  auto word = [ALanguage](uint8_t i) { return IEGetLanguageWord(i, ALanguage); };
  SetCaption(word(91));
  Print1->SetCaption(word(91));
  PrintSetup1->SetCaption(word(104) + "...");
  Exit1->SetCaption(word(119));
  Edit1->SetHint(word(106));
  Edit2->SetHint(word(105));
  Edit3->SetHint(word(107));
  Edit4->SetHint(word(108));
  ComboBox1->SetHint(word(109));
  Edit5->SetHint(word(31));
  Edit6->SetHint(word(32));
  // Words 110 to 118 follow the cells row by row, from top left to bottom right.
  for (int32_t i = 0; i < 9; ++i) SpeedButtons[i]->SetHint(word(uint8_t(110 + i)));
  Edit7->SetHint(word(102));
  SpeedButton10->SetHint(word(104));
  SpeedButton11->SetHint(word(91));
  SpeedButton12->SetCaption(word(119));
}

void TfiePrnForm1::SpeedButton12Click(TObject*) {
  // The settings are stored before the result is set, as a nonzero ModalResult ends the modal loop
  // and hands control back to the caller.
  StoreSettings();
  ModalResult = 1;
}

void TfiePrnForm1::Exit1Click(TObject*) { ModalResult = 1; }
