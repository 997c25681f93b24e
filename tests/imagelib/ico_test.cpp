// The icon and cursor filter: the corpus against ImageMagick and Pillow,
// small hand-made icons and cursors for the depths, transparency and
// faults, and the writer read back by ImageMagick, Pillow, icotool and our
// reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/icofilt.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace ico_test_cpp {

using namespace std::string_literals;

// Returns the whole stream whatever its position was, and leaves the position at the end; a caller
// that reads the stream again must set the position back first.
std::string ToString(TStream& S) {
  std::string out(size_t(S.Size()), '\0');
  S.SetPosition(0);
  S.Read(out.data(), S.Size());
  return out;
}

std::string FileBytes(const std::string& Path) {
  TFileStream f(Path, fmOpenRead);
  return ToString(f);
}

// The stream is local and is destroyed on return, before a test hands the path to another program.
void WriteFile(const std::string& Path, const std::string& Bytes) {
  TFileStream f(Path, fmCreate);
  f.Write(Bytes.data(), int64_t(Bytes.size()));
}

// The casts to uint8_t stop sign extension: where char is signed, a byte of 0xFF would otherwise
// widen to 0xFFFFFFFF and spoil the upper bits. Nothing checks the range, so At + 1 must lie
// inside B.
uint32_t U16(const std::string& B, size_t At) { return uint32_t(uint8_t(B[At])) | uint32_t(uint8_t(B[At + 1])) << 8; }
uint32_t U32(const std::string& B, size_t At) { return U16(B, At) | U16(B, At + 2) << 16; }

// Turns the component's abort flag into an exception, so that an unreadable file is not taken for
// a decoded image. The index counts directory entries from 0.
vtest::RgbaImage Decode(const std::string& Path, int Index) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->SetImageIndex(Index);
  const std::string ext = LowerCase(ExtractFileExt(Path));
  io.LoadFromFileFormat(Path, ext == ".cur" ? iefCUR : iefICO);
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

// The entry Pillow shows: the largest area, then the most bits per pixel
// (cursors: the first of the largest).
int PillowIndex(const std::string& Path) {
  const std::string b = FileBytes(Path);
  if (b.size() < 6) return 0;
  const bool cursor = U16(b, 2) == 2;
  int best = 0;
  uint32_t bestArea = 0, bestBits = 0;
  // The second condition ends the loop at the last entry that lies wholly in the file, even if the
  // header's count promises more. Two entries, for example, need 6 + 32 = 38 bytes.
  for (uint32_t i = 0; i < U16(b, 4) && 6 + 16 * (i + 1) <= b.size(); i++) {
    const size_t e = 6 + 16 * i;
    // A size byte holds at most 255, and 0 stands for 256.
    const uint32_t w = uint8_t(b[e]) ? uint8_t(b[e]) : 256, h = uint8_t(b[e + 1]) ? uint8_t(b[e + 1]) : 256;
    // In a cursor these two bytes hold part of the hot spot, not a bit count. Taking 0 instead
    // leaves ties in area to the first entry.
    const uint32_t bits = cursor ? 0 : U16(b, e + 6);
    // Both comparisons are strict, so an equal entry never displaces an earlier one. With 32 x 32
    // at 4, 8 and 8 bits, the second entry is chosen.
    if (w * h > bestArea || (w * h == bestArea && bits > bestBits)) best = int(i), bestArea = w * h, bestBits = bits;
  }
  return best;
}

TEST(IcoConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "ico-cur");
  vtest::ConformanceOptions magick;
  magick.Peer = "imagemagick";
  // ImageMagick's image is compared with entry 0, whereas the Pillow run below has to work out
  // which entry Pillow picks.
  vtest::RunConformance(*suite, magick, [](const std::vector<uint8_t>&, const std::string& path) {
    return Decode(path, 0);
  });
  vtest::ConformanceOptions pillow;
  pillow.Peer = "pillow";
  // Pillow leaves out the transparency of cursors; ImageMagick keeps it.
  pillow.Filter = [](const vtest::CorpusEntry& e) { return LowerCase(ExtractFileExt(e.RelPath)) != ".cur"; };
  vtest::RunConformance(*suite, pillow, [](const std::vector<uint8_t>&, const std::string& path) {
    return Decode(path, PillowIndex(path));
  });
}

// ---------------------------------------------------------------------------
// Hand-made icons and cursors

std::string Le16(uint32_t V) { return std::string{char(V), char(V >> 8)}; }
// Low half first: 0x00010203 is stored as the bytes 03 02 01 00.
std::string Le32(uint32_t V) { return Le16(V) + Le16(V >> 16); }

