// File > "New Project...": the dialog's proportions and enabling, the left-
// to-right gradient, each background kind, Cancel, and the state a new
// picture leaves for the framing tools.
#include <cmath>

#include "app/Gradient.h"
#include "app/NewImageUnit.h"
#include "app/SimBordr.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;
using effectstest::FirstDifference;
using effectstest::SameBits;

namespace newproject_test {

// Opens the New Project dialog from the menu, fills it in from a queued answer while it is modal,
// and compares the picture left in ImgView with pixels worked out here. The gradient routines are
// also called directly on plain bitmaps, with Expected giving the value of each step. Tests about
// what a new picture replaces start from OpenFramedPhoto, which leaves a framed document behind.
// An answer must be queued before the menu choice or click that asks for it.
class NewProject : public AppTest {
 protected:
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  // Runs File > New Project; Set fills in the dialog, then OK (or Cancel).
  void Run(const std::function<void()>& Set, bool Ok = true) {
    QueueAnswer([this, Set, Ok](TModalRequest& r) {
      EXPECT_EQ(r.Form, NewImageForm);
      Set();
      return int32_t(Ok ? mrOk : mrCancel);
    });
    // A failed ASSERT returns from the current function only, so this helper has to stay void and
    // its caller goes on.
    ASSERT_TRUE(ChooseMenu(F->mnFileNew));
  }
  // A 40 x 30 photo opened from a file, with a painted border.
  void OpenFramedPhoto() {
    const std::string path = PathOf("photo.bmp");
    // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so no channel spills into the next.
    WriteBmp24(path, 40, 30, [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | 7u; });
    OpenByDialog(path);
    QueueAnswer([this](TModalRequest&) {
      Sbor->Wd->SetPosition(4);
      Click(Sbor->Button1, 5, 5);
      return int32_t(Sbor->ModalResult);
    });
    ASSERT_TRUE(ChooseMenu(F->N79));
    // Later tests rely on this marker: it must survive Cancel and be emptied by a new picture.
    ASSERT_EQ(F->FramingMarker, "mon");
  }
  // Takes red in the high byte, the reverse of TColor: TColor(0x3020C0) on a panel is
  // Opaque(0xC02030) in the picture.
  static TColor32 Opaque(uint32_t Rgb) { return 0xFF000000u | Rgb; }
};

// Channel c of step i of n from a to b, halves to even, as the gradient
// paints it.
int Expected(int a, int b, int i, int n) { return a - int(std::nearbyint(double(i) / n * (a - b))); }

TEST_F(NewProject, ProportionsTieHeightToWidthAndBack) {
  // Typed goes into the width box when TypeWidth is set, otherwise into the height box; Other is
  // the number expected in the opposite box.
  struct Row {
    const char* Item;
    bool TypeWidth;
    int Typed, Other;
  };
  // 16:9 names the width first, while 9:12, 10:15 and 15:21 name the height first: a width of 400
  // at 9:12 gives 300. The 16:9 rows match a factor of 0.56, as 640 * 0.56 = 358.4 gives 358 and
  // 360 / 0.56 = 642.9 gives 643.
  const Row rows[] = {
      {"Golden Ratio", true, 1000, 618}, {"Golden Ratio", false, 500, 809}, {"16:9", true, 640, 358},
      {"16:9", false, 360, 643},         {"Square", true, 300, 300},        {"Square", false, 77, 77},
      {"9:12", true, 400, 300},          {"10:15", true, 100, 67},          {"10:15", false, 67, 100},
      {"15:21", true, 100, 71},          {"Free", true, 900, 480},
  };
  QueueAnswer([&](TModalRequest&) {
    TNewImageForm* d = NewImageForm;
    // Every showing starts from "Free" and the left-right style.
    EXPECT_EQ(d->ComboBox1->Text(), "Free");
    EXPECT_EQ(d->ComboBox2->Text(), "Left-Right Style");
    EXPECT_EQ(d->NewWidth(), 640);
    EXPECT_EQ(d->NewHeight(), 480);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.Item) + (r.TypeWidth ? " width " : " height ") + std::to_string(r.Typed));
      d->ComboBox1->SetItemIndex(0);
      d->ImageWidth->SetText("640");
      // Every row starts from 640 x 480; the "Free" row needs it, since its height must still be
      // 480 after 900 is typed as the width.
      d->ImageHeight->SetText("480");
      d->ComboBox1->SetItemIndex(d->ComboBox1->Items()->IndexOf(r.Item));
      (r.TypeWidth ? d->ImageWidth : d->ImageHeight)->SetText("");
      (r.TypeWidth ? d->ImageWidth : d->ImageHeight)->SetText(std::to_string(r.Typed));
      EXPECT_EQ((r.TypeWidth ? d->ImageHeight : d->ImageWidth)->Text(), std::to_string(r.Other));
      // The typed box must not be recalculated from the other one: at a factor of 0.56, 640 gives
      // 358, and 358 would come back as 639.
      EXPECT_EQ((r.TypeWidth ? d->ImageWidth : d->ImageHeight)->Text(), std::to_string(r.Typed));
    }
    // Choosing a proportion applies it to the width shown.
    d->ImageWidth->SetText("200");
    d->ComboBox1->SetItemIndex(d->ComboBox1->Items()->IndexOf("9:12"));
    // The handler is called directly to stand for the user's choice; 200 * 9 / 12 = 150.
    d->ComboBox1->OnChange(d->ComboBox1);
    EXPECT_EQ(d->ImageHeight->Text(), "150");
    // Leaves both lists away from their starting entries, so the second showing has something to
    // reset.
    d->ComboBox2->SetItemIndex(1);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnFileNew));
  // A second showing starts from "Free" and the left-right style again.
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(NewImageForm->ComboBox1->Text(), "Free");
    EXPECT_EQ(NewImageForm->ComboBox2->Text(), "Left-Right Style");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnFileNew));
}

