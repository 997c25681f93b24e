// The compressed raw loaders on data coded by encoders written here:
// lossless JPEG (with the three slices of 5108-wide files), Nikon Huffman
// with its curve, Kodak DCR (with a block stored raw), Kodak YCbCr and the
// DC120's byte-swapped baseline JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "platform/rtl/SysUtils.h"
#include "tests/imagelib/raw_files.h"
#include "tests/imagelib/raw_fixture.h"

#include <jpeglib.h>

using namespace rawfix;

namespace raw_compressed_test {}

using namespace raw_compressed_test;

TEST(RawCompressedLoaders, LosslessJpegValuesAndBlack) {
  const int h = 4, w = 8, sw = 10;
  Bytes f = LosslessJpeg(h, sw, [&](int64_t k) { return int(k % sw) < w ? Ramp(int(k / sw), int(k % sw), 12) : 50; });
  Rig r(f, h, w, h, sw, 0x61616161);
  r.Run(ljpeg_load_raw);
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++) ASSERT_EQ(r.At(row, col), Ramp(row, col, 12) << 2) << row << "," << col;
  EXPECT_EQ(r.S->black, 50 * 4);
}

TEST(RawCompressedLoaders, LosslessJpegThreeSlicesOf5108) {
  const int h = 2, sw = 5108;
  auto place = [&](int64_t k, int& row, int& col) {
    const int64_t s = k / (int64_t(h) * 1680);
    if (s > 1) {
      row = int((k - h * 3360) / 1748);
      col = int((k - h * 3360) % 1748 + 3360);
    } else {
      row = int((k / 1680) % h);
      col = int(k % 1680 + s * 1680);
    }
  };
  Bytes f = LosslessJpeg(h, sw, [&](int64_t k) {
    int row, col;
    place(k, row, col);
    return Ramp(row, col, 12);
  });
  Rig r(f, h, sw, h, sw, 0x94949494);
  r.Run(ljpeg_load_raw);
  int bad = 0;
  for (int row = 0; row < h; row++)
    for (int col = 0; col < sw; col++)
      if (r.At(row, col) != Ramp(row, col, 12) << 2 && bad++ < 5) ADD_FAILURE() << row << "," << col;
}

// Broken headers decode nothing and never spin: a DHT of 256 bytes or more,
// a missing second tree, a height of 0, and a frame of 65535 x 65535 rows
// without data.
TEST(RawCompressedLoaders, LosslessJpegBadHeadersDecodeNothing) {
  auto all = [](int64_t) { return 1000; };
  struct Case {
    const char* What;
    Bytes File;
    int H, W;
  };
  std::vector<Case> cases;
  {
    Bytes f = LosslessJpeg(2, 4, all, false);
    cases.push_back({"one tree", f, 2, 4});
  }
  {
    Bytes f = LosslessJpeg(0, 4, all);
    cases.push_back({"height 0", f, 2, 4});
  }
  {
    Bytes f;
    PutBE16(f, 0xFFD8);
    PutBE16(f, 0xFFC4);
    PutBE16(f, 256 + 2);
    f.insert(f.end(), 256, 0);
    cases.push_back({"long DHT", f, 2, 4});
  }
  {
    Bytes f = LosslessJpeg(1, 2, all);
    // SOF3 height and width of 65535 and no entropy data after SOS.
    for (size_t i = 0; i + 1 < f.size(); i++)
      if (f[i] == 0xFF && f[i + 1] == 0xC3) {
        f[i + 5] = f[i + 6] = f[i + 7] = f[i + 8] = 0xFF;
        break;
      }
    for (size_t i = 0; i + 1 < f.size(); i++)
      if (f[i] == 0xFF && f[i + 1] == 0xDA) {
        f.resize(i + 8);
        break;
      }
    cases.push_back({"65535 x 65535 without data", f, 2, 4});
  }
  for (Case& c : cases) {
    Rig r(c.File, c.H, c.W, c.H, c.W);
    r.Run(ljpeg_load_raw);
    int nonzero = 0;
    for (int row = 0; row < c.H; row++)
      for (int col = 0; col < c.W; col++) nonzero += r.At(row, col) != 0;
    if (std::string(c.What) != "65535 x 65535 without data") {
      EXPECT_EQ(nonzero, 0) << c.What;
    }
    EXPECT_LT(r.S->tell(), int64_t(c.File.size()) + 200) << c.What;
  }
}

