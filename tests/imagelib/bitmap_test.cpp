// The image buffer: allocation and storage choice, row order, file-backed
// rows, alpha channel, palette, size changes, moving and copying storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

class BufferStorage : public ::testing::TestWithParam<Storage> {};

// Writes a recognisable byte pattern into every row of a buffer.
void Stamp(TIEBitmap& b, uint8_t seed) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.Scanline(y));
    for (int32_t i = 0; i < b.RowLen(); ++i) p[i] = uint8_t(seed + y * 31 + i * 7);
  }
}

bool HasStamp(TIEBitmap& b, uint8_t seed, int32_t rows, int32_t bytes) {
  for (int32_t y = 0; y < rows; ++y) {
    std::vector<uint8_t> row = RowBytes(b, y);
    for (int32_t i = 0; i < bytes; ++i)
      if (row[size_t(i)] != uint8_t(seed + y * 31 + i * 7)) return false;
  }
  return true;
}

TEST(ImageBuffer, RowLengthFollowsAlignment) {
  struct Case {
    int32_t width, bits, align, len;
  } cases[] = {{3, 1, 32, 4}, {5, 24, 32, 16}, {5, 24, 8, 15}, {33, 1, 32, 8}, {100, 24, 32, 300}, {7, 48, 16, 42}};
  for (const auto& c : cases) EXPECT_EQ(IEBitmapRowLen(c.width, c.bits, c.align), c.len) << c.width << "x" << c.bits;
  // A row that does not fit an Integer is refused instead of wrapping.
  EXPECT_THROW(IEBitmapRowLen(INT32_MAX, 48, 32), EOutOfMemory);
}

bool FileBackedRun() { return IEDefaultMinFileSize == 0; }

// The buffer has no alpha channel, or one of its own size.
::testing::AssertionResult AlphaFitsImage(TIEBitmap& b) {
  const int32_t w = b.Width(), h = b.Height();
  if (!b.HasAlphaChannel()) return ::testing::AssertionSuccess();
  TIEBitmap* a = b.AlphaChannel();
  if (a->Width() != w || a->Height() != h)
    return ::testing::AssertionFailure() << "alpha " << a->Width() << "x" << a->Height() << " on an image of " << w
                                         << "x" << h;
  return ::testing::AssertionSuccess();
}

TEST(ImageBuffer, NewBufferIsEmptyAndMemoryRowsAreBottomUp) {
  if (FileBackedRun()) GTEST_SKIP() << "checks the memory storage of the default size rule";
  TIEBitmap b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_EQ(b.PixelFormat(), ieNone);
  b.Allocate(100, 100, ie24RGB);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.RowLen(), 300);
  EXPECT_GT(b.Scanline(0), b.Scanline(99));
  EXPECT_EQ(static_cast<uint8_t*>(b.Scanline(0)) - static_cast<uint8_t*>(b.Scanline(1)), 300);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Scanline(99)) % 32, 0u);
  // New pixels start zero-filled.
  for (int32_t y = 0; y < 100; ++y)
    for (uint8_t v : RowBytes(b, y)) ASSERT_EQ(v, 0);
  EXPECT_THROW(b.Scanline(100), ERangeError);
  EXPECT_THROW(b.Scanline(-1), ERangeError);
  // A negative size allocates nothing, and no row of it can be reached.
  TIEBitmap n;
  n.Allocate(-3, 5, ie8g);
  EXPECT_TRUE(n.IsEmpty());
  EXPECT_THROW(n.Scanline(0), ERangeError);
  EXPECT_THROW(TIEBitmap().Scanline(0), ERangeError);
}

TEST(ImageBuffer, SizeRuleChoosesMemoryOrFile) {
  TIEBitmap b;
  b.MinFileSize = 300 * 10;
  b.Allocate(100, 9, ie24RGB);  // below: memory
  EXPECT_EQ(b.Location(), ieMemory);
  b.Allocate(100, 10, ie24RGB);  // equal: the location stays
  EXPECT_EQ(b.Location(), ieMemory);
  b.Allocate(100, 11, ie24RGB);  // above: file
  EXPECT_EQ(b.Location(), ieFile);
  EXPECT_TRUE(b.FileBuffer()->HasFile());
  b.FreeImage(true);
  EXPECT_FALSE(b.FileBuffer()->HasFile());
}

