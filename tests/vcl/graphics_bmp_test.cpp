// TBitmap: BMP writing (byte layout per depth, checked by a peer), reading
// of stream variants, load/save identity, pixel-format conversion, sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "tests/support/PeerTool.h"
#include "tests/support/PictureLimits.h"

namespace graphics_bmp_test {

uint32_t U32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (uint32_t(b[o + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }

std::vector<uint8_t> Save(TBitmap& bmp) {
  TMemoryStream ms;
  bmp.SaveToStream(&ms);
  auto* p = static_cast<uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

void Load(TBitmap& bmp, const std::vector<uint8_t>& bytes) {
  TMemoryStream ms;
  if (!bytes.empty()) ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  bmp.LoadFromStream(&ms);
}

// The peer's decode of a file, as RGBA bytes (empty when the peer fails).
std::vector<uint8_t> PeerRGBA(const std::string& path) {
  if (!vtest::CheckPeerProgram("convert-im6.q16")) return {};
  std::string cmd = "convert-im6.q16 '" + path + "[0]' -depth 8 RGBA:- 2>/dev/null";
  std::vector<uint8_t> out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  if (pclose(f) != 0) out.clear();
  return out;
}

std::string TempPath(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("vclgfx_bmp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// A 3 x 2 picture of six distinct colours (blue, green, red order kept in
// 0x00RRGGBB form): top row red, green, blue; bottom row white, black, grey.
const uint32_t kPixels[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};

void Fill32(TBitmap& bmp) {
  bmp.SetPixelFormat(pf32bit);
  bmp.SetSize(3, 2);
  for (int y = 0; y < 2; ++y) {
    auto* row = static_cast<uint32_t*>(bmp.ScanLine(y));
    for (int x = 0; x < 3; ++x) row[x] = kPixels[y][x] | (uint32_t(0x10 * (y * 3 + x + 1)) << 24);
  }
}

struct DepthCase {
  TPixelFormat Format;
  uint16_t Bits;
  uint32_t Colors;  // colour table entries written
  uint32_t Stride;
  // Expected pixel rows, bottom row first, each Stride bytes.
  std::vector<uint8_t> Rows;
};

class BmpWriteTest : public ::testing::TestWithParam<DepthCase> {};

// Each depth writes the framework's layout: 14-byte file header, 40-byte
// info header with a positive height, the colour table, bottom-up rows
// padded to 4 bytes. The peer must decode the file to the same pixels.
TEST_P(BmpWriteTest, LayoutAndPeerDecode) {
  const DepthCase& c = GetParam();
  TBitmap bmp;
  Fill32(bmp);
  if (c.Format != pf32bit) bmp.SetPixelFormat(c.Format);
  ASSERT_EQ(bmp.PixelFormat(), c.Format);
  std::vector<uint8_t> b = Save(bmp);
  const uint32_t off = 54 + 4 * c.Colors;
  ASSERT_EQ(b.size(), off + 2 * c.Stride);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(U32(b, 6), 0u);
  EXPECT_EQ(U32(b, 10), off);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 3u);
  EXPECT_EQ(U32(b, 22), 2u);
  EXPECT_EQ(U16(b, 26), 1);
  EXPECT_EQ(U16(b, 28), c.Bits);
  EXPECT_EQ(U32(b, 30), 0u);  // BI_RGB
  EXPECT_EQ(U32(b, 34), 2 * c.Stride);
  EXPECT_EQ(U32(b, 46), c.Colors);
  std::vector<uint8_t> rows(b.begin() + off, b.end());
  if (!c.Rows.empty()) {
    EXPECT_EQ(rows, c.Rows);
  }

  // The peer sees the same colours as our own pixels.
  std::string path = TempPath("depth" + std::to_string(c.Bits) + ".bmp");
  bmp.SaveToFile(path);
  std::vector<uint8_t> peer = PeerRGBA(path);
  std::filesystem::remove(path);
  ASSERT_EQ(peer.size(), 3u * 2 * 4) << "peer failed on " << path;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint32_t ours = bmp.Image().PixelBGRA(x, y);
      const uint8_t* p = &peer[(y * 3 + x) * 4];
      EXPECT_EQ(p[0], (ours >> 16) & 255) << x << "," << y;
      EXPECT_EQ(p[1], (ours >> 8) & 255) << x << "," << y;
      EXPECT_EQ(p[2], ours & 255) << x << "," << y;
    }

  // Load, save, load: the same bytes.
  TBitmap again;
  Load(again, b);
  EXPECT_EQ(again.PixelFormat(), c.Format);
  EXPECT_EQ(Save(again), b);
}

// Rows are bottom-up: the first row written is the picture's bottom row.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpWriteTest,
    ::testing::Values(
        DepthCase{pf32bit, 32, 0, 12,
                  {0xFF, 0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00, 0x50, 0x80, 0x80, 0x80, 0x60,
                   0x00, 0x00, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0x20, 0xFF, 0x00, 0x00, 0x30}},
        DepthCase{pf24bit, 24, 0, 12,
                  {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0, 0, 0,
                   0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0}},
        // VGA indices: white 15, black 0, grey 7 / red 9, lime 10, blue 12.
        DepthCase{pf4bit, 4, 16, 4, {0xF0, 0x70, 0, 0, 0x9A, 0xC0, 0, 0}},
        // Black and white: grey 128 is nearer white; red, lime, blue nearer black.
        DepthCase{pf1bit, 1, 2, 4, {0xA0, 0, 0, 0, 0x00, 0, 0, 0}},
        DepthCase{pf8bit, 8, 256, 4, {}}));

TEST(BmpWrite, EightBitUsesTheHalftonePaletteAndKeepsIt) {
  TBitmap bmp;
  Fill32(bmp);
  bmp.SetPixelFormat(pf8bit);
  std::vector<uint8_t> b = Save(bmp);
  uint32_t colors = U32(b, 46);
  ASSERT_GT(colors, 16u);
  ASSERT_LE(colors, 256u);
  EXPECT_EQ(U32(b, 10), 54 + 4 * colors);
  // The pure colours are in the halftone palette, so they stay exact.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      if (kPixels[y][x] != 0x808080) {
        EXPECT_EQ(bmp.Image().PixelBGRA(x, y) & 0xFFFFFF, kPixels[y][x]);
      }
}

TEST(BmpWrite, SixteenBitsWithAndWithoutBitFields) {
  for (TPixelFormat pf : {pf15bit, pf16bit}) {
    TBitmap bmp;
    Fill32(bmp);
    bmp.SetPixelFormat(pf);
    std::vector<uint8_t> b = Save(bmp);
    const bool fields = pf == pf16bit;
    EXPECT_EQ(U16(b, 28), 16);
    EXPECT_EQ(U32(b, 30), fields ? 3u : 0u);  // BI_BITFIELDS for 5-6-5
    EXPECT_EQ(U32(b, 10), fields ? 66u : 54u);
    if (fields) {
      EXPECT_EQ(U32(b, 54), 0xF800u);
      EXPECT_EQ(U32(b, 58), 0x07E0u);
      EXPECT_EQ(U32(b, 62), 0x001Fu);
    }
    ASSERT_EQ(b.size(), U32(b, 10) + 2 * 8u);
    TBitmap again;
    Load(again, b);
    EXPECT_EQ(again.PixelFormat(), pf);
    EXPECT_EQ(Save(again), b);
    // The peer agrees within the known one step of 5- and 6-bit expansion.
    std::string path = TempPath(fields ? "565.bmp" : "555.bmp");
    bmp.SaveToFile(path);
    std::vector<uint8_t> peer = PeerRGBA(path);
    std::filesystem::remove(path);
    ASSERT_EQ(peer.size(), 24u);
    for (int i = 0; i < 6; ++i) {
      uint32_t ours = bmp.Image().PixelBGRA(i % 3, i / 3);
      EXPECT_NEAR(peer[4 * i], int((ours >> 16) & 255), 1);
      EXPECT_NEAR(peer[4 * i + 1], int((ours >> 8) & 255), 1);
      EXPECT_NEAR(peer[4 * i + 2], int(ours & 255), 1);
    }
  }
}

TEST(BmpRead, PackedDibAndStreamPositionInsideALargerStream) {
  TBitmap src;
  Fill32(src);
  src.SetPixelFormat(pf24bit);
  std::vector<uint8_t> file = Save(src);
  // A BMP stored between other bytes (as in a project document): the reader
  // starts at the position and leaves the stream right after the file.
  std::vector<uint8_t> block = {1, 2, 3};
  block.insert(block.end(), file.begin(), file.end());
  block.push_back(0xEE);
  TMemoryStream ms;
  ms.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  ms.SetPosition(3);
  TBitmap bmp;
  bmp.LoadFromStream(&ms);
  EXPECT_EQ(ms.Position(), static_cast<int64_t>(3 + file.size()));
  EXPECT_EQ(Save(bmp), file);

  // Without the file header (a packed DIB).
  std::vector<uint8_t> dib(file.begin() + 14, file.end());
  TBitmap packed;
  Load(packed, dib);
  EXPECT_EQ(Save(packed), file);
}

// Hand-made files for what the conformance suite does not show in a stream.
std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bits, uint32_t comp, uint32_t colors, uint32_t imageSize) {
  std::vector<uint8_t> v(54, 0);
  auto put32 = [&](size_t o, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[o + i] = static_cast<uint8_t>(x >> (8 * i));
  };
  v[0] = 'B';
  v[1] = 'M';
  put32(10, 54 + 4 * colors);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  v[26] = 1;
  v[28] = static_cast<uint8_t>(bits);
  put32(30, comp);
  put32(34, imageSize);
  put32(46, colors);
  return v;
}

TEST(BmpRead, Rle8WithDeltaAndEndOfLine) {
  // 4 x 3, colours 0 black, 1 red, 2 green.
  std::vector<uint8_t> f = Header(4, 3, 8, BI_RLE8, 3, 0);
  const uint8_t pal[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  f.insert(f.end(), pal, pal + 12);
  const uint8_t data[] = {2, 1, 1, 2, 1, 1, 0, 0,        // bottom row: R R G R, end of line
                          1, 2, 0, 2, 2, 0, 1, 1, 0, 0,  // G, delta two right, R, end of line
                          0, 3, 2, 2, 2, 0, 1, 2,        // absolute G G G (padded), then G
                          0, 1};                         // end of bitmap
  f.insert(f.end(), data, data + sizeof data);
  TBitmap bmp;
  Load(bmp, f);
  ASSERT_EQ(bmp.PixelFormat(), pf8bit);
  const char* expect[3] = {"GGGG", "G..R", "RRGR"};  // top row first
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint32_t c = bmp.Image().PixelBGRA(x, y) & 0xFFFFFF;
      char got = c == 0xFF0000 ? 'R' : c == 0x00FF00 ? 'G' : '.';
      EXPECT_EQ(got, expect[y][x]) << x << "," << y;
    }
}

TEST(BmpRead, BrokenFilesRaiseInvalidGraphic) {
  TBitmap good;
  Fill32(good);
  good.SetPixelFormat(pf8bit);
  std::vector<uint8_t> ok = Save(good);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"truncated pixels", std::vector<uint8_t>(ok.begin(), ok.end() - 3)});
  auto hugeWidth = Header(0x7FFFFFF, 0x7FFFFFF, 24, 0, 0, 0);
  cases.push_back({"huge", hugeWidth});
  auto badBits = Header(2, 1, 7, 0, 0, 0);
  badBits.resize(80, 0);
  cases.push_back({"bit count 7", badBits});
  for (const auto& c : cases) {
    TBitmap bmp;
    EXPECT_THROW(Load(bmp, c.bytes), EInvalidGraphic) << c.name;
  }
}

