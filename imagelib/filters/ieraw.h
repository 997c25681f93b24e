#pragma once
// The camera RAW reader: turns the sensor file of a digital camera into a
// 24- or 48-bit image with the camera's parameters.
#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;
class TIOParamsVals;

// Reads the RAW file that starts at position 0 of Stream. A file the reader
// does not take sets the abort flag, with its reason where the reader can
// tell it (a camera it does not know, a file without a known header and of
// no known camera's size, a file cut within its directories, a DNG, sensor
// data the file does not hold or the reader does not decode); a DNG's
// parameters alone are read. Resource and data failures raise Exception
// with a message that begins with ": ". The position is left undefined.
void IEReadCameraRawStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                           bool ParamsOnly);

// True when Stream (taken to start at position 0) is the RAW file of a camera
// the reader knows and can decode, or a DNG naming its camera (which the
// reader recognises but refuses). The position is restored.
bool IEIsCameraRawStream(TStream* Stream);
