// The PostScript writer: header and page lines byte for byte, and pages
// rendered by Ghostscript.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/filters/bmpfilt.h"
#include "imagelib_test_support.h"
#include "pspdf_fixture.h"
#include "tests/support/Corpus.h"

namespace ps_test_cpp {

using namespace pspdf_fixture;

// Writes bitmaps as PostScript and PDF and checks the result in two ways: the text of the file
// line by line, and the pages as Ghostscript renders them, compared with the source bitmap. Most
// PostScript tests go through this helper, split the bytes into lines or save them to a file, then
// render and compare; the two-page test drives the begin, page and end calls itself. Others limit
// the stream or take the encoder away to see that failures reach the Aborting flag. The component
// tests save through file names and format ids. Writing changes the parameters, so cases that
// follow each other start with fresh ones.
TWritten WritePs(TIEBitmap& B, TIOParamsVals& Params) { return WriteWith(IEWritePSStream, B, Params); }

// Every page of a PostScript file rendered by Ghostscript at Dpi on a page of
// W x H pixels, grey.
std::vector<vtest::RgbaImage> RenderPs(const std::string& Path, int Dpi, int W, int H, bool Colour) {
  const std::string out = Path + ".%d.pnm";
  const vtest::CommandResult r = vtest::RunCommand(
      std::string("gs -q -dSAFER -dNOPAUSE -dBATCH -dFIXEDMEDIA -sDEVICE=") + (Colour ? "ppmraw" : "pgmraw") +
          " -r" + std::to_string(Dpi) + " -g" + std::to_string(W) + "x" + std::to_string(H) + " -sOutputFile='" +
          out + "' '" + Path + "'",
      120000);
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  std::vector<vtest::RgbaImage> pages;
  // Pages are numbered from 1 and the first missing file ends the loop, so the number of images
  // returned is the number of pages rendered. Each file is deleted once read, as a leftover would
  // be counted as a page by a later run.
  for (int i = 1;; i++) {
    char name[16];
    std::snprintf(name, sizeof name, ".%d.pnm", i);
    const std::string page = Path + name;
    if (!std::filesystem::exists(page)) break;
    pages.push_back(vtest::ParseNetpbm(vtest::ReadFileBytes(page)));
    std::remove(page.c_str());
  }
  // Any message fails the test, even when Ghostscript reports success, since it may recover from a
  // faulty file with only a warning.
  if (!r.Stderr.empty()) { ADD_FAILURE() << r.Stderr; }
  return pages;
}

// The lines of a text, CR LF removed; lines of data are kept too.
std::vector<std::string> Lines(const std::string& T) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < T.size()) {
    // A last piece without CR LF is kept, but a CR LF at the very end adds no empty line. The last
    // entry for a complete file is therefore %%EOF, which the checks counting from the end rely
    // on.
    size_t e = T.find("\r\n", at);
    if (e == std::string::npos) e = T.size();
    out.push_back(T.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// The number on the "%%BeginData:" line and the bytes between that line and
// "%%EndData".
void ExpectDataCounts(const std::string& Ps) {
  size_t at = 0;
  int blocks = 0;
  // The marker with its six spaces is 18 characters long, so the number starts at offset 18, and
  // stoi stops at the text after it.
  while ((at = Ps.find("%%BeginData:      ", at)) != std::string::npos) {
    const size_t start = Ps.find("\r\n", at) + 2;
    const int count = std::stoi(Ps.substr(at + 18));
    const size_t end = Ps.find("%%EndData\r\n", start);
    ASSERT_NE(end, std::string::npos);
    // The count begins after the line break of the marker line, so it takes in the image operator
    // as well as the coded data and the line break before %%EndData.
    EXPECT_EQ(size_t(count), end - start);
    at = end;
    blocks++;
  }
  // A document without a data block would otherwise pass with nothing compared.
  EXPECT_GT(blocks, 0);
}

TEST(PsWriter, BilevelPageLinesByteForByte) {
  TIEBitmap b;
  FillBilevel(b, 1190, 1684);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;  // the page says 1 whatever the params held
  const TWritten ps = WritePs(b, params);
  ASSERT_FALSE(ps.Aborting);
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.SamplesPerPixel, 1);
  const std::vector<std::string> lines = Lines(ps.Bytes);
  // The fixed indices below, up to 19, and the six lines read from the end all depend on this
  // minimum.
  ASSERT_GT(lines.size(), 22u);
  const std::vector<std::string> head = {"%!PS-Adobe-3.0",
                                         "%%Creator: Velmora image library",
                                         "%%Title: No Title",
                                         "",  // the date, below
                                         "%%DocumentData: Clean7Bit",
                                         "%%LanguageLevel: 2",
                                         "%%Pages: 1     ",
                                         "%%BoundingBox: 0 0 594 841",
                                         "%%EndComments",
                                         "%%BeginProlog",
                                         "10 dict begin",
                                         "%%EndProlog",
                                         "%%Page: 1 1",
                                         "0 842 translate",
                                         "595 -842 scale",
                                         "1190 1684 1",
                                         "[ 1190 0 0 1684 0 0 ]",
                                         "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 1190 "
                                         "/Rows 1684 /EndOfLine false /Uncompressed true /EncodedByteAlign false "
                                         "/EndOfBlock false >> /CCITTFaxDecode filter"};
  for (size_t i = 0; i < head.size(); i++)
    if (i != 3) { EXPECT_EQ(lines[i], head[i]) << i; }
  // "Sat Dec 12 23:03:23 2026"
  const std::string date = lines[3];
  // The prefix takes 16 characters and the date 24. The colons of the time are characters 13 and
  // 16 of the date, hence 29 and 32 in the line.
  ASSERT_EQ(date.size(), 16u + 24u) << date;
  EXPECT_EQ(date.substr(0, 16), "%%CreationDate: ");
  for (const size_t colon : {29u, 32u}) EXPECT_EQ(date[colon], ':') << date;
  EXPECT_EQ(lines[18].substr(0, 18), "%%BeginData:      ");
  EXPECT_EQ(lines[18].substr(lines[18].size() - 12), " ASCII Bytes");
  EXPECT_EQ(lines[19], "image");
  const size_t n = lines.size();
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  const std::vector<std::string> want = {"%%EndData", "showpage", "%%Trailer", "end", "%%EOF"};
  EXPECT_EQ(tail, want);
  // The line before %%EndData closes the ASCII85 data, whose end mark is ~>.
  EXPECT_EQ(lines[n - 6].substr(lines[n - 6].size() - 2), "~>");
  ExpectDataCounts(ps.Bytes);
}

TEST(PsWriter, ColourPageLines) {
  TIEBitmap b;
  FillColour(b, 20, 10);
  // Run-length data has a source for each channel, with strings of 20 bytes for a row of 20
  // pixels, which is what true 3 tells colorimage. The JPEG page has one interleaved source and
  // says false 3.
  const struct {
    uint8_t Compression;
    std::vector<std::string> Lines;
  } cases[] = {
      {1,
       {"/rstr 20 string def", "/gstr 20 string def", "/bstr 20 string def",
        "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}",
        "{currentfile /ASCII85Decode filter /RunLengthDecode filter gstr readstring pop}",
        "{currentfile /ASCII85Decode filter /RunLengthDecode filter bstr readstring pop}", "true 3"}},
      {3, {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3"}},
  };
  for (const auto& c : cases) {
    TIOParamsVals params(nullptr);
    params.PSCompression = c.Compression;
    const TWritten ps = WritePs(b, params);
    const std::vector<std::string> lines = Lines(ps.Bytes);
    EXPECT_EQ(lines[13], "0 842 translate");
    // The picture fills the page width of 595 points, and its height 595 x 10 / 20 = 297.5 is cut
    // to 297.
    EXPECT_EQ(lines[14], "595 -297 scale");
    EXPECT_EQ(lines[15], "20 10 8");
    EXPECT_EQ(lines[16], "[ 20 0 0 10 0 0 ]");
    for (size_t i = 0; i < c.Lines.size(); i++) EXPECT_EQ(lines[17 + i], c.Lines[i]) << i;
    // The lines after the matrix vary in number, so the position follows from the case: seven
    // lines put the data marker at 24, two put it at 19.
    EXPECT_EQ(lines[17 + c.Lines.size()].substr(0, 12), "%%BeginData:");
    EXPECT_EQ(lines[18 + c.Lines.size()], "colorimage");
    EXPECT_EQ(params.SamplesPerPixel, 3);
    ExpectDataCounts(ps.Bytes);
  }
}

TEST(PsWriter, BilevelPagesRenderExactly) {
  VELMORA_REQUIRE_PROGRAMS("gs");
  TIEBitmap b;
  FillBilevel(b, 1190, 1684);
  const vtest::RgbaImage expected = IEBitmapToRgba(b);
  // A bilevel page asked for as JPEG, compression 3, is written with run lengths just like
  // compression 0. Values 1 and 2 choose fax coding with K -1 and K 1.
  const struct {
    uint8_t Compression;
    const char* Filter;
  } cases[] = {{0, "/RunLengthDecode filter"}, {1, "<< /K -1 "}, {2, "<< /K 1 "}, {3, "/RunLengthDecode filter"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Compression));
    TIOParamsVals params(nullptr);
    params.PSCompression = c.Compression;
    const TWritten ps = WritePs(b, params);
    ASSERT_FALSE(ps.Aborting);
    EXPECT_NE(ps.Bytes.find(c.Filter), std::string::npos);
    const std::string path = Save(ps.Bytes, "bilevel.ps");
    // At 144 dpi the page of 595 x 842 points is 1190 x 1684 pixels, so one image pixel covers one
    // device pixel and the comparison can demand equality.
    const std::vector<vtest::RgbaImage> pages = RenderPs(path, 144, 1190, 1684, false);
    ASSERT_EQ(pages.size(), 1u);
    const vtest::ImageDiff d = vtest::CompareImages(pages[0], expected);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
    if (c.Compression == 2) KeepToLook(pages[0], "ps_bilevel_g3_2d.png");
    std::remove(path.c_str());
  }
}

TEST(PsWriter, ColourPagesRenderExactlyOrWithinJpegTolerance) {
  VELMORA_REQUIRE_PROGRAMS("gs");
  TIEBitmap b;
  FillColour(b, 200, 150);
  const vtest::RgbaImage expected = IEBitmapToRgba(b);
  // The run-length cases have to match exactly, while JPEG pages may differ by up to 12 in a
  // channel.
  const struct {
    uint8_t Compression, JpegSpace;
    int Tolerance;
  } cases[] = {{0, 2, 0}, {1, 2, 0}, {3, 2, 12}, {3, 0, 12}, {3, 1, 12}, {3, 3, 12}, {3, 4, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Compression) + "/" + std::to_string(c.JpegSpace));
    TIOParamsVals params(nullptr);
    params.PSCompression = c.Compression;
    params.JPEGColorSpace = c.JpegSpace;
    // A page of 200 x 300 points rendered at 72 dpi gives one pixel per point. The image of 200 x
    // 150 fills the width at its own size and covers the upper half.
    params.PSPageWidth = 200;
    params.PSPageHeight = 300;
    const TWritten ps = WritePs(b, params);
    ASSERT_FALSE(ps.Aborting);
    // The writer leaves the requested colour space in the parameters even where it codes the page
    // in another one.
    EXPECT_EQ(params.JPEGColorSpace, c.JpegSpace);
    const std::string path = Save(ps.Bytes, "colour.ps");
    const std::vector<vtest::RgbaImage> pages = RenderPs(path, 72, 200, 300, true);
    ASSERT_EQ(pages.size(), 1u);
    // JPEG pages asked for in grey, CMYK or YCCK are coded in YCbCr, which
    // the three-component colour image reads.
    const vtest::ImageDiff d = vtest::CompareImages(TopLeft(pages[0], 200, 150), expected, c.Tolerance);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
    // A point below the image has to stay white, which shows that the picture does not spill over
    // the lower half.
    EXPECT_EQ(pages[0].Pixel(100, 200)[0], 255);
    if (c.Compression == 1) KeepToLook(pages[0], "ps_colour_runlength.png");
    if (c.JpegSpace == 4) KeepToLook(pages[0], "ps_colour_dct_ycck.png");
    std::remove(path.c_str());
  }
}

TEST(PsWriter, TwoPagesInOneDocument) {
  VELMORA_REQUIRE_PROGRAMS("gs");
  TIEBitmap a, b;
  FillBilevel(a, 300, 200);
  FillColour(b, 120, 160);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  TMemoryStream s;
  // The document record ties the calls together: begin, then the pages in order, then end. The
  // page count stands in the header although no page was known when the document was begun.
  TIEPSDocumentRec* doc = IEBeginPSDocument(&s, params);
  IEWritePSPage(doc, &s, &a, params, p);
  IEWritePSPage(doc, &s, &b, params, p);
  EXPECT_TRUE(IEEndPSDocument(doc, &s));
  EXPECT_FALSE(aborting);
  const std::string ps = StreamBytes(s);
  EXPECT_NE(ps.find("\r\n%%Pages: 2     \r\n"), std::string::npos);
  EXPECT_NE(ps.find("\r\n%%Page: 1 1\r\n"), std::string::npos);
  EXPECT_NE(ps.find("\r\n%%Page: 2 2\r\n"), std::string::npos);
  // Equal first and last positions mean the trailer occurs once, so no page closes the document on
  // its own. The next check proves that it is there at all.
  EXPECT_EQ(ps.find("%%Trailer"), ps.rfind("%%Trailer"));
  EXPECT_EQ(ps.substr(ps.size() - 23), "%%Trailer\r\nend\r\n%%EOF\r\n");
  ExpectDataCounts(ps);
  const std::string path = Save(ps, "two.ps");
  const std::vector<vtest::RgbaImage> pages = RenderPs(path, 72, 595, 842, false);
  ASSERT_EQ(pages.size(), 2u);
  // Page 1: 300 x 200 fills the width, 396 points high; page 2: 120 x 160
  // is scaled to 595 x 793.
  EXPECT_EQ(pages[0].Pixel(0, 0)[0], 0);
  EXPECT_EQ(pages[0].Pixel(300, 500)[0], 255);
  EXPECT_LT(pages[1].Pixel(10, 10)[0], 50);
  EXPECT_EQ(pages[1].Pixel(10, 800)[0], 255);
  std::remove(path.c_str());
}

TEST(PsWriter, NilDocumentWritesNothing) {
  TMemoryStream s;
  // Ending a null document counts as success and leaves the stream empty.
  EXPECT_TRUE(IEEndPSDocument(nullptr, &s));
  EXPECT_EQ(s.Size(), 0);
}

TEST(PsWriter, ShortWritesSetTheFlag) {
  TIEBitmap b;
  FillColour(b, 50, 40);
  // An unlimited run gives the full length, from which the cut inside the closing %%EOF line is
  // derived. The date has a fixed width, so later runs produce the same number of bytes.
  const std::string full = [&] {
    TIOParamsVals params(nullptr);
    return WritePs(b, params).Bytes;
  }();
  // Cut in the header, in the page lines, in the data and in the trailer.
  for (const int64_t limit : {int64_t(20), int64_t(400), int64_t(2000), int64_t(full.size()) - 5}) {
    TIOParamsVals params(nullptr);
    TLimitedStream s(limit);
    bool aborting = false;
    TIEProgressRec p;
    p.Aborting = &aborting;
    IEWritePSStream(&s, &b, params, p);
    EXPECT_TRUE(aborting) << limit;
  }
}

}  // namespace ps_test_cpp

