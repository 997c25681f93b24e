// The parameters preview dialog, driven headless inside its modal loop
// through TPictorIO::DoPreviews and OnIOPreview: the page set, the pages
// shown for every registered format, filling and reading each page, the
// handlers' couplings, storing (OK, Apply, Cancel, page change), the
// encoded sizes and results against our own writers and readers, the
// progress, the colour panels through the modal gate, the captions in
// every language, the backgrounds, and the work bitmap left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "imagelib/core/pictorpalette.h"
#include "imagelib/io/iopreviews.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/HeadlessHarness.h"

namespace iopreviews_test_cpp {

// A 24-bit picture with many colours: smooth ramps and a few hard edges.
void Paint(TIEBitmap* b, int32_t W, int32_t H) {
  // The picture depends on the size alone, so two calls with the same size give equal pixels.
  // SizesAndResultsMatchOurWritersAndReaders relies on this for its second component.
  b->Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->Scanline(y));
    for (int32_t x = 0; x < W; ++x) {
      // The divisor is at least 1, so a picture one pixel wide does not divide by zero. With W =
      // 48 the ramp runs from 0 at x = 0 to 255 at x = 47.
      row[3 * x] = uint8_t(x * 255 / std::max(1, W - 1));                      // blue
      row[3 * x + 1] = uint8_t(y * 255 / std::max(1, H - 1));                  // green
      // Squares of 8 x 8 pixels alternate between a flat 200 and a pattern of x * y, which gives
      // both hard edges and many colours. At (8, 0) the sum 1 + 0 is odd and red is 200; at (3, 5)
      // it is 15.
      row[3 * x + 2] = uint8_t(((x / 8 + y / 8) % 2) ? 200 : (x * y) % 256);   // red
    }
  }
}

// Packs each pixel as 0xRRGGBB into a set, so the size of the set is the number of different
// colours in use.
std::set<uint32_t> Colours(TIEBitmap* b) {
  std::set<uint32_t> s;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TIEColorTripleRec c = b->GetPixelAsRGB(x, y);
      s.insert(uint32_t(c.rgbtRed) << 16 | uint32_t(c.rgbtGreen) << 8 | c.rgbtBlue);
    }
  return s;
}

// Compares by RGB value, so bitmaps of different pixel formats can be equal. The sizes are
// compared first because the loops use a's bounds to read b.
bool SamePixels(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x)
      if (!(a->GetPixelAsRGB(x, y) == b->GetPixelAsRGB(x, y))) return false;
  return true;
}

// The names of the parameter fields that differ between A and B.
std::set<std::string> Differences(TIOParamsVals& A, TIOParamsVals& B) {
  std::set<std::string> d;
// IE_PARAMS_FIELDS expands this once per field, so a field added to that list is compared without
// a change here. The three indexes after it are compared by hand. The names come from #Name, so
// the expected sets in the tests spell them as in the code.
#define IE_COMPARE_FIELD(Type, Name, Default, Save) \
  if (!(A.Name == B.Name)) d.insert(#Name);
  IE_PARAMS_FIELDS(IE_COMPARE_FIELD)
#undef IE_COMPARE_FIELD
  if (A.ImageIndex != B.ImageIndex) d.insert("ImageIndex");
  if (A.TIFFPageIndex != B.TIFFPageIndex) d.insert("TIFFPageIndex");
  if (A.GIFFrameIndex != B.GIFFrameIndex) d.insert("GIFFrameIndex");
  return d;
}

// Holds one component with a painted 48 x 32 picture and the helpers that act as the user of the
// dialog. The members are public because the case tables call ShowPage and Pick through a Previews
// pointer from lambdas.
class Previews : public headless::HeadlessTest {
 public:
  void SetUp() override {
    // Runs before the component is made, since Application becomes its owner.
    HeadlessTest::SetUp();
    io = new TPictorIO(Application);
    Paint(io->WorkBitmap(), 48, 32);
    // The file type decides which page opens first, and the two settings below decide the page
    // variant and the captions. They are fixed here so that a test changes just what it is about.
    io->Params()->FileType = iefJPEG;
    io->SimplifiedParamsDialogs = false;
    io->MsgLanguage = msEnglish;
  }
  void TearDown() override {
    // The component goes while its owner, Application, is still there; the harness is torn down
    // after it.
    delete io;
    HeadlessTest::TearDown();
  }

  // Opens the dialog on Pages; Drive runs inside the modal loop and returns
  // the modal result. Returns DoPreviews' answer.
  bool Open(TIEPreviewPages Pages, const std::function<int32_t(TfIOPreviews*)>& Drive) {
    // The order is: OnIOPreview hands over the form, the queued answer runs when the dialog enters
    // its modal loop, and DoPreviews returns once Drive has given a result. The answer must be
    // queued before DoPreviews, which does not return until the dialog is closed.
    TfIOPreviews* seen = nullptr;
    io->OnIOPreview = [&](TObject*, TCustomForm* Form) { seen = dynamic_cast<TfIOPreviews*>(Form); };
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, seen);
      // Lets the messages posted while the form was shown be handled before Drive looks at the
      // controls.
      Pump();
      return Drive(seen);
    });
    const bool result = io->DoPreviews(Pages);
    // Fails when DoPreviews came back without handing over a form, so Open is for cases where the
    // dialog has to appear.
    EXPECT_NE(seen, nullptr);
    return result;
  }
  // Clicks the real OK button, so its handler stores the page. Returning mrOk directly would close
  // the dialog without that click.
  int32_t Ok(TfIOPreviews* f) {
    Click(f->Button1, 5, 5);
    return f->ModalResult;
  }
  // The user clicks the tab of Page.
  void ShowPage(TfIOPreviews* f, TTabSheet* Page) {
    // TabIndex counts visible tabs, so the rectangle is right even when the other variant of the
    // pages is hidden. The click lands in its middle.
    const TRect r = f->PageControl1->TabRect(Page->TabIndex());
    Click(f->PageControl1, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // An ASSERT in a helper leaves only the helper; the calling test goes on with the page that is
    // active.
    ASSERT_EQ(f->PageControl1->ActivePage(), Page);
  }
  // No selection becomes "(none)", so a table can expect it like any other text.
  static std::string Item(TComboBox* c) {
    return c->ItemIndex() >= 0 ? c->Items()->Strings(c->ItemIndex()) : std::string("(none)");
  }
  static int32_t IndexOf(TComboBox* c, const std::string& s) { return c->Items()->IndexOf(s); }
  void Pick(TComboBox* c, const std::string& s) {
    const int32_t i = IndexOf(c, s);
    ASSERT_GE(i, 0) << s;
    // Takes the user's path: setting ItemIndex in code would not fire the change handlers that
    // these tests are about.
    c->SelectByUser(i);
    Pump();
  }

  TPictorIO* io = nullptr;
};

// ---------------------------------------------------------------------------
// Page set and the pages shown

TEST_F(Previews, SetupPagesAddsTheCurrentPage) {
  struct TCase {
    TIEFileFormatKind FileType;
    TIEPreviewPages In, Out;
    bool Result;
  };
  // The page of the current format joins the set only when ieppCurrent is in it, and ieppCurrent
  // itself stays. The result tells whether a page is left to show: ICO with ieppCurrent alone
  // gives false, ICO with ieppGIF added gives true. PNG with ieppJPEG keeps just the JPEG page.
  // Both JPEG 2000 types lead to one page.
  const TCase cases[] = {
      {iefPNG, ieppCurrent, ieppCurrent | ieppPNG, true},
      {iefTIFF, ieppCurrent, ieppCurrent | ieppTIFF, true},
      {iefGIF, ieppCurrent, ieppCurrent | ieppGIF, true},
      {iefJPEG, ieppCurrent, ieppCurrent | ieppJPEG, true},
      {iefPCX, ieppCurrent, ieppCurrent | ieppPCX, true},
      {iefBMP, ieppCurrent, ieppCurrent | ieppBMP, true},
      {iefTGA, ieppCurrent, ieppCurrent | ieppTGA, true},
      {iefJ2000, ieppCurrent, ieppCurrent | ieppJ2000, true},
      {iefJ2000Stream, ieppCurrent, ieppCurrent | ieppJ2000, true},
      {iefICO, ieppCurrent, ieppCurrent, false},
      {iefUnknown, ieppCurrent, ieppCurrent, false},
      {iefICO, ieppCurrent | ieppGIF, ieppCurrent | ieppGIF, true},
      {iefICO, ieppAll, ieppAll, true},
      {iefPNG, ieppJPEG, ieppJPEG, true},
  };
  auto* f = new TfIOPreviews(Application);
  // DoPreviews is not used here, so the form is completed and given its parameters by hand.
  f->AfterConstruction();
  f->Params = io->Params();
  for (const TCase& c : cases) {
    // The form holds a pointer to these parameters, so the new file type is what SetupPages sees.
    io->Params()->FileType = c.FileType;
    EXPECT_EQ(f->SetupPages(c.In), c.Result) << c.FileType << " " << c.In;
    EXPECT_EQ(f->Pages, c.Out) << c.FileType << " " << c.In;
  }
  delete f;
}