// The bitmap of one directory entry: header, palette (0xRRGGBB values),
// colour rows and transparency rows, both bottom-up. Pixel gives an index
// up to 8 bits, 0xRRGGBB at 24 bits and 0xAARRGGBB at 32; Clear the
// transparency bit.
std::string Dib(int W, int H, int Bits, const std::vector<uint32_t>& Palette,
                const std::function<uint32_t(int, int)>& Pixel, const std::function<bool(int, int)>& Clear,
                int HeaderSize = 40, int HeaderHeight = -1) {
  // The height field counts colour and transparency rows together, hence 2 * H. A HeaderHeight of
  // 0 or more is written as it stands, which lets a test state a false height. The 24 zero bytes
  // bring the header to 40 and leave its resolution and colours-used fields at 0.
  std::string d = Le32(uint32_t(HeaderSize)) + Le32(uint32_t(W)) + Le32(uint32_t(HeaderHeight < 0 ? 2 * H : HeaderHeight)) +
                  Le16(1) + Le16(uint32_t(Bits)) + std::string(24, '\0');
  // A larger HeaderSize pads the header with zeros. A smaller one changes the size field alone, as
  // 40 bytes are still written.
  d.resize(size_t(std::max(HeaderSize, 40)), '\0');
  // Palette entries are stored blue, green, red and a zero byte, so 0xFF0000 becomes 00 00 FF 00.
  for (uint32_t c : Palette) d += std::string{char(c), char(c >> 8), char(c >> 16), '\0'};
  // Rows are padded to whole groups of 4 bytes. Five pixels at 4 bits are 20 bits and take 4
  // bytes; two pixels at 24 bits are 48 bits and take 8.
  const int rowLen = (W * Bits + 31) / 32 * 4, andLen = (W + 31) / 32 * 4;
  for (int y = H - 1; y >= 0; y--) {
    std::string row(size_t(rowLen), '\0');
    for (int x = 0; x < W; x++) {
      const uint32_t v = Pixel(x, y);
      // The leftmost pixel sits in the highest bit. A depth that none of these lines handles, such
      // as 16, leaves the row at zero but with its proper length.
      if (Bits == 1) row[size_t(x / 8)] |= char(v ? 0x80 >> (x % 8) : 0);
      // Even columns go into the high nibble and odd ones into the low nibble; the OR relies on
      // the row starting at zero. Indices must stay below 16, or they would spill into the
      // neighbour.
      if (Bits == 4) row[size_t(x / 2)] |= char((x & 1) ? v : v << 4);
      if (Bits == 8) row[size_t(x)] = char(v);
      if (Bits == 24) row.replace(size_t(x) * 3, 3, std::string{char(v), char(v >> 8), char(v >> 16)});
      if (Bits == 32) row.replace(size_t(x) * 4, 4, Le32(v));
    }
    d += row;
  }
  // The transparency rows have one bit per pixel whatever the colour depth, and a set bit means
  // transparent.
  for (int y = H - 1; y >= 0; y--) {
    std::string row(size_t(andLen), '\0');
    for (int x = 0; x < W; x++)
      if (Clear(x, y)) row[size_t(x / 8)] |= char(0x80 >> (x % 8));
    d += row;
  }
  return d;
}

// W, H and Colours are each written as a single byte, so 256 would be stored as 0. Image is the
// entry's complete data, either a bitmap from Dib or a whole PNG file.
struct TEntry {
  int W, H, Colours, F1, F2;  // F1, F2: planes and bit count, or the hot spot
  std::string Image;
};

// Lays out the 6-byte header, 16 bytes per entry, then the images in the same order. The first
// image therefore starts at byte 22 with one entry and at 54 with three. Nothing is checked
// against the images, so an entry may contradict its own bitmap.
std::string Icon(int Type, const std::vector<TEntry>& Entries) {
  std::string dir = Le16(0) + Le16(uint32_t(Type)) + Le16(uint32_t(Entries.size())), images;
  uint32_t offset = uint32_t(6 + 16 * Entries.size());
  for (const TEntry& e : Entries) {
    dir += std::string{char(e.W), char(e.H), char(e.Colours), '\0'} + Le16(uint32_t(e.F1)) + Le16(uint32_t(e.F2)) +
           Le32(uint32_t(e.Image.size())) + Le32(offset);
    offset += uint32_t(e.Image.size());
    images += e.Image;
  }
  return dir + images;
}

using TRead = TFilterReadState;

// Runs the filter directly, without the component. The progress record points at R.Aborting, which
// is how a refusal reaches the test, while the pixels, the parameters and the mask, if there is
// one, land in R too.
void Read(TRead& R, const std::string& Bytes, bool Cursor = false, bool IgnoreAlpha = false, bool ParamsOnly = false) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  if (Cursor) IEReadCURStream(&s, &R.Bitmap, R.Params, ParamsOnly, p, R.Mask, IgnoreAlpha);
  else IEReadICOStream(&s, &R.Bitmap, R.Params, ParamsOnly, p, R.Mask, IgnoreAlpha);
}

