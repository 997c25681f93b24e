// The main window's print commands: the print dialog chooses the printer and
// the file the virtual printer writes (by default the picture's name with
// ".pdf" beside the picture), the flattened document goes through a
// temporary file that is removed again into the image library's print
// preview, and the status bar says where the print went.
#include <cstdlib>

#include "app/PrintGfx32.h"
#include "imagelib/io/ieprnform2.h"
#include "platform/vcl/Printers.h"
#include "tests/app/AppTestUtil.h"

using namespace apptest;
using namespace vtest;

namespace print_test {

// A printer that writes each job to a file, as the print-to-PDF entry of
// the printer list does: to the file it was given, else to "<Title>.pdf"
// in the current folder.
class TFilePrinter : public TPrinterDevice {
 public:
  std::string Name() const override { return "Print to File (PDF)"; }
  int32_t Resolution() const override { return 100; }
  TSize PaperSize(TPrinterPaper) const override { return TSize{827, 1169}; }
  void StartJob(const std::string& Title, int32_t) override { FTarget = FirstOutputFile(Title); }
  void AddPage(TPrintedPage&&) override {}
  void EndJob() override {
    WriteAll(FTarget, "%PDF-1.4\n");
    FLast = FTarget;
  }
  void AbortJob() override {}
  std::string LastOutput() const override { return FLast; }
  bool WritesFiles() const override { return true; }
  std::string OutputFile() const override { return FFile; }
  void SetOutputFile(const std::string& FileName) override { FFile = FileName; }
  std::string FirstOutputFile(const std::string& Title) const override {
    return FFile.empty() ? (Title.empty() ? std::string("Untitled") : Title) + ".pdf" : FFile;
  }

