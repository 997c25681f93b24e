// The Effect Browser: nine previews of the background written into the
// program's EXAMPLES/BROWSER folder, the chosen one applied to the whole
// background as an undoable step.
#include <sys/stat.h>

#include "app/Brosa.h"
#include "gfx32/Gfx32_Filters.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;
using namespace effectstest;

namespace effect_browser_test {

namespace fs = std::filesystem;

class EffectBrowser : public AppTest {
 protected:
  void Document(int32_t W, int32_t H) {
    FillPattern(F->ImgView->Bitmap(), W, H);
    F->ImgView->Changed();
    F->ModifiedFlag = 100;
    F->RenewUnframedPicture();
    Original.Assign(F->ImgView->Bitmap());
  }
  std::string Folder() const { return (Dir / "EXAMPLES" / "BROWSER").string() + "/"; }
  // Bits per pixel of a BMP file.
  static int BitsOf(const std::string& Path) {
    const std::string s = ReadAll(Path);
    return s.size() > 30 ? uint8_t(s[28]) | uint8_t(s[29]) << 8 : -1;
  }
  // The background the tile's effect makes of Original, from the effects
  // unit's routines and the adjustments directly.
  void Direct(int32_t Tile, TBitmap32* Out) {
    Out->Assign(&Original);
    auto run = [&](std::function<void(TBitmap&)> fn) {
      Through24(Out, Out, [&](TBitmap& s, TBitmap&) {
        fn(s);
        return &s;
      });
    };
    switch (Tile) {
      case 0: run([](TBitmap& s) { DiagonalSmoothEffect(&s, 1); }); break;
      case 1: run([](TBitmap& s) { ColorNoiseEffect(&s, 70); }); break;
      case 2: TMainForm::AdjustContrast(Out, 90); break;
      case 3: run([](TBitmap& s) { GrayscaleEffect(&s); }); break;
      case 4:
        for (int32_t y = 0; y < Out->Height(); ++y)
          for (int32_t x = 0; x < Out->Width(); ++x) Out->SetPixel(x, y, Out->GetPixel(x, y) ^ 0x00FFFFFF);
        break;
      case 5: run([](TBitmap& s) { MonoNoiseEffect(&s, 70); }); break;
      case 6: run([](TBitmap& s) { MosaicEffect(&s, 5); }); break;
      case 7: run([](TBitmap& s) { SprayEffect(&s, 7); }); break;
      case 8: run([](TBitmap& s) { WaveEffect(&s, 27, 20, 1); }); break;
    }
  }
  TBitmap32 Original;
};

TEST_F(EffectBrowser, NinePreviewsOfTheBackgroundInTheirFormats) {
  Document(1000, 750);
  QueueAnswer([&](TModalRequest& r) {
    Pump();  // the first paint lists the folder
    EXPECT_EQ(r.Form, Browser);
    EXPECT_EQ(Browser->FView->Count(), 9);
    const auto& names = TBrowser::PreviewFiles();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string path = Folder() + names[i];
      if (!fs::exists(path)) {
        ADD_FAILURE() << path << " was not written";
        continue;
      }
      TBitmap b;
      b.LoadFromFile(path);
      EXPECT_EQ(b.Width(), 100) << names[i];
      EXPECT_EQ(b.Height(), 75) << names[i];
      const bool bits32 = names[i] == "Contrast.bmp" || names[i] == "Invert.bmp";
      EXPECT_EQ(BitsOf(path), bits32 ? 32 : 24) << names[i];
      EXPECT_EQ(Browser->FView->TileList()->GetThumbnail(int32_t(i))->Title(), names[i]);
    }
    // The wave preview has the small amplitude: 7 rows at the top stay.
    TBitmap32 small, wave, expected;
    wave.LoadFromFile(Folder() + "Wave.bmp");
    small.SetSize(100, 75);
    Original.StretchDrawRectTo(&small, TRect(0, 0, 100, 75), TRect(0, 0, 1000, 750));
    Through24(&small, &expected, [](TBitmap& s, TBitmap&) {
      WaveEffect(&s, 7, 20, 1);
      return &s;
    });
    EXPECT_TRUE(SameBits(&wave, &expected)) << FirstDifference(&wave, &expected);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &Original));
  EXPECT_EQ(F->Undo.Kind, "none");
}

TEST_F(EffectBrowser, EachTileAppliesItsEffectToTheWholeBackground) {
  Document(120, 90);
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the first paint lists the folder
    for (int32_t tile = 0; tile < 9; ++tile) {
      F->ImgView->Bitmap()->Assign(&Original);
      Browser->FView->SetSelected(tile);
      TBitmap32 expected;
      RandSeed = 1234;
      Direct(tile, &expected);
      RandSeed = 1234;
      Browser->ApplyIt();
      EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &expected))
          << TBrowser::PreviewFiles()[size_t(tile)] << " " << FirstDifference(F->ImgView->Bitmap(), &expected);
      EXPECT_EQ(F->Undo.Kind, "effect");
      EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &Original));
      EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &expected)) << tile;
    }
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
}

