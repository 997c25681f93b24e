// The thumbnail view's painting: captions, selection looks, frames, the
// single-image mode, a golden grid, and screens of a user's session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "imagelib/io/pictorio.h"
#include "platform/winapi/Windows.h"
#include "tests/imagelib/mview_fixture.h"

namespace mview_paint_test_cpp {

using mview_test::MViewTest;
using mview_test::Solid;
namespace fs = std::filesystem;

// The view painted into a bitmap of its client size.
std::unique_ptr<TIEBitmap> Painted(TPictorMView* v) {
  auto out = std::make_unique<TIEBitmap>();
  out->SetLocation(ieTBitmap);
  out->Allocate(v->ClientWidth(), v->ClientHeight(), ie24RGB);
  v->PaintTo(out->VclBitmap());
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(out.get());
  return copy;
}

TColor PixelAt(TIEBitmap* b, int32_t x, int32_t y) {
  const TIEColorTripleRec p = b->GetPixel24(x, y);
  return TColor(p.rgbtRed | (p.rgbtGreen << 8) | (p.rgbtBlue << 16));
}

void SavePng(TIEBitmap* b, const std::string& name) {
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + name, IEBitmapToRgba(*b));
}

TEST_F(MViewTest, MViewCaptionsAreCutToTheCell) {
  TBitmap bmp;
  bmp.SetSize(10, 10);
  TCanvas* c = bmp.Canvas();
  const std::string captions[] = {"abcdefghijklmnop", "photograph of a bridge.jpg", "ab", "x", "äöüßçé€ñ"};
  const int32_t widths[] = {20, 40, 200};
  for (const std::string& caption : captions)
    for (int32_t w : widths)
      for (uint8_t side : {uint8_t(0), uint8_t(1)}) {
        const std::string got = IEMFitCaption(c, caption, w, side);
        const std::string where = caption + " in " + std::to_string(w) + " side " + std::to_string(side);
        if (c->TextWidth(caption) <= w) {
          EXPECT_EQ(got, caption) << where;
          continue;
        }
        ASSERT_GE(got.size(), 3u) << where;
        if (side == 1) {
          ASSERT_EQ(got.substr(0, 3), "...") << where;
          const std::string kept = got.substr(3);
          EXPECT_EQ(caption.substr(caption.size() - kept.size()), kept) << where;
          // The longest tail that fits: one character more would not.
          if (c->TextWidth(got) <= w && kept.size() < caption.size()) {
            size_t more = caption.size() - kept.size() - 1;
            while (more > 0 && (static_cast<unsigned char>(caption[more]) & 0xC0) == 0x80) --more;
            EXPECT_GT(c->TextWidth("..." + caption.substr(more)), w) << where;
          }
        } else {
          ASSERT_EQ(got.substr(got.size() - 3), "...") << where;
          const std::string kept = got.substr(0, got.size() - 3);
          EXPECT_EQ(caption.substr(0, kept.size()), kept) << where;
        }
        EXPECT_FALSE(got == "..." ) << where;  // something of the caption stays
      }
}

