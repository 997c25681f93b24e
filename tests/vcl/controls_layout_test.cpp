// Geometry: alignment order and results, anchors, constraints, client
// sizes of bordered forms, coordinates.
#include "tests/support/HeadlessHarness.h"
#include "platform/winapi/WinGdi.h"

namespace controls_layout_test {

using headless::HeadlessTest;

class Panel : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};

class LayoutTest : public HeadlessTest {};

// Sets the bounds before the parent and the alignment, so the panel enters the layout with its
// requested size and position. Aligned panels keep just part of these: a top panel its height, a
// left panel its width. The parent is also passed to the constructor as the owner.
Panel* MakePanel(TWinControl* parent, TAlign align, TRect bounds) {
  auto* p = new Panel(parent);
  p->SetBoundsRect(bounds);
  p->SetParent(parent);
  p->SetAlign(align);
  return p;
}

TEST_F(LayoutTest, AlignPlacesTopBottomLeftRightClientInTheFrameworkOrder) {
  auto* form = new TForm(Application);
  // Without a border the client area equals the form's bounds, so the expected rectangles follow
  // directly from 400 x 300.
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 400, 300);
  // Created in an order different from the layout order.
  Panel* client = MakePanel(form, alClient, Bounds(5, 5, 10, 10));
  Panel* right = MakePanel(form, alRight, Bounds(0, 0, 80, 10));
  Panel* left = MakePanel(form, alLeft, Bounds(0, 0, 100, 10));
  Panel* bottom = MakePanel(form, alBottom, Bounds(0, 0, 10, 30));
  Panel* top2 = MakePanel(form, alTop, Bounds(0, 60, 10, 20));
  Panel* top1 = MakePanel(form, alTop, Bounds(0, 0, 10, 50));
  Panel* hidden = MakePanel(form, alTop, Bounds(0, 55, 10, 40));
  hidden->SetVisible(false);

  // The top panels take 50 + 20 = 70 and the bottom panel 30, which leaves a band 200 high from y
  // = 70 to 270. In that band left takes 100 and right 80, so the client panel gets 400 - 100 - 80
  // = 220. The hidden panel takes no space.
  struct Case {
    const char* name;
    Panel* p;
    TRect want;
  } cases[] = {
      {"top1", top1, Bounds(0, 0, 400, 50)},         {"top2", top2, Bounds(0, 50, 400, 20)},
      {"bottom", bottom, Bounds(0, 270, 400, 30)},   {"left", left, Bounds(0, 70, 100, 200)},
      {"right", right, Bounds(320, 70, 80, 200)},    {"client", client, Bounds(100, 70, 220, 200)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.p->BoundsRect(), c.want) << c.name;
  // This holds as long as nothing above asks for a Handle, so keep such calls out of the first
  // half of the test.
  EXPECT_FALSE(form->HandleAllocated()) << "laying out makes no windows";
  EXPECT_FALSE(client->HandleAllocated());

  // Showing the hidden top panel pushes the others; resizing the form re-lays out.
  hidden->SetVisible(true);
  // The top panels now take 50 + 20 + 40 = 110, so the middle band is 400 - 110 - 30 = 260 high
  // and the client panel 500 - 100 - 80 = 320 wide.
  form->SetBounds(0, 0, 500, 400);
  EXPECT_EQ(top1->BoundsRect(), Bounds(0, 0, 500, 50));
  EXPECT_EQ(top2->BoundsRect(), Bounds(0, 50, 500, 20));
  EXPECT_EQ(hidden->BoundsRect(), Bounds(0, 70, 500, 40)) << "placed by its top among the top panels";
  EXPECT_EQ(client->BoundsRect(), Bounds(100, 110, 320, 260));
  EXPECT_EQ(right->BoundsRect(), Bounds(420, 110, 80, 260));
}

