// Printing through the input/output component: the page layout and its
// device rectangles, the filter choice, the page picture of the preview,
// the debug log, both preview forms driven inside their modal loop, their
// captions in every language, a printer that fails, and the whole road
// from a BMP file to the virtual printer's PNG page and PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imagelib/core/ieexif.h"
#include "imagelib/io/ieprnform1.h"
#include "imagelib/io/ieprnform2.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Printers.h"
#include "platform/winapi/WinGdi.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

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

TEST_F(Printing, PreviewInTooSmallASpace) {
  // No room for a page of even one dot per inch: a white 1 x 1 picture.
  UseDevice(4000, 6000, 500);
  Image(30, 30, 100, clBlue);
  for (int32_t room : {5, 3, 6}) {
    TBitmap b;
    io->PreviewPrintImage(&b, room, room, nullptr, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1);
    EXPECT_EQ(b.Width(), 1) << room;
    EXPECT_EQ(b.Height(), 1) << room;
    EXPECT_EQ(b.Canvas()->Pixels(0, 0), clWhite) << room;
  }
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

namespace print_test_cpp {

// ---------------------------------------------------------------------------
// The preview forms, driven inside their modal loop

class PreviewForms : public Printing {
 protected:
  // Opens dialog Type; Drive runs inside the modal loop with the form shown
  // and activated, and returns the modal answer.
  template <class F>
  bool Open(uint8_t Type, std::function<int32_t(F*)> Drive) {
    F* seen = nullptr;
    io->OnIOPreview = [&](TObject* Sender, TCustomForm* Form) {
      EXPECT_EQ(Sender, io);
      seen = dynamic_cast<F*>(Form);
    };
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, seen);
      Pump();
      return Drive(seen);
    });
    const bool result = io->DoPrintPreviewDialog(Type, "job", false, "Caption");
    EXPECT_NE(seen, nullptr);
    return result;
  }
  static void SetText(TEdit* e, const std::string& t) { e->SetText(t); }
};

TEST_F(PreviewForms, Form2OpensWithTheDefaults) {
  Image(600, 300, 300);
  EXPECT_FALSE(Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
    EXPECT_EQ(f->Caption(), "Caption");
    EXPECT_EQ(f->ClientWidth(), 664);
    EXPECT_EQ(f->ComboBox1->ItemIndex(), 1);
    EXPECT_EQ(f->ComboBox1->Text(), "Fit to page");
    for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3, f->Edit4, f->Edit7}) EXPECT_EQ(e->Text(), "1");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f->SpeedButtons[i]->Down(), i == 4) << i;
    EXPECT_EQ(f->Edit5->Text(), "2");
    EXPECT_EQ(f->Edit6->Text(), "1");
    EXPECT_FALSE(f->Edit5->Visible());
    EXPECT_FALSE(f->GroupBox6->Visible());
    EXPECT_EQ(f->GroupBox1->Caption(), " Margins (inches) ");
    EXPECT_EQ(f->TaskName, "job");
    // The page picture: A4 at 100 dpi in the pane.
    EXPECT_GT(f->PictorView1->GetTBitmap()->Width(), 100);
    EXPECT_EQ(f->PictorView1->ImageWidth(), f->PictorView1->GetTBitmap()->Width());
    // Specified size shows its controls.
    f->ComboBox1->SelectByUser(3);
    EXPECT_TRUE(f->Edit5->Visible() && f->Edit5->Enabled() && f->Label7->Visible());
    f->Edit1->SetText("3");
    return mrCancel;
  }));
  // Cancel keeps the settings as they were.
  EXPECT_EQ(io->PrintPreviewSettings()->MarginTop, 1.0);
  EXPECT_EQ(io->PrintPreviewSettings()->SizeMode, 1);
  EXPECT_EQ(Printer()->Printing(), false);
}

TEST_F(PreviewForms, DialogBackgrounds) {
  Image(600, 300, 300);
  struct Case {
    uint8_t style;
    TColor pane;
    int32_t imageWidth;
  };
  for (const Case& c : {Case{1, clWhite, 664}, Case{2, TColor(0xC0C0C0), 664}, Case{0, clBtnFace, 0}}) {
    IEDialogsBackground = c.style;
    Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
      EXPECT_EQ(f->PictorView1->Background(), c.pane) << int(c.style);
      EXPECT_EQ(f->Image1->Picture()->Bitmap()->Width(), c.imageWidth) << int(c.style);
      return mrCancel;
    });
  }
  IEDialogsBackground = 0;
}

