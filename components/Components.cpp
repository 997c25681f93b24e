/*
 * Builds the components' button pictures in memory and registers them as bitmap resources, along
 * with the cursors and the icon clipboard format. A picture starts as rows of letters, written out
 * directly or drawn on a Canvas, and the letters name palette colours. KindGlyph adds a disabled
 * copy beside a button picture, and Register turns the rows into a BMP file through BmpFile and
 * stores it under its name. StartComponents runs all this once.
 */
#include "components/Components.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "components/ClipIcon.h"
#include "components/VXConst.h"
#include "platform/winapi/Windows.h"

namespace components_cpp {

// The 16 colours of a 4-bit resource bitmap and the letters that name them
// in the drawings below.
struct PaletteEntry {
  char Letter;
  uint8_t R, G, B;
};
// The position in this table is the colour index in the bitmap. The background '.' must stay at
// index 3, which BmpFile also uses for letters it does not know.
const PaletteEntry kPalette16[16] = {
    {'#', 0, 0, 0},       {'r', 128, 0, 0},   {'g', 0, 128, 0},     {'.', 128, 128, 0},
    {'n', 0, 0, 128},     {'p', 128, 0, 128}, {'t', 0, 128, 128},   {'s', 128, 128, 128},
    {'l', 192, 192, 192}, {'R', 255, 0, 0},   {'G', 0, 255, 0},     {'Y', 255, 255, 0},
    {'B', 0, 0, 255},     {'F', 255, 0, 255}, {'A', 0, 255, 255},   {'w', 255, 255, 255}};

using Grid = std::vector<std::string>;

// A BMP file (bottom-up rows) of a drawing: 1 bit per pixel ('#' black,
// anything else white) or 4 bits with the palette above.
std::vector<uint8_t> BmpFile(const Grid& rows, int bitCount) {
  // There must be at least one row, and no row may be shorter than the first, whose length sets
  // the width.
  const int h = int(rows.size()), w = int(rows[0].size());
  const int colors = bitCount == 1 ? 2 : 16;
  // Rows are padded to whole 32-bit words: 36 pixels at 4 bits are 144 bits, which round up to 5
  // words, or 20 bytes.
  const size_t stride = ((size_t(w) * size_t(bitCount) + 31) / 32) * 4;
  const uint32_t bitsAt = 14 + 40 + uint32_t(colors) * 4;
  std::vector<uint8_t> f;
  auto p16 = [&](uint32_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
  f.push_back('B');
  f.push_back('M');
  p32(bitsAt + uint32_t(stride * size_t(h)));
  p32(0);
  p32(bitsAt);
  p32(40); p32(uint32_t(w)); p32(uint32_t(h)); p16(1); p16(uint32_t(bitCount));
  p32(0); p32(uint32_t(stride * size_t(h))); p32(0); p32(0); p32(uint32_t(colors)); p32(0);
  if (bitCount == 1) {
    p32(0x000000);
    p32(0xFFFFFF);
  } else {
    // p32 writes the low byte first, so each entry is stored as blue, green, red, zero, the order
    // BMP expects.
    for (const PaletteEntry& e : kPalette16) p32(uint32_t(e.B) | uint32_t(e.G) << 8 | uint32_t(e.R) << 16);
  }
  auto index = [&](char c) -> uint8_t {
    if (bitCount == 1) return c == '#' ? 0 : 1;
    for (int i = 0; i < 16; ++i)
      if (kPalette16[i].Letter == c) return uint8_t(i);
    return 3;  // the background
  };
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const uint8_t v = index(rows[size_t(y)][size_t(x)]);
      // The leftmost pixel sits in the highest bits. At 1 bit, x = 3 shifts by 4; at 4 bits, an
      // even x takes the upper half of the byte and an odd x the lower.
      if (bitCount == 1)
        row[size_t(x) / 8] |= uint8_t(v << (7 - x % 8));
      else
        row[size_t(x) / 2] |= uint8_t(x % 2 ? v : v << 4);
    }
    f.insert(f.end(), row.begin(), row.end());
  }
  return f;
}

void Register(const char* name, const Grid& rows, int bitCount) {
  const std::vector<uint8_t> f = BmpFile(rows, bitCount);
  RegisterResource(RT_BITMAP, name, f.data(), f.size());
}

