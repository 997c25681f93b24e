#pragma once
// The image view of the headless view tests: a borderless 800 x 600 form,
// shown, holding a 400 x 300 borderless view at its origin whose image is
// not centred, so client and bitmap coordinates start together.
#include <string>

#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"
#include "tests/support/TestImage.h"

namespace view_fixture {

// View is TPictorView or a view built on it.
template <class View = TPictorView>
inline View* PlaceTestView(TForm*& Form) {
  Application->CreateForm(Form);
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(0, 0, 800, 600);
  Form->Show();
  auto* view = new View(Form);
  view->SetBorderStyle(bsNone);
  view->SetBounds(0, 0, 400, 300);
  view->SetParent(Form);
  view->SetCenter(false);
  return view;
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