TEST_F(Previews, DoPreviewsWithoutShowing) {
  // A handler that takes over answers True and nothing is shown.
  int calls = 0;
  io->OnDoPreviews = [&](TObject* Sender, bool& Handled) {
    EXPECT_EQ(Sender, io);
    ++calls;
    Handled = true;
  };
  // The answer is the handler's: true, although no dialog was opened and nothing was stored.
  EXPECT_TRUE(io->DoPreviews(ieppAll));
  EXPECT_EQ(calls, 1);
  // One that declines lets the dialog open.
  io->OnDoPreviews = [&](TObject*, bool& Handled) {
    ++calls;
    Handled = false;
  };
  // False comes from the Cancel inside the dialog, not from the handler.
  EXPECT_FALSE(Open(ieppAll, [](TfIOPreviews*) { return int32_t(mrCancel); }));
  EXPECT_EQ(calls, 2);
  // Removed so that the refusals below come from DoPreviews itself.
  io->OnDoPreviews = nullptr;
  // A file type without a page and only the current page asked for.
  for (TIEFileFormatKind t : {iefICO, iefUnknown}) {
    io->Params()->FileType = t;
    EXPECT_FALSE(io->DoPreviews(ieppCurrent));
  }
  // No image.
  io->Params()->FileType = iefPNG;
  io->WorkBitmap()->Allocate(0, 0, ie24RGB);
  EXPECT_FALSE(io->DoPreviews(ieppAll));
  // The declined handler's dialog is the single modal request of the whole test, so none of the
  // other calls opened one.
  EXPECT_TRUE(Requests.size() == 1u);
}

TEST_F(Previews, CurrentPngShowsOnlyThePngPage) {
  io->Params()->FileType = iefPNG;
  // The component asks for ieppCurrent with PNG, which SetupPages turns into the PNG page and no
  // other.
  Open(ieppCurrent, [&](TfIOPreviews* f) {
    EXPECT_EQ(f->PageControl1->TabCaptions(), std::vector<std::string>{"PNG"});
    EXPECT_EQ(f->PageControl1->ActivePage(), f->TabSheetPNG1);
    return int32_t(mrCancel);
  });
}

TEST_F(Previews, VisiblePagesAndActivePageForEveryFormat) {
  for (bool simplified : {false, true}) {
    io->SimplifiedParamsDialogs = simplified;
    int32_t seenFormats = 0;
    // Tries every id below 64 and skips those not registered. The count after the loop is compared
    // with the registry's own, so a format with a higher id would make the test fail instead of
    // being passed over.
    for (TIEFileFormatKind id = 0; id < 64; ++id) {
      if (!IEFindFileFormatById(id)) continue;
      ++seenFormats;
      io->Params()->FileType = id;
      Open(ieppAll, [&](TfIOPreviews* f) {
        // The captions are the same in both modes, because a simplified page bears the caption of
        // the page it replaces. Which variant is meant shows only in the page objects checked
        // below.
        EXPECT_EQ(f->PageControl1->TabCaptions(),
                  (std::vector<std::string>{"JPEG", "TIFF", "GIF", "BMP", "PCX", "PNG", "TGA", "JPEG2000"}));
        TTabSheet* expected = nullptr;
        switch (id) {
          case iefJPEG: expected = simplified ? f->TabSheetJPEG2 : f->TabSheetJPEG1; break;
          case iefTIFF: expected = simplified ? f->TabSheetTIFF2 : f->TabSheetTIFF1; break;
          case iefGIF: expected = simplified ? f->TabSheetGIF2 : f->TabSheetGIF1; break;
          case iefBMP: expected = f->TabSheetBMP1; break;
          case iefPCX: expected = f->TabSheetPCX1; break;
          case iefPNG: expected = f->TabSheetPNG1; break;
          case iefTGA: expected = f->TabSheetTGA1; break;
          case iefJ2000:
          case iefJ2000Stream: expected = f->TabSheetJ20001; break;
          // Without a page of its own the page control keeps its first
          // page, or shows the first page of the set.
          default: expected = simplified ? f->TabSheetJPEG2 : f->TabSheetJPEG1; break;
        }
        // With SimplifiedParamsDialogs on, JPEG, TIFF and GIF open their second page; BMP, PCX,
        // PNG, TGA and JPEG 2000 have one page for both modes.
        EXPECT_EQ(f->PageControl1->ActivePage(), expected) << "format " << id << " simplified " << simplified;
        for (TTabSheet* t : {f->TabSheetJPEG1, f->TabSheetTIFF1, f->TabSheetGIF1})
          EXPECT_EQ(t->TabVisible(), !simplified);
        for (TTabSheet* t : {f->TabSheetJPEG2, f->TabSheetTIFF2, f->TabSheetGIF2})
          EXPECT_EQ(t->TabVisible(), simplified);
        return int32_t(mrCancel);
      });
    }
    EXPECT_EQ(seenFormats, IEFileFormatCount());
  }
}

TEST_F(Previews, SimplifiedLayout) {
  io->SimplifiedParamsDialogs = true;
  io->Params()->FileType = iefPNG;
  Open(ieppAll, [&](TfIOPreviews* f) {
    EXPECT_TRUE(f->Simplified);
    // The simplified dialog is lower: the page control shrinks from 217 to 122, and the controls
    // under it move up with it.
    EXPECT_EQ(f->PageControl1->Height(), 122);
    EXPECT_EQ(f->Height(), 360);
    EXPECT_EQ(f->chkLockPreview->Top(), 302);
    // These controls lie on pages without a simplified variant, so they are hidden one by one. The
    // list's type is spelled out because the members are of different control classes.
    for (TControl* c : std::initializer_list<TControl*>{f->Label54, f->Panel1, f->GroupBox3, f->Label63, f->Panel5,
                                                         f->Label64, f->Edit13, f->Label65, f->Edit14, f->Label71,
                                                         f->ComboBox15})
      EXPECT_FALSE(c->Visible()) << c->Name();
    // The size labels of those pages move up into the room the hidden controls leave: captions at
    // 61, values at 77.
    for (TIEPreviewsSizeLabels* s : {&f->SizesBMP, &f->SizesPCX, &f->SizesPNG, &f->SizesTGA, &f->SizesJ2000}) {
      EXPECT_EQ(s->OriginalCaption->Top(), 61);
      EXPECT_EQ(s->CompressedCaption->Top(), 61);
      EXPECT_EQ(s->OriginalValue->Top(), 77);
      EXPECT_EQ(s->CompressedValue->Top(), 77);
    }
    return int32_t(mrCancel);
  });
  io->SimplifiedParamsDialogs = false;
  // A form is made for each DoPreviews call, so nothing of the simplified layout may remain in
  // this one.
  Open(ieppAll, [&](TfIOPreviews* f) {
    EXPECT_EQ(f->PageControl1->Height(), 217);
    EXPECT_EQ(f->ClientHeight(), 425);
    EXPECT_TRUE(f->GroupBox3->Visible());
    EXPECT_NE(f->SizesPNG.OriginalCaption->Top(), 61);
    EXPECT_NE(f->chkLockPreview->Top(), 302);
    return int32_t(mrCancel);
  });
}

TEST_F(Previews, OptionsOfTheComponent) {
  for (bool lock : {false, true})
    for (bool apply : {false, true}) {
      // Cleared in every round, as the set would otherwise keep the options of the round before.
      io->PreviewsParams = {};
      if (lock) io->PreviewsParams.Include(ioppDefaultLockPreview);
      if (apply) io->PreviewsParams.Include(ioppApplyButton);
      // The value has to reach three places: the component, its work bitmap and the form checked
      // below. A form made on its own starts with 1, so 0 shows that it was handed over.
      io->SetBWConversion(0);
      EXPECT_EQ(io->BWConversion(), 0);
      EXPECT_EQ(io->WorkBitmap()->BWConversion, 0);
      Open(ieppAll, [&](TfIOPreviews* f) {
        EXPECT_EQ(f->chkLockPreview->Checked(), lock);
        // While the preview is locked the result follows the changes, so the button that asks for
        // it is disabled.
        EXPECT_EQ(f->Button3->Enabled(), !lock);
        EXPECT_EQ(f->Button4->Visible(), apply);
        // Even where it is visible, "&Apply" stays disabled until something is edited.
        EXPECT_FALSE(f->Button4->Enabled());
        EXPECT_EQ(f->Params, io->Params());
        EXPECT_EQ(f->BWConversion, 0);
        // The form is made with "Parameters preview"; the capital P shows that the English words
        // were put in when it was opened.
        EXPECT_EQ(f->Caption(), "Parameters Preview");
        // The result is computed once, "Lock Preview" or not.
        EXPECT_NE(f->SizesJPEG1.CompressedValue->Caption(), "---");
        EXPECT_EQ(f->SizesJPEG1.OriginalValue->Caption(), "4608 bytes");  // 144 x 32
        // Unchecking the box enables "&Preview", checking it disables it.
        f->chkLockPreview->SetChecked(!lock);
        // The box was just set to !lock, so the button's state is now the opposite of the one
        // above.
        EXPECT_EQ(f->Button3->Enabled(), lock);
        return int32_t(mrCancel);
      });
    }
}

// ---------------------------------------------------------------------------
// Filling the pages

TEST_F(Previews, TiffColoursShown) {
  struct TCase {
    int32_t Photometric, Spp, Bps;
    const char* Colours;
  };
  // The photometric value is looked at together with the samples: 4 bits are 16 colours for a
  // palette (3) but 256 for grey (1), and 1 bit is B/W for grey but 16M for RGB (2). RGB of 16
  // bits per sample matches no item and leaves the list without a selection.
  const TCase cases[] = {
      {1, 1, 16, "256"},  // 16-bit grey
      {0, 1, 8, "256"},  {1, 1, 1, "B/W"},  {1, 1, 4, "256"},  {2, 3, 8, "16M"},  {2, 1, 1, "16M"},
      {3, 1, 8, "256"},  {3, 1, 4, "16"},   {3, 1, 1, "16M"},  {5, 4, 8, "16M"},  {6, 1, 8, "16M"},
      {7, 3, 8, "16M"},  {4, 1, 16, "65536"}, {2, 3, 16, "(none)"},
  };
  io->Params()->FileType = iefTIFF;
  for (const TCase& c : cases) {
    io->Params()->TIFFPhotometric = uint8_t(c.Photometric);
    io->Params()->SamplesPerPixel = c.Spp;
    io->Params()->BitsPerSample = c.Bps;
    Open(ieppAll, [&](TfIOPreviews* f) {
      EXPECT_EQ(Item(f->ComboBox4), c.Colours) << c.Photometric << " " << c.Spp << " " << c.Bps;
      // The photometric list is in the order of the TIFF values, so the index is the value itself.
      EXPECT_EQ(f->ComboBox3->ItemIndex(), c.Photometric);
      return int32_t(mrCancel);
    });
  }
}

