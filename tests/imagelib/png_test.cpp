// The PNG reader and the component's PNG loads.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/pictures/png_text_fixture.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/CountingStream.h"
#include "tests/support/Corpus.h"
#include "tests/support/PictureLimits.h"

namespace png_test_cpp {

vtest::RgbaImage DecodePng(const std::string& Path, bool* Aborting = nullptr) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFile(Path);
  if (Aborting) *Aborting = io.Aborting;
  else if (io.Aborting) throw Exception("PNG file not readable");
  return IEBitmapToRgba(b);
}

TEST(PngConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodePng(path); };
  // Allowances by what the file is: its header's bit depth (the byte after
  // the width and height of IHDR); a file no row names must match.
  static const vtest::AllowanceRow<int> allowances[] = {
      {"16-bit samples", [](const int& Depth) { return Depth == 16; }, 1,
       "a 16-bit sample keeps its high byte, where ImageMagick rounds"},
  };
  vtest::ConformanceOptions opt;
  opt.Peer = "imagemagick";
  opt.AllowanceOf = [](const vtest::CorpusEntry& e) {
    const std::vector<uint8_t> b = vtest::ReadFileBytes(e.FullPath);
    const int depth = b.size() > 24 && std::memcmp(b.data() + 12, "IHDR", 4) == 0 ? b[24] : 0;
    return vtest::FirstAllowance(allowances, depth);
  };
  vtest::RunConformance(*suite, opt, decode);
}

// A file cut short shows the rows it holds and says that it is incomplete
// (the flag stays down: the load went through in part); a file cut before
// any row is refused and leaves the picture the component held.
TEST(PngRead, TruncatedFilesKeepTheirRowsAndSayTheyAreIncomplete) {
  // 200 x 200 of noise, which does not compress: the rows lie evenly along
  // the image data.
  TMemoryStream whole;
  {
    TPictorIO w(nullptr);
    TIEBitmap* b = w.WorkBitmap();
    b->Allocate(200, 200, ie24RGB);
    uint32_t seed = 7;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 200; x++) {
        seed = seed * 1103515245u + 12345u;
        b->SetPixel24(x, y, {uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)});
      }
    w.SaveToStreamPNG(&whole);
    ASSERT_FALSE(w.Aborting) << w.AbortMessage;
  }
  const std::string bytes(static_cast<const char*>(whole.Memory()), size_t(whole.Size()));
  TIEBitmap full;
  {
    TPictorIO r(nullptr);
    r.SetAttachedIEBitmap(&full);
    TStringStream s(bytes);
    r.LoadFromStreamPNG(&s);
    ASSERT_FALSE(r.Aborting) << r.AbortMessage;
    ASSERT_EQ(r.AbortMessage, "");
  }
  const struct {
    const char* Name;
    size_t Keep;  // bytes of the file kept
    const char* Message;
    int RowsIntact;  // -1: refused
  } cases[] = {
      {"no end chunk", bytes.size() - 12, "The file is incomplete: it is cut short after its picture", 200},
      {"cut half way", bytes.size() / 2, "The file is incomplete: it is cut short before the end of its picture", 60},
      {"cut before the rows", 60, "The file is truncated", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringStream m(bytes.substr(0, c.Keep));
    TIEBitmap b;
    b.Allocate(5, 7, ie24RGB);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.LoadFromStreamPNG(&m);
    EXPECT_EQ(io.Aborting, c.RowsIntact < 0);
    EXPECT_EQ(io.AbortMessage.substr(0, std::strlen(c.Message)), c.Message);
    if (c.RowsIntact < 0) {
      EXPECT_EQ(b.Width(), 5);
      continue;
    }
    ASSERT_EQ(b.Height(), 200);
    // The rows read before the end went missing are the file's.
    for (int y = 0; y < c.RowsIntact; y++)
      ASSERT_EQ(std::memcmp(b.Scanline(y), full.Scanline(y), 600), 0) << "row " << y;
  }
}

