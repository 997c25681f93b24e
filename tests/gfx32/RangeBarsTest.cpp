// Gauge and range bars: geometry, zones, the repeat timer on the manual
// clock, paging, dragging, the wheel, re-centring and the user-change event.
#include <gtest/gtest.h>

#include "gfx32/Gfx32_RangeBars.h"
#include "tests/support/HeadlessHarness.h"

namespace rangebarstest_cpp {

using headless::HeadlessTest;

class BarsTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
    gauge = new TGaugeBar(form);
    gauge->SetParent(form);
    gauge->SetBounds(10, 10, 209, 16);
    range = new TCustomRangeBar(form);
    range->SetParent(form);
    range->SetBounds(10, 50, 209, 16);
    gauge->OnChange = [this](TObject*) { ++changes; };
    gauge->OnUserChange = [this](TObject*) { ++userChanges; };
    form->Show();
    Pump();
  }
  TForm* form = nullptr;
  TGaugeBar* gauge = nullptr;
  TCustomRangeBar* range = nullptr;
  int changes = 0, userChanges = 0;
};

TEST_F(BarsTest, GaugeGeometryAndZones) {
  gauge->SetMin(-50);
  gauge->SetMax(50);
  gauge->SetPosition(0);
  EXPECT_EQ(gauge->GetButtonSize(), 16);
  EXPECT_EQ(gauge->GetTrackBoundary(), TRect(16, 0, 193, 16));
  EXPECT_EQ(gauge->GetHandleSize(), 16);
  EXPECT_EQ(gauge->GetHandleRect(), TRect(96, 0, 112, 16));  // 16 + Round(80.5)
  const std::pair<TPoint, int32_t> zones[] = {
      {TPoint(0, 8), 1},   {TPoint(15, 8), 1},  {TPoint(16, 8), 4},  {TPoint(95, 8), 4},
      {TPoint(96, 8), 3},  {TPoint(111, 8), 3}, {TPoint(112, 8), 5}, {TPoint(192, 8), 5},
      {TPoint(193, 8), 2}, {TPoint(208, 8), 2}, {TPoint(209, 8), 0}, {TPoint(50, 16), 0},
  };
  for (auto& [p, z] : zones) EXPECT_EQ(gauge->GetZone(p.X, p.Y), z) << p.X << "," << p.Y;
  gauge->SetShowArrows(false);
  gauge->SetPosition(-50);
  EXPECT_EQ(gauge->GetHandleRect(), TRect(0, 0, 16, 16));
  EXPECT_EQ(gauge->GetZone(0, 8), 3);
  EXPECT_EQ(gauge->GetZone(208, 8), 0);  // the last pixel belongs to no zone
  // Shorter than two buttons: half the length each, no track.
  gauge->SetShowArrows(true);
  gauge->SetBounds(10, 10, 20, 16);
  EXPECT_EQ(gauge->GetButtonSize(), 10);
  EXPECT_EQ(gauge->GetHandleSize(), 0);
  gauge->Repaint();
}

// The handle's offset is Round((L - H) x (Position - Min) / (Max - Min)) on
// the 209-pixel bar (track 177, handle 16, so L - H = 161), also when Min is
// not 0, and a drag moves the position by (Max - Min) x D / (L - H).
TEST_F(BarsTest, GaugeHandleAwayFromZeroMin) {
  struct Case {
    int32_t min, max, pos, left;
  };
  const Case cases[] = {
      {10, 60, 35, 16 + 80},   // 80.5 rounds to even
      {10, 60, 36, 16 + 84},   // 83.72
      {-50, 50, 2, 16 + 84},   // 83.72
      {-90, -10, -70, 16 + 40}, // 40.25
  };
  for (const Case& k : cases) {
    gauge->SetMin(-1000);
    gauge->SetMax(k.max);
    gauge->SetMin(k.min);
    gauge->SetPosition(k.pos);
    EXPECT_EQ(gauge->GetHandleRect(), TRect(k.left, 0, k.left + 16, 16)) << k.min << " " << k.pos;
  }
  gauge->SetMin(-1000);
  gauge->SetMax(60);
  gauge->SetMin(10);
  gauge->SetPosition(35);
  Press(gauge, 100, 8);  // on the handle (96 .. 111)
  MoveTo(gauge, 120, 8);
  EXPECT_EQ(gauge->Position(), 41);  // Round(35 + 50 x 20 / 161) = Round(41.21)
  Release(gauge, 120, 8);
  // Upright: the same offsets along the height.
  gauge->SetKind(sbVertical);
  gauge->SetBounds(10, 10, 16, 209);
  gauge->SetPosition(36);
  EXPECT_EQ(gauge->GetHandleRect(), TRect(0, 100, 16, 116));
}

TEST_F(BarsTest, GaugeLimitsAndZeroSpan) {
  gauge->SetMax(0);  // Min is 0
  EXPECT_EQ(gauge->Max(), 1);
  gauge->SetMin(5);
  EXPECT_EQ(gauge->Min(), 0);
  gauge->SetSmallChange(0);
  gauge->SetLargeChange(-3);
  EXPECT_EQ(gauge->SmallChange(), 1);
  EXPECT_EQ(gauge->LargeChange(), 1);
  gauge->SetHandleSize(-4);
  EXPECT_EQ(gauge->HandleSize(), 0);
  // Loaded with Min = Max: the handle sits at the track's start.
  gauge->SetLoading(true);
  gauge->SetMax(7);
  gauge->SetMin(7);
  gauge->SetLoading(false);
  EXPECT_EQ(gauge->Min(), gauge->Max());
  EXPECT_EQ(gauge->GetHandleRect().Left, 16);
  gauge->Repaint();
}

