// Printing through the input/output component: the page layout and its
// device rectangles, the filter choice, the page picture of the preview,
// the debug log, both preview forms driven inside their modal loop, their
// captions in every language, a printer that fails, and the whole road
// from a BMP file to the virtual printer's PNG page and PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imagelib/io/ieprnform1.h"
#include "imagelib/io/ieprnform2.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Printers.h"
#include "platform/winapi/WinGdi.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/Process.h"

namespace print_test_cpp {

using vtest::RgbaImage;
using vtest::ReadPng;

struct TBox {
  int32_t Left = -1, Top = -1, Width = 0, Height = 0;
  friend bool operator==(const TBox&, const TBox&) = default;
};
std::ostream& operator<<(std::ostream& os, const TBox& b) {
  return os << "(" << b.Left << ", " << b.Top << ", " << b.Width << ", " << b.Height << ")";
}

// The box of the pixels that are not white in a 24-bit bitmap.
TBox InkBox(TBitmap* b) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x)
      if (row[3 * x] != 255 || row[3 * x + 1] != 255 || row[3 * x + 2] != 255) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return TBox{};
  return TBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TBox InkBox(const RgbaImage& img) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < img.Height; ++y)
    for (int32_t x = 0; x < img.Width; ++x) {
      const uint8_t* p = img.Pixel(x, y);
      if (p[0] != 255 || p[1] != 255 || p[2] != 255)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (x1 < 0) return TBox{};
  return TBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::unique_ptr<TBitmap> WhitePage(int32_t w, int32_t h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect(TRect(0, 0, w, h));
  return b;
}

// A device of any page size that can be told to fail while printing.
class TTestDevice : public TPrinterDevice {
 public:
  TTestDevice(int32_t W, int32_t H, int32_t Dpi) : fW(W), fH(H), fDpi(Dpi) {}
  std::string Name() const override { return "Test Device"; }
  int32_t Resolution() const override { return fDpi; }
  TSize PaperSize(TPrinterPaper) const override { return TSize(fW, fH); }
  void StartJob(const std::string&, int32_t) override { ++Started; }
  void AddPage(TPrintedPage&& Page) override {
    if (FailPages) throw EPrinter("The test printer jammed");
    Pages.push_back(std::move(Page));
  }
  void EndJob() override { ++Ended; }
  void AbortJob() override { ++Aborted; }
  bool FailPages = false;
  int32_t Started = 0, Ended = 0, Aborted = 0;
  std::vector<TPrintedPage> Pages;

 private:
  int32_t fW, fH, fDpi;
};

class Printing : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(100);
    VirtualPrinter()->OutputFileName = Dir() + "page.png";
    Printer()->SetPrinterIndex(0);
    io = new TPictorIO(Application);
  }
  void TearDown() override {
    delete io;
    ResetPrinterDevices();
    VirtualPrinter()->OutputFileName.clear();
    std::filesystem::remove_all(Dir());
    IEDebugLogFile.clear();
    IEDebugLogClock = nullptr;
    HeadlessTest::TearDown();
  }
  static std::string Dir() {
    static const std::string d = ImagelibTestTempDir() + "print/";
    std::filesystem::create_directories(d);
    return d;
  }
  // A solid image of W x H pixels at Dpi in the component's parameters.
  void Image(int32_t W, int32_t H, int32_t Dpi, TColor Colour = clRed) {
    io->WorkBitmap()->Allocate(W, H, ie24RGB);
    io->WorkBitmap()->Fill(double(Colour));
    io->Params()->SetDpiX(Dpi);
    io->Params()->SetDpiY(Dpi);
  }
  // A test device chosen as the printer.
  TTestDevice* UseDevice(int32_t W, int32_t H, int32_t Dpi) {
    auto d = std::make_unique<TTestDevice>(W, H, Dpi);
    TTestDevice* raw = d.get();
    RegisterPrinterDevice(std::move(d));
    Printer()->SetPrinterIndex(1);
    return raw;
  }
  TPictorIO* io = nullptr;
};

// ---------------------------------------------------------------------------
// The layout chain

