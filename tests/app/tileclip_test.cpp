// Simple Frames, opened from the menu with the shipped frame material on a
// photograph: the frame tiles of its browser reach below the browser's
// visible area, over the margin label, its edit and up-down and the Preview
// button; on the dialog's picture those controls show their own pixels, not
// the tiles'.
#include <sstream>

#include "app/Lite.h"
#include "app/MainUnit.h"
#include "components/Thumbview.h"
#include "platform/winapi/WinScreen.h"
#include "tests/app/PhotoScreenshots.h"

using namespace apptest;

namespace tileclip_test {

// Where the pixels of Picture (the dialog, at screen point Origin) inside
// Control's rectangle differ from what Control and its own children painted
// (for a graphic control, what its parent painted there, itself included).
std::string CoveredPixels(const vtest::RgbaImage& Picture, POINT Origin, TControl* Control) {
  auto* win = dynamic_cast<TWinControl*>(Control);
  HWND own = win ? win->Handle() : Control->Parent()->Handle();
  int w = 0, h = 0;
  std::vector<uint32_t> painted;
  if (win) {
    painted = GetScreenPixels(own, &w, &h);
  } else if (const uint32_t* px = GetWindowPixels(own, &w, &h)) {
    painted.assign(px, px + size_t(w) * size_t(h));
  }
  if (painted.empty()) return Control->Name() + ": not painted\n";
  RECT r;
  GetWindowRect(own, &r);
  RECT area = r;
  if (!win) {
    const TPoint p = Control->ClientToScreen(TPoint(0, 0));
    area = RECT{p.X, p.Y, p.X + Control->Width(), p.Y + Control->Height()};
  }
  int covered = 0;
  for (int y = area.Top; y < area.Bottom; ++y)
    for (int x = area.Left; x < area.Right; ++x) {
      if (y - r.Top >= h || x - r.Left >= w) return Control->Name() + ": smaller than its rectangle\n";
      const uint32_t c = painted[size_t(y - r.Top) * size_t(w) + size_t(x - r.Left)];
      const uint8_t* p = Picture.Pixel(x - Origin.X, y - Origin.Y);
      covered += p[0] != uint8_t(c >> 16) || p[1] != uint8_t(c >> 8) || p[2] != uint8_t(c);
    }
  std::ostringstream out;
  if (covered) out << Control->Name() << ": " << covered << " pixels not its own\n";
  return out.str();
}

// Whether a tile's rectangle reaches into Control's.
bool ATileReaches(TTHumbview* View, TControl* Control) {
  const TPoint p = Control->ClientToScreen(TPoint(0, 0));
  for (int32_t i = 0; i < View->Count(); ++i) {
    RECT t;
    GetWindowRect(View->TileList()->GetThumbnail(i)->Handle(), &t);
    if (t.Left < p.X + Control->Width() && t.Right > p.X && t.Top < p.Y + Control->Height() && t.Bottom > p.Y)
      return true;
  }
  return false;
}

class TileClip : public MaterialScreenshots {
 protected:
  void SetUp() override {
    MaterialScreenshots::SetUp();
    OpenWithMaterial({"Lite"}, "Lite");
  }
};

TEST_F(TileClip, TilesDoNotCoverTheControlsBelowTheBrowser) {
  QueueAnswer([&](TModalRequest&) {
    Pump();
    const vtest::RgbaImage pic = PathlessPicture(Lites);
    vtest::WritePng(Out("app-tileclip-simple-frames.png"), pic);
    RECT form;
    GetWindowRect(Lites->Handle(), &form);
    const POINT origin{form.Left, form.Top};
    std::string faults;
    for (TControl* c : std::initializer_list<TControl*>{Lites->Label1, Lites->Edit2, Lites->Dal, Lites->Button3}) {
      EXPECT_TRUE(ATileReaches(Lites->FView, c)) << c->Name() << ": no tile lies over it, the check shows nothing";
      faults += CoveredPixels(pic, origin, c);
    }
    EXPECT_EQ(faults, "");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N112));
}

}  // namespace tileclip_test
