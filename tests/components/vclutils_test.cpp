// The drawing, window and text routines shared by the components: exact
// pixels of the disabled forms, the masked stretch's defaults, the text
// shortener, centring, message discarding and the parent background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/VCLUtils.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ImgList.h"
#include "tests/support/HeadlessHarness.h"

namespace vclutils_test {

// A 24-bit bitmap of w x h filled with colour.
std::unique_ptr<TBitmap> Filled(int w, int h, TColor colour) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(w, h);
  bmp->Canvas()->Brush()->SetColor(colour);
  bmp->Canvas()->FillRect(TRect(0, 0, w, h));
  return bmp;
}

// The bitmap's pixels as letters, one string per row: each colour of the
// legend by its letter, anything else '?'.
std::vector<std::string> Picture(TBitmap& bmp, const std::vector<std::pair<char, TColor>>& legend) {
  std::vector<std::string> rows;
  for (int y = 0; y < bmp.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor c = bmp.Canvas()->Pixels(x, y);
      char letter = '?';
      for (const auto& [l, colour] : legend)
        if (ColorToRGB(colour) == c) letter = l;
      row += letter;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vclutils_test

using namespace vclutils_test;

TEST(VCLUtils, ShortenTextCutsFromTheRightUntilItFits) {
  auto bmp = Filled(4, 4, clWhite);
  TCanvas* c = bmp->Canvas();
  auto w = [c](const char* s) { return c->TextWidth(s); };
  ASSERT_GT(w("WWWWWW"), w("WWWW..."));  // the fixture needs wide letters
  struct Case {
    std::string text;
    int32_t max;
    std::string want;
  };
  const Case cases[] = {
      {"WWWWWW", w("WWWWWW"), "WWWWWW"},       // fits: unchanged
      {"WWWWWW", w("WWWW..."), "WWWW..."},     // the first cut drops two letters
      {"WWWWWW", w("WWWW...") - 1, "WWW..."},  // then one more each time
      {"WWWWWW", w("W..."), "W..."},
      {"WWWWWW", w("..."), "..."},
      {"WWWWWW", 0, "..."},  // narrower than the dots: still the dots
      {"", 0, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(ShortenTextToWidth(k.text, c, k.max), k.want) << k.text << " in " << k.max;
}

TEST(VCLUtils, DisabledGlyphsAreEmbossedInHighlightAndShadow) {
  // Outline pixels at (0,0) and (2,1): the shadow lies on them, the
  // highlight one pixel down and right, clipped at the edge.
  auto glyph = Filled(4, 3, clWhite);
  glyph->Canvas()->SetPixels(0, 0, clBlack);
  glyph->Canvas()->SetPixels(2, 1, clBlack);
  glyph->Canvas()->SetPixels(3, 2, clBlack);
  std::unique_ptr<TBitmap> shown(MakeDisabledBitmap(glyph.get(), clBlack));
  ASSERT_EQ(shown->Width(), 4);
  ASSERT_EQ(shown->Height(), 3);
  EXPECT_EQ(Picture(*shown, {{'.', clBtnFace}, {'H', clBtnHighlight}, {'S', clBtnShadow}}),
            (std::vector<std::string>{"S...", ".HS.", "...S"}));
  std::unique_ptr<TBitmap> flat(MakeDisabledBitmapColored(glyph.get(), clBlack, clYellow, clRed, clNavy, false));
  EXPECT_EQ(Picture(*flat, {{'.', clYellow}, {'H', clRed}, {'S', clNavy}}),
            (std::vector<std::string>{"S...", "..S.", "...S"}));
  // Another outline colour picks other pixels.
  std::unique_ptr<TBitmap> inverse(MakeDisabledBitmapColored(glyph.get(), clWhite, clYellow, clRed, clNavy, true));
  EXPECT_EQ(Picture(*inverse, {{'.', clYellow}, {'H', clRed}, {'S', clNavy}}),
            (std::vector<std::string>{".SSS", "SSHS", "SSS."}));
}

TEST(VCLUtils, DisabledImageOfAListIsEmbossedWhereTheImageIs) {
  TImageList list(nullptr);
  list.SetSize(3, 2);
  auto image = Filled(3, 2, clFuchsia);  // fuchsia: transparent
  image->Canvas()->SetPixels(0, 0, clRed);
  image->Canvas()->SetPixels(2, 1, clGreen);
  ASSERT_EQ(list.AddMasked(image.get(), clFuchsia), 0);
  for (bool highlight : {true, false}) {
    SCOPED_TRACE(highlight);
    auto target = Filled(6, 5, clWhite);
    target->Canvas()->Brush()->SetColor(clYellow);
    DrawDisabledImage(&list, target->Canvas(), 1, 1, 0, clLime, clBlue, highlight);
    EXPECT_EQ(target->Canvas()->Brush()->Color(), clYellow);
    const std::vector<std::string> want =
        highlight ? std::vector<std::string>{"......", ".S....", "..HS..", "....H.", "......"}
                  : std::vector<std::string>{"......", ".S....", "...S..", "......", "......"};
    EXPECT_EQ(Picture(*target, {{'.', clWhite}, {'H', clLime}, {'S', clBlue}}), want);
  }
}

TEST(VCLUtils, MaskedStretchDefaultsAndTheBottomLeftKeyColour) {
  // Widths and heights below 1 take the bitmap's; the default transparent
  // colour is the bottom-left pixel (not the top-left one).
  auto src = Filled(2, 2, clBlue);
  src->Canvas()->SetPixels(0, 0, clRed);
  src->Canvas()->SetPixels(0, 1, clFuchsia);
  auto dst = Filled(4, 4, clLime);
  StretchBitmapMasked(dst->Canvas(), src.get(), clDefault, 1, 1, 0, 0, 1, 1, 0, 5);
  EXPECT_EQ(Picture(*dst, {{'.', clLime}, {'R', clRed}, {'B', clBlue}}),
            (std::vector<std::string>{"....", ".RB.", "..B.", "...."}));
  EXPECT_EQ(PaletteRelativeColor(clRed), 0x020000FFu);
  EXPECT_EQ(PaletteRelativeColor(clBtnFace), COLORREF(ColorToRGB(clBtnFace)) | 0x02000000u);
}

namespace vclutils_test {
class VCLUtilsWindows : public headless::HeadlessTest {};
}  // namespace vclutils_test

TEST_F(VCLUtilsWindows, CenterWindowOnScreenKeepsTheSizeAndStaysOnScreen) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  struct Case {
    int w, h, left, top;
  };
  // Odd differences truncate; a window larger than the screen gets 0 there.
  const Case cases[] = {{201, 100, (sw - 201) / 2, (sh - 100) / 2},
                        {sw + 100, 51, 0, (sh - 51) / 2},
                        {60, sh + 10, (sw - 60) / 2, 0}};
  auto* form = new TForm(Application);
  for (const Case& c : cases) {
    form->SetBounds(3, 4, c.w, c.h);
    CenterWindowOnScreen(form->Handle());
    RECT r{};
    GetWindowRect(form->Handle(), &r);
    EXPECT_EQ(r.Left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.Top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.Right - r.Left, c.w);
    EXPECT_EQ(r.Bottom - r.Top, c.h);
  }
}

TEST_F(VCLUtilsWindows, DiscardPendingMessageRemovesOneAndKeepsAQuit) {
  auto* form = new TForm(Application);
  HWND h = form->Handle();
  PostMessage(h, WM_USER + 7, 1, 0);
  PostMessage(h, WM_USER + 7, 2, 0);
  DiscardPendingMessage(h, WM_USER + 7);
  MSG m{};
  ASSERT_TRUE(PeekMessage(&m, h, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM(2));
  EXPECT_FALSE(PeekMessage(&m, h, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  // A quit request taken off the queue is posted again with its exit code.
  PostQuitMessage(7);
  DiscardPendingMessage(nullptr, WM_QUIT);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, WPARAM(7));
}

TEST_F(VCLUtilsWindows, ParentBackgroundShowsTheParentAndTheGraphicControlsBelow) {
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 100, 80);
  form->SetColor(clRed);
  // A paint box partly under the control and one beside it; one above it
  // (created later) must not be painted.
  auto addBox = [&](int left, int top, TColor colour) {
    auto* box = new TPaintBox(form);
    box->SetParent(form);
    box->SetBounds(left, top, 10, 10);
    box->OnPaint = [box, colour](TObject*) {
      box->Canvas()->Brush()->SetColor(colour);
      box->Canvas()->FillRect(TRect(0, 0, 10, 10));
    };
    return box;
  };
  addBox(15, 15, clBlue);   // overlaps the control's top-left corner
  addBox(60, 60, clGreen);  // outside the control
  auto* control = new TPaintBox(form);
  control->SetParent(form);
  control->SetBounds(20, 20, 20, 20);
  addBox(30, 30, clYellow);  // above the control
  form->Show();
  Pump();
  auto dest = Filled(20, 20, clWhite);
  PaintParentBackground(control, dest->Canvas());
  TCanvas* d = dest->Canvas();
  EXPECT_EQ(d->Pixels(0, 0), ColorToRGB(clBlue));
  EXPECT_EQ(d->Pixels(4, 4), ColorToRGB(clBlue));
  EXPECT_EQ(d->Pixels(5, 5), ColorToRGB(clRed));
  EXPECT_EQ(d->Pixels(15, 15), ColorToRGB(clRed));  // the box above is not painted
  EXPECT_EQ(d->Pixels(19, 19), ColorToRGB(clRed));
  EXPECT_FALSE(form->ControlState.Contains(csPaintCopy));
}
