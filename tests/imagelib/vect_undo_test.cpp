// Object undo: the view's own list of "IEV" entries and the entries it puts
// on the processing component's undo stack.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "tests/imagelib/vect_fixture.h"

namespace vect_undo_test {

using vect_fixture::TagsIn;

// Lists the tags in drawing order, so a comparison checks both which objects exist and how they
// are stacked.
std::vector<int32_t> TagsOf(TPictorVect& V) {
  std::vector<int32_t> tags;
  for (int32_t h : V.DrawingOrder()) tags.push_back(V.GetObj(h)->Tag);
  return tags;
}

void FillBytes(TIEBitmap* B, uint8_t Value) {
  for (int32_t y = 0; y < B->Height(); ++y) std::memset(B->Scanline(y), Value, size_t(B->RowLen()));
}

// Sets the tag and kind on the default object first, because a new object starts as a copy of it.
// The kind matters: objects of kind 0 are not saved, so the entries would come out empty.
void AddTagged(TPictorVect& V, int32_t Tag) {
  V.GetObj(IEV_DEFAULT)->Tag = Tag;
  V.GetObj(IEV_DEFAULT)->Kind = iekBOX;
  V.AddNewObject();
}

TEST(VectUndo, OwnListKeepsTheNewestUpToTheLimit) {
  struct Case {
    int32_t Limit;
    std::vector<std::vector<int32_t>> Entries;  // oldest first, after four saves
    int Events;
  };
  const Case cases[] = {
      {0, {}, 0},
      {1, {{1, 2, 3}}, 4},
      {3, {{1}, {1, 2}, {1, 2, 3}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    TPictorVect v(nullptr);
    v.ObjAutoUndo = true;
    v.ObjUndoLimit = c.Limit;
    int events = 0;
    v.OnSaveUndo = [&](TObject* Sender, TIEUndoSource Source) {
      EXPECT_EQ(Sender, &v);
      EXPECT_EQ(Source, ieusObjects);
      ++events;
    };
    for (int32_t tag = 0; tag < 4; ++tag) {
      // The first save happens before any object exists. With limit 3 that empty entry is the one
      // pushed out by the fourth save, leaving {1}, {1, 2} and {1, 2, 3}. With limit 0 nothing is
      // stored and no event fires.
      if (tag) AddTagged(v, tag);
      v.SaveObjUndo();
    }
    EXPECT_EQ(events, c.Events);
    ASSERT_EQ(v.ObjUndoCount(), int32_t(c.Entries.size()));
    for (size_t i = 0; i < c.Entries.size(); ++i) EXPECT_EQ(TagsIn(v.ObjUndoEntry(int32_t(i))), c.Entries[i]);
    if (c.Limit > 1) {
      // Drops the newest entry, so {1, 2} becomes the last one.
      v.DropLastObjUndo();
      EXPECT_EQ(TagsIn(v.ObjUndoEntry(v.ObjUndoCount() - 1)), (std::vector<int32_t>{1, 2}));
    }
    v.ClearObjUndo();
    EXPECT_EQ(v.ObjUndoCount(), 0);
    v.DropLastObjUndo();  // nothing to drop
  }
}

TEST(VectUndo, WithoutAutoUndoNothingIsSaved) {
  TPictorVect v(nullptr);
  int events = 0;
  v.OnSaveUndo = [&](TObject*, TIEUndoSource) { ++events; };
  AddTagged(v, 1);
  v.SaveObjUndo();
  v.RemoveAllObjects();
  EXPECT_EQ(v.ObjUndoCount(), 0);
  EXPECT_EQ(events, 0);
  // With it on, removing all objects first saves them; loading saves nothing.
  v.ObjAutoUndo = true;
  AddTagged(v, 2);
  v.RemoveAllObjects();
  ASSERT_EQ(v.ObjUndoCount(), 1);
  EXPECT_EQ(TagsIn(v.ObjUndoEntry(0)), (std::vector<int32_t>{2}));
  TMemoryStream s;
  v.SaveObjectsToStream(&s);
  s.SetPosition(0);
  // The load replaces the objects while automatic undo is on, and the count still has to stay at
  // 1.
  v.LoadObjectsFromStream(&s);
  EXPECT_EQ(v.ObjUndoCount(), 1);
}

// In shared mode object entries go to the processing component's stack, between the image entries.
// UndoSources lists them oldest first, whereas UndoAt counts from the newest, so UndoAt(0)
// restores {1, 2} and UndoAt(2) restores {1}.
TEST(VectUndo, SharedEntriesInterleaveWithImageEntries) {
  TPictorVect v(nullptr);
  v.GetIEBitmap()->Allocate(8, 6, ie24RGB);
  FillBytes(v.GetIEBitmap(), 0x30);
  v.Update();
  TPictorProc* proc = v.GetProc();
  proc->UndoLimit = 10;
  v.ObjUndoMode = ieumShared;
  v.ObjAutoUndo = true;
  AddTagged(v, 1);
  v.SaveObjUndo();              // objects {1}
  proc->SaveUndo(ieusImage);    // the dark image
  AddTagged(v, 2);
  v.SaveObjUndo();              // objects {1, 2}
  FillBytes(v.GetIEBitmap(), 0xFF);
  // No save follows this object or the white fill, so neither is in any entry; undoing has to take
  // each back separately.
  AddTagged(v, 3);
  EXPECT_EQ(v.ObjUndoCount(), 0);  // nothing in the own list
  ASSERT_EQ(proc->UndoCount(), 3);
  EXPECT_EQ(proc->UndoSources, (std::vector<TIEUndoSource>{ieusObjects, ieusImage, ieusObjects}));
  proc->UndoAt(0);
  EXPECT_EQ(TagsOf(v), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(static_cast<uint8_t*>(v.GetIEBitmap()->Scanline(0))[0], 0xFF);  // the image is not touched
  // UndoAt leaves the stack as it is, so the indexes 1 and 2 still mean the entries they meant
  // before the first call.
  proc->UndoAt(1);
  EXPECT_EQ(static_cast<uint8_t*>(v.GetIEBitmap()->Scanline(0))[0], 0x30);
  EXPECT_EQ(TagsOf(v), (std::vector<int32_t>{1, 2}));
  proc->UndoAt(2);
  EXPECT_EQ(TagsOf(v), (std::vector<int32_t>{1}));
}

}  // namespace vect_undo_test
