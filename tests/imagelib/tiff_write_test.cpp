// The TIFF writer: page layouts read back by libtiff, ImageMagick and
// Pillow; the tags it writes; page insertion; EXIF directories and blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/filters/tifffilt_write.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/exif_fixture.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace tiff_write_test_cpp {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// A small reader of little-endian TIFF directories, independent of the
// library's own reader.

struct Entry {
  uint16_t Type = 0;
  uint32_t Count = 0;
  // The last four bytes of the entry as one number: the value itself when it fits there, otherwise
  // the offset of the value bytes. Data holds the bytes after that choice is made, so the tests
  // read Data.
  uint32_t Value = 0;
  Bytes Data;  // the value bytes, in the entry or at the offset
};
using Ifd = std::map<uint16_t, Entry>;

// Low byte first. The at() calls throw when a position lies past the end, so a truncated file
// fails the test instead of yielding stray bytes.
uint16_t U16(const Bytes& B, size_t P) { return uint16_t(B.at(P) | (B.at(P + 1) << 8)); }
uint32_t U32(const Bytes& B, size_t P) { return uint32_t(U16(B, P)) | (uint32_t(U16(B, P + 2)) << 16); }

// Bytes per value, indexed by the TIFF field type: type 3 (SHORT) takes 2, type 5 (RATIONAL) takes
// 8. Types outside the table give 0, which leaves the entry's Data empty.
int TypeSize(uint16_t T) {
  static const int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return T < 13 ? sizes[T] : 0;
}

// A directory is a 2-byte entry count, then 12 bytes per entry, then the 4-byte offset of the next
// directory. Pos is taken by value, so callers may pass the same variable as Pos and as Next to
// step along a chain.
Ifd ReadIfd(const Bytes& B, uint32_t Pos, uint32_t* Next = nullptr) {
  Ifd out;
  const uint16_t n = U16(B, Pos);
  for (uint16_t i = 0; i < n; ++i) {
    // The third entry (i = 2) of a directory at offset 8 starts at 8 + 2 + 24 = 34. Within an
    // entry the tag is at 0, the type at 2, the count at 4 and the value or offset at 8.
    const size_t e = Pos + 2 + size_t(i) * 12;
    Entry en{U16(B, e + 2), U32(B, e + 4), U32(B, e + 8), {}};
    const size_t bytes = size_t(en.Count) * size_t(TypeSize(en.Type));
    // Two SHORTs are 4 bytes and sit in the entry; three are 6 bytes, so the entry holds their
    // offset instead.
    const size_t at = bytes <= 4 ? e + 8 : en.Value;
    en.Data.assign(B.begin() + long(at), B.begin() + long(at + bytes));
    // The map sorts by tag and keeps one entry per tag: a repeated tag would replace the earlier
    // one, and the order in the file is not visible to the tests.
    out[U16(B, e)] = en;
  }
  if (Next) *Next = U32(B, Pos + 2 + size_t(n) * 12);
  return out;
}

// Every page of the chain from the header at offset Base (offsets are
// positions in B).
std::vector<Ifd> Pages(const Bytes& B, size_t Base = 0) {
  std::vector<Ifd> out;
  // Offsets already visited. A chain that links back to an earlier directory ends there instead of
  // looping forever, and each page is returned once.
  std::set<uint32_t> seen;
  // Bytes 4 to 7 of the header hold the offset of the first directory. Base moves only this read;
  // the offsets found are used as they are.
  uint32_t p = U32(B, Base + 4);
  while (p != 0 && seen.insert(p).second) out.push_back(ReadIfd(B, p, &p));
  return out;
}

std::vector<int64_t> Ints(const Entry& E) {
  // Types 3 and 4 are read as 2-byte and 4-byte numbers; any other type is taken as one byte per
  // value, which suits BYTE entries such as the GPS version.
  std::vector<int64_t> v;
  for (uint32_t i = 0; i < E.Count; ++i)
    v.push_back(E.Type == 3 ? U16(E.Data, i * 2) : E.Type == 4 ? U32(E.Data, i * 4) : E.Data.at(i));
  return v;
}

std::vector<std::pair<int64_t, int64_t>> Rationals(const Entry& E) {
  std::vector<std::pair<int64_t, int64_t>> v;
  for (uint32_t i = 0; i < E.Count; ++i) {
    // Each value is 8 bytes, numerator first. Type 10 is the signed form, so the same 32 bits are
    // read as int32: 0xFFFFFFFF becomes -1 there and 4294967295 otherwise. The pair is 64 bits
    // wide so that both fit.
    const uint32_t n = U32(E.Data, i * 8), d = U32(E.Data, i * 8 + 4);
    v.push_back(E.Type == 10 ? std::pair<int64_t, int64_t>{int32_t(n), int32_t(d)}
                             : std::pair<int64_t, int64_t>{n, d});
  }
  return v;
}

std::string Text(const Entry& E) {
  // Trailing zeros are dropped below, so this text does not show whether a terminator was written.
  // Tests that care about it check Count as well.
  std::string s(E.Data.begin(), E.Data.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// ---------------------------------------------------------------------------
// Fixtures

Bytes FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, on which the directory readers then throw.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void SaveBytes(const std::string& Path, const Bytes& B) {
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}

// Copies the whole stream from its first byte, wherever its position stands, and leaves that
// position alone.
Bytes StreamBytes(TMemoryStream& M) {
  const uint8_t* p = static_cast<const uint8_t*>(M.Memory());
  return Bytes(p, p + M.Size());
}

// Creates a scratch folder and removes it with everything in it when the test ends, also after a
// failed ASSERT. The name is fixed, so two of them alive at once would share a folder and the
// first to go would delete the other's files.
struct Folder {
  std::string Dir = ImagelibTestTempDir() + "tiffwrite/";
  Folder() { std::filesystem::create_directories(Dir); }
  ~Folder() { std::filesystem::remove_all(Dir); }
  std::string operator()(const std::string& Name) const { return Dir + Name; }
};

// A colourful 24-bit picture with smooth and sharp parts.
std::unique_ptr<TIEBitmap> Photo(int W, int H) {
  // The casts wrap at 256 and so make the sharp edges: in row 4 red is 249 at x = 35 and 36 * 7 +
  // 4 = 256, stored as 0, at x = 36. The result depends only on the size, so a picture can be made
  // again for comparison.
  auto b = TIEBitmap::CreateSized(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      b->SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 7 + y), uint8_t(y * 11), uint8_t((x ^ y) * 5)});
  return b;
}

// A picture of Colors different colours (grey levels 17 k when Grey).
std::unique_ptr<TIEBitmap> FewColors(int W, int H, int Colors, bool Grey) {
  auto b = TIEBitmap::CreateSized(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The index moves on every three pixels and by two per row. Row 0 of a 37-pixel picture only
      // reaches 12, but later rows start further on, so all 16 values occur.
      const int k = (x / 3 + y * 2) % Colors;
      // With 16 colours the levels are 0, 17, ... 255, exactly those a 4-bit grey page can hold,
      // so such a page loses nothing.
      const uint8_t g = uint8_t(k * 17);
      b->SetPixel24(x, y, Grey ? TIEColorTripleRec{g, g, g}
                               : TIEColorTripleRec{uint8_t(k * 15), uint8_t(255 - k * 13), uint8_t(k * 40)});
    }
  return b;
}

std::unique_ptr<TIEBitmap> Bilevel(int W, int H) {
  auto b = TIEBitmap::CreateSized(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Blocks of 4 x 3 pixels, one in three black. Row 0 starts with a black run and row 3 with a
      // white one, so fax coders meet both; a row that starts black needs a white run of length
      // zero first.
      const uint8_t v = ((x / 4 + y / 3) % 3 == 0) ? 0 : 255;
      b->SetPixel24(x, y, TIEColorTripleRec{v, v, v});
    }
  return b;
}

