// The input/output unit's small services: the row colour conversion and its
// hook, and the text export of an image.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "imagelib/io/pictorio.h"

namespace io_services_test_cpp {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Row colour conversion

TEST(ColorRow, ConvertsEachKnownLayoutPair) {
  // From and To are layout numbers, as the rows show: 1 is BGR, 2 is CMYK, 5 is grey. Count is in
  // pixels, so two BGR pixels take 6 bytes and two CMYK pixels 8. The 16-bit rows keep the high
  // byte of each sample and turn the order round: big-endian 12 34 56 78 9A BC gives 9A 56 12.
  struct Case {
    const char* Name;
    uint8_t From, To;
    int Count;
    Bytes Source, Want;  // Want empty: nothing is written
  } cases[] = {
      {"16-bit big-endian", 7, 1, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x9A, 0x56, 0x12}},
      {"16-bit little-endian", 6, 1, 2, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 5, 6},
       {0xBC, 0x78, 0x34, 6, 4, 2}},
      {"RGB", 0, 1, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"BGR copy", 1, 1, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"to CMYK", 1, 2, 2, {0, 0, 255, 255, 255, 255}, {255, 0, 0, 255, 255, 255, 255, 255}},
      {"from CMYK", 2, 1, 2, {255, 0, 0, 255, 255, 255, 255, 128}, {0, 0, 255, 128, 128, 128}},
      {"from ink amounts", 3, 1, 2, {0, 255, 255, 0, 9, 9, 0, 0, 0, 255, 9, 9}, {0, 0, 255, 0, 0, 0}},
      {"to Lab", 1, 4, 1, {255, 255, 255}, {250, 0, 0}},
      {"from Lab", 4, 1, 1, {255, 0, 0}, {255, 255, 255}},
      {"to grey", 1, 5, 2, {10, 20, 30, 255, 255, 255}, {21, 255}},
      {"from YCbCr", 8, 1, 2, {128, 128, 128, 100, 128, 228}, {128, 128, 128, 100, 28, 240}},
      {"grey source", 5, 1, 1, {7}, {}},
      {"RGB to CMYK", 0, 2, 1, {1, 2, 3}, {}},
      {"CMYK to grey", 2, 5, 1, {1, 2, 3, 4}, {}},
      {"unknown layout", 9, 1, 1, {1, 2, 3}, {}},
  };
  for (const Case& c : cases) {
    const Bytes source = c.Source;
    // The longest wanted row has 8 bytes, so a write past its end changes one of the 0xEE bytes
    // behind it.
    Bytes dest(16, 0xEE);
    IEConvertColorRow(source.data(), c.From, dest.data(), c.To, c.Count, nullptr);
    EXPECT_EQ(source, c.Source) << c.Name << ": the source row changed";
    Bytes want = c.Want;
    // An empty Want grows to 16 filler bytes and so demands a destination left untouched.
    want.resize(16, 0xEE);
    EXPECT_EQ(dest, want) << c.Name;
  }
}

TEST(ColorRow, TheJpegFilterConvertsCmykThroughTheHook) {
  ASSERT_EQ(IEColorConvertHook, &IEConvertColorRow);
  // Static, so the lambda below needs no capture and still converts to a plain function pointer.
  // It outlives the test body, hence the clearing on each run.
  static int calls[10][10];
  std::memset(calls, 0, sizeof(calls));
  // Counts the call by its layout pair and passes it on, so the JPEG code still gets converted
  // rows.
  IEColorConvertHook = [](const void* S, uint8_t From, void* D, uint8_t To, int32_t N, TIOParamsVals* P) {
    calls[From][To]++;
    IEConvertColorRow(S, From, D, To, N, P);
  };
  TIEBitmap b;
  b.Allocate(8, 4, ie24RGB);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 8; x++) b.SetPixel24(x, y, {uint8_t(x * 30), 96, uint8_t(y * 60)});
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->JPEGColorSpace = 3;
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  EXPECT_FALSE(io.Aborting);
  // One BGR to CMYK call for each of the 4 rows; the load below makes the same number the other
  // way.
  EXPECT_EQ(calls[1][2], 4);
  // The save left the position at the end of the stream, where a load would find no data.
  m.SetPosition(0);
  io.LoadFromStreamJpeg(&m);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(calls[2][1], 4);
  // The hook is global: without this, later JPEG work in the process would still go through the
  // counter.
  IEColorConvertHook = IEConvertColorRow;
}

