#pragma once
// The two-colour gradients of new pictures and of the framing tools' fills:
// left to right (GradientRight) and top to bottom (GradientDown).
#include <cstdint>

#include "platform/vcl/Graphics.h"

// Makes Bitmap 24 bits per pixel and paints it left to right from Color1:
// column x of W gets Color1 - Round(x / W * (Color1 - Color2)) per channel
// (halves to even), so column 0 is Color1 and the last column stops one
// step short of Color2.
void GradientRight(TColor Color1, TColor Color2, TBitmap* Bitmap);

// The same from top to bottom: row y of H gets Color1 - Round(y / H *
// (Color1 - Color2)), row 0 is Color1 and the bottom row stops one step
// short of Color2.
void GradientDown(TColor Color1, TColor Color2, TBitmap* Bitmap);

namespace gradient {

// Step i of N of the gradient from C1 to C2 (framework colours, red in the
// low byte), as 0xRRGGBB.
uint32_t GradientStep(uint32_t C1, uint32_t C2, int32_t i, int32_t N);

}  // namespace gradient
