// The fading owner-drawn button: fade steps, kinds, presets, glyph cells,
// captions, edges per style, and keys in a dialog.
#include <cmath>

#include "components/LbButton.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/ExtCtrls.h"
#include "tests/components/ComponentsTestUtil.h"
#include "tests/support/HeadlessHarness.h"

namespace lbbutton_test {

using components_test::PixelOf;
using components_test::Rgb;

class LbButtonTest : public headless::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Panel = Make<TPanel>(0, 0, 400, 300);
    Panel->SetBevelOuter(bvNone);
    Panel->SetColor(clLime);
    B = Make<TLbButton>(Panel, 20, 20, 100, 40);
    Pump();
  }
  // Runs the next fade step the thread hands to the GUI thread.
  bool NextStep() { return CheckSynchronize(5000); }
  // The mouse leaves (enters) as the application's mouse tracking tells the
  // button, without pumping the queue: a pump would run every step the
  // thread hands over, the whole fade at once.
  void Leave() {
    const TPoint p = At(Panel, 300, 250);
    InputMouseMove(p.X, p.Y);
    B->Perform(CM_MOUSELEAVE, 0, 0);
  }
  void Enter() { B->Perform(CM_MOUSEENTER, 0, 0); }
  TColor Face() { return PixelOf(B, 50, 6); }
  TPanel* Panel = nullptr;
  TLbButton* B = nullptr;
};

TEST_F(LbButtonTest, FaceFadesBackInEightStepsAfterTheMouseLeaves) {
  B->SetColor(Rgb(0, 40, 200));
  B->HotTrackColor = Rgb(255, 10, 51);
  B->SetSlowDecease(true);
  MoveTo(B, 50, 20);
  EXPECT_EQ(B->FadeLevel(), 8);
  EXPECT_EQ(Face(), Rgb(255, 10, 51));
  Leave();
  for (int level = 7; level >= 0; --level) {
    ASSERT_TRUE(NextStep()) << "step to level " << level;
    EXPECT_EQ(B->FadeLevel(), level);
    const double t = level / 8.0;
    auto mix = [&](int from, int to) { return int(std::trunc((1 - t) * from + t * to)); };
    EXPECT_EQ(Face(), Rgb(mix(0, 255), mix(40, 10), mix(200, 51))) << "level " << level;
  }
  EXPECT_TRUE(B->FadeThread()->Suspended());
  EXPECT_FALSE(CheckSynchronize(60));  // the worker is parked
}

TEST_F(LbButtonTest, WithoutSlowDeceaseTheFaceReturnsAtOnce) {
  B->SetColor(Rgb(0, 40, 200));
  B->HotTrackColor = Rgb(255, 10, 51);
  MoveTo(B, 50, 20);
  EXPECT_EQ(Face(), Rgb(255, 10, 51));
  MoveTo(Panel, 300, 250);
  EXPECT_EQ(B->FadeLevel(), 0);
  EXPECT_EQ(Face(), Rgb(0, 40, 200));
  EXPECT_FALSE(CheckSynchronize(60));
}

TEST_F(LbButtonTest, ReenteringHaltsTheFadeAndFreeingMidFadeEndsTheThread) {
  B->HotTrackColor = clYellow;
  B->SetSlowDecease(true);
  MoveTo(B, 50, 20);
  Leave();
  ASSERT_TRUE(NextStep());
  ASSERT_TRUE(NextStep());
  EXPECT_EQ(B->FadeLevel(), 6);
  Enter();
  EXPECT_EQ(B->FadeLevel(), 8);
  for (int i = 0; i < 3; ++i) CheckSynchronize(40);
  EXPECT_EQ(B->FadeLevel(), 8);
  EXPECT_EQ(Face(), clYellow);
  Leave();
  ASSERT_TRUE(NextStep());
  EXPECT_EQ(B->FadeLevel(), 7);
  delete B;  // mid-fade: the thread stops, nothing runs on the freed button
  B = nullptr;
  EXPECT_FALSE(CheckSynchronize(60));
}

