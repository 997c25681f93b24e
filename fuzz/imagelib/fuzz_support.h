#pragma once
// Shared set-up of the image library fuzz targets.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/ielibrary.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"

// The bytes as a memory stream (the library started once), an in-memory
// buffer, parameters and a progress record with its abort flag.
struct TFuzzRead {
  TMemoryStream In;
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  TIEProgressRec Progress;
  TFuzzRead(const uint8_t* Data, size_t Size) {
    static const bool started = (IEInitializeLibrary(), true);
    (void)started;
    if (Size > 0) In.WriteBuffer(Data, int64_t(Size));
    In.SetPosition(0);
    Bitmap.MinFileSize = INT64_MAX;
    Params.NativePixelFormat = Size > 0 && (Data[Size - 1] & 1);
    Progress.Aborting = &Aborting;
  }
};
