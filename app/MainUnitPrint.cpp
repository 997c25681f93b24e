// The main window's print commands: the print dialog chooses the printer
// (and the file the virtual printer writes), the flattened document goes
// through a temporary BMP file into the hidden image-library view, and the
// image library's print preview lays it out and prints it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/MainUnit.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Printers.h"

namespace mainunitprint_cpp {

// A new, empty file in the system's temporary folder, removed again when
// this goes (also when printing fails). Unlink takes the name away at once
// but keeps the file open: the system frees its pages (a photograph's
// worth) only when this goes, after the print preview, not before it shows.
class TTempPrintFile {
 public:
  TTempPrintFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-print-XXXXXX.bmp").string();
    FHandle = mkstemps(pattern.data(), 4);
    if (FHandle < 0) throw EWriteError("Cannot make a temporary file for printing: " + std::string(std::strerror(errno)));
    FName = pattern;
  }
  ~TTempPrintFile() {
    Unlink();
    close(FHandle);
  }
  TTempPrintFile(const TTempPrintFile&) = delete;
  TTempPrintFile& operator=(const TTempPrintFile&) = delete;
  const std::string& Name() const { return FName; }
  void Unlink() {
    if (FName.empty()) return;
    std::error_code ec;
    std::filesystem::remove(FName, ec);
    FName.clear();
  }

 private:
  std::string FName;
  int FHandle = -1;
};

// Where a print of an unnamed document (a pasted picture) goes by default.
std::string UnnamedFolder() {
  const char* home = std::getenv("HOME");
  return IncludeTrailingPathDelimiter(home && *home && DirectoryExists(home) ? std::string(home) : GetCurrentDir());
}

}  // namespace mainunitprint_cpp

using namespace mainunitprint_cpp;

std::string TMainForm::DocumentFileName() const {
  return !OpenPictureDialog1->FileName.empty() ? OpenPictureDialog1->FileName : SavePictureDialog1->FileName;
}

std::string TMainForm::DefaultPrintFile() const {
  const std::string doc = DocumentFileName();
  if (doc.empty()) return UnnamedFolder() + "Untitled.pdf";
  return ChangeFileExt(ExpandFileName(doc), ".pdf");
}

std::string TMainForm::PreparePrint() {
  // A file kept for another document, or none kept yet: this document's own.
  const std::string doc = DocumentFileName();
  if (FPrintedDocument != doc || FPrintFile.empty()) {
    FPrintFile = DefaultPrintFile();
    FPrintedDocument = doc;
  }
  TPrinter* printer = Printer();
  TStrings* names = printer->Printers();
  const int32_t chosen = printer->PrinterIndex();
  for (int32_t i = 0; i < names->Count(); ++i) {
    printer->SetPrinterIndex(i);
    if (printer->Device()->WritesFiles()) printer->Device()->SetOutputFile(FPrintFile);
  }
  printer->SetPrinterIndex(chosen);
  printer->Title = doc.empty() ? std::string("Untitled") : ExtractFileName(doc);
  return printer->Title;
}

void TMainForm::SetPrintFile(const std::string& FileName) {
  FPrintedDocument = DocumentFileName();
  FPrintFile = FileName;
}

void TMainForm::ShowPrinted() {
  TPrinterDevice* device = Printer()->Device();
  const std::string where = device->LastOutput();
  StatusBar1->Panels()->Items(0)->SetText(where.empty() ? "Printed on " + device->Name() : "Printed to " + where);
}

void TMainForm::N70Click(TObject*) {
  if (DocumentEmpty()) {
    Application->MessageBox("There is no picture to print.", "Velmora", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The printers that write files write beside the picture, under the
  // picture's name, until the user names another file for this document in
  // the print dialog.
  const std::string title = PreparePrint();
  if (!PrintDialog1->Execute()) return;

  TTempPrintFile temp;
  {
    TBusyCursor busy;
    FlattenPicture();
    ImgView->Invalidate();
    {
      // The file is this print's own and goes when the print is done: it is
      // written in place, with nothing to replace and nothing to keep safe.
      TFileStream print(temp.Name(), fmCreate);
      FlattenedPicture->SaveToStream(&print);
    }
    PARY->LoadFromFile(temp.Name());
    temp.Unlink();
    // A file that did not load would leave the last print's picture behind.
    if (PARY->Aborting)
      throw EReadError("The picture to print could not be prepared" +
                       (PARY->AbortMessage.empty() ? std::string() : ". " + PARY->AbortMessage));
  }
  const int32_t jobsBefore = Printer()->JobsStarted();
  const bool printed = PARY->DoPrintPreviewDialog(0, title, false, "Print");
  PictorView1->Clear();
  // A file named in the print dialog is this document's from the moment a
  // print to it starts (whether or not it then succeeds); a print given up
  // in the preview leaves the document's file as it was, and the next print
  // offers that one again.
  if (Printer()->JobsStarted() != jobsBefore)
    if (TPrinterDevice* device = Printer()->Device(); device->WritesFiles() && !device->OutputFile().empty())
      SetPrintFile(device->OutputFile());
  if (printed) ShowPrinted();
}

void TMainForm::N62Click(TObject*) { PrinterSetupDialog1->Execute(); }
