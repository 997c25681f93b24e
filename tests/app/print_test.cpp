// The main window's print commands: the flattened document through
// "Test001.bmp" in the current folder into the image library's print
// preview, and the printer setup dialog.
#include "imagelib/io/ieprnform2.h"
#include "platform/vcl/Printers.h"
#include "tests/app/AppTestUtil.h"

using namespace apptest;
using namespace vtest;

namespace print_test {

class Print : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    saved = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(100);
    VirtualPrinter()->OutputFileName = PathOf("page.png");
  }
  void TearDown() override {
    ResetPrinterDevices();
    VirtualPrinter()->OutputFileName.clear();
    std::filesystem::current_path(saved);
    AppTest::TearDown();
  }
  // A document of W x H pixels in one colour.
  void Document(int32_t W, int32_t H, TColor32 Colour) {
    F->ImgView->Bitmap()->SetSize(W, H);
    F->ImgView->Bitmap()->ClearWith(Colour);
    F->ImgView->Changed();
  }
  // The next modal form is the print preview: answered with OK (printing)
  // or Cancel.
  void AnswerPreview(bool Ok) {
    QueueAnswer([this, Ok](TModalRequest& r) {
      auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
      EXPECT_NE(f, nullptr);
      if (!f) return int32_t(mrCancel);
      EXPECT_EQ(f->Caption(), "");
      EXPECT_EQ(f->TaskName, "");
      EXPECT_FALSE(f->PrintAnnotations);
      Shown = f->IO->WorkBitmap()->Width();
      if (!Ok) return int32_t(mrCancel);
      Click(f->Button1, 5, 5);
      return int32_t(f->ModalResult);
    });
  }
  std::filesystem::path saved;
  int32_t Shown = 0;
};

TEST_F(Print, CtrlPPrintsTheFlattenedDocumentThroughTest001) {
  Document(60, 40, 0xFF0000FF);
  EXPECT_TRUE(F->N70->Enabled());
  EXPECT_TRUE(F->N62->Enabled());
  EXPECT_TRUE(F->LbButton3->Enabled());
  AnswerPreview(true);
  Key('P', {VK_CONTROL});
  EXPECT_EQ(Shown, 60);
  // The temporary file stays in the current folder: a 32-bit BMP.
  TBitmap bmp;
  bmp.LoadFromFile(PathOf("Test001.bmp"));
  EXPECT_EQ(bmp.Width(), 60);
  EXPECT_EQ(bmp.PixelFormat(), pf32bit);
  ASSERT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
  const RgbaImage page = ReadPng(VirtualPrinter()->WrittenFiles()[0]);
  EXPECT_EQ(page.Pixel(page.Width / 2, page.Height / 2)[2], 255);  // blue in the middle
  EXPECT_EQ(page.Pixel(page.Width / 2, page.Height / 2)[0], 0);
  // The hidden view is cleared afterwards.
  EXPECT_EQ(F->PictorView1->GetIEBitmap()->GetPixel24(30, 20).rgbtBlue,
            F->PictorView1->GetIEBitmap()->GetPixel24(0, 0).rgbtBlue);
  EXPECT_NE(F->PictorView1->GetIEBitmap()->GetPixel24(30, 20), (TIEColorTripleRec{255, 0, 0}));
  // Printing again from the Steps panel overwrites the file with the
  // document as it is now.
  Document(30, 20, 0xFF00FF00);
  AnswerPreview(false);
  Click(F->LbButton3, 40, 40);
  EXPECT_EQ(Shown, 30);
  bmp.LoadFromFile(PathOf("Test001.bmp"));
  EXPECT_EQ(bmp.Width(), 30);
}

TEST_F(Print, PrintAfterAJpegSave) {
  // A save lends the image library a bitmap for that save only; the print
  // that follows still loads and shows its own picture.
  Document(50, 30, 0xFF00FF00);
  ASSERT_TRUE(F->SaveFlattened(PathOf("saved.jpg")));
  AnswerPreview(true);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_EQ(Shown, 50);
  ASSERT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
  const RgbaImage page = ReadPng(VirtualPrinter()->WrittenFiles()[0]);
  EXPECT_EQ(page.Pixel(page.Width / 2, page.Height / 2)[1], 255);
}

TEST_F(Print, PrintSetupRunsTheDialog) {
  QueueAnswer([this](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkDialog);
    EXPECT_EQ(r.Dialog, F->PrinterSetupDialog1);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N62));
  EXPECT_EQ(Requests.size(), 1u);
}

}  // namespace print_test

namespace print_test {

TEST_F(Print, WithoutADocumentNothingIsShown) {
  // The empty document makes an empty file, which loads as nothing: the
  // command says so instead of showing the last print's picture.
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    EXPECT_NE(r.Text.find("Test001.bmp"), std::string::npos) << r.Text;
    return IDOK;
  });
  Key('P', {VK_CONTROL});
  EXPECT_TRUE(VirtualPrinter()->WrittenFiles().empty());
}

}  // namespace print_test