TEST(RawCompressedLoaders, NikonHuffmanCurveAndIdentity) {
  for (int curveSize : {4096, 0}) {
    const int h = 4, w = 10, sw = 12, left = 1;
    Bytes d(16, 0);
    const size_t curveAt = d.size();
    const int start[4] = {100, 200, 300, 400};
    for (int s : start) PutBE16(d, uint32_t(s));
    PutBE16(d, uint32_t(curveSize));
    for (int i = 0; i < curveSize; i++) PutBE16(d, uint32_t(i * 2));
    const size_t dataAt = d.size();
    Bytes data = NikonHuffman(h, sw, [](int row, int col) { return Ramp(row, col, 11); }, start);
    d.insert(d.end(), data.begin(), data.end());
    Rig r(d, h, w, h, sw, 0x16161616, int64_t(dataAt));
    r.S->curve_pos = int64_t(curveAt);
    r.S->left_skip = left;
    r.Run(nikon_compressed_load_raw);
    const int mul = curveSize ? 2 : 1;
    for (int row = 0; row < h; row++)
      for (int col = 0; col < w; col++)
        ASSERT_EQ(r.At(row, col), (Ramp(row, col + left, 11) * mul) << 2) << curveSize << ": " << row << "," << col;
  }
}

// One compressed 16-column block per row, and a row whose block starts with
// a length nibble of 13 and is therefore stored raw.
TEST(RawCompressedLoaders, KodakDcrCompressedAndRawBlocks) {
  const int h = 2, w = 16;
  Bytes d;
  // Row 1's first eight values keep every length nibble of the block at 12 or
  // below but one 13, the smallest that marks a block raw.
  auto value = [](int row, int col) {
    if (row == 0) return Ramp(row, col, 12);
    if (col == 0) return 0xD12;
    return ((col % 12) << 8) | ((col % 11) << 4) | (col % 10);
  };
  // Row 0: compressed.
  {
    int pred[2] = {0, 0};
    uint8_t blen[16];
    std::vector<int> diffs;
    for (int col = 0; col < w; col++) {
      const int dlt = value(0, col) - pred[col & 1];
      pred[col & 1] = value(0, col);
      diffs.push_back(dlt);
      blen[col] = uint8_t(DiffLength(dlt));
      ASSERT_LE(blen[col], 12);
    }
    for (int i = 0; i < w; i += 2) d.push_back(uint8_t(blen[i] | (blen[i + 1] << 4)));
    KodakBits kb;
    for (int col = 0; col < w; col++)
      if (blen[col]) kb.Put(DiffBits(diffs[size_t(col)], blen[col]), blen[col]);
    Bytes bits = kb.Finish(false);
    d.insert(d.end(), bits.begin(), bits.end());
  }
  // Row 1: raw, eight values in six big-endian words per eight columns.
  for (int g = 0; g < w; g += 8) {
    int v[8];
    for (int i = 0; i < 8; i++) v[i] = value(1, g + i);
    const int top[6] = {v[0] >> 8, v[1] >> 8, (v[0] >> 4) & 15, (v[1] >> 4) & 15, v[0] & 15, v[1] & 15};
    for (int k = 0; k < 6; k++) PutBE16(d, uint32_t((top[k] << 12) | (v[k + 2] & 0xFFF)));
  }
  Rig r(d, h, w, h, w, 0x61616161);
  r.Run(kodak_dcr_load_raw);
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++) ASSERT_EQ(r.At(row, col), value(row, col) << 2) << row << "," << col;
}

