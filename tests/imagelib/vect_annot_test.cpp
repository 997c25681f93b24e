// Imaging annotation marks copied into a vector view as objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "imagelib/core/ieannot.h"
#include "imagelib/core/ieview.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Classes.h"

namespace vect_annot_test {

void PutU32(TIEImagingObject& M, int32_t Offset, uint32_t V) {
  // Writes the low byte first, whatever the machine's byte order. Attributes must already reach to
  // Offset + 3.
  for (int i = 0; i < 4; ++i) M.Attributes[size_t(Offset + i)] = uint8_t(V >> (8 * i));
}

// A mark of Type with bounds (10, 20, 60, 50), colour 1 = red 0x11, green
// 0x22, blue 0x33, colour 2 = red 0xAA, green 0xBB, blue 0xCC, width 5.
std::unique_ptr<TIEImagingObject> Mark(uint32_t Type, bool Highlight = false) {
  auto m = std::make_unique<TIEImagingObject>();
  m->SetMarkType(Type);
  m->SetBounds(TRect(10, 20, 60, 50));
  // The attribute bytes run blue, green, red. TColor keeps red in its low byte, so colour 1 is
  // 0x332211 in CheckObjects.
  const uint8_t c1[4] = {0x33, 0x22, 0x11, 0}, c2[4] = {0xCC, 0xBB, 0xAA, 0};
  std::memcpy(&m->Attributes[20], c1, 4);
  std::memcpy(&m->Attributes[24], c2, 4);
  // Offset 28 holds the highlight flag and offset 36 the line width.
  PutU32(*m, 28, Highlight ? 1 : 0);
  PutU32(*m, 36, 5);
  return m;
}

// One mark of each type, and marks lacking what their object needs.
void FillMarks(TIEImagingAnnot& annot) {
  // CheckObjects finds the objects by index, so the order of the marks here is part of the test. A
  // mark put in between shifts the ones after it.
  auto image = Mark(1);
  image->Image = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
  annot.Marks.push_back(std::move(image));
  auto line = Mark(3, true);
  // Points are relative to the top left of the mark's bounds: (1, 2) becomes (11, 22) in the view.
  line->Points = {{1, 2}, {30, 25}};
  annot.Marks.push_back(std::move(line));
  auto freehand = Mark(4);
  freehand->Points = {{0, 0}, {5, 9}, {20, 3}};
  annot.Marks.push_back(std::move(freehand));
  annot.Marks.push_back(Mark(5, true));
  annot.Marks.push_back(Mark(6));
  auto text = Mark(7);
  // From offset 48 on the attributes follow the LOGFONT layout: height at 48, weight at 64,
  // underline at 69 and face name at 76. The height is given in points.
  PutU32(*text, 48, 12);
  PutU32(*text, 64, 700);
  text->Attributes[69] = 1;
  // The 11 bytes carry no terminator, so the name ends correctly only if the bytes after it are
  // zero.
  std::memcpy(&text->Attributes[76], "Courier New", 11);
  text->Text = std::string("one\r\ntwo");
  annot.Marks.push_back(std::move(text));
  auto note = Mark(10);
  PutU32(*note, 48, 9);
  note->Text = std::string("note");
  annot.Marks.push_back(std::move(note));
  annot.Marks.push_back(Mark(2));  // not drawn: no object
  // Marks lacking what their object needs add nothing.
  auto shortLine = Mark(3);
  shortLine->Points = {{1, 1}};
  annot.Marks.push_back(std::move(shortLine));
  annot.Marks.push_back(Mark(4));
  annot.Marks.push_back(Mark(1));
}

// The marks of FillMarks as objects: the conversion table.
void CheckObjects(TPictorVect& v) {
  // Eleven marks give seven objects, as four add nothing. On a wrong count the assertion leaves
  // this function before GetObj is asked for an object that is not there.
  ASSERT_EQ(v.ObjectsCount(), 7);
  const TColor c1 = 0x332211, c2 = 0xCCBBAA;
  struct Expect {
    TIEVObjectKind Kind;
    TRect Rect;
    TColor Pen;
    int32_t Width;
    int32_t Transparency;
  };
  // A -1 marks a pen colour or width that is not compared. The highlighted line gets transparency
  // 127, but the highlighted box keeps 255 and is flagged by BoxHighlight instead. The polyline's
  // rectangle is the extent of its points, (10, 20) to (30, 29), not the mark's bounds.
  const Expect expected[] = {
      {iekBITMAP, TRect(10, 20, 60, 50), -1, -1, 255},
      {iekLINE, TRect(11, 22, 40, 45), c1, 5, 127},
      {iekPOLYLINE, TRect(10, 20, 30, 29), c1, 5, 255},
      {iekBOX, TRect(10, 20, 60, 50), c1, 5, 255},
      {iekBOX, TRect(10, 20, 60, 50), -1, -1, 255},
      {iekMEMO, TRect(10, 20, 60, 50), c1, -1, 255},
      {iekMEMO, TRect(10, 20, 60, 50), c2, -1, 255},
  };
  for (int32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const TIEVObjectRec* o = v.GetObj(i);
    const Expect& e = expected[i];
    EXPECT_EQ(o->Kind, e.Kind);
    EXPECT_EQ((std::vector<int32_t>{o->X1, o->Y1, o->X2, o->Y2}),
              (std::vector<int32_t>{e.Rect.Left, e.Rect.Top, e.Rect.Right, e.Rect.Bottom}));
    if (e.Pen != -1) {
      EXPECT_EQ(o->PenColor, e.Pen);
    }
    if (e.Width != -1) {
      EXPECT_EQ(o->PenWidth, e.Width);
    }
    EXPECT_EQ(o->Transparency, e.Transparency);
  }
  EXPECT_NE(v.GetSharedBitmap(v.GetObj(0)->BitmapIndex), nullptr);
  EXPECT_EQ(v.GetObj(1)->EndShape, 0);
  ASSERT_EQ(v.GetObj(2)->PolyCount(), 3);
  EXPECT_EQ(v.GetObj(2)->PolyPoints[1].X, 15);
  EXPECT_EQ(v.GetObj(2)->PolyPoints[1].Y, 29);
  EXPECT_TRUE(v.GetObj(3)->BoxHighlight);
  EXPECT_EQ(v.GetObj(3)->BrushStyle, bsClear);
  // The filled box takes colour 1 as its brush and has no outline, while the hollow one above uses
  // it for the pen.
  EXPECT_EQ(v.GetObj(4)->BrushColor, c1);
  EXPECT_EQ(v.GetObj(4)->BrushStyle, bsSolid);
  EXPECT_EQ(v.GetObj(4)->PenStyle, psClear);
  const TIEVObjectRec* memo = v.GetObj(5);
  EXPECT_EQ(memo->Text, "one\ntwo");
  // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels; the minus sign means character height in a
  // LOGFONT. The note's 9 points give -12 in the same way.
  EXPECT_EQ(memo->Font->lfHeight, -16);
  EXPECT_EQ(std::string(memo->Font->lfFaceName), "Courier New");
  EXPECT_EQ(memo->Font->lfWeight, 700);
  EXPECT_TRUE(memo->Font->lfUnderline);
  EXPECT_EQ(memo->BrushStyle, bsClear);
  EXPECT_EQ(memo->BrushColor, 0xFFFFFF);
  EXPECT_EQ(memo->MemoBorderStyle, psClear);
  EXPECT_TRUE(memo->UniformFormat);
  const TIEVObjectRec* n = v.GetObj(6);
  EXPECT_EQ(n->Font->lfHeight, -12);
  // In a note colour 1 fills the background and colour 2 is the text; a plain text mark has colour
  // 1 as its text and no fill.
  EXPECT_EQ(n->BrushColor, c1);
  EXPECT_EQ(n->BrushStyle, bsSolid);
}

TEST(VectAnnotations, EachMarkTypeBecomesItsObject) {
  const int32_t savedDpi = IEScreenDpiY;
  // Font heights are converted with this global, so it is fixed at 96 for the copy to give the
  // same pixels on every machine, then put back for the other tests.
  IEScreenDpiY = 96;
  TIEImagingAnnot annot;
  FillMarks(annot);
  TPictorVect v(nullptr);
  annot.CopyToTPictorVect(&v);
  IEScreenDpiY = savedDpi;
  CheckObjects(v);
}

TEST(VectAnnotations, MarksThroughATiffFileBecomeTheSameObjects) {
  // Our TIFF writer keeps the marks in tag 32932 (as libtiff's tiffdump
  // sees it); loaded through the I/O component they give the same objects.
  const int32_t savedDpi = IEScreenDpiY;
  IEScreenDpiY = 96;
  // The process id in the name keeps test processes running at the same time from sharing a file.
  const std::string file =
      (std::filesystem::temp_directory_path() / ("vect_annot_" + std::to_string(getpid()) + ".tif")).string();
  {
    TPictorIO out(nullptr);
    out.WorkBitmap()->Allocate(80, 60, ie24RGB);
    out.WorkBitmap()->Fill(clWhite);
    FillMarks(*out.Params()->GetImagingAnnot());
    out.SaveToFile(file);
  }
  // popen gives a stream even when the tool cannot be run. Sending the error output along puts the
  // shell's message into the listing, which the failed search for the tag then prints.
  FILE* dump = popen(("tiffdump '" + file + "' 2>&1").c_str(), "r");
  ASSERT_NE(dump, nullptr);
  std::string listing;
  char buf[512];
  while (fgets(buf, sizeof buf, dump)) listing += buf;
  pclose(dump);
  EXPECT_NE(listing.find("32932"), std::string::npos) << listing;
  TPictorIO in(nullptr);
  in.LoadFromFile(file);
  // The marks are in memory once the load returns, so the file can go before they are checked.
  std::filesystem::remove(file);
  ASSERT_NE(in.Params()->ImagingAnnotations, nullptr);
  TPictorVect v(nullptr);
  in.Params()->ImagingAnnotations->CopyToTPictorVect(&v);
  IEScreenDpiY = savedDpi;
  // The image mark without image is not stored; its object was never made.
  CheckObjects(v);
}

TEST(VectAnnotations, NoTargetIsAnError) {
  TIEImagingAnnot annot;
  // The mark is one that would give an object, so the copy has something to add when it finds no
  // target.
  annot.Marks.push_back(Mark(5));
  EXPECT_THROW(annot.CopyToTPictorVect(nullptr), EInvalidOperation);
}

}  // namespace vect_annot_test
