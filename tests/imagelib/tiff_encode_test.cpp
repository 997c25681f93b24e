// The LZW encoder of TIFF strips: the whole-strip entry and the row hook make
// one stream, which our decoder and libtiff (from a TIFF file around it) read
// back to the bytes given.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imagelib/filters/iezlib.h"
#include "imagelib/filters/tiflzw.h"
#include "tests/imagelib/tiff_fixture.h"

namespace tiff_encode_test_cpp {

using Bytes = std::vector<uint8_t>;

Bytes EncodeWhole(const Bytes& Data) {
  const size_t room = IETIFFLZWEncodeBound(Data.size());
  Bytes out(room + 1, 0xEE);  // a mark just past the room
  const size_t n = IETIFFLZWEncodeBuffer(Data.data(), Data.size(), out.data());
  EXPECT_LE(n, room);
  EXPECT_EQ(out[room], 0xEE);
  out.resize(n);
  return out;
}

// The same bytes through the hook in pieces of the given sizes, in turn.
Bytes EncodePieces(const Bytes& Data, const std::vector<size_t>& Pieces) {
  TMemoryStream s;
  void* state = nullptr;
  for (size_t i = 0, k = 0; i < Data.size(); ++k) {
    const size_t n = std::min(Pieces[k % Pieces.size()], Data.size() - i);
    IETIFFLZWEncode(const_cast<uint8_t*>(Data.data() + i), int32_t(n), &s, state);
    i += n;
  }
  IETIFFLZWEncode(nullptr, 0, &s, state);
  EXPECT_EQ(state, nullptr);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return Bytes(p, p + s.Size());
}

// Our decoder, one row of RowSize bytes after another.
Bytes DecodeOurs(const Bytes& Strip, int RowSize, int Rows) {
  Bytes out;
  void* state = nullptr;
  for (int y = 0; y < Rows; ++y) {
    const auto* row =
        static_cast<const uint8_t*>(IETIFFLZWDecodeBounded(Strip.data(), int32_t(Strip.size()), RowSize, state));
    if (!row) break;
    out.insert(out.end(), row, row + RowSize);
  }
  IETIFFLZWDecode(nullptr, RowSize, state);
  return out;
}

// libtiff reads the strip as an 8-bit grey LZW page of RowSize x Rows from a
// file; empty when it reports an error.
Bytes DecodeLibtiff(const Bytes& Strip, int RowSize, int Rows) {
  tiff_fixture::TiffBuilder b;
  const uint32_t at = b.AddData(Strip);
  b.AddIFD({b.Long(256, {uint32_t(RowSize)}), b.Long(257, {uint32_t(Rows)}), b.Short(258, {8}), b.Short(259, {5}),
            b.Short(262, {1}), b.Long(273, {at}), b.Short(277, {1}), b.Long(278, {uint32_t(Rows)}),
            b.Long(279, {uint32_t(Strip.size())})});
  std::FILE* f = std::tmpfile();
  std::fwrite(b.bytes.data(), 1, b.bytes.size(), f);
  std::fflush(f);
  std::rewind(f);
  TIFF* t = TIFFFdOpen(dup(fileno(f)), "strip.tif", "r");
  std::fclose(f);
  if (!t) return Bytes();
  Bytes out(size_t(RowSize) * size_t(Rows));
  const tmsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), tmsize_t(out.size()));
  TIFFClose(t);
  if (n != tmsize_t(out.size())) return Bytes();
  return out;
}

using tiff_fixture::RandomBytes;

// Runs of random bytes and random lengths (1 to 300).
Bytes Runs(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Bytes b;
  while (b.size() < N) b.insert(b.end(), std::min<size_t>(1 + rng() % 300, N - b.size()), uint8_t(rng()));
  return b;
}

