// The PDF object model and the PDF writer, checked byte for byte and through
// qpdf, pdfimages, pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/core/iepdf.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib_test_support.h"
#include "pspdf_fixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace pdf_test_cpp {

using namespace pspdf_fixture;

// Runs the object's own Write into memory, so the tests compare exact bytes. The size goes to the
// string constructor because stream data may hold zero bytes, which would end a plain C string
// early.
std::string Written(TIEPDFObject& O) {
  TMemoryStream s;
  O.Write(&s);
  return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
}


TEST(PdfObjects, SyntaxOfEachKind) {
  // Entries come out in the order they were added, one to a line, with the closing brackets on a
  // line of their own unless the dictionary is empty. Values made with new pass to the container,
  // which frees them unless they are marked NotOwned.
  TIEPDFDictionaryObject d;
  d.Add("Type", new TIEPDFNameObject("Catalog"));
  d.Add("Pages", new TIEPDFRefObject(2, 0));
  EXPECT_EQ(Written(d), "<< /Type /Catalog\n/Pages 2 0 R\n>>");
  TIEPDFDictionaryObject empty;
  EXPECT_EQ(Written(empty), "<< >>");

  // Parentheses and backslashes get a backslash in front, and control characters become a
  // backslash and a letter. A PDF reader takes a raw carriage return inside a string for a line
  // feed, so without the escape that character would be lost.
  TIEPDFStringObject str(std::string("a(b)\\c\n") + "\b\t\f\r");
  EXPECT_EQ(Written(str), "(a\\(b\\)\\\\c\\n\\b\\t\\f\\r)");

  // A byte that may not stand in a name becomes # and two hex digits: the space, 0x20, gives #20,
  // and 0x7F and 0x80 give #7F and #80. The tilde, 0x7E, still goes out as it is.
  const struct {
    std::string Name, Text;
  } names[] = {{"Image 1", "/Image#201"}, {"a#b/c~!", "/a#b/c~!"}, {std::string("x\x7f\x80", 3), "/x#7F#80"}};
  for (const auto& n : names) {
    TIEPDFNameObject o(n.Name);
    EXPECT_EQ(Written(o), n.Text);
  }

  // Each item is followed by a space, the last one too, so a filled array ends in a space and a
  // bracket while an empty one is just the two brackets.
  TIEPDFArrayObject two;
  two.Items.push_back(new TIEPDFNumericObject(595));
  two.Items.push_back(new TIEPDFBooleanObject(false));
  EXPECT_EQ(Written(two), "[595 false ]");
  TIEPDFArrayObject none;
  EXPECT_EQ(Written(none), "[]");
  TIEPDFBooleanObject t(true);
  EXPECT_EQ(Written(t), "true");
}

TEST(PdfObjects, NumbersUseADotWhateverTheLocale) {
  // The separator is global to the process, so it has to be put back for the tests that follow.
  // The checks in between are EXPECTs, which carry on after a failure and so still reach the line
  // that restores it.
  const char kept = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = ',';
  TIEPDFNumericObject half(0.5), whole(595), negative(-12.25);
  EXPECT_EQ(Written(half), "0.5");
  EXPECT_EQ(Written(whole), "595");
  EXPECT_EQ(Written(negative), "-12.25");
  FormatSettings.DecimalSeparator = kept;
}

TEST(PdfObjects, StreamLengthFollowsItsData) {
  std::vector<uint8_t> data(100, 7);
  TIEPDFStreamObject s(data.data(), 100);
  // The length counts the 100 data bytes alone; the line end before endstream is not part of it.
  EXPECT_EQ(Written(s), "<< /Length 100\n>>\nstream\n" + std::string(100, '\7') + "\nendstream");
  // Whatever the entry held before is replaced in place.
  TIEPDFStreamObject e;
  // Filter is added once the object exists and the data is filled in later still, yet Length is
  // written first and reads 3. So the number is worked out when the object is written, not when it
  // is made.
  e.Dictionary->Add("Filter", new TIEPDFNameObject("X"));
  e.Data.assign(3, 'q');
  EXPECT_EQ(Written(e), "<< /Length 3\n/Filter /X\n>>\nstream\nqqq\nendstream");
}

