// The PNG writer and the component's PNG saves, read back by pngcheck,
// Pillow and our own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/pngfiltw.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace png_write_test_cpp {

// Pillow's decode of a PNG with what the file says about itself: a first
// line "colour-type depth interlace zlib-level-bits row-filters chunk,names"
// (row filters only for non-interlaced files), then the RGBA pixels.
// 16-bit grey keeps its high byte.
const char* kInspect =
    "import sys, struct, zlib\n"
    "from PIL import Image\n"
    "d = open(sys.argv[1], 'rb').read()\n"
    "p = 8; names = []; idat = b''; ihdr = None\n"
    "while p < len(d):\n"
    "    n, t = struct.unpack('>I4s', d[p:p + 8]); body = d[p + 8:p + 8 + n]\n"
    "    names.append(t.decode())\n"
    "    if t == b'IHDR': ihdr = body\n"
    "    if t == b'IDAT': idat += body\n"
    "    p += 12 + n\n"
    "w, h, depth, ct, _, _, il = struct.unpack('>IIBBBBB', ihdr)\n"
    "filters = set()\n"
    "if il == 0:\n"
    "    raw = zlib.decompress(idat)\n"
    "    stride = (w * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct] * depth + 7) // 8 + 1\n"
    "    filters = set(raw[y * stride] for y in range(h))\n"
    "im = Image.open(sys.argv[1]); im.load()\n"
    "if im.mode in ('I;16', 'I;16B', 'I'):\n"
    "    v = [x >> 8 for x in im.getdata()]; im = Image.new('L', im.size); im.putdata(v)\n"
    "im = im.convert('RGBA')\n"
    "head = '%d %d %d %d %s %s\\n' % (ct, depth, il, idat[1] >> 6, ''.join(str(f) for f in sorted(filters)) or '-',"
    " ','.join(names))\n"
    "sys.stdout.buffer.write(head.encode() + im.tobytes())\n";

// The script's head line, field by field, with the decoded pixels. ColorType starts at -1 because
// 0 is a real colour type (grey), so an empty head line cannot pass for a grey file.
struct Inspection {
  int ColorType = -1, Depth = 0, Interlace = 0, LevelBits = 0;
  std::string Filters, Chunks;
  vtest::RgbaImage Pixels;
  // Counts by plain substring search over the comma-joined names. Chunk names have four letters
  // and a comma between them, so a four-letter name cannot match across two neighbours:
  // "IDAT,IDAT,IEND" gives 2 for IDAT.
  int Count(const std::string& Name) const {
    int n = 0;
    for (size_t p = Chunks.find(Name); p != std::string::npos; p = Chunks.find(Name, p + 1)) n++;
    return n;
  }
};

// The static keeps the answer, so Python is started for this question once per run of the program.
bool HavePillow() {
  static const bool have = vtest::HavePythonModules({"PIL"});
  return have;
}

// Runs the script on the file and splits its output at the first newline. The output does not
// carry the picture's size, so the caller passes it and the number of pixel bytes is checked
// against it: 37 x 23 pixels need 3404. On a mismatch the test is marked failed and Pixels stays
// as constructed, so callers still get an image of the expected size.
Inspection Inspect(const std::string& Path, int Width, int Height) {
  const auto r = vtest::RunCommand("/usr/bin/python3 -c " + vtest::ShellQuote(kInspect) + " " + vtest::ShellQuote(Path));
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  Inspection in;
  // Pixel bytes may hold the value 10 too, but the head line comes first, so the first newline is
  // the one that ends it.
  const auto nl = std::find(r.Stdout.begin(), r.Stdout.end(), uint8_t('\n'));
  std::istringstream head(std::string(r.Stdout.begin(), nl));
  // Fields are split at blanks. The script prints "-" when it has no filters to report, as for
  // interlaced files; an empty field would let the chunk names slide into Filters.
  head >> in.ColorType >> in.Depth >> in.Interlace >> in.LevelBits >> in.Filters >> in.Chunks;
  in.Pixels = vtest::RgbaImage(Width, Height);
  if (nl != r.Stdout.end() && size_t(r.Stdout.end() - nl - 1) == in.Pixels.Pixels.size())
    std::copy(nl + 1, r.Stdout.end(), in.Pixels.Pixels.begin());
  else {
    ADD_FAILURE() << "Pillow gave " << (r.Stdout.end() - nl) << " pixel bytes";
  }
  return in;
}

