// The metadata holders: IPTC datasets, XMP blocks, the maker-note tag table
// and the embedded colour profile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/ieicc.h"
#include "imagelib/core/iemarkers.h"
#include "imagelib/io/pictorio.h"

namespace metadata_test_cpp {

using Bytes = std::vector<uint8_t>;

// Takes ints so that computed values such as 0x01 + i can stand in a braced list, where a list of
// uint8_t would reject them as narrowing. Each value keeps only its low byte.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(uint8_t(x));
  return b;
}

// A comes in by value and serves as the result, so the caller's first block stays as it was.
Bytes Concat(Bytes A, const Bytes& More) {
  A.insert(A.end(), More.begin(), More.end());
  return A;
}

// The step of 7 is odd, so the bytes run through all 256 values before repeating; data read back
// from a slightly wrong offset therefore does not compare equal. Filled(40, 1) starts 1, 8, 15.
Bytes Filled(size_t N, uint8_t Seed) {
  Bytes b(N);
  for (size_t i = 0; i < N; i++) b[i] = uint8_t(Seed + i * 7);
  return b;
}

// Copies the item out, so the result stays valid after the list changes. An empty item has a null
// pointer and length 0, which gives an empty vector.
Bytes ItemData(const TIEIPTCInfoList& L, int I) {
  const uint8_t* p = L.GetItemData(I);
  return Bytes(p, p + L.GetItemLength(I));
}

// The "Photoshop 3.0" text, its zero byte and one image resource.
Bytes PhotoshopResource(uint16_t Id, const Bytes& Data) {
  // The text and its zero byte take 14 bytes and the resource mark 4, so the resource number
  // starts at offset 18.
  Bytes b = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8', 'B', 'I', 'M'};
  const uint32_t n = uint32_t(Data.size());
  // The number and the size are big-endian, and the two zero bytes between them are an empty name.
  // The size field thus covers bytes 22 to 25 and the data starts at 26.
  b.insert(b.end(), {uint8_t(Id >> 8), uint8_t(Id), 0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),
                     uint8_t(n)});
  b.insert(b.end(), Data.begin(), Data.end());
  // Odd data gets a padding byte that the size field does not count: 7 bytes of data are stored as
  // 8 with the size still 7.
  if (n & 1) b.push_back(0);
  return b;
}

// ---------------------------------------------------------------------------
// IPTC

TEST(IPTCBlock, SavesTheDocumentedBytes) {
  const Bytes five = {'h', 'e', 'l', 'l', 'o'};
  struct Case {
    const char* Name;
    // Each item is ((record, dataset), data). The numbers are ints so that a case can pass values
    // above 255, such as 0x102, which is written as 2.
    std::vector<std::pair<std::pair<int, int>, Bytes>> Items;
    bool Photoshop;
    // The two forms differ around the datasets. With the header, "hello" gives a size field of 10,
    // five bytes of dataset header and five of text. Without it, the block leads with a seven-byte
    // version dataset and closes with a zero byte. A list with no items gives no bytes in either
    // form, while a list whose items are all skipped still gives the frame.
    Bytes Want;
  } cases[] = {
      {"empty, header", {}, true, {}},
      {"empty, no header", {}, false, {}},
      {"one item, header",
       {{{2, 120}, five}},
       true,
       Concat(B({'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8', 'B', 'I', 'M', 4, 4, 0, 0, 0,
                 0, 0, 10, 0x1C, 2, 120, 0, 5}),
              five)},
      {"one item, no header",
       {{{2, 120}, five}},
       false,
       Concat(Concat(B({0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 120, 0, 5}), five), B({0}))},
      // Only the low byte of the numbers is written; the version and empty
      // items are left out.
      {"skipped items", {{{2, 0}, five}, {{2, 25}, {}}, {{0x102, 0x205}, B({9})}}, false,
       B({0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 5, 0, 1, 9, 0})},
      {"all skipped, header",
       {{{2, 0}, five}},
       true,
       B({'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0, '8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0,
          0})},
      {"all skipped, no header", {{{1, 1}, {}}}, false, B({0x1C, 2, 0, 0, 2, 0, 2, 0})},
  };
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    for (const auto& [rd, data] : c.Items) list.AddItem(rd.first, rd.second, data.data(), int32_t(data.size()));
    // The buffer starts with three bytes of its own, so a save that appended instead of replacing
    // would fail every case, including those that want an empty result.
    Bytes out = {1, 2, 3};
    list.SaveToBuffer(out, c.Photoshop);
    EXPECT_EQ(out, c.Want) << c.Name;
  }
}

