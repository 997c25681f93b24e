// Imaging annotations of TIFF tag 32932: writing, reading back, and data
// that is cut short or lacks the blocks its marks need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/ieannot.h"
#include "imagelib/core/ieview.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/tiff_fixture.h"
#include "tests/support/PictureLimits.h"

namespace annot_test_cpp {

using Bytes = std::vector<uint8_t>;

// Fixes the screen resolution the annotation texts are scaled by.
struct ScreenDpi {
  int32_t oldX = IEScreenDpiX, oldY = IEScreenDpiY;
  ScreenDpi(int32_t x, int32_t y) { IEScreenDpiX = x, IEScreenDpiY = y; }
  ~ScreenDpi() { IEScreenDpiX = oldX, IEScreenDpiY = oldY; }
};

std::unique_ptr<TIEImagingObject> Mark(uint32_t type, TRect bounds) {
  auto m = std::make_unique<TIEImagingObject>();
  m->SetMarkType(type);
  m->SetBounds(bounds);
  for (int i = 20; i < TIEImagingObject::AttributesSize; ++i) m->Attributes[size_t(i)] = uint8_t(i * 7);
  return m;
}

// A list of one mark of every kind.
void FillAllKinds(TIEImagingAnnot& a) {
  auto image = Mark(1, TRect(1, 2, 6, 5));
  image->Image = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      auto* p = static_cast<uint8_t*>(image->Image->Scanline(y)) + 3 * x;
      p[0] = uint8_t(x * 40), p[1] = uint8_t(y * 80), p[2] = uint8_t(x + y);
    }
  a.Marks.push_back(std::move(image));
  auto line = Mark(3, TRect(10, 20, 110, 220));
  line->Points = {TPoint(0, 0), TPoint(100, -5)};
  a.Marks.push_back(std::move(line));
  auto freehand = Mark(4, TRect(0, 0, 50, 50));
  freehand->Points = {TPoint(1, 2), TPoint(3, 4), TPoint(5, 6), TPoint(-7, 8), TPoint(9, 10)};
  a.Marks.push_back(std::move(freehand));
  a.Marks.push_back(Mark(5, TRect(3, 3, 30, 30)));
  a.Marks.push_back(Mark(6, TRect(4, 4, 40, 40)));
  auto text = Mark(7, TRect(0, 0, 200, 40));
  text->Text = "Hello";
  text->SetFontHeight(-24);
  a.Marks.push_back(std::move(text));
  auto note = Mark(10, TRect(5, 5, 90, 60));
  note->Text = "A note, longer";
  note->SetFontHeight(13);
  a.Marks.push_back(std::move(note));
  a.Marks.push_back(Mark(99, TRect(7, 7, 8, 8)));
}

Bytes Saved(const TIEImagingAnnot& a) {
  Bytes b;
  a.SaveToBuffer(b);
  return b;
}

TEST(ImagingAnnot, SavesAHollowRectangleIn268Bytes) {
  TIEImagingAnnot a;
  EXPECT_TRUE(Saved(a).empty());
  a.Marks.push_back(Mark(5, TRect(1, 2, 3, 4)));
  const Bytes b = Saved(a);
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(GetU32LE(b.data()), 0u);
  EXPECT_EQ(GetU32LE(b.data() + 4), 1u);
  // The default "OiGroup" block: type 2, size 12, name, length 2, "0".
  EXPECT_EQ(GetU32LE(b.data() + 8), 2u);
  EXPECT_EQ(GetU32LE(b.data() + 12), 12u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 16), 8), std::string("OiGroup\0", 8));
  EXPECT_EQ(GetU32LE(b.data() + 24), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 28), 2), std::string("0\0", 2));
  // The attribute record after the two default blocks.
  EXPECT_EQ(GetU32LE(b.data() + 52), 5u);
  EXPECT_EQ(GetU32LE(b.data() + 56), 164u);
  EXPECT_EQ(std::memcmp(b.data() + 60, a.Marks[0]->Attributes.data(), 164), 0);
  // The mark's own index block ends the data: "0" for mark 0.
  EXPECT_EQ(GetU32LE(b.data() + 246), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 254), 8), std::string("OiIndex\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 266), 2), std::string("0\0", 2));
}