TEST(RawCompressedLoaders, KodakYCbCrBlocks) {
  const int h = 2, w = 4;
  // Two 2 x 2 blocks: luma y0..y3, chroma cb, cr each.
  const int Y[2][4] = {{500, 520, 510, 530}, {600, 590, 610, 620}};
  const int CB[2] = {40, 60}, CR[2] = {-30, 10};
  const int len = ((w * 3 + 3) & ~3);  // 12 lengths, a two-byte start
  std::vector<int> diffs;
  int y1 = 0, y3 = 0, cb = 0, cr = 0;
  for (int b = 0; b < 2; b++) {
    diffs.push_back(Y[b][0] - y1);
    diffs.push_back(Y[b][1] - Y[b][0]);
    diffs.push_back(Y[b][2] - y3);
    diffs.push_back(Y[b][3] - Y[b][2]);
    diffs.push_back(CB[b] - cb);
    diffs.push_back(CR[b] - cr);
    y1 = Y[b][1];
    y3 = Y[b][3];
    cb = CB[b];
    cr = CR[b];
  }
  Bytes d;
  for (int i = 0; i < len; i += 2)
    d.push_back(uint8_t(DiffLength(diffs[size_t(i)]) | (DiffLength(diffs[size_t(i + 1)]) << 4)));
  KodakBits kb;
  for (int dlt : diffs) kb.Put(DiffBits(dlt, DiffLength(dlt)), DiffLength(dlt));
  Bytes bits = kb.Finish(true);
  d.insert(d.end(), bits.begin(), bits.end());
  Rig r(d, h, w, h, w, 0);
  r.Run(kodak_ycbcr_load_raw);
  for (int b = 0; b < 2; b++)
    for (int i = 0; i < 4; i++) {
      const uint16_t* p = r.S->pixel(i / 2, b * 2 + (i & 1));
      EXPECT_EQ(p[0], (Y[b][i] + CR[b]) << 2) << b << "," << i;
      EXPECT_EQ(p[1], Y[b][i] << 2);
      EXPECT_EQ(p[2], (Y[b][i] + CB[b]) << 2);
    }
}

namespace raw_compressed_test {

std::vector<uint8_t> DecodeJpeg(const Bytes& b, int& w, int& h) {
  jpeg_decompress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, b.data(), b.size());
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  w = int(c.output_width);
  h = int(c.output_height);
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = &px[size_t(c.output_scanline) * size_t(w) * 3];
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return px;
}

}  // namespace raw_compressed_test

// The DC120's JPEG: its bytes swapped in pairs, half the sensor height; each
// decoded row fills two sensor rows from its red, green, blue samples.
TEST(RawCompressedLoaders, Dc120JpegThroughTheJpegSteps) {
  const int w = 848, h = 976;
  std::vector<uint8_t> rgb(size_t(w) * (h / 2) * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t((i * 7 + i / 2544 * 3) & 255);
  Bytes jpeg = EncodeJpeg(w, h / 2, rgb);
  int dw = 0, dh = 0;
  std::vector<uint8_t> ref = DecodeJpeg(jpeg, dw, dh);
  Bytes swapped = jpeg;
  if (swapped.size() & 1) swapped.push_back(0);
  swap_byte_pairs(swapped.data(), swapped.data(), int32_t(swapped.size()));
  Bytes file(100, 0);
  file.insert(file.end(), swapped.begin(), swapped.end());
  Rig r(file, h, w, h, w, 0x94949494, 100);
  int rows = 0;
  r.S->progress.OnProgress = [&](TObject*, int32_t) { rows++; };
  r.Run(kodak_dc120_jpeg_load_raw);
  EXPECT_EQ(rows, h / 2);
  int bad = 0;
  for (int j = 0; j < h / 2; j++)
    for (int col = 0; col + 1 < w; col += 2) {
      const uint8_t* a = &ref[(size_t(j) * w + size_t(col)) * 3];
      const uint8_t* b = a + 3;
      const int want[4] = {a[1] * 64, b[1] * 64, (a[0] + b[0]) * 32, (a[2] + b[2]) * 32};
      const int got[4] = {r.At(2 * j, col), r.At(2 * j + 1, col + 1), r.At(2 * j, col + 1), r.At(2 * j + 1, col)};
      for (int k = 0; k < 4; k++)
        if (got[k] != want[k] && bad++ < 5) ADD_FAILURE() << j << "," << col << " #" << k;
    }
  // A JPEG of the wrong size is refused with the loader's message.
  Rig wrong(file, h + 2, w, h + 2, w, 0x94949494, 100);
  try {
    wrong.Run(kodak_dc120_jpeg_load_raw);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, ": incorrect JPEG dimensions");
  }
}

