// The TIFF reader against files written by tiffcp at test time from small
// sources of each pixel layout: every compression, strips and tiles, contig
// and planar, both byte orders, several pages; each page compared with
// ImageMagick. Also the tags of every corpus file against tiffdump and the
// page counts against tiffinfo, and a contact sheet of what was decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/tiff_fixture.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace tiff_matrix_test_cpp {

using tiff_fixture::TiffBuilder;

// The plain and the file-backed runs of the tests go at the same time: each
// has its own folder.
std::string Folder() {
  // Only a value beginning with 1 selects the file-backed folder; an unset, empty or other value
  // gives the plain one.
  const char* fileBacked = std::getenv("VELMORA_IMAGELIB_FILE_BACKED");
  const std::string dir =
      std::string(VELMORA_BUILD_DIR) + (fileBacked && *fileBacked == '1' ? "/tiff_matrix_file_backed/" : "/tiff_matrix/");
  // Creating a folder that already exists does nothing, so every test can call this again. The
  // returned path ends in a slash, and callers append file names to it directly.
  std::filesystem::create_directories(dir);
  return dir;
}

// Replaces the file as a whole. The temporary stream closes at the end of the statement, so a
// program started afterwards finds the bytes on disk; binary mode keeps newline bytes unchanged.
void Save(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
}

// A source of W x H pixels in one uncompressed strip.
std::string Source(uint32_t S, uint32_t B, uint32_t P, bool Palette = false, bool Alpha = false) {
  // Neither side is a multiple of a tile side, so tiled copies have partly filled tiles at the
  // right and bottom edges. At 1 bit a row of 37 pixels takes 5 bytes with 3 padding bits.
  const uint32_t w = 37, h = 23;
  TiffBuilder b;
  std::vector<uint8_t> d;
  // Seeding from the layout gives the same noise on each run: three samples of 8 bits with
  // photometric 2 use seed 382.
  TestRng rng(S * 100 + B * 10 + P);
  const int64_t rowBits = int64_t(w) * S * B;
  for (uint32_t y = 0; y < h; y++) {
    // Each row starts on a byte boundary, so its bits are rounded up: 37 samples of 4 bits are 148
    // bits, or 19 bytes. The zero fill matters because the loop below only sets bits.
    std::vector<uint8_t> row(size_t((rowBits + 7) / 8), 0);
    for (uint32_t x = 0; x < w; x++)
      for (uint32_t s = 0; s < S; s++) {
        // Smooth ramps with a little noise, so predictors and JPEG see photos.
        uint32_t v = ((x * 7 + y * 5 + s * 60) % 256) ^ (rng.Byte() & 3);
        // Keeps the top bits of the 8-bit value, so the ramp still covers the whole range: 0xB7
        // becomes 0xB at 4 bits and 1 at 1 bit.
        if (B < 8) v >>= (8 - B);
        if (B == 16) v = v << 8 | ((x * 37 + y * 11) & 255);  // low bytes unlike the high ones
        // Position of the sample's first bit within the row. Sample 1 of pixel 2 in 8-bit RGB
        // starts at bit (2 * 3 + 1) * 8 = 56, which is byte 7.
        const int64_t bit = (int64_t(x) * S + s) * B;
        for (uint32_t k = 0; k < B; k++)
          if ((v >> (B - 1 - k)) & 1) row[size_t((bit + k) / 8)] |= uint8_t(0x80 >> ((bit + k) % 8));
      }
    d.insert(d.end(), row.begin(), row.end());
  }
  // The pixels go in before the directory because the StripOffsets entry needs their offset. After
  // the 8-byte header that offset is 8.
  const uint32_t at = b.AddData(d);
  std::vector<uint8_t> bits;
  // BitsPerSample holds one value for each sample. One value takes 2 bytes and sits inside the
  // entry; three take 6 bytes, so AddIFD stores them out of line.
  for (uint32_t s = 0; s < S; s++) {
    const auto one = b.U16s({B});
    bits.insert(bits.end(), one.begin(), one.end());
  }
  // RowsPerStrip (278) equals the height, which makes the whole picture a single strip with one
  // offset (273) and one byte count (279).
  std::vector<tiff_fixture::Entry> e = {b.Long(256, {w}), b.Long(257, {h}), b.Raw(258, 3, S, bits),
                                        b.Short(259, {1}), b.Short(262, {P}), b.Long(273, {at}),
                                        b.Short(277, {S}), b.Long(278, {h}), b.Long(279, {uint32_t(d.size())})};
  if (Palette) {
    std::vector<uint8_t> map;
    // A ColorMap lists all reds, then all greens, then all blues, so 8-bit samples need 3 * 256 =
    // 768 values.
    const uint32_t n = 1u << B;
    for (uint32_t c = 0; c < 3; c++)
      for (uint32_t i = 0; i < n; i++) {
        // Multiplying by 257 repeats the byte in both halves of the 16-bit value: entry 1 of red
        // is 97 * 257 = 0x6161. Either half then gives the same 8-bit colour.
        const auto v = b.U16s({((i * (c + 1) * 97) % 256) * 257});
        map.insert(map.end(), v.begin(), v.end());
      }
    e.push_back(b.Raw(320, 3, 3 * n, map));
  }
  // ExtraSamples value 2 declares the last sample as unassociated alpha, so the colours are not
  // premultiplied.
  if (Alpha) e.push_back(b.Short(338, {2}));
  // TIFF wants the entries in ascending tag order, and AddIFD writes them in the order it gets
  // them.
  std::sort(e.begin(), e.end(), [](const auto& a, const auto& c) { return a.Tag < c.Tag; });
  b.AddIFD(e);
  return b.Str();
}

