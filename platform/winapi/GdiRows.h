#pragma once
// Row conversions the transfers use, for code that writes pixels into a
// window's buffer itself.
#include <cstdint>

namespace gdi {
class GdiBitmap;
// N pixels of B, G, R bytes at S widened to B, G, R, 0 at D, as a copy from
// a 24-bit bitmap to a 32-bit one gives them (vector code where the
// processor has it). Reads no byte past the N pixels.
void WidenRow24To32(uint8_t* D, const uint8_t* S, int N);
// The rows in the ring of a bitmap whose rows form one (the rows past the
// last come round to the first, so that a turn brings the rows that went
// out at one end back in at the other when the ring holds just the
// bitmap's height); 0 for a bitmap whose rows form none.
int BitmapRingRows(const GdiBitmap& B);
}  // namespace gdi