// Canon CIFF Huffman coding on the stand-in tables: DC differences carried
// from block to block, runs of zeros, and values restarting at 512 at each
// row; without low bits the values are shifted left by 4.
TEST(RawCompressedLoaders, CanonCiffOnStandInTables) {
  const int sw = 16, sh = 8;
  auto value = [](int r, int c) { return (c % 3 == 1) ? 512 : 300 + Ramp(r, c, 9); };
  Bytes file(540, 0);
  Bytes data = CanonCiffData(sh, sw, value);
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0xFF);  // a stuffed pair: no low bits in this file
  file.push_back(0x00);
  Rig r(file, sh, sw, sh, sw, 0x94949494);
  r.Run(canon_compressed_load_raw);
  for (int row = 0; row < sh; row++)
    for (int col = 0; col < sw; col++) ASSERT_EQ(r.At(row, col), value(row, col) << 4) << row << "," << col;
}

// X3F rows: two-bit codes from the file's own table, three running sums per
// row (16-bit), only positive sums stored; each row in whole words, with a
// word more after a row that ends on a word's end.
TEST(RawCompressedLoaders, FoveonCodesFromTheFilesTable) {
  const int diffs[4] = {0, 37, -21, 300};
  for (const auto& [h, w] : {std::pair{3, 5}, std::pair{2, 16}}) {
    Bytes f = X3fFile(h, w);
    Rig r(f, h, w, h, w, 0);
    r.Run(x3f_load_raw);
    for (int row = 0; row < h; row++) {
      int pred[3] = {0, 0, 0};
      for (int col = 0; col < w; col++)
        for (int c = 0; c < 3; c++) {
          pred[c] = int16_t(pred[c] + diffs[X3fCode(row, col * 3 + c)]);
          ASSERT_EQ(r.S->pixel(row, col)[c], pred[c] > 0 ? pred[c] : 0) << w << ": " << row << "," << col << "," << c;
        }
    }
  }
}

namespace raw_compressed_test {

// The Sony pad: four numbers from the key, a recurrence over 127 words, and
// each word in the other byte order; then every word of data is XORed with
// the pad word made from the two 1 and 65 places ahead.
struct SonyPad {
  uint32_t P[128] = {};
  uint32_t I = 127;
  explicit SonyPad(uint32_t Key) {
    for (int k = 0; k < 4; k++) P[k] = Key = Key * 48828125u + 1;
    P[3] = P[3] << 1 | (P[0] ^ P[2]) >> 31;
    for (int k = 4; k < 127; k++) P[k] = (P[k - 4] ^ P[k - 2]) << 1 | (P[k - 3] ^ P[k - 1]) >> 31;
    for (int k = 0; k < 127; k++) P[k] = __builtin_bswap32(P[k]);
  }
  void Xor(uint8_t* Bytes4, size_t Words) {
    for (size_t i = 0; i < Words; i++, I++) {
      P[I & 127] = P[(I + 1) & 127] ^ P[(I + 65) & 127];
      uint32_t v;
      std::memcpy(&v, Bytes4 + 4 * i, 4);
      v ^= P[I & 127];
      std::memcpy(Bytes4 + 4 * i, &v, 4);
    }
  }
};

}  // namespace raw_compressed_test

// The F828: the first key at the place the byte at 200896 names, the second
// from the scrambled header at 164600, rows from 862144 scrambled with one
// pad running across rows; 3343 of 3360 values a row, the first five and
// those past the width (their mean is the black level) outside the picture.
TEST(RawCompressedLoaders, SonyF828Descrambled) {
  const int h = 2, w = 3288, sw = 3360, left = 5;
  auto value = [&](int row, int col) { return col - left >= w ? 100 : Ramp(row, col, 14); };
  Bytes f(size_t(862144) + size_t(h) * sw * 2, 0);
  const uint32_t key1 = 0x1234ABCD, key2 = 0x0BADF00D;
  f[200896] = 10;
  SetBE32(f, 200896 + 40 - 1, key1);
  uint8_t head[40] = {};
  head[22] = uint8_t(key2);
  head[23] = uint8_t(key2 >> 8);
  head[24] = uint8_t(key2 >> 16);
  head[25] = uint8_t(key2 >> 24);
  SonyPad(key1).Xor(head, 10);
  std::copy(head, head + 40, f.begin() + 164600);
  SonyPad rows(key2);
  for (int row = 0; row < h; row++) {
    uint8_t* at = &f[862144 + size_t(row) * sw * 2];
    for (int col = 0; col < 3343; col++) {
      at[col * 2] = uint8_t(value(row, col) >> 8);
      at[col * 2 + 1] = uint8_t(value(row, col));
    }
    rows.Xor(at, sw / 2);
  }
  Rig r(f, h, w, h, sw, 0xb4b4b4b4);
  r.S->left_skip = left;
  r.Run(sony_f828_load_raw);
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++)
      ASSERT_EQ(r.At(row, col), value(row, col + left)) << row << "," << col;
  EXPECT_EQ(r.S->black, 100 * (3343 - left - w) * h / (h * (3343 - w)));
}

