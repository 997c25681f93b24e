// The printer object, the virtual printer and the printer DC.
#include "platform/vcl/Printers.h"

#include <cmath>
#include <filesystem>

#include "platform/vcl/Forms.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace PrintersImpl {

// A DC over the page being printed: drawing lands in the page buffer and
// the device capabilities describe the page.
class PrinterDC : public gdi::GdiDC {
 public:
  PrinterDC() : GdiDC(gdi::DCKind::Printer) {}
  int DeviceCaps(int index) override {
    switch (index) {
      case TECHNOLOGY: return DT_RASPRINTER;
      case HORZRES:
      case DESKTOPHORZRES:
      case PHYSICALWIDTH: return PageW;
      case VERTRES:
      case DESKTOPVERTRES:
      case PHYSICALHEIGHT: return PageH;
      case PHYSICALOFFSETX:
      case PHYSICALOFFSETY: return 0;
      case HORZSIZE: return static_cast<int>(std::lround(PageW * 25.4 / Dpi));
      case VERTSIZE: return static_cast<int>(std::lround(PageH * 25.4 / Dpi));
      case LOGPIXELSX:
      case LOGPIXELSY: return Dpi;
      case BITSPIXEL: return 24;
      case SCALINGFACTORX:
      case SCALINGFACTORY: return 0;
      case VREFRESH: return 0;
      default: return GdiDC::DeviceCaps(index);
    }
  }
  int PageW = 0, PageH = 0, Dpi = 600;
};

struct Devices {
  TVirtualPrinter Virtual;
  std::vector<std::unique_ptr<TPrinterDevice>> Others;
};

Devices& AllDevices() {
  static Devices d;
  return d;
}

std::unique_ptr<TPrinter>& PrinterInstance() {
  static std::unique_ptr<TPrinter> p;
  return p;
}

std::string SafeFileTitle(const std::string& title) {
  std::string r;
  for (char c : title) r += (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) ? '_' : c;
  return r.empty() ? std::string("Untitled") : r;
}

}  // namespace PrintersImpl


// ---------------------------------------------------------------------------
// The virtual printer

void TVirtualPrinter::SetResolution(int32_t Dpi) {
  if (Dpi < 10 || Dpi > 1200) throw EPrinter(Format("Printer resolution %d dpi is not supported", {Dpi}));
  FResolution = Dpi;
}

TSize TVirtualPrinter::PaperSize(TPrinterPaper Paper) const {
  if (Paper == ppLetter) return TSize{static_cast<int32_t>(std::lround(8.5 * FResolution)), 11 * FResolution};
  return TSize{static_cast<int32_t>(std::lround(210 / 25.4 * FResolution)),
               static_cast<int32_t>(std::lround(297 / 25.4 * FResolution))};
}

namespace PrintersImpl {
std::string TargetFor(const std::string& OutputFileName, const std::string& Title) {
  return OutputFileName.empty() ? SafeFileTitle(Title) + ".pdf" : OutputFileName;
}
// Page N of a job written as PNG files.
std::string PageFile(const std::string& Target, int32_t N) {
  const std::filesystem::path p(Target);
  return (p.parent_path() / p.stem()).string() + "-" + std::to_string(N) + ".png";
}
}  // namespace PrintersImpl

std::string TVirtualPrinter::Target() const { return PrintersImpl::TargetFor(OutputFileName, FTitle); }

namespace PrintersImpl {
bool EndsWithPdf(const std::string& s) {
  if (s.size() < 4) return false;
  std::string e = s.substr(s.size() - 4);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".pdf";
}
}  // namespace PrintersImpl

std::string TVirtualPrinter::FirstOutputFile(const std::string& Title) const {
  const std::string target = PrintersImpl::TargetFor(OutputFileName, Title);
  return PrintersImpl::EndsWithPdf(target) ? target : PrintersImpl::PageFile(target, 1);
}

void TVirtualPrinter::StartJob(const std::string& Title, int32_t) {
  FTitle = Title;
  FPage = 0;
  FPending.clear();
  FPdf.reset();
  if (PrintersImpl::EndsWithPdf(Target())) FPdf = std::make_unique<TPdfWriter>(Title);
}

void TVirtualPrinter::AddPage(TPrintedPage&& Page) {
  ++FPage;
  if (FPdf) {
    FPdf->AddPage(Page);
    return;
  }
  const std::string name = PrintersImpl::PageFile(Target(), FPage);
  WritePngFile(name, Page);
  FPending.push_back(name);
}