// Image stays empty when Aborting is set, so callers test the flag before they compare pictures.
struct TDecoded {
  bool Aborting = false;
  int32_t Pages = 0;
  vtest::RgbaImage Image;
};

// Loads one page with a fresh bitmap and fresh parameters, so no state passes from one call to the
// next. Page counts from 0 and has to be set before the load; Pages takes the loader's return
// value, which the multi-page test expects to be the page total.
TDecoded Decode(const std::string& Path, int32_t Page = 0) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->TIFFPageIndex = Page;
  TDecoded d;
  d.Pages = io.LoadFromFileTIFF(Path);
  d.Aborting = io.Aborting;
  if (!d.Aborting) d.Image = IEBitmapToRgba(b);
  return d;
}

// Returns the largest difference of any channel, alpha included. Pictures of different size give
// 1000, more than two bytes can differ by, so they fail any tolerance used here and the loop can
// index both pixel arrays alike.
int Difference(const vtest::RgbaImage& A, const vtest::RgbaImage& B) {
  if (A.Width != B.Width || A.Height != B.Height) return 1000;
  int worst = 0;
  for (size_t i = 0; i < A.Pixels.size(); i++) worst = std::max(worst, std::abs(A.Pixels[i] - B.Pixels[i]));
  return worst;
}

// Tiles of the decoded pages, for the contact sheet.
std::vector<vtest::RgbaImage>& Sheet() {
  // One list for the whole process: pages added by the layout test are still there when the corpus
  // test writes the sheet.
  static std::vector<vtest::RgbaImage> tiles;
  return tiles;
}

void WriteSheet(const std::string& Name) {
  if (!Sheet().empty()) vtest::WritePng(Folder() + Name, vtest::ContactSheet(Sheet(), 64, 12));
}