TEST(IPTCBlock, LongItemsUseTheExtendedLength) {
  TIEIPTCInfoList list;
  // 40000 does not fit the plain two-byte length, whose top bit marks the extended form. The
  // length is then written as 0x80 0x04, meaning four length bytes follow, and 00 00 9C 40.
  const Bytes big = Filled(40000, 3);
  list.AddItem(2, 116, big.data(), int32_t(big.size()));
  for (bool photoshop : {true, false}) {
    Bytes block;
    list.SaveToBuffer(block, photoshop);
    // The first dataset starts after the 26 bytes of text and resource header, or after the 7
    // bytes of the version dataset.
    const size_t at = photoshop ? 26 : 7;
    ASSERT_GE(block.size(), at + 9);
    EXPECT_EQ(Bytes(block.begin() + long(at), block.begin() + long(at) + 9),
              B({0x1C, 2, 116, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));
    TIEIPTCInfoList back;
    back.LoadFromBuffer(block.data(), int32_t(block.size()));
    const int first = photoshop ? 0 : 1;  // the header-less form leads with the version
    ASSERT_EQ(back.Count(), first + 1) << photoshop;
    EXPECT_EQ(back.GetDataSet(first), 116);
    EXPECT_EQ(ItemData(back, first), big);
  }
}

TEST(IPTCBlock, LoadsDatasetsAndStopsInsideTheBuffer) {
  struct Case {
    const char* Name;
    Bytes Block;
    // Bytes before the first tag are skipped, but after a dataset the next byte must be a tag
    // again: the single 0 in the last case ends the reading although a whole dataset follows it. A
    // dataset whose header or data would run past the end is dropped and the ones before it stay.
    // The length 2^31 is there because it turns negative in a signed 32-bit number.
    std::vector<std::pair<int, Bytes>> Want;  // dataset number and data, record 2
  } cases[] = {
      {"fill run before the tag", B({0x1C, 0x1C, 0x1C, 2, 5, 0, 1, 0x41}), {{5, B({0x41})}}},
      {"leading bytes skipped", B({7, 7, 0x1C, 2, 5, 0, 2, 'a', 'b', 0x1C, 2, 6, 0, 1, 'c'}),
       {{5, B({'a', 'b'})}, {6, B({'c'})}}},
      {"no tag byte", B({1, 2, 3, 4, 5, 6, 7}), {}},
      {"truncated header", B({0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 6, 0}), {{5, B({'a'})}}},
      {"data past the end", B({0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 6, 0, 9, 'x', 'y'}), {{5, B({'a'})}}},
      {"extended length past the end", B({0x1C, 2, 5, 0x80, 4, 0, 0, 0, 3, 'x', 'y'}), {}},
      {"extended length of 2^31", B({0x1C, 2, 5, 0x80, 4, 0x80, 0, 0, 0, 'x', 'y'}), {}},
      {"something else after a dataset", B({0x1C, 2, 5, 0, 1, 'a', 0, 0x1C, 2, 6, 0, 1, 'b'}), {{5, B({'a'})}}},
  };
  for (const Case& c : cases) {
    TIEIPTCInfoList list;
    // This item must be gone after the load, also when the block holds no dataset at all. The load
    // must leave Changed false too, since the list then matches its source.
    list.AddItem(9, 9, "old", 3);
    list.LoadFromBuffer(c.Block.data(), int32_t(c.Block.size()));
    EXPECT_FALSE(list.Changed) << c.Name;
    ASSERT_EQ(list.Count(), int32_t(c.Want.size())) << c.Name;
    for (size_t i = 0; i < c.Want.size(); i++) {
      EXPECT_EQ(list.GetRecordNumber(int32_t(i)), 2) << c.Name;
      EXPECT_EQ(list.GetDataSet(int32_t(i)), c.Want[i].first) << c.Name;
      EXPECT_EQ(ItemData(list, int32_t(i)), c.Want[i].second) << c.Name;
    }
  }
  TIEIPTCInfoList empty;
  empty.LoadFromBuffer(nullptr, 0);
  EXPECT_EQ(empty.Count(), 0);
  // A null buffer leaves the flag set, unlike the blocks above, where even one without a tag byte
  // leaves it false.
  EXPECT_TRUE(empty.Changed);
}

// The tag byte 0x1C also occurs in the resource's size field and in other
// image resources before the IPTC one; the datasets are found all the same.
TEST(IPTCBlock, PhotoshopResourcesAreWalkedNotScanned) {
  TIEIPTCInfoList list;
  const Bytes caption = Filled(7163, 0x40);  // with the second item, 0x1C08 bytes of datasets
  list.AddItem(2, 120, caption.data(), int32_t(caption.size()));
  list.AddItem(2, 25, "key", 3);
  Bytes block;
  list.SaveToBuffer(block, true);
  // Makes sure the block really has the trap. The size 0x1C08 puts a tag byte at offset 24, and a
  // plain search would start there and read 1C 08 1C 02 78 as record 8, dataset 28 with 632 bytes.
  ASSERT_EQ(block[24], 0x1C);
  TIEIPTCInfoList back;
  back.LoadFromBuffer(block.data(), int32_t(block.size()));
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(ItemData(back, 0), caption);
  EXPECT_EQ(ItemData(back, 1), B({'k', 'e', 'y'}));

  // A resolution resource holding 0x1C bytes, then the IPTC resource.
  Bytes app13 = PhotoshopResource(0x03ED, B({0, 0x1C, 0, 0, 0, 1, 0, 1, 0, 0x1C, 0, 0, 0, 1, 0, 1}));
  const Bytes iptc = PhotoshopResource(0x0404, B({0x1C, 2, 25, 0, 2, 'o', 'k'}));
  // Skips the second block's 14 identifying bytes, because the text stands once at the front and
  // the resources follow each other directly. The first resource holds 16 bytes, so no padding
  // comes between them.
  app13.insert(app13.end(), iptc.begin() + 14, iptc.end());
  back.LoadFromBuffer(app13.data(), int32_t(app13.size()));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.GetDataSet(0), 25);
  EXPECT_EQ(ItemData(back, 0), B({'o', 'k'}));
  // Resources without IPTC data give no items.
  const Bytes other = PhotoshopResource(0x03ED, B({0x1C, 2, 25, 0, 1, 'x'}));
  // The data is a complete dataset, so only the resource number 0x03ED keeps it out. The item from
  // the load before must go as well.
  back.LoadFromBuffer(other.data(), int32_t(other.size()));
  EXPECT_EQ(back.Count(), 0);
}