TEST_F(LayoutTest, ConstrainedAlignedControlShrinksTheRemainingAreaByItsRealSize) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 300, 200);
  // Starts unaligned so that the height limit is in place before alTop is applied.
  Panel* top = MakePanel(form, alNone, Bounds(0, 0, 10, 80));
  top->Constraints()->SetMaxHeight(30);
  top->SetAlign(alTop);
  Panel* client = MakePanel(form, alClient, Bounds(0, 0, 1, 1));
  EXPECT_EQ(top->BoundsRect(), Bounds(0, 0, 300, 30));
  // The client panel starts at the limited height of 30 and gets 200 - 30 = 170. Had the layout
  // subtracted the requested 80, it would get 120.
  EXPECT_EQ(client->BoundsRect(), Bounds(0, 30, 300, 170));
}

TEST_F(LayoutTest, AnchorsFollowTheParentsSize) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 400, 300);
  Panel* fixed = MakePanel(form, alNone, Bounds(10, 10, 50, 20));
  Panel* right = MakePanel(form, alNone, Bounds(300, 10, 50, 20));
  right->SetAnchors(TAnchors{akTop, akRight});
  Panel* stretch = MakePanel(form, alNone, Bounds(10, 100, 380, 150));
  stretch->SetAnchors(TAnchors{akLeft, akTop, akRight, akBottom});
  // The form grows by 100 x 50. The panel anchored to the right but not the left moves from 300 to
  // 400 and keeps its width. The one anchored on all four sides keeps its position and grows to
  // 480 x 200. The first keeps the default anchors and stays where it is.
  form->SetBounds(0, 0, 500, 350);
  EXPECT_EQ(fixed->BoundsRect(), Bounds(10, 10, 50, 20));
  EXPECT_EQ(right->BoundsRect(), Bounds(400, 10, 50, 20));
  EXPECT_EQ(stretch->BoundsRect(), Bounds(10, 100, 480, 200));
  form->SetBounds(0, 0, 400, 300);
  EXPECT_EQ(stretch->BoundsRect(), Bounds(10, 100, 380, 150)) << "back to the original size";
}

TEST_F(LayoutTest, ConstraintsAndCanResizeRuleSetBounds) {
  auto* form = new TForm(Application);
  Panel* p = MakePanel(form, alNone, Bounds(0, 0, 100, 100));
  p->Constraints()->SetMinWidth(50);
  p->Constraints()->SetMaxWidth(150);
  // Widths outside 50 to 150 are pulled to the nearer limit rather than refused.
  p->SetWidth(10);
  EXPECT_EQ(p->Width(), 50);
  p->SetWidth(400);
  EXPECT_EQ(p->Width(), 150);
  bool allow = false;
  // The handler captures allow by reference, so the same handler refuses now and permits once the
  // flag is flipped below.
  p->OnCanResize = [&](TObject*, int32_t&, int32_t&, bool& resize) { resize = allow; };
  // A width of 120 is within the limits, so the refusal can come from the handler alone. It drops
  // the move to (5, 5) together with the new size.
  p->SetBounds(5, 5, 120, 120);
  EXPECT_EQ(p->BoundsRect(), Bounds(0, 0, 150, 100)) << "a refused resize keeps the old bounds";
  allow = true;
  int resizes = 0;
  // Attached after the earlier size changes, so the count starts with the next call, which changes
  // position and size at once and still reports one resize.
  p->OnResize = [&](TObject*) { ++resizes; };
  p->SetBounds(5, 5, 120, 120);
  EXPECT_EQ(p->BoundsRect(), Bounds(5, 5, 120, 120));
  EXPECT_EQ(resizes, 1);
  p->SetLeft(7);
  EXPECT_EQ(resizes, 1) << "a move is not a resize";
}

