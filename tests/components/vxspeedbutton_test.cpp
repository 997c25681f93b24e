// The speed button: layout of glyph and caption, glyph counts and looks,
// groups, auto-repeat, the drop-down mark, the glyph lists and the hint.
#include "components/VXCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "tests/components/ComponentsTestUtil.h"
#include "tests/support/HeadlessHarness.h"

namespace vxspeedbutton_test {

using components_test::PixelOf;

// A strip of Cells 16-pixel square cells in their own colours, the
// transparent colour (fuchsia) in the bottom-left corner.
void Strip(TBitmap& b, int Cells, int Size = 16) {
  const TColor colors[5] = {clRed, clBlue, clGreen, clNavy, clTeal};
  b.SetSize(Size * Cells, Size);
  for (int i = 0; i < Cells; ++i) {
    b.Canvas()->Brush()->SetColor(colors[i % 5]);
    b.Canvas()->FillRect(TRect(Size * i, 0, Size * i + Size, Size));
  }
  b.Canvas()->SetPixels(0, Size - 1, clFuchsia);
}

class SpeedButtonTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Panel = Make<TPanel>(0, 0, 400, 300);
    Panel->SetBevelOuter(bvNone);
  }
  TVxSpeedButton* Button(int x, int y, int w = 25, int h = 25) {
    auto* b = Make<TVxSpeedButton>(Panel, x, y, w, h);
    b->OnClick = [this](TObject*) { ++Clicks; };
    return b;
  }
  TPanel* Panel = nullptr;
  int Clicks = 0;
};

TEST_F(SpeedButtonTest, CalcButtonLayoutTable) {
  struct Case {
    TButtonLayout Layout;
    int Width, Margin, Spacing;
    const char* Caption;
    TPoint Glyph;
    int TextLeft;
  } cases[] = {
      {blGlyphTop, 21, -1, -1, "", TPoint(2, 2), 0},
      {blGlyphLeft, 21, -1, -1, "", TPoint(2, 2), 0},
      {blGlyphLeft, 60, 4, 2, "W", TPoint(4, 2), 22},
      {blGlyphLeft, 21, 4, 2, "W", TPoint(4, 2), 20},  // no room: the caption goes, and the spacing
      {blGlyphRight, 21, 3, 1, "", TPoint(21 - 3 - 16, 2), 0},
  };
  TBitmap glyph;
  Strip(glyph, 1);
  TBitmap canvas;
  canvas.SetSize(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    TVxButtonGlyph g;
    g.SetGlyph(&glyph);
    std::string caption = c.Caption;
    TPoint pos;
    TRect text;
    g.CalcButtonLayout(canvas.Canvas(), TRect(0, 0, c.Width, 21), caption, c.Layout, c.Margin, c.Spacing, false, pos, text,
                       0);
    EXPECT_EQ(pos, c.Glyph);
    if (*c.Caption) {
      EXPECT_EQ(text.Left, c.TextLeft);
    }
  }
  // Both -1 with a caption: margin and spacing are a third of what is left.
  TVxButtonGlyph g;
  g.SetGlyph(&glyph);
  std::string caption = "W";
  TPoint pos;
  TRect text;
  g.CalcButtonLayout(canvas.Canvas(), TRect(0, 0, 60, 21), caption, blGlyphLeft, -1, -1, false, pos, text, 0);
  const int third = (60 - 16 - text.Width()) / 3;
  EXPECT_EQ(pos.X, third);
  EXPECT_EQ(text.Left, third + 16 + third);
}

TEST_F(SpeedButtonTest, GlyphCountFromTheBitmap) {
  auto* b = Button(10, 10);
  TBitmap four, six;
  Strip(four, 4);
  Strip(six, 6);
  b->SetGlyph(&four);
  EXPECT_EQ(b->NumGlyphs(), 4);
  b->SetGlyph(&six);
  EXPECT_EQ(b->NumGlyphs(), 1);
  b->SetNumGlyphs(9);
  EXPECT_EQ(b->NumGlyphs(), 5);
  b->SetNumGlyphs(0);
  EXPECT_EQ(b->NumGlyphs(), 5);
}

TEST_F(SpeedButtonTest, GroupsAllowAllUpAndDownWithoutAGroup) {
  auto* a = Button(10, 10);
  auto* b = Button(40, 10);
  a->SetDown(true);
  EXPECT_FALSE(a->Down());  // no group: never down
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  Click(a, 5, 5);
  EXPECT_TRUE(a->Down());
  Click(b, 5, 5);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  Click(b, 5, 5);
  EXPECT_TRUE(b->Down());  // AllowAllUp off: stays down
  b->SetAllowAllUp(true);
  EXPECT_TRUE(a->AllowAllUp());  // the group follows
  Click(b, 5, 5);
  EXPECT_FALSE(b->Down());
  EXPECT_EQ(Clicks, 4);
}

TEST_F(SpeedButtonTest, LatchedButtonShowsTheFaceAndHighlightChecker) {
  auto* b = Button(10, 10, 30, 30);
  b->SetGroupIndex(1);
  b->SetDown(true);
  Pump();
  // Inside the frame, away from the (empty) glyph: the two colours alternate.
  for (int y = 4; y < 8; ++y)
    for (int x = 4; x < 8; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(PixelOf(b, x, y), (x + y) % 2 ? ColorToRGB(clBtnHighlight) : ColorToRGB(clBtnFace));
    }
  // Up again: the plain face.
  b->SetAllowAllUp(true);
  b->SetDown(false);
  Pump();
  EXPECT_EQ(PixelOf(b, 5, 4), ColorToRGB(clBtnFace));
}