TEST_F(Previews, PagesFilledFromTheParameters) {
  // A reference to the component's own parameters: changes made through it while the dialog is
  // open are seen the next time a page is filled.
  TIOParamsVals& p = *io->Params();
  p.JPEGQuality = 33;
  p.JPEGDCTMethod = 2;
  p.JPEGColorSpace = 3;
  p.JPEGSmoothing = 7;
  p.JPEGProgressive = true;
  // The page shows the rate in thousandths, so 0.25 appears as 250 in both the edit and the track
  // bar.
  p.J2000Rate = 0.25;
  p.J2000ColorSpace = 2;
  p.TIFFCompression = 8;
  p.TIFFPageIndex = 4;
  p.TIFFDocumentName = "doc";
  p.TIFFPageNumber = 2;
  p.TIFFPageTotal = 9;
  p.TIFFXPosition = 11;
  p.GIFFrameIndex = 6;
  p.GIFHasTransparentColor = false;
  p.GIFLeft = 3;
  p.GIFDelay = 12;
  p.PNGFilter = 2;
  p.PNGCompressionLevel = 9;
  p.TGAJobName = "job";
  p.TGACompressed = false;
  // One sample of 4 bits means 16 colours. GIF, BMP and PCX show it as 16, while PNG and TGA show
  // 256.
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 4;
  p.BMPCompression = 1;
  Open(ieppAll, [&](TfIOPreviews* f) {
    EXPECT_EQ(f->Edit22->Text(), "33");
    EXPECT_EQ(f->TrackBar13->Position(), 33);
    EXPECT_EQ(Item(f->ComboBox1), "FLOAT");
    EXPECT_EQ(Item(f->ComboBox13), "CMYK");
    EXPECT_EQ(f->Edit23->Text(), "7");
    EXPECT_TRUE(f->CheckBox3->Checked());
    // Filling the page sets many controls, and none of that may count as an edit.
    EXPECT_FALSE(f->Button4->Enabled());
    // A DCT method outside the list keeps the one before.
    p.JPEGDCTMethod = 5;
    // A page is filled when it is opened, so going to another page and back makes the JPEG page
    // read the changed parameter.
    ShowPage(f, f->TabSheetJ20001);
    EXPECT_EQ(f->Edit15->Text(), "250");
    EXPECT_EQ(f->TrackBar1->Position(), 250);
    EXPECT_EQ(Item(f->ComboBox15), "YCbCr");
    ShowPage(f, f->TabSheetJPEG1);
    EXPECT_EQ(Item(f->ComboBox1), "FLOAT");
    // The working copy keeps 2 as well, so the list and the value that OK would store still agree.
    EXPECT_EQ(f->Work.JPEGDCTMethod, 2);
    ShowPage(f, f->TabSheetTIFF1);
    EXPECT_EQ(Item(f->ComboBox2), "PACKBITS");
    EXPECT_EQ(f->Edit1->Text(), "4");
    EXPECT_EQ(f->Edit4->Text(), "doc");
    EXPECT_EQ(f->Edit7->Text(), "2");
    EXPECT_EQ(f->Edit8->Text(), "9");
    EXPECT_EQ(f->Edit2->Text(), "11");
    ShowPage(f, f->TabSheetGIF1);
    EXPECT_EQ(Item(f->ComboBox5), "16");
    EXPECT_EQ(f->Edit9->Text(), "6");
    EXPECT_EQ(f->Edit10->Text(), "3");
    EXPECT_EQ(f->Edit12->Text(), "12");
    // Without a transparent colour there is nothing to choose, so the colour panel and its label
    // are disabled.
    EXPECT_FALSE(f->Panel3->Enabled());
    EXPECT_FALSE(f->Label34->Enabled());
    ShowPage(f, f->TabSheetBMP1);
    EXPECT_EQ(Item(f->ComboBox7), "16");
    EXPECT_EQ(Item(f->ComboBox6), "RLE");
    ShowPage(f, f->TabSheetPCX1);
    EXPECT_EQ(Item(f->ComboBox9), "16");
    ShowPage(f, f->TabSheetPNG1);
    EXPECT_EQ(Item(f->ComboBox10), "256");
    EXPECT_EQ(Item(f->ComboBox11), "Paeth");
    EXPECT_EQ(Item(f->ComboBox12), "Max");
    ShowPage(f, f->TabSheetTGA1);
    EXPECT_EQ(Item(f->ComboBox14), "256");
    EXPECT_EQ(f->Edit13->Text(), "job");
    EXPECT_FALSE(f->CheckBox1->Checked());
    // Colours no BMP or PCX item matches keep the item before.
    p.SamplesPerPixel = 4;
    p.BitsPerSample = 8;
    // Four samples of 8 bits have no PCX item, so the 16 from the first filling stays selected.
    ShowPage(f, f->TabSheetPCX1);
    EXPECT_EQ(Item(f->ComboBox9), "16");
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 2;
    ShowPage(f, f->TabSheetPCX1);
    EXPECT_EQ(Item(f->ComboBox9), "16");
    ShowPage(f, f->TabSheetPNG1);
    EXPECT_EQ(Item(f->ComboBox10), "256");
    p.SamplesPerPixel = 3;
    p.BitsPerSample = 16;
    ShowPage(f, f->TabSheetBMP1);
    EXPECT_EQ(Item(f->ComboBox7), "16");
    // PNG, unlike BMP, has an answer for three samples of 16 bits: it shows them as 16M.
    ShowPage(f, f->TabSheetPNG1);
    EXPECT_EQ(Item(f->ComboBox10), "16M");
    return int32_t(mrCancel);
  });
}

TEST_F(Previews, WithoutLzwTheListsLackIt) {
  // The encoder is a global pointer, and whether it is set decides if the compression lists offer
  // LZW.
  const TIETIFFLZWEncodeProc saved = IEDefaultTIFFLZWEncoder;
  io->Params()->FileType = iefTIFF;
  io->Params()->TIFFCompression = 5;
  // Puts the encoder back when the scope is left, also when an exception ends the test before the
  // assignment further down.
  struct TRestore {
    TIETIFFLZWEncodeProc P;
    ~TRestore() { IEDefaultTIFFLZWEncoder = P; }
  } restore{saved};
  IEDefaultTIFFLZWEncoder = nullptr;
  // Item and TIFF value are equal up to G4FAX, 4. From there they part: without LZW, JPEG is item
  // 5 with value 7 and ZIP item 7 with value 9.
  const std::vector<std::string> without = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D",
                                            "G4FAX",        "JPEG",    "PACKBITS", "ZIP"};
  Open(ieppAll, [&](TfIOPreviews* f) {
    EXPECT_EQ(f->ComboBox2->Items()->Count(), 8);
    for (int32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(f->ComboBox2->Items()->Strings(i), without[i]);
      // Both the normal and the simplified TIFF page have a compression list, and the two must
      // agree.
      EXPECT_EQ(f->ComboBox16->Items()->Strings(i), without[i]);
    }
    EXPECT_EQ(Item(f->ComboBox2), "PACKBITS");
    // The items map back past the missing one.
    for (auto [item, value] : std::vector<std::pair<int, int>>{{4, 4}, {5, 7}, {6, 8}, {7, 9}, {8, 0}, {-1, 0}})
      EXPECT_EQ(TfIOPreviews::IndexToTIFFCompression(item), value) << item;
    return int32_t(mrCancel);
  });
  // The next form builds its lists afresh, so LZW is back at item 5 and the items after it move up
  // by one.
  IEDefaultTIFFLZWEncoder = saved;
  Open(ieppAll, [&](TfIOPreviews* f) {
    EXPECT_EQ(f->ComboBox2->Items()->Count(), 9);
    EXPECT_EQ(f->ComboBox2->Items()->Strings(5), "LZW");
    EXPECT_EQ(Item(f->ComboBox2), "LZW");
    // With LZW in the list, JPEG (7) is item 6 and ZIP (9) item 8. Values without an item, such as
    // 6 or 200, fall back to item 0, UNCOMPRESSED.
    for (auto [value, item] :
         std::vector<std::pair<int, int>>{{5, 5}, {7, 6}, {8, 7}, {9, 8}, {6, 0}, {10, 0}, {11, 0}, {200, 0}})
      EXPECT_EQ(TfIOPreviews::TIFFCompressionToIndex(value), item) << value;
    return int32_t(mrCancel);
  });
}

// ---------------------------------------------------------------------------
// The handlers

