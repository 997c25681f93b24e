// A scroll box's bar follows a dragged thumb only when tracking; the thumb's
// release always scrolls.
#include "tests/support/HeadlessHarness.h"

namespace scrollbar_tracking_test {

using headless::HeadlessTest;

// Scroll messages are sent straight to a shown form, and the results are read back from the bar's
// position and from the place of a child that lies below the visible area.
class Panel : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

class ScrollBarTrackingTest : public HeadlessTest {};

TEST_F(ScrollBarTrackingTest, ThumbDragScrollsOnlyWhenTracking) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 200, 100);
  auto* far = new Panel(form);
  // The panel ends at 250 + 50 = 300 in a form only 100 high, so positions 40 and 70 both lie
  // within the scroll range.
  far->SetBoundsRect(Bounds(10, 250, 40, 50));
  far->SetParent(form);
  form->Show();
  TControlScrollBar* vert = form->VertScrollBar();
  EXPECT_FALSE(vert->Tracking);
  SendMessage(form->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 0);
  EXPECT_EQ(vert->Position(), 0);
  SendMessage(form->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), 0);
  EXPECT_EQ(vert->Position(), 40);
  vert->Tracking = true;
  SendMessage(form->Handle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 70), 0);
  EXPECT_EQ(vert->Position(), 70);
  EXPECT_EQ(far->Top(), 250 - 70);
}

}  // namespace scrollbar_tracking_test
