// A transition inside a shown image view: a cross fade on the manual clock
// with screenshots, a resize and Blank stopping it through the view's
// property, a view freed while its transition runs, and the contact sheet
// of every type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/proc/ieXtraTransitions.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/TestImage.h"

namespace transition_view_test {

constexpr int32_t kW = 160, kH = 120;

// A photograph-like picture: a sky gradient, a hill and a sun.
void Paint(TBitmap& b, int32_t w, int32_t h, int32_t variant) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const bool hill = y > h * 2 / 3 - (x * (w - x)) / (variant ? 3 * w : 2 * w);
      const int32_t dx = x - (variant ? w / 4 : 3 * w / 4), dy = y - h / 4;
      const bool sun = dx * dx + dy * dy < (h / 8) * (h / 8);
      uint8_t* p = row + x * 3;
      if (sun) p[0] = 40, p[1] = 220, p[2] = 250;
      else if (hill) p[0] = uint8_t(30 + variant * 60), p[1] = uint8_t(120 + y % 20), p[2] = uint8_t(50 + variant * 120);
      else p[0] = uint8_t(250 - y), p[1] = uint8_t(180 - y / 2 + variant * 40), p[2] = uint8_t(120 + variant * 90 - y / 3);
    }
  }
}

// The view's window as BGR bytes, top row first.
std::vector<uint8_t> WindowBytes(TWinControl* c) {
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(c->Handle(), &w, &h);
  std::vector<uint8_t> out;
  if (!px) return out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = px[size_t(y) * w + x];
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
      out.push_back(uint8_t(v >> 16));
    }
  return out;
}

std::vector<uint8_t> BitmapBytes(TBitmap& b) {
  std::vector<uint8_t> out(size_t(b.Width()) * b.Height() * 3);
  for (int32_t y = 0; y < b.Height(); ++y)
    std::memcpy(&out[size_t(y) * b.Width() * 3], b.ScanLine(y), size_t(b.Width()) * 3);
  return out;
}

void SaveShot(const std::vector<uint8_t>& bgr, int w, int h, const std::string& name) {
  vtest::RgbaImage img(w, h);
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = &img.Pixels[size_t(i) * 4];
    p[0] = bgr[size_t(i) * 3 + 2], p[1] = bgr[size_t(i) * 3 + 1], p[2] = bgr[size_t(i) * 3], p[3] = 255;
  }
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + name, img);
}

class TransitionViewTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(400, 300);
    view = view_fixture::PlaceView(form, 0, 0, kW, kH);
    Paint(A, kW, kH, 0);
    Paint(B, kW, kH, 1);
    view->GetIEBitmap()->CopyFromTBitmap(&A);
    view->Update();
    Pump();
    view->SetOnTransitionStop([this](TObject* s) {
      EXPECT_EQ(s, view);
      ++stops;
    });
    view->SetOnTransitionStep([this](TObject*, int32_t s) { lastStep = s; });
  }
  // The view gets B and the transition starts from what the window shows.
  void StartCrossFade() {
    view->GetIEBitmap()->CopyFromTBitmap(&B);
    view->Update();
    view->Transition()->Start(&B, iettCrossDissolve, 1000, ietmLinear, true);
  }
  // Moves the clock on in 10 ms ticks.
  void RunFor(int32_t ms) {
    for (int32_t t = 0; t < ms; t += 10) Advance(10);
  }
  TForm* form = nullptr;
  TPictorView* view = nullptr;
  TBitmap A, B;
  int stops = 0;
  int32_t lastStep = -1;
};

TEST_F(TransitionViewTest, CrossFadeScreenshots) {
  const std::vector<uint8_t> a = BitmapBytes(A), b = BitmapBytes(B);
  ASSERT_EQ(WindowBytes(view), a);
  StartCrossFade();
  Pump();
  EXPECT_EQ(view->PaintLock(), 1);
  std::vector<uint8_t> shot = WindowBytes(view);
  EXPECT_EQ(shot, a);  // at 0 ms: the old picture, the new image is held back
  SaveShot(shot, kW, kH, "transition_crossfade_0ms.png");
  int32_t now = 0;
  for (int32_t mark : {250, 500}) {
    RunFor(mark - now);
    now = mark;
    shot = WindowBytes(view);
    // What the window shows is the cross fade at the Step the last tick drew.
    std::vector<uint8_t> want(a.size());
    for (size_t i = 0; i < a.size(); ++i) want[i] = uint8_t((a[i] * (1024 - lastStep) + b[i] * lastStep) >> 10);
    EXPECT_GT(lastStep, (mark - 20) * 1024 / 1000);
    EXPECT_EQ(shot, want) << mark;
    SaveShot(shot, kW, kH, "transition_crossfade_" + std::to_string(mark) + "ms.png");
  }
  RunFor(500);
  EXPECT_FALSE(view->Transition()->Running());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view->PaintLock(), 0);
  shot = WindowBytes(view);
  EXPECT_EQ(shot, b);
  SaveShot(shot, kW, kH, "transition_crossfade_1000ms.png");
}