TEST_F(SpeedButtonTest, AutoRepeatClicksAtInitPauseThenEveryRepeatInterval) {
  auto* b = Button(10, 10);
  b->SetAllowTimer(true);
  Press(b, 5, 5);
  Advance(499);
  EXPECT_EQ(Clicks, 0);
  Advance(1);
  EXPECT_EQ(Clicks, 1);
  Advance(100);
  Advance(100);
  EXPECT_EQ(Clicks, 3);
  Release(b, 5, 5);
  EXPECT_EQ(Clicks, 4);  // one more on release inside
  Advance(1000);
  EXPECT_EQ(Clicks, 4);
}

TEST_F(SpeedButtonTest, FlatGrayedInactiveShowsGreyGlyphsUntilTheMouseEnters) {
  auto* b = Button(10, 10);
  b->SetFlat(true);
  TBitmap glyph;
  Strip(glyph, 1);
  b->SetGlyph(&glyph);
  Pump();
  // The glyph sits at (4, 4) of the 25 x 25 button (2 flat inset + 2 margin).
  const int grey = (255 * 77) >> 8;
  EXPECT_EQ(PixelOf(b, 10, 10), TColor(grey | grey << 8 | grey << 16));
  MoveTo(b, 10, 10);
  EXPECT_EQ(PixelOf(b, 10, 10), clRed);
  MoveTo(Panel, 300, 250);
  EXPECT_EQ(PixelOf(b, 10, 10), TColor(grey | grey << 8 | grey << 16));
}

TEST_F(SpeedButtonTest, OneGlyphDisabledButtonIsEmbossed) {
  auto* b = Button(10, 10);
  TBitmap glyph;
  Strip(glyph, 1);
  b->SetGlyph(&glyph);
  b->SetEnabled(false);
  Pump();
  int red = 0, shadow = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 25; ++x) {
      red += PixelOf(b, x, y) == clRed;
      shadow += PixelOf(b, x, y) == ColorToRGB(clBtnShadow);
    }
  EXPECT_EQ(red, 0);
  EXPECT_GT(shadow, 20);
}

TEST_F(SpeedButtonTest, DropDownMarkAndMenu) {
  auto* b = Button(10, 10, 40, 25);
  auto* menu = new TPopupMenu(Form);
  auto* item = new TMenuItem(menu);
  item->SetCaption("One");
  menu->Items()->Add(item);
  b->SetDropDownMenu(menu);
  Pump();
  // No glyph, no caption: the mark centred in the frame's inside (3, 3, 37,
  // 22), its rows of 7, 5, 3 and 1 pixels from y = 11.
  const int x0 = (3 + 37 - 7) / 2;
  for (int x = x0; x < x0 + 7; ++x) EXPECT_EQ(PixelOf(b, x, 11), clBlack) << x;
  EXPECT_NE(PixelOf(b, x0, 12), clBlack);
  EXPECT_EQ(PixelOf(b, x0 + 3, 14), clBlack);
  EXPECT_NE(PixelOf(b, x0 + 2, 14), clBlack);
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkPopupMenu);
    EXPECT_EQ(r.Pos, b->ClientToScreen(TPoint(-1, 25)));
    return 0;
  });
  Press(b, 5, 5);
  Release(b, 5, 5);
  EXPECT_EQ(Clicks, 0);  // the press that opened the menu does not click
  // The click that closes the menu, on the button, does not press it again
  // (it would open the menu a second time).
  QueueAnswer([&](TModalRequest&) {
    const TPoint p = b->ClientToScreen(TPoint(5, 5));
    InputMouseButton(InputButton::Left, true, p.X, p.Y);
    InputMouseButton(InputButton::Left, false, p.X, p.Y);
    return 0;
  });
  Press(b, 5, 5);
  Release(b, 5, 5);
  EXPECT_EQ(Clicks, 0);
  delete menu;
  EXPECT_EQ(b->DropDownMenu(), nullptr);
}

TEST_F(SpeedButtonTest, OneGlyphListPerSizeAndUnusedListsFreed) {
  TBitmap small, big;
  Strip(small, 1, 16);
  Strip(big, 1, 20);
  auto* a = Button(10, 10);
  auto* b = Button(40, 10);
  auto* c = Button(70, 10, 30, 30);
  a->SetGlyph(&small);
  b->SetGlyph(&small);
  c->SetGlyph(&big);
  Pump();
  ASSERT_NE(GlyphCache(), nullptr);
  EXPECT_EQ(GlyphCache()->ListCount(), 2);
  EXPECT_EQ(a->ButtonGlyph()->GlyphList(), b->ButtonGlyph()->GlyphList());
  delete c;
  EXPECT_EQ(GlyphCache()->ListCount(), 1);
  delete a;
  delete b;
  EXPECT_EQ(GlyphCache(), nullptr);
}

TEST_F(SpeedButtonTest, HintShowsAfterHintPause) {
  auto* b = Button(10, 10);
  b->SetHint("Browse");
  Application->HintPause = 500;
  MoveTo(b, 5, 5);
  Advance(400);
  EXPECT_FALSE(Application->HintShowing());
  Advance(100);
  EXPECT_TRUE(Application->HintShowing());
  EXPECT_EQ(Application->HintWindowText(), "Browse");
}

}  // namespace vxspeedbutton_test
