// The image view on screen: a photograph at several zooms, a small image
// over every background style and wall paper. Each picture is written to
// the build folder to look at; the window shows exactly the back buffer; a
// few pictures are compared with committed goldens.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "imagelib/core/ielibrary.h"
#include "imagelib/core/pictorview.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Jpeg.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/TestImage.h"

namespace pictorview_qt_test {

// Drives an image view in a borderless form and compares two readings of it: the pixels grabbed
// from the window and those in the view's own back buffer. Check does this comparison, saves the
// grabbed picture and returns it, so a test can count colours in it or pass it on to Golden. The
// tests change zoom, scroll position, background, wall paper and selection between calls of Check,
// and feed mouse input through the platform's input functions. Parts that the window draws over
// the buffer go in as a rectangle to skip, and are tested by colour counts instead.
class PictorViewQt : public qt_test::ImagelibQtFixture {
 protected:
  void SetUp() override {
    ImagelibQtFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so without this test the
    // lines below would run on a half-made fixture.
    if (HasFatalFailure()) return;
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 420, 300);
    form->SetCaption("Image view");
    // The form is the owner and destroys the view with itself, so nothing here deletes it.
    view = new TPictorView(form);
    view->SetBorderStyle(bsNone);
    view->SetBounds(10, 10, 400, 280);
    view->SetParent(form);
    form->Show();
    velmora_qt::Pump();
  }
  // What the window shows over the view's client area.
  vtest::RgbaImage Shown() {
    // Forces a repaint and lets it run before the grab, so that property changes made just before
    // are in the picture.
    view->Invalidate();
    velmora_qt::Pump();
    const QImage shot = View(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab covers the whole form, so view pixel (0, 0) is found at this offset, (10, 10) with
    // the bounds from SetUp.
    const TPoint o = form->ScreenToClient(view->ClientToScreen(TPoint(0, 0)));
    vtest::RgbaImage img(view->ClientWidth(), view->ClientHeight());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        const QRgb c = shot.pixel(o.X + x, o.Y + y);
        uint8_t* p = img.Pixel(x, y);
        p[0] = uint8_t(qRed(c));
        p[1] = uint8_t(qGreen(c));
        p[2] = uint8_t(qBlue(c));
        // Both readers set full alpha, so alpha can't make a difference in the comparison.
        p[3] = 255;
      }
    return img;
  }
  // Check calls this after Shown, so the buffer is read once the view has repainted.
  vtest::RgbaImage BackBuffer() {
    TIEBitmap* b = view->BackBuffer();
    vtest::RgbaImage img(b->Width(), b->Height());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        const TIEColorTripleRec c = b->GetPixel24(x, y);
        uint8_t* p = img.Pixel(x, y);
        p[0] = c.rgbtRed;
        p[1] = c.rgbtGreen;
        p[2] = c.rgbtBlue;
        p[3] = 255;
      }
    return img;
  }
  // Writes the shown picture beside the build and checks it against the
  // back buffer (outside Skip, where the window draws over the copy).
  vtest::RgbaImage Check(const std::string& name, TRect Skip = TRect(0, 0, 0, 0)) {
    const vtest::RgbaImage shown = Shown();
    vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/pictorview_" + name + ".png", shown);
    // Pixels inside Skip are overwritten with the shown ones and so compare equal. Skip is in
    // client coordinates, must lie within the view, and leaves out its right and bottom edges; the
    // default empty rectangle skips nothing.
    vtest::RgbaImage back = BackBuffer();
    for (int y = Skip.Top; y < Skip.Bottom; ++y)
      for (int x = Skip.Left; x < Skip.Right; ++x) std::copy_n(shown.Pixel(x, y), 4, back.Pixel(x, y));
    const vtest::ImageDiff d = vtest::CompareImages(shown, back);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << name << ": " << d.Describe();
    return shown;
  }
  void Golden(const std::string& name, const vtest::RgbaImage& shown) {
    const std::string path = std::string(VELMORA_TEST_DATA) + "/imagelib/pictorview_" + name + ".png";
    // With the variable set to any value the golden is replaced first, and the comparison below
    // then reads back the picture just written.
    if (std::getenv("VELMORA_WRITE_GOLDENS")) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      vtest::WritePng(path, shown);
    }
    const vtest::ImageDiff d = vtest::CompareImages(shown, vtest::ReadPng(path));
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << name << " against its golden: " << d.Describe();
  }
  // A small synthetic picture: colour ramps and a dark frame.
  void SmallImage() {
    TIEBitmap* b = view->GetIEBitmap();
    b->Allocate(120, 80, ie24RGB);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        // The frame is 3 pixels wide. Inside it x ends at 116 and y at 76, so the ramps reach 232
        // and 228 and fall to 23, and no colour wraps around its byte.
        const bool edge = x < 3 || y < 3 || x >= 117 || y >= 77;
        b->SetPixel24(x, y, edge ? TIEColorTripleRec{40, 20, 20}
                                 : TIEColorTripleRec{uint8_t(2 * x), uint8_t(3 * y), uint8_t(255 - 2 * x)});
      }
    // The pixels were changed directly in the bitmap, so the view has to be told.
    view->Update();
  }

  TForm* form = nullptr;
  TPictorView* view = nullptr;
};