TEST_F(LbButtonTest, SwitchingSlowDeceaseOffStopsTheThread) {
  B->SetSlowDecease(true);
  ASSERT_NE(B->FadeThread(), nullptr);
  B->SetSlowDecease(false);
  EXPECT_EQ(B->FadeThread(), nullptr);
  B->SetSlowDecease(true);
  EXPECT_NE(B->FadeThread(), nullptr);
}

TEST_F(LbButtonTest, KindsAndModalResult) {
  B->SetKind(bkYes);
  EXPECT_EQ(B->Caption(), "Ja");
  EXPECT_EQ(B->ModalResult(), 6);
  EXPECT_EQ(B->NumGlyphs(), 2);
  EXPECT_EQ(B->Glyph()->Width(), 36);
  B->SetKind(bkClose);
  EXPECT_EQ(B->Caption(), "Schließen");
  EXPECT_EQ(B->ModalResult(), 0);
  B->SetKind(bkAll);
  EXPECT_EQ(B->Glyph()->Height(), 19);
  EXPECT_EQ(B->ModalResult(), mrAll);
  B->SetModalResult(1);
  EXPECT_EQ(B->Kind(), bkCustom);
  EXPECT_EQ(B->Caption(), "Alle");
}

TEST_F(LbButtonTest, ColorPresets) {
  struct Case {
    TLbColorStyle Preset;
    TColor Color, Light, Shadow, Down, Hot;
    bool Flat;
    TLbButtonStyle Style;
    TColor Font;
  } cases[] = {
      {lcsGold, Rgb(192, 192, 0), Rgb(255, 255, 0), Rgb(128, 128, 0), clNone, Rgb(223, 223, 0), false, bsModern,
       clBlack},
      {lcsUltraFlat2, clBtnFace, Rgb(0, 0, 0), Rgb(0, 0, 0), Rgb(188, 218, 36), Rgb(228, 246, 140), true, bsNormal,
       clBlack},
      {lcsUltraFlatXP, Rgb(219, 216, 209), Rgb(132, 146, 181), Rgb(133, 146, 181), Rgb(133, 146, 181),
       Rgb(182, 189, 210), true, bsNormal, clBlack},
      {lcsQuicken, Rgb(0, 48, 96), Rgb(192, 192, 192), Rgb(192, 192, 192), Rgb(41, 101, 173), Rgb(156, 174, 206), false,
       bsQuicken, clWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Preset));
    B->SetColorStyle(c.Preset);
    EXPECT_EQ(B->ColorStyle(), lcsCustom);
    EXPECT_EQ(B->Color(), c.Color);
    EXPECT_EQ(B->LightColor(), c.Light);
    EXPECT_EQ(B->ShadowColor(), c.Shadow);
    EXPECT_EQ(B->ColorWhenDown, c.Down);
    EXPECT_EQ(B->HotTrackColor, c.Hot);
    EXPECT_EQ(B->Flat(), c.Flat);
    EXPECT_EQ(B->Style(), c.Style);
    EXPECT_EQ(B->Font()->Color(), c.Font);
  }
  B->SetColorStyle(lcsCustom);  // nothing
  EXPECT_EQ(B->Style(), bsQuicken);
}

// A strip of Cells 16 x 16 cells, each filled with its own colour; the
// bottom-left pixel of each is the key colour (fuchsia).
const TColor kCellColors[4] = {clRed, clBlue, clGreen, clNavy};
void MakeStrip(TBitmap& b, int Cells) {
  b.SetSize(16 * Cells, 16);
  for (int i = 0; i < Cells; ++i) {
    b.Canvas()->Brush()->SetColor(kCellColors[i]);
    b.Canvas()->FillRect(TRect(16 * i, 0, 16 * i + 16, 16));
    b.Canvas()->SetPixels(16 * i, 15, clFuchsia);
  }
}

