// The animating GIF class's colour work: row access, palettes, lookups, the
// octree, the ditherers against a reference built from their kernel tables,
// bitmaps and other graphics turned into frames, and frames drawn.
#include <gtest/gtest.h>

#include <random>

#include "pictures/AnimGIFColor.h"
#include "tests/support/GifPeer.h"
#include "tests/pictures/PictureTestUtil.h"

namespace anim_gif_color_test {

using namespace AnimGIF;

// A logical palette read here has at most 256 entries. The returned count trims the buffer, so a
// call that yields 0 gives an empty vector.
std::vector<PALETTEENTRY> Entries(HPALETTE p) {
  PALETTEENTRY e[256];
  const UINT n = GetPaletteEntries(p, 0, 256, e);
  return std::vector<PALETTEENTRY>(e, e + n);
}

// A 24-bit bitmap filled by f(x, y) -> (r, g, b).
std::unique_ptr<TBitmap> Bitmap24(int w, int h, const std::function<std::array<uint8_t, 3>(int, int)>& f) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    // The row address is fetched for each row because rows are padded to four bytes: 33 pixels
    // take 99 bytes but occupy 100.
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      // Called once for each pixel, row by row from the left, so a callback that draws random
      // numbers gives the same picture for the same seed.
      const auto c = f(x, y);
      // A 24-bit row stores blue, green, red, the reverse of the order in which f returns them.
      row[3 * x] = c[2];
      row[3 * x + 1] = c[1];
      row[3 * x + 2] = c[0];
    }
  }
  return b;
}

// Only Exception is caught; another type escapes and fails the test. The fixed text returned when
// nothing is thrown makes a failed comparison easy to read.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(no exception)";
}

// ------------------------------------------------------------- row access

TEST(AnimGifDib, WriterBuildsTheImageWithThePaletteAndTopRowFirst) {
  std::vector<PALETTEENTRY> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({uint8_t(i * 16), uint8_t(255 - i), 7, 0});
  HPALETTE pal = NewLogPalette(sixteen);
  TBitmap bmp;
  {
    // The inner block ends the writer before the palette is deleted and the bitmap examined.
    TDIBWriter w(&bmp, pf8bit, 3, 2, pal);
    w.Row(0)[0] = 5;
    w.Row(1)[2] = 15;
    // The height is 2, so rows 0 and 1 are valid and 2 is the first one out of range.
    EXPECT_EQ(MessageOf([&] { w.Row(2); }), "Scan line index out of range");
  }
  DeleteObject(pal);
  ASSERT_EQ(bmp.PixelFormat(), pf8bit);
  const auto& colors = bmp.Image().Colors;
  ASSERT_GE(colors.size(), 16u);
  // Entry 15 was made as (15 * 16, 255 - 15, 7), which is (240, 240, 7).
  EXPECT_EQ(colors[15].rgbRed, 240);
  EXPECT_EQ(colors[15].rgbGreen, 240);
  EXPECT_EQ(colors[15].rgbBlue, 7);
  // The table may be larger than the palette; entries beyond the sixteen given have to be black,
  // not leftovers.
  for (size_t i = 16; i < colors.size(); ++i) EXPECT_EQ(colors[i], (RGBQUAD{0, 0, 0, 0})) << i;
  EXPECT_EQ(static_cast<uint8_t*>(bmp.ScanLine(0))[0], 5);
  EXPECT_EQ(static_cast<uint8_t*>(bmp.ScanLine(1))[2], 15);

  // Without a palette the table is black; a writer never asked for a row
  // leaves its bitmap alone.
  TBitmap plain;
  { TDIBWriter(&plain, pf8bit, 2, 2, HPALETTE{}).Row(0)[0] = 1; }
  for (const RGBQUAD& q : plain.Image().Colors) EXPECT_EQ(q, (RGBQUAD{0, 0, 0, 0}));
  TBitmap untouched;
  // The size differs from the writer's 2 x 2, so a width that is still 4 shows that the writer did
  // not replace the image.
  untouched.SetSize(4, 4);
  { TDIBWriter w(&untouched, pf24bit, 2, 2, HPALETTE{}); }
  EXPECT_EQ(untouched.Width(), 4);

  TBitmap b;
  // The size is valid here and the format is valid in the next call, so each message has one
  // possible cause.
  EXPECT_EQ(MessageOf([&] { TDIBWriter(&b, pf4bit, 1, 1, HPALETTE{}); }), "Unsupported PixelFormat");
  EXPECT_EQ(MessageOf([&] { TDIBWriter(&b, pf8bit, 0, 1, HPALETTE{}); }), "Invalid image dimensions");
  // A reader converts its bitmap for good.
  TBitmap eight;
  eight.SetPixelFormat(pf8bit);
  eight.SetSize(2, 2);
  // The bitmap itself changes format, so a caller that still needs the 8-bit pixels has to copy
  // them before making a reader.
  TDIBReader r(&eight, pf24bit);
  EXPECT_EQ(eight.PixelFormat(), pf24bit);
}

