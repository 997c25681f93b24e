// The "IEV" block: round trips of every kind, blocks of older versions made
// by hand in Python, and damaged blocks that must leave the view untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "imagelib/filters/iezlib.h"
#include "imagelib/proc/pictorproc.h"
#include "imagelib/vect/ievect.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

namespace vect_stream_test {

// The probe imports zlib and struct as well as starting the interpreter, so a Python without
// either module also counts as missing. Tests hand the result to VELMORA_REQUIRE_PEER before they
// call HandMade or run Python themselves.
bool HavePython() { return vtest::RunCommand("/usr/bin/python3 -c 'import zlib, struct'").Ok(); }

// Runs the block script with the case name as its argument and takes its raw standard output as
// the block. The check is an EXPECT because gtest's ASSERT macros need a function returning void;
// after a failed run the caller still gets whatever was printed, next to a recorded failure that
// shows the script's error text.
std::vector<uint8_t> HandMade(const std::string& Case) {
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/imagelib/vect_stream_blocks.py";
  auto r = vtest::RunCommand("/usr/bin/python3 " + vtest::ShellQuote(script) + " " + vtest::ShellQuote(Case));
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  return r.Stdout;
}

std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& Bytes) {
  auto s = std::make_unique<TMemoryStream>();
  // An empty vector may return null from data(), so nothing is written for it. The empty stream
  // this leaves is a real input: the prefix test starts with a block of 0 bytes.
  if (!Bytes.empty()) s->WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  // Writing leaves the position at the end, so without the rewind a load would find no bytes.
  s->SetPosition(0);
  return s;
}

// Copies the bytes out because the stream and its memory end with this function. Two results can
// be compared with ==, which is how the failure tests prove that a view has not changed.
std::vector<uint8_t> Saved(TPictorVect& V) {
  TMemoryStream s;
  V.SaveObjectsToStream(&s);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// Builds a repeatable picture whose bytes depend on column, row and seed, so swapped rows, shifted
// bytes or mixed-up pictures show in a comparison. With seed 3, byte 2 of row 1 is 3 + 10 + 11 =
// 24; larger sums wrap at 256.
std::unique_ptr<TIEBitmap> Picture(int32_t W, int32_t H, uint8_t Seed, bool Alpha) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->Scanline(y));
    // Here x counts bytes, three for each 24-bit pixel, while the alpha loop below counts pixels.
    for (int32_t x = 0; x < W * 3; ++x) row[x] = uint8_t(Seed + x * 5 + y * 11);
  }
  // The alpha channel is touched only when asked for, because ExpectSameObject also compares
  // whether each picture has one. The values written next vary by pixel: at width 6 and height 5
  // they run from 0 to 5 * 40 + 4 = 204, without wrapping.
  if (Alpha) b->AlphaChannel()->Full = false;
  if (Alpha)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) static_cast<uint8_t*>(b->AlphaChannel()->Scanline(y))[x] = uint8_t(x * 40 + y);
  return b;
}

// Fixed values fill everything but face, height and color, so two formats made here differ in just
// those three.
TIETextFormatRec Format(const char* Face, int32_t Height, TColor Color) {
  TIETextFormatRec f;
  f.SetFontName(Face);
  f.FontHeight = Height;
  f.FontStyle = 5;
  f.FontColor = Color;
  f.BackColor = 0x102030;
  f.BackStyle = 1;
  f.Alignment = 3;
  f.UseCount = 2;
  return f;
}