TEST_F(MViewTest, MViewSelectionLooks) {
  struct Case {
    TIESStyle style;
    bool frames;
    bool filledWithHighlight, redFrame;
  } cases[] = {
      {iessAround, false, false, true},
      {iessACD, false, true, false},
      {iessAround, true, false, false},  // both frame pictures: no rectangle
  };
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(400, 300);
    v->SetBackground(clWhite);
    v->ThumbnailsBackground = TColor(0x00FF00);
    v->SetStyle(iemsFlat);
    v->StretchSmallImages = false;
    Fill(v, 3);
    v->SetSelectionStyle(c.style);
    if (c.frames) {
      v->ThumbnailsFrame = Solid(10, 10, 0, 0, 0);
      v->ThumbnailsFrameSelected = Solid(10, 10, 255, 255, 0);
      v->ThumbnailsFrameRect = TRect(10, 10, 90, 90);
    }
    v->SetSelectedImage(1);
    auto b = Painted(v);
    // Cell 1 spans 108..207; its picture (20 x 10) sits in the middle.
    const TColor fill = PixelAt(b.get(), 112, 12);
    if (c.frames)
      EXPECT_EQ(fill, TColor(0xFFFF00)) << int(c.style);  // the selected frame picture
    else if (c.filledWithHighlight)
      EXPECT_EQ(fill, ColorToRGB(clHighlight)) << int(c.style);
    else
      EXPECT_EQ(fill, TColor(0x00FF00)) << int(c.style);
    // Without the focus the frame is SelectionWidthNoFocus (1) wide.
    EXPECT_EQ(PixelAt(b.get(), 107, 50) == clRed, c.redFrame) << int(c.style);
    EXPECT_NE(PixelAt(b.get(), 105, 50), clRed);
    EXPECT_EQ(PixelAt(b.get(), 2, 50), clWhite);
    EXPECT_EQ(PixelAt(b.get(), 54, 50) == ColorToRGB(clHighlight), false);  // unselected cell
    delete v;
  }
}

TEST_F(MViewTest, MViewSingleModeShowsOnlyThePlayPosition) {
  TPictorMView* v = MakeView(200, 200);
  v->SetBackground(clWhite);
  v->StoreType = ietNormal;
  for (int32_t i = 0; i < 3; ++i) {
    v->InsertImage(i);
    auto p = Solid(100, 100, uint8_t(50 * (i + 1)), 0, 0);
    v->SetImageFromBitmap(i, p.get());
  }
  v->SetDisplayMode(mdSingle);
  auto b = Painted(v);
  EXPECT_EQ(PixelAt(b.get(), 50, 50), TColor(50 << 16));  // image 0 at (0, 0)
  EXPECT_EQ(v->GetImageX(2), 0);
}

// A 3 x 2 grid of six pictures: rounded corners, shadows, borders and
// captions off, one selected, against the grid once looked at and kept.
TEST_F(MViewTest, MViewGoldenGrid) {
  TPictorMView* v = MakeView(316, 212);
  v->SetBackground(TColor(0x404040));
  v->SetGridWidth(3);
  v->StoreType = ietThumb;
  v->ShowText = false;
  const uint8_t colours[6][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {0, 200, 200}, {200, 0, 200}, {90, 90, 90}};
  for (int32_t i = 0; i < 6; ++i) {
    v->InsertImage(i);
    auto p = Solid(i % 2 ? 120 : 80, i % 3 ? 60 : 100, colours[i][0], colours[i][1], colours[i][2]);
    for (int32_t x = 0; x < p->Width(); ++x) p->SetPixel24(x, p->Height() / 2, TIEColorTripleRec{255, 255, 255});
    v->SetImageFromBitmap(i, p.get());
  }
  v->ThumbnailsCornerDivisor = 5;
  v->SetThumbnailsBorderWidth(1);
  v->SetThumbnailsBorderColor(clBlack);
  v->SetSelectedImage(4);
  auto b = Painted(v);
  SavePng(b.get(), "mview_grid_3x2.png");
  const std::string golden = std::string(VELMORA_SOURCE_DIR) + "/tests/data/imagelib/mview_grid_3x2.png";
  ASSERT_TRUE(fs::exists(golden)) << "no golden grid; this run's is in the build folder";
  const vtest::RgbaImage want = vtest::ReadPng(golden), got = IEBitmapToRgba(*b);
  ASSERT_EQ(got.Width, want.Width);
  ASSERT_EQ(got.Height, want.Height);
  EXPECT_TRUE(got.Pixels == want.Pixels);
}

// ---------------------------------------------------------------------------
// A user's session: screens kept in the build folder to be looked at.

void WriteFolder(const std::string& dir, int32_t count) {
  fs::create_directories(dir);
  for (int32_t i = 0; i < count; ++i) {
    TIEBitmap b(160 + (i % 3) * 40, 120, ie24RGB);
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        b.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x + i * 20), uint8_t(y * 2), uint8_t(255 - i * 4)});
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.SaveToFile(dir + "/photograph number " + std::to_string(i) + ".jpg");
    io.SetAttachedIEBitmap(nullptr);
  }
}

