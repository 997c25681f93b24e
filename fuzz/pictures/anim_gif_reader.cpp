// Reads arbitrary bytes as an animating GIF picture: every frame's bitmap,
// the rendered first screen, a save and a second read of the saved bytes.
#include <cstddef>
#include <cstdint>

#include "pictures/AnimGIF.h"
#include "pictures/Pictures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PicturesStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  AnimGIF::TGIFImage gif;
  try {
    gif.LoadFromStream(&in);
    for (int32_t i = 0; i < gif.Count(); ++i) (void)gif.SubImage(i)->SubImageBitmap();
    (void)gif.RenderedBitmap();
    TMemoryStream out;
    gif.SaveToStream(&out);
    out.SetPosition(0);
    AnimGIF::TGIFImage again;
    again.LoadFromStream(&out);
  } catch (const Exception&) {
  }
  return 0;
}