// A view holding one object of every kind with every field away from its
// default.
void FillEveryKind(TPictorVect& V) {
  // The two pictures differ in size, seed and alpha, so a memo that came back with the bitmap
  // object's picture, or the other way round, would fail the comparison.
  auto pic = Picture(6, 5, 3, true), memoPic = Picture(4, 4, 90, false);
  // Starts at kind 0 on purpose, to see what saving does with it. On an empty view the object of
  // kind k also gets handle k, which the round trip and the WriteObject test rely on.
  for (int k = 0; k <= iekLINELABEL; ++k) {
    const int32_t h = V.AddNewObject();
    V.SetObjKind(h, TIEVObjectKind(k));
    TIEVObjectRec* o = V.GetObj(h);
    // Lines, rulers, polylines and labelled lines keep their drawing
    // direction; every other kind is kept ordered.
    if (k == iekLINE || k == iekRULER || k == iekPOLYLINE || k == iekLINELABEL)
      o->X1 = 100 + k, o->Y1 = 90 - k, o->X2 = 10 * k, o->Y2 = 5;
    else
      o->X1 = 10 * k, o->Y1 = 5, o->X2 = 100 + k, o->Y2 = 90 - k;
    // Several values carry k, here 100 + k and further down the name, tag, flags and pen, so a
    // record read into the wrong object is noticed even where the kinds have the same fields.
    o->Transparency = 100 + k;
    o->KeepAspect = true;
    o->BeginShape = 1, o->EndShape = 2, o->ShapeWidth = 13, o->ShapeLength = 27;
    o->LabelBrushColor = 0x445566, o->LabelBrushStyle = bsCross, o->LabelPosition = 0;
    o->PenColor = 0x0A0B0C + k, o->PenStyle = psDot, o->PenWidth = 4 + k;
    o->BrushColor = 0x112233, o->BrushStyle = bsSolid;
    // True for boxes alone, yet compared for every kind, so both values of the flag are covered.
    o->BoxHighlight = k == iekBOX;
    o->ArcStart = 0.25, o->ArcEnd = 4.5;
    o->TextAlign = 2, o->TextAutoSize = true;
    o->Name = "object " + std::to_string(k);
    o->Tag = 1000 + k;
    o->Flags = uint8_t(7 + k);
    o->TextEditable = false;
    o->SoftShadow->Enabled = true, o->SoftShadow->Radius = 2.5, o->SoftShadow->OffsetX = -3,
    o->SoftShadow->OffsetY = 6;
    if (k == iekTEXT || k == iekLINELABEL) {
      V.SetObjText(h, "text of " + std::to_string(k));
      V.SetObjFontName(h, "Liberation Serif");
      V.SetObjFontHeight(h, -17);
      o->CurvePoints = {0, 0.5, 0.5, 0, 1, 0.5};
      o->CharAngle = 120;
    }
    if (k == iekBITMAP) {
      V.SetObjBitmap(h, pic.get());
      o->BitmapBorder = true;
    }
    if (k == iekMEMO) {
      V.SetObjText(h, "ab\ncd");
      // One format index per character of "ab\ncd", the line break included: a and b use format 0,
      // the break and c use format 1, and d uses format 0 again. A change of the text needs a list
      // of the same length.
      o->MemoCharFormat = std::vector<int32_t>{0, 0, 1, 1, 0};
      o->MemoFormats = TIETextFormatList{Format("Sans", -12, 0xFF), Format("Serif", -30, 0xFF00)};
      o->UniformFormat = false;
      o->MemoLineSpacing = 3, o->MemoBorderColor = 0x777777, o->MemoBorderStyle = psDash;
      // ExpectSameObject looks at a memo's picture only when MemoHasBitmap is set, so the flag and
      // the SetObjBitmap call below belong together.
      o->MemoFixedHeight = 14, o->MemoHasBitmap = true;
      o->MemoMarginLeft = 1.5, o->MemoMarginTop = 2.5, o->MemoMarginRight = 3.5, o->MemoMarginBottom = 4.5;
      o->MemoCharBrushStyle = bsClear;
      V.SetObjBitmap(h, memoPic.get());
    }
    if (k == iekRULER) o->RulerUnit = ieuMILLIMETERS, o->RulerType = 0, V.SetObjFontHeight(h, 33);
    if (k == iekPOLYLINE) {
      V.SetObjPolylinePoints(h, {{3, 4}, {50, 9}, {20, 70}});
      o->PolyClosed = true;
      // Replaces the coordinates set at the top of the loop. The points span 3 to 50 by 4 to 70
      // while the box is 200 by 100, so the base box cannot be mistaken for the object's rectangle
      // and is compared on its own.
      o->X1 = 0, o->Y1 = 0, o->X2 = 200, o->Y2 = 100;  // scaled away from the base box
    }
    if (k == iekANGLE) {
      o->AnglePoints[0] = {5, 6}, o->AnglePoints[1] = {70, 8}, o->AnglePoints[2] = {-1000000, 0};
      V.SetObjFontHeight(h, 21);
    }
  }
  // The block comes from malloc and is handed to the view without being freed here. Its three
  // bytes have no terminator, so the length has to be given in a call of its own.
  void* data = std::malloc(3);
  std::memcpy(data, "xyz", 3);
  V.SetObjUserData(1, data);
  V.SetObjUserDataLen(1, 3);
  V.SetMeasureScale(0.75);
}

