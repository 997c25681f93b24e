// Moving a window's client picture (ScrollWindowPixels): up and down by
// turning the ring of the window buffer's rows, sideways and where no ring
// is made by copying. After every move the uncovered strips are drawn
// through a window DC, as a scrolling view paints them, and the window gets
// its paint; then the window's pixels, a copy read through the window DC,
// the non-client area and what the screen is told are held against the
// picture the moves must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinScroll.h"
#include "platform/winapi/WinUser.h"
#include "tests/support/HeadlessHarness.h"

namespace window_scroll_test {

using headless::HeadlessTest;

// The picture at content point (x, y), as the buffer holds it (0xRRGGBB).
uint32_t Content(int x, int y) {
  return uint32_t((x * 7) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | uint32_t(((x + 3 * y) >> 2) & 255);
}

// A 32-bit top-down bitmap of W x H selected into a memory DC.
struct Dib32 {
  HBITMAP Bitmap{};
  uint32_t* Bits = nullptr;
  HDC Mem{};
  HGDIOBJ Old{};
  Dib32(int W, int H) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = -H;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    Bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    Bits = static_cast<uint32_t*>(bits);
    Mem = CreateCompatibleDC(nullptr);
    Old = SelectObject(Mem, Bitmap);
  }
  ~Dib32() {
    SelectObject(Mem, Old);
    DeleteDC(Mem);
    DeleteObject(Bitmap);
  }
};

// Draws the picture into client rectangle R, its client (0, 0) showing
// content point (Ox, Oy), through a window DC.
void DrawContent(HWND H, const RECT& R, int Ox, int Oy) {
  const int w = R.Right - R.Left, h = R.Bottom - R.Top;
  Dib32 strip(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) strip.Bits[size_t(y) * size_t(w) + size_t(x)] = Content(R.Left + x + Ox, R.Top + y + Oy);
  HDC dc = GetDC(H);
  BitBlt(dc, R.Left, R.Top, w, h, strip.Mem, 0, 0, SRCCOPY);
  ReleaseDC(H, dc);
}

struct Move {
  int Dx, Dy;
};

struct Case {
  const char* Name;
  DWORD Style;
  int Width, Height;  // of the whole window
  bool Ring;          // whether moves up and down turn the rows
  std::vector<Move> Moves;
};

// Moves of every kind, then enough of them one way and the other to go
// round a ring of rows several times.
std::vector<Move> Moves() {
  std::vector<Move> m = {{0, -5}, {0, -11}, {0, 7}, {0, -30}, {0, 29}, {3, 0}, {0, -9}, {-4, 2}, {0, 1}, {0, -1}};
  for (int i = 0; i < 12; ++i) m.push_back({0, -13});
  for (int i = 0; i < 15; ++i) m.push_back({0, 17});
  return m;
}

// The same for a window hundreds of rows high.
std::vector<Move> LongMoves() {
  std::vector<Move> m = {{0, -101}, {0, -250}, {0, 77}, {3, -1}, {0, 1}};
  for (int i = 0; i < 4; ++i) m.push_back({0, -333});
  for (int i = 0; i < 3; ++i) m.push_back({0, 400});
  return m;
}

// Windows of a plain class, "WindowScrollTest", with the default window
// procedure.
class WindowScrollTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "WindowScrollTest";
    ASSERT_TRUE(RegisterClass(wc));
  }
};