void AddAlpha(TIEBitmap& B) {
  // The channel belongs to the bitmap, so it is not freed here. Its values vary from pixel to
  // pixel, starting at 0, which makes a lost or misplaced fourth sample show up.
  TIEBitmap* a = B.AlphaChannel();
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) a->SetPixel8(x, y, uint8_t((x * 9 + y * 3) & 0xFF));
}

// These are requests: the writer replaces them with the layout it settles on. Compression is the
// library's own code, not the number in tag 259: 8 asks for PackBits and is written as 32773, 0 is
// written as 1.
void AskFor(TIOParamsVals& P, int Bits, int Samples, int Photometric, int Compression) {
  P.BitsPerSample = Bits;
  P.SamplesPerPixel = Samples;
  P.TIFFPhotometric = uint8_t(Photometric);
  P.TIFFCompression = uint8_t(Compression);
}

// Writes Bitmap as a new TIFF in memory.
Bytes WriteTiff(TIEBitmap* Bitmap, TIOParamsVals& P, int32_t* Result = nullptr) {
  // P is changed by the call and afterwards describes the page as written. A null Bitmap writes
  // the metadata directories alone. Result, when given, receives the writer's return value.
  TMemoryStream ms;
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  const int32_t r = IEWriteTIFFStream(&ms, false, Bitmap, P, pr);
  if (Result) *Result = r;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The bytes are returned either way.
  EXPECT_FALSE(aborting);
  return StreamBytes(ms);
}

// Decodes a file through a peer into RGBA: "magick" (ImageMagick) or
// "pillow". Empty when the peer fails or gives another size than W x H.
vtest::RgbaImage PeerDecode(const std::string& Peer, const std::string& Path, int W, int H, std::string& Error) {
  std::string cmd;
  if (Peer == "magick") {
    // The "[0]" picks the first page. Forcing 8 bits and an alpha channel gives four bytes per
    // pixel for every layout, with opaque pages showing alpha 255.
    cmd = "convert " + vtest::ShellQuote(Path + "[0]") + " -depth 8 -alpha on rgba:-";
  } else {
    // Grey pages of 16 bits are cut to their high byte by hand before the conversion to RGBA, so
    // 0x1234 becomes 0x12; other modes go straight through convert('RGBA').
    static const char* kScript =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "if im.mode.startswith('I;16') or im.mode == 'I':\n"
        "    im = Image.frombytes('L', im.size, bytes(min(255, v >> 8) for v in im.getdata()))\n"
        "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n";
    cmd = "/usr/bin/python3 -c " + vtest::ShellQuote(kScript) + " " + vtest::ShellQuote(Path);
  }
  const vtest::CommandResult r = vtest::RunCommand(cmd, 60000);
  vtest::RgbaImage img(W, H);
  // A picture of 37 x 21 must give exactly 3108 bytes. Anything else counts as a failure even if
  // the peer exited normally, since the bytes could not be laid over the expected pixels.
  if (!r.Ok() || r.Stdout.size() != img.Pixels.size()) {
    Error = Peer + " failed (" + std::to_string(r.Stdout.size()) + " bytes): " + r.Stderr;
    return vtest::RgbaImage();
  }
  img.Pixels = r.Stdout;
  return img;
}

// Page 0 through our reader from the stream's position; False when it gave up.
bool ReadOurs(TStream& S, bool RelativeToStart, TIEBitmap& Back) {
  TIOParamsVals rp(nullptr);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  // The reader takes this pointer by reference and may set it, so it is freed here after the call;
  // deleting it while still null does nothing.
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  IEReadTIFFStream(&Back, &S, pages, &rp, pr, false, mask, RelativeToStart, true, false);
  delete mask;
  // Success is judged by the abort flag alone; the reader's return value is not used.
  return !aborting;
}

// libtiff's own check: tiffinfo -D reads every strip and says nothing on
// stderr.
std::string LibtiffComplaint(const std::string& Path) {
  // Only stdout is thrown away. What libtiff says on stderr is returned even when the exit status
  // is good, so a mere warning also fails the tests that expect an empty string.
  const vtest::CommandResult r = vtest::RunCommand("tiffinfo -D " + vtest::ShellQuote(Path) + " > /dev/null");
  if (!r.Ok()) return "tiffinfo failed: " + r.Stderr;
  return r.Stderr;
}

// tiffcp copies the page through libtiff (same compression); tiffcmp then
// compares both pages' tags and decoded data. Empty when they agree.
std::string TiffcmpAgainstCopy(const std::string& Path) {
  // The copy lies beside the original, so it goes away with the test's folder.
  const std::string ref = Path + ".ref.tif";
  vtest::CommandResult r = vtest::RunCommand("tiffcp " + vtest::ShellQuote(Path) + " " + vtest::ShellQuote(ref));
  if (!r.Ok()) return "tiffcp failed: " + r.Stderr;
  r = vtest::RunCommand("tiffcmp " + vtest::ShellQuote(Path) + " " + vtest::ShellQuote(ref));
  if (!r.Ok()) return "tiffcmp: " + std::string(r.Stdout.begin(), r.Stdout.end()) + r.Stderr;
  return std::string();
}

// ---------------------------------------------------------------------------
// Page layouts read back by the peers

struct LayoutCase {
  // Serves as both the test's name and its file name, so it must be unique and made of letters,
  // digits and underscores only, as googletest requires.
  const char* Name;
  // 1 puts the first pixel in the high bit of a byte, 2 in the low bit. Only the fax pages are
  // checked for it.
  int FillOrder;
  int Source;  // 0 photo, 1 16 colours, 2 16 greys, 3 bilevel, 4 photo + alpha, 5 256 greys, 6 CMYK bitmap,
               // 7 RGB48 bitmap, 8 8-bit grey bitmap, 9 smooth photo
  int Bits, Samples, Photometric, Compression;
  // Passed to CompareImages; 0 demands exact pixels. The 2-bit grey row needs a wide one, since
  // its four levels lie 85 apart and 16 greys cannot survive that.
  int Tolerance;
  // The layout the file must have, which may differ from the request: rgb_jpeg asks for
  // photometric 2 and gets 6 (YCbCr).
  int WantBits, WantSamples, WantPhotometric, WantCode;
};

// The width of 37 is chosen to leave rows that do not fill their last byte: 37 bilevel pixels need
// 5 bytes with 3 bits over, and 37 pixels of 4 bits need 18.5, so 19 bytes.
std::unique_ptr<TIEBitmap> MakeSource(int Kind) {
  switch (Kind) {
    case 1: return FewColors(37, 21, 16, false);
    case 2: return FewColors(37, 21, 16, true);
    case 3: return Bilevel(37, 21);
    case 4: {
      auto b = Photo(37, 21);
      AddAlpha(*b);
      return b;
    }
    case 5: {
      auto b = TIEBitmap::CreateSized(37, 21, ie24RGB);
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
          // Equal channels in a 24-bit bitmap, so the writer has to reduce three samples to one.
          // Kind 8 starts from a bitmap that is grey already.
          const uint8_t g = uint8_t(x * 7 + y * 3);
          b->SetPixel24(x, y, TIEColorTripleRec{g, g, g});
        }
      return b;
    }
    case 6: {
      auto b = Photo(37, 21);
      // The conversion happens before the expected image is taken, so whatever it loses is already
      // in the expectation and only the writing and reading are tested.
      b->SetPixelFormat(ieCMYK);
      return b;
    }
    case 7: {
      auto b = TIEBitmap::CreateSized(37, 21, ieRGB48);
      // The factors keep every channel within 16 bits (at most 36 * 1771 = 63756), so nothing
      // wraps, and they fill the low bytes too.
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
          b->SetPixel48(x, y, {uint16_t(x * 1771), uint16_t(y * 3000), uint16_t((x + y) * 1000)});
      return b;
    }
    case 8: {
      auto b = TIEBitmap::CreateSized(37, 21, ie8g);
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) b->SetPixel8(x, y, uint8_t(x * 6 + y));
      return b;
    }
    case 9: {
      // Smooth, for the lossy JPEG pages.
      auto b = TIEBitmap::CreateSized(37, 21, ie24RGB);
      // Red runs from 0 to 144 and green from 40 to 160 without wrapping, and blue is constant, so
      // there are no edges for JPEG to smear.
      for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) b->SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 4), uint8_t(y * 6 + 40), 150});
      return b;
    }
    // Kind 0 ends here, as does any number without a case of its own.
    default: return Photo(37, 21);
  }
}

