// Numeric, byte-order, sorting and stream helpers, the lists, the byte
// array, the null stream, the colour count and the distance routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

// Compares small numeric, stream, list, geometry and drawing routines with constants worked out by
// hand. Tests build their own objects and share none, but inside a test the order matters: later
// checks rely on the position, count or capacity that earlier steps left behind. Expected
// exceptions are checked by type, or, where the message matters, by a try block in which getting
// past the call counts as a failure. The last two tests also touch the disk and read pixels
// straight from bitmap rows.
TEST(Helpers, BitsAndByteOrder) {
  EXPECT_EQ(IECountMaskBits(0x0000F800), 5);
  EXPECT_EQ(IECountMaskBits(0x07E0), 6);
  EXPECT_EQ(IECountMaskBits(0), 0);
  EXPECT_EQ(IECountMaskBits(0x80000000u), 1);
  // The result is the smallest power of two that reaches the value: 5 needs 8, so 3; 256 is met
  // exactly by 8, while 257 needs 9. Zero has no logarithm and gives -1.
  const int32_t log2Cases[][2] = {{1, 0}, {2, 1}, {3, 2}, {5, 3}, {8, 3}, {256, 8}, {257, 9}, {0, -1}};
  for (const auto& c : log2Cases) EXPECT_EQ(IECeilLog2(c[0]), c[1]) << c[0];
  // Five pixels of three bytes make 15, and rows are padded to a multiple of four bytes, so 16.
  EXPECT_EQ(IEVclRowLen(5, pf24bit), 16);
  EXPECT_EQ(IEVclRowLen(5, pfDevice), 0);
  uint8_t b = 0x01;
  IEReverseByteBits(b);
  EXPECT_EQ(b, 0x80);
  // 0xC2 is 11000010; read backwards it is 01000011, or 0x43.
  b = 0xC2;
  IEReverseByteBits(b);
  EXPECT_EQ(b, 0x43);
  uint32_t v = 1;
  IEReverseDWordBits(v);
  EXPECT_EQ(v, 0x80000000u);
  v = 0x12345678;
  IEReverseDWordBits(v);
  EXPECT_EQ(v, 0x1E6A2C48u);
  EXPECT_EQ(IESwapWord(0x1234), 0x3412);
  EXPECT_EQ(IESwapDWord(0x12345678), 0x78563412u);
  EXPECT_EQ(IESwapWordIf(0x1234, false), 0x1234);
  EXPECT_EQ(IESwapDWordIf(0x12345678, true), 0x78563412u);
}