TEST_F(Previews, TiffCouplings) {
  // Starting from the parameters, one user choice on one of the two TIFF
  // pages; then the lists and the working copy.
  struct TCase {
    bool Simplified;
    int32_t Photometric, Spp, Bps, Compression;  // the parameters
    // A pointer to member, since the table is built before any form exists. It is applied to the
    // open form with f->*c.List.
    TComboBox* TfIOPreviews::*List;
    const char* Choice;
    const char* Colours;       // the colour item after
    int32_t NewPhotometric, NewSpp, NewBps, NewCompression;
  };
  using F = TfIOPreviews;
  // Read a row as: start, choice, outcome. Row one begins with grey 1/1/8; picking RGB gives 16M
  // and 2/3/8. On the simplified page fax compressions force one sample of 1 bit with photometric
  // 1, and JPEG forces YCbCr, 6/3/8. The other way round, fax 3 drops to 0 when 256 colours are
  // chosen. JPEG 7 drops to 0 for 16 colours but stays for 256.
  const TCase cases[] = {
      // The photometric rules of the normal page.
      {false, 1, 1, 8, 0, &F::ComboBox3, "RGB", "16M", 2, 3, 8, 0},
      {false, 1, 1, 8, 0, &F::ComboBox3, "CMYK", "16M", 5, 4, 8, 0},
      {false, 1, 1, 8, 0, &F::ComboBox3, "YCBCR", "16M", 6, 3, 8, 0},
      {false, 1, 1, 8, 0, &F::ComboBox3, "CIELAB", "16M", 7, 3, 8, 0},
      {false, 2, 3, 8, 0, &F::ComboBox3, "RGBPALETTE", "256", 3, 1, 8, 0},
      {false, 2, 3, 8, 0, &F::ComboBox3, "TRANSPMASK", "16M", 4, 3, 8, 0},
      {false, 2, 3, 8, 0, &F::ComboBox3, "WHITEISZERO/Gray", "256", 0, 1, 8, 0},
      {false, 1, 1, 1, 0, &F::ComboBox3, "WHITEISZERO/Gray", "B/W", 0, 1, 1, 0},
      // The colour rules.
      {false, 2, 3, 8, 0, &F::ComboBox4, "B/W", "B/W", 1, 1, 1, 0},
      {false, 0, 1, 8, 0, &F::ComboBox4, "B/W", "B/W", 0, 1, 1, 0},
      {false, 2, 3, 8, 0, &F::ComboBox4, "16", "16", 3, 1, 4, 0},
      {false, 2, 3, 8, 0, &F::ComboBox4, "256", "256", 3, 1, 8, 0},
      {false, 6, 3, 8, 0, &F::ComboBox3, "CIELAB", "16M", 7, 3, 8, 0},
      {false, 1, 1, 8, 0, &F::ComboBox4, "256", "256", 1, 1, 8, 0},
      {false, 1, 1, 8, 0, &F::ComboBox4, "65536", "65536", 1, 1, 16, 0},
      {false, 1, 1, 1, 0, &F::ComboBox4, "16M", "16M", 1, 3, 8, 0},
      {false, 5, 4, 8, 0, &F::ComboBox4, "256", "256", 3, 1, 8, 0},
      // Compression alone.
      {false, 2, 3, 8, 0, &F::ComboBox2, "ZIP", "16M", 2, 3, 8, 9},
      // The simplified page: fax and JPEG compressions set the colours.
      {true, 2, 3, 8, 0, &F::ComboBox16, "G4FAX", "2", 1, 1, 1, 4},
      {true, 2, 3, 8, 0, &F::ComboBox16, "CCITT1D", "2", 1, 1, 1, 1},
      {true, 1, 1, 1, 0, &F::ComboBox16, "JPEG", "16777216", 6, 3, 8, 7},
      {true, 2, 3, 8, 0, &F::ComboBox16, "PACKBITS", "16777216", 2, 3, 8, 8},
      // ... and colours reset a compression that cannot hold them.
      {true, 1, 1, 1, 3, &F::ComboBox17, "256", "256", 1, 1, 8, 0},
      {true, 1, 1, 1, 3, &F::ComboBox17, "16777216", "16777216", 1, 3, 8, 0},
      {true, 2, 3, 8, 7, &F::ComboBox17, "16", "16", 2, 1, 4, 0},
      {true, 2, 3, 8, 7, &F::ComboBox17, "256", "256", 2, 1, 8, 7},
      {true, 2, 3, 8, 8, &F::ComboBox17, "2", "2", 2, 1, 1, 8},
  };
  io->Params()->FileType = iefTIFF;
  for (const TCase& c : cases) {
    io->SimplifiedParamsDialogs = c.Simplified;
    // All four values are written for each row, so no row depends on the outcome of the one
    // before.
    TIOParamsVals& p = *io->Params();
    p.TIFFPhotometric = uint8_t(c.Photometric);
    p.SamplesPerPixel = c.Spp;
    p.BitsPerSample = c.Bps;
    p.TIFFCompression = uint8_t(c.Compression);
    Open(ieppAll, [&](TfIOPreviews* f) {
      SCOPED_TRACE(std::string(c.Choice) + " from " + std::to_string(c.Photometric) + "/" + std::to_string(c.Spp) +
                   "/" + std::to_string(c.Bps) + "/" + std::to_string(c.Compression));
      Pick(f->*c.List, c.Choice);
      // Each variant has a colour list of its own, and the simplified one names plain numbers: "2"
      // where the other says "B/W".
      EXPECT_EQ(Item(c.Simplified ? f->ComboBox17 : f->ComboBox4), c.Colours);
      // The photometric list belongs to the normal page; in simplified mode only the working copy
      // tells the value.
      if (!c.Simplified) {
        EXPECT_EQ(f->ComboBox3->ItemIndex(), c.NewPhotometric);
      }
      EXPECT_EQ(f->Work.TIFFPhotometric, c.NewPhotometric);
      EXPECT_EQ(f->Work.SamplesPerPixel, c.NewSpp);
      EXPECT_EQ(f->Work.BitsPerSample, c.NewBps);
      EXPECT_EQ(f->Work.TIFFCompression, c.NewCompression);
      // The choice may have changed the compression through a coupling, so the list must show the
      // same value as the working copy.
      EXPECT_EQ(TfIOPreviews::IndexToTIFFCompression(
                    (c.Simplified ? f->ComboBox16 : f->ComboBox2)->ItemIndex()),
                c.NewCompression);
      EXPECT_TRUE(f->Button4->Enabled());
      return int32_t(mrCancel);
    });
  }
}

TEST_F(Previews, TiffWithoutColourItemKeepsTheSampleLayout) {
  // Two samples of 8 bits match no colour item: the list shows none.
  io->Params()->FileType = iefTIFF;
  io->Params()->TIFFPhotometric = 4;
  io->Params()->SamplesPerPixel = 2;
  io->Params()->BitsPerSample = 8;
  Open(ieppAll, [&](TfIOPreviews* f) {
    // The empty selection is the precondition of this test: the page has no colour count it could
    // turn back into samples and bits.
    EXPECT_EQ(f->ComboBox4->ItemIndex(), -1);
    Pick(f->ComboBox2, "ZIP");
    EXPECT_EQ(f->Work.TIFFCompression, 9);
    // Choosing a compression reads the page again. With no colour item selected it must leave
    // samples and bits alone instead of writing the values of some default item.
    EXPECT_EQ(f->Work.SamplesPerPixel, 2);
    EXPECT_EQ(f->Work.BitsPerSample, 8);
    return Ok(f);
  });
  // OK stores the page, and the layout of two samples of 8 bits comes through that as well.
  EXPECT_EQ(io->Params()->SamplesPerPixel, 2);
  EXPECT_EQ(io->Params()->BitsPerSample, 8);
  EXPECT_EQ(io->Params()->TIFFCompression, 9);
}

TEST_F(Previews, NumbersTrackBarsAndDefaults) {
  Open(ieppAll, [&](TfIOPreviews* f) {
    // The quality edit drives the track bar, which clamps and writes back.
    f->Edit22->SetText("64");
    EXPECT_EQ(f->TrackBar13->Position(), 64);
    EXPECT_EQ(f->Work.JPEGQuality, 64);
    EXPECT_TRUE(f->Button4->Enabled());
    // The bar's range ends at 100. Its clamped position is written back, so the edit, the bar and
    // the working copy end with the same value.
    f->Edit22->SetText("250");
    EXPECT_EQ(f->TrackBar13->Position(), 100);
    EXPECT_EQ(f->Edit22->Text(), "100");
    EXPECT_EQ(f->Work.JPEGQuality, 100);
    // Text that is no number gives the field's default: 50 for the quality, 0 for the smoothing
    // below. For the quality the default also replaces the text.
    f->Edit22->SetText("x");
    EXPECT_EQ(f->Work.JPEGQuality, 50);
    EXPECT_EQ(f->Edit22->Text(), "50");
    f->Edit23->SetText("zz");
    EXPECT_EQ(f->Work.JPEGSmoothing, 0);
    f->Edit23->SetText("3");
    EXPECT_EQ(f->Work.JPEGSmoothing, 3);
    Pick(f->ComboBox1, "IFAST");
    EXPECT_EQ(f->Work.JPEGDCTMethod, 1);
    f->CheckBox2->SetChecked(true);
    EXPECT_TRUE(f->Work.JPEGOptimalHuffman);
    // A track bar move that changes nothing leaves "&Apply" alone.
    f->Button4->SetEnabled(false);
    // Called directly with the position unchanged, as a repeated change event would do. "&Apply"
    // was switched off just before, so the handler turning it on would show.
    f->TrackBar13Change(f->TrackBar13);
    EXPECT_FALSE(f->Button4->Enabled());

    ShowPage(f, f->TabSheetJ20001);
    // Thousandths again: 400 is a rate of 0.4. The bar runs from 0 to 1000, so 5000 ends at 1.0
    // and -3 at 0.0.
    f->Edit15->SetText("400");
    EXPECT_EQ(f->TrackBar1->Position(), 400);
    EXPECT_DOUBLE_EQ(f->Work.J2000Rate, 0.4);
    f->Edit15->SetText("5000");
    EXPECT_EQ(f->TrackBar1->Position(), 1000);
    EXPECT_EQ(f->Edit15->Text(), "1000");
    EXPECT_DOUBLE_EQ(f->Work.J2000Rate, 1.0);
    f->Edit15->SetText("-3");
    EXPECT_EQ(f->TrackBar1->Position(), 0);
    EXPECT_DOUBLE_EQ(f->Work.J2000Rate, 0.0);
    // The default for text that is no number is the full rate, 1000, not 0.
    f->Edit15->SetText("rate");
    EXPECT_EQ(f->TrackBar1->Position(), 1000);
    EXPECT_DOUBLE_EQ(f->Work.J2000Rate, 1.0);

    // Filling a page in code stores nothing.
    const int32_t before = f->Work.JPEGQuality, position = f->TrackBar13->Position();
    // The flag is how page filling keeps its own changes from being taken for the user's: while it
    // is off, the edit's handler neither moves the bar nor writes to the working copy.
    f->EventsEnabled = false;
    f->Edit22->SetText("7");
    // It has to be switched on again, or later edits would go unnoticed.
    f->EventsEnabled = true;
    EXPECT_EQ(f->Work.JPEGQuality, before);
    EXPECT_EQ(f->TrackBar13->Position(), position);
    return int32_t(mrCancel);
  });
}