// Expected RGBA of a source as a peer shows it.
vtest::RgbaImage Expected(TIEBitmap& B, bool KeepAlpha) {
  vtest::RgbaImage out = IEBitmapToRgba(B);
  // The peers are asked for 8 bits, so the high byte of each sample is the expected value. Red
  // 1771 at x = 1 gives 6 here, while a peer that rounds gives 7; the tolerance of 1 in the RGB48
  // rows allows for that.
  if (B.PixelFormat() == ieRGB48) {
    for (int y = 0; y < B.Height(); ++y)
      for (int x = 0; x < B.Width(); ++x) {
        const TIEBitmap::TRGB48 c = B.GetPixel48(x, y);
        uint8_t* o = out.Pixel(x, y);
        o[0] = uint8_t(c.Red >> 8), o[1] = uint8_t(c.Green >> 8), o[2] = uint8_t(c.Blue >> 8);
      }
  }
  // Index 3 is the first alpha byte. Pages without an alpha sample are shown opaque by the peers,
  // whatever the source bitmap held.
  if (!KeepAlpha)
    for (int i = 3; i < int(out.Pixels.size()); i += 4) out.Pixels[size_t(i)] = 255;
  return out;
}

// The left half of a row is the request, the right half what the file must say. Bilevel pages ask
// for photometric 0 throughout: fax pages keep it, the others come out as 1. Compression 9 and 10
// both end as 32946.
const LayoutCase kLayouts[] = {
    // name, FillOrder, source, B, S, P, compression, tolerance, file: B, S, P, code
    {"rgb_none", 1, 0, 8, 3, 2, 0, 0, 8, 3, 2, 1},
    {"rgb_packbits", 1, 0, 8, 3, 2, 8, 0, 8, 3, 2, 32773},
    {"rgb_jpeg", 1, 9, 8, 3, 2, 7, 12, 8, 3, 6, 7},
    {"palette4_none", 1, 1, 4, 1, 2, 0, 0, 4, 1, 3, 1},
    {"palette4_packbits", 1, 1, 4, 1, 2, 8, 0, 4, 1, 3, 32773},
    {"palette8_packbits", 1, 1, 8, 1, 3, 8, 0, 8, 1, 3, 32773},
    {"grey4_none", 1, 2, 4, 1, 1, 0, 0, 4, 1, 1, 1},
    {"grey2_packbits", 1, 2, 2, 1, 1, 8, 90, 2, 1, 1, 32773},
    {"grey8_none", 1, 5, 8, 1, 1, 0, 0, 8, 1, 1, 1},
    {"grey16_packbits", 1, 5, 16, 1, 1, 8, 0, 16, 1, 1, 32773},
    {"bilevel_none", 1, 3, 1, 1, 0, 0, 0, 1, 1, 1, 1},
    {"bilevel_packbits", 1, 3, 1, 1, 0, 8, 0, 1, 1, 1, 32773},
    {"alpha_none", 1, 4, 8, 3, 2, 0, 0, 8, 4, 2, 1},
    {"alpha_packbits", 1, 4, 8, 3, 2, 8, 0, 8, 4, 2, 32773},
    {"cmyk_none", 1, 6, 8, 4, 5, 0, 2, 8, 4, 5, 1},
    {"cmyk_of_rgb_packbits", 1, 0, 8, 4, 5, 8, 2, 8, 4, 5, 32773},
    {"rgb48_packbits", 1, 7, 16, 3, 2, 8, 1, 16, 3, 2, 32773},  // peers round 16 to 8 bits
    {"ie8g_none", 1, 8, 8, 1, 1, 0, 0, 8, 1, 1, 1},
    // The library's Lab bytes truncate; ImageMagick converts them back its own way.
    {"lab_none", 1, 0, 8, 3, 7, 0, 24, 8, 3, 8, 1},
    {"rgb_lzw", 1, 0, 8, 3, 2, 5, 0, 8, 3, 2, 5},
    {"grey8_lzw", 1, 5, 8, 1, 1, 5, 0, 8, 1, 1, 5},
    {"palette4_lzw", 1, 1, 4, 1, 2, 5, 0, 4, 1, 3, 5},
    {"alpha_lzw", 1, 4, 8, 3, 2, 5, 0, 8, 4, 2, 5},
    {"rgb48_lzw", 1, 7, 16, 3, 2, 5, 1, 16, 3, 2, 5},
    {"bilevel_lzw", 1, 3, 1, 1, 0, 5, 0, 1, 1, 1, 5},
    {"rgb_deflate", 1, 0, 8, 3, 2, 9, 0, 8, 3, 2, 32946},
    {"rgb_deflate_code8", 1, 0, 8, 3, 2, 10, 0, 8, 3, 2, 32946},
    {"palette8_deflate", 1, 1, 8, 1, 3, 9, 0, 8, 1, 3, 32946},
    {"grey16_deflate", 1, 5, 16, 1, 1, 9, 0, 16, 1, 1, 32946},
    // Deflate pages drop the alpha channel.
    {"alpha_deflate", 1, 4, 8, 3, 2, 9, 0, 8, 3, 2, 32946},
    {"bilevel_mh", 1, 3, 1, 1, 0, 1, 0, 1, 1, 0, 2},
    {"bilevel_mh_fill2", 2, 3, 1, 1, 0, 1, 0, 1, 1, 0, 2},
    {"bilevel_g3", 1, 3, 1, 1, 0, 2, 0, 1, 1, 0, 3},
    {"bilevel_g3_fill2", 2, 3, 1, 1, 0, 2, 0, 1, 1, 0, 3},
    {"bilevel_g3_2d", 1, 3, 1, 1, 0, 3, 0, 1, 1, 0, 3},
    {"bilevel_g3_2d_fill2", 2, 3, 1, 1, 0, 3, 0, 1, 1, 0, 3},
    {"bilevel_g4", 1, 3, 1, 1, 0, 4, 0, 1, 1, 0, 4},
    {"bilevel_g4_fill2", 2, 3, 1, 1, 0, 4, 0, 1, 1, 0, 4},
};

class TiffLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TiffLayouts, PeersReadThePageBack) {
  VELMORA_REQUIRE_PROGRAMS("convert", "tiffinfo", "tiffcp", "tiffcmp");
  VELMORA_REQUIRE_PEER(vtest::HavePythonModules({"PIL"}), "python3 with Pillow (PIL) is not installed");
  const LayoutCase& c = GetParam();
  Folder dir;
  auto src = MakeSource(c.Source);
  // A fresh set for each case, because the write below overwrites the request and the checks
  // further down read the settled values from it.
  TIOParamsVals p(nullptr);
  AskFor(p, c.Bits, c.Samples, c.Photometric, c.Compression);
  p.TIFFFillOrder = c.FillOrder;
  // Two different resolutions, so that swapped X and Y tags would be noticed.
  p.DpiX = 150;
  p.DpiY = 75;
  const Bytes file = WriteTiff(src.get(), p);
  const std::string path = dir(std::string(c.Name) + ".tif");
  SaveBytes(path, file);

