// Damaged files through the component: a refused load keeps, beside the
// abort flag, the reader's own reason for refusing the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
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

}  // namespace io_refusal_test_cpp