// Writes each source once, has tiffcp convert it to every fitting pair of compression and layout,
// and decodes each result. A result is then expected to be refused (planar layouts that are not
// placed), compared with the plain CMYK decode, or compared with ImageMagick.
TEST(TiffMatrix, TiffcpLayoutsMatchImageMagick) {
  VELMORA_REQUIRE_PROGRAMS("tiffcp", "tiffdump", "tiffinfo");
  struct Src {
    const char* Name;
    uint32_t S, B, P;
    bool Palette, Alpha, Bilevel, Jpeg;
  } sources[] = {
      {"grey8", 1, 8, 1, false, false, false, true}, {"grey4", 1, 4, 1, false, false, false, false},
      {"grey2", 1, 2, 1, false, false, false, false}, {"grey16", 1, 16, 1, false, false, false, false},
      {"bilevel", 1, 1, 0, false, false, true, false}, {"bilevel_mb", 1, 1, 1, false, false, true, false},
      {"palette8", 1, 8, 3, true, false, false, false},
      {"palette4", 1, 4, 3, true, false, false, false}, {"rgb8", 3, 8, 2, false, false, false, true},
      {"rgb16", 3, 16, 2, false, false, false, false}, {"rgba8", 4, 8, 2, false, true, false, false},
      {"cmyk8", 4, 8, 5, false, false, false, false},
  };
  // The names are tiffcp's -c arguments: the :2 suffix asks for the horizontal predictor, and
  // g3:2d for two-dimensional Group 3 coding.
  const std::vector<std::string> compressions = {"none", "lzw", "lzw:2", "zip", "zip:2", "packbits", "jpeg", "g3",
                                                 "g3:2d", "g4"};
  const std::string dir = Folder();
  int checked = 0;
  for (const Src& s : sources) {
    const std::string src = dir + s.Name + ".tif";
    Save(src, Source(s.S, s.B, s.P, s.Palette, s.Alpha));
    for (const std::string& c : compressions) {
      // Among the names above only g3, g3:2d and g4 begin with g.
      const bool fax = c[0] == 'g';
      // Bilevel sources take everything except jpeg, the others everything except the fax codings.
      // For bilevel with lzw the first test is true, but the bracket is true as well, so the pair
      // is kept.
      if (fax != s.Bilevel && !(s.Bilevel && !fax && c != "jpeg")) continue;
      if (c == "jpeg" && !s.Jpeg) continue;
      // Strips, 16 x 16 tiles, separate planes, big-endian, and little-endian with 32 x 16 tiles.
      // A 37 x 23 picture needs 3 x 2 of the square tiles and 2 x 2 of the wide ones.
      for (const char* layout : {"-s", "-t -w 16 -l 16", "-p separate", "-B", "-L -t -w 32 -l 16"}) {
        // Compression and layout both go into the name so that no result overwrites another; grey8
        // with lzw:2 and -s becomes grey8_lzw_2-s.
        std::string name = std::string(s.Name) + "_" + c + layout;
        for (char& ch : name)
          if (ch == ' ' || ch == ':') ch = '_';
        const std::string out = dir + name + ".tif";
        const auto r = vtest::RunCommand("tiffcp -c " + c + " " + layout + " -r 5 " + vtest::ShellQuote(src) + " " +
                                         vtest::ShellQuote(out) + " 2>&1");
        if (r.ExitCode != 0) continue;  // a combination tiffcp does not write
        const TDecoded ours = Decode(out);
        // With one sample per pixel there is only one plane, so separate and contiguous storage
        // are the same and the page must decode normally.
        const bool planar = std::string(layout).find("separate") != std::string::npos && s.S > 1;
        // Of the sources with several samples only rgb8 is placed when planar; rgb16, rgba8 and
        // cmyk8 must set the abort flag.
        if (planar && !(s.P == 2 && s.B == 8 && s.S == 3)) {
          EXPECT_TRUE(ours.Aborting) << name << ": a planar layout that is not placed";
          continue;
        }
        ASSERT_FALSE(ours.Aborting) << name;
        Sheet().push_back(ours.Image);
        checked++;
        if (s.P == 5) {
          // ImageMagick hands CMYK out as ink, not as RGB: every layout
          // must decode like the plain strip instead.
          static std::map<std::string, vtest::RgbaImage> plain;
          // The loops begin with none and -s, so when tiffcp writes that pair the uncompressed
          // strips become the reference. The first picture is compared with itself, the later ones
          // with it.
          if (!plain.count(s.Name)) plain[s.Name] = ours.Image;
          EXPECT_EQ(Difference(ours.Image, plain[s.Name]), 0) << name;
          continue;
        }
        std::string why;
        const auto peer = vtest::PeerDecode("imagemagick", out, &why);
        ASSERT_TRUE(peer) << name << ": " << why;
        // The high byte of 16-bit samples against ImageMagick's rounding,
        // and JPEG decoders that may round apart.
        const int tolerance = c == "jpeg" ? 3 : s.B == 16 || s.Palette ? 1 : 0;
        // The jpeg case is chosen first, so grey8 as jpeg may differ by 3, rgb16 and the palettes
        // by 1, and the rest must match exactly.
        EXPECT_LE(Difference(ours.Image, *peer), tolerance) << name;
      }
    }
  }
  // Combinations tiffcp refuses are skipped silently, so this floor catches a run in which almost
  // nothing was compared.
  EXPECT_GT(checked, 100);
}