TEST(PdfObjects, NumberingPagesAndTrailer) {
  // An object's number is its place in the list, counted from 1: catalog 1, resources 2, the
  // number object 3, the two pages 4 and 5, the page tree 6. The references expected below all
  // rest on this order of calls.
  TIEPDFObjectList objects, pages;
  TIEPDFDictionaryObject* catalog = IEPDFCreateCatalog(objects);
  EXPECT_EQ(catalog->ObjectNumber, 1);
  auto* res = new TIEPDFDictionaryObject;
  IEPDFAddObject(objects, res);
  auto* third = new TIEPDFNumericObject(1);
  IEPDFAddObject(objects, third);
  EXPECT_EQ(third->ObjectNumber, 3);

  auto* box = new TIEPDFArrayObject;
  // The last argument is the number of the content object, here 3. The resources are written as a
  // reference and the box in place; a null resource dictionary leaves the entry out, as the second
  // page shows.
  TIEPDFDictionaryObject* p1 = IEPDFCreatePage(objects, pages, res, box, 3);
  TIEPDFDictionaryObject* p2 = IEPDFCreatePage(objects, pages, nullptr, new TIEPDFArrayObject, 3);
  EXPECT_EQ(Written(*p2), "<< /Type /Page\n/MediaBox []\n/Contents 3 0 R\n>>");
  EXPECT_EQ(Written(*p1), "<< /Type /Page\n/Resources 2 0 R\n/MediaBox []\n/Contents 3 0 R\n>>");
  // This call has to come after the last page. It counts the pages, lists them as Kids, and adds
  // Parent to each page and Pages to the catalog, so the text of the first page differs before and
  // after it.
  TIEPDFDictionaryObject* root = IEPDFCreatePages(objects, pages);
  EXPECT_EQ(root->ObjectNumber, 6);
  EXPECT_EQ(Written(*root), "<< /Type /Pages\n/Kids [4 0 R 5 0 R ]\n/Count 2\n>>");
  EXPECT_EQ(Written(*p1), "<< /Type /Page\n/Resources 2 0 R\n/MediaBox []\n/Contents 3 0 R\n/Parent 6 0 R\n>>");
  EXPECT_EQ(Written(*catalog), "<< /Type /Catalog\n/Pages 6 0 R\n>>");

  TMemoryStream s;
  s.WriteBuffer("junk", 4);  // the document starts where the stream stands
  IEPDFWriteHeader(&s);
  // The second line is a comment of four bytes above 127, the usual sign to transfer tools that
  // the file is binary and its line ends must not be converted.
  EXPECT_EQ(StreamBytes(s).substr(4), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  IEPDFWriteObjects(&s, objects);
  const std::string all = StreamBytes(s);
  // Writing the objects fills in each Offset. It counts from the start of the stream, so the four
  // junk bytes are included and it can index the whole buffer directly.
  for (TIEPDFObject* o : objects) {
    const std::string head = std::to_string(o->ObjectNumber) + " 0 obj\n";
    EXPECT_EQ(all.substr(size_t(o->Offset), head.size()), head);
  }
  EXPECT_NE(all.find("3 0 obj\n1\nendobj\n"), std::string::npos);
  const int64_t x = s.Position();
  // The cross-reference table begins at the position taken just before, and startxref must repeat
  // that number. The resource dictionary serves here as the information object, which gives the
  // reference 2 0 R.
  IEPDFWriteTrailer(&s, objects, res);
  const std::string trailer = StreamBytes(s).substr(size_t(x));
  std::string expect = "xref\n0 7\n0000000000 65535 f \n";
  for (TIEPDFObject* o : objects) {
    char entry[32];
    // A cross-reference entry is exactly 20 bytes long, with the space before the line end: 10
    // digits, a space, 5 digits, a space, the letter, a space and the newline. Readers rely on
    // this to jump straight to an entry.
    std::snprintf(entry, sizeof entry, "%010d 00000 n \n", o->Offset);
    expect += entry;
  }
  expect += "trailer\n<< /Size 7\n/Root 1 0 R\n/Info 2 0 R\n>>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
  EXPECT_EQ(trailer, expect);
  // The lists do not free what they hold. The pages list has the same pointers as this one, so
  // freeing through both would delete each page twice.
  for (size_t i = objects.size(); i-- > 0;) delete objects[i];
}

TEST(PdfObjects, ContainersSkipWhatTheyDoNotOwn) {
  // Two containers hold the same object and both are destroyed at the end of the block. Each must
  // see the flag and leave the object alone, so that it can still be written afterwards.
  TIEPDFNumericObject shared(1);
  shared.NotOwned = true;
  {
    TIEPDFArrayObject a;
    a.Items.push_back(&shared);
    TIEPDFDictionaryObject d;
    d.Add("S", &shared);
  }  // the sanitizer reports a free of the stack object otherwise
  EXPECT_EQ(Written(shared), "1");
}

TEST(PadLeft, FillsToLength) {
  // The result string is used twice. The second call replaces the earlier text instead of adding
  // to it, and input longer than the width, 7 characters against 6, is kept whole and not cut.
  std::string r;
  IEPadLeft("123", 6, '0', r);
  EXPECT_EQ(r, "000123");
  IEPadLeft("1234567", 6, '0', r);
  EXPECT_EQ(r, "1234567");
}

// ---------------------------------------------------------------------------
// The writer

TWritten WritePdf(TIEBitmap& B, TIOParamsVals& Params) { return WriteWith(IEWritePDFStream, B, Params); }

// The first page rendered by poppler at Dpi. Its cairo output is used:
// the splash output of pdftoppm moves some edges of 1-bit and 8-bit images
// by one pixel even when the image is drawn at its own size.
vtest::RgbaImage Render(const std::string& Path, double Dpi) {
  // With -singlefile pdftocairo adds .png to the name itself, so the name passed has no extension.
  // Antialiasing is off because blended edge pixels would spoil an exact comparison.
  const std::string out = Path + ".render";
  const vtest::CommandResult r = vtest::RunCommand("pdftocairo -png -singlefile -antialias none -f 1 -l 1 -r " +
                                                       std::to_string(int(Dpi)) + " '" + Path + "' '" + out + "'",
                                                   120000);
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  // The failure is already recorded; an empty image is returned so that no missing file is read.
  if (!r.Ok()) return {};
  vtest::RgbaImage image = vtest::ReadPng(out + ".png");
  std::remove((out + ".png").c_str());
  return image;
}

// The first page rendered by Ghostscript at Dpi, grey.
vtest::RgbaImage RenderGs(const std::string& Path, double Dpi) {
  // The picture comes back on standard output, so -q is needed to keep Ghostscript's messages out
  // of the bytes that are parsed as an image. The resolution is cut to a whole number.
  const vtest::CommandResult r = vtest::RunCommand(
      "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -dFirstPage=1 -dLastPage=1 -r" + std::to_string(int(Dpi)) +
          " -sOutputFile=- '" + Path + "'",
      120000);
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  if (!r.Ok()) return {};
  return vtest::ParseNetpbm(r.Stdout);
}

// The image line of pdfimages -list for page 1: type, width, height, colour,
// components, bits per component, encoding.
std::vector<std::string> ImageList(const std::string& Path) {
  const std::string out = Tool("pdfimages -list '" + Path + "'");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    const size_t e = out.find('\n', at);
    lines.push_back(out.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) break;
    at = e + 1;
  }
  // The first two lines are the column titles and a rule, so the first image is the third line.
  // With no image the result is empty, and the caller's comparison fails instead of reading past
  // the end.
  if (lines.size() < 3) return {};
  std::vector<std::string> fields;
  std::istringstream in(lines[2]);
  for (std::string f; in >> f;) fields.push_back(f);
  if (fields.size() < 10) return {};
  // Fields 0 and 1 are the page and image numbers and are skipped; what follows the encoding is
  // dropped.
  return {fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8]};
}

