#pragma once
// The CIFF (Canon CRW) information and thumbnail reader.
#include "platform/rtl/Classes.h"

class TIOParamsVals;

// Walks the CIFF heap of the file at the position for the camera's strings
// and image size, copies Canon records 0x102A and 0x102D into the maker-note
// tags and loads the smallest embedded JPEG as the EXIF thumbnail (none
// larger than IEMaxThumbnailSide a side). A stream that is no CIFF file
// contributes nothing. Always False.
bool IELoadEXIFFromCIFFStream(TStream* Stream, TIOParamsVals& Params);
