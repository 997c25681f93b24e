// The TIFF reader: small fixtures for the layouts, faults and parameters,
// and the component's TIFF loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/tiff_fixture.h"

namespace tiff_read_test_cpp {

using tiff_fixture::TiffBuilder;

// A one-page file of one strip holding Data, with the given layout and any
// further entries (merged in tag order).
std::string Page(bool LE, uint32_t W, uint32_t H, uint32_t S, uint32_t B, uint32_t P, const std::vector<uint8_t>& Data,
                 std::vector<tiff_fixture::Entry> Extra = {}, uint32_t Compression = 1) {
  TiffBuilder b(LE);
  const uint32_t at = b.AddData(Data);
  std::vector<uint32_t> bits(S, B);
  std::vector<uint8_t> bitsBytes;
  for (uint32_t x : bits) {
    const std::vector<uint8_t> one = b.U16s({x});
    bitsBytes.insert(bitsBytes.end(), one.begin(), one.end());
  }
  std::vector<tiff_fixture::Entry> e = {b.Long(256, {W}), b.Long(257, {H}), b.Raw(258, 3, S, bitsBytes),
                                        b.Short(259, {Compression}), b.Short(262, {P}), b.Long(273, {at}),
                                        b.Short(277, {S}), b.Long(278, {H}), b.Long(279, {uint32_t(Data.size())})};
  for (auto& x : Extra) {
    auto it = std::find_if(e.begin(), e.end(), [&](const tiff_fixture::Entry& y) { return y.Tag == x.Tag; });
    if (it != e.end()) *it = x;
    else e.push_back(x);
  }
  std::sort(e.begin(), e.end(), [](const auto& a, const auto& c) { return a.Tag < c.Tag; });
  b.AddIFD(e);
  return b.Str();
}

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TIEMask* Mask = nullptr;
  bool Aborting = false;
  int32_t Pages = -1;
  ~TRead() { delete Mask; }
};

void Read(TRead& R, const std::string& Bytes, bool IgnoreAlpha = false, bool ParamsOnly = false) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  R.Bitmap.MinFileSize = INT64_MAX;
  IEReadTIFFStream(&R.Bitmap, &s, R.Pages, &R.Params, p, ParamsOnly, R.Mask, true, IgnoreAlpha, false);
}

// The page's pixels as "rrggbb" strings, row by row.
std::vector<std::string> Hex(TIEBitmap& b) {
  std::vector<std::string> out;
  char buf[8];
  for (int y = 0; y < b.Height(); y++)
    for (int x = 0; x < b.Width(); x++) {
      const TIEColorTripleRec c = b.GetPixelAsRGB(x, y);
      std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.rgbtRed, c.rgbtGreen, c.rgbtBlue);
      out.push_back(buf);
    }
  return out;
}

using V = std::vector<std::string>;

TEST(TiffReader, SampleLayoutsPlaceTheRightColours) {
  TiffBuilder le(true), be(false);
  struct Case {
    const char* Name;
    bool LE;
    uint32_t W, H, S, B, P;
    std::vector<uint8_t> Data;
    V Expected;
    std::vector<tiff_fixture::Entry> Extra = {};
  } cases[] = {
      {"8-bit grey", true, 3, 1, 1, 8, 1, {0, 0x80, 0xff}, {"000000", "808080", "ffffff"}},
      {"8-bit white is zero", true, 2, 1, 1, 8, 0, {0, 0x30}, {"ffffff", "cfcfcf"}},
      {"4-bit grey, odd width", true, 3, 1, 1, 4, 1, {0x1f, 0xa0}, {"111111", "ffffff", "aaaaaa"}},
      {"2-bit grey", true, 4, 1, 1, 2, 1, {0x1b}, {"000000", "555555", "aaaaaa", "ffffff"}},
      {"7-bit grey of 9 pixels doubles", true, 9, 1, 1, 7, 1,
       {0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe},
       {"fefefe", "000000", "000000", "000000", "000000", "000000", "000000", "000000", "fefefe"}},
      {"16-bit grey II", true, 2, 1, 1, 16, 1, {0x00, 0x12, 0xff, 0xab}, {"121212", "ababab"}},
      {"16-bit grey MM", false, 2, 1, 1, 16, 1, {0x12, 0x00, 0xab, 0xff}, {"121212", "ababab"}},
      {"RGB", true, 2, 1, 3, 8, 2, {1, 2, 3, 4, 5, 6}, {"010203", "040506"}},
      {"RGB 16-bit MM", false, 1, 1, 3, 16, 2, {0x11, 0, 0x22, 0, 0x33, 0}, {"112233"}},
      {"5-5-5 colour MM", false, 1, 1, 1, 16, 2, {0x7c, 0x1f}, {"f800f8"}},
      {"5-5-5 colour II", true, 1, 1, 1, 16, 2, {0x1f, 0x7c}, {"f800f8"}},
      {"CMYK", true, 2, 1, 4, 8, 5, {0, 0, 0, 0, 255, 0, 0, 0}, {"ffffff", "00ffff"}},
      {"bilevel white is zero", true, 10, 1, 1, 1, 0, {0x80, 0x40}, {"000000", "ffffff", "ffffff", "ffffff",
                                                                      "ffffff", "ffffff", "ffffff", "ffffff",
                                                                      "ffffff", "000000"}},
      {"bilevel black is zero", true, 3, 1, 1, 1, 1, {0xa0}, {"ffffff", "000000", "ffffff"}},
      {"YCbCr 2 x 1", true, 3, 1, 3, 8, 6, {76, 150, 85, 255, 29, 0, 255, 107}, {"fe0000", "ff4a49", "0000fe"},
       {le.Short(530, {2, 1})}},
  };
  for (const Case& c : cases) {
    TRead r;
    Read(r, Page(c.LE, c.W, c.H, c.S, c.B, c.P, c.Data, c.Extra));
    ASSERT_FALSE(r.Aborting) << c.Name;
    EXPECT_EQ(Hex(r.Bitmap), c.Expected) << c.Name;
  }
  (void)be;
}

