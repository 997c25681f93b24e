// Every record the metafile player draws, at the extremes a hostile file
// can give (huge coordinates, huge and turned fonts, rotating world
// transforms, every pen style, figures off the target and just touching
// it), played into a 64 x 64 target: the work of each file follows what
// meets the target, whatever it declares. The files are the fuzz targets'
// seeds for the enhanced and the Windows metafile players, read from the
// source tree: one for each record and setting (written by
// fuzz/seeds/make_seeds.py) and the files fuzzing found (found_*; a turned
// text box across the 32-bit plane is checked by its file alone). Beside
// them, the faults those files showed: a thin styled outline's empty end
// rows, turned figures spanning the 32-bit plane, a turned shrinking
// transfer from a source rectangle far larger than its picture, and
// fontconfig's blocks under a leak check.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/FontEngine.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "tests/support/Corpus.h"
#include "tests/winapi/GdiTestSupport.h"

// LeakSanitizer's interface, present when the program is built with it.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace gdi_record_cost_test {

constexpr int kSize = 64;

// The work one file took to play, and how many records it holds.
struct Work {
  uint64_t Rows = 0, Pixels = 0, MaskPixels = 0;
  uint64_t Records = 0;
};

std::filesystem::path SeedDir(const char* kind) {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz" / "seeds" / kind;
}

std::vector<std::filesystem::path> SeedFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Plays an enhanced or Windows metafile into a 64 x 64 surface, its frame
// on the whole surface.
Work PlayInto64(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes = vtest::ReadFileBytes(file.string());
  std::shared_ptr<gdi_meta::EmfPicture> pic;
  if (gdi_meta::LooksLikeEmf(bytes.data(), bytes.size())) {
    pic = gdi_meta::LoadEmf(std::move(bytes));
  } else {
    gdi_meta::WmfFacts facts;
    pic = gdi_meta::LoadWmf(bytes, facts);
  }
  gditest::Surface s(kSize, kSize);
  gdi::ShapeWorkDone = {};
  FontEngine::MaskWorkDone = {};
  gdi_meta::Play(*gdi::LookupDC(s.Dc), s.Dc, *pic, RECT(0, 0, kSize, kSize));
  return Work{gdi::ShapeWorkDone.Rows, gdi::ShapeWorkDone.Pixels, FontEngine::MaskWorkDone.Pixels,
              pic->Records.size()};
}

}  // namespace gdi_record_cost_test
using namespace gdi_record_cost_test;

TEST(GdiRecordCost, EveryRecordAtItsExtremesCostsWhatMeetsTheTarget) {
  // Bounds per record of the file (a Windows metafile counted by the
  // records it turns into), with the target and a margin of 8 pixels round
  // it: a figure passes over the target's rows a few times (its outline,
  // its fill, a wide pen's sides: at most 8 passes) and decides at most
  // twice the target's pixels one by one; a text record rasterises its
  // background box, underline, strike-out and each glyph that meets the
  // target, in all at most 4 times the target's area. The seeds need at
  // most 264 rows, 735 pixels and 13,824 mask pixels a record. Unbounded,
  // a huge figure with a dotted pen walks tens of thousands of rows and
  // decides a hundred thousand pixels, a turned huge font rasterises
  // millions of pixels.
  constexpr uint64_t kMargin = kSize + 16;
  constexpr uint64_t kRows = 8 * kMargin, kPixels = 2 * kMargin * kMargin, kMaskPixels = 4 * kMargin * kMargin;
  for (const char* kind : {"vcl_emf", "vcl_wmf"}) {
    const std::filesystem::path dir = SeedDir(kind);
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " is missing";
    const std::vector<std::filesystem::path> files = SeedFiles(dir);
    // One seed for each record and setting: far more than a hundred.
    EXPECT_GT(files.size(), 100u) << dir;
    for (const auto& file : files) {
      const std::string name = std::string(kind) + "/" + file.filename().string();
      Work w;
      try {
        w = PlayInto64(file);
      } catch (const Exception& e) {
        ADD_FAILURE() << name << " was refused: " << e.Message;
        continue;
      }
      EXPECT_LE(w.Rows, kRows * w.Records) << name << ": rows walked, " << w.Records << " records";
      EXPECT_LE(w.Pixels, kPixels * w.Records) << name << ": pixels decided one by one, " << w.Records << " records";
      EXPECT_LE(w.MaskPixels, kMaskPixels * w.Records) << name << ": mask pixels rasterised, " << w.Records
                                                       << " records";
    }
  }
}

