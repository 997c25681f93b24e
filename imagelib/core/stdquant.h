#pragma once
// Box-split colour quantizer over a 32 x 32 x 32 colour histogram.
#include <cstdint>

#include "imagelib/core/hyiedefs.h"

class TIEBitmap;
struct TIEBoxSplitState;

// Splits the colour cube of Bitmap (ie24RGB) into at most NCol (1..256) boxes
// and writes their mean colours into Palette[0 .. boxes - 1].
TIEBoxSplitState* IEBoxSplitCreate(TIEBitmap* Bitmap, TIEColorTripleRec* Palette, int32_t NCol);
int32_t IEBoxSplitIndex(const TIEBoxSplitState* State, const TIEColorTripleRec& Color);
int32_t IEBoxSplitBoxCount(const TIEBoxSplitState* State);
void IEBoxSplitFree(TIEBoxSplitState* State);
