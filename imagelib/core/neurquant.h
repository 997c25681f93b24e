#pragma once
// Neural-network colour quantizer (self-organising map over the colour space).
#include <cstdint>

#include "imagelib/core/hyiedefs.h"

class TIEBitmap;
struct TIENeuQuantState;

// Learns NCol (1..256) colours from Bitmap (ie24RGB) and writes them into
// Palette[0 .. NCol - 1]. Quality -1 picks the sampling from the image size,
// 0..100 learns from every 30th (0) to every (100) pixel.
TIENeuQuantState* IENeuQuantCreate(TIEBitmap* Bitmap, TIEColorTripleRec* Palette, int32_t Reserved, int32_t NCol,
                                   int32_t Quality);
int32_t IENeuQuantIndex(const TIENeuQuantState* State, int32_t Blue, int32_t Green, int32_t Red);
void IENeuQuantFree(TIENeuQuantState* State);
int32_t IENeuQuantSampleFactor(int64_t Pixels);
