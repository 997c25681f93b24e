#pragma once
// A printer device over Qt: a printer of the system, or a PDF file.
#include <memory>
#include <string>

#include "platform/vcl/Printers.h"

class QBuffer;
class QPagedPaintDevice;
class QPainter;
class QPdfWriter;
class QPrinter;

namespace velmora_qt {

class QtPrinterDevice : public TPrinterDevice {
 public:
  // PdfFile non-empty: the job is written there as PDF instead of printed.
  explicit QtPrinterDevice(const std::string& PrinterName, const std::string& PdfFile = std::string());
  ~QtPrinterDevice() override;
  // The printer list's entry for printing to a PDF file: the print dialog
  // chooses its file; without one the job goes to "<Title>.pdf" in the
  // current folder.
  static std::unique_ptr<QtPrinterDevice> MakePdfFileDevice();
  // The name that entry is listed by.
  static const std::string& PdfFileEntryName();

  std::string Name() const override;
  int32_t Resolution() const override { return 300; }
  TSize PaperSize(TPrinterPaper Paper) const override;
  void StartJob(const std::string& Title, int32_t Copies) override;
  void AddPage(TPrintedPage&& Page) override;
  void EndJob() override;
  void AbortJob() override;
  // The PDF file of the last finished job; empty for a printer on paper.
  std::string LastOutput() const override { return FLastOutput; }

  // The system printer's name ("Print to File" for the PDF entry).
  const std::string& PrinterName() const { return FName; }
  bool IsPdf() const { return FIsPdf; }
  const std::string& PdfFile() const { return FPdfFile; }
  // Raises EPrinter while a job runs or for a device that prints on paper.
  void SetPdfFile(const std::string& FileName);
  // The PDF entry writes files; a name without ".pdf" gets that extension
  // in its place, since what it writes is a PDF.
  bool WritesFiles() const override { return FIsPdf; }
  std::string OutputFile() const override { return FIsPdf ? FPdfFile : std::string(); }
  void SetOutputFile(const std::string& FileName) override;
  std::string FirstOutputFile(const std::string& Title) const override;

 private:
  std::string FName;
  std::string FPdfFile;
  bool FIsPdf = false;
  // The job's pages: a system printer, or a PDF made in memory that is
  // written to FTargetFile whole, through the program's safe save (a
  // temporary file that replaces the old one only once every byte of it is
  // on the disk), so that a failed write leaves the old file as it was.
  QPagedPaintDevice* Pages() const;
  std::string FTargetFile;
  std::string FLastOutput;
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QBuffer> FPdfBytes;
  std::unique_ptr<QPdfWriter> FPdfWriter;
  std::unique_ptr<QPainter> FPainter;
  int32_t FPages = 0;
};

// Adds the system's printers and the PDF-file entry to the printer list,
// each once (after ResetPrinterDevices they are added again).
void RegisterSystemPrinters();

}  // namespace velmora_qt
