// Reads arbitrary bytes as a PNG picture; then writes and draws what was read.
#include <cstddef>
#include <cstdint>

#include "pictures/Pictures.h"
#include "pictures/pngpicture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PicturesStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, int64_t(size));
  // Writing leaves the position at the end; without the rewind the load would start past the data.
  in.SetPosition(0);
  TPNGPicture png;
  try {
    png.LoadFromStream(&in);
  } catch (const Exception&) {
    // Rejected input ends here, so a failed load is never saved or drawn.
    return 0;
  }
  // The steps share one try: an exception from the save skips the drawing and the pixel read.
  try {
    TMemoryStream out;
    png.SaveToStream(&out);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(16, 16);
    png.Draw(bmp.Canvas(), TRect(0, 0, 16, 16));
    (void)png.GetPixel(0, 0);
  } catch (const Exception&) {
  }
  return 0;
}