  // The tags say what the data holds.
  const std::vector<Ifd> pages = Pages(file);
  // ASSERT, since everything after it reads page 0.
  ASSERT_EQ(pages.size(), 1u);
  const Ifd& ifd = pages[0];
  // Tag 258 holds one bit depth per sample, so its length must agree with tag 277. A required tag
  // that is missing makes at() throw, which also fails the test.
  const std::vector<int64_t> bits = Ints(ifd.at(258));
  EXPECT_EQ(int(bits.size()), c.WantSamples);
  for (int64_t b : bits) EXPECT_EQ(b, c.WantBits);
  EXPECT_EQ(Ints(ifd.at(277))[0], c.WantSamples);
  EXPECT_EQ(Ints(ifd.at(262))[0], c.WantPhotometric);
  EXPECT_EQ(Ints(ifd.at(259))[0], c.WantCode);
  EXPECT_EQ(Rationals(ifd.at(282))[0], (std::pair<int64_t, int64_t>{150, 1}));
  EXPECT_EQ(Rationals(ifd.at(283))[0], (std::pair<int64_t, int64_t>{75, 1}));
  // Alpha pages mark their fourth sample as unassociated alpha.
  EXPECT_EQ(ifd.count(338) == 1, c.Source == 4 && c.WantSamples == 4);
  if (ifd.count(338)) {
    EXPECT_EQ(Ints(ifd.at(338))[0], 2);
  }
  // The parameters receive the settled layout.
  EXPECT_EQ(p.SamplesPerPixel, c.WantSamples);
  EXPECT_EQ(p.TIFFPhotometric, c.WantPhotometric);
  // Fax pages say their bit order; LZW pages of 8-bit RGB use the predictor.
  if (c.WantCode >= 2 && c.WantCode <= 4) {
    EXPECT_EQ(Ints(ifd.at(266))[0], c.FillOrder);
    EXPECT_EQ(Ints(ifd.at(327))[0], 0);
  } else {
    EXPECT_EQ(ifd.count(266), 0u);
  }
  if (c.WantCode == 3) {
    // One- and two-dimensional Group 3 pages share code 3 and differ in bit 0 of this tag, so it
    // is what tells requests 2 and 3 apart in the file.
    EXPECT_EQ(Ints(ifd.at(292))[0], c.Compression == 3 ? 1 : 0);
  }
  // The comparison works both ways: the predictor tag must be there for plain 24-bit RGB with LZW,
  // and must be absent for the LZW pages with alpha, 16-bit samples, grey, palette or bilevel
  // data.
  EXPECT_EQ(ifd.count(317) == 1, c.WantCode == 5 && c.Source == 0);

  EXPECT_EQ(LibtiffComplaint(path), "");
  // libtiff reads JPEG pages with subsampled chroma only as whole strips.
  if (c.WantCode != 7) {
    EXPECT_EQ(TiffcmpAgainstCopy(path), "");
  }
  // Four samples alone do not mean alpha, since CMYK pages have four too; so alpha is kept only
  // for the source that has a channel and a page that stored it. alpha_deflate drops it and is
  // expected opaque.
  const vtest::RgbaImage want = Expected(*src, c.WantSamples == 4 && c.Source == 4);
  // Our own reader.
  {
    TMemoryStream ms;
    ms.WriteBuffer(file.data(), int64_t(file.size()));
    // Writing left the position at the end, and the reader starts from where the stream stands.
    ms.SetPosition(0);
    TIEBitmap back;
    ASSERT_TRUE(ReadOurs(ms, true, back));
    vtest::RgbaImage got = IEBitmapToRgba(back), opaque = want;
    // Alpha is levelled in both images, so this comparison is about colour alone; the peers below
    // are compared with alpha included.
    for (size_t i = 3; i < got.Pixels.size(); i += 4) got.Pixels[i] = opaque.Pixels[i] = 255;
    const vtest::ImageDiff d = vtest::CompareImages(got, opaque, c.Tolerance);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << "ours: " << d.Describe();
  }
  for (const char* peer : {"magick", "pillow"}) {
    if (std::string(peer) == "pillow" && c.WantPhotometric == 8) continue;  // Pillow has no 8-bit CIELab RGB view
    std::string error;
    const vtest::RgbaImage got = PeerDecode(peer, path, src->Width(), src->Height(), error);
    ASSERT_FALSE(got.Empty()) << peer << " " << error;
    const vtest::ImageDiff d = vtest::CompareImages(got, want, c.Tolerance);
    EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << peer << ": " << d.Describe();
  }
}

