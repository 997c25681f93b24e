// The hourglass over the Image menu's dialogs, Print Layout and the
// full-screen preview: shown while the command prepares the dialog and
// while OK does its work, the normal cursor while the dialog waits for the
// user, and the cursor given back at the end, also when the work fails.
#include <functional>
#include <vector>

#include "app/CropL.h"
#include "app/Holst_rasm.h"
#include "app/Im_rasm.h"
#include "app/MGeom.h"
#include "app/PrintGfx32.h"
#include "platform/vcl/BusyCursor.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;
using namespace effectstest;

namespace busy_test {

class Busy : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    FillPattern(F->ImgView->Bitmap(), 120, 80);
    F->ImgView->Changed();
    F->RenewUnframedPicture();
    SetScreenCursorHook([this](TCursor c) { Cursors.push_back(c); });
  }
  void TearDown() override {
    SetScreenCursorHook(nullptr);
    AppTest::TearDown();
  }
  std::vector<TCursor> Cursors;
};

bool Saw(const std::vector<TCursor>& Cursors, TCursor C) {
  for (TCursor c : Cursors)
    if (c == C) return true;
  return false;
}

TEST_F(Busy, EachDialogIsPreparedAndAppliedUnderTheHourglassAndWaitsWithTheNormalCursor) {
  struct TCase {
    const char* Name;
    TMenuItem* Item;
    bool BusyOpen, BusyOk;
    std::function<int32_t()> Ok;  // inside the dialog: what ends it, and the answer to the gate
  };
  const std::vector<TCase> cases = {
      {"Crop", F->N114, true, true,
       [&] {
         QueueAnswer(int32_t(mrOk));  // "Frames may be deleted."
         Click(CropLa->Button2, 5, 5);
         return 0;
       }},
      {"Image Size", F->N37, false, true,
       [&] {
         Click(Rasm->Button1, 5, 5);
         return 0;
       }},
      {"Canvas Size", F->mnCanvasSize, true, true,
       [&] {
         Holst->UpDown1->SetPosition(150);
         Click(Holst->Button1, 5, 5);
         return 0;
       }},
      {"Perspective", F->mnPerspective, true, true,
       [&] {
         Click(ProGeomo->Button2, 5, 5);
         return 0;
       }},
      {"Print Layout", F->mnPrintLayout, true, false, [] { return int32_t(mrCancel); }},
      {"Full Screen Preview", F->N13, true, false, [] { return int32_t(mrCancel); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Cursors.clear();
    std::vector<TCursor> atOpen;
    size_t okFrom = 0;
    TCursor waiting = crHourGlass;
    QueueAnswer([&](TModalRequest&) {
      atOpen = Cursors;
      okFrom = Cursors.size();
      waiting = Screen->Cursor();
      return c.Ok();
    });
    ASSERT_TRUE(ChooseMenu(c.Item));
    EXPECT_EQ(waiting, crDefault) << "the dialog waits with the normal cursor";
    if (c.BusyOpen) {
      EXPECT_TRUE(Saw(atOpen, crHourGlass)) << "opening";
    }
    if (c.BusyOk) {
      EXPECT_TRUE(Saw(std::vector<TCursor>(Cursors.begin() + okFrom, Cursors.end()), crHourGlass)) << "OK";
    }
    // Each case on its own: a failing one does not hide the next.
    EXPECT_FALSE(Cursors.empty());
    if (!Cursors.empty()) {
      EXPECT_EQ(Cursors.back(), crDefault);
    }
    EXPECT_EQ(Screen->Cursor(), crDefault);
  }
}

TEST_F(Busy, TheCursorComesBackWhenTheWorkFails) {
  TCursor afterThrow = crHourGlass;
  std::vector<TCursor> seen;
  QueueAnswer([&](TModalRequest&) {
    Cursors.clear();
    for (int32_t i = 0; i < 4; ++i) ProGeomo->Y[i] = 10;  // no area: OK fails
    EXPECT_THROW(ProGeomo->Button2->Click(), Exception);
    afterThrow = Screen->Cursor();
    seen = Cursors;
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->mnPerspective));
  EXPECT_EQ(seen, (std::vector<TCursor>{crHourGlass, crDefault}));
  EXPECT_EQ(afterThrow, crDefault);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

}  // namespace busy_test