TEST_F(NewProject, EachBackgroundEnablesItsOwnControls) {
  QueueAnswer([&](TModalRequest&) {
    TNewImageForm* d = NewImageForm;
    struct Row {
      TRadioButton* Kind;
      bool Solid, Gradient, Texture;
    };
    // The clicks follow one another in one showing, so each row checks that its own controls come
    // on and that those of the previous kind go off.
    for (const Row& r : {Row{d->Grad, false, true, false}, Row{d->Tile, false, false, true},
                         Row{d->OneTone, true, false, false}}) {
      SCOPED_TRACE(r.Kind->Name());
      Click(r.Kind, 4, 4);
      EXPECT_EQ(d->SpeedButton1->Enabled(), r.Solid);
      EXPECT_EQ(d->SpeedButton2->Enabled(), r.Gradient);
      EXPECT_EQ(d->SpeedButton4->Enabled(), r.Gradient);
      EXPECT_EQ(d->ComboBox2->Enabled(), r.Gradient);
      EXPECT_EQ(d->SpeedButton3->Enabled(), r.Texture);
      EXPECT_EQ(d->Edit1->Enabled(), r.Texture);
    }
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnFileNew));
}

TEST_F(NewProject, GradientRightStepsAcrossAndStopsOneStepShort) {
  struct Row {
    TColor C1, C2;
    int W;
  };
  // The rows cover rising, mixed, falling and equal channels. White to black over 3 columns gives
  // 255, 170, 85 and never reaches 0.
  for (const Row& r : {Row{clBlack, clWhite, 256}, Row{TColor(0x0A14F0), TColor(0xC80032), 7},
                       Row{clWhite, clBlack, 3}, Row{TColor(0x123456), TColor(0x123456), 5}}) {
    SCOPED_TRACE(r.W);
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(r.W, 3);
    GradientRight(r.C1, r.C2, &b);
    // The bitmap went in as 32-bit; the steps of 3 bytes per pixel below hold only once it is
    // 24-bit.
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < r.W; ++x) {
        const uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
        for (int c = 0; c < 3; ++c) {
          // Framework colours keep red in the low byte; the rows are blue, green, red.
          const int a = int((uint32_t(r.C1) >> (8 * c)) & 0xFF), z = int((uint32_t(r.C2) >> (8 * c)) & 0xFF);
          // In the row 7 wide, red goes from 240 towards 50: column 1 is 240 - round(190 / 7) =
          // 213, and the last column is 240 - 163 = 77.
          ASSERT_EQ(p[2 - c], Expected(a, z, x, r.W)) << "x " << x << " y " << y << " channel " << c;
        }
      }
  }
  // Black to white over 256 columns: grey round(x * 255 / 256), 254 at the end.
  TBitmap g;
  g.SetSize(256, 1);
  GradientRight(clBlack, clWhite, &g);
  const auto* row = static_cast<uint8_t*>(g.ScanLine(0));
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[3 * 128], 128);  // 127.5 to the even neighbour
  EXPECT_EQ(row[3 * 255], 254);
}