// Gives the colour as red,green,blue text, so that a failed comparison prints all three channels
// at once.
std::string Pixel(TIEBitmap& B, int X, int Y) {
  const TIEColorTripleRec c = B.GetPixelAsRGB(X, Y);
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

// Entry i is red 10i, green 5i and blue i, the first two modulo 256. Entry 200 is thus 2000 % 256
// = 208, 1000 % 256 = 232 and 200. Blue equals the index for up to 256 entries, so a wrong index
// shows in the result.
std::vector<uint32_t> Ramp(int N) {
  std::vector<uint32_t> p;
  for (int i = 0; i < N; i++) p.push_back(uint32_t(i * 10 % 256) << 16 | uint32_t(i * 5 % 256) << 8 | uint32_t(i));
  return p;
}

// Leaves each transparency bit clear, which makes the pixels opaque.
auto None = [](int, int) { return false; };

TEST(IcoReader, FourBitsWithTransparentCorners) {
  // 5 x 4, so that the last column sits in a high nibble.
  auto corner = [](int x, int y) { return (x == 0 || x == 4) && (y == 0 || y == 3); };
  // The index is x + 5y modulo 16, so pixel (1,1) has index 6 and pixel (4,1) index 9. The corners
  // have indices of their own, which must give way to the background.
  const std::string ico = Icon(1, {{5, 4, 16, 1, 4, Dib(5, 4, 4, Ramp(16), [](int x, int y) { return uint32_t(x + y * 5) % 16; }, corner)}});
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    TRead r;
    // The record is filled in the order blue, green, red, so this background reads back as
    // 10,20,30.
    r.Params.ICOBackground = TIEColorTripleRec{30, 20, 10};
    Read(r, ico, false, ignore);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(Pixel(r.Bitmap, 0, 0), "10,20,30");
    EXPECT_EQ(Pixel(r.Bitmap, 4, 3), "10,20,30");
    EXPECT_EQ(Pixel(r.Bitmap, 1, 1), "60,30,6");   // index 6
    EXPECT_EQ(Pixel(r.Bitmap, 4, 1), "90,45,9");   // index 9, odd width's last column
    EXPECT_EQ(r.Params.BitsPerSample, 4);
    EXPECT_EQ(r.Params.FilePaletteCount, 16);
    // Ignoring the alpha drops the mask but not the painting of the background: the corner colours
    // above are expected in both rounds.
    if (ignore) {
      EXPECT_EQ(r.Mask, nullptr);
    } else {
      ASSERT_NE(r.Mask, nullptr);
      EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
      EXPECT_EQ(r.Mask->GetPixel(4, 0), 0);
      EXPECT_EQ(r.Mask->GetPixel(1, 0), 255);
    }
  }
}

