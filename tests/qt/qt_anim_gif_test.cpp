// An animated GIF in a picture control on screen: the picture registry gives
// the animating GIF class, whose threaded painter plays into the rendered
// bitmap on the manual clock; after each advance by a frame's delay the
// window shows the next composed frame. A strip of the shown frames goes to
// the build folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <chrono>
#include <string>

#include "pictures/AnimGIF.h"
#include "platform/qt/QtBackend.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "tests/pictures/anim_gif_fixture.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TestImage.h"

namespace qt_anim_gif_test {

class QtAnimGifTest : public qt_test::QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    SetManualClock(200000);
  }
  void TearDown() override {
    QtFixture::TearDown();
    SetRealClock();
  }
};

// The part of a grab of form's client area that control c covers.
vtest::RgbaImage ShownPart(QWidget* view, TWinControl* form, TControl* c) {
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
  const TPoint at = form->ScreenToClient(c->ClientToScreen(TPoint(0, 0)));
  vtest::RgbaImage img(c->Width(), c->Height());
  for (int y = 0; y < c->Height(); ++y)
    for (int x = 0; x < c->Width(); ++x) {
      const QRgb p = shot.pixel(at.X + x, at.Y + y);
      uint8_t* d = &img.Pixels[(size_t(y) * size_t(c->Width()) + size_t(x)) * 4];
      d[0] = uint8_t(qRed(p));
      d[1] = uint8_t(qGreen(p));
      d[2] = uint8_t(qBlue(p));
      d[3] = 255;
    }
  return img;
}

TEST_F(QtAnimGifTest, PictureControlShowsEachComposedFrameAsTheClockAdvances) {
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/gif/gif-test-suite/animated_loop_variable_delay.gif";
  auto* form = new TForm(Application);
  form->AfterConstruction();
  form->SetCaption("Animation");
  form->SetBounds(60, 60, 200, 180);
  form->SetColor(clWhite);
  auto* image = new TImage(form);
  image->SetParent(form);
  image->SetBounds(20, 16, 100, 100);
  image->Picture()->LoadFromFile(path);
  auto* gif = dynamic_cast<AnimGIF::TGIFImage*>(image->Picture()->Graphic());
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(gif->DrawOptions(), AnimGIF::GIFDefaultDrawOptions);
  int painted = 0;
  gif->OnFramePainted = [&](TObject*) { ++painted; };

  // What each frame should look like: the frames composed over the form.
  AnimGIF::TGIFImage reference;
  reference.LoadFromFile(path);
  const std::vector<vtest::RgbaImage> expected = anim_gif_fixture::PlayFrames(&reference, clWhite);
  ASSERT_EQ(expected.size(), 4u);

  form->Show();
  velmora_qt::Pump();
  ASSERT_TRUE(anim_gif_fixture::PumpUntil([&] {
    velmora_qt::Pump();
    return painted >= 1;
  }));
  std::vector<vtest::RgbaImage> strip;
  for (size_t k = 0; k < expected.size(); ++k) {
    velmora_qt::Pump();
    velmora_qt::Pump();
    const vtest::RgbaImage shown = ShownPart(View(form), form, image);
    strip.push_back(shown);
    const vtest::ImageDiff d = vtest::CompareImages(shown, expected[k]);
    EXPECT_EQ(d.DifferentPixels, 0) << "frame " << k << ": " << d.Describe();
    if (k + 1 == expected.size()) break;
    // The painter waits for this frame's delay (12 ms a unit) on the clock.
    AnimGIF::TGIFPainter* p = gif->DrawPainter();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(anim_gif_fixture::PumpUntil([&] {
      velmora_qt::Pump();
      return gif->DrawPainter() && gif->DrawPainter()->WaitsStarted() >= int(k + 1);
    }));
    const int32_t wait = gif->DrawPainter()->LastWaitTime();
    EXPECT_EQ(wait, reference.SubImage(int32_t(k))->GraphicControlExtension()->Delay() * AnimGIF::GIFDelayUnitMs);
    AdvanceClock(uint64_t(wait - 1));
    anim_gif_fixture::PumpFor(30);
    velmora_qt::Pump();
    EXPECT_EQ(painted, int(k + 1)) << "frame " << k + 1 << " came early";
    AdvanceClock(1);
    ASSERT_TRUE(anim_gif_fixture::PumpUntil([&] {
      velmora_qt::Pump();
      return painted >= int(k + 2);
    }));
  }
  // A strip of the frames as shown, to look at.
  vtest::RgbaImage row(100 * int(strip.size()), 100);
  for (size_t k = 0; k < strip.size(); ++k)
    for (int y = 0; y < 100; ++y)
      std::copy_n(&strip[k].Pixels[size_t(y) * 400], 400, &row.Pixels[(size_t(y) * row.Width + k * 100) * 4]);
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/anim_gif_timage_strip.png", row);
  delete form;
  velmora_qt::Pump();
}

}  // namespace qt_anim_gif_test
