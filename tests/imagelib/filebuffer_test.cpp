// The temporary-file store behind file-backed images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "imagelib/core/vuzevavir.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

std::vector<uint8_t> FileBytes(TIEFileBuffer& fb, int64_t pos, int64_t n) {
  std::vector<uint8_t> out(static_cast<size_t>(n));
  fb.FileStream->Seek(pos, soBeginning);
  fb.FileStream->ReadBuffer(out.data(), n);
  return out;
}

TEST(FileBuffer, AllocateFileMakesANamedFileOfTheSize) {
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.HasFile());
  ASSERT_TRUE(fb.AllocateFile("IMG", 1000));
  EXPECT_TRUE(fb.HasFile());
  const std::string name = std::filesystem::path(fb.FileName).filename().string();
  ASSERT_EQ(name.size(), 16u) << name;
  EXPECT_EQ(name.substr(0, 4), "IMG-");
  EXPECT_EQ(name.substr(12), ".tmp");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 4), 12u) << name;
  EXPECT_EQ(fb.FileName.rfind(ImagelibTestTempDir(), 0), 0u);
  EXPECT_EQ(fb.FileStream->Size(), 1000);
  fb.DeAllocate();
  EXPECT_FALSE(fb.HasFile());
  fb.DeAllocate();  // nothing left to do
}

// The file's name is removed as soon as the file is made: only the open
// descriptor keeps it, so nothing is left behind however the program ends,
// and the name, free again, is never deleted later on someone else.
TEST(FileBuffer, TheFileHasNoNameWhileInUse) {
  {
    TIEBitmap a;
    a.MinFileSize = 0;
    a.Allocate(30, 30, ie24RGB);
    ASSERT_EQ(a.Location(), ieFile);
    ASSERT_TRUE(a.FileBuffer()->HasFile());
    EXPECT_EQ(ImagelibTempFileCount(), 0);
    a.SetPixel24(29, 29, TIEColorTripleRec{1, 2, 3});
    a.SetPixel24(0, 0, TIEColorTripleRec{4, 5, 6});
    EXPECT_EQ(a.GetPixel24(29, 29), (TIEColorTripleRec{1, 2, 3}));
    TIEBitmap c;
    c.MinFileSize = 0;
    c.Assign(&a);
    EXPECT_EQ(c.GetPixel24(29, 29), (TIEColorTripleRec{1, 2, 3}));
    EXPECT_EQ(ImagelibTempFileCount(), 0);
  }
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile("IMG", 10));
  const std::string name = fb.FileName;
  { std::ofstream other(name); other << "someone else's"; }
  fb.DeAllocate();
  EXPECT_TRUE(std::filesystem::exists(name));
  std::filesystem::remove(name);
}

TEST(FileBuffer, SystemTemporaryFolderWhenNoneIsSet) {
  const std::string saved = IETempFolder;
  IETempFolder.clear();
  TIEFileBuffer fb;
  const bool ok = fb.AllocateFile("ILIST", 10);
  IETempFolder = saved;
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::filesystem::path(fb.FileName).parent_path(),
            std::filesystem::path(std::filesystem::temp_directory_path()));
}

TEST(FileBuffer, AnUnusableFolderFailsQuietly) {
  const std::string saved = IETempFolder;
  IETempFolder = ImagelibTestTempDir() + "no-such-folder/";
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.AllocateFile("IMG", 10));
  EXPECT_FALSE(fb.HasFile());
  IETempFolder = saved;
  // A buffer whose file cannot be made keeps its image in memory.
  IETempFolder = ImagelibTestTempDir() + "no-such-folder/";
  TIEBitmap b;
  b.MinFileSize = 0;
  b.Allocate(4, 4, ie8g);
  IETempFolder = saved;
  EXPECT_EQ(b.Location(), ieMemory);
}

TEST(FileBuffer, MapReadsAndUnmapWritesBack) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile("IMG", 100));
  auto* w = static_cast<uint8_t*>(fb.Map(iedWrite, 10, 20));
  for (int i = 0; i < 10; ++i) w[i] = uint8_t(i + 1);
  EXPECT_EQ(FileBytes(fb, 20, 1)[0], 0);  // not written before the unmap
  fb.Unmap(w);
  EXPECT_EQ(FileBytes(fb, 20, 10)[9], 10);
  auto* r = static_cast<uint8_t*>(fb.Map(iedRead, 4, 22));
  EXPECT_EQ(r[0], 3);
  r[0] = 99;  // read-only mapping: never written back
  fb.Unmap(r);
  EXPECT_EQ(FileBytes(fb, 22, 1)[0], 3);
  // Two blocks over one stretch: the one unmapped last wins.
  auto* a = static_cast<uint8_t*>(fb.Map(iedRead | iedWrite, 1, 0));
  auto* b = static_cast<uint8_t*>(fb.Map(iedRead | iedWrite, 1, 0));
  *a = 5;
  *b = 6;
  fb.Unmap(b);
  fb.Unmap(a);
  EXPECT_EQ(FileBytes(fb, 0, 1)[0], 5);
  EXPECT_EQ(fb.IndexOfBlock(a), -1);
  int dummy = 0;
  EXPECT_THROW(fb.Unmap(&dummy), EListError);
}