// Pixel (0,0) and (1,0), the mask there (-1: no mask) for each small icon.
TEST(IcoReader, DepthsAndTransparency) {
  const std::vector<uint32_t> bw{0x000000, 0xFFFFFF};
  // Pixel 0 is transparent and pixel 1 opaque, so one icon of two pixels shows how both kinds are
  // treated.
  auto firstColumn = [](int x, int) { return x == 0; };
  const struct {
    const char* Name;
    std::string Bytes;
    TIEColorTripleRec Background;
    const char* P0;
    const char* P1;
    int M0, M1;
  } cases[] = {
      {"1 bit, white background", Icon(1, {{2, 1, 2, 1, 1, Dib(2, 1, 1, bw, [](int, int) { return 0u; }, firstColumn)}}),
       {255, 255, 255}, "255,255,255", "0,0,0", 0, 255},
      // A transparent pixel whose colour bit is set inverts the screen: it
      // reads black against white.
      {"1 bit, inverting pixel", Icon(1, {{2, 1, 2, 1, 1, Dib(2, 1, 1, bw, [](int, int) { return 1u; }, firstColumn)}}),
       {255, 255, 255}, "0,0,0", "255,255,255", 0, 255},
      {"1 bit, black background", Icon(1, {{2, 1, 2, 1, 1, Dib(2, 1, 1, bw, [](int, int) { return 0u; }, firstColumn)}}),
       {0, 0, 0}, "0,0,0", "0,0,0", 0, 255},
      {"1 bit with a coloured palette", Icon(1, {{2, 1, 2, 1, 1, Dib(2, 1, 1, {0xFF0000, 0x0000FF}, [](int x, int) { return uint32_t(x); }, None)}}),
       {255, 255, 255}, "255,0,0", "0,0,255", -1, -1},
      {"8 bits", Icon(1, {{2, 1, 0, 1, 8, Dib(2, 1, 8, Ramp(256), [](int x, int) { return uint32_t(200 + x); }, None)}}),
       {255, 255, 255}, "208,232,200", "218,237,201", -1, -1},
      {"24 bits: no mask", Icon(1, {{2, 1, 0, 1, 24, Dib(2, 1, 24, {}, [](int x, int) { return 0x102030u + uint32_t(x); }, firstColumn)}}),
       {255, 255, 255}, "16,32,48", "16,32,49", -1, -1},
      // The alpha bytes decide, whatever the transparency rows say.
      {"32 bits", Icon(1, {{2, 1, 0, 1, 32, Dib(2, 1, 32, {}, [](int x, int) { return x ? 0x80010203u : 0xFF040506u; }, [](int, int) { return true; })}}),
       {255, 255, 255}, "4,5,6", "1,2,3", 255, 128},
      // Alpha bytes all 0: the transparency rows decide.
      {"32 bits without alpha", Icon(1, {{2, 1, 0, 1, 32, Dib(2, 1, 32, {}, [](int, int) { return 0x00010203u; }, firstColumn)}}),
       {255, 255, 255}, "1,2,3", "1,2,3", 0, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Params.ICOBackground = c.Background;
    Read(r, c.Bytes);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(Pixel(r.Bitmap, 0, 0), c.P0);
    EXPECT_EQ(Pixel(r.Bitmap, 1, 0), c.P1);
    // A negative M0 asks for no mask at all, which differs from a mask filled with 255. The 24-bit
    // case expects none although its transparency rows have a bit set, and its colours stay as
    // stored.
    if (c.M0 < 0) {
      EXPECT_EQ(r.Mask, nullptr);
    } else {
      ASSERT_NE(r.Mask, nullptr);
      EXPECT_EQ(r.Mask->GetPixel(0, 0), c.M0);
      EXPECT_EQ(r.Mask->GetPixel(1, 0), c.M1);
    }
  }
}

TEST(IcoReader, DirectoryAndIndex) {
  auto solid = [](int Side, uint32_t Colour) {
    return TEntry{Side, Side, 0, 1, 24, Dib(Side, Side, 24, {}, [Colour](int, int) { return Colour; }, None)};
  };
  // Size and colour both differ between the entries, so choosing the wrong one cannot pass
  // unnoticed.
  const std::string ico = Icon(1, {solid(16, 0xFF0000), solid(32, 0x00FF00), solid(48, 0x0000FF)});
  TRead r;
  r.Params.ICOImageIndex = 1;
  Read(r, ico);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.Width(), 32);
  EXPECT_EQ(Pixel(r.Bitmap, 31, 31), "0,255,0");
  // Reading one image still reports the sizes and bit counts of the directory, and the slot after
  // the last entry has size 0 x 0.
  EXPECT_EQ(r.Params.ICOSizes[0], (TIEICOSize{16, 16}));
  EXPECT_EQ(r.Params.ICOSizes[2], (TIEICOSize{48, 48}));
  EXPECT_EQ(r.Params.ICOSizes[3], (TIEICOSize{0, 0}));
  EXPECT_EQ(r.Params.ICOBitCounts[1], 24);
  // Dib leaves the resolution fields at 0, so this value does not come from the file.
  EXPECT_EQ(r.Params.DpiX, 300);
  // A header whose height disagrees with its entry wins.
  TRead h;
  // The entry claims 2 x 4, while the header's height field of 4 covers two colour rows and two
  // transparency rows, so the image is 2 high.
  Read(h, Icon(1, {{2, 4, 0, 1, 24, Dib(2, 2, 24, {}, [](int, int) { return 0x0A0B0Cu; }, None)}}));
  ASSERT_FALSE(h.Aborting);
  EXPECT_EQ(h.Bitmap.Height(), 2);
  EXPECT_EQ(Pixel(h.Bitmap, 1, 1), "10,11,12");
  // Parameters only leave the bitmap alone.
  TRead q;
  q.Params.ICOImageIndex = 2;
  // The last argument asks for parameters only: the width of the chosen entry is known afterwards,
  // yet no pixels are allocated.
  Read(q, ico, false, false, true);
  EXPECT_FALSE(q.Aborting);
  EXPECT_EQ(q.Params.Width, 48);
  EXPECT_TRUE(q.Bitmap.IsEmpty());
}

