#pragma once
// Reads Truevision TGA pictures (colour-mapped, true-colour and grey, plain
// or run-length coded) into a framework bitmap for the thumbnail tiles.
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

// Empty, or "Invalid TGA file!" after a header the reader does not take; the
// bitmap is then 1 x 1 pixels.
extern std::string TgaStatusText;

// Reads the file into Bitmap: 8 bits with the colour map (or a grey ramp) as
// palette for 8-bit pixels, 24 bits for 16, 24 and 32-bit pixels (alpha
// dropped). A file that cannot be opened raises EInOutError; a size the reader
// cannot hold raises ERangeError. Data cut short reads as zeros.
void LoadTgaFile(const std::string& FileName, TBitmap* Bitmap);
// The same from a stream holding a whole TGA file.
void LoadTgaStream(TStream* Stream, TBitmap* Bitmap);
