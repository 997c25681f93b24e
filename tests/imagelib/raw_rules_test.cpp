// Camera rules that a sensor picture alone does not show: white balance
// recorded in Nikon maker notes and Canon CIFF records, the CIFF white
// patch, split greens, the D1X and wide Foveon row doubling, the D100
// compression probe, the Kodak black levels and tone curve tag, the CMY
// conversion, the Canon 2672-wide low-bit rule, the thumbnail colour
// matching's brightness and the Fuji un-rotation's averaging. Each file is
// written here; the expected values are worked out from the rules.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/raw_files.h"

using namespace rawfix;

namespace raw_rules_test {

struct CameraIdentified {
  TMemoryStream Stream;
  std::unique_ptr<TIERawDecoderState> S = std::make_unique<TIERawDecoderState>();
  bool Ok = false;
  explicit CameraIdentified(const Bytes& b, bool SplitGreens = false) {
    Stream.Write(b.data(), int64_t(b.size()));
    Stream.SetPosition(0);
    S->attach(&Stream);
    S->split_greens = SplitGreens;
    Ok = identify_camera(*S) == 0;
  }
};

// A CIFF record of 16-bit little-endian values placed Skip bytes in.
Bytes Record(size_t Skip, const std::vector<int>& Values) {
  Bytes b(Skip, 0);
  for (int v : Values) PutLE16(b, uint32_t(v));
  return b;
}

}  // namespace raw_rules_test

using namespace raw_rules_test;

// White balance recorded by the camera: the Nikon maker note's tag 0x97 by
// model (D100 at 72 in 256ths, D2H at 10 as red a/b and blue d/c, D70 at 20
// as red a/b and blue c/d) and the Canon CIFF record 0x10A9 at the white
// balance index of record 0x102A (red a/b, blue d/c; the EOS 10D maps the
// index first).
TEST(RawRules, RecordedWhiteBalance) {
  struct Case {
    const char* What;
    Bytes File;
    float Red, Blue;
  };
  const Bytes packed(64, 0);
  std::vector<int> slots;
  for (int i = 0; i < 10; i++) slots.insert(slots.end(), {100 + i, 100, 50, 50 + 10 * i});
  const std::vector<Case> cases = {
      {"D100", TiffCamera(true, "NIKON CORPORATION", "NIKON D100 ", 8, 8, 1, packed, NikonNote(0x97, 72, {512, 384})),
       2.0f, 1.5f},
      {"D2H", TiffCamera(true, "NIKON CORPORATION", "NIKON D2H", 8, 8, 1, packed, NikonNote(0x97, 10, {600, 300, 400, 500})),
       2.0f, 1.25f},
      {"D70", TiffCamera(true, "NIKON CORPORATION", "NIKON D70", 8, 8, 1, packed, NikonNote(0x97, 20, {600, 300, 400, 500})),
       2.0f, 0.8f},
      // Index 3: the fourth slot.
      {"EOS 20D 0x10A9", CiffFile("Canon", "Canon EOS 20D", 0, 0, {}, {{0x102A, Record(14, {3})}, {0x10A9, Record(2, slots)}}),
       103.0f / 100, 80.0f / 50},
      // The 10D's index 8 is its slot 2.
      {"EOS 10D 0x10A9", CiffFile("Canon", "Canon EOS 10D", 0, 0, {}, {{0x102A, Record(14, {8})}, {0x10A9, Record(2, slots)}}),
       102.0f / 100, 70.0f / 50},
  };
  for (const Case& c : cases) {
    CameraIdentified id(c.File);
    EXPECT_FLOAT_EQ(id.S->cam_red_ratio, c.Red) << c.What;
    EXPECT_FLOAT_EQ(id.S->cam_blue_ratio, c.Blue) << c.What;
  }
}

// The CIFF white patch (record 0x1030, read when record 0x102C turned the
// index 6 into 15): 64 values of 10 bits, oldest bits first, in 16-bit
// words XORed with 0x2D71 and 0x3B6E in turn, each shifted left by 4.
TEST(RawRules, CiffWhitePatchMasks) {
  std::vector<int> values(64);
  for (int i = 0; i < 64; i++) values[size_t(i)] = (i * 37 + 5) & 0x3FF;
  BitWriter w;
  for (int v : values) w.Put(uint32_t(v), 10);
  const Bytes bits = w.Finish(0);
  Bytes table = {0, 0};
  PutLE32(table, 0x80008);
  PutLE32(table, 1);
  PutLE16(table, 10);
  static const uint16_t mask[2] = {0x2D71, 0x3B6E};
  for (size_t k = 0; k * 2 < bits.size(); k++)
    PutLE16(table, uint32_t(((bits[2 * k] << 8) | bits[2 * k + 1]) ^ mask[k & 1]));
  const Bytes crw = CiffFile("Canon", "Canon EOS 10D", 0, 0, {},
                             {{0x102A, Record(14, {6})}, {0x102C, Bytes(108, 0)}, {0x1030, table}});
  CameraIdentified id(crw);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) EXPECT_EQ(id.S->wb_patch[r][c], values[size_t(r * 8 + c)] << 4) << r << "," << c;
}

