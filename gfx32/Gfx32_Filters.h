#pragma once
// Whole-bitmap filters between colour, intensity and alpha, and the line
// clipping of the antialiased drawing.
#include <cstdint>

class TBitmap32;

// Raises "The source is nil" / "Destination is nil", else sizes Dst like Src.
void CheckFilterParams(TBitmap32* Dst, TBitmap32* Src);

// Each filter walks Src and Dst in parallel (Dst may be Src) and then calls
// Dst's Changed.
void AlphaToGrayscale(TBitmap32* Dst, TBitmap32* Src);  // opaque grey of Src's alpha
void IntensityToAlpha(TBitmap32* Dst, TBitmap32* Src);  // Dst's alpha := intensity of Src
void InvertRGB(TBitmap32* Dst, TBitmap32* Src);         // red, green, blue inverted
void ColorToGrayscale(TBitmap32* Dst, TBitmap32* Src);  // opaque grey of Src's intensity

// Clips the segment to MinX <= X <= MaxX, MinY <= Y <= MaxY (edges inclusive);
// True when something is left, with the end points moved onto the rectangle.
bool ClipLine(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, int32_t MinX, int32_t MinY, int32_t MaxX,
              int32_t MaxY);
