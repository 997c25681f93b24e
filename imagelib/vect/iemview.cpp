// The thumbnail view: entries, their stores, the current image, the
// selection and the properties.
#include "imagelib/vect/iemview.h"

#include <algorithm>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/io/iemio.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/Forms.h"

// Holds the thumbnail view's list of entries and keeps the stores, selection and current bitmap in
// step with it. Pictures live in fImageList, reduced on the way in if the settings ask for it, and
// drawn thumbnails live in fThumbnailCache; an entry only points into both. The current image's
// bitmap is checked out of fImageList on demand and must go back before the selection moves or its
// stored image is deleted. Changes to the list's structure are made under the loader lock, since a
// loader thread runs beside the view. Most property setters end in Update.
TIEMText::TIEMText(TComponent* Owner, uint8_t APosition) : Font(std::make_unique<TFont>()), Owner(Owner), Position(APosition) {
  // With any other owner the cast gives null, and the font and background keep their defaults.
  if (auto* view = dynamic_cast<TPictorMView*>(Owner)) {
    Font->Assign(view->Font());
    BackgroundColor = view->Background();
  }
}

TIEMText::~TIEMText() = default;

// ---------------------------------------------------------------------------

TPictorMView::TPictorMView(TComponent* Owner) : TIEView(Owner) {
  fOffscreen = std::make_unique<TIEBitmap>();
  fOffscreen->SetLocation(ieTBitmap);
  SetHeight(90);
  SetWidth(180);
  fOwnIO = std::make_unique<TPictorIO>(nullptr);
  fImageList = std::make_unique<TIEVirtualImageList>("ILIST");
  fThumbnailCache = std::make_unique<TIEVirtualImageList>("ICACHE");
  fTransition = std::make_unique<TIETransitionEffects>(this);
  fWallPaper = std::make_unique<TPicture>();
  fSoftShadow.Enabled = false;
  fSoftShadow.Radius = 3.0;
  fSoftShadow.OffsetX = 3;
  fSoftShadow.OffsetY = 3;
  // Started last, once the stores and settings above exist.
  StartLoaderThread();
}

TPictorMView::~TPictorMView() {
  // Set before ClearSelection so that DoImageDeselect no longer calls the user's handler.
  fDestroying = true;
  ClearSelection();
  // Loading and its thread stop before the entries and stores they could work on are freed.
  StopLoading();
  StopLoaderThread();
  fMultiPageIOs.clear();
  if (fOwnMIO) {
    delete fOwnMIO;
    fOwnMIO = nullptr;
  }
  if (fOwnProc) {
    delete fOwnProc;
    fOwnProc = nullptr;
  }
  KillPlayTimer();
  while (!fEntries.empty()) DeleteImage(int32_t(fEntries.size()) - 1);
  fWallPaper.reset();
  fTransition.reset();
  fCurrentBitmap = nullptr;
  // The stores outlive the entries because DeleteImage gives each entry's images back to them.
  fImageList.reset();
  fThumbnailCache.reset();
}

// ---------------------------------------------------------------------------
// Entries

TIEMImageInfoRec* TPictorMView::Entry(int32_t Index) const {
  // Callers pass unchecked indexes and rely on null for anything outside the list, including -1
  // for no selection.
  if (Index < 0 || Index >= int32_t(fEntries.size())) return nullptr;
  return fEntries[size_t(Index)].get();
}

// A serial stays with its entry while the index shifts: after deleting image 0, the entry at 3 is
// found at 2 by the same serial. A deleted entry gives -1.
int32_t TPictorMView::IndexOfSerial(uint64_t Serial) const {
  const auto it = fBySerial.find(Serial);
  return it == fBySerial.end() ? -1 : it->second->Position;
}

// Position must equal the entry's index in fEntries, since IndexOfSerial answers from it. Entries
// before Index have not moved and are skipped.
void TPictorMView::RenumberFrom(int32_t Index) {
  for (size_t i = size_t(std::max(Index, 0)); i < fEntries.size(); ++i) fEntries[i]->Position = int32_t(i);
}

