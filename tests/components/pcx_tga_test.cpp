// The PCX and TGA readers on small files built in the test: each kind's
// pixels and palette, the header errors, the size checks, and the TGA cases
// other readers handle (long or odd colour maps, runs crossing rows, 16-bit grey).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

#include "components/Pcx_unit.h"
#include "components/Targa.h"
#include "tests/components/PictureBytes.h"

namespace pcx_tga_test {

using Bytes = std::vector<uint8_t>;
using vtest::RgbaImage;

// Defaults describe a 1 x 1 picture of 8 bits in one plane. The cases override fields by
// designated initialisers, which must follow declaration order, so moving a field here stops them
// compiling.
struct PcxHeader {
  uint8_t Version = 5, Bits = 8, Planes = 1;
  int Width = 1, Height = 1, BytesPerLine = 2;
  int Xmin = 0, Ymin = 0;
  Bytes Palette16 = {};  // up to 48 bytes
};

// Only the header is built here. The data goes in as given, so each case must write its own
// run-length codes: a byte of 192 or more is a count (its low six bits) for the byte after it.
Bytes Pcx(const PcxHeader& h, const Bytes& data, const Bytes& trailer = {}) {
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = h.Version;
  b[2] = 1;
  b[3] = h.Bits;
  // Low byte first, as both formats store words: 21845 becomes 0x55, 0x55 and 32767 becomes 0xFF,
  // 0x7F.
  auto put16 = [&b](int o, int v) {
    b[size_t(o)] = uint8_t(v & 255);
    b[size_t(o + 1)] = uint8_t((v >> 8) & 255);
  };
  put16(4, h.Xmin);
  put16(6, h.Ymin);
  // The window's corners are inclusive, hence the minus one: a width of 8 from Xmin 0 stores Xmax
  // 7.
  put16(8, h.Xmin + h.Width - 1);
  put16(10, h.Ymin + h.Height - 1);
  // Stopping at 48 bytes keeps a longer palette from running past byte 63 into the later header
  // fields, such as the plane count at 65.
  for (size_t i = 0; i < h.Palette16.size() && i < 48; ++i) b[16 + i] = h.Palette16[i];
  b[65] = h.Planes;
  put16(66, h.BytesPerLine);
  b.insert(b.end(), data.begin(), data.end());
  b.insert(b.end(), trailer.begin(), trailer.end());
  return b;
}

// The 769-byte tail of a 256-colour file: marker 12 and the palette, with
// the given entries set.
Bytes PcxPalette(std::vector<std::pair<int, std::array<uint8_t, 3>>> entries) {
  Bytes t(769, 0);
  t[0] = 12;
  // Entry i starts at 1 + 3 * i, after the marker: entry 7 fills bytes 22 to 24 and entry 255 ends
  // at 768, the last byte. An index outside 0 to 255 would write outside the vector.
  for (auto& [i, rgb] : entries)
    for (int c = 0; c < 3; ++c) t[size_t(1 + i * 3 + c)] = rgb[size_t(c)];
  return t;
}

// Defaults describe one uncompressed 24-bit pixel without a colour map. Descriptor 32 stores the
// top row first; adding 16 stores each row from right to left.
struct TgaHeader {
  uint8_t Type = 2, Depth = 24, Descriptor = 32;
  int Width = 1, Height = 1;
  uint8_t MapType = 0, MapBits = 0;
  int MapFirst = 0, MapLength = 0;
};

// The map sits between the header and the pixels. MapLength and MapBits are written as given, not
// derived from the map's size, so a case has to keep them in step with its bytes or the pixels
// start at the wrong place.
Bytes Tga(const TgaHeader& h, const Bytes& map, const Bytes& data) {
  Bytes b(18, 0);
  auto put16 = [&b](int o, int v) {
    b[size_t(o)] = uint8_t(v & 255);
    b[size_t(o + 1)] = uint8_t((v >> 8) & 255);
  };
  b[1] = h.MapType;
  b[2] = h.Type;
  put16(3, h.MapFirst);
  put16(5, h.MapLength);
  b[7] = h.MapBits;
  put16(12, h.Width);
  put16(14, h.Height);
  b[16] = h.Depth;
  b[17] = h.Descriptor;
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

// Expected values go in as red, green, blue, whereas TGA data lists blue first: file bytes 1, 2, 3
// are expected as 3, 2, 1. Alpha is not compared.
void ExpectRgb(const RgbaImage& img, int x, int y, int r, int g, int b) {
  const uint8_t* p = img.Pixel(x, y);
  EXPECT_EQ(p[0], r) << "red at " << x << "," << y;
  EXPECT_EQ(p[1], g) << "green at " << x << "," << y;
  EXPECT_EQ(p[2], b) << "blue at " << x << "," << y;
}

enum class Fmt { Pcx, Tga };
// Decodes returns with an empty status text and Status returns with an error text; Range and InOut
// leave the loader by ERangeError and EInOutError.
enum class Outcome { Decodes, Status, Range, InOut };

struct Case {
  const char* Name;
  Fmt Format;
  Bytes File;
  Outcome Result;
  std::string Status;  // expected status text
  // Called for Decodes alone, so the other outcomes can leave it empty; a Decodes case must supply
  // it, because calling an empty std::function throws.
  std::function<void(TBitmap&, const RgbaImage&)> Check;
};

// Each case owns a finished copy of its file bytes, so a header or palette can be altered and
// reused for the next case without touching those already added.
std::vector<Case> Cases() {
  std::vector<Case> c;
  // PCX
  {
    // 0xAA is 10101010 and the highest bit is the leftmost pixel, so pixel 0 is white and pixel 1
    // black. The palette of 200s would show as grey if the reader applied it.
    PcxHeader h{.Bits = 1, .Width = 8, .BytesPerLine = 1, .Palette16 = Bytes(48, 200)};
    c.push_back({"pcx 1-bit stays black and white", Fmt::Pcx, Pcx(h, {0xAA}), Outcome::Decodes, "",
                 [](TBitmap& b, const RgbaImage& img) {
                   EXPECT_EQ(b.PixelFormat(), pf1bit);
                   ExpectRgb(img, 0, 0, 255, 255, 255);
                   ExpectRgb(img, 1, 0, 0, 0, 0);
                 }});
  }
  {
    // With 0x80 in all four planes, pixel 0 gets index 1 + 2 + 4 + 8 = 15, the white entry, and
    // the other pixels get index 0. A component keeps its top six bits and gains 3, so 255 stays
    // 255 and 0 becomes 3.
    Bytes pal(48, 0);
    for (int k = 0; k < 3; ++k) pal[size_t(15 * 3 + k)] = 255;
    PcxHeader h{.Bits = 1, .Planes = 4, .Width = 8, .BytesPerLine = 1, .Palette16 = pal};
    c.push_back({"pcx 4 planes: white 255, black 3", Fmt::Pcx, Pcx(h, {0x80, 0x80, 0x80, 0x80}), Outcome::Decodes, "",
                 [](TBitmap& b, const RgbaImage& img) {
                   EXPECT_EQ(b.PixelFormat(), pf8bit);
                   ExpectRgb(img, 0, 0, 255, 255, 255);
                   ExpectRgb(img, 1, 0, 3, 3, 3);
                 }});
    PcxHeader wide = h;
    // One byte a plane covers 8 pixels, so pixel 39 has no bits of its own and must come out as
    // entry 0.
    wide.Width = 40;  // more pixels than the planes' bytes hold
    c.push_back({"pcx 4 planes wider than its lines", Fmt::Pcx, Pcx(wide, {0x80, 0x80, 0x80, 0x80}), Outcome::Decodes, "",
                 [](TBitmap&, const RgbaImage& img) {
                   ExpectRgb(img, 0, 0, 255, 255, 255);
                   ExpectRgb(img, 39, 0, 3, 3, 3);
                 }});
    PcxHeader planes2 = h;
    planes2.Planes = 2;
    // Pixel 0 is set in both planes, giving index 1 + 2 = 3. The plane 1 byte 0xC0 would itself
    // read as a count, so it is wrapped in a run of one, 0xC1.
    pal[3 * 3] = 255;  // entry 3: red
    planes2.Palette16 = pal;
    c.push_back({"pcx 2 planes: bits of plane 1 count 2", Fmt::Pcx, Pcx(planes2, {0xC1, 0x80, 0xC1, 0xC0}),
                 Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 255, 3, 3); }});
  }
  {
    PcxHeader h{.Width = 2, .Height = 1, .BytesPerLine = 2};
    // 193 is a run of one and 191 is the highest byte that stands for itself. Components lose
    // their low two bits: 255 becomes 252 and 9 becomes 8, while 128 and 100 are multiples of four
    // and stay.
    c.push_back({"pcx 256 colours: 255 becomes 252, run 193 then 7, literal 191", Fmt::Pcx,
                 Pcx(h, {193, 7, 191}, PcxPalette({{7, {255, 0, 128}}, {191, {9, 100, 255}}})), Outcome::Decodes, "",
                 [](TBitmap& b, const RgbaImage& img) {
                   EXPECT_EQ(b.PixelFormat(), pf8bit);
                   ExpectRgb(img, 0, 0, 252, 0, 128);
                   ExpectRgb(img, 1, 0, 8, 100, 252);
                 }});
    PcxHeader v2 = h;
    v2.Version = 2;
    // Levels count in steps of 84, so 3 gives 252 and 1 gives 84; the 4 is already an ordinary
    // component and stays 4.
    c.push_back({"pcx version 2: components below 4 are EGA levels", Fmt::Pcx,
                 Pcx(v2, {7, 7}, PcxPalette({{7, {3, 1, 4}}})), Outcome::Decodes, "",
                 [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 252, 84, 4); }});
  }
  {
    // Each plane line has 6 bytes for 5 pixels, so the sixth is padding that must not shift the
    // next plane. The largest value is 100 + 60 + 5 = 165, below 192, so no byte is taken for a
    // run.
    PcxHeader h{.Planes = 3, .Width = 5, .Height = 2, .BytesPerLine = 6};
    Bytes data;
    for (int row = 0; row < 2; ++row)
      for (int plane = 0; plane < 3; ++plane)
        for (int x = 0; x < 6; ++x) data.push_back(uint8_t(row * 100 + plane * 30 + x));
    c.push_back({"pcx 24-bit width 5: 15 bytes a row", Fmt::Pcx, Pcx(h, data), Outcome::Decodes, "",
                 [](TBitmap& b, const RgbaImage& img) {
                   EXPECT_EQ(b.PixelFormat(), pf24bit);
                   for (int row = 0; row < 2; ++row)
                     for (int x = 0; x < 5; ++x) ExpectRgb(img, x, row, row * 100 + x, row * 100 + 30 + x, row * 100 + 60 + x);
                 }});
  }
  {
    PcxHeader h{.Width = 2, .Height = 2, .BytesPerLine = 2};
    // 0xC3 asks for three 1s on a line of two bytes. The third is dropped and the next line starts
    // with the 2; carrying it over would turn pixel (0, 1) red.
    c.push_back({"pcx run past the line end is not carried", Fmt::Pcx,
                 Pcx(h, {0xC3, 1, 2, 3}, PcxPalette({{1, {40, 0, 0}}, {2, {0, 40, 0}}, {3, {0, 0, 40}}})),
                 Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) {
                   ExpectRgb(img, 1, 0, 40, 0, 0);
                   ExpectRgb(img, 0, 1, 0, 40, 0);
                   ExpectRgb(img, 1, 1, 0, 0, 40);
                 }});
  }
  {
    // With 800 data bytes the file is longer than the 769-byte palette tail, so a short file
    // cannot be the reason for the errors in this group.
    Bytes notPcx = Pcx(PcxHeader{}, Zeros(800));
    notPcx[0] = 11;
    c.push_back({"pcx manufacturer not 10", Fmt::Pcx, notPcx, Outcome::Status, "Not a PCX file, or header read error.", {}});
    c.push_back({"pcx 4 bits in one plane not decoded", Fmt::Pcx, Pcx(PcxHeader{.Bits = 4}, Zeros(800)), Outcome::Status,
                 "Not a valid PCX file!", {}});
    c.push_back({"pcx 8 bits in 2 planes not decoded", Fmt::Pcx, Pcx(PcxHeader{.Planes = 2}, Zeros(800)), Outcome::Status,
                 "Not a valid PCX file!", {}});
    c.push_back({"pcx 3 bits not a PCX depth", Fmt::Pcx, Pcx(PcxHeader{.Bits = 3}, Zeros(800)), Outcome::Status,
                 "Not a valid PCX file!", {}});
    // A CGA picture (2 bits in one plane; pcxtoppm shows it): not a depth of
    // the reader's.
    c.push_back({"pcx CGA 2 bits not a PCX depth", Fmt::Pcx, Pcx(PcxHeader{.Bits = 2}, Zeros(800)), Outcome::Status,
                 "Not a valid PCX file!", {}});
    // The patched low byte makes the window run from 10 to 5, a width of 5 - 10 + 1 = -4.
    Bytes inverted = Pcx(PcxHeader{.Xmin = 10}, Zeros(800));
    inverted[8] = 5;  // Xmax below Xmin
    c.push_back({"pcx inverted window", Fmt::Pcx, inverted, Outcome::Range, "", {}});
    // 2732 bytes hold 21856 one-bit pixels, so the line length agrees with the width and the width
    // itself must be what is refused.
    c.push_back({"pcx width 21846", Fmt::Pcx, Pcx(PcxHeader{.Bits = 1, .Width = 21846, .BytesPerLine = 2732}, Zeros(200000)),
                 Outcome::Range, "", {}});
    // 32768 rows of 2 bytes need 65536 bytes, well within the 200000 supplied, so the error cannot
    // come from missing data.
    c.push_back({"pcx height 32768", Fmt::Pcx, Pcx(PcxHeader{.Bits = 1, .Height = 32768}, Zeros(200000)), Outcome::Range, "", {}});
    // Three planes of 21846 bytes make 65538 bytes a line, although the picture is one pixel wide:
    // the check has to use the line length and not only the width.
    c.push_back({"pcx line longer than the line buffer", Fmt::Pcx,
                 Pcx(PcxHeader{.Planes = 3, .BytesPerLine = 21846}, Zeros(1000)), Outcome::Range, "", {}});
    // The four planes take only 32772 bytes, but 8193 * 8 gives 65544 pixels once the bits are
    // spread out, so the expanded length needs its own check.
    c.push_back({"pcx bit-plane pixels longer than the line buffer", Fmt::Pcx,
                 Pcx(PcxHeader{.Bits = 1, .Planes = 4, .BytesPerLine = 8193}, Zeros(1000)), Outcome::Range, "", {}});
    // The header claims 2500 * 30000 = 75,000,000 bytes of lines. Cutting at 100 removes the end
    // of the 128-byte header itself but keeps the size fields, so the claim is still readable.
    Bytes big = Pcx(PcxHeader{.Bits = 1, .Width = 20000, .Height = 30000, .BytesPerLine = 2500}, {});
    big.resize(100);
    c.push_back({"pcx 100 bytes claiming 20000 x 30000", Fmt::Pcx, big, Outcome::Range, "", {}});
    // Header and data total 228 bytes, so a palette 769 bytes before the end would start ahead of
    // the file.
    c.push_back({"pcx 256 colours shorter than its palette", Fmt::Pcx, Pcx(PcxHeader{}, Zeros(100)), Outcome::InOut, "", {}});
  }
  // TGA
  c.push_back({"tga bottom-up rows", Fmt::Tga, Tga(TgaHeader{.Descriptor = 0, .Height = 2}, {}, {1, 2, 3, 4, 5, 6}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) {
                 // Descriptor 0 stores the bottom row first, so the first pixel in the file lands
                 // on row 1.
                 ExpectRgb(img, 0, 1, 3, 2, 1);
                 ExpectRgb(img, 0, 0, 6, 5, 4);
               }});
  // Descriptor 48 is 32 + 16: top row first, each row from the right. The second stored pixel
  // therefore appears at x 0.
  c.push_back({"tga right-to-left rows", Fmt::Tga, Tga(TgaHeader{.Descriptor = 48, .Width = 2}, {}, {1, 2, 3, 4, 5, 6}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 6, 5, 4); }});
  // Each channel has five bits, moved up by three, so full intensity is 31 * 8 = 248 and not 255.
  c.push_back({"tga 16-bit 7FFF white, 001F blue", Fmt::Tga, Tga(TgaHeader{.Depth = 16, .Width = 2}, {}, {0xFF, 0x7F, 0x1F, 0}),
               Outcome::Decodes, "", [](TBitmap& b, const RgbaImage& img) {
                 EXPECT_EQ(b.PixelFormat(), pf24bit);
                 ExpectRgb(img, 0, 0, 248, 248, 248);
                 ExpectRgb(img, 1, 0, 0, 0, 248);
               }});
  c.push_back({"tga 32-bit alpha dropped", Fmt::Tga, Tga(TgaHeader{.Depth = 32, .Width = 2}, {}, {1, 2, 3, 9, 4, 5, 6, 9}),
               Outcome::Decodes, "", [](TBitmap& b, const RgbaImage& img) {
                 EXPECT_EQ(b.PixelFormat(), pf24bit);
                 ExpectRgb(img, 0, 0, 3, 2, 1);
                 ExpectRgb(img, 1, 0, 6, 5, 4);
               }});
  // Grey is reduced to six bits: 255 becomes 63, then 63 * 4 = 252.
  c.push_back({"tga 8-bit grey without a map", Fmt::Tga, Tga(TgaHeader{.Type = 3, .Depth = 8}, {}, {255}), Outcome::Decodes, "",
               [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 252, 252, 252); }});
  // MapFirst 1 makes the single stored entry number 1, which the pixel selects. Its bytes are
  // blue, green, red and lose their low two bits, so 10 becomes 8.
  c.push_back({"tga 24-bit map", Fmt::Tga,
               Tga(TgaHeader{.Type = 1, .Depth = 8, .MapType = 1, .MapBits = 24, .MapFirst = 1, .MapLength = 1}, {10, 20, 255},
                   {1}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 252, 20, 8); }});
  // The entry is 0x7C1F, low byte first: red 31, green 0, blue 31.
  c.push_back({"tga 16-bit map", Fmt::Tga,
               Tga(TgaHeader{.Type = 1, .Depth = 8, .MapType = 1, .MapBits = 16, .MapLength = 1}, {0x1F, 0x7C}, {0}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 248, 0, 248); }});
  c.push_back({"tga 15-bit map read as 16-bit", Fmt::Tga,
               Tga(TgaHeader{.Type = 1, .Depth = 8, .MapType = 1, .MapBits = 15, .MapLength = 1}, {0xE0, 0x03}, {0}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 0, 248, 0); }});
  // Packet 0x80 is a run of one, for index 1. Entries are four bytes apart; stepping by three
  // would read 0, 40, 80 and give the wrong colour.
  c.push_back({"tga 32-bit map: fourth byte dropped", Fmt::Tga,
               Tga(TgaHeader{.Type = 9, .Depth = 8, .MapType = 1, .MapBits = 32, .MapLength = 2}, {0, 0, 0, 0, 40, 80, 120, 7},
                   {0x80, 1}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 120, 80, 40); }});
  // The picture is true colour and does not use the map, yet its 3 * 1 bytes must be passed over
  // or the pixel would read as 9, 9, 9.
  c.push_back({"tga map of 8-bit entries skipped by its length", Fmt::Tga,
               Tga(TgaHeader{.MapType = 1, .MapBits = 8, .MapLength = 3}, {9, 9, 9}, {1, 2, 3}), Outcome::Decodes, "",
               [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 3, 2, 1); }});
  // The entries would be numbered 250 to 259. All 30 bytes still have to be consumed, including
  // those for numbers above 255, for the pixel to start in the right place.
  c.push_back({"tga map past entry 255 read over", Fmt::Tga,
               Tga(TgaHeader{.MapType = 1, .MapBits = 24, .MapFirst = 250, .MapLength = 10}, Zeros(30), {1, 2, 3}),
               Outcome::Decodes, "", [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 3, 2, 1); }});
  // 0x82 repeats its pixel three times, filling row 0 and the start of row 1; 0x00 then introduces
  // one literal pixel. Unlike the PCX case, the rest of the run must survive the row change.
  c.push_back({"tga run crossing a row end carries on", Fmt::Tga,
               Tga(TgaHeader{.Type = 10, .Width = 2, .Height = 2}, {}, {0x82, 1, 2, 3, 0x00, 4, 5, 6}), Outcome::Decodes, "",
               [](TBitmap&, const RgbaImage& img) {
                 ExpectRgb(img, 1, 0, 3, 2, 1);
                 ExpectRgb(img, 0, 1, 3, 2, 1);
                 ExpectRgb(img, 1, 1, 6, 5, 4);
               }});
  // 0x80 is a run of one two-byte pixel: grey 0x80, which is 128, then alpha 0xFF.
  c.push_back({"tga 16-bit grey: low byte grey, alpha dropped", Fmt::Tga,
               Tga(TgaHeader{.Type = 11, .Depth = 16}, {}, {0x80, 0x80, 0xFF}), Outcome::Decodes, "",
               [](TBitmap&, const RgbaImage& img) { ExpectRgb(img, 0, 0, 128, 128, 128); }});
  c.push_back({"tga image type 0", Fmt::Tga, Tga(TgaHeader{.Type = 0}, {}, {1, 2, 3}), Outcome::Status, "Invalid TGA file!", {}});
  c.push_back({"tga depth 4 not decoded", Fmt::Tga, Tga(TgaHeader{.Depth = 4}, {}, {1, 2, 3}), Outcome::Status,
               "Invalid TGA file!", {}});
  c.push_back({"tga height 0", Fmt::Tga, Tga(TgaHeader{.Height = 0}, {}, {1, 2, 3}), Outcome::Range, "", {}});
  // 21846 * 3 is 65538 bytes a row and 70000 are supplied, so the refusal is due to the width and
  // not to a short file.
  c.push_back({"tga width 21846", Fmt::Tga, Tga(TgaHeader{.Width = 21846}, {}, Zeros(70000)), Outcome::Range, "", {}});
  c.push_back({"tga height 32768", Fmt::Tga, Tga(TgaHeader{.Height = 32768}, {}, Zeros(200000)), Outcome::Range, "", {}});
  {
    Bytes big = Tga(TgaHeader{.Width = 20000, .Height = 30000}, {}, {});
    // Here the resize lengthens the file, padding the 18-byte header with 82 zeros against a claim
    // of 1,800,000,000 pixel bytes.
    big.resize(100);
    c.push_back({"tga 100 bytes claiming 20000 x 30000", Fmt::Tga, big, Outcome::Range, "", {}});
  }
  return c;
}