// Run-length data holds a picture of at most (bytes + 64) x 1024 pixels:
// past that a few bytes declare a picture that would be allocated whole and
// stay blank, which is refused before it is allocated. The image library's
// BMP reader holds the same bound.
TEST(BmpRead, RunLengthDataTooShortForThePictureIsRefused) {
  for (const vtest::SmallFileCase& c : vtest::RleBmpShapes()) {
    SCOPED_TRACE(c.Name);
    TBitmap bmp;
    std::string why;
    try {
      Load(bmp, c.Bytes);
    } catch (const EInvalidGraphic& e) {
      why = e.Message;
    }
    if (c.Outcome == vtest::Backing::Reads) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(bmp.Width(), c.W);
      EXPECT_EQ(bmp.Height(), c.H);
      if (!why.empty() || bmp.Width() != c.W || bmp.Height() != c.H) continue;
      // Nothing was coded: every pixel is index 0, the first palette entry.
      for (auto [x, y] : {std::pair<int, int>{0, 0}, {c.W - 1, c.H - 1}})
        EXPECT_EQ(bmp.Image().PixelBGRA(x, y) & 0xFFFFFF, 0x1E140Au) << x << "," << y;
    } else {
      EXPECT_EQ(why, "Invalid bitmap: the compressed data is too short for the image");
      EXPECT_TRUE(bmp.Empty());
    }
  }
}

