// "Print to File (PDF)" from both print commands on a disk that takes no
// more (past a file size limit, and on a full small disk where the test may
// mount one): the old file stays byte for byte, nothing is left beside it,
// the reason is told in the program's words and the status bar does not
// say "Printed to"; with room the same print writes the whole PDF.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/PrintGfx32.h"
#include "imagelib/io/ieprnform2.h"
#include "platform/qt/QtPrinters.h"
#include "platform/vcl/Printers.h"
#include "tests/qt/AppQtFixture.h"
#include "tests/support/FileSizeLimit.h"

namespace qt_print_to_file_test {

using apptest::ReadAll;
using apptest::WriteAll;

// A 16 KB disk of its own, mounted for the test's life where the system
// lets the test mount one (as root); Ok() tells whether it is there.
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::filesystem::path& At) : FAt(At) {
    std::filesystem::create_directories(At);
    FMounted = ::geteuid() == 0 && ::mount("tmpfs", At.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FAt.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Ok() const { return FMounted; }

 private:
  std::filesystem::path FAt;
  bool FMounted = false;
};

class PrintToFileQt : public qt_test::AppQtFixture {
 protected:
  void SetUp() override {
    AppQtFixture::SetUp();
    if (HasFatalFailure()) return;
    velmora_qt::RegisterSystemPrinters();
    PdfEntry = Printer()->Printers()->IndexOf(velmora_qt::QtPrinterDevice::PdfFileEntryName());
    ASSERT_GT(PdfEntry, 0);
    // A small unnamed picture: what makes the PDF large is the page.
    F->ImgView->Bitmap()->SetSize(60, 40);
    F->ImgView->Bitmap()->ClearWith(0xFF2040C0);
    F->ImgView->Changed();
  }

  // The files in a folder, each with its size and a digest of its bytes.
  static std::map<std::string, std::string> Files(const std::filesystem::path& Folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) {
      const std::string bytes = ReadAll(e.path().string());
      out[e.path().filename().string()] =
          std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
  }
  std::string Status() const { return F->StatusBar1->Panels()->Items(0)->Text(); }

  // Prints the document on the PDF entry from File > Print (Layout false)
  // or Print Layout; Arm runs just before Print is pressed and Disarm right
  // after. The texts of the message boxes go to Boxes; a question whether
  // to replace the file is answered Yes.
  void PrintOnce(bool Layout, const std::function<void()>& Arm, const std::function<void()>& Disarm) {
    Application->ModalHandler = [&](TModalRequest& r) -> int32_t {
      if (r.Kind == mkMessageBox) {
        Boxes.push_back(r.Text);
        return r.Text.find("already exists") != std::string::npos ? IDYES : IDOK;
      }
      if (r.Kind == mkDialog) {
        EXPECT_EQ(r.Dialog, F->PrintDialog1);
        Printer()->SetPrinterIndex(PdfEntry);
        return 1;
      }
      r.Form->Show();
      velmora_qt::Pump();
      TButton* print = nullptr;
      if (auto* preview = dynamic_cast<TfiePrnForm2*>(r.Form)) {
        print = preview->Button1;
      } else if (auto* layout = dynamic_cast<TQVTPrint*>(r.Form)) {
        layout->MyPrinters->SetItemIndex(PdfEntry);
        layout->MyPrinters->OnChange(layout->MyPrinters);
        layout->Fit->SetChecked(true);
        layout->SetLayer();
        print = layout->Button1;
      }
      EXPECT_NE(print, nullptr) << r.Form->Name();
      if (print) {
        Arm();
        try {
          print->Click();
        } catch (...) {
          // As a click from the user, an error goes to the application.
          Application->HandleException(r.Form);
        }
        Disarm();
      }
      const int32_t result = r.Form->ModalResult != mrNone ? int32_t(r.Form->ModalResult) : int32_t(mrCancel);
      r.Form->Hide();
      return result;
    };
    if (Layout)
      F->PrintLayoutClick(F);
    else
      F->N70Click(F);
    Application->ModalHandler = Unexpected;
  }

  // Each command, to a new file and over an old one, in Folder, where a
  // write fails with Error while Arm's limit holds (a full disk needs none):
  // nothing changes but a message. With room (Error EFBIG: the limit is
  // lifted) the same print then writes the whole file.
  void FailAndKeep(const std::filesystem::path& Folder, int Error, const std::function<void()>& Arm,
                   const std::function<void()>& Disarm) {
    std::string oldBytes = "%PDF-1.4\n% an earlier print\n";
    oldBytes.resize(1700, 'x');
    for (const bool layout : {false, true})
      for (const bool old : {false, true}) {
        SCOPED_TRACE(std::string(layout ? "Print Layout, " : "File > Print, ") + (old ? "replacing a file" : "a new file"));
        for (const auto& e : std::filesystem::directory_iterator(Folder)) std::filesystem::remove(e.path());
        const std::string target = (Folder / (old ? "old.pdf" : "new.pdf")).string();
        if (old) WriteAll(target, oldBytes);
        const auto before = Files(Folder);
        F->SetPrintFile(target);
        F->StatusBar1->Panels()->Items(0)->SetText("");
        Boxes.clear();
        PrintOnce(layout, Arm, Disarm);
        EXPECT_EQ(Files(Folder), before) << "the old file as it was, nothing beside it";
        EXPECT_EQ(Status(), "") << "no \"Printed to\"";
        ASSERT_FALSE(Boxes.empty());
        const std::string said = Boxes.back();
        EXPECT_NE(said.find("Cannot write file \"" + target + "\""), std::string::npos) << said;
        EXPECT_NE(said.find(std::strerror(Error)), std::string::npos) << said;
        if (Error != EFBIG) continue;
        Boxes.clear();
        PrintOnce(layout, [] {}, [] {});
        EXPECT_EQ(Status(), "Printed to " + target);
        const std::string pdf = ReadAll(target);
        EXPECT_GT(pdf.size(), 16u * 1024) << "the limit was below the PDF's size";
        EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
        EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos) << "the file is whole";
        EXPECT_EQ(Files(Folder).size(), 1u);
        for (const std::string& b : Boxes) EXPECT_NE(b.find("already exists"), std::string::npos) << b;
      }
  }

  int32_t PdfEntry = -1;
  std::vector<std::string> Boxes;
};

TEST_F(PrintToFileQt, PastAFileSizeLimitTheOldFileStaysAndTheReasonIsTold) {
  const std::filesystem::path folder = Dir / "out";
  std::filesystem::create_directories(folder);
  std::unique_ptr<vtest::TFileSizeLimit> limit;
  FailAndKeep(
      folder, EFBIG, [&] { limit = std::make_unique<vtest::TFileSizeLimit>(16 * 1024); }, [&] { limit.reset(); });
}

TEST_F(PrintToFileQt, OnAFullDiskTheOldFileStaysAndTheReasonIsTold) {
  TSmallDisk disk(Dir / "full");
  if (!disk.Ok()) GTEST_SKIP() << "a small disk of its own needs a mount, which only root may make";
  FailAndKeep(Dir / "full", ENOSPC, [] {}, [] {});
}

}  // namespace qt_print_to_file_test