// Our reader's pixels of a file, as RGBA.
vtest::RgbaImage ReadBack(const std::string& Path, TIOParamsVals* Params = nullptr) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFilePNG(Path);
  EXPECT_FALSE(io.Aborting);
  // io lives only until the return, so a caller that wants the parameters gets them assigned to an
  // object of its own.
  if (Params) Params->Assign(io.Params());
  return IEBitmapToRgba(b);
}

// What a source picture is made of.
enum class Content { ManyColors, FewColors, Grey, TwoColors };

// Neither side is a multiple of 8, so 1-bit rows end in a partly used byte (37 bits take 5 bytes,
// 3 bits spare) and the interlace passes have uneven sizes.
constexpr int kW = 37, kH = 23;

// A picture of the given format. FewColors: 40 colours; TwoColors: red and
// blue. Alpha: none, 0 (random bytes) or 1 (only 0, 128 and 255).
void Fill(TIEBitmap& b, TIEPixelFormat Format, Content C, int Alpha, uint32_t Seed) {
  // Palette, pixels and alpha draw from this one generator in turn, so adding or moving a draw
  // changes everything after it for the same seed.
  TestRng rng(Seed);
  b.Allocate(kW, kH, Format);
  std::vector<TIEColorTripleRec> few(40);
  for (auto& c : few) c = {rng.Byte(), rng.Byte(), rng.Byte()};
  if (Format == ie8p) {
    for (int i = 0; i < 16; i++) {
      // The grey ramp runs downwards, 255, 238 and so on to 0 at entry 15, so an index is never
      // equal to its grey level. Index 3, for instance, stands for 204, and a writer that stored
      // indexes as grey would be caught.
      const uint8_t g = uint8_t(255 - i * 17);
      b.SetPaletteEntry(i, C == Content::Grey ? TIEColorTripleRec{g, g, g} : few[size_t(i)]);
    }
    // Matches the pixels below, whose indexes are taken modulo 16.
    b.UsedPaletteEntries = 16;
  }
  for (int y = 0; y < kH; y++) {
    uint8_t* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < kW; x++) {
      switch (Format) {
        case ie1g:
          // The leftmost pixel is the high bit: x = 10 lies in byte 1 under mask 0x20. Zero bits
          // are cleared explicitly, so the result does not depend on what the row held before.
          if (rng.Next() & 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
          else row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
          break;
        case ie8g: row[x] = rng.Byte(); break;
        case ie8p: row[x] = uint8_t(rng.Next() % 16); break;
        case ie16g: {
          const uint16_t v = uint16_t(rng.Next());
          std::memcpy(row + 2 * x, &v, 2);
          break;
        }
        default: {
          // Three bytes are drawn whatever the content, then replaced or levelled as it asks. The
          // record's fields run blue, green, red, so {0, 0, 255} is red.
          TIEColorTripleRec c{rng.Byte(), rng.Byte(), rng.Byte()};
          if (C == Content::FewColors) c = few[rng.Next() % few.size()];
          if (C == Content::Grey) c.rgbtGreen = c.rgbtRed = c.rgbtBlue;
          if (C == Content::TwoColors) c = (rng.Next() & 1) ? TIEColorTripleRec{0, 0, 255} : TIEColorTripleRec{255, 0, 0};
          reinterpret_cast<TIEColorTripleRec*>(row)[x] = c;
        }
      }
    }
  }
  if (Alpha < 0) return;
  TIEBitmap* a = b.AlphaChannel();
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const uint8_t v = rng.Byte();
      // The mask case cuts the random byte into three nearly equal ranges: 0 to 84 gives 0, 85 to
      // 169 gives 128, and the rest gives 255. The middle value shows what a palette file does
      // with half-transparent pixels.
      a->SetPixel8(x, y, Alpha == 0 ? v : v < 85 ? 0 : v < 170 ? 128 : 255);
    }
  a->Full = false;
}