void TPictorMView::InsertImage(int32_t Index) {
  SetPlaying(false);
  auto e = std::make_unique<TIEMImageInfoRec>();
  e->Owner = this;
  e->Background = Background();
  e->TopText = std::make_unique<TIEMText>(this, 0);
  e->InfoText = std::make_unique<TIEMText>(this, 1);
  e->BottomText = std::make_unique<TIEMText>(this, 2);
  e->Serial = fNextSerial++;
  const int32_t n = int32_t(fEntries.size());
  // Out-of-range indexes are clamped, not refused: with 4 entries, -5 inserts at 0 and 9 appends
  // at 4.
  if (Index < 0) Index = 0;
  if (Index >= n) Index = n;
  {
    // The map, the vector, the positions and the generation change under one lock, so another
    // holder of the lock finds them in agreement.
    TIEMLoaderLockGuard lock;
    // The map takes the raw pointer first, because the move on the next line empties e. The vector
    // owns the entry.
    fBySerial[e->Serial] = e.get();
    fEntries.insert(fEntries.begin() + Index, std::move(e));
    RenumberFrom(Index);
    ++fEntriesGeneration;
    fCoordsInOrder = false;
    fImageCount = int32_t(fEntries.size());
  }
  // The current index now names another image: its checked-out bitmap goes
  // back to the store.
  if (fSelectedImage >= Index) ReleaseCurrentBitmap();
  // Kind 1 marks an insertion and 2 a deletion. Both fields are set before NotifyBitmapChange,
  // which resets the kind once the report is done.
  fLastChangeKind = 1;
  fLastChangeIndex = Index;
  NotifyBitmapChange();
  UpdateEx(false);
}

bool TPictorMView::DeleteImage(int32_t Index) {
  SetPlaying(false);
  if (Index < 0 || Index >= int32_t(fEntries.size())) return false;
  // Saved here because ClearSelection sets fSelectedImage to -1.
  const int32_t s = fSelectedImage;
  // Runs while the indexes are still valid and the entry still has its image, so the current
  // bitmap can return to the store and deselect handlers receive the old numbers.
  ClearSelection();
  TIEMImageInfoRec* e = fEntries[size_t(Index)].get();
  // Both stores are cleared before the entry is erased; afterwards nothing would point to its
  // images.
  DropStoredImage(e);
  DropRenderedThumbnail(e);
  {
    TIEMLoaderLockGuard lock;
    // The serial is read through e, so this must precede the erase that frees the entry.
    fBySerial.erase(e->Serial);
    fEntries.erase(fEntries.begin() + Index);
    RenumberFrom(Index);
    ++fEntriesGeneration;
    fCoordsInOrder = false;
    fImageCount = int32_t(fEntries.size());
  }
  const int32_t n = int32_t(fEntries.size());
  // The selection follows its picture. Deleting 1 with 3 selected selects 2, the same picture;
  // deleting the selected 3 of 5 images selects the one that moved into 3; deleting the selected
  // last one, 4 of 5, selects 3. When the list is empty t is -1, which SelectImage refuses.
  if (s >= 0) {
    int32_t t;
    if (Index < s)
      t = s - 1;
    else if (Index > s || Index < n)
      t = s;
    else
      t = n - 1;
    SelectImage(t);
  }
  fLastChangeKind = 2;
  fLastChangeIndex = Index;
  NotifyBitmapChange();
  return true;
}

void TPictorMView::Clear() {
  // Holds back UnlockPaint's update until all entries are gone; inside an outer lock it waits for
  // that one.
  LockPaint();
  while (!fEntries.empty()) DeleteImage(int32_t(fEntries.size()) - 1);
  fViewX = fViewY = 0;
  UnlockPaint();
}

// Does nothing for an entry without a stored image, so callers need not test first.
void TPictorMView::DropStoredImage(TIEMImageInfoRec* E) {
  if (!E || !E->Image) return;
  // The bitmap is released without saving, because its image is about to be deleted, and before
  // that happens so that fCurrentBitmap does not dangle.
  if (fCurrentBitmap && Entry(fSelectedImage) == E) {
    // The checked-out current image goes with its stored image.
    fImageList->ReleaseBitmap(fCurrentBitmap, false);
    fCurrentBitmap = nullptr;
  }
  fImageList->DeleteImage(E->Image);
  E->Image = nullptr;
  fStoredEntries.erase(E);
}

