// The captions under the tiles of Simple Frames and Artistic Frames, listing
// the frame material that ships with the program: each file name fits its
// title strip in the strip's font, and on the screen no caption is cut at
// either end (the strip's first and last columns inside its bevel carry no
// ink).
#include <sstream>

#include "app/Lite.h"
#include "app/MainUnit.h"
#include "app/Supa.h"
#include "components/ThumbNail.h"
#include "components/Thumbview.h"
#include "tests/app/PhotoScreenshots.h"

using namespace apptest;

namespace tilecaption_test {

int32_t TextWidthIn(TFont* Font, const std::string& Text) {
  TBitmap b;
  b.SetSize(1, 1);
  b.Canvas()->Font()->Assign(Font);
  return b.Canvas()->TextWidth(Text);
}

// The strip's room for its text: its client area inside the bevel.
TRect TextRoom(TThumbTitle* Strip) {
  TRect r = Strip->ClientRect();
  const int32_t bevel = Strip->BevelOuter() == bvNone ? 0 : Strip->BevelWidth();
  return TRect(r.Left + bevel, r.Top + bevel, r.Right - bevel, r.Bottom - bevel);
}

// Every tile whose caption does not fit, with the widths.
std::string CaptionsThatDoNotFit(TTHumbview* View) {
  std::ostringstream faults;
  for (int32_t i = 0; i < View->Count(); ++i) {
    Tthumbnail* t = View->TileList()->GetThumbnail(i);
    const int32_t need = TextWidthIn(t->TitleStrip()->Font(), t->Title());
    const int32_t room = TextRoom(t->TitleStrip()).Width();
    if (need > room) faults << "\"" << t->Title() << "\" needs " << need << " px, has " << room << "\n";
  }
  return faults.str();
}

// On the form's picture: tiles whose caption strip lies wholly inside the
// browser's visible area are checked; a caption with ink in the first or
// last column of its room, or with no ink at all, is a fault. Checked counts
// the tiles looked at.
std::string CutCaptionsOnScreen(TCustomForm* Form, TTHumbview* View, const vtest::RgbaImage& Pic, int& Checked) {
  std::ostringstream faults;
  RECT form, view;
  GetWindowRect(Form->Handle(), &form);
  GetWindowRect(View->Handle(), &view);
  Checked = 0;
  for (int32_t i = 0; i < View->Count(); ++i) {
    TThumbTitle* strip = View->TileList()->GetThumbnail(i)->TitleStrip();
    RECT s;
    GetWindowRect(strip->Handle(), &s);
    if (s.Left < view.Left || s.Top < view.Top || s.Right > view.Right || s.Bottom > view.Bottom) continue;
    const TRect room = TextRoom(strip);
    const int x0 = int(s.Left - form.Left) + room.Left, x1 = int(s.Left - form.Left) + room.Right - 1;
    const int y0 = int(s.Top - form.Top) + room.Top, y1 = int(s.Top - form.Top) + room.Bottom - 1;
    const TColor bg = ColorToRGB(strip->Color());
    auto ink = [&](int x, int y) {
      const uint8_t* p = Pic.Pixel(x, y);
      return p[0] != uint8_t(bg) || p[1] != uint8_t(bg >> 8) || p[2] != uint8_t(bg >> 16);
    };
    bool any = false, edge = false;
    for (int y = y0; y <= y1; ++y) {
      edge = edge || ink(x0, y) || ink(x1, y);
      for (int x = x0; x <= x1; ++x) any = any || ink(x, y);
    }
    const std::string title = View->TileList()->GetThumbnail(i)->Title();
    if (edge) faults << "\"" << title << "\" is cut\n";
    if (!any) faults << "\"" << title << "\" is not drawn\n";
    ++Checked;
  }
  return faults.str();
}

class TileCaptions : public MaterialScreenshots {
 protected:
  void SetUp() override {
    MaterialScreenshots::SetUp();
    OpenWithMaterial({"Lite", "Super"}, "Super");
  }
  // Opens the dialog through its menu command, checks its captions and
  // writes its picture as Name.
  void CheckDialog(TMenuItem* Command, TCustomForm* Dialog, TTHumbview* View, const std::string& Name) {
    QueueAnswer([&](TModalRequest&) {
      Pump();
      EXPECT_GT(View->Count(), 10) << Name;
      EXPECT_EQ(CaptionsThatDoNotFit(View), "") << Name;
      const vtest::RgbaImage pic = PathlessPicture(Dialog);
      vtest::WritePng(Out(Name), Beside(PathlessPicture(F), pic));
      int checked = 0;
      EXPECT_EQ(CutCaptionsOnScreen(Dialog, View, pic, checked), "") << Name;
      EXPECT_GE(checked, 6) << Name;
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(Command));
  }
};

TEST_F(TileCaptions, EveryShippedFrameNameFitsUnderItsTile) {
  CheckDialog(F->N112, Lites, Lites->FView, "app-tilecaptions-simple-frames.png");
  CheckDialog(F->N129, Super, Super->FView, "app-tilecaptions-artistic-frames.png");
}

}  // namespace tilecaption_test