TEST(TiffReader, PalettesInBothDepthsAndFormats) {
  TiffBuilder b;
  // Two-entry map (1 bit): red and blue, 16-bit values.
  auto map1 = b.Raw(320, 3, 6, b.U16s({0xff00, 0, 0, 0, 0, 0xff00}));
  // The 1-bit page unpacks each pixel to its own index.
  TRead r1;
  Read(r1, Page(true, 10, 1, 1, 1, 3, {0x55, 0x40}, {map1}));
  ASSERT_FALSE(r1.Aborting);
  EXPECT_EQ(Hex(r1.Bitmap), (V{"ff0000", "0000ff", "ff0000", "0000ff", "ff0000", "0000ff", "ff0000", "0000ff",
                                "ff0000", "0000ff"}));
  // 8-bit map values below 256 are taken as they are; entries past the tag's
  // count read as 0.
  std::vector<uint8_t> m = b.U16s({10, 20});
  auto map8 = b.Raw(320, 3, 2, m);
  TRead r8;
  Read(r8, Page(true, 2, 1, 1, 8, 3, {0, 1}, {map8}));
  ASSERT_FALSE(r8.Aborting);
  EXPECT_EQ(Hex(r8.Bitmap), (V{"0a0000", "140000"}));
  EXPECT_EQ(r8.Bitmap.PixelFormat(), ie24RGB);
  // Native 8-bit grey keeps white-is-zero pages the right way round.
  TRead grey;
  grey.Params.NativePixelFormat = true;
  Read(grey, Page(true, 2, 1, 1, 8, 0, {0, 0x30}));
  ASSERT_EQ(grey.Bitmap.PixelFormat(), ie8g);
  EXPECT_EQ(grey.Bitmap.GetPixel8(0, 0), 255);
  EXPECT_EQ(grey.Bitmap.GetPixel8(1, 0), 0xcf);
  TRead native;
  native.Params.NativePixelFormat = true;
  Read(native, Page(true, 2, 1, 1, 8, 3, {0, 1}, {map8}));
  ASSERT_EQ(native.Bitmap.PixelFormat(), ie8p);
  EXPECT_EQ(native.Bitmap.GetPixel8(1, 0), 1);
  EXPECT_EQ(native.Bitmap.GetPaletteEntry(1).rgbtRed, 20);
  EXPECT_EQ(native.Params.FilePaletteCount, 256);
}

TEST(TiffReader, AlphaGoesToTheMaskUnlessIgnored) {
  const std::string file = Page(true, 2, 1, 4, 8, 2, {1, 2, 3, 200, 4, 5, 6, 50}, {TiffBuilder().Short(338, {2})});
  TRead r;
  Read(r, file);
  ASSERT_FALSE(r.Aborting);
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 200);
  EXPECT_EQ(r.Mask->GetPixel(1, 0), 50);
  EXPECT_EQ(Hex(r.Bitmap), (V{"010203", "040506"}));
  TRead ig;
  Read(ig, file, true);
  EXPECT_EQ(ig.Mask, nullptr);
  EXPECT_EQ(Hex(ig.Bitmap), (V{"010203", "040506"}));
  TRead grey;
  Read(grey, Page(true, 2, 1, 2, 8, 1, {10, 255, 20, 7}));
  ASSERT_NE(grey.Mask, nullptr);
  EXPECT_EQ(grey.Mask->GetPixel(1, 0), 7);
  EXPECT_EQ(Hex(grey.Bitmap), (V{"0a0a0a", "141414"}));
}

TEST(TiffReader, PackBitsRowsWithSkipsAndOverflow) {
  // Row 1: a literal of 3, a run of 2; row 2: -128 skipped, a run of 6 of
  // which only 5 fit.
  const std::vector<uint8_t> data = {2, 1, 2, 3, 0xff, 9, 0x80, 0xfb, 7};
  TRead r;
  Read(r, Page(true, 5, 2, 1, 8, 1, data, {}, 32773));
  ASSERT_FALSE(r.Aborting);
  std::vector<int> px;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 5; x++) px.push_back(r.Bitmap.GetPixel24(x, y).rgbtRed);
  EXPECT_EQ(px, (std::vector<int>{1, 2, 3, 9, 9, 7, 7, 7, 7, 7}));
}