// Keeps fStoredEntries equal to the set of entries with an image. Drop the entry's old image
// first, as StoreBitmap does; this only overwrites the pointer.
void TPictorMView::KeepStoredImage(TIEMImageInfoRec* E, TIEVirtualImage* Image) {
  E->Image = Image;
  if (Image) fStoredEntries.insert(E);
}

void TPictorMView::DropRenderedThumbnail(TIEMImageInfoRec* E) {
  if (!E) return;
  // Done before the CacheImage test because a kept thumbnail is recorded by serial, apart from
  // CacheImage.
  if (fKept.erase(E->Serial)) fKeptChecked = false;
  if (!E->CacheImage) return;
  fThumbnailCache->DeleteImage(E->CacheImage);
  E->CacheImage = nullptr;
}

void TPictorMView::ClearImageCache(int32_t Index) { DropRenderedThumbnail(Entry(Index)); }

void TPictorMView::ClearCache() {
  // The pointers are cleared along with the store, or entries would refer to deleted thumbnails.
  for (auto& e : fEntries) e->CacheImage = nullptr;
  fKept.clear();
  fKeptChecked = false;
  fThumbnailCache->Clear();
  fThumbnailCache->Reset();
}

// Returns the bitmap to store, or null when the caller's own bitmap should be stored unchanged;
// Separate is true exactly when something is returned. It reads its settings from S alone, not
// from the view's fields.
std::unique_ptr<TIEBitmap> TPictorMView::ReduceForStore(TIEBitmap* Bitmap, const TIEMReduceSettings& S,
                                                        bool GreyTransparent, bool& Separate, bool GreyOf24) {
  Separate = false;
  // The request holds only for 8-bit grey without alpha; other pictures are treated as if it had
  // not been made.
  GreyOf24 = GreyOf24 && Bitmap->PixelFormat() == ie8g && !Bitmap->HasAlphaChannel();
  // A grey picture kept at its size is stored as the 24-bit picture it
  // stands for.
  auto asIs = [&]() -> std::unique_ptr<TIEBitmap> {
    if (!GreyOf24) return nullptr;
    auto wide = std::make_unique<TIEBitmap>();
    wide->Assign(Bitmap);
    wide->ConvertToPixelFormat(ie24RGB);
    Separate = true;
    return wide;
  };
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // With a 100 by 100 box and StretchSmallImages off, an 80 by 60 picture keeps its size, while a
  // 120 by 60 one goes on to be reduced.
  if (S.StoreType == ietNormal || (!S.StretchSmallImages && w <= S.ThumbWidth && h <= S.ThumbHeight)) return asIs();
  int32_t tw = S.ThumbWidth, th = S.ThumbHeight;
  if (w != 0 && h != 0) IEFitSizeInBox(w, h, S.ThumbWidth, S.ThumbHeight, tw, th);
  if (tw == w && th == h) return asIs();
  // A side of zero or less leaves no thumbnail to draw, so the picture keeps its size.
  if (tw <= 0 || th <= 0) return asIs();
  if (GreyOf24 && S.ReducesGreyAsOneChannel()) {
    // The fast linear reduction works on each channel alone, with the same
    // sums and truncations whatever the channel count: the grey reduced as
    // one channel is each channel of the 24-bit picture reduced, in a third
    // of the work. Only the thumbnail is widened.
    auto out = std::make_unique<TIEBitmap>(tw, th, ie8g);
    IEFastResample8Bit(Bitmap, out.get(), nullptr, nullptr);
    out->ConvertToPixelFormat(ie24RGB);
    Separate = true;
    return out;
  }
  // Another reduction is made of the 24-bit picture itself.
  std::unique_ptr<TIEBitmap> wide;
  if (GreyOf24) {
    wide = asIs();
    // Bitmap now points into wide, which therefore has to live until the resampling below is
    // finished.
    Bitmap = wide.get();
  }
  auto out = std::make_unique<TIEBitmap>(tw, th, ie24RGB);
  TIEBitmap* source = Bitmap;
  std::unique_ptr<TIEBitmap> greyed;
  // Resampling can mix neighbouring pixels, so colours hidden under transparent ones could show at
  // the edges of the visible part.
  if (GreyTransparent && Bitmap->HasAlphaChannel() && Bitmap->PixelFormat() == ie24RGB) {
    // The caller's bitmap stays as it is: the grey goes into a copy.
    greyed = std::make_unique<TIEBitmap>();
    greyed->Assign(Bitmap);
    IESetTransparentToColor(greyed.get(), TIEColorTripleRec{128, 128, 128});
    source = greyed.get();
  }
  const TIEPixelFormat f = source->PixelFormat();
  if (f == ie1g) {
    IEResample1BitToGray(source, 0, 0, w - 1, h - 1, out.get());
  } else if (f == ie24RGB) {
    if (S.Filter == rfNone)
      _IEBmpStretchEx(source, out.get(), nullptr, nullptr);
    else
      _ResampleEx(source, out.get(), S.Filter, nullptr, nullptr);
  } else {
    // Formats other than 1-bit and 24-bit RGB keep their own format and are stretched, whatever
    // S.Filter says.
    out->Allocate(tw, th, f);
    _IEBmpStretchEx(source, out.get(), nullptr, nullptr);
  }
  if (source->HasAlphaChannel()) {
    TIEBitmap* a = out->AlphaChannel();
    // The alpha channel is resampled on its own. With rfNone the colours are stretched unfiltered,
    // but alpha still gets the fast linear filter.
    IEResample8Bit(source->AlphaChannel(), a, S.Filter == rfNone ? rfFastLinear : S.Filter);
    a->Full = source->AlphaChannel()->Full;
  }
  Separate = true;
  return out;
}