TEST(TiffMatrix, MultiPageAndDeflateCode32946) {
  VELMORA_REQUIRE_PROGRAMS("tiffcp");
  const std::string dir = Folder();
  Save(dir + "p_grey.tif", Source(1, 8, 1));
  Save(dir + "p_rgb.tif", Source(3, 8, 2));
  Save(dir + "p_bi.tif", Source(1, 1, 0));
  const std::string multi = dir + "multi.tif";
  // tiffcp writes its inputs as pages in argument order, which is why page p can be compared with
  // singles[p] below.
  ASSERT_EQ(vtest::RunCommand("tiffcp -c lzw " + dir + "p_grey.tif " + dir + "p_rgb.tif " + dir + "p_bi.tif " + multi)
                .ExitCode,
            0);
  const char* singles[] = {"p_grey.tif", "p_rgb.tif", "p_bi.tif"};
  for (int p = 0; p < 3; p++) {
    const TDecoded page = Decode(multi, p);
    ASSERT_FALSE(page.Aborting) << p;
    EXPECT_EQ(page.Pages, 3);
    const TDecoded single = Decode(dir + singles[p]);
    EXPECT_EQ(Difference(page.Image, single.Image), 0) << p;
  }
  // A zip:2 file whose Compression entry says 32946 decodes alike.
  const std::string zip = dir + "zip2.tif";
  ASSERT_EQ(vtest::RunCommand("tiffcp -c zip:2 " + dir + "p_rgb.tif " + zip).ExitCode, 0);
  std::vector<uint8_t> bytes = vtest::ReadFileBytes(zip);
  bool patched = false;
  // The first directory's offset is at byte 4 of the header, read here as little-endian.
  const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
  const int n = bytes[ifd] | bytes[ifd + 1] << 8;
  for (int i = 0; i < n; i++) {
    // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, count at 4,
    // value at 8.
    uint8_t* e = &bytes[ifd + 2 + size_t(i) * 12];
    if ((e[0] | e[1] << 8) == 259 && (e[8] | e[9] << 8) == 8) {
      // 32946 is 0x80B2, so the two value bytes become B2 80. The strip data is untouched; both
      // codes name the same Deflate coding.
      e[8] = uint8_t(32946 & 255), e[9] = uint8_t(32946 >> 8);
      patched = true;
    }
  }
  // Without this check a file left unpatched would be compared with its own copy and pass.
  ASSERT_TRUE(patched);
  Save(dir + "zip2_32946.tif", std::string(bytes.begin(), bytes.end()));
  const TDecoded a = Decode(zip), b = Decode(dir + "zip2_32946.tif");
  ASSERT_FALSE(a.Aborting);
  ASSERT_FALSE(b.Aborting);
  EXPECT_EQ(Difference(a.Image, b.Image), 0);
  // The two files agreeing would not show that the predictor was undone; the uncompressed source
  // does.
  EXPECT_EQ(Difference(a.Image, Decode(dir + "p_rgb.tif").Image), 0);
}

// tiffdump's entries of each directory: tag, type name, count and values.
struct TDumpEntry {
  int Tag;
  std::string Type;
  uint32_t Count;
  std::string Values;
};

