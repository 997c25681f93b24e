// The packed raw loaders, each on a ramp written by its own encoder here:
// the decoded sensor values must equal the encoded ones (times the loader's
// scale), in the loader's row order.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>

#include "imagelib/filters/ieraw_State.h"
#include "tests/imagelib/raw_fixture.h"

using namespace rawfix;

namespace raw_packed_test {


// Checks every visible position against Ramp << Shift, the source row of
// each image row given by RowOf (image row -> encoded row).
void ExpectRamp(Rig& r, int bits, int shift, const std::function<int(int, int)>& Value, const char* what) {
  // Counts mismatches only, as the increment sits behind the comparison: at most five wrong
  // positions are reported, while every position is still compared.
  int bad = 0;
  for (int row = 0; row < r.S->height; row++)
    for (int col = 0; col < r.S->width; col++) {
      const int want = (Value(row, col) << shift) & 0xFFFF;
      if (r.At(row, col) != want && bad++ < 5)
        ADD_FAILURE() << what << " at " << row << "," << col << ": " << r.At(row, col) << " want " << want;
    }
  (void)bits;
}

}  // namespace raw_packed_test

using namespace raw_packed_test;

TEST(RawPackedLoaders, Ps600InterleavedRowsAndBlack) {
  const int h = 5, w = 854;
  Bytes data;
  // Encoded rows in file order: 0, 2, 4, 1, 3.
  const int order[5] = {0, 2, 4, 1, 3};
  for (int k = 0; k < h; k++) {
    // Row k of the file carries image row order[k], while the check at the end asks for the plain
    // ramp of each image row. It passes only if the loader puts the second row of the file on
    // image row 2, and so on.
    const int row = order[k];
    int v[896];
    // The 42 columns from 854 start at 42, 43, because 854 & 3 is 2. Ten rounds of four add up to
    // 1660 and the last two columns add 85, which gives the 1745 of the black check. Scaling
    // before the division keeps the fraction: 1745 * 16 / 42 is 664, while 1745 / 42 * 16 would be
    // 656.
    for (int c = 0; c < 896; c++) v[c] = c < w ? Ramp(row, c, 10) : 40 + (c & 3);
    for (int g = 0; g < 112; g++) {
      const int* q = v + g * 8;
      uint8_t p[10];
      p[0] = uint8_t(q[0] >> 2);
      // Collects the low two bits of the first four values, the first on top: low bits 1, 2, 3, 0
      // give 01 10 11 00, or 0x6C.
      p[1] = uint8_t(((q[0] & 3) << 6) | ((q[1] & 3) << 4) | ((q[2] & 3) << 2) | (q[3] & 3));
      p[2] = uint8_t(q[1] >> 2);
      p[3] = uint8_t(q[2] >> 2);
      p[4] = uint8_t(q[3] >> 2);
      p[5] = uint8_t(q[4] >> 2);
      p[6] = uint8_t(q[5] >> 2);
      p[7] = uint8_t(q[6] >> 2);
      p[8] = uint8_t(q[7] >> 2);
      // The second half is mirrored: the eighth value's low bits are on top and the fifth's at the
      // bottom, so the shifts of p[1] do not fit here.
      p[9] = uint8_t(((q[7] & 3) << 6) | ((q[6] & 3) << 4) | ((q[5] & 3) << 2) | (q[4] & 3));
      data.insert(data.end(), p, p + 10);
    }
  }
  Rig r(data, h, w, 0, 0, 0xe1e4e1e4);
  r.Run(ps600_load_raw);
  ExpectRamp(r, 10, 4, [](int y, int x) { return Ramp(y, x, 10); }, "ps600");
  // Black columns 854..895 hold 40 + (c & 3): mean 41.5 -> x16 = 664.
  EXPECT_EQ(r.S->black, 1745 * 16 / 42);
}