// Collects the settings in one value, which is all ReduceForStore needs to know about the view.
TIEMReduceSettings TPictorMView::ReduceSettings() const {
  TIEMReduceSettings s;
  s.StoreType = StoreType;
  s.StretchSmallImages = StretchSmallImages;
  s.ThumbWidth = fThumbWidth;
  s.ThumbHeight = fThumbHeight;
  s.Filter = ThumbnailResampleFilter;
  return s;
}

// Replaces the entry's picture; a null bitmap or a bad index leaves everything as it was. Bitmap
// is read after the old image is dropped, so it must not be the one checked out from that image.
void TPictorMView::StoreBitmap(int32_t Index, TIEBitmap* Bitmap, bool GreyTransparent, bool GreyOf24) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!Bitmap || !e) return;
  DropStoredImage(e);
  DropRenderedThumbnail(e);
  bool separate = false;
  std::unique_ptr<TIEBitmap> reduced = ReduceForStore(Bitmap, ReduceSettings(), GreyTransparent, separate, GreyOf24);
  KeepStoredImage(e, fImageList->AddBitmap(reduced ? reduced.get() : Bitmap));
  // The original size comes from Bitmap, not from the reduced copy: a 4000 by 3000 picture stored
  // as a thumbnail still reports 4000 by 3000.
  fImageList->SetImageOriginalWidth(e->Image, Bitmap->Width());
  fImageList->SetImageOriginalHeight(e->Image, Bitmap->Height());
  if (Index == fSelectedImage) {
    // GetIEBitmap checks the new picture out at its next call.
    fCurrentBitmap = nullptr;
    NotifyBitmapChange();
  }
}

void TPictorMView::SetImageFromBitmap(int32_t Index, TIEBitmap* Bitmap) { StoreBitmap(Index, Bitmap, true); }

void TPictorMView::SetImageFromTBitmap(int32_t Index, TBitmap* Bitmap) {
  if (!Bitmap) return;
  TIEBitmap b;
  b.CopyFromTBitmap(Bitmap);
  SetImageFromBitmap(Index, &b);
}

