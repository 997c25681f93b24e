// Masks: every fill under the mask's alpha (checked against numpy), the
// fill sized from the background before the photo comes back, the Select
// Texture choice after OK only, and an empty mask folder.
#include <cmath>

#include "app/Textures.h"
#include "tests/app/LayerFramesTestUtil.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

using namespace layerframestest;

namespace layerframes_masks_test {

// The static keeps the first answer, so the Python probe runs once per test process however often
// this is asked.
bool HaveNumpy() {
  static const bool have = vtest::HavePythonModules({"numpy"});
  return have;
}

// Pattern n's pixel (x, y) as WritePatterns makes it.
TColor32 PatternPixel(int n, int x, int y) {
  // The tile's size depends on n: n % 3 + 2 wide and n % 4 + 2 high. Pattern 7 repeats every 3 x 5
  // pixels, so (4, 6) reads tile pixel (1, 1): red 42, green 60, blue 60.
  x %= n % 3 + 2, y %= n % 4 + 2;
  return 0xFF000000u | uint32_t(n * 6) << 16 | uint32_t(x * 40 + 20) << 8 | uint32_t(y * 40 + 20);
}

// Row y of H of the top-to-bottom gradient, channels rounded half to even.
TColor32 GradientPixel(TColor32 Top, TColor32 Bottom, int y, int H) {
  TColor32 r = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    // The step is taken away from the top channel after rounding, so a rising channel has a
    // negative d. Blue from 10 to 240 at y = 16 of 17: d = -230, 16 / 17 * d = -216.47, rounded to
    // -216, giving 226. As y stops at H - 1, the last row falls short of the bottom colour.
    const int a = int((Top >> s) & 0xFF), d = a - int((Bottom >> s) & 0xFF);
    r |= uint32_t(a - int(std::nearbyint(double(y) / H * d))) << s;
  }
  return r;
}

// Repeats every 3 x 2 pixels, the size of the texture file the test writes, so the same formula
// makes the file and predicts the tiled fill at any pixel.
TColor32 TexturePixel(int x, int y) { return 0xFF000000u | uint32_t((x % 3) * 70 + 10) << 16 | uint32_t((y % 2) * 90 + 30); }

class Masks : public LayerFrames {
 protected:
  // The only mask: 7 x 5 pixels of many grey levels and colours, as a BMP
  // in "Masks" and as raw RGB rows for the reference.
  void WriteMask() {
    if (!Shown) ShowOnce(Maski);
    Shown = true;
    FillPattern(&Mask, 7, 5, 255, 11);
    // Black, white and middle grey are forced in, so both ends of the alpha range and a value
    // between them are there whatever the pattern yields.
    Mask.SetPixel(0, 0, 0xFF000000u);
    Mask.SetPixel(6, 4, 0xFFFFFFFFu);
    Mask.SetPixel(3, 2, 0xFF808080u);
    WriteBmp((Folder("Masks") / "shape.bmp").string(), &Mask);
    Maski->View->SetDirectory(browserkit::BrowserFolder("Masks"));
    std::string raw;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const TColor32 c = Mask.GetPixel(x, y);
        // Three bytes a pixel in the order red, green, blue with no row padding: 7 x 5 pixels make
        // 105 bytes. The script is told the size on its command line, since the file has no
        // header.
        raw += char(c >> 16), raw += char(c >> 8), raw += char(c);
      }
    WriteAll(PathOf("mask.rgb"), raw);
  }
  // numpy's alpha for a fill of W x H.
  std::string ReferenceAlpha(int W, int H) {
    // The result is read as one byte a pixel. A failed script is only recorded here; the caller's
    // check of the length stops the test before it indexes a short string.
    const std::string out = PathOf("alpha.raw");
    const std::string command = "/usr/bin/python3 " +
                                vtest::ShellQuote(std::string(VELMORA_SOURCE_DIR) + "/tests/app/layerframes_masks_ref.py") +
                                " " + vtest::ShellQuote(PathOf("mask.rgb")) + " 7 5 " + std::to_string(W) + " " +
                                std::to_string(H) + " " + vtest::ShellQuote(out);
    const vtest::CommandResult r = vtest::RunCommand(command, 60000);
    EXPECT_TRUE(r.Ok()) << r.Stderr;
    return ReadAll(out);
  }
  TBitmap32 Mask;
  bool Shown = false;
};