TEST(TiffReader, StripsTilesAndPlanes) {
  TiffBuilder b;
  // Three strips of two rows, the last count 0 (read to the end).
  {
    TiffBuilder s;
    std::vector<uint32_t> offs;
    for (int i = 0; i < 3; i++) offs.push_back(s.AddData(std::vector<uint8_t>(4, uint8_t(10 * (i + 1)))));
    s.AddIFD({s.Long(256, {2}), s.Long(257, {5}), s.Short(258, {8}), s.Short(262, {1}), s.LongV(273, offs),
              s.Long(278, {2}), s.Long(279, {4, 4, 0})});
    TRead r;
    Read(r, s.Str());
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Bitmap.GetPixel24(1, 4).rgbtRed, 30);
    EXPECT_EQ(r.Bitmap.GetPixel24(0, 2).rgbtRed, 20);
  }
  // 100 x 100 in 64 x 64 tiles: each tile its own grey.
  for (bool fromStrips : {false, true}) {
    TiffBuilder t;
    std::vector<uint32_t> offs, counts;
    for (int i = 0; i < 4; i++) {
      offs.push_back(t.AddData(std::vector<uint8_t>(64 * 64, uint8_t(50 * (i + 1)))));
      counts.push_back(64 * 64);
    }
    t.AddIFD({t.Long(256, {100}), t.Long(257, {100}), t.Short(258, {8}), t.Short(262, {1}),
              t.LongV(fromStrips ? 273 : 324, offs), t.LongV(fromStrips ? 279 : 325, counts), t.Long(322, {64}),
              t.Long(323, {64})});
    TRead r;
    Read(r, t.Str());
    ASSERT_FALSE(r.Aborting) << fromStrips;
    EXPECT_EQ(r.Bitmap.Width(), 100);
    EXPECT_EQ(r.Bitmap.Height(), 100);
    EXPECT_EQ(r.Bitmap.GetPixel24(63, 63).rgbtRed, 50);
    EXPECT_EQ(r.Bitmap.GetPixel24(64, 0).rgbtRed, 100);
    EXPECT_EQ(r.Bitmap.GetPixel24(0, 64).rgbtRed, 150);
    EXPECT_EQ(r.Bitmap.GetPixel24(99, 99).rgbtRed, 200);
  }
  // Planar RGB: each colour from its own strip.
  {
    TiffBuilder p;
    const uint32_t rr = p.AddData({1, 2}), gg = p.AddData({3, 4}), bb = p.AddData({5, 6});
    p.AddIFD({p.Long(256, {2}), p.Long(257, {1}), p.Short(258, {8, 8, 8}), p.Short(262, {2}), p.Long(273, {rr, gg, bb}),
              p.Short(277, {3}), p.Long(279, {2, 2, 2}), p.Short(284, {2})});
    TRead r;
    Read(r, p.Str());
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(Hex(r.Bitmap), (V{"010305", "020406"}));
  }
  (void)b;
}

TEST(TiffReader, BadInputSetsTheFlag) {
  TiffBuilder t;
  struct Case {
    const char* Name;
    std::string File;
  } cases[] = {
      {"not a byte order", "XX*\0\x08\0\0\0"},
      {"64-bit layout", std::string("II+\0\x08\0\x08\0\0\0\0\0\0\0\0\0", 16)},
      {"sample depths differ", Page(true, 1, 1, 3, 8, 2, {1, 2, 3}, {t.Short(258, {8, 8, 16})})},
      {"3-bit grey", Page(true, 8, 1, 1, 3, 1, {0, 0, 0})},
      {"RGB of 4 bits", Page(true, 2, 1, 3, 4, 2, {0, 0, 0})},
      {"floating point", Page(true, 1, 1, 1, 32, 1, {0, 0, 0, 0}, {t.Short(339, {3})})},
      {"unknown compression", Page(true, 1, 1, 1, 8, 1, {0}, {}, 34712)},
      {"no width", Page(true, 0, 1, 1, 8, 1, {0})},
      {"page far larger than its data", Page(true, 60000, 60000, 3, 8, 2, {1, 2, 3})},
      {"packed page far larger than its data", Page(true, 60000, 60000, 1, 8, 1, {0x81, 0}, {}, 32773)},
      {"old-style JPEG page far larger than its data", Page(true, 60000, 60000, 3, 8, 6, {0xff, 0xd8}, {}, 6)},
      {"old-style JPEG page of huge samples", Page(true, 0x7fffffff, 0x7fffffff, 60000, 60000, 6, {0xff}, {}, 6)},
      // Its alpha mask would take 2^62 bytes: nothing may be sized before
      // the page's size is checked.
      {"RGBA page far larger than its data",
       Page(true, 0x7fffffff, 0x7fffffff, 4, 8, 2, {1, 2, 3, 4}, {t.Short(338, {2})})},
      {"strip outside the stream", Page(true, 1, 1, 1, 8, 1, {5}, {t.Long(273, {0x7ffffff0})})},
      {"palette page without a map", Page(true, 1, 1, 1, 8, 3, {0})},
  };
  for (const Case& c : cases) {
    TRead r;
    Read(r, c.File);
    EXPECT_TRUE(r.Aborting) << c.Name;
    if (std::string(c.Name).find("larger") != std::string::npos) {
      EXPECT_TRUE(r.Bitmap.IsEmpty()) << c.Name;
      if (r.Mask) { EXPECT_EQ(r.Mask->Width(), 0) << c.Name; }
    }
  }
}

TEST(TiffReader, ShortStripKeepsTheRowsItHeld) {
  // Three rows declared, two rows of data.
  TRead r;
  Read(r, Page(true, 2, 3, 1, 8, 1, {1, 7, 7, 1, 9, 9}, {}, 32773));
  EXPECT_TRUE(r.Aborting);
  ASSERT_EQ(r.Bitmap.Height(), 3);
  EXPECT_EQ(r.Bitmap.GetPixel24(1, 1).rgbtRed, 9);
}

