#pragma once
// The camera RAW reader: turns the sensor file of a digital camera into a
// 24- or 48-bit image with the camera's parameters.
#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;

// Reads the RAW file that starts at position 0 of Stream. A file of a camera
// the reader does not know sets the abort flag; a DNG, or a file that ends
// before a row of its sensor data, is refused with its reason (a DNG's
// parameters alone are read); resource and data failures raise Exception
// with a message that begins with ": ". The position is left undefined.
void IEReadCameraRawStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                           bool ParamsOnly);

// True when Stream (taken to start at position 0) is the RAW file of a camera
// the reader knows and can decode, or a DNG naming its camera (which the
// reader recognises but refuses). The position is restored.
bool IEIsCameraRawStream(TStream* Stream);