bool WaitForLoads(TPictorMView* v) {
  for (int round = 0; round < 6000; ++round) {
    CheckSynchronize(5);
    if (v->PendingLoadCount() == 0 && v->RunningLoadCount() == 0) return true;
  }
  return false;
}

TEST_F(MViewTest, MViewUserSession) {
  const std::string dir = ImagelibTestTempDir() + "session-" + std::to_string(::getpid());
  WriteFolder(dir, 60);
  form->SetBounds(0, 0, 760, 560);
  TPictorMView* v = MakeView(760, 560, ssVertical);
  v->StoreType = ietThumb;
  v->SetGridWidth(-1);
  v->SetEnableMultiSelect(true);
  v->SetSelectionStyle(iessACD);
  v->ThumbnailsCornerDivisor = 6;
  v->SoftShadow()->Enabled = true;
  v->SetBottomGap(18);
  auto tile = Solid(16, 16, 200, 220, 230);
  for (int32_t y = 0; y < 8; ++y) tile->SetPixel24(y, y, TIEColorTripleRec{150, 170, 180});
  TBitmap* wall = tile->VclBitmap();
  TPicture pic;
  pic.SetBitmap(wall);
  v->SetWallPaper(&pic);
  v->SetWallPaperStyle(iewoTile);
  v->LockPaint();
  for (int32_t i = 0; i < 60; ++i) {
    v->InsertImage(i);
    v->SetImageFileName(i, dir + "/photograph number " + std::to_string(i) + ".jpg");
    v->GetImageBottomText(i)->Caption = "photograph number " + std::to_string(i) + ".jpg";
  }
  v->UnlockPaint();
  v->Repaint();
  Pump();
  ASSERT_TRUE(WaitForLoads(v));
  v->Repaint();
  Pump();
  Click(v, 60, 60);
  Advance(1000);
  InputKey(VK_CONTROL, true);
  Click(v, 60 + 104 * 2, 60);
  InputKey(VK_CONTROL, false);
  Advance(1000);
  InputKey(VK_SHIFT, true);
  Click(v, 60 + 104 * 3, 60 + 104);
  InputKey(VK_SHIFT, false);
  Pump();
  Wheel(v, -120, 100, 100);
  Key(VK_DOWN);
  Key(VK_NEXT);
  ASSERT_TRUE(WaitForLoads(v));
  v->Repaint();
  Pump();
  auto grid = Painted(v);
  SavePng(grid.get(), "mview_session_grid.png");
  // The window shows what PaintTo paints.
  HDC dc = GetDC(v->Handle());
  TBitmap grab;
  grab.SetPixelFormat(pf24bit);
  grab.SetSize(v->ClientWidth(), v->ClientHeight());
  BitBlt(grab.Canvas()->Handle(), 0, 0, v->ClientWidth(), v->ClientHeight(), dc, 0, 0, SRCCOPY);
  ReleaseDC(v->Handle(), dc);
  TIEBitmap grabbed;
  grabbed.CopyFromTBitmap(&grab);
  EXPECT_TRUE(IEBitmapToRgba(grabbed).Pixels == IEBitmapToRgba(*grid).Pixels);
  // One image at a time, then a slide show.
  v->SetDisplayMode(mdSingle);
  v->Repaint();
  Pump();
  auto single = Painted(v);
  SavePng(single.get(), "mview_session_single.png");
  v->SetDisplayMode(mdGrid);
  v->SetPlaying(true);
  Advance(10);
  Advance(10);
  EXPECT_EQ(v->LastPlayedImage(), 2);
  v->SetPlaying(false);
  // The pages of a document.
  const std::string tiff = dir + "/document.tif";
  std::string pages;
  for (int k = 0; k < 30; ++k) {
    auto p = Solid(170, 240, 255, 255, 255);
    for (int32_t y = 20; y < 220; y += 12)
      for (int32_t x = 20; x < 150 - (y + k * 7) % 60; ++x) p->SetPixel24(x, y, TIEColorTripleRec{30, 30, 30});
    const std::string name = dir + "/page" + std::to_string(k) + ".tif";
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(p.get());
    io.SaveToFile(name);
    io.SetAttachedIEBitmap(nullptr);
    pages += " '" + name + "'";
  }
  ASSERT_EQ(std::system(("tiffcp" + pages + " '" + tiff + "' 2>/dev/null").c_str()), 0);
  v->Clear();
  v->SetWallPaperStyle(iewoNormal);
  v->SetSelectionStyle(iessAround);
  v->SoftShadow()->Enabled = false;
  ASSERT_EQ(v->AppendDocumentPages(tiff), 30);
  for (int32_t k = 0; k < 30; ++k) v->GetImageBottomText(k)->Caption = "page " + std::to_string(k + 1);
  v->Repaint();
  Pump();
  Wheel(v, -120, 100, 100);
  v->Repaint();
  Pump();
  auto doc = Painted(v);
  SavePng(doc.get(), "mview_session_document.png");
  EXPECT_TRUE(v->HasStoredImage(5));
  std::error_code ec;
  fs::remove_all(dir, ec);
}