// A grey page's memory is not cleared before its rows are decoded into
// it: every byte of a row, the padding after its last pixel included, is
// written, and rows the data does not reach are black, in 24 bits and
// read as one byte a pixel alike.
TEST(TiffReader, GreyRowsAreWrittenWhole) {
  // Seven pixels a row (padding in both formats), four rows in PackBits
  // strips of three rows and one; the second strip cut short in one file.
  auto make = [](uint32_t SecondCount) {
    TiffBuilder b;
    const uint32_t a = b.AddData({6, 10, 20, 30, 40, 50, 60, 70, 6, 1, 2, 3, 4, 5, 6, 7, 6, 250, 5, 6, 200, 1, 0, 9});
    const uint32_t c = b.AddData({6, 9, 8, 7, 6, 5, 4, 3});
    b.AddIFD({b.Long(256, {7}), b.Long(257, {4}), b.Short(258, {8}), b.Short(259, {32773}), b.Short(262, {0}),
              b.Long(273, {a, c}), b.Long(278, {3}), b.Long(279, {24, SecondCount})});
    return b.Str();
  };
  const std::string whole = make(8), cut = make(4);
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "one byte a pixel" : "24 bits");
    for (const std::string* file : {&whole, &cut}) {
      TRead r;
      // The bitmap held another picture first: its memory is there to be reused.
      r.Bitmap.MinFileSize = INT64_MAX;
      r.Bitmap.Allocate(7, 4, grey ? ie8g : ie24RGB);
      r.Bitmap.Fill(77);
      TIEMemStream s(file->data(), int32_t(file->size()));
      TIEProgressRec p;
      p.Aborting = &r.Aborting;
      IEReadTIFFStream(&r.Bitmap, &s, r.Pages, &r.Params, p, false, r.Mask, true, false, false, nullptr, grey);
      ASSERT_EQ(r.Bitmap.PixelFormat(), grey ? ie8g : ie24RGB);
      const int32_t bpp = grey ? 1 : 3;
      for (int32_t y = 0; y < 4; ++y) {
        const auto* row = static_cast<const uint8_t*>(r.Bitmap.Scanline(y));
        for (int32_t k = 7 * bpp; k < r.Bitmap.RowLen(); ++k) EXPECT_EQ(row[k], 0) << "padding of row " << y;
      }
      EXPECT_EQ(r.Aborting, file == &cut);
      EXPECT_EQ(r.Bitmap.GetPixelAsRGB(1, 0).rgbtRed, 255 - 20);
      EXPECT_EQ(r.Bitmap.GetPixelAsRGB(6, 2).rgbtGreen, 255 - 9);
      for (int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(r.Bitmap.GetPixelAsRGB(x, 3).rgbtBlue, file == &cut ? 0 : 255 - (9 - x)) << x;
    }
  }
}

TEST(TiffReader, PagesChainAndSubIFDs) {
  // Page 0 of 2 with a sub-IFD; the sub-IFD holds a different picture.
  TiffBuilder b;
  const uint32_t d0 = b.AddData({11}), d1 = b.AddData({22}), ds = b.AddData({33, 44});
  auto page = [&](uint32_t at, uint32_t w, std::vector<tiff_fixture::Entry> more = {}) {
    std::vector<tiff_fixture::Entry> e = {b.Long(256, {w}), b.Long(257, {1}), b.Short(258, {8}), b.Short(262, {1}),
                                          b.Long(273, {at}), b.Long(279, {w})};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  };
  b.AddIFD(page(d0, 1, {b.Long(330, {0})}));
  const size_t subField = b.bytes.size() - 4 - 12;  // value field of tag 330
  b.AddIFD(page(d1, 1));
  const size_t link = b.lastLink;
  const uint32_t sub = b.AddIFD(page(ds, 2));
  b.Patch32(link, 0);
  b.Patch32(subField + 8, sub);
  const std::string file = b.Str();
  struct Case {
    int Page, Sub;
    int Width, Grey;
    bool Found;
  } cases[] = {{0, -1, 1, 11, true}, {1, -1, 1, 22, true}, {0, 0, 2, 33, true}, {3, -1, 0, 0, false}};
  for (const Case& c : cases) {
    TRead r;
    r.Params.TIFFPageIndex = c.Page;
    r.Params.TIFFSubIFDIndex = c.Sub;
    Read(r, file);
    EXPECT_FALSE(r.Aborting);
    EXPECT_EQ(r.Pages, 2);
    if (!c.Found) {
      EXPECT_TRUE(r.Bitmap.IsEmpty());
      continue;
    }
    ASSERT_EQ(r.Bitmap.Width(), c.Width) << c.Page << "/" << c.Sub;
    EXPECT_EQ(r.Bitmap.GetPixel24(0, 0).rgbtRed, c.Grey);
    EXPECT_EQ(r.Params.TIFFPageCount, 2);
  }
  // A first IFD offset of 0 touches nothing.
  TRead empty;
  empty.Bitmap.Allocate(3, 3, ie24RGB);
  Read(empty, std::string("II*\0\0\0\0\0", 8));
  EXPECT_FALSE(empty.Aborting);
  EXPECT_EQ(empty.Bitmap.Width(), 3);
}

