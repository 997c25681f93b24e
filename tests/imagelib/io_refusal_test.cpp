// Damaged files through the component: a refused load keeps, beside the
// abort flag, the reader's own reason for refusing the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "imagelib/core/ierefuse.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/raw_files.h"
#include "tests/support/TestImage.h"

namespace io_refusal_test_cpp {

std::string Read(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Write(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// The files of this test live in a folder of their own.
struct TFolder {
  std::string Path = ImagelibTestTempDir() + "refusal/";
  TFolder() { std::filesystem::create_directories(Path); }
  ~TFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string operator()(const std::string& Name) const { return Path + Name; }
};

// A good file of each kind: a small picture through our own writers, a
// cursor made of the icon (its type field says 2), the metafiles of the
// test data.
std::string Good(const TFolder& Folder, const std::string& Ext) {
  if (Ext == "wmf" || Ext == "emf") return Read(vtest::TestDataPath("metafile/records." + Ext));
  if (Ext == "cur") {
    std::string icon = Good(Folder, "ico");
    icon[2] = 2;
    return icon;
  }
  const std::string path = Folder("good." + Ext);
  TPictorIO io(nullptr);
  TIEBitmap* b = io.WorkBitmap();
  b->Allocate(40, 30, ie24RGB);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) b->SetPixel24(x, y, {uint8_t(x * 6), uint8_t(y * 8), uint8_t((x * y) & 0xFF)});
  io.SaveToFile(path);
  EXPECT_FALSE(io.Aborting) << Ext << ": " << io.AbortMessage;
  return Read(path);
}

// The damage done to a good file.
std::string Damaged(const std::string& Good, const std::string& Kind) {
  if (Kind == "half") return Good.substr(0, Good.size() / 2);
  if (Kind == "head") return Good.substr(0, 12);
  return std::string(16, '\0') + Good.substr(16);  // "zerohead"
}

// The reason a load gives: the component's message beside its abort flag
// or, for the metafiles, which raise, the exception's message; "" when the
// file was taken.
std::string Refusal(const std::string& Path) {
  TPictorIO io(nullptr);
  try {
    io.LoadFromFile(Path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return io.Aborting ? io.AbortMessage : std::string();
}

TEST(IORefusal, DamagedFilesGiveTheReadersOwnReason) {
  struct TCase {
    const char* Ext;
    const char* Damage;  // "half": the first half; "head": the first 12 bytes; "zerohead": 16 zero bytes first
    const char* Reason;  // a part of the message
  };
  const char* const cut = "The file is truncated";
  const TCase cases[] = {
      {"bmp", "half", cut}, {"bmp", "head", cut}, {"bmp", "zerohead", "This is not a BMP file"},
      {"jpg", "half", "The JPEG data is damaged (Invalid JPEG file structure"},
      {"jpg", "head", "The JPEG data is damaged (JPEG datastream contains no image)"},
      {"jpg", "zerohead", "This is not a JPEG file"},
      {"png", "half", cut}, {"png", "head", cut}, {"png", "zerohead", "The PNG data is damaged (Not a PNG file)"},
      {"gif", "head", cut}, {"gif", "zerohead", "This is not a GIF file"},
      {"tif", "half", "The file holds no readable page; it may be truncated"},
      {"tif", "head", "The file holds no readable page; it may be truncated"},
      {"tif", "zerohead", "This is not a TIFF file"},
      {"pcx", "half", cut}, {"pcx", "head", cut}, {"pcx", "zerohead", "This is not a PCX file"},
      {"dcx", "half", cut}, {"dcx", "zerohead", "This is not a DCX file"},
      {"tga", "half", cut}, {"tga", "head", cut}, {"tga", "zerohead", "This is not a TGA file"},
      {"ico", "half", cut}, {"ico", "head", "The file has no such image, or is truncated"},
      {"cur", "half", cut}, {"cur", "zerohead", "The file has no such image, or is truncated"},
      {"pbm", "half", cut}, {"pgm", "head", cut}, {"ppm", "zerohead", "This is not a PNM file"},
      {"wbmp", "half", cut}, {"wbmp", "zerohead", "This is not a WBMP file"},
      {"psd", "half", cut}, {"psd", "head", cut}, {"psd", "zerohead", "This is not a PSD file"},
      {"jp2", "half", "The compressed data is damaged or truncated"},
      {"jp2", "head", "The JPEG 2000 header is damaged or truncated"},
      {"j2k", "half", "The compressed data is damaged or truncated"},
      {"j2k", "zerohead", "This is not a JPEG 2000 file"},
      {"wmf", "half", "the file ends inside"},
      {"emf", "half", "the file ends inside"},
  };
  TFolder folder;
  std::map<std::string, std::string> good;
  for (const TCase& c : cases) {
    if (!good.count(c.Ext)) good[c.Ext] = Good(folder, c.Ext);
    const std::string path = folder(std::string(c.Damage) + "." + c.Ext);
    Write(path, Damaged(good[c.Ext], c.Damage));
    EXPECT_NE(Refusal(path).find(c.Reason), std::string::npos)
        << c.Ext << " " << c.Damage << ": \"" << Refusal(path) << "\"";
  }
  // A file that loads leaves no reason behind, even after a refusal on the
  // same thread.
  const std::string fine = folder("fine.png");
  Write(fine, good["png"]);
  EXPECT_EQ(Refusal(fine), "");
}

std::string Text(const rawfix::Bytes& B) { return std::string(B.begin(), B.end()); }

// A TIFF of our writer whose first directory's Compression entry says
// Compression; its strip stays as written, uncompressed.
std::string TiffSaying(const TFolder& Folder, uint16_t Compression) {
  std::string b = Good(Folder, "tif");
  const auto u16 = [&](size_t At) { return uint32_t(uint8_t(b[At])) | uint32_t(uint8_t(b[At + 1])) << 8; };
  const size_t ifd = u16(4) | u16(6) << 16;
  for (size_t i = 0, n = u16(ifd); i < n; i++) {
    const size_t e = ifd + 2 + 12 * i;
    if (u16(e) != 259) continue;
    b[e + 8] = char(Compression & 0xFF);
    b[e + 9] = char(Compression >> 8);
  }
  return b;
}

// Each refused load says why it was refused itself: never a reason that a
// part of the reading left behind when its failure decided nothing (the
// EXIF pass of a camera RAW file reading the file's TIFF directories as a
// picture), nor one of an earlier operation.
TEST(IORefusal, EachRefusalNamesItsOwnCause) {
  TFolder folder;
  // Camera RAW files of cameras the reader does not know, each holding a
  // TIFF directory without a picture size (which the EXIF pass refuses).
  rawfix::Bytes x3f = rawfix::X3fFile(6, 8, "SD0");
  {
    rawfix::Bytes tiff;
    rawfix::TiffDir d;
    d.Text(271, "SIGMA");
    rawfix::WriteTiff(tiff, false, {d});
    x3f.insert(x3f.end(), tiff.begin(), tiff.end());
  }
  const auto level = [](int, int) { return 100; };
  const struct {
    const char* Name;
    std::string Bytes;
  } raw[] = {
      {"stub.raf", Text(rawfix::RafFile("FinePix Z0"))},
      {"stub.x3f", Text(x3f)},
      {"stub.cr2", Text(rawfix::Cr2File("EOS 0D", 8, 12, level))},
      {"wide.cr2", Text(rawfix::Cr2File("EOS 0D", 600, 800, level))},
  };
  for (const auto& c : raw) {
    Write(folder(c.Name), c.Bytes);
    const std::string reason = Refusal(folder(c.Name));
    EXPECT_FALSE(reason.empty()) << c.Name;
    EXPECT_EQ(reason.find("TIFF"), std::string::npos) << c.Name << ": " << reason;
    EXPECT_EQ(reason.find("thumbnail"), std::string::npos) << c.Name << ": " << reason;
  }

  // An intact TIFF whose resolutions cannot be made equal within the
  // picture limit.
  {
    TPictorIO w(nullptr);
    w.WorkBitmap()->Allocate(200, 100, ie24RGB);
    w.Params()->DpiX = 54000000;
    w.Params()->DpiY = 2;
    w.SaveToFile(folder("dpi.tif"));
    ASSERT_FALSE(w.Aborting);
    TPictorIO io(nullptr);
    io.AutoAdjustDPI = true;
    io.LoadFromFile(folder("dpi.tif"));
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortMessage, "The picture would be too large once its resolutions are made equal");
  }

  // A TIFF whose Compression entry was damaged into Deflate: its strip is
  // refused as damaged data, not raised as zlib's "data error".
  for (uint16_t compression : {8, 32946}) {
    Write(folder("deflate.tif"), TiffSaying(folder, compression));
    TPictorIO io(nullptr);
    EXPECT_NO_THROW(io.LoadFromFile(folder("deflate.tif"))) << compression;
    EXPECT_TRUE(io.Aborting) << compression;
    EXPECT_EQ(io.AbortMessage, "The compressed data is damaged") << compression;
  }

  // Files whose format nothing recognises, each after a refusal with a
  // reason of its own, which must not stay.
  Write(folder("cut.bmp"), Damaged(Good(folder, "bmp"), "half"));
  Write(folder("layers.psb"), std::string("8BPS\0\2", 6) + std::string(200, '\0'));
  Write(folder("noise.bin"), std::string(300, '\x5A'));
  Write(folder("noise"), std::string(300, '\x5A'));
  const struct {
    const char* Name;
    bool ByContent;
    const char* Reason;
  } unknown[] = {
      {"layers.psb", false, "The file's format is not recognised: no picture format has the extension \".psb\""},
      {"noise.bin", true, "The file's format is not recognised: no picture format has the extension \".bin\""},
      {"noise", true, "The file's format is not recognised: its name has no extension"},
  };
  for (const auto& c : unknown) {
    TPictorIO io(nullptr);
    io.LoadFromFile(folder("cut.bmp"));
    ASSERT_EQ(io.AbortMessage, "The file is truncated");
    if (c.ByContent) io.LoadFromFileAuto(folder(c.Name));
    else io.LoadFromFile(folder(c.Name));
    EXPECT_TRUE(io.Aborting) << c.Name;
    EXPECT_EQ(io.AbortMessage, c.Reason) << c.Name;
  }
}

// The way a reason travels: a reader's refusal writes it where its progress
// record says, a library's message noted before the refusal goes in its
// place, and a record that names no place drops both.
TEST(IORefusal, ReasonsGoWhereTheProgressRecordSays) {
  bool aborting = false;
  std::string reason;
  TIEProgressRec asked;
  asked.Aborting = &aborting;
  asked.AbortMessage = &reason;
  bool innerAborting = false;
  TIEProgressRec inner;
  inner.Aborting = &innerAborting;

  // A read that asks for no reason takes the note with it.
  IENoteRefusalReason("the library's message of the inner read");
  IERefuseFile(inner, "inner");
  EXPECT_TRUE(innerAborting);
  IERefuseFile(asked, "outer");
  EXPECT_TRUE(aborting);
  EXPECT_EQ(reason, "outer");
  // The first reason stays.
  IERefuseFile(asked, "later");
  EXPECT_EQ(reason, "outer");

  // A note goes before the reader's more general reason.
  reason.clear();
  IENoteRefusalReason("The PNG data is damaged (CRC error)");
  IENoteRefusalReason("a second message");
  IERefuseFile(asked, "The PNG data is damaged");
  EXPECT_EQ(reason, "The PNG data is damaged (CRC error)");
  // A note is taken once.
  reason.clear();
  IERefuseFile(asked, "own");
  EXPECT_EQ(reason, "own");
}

}  // namespace io_refusal_test_cpp
