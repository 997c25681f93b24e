// The TIFF strip codecs: LZW, the fax row codec and the deflate streams,
// checked against fixed bit patterns and against libtiff in both directions.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imagelib/filters/iezlib.h"
#include "imagelib/filters/tifccitt.h"
#include "imagelib/filters/tiflzw.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/tiff_fixture.h"

namespace tiff_codecs_test_cpp {

using Bytes = std::vector<uint8_t>;

// Feeds the strip codecs hand-made bit patterns, random data, damaged streams and streams cut
// short, and compares what they return. The LZW and fax round trips go both ways: libtiff decodes
// strips our encoders wrote and we decode strips libtiff wrote, with the TIFF files kept in memory
// by the Mem callbacks. The row codecs carry state from call to call, and a last call with a null
// pointer ends an LZW, Group 3 or Group 4 stream. Fax rows have 1 = black in the tests but leave
// the decoders with 1 = white, so they are inverted before most comparisons.
Bytes StreamBytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return Bytes(p, p + s.Size());
}

// --- libtiff over memory ----------------------------------------------------

struct MemFile {
  Bytes Data;
  toff_t Pos = 0;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Checks the position first, because the subtraction is unsigned and would wrap for a position
  // past the end. Such a read returns 0 bytes, and one near the end returns fewer than asked for.
  const tmsize_t left = f->Pos >= f->Data.size() ? 0 : tmsize_t(f->Data.size() - f->Pos);
  const tmsize_t k = std::min(n, left);
  if (k > 0) std::memcpy(buf, f->Data.data() + f->Pos, size_t(k));
  f->Pos += toff_t(k);
  return k;
}
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  // Grows the data only when the write goes past its end, so libtiff can also go back and
  // overwrite offsets it wrote earlier.
  if (f->Pos + toff_t(n) > f->Data.size()) f->Data.resize(size_t(f->Pos + toff_t(n)));
  std::memcpy(f->Data.data() + f->Pos, buf, size_t(n));
  f->Pos += toff_t(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  // toff_t is unsigned, so a backward move arrives as a huge number and the addition wraps round
  // to the right place.
  if (whence == SEEK_SET) f->Pos = off;
  else if (whence == SEEK_CUR) f->Pos += off;
  else f->Pos = f->Data.size() + off;
  return f->Pos;
}
// Frees nothing: the MemFile belongs to the caller, who reads its data or opens it again after
// TIFFClose.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->Data.size(); }
// Returning 0 says that mapping is not available, so libtiff reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

TIFF* Open(MemFile& f, const char* mode) {
  // Rewinds, so that a file just written can be opened for reading. The TIFF handle keeps a
  // pointer to f, which must outlive it.
  f.Pos = 0;
  return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

struct StripLayout {
  int Width, Height, Bits, Compression;
  int FillOrder = 1;
  bool TwoD = false;  // fax: T4Options bit 0
};

void SetFields(TIFF* t, const StripLayout& l) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.Compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.Bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_FILLORDER, l.FillOrder);
  // The whole picture becomes one strip, which is why the helpers below work only with strip 0.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.Height);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Must come after the compression tag: libtiff knows this tag only once the fax codec has been
  // chosen.
  if (l.Compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, l.TwoD ? 1 : 0);
}

size_t StripSize(const StripLayout& l) { return size_t((l.Width * l.Bits + 7) / 8) * size_t(l.Height); }

// libtiff decodes a strip we encoded.
Bytes LibtiffDecode(const StripLayout& l, const Bytes& strip) {
  MemFile f;
  TIFF* w = Open(f, "w");
  SetFields(w, l);
  EXPECT_EQ(TIFFWriteRawStrip(w, 0, const_cast<uint8_t*>(strip.data()), tmsize_t(strip.size())),
            tmsize_t(strip.size()));
  // Closing writes the directory; without it the data could not be opened again for reading.
  TIFFClose(w);
  TIFF* r = Open(f, "r");
  Bytes out(StripSize(l), 0);
  const tmsize_t n = TIFFReadEncodedStrip(r, 0, out.data(), tmsize_t(out.size()));
  TIFFClose(r);
  // A decoding error returns -1 and a short strip a smaller count; both are reported here, and the
  // caller still gets a buffer of full size.
  EXPECT_EQ(n, tmsize_t(out.size()));
  return out;
}

// libtiff encodes a strip for our decoders.
Bytes LibtiffEncode(const StripLayout& l, const Bytes& pixels) {
  MemFile f;
  TIFF* w = Open(f, "w");
  SetFields(w, l);
  TIFFWriteEncodedStrip(w, 0, const_cast<uint8_t*>(pixels.data()), tmsize_t(pixels.size()));
  TIFFClose(w);
  TIFF* r = Open(f, "r");
  toff_t* counts = nullptr;
  TIFFGetField(r, TIFFTAG_STRIPBYTECOUNTS, &counts);
  // The array of counts belongs to the TIFF handle, so it is used before TIFFClose. Its first
  // entry is the size of the encoded strip.
  Bytes raw(static_cast<size_t>(counts[0]));
  TIFFReadRawStrip(r, 0, raw.data(), tmsize_t(raw.size()));
  TIFFClose(r);
  return raw;
}

using tiff_fixture::RandomBytes;

// ============================================================================
// LZW