TEST_F(LbButtonTest, GlyphCellPerState) {
  TBitmap strip;
  MakeStrip(strip, 4);
  B->SetGlyph(&strip);
  EXPECT_EQ(B->NumGlyphs(), 4);
  Pump();
  // Empty caption, glyph left and centred: cell at ((100 - 16) div 2, (40 - 16) div 2).
  EXPECT_EQ(PixelOf(B, 45, 16), clRed);
  EXPECT_EQ(PixelOf(B, 42, 27), ColorToRGB(B->Color()));  // the key pixel is left out
  MoveTo(B, 5, 5);
  EXPECT_EQ(PixelOf(B, 45, 16), clNavy);  // hot
  Press(B, 5, 5);
  EXPECT_EQ(PixelOf(B, 46, 17), clGreen);  // pressed, shifted by one
  Release(B, 5, 5);
  B->SetEnabled(false);
  Pump();
  EXPECT_EQ(PixelOf(B, 45, 16), clBlue);

  TBitmap one;
  MakeStrip(one, 1);
  B->SetGlyph(&one);
  B->SetEnabled(true);
  Pump();
  MoveTo(B, 5, 5);
  Press(B, 5, 5);
  EXPECT_EQ(PixelOf(B, 46, 17), clRed);
  Release(B, 5, 5);
  B->SetEnabled(false);
  Pump();
  EXPECT_EQ(PixelOf(B, 45, 16), clRed);
}

// The columns of the button that hold text pixels (black).
std::pair<int, int> InkSpan(TLbButton* b, int& rows) {
  int lo = 10000, hi = -1;
  rows = 0;
  for (int y = 0; y < b->Height(); ++y) {
    bool any = false;
    for (int x = 1; x < b->Width() - 1; ++x)
      if (PixelOf(b, x, y) == clBlack) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        any = true;
      }
    rows += any;
  }
  return {lo, hi};
}

TEST_F(LbButtonTest, TooWideCaptionIsCutUnlessWordWrap) {
  B->SetBounds(20, 20, 60, 60);
  B->Font()->SetColor(clBlack);
  B->SetCaption("Abcd Abcd Abcd");
  Pump();
  int rows = 0;
  auto span = InkSpan(B, rows);
  EXPECT_GE(span.first, 4);
  EXPECT_LE(span.second, 60 - 4);  // within the 52 pixels of text room
  const int oneLine = rows;
  EXPECT_GT(oneLine, 0);
  B->SetWordWrap(true);
  Pump();
  InkSpan(B, rows);
  EXPECT_GT(rows, oneLine + 4);  // wrapped onto more lines
}

TEST_F(LbButtonTest, FlatShowsEdgesOnlyWhenHotOrFocused) {
  B->SetFlat(true);
  B->SetLightColor(clWhite);
  B->SetShadowColor(clMaroon);
  Pump();
  EXPECT_EQ(PixelOf(B, 0, 0), ColorToRGB(B->Color()));
  EXPECT_EQ(PixelOf(B, 99, 39), ColorToRGB(B->Color()));
  MoveTo(B, 50, 20);
  EXPECT_EQ(PixelOf(B, 0, 0), clWhite);
  EXPECT_EQ(PixelOf(B, 99, 39), clMaroon);
  Leave();
  EXPECT_EQ(PixelOf(B, 0, 0), ColorToRGB(B->Color()));
  B->SetFocus();
  Pump();
  EXPECT_EQ(PixelOf(B, 0, 0), clWhite);
}

