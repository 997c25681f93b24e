#pragma once
// A printer device over Qt: a printer of the system, or a PDF file.
#include <memory>
#include <string>

#include "platform/vcl/Printers.h"

class QPrinter;
class QPainter;

namespace velmora_qt {

class QtPrinterDevice : public TPrinterDevice {
 public:
  // PdfFile non-empty: the job is written there as PDF instead of printed.
  explicit QtPrinterDevice(const std::string& PrinterName, const std::string& PdfFile = std::string());
  ~QtPrinterDevice() override;
  std::string Name() const override;
  int32_t Resolution() const override { return 300; }
  TSize PaperSize(TPrinterPaper Paper) const override;
  void StartJob(const std::string& Title, int32_t Copies) override;
  void AddPage(TPrintedPage&& Page) override;
  void EndJob() override;
  void AbortJob() override;

 private:
  std::string FName;
  std::string FPdfFile;
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QPainter> FPainter;
  int32_t FPages = 0;
};

// Adds every printer the system knows to the printer list (once).
void RegisterSystemPrinters();

}  // namespace velmora_qt
