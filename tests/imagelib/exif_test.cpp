// EXIF blocks: building them, copying the fields, finding TIFF headers in
// camera files, numbers with either decimal separator, and EXIF in JPEG
// files as exiftool reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt_write.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/exif_fixture.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace exif_test_cpp {

using Bytes = std::vector<uint8_t>;

// Reads little-endian only, so it suits blocks with an "II" header. The at() calls throw on a
// position outside the block, so a wrong offset fails the test instead of reading stray memory.
uint16_t U16(const Bytes& B, size_t P) { return uint16_t(B.at(P) | (B.at(P + 1) << 8)); }
uint32_t U32(const Bytes& B, size_t P) { return uint32_t(U16(B, P)) | (uint32_t(U16(B, P + 2)) << 16); }

// Tag -> (type, count, value field) of the directory at Pos; Next gets the link.
std::map<uint16_t, std::array<uint32_t, 3>> Directory(const Bytes& B, size_t Pos, uint32_t& Next) {
  std::map<uint16_t, std::array<uint32_t, 3>> out;
  const uint16_t n = U16(B, Pos);
  for (uint16_t i = 0; i < n; ++i) {
    // Entries of 12 bytes follow the two-byte count, so the entry with index 2 starts at Pos + 26.
    // Inside an entry the tag is at 0, the type at 2, the count at 4 and the value field at 8.
    const size_t e = Pos + 2 + size_t(i) * 12;
    // The value field is kept raw: it is the value itself when that fits in four bytes, and
    // otherwise an offset from the TIFF header. A repeated tag would replace the earlier entry.
    out[U16(B, e)] = {U16(B, e + 2), U32(B, e + 4), U32(B, e + 8)};
  }
  // The link sits right after the last entry, and 0 there ends the chain of directories.
  Next = U32(B, Pos + 2 + size_t(n) * 12);
  return out;
}

// The colours depend on the position, so a shifted or swapped pixel shows up: (5, 3) gets 25, 21,
// 90. The products wrap at 256, so column 52 gets 4.
std::unique_ptr<TIEBitmap> Picture(int W, int H) {
  auto b = TIEBitmap::CreateSized(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 5), uint8_t(y * 7), 90});
  return b;
}


TEST(ExifBlock, TagsOnlyAndWithThumbnail) {
  TIOParamsVals p(nullptr);
  FillExifFields(p);
  Bytes block;
  IESaveEXIFToBuffer(p, block);
  ASSERT_GT(block.size(), 14u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{'E', 'x', 'i', 'f', 0, 0}));
  // Offsets in the block count from the TIFF header, not from the "Exif" prefix, so the six prefix
  // bytes are cut off before any offset is followed.
  const Bytes tiff(block.begin() + 6, block.end());
  EXPECT_EQ(U16(tiff, 0), 0x4949);
  // Starts at 1 so that the 0 expected below can only come from the link that was read.
  uint32_t next = 1;
  auto ifd0 = Directory(tiff, U32(tiff, 4), next);
  EXPECT_EQ(next, 0u);  // one page
  // These two tags point to the EXIF and GPS sub-directories.
  EXPECT_EQ(ifd0.count(34665), 1u);
  EXPECT_EQ(ifd0.count(34853), 1u);
  // An empty thumbnail adds no page.
  p.EXIFThumbnail = std::make_unique<TIEBitmap>();
  Bytes same;
  IESaveEXIFToBuffer(p, same);
  EXPECT_EQ(same, block);

  p.EXIFThumbnail = Picture(40, 30);
  IESaveEXIFToBuffer(p, block);
  const Bytes t2(block.begin() + 6, block.end());
  Directory(t2, U32(t2, 4), next);
  ASSERT_NE(next, 0u);
  uint32_t end = 1;
  auto ifd1 = Directory(t2, next, end);
  EXPECT_EQ(end, 0u);
  // A single SHORT fills only the first two bytes of the little-endian value field, so the mask
  // drops the other two.
  EXPECT_EQ(ifd1.at(259)[2] & 0xFFFF, 6u);
  EXPECT_EQ(ifd1.at(256)[2], 40u);
  // The interchange stream is a whole JPEG inside the block.
  const uint32_t at = ifd1.at(513)[2], len = ifd1.at(514)[2];
  // The sum is widened to size_t so that it can't wrap at 32 bits. This has to be an ASSERT,
  // because the indexing below does no bounds check of its own.
  ASSERT_LE(size_t(at) + len, t2.size());
  // A JPEG stream starts with FF D8 and ends with FF D9, so checking both ends shows that the
  // offset and the length are right.
  EXPECT_EQ(t2[at], 0xFF);
  EXPECT_EQ(t2[at + 1], 0xD8);
  EXPECT_EQ(t2[at + len - 2], 0xFF);
  EXPECT_EQ(t2[at + len - 1], 0xD9);
}