// Split greens: the second green of each 2 x 2 block becomes colour 3 (a
// 9 of the pattern becomes 11, a 6 becomes 14), four colours, and colour 3
// takes the green multiplier.
TEST(RawRules, SplitGreens) {
  for (const auto& [h, w, pattern] : {std::tuple{6, 8, 0xb4b4b4b4u}, std::tuple{8, 6, 0x1e1e1e1eu}}) {
    CameraIdentified id(LeafFile(h, w), true);
    ASSERT_TRUE(id.Ok);
    EXPECT_EQ(id.S->cfa_pattern, pattern);
    EXPECT_EQ(id.S->colors, 4);
    EXPECT_FLOAT_EQ(id.S->channel_mul[3], id.S->channel_mul[1]);
  }
  CameraIdentified plain(LeafFile(6, 8));
  EXPECT_EQ(plain.S->cfa_pattern, 0x94949494u);
  EXPECT_EQ(plain.S->colors, 3);
}

namespace raw_rules_test {

// Rows of the bitmap as bytes.
std::vector<std::vector<uint8_t>> Rows(TIEBitmap& b) {
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < b.Height(); y++) {
    const auto* p = static_cast<const uint8_t*>(b.Scanline(y));
    rows.emplace_back(p, p + size_t(b.Width()) * (b.PixelFormat() == ieRGB48 ? 6 : 3));
  }
  return rows;
}

void Decode(const Bytes& File, TIOParamsVals& Params, TIEBitmap& b) {
  TMemoryStream m;
  m.Write(File.data(), int64_t(File.size()));
  TIEProgressRec progress;
  bool aborting = false;
  progress.Aborting = &aborting;
  IEReadCameraRawStream(&m, &b, Params, progress, false);
  EXPECT_FALSE(aborting);
}

}  // namespace raw_rules_test

// Vertical magnification 2: the D1X (visible width 4024 whatever the file
// says) and a Foveon file whose height is less than half its width give a
// bitmap of twice the decoded rows, each row written twice; a Foveon file
// less wide keeps its rows.
TEST(RawRules, RowRepeatOfD1xAndWideFoveon) {
  const int h = 6;
  const Bytes d1x = TiffCamera(true, "NIKON CORPORATION", "NIKON D1X", 4028, h, 1, SizedRawFile(size_t(4028) * h * 3 / 2, 4));
  CameraIdentified id(d1x);
  ASSERT_TRUE(id.Ok);
  EXPECT_EQ(id.S->width, 4024);
  EXPECT_EQ(id.S->stored_width, 4028);
  struct Case {
    const char* What;
    Bytes File;
    int Width, Rows;
    bool Doubled;
  };
  const std::vector<Case> cases = {
      {"D1X", d1x, 4022, 2 * (h - 2), true},
      {"wide X3F", X3fFile(6, 16), 16, 12, true},
      {"X3F", X3fFile(10, 16), 16, 10, false},
  };
  for (const Case& c : cases) {
    TIOParamsVals params(nullptr);
    TIEBitmap b;
    Decode(c.File, params, b);
    ASSERT_EQ(b.Width(), c.Width) << c.What;
    ASSERT_EQ(b.Height(), c.Rows) << c.What;
    const auto rows = Rows(b);
    int same = 0;
    for (size_t y = 0; y + 1 < rows.size(); y += 2) same += rows[y] == rows[y + 1];
    EXPECT_EQ(same, c.Doubled ? c.Rows / 2 : 0) << c.What;
  }
}

// The D100's compression probe: coded data has some non-zero byte among
// bytes 15, 31, ..., 255 of its first 256; packed data (zeros there) is
// read by the packed loader with three more columns.
TEST(RawRules, D100CompressionProbe) {
  for (int probe = 15; probe < 256; probe += 16) {
    Bytes data(4096, 0x37);
    for (int i = 15; i < 256; i += 16) data[size_t(i)] = 0;
    data[size_t(probe)] = 1;
    CameraIdentified coded(TiffCamera(true, "NIKON CORPORATION", "NIKON D100 ", 3034, 8, 34713, data));
    ASSERT_TRUE(coded.Ok);
    EXPECT_EQ(coded.S->loader, nikon_compressed_load_raw) << "byte " << probe;
    EXPECT_EQ(coded.S->width, 3034);
    data[size_t(probe)] = 0;
    CameraIdentified packed(TiffCamera(true, "NIKON CORPORATION", "NIKON D100 ", 3034, 8, 34713, data));
    EXPECT_EQ(packed.S->loader, nikon_packed_load_raw);
    EXPECT_EQ(packed.S->width, 3037);
    EXPECT_EQ(packed.S->stored_width, 3040);
  }
}