// Drawing on a grid of letters.
struct Canvas {
  Grid G;
  Canvas(int w, int h) : G(size_t(h), std::string(size_t(w), '.')) {}
  void Dot(int x, int y, char c) {
    // Points outside the grid are dropped, so the other drawing methods need no clipping of their
    // own.
    if (y >= 0 && y < int(G.size()) && x >= 0 && x < int(G[0].size())) G[size_t(y)][size_t(x)] = c;
  }
  // A line, Thick pixels wide to the right of it.
  void Line(int x0, int y0, int x1, int y1, char c, int thick = 2) {
    // One step per pixel of the longer axis leaves no gaps: (3, 9) to (6, 12) has n = 3 and passes
    // (4, 10) and (5, 11). For a single point n is 0 and must not be divided by.
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
      const int x = n ? x0 + (x1 - x0) * i / n : x0, y = n ? y0 + (y1 - y0) * i / n : y0;
      for (int t = 0; t < thick; ++t) Dot(x + t, y, c);
    }
  }
  void Ring(double cx, double cy, double r, char c, double fromDeg = 0, double toDeg = 360) {
    for (int y = 0; y < int(G.size()); ++y)
      for (int x = 0; x < int(G[0].size()); ++x) {
        const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
        // Rows grow downwards, so dy is negated to make angles run anticlockwise from the right,
        // in 0 to 360. LBRETRY's 60 to 360 thus leaves a gap at the upper right for its arrowhead.
        double a = std::atan2(-dy, dx) * 180 / 3.14159265358979;
        if (a < 0) a += 360;
        if (d >= r - 1.0 && d <= r + 0.6 && a >= fromDeg && a <= toDeg) Dot(x, y, c);
      }
  }
  void Rows(int x, int y, std::initializer_list<const char*> rows, char c) {
    for (const char* r : rows) {
      for (int i = 0; r[i]; ++i)
        if (r[i] == '#') Dot(x + i, y, c);
      ++y;
    }
  }
};

// A stock button glyph: the picture in the left cell, its disabled look
// (grey with a white edge below and to the right) in the right cell.
Grid KindGlyph(const Canvas& cell) {
  const int w = int(cell.G[0].size()), h = int(cell.G.size());
  Grid out(size_t(h), std::string(size_t(w) * 2, '.'));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char c = cell.G[size_t(y)][size_t(x)];
      out[size_t(y)][size_t(x)] = c;
      if (c == '.') continue;
      out[size_t(y)][size_t(w + x)] = 's';
      // The white edge is set only where the picture itself is empty, so it never replaces grey. A
      // lone dot at (4, 4) in an 18-wide cell gives grey at (22, 4) and white at (23, 5).
      if (x + 1 < w && y + 1 < h && cell.G[size_t(y + 1)][size_t(x + 1)] == '.')
        out[size_t(y + 1)][size_t(w + x + 1)] = 'w';
    }
  return out;
}

void RegisterKindGlyphs() {
  auto check = [](Canvas& c, int dx, int dy, char col) {
    c.Line(3 + dx, 9 + dy, 6 + dx, 12 + dy, col);
    c.Line(6 + dx, 12 + dy, 13 + dx, 4 + dy, col);
  };
  auto cross = [](Canvas& c, char col) {
    c.Line(4, 4, 12, 12, col);
    c.Line(12, 4, 4, 12, col);
  };
  {
    Canvas c(18, 18);
    check(c, 0, 0, 'g');
    Register("LBOK", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    cross(c, 'R');
    Register("LBCANCEL", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    c.Rows(5, 2, {" #### ", "##  ##", "    ##", "   ## ", "  ##  ", "  ##  ", "  ##  ", "      ", "  ##  ", "  ##  "},
           'n');
    Register("LBHELP", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    check(c, 0, 0, 'G');
    check(c, 0, 1, 'g');
    Register("LBYES", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    c.Ring(8.5, 8.5, 6, 'R');
    c.Line(4, 12, 12, 4, 'R');
    Register("LBNO", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    for (int y = 2; y <= 14; ++y) {
      c.Dot(5, y, 't');
      c.Dot(12, y, 't');
    }
    c.Line(5, 2, 12, 2, 't', 1);
    c.Line(5, 14, 12, 14, 't', 1);
    c.Dot(10, 8, 'Y');
    c.Dot(10, 9, 'Y');
    Register("LBCLOSE", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    c.Ring(8.5, 8.5, 7, 'r');
    cross(c, 'r');
    Register("LBABORT", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    c.Ring(8.5, 8.5, 5.5, 'g', 60, 360);
    c.Rows(10, 2, {"####", " ###", "  ##", "   #"}, 'g');
    Register("LBRETRY", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 18);
    c.Line(3, 13, 12, 4, 'n');
    c.Rows(8, 3, {"######", "  ####", "   ###", "  # ##", " #   #"}, 'n');
    Register("LBIGNORE", KindGlyph(c), 4);
  }
  {
    Canvas c(18, 19);
    check(c, -1, -1, 'g');
    check(c, 2, 3, 'g');
    Register("LBALL", KindGlyph(c), 4);
  }
}

void RegisterGlyphs() {
  // At 1 bit anything but '#' is white, so blanks can be used here although the palette has no
  // such letter.
  Register("VXSPINUP", {"      ", "  ##  ", " #### ", "######", "      ", "      "}, 1);
  Register("VXSPINDOWN", {"      ", "######", " #### ", "  ##  ", "      ", "      "}, 1);
  Register("FEDITBMP",
           {"..............", ".####.........", "#YYYY#........", "#YYYYY######..", "#YYYYYYYYYYY#.",
            "#YYY#########.", "#YY#sssssssss#", "#Y#sssssssss#.", "##sssssssss#..", "##sssssssss#..",
            "############..", ".............."},
           4);
  Register("LBARROW", {"#####", ".###.", "..#.."}, 4);
  RegisterKindGlyphs();
}

}  // namespace components_cpp

void StartComponents() {
  static bool started = false;
  if (started) return;
  // Set before the registrations, so a repeated or nested call finds it and returns.
  started = true;
  RegisterVxCursors();
  RegisterIconClipboardFormat();
  components_cpp::RegisterGlyphs();
}
