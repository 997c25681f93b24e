// Printing a page with its imaging annotations burnt in through the print
// preview: the page equals the plain one outside the mark and shows the
// mark's colour inside it, and the component's own image stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include <unistd.h>

#include "imagelib/core/ieannot.h"
#include "imagelib/io/ieprnform1.h"
#include "imagelib/io/ieprnform2.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Printers.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace vect_print_test {

// A device that keeps the pages it prints.
class TPageDevice : public TPrinterDevice {
 public:
  std::string Name() const override { return "Page Device"; }
  int32_t Resolution() const override { return 100; }
  TSize PaperSize(TPrinterPaper) const override { return TSize(850, 1100); }
  void StartJob(const std::string&, int32_t) override {}
  void AddPage(TPrintedPage&& Page) override { Pages.push_back(std::move(Page)); }
  void EndJob() override {}
  void AbortJob() override {}
  std::vector<TPrintedPage> Pages;
};

// Prints through the compact preview, answered with its print button.
class VectPrintTest : public headless::HeadlessTest {
 protected:
  void PrintThroughPreview(TPictorIO* IO, bool Annotations) {
    QueueAnswer([&](TModalRequest& r) {
      auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
      EXPECT_NE(f, nullptr);
      if (f) Click(f->Button1, 5, 5);
      return f ? f->ModalResult : int32_t(mrCancel);
    });
    EXPECT_TRUE(IO->DoPrintPreviewDialog(0, "", Annotations, ""));
  }
};

class VectPrint : public VectPrintTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ResetPrinterDevices();
    auto d = std::make_unique<TPageDevice>();
    device = d.get();
    RegisterPrinterDevice(std::move(d));
    Printer()->SetPrinterIndex(1);
    io = new TPictorIO(Application);
    // A light grey 100 x 60 image at 100 dpi, so the page shows where it lies.
    io->WorkBitmap()->Allocate(100, 60, ie24RGB);
    io->WorkBitmap()->Fill(double(0xC0C0C0));
    io->Params()->SetDpiX(100);
    io->Params()->SetDpiY(100);
  }
  void TearDown() override {
    delete io;
    ResetPrinterDevices();
    HeadlessTest::TearDown();
  }
  // Prints through the compact preview, answered with its print button.
  const TPrintedPage& PrintPage(bool Annotations) {
    PrintThroughPreview(io, Annotations);
    EXPECT_FALSE(device->Pages.empty());
    return device->Pages.back();
  }
  TPageDevice* device = nullptr;
  TPictorIO* io = nullptr;
};

const uint8_t* Px(const TPrintedPage& P, int32_t X, int32_t Y) {
  return P.Rgb.data() + (size_t(Y) * size_t(P.Width) + size_t(X)) * 3;
}