TEST(TiffReader, ParametersFromTheTags) {
  TiffBuilder t(false);
  TRead r;
  Read(r, Page(false, 2, 1, 1, 8, 1, {0, 0},
               {t.Raw(282, 5, 1, t.Rationals({{11811, 100}})), t.Raw(283, 5, 1, t.Rationals({{300, 1}})),
                t.Short(296, {3}), t.Ascii(270, "A page"), t.Short(297, {2, 5}), t.Short(274, {6})}),
       false, true);
  EXPECT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Bitmap.IsEmpty());  // parameters only
  EXPECT_EQ(r.Params.DpiX, 299);
  EXPECT_EQ(r.Params.DpiY, 762);
  EXPECT_EQ(r.Params.TIFFImageDescription, "A page");
  EXPECT_EQ(r.Params.TIFFPageNumber, 2);
  EXPECT_EQ(r.Params.TIFFPageTotal, 5);
  EXPECT_EQ(r.Params.TIFFOrientation, 6);
  EXPECT_EQ(r.Params.EXIFOrientation, 6);
  EXPECT_FALSE(r.Params.TIFFLittleEndian);
  EXPECT_EQ(r.Params.Width, 2);
  EXPECT_EQ(r.Params.TIFFCompression, 0);
  EXPECT_EQ(r.Params.TIFFPhotometric, 1);
}

TEST(TiffReader, ExifAndGpsIFDs) {
  TiffBuilder b;
  const uint32_t exif = b.AddData({});
  (void)exif;
  // EXIF and GPS IFDs first (offsets known), then the page linked from the header.
  TiffBuilder f;
  const uint32_t data = f.AddData({5});
  const uint32_t e = f.AddIFD({f.Raw(33434, 5, 1, f.Rationals({{1, 250}})), f.Ascii(36867, "2026:01:02 03:04:05"),
                               f.Short(37385, {16})});
  const uint32_t g = f.AddIFD({f.Raw(0, 1, 4, {2, 3, 0, 0}), f.Ascii(1, "S")});
  f.AddIFD({f.Long(256, {1}), f.Long(257, {1}), f.Short(258, {8}), f.Short(262, {1}), f.Long(273, {data}),
            f.Long(279, {1}), f.Long(34665, {e}), f.Long(34853, {g})});
  // Only the page is in the chain.
  f.Patch32(4, f.lastLink - 2 - 8 * 12);
  TRead r;
  Read(r, f.Str());
  ASSERT_FALSE(r.Aborting);
  EXPECT_TRUE(r.Params.EXIFPresent);
  EXPECT_DOUBLE_EQ(r.Params.EXIFExposureTime, 0.004);
  EXPECT_EQ(r.Params.EXIFDateTimeOriginal, "2026:01:02 03:04:05");
  EXPECT_EQ(r.Params.EXIFFlash, 16);
  EXPECT_EQ(r.Params.EXIFGPSVersionID, "2.3.0.0");
  EXPECT_EQ(r.Params.EXIFGPSLatitudeRef, "S");
  EXPECT_EQ(r.Pages, 1);
}

// A file at stream position Lead (after "abc" and maybe a header block)
// whose offsets count from the stream's start when Absolute.
std::string EmbeddedPage(size_t Lead, bool Absolute) {
  TiffBuilder b(true, Absolute ? Lead : 0);
  const uint32_t at = b.AddData({40, 80});
  b.AddIFD({b.Long(256, {2}), b.Long(257, {1}), b.Short(258, {8}), b.Short(262, {1}), b.Long(273, {at}),
            b.Long(279, {2})});
  return b.Str().substr(Absolute ? Lead : 0);
}

TEST(TiffReader, StreamLoaderWithAndWithoutHeader) {
  for (bool headers : {false, true}) {
    const std::string tiff = EmbeddedPage(headers ? 15 : 3, headers);
    TMemoryStream ms;
    ms.WriteBuffer("abc", 3);
    if (headers) {
      ms.WriteBuffer("TIFF\0\0\0\0", 8);
      const uint8_t n[4] = {uint8_t(tiff.size()), uint8_t(tiff.size() >> 8), 0, 0};
      ms.WriteBuffer(n, 4);
    }
    ms.WriteBuffer(tiff.data(), int64_t(tiff.size()));
    ms.WriteBuffer("tail", 4);
    ms.SetPosition(3);
    TIEBitmap bmp;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&bmp);
    io.StreamHeaders = headers;
    EXPECT_EQ(io.LoadFromStreamTIFF(&ms), 1) << headers;
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(bmp.GetPixel24(1, 0).rgbtRed, 80);
    EXPECT_EQ(io.Params()->FileType, iefTIFF);
    // After a header block the stream stands just past it.
    if (headers) {
      EXPECT_EQ(ms.Position(), 15 + int64_t(tiff.size()));
    }
  }
  TMemoryStream bad;
  bad.WriteBuffer("JFIF\0\0\0\0\0\0\0\0", 12);
  bad.SetPosition(0);
  TIEBitmap bmp;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&bmp);
  io.StreamHeaders = true;
  EXPECT_EQ(io.LoadFromStreamTIFF(&bad), 0);
  EXPECT_TRUE(io.Aborting);
}

// Page k of Greys: one row of k + 1 pixels of grey Greys[k], one IFD a page.
std::string GreyPages(const std::vector<uint8_t>& Greys) {
  TiffBuilder b;
  for (size_t k = 0; k < Greys.size(); ++k) {
    const uint32_t w = uint32_t(k + 1);
    const uint32_t at = b.AddData(std::vector<uint8_t>(w, Greys[k]));
    b.AddIFD({b.Long(256, {w}), b.Long(257, {1}), b.Short(258, {8}), b.Short(262, {1}), b.Long(273, {at}),
              b.Long(279, {w})});
  }
  return b.Str();
}

