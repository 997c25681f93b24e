// The processing component: attachment to a view, a TImage or a caller's
// bitmap, the operation protocol and the conversion and resampling
// operations.
#include <algorithm>

#include "imagelib/core/ieview.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/winapi/WinBase.h"

const TIEPixelFormat IEPixelFormatFallbacks[10][7] = {
    {ieNone, ieNone, ieNone, ieNone, ieNone, ieNone, ieNone},
    {ie8g, ie16g, ie32f, ie24RGB, ieNone, ieNone, ieNone},
    {ie24RGB, ieCMYK, ieRGB48, ieCIELab, ieNone, ieNone, ieNone},
    {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48, ieNone, ieNone},
    {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK, ieNone, ieNone},
    {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g, ieNone},
    {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab, ieNone, ieNone},
    {ie24RGB, ieRGB48, ieCIELab, ie8g, ieNone, ieNone, ieNone},
    {ie24RGB, ieCMYK, ieCIELab, ie16g, ieNone, ieNone, ieNone},
    {ie24RGB, ieCMYK, ieRGB48, ie8g, ieNone, ieNone, ieNone},
};

UINT IEPictorRawClipboardFormat = 0;

void IERegisterProcClipboardFormats() { IEPictorRawClipboardFormat = RegisterClipboardFormat("PICTOR RAW FORMAT"); }

namespace pictorproc_component_cpp {

bool InSet(TIEPixelFormatSet Set, int32_t Format) { return (Set >> Format) & 1u; }

}  // namespace pictorproc_component_cpp

// ---------------------------------------------------------------------------
// Life cycle and attachment

TPictorProc::TPictorProc(TComponent* AOwner) : TComponent(AOwner) { UseOwnBitmap(); }

TPictorProc::~TPictorProc() {
  RemoveViewListener();
  ClearAllUndo();
  ClearAllRedo();
  if (fOwnsWorkBitmap) delete fWorkBitmap;
  fWorkBitmap = nullptr;
}

void TPictorProc::RemoveViewListener() {
  if (fAttachedPictor && fListenerHandle >= 0) fAttachedPictor->RemoveBitmapChangeListener(fListenerHandle);
  fListenerHandle = IENoListener;
}

// A new empty own bitmap replaces the work bitmap (an own one is freed).
void TPictorProc::UseOwnBitmap() {
  fAttachedTBitmap = nullptr;
  if (fOwnsWorkBitmap) delete fWorkBitmap;
  fWorkBitmap = new TIEBitmap();
  fOwnsWorkBitmap = true;
}

void TPictorProc::SetWorkBitmap(TIEBitmap* Bitmap) {
  fAttachedTBitmap = nullptr;
  if (fOwnsWorkBitmap) delete fWorkBitmap;
  fOwnsWorkBitmap = false;
  fWorkBitmap = Bitmap;
}

void TPictorProc::SetAttachedPictor(TIEView* View) {
  RemoveViewListener();
  if (fAttachedPictor && fAttachedPictor != View) fAttachedPictor->RemoveFreeNotification(this);
  fAttachedPictor = View;
  if (!View) {
    UseOwnBitmap();
    return;
  }
  if (fOwnsWorkBitmap) delete fWorkBitmap;
  fWorkBitmap = nullptr;
  fOwnsWorkBitmap = false;
  fAttachedTBitmap = View->GetTBitmap();
  fWorkBitmap = View->GetIEBitmap();
  if (fWorkBitmap) {
    fAttachedTBitmap = nullptr;
  } else {
    fWorkBitmap = new TIEBitmap();
    fOwnsWorkBitmap = true;
    fWorkBitmap->EncapsulateTBitmap(fAttachedTBitmap, true);
  }
  View->FreeNotification(this);
  if (fAttachedTImage) fAttachedTImage->RemoveFreeNotification(this);
  fAttachedTImage = nullptr;
  fListenerHandle = View->AddBitmapChangeListener([this](TIEView* V, bool Destroying) { ViewBitmapChanged(V, Destroying); });
}

void TPictorProc::SetAttachedTImage(TImage* Image) {
  if (!Image) {
    if (!fAttachedTImage) return;
    if (fWorkBitmap) fWorkBitmap->FreeImage(true);
    fAttachedTImage->RemoveFreeNotification(this);
    fAttachedTImage = nullptr;
    fAttachedTBitmap = nullptr;
    return;
  }
  // A view's bitmap must never wrap the picture: detach the view first, so
  // that the picture goes into an own bitmap.
  if (fAttachedPictor) SetAttachedPictor(nullptr);
  if (fAttachedTImage && fAttachedTImage != Image) fAttachedTImage->RemoveFreeNotification(this);
  fAttachedTImage = Image;
  fAttachedTBitmap = Image->Picture()->Bitmap();
  fWorkBitmap->EncapsulateTBitmap(fAttachedTBitmap, true);
  Image->FreeNotification(this);
}