TEST_F(VectPrint, AnnotationsAreBurntIntoThePrintedPageOnly) {
  // A filled box mark in colour red 0x11, green 0x22, blue 0x33 over (20..59, 10..39).
  auto m = std::make_unique<TIEImagingObject>();
  m->SetMarkType(6);
  m->SetBounds(TRect(20, 10, 59, 39));
  const uint8_t c1[4] = {0x33, 0x22, 0x11, 0};
  std::memcpy(&m->Attributes[20], c1, 4);
  io->Params()->GetImagingAnnot()->Marks.push_back(std::move(m));
  const TPrintedPage plain = PrintPage(false);
  const TPrintedPage marked = PrintPage(true);
  ASSERT_EQ(plain.Width, marked.Width);
  ASSERT_EQ(plain.Height, marked.Height);
  // Where the image lies on the plain page.
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < plain.Height; ++y)
    for (int32_t x = 0; x < plain.Width; ++x)
      if (Px(plain, x, y)[0] != 255) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  ASSERT_GT(x1, x0);
  const double s = (x1 - x0 + 1) / 100.0;
  // The mark's box on the page, one image pixel wider on each side.
  const int32_t bx0 = x0 + int32_t((20 - 1) * s), bx1 = x0 + int32_t((60 + 1) * s);
  const int32_t by0 = y0 + int32_t((10 - 1) * s), by1 = y0 + int32_t((40 + 1) * s);
  int32_t outsideDiffers = 0;
  for (int32_t y = 0; y < plain.Height; ++y)
    for (int32_t x = 0; x < plain.Width; ++x) {
      const bool inside = x >= bx0 && x <= bx1 && y >= by0 && y <= by1;
      if (!inside && std::memcmp(Px(plain, x, y), Px(marked, x, y), 3) != 0) ++outsideDiffers;
    }
  EXPECT_EQ(outsideDiffers, 0);
  // The middle of the mark shows its colour (the page is RGB).
  const uint8_t* mid = Px(marked, x0 + int32_t(40 * s), y0 + int32_t(25 * s));
  EXPECT_EQ(mid[0], 0x11);
  EXPECT_EQ(mid[1], 0x22);
  EXPECT_EQ(mid[2], 0x33);
  EXPECT_EQ(Px(plain, x0 + int32_t(40 * s), y0 + int32_t(25 * s))[0], 0xC0);
  // The component's image is untouched.
  EXPECT_EQ(io->WorkBitmap()->GetPixel24(40, 25).rgbtRed, 0xC0);
  EXPECT_EQ(io->WorkBitmap()->GetPixel24(40, 25).rgbtBlue, 0xC0);
}


// ---------------------------------------------------------------------------
// One mark of each drawn kind, printed on the virtual printer at 600 dpi.

void PutU32(TIEImagingObject& M, int32_t Offset, uint32_t V) {
  for (int i = 0; i < 4; ++i) M.Attributes[size_t(Offset + i)] = uint8_t(V >> (8 * i));
}

struct MarkCase {
  uint32_t Type;
  TRect Bounds;
  std::vector<TPoint> Points;
  uint8_t Rgb[3];      // colour 1
  TPoint Probe;        // an image pixel that shows colour 1 (colour 2 for the note's text)
};

const MarkCase kMarks[] = {
    {3, TRect(5, 45, 45, 55), {TPoint(0, 5), TPoint(40, 5)}, {0xF0, 0x80, 0x10}, TPoint(25, 50)},
    {4, TRect(5, 5, 15, 40), {TPoint(5, 0), TPoint(5, 35)}, {0x20, 0x90, 0xE0}, TPoint(10, 20)},
    {5, TRect(60, 5, 95, 30), {}, {0x10, 0xD0, 0x40}, TPoint(60, 17)},
    {6, TRect(20, 10, 50, 35), {}, {0x70, 0x30, 0xA0}, TPoint(35, 22)},
    {10, TRect(60, 38, 95, 57), {}, {0xE0, 0xE0, 0x30}, TPoint(93, 55)},
};

