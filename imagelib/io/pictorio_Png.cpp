// The component's PNG saves.
#include <memory>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pngfiltw.h"
#include "imagelib/io/pictorio.h"

// The writer takes any pixel format; an alpha channel goes along as a mask.
void TPictorIO::WritePNG(TStream* Stream) {
  TIEProgressRec progress = MakeProgress();
  // Stays null for a bitmap without alpha, and the writer gets that null. Otherwise the mask is a
  // temporary copy that must live until the write returns.
  std::unique_ptr<TIEMask> mask;
  if (fWorkBitmap->HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    fWorkBitmap->AlphaChannel()->CopyToTIEMask(mask.get());
  }
  IEWritePNGStream(Stream, fWorkBitmap, *fParams, progress, mask.get());
}

void TPictorIO::SaveToFilePNG(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePNG(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  WriteAtomically(FileName, [&](TStream& S) { WritePNG(&S); });
  // The name and type are recorded only after a write that was not aborted; an aborted or throwing
  // save keeps the previous ones.
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefPNG;
}

void TPictorIO::SaveToStreamPNG(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPNG(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  // A stream save leaves FileName and FileType alone here, unlike the file save.
  WritePNG(Stream);
}
