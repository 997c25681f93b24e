// The system's printers (through Qt and CUPS) as printer devices beside the
// virtual one; a device can also write the job as a PDF file.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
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
  if (Pages()) AbortJob();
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
  if (Pages()) throw EPrinter("Printing in progress");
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

QPagedPaintDevice* QtPrinterDevice::Pages() const {
  if (FPdfWriter) return FPdfWriter.get();
  return FPrinter.get();
}

void QtPrinterDevice::StartJob(const std::string& Title, int32_t Copies) {
  if (Pages()) throw EPrinter("Printing is already in progress");
  FPages = 0;
  if (FIsPdf) {
    // Qt's PDF engine does not tell when a write to its file fails: it
    // writes into memory, and the file is written from there.
    FTargetFile = FirstOutputFile(Title);
    FPdfBytes = std::make_unique<QBuffer>();
    FPdfBytes->open(QIODevice::WriteOnly);
    FPdfWriter = std::make_unique<QPdfWriter>(FPdfBytes.get());
    FPdfWriter->setResolution(Resolution());
    FPdfWriter->setTitle(QString::fromStdString(Title));
    FPdfWriter->setPageMargins(QMarginsF(0, 0, 0, 0));
    return;
  }
  FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  FPrinter->setPrinterName(QString::fromStdString(FName));
  FPrinter->setResolution(Resolution());
  FPrinter->setDocName(QString::fromStdString(Title));
  FPrinter->setCopyCount(std::max(1, Copies));
  FPrinter->setFullPage(true);
}

void QtPrinterDevice::AddPage(TPrintedPage&& Page) {
  QPagedPaintDevice* pages = Pages();
  if (!pages) throw EPrinter("Printer is not printing");
  if (Page.Width <= 0 || Page.Height <= 0 || Page.Rgb.size() != size_t(Page.Width) * size_t(Page.Height) * 3)
    throw EPrinter("Printed page has no valid pixels");
  QImage img(Page.Rgb.data(), Page.Width, Page.Height, Page.Width * 3, QImage::Format_RGB888);
  if (FPages == 0) {
    const bool landscape = Page.Width > Page.Height;
    if (FPdfWriter && Page.Resolution > 0) {
      // The PDF's paper is the page's own (A4 or Letter as the printer
      // object chose), in portrait and turned as the page is.
      const double w = double(std::min(Page.Width, Page.Height)) / Page.Resolution;
      const double h = double(std::max(Page.Width, Page.Height)) / Page.Resolution;
      FPdfWriter->setPageSize(QPageSize(QSizeF(w, h), QPageSize::Inch, QString(), QPageSize::FuzzyMatch));
    }
    pages->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    FPainter = std::make_unique<QPainter>();
    if (!FPainter->begin(pages)) {
      FPainter.reset();
      const std::string name = Name();
      AbortJob();
      throw EPrinter("Cannot start printing on " + name);
    }
  } else if (!pages->newPage()) {
    throw EPrinter("Cannot start a new page on " + Name());
  }
  QRect target = FPainter->viewport();
  FPainter->drawImage(target, img);
  ++FPages;
}

void QtPrinterDevice::EndJob() {
  const bool made = FPainter && FPainter->end();
  FPainter.reset();
  FPrinter.reset();
  FPdfWriter.reset();
  FLastOutput.clear();
  const std::unique_ptr<QBuffer> pdf = std::move(FPdfBytes);
  if (!pdf) return;
  if (!made) throw EPrinter(Format("Cannot write file \"%s\". The PDF could not be made", {FTargetFile}));
  // Every byte checked written and on the disk before the file takes the
  // name; a full disk or a size limit leaves the old file and says why.
  const QByteArray& bytes = pdf->data();
  WriteFileAtomically(FTargetFile,
                      [&](TStream& s) { s.WriteBuffer(bytes.constData(), static_cast<int64_t>(bytes.size())); });
  FLastOutput = FTargetFile;
}

void QtPrinterDevice::AbortJob() {
  if (FPrinter) FPrinter->abort();
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
  FPrinter.reset();
  // Nothing of a PDF has reached the disk.
  FPdfWriter.reset();
  FPdfBytes.reset();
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