// ---------------------------------------------------------------------------
// Storing

TEST_F(Previews, OkWritesExactlyTheActivePage) {
  struct TCase {
    const char* Name;
    TIEFileFormatKind FileType;
    // Gets the fixture and the form as arguments, so the table can be built before a dialog is
    // open and the same edits can be run twice, once for OK and once for Cancel.
    std::function<void(Previews*, TfIOPreviews*)> Edit;
    // Field names as Differences reports them. The set must match exactly: a field written without
    // need fails the test just like one forgotten.
    std::set<std::string> Changed;
    std::function<void(TIOParamsVals&)> Check;
  };
  const std::vector<TCase> cases = {
      {"JPEG", iefPNG,
       [](Previews* t, TfIOPreviews* f) {
         // This case starts from PNG and the others from JPEG or .jp2, so the change of FileType
         // to the page's own format shows in every set.
         t->ShowPage(f, f->TabSheetJPEG1);
         f->Edit22->SetText("21");
         t->Pick(f->ComboBox13, "GrayScale");
         t->Pick(f->ComboBox1, "FLOAT");
         f->Edit23->SetText("4");
         f->CheckBox2->SetChecked(true);
         f->CheckBox3->SetChecked(true);
       },
       {"FileType", "JPEGQuality", "JPEGColorSpace", "JPEGDCTMethod", "JPEGSmoothing", "JPEGOptimalHuffman",
        "JPEGProgressive"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefJPEG);
         EXPECT_EQ(p.JPEGQuality, 21);
         EXPECT_EQ(p.JPEGColorSpace, 1);
         EXPECT_EQ(p.JPEGDCTMethod, 2);
         EXPECT_EQ(p.JPEGSmoothing, 4);
       }},
      {"TIFF", iefJPEG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetTIFF1);
         t->Pick(f->ComboBox2, "LZW");
         // B/W alone accounts for three of the changed fields: from the default RGB it makes
         // photometric 1, one sample and 1 bit.
         t->Pick(f->ComboBox4, "B/W");
         f->Edit1->SetText("3");
         f->Edit4->SetText("name");
         f->Edit5->SetText("desc");
         f->Edit6->SetText("page");
         f->Edit7->SetText("1");
         f->Edit8->SetText("5");
         f->Edit2->SetText("10");
         f->Edit3->SetText("20");
       },
       {"FileType", "TIFFCompression", "TIFFPhotometric", "SamplesPerPixel", "BitsPerSample", "TIFFDocumentName",
        "TIFFImageDescription", "TIFFPageName", "TIFFPageNumber", "TIFFPageTotal", "TIFFXPosition",
        "TIFFYPosition", "ImageIndex", "TIFFPageIndex", "GIFFrameIndex"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefTIFF);
         EXPECT_EQ(p.TIFFCompression, 5);
         EXPECT_EQ(p.TIFFPhotometric, 1);
         EXPECT_EQ(p.SamplesPerPixel, 1);
         EXPECT_EQ(p.BitsPerSample, 1);
         // Setting the page index to 3 also moves ImageIndex and GIFFrameIndex, which is why all
         // three are in the set although one edit was made.
         EXPECT_EQ(p.TIFFPageIndex, 3);
         EXPECT_EQ(p.TIFFPageTotal, 5);
         EXPECT_EQ(p.TIFFYPosition, 20);
       }},
      {"GIF", iefJPEG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetGIF1);
         // 32 colours are 5 bits. The GIF page stores the bits and leaves the samples at the
         // default 3, as checked below.
         t->Pick(f->ComboBox5, "32");
         f->Edit9->SetText("2");
         f->CheckBox4->SetChecked(true);
         f->CheckBox5->SetChecked(true);
         f->Edit10->SetText("5");
         f->Edit11->SetText("6");
         f->Edit12->SetText("50");
       },
       {"FileType", "BitsPerSample", "GIFHasTransparentColor", "GIFInterlaced", "GIFLeft", "GIFTop", "GIFDelay",
        "ImageIndex", "TIFFPageIndex", "GIFFrameIndex"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefGIF);
         EXPECT_EQ(p.BitsPerSample, 5);
         EXPECT_EQ(p.SamplesPerPixel, 3);  // not written
         EXPECT_EQ(p.GIFFrameIndex, 2);
         EXPECT_EQ(p.GIFDelay, 50);
       }},
      {"BMP 32 bit", iefJPEG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetBMP1);
         t->Pick(f->ComboBox6, "RLE");
         // The 32-bit item still stands for three samples of 8 bits, the values that were there
         // before, so neither field is in the set.
         t->Pick(f->ComboBox7, "16M (32bit)");
       },
       {"FileType", "BMPCompression"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefBMP);
         EXPECT_EQ(p.BMPCompression, 1);
         EXPECT_EQ(p.SamplesPerPixel, 3);
         EXPECT_EQ(p.BitsPerSample, 8);
       }},
      {"PCX", iefJPEG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetPCX1);
         t->Pick(f->ComboBox8, "UNCOMPRESSED");
         // 256 colours are one sample of 8 bits. 8 is the value already there, so only the samples
         // change.
         t->Pick(f->ComboBox9, "256");
       },
       {"FileType", "PCXCompression", "SamplesPerPixel"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefPCX);
         EXPECT_EQ(p.PCXCompression, 0);
         EXPECT_EQ(p.SamplesPerPixel, 1);
         EXPECT_EQ(p.BitsPerSample, 8);
       }},
      {"PNG", iefJPEG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetPNG1);
         t->Pick(f->ComboBox10, "B/W");
         t->Pick(f->ComboBox11, "Sub");
         // The level's items are numbers between named ends: "3" stores 3, while "Max" stands for
         // 9.
         t->Pick(f->ComboBox12, "3");
         f->CheckBox6->SetChecked(true);
       },
       {"FileType", "SamplesPerPixel", "BitsPerSample", "PNGFilter", "PNGCompressionLevel", "PNGInterlaced"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefPNG);
         EXPECT_EQ(p.PNGFilter, 1);
         EXPECT_EQ(p.PNGCompressionLevel, 3);
       }},
      {"TGA", iefJPEG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetTGA1);
         t->Pick(f->ComboBox14, "256");
         f->CheckBox1->SetChecked(false);
         f->Edit13->SetText("job");
         f->Edit14->SetText("id");
       },
       {"FileType", "SamplesPerPixel", "TGACompressed", "TGAJobName", "TGAImageID"},
       [](TIOParamsVals& p) {
         EXPECT_EQ(p.FileType, iefTGA);
         EXPECT_EQ(p.BitsPerSample, 8);
         EXPECT_EQ(p.TGAImageID, "id");
       }},
      {"JPEG 2000 from a .jp2", iefJ2000,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetJ20001);
         // Moving the bar stores the rate just as typing does: 300 becomes 0.3.
         f->TrackBar1->SetPosition(300);
         t->Pick(f->ComboBox15, "GrayScale");
       },
       {"FileType", "SamplesPerPixel", "J2000ColorSpace", "J2000Rate"},
       [](TIOParamsVals& p) {
         // The page stores the stream type even when the file type was iefJ2000 before.
         EXPECT_EQ(p.FileType, iefJ2000Stream);
         EXPECT_EQ(p.SamplesPerPixel, 1);
         EXPECT_EQ(p.BitsPerSample, 8);
         // Grey is 0 here but 1 in the JPEG page's list; the two colour space numberings are
         // separate.
         EXPECT_EQ(p.J2000ColorSpace, 0);
         EXPECT_DOUBLE_EQ(p.J2000Rate, 0.3);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The OK of the case before has stored its values, so each case starts again from the
    // defaults.
    io->Params()->SetDefaults();
    io->Params()->FileType = c.FileType;
    // Set to false so that checking the transparency box in the GIF case is a real change.
    io->Params()->GIFHasTransparentColor = false;
    TIOParamsVals before(nullptr);
    // A copy is needed: the dialog writes to the component's parameters, and the comparison wants
    // their state from before.
    before.Assign(io->Params());
    EXPECT_TRUE(Open(ieppAll, [&](TfIOPreviews* f) {
      c.Edit(this, f);
      return Ok(f);
    }));
    EXPECT_EQ(Differences(before, *io->Params()), c.Changed);
    c.Check(*io->Params());

    // Cancel after the same edits writes nothing.
    before.Assign(io->Params());
    // OK changed the file type, so it is set back on both sides. The dialog then opens on the same
    // page as the first time, and the comparison still starts out equal.
    io->Params()->FileType = c.FileType;
    before.FileType = c.FileType;
    EXPECT_FALSE(Open(ieppAll, [&](TfIOPreviews* f) {
      c.Edit(this, f);
      return int32_t(mrCancel);
    }));
    // An empty set means that the edits stayed in the dialog's working copy.
    EXPECT_EQ(Differences(before, *io->Params()), std::set<std::string>{});
  }
}

