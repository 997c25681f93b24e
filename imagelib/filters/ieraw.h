#pragma once
// The camera RAW reader: turns the sensor file of a digital camera into a
// 24- or 48-bit image with the camera's parameters.
#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;

// Reads the RAW file that starts at position 0 of Stream. A file of a camera
// the reader does not know sets the abort flag; resource and data failures
// raise Exception with a message that begins with ": ". The position is left
// undefined.
void IEReadCameraRawStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                           bool ParamsOnly);

// True when Stream (taken to start at position 0) is the RAW file of a camera
// the reader knows and can decode. The position is restored.
bool IEIsCameraRawStream(TStream* Stream);