void TVirtualPrinter::EndJob() {
  if (FPdf) {
    std::string target = Target();
    FPdf->SaveToFile(target);
    FPdf.reset();
    FPending.push_back(target);
  }
  FWritten = std::move(FPending);
  FPending.clear();
}

std::string TVirtualPrinter::LastOutput() const {
  std::string out;
  for (const std::string& f : FWritten) out += (out.empty() ? "" : ", ") + f;
  return out;
}

void TVirtualPrinter::AbortJob() {
  FPdf.reset();
  // Pages already written as PNG files go with the aborted job.
  for (const std::string& f : FPending) {
    std::error_code ec;
    std::filesystem::remove(f, ec);
  }
  FPending.clear();
}

TVirtualPrinter* VirtualPrinter() { return &PrintersImpl::AllDevices().Virtual; }

void RegisterPrinterDevice(std::unique_ptr<TPrinterDevice> Device) {
  if (Device) PrintersImpl::AllDevices().Others.push_back(std::move(Device));
  if (auto& p = PrintersImpl::PrinterInstance()) p->Printers()->Clear();
}

void ResetPrinterDevices() {
  PrintersImpl::Devices& d = PrintersImpl::AllDevices();
  d.Others.clear();
  d.Virtual = TVirtualPrinter();
  PrintersImpl::PrinterInstance().reset();
}

// ---------------------------------------------------------------------------
// The printer object

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() {
  if (FPrinting) {
    try {
      Abort();
    } catch (...) {
    }
  }
  FCanvas.reset();
  FreeDC();
}

TStrings* TPrinter::Printers() {
  if (!FPrinters) FPrinters = std::make_unique<TStringList>();
  if (FPrinters->Count() == 0) {
    FPrinters->Add(PrintersImpl::AllDevices().Virtual.Name());
    for (auto& d : PrintersImpl::AllDevices().Others) FPrinters->Add(d->Name());
  }
  return FPrinters.get();
}

TPrinterDevice* TPrinter::Device() const {
  PrintersImpl::Devices& d = PrintersImpl::AllDevices();
  if (FPrinterIndex <= 0 || FPrinterIndex > static_cast<int32_t>(d.Others.size())) return &d.Virtual;
  return d.Others[FPrinterIndex - 1].get();
}

void TPrinter::CheckNotPrinting() {
  if (FPrinting) throw EPrinter("Printing in progress");
}

void TPrinter::SetPrinterIndex(int32_t Value) {
  CheckNotPrinting();
  if (Value == -1) Value = 0;
  if (Value < 0 || Value >= Printers()->Count()) throw EPrinter("Printer selected is not valid");
  FPrinterIndex = Value;
  FreeDC();
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  CheckNotPrinting();
  FOrientation = Value;
  FreeDC();
}

void TPrinter::SetPaper(TPrinterPaper Value) {
  CheckNotPrinting();
  FPaper = Value;
  FreeDC();
}

void TPrinter::SetCopies(int32_t Value) {
  CheckNotPrinting();
  FCopies = Value < 1 ? 1 : Value;
}

int32_t TPrinter::PageWidth() const {
  TSize s = Device()->PaperSize(FPaper);
  return FOrientation == poPortrait ? s.cx : s.cy;
}

int32_t TPrinter::PageHeight() const {
  TSize s = Device()->PaperSize(FPaper);
  return FOrientation == poPortrait ? s.cy : s.cx;
}

TStrings* TPrinter::Fonts() {
  if (!FFonts) {
    FFonts = std::make_unique<TStringList>();
    CreateApplication();
    FFonts->Assign(Screen->Fonts());
  }
  return FFonts.get();
}