TEST(ImageBuffer, DefaultMinFileSizeKeepsOrdinaryImagesInMemory) {
  if (FileBackedRun()) GTEST_SKIP() << "checks the default size rule";
  // Half of the available memory: a 64-bit reading, never a wrapped one.
  TIEBitmap b;
  EXPECT_GT(b.MinFileSize, 32 * 1024 * 1024 - 1);
  b.Allocate(2000, 2000, ie24RGB);
  EXPECT_EQ(b.Location(), ieMemory);
  IEDefaultMinFileSize = 0;
  TIEBitmap c;
  IEDefaultMinFileSize = -1;
  EXPECT_EQ(c.MinFileSize, 0);
  c.Allocate(4, 4, ie8g);
  EXPECT_EQ(c.Location(), ieFile);
}

// A large buffer in memory is one of the program's pixel blocks: once freed
// (also by the buffer its pixels were moved to) the block is kept, and the
// next buffer of that size takes it back zero-filled.
TEST(ImageBuffer, LargeMemoryBuffersAreKeptPixelBlocks) {
  SetPixelBlocksMappedForTests(true);
  const int32_t w = 3000, h = 2000;
  void* first = nullptr;
  {
    TIEBitmap a;
    a.MinFileSize = INT64_MAX;
    a.Allocate(w, h, ie24RGB);
    ASSERT_EQ(a.Location(), ieMemory);
    first = a.Scanline(h - 1);  // the lowest row in memory
    for (int32_t y = 0; y < h; ++y) std::memset(a.Scanline(y), 0xA5, size_t(a.RowLen()));
    TIEBitmap moved;
    a.MoveDataTo(&moved);
    EXPECT_EQ(KeptPixelBlockBytes(), 0u);
  }
  EXPECT_GE(KeptPixelBlockBytes(), size_t(w) * 3 * h);
  {
    TIEBitmap b;
    b.MinFileSize = INT64_MAX;
    b.Allocate(w, h, ie24RGB);
    EXPECT_EQ(b.Scanline(h - 1), first);
    EXPECT_EQ(KeptPixelBlockBytes(), 0u);
    bool zero = true;
    for (int32_t y = 0; y < h && zero; ++y) {
      const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
      zero = std::all_of(row, row + b.RowLen(), [](uint8_t v) { return v == 0; });
    }
    EXPECT_TRUE(zero);
  }
  SetPixelBlocksMappedForTests(false);
}

TEST(ImageBuffer, FileRowsSurviveTheNextScanlineAndAcquiredRowsStayValid) {
  TIEBitmap b;
  b.MinFileSize = 0;
  b.Allocate(10, 5, ie8g);
  ASSERT_EQ(b.Location(), ieFile);
  for (int32_t y = 0; y < 5; ++y) std::memset(b.Scanline(y), 10 + y, 10);
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(RowBytes(b, y)[3], 10 + y);
  // Two rows at once: one acquired, one through Scanline.
  uint8_t* r1 = static_cast<uint8_t*>(b.AcquireRow(1));
  uint8_t* r3 = static_cast<uint8_t*>(b.Scanline(3));
  EXPECT_EQ(r1[0], 11);
  EXPECT_EQ(r3[0], 13);
  r1[0] = 99;
  b.ReleaseRow(1);
  b.ReleaseRow(4);  // not acquired: nothing
  EXPECT_EQ(RowBytes(b, 1)[0], 99);
  // Only the file position R x RowLen holds row R.
  b.ReleaseAllRows();
  auto* fs = b.FileBuffer()->FileStream.get();
  fs->Seek(2 * b.RowLen(), soBeginning);
  uint8_t byte = 0;
  fs->ReadBuffer(&byte, 1);
  EXPECT_EQ(byte, 12);
}

TEST(ImageBuffer, AllocateWithUnchangedValuesKeepsPixelsUntilForced) {
  TIEBitmap b;
  b.Allocate(8, 8, ie8g);
  std::memset(b.Scanline(2), 7, 8);
  b.Allocate(8, 8, ie8g);
  EXPECT_EQ(RowBytes(b, 2)[0], 7);
  b.ForceAllocate = true;
  b.Allocate(8, 8, ie8g);
  EXPECT_EQ(RowBytes(b, 2)[0], 0);
}