TEST(TiffLzwEncoder, StreamsReadBackThroughOurDecoderAndLibtiff) {
  struct Case {
    const char* Name;
    Bytes Data;
    int RowSize;
    int MinClears;  // the table filled and started over at least this often
  } cases[] = {
      {"one byte", Bytes{0x5A}, 1, 1},
      {"two equal bytes", Bytes{7, 7}, 2, 1},
      {"noise, the table full many times", RandomBytes(200000, 1), 1000, 40},
      {"three symbols, every width and a full table", RandomBytes(60000, 2, 3), 600, 2},
      {"runs", Runs(150000, 3), 500, 1},
      {"one long run", Bytes(300000, 0xAB), 3000, 1},
      {"text-like", RandomBytes(17 * 1200, 4, 40), 17, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int rows = int(c.Data.size() / size_t(c.RowSize));
    const Bytes whole = EncodeWhole(c.Data);
    EXPECT_EQ(DecodeOurs(whole, c.RowSize, rows), c.Data);
    EXPECT_EQ(DecodeLibtiff(whole, c.RowSize, rows), c.Data);
    const tiff_fixture::LzwWalk walk = tiff_fixture::WalkLzwCodes(whole);
    EXPECT_GE(walk.Clears, c.MinClears);
    EXPECT_TRUE(walk.EndsRight);
    // The hook makes the same stream, whatever the pieces.
    EXPECT_EQ(EncodePieces(c.Data, {size_t(c.RowSize)}), whole);
    EXPECT_EQ(EncodePieces(c.Data, {1, 4093, 2, 7777}), whole);
  }
}

TEST(TiffLzwEncoder, EndOfInformationComesAtTheWidthOfItsPlace) {
  // Streams of every length up to past the last width change: some of them
  // end just where the width grows, so that EndOfInformation is one bit wider.
  const Bytes noise = RandomBytes(2400, 6);
  for (size_t n = 1; n <= noise.size(); ++n) {
    const Bytes s = EncodeWhole(Bytes(noise.begin(), noise.begin() + long(n)));
    ASSERT_TRUE(tiff_fixture::WalkLzwCodes(s).EndsRight) << n;
  }
}

TEST(TiffLzwEncoder, EmptyDataIsAClearAndEndOfInformation) {
  // 100000000 100000001, padded with zeros.
  const Bytes want{0x80, 0x40, 0x40};
  EXPECT_EQ(EncodeWhole(Bytes()), want);
  // A first call with no bytes starts nothing either.
  TMemoryStream s;
  void* state = nullptr;
  uint8_t none = 0;
  IETIFFLZWEncode(&none, 0, &s, state);
  IETIFFLZWEncode(nullptr, 0, &s, state);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(Bytes(p, p + s.Size()), want);
}

// The one-call deflater writes a zlib stream that zlib inflates back, for
// every level index (those outside 0..3 clamp), empty data included.
TEST(TiffDeflateBuffer, WritesAZlibStreamOfTheDataAtEveryLevel) {
  const Bytes data = Runs(100000, 9);
  for (const Bytes& d : {data, Bytes()}) {
    std::vector<size_t> sizes;
    for (int level : {-1, 0, 1, 2, 3, 4}) {
      SCOPED_TRACE(level);
      const size_t room = IEDeflateBound(d.size());
      Bytes out(room + 1, 0xEE);  // a mark just past the room
      const size_t n = IEDeflateBuffer(d.data(), d.size(), level, out.data());
      ASSERT_GT(n, 0u);
      ASSERT_LE(n, room);
      EXPECT_EQ(out[room], 0xEE);
      out.resize(n);
      Bytes back(d.size() + 1);
      uLongf got = uLongf(back.size());
      EXPECT_EQ(uncompress(back.data(), &got, out.data(), uLong(out.size())), Z_OK);
      back.resize(got);
      EXPECT_EQ(back, d);
      sizes.push_back(out.size());
    }
    if (d.empty()) continue;
    // Index 0 stores, 3 packs hardest; -1 and 4 are 0 and 3.
    EXPECT_GT(sizes[1], d.size());
    EXPECT_LT(sizes[4], sizes[2]);
    EXPECT_EQ(sizes[0], sizes[1]);
    EXPECT_EQ(sizes[5], sizes[4]);
  }
}

}  // namespace tiff_encode_test_cpp
