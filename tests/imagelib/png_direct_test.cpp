// The PNG reader's own image-data route (8- and 16-bit RGB and RGBA) against
// its route through the PNG library's row reads: the same bitmap, alpha,
// parameters, progress steps, stream position and abort flag for every file
// of the PNG suite, for made-up images of every layout the route takes, and
// for damaged and truncated image data.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/PngRows.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/Corpus.h"

namespace png_direct_test {

using Bytes = std::vector<uint8_t>;

// Everything a read leaves behind that a caller can see.
struct TOutcome {
  bool Aborting = false;
  std::string Message;  // the reason of a refusal, or the warning of a file cut short
  int32_t Width = 0, Height = 0;
  int Format = 0;
  Bytes Pixels, Alpha;
  bool HasAlpha = false, AlphaFull = false;
  std::string Params;
  std::vector<int32_t> Progress;
  int64_t Position = 0;
};

TOutcome Read(const Bytes& File, bool Direct) {
  TMemoryStream m;
  m.WriteBuffer(File.data(), int64_t(File.size()));
  m.SetPosition(0);
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TIOParamsVals p(nullptr);
  TOutcome o;
  TIEProgressRec progress;
  progress.Aborting = &o.Aborting;
  progress.AbortMessage = &o.Message;
  progress.OnProgress = [&o](TObject*, int32_t Per) { o.Progress.push_back(Per); };
  const bool saved = IEPNGDirectImageData;
  IEPNGDirectImageData = Direct;
  IEReadPNGStream(&m, &b, p, progress, false);
  IEPNGDirectImageData = saved;
  o.Position = m.Position();
  o.Width = b.Width();
  o.Height = b.Height();
  o.Format = int(b.PixelFormat());
  for (int y = 0; y < b.Height(); y++) {
    const uint8_t* r = static_cast<const uint8_t*>(b.Scanline(y));
    o.Pixels.insert(o.Pixels.end(), r, r + b.RowLen());
  }
  o.HasAlpha = b.HasAlphaChannel();
  if (o.HasAlpha) {
    TIEBitmap* a = b.AlphaChannel();
    o.AlphaFull = a->Full;
    for (int y = 0; y < a->Height(); y++) {
      const uint8_t* r = static_cast<const uint8_t*>(a->Scanline(y));
      o.Alpha.insert(o.Alpha.end(), r, r + a->RowLen());
    }
  }
  o.Params = std::to_string(p.Width) + "x" + std::to_string(p.Height) + " " + std::to_string(p.BitsPerSample) + "/" +
             std::to_string(p.SamplesPerPixel) + " dpi " + std::to_string(p.DpiX) + "," + std::to_string(p.DpiY) +
             " interlaced " + std::to_string(p.PNGInterlaced) + " bk " + std::to_string(p.PNGBackground.rgbtRed) +
             "," + std::to_string(p.PNGBackground.rgbtGreen) + "," + std::to_string(p.PNGBackground.rgbtBlue) +
             " text " + p.PNGTextKeys->Text() + "=" + p.PNGTextValues->Text();
  return o;
}

// Both routes on one file; the direct outcome for further checks.
TOutcome ExpectSameRead(const Bytes& File, const std::string& What) {
  const TOutcome lib = Read(File, false), own = Read(File, true);
  EXPECT_EQ(own.Aborting, lib.Aborting) << What;
  EXPECT_EQ(own.Message, lib.Message) << What;
  EXPECT_EQ(own.Width, lib.Width) << What;
  EXPECT_EQ(own.Height, lib.Height) << What;
  EXPECT_EQ(own.Format, lib.Format) << What;
  EXPECT_TRUE(own.Pixels == lib.Pixels) << What << ": pixels differ";
  EXPECT_EQ(own.HasAlpha, lib.HasAlpha) << What;
  EXPECT_EQ(own.AlphaFull, lib.AlphaFull) << What;
  EXPECT_TRUE(own.Alpha == lib.Alpha) << What << ": alpha differs";
  EXPECT_EQ(own.Params, lib.Params) << What;
  EXPECT_EQ(own.Progress, lib.Progress) << What;
  if (!lib.Aborting) { EXPECT_EQ(own.Position, lib.Position) << What; }
  return own;
}

// ---------------------------------------------------------------------------
// Building files.

uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void PutBE32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void AddChunk(Bytes& File, const char* Name, const Bytes& Data) {
  PutBE32(File, uint32_t(Data.size()));
  const size_t at = File.size();
  File.insert(File.end(), Name, Name + 4);
  File.insert(File.end(), Data.begin(), Data.end());
  PutBE32(File, uint32_t(crc32(0, File.data() + at, uInt(File.size() - at))));
}

// A PNG of the given filtered rows (each with its filter byte), compressed
// with zlib's 32K window, the stream cut into IDAT chunks of Split bytes,
// with a text chunk after the image data.
Bytes MakePng(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColorType, bool Interlaced, const Bytes& Filtered,
              size_t Split = 1000) {
  Bytes f = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  Bytes ihdr;
  PutBE32(ihdr, W);
  PutBE32(ihdr, H);
  ihdr.insert(ihdr.end(), {Depth, ColorType, 0, 0, uint8_t(Interlaced)});
  AddChunk(f, "IHDR", ihdr);
  uLongf size = compressBound(uLong(Filtered.size()));
  Bytes z(size);
  compress2(z.data(), &size, Filtered.data(), uLong(Filtered.size()), 6);
  z.resize(size);
  for (size_t at = 0; at < z.size(); at += Split)
    AddChunk(f, "IDAT", Bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + Split))));
  const std::string text = std::string("Comment") + '\0' + "after the image";
  AddChunk(f, "tEXt", Bytes(text.begin(), text.end()));
  AddChunk(f, "IEND", {});
  return f;
}

