// The Add Text dialog, driven through the hidden Image item's handler as
// the item would: rendering, the text layer it lays over the document,
// Cancel, and the text and RTF files of its editor.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/TextUnit.h"
#include "app/Textures.h"
#include "tests/app/AppTestUtil.h"

namespace addtext_test {

using namespace apptest;

class AddTextDialog : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    TBitmap32* bg = F->ImgView->Bitmap();
    bg->SetSize(300, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) bg->SetPixel(x, y, 0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y) << 8 | 0x40u);
    F->ModifiedFlag = 100;
    T = Texter;
  }
  TLayerCollection* Layers() { return F->ImgView->Layers(); }
  TBitmap32* Picture() { return T->Image->Bitmap(); }
  // Runs the dialog through its menu item's handler; Inside drives it and
  // gives the modal result.
  void WithDialog(std::function<int32_t()> Inside) {
    QueueAnswer([Inside](TModalRequest&) { return Inside(); });
    F->N33Click(F);
  }
  void Press(TButton* b) { Click(b, 5, 5); }
  // Lines and their alignments, set as the user does: text, then each
  // line's alignment through the buttons with the caret in it.
  void SetText(const std::vector<std::pair<std::string, TAlignment>>& Lines) {
    std::string text;
    for (size_t i = 0; i < Lines.size(); ++i) text += (i ? "\r\n" : "") + Lines[i].first;
    T->Rtf->SetText(text);
    int32_t pos = 0;
    for (const auto& [line, align] : Lines) {
      T->Rtf->SetSelStart(pos);
      T->Rtf->SetSelLength(0);
      TToolButton* b = align == taCenter ? T->ToolButton13 : align == taRightJustify ? T->ToolButton14 : T->ToolButton12;
      b->Click();
      pos += int32_t(line.size()) + 2;
    }
  }
  // The inked columns and rows of the mask between rows Y0 and Y1.
  struct Ink {
    int Left = 1 << 30, Right = -1, Top = 1 << 30, Bottom = -1;
  };
  static Ink InkOf(TBitmap32* B, int Y0, int Y1) {
    Ink k;
    for (int y = Y0; y < Y1 && y < B->Height(); ++y)
      for (int x = 0; x < B->Width(); ++x)
        if ((B->GetPixel(x, y) & 0xFF) > 100) {
          k.Left = std::min(k.Left, x), k.Right = std::max(k.Right, x);
          k.Top = std::min(k.Top, y), k.Bottom = std::max(k.Bottom, y);
        }
    return k;
  }
  // Two left-aligned lines rendered as a mask: the ink of each.
  std::pair<Ink, Ink> MaskOfTwoLines(const std::string& First, const std::string& Second) {
    SetText({{First, taLeftJustify}, {Second, taLeftJustify}});
    T->RenderIt(555);
    T->RenderIt(555);
    TBitmap32 m;
    Measure(m);
    const int32_t h = m.TextHeight(First);
    return {InkOf(Picture(), 5, 5 + h), InkOf(Picture(), 5 + h, 5 + 2 * h)};
  }
  // A bitmap with the editor's font, for measuring independently.
  void Measure(TBitmap32& M) {
    M.SetSize(4, 4);
    M.Font()->Assign(T->Rtf->Font());
  }
  TTexter* T = nullptr;
};

TEST_F(AddTextDialog, DefaultsAndTheHiddenItem) {
  EXPECT_FALSE(F->N33->Visible());
  EXPECT_EQ(T->Caption(), "Add Text");
  EXPECT_EQ(T->Rtf->Text(), "Text");
  EXPECT_EQ(T->Rtf->Font()->Name(), "Times New Roman");
  EXPECT_EQ(T->Rtf->Font()->Height(), -40);
  EXPECT_TRUE(T->CheckBox1->Checked());
  EXPECT_TRUE(T->Alpha->Checked());
  EXPECT_TRUE(T->Peren->Checked());
  EXPECT_EQ(T->OpenDialog1->Filter, "Supported files|*.txt; *.rtf|Text|*.txt|RTF files|*.rtf");
  EXPECT_EQ(T->SaveDialog1->Filter, "RTF files|*.rtf|Text files|*.txt");
}

