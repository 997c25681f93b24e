// The parameters list of the thumbnail view's images.
#include "imagelib/io/iemio.h"

#include <algorithm>

#include "imagelib/vect/iemview.h"

// Keeps a list of parameter objects in step with the images of an attached thumbnail view.
// SetAttachedMView hooks a change listener on the view and fills the list up to the image count;
// from then on ViewChanged turns the view's reported inserts, deletes, moves and swaps into the
// same operations on the list. ReceiveAcquiredBitmap relies on this: it inserts an image in the
// view, then picks up the matching parameters. The listener holds a raw pointer to this object, so
// it must be removed before the object goes.
TPictorMIO::TPictorMIO(TComponent* Owner)
    : TComponent(Owner), fPreviewFont(std::make_unique<TFont>()), fTwainSettings(std::make_unique<TIETWainParams>(this)) {}

TIEWia* TPictorMIO::GetWia() {
  if (!fWia) fWia = std::make_unique<TIEWia>(this);
  return fWia.get();
}

TPictorMIO::~TPictorMIO() {
  if (fAttachedMView) {
    fAttachedMView->RemoveBitmapChangeListener(fListener);
    fAttachedMView->RemoveFreeNotification(this);
  }
  while (!fParams.empty()) DeleteParams(int32_t(fParams.size()) - 1);
}

TPictorMView* TPictorMIO::MView() const { return dynamic_cast<TPictorMView*>(fAttachedMView); }

void TPictorMIO::SetAttachedMView(TIEView* Value) {
  // The old view is unhooked first, even when Value is the same view, so one change is not
  // reported twice. The list itself is kept on detaching.
  if (fAttachedMView) {
    fAttachedMView->RemoveBitmapChangeListener(fListener);
    fAttachedMView->RemoveFreeNotification(this);
    fListener = IENoListener;
  }
  fAttachedMView = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  fListener = Value->AddBitmapChangeListener([this](TIEView* View, bool Destroying) { ViewChanged(View, Destroying); });
  // The list grows but is not cut: with 5 entries and a view of 3 images it stays at 5.
  if (TPictorMView* mv = MView())
    while (GetParamsCount() < mv->GetImageCount()) InsertParams(GetParamsCount());
}

void TPictorMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent && AComponent == fAttachedMView) {
    fAttachedMView->RemoveBitmapChangeListener(fListener);
    fListener = IENoListener;
    fAttachedMView = nullptr;
  }
}

void TPictorMIO::ViewChanged(TIEView*, bool Destroying) {
  if (Destroying) {
    // The view frees the listener record itself.
    fAttachedMView = nullptr;
    // Clearing the handle and the pointer here keeps the destructor from touching a view that is
    // going away.
    fListener = IENoListener;
    return;
  }
  TPictorMView* mv = MView();
  if (!mv) return;
  // The listener call carries no details, so the kind and indexes of the change are read from the
  // view while it is still reporting.
  const int32_t index = mv->GetLastChangeIndex(), index2 = mv->GetLastChangeIndex2();
  switch (mv->GetLastChangeKind()) {
    case 1: InsertParams(index); break;
    case 2: DeleteParams(index); break;
    case 3: MoveParams(index, index2); break;
    case 4: SwapParams(index, index2); break;
    default: break;
  }
}

TIOParamsVals* TPictorMIO::GetParams(int32_t Index) const {
  if (Index < 0 || Index >= GetParamsCount()) return nullptr;
  return fParams[size_t(Index)].get();
}

void TPictorMIO::InsertParams(int32_t Index) {
  auto p = std::make_unique<TIOParamsVals>(nullptr);
  const int32_t n = GetParamsCount();
  // The new entry starts with the save parameters of the entry now at that place. With 3 entries
  // and Index 5, the clamp gives 2, the last one; an empty list has nothing to copy.
  if (n > 0) p->AssignSaveParams(fParams[size_t(std::clamp(Index, 0, n - 1))].get());
  if (Index < 0) Index = 0;
  if (Index >= n)
    fParams.push_back(std::move(p));
  else
    fParams.insert(fParams.begin() + Index, std::move(p));
}

void TPictorMIO::DeleteParams(int32_t Index) {
  // A change reported for an image the list does not have (after attaching
  // to a shorter view) leaves the list as it is.
  if (Index < 0 || Index >= GetParamsCount()) return;
  fParams.erase(fParams.begin() + Index);
}

void TPictorMIO::MoveParams(int32_t Index, int32_t NewIndex) {
  const int32_t n = GetParamsCount();
  // NewIndex counts positions after the removal. With n = 4, moving 0 to 3 erases first, leaving 3
  // entries, and then inserts at the end, which is still a valid place.
  if (Index < 0 || Index >= n || NewIndex < 0 || Index == NewIndex) return;
  auto p = std::move(fParams[size_t(Index)]);
  fParams.erase(fParams.begin() + Index);
  if (NewIndex < n)
    fParams.insert(fParams.begin() + NewIndex, std::move(p));
  else
    fParams.push_back(std::move(p));
}

void TPictorMIO::SwapParams(int32_t Index1, int32_t Index2) {
  const int32_t n = GetParamsCount();
  if (Index1 < 0 || Index1 >= n || Index2 < 0 || Index2 >= n) return;
  std::swap(fParams[size_t(Index1)], fParams[size_t(Index2)]);
}

void TPictorMIO::SetPreviewFont(TFont* Value) {
  if (Value) fPreviewFont->Assign(Value);
}

void TPictorMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TPictorMIO::ReceiveAcquiredBitmap(TIEBitmap* ABitmap, TIOParamsVals*& Params) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, handled);
  TPictorMView* mv = MView();
  if (handled || !mv) return;
  // A stale InsertIndex is brought into 0..image count, where the count itself means appending.
  InsertIndex = std::max(0, std::min(InsertIndex, mv->GetImageCount()));
  mv->InsertImage(InsertIndex);
  Params = GetParams(InsertIndex);
  if (AutoAdjustDPI && ABitmap && Params) {
    // The resolution is equalised on a copy: the caller keeps its bitmap.
    TIEBitmap copy;
    copy.Assign(ABitmap);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&copy);
    io.Params()->Assign(Params);
    io.Params()->Width = copy.Width();
    io.Params()->Height = copy.Height();
    io.FilteredAdjustDPI = FilteredAdjustDPI;
    io.AdjustDPI();
    Params->Assign(io.Params());
    io.SetAttachedIEBitmap(nullptr);
    mv->SetImageFromBitmap(InsertIndex, &copy);
  } else {
    mv->SetImageFromBitmap(InsertIndex, ABitmap);
  }
  mv->SetImageDelayTime(InsertIndex, 100);
  // The next acquired bitmap lands behind this one, so a batch keeps its order.
  ++InsertIndex;
}