TEST(RawPackedLoaders, PsA5TenBitGroupsAndBlack) {
  const int h = 3, w = 960, sw = 992;
  Bytes data;
  for (int row = 0; row < h; row++) {
    for (int g = 0; g < sw / 8; g++) {
      int v[8];
      // Stored columns 960 to 991 lie outside the picture and hold a constant 100. The black level
      // is expected on the scale of the decoded values, shifted left by 4: 100 * 16 = 1600.
      for (int i = 0; i < 8; i++) v[i] = g * 8 + i < w ? Ramp(row, g * 8 + i, 10) : 100;
      uint8_t p[10];
      // The ten bytes are one run of eight 10-bit values, high bits first, with the two bytes of
      // each pair swapped: the run goes through p[1], p[0], p[3], p[2] and so on. A first value of
      // 0x3FF followed by 0 gives p[1] = 0xFF and p[0] = 0xC0.
      p[1] = uint8_t(v[0] >> 2);
      p[0] = uint8_t(((v[0] & 3) << 6) | (v[1] >> 4));
      p[3] = uint8_t(((v[1] & 15) << 4) | (v[2] >> 6));
      p[2] = uint8_t(((v[2] & 63) << 2) | (v[3] >> 8));
      p[5] = uint8_t(v[3] & 255);
      p[4] = uint8_t(v[4] >> 2);
      p[7] = uint8_t(((v[4] & 3) << 6) | (v[5] >> 4));
      p[6] = uint8_t(((v[5] & 15) << 4) | (v[6] >> 6));
      p[9] = uint8_t(((v[6] & 63) << 2) | (v[7] >> 8));
      p[8] = uint8_t(v[7] & 255);
      data.insert(data.end(), p, p + 10);
    }
  }
  Rig r(data, h, w, h, sw, 0x1e4e1e4e);
  r.Run(ps_a5_load_raw);
  ExpectRamp(r, 10, 4, [](int y, int x) { return Ramp(y, x, 10); }, "ps_a5");
  EXPECT_EQ(r.S->black, 1600);
}

// Nikon packed: 12-bit values; with compression 34713 one byte is dropped
// after every ten values; Coolpix models interleave their fields.
TEST(RawPackedLoaders, NikonPackedDropAndFieldOrder) {
  struct Case {
    const char* Model;
    int Compression;
    int RowOf[4];  // file row i -> image row
  } cases[] = {{"D100", 34713, {0, 1, 2, 3}}, {"D1", 0, {0, 1, 2, 3}}, {"E5400", 0, {0, 2, 1, 3}}};
  for (const Case& c : cases) {
    // Width 23 is no multiple of ten: filler follows columns 9 and 19, and three values come after
    // the last one. Such a row takes 23 * 12 + 16 = 292 bits, and nothing pads it, so the next row
    // starts in the middle of a byte.
    const int h = 4, w = 23;
    BitWriter bw;
    for (int i = 0; i < h; i++)
      for (int col = 0; col < w; col++) {
        bw.Put(uint32_t(Ramp(c.RowOf[i], col, 12)), 12);
        // The filler is not zero and sits inside the bit run: a loader that kept it would read
        // every later value of the file eight bits off.
        if (c.Compression == 34713 && col % 10 == 9) bw.Put(0xAB, 8);
      }
    Rig r(bw.Finish(), h, w);
    r.S->model = c.Model;
    r.S->compression_code = c.Compression;
    r.Run(nikon_packed_load_raw);
    ExpectRamp(r, 12, 2, [](int y, int x) { return Ramp(y, x, 12); }, c.Model);
  }
}