class VectPrintMarks : public VectPrintTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ResetPrinterDevices();
    dir = (std::filesystem::temp_directory_path() / ("vect_print_marks_" + std::to_string(getpid()))).string() + "/";
    std::filesystem::create_directories(dir);
    VirtualPrinter()->SetResolution(600);
    Printer()->SetPrinterIndex(0);
    io = new TPictorIO(Application);
    io->WorkBitmap()->Allocate(100, 60, ie24RGB);
    io->WorkBitmap()->Fill(double(0xC0C0C0));
    io->Params()->SetDpiX(100);
    io->Params()->SetDpiY(100);
    for (const MarkCase& c : kMarks) {
      auto m = std::make_unique<TIEImagingObject>();
      m->SetMarkType(c.Type);
      m->SetBounds(c.Bounds);
      m->Points = c.Points;
      const uint8_t c1[4] = {c.Rgb[2], c.Rgb[1], c.Rgb[0], 0}, c2[4] = {0, 0, 0, 0};
      std::memcpy(&m->Attributes[20], c1, 4);
      std::memcpy(&m->Attributes[24], c2, 4);
      PutU32(*m, 36, 3);  // line width
      if (c.Type == 10) {
        PutU32(*m, 48, 6);
        std::memcpy(&m->Attributes[76], "Arial", 5);
        m->Text = std::string("n");
      }
      io->Params()->GetImagingAnnot()->Marks.push_back(std::move(m));
    }
  }
  void TearDown() override {
    delete io;
    VirtualPrinter()->OutputFileName.clear();
    ResetPrinterDevices();
    std::filesystem::remove_all(dir);
    HeadlessTest::TearDown();
  }
  // Prints through the compact preview into a PNG and reads the page back.
  std::unique_ptr<TIEBitmap> PrintPage(bool Annotations, const std::string& Name) {
    VirtualPrinter()->OutputFileName = dir + Name + ".png";
    PrintThroughPreview(io, Annotations);
    EXPECT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
    TPictorIO reader(nullptr);
    reader.LoadFromFile(VirtualPrinter()->WrittenFiles().at(0));
    auto page = std::make_unique<TIEBitmap>();
    page->Assign(reader.WorkBitmap());
    return page;
  }
  // The number of preview pixels in colour Rgb, with the preview dialog of
  // Type open (closed again with Cancel).
  int32_t PreviewPixels(uint8_t Type, bool Annotations, const uint8_t* Rgb) {
    int32_t n = -1;
    QueueAnswer([&](TModalRequest& r) {
      auto* f = dynamic_cast<TIEPrnFormBase*>(r.Form);
      EXPECT_NE(f, nullptr);
      if (!f) return int32_t(mrCancel);
      TIEBitmap* b = f->PictorView1->GetIEBitmap();
      EXPECT_EQ(b->PixelFormat(), ie24RGB);
      if (b->PixelFormat() != ie24RGB) return int32_t(mrCancel);
      n = 0;
      // Row by row, blue-green-red: the preview may be kept in a file, where
      // every pixel read alone maps and writes back its whole row.
      for (int32_t y = 0; y < b->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
        for (int32_t x = 0; x < b->Width(); ++x)
          n += row[3 * x + 2] == Rgb[0] && row[3 * x + 1] == Rgb[1] && row[3 * x] == Rgb[2];
      }
      return int32_t(mrCancel);
    });
    EXPECT_FALSE(io->DoPrintPreviewDialog(Type, "", Annotations, ""));
    return n;
  }
  std::string dir;
  TPictorIO* io = nullptr;
};

TEST_F(VectPrintMarks, EveryMarkShowsOnThePageAndNothingElseChanges) {
  const auto plain = PrintPage(false, "plain");
  const auto marked = PrintPage(true, "marked");
  ASSERT_EQ(plain->Width(), marked->Width());
  ASSERT_EQ(plain->Height(), marked->Height());
  // Where the image lies on the plain page.
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < plain->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(plain->Scanline(y));
    for (int32_t x = 0; x < plain->Width(); ++x)
      if (row[x * 3] != 255) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  ASSERT_GT(x1, x0);
  const double s = (x1 - x0 + 1) / 100.0;
  EXPECT_GT(s, 6 - 0.05);  // at least 100 dpi on a 600 dpi page
  {
    // The printed image with its marks, to look at.
    // Row by row: a page this large may be kept in a file, where every
    // pixel read or written alone maps and writes back its whole row.
    TIEBitmap shot(x1 - x0 + 41, y1 - y0 + 41, ie24RGB);
    for (int32_t y = 0; y < shot.Height(); ++y)
      std::memcpy(shot.Scanline(y), static_cast<const uint8_t*>(marked->Scanline(y0 - 20 + y)) + size_t(x0 - 20) * 3,
                  size_t(shot.Width()) * 3);
    view_fixture::SaveBitmapPng(&shot, "vect_printed_page_annotations");
  }
  // Each mark's box on the page, widened by its line width and a pixel.
  auto inBox = [&](int32_t x, int32_t y) {
    for (const MarkCase& c : kMarks) {
      const int32_t l = x0 + int32_t((c.Bounds.Left - 3) * s), r = x0 + int32_t((c.Bounds.Right + 4) * s);
      const int32_t t = y0 + int32_t((c.Bounds.Top - 3) * s), b = y0 + int32_t((c.Bounds.Bottom + 4) * s);
      if (x >= l && x <= r && y >= t && y <= b) return true;
    }
    return false;
  };
  int32_t outsideDiffers = 0;
  for (int32_t y = 0; y < plain->Height(); ++y) {
    const auto* a = static_cast<const uint8_t*>(plain->Scanline(y));
    const auto* b = static_cast<const uint8_t*>(marked->Scanline(y));
    if (std::memcmp(a, b, size_t(plain->Width()) * 3) == 0) continue;
    for (int32_t x = 0; x < plain->Width(); ++x)
      if (std::memcmp(a + x * 3, b + x * 3, 3) != 0 && !inBox(x, y)) ++outsideDiffers;
  }
  EXPECT_EQ(outsideDiffers, 0);
  for (const MarkCase& c : kMarks) {
    SCOPED_TRACE(c.Type);
    const int32_t px = x0 + int32_t((c.Probe.X + 0.5) * s), py = y0 + int32_t((c.Probe.Y + 0.5) * s);
    const TIEColorTripleRec got = marked->GetPixel24(px, py);
    EXPECT_EQ((std::vector<int>{got.rgbtRed, got.rgbtGreen, got.rgbtBlue}),
              (std::vector<int>{c.Rgb[0], c.Rgb[1], c.Rgb[2]}));
    EXPECT_EQ(plain->GetPixel24(px, py).rgbtRed, 0xC0);
  }
  // The component's own image is untouched.
  for (const MarkCase& c : kMarks) EXPECT_EQ(io->WorkBitmap()->GetPixel24(c.Probe.X, c.Probe.Y).rgbtGreen, 0xC0);
}

