// Printing the work bitmap: the page layout from margins, alignment and size
// mode, the drawing into a device rectangle, the small page picture of the
// preview forms, and the preview dialog itself.
#include <algorithm>

#include "imagelib/io/ieprnform1.h"
#include "imagelib/io/ieprnform2.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Printers.h"
#include "platform/winapi/WinGdi.h"

namespace pictorio_print_cpp {

// The resolution a device context reports; a device without one cannot
// take a page layout in inches.
int32_t DeviceDpi(HDC DC, int Index) {
  const int32_t dpi = GetDeviceCaps(DC, Index);
  if (dpi <= 0) throw EInvalidOperation("The output device reports no resolution");
  return dpi;
}

}  // namespace pictorio_print_cpp

void TPictorIO::SetPreviewFont(TFont* Value) {
  if (Value) fPreviewFont->Assign(Value);
}

void TPictorIO::PrintImage(TCanvas* Canvas, double MarginLeft, double MarginTop, double MarginRight,
                           double MarginBottom, TIEPrintVPos VerticalPos, TIEPrintHPos HorizontalPos,
                           TIEPrintSizeMode Size, double SpecWidth, double SpecHeight, double Gamma) {
  using namespace pictorio_print_cpp;
  IEWriteDebugLog("TPictorIO.PrintImage: begin");
  if (!Canvas) Canvas = Printer()->Canvas();
  const HDC dc = Canvas->Handle();
  const int32_t dpiX = DeviceDpi(dc, LOGPIXELSX), dpiY = DeviceDpi(dc, LOGPIXELSY);
  const double pageWidth = double(GetDeviceCaps(dc, HORZRES)) / dpiX;
  const double pageHeight = double(GetDeviceCaps(dc, VERTRES)) / dpiY;
  PrintImageEx(Canvas, dpiX, dpiY, pageWidth, pageHeight, MarginLeft, MarginTop, MarginRight, MarginBottom,
               VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, Gamma);
  IEWriteDebugLog("TPictorIO.PrintImage: end");
}

void TPictorIO::PrintImageEx(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                             double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                             TIEPrintVPos VerticalPos, TIEPrintHPos HorizontalPos, TIEPrintSizeMode Size,
                             double SpecWidth, double SpecHeight, double Gamma) {
  IEWriteDebugLog("TPictorIO.PrintImageEx: begin");
  if (!PrepareBitmap(0)) return;
  // An empty image has no proportions to lay out; there is nothing to print.
  const int32_t imageWidth = fWorkBitmap->Width(), imageHeight = fWorkBitmap->Height();
  if (imageWidth <= 0 || imageHeight <= 0) return;
  if (DpiX <= 0 || DpiY <= 0) throw EInvalidOperation("The output device reports no resolution");
  int32_t imageDpiX = fAttachedPictor ? fAttachedPictor->DpiX() : fParams->DpiX;
  int32_t imageDpiY = fAttachedPictor ? fAttachedPictor->DpiY() : fParams->DpiY;
  if (imageDpiX <= 1) imageDpiX = DpiX;
  if (imageDpiY <= 1) imageDpiY = DpiY;
  const double availW = PageWidth - (MarginLeft + MarginRight);
  const double availH = PageHeight - (MarginTop + MarginBottom);
  IEWriteDebugLog("TPictorIO.PrintImageEx: setting page sizes");
  double w = 0, h = 0;
  switch (Size) {
    case 0:
      w = double(imageWidth) / imageDpiX;
      h = double(imageHeight) / imageDpiY;
      break;
    case 1: {
      // The device resolution, not the image's, sets the proportions; the
      // image is enlarged as well as reduced.
      const double sx = double(imageWidth) / DpiX, sy = double(imageHeight) / DpiY;
      const double f = std::min(availW / sx, availH / sy);
      w = sx * f;
      h = sy * f;
      break;
    }
    case 2:
      w = availW;
      h = availH;
      break;
    case 3:
      w = SpecWidth;
      h = SpecHeight;
      break;
    default: break;
  }
  double x = 0, y = 0;
  switch (HorizontalPos) {
    case 0: x = MarginLeft; break;
    case 1: x = MarginLeft + (availW - w) / 2; break;
    case 2: x = MarginLeft + availW - w; break;
    default: break;
  }
  switch (VerticalPos) {
    case 0: y = MarginTop; break;
    case 1: y = MarginTop + (availH - h) / 2; break;
    case 2: y = MarginTop + availH - h; break;
    default: break;
  }
  PrintImagePosEx(Canvas, DpiX, DpiY, x, y, w, h, Gamma);
  IEWriteDebugLog("TPictorIO.PrintImageEx: end");
}