TEST(GdiRecordCost, TextLeavesNoBlockALeakCheckBetweenFilesTakesForLost) {
  // The fuzz targets look for leaks after each input, while the font
  // caches and the font configuration are held: nothing they hold may look
  // lost then. Fontconfig keeps parts of its configuration by offsets the
  // leak checker cannot follow.
  if (!__lsan_do_recoverable_leak_check) return;  // built without the leak checker
  for (const char* kind : {"vcl_emf", "vcl_wmf"})
    for (const auto& file : SeedFiles(SeedDir(kind)))
      if (file.filename().string().find("text") != std::string::npos) PlayInto64(file);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "blocks held while text is drawn look leaked";
}

TEST(GdiRecordCost, AThinStyledOutlineCostsWhatMeetsTheTargetAndKeepsItsPattern) {
  // An ellipse two pixels wide with a dotted pen: the rows near its ends
  // are too narrow to hold a pixel. 3000 rows tall, a window of the
  // target's size shows what the walk of the whole outline in a surface
  // that tall shows: near the ends, across the rows where the pixels begin
  // and in the middle. 50 million rows tall, the ellipse and a pie of the
  // same box cost what meets the target (a 280-byte file found by fuzzing
  // drew such a pie: 8 million rows walked, 32 s and 1.5 GB).
  auto drawInto = [](gditest::Surface& s, bool pie, int top, int bottom) {
    HPEN pen = CreatePen(PS_DOT, 0, 0x0000C8);
    HGDIOBJ oldPen = SelectObject(s.Dc, pen);
    HGDIOBJ oldBrush = SelectObject(s.Dc, GetStockObject(NULL_BRUSH));
    const int mid = top / 2 + bottom / 2;
    if (pie) {
      Pie(s.Dc, 30, top, 32, bottom, 32, mid, 30, mid + 40);
    } else {
      Ellipse(s.Dc, 30, top, 32, bottom);
    }
    SelectObject(s.Dc, oldBrush);
    SelectObject(s.Dc, oldPen);
    DeleteObject(pen);
  };
  constexpr int kTall = 3000;
  gditest::Surface whole(kSize, kTall);
  drawInto(whole, false, 0, kTall);
  for (int top : {0, 370, 1468, 2566, kTall - kSize}) {
    gditest::Surface part(kSize, kSize);
    drawInto(part, false, -top, kTall - top);
    EXPECT_EQ(gditest::DifferingPixels(part, whole, 0, top), "") << "rows from " << top;
    // Past the empty rows at the ends, the outline shows in the window.
    if (top > 0 && top < kTall - kSize) {
      EXPECT_NE(gditest::Join(part.Mask()).find('#'), std::string::npos) << "rows from " << top;
    }
  }
  for (bool pie : {false, true}) {
    gditest::Surface huge(kSize, kSize);
    gdi::ShapeWorkDone = {};
    drawInto(huge, pie, -25000000, 25000000);
    EXPECT_LE(gdi::ShapeWorkDone.Rows, 8u * (kSize + 16)) << (pie ? "pie" : "ellipse") << ": rows walked";
    EXPECT_LE(gdi::ShapeWorkDone.Pixels, 2u * (kSize + 16) * (kSize + 16))
        << (pie ? "pie" : "ellipse") << ": pixels decided one by one";
  }
}