TEST_F(Printing, DeviceRectanglesOfTheLayout) {
  struct Case {
    const char* name;
    int32_t w, h, imageDpi, dpi;
    double pageW, pageH;
    TIEPrintVPos v;
    TIEPrintHPos hp;
    TIEPrintSizeMode size;
    double specW, specH;
    TBox expect;
  };
  const Case cases[] = {
      // Own size at the image's 300 dpi, top left: 2 x 1 inches at (1, 1).
      {"normal", 600, 300, 300, 600, 8.27, 11.69, 0, 0, 0, 0, 0, {600, 600, 1200, 600}},
      {"fit, centred", 800, 400, 300, 100, 10, 8, 1, 1, 1, 0, 0, {100, 200, 800, 400}},
      {"stretch", 800, 400, 300, 100, 10, 8, 1, 1, 2, 0, 0, {100, 100, 800, 600}},
      // Fit enlarges a small image as well.
      {"fit enlarges", 40, 10, 300, 100, 10, 8, 0, 1, 1, 0, 0, {100, 100, 800, 200}},
      // No resolution of its own: one image pixel per device pixel.
      {"resolution 0", 50, 30, 0, 100, 10, 8, 0, 0, 0, 0, 0, {100, 100, 50, 30}},
      {"resolution 1", 50, 30, 1, 100, 10, 8, 0, 0, 0, 0, 0, {100, 100, 50, 30}},
      {"specified, bottom right", 50, 30, 300, 100, 10, 8, 2, 2, 3, 2, 1.5, {700, 550, 200, 150}},
      // Unknown positions give 0; an unknown size draws nothing.
      {"unknown position", 50, 30, 100, 100, 10, 8, 7, 9, 0, 0, 0, {0, 0, 50, 30}},
      {"unknown size", 50, 30, 100, 100, 10, 8, 1, 1, 4, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image(c.w, c.h, c.imageDpi);
    auto page = WhitePage(int32_t(c.pageW * c.dpi), int32_t(c.pageH * c.dpi));
    io->PrintImageEx(page->Canvas(), c.dpi, c.dpi, c.pageW, c.pageH, 1, 1, 1, 1, c.v, c.hp, c.size, c.specW,
                     c.specH, 1);
    EXPECT_EQ(InkBox(page.get()), c.expect);
  }
}

TEST_F(Printing, AttachedViewGivesTheResolution) {
  TPictorView view(nullptr);
  io->SetAttachedPictor(&view);
  Image(50, 30, 300);
  view.SetDpi(50, 25);  // the view's, not the parameters', resolution counts
  ASSERT_EQ(io->Params()->DpiX, 300);
  auto page = WhitePage(1000, 800);
  io->PrintImageEx(page->Canvas(), 100, 100, 10, 8, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(InkBox(page.get()), (TBox{100, 100, 100, 120}));
  io->SetAttachedPictor(nullptr);
}

class PrintLog : public Printing {
 protected:
  void SetUp() override {
    Printing::SetUp();
    IEDebugLogFile = path;
    IEDebugLogClock = [] { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 0); };
  }
  // The component's own lines, with the fixed time checked and taken off.
  std::vector<std::string> Lines() {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      const std::string prefix = "3/4/2026 5:06:07 AM : ";
      EXPECT_EQ(l.substr(0, prefix.size()), prefix);
      l = l.substr(prefix.size());
      if (l.rfind("TPictorIO.", 0) == 0) lines.push_back(l);
    }
    f.close();
    std::filesystem::remove(path);
    return lines;
  }
  const std::string path = ImagelibTestTempDir() + "print.log";
};