TEST_F(LbButtonTest, NormalEdgesSwapWhenPressedAndFocusRectangle) {
  B->SetLightColor(clWhite);
  B->SetShadowColor(clMaroon);
  Pump();
  EXPECT_EQ(PixelOf(B, 0, 20), clWhite);
  EXPECT_EQ(PixelOf(B, 50, 39), clMaroon);
  EXPECT_EQ(PixelOf(B, 4, 20), ColorToRGB(B->Color()));
  Press(B, 50, 20);
  EXPECT_EQ(PixelOf(B, 0, 20), clMaroon);
  EXPECT_EQ(PixelOf(B, 50, 39), clWhite);
  Release(B, 50, 20);
  // Focused: a dotted rectangle (4, 4, W - 4, H - 4), nothing outside it.
  ASSERT_TRUE(B->Focused());
  int dots = 0;
  for (int y = 4; y < 36; ++y) {
    dots += PixelOf(B, 4, y) != ColorToRGB(B->Color());
    EXPECT_EQ(PixelOf(B, 3, y), ColorToRGB(B->Color()));
    EXPECT_EQ(PixelOf(B, 96, y), ColorToRGB(B->Color()));
  }
  EXPECT_GE(dots, 10);
  EXPECT_NE(PixelOf(B, 95, 20) == ColorToRGB(B->Color()) && PixelOf(B, 95, 21) == ColorToRGB(B->Color()), true);
}

TEST_F(LbButtonTest, ModernGradientCornersAndParentBeneath) {
  B->SetStyle(bsModern);
  B->SetColor(Rgb(0, 0, 200));
  B->SetLightColor(Rgb(0, 248, 0));
  B->SetShadowColor(clMaroon);
  Pump();
  EXPECT_EQ(PixelOf(B, 0, 0), clLime);                // outside the rounded corner: the panel
  EXPECT_EQ(PixelOf(B, 50, 0), clMaroon);             // the rounded outline
  EXPECT_EQ(PixelOf(B, 50, 2), Rgb(0, 248, 0));       // first band: the light colour
  EXPECT_EQ(PixelOf(B, 50, 1), Rgb(0, 0, 200));       // the inner outline in the face colour
  EXPECT_EQ(PixelOf(B, 50, 38), Rgb(0, 0, 200));
  // Row 27 of the lower gradient's 29 takes band 29: 0 + 29 * 248 / 31 and
  // 200 + 29 * -200 / 31, truncated.
  EXPECT_EQ(PixelOf(B, 50, 37), Rgb(0, 232, 13));
  EXPECT_EQ(PixelOf(B, 50, 10), Rgb(0, 0, 200));      // the face between the two gradients
  // A band in between: components step by (end - start) / 31, truncated.
  const TColor mid = PixelOf(B, 50, 6);
  EXPECT_NE(mid, Rgb(0, 248, 0));
  EXPECT_NE(mid, Rgb(0, 0, 200));
}

TEST_F(LbButtonTest, EnterGoesToAFocusedPushButtonButClicksTheDefaultOverARadioButton) {
  std::vector<std::string> log;
  B->Default = true;
  B->OnClick = [&](TObject*) { log.push_back("default"); };
  auto* other = Make<TLbButton>(Panel, 150, 20, 80, 30);
  other->OnClick = [&](TObject*) { log.push_back("other"); };
  auto* radio = Make<TRadioButton>(Panel, 150, 80, 80, 20);
  Pump();
  other->SetFocus();
  Key(VK_RETURN);
  EXPECT_EQ(log, std::vector<std::string>{"other"});
  log.clear();
  radio->SetFocus();
  Key(VK_RETURN);
  EXPECT_EQ(log, std::vector<std::string>{"default"});
}

TEST_F(LbButtonTest, ClickGivesTheModalResultAndAltLetterClicks) {
  std::vector<std::string> log;
  B->SetCaption("&Go");
  B->SetModalResult(mrYes);
  B->OnClick = [&](TObject*) { log.push_back("click"); };
  Click(B, 50, 20);
  EXPECT_EQ(Form->ModalResult, mrYes);
  Form->ModalResult = mrNone;
  Key('G', {VK_MENU});
  EXPECT_EQ(log.size(), 2u);
  B->SetEnabled(false);
  Key('G', {VK_MENU});
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace lbbutton_test
