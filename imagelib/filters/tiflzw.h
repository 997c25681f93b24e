#pragma once
// LZW codec of TIFF compression 5: codes of 9 to 12 bits, most significant
// bit first, Clear 256, EndOfInformation 257, the code width growing one
// code early. Reached through the hooks IEDefaultTIFFLZWDecoder and
// IEDefaultTIFFLZWEncoder, which the library's start-up points here.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"

// Row decoder (a TIETIFFLZWDecodeFunc). With State nullptr: starts a strip
// over Source and returns its first row. With State set and Source not
// nullptr: returns the next row (Source is ignored). With Source nullptr:
// frees the state and returns nullptr. A returned row is RowSize bytes inside
// the state, valid until the next call; nullptr reports a row that cannot be
// decoded. The strip's length is not known here, so the stream is read until
// EndOfInformation; prefer IETIFFLZWDecodeBounded for data from files.
void* IETIFFLZWDecode(void* Source, int32_t RowSize, void*& State);

// The same decoder over a strip of SourceLength bytes: codes past the end
// read as EndOfInformation, so nothing beyond Source + SourceLength is read.
// The first call of a strip (State nullptr) sets the bound.
void* IETIFFLZWDecodeBounded(const void* Source, int32_t SourceLength, int32_t RowSize, void*& State);

// Whole-strip decoder: decodes the strip of SourceLength bytes at Source into
// at most OutSize bytes at Out, reading nothing past the strip and writing
// nothing past Out + OutSize. Stops at EndOfInformation, at the end of the
// data or when Out is full, and returns the number of bytes decoded. Failed
// is set when a code cannot be in the table; the bytes before it stay. The
// rows it yields are those the row decoder above gives over the same strip.
int32_t IETIFFLZWDecodeStrip(const void* Source, int64_t SourceLength, void* Out, int32_t OutSize, bool& Failed);

// Strip encoder (a TIETIFFLZWEncodeProc). With State nullptr: starts a strip
// and compresses Data; with State set and Data not nullptr: compresses Data
// as the continuation of the same stream; with Data nullptr: writes the last
// code and EndOfInformation, flushes and frees the state.
void IETIFFLZWEncode(void* Data, int32_t Size, TStream* Stream, void*& State);

// Whole-strip encoder: Data[0 .. Size) as one complete LZW stream (a Clear
// first, EndOfInformation last, padded to a byte) written at Out, which has
// room for IETIFFLZWEncodeBound(Size) bytes; returns the stream's length.
// The hook above makes the same stream from the same bytes given in pieces.
size_t IETIFFLZWEncodeBuffer(const uint8_t* Data, size_t Size, uint8_t* Out);
size_t IETIFFLZWEncodeBound(size_t Size);
