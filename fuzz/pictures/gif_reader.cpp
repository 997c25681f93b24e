// Reads arbitrary bytes as a GIF picture, decodes every frame, then writes it.
#include <cstddef>
#include <cstdint>

#include "pictures/Pictures.h"
#include "pictures/VxGIF.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PicturesStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  VxGIF::TGIFImage gif;
  try {
    gif.LoadFromStream(&in);
    for (int i = 0; i < gif.FrameCount(); ++i) (void)gif.Frames(i)->Bitmap();
    TMemoryStream out;
    gif.SaveToStream(&out);
  } catch (const Exception&) {
  }
  return 0;
}