// One save and what it must produce. Format, C and Alpha describe the source for Fill, Samples to
// Level go into the component's parameters, and ColorType and Depth are PNG header values: 0 grey,
// 2 RGB, 3 palette, 6 RGBA.
struct WriteCase {
  const char* Name;
  TIEPixelFormat Format;
  Content C;
  int Alpha;  // -1 none
  int Samples, Bits;
  bool Interlaced;
  int Filter, Level;
  int ColorType, Depth;  // expected in the file
  bool Lossless;         // our pixels are expected back exactly
};

// Three samples give RGB, or RGBA with an alpha channel; one sample gives a palette for coloured
// sources and grey for grey ones. Forty colours fit a palette of 256, so those cases are lossless.
// The quantized case has 851 random pixels, far more colours than a palette holds, so its pixels
// are compared between the two readers but not with the source.
const WriteCase kCases[] = {
    {"rgb", ie24RGB, Content::ManyColors, -1, 3, 8, false, 0, 5, 2, 8, true},
    {"rgba", ie24RGB, Content::ManyColors, 0, 3, 8, false, 0, 5, 6, 8, true},
    {"rgba-interlaced-sub-level9", ie24RGB, Content::ManyColors, 0, 3, 8, true, 1, 9, 6, 8, true},
    {"rgb-paeth-level1", ie24RGB, Content::ManyColors, -1, 3, 8, false, 2, 1, 2, 8, true},
    {"rgb-library-filters-level0", ie24RGB, Content::ManyColors, -1, 3, 8, false, 7, 0, 2, 8, true},
    {"palette", ie24RGB, Content::FewColors, -1, 1, 8, false, 0, 5, 3, 8, true},
    {"palette-from-4-bits", ie24RGB, Content::FewColors, -1, 1, 4, false, 0, 5, 3, 8, true},
    {"palette-quantized", ie24RGB, Content::ManyColors, -1, 1, 8, false, 0, 5, 3, 8, false},
    {"palette-masked", ie24RGB, Content::FewColors, 1, 1, 8, false, 0, 5, 3, 8, true},
    {"palette-masked-interlaced", ie24RGB, Content::FewColors, 1, 1, 8, true, 1, 5, 3, 8, true},
    {"palette-of-ie8p", ie8p, Content::FewColors, -1, 1, 8, false, 0, 5, 3, 8, true},
    {"palette-16-bits", ie24RGB, Content::FewColors, -1, 1, 16, false, 0, 5, 3, 8, true},
    {"grey-of-rgb", ie24RGB, Content::Grey, -1, 1, 8, false, 0, 5, 0, 8, true},
    {"grey-of-ie8g", ie8g, Content::Grey, -1, 1, 8, true, 0, 5, 0, 8, true},
    {"grey-of-grey-ie8p", ie8p, Content::Grey, -1, 1, 8, false, 0, 5, 0, 8, true},
    {"grey16", ie16g, Content::Grey, -1, 1, 16, false, 0, 5, 0, 16, true},
    {"rgb-of-ie8g", ie8g, Content::Grey, -1, 3, 8, false, 0, 5, 2, 8, true},
    {"one-bit", ie1g, Content::Grey, -1, 1, 1, false, 0, 5, 0, 1, true},
    {"one-bit-interlaced", ie1g, Content::Grey, -1, 1, 1, true, 0, 5, 0, 1, true},
    {"one-bit-of-two-colours", ie24RGB, Content::TwoColors, -1, 1, 1, false, 0, 5, 0, 1, true},
};

// The RGBA a lossless case must give back.
vtest::RgbaImage Expected(TIEBitmap& b, const WriteCase& c, const TIEColorTripleRec& Background) {
  vtest::RgbaImage out(kW, kH);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      TIEColorTripleRec p = b.GetPixelAsRGB(x, y);
      // Replaces the converted pixel by the sample's high byte, the same cut the Pillow script
      // makes: 0xABCD becomes 0xAB.
      if (b.PixelFormat() == ie16g) p.rgbtRed = p.rgbtGreen = p.rgbtBlue = uint8_t(b.GetPixel16(x, y) >> 8);
      // A 1-bit grey file can hold just black and white, so red is expected back as white and blue
      // as black.
      if (c.C == Content::TwoColors) p = p.rgbtRed == 255 ? TIEColorTripleRec{255, 255, 255} : TIEColorTripleRec{};
      uint8_t a = c.Alpha >= 0 ? b.GetAlpha(x, y) : 255;
      // An alpha of 128 is therefore expected as the background colour with alpha 0, the same as
      // an alpha of 0. The RGBA cases skip this and keep their alpha values as they are.
      if (c.Alpha >= 0 && c.Samples == 1) {
        // Palette with a mask: only opaque pixels keep their colour.
        if (a != 255) p = Background, a = 0;
      }
      uint8_t* o = out.Pixel(x, y);
      o[0] = p.rgbtRed, o[1] = p.rgbtGreen, o[2] = p.rgbtBlue, o[3] = a;
    }
  return out;
}

