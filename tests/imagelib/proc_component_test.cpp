// The processing component: attachment lifecycles, the operation protocol,
// the conversions against references written here, and the undo stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/HeadlessHarness.h"

namespace proc_component_test_cpp {

// Reallocates the bitmap as 24-bit and writes w * 3 bytes per row, so whatever size and format it
// had before is lost. The seed starts the generator, which lets a test name its picture by a
// number.
void FillRandom(TIEBitmap& b, int32_t w, int32_t h, uint32_t seed) {
  b.Allocate(w, h, ie24RGB);
  TestRng rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.Scanline(y));
    for (int32_t i = 0; i < w * 3; ++i) p[i] = rng.Byte();
  }
}

// Reads the row as packed triples, so the bitmap must be ie24RGB when this is called. Neither x
// nor y is range checked here.
TIEColorTripleRec Pixel(TIEBitmap& b, int32_t x, int32_t y) {
  return static_cast<const TIEColorTripleRec*>(b.Scanline(y))[x];
}

// The weights add up to 100, so the result stays within 0..255 and a neutral colour keeps its
// value: 40, 40, 40 gives 4000 / 100 = 40. The integer division rounds down, and the tests compare
// results with this exactly.
int32_t Grey(const TIEColorTripleRec& c) { return (c.rgbtRed * 21 + c.rgbtGreen * 71 + c.rgbtBlue * 8) / 100; }

// The classic recursive 8 x 8 Bayer matrix, built from the bits of x and y.
int32_t Bayer(int32_t x, int32_t y) {
  // Takes x and y in 0..7 and gives each of 0..63 once. The lowest coordinate bits land in the
  // highest result bits, which spreads neighbours far apart: (1, 0) sets bits 5 and 4 for 48, (0,
  // 1) gives 32, (1, 1) gives 16 and (2, 0) gives 12.
  int32_t v = 0;
  for (int32_t k = 0; k < 3; ++k) {
    v |= (((x ^ y) >> k) & 1) << (2 * (2 - k) + 1);
    v |= ((x >> k) & 1) << (2 * (2 - k));
  }
  return v;
}

// Fixture for the tests that need a window. Views are created on the form, yet the tests delete
// them by hand, because the order in which view and component die is part of what is checked.
class ProcComponentTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the next line already uses Application.
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
  }
  TPictorView* MakeView(int32_t w, int32_t h, uint32_t seed) {
    auto* v = new TPictorView(form);
    v->SetBounds(0, 0, 200, 150);
    v->SetParent(form);
    // Writes straight into the view's own bitmap, behind the view's back, which is why Update
    // follows.
    FillRandom(*v->GetIEBitmap(), w, h, seed);
    v->Update();
    return v;
  }
  TForm* form = nullptr;
};

// --- attachment ------------------------------------------------------------

