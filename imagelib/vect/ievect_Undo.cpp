// Object undo: states of all objects kept as "IEV" blocks, in the view's own
// list or on the processing component's undo stack.
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"

void TPictorVect::SaveObjUndo() {
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == ieumSeparated)
    PushObjUndo();
  else
    GetProc()->SaveUndo(ieusObjects);
}

void TPictorVect::PushObjUndo() {
  if (ObjUndoLimit <= 0) return;
  auto entry = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(entry.get());
  AppendObjUndo(std::move(entry));
}

void TPictorVect::AppendObjUndo(std::unique_ptr<TMemoryStream> Entry) {
  if (ObjUndoLimit <= 0) return;
  while (!fUndo.empty() && int32_t(fUndo.size()) >= ObjUndoLimit) fUndo.erase(fUndo.begin());
  fUndo.push_back(std::move(Entry));
  if (OnSaveUndo) OnSaveUndo(this, ieusObjects);
}

void TPictorVect::DropLastObjUndo() {
  if (!fUndo.empty()) fUndo.pop_back();
}

void TPictorVect::ClearObjUndo() { fUndo.clear(); }