// ---------------------------------------------------------------------------
// Text export

constexpr TIEFileFormatKind kTestFormat = 150;
// What the registered test format writes. It has to be set before the export starts, as the writer
// reads it during the call.
Bytes gWritten;

// Splits a file at CR LF and demands that the last line is closed too. A file that cannot be
// opened gives an empty list, just as an empty file does.
std::vector<std::string> Lines(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string all = s.str();
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(all.substr(at, end - at));
  EXPECT_EQ(at, all.size()) << "text after the last line end";
  return lines;
}

// IO is declared after Image, so it is destroyed first and never outlives the bitmap attached to
// it.
struct SourceCodeTest : ::testing::Test {
  TIEBitmap Image;
  TPictorIO IO{nullptr};
  std::string Dir = ImagelibTestTempDir() + "export/";
  void SetUp() override {
    std::filesystem::create_directories(Dir);
    TIEFileFormatRec rec;
    rec.FormatId = kTestFormat;
    rec.Description = "Test bytes";
    rec.Extensions = "TBY";
    rec.WriteProc = [](TStream* S, TIEBitmap*, TIOParamsVals&, TIEProgressRec&) {
      if (!gWritten.empty()) S->WriteBuffer(gWritten.data(), int64_t(gWritten.size()));
    };
    IERegisterFileFormat(rec);
    Image.Allocate(2, 1, ie24RGB);
    Image.SetPixel24(0, 0, {0, 0, 0});
    Image.SetPixel24(1, 0, {255, 255, 255});
    IO.SetAttachedIEBitmap(&Image);
  }
  void TearDown() override {
    // The format registry is shared by the process, so the test format is taken out again after
    // each test.
    IEUnregisterFileFormat(kTestFormat);
    std::filesystem::remove_all(Dir);
  }
  std::vector<std::string> Export(const Bytes& Data, TIESourceCodeKind Kind, const std::string& Name = "a.b.c") {
    gWritten = Data;
    IO.SaveAsSourceCode(Dir + Name, kTestFormat, Kind);
    return Lines(Dir + Name);
  }
};

TEST_F(SourceCodeTest, ByteArraysAndBase64) {
  // The Pascal text uses the full path as the array's name, with the first dot turned into an
  // underscore: a.b.c becomes a_b.c. A dot in the folder would come first, hence the check below.
  const std::string n = Dir + "a_b.c";
  ASSERT_EQ(Dir.find('.'), std::string::npos);
  EXPECT_EQ(Export({0x01, 0xAB, 0xFF}, 0), (std::vector<std::string>{
                                                "const",
                                                "  " + n + "_Size = 3;",
                                                "  " + n + " : array [0.." + n + "_Size-1] of byte = (",
                                                "    $01,$AB,$FF);",
                                            }));
  EXPECT_EQ(IO.Params()->FileName, Dir + "a.b.c");
  EXPECT_EQ(Export({0x01, 0xAB, 0xFF}, 1), (std::vector<std::string>{"\\\\ Size=3", "0x01,0xAB,0xFF"}));
  // 01 AB FF is 000000 011010 101111 111111 in groups of six bits: A, a, v, /.
  EXPECT_EQ(Export({0x01, 0xAB, 0xFF}, 2), (std::vector<std::string>{"Aav/"}));

  // A line is written once it is longer than 70 characters.
  const Bytes forty(40, 0x5A);
  // "$5A," has 4 characters: 17 make 68, 18 make 72, so a line closes after 18 bytes. The indent
  // is not counted. 40 bytes give 18 + 18 + 4.
  std::string full;
  for (int i = 0; i < 18; i++) full += "$5A,";
  EXPECT_EQ(Export(forty, 0), (std::vector<std::string>{"const", "  " + n + "_Size = 40;",
                                                         "  " + n + " : array [0.." + n + "_Size-1] of byte = (",
                                                         "    " + full, "    " + full, "    $5A,$5A,$5A,$5A);"}));
  // "0x5A," has 5 characters: 14 make exactly 70, which is not longer than 70, so the line closes
  // after 15. 40 bytes give 15 + 15 + 10.
  std::string fullC;
  for (int i = 0; i < 15; i++) fullC += "0x5A,";
  EXPECT_EQ(Export(forty, 1),
            (std::vector<std::string>{"\\\\ Size=40", fullC, fullC, "0x5A,0x5A,0x5A,0x5A,0x5A,0x5A,0x5A,0x5A,0x5A,0x5A"}));
}