TEST(ExifBlock, LoadedBackWithItsThumbnail) {
  TIOParamsVals p(nullptr);
  FillExifFields(p);
  // Rounding would turn 72.9 into 73, so the 72 expected after loading shows that the fraction is
  // cut off.
  p.SetEXIFXResolution(72.9);
  p.SetEXIFYResolution(300.5);
  p.SetEXIFOrientation(6);
  p.EXIFThumbnail = Picture(40, 30);
  Bytes block;
  IESaveEXIFToBuffer(p, block);

  TIOParamsVals q(nullptr);
  ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), int32_t(block.size()), q));
  EXPECT_TRUE(q.EXIFPresent);
  EXPECT_EQ(q.EXIFMake, "Velmora");
  EXPECT_EQ(q.EXIFImageDescription, "A harbour");
  EXPECT_DOUBLE_EQ(q.EXIFExposureBiasValue, -0.5);
  EXPECT_EQ(q.EXIFGPSLatitude, p.EXIFGPSLatitude);
  EXPECT_EQ(q.EXIFGPSLongitudeRef, "W");
  EXPECT_EQ(q.EXIFGPSVersionID, "2.2.0.0");
  // Resolutions are written whole; the orientation follows.
  EXPECT_EQ(q.DpiX, 72);
  EXPECT_EQ(q.DpiY, 300);
  EXPECT_EQ(q.TIFFOrientation, 6);
  // The thumbnail comes back turned by the orientation (a quarter turn).
  ASSERT_TRUE(q.EXIFThumbnail);
  EXPECT_EQ(q.EXIFThumbnail->Width(), 30);
  EXPECT_EQ(q.EXIFThumbnail->Height(), 40);

  // Once loaded, the fields save and load to the same block (without the
  // thumbnail, which every JPEG encode changes a little).
  Bytes again;
  q.EXIFThumbnail.reset();
  IESaveEXIFToBuffer(q, again);
  TIOParamsVals r(nullptr);
  ASSERT_TRUE(IELoadEXIFFromBuffer(again.data(), int32_t(again.size()), r));
  Bytes third;
  r.EXIFThumbnail.reset();
  IESaveEXIFToBuffer(r, third);
  // The second and third blocks are compared because the first one still carries the thumbnail.
  EXPECT_EQ(third, again);
}

