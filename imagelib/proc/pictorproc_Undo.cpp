// The processing component's undo and redo stacks: bounded lists of image
// copies (kept in temporary files) and of selection and object streams.
#include "imagelib/core/pictorview.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"

// Saves what an operation is about to change and copies it back on request. A save builds an entry
// from the attached view or the work bitmap, then Push appends it, evicting the oldest entries
// once the limit is reached. Each stack is three parallel vectors (object, source tag, caption)
// that must grow and shrink together, because the tag at an index decides how the object there is
// cast. Restoring leaves the entry on its stack; removing it is a separate call. The newest entry
// sits at the back.
bool TPictorProc::Push(bool Redo, std::unique_ptr<TObject> Entry, TIEUndoSource Source) {
  auto& objects = Redo ? RedoObjects : UndoObjects;
  auto& sources = Redo ? RedoSources : UndoSources;
  auto& captions = Redo ? RedoCaptions : UndoCaptions;
  if (!Entry) return false;
  const size_t limit = size_t(std::max(UndoLimit, 0));
  // With UndoLimit 3 and 3 entries held, the oldest goes and the new one becomes the third. If the
  // limit was lowered to 2 while 5 were held, the loop drops 4 before the append.
  while (!objects.empty() && objects.size() >= limit) {
    objects.erase(objects.begin());
    sources.erase(sources.begin());
    captions.erase(captions.begin());
  }
  objects.push_back(std::move(Entry));
  sources.push_back(Source);
  // The empty caption keeps the three vectors level; SaveUndoCaptioned fills it in afterwards.
  captions.emplace_back();
  return true;
}

namespace pictorproc_undo_cpp {

// The copy an entry of Source holds, or nil when there is nothing to keep.
std::unique_ptr<TObject> MakeEntry(TPictorProc& Proc, TIEView* View, TIEUndoSource Source) {
  if (Source == ieusSelection) {
    auto* view = dynamic_cast<TPictorView*>(View);
    if (!view) return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    view->SaveSelectionToStream(stream.get());
    return stream;
  }
  if (Source == ieusObjects) {
    // All objects of a vector view, as one "IEV" block.
    auto* vect = dynamic_cast<TPictorVect*>(View);
    if (!vect) return nullptr;
    auto stream = std::make_unique<TMemoryStream>();
    vect->SaveObjectsToStream(stream.get());
    return stream;
  }
  if (Source != ieusImage) return nullptr;
  TIEBitmap* work = Proc.WorkBitmap();
  // An image under 2 pixels on either side yields no entry, and Push refuses the null.
  if (work->Width() < 2 || work->Height() < 2) return nullptr;
  auto copy = std::make_unique<TIEBitmap>();
  copy->MinFileSize = 0;
  copy->SetLocation(Proc.UndoLocation);
  copy->Assign(work);
  auto* view = dynamic_cast<TPictorView*>(View);
  // Remembered so that RestoreAt can aim at this layer even when another one is current by then.
  // The value -1, for a view without layers, sends the copy to the work bitmap instead.
  copy->UndoLayerIndex = view ? view->LayersCurrent() : -1;
  return copy;
}

}  // namespace pictorproc_undo_cpp

void TPictorProc::SaveUndo(TIEUndoSource Source) {
  if (UndoLimit == 0) return;
  // Only image entries read the work bitmap, so selection and object saves skip this check.
  if (Source == ieusImage && !PrepareBitmap(0)) return;
  Push(false, pictorproc_undo_cpp::MakeEntry(*this, fAttachedPictor, Source), Source);
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TPictorProc::SaveRedo(TIEUndoSource Source) {
  if (UndoLimit == 0) return;
  if (Source == ieusImage && !PrepareBitmap(0)) return;
  Push(true, pictorproc_undo_cpp::MakeEntry(*this, fAttachedPictor, Source), Source);
}

void TPictorProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  if (!PrepareBitmap(0) || fWorkBitmap->Width() < 2 || fWorkBitmap->Height() < 2) return;
  const size_t before = UndoObjects.size();
  const TObject* newest = before ? UndoObjects.back().get() : nullptr;
  SaveUndo(Source);
  // At the limit a push evicts one entry and adds one, leaving the size as it was, so the newest
  // pointer is compared too. The new entry is allocated before the old one is freed, so their
  // addresses differ. Without the test, a refused save would rename an older entry.
  if (!UndoObjects.empty() && (UndoObjects.size() != before || UndoObjects.back().get() != newest))
    UndoCaptions.back() = Caption;
}

void TPictorProc::RestoreAt(bool Redo, int32_t Position) {
  auto& objects = Redo ? RedoObjects : UndoObjects;
  auto& sources = Redo ? RedoSources : UndoSources;
  if (!PrepareBitmap(0)) return;
  // A negative position throws, while one past the oldest entry is ignored.
  if (Position < 0) throw EListError("List index out of bounds (" + std::to_string(Position) + ")");
  const int32_t count = int32_t(objects.size());
  if (count == 0 || Position >= count) return;
  // Position counts back from the newest: with 3 entries, 0 gives index 2 and 2 gives index 0.
  const size_t index = size_t(count - Position - 1);
  if (sources[index] == ieusSelection) {
    // The selection is clipped to the image as it is now.
    auto* stream = static_cast<TMemoryStream*>(objects[index].get());
    // The entry stays on the stack and can be restored again, so the stream is rewound each time.
    stream->SetPosition(0);
    if (auto* view = dynamic_cast<TPictorView*>(fAttachedPictor)) view->LoadSelectionFromStream(stream, 1);
    return;
  }
  if (sources[index] == ieusObjects) {
    auto* stream = static_cast<TMemoryStream*>(objects[index].get());
    stream->SetPosition(0);
    if (auto* vect = dynamic_cast<TPictorVect*>(fAttachedPictor)) vect->LoadObjectsFromStream(stream);
    return;
  }
  if (sources[index] != ieusImage) return;
  auto* copy = static_cast<TIEBitmap*>(objects[index].get());
  auto* view = dynamic_cast<TPictorView*>(fAttachedPictor);
  if (view && copy->UndoLayerIndex >= 0) {
    // Only the layer the entry was recorded on takes it back; when that
    // layer is gone the entry is kept and nothing changes.
    if (copy->UndoLayerIndex >= view->GetLayersCount()) return;
    view->GetLayer(copy->UndoLayerIndex)->Bitmap->Assign(copy);
  } else {
    fWorkBitmap->Assign(copy);
  }
  Update();
}

void TPictorProc::UndoAt(int32_t Position) { RestoreAt(false, Position); }
void TPictorProc::RedoAt(int32_t Position) { RestoreAt(true, Position); }

void TPictorProc::ClearOneUndo() {
  if (UndoObjects.empty()) return;
  UndoObjects.pop_back();
  UndoSources.pop_back();
  UndoCaptions.pop_back();
}

void TPictorProc::ClearOneRedo() {
  if (RedoObjects.empty()) return;
  RedoObjects.pop_back();
  RedoSources.pop_back();
  RedoCaptions.pop_back();
}

void TPictorProc::ClearAllUndo() {
  while (!UndoObjects.empty()) {
    UndoObjects.erase(UndoObjects.begin());
    UndoSources.erase(UndoSources.begin());
    UndoCaptions.erase(UndoCaptions.begin());
  }
}

void TPictorProc::ClearAllRedo() {
  while (!RedoObjects.empty()) {
    RedoObjects.erase(RedoObjects.begin());
    RedoSources.erase(RedoSources.begin());
    RedoCaptions.erase(RedoCaptions.begin());
  }
}