TEST_F(ProcComponentTest, ViewFreedFirstLeavesAnOwnEmptyBitmap) {
  // The component is on the stack and outlives the view, so it has to let go of the view's bitmap
  // during the delete below.
  TPictorView* view = MakeView(20, 10, 1);
  TPictorProc proc(nullptr);
  proc.SetAttachedPictor(view);
  // The component works on the view's bitmap itself, not on a copy.
  EXPECT_EQ(proc.WorkBitmap(), view->GetIEBitmap());
  EXPECT_EQ(view->BitmapChangeListenerCount(), 1);
  delete view;
  EXPECT_EQ(proc.AttachedPictor(), nullptr);
  ASSERT_NE(proc.WorkBitmap(), nullptr);
  EXPECT_TRUE(proc.OwnsWorkBitmap());
  EXPECT_EQ(proc.WorkBitmap()->Width(), 0);
  // Operations run on the own bitmap, never on the freed one.
  proc.ConvertToGray();
  proc.Resample(5, 5, rfTriangle);
  // Both operations met a bitmap of width 0, and neither may leave an undo entry for it.
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST_F(ProcComponentTest, ComponentFreedFirstRemovesItsListener) {
  TPictorView* view = MakeView(20, 10, 2);
  // Held by pointer so that it can be destroyed in mid-test while the view lives on.
  auto proc = std::make_unique<TPictorProc>(nullptr);
  proc->SetAttachedPictor(view);
  proc.reset();
  EXPECT_EQ(view->BitmapChangeListenerCount(), 0);
  // Changes the bitmap after the component is gone. A listener left registered would now be called
  // on a destroyed object.
  view->GetIEBitmap()->Allocate(4, 4, ie24RGB);
  view->NotifyBitmapChange();  // nobody is called any more
  delete view;
}

TEST_F(ProcComponentTest, AttachingATImageDetachesTheViewFirst) {
  TPictorView* view = MakeView(20, 10, 3);
  TIEBitmap before;
  // A separate copy, needed because later work must be shown not to have touched the view's
  // pixels.
  before.Assign(view->GetIEBitmap());
  auto* image = new TImage(form);
  image->Picture()->Bitmap()->SetPixelFormat(pf24bit);
  image->Picture()->Bitmap()->SetSize(6, 4);
  TPictorProc proc(nullptr);
  proc.SetAttachedPictor(view);
  proc.SetAttachedTImage(image);
  EXPECT_EQ(proc.AttachedPictor(), nullptr);
  EXPECT_EQ(view->BitmapChangeListenerCount(), 0);
  EXPECT_NE(proc.WorkBitmap(), view->GetIEBitmap());
  EXPECT_EQ(proc.WorkBitmap()->Width(), 6);
  // The view keeps its own image.
  EXPECT_TRUE(IEBitmapsEqual(view->GetIEBitmap(), &before));
  // Work on the picture reaches the framework bitmap.
  proc.Resample(3, 2, rfNone);
  // The resample went through the work bitmap, yet the size is read from the TImage's picture, so
  // the result must have been carried back there.
  EXPECT_EQ(image->Picture()->Bitmap()->Width(), 3);
  // Freeing the control leaves the component without its pixels, safely.
  delete image;
  EXPECT_EQ(proc.AttachedTImage(), nullptr);
  // Must tolerate having lost its image; the call is made just to show that it returns.
  proc.ConvertToGray();
  delete view;
}

TEST_F(ProcComponentTest, CallersBitmapStaysTheCallers) {
  TIEBitmap bmp;
  FillRandom(bmp, 8, 8, 4);
  {
    // The inner scope destroys the component before the caller's bitmap is looked at again.
    TPictorProc proc(nullptr);
    proc.SetAttachedBitmap(&bmp);
    EXPECT_FALSE(proc.OwnsWorkBitmap());
    proc.Resample(4, 2, rfTriangle);
    EXPECT_EQ(bmp.Width(), 4);
    proc.SetAttachedBitmap(nullptr);  // nothing attached: no bitmap at all
    EXPECT_EQ(proc.WorkBitmap(), nullptr);
    proc.ConvertToGray();
    proc.SaveUndo(ieusImage);
    // The entry outlives the detach, and SaveUndo adds none when there is no bitmap to save.
    EXPECT_EQ(proc.UndoCount(), 1);  // only the resample's entry
  }
  EXPECT_EQ(bmp.Width(), 4);  // not freed with the component
}

TEST_F(ProcComponentTest, DetachingABitmapWhileAViewIsAttachedChangesNothing) {
  TPictorView* view = MakeView(20, 10, 5);
  TPictorProc proc(nullptr);
  proc.SetAttachedPictor(view);
  // Passing null ends a bitmap attachment, but it must not end the attachment to a view or drop
  // its listener.
  proc.SetAttachedBitmap(nullptr);
  EXPECT_EQ(proc.AttachedPictor(), view);
  EXPECT_EQ(view->BitmapChangeListenerCount(), 1);
  EXPECT_EQ(proc.WorkBitmap(), view->GetIEBitmap());
  delete view;
}

// --- operations --------------------------------------------------------------

TEST(ProcComponent, ResampleToSizeRules) {
  // Requested size, then expected size, from a 200 x 100 source. 0 keeps the source's side, -1
  // derives the side from the other one in proportion, and other negatives lose their sign. So -1,
  // 50 gives 200 * 50 / 100 = 100 wide, and -20, 0 gives 20 x 100. With -1 for both there is
  // nothing to derive from and the result is 0 x 0.
  struct Case {
    int32_t nw, nh, w, h;
  } cases[] = {{-1, 50, 100, 50}, {-20, 0, 20, 100}, {0, 0, 200, 100}, {0, -1, 200, 100},
               {-1, 1, 2, 1},    {30, -7, 30, 7},   {-1, -1, 0, 0}};
  TIEBitmap src;
  FillRandom(src, 200, 100, 6);
  TPictorProc proc(nullptr);
  proc.SetAttachedBitmap(&src);
  for (const Case& c : cases) {
    // A fresh destination per case, so no size can be left over from the case before.
    TIEBitmap dest;
    proc.ResampleTo(&dest, c.nw, c.nh, rfFastLinear);
    EXPECT_EQ(dest.Width(), c.w) << c.nw << "," << c.nh;
    EXPECT_EQ(dest.Height(), c.h) << c.nw << "," << c.nh;
  }
}

TEST(ProcComponent, ResampleReportsTheEndTwiceAndKeepsFormatRules) {
  TIEBitmap bmp;
  bmp.Allocate(40, 30, ie1g);
  for (int32_t y = 0; y < 30; ++y) static_cast<uint8_t*>(bmp.Scanline(y))[0] = 0xF0;
  TPictorProc proc(nullptr);
  proc.SetAttachedBitmap(&bmp);
  int finished = 0, hundreds = 0;
  proc.OnFinishWork = [&](TObject*) { finished++; };
  // Adds one only when the progress value is exactly 100; other values add nothing.
  proc.OnProgress = [&](TObject*, int32_t p) { hundreds += p == 100; };
  proc.Resample(20, 15, rfLanczos3);
  // One Resample call fires the finish event twice, and progress reaches 100 twice, so a handler
  // must not count these as separate operations.
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(hundreds, 2);
  // The Lanczos filter turns the 1-bit image into 24 bits, while rfProjectBW further down keeps it
  // at 1 bit.
  EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.Width(), 20);
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptions[0], "Resample 20,15");
  TIEBitmap bw;
  bw.Allocate(40, 30, ie1g);
  proc.SetAttachedBitmap(&bw);
  proc.Resample(20, 15, rfProjectBW);
  EXPECT_EQ(bw.PixelFormat(), ie1g);
}