TEST(ExifBlock, FieldsTheBlockLacksStayUnset) {
  // Fields that are not written while -1 read back as -1 when the block has
  // no entry for them, so a load and a save invent nothing.
  TIOParamsVals p(nullptr);
  FillExifFields(p);  // white balance set, the other -1 fields left unset
  p.EXIFContrast = 0;  // 0 is a value of its own ("normal")
  Bytes block;
  IESaveEXIFToBuffer(p, block);
  TIOParamsVals q(nullptr);
  // The load has to reset these fields itself: the block has no entry for them, yet 2, 1 and 3
  // must come back as -1 rather than pass from one page to the next.
  q.EXIFExposureMode = 2, q.EXIFSharpness = 1, q.EXIFDigitalZoomRatio = 3;  // a page read before
  ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), int32_t(block.size()), q));
  EXPECT_EQ(q.EXIFWhiteBalance, 1);
  EXPECT_EQ(q.EXIFContrast, 0);
  using P = TIOParamsVals;
  for (int32_t P::*f : {&P::EXIFExposureMode, &P::EXIFFocalLengthIn35mmFilm, &P::EXIFSceneCaptureType,
                        &P::EXIFGainControl, &P::EXIFSaturation, &P::EXIFSharpness, &P::EXIFSubjectDistanceRange})
    EXPECT_EQ(q.*f, -1);
  EXPECT_DOUBLE_EQ(q.EXIFDigitalZoomRatio, -1.0);
  // Fields with 0 as their default still read 0 when absent.
  EXPECT_EQ(q.EXIFMeteringMode, 0);
  Bytes again;
  IESaveEXIFToBuffer(q, again);
  // Equal bytes show that the contrast of 0 was written again and that the fields at -1 added no
  // entries.
  EXPECT_EQ(again, block);
}

TEST(ExifBlock, OnlyEXIFPayloadsAreLoaded) {
  struct Case {
    // Length is separate from Data, so a case can announce fewer bytes than its buffer holds.
    const char* Name;
    Bytes Data;
    int32_t Length;
  };
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  // A refused payload must leave the parameters untouched, hence the "kept" marker. The shared
  // prefix is cut to 4 bytes, before its zero, and to 5, one short of the whole prefix. The empty
  // case still owns one byte, so its pointer is valid while its length is 0.
  for (const Case& c : {Case{"xmp", Bytes{'h', 't', 't', 'p', ':', '/', '/', 0, 0, 0}, 10},
                        Case{"no_zero_after_exif", Bytes{'E', 'x', 'i', 'f', 'f', 0, 0, 0}, 8},
                        Case{"cut_before_the_zero", exif, 4}, Case{"below_six_bytes", exif, 5},
                        Case{"empty", Bytes{0}, 0}}) {
    TIOParamsVals p(nullptr);
    p.EXIFMake = "kept";
    EXPECT_FALSE(IELoadEXIFFromBuffer(c.Data.data(), c.Length, p)) << c.Name;
    EXPECT_FALSE(p.EXIFPresent) << c.Name;
    EXPECT_EQ(p.EXIFMake, "kept") << c.Name;
  }
  // A broken TIFF structure still counts as EXIF.
  TIOParamsVals p(nullptr);
  // The directory offset is 65535, far beyond the eight TIFF bytes here, so there is no directory
  // to read, but the prefix alone makes the load return true.
  const Bytes broken = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0};
  EXPECT_TRUE(IELoadEXIFFromBuffer(broken.data(), int32_t(broken.size()), p));
  EXPECT_TRUE(p.EXIFPresent);
}

TEST(ExifBlock, ThumbnailsAbove400PixelsAreNotLoaded) {
  TIOParamsVals p(nullptr);
  FillExifFields(p);
  // One pixel over the limit in width and far below it in height, so a single side is enough to
  // have the thumbnail left out.
  p.EXIFThumbnail = Picture(401, 20);
  Bytes block;
  IESaveEXIFToBuffer(p, block);
  TIOParamsVals q(nullptr);
  ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), int32_t(block.size()), q));
  EXPECT_EQ(q.EXIFMake, "Velmora");
  // The thumbnail object exists but is empty, so code that uses it has to check IsEmpty() as well
  // as the pointer.
  ASSERT_TRUE(q.EXIFThumbnail);
  EXPECT_TRUE(q.EXIFThumbnail->IsEmpty());
}