void TPictorMView::SetImageFileName(int32_t Index, const std::string& Name) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return;
  // A different name makes the stored picture and its thumbnail stale, so both go. Setting the
  // same name again keeps them.
  if (e->FileName != Name) {
    DropStoredImage(e);
    DropRenderedThumbnail(e);
  }
  e->FileName = Name;
  UpdateEx(false);
}

std::string TPictorMView::GetImageFileName(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->FileName : std::string();
}

void TPictorMView::SetImageID(int32_t Index, int32_t ID) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return;
  // As with the file name, a new ID discards the images obtained for the old one.
  if (e->ImageID != ID) {
    DropStoredImage(e);
    DropRenderedThumbnail(e);
  }
  e->ImageID = ID;
  UpdateEx(false);
}

// Gives -1 when there is no such entry.
int32_t TPictorMView::GetImageID(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->ImageID : -1;
}

void TPictorMView::SetImageDelayTime(int32_t Index, int32_t Value) {
  if (TIEMImageInfoRec* e = Entry(Index)) e->DelayTime = Value;
}

int32_t TPictorMView::GetImageDelayTime(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->DelayTime : 0;
}

void TPictorMView::SetImageOriginalWidth(int32_t Index, int32_t Value) {
  TIEMImageInfoRec* e = Entry(Index);
  // The original size is kept with the stored image, so setting it on an entry that has none has
  // no effect.
  if (e && e->Image) fImageList->SetImageOriginalWidth(e->Image, Value);
}

void TPictorMView::SetImageOriginalHeight(int32_t Index, int32_t Value) {
  TIEMImageInfoRec* e = Entry(Index);
  if (e && e->Image) fImageList->SetImageOriginalHeight(e->Image, Value);
}

int32_t TPictorMView::GetImageOriginalWidth(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  // Asking does not load the picture: an entry without a stored image reports 0.
  return e && e->Image ? fImageList->GetImageOriginalWidth(e->Image) : 0;
}

int32_t TPictorMView::GetImageOriginalHeight(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  return e && e->Image ? fImageList->GetImageOriginalHeight(e->Image) : 0;
}

int32_t TPictorMView::GetImageRow(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->Row : 0;
}

int32_t TPictorMView::GetImageCol(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->Col : 0;
}

int32_t TPictorMView::GetImageX(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->X : 0;
}

int32_t TPictorMView::GetImageY(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->Y : 0;
}

TIEMText* TPictorMView::GetImageTopText(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->TopText.get() : nullptr;
}

TIEMText* TPictorMView::GetImageInfoText(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->InfoText.get() : nullptr;
}

TIEMText* TPictorMView::GetImageBottomText(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->BottomText.get() : nullptr;
}

TColor TPictorMView::GetImageBackground(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e ? e->Background : Background();
}

// Only tests the pointer, whereas GetImageBitmap would load a missing picture.
bool TPictorMView::HasStoredImage(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e && e->Image;
}

bool TPictorMView::HasRenderedThumbnail(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e && e->CacheImage;
}

bool TPictorMView::HasKeptThumbnail(int32_t Index) const {
  TIEMImageInfoRec* e = Entry(Index);
  return e && KeptThumbnail(e);
}

// Loads the picture on first use and checks its bitmap out of the store; hand it back through
// ReleaseImageBitmap. Null means a bad index or a load that stored nothing.
TIEBitmap* TPictorMView::GetImageBitmap(int32_t Index) {
  TIEMImageInfoRec* e = Entry(Index);
  if (!e) return nullptr;
  if (!e->Image) LoadImage(Index);
  // Looked up again so that no entry pointer is carried across LoadImage.
  e = Entry(Index);
  if (!e || !e->Image) return nullptr;
  return fImageList->GetBitmap(e->Image);
}

// The index is not used; the store is given the bitmap itself.
void TPictorMView::ReleaseImageBitmap(int32_t, TIEBitmap* Bitmap, bool SaveChanges) {
  fImageList->ReleaseBitmap(Bitmap, SaveChanges);
}