// A stream over bytes that counts the reads made of it.
class TCountingStream : public TIEMemStream {
 public:
  using TIEMemStream::TIEMemStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return TIEMemStream::Read(Buffer, Count);
  }
  int64_t Size() override {
    ++Sizes;
    return TIEMemStream::Size();
  }
  int32_t Reads = 0, Sizes = 0;
};

// With a kept index a page is reached from its offset: its reads do not
// grow with its place in the chain, and it is the page a walk finds.
TEST(TiffReader, KeptDirectoryIndexReachesPagesWithoutWalking) {
  constexpr int kPages = 300;
  std::vector<uint8_t> greys;
  for (int k = 0; k < kPages; ++k) greys.push_back(uint8_t(k * 7));
  const std::string file = GreyPages(greys);
  TIETIFFDirectoryIndex index;
  auto read = [&](int32_t Page, TIETIFFDirectoryIndex* Index, int32_t& Reads) {
    TRead r;
    r.Params.TIFFPageIndex = Page;
    TCountingStream s(file.data(), int32_t(file.size()));
    TIEProgressRec p;
    p.Aborting = &r.Aborting;
    IEReadTIFFStream(&r.Bitmap, &s, r.Pages, &r.Params, p, false, r.Mask, true, false, false, Index);
    Reads = s.Reads;
    EXPECT_FALSE(r.Aborting) << Page;
    EXPECT_EQ(r.Pages, kPages) << Page;
    return Hex(r.Bitmap);
  };
  int32_t walk = 0, first = 0, last = 0, unused = 0;
  // The first read walks the chain and fills the index.
  EXPECT_EQ(read(kPages - 1, &index, walk), read(kPages - 1, nullptr, unused));
  EXPECT_TRUE(index.Walked);
  ASSERT_EQ(index.Offsets.size(), size_t(kPages));
  for (int32_t k : {kPages - 1, 0, 150, 1, kPages - 2}) EXPECT_EQ(read(k, &index, unused), read(k, nullptr, unused)) << k;
  read(1, &index, first);
  read(kPages - 1, &index, last);
  EXPECT_EQ(first, last);
  EXPECT_LT(last, kPages / 10);
  EXPECT_GT(walk, kPages);
}

// Pages of one file read in any order through one component are the pages
// a component opening the file afresh reads; a later directory cut off by
// the file's end refuses its page with a reason and leaves the others
// readable; a file written anew under the same name is read anew.
TEST(TiffReader, PagesOfOneFileThroughOneComponent) {
  const std::string name = "kept-pages.tif";
  auto load = [&](TPictorIO& IO, int32_t Page) {
    IO.Params()->TIFFPageIndex = Page;
    IO.AbortMessage.clear();
    return IO.LoadFromFileTIFF(ImagelibTestTempDir() + name);
  };
  TIEBitmap keptBitmap;
  TPictorIO kept(nullptr);
  kept.SetAttachedIEBitmap(&keptBitmap);
  {
    TTestFile f(name, GreyPages({10, 20, 30, 40, 50}));
    for (int32_t k : {4, 0, 2, 1, 3, 2}) {
      EXPECT_EQ(load(kept, k), 5);
      ASSERT_FALSE(kept.Aborting) << k;
      TIEBitmap freshBitmap;
      TPictorIO fresh(nullptr);
      fresh.SetAttachedIEBitmap(&freshBitmap);
      EXPECT_EQ(load(fresh, k), 5);
      EXPECT_EQ(Hex(keptBitmap), Hex(freshBitmap)) << k;
      EXPECT_EQ(keptBitmap.Width(), k + 1);
      EXPECT_EQ(keptBitmap.GetPixel24(0, 0).rgbtRed, 10 * (k + 1)) << k;
      EXPECT_EQ(kept.Params()->TIFFPageIndex, k);
    }
  }
  {
    // Written anew, shorter: two pages of other greys.
    TTestFile f(name, GreyPages({99, 77}));
    EXPECT_EQ(load(kept, 1), 2);
    ASSERT_FALSE(kept.Aborting);
    EXPECT_EQ(keptBitmap.Width(), 2);
    EXPECT_EQ(keptBitmap.GetPixel24(0, 0).rgbtRed, 77);
  }
  {
    // Four pages whose last directory the end of the file cuts in two.
    std::string bytes = GreyPages({10, 20, 30, 40});
    const size_t lastIFD = bytes.rfind(std::string("\x06\x00\x00\x01", 4));
    ASSERT_NE(lastIFD, std::string::npos);
    bytes.resize(lastIFD + 2 + 12 * 3);
    TTestFile f(name, bytes);
    TIEBitmap freshBitmap;
    TPictorIO fresh(nullptr);
    fresh.SetAttachedIEBitmap(&freshBitmap);
    EXPECT_EQ(load(fresh, 3), 3);
    EXPECT_TRUE(fresh.Aborting);
    EXPECT_FALSE(fresh.AbortMessage.empty());
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(load(kept, 3), 3);
      EXPECT_TRUE(kept.Aborting);
      EXPECT_EQ(kept.AbortMessage, fresh.AbortMessage);
      EXPECT_EQ(load(kept, 4), 3);
      EXPECT_TRUE(kept.Aborting);
      EXPECT_EQ(kept.AbortMessage, "The file has no such page");
      EXPECT_EQ(load(kept, 2), 3);
      EXPECT_FALSE(kept.Aborting);
      EXPECT_EQ(keptBitmap.GetPixel24(0, 0).rgbtRed, 30);
    }
  }
  kept.SetAttachedIEBitmap(nullptr);
}

