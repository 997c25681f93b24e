// Damaged files through the component: a refused load keeps, beside the
// abort flag, the reader's own reason for refusing the file, and the
// picture and parameters the component held before it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/raw_files.h"
#include "tests/support/MetafileBytes.h"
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

// The names of the parameters in which A and B differ.
std::vector<std::string> ParamsChanges(TIOParamsVals& A, TIOParamsVals& B) {
  std::vector<std::string> d;
#define IO_REFUSAL_COMPARE(Type, Name, Default, Save) \
  if (!(A.Name == B.Name)) d.push_back(#Name);
  IE_PARAMS_FIELDS(IO_REFUSAL_COMPARE)
  IE_EXIF_FIELDS(IO_REFUSAL_COMPARE)
  IO_REFUSAL_COMPARE(, Width, , ) IO_REFUSAL_COMPARE(, Height, , ) IO_REFUSAL_COMPARE(, DpiX, , )
  IO_REFUSAL_COMPARE(, DpiY, , ) IO_REFUSAL_COMPARE(, ImageIndex, , ) IO_REFUSAL_COMPARE(, TIFFPageIndex, , )
  IO_REFUSAL_COMPARE(, TIFFOrientation, , ) IO_REFUSAL_COMPARE(, GIFFrameIndex, , )
  IO_REFUSAL_COMPARE(, FilePaletteCount, , )
#undef IO_REFUSAL_COMPARE
  if (bool(A.EXIFThumbnail) != bool(B.EXIFThumbnail)) d.push_back("EXIFThumbnail");
  return d;
}

// A component as a caller holds it before a load: a picture of its own
// (23 x 17, unlike every file of these tests, with an alpha channel) and
// the parameters of the file it came from.
struct TPrevious {
  TPictorIO IO{nullptr};
  TIOParamsVals Params{nullptr};
  TIEBitmap Picture;
  explicit TPrevious(const std::string& Folder) {
    const std::string path = Folder + "previous.png";
    {
      TPictorIO w(nullptr);
      TIEBitmap* b = w.WorkBitmap();
      b->Allocate(23, 17, ie24RGB);
      for (int y = 0; y < 17; y++)
        for (int x = 0; x < 23; x++) b->SetPixel24(x, y, {uint8_t(200 - x * 5), uint8_t(y * 11), uint8_t(x ^ y)});
      b->AlphaChannel()->Fill(255);
      b->AlphaChannel()->SetPixel8(3, 4, 77);
      w.Params()->DpiX = 72;
      w.Params()->DpiY = 144;
      w.SaveToFile(path);
      EXPECT_FALSE(w.Aborting) << w.AbortMessage;
    }
    IO.LoadFromFile(path);
    EXPECT_FALSE(IO.Aborting) << IO.AbortMessage;
    Params.AssignExactly(IO.Params());
    Picture.Assign(IO.WorkBitmap());
  }
  // What of the picture and its parameters changed since the load above;
  // "" when nothing did.
  std::string Changes() {
    TIEBitmap* b = IO.WorkBitmap();
    if (b->Width() != Picture.Width() || b->Height() != Picture.Height() || b->PixelFormat() != Picture.PixelFormat())
      return "the picture is " + std::to_string(b->Width()) + " x " + std::to_string(b->Height());
    for (int y = 0; y < b->Height(); y++)
      if (std::memcmp(b->Scanline(y), Picture.Scanline(y), size_t(b->RowLen())) != 0) return "the pixels";
    if (!b->HasAlphaChannel() || b->AlphaChannel()->GetPixel8(3, 4) != 77) return "the alpha channel";
    std::string changed;
    for (const std::string& n : ParamsChanges(*IO.Params(), Params)) changed += " " + n;
    return changed.empty() ? "" : "the parameters" + changed;
  }
};

// The reason a load (LoadFromFile, or LoadFromFileAuto when ByContent)
// gives beside the abort flag; "" when the file was taken. A refused load
// raises nothing and leaves the picture and parameters the component held,
// and its reason starts as a sentence does.
std::string Refusal(const std::string& Path, bool ByContent = false) {
  TPrevious p(ExtractFilePath(Path));
  try {
    if (ByContent) p.IO.LoadFromFileAuto(Path);
    else p.IO.LoadFromFile(Path);
  } catch (const std::exception& e) {
    ADD_FAILURE() << Path << " raised \"" << e.what() << "\"";
    return e.what();
  }
  if (!p.IO.Aborting) return "";
  const std::string& reason = p.IO.AbortMessage;
  EXPECT_TRUE(!reason.empty() && std::isupper(uint8_t(reason[0]))) << Path << ": \"" << reason << "\"";
  EXPECT_EQ(p.Changes(), "") << Path << (ByContent ? " by content" : "") << ": " << reason;
  return reason;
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
    EXPECT_NE(Refusal(path, true), "") << c.Ext << " " << c.Damage << " by content";
  }
  // Files that readers refused by raising, or refused after they had
  // changed the picture or the parameters.
  std::string handles = vtest::EmptyEmfBytes(40, 30);
  handles[56] = 0;  // the header's count of handles
  std::string noise(300, '\0');
  for (size_t i = 0; i < noise.size(); i++) noise[i] = char((i * 7919 + 13) % 251);
  const rawfix::Bytes g1 = rawfix::CiffFile("Canon", "Canon PowerShot G1", 2144, 1560, rawfix::Bytes(4096, 0x55));
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Reason;  // a part of the message
  } made[] = {
      {"g1.crw", std::string(g1.begin(), g1.end()), "ompressed sensor data of the Canon PowerShot G1 is not decoded"},
      {"noise.wmf", noise, "metafile"},
      {"handles.emf", handles, "handle"},
      {"deflate.tif", TiffSaying(folder, 8), "The compressed data is damaged"},
  };
  for (const auto& c : made) {
    const std::string path = folder(c.Name);
    Write(path, c.Bytes);
    for (bool byContent : {false, true}) {
      const std::string reason = Refusal(path, byContent);
      EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.Name << " " << byContent << ": \"" << reason << "\"";
    }
  }
  // A file that cannot be opened raises the stream error, and is refused
  // the same way.
  for (bool byContent : {false, true}) {
    TPrevious p(folder.Path);
    if (byContent) EXPECT_ANY_THROW(p.IO.LoadFromFileAuto(folder("missing.png")));
    else EXPECT_ANY_THROW(p.IO.LoadFromFile(folder("missing.png")));
    EXPECT_TRUE(p.IO.Aborting);
    EXPECT_NE(p.IO.AbortMessage.find("missing.png"), std::string::npos) << p.IO.AbortMessage;
    EXPECT_EQ(p.Changes(), "");
  }
  // A file that loads leaves no reason behind, even after a refusal on the
  // same thread.
  const std::string fine = folder("fine.png");
  Write(fine, good["png"]);
  EXPECT_EQ(Refusal(fine), "");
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

