// The parameters preview dialog on screen over a real photograph: the
// quality, TIFF compression and GIF colours chosen with "Lock Preview" on,
// the repainted result and its size, the files saved with those parameters
// read back by ImageMagick and tiffinfo, Cancel leaving everything as it
// was, and pictures of every page in the build folder to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "imagelib/core/pictorview.h"
#include "imagelib/io/iopreviews.h"
#include "platform/qt/QtBackend.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace previews_form_qt_test {

// Runs the real preview dialog inside its modal loop and checks what comes out of it. Open
// installs a modal handler and calls DoPreviews; the handler hands the shown form to a test's
// lambda, whose return value becomes the modal result. Inside the lambda, ShowPage must come
// before a page's controls are used, and ExpectRepaint compares the form before and after a
// change. Once Open has returned, the tests read IO->Params() and, for accepted dialogs, files
// written by Save. IO belongs to PhotoView, so settings made on it carry over from one Open to the
// next within a test.
class PreviewsForm : public qt_test::ImagelibQtFixture {
 protected:
  void SetUp() override {
    ImagelibQtFixture::SetUp();
    // A fatal assertion in the base SetUp ends only that function, so the failure has to be asked
    // for here before Application is used.
    if (HasFatalFailure()) return;
    Photo = vtest::CorporaRoot() + "/jpeg/pillow/flower2.jpg";
    if (!std::filesystem::exists(Photo)) GTEST_SKIP() << "no photograph at " << Photo;
    Host = new TForm(Application);
    Host->AfterConstruction();
    Host->SetBounds(10, 10, 400, 300);
    PhotoView = new TPictorView(Host);
    PhotoView->SetParent(Host);
    PhotoView->SetBounds(0, 0, 400, 300);
    IO = PhotoView->GetIO();
    IO->LoadFromFile(Photo);
    ASSERT_FALSE(IO->Aborting);
    // The full dialog has the pages TabSheetJPEG1, TabSheetTIFF1 and TabSheetGIF1 that the first
    // two tests use; the simplified one shows the sheets ending in 2 instead.
    IO->SimplifiedParamsDialogs = false;
    IO->MsgLanguage = msEnglish;
    Dir = std::string(VELMORA_BUILD_DIR) + "/previews_form/";
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    // Must precede the base TearDown, which frees Application. Open clears the handler itself on a
    // normal return; this covers leaving it by an exception.
    Application->ModalHandler = nullptr;
    ImagelibQtFixture::TearDown();
  }
  // RGB32 has no alpha, so comparing two grabs compares colours alone.
  static QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // The part of a grab of the form's client area that control c covers.
  static QImage Part(const QImage& shot, TWinControl* form, TControl* c) {
    // Goes through screen coordinates because c may be nested several parents deep. The result
    // indexes the grab directly, one pixel per client unit.
    const TPoint o = form->ScreenToClient(c->ClientToScreen(TPoint(0, 0)));
    return shot.copy(o.X, o.Y, c->Width(), c->Height());
  }
  // Opens the dialog; Drive runs inside its modal loop on the shown form.
  bool Open(TIEPreviewPages Pages, const std::function<int32_t(TfIOPreviews*)>& Drive) {
    // The lambda captures Drive by reference, so it must not outlive this call; hence the reset
    // after DoPreviews. A form of another type fails the test and is cancelled, so the modal loop
    // still ends.
    Application->ModalHandler = [&](TModalRequest& r) {
      velmora_qt::Pump();
      auto* f = dynamic_cast<TfIOPreviews*>(r.Form);
      EXPECT_NE(f, nullptr);
      return f ? Drive(f) : int32_t(mrCancel);
    };
    const bool result = IO->DoPreviews(Pages);
    Application->ModalHandler = nullptr;
    return result;
  }
  void Shoot(TfIOPreviews* f, const std::string& Name) {
    velmora_qt::Pump();
    const QImage shot = Grab(View(f));
    // One fixed client width for every page, language and mode: a layout that grows with longer
    // captions fails here.
    EXPECT_EQ(shot.width(), 527);
    shot.save(QString::fromStdString(Dir + Name));
  }
  // A click in the middle of control c.
  static void ClickOn(TControl* c) {
    const TPoint p = c->ClientToScreen(TPoint(c->Width() / 2, c->Height() / 2));
    InputMouseMove(p.X, p.Y);
    InputMouseButton(InputButton::Left, true, p.X, p.Y);
    InputMouseButton(InputButton::Left, false, p.X, p.Y);
    velmora_qt::Pump();
  }
  // Chooses a page as the user does: a click on its tab.
  void ShowPage(TfIOPreviews* f, TTabSheet* Page) {
    const TRect r = f->PageControl1->TabRect(Page->TabIndex());
    const TPoint p = f->PageControl1->ClientToScreen(TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    InputMouseMove(p.X, p.Y);
    InputMouseButton(InputButton::Left, true, p.X, p.Y);
    InputMouseButton(InputButton::Left, false, p.X, p.Y);
    velmora_qt::Pump();
    // Ends ShowPage alone on failure; the calling lambda carries on and still returns a modal
    // result.
    ASSERT_EQ(f->PageControl1->ActivePage(), Page);
  }
  // A change made with "Lock Preview" on updates the size and, when the
  // pixels change with it, repaints the result.
  void ExpectRepaint(TfIOPreviews* f, TLabel* Size, bool PixelsChange, const std::function<void()>& Change) {
    // Paints still pending from opening the dialog or switching pages are finished first, or they
    // would count as an effect of Change.
    velmora_qt::Pump();
    const QImage before = Part(Grab(View(f)), f, f->Pictor2);
    const std::string sizeBefore = Size->Caption();
    Change();
    velmora_qt::Pump();
    const QImage after = Part(Grab(View(f)), f, f->Pictor2);
    EXPECT_EQ(before != after, PixelsChange);
    // Change must pick a value other than the current one, since the size has to differ from the
    // one before.
    EXPECT_NE(Size->Caption(), sizeBefore);
    EXPECT_NE(Size->Caption(), "---");
  }
  std::string Save(const std::string& Name) {
    const std::string path = Dir + Name;
    IO->SaveToFile(path);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_FALSE(IO->Aborting);
    return path;
  }
  static std::string Output(const std::string& Command) {
    const vtest::CommandResult r = vtest::RunCommand(Command);
    EXPECT_TRUE(r.Ok()) << Command << ": " << r.Stderr;
    return std::string(r.Stdout.begin(), r.Stdout.end());
  }

  std::string Photo, Dir;
  TForm* Host = nullptr;
  TPictorView* PhotoView = nullptr;
  TPictorIO* IO = nullptr;
};

TEST_F(PreviewsForm, JpegQualityTiffLzwAndGifColours) {
  IO->PreviewsParams = {ioppDefaultLockPreview};
  // JPEG at quality 20.
  EXPECT_TRUE(Open(ieppAll, [&](TfIOPreviews* f) {
    // The loaded file is a JPEG and its page is already in front, so no ShowPage is needed.
    EXPECT_EQ(f->PageControl1->ActivePage(), f->TabSheetJPEG1);
    EXPECT_TRUE(f->chkLockPreview->Checked());
    ExpectRepaint(f, f->SizesJPEG1.CompressedValue, true, [&] { f->TrackBar13->SetPosition(20); });
    EXPECT_EQ(f->Edit22->Text(), "20");
    ClickOn(f->Button1);
    // The click on Button1 has set ModalResult; passing it on makes Open return true.
    return int32_t(f->ModalResult);
  }));
  EXPECT_EQ(IO->Params()->JPEGQuality, 20);
  const std::string jpg = Save("quality20.jpg");
  // ImageMagick works the quality out from the file itself, so this checks the written data and
  // not just Params.
  EXPECT_EQ(Output("identify -format %Q " + vtest::ShellQuote(jpg)), "20");

  // TIFF with LZW.
  EXPECT_TRUE(Open(ieppAll, [&](TfIOPreviews* f) {
    ShowPage(f, f->TabSheetTIFF1);
    // LZW is lossless: the size changes but the result's pixels must stay identical, hence false.
    ExpectRepaint(f, f->SizesTIFF1.CompressedValue, false, [&] { f->ComboBox2->SelectByUser(5); });
    EXPECT_EQ(f->ComboBox2->Text(), "LZW");
    ClickOn(f->Button1);
    return int32_t(f->ModalResult);
  }));
  EXPECT_EQ(IO->Params()->FileType, iefTIFF);
  const std::string tif = Save("lzw.tif");
  EXPECT_NE(Output("tiffinfo " + vtest::ShellQuote(tif)).find("Compression Scheme: LZW"), std::string::npos);

  // GIF at 16 colours.
  EXPECT_TRUE(Open(ieppAll, [&](TfIOPreviews* f) {
    ShowPage(f, f->TabSheetGIF1);
    ExpectRepaint(f, f->SizesGIF1.CompressedValue, true,
                  [&] { f->ComboBox5->SelectByUser(f->ComboBox5->Items()->IndexOf("16")); });
    ClickOn(f->Button1);
    return int32_t(f->ModalResult);
  }));
  // 16 colours need 4 bits, as 2^4 = 16.
  EXPECT_EQ(IO->Params()->BitsPerSample, 4);
  const std::string gif = Save("colours16.gif");
  const int colours = std::stoi(Output("identify -format %k " + vtest::ShellQuote(gif)));
  EXPECT_LE(colours, 16);
  // More than two colours rules out a picture reduced to black and white.
  EXPECT_GT(colours, 2);
}

TEST_F(PreviewsForm, CancelLeavesEverythingAsItWas) {
  // Changed after loading, so that a dialog leaving the bitmap in another pixel format would be
  // noticed.
  IO->WorkBitmap()->ConvertToPixelFormat(ie8g);
  TIOParamsVals before(nullptr);
  // A copy is needed, as Params() gives the live object that the dialog works on.
  before.Assign(IO->Params());
  EXPECT_FALSE(Open(ieppAll, [&](TfIOPreviews* f) {
    f->TrackBar13->SetPosition(5);
    ShowPage(f, f->TabSheetTIFF1);
    f->ComboBox2->SelectByUser(8);
    velmora_qt::Pump();
    return int32_t(mrCancel);
  }));
  EXPECT_EQ(IO->WorkBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(IO->Params()->JPEGQuality, before.JPEGQuality);
  EXPECT_EQ(IO->Params()->TIFFCompression, before.TIFFCompression);
  EXPECT_EQ(IO->Params()->FileType, before.FileType);
  EXPECT_EQ(IO->Params()->SamplesPerPixel, before.SamplesPerPixel);
}

TEST_F(PreviewsForm, PicturesOfEveryPage) {
  IO->PreviewsParams = {ioppDefaultLockPreview, ioppApplyButton};
  struct TSet {
    bool Simplified;
    TMsgLanguage Language;
    const char* Suffix;
    // Read only when Simplified is false; the simplified branch below lists all its pages
    // regardless.
    bool AllPages;
  };
  // Gives 8 + 8 + 2 + 2 = 20 pictures, named like previews_tiff_de.png.
  const TSet sets[] = {{false, msEnglish, "en", true},
                       {true, msEnglish, "en_simplified", true},
                       {false, msGerman, "de", false},
                       {false, msJapanese, "ja", false}};
  for (const TSet& s : sets) {
    IO->SimplifiedParamsDialogs = s.Simplified;
    IO->MsgLanguage = s.Language;
    Open(ieppAll, [&](TfIOPreviews* f) {
      struct TPage {
        TTabSheet* Sheet;
        const char* Name;
        // Points into the form, so it is valid only inside the lambda.
        TIEPreviewsSizeLabels* Sizes;
      };
      std::vector<TPage> pages;
      // Only JPEG, TIFF and GIF have a separate simplified sheet; the other five formats use the
      // same sheet in both modes.
      if (s.Simplified)
        pages = {{f->TabSheetJPEG2, "jpeg", &f->SizesJPEG2}, {f->TabSheetTIFF2, "tiff", &f->SizesTIFF2},
                 {f->TabSheetGIF2, "gif", &f->SizesGIF2},    {f->TabSheetBMP1, "bmp", &f->SizesBMP},
                 {f->TabSheetPCX1, "pcx", &f->SizesPCX},     {f->TabSheetPNG1, "png", &f->SizesPNG},
                 {f->TabSheetTGA1, "tga", &f->SizesTGA},     {f->TabSheetJ20001, "j2000", &f->SizesJ2000}};
      else if (s.AllPages)
        pages = {{f->TabSheetJPEG1, "jpeg", &f->SizesJPEG1}, {f->TabSheetTIFF1, "tiff", &f->SizesTIFF1},
                 {f->TabSheetGIF1, "gif", &f->SizesGIF1},    {f->TabSheetBMP1, "bmp", &f->SizesBMP},
                 {f->TabSheetPCX1, "pcx", &f->SizesPCX},     {f->TabSheetPNG1, "png", &f->SizesPNG},
                 {f->TabSheetTGA1, "tga", &f->SizesTGA},     {f->TabSheetJ20001, "j2000", &f->SizesJ2000}};
      else
        pages = {{f->TabSheetJPEG1, "jpeg", &f->SizesJPEG1}, {f->TabSheetTIFF1, "tiff", &f->SizesTIFF1}};
      for (const TPage& p : pages) {
        ShowPage(f, p.Sheet);
        // With "Lock Preview" on, the page shows both sizes.
        EXPECT_NE(p.Sizes->OriginalValue->Caption(), "---") << p.Name;
        EXPECT_NE(p.Sizes->CompressedValue->Caption(), "---") << p.Name;
        Shoot(f, std::string("previews_") + p.Name + "_" + s.Suffix + ".png");
      }
      return int32_t(mrCancel);
    });
  }
}

}  // namespace previews_form_qt_test