TEST(IPTCBlock, EditsSetChangedAndAssignCopies) {
  TIEIPTCInfoList a;
  EXPECT_FALSE(a.Changed);
  a.AddItem(2, 5, "title", 5);
  a.AddItem(2, 25, nullptr, 0);
  TIEIPTCInfoList b;
  // Assigning null to a list that is already empty does not count as a change.
  b.Assign(nullptr);
  EXPECT_FALSE(b.Changed);
  EXPECT_EQ(b.Count(), 0);
  b.Assign(&a);
  EXPECT_TRUE(b.Changed);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(ItemData(b, 0), B({'t', 'i', 't', 'l', 'e'}));
  // An item added without data keeps its place in the copy, with a null pointer and length 0. Only
  // saving leaves it out.
  EXPECT_EQ(b.GetItemData(1), nullptr);
  EXPECT_EQ(b.GetItemLength(1), 0);
  // With two items, 2 is the first index out of range.
  EXPECT_THROW(b.GetDataSet(2), EListError);
  EXPECT_THROW(b.AddItem(2, 5, "x", -1), EInvalidOperation);
}

// ---------------------------------------------------------------------------
// XMP

Bytes XmpPayload(const std::string& Packet) {
  // The 29 bytes include the closing zero at index 28, so the packet starts at offset 29.
  Bytes b(IEXMPNamespace, IEXMPNamespace + 29);
  b.insert(b.end(), Packet.begin(), Packet.end());
  return b;
}

