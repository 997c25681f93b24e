// The vector view's object model: handles, the default object, copies,
// shared pictures and the selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"

namespace vect_model_test {

// Byte x of row y is Seed + 7x + 13y modulo 256, x counting bytes rather than pixels: with seed 1,
// byte 3 of row 2 is 1 + 21 + 26 = 48. Equal sizes and seeds thus give equal pictures in separate
// bitmaps, and another seed changes every byte, which the sharing cases rely on.
std::unique_ptr<TIEBitmap> Picture(int32_t W, int32_t H, uint8_t Seed) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->Scanline(y));
    for (int32_t x = 0; x < W * 3; ++x) row[x] = uint8_t(Seed + x * 7 + y * 13);
  }
  return b;
}

// The marker keeps a record without a font apart from one with an empty face name, and lets two
// records without fonts compare equal.
std::string FaceOf(const TIEVObjectRec* o) { return o->Font ? std::string(o->Font->lfFaceName) : std::string("<none>"); }

// An ASSERT that fails inside Check returns from that function only, so the rows after it still
// run.
struct ModelCase {
  const char* Name;
  std::function<void(TPictorVect& V)> Check;
};

const ModelCase kModelCases[] = {
    {"first object is a copy of the default and the last one",
     [](TPictorVect& V) {
       V.GetObj(IEV_DEFAULT)->PenWidth = 7;
       V.GetObj(IEV_DEFAULT)->Tag = 99;
       ASSERT_EQ(V.AddNewObject(), 0);
       TIEVObjectRec* o = V.GetObj(0);
       EXPECT_EQ(V.GetObj(IEV_LAST), o);
       EXPECT_EQ(o->PenWidth, 7);
       EXPECT_EQ(o->Tag, 99);
       EXPECT_EQ(o->X2, 63);
       EXPECT_EQ(o->Flags, 15);
       // Detached: kind 0 carries no text or font, and no picture.
       EXPECT_FALSE(o->Text.has_value());
       EXPECT_FALSE(o->Font.has_value());
       EXPECT_EQ(o->BitmapIndex, -1);
       // These two handles name no single record and give nullptr, while a number outside the
       // objects raises, as a later row shows.
       EXPECT_EQ(V.GetObj(IEV_ALL), nullptr);
       EXPECT_EQ(V.GetObj(IEV_NONE), nullptr);
     }},
    {"513 objects grow both arrays once to 1034",
     [](TPictorVect& V) {
       // Each copy carries its own index as Tag, so the last loop notices a record lost or
       // misplaced when the arrays grow.
       for (int i = 0; i < 513; ++i) {
         V.GetObj(IEV_DEFAULT)->Tag = i;
         ASSERT_EQ(V.AddObjectCopy(*V.GetObj(IEV_DEFAULT)), i);
       }
       EXPECT_EQ(V.ObjectsCapacity(), 1034u);
       EXPECT_EQ(V.OrderCapacity(), 1034u);
       for (int i = 0; i < 513; ++i) ASSERT_EQ(V.GetObj(i)->Tag, i);
     }},
    {"kind 6 gets an empty text and the default font, kind 1 keeps them",
     [](TPictorVect& V) {
       const int32_t a = V.AddNewObject();
       V.SetObjKind(a, iekTEXT);
       ASSERT_TRUE(V.GetObj(a)->Text.has_value());
       EXPECT_EQ(*V.GetObj(a)->Text, "");
       EXPECT_EQ(FaceOf(V.GetObj(a)), "Arial");
       V.SetObjText(a, "keep");
       V.SetObjFontName(a, "Mono");
       V.SetObjKind(a, iekLINE);
       EXPECT_EQ(*V.GetObj(a)->Text, "keep");
       EXPECT_EQ(FaceOf(V.GetObj(a)), "Mono");
       const int32_t b = V.AddNewObject();
       V.SetObjKind(b, iekRULER);
       EXPECT_EQ(FaceOf(V.GetObj(b)), "Arial");
       EXPECT_FALSE(V.GetObj(b)->Text.has_value());
     }},
    {"equal pictures share one slot, the default's too",
     [](TPictorVect& V) {
       // Two bitmaps built apart with the same bytes: the slot must be found by content, since the
       // pointers differ.
       auto p = Picture(5, 4, 1), q = Picture(5, 4, 1);
       const int32_t a = V.AddNewObject(), b = V.AddNewObject();
       V.SetObjBitmap(a, p.get());
       V.SetObjBitmap(b, q.get());
       EXPECT_EQ(V.GetObj(a)->BitmapIndex, V.GetObj(b)->BitmapIndex);
       EXPECT_EQ(V.SharedBitmapRefCount(V.GetObj(a)->BitmapIndex), 2);
       // The default object counts as a user like the others: two objects and the default make 3.
       V.SetObjBitmap(IEV_DEFAULT, p.get());
       EXPECT_EQ(V.SharedBitmapRefCount(V.GetObj(a)->BitmapIndex), 3);
     }},
    {"without sharing equal pictures take two slots",
     [](TPictorVect& V) {
       V.ShareBitmaps = false;
       auto p = Picture(5, 4, 1);
       const int32_t a = V.AddNewObject(), b = V.AddNewObject();
       V.SetObjBitmap(a, p.get());
       V.SetObjBitmap(b, p.get());
       EXPECT_NE(V.GetObj(a)->BitmapIndex, V.GetObj(b)->BitmapIndex);
       EXPECT_EQ(V.SharedBitmapRefCount(V.GetObj(a)->BitmapIndex), 1);
       EXPECT_EQ(V.SharedBitmapRefCount(V.GetObj(b)->BitmapIndex), 1);
     }},
    {"the last release frees the slot, the next picture reuses it, packing drops it",
     [](TPictorVect& V) {
       auto p = Picture(3, 3, 1), q = Picture(3, 3, 2), r = Picture(3, 3, 3);
       const int32_t a = V.AddNewObject(), b = V.AddNewObject();
       V.SetObjBitmap(a, p.get());
       V.SetObjBitmap(b, q.get());
       const int32_t slotA = V.GetObj(a)->BitmapIndex;
       // Object a was the slot's only user, so this release empties it; the slot itself stays in
       // the list for reuse.
       V.SetObjBitmap(a, nullptr);
       EXPECT_EQ(V.GetSharedBitmap(slotA), nullptr);
       EXPECT_EQ(V.GetObj(a)->BitmapIndex, -1);
       V.SetObjBitmap(a, r.get());
       EXPECT_EQ(V.GetObj(a)->BitmapIndex, slotA);
       V.SetObjBitmap(a, nullptr);
       // The count still includes the slot just emptied, so packing must lower it by exactly one.
       const int32_t before = V.SharedBitmapsCount();
       V.PackSharedBitmaps();
       EXPECT_EQ(V.SharedBitmapsCount(), before - 1);
       for (int32_t i = 0; i < V.SharedBitmapsCount(); ++i) EXPECT_NE(V.GetSharedBitmap(i), nullptr);
       // Packing may move pictures to other slots, so b's index is read again and its picture
       // compared by content.
       ASSERT_NE(V.GetSharedBitmap(V.GetObj(b)->BitmapIndex), nullptr);
       EXPECT_TRUE(IEBitmapsEqual(V.GetSharedBitmap(V.GetObj(b)->BitmapIndex), q.get()));
     }},
    {"texts lose their carriage returns, memos their formats",
     [](TPictorVect& V) {
       const int32_t a = V.AddNewObject();
       V.SetObjKind(a, iekMEMO);
       // Planted by hand so that SetObjText has something to drop: the indexes go by character and
       // would not fit a new text.
       V.GetObj(a)->MemoCharFormat = std::vector<int32_t>{0};
       V.GetObj(a)->MemoFormats = TIETextFormatList(1);
       V.SetObjText(a, std::string("a\r\nb"));
       EXPECT_EQ(*V.GetObj(a)->Text, "a\nb");
       EXPECT_FALSE(V.GetObj(a)->MemoCharFormat.has_value());
       EXPECT_FALSE(V.GetObj(a)->MemoFormats.has_value());
     }},
    {"a face name keeps 31 characters",
     [](TPictorVect& V) {
       V.SetObjFontName(IEV_DEFAULT, std::string(40, 'x'));
       EXPECT_EQ(FaceOf(V.GetObj(IEV_DEFAULT)), std::string(31, 'x'));
       V.SetObjFontStyles(IEV_DEFAULT, TFontStyles{fsBold, fsUnderline});
       // Bold is kept as a weight rather than a flag, and the styles read back must turn 700 into
       // fsBold again.
       EXPECT_EQ(V.GetObj(IEV_DEFAULT)->Font->lfWeight, 700);
       EXPECT_TRUE(V.GetObjFontStyles(IEV_DEFAULT) == (TFontStyles{fsBold, fsUnderline}));
     }},
    {"removing all objects keeps the default picture in slot 0",
     [](TPictorVect& V) {
       auto p = Picture(4, 4, 9);
       const int32_t a = V.AddNewObject();
       V.SetObjBitmap(a, p.get());
       TIEBitmap* def = V.GetSharedBitmap(V.GetObj(IEV_DEFAULT)->BitmapIndex);
       ASSERT_NE(def, nullptr);
       // The picture is copied out first, as the removal may replace or move the bitmap def points
       // to.
       TIEBitmap keep;
       keep.Assign(def);
       int fired = 0;
       V.OnVectorialChanged = [&](TObject*) { ++fired; };
       V.RemoveAllObjects();
       EXPECT_EQ(fired, 1);
       EXPECT_EQ(V.ObjectsCount(), 0);
       EXPECT_EQ(V.GetObj(IEV_DEFAULT)->BitmapIndex, 0);
       EXPECT_EQ(V.SharedBitmapsCount(), 1);
       EXPECT_EQ(V.SharedBitmapRefCount(0), 1);
       EXPECT_TRUE(IEBitmapsEqual(V.GetSharedBitmap(0), &keep));
     }},
    {"assigning nil empties, a view copies in drawing order",
     [](TPictorVect& V) {
       TPictorVect src(nullptr);
       for (int i = 0; i < 3; ++i) {
         const int32_t h = src.AddNewObject();
         src.SetObjKind(h, TIEVObjectKind(iekLINE + i));
         src.GetObj(h)->Tag = 10 + i;
       }
       src.SetMeasureScale(2.5);
       V.AddNewObject();
       V.Assign(&src);
       ASSERT_EQ(V.ObjectsCount(), 3);
       for (int i = 0; i < 3; ++i) {
         EXPECT_EQ(V.DrawingOrder()[size_t(i)], i);
         EXPECT_EQ(V.GetObj(i)->Tag, 10 + i);
       }
       EXPECT_EQ(V.MeasureScale(), 2.5);
       V.Assign(nullptr);
       EXPECT_EQ(V.ObjectsCount(), 0);
     }},
    {"only selectable objects join the selection",
     [](TPictorVect& V) {
       const int32_t a = V.AddNewObject(), b = V.AddNewObject();
       // Visible alone leaves out the selectable flag, so b must be refused below.
       V.GetObj(b)->Flags = ievfVisible;
       int fired = 0;
       V.OnSelectObject = [&](TObject*) { ++fired; };
       V.AddSelObject(a);
       V.AddToSelection(b);
       EXPECT_EQ(V.Selection(), std::vector<int32_t>{a});
       EXPECT_TRUE(V.IsSelObject(IEV_LAST) == false);
       V.UnSelObject(b);
       // Only adding a has fired so far: refusing b and unselecting b, which was not selected,
       // change nothing and stay silent.
       EXPECT_EQ(fired, 1);
       V.UnSelObject(a);
       V.ClearSelection();
       // Unselecting a fires the second time, and ClearSelection the third although the selection
       // is already empty.
       EXPECT_EQ(fired, 3);
       EXPECT_TRUE(V.Selection().empty());
     }},
    {"handles outside the objects raise",
     [](TPictorVect& V) {
       EXPECT_THROW(V.GetObj(0), EListError);
       EXPECT_THROW(V.GetObj(IEV_LAST), EListError);
       V.AddNewObject();
       EXPECT_THROW(V.GetObj(1), EListError);
       EXPECT_THROW(V.GetObj(-5), EListError);
       // GetObj answers IEV_ALL with nullptr, but a setter raises for it.
       EXPECT_THROW(V.SetObjPenWidth(IEV_ALL, 2), EListError);
       EXPECT_THROW(V.SetObjPenWidth(7, 2), EListError);
     }},
    {"polyline points are kept one to one, repeats dropped",
     [](TPictorVect& V) {
       const int32_t a = V.AddNewObject();
       V.SetObjKind(a, iekPOLYLINE);
       // The second point repeats the first and goes, leaving three. X runs from -4 to 30 and Y
       // from 5 to 20, which gives both the rectangle and the base box.
       V.SetObjPolylinePoints(a, {{10, 20}, {10, 20}, {30, 5}, {-4, 8}});
       const TIEVObjectRec* o = V.GetObj(a);
       ASSERT_EQ(o->PolyCount(), 3);
       EXPECT_EQ((std::vector<int32_t>{o->X1, o->Y1, o->X2, o->Y2}), (std::vector<int32_t>{-4, 5, 30, 20}));
       EXPECT_EQ((std::vector<int32_t>{o->PolyBaseX1, o->PolyBaseY1, o->PolyBaseX2, o->PolyBaseY2}),
                 (std::vector<int32_t>{-4, 5, 30, 20}));
     }},
};