TEST_F(PreviewForms, UpDownSteps) {
  Image(600, 300, 300);
  Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
    struct Step {
      TEdit* edit;
      TUpDown* button;
      const char* before;
      TUDBtnType dir;
      const char* after;
    };
    const Step steps[] = {{f->Edit1, f->UpDown1, "0.995", btNext, "1.005"},
                          {f->Edit4, f->UpDown4, "0.005", btPrev, "0"},
                          {f->Edit2, f->UpDown2, "0", btPrev, "0"},
                          {f->Edit5, f->UpDown5, "abc", btNext, "0.01"},
                          {f->Edit7, f->UpDown7, "1", btNext, "1.1"},
                          {f->Edit7, f->UpDown7, "0.05", btPrev, "0"}};
    for (const Step& s : steps) {
      s.edit->SetText(s.before);
      s.button->Step(s.dir);
      EXPECT_EQ(s.edit->Text(), s.after) << s.before;
    }
    return mrCancel;
  });
}

TEST_F(PreviewForms, CentimetresAndTheUnitSwitch) {
  Image(600, 300, 300);
  io->DialogsMeasureUnit = ieduSelectableDefCm;
  io->PrintPreviewSettings()->Gamma = 1.5;
  EXPECT_TRUE(Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
    EXPECT_TRUE(f->GroupBox6->Visible());
    EXPECT_EQ(f->ComboBox2->ItemIndex(), 1);
    EXPECT_EQ(f->GroupBox1->Caption(), " Margins (cm) ");
    EXPECT_EQ(f->Label7->Caption(), "cm");
    // The natural size in centimetres.
    EXPECT_EQ(f->Edit5->Text(), "5.08");
    // Back and forth between the units: margins and sizes convert, gamma stays.
    f->Edit1->SetText("2.54");
    f->ComboBox2->SelectByUser(0);
    EXPECT_EQ(f->Edit1->Text(), "1");
    EXPECT_EQ(f->Edit5->Text(), "2");
    EXPECT_EQ(f->Edit7->Text(), "1.5");
    EXPECT_EQ(f->GroupBox1->Caption(), " Margins (inches) ");
    EXPECT_EQ(f->MeasureUnit, ieduSelectableDefInches);
    f->ComboBox2->SelectByUser(1);
    EXPECT_EQ(f->Edit1->Text(), "2.54");
    // 2.54 cm prints as one inch: top left, own size, at 100 dpi.
    for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3, f->Edit4}) e->SetText("2.54");
    f->ComboBox1->SelectByUser(0);
    Click(f->SpeedButtons[0], 5, 5);
    f->Edit7->SetText("1");
    Click(f->Button1, 5, 5);
    return f->ModalResult;
  }));
  ASSERT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
  EXPECT_EQ(InkBox(ReadPng(VirtualPrinter()->WrittenFiles()[0])), (TBox{100, 100, 200, 100}));
  // OK keeps the settings in the unit the form showed.
  EXPECT_DOUBLE_EQ(io->PrintPreviewSettings()->MarginTop, 2.54);
  EXPECT_EQ(io->PrintPreviewSettings()->Position, 0);
  EXPECT_EQ(io->PrintPreviewSettings()->SizeMode, 0);
  EXPECT_EQ(io->PrintPreviewSettings()->SpecWidth, -1);
}

TEST_F(PreviewForms, PrinterSetupGoesThroughTheModalGate) {
  Image(600, 300, 300);
  Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
    TBitmap* page = f->PictorView1->GetTBitmap();
    page->SetSize(3, 3);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkDialog);
      EXPECT_EQ(r.Dialog, f->PrinterSetupDialog1);
      return 0;  // cancelled: the page is redrawn all the same
    });
    Click(f->Button4, 5, 5);
    EXPECT_GT(page->Width(), 3);
    return mrCancel;
  });
}

