// Drawing with resampling filters on screen: the image view zoomed out and in
// with each filter, a filtered stretch from a palette image and a scaled
// render on a memory canvas. Every picture is written to the build folder to
// look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "imagelib/core/ielibrary.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TestImage.h"

namespace qt_filtered_drawing_test {

// Draws a chart and a palette image through the resampling filters and compares the results pixel
// by pixel: the view's screen grab with its back buffer, a palette source with its 24-bit twin,
// and a canvas render with a direct stretch. These names are indexed by the filter's enum value,
// so their order must match TResampleFilter from rfNone to rfProjectWB. They label failures and
// the PNG files that Write leaves in the build folder.
const char* kFilterNames[] = {"none",    "triangle", "hermite", "bell",   "bspline",  "lanczos3",  "mitchell",
                              "nearest", "linear",   "fastlinear", "bilinear", "bicubic", "projectbw", "projectwb"};

// A test chart: colour ramps, a one-pixel grid and a dark frame.
void Chart(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Thin lines every ten pixels make the filters easy to tell apart: point sampling keeps or
      // drops a line whole, while smoothing blends it into its surroundings.
      const bool line = x % 10 == 0 || y % 10 == 0 || x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
      // The ramps stay within a byte because x is less than w: for w = 301, x = 298 gives 252 in
      // the first component and 57 in the third.
      b.SetPixel24(x, y, line ? TIEColorTripleRec{30, 20, 20}
                              : TIEColorTripleRec{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(255 - x * 200 / w)});
    }
}

void Write(const std::string& name, const vtest::RgbaImage& img) {
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/filtered_" + name + ".png", img);
}

using FilteredDrawingQt = qt_test::ImagelibQtFixture;

TEST_F(FilteredDrawingQt, ViewAtThirtySevenAndThreeHundredPercentWithEachFilter) {
  TForm* form = nullptr;
  Application->CreateForm(form);
  // Neither the form nor the view has a border, so pixel (x, y) of the form's grab is also pixel
  // (x, y) of the view.
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 320, 240);
  TPictorView* view = new TPictorView(form);
  view->SetBorderStyle(bsNone);
  view->SetBounds(0, 0, 320, 240);
  view->SetParent(form);
  form->Show();
  velmora_qt::Pump();
  // Writes straight into the view's own bitmap, past the view's methods, so Update must follow.
  Chart(*view->GetIEBitmap(), 301, 203);
  view->SetBackground(TColor(0x404040));
  view->Update();
  // 37 shrinks the 301 by 203 chart to about 111 by 75, well inside the view; 300 enlarges it
  // beyond the view's edges.
  for (int zoom : {37, 300}) {
    view->SetZoomFilter(rfNone);
    view->SetZoom(zoom);
    view->Invalidate();
    velmora_qt::Pump();
    // The unfiltered picture at this zoom, kept as the baseline for the smoothing filters below.
    const vtest::RgbaImage plain = IEBitmapToRgba(*view->BackBuffer());
    for (int f = rfNone; f <= rfProjectWB; ++f) {
      SCOPED_TRACE(std::to_string(zoom) + "% " + kFilterNames[f]);
      view->SetZoomFilter(TResampleFilter(f));
      view->Invalidate();
      velmora_qt::Pump();
      const QImage shot = View(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
      vtest::RgbaImage shown(view->ClientWidth(), view->ClientHeight());
      for (int y = 0; y < shown.Height; ++y)
        for (int x = 0; x < shown.Width; ++x) {
          const QRgb c = shot.pixel(x, y);
          uint8_t* p = shown.Pixel(x, y);
          p[0] = uint8_t(qRed(c));
          p[1] = uint8_t(qGreen(c));
          p[2] = uint8_t(qBlue(c));
          // Format_RGB32 carries no alpha, so each pixel is made opaque.
          p[3] = 255;
        }
      Write("view_" + std::to_string(zoom) + "_" + kFilterNames[f], shown);
      const vtest::RgbaImage back = IEBitmapToRgba(*view->BackBuffer());
      const vtest::ImageDiff same = vtest::CompareImages(shown, back);
      EXPECT_TRUE(same.SameSize && same.DifferentPixels == 0) << same.Describe();
      // A smoothing filter changes the picture against plain point sampling.
      if (f != rfNone && f != rfNearest && f != rfProjectBW && f != rfProjectWB) {
        const vtest::ImageDiff d = vtest::CompareImages(shown, plain);
        // More than 320 * 240 / 20 = 3840 pixels must differ. At 37% the picture covers only some
        // 8,300 pixels, so nearly half of it has to change.
        EXPECT_GT(d.DifferentPixels, shown.Width * shown.Height / 20) << d.Describe();
      }
    }
  }
}