// Packs codes most significant bit first at the TIFF widths.
Bytes PackCodes(const std::vector<int>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  // next follows the decoder's next free code. 256 is Clear and 257 EndOfInformation, so the first
  // free one is 258, and codes start at 9 bits.
  int next = 258, width = 9;
  bool fresh = true;
  for (int c : codes) {
    acc = (acc << width) | uint32_t(c);
    bits += width;
    // Fewer than 8 bits stay behind after each round, so at most 19 bits of acc are in use; older
    // bits shifted out at the top are already written.
    while (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
    if (c == 256) {
      next = 258, width = 9, fresh = true;
      continue;
    }
    // The first code after a Clear has no predecessor, so it defines no table entry.
    if (!fresh) ++next;
    fresh = false;
    // Widens one code early, as TIFF requires: with next at 511 the following code already has 10
    // bits, although 511 would still fit in 9. At 12 bits the width stays put.
    if (next + 1 >= (1 << width) && width < 12) ++width;
  }
  if (bits > 0) out.push_back(uint8_t(acc << (8 - bits)));
  return out;
}

// Decodes a whole strip row by row through the bounded entry.
Bytes LzwDecodeAll(const Bytes& strip, int rowSize, int rows, bool* failed = nullptr) {
  Bytes out;
  // The decoder creates its state on the first call and keeps its place in it, so the same
  // variable goes into each call.
  void* state = nullptr;
  for (int y = 0; y < rows; ++y) {
    const auto* row = static_cast<const uint8_t*>(
        IETIFFLZWDecodeBounded(strip.data(), int32_t(strip.size()), rowSize, state));
    if (!row) {
      if (failed) *failed = true;
      break;
    }
    // The decoder hands out a pointer, not a copy, so the row is saved before the next call.
    out.insert(out.end(), row, row + rowSize);
  }
  // A null strip ends decoding and must release the state. It is reached after a failed row as
  // well, since the loop only breaks.
  IETIFFLZWDecode(nullptr, rowSize, state);
  EXPECT_EQ(state, nullptr);
  return out;
}

Bytes LzwEncodeRows(const Bytes& data, int rowSize) {
  TMemoryStream s;
  void* state = nullptr;
  for (size_t i = 0; i < data.size(); i += size_t(rowSize))
    IETIFFLZWEncode(const_cast<uint8_t*>(data.data() + i), int32_t(std::min<size_t>(rowSize, data.size() - i)),
                    &s, state);
  // The closing call with no row finishes the stream; without it the end of the data would be
  // missing.
  IETIFFLZWEncode(nullptr, 0, &s, state);
  EXPECT_EQ(state, nullptr);
  return StreamBytes(s);
}

TEST(TiffLzw, CodeNotYetInTheTableRepeatsThePreviousString) {
  // 258 arrives while the table still ends at 257. It then means the previous string plus its
  // first character, so A is followed by AA.
  const Bytes strip = PackCodes({256, 65, 258, 257});
  EXPECT_EQ(LzwDecodeAll(strip, 3, 1), (Bytes{'A', 'A', 'A'}));
  // The same through the hook callers outside the library use.
  void* state = nullptr;
  const auto* row = static_cast<const uint8_t*>(IETIFFLZWDecode(const_cast<uint8_t*>(strip.data()), 3, state));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row, row + 3), "AAA");
  IETIFFLZWDecode(nullptr, 3, state);
}

TEST(TiffLzw, FullTableTakesNoMoreEntries) {
  // 4000 single-byte codes without a Clear: the table fills at 4096 codes
  // and the codes after that are still read at 12 bits.
  std::vector<int> codes{256};
  // From the second one on, each code would add an entry: 258 + 3999 is 4257, beyond the 4096
  // codes that 12 bits can name.
  codes.insert(codes.end(), 4000, 65);
  codes.push_back(257);
  EXPECT_EQ(LzwDecodeAll(PackCodes(codes), 4000, 1), Bytes(4000, 'A'));
}

TEST(TiffLzw, BadCodesFailTheRow) {
  struct Case {
    const char* name;
    // After 65 and 66 the next free code is 259, the highest one a decoder can still resolve. 260
    // and 300 are therefore errors, and so is 258 after a Clear, where no previous string exists.
    std::vector<int> codes;
  } cases[] = {
      {"code far beyond the next free one", {256, 65, 66, 300, 257}},
      {"code one past the next free one", {256, 65, 66, 260, 257}},
      {"table code right after a Clear", {256, 258, 257}},
  };
  for (const Case& c : cases) {
    bool failed = false;
    LzwDecodeAll(PackCodes(c.codes), 4, 1, &failed);
    EXPECT_TRUE(failed) << c.name;
  }
}

