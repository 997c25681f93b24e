#include "components/VXConst.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/vcl/Forms.h"
#include "platform/winapi/Windows.h"

namespace vxconst {

// A 32 x 32 monochrome cursor file drawn from text rows: '#' black, '.'
// white, anything else transparent.
std::vector<uint8_t> CursorFile(const char* const rows[32], uint16_t hotX, uint16_t hotY) {
  std::vector<uint8_t> f;
  auto p16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  auto p32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i))); };
  const uint32_t imageSize = 40 + 8 + 32 * 4 * 2;
  p16(0); p16(2); p16(1);
  f.insert(f.end(), {32, 32, 2, 0});
  p16(hotX); p16(hotY); p32(imageSize); p32(22);
  p32(40); p32(32); p32(64); p16(1); p16(1); for (int i = 0; i < 6; ++i) p32(0);
  p32(0x000000); p32(0xFFFFFF);
  std::vector<uint8_t> xorRows(128, 0), andRows(128, 0xFF);
  for (int y = 0; y < 32; ++y) {
    const size_t row = size_t(31 - y) * 4;  // bottom-up
    for (int x = 0; x < 32 && rows[y][x]; ++x) {
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      if (rows[y][x] == '#' || rows[y][x] == '.') andRows[row + size_t(x / 8)] &= uint8_t(~bit);
      if (rows[y][x] == '.') xorRows[row + size_t(x / 8)] |= bit;
    }
  }
  f.insert(f.end(), xorRows.begin(), xorRows.end());
  f.insert(f.end(), andRows.begin(), andRows.end());
  return f;
}

const char* const kHand[32] = {
    "     ##", "    #..#", "    #..#", "    #..#", "    #..#", "    #..###", "    #..#..###", "    #..#..#..##",
    " ## #..#..#..#.#", "#..##........#.#", "#...#..........#", " #..#..........#", "  #.#..........#",
    "  #............#", "   #...........#", "   #..........#", "    #.........#", "    #........#",
    "     #.......#", "     #.......#", "     #########", "", "", "", "", "", "", "", "", "", "", ""};
const char* const kDragHand[32] = {
    "", "", "", "", "", "", "    ## ## ##", "   #..#..#..##", "   #..#..#..#.#", "  ##........#.#",
    " #.#..........#", " #............#", "  #...........#", "  #...........#", "   #..........#",
    "   #.........#", "    #........#", "    #........#", "    #########", "", "", "", "", "", "", "", "", "", "",
    "", "", ""};

}  // namespace vxconst

void RegisterVxCursors() {
  const std::vector<uint8_t> hand = vxconst::CursorFile(vxconst::kHand, 5, 0),
                             drag = vxconst::CursorFile(vxconst::kDragHand, 8, 8);
  RegisterResource(RT_CURSOR, "VX_HANDCUR", hand.data(), hand.size());
  RegisterResource(RT_CURSOR, "VX_DRAGCUR", drag.data(), drag.size());
}

void LoadVxCursors() {
  CreateApplication();
  Screen->SetCursors(crVxHand, LoadCursor(nullptr, std::string("VX_HANDCUR")));
  Screen->SetCursors(crVxDragHand, LoadCursor(nullptr, std::string("VX_DRAGCUR")));
}