int32_t TPictorMView::AppendDocumentPages(const std::string& FileName) {
  TPictorIO io(nullptr);
  io.ParamsFromFile(FileName);
  // Checked before the first insertion, so an unreadable file adds no entries.
  if (io.Aborting) throw EInOutError("Unable to read the pages of " + FileName);
  const TIOParamsVals* p = io.Params();
  // The largest count wins, with a floor of 1. Counts of 1, 5 and 0 give 5 entries, named from
  // "scan.tif::0" to "scan.tif::4" for a file scan.tif.
  int32_t pages = std::max({p->ImageCount, p->TIFFPageCount, p->GIFFrameCount, 1});
  LockPaint();
  try {
    for (int32_t k = 0; k < pages; ++k) {
      InsertImage(GetImageCount());
      // InsertImage has raised the count by now, so count - 1 is the new entry.
      SetImageFileName(GetImageCount() - 1, FileName + "::" + std::to_string(k));
    }
  } catch (...) {
    // Balances LockPaint without the Update that UnlockPaint could start. Pages added before the
    // failure stay in the list.
    DecPaintLock();
    throw;
  }
  UnlockPaint();
  return pages;
}

// ---------------------------------------------------------------------------
// The view's image and change reports

TIEBitmap* TPictorMView::GetIEBitmap() {
  if (fSelectedImage < 0) return nullptr;
  // Checked out once and reused until ReleaseCurrentBitmap or a change of picture clears the
  // pointer.
  if (!fCurrentBitmap) fCurrentBitmap = GetImageBitmap(fSelectedImage);
  return fCurrentBitmap;
}

TBitmap* TPictorMView::GetTBitmap() {
  TIEBitmap* b = GetIEBitmap();
  return b ? b->VclBitmap() : nullptr;
}

void TPictorMView::ReleaseCurrentBitmap() {
  if (!fCurrentBitmap) return;
  TIEBitmap* b = fCurrentBitmap;
  // Cleared before the release, so the field does not name a returned bitmap. Passing true saves
  // edits made to the current image, unlike the release in DropStoredImage.
  fCurrentBitmap = nullptr;
  fImageList->ReleaseBitmap(b, true);
}

void TPictorMView::NotifyBitmapChange() {
  TIEView::NotifyBitmapChange();
  // Listeners see the insert or delete kind during the call above; a later report with no kind set
  // reads 0.
  fLastChangeKind = 0;
}

// Locks nest: after two LockPaint calls the first unlock returns 1 and the second returns 0 and
// updates. An unmatched call stays at 0 but still updates.
int32_t TPictorMView::UnlockPaint() {
  if (fPaintLock > 0) --fPaintLock;
  if (fPaintLock == 0) Update();
  return fPaintLock;
}

// Lowers the count without updating, for callers that are backing out.
int32_t TPictorMView::DecPaintLock() {
  if (fPaintLock > 0) --fPaintLock;
  return fPaintLock;
}

void TPictorMView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  Update();
}

// ---------------------------------------------------------------------------
// Selection

void TPictorMView::DoViewChange(int32_t Change) {
  // Selection and view events are raised only while fUserAction is above 0, so changes made by the
  // program itself stay silent.
  if (fUserAction > 0 && OnViewChange) OnViewChange(this, Change);
}

void TPictorMView::DoImageSelect(int32_t Index) {
  if (fUserAction > 0 && OnImageSelect) OnImageSelect(this, Index);
}

void TPictorMView::DoImageDeselect(int32_t Index) {
  if (fUserAction > 0 && !fDestroying && OnImageDeselect) OnImageDeselect(this, Index);
}