// The image dictionary's entries between Length and ColorSpace.
void ExpectFilter(const std::string& Pdf, const std::string& Filter) {
  const size_t at = Pdf.find("/Subtype /Image\n/Length ");
  ASSERT_NE(at, std::string::npos);
  // The subtype line is 16 characters long with its newline, so the search starts at Length and
  // finds the end of that line. This relies on the writer putting the filter entries between
  // Length and ColorSpace.
  const size_t from = Pdf.find('\n', at + 16) + 1;
  const size_t to = Pdf.find("/ColorSpace", from);
  const std::string entries = Pdf.substr(from, to - from);
  // An empty expectation is compared with the whole text, since a prefix of no characters would
  // match any filter. Otherwise the start is enough, because the decode parameters run on with
  // values that depend on the image.
  if (Filter.empty()) { EXPECT_EQ(entries, ""); }
  else { EXPECT_EQ(entries.substr(0, Filter.size()), Filter); }
}

TEST(PdfWriter, BilevelPagesRenderExactly) {
  VELMORA_REQUIRE_PROGRAMS("qpdf", "pdfimages", "gs");
  TIEBitmap b;
  // This is twice 595 by 842, the default page in points, so at 144 dpi, two pixels to a point,
  // one image pixel falls on one page pixel.
  FillBilevel(b, 1190, 1684);
  const vtest::RgbaImage expected = IEBitmapToRgba(b);
  const struct {
    uint8_t Compression;
    const char* Encoding;
    const char* Filter;  // the filter entries, empty for none
  } cases[] = {{0, "image", ""},
               {1, "image", "/Filter [/RunLengthDecode ]\n"},
               {2, "ccitt", "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n"},
               {3, "ccitt", "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n"},
               {4, "ccitt", "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n"},
               {5, "image", "/Filter /LZWDecode\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Compression));
    TIOParamsVals params(nullptr);
    params.PDFCompression = c.Compression;
    // A wrong depth is set on purpose: the writer has to put back the depth and sample count it
    // really wrote, 1 and 1 for a bilevel image.
    params.BitsPerSample = 8;
    const TWritten pdf = WritePdf(b, params);
    ASSERT_FALSE(pdf.Aborting);
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(params.SamplesPerPixel, 1);
    // Values 3 and 4 both give K 1 in the file, and the writer stores 3 in the parameters for
    // either.
    if (c.Compression == 4) { EXPECT_EQ(params.PDFCompression, 3); }
    const std::string path = Save(pdf.Bytes, "bilevel" + std::to_string(c.Compression) + ".pdf");
    Tool("qpdf --check '" + path + "'");
    const std::vector<std::string> list = ImageList(path);
    const std::vector<std::string> want = {"image", "1190", "1684", "gray", "1", "1", c.Encoding};
    EXPECT_EQ(list, want);
    ExpectFilter(pdf.Bytes, c.Filter);
    // Ghostscript draws the default page at 144 dpi pixel for pixel; poppler
    // is exact when the image is drawn at its own size.
    const vtest::RgbaImage page = RenderGs(path, 144);
    EXPECT_EQ(page.Width, 1190);
    EXPECT_EQ(page.Height, 1684);
    EXPECT_TRUE(vtest::CompareImages(page, expected).DifferentPixels == 0)
        << vtest::CompareImages(page, expected).Describe();
    // The page now has as many points as the image has pixels, so at 72 dpi, one pixel to a point,
    // the image is drawn at its own size.
    TIOParamsVals own(nullptr);
    own.PDFCompression = c.Compression;
    own.PDFPageWidth = 1190;
    own.PDFPageHeight = 1684;
    const std::string path2 = Save(WritePdf(b, own).Bytes, "bilevel_own.pdf");
    const vtest::RgbaImage poppler = Render(path2, 72);
    EXPECT_TRUE(vtest::CompareImages(poppler, expected).DifferentPixels == 0)
        << vtest::CompareImages(poppler, expected).Describe();
    std::remove(path2.c_str());
    if (c.Compression == 2) KeepToLook(page, "pdf_bilevel_g4.png");
    std::remove(path.c_str());
  }
}

TEST(PdfWriter, DefaultBilevelImageDictionaryAndContent) {
  TIEBitmap b;
  FillBilevel(b, 1190, 1684);
  // Untouched parameters give compression 2, seen as K -1. The numbers below follow the writer's
  // order: catalog 1, resources 2, image 3, content 4, page 5, page tree 6, information 7.
  TIOParamsVals params(nullptr);
  const std::string pdf = WritePdf(b, params).Bytes;
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  EXPECT_NE(pdf.find("1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(pdf.find("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>\nendobj\n"),
            std::string::npos);
  const size_t img = pdf.find("3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length ");
  ASSERT_NE(img, std::string::npos);
  // The image's length depends on the coder and is left out of the check, so the dictionary is
  // matched in two parts, the second searched for from where the first was found.
  EXPECT_NE(pdf.find("/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 1190\n/Rows 1684\n"
                     "/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n"
                     "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 1190\n/Height 1684\n>>\nstream\n",
                     img),
            std::string::npos);
  // A PDF image fills a unit square, and the cm line stretches it to the page of 595 by 842
  // points. Length 30 is 2 bytes for the q line, 19 for cm, 8 for Do and 1 for Q.
  EXPECT_NE(pdf.find("4 0 obj\n<< /Length 30\n>>\nstream\nq\n595 0 0 842 0 0 cm\n/lm1 Do\nQ\nendstream\nendobj\n"),
            std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n"
                     "/Parent 6 0 R\n>>\nendobj\n"),
            std::string::npos);
  // Empty information strings leave only the creation date.
  const size_t info = pdf.find("7 0 obj\n<< /CreationDate (D:");
  ASSERT_NE(info, std::string::npos);
  // The text searched for is 28 characters long and the date has 14 digits, year to second. The
  // digits come from the clock, so the check is on what follows them: the string closes at once
  // and no other entry comes after.
  EXPECT_EQ(pdf.substr(info + 28 + 14, 12), ")\n>>\nendobj\n");
  // Size is one more than the highest object number, 7, because the free entry 0 counts too.
  EXPECT_NE(pdf.find("trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n"), std::string::npos);
}

TEST(PdfWriter, ColourPagesRenderExactlyOrWithinJpegTolerance) {
  VELMORA_REQUIRE_PROGRAMS("qpdf", "pdfimages", "gs");
  TIEBitmap b;
  FillColour(b, 200, 150);
  const vtest::RgbaImage expected = IEBitmapToRgba(b);
  // Compression 2, a fax coding for bilevel images, leaves a colour image without a filter. JPEG
  // loses detail, so its rows allow a difference of 12, while the others must match exactly.
  const struct {
    uint8_t Compression, JpegSpace;
    const char* Colour;
    const char* Encoding;
    const char* Filter;
    int Tolerance;
  } cases[] = {{0, 2, "rgb", "image", "", 0},
               {2, 2, "rgb", "image", "", 0},
               {5, 2, "rgb", "image", "/Filter /LZWDecode\n", 0},
               {4, 2, "rgb", "jpeg", "/Filter /DCTDecode\n", 12},
               {4, 3, "rgb", "jpeg", "/Filter /DCTDecode\n", 12},
               {4, 4, "rgb", "jpeg", "/Filter /DCTDecode\n", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Compression) + "/" + std::to_string(c.JpegSpace));
    TIOParamsVals params(nullptr);
    params.PDFCompression = c.Compression;
    params.JPEGColorSpace = c.JpegSpace;
    // One point to a pixel again, on a page twice as high as the image. The image keeps its shape
    // at the top, and rows 150 to 299 stay empty.
    params.PDFPageWidth = 200;
    params.PDFPageHeight = 300;
    const TWritten pdf = WritePdf(b, params);
    ASSERT_FALSE(pdf.Aborting);
    EXPECT_EQ(params.JPEGColorSpace, c.JpegSpace);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    const std::string path = Save(pdf.Bytes, "colour.pdf");
    Tool("qpdf --check '" + path + "'");
    const std::vector<std::string> want = {"image", "200", "150", c.Colour, "3", "8", c.Encoding};
    EXPECT_EQ(ImageList(path), want);
    ExpectFilter(pdf.Bytes, c.Filter);
    const vtest::RgbaImage page = Render(path, 72);
    EXPECT_EQ(page.Height, 300);
    const vtest::ImageDiff d = vtest::CompareImages(TopLeft(page, 200, 150), expected, c.Tolerance);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
    if (c.Compression != 4) {
      // Below the image the page is blank.
      EXPECT_EQ(page.Pixel(100, 200)[0], 255);
    }
    if (c.Compression == 5) KeepToLook(page, "pdf_colour_lzw.png");
    if (c.JpegSpace == 4) KeepToLook(page, "pdf_colour_dct_ycck.png");
    std::remove(path.c_str());
  }
}