// ---------------------------------------------------------------- lookups

TEST(AnimGifLookup, FixedLookupsAndTheFastCache) {
  // Lookup returns the index and writes the colour of that entry to its last three arguments; a
  // case checks both.
  struct Case {
    const char* name;
    TColorLookup* lookup;
    std::array<uint8_t, 3> in;
    int index;
    std::array<uint8_t, 3> out;
  };
  TNetscapeColorLookup cube;
  TMonochromeLookup mono;
  TGrayScaleLookup gray;
  // The cube index is 36 * red + 6 * green + blue with levels 0 to 5, spaced 51 apart. White is 5
  // * 43 = 215. The step from level 0 to 1 lies between 47 and 48, not halfway at 25.5. The grey
  // weights add up to 256: 15400 + 15000 + 1450 = 31850, and shifted right by 8 that is 124.
  const std::vector<Case> cases = {
      {"cube white", &cube, {255, 255, 255}, 215, {255, 255, 255}},
      {"cube 47", &cube, {47, 47, 47}, 0, {0, 0, 0}},
      {"cube 48", &cube, {48, 48, 48}, 43, {51, 51, 51}},
      {"cube mixed", &cube, {255, 0, 100}, 5 * 36 + 2, {255, 0, 102}},
      {"mono 128", &mono, {128, 128, 128}, 1, {255, 255, 255}},
      {"mono 127", &mono, {127, 127, 127}, 0, {0, 0, 0}},
      {"gray", &gray, {200, 100, 50}, (77 * 200 + 150 * 100 + 29 * 50) >> 8, {124, 124, 124}},
  };
  for (const Case& c : cases) {
    uint8_t r, g, b;
    EXPECT_EQ(c.lookup->Lookup(c.in[0], c.in[1], c.in[2], r, g, b), c.index) << c.name;
    EXPECT_EQ((std::array<uint8_t, 3>{r, g, b}), c.out) << c.name;
  }
  // The first colour met in a 5-5-5 cell decides the index of the cell.
  HPALETTE pal = NewLogPalette({{10, 10, 10, 0}, {14, 14, 14, 0}, {200, 0, 0, 0}, {10, 10, 10, 0}});
  TFastColorLookup fast(pal);
  // The palette goes away before the first lookup, so the lookup has to work without the handle.
  DeleteObject(pal);
  // Entry 3 repeats entry 0 and is counted all the same.
  EXPECT_EQ(fast.Colors(), 4);
  uint8_t r, g, b;
  // A cell is 8 values wide in each channel, so 10 and 14 share cell 1 (8 to 15), and entries 0, 1
  // and 3 compete for it.
  EXPECT_EQ(fast.Lookup(10, 10, 10, r, g, b), 0);  // the entry's own cell, the lower index
  // 199 falls in cell 24 and the entry's 200 in cell 25, so this is a search: the distance to
  // entry 2 is 1 + 3 + 1 = 5.
  EXPECT_EQ(fast.Lookup(199, 3, 1, r, g, b), 2);
  // The distance is 3 * 2 = 6 to entry 1 and 3 * 6 = 18 to entry 0.
  EXPECT_EQ(fast.Lookup(16, 16, 16, r, g, b), 1);  // nearest by |dr| + |dg| + |db|
  EXPECT_EQ(fast.Lookup(21, 21, 21, r, g, b), 1);  // same cell as (16, 16, 16)
  // The colour returned is that of the palette entry, 14, not the 21 that was asked for.
  EXPECT_EQ(r, 14);
  // Equal distances: the lower index.
  HPALETTE two = NewLogPalette({{0, 0, 0, 0}, {40, 0, 0, 0}});
  TFastColorLookup tie(two);
  DeleteObject(two);
  // 20 is exactly 20 away from both 0 and 40.
  EXPECT_EQ(tie.Lookup(20, 0, 0, r, g, b), 0);
}