TEST(ProcComponent, CheckPixelFormatFallbacks) {
  // Start format, allowed set, resulting format and return value. An empty set accepts the bitmap
  // as it is. When several formats are allowed the choice is fixed: from ie24RGB with ie8g and
  // ie16g allowed, the result is ie16g.
  struct Case {
    TIEPixelFormat from;
    TIEPixelFormatSet allowed;
    TIEPixelFormat to;
    bool ok;
  } cases[] = {
      {ie8p, IEPixelFormats({ie16g}), ie16g, true},            // not in its row: the downward scan
      {ie8p, IEPixelFormats({ieCMYK, ie24RGB}), ie24RGB, true},  // first of the row
      {ie24RGB, IEPixelFormats({ie8g, ie16g}), ie16g, true},
      {ie1g, IEPixelFormats({ie24RGB, ieCMYK}), ie24RGB, true},
      {ie24RGB, 0, ie24RGB, true},
  };
  for (const Case& c : cases) {
    TIEBitmap b(4, 4, c.from);
    TPictorProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    EXPECT_EQ(proc.CheckPixelFormat(c.allowed), c.ok);
    EXPECT_EQ(b.PixelFormat(), c.to) << int(c.from);
  }
  TIEBitmap b(4, 4, ie8p);
  TPictorProc proc(nullptr);
  proc.SetAttachedBitmap(&b);
  // With automatic conversion off, a format outside the set yields false and the bitmap is left
  // alone.
  proc.AutoConvertFormat = false;
  EXPECT_FALSE(proc.CheckPixelFormat(IEPixelFormats({ie24RGB})));
  EXPECT_EQ(b.PixelFormat(), ie8p);
}

