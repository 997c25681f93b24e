// The preset pictures.
#include "imagelib/core/iepresetim.h"

// Builds the global list of preset pictures from a table of compiled-in PNG data and content
// rectangles, one heap object per row.
std::vector<std::unique_ptr<TIEPresetImage>> IEPresetImages;

namespace iepresetim_cpp {

// kPreset0 .. kPreset3: the PNG files, painted by imagelib/tools/presetgen.
#include "iepresets.inc"

struct Entry {
  const uint8_t* Data;
  int32_t Size;
  int32_t Left, Top, Right, Bottom;
};

}  // namespace iepresetim_cpp

void IECreatePresetImages() {
  using namespace iepresetim_cpp;
  const Entry entries[] = {
      {kPreset0, int32_t(sizeof kPreset0), 18, 29, 140, 119},
      {kPreset1, int32_t(sizeof kPreset1), 13, 1, 95, 98},
      {kPreset2, int32_t(sizeof kPreset2), 30, 14, 147, 92},
      {kPreset3, int32_t(sizeof kPreset3), 17, 17, 131, 131},
  };
  // Emptied first so that a second call rebuilds the list instead of doubling it.
  IEPresetImages.clear();
  for (const Entry& e : entries) {
    auto p = std::make_unique<TIEPresetImage>();
    p->Size = e.Size;
    // Points at the constant array without copying, so freeing the list leaves the picture bytes
    // alone.
    p->Data = e.Data;
    p->Kind = iefPNG;
    p->Left = e.Left;
    p->Top = e.Top;
    p->Right = e.Right;
    p->Bottom = e.Bottom;
    IEPresetImages.push_back(std::move(p));
  }
}

void IEFreePresetImages() { IEPresetImages.clear(); }
