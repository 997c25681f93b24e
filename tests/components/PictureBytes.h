#pragma once
// Helpers for the PCX and TGA reader tests: small files built byte by byte,
// and a decoded bitmap turned into RGBA for comparison.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "tests/support/TestImage.h"

namespace picture_bytes {

// Top-down RGBA of a 1, 8 or 24-bit bitmap, colours through its palette;
// alpha 255.
vtest::RgbaImage BitmapToRgba(TBitmap* Bitmap);

// Writes the bytes to a fresh file in the test temporary folder and returns its name.
std::string WriteTempFile(const std::string& Name, const std::vector<uint8_t>& Bytes);

}  // namespace picture_bytes