// Every format ends grey: the grey formats as they are, the others through
// 24 bits with the library's weights.
TEST(ProcComponent, ConvertToGrayOfEveryFormat) {
  TIEBitmap colour;
  FillRandom(colour, 9, 7, 7);
  struct Case {
    TIEPixelFormat from, to;
  } cases[] = {{ie24RGB, ie24RGB}, {ie8p, ie24RGB}, {ieCMYK, ie24RGB}, {ieRGB48, ie24RGB},
               {ie8g, ie8g},       {ie16g, ie16g},  {ie1g, ie1g},      {ie32f, ie16g}};
  for (const Case& c : cases) {
    TIEBitmap b;
    b.Assign(&colour);
    b.SetPixelFormat(c.from);
    // Taken after the change to the start format, because that change can itself alter colours, as
    // with a palette. Comparing with the random original would blame the grey conversion for that
    // loss.
    TIEBitmap asRGB;  // the colours the operation starts from
    asRGB.Assign(&b);
    asRGB.SetPixelFormat(ie24RGB);
    TIEBitmap keep;
    keep.Assign(&b);
    TPictorProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    proc.ConvertToGray();
    ASSERT_EQ(b.PixelFormat(), c.to) << int(c.from);
    if (c.to != ie24RGB) {
      // A grey format that is kept must also keep its pixels. For ie32f, which becomes ie16g, the
      // check stops at the format.
      if (c.from == c.to) {
        EXPECT_TRUE(IEBitmapsEqual(&b, &keep)) << int(c.from);
      }
      continue;
    }
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const int32_t g = Grey(Pixel(asRGB, x, y));
        ASSERT_EQ(Pixel(b, x, y), (TIEColorTripleRec{uint8_t(g), uint8_t(g), uint8_t(g)})) << int(c.from);
      }
  }
}

TEST_F(ProcComponentTest, ConvertToGrayKeepsToTheSelectionMask) {
  TPictorView* view = MakeView(12, 10, 8);
  TIEBitmap before;
  before.Assign(view->GetIEBitmap());
  // Fetched before anything is selected and read again after the conversion, so it has to be the
  // view's live mask.
  TIEMask* mask = view->SelectionMask();
  // A diagonal inside the box 2..7 x 3..8: box pixels off it must stay. Each
  // pixel is a 1 x 1 rectangle added to the mask only.
  view->SelectionBase = iesbBitmap;
  // Right and bottom are exclusive: i = 0 selects 2, 3 to 3, 4, which is the single pixel (2, 3),
  // and i = 5 selects (7, 8).
  for (int32_t i = 0; i < 6; ++i) view->Select(2 + i, 3 + i, 3 + i, 4 + i, 2);
  // Adds the box's top right corner, a pixel off the diagonal, without making the box larger.
  view->Select(7, 3, 8, 4, 2);
  ASSERT_TRUE(view->Selected());
  TPictorProc proc(nullptr);
  proc.SetAttachedPictor(view);
  proc.ConvertToGray();
  TIEBitmap* after = view->GetIEBitmap();
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const TIEColorTripleRec c = Pixel(before, x, y);
      const uint8_t g = uint8_t(Grey(c));
      // Selected pixels must be grey and the others unchanged, both worked out from the copy made
      // before the operation.
      const TIEColorTripleRec want = mask->GetPixel(x, y) ? TIEColorTripleRec{g, g, g} : c;
      ASSERT_EQ(Pixel(*after, x, y), want) << x << "," << y;
    }
  delete view;
}

TEST(ProcComponent, ConvertToTwoColoursAgainstReferences) {
  // Mostly dark: the mean grey (about 88) lies well below the middle, so a
  // fixed threshold of 128 would make the 100 pixels black.
  TIEBitmap src;
  src.Allocate(16, 10, ie24RGB);
  TestRng rng(9);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // Five equally weighted outcomes: three give 40, one gives 100 and one gives 220, so the
      // expected mean is (120 + 100 + 220) / 5 = 88.
      const uint8_t r = rng.Byte() % 5;
      const uint8_t v = r < 3 ? 40 : r < 4 ? 100 : 220;
      static_cast<TIEColorTripleRec*>(src.Scanline(y))[x] = TIEColorTripleRec{v, v, v};
    }
  int64_t sum = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 16; ++x) sum += Grey(Pixel(src, x, y));
  // Kept as a double, because rounding the mean could move a pixel that lies right at the
  // threshold.
  const double mean = double(sum) / 160;
  for (bool threshold : {true, false}) {
    TIEBitmap b;
    b.Assign(&src);
    TPictorProc proc(nullptr);
    proc.SetAttachedBitmap(&b);
    // Filled with unrelated colours to show that the call overwrites the caller's palette with
    // black and white.
    TIEColorTripleRec pal[2] = {{1, 2, 3}, {4, 5, 6}};
    proc.ConvertToPalette(2, pal, threshold);
    EXPECT_EQ(pal[0], (TIEColorTripleRec{0, 0, 0}));
    EXPECT_EQ(pal[1], (TIEColorTripleRec{255, 255, 255}));
    ASSERT_EQ(b.PixelFormat(), ie1g);
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const int32_t g = Grey(Pixel(src, x, y));
        // Dithering compares g / 4, which is 0..63, with the matrix value. Grey 100 gives 25, so
        // 25 of the 64 cells turn white. The comparison is strict: black never turns white, and
        // even 255 leaves the cell holding 63 black.
        const bool white = threshold ? g >= mean : Bayer(x & 7, y & 7) < (g >> 2);
        ASSERT_EQ(IEGetBit(b.Scanline(y), x), white) << threshold << " " << x << "," << y;
      }
  }
}