TEST_F(PreviewForms, Form1CloseCommandsAndNarrowWindow) {
  Image(600, 300, 300);
  // The menu's Close discards what changed.
  EXPECT_TRUE(Open<TfiePrnForm1>(1, [&](TfiePrnForm1* f) {
    EXPECT_EQ(f->Width(), 900);
    f->Edit1->SetText("2");
    EXPECT_TRUE(ChooseMenu(f->Exit1));
    return f->ModalResult;
  }));
  EXPECT_EQ(io->PrintPreviewSettings()->MarginTop, 1.0);
  // The Close button keeps it; printing from the toolbar leaves the form open.
  EXPECT_TRUE(Open<TfiePrnForm1>(1, [&](TfiePrnForm1* f) {
    f->Edit1->SetText("2");
    Click(f->SpeedButton11, 5, 5);
    EXPECT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
    EXPECT_EQ(f->ModalResult, mrNone);
    TBitmap* page = f->PictorView1->GetTBitmap();
    // Too narrow a window draws no page picture.
    f->SetWidth(90);
    page->SetSize(3, 3);
    f->Edit3->SetText("0.5");
    EXPECT_EQ(page->Width(), 3);
    f->SetWidth(900);
    EXPECT_GT(page->Width(), 3);
    Click(f->SpeedButton12, 5, 5);
    return f->ModalResult;
  }));
  EXPECT_EQ(io->PrintPreviewSettings()->MarginTop, 2.0);
  EXPECT_EQ(io->PrintPreviewSettings()->MarginRight, 0.5);
}

TEST_F(PreviewForms, CaptionsInEveryLanguage) {
  Image(600, 300, 300);
  for (TMsgLanguage lang = msEnglish; lang <= msDanish; lang = TMsgLanguage(lang + 1)) {
    SCOPED_TRACE(int(lang));
    io->MsgLanguage = lang;
    auto w = [lang](int i) { return IEGetLanguageWord(uint8_t(i), lang); };
    Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
      const std::pair<std::string, std::string> texts[] = {
          {f->GroupBox1->Caption(), " " + w(92) + " (" + w(93) + ") "},
          {f->Label1->Caption(), w(30)},           {f->Label2->Caption(), w(29)},
          {f->Label3->Caption(), w(94)},           {f->Label4->Caption(), w(95)},
          {f->GroupBox2->Caption(), " " + w(96) + " "}, {f->GroupBox5->Caption(), " " + w(0) + " "},
          {f->GroupBox3->Caption(), " " + w(97) + " "}, {f->ComboBox1->Items()->Strings(0), w(98)},
          {f->ComboBox1->Items()->Strings(1), w(99)},   {f->ComboBox1->Items()->Strings(2), w(100)},
          {f->ComboBox1->Items()->Strings(3), w(101)},  {f->Label5->Caption(), w(31)},
          {f->Label6->Caption(), w(32)},           {f->Label7->Caption(), w(93)},
          {f->GroupBox4->Caption(), " " + w(102) + " "}, {f->Label9->Caption(), w(103)},
          {f->Button1->Caption(), w(3)},           {f->Button2->Caption(), w(4)},
          {f->Button4->Caption(), w(104) + "..."}, {f->GroupBox6->Caption(), w(121)},
          {f->Label10->Caption(), w(122)},         {f->ComboBox2->Items()->Strings(0), w(93)},
          {f->ComboBox2->Items()->Strings(1), "cm"}};
      for (const auto& [shown, expected] : texts) EXPECT_EQ(shown, expected);
      return mrCancel;
    });
    Open<TfiePrnForm1>(1, [&](TfiePrnForm1* f) {
      const std::pair<std::string, std::string> texts[] = {
          {f->Print1->Caption(), w(91)},          {f->PrintSetup1->Caption(), w(104) + "..."},
          {f->Exit1->Caption(), w(119)},          {f->Edit1->Hint(), w(106)},
          {f->Edit2->Hint(), w(105)},             {f->Edit3->Hint(), w(107)},
          {f->Edit4->Hint(), w(108)},             {f->ComboBox1->Hint(), w(109)},
          {f->Edit5->Hint(), w(31)},              {f->Edit6->Hint(), w(32)},
          {f->SpeedButtons[0]->Hint(), w(110)},   {f->SpeedButtons[8]->Hint(), w(118)},
          {f->Edit7->Hint(), w(102)},             {f->SpeedButton10->Hint(), w(104)},
          {f->SpeedButton11->Hint(), w(91)},      {f->SpeedButton12->Caption(), w(119)},
          {f->ComboBox1->Items()->Strings(1), "Fit to page"}};
      for (const auto& [shown, expected] : texts) EXPECT_EQ(shown, expected);
      return mrCancel;
    });
  }
}

