// The system's printers (through Qt and CUPS) as printer devices beside the
// virtual one; a device can also write the job as a PDF file.
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/qt/QtPrinters.h"

namespace velmora_qt {

QtPrinterDevice::QtPrinterDevice(const std::string& PrinterName, const std::string& PdfFile)
    : FName(PrinterName), FPdfFile(PdfFile) {}

QtPrinterDevice::~QtPrinterDevice() {
  if (FPainter) AbortJob();
}

std::string QtPrinterDevice::Name() const { return FPdfFile.empty() ? FName : FName + " (PDF)"; }

TSize QtPrinterDevice::PaperSize(TPrinterPaper Paper) const {
  // Portrait paper in device pixels: A4 210 x 297 mm, Letter 8.5 x 11 in.
  double wIn = Paper == ppLetter ? 8.5 : 210.0 / 25.4;
  double hIn = Paper == ppLetter ? 11.0 : 297.0 / 25.4;
  return TSize(int32_t(wIn * Resolution() + 0.5), int32_t(hIn * Resolution() + 0.5));
}

void QtPrinterDevice::StartJob(const std::string& Title, int32_t Copies) {
  if (FPainter) throw EPrinter("Printing is already in progress");
  FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (FPdfFile.empty()) {
    FPrinter->setPrinterName(QString::fromStdString(FName));
  } else {
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(QString::fromStdString(FPdfFile));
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
  if (FPainter) FPainter->end();
  FPainter.reset();
  FPrinter.reset();
}

void QtPrinterDevice::AbortJob() {
  if (FPrinter) FPrinter->abort();
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
  FPrinter.reset();
}

void RegisterSystemPrinters() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
    RegisterPrinterDevice(std::make_unique<QtPrinterDevice>(info.printerName().toStdString()));
}

}  // namespace velmora_qt
