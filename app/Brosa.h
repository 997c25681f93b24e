#pragma once
// "Effect Browser": nine small previews of the background, each with one
// effect, written as pictures into the program's EXAMPLES/BROWSER folder
// each time the dialog becomes active; the chosen one is applied to the
// whole background.
#include <string>
#include <vector>

#include "components/Thumbview.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TBitmap32;

class TBrowser : public TForm {
 public:
  explicit TBrowser(TComponent* AOwner);
  TTHumbview* FView = nullptr;
  TButton* Button4 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"

  // The preview files in name order, which is the order of their tiles.
  static const std::vector<std::string>& PreviewFiles();
  // The 100-pixel-wide picture the previews start from, and the folder.
  static std::string PreviewFolder();

  void FormActivate(TObject* Sender);
  void Button4Click(TObject* Sender);
  void FViewDblClick(TObject* Sender);
  // Applies the selected tile's effect to the background.
  void ApplyIt();
  // Applies effect Item (a position in PreviewFiles) to Picture; Preview
  // chooses the wave's smaller preview amplitude.
  static void ApplyEffect(TBitmap32* Picture, int32_t Item, bool Preview);
};

extern TBrowser* Browser;
