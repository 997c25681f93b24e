// The TIFF reader's strips: the horizontal predictor undone on 8-bit rows of
// every width the vector and the plain code paths share out between them,
// for LZW strips (decoded whole, or row by row through an outside hook) and
// Deflate strips, with strips of unequal height; and LZW strips that end
// early or break off at a bad code.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/filters/tiflzw.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/tiff_fixture.h"

namespace tiff_decode_strip_test_cpp {

using Bytes = std::vector<uint8_t>;
using tiff_fixture::TiffBuilder;

// An outside LZW hook: our row decoder behind another address, so the reader
// takes the row-by-row road. It checks that the reader leaves the rows it
// hands out as they were (they belong to the decoder).
struct THookWatch {
  Bytes Last;
  const uint8_t* LastAt = nullptr;
  bool Changed = false;
  int Calls = 0;
} gWatch;

void* WatchedDecoder(void* Source, int32_t RowSize, void*& State) {
  if (gWatch.LastAt && std::memcmp(gWatch.LastAt, gWatch.Last.data(), gWatch.Last.size()) != 0) gWatch.Changed = true;
  gWatch.LastAt = nullptr;
  void* row = IETIFFLZWDecode(Source, RowSize, State);
  if (row) {
    ++gWatch.Calls;
    gWatch.LastAt = static_cast<const uint8_t*>(row);
    gWatch.Last.assign(gWatch.LastAt, gWatch.LastAt + RowSize);
  }
  return row;
}

Bytes Lzw(const Bytes& Data) {
  TMemoryStream s;
  void* state = nullptr;
  IETIFFLZWEncode(const_cast<uint8_t*>(Data.data()), int32_t(Data.size()), &s, state);
  IETIFFLZWEncode(nullptr, 0, &s, state);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return Bytes(p, p + s.Size());
}

Bytes Deflate(const Bytes& Data) {
  uLongf n = compressBound(uLong(Data.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, Data.data(), uLong(Data.size()), 6), Z_OK);
  out.resize(n);
  return out;
}

// Reads the first page of File with its alpha; false when Aborting was set.
bool Read(const std::string& File, TIEBitmap& Bitmap, TIOParamsVals& Params, std::unique_ptr<TIEMask>& Mask,
          TIEProgressEvent OnProgress = nullptr) {
  TIEMemStream stream(File.data(), int32_t(File.size()));
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  progress.OnProgress = std::move(OnProgress);
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  IEReadTIFFStream(&Bitmap, &stream, pages, &Params, progress, false, mask, true, false, false);
  Mask.reset(mask);
  return !aborting;
}

// A page of W x H pixels of S samples (1 grey, 3 RGB, 4 RGB and alpha),
// stored with the horizontal predictor in strips of RowsPerStrip rows.
std::string Page(const Bytes& Pixels, uint32_t W, uint32_t H, uint32_t S, uint32_t Compression,
                 uint32_t RowsPerStrip) {
  TiffBuilder b;
  const size_t rowBytes = size_t(W) * S;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t y = 0; y < H; y += RowsPerStrip) {
    const uint32_t rows = std::min(RowsPerStrip, H - y);
    Bytes diff(Pixels.begin() + long(y * rowBytes), Pixels.begin() + long((y + rows) * rowBytes));
    for (uint32_t r = 0; r < rows; r++)
      for (size_t i = rowBytes; i-- > S;) {
        uint8_t* row = &diff[r * rowBytes];
        row[i] = uint8_t(row[i] - row[i - S]);
      }
    const Bytes packed = Compression == 5 ? Lzw(diff) : Deflate(diff);
    offsets.push_back(b.AddData(packed));
    counts.push_back(uint32_t(packed.size()));
  }
  Bytes bits;
  for (uint32_t s = 0; s < S; s++) {
    const Bytes one = b.U16s({8});
    bits.insert(bits.end(), one.begin(), one.end());
  }
  std::vector<tiff_fixture::Entry> e = {
      b.Long(256, {W}), b.Long(257, {H}), b.Raw(258, 3, S, bits), b.Short(259, {Compression}),
      b.Short(262, {S == 1 ? 1u : 2u}), b.LongV(273, offsets), b.Short(277, {S}), b.Long(278, {RowsPerStrip}),
      b.LongV(279, counts), b.Short(317, {2})};
  if (S == 4) e.push_back(b.Short(338, {2}));
  b.AddIFD(e);
  return b.Str();
}