// Returns one list for each Directory line of tiffdump's output, in file order. Lines before the
// first directory or without the expected shape are skipped.
std::vector<std::vector<TDumpEntry>> TiffDump(const std::string& Path) {
  const auto r = vtest::RunCommand("tiffdump " + vtest::ShellQuote(Path));
  std::vector<std::vector<TDumpEntry>> dirs;
  std::istringstream in(std::string(r.Stdout.begin(), r.Stdout.end()));
  std::string line;
  // "Name (tag) TYPE (n) count<values>", or "tag (0xhex) TYPE (n) count<values>"
  // for tags tiffdump has no name for.
  while (std::getline(in, line)) {
    if (line.rfind("Directory ", 0) == 0) {
      dirs.emplace_back();
      continue;
    }
    // An empty line has no opening angle bracket, so the condition is already true before
    // line.back() would be called on it.
    const size_t lt = line.find('<'), open = line.find(" (");
    if (dirs.empty() || lt == std::string::npos || open == std::string::npos || line.back() != '>') continue;
    // The fields are found from right to left, starting at the values. In "ImageWidth (256) SHORT
    // (3) 1<37>" this finds the space before 1, then the brackets around 3, then the space before
    // SHORT.
    const size_t countAt = line.rfind(' ', lt);
    const size_t typeClose = line.rfind(") ", lt);
    const size_t typeOpen = line.rfind(" (", typeClose);
    const size_t nameAt = line.rfind(' ', typeOpen - 1);
    if (countAt == std::string::npos || typeOpen == std::string::npos || nameAt == std::string::npos) continue;
    TDumpEntry e;
    e.Type = line.substr(nameAt + 1, typeOpen - nameAt - 1);
    e.Values = line.substr(lt + 1, line.size() - lt - 2);
    // The tag's parentheses are the last ones before the type name.
    const size_t tagOpen = line.rfind('(', nameAt);
    const std::string inParens = line.substr(tagOpen + 1, line.find(')', tagOpen) - tagOpen - 1);
    try {
      e.Count = uint32_t(std::stoul(line.substr(countAt + 1, lt - countAt - 1)));
      // A named tag has its decimal number in the brackets. An unnamed one, such as "50000
      // (0xc350)", has hex there and the decimal number at the start of the line.
      e.Tag = inParens.rfind("0x", 0) == 0 ? std::stoi(line.substr(0, open)) : std::stoi(inParens);
    } catch (const std::exception&) {
      // A number that does not parse is reported as a failure, but the remaining lines are still
      // read.
      ADD_FAILURE() << Path << ": tiffdump line not understood: " << line;
      continue;
    }
    dirs.back().push_back(e);
  }
  return dirs;
}

