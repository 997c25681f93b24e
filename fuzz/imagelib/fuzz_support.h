#pragma once
// Shared set-up of the image library fuzz targets.
#include <cstddef>
#include <cstdint>

#include "imagelib/core/ielibrary.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"

// The bytes as a memory stream, with the library started once.
inline void FuzzInput(TMemoryStream& In, const uint8_t* Data, size_t Size) {
  static const bool started = (IEInitializeLibrary(), true);
  (void)started;
  if (Size > 0) In.WriteBuffer(Data, int64_t(Size));
  In.SetPosition(0);
}
