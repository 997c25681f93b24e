// The printer object and the virtual printer: page geometry, the printer
// DC, and jobs written as PNG pages and as PDF, checked with netpbm and
// poppler.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/vcl/Printers.h"
#include "platform/winapi/WinGdi.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace stock_printer_test {

struct Rgb {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
};

// A binary PPM (P6, maxval 255) as written by pngtopnm and pdftoppm.
Rgb ParsePpm(const std::vector<uint8_t>& d) {
  Rgb r;
  size_t pos = 0;
  auto token = [&]() {
    while (pos < d.size()) {
      if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') ++pos;
      } else if (std::isspace(d[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    std::string t;
    while (pos < d.size() && !std::isspace(d[pos])) t += static_cast<char>(d[pos++]);
    return t;
  };
  if (token() != "P6") return r;
  r.W = std::stoi(token());
  r.H = std::stoi(token());
  if (token() != "255") return Rgb{};
  ++pos;
  if (d.size() - pos < static_cast<size_t>(r.W) * r.H * 3) return Rgb{};
  r.Px.assign(d.begin() + pos, d.begin() + pos + static_cast<size_t>(r.W) * r.H * 3);
  return r;
}

std::vector<uint8_t> ReadAll(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What was drawn: the same calls on a white 32-bit bitmap of the page size.
void DrawPage(TCanvas* c, int page, int w, int h) {
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(3);
  c->Brush()->SetColor(page == 1 ? TColor(RGB(200, 30, 40)) : TColor(RGB(20, 90, 220)));
  c->Rectangle(w / 10, h / 10, w / 2, h / 3);
  c->Brush()->SetColor(RGB(30, 160, 60));
  c->Ellipse(w / 3, h / 2, w - 10, h - 20);
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-24);
  c->Font()->SetColor(RGB(10, 10, 10));
  c->TextOut(15, h / 2 - 40, page == 1 ? "Page one" : "Page two");
  c->MoveTo(0, h - 1);
  c->LineTo(w, 0);
}

// What a white 32-bit bitmap of w x h shows after Draw.
Rgb CanvasPixels(int w, int h, const std::function<void(TCanvas*)>& Draw) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect(0, 0, w, h));
  Draw(b.Canvas());
  Rgb r{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TColor c = b.Canvas()->Pixels(x, y);
      r.Px.push_back(GetRValue(c));
      r.Px.push_back(GetGValue(c));
      r.Px.push_back(GetBValue(c));
    }
  return r;
}

Rgb Reference(int page, int w, int h) {
  return CanvasPixels(w, h, [&](TCanvas* c) { DrawPage(c, page, w, h); });
}

int MaxDiff(const Rgb& a, const Rgb& b) {
  if (a.W != b.W || a.H != b.H || a.Px.size() != b.Px.size()) return 256;
  int m = 0;
  for (size_t i = 0; i < a.Px.size(); ++i) m = std::max(m, std::abs(int(a.Px[i]) - int(b.Px[i])));
  return m;
}

class StockPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPrinterDevices();
    Dir = std::filesystem::temp_directory_path() / ("velmora-print-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    ResetPrinterDevices();
    std::filesystem::remove_all(Dir);
  }
  void PrintTwoPages() {
    TPrinter* p = Printer();
    p->Title = "Two pages";
    p->BeginDoc();
    EXPECT_TRUE(p->Printing());
    EXPECT_EQ(p->PageNumber(), 1);
    DrawPage(p->Canvas(), 1, p->PageWidth(), p->PageHeight());
    p->NewPage();
    EXPECT_EQ(p->PageNumber(), 2);
    DrawPage(p->Canvas(), 2, p->PageWidth(), p->PageHeight());
    p->EndDoc();
    EXPECT_FALSE(p->Printing());
  }
  std::filesystem::path Dir;
};