// Reads each good corpus file's directories with IETIFFLoadIFD and checks them entry by entry
// against tiffdump, after both page counts agree with tiffdump and tiffinfo. The page is then
// decoded for the contact sheet.
TEST(TiffMatrix, CorpusTagsMatchTiffdumpAndPagesTiffinfo) {
  VELMORA_REQUIRE_PROGRAMS("tiffdump");
  VELMORA_REQUIRE_CORPUS(suite, "tiff");
  const std::map<std::string, int> typeOf = {{"BYTE", 1},  {"ASCII", 2}, {"SHORT", 3},     {"LONG", 4},
                                             {"RATIONAL", 5}, {"SBYTE", 6}, {"UNDEFINED", 7}, {"SSHORT", 8},
                                             {"SLONG", 9}, {"SRATIONAL", 10}, {"FLOAT", 11}, {"DOUBLE", 12},
                                             {"IFD", 13}, {"0", 0}};
  int files = 0;
  for (const vtest::CorpusEntry& e : suite->Entries()) {
    if (e.Expect != "good" || e.RelPath.find(".g3") != std::string::npos) continue;
    const auto dirs = TiffDump(e.FullPath);
    if (dirs.empty()) continue;
    const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    // The stream is built over this buffer and the context points to the stream, so both stay in
    // scope until the file's checks are done.
    TIEMemStream s(bytes.data(), int32_t(bytes.size()));
    TTIFFIFDContext c;
    c.Stream = &s;
    c.LittleEndian = bytes[0] == 'I';
    // The same offset 8 is stored as 8 0 0 0 in a little-endian file and as 0 0 0 8 in a
    // big-endian one.
    const uint32_t first = c.LittleEndian ? (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24)
                                          : (uint32_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]);
    int32_t pages = 0;
    // Index -1 is used here for the page count; the directories themselves are loaded by index
    // below.
    IETIFFLoadIFD(-1, first, c, pages);
    EXPECT_EQ(pages, int32_t(dirs.size())) << e.RelPath;
    // tiffinfo counts the same pages.
    const auto info = vtest::RunCommand("tiffinfo " + vtest::ShellQuote(e.FullPath) + " 2>/dev/null");
    const std::string text(info.Stdout.begin(), info.Stdout.end());
    int infoPages = 0;
    // Stepping one character past each match keeps find from returning the same heading again.
    for (size_t at = 0; (at = text.find("=== TIFF directory", at)) != std::string::npos; at++) infoPages++;
    EXPECT_EQ(pages, infoPages) << e.RelPath;
    // Bounded by both counts, so a mismatch reported above does not lead to indexing past the end
    // of dirs.
    for (int32_t d = 0; d < int32_t(dirs.size()) && d < pages; d++) {
      ASSERT_TRUE(IETIFFLoadIFD(d, first, c, pages)) << e.RelPath;
      // This has to be an assertion that stops: the loop below indexes c.IFD by tiffdump's entry
      // count and pairs entries by position.
      ASSERT_EQ(size_t(c.NumTags), dirs[size_t(d)].size()) << e.RelPath << " dir " << d;
      for (size_t i = 0; i < dirs[size_t(d)].size(); i++) {
        const TDumpEntry& t = dirs[size_t(d)][i];
        const TTIFFTagEntry& ours = c.IFD[i];
        EXPECT_EQ(ours.Tag, t.Tag) << e.RelPath;
        // A type name missing from the table maps to -1 and so shows up as a mismatch.
        EXPECT_EQ(ours.Type, typeOf.count(t.Type) ? typeOf.at(t.Type) : -1) << e.RelPath << " tag " << t.Tag;
        EXPECT_EQ(ours.Count, t.Count) << e.RelPath << " tag " << t.Tag;
        // Integer values as tiffdump lists them (it shows at most a few).
        if ((t.Type == "SHORT" || t.Type == "LONG") && t.Count <= 8 && t.Values.find("...") == std::string::npos) {
          std::vector<int32_t> v;
          IETIFFGetTagArray(c, v, ours.Tag);
          std::string joined;
          // The values arrive as signed 32-bit numbers; the cast prints a LONG of 4294967295 as
          // such and not as -1.
          for (size_t k = 0; k < v.size(); k++) joined += (k ? " " : "") + std::to_string(uint32_t(v[k]));
          EXPECT_EQ(joined, t.Values) << e.RelPath << " tag " << t.Tag;
        }
        if (t.Type == "ASCII" && t.Values.find("...") == std::string::npos) {
          std::string str;
          IETIFFGetString(c, ours.Tag, str);
          std::string want = t.Values;
          // The terminating zero appears in tiffdump's text as a backslash and a 0, which is cut
          // off before comparing.
          if (want.size() >= 2 && want.compare(want.size() - 2, 2, "\\0") == 0) want.resize(want.size() - 2);
          // A backslash still left marks a character tiffdump escaped; such text cannot be
          // compared directly and is passed over.
          if (want.find('\\') == std::string::npos) {
            EXPECT_EQ(str, want) << e.RelPath << " tag " << t.Tag;
          }
        }
      }
    }
    files++;
    const TDecoded page = Decode(e.FullPath);
    // A page that is refused here is only left out of the sheet; this test judges tags and page
    // counts.
    if (!page.Aborting) Sheet().push_back(page.Image);
  }
  EXPECT_GT(files, 50);
  WriteSheet("tiff_contact_sheet.png");
}