TEST_F(PreviewForms, AFailingPrinterLeavesNoJobOpen) {
  Image(600, 300, 300);
  TTestDevice* device = UseDevice(800, 1000, 100);
  device->FailPages = true;
  Screen->SetCursor(crCross);
  EXPECT_TRUE(Open<TfiePrnForm2>(0, [&](TfiePrnForm2* f) {
    // The modal loop's cursor, back after each redraw of the page picture.
    const TCursor during = Screen->Cursor();
    EXPECT_EQ(during, crDefault);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkMessageBox);
      EXPECT_NE(r.Text.find("The test printer jammed"), std::string::npos) << r.Text;
      return IDOK;
    });
    Click(f->Button1, 5, 5);
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(device->Started, 1);
    EXPECT_EQ(device->Aborted, 1);
    EXPECT_EQ(device->Ended, 0);
    EXPECT_EQ(Screen->Cursor(), during);
    // The dialog stays open. A failure while drawing the page (here the
    // debug log cannot be written) aborts the job as well.
    EXPECT_EQ(f->ModalResult, mrNone);
    device->FailPages = false;
    IEDebugLogFile = Dir() + "no such folder/print.log";
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkMessageBox);
      return IDOK;
    });
    Click(f->Button1, 5, 5);
    IEDebugLogFile.clear();
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(device->Aborted, 2);
    EXPECT_EQ(Screen->Cursor(), during);
    EXPECT_EQ(f->ModalResult, mrNone);
    // The next try prints.
    Click(f->Button1, 5, 5);
    EXPECT_EQ(device->Pages.size(), 1u);
    return f->ModalResult;
  }));
  EXPECT_EQ(device->Ended, 1);
  EXPECT_EQ(Screen->Cursor(), crCross);
}

}  // namespace print_test_cpp

namespace print_test_cpp {

TEST(IEStrToFloatDefTest, EitherDecimalSeparator) {
  const std::pair<const char*, double> cases[] = {{"3,5", 3.5}, {"3.5", 3.5}, {"abc", -7}, {"1,234,5", -7},
                                                   {"", -7},     {"-0.25", -0.25}, {"2", 2}};
  for (const auto& [text, value] : cases) EXPECT_EQ(IEStrToFloatDef(text, -7), value) << text;
}

}  // namespace print_test_cpp

