#pragma once
// A form's scene for the tests that a child window ends at its parent's
// client edge: a box with a sunken edge, a red tile in it that reaches down
// past the box's client area, and a blue panel below the box, a sibling the
// tile reaches over. The form is white.
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"

namespace vtest {

struct OverhangScene {
  TScrollBox* Box = nullptr;
  TPanel* Below = nullptr;
  TPanel* Tile = nullptr;

  explicit OverhangScene(TForm* Form) {
    Form->SetColor(clWhite);
    Box = new TScrollBox(Form);
    Box->SetAutoScroll(false);
    Box->SetBounds(20, 20, 100, 80);
    Box->SetColor(clWhite);
    Box->SetParent(Form);
    SetWindowLongPtr(Box->Handle(), GWL_EXSTYLE, GetWindowLongPtr(Box->Handle(), GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    SetWindowPos(Box->Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    Below = Panel(Form, Form, 20, 110, 100, 40, clBlue);
    Tile = Panel(Form, Box, 10, 10, 60, 150, clRed);
  }

 private:
  static TPanel* Panel(TForm* Form, TWinControl* Parent, int x, int y, int w, int h, TColor c) {
    auto* p = new TPanel(Form);
    p->SetBevelOuter(bvNone);
    p->SetCaption("");
    p->SetColor(c);
    p->SetBounds(x, y, w, h);
    p->SetParent(Parent);
    return p;
  }
};

}  // namespace vtest