TEST(ImagingAnnot, RoundTripKeepsEveryMark) {
  ScreenDpi dpi(96, 96);
  TIEImagingAnnot a;
  FillAllKinds(a);
  const Bytes b = Saved(a);
  TIEImagingAnnot back;
  back.LoadFromBuffer(b.data(), int32_t(b.size()));
  ASSERT_EQ(back.GetCount(), a.GetCount());
  for (int i = 0; i < a.GetCount(); ++i) {
    const TIEImagingObject& m = *a.Marks[size_t(i)];
    const TIEImagingObject& r = *back.Marks[size_t(i)];
    EXPECT_EQ(r.Attributes, m.Attributes) << i;  // the font height too, at 96 dpi
    EXPECT_EQ(r.Points, m.Points) << i;
    EXPECT_EQ(r.Text, m.Text) << i;
    EXPECT_EQ(bool(r.Image), bool(m.Image)) << i;
    if (m.Image && r.Image) {
      ASSERT_EQ(r.Image->Width(), 5);
      ASSERT_EQ(r.Image->Height(), 3);
      for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(r.Image->Scanline(y), m.Image->Scanline(y), 15), 0) << y;
    }
  }
  // Loading appends; Assign copies deeply.
  back.LoadFromBuffer(b.data(), int32_t(b.size()));
  EXPECT_EQ(back.GetCount(), 2 * a.GetCount());
  TIEImagingAnnot copy;
  copy.Assign(&a);
  a.Clear();
  EXPECT_EQ(Saved(copy), b);
}

// Hand-made data: head, then records.
struct Builder {
  Bytes b;
  explicit Builder(uint32_t flag) { U32(0), U32(flag); }
  void U32(uint32_t v) {
    uint8_t x[4];
    PutU32LE(x, v);
    b.insert(b.end(), x, x + 4);
  }
  void Attributes(uint32_t type) {
    U32(5), U32(164);
    Bytes a(164, 0);
    PutU32LE(a.data(), type);
    PutU32LE(a.data() + 48, uint32_t(-30));
    b.insert(b.end(), a.begin(), a.end());
  }
  void Block(uint32_t type, const char* name, const Bytes& data, bool longHead) {
    U32(type), U32(12);
    char n[8] = {};
    std::memcpy(n, name, std::strlen(name));
    b.insert(b.end(), n, n + 8);
    U32(uint32_t(data.size()));
    if (longHead) U32(0xDEADBEEF);
    b.insert(b.end(), data.begin(), data.end());
  }
};

Bytes U32s(std::initializer_list<uint32_t> v) {
  Builder x(0);
  x.b.clear();
  for (uint32_t i : v) x.U32(i);
  return x.b;
}

Bytes TextBlock(uint32_t scale, const std::string& text) {
  Bytes d = U32s({0, 1000, scale, uint32_t(text.size())});
  d.insert(d.end(), text.begin(), text.end());
  d.push_back(0);
  return d;
}

