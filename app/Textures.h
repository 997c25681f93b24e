#pragma once
// The "Select Texture" dialog: a thumbnail browser over a folder of texture
// pictures (the program folder's "Textures" at first, another folder by
// "Directory..."). Callers read the browser's SelectedFile after OK; the
// selection stays between showings.
#include <string>

#include "components/Thumbview.h"
#include "components/ToolEdit.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TTextur : public TForm {
 public:
  explicit TTextur(TComponent* AOwner);

  TTHumbview* View = nullptr;
  TEdit* Edit1 = nullptr;  // the folder shown
  TButton* Button3 = nullptr;  // "Directory..."
  TDirectoryEdit* DirectoryEdit1 = nullptr;  // hidden: its folder dialog
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  // The program folder followed by "Textures".
  static std::string DefaultFolder();
  void FormCreate(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void ViewDblClick(TObject* Sender);
  void DirectoryEdit1AfterDialog(TObject* Sender, std::string& Name, bool& Action);

 private:
  // With no tile selected, the first tile becomes selected.
  void SelectFirstWhenNone();
};

extern TTextur* Textur;
