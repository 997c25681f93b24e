// Frames of AVI files: the file is opened with its first video stream and a
// frame reader, any frame is decoded by number into the work bitmap, and the
// file is closed again.
#include <cstdint>
#include <string>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/winapi/Vfw.h"

int32_t TPictorIO::OpenAVIFile(const std::string& FileName) {
  Aborting = false;
  if (fAviFile) CloseAVIFile();
  fParams->AVIFrameCount = 0;
  fParams->FileName = FileName;
  fParams->FileType = iefUnknown;
  if (!IEAVIFileInitialized) {
    AVIFileInit();
    IEAVIFileInitialized = 1;
  }
  // Each failing step releases what was opened before it.
  const auto fail = [this] {
    if (fAviStream) AVIStreamRelease(fAviStream);
    if (fAviFile) AVIFileRelease(fAviFile);
    fAviFile = nullptr;
    fAviStream = nullptr;
    fAviFrames = nullptr;
    Aborting = true;
    return 0;
  };
  if (AVIFileOpenA(&fAviFile, FileName.c_str(), OF_READ, nullptr) != AVIERR_OK) return fail();
  if (AVIFileGetStream(fAviFile, &fAviStream, streamtypeVIDEO, 0) != AVIERR_OK) return fail();
  if (AVIStreamInfo(fAviStream, &fAviInfo, sizeof fAviInfo) != AVIERR_OK) return fail();
  fAviFrames = AVIStreamGetFrameOpen(fAviStream, nullptr);
  if (!fAviFrames) return fail();
  fParams->AVIFrameCount = int32_t(fAviInfo.dwLength);
  fParams->AVIFrameDelay = 0;
  return int32_t(fAviInfo.dwLength);
}

void TPictorIO::LoadFromAVI(int32_t Index) {
  if (HandOver(ierkInt, [this, Index] { LoadFromAVI(Index); })) return;
  ReadAVIFrame(Index);
}

// The frame load after the hand-over; LoadFromFile calls it on its own
// thread, so that the frame is read while the file it opened is open.
void TPictorIO::ReadAVIFrame(int32_t Index) {
  TIEFinishGuard finish{this};
  Aborting = false;
  if (!PrepareBitmap(0)) return;
  if (!fAviFile || !fAviStream || !fAviFrames || uint32_t(Index) >= fAviInfo.dwLength) return;
  void* dib = AVIStreamGetFrame(fAviFrames, Index);
  fParams->AVIFrameCount = int32_t(fAviInfo.dwLength);
  // A stream whose rate or scale is 0 has no frame time.
  fParams->AVIFrameDelay = fAviInfo.dwRate == 0 || fAviInfo.dwScale == 0
                               ? 0
                               : int32_t(1000.0 / (double(fAviInfo.dwRate) / double(fAviInfo.dwScale)));
  if (!dib) return;
  TIEDibbitmap frame;
  const uint16_t bits = IEDIBToDibbitmap(dib, AVIStreamGetFrameSize(fAviFrames), &frame, nullptr, 0, true);
  fWorkBitmap->CopyFromTIEDibbitmap(&frame);
  switch (bits) {
    case 1: fParams->BitsPerSample = 1, fParams->SamplesPerPixel = 1; break;
    case 4: fParams->BitsPerSample = 4, fParams->SamplesPerPixel = 1; break;
    case 8: fParams->BitsPerSample = 8, fParams->SamplesPerPixel = 1; break;
    case 15: fParams->BitsPerSample = 5, fParams->SamplesPerPixel = 3; break;
    case 16:
    case 24:
    case 32: fParams->BitsPerSample = 8, fParams->SamplesPerPixel = 3; break;
    default: break;
  }
  fParams->SetDpiX(IEDefaultDpiX);
  fParams->SetDpiY(IEDefaultDpiY);
  fParams->Width = frame.Width();
  fParams->Height = frame.Height();
  fParams->FreeFilePalette();
  UpdateAttachedView();
}

void TPictorIO::CloseAVIFile() {
  if (!fAviFile) return;
  if (fAviFrames) AVIStreamGetFrameClose(fAviFrames);
  if (fAviStream) AVIStreamRelease(fAviStream);
  AVIFileRelease(fAviFile);
  fAviFrames = nullptr;
  fAviStream = nullptr;
  fAviFile = nullptr;
}

// The ".avi" path of LoadFromFile: open, read frame ImageIndex, close.
void TPictorIO::LoadAVIFrameFromFile(const std::string& FileName) {
  if (OpenAVIFile(FileName) > 0) {
    ReadAVIFrame(fParams->ImageIndex);
  } else {
    Aborting = true;
    DoFinishWork();
  }
  CloseAVIFile();
  fParams->FileName = FileName;
  fParams->FileType = iefAVI;
}