TEST(PcxTgaReaders, ByteFixtures) {
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.Name);
    const std::string path = picture_bytes::WriteTempFile(k.Format == Fmt::Pcx ? "f.pcx" : "f.tga", k.File);
    TBitmap bmp;
    // A known 3 x 2 bitmap goes in so that the failure cases can tell whether the loader resized
    // it before giving up.
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(3, 2);
    // Old text in both status variables proves that a successful load clears its own.
    PcxStatusText = TgaStatusText = "stale";
    auto load = [&] {
      if (k.Format == Fmt::Pcx) LoadPcxFile(path, &bmp);
      else LoadTgaFile(path, &bmp);
    };
    // Has to be a reference: it is bound before the load and read after it, so a copy would still
    // say "stale".
    const std::string& status = k.Format == Fmt::Pcx ? PcxStatusText : TgaStatusText;
    switch (k.Result) {
      case Outcome::Decodes:
        // Fatal on an exception, because Check would otherwise look at pixels that were never
        // loaded.
        ASSERT_NO_THROW(load());
        EXPECT_EQ(status, "");
        k.Check(bmp, picture_bytes::BitmapToRgba(&bmp));
        break;
      case Outcome::Status:
        ASSERT_NO_THROW(load());
        EXPECT_EQ(status, k.Status);
        // A PCX header error leaves the bitmap as it was; a TGA one makes it 1 x 1.
        EXPECT_EQ(bmp.Width(), k.Format == Fmt::Pcx ? 3 : 1);
        EXPECT_EQ(bmp.Height(), k.Format == Fmt::Pcx ? 2 : 1);
        break;
      case Outcome::Range:
        EXPECT_THROW(load(), ERangeError);
        EXPECT_EQ(bmp.Width(), 3) << "nothing allocated before the check";
        break;
      case Outcome::InOut: EXPECT_THROW(load(), EInOutError); break;
    }
    std::remove(path.c_str());
  }
}

TEST(PcxTgaReaders, MissingFileIsAnInputOutputError) {
  TBitmap bmp;
  // Both readers must keep the same signature, or the pointer list has no common type and the loop
  // does not compile.
  for (auto* load : {&LoadPcxFile, &LoadTgaFile}) {
    try {
      load("/nonexistent-folder-velmora/none.pcx", &bmp);
      // Without this, a loader that returned normally would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message, "File not found");
    }
  }
}

TEST(PcxTgaReaders, TruncatedDataReadsAsZeros) {
  // Two pixels announced, one given: the second is black.
  const std::string path = picture_bytes::WriteTempFile("t.tga", Tga(TgaHeader{.Width = 2}, {}, {1, 2, 3, 4}));
  TBitmap bmp;
  LoadTgaFile(path, &bmp);
  const RgbaImage img = picture_bytes::BitmapToRgba(&bmp);
  ExpectRgb(img, 0, 0, 3, 2, 1);
  // The fourth byte still counts as this pixel's blue; only the absent green and red are filled
  // with zero.
  ExpectRgb(img, 1, 0, 0, 0, 4);
  std::remove(path.c_str());
}

}  // namespace pcx_tga_test