// Flaws that leave a file readable are shown as other viewers show them.
TEST(BmpRead, ReadableFlawsAreShown) {
  // Colours: 0 black, 1 red, 2 green; '.' is black.
  const std::vector<uint8_t> pal = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  auto withPalette = [&](std::vector<uint8_t> f, std::vector<uint8_t> data) {
    f.insert(f.end(), pal.begin(), pal.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
  };
  auto planes = [](std::vector<uint8_t> f, uint8_t n) {
    f[26] = n;
    return f;
  };
  // 16-bit pixels: red 0x7C00, green 0x03E0 in 5-5-5.
  auto sixteen = [](std::vector<uint8_t> f, std::vector<uint8_t> masks) {
    f[10] = static_cast<uint8_t>(54 + masks.size());
    f.insert(f.end(), masks.begin(), masks.end());
    f.insert(f.end(), {0x00, 0x7C, 0xE0, 0x03});
    return f;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* rows[2];  // top row first
  } cases[] = {
      {"index beyond the colour table is black", withPalette(Header(3, 1, 8, 0, 3, 0), {1, 7, 2, 0}), {"R.G"}},
      {"plane count other than 1", planes(withPalette(Header(3, 1, 8, 0, 3, 0), {1, 2, 1, 0}), 3), {"RGR"}},
      // A run of 6 in the 4-pixel bottom row is clipped, not carried into
      // the top row (which a delta leaves untouched at its first pixel).
      {"run leaves the row", withPalette(Header(4, 2, 8, BI_RLE8, 3, 0), {6, 1, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}),
       {".G..", "RRRR"}},
      {"absolute run leaves the row", withPalette(Header(3, 2, 8, BI_RLE8, 3, 0), {0, 4, 2, 1, 2, 1, 0, 0, 1, 2, 0, 1}),
       {"G..", "GRG"}},
      // A delta past the right edge drops the pixels after it; one past the
      // top ends the picture.
      {"delta leaves the image",
       withPalette(Header(3, 2, 8, BI_RLE8, 3, 0), {1, 2, 0, 2, 5, 0, 1, 1, 0, 0, 2, 1, 0, 2, 0, 5, 1, 2, 0, 1}),
       {"RR.", "G.."}},
      {"top-down RLE", withPalette(Header(3, -2, 8, BI_RLE8, 3, 0), {3, 1, 0, 0, 3, 2, 0, 1}), {"RRR", "GGG"}},
      {"data ends inside a run", withPalette(Header(3, 2, 8, BI_RLE8, 3, 0), {2, 1, 0, 0, 0, 3, 2}), {"G..", "RR."}},
      {"16 bits, bit fields all zero", sixteen(Header(2, 1, 16, BI_BITFIELDS, 0, 0), std::vector<uint8_t>(12, 0)),
       {"RG"}},
      {"16 bits, bit fields missing", sixteen(Header(2, 1, 16, BI_BITFIELDS, 0, 0), {}), {"RG"}},
      {"16 bits, a colour without a mask",
       sixteen(Header(2, 1, 16, BI_BITFIELDS, 0, 0), {0, 0x7C, 0, 0, 0, 0, 0, 0, 0x1F, 0, 0, 0}), {"R."}},
  };
  for (const Case& c : cases) {
    TBitmap bmp;
    try {
      Load(bmp, c.bytes);
    } catch (const Exception& e) {
      ADD_FAILURE() << c.name << ": " << e.Message;
      continue;
    }
    for (int y = 0; y < bmp.Height(); ++y)
      for (int x = 0; x < bmp.Width(); ++x) {
        uint32_t px = bmp.Image().PixelBGRA(x, y) & 0xFFFFFF;
        char got = px == 0xFF0000 ? 'R' : px == 0x00FF00 ? 'G' : px == 0 ? '.' : '?';
        EXPECT_EQ(got, c.rows[y][x]) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(BitmapPixelFormat, RaisingIsExact) {
  // A 16-colour picture raised to 8 and 24 bits keeps every colour.
  TBitmap bmp;
  bmp.SetPixelFormat(pf4bit);
  bmp.SetSize(16, 1);
  auto* row = static_cast<uint8_t*>(bmp.ScanLine(0));
  for (int i = 0; i < 8; ++i) row[i] = static_cast<uint8_t>((2 * i) << 4 | (2 * i + 1));
  std::vector<uint32_t> before;
  for (int x = 0; x < 16; ++x) before.push_back(bmp.Image().PixelBGRA(x, 0));
  for (TPixelFormat pf : {pf8bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap up;
    up.Assign(&bmp);
    up.SetPixelFormat(pf);
    ASSERT_EQ(up.PixelFormat(), pf);
    for (int x = 0; x < 16; ++x) {
      uint32_t got = up.Image().PixelBGRA(x, 0) & 0xFFFFFF;
      uint32_t want = before[x] & 0xFFFFFF;
      if (pf == pf16bit) {  // 5-6-5 keeps the top bits
        want &= 0xF8FCF8;
        got &= 0xF8FCF8;
      }
      EXPECT_EQ(got, want) << "format " << int(pf) << " pixel " << x;
    }
  }
  // 5-6-5 to 24 bits replicates the top bits into the low ones.
  TBitmap h;
  h.SetPixelFormat(pf16bit);
  h.SetSize(1, 1);
  *static_cast<uint16_t*>(h.ScanLine(0)) = (31 << 11) | (32 << 5) | 1;
  h.SetPixelFormat(pf24bit);
  auto* p = static_cast<uint8_t*>(h.ScanLine(0));
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 130);  // 100000b -> 10000010b
  EXPECT_EQ(p[0], 8);    // 00001b -> 00001000b
}

TEST(BitmapPixelFormat, LoweringTakesTheNearestPaletteColour) {
  struct Case {
    TPixelFormat pf;
    uint32_t in;   // 0x00RRGGBB
    uint32_t out;  // nearest palette colour
  };
  const Case cases[] = {
      {pf1bit, 0x646464, 0x000000}, {pf1bit, 0xC8C8C8, 0xFFFFFF}, {pf1bit, 0xFF8000, 0xFFFFFF},
      {pf4bit, 0x820000, 0x800000}, {pf4bit, 0xA8A8A8, 0xC0C0C0}, {pf4bit, 0x00F0F0, 0x00FFFF},
      {pf8bit, 0xFF0000, 0xFF0000}, {pf8bit, 0x000000, 0x000000},
  };
  for (const auto& c : cases) {
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(1, 1);
    auto* p = static_cast<uint8_t*>(bmp.ScanLine(0));
    p[0] = c.in & 255;
    p[1] = (c.in >> 8) & 255;
    p[2] = (c.in >> 16) & 255;
    bmp.SetPixelFormat(c.pf);
    EXPECT_EQ(bmp.Image().PixelBGRA(0, 0) & 0xFFFFFF, c.out) << std::hex << c.in << " to format " << int(c.pf);
  }
}

TEST(BitmapSize, ResizingKeepsContentAndWhitensNewArea) {
  TBitmap bmp;
  Fill32(bmp);
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint32_t want = (x < 3 && y < 2) ? kPixels[y][x] : 0xFFFFFF;
      EXPECT_EQ(bmp.Image().PixelBGRA(x, y) & 0xFFFFFF, want) << x << "," << y;
    }
  bmp.SetWidth(2);
  EXPECT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.Image().PixelBGRA(1, 0) & 0xFFFFFF, kPixels[0][1]);
  bmp.SetSize(-4, 3);
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  EXPECT_THROW(bmp.ScanLine(0), EInvalidGraphicOperation);
  TMemoryStream ms;
  bmp.SaveToStream(&ms);
  EXPECT_EQ(ms.Size(), 0);
}

TEST(BitmapSize, ResizingKeepsAColourTableWrittenThroughTheCanvas) {
  // The canvas's DC holds the DIB while its colour table is changed there; a
  // resize must carry the changed table over, not the one the bitmap made.
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetSize(3, 2);
  auto* row = static_cast<uint8_t*>(bmp.ScanLine(0));
  row[0] = 1;
  row[1] = 2;
  const RGBQUAD table[2] = {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}};
  ASSERT_EQ(SetDIBColorTable(bmp.Canvas()->Handle(), 1, 2, table), 2u);
  bmp.SetSize(4, 3);
  EXPECT_EQ(bmp.Image().PixelBGRA(0, 0) & 0xFFFFFF, 0x302010u);
  EXPECT_EQ(bmp.Image().PixelBGRA(1, 0) & 0xFFFFFF, 0x605040u);
  // The table reaches the saved file as well.
  std::vector<uint8_t> b = Save(bmp);
  EXPECT_EQ(U32(b, 54 + 4 * 2), 0x00605040u);
}

TEST(BmpRead, ConvertedRowsHaveZeroPadding) {
  // 16-bit pixels with 4-4-4 masks become 24-bit rows of 15 bytes in a
  // stride of 16: the pixels and the padding byte are both defined.
  const int w = 5, h = 2, fileStride = 12;
  std::vector<uint8_t> f(14 + 40 + 12 + fileStride * h, 0);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int k = 0; k < 4; ++k) f[o + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<uint32_t>(f.size()));
  put32(10, 14 + 40 + 12);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  f[26] = 1;
  f[28] = 16;
  put32(30, BI_BITFIELDS);
  put32(54, 0xF00);
  put32(58, 0x0F0);
  put32(62, 0x00F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      f[66 + y * fileStride + 2 * x] = 0x0F;  // blue 15, green 0, red 0
    }
  TBitmap bmp;
  Load(bmp, f);
  ASSERT_EQ(bmp.PixelFormat(), pf24bit);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
    EXPECT_EQ(bmp.Image().PixelBGRA(4, y) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(row[15], 0) << "row " << y;
  }
}