TEST(AnimGifOctree, KeepsFewColoursExactlyAndAddsSystemColours) {
  // 200 distinct colours survive an 8-bit octree unchanged.
  auto src = Bitmap24(20, 10, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x * 12), uint8_t(y * 25), 77}; });
  // The largest values are 19 * 12 = 228 and 9 * 25 = 225, so nothing wraps in a byte and the 200
  // colours stay distinct. Blue is 77 throughout, so none of them is black, which the count of
  // black entries below depends on.
  TDIBReader reader(src.get(), pf24bit);
  HPALETTE pal = BuildOctreePalette(&reader, 256, 8, false);
  std::vector<PALETTEENTRY> e = Entries(pal);
  DeleteObject(pal);
  // The palette is filled up to the requested 256 entries even though the picture has fewer
  // colours.
  ASSERT_EQ(e.size(), 256u);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_TRUE(std::any_of(e.begin(), e.end(), [&](const PALETTEENTRY& p) {
        return p.peRed == x * 12 && p.peGreen == y * 25 && p.peBlue == 77;
      })) << x << "," << y;
  // The 56 entries the picture does not fill are black.
  EXPECT_EQ(std::count(e.begin(), e.end(), PALETTEENTRY{0, 0, 0, 0}), 56);

  HPALETTE sys = BuildOctreePaletteForBitmap(src.get(), 256, 8, true);
  const std::vector<PALETTEENTRY> s = Entries(sys);
  DeleteObject(sys);
  const std::vector<PALETTEENTRY> stock = Entries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
  ASSERT_EQ(s.size(), 256u);
  ASSERT_EQ(stock.size(), 20u);
  // The twenty stock colours are split: the first ten go to entries 0 to 9 and the last ten to 246
  // to 255. For i = 9, entry 255 has to equal stock colour 19.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(s[size_t(i)], stock[size_t(i)]) << i;
    EXPECT_EQ(s[size_t(246 + i)], stock[size_t(10 + i)]) << i;
  }
  // Leaves come out depth first, children by red, green, blue bits.
  auto two = Bitmap24(2, 1, [](int x, int) { return std::array<uint8_t, 3>{uint8_t(x ? 255 : 0), 0, uint8_t(x ? 0 : 255)}; });
  TDIBReader tr(two.get(), pf24bit);
  HPALETTE tp = BuildOctreePalette(&tr, 4, 8, false);
  const std::vector<PALETTEENTRY> te = Entries(tp);
  DeleteObject(tp);
  // In the top bit, blue gives the child number 001 = 1 and red gives 100 = 4, so blue is reached
  // first.
  EXPECT_EQ(te[0], (PALETTEENTRY{0, 0, 255, 0}));
  EXPECT_EQ(te[1], (PALETTEENTRY{255, 0, 0, 0}));
  // A small octree merges: 4 colours from a gradient.
  auto ramp = Bitmap24(64, 1, [](int x, int) { return std::array<uint8_t, 3>{uint8_t(x * 4), 0, 0}; });
  TColorQuantizer q(4, 8);
  TDIBReader rr(ramp.get(), pf24bit);
  // The ramp has 64 different reds, 0 to 252 in steps of 4. That is far over the limit of 4
  // leaves, so leaves have to be merged.
  q.AddBitmap(&rr);
  EXPECT_LE(q.LeafCount(), 4);
}

// ------------------------------------------------------------- ditherers

namespace {

// The offset is counted in walking direction, so one table serves rows walked either way. Row 0 is
// the current row.
struct KernelRef {
  int divisor;
  std::vector<std::array<int, 3>> weights;  // row, offset in walking direction, weight
};

// dtkNearest has no kernel, and at() throws for a missing key, so callers deal with that kind
// before they ask.
const std::map<TGIFDitherKind, KernelRef>& Kernels() {
  // In each kernel the weights add up to the divisor, as in 7 + 3 + 5 + 1 = 16, so away from the
  // edges the whole error is passed on.
  static const std::map<TGIFDitherKind, KernelRef> k = {
      {dtkFloydSteinberg, {16, {{0, 1, 7}, {1, -1, 3}, {1, 0, 5}, {1, 1, 1}}}},
      {dtkStucki, {42, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
                        {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}}},
      {dtkSierra, {32, {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2},
                        {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}}},
      {dtkJarvisJudiceNinke, {48, {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
                                   {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}}},
      {dtkStevensonArce, {200, {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12},
                                {2, 0, 26}, {2, 2, 12}, {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}}},
      {dtkBurkes, {32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}}},
  };
  return k;
}

// Error diffusion over a whole-picture error buffer: serpentine rows, the
// weighted sum rounded by the divisor when read, values clamped.
std::vector<uint8_t> ReferenceDither(TGIFDitherKind kind, const std::vector<std::array<uint8_t, 3>>& px, int w, int h,
                                     TColorLookup& lookup) {
  std::vector<uint8_t> out(px.size());
  // Holds weighted sums that are not yet divided. Dividing once when a pixel is read, rather than
  // for each share, keeps the small fractions.
  std::vector<std::array<int, 3>> err(px.size(), {0, 0, 0});
  for (int y = 0; y < h; ++y) {
    const int dir = y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      // On an odd row of width 4, i = 0 gives x = 3 and the walk goes left.
      const int x = dir == 1 ? i : w - 1 - i;
      int v[3];
      for (int c = 0; c < 3; ++c) {
        int corr = 0;
        if (kind != dtkNearest) {
          const int d = Kernels().at(kind).divisor;
          // Integer division cuts towards zero, so the two signs round differently. With divisor
          // 16, a sum of 24 gives 32 / 16 = 2, but -24 gives -16 / 16 = -1. The ditherers are
          // compared index by index, so this arithmetic has to match theirs.
          corr = (err[size_t(y * w + x)][size_t(c)] + d / 2) / d;
        }
        v[c] = std::clamp(px[size_t(y * w + x)][size_t(c)] + corr, 0, 255);
      }
      uint8_t r, g, b;
      out[size_t(y * w + x)] = lookup.Lookup(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), r, g, b);
      if (kind == dtkNearest) continue;
      // The error is taken from the clamped value. With 250 + 10 clamped to 255 and 255 chosen,
      // the error is 0 and the extra 5 is dropped.
      const int e[3] = {v[0] - r, v[1] - g, v[2] - b};
      for (const auto& k : Kernels().at(kind).weights) {
        // Multiplying by the direction mirrors the kernel: the share for the next pixel goes to x
        // + 1 on even rows and x - 1 on odd ones.
        const int yy = y + k[0], xx = x + k[1] * dir;
        // Shares that fall outside the picture are lost, not given to other pixels. Row offsets
        // are not negative, so the top needs no check.
        if (yy >= h || xx < 0 || xx >= w) continue;
        for (int c = 0; c < 3; ++c) err[size_t(yy * w + xx)][size_t(c)] += k[2] * e[c];
      }
    }
  }
  return out;
}