// Compares two objects that may have different handles in different views. Fields shared by every
// kind come first, then those tied to a kind. ASSERT guards each dereference and index; when it
// fails it leaves just this function, and the calling test goes on.
void ExpectSameObject(TPictorVect& A, int32_t HA, TPictorVect& B, int32_t HB) {
  const TIEVObjectRec& a = *A.GetObj(HA);
  const TIEVObjectRec& b = *B.GetObj(HB);
  EXPECT_EQ(std::vector<int32_t>({a.X1, a.Y1, a.X2, a.Y2}), std::vector<int32_t>({b.X1, b.Y1, b.X2, b.Y2}));
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Transparency, b.Transparency);
  EXPECT_EQ(a.KeepAspect, b.KeepAspect);
  EXPECT_EQ(a.UserDataLen, b.UserDataLen);
  // Most objects have no user data, and memcmp must not be given a null pointer even for zero
  // bytes.
  if (a.UserDataLen > 0) {
    EXPECT_EQ(std::memcmp(a.UserData, b.UserData, size_t(a.UserDataLen)), 0);
  }
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Tag, b.Tag);
  EXPECT_EQ(a.PenColor, b.PenColor);
  EXPECT_EQ(a.PenStyle, b.PenStyle);
  EXPECT_EQ(a.PenWidth, b.PenWidth);
  EXPECT_EQ(a.BrushColor, b.BrushColor);
  EXPECT_EQ(a.BrushStyle, b.BrushStyle);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.BoxHighlight, b.BoxHighlight);
  EXPECT_EQ(a.TextEditable, b.TextEditable);
  EXPECT_EQ(a.SoftShadow->Enabled, b.SoftShadow->Enabled);
  // Floating point values are compared exactly, here and below. Test values such as 2.5, 0.25 and
  // 4.5 have exact binary forms, so any difference means the stored value was altered.
  EXPECT_EQ(a.SoftShadow->Radius, b.SoftShadow->Radius);
  EXPECT_EQ(a.SoftShadow->OffsetX, b.SoftShadow->OffsetX);
  EXPECT_EQ(a.SoftShadow->OffsetY, b.SoftShadow->OffsetY);
  // FillEveryKind sets many fields on objects whose kind has no use for them, such as ArcStart on
  // a box. The groups below limit each check to the kinds listed, so a new field needs its check
  // in the right group.
  const uint8_t k = a.Kind;
  if (k == iekLINE || k == iekLINELABEL) {
    EXPECT_EQ(a.BeginShape, b.BeginShape);
    EXPECT_EQ(a.EndShape, b.EndShape);
    EXPECT_EQ(a.ShapeWidth, b.ShapeWidth);
    EXPECT_EQ(a.ShapeLength, b.ShapeLength);
  }
  if (k == iekLINELABEL) {
    EXPECT_EQ(a.LabelBrushColor, b.LabelBrushColor);
    EXPECT_EQ(a.LabelBrushStyle, b.LabelBrushStyle);
    EXPECT_EQ(a.LabelPosition, b.LabelPosition);
  }
  if (k == iekARC) {
    EXPECT_EQ(std::vector<double>({a.ArcStart, a.ArcEnd}), std::vector<double>({b.ArcStart, b.ArcEnd}));
  }
  if (k == iekBITMAP || (k == iekMEMO && a.MemoHasBitmap)) {
    EXPECT_EQ(a.BitmapBorder, b.BitmapBorder);
    // The slot numbers themselves are not compared, since each view numbers its own pictures. What
    // has to match is the picture behind the slot: its pixel format, whether it has alpha, and its
    // content.
    TIEBitmap* pa = A.GetSharedBitmap(a.BitmapIndex);
    TIEBitmap* pb = B.GetSharedBitmap(b.BitmapIndex);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pa->PixelFormat(), pb->PixelFormat());
    EXPECT_EQ(pa->HasAlphaChannel(), pb->HasAlphaChannel());
    EXPECT_TRUE(IEBitmapsEqual(pa, pb));
  }
  if (k == iekTEXT || k == iekLINELABEL || k == iekMEMO) {
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.TextAlign, b.TextAlign);
    EXPECT_EQ(a.TextAutoSize, b.TextAutoSize);
  }
  if (k == iekTEXT || k == iekLINELABEL) {
    EXPECT_EQ(a.CurvePoints, b.CurvePoints);
    EXPECT_EQ(a.CharAngle, b.CharAngle);
  }
  if (k == iekTEXT || k == iekLINELABEL || k == iekMEMO || k == iekRULER || k == iekANGLE) {
    ASSERT_TRUE(a.Font && b.Font);
    // Compares the whole structure byte by byte, so even the characters after the end of the face
    // name have to come back unchanged.
    EXPECT_EQ(std::memcmp(&*a.Font, &*b.Font, sizeof(LOGFONT)), 0);
  }
  if (k == iekMEMO) {
    EXPECT_EQ(a.MemoCharFormat, b.MemoCharFormat);
    ASSERT_TRUE(a.MemoFormats && b.MemoFormats);
    // The sizes have to agree before the loop, which indexes both lists by the length of the
    // first.
    ASSERT_EQ(a.MemoFormats->size(), b.MemoFormats->size());
    for (size_t i = 0; i < a.MemoFormats->size(); ++i) {
      EXPECT_TRUE((*a.MemoFormats)[i].SameFormat((*b.MemoFormats)[i]));
      // The use count is checked next to SameFormat so that a lost count is reported by itself.
      EXPECT_EQ((*a.MemoFormats)[i].UseCount, (*b.MemoFormats)[i].UseCount);
    }
    EXPECT_EQ(a.UniformFormat, b.UniformFormat);
    EXPECT_EQ(a.MemoLineSpacing, b.MemoLineSpacing);
    EXPECT_EQ(a.MemoBorderColor, b.MemoBorderColor);
    EXPECT_EQ(a.MemoBorderStyle, b.MemoBorderStyle);
    EXPECT_EQ(a.MemoFixedHeight, b.MemoFixedHeight);
    EXPECT_EQ(a.MemoHasBitmap, b.MemoHasBitmap);
    EXPECT_EQ(std::vector<double>({a.MemoMarginLeft, a.MemoMarginTop, a.MemoMarginRight, a.MemoMarginBottom}),
              std::vector<double>({b.MemoMarginLeft, b.MemoMarginTop, b.MemoMarginRight, b.MemoMarginBottom}));
    EXPECT_EQ(a.MemoCharBrushStyle, b.MemoCharBrushStyle);
  }
  if (k == iekRULER) {
    EXPECT_EQ(a.RulerUnit, b.RulerUnit);
    EXPECT_EQ(a.RulerType, b.RulerType);
  }
  if (k == iekPOLYLINE) {
    ASSERT_EQ(a.PolyPoints.size(), b.PolyPoints.size());
    for (size_t i = 0; i < a.PolyPoints.size(); ++i) {
      EXPECT_EQ(a.PolyPoints[i].X, b.PolyPoints[i].X);
      EXPECT_EQ(a.PolyPoints[i].Y, b.PolyPoints[i].Y);
    }
    EXPECT_EQ(std::vector<int32_t>({a.PolyBaseX1, a.PolyBaseY1, a.PolyBaseX2, a.PolyBaseY2}),
              std::vector<int32_t>({b.PolyBaseX1, b.PolyBaseY1, b.PolyBaseX2, b.PolyBaseY2}));
    EXPECT_EQ(a.PolyClosed, b.PolyClosed);
  }
  if (k == iekANGLE)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a.AnglePoints[i].X, b.AnglePoints[i].X);
      EXPECT_EQ(a.AnglePoints[i].Y, b.AnglePoints[i].Y);
    }
}