// The read calls this thread has made of the system so far; -1 where the
// system does not count them.
int64_t SystemReadsOfThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// A file's page with many strips, and the parameters of a file with many
// pages, are read in a few calls to the system, not one or two for each
// strip or directory.
TEST(TiffReader, AFileIsReadInFewSystemCallsWhateverItsStripsAndPages) {
  if (SystemReadsOfThisThread() < 0) GTEST_SKIP() << "the system does not count a thread's reads";
  constexpr int kStrips = 300, kPages = 300;
  TiffBuilder b;
  std::vector<uint32_t> offs, counts;
  for (int i = 0; i < kStrips; ++i) {
    offs.push_back(b.AddData(std::vector<uint8_t>(6, uint8_t(i))));
    counts.push_back(6);
  }
  b.AddIFD({b.Long(256, {6}), b.Long(257, {uint32_t(kStrips)}), b.Short(258, {8}), b.Short(262, {1}),
            b.LongV(273, offs), b.Long(278, {1}), b.LongV(279, counts)});
  TTestFile strips("many-strips.tif", b.Str());
  TTestFile pages("many-pages.tif", GreyPages(std::vector<uint8_t>(kPages, 40)));
  TIEBitmap bitmap;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&bitmap);

  int64_t before = SystemReadsOfThisThread();
  EXPECT_EQ(io.LoadFromFileTIFF(ImagelibTestTempDir() + "many-strips.tif"), 1);
  const int64_t stripReads = SystemReadsOfThisThread() - before;
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(bitmap.GetPixel24(2, kStrips - 1).rgbtRed, uint8_t(kStrips - 1));
  EXPECT_LT(stripReads, 20);

  before = SystemReadsOfThisThread();
  io.ParamsFromFile(ImagelibTestTempDir() + "many-pages.tif");
  const int64_t pageReads = SystemReadsOfThisThread() - before;
  EXPECT_EQ(io.Params()->TIFFPageCount, kPages);
  EXPECT_LT(pageReads, 20);

  before = SystemReadsOfThisThread();
  EXPECT_EQ(IEDetectFileFormat(ImagelibTestTempDir() + "many-pages.tif", false), iefTIFF);
  const int64_t detectReads = SystemReadsOfThisThread() - before;
  EXPECT_LT(detectReads, 4);
  io.SetAttachedIEBitmap(nullptr);
}

// The stream's size is asked once a page, however many strips the page has
// and however many tags lie outside their entries: on a file each asking
// costs seeks.
TEST(TiffReader, StreamSizeAskedOnceAPage) {
  std::map<int, int32_t> sizes;
  for (int strips : {2, 40}) {
    TiffBuilder b;
    std::vector<uint32_t> offs, counts;
    for (int i = 0; i < strips; ++i) {
      offs.push_back(b.AddData(std::vector<uint8_t>(6, uint8_t(5 * i))));
      counts.push_back(6);
    }
    b.AddIFD({b.Long(256, {6}), b.Long(257, {uint32_t(strips)}), b.Short(258, {8}), b.Short(262, {1}),
              b.LongV(273, offs), b.Long(278, {1}), b.LongV(279, counts), b.Raw(282, 5, 1, b.Rationals({{300, 1}}))});
    const std::string file = b.Str();
    TRead r;
    TCountingStream s(file.data(), int32_t(file.size()));
    TIEProgressRec p;
    p.Aborting = &r.Aborting;
    IEReadTIFFStream(&r.Bitmap, &s, r.Pages, &r.Params, p, false, r.Mask, true, false, false);
    ASSERT_FALSE(r.Aborting) << strips;
    EXPECT_EQ(r.Bitmap.GetPixel24(3, strips - 1).rgbtRed, 5 * (strips - 1));
    EXPECT_EQ(r.Params.DpiX, 300);
    sizes[strips] = s.Sizes;
  }
  EXPECT_EQ(sizes[2], 1);
  EXPECT_EQ(sizes[40], 1);
}