TEST_P(BufferStorage, AlphaChannelIsCreatedOpaqueAndFollowsResizes) {
  TIEBitmap b;
  PrepareStorage(b, GetParam());
  b.Allocate(12, 6, ie24RGB);
  ASSERT_EQ(b.Location(), LocationOf(GetParam()));
  EXPECT_FALSE(b.HasAlphaChannel());
  TIEBitmap* a = b.AlphaChannel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(a->Width(), 12);
  EXPECT_EQ(a->Height(), 6);
  EXPECT_TRUE(a->Full);
  EXPECT_TRUE(a->IsAlphaChannel);
  EXPECT_NE(a->Location(), ieTBitmap);
  EXPECT_EQ(a->GetPixel8(11, 5), 255);
  EXPECT_EQ(a->AlphaChannel(), nullptr);
  b.SetAlpha(3, 2, 128);
  EXPECT_FALSE(a->Full);
  EXPECT_FALSE(b.Full);
  EXPECT_EQ(b.GetAlpha(3, 2), 128);
  b.SetWidth(20);
  b.SetHeight(3);
  EXPECT_EQ(b.AlphaChannel()->Width(), 20);
  EXPECT_EQ(b.AlphaChannel()->Height(), 3);
  EXPECT_EQ(b.GetAlpha(3, 2), 128);
}

TEST_P(BufferStorage, ReplacedAlphaChannelHoldsItsValueInEveryByteWhereverItLives) {
  for (TIELocation where : {ieMemory, ieFile, ieTBitmap})
    for (int value : {0, 200, 255}) {
      SCOPED_TRACE(std::to_string(int(where)) + " " + std::to_string(value));
      TIEBitmap b;
      PrepareStorage(b, GetParam());
      b.Allocate(13, 7, ie24RGB);
      b.AlphaChannel()->Fill(77);
      // The size rule places memory and file planes as it places images.
      if (where != ieTBitmap) b.MinFileSize = where == ieFile ? 0 : INT64_MAX;
      TIEBitmap* a = b.ReplaceAlphaChannel(where, uint8_t(value));
      ASSERT_EQ(a, b.AlphaChannel());
      EXPECT_EQ(a->Location(), where);
      EXPECT_TRUE(a->IsAlphaChannel);
      EXPECT_EQ(a->PixelFormat(), ie8g);
      ASSERT_EQ(a->Width(), 13);
      ASSERT_EQ(a->Height(), 7);
      EXPECT_EQ(a->Full, value == 255);
      // Row padding too: the renderers read whole rows.
      int wrong = 0;
      for (int32_t y = 0; y < 7; ++y) {
        const auto* row = static_cast<const uint8_t*>(a->Scanline(y));
        for (int32_t x = 0; x < a->RowLen(); ++x) wrong += row[x] != value;
      }
      EXPECT_EQ(wrong, 0);
      if (where == ieTBitmap) {
        EXPECT_EQ(a->VclBitmap()->PixelFormat(), pf8bit);
      }
    }
  TIEBitmap alpha;
  alpha.IsAlphaChannel = true;
  alpha.Allocate(4, 4, ie8g);
  EXPECT_EQ(alpha.ReplaceAlphaChannel(ieMemory, 0), nullptr);
}

TEST(ImageBuffer, RemoveAlphaChannelMergesOntoTheBackground) {
  // Each channel: background + floor((pixel - background) * alpha / 256),
  // with its own background channel (TColor holds red in its low byte).
  struct Case {
    TIEColorTripleRec pixel;  // blue, green, red
    uint8_t alpha;
    TColor background;
    TIEColorTripleRec expected;
  } cases[] = {{{255, 0, 100}, 128, 0x0032C80A, {152, 100, 55}}, {{0, 255, 1}, 255, clBlack, {0, 254, 0}},
               {{9, 8, 7}, 0, clWhite, {255, 255, 255}},          {{200, 30, 60}, 64, 0x646464, {125, 82, 90}},
               {{0, 0, 0}, 128, clWhite, {127, 127, 127}}};
  for (const auto& c : cases) {
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixel24(0, 0, c.pixel);
    b.SetAlpha(0, 0, c.alpha);
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetPixel24(0, 0), c.expected) << "alpha " << int(c.alpha) << " on " << std::hex << c.background;
  }
  TIEBitmap plain(1, 1, ie24RGB);
  plain.AlphaChannel();
  plain.RemoveAlphaChannel(false, clWhite);
  EXPECT_EQ(plain.GetPixel24(0, 0).rgbtRed, 0);
}

