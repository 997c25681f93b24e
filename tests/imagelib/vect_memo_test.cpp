// The memo format table: finding equal formats, counting their uses and
// compacting the table with the characters' indexes renumbered.
#include <gtest/gtest.h>

#include <vector>

#include "imagelib/vect/ietextc.h"

namespace vect_memo_test {

TIETextFormatRec Format(const char* Face, int32_t Height, uint8_t Style = 0) {
  TIETextFormatRec f;
  f.SetFontName(Face);
  f.FontHeight = Height;
  f.FontStyle = Style;
  return f;
}

TEST(VectMemo, FormatsAreEqualByEverythingButTheUseCount) {
  TIETextFormatList formats{Format("Sans", -12), Format("Sans", -12, 1), Format("Serif", -12)};
  formats[1].UseCount = 5;
  TIETextFormatRec probe = Format("Sans", -12, 1);
  probe.UseCount = 99;
  EXPECT_EQ(IEFindFormat(formats, probe), 1);
  EXPECT_EQ(IEFindFormat(formats, Format("Sans", -13)), -1);
  TIETextFormatRec colour = Format("Sans", -12);
  colour.BackColor = 1;
  EXPECT_EQ(IEFindFormat(formats, colour), -1);
  colour.BackColor = 0;
  colour.Alignment = 3;
  EXPECT_EQ(IEFindFormat(formats, colour), -1);
  EXPECT_EQ(Format(std::string(300, 'x').c_str(), 1).GetFontName().size(), 255u);
}

TEST(VectMemo, UseCountsAndCompactingRenumber) {
  TIETextFormatList formats;
  std::vector<int32_t> chars(5, 0);
  const TIETextFormatRec a = Format("A", -10), b = Format("B", -10), c = Format("C", -10);
  // Characters: a b c c a; the table grows in order of first use.
  const TIETextFormatRec given[] = {a, b, c, c, a};
  for (int32_t i = 0; i < 5; ++i) IESetCharFormat(formats, chars, i, given[i]);
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 1, 2, 2, 0}));
  EXPECT_EQ((std::vector<int32_t>{formats[0].UseCount, formats[1].UseCount, formats[2].UseCount}),
            (std::vector<int32_t>{2, 1, 2}));
  // Character 1 is deleted: its format's count goes, the table keeps it until compacted.
  --formats[1].UseCount;
  chars.erase(chars.begin() + 1);
  IECompactFormats(formats, chars);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].GetFontName(), "A");
  EXPECT_EQ(formats[1].GetFontName(), "C");
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 1, 1, 0}));
  // Removing the first record renumbers every index above it.
  formats[0].UseCount = 0;
  chars = {1, 1};
  IECompactFormats(formats, chars);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(chars, (std::vector<int32_t>{0, 0}));
}

TEST(VectMemo, RecordIs280BytesFieldByField) {
  TIETextFormatRec f = Format("Liberation Sans", -24, 0x0B);
  f.UseCount = 7;
  f.FontColor = 0x00112233;
  f.BackColor = 0x00445566;
  f.BackStyle = 1;
  f.Alignment = 2;
  TMemoryStream s;
  f.WriteTo(&s);
  ASSERT_EQ(s.Size(), 280);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(GetU32LE(p), 7u);
  EXPECT_EQ(p[4], 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 5), 15), "Liberation Sans");
  EXPECT_EQ(int32_t(GetU32LE(p + 260)), -24);
  EXPECT_EQ(p[264], 0x0B);
  EXPECT_EQ(GetU32LE(p + 268), 0x00112233u);
  EXPECT_EQ(GetU32LE(p + 272), 0x00445566u);
  EXPECT_EQ(p[276], 1);
  EXPECT_EQ(p[277], 2);
  s.SetPosition(0);
  TIETextFormatRec back;
  back.ReadFrom(&s);
  EXPECT_TRUE(back.SameFormat(f));
  EXPECT_EQ(back.UseCount, 7);
}

}  // namespace vect_memo_test