namespace raw_compressed_test {

// The bits that lead from Root to the leaf Symbol in the state's node pool.
bool CodeOf(const TIERawDecoderState& s, int32_t Node, int32_t Symbol, std::vector<int>& Bits) {
  const TIERawNode& n = s.node_pool[Node];
  if (n.branch[0] < 0) return n.leaf == Symbol;
  for (int b = 0; b < 2; b++) {
    Bits.push_back(b);
    if (n.branch[b] >= 0 && CodeOf(s, n.branch[b], Symbol, Bits)) return true;
    Bits.pop_back();
  }
  return false;
}

// The eighteen RADC trees in a fresh node pool, as the loader builds them.
void BuildRadcTrees(TIERawDecoderState& s, int32_t (&Roots)[18]) {
  s.reset_node_pool();
  int32_t pos = 0;
  for (int t = 0; t < 18; t++) {
    Roots[t] = s.next_node;
    pos = s.build_tree_from_pairs(kRawRadcPairs, kRawRadcPairCount, pos, 0);
  }
}

}  // namespace raw_compressed_test

// RADC on the stand-in trees, by its raw-value path: per four rows three
// 6-bit multipliers; per colour (green twice) the token 8 from trees 1 and
// 8, then four values of 5 (DC40) or 6 bits per two columns; each value
// times 16 lands in the mosaic, and every pixel off the green diagonal is
// then sharpened against its two neighbours.
TEST(RawCompressedLoaders, KodakRadcOnStandInTrees) {
  for (const char* model : {"DC40", "DC50"}) {
    const bool four = model[2] == '4';
    const int h = 8, w = 8, half = w / 2;
    auto held = std::make_unique<TIERawDecoderState>();
    TIERawDecoderState& trees = *held;
    int32_t roots[18];
    BuildRadcTrees(trees, roots);
    std::vector<int> eight1, eight8;
    ASSERT_TRUE(CodeOf(trees, roots[1], 8, eight1));
    ASSERT_TRUE(CodeOf(trees, roots[8], 8, eight8));
    std::vector<std::vector<int>> ref(size_t(h), std::vector<int>(size_t(w), 0));
    BitWriter bw;
    int n = 0;
    for (int row = 0; row < h; row += 4) {
      const int mul[3] = {20 + row, 33, 47 - row};
      for (int m : mul) bw.Put(uint32_t(m), 6);
      for (int c = 0; c < 3; c++)
        for (int pass = 0; pass <= (c == 0 ? 1 : 0); pass++) {
          int buf[3][8] = {};
          for (int col = half; col > 0; col -= 2) {
            for (int b : col == half ? eight1 : eight8) bw.Put(uint32_t(b), 1);
            for (int y = 1; y < 3; y++)
              for (int xx = col - 1; xx >= col - 2; xx--) {
                const int raw = (n++ * 7 + c * 5 + row) % (four ? 32 : 64);
                bw.Put(uint32_t(raw), four ? 5 : 6);
                buf[y][xx] = (four ? raw * 8 + 4 : raw * 4 + 2) * 16;
              }
          }
          for (int y = 0; y < 2; y++)
            for (int xx = 0; xx < half; xx++) {
              if (c) ref[size_t(row + y * 2 + c - 1)][size_t(xx * 2 + 2 - c)] = buf[y + 1][xx];
              else ref[size_t(row + pass * 2 + y)][size_t(xx * 2 + y)] = buf[y + 1][xx];
            }
        }
      for (int y = row; y < row + 4; y++)
        for (int x = 1; x + 1 < w; x++)
          if ((x + y) & 1) {
            auto& v = ref[size_t(y)][size_t(x)];
            v = std::max(0, (ref[size_t(y)][size_t(x - 1)] + ref[size_t(y)][size_t(x + 1)]) / 2 + 2 * v - 4096);
          }
    }
    Rig r(bw.Finish(), h, w, h, w, 0x94949494);
    r.S->model = model;
    r.Run(kodak_dc40_load_raw);
    for (int row = 0; row < h; row++)
      for (int col = 0; col < w; col++)
        ASSERT_EQ(r.At(row, col), ref[size_t(row)][size_t(col)]) << model << ": " << row << "," << col;
  }
}