TEST(RawPackedLoaders, CoolpixE2100EvenRowsThenOdd) {
  const int h = 5, w = 16;
  Bytes data;
  auto row12 = [&](int row) {
    for (int g = 0; g < w / 8; g++) {
      int v[8];
      for (int i = 0; i < 8; i++) v[i] = Ramp(row, g * 8 + i, 12);
      uint8_t p[12];
      // The twelve bytes are a run of eight 12-bit values with the bytes reversed in each group of
      // four: p[3], p[2], p[1], p[0], then p[7] and down. The third value crosses two groups, its
      // upper eight bits in p[0] and its low four at the top of p[7].
      p[3] = uint8_t(v[0] >> 4);
      p[2] = uint8_t(((v[0] & 15) << 4) | (v[1] >> 8));
      p[1] = uint8_t(v[1] & 255);
      p[0] = uint8_t(v[2] >> 4);
      p[7] = uint8_t(((v[2] & 15) << 4) | (v[3] >> 8));
      p[6] = uint8_t(v[3] & 255);
      p[5] = uint8_t(v[4] >> 4);
      p[4] = uint8_t(((v[4] & 15) << 4) | (v[5] >> 8));
      p[11] = uint8_t(v[5] & 255);
      p[10] = uint8_t(v[6] >> 4);
      p[9] = uint8_t(((v[6] & 15) << 4) | (v[7] >> 8));
      p[8] = uint8_t(v[7] & 255);
      data.insert(data.end(), p, p + 12);
    }
  };
  for (int row = 0; row < h; row += 2) row12(row);
  // A gap between the two fields: the three even rows take 72 bytes, then come 424 bytes of
  // filler. A loader that went straight on would decode row 1 from 0x5A bytes.
  data.insert(data.end(), 424, 0x5A);
  for (int row = 1; row < h; row += 2) row12(row);
  Rig r(data, h, w, 0, 0, 0x16161616);
  r.Run(coolpix_e2100_load_raw);
  ExpectRamp(r, 12, 2, [](int y, int x) { return Ramp(y, x, 12); }, "e2100");
}

TEST(RawPackedLoaders, CoolpixE950OddHeightEvenRowsFirst) {
  const int h = 5, w = 12;
  // With five rows the even field has one row more than the odd one. The fields meet at (5 + 1) /
  // 2 = 3; a split at 5 / 2 = 2 would take row 4 for row 1.
  const int order[5] = {0, 2, 4, 1, 3};
  BitWriter bw;
  for (int i = 0; i < h; i++) {
    for (int col = 0; col < w; col++) bw.Put(uint32_t(Ramp(order[i], col, 10)), 10);
    // Twelve 10-bit values fill exactly 15 bytes, so the filler starts on a byte boundary and a
    // stored row takes 43 bytes.
    for (int k = 0; k < 28; k++) bw.Put(0xEE, 8);
  }
  Rig r(bw.Finish(), h, w, 0, 0, 0x4b4b4b4b);
  r.Run(coolpix_e950_load_raw);
  ExpectRamp(r, 10, 4, [](int y, int x) { return Ramp(y, x, 10); }, "e950");
}

TEST(RawPackedLoaders, Packed12DropsRowPadding) {
  const int h = 3, w = 8, sw = 16;  // stored_width counts bytes: 12 used, 4 dropped
  BitWriter bw;
  for (int row = 0; row < h; row++) {
    for (int col = 0; col < w; col++) bw.Put(uint32_t(Ramp(row, col, 12)), 12);
    for (int k = 0; k < 4; k++) bw.Put(0x77, 8);
  }
  Rig r(bw.Finish(), h, w, h, sw);
  r.Run(packed12_load_raw);
  ExpectRamp(r, 12, 2, [](int y, int x) { return Ramp(y, x, 12); }, "packed12");
}

