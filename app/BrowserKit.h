#pragma once
// What the Frame Browser and the Effect Browser share: the thumbnail
// browser FView with its settings, the OK / Cancel pair, the picture folder
// under the program folder that each lists, and finding the item a tile
// stands for by its file name.
#include <string>
#include <vector>

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "components/Thumbview.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

namespace browserkit {

// Sub ("MASTER", "EXAMPLES/BROWSER") under the program folder (the folder
// the tests name instead, see StateFolder), ending with a separator.
inline std::string BrowserFolder(const std::string& Sub) {
  return IncludeTrailingPathDelimiter(StateFolder() + Sub);
}

// The 393 x 265 white browser at (X, Y): tiles in file-name order, as
// buttons, titles below, scrolled vertically.
inline TTHumbview* MakeBrowserView(TForm* Form, int32_t X, int32_t Y) {
  auto* v = Place<TTHumbview>(Form, Form, X, Y, 393, 265, "FView");
  v->SetColor(clWhite);
  v->SetAlignView(VTNormal);
  v->AutoScrolling = true;
  v->SetThumbGap(4);
  v->AutoHandleKeyb = true;
  v->MinMemory = true;
  v->SetMaxWidth(200);
  v->SetMaxHeight(200);
  v->SetSize(60);
  v->SetScrollMode(SMVertical);
  v->SetSorted(true);
  v->SetAsButtons(true);
  v->SetTitlePlacement(T_Down);
  return v;
}

// Button4 "OK" (modal result OK) and Button2 "Cancel" (modal result
// Cancel, also the Esc key) below a browser placed at the form's left.
inline void MakeOkCancel(TForm* Form, TButton*& Ok, TButton*& Cancel, int32_t Y) {
  Ok = Place<TButton>(Form, Form, 238, Y, 75, 25, "Button4");
  Ok->SetCaption("OK");
  Ok->ModalResult = mrOk;
  Ok->SetDefault(true);
  Cancel = Place<TButton>(Form, Form, 326, Y, 75, 25, "Button2");
  Cancel->SetCaption("Cancel");
  Cancel->ModalResult = mrCancel;
  Cancel->SetCancel(true);
}

// The position in Names of FileName's name (letter case ignored); -1 when
// it is none of them.
inline int32_t ItemOfFile(const std::string& FileName, const std::vector<std::string>& Names) {
  const std::string name = ExtractFileName(FileName);
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameText(name, Names[i])) return int32_t(i);
  return -1;
}

// The item the selected tile stands for; -1 with no tile selected or a
// file that is none of Names. Another picture in the folder shifts the
// tiles' positions, never what a tile stands for.
inline int32_t SelectedItem(TTHumbview* View, const std::vector<std::string>& Names) {
  if (View->Selected() < 0) return -1;
  return ItemOfFile(View->SelectedFile(), Names);
}

}  // namespace browserkit