TEST(ProcComponent, ConvertToQuantizesAndLeavesLargeCountsAlone) {
  TIEBitmap b;
  FillRandom(b, 32, 32, 10);
  TPictorProc proc(nullptr);
  proc.SetAttachedBitmap(&b);
  proc.ConvertTo(16, false);
  std::set<uint32_t> colours;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) colours.insert(IEPackRGB(Pixel(b, x, y)));
  EXPECT_LE(colours.size(), 16u);
  // The lower bound catches a quantizer that collapses the picture to a few colours, which the
  // upper bound alone would accept.
  EXPECT_GE(colours.size(), 8u);
  EXPECT_EQ(proc.UndoCaptions.back(), "ConvertTo 16");

  // Above 1024 colours: the palette image becomes 24 bits, one undo entry,
  // the events, and no colour changes.
  TIEBitmap pal(6, 6, ie8p);
  // Red repeats the index and green mirrors it, so a converted pixel shows which palette entry it
  // came from.
  for (int32_t i = 0; i < 256; ++i) pal.SetPaletteEntry(i, TIEColorTripleRec{uint8_t(i), uint8_t(255 - i), 7});
  // Row y is filled with index y * 40, so the last row uses 200 and must come out as 200, 55, 7.
  for (int32_t y = 0; y < 6; ++y) std::memset(pal.Scanline(y), y * 40, 6);
  TPictorProc p2(nullptr);
  p2.SetAttachedBitmap(&pal);
  int finished = 0;
  p2.OnFinishWork = [&](TObject*) { finished++; };
  p2.ConvertTo(2000, false);
  EXPECT_EQ(pal.PixelFormat(), ie24RGB);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(p2.UndoCount(), 1);
  for (int32_t y = 0; y < 6; ++y)
    EXPECT_EQ(Pixel(pal, 3, y), (TIEColorTripleRec{uint8_t(y * 40), uint8_t(255 - y * 40), 7}));
}

// --- undo and redo -------------------------------------------------------------

TEST(ProcUndo, StackBoundsAndEvents) {
  TIEBitmap b;
  FillRandom(b, 6, 6, 11);
  TPictorProc proc(nullptr);
  proc.SetAttachedBitmap(&b);
  std::vector<TIEUndoSource> events;
  proc.OnSaveUndo = [&](TObject*, TIEUndoSource s) { events.push_back(s); };

  // The steps share one component and build on each other, so their order matters: each count
  // depends on the entries left by the steps before it.
  struct Step {
    const char* what;
    int32_t limit;
    int32_t width, height;  // the work image before the push
    TIEUndoSource source;
    int32_t count;          // entries after
    bool event;
  } steps[] = {
      {"first push", 1, 6, 6, ieusImage, 1, true},
      {"second push replaces it", 1, 5, 5, ieusImage, 1, true},
      {"a 1 x 5 image pushes nothing", 3, 1, 5, ieusImage, 1, true},
      {"selection without a view", 3, 5, 5, ieusSelection, 1, true},
      {"grows to the limit", 3, 4, 4, ieusImage, 2, true},
      {"", 3, 3, 3, ieusImage, 3, true},
      {"a lower limit trims at the next push", 1, 2, 2, ieusImage, 1, true},
      {"limit 0 saves nothing and is silent", 0, 6, 6, ieusImage, 1, false},
  };
  for (const Step& s : steps) {
    FillRandom(b, s.width, s.height, uint32_t(s.width));
    // Lowering the limit does not trim by itself here; the count is checked after the SaveUndo
    // that follows.
    proc.UndoLimit = s.limit;
    events.clear();
    proc.SaveUndo(s.source);
    EXPECT_EQ(proc.UndoCount(), s.count) << s.what;
    // The event follows the request, not the push: the 1 x 5 image and the selection without a
    // view add no entry but still fire it. A limit of 0 suppresses it.
    EXPECT_EQ(events.size(), s.event ? 1u : 0u) << s.what;
    // Sources and captions run parallel to the entries, so they must grow and shrink together.
    ASSERT_EQ(proc.UndoSources.size(), size_t(proc.UndoCount()));
    ASSERT_EQ(proc.UndoCaptions.size(), size_t(proc.UndoCount()));
  }
  // The newest entry is the 2 x 2 image, kept in a temporary file.
  auto* entry = static_cast<TIEBitmap*>(proc.UndoObjects.back().get());
  EXPECT_EQ(entry->Width(), 2);
  EXPECT_EQ(entry->Location(), ieFile);
  // No view is attached, so there is no layer to record.
  EXPECT_EQ(entry->UndoLayerIndex, -1);
  proc.ClearOneUndo();
  proc.ClearOneUndo();  // empty: nothing
  EXPECT_EQ(proc.UndoCount(), 0);
}