TEST(BitmapBasics, NewBitmapIsDeviceFormatAndScanLineChecksRows) {
  TBitmap bmp;
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(bmp.PixelFormat(), pfDevice);
  EXPECT_EQ(bmp.HandleType(), bmDDB);
  bmp.SetSize(4, 4);
  EXPECT_NE(bmp.Handle(), HBITMAP{});
  EXPECT_THROW(bmp.ScanLine(4), EInvalidGraphicOperation);
  EXPECT_THROW(bmp.ScanLine(-1), EInvalidGraphicOperation);
  // Rows are bottom-up: row 0 is at the highest address.
  auto r0 = static_cast<uint8_t*>(bmp.ScanLine(0));
  auto r1 = static_cast<uint8_t*>(bmp.ScanLine(1));
  EXPECT_EQ(r0 - r1, 16);
  EXPECT_EQ(bmp.HandleType(), bmDIB);
  EXPECT_THROW(bmp.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
  EXPECT_FALSE(bmp.Monochrome());
  bmp.SetMonochrome(true);
  EXPECT_TRUE(bmp.Monochrome());
  EXPECT_EQ(bmp.Image().BitCount, 1);
  bmp.SetMonochrome(false);
  EXPECT_EQ(bmp.PixelFormat(), pfDevice);
}

TEST(BitmapTransparency, BottomLeftPixelByDefaultAndFixedColour) {
  TBitmap bmp;
  Fill32(bmp);
  EXPECT_EQ(bmp.TransparentColor(), static_cast<TColor>(RGB(255, 255, 255)));  // bottom-left is white
  EXPECT_EQ(bmp.TransparentMode(), tmAuto);
  bmp.SetTransparentColor(clRed);
  EXPECT_EQ(bmp.TransparentMode(), tmFixed);
  EXPECT_EQ(bmp.TransparentColor(), clRed);
  bmp.SetTransparentMode(tmAuto);
  EXPECT_EQ(bmp.TransparentColor(), static_cast<TColor>(RGB(255, 255, 255)));
  // The mask is white (1) exactly where the transparent colour is.
  bmp.Mask(static_cast<TColor>(RGB(0, 255, 0)));
  TBitmap mask;
  mask.SetHandle(bmp.ReleaseMaskHandle());
  ASSERT_EQ(mask.Width(), 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(mask.Image().PixelBGRA(x, y) & 0xFFFFFF, kPixels[y][x] == 0x00FF00 ? 0xFFFFFFu : 0u);
}

TEST(BitmapPalette, PaletteAndColourTableStayInStep) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetSize(4, 1);
  auto* row = static_cast<uint8_t*>(bmp.ScanLine(0));
  for (int x = 0; x < 4; ++x) row[x] = static_cast<uint8_t>(x * 80);
  // A grey palette set through a palette handle becomes the colour table.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
  bmp.SetPalette(CreatePalette(lp));
  EXPECT_EQ(bmp.Image().PixelBGRA(2, 0) & 0xFFFFFF, 0xA0A0A0u);
  PALETTEENTRY e[256];
  ASSERT_EQ(GetPaletteEntries(bmp.Palette(), 0, 256, e), 256u);
  EXPECT_EQ(e[160].peRed, 160);
  std::vector<uint8_t> b = Save(bmp);
  EXPECT_EQ(b[54 + 4 * 160], 160);  // colour table entry 160 in the file
  // Taking the palette out leaves the bitmap with a fresh one on request.
  HPALETTE mine = bmp.ReleasePalette();
  EXPECT_NE(mine, HPALETTE{});
  EXPECT_NE(bmp.Palette(), mine);
  DeleteObject(mine);
}

TEST(BitmapClipboard, PackedDibRoundTripThroughThePicture) {
  TBitmap bmp;
  Fill32(bmp);
  bmp.SetPixelFormat(pf24bit);
  TClipboardFormat fmt = 0;
  std::vector<uint8_t> data;
  HPALETTE pal{};
  bmp.SaveToClipboardFormat(fmt, data, pal);
  ASSERT_TRUE(TPicture::SupportsClipboardFormat(fmt));
  ASSERT_EQ(U32(data, 0), 40u);  // a packed DIB: no file header
  TPicture pic;
  pic.LoadFromClipboardFormat(fmt, data, pal);
  auto* got = dynamic_cast<TBitmap*>(pic.Graphic());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(Save(*got), Save(bmp));
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(0x7777));
  EXPECT_THROW(pic.LoadFromClipboardFormat(0x7777, data, pal), EInvalidGraphic);
}

TEST(BitmapHandles, ReleaseHandleKeepsACopy) {
  TBitmap bmp;
  Fill32(bmp);
  HBITMAP h = bmp.ReleaseHandle();
  ASSERT_NE(h, HBITMAP{});
  EXPECT_NE(bmp.Handle(), h);
  EXPECT_EQ(bmp.Image().PixelBGRA(2, 1) & 0xFFFFFF, 0x808080u);
  TBitmap other;
  other.SetHandle(h);  // takes it over
  EXPECT_EQ(other.Width(), 3);
  EXPECT_EQ(other.PixelFormat(), pf32bit);
  EXPECT_EQ(other.Image().PixelBGRA(0, 0) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace graphics_bmp_test