// Kodak black levels by model, and the CMY sensors.
TEST(RawRules, KodakBlackLevelsAndCmySensors) {
  struct Case {
    const char* Model;
    int Black, Cmy;
  } cases[] = {{"DCS315C", 32, 0},  {"DCS330C", 32, 0},  {"DCS520C", 720, 0}, {"DCS560C", 750, 0},
               {"DCS620C", 720, 0}, {"DCS62$", 740, 1}, {"DCS660C", 855, 0}, {"DCS660M", 855, 0},
               {"DCS72$", 0, 1},    {"DCS760C", 0, 0}};
  for (const Case& c : cases) {
    CameraIdentified id(TiffCamera(false, "Kodak", c.Model, 16, 8, 1, Bytes(256, 0)));
    ASSERT_TRUE(id.Ok) << c.Model;
    EXPECT_EQ(id.S->black, c.Black) << c.Model;
    EXPECT_EQ(id.S->cmy_sensor, c.Cmy) << c.Model;
  }
}

// The CMY conversion: red = c0 + c1 - c2, green = c1 + c2 - c0,
// blue = c2 + c0 - c1, limited to 0..maximum.
TEST(RawRules, CmySensorConversion) {
  Rig r({}, 1, 2, 0, 0, 0);
  TIERawDecoderState& s = *r.S;
  s.cmy_sensor = 1;
  s.maximum = 5000;
  const uint16_t in[2][3] = {{2000, 3000, 1500}, {100, 4000, 3900}};
  const int out[2][3] = {{3500, 2500, 500}, {200, 5000, 0}};
  for (int x = 0; x < 2; x++)
    for (int c = 0; c < 3; c++) s.pixel(0, x)[c] = in[x][c];
  convert_to_output_rgb(s);
  for (int x = 0; x < 2; x++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(s.pixel(0, x)[c], out[x][c]) << x << "," << c;
}

// The Kodak tone curve found by tag 0x090D in the directory at offset 12:
// its entries, the last one repeated to 4096, and the white level 4 times
// the last entry.
TEST(RawRules, KodakCurveTag) {
  Bytes b = {'I', 'I', 42, 0};
  PutLE32(b, 200);
  b.resize(12, 0);
  PutLE16(b, 2);
  const std::vector<int> curve = {0, 10, 30, 70, 150, 310, 630};
  for (uint16_t tag : {uint16_t(0x090C), uint16_t(0x090D)}) {
    PutLE16(b, tag);
    PutLE16(b, 3);
    PutLE32(b, uint32_t(curve.size()));
    PutLE32(b, tag == 0x090D ? 100 : 150);
  }
  b.resize(100, 0);
  for (int v : curve) PutLE16(b, uint32_t(v));
  b.resize(150, 0);
  for (int i = 0; i < 8; i++) PutLE16(b, 999);
  b.resize(400, 0);
  Rig r(b, 2, 2, 0, 0, 0x94949494, 300, kRawOrderII);
  r.S->make = "KODAK";
  std::vector<int32_t> table;
  read_kodak_curve(*r.S, table);
  ASSERT_EQ(table.size(), 4096u);
  for (size_t i = 0; i < curve.size(); i++) EXPECT_EQ(table[i], curve[i]) << i;
  EXPECT_EQ(table[4095], 630);
  EXPECT_EQ(r.S->maximum, 630 * 4);
  EXPECT_EQ(r.S->tell(), 300) << "back at the data";
}

// Canon CIFF data with low bits: each value takes two more bits from the
// table at 26, and on the 2672-wide sensor a value below 512 then gains 2.
// The low-bit fields are all 3 here, so a coded 100 becomes 403 (405 on
// 2672) and a coded 300 or more stays above 512; stored shifted left by 2.
TEST(RawRules, Canon2672LowBitsAddTwoBelow512) {
  const int sh = 8;
  auto value = [](int r, int c) { return c % 4 == 0 ? 100 : 300 + Ramp(r, c, 9); };
  for (const int sw : {2672, 2680}) {
    Bytes file(26, 0);
    file.resize(26 + size_t(sh) * size_t(sw) / 4, 0xFF);
    file.resize(540 + size_t(sh) * size_t(sw) / 4, 0);
    const Bytes data = CanonCiffData(sh, sw, value);
    file.insert(file.end(), data.begin(), data.end());
    Rig r(file, sh, sw, sh, sw, 0x94949494);
    r.Run(canon_compressed_load_raw);
    for (int row = 0; row < sh; row++)
      for (int col = 0; col < sw; col++) {
        int v = (value(row, col) << 2) + 3;
        if (sw == 2672 && v < 512) v += 2;
        ASSERT_EQ(r.At(row, col), v << 2) << sw << " at " << row << "," << col;
      }
  }
}

// Thumbnail colour matching decodes at brightness 0.5 and then matches the
// histograms to the thumbnail's: the same picture as a decode at brightness
// 0.5 matched by hand.
TEST(RawRules, ThumbnailMatchingDecodesAtHalfBrightness) {
  std::vector<uint8_t> rgb(32 * 24 * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(30 + (i / 3 % 32) * 5 + (i % 3) * 20);
  const Bytes crw = CiffFile("Canon", "Canon PowerShot A5", 0, 0, SizedRawFile(size_t(776) * 1240, 7),
                             {{0x2008, EncodeJpeg(32, 24, rgb)}});
  TIOParamsVals matched(nullptr);
  matched.RAWThumbnailColors = true;
  TIEBitmap a;
  Decode(crw, matched, a);
  TIOParamsVals half(nullptr);
  half.RAWBrightness = 0.5;
  TIEBitmap b;
  Decode(crw, half, b);
  ASSERT_TRUE(half.EXIFThumbnail && !half.EXIFThumbnail->IsEmpty());
  IEMatchHistograms(half.EXIFThumbnail.get(), &b);
  EXPECT_TRUE(Rows(a) == Rows(b));
}

// The Fuji un-rotation against its rule written out here: source (y, x) to
// grid row y + x - last + 5, column (x + n - y - 1) / 2; output row j - 1
// from grid row j; where j + l is even the grid pixel itself, elsewhere the
// mean of the pixels above and below and the pair beside (left for odd j,
// right for even j); other places repeat the row before. Every row but the
// last, which the rule leaves open, must agree.
TEST(RawRules, FujiUnrotationAverages) {
  const int W = 14, H = 30, left = 3;
  TIEBitmap b;
  b.Allocate(W, H, ie24RGB);
  uint32_t x32 = 12345;
  using Grid = std::vector<std::vector<std::array<int, 3>>>;
  Grid src;
  src.assign(size_t(H), std::vector<std::array<int, 3>>(size_t(W)));
  for (int y = 0; y < H; y++) {
    auto* p = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < W; x++)
      for (int c = 0; c < 3; c++) {
        x32 = x32 * 1103515245u + 12345u;
        const bool in = y > 0 || (x >= left && x < W - left);
        p[x * 3 + c] = in ? uint8_t(1 + (x32 >> 16) % 255) : 0;
        src[size_t(y)][size_t(x)][size_t(c)] = p[x * 3 + c];
      }
  }
  const int last = W - 1 - left, n = last, rows = 2 * W - 2 * left - 4;
  Grid grid, want;
  grid.assign(size_t(rows), std::vector<std::array<int, 3>>(size_t(n)));
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const int gr = y + x - last + 5, gc = (x + n - y - 1) / 2;
      if (gr >= 0 && gr < rows && gc >= 0 && gc < n) grid[size_t(gr)][size_t(gc)] = src[size_t(y)][size_t(x)];
    }
  want.assign(size_t(rows), std::vector<std::array<int, 3>>(size_t(2 * n)));
  for (int j = 1; j < rows; j++)
    for (int l = 1; l < 2 * n; l++) {
      auto g = [&](int r, int c) { return grid[size_t(r)][size_t(c)]; };
      const auto q = g(j, l / 2);
      std::array<int, 3> v{};
      if ((j + l) % 2 == 0) {
        v = q;
      } else if (j < rows - 1 && l < 2 * n - 1) {
        const auto up = g(j - 1, l / 2), down = g(j + 1, l / 2);
        const auto a = j % 2 ? g(j, l / 2 - 1) : q, bb = j % 2 ? q : g(j, l / 2 + 1);
        for (int c = 0; c < 3; c++) v[size_t(c)] = (up[size_t(c)] + down[size_t(c)] + a[size_t(c)] + bb[size_t(c)]) >> 2;
      } else {
        v = j > 1 ? want[size_t(j - 2)][size_t(l)] : std::array<int, 3>{};
      }
      want[size_t(j - 1)][size_t(l)] = v;
    }
  unrotate_diagonal(&b);
  ASSERT_EQ(b.Width(), 2 * n);
  ASSERT_EQ(b.Height(), rows);
  for (int y = 0; y + 1 < rows; y++) {
    const auto* p = static_cast<const uint8_t*>(b.Scanline(y));
    for (int x = 0; x < 2 * n; x++)
      for (int c = 0; c < 3; c++) ASSERT_EQ(p[x * 3 + c], want[size_t(y)][size_t(x)][size_t(c)]) << y << "," << x;
  }
}
