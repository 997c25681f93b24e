/*
 * Builds the about box entirely in code: the constructor creates each control, gives it a parent
 * and sets its bounds. Clicking the maker's name hands the support address to the shell, and the
 * OK button ends the dialog through its modal result. The address constants are defined here for
 * other units too.
 */
#include "app/About.h"

#include "app/Velmora.h"
#include "platform/winapi/ShellAPI.h"

TAboutQVT* AboutQVT = nullptr;

// Where the maker answers questions about the program, and its pages.
const char* const kSupportAddress = "mailto:support@tavrin-software.example";
// The extern declarations in the header give these const pointers external linkage; without them
// each would be private to this unit.
const char* const kWebPage = "https://www.tavrin-software.example/";
const char* const kMaterialsPage = "https://www.tavrin-software.example/materials/";

TAboutQVT::TAboutQVT(TComponent* AOwner) : TForm(AOwner) {
  SetName("AboutQVT");
  SetCaption("About");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(330);
  SetClientHeight(200);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(8, 8, 314, 148);
  Panel1->SetCaption("");
  Panel1->SetBevelOuter(bvLowered);
  ProgramIcon = new TImage(this);
  ProgramIcon->SetParent(Panel1);
  ProgramIcon->SetBounds(12, 12, 32, 32);
  {
    // The icon exists only inside this block, so the picture takes it over through Assign before
    // the block ends.
    TIcon icon;
    LoadProgramIcon(&icon, 32);
    ProgramIcon->Picture()->Assign(&icon);
  }
  VxLabel1 = new TVxLabel(this);
  VxLabel1->SetName("VxLabel1");
  VxLabel1->SetParent(Panel1);
  VxLabel1->SetBounds(60, 12, 200, 24);
  VxLabel1->Font()->SetHeight(-19);
  VxLabel1->Font()->SetColor(clGreen);
  VxLabel1->SetCaption("Velmora 2.51");
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(Panel1);
  Label1->SetBounds(60, 40, 200, 13);
  Label1->SetCaption("Tavrin Software");
  Label1->SetCursor(crHandPoint);
  Label1->OnClick = [this](TObject* s) { Label1Click(s); };
  Label2 = new TLabel(this);
  Label2->SetName("Label2");
  Label2->SetParent(Panel1);
  Label2->SetBounds(12, 64, 290, 76);
  Label2->SetWordWrap(true);
  Label2->SetCaption(
      "Velmora puts your photographs in frames:\nsimple and relief borders, masks, vector and\n"
      "artistic frames, effects and colour adjustments,\nand prints or saves the result.");
  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  // Centred in the 330-pixel client width: 128 pixels remain on the left and 127 on the right.
  Button1->SetBounds(128, 166, 75, 25);
  Button1->SetCaption("OK");
  Button1->ModalResult = mrOk;
}

void TAboutQVT::Label1Click(TObject*) {
  ShellExecute(Handle(), "open", kSupportAddress, "", "", SW_SHOW);
}
