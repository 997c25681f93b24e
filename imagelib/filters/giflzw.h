#pragma once
// The GIF LZW coder of the format filters: one frame's image data block
// (minimum code size, data sub-blocks, block terminator) to palette indexes
// and back. The GIF filter reaches it only through the hooks of the
// input/output unit, which IEGIFLZWStartup points at these two routines.
#include <cstdint>

#include "platform/rtl/Classes.h"

// Decodes the image data block at the stream's position into Width x Height
// bytes of indexes (rows top first, written in interlace order when
// Interlaced). Only the indexes the data reaches are written. On success the
// stream is left after the block terminator; on failure (a code size outside
// 2..9, a code past the table, an end code right after a clear code while
// data remains) it is put back where the call began. Literal codes that do
// not fit a byte (code size 9) are written as 0.
void IEGIFLZWDecode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels);

// What IEGIFLZWDecode reached: the pixels the data gave, in its own order
// (at most Width x Height; Width to a row, rows in interlace order when
// Interlaced), and whether it ended with its end code. Data that ends
// without the end code before the frame's last pixel belongs to a file cut
// short.
struct TIEGIFLZWDecoded {
  int64_t Pixels = 0;
  bool EndCode = false;
};
// IEGIFLZWDecode, telling what it reached.
TIEGIFLZWDecoded IEGIFLZWDecodeFrame(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels);

// Encodes Width x Height indexes of BitsPerPixel bits (1..8; code size at
// least 2) as an image data block at the stream's position.
void IEGIFLZWEncode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels,
                    int32_t BitsPerPixel);

// The row that follows Row in GIF interlace order (passes from row 0 step 8,
// row 4 step 8, row 2 step 4, row 1 step 2); Height or more when every row
// was visited. Pass starts at 0 and is advanced by the call.
int32_t IEGIFInterlaceNextRow(int32_t Row, int32_t Height, int32_t& Pass);

// Points the library's GIF LZW hooks at the routines above (a start-up step
// of the library, after the input/output unit's own).
void IEGIFLZWStartup();