// The EXIF and GPS fields of the corpus's EXIF files against exiftool -n.
TEST(TiffMatrix, ExifAndGpsFieldsMatchExiftool) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  VELMORA_REQUIRE_CORPUS(suite, "tiff");
  using P = TIOParamsVals;
  // The three tables map exiftool's tag names to members of the parameters, so one loop can
  // compare every field by its type.
  const std::map<std::string, double P::*> doubles = {
      {"ExposureTime", &P::EXIFExposureTime},       {"FNumber", &P::EXIFFNumber},
      {"CompressedBitsPerPixel", &P::EXIFCompressedBitsPerPixel}, {"BrightnessValue", &P::EXIFBrightnessValue},
      {"ExposureCompensation", &P::EXIFExposureBiasValue},       {"SubjectDistance", &P::EXIFSubjectDistance},
      {"FocalLength", &P::EXIFFocalLength},         {"FocalPlaneXResolution", &P::EXIFFocalPlaneXResolution},
      {"FocalPlaneYResolution", &P::EXIFFocalPlaneYResolution}, {"ExposureIndex", &P::EXIFExposureIndex},
      {"DigitalZoomRatio", &P::EXIFDigitalZoomRatio}, {"GPSImgDirection", &P::EXIFGPSImgDirection},
      {"GPSAltitude", &P::EXIFGPSAltitude},         {"GPSSpeed", &P::EXIFGPSSpeed}};
  const std::map<std::string, int32_t P::*> ints = {
      {"ExposureProgram", &P::EXIFExposureProgram}, {"MeteringMode", &P::EXIFMeteringMode},
      {"LightSource", &P::EXIFLightSource},         {"Flash", &P::EXIFFlash},
      {"ColorSpace", &P::EXIFColorSpace},           {"ExifImageWidth", &P::EXIFPixelXDimension},
      {"ExifImageHeight", &P::EXIFPixelYDimension}, {"SensingMethod", &P::EXIFSensingMethod},
      {"WhiteBalance", &P::EXIFWhiteBalance},       {"FocalLengthIn35mmFormat", &P::EXIFFocalLengthIn35mmFilm},
      {"Contrast", &P::EXIFContrast},               {"Saturation", &P::EXIFSaturation},
      {"Sharpness", &P::EXIFSharpness}};
  const std::map<std::string, std::string P::*> strings = {
      {"DateTimeOriginal", &P::EXIFDateTimeOriginal}, {"CreateDate", &P::EXIFDateTimeDigitized},
      {"ExifVersion", &P::EXIFExifVersion},           {"GPSLatitudeRef", &P::EXIFGPSLatitudeRef},
      {"GPSLongitudeRef", &P::EXIFGPSLongitudeRef},   {"GPSImgDirectionRef", &P::EXIFGPSImgDirectionRef},
      {"GPSDateStamp", &P::EXIFGPSDateStamp},         {"ImageUniqueID", &P::EXIFImageUniqueID}};
  int fields = 0;
  for (const vtest::CorpusEntry& e : suite->Entries()) {
    if (e.Expect != "good" || e.RelPath.find(".g3") != std::string::npos) continue;
    TIEBitmap b;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    io.ParamsFromFileFormat(e.FullPath, iefTIFF);
    const TIOParamsVals& p = *io.Params();
    // Files without EXIF data are left out before exiftool is started.
    if (!p.EXIFPresent) continue;
    // The -n option prints plain numbers instead of descriptions and -s prints tag names, which
    // are the keys of the tables. The two groups keep tags of other directories out of the list.
    const auto r = vtest::RunCommand("exiftool -n -s -ExifIFD:all -GPS:all " + vtest::ShellQuote(e.FullPath));
    std::istringstream in(std::string(r.Stdout.begin(), r.Stdout.end()));
    std::string line;
    while (std::getline(in, line)) {
      const size_t colon = line.find(" : ");
      if (colon == std::string::npos) continue;
      // exiftool pads names with spaces before the colon, so the name ends at the first space.
      std::string name = line.substr(0, line.find(' '));
      const std::string value = line.substr(colon + 3);
      if (doubles.count(name)) {
        const double want = std::strtod(value.c_str(), nullptr), got = p.*doubles.at(name);
        // The tolerance is relative plus a small fixed part: a value of 200 may be off by about
        // 0.0002, and an expected 0 still leaves 0.000001.
        EXPECT_NEAR(got, want, std::abs(want) * 1e-6 + 1e-6) << e.RelPath << " " << name;
      } else if (ints.count(name)) {
        EXPECT_EQ(p.*ints.at(name), std::atoi(value.c_str())) << e.RelPath << " " << name;
      } else if (strings.count(name)) {
        EXPECT_EQ(p.*strings.at(name), value) << e.RelPath << " " << name;
      } else if (name == "GPSVersionID") {
        std::string dotted = value;
        // exiftool prints the version's four bytes with spaces, as in 2 3 0 0, where the reader's
        // field has dots: 2.3.0.0.
        std::replace(dotted.begin(), dotted.end(), ' ', '.');
        EXPECT_EQ(p.EXIFGPSVersionID, dotted) << e.RelPath;
      } else {
        // Skips the counter below, so fields counts only values that were compared.
        continue;
      }
      fields++;
    }
  }
  // Guards against passing with nothing compared, for example when exiftool printed no output.
  EXPECT_GT(fields, 20);
}

}  // namespace tiff_matrix_test_cpp