TEST(PngRead, ChunkLengthBeyondTheFileIsNotAllocated) {
  if (!vtest::kAllocationsWatched) GTEST_SKIP() << "allocation sizes are seen only under AddressSanitizer";
  // A 1x1 grey image whose text chunk claims 1.4 GB, or just under the
  // library's own chunk bound, in a file of 60 bytes: neither claim is
  // allocated, since no chunk is longer than what its file holds.
  for (const uint8_t high : {uint8_t(0x59), uint8_t(0x04)}) {
    SCOPED_TRACE(int(high));
    const uint8_t file[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10,                          //
                            0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0,  //
                            0x3a, 0x7e, 0x9b, 0x55,                                       //
                            high, 0, 0, 0x1B, 'i', 'T', 'X', 't', 'K', 'e', 'y', 0, 0, 0, 0, 0, 'v', 'a', 'l', 'u', 'e'};
    TMemoryStream m;
    m.WriteBuffer(file, sizeof(file));
    m.SetPosition(0);
    TIEBitmap b;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    vtest::TAllocationWatch watch;
    ASSERT_TRUE(watch.Watching());
    io.LoadFromStreamPNG(&m);
    EXPECT_TRUE(io.Aborting);
    EXPECT_LT(watch.Largest(), size_t(4) << 20);
  }
}

// A PNG file loaded through the component: whether it was refused and why,
// the texts kept and the first pixel.
struct TLoaded {
  bool Aborting = false;
  std::string Reason;
  std::vector<std::pair<std::string, std::string>> Texts;
  int Red = -1;
};

TLoaded LoadPngStream(TStream& Stream) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromStreamPNG(&Stream);
  TLoaded l;
  l.Aborting = io.Aborting;
  l.Reason = io.AbortMessage;
  const TIOParamsVals& p = *io.Params();
  for (int32_t i = 0; i < p.PNGTextKeys->Count() && i < p.PNGTextValues->Count(); i++)
    l.Texts.emplace_back(p.PNGTextKeys->Strings(i), p.PNGTextValues->Strings(i));
  if (b.Width() > 0 && b.Height() > 0) l.Red = b.GetPixel24(0, 0).rgbtRed;
  return l;
}

TLoaded LoadPngBytes(const std::vector<uint8_t>& Bytes) {
  TMemoryStream m;
  m.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  m.SetPosition(0);
  return LoadPngStream(m);
}

TEST(PngRead, TextOfOnePictureIsBoundInTotal) {
  using namespace pngtextfix;
  for (const TBoundCase& c : BoundCases(true)) {
    SCOPED_TRACE(c.Name);
    const uint64_t inflatedBefore = pngtext::TextBytesInflated();
    const TLoaded l = LoadPngBytes(PictureWith(c.Chunks));
    // Inflating stopped at the bound.
    EXPECT_LE(pngtext::TextBytesInflated() - inflatedBefore, kBound + 1);
    // The picture reads, and keeps the texts within the bound whole.
    EXPECT_FALSE(l.Aborting) << l.Reason;
    EXPECT_EQ(l.Red, 200);
    std::vector<size_t> kept;
    for (const auto& [key, text] : l.Texts) {
      kept.push_back(text.size());
      EXPECT_EQ(text, std::string(text.size(), 'a'));
    }
    EXPECT_EQ(kept, c.Kept);
  }
}