// Each row starts from a new view, so rows share no objects, slots or counters and their order
// does not matter.
TEST(VectModel, EdgeCases) {
  for (const ModelCase& c : kModelCases) {
    SCOPED_TRACE(c.Name);
    TPictorVect v(nullptr);
    c.Check(v);
  }
}

// Fills every owned part of a record so that a shallow copy would show.
void FillOwned(TPictorVect& V, int32_t h, TIEVObjectKind Kind) {
  // The kind is set first because SetObjKind may create an empty text or a default font, which
  // later steps then replace.
  V.SetObjKind(h, Kind);
  TIEVObjectRec* o = V.GetObj(h);
  o->Name = "name";
  // For a memo the text must precede the formats, since SetObjText discards them. The four indexes
  // match the four letters, and the last two point at record 1, the one named below.
  if (Kind == iekMEMO) {
    V.SetObjText(h, "memo");
    o->MemoCharFormat = std::vector<int32_t>{0, 0, 1, 1};
    o->MemoFormats = TIETextFormatList(2);
    (*o->MemoFormats)[1].SetFontName("Serif");
  } else {
    V.SetObjText(h, "text");
  }
  o->CurvePoints = {0.1, 0.2, 0.3, 0.4};
  o->SoftShadow->Radius = 5;
  o->PolyPoints = {{1, 2}, {3, 4}};
  // The kind is the seed, so the test can build the expected picture again; this bitmap itself
  // dies at the end of the function.
  auto p = Picture(4, 4, uint8_t(Kind));
  V.SetObjBitmap(h, p.get());
}