// What the window shows, as RGBA rows.
vtest::RgbaImage Grabbed(TPictorMView* v) {
  HDC dc = GetDC(v->Handle());
  TBitmap grab;
  grab.SetPixelFormat(pf24bit);
  grab.SetSize(v->ClientWidth(), v->ClientHeight());
  BitBlt(grab.Canvas()->Handle(), 0, 0, v->ClientWidth(), v->ClientHeight(), dc, 0, 0, SRCCOPY);
  ReleaseDC(v->Handle(), dc);
  TIEBitmap grabbed;
  grabbed.CopyFromTBitmap(&grab);
  return IEBitmapToRgba(grabbed);
}

// Scrolls move the painted frame and paint only what comes into sight, and
// a finished load repaints its cell: after every step the window equals a
// paint of the whole view. The window's rows are moved by copying them, or,
// where the buffer's rows fill whole pages, by turning them as a ring.
TEST_F(MViewTest, MViewPartialRepaintsEqualAWholePaint) {
  const std::string dir = ImagelibTestTempDir() + "partial-" + std::to_string(::getpid());
  WriteFolder(dir, 12);
  struct Size {
    const char* what;
    int32_t w, h;
    TScrollStyle bars;
  } sizes[] = {{"rows copied", 330, 250, ssNone}, {"rows turned, with a scroll bar", 320, 256, ssVertical}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(z.what);
    TPictorMView* v = MakeView(z.w, z.h, z.bars);
    v->SetBackground(TColor(0x405060));
    v->SetGridWidth(5);
    v->SetEnableMultiSelect(true);
    v->SetBottomGap(14);
    Fill(v, 30);
    for (int32_t i = 0; i < 30; i += 4) v->GetImageBottomText(i)->Caption = "cell " + std::to_string(i);
    v->SetSelectedImage(7);
    v->SelectImage(8);
    v->SetFocus();
    v->Repaint();
    Pump();
    struct Step {
      const char* what;
      std::function<void()> act;
    } steps[] = {
        {"wheel down", [&] { Wheel(v, -120, 50, 50); }},
        {"wheel down again", [&] { Wheel(v, -120, 50, 50); }},
        {"wheel up", [&] { Wheel(v, 120, 50, 50); }},
        {"a few rows at once", [&] { v->SetViewY(v->ViewY() + 250); }},
        {"to the right", [&] { v->SetViewX(v->ViewX() + 60); }},
        {"diagonally back", [&] { v->SetViewXY(v->ViewX() - 30, v->ViewY() - 70); }},
        {"to the top", [&] { v->SetViewXY(0, 0); }},
        {"loads finishing in sight", [&] {
           for (int32_t k = 0; k < 12; ++k) {
             v->InsertImage(k + 1);
             v->SetImageFileName(k + 1, dir + "/photograph number " + std::to_string(k) + ".jpg");
           }
           v->StoreType = ietThumb;
           v->Repaint();
           Pump();
           Wheel(v, -120, 50, 50);
           ASSERT_TRUE(WaitForLoads(v));
         }},
        {"down to the bottom and back, round the ring", [&] {
           for (int k = 0; k < 12; ++k) Wheel(v, -120, 50, 50);
           for (int k = 0; k < 5; ++k) Wheel(v, 120, 50, 50);
         }},
    };
    for (const Step& s : steps) {
      s.act();
      Pump();
      UpdateWindow(v->Handle());
      const vtest::RgbaImage shown = Grabbed(v);
      auto whole = Painted(v);
      EXPECT_TRUE(shown.Pixels == IEBitmapToRgba(*whole).Pixels) << s.what;
    }
    delete v;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace mview_paint_test_cpp

namespace mview_paint_test_cpp {

// A paint loads the cells in sight and releases the stored images of all
// the others (none kept beyond sight): with rows just one pixel in or out
// at the top or the bottom, the stored images are exactly those of the
// visible cells.
TEST_F(MViewTest, MViewPaintLoadsAndReleasesByTheCellsInSight) {
  const std::string dir = ImagelibTestTempDir() + "release-" + std::to_string(::getpid());
  WriteFolder(dir, 30);
  std::unique_ptr<TIEBitmap> picture = Solid(30, 20, 1, 2, 3);
  struct Source {
    const char* Name;
    bool Files;
  } sources[] = {{"pictures asked for by their ids, loaded by the paint", false},
                 {"files loaded in the background", true}};
  struct Case {
    const char* Name;
    int32_t ViewY;
  } cases[] = {
      {"top", 0},
      {"row 3 one pixel below", 66},
      {"row 3 in by one pixel", 67},
      {"row 1 in by one pixel", 207},
      {"row 1 just out", 208},
      {"bottom", 794},
  };
  for (const Source& src : sources) {
    SCOPED_TRACE(src.Name);
    TPictorMView* v = MakeView(330, 250);
    v->SetGridWidth(3);  // 100 x 100 cells, rows every 104 pixels from 4
    v->ThreadPoolSize = src.Files ? 2 : 0;
    v->KeepInvisibleImages = 0;
    v->OnImageIDRequestEx = [&](TObject*, int32_t, TIEBitmap*& B) { B = picture.get(); };
    v->LockPaint();
    for (int32_t i = 0; i < 30; ++i) {
      v->InsertImage(i);
      if (src.Files)
        v->SetImageFileName(i, dir + "/photograph number " + std::to_string(i) + ".jpg");
      else
        v->SetImageID(i, i);
    }
    v->UnlockPaint();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      if (!src.Files) {
        v->Update();  // no rendered thumbnails: every visible cell loads
        for (int32_t i = 0; i < 30; ++i) ASSERT_TRUE(v->LoadImage(i));
      }
      v->SetViewY(c.ViewY);
      ASSERT_EQ(v->ViewY(), c.ViewY);
      v->Repaint();
      Pump();
      if (src.Files) {
        // The cells in sight load in the background; the paint after their
        // loads releases the images of the cells that went out of sight.
        ASSERT_TRUE(WaitForLoads(v));
        v->Repaint();
        Pump();
      }
      for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(v->HasStoredImage(i), v->IsImageVisible(i)) << "entry " << i;
    }
    delete v;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A wheel notch that comes while a finished load still waits for the
// repaint of its cell: the cell's repaint moves with the scrolled pixels
// and stays a repaint of that cell and the uncovered strip, not of the
// whole window, and the window then equals a whole paint.
TEST_F(MViewTest, MViewNotchDuringAPendingCellRepaintKeepsItSmall) {
  const std::string dir = ImagelibTestTempDir() + "pending-" + std::to_string(::getpid());
  WriteFolder(dir, 5);
  TPictorMView* v = MakeView(330, 250);
  v->SetBackground(TColor(0x405060));
  v->SetGridWidth(5);
  v->StoreType = ietThumb;
  v->ThreadPoolSize = 1;
  // Rows 0, 1 and 3 hold pictures; row 2, the one partly in sight at the
  // bottom, loads its files in the background.
  Fill(v, 20);
  for (int32_t k = 0; k < 5; ++k) v->SetImageFileName(10 + k, dir + "/photograph number " + std::to_string(k) + ".jpg");
  v->Invalidate();
  UpdateWindow(v->Handle());
  RECT due{};
  bool pending = false;
  for (int round = 0; round < 2000 && !pending; ++round) {
    CheckSynchronize(5);
    pending = GetUpdateRect(v->Handle(), &due, FALSE);
  }
  ASSERT_TRUE(pending) << "no load ended";
  int32_t loaded = -1;
  for (int32_t k = 10; k < 15 && loaded < 0; ++k)
    if (v->HasStoredImage(k)) loaded = k;
  ASSERT_GE(loaded, 0);
  const int32_t rowStep = 104;
  SendMessage(v->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  ASSERT_EQ(v->ViewY(), rowStep);
  RECT after{};
  ASSERT_TRUE(GetUpdateRect(v->Handle(), &after, FALSE));
  // The cell now starts a row higher; nothing above it waits for a paint.
  const int32_t cellTop = v->GetImageY(loaded) - v->ViewY();
  EXPECT_GT(after.Top, 0);
  EXPECT_LE(after.Top, cellTop);
  EXPECT_EQ(after.Bottom, v->ClientHeight());
  UpdateWindow(v->Handle());
  auto whole = Painted(v);
  EXPECT_TRUE(Grabbed(v).Pixels == IEBitmapToRgba(*whole).Pixels);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A part of the window that waits for its paint because something else drew
// over it moves with a notch's scrolled pixels and is painted where it went.
TEST_F(MViewTest, MViewNotchMovesWhatWaitsForAPaint) {
  TPictorMView* v = MakeView(330, 250);
  v->SetBackground(TColor(0x405060));
  v->SetGridWidth(5);
  Fill(v, 20);
  v->Invalidate();
  UpdateWindow(v->Handle());
  // Something draws over the second row and asks for its paint.
  const RECT spoiled(20, 130, 300, 190);
  HDC dc = GetDC(v->Handle());
  HBRUSH red = CreateSolidBrush(TColor(0x0000FF));
  FillRect(dc, &spoiled, red);
  DeleteObject(red);
  ReleaseDC(v->Handle(), dc);
  InvalidateRect(v->Handle(), &spoiled, FALSE);
  SendMessage(v->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  ASSERT_EQ(v->ViewY(), 104);
  RECT after{};
  ASSERT_TRUE(GetUpdateRect(v->Handle(), &after, FALSE));
  EXPECT_EQ(after.Top, spoiled.Top - 104);
  UpdateWindow(v->Handle());
  auto whole = Painted(v);
  EXPECT_TRUE(Grabbed(v).Pixels == IEBitmapToRgba(*whole).Pixels);
}

// A cell drawn again from its rendered thumbnail looks as it did when the
// thumbnail was rendered from the stored picture, opaque or not.
TEST_F(MViewTest, MViewRenderedThumbnailsPaintAsTheFirstTime) {
  struct Case {
    const char* what;
    bool alpha;
  } cases[] = {{"opaque pictures", false}, {"pictures with transparent parts", true}};
  for (const Case& c : cases) {
    TPictorMView* v = MakeView(330, 250);
    v->SetBackground(TColor(0x405060));
    v->ThumbnailsBackground = TColor(0x30A050);
    v->SetGridWidth(3);
    v->SetEnableAlphaChannel(c.alpha);
    v->LockPaint();
    for (int32_t i = 0; i < 6; ++i) {
      // Smaller and larger than a cell, wide and tall, every row and column
      // of its own colour.
      TIEBitmap b(i % 2 ? 150 : 60, i % 3 ? 40 : 130, ie24RGB);
      for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
          b.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 3 + i), uint8_t(y * 5), uint8_t(200 - i * 20)});
      if (c.alpha)
        for (int32_t y = 0; y < b.Height(); ++y)
          for (int32_t x = 0; x < b.Width(); ++x) b.AlphaChannel()->SetPixel8(x, y, x < b.Width() / 2 ? 0 : 255);
      v->InsertImage(i);
      v->SetImageFromBitmap(i, &b);
    }
    v->UnlockPaint();
    auto first = Painted(v);
    for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(v->HasRenderedThumbnail(i)) << c.what << " " << i;
    auto again = Painted(v);
    EXPECT_TRUE(IEBitmapToRgba(*first).Pixels == IEBitmapToRgba(*again).Pixels) << c.what;
    // Opaque thumbnails in and next to the rows in sight are copied while the
    // view is idle, and paint from the copies as they did the first time;
    // a picture replaced since paints anew, not from its old copy.
    auto idle = [&] {
      for (int round = 0; round < 400; ++round) {
        bool all = true;
        for (int32_t i = 0; i < 6; ++i) all = all && v->HasKeptThumbnail(i);
        if (all) return true;
        CheckSynchronize(5);
      }
      return false;
    };
    if (!c.alpha) {
      ASSERT_TRUE(idle()) << c.what;
      auto kept = Painted(v);
      EXPECT_TRUE(IEBitmapToRgba(*first).Pixels == IEBitmapToRgba(*kept).Pixels) << c.what;
      auto other = Solid(90, 60, 0x20, 0x40, 0xE0);
      v->SetImageFromBitmap(4, other.get());
      auto replaced = Painted(v);
      ASSERT_TRUE(idle()) << c.what;
      auto keptAgain = Painted(v);
      EXPECT_TRUE(IEBitmapToRgba(*replaced).Pixels == IEBitmapToRgba(*keptAgain).Pixels) << c.what;
      EXPECT_FALSE(IEBitmapToRgba(*replaced).Pixels == IEBitmapToRgba(*kept).Pixels) << c.what;
    }
    delete v;
  }
}

// Notches uncover cells of every kind: pictures rendered as the strip is
// painted (opaque 24-bit, grey, small black and white, with transparent
// parts), files still loading and a file that cannot be read. After every
// notch, and once the loads have ended, the window equals a whole paint.
TEST_F(MViewTest, MViewCellsOfEveryKindScrollInAsAWholePaint) {
  const std::string dir = ImagelibTestTempDir() + "kinds-" + std::to_string(::getpid());
  WriteFolder(dir, 4);
  TPictorMView* v = MakeView(330, 250, ssVertical);
  v->SetBackground(TColor(0x405060));
  v->ThumbnailsBackground = TColor(0x30A050);
  v->SetGridWidth(3);
  v->SetEnableAlphaChannel(true);
  v->StoreType = ietThumb;
  v->ThreadPoolSize = 1;
  v->StretchSmallImages = false;
  // Each row of three cells holds one kind: 0 and 3 opaque 24-bit, 1 grey,
  // 2 black and white, 4 with transparent parts, 5 files. A notch paints
  // the lower part of one row and the upper part of the next: in the
  // window's pixels when both rows can be written as rows (the black and
  // white thumbnail only shows it cannot when it has been rendered).
  const int kinds[12] = {0, 0, 5, 1, 0, 2, 4, 3, 5, 0, 2, 0};
  v->LockPaint();
  for (int32_t i = 0; i < 36; ++i) {
    v->InsertImage(i);
    switch (kinds[i / 3]) {
      case 0:
      case 3: {
        TIEBitmap b(150 + i, 90, ie24RGB);
        for (int32_t y = 0; y < b.Height(); ++y)
          for (int32_t x = 0; x < b.Width(); ++x)
            b.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 3 + i), uint8_t(y * 5), uint8_t(200 - i * 5)});
        v->SetImageFromBitmap(i, &b);
        break;
      }
      case 1: {
        TIEBitmap b(70 + i, 50, ie24RGB);
        for (int32_t y = 0; y < b.Height(); ++y)
          for (int32_t x = 0; x < b.Width(); ++x) {
            const uint8_t l = uint8_t(x * 3 + y + i);
            b.SetPixel24(x, y, TIEColorTripleRec{l, l, l});
          }
        b.ConvertToPixelFormat(ie8g);
        v->SetImageFromBitmap(i, &b);
        break;
      }
      case 2: {
        // Smaller than the cell: drawn at its own size, still black and
        // white, and reaching into the part of its row a notch uncovers.
        TIEBitmap b(80, 70, ie24RGB);
        for (int32_t y = 0; y < b.Height(); ++y)
          for (int32_t x = 0; x < b.Width(); ++x) {
            const uint8_t l = (x + y) % 3 ? 255 : 0;
            b.SetPixel24(x, y, TIEColorTripleRec{l, l, l});
          }
        b.ConvertToPixelFormat(ie1g);
        v->SetImageFromBitmap(i, &b);
        break;
      }
      case 4: {
        auto b = Solid(60, 80, 0x20, 0x90, uint8_t(i * 5));
        for (int32_t y = 0; y < b->Height(); ++y)
          for (int32_t x = 0; x < b->Width(); ++x) b->AlphaChannel()->SetPixel8(x, y, y < 30 ? 0 : 255);
        v->SetImageFromBitmap(i, b.get());
        break;
      }
      case 5:
        v->SetImageFileName(i, i == 25 ? dir + "/not there.jpg"
                                       : dir + "/photograph number " + std::to_string(i % 4) + ".jpg");
        break;
    }
  }
  v->UnlockPaint();
  v->SetFocus();
  v->Repaint();
  Pump();
  for (int step = 0; step < 10; ++step) {
    if (step < 8)
      Wheel(v, -120, 50, 50);
    else
      ASSERT_TRUE(WaitForLoads(v));
    Pump();
    UpdateWindow(v->Handle());
    auto whole = Painted(v);
    EXPECT_TRUE(Grabbed(v).Pixels == IEBitmapToRgba(*whole).Pixels) << "step " << step;
  }
  EXPECT_EQ(v->ViewY(), 8 * 104);
  delete v;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The copies of rendered thumbnails are read only while the GUI thread has
// nothing else to do: not while input waits in the queue, and then once the
// view has gone without painting for a while.
TEST_F(MViewTest, MViewThumbnailCopiesWaitForPendingInput) {
  TPictorMView* v = MakeView(330, 250);
  v->SetGridWidth(3);
  Fill(v, 6);
  Painted(v);
  for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(v->HasRenderedThumbnail(i)) << i;
  auto kept = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < 6; ++i) n += v->HasKeptThumbnail(i) ? 1 : 0;
    return n;
  };
  struct Waiting {
    const char* what;
    UINT msg;
  } inputs[] = {{"a wheel notch", WM_MOUSEWHEEL}, {"a key", WM_KEYDOWN}};
  for (const Waiting& in : inputs) {
    SCOPED_TRACE(in.what);
    v->SetImageFromBitmap(0, Solid(20, 10, 1, 2, 3).get());  // new thumbnails: no copies
    for (int32_t i = 1; i < 6; ++i) v->SetImageFromBitmap(i, Solid(20, 10, uint8_t(i), 9, 9).get());
    Painted(v);
    ASSERT_EQ(kept(), 0);
    PostMessage(v->Handle(), in.msg, in.msg == WM_MOUSEWHEEL ? MAKEWPARAM(0, 0) : WPARAM(VK_SHIFT), 0);
    for (int round = 0; round < 40; ++round) CheckSynchronize(5);
    EXPECT_EQ(kept(), 0);
    Pump();
    for (int round = 0; round < 400 && kept() < 6; ++round) CheckSynchronize(5);
    EXPECT_EQ(kept(), 6);
  }
  delete v;
}

}  // namespace mview_paint_test_cpp