// Sizes are compared first because the loops index both images by A's size. A failed ASSERT leaves
// this function alone, not the calling test, and so reports one differing channel rather than
// thousands.
void ExpectSame(const vtest::RgbaImage& A, const vtest::RgbaImage& B, const std::string& What) {
  ASSERT_EQ(A.Width, B.Width) << What;
  ASSERT_EQ(A.Height, B.Height) << What;
  for (int y = 0; y < A.Height; y++)
    for (int x = 0; x < A.Width; x++)
      for (int k = 0; k < 4; k++)
        ASSERT_EQ(A.Pixel(x, y)[k], B.Pixel(x, y)[k]) << What << " at " << x << "," << y << " channel " << k;
}

TEST(PngWrite, EveryColourTypeAndOptionReadsBack) {
  VELMORA_REQUIRE_PEER(HavePillow(), "Pillow is not installed");
  VELMORA_REQUIRE_PROGRAMS("pngcheck");
  const std::string path = ImagelibTestTempDir() + "write.png";
  // Blue, green, red: this is red 10, green 20, blue 30. Three different values make swapped
  // channels visible.
  const TIEColorTripleRec background{30, 20, 10};
  uint32_t seed = 1;
  for (const WriteCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap b;
    Fill(b, c.Format, c.C, c.Alpha, seed++);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    TIOParamsVals& p = *io.Params();
    p.SamplesPerPixel = c.Samples;
    p.BitsPerSample = c.Bits;
    p.PNGInterlaced = c.Interlaced;
    p.PNGFilter = uint8_t(c.Filter);
    p.PNGCompressionLevel = c.Level;
    p.PNGBackground = background;
    p.DpiX = 150;
    p.DpiY = 72;
    io.SaveToFilePNG(path);
    // Without a file the checks below mean nothing, so a failure here ends the whole test, later
    // cases included.
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(p.FileType, iefPNG);
    EXPECT_EQ(p.FileName, path);
    // The save writes the depth it really used back into the caller's parameters, so 4 becomes 8.
    if (c.Samples == 1 && c.Bits == 4) {
      EXPECT_EQ(p.BitsPerSample, 8);
    }
    const auto check = vtest::RunCommand("pngcheck -q " + vtest::ShellQuote(path));
    EXPECT_TRUE(check.Ok()) << std::string(check.Stdout.begin(), check.Stdout.end());
    const Inspection in = Inspect(path, kW, kH);
    EXPECT_EQ(in.ColorType, c.ColorType);
    EXPECT_EQ(in.Depth, c.Depth);
    EXPECT_EQ(in.Interlace, c.Interlaced ? 1 : 0);
    // zlib's level bits: 0 for levels 0 and 1, 1 for 2 to 5, 3 for 7 to 9.
    EXPECT_EQ(in.LevelBits, c.Level <= 1 ? 0 : c.Level <= 5 ? 1 : 3);
    // Filter 0 writes None rows only, 1 Sub, 2 Paeth; a palette or 1-bit
    // file takes the same setting.
    if (!c.Interlaced && c.Filter <= 2) {
      // Filters is the set of types found in the rows, so equality with one digit means that no
      // row used another type. The setting 2 appears as 4, the number PNG gives Paeth.
      EXPECT_EQ(in.Filters, c.Filter == 0 ? "0" : c.Filter == 1 ? "1" : "4");
    }
    // The RGBA comparisons below see just the high byte of 16-bit grey, so the low byte needs this
    // separate read in the native format.
    if (c.Format == ie16g) {
      // Both bytes of each sample.
      TIEBitmap native;
      TPictorIO reader(nullptr);
      reader.SetAttachedIEBitmap(&native);
      reader.SetNativePixelFormat(true);
      reader.LoadFromFilePNG(path);
      ASSERT_EQ(native.PixelFormat(), ie16g);
      for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) ASSERT_EQ(native.GetPixel16(x, y), b.GetPixel16(x, y)) << x << "," << y;
    }
    EXPECT_EQ(in.Count("bKGD"), 1);
    EXPECT_EQ(in.Count("pHYs"), 1);
    EXPECT_EQ(in.Count("IEND"), 1);
    // A palette file keeps its transparency in tRNS, while an RGBA file has it in the pixels and
    // needs no such chunk.
    EXPECT_EQ(in.Count("tRNS"), c.Alpha >= 0 && c.Samples == 1 ? 1 : 0);
    TIOParamsVals back(nullptr);
    const vtest::RgbaImage ours = ReadBack(path, &back);
    // Pillow serves as the independent reference: our reader must agree with it for lossy cases as
    // well, and for lossless ones it must also agree with the source.
    ExpectSame(in.Pixels, ours, "Pillow against our reader");
    if (c.Lossless) ExpectSame(in.Pixels, Expected(b, c, background), "Pillow against the source");
    // pHYs stores whole pixels per metre, so 150 dpi travels as about 5906 and must round back to
    // 150. The two directions differ so that a swap would show.
    EXPECT_EQ(back.DpiX, 150);
    EXPECT_EQ(back.DpiY, 72);
    // Left out is the palette without a mask: there bKGD holds a palette index, and the background
    // need not be among the picture's colours.
    if (c.ColorType != 3 || c.Alpha >= 0) {
      // The background chunk holds the colour (a masked palette has it as entry 0).
      const TIEColorTripleRec bk = back.PNGBackground;
      if (c.ColorType == 2 || c.ColorType == 6 || c.ColorType == 3) {
        EXPECT_EQ(bk, background);
      } else if (c.Depth > 1) {
        // A grey file's bKGD has a single sample, so the colour comes back as its grey level in
        // all three channels.
        const uint8_t g = uint8_t(IEGrayLevel(10, 20, 30));  // red, green, blue
        EXPECT_EQ(bk, (TIEColorTripleRec{g, g, g}));
      }
    }
  }
  std::remove(path.c_str());
}