TEST_F(StockPrinter, PageGeometryFollowsPaperOrientationAndResolution) {
  TPrinter* p = Printer();
  ASSERT_GE(p->Printers()->Count(), 1);
  EXPECT_EQ(p->Printers()->Get(0), "Velmora Virtual Printer");
  struct Case {
    TPrinterPaper Paper;
    TPrinterOrientation Orientation;
    int W, H;
  } cases[] = {{ppA4, poPortrait, 4961, 7016},
               {ppA4, poLandscape, 7016, 4961},
               {ppLetter, poPortrait, 5100, 6600},
               {ppLetter, poLandscape, 6600, 5100}};
  for (const Case& c : cases) {
    p->SetPaper(c.Paper);
    p->SetOrientation(c.Orientation);
    EXPECT_EQ(p->PageWidth(), c.W);
    EXPECT_EQ(p->PageHeight(), c.H);
    HDC dc = p->Handle();
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.W);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.H);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.W);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.H);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  }
  EXPECT_EQ(GetDeviceCaps(p->Handle(), HORZSIZE), 279);  // letter, landscape: 11 inches
  VirtualPrinter()->SetResolution(300);
  p->SetPaper(ppA4);
  p->SetOrientation(poPortrait);
  EXPECT_EQ(p->PageWidth(), 2480);
  EXPECT_EQ(GetDeviceCaps(p->Handle(), LOGPIXELSY), 300);
  EXPECT_THROW(VirtualPrinter()->SetResolution(0), EPrinter);
  EXPECT_THROW(p->SetPrinterIndex(5), EPrinter);
}

TEST_F(StockPrinter, JobRulesAreEnforced) {
  TPrinter* p = Printer();
  EXPECT_THROW(p->EndDoc(), EPrinter);
  EXPECT_THROW(p->NewPage(), EPrinter);
  // Outside a job the canvas measures but draws nowhere.
  p->Canvas()->Rectangle(0, 0, 100, 100);
  p->Canvas()->TextOut(10, 10, "nowhere");
  EXPECT_GT(p->Canvas()->TextWidth("measured"), 0);
  VirtualPrinter()->SetResolution(20);
  VirtualPrinter()->OutputFileName = (Dir / "aborted.png").string();
  p->BeginDoc();
  EXPECT_THROW(p->BeginDoc(), EPrinter);
  EXPECT_THROW(p->SetOrientation(poLandscape), EPrinter);
  p->NewPage();
  EXPECT_TRUE(std::filesystem::exists(Dir / "aborted-1.png"));
  p->Abort();
  EXPECT_TRUE(p->Aborted());
  EXPECT_FALSE(p->Printing());
  EXPECT_FALSE(std::filesystem::exists(Dir / "aborted-1.png")) << "an aborted job leaves no pages behind";
  EXPECT_TRUE(VirtualPrinter()->WrittenFiles().empty());
}

TEST_F(StockPrinter, TwoPagesAsPngEqualWhatWasDrawn) {
  VELMORA_REQUIRE_PROGRAMS("pngtopnm");
  VirtualPrinter()->SetResolution(40);
  VirtualPrinter()->OutputFileName = (Dir / "job.png").string();
  PrintTwoPages();
  ASSERT_EQ(VirtualPrinter()->WrittenFiles().size(), 2u);
  for (int page = 1; page <= 2; ++page) {
    std::string f = (Dir / ("job-" + std::to_string(page) + ".png")).string();
    ASSERT_EQ(VirtualPrinter()->WrittenFiles()[page - 1], f);
    auto res = vtest::RunCommand("pngtopnm " + vtest::ShellQuote(f));
    ASSERT_TRUE(res.Ok()) << res.Stderr;
    Rgb got = ParsePpm(res.Stdout);
    Rgb want = Reference(page, Printer()->PageWidth(), Printer()->PageHeight());
    ASSERT_EQ(got.W, want.W);
    ASSERT_EQ(got.H, want.H);
    EXPECT_EQ(MaxDiff(got, want), 0) << "page " << page;
  }
}