// Files the readers must refuse with the flag.
TEST(IcoReader, Faults) {
  // Its length is 40 + 1024 + 16 + 16 = 1096 bytes: header, palette, four colour rows and four
  // transparency rows of 4 bytes each. The cut cases below count on these numbers.
  const std::string good = Dib(4, 4, 8, Ramp(256), [](int, int) { return 1u; }, None);
  // The height field claims 65535 rows in total over data for a 2 x 2 image, so a reader that
  // trusted it would allocate and read far beyond the entry.
  const std::string wide = Dib(2, 2, 24, {}, [](int, int) { return 1u; }, None, 40, 0xFFFF);
  std::string farOffset = Icon(1, {{4, 4, 0, 1, 8, good}});
  // Byte 18 is 6 + 12, the image offset field of the first entry. The file is 22 + 1096 = 1118
  // bytes long, so 100000 points well outside it.
  farOffset.replace(18, 4, Le32(100000));
  std::string shortHeader = Icon(1, {{4, 4, 0, 1, 8, good}});
  // With a single entry the image starts at byte 22, and its first field is the header size.
  shortHeader.replace(22, 4, Le32(12));
  // Images whose transparency rows the file has lost, though the directory
  // gives their whole size: damaged files, which the peers refuse.
  const std::string cut24 = Icon(1, {{2, 2, 0, 1, 24, Dib(2, 2, 24, {}, [](int, int) { return 0x123456u; }, None)}});
  // This image has alpha bytes that are not 0, so its transparency rows would not be needed for
  // the mask; losing them must still lead to a refusal.
  const std::string cut32 = Icon(1, {{2, 2, 0, 1, 32, Dib(2, 2, 32, {}, [](int, int) { return 0xFF123456u; }, None)}});
  // In the substr lengths, 22 + 40 + 1024 reaches the end of the palette. Adding 8 keeps two of
  // the four colour rows, 16 + 4 keeps the colours and one transparency row, and 16 + 15 lacks
  // just the last byte.
  const struct {
    const char* Name;
    std::string Bytes;
    int Index;
    bool Cursor;
  } cases[] = {
      {"index past the directory", Icon(1, {{4, 4, 0, 1, 8, good}}), 1, false},
      {"negative index", Icon(1, {{4, 4, 0, 1, 8, good}}), -1, false},
      {"cursor index past the directory", Icon(2, {{4, 4, 0, 0, 0, good}}), 3, true},
      {"no entries", Icon(2, {}), 0, true},
      {"colour rows cut short", Icon(1, {{4, 4, 0, 1, 8, good}}).substr(0, 22 + 40 + 1024 + 8), 0, false},
      {"transparency rows cut short", Icon(1, {{4, 4, 0, 1, 8, good}}).substr(0, 22 + 40 + 1024 + 16 + 4), 0, false},
      {"image offset outside the file", farOffset, 0, false},
      {"header size below 40", shortHeader, 0, false},
      {"16 bits per pixel", Icon(1, {{1, 1, 0, 1, 16, Dib(1, 1, 16, {}, [](int, int) { return 1u; }, None)}}), 0, false},
      {"header far larger than its entry", Icon(1, {{2, 2, 0, 1, 24, wide}}), 0, false},
      {"huge header size behind a zero entry", Icon(1, {{0, 0, 0, 1, 24, wide}}), 0, false},
      {"24-bit image shorter than its entry", cut24.substr(0, cut24.size() - 4), 0, false},
      {"32-bit image shorter than its entry", cut32.substr(0, cut32.size() - 8), 0, false},
      {"cursor image shorter than its entry", Icon(2, {{4, 4, 0, 0, 0, good}}).substr(0, 22 + 40 + 1024 + 16 + 15), 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    // One call sets the index for icon and cursor cases alike, though the two readers have
    // separate index parameters.
    r.Params.SetImageIndex(c.Index);
    Read(r, c.Bytes, c.Cursor);
    EXPECT_TRUE(r.Aborting);
  }
}

TEST(CurReader, HotSpotPaletteAndTransparency) {
  // Entry 1: a 4-bit cursor of two colours whose pixels use index 5 too.
  auto clear = [](int x, int y) { return y == 0 && x < 2; };
  // The header's colours-used field is 0, so the directory's count of 2 is what tells that the
  // palette is shorter than the 16 entries 4 bits could address. The values 3 and 7 of the second
  // entry are its hot spot.
  const std::string cur =
      Icon(2, {{1, 1, 0, 0, 0, Dib(1, 1, 24, {}, [](int, int) { return 0x111111u; }, None)},
               {3, 2, 2, 3, 7, Dib(3, 2, 4, {0x102030, 0x405060}, [](int x, int) { return uint32_t(x == 2 ? 5 : 1); }, clear)}});
  TRead r;
  r.Params.CURImageIndex = 1;
  r.Params.CURBackground = TIEColorTripleRec{9, 8, 7};
  Read(r, cur, true);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Params.CURHotSpotX, 3);
  EXPECT_EQ(r.Params.CURHotSpotY, 7);
  EXPECT_EQ(r.Params.FilePaletteCount, 2);
  EXPECT_EQ(Pixel(r.Bitmap, 0, 0), "7,8,9");  // even column
  EXPECT_EQ(Pixel(r.Bitmap, 1, 0), "7,8,9");  // odd column
  EXPECT_EQ(Pixel(r.Bitmap, 0, 1), "64,80,96");
  // Index 5 lies beyond the two palette entries and must read as black, not as bytes of the rows
  // that follow the palette.
  EXPECT_EQ(Pixel(r.Bitmap, 2, 1), "0,0,0");  // index past the palette
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(r.Mask->GetPixel(1, 0), 0);
  // Entry 0: a 24-bit cursor decodes; its mask, all opaque, still comes.
  TRead q;
  Read(q, cur, true);
  ASSERT_FALSE(q.Aborting);
  EXPECT_EQ(Pixel(q.Bitmap, 0, 0), "17,17,17");
  // An icon of 24 bits gets no mask, but a cursor of the same depth does.
  ASSERT_NE(q.Mask, nullptr);
  EXPECT_EQ(q.Mask->GetPixel(0, 0), 255);
  // The mask's Full flag stays down even though its single pixel is 255, so callers cannot take a
  // lowered flag as proof of transparency.
  EXPECT_FALSE(q.Mask->Full);
}