TEST_P(BufferStorage, SetWidthAndHeightKeepTopLeftPixelsAndPalette) {
  TIEBitmap b;
  PrepareStorage(b, GetParam());
  b.Allocate(5, 4, ie8p);
  for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, TIEColorTripleRec{uint8_t(i), uint8_t(255 - i), 7});
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) b.SetPixel8(x, y, uint8_t(10 * y + x));
  b.AlphaChannel()->Fill(200);
  b.SetWidth(3);
  b.SetHeight(6);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 6);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel8(x, y), 10 * y + x);
  EXPECT_EQ(b.GetPaletteEntry(9), (TIEColorTripleRec{9, 246, 7}));
  EXPECT_EQ(b.AlphaChannel()->Width(), 3);
  EXPECT_EQ(b.GetAlpha(2, 3), 200);
  EXPECT_FALSE(b.Full);
}

TEST_P(BufferStorage, MoveDataToHandsOverEverything) {
  TIEBitmap b;
  PrepareStorage(b, GetParam());
  b.Allocate(9, 7, ie24RGB);
  Stamp(b, 3);
  b.AlphaChannel()->Fill(5);
  auto dest = std::make_unique<TIEBitmap>();
  b.MoveDataTo(dest.get());
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.PixelFormat(), ieNone);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_TRUE(b.ForceAllocate);
  EXPECT_EQ(b.Location(), LocationOf(GetParam()));
  b.FreeImage(true);
  EXPECT_EQ(dest->Location(), LocationOf(GetParam()));
  EXPECT_TRUE(HasStamp(*dest, 3, 7, 27));
  EXPECT_EQ(dest->GetAlpha(8, 6), 5);
}

TEST_P(BufferStorage, SetLocationMovesPixelsPaletteAndAlpha) {
  for (Storage target : {Storage::Memory, Storage::File, Storage::VclBitmap}) {
    if (target == GetParam()) continue;
    SCOPED_TRACE(StorageName(target));
    TIEBitmap b;
    PrepareStorage(b, GetParam());
    b.Allocate(6, 5, ie8p);
    Stamp(b, 11);
    b.SetPaletteEntry(17, TIEColorTripleRec{1, 2, 3});
    b.AlphaChannel()->Fill(77);
    if (target == Storage::File) b.MinFileSize = 0;
    if (target == Storage::Memory) b.MinFileSize = INT64_MAX;
    b.SetLocation(LocationOf(target));
    EXPECT_EQ(b.Location(), LocationOf(target));
    EXPECT_TRUE(HasStamp(b, 11, 5, 6));
    // The palette of a framework bitmap is its colour table: a non-grey one keeps ie8p.
    EXPECT_EQ(b.GetPaletteEntry(17), (TIEColorTripleRec{1, 2, 3}));
    EXPECT_EQ(b.GetAlpha(5, 4), 77);
    EXPECT_EQ(b.PixelFormat(), ie8p);
  }
}

TEST(ImageBuffer, SetLocationObeysTheSizeRule) {
  TIEBitmap b;
  b.MinFileSize = 10;
  b.SetLocation(ieFile);
  b.Allocate(4, 4, ie8g);  // 16 bytes: above the limit
  EXPECT_EQ(b.Location(), ieFile);
  b.SetLocation(ieMemory);
  EXPECT_EQ(b.Location(), ieFile);
}

TEST_P(BufferStorage, AssignCopiesPixelsPaletteAlphaAndSettings) {
  TIEBitmap src;
  PrepareStorage(src, Storage::File);
  src.Allocate(7, 3, ie8p);
  Stamp(src, 40);
  src.SetPaletteEntry(3, TIEColorTripleRec{9, 8, 7});
  src.AlphaChannel()->Fill(33);
  src.BWConversion = 0;
  TIEBitmap dst;
  PrepareStorage(dst, GetParam());
  dst.Assign(&src);
  EXPECT_EQ(dst.Width(), 7);
  EXPECT_EQ(dst.PixelFormat(), ie8p);
  EXPECT_TRUE(HasStamp(dst, 40, 3, 7));
  EXPECT_EQ(dst.GetPaletteEntry(3), (TIEColorTripleRec{9, 8, 7}));
  EXPECT_EQ(dst.GetAlpha(6, 2), 33);
  EXPECT_EQ(dst.BWConversion, 0);
  // The copy is independent of its source.
  src.SetPixel8(0, 0, 1);
  EXPECT_NE(dst.GetPixel8(0, 0), 1);
  // A source without alpha removes the destination's.
  TIEBitmap plain(2, 2, ie8g);
  dst.Assign(&plain);
  EXPECT_FALSE(dst.HasAlphaChannel());
  dst.Assign(&dst);  // self-assignment keeps the image
  EXPECT_EQ(dst.Width(), 2);
}