// Saves a view with every kind and loads it into one that already holds an object. The expected
// count leaves no room for that older object, so a load replaces the content instead of adding to
// it.
TEST(VectStream, RoundTripKeepsEveryKindAndField) {
  TPictorVect src(nullptr), dst(nullptr);
  FillEveryKind(src);
  dst.AddNewObject();
  TMemoryStream s;
  src.SaveObjectsToStream(&s);
  s.SetPosition(0);
  ASSERT_TRUE(dst.LoadObjectsFromStream(&s));
  // Kind 0 is not a drawable object and comes back as nothing.
  ASSERT_EQ(dst.ObjectsCount(), src.ObjectsCount() - 1);
  EXPECT_EQ(dst.MeasureScale(), 0.75);
  // Kind 0 is dropped on the way, so each later object moves down by one: source handle 1 becomes
  // handle 0, handle 2 becomes 1, and so on.
  for (int32_t h = 1; h < src.ObjectsCount(); ++h) {
    SCOPED_TRACE("kind " + std::to_string(src.GetObj(h)->Kind));
    ExpectSameObject(src, h, dst, h - 1);
  }
  // The default picture and the loaded pictures: nothing lost, nothing extra.
  EXPECT_NE(dst.GetSharedBitmap(dst.GetObj(IEV_DEFAULT)->BitmapIndex), nullptr);
}

