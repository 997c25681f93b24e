#pragma once
// Shared declarations of the image library: pixel formats, storage kinds,
// the three-byte colour record, the row access set, the progress record and
// the process-wide settings that the buffer, the filters and the processing
// read.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SyncObjs.h"

// Pixel formats of an image buffer. Bits and channels per pixel are fixed per
// value (see IEPixelFormatBits / IEPixelFormatChannels).
enum TIEPixelFormat : uint8_t {
  ieNone = 0,
  ie1g = 1,       // one bit, most significant bit first; 1 is white
  ie8p = 2,       // index into the 256-entry palette
  ie8g = 3,       // grey 0..255 (also every alpha channel)
  ie16g = 4,      // grey 0..65535, little-endian word
  ie24RGB = 5,    // bytes blue, green, red
  ie32f = 6,      // grey as a 32-bit float, nominal range 0..1
  ieCMYK = 7,     // bytes cyan, magenta, yellow, black, each inverted (255 = no ink)
  ieRGB48 = 8,    // words red, green, blue
  ieCIELab = 9,   // bytes L (L* x 2.5), a, b (signed)
};

// Where a buffer keeps its pixels.
enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

// Row access of file-backed rows: a set of iedRead and iedWrite.
using TIEDataAccess = uint8_t;
constexpr TIEDataAccess iedRead = 1;
constexpr TIEDataAccess iedWrite = 2;

// One ie24RGB pixel and every palette entry: blue, green, red in memory.
struct TIEColorTripleRec {
  uint8_t rgbtBlue = 0;
  uint8_t rgbtGreen = 0;
  uint8_t rgbtRed = 0;
  friend constexpr bool operator==(const TIEColorTripleRec&, const TIEColorTripleRec&) = default;
};
static_assert(sizeof(TIEColorTripleRec) == 3, "a colour triple is three bytes");

// Progress and abort record handed to filters and processing routines.
using TIEProgressEvent = std::function<void(TObject* Sender, int32_t per)>;
struct TIEProgressRec {
  TIEProgressEvent OnProgress;
  TObject* Sender = nullptr;
  int32_t Counter = 0;   // rows done
  double Factor = 0;     // 100 divided by the number of rows
  double Factor2 = 0;    // second factor for tiled images
  bool* Aborting = nullptr;
  // Beside the abort flag: where a refusal's reason goes (the component's
  // AbortMessage), nil when nobody asks why. A read whose failure does not
  // decide the caller's outcome gets a record without one.
  std::string* AbortMessage = nullptr;
};

constexpr int32_t IEPixelFormatBits[10] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24};
constexpr int32_t IEPixelFormatChannels[10] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3};

// Grey weights: grey = (R * 21 + G * 71 + B * 8) div 100.
extern int32_t IERedToGrayCoef;
extern int32_t IEGreenToGrayCoef;
extern int32_t IEBlueToGrayCoef;

// The weighted sum of a colour's channels (100 times its grey level) and the
// grey level itself, 0..255 for 8-bit channels.
inline int32_t IEGrayWeighted(int32_t R, int32_t G, int32_t B) {
  return R * IERedToGrayCoef + G * IEGreenToGrayCoef + B * IEBlueToGrayCoef;
}
inline int32_t IEGrayLevel(int32_t R, int32_t G, int32_t B) { return IEGrayWeighted(R, G, B) / 100; }

// Trunc of a value that may lie anywhere (float samples far outside 0..1,
// NaN): NaN gives 0 and values beyond the 64-bit range saturate, where a
// plain conversion would be undefined behaviour.
inline int64_t IETruncSaturated(double V) {
  if (!(V == V)) return 0;
  if (V > 9.0e18) return INT64_MAX;
  if (V < -9.0e18) return INT64_MIN;
  return int64_t(V);
}

// Process-wide lock of the multi-image view's loader.
TCriticalSection& IELoaderLock();

// Whole bytes per pixel of a byte-aligned format; 0 for ie1g and ieNone,
// whose rows are counted in bits.
int32_t IEBytesPerPixel(TIEPixelFormat f);

// Dialog background style: 0 plain, 1 lined, 2 brushed.
extern uint8_t IEDialogsBackground;

// Whether the video-file library was initialized.
extern uint8_t IEAVIFileInitialized;

// Resolution readers store when a file has none.
extern int32_t IEDefaultDpiX;
extern int32_t IEDefaultDpiY;