TEST(ImageBuffer, AssignOfAnEmptySource) {
  TIEBitmap empty;
  TIEBitmap mem(3, 3, ie8g);
  mem.Assign(&empty);
  EXPECT_TRUE(mem.IsEmpty());
  TIEBitmap vcl;
  vcl.SetLocation(ieTBitmap);
  vcl.Allocate(3, 3, ie8g);
  vcl.Assign(&empty);
  EXPECT_EQ(vcl.Width(), 3);
}

TEST_P(BufferStorage, CopyFromTIEBitmapKeepsOwnAlphaOfTheSameSizeAndClearsFull) {
  TIEBitmap src(4, 4, ie8g);
  src.Fill(255);
  ASSERT_TRUE(src.Full);
  TIEBitmap dst;
  PrepareStorage(dst, GetParam());
  dst.Allocate(4, 4, ie24RGB);
  dst.AlphaChannel()->Fill(9);
  dst.CopyFromTIEBitmap(&src);
  EXPECT_EQ(dst.PixelFormat(), ie8g);
  EXPECT_EQ(dst.GetPixel8(3, 3), 255);
  EXPECT_FALSE(dst.Full);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlpha(3, 3), 9);
  // An alpha channel of the old size describes nothing of a larger image.
  TIEBitmap large(9, 7, ie8g);
  dst.CopyFromTIEBitmap(&large);
  EXPECT_EQ(dst.Width(), 9);
  EXPECT_TRUE(AlphaFitsImage(dst));
}

// Every way of putting another image into a buffer leaves an alpha channel
// of the new image's size (or none), never the old one.
TEST(ImageBuffer, CopiesOfAnotherSizeNeverKeepTheOldAlphaChannel) {
  auto withSmallAlpha = [](TIEBitmap& b, Storage s) {
    PrepareStorage(b, s);
    b.Allocate(2, 2, ie24RGB);
    b.AlphaChannel()->Fill(9);
  };
  for (Storage s : {Storage::Memory, Storage::File, Storage::VclBitmap}) {
    TIEBitmap large(30, 20, ie24RGB);
    TIEBitmap a;
    withSmallAlpha(a, s);
    a.Assign(&large);
    EXPECT_TRUE(AlphaFitsImage(a)) << "Assign, " << StorageName(s);
    TIEBitmap c;
    withSmallAlpha(c, s);
    c.CopyFromTIEBitmap(&large);
    EXPECT_TRUE(AlphaFitsImage(c)) << "CopyFromTIEBitmap, " << StorageName(s);
  }
  TIEDibbitmap dib;
  dib.AllocateBits(30, 20, 24);
  TIEBitmap d;
  withSmallAlpha(d, Storage::VclBitmap);
  d.CopyFromTIEDibbitmap(&dib);
  EXPECT_TRUE(AlphaFitsImage(d)) << "CopyFromTIEDibbitmap";

  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(30, 20);
  TIEBitmap e;
  withSmallAlpha(e, Storage::Memory);
  e.EncapsulateTBitmap(&bmp, false);
  EXPECT_TRUE(AlphaFitsImage(e)) << "EncapsulateTBitmap";
  // The framework bitmap changed size behind the buffer.
  e.AlphaChannel()->Fill(9);
  bmp.SetSize(40, 25);
  EXPECT_TRUE(AlphaFitsImage(e)) << "framework bitmap resized";

  std::vector<uint8_t> pixels(size_t(IEBitmapRowLen(30, 8)) * 20, 0);
  TIEBitmap m;
  withSmallAlpha(m, Storage::Memory);
  m.EncapsulateMemory(pixels.data(), 30, 20, ie8g, false);
  EXPECT_TRUE(AlphaFitsImage(m)) << "EncapsulateMemory";
}