TEST(PdfWriter, GreyJpegIsDeviceGray) {
  VELMORA_REQUIRE_PROGRAMS("pdfimages");
  TIEBitmap b;
  FillColour(b, 64, 48);
  TIOParamsVals params(nullptr);
  params.PDFCompression = 4;
  // The bitmap is in colour, but this JPEG colour space makes the coder store one component, and
  // the PDF must then name a grey colour space to match.
  params.JPEGColorSpace = 1;
  const TWritten pdf = WritePdf(b, params);
  const std::string path = Save(pdf.Bytes, "grey.pdf");
  const std::vector<std::string> want = {"image", "64", "48", "gray", "1", "8", "jpeg"};
  EXPECT_EQ(ImageList(path), want);
  std::remove(path.c_str());
}

TEST(PdfWriter, TwoPagesShareOneResourceDictionary) {
  VELMORA_REQUIRE_PROGRAMS("qpdf", "pdfinfo", "pdfimages");
  TIEBitmap a, b;
  FillBilevel(a, 300, 200);
  FillColour(b, 120, 160);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  TIEPDFDocumentRec* doc = IEBeginPDFDocument();
  IEWritePDFPage(doc, &a, params, p);
  IEWritePDFPage(doc, &b, params, p);
  TMemoryStream s;
  IEEndPDFDocument(doc, &s, params);
  const std::string pdf = StreamBytes(s);
  // Each page adds an image, its content and the page itself: 3, 4, 5 and then 6, 7, 8. Both
  // images are listed in the one resource dictionary, object 2, and the page tree points to 5 and
  // 8.
  EXPECT_NE(pdf.find("/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"), std::string::npos);
  EXPECT_NE(pdf.find("/Kids [5 0 R 8 0 R ]\n/Count 2\n"), std::string::npos);
  EXPECT_NE(pdf.find("/lm2 Do"), std::string::npos);
  const std::string path = Save(pdf, "two.pdf");
  Tool("qpdf --check '" + path + "'");
  EXPECT_NE(Tool("pdfinfo '" + path + "'").find("Pages:           2"), std::string::npos);
  std::remove(path.c_str());
}

