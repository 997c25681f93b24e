// Frames of AVI files: the file is opened with its first video stream and a
// frame reader, any frame is decoded by number into the work bitmap, and the
// file is closed again.
#include <cstdint>
#include <cstring>
#include <string>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/winapi/Vfw.h"

namespace pictorio_avi_cpp {

// Frames of 8, 24 and 32 bits without bit fields go into a 24-bit work
// bitmap in memory or in a file without the DIB drawing: the same pixels
// (a colour-table lookup, or the blue, green and red bytes as they are),
// without a drawing surface between. The frame reader built the DIB, so its
// layout is known; its size is still checked. Returns the DIB's bit count,
// or 0 when the frame takes the drawing route.
uint16_t CopyFrameRows(const void* Dib, size_t Size, TIEBitmap* Dest, int32_t& Width, int32_t& Height) {
  if (Dest->Location() == ieTBitmap || Dest->HasAlphaChannel() || Size < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, Dib, sizeof h);
  const int32_t bits = h.biBitCount;
  if (h.biSize != 40 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0) return 0;
  if (bits != 8 && bits != 24 && bits != 32) return 0;
  const size_t colours = bits == 8 ? (h.biClrUsed ? h.biClrUsed : 256) : 0;
  const size_t row = ((size_t(h.biWidth) * size_t(bits) + 31) / 32) * 4;
  if (colours > 256 || Size < 40 + 4 * colours + row * size_t(h.biHeight)) return 0;
  const auto* table = static_cast<const uint8_t*>(Dib) + 40;
  const uint8_t* rows = table + 4 * colours;
  uint8_t lut[256][3] = {};
  for (size_t i = 0; i < colours; ++i) lut[i][0] = table[4 * i], lut[i][1] = table[4 * i + 1], lut[i][2] = table[4 * i + 2];
  Width = h.biWidth, Height = h.biHeight;
  Dest->Allocate(Width, Height, ie24RGB);
  const TIEAccessScope access(Dest, iedWrite);
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* s = rows + row * size_t(Height - 1 - y);
    auto* d = static_cast<uint8_t*>(Dest->Scanline(y));
    if (bits == 24) {
      std::memcpy(d, s, size_t(Width) * 3);
    } else if (bits == 32) {
      for (int32_t x = 0; x < Width; ++x, d += 3, s += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else {
      for (int32_t x = 0; x < Width; ++x, d += 3) std::memcpy(d, lut[s[x]], 3);
    }
  }
  return uint16_t(bits);
}

// The work bitmap's rows as the place for a codec frame's rows: the frame
// reader converts straight into them. Only a bitmap in memory without alpha
// has rows laid out as a DIB's; any other keeps the frame in the DIB.
uint8_t* BitmapRows(void* User, int32_t Width, int32_t Height) {
  auto* b = static_cast<TIEBitmap*>(User);
  b->Allocate(Width, Height, ie24RGB);
  if (b->Location() != ieMemory || b->RowLen() != IEBitmapRowLen(Width, 24)) return nullptr;
  return static_cast<uint8_t*>(b->Scanline(Height - 1));
}

bool TakesRows(TIEBitmap* B) { return B->Location() != ieTBitmap && !B->HasAlphaChannel(); }

}  // namespace pictorio_avi_cpp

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
  const bool rows = pictorio_avi_cpp::TakesRows(fWorkBitmap);
  AVIStreamSetFrameRows(fAviFrames, rows ? &pictorio_avi_cpp::BitmapRows : nullptr, fWorkBitmap);
  void* dib = AVIStreamGetFrame(fAviFrames, Index);
  AVIStreamSetFrameRows(fAviFrames, nullptr, nullptr);
  fParams->AVIFrameCount = int32_t(fAviInfo.dwLength);
  // A stream whose rate or scale is 0 has no frame time.
  fParams->AVIFrameDelay = fAviInfo.dwRate == 0 || fAviInfo.dwScale == 0
                               ? 0
                               : int32_t(1000.0 / (double(fAviInfo.dwRate) / double(fAviInfo.dwScale)));
  if (!dib) return;
  int32_t width = 0, height = 0;
  const size_t size = AVIStreamGetFrameSize(fAviFrames);
  uint16_t bits = 0;
  if (size == sizeof(BITMAPINFOHEADER)) {
    // The rows went straight into the work bitmap.
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    width = h.biWidth, height = h.biHeight, bits = h.biBitCount;
  } else {
    bits = pictorio_avi_cpp::CopyFrameRows(dib, size, fWorkBitmap, width, height);
  }
  if (bits == 0) {
    TIEDibbitmap frame;
    bits = IEDIBToDibbitmap(dib, size, &frame, nullptr, 0, true);
    fWorkBitmap->CopyFromTIEDibbitmap(&frame);
    width = frame.Width(), height = frame.Height();
  }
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
  fParams->Width = width;
  fParams->Height = height;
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