TEST(PngRead, TextIsChargedTheBytesItMakes) {
  using namespace pngtextfix;
  for (const TMadeCase& c : MadeCases(true)) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = PictureWith(c.Chunks);
    TLoaded l;
    const TLoadCost cost = CostOfLoad(file, [&](TStream& S) { l = LoadPngStream(S); });
    EXPECT_LE(cost.Inflated, kBound + 1);
    // Held at once: at most the file's bytes (the library holds one chunk at
    // a time), one text while it is inflated, into a block that may grow to
    // twice its size while the old block is still held, and the reader's
    // own small buffers; the part of a text kept here is empty.
    EXPECT_LE(cost.Peak, file.size() + 3 * c.Text.size() + (size_t(64) << 10));
    EXPECT_FALSE(l.Aborting) << l.Reason;
    EXPECT_EQ(l.Red, 200);
    // This reader keeps each text up to its first zero.
    EXPECT_EQ(l.Texts.size(), c.Kept);
    for (const auto& [key, text] : l.Texts) {
      EXPECT_EQ(key, "k");
      EXPECT_EQ(text, c.Text.substr(0, c.Text.find('\0')));
    }
  }
}

TEST(PngRead, ManySmallChunksCostNoStreamCallsEach) {
  using namespace pngtextfix;
  const std::vector<uint8_t> file = ManySmallTexts(20000);
  vtest::TCountingStream s(file.data(), file.size());
  const TLoaded l = LoadPngStream(s);
  EXPECT_LE(s.Calls(), StreamCallsFor(file)) << s.Reads << " reads, " << s.Seeks << " seeks";
  // The stream stands after the end chunk.
  EXPECT_EQ(s.Position(), int64_t(file.size()));
  EXPECT_FALSE(l.Aborting) << l.Reason;
  EXPECT_EQ(l.Red, 200);
  // The texts kept: as many as this reader keeps of one picture.
  ASSERT_EQ(l.Texts.size(), 4096u);
  for (const auto& [key, text] : l.Texts) {
    ASSERT_EQ(key, "Comment");
    ASSERT_EQ(text, std::string(kSmallText, 'x'));
  }
}

TEST(PngRead, RefusalsNameTheChunkAndTheDataMissing) {
  using namespace pngtextfix;
  const std::vector<uint8_t> good = PictureWith({});
  const size_t head = 8 + 25;  // signature and header chunk
  // A text chunk that declares 2 GB, and one past 31 bits, in a file that
  // ends 13 bytes after it.
  auto claiming = [&](uint32_t Length) {
    std::vector<uint8_t> b(good.begin(), good.begin() + head);
    PutBE32(b, Length);
    const std::string rest = std::string("tEXtComment") + '\0' + "Hello";
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  // Image data cut 3 bytes into its chunk.
  std::vector<uint8_t> cut(good.begin(), good.begin() + head + 8 + 3);
  const uint32_t idatLength = (uint32_t(good[head]) << 24) | (uint32_t(good[head + 1]) << 16) |
                              (uint32_t(good[head + 2]) << 8) | good[head + 3];
  // Rows of a million RGB pixels, two of them, with 64 zero bytes of data.
  const std::vector<uint8_t> wide = vtest::PngOf(1000000, 2, 2, std::vector<uint8_t>(64, 0));
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Reason;
  } cases[] = {
      {"2 GB text", claiming(0x7FFFFFFF),
       "The file is truncated (the tEXt chunk declares 2147483647 bytes of data, the file ends 13 bytes after its "
       "header)"},
      {"text past 31 bits", claiming(0x80000000),
       "The file is truncated (the tEXt chunk declares 2147483648 bytes of data, the file ends 13 bytes after its "
       "header)"},
      {"cut image data", cut,
       "The file is truncated (the IDAT chunk declares " + std::to_string(idatLength) +
           " bytes of data, the file ends 3 bytes after its header)"},
      {"a million pixels a row", wide,
       "The picture is larger than the file can hold (its 1000000 x 2 pixels take 6000002 bytes of rows, more "
       "than the " +
           std::to_string(wide.size() - head - 8) + " bytes left for its IDAT chunks can hold)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLoaded l = LoadPngBytes(c.Bytes);
    EXPECT_TRUE(l.Aborting);
    EXPECT_EQ(l.Reason, c.Reason);
  }
}

}  // namespace png_test_cpp