TEST_F(StockPrinter, TwoPagesAsPdfRenderToTheSamePixels) {
  VELMORA_REQUIRE_PROGRAMS("pdftoppm");
  VirtualPrinter()->SetResolution(40);
  std::string pdf = (Dir / "job.pdf").string();
  VirtualPrinter()->OutputFileName = pdf;
  Printer()->SetOrientation(poLandscape);
  PrintTwoPages();
  ASSERT_EQ(VirtualPrinter()->WrittenFiles(), std::vector<std::string>{pdf});
  // Structure: the cross-reference offsets point at the objects they name.
  std::vector<uint8_t> bytes = ReadAll(pdf);
  std::string text(bytes.begin(), bytes.end());
  size_t sx = text.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  size_t xref = std::stoul(text.substr(sx + 10));
  ASSERT_EQ(text.compare(xref, 5, "xref\n"), 0);
  size_t entries = xref + text.substr(xref).find("0000000000 65535 f \n") + 20;
  for (int obj = 1; text.compare(entries, 1, "t") != 0; ++obj, entries += 20) {
    size_t off = std::stoul(text.substr(entries, 10));
    EXPECT_EQ(text.compare(off, std::to_string(obj).size() + 6, std::to_string(obj) + " 0 obj"), 0) << obj;
  }
  const int w = Printer()->PageWidth(), h = Printer()->PageHeight();
  // pdftoppm smooths images it draws at their own size, so the pages are
  // rendered at four times the resolution, where each page pixel becomes a
  // plain 4 x 4 block.
  auto res = vtest::RunCommand("pdftoppm -r 160 " + vtest::ShellQuote(pdf) + " " + vtest::ShellQuote((Dir / "r").string()));
  ASSERT_TRUE(res.Ok()) << res.Stderr;
  for (int page = 1; page <= 2; ++page) {
    Rgb big = ParsePpm(ReadAll((Dir / ("r-" + std::to_string(page) + ".ppm")).string()));
    ASSERT_EQ(big.W, 4 * w);
    ASSERT_EQ(big.H, 4 * h);
    Rgb want = Reference(page, w, h);
    int worst = 0;
    for (int y = 0; y < big.H; ++y)
      for (int x = 0; x < big.W; ++x)
        for (int c = 0; c < 3; ++c) {
          int a = big.Px[(static_cast<size_t>(y) * big.W + x) * 3 + c];
          int b = want.Px[(static_cast<size_t>(y / 4) * w + x / 4) * 3 + c];
          worst = std::max(worst, std::abs(a - b));
        }
    EXPECT_LE(worst, 1) << "page " << page;
  }
}

// A device added by the backend: listed after the virtual printer, its
// geometry answered by the DC, its pages handed over as drawn.
class RecordingDevice : public TPrinterDevice {
 public:
  std::string Name() const override { return "Recorder"; }
  int32_t Resolution() const override { return 30; }
  TSize PaperSize(TPrinterPaper) const override { return TSize(60, 90); }
  void StartJob(const std::string& Title, int32_t Copies) override { Log.push_back("start " + Title + " x" + std::to_string(Copies)); }
  void AddPage(TPrintedPage&& Page) override {
    Log.push_back("page " + std::to_string(Page.Width) + "x" + std::to_string(Page.Height));
    Pages.push_back(std::move(Page));
  }
  void EndJob() override { Log.push_back("end"); }
  void AbortJob() override { Log.push_back("abort"); }
  std::vector<std::string>& Log;
  std::vector<TPrintedPage>& Pages;
  RecordingDevice(std::vector<std::string>& log, std::vector<TPrintedPage>& pages) : Log(log), Pages(pages) {}
};

TEST_F(StockPrinter, RegisteredDevicesPrintThroughTheSameCanvas) {
  std::vector<std::string> log;
  std::vector<TPrintedPage> pages;
  RegisterPrinterDevice(std::make_unique<RecordingDevice>(log, pages));
  TPrinter* p = Printer();
  ASSERT_EQ(p->Printers()->Count(), 2);
  EXPECT_EQ(p->Printers()->Get(1), "Recorder");
  p->SetPrinterIndex(1);
  p->SetOrientation(poLandscape);
  EXPECT_EQ(p->PageWidth(), 90);
  EXPECT_EQ(GetDeviceCaps(p->Handle(), LOGPIXELSX), 30);
  p->SetCopies(0);
  EXPECT_EQ(p->Copies(), 1);
  p->Title = "job";
  p->BeginDoc();
  p->Canvas()->Brush()->SetColor(RGB(10, 20, 30));
  p->Canvas()->FillRect(TRect(0, 0, 5, 5));
  p->EndDoc();
  p->BeginDoc();
  p->Abort();
  EXPECT_EQ(log, (std::vector<std::string>{"start job x1", "page 90x60", "end", "start job x1", "abort"}));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].Rgb[0], 10);
  EXPECT_EQ(pages[0].Rgb[2], 30);
  EXPECT_EQ(pages[0].Rgb[3 * 10], 255) << "the rest of the page is white";
  p->SetPrinterIndex(-1);
  EXPECT_EQ(p->Device(), VirtualPrinter());
}

