#pragma once
// Row-level routines of the PNG picture class: the chunk checksum, the row
// filter for writing, the gamma tables and the colour checks. The row work it
// shares with the other PNG reader (checksum, filter reversal, row geometry,
// row copies) lives in platform/rtl/PngRows.h and is named here too.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/PngRows.h"

namespace pngcore {

using pngrows::Adam7Pass;
using pngrows::BytesForPixels;
using pngrows::FilterDistance;
using pngrows::FilteredImageBytes;
using pngrows::kAdam7;
using pngrows::PaethPredict;
using pngrows::UpdateCRC;

// Checksum of a whole chunk: name followed by data (initial all ones, final inversion).
uint32_t ChunkCRC(const char name[4], const uint8_t* data, size_t count);

// Applies filter type 1..4 to raw[0..len) into out[0..len).
void FilterRow(uint8_t filterType, const uint8_t* raw, const uint8_t* prior, uint8_t* out, size_t len,
               size_t dist);

// Whether a colour type and bit depth pair is one this class decodes.
bool ValidColorDepth(uint8_t colorType, uint8_t bitDepth);

// Gamma tables from a gAMA value (100000 x the file gamma). Value 0 leaves
// both tables unchanged.
void BuildGammaTables(uint32_t value, uint8_t gamma[256], uint8_t inverse[256]);
void IdentityGammaTables(uint8_t gamma[256], uint8_t inverse[256]);

}  // namespace pngcore
