/*
 * Lays out a stay-on-top tool window with a hint, a colour swatch and a Close button, whose
 * handler also resets the cursor of the main image view.
 */
#include "app/SetaTrans.h"

#include "app/MainUnit.h"

TSTC* STC = nullptr;

TSTC::TSTC(TComponent* AOwner) : TForm(AOwner) {
  SetName("STC");
  SetCaption("Transparent Color");
  SetBorderStyle(bsToolWindow);
  SetFormStyle(fsStayOnTop);
  SetClientWidth(332);
  SetClientHeight(84);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetBounds(12, 10, 260, 30);
  Label1->SetCaption("Set transparent color.\nUse left mouse click in order to apply effect.");
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(280, 8, 40, 34);
  // Cleared after SetName, because a VCL panel takes its name as its caption and the text would
  // cover the swatch.
  Panel1->SetCaption("");
  Panel1->SetBevelOuter(bvLowered);
  Button2 = new TButton(this);
  Button2->SetName("Button2");
  Button2->SetParent(this);
  Button2->SetBounds(245, 50, 75, 25);
  Button2->SetCaption("Close");
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
}

void TSTC::Button2Click(TObject*) {
  Close();
  MainForm->ImgView->SetCursor(crDefault);
}
