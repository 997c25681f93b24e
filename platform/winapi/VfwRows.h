#pragma once
// Decoded video frames converted by libswscale into bottom-up rows of blue,
// green and red, shared by the AVI frame reader (Vfw.h) and the file source
// of the filter graph (DShow.h).
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace vfwrows {

// Scaler, set up for Frame's size and pixel format with 24-bit BGR output at
// Width x Height, writes Height rows of RowLen bytes at Dest, the bottom row
// first in memory (a DIB's order); the bytes of each row past Width x 3 are
// zeroed. The scaler's vector converters write whole blocks of pixels: a
// row whose width is not a whole number of blocks would spill into the row
// already written above it, or lose its tail, so such frames go through
// top-down rows of Scratch first; others are written in place, last row
// first with a negative stride.
void ScaleToBottomUpBgr(SwsContext* Scaler, const AVFrame* Frame, int32_t Width, int32_t Height, uint8_t* Dest,
                        int32_t RowLen, std::vector<uint8_t>& Scratch);

}  // namespace vfwrows