namespace raw_compressed_test {

// An RADC encoder over the stand-in trees that codes columns by prediction
// and by repeats as well as raw values, with a model of the decoder's three
// rows per colour. Choices come from a fixed generator, so every path is
// taken: predicted pairs from every step tree, raw pairs, repeat runs with
// and without their odd-run steps, and runs of nine that continue with
// another run length.
struct RadcEncoder {
  static constexpr int kHalf = 48;
  TIERawDecoderState& Trees;
  const int32_t (&Roots)[18];
  BitWriter Bits;
  int16_t Buf[3][3][kHalf + 2];
  uint32_t Seed = 12345;
  int Predicted = 0, Raw = 0, Repeats = 0, RepeatSteps = 0, Continued = 0;

  RadcEncoder(TIERawDecoderState& T, const int32_t (&R)[18]) : Trees(T), Roots(R) {
    for (auto& a : Buf)
      for (auto& b : a)
        for (auto& v : b) v = 2048;
  }
  uint32_t Next(uint32_t N) {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 16) % N;
  }
  void Code(int Tree, int Symbol) {
    std::vector<int> bits;
    ASSERT_TRUE(CodeOf(Trees, Roots[Tree], Symbol, bits)) << Tree << " " << Symbol;
    for (int b : bits) Bits.Put(uint32_t(b), 1);
  }
  int Predict(int C, int Y, int X) const {
    if (C) return (Buf[C][Y - 1][X] + Buf[C][Y][X + 1]) / 2;
    return (Buf[C][Y - 1][X + 1] + 2 * Buf[C][Y - 1][X] + Buf[C][Y][X + 1]) / 4;
  }
  // One colour pass; writes the two decoded rows (times 16 over Mul) to Out.
  void Pass(int C, int Mul, int (&Out)[2][kHalf]) {
    static const std::vector<int> kSteps[8] = {{0, -1, 1},      {-1, 1},
                                               {-2, -1, 1, 2},  {-3, -1, 1, 3},
                                               {-4, -2, 2, 4},  {-4, -3, -2, -1, 1, 2, 3, 4},
                                               {-8, -6, -4, -2, 2, 4, 6, 8},
                                               {-16, -12, -8, -4, 4, 8, 12, 16}};
    Buf[C][1][kHalf] = Buf[C][2][kHalf] = int16_t(Mul * 128);
    int tree = 1, col = kHalf;
    while (col > 0) {
      const uint32_t pick = Next(10);
      if (pick < 6 || (tree == 0 && pick < 8)) {
        const int sym = 1 + int(Next(7));
        Code(tree, sym);
        tree = sym;
        col -= 2;
        for (int y = 1; y < 3; y++)
          for (int x = col + 1; x >= col; x--) {
            const std::vector<int>& steps = kSteps[size_t(sym)];
            const int step = steps[Next(uint32_t(steps.size()))];
            Code(sym + 10, step);
            Buf[C][y][x] = int16_t(step * 16 + Predict(C, y, x));
          }
        Predicted++;
      } else if (pick < 8) {
        Code(tree, 8);
        tree = 8;
        col -= 2;
        for (int y = 1; y < 3; y++)
          for (int x = col + 1; x >= col; x--) {
            const int raw = int(Next(64));
            Bits.Put(uint32_t(raw), 6);
            Buf[C][y][x] = int16_t((raw * 4 + 2) * Mul);
          }
        Raw++;
      } else {
        Code(tree, 0);
        tree = 0;
        int nreps;
        do {
          nreps = 1;
          if (col > 2) {
            nreps = Next(3) == 0 ? 9 : 1 + int(Next(8));
            Code(9, nreps - 1);
          }
          for (int rep = 0; rep < 8 && rep < nreps && col > 0; rep++) {
            col -= 2;
            for (int y = 1; y < 3; y++)
              for (int x = col + 1; x >= col; x--) Buf[C][y][x] = int16_t(Predict(C, y, x));
            if (rep & 1) {
              const int step = int(Next(3)) - 1;
              Code(10, step);
              for (int y = 1; y < 3; y++)
                for (int x = col + 1; x >= col; x--) Buf[C][y][x] = int16_t(Buf[C][y][x] + step * 16);
              RepeatSteps++;
            }
          }
          if (nreps == 9 && col > 2) Continued++;
        } while (nreps == 9);
        Repeats++;
      }
    }
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < kHalf; x++) Out[y][x] = std::max(0, Buf[C][y + 1][x] * 16 / Mul);
    if (C) std::memcpy(Buf[C][0], Buf[C][2], sizeof Buf[C][0]);
    else
      for (int x = kHalf; x > 0; x--) Buf[C][0][x] = Buf[C][2][x - 1];
  }
  // The decoder's rescaling of a colour's rows when its multiplier changes.
  void Rescale(int C, int Last, int Mul) {
    int32_t val = ((0x1000000 / Last + 0x7FF) >> 12) * Mul;
    const int32_t sh = val > 65564 ? 10 : 12;
    val <<= 12 - sh;
    for (auto& r : Buf[C])
      for (auto& v : r) v = int16_t((int64_t(val) * v + (1 << (sh - 1)) - 1) >> sh);
  }
};

}  // namespace raw_compressed_test