TEST(TiffDecodeStrip, RowsOfEveryWidthComeBackAsWritten) {
  const uint32_t h = 5, rps = 2;  // strips of 2, 2 and 1 rows
  for (uint32_t s : {1u, 3u, 4u})
    for (uint32_t w : {1u, 2u, 5u, 6u, 10u, 11u, 12u, 16u, 17u, 31u, 32u, 33u, 64u, 101u})
      for (int road = 0; road < 3; road++) {
        SCOPED_TRACE("samples " + std::to_string(s) + ", width " + std::to_string(w) + ", " +
                     (road == 0 ? "LZW" : road == 1 ? "LZW through an outside hook" : "Deflate"));
        std::mt19937 rng(w * 10 + s);
        Bytes pixels(size_t(w) * h * s);
        for (uint8_t& v : pixels) v = uint8_t(rng());  // every value, so sums wrap
        const std::string file = Page(pixels, w, h, s, road == 2 ? 8 : 5, rps);

        TIEBitmap bitmap;
        bitmap.MinFileSize = INT64_MAX;
        TIOParamsVals params(nullptr);
        if (road == 1) params.TIFFLZWDecoder = WatchedDecoder;
        gWatch = THookWatch{};
        std::unique_ptr<TIEMask> mask;
        ASSERT_TRUE(Read(file, bitmap, params, mask));
        ASSERT_EQ(bitmap.Width(), int32_t(w));
        ASSERT_EQ(bitmap.Height(), int32_t(h));
        if (road == 1) {
          EXPECT_EQ(gWatch.Calls, int(h));
          EXPECT_FALSE(gWatch.Changed) << "the reader wrote into the decoder's row";
        }
        if (s == 4) { ASSERT_NE(mask, nullptr); }
        for (uint32_t y = 0; y < h; y++) {
          const uint8_t* row = static_cast<const uint8_t*>(bitmap.Scanline(int32_t(y)));
          for (uint32_t x = 0; x < w; x++) {
            const uint8_t* want = &pixels[(size_t(y) * w + x) * s];
            const uint8_t* got = bitmap.PixelFormat() == ie8g ? row + x : row + 3 * size_t(x);
            if (s == 1) {
              ASSERT_EQ(got[0], want[0]) << x << "," << y;
            } else {
              ASSERT_EQ(got[2], want[0]) << x << "," << y;
              ASSERT_EQ(got[1], want[1]) << x << "," << y;
              ASSERT_EQ(got[0], want[2]) << x << "," << y;
            }
            if (s == 4) { ASSERT_EQ(mask->GetPixel(int32_t(x), int32_t(y)), want[3]) << x << "," << y; }
          }
        }
      }
}

// Codes of 9 bits, most significant bit first (enough for short strips).
Bytes Codes9(const std::vector<int>& Codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : Codes) {
    acc = acc << 9 | uint32_t(c);
    bits += 9;
    while (bits >= 8) out.push_back(uint8_t(acc >> (bits -= 8)));
  }
  if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
  return out;
}