TEST(PdfWriter, InformationStringsKeepTheirCharacters) {
  VELMORA_REQUIRE_PROGRAMS("qpdf", "pdfinfo", "pdfimages");
  TIEBitmap b;
  FillBilevel(b, 40, 30);
  TIOParamsVals params(nullptr);
  // Unbalanced parentheses and backslashes test the escaping, since an unescaped closing
  // parenthesis would end the string early. Each doubled backslash here is a single one in memory.
  params.PDFTitle = "Frame (draft) \\ 2";
  params.PDFAuthor = "A) B(";
  params.PDFSubject = "back\\slash";
  params.PDFKeywords = "k1, k2";
  params.PDFCreator = "Velmora";
  params.PDFProducer = "P\\(x)";
  const std::string path = Save(WritePdf(b, params).Bytes, "info.pdf");
  Tool("qpdf --check '" + path + "'");
  const std::string info = Tool("pdfinfo '" + path + "'");
  // The newline at the end of each text makes sure that nothing follows the value.
  for (const char* line : {"Title:           Frame (draft) \\ 2\n", "Subject:         back\\slash\n",
                           "Keywords:        k1, k2\n", "Author:          A) B(\n", "Creator:         Velmora\n",
                           "Producer:        P\\(x)\n"})
    EXPECT_NE(info.find(line), std::string::npos) << line << info;
  std::remove(path.c_str());
}