TEST_F(WindowScrollTest, MovedPicturesReadTheSameEverywhere) {
  // Rows of 64 pixels fill a page every 16 rows: 48 rows are a ring of
  // their own, 60 need 4 more, 50 would need 14 (too many: copied), and
  // rows of 61 pixels fill pages only every 1024 rows (copied). Small
  // buffers become rings at their first move, big ones when made.
  const Case cases[] = {
      {"plain, rows fill pages", WS_POPUP, 64, 48, true, Moves()},
      {"border and scroll bar", WS_POPUP | WS_BORDER | WS_VSCROLL, 64, 48, true, Moves()},
      {"ring with spare rows", WS_POPUP | WS_BORDER, 64, 60, true, Moves()},
      {"too many spare rows", WS_POPUP, 64, 50, false, Moves()},
      {"odd width", WS_POPUP | WS_VSCROLL, 61, 48, false, Moves()},
      {"a megabyte: a ring from the start", WS_POPUP | WS_BORDER | WS_VSCROLL, 640, 480, true, LongMoves()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HWND h = CreateWindowEx(0, "WindowScrollTest", "", c.Style | WS_VISIBLE, 30, 20, c.Width, c.Height, HWND{},
                            HMENU{}, HINSTANCE{}, nullptr);
    ASSERT_TRUE(h);
    RECT cr, wr;
    GetClientRect(h, &cr);
    GetWindowRect(h, &wr);
    POINT org(0, 0);
    ClientToScreen(h, &org);
    const int cw = cr.Right, ch = cr.Bottom, ox0 = org.X - wr.Left, oy0 = org.Y - wr.Top;
    ASSERT_GT(cw, 40);
    ASSERT_GT(ch, 30);
    auto inClient = [&](int x, int y) { return x >= ox0 && x < ox0 + cw && y >= oy0 && y < oy0 + ch; };
    // The window paints its frame and scroll bar; the client area gets the
    // picture.
    UpdateWindow(h);
    int ox = 0, oy = 0;
    DrawContent(h, RECT{0, 0, cw, ch}, ox, oy);
    std::vector<uint32_t> frame(size_t(c.Width) * size_t(c.Height));
    {
      int w = 0, hh = 0;
      const uint32_t* px = GetWindowPixels(h, &w, &hh);
      ASSERT_TRUE(px);
      for (size_t k = 0; k < frame.size(); ++k) frame[k] = px[k] & 0xFFFFFF;
    }
    std::vector<RECT> told;
    SetScreenChangeHook([&](HWND, const RECT& r) { told.push_back(r); });
    const uint32_t* before = nullptr;
    int step = 0;
    for (const Move& m : c.Moves) {
      SCOPED_TRACE("move " + std::to_string(step++) + " by (" + std::to_string(m.Dx) + ", " + std::to_string(m.Dy) +
                   ")");
      told.clear();
      ASSERT_TRUE(ScrollWindowPixels(h, m.Dx, m.Dy));
      // The screen is told of the whole client area.
      RECT seen{wr.Right, wr.Bottom, wr.Left, wr.Top};
      for (const RECT& r : told)
        seen = RECT{std::min(seen.Left, r.Left), std::min(seen.Top, r.Top), std::max(seen.Right, r.Right),
                    std::max(seen.Bottom, r.Bottom)};
      EXPECT_TRUE(seen.Left <= org.X && seen.Top <= org.Y && seen.Right >= org.X + cw && seen.Bottom >= org.Y + ch);
      ox -= m.Dx;
      oy -= m.Dy;
      if (m.Dy < 0) DrawContent(h, RECT{0, ch + m.Dy, cw, ch}, ox, oy);
      if (m.Dy > 0) DrawContent(h, RECT{0, 0, cw, m.Dy}, ox, oy);
      if (m.Dx < 0) DrawContent(h, RECT{cw + m.Dx, 0, cw, ch}, ox, oy);
      if (m.Dx > 0) DrawContent(h, RECT{0, 0, m.Dx, ch}, ox, oy);
      UpdateWindow(h);
      int w = 0, hh = 0;
      const uint32_t* px = GetWindowPixels(h, &w, &hh);
      ASSERT_TRUE(px);
      ASSERT_EQ(w, c.Width);
      ASSERT_EQ(hh, c.Height);
      // A ring shows another row first after each move up or down.
      if (m.Dx == 0 && before) {
        EXPECT_EQ(px != before, c.Ring);
      }
      before = px;
      int wrong = 0;
      for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x) {
          const bool client = inClient(x, y);
          const uint32_t want =
              client ? Content(x - ox0 + ox, y - oy0 + oy) : frame[size_t(y) * size_t(c.Width) + size_t(x)];
          if ((px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) != want && wrong++ == 0)
            ADD_FAILURE() << "window pixel (" << x << ", " << y << ") " << (client ? "of the client" : "of the frame");
        }
      EXPECT_EQ(wrong, 0);
      // Read through the window DC into a bitmap of the client's size.
      Dib32 copy(cw, ch);
      HDC dc = GetDC(h);
      BitBlt(copy.Mem, 0, 0, cw, ch, dc, 0, 0, SRCCOPY);
      ReleaseDC(h, dc);
      wrong = 0;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
          if ((copy.Bits[size_t(y) * size_t(cw) + size_t(x)] & 0xFFFFFF) != Content(x + ox, y + oy) && wrong++ == 0)
            ADD_FAILURE() << "copied pixel (" << x << ", " << y << ")";
      EXPECT_EQ(wrong, 0);
      if (HasFailure()) break;
    }
    SetScreenChangeHook(nullptr);
    DestroyWindow(h);
    if (HasFailure()) break;
  }
}

// A window whose only non-client part is its scroll bar keeps the bar's
// pixels through the turns and repaints only the rows that changed: after
// every move, with the bar's position, page or state changed or not, the
// bar reads as a fresh window of the same size and bar paints it.
struct BarStep {
  int Dy;        // the client picture's move
  int Pos;       // then the bar's position (of 0..999)
  UINT Page;     // and page
  bool Disable;  // both arrows off
  int Width = 0;         // first made this wide (0: as it is)
  bool Scribble = false;  // first drawn over whole through a DC of the whole window
};

struct BarCase {
  const char* Name;
  int Width, Height;
  std::vector<BarStep> Steps;
};