 private:
  std::string FFile, FTarget, FLast;
};

class Print : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    saved = std::filesystem::current_path();
    // The current folder, the home folder and the temporary folder are the
    // test's own, so a print that wrote into either would be seen, and no
    // other program printing at the same time changes the count of
    // temporary print files.
    std::filesystem::create_directories(Dir / "cwd");
    std::filesystem::create_directories(Dir / "home");
    std::filesystem::create_directories(Dir / "tmp");
    std::filesystem::current_path(Dir / "cwd");
    savedHome = SwapEnv("HOME", PathOf("home"));
    savedTmp = SwapEnv("TMPDIR", PathOf("tmp"));
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(100);
  }
  void TearDown() override {
    ResetPrinterDevices();
    std::filesystem::current_path(saved);
    SwapEnv("HOME", savedHome);
    SwapEnv("TMPDIR", savedTmp);
    AppTest::TearDown();
  }
  // Sets (or, given nothing, unsets) an environment variable and returns
  // what it held before.
  static std::optional<std::string> SwapEnv(const char* Name, const std::optional<std::string>& Value) {
    const char* was = std::getenv(Name);
    std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    if (Value)
      setenv(Name, Value->c_str(), 1);
    else
      unsetenv(Name);
    return before;
  }
  // A document of W x H pixels in one colour, with no name.
  void Document(int32_t W, int32_t H, TColor32 Colour) {
    F->ImgView->Bitmap()->SetSize(W, H);
    F->ImgView->Bitmap()->ClearWith(Colour);
    F->ImgView->Changed();
  }
  // The next modal request is the print dialog: it sees the virtual
  // printer's file in Offered and, when Choose is not empty, the user names
  // that file instead. Cancel answers no.
  void AnswerPrintDialog(const std::string& Choose = "", bool Cancel = false) {
    QueueAnswer([this, Choose, Cancel](TModalRequest& r) {
      EXPECT_EQ(r.Dialog, F->PrintDialog1);
      Offered = VirtualPrinter()->OutputFileName;
      if (Cancel) return 0;
      if (!Choose.empty()) VirtualPrinter()->OutputFileName = Choose;
      return 1;
    });
  }
  // The same with the printer of the list at Index chosen: the dialog
  // offers its file, or the virtual printer's when it has none.
  void AnswerPrintDialogOn(int32_t Index, const std::string& Choose = "") {
    QueueAnswer([this, Index, Choose](TModalRequest& r) {
      EXPECT_EQ(r.Dialog, F->PrintDialog1);
      Printer()->SetPrinterIndex(Index);
      TPrinterDevice* device = Printer()->Device();
      Offered = device->OutputFile().empty() ? VirtualPrinter()->OutputFileName : device->OutputFile();
      if (!Choose.empty()) device->SetOutputFile(Choose);
      return 1;
    });
  }
  // File > Print Layout, printing on the printer of its list at Index with
  // the picture fitted to the page.
  // Replace, when not 0, answers the question whether to replace the file
  // (its text kept in Asked).
  void PrintFromLayout(int32_t Index = 0, int32_t Replace = 0) {
    QueueAnswer([this, Index, Replace](TModalRequest& r) {
      auto* d = dynamic_cast<TQVTPrint*>(r.Form);
      EXPECT_NE(d, nullptr);
      if (!d) return int32_t(mrCancel);
      d->MyPrinters->SetItemIndex(Index);
      d->MyPrinters->OnChange(d->MyPrinters);
      Click(d->Fit, 4, 4);
      if (Replace)
        QueueAnswer([this, Replace](TModalRequest& q) {
          Asked.push_back(q.Text);
          return Replace;
        });
      Click(d->Button1, 5, 5);
      return int32_t(d->ModalResult);
    });
    ASSERT_TRUE(ChooseMenu(F->mnPrintLayout));
  }
  // Pictures of W x H in one colour saved as JPEG files beside each other,
  // with the document left clean, as at the start of a session.
  void Photos(const std::vector<std::string>& Names) {
    std::filesystem::create_directories(Dir / "pr");
    TColor32 colour = 0xFF2040C0;
    for (const std::string& n : Names) {
      Document(60, 40, colour);
      ASSERT_TRUE(F->SaveFlattened(PathOf("pr/" + n)));
      colour ^= 0x00FFFF00;
    }
    F->ImgView->Bitmap()->Delete();
    F->ModifiedFlag = 100;
  }
  // The files in the current folder.
  std::vector<std::string> InCwd() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir / "cwd")) names.push_back(e.path().filename().string());
    return names;
  }
  // The next modal form is the print preview: answered with OK (printing)
  // or Cancel.
  void AnswerPreview(bool Ok) {
    QueueAnswer([this, Ok](TModalRequest& r) {
      auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
      EXPECT_NE(f, nullptr);
      if (!f) return int32_t(mrCancel);
      Caption = f->Caption();
      TaskName = f->TaskName;
      EXPECT_FALSE(f->PrintAnnotations);
      Shown = f->IO->WorkBitmap()->Width();
      TempFilesDuringPreview = TempPrintFiles();
      if (!Ok) return int32_t(mrCancel);
      Click(f->Button1, 5, 5);
      return int32_t(f->ModalResult);
    });
  }
  static int TempPrintFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      if (e.path().filename().string().rfind("velmora-print-", 0) == 0) ++n;
    return n;
  }
  std::string Status() const { return F->StatusBar1->Panels()->Items(0)->Text(); }

  std::filesystem::path saved;
  std::optional<std::string> savedHome, savedTmp;
  int32_t Shown = 0;
  std::string Offered, Caption, TaskName;
  std::vector<std::string> Asked;
  int TempFilesDuringPreview = -1;
};