std::vector<uint8_t> EngineDither(TGIFDitherKind kind, const std::vector<std::array<uint8_t, 3>>& px, int w, int h,
                                  TColorLookup& lookup) {
  std::vector<uint8_t> out(px.size());
  auto d = CreateDitherer(kind, w, &lookup);
  for (int y = 0; y < h; ++y) {
    // The ditherer decides which column comes next, and Dither moves it on, so Column is asked
    // again after each pixel. A row can end on either side, hence the test of both bounds.
    for (int x = d->Column(); x >= 0 && x < w; x = d->Column()) {
      const auto& p = px[size_t(y * w + x)];
      uint8_t r, g, b;
      out[size_t(y * w + x)] = d->Dither(p[0], p[1], p[2], r, g, b);
    }
    // Has to follow each finished row, so that the ditherer sets itself up for the next one.
    d->NextLine();
  }
  return out;
}

}  // namespace

TEST(AnimGifDither, EveryDithererMatchesItsKernelTable) {
  // The fixed seed gives the same pixels in each run, so a failure can be repeated.
  std::mt19937 rng(11);
  TNetscapeColorLookup cube;
  TMonochromeLookup mono;
  // The kernels reach up to three columns and three rows away. The pictures one or two pixels
  // wide, and the one with a single row, test the shares that fall outside.
  for (auto [w, h] : {std::pair{37, 23}, {1, 9}, {2, 5}, {7, 1}})
    for (TGIFDitherKind kind : {dtkNearest, dtkFloydSteinberg, dtkStucki, dtkSierra, dtkJarvisJudiceNinke,
                                dtkStevensonArce, dtkBurkes})
      for (TColorLookup* lookup : {static_cast<TColorLookup*>(&cube), static_cast<TColorLookup*>(&mono)}) {
        std::vector<std::array<uint8_t, 3>> px(size_t(w * h));
        // Values near 0 and 255 make the corrections clamp.
        for (auto& p : px)
          for (auto& c : p) c = uint8_t(rng() % 4 == 0 ? (rng() % 2 ? 250 + rng() % 6 : rng() % 6) : rng() % 256);
        // Both sides use the same lookup object, so a difference comes from the way the error is
        // spread, not from the choice of colours.
        EXPECT_EQ(EngineDither(kind, px, w, h, *lookup), ReferenceDither(kind, px, w, h, *lookup))
            << "kind " << int(kind) << ", " << w << " x " << h << ", lookup colours " << lookup->Colors();
      }
  // An unknown kind gives a null pointer and no exception.
  EXPECT_EQ(CreateDitherer(TGIFDitherKind(7), 4, &cube), nullptr);
  // Mid grey on black and white: about half the pixels white.
  std::vector<std::array<uint8_t, 3>> grey(64 * 64, {128, 128, 128});
  const std::vector<uint8_t> fs = EngineDither(dtkFloydSteinberg, grey, 64, 64, mono);
  const auto white = std::count(fs.begin(), fs.end(), 1);
  // Of the 4096 pixels, 1967 to 2129 may be white.
  EXPECT_NEAR(double(white) / double(fs.size()), 0.5, 0.02);
  // Colours already in the palette come through unchanged.
  std::vector<std::array<uint8_t, 3>> exact(30, {51, 102, 255});
  // The colour has cube levels 1, 2 and 5, which is entry 53. The error is 0 at each pixel, so
  // nothing is spread and no index changes.
  for (uint8_t i : EngineDither(dtkStucki, exact, 6, 5, cube)) EXPECT_EQ(i, 1 * 36 + 2 * 6 + 5);
}

// ---------------------------------------------------------- reduction

