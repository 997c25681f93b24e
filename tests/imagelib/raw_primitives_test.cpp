// The RAW decoder state's primitives: the bit reader with and without byte
// stuffing, reads past the end, Huffman trees in the node pool and the
// mosaic addressing.
#include <gtest/gtest.h>

#include "imagelib/filters/ieraw_State.h"
#include "platform/rtl/SysUtils.h"
#include "tests/imagelib/raw_fixture.h"

using namespace rawfix;

TEST(RawPrimitives, BitReaderResetZeroAndStuffing) {
  Bytes data = {0xFF, 0x00, 0xA5, 0x3C, 0x81, 0x7E, 0x12, 0x34};
  {
    Rig r(data, 2, 2);
    TIERawDecoderState& s = *r.S;
    s.ff_stuffing = 1;
    EXPECT_EQ(s.get_bits(0), 0);
    EXPECT_EQ(s.tell(), 0) << "get_bits(0) reads nothing";
    s.get_bits(-1);
    EXPECT_EQ(s.tell(), 5) << "a reset reads four bytes, plus the stuffed 00";
    EXPECT_EQ(s.get_bits(8), 0xFF) << "FF 00 yields eight one bits";
    EXPECT_EQ(s.get_bits(8), 0xA5);
    // This read and the next split the byte 0x3C: four bits give 3, then twelve bits join the
    // remaining C with 0x81.
    EXPECT_EQ(s.get_bits(4), 0x3);
    EXPECT_EQ(s.get_bits(12), 0xC81);
  }
  {
    Rig r(data, 2, 2);
    TIERawDecoderState& s = *r.S;
    s.get_bits(-1);
    EXPECT_EQ(s.tell(), 4);
    EXPECT_EQ(s.get_bits(8), 0xFF);
    EXPECT_EQ(s.get_bits(8), 0x00) << "without stuffing both bytes are data";
    EXPECT_EQ(s.get_bits(8), 0xA5);
  }
}

TEST(RawPrimitives, ReadsPastTheEndAreZeroAndCounted) {
  Rig r({0x12, 0x34}, 2, 2);
  TIERawDecoderState& s = *r.S;
  s.order = kRawOrderII;
  EXPECT_EQ(s.get_u16(), 0x3412);
  // Both bytes are used up here, but nothing has been read beyond them, so the flag must still be
  // clear. The reads below go 104 bytes past the end before it is expected to be set.
  EXPECT_FALSE(s.exhausted());
  EXPECT_EQ(s.get_u32(), 0u);
  for (int i = 0; i < 100; i++) s.get_byte();
  EXPECT_TRUE(s.exhausted());
}

TEST(RawPrimitives, HuffmanTreeCanonicalEmptyNodesAndOverflow) {
  // Codes: 0 -> 00 (len 2), 1 -> 01, 2 -> 100 (len 3); the unused 101, 11x
  // end in empty nodes that read as 0.
  const uint8_t table[19] = {0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 9, 5};
  BitWriter w;
  w.Put(0b00, 2);
  w.Put(0b01, 2);
  w.Put(0b100, 3);
  w.Put(0b11, 2);
  Rig r(w.Finish(), 2, 2);
  TIERawDecoderState& s = *r.S;
  s.reset_node_pool();
  // The result is the number of table bytes used: 16 counts and 3 symbols.
  EXPECT_EQ(s.build_huffman_tree(table, 19, 0), 19);
  // Fills the bit buffer from the start of the data; the symbols are decoded from it.
  s.get_bits(-1);
  EXPECT_EQ(s.decode_symbol(0), 7);
  EXPECT_EQ(s.decode_symbol(0), 9);
  EXPECT_EQ(s.decode_symbol(0), 5);
  EXPECT_EQ(s.decode_symbol(0), 0) << "an unused code reaches an empty node";

  // 1020 codes of lengths 13 to 16 need more than 2048 nodes.
  uint8_t big[16 + 1020] = {};
  // Entries 12 to 15 are the counts for lengths 13 to 16, each at the largest value a byte can
  // hold: 4 * 255 = 1020.
  big[12] = big[13] = big[14] = big[15] = 255;
  s.reset_node_pool();
  try {
    s.build_huffman_tree(big, int32_t(sizeof big), 0);
    FAIL() << "no overflow";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, ": decoder table overflow");
  }
}

TEST(RawPrimitives, TreeFromPairs) {
  // Pairs of code length and leaf value. Codes are given out in order, so 4 gets 0, -3 gets 10 and
  // 8 gets 11. The data bits 0, 11, 0, 0 therefore decode to 4, 8, 4, 4, and the leaf -3 is not
  // reached.
  const int32_t pairs[] = {1, 4, 2, -3, 2, 8};
  Rig r(Bytes{0b01100000, 0, 0, 0, 0, 0}, 2, 2);
  TIERawDecoderState& s = *r.S;
  s.reset_node_pool();
  EXPECT_EQ(s.build_tree_from_pairs(pairs, 3, 0, 0), 3);
  s.get_bits(-1);
  EXPECT_EQ(s.decode_symbol(0), 4);   // 0
  EXPECT_EQ(s.decode_symbol(0), 8);   // 11
  EXPECT_EQ(s.decode_symbol(0), 4);   // 0
  EXPECT_EQ(s.decode_symbol(0), 4);
}

TEST(RawPrimitives, MosaicSampleHalfSizeMapsABlockToOnePixel) {
  Rig r({}, 4, 4, 0, 0, 0x94949494);
  TIERawDecoderState& s = *r.S;
  s.half_size = 1;
  // At half size one buffer pixel stands for a 2 x 2 block, so the 4 x 4 mosaic needs only 2 x 2
  // pixels. The four writes below go to pixel (0, 0), each into the sample of its own colour.
  s.buf_height = s.buf_width = 2;
  s.mosaic_sample(0, 0) = 10;
  s.mosaic_sample(0, 1) = 11;
  s.mosaic_sample(1, 0) = 12;
  s.mosaic_sample(1, 1) = 13;
  // 0x94949494: row 0 = colours 0, 1; row 1 = colours 1, 2.
  EXPECT_EQ(s.filter_color(0, 0), 0);
  EXPECT_EQ(s.filter_color(0, 1), 1);
  EXPECT_EQ(s.filter_color(1, 0), 1);
  EXPECT_EQ(s.filter_color(1, 1), 2);
  const uint16_t* p = s.pixel(0, 0);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 12) << "both greens land in one sample; the later write wins";
  EXPECT_EQ(p[2], 13);
  // The neighbouring pixel belongs to mosaic columns 2 and 3, which were not written, so it must
  // still be zero.
  EXPECT_EQ(s.pixel(0, 1)[0], 0);
}
