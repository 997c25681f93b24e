// The system's printers (through Qt and CUPS) as printer devices beside the
// virtual one; a device can also write the job as a PDF file.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cctype>
#include <filesystem>
#include <set>

#include "platform/qt/QtPrinters.h"

namespace velmora_qt {

namespace qt_printers {

// A job title as a file name: no folder separators or control characters.
std::string FileTitle(const std::string& Title) {
  std::string s;
  for (char c : Title) s += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  return s.empty() || s == "." || s == ".." ? "Untitled" : s;
}

}  // namespace qt_printers

QtPrinterDevice::QtPrinterDevice(const std::string& PrinterName, const std::string& PdfFile)
    : FName(PrinterName), FPdfFile(PdfFile), FIsPdf(!PdfFile.empty()) {}

QtPrinterDevice::~QtPrinterDevice() {
  if (FPrinter) AbortJob();
}

std::unique_ptr<QtPrinterDevice> QtPrinterDevice::MakePdfFileDevice() {
  auto d = std::make_unique<QtPrinterDevice>("Print to File");
  d->FIsPdf = true;
  return d;
}

const std::string& QtPrinterDevice::PdfFileEntryName() {
  static const std::string name = "Print to File (PDF)";
  return name;
}

std::string QtPrinterDevice::Name() const { return FIsPdf ? FName + " (PDF)" : FName; }

void QtPrinterDevice::SetPdfFile(const std::string& FileName) {
  if (!FIsPdf) throw EPrinter(FName + " prints on paper, not to a file");
  if (FPrinter) throw EPrinter("Printing in progress");
  FPdfFile = FileName;
}

void QtPrinterDevice::SetOutputFile(const std::string& FileName) {
  if (!FIsPdf) return;
  std::filesystem::path p(FileName);
  std::string ext = p.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (!FileName.empty() && ext != ".pdf") p.replace_extension(".pdf");
  SetPdfFile(p.string());
}

std::string QtPrinterDevice::FirstOutputFile(const std::string& Title) const {
  if (!FIsPdf) return std::string();
  return FPdfFile.empty() ? qt_printers::FileTitle(Title) + ".pdf" : FPdfFile;
}

TSize QtPrinterDevice::PaperSize(TPrinterPaper Paper) const {
  // Portrait paper in device pixels: A4 210 x 297 mm, Letter 8.5 x 11 in.
  double wIn = Paper == ppLetter ? 8.5 : 210.0 / 25.4;
  double hIn = Paper == ppLetter ? 11.0 : 297.0 / 25.4;
  return TSize(int32_t(wIn * Resolution() + 0.5), int32_t(hIn * Resolution() + 0.5));
}

void QtPrinterDevice::StartJob(const std::string& Title, int32_t Copies) {
  if (FPrinter) throw EPrinter("Printing is already in progress");
  FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!FIsPdf) {
    FPrinter->setPrinterName(QString::fromStdString(FName));
  } else {
    FTargetFile = FirstOutputFile(Title);
    FPartFile = FTargetFile + ".part";
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(QString::fromStdString(FPartFile));
  }
  FPrinter->setResolution(Resolution());
  FPrinter->setDocName(QString::fromStdString(Title));
  FPrinter->setCopyCount(std::max(1, Copies));
  FPrinter->setFullPage(true);
  FPages = 0;
}

void QtPrinterDevice::AddPage(TPrintedPage&& Page) {
  if (!FPrinter) throw EPrinter("Printer is not printing");
  if (Page.Width <= 0 || Page.Height <= 0 || Page.Rgb.size() != size_t(Page.Width) * size_t(Page.Height) * 3)
    throw EPrinter("Printed page has no valid pixels");
  QImage img(Page.Rgb.data(), Page.Width, Page.Height, Page.Width * 3, QImage::Format_RGB888);
  if (FPages == 0) {
    FPrinter->setPageOrientation(Page.Width > Page.Height ? QPageLayout::Landscape : QPageLayout::Portrait);
    FPainter = std::make_unique<QPainter>();
    if (!FPainter->begin(FPrinter.get())) {
      FPainter.reset();
      FPrinter.reset();
      if (!FPartFile.empty()) QFile::remove(QString::fromStdString(FPartFile));
      throw EPrinter("Cannot start printing on " + Name());
    }
  } else if (!FPrinter->newPage()) {
    throw EPrinter("Cannot start a new page on " + Name());
  }
  QRect target = FPainter->viewport();
  FPainter->drawImage(target, img);
  ++FPages;
}

void QtPrinterDevice::EndJob() {
  bool wrote = FPainter && FPainter->end();
  FPainter.reset();
  FPrinter.reset();
  FLastOutput.clear();
  if (FPartFile.empty()) return;
  QString part = QString::fromStdString(FPartFile);
  FPartFile.clear();
  if (!wrote) {
    QFile::remove(part);
    return;
  }
  // The finished PDF replaces an older file of the same name only now.
  std::error_code ec;
  std::filesystem::rename(part.toStdString(), FTargetFile, ec);
  if (ec) {
    QFile::remove(part);
    throw EPrinter("Cannot write " + FTargetFile + ": " + ec.message());
  }
  FLastOutput = FTargetFile;
}

void QtPrinterDevice::AbortJob() {
  if (FPrinter) FPrinter->abort();
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
  FPrinter.reset();
  if (!FPartFile.empty()) QFile::remove(QString::fromStdString(FPartFile));
  FPartFile.clear();
}

void RegisterSystemPrinters() {
  std::set<std::string> listed;
  TStrings* names = Printer()->Printers();
  for (int32_t i = 0; i < names->Count(); ++i) listed.insert(names->Strings(i));
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
    std::string name = info.printerName().toStdString();
    if (listed.insert(name).second) RegisterPrinterDevice(std::make_unique<QtPrinterDevice>(name));
  }
  if (!listed.count(QtPrinterDevice::PdfFileEntryName())) RegisterPrinterDevice(QtPrinterDevice::MakePdfFileDevice());
}

}  // namespace velmora_qt
