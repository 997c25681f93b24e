// The palette dialog: highlighting under the pointer, picking by a click,
// closing without a pick, and the swatches in the painted window.
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/core/pictorpalette.h"
#include "platform/winapi/WinGdi.h"
#include "tests/support/HeadlessHarness.h"

namespace palette_dialog_test_cpp {

class PaletteDialog : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    for (int i = 0; i < 256; ++i)
      palette.push_back(TIEColorTripleRec{uint8_t(255 - i), uint8_t(i), uint8_t((i * 7) & 255)});
    palette[37] = TIEColorTripleRec{0x10, 0x20, 0x30};  // blue, green, red
    dialog = new TPictorPaletteDialog(Application);
    dialog->AfterConstruction();
  }
  void Use(int32_t count) { dialog->SetPalette(palette.data(), 0, count); }
  // The centre of a swatch in client coordinates.
  static TPoint Centre(int32_t index) { return TPoint(index % 32 * 16 + 8, index / 32 * 16 + 8); }
  // A pixel of the dialog's client area as the window painted it (0xRRGGBB).
  uint32_t Pixel(int32_t x, int32_t y) {
    int w = 0, h = 0;
    const uint32_t* px = GetWindowPixels(dialog->Handle(), &w, &h);
    RECT wr;
    GetWindowRect(dialog->Handle(), &wr);
    const TPoint o = dialog->ClientToScreen(TPoint(0, 0));
    const int32_t wx = o.X - wr.Left + x, wy = o.Y - wr.Top + y;
    if (!px || wx < 0 || wy < 0 || wx >= w || wy >= h) return 0xDEADBEEF;
    return px[size_t(wy) * w + wx] & 0xFFFFFF;
  }
  static uint32_t Rgb(const TIEColorTripleRec& c) { return (uint32_t(c.rgbtRed) << 16) | (c.rgbtGreen << 8) | c.rgbtBlue; }

  std::vector<TIEColorTripleRec> palette;
  TPictorPaletteDialog* dialog = nullptr;
};

TEST_F(PaletteDialog, BuiltInCode) {
  EXPECT_EQ(dialog->Caption(), "Palette");
  EXPECT_EQ(dialog->Width(), 520);
  EXPECT_EQ(dialog->Height(), 199);
  EXPECT_EQ(dialog->BorderStyle(), bsDialog);
  EXPECT_EQ(dialog->BorderIcons(), TBorderIcons{biSystemMenu});
  EXPECT_EQ(dialog->Position(), poScreenCenter);
  TButton* b = dialog->CancelButton();
  EXPECT_EQ(b->Caption(), "&Cancel");
  EXPECT_EQ(b->Left(), 4);
  EXPECT_EQ(b->Top(), 136);
  EXPECT_TRUE(b->Cancel());
  EXPECT_EQ(b->ModalResult, mrCancel);
  EXPECT_EQ(dialog->SelectedIndex(), -1);
  EXPECT_EQ(dialog->ChosenColor, TColor(0));
}

TEST_F(PaletteDialog, PointerHighlightsTheSwatchBelowIt) {
  struct Step {
    int32_t count;  // palette size for the step
    int32_t x, y;
    int32_t selected;  // highlighted swatch afterwards
  };
  const Step steps[] = {
      {256, 1, 1, 0},       {256, 497, 113, 255},  // row 7, column 31
      {256, 513, 1, 255},   // column 32: no swatch there, nothing changes
      {256, 0, 0, 0},       // the 1-pixel gap left of column 0 counts as column 0
      {256, 16, 16, 0},     // the gap right of and below a swatch belongs to it
      {256, 17, 16, 1},     {256, 17, 17, 33},
      {256, 300, 140, 33},  // below the grid: the last highlight stays
      {16, 20 * 16 + 5, 5, 33},  // 16 colours: column 20 holds nothing
      {16, 15 * 16 + 5, 5, 15},  {16, 5, 20, 15},  // second row is empty with 16
  };
  dialog->Show();
  Pump();
  for (const Step& s : steps) {
    Use(s.count);
    MoveTo(dialog, s.x, s.y);
    EXPECT_EQ(dialog->SelectedIndex(), s.selected) << s.x << "," << s.y;
  }
}