TEST_F(LayoutTest, FormClientSizeAccountsForBorderCaptionAndMenu) {
  auto* form = new TForm(Application);
  auto* menu = new TMainMenu(form);
  struct Case {
    TFormBorderStyle style;
    bool withMenu;
  } cases[] = {{bsSizeable, false}, {bsSizeable, true}, {bsDialog, false}, {bsSingle, false}, {bsToolWindow, false},
               {bsNone, false}};
  // The form is reused, so from the second case on the style and menu change after a window has
  // already been asked for. Passing nullptr takes off the menu left by the case before.
  for (const Case& c : cases) {
    form->SetBorderStyle(c.style);
    form->SetMenu(c.withMenu ? menu : nullptr);
    // The client size is set after the style and the menu, because both decide how much the outer
    // size must add to it.
    form->SetClientWidth(888);
    form->SetClientHeight(605);
    EXPECT_EQ(form->ClientWidth(), 888) << int(c.style);
    EXPECT_EQ(form->ClientHeight(), 605) << int(c.style) << " menu " << c.withMenu;
    // The same answer once the window exists.
    form->HandleNeeded();
    RECT r;
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
    GetClientRect(form->Handle(), &r);
    EXPECT_EQ(r.Right, 888);
    EXPECT_EQ(r.Bottom, 605);
  }
  form->SetBorderStyle(bsSizeable);
  form->SetMenu(menu);
  form->SetClientHeight(605);
  // The outer height is the client height plus the caption, one menu row and the sizing frame
  // counted twice, for top and bottom.
  EXPECT_EQ(form->Height(), 605 + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) +
                                2 * GetSystemMetrics(SM_CYFRAME));
}

TEST_F(LayoutTest, ClientToScreenThroughNestedControls) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(100, 50, 400, 300);
  Panel* outer = MakePanel(form, alNone, Bounds(10, 20, 200, 200));
  Panel* inner = MakePanel(outer, alNone, Bounds(5, 6, 50, 50));
  form->Show();
  // Each level adds its own offset: x is 100 + 10 + 5 + 1 = 116 and y is 50 + 20 + 6 + 2 = 78. The
  // next check maps that point back.
  EXPECT_EQ(inner->ClientToScreen(TPoint(1, 2)), TPoint(100 + 10 + 5 + 1, 50 + 20 + 6 + 2));
  EXPECT_EQ(inner->ScreenToClient(TPoint(116, 78)), TPoint(1, 2));
  // With the form at the screen origin just the nested offsets remain, 10 + 5 and 20 + 6, so the
  // origin must follow the form's move.
  form->SetBounds(0, 0, 400, 300);
  EXPECT_EQ(inner->ClientOrigin(), TPoint(15, 26));
}

TEST_F(LayoutTest, ScrollingControlScrollsItsChildren) {
  auto* form = new TForm(Application);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 200, 100);
  // The panel's bottom edge, 250 + 50 = 300, lies below the form's height of 100 and sets the
  // vertical range. Its right edge at 190 is within the width of 200.
  Panel* far = MakePanel(form, alNone, Bounds(150, 250, 40, 50));
  form->Show();
  TControlScrollBar* vert = form->VertScrollBar();
  EXPECT_EQ(vert->Range(), 300);
  EXPECT_TRUE(GetWindowLongPtr(form->Handle(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_FALSE(GetWindowLongPtr(form->Handle(), GWL_STYLE) & WS_HSCROLL);
  vert->SetPosition(120);
  // Scrolling changes the child's own Top: 250 - 120 = 130.
  EXPECT_EQ(far->Top(), 130);
  vert->SetPosition(1000);  // clamped to the last page
  // The last position is the range less one client height, which puts the panel's bottom edge
  // exactly on the client's bottom edge.
  EXPECT_EQ(vert->Position(), 300 - form->ClientHeight());
  EXPECT_EQ(far->Top() + far->Height(), form->ClientHeight());
  EXPECT_EQ(GetScrollPos(form->Handle(), SB_VERT), vert->Position());
  // The user's scroll message moves it back up by one line.
  SendMessage(form->Handle(), WM_VSCROLL, SB_LINEUP, 0);
  // One line is the bar's Increment, counted back from the last position.
  EXPECT_EQ(vert->Position(), 300 - form->ClientHeight() - vert->Increment);
}

}  // namespace controls_layout_test
