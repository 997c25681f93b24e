// Painting into each control's own buffer, graphic children painted into
// their parent's, erase suppression; the non-client scroll bars of a custom
// control with their range, WM_SIZE and the user's scroll-bar and sizing drags.
#include "tests/support/HeadlessHarness.h"
#include "platform/winapi/WinGdi.h"

namespace controls_paint_test {

using headless::HeadlessTest;

// Reads one pixel from the window's buffer, which is stored row by row. Without a buffer, or with
// a point outside it, the result is 0xDEADBEEF. Real pixels are masked to 24 bits, so they can
// never equal that value.
uint32_t PixelAt(HWND h, int x, int y) {
  int w = 0, hh = 0;
  const uint32_t* px = GetWindowPixels(h, &w, &hh);
  if (!px || x < 0 || y < 0 || x >= w || y >= hh) return 0xDEADBEEF;
  return px[size_t(y) * w + x] & 0xFFFFFF;
}

// A control whose window procedure the tests can steer: it can suppress the erase, and it records
// size and scroll messages in a log supplied by the test.
class Painter : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  int Paints = 0;
  bool SkipErase = false;
  TColor Fill = clRed;
  // Points to a vector owned by the test. While it is null nothing is recorded, and scroll
  // messages go on to the base class.
  std::vector<std::string>* Log = nullptr;

  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_ERASEBKGND && SkipErase) {
      // A nonzero result tells the system that the background is done, so the old pixels stay.
      Message.Result = 1;  // nothing erased
      return;
    }
    // Recorded before the base class sees the message, and then passed on to it.
    if (Message.Msg == WM_SIZE && Log) {
      TRect c = ClientRect();
      Log->push_back("size " + std::to_string(c.Right) + "x" + std::to_string(c.Bottom));
    }
    // With a log attached, scroll messages stop here, so the bar's position is not changed in
    // response. That is why the expected entries return to position 0 after each action.
    if ((Message.Msg == WM_VSCROLL || Message.Msg == WM_HSCROLL) && Log) {
      Log->push_back(std::string(Message.Msg == WM_VSCROLL ? "v" : "h") + " code " +
                     std::to_string(LOWORD(Message.WParam)) + " pos " + std::to_string(HIWORD(Message.WParam)));
      return;
    }
    TCustomControl::WndProc(Message);
  }

 protected:
  void Paint() override {
    ++Paints;
    Canvas()->Brush()->SetColor(Fill);
    // Fills just the top left 10 x 10, so a pixel such as (50, 50) shows what the erase left.
    Canvas()->FillRect(TRect(0, 0, 10, 10));
  }
};

class Dot : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clBlue);
    // The rectangle is in the control's own coordinates, yet the pixels land at its position
    // within the parent.
    Canvas()->FillRect(ClientRect());
  }
};

class PaintTest : public HeadlessTest {
 protected:
  void SetUp() override {
    // The inherited setup must come first, since the lines after it already use Application.
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 300, 200);
    form->SetColor(clWhite);
    painter = new Painter(form);
    painter->SetBounds(10, 10, 200, 100);
    painter->SetColor(clLime);
    painter->SetParent(form);
  }
  TForm* form = nullptr;
  Painter* painter = nullptr;
};

TEST_F(PaintTest, ControlsPaintIntoTheirOwnBuffers) {
  auto* dot = new Dot(form);
  dot->SetBounds(250, 150, 5, 5);
  dot->SetParent(form);
  form->Show();
  Pump();
  HWND h = painter->Handle();
  EXPECT_EQ(painter->Paints, 1);
  EXPECT_EQ(PixelAt(h, 0, 0), 0xFF0000u) << "painted red (BGR order in the buffer)";
  EXPECT_EQ(PixelAt(h, 50, 50), 0x00FF00u) << "erased with the control's colour";
  // The dot covers x from 250 to 254, so 252 is inside it and 249, checked next, is just outside
  // and shows the form's white.
  EXPECT_EQ(PixelAt(form->Handle(), 252, 152), 0x0000FFu) << "graphic child in the parent's buffer";
  EXPECT_EQ(PixelAt(form->Handle(), 249, 152), 0xFFFFFFu);

  // Invalidate paints once at the next pump; Update paints at once.
  painter->Fill = clYellow;
  painter->Invalidate();
  // The second call adds no paint of its own: the count stays at 1 until the pump and then rises
  // to 2.
  painter->Invalidate();
  EXPECT_EQ(painter->Paints, 1);
  Pump();
  EXPECT_EQ(painter->Paints, 2);
  painter->Invalidate();
  painter->Update();
  EXPECT_EQ(painter->Paints, 3);
  EXPECT_EQ(PixelAt(h, 0, 0), 0xFFFF00u);

  // A control that answers the erase message keeps its old pixels.
  painter->SkipErase = true;
  // The new colour would show at (50, 50) only through an erase, so the pixel stays lime until
  // SkipErase is cleared and the control repaints.
  painter->SetColor(clBlack);
  painter->Repaint();
  EXPECT_EQ(PixelAt(h, 50, 50), 0x00FF00u);
  painter->SkipErase = false;
  painter->Repaint();
  EXPECT_EQ(PixelAt(h, 50, 50), 0x000000u);
}