TEST(Helpers, Powers) {
  EXPECT_EQ(IEPowerDouble(0, 0), 1);
  EXPECT_EQ(IEPowerDouble(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(IEPowerDouble(4, 0.5), 2);
  EXPECT_EQ(IEPowerDouble(3, 5), 243);
  EXPECT_EQ(IEIntPower(2, -3), 0.125);
  EXPECT_EQ(IEPower(0, 3), 0);
  EXPECT_EQ(IEPower(5, 0), 1);
  EXPECT_DOUBLE_EQ(IEPower(8, 1.0 / 3), 2);
  // Zero to a negative power would divide by zero, so it raises instead of returning infinity.
  EXPECT_THROW(IEIntPower(0, -1), EZeroDivide);
  EXPECT_EQ(IEFloatToStrDot(1.5), "1.5");
}

TEST(Helpers, GaussianCurveOfTheLinedBackground) {
  double v[4];
  IEGaussianCurve(4, 130, 255, v, 0.5);
  // The cast drops the fraction, so these are rounded-down levels. The peak of 255 sits at index 2
  // with equal neighbours; the lined background test expects the same four levels, repeated down
  // the rows.
  const int expected[4] = {240, 251, 255, 251};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(int(v[i]), expected[i]);
}

TEST(Helpers, QuickSortThroughCallbacks) {
  std::vector<int> data = {5, 3, 9, 1, 5, 0, 7, 2, 8, 6, 4, 5};
  // The sort sees only indexes, never values, so both callbacks must look up the current contents
  // of data each time.
  auto cmp = [&](int32_t i, int32_t j) { return data[size_t(i)] - data[size_t(j)]; };
  auto swp = [&](int32_t i, int32_t j) { std::swap(data[size_t(i)], data[size_t(j)]); };
  IEQuickSort(int32_t(data.size()), cmp, swp);
  EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
  int compares = 0, swaps = 0;
  IEQuickSort(0, [&](int32_t, int32_t) { return ++compares, 0; }, [&](int32_t, int32_t) { ++swaps; });
  EXPECT_EQ(compares + swaps, 0);
  // With a single item, any comparison is of index 0 with itself, and exactly one swap of 0 with 0
  // follows. Swap callbacks must therefore tolerate equal indexes.
  IEQuickSort(1, [&](int32_t i, int32_t j) { EXPECT_EQ(i + j, 0); return ++compares, 0; },
              [&](int32_t, int32_t) { ++swaps; });
  EXPECT_EQ(swaps, 1);
}

TEST(Helpers, ColourHashSet) {
  THash1 set(13);
  EXPECT_TRUE(set.AddKey(0x123456));
  EXPECT_FALSE(set.AddKey(0x123456));
  EXPECT_EQ(set.Count, 1);
  // Keys that differ only above the bucket bits share a bucket.
  EXPECT_TRUE(set.AddKey(0x123456 + (1 << 13)));
  EXPECT_TRUE(set.AddKey(0x123456 + (2 << 13)));
  // The bucket now holds three keys, so the duplicate is recognised only if the whole key is
  // compared along the chain.
  EXPECT_FALSE(set.AddKey(0x123456 + (2 << 13)));
  EXPECT_EQ(set.Count, 3);
}

TEST(Helpers, BufferedReadStream) {
  TMemoryStream src;
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  src.WriteBuffer(data.data(), 100);
  src.SetPosition(10);
  // The wrapper takes over the source's current position, 10, while its size still covers the
  // whole source.
  TIEBufferedReadStream s(&src, 16);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(s.Size(), 100);
  uint8_t buf[64];
  EXPECT_EQ(s.Read(buf, 40), 40);  // larger than the buffer
  EXPECT_EQ(buf[0], 10);
  EXPECT_EQ(buf[39], 49);
  // Offsets from the end count backwards here: 100 - 3 = 97, so a read of 10 returns only bytes
  // 97, 98 and 99.
  s.Seek(3, soEnd);
  EXPECT_EQ(s.Read(buf, 10), 3);
  EXPECT_EQ(buf[2], 99);
  EXPECT_EQ(s.Seek(0, soEnd), 100);
  EXPECT_EQ(s.Seek(5, soEnd), 95);
  EXPECT_EQ(s.Seek(-90, soCurrent), 5);
  EXPECT_EQ(s.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 5);
  try {
    s.Write(buf, 1);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "TIEBufferedReadStream cannot write!");
  }
}

TEST(Helpers, ListsOfFixedSizeItems) {
  TIEDoubleList d;
  EXPECT_EQ(d.ItemSize(), 8);
  TIEIntegerList n;
  EXPECT_EQ(n.ItemSize(), 4);
  TIERecordList r(12);
  EXPECT_EQ(r.ItemSize(), 12);
  TIEList plain;
  plain.Clear();
  EXPECT_EQ(plain.ItemSize(), 0);
  for (int i = 0; i < 5; ++i) n.AddItem(i * 10);
  n.Extra[2] = 7;
  // Cleared so that the two out-of-range deletes can be seen to leave the flag alone; only a real
  // removal sets it.
  n.Changed = false;
  n.Delete(-1);
  n.Delete(5);
  EXPECT_FALSE(n.Changed);
  n.Delete(1);
  EXPECT_TRUE(n.Changed);
  EXPECT_EQ(n.Count(), 4);
  EXPECT_EQ(n.GetItem(1), 20);
  n.SetCount(2);
  EXPECT_EQ(n.GetItem(1), 20);
  TIEIntegerList copy;
  copy.Assign(&n);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Extra[2], 7);
  // The source must be a compatible kind of list; doubles are not converted to integers.
  EXPECT_THROW(copy.Assign(&d), EInvalidCast);
  n.SetCount(0);
  EXPECT_EQ(n.Count(), 0);
  EXPECT_THROW(n.SetCount(-1), EListError);
  struct Rec {
    int32_t a, b, c;
  } rec{1, 2, 3};
  r.AddItem(&rec);
  EXPECT_EQ(static_cast<Rec*>(r.GetItem(0))->c, 3);
}

