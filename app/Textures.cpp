/*
 * Lets the user pick a texture thumbnail from a folder and leaves the choice in View for the
 * caller to read. FormCreate opens the default folder, and the folder dialog of the hidden
 * DirectoryEdit1 can switch to another. OK and a double click both make sure a tile is selected if
 * the folder has one.
 */
#include "app/Textures.h"

#include "app/FormKit.h"
#include "app/FrameKit.h"
#include "app/MainUnit.h"

TTextur* Textur = nullptr;

TTextur::TTextur(TComponent* AOwner) : TForm(AOwner) {
  SetName("Textur");
  SetCaption("Select Texture");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(409);
  SetClientHeight(262);
  View = Place<TTHumbview>(this, this, 8, 8, 393, 176, "View");
  View->SetColor(clWhite);
  View->SetMaxWidth(200);
  View->SetMaxHeight(200);
  framekit::SetToolViewSettings(View, 50, SMHorizontal, false);
  Edit1 = Place<TEdit>(this, this, 8, 194, 290, 21, "Edit1");
  Edit1->ReadOnly = true;
  Button3 = Place<TButton>(this, this, 306, 192, 95, 25, "Button3");
  Button3->SetCaption("Directory...");
  // Lies hidden at Edit1's place; Button3Click uses it just to open its folder dialog.
  DirectoryEdit1 = Place<TDirectoryEdit>(this, this, 8, 194, 290, 21, "DirectoryEdit1");
  DirectoryEdit1->SetVisible(false);
  framekit::PlaceOkCancel(this, "Button1", 238, 229, Button1, Button2);
  framekit::PassDialogKeys(this, View, Button1, Button2);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  View->OnDblClick = [this](TObject* s) { ViewDblClick(s); };
  DirectoryEdit1->OnAfterDialog = [this](TObject* s, std::string& n, bool& a) { DirectoryEdit1AfterDialog(s, n, a); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
}

// No separator is added, so StateFolder() has to end with one.
std::string TTextur::DefaultFolder() { return StateFolder() + "Textures"; }

void TTextur::FormCreate(TObject*) {
  View->SetDirectory(DefaultFolder());
  Edit1->SetText(View->Directory());
}

void TTextur::SelectFirstWhenNone() {
  // An empty folder leaves the selection negative.
  if (View->Selected() < 0 && View->Count() > 0) View->SetSelected(0);
}

void TTextur::Button1Click(TObject*) { SelectFirstWhenNone(); }

void TTextur::Button3Click(TObject*) { DirectoryEdit1->ClickButton(); }

void TTextur::ViewDblClick(TObject*) {
  SelectFirstWhenNone();
  ModalResult = mrOk;
}

void TTextur::DirectoryEdit1AfterDialog(TObject*, std::string& Name, bool& Action) {
  // Action is false when the folder is not to be taken; the browser then stays where it was.
  if (!Action) return;
  View->SetDirectory(Name);
  // Read back from View, so the text shows the folder the browser holds.
  Edit1->SetText(View->Directory());
}
