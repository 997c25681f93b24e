#pragma once
// Reads ZSoft PCX pictures (1-bit, 16-colour planes, 256-colour and 24-bit
// kinds) into a framework bitmap for the thumbnail tiles.
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

// Empty, or the text of the last header error ("Not a PCX file, or header
// read error." or "Not a valid PCX file!"). A header error leaves the bitmap
// untouched.
extern std::string PcxStatusText;

// Reads the file into Bitmap. A file that cannot be opened raises EInOutError;
// a size the reader cannot hold raises ERangeError; an 8-bit file too short to
// hold its palette raises EInOutError. Data cut short reads as zeros.
void LoadPcxFile(const std::string& FileName, TBitmap* Bitmap);
// The same from a stream holding a whole PCX file.
void LoadPcxStream(TStream* Stream, TBitmap* Bitmap);