TEST(ExifTiffStream, FieldsAndThumbnailOfACameraFile) {
  // A TIFF-structured file whose first page is a small picture with the EXIF
  // fields; the stream is read from its position and left there.
  TIOParamsVals p(nullptr);
  FillExifFields(p);
  TMemoryStream ms;
  auto pic = Picture(24, 16);
  bool aborting = false;
  TIEProgressRec pr;
  // Aborting is a pointer to the local flag, which has to outlive the write and tells afterwards
  // whether it failed.
  pr.Aborting = &aborting;
  IEWriteTIFFStream(&ms, false, pic.get(), p, pr);
  ASSERT_FALSE(aborting);
  ms.SetPosition(0);
  TIOParamsVals q(nullptr);
  EXPECT_TRUE(IELoadEXIFFromTIFFStream(&ms, q));
  EXPECT_EQ(ms.Position(), 0);
  EXPECT_TRUE(q.EXIFPresent);
  EXPECT_EQ(q.EXIFModel, "Frame One");
  ASSERT_TRUE(q.EXIFThumbnail);
  ASSERT_FALSE(q.EXIFThumbnail->IsEmpty());
  // The fixture sets orientation 1, so nothing is turned and the width stays 24.
  EXPECT_EQ(q.EXIFThumbnail->Width(), 24);
  EXPECT_EQ(q.EXIFThumbnail->GetPixel24(5, 3), pic->GetPixel24(5, 3));
}

TEST(ExifBlock, CopyTakesEveryFieldThroughTheSetters) {
  TIOParamsVals a(nullptr), b(nullptr);
  FillExifFields(a);
  // The fixture gives both descriptions the same text. Changing only this one shows that the
  // copy's EXIFImageDescription is taken from TIFFImageDescription.
  a.TIFFImageDescription = "from tag 270";
  a.SetEXIFOrientation(8);
  a.SetEXIFXResolution(72.9);
  a.SetEXIFYResolution(180.2);
  // The length is passed explicitly because the literal contains zero bytes. LoadTags then has to
  // run before the copy, so that there is a parsed tag for NumTags to count.
  a.EXIFMakerNote->Data().WriteBuffer("\x01\x00\x01\x00\x03\x00\x01\x00\x00\x00\x07\x00\x00\x00", 14);
  a.EXIFMakerNote->LoadTags();
  IECopyEXIFParams(a, b);
  EXPECT_EQ(b.EXIFImageDescription, "from tag 270");
  EXPECT_EQ(b.TIFFOrientation, 8);
  EXPECT_EQ(b.EXIFOrientation, 8);
  // The DPI values are whole numbers, so 72.9 gives 72 and 180.2 gives 180, while EXIFXResolution
  // keeps its fraction.
  EXPECT_EQ(b.DpiX, 72);
  EXPECT_EQ(b.DpiY, 180);
  EXPECT_DOUBLE_EQ(b.EXIFXResolution, 72.9);
  EXPECT_EQ(b.EXIFGPSLatitude, a.EXIFGPSLatitude);
  EXPECT_EQ(b.EXIFISOSpeedRatings, a.EXIFISOSpeedRatings);
  EXPECT_EQ(b.EXIFMake, "Velmora");
  EXPECT_EQ(b.EXIFMakerNote->Context().NumTags, 1);
  // The source has EXIFPresent set by the fixture, but the copy doesn't carry it over: a caller
  // who wants the block saved sets it separately.
  EXPECT_FALSE(b.EXIFPresent);
}

TEST(ExifNumbers, EitherDecimalSeparator) {
  struct Case {
    const char* Text;
    double Want;
  };
  // The default of -7 equals none of the parsed values, so a refused text can't be mistaken for a
  // number. Blanks around a number are accepted, but "1,234,5" has two separators and gives the
  // default.
  for (const Case& c : {Case{"3,5", 3.5}, Case{"3.5", 3.5}, Case{" -2,25 ", -2.25}, Case{"letters", -7},
                        Case{"1,234,5", -7}, Case{"", -7}, Case{"12", 12}}) {
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(c.Text, -7), c.Want) << c.Text;
  }
  // FormatSettings is global, so the separator is put back for later tests. The checks in between
  // are EXPECTs, which don't return early and skip that.
  const char keep = FormatSettings.DecimalSeparator;
  FormatSettings.DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(IEStrToFloatDef("3.5", -7), 3.5);
  EXPECT_DOUBLE_EQ(IEStrToFloatDef("3,5", -7), 3.5);
  FormatSettings.DecimalSeparator = keep;
}