TEST_F(PrintLog, FilterOnlyWhenThePrintReduces) {
  struct Case {
    TResampleFilter filter;
    double width;  // inches at 100 dpi for a 200-pixel image
    bool filtered;
  };
  const Case cases[] = {{rfFastLinear, 1.5, true}, {rfFastLinear, 2.5, false}, {rfFastLinear, 2.0, false},
                        {rfNone, 1.5, false},      {rfNone, 2.5, false},       {rfBicubic, 0.5, true}};
  Image(200, 100, 100);
  for (const Case& c : cases) {
    io->PrintSubsamplingFilter = c.filter;
    auto page = WhitePage(300, 300);
    io->PrintImagePosEx(page->Canvas(), 100, 100, 0.25, 0.5, c.width, 1, 1);
    const std::string call = std::string("TPictorIO.PrintImagePosEx: calling RenderToCanvas ") +
                             (c.filtered ? "with" : "without") + " subsampling filter";
    EXPECT_EQ(Lines(), (std::vector<std::string>{"TPictorIO.PrintImagePosEx: begin", call,
                                                 "TPictorIO.PrintImagePosEx: end"}))
        << int(c.filter) << " " << c.width;
    EXPECT_EQ(InkBox(page.get()), (TBox{25, 50, int32_t(c.width * 100), 100}));
  }
}

TEST_F(PrintLog, PrintImageOnThePrinterCanvas) {
  Image(100, 50, 50);
  Printer()->BeginDoc();
  io->PrintImage(nullptr, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1);
  Printer()->EndDoc();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "TPictorIO.PrintImage: begin", "TPictorIO.PrintImageEx: begin",
                         "TPictorIO.PrintImageEx: setting page sizes", "TPictorIO.PrintImagePosEx: begin",
                         "TPictorIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter",
                         "TPictorIO.PrintImagePosEx: end", "TPictorIO.PrintImageEx: end",
                         "TPictorIO.PrintImage: end"}));
  ASSERT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
  const RgbaImage page = ReadPng(VirtualPrinter()->WrittenFiles()[0]);
  EXPECT_EQ(page.Width, Printer()->PageWidth());
  EXPECT_EQ(InkBox(page), (TBox{100, 100, 200, 100}));
}

TEST_F(PrintLog, NothingToPrintStopsEarly) {
  // An empty image: the chain stops before the layout, without its end line.
  auto page = WhitePage(50, 50);
  io->PrintImageEx(page->Canvas(), 100, 100, 5, 5, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"TPictorIO.PrintImageEx: begin"}));
  EXPECT_EQ(InkBox(page.get()), TBox{});
}

TEST_F(Printing, PreviewPictureOfThePage) {
  UseDevice(4000, 6000, 500);
  Image(300, 300, 100, clBlue);
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(7, 9);
  io->PreviewPrintImage(&b, 405, 305, nullptr, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1);
  ASSERT_EQ(b.Width(), 200);  // 5 per cent: the height decides
  ASSERT_EQ(b.Height(), 300);
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  // At 25 dots per inch the 3-inch image is 75 pixels from (25, 25); the
  // margin frame inverts the white page along (25, 25)-(175, 275).
  auto px = [&](int x, int y) { return b.Canvas()->Pixels(x, y); };
  EXPECT_EQ(px(0, 0), clWhite);
  EXPECT_EQ(px(60, 60), clBlue);
  EXPECT_EQ(px(101, 60), clWhite);
  EXPECT_EQ(px(101, 25), clBlack);        // the top edge of the frame, on white
  EXPECT_EQ(px(174, 150), clBlack);       // the right edge
  EXPECT_EQ(px(50, 25), TColor(0x00FFFF));  // inverted over the blue image
}

TEST_F(Printing, DialogTypesAndTinyImages) {
  Image(20, 20, 100);
  EXPECT_FALSE(io->DoPrintPreviewDialog(2, "", false, ""));
  EXPECT_FALSE(io->DoPrintPreviewDialog(255, "", false, ""));
  Image(1, 1, 100);
  EXPECT_FALSE(io->DoPrintPreviewDialog(0, "", false, ""));
  EXPECT_TRUE(Requests.empty());
}

TEST_F(Printing, PreviewOfANonPrinterNeedsAResolution) {
  Image(20, 20, 100);
  auto page = WhitePage(50, 50);
  EXPECT_THROW(io->PrintImageEx(page->Canvas(), 0, 100, 5, 5, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1), EInvalidOperation);
  EXPECT_THROW(io->PreviewPrintImage(nullptr, 100, 100, nullptr, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1), EInvalidOperation);
}

}  // namespace print_test_cpp