TEST_F(Print, APictureIsPrintedBesideItselfUnderItsNameAndNothingIsLeftInTheCurrentFolder) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  std::filesystem::create_directories(Dir / "photos");
  const std::string photo = PathOf("photos/beach.png");
  ASSERT_TRUE(RunCommand("convert -size 60x40 xc:blue " + ShellQuote(photo)).Ok());
  // A user's own file of the old temporary name stays as it is.
  WriteAll(PathOf("cwd/Test001.bmp"), "mine");
  OpenByDialog(photo);
  const int tempBefore = TempPrintFiles();
  AnswerPrintDialog();
  AnswerPreview(true);
  Key('P', {VK_CONTROL});
  EXPECT_EQ(Offered, PathOf("photos/beach.pdf"));
  EXPECT_EQ(Shown, 60);
  EXPECT_EQ(Caption, "Print");
  EXPECT_EQ(TaskName, "beach.png");
  EXPECT_EQ(TempFilesDuringPreview, tempBefore) << "the temporary file is gone once the preview has the picture";
  EXPECT_EQ(TempPrintFiles(), tempBefore);
  ASSERT_EQ(VirtualPrinter()->WrittenFiles(), (std::vector<std::string>{PathOf("photos/beach.pdf")}));
  EXPECT_EQ(ReadAll(PathOf("photos/beach.pdf")).substr(0, 5), "%PDF-");
  EXPECT_EQ(Status(), "Printed to " + PathOf("photos/beach.pdf"));
  EXPECT_EQ(ReadAll(PathOf("cwd/Test001.bmp")), "mine");
  std::vector<std::string> inCwd;
  for (const auto& e : std::filesystem::directory_iterator(Dir / "cwd")) inCwd.push_back(e.path().filename().string());
  EXPECT_EQ(inCwd, (std::vector<std::string>{"Test001.bmp"}));
  EXPECT_EQ(F->ModifiedFlag, 100) << "printing changes nothing in the picture";
}

TEST_F(Print, TheFileChosenInThePrintDialogIsKeptForThatPicture) {
  Document(60, 40, 0xFF0000FF);
  EXPECT_TRUE(F->N70->Enabled());
  EXPECT_TRUE(F->LbButton3->Enabled());
  // An unnamed picture goes to the home folder by default; the user names
  // PNG pages instead.
  AnswerPrintDialog(PathOf("page.png"));
  AnswerPreview(true);
  Key('P', {VK_CONTROL});
  EXPECT_EQ(Offered, PathOf("home/Untitled.pdf"));
  EXPECT_EQ(TaskName, "Untitled");
  ASSERT_EQ(VirtualPrinter()->WrittenFiles(), (std::vector<std::string>{PathOf("page-1.png")}));
  const RgbaImage page = ReadPng(VirtualPrinter()->WrittenFiles()[0]);
  EXPECT_EQ(page.Pixel(page.Width / 2, page.Height / 2)[2], 255);  // blue in the middle
  EXPECT_EQ(page.Pixel(page.Width / 2, page.Height / 2)[0], 0);
  EXPECT_EQ(Status(), "Printed to " + PathOf("page-1.png"));
  // The hidden view is cleared afterwards.
  EXPECT_NE(F->PictorView1->GetIEBitmap()->GetPixel24(30, 20), (TIEColorTripleRec{255, 0, 0}));
  // The next print of the same picture offers the user's choice; a
  // cancelled preview prints nothing and says nothing.
  F->StatusBar1->Panels()->Items(0)->SetText("");
  Document(30, 20, 0xFF00FF00);
  AnswerPrintDialog();
  AnswerPreview(false);
  Click(F->LbButton3, 40, 40);
  EXPECT_EQ(Offered, PathOf("page.png"));
  EXPECT_EQ(Shown, 30);
  EXPECT_EQ(Status(), "");
  // A cancelled print dialog shows no preview.
  AnswerPrintDialog("", true);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_TRUE(Answers.empty());
}

TEST_F(Print, PrintLayoutPrintsBesideThePictureUnderItsNameAndSaysWhere) {
  // A fresh session: a photo opened and printed from Print Layout.
  Photos({"beta.jpg"});
  OpenByDialog(PathOf("pr/beta.jpg"));
  PrintFromLayout();
  EXPECT_EQ(VirtualPrinter()->WrittenFiles(), (std::vector<std::string>{PathOf("pr/beta.pdf")}));
  EXPECT_EQ(ReadAll(PathOf("pr/beta.pdf")).substr(0, 5), "%PDF-");
  EXPECT_EQ(Status(), "Printed to " + PathOf("pr/beta.pdf"));
  EXPECT_TRUE(InCwd().empty());
  // Printed again, the file beside the picture is replaced only when the
  // user says so.
  PrintFromLayout(0, IDYES);
  EXPECT_EQ(Asked, (std::vector<std::string>{"beta.pdf already exists.\nDo you want to replace it?"}));
}