TEST(ExifTiffHeader, FoundWithinTheSearchRange) {
  struct Case {
    const char* Name;
    Bytes Data;
    // Want counts from Start, not from the beginning of the stream: a header at byte 1 searched
    // from position 1 gives 0. A result of -1 means none was found.
    int64_t Start, Want;
  };
  Bytes olympus = {'x', 'y', 'I', 'I', 0x52, 0x4F, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes mm = {0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0};
  // The first header points to offset 255 in a stream of 16 bytes, so the search goes on to the
  // second one at byte 8, whose offset of 4 fits.
  Bytes beyond = {'I', 'I', 42, 0, 0xFF, 0, 0, 0, 'I', 'I', 42, 0, 4, 0, 0, 0};
  Bytes none(300, 'I');
  Bytes late(131072 + 32, 0);
  const Bytes le = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // This header starts at 131080 and its offset fits the stream, so only the limit of the search
  // range rules it out.
  std::copy(le.begin(), le.end(), late.begin() + 131072 + 8);
  Bytes atEdge(131072 + 32, 0);
  // 131064 + 8 is 131072, so these eight header bytes end exactly at the limit and must still be
  // found.
  std::copy(le.begin(), le.end(), atEdge.begin() + 131064);
  for (const Case& c : {Case{"little_endian_at_position", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, 0, 0},
                        Case{"olympus_magic", olympus, 0, 2}, Case{"big_endian", mm, 0, 3},
                        Case{"offset_beyond_stream_passed_over", beyond, 0, 8}, Case{"none", none, 0, -1},
                        Case{"from_the_position", {0, 'I', 'I', 42, 0, 2, 0, 0, 0, 0}, 1, 0},
                        Case{"past_the_range", late, 0, -1}, Case{"last_place_in_range", atEdge, 0, 131064}}) {
    TMemoryStream ms;
    ms.WriteBuffer(c.Data.data(), int64_t(c.Data.size()));
    ms.SetPosition(c.Start);
    EXPECT_EQ(IEFindTIFFHeader(&ms), c.Want) << c.Name;
    EXPECT_EQ(ms.Position(), c.Start) << c.Name;
  }
}

// ---------------------------------------------------------------------------
// JPEG files

struct Folder {
  // The destructor removes the folder with everything in it, so the files also go when a failed
  // ASSERT leaves the test early.
  std::string Dir = ImagelibTestTempDir() + "exif/";
  Folder() { std::filesystem::create_directories(Dir); }
  ~Folder() { std::filesystem::remove_all(Dir); }
  std::string operator()(const std::string& Name) const { return Dir + Name; }
};

// A file that can't be opened gives an empty vector, so check that the save succeeded before
// comparing two files.
Bytes FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// exiftool -n output as "group:tag" -> value.
std::map<std::string, std::string> ExifTool(const std::string& Path) {
  const vtest::CommandResult r =
      vtest::RunCommand("exiftool -n -a -s -s -G1 -EXIF:all " + vtest::ShellQuote(Path));
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  std::map<std::string, std::string> out;
  std::istringstream in(std::string(r.Stdout.begin(), r.Stdout.end()));
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const size_t close = line.find("] ");
    // Skips lines without a leading "[group] " part. A bracket found after the colon belongs to
    // the value and doesn't count.
    if (line.empty() || line[0] != '[' || close == std::string::npos || close > colon) continue;
    // For "[IFD0] Make: Velmora" the bracket is at 5 and the colon at 11, so the key joins the 4
    // characters from 1 and the 4 from 7 into "IFD0:Make", and the value starts at 13.
    out[line.substr(1, close - 1) + ":" + line.substr(close + 2, colon - close - 2)] = line.substr(colon + 2);
  }
  return out;
}