TEST_F(AddTextDialog, RenderingTable) {
  struct Case {
    const char* What;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"three lines: the widest line plus 10 by three line heights plus 10",
       [&] {
         SetText({{"A much wider line", taLeftJustify}, {"Short", taCenter}, {"Mid line", taRightJustify}});
         T->RenderIt(7);
         T->RenderIt(7);
         TBitmap32 m;
         Measure(m);
         const int32_t h = m.TextHeight("Short");
         const int32_t w = std::max({m.TextWidth("Short"), m.TextWidth("A much wider line"), m.TextWidth("Mid line")});
         EXPECT_EQ(Picture()->Width(), w + 10);
         EXPECT_EQ(Picture()->Height(), 3 * h + 10);
         // Each line where its alignment puts it: left from x 1, right up to W,
         // centred around W / 2; the widest line spans the width.
         T->RenderIt(555);
         const Ink left = InkOf(Picture(), 5, 5 + h), centred = InkOf(Picture(), 5 + h, 5 + 2 * h),
                   right = InkOf(Picture(), 5 + 2 * h, 5 + 3 * h);
         EXPECT_NEAR(left.Left, 1, 3);
         EXPECT_NEAR(left.Right, w, 4);
         EXPECT_NEAR(right.Right, w, 4);
         EXPECT_NEAR((centred.Left + centred.Right) / 2.0, w / 2.0, 4);
         EXPECT_GT(right.Left, w / 3);
         EXPECT_GT(centred.Left, w / 5);
       }},
      {"the size is measured with the font of the run before",
       [&] {
         T->Rtf->SetText("Wide letters");
         T->Rtf->Font()->SetHeight(-12);
         T->RenderIt(7);
         T->RenderIt(7);
         const int32_t small = Picture()->Width();
         T->Rtf->Font()->SetHeight(-40);
         T->RenderIt(7);
         EXPECT_EQ(Picture()->Width(), small);  // still the small font's measure
         T->RenderIt(7);
         EXPECT_GT(Picture()->Width(), 2 * small);
       }},
      {"a line that starts with two tabs is drawn without them, 20 pixels further right",
       [&] {
         const auto [a, b] = MaskOfTwoLines("HH", "\t\tHH");
         EXPECT_EQ(b.Left - a.Left, 20);
         EXPECT_EQ(b.Right - b.Left, a.Right - a.Left);
       }},
      {"a tab inside a line is no indent: the letters before it stay",
       [&] {
         const auto [a, b] = MaskOfTwoLines("HH", "H\tH");
         EXPECT_EQ(b.Left, a.Left);
       }},
      {"with a transparent background the coloured rendering is a plain rectangle of the font colour",
       [&] {
         T->Rtf->SetText("Plain");
         T->Rtf->Font()->SetColor(TColor(0x2040C0));  // BGR
         T->RenderIt(7);
         T->RenderIt(7);
         for (int i = 0; i < Picture()->Width() * Picture()->Height(); ++i)
           ASSERT_EQ(Picture()->Bits()[i], 0xFFC04020u);
         T->RenderIt(555);
         EXPECT_GT(InkOf(Picture(), 0, Picture()->Height()).Right, 0);  // the letters are in the mask
       }},
      {"an opaque background shows the letters in the font colour on the editor's colour",
       [&] {
         T->Alpha->SetChecked(false);
         T->Rtf->SetText("Ink");
         T->Rtf->Font()->SetColor(clBlack);
         T->Rtf->SetColor(TColor(0x00FFFF));  // yellow
         T->RenderIt(7);
         T->RenderIt(7);
         TBitmap32* p = Picture();
         EXPECT_EQ(p->GetPixel(0, 0), 0xFFFFFF00u);
         int dark = 0;
         for (int i = 0; i < p->Width() * p->Height(); ++i) dark += (p->Bits()[i] & 0xFFFFFFu) == 0;
         EXPECT_GT(dark, 20);
         T->Alpha->SetChecked(true);
       }},
      {"an empty editor is one empty line",
       [&] {
         T->ToolButton7->Click();  // New
         EXPECT_EQ(T->Rtf->Text(), "");
         T->RenderIt(7);
         T->RenderIt(7);
         TBitmap32 m;
         Measure(m);
         EXPECT_EQ(Picture()->Width(), 10);
         EXPECT_EQ(Picture()->Height(), m.TextHeight("") + 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    T->Rtf->Font()->SetName("Times New Roman");
    T->Rtf->Font()->SetHeight(-40);
    T->Rtf->Font()->SetColor(clBlack);
    T->Rtf->SetColor(clWhite);
    c.Run();
  }
}

// Rendering the same text again keeps the picture's pixel block: the
// picture is sized once for the text, not first to the view and back, and
// each rendering still clears what the one before drew.
TEST_F(AddTextDialog, RenderingTheSameTextAgainKeepsThePictureSize) {
  T->Rtf->SetText("Text");
  T->Alpha->SetChecked(false);
  T->Rtf->Font()->SetColor(clBlack);
  T->Rtf->SetColor(clWhite);
  T->RenderIt(7);
  T->RenderIt(7);
  std::vector<TColor32> mask;
  for (int32_t mode : {555, 7, 555}) {
    SCOPED_TRACE(mode);
    int resized = 0;
    const TNotifyEvent viewHandler = Picture()->OnResize;
    Picture()->OnResize = [&](TObject* s) {
      ++resized;
      if (viewHandler) viewHandler(s);
    };
    T->RenderIt(mode);
    Picture()->OnResize = viewHandler;
    EXPECT_EQ(resized, 0);
    TBitmap32* p = Picture();
    if (mode == 7) {
      // White ground, black letters, no trace of the mask before.
      EXPECT_EQ(p->GetPixel(0, 0), 0xFFFFFFFFu);
      continue;
    }
    std::vector<TColor32> now(p->Bits(), p->Bits() + size_t(p->Width()) * size_t(p->Height()));
    // White letters on black: the ground before shows nowhere.
    EXPECT_EQ(now[0], 0u);
    EXPECT_GT(std::count(now.begin(), now.end(), 0xFFFFFFFFu), 20);
    if (mask.empty())
      mask = now;
    else
      EXPECT_EQ(now, mask);  // the coloured rendering in between left nothing behind
  }
  T->Alpha->SetChecked(true);
}

TEST_F(AddTextDialog, PreviewWithATransparentBackgroundLaysTheMaskAsAlpha) {
  // Zoomed and scrolled: the layer is centred on what the canvas shows.
  F->ImgView->SetScale(4.0f);
  F->ImgView->ScrollToCenter(200, 130);
  Pump();
  TBitmap32 colours, mask;
  WithDialog([&] {
    T->Rtf->SetText("Layer");
    T->Rtf->Font()->SetColor(TColor(0x3366CC));  // BGR
    Press(T->Button3);
    // What the dialog rendered: the mask of the second pass.
    mask.Assign(Picture());
    return int32_t(mrOk);
  });
  ASSERT_EQ(Layers()->Count(), 1);
  auto* l = dynamic_cast<TBitmapLayer*>(Layers()->Items(0));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(F->SelectedLayer, l);
  EXPECT_EQ(l->Bitmap()->DrawMode(), dmBlend);
  ASSERT_EQ(l->Bitmap()->Width(), mask.Width());
  ASSERT_EQ(l->Bitmap()->Height(), mask.Height());
  int inked = 0;
  for (int y = 0; y < mask.Height(); ++y)
    for (int x = 0; x < mask.Width(); ++x) {
      const TColor32 c = l->Bitmap()->GetPixel(x, y), m = mask.GetPixel(x, y);
      const uint32_t r = (m >> 16) & 0xFF, g = (m >> 8) & 0xFF, b = m & 0xFF;
      ASSERT_EQ(c >> 24, (r * 61 + g * 174 + b * 21) / 256) << x << "," << y;
      ASSERT_EQ(c & 0xFFFFFFu, 0xCC6633u) << x << "," << y;
      inked += (c >> 24) > 128;
    }
  EXPECT_GT(inked, 50);
  // Its centre is the viewport's centre in picture coordinates.
  const TFloatRectRec r = l->Location();
  EXPECT_FLOAT_EQ(r.Right - r.Left, float(mask.Width()));
  const TRect vp = F->ImgView->GetViewportRect();
  const float s = F->ImgView->Scale();
  const float cx = ((vp.Left + vp.Right) / 2 - F->ImgView->OffsetHorz()) / s;
  const float cy = ((vp.Top + vp.Bottom) / 2 - F->ImgView->OffsetVert()) / s;
  EXPECT_NEAR((r.Left + r.Right) / 2, cx, 1.0);
  EXPECT_NEAR((r.Top + r.Bottom) / 2, cy, 1.0);
  EXPECT_GT(std::abs(cx - 150), 20);  // the zoom and scroll mattered
  EXPECT_GT(std::abs(cy - 100), 10);
  EXPECT_TRUE(l->Scaled());
  // "Interpolation" reached the layer panel.
  EXPECT_TRUE(F->LayerInterpolate->Checked());
  EXPECT_EQ(l->Bitmap()->StretchFilter(), sfLinear);
}

TEST_F(AddTextDialog, OkWithAColouredBackgroundKeepsTheRendering) {
  TBitmap32 rendered;
  WithDialog([&] {
    T->Alpha->SetChecked(false);
    T->CheckBox1->SetChecked(false);
    T->Rtf->SetText("Opaque");
    T->Rtf->SetColor(TColor(0x80FF80));
    Press(T->Button1);
    rendered.Assign(Picture());
    return 0;  // the button's own modal result closes the dialog
  });
  ASSERT_EQ(Layers()->Count(), 1);
  auto* l = dynamic_cast<TBitmapLayer*>(Layers()->Items(0));
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->Bitmap()->HasSameImage(&rendered));
  EXPECT_EQ(l->Bitmap()->GetPixel(0, 0), 0xFF80FF80u);
  EXPECT_EQ(l->Bitmap()->StretchFilter(), sfNearest);
  EXPECT_FALSE(F->LayerInterpolate->Checked());
  T->Alpha->SetChecked(true);
  T->CheckBox1->SetChecked(true);
}

TEST_F(AddTextDialog, CancelRemovesOnlyThePreviewLayer) {
  auto* own = Layers()->Add<TBitmapLayer>();
  own->Bitmap()->SetSize(3, 3);
  F->SelectLayer(own);
  // Without a preview: the user's selected layer stays.
  WithDialog([&] {
    Press(T->Button2);
    return 0;
  });
  ASSERT_EQ(Layers()->Count(), 1);
  EXPECT_EQ(Layers()->Items(0), own);
  // Two previews, then Cancel: one text layer came and went.
  WithDialog([&] {
    Press(T->Button3);
    Press(T->Button3);
    EXPECT_EQ(Layers()->Count(), 2);
    Press(T->Button2);
    return 0;
  });
  ASSERT_EQ(Layers()->Count(), 1);
  EXPECT_EQ(Layers()->Items(0), own);
}

// A text layer that cannot be built (its picture would pass 2 GB) raises a
// readable error from AddTextLayer: the layer being built is freed, none is
// selected, the earlier preview is gone as the command removes it first, and
// the user's own layer stays. The next, smaller text goes in as usual.
TEST_F(AddTextDialog, AddTextLayerThatCannotBeBuiltLeavesNoLayerBehind) {
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent background" : "coloured background");
    F->SelectLayer(nullptr);
    Layers()->Clear();
    auto* own = Layers()->Add<TBitmapLayer>();
    own->Bitmap()->SetSize(3, 3);
    F->LayerCountBeforeText = 1;
    T->Alpha->SetChecked(transparent);
    T->Rtf->SetText("Preview");
    T->Button3Click(T);
    ASSERT_EQ(Layers()->Count(), 2);
    // 40 lines of 300 letters measured with a 400-pixel font: about 100000
    // by 18000 pixels, far beyond what a picture holds.
    std::string text;
    for (int i = 0; i < 40; ++i) text += (i ? "\r\n" : "") + std::string(300, 'W');
    T->Rtf->SetText(text);
    T->Image->Bitmap()->Font()->SetHeight(-400);
    try {
      F->AddTextLayer(T);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message.find("allocate"), std::string::npos) << e.Message;
    }
    ASSERT_EQ(Layers()->Count(), 1);
    EXPECT_EQ(Layers()->Items(0), own);
    EXPECT_EQ(F->SelectedLayer, nullptr);
    T->Image->Bitmap()->Font()->Assign(T->Rtf->Font());
    T->Rtf->SetText("Again");
    T->Button3Click(T);
    ASSERT_EQ(Layers()->Count(), 2);
    EXPECT_EQ(F->SelectedLayer, Layers()->Items(1));
  }
  T->Alpha->SetChecked(true);
}