// Pins the layout of a saved block without objects: four letters at 0, the length at 4, the scale
// as a double at 8, two 32-bit numbers at 16 and 20, and compressed data from 24 on.
TEST(VectStream, EmptyBlockIsHeaderAndADeflatedZero) {
  VELMORA_REQUIRE_PEER(HavePython(), "python3 is not installed");
  TPictorVect v(nullptr);
  const auto bytes = Saved(v);
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IEVM");
  int32_t len, n, count;
  double scale;
  // The fields are copied out with memcpy because a byte vector cannot portably be read through an
  // int32_t or double pointer.
  std::memcpy(&len, &bytes[4], 4);
  std::memcpy(&scale, &bytes[8], 8);
  std::memcpy(&n, &bytes[16], 4);
  std::memcpy(&count, &bytes[20], 4);
  // The length counts the entire block, including the letters and the length field itself.
  EXPECT_EQ(size_t(len), bytes.size());
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(count, 0);  // the default picture alone is not written
  // The 12 bytes are a zlib stream of four zero bytes: 2 of header, 4 of checksum and 6 of data.
  // The data takes 3 bits to open the block, four 8-bit codes and a 7-bit end code, 42 bits in
  // total, rounded up to 6 bytes.
  EXPECT_EQ(bytes.size(), 24u + 12u);
  // Python's zlib inflates the data, so the check does not depend on the library's own reader
  // accepting what its writer produced.
  auto r = vtest::RunCommand(
      "/usr/bin/python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))'",
      30000, std::vector<uint8_t>(bytes.begin() + 24, bytes.end()));
  ASSERT_TRUE(r.Ok()) << r.Stderr;
  EXPECT_EQ(r.Stdout, std::vector<uint8_t>(4, 0));
}