TEST(TiffDecodeStrip, LzwStripsKeepTheRowsBeforeTheirEndOrDamage) {
  // A grey page of 2 x 6 pixels in one LZW strip.
  struct Case {
    const char* name;
    std::vector<int> codes;
    int placed;  // rows reported as placed
    bool aborting;
  } cases[] = {
      {"whole strip", {256, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 257}, 6, false},
      {"EndOfInformation after three rows: zeros after them", {256, 10, 20, 30, 40, 50, 60, 257}, 6, false},
      {"bad code inside the third row", {256, 10, 20, 30, 40, 50, 300, 257}, 2, true},
      {"bad code right after the third row", {256, 10, 20, 30, 40, 50, 60, 300, 257}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    const Bytes strip = Codes9(c.codes);
    const uint32_t at = b.AddData(strip);
    b.AddIFD({b.Long(256, {2}), b.Long(257, {6}), b.Short(258, {8}), b.Short(259, {5}), b.Short(262, {1}),
              b.Long(273, {at}), b.Short(277, {1}), b.Long(278, {6}), b.Long(279, {uint32_t(strip.size())})});
    const std::string file = b.Str();
    TIEBitmap bitmap;
    bitmap.MinFileSize = INT64_MAX;
    TIOParamsVals params(nullptr);
    params.NativePixelFormat = true;
    int placed = 0;
    std::unique_ptr<TIEMask> mask;
    EXPECT_EQ(!Read(file, bitmap, params, mask, [&](TObject*, int32_t) { ++placed; }), c.aborting);
    EXPECT_EQ(placed, c.placed);
    ASSERT_EQ(bitmap.PixelFormat(), ie8g);
    for (int y = 0; y < c.placed; y++)
      for (int x = 0; x < 2; x++) {
        const size_t i = size_t(y) * 2 + size_t(x) + 1;
        const int want = i < c.codes.size() && c.codes[i] < 256 ? c.codes[i] : 0;
        EXPECT_EQ(static_cast<const uint8_t*>(bitmap.Scanline(y))[x], want) << x << "," << y;
      }
  }
}

// An 8-bit RGB page in one strip of the given compression (1 or 32773, the
// PackBits data given), read back through a stream in memory.
void ExpectRgbPage(const Bytes& Pixels, uint32_t W, uint32_t H, uint32_t Compression, const Bytes& Stored) {
  TiffBuilder b;
  const uint32_t at = b.AddData(Stored);
  b.AddIFD({b.Long(256, {W}), b.Long(257, {H}), b.Raw(258, 3, 3, b.U16s({8, 8, 8})), b.Short(259, {Compression}),
            b.Short(262, {2}), b.Long(273, {at}), b.Short(277, {3}), b.Long(278, {H}),
            b.Long(279, {uint32_t(Stored.size())})});
  TIEBitmap bitmap;
  bitmap.MinFileSize = INT64_MAX;
  TIOParamsVals params(nullptr);
  std::unique_ptr<TIEMask> mask;
  ASSERT_TRUE(Read(b.Str(), bitmap, params, mask));
  ASSERT_EQ(bitmap.Width(), int32_t(W));
  ASSERT_EQ(bitmap.Height(), int32_t(H));
  for (uint32_t y = 0; y < H; y++) {
    const uint8_t* row = static_cast<const uint8_t*>(bitmap.Scanline(int32_t(y)));
    for (size_t i = 0; i < size_t(W) * 3; i++)
      ASSERT_EQ(row[i], Pixels[size_t(y) * W * 3 + i / 3 * 3 + 2 - i % 3]) << "row " << y << ", byte " << i;
  }
}

TEST(TiffDecodeStrip, PackBitsRunsOfEveryLength) {
  // Each row packed on its own: literal runs of 1 to 128 bytes and repeats
  // of 2 to 128 in turn, the last run of a row cut to what the row holds.
  std::mt19937 rng(3);
  const uint32_t w = 100, h = 60;
  const size_t l = size_t(w) * 3;
  Bytes pixels, packed;
  int n = 1;
  for (uint32_t y = 0; y < h; y++) {
    for (size_t done = 0; done < l; n = n % 128 + 1) {
      const int literal = int(std::min<size_t>(size_t(n), l - done));
      packed.push_back(uint8_t(literal - 1));
      for (int i = 0; i < literal; i++) {
        pixels.push_back(uint8_t(rng()));
        packed.push_back(pixels.back());
      }
      done += size_t(literal);
      const int repeat = int(std::min<size_t>(size_t(2 + n % 127), l - done));
      if (repeat < 2) continue;
      const uint8_t v = uint8_t(rng());
      packed.push_back(uint8_t(1 - repeat));
      packed.push_back(v);
      pixels.insert(pixels.end(), size_t(repeat), v);
      done += size_t(repeat);
    }
  }
  ExpectRgbPage(pixels, w, h, 32773, packed);
}

TEST(TiffDecodeStrip, PackBitsRunsPastTheRowEnd) {
  // Runs packed across the whole strip with no regard for rows: a literal
  // or repeat that passes a row's end loses its bytes past the end, the
  // next row starting at the next header; -128 headers stand between runs.
  // The strip is long enough that most rows are decoded while 129 bytes of
  // data still follow, the last ones from the strip's final bytes.
  std::mt19937 rng(5);
  const uint32_t w = 37, h = 90;
  const size_t l = size_t(w) * 3;
  Bytes pixels, packed;
  int n = 1;
  for (uint32_t y = 0; y < h; y++) {
    size_t done = 0;
    while (done < l) {
      if (n % 5 == 0) packed.push_back(0x80);
      const size_t k = size_t(n % 7 == 0 ? 2 + n % 127 : n % 128 + 1);
      const size_t keep = std::min(k, l - done);
      if (n % 2) {
        packed.push_back(uint8_t(k - 1));
        for (size_t i = 0; i < k; i++) {
          const uint8_t v = uint8_t(rng());
          packed.push_back(v);
          if (i < keep) pixels.push_back(v);
        }
      } else {
        const size_t r = std::max<size_t>(k, 2);
        const uint8_t v = uint8_t(rng());
        packed.push_back(uint8_t(1 - int(r)));
        packed.push_back(v);
        pixels.insert(pixels.end(), std::min(r, l - done), v);
        done += std::min(r, l - done);
        n++;
        continue;
      }
      done += keep;
      n++;
    }
  }
  ExpectRgbPage(pixels, w, h, 32773, packed);
}

TEST(TiffDecodeStrip, PackBitsRowsOfManyPiecesFromLongLiterals) {
  // Rows of 2,100 bytes, each placed in the page in several pieces as it is
  // unpacked, from data packed with no regard for rows: mostly literals of
  // 128 bytes (which take a path of their own), with repeats and shorter
  // literals between them, so that the long literals start at every offset
  // of a row and of a pixel, and some pass a row's end.
  std::mt19937 rng(6);
  const uint32_t w = 700, h = 40;
  const size_t l = size_t(w) * 3;
  Bytes pixels, packed;
  for (uint32_t y = 0; y < h; y++) {
    size_t done = 0;
    while (done < l) {
      const uint32_t pick = rng() % 10;
      const size_t k = pick < 7 ? 128 : 1 + rng() % 128;
      if (pick < 9) {
        const size_t keep = std::min(k, l - done);
        packed.push_back(uint8_t(k - 1));
        for (size_t i = 0; i < k; i++) {
          const uint8_t v = uint8_t(rng());
          packed.push_back(v);
          if (i < keep) pixels.push_back(v);
        }
        done += keep;
      } else {
        const size_t r = std::max<size_t>(k, 2), keep = std::min(r, l - done);
        const uint8_t v = uint8_t(rng());
        packed.push_back(uint8_t(1 - int(r)));
        packed.push_back(v);
        pixels.insert(pixels.end(), keep, v);
        done += keep;
      }
    }
  }
  ExpectRgbPage(pixels, w, h, 32773, packed);
}

TEST(TiffDecodeStrip, PackBitsStripEndingInsideALongLiteral) {
  // The last row ends with a literal of 128 bytes that fills it exactly,
  // but the strip ends 50 bytes into it; bytes of the file follow the
  // strip. The page is refused as damaged, the whole row 0 kept.
  const uint32_t w = 100, h = 2;
  Bytes row0(300), packed;
  for (size_t i = 0; i < row0.size(); i++) row0[i] = uint8_t(i * 7 + 1);
  for (size_t at = 0; at < row0.size(); at += 100) {
    packed.push_back(99);
    packed.insert(packed.end(), row0.begin() + std::ptrdiff_t(at), row0.begin() + std::ptrdiff_t(at + 100));
  }
  packed.push_back(99);
  packed.insert(packed.end(), row0.begin(), row0.begin() + 100);
  packed.push_back(71);
  packed.insert(packed.end(), row0.begin(), row0.begin() + 72);
  packed.push_back(127);
  for (int i = 0; i < 50; i++) packed.push_back(uint8_t(200 + i));
  TiffBuilder b;
  const uint32_t at = b.AddData(packed);
  b.AddData(Bytes(400, 0x55));
  b.AddIFD({b.Long(256, {w}), b.Long(257, {h}), b.Raw(258, 3, 3, b.U16s({8, 8, 8})), b.Short(259, {32773}),
            b.Short(262, {2}), b.Long(273, {at}), b.Short(277, {3}), b.Long(278, {h}),
            b.Long(279, {uint32_t(packed.size())})});
  const std::string file = b.Str();
  TIEMemStream stream(file.data(), int32_t(file.size()));
  bool aborting = false;
  std::string message;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  progress.AbortMessage = &message;
  TIEBitmap bitmap;
  bitmap.MinFileSize = INT64_MAX;
  TIOParamsVals params(nullptr);
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  IEReadTIFFStream(&bitmap, &stream, pages, &params, progress, false, mask, true, false, false);
  delete mask;
  EXPECT_TRUE(aborting);
  EXPECT_EQ(message, "The compressed data is damaged");
  ASSERT_EQ(bitmap.Height(), int32_t(h));
  const uint8_t* row = static_cast<const uint8_t*>(bitmap.Scanline(0));
  for (size_t i = 0; i < row0.size(); i++) ASSERT_EQ(row[i], row0[i / 3 * 3 + 2 - i % 3]) << "byte " << i;
}

TEST(TiffDecodeStrip, PagesLargerThanTheCacheArePlacedWhole) {
  // Past 16 MB the rows go into the page with stores that bypass the cache.
  const uint32_t w = 2347, h = 2411;
  std::mt19937 rng(4);
  Bytes pixels(size_t(w) * h * 3);
  for (uint8_t& v : pixels) v = uint8_t(rng());
  ExpectRgbPage(pixels, w, h, 1, pixels);
}

}  // namespace tiff_decode_strip_test_cpp