TEST_F(Previews, ApplyAndPageChange) {
  // "&Apply" is hidden unless the component asks for it.
  io->PreviewsParams = {ioppApplyButton};
  io->Params()->JPEGQuality = 80;
  io->Params()->PNGFilter = 0;
  // The answer reflects how the dialog was closed: Cancel gives false even though Apply has stored
  // a page in between.
  EXPECT_FALSE(Open(ieppAll, [&](TfIOPreviews* f) {
    EXPECT_TRUE(f->Button4->Visible());
    f->Edit22->SetText("40");
    EXPECT_TRUE(f->Button4->Enabled());
    // Another page drops the unapplied quality: back on JPEG it is 80 again.
    ShowPage(f, f->TabSheetPNG1);
    // The edit was dropped with the page change, so there is nothing left to apply.
    EXPECT_FALSE(f->Button4->Enabled());
    ShowPage(f, f->TabSheetJPEG1);
    EXPECT_EQ(f->Edit22->Text(), "80");
    EXPECT_EQ(io->Params()->JPEGQuality, 80);
    // Apply writes the page and disables itself.
    f->Edit22->SetText("30");
    Click(f->Button4, 5, 5);
    EXPECT_FALSE(f->Button4->Enabled());
    // Written while the dialog is still open, unlike OK, which stores on closing.
    EXPECT_EQ(io->Params()->JPEGQuality, 30);
    EXPECT_EQ(io->Params()->FileType, iefJPEG);
    // An edit of another page after Apply, then Cancel: the applied page stays.
    ShowPage(f, f->TabSheetPNG1);
    Pick(f->ComboBox11, "Paeth");
    return int32_t(mrCancel);
  }));
  EXPECT_EQ(io->Params()->JPEGQuality, 30);
  // The filter chosen after Apply was never applied, so Cancel leaves it at 0.
  EXPECT_EQ(io->Params()->PNGFilter, 0);
}

// ---------------------------------------------------------------------------
// The previews

TEST_F(Previews, SizesAndResultsMatchOurWritersAndReaders) {
  struct TCase {
    const char* Name;
    TIEFileFormatKind Format;
    std::function<void(Previews*, TfIOPreviews*)> Choose;
    // The values are written out by hand instead of being read from the dialog. A wrong
    // translation of a choice would therefore give a different size.
    std::function<void(TIOParamsVals&)> Same;  // the same parameters for SaveToStream
    TIEPreviewsSizeLabels TfIOPreviews::*Sizes;
    // Also picks the kind of check: 0 compares with a decode of the encoded bytes, any other value
    // with a colour reduction of the source. 1 << 24 stands for no reduction.
    int32_t MaxColours;  // 0: decoded result
    // True where the result view must carry the palette of the reduction; BMP and PCX are reduced
    // without one being kept.
    bool WithMap;
  };
  const std::vector<TCase> cases = {
      {"JPEG 20", iefJPEG, [](Previews*, TfIOPreviews* f) { f->TrackBar13->SetPosition(20); },
       [](TIOParamsVals& p) { p.JPEGQuality = 20; }, &TfIOPreviews::SizesJPEG1, 0, false},
      {"JPEG progressive", iefJPEG,
       [](Previews*, TfIOPreviews* f) {
         f->TrackBar13->SetPosition(60);
         f->CheckBox3->SetChecked(true);
       },
       [](TIOParamsVals& p) {
         p.JPEGQuality = 60;
         p.JPEGProgressive = true;
       },
       &TfIOPreviews::SizesJPEG1, 0, false},
      {"JPEG 2000", iefJ2000Stream,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetJ20001);
         // 100 thousandths, the rate of 0.1 set for the second component below.
         f->TrackBar1->SetPosition(100);
       },
       [](TIOParamsVals& p) {
         p.J2000Rate = 0.1;
         p.BitsPerSample = 8;
         p.SamplesPerPixel = 3;
       },
       &TfIOPreviews::SizesJ2000, 0, false},
      {"TIFF LZW 16M", iefTIFF,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetTIFF1);
         t->Pick(f->ComboBox2, "LZW");
       },
       [](TIOParamsVals& p) { p.TIFFCompression = 5; }, &TfIOPreviews::SizesTIFF1, 1 << 24, true},
      {"TIFF palette 16", iefTIFF,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetTIFF1);
         t->Pick(f->ComboBox4, "16");
       },
       [](TIOParamsVals& p) {
         p.TIFFPhotometric = 3;
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 4;
       },
       &TfIOPreviews::SizesTIFF1, 16, true},
      {"TIFF grey", iefTIFF,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetTIFF1);
         // Grey has 256 levels but no palette, the combination that leads to ConvertToGray in the
         // check below.
         t->Pick(f->ComboBox3, "BLACKISZERO/Gray");
       },
       [](TIOParamsVals& p) {
         p.TIFFPhotometric = 1;
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 8;
       },
       &TfIOPreviews::SizesTIFF1, 256, false},
      {"GIF 16", iefGIF,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetGIF1);
         t->Pick(f->ComboBox5, "16");
       },
       [](TIOParamsVals& p) {
         p.BitsPerSample = 4;
         p.SamplesPerPixel = 1;
       },
       &TfIOPreviews::SizesGIF1, 16, true},
      {"BMP 16 RLE", iefBMP,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetBMP1);
         // One sample of 4 bits, reduced by ConvertTo since no map is expected.
         t->Pick(f->ComboBox7, "16");
         t->Pick(f->ComboBox6, "RLE");
       },
       [](TIOParamsVals& p) {
         p.BMPCompression = 1;
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 4;
       },
       &TfIOPreviews::SizesBMP, 16, false},
      {"PCX B/W", iefPCX,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetPCX1);
         t->Pick(f->ComboBox9, "B/W");
       },
       [](TIOParamsVals& p) {
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 1;
       },
       &TfIOPreviews::SizesPCX, 2, false},
      {"PNG 256 Paeth", iefPNG,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetPNG1);
         t->Pick(f->ComboBox10, "256");
         t->Pick(f->ComboBox11, "Paeth");
         t->Pick(f->ComboBox12, "Max");
       },
       [](TIOParamsVals& p) {
         p.SamplesPerPixel = 1;
         p.BitsPerSample = 8;
         p.PNGFilter = 2;
         p.PNGCompressionLevel = 9;
       },
       &TfIOPreviews::SizesPNG, 256, true},
      {"TGA uncompressed", iefTGA,
       [](Previews* t, TfIOPreviews* f) {
         t->ShowPage(f, f->TabSheetTGA1);
         f->CheckBox1->SetChecked(false);
       },
       [](TIOParamsVals& p) { p.TGACompressed = false; }, &TfIOPreviews::SizesTGA, 1 << 24, true},
  };
  // With the preview locked, each choice renews the result at once. The sizes can be read right
  // after Choose, with no click on Button3.
  io->PreviewsParams = {ioppDefaultLockPreview};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Also resets what an earlier case may have left; all cases open on the JPEG page and go to
    // their own from there.
    io->Params()->SetDefaults();
    io->Params()->FileType = iefJPEG;
    Open(ieppAll, [&](TfIOPreviews* f) {
      c.Choose(this, f);
      // The bytes our writer gives the same picture with the same parameters.
      TPictorIO peer(nullptr);
      // A second component with the same picture, so the comparison does not go through the dialog
      // or the component under test.
      Paint(peer.WorkBitmap(), 48, 32);
      c.Same(*peer.Params());
      TMemoryStream bytes;
      peer.SaveToStream(&bytes, c.Format);
      // The size shown must be that of a real encoding, to the byte, not an estimate.
      EXPECT_EQ((f->*c.Sizes).CompressedValue->Caption(), IntToStr(bytes.Size()) + " bytes");
      TIEBitmap* result = f->Pictor2->GetIEBitmap();
      if (c.MaxColours == 0) {
        // The result is our decode of those bytes.
        bytes.SetPosition(0);
        TPictorIO decoder(nullptr);
        decoder.LoadFromStreamFormat(&bytes, c.Format);
        EXPECT_TRUE(SamePixels(result, decoder.WorkBitmap()));
        // These settings lose detail, so a result equal to the source would mean that the decoded
        // picture was never shown.
        EXPECT_FALSE(SamePixels(result, io->WorkBitmap()));
      } else {
        EXPECT_LE(Colours(result).size(), size_t(c.MaxColours));
        // The same reduction of a copy.
        TPictorView view(nullptr);
        TIEBitmap copy;
        copy.Assign(io->WorkBitmap());
        // The reductions work through a view, so the copy is lent to one; the component's work
        // bitmap stays as it is.
        view.SetExternalBitmap(&copy);
        // The parameters of the result view's own component, which hold the palette and the sample
        // layout of the last preview.
        TIOParamsVals* rp = f->Pictor2->GetIO()->Params();
        const int32_t colours = IEColorCount(rp->BitsPerSample, rp->SamplesPerPixel);
        // Three ways: grey without a map, a reduction to at most 256 colours with or without a
        // palette, and no reduction. The 1 << 24 cases take the last one and must leave no
        // palette.
        if (c.MaxColours == 256 && !c.WithMap) {
          view.GetProc()->AutoUndo = false;
          view.GetProc()->ConvertToGray();
        } else if (colours <= 256) {
          // ConvertToPalette fills one entry per colour, so the buffer has to exist at full length
          // beforehand.
          std::vector<TIEColorTripleRec> palette(size_t(std::max(colours, 2)));
          view.GetProc()->AutoUndo = false;
          if (c.WithMap)
            view.GetProc()->ConvertToPalette(colours, palette.data(), true);
          else
            view.GetProc()->ConvertTo(colours, true);
          if (c.WithMap) {
            EXPECT_NE(rp->FilePalette, nullptr);
            EXPECT_EQ(rp->FilePaletteCount, colours);
            // Entry by entry, since equal pixels alone would not show a palette in another order.
            for (int32_t i = 0; rp->FilePalette && i < colours; ++i) EXPECT_EQ(rp->FilePalette[i], palette[i]) << i;
          }
        } else {
          EXPECT_EQ(rp->FilePalette, nullptr);
        }
        EXPECT_TRUE(SamePixels(result, &copy));
        // The copy is destroyed before the view, being declared later, so the view has to let go
        // of it here.
        view.SetExternalBitmap(nullptr);
      }
      return int32_t(mrCancel);
    });
  }
}