TEST(Helpers, ByteArrayGrowsInSteps) {
  TIEByteArray a;
  EXPECT_EQ(a.Capacity(), 8192);
  for (int i = 0; i < 8192; ++i) a.AddByte(uint8_t(i));
  EXPECT_EQ(a.Capacity(), 8192);
  a.AddByte(1);
  // Byte 8193 no longer fits, so the new capacity is the needed size plus one step: 8193 + 8192 =
  // 16385.
  EXPECT_EQ(a.Capacity(), 16385);
  EXPECT_EQ(a.Data()[8191], uint8_t(8191));
  a.SetSize(100000);
  a.SetSize(0);
  EXPECT_EQ(a.Capacity(), 8192);
  TMemoryStream s;
  const char text[] = "abcdef";
  s.WriteBuffer(text, 6);
  // Four bytes remain after position 2, so asking for 10 appends just those four and reports 4.
  s.SetPosition(2);
  EXPECT_EQ(a.AppendFromStream(&s, 10), 4);
  EXPECT_EQ(a.Size(), 4);
  EXPECT_EQ(a.Data()[3], 'f');
  EXPECT_EQ(a.AppendFromStream(&s, 10), 0);
  EXPECT_EQ(a.Size(), 4);
}

// Shrinking reallocates only when more than one step of 8192 bytes would lie
// unused; the new block has one step beyond the size and keeps the bytes in use.
TEST(Helpers, ByteArrayShrinksOnlyBeyondOneStep) {
  // At size 100000 the capacity is 108192. Staying at 100000 leaves exactly 8192 unused and keeps
  // the block; 99999 would leave 8193, so the block shrinks to 99999 + 8192 = 108191.
  struct Case {
    int32_t size, newSize, capacity;
    bool moves;
  } cases[] = {{5000, 4000, 8192, false},     {100000, 100000, 108192, false}, {100000, 99999, 108191, true},
               {100000, 50000, 58192, true},  {8193, 8193, 16385, false},      {8193, 8192, 16384, true}};
  for (const auto& c : cases) {
    TIEByteArray a;
    a.SetSize(c.size);
    for (int32_t i = 0; i < c.size; ++i) a.Data()[i] = uint8_t(i * 7 + 1);
    const uint8_t* before = a.Data();
    a.SetSize(c.newSize);
    EXPECT_EQ(a.Size(), c.newSize);
    EXPECT_EQ(a.Capacity(), c.capacity) << c.size << " -> " << c.newSize;
    EXPECT_EQ(a.Data() != before, c.moves) << c.size << " -> " << c.newSize;
    EXPECT_EQ(a.Data()[0], 1);
    EXPECT_EQ(a.Data()[c.newSize - 1], uint8_t((c.newSize - 1) * 7 + 1)) << c.size << " -> " << c.newSize;
  }
}

TEST(Helpers, NullStreamCountsBytes) {
  TNulStream s;
  uint8_t buf[10] = {};
  s.Write(buf, 10);
  s.Seek(4, soBeginning);
  s.Write(buf, 2);
  // Writing 2 bytes from position 4 ends at 6, but the size stays at the furthest point reached,
  // 10.
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Size(), 10);
}