TEST(ExifJpeg, SavedFieldsAndThumbnailReadBackInExiftool) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  Folder dir;
  TIEBitmap image;
  image.Allocate(48, 32, ie24RGB);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&image);
  FillExifFields(*io.Params());
  io.Params()->EXIFThumbnail = Picture(40, 30);
  io.SaveToFileJpeg(dir("a.jpg"));
  ASSERT_FALSE(io.Aborting);
  io.SaveToFileJpeg(dir("b.jpg"));
  ASSERT_FALSE(io.Aborting);
  // Saving again gives the same bytes: one EXIF block, rebuilt the same way.
  EXPECT_EQ(FileBytes(dir("a.jpg")), FileBytes(dir("b.jpg")));

  auto tags = ExifTool(dir("a.jpg"));
  const std::map<std::string, std::string> want = {
      {"IFD0:Make", "Velmora"},
      {"IFD0:Model", "Frame One"},
      {"IFD0:Artist", "Somebody"},
      {"IFD0:ImageDescription", "A harbour"},
      {"IFD0:ModifyDate", "2026:12:12 10:00:00"},
      {"IFD0:XResolution", "300"},
      {"IFD0:Orientation", "1"},
      {"ExifIFD:ExposureTime", "0.004"},
      {"ExifIFD:FNumber", "5.6"},
      {"ExifIFD:ISO", "400 0"},
      {"ExifIFD:DateTimeOriginal", "2026:12:11 09:08:07"},
      {"ExifIFD:ExposureCompensation", "-0.5"},
      {"ExifIFD:BrightnessValue", "-1.25"},
      {"ExifIFD:FocalLength", "35"},
      {"ExifIFD:Flash", "16"},
      {"ExifIFD:WhiteBalance", "1"},
      {"ExifIFD:ExifImageWidth", "48"},
      {"GPS:GPSVersionID", "2 2 0 0"},
      {"GPS:GPSLatitudeRef", "N"},
      {"GPS:GPSLatitude", "52.3701388888889"},
      {"GPS:GPSLongitudeRef", "W"},
      {"GPS:GPSLongitude", "4.89166666666667"},
      {"GPS:GPSAltitudeRef", "0"},
      {"GPS:GPSAltitude", "12.25"},
      {"GPS:GPSMapDatum", "WGS-84"},
      {"IFD1:Compression", "6"},
      {"IFD1:XResolution", "300"},
  };
  // Indexing with [] gives an empty string for a tag that exiftool didn't list, so a missing tag
  // is reported as a mismatch under its name and the loop goes on.
  for (const auto& [k, v] : want) EXPECT_EQ(tags[k], v) << k;

  const vtest::CommandResult thumb = vtest::RunCommand("exiftool -b -ThumbnailImage " + vtest::ShellQuote(dir("a.jpg")));
  ASSERT_TRUE(thumb.Ok());
  ASSERT_GT(thumb.Stdout.size(), 4u);
  EXPECT_EQ(thumb.Stdout[0], 0xFF);
  EXPECT_EQ(thumb.Stdout[1], 0xD8);
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before identify opens it.
  std::ofstream(dir("thumb.jpg"), std::ios::binary)
      .write(reinterpret_cast<const char*>(thumb.Stdout.data()), std::streamsize(thumb.Stdout.size()));
  const vtest::CommandResult size = vtest::RunCommand("identify -format '%w %h' " + vtest::ShellQuote(dir("thumb.jpg")));
  EXPECT_EQ(std::string(size.Stdout.begin(), size.Stdout.end()), "40 30");
}