namespace ps_test_cpp {

// The component saves both formats by file name and by format id; a grey
// work bitmap is written as a colour page.
TEST(PsPdfComponent, SavesByNameAndById) {
  TIEBitmap b;
  b.Allocate(30, 20, ie8g);
  for (int y = 0; y < 20; y++) std::memset(b.Scanline(y), y * 12, 30);
  const struct {
    const char* Ext;
    TIEFileFormatKind Id;
    const char* Start;
    const char* Page;  // a line that tells the page is in colour
  } cases[] = {{".ps", iefPS, "%!PS-Adobe-3.0\r\n", "true 3\r\n"},
               {".eps", iefPS, "%!PS-Adobe-3.0\r\n", "true 3\r\n"},
               {".pdf", iefPDF, "%PDF-1.4\n", "/ColorSpace /DeviceRGB\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ext);
    // The bitmap is declared before the component it is attached to, so it is destroyed after it.
    // Each case works on its own copy of the grey image.
    TIEBitmap work;
    work.Assign(&b);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&work);
    std::filesystem::create_directories(ImagelibTestTempDir());
    const std::string path = ImagelibTestTempDir() + "page" + c.Ext;
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting);
    // Saving by name derives the format from the extension and records it with the path in the
    // parameters. Both .ps and .eps lead to the same format id.
    EXPECT_EQ(io.Params()->FileType, c.Id);
    EXPECT_EQ(io.Params()->FileName, path);
    const std::vector<uint8_t> file = vtest::ReadFileBytes(path);
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.substr(0, std::strlen(c.Start)), c.Start);
    EXPECT_NE(text.find(c.Page), std::string::npos);
    // Nothing reads these formats back.
    io.LoadFromFile(path);
    EXPECT_TRUE(io.Aborting);
    std::remove(path.c_str());

