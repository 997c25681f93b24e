/*
 * Turns two character pictures into monochrome cursor files, registers them as cursor resources
 * and puts them into the screen's cursor table. RegisterVxCursors must run first, because
 * LoadVxCursors finds the cursors by the resource names given there.
 */
#include "components/VXConst.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/vcl/Forms.h"
#include "platform/winapi/Windows.h"

namespace vxconst {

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
  // Column 5 of row 0 in kHand is the first mark of the fingertip; in kDragHand 8, 8 lies inside
  // the hand.
  const std::vector<uint8_t> hand = MonochromeCursorFile(vxconst::kHand, 5, 0),
                             drag = MonochromeCursorFile(vxconst::kDragHand, 8, 8);
  RegisterResource(RT_CURSOR, "VX_HANDCUR", hand.data(), hand.size());
  RegisterResource(RT_CURSOR, "VX_DRAGCUR", drag.data(), drag.size());
}

void LoadVxCursors() {
  // The lines below need Screen, so the application is created before them.
  CreateApplication();
  Screen->SetCursors(crVxHand, LoadCursor(nullptr, std::string("VX_HANDCUR")));
  Screen->SetCursors(crVxDragHand, LoadCursor(nullptr, std::string("VX_DRAGCUR")));
}