TEST_F(PictorViewQt, APhotographAtSeveralZooms) {
  const std::string file = vtest::CorporaRoot() + "/jpeg/libjpeg-turbo/testorig.jpg";
  VELMORA_REQUIRE_PEER(std::filesystem::exists(file), "the corpus photograph " + file + " is not there");
  TJPEGImage jpeg;
  jpeg.LoadFromFile(file);
  TBitmap photo;
  jpeg.AssignTo(&photo);
  photo.SetPixelFormat(pf24bit);
  view->GetIEBitmap()->CopyFromTBitmap(&photo);
  view->SetBackground(TColor(0x404040));
  view->Update();
  view->SetZoom(view->GetFitZoom());
  Check("photo_fit");
  view->SetZoom(37);
  Check("photo_37");
  view->SetZoom(100);
  Check("photo_100");
  view->SetZoom(300);
  Check("photo_300_top_left");
  int32_t mx, my;
  // The scroll range depends on the zoom, so it is asked for after 300 is set; half of it shows
  // the middle. The check on ViewX makes sure that the view really scrolled.
  view->GetMaxViewXY(mx, my);
  view->SetViewXY(mx / 2, my / 2);
  EXPECT_GT(view->ViewX(), 0);
  Check("photo_300_middle");
  view->SetCenter(false);
  view->SetZoom(100);
  Check("photo_100_not_centred");
}

