// The component's TIFF saves: the bitmap as it is (no conversion), always a
// new file, and the "TIFF" block before the data of a stream save.
#include <cstring>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt_write.h"
#include "imagelib/io/pictorio.h"

void TPictorIO::SaveToFileTIFF(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFileTIFF(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    IEWriteTIFFStream(&S, false, fWorkBitmap, *fParams, progress);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefTIFF;
}

void TPictorIO::SaveToStreamTIFF(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamTIFF(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  const int64_t p = Stream->Position();
  if (StreamHeaders) {
    const uint8_t zero[12] = {};
    IESafeWrite(Stream, Aborting, zero, 12);
  }
  TIEProgressRec progress = MakeProgress();
  IEWriteTIFFStream(Stream, false, fWorkBitmap, *fParams, progress);
  if (StreamHeaders) {
    // The block is filled also after a failed write: its count says how
    // much the writer left.
    const int64_t e = Stream->Position();
    uint8_t h[12] = {'T', 'I', 'F', 'F', 0, 0, 0, 0};
    const uint32_t n = uint32_t(e - p - 12);
    std::memcpy(h + 8, &n, 4);
    Stream->SetPosition(p);
    IESafeWrite(Stream, Aborting, h, 12);
    Stream->SetPosition(e);
  }
}