TEST(AnimGifReduce, EveryReductionAndDithererSavesAFileGiflibReads) {
  // The photos share this generator, so each one gets a different noisy blue channel. The noise
  // gives the reductions many colours to deal with.
  std::mt19937 rng(5);
  auto photo = [&](int w, int h) {
    return Bitmap24(w, h, [&](int x, int y) {
      return std::array<uint8_t, 3>{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(rng() % 256)};
    });
  };
  HPALETTE given = NewLogPalette({{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}});
  // The kinds are walked as integers, so a kind added between the two ends is tested without a
  // change here.
  for (int reduction = rdkSystem20; reduction <= rdkGivenPalette; ++reduction)
    for (int dither = dtkNearest; dither <= dtkBurkes; ++dither) {
      auto src = photo(33, 17);
      auto out = ReduceBitmapColors(src.get(), TGIFReductionKind(reduction), TGIFDitherKind(dither), 5, given);
      ASSERT_EQ(out->PixelFormat(), pf8bit) << reduction << "/" << dither;
      // The reduction returns a new bitmap, and the source has to keep its 24-bit format.
      EXPECT_EQ(src->PixelFormat(), pf24bit);
      if (reduction == rdkGivenPalette) continue;  // a picture has no palette to give
      TGIFImage gif;
      // The options are set before Assign, because Assign does the reduction.
      gif.ColorReduction = uint8_t(reduction);
      gif.DitherMode = uint8_t(dither);
      gif.ReductionBits = 5;
      gif.Assign(src.get());
      ASSERT_EQ(gif.Count(), 1);
      std::vector<vtest::GifPeerFrame> peer;
      // Decoding with giflib checks the saved file independently of the class that wrote it.
      ASSERT_TRUE(vtest::GifPeerDecode(pictest::SaveToBytes(gif), peer)) << reduction << "/" << dither;
      TGIFSubImage* f = gif.SubImage(0);
      // The indices have to come back unchanged, so saving may not renumber or reorder the pixels.
      EXPECT_EQ(peer[0].indices, std::vector<uint8_t>(f->Data(), f->Data() + f->DataSize()));
    }
  // The palette is passed in on each round, so it is deleted after the loops.
  DeleteObject(given);
  // The reduction walks the rows as the ditherer asks.
  {
    auto s2 = photo(21, 9);
    std::vector<std::array<uint8_t, 3>> px;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x) {
        // Red is in bits 16 to 23 and blue in the low byte. Pixels are added row by row, which
        // makes element y * 21 + x the pixel (x, y).
        const uint32_t c = s2->Image().PixelBGRA(x, y);
        px.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      }
    TNetscapeColorLookup cube;
    const std::vector<uint8_t> expected = EngineDither(dtkFloydSteinberg, px, 21, 9, cube);
    auto r = ReduceBitmapColors(s2.get(), rdkCube216, dtkFloydSteinberg, 8, HPALETTE{});
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x)
        ASSERT_EQ(static_cast<uint8_t*>(r->ScanLine(y))[x], expected[size_t(y * 21 + x)]) << x << "," << y;
  }
  // An octree of 2^5 colours gives at most 32 entries.
  auto src = photo(40, 40);
  auto oct = ReduceBitmapColors(src.get(), rdkOctree, dtkNearest, 5, HPALETTE{});
  EXPECT_LE(oct->Image().Colors.size(), 256u);
  // The table may have up to 256 slots, so the limit of 32 colours is checked on the indices in
  // use.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_LT(static_cast<uint8_t*>(oct->ScanLine(y))[x], 32);
  // rdkNone keeps 24 bits; unknown kinds give an empty bitmap; 0 x 0 fails.
  EXPECT_EQ(ReduceBitmapColors(src.get(), rdkNone, dtkNearest, 8, HPALETTE{})->PixelFormat(), pf24bit);
  EXPECT_TRUE(ReduceBitmapColors(src.get(), TGIFReductionKind(10), dtkNearest, 8, HPALETTE{})->Empty());
  EXPECT_TRUE(ReduceBitmapColors(src.get(), rdkCube216, TGIFDitherKind(9), 8, HPALETTE{})->Empty());
  TBitmap none;
  // The format is set but no size, so the bitmap is 0 x 0 and the size is what gets rejected.
  none.SetPixelFormat(pf24bit);
  EXPECT_EQ(MessageOf([&] { ReduceBitmapColors(&none, rdkCube216, dtkNearest, 8, HPALETTE{}); }),
            "Invalid image dimensions");
  TGIFImage gif;
  gif.ColorReduction = rdkGivenPalette;
  EXPECT_EQ(MessageOf([&] { gif.Assign(src.get()); }), "Invalid reduction method");
}