// A photo enlarged onto a page is smooth: the row predictors make its PDF
// and PNG pages a fraction of the plain deflated pixels, and both decode to
// exactly what was printed.
TEST_F(StockPrinter, EnlargedPhotoPagesAreSmallAndExact) {
  VELMORA_REQUIRE_PROGRAMS("pdftoppm", "pngtopnm");
  // A 16 x 12 grid of pseudo-random colours, enlarged 30 times bilinearly.
  const int gw = 16, gh = 12, k = 30;
  std::vector<int> grid(gw * gh * 3);
  uint32_t seed = 7;
  for (int& v : grid) v = int((seed = seed * 1103515245u + 12345u) >> 24);
  TPrintedPage page;
  page.Width = (gw - 1) * k;
  page.Height = (gh - 1) * k;
  page.Resolution = 72;
  for (int y = 0; y < page.Height; ++y)
    for (int x = 0; x < page.Width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int gx = x / k, gy = y / k, fx = x % k, fy = y % k;
        auto g = [&](int i, int j) { return grid[(j * gw + i) * 3 + c]; };
        const int top = g(gx, gy) * (k - fx) + g(gx + 1, gy) * fx, bottom = g(gx, gy + 1) * (k - fx) + g(gx + 1, gy + 1) * fx;
        page.Rgb.push_back(uint8_t((top * (k - fy) + bottom * fy + k * k / 2) / (k * k)));
      }
  uLongf plainSize = compressBound(uLong(page.Rgb.size()));
  std::vector<uint8_t> plain(plainSize);
  ASSERT_EQ(compress2(plain.data(), &plainSize, page.Rgb.data(), uLong(page.Rgb.size()), 6), Z_OK);

  const std::string pdf = (Dir / "photo.pdf").string(), png = (Dir / "photo.png").string();
  TPdfWriter writer("photo");
  writer.AddPage(page);
  writer.SaveToFile(pdf);
  WritePngFile(png, page);
  for (const std::string& f : {pdf, png}) {
    const auto size = std::filesystem::file_size(f);
    EXPECT_LT(size * 3, plainSize) << f << ": " << size << " bytes, plain deflate " << plainSize;
  }
  auto r = vtest::RunCommand("pngtopnm " + vtest::ShellQuote(png));
  ASSERT_TRUE(r.Ok()) << r.Stderr;
  const Rgb want{page.Width, page.Height, page.Rgb};
  EXPECT_EQ(MaxDiff(ParsePpm(r.Stdout), want), 0);
  // Rendered at four times the page's resolution (pdftoppm smooths images
  // drawn at their own size), each page pixel is a plain 4 x 4 block.
  r = vtest::RunCommand("pdftoppm -r 288 " + vtest::ShellQuote(pdf) + " " + vtest::ShellQuote((Dir / "p").string()));
  ASSERT_TRUE(r.Ok()) << r.Stderr;
  const Rgb big = ParsePpm(ReadAll((Dir / "p-1.ppm").string()));
  ASSERT_EQ(big.W, 4 * page.Width);
  ASSERT_EQ(big.H, 4 * page.Height);
  int worst = 0;
  for (int y = 0; y < big.H; ++y)
    for (int x = 0; x < big.W; ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(big.Px[(size_t(y) * big.W + x) * 3 + c]) -
                                         int(want.Px[(size_t(y / 4) * want.W + x / 4) * 3 + c])));
  EXPECT_LE(worst, 1);
}

