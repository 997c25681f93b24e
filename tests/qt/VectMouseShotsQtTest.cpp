// The vector view on screen, used as a user does with the mouse: objects
// drawn over a photograph, two of them selected by a rubber band and moved,
// one resized by a corner, the resize undone, the objects burnt into the
// image and saved as PNG. After every step the window must show the back
// buffer (objects and grips) and, while a rubber band is dragged, that band
// inverted over it; every picture goes to the build folder to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/qt/QtFixture.h"
#include "tests/qt/VectShotsFixture.h"
#include "tests/support/TestImage.h"

namespace vect_mouse_shots_qt_test {

class VectMouseShotsQt : public qt_test::VectShotsFixture {
 protected:
  // The grab equals the back buffer, with the rectangle A-B inverted over it
  // when Band is set.
  void ExpectBackBuffer(const QImage& shot, bool Band = false, TPoint A = {}, TPoint B = {}) {
    vtest::RgbaImage expected = IEBitmapToRgba(*v->BackBuffer());
    if (Band) {
      auto invert = [&](int x, int y) {
        uint8_t* p = expected.Pixel(x, y);
        p[0] = uint8_t(~p[0]), p[1] = uint8_t(~p[1]), p[2] = uint8_t(~p[2]);
      };
      for (int x = A.X; x < B.X; ++x) invert(x, A.Y), invert(x + 1, B.Y);
      for (int y = A.Y; y < B.Y; ++y) invert(B.X, y), invert(A.X, y + 1);
    }
    const vtest::ImageDiff d = vtest::CompareImages(Shown(shot), expected);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
  }
  void Click(int x, int y) {
    Mouse(x, y, 1);
    Mouse(x, y, -1);
  }
  // Sleeps past the double-click time, so that the next click is a single one.
  static void Pause() {
    Sleep(600);
    velmora_qt::Pump();
  }
};

TEST_F(VectMouseShotsQt, DrawSelectMoveResizeUndoMergeAndSave) {
  v->ObjAutoUndo = true;
  v->ObjUndoMode = ieumShared;
  v->GetProc()->UndoLimit = 10;
  TIEVObjectRec* d = v->GetObj(IEV_DEFAULT);
  d->PenWidth = 3;
  struct Step {
    const char* Shot;
    TIEVMouseInteractItems Item;
    TColor Pen;
    std::function<void()> Act;
  };
  const Step steps[] = {
      {"vect_mouse_1_box.png", vmiBox, clRed, [&] { Drag(30, 30, 150, 110); }},
      {"vect_mouse_2_ellipse.png", vmiEllipse, clBlue, [&] { Drag(180, 30, 300, 110); }},
      {"vect_mouse_3_arrow.png", vmiLine, clBlack,
       [&] {
         d->EndShape = 2;
         Drag(330, 40, 450, 100);
         d->EndShape = 0;
       }},
      {"vect_mouse_4_polyline.png", vmiPolyline, clYellow,
       [&] {
         Click(40, 150);
         Pause();
         Click(100, 220);
         Pause();
         Click(160, 160);
         Pause();
         Click(220, 230);
         Click(220, 230);
       }},
      {"vect_mouse_5_ruler.png", vmiRuler, clBlack, [&] { Drag(260, 170, 420, 170); }},
      {"vect_mouse_6_angle.png", vmiAngle, clFuchsia,
       [&] {
         Click(460, 300);
         Pause();
         Click(520, 200);
         Pause();
         Click(580, 300);
       }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Shot);
    const int32_t before = v->ObjectsCount();
    v->SetVectMouseInteract({s.Item});
    d->PenColor = s.Pen;
    Pause();
    s.Act();
    EXPECT_EQ(v->ObjectsCount(), before + 1);
    ExpectBackBuffer(Grab(s.Shot));
  }
  // The box and the ellipse by a rubber band: while it is dragged the window
  // shows it inverted over the back buffer.
  v->SetVectMouseInteract({vmiSelectObjects});
  Pause();
  Mouse(20, 20, 1);
  Mouse(200, 80, 0);
  Mouse(310, 120, 0);
  ExpectBackBuffer(Grab("vect_mouse_7_band.png"), true, TPoint(20, 20), TPoint(310, 120));
  Mouse(310, 120, -1);
  EXPECT_EQ(v->Selection(), (std::vector<int32_t>{0, 1}));
  ExpectBackBuffer(Grab("vect_mouse_8_selected.png"));
  // Both move by the box's edge.
  Pause();
  Drag(30, 50, 60, 70);
  EXPECT_EQ(v->GetObj(0)->X1, 60);
  EXPECT_EQ(v->GetObj(1)->X1, 210);
  ExpectBackBuffer(Grab("vect_mouse_9_moved.png"));
  // The box alone, resized by its far corner with Alt: its proportions stay.
  Pause();
  Click(60, 60);
  EXPECT_EQ(v->Selection(), std::vector<int32_t>{0});
  Pause();
  InputKey(VK_MENU, true);
  Drag(180, 130, 240, 150);
  InputKey(VK_MENU, false);
  const TIEVObjectRec* box = v->GetObj(0);
  EXPECT_EQ(box->X2, 240);
  EXPECT_EQ(box->Y2, 50 + (240 - 60) * 80 / 120);
  ExpectBackBuffer(Grab("vect_mouse_10_resized.png"));
  // Undone through the processing component.
  v->GetProc()->Undo();
  v->Update();
  box = v->GetObj(0);
  EXPECT_EQ(box->X2, 180);
  EXPECT_EQ(box->Y2, 130);
  ExpectBackBuffer(Grab("vect_mouse_11_undone.png"));
  // Burnt into the image and saved: the file holds the objects' pixels.
  v->MergeObjectsIntoImage(false);
  const std::string png = std::string(VELMORA_BUILD_DIR) + "/vect_mouse_12_merged.png";
  v->GetIO()->SaveToFile(png);
  const std::string py = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + png +
                         "').convert('RGB'); print(im.size, im.getpixel((60, 90)), im.getpixel((330, 90)), "
                         "im.getpixel((300, 10)))\"";
  std::string out;
  if (FILE* p = popen(py.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  // The box's left edge (red), the ellipse's right edge (blue), the sky.
  EXPECT_EQ(out, "(600, 400) (255, 0, 0) (0, 0, 255) (120, 152, 230)\n");
}

}  // namespace vect_mouse_shots_qt_test