TEST(AnimGifAssign, IndexedBitmapsAndTrueColourImportAndTransparency) {
  // 1, 4 and 8 bits keep their indices and palettes.
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(9, 3);
    // The largest number of colours the format can index; the frame's map may be smaller but not
    // larger.
    const int colors = pf == pf1bit ? 2 : pf == pf4bit ? 16 : 256;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) b.Canvas()->SetPixels(x, y, (x + y) % 2 ? clWhite : clBlack);
    TGIFImage gif;
    gif.Assign(&b);
    ASSERT_EQ(gif.Count(), 1);
    TGIFSubImage* f = gif.SubImage(0);
    EXPECT_EQ(gif.Width(), 9);
    // Pixels are compared as colours through the map, so the test does not depend on which index
    // stands for black or white.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(f->EffectiveColorMap()->Colors(f->PixelAt(x, y)), (x + y) % 2 ? clWhite : clBlack) << pf;
    EXPECT_LE(f->EffectiveColorMap()->Count(), colors);
    std::vector<vtest::GifPeerFrame> peer;
    ASSERT_TRUE(vtest::GifPeerDecode(pictest::SaveToBytes(gif), peer)) << pf;
    EXPECT_EQ(peer[0].indices, std::vector<uint8_t>(f->Data(), f->Data() + f->DataSize())) << pf;
  }
  // 24 bits with rdkNone: colour by colour, in red-green-blue order.
  auto src = Bitmap24(4, 2, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(10 * x), 20, uint8_t(y)}; });
  TGIFImage gif;
  gif.ColorReduction = rdkNone;
  gif.Assign(src.get());
  TGIFColorMap* map = gif.SubImage(0)->EffectiveColorMap();
  // The 4 x 2 pixels all differ, so each takes its own entry.
  EXPECT_EQ(map->Count(), 8);
  // Pixel (3, 1) was made as (30, 20, 1); element 0 of an entry is red and element 2 is blue.
  EXPECT_EQ(map->Entry(gif.SubImage(0)->PixelAt(3, 1))[0], 30);
  EXPECT_EQ(map->Entry(gif.SubImage(0)->PixelAt(3, 1))[2], 1);
  // Repeated colours come from the ring of recent ones: every pixel keeps its colour.
  auto cycle = Bitmap24(12, 4, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t((x * 3 + y) % 5 * 40), 9, 9}; });
  TGIFImage cg;
  cg.ColorReduction = rdkNone;
  cg.Assign(cycle.get());
  // The formula gives five different reds, 0 to 160, over 48 pixels, so colours repeat both along
  // a row and from row to row.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(cg.SubImage(0)->EffectiveColorMap()->Colors(cg.SubImage(0)->PixelAt(x, y)),
                TColor(RGB((x * 3 + y) % 5 * 40, 9, 9)));
  // Too many colours for one table.
  auto many = Bitmap24(20, 20, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x), uint8_t(y), 0}; });
  TGIFImage big;
  big.ColorReduction = rdkNone;
  // The picture has 20 * 20 = 400 different colours and a colour table holds 256.
  EXPECT_EQ(MessageOf([&] { big.Assign(many.get()); }), "Color table overflow");

  // A transparent bitmap: its transparent colour becomes the frame's.
  TBitmap t;
  t.SetPixelFormat(pf8bit);
  t.SetSize(4, 1);
  t.Canvas()->SetPixels(0, 0, clRed);
  t.Canvas()->SetPixels(1, 0, clBlue);
  t.Canvas()->SetPixels(2, 0, clRed);
  t.Canvas()->SetPixels(3, 0, clBlue);
  // Both settings have to be in place before Assign, which reads them when it makes the frame.
  t.SetTransparentColor(clRed);
  t.SetTransparent(true);
  TGIFImage tg;
  tg.Assign(&t);
  TGIFSubImage* f = tg.SubImage(0);
  ASSERT_TRUE(f->Transparent());
  ASSERT_NE(f->GraphicControlExtension(), nullptr);
  const uint8_t ti = f->GraphicControlExtension()->TransparentColorIndex();
  EXPECT_EQ(f->PixelAt(0, 0), ti);
  EXPECT_NE(f->PixelAt(1, 0), ti);
  // The transparent entry holds black in the colour table, although the bitmap's transparent
  // colour was red.
  EXPECT_EQ(f->EffectiveColorMap()->Colors(ti), clBlack);
}