// The lambda names each case after its table row, giving test names such as
// Matrix/TiffLayouts.PeersReadThePageBack/rgb_none, which can be used in a filter.
INSTANTIATE_TEST_SUITE_P(Matrix, TiffLayouts, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// Settling: what the parameters ask for against what the page becomes.

struct SettleCase {
  const char* Name;
  int Source, Bits, Samples, Photometric, Compression;
  // The numbers found in the file's tags.
  int WantCode, WantSamples, WantPhotometric;
  // The library's own code left in the parameters after the write. It speaks another language than
  // WantCode: an uncompressed page is 1 in the file and 0 here, PackBits 32773 and 8.
  uint8_t WantParamsCompression;
};

const SettleCase kSettle[] = {
    // A palette page takes only LZW, PackBits or Deflate; JPEG falls back.
    {"palette_jpeg_uncompressed", 1, 4, 1, 2, 7, 1, 1, 3, 0},
    // A fax compression of a colour page is written uncompressed.
    {"colour_fax_uncompressed", 0, 8, 3, 2, 4, 1, 3, 2, 0},
    // Photometric palette with three samples is RGB.
    {"palette_photometric_rgb", 0, 8, 3, 3, 0, 1, 3, 2, 0},
    // Grey photometric with three samples is RGB.
    {"grey_photometric_rgb", 0, 8, 3, 1, 0, 1, 3, 2, 0},
    // YCbCr without JPEG is RGB.
    {"ycbcr_without_jpeg", 0, 8, 3, 6, 8, 32773, 3, 2, 8},
    // More than 8 bits with three samples are 8.
    {"rgb16_of_24bit", 0, 16, 3, 2, 0, 1, 3, 2, 0},
    // CMYK photometric gives four samples.
    {"cmyk_photometric", 0, 8, 3, 5, 0, 1, 4, 5, 0},
};

class TiffSettle : public ::testing::TestWithParam<SettleCase> {};

TEST_P(TiffSettle, TagsAndParamsAgree) {
  const SettleCase& c = GetParam();
  auto src = MakeSource(c.Source);
  TIOParamsVals p(nullptr);
  AskFor(p, c.Bits, c.Samples, c.Photometric, c.Compression);
  const Bytes file = WriteTiff(src.get(), p);
  // Copied, not bound by reference: the vector that Pages returns is gone at the end of the
  // statement.
  const Ifd ifd = Pages(file).at(0);
  EXPECT_EQ(Ints(ifd.at(259))[0], c.WantCode);
  EXPECT_EQ(Ints(ifd.at(277))[0], c.WantSamples);
  EXPECT_EQ(Ints(ifd.at(262))[0], c.WantPhotometric);
  EXPECT_EQ(int(Ints(ifd.at(258)).size()), c.WantSamples);
  EXPECT_EQ(p.TIFFCompression, c.WantParamsCompression);
  EXPECT_EQ(p.SamplesPerPixel, c.WantSamples);
  Folder dir;
  SaveBytes(dir("settle.tif"), file);
  // A request that cannot be met must still give a page libtiff accepts without a word.
  EXPECT_EQ(LibtiffComplaint(dir("settle.tif")), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffSettle, ::testing::ValuesIn(kSettle),
                         [](const ::testing::TestParamInfo<SettleCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// Predictor and strips

// An "encoder" that stores the bytes it is given, so that the strip shows
// the rows as the writer hands them over.
std::vector<Bytes>* gLzwRows = nullptr;
// The writer takes a plain function pointer, which cannot carry a capture, so the rows go out
// through a global. A test must point it at a vector before writing with this encoder.
void RecordingEncoder(void* Data, int32_t Size, TStream* Stream, void*& State) {
  // A call without data records nothing and only clears the state.
  if (!Data) {
    State = nullptr;
    return;
  }
  // Any non-null value will do as the mark of a started encoder; nothing here reads through it.
  State = &State;
  gLzwRows->push_back(Bytes(static_cast<uint8_t*>(Data), static_cast<uint8_t*>(Data) + Size));
  // The bytes go out unencoded although the tags say LZW, so such a file is good for looking at
  // its tags and rows, not for decoding.
  Stream->Write(Data, Size);
}

TEST(TiffWriter, LZWRowsOfRGBAreHorizontalDifferences) {
  std::vector<Bytes> rows;
  gLzwRows = &rows;
  auto src = Photo(9, 4);
  TIOParamsVals p(nullptr);
  p.TIFFCompression = 5;
  p.TIFFLZWEncoder = RecordingEncoder;
  const Ifd ifd = Pages(WriteTiff(src.get(), p)).at(0);
  EXPECT_EQ(Ints(ifd.at(259))[0], 5);
  ASSERT_EQ(ifd.count(317), 1u);
  EXPECT_EQ(Ints(ifd.at(317))[0], 2);
  // The encoder is called once per row, so four rows give four records of 9 * 3 = 27 bytes.
  ASSERT_EQ(rows.size(), 4u);
  for (int y = 0; y < 4; ++y) {
    ASSERT_EQ(rows[size_t(y)].size(), 27u);
    for (int x = 0; x < 9; ++x) {
      const TIEColorTripleRec c = src->GetPixel24(x, y);
      // The first pixel has no left neighbour and is stored as it is, which the zero colour
      // expresses. Differences wrap at 256: in row 1 blue is 5 at x = 0 and 0 at x = 1, so the
      // stored byte is 251.
      const TIEColorTripleRec l = x ? src->GetPixel24(x - 1, y) : TIEColorTripleRec{0, 0, 0};
      const uint8_t* r = rows[size_t(y)].data() + x * 3;
      EXPECT_EQ(r[0], uint8_t(c.rgbtRed - l.rgbtRed)) << x << "," << y;
      EXPECT_EQ(r[1], uint8_t(c.rgbtGreen - l.rgbtGreen)) << x << "," << y;
      EXPECT_EQ(r[2], uint8_t(c.rgbtBlue - l.rgbtBlue)) << x << "," << y;
    }
  }

  // With an alpha channel: no predictor, four samples as they are.
  rows.clear();
  // The parameters are used again as the first write left them. The bitmap's new alpha channel
  // alone brings the fourth sample.
  AddAlpha(*src);
  const Ifd a = Pages(WriteTiff(src.get(), p)).at(0);
  EXPECT_EQ(a.count(317), 0u);
  EXPECT_EQ(Ints(a.at(277))[0], 4);
  ASSERT_EQ(rows.size(), 4u);
  // Pixel 5 of row 1 takes bytes 20 to 23. Its red is 5 * 7 + 1 = 36 and its alpha 48; had the row
  // been differenced, they would be 7 and 9.
  EXPECT_EQ(rows[1][4 * 5 + 3], src->GetAlpha(5, 1));
  EXPECT_EQ(rows[1][4 * 5 + 0], src->GetPixel24(5, 1).rgbtRed);
  // The vector is local to this test, so the global must not keep pointing at it.
  gLzwRows = nullptr;
}

TEST(TiffWriter, LZWWithoutEncoderIsWrittenUncompressed) {
  // The default encoder is shared by the whole program. Both it and the one in the parameters must
  // be null for the fallback to be reached.
  const TIETIFFLZWEncodeProc keep = IEDefaultTIFFLZWEncoder;
  IEDefaultTIFFLZWEncoder = nullptr;
  auto src = Photo(9, 4);
  TIOParamsVals p(nullptr);
  p.TIFFCompression = 5;
  p.TIFFLZWEncoder = nullptr;
  const Ifd ifd = Pages(WriteTiff(src.get(), p)).at(0);
  // Put back before the checks, because at() throws on a missing tag and would skip a later
  // restore.
  IEDefaultTIFFLZWEncoder = keep;
  EXPECT_EQ(Ints(ifd.at(259))[0], 1);
  EXPECT_EQ(ifd.count(317), 0u);
  EXPECT_EQ(p.TIFFCompression, 0);
}

TEST(TiffWriter, LargePagesAreCutIntoStripsOfAboutHalfAMegabyte) {
  Folder dir;
  auto src = Photo(1024, 512);  // 1.5 MB of rows: 3 strips of 170 rows and one of 2
  // Noise in the low bits, so that LZW strips pass every code width and
  // start their table over.
  uint32_t seed = 5;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      // A fixed start and unsigned arithmetic, which wraps by definition, give the same noise on
      // every run.
      seed = seed * 1664525u + 1013904223u;
      TIEColorTripleRec c = src->GetPixel24(x, y);
      // The shift keeps the top three bits, 0 to 7, so only the three lowest bits of blue change.
      c.rgbtBlue = uint8_t(c.rgbtBlue ^ (seed >> 29));
      src->SetPixel24(x, y, c);
    }
  // Taken after the noise is added, so it matches what is written.
  const vtest::RgbaImage want = Expected(*src, false);
  struct Case {
    const char* Name;
    uint8_t Compression;
    int32_t DeflateLevel;
    size_t Strips;
  } cases[] = {
      {"packbits", 8, 1, 4},
      {"lzw", 5, 1, 4},
      // Deflate pages are one strip, at every level.
      {"deflate fastest", 9, 0, 1},
      {"deflate default", 9, 1, 1},
      {"deflate best", 9, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Made anew for each case, since the writer changes the parameters it is given.
    TIOParamsVals p(nullptr);
    p.TIFFCompression = c.Compression;
    p.TIFFDeflateLevel = c.DeflateLevel;
    const Bytes file = WriteTiff(src.get(), p);
    const Ifd ifd = Pages(file).at(0);
    // A row is 3072 bytes, so 170 rows are 522240 bytes, just below 524288, and 171 would pass it.
    // Three strips cover 510 rows and the fourth takes the last 2. A single strip names the full
    // height.
    EXPECT_EQ(Ints(ifd.at(278))[0], c.Strips == 1 ? 512 : 170);
    EXPECT_EQ(Ints(ifd.at(273)).size(), c.Strips);
    // Offsets and byte counts go in pairs, so both arrays must have one value per strip.
    EXPECT_EQ(Ints(ifd.at(279)).size(), c.Strips);
    SaveBytes(dir("strips.tif"), file);
    EXPECT_EQ(LibtiffComplaint(dir("strips.tif")), "");
    std::string error;
    const vtest::RgbaImage got = PeerDecode("magick", dir("strips.tif"), 1024, 512, error);
    ASSERT_FALSE(got.Empty()) << error;
    EXPECT_EQ(vtest::CompareImages(got, want).DifferentPixels, 0);
    TMemoryStream ms;
    ms.WriteBuffer(file.data(), int64_t(file.size()));
    ms.SetPosition(0);
    TIEBitmap back;
    ASSERT_TRUE(ReadOurs(ms, true, back));
    EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(back), want).DifferentPixels, 0);
  }
}

TEST(TiffWriter, DeflateLevelOutsideItsRangeIsClamped) {
  auto src = Photo(64, 48);
  auto deflated = [&](int Level) {
    TIOParamsVals p(nullptr);
    p.TIFFCompression = 9;
    p.TIFFDeflateLevel = Level;
    return WriteTiff(src.get(), p);
  };
  EXPECT_EQ(deflated(7), deflated(2));
  EXPECT_EQ(deflated(-3), deflated(0));
  // Without this the two equalities would prove nothing, as they would also hold if the level were
  // ignored.
  EXPECT_NE(deflated(0), deflated(2));
}

// A stream that takes only its first Limit bytes.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t Limit) : fLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // With a limit of 1000, a write of 20 bytes at 990 stores 10, and one at 1000 or beyond stores
    // none. The limit goes by position, not by bytes written so far, so going back to fill in the
    // header would still succeed; the test can therefore tell that it was not done.
    const int64_t n = std::max<int64_t>(0, std::min(Count, fLimit - Position()));
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t fLimit;
};

TEST(TiffWriter, AShortWriteAbortsAndWritesNoDirectory) {
  auto src = Photo(40, 40);
  TIOParamsVals p(nullptr);
  // The raw rows are 40 * 40 * 3 = 4800 bytes, so the stream runs full in the middle of the pixel
  // data.
  ShortStream s(1000);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  IEWriteTIFFStream(&s, false, src.get(), p, pr);
  EXPECT_TRUE(aborting);
  const Bytes b = StreamBytes(s);
  // The header is 8 bytes long; it must be there before its two halves are read.
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(U32(b, 0), 0u);  // the header keeps its placeholder
  EXPECT_EQ(U32(b, 4), 0u);
}

TEST(TiffSaves, FileAndStreamWithItsHeaderBlock) {
  Folder dir;
  auto src = Photo(20, 10);
  TPictorIO io(nullptr);
  // The component does not take ownership: the unique_ptr still frees the bitmap. It is declared
  // first, so it outlives the component.
  io.SetAttachedIEBitmap(src.get());
  io.Params()->TIFFCompression = 8;
  io.SaveToFileTIFF(dir("saved.tif"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefTIFF);
  EXPECT_EQ(LibtiffComplaint(dir("saved.tif")), "");
  EXPECT_EQ(Ints(Pages(FileBytes(dir("saved.tif"))).at(0).at(259))[0], 32773);

  // After 100 other bytes: "TIFF", 0, the count of the bytes after the block.
  TMemoryStream ms;
  const Bytes other(100, 7);
  // Leaves the position at 100, which is where the save starts.
  ms.WriteBuffer(other.data(), 100);
  io.StreamHeaders = true;
  io.SaveToStreamTIFF(&ms);
  ASSERT_FALSE(io.Aborting);
  const Bytes b = StreamBytes(ms);
  EXPECT_EQ(ms.Position(), int64_t(b.size()));
  // The length is given because the expected text contains zero bytes, at which a plain literal
  // would be cut to "TIFF".
  EXPECT_EQ(std::string(b.begin() + 100, b.begin() + 108), std::string("TIFF\0\0\0\0", 8));
  // The block is 12 bytes, from 100 to 111, with the count in its last four. The TIFF itself
  // starts at 112, hence the size less 112.
  EXPECT_EQ(U32(b, 108), b.size() - 112);
  // Offsets inside are stream positions: the page reads from there as it is.
  ms.SetPosition(112);
  TIEBitmap back;
  ASSERT_TRUE(ReadOurs(ms, false, back));
  EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(back), IEBitmapToRgba(*src)).DifferentPixels, 0);
}