// The original and a copy made inside the source both travel to two targets, one by CopyObjectsTo
// and one by Assign. Whatever is changed in the source afterwards must not appear in them.
TEST(VectModel, CopiesAreIndependentOfTheirSource) {
  for (TIEVObjectKind kind : {iekTEXT, iekLINELABEL, iekMEMO, iekPOLYLINE, iekBITMAP}) {
    SCOPED_TRACE(int(kind));
    TPictorVect src(nullptr), viaCopyTo(nullptr), viaAssign(nullptr);
    const int32_t h = src.AddNewObject();
    FillOwned(src, h, kind);
    src.GetObj(h)->MemoHasBitmap = kind == iekMEMO;
    const int32_t same = src.AddObjectCopy(*src.GetObj(h));
    src.CopyObjectsTo(&viaCopyTo);
    viaAssign.Assign(&src);
    TIEVObjectRec* o = src.GetObj(h);
    // Taken by value from the untouched copy before the original is altered, so it keeps what the
    // targets should hold.
    const auto expected = *src.GetObj(same);
    // Mutate the source's owned parts, then free them altogether.
    o->Name[0] = 'X';
    if (o->Text) (*o->Text)[0] = 'X';
    if (o->Font) o->Font->lfFaceName[0] = 'X';
    if (o->MemoFormats) (*o->MemoFormats)[1].SetFontName("Changed");
    if (!o->CurvePoints.empty()) o->CurvePoints[0] = 9;
    if (!o->PolyPoints.empty()) o->PolyPoints[0].X = 99;
    o->SoftShadow->Radius = 1;
    TIEBitmap* pic = src.GetSharedBitmap(o->BitmapIndex);
    // Flipping one byte of the source's picture would break the comparison below if a target still
    // pointed at it.
    if (pic) static_cast<uint8_t*>(pic->Scanline(0))[0] ^= 0xFF;
    for (TPictorVect* dst : {&viaCopyTo, &viaAssign}) {
      ASSERT_EQ(dst->ObjectsCount(), 2);
      for (int32_t i = 0; i < 2; ++i) {
        const TIEVObjectRec* c = dst->GetObj(i);
        EXPECT_EQ(c->Name, "name");
        EXPECT_EQ(c->Text, expected.Text);
        EXPECT_EQ(FaceOf(c), FaceOf(&expected));
        EXPECT_EQ(c->CurvePoints, expected.CurvePoints);
        EXPECT_EQ(c->PolyPoints.size(), expected.PolyPoints.size());
        if (!c->PolyPoints.empty()) {
          EXPECT_EQ(c->PolyPoints[0].X, 1);
        }
        EXPECT_EQ(c->SoftShadow->Radius, 5);
        if (c->MemoFormats) {
          EXPECT_EQ((*c->MemoFormats)[1].GetFontName(), "Serif");
        }
        // Only the bitmap and memo kinds bring their picture along; the other kinds were given one
        // too but arrive without.
        const bool hasPicture = kind == iekBITMAP || kind == iekMEMO;
        TIEBitmap* cp = dst->GetSharedBitmap(c->BitmapIndex);
        EXPECT_EQ(cp != nullptr, hasPicture);
        if (cp) {
          auto p = Picture(4, 4, uint8_t(kind));
          EXPECT_TRUE(IEBitmapsEqual(cp, p.get()));
        }
      }
    }
    // With the source's records freed, a target that borrowed any of them would now read dead
    // memory.
    src.RemoveAllObjects();
    EXPECT_EQ(viaAssign.GetObj(1)->Name, "name");
  }
}

// A length makes the view the owner of a block, while a bare pointer stays the caller's. Object a
// takes the second way and b the first, so removal must treat them differently.
TEST(VectModel, UserDataIsOwnedOnlyWithALength) {
  TPictorVect v(nullptr);
  static char callers[4] = "abc";
  const int32_t a = v.AddNewObject(), b = v.AddNewObject();
  v.SetObjUserData(a, callers);  // stays the caller's: freeing it would crash under ASan
  void* block = std::malloc(8);
  std::memset(block, 1, 8);
  v.SetObjUserData(b, block);
  v.SetObjUserDataLen(b, 8);
  const int32_t c = v.AddObjectCopy(*v.GetObj(b));
  EXPECT_EQ(v.GetObj(c)->UserData, nullptr);  // never copied
  v.RemoveAllObjects();                       // frees the owned block once (a leak or a double free shows)
}

}  // namespace vect_model_test
