#pragma once
// Bilevel row codec of the fax compressions: modified Huffman, Group 3 one-
// and two-dimensional, and Group 4.
//
// Decoded rows hold one bit a pixel, most significant bit first, 1 = white.
// Rows given to the encoders hold 0 = white, 1 = black. Row and Reference
// buffers hold at least (Width + 7) div 8 bytes. FillOrder 2 means least
// significant bit first; any other value most significant bit first.
//
// The decoding trees are built by IECCITTStartup (called from the library's
// start-up) and freed by IECCITTShutdown. The decoders never read outside
// Data[0 .. DataLength): bits beyond it read as zeros.
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"

// Builds the two decoding trees (does nothing when they exist).
void IECCITTStartup();
// Frees the decoding trees.
void IECCITTShutdown();

// One modified Huffman row from bit 0 of Data; returns the bytes it used.
int32_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int32_t DataLength, int32_t FillOrder, int32_t Width);
// One Group 3 one-dimensional row from BitPos; returns the bit position after it.
int32_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int32_t DataLength, int32_t FillOrder, int32_t BitPos,
                           int32_t Width);
// One two-dimensional row against Reference (the previous decoded row), which
// then receives the decoded row; returns the new bit position.
int32_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int32_t DataLength, bool EOLMode, int32_t FillOrder,
                           int32_t BitPos, uint8_t* Reference, int32_t Width);
// The same with the reference held as the previous row's changing elements
// (positions where the colour changes, the first from white to black; empty
// for the all-white row before a strip). Changes then receives this row's
// elements; Scratch is working space the caller keeps between rows. Codes are
// placed against the elements as they were coded, zero-length runs included,
// which a reference given as pixels cannot show.
int32_t IECCITTDecodeRow2DChanges(uint8_t* Row, const uint8_t* Data, int32_t DataLength, int32_t FillOrder,
                                  int32_t BitPos, std::vector<int32_t>& Changes, std::vector<int32_t>& Scratch,
                                  int32_t Width);

// Encoders. Output goes to Stream through IESafeWrite, which sets Aborting
// when the stream takes fewer bytes. For the three Group 3 / Group 4 coders a
// call with Row nullptr (Width is then ignored) ends the strip. PendingBits,
// PendingByte and Reference belong to the caller, who starts every strip with
// 0, 0 and an empty vector.
void IECCITTEncodeRowMH(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting);
void IECCITTEncodeRowG3(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting,
                        int32_t& PendingBits, uint8_t& PendingByte);
void IECCITTEncodeRowG3_2D(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting,
                           std::vector<uint8_t>& Reference, int32_t& PendingBits, uint8_t& PendingByte);
void IECCITTEncodeRowG4(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting,
                        std::vector<uint8_t>& Reference, int32_t& PendingBits, uint8_t& PendingByte);