// A format that writes nothing gives a declaration of size 0 and no line of
// bytes (there is no last byte to close it with).
TEST_F(SourceCodeTest, AnEmptyStreamDeclaresSizeZero) {
  const std::string n = Dir + "a_b.c";
  EXPECT_EQ(Export({}, 0), (std::vector<std::string>{"const", "  " + n + "_Size = 0;",
                                                      "  " + n + " : array [0.." + n + "_Size-1] of byte = ("}));
  EXPECT_EQ(Export({}, 1), (std::vector<std::string>{"\\\\ Size=0"}));
  EXPECT_EQ(Export({}, 2), (std::vector<std::string>{}));
}

TEST_F(SourceCodeTest, CharacterPictureOfThe24BitImage) {
  // This kind draws the attached image, not the format's bytes: black gives W and white a space.
  EXPECT_EQ(Export({}, 3, "pic.txt"), (std::vector<std::string>{"W "}));
  EXPECT_EQ(IO.Params()->FileName, Dir + "pic.txt");
  // One shade per step of the ramp, dark to light.
  Image.Allocate(9, 1, ie24RGB);
  for (int i = 0; i < 9; i++) {
    // Just above the start of each ninth of the range: 1, 29, 57 and so on up to 227.
    const uint8_t v = uint8_t(i * 255 / 9 + 1);
    Image.SetPixel24(i, 0, {v, v, v});
  }
  EXPECT_EQ(Export({}, 3, "ramp.txt"), (std::vector<std::string>{"W@#*+:., "}));
  // Another pixel format writes an empty file and keeps the file name.
  Image.Allocate(2, 1, ie8g);
  EXPECT_EQ(Export({}, 3, "grey.txt"), (std::vector<std::string>{}));
  // Lines gives an empty list for an absent file as well, so its existence is checked separately.
  EXPECT_TRUE(std::filesystem::exists(Dir + "grey.txt"));
  EXPECT_EQ(IO.Params()->FileName, Dir + "ramp.txt");
  EXPECT_EQ(Export({1}, 4, "other.txt"), (std::vector<std::string>{}));
  EXPECT_THROW(IO.SaveAsSourceCode(Dir + "missing/x.txt", kTestFormat, 0), EInOutError);
}

// An asynchronous component runs the whole export on its worker.
TEST_F(SourceCodeTest, RunsOnTheWorkerOfAnAsynchronousComponent) {
  IO.RunAsync = true;
  // Set before the request, because the writer reads it on the worker thread.
  gWritten = {0x42};
  IO.SaveAsSourceCode(Dir + "async.txt", kTestFormat, 1);
  // The file is complete only after the worker has ended.
  IO.WaitThreads(false);
  EXPECT_EQ(Lines(Dir + "async.txt"), (std::vector<std::string>{"\\\\ Size=1", "0x42"}));
}

}  // namespace io_services_test_cpp