TEST(PdfWriter, NilDocumentWritesNothing) {
  TMemoryStream s;
  TIOParamsVals params(nullptr);
  IEEndPDFDocument(nullptr, &s, params);
  EXPECT_EQ(s.Size(), 0);
}

TEST(PdfWriter, ShortWritesSetTheFlag) {
  TIEBitmap b;
  FillColour(b, 50, 40);
  // A limit of 10 stops inside the 15-byte header. The uncompressed pixels alone take 50 * 40 * 3
  // = 6000 bytes, so even 5000 is too few. The failure shows in the flag and not as an exception.
  for (const int64_t limit : {10, 300, 5000}) {
    TIOParamsVals params(nullptr);
    TLimitedStream s(limit);
    bool aborting = false;
    TIEProgressRec p;
    p.Aborting = &aborting;
    IEWritePDFStream(&s, &b, params, p);
    EXPECT_TRUE(aborting) << limit;
  }
  TIOParamsVals params(nullptr);
  TLimitedStream s(100);
  TIEPDFDocumentRec* doc = IEBeginPDFDocument();
  // Called directly, the closing step lets the write error through. Even a document without pages
  // needs more than 100 bytes.
  EXPECT_THROW(IEEndPDFDocument(doc, &s, params), EWriteError);
}

TEST(PdfWriter, OtherPixelFormatsAreWrittenAsColour) {
  VELMORA_REQUIRE_PROGRAMS("pdfimages");
  TIEBitmap b;
  b.Allocate(10, 10, ie8g);
  // The grey steps run from 0 to 180 and so fit a byte. The bitmap must still be 8-bit grey after
  // it was written as colour.
  for (int y = 0; y < 10; y++) std::memset(b.Scanline(y), y * 20, 10);
  TIOParamsVals params(nullptr);
  const std::string path = Save(WritePdf(b, params).Bytes, "grey8.pdf");
  const std::vector<std::string> want = {"image", "10", "10", "rgb", "3", "8", "image"};
  EXPECT_EQ(ImageList(path), want);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  std::remove(path.c_str());
}

}  // namespace pdf_test_cpp