TEST(TiffLzw, ShortStripEndsInZerosWithoutReadingPastIt) {
  const Bytes data = RandomBytes(3000, 7, 4);
  const Bytes whole = LzwEncodeRows(data, 100);
  // No EndOfInformation; a vector of its own ends exactly there.
  const Bytes strip(whole.begin(), whole.begin() + long(whole.size() / 2));
  const Bytes out = LzwDecodeAll(strip, 100, 30);
  ASSERT_EQ(out.size(), data.size());
  size_t same = 0;
  while (same < out.size() && out[same] == data[same]) ++same;
  EXPECT_GT(same, 500u);
  // The cut may split a code, and the wrong string this can give is let through, so 200 bytes
  // after the first difference are not checked. Behind them only padding may follow.
  for (size_t i = same + 200; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// Counts the Clear codes of a stream, following the code width.
int CountClears(const Bytes& s) { return tiff_fixture::WalkLzwCodes(s).Clears; }

TEST(TiffLzw, RoundTripsThroughLibtiffAndOurDecoder) {
  struct Case {
    const char* name;
    Bytes data;
    // With a rowSize of 1 and long runs of zeros, one code spans many rows, so the decoder has to
    // keep the rest of a string between calls.
    int rowSize;
  } cases[] = {
      {"random bytes, table reset", RandomBytes(9000, 1), 100},
      {"small alphabet, all widths", RandomBytes(60000, 2, 3), 600},
      {"long runs, strings longer than a row", Bytes(100000, 0), 1},
      {"one row of seven", RandomBytes(7, 3), 7},
      {"text-like", RandomBytes(17 * 1200, 4, 40), 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes strip = LzwEncodeRows(c.data, c.rowSize);
    const int rows = int(c.data.size() / size_t(c.rowSize));
    EXPECT_EQ(LzwDecodeAll(strip, c.rowSize, rows), c.data);
    EXPECT_EQ(LibtiffDecode({c.rowSize, rows, 8, COMPRESSION_LZW}, strip), c.data);
    // libtiff's own stream reads back through ours.
    EXPECT_EQ(LzwDecodeAll(LibtiffEncode({c.rowSize, rows, 8, COMPRESSION_LZW}, c.data), c.rowSize, rows), c.data);
  }
  // 9000 random bytes need far more than the 3838 entries free after a Clear, so the table is
  // reset at least once; 500 bytes fit, which leaves only the opening Clear.
  EXPECT_GE(CountClears(LzwEncodeRows(RandomBytes(9000, 1), 100)), 2);
  EXPECT_EQ(CountClears(LzwEncodeRows(RandomBytes(500, 1), 100)), 1);
}

// The whole-strip decoder over Strip gives what the row decoder gives over
// the same bytes: the same rows, a failure at the same row, zeros after data
// that ends early, and nothing written past the strip's size (guard bytes
// after it) nor read past the strip (the vector ends where the strip does).
void ExpectStripMatchesRows(const Bytes& Strip, int RowSize, int Rows) {
  bool rowFailed = false;
  const Bytes byRows = LzwDecodeAll(Strip, RowSize, Rows, &rowFailed);
  const size_t size = size_t(RowSize) * size_t(Rows);
  Bytes out(size + 40, 0xA5);
  bool failed = false;
  const int32_t n = IETIFFLZWDecodeStrip(Strip.data(), int64_t(Strip.size()), out.data(), int32_t(size), failed);
  for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past the strip at " << i;
  ASSERT_EQ(failed, rowFailed);
  ASSERT_GE(n, 0);
  ASSERT_LE(size_t(n), size);
  if (failed) {
    // The rows before the failing one are whole and alike.
    ASSERT_EQ(size_t(n) / size_t(RowSize), byRows.size() / size_t(RowSize));
    EXPECT_TRUE(std::equal(byRows.begin(), byRows.end(), out.begin()));
    return;
  }
  ASSERT_EQ(byRows.size(), size);
  // n counts the bytes the strip decoder produced. Beyond n only the row decoder's output is
  // checked for zeros, so callers of the strip decoder must not rely on what lies there.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, byRows.begin()));
  for (size_t i = size_t(n); i < size; ++i) ASSERT_EQ(byRows[i], 0) << i;
}

TEST(TiffLzw, StripDecoderGivesTheRowDecodersRows) {
  struct Case {
    const char* name;
    // Two entries worked out: 65, 258, 259, 260, 261 yield strings of 1 to 5 letters A, 15 bytes
    // for a row of 21. The bytes 80 10 60 hold the 9-bit codes 256 and 65 and then only six bits
    // of a third.
    Bytes strip;
    int rowSize, rows;
  } cases[] = {
      {"random bytes, table reset", LzwEncodeRows(RandomBytes(9000, 1), 100), 100, 90},
      {"small alphabet, all widths", LzwEncodeRows(RandomBytes(60000, 2, 3), 600), 600, 100},
      {"long runs, strings past the end of the output", LzwEncodeRows(Bytes(100000, 0), 1000), 7, 9999},
      {"libtiff's stream", LibtiffEncode({300, 40, 8, COMPRESSION_LZW}, RandomBytes(12000, 5, 6)), 300, 40},
      {"fewer rows than the data holds", LzwEncodeRows(RandomBytes(5000, 6, 5), 100), 100, 13},
      {"more rows than the data holds", LzwEncodeRows(RandomBytes(5000, 7, 5), 100), 100, 70},
      {"only EndOfInformation", PackCodes({256, 257}), 4, 2},
      {"code being defined, again and again", PackCodes({256, 65, 258, 259, 260, 261, 257}), 21, 1},
      {"Clear in the middle", PackCodes({256, 65, 66, 258, 256, 67, 68, 258, 259, 257}), 3, 4},
      {"Clear right after Clear", PackCodes({256, 256, 65, 256, 66, 258, 257}), 2, 2},
      {"early EndOfInformation", PackCodes({256, 65, 66, 67, 257, 68, 69}), 2, 3},
      {"no EndOfInformation, a code cut short", Bytes{0x80, 0x10, 0x60}, 1, 3},
      {"table full", PackCodes([] {
         std::vector<int> c{256};
         c.insert(c.end(), 4000, 65);
         c.push_back(257);
         return c;
       }()),
       1000, 4},
      {"code beyond the next free one in row 2", PackCodes({256, 65, 66, 67, 68, 69, 300, 257}), 2, 4},
      {"code one past the next free one", PackCodes({256, 65, 66, 260, 257}), 1, 4},
      {"table code right after a Clear", PackCodes({256, 65, 66, 256, 258, 257}), 1, 3},
      {"table code first of all", PackCodes({259, 257}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectStripMatchesRows(c.strip, c.rowSize, c.rows);
  }
}

TEST(TiffLzw, StripDecoderMatchesTheRowDecoderOnDamagedStreams) {
  // Streams with bytes overwritten or cut off: whatever the damage, both
  // decoders agree on the rows and on where decoding fails.
  const Bytes whole = LzwEncodeRows(RandomBytes(20000, 8, 12), 200);
  // A fixed seed makes the 300 damaged streams the same on each run, so the number in the trace
  // finds a failing one again.
  std::mt19937 rng(9);
  for (int k = 0; k < 300; ++k) {
    Bytes strip = whole;
    const int flips = 1 + int(rng() % 3);
    for (int f = 0; f < flips; ++f) strip[rng() % strip.size()] = uint8_t(rng());
    if (k % 4 == 0) strip.resize(rng() % strip.size());
    SCOPED_TRACE(k);
    ExpectStripMatchesRows(strip, 200, 100);
    // A failed ASSERT in the helper only leaves the helper, so the loop has to stop here itself.
    if (HasFatalFailure()) return;
  }
}

TEST(TiffLzw, StripDecoderLeavesNothingToDoForNoData) {
  uint8_t out[4] = {1, 2, 3, 4};
  bool failed = true;
  // failed starts as true and out holds known values, so the test sees that the decoder resets the
  // flag and leaves the first byte alone. The source pointer can be any valid one, as its length
  // is 0.
  EXPECT_EQ(IETIFFLZWDecodeStrip(out, 0, out, 4, failed), 0);
  EXPECT_FALSE(failed);
  EXPECT_EQ(out[0], 1);
}

TEST(TiffLzw, LibraryStartUpInstallsTheHooks) {
  EXPECT_EQ(IEDefaultTIFFLZWDecoder, &IETIFFLZWDecode);
  EXPECT_EQ(IEDefaultTIFFLZWEncoder, &IETIFFLZWEncode);
  TIOParamsVals params(nullptr);
  EXPECT_EQ(params.TIFFLZWDecoder, &IETIFFLZWDecode);
}

// ============================================================================
// Fax

std::string Bits(const Bytes& b, size_t count = SIZE_MAX) {
  std::string s;
  for (size_t i = 0; i < b.size() * 8 && i < count; ++i) s += char('0' + ((b[i / 8] >> (7 - i % 8)) & 1));
  return s;
}

Bytes WhiteRow(int width) { return Bytes(size_t((width + 7) / 8), 0); }

TEST(TiffFax, EncodedRunsFollowTheCodeTables) {
  struct Case {
    const char* name;
    int width;
    Bytes row;  // 1 = black
    // Each row starts with a white run, even one of length 0: 00110101 for a row that begins
    // black. 3000 splits into 2560 + 384 + 56, so it takes two make-up codes and one closing code.
    // The zeros at the end pad the row to a whole byte.
    std::string bits;
  } cases[] = {
      {"1728 white", 1728, WhiteRow(1728), "010011011" "00110101" "0000000"},
      {"3000 white", 3000, WhiteRow(3000), "000000011111" "00110111" "01011001" "0000"},
      {"starts black", 8, {0x80}, "00110101" "010" "1111" "0"},
      {"three pixels, black end", 3, {0x20}, "0111" "010" "0"},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    bool aborting = false;
    IECCITTEncodeRowMH(c.row.data(), c.width, &s, 1, aborting);
    EXPECT_EQ(Bits(StreamBytes(s)), c.bits) << c.name;
    EXPECT_FALSE(aborting);
  }
}

TEST(TiffFax, Group3TwoDimensionalRowsStartWithTaggedEndOfLine) {
  TMemoryStream s;
  bool aborting = false;
  // These three carry the previous row and the bits that do not yet fill a byte from call to call;
  // rows are not aligned to bytes here.
  std::vector<uint8_t> ref;
  int32_t pendingBits = 0;
  uint8_t pendingByte = 0;
  const Bytes row{0x00};
  for (int y = 0; y < 3; ++y) IECCITTEncodeRowG3_2D(row.data(), 8, &s, 1, aborting, ref, pendingBits, pendingByte);
  IECCITTEncodeRowG3_2D(nullptr, 0, &s, 1, aborting, ref, pendingBits, pendingByte);
  const std::string eol = "000000000001";
  // The tag after a row's end of line is 1 for a row coded by itself and 0 for one coded against
  // the row before. 10011 is a white run of 8; the single 1 says that the row's end matches its
  // reference. 58 bits of code plus 6 of padding make 8 bytes.
  EXPECT_EQ(Bits(StreamBytes(s)), eol + "1" + "10011" + eol + "0" + "1" + eol + "0" + "1" + eol + "000000");
  EXPECT_TRUE(ref.empty());
}

// Writes bit strings as bytes, zero padded.
Bytes FromBits(const std::string& bits) {
  Bytes b((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') b[i / 8] |= uint8_t(0x80 >> (i % 8));
  return b;
}

TEST(TiffFax, EndOfLineInsideATwoDimensionalRowStartsTheNextRow) {
  const std::string eol = "000000000001";
  // Row 1: one-dimensional, 16 white. Row 2: horizontal (3 white, 2 black),
  // then an end of line. Row 3: one-dimensional, 16 white.
  const std::string s1 = eol + "1" + "101010";
  const std::string s2 = eol + "0" + "001" + "1000" + "11";
  const std::string s3 = eol + "1" + "101010";
  const Bytes data = FromBits(s1 + s2 + s3);
  // Decoded rows use 1 for white, so an all-white reference is FF.
  Bytes ref(2, 0xFF), row(2);
  int32_t p = IECCITTDecodeRow2D(row.data(), data.data(), int32_t(data.size()), true, 1, 0, ref.data(), 16);
  EXPECT_EQ(p, int32_t(s1.size()));
  EXPECT_EQ(row, (Bytes{0xFF, 0xFF}));
  p = IECCITTDecodeRow2D(row.data(), data.data(), int32_t(data.size()), true, 1, p, ref.data(), 16);
  // Row 2 stops where the end of line begins, short of its 16 pixels. The decoder leaves that code
  // for the next call and fills the row with white: 3 white, 2 black and 11 white pixels make E7
  // FF.
  EXPECT_EQ(p, int32_t(s1.size() + s2.size()));
  EXPECT_EQ(row, (Bytes{0xE7, 0xFF}));
  EXPECT_EQ(ref, row);
  p = IECCITTDecodeRow2D(row.data(), data.data(), int32_t(data.size()), true, 1, p, ref.data(), 16);
  EXPECT_EQ(p, int32_t(s1.size() + s2.size() + s3.size()));
  EXPECT_EQ(row, (Bytes{0xFF, 0xFF}));
}

TEST(TiffFax, VerticalCodesAtTheRowEdgesStayInTheRow) {
  // Reference all black: b1 is pixel 0, so "three left" points before the
  // row; then "three right" of b1 = width points past it.
  struct Case {
    const char* name;
    // Three left of pixel 0 would be -3 and three right of 16 would be 19. Both must be held at
    // the row's edge, so black runs from 0 to 16 and both bytes are 00.
    std::string bits;
    Bytes expect;
  } cases[] = {
      {"left edge", "0000010" "1", {0x00, 0x00}},
      {"right edge", "0000010" "0000011", {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    const Bytes data = FromBits(c.bits);
    Bytes ref(2, 0x00), row(2);
    IECCITTDecodeRow2D(row.data(), data.data(), int32_t(data.size()), false, 1, 0, ref.data(), 16);
    EXPECT_EQ(row, c.expect) << c.name;
  }
}

TEST(TiffFax, TwoDimensionalCodesFollowTheReferenceChangingElements) {
  struct Case {
    const char* name;
    int width;
    std::string bits;  // two Group 4 rows
    Bytes expect;      // the two rows, 1 = black
  } cases[] = {
      // Row 0 starts with a horizontal code of 0 white and 0 black, then 4
      // white and 4 black, then V0 to the end: changing elements 0, 0, 4, 8.
      // Row 1's pass code reaches past that zero-length pair (b1 = b2 = 0),
      // so the V0 codes after it repeat row 0. Measured against the pixels
      // alone the pass would jump to pixel 8 and leave row 1 white.
      {"zero-length pair before a pass", 16,
       std::string("001") + "00110101" + "0000110111" + "001" + "1011" + "011" + "1" + "0001" + "1" + "1" + "1",
       {0x0F, 0x00, 0x0F, 0x00}},
      // Row 0: black 0-8, white 9, black 10-19. Row 1: 2 white and 1 black
      // (horizontal), then "three left" of b1 = 10 puts a1 at 7; the next b1
      // is the element at 9, which lies before the one just used.
      {"b1 left of the previous b1", 24,
       std::string("001") + "00110101" + "000100" + "001" + "000111" + "0000100" + "1" +
           "001" + "0111" + "010" + "0000010" + "1" + "1" + "1" + "1",
       {0xFF, 0xBF, 0xF0, 0x21, 0xBF, 0xF0}},
  };
  for (const Case& c : cases) {
    const Bytes data = FromBits(c.bits);
    const size_t stride = size_t((c.width + 7) / 8);
    Bytes row(stride), ours;
    // The reference row is kept as a list of changing elements, not pixels. It starts empty, which
    // stands for a white row, and must be handed on unchanged to the next row.
    std::vector<int32_t> changes, scratch;
    int32_t p = 0;
    for (int y = 0; y < 2; ++y) {
      p = IECCITTDecodeRow2DChanges(row.data(), data.data(), int32_t(data.size()), 1, p, changes, scratch, c.width);
      for (uint8_t v : row) ours.push_back(uint8_t(~v));
    }
    EXPECT_EQ(ours, c.expect) << c.name;
    // Checks that the decoder used exactly the bits of the two rows, with no closing code needed.
    EXPECT_EQ(p, int32_t(c.bits.size())) << c.name;

    // The same strip in a TIFF page: libtiff and our reader.
    const StripLayout l{c.width, 2, 1, COMPRESSION_CCITTFAX4};
    EXPECT_EQ(LibtiffDecode(l, data), c.expect) << c.name;
    MemFile f;
    TIFF* w = Open(f, "w");
    SetFields(w, l);
    TIFFWriteRawStrip(w, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
    TIFFClose(w);
    TMemoryStream ms;
    ms.WriteBuffer(f.Data.data(), int64_t(f.Data.size()));
    ms.SetPosition(0);
    TIEBitmap bmp;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&bmp);
    ASSERT_EQ(io.LoadFromStreamTIFF(&ms), 1) << c.name;
    ASSERT_FALSE(io.Aborting) << c.name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.width; ++x) {
        const bool black = (c.expect[stride * size_t(y) + size_t(x / 8)] >> (7 - x % 8)) & 1;
        EXPECT_EQ(bmp.GetPixelAsRGB(x, y).rgbtRed, black ? 0 : 255) << c.name << " " << x << "," << y;
      }
  }
}

enum Scheme { kMH, kG3, kG3_2D, kG4 };

Bytes FaxEncode(Scheme scheme, const Bytes& rows, int width, int height, int fillOrder) {
  TMemoryStream s;
  bool aborting = false;
  std::vector<uint8_t> ref;
  int32_t pb = 0;
  uint8_t byte = 0;
  const size_t stride = size_t((width + 7) / 8);
  for (int y = 0; y < height; ++y) {
    const uint8_t* r = rows.data() + stride * size_t(y);
    switch (scheme) {
      // Modified Huffman rows end on a byte boundary, so nothing is carried over and there is no
      // closing call for them below.
      case kMH: IECCITTEncodeRowMH(r, width, &s, fillOrder, aborting); break;
      case kG3: IECCITTEncodeRowG3(r, width, &s, fillOrder, aborting, pb, byte); break;
      case kG3_2D: IECCITTEncodeRowG3_2D(r, width, &s, fillOrder, aborting, ref, pb, byte); break;
      case kG4: IECCITTEncodeRowG4(r, width, &s, fillOrder, aborting, ref, pb, byte); break;
    }
  }
  // A null row writes the end of the data and flushes the bits still waiting; without it the last
  // codes could be lost.
  if (scheme == kG3) IECCITTEncodeRowG3(nullptr, 0, &s, fillOrder, aborting, pb, byte);
  if (scheme == kG3_2D) IECCITTEncodeRowG3_2D(nullptr, 0, &s, fillOrder, aborting, ref, pb, byte);
  if (scheme == kG4) IECCITTEncodeRowG4(nullptr, 0, &s, fillOrder, aborting, ref, pb, byte);
  EXPECT_FALSE(aborting);
  return StreamBytes(s);
}

// Our decoders over a strip; rows come back with 1 = black. With `ends`, the
// bit position after each row (modified Huffman rows count whole bytes).
// Group 4 goes through the changing-element decoder, or with pixelReference
// through the decoder that keeps the reference row as pixels.
Bytes FaxDecode(Scheme scheme, const Bytes& data, int width, int height, int fillOrder,
                std::vector<int64_t>* ends = nullptr, bool pixelReference = false) {
  const size_t stride = size_t((width + 7) / 8);
  Bytes out, row(stride), ref(stride, 0xFF);
  std::vector<int32_t> changes, scratch;
  int32_t p = 0;
  const int32_t len = int32_t(data.size());
  if (ends) ends->clear();
  for (int y = 0; y < height; ++y) {
    switch (scheme) {
      case kMH:
        // This decoder takes no start position and returns the bytes used, so p is a byte offset
        // here and a bit offset in the other cases. Holding it at len keeps the pointer inside the
        // data once a cut strip is used up.
        p += IECCITTDecodeRowMH(row.data(), data.data() + std::min(p, len), len - std::min(p, len), fillOrder,
                                width);
        break;
      case kG3: p = IECCITTDecodeRow1D(row.data(), data.data(), len, fillOrder, p, width); break;
      case kG3_2D: p = IECCITTDecodeRow2D(row.data(), data.data(), len, true, fillOrder, p, ref.data(), width); break;
      case kG4:
        if (pixelReference)
          p = IECCITTDecodeRow2D(row.data(), data.data(), len, false, fillOrder, p, ref.data(), width);
        else
          p = IECCITTDecodeRow2DChanges(row.data(), data.data(), len, fillOrder, p, changes, scratch, width);
        break;
    }
    if (ends) ends->push_back(scheme == kMH ? int64_t(p) * 8 : int64_t(p));
    for (uint8_t b : row) out.push_back(uint8_t(~b));
  }
  return out;
}

// Source rows with bits past the width cleared (libtiff returns them so).
Bytes FaxSource(int width, int height, uint32_t seed) {
  const size_t stride = size_t((width + 7) / 8);
  std::mt19937 rng(seed);
  Bytes rows(stride * size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    // Runs of random length, some long, so every code length turns up.
    int x = 0;
    bool black = (y % 3) == 1;
    while (x < width) {
      // One run in four may be up to 2999 pixels long, the others up to 11. A run of 0 just makes
      // its neighbours join.
      const int run = (rng() % 4 == 0) ? int(rng() % 3000) : int(rng() % 12);
      for (int i = x; i < std::min(width, x + run); ++i)
        if (black) rows[stride * size_t(y) + size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
      x += run;
      black = !black;
    }
    // Rows 2 and 3 are made solid white and solid black whatever the seed, so both occur in each
    // picture of at least four rows.
    if (y == 2) std::fill(rows.begin() + long(stride * 2), rows.begin() + long(stride * 3), 0);
    if (y == 3) {
      for (int i = 0; i < width; ++i) rows[stride * 3 + size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
    }
  }
  return rows;
}

TEST(TiffFax, StripsRoundTripThroughLibtiffAndOurDecoders) {
  std::vector<int> widths;
  // 1 to 17 covers widths just below, on and above one and two full bytes; 1728 and 3000 need
  // make-up codes, the latter more than one.
  for (int w = 1; w <= 17; ++w) widths.push_back(w);
  widths.push_back(1728);
  widths.push_back(3000);
  struct SchemeCase {
    Scheme scheme;
    int compression;
    bool twoD;
    const char* name;
  } schemes[] = {{kMH, COMPRESSION_CCITTRLE, false, "MH"},
                 {kG3, COMPRESSION_CCITTFAX3, false, "G3"},
                 {kG3_2D, COMPRESSION_CCITTFAX3, true, "G3-2D"},
                 {kG4, COMPRESSION_CCITTFAX4, false, "G4"}};
  const int height = 9;
  for (const SchemeCase& sc : schemes)
    for (int fillOrder : {1, 2})
      for (int width : widths) {
        SCOPED_TRACE(std::string(sc.name) + " fill order " + std::to_string(fillOrder) + " width " +
                     std::to_string(width));
        const Bytes src = FaxSource(width, height, uint32_t(width * 31 + fillOrder));
        const StripLayout layout{width, height, 1, sc.compression, fillOrder, sc.twoD};
        const Bytes ours = FaxEncode(sc.scheme, src, width, height, fillOrder);
        ASSERT_EQ(LibtiffDecode(layout, ours), src);
        ASSERT_EQ(FaxDecode(sc.scheme, ours, width, height, fillOrder), src);
        const Bytes theirs = LibtiffEncode(layout, src);
        ASSERT_EQ(FaxDecode(sc.scheme, theirs, width, height, fillOrder), src);
        // Modified Huffman and Group 4 leave the coder no choices: the bits agree.
        if (sc.scheme == kMH || sc.scheme == kG4) {
          ASSERT_EQ(ours, theirs);
        }
      }
}

TEST(TiffFax, DataThatEndsEarlyIsReadAsZeros) {
  // A strip cut short, the vector ending exactly at the cut (the address
  // sanitizer watches the reads). Every row whose codes lie wholly before the
  // cut decodes as from the whole strip and ends at the same bit; the row the
  // cut falls in reads the missing bits as zeros; every row after it is
  // white (0 here, where 1 = black) and ends at or past the cut.
  const int width = 300, height = 20;
  const size_t stride = size_t((width + 7) / 8);
  // Long runs (make-up codes) and, in the last rows, single-pixel noise.
  Bytes src = FaxSource(width, height, 5);
  const Bytes noise = RandomBytes(stride * 6, 11, 256);
  std::copy(noise.begin(), noise.end(), src.end() - long(noise.size()));
  // 300 pixels fill 37 bytes and half of the 38th, so only the high four bits of the last byte may
  // be set. Padding bits left from the noise would make the comparison with decoded rows fail.
  for (size_t y = 0; y < size_t(height); ++y) src[stride * y + stride - 1] &= 0xF0;  // bits past the width
  const Bytes white(stride, 0);
  struct Case {
    Scheme scheme;
    bool pixelReference;
    const char* name;
  } cases[] = {{kMH, false, "MH"},
               {kG3, false, "G3"},
               {kG3_2D, false, "G3-2D"},
               {kG4, false, "G4"},
               {kG4, true, "G4, pixel reference"}};
  for (const Case& c : cases)
    for (int fillOrder : {1, 2}) {
      const Bytes data = FaxEncode(c.scheme, src, width, height, fillOrder);
      // Bit positions after each row of the uncut strip; they tell later which rows a cut leaves
      // complete.
      std::vector<int64_t> fullEnds;
      ASSERT_EQ(FaxDecode(c.scheme, data, width, height, fillOrder, &fullEnds, c.pixelReference), src) << c.name;
      std::vector<size_t> cuts{0, 1, data.size() / 3, data.size() - 3, data.size() - 1};
      for (size_t cut = 2; cut < data.size(); cut += 13) cuts.push_back(cut);
      for (int64_t e : fullEnds) cuts.push_back(size_t(e / 8));  // cuts at or just after a row's end
      for (size_t cut : cuts) {
        SCOPED_TRACE(std::string(c.name) + " fill order " + std::to_string(fillOrder) + " cut at byte " +
                     std::to_string(cut) + " of " + std::to_string(data.size()));
        const Bytes part(data.begin(), data.begin() + long(cut));
        std::vector<int64_t> ends;
        const Bytes got = FaxDecode(c.scheme, part, width, height, fillOrder, &ends, c.pixelReference);
        const int64_t cutBits = int64_t(cut) * 8;
        int y = 0;
        // Goes through the rows that end at or before the cut; y then stands on the row the cut
        // falls into.
        for (; y < height && fullEnds[size_t(y)] <= cutBits; ++y) {
          ASSERT_TRUE(std::equal(got.begin() + long(stride * size_t(y)), got.begin() + long(stride * size_t(y + 1)),
                                 src.begin() + long(stride * size_t(y))))
              << "complete row " << y << " differs from the whole strip's";
          ASSERT_EQ(ends[size_t(y)], fullEnds[size_t(y)]) << "complete row " << y;
        }
        if (y == height) continue;
        // One-dimensional rows treat the missing bits exactly as zero bytes
        // in their place.
        if (c.scheme == kMH || c.scheme == kG3) {
          Bytes zeroed = data;
          std::fill(zeroed.begin() + long(cut), zeroed.end(), 0);
          // Compares with a full-length strip whose bytes after the cut are zero. Only the
          // one-dimensional schemes are held to this.
          ASSERT_EQ(got, FaxDecode(c.scheme, zeroed, width, height, fillOrder)) << "zero bits read differently";
        }
        // The ++y skips the damaged row, whose pixels depend on where the cut falls.
        for (++y; y < height; ++y) {
          ASSERT_TRUE(std::equal(got.begin() + long(stride * size_t(y)), got.begin() + long(stride * size_t(y + 1)),
                                 white.begin()))
              << "row " << y << " after the cut is not white";
          ASSERT_GE(ends[size_t(y)], cutBits) << "row " << y << " after the cut ends inside the data";
        }
      }
    }
}

// ============================================================================
// Deflate

Bytes Compress(const Bytes& data, int level = 2) {
  TMemoryStream s;
  {
    // The inner block matters: the destructor of z finishes the zlib stream, so s is complete only
    // after it.
    TZCompressionStream z(&s, level);
    z.WriteBuffer(data.data(), int64_t(data.size()));
  }
  return StreamBytes(s);
}

Bytes ZlibUncompress(const Bytes& z, size_t expected) {
  // One byte more than expected, so that data that is too long shows up as a longer result or a
  // zlib error. It also keeps the buffer from being empty when nothing is expected.
  Bytes out(expected + 1);
  uLongf n = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &n, z.data(), uLong(z.size())), Z_OK);
  out.resize(n);
  return out;
}

TEST(Deflate, CompressionStreamWritesOneZlibStream) {
  TMemoryStream empty;
  { TZCompressionStream z(&empty, 1); }
  EXPECT_GT(empty.Size(), 0);
  EXPECT_TRUE(ZlibUncompress(StreamBytes(empty), 0).empty());

  const Bytes data = RandomBytes(300000, 5, 16);
  TMemoryStream s;
  s.WriteBuffer("HEAD", 4);
  int progress = 0;
  {
    TZCompressionStream z(&s, 3);
    z.OnProgress = [&](TObject* sender) {
      EXPECT_EQ(sender, &z);
      ++progress;
    };
    z.WriteBuffer(data.data(), 1000);
    // Position counts the bytes put in, not the compressed ones written out.
    EXPECT_EQ(z.Position(), 1000);
    z.WriteBuffer(data.data() + 1000, int64_t(data.size()) - 1000);
    EXPECT_THROW(z.Read(nullptr, 1), EZCompressionError);
    EXPECT_THROW(z.Seek(10, soBeginning), EZCompressionError);
  }
  EXPECT_GE(progress, 1);
  const Bytes all = StreamBytes(s);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "HEAD");
  EXPECT_EQ(ZlibUncompress(Bytes(all.begin() + 4, all.end()), data.size()), data);
}

TEST(Deflate, LevelsAndOutOfRangeIndexes) {
  const Bytes data = RandomBytes(100000, 6, 8);
  const size_t stored = Compress(data, 0).size(), best = Compress(data, 3).size();
  // Level 0 stores the data without packing it, so block headers make the result larger than the
  // input.
  EXPECT_GT(stored, data.size());
  // Bytes drawn from 8 values carry 3 bits each, so about 37.5 KB is within reach and half the
  // stored size is a loose bound.
  EXPECT_LT(best, stored / 2);
  // Levels outside 0 to 3 are brought to the nearest end, so -5 acts as 0 and 99 as 3.
  EXPECT_EQ(Compress(data, -5).size(), stored);
  EXPECT_EQ(Compress(data, 99).size(), best);
  EXPECT_EQ(ZlibUncompress(Compress(data, 99), data.size()), data);
}

TEST(Deflate, DecompressionReadsSeeksAndStopsAfterTheData) {
  const Bytes data = RandomBytes(250000, 8, 20);
  const Bytes z = Compress(data);
  TMemoryStream src;
  src.WriteBuffer("PREFIX", 6);
  src.WriteBuffer(z.data(), int64_t(z.size()));
  src.WriteBuffer("TAIL", 4);
  src.SetPosition(6);
  TZDecompressionStream d(&src);
  Bytes got(10);
  d.ReadBuffer(got.data(), 10);
  EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 10));
  src.SetPosition(0);  // someone else moves the source: the stream reads on where it was
  EXPECT_EQ(d.Seek(100000, soCurrent), 100010);
  d.ReadBuffer(got.data(), 10);
  EXPECT_EQ(got, Bytes(data.begin() + 100010, data.begin() + 100020));
  try {
    // Going back is allowed only to position 0, as the packed data can be unpacked only from its
    // start.
    d.Seek(5, soBeginning);
    ADD_FAILURE() << "a backward seek must raise";
  } catch (const EZDecompressionError& e) {
    EXPECT_EQ(e.Message, "Invalid ZStream operation!");
  }
  EXPECT_THROW(d.Write("x", 1), EZDecompressionError);
  EXPECT_EQ(d.Seek(200000, soBeginning), 200000);
  EXPECT_EQ(d.Seek(0, soEnd), int64_t(data.size()));
  EXPECT_EQ(d.Read(got.data(), 10), 0);
  // The source ends up right behind the packed data, so what follows it, here TAIL, can still be
  // read.
  EXPECT_EQ(src.Position(), int64_t(6 + z.size()));
  src.SetPosition(0);
  EXPECT_EQ(d.Read(got.data(), 10), 0);
  // Starting over goes back to where the compressed data begins.
  EXPECT_EQ(d.Seek(0, soBeginning), 0);
  d.ReadBuffer(got.data(), 10);
  EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 10));
  EXPECT_THROW(d.Seek(int64_t(data.size()) + 10, soBeginning), EReadError);
}

TEST(Deflate, DamagedDataRaisesWithZlibsText) {
  const Bytes data = RandomBytes(5000, 9, 30);
  Bytes bad = Compress(data);
  // The low four bits name the method, and zlib accepts only 8, not 9.
  bad[0] = 0x79;  // not a zlib header
  Bytes cut = Compress(data);
  cut.resize(cut.size() / 2);
  // A stream that asks for a preset dictionary.
  Bytes dict(200);
  {
    z_stream zs{};
    deflateInit(&zs, 6);
    const Bytes d = RandomBytes(32, 1);
    // Must come before the first deflate call; it marks the header as needing a dictionary, which
    // the inflating side is not given.
    deflateSetDictionary(&zs, d.data(), uInt(d.size()));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = 100;
    zs.next_out = dict.data();
    zs.avail_out = uInt(dict.size());
    deflate(&zs, Z_FINISH);
    dict.resize(dict.size() - zs.avail_out);
    deflateEnd(&zs);
  }
  struct Case {
    const char* name;
    Bytes in;
    std::string message;
  } cases[] = {{"bad header", bad, "data error"}, {"cut short", cut, "buffer error"},
               {"preset dictionary", dict, "need dictionary"}};
  for (const Case& c : cases) {
    // Starts with old content, so that an empty vector afterwards proves the failure cleared it.
    std::vector<uint8_t> out{1, 2, 3};
    int32_t size = -1;
    try {
      IEInflateBuffer(c.in.data(), int32_t(c.in.size()), out, 0, size);
      ADD_FAILURE() << c.name << " inflated";
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message, c.message) << c.name;
    }
    EXPECT_TRUE(out.empty()) << c.name;
    // The same with the bound of a strip's size.
    try {
      IEInflateBuffer(c.in.data(), int32_t(c.in.size()), out, 0, size, int64_t(data.size()));
      ADD_FAILURE() << c.name << " inflated within a bound";
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message, c.message) << c.name;
    }
    if (c.message == "buffer error") continue;  // a stream that ends early just ends
    TMemoryStream src;
    src.WriteBuffer(c.in.data(), int64_t(c.in.size()));
    src.SetPosition(0);
    TZDecompressionStream d(&src);
    Bytes buf(100);
    EXPECT_THROW(d.Read(buf.data(), 100), EZDecompressionError) << c.name;
  }
  TMemoryStream src;
  src.WriteBuffer(cut.data(), int64_t(cut.size()));
  src.SetPosition(0);
  TZDecompressionStream d(&src);
  Bytes buf(data.size());
  // What could be unpacked before the cut is returned, and the short count is the only sign that
  // data is missing.
  const int64_t n = d.Read(buf.data(), int64_t(buf.size()));
  EXPECT_GT(n, 0);
  EXPECT_LT(n, int64_t(data.size()));
}

TEST(Deflate, InflateBufferReusesABlockOfAnEarlierCall) {
  // A block left from a longer strip gives exactly the new strip's bytes.
  std::vector<uint8_t> out;
  int32_t size = 0;
  const Bytes first = RandomBytes(5000, 21, 7), second = RandomBytes(3000, 22, 9);
  // Long, short, long: the second call must not leave 2000 old bytes behind, and the third must
  // grow the block again.
  for (const Bytes* data : {&first, &second, &first}) {
    uLongf n = compressBound(uLong(data->size()));
    Bytes z(n);
    ASSERT_EQ(compress2(z.data(), &n, data->data(), uLong(data->size()), 6), Z_OK);
    IEInflateBuffer(z.data(), int32_t(n), out, 0, size, int64_t(data->size()));
    EXPECT_EQ(size, int32_t(data->size()));
    EXPECT_EQ(out, *data);
  }
}

TEST(Deflate, InflateBufferGrowsToTheDataAndStopsAtTheLimit) {
  const Bytes data = RandomBytes(70000, 10, 10);
  const Bytes z = Compress(data);
  struct Case {
    // The estimate is only a first guess at the size: 0, 1 and twice the size give the same
    // result. A limit of -1 means none, while 0 is a real limit and gives no bytes.
    int32_t estimate;
    int64_t limit;
    size_t expect;
  } cases[] = {{0, -1, data.size()}, {1, -1, data.size()}, {int32_t(data.size()) * 2, -1, data.size()},
               {0, 1000, 1000}, {0, 0, 0}, {0, int64_t(data.size()) + 5, data.size()}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    int32_t size = -1;
    IEInflateBuffer(z.data(), int32_t(z.size()), out, c.estimate, size, c.limit);
    EXPECT_EQ(size_t(size), c.expect);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + long(c.expect)));
  }
  // A small stream of a huge run stops at the strip's size.
  const Bytes bomb = Compress(Bytes(20000000, 0), 3);
  ASSERT_LT(bomb.size(), 100000u);
  std::vector<uint8_t> out;
  int32_t size = 0;
  // The limit bounds the output whatever the stream holds: 4096 bytes here, not 20 million.
  IEInflateBuffer(bomb.data(), int32_t(bomb.size()), out, 0, size, 4096);
  EXPECT_EQ(size, 4096);
  EXPECT_EQ(out.size(), 4096u);
}

}  // namespace tiff_codecs_test_cpp
