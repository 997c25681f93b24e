// The printer object, the virtual printer and the printer DC.
#include "platform/vcl/Printers.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/rtl/Parallel.h"

#include "platform/vcl/Forms.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace PrintersImpl {

// The W x H pixels of a buffer from (X, Y) on as RGB rows into Out, the
// rows spread over the cores.
void ReadRgb(const gdi::PixelBuffer& Pb, int X, int Y, int W, int H, uint8_t* Out) {
  // Bands cover separate rows and each call has its own scratch row, so the cores share no
  // writable memory. Out must already hold W * H * 3 bytes.
  ForEachRowBand(H, W, [&](int32_t First, int32_t Last) {
    std::vector<uint32_t> row(static_cast<size_t>(W));
    for (int32_t y = First; y < Last; ++y) {
      gdi::DecodeRow(Pb, Y + y, X, W, row.data());
      uint8_t* out = Out + static_cast<size_t>(y) * W * 3;
      for (int x = 0; x < W; ++x) {
        // A decoded pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so
        // 0x00112233 is stored as 11 22 33.
        out[3 * x] = static_cast<uint8_t>(row[x] >> 16);
        out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(row[x]);
      }
    }
  });
}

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
      // Millimetres from pixels: an A4 page 4961 pixels wide at 600 dpi gives 4961 * 25.4 / 600 =
      // 210.02, rounded to 210.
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
  // MakeDC fills these in once. A change of printer, paper or orientation frees the DC, so the
  // next one is made with the new values.
  int PageW = 0, PageH = 0, Dpi = 600;

  // While a page is open, pictures copied onto it at their own size are
  // kept as placed pictures on white paper; only when something else is
  // drawn, or the pixels are asked for, does the page become a raster (a
  // whole A4 page at 600 dpi is 35 megapixels).
  bool PageOpen = false;
  // Kept in drawing order, since MakeRaster paints them one after another and a later picture must
  // cover an earlier one.
  std::vector<TPlacedImage> Placed;

  void OpenPage() {
    ClosePage();
    PageOpen = true;
  }
  void ClosePage() {
    PageOpen = false;
    Placed.clear();
    OwnBuffer.reset();
    InvalidateClip();
  }
  // Asking for the pixels of an open page turns it into a raster on the spot. From then on
  // OwnBuffer is set and later copies are drawn into it instead of being placed. With no page
  // open, no buffer is made here.
  gdi::PixelBuffer* Target() override {
    if (PageOpen && !OwnBuffer) MakeRaster();
    return GdiDC::Target();
  }
  // When Place refuses, the base class draws the copy. The raster made for it starts with the
  // pictures placed so far, so the drawing order holds.
  bool StretchBlt(int xd, int yd, int wd, int hd, gdi::GdiDC* src, int xs, int ys, int ws, int hs, DWORD rop,
                  const gdi::GdiBitmap* mask, int xm, int ym) override {
    if (PageOpen && !OwnBuffer && Place(xd, yd, wd, hd, src, xs, ys, ws, hs, rop, mask)) return true;
    return GdiDC::StretchBlt(xd, yd, wd, hd, src, xs, ys, ws, hs, rop, mask, xm, ym);
  }

 private:
  // A plain copy (SRCCOPY, no stretch, no mirroring, no clip region, no
  // path) of a 24- or 32-bit picture from within its bounds is kept as the
  // part of it that lands on the page. False, keeping nothing, for any
  // other copy.
  bool Place(int xd, int yd, int wd, int hd, gdi::GdiDC* src, int xs, int ys, int ws, int hs, DWORD rop,
             const gdi::GdiBitmap* mask) {
    // Bounding positions and sizes to 2^24 keeps sums such as xd + wd within 2^25, well inside an
    // int.
    constexpr int kMost = 1 << 24;
    if (rop != SRCCOPY || mask || !src || src->Kind != gdi::DCKind::Memory || PathOpen() || S.Clip || !AxisAligned() ||
        !src->AxisAligned() || wd <= 0 || hd <= 0 || wd != ws || hd != hs || wd > kMost || hd > kMost ||
        std::abs(xd) > kMost || std::abs(yd) > kMost || std::abs(xs) > kMost || std::abs(ys) > kMost)
      return false;
    const gdi::PixelBuffer* sp = src->Target();
    if (!sp || sp->Empty() || sp->Monochrome || !(sp->IsBGRA32() || (sp->BitCount == 24 && sp->Compression == BI_RGB)))
      return false;
    // Both corners are mapped to device pixels because the two DCs may scale differently. If 100
    // units become 200 pixels on the page but 100 in the source, the copy is a stretch and is
    // refused. A mapping that flips an axis gives a negative size and is refused too.
    const POINT a = ToDevice(xd, yd), b = ToDevice(xd + wd, yd + hd);
    const POINT sa = src->ToDevice(xs, ys), sb = src->ToDevice(xs + ws, ys + hs);
    const int w = b.X - a.X, h = b.Y - a.Y;
    if (w <= 0 || h <= 0 || sb.X - sa.X != w || sb.Y - sa.Y != h || sa.X < 0 || sa.Y < 0 || sb.X > sp->Width ||
        sb.Y > sp->Height)
      return false;
    // Cut to the page: a picture 100 pixels wide at a.X = -30 gives x0 = 0 and a width of 70, and
    // reading starts 30 columns further into the source.
    const int x0 = std::max<int>(a.X, 0), y0 = std::max<int>(a.Y, 0);
    const int x1 = std::min<int>(b.X, PageW), y1 = std::min<int>(b.Y, PageH);
    // Counts as done, since a false here would make a raster for a copy that shows nothing.
    if (x1 <= x0 || y1 <= y0) return true;  // all of it off the page
    TPlacedImage image;
    image.Left = x0;
    image.Top = y0;
    image.Width = x1 - x0;
    image.Height = y1 - y0;
    image.Rgb.resize(static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height) * 3);
    // The pixels are copied now, so the caller may redraw or delete the source bitmap before the
    // page is finished.
    ReadRgb(*sp, sa.X + (x0 - a.X), sa.Y + (y0 - a.Y), image.Width, image.Height, image.Rgb.data());
    Placed.push_back(std::move(image));
    return true;
  }

  // The page as pixels: white paper with the placed pictures drawn on it.
  void MakeRaster() {
    gdi::BitmapPtr page = gdi::NewBitmap(PageW, PageH, 32, true, false);
    gdi::PixelBuffer& pb = page->Pixels;
    ForEachRowBand(pb.Height, pb.Width, [&](int32_t First, int32_t Last) {
      for (int32_t y = First; y < Last; ++y) std::memset(pb.Row(y), 0xFF, static_cast<size_t>(pb.Width) * 4);
    });
    // No bounds checks are needed, as Place has already cut the pictures to the page. The bytes
    // are swapped from RGB to the blue, green, red order of the buffer.
    for (const TPlacedImage& image : Placed)
      for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t* in = image.Rgb.data() + static_cast<size_t>(y) * image.Width * 3;
        uint8_t* out = pb.Row(image.Top + y) + static_cast<size_t>(image.Left) * 4;
        for (int32_t x = 0; x < image.Width; ++x, in += 3, out += 4) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
    // A page is held either as placed pictures or as a raster, not both; FinishPage tells which by
    // OwnBuffer.
    Placed.clear();
    OwnBuffer = page;
    InvalidateClip();
  }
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