// A 32-bit framework bitmap into framework-bitmap storage: the fourth byte
// of each pixel fills an alpha channel of the new size, whatever alpha the
// buffer held before.
TEST(ImageBuffer, FrameworkBitmapOf32BitsReplacesASmallerAlphaChannel) {
  TBitmap src;
  src.SetPixelFormat(pf32bit);
  src.SetSize(40, 30);
  for (int32_t y = 0; y < 30; ++y) {
    uint8_t* p = static_cast<uint8_t*>(src.ScanLine(y));
    for (int32_t x = 0; x < 40; ++x) {
      p[4 * x] = uint8_t(x);
      p[4 * x + 1] = uint8_t(y);
      p[4 * x + 2] = 7;
      p[4 * x + 3] = uint8_t(x + y + 1);
    }
  }
  TIEBitmap b;
  PrepareStorage(b, Storage::VclBitmap);
  b.Allocate(2, 2, ie24RGB);
  b.AlphaChannel()->Fill(9);
  b.Assign(&src);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->Width(), 40);
  EXPECT_EQ(b.AlphaChannel()->Height(), 30);
  EXPECT_EQ(b.GetAlpha(39, 29), 39 + 29 + 1);
  EXPECT_EQ(b.GetAlpha(0, 0), 1);
  EXPECT_EQ(b.GetPixel24(39, 29).rgbtGreen, 29);
}

TEST(ImageBuffer, FileToFileCopiesGoThroughTheFileStore) {
  TIEBitmap a;
  a.MinFileSize = 0;
  a.Allocate(300, 40, ie24RGB);
  Stamp(a, 1);
  TIEBitmap b;
  b.MinFileSize = 0;
  b.Assign(&a);
  ASSERT_EQ(b.Location(), ieFile);
  EXPECT_TRUE(HasStamp(b, 1, 40, 900));
}

TEST(ImageBuffer, EncapsulatedMemoryStaysTheCallers) {
  std::vector<uint8_t> pixels(8 * 3, 0);
  pixels[0] = 42;  // the bottom row comes first in memory
  {
    TIEBitmap b;
    b.EncapsulateMemory(pixels.data(), 5, 3, ie8g, true);
    EXPECT_EQ(b.RowLen(), 8);
    EXPECT_TRUE(b.MemoryNotOwned());
    EXPECT_EQ(b.GetPixel8(0, 2), 42);
    b.SetPixel8(1, 0, 5);
  }
  EXPECT_EQ(pixels[16 + 1], 5);
}

TEST(ImageBuffer, VclStorageRefusesFormatsItCannotHold) {
  struct Case {
    TIEPixelFormat format;
    const char* message;
  } cases[] = {{ie32f, "ie32f pixel format not allowed when Location=ieTBitmap"},
               {ieCMYK, "ieCMYK pixel format not allowed when Location=ieTBitmap"},
               {ieRGB48, "ieRGB48 pixel format not allowed when Location=ieTBitmap"},
               {ieCIELab, "ieCIELab pixel format not allowed when Location=ieTBitmap"}};
  for (const auto& c : cases) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    try {
      b.Allocate(10, 10, c.format);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.message);
    }
    // A refused allocation keeps the picture the framework bitmap held.
    TIEBitmap k;
    k.SetLocation(ieTBitmap);
    k.Allocate(4, 3, ie24RGB);
    k.SetPixel24(3, 2, {1, 2, 3});
    EXPECT_THROW(k.Allocate(10, 10, c.format), Exception);
    EXPECT_EQ(k.Location(), ieTBitmap);
    EXPECT_EQ(k.Width(), 4);
    EXPECT_EQ(k.Height(), 3);
    EXPECT_EQ(k.PixelFormat(), ie24RGB);
    EXPECT_EQ(k.GetPixel24(3, 2), (TIEColorTripleRec{1, 2, 3}));
    // A move into a framework bitmap that is refused keeps the image.
    TIEBitmap m(3, 2, c.format);
    m.Fill(0);
    const TIELocation before = m.Location();
    EXPECT_THROW(m.SetLocation(ieTBitmap), Exception);
    EXPECT_EQ(m.Location(), before);
    EXPECT_EQ(m.PixelFormat(), c.format);
    EXPECT_EQ(m.Width(), 3);
    // Copying such an image into a framework bitmap is refused, not written past its rows.
    TIEBitmap v;
    v.SetLocation(ieTBitmap);
    EXPECT_THROW(v.Assign(&m), Exception);
  }
  TIEBitmap g;
  g.SetLocation(ieTBitmap);
  g.Allocate(10, 10, ie16g);
  EXPECT_EQ(g.PixelFormat(), ie8g);
  EXPECT_TRUE(IEIsGrayPalette(g.VclBitmap()));
}