// A PNG-compressed entry and a stream that is a BMP.
TEST(IcoReader, PngEntriesAndBmpStreams) {
  TIEBitmap b(3, 2, ie24RGB);
  b.Fill(0);
  b.SetPixel24(2, 1, TIEColorTripleRec{1, 2, 3});
  // The whole channel is made opaque first, so that just the two pixels set next carry
  // transparency.
  b.AlphaChannel()->Fill(255);
  b.SetAlpha(0, 0, 0);
  b.SetAlpha(1, 0, 99);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  TMemoryStream png, bmp;
  io.SaveToStreamPNG(&png);
  io.SaveToStreamBMP(&bmp);
  TRead r;
  // The PNG file goes into the entry as it is, without a bitmap header or transparency rows.
  Read(r, Icon(1, {{3, 2, 0, 1, 32, ToString(png)}}));
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(Pixel(r.Bitmap, 2, 1), "3,2,1");
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(r.Mask->GetPixel(1, 0), 99);
  // The filter hands the PNG's alpha over in the separate mask and leaves none attached to the
  // bitmap, just as for other entries.
  EXPECT_FALSE(r.Bitmap.HasAlphaChannel());
  TRead q;
  // This stream has no icon directory at all; the icon reader must notice that and decode it as a
  // BMP.
  Read(q, ToString(bmp));
  ASSERT_FALSE(q.Aborting);
  EXPECT_EQ(Pixel(q.Bitmap, 2, 1), "3,2,1");
}

// ---------------------------------------------------------------------------
// Writer

// A 40 x 30 chart with a transparent band (alpha 0) at the top, a soft band
// (alpha 100) at the bottom, and few colours.
void Chart(TIEBitmap& B) {
  B.Allocate(40, 30, ie24RGB);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) {
      // Each channel takes one of two values, which makes 2 x 2 x 2 = 8 colours. They would fit a
      // 4-bit palette, but resizing can blend further colours in at the edges.
      B.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x < 20 ? 40 : 200), uint8_t(y < 15 ? 30 : 220), uint8_t(x % 10 < 5 ? 0 : 250)});
      B.SetAlpha(x, y, y < 4 ? 0 : y >= 26 ? 100 : 255);
    }
}

// Returns the whole stream, with the Before filler bytes at its front, so offsets into the result
// must include them. A caller that passes no Failed pointer does not learn of an abort here.
std::string WriteIcon(TIEBitmap& B, TIOParamsVals& Params, const std::vector<TIEICOSize>& Sizes,
                      const std::vector<int32_t>& Bits, bool* Failed = nullptr, int Before = 0) {
  TMemoryStream s;
  s.Write(std::string(size_t(Before), 'q').data(), Before);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteICOStream(&s, &B, Params, p, Sizes, Bits);
  if (Failed) *Failed = aborting;
  return ToString(s);
}

// Our reading of one image of an icon, alpha from the mask.
vtest::RgbaImage OurRead(const std::string& Bytes, int Index, int Offset = 0) {
  // Sets up the stream itself, because Read starts at position 0 and this icon may begin at
  // Offset. An abort becomes an exception, so a failed read cannot be compared as if it were an
  // image.
  TRead r;
  r.Params.ICOImageIndex = Index;
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  s.SetPosition(Offset);
  TIEProgressRec p;
  p.Aborting = &r.Aborting;
  IEReadICOStream(&s, &r.Bitmap, r.Params, false, p, r.Mask, false);
  if (r.Aborting) throw Exception("icon not readable");
  vtest::RgbaImage img = IEBitmapToRgba(r.Bitmap);
  // Without a mask, as at 24 bits, the alpha stays as the conversion delivered it.
  if (r.Mask)
    for (int y = 0; y < img.Height; y++)
      for (int x = 0; x < img.Width; x++) img.Pixel(x, y)[3] = uint8_t(r.Mask->GetPixel(x, y));
  return img;
}