// --- files ------------------------------------------------------------------------

TEST_F(AddTextDialog, RtfWrittenReadBackAndWrittenAgainIsTheSame) {
  SetText({{"Left line", taLeftJustify}, {"Centred line", taCenter}, {"Right line", taRightJustify}});
  T->BoldButton->Click();
  T->ItBut->Click();
  T->Under->Click();
  T->Rtf->Font()->SetColor(TColor(0x1030A0));
  ASSERT_TRUE(T->Rtf->Font()->Style().Contains(fsBold));
  ASSERT_TRUE(T->Rtf->Font()->Style().Contains(fsItalic));
  ASSERT_TRUE(T->Rtf->Font()->Style().Contains(fsUnderline));
  const std::string base = PathOf("page");
  AnswerFile(base, 1);
  T->ToolButton3->Click();
  const std::string first = ReadAll(base + ".rtf");
  ASSERT_FALSE(first.empty());

  T->ToolButton7->Click();
  T->Rtf->Font()->SetStyle({});
  T->Rtf->Font()->SetColor(clBlack);
  AnswerFile(base + ".rtf");
  T->ToolButton6->Click();
  EXPECT_EQ(T->Rtf->Lines()->Count(), 3);
  EXPECT_EQ(T->Rtf->Lines()->Get(1), "Centred line");
  EXPECT_EQ(T->Rtf->LineAlignment(0), taLeftJustify);
  EXPECT_EQ(T->Rtf->LineAlignment(1), taCenter);
  EXPECT_EQ(T->Rtf->LineAlignment(2), taRightJustify);
  EXPECT_TRUE(T->Rtf->Font()->Style().Contains(fsBold));
  EXPECT_TRUE(T->Rtf->Font()->Style().Contains(fsItalic));
  EXPECT_TRUE(T->Rtf->Font()->Style().Contains(fsUnderline));
  EXPECT_EQ(T->Rtf->Font()->Color(), TColor(0x1030A0));
  EXPECT_EQ(T->Rtf->Font()->Name(), "Times New Roman");

  AnswerFile(PathOf("again"), 1);
  T->ToolButton3->Click();
  EXPECT_EQ(ReadAll(PathOf("again.rtf")), first);
  // The bold button turns bold off again.
  T->BoldButton->Click();
  EXPECT_FALSE(T->Rtf->Font()->Style().Contains(fsBold));
  EXPECT_FALSE(T->BoldButton->Down());
}