namespace print_test_cpp {

// The whole road: a BMP file loaded, the compact preview answered with OK
// on the virtual printer at 600 dpi, once to PNG pages and once to a PDF.
TEST_F(PreviewForms, BmpToThePrintedPageAndItsPdf) {
  VirtualPrinter()->SetResolution(600);
  {
    TBitmap photo;
    photo.SetPixelFormat(pf24bit);
    photo.SetSize(120, 80);
    for (int32_t y = 0; y < 80; ++y) {
      auto* row = static_cast<uint8_t*>(photo.ScanLine(y));
      for (int32_t x = 0; x < 120; ++x) {
        row[3 * x] = uint8_t(x * 2), row[3 * x + 1] = uint8_t(y * 3), row[3 * x + 2] = uint8_t((x ^ y) * 4);
      }
    }
    photo.SaveToFile(Dir() + "photo.bmp");
  }
  io->LoadFromFile(Dir() + "photo.bmp");
  ASSERT_FALSE(io->Aborting);
  ASSERT_EQ(io->WorkBitmap()->Width(), 120);
  auto printOk = [&](const std::string& target) {
    VirtualPrinter()->OutputFileName = target;
    QueueAnswer([&](TModalRequest& r) {
      auto* f = dynamic_cast<TfiePrnForm2*>(r.Form);
      EXPECT_NE(f, nullptr);
      EXPECT_EQ(f->Caption(), "");
      Click(f->Button1, 5, 5);
      return f->ModalResult;
    });
    EXPECT_TRUE(io->DoPrintPreviewDialog(0, "", false, ""));
    EXPECT_EQ(VirtualPrinter()->WrittenFiles().size(), 1u);
  };
  printOk(Dir() + "road.png");
  const std::string pngPage = VirtualPrinter()->WrittenFiles()[0];
  // Fit to page inside 1-inch margins, centred, at the device's resolution.
  const int32_t pw = Printer()->PageWidth(), ph = Printer()->PageHeight();
  const double availW = pw / 600.0 - 2, availH = ph / 600.0 - 2;
  const double f = std::min(availW / (120 / 600.0), availH / (80 / 600.0));
  const double w = 120 / 600.0 * f, h = 80 / 600.0 * f;
  const int32_t left = Trunc(600 * (1 + (availW - w) / 2)), top = Trunc(600 * (1 + (availH - h) / 2));
  const int32_t width = Trunc(600 * w), height = Trunc(600 * h);
  EXPECT_EQ(left, 600);
  {
    auto expected = WhitePage(pw, ph);
    io->WorkBitmap()->RenderToCanvas(expected->Canvas(), left, top, width, height, rfNone, 1);
    const RgbaImage page = ReadPng(pngPage);
    ASSERT_EQ(page.Width, pw);
    ASSERT_EQ(page.Height, ph);
    EXPECT_EQ(InkBox(page), (TBox{left, top, width, height}));
    int64_t differ = 0;
    for (int32_t y = 0; y < ph; ++y) {
      const auto* row = static_cast<const uint8_t*>(expected->ScanLine(y));
      for (int32_t x = 0; x < pw; ++x) {
        const uint8_t* p = page.Pixel(x, y);
        differ += p[0] != row[3 * x + 2] || p[1] != row[3 * x + 1] || p[2] != row[3 * x];
      }
    }
    EXPECT_EQ(differ, 0);
  }
  VELMORA_REQUIRE_PROGRAMS("pdftoppm", "pdfimages");
  printOk(Dir() + "road.pdf");
  const std::string pdf = VirtualPrinter()->WrittenFiles()[0];
  const RgbaImage png = ReadPng(pngPage);
  auto render = [&](int32_t dpi, const std::string& crop) {
    const vtest::CommandResult r = vtest::RunCommand(
        "pdftoppm -r " + std::to_string(dpi) + " " + crop + " " + vtest::ShellQuote(pdf), 120000);
    EXPECT_TRUE(r.Ok()) << r.Stderr;
    return r.Ok() ? vtest::ParseNetpbm(r.Stdout) : RgbaImage();
  };
  // At the page's own resolution: the same page, the picture on the same
  // rectangle (pdftoppm's smoothing spills one pixel right and down) and
  // white around it.
  {
    const RgbaImage whole = render(600, "");
    ASSERT_EQ(whole.Width, pw);
    ASSERT_EQ(whole.Height, ph);
    EXPECT_EQ(InkBox(whole), (TBox{left, top, width + 1, height + 1}));
  }
  // pdftoppm smooths an image it draws at its own size, blurring the edges
  // between the picture's pixels, so the pixels are compared where the PDF
  // holds them: the image pdfimages takes out of it, the whole page or the
  // picture's rectangle alone, is the printed page's own pixels, every one,
  // at the page's resolution.
  {
    const vtest::CommandResult list = vtest::RunCommand("pdfimages -list " + vtest::ShellQuote(pdf), 60000);
    ASSERT_TRUE(list.Ok()) << list.Stderr;
    const std::string listed(list.Stdout.begin(), list.Stdout.end());
    EXPECT_NE(listed.find("  600   600 "), std::string::npos) << listed;
    const vtest::CommandResult out =
        vtest::RunCommand("pdfimages -png " + vtest::ShellQuote(pdf) + " " + vtest::ShellQuote(Dir() + "held"), 60000);
    ASSERT_TRUE(out.Ok()) << out.Stderr;
    const RgbaImage held = ReadPng(Dir() + "held-000.png");
    const bool wholePage = held.Width == pw && held.Height == ph;
    ASSERT_TRUE(wholePage || (held.Width == width && held.Height == height)) << held.Width << "x" << held.Height;
    const int32_t x0 = wholePage ? 0 : left, y0 = wholePage ? 0 : top;
    int64_t differ = 0;
    for (int32_t y = 0; y < held.Height; ++y)
      for (int32_t x = 0; x < held.Width; ++x)
        for (int c = 0; c < 3; ++c) differ += held.Pixel(x, y)[c] != png.Pixel(x0 + x, y0 + y)[c];
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace print_test_cpp
