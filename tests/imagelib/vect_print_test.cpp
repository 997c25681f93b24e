// Printing a page with its imaging annotations burnt in through the print
// preview: the page equals the plain one outside the mark and shows the
// mark's colour inside it, and the component's own image stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "imagelib/core/ieannot.h"
#include "imagelib/io/ieprnform2.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Printers.h"
#include "tests/imagelib/imagelib_test_support.h"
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

class VectPrint : public headless::HeadlessTest {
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
    QueueAnswer([&](TModalRequest& r) {
      auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
      EXPECT_NE(f, nullptr);
      Click(f->Button1, 5, 5);
      return f->ModalResult;
    });
    EXPECT_TRUE(io->DoPrintPreviewDialog(0, "", Annotations, ""));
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

}  // namespace vect_print_test
