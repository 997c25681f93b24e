// The component's Photoshop loads and saves. With PSDLoadLayers and a
// TPictorView attached, a load puts the document's layers into the view's
// layers; a save from such a view writes the view's layers, with their
// flattened picture as the merged image.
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

// Copies the read layers into the view's. Replace starts at layer 0 (the
// caller cleared the layers before), otherwise at a new layer. A document
// whose first layer is not at the origin gets a locked, transparent
// background of the document's size in front, so the layers keep their
// places on the canvas.
void FillViewLayers(TPictorView* View, TList& Read, const TIOParamsVals& Params) {
  int32_t a = Params.PSDReplaceLayers ? 0 : View->LayersAdd();
  auto* first = static_cast<TIELayer*>(Read.Items(0));
  if (first->PosX != 0 || first->PosY != 0) {
    TIELayer* back = View->GetLayer(a);
    back->SetDefaults();
    back->Locked = true;
    back->Bitmap->Allocate(Params.Width, Params.Height, ie24RGB);
    back->Bitmap->AlphaChannel()->Fill(0);
    back->Bitmap->AlphaChannel()->Full = false;
    a = View->LayersAdd();
  }
  View->GetLayer(a)->Assign(first);
  for (int32_t i = 1; i < Read.Count(); i++)
    View->GetLayer(View->LayersAdd())->Assign(static_cast<TIELayer*>(Read.Items(i)));
}

// Writes the view's layers with their flattened picture, in the pixel format
// of layer 0, as the merged image. The flattened picture is held in memory.
void WriteViewLayers(TPictorView* View, TStream* Stream, TIOParamsVals& Params, TIEProgressRec& Progress) {
  TIEBitmap merged;
  merged.MinFileSize = INT64_MAX;
  View->LayersDrawTo(&merged);
  merged.SetLocation(ieMemory);
  const TIEPixelFormat format = View->GetLayer(0)->Bitmap->PixelFormat();
  if (format != ieNone && merged.PixelFormat() != format) merged.SetPixelFormat(format);
  TList layers;
  for (int32_t i = 0; i < View->GetLayersCount(); i++) layers.Add(View->GetLayer(i));
  IEWritePSDStream(Stream, Params, Progress, &merged, &layers);
}

}  // namespace pictorio_psd_cpp

void TPictorIO::ClearViewLayersForPSD() {
  auto* view = dynamic_cast<TPictorView*>(fAttachedPictor);
  if (view && fParams->PSDLoadLayers && fParams->PSDReplaceLayers) view->LayersClear();
}

bool TPictorIO::ReadPSD(TStream* Stream, TIEProgressRec& Progress) {
  auto* view = dynamic_cast<TPictorView*>(fAttachedPictor);
  // Without a view the layers would have nowhere to go: only a document's
  // single layer is read, for its transparency.
  const bool intoView = fParams->PSDLoadLayers && view;
  pictorio_psd_cpp::TLayerListGuard layers;
  IEReadPSDStream(Stream, fWorkBitmap, *fParams, Progress, intoView, &layers.List);
  if (intoView) {
    if (layers.List.Count() == 0) return false;
    pictorio_psd_cpp::FillViewLayers(view, layers.List, *fParams);
    return true;
  }
  if (layers.List.Count() == 1 && !Aborting)
    pictorio_psd_cpp::TakeLayerAlpha(fWorkBitmap, static_cast<TIELayer*>(layers.List.Items(0)));
  return false;
}

void TPictorIO::LoadPSD(TStream* Stream) {
  ClearViewLayersForPSD();
  fParams->ClearImageInfo();
  fWorkBitmap->RemoveAlphaChannel(false, clWhite);
  TIEProgressRec progress = MakeProgress();
  bool intoLayers = false;
  if (!ReadIntoWorkBitmap([&] { intoLayers = ReadPSD(Stream, progress); })) return;
  FixDefaultDPI();
  // Layers put into the view keep their pixels: the resolution adjustment
  // works on the current layer alone and would stretch it to the document's
  // size.
  if (AutoAdjustDPI && !intoLayers) AdjustDPI();
  if (fAttachedPictor) fAttachedPictor->SetDpi(fParams->DpiX, fParams->DpiY);
}

void TPictorIO::LoadFromFilePSD(const std::string& FileName) {
  LoadFile(FileName, &TPictorIO::LoadFromFilePSD, iefPSD, [this](TStream* S) { LoadPSD(S); });
}

void TPictorIO::LoadFromStreamPSD(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { LoadFromStreamPSD(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  LoadKeeping([&] {
    LoadPSD(Stream);
    fParams->FileName.clear();
    fParams->FileType = iefPSD;
  });
  UpdateAttachedView();
}

void TPictorIO::WritePSD(TStream* Stream) {
  TIEProgressRec progress = MakeProgress();
  if (auto* view = dynamic_cast<TPictorView*>(fAttachedPictor)) {
    pictorio_psd_cpp::WriteViewLayers(view, Stream, *fParams, progress);
    return;
  }
  TList layers;
  IEWritePSDStream(Stream, *fParams, progress, fWorkBitmap, &layers);
}

void TPictorIO::SaveToFilePSD(const std::string& FileName) {
  if (HandOver(ierkFile, [this, FileName] { SaveToFilePSD(FileName); })) return;
  Aborting = true;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  WriteAtomically(FileName, [&](TStream& S) { WritePSD(&S); });
  if (Aborting) return;
  fParams->FileName = FileName;
  fParams->FileType = iefPSD;
}

void TPictorIO::SaveToStreamPSD(TStream* Stream) {
  if (HandOver(ierkStream, [this, Stream] { SaveToStreamPSD(Stream); })) return;
  Aborting = false;
  TIEFinishGuard finish{this};
  if (!PrepareBitmap(0)) return;
  WritePSD(Stream);
}