TEST_F(TransitionViewTest, ResizeAndBlankStopIt) {
  for (int round = 0; round < 2; ++round) {
    stops = 0;
    StartCrossFade();
    RunFor(400);
    EXPECT_TRUE(view->Transition()->Running());
    if (round == 0)
      view->SetBounds(0, 0, kW + 20, kH + 10);
    else
      view->Blank();
    Pump();
    EXPECT_FALSE(view->Transition()->Running()) << round;
    EXPECT_EQ(stops, 1) << round;
    EXPECT_EQ(view->PaintLock(), 0) << round;
    // The view paints its own image again: B (and after Blank its background).
    int w = 0, h = 0;
    const uint32_t* px = GetWindowPixels(view->Handle(), &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_GT(w, 30);
    ASSERT_GT(h, 60);
    const uint32_t shown = px[size_t(60) * w + 30] & 0xFFFFFF;
    if (round == 0) {
      const auto* b = static_cast<const uint8_t*>(B.ScanLine(60)) + 30 * 3;
      EXPECT_EQ(shown, uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    } else {
      const uint32_t bg = uint32_t(ColorToRGB(view->Background()));
      EXPECT_EQ(shown, (bg & 0xFF) << 16 | (bg & 0xFF00) | (bg >> 16 & 0xFF));
    }
    RunFor(1000);  // nothing more happens
    EXPECT_EQ(stops, 1);
    view->SetBounds(0, 0, kW, kH);
    view->GetIEBitmap()->CopyFromTBitmap(&A);
    view->Update();
    Pump();
  }
}

TEST_F(TransitionViewTest, FreedWhileRunning) {
  StartCrossFade();
  RunFor(300);
  EXPECT_TRUE(view->Transition()->Running());
  delete view;
  view = nullptr;
  RunFor(1000);  // no timer of the freed view fires
  EXPECT_EQ(stops, 0);
}

// Every type at 25, 50 and 75 % with its display name, as a sheet in the
// build folder.
TEST_F(TransitionViewTest, ContactSheet) {
  const int32_t tw = 96, th = 72, label = 14, cols = 12;
  delete view;
  view = view_fixture::PlaceView(form, 0, 0, tw, th);
  TBitmap a, b;
  Paint(a, tw, th, 0);
  Paint(b, tw, th, 1);
  const int32_t cellW = 3 * tw + 8, cellH = th + label + 6;
  const int32_t rows = (164 + cols - 1) / cols;
  TBitmap sheet;
  sheet.SetPixelFormat(pf24bit);
  sheet.SetSize(cols * cellW, rows * cellH);
  sheet.Canvas()->Brush()->SetColor(clWhite);
  sheet.Canvas()->FillRect(TRect(0, 0, sheet.Width(), sheet.Height()));
  TIEBitmap panSource;
  panSource.CopyFromTBitmap(&b);
  for (int32_t type = 1; type <= 164; ++type) {
    TIETransitionEffects* t = view->Transition();
    if (type == iettPanZoom)
      t->StartPanZoom(&panSource, TRect(0, 0, tw, th), TRect(tw / 4, th / 4, tw * 3 / 4, th * 3 / 4), 1000);
    else
      t->Start(&b, TIETransitionType(type), 1000);
    for (int32_t y = 0; y < th; ++y) std::memcpy(t->OldBitmap()->ScanLine(y), a.ScanLine(y), size_t(tw) * 3);
    const int32_t cx = ((type - 1) % cols) * cellW, cy = ((type - 1) / cols) * cellH;
    int32_t k = 0;
    RandSeed = 1;
    t->DrawFrame(0);
    for (int32_t s = 1; s <= 768; ++s) {
      // Frames in between, as the effects that keep their frame need them.
      if (s % 32 == 0 || s == 256 || s == 512 || s == 768) t->DrawFrame(s);
      if (s == 256 || s == 512 || s == 768) {
        BitBlt(sheet.Canvas()->Handle(), cx + k * (tw + 2), cy, tw, th, t->FrameBitmap()->Canvas()->Handle(), 0, 0,
               SRCCOPY);
        ++k;
      }
    }
    const std::string name = type <= 163 ? IEExtraTransitionTable[type - 1].Name : "Pan and Zoom";
    sheet.Canvas()->Font()->SetSize(7);
    sheet.Canvas()->TextOut(cx + 2, cy + th + 1, std::to_string(type) + " " + name);
    t->Stop();
  }
  vtest::RgbaImage img(sheet.Width(), sheet.Height());
  for (int32_t y = 0; y < sheet.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(sheet.ScanLine(y));
    for (int32_t x = 0; x < sheet.Width(); ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = row[x * 3 + 2], p[1] = row[x * 3 + 1], p[2] = row[x * 3], p[3] = 255;
    }
  }
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/transitions_contact_sheet.png", img);
  // Every type moves on between 25 and 75 %: its first and last pictures
  // differ. Not the build-up rows 56 to 59 here: a frame under 135 pixels
  // has Unit 1, and they copy the new picture whole at every step.
  for (int32_t type = 1; type <= 164; ++type) {
    if (type >= 56 && type <= 59) continue;
    const int32_t cx = ((type - 1) % cols) * cellW, cy = ((type - 1) / cols) * cellH;
    bool differ = false;
    for (int32_t y = 0; y < th && !differ; ++y) {
      const auto* row = static_cast<const uint8_t*>(sheet.ScanLine(cy + y));
      differ = std::memcmp(row + size_t(cx) * 3, row + size_t(cx + 2 * (tw + 2)) * 3, size_t(tw) * 3) != 0;
    }
    EXPECT_TRUE(differ) << type;
  }
}

}  // namespace transition_view_test
