#pragma once
// The printer object: the list of printers, the chosen printer's page in
// device pixels, and a print job drawn through a canvas on the printer's DC.
// A virtual printer always exists: it keeps each page as a bitmap and writes
// the job as PNG pages or as one PDF file. The on-screen backend adds
// further devices (RegisterPrinterDevice).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

enum TPrinterOrientation { poPortrait, poLandscape };
enum TPrinterCapability { pcCopies, pcOrientation, pcCollation };
using TPrinterCapabilities = TSet<TPrinterCapability>;
enum TPrinterPaper { ppA4, ppLetter };

VELMORA_DECLARE_EXCEPTION(EPrinter, Exception)

// A picture placed on a page at its own size: 24-bit RGB rows, top row
// first, no padding; Left and Top in page pixels.
struct TPlacedImage {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgb;
};

// One finished page: 24-bit RGB rows, top row first, no padding. A page on
// which nothing but pictures was drawn may come instead as white paper with
// those pictures on it (Rgb empty, Images in the order they were drawn, each
// within the page), for a device that takes pages so (TakesPlacedImages).
struct TPrintedPage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Resolution = 0;  // dots per inch
  std::vector<uint8_t> Rgb;
  std::vector<TPlacedImage> Images;
  // Turns placed pictures into RGB rows (nothing for a page that has them).
  void Rasterize();
};

// A device that prints the pages of a job.
class TPrinterDevice {
 public:
  virtual ~TPrinterDevice() = default;
  virtual std::string Name() const = 0;
  virtual int32_t Resolution() const = 0;
  virtual TPrinterCapabilities Capabilities() const { return TPrinterCapabilities{pcCopies, pcOrientation}; }
  // Page size in device pixels for the paper in portrait.
  virtual TSize PaperSize(TPrinterPaper Paper) const = 0;
  virtual void StartJob(const std::string& Title, int32_t Copies) = 0;
  // Whether AddPage takes a page as placed pictures during this job; a
  // device that says no gets RGB rows.
  virtual bool TakesPlacedImages() const { return false; }
  virtual void AddPage(TPrintedPage&& Page) = 0;
  virtual void EndJob() = 0;
  virtual void AbortJob() = 0;
  // Where the last finished job went, for telling the user: the file or
  // files it was written to, or empty when it went to paper.
  virtual std::string LastOutput() const { return std::string(); }
  // A device that writes its jobs to files: the file it was told to write
  // (empty: none yet, a job then goes to its default), telling it another,
  // and the file a job titled Title writes first, so that a caller can ask
  // before an existing one is replaced. A device that prints on paper
  // writes none and ignores a file it is given.
  virtual bool WritesFiles() const { return false; }
  virtual std::string OutputFile() const { return std::string(); }
  virtual void SetOutputFile(const std::string&) {}
  virtual std::string FirstOutputFile(const std::string&) const { return std::string(); }
};

// The virtual printer: 600 dpi unless told otherwise. With OutputFileName
// ending in ".pdf" the job becomes one PDF; any other name gets one PNG file
// per page ("name-1.png", "name-2.png", ...). Without a name the PDF is
// written as "<Title>.pdf" ("Untitled.pdf") in the current folder.
class TVirtualPrinter : public TPrinterDevice {
 public:
  std::string Name() const override { return "Velmora Virtual Printer"; }
  int32_t Resolution() const override { return FResolution; }
  // Raises EPrinter for a value outside 10..1200.
  void SetResolution(int32_t Dpi);
  TSize PaperSize(TPrinterPaper Paper) const override;
  void StartJob(const std::string& Title, int32_t Copies) override;
  // A PDF carries the pictures as images placed on the page.
  bool TakesPlacedImages() const override { return FPdf != nullptr; }
  void AddPage(TPrintedPage&& Page) override;
  void EndJob() override;
  void AbortJob() override;
  std::string OutputFileName;
  // Files written by the last finished job.
  const std::vector<std::string>& WrittenFiles() const { return FWritten; }
  // The written files, separated by ", ".
  std::string LastOutput() const override;
  // Writes files: OutputFileName.
  bool WritesFiles() const override { return true; }
  std::string OutputFile() const override { return OutputFileName; }
  void SetOutputFile(const std::string& FileName) override { OutputFileName = FileName; }
  // The file the first page of a job titled Title goes to.
  std::string FirstOutputFile(const std::string& Title) const override;

