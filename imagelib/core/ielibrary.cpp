// The image library's start-up and shut-down sequence.
#include "imagelib/core/ielibrary.h"

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/iepresetim.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/iewords.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/j2kfilt.h"
#include "imagelib/filters/tifccitt.h"
#include "imagelib/filters/tiflzw.h"
#include "imagelib/filters/giflzw.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Classes.h"

namespace ielibrary_cpp {
int32_t gStarts = 0;
}

void IEInitializeLibrary() {
  if (ielibrary_cpp::gStarts++ > 0) return;
  // A save past the process's file size limit fails and says so, rather
  // than ending the caller's process.
  IgnoreFileSizeSignal();
  IEPictorIOStartup();
  // The I/O unit's codecs: the TIFF LZW hooks and the fax decoding trees.
  IEDefaultTIFFLZWDecoder = IETIFFLZWDecode;
  IEDefaultTIFFLZWEncoder = IETIFFLZWEncode;
  IECCITTStartup();
  // The GIF LZW coder hooks, once the input/output unit has reset them.
  IEGIFLZWStartup();
  // Shared globals.
  IERedToGrayCoef = 21;
  IEGreenToGrayCoef = 71;
  IEBlueToGrayCoef = 8;
  IELoaderLock();
  // Utility unit.
  IEDefaultMinFileSize = -1;
  IEFillCosineTable();
  IEReadSystemLanguage();
  IEFillWordTable();
  // Preset pictures.
  IECreatePresetImages();
  // Processing unit.
  IECreateKernels();
  IEBuildBitExpandTable();
  IERegisterProcClipboardFormats();
  IEViewStartup();
  // Vector objects.
  IEVectStartup();
  // Format filters.
  IEJ2000Startup();
}

void IEFinalizeLibrary() {
  if (ielibrary_cpp::gStarts == 0 || --ielibrary_cpp::gStarts > 0) return;
  IEViewShutdown();
  IEFreeKernels();
  IEFreeWordTable();
  IEFreePresetImages();
  IECCITTShutdown();
  IEPictorIOShutdown();
}