TEST_F(WindowScrollTest, ALoneScrollBarReadsAsAFreshPaintAfterMoves) {
  const BarCase cases[] = {
      {"small ring",
       64,
       48,
       {{-5, 60, 200, false},
        {-11, 180, 200, false},
        {7, 120, 200, false},
        {0, 700, 200, false},
        {-30, 700, 200, false},
        {29, 10, 100, false},
        {-1, 10, 100, true},
        {1, 0, 100, false},
        {-13, 999, 500, false}}},
      {"a ring of four rows more than the window's",
       64,
       60,
       {{-5, 60, 200, false},
        {-11, 180, 200, false},
        {7, 120, 200, false},
        {-30, 700, 200, false},
        {29, 10, 100, false},
        {-40, 999, 100, false},
        {-40, 0, 100, false},
        {-13, 999, 500, false}}},
      {"a megabyte",
       640,
       480,
       {{-104, 40, 190, false},
        {-104, 60, 190, false},
        {-104, 80, 190, false},
        {104, 60, 190, false},
        {-333, 500, 190, false},
        {400, 0, 190, false},
        {-50, 50, 190, true},
        {-50, 100, 190, false},
        {-10, 100, 190, false},
        {6, 100, 190, false},
        {0, 100, 190, true},
        {0, 100, 190, false},
        {0, 300, 190, false, 600},
        {-20, 300, 190, false},
        {0, 310, 190, false, 0, true}}},
  };
  auto barPixels = [](HWND h, int W, int H) {
    int w = 0, hh = 0;
    const uint32_t* px = GetWindowPixels(h, &w, &hh);
    std::vector<uint32_t> out;
    if (!px || w != W || hh != H) return out;
    RECT cr;
    GetClientRect(h, &cr);
    for (int y = 0; y < H; ++y)
      for (int x = cr.Right; x < W; ++x) out.push_back(px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF);
    return out;
  };
  auto setBar = [](HWND h, const BarStep& s) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 999;
    si.nPage = s.Page;
    si.nPos = s.Pos;
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    EnableScrollBar(h, SB_VERT, s.Disable ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH);
  };
  auto make = [](int W, int H) {
    return CreateWindowEx(0, "WindowScrollTest", "", WS_POPUP | WS_VSCROLL | WS_VISIBLE, 10, 10, W, H, HWND{},
                          HMENU{}, HINSTANCE{}, nullptr);
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HWND h = make(c.Width, c.Height);
    ASSERT_TRUE(h);
    setBar(h, BarStep{0, 0, c.Steps[0].Page, false});
    UpdateWindow(h);
    int step = 0, width = c.Width;
    for (const BarStep& s : c.Steps) {
      SCOPED_TRACE("step " + std::to_string(step++));
      if (s.Width) {
        width = s.Width;
        SetWindowPos(h, HWND{}, 0, 0, width, c.Height, SWP_NOMOVE | SWP_NOZORDER);
      }
      if (s.Scribble) {
        HDC dc = GetWindowDC(h);
        RECT all{0, 0, width, c.Height};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(h, dc);
      }
      ASSERT_TRUE(ScrollWindowPixels(h, 0, s.Dy));
      setBar(h, s);
      UpdateWindow(h);
      HWND fresh = make(width, c.Height);
      ASSERT_TRUE(fresh);
      setBar(fresh, s);
      UpdateWindow(fresh);
      const std::vector<uint32_t> want = barPixels(fresh, width, c.Height), got = barPixels(h, width, c.Height);
      DestroyWindow(fresh);
      ASSERT_FALSE(want.empty());
      // The fresh bar shows its arrows and its thumb: their rows differ from
      // the track's.
      {
        RECT cr;
        GetClientRect(h, &cr);
        const int bw = width - cr.Right, arrow = GetSystemMetrics(SM_CYVSCROLL);
        auto row = [&](int y) { return std::vector<uint32_t>(want.begin() + y * bw, want.begin() + (y + 1) * bw); };
        const int track = arrow + (c.Height - 2 * arrow) * (s.Pos + int(s.Page) / 2 < 500 ? 95 : 5) / 100;
        EXPECT_NE(row(arrow / 2), row(track)) << "top arrow";
        EXPECT_NE(row(c.Height - 1 - arrow / 2), row(track)) << "bottom arrow";
        const int thumb = arrow + int(int64_t(c.Height - 2 * arrow) * (s.Pos + int(s.Page) / 2) / 1000);
        if (!s.Disable && c.Height > 4 * arrow) {
          EXPECT_NE(row(thumb), row(track)) << "thumb";
        }
      }
      ASSERT_EQ(got.size(), want.size());
      size_t wrong = 0;
      for (size_t k = 0; k < want.size(); ++k) wrong += got[k] != want[k];
      EXPECT_EQ(wrong, 0u);
      if (HasFailure()) break;
    }
    DestroyWindow(h);
    if (HasFailure()) break;
  }
}

}  // namespace window_scroll_test