TEST(Helpers, ColourCountNeverWraps) {
  // The count is two to the power of bits times channels: 8 x 3 gives 2^24 = 16777216. Results too
  // large for int32_t, such as 2^32, are held at INT32_MAX.
  const int32_t cases[][3] = {{8, 3, 16777216}, {1, 1, 2}, {4, 0, 1}, {8, 1, 256},
                              {8, 4, INT32_MAX}, {16, 3, INT32_MAX}, {32, 1, INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(IEColorCount(c[0], c[1]), c[2]) << c[0] << " x " << c[1];
  // A 32-bit format is a true-colour format, not a palette one.
  EXPECT_GT(IEColorCount(8, 4), 256);
}

TEST(Helpers, Distances) {
  EXPECT_DOUBLE_EQ(IEDistance(0, 0, 3, 4), 5);
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(0, 0, 10, 10, 20, 10), std::sqrt(200.0));
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(15, 0, 10, 10, 20, 10), 10);
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(25, 10, 10, 10, 20, 10), 5);
  // The true distance is 45011 - 10 = 45001, yet so remote a point gets the fixed value 1000000,
  // as does a polyline with one point and hence no segment.
  EXPECT_EQ(IEDistPointToSegment(45011, 0, 0, 0, 10, 0), 1000000);
  // A segment of zero length is treated as a point, whereas a line through two equal points has no
  // direction and raises.
  EXPECT_DOUBLE_EQ(IEDistPointToSegment(3, 4, 0, 0, 0, 0), 5);
  EXPECT_THROW(IEDistPointToLine(1, 1, 2, 2, 2, 2), EZeroDivide);
  const TPoint pts[3] = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_EQ(IEDistPointToPolyline(5, 5, pts, 1, 0, 0, 0, 0, 1, 1), 1000000);
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(12, 5, pts, 3, 0, 0, 0, 0, 1, 1), 2);
  // Mapped through zoom and offset: (10, 10) lands at (25, 25).
  EXPECT_DOUBLE_EQ(IEDistPointToPolyline(25, 30, pts, 3, 0, 0, 5, 5, 2, 2), 5);
}

TEST(Helpers, ViewSettingsDefaults) {
  TIEScrollBarParams s;
  EXPECT_EQ(s.LineScrollStep, -1);
  EXPECT_TRUE(s.ThumbTracking);
  TIEMouseWheelParams m;
  EXPECT_EQ(m.WheelAction, 2);
  EXPECT_EQ(m.Step, 8);
}

}  // namespace

namespace {

TEST(Helpers, ForceDirectoriesCreatesEveryLevel) {
  const std::string base = ImagelibTestTempDir() + "dirs";
  IEForceDirectories(base + "/a/b/c/");
  EXPECT_TRUE(IEDirectoryExists(base + "/a/b/c"));
  IEForceDirectories(base + "/a/b/c");  // already there: nothing
  try {
    IEForceDirectories("");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Cannot Create Directory");
  }
  std::filesystem::remove_all(base);
  EXPECT_FALSE(IEDirectoryExists(base));
}

TEST(Helpers, DialogBackgroundsAndFrames) {
  TBitmap lined;
  IEPaintLinedBackground(&lined, 5, 6);
  EXPECT_EQ(lined.PixelFormat(), pf24bit);
  const int levels[4] = {240, 251, 255, 251};
  // Byte 3 is the first byte of the second pixel. Row 4 starts the pattern again at 240.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(static_cast<uint8_t*>(lined.ScanLine(r))[3], levels[r % 4]) << r;
  TBitmap brushed;
  IEPaintBrushedBackground(&brushed, 300, 4);
  const uint8_t* row = static_cast<uint8_t*>(brushed.ScanLine(2));
  EXPECT_EQ(row[0], row[2]);  // grey
  for (int x = 0; x < 300; ++x) {
    EXPECT_GE(row[3 * x], 160);
    EXPECT_LE(row[3 * x], 218);
  }
  EXPECT_LT(row[0], row[3 * 150]);  // lighter towards the middle
  TBitmap frame;
  frame.SetPixelFormat(pf24bit);
  frame.SetSize(10, 10);
  // Both corners are inclusive, so the far edges lie on 8. The first colour draws left and top,
  // the second right and bottom; the bytes are B, G, R, so red reads 0, 0, 255.
  IEDraw3DFrame(frame.Canvas(), 1, 1, 8, 8, clRed, clBlue);
  auto at = [&](int x, int y) {
    const uint8_t* p = static_cast<uint8_t*>(frame.ScanLine(y)) + 3 * x;
    return TIEColorTripleRec{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(1, 5), (TIEColorTripleRec{0, 0, 255}));
  EXPECT_EQ(at(5, 1), (TIEColorTripleRec{0, 0, 255}));
  EXPECT_EQ(at(5, 8), (TIEColorTripleRec{255, 0, 0}));
  EXPECT_EQ(at(8, 5), (TIEColorTripleRec{255, 0, 0}));
}

}  // namespace