TEST(RawPackedLoaders, UnpackedOrdersAndShifts) {
  struct Case {
    TIERawLoader Loader;
    uint16_t Order;
    // How the encoder really writes the words, while Order is what the decoder state is told. The
    // two disagree for le_hi12, which must read little-endian even under MM; be_lo12 has to follow
    // the order, hence its second case with II.
    bool Big;
    int Bits;
    int Shift;  // positive: left shift of the stored value
    const char* Name;
  } cases[] = {{unpacked_be16_load_raw, kRawOrderMM, true, 16, 0, "be16"},
               {unpacked_be_lo12_load_raw, kRawOrderMM, true, 12, 2, "be_lo12"},
               {unpacked_be_lo10_load_raw, kRawOrderMM, true, 10, 4, "be_lo10"},
               {unpacked_be_lo12_load_raw, kRawOrderII, false, 12, 2, "be_lo12 on an II file"},
               {unpacked_be_hi12_load_raw, kRawOrderMM, true, 14, -2, "be_hi12"},
               {unpacked_le_hi12_load_raw, kRawOrderMM, false, 14, -2, "le_hi12"}};
  for (const Case& c : cases) {
    // Each stored row has two columns more than the picture. They hold ramp values too, so a
    // loader that does not skip them shifts every row after the first.
    const int h = 3, w = 6, sw = 8;
    Bytes data;
    for (int row = 0; row < h; row++)
      for (int col = 0; col < sw; col++) {
        // The first sample is full scale, to test the top of each range: 4095 << 2 = 16380 for 12
        // bits, 1023 << 4 = 16368 for 10 bits, 16383 >> 2 = 4095 for 14 bits.
        const int v = row == 0 && col == 0 ? (1 << c.Bits) - 1 : Ramp(row, col, c.Bits);
        c.Big ? PutBE16(data, uint32_t(v)) : PutLE16(data, uint32_t(v));
      }
    Rig r(data, h, w, h, sw, 0x94949494, 0, c.Order);
    r.Run(c.Loader);
    for (int row = 0; row < h; row++)
      for (int col = 0; col < w; col++) {
        const int v = row == 0 && col == 0 ? (1 << c.Bits) - 1 : Ramp(row, col, c.Bits);
        // A negative Shift means a right shift; it is negated first because C++ does not define a
        // shift by a negative count.
        const int want = c.Shift >= 0 ? (v << c.Shift) & 0xFFFF : v >> -c.Shift;
        ASSERT_EQ(r.At(row, col), want) << c.Name << " at " << row << "," << col;
      }
  }
  // The 12-bit white 0x0FFF becomes 0x3FFC.
  Bytes one;
  PutBE16(one, 0x0FFF);
  Rig r(one, 1, 1);
  r.Run(unpacked_be_lo12_load_raw);
  EXPECT_EQ(r.At(0, 0), 0x3FFC);
}

TEST(RawPackedLoaders, EightBitQv5700NucoreDc120Plain) {
  {
    Bytes d;
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 10; col++) d.push_back(uint8_t(col < 8 ? Ramp(row, col, 8) : 0xEE));
    Rig r(d, 3, 8, 3, 10, 0x49494949);
    r.Run(eight_bit_load_raw);
    ExpectRamp(r, 8, 6, [](int y, int x) { return Ramp(y, x, 8); }, "eight_bit");
  }
  {
    const int w = 2576;
    Bytes d;
    for (int row = 0; row < 2; row++) {
      for (int g = 0; g < 644; g++) {
        int v[4];
        for (int i = 0; i < 4; i++) v[i] = Ramp(row, g * 4 + i, 10);
        d.push_back(uint8_t(v[0] >> 2));
        d.push_back(uint8_t(((v[0] & 3) << 6) | (v[1] >> 4)));
        d.push_back(uint8_t(((v[1] & 15) << 4) | (v[2] >> 6)));
        d.push_back(uint8_t(((v[2] & 63) << 2) | (v[3] >> 8)));
        d.push_back(uint8_t(v[3] & 255));
      }
      // The 644 groups of five bytes take 3220 bytes; with this filler a stored row is 3232 bytes
      // long.
      d.insert(d.end(), 12, 0x99);
    }
    Rig r(d, 2, w);
    r.Run(qv5700_load_raw);
    ExpectRamp(r, 10, 4, [](int y, int x) { return Ramp(y, x, 10); }, "qv5700");
  }
  for (const char* model : {"RAW", "BMQ"}) {
    const int h = 4, w = 2598;
    const bool folded = model[0] == 'B';
    // Image row of each file row for the folded layout: file rows 0 and 2 fill the lower half from
    // the bottom up (3, 2), file rows 1 and 3 the upper half (1, 0).
    const int rowOf[4] = {3, 1, 2, 0};
    Bytes d;
    for (int i = 0; i < h; i++)
      for (int col = 0; col < w; col++) PutLE16(d, uint32_t(Ramp(folded ? rowOf[i] : i, col, 12)));
    Rig r(d, h, w, 0, 0, 0x61616161, 0, kRawOrderII);
    r.S->model = model;
    r.Run(nucore_load_raw);
    ExpectRamp(r, 12, 2, [](int y, int x) { return Ramp(y, x, 12); }, model);
  }
  {
    const int h = 4, w = 848;
    Bytes d;
    for (int row = 0; row < h; row++)
      for (int k = 0; k < 848; k++) d.push_back(uint8_t((k * 7 + row * 3) & 255));
    Rig r(d, h, w);
    r.Run(kodak_dc120_plain_load_raw);
    static const int mul[4] = {162, 192, 187, 92}, add[4] = {0, 636, 424, 212};
    for (int row = 0; row < h; row++)
      for (int col = 0; col < w; col++) {
        // Each row is stored rotated, by an amount that depends on row & 3. Row 1 starts at byte
        // 192 + 636 = 828, so column 19 reads byte 847 and column 20 wraps round to byte 0.
        const int k = (col + row * mul[row & 3] + add[row & 3]) % 848;
        ASSERT_EQ(r.At(row, col), ((k * 7 + row * 3) & 255) << 6) << row << "," << col;
      }
  }
}