// ---------------------------------------------------------------------------
// Page insertion

// A file of pages with widths 11, 12, ... (one page per width).
Bytes MultiPage(const std::vector<int>& Widths) {
  TMemoryStream ms;
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  for (size_t i = 0; i < Widths.size(); ++i) {
    auto b = Photo(Widths[i], 5);
    TIOParamsVals p(nullptr);
    // Each page is inserted at the index equal to the number of pages already there, so it goes to
    // the end.
    p.SetImageIndex(int32_t(i));
    // Each write begins at the file's header, wherever the one before left the position.
    ms.SetPosition(0);
    // Only the first page starts a new file; from the second on, the page joins the one in the
    // stream.
    IEWriteTIFFStream(&ms, i > 0, b.get(), p, pr);
  }
  EXPECT_FALSE(aborting);
  return StreamBytes(ms);
}

std::vector<int64_t> Widths(const Bytes& File) {
  std::vector<int64_t> w;
  // Every page has a width of its own, so the list of widths shows the order of the pages along
  // the chain.
  for (const Ifd& i : Pages(File)) w.push_back(Ints(i.at(256))[0]);
  return w;
}

struct InsertCase {
  const char* Name;
  int Index;
  // The number of pages after the insertion.
  int WantResult;
  std::vector<int64_t> WantWidths;
};

class TiffInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(TiffInsert, PageLandsAtItsIndex) {
  const InsertCase& c = GetParam();
  const Bytes two = MultiPage({11, 12});
  // The starting file is checked first, so that a fault in building it is not taken for one in the
  // insertion.
  ASSERT_EQ(Widths(two), (std::vector<int64_t>{11, 12}));
  TMemoryStream ms;
  ms.WriteBuffer(two.data(), int64_t(two.size()));
  ms.SetPosition(0);
  auto b = Photo(20, 5);
  TIOParamsVals p(nullptr);
  p.SetImageIndex(c.Index);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  EXPECT_EQ(IEWriteTIFFStream(&ms, true, b.get(), p, pr), c.WantResult);
  EXPECT_FALSE(aborting);
  const Bytes out = StreamBytes(ms);
  EXPECT_EQ(Widths(out), c.WantWidths);
  Folder dir;
  SaveBytes(dir("inserted.tif"), out);
  EXPECT_EQ(LibtiffComplaint(dir("inserted.tif")), "");
}

// The file has two pages, so index 2 appends. Index 9 is beyond the end and must append as well,
// neither failing nor leaving a gap.
INSTANTIATE_TEST_SUITE_P(Cases, TiffInsert,
                         ::testing::Values(InsertCase{"first", 0, 3, {20, 11, 12}},
                                           InsertCase{"middle", 1, 3, {11, 20, 12}},
                                           InsertCase{"at_count", 2, 3, {11, 12, 20}},
                                           InsertCase{"past_count", 9, 3, {11, 12, 20}}),
                         [](const ::testing::TestParamInfo<InsertCase>& i) { return std::string(i.param.Name); });

TEST(TiffWriter, InsertingIntoABigEndianFileIsRefused) {
  // A well-formed file of 14 bytes: the header with its first directory at 8, then a directory
  // with no entries and a zero link. The byte order is thus the only thing to refuse.
  Bytes mm = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  TMemoryStream ms;
  ms.WriteBuffer(mm.data(), int64_t(mm.size()));
  ms.SetPosition(0);
  auto b = Photo(20, 5);
  TIOParamsVals p(nullptr);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  EXPECT_EQ(IEWriteTIFFStream(&ms, true, b.get(), p, pr), 0);
  EXPECT_TRUE(aborting);
  // The refusal must come before anything is written, so the stream is compared byte for byte.
  EXPECT_EQ(StreamBytes(ms), mm);
}