TEST_F(Print, NeitherACancelledPrintDialogNorAnotherPictureNamesTheLayoutsFile) {
  Photos({"alpha.jpg", "beta.jpg", "gamma.jpg"});
  // File > Print on alpha, cancelled in the print dialog.
  OpenByDialog(PathOf("pr/alpha.jpg"));
  AnswerPrintDialog("", true);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_EQ(Offered, PathOf("pr/alpha.pdf"));
  // beta printed from Print Layout goes to beta's file.
  OpenByDialog(PathOf("pr/beta.jpg"));
  PrintFromLayout();
  EXPECT_EQ(VirtualPrinter()->WrittenFiles(), (std::vector<std::string>{PathOf("pr/beta.pdf")}));
  EXPECT_FALSE(std::filesystem::exists(PathOf("pr/alpha.pdf")));
  EXPECT_EQ(Status(), "Printed to " + PathOf("pr/beta.pdf"));
  // A file the user named for gamma in the print dialog and printed to is
  // gamma's for Print Layout too, and for no other picture.
  OpenByDialog(PathOf("pr/gamma.jpg"));
  AnswerPrintDialog(PathOf("mine.pdf"));
  AnswerPreview(true);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_EQ(Offered, PathOf("pr/gamma.pdf"));
  std::filesystem::remove(PathOf("mine.pdf"));
  PrintFromLayout();
  EXPECT_EQ(VirtualPrinter()->WrittenFiles(), (std::vector<std::string>{PathOf("mine.pdf")}));
  EXPECT_EQ(Status(), "Printed to " + PathOf("mine.pdf"));
  OpenByDialog(PathOf("pr/alpha.jpg"));
  PrintFromLayout();
  EXPECT_EQ(VirtualPrinter()->WrittenFiles(), (std::vector<std::string>{PathOf("pr/alpha.pdf")}));
  EXPECT_TRUE(InCwd().empty());
}