// A framework bitmap holds 16-bit grey as 8-bit grey: each sample keeps its
// high byte, whether the image moves there or is copied there.
TEST(ImageBuffer, SixteenBitGreyIntoFrameworkStorageKeepsTheHighBytes) {
  const uint16_t samples[] = {0x1234, 0xAB00, 0x00FF, 0xFFFF, 0x8001};
  auto source = [&](TIEBitmap& b) {
    b.Allocate(5, 3, ie16g);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) b.SetPixel16(x, y, uint16_t(samples[x] ^ (y << 12)));
  };
  auto check = [&](TIEBitmap& b, const char* how) {
    ASSERT_EQ(b.PixelFormat(), ie8g) << how;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(b.GetPixel8(x, y), uint8_t((samples[x] ^ (y << 12)) >> 8)) << how << " at " << x << "," << y;
  };
  TIEBitmap moved;
  source(moved);
  moved.SetLocation(ieTBitmap);
  check(moved, "SetLocation");
  TIEBitmap src;
  source(src);
  TIEBitmap assigned;
  assigned.SetLocation(ieTBitmap);
  assigned.Assign(&src);
  check(assigned, "Assign");
  TIEBitmap copied;
  copied.SetLocation(ieTBitmap);
  copied.CopyFromTIEBitmap(&src);
  check(copied, "CopyFromTIEBitmap");
}

TEST(ImageBuffer, EncapsulatedFrameworkBitmapSurvivesTheBuffer) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(4, 3);
  static_cast<uint8_t*>(bmp.ScanLine(1))[0] = 77;
  {
    TIEBitmap b;
    b.EncapsulateTBitmap(&bmp, true);
    EXPECT_EQ(b.Location(), ieTBitmap);
    EXPECT_TRUE(b.VclBitmapNotOwned());
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetPixel24(0, 1).rgbtBlue, 77);
    b.SetPixel24(3, 2, TIEColorTripleRec{1, 2, 3});
    // Allocate resizes the caller's bitmap itself.
    b.Allocate(6, 5, ie24RGB);
    EXPECT_EQ(bmp.Width(), 6);
  }
  EXPECT_EQ(bmp.Height(), 5);
  {
    // Reallocating a caller's bitmap as a palette image, twice: one palette at a time.
    TIEBitmap p;
    p.EncapsulateTBitmap(&bmp, true);
    p.Allocate(6, 5, ie8p);
    p.SetPaletteEntry(5, TIEColorTripleRec{5, 6, 7});
    p.ForceAllocate = true;
    p.Allocate(6, 5, ie8p);
    EXPECT_EQ(bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(p.PaletteLength(), 256);
  }
  bmp.SetPixelFormat(pf32bit);
  TIEBitmap c;
  c.EncapsulateTBitmap(&bmp, true);
  // A 32-bit framework bitmap is read as 24-bit colour.
  EXPECT_EQ(c.PixelFormat(), ie24RGB);
  EXPECT_EQ(c.RowLen(), IEBitmapRowLen(6, 24, 32));
}

TEST(ImageBuffer, IsGrayScale) {
  TIEBitmap c(2, 1, ie24RGB);
  EXPECT_TRUE(c.IsGrayScale());
  c.SetPixel24(1, 0, TIEColorTripleRec{1, 1, 2});
  EXPECT_FALSE(c.IsGrayScale());
  TIEBitmap p(1, 1, ie8p);
  EXPECT_TRUE(p.IsGrayScale());
  p.SetPaletteEntry(200, TIEColorTripleRec{0, 0, 1});
  EXPECT_FALSE(p.IsGrayScale());
  TIEBitmap f(1, 1, ie32f);
  EXPECT_TRUE(f.IsGrayScale());
}

INSTANTIATE_TEST_SUITE_P(Storages, BufferStorage, ::testing::Values(Storage::Memory, Storage::File, Storage::VclBitmap),
                         [](const auto& info) { return std::string(StorageName(info.param)); });

}  // namespace
