// The library's shared settings, set once when the program starts.
#include "imagelib/core/hyiedefs.h"

int32_t IERedToGrayCoef = 21;
int32_t IEGreenToGrayCoef = 71;
int32_t IEBlueToGrayCoef = 8;
uint8_t IEDialogsBackground = 0;
uint8_t IEAVIFileInitialized = 0;
int32_t IEDefaultDpiX = 300;
int32_t IEDefaultDpiY = 300;

TCriticalSection& IELoaderLock() {
  static TCriticalSection lock;
  return lock;
}

int32_t IEBytesPerPixel(TIEPixelFormat f) {
  return f <= ieCIELab ? IEPixelFormatBits[f] / 8 : 0;
}
