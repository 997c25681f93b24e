#pragma once
// The image view of the headless view tests: a borderless 800 x 600 form,
// shown, holding a 400 x 300 borderless view at its origin whose image is
// not centred, so client and bitmap coordinates start together.
#include <cstdint>
#include <string>

#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"
#include "tests/support/TestImage.h"

namespace view_fixture {

// A shown borderless W x H form at the screen's origin: its client area is
// the whole form, so a control at (x, y) on it sits at screen (x, y).
inline TForm* ShowBorderlessForm(int32_t W, int32_t H) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, W, H);
  form->Show();
  return form;
}

// A borderless view of class View (TPictorView or a view built on it) at
// X, Y, W, H on Form, its image not centred, so client and bitmap
// coordinates start together.
template <class View = TPictorView>
inline View* PlaceView(TForm* Form, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* view = new View(Form);
  view->SetBorderStyle(bsNone);
  view->SetBounds(X, Y, W, H);
  view->SetParent(Form);
  view->SetCenter(false);
  return view;
}

template <class View = TPictorView>
inline View* PlaceTestView(TForm*& Form) {
  Form = ShowBorderlessForm(800, 600);
  return PlaceView<View>(Form, 0, 0, 400, 300);
}

// A 24-bit bitmap (a view's back buffer) as a PNG in the build folder, to
// look at.
inline void SaveBitmapPng(TIEBitmap* B, const std::string& Name) {
  vtest::RgbaImage img(B->Width(), B->Height());
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x) {
      const TIEColorTripleRec c = B->GetPixel24(x, y);
      uint8_t* p = img.Pixel(x, y);
      p[0] = c.rgbtRed, p[1] = c.rgbtGreen, p[2] = c.rgbtBlue, p[3] = 255;
    }
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + Name + ".png", img);
}

}  // namespace view_fixture