TEST(TiffWriter, InsertionWalkStopsAtALinkSeenBefore) {
  // Three pages whose last link points back to the second page.
  Bytes three = MultiPage({11, 12, 13});
  uint32_t second = U32(three, 4), p = second;
  uint32_t links[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Collects the offset of each directory while walking; ReadIfd then moves p on to the next.
    links[i] = p;
    ReadIfd(three, p, &p);
  }
  second = links[1];
  // The link follows the 2-byte count and the 12-byte entries of the last directory.
  const uint32_t lastLinkPos = links[2] + 2 + uint32_t(U16(three, links[2])) * 12;
  // Copies the number in the machine's own byte order, which must be little-endian to match the
  // file.
  std::memcpy(&three[lastLinkPos], &second, 4);

  TMemoryStream ms;
  ms.WriteBuffer(three.data(), int64_t(three.size()));
  ms.SetPosition(0);
  auto b = Photo(20, 5);
  TIOParamsVals tp(nullptr);
  // An index beyond the end makes the writer walk the whole chain, and so run into the loop.
  tp.SetImageIndex(9);
  bool aborting = false;
  TIEProgressRec pr;
  pr.Aborting = &aborting;
  EXPECT_EQ(IEWriteTIFFStream(&ms, true, b.get(), tp, pr), 4);
  const Bytes out = StreamBytes(ms);
  // The new page ends the chain: the loop is gone.
  EXPECT_EQ(Widths(out), (std::vector<int64_t>{11, 12, 13, 20}));
  // The widths alone cannot show this, because Pages also stops at an offset it has seen.
  // Following the four links by hand shows that the last one really is zero.
  uint32_t end = 1;
  uint32_t q = U32(out, 4);
  for (int i = 0; i < 4; ++i) ReadIfd(out, q, &q);
  end = q;
  EXPECT_EQ(end, 0u);
}

// ---------------------------------------------------------------------------
// Metadata tags

TEST(TiffWriter, IPTCBlockIsWrittenAsLongs) {
  auto src = Photo(4, 4);
  TIOParamsVals p(nullptr);
  p.IPTCList->AddItem(2, 25, "abcdefghijklmn", 14);
  Bytes block;
  p.IPTCList->SaveToBuffer(block, false);
  // Each item has a 5-byte header: 5 + 2 for the record version and 5 + 14 for the keyword make
  // 26.
  ASSERT_EQ(block.size(), 26u);  // the record version and the keyword: 6.5 longs
  const Ifd ifd = Pages(WriteTiff(src.get(), p)).at(0);
  ASSERT_EQ(ifd.count(33723), 1u);
  EXPECT_EQ(ifd.at(33723).Type, 4);
  // 26 bytes are rounded up to 7 longs, or 28 bytes. The two bytes of padding are left out of the
  // comparison below.
  EXPECT_EQ(ifd.at(33723).Count, 7u);
  EXPECT_EQ(Bytes(ifd.at(33723).Data.begin(), ifd.at(33723).Data.begin() + 26), block);
}

TEST(TiffWriter, PageTextsPositionAndNumberTags) {
  auto src = Photo(4, 4);
  TIOParamsVals p(nullptr);
  p.TIFFDocumentName = "doc";
  p.TIFFPageName = "page one";
  p.TIFFImageDescription = "described";
  p.TIFFXPosition = 3;
  p.TIFFPageNumber = 2;
  p.TIFFPageTotal = 5;
  p.XMPPacket = "<x:xmpmeta/>";
  const Ifd ifd = Pages(WriteTiff(src.get(), p)).at(0);
  EXPECT_EQ(Text(ifd.at(269)), "doc");
  EXPECT_EQ(Text(ifd.at(285)), "page one");
  EXPECT_EQ(Text(ifd.at(270)), "described");
  // The position 3 is stored over a fixed denominator of 10000.
  EXPECT_EQ(Rationals(ifd.at(286))[0], (std::pair<int64_t, int64_t>{30000, 10000}));
  // The vertical position was never set, so its tag is left out rather than written as zero.
  EXPECT_EQ(ifd.count(287), 0u);
  // Page number and total share one tag, and the number is stored as given, with no shift to
  // counting from zero.
  EXPECT_EQ(Ints(ifd.at(297)), (std::vector<int64_t>{2, 5}));
  EXPECT_EQ(Text(ifd.at(700)), "<x:xmpmeta/>");
  EXPECT_EQ(Ints(ifd.at(254))[0], 0);
}