TEST_F(Previews, ProgressAndTheViewsFollowEachOther) {
  struct TCase {
    TTabSheet* TfIOPreviews::*Page;
    // For JPEG and JPEG 2000 the bar is shared: encoding fills the first half, decoding the
    // second. PNG and BMP have no decoding step here and go straight to 100.
    std::vector<int32_t> Marks;  // positions that must be seen, in order
    int32_t Highest;
  };
  const TCase cases[] = {
      {&TfIOPreviews::TabSheetJPEG1, {50, 100}, 100},
      {&TfIOPreviews::TabSheetJ20001, {50, 100}, 100},
      {&TfIOPreviews::TabSheetPNG1, {100}, 100},
      {&TfIOPreviews::TabSheetBMP1, {100}, 100},
  };
  // Larger than the fixture's picture, which gives the progress more rows to report and the zoomed
  // view room to scroll.
  Paint(io->WorkBitmap(), 300, 200);
  for (const TCase& c : cases) {
    Open(ieppAll, [&](TfIOPreviews* f) {
      ShowPage(f, f->*c.Page);
      std::vector<int32_t> seen;
      for (TPictorView* v : {f->Pictor1, f->Pictor2}) {
        // The form's own handler is kept and called first, because it moves the bar. The position
        // is read after it, so the list holds what the user would see.
        TIEProgressEvent inner = v->OnProgress;
        v->SetOnProgress([&seen, inner, f](TObject* s, int32_t per) {
          inner(s, per);
          seen.push_back(f->ProgressBar1->Position());
        });
      }
      Click(f->Button3, 5, 5);
      // The bar returns to 0 when the preview is done; the positions on the way are known only
      // from the recorded list.
      EXPECT_EQ(f->ProgressBar1->Position(), 0);
      EXPECT_FALSE(seen.empty());
      // The maximum of an empty list would be read through its end iterator, so the test stops
      // here.
      if (seen.empty()) return int32_t(mrCancel);
      EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), c.Highest);
      // Both views report into one list, so sorted means that the bar never runs back, not even
      // between encoding and decoding.
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
      size_t at = 0;
      for (int32_t m : c.Marks) {
        // The search starts at the last mark found, which makes the marks count in order. One not
        // found sets the start to the end of the list.
        auto it = std::find(seen.begin() + at, seen.end(), m);
        EXPECT_NE(it, seen.end()) << "position " << m;
        at = size_t(it - seen.begin());
      }
      if (c.Marks.size() == 2) {
        // Encoding reaches 50 before decoding starts above it.
        const auto first50 = std::find(seen.begin(), seen.end(), 50);
        EXPECT_TRUE(std::all_of(seen.begin(), first50, [](int32_t v) { return v < 50; }));
      }
      // Zoom and scroll of the source: the result follows.
      f->Pictor1->SetZoom(400);
      // After zooming in, so that the picture is larger than the view and the scroll position can
      // move.
      f->Pictor1->SetViewXY(30, 20);
      EXPECT_DOUBLE_EQ(f->Pictor2->Zoom(), 400);
      EXPECT_EQ(f->Pictor2->ViewX(), f->Pictor1->ViewX());
      EXPECT_EQ(f->Pictor2->ViewY(), f->Pictor1->ViewY());
      // Rules out that both views merely stayed at 0.
      EXPECT_GT(f->Pictor2->ViewX(), 0);
      return int32_t(mrCancel);
    });
  }
}

// ---------------------------------------------------------------------------
// The colour panels

TEST_F(Previews, ColourPanelsThroughTheModalGate) {
  // Not the default language, so the Cancel caption of the palette dialog below shows that the
  // setting is passed on.
  io->MsgLanguage = msGerman;
  Open(ieppAll, [&](TfIOPreviews* f) {
    ShowPage(f, f->TabSheetGIF1);
    Pick(f->ComboBox5, "4");
    f->CheckBox4->SetChecked(true);
    // The transparent colour from the palette of the preview (run first,
    // as "Lock Preview" is off): a swatch picked with the pointer.
    TIOParamsVals* rp = f->Pictor2->GetIO()->Params();
    // Picking 4 colours has not run a preview, so no palette is there yet. The handler must run
    // one before it opens the dialog, and the answer below finds 4 entries.
    EXPECT_EQ(rp->FilePalette, nullptr);
    // Declared outside the answer, which runs inside Panel3Click, so that the colour can be
    // compared after the call.
    TIEColorTripleRec third{};
    QueueAnswer([&](TModalRequest& r) {
      auto* d = dynamic_cast<TPictorPaletteDialog*>(r.Form);
      EXPECT_NE(d, nullptr);
      EXPECT_NE(rp->FilePalette, nullptr);
      EXPECT_EQ(rp->FilePaletteCount, 4);
      if (!d || !rp->FilePalette) return int32_t(mrCancel);
      third = rp->FilePalette[2];
      EXPECT_EQ(d->CancelButton()->Caption(), "&" + IEGetLanguageWord(4, msGerman));
      // Swatches are 16 pixels wide: 2 * 16 + 8 = 40 is the middle of the third one, index 2.
      MoveTo(d, 2 * 16 + 8, 8);
      Click(d, 300, 150);
      return d->ModalResult;
    });
    f->Panel3Click(f->Panel3);
    EXPECT_EQ(f->Work.GIFTranspColor, third);
    EXPECT_EQ(f->Panel3->Color(), IETripleToTColor(third));
    // Cancelled, the panel's colour is stored all the same.
    QueueAnswer(mrCancel);
    f->Panel4->SetColor(TColor(0x123456));
    f->Panel4Click(f->Panel4);
    EXPECT_EQ(f->Work.GIFBackground, IETColorToTriple(TColor(0x123456)));
    // Without a palette in the result (no preview could run) the colour
    // dialog answers.
    rp->FreeFilePalette();
    f->Activated = false;
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkDialog);
      EXPECT_EQ(r.Dialog, f->ColorDialog1);
      // TColor has red in its lowest byte: 0x00FF00 is green, and 0x0000FF in the next answer is
      // red.
      f->ColorDialog1->Color = TColor(0x00FF00);
      return 1;
    });
    f->Panel4Click(f->Panel4);
    EXPECT_EQ(f->Work.GIFBackground, IETColorToTriple(TColor(0x00FF00)));
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Dialog, f->ColorDialog1);
      f->ColorDialog1->Color = TColor(0x0000FF);
      return 1;
    });
    f->Panel3Click(f->Panel3);
    EXPECT_EQ(f->Work.GIFTranspColor, IETColorToTriple(TColor(0x0000FF)));
    // Switched on again because the PNG and TGA parts below need their previews.
    f->Activated = true;

    // PNG: a palette of 256 in the result gives the palette dialog, 16M the
    // colour dialog.
    ShowPage(f, f->TabSheetPNG1);
    Pick(f->ComboBox10, "256");
    // The preview is not locked, so the new colour count reaches the result only with this click,
    // and the result's palette decides which dialog opens.
    Click(f->Button3, 5, 5);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_NE(dynamic_cast<TPictorPaletteDialog*>(r.Form), nullptr);
      return int32_t(mrCancel);
    });
    f->Panel1Click(f->Panel1);
    // A 16M result has no palette, so the same panel now leads to the colour dialog.
    Pick(f->ComboBox10, "16M");
    Click(f->Button3, 5, 5);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Dialog, f->ColorDialog1);
      f->ColorDialog1->Color = TColor(0x0A0B0C);
      return 1;
    });
    f->Panel1Click(f->Panel1);
    EXPECT_EQ(f->Work.PNGBackground, IETColorToTriple(TColor(0x0A0B0C)));
    ShowPage(f, f->TabSheetTGA1);
    Click(f->Button3, 5, 5);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Dialog, f->ColorDialog1);
      f->ColorDialog1->Color = TColor(0x010203);
      return 1;
    });
    f->Panel5Click(f->Panel5);
    EXPECT_EQ(f->Work.TGABackground, IETColorToTriple(TColor(0x010203)));
    EXPECT_TRUE(f->Button4->Enabled());
    return Ok(f);
  });
  // OK on the TGA page puts the panel's colour into TGAKeyColor, although the working copy was
  // checked as TGABackground above.
  EXPECT_EQ(io->Params()->TGAKeyColor, IETColorToTriple(TColor(0x010203)));
  // TGA was the active page at OK, so the GIF and PNG pages visited before left no file type
  // behind.
  EXPECT_EQ(io->Params()->FileType, iefTGA);
}

// ---------------------------------------------------------------------------
// Captions and backgrounds