TEST(IcoWriter, DefaultsThroughTheComponent) {
  TIEBitmap b;
  Chart(b);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  TMemoryStream s;
  io.SaveToStreamICO(&s);
  ASSERT_FALSE(io.Aborting);
  const std::string ico = ToString(s);
  EXPECT_EQ(U16(ico, 4), 1u);
  // With no sizes set, the writer makes one image 64 wide and does not keep the chart's width of
  // 40.
  EXPECT_EQ(uint8_t(ico[6]), 64);
  EXPECT_EQ(uint8_t(ico[8]), 255);  // colour count
  EXPECT_EQ(U16(ico, 10), 0u);      // planes
  EXPECT_EQ(U16(ico, 12), 0u);      // bit count
  // Bytes 18 to 21 are the entry's image offset. From there, 14 is the bit count field of the
  // bitmap header and 40 the start of the palette; the real depth of 8 stands in that header,
  // while the entry's own field holds 0.
  const size_t image = U32(ico, 18);
  EXPECT_EQ(U16(ico, image + 14), 8u);
  EXPECT_EQ(U32(ico, image + 40), 0u);  // palette entry 0 black
  // Read back through the component: the mask becomes the alpha channel.
  TIEBitmap loaded;
  TPictorIO in(nullptr);
  in.SetAttachedIEBitmap(&loaded);
  s.SetPosition(0);
  // No format is named here, so the component has to recognise the icon from its bytes, which the
  // file type below confirms.
  in.LoadFromStream(&s);
  ASSERT_FALSE(in.Aborting);
  EXPECT_EQ(in.Params()->FileType, iefICO);
  EXPECT_EQ(loaded.Width(), 64);
  ASSERT_TRUE(loaded.HasAlphaChannel());
  EXPECT_EQ(loaded.GetAlpha(10, 0), 0);
  EXPECT_EQ(loaded.GetAlpha(10, 30), 255);
  // Sizes up to the first of width 0, at their bit counts.
  io.Params()->ICOSizes = TIEICOSizes{};
  io.Params()->ICOSizes[0] = {32, 24};
  io.Params()->ICOSizes[1] = {5, 7};
  // Slot 2 stays at 0 x 0, so this size lies behind the end of the list and must not be written.
  io.Params()->ICOSizes[3] = {9, 9};
  io.Params()->ICOBitCounts = TIEICOBitCounts{32, 4, 8, 8};
  TMemoryStream two;
  io.SaveToStreamICO(&two);
  ASSERT_FALSE(io.Aborting);
  two.SetPosition(0);
  // Reads the parameters without decoding into the bitmap, starting from the stream's current
  // position, hence the reset to 0 just before.
  in.ParamsFromStreamFormat(&two, iefICO);
  EXPECT_EQ(in.Params()->ICOSizes[1], (TIEICOSize{5, 7}));
  EXPECT_EQ(in.Params()->ICOSizes[2], (TIEICOSize{0, 0}));
  EXPECT_EQ(in.Params()->ICOBitCounts[0], 32);
  EXPECT_EQ(in.Params()->ICOBitCounts[1], 4);
}

// Every size and bit count, each alone in an icon, read by ImageMagick,
// Pillow and our reader alike; one icon of them all listed and extracted by
// icotool.
TEST(IcoWriter, EverySizeAndBitCountReadBackByPeers) {
  VELMORA_REQUIRE_PROGRAMS("icotool");
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  TIEBitmap chart;
  Chart(chart);
  const int sides[] = {16, 24, 32, 48, 256};
  const int bitCounts[] = {1, 4, 8, 24, 32};
  std::vector<TIEICOSize> all;
  std::vector<int32_t> allBits;
  for (int side : sides)
    for (int bits : bitCounts) {
      SCOPED_TRACE(std::to_string(side) + " at " + std::to_string(bits));
      all.push_back({side, side});
      allBits.push_back(bits);
      // Fresh parameters for each icon keep one round from influencing the next.
      TIOParamsVals params(nullptr);
      const std::string bytes = WriteIcon(chart, params, {{side, side}}, {bits});
      const vtest::RgbaImage ours = OurRead(bytes, 0);
      ASSERT_EQ(ours.Width, side);
      // 24 bits keep no transparency; the others keep the transparent band.
      EXPECT_EQ(ours.Pixel(0, 0)[3], bits == 24 ? 255 : 0);
      // The soft band: kept at 32 bits, transparent at 1 to 8 bits.
      if (bits != 24) {
        // A palette image has a single transparency bit per pixel, so an alpha of 100 cannot
        // survive there and turns into 0; 32 bits store it unchanged.
        EXPECT_EQ(ours.Pixel(0, side - 1)[3], bits == 32 ? 100 : 0);
      }
      // The palette depths keep the colours of the opaque pixels: exactly
      // where the resized chart has few enough of them.
      if (bits == 8 || bits == 4) {
        // The reference is the chart resized with the fast linear filter, so the comparison
        // measures what the writer did to the colours and not the resizing.
        TIEBitmap expected(side, side, ie24RGB);
        IEResampleBitmap(&chart, &expected, rfFastLinear, nullptr, nullptr);
        vtest::RgbaImage e = IEBitmapToRgba(expected);
        // Starts at byte 3 and steps by 4 to reach the alpha bytes. Anything below 255 becomes 0,
        // the rule the palette depths follow: 254 counts as transparent.
        for (size_t i = 3; i < e.Pixels.size(); i += 4) e.Pixels[i] = e.Pixels[i] < 255 ? 0 : 255;
        const vtest::ImageDiff d = vtest::CompareImages(ours, e, 0, true);
        // Exact equality is asked at 8 bits up to a side of 48. At 4 bits, and at a side of 256,
        // colours may have been merged, so a difference of up to 150 in a channel passes.
        EXPECT_LE(d.MaxChannelDiff, bits == 8 && side <= 48 ? 0 : 150);
      }
      if (bits >= 24) {
        TIEBitmap expected(side, side, ie24RGB);
        IEResampleBitmap(&chart, &expected, rfFastLinear, nullptr, nullptr);
        // An icon of 24 bits loses its transparency, so the reference must lose it as well before
        // the two can be equal.
        if (bits == 24) expected.RemoveAlphaChannel(false);
        EXPECT_EQ(vtest::CompareImages(ours, IEBitmapToRgba(expected), 0, true).MaxChannelDiff, 0);
      }
      const std::string path = dir + "one.ico";
      WriteFile(path, bytes);
      for (const char* peer : {"imagemagick", "pillow"}) {
        std::string why;
        auto decoded = vtest::PeerDecode(peer, path, &why);
        EXPECT_TRUE(decoded) << why;
        // A peer that cannot decode the file is reported with its reason, and the loop goes on to
        // the next peer.
        if (decoded) {
          EXPECT_EQ(vtest::CompareImages(*decoded, ours).MaxChannelDiff, 0) << peer;
        }
      }
      // The path is used again in each round; removing the file keeps a failed write from leaving
      // the previous icon for the peers to read.
      std::remove(path.c_str());
    }
  TIOParamsVals params(nullptr);
  // The 25 images share one directory of 6 + 16 * 25 = 406 bytes, which tests offsets that a
  // single image cannot.
  const std::string bytes = WriteIcon(chart, params, all, allBits);
  const std::string path = dir + "all.ico";
  WriteFile(path, bytes);
  const vtest::CommandResult list = vtest::RunCommand("icotool -l " + vtest::ShellQuote(path));
  ASSERT_TRUE(list.Ok()) << list.Stderr;
  std::string expected;
  for (size_t i = 0; i < all.size(); i++) {
    const int bits = allBits[i];
    // The listing is compared as text, so order and spacing count. Indices start at 1, and the
    // palette size is 2, 16 or 256 up to 8 bits and 0 above.
    expected += "--icon --index=" + std::to_string(i + 1) + " --width=" + std::to_string(all[i].Width) +
                " --height=" + std::to_string(all[i].Height) + " --bit-depth=" + std::to_string(bits) +
                " --palette-size=" + std::to_string(bits <= 8 ? 1 << bits : 0) + "\n";
  }
  EXPECT_EQ(std::string(list.Stdout.begin(), list.Stdout.end()), expected);
  // Steps of 3 through groups of five bit counts take 9 of the 25 images and still meet each size
  // and each bit count at least once. A step of 5 would stay at 1 bit.
  for (size_t i = 0; i < all.size(); i += 3) {
    SCOPED_TRACE(i);
    const std::string png = dir + "extracted.png";
    // The tool counts images from 1 and OurRead from 0, hence i + 1 here and i in the comparison.
    const vtest::CommandResult x = vtest::RunCommand("icotool -x -i " + std::to_string(i + 1) + " -o " +
                                                     vtest::ShellQuote(png) + " " + vtest::ShellQuote(path));
    ASSERT_TRUE(x.Ok()) << x.Stderr;
    EXPECT_EQ(vtest::CompareImages(vtest::ReadPng(png), OurRead(bytes, int(i))).MaxChannelDiff, 0);
    std::remove(png.c_str());
  }
  std::remove(path.c_str());
}