// Kodak "easy" bytes through the Kodak curve; black from the columns
// outside the visible width, except on DC2x models.
TEST(RawPackedLoaders, KodakEasyCurveAndBlack) {
  for (const char* model : {"DCS420", "DC25"}) {
    const int h = 3, w = 6, sw = 8;
    Bytes d(12, 0);
    PutLE16(d, 0);  // an empty directory at offset 12
    // Offsets are taken from the size as the file grows: the curve starts at 12 + 2 = 14, and its
    // 256 two-byte entries put the sensor data at 526.
    const size_t curveAt = d.size();
    for (int i = 0; i < 256; i++) PutBE16(d, uint32_t(i * 3));
    const size_t dataAt = d.size();
    for (int row = 0; row < h; row++)
      for (int col = 0; col < sw; col++) d.push_back(uint8_t(col >= 1 && col <= w ? Ramp(row, col, 8) : 10));
    Rig r(d, h, w, h, sw, 0x61616161, int64_t(dataAt));
    r.S->make = "Kodak";
    r.S->model = model;
    // Image column 0 is stored column 1, which is why the expected ramp is taken at x + 1. Stored
    // columns 0 and 7 are the border and hold 10.
    r.S->left_skip = 1;
    r.S->curve_pos = int64_t(curveAt);
    r.S->curve_count = 256;
    r.Run(kodak_easy_load_raw);
    ExpectRamp(r, 8, 2, [](int y, int x) { return Ramp(y, x + 1, 8) * 3; }, model);
    // The border byte 10 becomes 30 through the curve and 120 after the scale by 4. The maximum
    // goes the same way: 255 gives 765, then 3060.
    EXPECT_EQ(r.S->black, std::string(model) == "DC25" ? 0 : 30 * 4) << model;
    EXPECT_EQ(r.S->maximum, 255 * 3 * 4);
  }
}

TEST(RawPackedLoaders, OlympusCTwoFields) {
  const int h = 4, w = 8;
  BitWriter a, b;
  for (int row : {0, 2})
    for (int col = 0; col < w; col++) a.Put(uint32_t(Ramp(row, col, 12)), 12);
  for (int row : {1, 3})
    for (int col = 0; col < w; col++) b.Put(uint32_t(Ramp(row, col, 12)), 12);
  Bytes d(100, 0);
  Bytes fa = a.Finish(), fb = b.Finish();
  std::copy(fa.begin(), fa.end(), d.begin() + 10);
  // Each field is two rows of 12 bytes, yet the second starts 2048 bytes after the first, not
  // right behind its 24 bytes. Both positions count from the data offset 10 given to the rig.
  d.resize(10 + 2048);
  d.insert(d.end(), fb.begin(), fb.end());
  Rig r(d, h, w, 0, 0, 0x16161616, 10);
  r.Run(olympus_c_load_raw);
  ExpectRamp(r, 12, 2, [](int y, int x) { return Ramp(y, x, 12); }, "olympus_c");
}