TEST_F(VectPrintMarks, BothPreviewsShowTheMarks) {
  const uint8_t* filled = kMarks[3].Rgb;
  for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(type));
    EXPECT_GT(PreviewPixels(type, true, filled), 20);
    EXPECT_EQ(PreviewPixels(type, false, filled), 0);
  }
}

TEST_F(VectPrintMarks, AFailingPrinterLeavesNoJob) {
  ResetPrinterDevices();
  class TJammed : public TPrinterDevice {
   public:
    std::string Name() const override { return "Jammed"; }
    int32_t Resolution() const override { return 600; }
    TSize PaperSize(TPrinterPaper) const override { return TSize(850, 1100); }
    void StartJob(const std::string&, int32_t) override { ++*Started; }
    void AddPage(TPrintedPage&&) override { throw EPrinter("The test printer jammed"); }
    void EndJob() override { ++*Ended; }
    void AbortJob() override { ++*Aborted; }
    int32_t *Started = nullptr, *Ended = nullptr, *Aborted = nullptr;
  };
  int32_t started = 0, ended = 0, aborted = 0;
  auto d = std::make_unique<TJammed>();
  d->Started = &started, d->Ended = &ended, d->Aborted = &aborted;
  RegisterPrinterDevice(std::move(d));
  Printer()->SetPrinterIndex(1);
  QueueAnswer([&](TModalRequest& r) {
    auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
    EXPECT_NE(f, nullptr);
    QueueAnswer([&](TModalRequest& m) {
      EXPECT_EQ(m.Kind, mkMessageBox);
      EXPECT_NE(m.Text.find("The test printer jammed"), std::string::npos) << m.Text;
      return IDOK;
    });
    Click(f->Button1, 5, 5);
    EXPECT_FALSE(Printer()->Printing());
    return int32_t(mrCancel);
  });
  EXPECT_FALSE(io->DoPrintPreviewDialog(0, "", true, ""));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(aborted, 1);
  EXPECT_EQ(ended, 0);
  // The annotated copy went with the dialog (a view left behind would show
  // as a leak at exit); the marks and the image are as they were.
  EXPECT_EQ(io->Params()->GetImagingAnnot()->GetCount(), int32_t(std::size(kMarks)));
  EXPECT_EQ(io->WorkBitmap()->GetPixel24(35, 22).rgbtRed, 0xC0);
}

}  // namespace vect_print_test