// Makes Index the current image; with fMultiSelecting on, it toggles Index within the selection.
// It does not repaint, which is left to callers such as SetSelectedImage.
void TPictorMView::SelectImage(int32_t Index) {
  // Reset first, so a refused call reports no change.
  fSelectionChanged = false;
  if (fPlaying || Index < 0 || Index >= GetImageCount()) return;
  // Must come before fSelectedImage moves, since fCurrentBitmap is taken to belong to that index.
  ReleaseCurrentBitmap();
  if (fEnableMultiSelect) {
    if (!fMultiSelecting) {
      std::vector<int32_t> old;
      // The list is swapped out first, so handlers see it already empty and cannot disturb the
      // loop by changing it.
      old.swap(fMultiSelected);
      for (int32_t i : old) DoImageDeselect(i);
      fSelectionChanged = true;
    } else {
      auto it = std::find(fMultiSelected.begin(), fMultiSelected.end(), Index);
      if (it != fMultiSelected.end()) {
        fMultiSelected.erase(it);
        DoImageDeselect(Index);
        fSelectionChanged = true;
        // Picking 5 again in {2, 5, 7} leaves {2, 7} and no current image. With fReclickKeeps it
        // falls through and 5 is appended again, giving {2, 7, 5} with 5 current.
        if (!fReclickKeeps) {
          fSelectedImage = -1;
          return;
        }
      }
    }
    fMultiSelected.push_back(Index);
  }
  fSelectedImage = Index;
  fCurrentBitmap = nullptr;
  fSelectionChanged = true;
  NotifyBitmapChange();
  DoImageSelect(Index);
}

// Drops the selection without repainting, so DeleteImage and the destructor can use it; Deselect
// adds the repaint.
void TPictorMView::ClearSelection() {
  ReleaseCurrentBitmap();
  if (fEnableMultiSelect) {
    std::vector<int32_t> old;
    old.swap(fMultiSelected);
    for (int32_t i : old) DoImageDeselect(i);
  } else if (fSelectedImage >= 0) {
    DoImageDeselect(fSelectedImage);
  }
  fMultiSelected.clear();
  fSelectedImage = -1;
  fSelectionChanged = true;
}

void TPictorMView::Deselect() {
  ClearSelection();
  UpdateEx(false);
}

void TPictorMView::SetSelectedImage(int32_t Index) {
  if (fPlaying || Index < 0 || Index >= GetImageCount()) return;
  // Selecting the current image again does nothing, except while multi-selecting, where it has to
  // reach the toggle in SelectImage.
  if (Index == fSelectedImage && !fMultiSelecting) return;
  SelectImage(Index);
  UpdateEx(false);
}

bool TPictorMView::IsSelected(int32_t Index) const {
  return std::find(fMultiSelected.begin(), fMultiSelected.end(), Index) != fMultiSelected.end();
}

// ---------------------------------------------------------------------------
// Attached components

TPictorMIO* TPictorMView::GetMIO() {
  // Created on first use and deleted by the view's destructor. The view's handlers are copied in
  // here; later changes arrive through SetOnProgress and SetOnFinishWork.
  if (!fOwnMIO) {
    fOwnMIO = new TPictorMIO(nullptr);
    fOwnMIO->SetAttachedMView(this);
    fOwnMIO->OnProgress = fOnProgress;
    fOwnMIO->OnFinishWork = fOnFinishWork;
  }
  return fOwnMIO;
}

TPictorProc* TPictorMView::GetProc() {
  if (!fOwnProc) {
    fOwnProc = new TPictorProc(nullptr);
    fOwnProc->SetAttachedPictor(this);
    fOwnProc->OnProgress = fOnProgress;
    fOwnProc->OnFinishWork = fOnFinishWork;
  }
  return fOwnProc;
}

void TPictorMView::SetOnFinishWork(TNotifyEvent Value) {
  fOnFinishWork = Value;
  // Components not yet created are skipped; they pick up the stored handler when they are made.
  if (fOwnMIO) fOwnMIO->OnFinishWork = Value;
  if (fOwnProc) fOwnProc->OnFinishWork = Value;
}

void TPictorMView::SetOnProgress(TIEProgressEvent Value) {
  fOnProgress = Value;
  if (fOwnMIO) fOwnMIO->OnProgress = Value;
  if (fOwnProc) fOwnProc->OnProgress = Value;
}

// ---------------------------------------------------------------------------
// Properties: most store the value and lay the grid out again.

#define IEMVIEW_SETTER(Name, Type, Field)            \
  void TPictorMView::Set##Name(Type Value) {         \
    Field = Value;                                   \
    Update();                                        \
  }
