#pragma once
// A view shown alone in a borderless form, and its window read back as a
// picture, for tests that load into a view and look at what it shows.
#include <cstdint>
#include <string>

#include "imagelib/core/pictorview.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/TestImage.h"
#include "tests/support/TestPaths.h"

// A borderless W x H view filling a borderless form at the screen's origin,
// its picture at the top left: the window shows the picture pixel for pixel.
inline TPictorView* ShowViewAlone(int32_t W, int32_t H) {
  return view_fixture::PlaceView(view_fixture::ShowBorderlessForm(W, H), 0, 0, W, H);
}

// The view's window as an opaque picture (empty without one), also written
// to FileName in the build folder for people to look at.
inline vtest::RgbaImage ShownPicture(TPictorView* View, const std::string& FileName) {
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(View->Handle(), &w, &h);
  if (!px) return vtest::RgbaImage();
  vtest::RgbaImage shot(w, h);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    uint8_t* p = &shot.Pixels[i * 4];
    p[0] = uint8_t(px[i] >> 16), p[1] = uint8_t(px[i] >> 8), p[2] = uint8_t(px[i]), p[3] = 255;
  }
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + FileName, shot);
  return shot;
}