// Random filtered rows of an image, every filter type in turn, half of the
// rows drawn from values where the predictors tie or wrap.
Bytes RandomFiltered(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColorType, bool Interlaced, uint32_t Seed) {
  static const uint8_t edges[] = {0, 1, 2, 127, 128, 129, 254, 255};
  std::mt19937 rng(Seed);
  const int channels = ColorType == 6 ? 4 : 3;
  Bytes raw;
  int n = 0;
  for (const pngrows::PassRows& p : pngrows::ImagePasses(W, H, ColorType, Depth, Interlaced)) {
    if (p.len == 0) continue;
    for (uint32_t y = p.firstRow; y < H; y += p.rowStep, n++) {
      raw.push_back(uint8_t(n % 5));
      for (size_t i = 0; i < size_t(p.cols) * channels * (Depth / 8); i++)
        raw.push_back(n % 2 ? edges[rng() % std::size(edges)] : uint8_t(rng()));
    }
  }
  return raw;
}

// libpng's encoder (adaptive filters) on a smooth picture with noise.
Bytes LibpngFile(uint32_t W, uint32_t H, int Depth, int Channels, bool Interlaced) {
  Bytes px(size_t(W) * H * Channels * (Depth / 8));
  std::mt19937 rng(7);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t((i / 7) % 251 + rng() % 5);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
    static_cast<Bytes*>(png_get_io_ptr(p))->insert(static_cast<Bytes*>(png_get_io_ptr(p))->end(), d, d + n);
  }, nullptr);
  png_set_IHDR(png, info, W, H, Depth, Channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  const size_t stride = size_t(W) * Channels * (Depth / 8);
  for (int pass = 0; pass < passes; pass++)
    for (uint32_t y = 0; y < H; y++) png_write_row(png, px.data() + y * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Sets the checksum of the chunk at At to match its name and data.
void FixCrc(Bytes& File, size_t At) {
  const uint32_t length = BE32(&File[At]);
  const uint32_t crc = uint32_t(crc32(0, &File[At + 4], 4 + length));
  for (int i = 0; i < 4; i++) File[At + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
}

// The file with its zlib stream declaring a 32K window (a stream made for a
// smaller one is valid under it), so that the direct route takes it.
Bytes WithFullWindow(Bytes File) {
  for (size_t at = 8; at + 12 <= File.size();) {
    const uint32_t length = BE32(&File[at]);
    if (std::memcmp(&File[at + 4], "IDAT", 4) == 0 && length >= 2) {
      uint8_t& cmf = File[at + 8];
      uint8_t& flg = File[at + 9];
      if ((cmf & 0x0F) != 8) return File;
      cmf = 0x78;
      flg = uint8_t(flg & 0xE0);
      flg = uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31);
      FixCrc(File, at);
      return File;
    }
    at += 12 + size_t(length);
  }
  return File;
}

// ---------------------------------------------------------------------------

TEST(PngDirectConformance, SuiteReadsAlikeBothWays) {
  VELMORA_REQUIRE_CORPUS(suite, "pngsuite");
  int files = 0;
  for (const vtest::CorpusEntry& e : suite->Entries()) {
    if (e.RelPath.size() < 4 || e.RelPath.compare(e.RelPath.size() - 4, 4, ".png") != 0) continue;
    const Bytes bytes = vtest::ReadFileBytes(e.FullPath);
    ExpectSameRead(bytes, e.RelPath);
    ExpectSameRead(WithFullWindow(bytes), e.RelPath + " (32K window)");
    files++;
  }
  EXPECT_GT(files, 100);
}

TEST(PngDirect, EveryLayoutReadsAlikeBothWays) {
  struct Case {
    uint32_t W, H;
    uint8_t Depth, ColorType;
  };
  const Case cases[] = {{1, 1, 8, 2}, {5, 3, 8, 6}, {33, 9, 16, 2}, {17, 31, 16, 6}, {203, 13, 8, 2},
                        {131, 7, 8, 6}, {61, 12, 16, 2}, {45, 10, 16, 6}, {2, 9, 8, 2}, {9, 2, 16, 6}};
  uint32_t seed = 1;
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) + " depth " +
                               std::to_string(c.Depth) + " type " + std::to_string(c.ColorType) +
                               (interlaced ? " interlaced" : "");
      const Bytes f = MakePng(c.W, c.H, c.Depth, c.ColorType, interlaced,
                              RandomFiltered(c.W, c.H, c.Depth, c.ColorType, interlaced, seed++), 97);
      const TOutcome o = ExpectSameRead(f, what);
      EXPECT_FALSE(o.Aborting) << what;
    }
  for (int depth : {8, 16})
    for (int channels : {3, 4})
      for (bool interlaced : {false, true}) {
        const std::string what = "libpng's file, depth " + std::to_string(depth) + ", " + std::to_string(channels) +
                                 " channels" + (interlaced ? ", interlaced" : "");
        EXPECT_FALSE(ExpectSameRead(LibpngFile(157, 83, depth, channels, interlaced), what).Aborting) << what;
      }
}

