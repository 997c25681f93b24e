#pragma once
// Quarter turns and flips of a whole 32-bit bitmap, used by the Image menu's
// rotations and mirrors and by the Artistic Frames builder's edge strips.
// Dst receives the result at its new size; Src and Dst may not be the same
// bitmap. Every pixel, alpha included, moves unchanged.

class TBitmap32;

// Clockwise by 90 degrees: W x H becomes H x W, the old top-left pixel lands
// at the new top-right.
void TurnClockwise(const TBitmap32& Src, TBitmap32& Dst);
// Counter-clockwise by 90 degrees: the old top-left pixel lands at the new
// bottom-left.
void TurnCounterClockwise(const TBitmap32& Src, TBitmap32& Dst);
// By 180 degrees.
void TurnHalf(const TBitmap32& Src, TBitmap32& Dst);
// Left to right: pixel (x, y) of Dst is pixel (W - 1 - x, y) of Src.
void FlipLeftRight(const TBitmap32& Src, TBitmap32& Dst);
// Top to bottom: pixel (x, y) of Dst is pixel (x, H - 1 - y) of Src.
void FlipTopBottom(const TBitmap32& Src, TBitmap32& Dst);