TEST(XMPBlock, FindsThePacketOnlyInXmpPayloads) {
  const Bytes xmp = XmpPayload("<x/>");
  Bytes noZero = xmp;
  // Index 28 is the identifier's zero byte. Without it the payload does not count as XMP, even
  // though all the text before it matches.
  noZero[28] = 'z';
  Bytes otherNamespace = xmp;
  otherNamespace[20] = 'X';
  struct Case {
    const char* Name;
    Bytes Data;
    int Packet;  // offset of the packet, -1 for none
  } cases[] = {
      {"packet", xmp, 29},
      {"identifier alone, 29 bytes", XmpPayload(""), -1},
      {"one byte of packet", XmpPayload("p"), 29},
      {"no zero byte", noZero, -1},
      {"other namespace", otherNamespace, -1},
      {"EXIF", Concat(B({'E', 'x', 'i', 'f', 0, 0}), Filled(40, 1)), -1},
  };
  for (const Case& c : cases) {
    // The result points into the given data rather than to a copy, so it is compared by address
    // and is valid only while that data lives.
    const uint8_t* p = IEFindXMPPacket(c.Data.data(), int32_t(c.Data.size()));
    if (c.Packet < 0) { EXPECT_EQ(p, nullptr) << c.Name; }
    else { EXPECT_EQ(p, c.Data.data() + c.Packet) << c.Name; }
  }
  // The size of 40 is large enough for a packet, so it is the null pointer itself that has to be
  // caught.
  EXPECT_EQ(IEFindXMPPacket(nullptr, 40), nullptr);
}

TEST(XMPBlock, LoadsAndSavesThePacket) {
  TIOParamsVals params(nullptr);
  params.XMPPacket = "kept";
  const Bytes exif = Concat(B({'E', 'x', 'i', 'f', 0, 0}), Filled(40, 1));
  EXPECT_FALSE(IELoadXMPFromAPP1(exif.data(), int32_t(exif.size()), params));
  // A payload of another kind must not wipe a packet loaded earlier, as a file can carry several
  // APP1 blocks.
  EXPECT_EQ(params.XMPPacket, "kept");
  const Bytes xmp = XmpPayload("<x:xmpmeta/>");
  ASSERT_TRUE(IELoadXMPFromAPP1(xmp.data(), int32_t(xmp.size()), params));
  EXPECT_EQ(params.XMPPacket, "<x:xmpmeta/>");
  // The packet's length comes from the payload size, not from a zero byte: "a", 0, "b" is kept as
  // three characters. The expected string needs its explicit length for the same reason.
  const Bytes withZero = Concat(XmpPayload("a"), B({0, 'b'}));
  ASSERT_TRUE(IELoadXMPFromAPP1(withZero.data(), int32_t(withZero.size()), params));
  EXPECT_EQ(params.XMPPacket, std::string("a\0b", 3));
  Bytes out;
  IESaveXMPToAPP1(params, out);
  EXPECT_EQ(out, withZero);
  params.XMPPacket.clear();
  // The buffer still holds the 32 bytes of the save before. An empty packet leaves just the
  // 29-byte identifier, which IEFindXMPPacket reports as having no packet.
  IESaveXMPToAPP1(params, out);
  EXPECT_EQ(out, Bytes(IEXMPNamespace, IEXMPNamespace + 29));
}

// ---------------------------------------------------------------------------
// Maker-note tags