// Two objects use one picture in the source, and the target has sharing switched off. After the
// load both still point to one slot with a reference count of 2, and the target's setting is still
// off: the stored relation wins without changing the option.
TEST(VectStream, SharedSlotComesBackSharedWithoutSharing) {
  TPictorVect src(nullptr), dst(nullptr);
  auto p = Picture(5, 5, 1, false);
  for (int i = 0; i < 2; ++i) {
    const int32_t h = src.AddNewObject();
    src.SetObjKind(h, iekBITMAP);
    src.SetObjBitmap(h, p.get());
  }
  dst.ShareBitmaps = false;
  TMemoryStream s;
  src.SaveObjectsToStream(&s);
  s.SetPosition(0);
  ASSERT_TRUE(dst.LoadObjectsFromStream(&s));
  EXPECT_FALSE(dst.ShareBitmaps);
  const int32_t slot = dst.GetObj(0)->BitmapIndex;
  EXPECT_EQ(dst.GetObj(1)->BitmapIndex, slot);
  EXPECT_EQ(dst.SharedBitmapRefCount(slot), 2);
}

// Each row pairs a block the script can build with a check of the view loaded from it. An ASSERT
// inside a check ends that lambda alone, so the remaining rows still run.
TEST(VectStream, HandMadeOlderVersions) {
  VELMORA_REQUIRE_PEER(HavePython(), "python3 is not installed");
  struct Case {
    const char* Name;
    std::function<void(TPictorVect& V)> Check;
  };
  const Case cases[] = {
      {"v1",
       [](TPictorVect& V) {
         EXPECT_EQ(V.MeasureScale(), 3.0);
         ASSERT_EQ(V.ObjectsCount(), 1);
         const TIEVObjectRec* o = V.GetObj(0);
         EXPECT_EQ(o->Kind, iekLINE);
         EXPECT_EQ((std::vector<int32_t>{o->X1, o->Y1, o->X2, o->Y2}), (std::vector<int32_t>{1, 2, 30, 40}));
         EXPECT_EQ(o->Name, "obj1");
         EXPECT_EQ(o->Transparency, 255);
         EXPECT_EQ(o->SoftShadow->Radius, 3.0);
         EXPECT_EQ(o->SoftShadow->OffsetX, 2);
         EXPECT_TRUE(o->TextEditable);
         EXPECT_EQ(o->EndShape, 2);
         EXPECT_EQ(o->ShapeLength, 21);
       }},
      {"v2",
       [](TPictorVect& V) {
         ASSERT_EQ(V.ObjectsCount(), 1);
         TIEBitmap* p = V.GetSharedBitmap(V.GetObj(0)->BitmapIndex);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->Width(), 3);
         EXPECT_EQ(p->Height(), 2);
         EXPECT_EQ(static_cast<uint8_t*>(p->Scanline(1))[2], 30);
       }},
      {"v9",
       [](TPictorVect& V) {
         EXPECT_EQ(V.MeasureScale(), 1.5);
         TIEBitmap* p = V.GetSharedBitmap(V.GetObj(0)->BitmapIndex);
         ASSERT_NE(p, nullptr);
         ASSERT_TRUE(p->HasAlphaChannel());
         EXPECT_EQ(static_cast<uint8_t*>(p->AlphaChannel()->Scanline(1))[0], 1);  // stored last row first
         EXPECT_EQ(static_cast<uint8_t*>(p->AlphaChannel()->Scanline(0))[3], 8);
       }},
      {"veq",
       [](TPictorVect& V) {
         TIEBitmap* p = V.GetSharedBitmap(V.GetObj(0)->BitmapIndex);
         ASSERT_NE(p, nullptr);
         EXPECT_FALSE(p->HasAlphaChannel());
         EXPECT_EQ(V.GetObj(0)->Transparency, 200);
         EXPECT_EQ(V.GetObj(0)->SoftShadow->Radius, 4.5);
       }},
      {"vgt",
       [](TPictorVect& V) {
         const TIEVObjectRec* o = V.GetObj(0);
         EXPECT_EQ(o->Text, "hello");
         EXPECT_EQ(o->CurveCount(), 0);
         EXPECT_EQ(o->CharAngle, -10);
         EXPECT_EQ(o->TextAlign, 2);
         EXPECT_EQ(std::string(o->Font->lfFaceName), "Serif");
       }},
      {"vB",
       [](TPictorVect& V) {
         const TIEVObjectRec* o = V.GetObj(0);
         EXPECT_EQ(o->Text, "ab");
         ASSERT_TRUE(o->MemoCharFormat.has_value());
         // Two characters, hence two entries, both pointing at the single format in the list.
         EXPECT_EQ(*o->MemoCharFormat, (std::vector<int32_t>{0, 0}));
         ASSERT_EQ(o->MemoFormats->size(), 1u);
         EXPECT_EQ((*o->MemoFormats)[0].GetFontName(), "Sans");
         EXPECT_EQ((*o->MemoFormats)[0].Alignment, 3);
         EXPECT_EQ(o->MemoBorderColor, 0x123456);
         EXPECT_EQ(o->MemoFixedHeight, 9);
         EXPECT_FALSE(o->MemoHasBitmap);
       }},
      {"v40",
       [](TPictorVect& V) {
         const TIEVObjectRec* o = V.GetObj(0);
         EXPECT_EQ(o->RulerUnit, ieuMILLIMETERS);
         EXPECT_EQ(o->RulerType, 0);
         ASSERT_TRUE(o->Font.has_value());
         EXPECT_EQ(o->Font->lfHeight, 12);
         EXPECT_EQ(std::string(o->Font->lfFaceName), "Arial");
       }},
      {"nested",
       [](TPictorVect& V) {
         // A nested group is flattened in order: the objects tagged 10, 11 and 12 take handles 0
         // to 2, and the one tagged 20 follows at handle 3.
         ASSERT_EQ(V.ObjectsCount(), 4);
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(V.GetObj(i)->Kind, iekLINE);
           EXPECT_EQ(V.GetObj(i)->Tag, 10 + i);
         }
         EXPECT_EQ(V.GetObj(3)->Tag, 20);
       }},
      {"bad-picture-index",
       [](TPictorVect& V) {
         // A picture index that leads nowhere does not fail the load, unlike the lying counts
         // tested below. The objects are kept and their index becomes -1.
         ASSERT_EQ(V.ObjectsCount(), 2);
         EXPECT_EQ(V.GetObj(0)->BitmapIndex, -1);
         EXPECT_EQ(V.GetObj(1)->BitmapIndex, -1);
         EXPECT_EQ(*V.GetObj(1)->MemoCharFormat, (std::vector<int32_t>{0, 0}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new view for each row keeps objects, pictures and scale of one block out of the next
    // check.
    TPictorVect v(nullptr);
    auto s = StreamOf(HandMade(c.Name));
    ASSERT_TRUE(v.LoadObjectsFromStream(s.get()));
    c.Check(v);
  }
}

// An unknown signature makes the load return false, whereas a damaged block throws. The same view
// goes through all four attempts and has to keep its one object.
TEST(VectStream, RefusedVersionChangesNothing) {
  VELMORA_REQUIRE_PEER(HavePython(), "python3 is not installed");
  TPictorVect v(nullptr);
  v.AddNewObject();
  // Just the first four bytes are replaced, so the signature alone decides. Current blocks start
  // with "IEVM", so "IEVN" is one letter beyond; the others cover a digit 0, a wrong third letter
  // and lower case.
  for (const char* bytes : {"IEVN", "IEV0", "IEX1", "iev1"}) {
    std::vector<uint8_t> block = HandMade("vN");
    std::memcpy(block.data(), bytes, 4);
    auto s = StreamOf(block);
    EXPECT_FALSE(v.LoadObjectsFromStream(s.get())) << bytes;
    EXPECT_EQ(v.ObjectsCount(), 1);
  }
}

// A view with objects, a picture, sharing off and a scale; after a failed
// load it must save exactly as before.
void ExpectUnchangedAfterFailure(const std::vector<uint8_t>& Block, const std::string& What) {
  TPictorVect v(nullptr);
  auto p = Picture(3, 3, 7, false);
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekBITMAP);
  v.SetObjBitmap(h, p.get());
  v.AddNewObject();
  // The scale of 4 and the switched-off sharing differ from what a loader might set on its way, so
  // a value that is not put back shows up.
  v.SetMeasureScale(4);
  v.ShareBitmaps = false;
  const auto before = Saved(v);
  // The default object's slot is remembered separately because its picture is not part of a saved
  // block, so comparing the saved bytes would miss a change there. The same goes for the sharing
  // option.
  const int32_t defaultSlot = v.GetObj(IEV_DEFAULT)->BitmapIndex;
  auto s = StreamOf(Block);
  EXPECT_THROW(v.LoadObjectsFromStream(s.get()), Exception) << What;
  EXPECT_EQ(Saved(v), before) << What;
  EXPECT_FALSE(v.ShareBitmaps) << What;
  EXPECT_EQ(v.MeasureScale(), 4) << What;
  EXPECT_EQ(v.GetObj(IEV_DEFAULT)->BitmapIndex, defaultSlot) << What;
}

// Cuts a block with every kind at each possible length, so the data ends once inside every field.
// The loop stops before the full length, which would load. Lengths 0 to 3 do not even hold a whole
// signature and still have to throw, not return false.
TEST(VectStream, EveryPrefixRaisesAndLeavesTheViewAlone) {
  TPictorVect src(nullptr);
  FillEveryKind(src);
  const auto block = Saved(src);
  for (size_t n = 0; n < block.size(); ++n)
    ExpectUnchangedAfterFailure(std::vector<uint8_t>(block.begin(), block.begin() + n), "prefix " + std::to_string(n));
}

// These blocks are complete in themselves but announce counts or lengths that do not fit their
// data. Each has to raise and leave the view as it was.
TEST(VectStream, LyingCountsRaiseAndLeaveTheViewAlone) {
  VELMORA_REQUIRE_PEER(HavePython(), "python3 is not installed");
  for (const char* c : {"lying-object-count", "lying-name", "negative-name", "lying-slots", "lying-nested",
                        "lying-alpha", "short-alpha"})
    ExpectUnchangedAfterFailure(HandMade(c), c);
}

TEST(VectStream, ReadObjectAddsOneRecordOrAGroup) {
  TPictorVect src(nullptr), dst(nullptr);
  FillEveryKind(src);
  TMemoryStream s;
  src.WriteObject(&s, 6);
  src.WriteObject(&s, IEV_DEFAULT);  // writes nothing
  src.WriteObject(&s, 0);            // kind 0: a group of no records
  s.SetPosition(0);
  // The first read gives the new object's handle, 0 in an empty view. The second reads the empty
  // group and gives IEV_NONE. Ending exactly at the end of the stream shows that the group was
  // consumed and that writing the default object added no bytes. The letter M is the version
  // letter of current blocks.
  EXPECT_EQ(dst.ReadObject(&s, 'M', true), 0);
  EXPECT_EQ(dst.ReadObject(&s, 'M', true), IEV_NONE);
  EXPECT_EQ(s.Position(), s.Size());
  ExpectSameObject(src, 6, dst, 0);
}

}  // namespace vect_stream_test
