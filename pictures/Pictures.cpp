#include "pictures/Pictures.h"

#include "pictures/AnimGIF.h"
#include "pictures/VxGIF.h"
#include "pictures/pngpicture.h"

void PicturesStartup() {
  static bool started = false;
  if (started) return;
  started = true;
  PngPictureStartup();
  VxGIF::VxGIFStartup();
  AnimGIF::AnimGIFStartup();
}