// Pictures copied onto a page: on their own they go into the PDF as images
// placed on white paper, each only the part that lies on the page; once
// anything else is drawn the page is pixels again, with the pictures drawn
// before it underneath. Either way the page shows what a bitmap canvas
// shows for the same drawing, and a device that wants pixels gets them.
TEST_F(StockPrinter, PicturesAlonePrintAsPlacedImagesOfTheSamePixels) {
  VELMORA_REQUIRE_PROGRAMS("pdftoppm");
  auto picture = [](TPixelFormat format, int w, int h, uint32_t seed) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(format);
    b->SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        b->Canvas()->SetPixels(x, y, TColor(seed >> 8 & 0xFFFFFF));
      }
    return b;
  };
  const auto a = picture(pf32bit, 37, 23, 1), b = picture(pf24bit, 41, 29, 2);
  // Page 1: pictures only (one partly off the page, one wholly off it, one
  // over another). Page 2: a picture with a rectangle over part of it.
  auto draw = [&](TCanvas* c, int page, int w, int h) {
    if (page == 1) {
      c->Draw(10, 20, a.get());
      c->Draw(30, 30, b.get());
      c->Draw(w - 20, h - 9, a.get());
      c->Draw(w + 5, 3, b.get());
    } else {
      c->Draw(12, 14, b.get());
      c->Brush()->SetColor(RGB(200, 30, 90));
      c->FillRect(TRect(20, 20, 70, 60));
    }
  };
  auto reference = [&](int page, int w, int h) {
    return CanvasPixels(w, h, [&](TCanvas* c) { draw(c, page, w, h); });
  };
  auto job = [&] {
    TPrinter* p = Printer();
    p->Title = "pictures";
    p->BeginDoc();
    draw(p->Canvas(), 1, p->PageWidth(), p->PageHeight());
    p->NewPage();
    draw(p->Canvas(), 2, p->PageWidth(), p->PageHeight());
    p->EndDoc();
  };

  VirtualPrinter()->SetResolution(40);
  const std::string pdf = (Dir / "pictures.pdf").string();
  VirtualPrinter()->OutputFileName = pdf;
  job();
  const int w = Printer()->PageWidth(), h = Printer()->PageHeight();
  const std::vector<uint8_t> bytes = ReadAll(pdf);
  const std::string text(bytes.begin(), bytes.end());
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("/Subtype /Image"), 4) << "three pictures on page 1, page 2 as one image";
  EXPECT_EQ(count("/Width " + std::to_string(w) + " "), 1) << "only page 2 is a whole-page image";
  EXPECT_EQ(count("/Width 20 /Height 9 "), 1) << "the picture at the corner is cut to the page";
  auto r = vtest::RunCommand("pdftoppm -r 160 " + vtest::ShellQuote(pdf) + " " + vtest::ShellQuote((Dir / "r").string()));
  ASSERT_TRUE(r.Ok()) << r.Stderr;
  for (int page = 1; page <= 2; ++page) {
    const Rgb big = ParsePpm(ReadAll((Dir / ("r-" + std::to_string(page) + ".ppm")).string()));
    ASSERT_EQ(big.W, 4 * w);
    ASSERT_EQ(big.H, 4 * h);
    const Rgb want = reference(page, w, h);
    // poppler lets an image bleed into the rendered pixel beyond its edge,
    // so each page pixel is read at the middle of its 4 x 4 block.
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int(big.Px[(size_t(4 * y + 2) * big.W + 4 * x + 2) * 3 + c]) -
                                           int(want.Px[(size_t(y) * w + x) * 3 + c])));
    EXPECT_LE(worst, 1) << "page " << page;
  }

  // A device that takes pixels gets exactly the canvas's.
  std::vector<std::string> log;
  std::vector<TPrintedPage> pages;
  RegisterPrinterDevice(std::make_unique<RecordingDevice>(log, pages));
  Printer()->SetPrinterIndex(1);
  job();
  ASSERT_EQ(pages.size(), 2u);
  for (int page = 1; page <= 2; ++page) {
    const TPrintedPage& got = pages[size_t(page - 1)];
    EXPECT_TRUE(got.Images.empty());
    EXPECT_EQ(MaxDiff(Rgb{got.Width, got.Height, got.Rgb}, reference(page, got.Width, got.Height)), 0) << "page " << page;
  }
}

TEST_F(StockPrinter, PngWriterRefusesAPageWithoutPixels) {
  TPrintedPage page;
  page.Width = 4;
  page.Height = 4;
  page.Resolution = 72;
  page.Rgb.resize(10);
  EXPECT_THROW(WritePngFile((Dir / "bad.png").string(), page), EPrinter);
  EXPECT_FALSE(std::filesystem::exists(Dir / "bad.png"));
}

}  // namespace stock_printer_test