TEST_F(PictorViewQt, EveryBackgroundStyleAndWallPaper) {
  SmallImage();
  view->SetBackground(TColor(0x80C0E0));
  const char* names[] = {"solid", "horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross",
                         "chessboard", "diagonals", "cropped", "cropshadow", "gradient", "softshadow"};
  // The style's number is the index into names, so the names must stay in the order of the enum
  // and end with the soft shadow.
  for (int s = 0; s <= iebsSoftShadow; ++s) {
    view->SetBackgroundStyle(TIEBackgroundStyle(s));
    const vtest::RgbaImage shown = Check(std::string("style_") + names[s]);
    if (s == iebsCropped || s == iebsCropShadow || s == iebsSoftShadow) Golden(names[s], shown);
  }
  TBitmap tile;
  tile.SetPixelFormat(pf24bit);
  tile.SetSize(64, 64);
  tile.Canvas()->Brush()->SetColor(TColor(0x2060A0));
  tile.Canvas()->FillRect(TRect(0, 0, 64, 64));
  tile.Canvas()->Brush()->SetColor(clYellow);
  tile.Canvas()->Ellipse(8, 8, 56, 56);
  TPicture wall;
  wall.Assign(&tile);
  // The loop above left the soft shadow set.
  view->SetBackgroundStyle(iebsSolid);
  view->SetWallPaper(&wall);
  for (auto [style, name] : {std::pair{iewoNormal, "normal"}, {iewoStretch, "stretch"}, {iewoTile, "tile"}}) {
    view->SetWallPaperStyle(style);
    Check(std::string("wallpaper_") + name);
  }
  // The version text is drawn on the window after the copy, bottom right.
  view->SetWallPaper(nullptr);
  view->SetDrawVersion(true);
  TCanvas* c = view->Canvas();
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(13);
  const std::string text = "Pictor Version 2.2.8 - 15/2/2007";
  const int tw = c->TextWidth(text), th = c->TextHeight(text);
  // The area the version text covers, measured with the font set above. Text and font must match
  // what the view draws: a text pixel outside this rectangle would differ from the back buffer and
  // fail Check.
  const TRect version(view->ClientWidth() - tw, view->ClientHeight() - th, view->ClientWidth(), view->ClientHeight());
  const vtest::RgbaImage shown = Check("version", version);
  int black = 0, white = 0;
  for (int y = version.Top; y < version.Bottom; ++y)
    for (int x = version.Left; x < version.Right; ++x) {
      const uint8_t* p = shown.Pixel(x, y);
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  // The background colour is neither black nor white, so these counts show that the text and its
  // white surround were drawn in the skipped area.
  EXPECT_GT(black, 50);
  EXPECT_GT(white, black);
  Golden("version", shown);
}

// Mouse input at a client point of the view, as the user gives it.
void ViewMouse(TPictorView* v, int x, int y, int button) {
  // button is 1 for a press, -1 for a release and 0 for a move alone. The move always goes first,
  // so a press or release happens at the point given.
  const TPoint p = v->ClientToScreen(TPoint(x, y));
  InputMouseMove(p.X, p.Y);
  if (button != 0) InputMouseButton(InputButton::Left, button > 0, p.X, p.Y);
  velmora_qt::Pump();
}

TEST_F(PictorViewQt, ARectangleBeingEdited) {
  SmallImage();
  // At 200 percent and not centred, client point (x, y) lies over picture point (x / 2, y / 2),
  // which the coordinates below rely on.
  view->SetZoom(200);
  view->SetCenter(false);
  view->SetMouseInteract({miSelect});
  ViewMouse(view, 20, 20, 1);
  ViewMouse(view, 120, 90, 0);
  // Being drawn: a dashed outline, no grips yet.
  Check("selection_rect_drawing", TRect(0, 0, 150, 120));
  ViewMouse(view, 120, 90, -1);
  // A grip taken: dashes and grips.
  ViewMouse(view, 120, 55, 1);
  // The rectangle runs from (20, 20) to (120, 90), so its right grip is at x 120, halfway down at
  // (20 + 90) / 2 = 55. Pulling it to 180 moves the right side to 180 / 2 = 90 in the picture.
  ViewMouse(view, 180, 55, 0);
  const vtest::RgbaImage shown = Check("selection_rect_grip", TRect(0, 0, 200, 120));
  int dark = 0;
  // Around client (20, 20) the picture's red is about 20 and its green about 30, so a pixel with
  // both at zero comes from the grip.
  for (int y = 18; y <= 22; ++y)
    for (int x = 18; x <= 22; ++x) dark += shown.Pixel(x, y)[0] == 0 && shown.Pixel(x, y)[1] == 0;
  EXPECT_GT(dark, 0);  // the top-left grip's black frame
  ViewMouse(view, 180, 55, -1);
  EXPECT_EQ(view->SelectionRight(), 90);
}

TEST_F(PictorViewQt, ALassoWithMarchingAntsAndMarkOuter) {
  SmallImage();
  view->SetZoom(200);
  view->SetCenter(false);
  TIESelectionOptions o = view->SelectionOptions();
  o.Include(iesoMarkOuter);
  view->SetSelectionOptions(o);
  view->SetMouseInteract({miSelectLasso});
  const TPoint path[] = {{30, 30}, {150, 20}, {200, 90}, {120, 140}, {60, 120}, {90, 80}, {40, 100}};
  ViewMouse(view, path[0].X, path[0].Y, 1);
  // Repeats the starting point as a move, then visits the rest with the button still down; the
  // release follows at the last point.
  for (const TPoint& p : path) ViewMouse(view, p.X, p.Y, 0);
  ViewMouse(view, path[6].X, path[6].Y, -1);
  ASSERT_TRUE(view->Selected());
  // The ants wait a few timer ticks after the zoom change, then march.
  for (int i = 0; i < 100 && view->AntsPhase() < 3; ++i) {
    Sleep(20);
    velmora_qt::Pump();
  }
  ASSERT_GE(view->AntsPhase(), 3);
  // The window shows the back buffer (with the outside marked) plus the ants.
  const vtest::RgbaImage shown = Check("selection_lasso_ants", TRect(28, 18, 202, 142));
  int greyDots = 0, ants = 0;
  for (int y = 0; y < shown.Height; ++y)
    for (int x = 0; x < shown.Width; ++x) {
      const uint8_t* p = shown.Pixel(x, y);
      // The small picture's red is 2 * x or 40, always even, so a grey of 97 can't be one of its
      // own colours. It has no pure black or white either, which the ants are counted by.
      greyDots += p[0] == 97 && p[1] == 97 && p[2] == 97;
      ants += (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
    }
  EXPECT_GT(greyDots, 1000);
  EXPECT_GT(ants, 200);
}

}  // namespace pictorview_qt_test
