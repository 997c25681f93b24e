// File > "Print Layout...": the page, the presets, the printed size in
// centimetres and inches at the printer's own resolution, zoom, the
// rubber band's Ctrl-symmetric resizing, and the print job on a recording
// device and on the virtual printer's PDF.
#include <cmath>
#include <utility>

#include "app/PrintGfx32.h"
#include "platform/vcl/Printers.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;
using effectstest::FillPattern;
using effectstest::FirstDifference;
using effectstest::SameBits;

namespace printlayout_test {

// A printer that keeps what it is given; it can fail on the page.
class TRecordingPrinter : public TPrinterDevice {
 public:
  TRecordingPrinter(int32_t Dpi, TSize Paper) : FDpi(Dpi), FPaper(Paper) {}
  std::string Name() const override { return "Recording Printer"; }
  int32_t Resolution() const override { return FDpi; }
  TSize PaperSize(TPrinterPaper) const override { return FPaper; }
  void StartJob(const std::string&, int32_t ACopies) override {
    Copies = ACopies;
    ++Started;
  }
  void AddPage(TPrintedPage&& Page) override {
    if (Fail) throw EPrinter("The printer is out of paper");
    Pages.push_back(std::move(Page));
  }
  void EndJob() override { ++Ended; }
  void AbortJob() override { ++Aborted; }
  bool Fail = false;
  int32_t Copies = 0, Started = 0, Ended = 0, Aborted = 0;
  std::vector<TPrintedPage> Pages;