// Makes a title usable as a single file name: "Q1/Q2: plan" becomes "Q1_Q2_ plan". The unsigned
// cast keeps bytes above 127, as in UTF-8 text, from counting as control characters.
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

// At 600 dpi Letter is 5100 x 6600 and A4 is 4961 x 7016 pixels (297 / 25.4 * 600 = 7015.7,
// rounded).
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
  // The extension is dropped and the folder kept: page 2 of "out/report.png" is
  // "out/report-2.png".
  const std::filesystem::path p(Target);
  return (p.parent_path() / p.stem()).string() + "-" + std::to_string(N) + ".png";
}
}  // namespace PrintersImpl

std::string TVirtualPrinter::Target() const { return PrintersImpl::TargetFor(OutputFileName, FTitle); }

namespace PrintersImpl {
bool EndsWithPdf(const std::string& s) {
  // Without this check the subtraction below would wrap around for a short name.
  if (s.size() < 4) return false;
  std::string e = s.substr(s.size() - 4);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".pdf";
}
}  // namespace PrintersImpl

// Works from the title it is given, not from FTitle, so it can be asked before StartJob.
std::string TVirtualPrinter::FirstOutputFile(const std::string& Title) const {
  const std::string target = PrintersImpl::TargetFor(OutputFileName, Title);
  return PrintersImpl::EndsWithPdf(target) ? target : PrintersImpl::PageFile(target, 1);
}

// The choice between PDF and PNG is made here for the whole job: TakesPlacedImages, AddPage and
// EndJob go by whether FPdf is set. FWritten is left alone, so LastOutput still names the previous
// finished job until EndJob.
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
  // PNG needs RGB rows. FinishPage has already made them for this device, and the call then does
  // nothing.
  Page.Rasterize();
  const std::string name = PrintersImpl::PageFile(Target(), FPage);
  WritePngFile(name, Page);
  // Noted after the write has succeeded, so AbortJob removes just the files this job wrote.
  FPending.push_back(name);
}