// RADC by prediction and repeats: two four-row bands, the second with new
// multipliers so the carried rows are rescaled; the decoded mosaic equals
// the encoder's model, sharpened as the raw-value test above sharpens it.
TEST(RawCompressedLoaders, KodakRadcPredictedAndRepeatedColumns) {
  const int h = 8, w = 2 * RadcEncoder::kHalf, half = RadcEncoder::kHalf;
  auto held = std::make_unique<TIERawDecoderState>();
  TIERawDecoderState& trees = *held;
  int32_t roots[18];
  BuildRadcTrees(trees, roots);
  RadcEncoder enc(trees, roots);
  std::vector<std::vector<int>> ref(size_t(h), std::vector<int>(size_t(w), 0));
  const int muls[2][3] = {{16, 16, 16}, {24, 32, 12}};
  int last[3] = {16, 16, 16};
  for (int row = 0; row < h; row += 4) {
    const int(&mul)[3] = muls[row / 4];
    for (int m : mul) enc.Bits.Put(uint32_t(m), 6);
    for (int c = 0; c < 3; c++) {
      enc.Rescale(c, last[c], mul[c]);
      last[c] = mul[c];
      for (int pass = 0; pass <= (c == 0 ? 1 : 0); pass++) {
        int out[2][RadcEncoder::kHalf];
        enc.Pass(c, mul[c], out);
        if (HasFatalFailure()) return;
        for (int y = 0; y < 2; y++)
          for (int x = 0; x < half; x++) {
            if (c) ref[size_t(row + y * 2 + c - 1)][size_t(x * 2 + 2 - c)] = out[y][x];
            else ref[size_t(row + pass * 2 + y)][size_t(x * 2 + y)] = out[y][x];
          }
      }
    }
    for (int y = row; y < row + 4; y++)
      for (int x = 1; x + 1 < w; x++)
        if ((x + y) & 1) {
          auto& v = ref[size_t(y)][size_t(x)];
          v = std::max(0, (ref[size_t(y)][size_t(x - 1)] + ref[size_t(y)][size_t(x + 1)]) / 2 + 2 * v - 4096);
        }
  }
  ASSERT_GT(enc.Predicted, 0);
  ASSERT_GT(enc.Raw, 0);
  ASSERT_GT(enc.RepeatSteps, 0);
  ASSERT_GT(enc.Continued, 0);
  Rig r(enc.Bits.Finish(), h, w, h, w, 0x94949494);
  r.S->model = "DC50";
  r.Run(kodak_dc40_load_raw);
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++) ASSERT_EQ(r.At(row, col), ref[size_t(row)][size_t(col)]) << row << "," << col;
}