 private:
  int32_t FDpi;
  TSize FPaper;
};

class PrintLayout : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(100);
    SetPicture(40, 30);
  }
  void TearDown() override {
    ResetPrinterDevices();
    AppTest::TearDown();
  }
  void SetPicture(int W, int H) {
    FillPattern(F->ImgView->Bitmap(), W, H);
    F->ImgView->Changed();
  }
  // A recording printer listed after the virtual one.
  TRecordingPrinter* AddRecorder(int32_t Dpi, TSize Paper) {
    auto p = std::make_unique<TRecordingPrinter>(Dpi, Paper);
    TRecordingPrinter* raw = p.get();
    RegisterPrinterDevice(std::move(p));
    return raw;
  }
  // File > Print Layout; In runs while the dialog shows, then it closes
  // with Close.
  void Run(const std::function<void(TQVTPrint*)>& In) {
    QueueAnswer([In](TModalRequest& r) {
      auto* d = dynamic_cast<TQVTPrint*>(r.Form);
      EXPECT_NE(d, nullptr);
      if (d) In(d);
      return int32_t(d ? d->ModalResult : mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(F->mnPrintLayout));
  }
  static void ChoosePrinter(TQVTPrint* D, const std::string& Name) {
    D->MyPrinters->SetItemIndex(D->MyPrinters->Items()->IndexOf(Name));
    D->MyPrinters->OnChange(D->MyPrinters);
  }
  static TFloatRectRec Loc(TQVTPrint* D) { return D->PictureLayer()->Location(); }
};

void ExpectRect(const TFloatRectRec& r, double l, double t, double rr, double b) {
  EXPECT_NEAR(r.Left, l, 0.01);
  EXPECT_NEAR(r.Top, t, 0.01);
  EXPECT_NEAR(r.Right, rr, 0.01);
  EXPECT_NEAR(r.Bottom, b, 0.01);
}

TEST_F(PrintLayout, FillThePageOnA600DpiPageShowsTheSizeAtThatResolution) {
  AddRecorder(600, TSize{4800, 6600});
  Run([&](TQVTPrint* d) {
    EXPECT_EQ(d->MyPrinters->ItemIndex(), 0);
    EXPECT_EQ(d->Mera->Text(), "Cm");
    ChoosePrinter(d, "Recording Printer");
    TBitmap32* page = d->PrintView->Bitmap();
    ASSERT_EQ(page->Width(), 4800);
    ASSERT_EQ(page->Height(), 6600);
    // White, a 20-pixel black frame 100 pixels inside the edge, white within.
    EXPECT_EQ(page->GetPixel(99, 500), clWhite32);
    EXPECT_EQ(page->GetPixel(100, 500), clBlack32);
    EXPECT_EQ(page->GetPixel(119, 500), clBlack32);
    EXPECT_EQ(page->GetPixel(120, 500), clWhite32);
    EXPECT_EQ(page->GetPixel(4700, 500), clWhite32);
    EXPECT_EQ(page->GetPixel(4699, 500), clBlack32);
    // The same frame across the top and the bottom.
    const std::pair<int32_t, TColor32> rows[] = {{99, clWhite32},   {100, clBlack32},  {119, clBlack32},
                                                 {120, clWhite32},  {6479, clWhite32}, {6480, clBlack32},
                                                 {6499, clBlack32}, {6500, clWhite32}};
    for (const auto& [y, color] : rows) EXPECT_EQ(page->GetPixel(2400, y), color) << "row " << y;
    Click(d->Fill, 4, 4);
    EXPECT_FALSE(d->propos->Checked());
    ExpectRect(Loc(d), 100, 100, 4700, 6500);
    // 4600 and 6400 printer pixels at 600 / 2.54 pixels per centimetre.
    EXPECT_EQ(d->ImageWidth->Text(), "19.47");
    EXPECT_EQ(d->ImageHeight->Text(), "27.09");
    d->Mera->SetItemIndex(1);
    d->Mera->OnChange(d->Mera);
    EXPECT_EQ(d->ImageWidth->Text(), "7.67");
    EXPECT_EQ(d->ImageHeight->Text(), "10.67");
  });
}

// Every pixel of the page as the frame's rectangles filled one over the
// other would leave it: an A4 page at 600 dpi (past the cache), a small
// one, one too small for white within the frame, one smaller than its
// inset, and odd sizes whose rows start at every alignment.
TEST_F(PrintLayout, ThePageIsWhiteWithItsFrameOnEveryPixel) {
  const TSize papers[] = {{4961, 7017}, {401, 333}, {300, 235}, {150, 90}, {241, 241}};
  for (const TSize& paper : papers) {
    const std::string name = "Recording " + IntToStr(paper.cx) + "x" + IntToStr(paper.cy);
    struct TNamed : TRecordingPrinter {
      using TRecordingPrinter::TRecordingPrinter;
      std::string Label;
      std::string Name() const override { return Label; }
    };
    auto named = std::make_unique<TNamed>(600, paper);
    named->Label = name;
    RegisterPrinterDevice(std::move(named));
    Run([&](TQVTPrint* d) {
      ChoosePrinter(d, name);
      TBitmap32* page = d->PrintView->Bitmap();
      ASSERT_EQ(page->Width(), paper.cx) << name;
      ASSERT_EQ(page->Height(), paper.cy) << name;
      const int32_t w = paper.cx, h = paper.cy;
      TBitmap32 expected;
      expected.SetSize(w, h);
      expected.ClearWith(clWhite32);
      expected.FillRectClipped(100, 100, w - 100, h - 100, clBlack32);
      if (w - 120 > 120 && h - 120 > 120) expected.FillRectClipped(120, 120, w - 120, h - 120, clWhite32);
      EXPECT_TRUE(SameBits(page, &expected)) << name << ": " << FirstDifference(page, &expected);
    });
  }
}

TEST_F(PrintLayout, PresetsPlaceThePicture) {
  // The virtual printer at 100 dpi: an A4 page of 827 x 1169.
  struct Row {
    const char* Name;
    int W, H;
    bool Landscape;
    double L, T, R, B;
  };
  const Row rows[] = {
      // Wider than the area inside the margins: its 627 pixels of width fill.
      {"fit, wide picture", 40, 30, false, 100, 100, 727, 100 + 627 / (40.0 / 30)},
      // Taller than that area: its 969 pixels of height fill.
      {"fit, tall picture", 20, 60, false, 100, 100, 100 + (20.0 / 60) * 969, 1069},
      {"fit, landscape page", 40, 30, true, 100, 100, 100 + (40.0 / 30) * 627, 727},
      {"fill", 40, 30, false, 100, 100, 727, 1069},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    SetPicture(r.W, r.H);
    Run([&](TQVTPrint* d) {
      Click(r.Landscape ? d->Album : d->Book, 4, 4);
      EXPECT_EQ(d->PrintView->Bitmap()->Width(), r.Landscape ? 1169 : 827);
      Click(std::string(r.Name) == "fill" ? d->Fill : d->Fit, 4, 4);
      ExpectRect(Loc(d), r.L, r.T, r.R, r.B);
      EXPECT_EQ(d->RubberBand()->ChildLayer(), d->PictureLayer());
    });
  }
  // Actual size: the picture's own size centred on the page point under
  // the view's centre.
  SetPicture(40, 30);
  Run([&](TQVTPrint* d) {
    Click(d->Book, 4, 4);
    Click(d->Orig, 4, 4);
    const TRect vr = d->PrintView->GetViewportRect();
    const TPoint c = d->PrintView->ControlToBitmap(TPoint((vr.Left + vr.Right) / 2, (vr.Top + vr.Bottom) / 2));
    ExpectRect(Loc(d), c.X - 20, c.Y - 15, c.X + 20, c.Y + 15);
    // The page fits the view, divided by 1.2.
    const double fit = std::min(double(vr.Right - vr.Left) / 827, double(vr.Bottom - vr.Top) / 1169) / 1.2;
    EXPECT_NEAR(d->PrintView->Scale(), fit, 1e-5);
    EXPECT_EQ(d->ScaleCombo->Text(), IntToStr(Round(fit * 100)) + "%");
  });
}

TEST_F(PrintLayout, FitToPageKeepsThePicturesProportionWithinTheMargins) {
  // The virtual printer at 100 dpi: A4 is 827 x 1169, inside the margins
  // 627 x 969 (aspect 0.647) in portrait and 969 x 627 in landscape.
  struct Row {
    const char* Name;
    int W, H;
    bool Landscape;
  };
  const Row rows[] = {
      {"3:2 photo, portrait page", 60, 40, false},
      {"2:3 photo, portrait page", 40, 60, false},
      {"3:2 photo, landscape page", 60, 40, true},
      {"2:3 photo, landscape page", 40, 60, true},
      // Narrower than the page (0.707) but wider than the area inside its
      // margins: the width is what bounds it.
      {"0.68 photo, portrait page", 68, 100, false},
      {"square, landscape page", 50, 50, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    SetPicture(r.W, r.H);
    Run([&](TQVTPrint* d) {
      Click(r.Landscape ? d->Album : d->Book, 4, 4);
      Click(d->Fit, 4, 4);
      const double W = d->PrintView->Bitmap()->Width(), H = d->PrintView->Bitmap()->Height();
      const TFloatRectRec l = Loc(d);
      const double w = l.Right - l.Left, h = l.Bottom - l.Top;
      // The picture's proportion, within a pixel.
      EXPECT_NEAR(w, h * r.W / r.H, 1.0);
      // Inside the margins, touching them on one axis.
      EXPECT_NEAR(l.Left, 100, 0.01);
      EXPECT_NEAR(l.Top, 100, 0.01);
      EXPECT_LE(l.Right, W - 100 + 0.01);
      EXPECT_LE(l.Bottom, H - 100 + 0.01);
      EXPECT_TRUE(std::abs(l.Right - (W - 100)) < 0.01 || std::abs(l.Bottom - (H - 100)) < 0.01);
      // The size fields show the same proportion.
      EXPECT_NEAR(d->ImageWidth->Value() / d->ImageHeight->Value(), double(r.W) / r.H, 0.01);
    });
  }
}

TEST_F(PrintLayout, SizeFieldsMoveTheLayerKeepingTheProportion) {
  Run([&](TQVTPrint* d) {
    Click(d->Fit, 4, 4);
    ASSERT_TRUE(d->propos->Checked());
    d->ImageWidth->SetText("8");
    // 8 cm at 100 dpi is 314.96 pixels; the height follows by 40 : 30.
    EXPECT_EQ(d->ImageHeight->Text(), "6.00");
    const TFloatRectRec r = Loc(d);
    EXPECT_NEAR(r.Right - r.Left, 8 * 100 / 2.54, 0.01);
    EXPECT_NEAR(r.Bottom - r.Top, 6 * 100 / 2.54, 0.01);
    d->ImageHeight->SetText("3");
    EXPECT_EQ(d->ImageWidth->Text(), "4.00");
    d->propos->SetChecked(false);
    d->Mera->SetItemIndex(1);
    d->Mera->OnChange(d->Mera);
    d->ImageWidth->SetText("2");
    EXPECT_EQ(d->ImageHeight->Text(), "1.18");  // 3 cm shown in inches
    EXPECT_NEAR(Loc(d).Right - Loc(d).Left, 200, 0.01);
  });
}

TEST_F(PrintLayout, CtrlDraggingAHandleResizesAboutTheCentre) {
  Run([&](TQVTPrint* d) {
    Click(d->Fit, 4, 4);
    d->propos->SetChecked(false);
    const TFloatRectRec before = Loc(d);
    const double cx = (before.Left + before.Right) / 2, cy = (before.Top + before.Bottom) / 2;
    // The right edge's grip, dragged 30 view pixels to the right with Ctrl held.
    const TFloatRectRec a = d->RubberBand()->GetAdjustedLocation();
    const TPoint grip(int32_t(a.Right) - 1, int32_t((a.Top + a.Bottom) / 2));
    const double s = d->PrintView->Scale();
    InputKey(VK_CONTROL, true);
    Press(d->PrintView, grip.X, grip.Y);
    MoveTo(d->PrintView, grip.X + 15, grip.Y);
    MoveTo(d->PrintView, grip.X + 30, grip.Y);
    Release(d->PrintView, grip.X + 30, grip.Y);
    InputKey(VK_CONTROL, false);
    Pump();
    const TFloatRectRec after = Loc(d);
    EXPECT_GT(after.Right, before.Right + 20 / s);
    EXPECT_NEAR((after.Left + after.Right) / 2, cx, 0.5);
    EXPECT_NEAR((after.Top + after.Bottom) / 2, cy, 0.5);
    EXPECT_NEAR(after.Bottom - after.Top, before.Bottom - before.Top, 0.5);
    EXPECT_TRUE(d->Custom->Checked());
    // Without a key held the band resizes freely from the dragged side.
    const TFloatRectRec free0 = Loc(d);
    const TFloatRectRec a2 = d->RubberBand()->GetAdjustedLocation();
    const TPoint grip2(int32_t(a2.Right) - 1, int32_t((a2.Top + a2.Bottom) / 2));
    Press(d->PrintView, grip2.X, grip2.Y);
    MoveTo(d->PrintView, grip2.X + 20, grip2.Y);
    Release(d->PrintView, grip2.X + 20, grip2.Y);
    EXPECT_NEAR(Loc(d).Left, free0.Left, 0.01);
    EXPECT_GT(Loc(d).Right, free0.Right);
  });
}

TEST_F(PrintLayout, TheResizingEventAloneKeepsTheCentreAndAMinimumSize) {
  Run([&](TQVTPrint* d) {
    Click(d->Fill, 4, 4);
    const TFloatRectRec old{100, 200, 300, 400};
    struct Row {
      TRubberbandDragState Drag;
      TShiftState Shift;
      TFloatRectRec New, Expected;
    };
    const Row rows[] = {
        {rdsSizeR, {ssCtrl}, {100, 200, 350, 400}, {50, 200, 350, 400}},
        {rdsSizeTL, {ssCtrl}, {90, 180, 300, 400}, {90, 180, 310, 420}},
        {rdsSizeB, {ssCtrl}, {100, 200, 300, 150}, {100, 298, 300, 302}},
        {rdsSizeR, {}, {100, 200, 350, 400}, {100, 200, 350, 400}},
        {rdsMove, {ssCtrl}, {110, 210, 310, 410}, {110, 210, 310, 410}},
        {rdsSizeR, {ssShift}, {100, 200, 350, 400}, {100, 200, 350, 400}},
    };
    for (const Row& r : rows) {
      TFloatRectRec n = r.New;
      d->RBResizing(d->RubberBand(), old, n, r.Drag, r.Shift);
      ExpectRect(n, r.Expected.Left, r.Expected.Top, r.Expected.Right, r.Expected.Bottom);
    }
  });
}

TEST_F(PrintLayout, ScaleFieldAndWheelZoom) {
  Run([&](TQVTPrint* d) {
    // What the user typed, as the field's change reports it.
    auto typed = [d](const std::string& Text) {
      d->ScaleCombo->SetText(Text);
      d->ScaleCombo->OnChange(d->ScaleCombo);
    };
    typed("250");
    EXPECT_FLOAT_EQ(d->PrintView->Scale(), 2.5f);
    EXPECT_EQ(d->ScaleCombo->Text(), "250%");
    EXPECT_EQ(d->ScaleCombo->SelStart(), 3);
    for (const char* bad : {"3000", "abc", "0", "25 0 %x"}) {
      typed(bad);
      EXPECT_FLOAT_EQ(d->PrintView->Scale(), 2.5f) << bad;
      EXPECT_EQ(d->ScaleCombo->Text(), "250%") << bad;
    }
    // An empty field waits for the user's digits.
    typed(" %");
    EXPECT_FLOAT_EQ(d->PrintView->Scale(), 2.5f);
    EXPECT_EQ(d->ScaleCombo->Text(), " %");
    typed("1 5 %");
    EXPECT_FLOAT_EQ(d->PrintView->Scale(), 0.15f);
    typed("250");
    bool handled = false;
    d->PrintViewMouseWheelUp(d->PrintView, {}, TPoint(), handled);
    EXPECT_NEAR(d->PrintView->Scale(), 2.75, 1e-5);
    EXPECT_EQ(d->ScaleCombo->Text(), "275%");
    d->PrintViewMouseWheelDown(d->PrintView, {}, TPoint(), handled);
    EXPECT_NEAR(d->PrintView->Scale(), 2.5, 1e-5);
    typed("1900");
    d->PrintViewMouseWheelUp(d->PrintView, {}, TPoint(), handled);
    EXPECT_FLOAT_EQ(d->PrintView->Scale(), 20.0f);
    d->PrintViewMouseWheelUp(d->PrintView, {}, TPoint(), handled);
    EXPECT_FLOAT_EQ(d->PrintView->Scale(), 20.0f);
    // The wheel over the page zooms as well.
    typed("100");
    d->PrintView->SetFocus();
    Wheel(d->PrintView, 120, 50, 50);
    EXPECT_NE(d->PrintView->Scale(), 1.0f);
  });
}

TEST_F(PrintLayout, TenCentimetresAt600DpiPrint2362PixelsWithTheCopies) {
  // A solid red picture on a 600-dpi printer with a short, wide page.
  F->ImgView->Bitmap()->SetSize(40, 10);
  F->ImgView->Bitmap()->ClearWith(0xFFFF0000u);
  F->ImgView->Changed();
  TRecordingPrinter* rec = AddRecorder(600, TSize{2600, 300});
  Run([&](TQVTPrint* d) {
    ChoosePrinter(d, "Recording Printer");
    Click(d->Fit, 4, 4);
    d->propos->SetChecked(false);
    d->ImageWidth->SetText("10");
    d->ImageHeight->SetText("0.5");
    d->Edit1->SetText("3");
    Click(d->Button1, 5, 5);
    EXPECT_EQ(d->ModalResult, mrOk);
    EXPECT_EQ(d->Prog->Position(), 5);
  });
  ASSERT_EQ(rec->Pages.size(), 1u);
  EXPECT_EQ(rec->Copies, 3);
  const TPrintedPage& p = rec->Pages[0];
  ASSERT_EQ(p.Width, 2600);
  const int y = 150;
  int first = -1, last = -1;
  for (int x = 0; x < p.Width; ++x) {
    const uint8_t* px = &p.Rgb[(size_t(y) * p.Width + x) * 3];
    if (px[0] == 255 && px[1] == 0 && px[2] == 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  EXPECT_EQ(first, 100);
  EXPECT_EQ(last - first + 1, 2362);
}

TEST_F(PrintLayout, TheVirtualPrintersPdfShowsThePictureOnTheLayersRectangle) {
  if (!HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  F->ImgView->Bitmap()->SetSize(30, 20);
  F->ImgView->Bitmap()->ClearWith(0xFF2040C0u);
  F->ImgView->Changed();
  const std::string pdf = PathOf("page.pdf");
  F->SetPrintFile(pdf);
  TFloatRectRec placed{};
  Run([&](TQVTPrint* d) {
    Click(d->Fit, 4, 4);
    placed = Loc(d);
    Click(d->Button1, 5, 5);
  });
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string png = PathOf("page");
  ASSERT_TRUE(RunCommand("pdftoppm -r 100 -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(png)).Ok());
  RgbaImage page = ReadPng(png + ".png");
  ASSERT_EQ(page.Width, 827);
  const TRect r(Round(placed.Left), Round(placed.Top), Round(placed.Right), Round(placed.Bottom));
  for (int y = 0; y < page.Height; y += 3)
    for (int x = 0; x < page.Width; x += 3) {
      const uint8_t* p = page.Pixel(x, y);
      const bool inside = x >= r.Left + 1 && x < r.Right - 1 && y >= r.Top + 1 && y < r.Bottom - 1;
      const bool outside = x < r.Left - 1 || x >= r.Right + 1 || y < r.Top - 1 || y >= r.Bottom + 1;
      if (inside) {
        ASSERT_NEAR(p[0], 0x20, 3) << x << "," << y;
        ASSERT_NEAR(p[1], 0x40, 3);
        ASSERT_NEAR(p[2], 0xC0, 3);
      } else if (outside) {
        ASSERT_GE(p[0], 252) << "not white at " << x << "," << y;
        ASSERT_GE(p[1], 252);
        ASSERT_GE(p[2], 252);
      }
    }
}

TEST_F(PrintLayout, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string pdf = PathOf("page.pdf");
  F->SetPrintFile(pdf);
  WriteAll(pdf, "earlier print");
  std::vector<std::string> asked;
  Run([&](TQVTPrint* d) {
    for (int answer : {IDNO, IDYES}) {
      QueueAnswer([&, answer](TModalRequest& r) {
        asked.push_back(r.Text);
        // Asked as Save As asks: No is the default answer.
        EXPECT_EQ(r.Caption, "Print");
        EXPECT_EQ(r.Flags, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));
        return int32_t(answer);
      });
      d->ModalResult = mrNone;
      Click(d->Button1, 5, 5);
      if (answer == IDNO) {
        EXPECT_EQ(d->ModalResult, mrNone) << "the dialog stays open";
        EXPECT_EQ(ReadAll(pdf), "earlier print");
      }
    }
  });
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "page.pdf already exists.\nDo you want to replace it?");
  EXPECT_EQ(ReadAll(pdf).rfind("%PDF-", 0), 0u) << "replaced after Yes";
  // A new file is written without a question.
  std::filesystem::remove(pdf);
  Run([&](TQVTPrint* d) { Click(d->Button1, 5, 5); });
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(pdf));
}

TEST_F(PrintLayout, AFailingDeviceLeavesNoFileAndTheDialogOpen) {
  // The virtual printer cannot write into a folder that does not exist.
  const std::string pdf = PathOf("missing/page.pdf");
  F->SetPrintFile(pdf);
  TRecordingPrinter* rec = AddRecorder(100, TSize{400, 500});
  rec->Fail = true;
  std::vector<std::string> messages;
  Run([&](TQVTPrint* d) {
    for (int printer : {0, 1}) {
      d->MyPrinters->SetItemIndex(printer);
      d->MyPrinters->OnChange(d->MyPrinters);
      QueueAnswer([&](TModalRequest& r) {
        messages.push_back(r.Text);
        return int32_t(IDOK);
      });
      Click(d->Button1, 5, 5);
      EXPECT_EQ(d->ModalResult, mrNone) << "the dialog stays open";
      EXPECT_EQ(d->Prog->Position(), 0);
      EXPECT_FALSE(Printer()->Printing());
    }
    d->ModalResult = mrCancel;
  });
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_EQ(rec->Ended, 0);
  EXPECT_EQ(rec->Aborted, 1);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("The printer is out of paper"), std::string::npos) << messages[1];
}

TEST_F(PrintLayout, CloseEmptiesThePreviewAndTheFlattenedPicture) {
  Run([&](TQVTPrint* d) { EXPECT_FALSE(d->PrintView->Bitmap()->Empty()); });
  EXPECT_TRUE(QVTPrint->PrintView->Bitmap()->Empty());
  EXPECT_EQ(QVTPrint->PrintView->Layers()->Count(), 0);
  EXPECT_TRUE(F->FlattenedPicture->Empty());
  // Without a picture there is nothing to lay out.
  F->ImgView->Bitmap()->Delete();
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    return int32_t(IDOK);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPrintLayout));
}

}  // namespace printlayout_test