// Asked for grey as one byte a pixel, the reader gives an 8-bit grey page
// (of either photometric, in strips or tiles, either byte order) as ie8g
// holding the grey that each channel of its 24-bit picture holds; every
// other page, grey of another depth or with alpha included, comes as it
// comes without the asking, to the byte.
TEST(TiffReader, GreyAs8BitGivesTheGreyOfThe24BitPage) {
  TiffBuilder le(true);
  const auto map8 = le.Raw(320, 3, 6, le.U16s({10, 20, 30, 40, 50, 60}));
  const std::vector<uint8_t> ramp = tiff_fixture::RandomBytes(7 * 5, 11);
  // 20 x 10 in 16 x 16 tiles: the second column of tiles starts at x 16.
  std::string tiled;
  {
    TiffBuilder t;
    std::vector<uint32_t> offs, counts;
    for (int i = 0; i < 2; ++i) {
      offs.push_back(t.AddData(tiff_fixture::RandomBytes(16 * 16, 20 + i)));
      counts.push_back(16 * 16);
    }
    t.AddIFD({t.Long(256, {20}), t.Long(257, {10}), t.Short(258, {8}), t.Short(262, {0}), t.LongV(324, offs),
              t.LongV(325, counts), t.Long(322, {16}), t.Long(323, {16})});
    tiled = t.Str();
  }
  struct Case {
    const char* Name;
    std::string File;
    bool Grey8;  // read as ie8g when asked
  } cases[] = {
      {"8-bit black is zero", Page(true, 7, 5, 1, 8, 1, ramp), true},
      {"8-bit white is zero", Page(true, 7, 5, 1, 8, 0, ramp), true},
      {"8-bit white is zero MM", Page(false, 7, 5, 1, 8, 0, ramp), true},
      {"8-bit PackBits", Page(true, 5, 2, 1, 8, 1, {2, 1, 2, 3, 0xff, 9, 0x80, 0xfb, 7}, {}, 32773), true},
      {"8-bit white is zero in tiles", tiled, true},
      {"4-bit grey", Page(true, 3, 1, 1, 4, 1, {0x1f, 0xa0}), false},
      {"16-bit grey", Page(true, 2, 1, 1, 16, 1, {0x00, 0x12, 0xff, 0xab}), false},
      {"grey and alpha", Page(true, 2, 1, 2, 8, 1, {10, 255, 20, 7}), false},
      {"palette", Page(true, 2, 1, 1, 8, 3, {0, 1}, {map8}), false},
      {"RGB", Page(true, 2, 1, 3, 8, 2, {1, 2, 3, 4, 5, 6}), false},
      {"bilevel", Page(true, 10, 1, 1, 1, 0, {0x80, 0x40}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead wide, grey;
    Read(wide, c.File);
    {
      TIEMemStream s(c.File.data(), int32_t(c.File.size()));
      TIEProgressRec p;
      p.Aborting = &grey.Aborting;
      IEReadTIFFStream(&grey.Bitmap, &s, grey.Pages, &grey.Params, p, false, grey.Mask, true, false, false, nullptr,
                       true);
    }
    ASSERT_FALSE(wide.Aborting);
    ASSERT_FALSE(grey.Aborting);
    ASSERT_EQ(grey.Bitmap.Width(), wide.Bitmap.Width());
    ASSERT_EQ(grey.Bitmap.Height(), wide.Bitmap.Height());
    EXPECT_EQ(grey.Bitmap.PixelFormat(), c.Grey8 ? ie8g : wide.Bitmap.PixelFormat());
    EXPECT_EQ(wide.Bitmap.PixelFormat(), c.Grey8 ? ie24RGB : wide.Bitmap.PixelFormat());
    int differ = 0;
    for (int32_t y = 0; y < wide.Bitmap.Height(); ++y)
      for (int32_t x = 0; x < wide.Bitmap.Width(); ++x) {
        const TIEColorTripleRec w = wide.Bitmap.GetPixelAsRGB(x, y);
        if (c.Grey8) {
          const uint8_t g = grey.Bitmap.GetPixel8(x, y);
          differ += w.rgbtRed != g || w.rgbtGreen != g || w.rgbtBlue != g;
        } else {
          differ += !(w == grey.Bitmap.GetPixelAsRGB(x, y));
        }
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(wide.Mask == nullptr, grey.Mask == nullptr);
    if (wide.Mask && grey.Mask) {
      EXPECT_EQ(wide.Mask->GetPixel(1, 0), grey.Mask->GetPixel(1, 0));
    }
  }
}

// Tiles side by side, read into a page kept in a file, give the page read
// in memory: each row is written once a tile, and none takes the place of
// the tiles written before it.
TEST(TiffReader, TilesSideBySideFillAPageKeptInAFile) {
  for (const uint16_t bits : {uint16_t(8), uint16_t(1)}) {
    SCOPED_TRACE(bits);
    // 40 x 20 in 16 x 16 tiles: three across, two down.
    TiffBuilder t;
    std::vector<uint32_t> offs, counts;
    const int tileBytes = bits == 8 ? 16 * 16 : 2 * 16;
    for (int i = 0; i < 6; ++i) {
      offs.push_back(t.AddData(tiff_fixture::RandomBytes(tileBytes, 40 + i)));
      counts.push_back(uint32_t(tileBytes));
    }
    t.AddIFD({t.Long(256, {40}), t.Long(257, {20}), t.Short(258, {bits}), t.Short(262, {1}), t.LongV(324, offs),
              t.LongV(325, counts), t.Long(322, {16}), t.Long(323, {16})});
    const std::string file = t.Str();
    TRead memory, kept;
    Read(memory, file);
    {
      TIEMemStream s(file.data(), int32_t(file.size()));
      TIEProgressRec p;
      p.Aborting = &kept.Aborting;
      kept.Bitmap.MinFileSize = 0;
      IEReadTIFFStream(&kept.Bitmap, &s, kept.Pages, &kept.Params, p, false, kept.Mask, true, false, false);
    }
    ASSERT_FALSE(memory.Aborting);
    ASSERT_FALSE(kept.Aborting);
    ASSERT_EQ(kept.Bitmap.Location(), ieFile);
    EXPECT_EQ(Hex(kept.Bitmap), Hex(memory.Bitmap));
  }
}

// The component's setting reaches the reader for a file's pages.
TEST(TiffReader, ComponentReadsGreyPagesAs8BitWhenAsked) {
  TTestFile f("grey-as-8.tif", GreyPages({10, 20, 30}));
  for (bool asked : {false, true}) {
    TIEBitmap bmp;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&bmp);
    io.TIFFGreyAs8Bit = asked;
    io.Params()->TIFFPageIndex = 2;
    EXPECT_EQ(io.LoadFromFileTIFF(f.Path()), 3);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(bmp.PixelFormat(), asked ? ie8g : ie24RGB);
    EXPECT_EQ(asked ? bmp.GetPixel8(2, 0) : bmp.GetPixel24(2, 0).rgbtGreen, 30);
    io.SetAttachedIEBitmap(nullptr);
  }
}

}  // namespace tiff_read_test_cpp