// What a save through the component ended with, as a line for the pipe
// from the process that saved.
struct TSaveOutcome {
  bool Raised = false;
  bool Aborting = false;
  std::string Message;    // the exception's
  std::string Reason;     // AbortMessage
  bool ParamsKept = false;
  bool FileKept = false;  // the file saved over still holds its old bytes
};

std::string Line(const TSaveOutcome& O) {
  std::string l = std::string(O.Raised ? "1" : "0") + (O.Aborting ? "1" : "0") + (O.ParamsKept ? "1" : "0") +
                  (O.FileKept ? "1" : "0") + O.Message + '\x1f' + O.Reason;
  for (char& c : l)
    if (c == '\n') c = ' ';
  return l + "\n";
}

TSaveOutcome Outcome(const std::string& L) {
  TSaveOutcome o;
  if (L.size() < 4) return o;
  o.Raised = L[0] == '1', o.Aborting = L[1] == '1', o.ParamsKept = L[2] == '1', o.FileKept = L[3] == '1';
  const size_t sep = L.find('\x1f');
  o.Message = L.substr(4, sep - 4);
  o.Reason = sep == std::string::npos ? "" : L.substr(sep + 1);
  return o;
}

// Saves that the system refuses: the folder lets only a file's owner
// replace it (sticky, and the file another user's though everyone may write
// it), the folder may not be written, the file is read-only. Each cannot
// create its file, so the save raises the stream error, and refuses like
// every other failure: Aborting, the reason in AbortMessage, the parameters
// and the old file as they were. Permissions bind only a process without
// privileges: as root the saves run in a child process that becomes nobody.
TEST(IORefusal, SavesTheSystemRefusesSayWhy) {
  const bool root = ::geteuid() == 0;
  const passwd* nobody = ::getpwnam("nobody");
  if (root && !nobody) GTEST_SKIP() << "no user nobody to save as";
  // A folder every user reaches.
  const std::string base = "/tmp/velmora-io-refusal-" + std::to_string(::getpid()) + "/";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  ::chmod(base.c_str(), 0755);
  const std::string old = "old bytes";
  struct TCase {
    const char* Name;
    std::string Dir;
    mode_t DirMode;
    mode_t FileMode;  // 0: no file there before
    const char* Reason;
  };
  std::vector<TCase> cases = {
      {"a folder that lets only the owner replace a file", base + "sticky/", 01777, 0666,
       "Operation not permitted"},
      {"a folder that may not be written", base + "locked/", 0755, 0, "Permission denied"},
      {"a read-only file", base + "readonly/", 0777, 0444, "read-only"},
  };
  // Without privileges the first case cannot be made: its file would have
  // to be another user's.
  if (!root) cases.erase(cases.begin());
  for (const TCase& c : cases) {
    std::filesystem::create_directories(c.Dir);
    if (c.FileMode) {
      Write(c.Dir + "picture.bmp", old);
      ::chmod((c.Dir + "picture.bmp").c_str(), c.FileMode);
    }
    // Owned by the user who saves only where the case says it may write.
    if (!root && c.DirMode == 0755) ::chmod(c.Dir.c_str(), 0555);
    else ::chmod(c.Dir.c_str(), c.DirMode);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    if (root && (::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                 ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0))
      ::_exit(2);
    std::string out;
    for (const TCase& c : cases) {
      TPictorIO io(nullptr);
      io.WorkBitmap()->Allocate(8, 6, ie24RGB);
      io.Params()->FileName = "before.png";
      io.Params()->FileType = iefPNG;
      TSaveOutcome o;
      try {
        io.SaveToFile(c.Dir + "picture.bmp");
      } catch (const std::exception& e) {
        o.Raised = true;
        o.Message = e.what();
      }
      o.Aborting = io.Aborting;
      o.Reason = io.AbortMessage;
      o.ParamsKept = io.Params()->FileName == "before.png" && io.Params()->FileType == iefPNG;
      o.FileKept = c.FileMode ? Read(c.Dir + "picture.bmp") == old : !std::filesystem::exists(c.Dir + "picture.bmp");
      out += Line(o);
    }
    const bool written = ::write(fds[1], out.data(), out.size()) == ssize_t(out.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::filesystem::remove_all(base);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the saving process ended with " << status;
  size_t at = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const TSaveOutcome o = Outcome(got.substr(at, end - at));
    at = end + 1;
    EXPECT_TRUE(o.Raised);
    EXPECT_TRUE(o.Aborting);
    EXPECT_EQ(o.Reason, o.Message);
    EXPECT_NE(o.Reason.find(c.Reason), std::string::npos) << o.Reason;
    EXPECT_TRUE(o.ParamsKept);
    EXPECT_TRUE(o.FileKept);
  }
}


// A refused load gives back the picture the component held. A picture the
// work bitmap owns, in memory or in a file, comes back as the very storage
// it had (no copy of it was made before the load); one that wrapped the
// caller's memory, which the load had to let go, comes back as a copy.
TEST(IORefusal, ARefusedLoadGivesBackThePicturesOwnStorage) {
  TFolder folder;
  const std::string damaged = folder("half.png");
  Write(damaged, Damaged(Good(folder, "png"), "half"));
  const auto fill = [](TIEBitmap& B) {
    for (int y = 0; y < B.Height(); y++)
      for (int x = 0; x < B.Width(); x++) B.SetPixel24(x, y, {uint8_t(x * 9), uint8_t(y * 5), uint8_t(x ^ y)});
  };
  const auto same = [&](TIEBitmap& B) {
    TIEBitmap expected;
    expected.Allocate(B.Width(), B.Height(), ie24RGB);
    fill(expected);
    for (int y = 0; y < B.Height(); y++)
      if (std::memcmp(B.Scanline(y), expected.Scanline(y), size_t(B.Width()) * 3) != 0) return false;
    return true;
  };
  for (TIELocation where : {ieMemory, ieFile}) {
    TIEBitmap b;
    b.SetLocation(where);
    b.Allocate(31, 19, ie24RGB);
    fill(b);
    // A small picture may be kept in memory whatever the location asked.
    const TIELocation held = b.Location();
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    const void* storage = held == ieMemory ? b.Scanline(0) : nullptr;
    io.LoadFromFile(damaged);
    EXPECT_TRUE(io.Aborting) << where;
    EXPECT_EQ(b.Location(), held);
    ASSERT_EQ(b.Width(), 31) << where;
    ASSERT_EQ(b.PixelFormat(), ie24RGB) << where;
    if (storage) {
      EXPECT_EQ(b.Scanline(0), storage);
    }
    EXPECT_TRUE(same(b)) << where;
  }
  std::vector<uint8_t> caller(size_t(IEBitmapRowLen(31, 24, 32)) * 19);
  TIEBitmap wrapped;
  wrapped.EncapsulateMemory(caller.data(), 31, 19, ie24RGB, true);
  fill(wrapped);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&wrapped);
  io.LoadFromFile(damaged);
  EXPECT_TRUE(io.Aborting);
  ASSERT_EQ(wrapped.Width(), 31);
  EXPECT_TRUE(same(wrapped));
}

}  // namespace io_refusal_test_cpp