// A stream that takes at most Limit bytes in all.
class TShortStream : public TMemoryStream {
 public:
  explicit TShortStream(int64_t Limit) : fLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // The room left is the limit less the current size, never below 0. With a limit of 200 and 190
    // bytes held, a write of 50 takes 10 and reports 10; later writes report 0. Nothing is raised,
    // so the writer has to notice the short count.
    const int64_t n = std::min<int64_t>(Count, std::max<int64_t>(fLimit - Size(), 0));
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t fLimit;
};

// The random colours cannot shrink to 200 bytes, so the stream fills up in the middle of the file.
// The save must then stop with the abort flag and not with an exception.
TEST(PngWrite, ShortStreamStopsWithTheFlagAndWithoutEnd) {
  TIEBitmap b;
  Fill(b, ie24RGB, Content::ManyColors, -1, 7);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { finished++; };
  TShortStream s(200);
  io.SaveToStreamPNG(&s);
  EXPECT_TRUE(io.Aborting);
  // The finish event is due once for an aborted save too. It is checked before the second save,
  // which uses the same component and would fire it again.
  EXPECT_EQ(finished, 1);
  EXPECT_LE(s.Size(), 200);
  // A stream that takes everything: no flag, and the file ends.
  TMemoryStream m;
  // The same component saves again, so the flag raised by the first save has to be cleared.
  io.SaveToStreamPNG(&m);
  EXPECT_FALSE(io.Aborting);
  const uint8_t* d = static_cast<const uint8_t*>(m.Memory());
  ASSERT_GT(m.Size(), 12);
  // The end chunk is 12 bytes long, with 4 of length, 4 of name, no data and 4 of checksum, so its
  // name starts 8 bytes before the end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + m.Size() - 8), 4), "IEND");
  EXPECT_EQ(io.Params()->FileType, 0);  // stream saves leave the file type alone
}

