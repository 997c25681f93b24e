// The TIFF structure: IFD chains with their loops and bad links, the value
// rules of both byte orders, every fetch bounded by the stream, the
// maker-note copy and the EXIF/GPS field table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/tiff_fixture.h"

namespace tiff_tags_test_cpp {

using tiff_fixture::TiffBuilder;

struct Ctx {
  std::string Bytes;
  TIEMemStream Stream;
  TTIFFIFDContext C;
  explicit Ctx(const TiffBuilder& B) : Bytes(B.Str()), Stream(Bytes.data(), int32_t(Bytes.size())) {
    C.LittleEndian = B.le;
    C.Stream = &Stream;
  }
  uint32_t First() const {
    const auto* p = reinterpret_cast<const uint8_t*>(Bytes.data()) + 4;
    return C.LittleEndian ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                          : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }
};

// A chain of N one-entry IFDs (tag 256 = the page number).
std::vector<uint32_t> Chain(TiffBuilder& B, int N) {
  std::vector<uint32_t> at;
  for (int i = 0; i < N; i++) at.push_back(B.AddIFD({B.Long(256, {uint32_t(i)})}));
  return at;
}

TEST(TiffStructure, ChainEndsAtLoopsAndBadLinks) {
  struct Case {
    const char* Name;
    int Pages;
    int LinkTo;  // -1 none, >= 0 index of an IFD, else a raw offset (negated)
    int Expected;
  } cases[] = {
      {"plain chain", 3, -1, 3},
      {"last links to itself", 3, 2, 3},
      {"last links back to the first", 3, 0, 3},
      {"last links back to the middle", 3, 1, 3},
      {"link into the header", 2, -4 - 1000, 2},
      {"link past the end", 2, -100000 - 1000, 2},
  };
  for (const Case& c : cases) {
    for (bool le : {true, false}) {
      TiffBuilder b(le);
      const auto at = Chain(b, c.Pages);
      if (c.LinkTo >= 0) b.LinkLastTo(at[size_t(c.LinkTo)]);
      else if (c.LinkTo < -1) b.LinkLastTo(uint32_t(-(c.LinkTo + 1000)));
      Ctx x(b);
      int32_t pages = -1;
      EXPECT_FALSE(IETIFFLoadIFD(-1, x.First(), x.C, pages)) << c.Name;
      EXPECT_EQ(pages, c.Expected) << c.Name << (le ? " II" : " MM");
      // Every page of the chain loads with its own entries.
      for (int p = 0; p < c.Expected; p++) {
        ASSERT_TRUE(IETIFFLoadIFD(p, x.First(), x.C, pages)) << c.Name << " page " << p;
        EXPECT_EQ(IETIFFGetTagValue(x.C, 256, -1), p) << c.Name;
      }
    }
  }
}

TEST(TiffStructure, PagePastTheEndLoadsNothing) {
  TiffBuilder b;
  Chain(b, 3);
  Ctx x(b);
  int32_t pages = 0;
  EXPECT_FALSE(IETIFFLoadIFD(5, x.First(), x.C, pages));
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(x.C.IFD.empty());
}

TEST(TiffStructure, EntriesAreCutToTheStream) {
  TiffBuilder b;
  b.AddIFD({b.Long(256, {7}), b.Long(257, {9}), b.Long(258, {8})});
  // The count claims 200 entries; only the three written lie in the stream.
  b.bytes[8] = 200;
  Ctx x(b);
  int32_t pages = 0;
  ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
  EXPECT_EQ(x.C.NumTags, 3);
  EXPECT_EQ(IETIFFGetTagValue(x.C, 257, 0), 9);
}

TEST(TiffStructure, ShortValuesReadAlikeInBothByteOrders) {
  for (bool le : {true, false}) {
    TiffBuilder b(le);
    // BitsPerSample holds a fourth value beyond its count of 3.
    b.AddIFD({b.Short(256, {1234}), b.Short(297, {3, 12}), b.Raw(258, 3, 3, b.U16s({8, 16, 24, 99})),
              b.Long(273, {70000})});
    Ctx x(b);
    int32_t pages = 0;
    ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
    EXPECT_EQ(IETIFFGetTagValue(x.C, 256, 0), 1234);
    EXPECT_EQ(IETIFFGetTagValueN(x.C, 297, 0), 3);
    EXPECT_EQ(IETIFFGetTagValueN(x.C, 297, 1), 12);
    EXPECT_EQ(IETIFFGetTagValueN(x.C, 258, 2), 24);
    EXPECT_EQ(IETIFFGetTagValue(x.C, 273, 0), 70000);
    std::vector<int32_t> v;
    EXPECT_EQ(IETIFFGetTagArray(x.C, v, 258), 3);
    EXPECT_EQ(v, (std::vector<int32_t>{8, 16, 24}));
    EXPECT_EQ(IETIFFGetTagArray(x.C, v, 297), 2);
    EXPECT_EQ(v, (std::vector<int32_t>{3, 12}));
    // Past the count, and absent tags.
    EXPECT_EQ(IETIFFGetTagValueN(x.C, 297, 2), 0);
    EXPECT_EQ(IETIFFGetTagValueN(x.C, 258, 3), 0);
    EXPECT_EQ(IETIFFGetTagValue(x.C, 999, -5), -5);
    EXPECT_EQ(IETIFFGetTagArray(x.C, v, 999), 0);
  }
}

TEST(TiffStructure, ValuesOutsideTheStreamReadAsNothing) {
  TiffBuilder b;
  std::vector<uint8_t> ten(10, 'x');
  b.AddIFD({b.Raw(273, 4, 1000, {0, 0, 0, 0}), b.Raw(270, 2, 10, b.U32s({0x7fff0000})),
            b.Raw(282, 5, 1, b.U32s({0xfffffff0})), b.Raw(258, 3, 5, b.U32s({4000})),
            b.Raw(34675, 7, 100000, b.U32s({8}))});
  // Out-of-line values whose offsets point past the end: build them by hand.
  Ctx x(b);
  int32_t pages = 0;
  ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
  std::vector<int32_t> v;
  EXPECT_EQ(IETIFFGetTagArray(x.C, v, 273), 0);
  EXPECT_TRUE(v.empty());
  std::string s = "old";
  IETIFFGetString(x.C, 270, s);
  EXPECT_EQ(s, "");
  EXPECT_EQ(IETIFFGetRational(x.C, 282), 0.0);
  EXPECT_EQ(IETIFFGetTagValueN(x.C, 258, 1), 0);
  EXPECT_TRUE(IETIFFGetTagData(x.C, 34675).empty());
}

TEST(TiffStructure, RationalsStringsAndWideStrings) {
  for (bool le : {true, false}) {
    TiffBuilder b(le);
    std::vector<uint8_t> xp = {'T', 0, 'e', 0, 's', 0, 't', 0, 0, 0};
    b.AddIFD({b.Ascii(270, "Hello"), b.Ascii(271, "ab"),
              b.Raw(282, 5, 2, b.Rationals({{300, 0}, {-7, 2}})),
              b.Raw(318, 10, 1, b.Rationals({{-3, 4}})), b.Raw(40091, 1, 10, xp)});
    Ctx x(b);
    int32_t pages = 0;
    ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
    std::string s;
    IETIFFGetString(x.C, 270, s);
    EXPECT_EQ(s, "Hello");
    IETIFFGetString(x.C, 271, s);  // count 3, in the entry
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(IETIFFGetRational(x.C, 282), 0.0);  // a zero denominator: unknown
    // RATIONAL is unsigned: the numerator -7 is 4294967289.
    EXPECT_EQ(IETIFFGetRationalN(x.C, 282, 1), 4294967289.0 / 2);
    EXPECT_EQ(IETIFFGetRationalN(x.C, 282, 2), 0.0);  // past the count
    EXPECT_EQ(IETIFFGetRational(x.C, 318), -0.75);
    std::u16string w;
    IETIFFGetWideString(x.C, 40091, w);
    EXPECT_EQ(w, u"Test");
  }
}

// A maker note of three entries: a SHORT in the entry, ten bytes out of line
// (offset from the TIFF start), and one whose data lies past the stream.
std::vector<uint8_t> MakerNote(TiffBuilder& b, uint32_t DataAt, uint16_t BadType = 7) {
  std::vector<uint8_t> m = b.U16s({3});
  auto add = [&](std::vector<uint8_t> v) { m.insert(m.end(), v.begin(), v.end()); };
  add(b.U16s({1, 3})), add(b.U32s({1})), add(b.U16s({5, 0}));
  add(b.U16s({2, BadType})), add(b.U32s({10, DataAt}));
  add(b.U16s({3, 7})), add(b.U32s({10, 0x7ffffff0}));
  return m;
}

TEST(TiffStructure, MakerNoteCopiesItsEntriesAndTheirData) {
  for (bool le : {true, false}) {
    TiffBuilder b(le);
    const uint32_t data = b.AddData({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    const std::vector<uint8_t> note = MakerNote(b, data);
    b.AddIFD({b.Raw(37500, 7, uint32_t(note.size()), note)});
    Ctx x(b);
    int32_t pages = 0;
    ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
    TIETagsHandler h;
    IETIFFLoadTagsHandler(x.C, 37500, &h);
    // Two entries copied (the third one's data is outside the stream), the
    // count says so, and the data follows the table.
    ASSERT_EQ(h.Context().NumTags, 2);
    const uint8_t* mem = static_cast<const uint8_t*>(h.Data().Memory());
    ASSERT_EQ(h.Data().Size(), 2 + 2 * 12 + 10);
    EXPECT_EQ(mem[0], 2);
    EXPECT_EQ(mem[2 + 12], 2);  // tag of the second entry, little-endian
    const uint32_t at = IEGetU32LE(mem + 2 + 12 + 8);
    EXPECT_EQ(at, 2u + 24u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem + at), 10), "0123456789");
  }
}

TEST(TiffStructure, MakerNoteThatIsNoDirectoryLeavesTheHandlerEmpty) {
  TiffBuilder b;
  const std::vector<uint8_t> note = MakerNote(b, 8, 99);
  b.AddIFD({b.Raw(37500, 7, uint32_t(note.size()), note)});
  Ctx x(b);
  int32_t pages = 0;
  ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
  TIETagsHandler h;
  h.Data().WriteBuffer("old", 3);
  IETIFFLoadTagsHandler(x.C, 37500, &h);
  EXPECT_EQ(h.Data().Size(), 0);
  EXPECT_EQ(h.Context().NumTags, 0);
}

TEST(TiffStructure, VersionBytesAndText) {
  std::string t, b;
  IEVersionBytesToText(std::string("\x02\x02\x00\x00", 4), t);
  EXPECT_EQ(t, "2.2.0.0");
  IEVersionTextToBytes("2.3.x.255", b);
  EXPECT_EQ(b, std::string("\x02\x03\x00\xff", 4));
}

TEST(TiffStructure, ExifAndGpsFieldsFromTheTable) {
  TiffBuilder b(false);
  b.AddIFD({b.Raw(0, 1, 4, {2, 2, 0, 0}), b.Ascii(1, "N"), b.Raw(2, 5, 3, b.Rationals({{51, 1}, {30, 1}, {15, 10}})),
            b.Ascii(19, "S"), b.Ascii(21, "W"), b.Ascii(29, "2026:12:12")});
  Ctx x(b);
  int32_t pages = 0;
  ASSERT_TRUE(IETIFFLoadIFD(0, x.First(), x.C, pages));
  TIOParamsVals p(nullptr);
  IETIFFReadFieldTags(x.C, IETIFFGPSTags(), p);
  EXPECT_EQ(p.EXIFGPSVersionID, "2.2.0.0");
  EXPECT_EQ(p.EXIFGPSLatitudeRef, "N");
  EXPECT_EQ(p.EXIFGPSLatitude[2], 1.5);
  EXPECT_EQ(p.EXIFGPSDestLatitudeRef, "S");
  EXPECT_EQ(p.EXIFGPSDestLongitudeRef, "W");
  EXPECT_EQ(p.EXIFGPSDateStamp, "2026:12:12");
  EXPECT_EQ(p.EXIFGPSAltitude, 0.0);
}

}  // namespace tiff_tags_test_cpp