TEST(ImagingAnnot, ReadsHandMadeData) {
  ScreenDpi dpi(96, 96);
  struct Case {
    const char* name;
    Bytes data;
    std::vector<uint32_t> types;
    std::vector<int> points;  // per mark
    int fontHeight;           // of the last mark
    std::vector<TPoint> firstPoints = {};
  };
  std::vector<Case> cases;
  {
    Builder x(0);  // 16-byte named-block heads
    x.Attributes(3);
    x.Block(6, "OiAnoDat", U32s({2, 2, 1, 2, 3, 4}), true);
    x.Attributes(0);  // type 0: no mark
    x.Attributes(4);
    x.Block(2, "OiGroup", {'g', 0}, true);
    cases.push_back({"long heads, type 0 skipped", x.b, {3, 4}, {2, 0}, -30, {TPoint(1, 2), TPoint(3, 4)}});
  }
  {
    Builder x(1);
    x.Attributes(3);
    x.Block(6, "OiAnoDat", U32s({9, 1000, 1, 2, 3, 4}), false);  // count beyond the block: cut
    x.U32(77), x.U32(0);                                         // unknown record: head only
    x.Attributes(7);
    x.Block(6, "OiAnText", TextBlock(0, "kept"), false);
    cases.push_back({"scale 0 keeps the height", x.b, {3, 7}, {2, 0}, -30, {TPoint(1, 2), TPoint(3, 4)}});
  }
  {
    Builder x(1);
    x.Attributes(8);
    x.Block(6, "OiAnText", TextBlock(1500, "half"), false);
    cases.push_back({"scale 1500 at 96 dpi halves the height", x.b, {8}, {0}, -15});
  }
  {
    Builder x(1);
    x.Attributes(1);
    x.Block(6, "OiDIB", Bytes(60, 0xFF), false);  // not a bitmap: no image
    cases.push_back({"broken picture", x.b, {1}, {0}, -30});
  }
  for (const Case& c : cases) {
    TIEImagingAnnot a;
    a.LoadFromBuffer(c.data.data(), int32_t(c.data.size()));
    ASSERT_EQ(a.GetCount(), int32_t(c.types.size())) << c.name;
    for (size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(a.Marks[i]->MarkType(), c.types[i]) << c.name;
      EXPECT_EQ(a.Marks[i]->PointCount(), c.points[i]) << c.name;
      EXPECT_FALSE(a.Marks[i]->Image) << c.name;
    }
    EXPECT_EQ(a.Marks.back()->FontHeight(), c.fontHeight) << c.name;
    if (!c.firstPoints.empty()) {
      EXPECT_EQ(a.Marks[0]->Points, c.firstPoints) << c.name;
    }
  }
}

TEST(ImagingAnnot, TextStopsAtItsBlock) {
  // The stated length and the missing zero byte would both lead past the
  // block, which ends the data.
  Builder x(1);
  x.Attributes(9);
  Bytes text = U32s({0, 1000, 750, 100});
  text.insert(text.end(), {'a', 'b', 'c'});
  x.Block(6, "OiAnText", text, false);
  const Bytes data = x.b;
  TIEImagingAnnot a;
  a.LoadFromBuffer(data.data(), int32_t(data.size()));
  ASSERT_EQ(a.GetCount(), 1);
  EXPECT_EQ(a.Marks[0]->Text, std::optional<std::string>("abc"));
}

TEST(ImagingAnnot, CutDataKeepsTheMarksBeforeTheCut) {
  ScreenDpi dpi(96, 96);
  TIEImagingAnnot full;
  FillAllKinds(full);
  const Bytes b = Saved(full);
  int last = 0;
  for (size_t cut = 0; cut <= b.size(); ++cut) {
    const Bytes part(b.begin(), b.begin() + long(cut));  // a block of its own: reads past it are caught
    TIEImagingAnnot a;
    a.LoadFromBuffer(part.data(), int32_t(part.size()));
    ASSERT_GE(a.GetCount(), last) << cut;
    ASSERT_LE(a.GetCount(), full.GetCount()) << cut;
    last = a.GetCount();
  }
  EXPECT_EQ(last, full.GetCount());
  TIEImagingAnnot a;
  EXPECT_THROW(a.LoadFromBuffer(b.data(), -1), EReadError);
}

TEST(ImagingAnnot, MarksLackingTheirDataAreNotWritten) {
  TIEImagingAnnot a;
  a.Marks.push_back(Mark(1, TRect(0, 0, 1, 1)));   // image mark without image
  a.Marks.push_back(Mark(7, TRect(0, 0, 1, 1)));   // text mark without text
  EXPECT_TRUE(Saved(a).empty());
  a.Marks.push_back(Mark(5, TRect(0, 0, 1, 1)));
  const Bytes b = Saved(a);
  EXPECT_EQ(b.size(), 268u);
  TIEImagingAnnot back;
  back.LoadFromBuffer(b.data(), int32_t(b.size()));
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.Marks[0]->MarkType(), 5u);
}

}  // namespace annot_test_cpp