TEST_F(PaintTest, ScrollBarsInTheNonClientAreaShrinkTheClientAndKeepTheRange) {
  form->Show();
  Pump();
  std::vector<std::string> log;
  painter->Log = &log;
  HWND h = painter->Handle();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 65535;
  si.nPage = 19641;
  si.nPos = 60000;
  // The two markers bracket the call, so the log shows whether WM_SIZE arrived inside
  // SetScrollInfo or later.
  log.push_back("before");
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  log.push_back("after");
  // The bar appeared while SetScrollInfo ran: WM_SIZE came in between.
  std::vector<std::string> want = {"before", "size " + std::to_string(200 - GetSystemMetrics(SM_CXVSCROLL)) + "x100",
                                   "after"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(painter->ClientWidth(), 200 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(painter->ClientHeight(), 100);
  SCROLLINFO got;
  got.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
  EXPECT_EQ(got.nMin, 0);
  EXPECT_EQ(got.nMax, 65535);
  EXPECT_EQ(got.nPage, 19641u);
  // The last position is 65535 - 19641 + 1 = 45895, so the requested 60000 is cut back to it.
  EXPECT_EQ(got.nPos, 65535 - 19641 + 1) << "clamped to the last page";
  ShowScrollBar(h, SB_HORZ, TRUE);
  EXPECT_EQ(painter->ClientHeight(), 100 - GetSystemMetrics(SM_CYHSCROLL));
  ShowScrollBar(h, SB_BOTH, FALSE);
  EXPECT_EQ(painter->ClientRect(), TRect(0, 0, 200, 100));
  // A range that needs no bar hides it.
  ShowScrollBar(h, SB_VERT, TRUE);
  // The range 0 to 99 holds 100 units, exactly one page, so nothing is left to scroll. The bar was
  // shown just before so that its removal can be seen.
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = 99;
  si.nPage = 100;
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  EXPECT_EQ(painter->ClientWidth(), 200);
}

TEST_F(PaintTest, TheUserScrollsWithTheBarsArrowsTrackAndThumb) {
  form->Show();
  Pump();
  std::vector<std::string> log;
  HWND h = painter->Handle();
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMax = 99;
  si.nPage = 10;
  si.nPos = 0;
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  Pump();
  // The log is attached after the bar has appeared and the queue is pumped, so the size message
  // from that step is not in it.
  painter->Log = &log;
  RECT wr;
  GetWindowRect(h, &wr);
  // The middle of the bar at the window's right edge, in screen coordinates like the rest of the
  // input below.
  int barX = wr.Right - GetSystemMetrics(SM_CXVSCROLL) / 2;
  int arrow = GetSystemMetrics(SM_CYVSCROLL);
  // Each click is pumped to its end, with a second added to the clock, before the next one starts.
  auto click = [&](int y) {
    InputMouseMove(barX, y);
    InputMouseButton(InputButton::Left, true, barX, y);
    InputMouseButton(InputButton::Left, false, barX, y);
    AdvanceClock(1000);
    Pump();
  };
  click(wr.Bottom - 2);          // down arrow
  click(wr.Top + 2);             // up arrow
  // At position 0 the thumb is at the top of the track, so a point just above the down arrow is on
  // the track below it.
  click(wr.Bottom - arrow - 2);  // track below the thumb
  // Each press sends its own code, 1 for line down, 0 for line up and 3 for page down, and each
  // release sends 8 for the end of scrolling.
  std::vector<std::string> want = {"v code 1 pos 0", "v code 8 pos 0", "v code 0 pos 0", "v code 8 pos 0",
                                   "v code 3 pos 0", "v code 8 pos 0"};
  EXPECT_EQ(log, want);

  // Dragging the thumb (at the top while the position is 0) to the bottom.
  log.clear();
  // The thumb begins right below the up arrow, so two pixels further down is on it.
  int thumbY = wr.Top + arrow + 2;
  InputMouseMove(barX, thumbY);
  InputMouseButton(InputButton::Left, true, barX, thumbY);
  Pump();
  // The pointer leaves the window, yet the drag goes on and stops at the last position, 99 - 10 +
  // 1 = 90.
  InputMouseMove(barX, wr.Bottom + 50);
  InputMouseButton(InputButton::Left, false, barX, wr.Bottom + 50);
  Pump();
  // Code 5 reports tracking, first at the press and then at the new place. Code 4 gives the final
  // position on release.
  want = {"v code 5 pos 0", "v code 5 pos 90", "v code 4 pos 90", "v code 8 pos 0"};
  EXPECT_EQ(log, want);
}

TEST_F(PaintTest, APressOnTheSizingCornerResizesTheForm) {
  form->SetBorderStyle(bsSizeable);
  form->SetBounds(50, 50, 300, 200);
  form->Show();
  Pump();
  int resizes = 0;
  form->OnResize = [&](TObject*) { ++resizes; };
  // What an image view's size grip does: hand the press to the form.
  POINT p{50 + 290, 50 + 190};
  SendMessage(form->Handle(), WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MAKELPARAM(p.X, p.Y));
  InputMouseMove(p.X + 40, p.Y + 30);
  InputMouseButton(InputButton::Left, false, p.X + 40, p.Y + 30);
  Pump();
  // The size grows by the pointer's travel from the press, 40 x 30, and the top left corner stays.
  EXPECT_EQ(form->BoundsRect(), Bounds(50, 50, 340, 230));
  // The number of resize events during a drag is left open; at least one must arrive.
  EXPECT_GE(resizes, 1);
  // Were the drag still active, this move would widen the form to 380.
  InputMouseMove(p.X + 80, p.Y + 80);
  Pump();
  EXPECT_EQ(form->Width(), 340) << "the drag ended with the release";
}

}  // namespace controls_paint_test