TEST(AnimGifAssign, MaskNeedsRoomInTheColourMap) {
  // A frame whose map is full keeps its pixels; one without masked pixels
  // gets no transparency either.
  TGIFImage gif;
  // The frame is handed to the picture by AddSubImage below and is not deleted here.
  auto* f = new TGIFSubImage(&gif);
  // The bounds come first, because they give the frame its pixel buffer; here 256 x 1, one pixel
  // for each possible index.
  f->ChangeBounds(0, 0, 256, 1);
  for (int i = 0; i < 256; ++i) {
    f->ColorMap()->Add(TColor(RGB(i, 0, 0)));
    f->Data()[i] = uint8_t(i);
  }
  gif.AddSubImage(f);
  // A nonzero mask value marks a transparent pixel. All 256 indices are taken, so there is none
  // left for transparency and the call changes nothing.
  f->AddTransparencyFromMask(std::vector<uint8_t>(256, 1));
  EXPECT_FALSE(f->Transparent());
  EXPECT_EQ(f->ColorMap()->Count(), 256);
  auto* g = new TGIFSubImage(&gif);
  g->ChangeBounds(0, 0, 2, 1);
  g->ColorMap()->Add(clRed);
  g->ColorMap()->Add(clBlue);
  // Pixel 0 is left at index 0, red, and pixel 1 becomes blue.
  g->Data()[1] = 1;
  gif.AddSubImage(g);
  g->AddTransparencyFromMask({0, 0});
  EXPECT_FALSE(g->Transparent());
  EXPECT_EQ(g->ColorMap()->Count(), 2);
  g->AddTransparencyFromMask({1, 0});
  EXPECT_TRUE(g->Transparent());
  // Red and blue have indices 0 and 1, so transparency gets a new entry, 2, and the masked pixel
  // is moved to it.
  EXPECT_EQ(g->Data()[0], 2);
}

TEST(AnimGifAssign, MetafilesAndIconsGetTransparencyFromTheirMasks) {
  TMetafile m;
  m.SetWidth(10);
  m.SetHeight(10);
  {
    // The inner block matters: the drawing reaches the metafile when its canvas is destroyed.
    TMetafileCanvas c(&m, HDC{});
    c.Brush()->SetColor(clRed);
    // Without an outline just the red fill is drawn. The pixels checked below, at x = 1 and x = 8,
    // are well away from its edge at 5.
    c.Pen()->SetStyle(psClear);
    c.Rectangle(0, 0, 5, 10);
  }
  TGIFImage gif;
  gif.Assign(&m);
  ASSERT_EQ(gif.Count(), 1);
  TGIFSubImage* f = gif.SubImage(0);
  ASSERT_TRUE(f->Transparent());
  const uint8_t ti = f->GraphicControlExtension()->TransparentColorIndex();
  EXPECT_NE(f->PixelAt(1, 5), ti);
  EXPECT_EQ(f->EffectiveColorMap()->Colors(f->PixelAt(1, 5)), clRed);
  EXPECT_EQ(f->PixelAt(8, 5), ti);

  // A 16 x 16 icon: red everywhere, the left half masked out.
  std::vector<uint8_t> e;
  // Writes the n low bytes of v, lowest first, as icon files need: put(22, 4) gives 22, 0, 0, 0.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) e.push_back(uint8_t(v >> (8 * i)));
  };
  // The 6-byte directory header: reserved 0, type 1 for an icon, one entry.
  put(0, 2), put(1, 2), put(1, 2);
  // The 16-byte entry: 16 x 16 pixels, 16 colours, 4 bits. The size is written as 0 and filled in
  // below. The image starts at 6 + 16 = 22.
  e.insert(e.end(), {16, 16, 16, 0}), put(1, 2), put(4, 2), put(0, 4), put(22, 4);
  const size_t size0 = e.size();
  // The 40-byte bitmap header. The height is 32 because it counts the colour rows and the mask
  // rows together.
  put(40, 4), put(16, 4), put(32, 4), put(1, 2), put(4, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  // Sixteen palette entries stored as blue, green, red, 0. Entry 9 is the red one.
  for (int i = 0; i < 16; ++i) put(i == 9 ? 0x00FF0000 : 0, 4);
  // Two pixels share a byte, so a row of 16 takes 8 bytes, and each half-byte is 9, red.
  for (int y = 0; y < 16; ++y) put(0x99999999, 4), put(0x99999999, 4);
  // A mask row has 16 bits, padded to four bytes. The bits set in the first byte make the left
  // eight pixels transparent.
  for (int y = 0; y < 16; ++y) e.insert(e.end(), {0xFF, 0x00, 0, 0});
  const uint32_t entrySize = uint32_t(e.size() - size0);
  // The size field is 8 bytes into the entry, so at 6 + 8 = 14. The value is 40 + 64 + 128 + 64 =
  // 296.
  for (int i = 0; i < 4; ++i) e[14 + size_t(i)] = uint8_t(entrySize >> (8 * i));
  TIcon icon;
  pictest::LoadFromBytes(icon, e);
  TGIFImage ig;
  ig.Assign(&icon);
  ASSERT_EQ(ig.Count(), 1);
  TGIFSubImage* fi = ig.SubImage(0);
  ASSERT_TRUE(fi->Transparent());
  const uint8_t it = fi->GraphicControlExtension()->TransparentColorIndex();
  EXPECT_EQ(fi->PixelAt(2, 2), it);
  EXPECT_EQ(fi->EffectiveColorMap()->Colors(fi->PixelAt(12, 2)), clRed);
}

// ---------------------------------------------------------------- drawing