TEST(GdiRecordCost, TurnedFiguresSpanningThe32BitPlaneDraw) {
  // Under a turning world transform arcs, chords, pies and round rectangles
  // are drawn through points worked out from their box in logical units:
  // a box from INT_MIN to INT_MAX (its sums and sizes overflow an int) and
  // radial points at the ends of the range. A pie of such a box is half
  // the plane, turned; a round rectangle covers the whole target.
  const XFORM turn{0.8660254f, 0.5f, -0.5f, 0.8660254f, 32, 32};
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    gditest::Surface s(kSize, kSize);
    SetGraphicsMode(s.Dc, GM_ADVANCED);
    SetWorldTransform(s.Dc, &turn);
    HGDIOBJ oldBrush = SelectObject(s.Dc, GetStockObject(BLACK_BRUSH));
    switch (kind) {
      case 0: Arc(s.Dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0, INT_MIN, 1); break;
      case 1: Chord(s.Dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0, INT_MIN, 1); break;
      case 2: Pie(s.Dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0, INT_MIN, 1); break;
      default: RoundRect(s.Dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX); break;
    }
    SelectObject(s.Dc, oldBrush);
    if (kind == 2) {
      // The pie is the half plane above its turned diameter.
      EXPECT_EQ(s.At(kSize / 2, 8) & 0xFFFFFF, 0u) << gditest::Join(s.Mask());
      EXPECT_EQ(s.At(kSize / 2, kSize - 8) & 0xFFFFFF, 0xFFFFFFu) << gditest::Join(s.Mask());
    } else if (kind == 3) {
      EXPECT_EQ(gditest::Join(s.Mask()).find('.'), std::string::npos) << gditest::Join(s.Mask());
    }
  }
}

TEST(GdiRecordCost, ATurnedShrinkingTransferReadsOnlyTheSourcesPixels) {
  // An 8 x 8 red picture whose source rectangle claims 8000 x 8000 pixels,
  // shrunk by HALFTONE onto the target turned by 30 degrees: each target
  // pixel's footprint spans 125 x 125 places of the rectangle, and only the
  // first one meets the picture. The work follows the pixels read (a
  // 452-byte file found by fuzzing, 8 x 8 pixels claiming millions, took
  // minutes); the one target pixel over the picture takes its mean, red.
  struct {
    BITMAPINFOHEADER Header;
    uint32_t Pixels[64];
  } dib{};
  dib.Header.biSize = sizeof(BITMAPINFOHEADER);
  dib.Header.biWidth = 8;
  dib.Header.biHeight = -8;
  dib.Header.biPlanes = 1;
  dib.Header.biBitCount = 32;
  for (uint32_t& p : dib.Pixels) p = 0x00FF0000;
  gditest::Surface s(kSize, kSize);
  SetGraphicsMode(s.Dc, GM_ADVANCED);
  const XFORM turn{0.8660254f, 0.5f, -0.5f, 0.8660254f, 32, 16};
  SetWorldTransform(s.Dc, &turn);
  SetStretchBltMode(s.Dc, HALFTONE);
  gdi::ShapeWorkDone = {};
  StretchDIBits(s.Dc, 0, 0, kSize, kSize, 0, 0, 8000, 8000, dib.Pixels, reinterpret_cast<BITMAPINFO*>(&dib),
                DIB_RGB_COLORS, SRCCOPY);
  EXPECT_LE(gdi::ShapeWorkDone.Pixels, 2u * (kSize + 16) * (kSize + 16)) << "pixels decided one by one";
  int red = 0, other = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const uint32_t v = s.At(x, y) & 0xFFFFFF;
      if (v == 0xFF0000) {
        ++red;
        EXPECT_LE(std::abs(x - 32) + std::abs(y - 16), 2) << x << ", " << y;
      } else if (v != 0xFFFFFF) {
        ++other;
      }
    }
  EXPECT_EQ(red, 1);
  EXPECT_EQ(other, 0);
}