namespace annot_test_cpp {

// The parameters own the annotations; the TIFF writer stores them in tag
// 32932 and the reader gives them back to the page's parameters.
TEST(ImagingAnnot, TravelWithTheParametersThroughATiffPage) {
  ScreenDpi dpi(96, 96);
  TIEBitmap src(6, 4, ie24RGB);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&src);
  TIOParamsVals& p = *io.Params();
  EXPECT_EQ(p.ImagingAnnotations, nullptr);
  TIEImagingAnnot* a = p.GetImagingAnnot();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Parent, &p);
  EXPECT_EQ(p.GetImagingAnnot(), a);  // created once
  FillAllKinds(*a);
  const Bytes expect = Saved(*a);

  // Assign copies them deeply; SetDefaults lets them go.
  TIOParamsVals copy(nullptr);
  copy.Assign(&p);
  ASSERT_NE(copy.ImagingAnnotations, nullptr);
  EXPECT_NE(copy.ImagingAnnotations.get(), a);
  EXPECT_EQ(copy.ImagingAnnotations->Parent, &copy);
  EXPECT_EQ(Saved(*copy.ImagingAnnotations), expect);
  TIOParamsVals none(nullptr);
  copy.Assign(&none);
  EXPECT_EQ(copy.ImagingAnnotations, nullptr);
  copy.Assign(&p);
  copy.SetDefaults();
  EXPECT_EQ(copy.ImagingAnnotations, nullptr);

  TMemoryStream ms;
  io.SaveToStreamTIFF(&ms);
  ASSERT_FALSE(io.Aborting);
  // The tag holds the annotation data as BYTEs.
  TIEBitmap back;
  TPictorIO in(nullptr);
  in.SetAttachedIEBitmap(&back);
  ms.SetPosition(0);
  ASSERT_EQ(in.LoadFromStreamTIFF(&ms), 1);
  ASSERT_NE(in.Params()->ImagingAnnotations, nullptr);
  EXPECT_EQ(Saved(*in.Params()->ImagingAnnotations), expect);
  EXPECT_EQ(in.Params()->ImagingAnnotations->Parent, in.Params());

  // A page without marks: none written, and none left from the load before.
  TMemoryStream plain;
  p.ImagingAnnotations->Clear();
  io.SaveToStreamTIFF(&plain);
  const auto* b = static_cast<const uint8_t*>(plain.Memory());
  const Bytes file(b, b + plain.Size());
  const uint8_t tag[4] = {0xA4, 0x80, 1, 0};  // 32932, type BYTE (little-endian)
  EXPECT_EQ(std::search(file.begin(), file.end(), tag, tag + 4), file.end());
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  const Bytes withMarks(m, m + ms.Size());
  EXPECT_NE(std::search(withMarks.begin(), withMarks.end(), tag, tag + 4), withMarks.end());
  plain.SetPosition(0);
  ASSERT_EQ(in.LoadFromStreamTIFF(&plain), 1);
  EXPECT_EQ(in.Params()->ImagingAnnotations, nullptr);
}

}  // namespace annot_test_cpp