// A picture of two million pixels is worked in bands of rows; the grey
// tile still gives the effects unit's grey of the whole picture, opaque.
TEST_F(EffectBrowser, TheGreyTileOnALargePictureIsTheEffectsGrey) {
  Document(2100, 1000);
  TBitmap32 expected;
  Direct(3, &expected);
  QueueAnswer([&](TModalRequest&) {
    Pump();
    Browser->FView->SetSelected(3);
    Browser->ApplyIt();
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &expected)) << FirstDifference(F->ImgView->Bitmap(), &expected);
}

TEST_F(EffectBrowser, OkAppliesTheSelectedTileAsOneUndoableStep) {
  Document(80, 60);
  TBitmap32 inverted;
  Direct(4, &inverted);
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the first paint lists the folder
    Browser->FView->SetSelected(4);
    Click(Browser->Button4, 5, 5);
    return int32_t(mrNone);
  });
  // The Steps panel's "Effects" opens the same browser.
  Click(F->LbButton4, 40, 40);
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &inverted));
  EXPECT_EQ(F->ModifiedFlag, 777);
  ASSERT_TRUE(ChooseMenu(F->N17));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &Original));
  ASSERT_TRUE(ChooseMenu(F->N18));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &inverted));
}

// With the tiles focused, Return applies the selected tile and Esc leaves
// the document as it was.
TEST_F(EffectBrowser, ReturnAndEscOnTheTilesAreOkAndCancel) {
  for (WORD key : {VK_ESCAPE, VK_RETURN}) {
    SCOPED_TRACE(key);
    Document(80, 60);
    TBitmap32 inverted;
    Direct(4, &inverted);
    QueueAnswer([&](TModalRequest&) {
      Pump();
      Browser->FView->SetSelected(4);
      Browser->FView->SetFocus();
      EXPECT_EQ(Browser->ActiveControl(), Browser->FView);
      Key(key);
      EXPECT_EQ(Browser->ModalResult, key == VK_RETURN ? mrOk : mrCancel);
      return 0;
    });
    Click(F->LbButton4, 40, 40);
    EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), key == VK_RETURN ? &inverted : &Original));
  }
}

TEST_F(EffectBrowser, OkWithoutATileRecordsTheStepAndChangesNothing) {
  Document(80, 60);
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the first paint lists the folder
    Browser->FView->SetSelected(-1);
    Browser->Button4->Click();
    return int32_t(mrOk);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &Original));
  EXPECT_EQ(F->Undo.Kind, "effect");
}

TEST_F(EffectBrowser, AFramedPictureKeepsItsUnframedPhoto) {
  Document(80, 60);
  F->FramingMarker = "mon";
  TBitmap32 unframed;
  FillPattern(&unframed, 50, 40, 255, 3);
  F->UnframedPicture->Assign(&unframed);
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the first paint lists the folder
    Browser->FView->SetSelected(3);
    Browser->FViewDblClick(Browser->FView);
    return int32_t(mrNone);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
  TBitmap32 grey;
  Direct(3, &grey);
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &grey));
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &unframed));
}

TEST_F(EffectBrowser, AnotherPictureInTheFolderShiftsNoTilesEffect) {
  Document(80, 60);
  fs::create_directories(Folder());
  TBitmap32 extra;
  FillPattern(&extra, 10, 10);
  extra.SaveToFile(Folder() + "Aaa.bmp");
  TBitmap32 inverted;
  Direct(4, &inverted);
  QueueAnswer([&](TModalRequest&) {
    Pump();  // the first paint lists the folder
    EXPECT_EQ(Browser->FView->Count(), 10);
    // The extra picture's tile applies nothing and records nothing.
    Browser->FView->SetSelected(0);
    Browser->ApplyIt();
    EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &Original));
    EXPECT_EQ(F->Undo.Kind, "none");
    // "Invert.bmp" is now the sixth tile.
    Browser->FView->SetSelected(5);
    EXPECT_EQ(ExtractFileName(Browser->FView->SelectedFile()), "Invert.bmp");
    Browser->ApplyIt();
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &inverted)) << FirstDifference(F->ImgView->Bitmap(), &inverted);
}

TEST_F(EffectBrowser, AFolderThatCannotBeWrittenGivesTheErrorAndLeavesTheDocument) {
  Document(80, 60);
  // A file where the folder should be: nobody, not even root, writes into it.
  fs::create_directories(Dir / "EXAMPLES");
  WriteAll((Dir / "EXAMPLES" / "BROWSER").string(), "not a folder");
  // The activation stops at the first file with the file-creation error,
  // which the application shows; the browser shows all the same.
  std::string message;
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    message = r.Text;
    return int32_t(IDOK);
  });
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, Browser);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N34));
  // The temporary file cannot be made there, so the message names the folder.
  EXPECT_NE(message.find((Dir / "EXAMPLES" / "BROWSER").string()), std::string::npos) << message;
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &Original));
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_FALSE(Browser->Visible());
}

}  // namespace effect_browser_test