// Saves a 48 x 32 JPEG with the EXIF fields, the JFIF resolution Dpi and
// the EXIF resolution ExifDpi, an orientation and an optional thumbnail.
Bytes ExifJpeg(int32_t Dpi, double ExifDpi, int32_t Orientation, bool Thumbnail) {
  TIEBitmap image;
  image.Allocate(48, 32, ie24RGB);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&image);
  TIOParamsVals& p = *io.Params();
  FillExifFields(p);
  p.SetEXIFOrientation(Orientation);
  p.DpiX = p.DpiY = Dpi;
  // Assigned directly so that the two resolutions can differ: SetEXIFXResolution and
  // SetEXIFYResolution also change the DPI, which would undo the line above.
  p.EXIFXResolution = p.EXIFYResolution = ExifDpi;
  if (Thumbnail) p.EXIFThumbnail = Picture(40, 30);
  TMemoryStream ms;
  io.SaveToStreamJpeg(&ms);
  EXPECT_FALSE(io.Aborting);
  // The bytes are copied out here because the stream's memory goes away with it on return.
  return Bytes(static_cast<const uint8_t*>(ms.Memory()), static_cast<const uint8_t*>(ms.Memory()) + ms.Size());
}

struct Loaded {
  TIEBitmap Image;
  // Declared after Image and so destroyed before it, which means the attached bitmap outlives the
  // object that refers to it.
  TPictorIO IO{nullptr};
  explicit Loaded(const Bytes& File, bool ThumbnailOnly = false, bool AutoOrient = false) {
    IO.SetAttachedIEBitmap(&Image);
    // Both options steer the load, so they have to be set before LoadFromBuffer.
    IO.Params()->SetJPEGExifThumbnailOnly(ThumbnailOnly);
    IO.Params()->JPEGAutoOrient = AutoOrient;
    IO.LoadFromBuffer(File.data(), int32_t(File.size()), iefJPEG);
  }
};

TEST(ExifJpeg, TheJFIFResolutionWinsUnlessItIsAnAspectRatio) {
  // A JFIF resolution of 1 by 1 counts as an aspect ratio, so the DPI comes from the EXIF value,
  // 72.4 cut to 72. With 150 in the second file JFIF wins, and the EXIF fields still read 72.
  Loaded aspect(ExifJpeg(1, 72.4, 1, false));
  EXPECT_TRUE(aspect.IO.Params()->EXIFPresent);
  EXPECT_EQ(aspect.IO.Params()->DpiX, 72);
  EXPECT_EQ(aspect.IO.Params()->DpiY, 72);
  Loaded jfif(ExifJpeg(150, 72, 1, false));
  EXPECT_EQ(jfif.IO.Params()->DpiX, 150);
  EXPECT_EQ(jfif.IO.Params()->DpiY, 150);
  EXPECT_DOUBLE_EQ(jfif.IO.Params()->EXIFXResolution, 72);
}

TEST(ExifJpeg, OrientationTurnsTheImageOnlyWhenAsked) {
  const Bytes file = ExifJpeg(300, 300, 6, false);
  Loaded kept(file);
  EXPECT_EQ(kept.Image.Width(), 48);
  // The unturned image keeps orientation 6 in its parameters, so the caller can still tell that it
  // needs a quarter turn.
  EXPECT_EQ(kept.IO.Params()->EXIFOrientation, 6);
  Loaded turned(file, false, true);
  EXPECT_EQ(turned.Image.Width(), 32);
  EXPECT_EQ(turned.Image.Height(), 48);
}

TEST(ExifJpeg, ThumbnailOnlyGivesTheEXIFThumbnailWhenThereIsOne) {
  Loaded thumb(ExifJpeg(300, 300, 1, true), true);
  EXPECT_FALSE(thumb.IO.Aborting);
  EXPECT_EQ(thumb.Image.Width(), 40);
  EXPECT_EQ(thumb.Image.Height(), 30);
  // The bitmap holds the 40 x 30 thumbnail, while Params()->Width still describes the full
  // picture.
  EXPECT_EQ(thumb.IO.Params()->Width, 48);
  // Without a thumbnail in the file the same option falls back to the full image and doesn't count
  // as a failure.
  Loaded full(ExifJpeg(300, 300, 1, false), true);
  EXPECT_FALSE(full.IO.Aborting);
  EXPECT_EQ(full.Image.Width(), 48);
  EXPECT_EQ(full.Image.Height(), 32);
}

}  // namespace exif_test_cpp