// A bitmap of another format becomes 24-bit with every pixel painted, in
// both directions: nothing of its old pixels (a colour no step has) is
// left, whatever its format and size.
TEST_F(NewProject, GradientsPaintEveryPixelOfABitmapOfAnotherFormat) {
  struct Row {
    TPixelFormat Format;
    int W, H;
  };
  // A 1 x 1 bitmap has only step 0, so it must hold the first colour exactly. The odd widths make
  // rows whose pixels don't fill a whole number of 4-byte units.
  for (const Row& r : {Row{pf32bit, 7, 5}, Row{pf8bit, 5, 7}, Row{pf1bit, 9, 3}, Row{pf24bit, 1, 1}}) {
    for (const bool down : {false, true}) {
      SCOPED_TRACE(std::to_string(int(r.Format)) + (down ? " down" : " right"));
      TBitmap b;
      b.SetPixelFormat(r.Format);
      b.SetSize(r.W, r.H);
      b.Canvas()->Brush()->SetColor(TColor(0x00FF00));
      b.Canvas()->FillRect(TRect(0, 0, r.W, r.H));
      const TColor c1 = TColor(0x2040F0), c2 = TColor(0xE0C010);
      if (down)
        GradientDown(c1, c2, &b);
      else
        GradientRight(c1, c2, &b);
      // Fatal, because the loops below read 3 bytes per pixel and would misread the rows in
      // another format.
      ASSERT_EQ(b.PixelFormat(), pf24bit);
      ASSERT_EQ(b.Width(), r.W);
      ASSERT_EQ(b.Height(), r.H);
      for (int y = 0; y < r.H; ++y)
        for (int x = 0; x < r.W; ++x) {
          const uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y)) + 3 * x;
          for (int c = 0; c < 3; ++c) {
            const int a = int((uint32_t(c1) >> (8 * c)) & 0xFF), z = int((uint32_t(c2) >> (8 * c)) & 0xFF);
            // Going down, the step is the row and the count is the height: with 5 rows, red in row
            // 1 is 240 - round(224 / 5) = 195.
            ASSERT_EQ(p[2 - c], down ? Expected(a, z, y, r.H) : Expected(a, z, x, r.W))
                << "x " << x << " y " << y << " channel " << c;
          }
        }
    }
  }
}