TEST(ProcUndo, RestoreLeavesTheEntry) {
  TIEBitmap b;
  FillRandom(b, 8, 6, 12);
  TIEBitmap original;
  original.Assign(&b);
  TPictorProc proc(nullptr);
  proc.SetAttachedBitmap(&b);
  proc.UndoLimit = 4;
  proc.ConvertToGray();
  ASSERT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.UndoCaptions[0], "ConvertToGray");
  EXPECT_FALSE(IEBitmapsEqual(&b, &original));
  // Saves the grey image before undoing, which gives Redo something to bring back.
  proc.SaveRedo(ieusImage);
  // Positions count from 0, so with one entry 1 is just past the end and is ignored, whereas -1
  // further down throws.
  proc.UndoAt(1);  // Position = count: nothing
  EXPECT_FALSE(IEBitmapsEqual(&b, &original));
  proc.Undo();
  EXPECT_TRUE(IEBitmapsEqual(&b, &original));
  // Wipes the pixels, so the next restore can only succeed if the entry survived the first one.
  b.Fill(0);
  proc.UndoAt(0);  // the same entry again
  EXPECT_TRUE(IEBitmapsEqual(&b, &original));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_THROW(proc.UndoAt(-1), EListError);
  proc.Redo();
  // The original was in the bitmap just before Redo, so equal channels here mean that the saved
  // grey image replaced it.
  EXPECT_EQ(Pixel(b, 0, 0).rgbtRed, Pixel(b, 0, 0).rgbtBlue);  // the grey image is back
  proc.ClearOneRedo();
  EXPECT_EQ(proc.RedoCount(), 0);
}

TEST_F(ProcComponentTest, ImageEntriesGoBackOnlyToTheirLayer) {
  TPictorView* view = MakeView(10, 8, 13);
  TIEBitmap original;
  original.Assign(view->GetIEBitmap());
  TPictorProc proc(nullptr);
  proc.SetAttachedPictor(view);
  proc.SaveUndo(ieusImage);
  ASSERT_EQ(proc.UndoCount(), 1);
  // Borrowed from the undo list. It stays usable below because Undo restores an entry without
  // removing it.
  auto* entry = static_cast<TIEBitmap*>(proc.UndoObjects[0].get());
  EXPECT_EQ(entry->UndoLayerIndex, 0);
  // Blackens the image so that a restore, or the lack of one, can be seen.
  view->GetIEBitmap()->Fill(0);
  // Recorded on a layer the view no longer has: nothing is restored and the
  // entry stays.
  entry->UndoLayerIndex = 3;
  proc.Undo();
  EXPECT_EQ(Pixel(*view->GetIEBitmap(), 4, 4), (TIEColorTripleRec{0, 0, 0}));
  EXPECT_EQ(proc.UndoCount(), 1);
  // With the recorded layer put back, the very same entry restores the image, so the layer index
  // alone had held it back.
  entry->UndoLayerIndex = 0;
  proc.Undo();
  EXPECT_TRUE(IEBitmapsEqual(view->GetIEBitmap(), &original));
  delete view;
}

}  // namespace proc_component_test_cpp