TEST_F(PaletteDialog, SwatchesAsPainted) {
  Use(256);
  dialog->Show();
  Pump();
  MoveTo(dialog, Centre(37).X, Centre(37).Y);
  ASSERT_EQ(dialog->SelectedIndex(), 37);
  for (int32_t i : {0, 36, 37, 38, 255}) {
    const TRect r = TPictorPaletteDialog::SwatchRect(i);
    ASSERT_EQ(r.Right - r.Left, 15);
    ASSERT_EQ(r.Bottom - r.Top, 15);
    const uint32_t outline = i == 37 ? 0x000000 : 0xFFFFFF;
    EXPECT_EQ(Pixel(r.Left, r.Top), outline) << i;
    EXPECT_EQ(Pixel(r.Right - 1, r.Bottom - 1), outline) << i;
    EXPECT_EQ(Pixel(r.Left + 7, r.Bottom - 1), outline) << i;
    EXPECT_EQ(Pixel(r.Left + 1, r.Top + 1), Rgb(palette[i])) << i;
    EXPECT_EQ(Pixel(r.Right - 2, r.Bottom - 2), Rgb(palette[i])) << i;
  }
  EXPECT_EQ(Pixel(Centre(37).X, Centre(37).Y), 0x302010u);
  // The 1-pixel gaps between swatches keep the form's colour.
  const uint32_t face = Pixel(0, 0);
  EXPECT_NE(face, 0xFFFFFFu);
  EXPECT_EQ(Pixel(16, 5), face);
  EXPECT_EQ(Pixel(5, 16), face);
  // Moving on repaints: the old swatch goes white, the new one black.
  MoveTo(dialog, Centre(38).X, Centre(38).Y);
  EXPECT_EQ(Pixel(TPictorPaletteDialog::SwatchRect(37).Left, TPictorPaletteDialog::SwatchRect(37).Top), 0xFFFFFFu);
  EXPECT_EQ(Pixel(TPictorPaletteDialog::SwatchRect(38).Left, TPictorPaletteDialog::SwatchRect(38).Top), 0x000000u);
}

TEST_F(PaletteDialog, ClickPicksTheHighlightedColour) {
  Use(256);
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, dialog);
    // A click before any highlight leaves the dialog open.
    Click(dialog, 200, 150);
    EXPECT_EQ(dialog->ModalResult, mrNone);
    MoveTo(dialog, Centre(37).X, Centre(37).Y);
    // Any click on the surface takes the highlighted swatch, below the grid too.
    Click(dialog, 300, 150);
    return int32_t(dialog->ModalResult);
  });
  ASSERT_TRUE(dialog->Execute());
  const uint32_t c = uint32_t(dialog->ChosenColor);
  EXPECT_EQ(c & 0xFF, 0x30u);
  EXPECT_EQ((c >> 8) & 0xFF, 0x20u);
  EXPECT_EQ((c >> 16) & 0xFF, 0x10u);
}

TEST_F(PaletteDialog, ClosingWithoutAPickKeepsTheColour) {
  enum How { ByButton, ByEscape, ByCloseBox };
  Use(256);
  for (How how : {ByButton, ByEscape, ByCloseBox}) {
    dialog->ChosenColor = TColor(0x123456);
    QueueAnswer([&, how](TModalRequest&) {
      MoveTo(dialog, Centre(3).X, Centre(3).Y);
      EXPECT_EQ(dialog->SelectedIndex(), 3);
      if (how == ByButton) {
        TButton* b = dialog->CancelButton();
        Click(b, 5, 5);
      } else if (how == ByEscape) {
        Key(VK_ESCAPE);
      } else {
        PostMessage(dialog->Handle(), WM_CLOSE, 0, 0);
        Pump();
      }
      EXPECT_EQ(dialog->ModalResult, mrCancel) << how;
      return int32_t(dialog->ModalResult);
    });
    EXPECT_FALSE(dialog->Execute()) << how;
    EXPECT_EQ(dialog->ChosenColor, TColor(0x123456)) << how;
  }
}

}  // namespace palette_dialog_test_cpp