void TPictorProc::SetAttachedBitmap(TIEBitmap* Bitmap) {
  if (!Bitmap && (fAttachedPictor || fAttachedTImage)) return;
  RemoveViewListener();
  SetWorkBitmap(Bitmap);
  if (Bitmap) {
    if (fAttachedPictor) fAttachedPictor->RemoveFreeNotification(this);
    if (fAttachedTImage) fAttachedTImage->RemoveFreeNotification(this);
    fAttachedPictor = nullptr;
    fAttachedTImage = nullptr;
  }
}

void TPictorProc::ViewBitmapChanged(TIEView* View, bool Destroying) {
  if (Destroying) {
    // The view's bitmap goes with the view: work on an own empty bitmap.
    fListenerHandle = IENoListener;
    if (View == fAttachedPictor) {
      fAttachedPictor = nullptr;
      if (!fOwnsWorkBitmap) fWorkBitmap = nullptr;
      UseOwnBitmap();
    }
    return;
  }
  if (!fAttachedPictor || View != fAttachedPictor) return;
  fAttachedTBitmap = View->GetTBitmap();
  if (fOwnsWorkBitmap) {
    fWorkBitmap->EncapsulateTBitmap(fAttachedTBitmap, true);
  } else {
    fWorkBitmap = View->GetIEBitmap();
    if (fWorkBitmap) fAttachedTBitmap = nullptr;
  }
}

void TPictorProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (fAttachedPictor && AComponent == fAttachedPictor) {
    RemoveViewListener();
    fAttachedPictor = nullptr;
    if (!fOwnsWorkBitmap) fWorkBitmap = nullptr;
    UseOwnBitmap();
  }
  if (fAttachedTImage && AComponent == fAttachedTImage) {
    // The picture's bitmap goes with the control.
    if (fWorkBitmap && fOwnsWorkBitmap) fWorkBitmap->FreeImage(true);
    fAttachedTImage = nullptr;
    fAttachedTBitmap = nullptr;
  }
}

TColor TPictorProc::Background() const { return fAttachedPictor ? fAttachedPictor->Background() : fOwnBackground; }

void TPictorProc::SetBackground(TColor Color) {
  if (fAttachedPictor)
    fAttachedPictor->SetBackground(Color);
  else
    fOwnBackground = Color;
}

// ---------------------------------------------------------------------------
// Protocol

bool TPictorProc::PrepareBitmap(TIEPixelFormatSet Allowed) {
  if (!fWorkBitmap) return false;
  if (fAttachedTBitmap) fWorkBitmap->EncapsulateTBitmap(fAttachedTBitmap, false);
  return CheckPixelFormat(Allowed);
}

bool TPictorProc::CheckPixelFormat(TIEPixelFormatSet Allowed) {
  using pictorproc_component_cpp::InSet;
  const TIEPixelFormat current = fWorkBitmap->PixelFormat();
  if (Allowed == 0 || InSet(Allowed, current)) return true;
  if (!AutoConvertFormat) return false;
  for (TIEPixelFormat f : IEPixelFormatFallbacks[current]) {
    if (InSet(Allowed, f)) {
      fWorkBitmap->SetPixelFormat(f);
      return true;
    }
  }
  for (int32_t f = ieCIELab; f >= ieNone; --f) {
    if (InSet(Allowed, f)) {
      fWorkBitmap->SetPixelFormat(TIEPixelFormat(f));
      return true;
    }
  }
  return false;
}

bool TPictorProc::GetSelectionArea(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, TIEMask*& Mask) {
  if (fAttachedTBitmap && fWorkBitmap) fWorkBitmap->EncapsulateTBitmap(fAttachedTBitmap, false);
  X1 = Y1 = 0;
  X2 = fWorkBitmap ? fWorkBitmap->Width() : 0;
  Y2 = fWorkBitmap ? fWorkBitmap->Height() : 0;
  Mask = nullptr;
  auto* view = dynamic_cast<TPictorView*>(fAttachedPictor);
  if (!view) return false;
  Mask = view->SelectionMask();
  if (!view->Selected() || !Mask || Mask->IsEmpty()) return false;
  X1 = Mask->X1;
  Y1 = Mask->Y1;
  X2 = Mask->X2 + 1;
  Y2 = Mask->Y2 + 1;
  return true;
}

bool TPictorProc::BeginImageProcessing(TIEPixelFormatSet Allowed, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2,
                                       const std::string& Caption, TIEBitmap*& ProcBitmap, TIEMask*& Mask) {
  if (AutoUndo) SaveUndoCaptioned(Caption, ieusImage);
  if (!PrepareBitmap(Allowed)) return false;
  GetSelectionArea(X1, Y1, X2, Y2, Mask);
  if (!Mask || Mask->IsEmpty()) {
    ProcBitmap = fWorkBitmap;
    return true;
  }
  const int32_t w = Mask->X2 - Mask->X1 + 1, h = Mask->Y2 - Mask->Y1 + 1;
  auto crop = std::make_unique<TIEBitmap>(w, h, fWorkBitmap->PixelFormat());
  fWorkBitmap->CopyRectTo(crop.get(), Mask->X1, Mask->Y1, 0, 0, w, h);
  X1 = Y1 = 0;
  X2 = w;
  Y2 = h;
  ProcBitmap = crop.release();
  return true;
}

void TPictorProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* Mask) {
  if (ProcBitmap && ProcBitmap != fWorkBitmap) {
    std::unique_ptr<TIEBitmap> crop(ProcBitmap);
    if (Mask) {
      Mask->CopyBitmap(fWorkBitmap, crop.get(), false, true, false);
      if (crop->HasAlphaChannel() && !crop->AlphaChannel()->Full) {
        Mask->CopyBitmap(fWorkBitmap->AlphaChannel(), crop->AlphaChannel(), false, true, false);
        fWorkBitmap->AlphaChannel()->Full = false;
      }
    }
  }
  Update();
}

void TPictorProc::Update() {
  if (fAttachedTBitmap && fWorkBitmap) fWorkBitmap->RemoveAlphaChannel(false);
  if (fAttachedPictor) {
    fAttachedPictor->Update();
    fAttachedPictor->DoImageChange();
  } else if (fAttachedTBitmap) {
    fAttachedTBitmap->SetModified(true);
  }
}

void TPictorProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// ---------------------------------------------------------------------------
// Operations

void TPictorProc::ConvertToGray() {
  // The grey formats are already grey; every other format is converted to
  // 24 bits first by the fallback table, so that the work is done.
  int32_t x1, y1, x2, y2;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing(IEPixelFormats({ie24RGB, ie1g, ie8g, ie16g}), x1, y1, x2, y2, "ConvertToGray", proc,
                            mask))
    return;
  IEConvertRectToGray(proc, x1, y1, x2, y2, OnProgress, this);
  EndImageProcessing(proc, mask);
  DoFinishWork();
}

void TPictorProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
  if (!PrepareBitmap(0) || fWorkBitmap->Width() == 0 || fWorkBitmap->Height() == 0) return;
  if (AutoUndo)
    SaveUndoCaptioned("Resample " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), ieusImage);
  TIEBitmap resized;
  ResampleTo(&resized, NewWidth, NewHeight, Filter);
  fWorkBitmap->Assign(&resized);
  Update();
  DoFinishWork();
}

void TPictorProc::ResampleTo(TIEBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter) {
  if (!PrepareBitmap(0)) return;
  const int32_t w = fWorkBitmap->Width(), h = fWorkBitmap->Height();
  if (w == 0 || h == 0 || (NewWidth < 0 && NewHeight < 0)) return;
  int32_t nw = NewWidth == -1 ? NewHeight * w / h : NewWidth == 0 ? w : std::abs(NewWidth);
  nw = std::max(nw, 1);
  int32_t nh = NewHeight == -1 ? nw * h / w : NewHeight == 0 ? h : std::abs(NewHeight);
  nh = std::max(nh, 1);
  Dest->Allocate(nw, nh, fWorkBitmap->PixelFormat());
  IEResampleBitmap(fWorkBitmap, Dest, Filter, OnProgress, this);
  DoFinishWork();
}

void TPictorProc::Reduce(int32_t NumColors, TIEColorTripleRec* Palette, bool Threshold) {
  bool aborting = false;
  TIEProgressRec progress;
  progress.OnProgress = OnProgress;
  progress.Sender = this;
  progress.Aborting = &aborting;
  if (NumColors < 3) {
    if (Threshold)
      IEConvertTo1BitThreshold(fWorkBitmap, -1, progress);
    else
      IEConvertTo1BitOrdered(fWorkBitmap, progress);
    if (Palette) {
      Palette[0] = TIEColorTripleRec{0, 0, 0};
      Palette[1] = TIEColorTripleRec{255, 255, 255};
    }
  } else if (NumColors <= 1024) {
    IEQuantizeInPlace(fWorkBitmap, NumColors, Palette, OnProgress, this);
  }
}

void TPictorProc::ConvertTo(int32_t NumColors, bool Threshold) {
  if (!PrepareBitmap(IEPixelFormats({ie24RGB}))) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertTo " + std::to_string(NumColors), ieusImage);
  Reduce(NumColors, nullptr, Threshold);
  Update();
  DoFinishWork();
}

void TPictorProc::ConvertToPalette(int32_t NumColors, TIEColorTripleRec* Palette, bool Threshold) {
  if (NumColors == 0 || !PrepareBitmap(IEPixelFormats({ie24RGB}))) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToPalette", ieusImage);
  Reduce(NumColors, Palette, Threshold);
  Update();
  DoFinishWork();
}