 private:
  std::string Target() const;
  int32_t FResolution = 600;
  std::string FTitle;
  int32_t FPage = 0;
  std::vector<std::string> FWritten;
  std::vector<std::string> FPending;
  std::unique_ptr<class TPdfWriter> FPdf;
};

class TPrinter : public TObject {
 public:
  TPrinter();
  ~TPrinter() override;

  // Printer names; the virtual printer is always the first.
  TStrings* Printers();
  // -1 chooses the default printer (index 0). Raises EPrinter "Printer
  // selected is not valid" for an index out of range, and "Printing in
  // progress" while a job runs.
  int32_t PrinterIndex() const { return FPrinterIndex; }
  void SetPrinterIndex(int32_t Value);
  TPrinterDevice* Device() const;

  TPrinterOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPrinterOrientation Value);
  TPrinterPaper Paper() const { return FPaper; }
  void SetPaper(TPrinterPaper Value);
  int32_t Copies() const { return FCopies; }
  // At least 1.
  void SetCopies(int32_t Value);
  // The page in device pixels (for the orientation and paper).
  int32_t PageWidth() const;
  int32_t PageHeight() const;
  int32_t PageNumber() const { return FPageNumber; }
  std::string Title;
  TStrings* Fonts();
  TPrinterCapabilities Capabilities() const { return Device()->Capabilities(); }

  // A job: BeginDoc starts page 1; NewPage finishes a page and starts the
  // next; EndDoc finishes the last page and hands the job to the printer;
  // Abort throws the job away. BeginDoc while printing, NewPage and EndDoc
  // outside a job raise EPrinter.
  void BeginDoc();
  void EndDoc();
  void NewPage();
  void Abort();
  bool Printing() const { return FPrinting; }
  bool Aborted() const { return FAborted; }
  // The jobs that BeginDoc started on a device so far: a caller that leaves
  // printing to a dialog tells by it whether a print started there.
  int32_t JobsStarted() const { return FJobsStarted; }

  // The printer's DC: GetDeviceCaps answers the page size (HORZRES,
  // VERTRES, PHYSICALWIDTH/HEIGHT) and resolution (LOGPIXELSX/Y). Outside a
  // job it draws nowhere.
  HDC Handle();
  TCanvas* Canvas();

 private:
  void CheckNotPrinting();
  void MakeDC();
  void FreeDC();
  void StartPage();
  void FinishPage();
  int32_t FPrinterIndex = 0;
  TPrinterOrientation FOrientation = poPortrait;
  TPrinterPaper FPaper = ppA4;
  int32_t FCopies = 1;
  int32_t FPageNumber = 0;
  int32_t FJobsStarted = 0;
  bool FPrinting = false;
  bool FAborted = false;
  HDC FDC{};
  std::unique_ptr<TStringList> FPrinters;
  std::unique_ptr<TStringList> FFonts;
  std::unique_ptr<TCanvas> FCanvas;
};

// The program's printer object (made on first use).
TPrinter* Printer();
// Replaces it; returns the previous one (the caller owns it).
TPrinter* SetPrinter(TPrinter* NewPrinter);
// The virtual printer device (always present, listed first).
TVirtualPrinter* VirtualPrinter();
// Adds a device after the virtual printer (the printer object takes it over).
void RegisterPrinterDevice(std::unique_ptr<TPrinterDevice> Device);
// Removes every registered device but the virtual printer and resets it.
void ResetPrinterDevices();

// A PDF of image pages: a page of RGB rows is one Flate-compressed image
// (with PNG row predictors) placed to fill the page (the page measures the
// image at its resolution); a page of placed pictures is white paper with
// each picture as such an image at its place and size.
class TPdfWriter {
 public:
  explicit TPdfWriter(std::string Title = {}) : FTitle(std::move(Title)) {}
  // Compresses the page's pixels right away (the pixels are not kept).
  void AddPage(const TPrintedPage& Page);
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  std::vector<uint8_t> Build() const;
  void SaveToFile(const std::string& FileName) const;

 private:
  struct Image {
    int32_t Left, Top, Width, Height;
    std::vector<uint8_t> Data;
  };
  struct Page {
    int32_t Width, Height, Resolution;
    bool Paper;  // white paper under the images
    std::vector<Image> Images;
  };
  std::string FTitle;
  std::vector<Page> FPages;
};

// Writers the virtual printer uses; each replaces the file only once it is
// complete. Raise EPrinter when the file cannot be written.
void WritePngFile(const std::string& FileName, const TPrintedPage& Page);