namespace annot_test_cpp {

// A packed DIB: the 40-byte header, Colours grey entries, then Pixels.
Bytes Dib(int32_t W, int32_t H, uint16_t Bits, uint32_t Compression, uint32_t Colours, const Bytes& Pixels) {
  Bytes d = U32s({40, uint32_t(W), uint32_t(H), uint32_t(Bits) << 16 | 1, Compression, 0, 7874, 7874, Colours, 0});
  for (uint32_t i = 0; i < Colours; ++i) {
    const uint8_t g = uint8_t(i * 255 / std::max<uint32_t>(Colours - 1, 1));
    d.insert(d.end(), {g, g, g, 0});
  }
  d.insert(d.end(), Pixels.begin(), Pixels.end());
  return d;
}

// Annotation data of one image mark whose "OiDIB" block is Picture.
Bytes ImageMark(const Bytes& Picture) {
  Builder x(1);
  x.Attributes(1);
  x.Block(6, "OiDIB", Picture, false);
  return x.b;
}

// A mark's picture is bounded by the block that carries it: a header that
// declares pixels the block does not hold gives the mark no image (the
// picture memory limit, 32 MB here, would let every one of them through).
TEST(ImagingAnnot, AMarksPictureIsBoundedByItsBlock) {
  vtest::AvailableMemory limit(64 << 20);
  const Bytes rows24 = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,  // bottom row: red, green, blue
                        255, 255, 255, 0, 0, 0, 9, 9, 9, 0, 0, 0};
  // Run-length rows, bottom first: three of index 1 (white), then three of 0.
  const Bytes runs = {3, 1, 0, 0, 3, 0, 0, 1};
  const struct {
    const char* Name;
    Bytes Picture;
    int W, H;  // 0: no image
  } cases[] = {
      {"24 bits, its rows", Dib(3, 2, 24, 0, 0, rows24), 3, 2},
      {"run-length, its runs", Dib(3, 2, 8, 1, 2, runs), 3, 2},
      {"24 bits, 2 x 33554431, no rows", Dib(2, 33554431, 24, 0, 0, Bytes(24, 0)), 0, 0},
      {"2 bits a pixel, 2 x 1000000", Dib(2, 1000000, 2, 0, 4, Bytes(64, 0)), 0, 0},
      {"a video code, 2 x 1000000", Dib(2, 1000000, 24, 0x44495658 /* XVID */, 0, Bytes(64, 0)), 0, 0},
      {"run-length, 1000 x 1000 from one end code", Dib(1000, 1000, 8, 1, 2, {0, 1}), 0, 0},
      {"24 bits, a row short", Dib(3, 3, 24, 0, 0, rows24), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes data = ImageMark(c.Picture);
    ASSERT_LT(data.size(), 1024u);
    TIEImagingAnnot a;
    a.LoadFromBuffer(data.data(), int32_t(data.size()));
    ASSERT_EQ(a.GetCount(), 1);
    EXPECT_EQ(bool(a.Marks[0]->Image), c.W > 0);
    if (c.W > 0 && a.Marks[0]->Image) {
      TIEBitmap* img = a.Marks[0]->Image.get();
      EXPECT_EQ(img->Width(), c.W);
      EXPECT_EQ(img->Height(), c.H);
      EXPECT_EQ(img->GetPixel24(0, 1).rgbtRed, 255);
    } else if (c.W == 0) {
      // Written again, the mark without its picture is left out.
      EXPECT_TRUE(Saved(a).empty());
    }
  }
}

// A TIFF page of a few hundred bytes whose annotation tag holds an image
// mark declaring 2 x 1000000 pixels with no pixel behind them: the page
// loads without the picture and saves as a small file again.
TEST(ImagingAnnot, AnUnbackedMarkPictureNeitherLoadsNorIsSaved) {
  vtest::AvailableMemory limit(64 << 20);
  const Bytes annot = ImageMark(Dib(2, 1000000, 2, 0, 4, Bytes(64, 0)));
  tiff_fixture::TiffBuilder t;
  const uint32_t strip = t.AddData({0x80});
  t.AddIFD({t.Short(256, {1}), t.Short(257, {1}), t.Short(258, {8}), t.Short(259, {1}), t.Short(262, {1}),
            t.Long(273, {strip}), t.Short(277, {1}), t.Short(278, {1}), t.Long(279, {1}),
            t.Raw(32932, 1, uint32_t(annot.size()), annot)});
  ASSERT_LT(t.bytes.size(), 1024u);
  TMemoryStream file;
  file.WriteBuffer(t.bytes.data(), int64_t(t.bytes.size()));
  file.SetPosition(0);
  TIEBitmap page;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&page);
  ASSERT_EQ(io.LoadFromStreamTIFF(&file), 1);
  ASSERT_FALSE(io.Aborting);
  ASSERT_NE(io.Params()->ImagingAnnotations, nullptr);
  ASSERT_EQ(io.Params()->ImagingAnnotations->GetCount(), 1);
  EXPECT_FALSE(io.Params()->ImagingAnnotations->Marks[0]->Image);
  TMemoryStream saved;
  io.SaveToStreamTIFF(&saved);
  ASSERT_FALSE(io.Aborting);
  EXPECT_LT(saved.Size(), 1024);
}

}  // namespace annot_test_cpp