TEST(TiffWriter, RationalsOfDoubles) {
  struct Case {
    double V;
    int32_t N, D;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The denominator starts at 1000000 and shrinks when the numerator would not fit in 32 bits:
  // 5000 would need 5000000000, so it becomes 500000000 / 100000. 1e12 does not fit even over 1
  // and is capped. Infinities and NaN become 0/1, so the denominator is never zero.
  for (const Case& c : {Case{3.5, 3500000, 1000000}, Case{5000, 500000000, 100000}, Case{0, 0, 1000000},
                        Case{-2.25, -2250000, 1000000}, Case{inf, 0, 1}, Case{-inf, 0, 1},
                        Case{std::nan(""), 0, 1}, Case{1e12, 2147483640, 1}}) {
    // Started at 7, a value no case expects, so that an output left untouched shows up.
    int32_t n = 7, d = 7;
    IEDoubleToRational(c.V, n, d);
    EXPECT_EQ(n, c.N) << c.V;
    EXPECT_EQ(d, c.D) << c.V;
  }
}

// The shared EXIF fields, with more kinds of values.
void FillExif(TIOParamsVals& P) {
  // Must come first, so that the values below win over any it sets.
  FillExifFields(P);
  P.EXIFRightsNotice = "(c) nobody";
  P.SetEXIFXResolution(72.9);
  P.SetEXIFYResolution(96);
  P.SetEXIFOrientation(6);
  P.EXIFShutterSpeedValue = -1.5;
  P.EXIFBrightnessValue = -0.75;
  P.EXIFExposureBiasValue = -0.3333;
  P.EXIFDigitalZoomRatio = std::numeric_limits<double>::quiet_NaN();
  P.EXIFXPTitle = u"Titel \u00e9";
  // One zero byte, not an empty string, which a plain "" would give.
  P.EXIFGPSAltitudeRef = std::string(1, '\0');
}

TEST(TiffWriter, TagsOnlyWithEXIFWritesTheDirectoriesWithoutImageTags) {
  TIOParamsVals p(nullptr);
  FillExif(p);
  int32_t result = 0;
  const Bytes file = WriteTiff(nullptr, p, &result);
  EXPECT_EQ(result, 1);
  // Wraps the first two bytes in a made-up ASCII entry just to turn them into a string.
  ASSERT_EQ(Text(Entry{2, 2, 0, Bytes(file.begin(), file.begin() + 2)}), "II");
  EXPECT_EQ(U16(file, 2), 42);
  const std::vector<Ifd> pages = Pages(file);
  ASSERT_EQ(pages.size(), 1u);
  const Ifd& main = pages[0];
  // With no bitmap there is no image to describe, so size, depth, compression and strip tags must
  // all be absent.
  for (uint16_t t : {256, 257, 258, 259, 273, 277, 278, 279}) EXPECT_EQ(main.count(t), 0u) << t;
  EXPECT_EQ(Text(main.at(270)), "A harbour");
  EXPECT_EQ(Text(main.at(271)), "Velmora");
  EXPECT_EQ(Text(main.at(33432)), "(c) nobody");
  // 72.9 was asked for: the resolution loses its fraction and is not rounded up.
  EXPECT_EQ(Rationals(main.at(282))[0], (std::pair<int64_t, int64_t>{72, 1}));
  EXPECT_EQ(Ints(main.at(274))[0], 6);
  // XP strings: UTF-16LE with a final zero character.
  EXPECT_EQ(main.at(40091).Count, 2u * 7 + 2);
  // The last letter is the seventh, so its low byte is at 6 * 2 = 12.
  EXPECT_EQ(main.at(40091).Data[12], 0xE9);

  // The main directory holds only the offset of the EXIF directory, which stands outside the page
  // chain; that is why Pages still finds one page.
  const Ifd exif = ReadIfd(file, uint32_t(Ints(main.at(34665))[0]));
  EXPECT_EQ(Rationals(exif.at(33437))[0], (std::pair<int64_t, int64_t>{5600000, 1000000}));
  // Signed values keep their sign.
  EXPECT_EQ(exif.at(37380).Type, 10);
  EXPECT_EQ(Rationals(exif.at(37380))[0], (std::pair<int64_t, int64_t>{-333300, 1000000}));
  EXPECT_EQ(Rationals(exif.at(37377))[0], (std::pair<int64_t, int64_t>{-1500000, 1000000}));
  EXPECT_EQ(Rationals(exif.at(37379))[0], (std::pair<int64_t, int64_t>{-750000, 1000000}));
  // A value that is no number is written 0/1.
  EXPECT_EQ(Rationals(exif.at(41988))[0], (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_EQ(Text(exif.at(36864)), "0220");
  // The version is four characters with no terminating zero, which Text would not reveal.
  EXPECT_EQ(exif.at(36864).Count, 4u);
  EXPECT_EQ(Ints(exif.at(41987))[0], 1);
  EXPECT_EQ(exif.count(41986), 0u);  // unset
  EXPECT_EQ(Ints(exif.at(34855)), (std::vector<int64_t>{400, 0}));

  const Ifd gps = ReadIfd(file, uint32_t(Ints(main.at(34853))[0]));
  EXPECT_EQ(Ints(gps.at(0)), (std::vector<int64_t>{2, 2, 0, 0}));
  EXPECT_EQ(Text(gps.at(1)), "N");
  // The latitude is three rationals, degrees, minutes and seconds; the third is 12.5 seconds.
  EXPECT_EQ(Rationals(gps.at(2))[2], (std::pair<int64_t, int64_t>{12500000, 1000000}));
  EXPECT_EQ(Text(gps.at(18)), "WGS-84");
}

TEST(TiffWriter, MakerNoteKeepsEntriesBelow1024BytesWithTheirData) {
  TIOParamsVals p(nullptr);
  FillExif(p);
  // The block starts with its entry count, 3, low byte first. Three entries of 12 bytes follow, so
  // the data area begins at 2 + 36 = 38.
  Bytes mn = {3, 0};
  auto entry = [&mn](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    // Tag and type are packed into one 32-bit number, so that writing it low byte first puts the
    // tag in bytes 0 and 1 and the type in bytes 2 and 3.
    for (uint32_t v : {uint32_t(Tag) | (uint32_t(Type) << 16), Count, Value})
      for (int i = 0; i < 4; ++i) mn.push_back(uint8_t(v >> (8 * i)));
  };
  entry(1, 3, 1, 7);          // in the entry
  entry(2, 2, 10, 38);        // ten bytes after the entries
  entry(3, 7, 2000, 48);      // too large: left out
  // Nine letters and the literal's own zero make the ten bytes the entry announces.
  const std::string text("abcdefghi", 10);
  mn.insert(mn.end(), text.begin(), text.end());
  // The text ends at 48, where the third entry's 2000 bytes begin; the fill gives that entry real
  // data, so it is left out for its size and not for being broken.
  mn.resize(48 + 2000, 0x5A);
  p.EXIFMakerNote->Data().WriteBuffer(mn.data(), int64_t(mn.size()));
  // Parses the block just stored, so it has to follow the write.
  p.EXIFMakerNote->LoadTags();
  const Bytes file = WriteTiff(nullptr, p);
  const Ifd exif = ReadIfd(file, uint32_t(Ints(Pages(file).at(0).at(34665))[0]));
  ASSERT_EQ(exif.count(37500), 1u);
  const Entry& e = exif.at(37500);
  EXPECT_EQ(e.Type, 7);
  const Bytes& block = e.Data;
  // In the written block the count is at 0, the first entry at 2 and the second at 14.
  ASSERT_EQ(U16(block, 0), 2);  // the two kept entries
  EXPECT_EQ(U16(block, 2), 1);
  EXPECT_EQ(U32(block, 2 + 8), 7u);
  EXPECT_EQ(U16(block, 14), 2);
  // The text's entry points at its copy in the file.
  const uint32_t at = U32(block, 14 + 8);
  // TIFF wants value offsets to be even.
  EXPECT_EQ(at % 2, 0u);
  // The offset has changed its meaning: in the source block 38 counted from the start of the
  // block, here it counts from the start of the file.
  EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + 10), text);
  EXPECT_LT(e.Count, 1024u);
}

TEST(TiffWriter, WithoutGPSVersionNoGPSDirectory) {
  TIOParamsVals p(nullptr);
  FillExif(p);
  // The other GPS fields stay filled in, so this shows that the version alone decides whether the
  // directory is written.
  p.EXIFGPSVersionID.clear();
  const Ifd main = Pages(WriteTiff(nullptr, p)).at(0);
  EXPECT_EQ(main.count(34853), 0u);
  EXPECT_EQ(main.count(34665), 1u);
}

}  // namespace tiff_write_test_cpp

namespace tiff_write_test_cpp {

TEST(TiffSaves, StreamWithItsHeaderBlockLoadsBackThroughTheComponent) {
  auto src = Photo(21, 9);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(src.get());
  io.Params()->TIFFCompression = 5;
  io.StreamHeaders = true;
  TMemoryStream ms;
  const Bytes other(100, 7);
  ms.WriteBuffer(other.data(), 100);
  io.SaveToStreamTIFF(&ms);
  ASSERT_FALSE(io.Aborting);
  // Measured before the tail is added; this is where the loader must stop.
  const int64_t end = ms.Size();
  ms.WriteBuffer("tail", 4);  // data of someone else after the block

  // Back to the start of the header block, not to the TIFF behind it.
  ms.SetPosition(100);
  TIEBitmap back;
  TPictorIO in(nullptr);
  in.SetAttachedIEBitmap(&back);
  in.StreamHeaders = true;
  EXPECT_EQ(in.LoadFromStreamTIFF(&ms), 1);
  ASSERT_FALSE(in.Aborting);
  // The tail must be left for its owner, so the loader has to end at the length the block gives,
  // not at the end of the stream.
  EXPECT_EQ(ms.Position(), end);  // just past the TIFF, before the tail
  EXPECT_EQ(in.Params()->FileType, iefTIFF);
  EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(back), IEBitmapToRgba(*src)).DifferentPixels, 0);

  // Without the block a stream saved at position 0 loads back from there.
  TMemoryStream plain;
  io.StreamHeaders = false;
  io.SaveToStreamTIFF(&plain);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(std::string(static_cast<const char*>(plain.Memory()), 2), "II");
  plain.SetPosition(0);
  TIEBitmap back2;
  TPictorIO in2(nullptr);
  in2.SetAttachedIEBitmap(&back2);
  EXPECT_EQ(in2.LoadFromStreamTIFF(&plain), 1);
  ASSERT_FALSE(in2.Aborting);
  EXPECT_EQ(vtest::CompareImages(IEBitmapToRgba(back2), IEBitmapToRgba(*src)).DifferentPixels, 0);
  // A stream without the block, read as if it had one, is refused.
  plain.SetPosition(0);
  // The stream begins with "II" where the block's "TIFF" is looked for. The flag was still clear
  // after the load before, so the abort checked below comes from this one.
  in2.StreamHeaders = true;
  EXPECT_EQ(in2.LoadFromStreamTIFF(&plain), 0);
  EXPECT_TRUE(in2.Aborting);
}

}  // namespace tiff_write_test_cpp