TEST(RawPackedLoaders, PhaseOneMasksAndImaconMirror) {
  {
    const int h = 3, w = 6, sw = 8, top = 1, left = 2;
    const uint16_t ma = 0x1234, mb = 0xBEEF;
    Bytes d;
    PutBE32(d, 0);
    PutBE32(d, 0);
    // The rows take 2 * 8 * 4 = 64 bytes and 64 more follow them, so n is 128. The masks then lie
    // 296 bytes behind the end of that block, at 12 + 128 + 296 = 436.
    const uint32_t n = uint32_t(2 * sw * (h + top) + 64);
    PutBE32(d, n);  // the data follows at 12, the masks after it
    for (int row = 0; row < h + top; row++)
      for (int col = 0; col < sw; col += 2) {
        const int first = Ramp(row - top, col - left, 16), second = Ramp(row - top, col + 1 - left, 16);
        // A pair of neighbours swaps its odd bits: the first word keeps the even bits of the first
        // value and takes the odd bits of the second. With first = 0xFFFF and second = 0 the words
        // are 0x5555 and 0xAAAA. The masks are applied afterwards, so 0x5555 is stored as 0x5555 ^
        // 0x1234 = 0x4761.
        const uint16_t adec = uint16_t((second & 0xAAAA) | (first & 0x5555));
        const uint16_t bdec = uint16_t((first & 0xAAAA) | (second & 0x5555));
        PutBE16(d, adec ^ ma);
        PutBE16(d, bdec ^ mb);
      }
    d.resize(12 + n + 296);
    PutBE16(d, ma);
    PutBE16(d, mb);
    Rig r(d, h, w, h + top, sw, 0x94949494, 0, kRawOrderMM);
    r.S->top_skip = top;
    r.S->left_skip = left;
    r.Run(phaseone_load_raw);
    ExpectRamp(r, 16, 0, [](int y, int x) { return Ramp(y, x, 16); }, "phaseone");
  }
  {
    const int h = 2, w = 4080;
    Bytes d(49384, 0);
    // Rows are stored from the bottom up and each one mirrored, so the first value in the file
    // after the 49384 leading bytes is the last column of the last row. Ten zero values end every
    // row.
    for (int row = h - 1; row >= 0; row--)
      for (int k = 0; k < 4090; k++) PutLE16(d, uint32_t(k < w ? Ramp(row, w - 1 - k, 16) : 0));
    Rig r(d, h, w, 0, 0, 0x49494949);
    r.Run(imacon_load_raw);
    ExpectRamp(r, 16, 0, [](int y, int x) { return Ramp(y, x, 16); }, "imacon");
  }
}

TEST(RawPackedLoaders, RolleiSplitsLowAndHighParts) {
  const int h = 8, w = 8;
  // Sensor index i holds Ramp(i / 8, i % 8); indexes 0..39 come from the pairs,
  // 40..63 from the 30-bit buffers.
  auto v = [](int i) { return Ramp(i / 8, i % 8, 10); };
  Bytes d;
  for (int g = 0; g < 8; g++) {
    // Three 10-bit values share 30 bits, which the five pairs below carry away six at a time,
    // highest first (shifts 24, 18, 12, 6, 0). Eight groups give 40 direct values and 24 from the
    // buffers, the whole 8 x 8 picture.
    const uint32_t buf = (uint32_t(v(40 + 3 * g)) << 20) | (uint32_t(v(41 + 3 * g)) << 10) | uint32_t(v(42 + 3 * g));
    for (int k = 0; k < 5; k++) {
      const int x = v(g * 5 + k);
      d.push_back(uint8_t((((buf >> (24 - 6 * k)) & 63) << 2) | (x >> 8)));
      d.push_back(uint8_t(x & 255));
    }
  }
  Rig r(d, h, w, 0, 0, 0x16161616);
  r.Run(rollei_d530_load_raw);
  ExpectRamp(r, 10, 4, [](int y, int x) { return Ramp(y, x, 10); }, "rollei");
}

