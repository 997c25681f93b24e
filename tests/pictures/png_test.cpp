// TPNGPicture: chunk reading and its failures, transparency, encoding through
// libpng and our own reader, drawing, conversions and pixel access.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "pictures/PngCore.h"
#include "pictures/pngpicture.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/pictures/png_text_fixture.h"
#include "tests/support/CountingStream.h"
#include "tests/support/PictureLimits.h"

namespace png_test {

// Appends x most significant byte first, the byte order PNG uses for its lengths, sizes and
// checksums. The shifts run 24, 16, 8, 0, so 770 becomes 00 00 03 02.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A PNG file assembled chunk by chunk.
struct PngBuilder {
  // (Built from a string: g++ 12 Release builds warn -Wmaybe-uninitialized
  // on a byte list here.)
  std::vector<uint8_t> bytes = Signature();
  // The string constructor stops at the first zero byte. The signature holds none, so all eight
  // bytes arrive.
  static std::vector<uint8_t> Signature() {
    const std::string s("\x89PNG\r\n\x1A\n");
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // Appends one whole chunk: data length, four-letter name, data, checksum. The length counts the
  // data alone, while the checksum covers name and data, so a chunk takes 12 bytes more than its
  // data. Tests that damage a file by offset rely on this layout. Nothing is checked, so chunks
  // can be put in a wrong order or given wrong contents, and the returned reference lets calls be
  // chained.
  PngBuilder& Chunk(const char* name, const std::vector<uint8_t>& data) {
    Put32(bytes, uint32_t(data.size()));
    bytes.insert(bytes.end(), name, name + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    Put32(bytes, pngcore::ChunkCRC(name, data.data(), data.size()));
    return *this;
  }
  // The two fixed zeros are the compression and filter methods. The data is 13 bytes, so with the
  // signature the next chunk starts at 8 + 25 = 33. Depth, type and interlace go in as given,
  // which lets tests ask for values the reader has to refuse.
  PngBuilder& Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t interlace = 0) {
    std::vector<uint8_t> d;
    Put32(d, w);
    Put32(d, h);
    d.insert(d.end(), {depth, type, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
};

// Makes a complete zlib stream, header and checksum included, as IDAT and zTXt need. compressBound
// gives the worst-case size, so the buffer is large enough even for data that does not shrink.
// compress2 then sets n to the bytes really used, and the resize drops the rest.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw, int level = 6) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), level);
  out.resize(n);
  return out;
}

// Filtered rows (filter 0) of an 8-bit grey picture whose pixel (x, y) is v(x, y).
std::vector<uint8_t> GreyRows(int w, int h, const std::function<uint8_t(int, int)>& v) {
  // Each row takes w + 1 bytes because the filter byte comes first, so pixel (x, y) sits at y * (w
  // + 1) + 1 + x. Tests that look pixels up in the raw rows use the same formula.
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.push_back(v(x, y));
  }
  return raw;
}

// A small valid 8-bit grey picture, 4 x 2.
PngBuilder SmallGrey() {
  // IEND is left off on purpose: callers first add the chunks they want to test and then close the
  // file, or leave it open to test a file that ends too early. Pixel (x, y) is 10x + y, so
  // neighbours differ and (3, 1) is 31.
  PngBuilder b;
  b.Header(4, 2, 8, 0).Chunk("IDAT", Deflate(GreyRows(4, 2, [](int x, int y) { return uint8_t(x * 10 + y); })));
  return b;
}

// True only if loading throws E or a class derived from it. Another exception and a load that
// succeeds both give false, so a file refused for the wrong reason fails the test too. The handler
// for E has to stand before the catch-all.
template <class E>
bool Raises(const std::vector<uint8_t>& bytes) {
  TPNGPicture png;
  try {
    pictest::LoadFromBytes(png, bytes);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

}  // namespace png_test

using namespace png_test;

TEST(PngPicture, ReadsChunksAndKeepsUnknownAncillaryOnes) {
  PngBuilder b = SmallGrey();
  // The small first letter of prIv marks the chunk as ancillary, so a reader that does not know it
  // may carry on.
  b.Chunk("cHRM", std::vector<uint8_t>(32, 1)).Chunk("prIv", {1, 2, 3}).Chunk("IEND", {});
  TPNGPicture png;
  pictest::LoadFromBytes(png, b.bytes);
  EXPECT_EQ(png.Width(), 4);
  EXPECT_EQ(png.Height(), 2);
  EXPECT_EQ(png.GetPixel(3, 1), TColor(RGB(31, 31, 31)));
  // A coordinate outside the picture reads as 0 and does not raise.
  EXPECT_EQ(png.GetPixel(-1, 0), 0);
  // Written back: cHRM gone, the private chunk kept byte for byte.
  std::vector<uint8_t> out = pictest::SaveToBytes(png);
  std::string s(out.begin(), out.end());
  EXPECT_EQ(s.find("cHRM"), std::string::npos);
  // Length 7 is the four name bytes and the three data bytes, so name and data must stand together
  // in the written file.
  EXPECT_NE(s.find(std::string("prIv\x01\x02\x03", 7)), std::string::npos);
  TPNGPicture again;
  pictest::LoadFromBytes(again, out);
  EXPECT_EQ(again.GetPixel(3, 1), TColor(RGB(31, 31, 31)));
}

// Each file is broken in one chosen way and must raise the error class for exactly that. Several
// files stop right after the bad chunk: the check must fire there, since reading on would run into
// the end of the file and raise a different error.
TEST(PngPicture, BrokenFilesRaiseTheirOwnErrors) {
  const std::vector<uint8_t> idat = Deflate(GreyRows(4, 2, [](int, int) { return uint8_t(7); }));
  std::vector<uint8_t> badSig = SmallGrey().Chunk("IEND", {}).bytes;
  badSig[1] = 'Q';
  EXPECT_TRUE(Raises<EPNGInvalidFileHeader>(badSig));
  EXPECT_TRUE(Raises<EPNGIHDRNotFirst>(PngBuilder().Chunk("gAMA", {0, 0, 0, 1}).Header(4, 2, 8, 0).bytes));
  // The capital first letter makes ABCD a critical chunk, which a reader may not skip when it does
  // not know it.
  EXPECT_TRUE(Raises<EPNGUnknownCriticalChunk>(SmallGrey().Chunk("ABCD", {}).Chunk("IEND", {}).bytes));
  EXPECT_TRUE(Raises<EPngUnexpectedEnd>(SmallGrey().bytes));  // no IEND
  EXPECT_TRUE(Raises<EPNGNoImageData>(PngBuilder().Header(4, 2, 8, 0).Chunk("IEND", {}).bytes));
  // 65536 is one more than the largest accepted side. The huge-dimensions test below uses 65535
  // and gets past this check to a different error.
  EXPECT_TRUE(Raises<EPNGSizeExceeds>(PngBuilder().Header(65536, 1, 8, 0).Chunk("IDAT", idat).Chunk("IEND", {}).bytes));
  // Header() always writes compression method 0, so the IHDR data is built by hand here with
  // method 1 in its eleventh byte.
  EXPECT_TRUE(Raises<EPNGUnknownCompression>([] {
    PngBuilder b;
    std::vector<uint8_t> d;
    Put32(d, 4);
    Put32(d, 2);
    d.insert(d.end(), {8, 0, 1, 0, 0});
    return b.Chunk("IHDR", d).bytes;
  }()));
  EXPECT_TRUE(Raises<EPNGUnknownInterlace>(PngBuilder().Header(4, 2, 8, 0, 2).bytes));
  // 3 is not a bit depth PNG knows; grey pictures may have 1, 2, 4, 8 or 16.
  EXPECT_TRUE(Raises<EPngInvalidIHDR>(PngBuilder().Header(4, 2, 3, 0).Chunk("IDAT", idat).Chunk("IEND", {}).bytes));
  EXPECT_TRUE(Raises<EPNGInvalidPalette>(
      PngBuilder().Header(4, 2, 8, 3).Chunk("PLTE", std::vector<uint8_t>(770, 0)).bytes));
  // The palette is full at 768 bytes, or 256 entries, so 257 alpha values are one more than there
  // can be colours.
  EXPECT_TRUE(Raises<EPNGInvalidPalette>(PngBuilder()
                                             .Header(4, 2, 8, 3)
                                             .Chunk("PLTE", std::vector<uint8_t>(768, 0))
                                             .Chunk("tRNS", std::vector<uint8_t>(257, 0))
                                             .bytes));
  // One flipped data byte of a text chunk.
  std::vector<uint8_t> flipped = SmallGrey().Chunk("tEXt", {'a', 0, 'b', 'c'}).Chunk("IEND", {}).bytes;
  // Counting back from the end: 12 bytes of IEND, the 4 checksum bytes of the text chunk, then 2
  // more to reach the 'b' of its data. The stored checksum stays as it was and no longer matches.
  flipped[flipped.size() - 12 - 4 - 2] ^= 1;
  EXPECT_TRUE(Raises<EPngInvalidCRC>(flipped));
  // Image data split around another chunk.
  const std::vector<uint8_t> half1(idat.begin(), idat.begin() + 5), half2(idat.begin() + 5, idat.end());
  // The two halves together are a sound stream. Only the text chunk between them breaks the rule
  // that IDAT chunks follow each other directly.
  EXPECT_TRUE(Raises<EPNGMissingMultipleIDAT>(PngBuilder()
                                                  .Header(4, 2, 8, 0)
                                                  .Chunk("IDAT", half1)
                                                  .Chunk("tEXt", {'a', 0, 'b'})
                                                  .Chunk("IDAT", half2)
                                                  .Chunk("IEND", {})
                                                  .bytes));
  std::vector<uint8_t> junk = idat;
  // A zlib header read as a 16-bit number must divide by 31. 0x7802 is 30722, which leaves 1, so
  // inflating fails at the first two bytes.
  junk[0] = 0x78;
  junk[1] = 0x02;  // bad header check
  EXPECT_TRUE(Raises<EPNGZLIBError>(PngBuilder().Header(4, 2, 8, 0).Chunk("IDAT", junk).Chunk("IEND", {}).bytes));
  // Rows missing from a complete compressed stream.
  EXPECT_TRUE(Raises<EPNGMissingMultipleIDAT>(PngBuilder().Header(4, 3, 8, 0).Chunk("IDAT", idat).Chunk("IEND", {}).bytes));
}

// A 16-bit RGBA picture of 65535 x 65535 needs 8 bytes per pixel, about 34 GB, while its image
// data inflates to two bytes. The reader must refuse it with its own error, not with a failed
// allocation.
TEST(PngPicture, HugeDimensionsFromTinyFilesAreRefusedBeforeAllocating) {
  const std::vector<uint8_t> idat = Deflate({0, 0});
  EXPECT_TRUE(Raises<EPngUnexpectedEnd>(PngBuilder().Header(65535, 65535, 16, 6).Chunk("IDAT", idat).Chunk("IEND", {}).bytes));
  // A chunk length beyond the file.
  std::vector<uint8_t> b = SmallGrey().Chunk("IEND", {}).bytes;
  // Offset 33 is the top byte of the IDAT length, after the 8 signature bytes and the 25 of IHDR.
  // With 0x7F there the chunk claims more than 2 billion bytes, yet the length still fits a signed
  // 32-bit number.
  b[33 + 0] = 0x7F;  // length of the IDAT chunk
  EXPECT_TRUE(Raises<EPngUnexpectedEnd>(b));
}

// The image data must be able to inflate to the declared rows, by deflate's
// largest expansion (the bound the image library's PNG reader shares): 64
// bytes cannot make a 2000 x 2000 picture, while its rows deflated as
// tightly as zlib does, about 1028 to 1, read.
TEST(PngPicture, DeclaredSizesTheDataCannotHoldAreRefusedAndDeflatesBestReads) {
  // The shapes come from a shared table, so entries with another extension are skipped. Entries
  // not marked as readable must raise the unexpected-end error, and the rest must load.
  for (const vtest::SmallFileCase& c : vtest::PngShapes()) {
    if (std::string(c.Ext) != "png") continue;
    SCOPED_TRACE(c.Name);
    if (c.Outcome != vtest::Backing::Reads) {
      EXPECT_TRUE(Raises<EPngUnexpectedEnd>(c.Bytes));
      continue;
    }
    TPNGPicture png;
    pictest::LoadFromBytes(png, c.Bytes);
    EXPECT_EQ(png.Width(), c.W);
    EXPECT_EQ(png.Height(), c.H);
    // The last pixel of the last row is the one checked, since it is right only if the data was
    // read through to its end.
    EXPECT_EQ(png.GetPixel(c.W - 1, c.H - 1), TColor(RGB(0, 0, 0)));
  }
}

TEST(PngPicture, ImageDataSplitOverChunksAndChunksAbove64K) {
  const int w = 300, h = 300;
  std::mt19937 rng(5);
  std::vector<uint8_t> raw = GreyRows(w, h, [&](int, int) { return uint8_t(rng()); });
  // Level 0 stores the rows without compressing them, so the stream is a little larger than the
  // 300 * 301 = 90300 raw bytes.
  std::vector<uint8_t> z = Deflate(raw, 0);
  // Guards the test itself: with a stream under 64 KB the single-chunk case would pass without
  // testing a large chunk.
  ASSERT_GT(z.size(), 65535u * 1 + 1000);
  // One IDAT chunk larger than 64 KB.
  TPNGPicture one;
  pictest::LoadFromBytes(one, PngBuilder().Header(w, h, 8, 0).Chunk("IDAT", z).Chunk("IEND", {}).bytes);
  // The same data over three chunks.
  const size_t third = z.size() / 3;
  TPNGPicture three;
  // The cuts fall at arbitrary bytes of the stream, so the reader has to carry its inflate state
  // across chunk borders. The last piece runs to the end and takes the remainder of the division
  // by three.
  pictest::LoadFromBytes(three, PngBuilder()
                                    .Header(w, h, 8, 0)
                                    .Chunk("IDAT", std::vector<uint8_t>(z.begin(), z.begin() + long(third)))
                                    .Chunk("IDAT", std::vector<uint8_t>(z.begin() + long(third), z.begin() + long(2 * third)))
                                    .Chunk("IDAT", std::vector<uint8_t>(z.begin() + long(2 * third), z.end()))
                                    .Chunk("IEND", {})
                                    .bytes);
  // The steps 37 and 13 pick a spread of pixels instead of all 90000, at changing offsets within
  // the rows.
  for (int y = 0; y < h; y += 37)
    for (int x = 0; x < w; x += 13) {
      const uint8_t v = raw[size_t(y) * (w + 1) + 1 + size_t(x)];
      ASSERT_EQ(one.GetPixel(x, y), TColor(RGB(v, v, v)));
      ASSERT_EQ(three.GetPixel(x, y), TColor(RGB(v, v, v)));
    }
}

// Sound image data is inflated in one piece; data the one-piece inflate
// refuses goes to the streaming reader, which keeps its own rules: extra
// bytes after the stream and a damaged IDAT chunk the rows do not need are
// accepted as before; a wrong stream checksum and a damaged IDAT chunk the
// rows need are still refused with the streaming reader's errors.
TEST(PngPicture, ImageDataTheOnePieceInflateRefusesIsReadAsBefore) {
  const int w = 40, h = 30;
  std::mt19937 rng(9);
  const std::vector<uint8_t> raw = GreyRows(w, h, [&](int, int) { return uint8_t(rng()); });
  const std::vector<uint8_t> z = Deflate(raw);
  // Loads a file and compares every pixel with the raw rows, so an accepted file must also be read
  // correctly and not merely without an error.
  auto expectPixels = [&](const std::vector<uint8_t>& file, const char* what) {
    SCOPED_TRACE(what);
    TPNGPicture png;
    pictest::LoadFromBytes(png, file);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t v = raw[size_t(y) * (w + 1) + 1 + size_t(x)];
        ASSERT_EQ(png.GetPixel(x, y), TColor(RGB(v, v, v))) << what << " at " << x << "," << y;
      }
  };
  expectPixels(PngBuilder().Header(w, h, 8, 0).Chunk("IDAT", z).Chunk("IEND", {}).bytes, "sound");
  std::vector<uint8_t> extra = z;
  // The five bytes lie inside the IDAT chunk, after the end of the zlib stream. The chunk's own
  // checksum covers them and is correct.
  extra.insert(extra.end(), {1, 2, 3, 4, 5});
  expectPixels(PngBuilder().Header(w, h, 8, 0).Chunk("IDAT", extra).Chunk("IEND", {}).bytes, "extra bytes");
  std::vector<uint8_t> badSum = z;
  // A zlib stream ends with the checksum of the inflated data, so this spoils that sum alone.
  // Chunk() computes the chunk checksum afterwards, which leaves zlib's check as the one that
  // fails.
  badSum.back() ^= 0x55;
  EXPECT_TRUE(Raises<EPNGZLIBError>(PngBuilder().Header(w, h, 8, 0).Chunk("IDAT", badSum).Chunk("IEND", {}).bytes));
  // The first IDAT already yields all rows. The file ends with the second one, so its last byte
  // belongs to that chunk's checksum.
  std::vector<uint8_t> trailing = PngBuilder().Header(w, h, 8, 0).Chunk("IDAT", z).Chunk("IDAT", {7, 7, 7}).bytes;
  trailing.back() ^= 1;  // the checksum of the unneeded chunk
  // The braces set bytes to the damaged file in place of the signature, so Chunk() appends IEND to
  // it and the damage stays.
  expectPixels(PngBuilder{trailing}.Chunk("IEND", {}).bytes, "damaged unneeded chunk");
  std::vector<uint8_t> damaged = PngBuilder().Header(w, h, 8, 0).Chunk("IDAT", z).bytes;
  // The same damage, now to the only IDAT chunk. The rows depend on it, so the checksum error must
  // come through.
  damaged.back() ^= 1;
  EXPECT_TRUE(Raises<EPngInvalidCRC>(PngBuilder{damaged}.Chunk("IEND", {}).bytes));
}

TEST(PngPicture, GammaTables) {
  uint8_t g[256], inv[256];
  pngcore::IdentityGammaTables(g, inv);
  // The first argument is the file gamma times 100000. 0.45455 x 2.2 is almost exactly 1, so the
  // table should change nothing beyond rounding by one step.
  pngcore::BuildGammaTables(45455, g, inv);
  for (int i = 0; i < 256; ++i) ASSERT_NEAR(g[i], i, 1);
  pngcore::BuildGammaTables(100000, g, inv);
  EXPECT_EQ(g[128], 186);  // (128/255)^(1/2.2) x 255
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[255], 255);
}

// The kinds are 1 for a single key colour and 2 for per-pixel alpha. Two fully transparent entries
// count as kind 2, since one key colour cannot stand for both, and so does a tRNS chunk whose
// entries are all opaque.
TEST(PngPicture, PaletteTransparencyKinds) {
  struct Case {
    std::vector<uint8_t> alpha;
    int kind;
  };
  // One fully transparent entry is a key colour; any partial alpha needs
  // blending, so partially transparent pixels keep their colour.
  const Case cases[] = {{{255, 0}, 1}, {{128}, 2}, {{0, 128}, 2}, {{0, 0}, 2}, {{255, 255}, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> plte = {0, 0, 0, 255, 255, 255};
    PngBuilder b;
    // The image data is one row: filter byte 0, then palette indices 0 and 1. The list {128} is
    // shorter than the palette, which PNG allows.
    b.Header(2, 1, 8, 3).Chunk("PLTE", plte).Chunk("tRNS", c.alpha).Chunk("IDAT", Deflate({0, 0, 1})).Chunk("IEND", {});
    TPNGPicture png;
    pictest::LoadFromBytes(png, b.bytes);
    EXPECT_EQ(png.TransparencyKind(), c.kind) << int(c.alpha[0]);
  }
}

TEST(PngPicture, PartlyTransparentBlackPaletteEntryIsBlendedNotLeftOut) {
  // Entry 0 black with alpha 128, entry 1 white opaque.
  PngBuilder b;
  // tRNS covers entry 0 only; entries past its end count as opaque, so the white pixel must come
  // out unblended.
  b.Header(2, 1, 8, 3).Chunk("PLTE", {0, 0, 0, 255, 255, 255}).Chunk("tRNS", {128}).Chunk("IDAT", Deflate({0, 0, 1})).Chunk("IEND", {});
  TPNGPicture png;
  pictest::LoadFromBytes(png, b.bytes);
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(2, 1);
  canvas.Canvas()->Brush()->SetColor(clRed);
  // A red background makes the three outcomes differ: a pixel left out stays red, a blended one
  // turns dark red, and one drawn without alpha would be black.
  canvas.Canvas()->FillRect(TRect(0, 0, 2, 1));
  png.Draw(canvas.Canvas(), TRect(0, 0, 2, 1));
  // (0 x 128 + 127 x 255 + 255) shr 8 = 127 for red.
  EXPECT_EQ(canvas.Canvas()->Pixels(0, 0), TColor(RGB(127, 0, 0)));
  EXPECT_EQ(canvas.Canvas()->Pixels(1, 0), TColor(RGB(255, 255, 255)));
}

TEST(PngPicture, AlphaDrawingBlendsAndStretches) {
  // RGBA 3 x 1: alpha 0, 255, 128, all green.
  std::vector<uint8_t> raw = {0, 0, 200, 0, 0, 0, 200, 0, 255, 0, 200, 0, 128};
  PngBuilder b;
  b.Header(3, 1, 8, 6).Chunk("IDAT", Deflate(raw)).Chunk("IEND", {});
  TPNGPicture png;
  pictest::LoadFromBytes(png, b.bytes);
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(6, 2);
  canvas.Canvas()->Brush()->SetColor(clRed);
  canvas.Canvas()->FillRect(TRect(0, 0, 6, 2));
  // The target is twice the picture in both directions, so each source pixel covers a 2 x 2 block.
  // That is why the loop below expects entry x / 2 in both rows.
  png.Draw(canvas.Canvas(), TRect(0, 0, 6, 2));
  // Red comes from the canvas and green from the picture: (127 * 255 + 255) >> 8 = 127 and (200 *
  // 128 + 255) >> 8 = 100.
  const TColor blended = TColor(RGB((127 * 255 + 255) >> 8, (200 * 128 + 255) >> 8, 0));
  const TColor expected[3] = {clRed, TColor(RGB(0, 200, 0)), blended};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(canvas.Canvas()->Pixels(x, y), expected[x / 2]) << x << "," << y;
}

namespace png_test {

// A picture written by libpng: colour type, depth, interlace, with pixels
// from a seeded generator; returns the file and libpng's own sample rows.
std::vector<uint8_t> LibpngWrite(int w, int h, int type, int depth, bool interlace, std::vector<uint8_t>& rows,
                                 unsigned seed) {
  // A fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  const int channels = type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4;
  // Rows are rounded up to whole bytes: 13 one-bit pixels take 2 bytes, 13 four-bit pixels take 7.
  const size_t rowBytes = (size_t(w) * channels * depth + 7) / 8;
  rows.assign(rowBytes * size_t(h), 0);
  for (auto& v : rows) v = uint8_t(rng());
  if (type == 3 && depth == 8)
    for (auto& v : rows) v = uint8_t(v % 200);
  // Bits past the last pixel of a row are zero.
  const int usedBits = (w * channels * depth) % 8;
  // Callers compare whole rows byte for byte, so unused bits need a known value. For 13 one-bit
  // pixels 5 bits of the last byte are used and the mask is 0xF8.
  if (usedBits != 0)
    for (int y = 0; y < h; ++y) rows[rowBytes * size_t(y) + rowBytes - 1] &= uint8_t(0xFF << (8 - usedBits));
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where setjmp then returns non-zero. The
  // caller gets an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal(256);
  // The three channels run differently over the index, blue wrapping at 256, so that no two
  // entries share a colour.
  for (int i = 0; i < 256; ++i) pal[size_t(i)] = png_color{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
  // The palette has as many entries as the depth can address, 4 for two bits and 256 for eight, so
  // no random index points past its end. It must be set before png_write_info, which writes it
  // out.
  if (type == 3) png_set_PLTE(png, info, pal.data(), 1 << std::min(depth, 8));
  png_write_info(png, info);
  std::vector<png_bytep> ptrs(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) ptrs[size_t(y)] = rows.data() + rowBytes * size_t(y);
  // Takes the full rows even for an interlaced file; libpng picks the pixels of each pass itself.
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's stored samples of a file, as packed rows.
std::vector<uint8_t> LibpngRead(const std::vector<uint8_t>& file, int& type, int& depth) {
  struct Src {
    const std::vector<uint8_t>* f;
    size_t pos;
  } src{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Both vectors are declared before setjmp, so they still exist when libpng jumps back on an
  // error and are freed normally on return.
  std::vector<uint8_t> rows;
  std::vector<png_bytep> ptrs;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  png_set_read_fn(png, &src, [](png_structp p, png_bytep d, png_size_t n) {
    auto* s = static_cast<Src*>(png_get_io_ptr(p));
    // png_error does not return, so the copy below runs only when n bytes are left.
    if (s->pos + n > s->f->size()) png_error(p, "short");
    std::memcpy(d, s->f->data() + s->pos, n);
    s->pos += n;
  });
  png_read_info(png, info);
  // Has png_read_image put the passes of an interlaced file together into complete rows, so both
  // row orders give the same result.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  type = png_get_color_type(png, info);
  depth = png_get_bit_depth(png, info);
  const size_t rb = png_get_rowbytes(png, info);
  const int h = int(png_get_image_height(png, info));
  rows.resize(rb * size_t(h));
  ptrs.resize(size_t(h));
  for (int y = 0; y < h; ++y) ptrs[size_t(y)] = rows.data() + rb * size_t(y);
  png_read_image(png, ptrs.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return rows;
}

}  // namespace png_test

// Each picture goes from libpng through the class and back to libpng, and must return with the
// same type, depth and samples. The width of 13 leaves part-filled last bytes at depths 1 and 4.
// Depth 2 is not in the list because it is written as 4 and has its own test.
TEST(PngPicture, WritesEveryColourTypeAndDepthReadableByLibpngAndItself) {
  struct Case {
    int type, depth;
  };
  const Case cases[] = {{0, 1}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                        {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Case& c : cases) {
    for (int interlace = 0; interlace < 2; ++interlace) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " depth " + std::to_string(c.depth) + " interlace " +
                   std::to_string(interlace));
      std::vector<uint8_t> samples;
      std::vector<uint8_t> file = LibpngWrite(13, 11, c.type, c.depth, interlace != 0, samples, unsigned(c.type * 31 + c.depth));
      TPNGPicture png;
      pictest::LoadFromBytes(png, file);
      png.FilterChoice = 0x1F;  // every filter offered
      std::vector<uint8_t> written = pictest::SaveToBytes(png);
      int type = 0, depth = 0;
      std::vector<uint8_t> back = LibpngRead(written, type, depth);
      ASSERT_EQ(type, c.type);
      ASSERT_EQ(depth, c.depth);
      ASSERT_EQ(back.size(), samples.size());
      if (c.depth == 16 && (c.type == 4 || c.type == 6)) {
        // Alpha keeps its high byte, repeated into the low byte.
        const size_t channels = c.type == 4 ? 2 : 4;
        // i steps over 16-bit samples, high byte first, so i / 2 counts samples. In an RGBA row i
        // = 6 is sample 3, the alpha, whose two written bytes must both equal samples[6].
        for (size_t i = 0; i < samples.size(); i += 2) {
          const bool alpha = (i / 2) % channels == channels - 1;
          ASSERT_EQ(back[i], samples[i]) << i;
          ASSERT_EQ(back[i + 1], alpha ? samples[i] : samples[i + 1]) << i;
        }
      } else {
        ASSERT_EQ(back, samples);
      }
      TPNGPicture again;
      pictest::LoadFromBytes(again, written);
      again.FilterChoice = 0x1F;
      // Reading back its own file and saving with the same filter choice must give the same bytes,
      // so nothing drifts from one save to the next.
      EXPECT_EQ(pictest::SaveToBytes(again), written);
    }
  }
}

TEST(PngPicture, TwoBitPicturesAreWrittenAsFourBit) {
  for (int type : {0, 3}) {
    std::vector<uint8_t> samples;
    std::vector<uint8_t> file = LibpngWrite(9, 3, type, 2, false, samples, 77);
    TPNGPicture png;
    pictest::LoadFromBytes(png, file);
    std::vector<uint8_t> written = pictest::SaveToBytes(png);
    int t = 0, depth = 0;
    std::vector<uint8_t> back = LibpngRead(written, t, depth);
    ASSERT_EQ(depth, 4);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x) {
        // Nine 2-bit pixels take 3 bytes per row and nine 4-bit pixels take 5, hence the two row
        // strides. Pixel 5, for example, is in byte 1 at shift 4 of the source and in the low half
        // of byte 2 in the written file.
        const unsigned v2 = (samples[size_t(y) * 3 + size_t(x / 4)] >> (6 - 2 * (x % 4))) & 3;
        const unsigned v4 = (back[size_t(y) * 5 + size_t(x / 2)] >> ((x & 1) ? 0 : 4)) & 15;
        // Grey 2-bit V is grey V x 85, which 4-bit 5 x V shows; palette indices stay.
        ASSERT_EQ(v4, type == 0 ? 5 * v2 : v2) << x << "," << y;
      }
  }
}

TEST(PngPicture, ImageDataIsCutIntoChunksOfTheLimitAndRowsUseSubByDefault) {
  std::vector<uint8_t> samples;
  std::vector<uint8_t> file = LibpngWrite(200, 200, 2, 8, false, samples, 3);
  TPNGPicture png;
  pictest::LoadFromBytes(png, file);
  // Without compression the stream stays above the raw 200 * 601 = 120200 bytes, enough to need
  // more than one chunk of 65535.
  png.DeflateLevel = 0;
  png.SetIdatChunkLimit(1000);
  // A limit of 1000 is not taken over; the value reads back as 65535.
  EXPECT_EQ(png.IdatChunkLimit(), 65535);
  std::vector<uint8_t> out = pictest::SaveToBytes(png);
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> z;
  // Walks the chunks from just after the signature. p stands on a length field, the name is at p +
  // 4, the data at p + 8, and the next chunk starts 12 + len further on. The IDAT data is joined
  // again in z.
  for (size_t p = 8; p + 8 <= out.size();) {
    const uint32_t len = (uint32_t(out[p]) << 24) | (out[p + 1] << 16) | (out[p + 2] << 8) | out[p + 3];
    if (std::memcmp(&out[p + 4], "IDAT", 4) == 0) {
      sizes.push_back(len);
      z.insert(z.end(), out.begin() + long(p + 8), out.begin() + long(p + 8 + len));
    }
    p += 12 + len;
  }
  ASSERT_GE(sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65535u);
  EXPECT_LE(sizes.back(), 65535u);
  std::vector<uint8_t> raw(200 * 601);
  uLongf n = uLongf(raw.size());
  // Succeeds only if the joined pieces form one complete stream, so cutting it up neither lost nor
  // repeated bytes.
  ASSERT_EQ(uncompress(raw.data(), &n, z.data(), uLong(z.size())), Z_OK);
  // A raw row is 601 bytes, one filter byte and 200 RGB pixels. Filter type 1 is Sub.
  for (int y = 0; y < 200; ++y) EXPECT_EQ(raw[size_t(y) * 601], 1) << y;
}

TEST(PngPicture, BitmapConversionBothWays) {
  // A 256-colour bitmap becomes IHDR (8-bit palette), PLTE, IDAT, IEND.
  TBitmap bmp;
  bmp.SetPixelFormat(pf8bit);
  bmp.SetSize(5, 4);
  bmp.Canvas()->Brush()->SetColor(clBlue);
  bmp.Canvas()->FillRect(TRect(0, 0, 5, 4));
  TPNGPicture png;
  png.Assign(&bmp);
  // Assigning a bitmap builds the chunk list at once, in file order, before anything is saved.
  ASSERT_EQ(png.Chunks->Count(), 4);
  EXPECT_STREQ(png.Chunks->Item(0)->TypeName(), "IHDR");
  EXPECT_STREQ(png.Chunks->Item(1)->TypeName(), "PLTE");
  EXPECT_STREQ(png.Chunks->Item(2)->TypeName(), "IDAT");
  EXPECT_STREQ(png.Chunks->Item(3)->TypeName(), "IEND");
  EXPECT_EQ(png.RequireHeader()->BitDepth, 8);
  EXPECT_EQ(png.RequireHeader()->ColorType, 3);
  EXPECT_EQ(png.GetPixel(2, 2), TColor(RGB(0, 0, 255)));
  // A 32-bit bitmap: 8-bit RGB; back to a bitmap with the same pixels.
  TBitmap rgb;
  rgb.SetPixelFormat(pf32bit);
  rgb.SetSize(3, 2);
  // Three different channel values would show red and blue swapped on the way between the bitmap
  // and the picture.
  rgb.Canvas()->SetPixels(1, 1, TColor(RGB(10, 20, 30)));
  TPNGPicture png2;
  png2.Assign(&rgb);
  EXPECT_EQ(png2.RequireHeader()->ColorType, 2);
  TBitmap out;
  out.Assign(&png2);
  EXPECT_EQ(out.Width(), 3);
  EXPECT_EQ(out.Canvas()->Pixels(1, 1), TColor(RGB(10, 20, 30)));
  // Round trip through a file.
  TPNGPicture png3;
  pictest::LoadFromBytes(png3, pictest::SaveToBytes(png2));
  EXPECT_EQ(png3.GetPixel(1, 1), TColor(RGB(10, 20, 30)));
}

TEST(PngPicture, ResizeKeepsTopLeftAndNewAlphaIsOpaque) {
  std::vector<uint8_t> raw = {0, 1, 2, 3, 40, 5, 6, 7, 80};  // RGBA 2 x 1
  PngBuilder b;
  b.Header(2, 1, 8, 6).Chunk("IDAT", Deflate(raw)).Chunk("IEND", {});
  TPNGPicture png;
  pictest::LoadFromBytes(png, b.bytes);
  // A zero width is refused with an exception, and the picture stays usable for the calls that
  // follow.
  EXPECT_THROW(png.SetWidth(0), EPNGInvalidNewSize);
  png.SetWidth(4);
  png.SetHeight(3);
  EXPECT_EQ(png.Width(), 4);
  EXPECT_EQ(png.Height(), 3);
  EXPECT_EQ(png.GetPixel(1, 0), TColor(RGB(5, 6, 7)));
  // Alpha has to move with its pixel when the rows get longer: the old value 80 stays at (1, 0),
  // while the added corner (3, 2) starts at 255.
  EXPECT_EQ(png.AlphaRowPointer(0)[1], 80);
  EXPECT_EQ(png.AlphaRowPointer(2)[3], 255);
  png.SetPixel(3, 2, TColor(RGB(9, 8, 7)));
  EXPECT_EQ(png.GetPixel(3, 2), TColor(RGB(9, 8, 7)));
  png.SetPixel(9, 9, clWhite);  // outside: nothing
}

TEST(PngPicture, KeyColourPicturesLeaveTheKeyOut) {
  struct Case {
    uint8_t depth;
    std::vector<uint8_t> rows;  // filtered rows of a 2 x 1 grey picture
    std::vector<uint8_t> trns;
  };
  // 8-bit grey keyed on 50; 16-bit grey keyed on $1234, shown by its high byte.
  const Case cases[] = {{8, {0, 50, 200}, {0, 50}}, {16, {0, 0x12, 0x34, 0xC8, 0}, {0x12, 0x34}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.depth));
    PngBuilder b;
    b.Header(2, 1, c.depth, 0).Chunk("tRNS", c.trns).Chunk("IDAT", Deflate(c.rows)).Chunk("IEND", {});
    TPNGPicture png;
    pictest::LoadFromBytes(png, b.bytes);
    EXPECT_EQ(png.TransparencyKind(), 1);
    TBitmap canvas;
    canvas.SetPixelFormat(pf24bit);
    canvas.SetSize(2, 1);
    canvas.Canvas()->Brush()->SetColor(clRed);
    canvas.Canvas()->FillRect(TRect(0, 0, 2, 1));
    png.Draw(canvas.Canvas(), TRect(0, 0, 2, 1));
    // The key pixel is not painted, so the red laid down before still shows.
    EXPECT_EQ(canvas.Canvas()->Pixels(0, 0), clRed);
    EXPECT_EQ(canvas.Canvas()->Pixels(1, 0), TColor(RGB(200, 200, 200)));
    // As a bitmap: 24-bit, transparent, with the key colour.
    TBitmap bmp;
    bmp.Assign(&png);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_TRUE(bmp.Transparent());
    // The bitmap's transparent colour goes through ColorToRGB first, so that plain RGB values are
    // compared.
    EXPECT_EQ(ColorToRGB(bmp.TransparentColor()), png.TransparentKeyColor());
  }
}

TEST(PngPicture, DeflateFailureRaisesAndLeavesTheFileInPlace) {
  // A compression level zlib does not know makes deflate fail: the save
  // raises the zlib error and the good file already there stays as it was.
  const std::string path = std::string(VELMORA_BUILD_DIR) + "/deflate_failure_test.png";
  const std::vector<uint8_t> good = SmallGrey().Chunk("IEND", {}).bytes;
  {
    // The inner block closes the file, so all its bytes are on disk before the save is tried.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(good.data()), std::streamsize(good.size()));
  }
  TPNGPicture png;
  pictest::LoadFromBytes(png, good);
  // zlib's levels end at 9, so 12 makes deflate refuse to start.
  png.DeflateLevel = 12;
  try {
    png.SaveToFile(path);
    ADD_FAILURE() << "the save did not raise";
  } catch (const EPNGZLIBError& e) {
    EXPECT_NE(e.Message.find("compress"), std::string::npos) << e.Message;
  }
  // The old file must be identical byte for byte, which would fail if the save had emptied or
  // partly overwritten it before compression failed.
  EXPECT_EQ(pictest::ReadBytes(path), good);
  std::remove(path.c_str());
}

TEST(PngPicture, PictureRegistryOpensPngFiles) {
  const std::string path = std::string(VELMORA_BUILD_DIR) + "/registry_test.png";
  {
    std::ofstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes = SmallGrey().Chunk("IEND", {}).bytes;
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  TPicture picture;
  picture.LoadFromFile(path);
  // The cast gives null for any other graphic class, so this checks which class was chosen and not
  // only that something loaded.
  EXPECT_NE(dynamic_cast<TPNGPicture*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 4);
  std::remove(path.c_str());
}

TEST(PngPicture, AncillaryChunksAreParsedAndRebuilt) {
  const std::string text = "a caption";
  // zTXt data is the keyword 'k', a zero byte to end it, compression method 0, and then the zlib
  // stream of the text.
  std::vector<uint8_t> ztxt = {'k', 0, 0};
  const std::vector<uint8_t> packed = Deflate(std::vector<uint8_t>(text.begin(), text.end()));
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  std::vector<uint8_t> phys;
  // pHYs holds X, then Y, then the unit. Two different values would show the axes swapped.
  Put32(phys, 2835);
  Put32(phys, 3780);
  phys.push_back(1);
  PngBuilder b = SmallGrey();
  b.Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x', 'y'})
      .Chunk("zTXt", ztxt)
      .Chunk("tIME", std::vector<uint8_t>(8, 9))  // one byte too many: fields stay zero
      .Chunk("pHYs", phys)
      .Chunk("IEND", {});
  TPNGPicture png;
  pictest::LoadFromBytes(png, b.bytes);
  auto* t = png.Chunks->Find<TChunktEXt>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Keyword, "Title");
  EXPECT_EQ(t->Text, "xy");
  auto* z = png.Chunks->Find<TChunkzTXt>();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->Text, text);
  auto* p = png.Chunks->Find<TChunkpHYs>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PPUnitY, 3780u);
  EXPECT_EQ(png.Chunks->Find<TChunktIME>()->Year, 0);
  // Emptied to test what saving does with an empty text: it comes back as a single space.
  z->Text.clear();
  std::vector<uint8_t> out = pictest::SaveToBytes(png);
  std::string s(out.begin(), out.end());
  // The length 11 is given because the text contains zero bytes and would otherwise end after the
  // name. It covers the name and the seven bytes of a normal tIME chunk, which replaces the
  // eight-byte one that was read.
  EXPECT_NE(s.find(std::string("tIME\0\0\0\0\0\0\0", 11)), std::string::npos);
  TPNGPicture again;
  pictest::LoadFromBytes(again, out);
  EXPECT_EQ(again.Chunks->Find<TChunkzTXt>()->Text, " ");
  EXPECT_EQ(again.Chunks->Find<TChunktEXt>()->Text, "xy");
  EXPECT_EQ(again.Chunks->Find<TChunkpHYs>()->PPUnitX, 2835u);
}

TEST(PngPicture, InterlaceKindChoosesTheWrittenOrder) {
  std::vector<uint8_t> samples;
  std::vector<uint8_t> file = LibpngWrite(10, 9, 6, 8, false, samples, 9);
  TPNGPicture png;
  pictest::LoadFromBytes(png, file);
  png.InterlaceKind = 1;
  std::vector<uint8_t> written = pictest::SaveToBytes(png);
  // Offset 28 is the signature (8), the length and name of IHDR (8), and the 12 data bytes before
  // its last one.
  EXPECT_EQ(written[8 + 8 + 12], 1);  // the header's interlace method
  int type = 0, depth = 0;
  // libpng puts the passes back together, so the samples must equal those of the file without
  // interlacing.
  EXPECT_EQ(LibpngRead(written, type, depth), samples);
}

TEST(PngPicture, TextIsChargedTheBytesItMakes) {
  using namespace pngtextfix;
  for (const TMadeCase& c : MadeCases(false)) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = PictureWith(c.Chunks);
    TPNGPicture png;
    // The load runs inside CostOfLoad, which reports the bytes inflated and the peak memory for
    // that load alone.
    const TLoadCost cost = CostOfLoad(file, [&](TStream& S) { png.LoadFromStream(&S); });
    EXPECT_LE(cost.Inflated, kBound + 1);
    // Held at once: at most the file's bytes (the chunks keep their data),
    // the texts kept, one more text while it is inflated, into a block that
    // may grow to twice its size while the old block is still held, and the
    // reader's own small buffers.
    EXPECT_LE(cost.Peak, file.size() + (c.Kept + 3) * c.Text.size() + (size_t(64) << 10));
    EXPECT_EQ(png.GetPixel(0, 0), TColor(RGB(200, 200, 200)));
    size_t kept = 0;
    // Counts the text chunks that stayed in the picture; chunks of other classes are passed over.
    // Each one kept must hold its whole text, never a cut-off part.
    for (int32_t i = 0; i < png.Chunks->Count(); i++) {
      auto* t = dynamic_cast<TChunktEXt*>(png.Chunks->Item(i));
      if (!t) continue;
      kept++;
      EXPECT_TRUE(t->Text == c.Text) << "text " << kept << " holds " << t->Text.size() << " bytes";
      // Spare room left over from growing the string must be given back: a text of 800 bytes may
      // hold at most 800 + 100 + 64 = 964.
      EXPECT_LE(t->Text.capacity(), t->Text.size() + t->Text.size() / 8 + 64);
    }
    EXPECT_EQ(kept, c.Kept);
  }
}

TEST(PngPicture, ManySmallChunksCostNoStreamCallsEach) {
  using namespace pngtextfix;
  const std::vector<uint8_t> file = ManySmallTexts(20000);
  vtest::TCountingStream s(file.data(), file.size());
  TPNGPicture png;
  png.LoadFromStream(&s);
  // With 20000 chunks even one stream call per chunk would exceed a limit meant for block reads,
  // so the reader has to fetch many chunks at a time.
  EXPECT_LE(s.Calls(), StreamCallsFor(file)) << s.Reads << " reads, " << s.Seeks << " seeks";
  // The stream stands after the end chunk.
  EXPECT_EQ(s.Position(), int64_t(file.size()));
  EXPECT_EQ(png.GetPixel(0, 0), TColor(RGB(200, 200, 200)));
  int32_t texts = 0;
  for (int32_t i = 0; i < png.Chunks->Count(); i++)
    if (auto* t = dynamic_cast<TChunktEXt*>(png.Chunks->Item(i))) {
      texts++;
      ASSERT_EQ(t->Keyword, "Comment");
      ASSERT_EQ(t->Text, std::string(kSmallText, 'x'));
    }
  EXPECT_EQ(texts, 20000);
}

TEST(PngPicture, TextOfOnePictureIsBoundInTotal) {
  using namespace pngtextfix;
  for (const TBoundCase& c : BoundCases(false)) {
    SCOPED_TRACE(c.Name);
    // The counter keeps running across loads, so the cost of this picture is the difference
    // between two readings.
    const uint64_t inflatedBefore = pngtext::TextBytesInflated();
    TPNGPicture png;
    pictest::LoadFromBytes(png, PictureWith(c.Chunks));
    // Inflating stopped at the bound.
    EXPECT_LE(pngtext::TextBytesInflated() - inflatedBefore, kBound + 1);
    // The picture reads, and keeps the texts within the bound whole.
    EXPECT_EQ(png.GetPixel(0, 0), TColor(RGB(200, 200, 200)));
    std::vector<size_t> kept;
    for (int32_t i = 0; i < png.Chunks->Count(); i++) {
      auto* t = dynamic_cast<TChunktEXt*>(png.Chunks->Item(i));
      if (!t) continue;
      kept.push_back(t->Text.size());
      // The texts consist of 'a' alone, so a wrong or unfilled byte shows up whatever the length.
      EXPECT_EQ(t->Text, std::string(t->Text.size(), 'a'));
    }
    // Compares sizes in file order, so it matters which texts were kept and not just how many.
    EXPECT_EQ(kept, c.Kept);
  }
}