// Calls the writer directly with a bitmap that was never allocated. The refusal must come before
// the first byte, so not even the signature may reach the stream.
TEST(PngWrite, EmptyImageSetsTheFlag) {
  TIEBitmap b;
  TIOParamsVals p(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  TMemoryStream m;
  IEWritePNGStream(&m, &b, p, progress, nullptr);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(m.Size(), 0);
}

// Three keys meet two values. Pairs are formed by index as far as both lists reach, so "Comment"
// has no partner and is not written.
TEST(PngWrite, TextChunksPairKeysWithValues) {
  TIEBitmap b;
  Fill(b, ie24RGB, Content::FewColors, -1, 9);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  TIOParamsVals& p = *io.Params();
  for (const char* k : {"Title", "Author", "Comment"}) p.PNGTextKeys->Add(k);
  for (const char* v : {"A frame", "Someone"}) p.PNGTextValues->Add(v);
  TMemoryStream m;
  io.SaveToStreamPNG(&m);
  ASSERT_FALSE(io.Aborting);
  // The save leaves the stream at its end, and the load reads from the current position.
  m.SetPosition(0);
  TIEBitmap back;
  TPictorIO reader(nullptr);
  reader.SetAttachedIEBitmap(&back);
  reader.LoadFromStreamPNG(&m);
  ASSERT_FALSE(reader.Aborting);
  const TIOParamsVals& r = *reader.Params();
  ASSERT_EQ(r.PNGTextKeys->Count(), 2);
  EXPECT_EQ(r.PNGTextKeys->Strings(0), "Title");
  EXPECT_EQ(r.PNGTextValues->Strings(0), "A frame");
  EXPECT_EQ(r.PNGTextKeys->Strings(1), "Author");
  EXPECT_EQ(r.PNGTextValues->Strings(1), "Someone");
}

// An error inside the PNG library raises, unlike a full stream, which sets the flag. The save must
// still fire the finish event, keep the file already at the path, leave no temporary file and not
// record PNG as the file type.
TEST(PngWrite, LibraryErrorRaisesAndKeepsTheOldFile) {
  const std::string path = ImagelibTestTempDir() + "kept.png";
  {
    // The inner block closes this stream, so the file is complete and released before the save
    // aims at the same path.
    TFileStream f(path, fmCreate);
    f.WriteBuffer("old", 3);
  }
  TIEBitmap b;
  Fill(b, ie24RGB, Content::FewColors, -1, 11);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { finished++; };
  // A text chunk needs a keyword: the library refuses an empty one.
  io.Params()->PNGTextKeys->Add("");
  io.Params()->PNGTextValues->Add("no keyword");
  const int filesBefore = ImagelibTempFileCount();
  try {
    io.SaveToFilePNG(path);
    // Reached only if the save returns normally. An exception of another type passes the handler
    // by and fails the test as well.
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Error on creating PNG");
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(vtest::ReadFileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_NE(io.Params()->FileType, iefPNG);
  EXPECT_EQ(ImagelibTempFileCount(), filesBefore) << "a temporary file was left";
  std::remove(path.c_str());
}

// The general save picks the PNG writer in two ways: by the format id for a stream, which has no
// name, and by the extension for a file. The stream's content is then recognised from its bytes
// alone.
TEST(PngWrite, DispatchSavesPngByExtensionAndId) {
  TIEBitmap b;
  Fill(b, ie24RGB, Content::ManyColors, 0, 13);
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  TMemoryStream m;
  io.SaveToStream(&m, iefPNG);
  ASSERT_FALSE(io.Aborting);
  m.SetPosition(0);
  EXPECT_EQ(IEDetectStreamFormat(&m), iefPNG);
  const std::string path = ImagelibTestTempDir() + "dispatch.png";
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params()->FileType, iefPNG);
  // The alpha channel went along.
  const vtest::RgbaImage back = ReadBack(path);
  EXPECT_EQ(back.Pixel(3, 4)[3], b.GetAlpha(3, 4));
  std::remove(path.c_str());
}

}  // namespace png_write_test_cpp