TEST_F(BarsTest, ArrowRepeatsOnTheClock) {
  Press(gauge, 200, 8);
  EXPECT_EQ(gauge->Position(), 1);
  Advance(599);
  EXPECT_EQ(gauge->Position(), 1);
  Advance(1);
  EXPECT_EQ(gauge->Position(), 2);
  Advance(99);
  EXPECT_EQ(gauge->Position(), 2);
  Advance(1);
  EXPECT_EQ(gauge->Position(), 3);
  Advance(100);
  Advance(100);
  EXPECT_EQ(gauge->Position(), 5);
  Release(gauge, 200, 8);
  Advance(1000);
  EXPECT_EQ(gauge->Position(), 5);
  EXPECT_EQ(userChanges, 5);
  EXPECT_EQ(changes, 5);
  gauge->SetPosition(50);  // a program's change is no user change
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(userChanges, 5);
}

TEST_F(BarsTest, TrackPagingStopsUnderThePressedPoint) {
  gauge->SetLargeChange(10);
  Press(gauge, 150, 8);
  EXPECT_EQ(gauge->Position(), 10);
  Advance(600);
  for (int i = 0; i < 20; ++i) Advance(100);
  EXPECT_EQ(gauge->Position(), 80);  // the handle (145..161) now covers x = 150
  EXPECT_FALSE(gauge->Timer()->Enabled());
  Release(gauge, 150, 8);
  Press(gauge, 40, 8);  // before the handle: pages back
  EXPECT_EQ(gauge->Position(), 70);
  Release(gauge, 40, 8);
}

TEST_F(BarsTest, DragAndWheelAreUserChanges) {
  Press(gauge, 20, 8);  // on the handle at 16..32
  EXPECT_EQ(gauge->Zone(), 3);
  MoveTo(gauge, 100, 8);  // 80 pixels of 161
  EXPECT_EQ(gauge->Position(), 50);
  Release(gauge, 100, 8);
  EXPECT_EQ(userChanges, 1);
  gauge->SetSmallChange(3);
  gauge->SetFocus();  // the wheel goes to the focused control
  Wheel(gauge, 120, 50, 8);
  EXPECT_EQ(gauge->Position(), 53);
  Wheel(gauge, -240, 50, 8);
  EXPECT_EQ(gauge->Position(), 47);
  EXPECT_EQ(userChanges, 3);
}

TEST_F(BarsTest, RangeBarGeometryAndDisabledState) {
  int user = 0;
  range->OnUserChange = [&](TObject*) { ++user; };
  range->SetRange(100);  // not larger than the 209-pixel window
  EXPECT_TRUE(range->Enabled());
  Press(range, 200, 8);
  Release(range, 200, 8);
  EXPECT_FLOAT_EQ(range->Position(), 0.0f);
  EXPECT_EQ(user, 0);

  range->SetRange(100000);
  EXPECT_EQ(range->GetHandleRect(), TRect(16, 0, 33, 16));  // never below 17 pixels
  range->SetPosition(100000);
  EXPECT_FLOAT_EQ(range->Position(), 100000 - 209.0f);
  EXPECT_EQ(range->GetHandleRect(), TRect(176, 0, 193, 16));
  range->SetRange(418);
  range->SetPosition(0);
  EXPECT_EQ(range->GetHandleRect(), TRect(16, 0, 104, 16));  // Round(209 * 177 / 418) = 88 (88.5)
  Press(range, 200, 8);
  EXPECT_FLOAT_EQ(range->Position(), 8.0f);
  Release(range, 200, 8);
  range->SetFocus();
  Wheel(range, 120, 50, 8);
  EXPECT_FLOAT_EQ(range->Position(), 16.0f);
  EXPECT_EQ(user, 2);
  range->SetBounds(10, 50, 49, 16);  // a 17-pixel track shows no handle
  EXPECT_EQ(range->GetHandleRect(), TRect(0, 0, 0, 0));
  range->Repaint();
}

TEST_F(BarsTest, RangeBarRecentres) {
  range->SetBounds(10, 50, 100, 16);
  range->Centered = true;
  range->SetRange(200);
  range->SetPosition(50);
  range->SetParams(0, 400);  // centre ratio (50 + 50) / 200
  EXPECT_FLOAT_EQ(range->Position(), 150.0f);
  range->SetBounds(10, 50, 50, 16);  // (50 + 150) / 400 again
  EXPECT_FLOAT_EQ(range->Position(), 175.0f);
  range->SetParams(-5, -5);
  EXPECT_FLOAT_EQ(range->Range(), 0.0f);
  EXPECT_FLOAT_EQ(range->Position(), 0.0f);
  range->SetIncrement(0);
  EXPECT_FLOAT_EQ(range->Increment(), 0.001f);
}

}  // namespace rangebarstest_cpp
