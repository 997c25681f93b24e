#include "pictures/Pictures.h"

#include "pictures/AnimGIF.h"
#include "pictures/VxGIF.h"
#include "pictures/pngpicture.h"
#include "platform/rtl/Classes.h"

void PicturesStartup() {
  static bool started = false;
  if (started) return;
  started = true;
  // A save past the process's file size limit fails and says so, rather
  // than ending the caller's process.
  IgnoreFileSizeSignal();
  PngPictureStartup();
  VxGIF::VxGIFStartup();
  AnimGIF::AnimGIFStartup();
}