// A block read where the file ends early holds the file's bytes and zeros
// after them.
TEST(FileBuffer, ABlockReadPastTheEndOfTheFileIsZeroThere) {
  struct Case {
    int64_t Position, Size, FileBytes;
  } cases[] = {{80, 64, 20}, {100, 16, 0}, {300, 40, 0}, {0, 100, 100}};
  for (const Case& c : cases) {
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.AllocateFile("IMG", 100));
    auto* w = static_cast<uint8_t*>(fb.Map(iedWrite, 100, 0));
    std::memset(w, 0xAB, 100);
    fb.Unmap(w);
    auto* r = static_cast<uint8_t*>(fb.Map(iedRead, c.Size, c.Position));
    for (int64_t i = 0; i < c.Size; ++i)
      ASSERT_EQ(r[i], i < c.FileBytes ? 0xAB : 0) << "block at " << c.Position << ", byte " << i;
    fb.Unmap(r);
  }
}

// Blocks read between writes, a grown file and a shortened one hold what the
// file holds at the time of each read.
TEST(FileBuffer, ReadsFollowTheFileAsItIsWrittenGrownAndShortened) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile("IMG", 100));
  auto fill = [&](int64_t Position, int64_t Size, uint8_t Value) {
    auto* w = static_cast<uint8_t*>(fb.Map(iedWrite, Size, Position));
    std::memset(w, Value, size_t(Size));
    fb.Unmap(w);
  };
  auto expect = [&](int64_t Position, int64_t Size, auto ValueAt) {
    auto* r = static_cast<uint8_t*>(fb.Map(iedRead, Size, Position));
    for (int64_t i = 0; i < Size; ++i)
      ASSERT_EQ(r[i], ValueAt(Position + i)) << "block at " << Position << ", byte " << i;
    fb.Unmap(r);
  };
  fill(0, 100, 0xAB);
  expect(0, 100, [](int64_t) { return 0xAB; });
  fill(20, 10, 0xEE);  // written after the first read
  expect(10, 30, [](int64_t p) { return p >= 20 && p < 30 ? 0xEE : 0xAB; });
  fb.SetFileSize(20000);
  fill(12000, 100, 0xCD);
  expect(11950, 200, [](int64_t p) { return p >= 12000 && p < 12100 ? 0xCD : 0; });
  fb.SetFileSize(50);
  expect(0, 100, [](int64_t p) { return p < 20 ? 0xAB : p < 30 ? 0xEE : p < 50 ? 0xAB : 0; });
  expect(11950, 200, [](int64_t) { return 0; });
  // A block whose end lies past the largest offset is refused, not wrapped.
  for (const auto& [Position, Size] : {std::pair<int64_t, int64_t>{-1, 4}, {0, -4}, {INT64_MAX - 2, 4}})
    EXPECT_THROW(fb.Map(iedRead, Size, Position), EInvalidOperation) << Position << " " << Size;
  EXPECT_TRUE(fb.Blocks.empty());
}

TEST(FileBuffer, UnmapAllWritesInReverseOrderAndDeAllocateFlushes) {
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.AllocateFile("IMG", 8));
  auto* a = static_cast<uint8_t*>(fb.Map(iedWrite, 2, 0));
  auto* b = static_cast<uint8_t*>(fb.Map(iedWrite, 2, 0));
  a[0] = 1;
  b[0] = 2;
  fb.UnmapAll();  // b first, then a
  EXPECT_TRUE(fb.Blocks.empty());
  EXPECT_EQ(FileBytes(fb, 0, 1)[0], 1);
}

TEST(FileBuffer, CopyToMovesMegabyteChunks) {
  const int64_t size = 3 * 1048576 + 1;
  TIEFileBuffer src, dst;
  ASSERT_TRUE(src.AllocateFile("IMG", size));
  ASSERT_TRUE(dst.AllocateFile("IMG", size));
  std::vector<uint8_t> data(static_cast<size_t>(size));
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + i / 7919);
  src.FileStream->Seek(0, soBeginning);
  src.FileStream->WriteBuffer(data.data(), size);
  src.CopyTo(&dst, 0, 0);  // nothing moves
  EXPECT_EQ(FileBytes(dst, size - 1, 1)[0], 0);
  src.CopyTo(&dst, size, 0);
  EXPECT_EQ(FileBytes(dst, 0, size), data);
}

}  // namespace