void TPrinter::MakeDC() {
  if (FDC) return;
  auto dc = std::make_shared<PrintersImpl::PrinterDC>();
  gdi::DCState& s = dc->S;
  s.Pen = GetStockObject(BLACK_PEN);
  s.PenObj = gdi::Lookup<gdi::GdiPen>(s.Pen);
  s.Brush = GetStockObject(WHITE_BRUSH);
  s.BrushObj = gdi::Lookup<gdi::GdiBrush>(s.Brush);
  s.Font = GetStockObject(SYSTEM_FONT);
  s.FontObj = gdi::LookupObject(s.Font);
  s.Palette = GetStockObject(DEFAULT_PALETTE);
  s.PaletteObj = gdi::Lookup<gdi::GdiPalette>(s.Palette);
  dc->PageW = PageWidth();
  dc->PageH = PageHeight();
  dc->Dpi = Device()->Resolution();
  dc->LogPixelsX = dc->LogPixelsY = dc->Dpi;
  FDC = static_cast<HDC>(gdi::RegisterObject(dc));
  if (FCanvas) {
    FCanvas->SetHandle(FDC);
    FCanvas->Font()->PixelsPerInch = dc->Dpi;
  }
}

void TPrinter::FreeDC() {
  if (!FDC) return;
  if (FCanvas) FCanvas->SetHandle(HDC{});
  DeleteDC(FDC);
  FDC = HDC{};
}

HDC TPrinter::Handle() {
  MakeDC();
  return FDC;
}

TCanvas* TPrinter::Canvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TCanvas>();
    FCanvas->Font()->PixelsPerInch = Device()->Resolution();
    if (FDC) FCanvas->SetHandle(FDC);
  }
  if (!FDC) {
    MakeDC();
  }
  return FCanvas.get();
}

void TPrinter::StartPage() {
  auto dc = gdi::Lookup<PrintersImpl::PrinterDC>(Handle());
  gdi::BitmapPtr page = gdi::NewBitmap(dc->PageW, dc->PageH, 32, true);
  // A fresh page is white paper.
  const size_t bytes = static_cast<size_t>(page->Pixels.Stride) * static_cast<size_t>(page->Pixels.Height);
  std::fill(page->Pixels.Bits, page->Pixels.Bits + bytes, uint8_t{0xFF});
  dc->OwnBuffer = page;
  dc->InvalidateClip();
  ++FPageNumber;
}

void TPrinter::FinishPage() {
  auto dc = gdi::Lookup<PrintersImpl::PrinterDC>(FDC);
  if (!dc || !dc->OwnBuffer) return;
  const gdi::PixelBuffer& pb = dc->OwnBuffer->Pixels;
  TPrintedPage page;
  page.Width = pb.Width;
  page.Height = pb.Height;
  page.Resolution = dc->Dpi;
  page.Rgb.resize(static_cast<size_t>(pb.Width) * pb.Height * 3);
  std::vector<uint32_t> row(pb.Width);
  for (int y = 0; y < pb.Height; ++y) {
    gdi::DecodeRow(pb, y, 0, pb.Width, row.data());
    uint8_t* out = page.Rgb.data() + static_cast<size_t>(y) * pb.Width * 3;
    for (int x = 0; x < pb.Width; ++x) {
      out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
      out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(row[x]);
    }
  }
  dc->OwnBuffer.reset();
  dc->InvalidateClip();
  Device()->AddPage(std::move(page));
}

void TPrinter::BeginDoc() {
  CheckNotPrinting();
  FreeDC();
  FAborted = false;
  FPageNumber = 0;
  Canvas();
  Device()->StartJob(Title, FCopies);
  FPrinting = true;
  try {
    StartPage();
  } catch (...) {
    FPrinting = false;
    Device()->AbortJob();
    throw;
  }
  Canvas()->Refresh();
}

void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  Canvas()->Refresh();
  try {
    FinishPage();
    StartPage();
  } catch (...) {
    Abort();
    throw;
  }
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  try {
    FinishPage();
    FPrinting = false;
    Device()->EndJob();
  } catch (...) {
    FPrinting = false;
    Device()->AbortJob();
    FreeDC();
    throw;
  }
  FreeDC();
  FAborted = false;
}

void TPrinter::Abort() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  auto dc = gdi::Lookup<PrintersImpl::PrinterDC>(FDC);
  if (dc) dc->OwnBuffer.reset();
  FPrinting = false;
  FAborted = true;
  Device()->AbortJob();
  FreeDC();
}

TPrinter* Printer() {
  auto& p = PrintersImpl::PrinterInstance();
  if (!p) p = std::make_unique<TPrinter>();
  return p.get();
}

TPrinter* SetPrinter(TPrinter* NewPrinter) {
  auto& p = PrintersImpl::PrinterInstance();
  TPrinter* old = p.release();
  p.reset(NewPrinter);
  return old;
}
