#pragma once
// Golden pictures: a picture a test makes, compared with a committed PNG
// under tests/data. Sheets written for people to look at are compared in a
// reduced form (the mean of each block of pixels), so that the golden stays
// a few kilobytes and still catches a wrong tile, a swapped channel or a
// shifted picture.
#include <string>

#include "tests/support/TestImage.h"

namespace vtest {

// The picture reduced by `block`: each output pixel is the rounded mean of a
// block x block square (smaller at the right and bottom edges).
RgbaImage ReduceByMeans(const RgbaImage& image, int block);

struct GoldenOptions {
  int Block = 1;      // reduce by this before comparing (1: every pixel)
  int Tolerance = 0;  // largest channel difference accepted after reduction
  // For messages: the sheet's cell pitch, so that a difference names its
  // cell (column, row); 0 leaves the cell out.
  int CellWidth = 0, CellHeight = 0;
};

// Compares the (reduced) picture with the golden tests/data/<relPath>; a
// failure names the first block beyond the tolerance and writes the reduced
// picture to <build>/<file name>.actual.png. With env VELMORA_WRITE_GOLDENS=1
// it writes the golden instead (look at it before committing). Returns the
// failure's text, empty when the picture matches.
std::string CompareWithGolden(const RgbaImage& image, const std::string& relPath, const GoldenOptions& options);

}  // namespace vtest
