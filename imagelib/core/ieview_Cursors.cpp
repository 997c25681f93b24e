// The image view's cursors, drawn here and put into the resource store under
// their resource names: crosses for the selection tools, magnifiers for the
// zoom, a hand, a pen, an eraser and the move arrows.
#include <cstdlib>
#include <string>
#include <vector>

#include "imagelib/core/ieview.h"
#include "platform/winapi/Windows.h"

namespace ieview_cursors_cpp {

// A 32 x 32 drawing in black with a white halo around every black pixel.
struct TPicture32 {
  char Px[32][33];
  TPicture32() {
    for (auto& row : Px) {
      for (int x = 0; x < 32; ++x) row[x] = ' ';
      row[32] = 0;
    }
  }
  void Dot(int x, int y) {
    if (x >= 0 && x < 32 && y >= 0 && y < 32) Px[y][x] = '#';
  }
  void Line(int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
      Dot(x0, y0);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
  }
  void Box(int x0, int y0, int x1, int y1) {
    Line(x0, y0, x1, y0);
    Line(x1, y0, x1, y1);
    Line(x1, y1, x0, y1);
    Line(x0, y1, x0, y0);
  }
  void Ring(int cx, int cy, int r) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        const int d = x * x + y * y;
        if (d <= r * r + r && d >= r * r - r) Dot(cx + x, cy + y);
      }
  }
  void Cross(int cx, int cy) {
    Line(cx - 8, cy, cx - 2, cy);
    Line(cx + 2, cy, cx + 8, cy);
    Line(cx, cy - 8, cx, cy - 2);
    Line(cx, cy + 2, cx, cy + 8);
  }
  void Plus(int cx, int cy) {
    Line(cx - 2, cy, cx + 2, cy);
    Line(cx, cy - 2, cx, cy + 2);
  }
  void Minus(int cx, int cy) { Line(cx - 2, cy, cx + 2, cy); }
  void Arrow(int x0, int y0, int x1, int y1) {
    Line(x0, y0, x1, y1);
    const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    // Heads at both ends, three pixels back along the two sides.
    for (int k = 1; k <= 3; ++k) {
      Dot(x1 - dx * k - dy * k, y1 - dy * k + dx * k);
      Dot(x1 - dx * k + dy * k, y1 - dy * k - dx * k);
      Dot(x0 + dx * k - dy * k, y0 + dy * k + dx * k);
      Dot(x0 + dx * k + dy * k, y0 + dy * k - dx * k);
    }
  }
  std::vector<uint8_t> File(uint16_t hotX, uint16_t hotY) {
    TPicture32 out = *this;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        if (Px[y][x] == '#') continue;
        bool nearBlack = false;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i)
            if (y + j >= 0 && y + j < 32 && x + i >= 0 && x + i < 32 && Px[y + j][x + i] == '#') nearBlack = true;
        if (nearBlack) out.Px[y][x] = '.';
      }
    const char* rows[32];
    for (int y = 0; y < 32; ++y) rows[y] = out.Px[y];
    return MonochromeCursorFile(rows, hotX, hotY);
  }
};

void Register(const char* Name, TPicture32& P, uint16_t HotX, uint16_t HotY) {
  const std::vector<uint8_t> f = P.File(HotX, HotY);
  RegisterResource(RT_CURSOR, Name, f.data(), f.size());
}

}  // namespace ieview_cursors_cpp

void IERegisterViewCursors() {
  using ieview_cursors_cpp::Register;
  using ieview_cursors_cpp::TPicture32;
  // Magnifiers.
  for (bool plus : {false, true}) {
    TPicture32 p;
    p.Ring(12, 12, 8);
    p.Line(18, 18, 26, 26);
    p.Line(19, 18, 27, 26);
    plus ? p.Plus(12, 12) : p.Minus(12, 12);
    Register(plus ? "ZOOMPIU" : "ZOOMMENO", p, 12, 12);
  }
  // Crosses: plain, with a square, a dashed rectangle or a circle, and the
  // adding (+) and removing (-) forms.
  struct CrossKind {
    const char* Name;
    int Mark;  // 0 none, 1 square, 2 rectangle, 3 circle
    int Sign;  // 0 none, 1 plus, -1 minus
  };
  const CrossKind crosses[] = {{"CROCE", 0, 0},   {"CROCE1", 1, 0},   {"CROCE3", 2, 0},   {"CROCE3+", 2, 1},
                               {"CROCE3-", 2, -1}, {"CROCE2", 3, 0},   {"CROCE2+", 3, 1},   {"CROCE2-", 3, -1}};
  for (const CrossKind& c : crosses) {
    TPicture32 p;
    p.Cross(10, 10);
    if (c.Mark == 1) p.Box(18, 18, 24, 24);
    if (c.Mark == 2)
      for (int x = 17; x <= 27; x += 2) p.Dot(x, 18), p.Dot(x, 25);
    if (c.Mark == 2)
      for (int y = 18; y <= 25; y += 2) p.Dot(17, y), p.Dot(27, y);
    if (c.Mark == 3) p.Ring(22, 22, 4);
    if (c.Sign == 1) p.Plus(27, 12);
    if (c.Sign == -1) p.Minus(27, 12);
    Register(c.Name, p, 10, 10);
  }
  {
    TPicture32 eraser;
    eraser.Line(6, 20, 16, 10);
    eraser.Line(16, 10, 24, 18);
    eraser.Line(24, 18, 14, 28);
    eraser.Line(14, 28, 6, 20);
    eraser.Line(10, 24, 20, 14);
    Register("GOMMA", eraser, 6, 20);
  }
  {
    TPicture32 hand;
    hand.Box(9, 14, 22, 26);
    for (int f = 0; f < 4; ++f) hand.Box(9 + f * 3, 6, 11 + f * 3, 14);
    hand.Line(22, 18, 26, 14);
    Register("MANO", hand, 15, 15);
  }
  {
    TPicture32 pen;
    pen.Line(4, 28, 24, 8);
    pen.Line(7, 28, 27, 8);
    pen.Line(24, 8, 27, 8);
    pen.Line(4, 28, 7, 28);
    pen.Line(4, 28, 4, 31);
    Register("PENNA", pen, 4, 31);
  }
  // Move arrows: diagonal \, vertical, diagonal /, horizontal, four ways.
  struct ArrowKind {
    const char* Name;
    int X0, Y0, X1, Y1;
    bool Both;  // a second, vertical arrow
  };
  const ArrowKind arrows[] = {{"MOVE2", 6, 6, 25, 25, false}, {"MOVEY", 15, 3, 15, 28, false},
                              {"MOVE1", 25, 6, 6, 25, false}, {"MOVEX", 3, 15, 28, 15, false},
                              {"MOVE", 3, 15, 28, 15, true}};
  for (const ArrowKind& k : arrows) {
    TPicture32 a;
    a.Arrow(k.X0, k.Y0, k.X1, k.Y1);
    if (k.Both) a.Arrow(15, 3, 15, 28);
    Register(k.Name, a, 15, 15);
  }
  // The numbered cursors: a cross with as many dots as their number past 1794.
  for (int n = 1795; n <= 1808; ++n) {
    if (n == 1804) continue;  // not among the view's cursors
    TPicture32 p;
    p.Cross(10, 10);
    for (int k = 0; k < n - 1794; ++k) p.Dot(18 + (k % 5) * 2, 20 + (k / 5) * 3);
    Register(std::to_string(n).c_str(), p, 10, 10);
  }
}