TEST(IcoWriter, PositionsSizesAndFailures) {
  TIEBitmap chart;
  Chart(chart);
  TIOParamsVals params(nullptr);
  // An icon after 100 other bytes reads back from there.
  const std::string at100 = WriteIcon(chart, params, {{20, 10}, {8, 8}}, {24, 8}, nullptr, 100);
  // The second image is found as well only if writer and reader measure the entry offsets from the
  // same base, here with the icon starting at byte 100.
  EXPECT_EQ(OurRead(at100, 0, 100).Width, 20);
  EXPECT_EQ(OurRead(at100, 1, 100).Height, 8);
  // A 1-bit source at 4 bits, and sizes an icon cannot hold.
  TIEBitmap bilevel(9, 9, ie1g);
  // At one bit per pixel a value of 1 is white, so the pixel read back must be bright; the bound
  // of 230 leaves the palette some room.
  bilevel.Fill(1);
  bool failed = false;
  EXPECT_GE(OurRead(WriteIcon(bilevel, params, {{9, 9}}, {4}, &failed), 0).Pixel(4, 4)[0], 230);
  EXPECT_FALSE(failed);
  // A size byte reaches 256 at most, by way of the value 0, so 257 does not fit, and a width of 0
  // or below describes no image.
  for (const TIEICOSize& bad : {TIEICOSize{0, 16}, TIEICOSize{16, 257}, TIEICOSize{-1, 4}}) {
    failed = false;
    // The empty result shows that a bad size is refused before a single byte goes to the stream,
    // not after a partial icon.
    EXPECT_EQ(WriteIcon(chart, params, {bad}, {24}, &failed), "");
    EXPECT_TRUE(failed);
  }
  // A short write.
  TLimitedStream s(500);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  // The colour rows alone need 32 * 32 * 4 = 4096 bytes, far more than the 500 given to the
  // stream, so the write must run short and raise the flag.
  IEWriteICOStream(&s, &chart, params, p, {{32, 32}}, {32});
  EXPECT_TRUE(aborting);
}

}  // namespace ico_test_cpp