TEST_F(FilteredDrawingQt, StretchFromPaletteAndRenderOnAMemoryCanvas) {
  // A palette image and its 24-bit twin stretch alike with every smoothing
  // filter (the point-sampled copy takes 24-bit and 1-bit sources only).
  TIEBitmap pal, twin;
  pal.Allocate(60, 40, ie8p);
  // The third component wraps at 256 (index 37 gives 259, stored as 3), so neighbouring indexes
  // can have very different colours, and a filter that mixed indexes instead of colours would
  // show.
  for (int i = 0; i < 256; ++i)
    pal.SetPaletteEntry(i, TIEColorTripleRec{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  // Blocks of 6 by 8 pixels share an index; the largest is 9 * 25 + 4 * 3 = 237, so none overflows
  // a byte.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) pal.SetPixel8(x, y, uint8_t((x / 6) * 25 + (y / 8) * 3));
  twin.Allocate(60, 40, ie24RGB);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) twin.SetPixel24(x, y, pal.GetPaletteEntry(pal.GetPixel8(x, y)));
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfBilinear, rfBicubic, rfFastLinear}) {
    SCOPED_TRACE(kFilterNames[f]);
    TIEBitmap a(150, 100, ie24RGB), b(150, 100, ie24RGB);
    a.Fill(0);
    b.Fill(0);
    pal.StretchRectTo(&a, 0, 0, 150, 100, 0, 0, 60, 40, f, 255);
    twin.StretchRectTo(&b, 0, 0, 150, 100, 0, 0, 60, 40, f, 255);
    Write(std::string("stretch_ie8p_") + kFilterNames[f], IEBitmapToRgba(a));
    const vtest::ImageDiff d = vtest::CompareImages(IEBitmapToRgba(a), IEBitmapToRgba(b), 1);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
  }
  // Rendering scaled on a memory canvas equals resampling the image.
  TIEBitmap chart;
  Chart(chart, 97, 61);
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfBicubic}) {
    // One size smaller and one larger than the 97 by 61 chart, so both directions of scaling are
    // covered.
    for (auto [w, h] : {std::pair{41, 27}, std::pair{230, 150}}) {
      SCOPED_TRACE(std::string(kFilterNames[f]) + " " + std::to_string(w));
      TBitmap mem;
      mem.SetPixelFormat(pf24bit);
      // Leaves ten pixels around the target on every side, filled white below, so that drawing
      // outside the target can be noticed.
      mem.SetSize(w + 20, h + 20);
      mem.Canvas()->Brush()->SetColor(clWhite);
      mem.Canvas()->FillRect(TRect(0, 0, w + 20, h + 20));
      chart.RenderToCanvas(mem.Canvas(), 10, 10, w, h, f, 1);
      TIEBitmap drawn;
      drawn.CopyFromTBitmap(&mem);
      Write("render_" + std::string(kFilterNames[f]) + "_" + std::to_string(w), IEBitmapToRgba(drawn));
      TIEBitmap want(w, h, ie24RGB), got(w, h, ie24RGB);
      chart.StretchRectTo(&want, 0, 0, w, h, 0, 0, 97, 61, f, 255);
      // Cuts the drawn area out of its margin, so that it lines up with the reference stretched
      // directly from the chart.
      drawn.CopyRectTo(&got, 10, 10, 0, 0, w, h);
      const vtest::ImageDiff d = vtest::CompareImages(IEBitmapToRgba(got), IEBitmapToRgba(want), 2);
      EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
      EXPECT_EQ(drawn.GetPixel24(5, 5).rgbtRed, 255);  // the margin stays white
    }
  }
}

}  // namespace qt_filtered_drawing_test