Bytes TagTable(int Count, int Entries) {
  Bytes b = {uint8_t(Count), uint8_t(Count >> 8)};
  for (int i = 0; i < Entries; i++) {
    // One 12-byte little-endian entry: tag 0x9001 + i, type 3, count 1 and the value 7 + i, so
    // neighbouring entries differ in both tag and value.
    const Bytes e = B({0x01 + i, 0x90, 3, 0, 1, 0, 0, 0, 7 + i, 0, 0, 0});
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

TEST(TagsHandler, LoadTagsReadsOnlyTheEntriesPresent) {
  struct Case {
    const char* Name;
    Bytes Data;
    // The smaller of the claimed count and the number of whole 12-byte entries in the stream. Ten
    // of twelve bytes do not make an entry, and bytes after the claimed entries are not counted.
    int Want;
  } cases[] = {
      {"empty stream", {}, 0},
      {"one byte", B({5}), 0},
      {"count 0", TagTable(0, 0), 0},
      {"two entries", TagTable(2, 2), 2},
      {"count larger than the entries", TagTable(500, 1), 1},
      {"a partial entry", Concat(TagTable(2, 1), B({1, 2, 3, 4, 5})), 1},
      {"an entry two bytes short", Concat(TagTable(2, 1), Filled(10, 1)), 1},
      {"values after the entries", Concat(TagTable(1, 1), Filled(30, 9)), 1},
  };
  for (const Case& c : cases) {
    TIETagsHandler tags;
    if (!c.Data.empty()) tags.Data().WriteBuffer(c.Data.data(), int64_t(c.Data.size()));
    // The stream is not rewound after the write, so LoadTags has to find the start of the table by
    // itself.
    tags.LoadTags();
    const TIETIFFTagsContext& ctx = tags.Context();
    EXPECT_EQ(ctx.NumTags, c.Want) << c.Name;
    ASSERT_EQ(ctx.IFD.size(), size_t(c.Want) * 12) << c.Name;
    // The guard also keeps begin() + 2, which steps over the count, from being formed on data
    // shorter than two bytes.
    if (c.Want > 0) {
      EXPECT_TRUE(std::equal(ctx.IFD.begin(), ctx.IFD.end(), c.Data.begin() + 2)) << c.Name;
    }
    EXPECT_TRUE(ctx.LittleEndian);
    // The context refers to the handler's own stream, so it must not be used after the handler is
    // gone.
    EXPECT_EQ(ctx.Stream, &tags.Data());
    EXPECT_EQ(ctx.StartOffset, 0);
  }
}

TEST(TagsHandler, TravelsWithTheParameters) {
  TIOParamsVals src(nullptr), dst(nullptr);
  const Bytes table = TagTable(2, 2);
  src.EXIFMakerNote->Data().WriteBuffer(table.data(), int64_t(table.size()));
  src.EXIFMakerNote->LoadTags();
  dst.Assign(&src);
  EXPECT_EQ(dst.EXIFMakerNote->Context().NumTags, 2);
  // The table is 2 + 2 * 12 = 26 bytes. Both sides are checked, since Assign has to copy the
  // stream and leave the source's intact.
  EXPECT_EQ(dst.EXIFMakerNote->Data().Size(), int64_t(table.size()));
  EXPECT_EQ(src.EXIFMakerNote->Data().Size(), int64_t(table.size()));
  // The bytes and the parsed tags have to go together; a context left behind would describe
  // entries the stream no longer has.
  dst.ClearEXIF();
  EXPECT_EQ(dst.EXIFMakerNote->Data().Size(), 0);
  EXPECT_EQ(dst.EXIFMakerNote->Context().NumTags, 0);
}

TEST(ParamsMetadata, IptcClearedByLoadsAndCopiedByAssign) {
  TIOParamsVals src(nullptr), dst(nullptr);
  src.IPTCList->AddItem(2, 5, "t", 1);
  dst.Assign(&src);
  ASSERT_EQ(dst.IPTCList->Count(), 1);
  dst.ClearImageInfo();
  EXPECT_EQ(dst.IPTCList->Count(), 0);
  // Run on the source, which still holds its item after the copy, so the empty list afterwards is
  // the work of SetDefaults.
  src.SetDefaults();
  EXPECT_EQ(src.IPTCList->Count(), 0);
}

// ---------------------------------------------------------------------------
// ICC profile bytes

// A profile of Size bytes whose tag table holds the given entries.
struct Tag {
  // Four characters, copied without a zero byte. Offset counts from the start of the profile.
  const char* Sig;
  int32_t Offset, Size;
};
Bytes Profile(int32_t Count, const std::vector<Tag>& Tags, size_t Size) {
  Bytes b(Size, 0);
  // The tag count follows the 128-byte header, and the 12-byte entries start at 132. Count need
  // not match Tags, but Size must be at least 132 + 12 * Tags.size(), as the writes are not
  // checked.
  PutU32BE(b.data() + 128, uint32_t(Count));
  for (size_t i = 0; i < Tags.size(); i++) {
    uint8_t* e = b.data() + 132 + 12 * i;
    std::memcpy(e, Tags[i].Sig, 4);
    PutU32BE(e + 4, uint32_t(Tags[i].Offset));
    PutU32BE(e + 8, uint32_t(Tags[i].Size));
  }
  return b;
}

// Writes the closing zero too, so At + S.size() + 1 must not exceed the size of B.
void PutText(Bytes& B, size_t At, const std::string& S) { std::memcpy(B.data() + At, S.c_str(), S.size() + 1); }

TEST(ICCProfile, ReadsTheTextsOfItsTagTable) {
  Bytes good = Profile(2, {{"desc", 200, 40}, {"cprt", 300, 40}}, 400);
  // The text of "desc" starts 12 bytes into its data and that of "cprt" 8 bytes in, hence 212 and
  // 308. The bytes before the texts stay zero and the texts are read all the same.
  PutText(good, 212, "sRGB built-in");
  PutText(good, 308, "No copyright");
  Bytes late = good;  // the second tag's data runs past the end: its text is not read
  // The size field of the second entry, at 132 + 12 + 8 = 152. The data would now end at 300 + 200
  // = 500 in a profile of 400 bytes.
  PutU32BE(late.data() + 132 + 12 + 8, 200);
  Bytes unterminated = Profile(1, {{"desc", 380, 20}}, 400);
  // The tag's data ends at 400, exactly the end of the profile, and its text area from 392 on is
  // filled without a zero. A reader looking for the end of the text would leave the buffer.
  std::memset(unterminated.data() + 392, 'x', 8);
  struct Case {
    const char* Name;
    // The 128-byte profile ends before its tag count. The one of 150 bytes cuts the second entry,
    // which spans 144 to 155, and the first entry points at 200, beyond the end, so neither text
    // is found.
    Bytes Data;
    std::string Description, Notice;
  } cases[] = {
      {"texts", good, "sRGB built-in", "No copyright"},
      {"128 bytes", Bytes(good.begin(), good.begin() + 128), "", ""},
      {"count 1001", [&] { Bytes b = good; PutU32BE(b.data() + 128, 1001); return b; }(), "", ""},
      {"negative count", [&] { Bytes b = good; PutU32BE(b.data() + 128, 0xFFFFFFFF); return b; }(), "", ""},
      {"tag data past the end", late, "sRGB built-in", ""},
      {"entry past the end", Bytes(good.begin(), good.begin() + 150), "", ""},
      {"text without its zero", unterminated, "", ""},
  };
  for (const Case& c : cases) {
    TIEICC icc;
    icc.LoadFromBuffer(c.Data.data(), int32_t(c.Data.size()));
    // The bytes are kept whole even when the tag table cannot be used; only the texts come out
    // empty.
    EXPECT_EQ(icc.RawLength(), int32_t(c.Data.size())) << c.Name;
    EXPECT_EQ(icc.Description(), c.Description) << c.Name;
    EXPECT_EQ(icc.Notice(), c.Notice) << c.Name;
  }
  TIEICC copy;
  TIEICC src;
  src.LoadFromBuffer(good.data(), int32_t(good.size()));
  copy.Assign(&src);
  EXPECT_EQ(copy.Description(), "sRGB built-in");
  EXPECT_EQ(Bytes(copy.Raw(), copy.Raw() + copy.RawLength()), good);
  copy.Assign(nullptr);
  EXPECT_EQ(copy.RawLength(), 0);
  EXPECT_EQ(copy.Description(), "");
}

TEST(ICCProfile, SavesItsBytesWithOrWithoutTheCount) {
  TIEICC icc;
  const Bytes raw = Filled(3144, 5);
  icc.LoadFromBuffer(raw.data(), int32_t(raw.size()));
  TMemoryStream counted, plain;
  icc.SaveToStream(&counted, false);
  icc.SaveToStream(&plain, true);
  ASSERT_EQ(counted.Size(), 3148);
  const uint8_t* c = static_cast<const uint8_t*>(counted.Memory());
  // The count is little-endian, unlike the numbers inside a profile: 3144 is 0x0C48, written as 48
  // 0C 00 00.
  EXPECT_EQ(Bytes(c, c + 4), B({0x48, 0x0C, 0, 0}));
  EXPECT_EQ(Bytes(c + 4, c + 3148), raw);
  ASSERT_EQ(plain.Size(), 3144);
  EXPECT_EQ(std::memcmp(plain.Memory(), raw.data(), raw.size()), 0);
  // A negative size has to be refused before the old profile is dropped, as the next check expects
  // all 3144 bytes to be there still.
  EXPECT_THROW(icc.LoadFromBuffer(raw.data(), -1), EReadError);
  EXPECT_EQ(icc.RawLength(), 3144);
}

}  // namespace metadata_test_cpp