// If saving the PDF raises, FWritten still lists the previous job, and the caller is expected to
// call AbortJob, as TPrinter::EndDoc does.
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
    // The overload with an error code keeps a file that can't be removed from stopping the
    // clean-up with an exception.
    std::error_code ec;
    std::filesystem::remove(f, ec);
  }
  FPending.clear();
}

TVirtualPrinter* VirtualPrinter() { return &PrintersImpl::AllDevices().Virtual; }

void RegisterPrinterDevice(std::unique_ptr<TPrinterDevice> Device) {
  if (Device) PrintersImpl::AllDevices().Others.push_back(std::move(Device));
  // An empty list is the sign for Printers() to fill it again, so the new name appears on the next
  // call. A printer object is not created just for this.
  if (auto& p = PrintersImpl::PrinterInstance()) p->Printers()->Clear();
}

void ResetPrinterDevices() {
  PrintersImpl::Devices& d = PrintersImpl::AllDevices();
  d.Others.clear();
  // Assigned in place, so pointers from VirtualPrinter() stay valid while its file name,
  // resolution and any job in hand are reset. Pointers from Printer() do not survive the next
  // line.
  d.Virtual = TVirtualPrinter();
  PrintersImpl::PrinterInstance().reset();
}

// ---------------------------------------------------------------------------
// The printer object

TPrinter::TPrinter() = default;

// A running job is aborted, and exceptions are swallowed because one leaving a destructor would
// end the program. The canvas goes before the DC it draws on.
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

// Index 0 is the virtual printer and index n is Others[n - 1], the same order in which Printers()
// lists the names. An index left over after devices were removed falls back to the virtual
// printer.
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
  // The DC is kept, since copies don't change the page; the count reaches the device in BeginDoc.
  FCopies = Value < 1 ? 1 : Value;
}

// Devices report paper in portrait, so landscape swaps the sides: A4 at 600 dpi becomes 7016 wide
// and 4961 high.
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

// Gives the new DC stock drawing objects, storing both handle and object, and the page size of the
// current settings. An existing canvas is attached here; Canvas() attaches one made after the DC,
// so either may come first.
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
  // The canvas outlives the DC, so it must let go of the handle before that is deleted. A caller
  // gets it attached again by going through Canvas() or Handle().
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
  // A fresh page is white paper.
  dc->OpenPage();
  ++FPageNumber;
}

// Takes the page off the DC and hands it to the device; without an open page it does nothing. A
// page on which nothing was drawn has neither rows nor pictures and goes on as blank paper.
void TPrinter::FinishPage() {
  auto dc = gdi::Lookup<PrintersImpl::PrinterDC>(FDC);
  if (!dc || !dc->PageOpen) return;
  TPrintedPage page;
  page.Width = dc->PageW;
  page.Height = dc->PageH;
  page.Resolution = dc->Dpi;
  if (dc->OwnBuffer) {
    const gdi::PixelBuffer& pb = dc->OwnBuffer->Pixels;
    page.Rgb.resize(static_cast<size_t>(pb.Width) * pb.Height * 3);
    PrintersImpl::ReadRgb(pb, 0, 0, pb.Width, pb.Height, page.Rgb.data());
  } else {
    page.Images = std::move(dc->Placed);
  }
  // Must follow the copying above, as it drops both the buffer and the placed pictures. Coming
  // before AddPage, it also leaves the page closed if the device raises.
  dc->ClosePage();
  if (page.Rgb.empty() && !Device()->TakesPlacedImages()) page.Rasterize();
  Device()->AddPage(std::move(page));
}

void TPrinter::BeginDoc() {
  CheckNotPrinting();
  // A DC made earlier may carry an old resolution, for instance after SetResolution on the virtual
  // printer, so the job starts with a new one.
  FreeDC();
  FAborted = false;
  FPageNumber = 0;
  Canvas();
  Device()->StartJob(Title, FCopies);
  ++FJobsStarted;
  // Set after StartJob, so a device that refuses the job leaves the printer not printing.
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
    // A page that fails ends the whole job: the device discards it and Aborted() turns true before
    // the error goes on to the caller.
    Abort();
    throw;
  }
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printer is not currently printing");
  try {
    FinishPage();
    // Cleared before EndJob, so Printing() is already false while the device completes the job.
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
  // Closes the page without handing it to the device, so an unfinished page is dropped.
  if (dc) dc->ClosePage();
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
  // Released first, because reset would otherwise delete the old printer that is returned. The new
  // one is owned here from now on; after a null, the next Printer() call makes a fresh object.
  TPrinter* old = p.release();
  p.reset(NewPrinter);
  return old;
}