TEST(PngDirect, DamagedImageDataFailsAlikeBothWays) {
  const uint32_t w = 40, h = 30;
  const Bytes filtered = RandomFiltered(w, h, 8, 6, false, 99);
  const Bytes good = MakePng(w, h, 8, 6, false, filtered, 512);
  // Offsets of the chunks.
  std::vector<size_t> idat;
  size_t text = 0, end = 0;
  for (size_t at = 8; at + 12 <= good.size(); at += 12 + BE32(&good[at])) {
    if (std::memcmp(&good[at + 4], "IDAT", 4) == 0) idat.push_back(at);
    if (std::memcmp(&good[at + 4], "tEXt", 4) == 0) text = at;
    if (std::memcmp(&good[at + 4], "IEND", 4) == 0) end = at;
  }
  ASSERT_GE(idat.size(), 3u);

  std::vector<std::pair<std::string, Bytes>> cases;
  for (size_t cut : {idat[0] + 20, idat[1] + 4, idat.back() + 8 + 6, text + 3, end + 8, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + long(cut))});
  {
    Bytes b = good;
    b[idat[1] + 40] ^= 0x10;  // checksum now wrong
    cases.push_back({"flipped byte", b});
  }
  {
    Bytes bad = filtered;
    bad[size_t(12) * (w * 4 + 1)] = 5;  // no such filter type
    cases.push_back({"filter type 5", MakePng(w, h, 8, 6, false, bad, 512)});
  }
  cases.push_back({"rows missing", MakePng(w, h, 8, 6, false, Bytes(filtered.begin(), filtered.end() - 100), 512)});
  {
    // The compressed data damaged, its chunk checksum right.
    Bytes b = good;
    const size_t at = idat[0];
    for (size_t i = 30; i < 60; i++) b[at + 8 + i] ^= 0x5A;
    FixCrc(b, at);
    cases.push_back({"damaged stream", b});
  }
  {
    Bytes b = good;
    b[text + 4] = '1';  // no chunk name
    FixCrc(b, text);
    cases.push_back({"bad chunk name after the image", b});
  }
  {
    Bytes b = good;
    b[idat[1] + 8 + BE32(&good[idat[1]])] ^= 1;
    cases.push_back({"image data checksum wrong", b});
  }
  {
    // Distances beyond the 512-byte window the stream declares.
    // Four random rows over and over: repeats 644 bytes back only.
    Bytes repeated;
    std::mt19937 rng(5);
    for (uint32_t y = 0; y < h; y++) {
      if (y >= 4) {
        const Bytes back(repeated.end() - 4 * (w * 4 + 1), repeated.end() - 3 * (w * 4 + 1));
        repeated.insert(repeated.end(), back.begin(), back.end());
        continue;
      }
      repeated.push_back(0);
      for (uint32_t i = 0; i < w * 4; i++) repeated.push_back(uint8_t(rng()));
    }
    Bytes b = MakePng(w, h, 8, 6, false, repeated, 1 << 20);
    const size_t at = 33;
    ASSERT_EQ(std::memcmp(&b[at + 4], "IDAT", 4), 0);
    b[at + 8] = 0x18;
    b[at + 9] = uint8_t((b[at + 9] & 0xE0) + (31 - (0x18 * 256 + (b[at + 9] & 0xE0)) % 31) % 31);
    FixCrc(b, at);
    cases.push_back({"window smaller than its distances", b});
  }
  {
    Bytes b = good;
    b[good.size() - 1] ^= 1;
    cases.push_back({"end chunk checksum wrong", b});
  }
  {
    Bytes b(good.begin(), good.begin() + long(end));
    AddChunk(b, "IHDR", Bytes(good.begin() + 16, good.begin() + 29));
    AddChunk(b, "IEND", {});
    cases.push_back({"header after the image", b});
  }
  // Each is refused, or shows the rows it holds and says that the file is
  // cut short: none reads as a whole success.
  for (const auto& [what, bytes] : cases) {
    const TOutcome o = ExpectSameRead(bytes, what);
    EXPECT_TRUE(o.Aborting || o.Message.rfind("The file is incomplete", 0) == 0) << what << ": " << o.Message;
  }
  // The sound file reads through; so does one with more data than rows,
  // which the PNG library lets pass.
  EXPECT_FALSE(ExpectSameRead(good, "sound file").Aborting);
  Bytes more = filtered;
  more.insert(more.end(), 50, 0);
  EXPECT_FALSE(ExpectSameRead(MakePng(w, h, 8, 6, false, more, 512), "rows too many").Aborting);
}

TEST(PngDirect, ImageDataLengthBeyondTheFileIsNotAllocated) {
  if (!vtest::kAllocationsWatched) GTEST_SKIP() << "allocation sizes are seen only under AddressSanitizer";
  Bytes f = MakePng(40, 30, 8, 2, false, RandomFiltered(40, 30, 8, 2, false, 4));
  ASSERT_EQ(std::memcmp(&f[37], "IDAT", 4), 0);
  f[33] = 0x7F;  // the first image data chunk claims 2 GB
  vtest::TAllocationWatch watch;
  ASSERT_TRUE(watch.Watching());
  EXPECT_TRUE(ExpectSameRead(f, "image data beyond the file").Aborting);
  EXPECT_LT(watch.Largest(), size_t(100) << 20);
}

}  // namespace png_direct_test