// Each fill goes the whole way through the menu, the dialog and OK, at two photo sizes. Colour
// comes from a formula in the case, alpha from the script, and both must match exactly, without
// tolerance.
TEST_F(Masks, EveryFillUnderTheMaskAlphaAgainstNumpy) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is missing";
  WriteMask();
  WriteBmp24(PathOf("texture.bmp"), 3, 2, [](int x, int y) { return TexturePixel(x, y) & 0xFFFFFFu; });
  struct Case {
    const char* What;
    int Fill;  // 0 colour / gradient, 1 texture, 2 pattern
    // TColor holds blue in its high byte and TColor32 holds red there, so 0x336699 here is
    // expected as 0x996633 on the layer.
    TColor K1, K2;
    int Pattern;  // list item selected, -1 none
    std::function<TColor32(int, int, int)> Colour;  // (x, y, height)
  };
  const std::vector<Case> cases = {
      {"white, the default", 0, clWhite, clWhite, -1, [](int, int, int) { return 0xFFFFFFFFu; }},
      {"one colour", 0, TColor(0x336699), TColor(0x336699), -1, [](int, int, int) { return 0xFF996633u; }},
      {"gradient", 0, TColor(0x0A64C8), TColor(0xF01E05), -1,
       [](int, int y, int h) { return GradientPixel(0xFFC8640Au, 0xFF051EF0u, y, h); }},
      {"texture", 1, clWhite, clWhite, -1, [](int x, int y, int) { return TexturePixel(x, y); }},
      {"pattern 7", 2, clWhite, clWhite, 6, [](int x, int y, int) { return PatternPixel(7, x, y); }},
      {"no pattern selected is pattern 1", 2, clWhite, clWhite, -1,
       [](int x, int y, int) { return PatternPixel(1, x, y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The 7 x 5 mask is enlarged both ways for 23 x 17; for 5 x 9 it shrinks across and grows
    // down.
    for (const auto& size : {std::pair<int, int>{23, 17}, std::pair<int, int>{5, 9}}) {
      SetPhoto(size.first, size.second);
      const std::string alpha = ReferenceAlpha(size.first, size.second);
      ASSERT_EQ(alpha.size(), size_t(size.first * size.second));
      WhenShown(Maski, [&] {
        (c.Fill == 0 ? Maski->Gradient : c.Fill == 1 ? Maski->Texturka : Maski->CheckBox1)->SetChecked(true);
        // Every control is set in every round, used by the fill or not, because the same dialog
        // serves all cases and would otherwise carry over the last one's values.
        Maski->k1->SetColor(c.K1);
        Maski->k2->SetColor(c.K2);
        Maski->Edit3->SetText(PathOf("texture.bmp"));
        // List items count from 0 and patterns from 1: item 6 is pattern 7.
        Maski->ListView1->SetSelected(c.Pattern < 0 ? nullptr : Maski->ListView1->Items()->Item(c.Pattern));
        Press(Maski->Button2);  // OK
        return 0;
      });
      ASSERT_TRUE(ChooseMenu(F->N128));
      EXPECT_TRUE(SameBits(Background(), &Photo));
      TBitmapLayer* l = ExpectFrameLayer();
      ASSERT_NE(l, nullptr);
      TBitmap32* p = l->Bitmap();
      ASSERT_EQ(p->Width(), size.first);
      ASSERT_EQ(p->Height(), size.second);
      for (int y = 0; y < p->Height(); ++y)
        for (int x = 0; x < p->Width(); ++x) {
          // The formula's own opaque alpha is dropped for the script's byte, stored row by row: at
          // width 23, pixel (2, 1) is byte 25.
          const TColor32 want = (c.Colour(x, y, p->Height()) & 0xFFFFFFu) |
                                uint32_t(uint8_t(alpha[size_t(y * p->Width() + x)])) << 24;
          ASSERT_EQ(p->GetPixel(x, y), want) << x << "," << y;
        }
    }
  }
}

TEST_F(Masks, FillIsSizedFromTheBackgroundBeforeThePhotoComesBack) {
  WriteMask();
  SetPhoto(30, 20);
  FillPattern(Background(), 40, 26, 255, 4);  // a painted border
  F->FramingMarker = "mon";
  // Called without the dialog, so no OK follows and the marker must stay. The layer has to be 40 x
  // 26 like the bordered background; measured after the photo's return it would be 30 x 20.
  Maski->Framo();
  EXPECT_TRUE(SameBits(Background(), &Photo));
  TBitmapLayer* l = ExpectFrameLayer();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Bitmap()->Width(), 40);
  EXPECT_EQ(l->Bitmap()->Height(), 26);
  // Where the mask is black the fill covers the photo: the corner.
  EXPECT_EQ(l->Bitmap()->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(F->FramingMarker, "mon");
}

TEST_F(Masks, SelectTextureCountsAfterOkOnly) {
  std::filesystem::create_directories(Dir / "Textures");
  WriteBmp24((Dir / "Textures" / "linen.bmp").string(), 4, 4, [](int x, int y) { return uint32_t(x * 50 + y); });
  WhenShown(Maski, [&] {
    Maski->PageControl1->SetActivePageIndex(1);
    Pump();
    Click(Maski->Texturka, 4, 4);
    EXPECT_TRUE(Maski->Button4->Enabled());
    // Cancel in Select Texture leaves the choice as it was.
    WhenShown(Textur, [] { return int32_t(mrCancel); });
    Press(Maski->Button4);
    // The field's untouched text, which shows that the cancelled choice wrote nothing.
    EXPECT_EQ(Maski->Edit3->Text(), "Edit3");
    // Queued from inside the Masks dialog's own answer: the next press opens Select Texture on top
    // of it, and this answer must be waiting by then.
    WhenShown(Textur, [&] {
      EXPECT_EQ(Textur->View->Count(), 1);
      Press(Textur->Button1);
      return 0;
    });
    Press(Maski->Button4);
    EXPECT_EQ(Maski->Edit3->Text(), (Dir / "Textures" / "linen.bmp").string());
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N128));
}

TEST_F(Masks, NoMaskSelectedTakesTheFirstInNameOrder) {
  ShowOnce(Maski);
  // Written in the other order: "b" (black, the fill covers everything)
  // first, "a" (white, the fill is clear everywhere) second.
  const std::filesystem::path dir = Folder("Masks");
  WriteBmp24((dir / "b.bmp").string(), 4, 4, [](int, int) { return 0x000000u; });
  WriteBmp24((dir / "a.bmp").string(), 4, 4, [](int, int) { return 0xFFFFFFu; });
  Maski->View->SetDirectory(browserkit::BrowserFolder("Masks"));
  ASSERT_EQ(Maski->View->Count(), 2);
  // Clearing the selection makes Framo choose for itself; the empty SelectedFile proves that
  // nothing was chosen beforehand.
  Maski->View->SetSelected(-1);
  ASSERT_EQ(Maski->View->SelectedFile(), "");
  Maski->Framo();
  EXPECT_EQ(Maski->View->SelectedFile(), (dir / "a.bmp").string());
  TBitmapLayer* l = ExpectFrameLayer();
  ASSERT_NE(l, nullptr);
  // Alpha 0 everywhere shows that the white mask was really used and not just selected; the black
  // one would give 255.
  for (int y = 0; y < l->Bitmap()->Height(); ++y)
    for (int x = 0; x < l->Bitmap()->Width(); ++x) ASSERT_EQ(l->Bitmap()->GetPixel(x, y) >> 24, 0u) << x << "," << y;
}

TEST_F(Masks, AnEmptyMaskFolderShowsTheErrorAndChangesNothing) {
  Folder("Masks");
  Maski->View->SetDirectory(browserkit::BrowserFolder("Masks"));
  TStack stack;
  MakeStack(stack);
  F->FramingMarker = "mon";
  WhenShown(Maski, [&] {
    // One expected message is announced before each press that fails, as Preview and OK each
    // report the error for themselves.
    ExpectMessage();
    Press(Maski->Button3);
    ExpectStack(stack, "after Preview");
    ExpectMessage();
    Key(VK_RETURN);  // OK: the dialog stays
    // mrNone means that the failed OK did not close the dialog, so it still takes the Cancel press
    // below.
    EXPECT_EQ(Maski->ModalResult, mrNone);
    ExpectStack(stack, "after OK");
    EXPECT_TRUE(SameBits(Background(), &Photo));
    Press(Maski->Conda);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N128));
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], "Unknown picture file extension (.)");
  ExpectStack(stack, "after Cancel");
  EXPECT_EQ(F->FramingMarker, "mon");
}

TEST_F(Masks, CancelAfterPreviewsBringsTheStackBackAndOkClearsTheMarker) {
  WriteMask();
  TStack stack;
  MakeStack(stack);
  F->FramingMarker = "mon";
  F->Undo.Kind = "effect";
  WhenShown(Maski, [&] {
    Press(Maski->Button3);
    Press(Maski->Button3);
    // The second preview replaces the first one's layer instead of adding to it or keeping it as
    // part of the user's stack.
    EXPECT_EQ(Layers()->Count(), 1);
    Key(VK_ESCAPE);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N128));
  ExpectStack(stack, "after Esc");
  EXPECT_EQ(F->FramingMarker, "mon");
  EXPECT_EQ(F->Undo.Kind, "effect");
  // This round starts from the state Esc brought back, with the marker still "mon" and the undo
  // kind still "effect", so the changes checked at the end come from OK.
  WhenShown(Maski, [&] {
    Press(Maski->Button3);
    EXPECT_EQ(F->FramingMarker, "mon");
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N128));
  ExpectFrameLayer();
  EXPECT_EQ(F->FramingMarker, "");
  EXPECT_EQ(F->Undo.Kind, "none");
}

}  // namespace layerframes_masks_test