// A name typed in the print dialog becomes the document's print file only
// when a print to it starts: on either printer that writes files, a print
// cancelled in the second dialog (the preview) leaves nothing behind for
// Print Layout or the next File > Print; a print that starts there, even
// one that fails, makes it the document's.
TEST_F(Print, ANameBecomesTheDocumentsPrintFileOnlyWhenAPrintToItStarts) {
  RegisterPrinterDevice(std::make_unique<TFilePrinter>());
  const int32_t pdfEntry = Printer()->Printers()->IndexOf("Print to File (PDF)");
  ASSERT_EQ(pdfEntry, 1);
  Photos({"gamma.jpg"});
  OpenByDialog(PathOf("pr/gamma.jpg"));
  const std::string own = PathOf("pr/gamma.pdf"), typed = PathOf("cancel2.pdf");
  for (const int32_t entry : {0, pdfEntry}) {
    SCOPED_TRACE(entry == 0 ? "virtual printer" : "print to file");
    AnswerPrintDialogOn(entry, typed);
    AnswerPreview(false);
    ASSERT_TRUE(ChooseMenu(F->N70));
    EXPECT_EQ(Offered, own);
    EXPECT_FALSE(std::filesystem::exists(typed));
    F->StatusBar1->Panels()->Items(0)->SetText("");
    PrintFromLayout(entry);
    EXPECT_FALSE(std::filesystem::exists(typed)) << "the cancelled print's file is nobody's";
    EXPECT_EQ(ReadAll(own).substr(0, 5), "%PDF-");
    EXPECT_EQ(Status(), "Printed to " + own);
    std::filesystem::remove(own);
    AnswerPrintDialogOn(entry);
    AnswerPreview(false);
    ASSERT_TRUE(ChooseMenu(F->N70));
    EXPECT_EQ(Offered, own) << "File > Print offers the document's file again";
  }
  // A print to a folder that is not there starts and fails: the name is
  // the document's all the same, and the next print offers it.
  const std::string unwritable = PathOf("missing/cancel2.pdf");
  F->StatusBar1->Panels()->Items(0)->SetText("");
  AnswerPrintDialogOn(0, unwritable);
  QueueAnswer([this](TModalRequest& r) {
    auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
    EXPECT_NE(f, nullptr);
    if (!f) return int32_t(mrCancel);
    QueueAnswer([](TModalRequest& q) {
      EXPECT_EQ(q.Kind, mkMessageBox);
      return IDOK;
    });
    Click(f->Button1, 5, 5);
    EXPECT_EQ(f->ModalResult, mrNone) << "a failed print is no OK";
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_TRUE(Answers.empty());
  EXPECT_EQ(Status(), "");
  AnswerPrintDialogOn(0);
  AnswerPreview(false);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_EQ(Offered, unwritable);
}

TEST_F(Print, ThePrintToFileEntryWritesTheDocumentsFileFromBothCommands) {
  auto device = std::make_unique<TFilePrinter>();
  RegisterPrinterDevice(std::move(device));
  const int32_t pdfEntry = Printer()->Printers()->IndexOf("Print to File (PDF)");
  ASSERT_EQ(pdfEntry, 1);
  Photos({"alpha.jpg", "beta.jpg"});
  // A fresh session: beta printed from Print Layout on the file entry.
  OpenByDialog(PathOf("pr/beta.jpg"));
  PrintFromLayout(pdfEntry);
  EXPECT_TRUE(std::filesystem::exists(PathOf("pr/beta.pdf")));
  EXPECT_EQ(Status(), "Printed to " + PathOf("pr/beta.pdf"));
  EXPECT_TRUE(InCwd().empty());
  // alpha printed from File > Print on that entry, then beta from Print
  // Layout and from File > Print: each goes to its own file.
  OpenByDialog(PathOf("pr/alpha.jpg"));
  AnswerPrintDialogOn(pdfEntry);
  AnswerPreview(true);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_EQ(Offered, PathOf("pr/alpha.pdf"));
  EXPECT_EQ(Status(), "Printed to " + PathOf("pr/alpha.pdf"));
  std::filesystem::remove(PathOf("pr/beta.pdf"));
  WriteAll(PathOf("pr/alpha.pdf"), "alpha's print");
  OpenByDialog(PathOf("pr/beta.jpg"));
  PrintFromLayout(pdfEntry);
  EXPECT_EQ(ReadAll(PathOf("pr/alpha.pdf")), "alpha's print");
  EXPECT_TRUE(std::filesystem::exists(PathOf("pr/beta.pdf")));
  EXPECT_EQ(Status(), "Printed to " + PathOf("pr/beta.pdf"));
  AnswerPrintDialogOn(pdfEntry);
  AnswerPreview(false);
  ASSERT_TRUE(ChooseMenu(F->N70));
  EXPECT_EQ(Offered, PathOf("pr/beta.pdf"));
  EXPECT_TRUE(InCwd().empty());
}

TEST_F(Print, PrintAfterAJpegSave) {
  // A save lends the image library a bitmap for that save only; the print
  // that follows still loads and shows its own picture.
  Document(50, 30, 0xFF00FF00);
  ASSERT_TRUE(F->SaveFlattened(PathOf("saved.jpg")));
  AnswerPrintDialog(PathOf("after.png"));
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

TEST_F(Print, WithoutAPicturePrintingIsRefusedPlainlyAndWritesNothing) {
  const int tempBefore = TempPrintFiles();
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    EXPECT_EQ(r.Text, "There is no picture to print.");
    return IDOK;
  });
  Key('P', {VK_CONTROL});
  EXPECT_EQ(Requests.size(), 1u) << "no print dialog, no preview";
  EXPECT_TRUE(VirtualPrinter()->WrittenFiles().empty());
  EXPECT_TRUE(std::filesystem::is_empty(Dir / "cwd"));
  EXPECT_TRUE(std::filesystem::is_empty(Dir / "home"));
  EXPECT_EQ(TempPrintFiles(), tempBefore);
}

}  // namespace print_test
