// The component's Photoshop loads and saves. The layers of a document go
// into a view only through a TPictorView that can hold them; until the view
// takes loaded layers and hands out its own for saving, a load that asks for
// the layers of a view, and a save from a view, end with Aborting set.
#include <memory>

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/io/pictorio.h"

namespace pictorio_psd_cpp {

// The alpha channel of a document's only layer becomes the merged image's,
// moved to the layer's place when the sizes differ.
void TakeLayerAlpha(TIEBitmap* Work, TIELayer* Layer) {
  TIEBitmap* src = Layer->Bitmap;
  if (!src->HasAlphaChannel() || Work->Width() <= 0 || Work->Height() <= 0) return;
  TIEBitmap* from = src->AlphaChannel();
  TIEBitmap* to = Work->AlphaChannel();
  const bool same = src->Width() == Work->Width() && src->Height() == Work->Height();
  const int32_t dx = same ? 0 : Layer->PosX, dy = same ? 0 : Layer->PosY;
  for (int32_t y = 0; y < Work->Height(); y++) {
    uint8_t* o = static_cast<uint8_t*>(to->Scanline(y));
    const int32_t sy = y - dy;
    if (sy < 0 || sy >= from->Height()) {
      std::fill(o, o + Work->Width(), uint8_t(0));
      continue;
    }
    const uint8_t* s = static_cast<const uint8_t*>(from->Scanline(sy));
    for (int32_t x = 0; x < Work->Width(); x++) {
      const int32_t sx = x - dx;
      o[x] = sx >= 0 && sx < from->Width() ? s[sx] : 0;
    }
  }
  to->SyncFull();
}

// Frees the layers a read left in List.
struct TLayerListGuard {
  TList List;
  ~TLayerListGuard() {
    for (int32_t i = 0; i < List.Count(); i++) delete static_cast<TIELayer*>(List.Items(i));
    List.Clear();
  }
};

}  // namespace pictorio_psd_cpp

bool TPictorIO::PSDNeedsViewLayers() const {
  return dynamic_cast<TPictorView*>(fAttachedPictor) != nullptr;
}

TIEMask* TPictorIO::ReadPSD(TStream* Stream, TIEProgressRec& Progress) {
  // Without a view the layers would have nowhere to go: only a document's
  // single layer is read, for its transparency.
  pictorio_psd_cpp::TLayerListGuard layers;
  IEReadPSDStream(Stream, fWorkBitmap, *fParams, Progress, false, &layers.List);
  if (layers.List.Count() == 1 && !Aborting)
    pictorio_psd_cpp::TakeLayerAlpha(fWorkBitmap, static_cast<TIELayer*>(layers.List.Items(0)));
  return nullptr;
}

void TPictorIO::LoadFromFilePSD(const std::string& FileName) {
  if (fParams->PSDLoadLayers && PSDNeedsViewLayers()) {
    if (HandOver(ierkFile, [this, FileName] { LoadFromFilePSD(FileName); })) return;
    Aborting = true;
    DoFinishWork();
    return;
  }
  LoadFile(FileName, &TPictorIO::LoadFromFilePSD, iefPSD, [this](TStream* S) {
    FilterRead(S, true, true, [this](TStream* S2, TIEProgressRec& P) { return ReadPSD(S2, P); });
  });
}

void TPictorIO::LoadFromStreamPSD(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamPSD(Stream); })) return;
  if (fParams->PSDLoadLayers && PSDNeedsViewLayers()) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  FilterStreamLoadSteps(Stream, iefPSD, true, true,
                        [this](TStream* S, TIEProgressRec& P) { return ReadPSD(S, P); });
}

void TPictorIO::SaveToFilePSD(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePSD(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (PSDNeedsViewLayers() || !PrepareBitmap(0)) return;
  WriteAtomically(FileName, [&](TStream& S) {
    TIEProgressRec progress = MakeProgress();
    TList layers;
    IEWritePSDStream(&S, *fParams, progress, fWorkBitmap, &layers);
  });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefPSD;
}

void TPictorIO::SaveToStreamPSD(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPSD(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (PSDNeedsViewLayers()) {
    Aborting = true;
    return;
  }
  if (!PrepareBitmap(0)) return;
  TIEProgressRec progress = MakeProgress();
  TList layers;
  IEWritePSDStream(Stream, *fParams, progress, fWorkBitmap, &layers);
}