namespace {

// A 4 x 4 picture with a 2 x 2 frame at (2, 0): indices 1 (red) and the
// transparent 0.
std::unique_ptr<TGIFImage> SmallFrame() {
  // The global map makes lime index 0 and red index 1. Pixels 0 and 3 are set to red, so red runs
  // down the diagonal and the other two pixels are transparent.
  auto gif = std::make_unique<TGIFImage>();
  gif->GlobalColorMap()->Add(clLime);
  gif->GlobalColorMap()->Add(clRed);
  gif->Header()->Width = 4;
  gif->Header()->Height = 4;
  auto* f = new TGIFSubImage(gif.get());
  // The bounds are set before the pixels are written, since they size the buffer.
  f->ChangeBounds(2, 0, 2, 2);
  f->Data()[0] = 1;
  f->Data()[3] = 1;
  gif->AddSubImage(f);
  // The extension is made for the frame and added to its list; the frame's transparency is read
  // from there.
  auto* g = new TGIFGraphicControlExtension(f);
  f->Extensions()->Add(g);
  g->SetTransparent(true);
  g->SetTransparentColorIndex(0);
  return gif;
}

// The blue fill is a colour that the frame does not contain, so pixels left undrawn can be told
// apart.
std::unique_ptr<TBitmap> Canvas(int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(clBlue);
  b->Canvas()->FillRect(TRect{0, 0, w, h});
  return b;
}

}  // namespace

TEST(AnimGifDraw, ScaledTiledAndTransparent) {
  auto gif = SmallFrame();
  TGIFSubImage* f = gif->SubImage(0);
  // The 4 x 4 picture is drawn 8 x 8, a factor of 2. The frame's left edge lands at 10 + 2 * 2 =
  // 14 and its right edge at 14 + 4 = 18.
  EXPECT_EQ(f->ScaleSubImageRect(TRect{10, 10, 18, 18}), (TRect{14, 10, 18, 14}));
  // Scaled by two, transparent: the frame's second pixel keeps the blue.
  auto target = Canvas(8, 8);
  f->DrawSubImage(target->Canvas(), TRect{0, 0, 8, 8}, true, false);
  // With the factor 2 the frame starts at x = 4 and its second pixel at x = 6. Pixel (0, 0) lies
  // outside the frame and has to stay blue too.
  EXPECT_EQ(target->Canvas()->Pixels(4, 0), clRed);
  EXPECT_EQ(target->Canvas()->Pixels(6, 0), clBlue);
  EXPECT_EQ(target->Canvas()->Pixels(0, 0), clBlue);
  // Opaque: index 0 shows lime.
  auto opaque = Canvas(4, 4);
  f->DrawSubImage(opaque->Canvas(), TRect{0, 0, 4, 4}, false, false);
  // Pixel (3, 0) is the frame's second pixel, the one left blue by the transparent drawing.
  EXPECT_EQ(opaque->Canvas()->Pixels(3, 0), clLime);
  // Tiled: copies at the frame's own size every 4 pixels from (2, 0).
  auto tiled = Canvas(10, 6);
  f->DrawSubImage(tiled->Canvas(), TRect{0, 0, 10, 6}, true, true);
  // The step is the size of the picture, not of the frame. (7, 5) is the lower right pixel of the
  // copy at (6, 4).
  for (auto [x, y] : {std::pair{2, 0}, {6, 0}, {2, 4}, {7, 5}}) EXPECT_EQ(tiled->Canvas()->Pixels(x, y), clRed) << x << "," << y;
  EXPECT_EQ(tiled->Canvas()->Pixels(3, 0), clBlue);
  // Without a pixel of the transparent index there is no mask.
  f->Data()[1] = 1;
  f->Data()[2] = 1;
  // The mask was built from the old pixels, so it is dropped after the data changes; otherwise the
  // check would see the earlier result.
  f->DropMask();
  EXPECT_FALSE(f->MaskAvailable());
}

TEST(AnimGifDraw, DitheredFramesUseTheCubeAndKeepTransparentPixelsNearTheirColour) {
  auto gif = SmallFrame();
  gif->SetDrawOptions(TGIFDrawOptions(GIFDrawBit(gdoDither)));
  ASSERT_TRUE(gif->ShouldDither());
  TBitmap* bmp = gif->SubImage(0)->SubImageBitmap();
  ASSERT_NE(bmp, nullptr);
  // The frame has two colours, so a table of 256 shows that the bitmap was made for the cube and
  // not from the frame's own map.
  EXPECT_EQ(bmp->Image().Colors.size(), 256u);
  EXPECT_EQ(bmp->Image().PixelBGRA(0, 0) & 0xFFFFFF, 0xFF0000u);  // red
  // The transparent pixel holds the cube's green (lime).
  EXPECT_EQ(bmp->Image().PixelBGRA(1, 0) & 0xFFFFFF, 0x00FF00u);
  // In the bitmap the transparent pixel looks like ordinary lime, so the mask is what keeps it
  // from being drawn.
  EXPECT_TRUE(gif->SubImage(0)->MaskAvailable());
}

}  // namespace anim_gif_color_test
