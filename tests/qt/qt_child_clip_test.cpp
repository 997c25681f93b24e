// On the screen, a child window that reaches past its parent's client area
// ends at the parent's client edge: the form's view shows, pixel for pixel,
// the window layer's picture of the form, in which the parent's border and
// the sibling the child reaches over keep their own pixels.
#include <gtest/gtest.h>

#include "platform/winapi/WinScreen.h"
#include "platform/winapi/WinUser.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/OverhangScene.h"

namespace qt_child_clip_test {

class QtChildClip : public qt_test::QtFixture {};

TEST_F(QtChildClip, TheScreenCutsAChildOffAtItsParentsClientEdge) {
  TForm* form = new TForm(Application);
  form->AfterConstruction();
  form->SetBounds(40, 40, 200, 200);
  const vtest::OverhangScene scene(form);
  TScrollBox* box = scene.Box;
  TPanel* below = scene.Below;
  form->Show();
  velmora_qt::Pump();
  QWidget* view = View(form);
  ASSERT_NE(view, nullptr);
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);

  EXPECT_EQ(ShownAt(shot, form, below, 20, 20), ShownRgb(clBlue)) << "the sibling under the tile";
  EXPECT_EQ(ShownAt(shot, form, box, 20, box->ClientHeight() - 1), ShownRgb(clRed)) << "the tile in the box";

  // Every pixel of the view is the window layer's picture of the form.
  int w = 0, h = 0;
  const std::vector<uint32_t> screen = GetScreenPixels(form->Handle(), &w, &h);
  RECT wr;
  GetWindowRect(form->Handle(), &wr);
  const TPoint c = form->ClientToScreen(TPoint(0, 0));
  const int dx = c.X - wr.Left, dy = c.Y - wr.Top;
  int differ = 0;
  for (int y = 0; y < std::min(shot.height(), h - dy); ++y)
    for (int x = 0; x < std::min(shot.width(), w - dx); ++x)
      differ += (shot.pixel(x, y) & 0xFFFFFF) != (screen[size_t(y + dy) * size_t(w) + size_t(x + dx)] & 0xFFFFFF);
  EXPECT_EQ(differ, 0);
}

}  // namespace qt_child_clip_test
