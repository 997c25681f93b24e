#pragma once
// The preset pictures: four small PNG pictures compiled into the program,
// each with the rectangle inside its border where content goes. The list is
// built by the library's start-up and freed at its shut-down.
#include <cstdint>
#include <memory>
#include <vector>

#include "imagelib/io/pictorio.h"

class TIEPresetImage {
 public:
  int32_t Size = 0;                 // bytes of the stored picture file
  const uint8_t* Data = nullptr;    // the picture file (constant data)
  TIEFileFormatKind Kind = iefUnknown;  // format of the file
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // inner area, picture pixels
};

// The list, in order: a mount, a film strip, a notebook page, a metal frame.
extern std::vector<std::unique_ptr<TIEPresetImage>> IEPresetImages;

void IECreatePresetImages();
void IEFreePresetImages();