    TMemoryStream s;
    // The failed load has left the flag set, so this save also shows that a new operation clears
    // it and that the attached bitmap can still be written.
    io.SaveToStream(&s, c.Id);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(StreamBytes(s).substr(0, std::strlen(c.Start)), c.Start);
  }
}

// A failed file save leaves no file behind and reports the failure.
TEST(PsPdfComponent, FailedSaveKeepsTheOldFile) {
  TIEBitmap b;
  FillColour(b, 10, 10);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->PDFCompression = 5;
  // Both places an LZW encoder could come from are emptied, the parameters here and the global
  // default below. With either one left, the page might still be coded.
  io.Params()->TIFFLZWEncoder = nullptr;
  const TIETIFFLZWEncodeProc kept = IEDefaultTIFFLZWEncoder;
  IEDefaultTIFFLZWEncoder = nullptr;  // no LZW encoder: the page cannot be coded
  std::filesystem::create_directories(ImagelibTestTempDir());
  const std::string path = ImagelibTestTempDir() + "old.pdf";
  // The temporary stream closes at the end of this statement, so the three bytes are on disk
  // before the save starts.
  std::ofstream(path) << "old";
  io.SaveToFilePDF(path);
  // The default encoder is global, so it is put back before the checks; otherwise later tests in
  // the same process would run without it.
  IEDefaultTIFFLZWEncoder = kept;
  EXPECT_TRUE(io.Aborting);
  const std::vector<uint8_t> file = vtest::ReadFileBytes(path);
  // The old contents have to survive, so the target must not be emptied before the page has been
  // coded.
  EXPECT_EQ(std::string(file.begin(), file.end()), "old");
  std::remove(path.c_str());
}

}  // namespace ps_test_cpp