TEST_F(AddTextDialog, PlainTextFilesAndFilesThatCannotBeRead) {
  T->Rtf->SetText("caf\xC3\xA9\r\nsecond");
  AnswerFile(PathOf("note"), 2);
  T->ToolButton3->Click();
  EXPECT_FALSE(std::filesystem::exists(PathOf("note.rtf")));
  const std::string written = ReadAll(PathOf("note.txt"));
  EXPECT_NE(written.find("caf\xC3\xA9"), std::string::npos);
  EXPECT_EQ(written.find("rtf"), std::string::npos);
  EXPECT_FALSE(T->Rtf->PlainText);

  // A Windows-1252 file reads as such; a UTF-8 file as UTF-8.
  WriteAll(PathOf("old.txt"), "na\xEFve \x80");
  AnswerFile(PathOf("old.txt"));
  T->ToolButton6->Click();
  EXPECT_EQ(T->Rtf->Text(), "na\xC3\xAFve \xE2\x82\xAC");
  AnswerFile(PathOf("note.txt"));
  T->ToolButton6->Click();
  EXPECT_EQ(T->Rtf->Lines()->Get(0), "caf\xC3\xA9");

  // Broken RTF raises and leaves the editor as it was.
  WriteAll(PathOf("broken.rtf"), "{\\rtf1 {\\b never closed");
  AnswerFile(PathOf("broken.rtf"));
  EXPECT_ANY_THROW(T->ToolButton6->Click());
  EXPECT_EQ(T->Rtf->Lines()->Get(0), "caf\xC3\xA9");
}

}  // namespace addtext_test
