#pragma once
// The image view of the headless view tests: a borderless 800 x 600 form,
// shown, holding a 400 x 300 borderless view at its origin whose image is
// not centred, so client and bitmap coordinates start together.
#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"

namespace view_fixture {

inline TPictorView* PlaceTestView(TForm*& Form) {
  Application->CreateForm(Form);
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(0, 0, 800, 600);
  Form->Show();
  auto* view = new TPictorView(Form);
  view->SetBorderStyle(bsNone);
  view->SetBounds(0, 0, 400, 300);
  view->SetParent(Form);
  view->SetCenter(false);
  return view;
}

}  // namespace view_fixture