TEST_F(NewProject, EachBackgroundKindBuildsItsPicture) {
  // A 3 x 2 texture to tile.
  const std::string tile = PathOf("tile.bmp");
  WriteBmp24(tile, 3, 2, [](int x, int y) { return uint32_t(40 * x + 10) << 16 | uint32_t(90 * y) << 8 | 5u; });
  // Set runs inside the open dialog after the size is filled in; Pixel gives the colour expected
  // at a point of the finished picture.
  struct Row {
    const char* Name;
    std::function<void()> Set;
    std::function<TColor32(int x, int y)> Pixel;
  };
  // Three whole tiles fit across 9 columns, but 5 rows end halfway through the third tile, so a
  // cut tile is checked too.
  const int W = 9, H = 5;
  const std::vector<Row> rows = {
      {"solid",
       [] { NewImageForm->Panel1->SetColor(TColor(0x3020C0)); },
       [](int, int) { return Opaque(0xC02030); }},
      {"gradient left-right",
       [this] {
         Click(NewImageForm->Grad, 4, 4);
         NewImageForm->Panel2->SetColor(clBlack);
         // This TColor is pure red, hence the shift by 16 in the expected pixel. Over 9 columns
         // the red runs 0, 28, 57 and so on up to 227.
         NewImageForm->Panel3->SetColor(TColor(0x0000FF));
       },
       [](int x, int) { return Opaque(uint32_t(Expected(0, 255, x, W)) << 16); }},
      {"gradient top-bottom",
       [this] {
         Click(NewImageForm->Grad, 4, 4);
         NewImageForm->ComboBox2->SetItemIndex(1);
         NewImageForm->Panel2->SetColor(clBlack);
         // Here the TColor is pure blue, the low byte of the expected pixel; the 5 rows hold 0,
         // 51, 102, 153 and 204.
         NewImageForm->Panel3->SetColor(TColor(0xFF0000));
       },
       [](int, int y) { return Opaque(uint32_t(Expected(0, 255, y, H))); }},
      {"texture",
       [&, this] {
         // The texture kind comes first, since SpeedButton3 is enabled only with it.
         Click(NewImageForm->Tile, 4, 4);
         // New Project's own answer is already running, so this one is left for the file dialog
         // that SpeedButton3 opens.
         QueueAnswer([&](TModalRequest& r) {
           dynamic_cast<TOpenDialog*>(r.Dialog)->ChooseFiles({tile});
           return 1;
         });
         Click(NewImageForm->SpeedButton3, 4, 4);
         EXPECT_EQ(NewImageForm->Edit1->Text(), "tile.bmp");
       },
       [](int x, int y) { return Opaque(uint32_t(40 * (x % 3) + 10) << 16 | uint32_t(90 * (y % 2)) << 8 | 5u); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    // The 777 expected below must come from this run and not from the row before. It also keeps
    // the question about saving a changed document from taking the dialog's answer.
    F->ModifiedFlag = 100;
    Run([&] {
      // The solid row picks no kind itself and relies on this choice.
      NewImageForm->OneTone->SetChecked(true);
      NewImageForm->ImageWidth->SetText(std::to_string(W));
      NewImageForm->ImageHeight->SetText(std::to_string(H));
      r.Set();
    });
    ASSERT_EQ(Background()->Width(), W);
    ASSERT_EQ(Background()->Height(), H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(Background()->GetPixel(x, y), r.Pixel(x, y)) << "x " << x << " y " << y;
    // The unframed copy has to match the new picture, because the framing tools start from it.
    EXPECT_TRUE(SameBits(F->UnframedPicture.get(), Background()));
    EXPECT_TRUE(F->Save1->Enabled());
    EXPECT_TRUE(F->N3->Enabled());
    EXPECT_TRUE(F->pnlImage->Visible());
    EXPECT_EQ(F->ModifiedFlag, 777);
  }
}

TEST_F(NewProject, CancelChangesNothing) {
  OpenFramedPhoto();
  TBitmap32 before;
  // A copy is needed, as Background() points to the live bitmap and would only be compared with
  // itself.
  before.Assign(Background());
  const std::string name = F->OpenPictureDialog1->FileName;
  F->ModifiedFlag = 100;
  Run([] { NewImageForm->ImageWidth->SetText("33"); }, false);
  EXPECT_TRUE(SameBits(Background(), &before));
  EXPECT_EQ(F->OpenPictureDialog1->FileName, name);
  EXPECT_EQ(F->FramingMarker, "mon");
  EXPECT_EQ(F->ModifiedFlag, 100);
}

TEST_F(NewProject, AFramingToolAfterNewProjectStartsFromTheNewPicture) {
  OpenFramedPhoto();
  F->Undo.Kind = "effect";
  F->Redo.Kind = "crop";
  auto* layer = F->ImgView->Layers()->Add<TBitmapLayer>();
  layer->Bitmap()->SetSize(2, 2);
  F->ModifiedFlag = 100;
  // The changed document is offered for saving first.
  F->ModifiedFlag = 777;
  // Queued before Run queues the dialog's answer, because the question about saving is asked
  // before the dialog opens.
  QueueAnswer(IDNO);
  Run([] {
    NewImageForm->ImageWidth->SetText("12");
    NewImageForm->ImageHeight->SetText("8");
    NewImageForm->Panel1->SetColor(TColor(0x00FF00));
  });
  EXPECT_EQ(F->FramingMarker, "");
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->Redo.Kind, "none");
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_TRUE(F->OpenPictureDialog1->FileName.empty());
  TBitmap32 fresh;
  fresh.Assign(Background());
  // Simple Borders frames the new picture, and Undo Framing gives it back.
  QueueAnswer([this](TModalRequest&) {
    Sbor->Wd->SetPosition(3);
    Click(Sbor->Button1, 5, 5);
    return int32_t(Sbor->ModalResult);
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  // A border of 3 on both sides: 12 + 2 * 3 = 18.
  EXPECT_EQ(Background()->Width(), 18);
  // Less the border of 3, this is point (6, 1) of the new picture, so it must still show the fill
  // colour.
  EXPECT_EQ(Background()->GetPixel(9, 4), Opaque(0x00FF00));
  ASSERT_TRUE(ChooseMenu(F->N41));
  EXPECT_TRUE(SameBits(Background(), &fresh)) << FirstDifference(Background(), &fresh);
}

TEST_F(NewProject, ATextureThatCannotBeReadRaisesAndLeavesTheBlankPicture) {
  const std::string bad = PathOf("broken.bmp");
  // The text begins with the BMP signature but has no valid header after it, so the failure comes
  // from reading the contents and not from a missing file.
  WriteAll(bad, "BM this is not a picture");
  QueueAnswer([&](TModalRequest&) {
    Click(NewImageForm->Tile, 4, 4);
    NewImageForm->OpenPictureDialog->FileName = bad;
    NewImageForm->ImageWidth->SetText("6");
    NewImageForm->ImageHeight->SetText("4");
    NewImageForm->Panel1->SetColor(clWhite);
    return int32_t(mrOk);
  });
  // The handler is called directly instead of through ChooseMenu, so its exception comes straight
  // to this check.
  EXPECT_ANY_THROW(F->mnFileNewClick(F));
  ASSERT_EQ(Background()->Width(), 6);
  // The last pixel of the 6 x 4 picture: the size and the Panel1 colour were applied before the
  // texture failed.
  EXPECT_EQ(Background()->GetPixel(5, 3), clWhite32);
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), Background()));
  EXPECT_EQ(F->FramingMarker, "");
}

}  // namespace newproject_test