// This variant returns early on an equal value and so saves the Update, which the plain one runs
// every time.
#define IEMVIEW_SETTER_CHANGED(Name, Type, Field)    \
  void TPictorMView::Set##Name(Type Value) {         \
    if (Field == Value) return;                      \
    Field = Value;                                   \
    Update();                                        \
  }
IEMVIEW_SETTER(HorizBorder, int32_t, fHorizBorder)
IEMVIEW_SETTER(VertBorder, int32_t, fVertBorder)
IEMVIEW_SETTER(VisibleSelection, bool, fVisibleSelection)
IEMVIEW_SETTER(GridWidth, int32_t, fGridWidth)
IEMVIEW_SETTER(SelectionWidth, int32_t, fSelectionWidth)
IEMVIEW_SETTER(SelectionColor, TColor, fSelectionColor)
IEMVIEW_SETTER(RemoveCorrupted, bool, fRemoveCorrupted)
IEMVIEW_SETTER(DrawImageBackground, bool, fDrawImageBackground)
IEMVIEW_SETTER(EnableAlphaChannel, bool, fEnableAlphaChannel)
IEMVIEW_SETTER(BackgroundStyle, TIEBackgroundStyle, fBackgroundStyle)
IEMVIEW_SETTER(ThumbnailsBackgroundStyle, TIEBackgroundStyle, fThumbnailsBackgroundStyle)
IEMVIEW_SETTER_CHANGED(Style, TIEMStyle, fStyle)
IEMVIEW_SETTER_CHANGED(SelectionStyle, TIESStyle, fSelectionStyle)
IEMVIEW_SETTER_CHANGED(EnableMultiSelect, bool, fEnableMultiSelect)
IEMVIEW_SETTER_CHANGED(ThumbnailsBorderWidth, int32_t, fThumbnailsBorderWidth)
IEMVIEW_SETTER_CHANGED(ThumbnailsBorderColor, TColor, fThumbnailsBorderColor)
IEMVIEW_SETTER_CHANGED(ThumbnailsInternalBorder, bool, fThumbnailsInternalBorder)
IEMVIEW_SETTER_CHANGED(ThumbnailsInternalBorderColor, TColor, fThumbnailsInternalBorderColor)
IEMVIEW_SETTER_CHANGED(WallPaperStyle, TIEWallPaperStyle, fWallPaperStyle)
#undef IEMVIEW_SETTER
#undef IEMVIEW_SETTER_CHANGED

void TPictorMView::SetThumbWidth(int32_t Value) {
  // Thumbnails drawn for the old size are discarded. Pictures in fImageList stay as they were
  // stored, even if reduced to the old size.
  ClearCache();
  fThumbWidth = Value;
  Update();
}

void TPictorMView::SetThumbHeight(int32_t Value) {
  ClearCache();
  fThumbHeight = Value;
  Update();
}

void TPictorMView::SetBottomGap(int32_t Value) {
  // Both fields change together, so the saved gap cannot bring back an older value.
  fBottomGap = fSavedBottomGap = Value;
  Update();
}

void TPictorMView::SetUpperGap(int32_t Value) {
  fUpperGap = fSavedUpperGap = Value;
  Update();
}

void TPictorMView::SetMouseInteract(TIEMMouseInteract Value) {
  if (!(Value == fMouseInteract)) fMouseInteract = Value;
}

void TPictorMView::SetKeyInteract(TIEMKeyInteract Value) {
  if (!(Value == fKeyInteract)) fKeyInteract = Value;
}

void TPictorMView::SetDisplayMode(TIEMDisplayMode Value) {
  // During playback the new mode goes only into the saved field, leaving the active mode alone.
  if (fPlaying) {
    fSavedDisplayMode = Value;
    return;
  }
  fDisplayMode = Value;
  Update();
}

void TPictorMView::SetImageCacheSize(int32_t Value) {
  fImageCacheSize = Value;
  // The limit is passed on to the picture store; the thumbnail cache is not affected.
  fImageList->SetMaxMapped(Value);
}

void TPictorMView::SetWallPaper(TPicture* Value) {
  // The picture is copied into the view's own object, so the caller keeps ownership of Value.
  fWallPaper->Assign(Value);
  Update();
}