TEST_F(Previews, CaptionsInEveryLanguage) {
  // Made without DoPreviews, so the first checks see the form as it is before any language is set.
  auto* f = new TfIOPreviews(Application);
  f->AfterConstruction();
  EXPECT_EQ(f->CancelCaption, "&Cancel");
  EXPECT_EQ(f->Caption(), "Parameters preview");
  EXPECT_EQ(f->ClientWidth(), 527);
  EXPECT_EQ(f->ClientHeight(), 425);
  EXPECT_EQ(f->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(f->Font()->Height(), -11);
  // Dashes stand for sizes not computed yet; no preview has run on this form.
  EXPECT_EQ(f->SizesPNG.OriginalValue->Caption(), "---");
  EXPECT_EQ(f->Label36->Caption(), "1/100 s");
  EXPECT_FALSE(f->Button4->Enabled());
  // The form's own default, which DoPreviews replaces by the component's value.
  EXPECT_EQ(f->BWConversion, 1);
  for (TPictorView* v : {f->Pictor1, f->Pictor2}) {
    TFont* font = v->GetIO()->PreviewFont();
    EXPECT_EQ(font->Name(), "MS Sans Serif");
    EXPECT_EQ(font->Height(), -11);
    EXPECT_EQ(font->Charset(), 1);
    EXPECT_EQ(font->Color(), clWindowText);
    EXPECT_EQ(font->Style(), TFontStyles{});
  }
  for (int32_t l = msEnglish; l <= msDanish; ++l) {
    const TMsgLanguage lang = TMsgLanguage(l);
    // One form goes through all the languages in turn, so a caption that Localize left out would
    // still show an earlier language.
    f->Localize(lang);
    // The three shapes a word takes: bare, with a colon for a field label, and between spaces for
    // the frame of a group box.
    auto w = [lang](uint8_t i) { return IEGetLanguageWord(i, lang); };
    auto c = [&w](uint8_t i) { return w(i) + ":"; };
    auto s = [&w](uint8_t i) { return " " + w(i) + " "; };
    // Filled after Localize, because the pairs copy the captions as they are at this moment.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {f->Caption(), w(37)},
        {f->Label1->Caption(), c(1)},
        {f->Label2->Caption(), c(2)},
        {f->Button1->Caption(), w(3)},
        {f->Button2->Caption(), w(4)},
        {f->Button3->Caption(), w(0)},
        {f->Button4->Caption(), w(120)},
        {f->chkLockPreview->Caption(), w(5)},
        {f->Label23->Caption(), c(38)},
        {f->Label72->Caption(), c(38)},
        {f->Label26->Caption(), c(39)},
        {f->Label27->Caption(), c(40)},
        {f->Label57->Caption(), c(49)},
        {f->Label7->Caption(), c(49)},
        {f->Label71->Caption(), c(49)},
        {f->CheckBox2->Caption(), w(42)},
        {f->CheckBox3->Caption(), w(46)},
        {f->SizesTIFF2.OriginalCaption->Caption(), c(43)},
        {f->SizesJ2000.CompressedCaption->Caption(), c(44)},
        {f->GroupBox5->Caption(), s(45)},
        {f->GroupBox2->Caption(), s(45)},
        {f->GroupBox3->Caption(), s(45)},
        {f->GroupBox1->Caption(), s(50)},
        {f->Label5->Caption(), c(47)},
        {f->Label81->Caption(), c(47)},
        {f->Label37->Caption(), c(47)},
        {f->Label43->Caption(), c(47)},
        {f->Label56->Caption(), c(47)},
        {f->CheckBox1->Caption(), c(47)},
        {f->Label19->Caption(), c(58)},
        {f->Label82->Caption(), c(58)},
        {f->Label21->Caption(), c(58)},
        {f->Label87->Caption(), c(58)},
        {f->Label38->Caption(), c(58)},
        {f->Label44->Caption(), c(58)},
        {f->Label49->Caption(), c(58)},
        {f->Label62->Caption(), c(58)},
        {f->Label66->Caption(), c(123)},
        {f->Label6->Caption(), c(48)},
        {f->Label20->Caption(), c(48)},
        {f->Label12->Caption(), c(51)},
        {f->Label64->Caption(), c(51)},
        {f->Label13->Caption(), c(52)},
        {f->Label65->Caption(), c(52)},
        {f->Label14->Caption(), c(53)},
        {f->Label15->Caption(), c(54)},
        {f->Label16->Caption(), w(55)},
        {f->Label8->Caption(), c(56)},
        {f->Label10->Caption(), c(57)},
        {f->CheckBox4->Caption(), c(59)},
        {f->Label34->Caption(), c(60)},
        {f->CheckBox5->Caption(), c(61)},
        {f->CheckBox6->Caption(), w(61)},
        {f->Label35->Caption(), c(62)},
        {f->Label54->Caption(), c(62)},
        {f->Label63->Caption(), c(62)},
        {f->Label31->Caption(), c(63)},
        {f->Label32->Caption(), c(64)},
        {f->Label33->Caption(), c(65)},
        {f->Label55->Caption(), c(66)},
        {f->CancelCaption, "&" + w(4)},
    };
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(expected[i].first, expected[i].second) << "language " << l << " entry " << i;
    // Changing the language leaves the value labels alone; only their captions are translated.
    for (TIEPreviewsSizeLabels* z : {&f->SizesJPEG1, &f->SizesGIF2, &f->SizesPCX})
      EXPECT_EQ(z->OriginalValue->Caption(), "---");
  }
  // The unit is the same in every language.
  EXPECT_EQ(f->Label36->Caption(), "1/100 s");
  delete f;
}

TEST_F(Previews, Backgrounds) {
  // The background style is a global read when a form is made, so each style needs a new form and
  // the old value is put back at the end.
  const uint8_t saved = IEDialogsBackground;
  for (uint8_t style : {0, 1, 2}) {
    IEDialogsBackground = style;
    auto* f = new TfIOPreviews(Application);
    f->AfterConstruction();
    TBitmap* shown = f->Image1->Picture()->Bitmap();
    if (style == 0) {
      // Asking a picture for its Bitmap can create an empty one, so either no graphic or a width
      // of 0 counts as no background.
      EXPECT_TRUE(f->Image1->Picture()->Graphic() == nullptr || shown->Width() == 0);
    } else if (style == 1) {
      TBitmap expected;
      // The same painter at the form's client size of 527 x 425, so the pixels can be compared
      // directly.
      IEPaintLinedBackground(&expected, 527, 425);
      ASSERT_EQ(shown->Width(), 527);
      ASSERT_EQ(shown->Height(), 425);
      int32_t differ = 0;
      // Samples every seventh row and fifth column; reading every pixel through Canvas would be
      // slow, and these steps still cross the whole area.
      for (int32_t y = 0; y < 425; y += 7)
        for (int32_t x = 0; x < 527; x += 5) differ += shown->Canvas()->Pixels(x, y) != expected.Canvas()->Pixels(x, y);
      EXPECT_EQ(differ, 0);
    } else {
      // Brushed metal is drawn with random streaks: grey, light, not flat.
      ASSERT_EQ(shown->Width(), 527);
      ASSERT_EQ(shown->Height(), 425);
      std::set<uint32_t> values;
      for (int32_t y = 0; y < 425; y += 7)
        for (int32_t x = 0; x < 527; x += 5) {
          const uint32_t c = uint32_t(shown->Canvas()->Pixels(x, y));
          // TColor keeps red in the low byte, then green, then blue.
          const uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
          EXPECT_TRUE(r == g && g == b) << x << "," << y;
          EXPECT_GE(r, 140u);
          values.insert(r);
        }
      // A flat fill would give a single value; more than ten shades of grey show that there are
      // streaks.
      EXPECT_GT(values.size(), 10u);
    }
    delete f;
  }
  IEDialogsBackground = saved;
}

// ---------------------------------------------------------------------------
// The work bitmap keeps its format

TEST_F(Previews, WorkBitmapKeepsItsFormat) {
  for (TIEPixelFormat format : {ie8g, ie8p, ieRGB48, ie1g, ie24RGB}) {
    TIEBitmap original;
    // Painted as 24-bit and converted afterwards, so each format gets a picture its own conversion
    // has made.
    Paint(&original, 24, 16);
    io->WorkBitmap()->Assign(&original);
    io->WorkBitmap()->ConvertToPixelFormat(format);
    TIEBitmap before;
    // Copied after the conversion: what must be kept is the converted picture, not the painted
    // one.
    before.Assign(io->WorkBitmap());
    for (int32_t answer : {int32_t(mrCancel), int32_t(mrOk)}) {
      SCOPED_TRACE(std::to_string(format) + " " + std::to_string(answer));
      Open(ieppAll, [&](TfIOPreviews* f) {
        const TIEPixelFormat shown = f->Pictor1->GetIEBitmap()->PixelFormat();
        // The dialog works on a 24-bit copy of its own; a 1-bit picture is also allowed to be
        // shown as it is.
        EXPECT_TRUE(shown == ie24RGB || (format == ie1g && shown == ie1g)) << int(shown);
        EXPECT_TRUE(SamePixels(f->Pictor1->GetIEBitmap(), &before));
        // OK is included because it stores parameters, and even then the picture must stay
        // untouched.
        return answer == mrOk ? Ok(f) : answer;
      });
      // Same pixels in another format would pass the comparison below, so the format is checked
      // first.
      EXPECT_EQ(io->WorkBitmap()->PixelFormat(), format);
      EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(*io->WorkBitmap()), IEBitmapToRgba(before)).DifferentPixels, 0);
      if (format == ieRGB48) {
        // The 16-bit samples themselves, not only what 8 bits show.
        for (int32_t y = 0; y < before.Height(); ++y)
          EXPECT_EQ(RowBytes(*io->WorkBitmap(), y), RowBytes(before, y));
      }
    }
  }
}

}  // namespace iopreviews_test_cpp
