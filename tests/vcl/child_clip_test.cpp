// A child window that reaches past its parent's client area: what the screen
// shows of it (the window layer's picture of the form, and the form painted
// through PaintTo) ends at the parent's client edge, so the parent's border
// and the parent's sibling it reaches over keep their own pixels, and a
// click on those pixels does not reach the child.
#include <memory>

#include "tests/support/HeadlessHarness.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinScreen.h"
#include "tests/support/OverhangScene.h"

namespace child_clip_test {

using headless::HeadlessTest;

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

class ChildClip : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 200, 200);
    scene = std::make_unique<vtest::OverhangScene>(form);
    box = scene->Box;
    below = scene->Below;
    tile = scene->Tile;
    form->Show();
    Pump();
  }
  // The box's client area in form coordinates.
  RECT BoxClient() {
    POINT o{0, 0};
    ClientToScreen(box->Handle(), &o);
    RECT c;
    GetClientRect(box->Handle(), &c);
    RECT f;
    GetWindowRect(form->Handle(), &f);
    return RECT{o.X - f.Left, o.Y - f.Top, o.X - f.Left + c.Right, o.Y - f.Top + c.Bottom};
  }
  TForm* form = nullptr;
  std::unique_ptr<vtest::OverhangScene> scene;
  TScrollBox* box = nullptr;
  TPanel* below = nullptr;
  TPanel* tile = nullptr;
};

TEST_F(ChildClip, AChildIsCutOffAtItsParentsClientEdge) {
  const RECT c = BoxClient();
  ASSERT_GT(c.Left, 20) << "the box has a border";
  int w = 0, h = 0;
  const std::vector<uint32_t> screen = GetScreenPixels(form->Handle(), &w, &h);
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 200);
  TBitmap painted;
  painted.SetPixelFormat(pf32bit);
  painted.SetSize(200, 200);
  form->PaintTo(painted.Canvas()->Handle(), 0, 0);
  // Both pictures as 0xRRGGBB.
  auto onScreen = [&](int x, int y) { return screen[size_t(y) * 200 + size_t(x)] & 0xFFFFFF; };
  auto byPaintTo = [&](int x, int y) {
    const uint32_t t = uint32_t(ColorToRGB(painted.Canvas()->Pixels(x, y)));
    return (t & 0xFF) << 16 | (t & 0xFF00) | (t >> 16 & 0xFF);
  };
  // Want 0: anything but the tile. PaintTo draws no borders, so its box
  // client area starts at the box's corner and its last rows differ.
  struct Case {
    const char* What;
    int X, Y;
    uint32_t Want;
    bool PaintToToo;
  } cases[] = {
      {"the tile inside the box", 40, 40, kRed, true},
      {"the tile at the client's last row", 40, int(c.Bottom) - 1, kRed, false},
      {"the box's bottom border under the tile", 40, int(c.Bottom), 0, true},
      {"the gap between the box and the sibling", 40, 105, kWhite, true},
      {"the sibling under the tile", 40, 130, kBlue, true},
      {"the form under the tile's end", 40, 175, kWhite, true},
  };
  for (const Case& k : cases) {
    for (const bool screenSide : {true, false}) {
      if (!screenSide && !k.PaintToToo) continue;
      const uint32_t got = screenSide ? onScreen(k.X, k.Y) : byPaintTo(k.X, k.Y);
      const char* how = screenSide ? " (screen)" : " (PaintTo)";
      if (k.Want)
        EXPECT_EQ(got, k.Want) << k.What << how;
      else
        EXPECT_NE(got, kRed) << k.What << how;
    }
  }

  // A click on what is not shown of the tile goes to what is shown there.
  RECT f;
  GetWindowRect(form->Handle(), &f);
  EXPECT_EQ(WindowFromPoint(POINT{f.Left + 40, f.Top + 130}), below->Handle());
  EXPECT_EQ(WindowFromPoint(POINT{f.Left + 40, f.Top + 175}), form->Handle());
  EXPECT_EQ(WindowFromPoint(POINT{f.Left + 40, f.Top + int(c.Bottom)}), box->Handle());
  EXPECT_EQ(WindowFromPoint(POINT{f.Left + 40, f.Top + 40}), tile->Handle());
}

}  // namespace child_clip_test