void TPictorIO::PrintImagePosEx(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double X, double Y, double Width,
                                double Height, double Gamma) {
  IEWriteDebugLog("TPictorIO.PrintImagePosEx: begin");
  if (!PrepareBitmap(0)) return;
  const int32_t left = Trunc(DpiX * X), top = Trunc(DpiY * Y);
  const int32_t width = Trunc(DpiX * Width), height = Trunc(DpiY * Height);
  // Only a print that reduces the image is filtered; an enlarged one is one
  // stretched DIB.
  TResampleFilter filter = rfNone;
  if (PrintSubsamplingFilter != rfNone && fWorkBitmap->Width() > 0 &&
      double(width) / fWorkBitmap->Width() < 1.0) {
    IEWriteDebugLog("TPictorIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter");
    filter = PrintSubsamplingFilter;
  } else {
    IEWriteDebugLog("TPictorIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter");
  }
  // A rectangle turned over by negative margins or sizes holds no pixels to
  // resample into: it goes to the plain stretch, which draws what it can.
  if (width <= 0 || height <= 0) filter = rfNone;
  fWorkBitmap->RenderToCanvas(Canvas, left, top, width, height, filter, Gamma);
  IEWriteDebugLog("TPictorIO.PrintImagePosEx: end");
}

void TPictorIO::PreviewPrintImage(TBitmap* Bitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                  TPrinter* APrinter, double MarginLeft, double MarginTop, double MarginRight,
                                  double MarginBottom, TIEPrintVPos VerticalPos, TIEPrintHPos HorizontalPos,
                                  TIEPrintSizeMode Size, double SpecWidth, double SpecHeight, double Gamma) {
  using namespace pictorio_print_cpp;
  if (!Bitmap) throw EInvalidOperation("PreviewPrintImage needs a bitmap to draw the page into");
  if (!APrinter) APrinter = Printer();
  const int32_t pw = APrinter->PageWidth(), ph = APrinter->PageHeight();
  if (pw <= 0 || ph <= 0) throw EPrinter("The printer reports an empty page");
  const double percent = std::min((MaxBitmapWidth - 5) / (pw / 100.0), (MaxBitmapHeight - 5) / (ph / 100.0));
  const double scale = percent / 100;
  const int32_t bw = Trunc(pw * scale), bh = Trunc(ph * scale);
  const HDC dc = APrinter->Handle();
  const int32_t px = Trunc(DeviceDpi(dc, LOGPIXELSX) * scale), py = Trunc(DeviceDpi(dc, LOGPIXELSY) * scale);
  Bitmap->SetSize(1, 1);
  Bitmap->SetPixelFormat(pf24bit);
  // A space too small for the page (or for one dot of it) leaves the 1 x 1
  // white picture.
  const bool drawable = bw > 0 && bh > 0 && px > 0 && py > 0;
  if (drawable) Bitmap->SetSize(bw, bh);
  TCanvas* c = Bitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  c->FillRect(TRect(0, 0, Bitmap->Width(), Bitmap->Height()));
  if (!drawable) return;
  PrintImageEx(c, px, py, double(bw) / px, double(bh) / py, MarginLeft, MarginTop, MarginRight, MarginBottom,
               VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, Gamma);
  // The margins as a dashed frame that inverts what lies under it.
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetStyle(psDash);
  c->Pen()->SetWidth(1);
  c->Rectangle(Trunc(px * MarginLeft), Trunc(py * MarginTop), Trunc(bw - px * MarginRight),
               Trunc(bh - py * MarginBottom));
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetStyle(psSolid);
}

bool TPictorIO::DoPrintPreviewDialog(uint8_t DialogType, const std::string& TaskName, bool PrintAnnotations,
                                     const std::string& Caption) {
  if (ReselectPrinter) IEResetPrinter();
  if (!PrepareBitmap(0)) return false;
  if (fWorkBitmap->Width() <= 1 && fWorkBitmap->Height() <= 1) return false;
  std::unique_ptr<TIEPrnFormBase> form;
  if (DialogType == 0)
    form = std::make_unique<TfiePrnForm2>(this);
  else if (DialogType == 1)
    form = std::make_unique<TfiePrnForm1>(this);
  else
    return false;
  form->AfterConstruction();
  form->IO = this;
  form->MeasureUnit = DialogsMeasureUnit;
  form->Localize(MsgLanguage);
  form->Font()->Assign(fPreviewFont.get());
  form->TaskName = TaskName;
  if (DialogType == 1) {
    form->SetLeft(0);
    form->SetTop(0);
  }
  form->PrintParams = fPrintPreviewSettings.get();
  form->PrintAnnotations = PrintAnnotations;
  form->SetCaption(Caption);
  if (OnIOPreview) OnIOPreview(this, form.get());
  return form->ShowModal() == 1;
}
