#pragma once
// The "Frame Browser": one picture per framing tool, in the program's
// "MASTER" folder in the tools' order. A click on a tile (or OK) starts the
// main window's one-shot timer and closes the browser; the timer then opens
// the chosen tool, once the browser's modal loop has ended.
#include <string>
#include <vector>

#include "components/Thumbview.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TMasterFrame : public TForm {
 public:
  explicit TMasterFrame(TComponent* AOwner);

  TTHumbview* FView = nullptr;
  TButton* Button4 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  // The titles of tiles 0 to 5, the tools in their order.
  static const std::vector<std::string>& Titles();
  static std::string Folder();

  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void Button4Click(TObject* Sender);
  void FViewClick(TObject* Sender);
  // Tiles 0 to 5, as many as there are, get the tools' titles.
  void SetTitles();
};

extern TMasterFrame* MasterFrame;