// The Fuji diagonal read, on two rows of data (the file ends there: the
// loader stops and leaves the rest black).
TEST(RawPackedLoaders, FujiDiagonalLayout) {
  Bytes d;
  for (int row = 0; row < 2; row++)
    for (int j = 0; j < 2048; j++) PutLE16(d, uint32_t(Ramp(row, j, 12)));
  Rig r(d, 2050, 2050, 0, 0, 0x49494949, 0, kRawOrderII);
  r.Run(finepix_s7000_load_raw);
  EXPECT_TRUE(r.S->fuji_layout);
  // Row 0 runs from the lower left, (2047, 0), to the upper right, (0, 2047); row 1 starts one
  // column further right, at (2047, 1).
  for (int row = 0; row < 2; row++)
    for (int j = 0; j < 2048; j += 7)
      ASSERT_EQ(r.At(2047 - j + row / 2, j + (row + 1) / 2), Ramp(row, j, 12) << 2) << row << "," << j;
  // This is the place of value 5 of row 2, the first row the data lacks: (2043, 6).
  EXPECT_EQ(r.At(2047 - 5 + 1, 5 + 1), 0) << "rows the file does not hold stay black";
}

// The other Fuji loaders: where each row's values land on the diagonal
// layout, the bytes skipped first, the byte order and the secondary pixels
// of the F700 (the second half of each row).
TEST(RawPackedLoaders, FujiLoadersPlaceRowsOnTheDiagonal) {
  struct Case {
    const char* What;
    TIERawLoader Loader;
    // Skip counts the bytes before the first row, Words the 16-bit values stored per row and Used
    // those that reach the picture. Second selects the other half of an F700 row, which starts at
    // word 1472.
    int Skip, Words, Used, Second;
    bool Big;
    int Shift, H, W;
    std::function<std::pair<int, int>(int, int)> At;
  };
  const Case cases[] = {
      {"S2Pro", finepix_s2pro_load_raw, 141376, 2944, 2880, 0, true, 2, 1442, 3583,
       [](int row, int j) { return std::pair{row + (j + 1) / 2, 2143 - row + j / 2}; }},
      {"S5000", finepix_s5000_load_raw, 11824, 1472, 1424, 0, false, 2, 1424, 1425,
       [](int row, int j) { return std::pair{1423 - j + row / 2, j + (row + 1) / 2}; }},
      {"F700", finepix_f700_load_raw, 0, 2944, 1440, 0, false, 0, 1441, 1441,
       [](int row, int j) { return std::pair{1439 - j + row / 2, j + (row + 1) / 2}; }},
      {"F700 second pixels", finepix_f700_load_raw, 0, 2944, 1440, 1, false, 0, 1441, 1441,
       [](int row, int j) { return std::pair{1439 - j + row / 2, j + (row + 1) / 2}; }},
  };
  for (const Case& c : cases) {
    Bytes d(size_t(c.Skip), 0xEE);
    for (int row = 0; row < 2; row++)
      for (int j = 0; j < c.Words; j++) {
        const uint32_t v = uint32_t(Ramp(row, j, 12));
        c.Big ? PutBE16(d, v) : PutLE16(d, v);
      }
    // Every case is told II, although the S2Pro data is written big-endian: that loader has to
    // choose its byte order itself.
    Rig r(d, c.H, c.W, 0, 0, 0x49494949, 0, kRawOrderII);
    r.S->fuji_second_pixel = c.Second;
    r.Run(c.Loader);
    EXPECT_TRUE(r.S->fuji_layout) << c.What;
    for (int row = 0; row < 2; row++)
      for (int j = 0; j < c.Used; j += 5) {
        const auto [y, x] = c.At(row, j);
        ASSERT_EQ(r.At(y, x), Ramp(row, j + c.Second * 1472, 12) << c.Shift) << c.What << ": " << row << "," << j;
      }
  }
}
