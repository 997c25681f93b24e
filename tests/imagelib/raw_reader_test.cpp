// The camera RAW reader through the I/O component: full decodes, half size,
// 16 bits, parameters only, unknown cameras, detection by content, progress,
// and damaged files cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/SysUtils.h"
#include "tests/imagelib/raw_files.h"

using namespace rawfix;

namespace raw_reader_test {

struct Loaded {
  TIEBitmap Bitmap;
  TPictorIO IO{nullptr};
  TMemoryStream Stream;
  std::vector<int> Progress;
  explicit Loaded(const Bytes& b) {
    Stream.Write(b.data(), int64_t(b.size()));
    Stream.SetPosition(0);
    IO.SetAttachedIEBitmap(&Bitmap);
    IO.OnProgress = [this](TObject*, int32_t p) { Progress.push_back(p); };
  }
};

}  // namespace raw_reader_test

using namespace raw_reader_test;

TEST(CameraRawFiles, LeafDecodesWithParametersAndProgress) {
  const int h = 24, w = 32;
  Loaded l(LeafFile(h, w));
  l.IO.LoadFromStreamCameraRAW(&l.Stream);
  ASSERT_FALSE(l.IO.Aborting);
  TIOParamsVals& p = *l.IO.Params();
  EXPECT_EQ(p.FileType, iefRAW);
  EXPECT_EQ(p.Width, w - 2);
  EXPECT_EQ(p.Height, h - 2);
  EXPECT_EQ(p.RAWCameraName, "Leaf  ");
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_EQ(p.DpiX, IEDefaultDpiX);
  EXPECT_EQ(l.Bitmap.Width(), w - 2);
  EXPECT_EQ(l.Bitmap.Height(), h - 2);
  EXPECT_EQ(l.Bitmap.PixelFormat(), ie24RGB);
  // The loader reports 0..50 row by row, then the stages 70, 85, 90, 100.
  const auto at70 = std::find(l.Progress.begin(), l.Progress.end(), 70);
  ASSERT_NE(at70, l.Progress.end());
  ASSERT_GE(l.Progress.end() - at70, 4);
  EXPECT_EQ(std::vector<int>(at70, at70 + 4), (std::vector<int>{70, 85, 90, 100}));
  EXPECT_GE(at70 - l.Progress.begin(), h / 2);
  for (auto it = l.Progress.begin(); it != at70; ++it) EXPECT_LE(*it, 50);
  // The picture follows the scene: red grows to the right, blue to the lower left.
  TIEBitmap& b = l.Bitmap;
  // One channel at a time: a file-backed bitmap's row pointer lasts until
  // the next row is asked for.
  auto px = [&](int x, int y, int c) { return static_cast<const uint8_t*>(b.Scanline(y))[x * 3 + c]; };
  EXPECT_LT(px(1, h / 2, 2), px(w - 4, h / 2, 2)) << "red";
  EXPECT_GT(px(1, h - 4, 0), px(w - 4, 1, 0)) << "blue";
}

TEST(CameraRawFiles, HalfSizeSixteenBitsAndQuickInterpolation) {
  const int h = 24, w = 32;
  {
    Loaded l(LeafFile(h, w));
    l.IO.Params()->RAWHalfSize = true;
    l.IO.LoadFromStreamCameraRAW(&l.Stream);
    EXPECT_EQ(l.Bitmap.Width(), w / 2);
    EXPECT_EQ(l.Bitmap.Height(), h / 2);
    EXPECT_EQ(l.IO.Params()->Width, w - 2);
  }
  {
    Loaded l(LeafFile(h, w));
    l.IO.Params()->NativePixelFormat = true;
    l.IO.LoadFromStreamCameraRAW(&l.Stream);
    EXPECT_EQ(l.Bitmap.PixelFormat(), ieRGB48);
    EXPECT_EQ(l.IO.Params()->BitsPerSample, 16);
  }
  Loaded a(LeafFile(h, w)), b(LeafFile(h, w));
  b.IO.Params()->RAWQuickInterpolation = false;
  a.IO.LoadFromStreamCameraRAW(&a.Stream);
  b.IO.LoadFromStreamCameraRAW(&b.Stream);
  for (int y = 0; y < a.Bitmap.Height(); y++)
    ASSERT_EQ(0, std::memcmp(a.Bitmap.Scanline(y), b.Bitmap.Scanline(y), size_t(a.Bitmap.Width()) * 3));
}

TEST(CameraRawFiles, ParamsOnlyAndUnknownCamera) {
  {
    Loaded l(PhaseOneFile(20, 24));
    l.Bitmap.Allocate(3, 3, ie24RGB);
    l.IO.ParamsFromStreamFormat(&l.Stream, iefRAW);
    TIOParamsVals& p = *l.IO.Params();
    EXPECT_EQ(p.FileType, iefRAW);
    EXPECT_EQ(p.Width, 22);
    EXPECT_EQ(p.Height, 18);
    EXPECT_EQ(p.RAWCameraName, "Phase One  ");
    EXPECT_EQ(p.BitsPerSample, 8) << "untouched";
    EXPECT_EQ(l.Bitmap.Width(), 3) << "bitmap untouched";
  }
  {
    Bytes junk(5000);
    for (size_t i = 0; i < junk.size(); i++) junk[i] = uint8_t(i * 13 + 5);
    Loaded l(junk);
    l.Bitmap.Allocate(3, 3, ie24RGB);
    l.IO.LoadFromStreamCameraRAW(&l.Stream);
    EXPECT_TRUE(l.IO.Aborting);
    EXPECT_EQ(l.Bitmap.Width(), 3);
  }
}

TEST(CameraRawFiles, DetectionByContent) {
  Bytes a5 = CiffFile("Canon", "Canon PowerShot A5");
  for (const Bytes& b : {a5, LeafFile(8, 8, "", true)}) {
    TMemoryStream m;
    m.Write(b.data(), int64_t(b.size()));
    m.SetPosition(0);
    EXPECT_EQ(IEDetectStreamFormat(&m), iefRAW);
  }
}

TEST(CameraRawFiles, NucoreAndPhaseOneDecode) {
  for (const Bytes& b : {NucoreFile(10, 14), PhaseOneFile(10, 14)}) {
    Loaded l(b);
    l.IO.LoadFromStreamCameraRAW(&l.Stream);
    ASSERT_FALSE(l.IO.Aborting);
    EXPECT_EQ(l.Bitmap.Width(), 12);
    EXPECT_EQ(l.Bitmap.Height(), 8);
  }
}

// Every small synthetic file cut at five points ends in a partial picture,
// the abort flag or one of the reader's messages.
TEST(CameraRawFiles, CutFilesEndCleanly) {
  std::vector<int> curve(4096);
  for (int i = 0; i < 4096; i++) curve[size_t(i)] = i;
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"Leaf", LeafFile(12, 16)},
      {"Phase One", PhaseOneFile(12, 16)},
      {"Nucore", NucoreFile(12, 16)},
      {"X3F", X3fFile(12, 16)},
      {"MRW", MrwFile(12, 16)},
      {"ORF", OrfFile(12, 16)},
      {"NEF", NefD100File(12, 16, [](int r, int c) { return Ramp(r, c, 12); }, curve)},
  };
  for (const auto& [what, f] : files)
    for (int k = 1; k <= 5; k++) {
      Bytes cut(f.begin(), f.begin() + ptrdiff_t(f.size() * size_t(k) / 6));
      TMemoryStream m;
      m.Write(cut.data(), int64_t(cut.size()));
      TIEBitmap bmp;
      TIOParamsVals params(nullptr);
      bool aborting = false;
      TIEProgressRec progress;
      progress.Aborting = &aborting;
      std::string message;
      try {
        IEReadCameraRawStream(&m, &bmp, params, progress, false);
      } catch (const Exception& e) {
        message = e.Message;
      }
      // A (partial) picture, the abort flag, or one of the reader's messages.
      const bool picture = !bmp.IsEmpty();
      EXPECT_TRUE(picture || aborting || message.compare(0, 2, ": ") == 0)
          << what << " cut to " << k << "/6: " << message;
    }
}

namespace raw_reader_test {

Bytes SmallJpeg(int w, int h, uint8_t tint) {
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(tint + (i % 3) * 40);
  return EncodeJpeg(w, h, rgb);
}

}  // namespace raw_reader_test

// Thumbnail mode: the smaller of two embedded JPEGs (smaller in both sides)
// is the thumbnail; the parameters describe the RAW image; no progress.
TEST(CameraRawFiles, ThumbnailModeWithAndWithoutThumbnail) {
  Bytes a5 = CiffFile("Canon", "Canon PowerShot A5", 0, 0, {},
                      {{0x2007, SmallJpeg(48, 32, 10)}, {0x2008, SmallJpeg(24, 16, 50)}, {0x2008, SmallJpeg(16, 40, 90)}});
  Loaded l(a5);
  l.IO.Params()->RAWThumbnailOnly = true;
  l.IO.LoadFromStreamCameraRAW(&l.Stream);
  EXPECT_FALSE(l.IO.Aborting);
  EXPECT_EQ(l.Bitmap.Width(), 24);
  EXPECT_EQ(l.Bitmap.Height(), 16);
  EXPECT_EQ(l.IO.Params()->Width, 958);
  EXPECT_EQ(l.IO.Params()->Height, 774);
  EXPECT_EQ(l.IO.Params()->EXIFModel, "Canon PowerShot A5");
  EXPECT_TRUE(l.IO.Params()->RAWThumbnailOnly);
  for (int p : l.Progress) EXPECT_EQ(p, 100) << "only the component's own end";

  Loaded n(LeafFile(12, 16));
  n.IO.Params()->RAWThumbnailOnly = true;
  n.IO.LoadFromStreamCameraRAW(&n.Stream);
  EXPECT_FALSE(n.IO.Aborting);
  EXPECT_EQ(n.Bitmap.Width(), 14) << "no thumbnail: the image is decoded";
}

namespace raw_reader_test {

// Reads Bytes with the reader: the message of an exception, or "" when it
// returned; Aborting tells whether it set the abort flag.
std::string Read(const Bytes& b, TIEBitmap& Bitmap, TIOParamsVals& Params, bool& Aborting, bool ParamsOnly = false) {
  TMemoryStream m;
  m.Write(b.data(), int64_t(b.size()));
  TIEProgressRec progress;
  Aborting = false;
  progress.Aborting = &Aborting;
  try {
    IEReadCameraRawStream(&m, &Bitmap, Params, progress, ParamsOnly);
  } catch (const Exception& e) {
    return e.Message;
  }
  return "";
}

// The value of entry Index of the little-endian directory at Dir.
uint32_t EntryValue(const Bytes& b, size_t Dir, size_t Index) {
  const size_t at = Dir + 2 + 12 * Index + 8;
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// A DNG as cameras write it: the first directory an 8 x 8 RGB thumbnail
// (new-subfile type 1), naming the camera, with two subdirectories (tag
// 330): the full-size sensor data (type 0, lossless JPEG of H x W values,
// Value(row, col)), then a 16 x 12 preview (type 1). With RawIsJpeg false
// the full-size directory points at plain bytes instead.
Bytes DngFile(int H, int W, const std::function<int(int, int)>& Value, bool RawIsJpeg = true) {
  TiffDir ifd0, raw, preview;
  ifd0.Long(254, 1);
  ifd0.Long(256, 8);
  ifd0.Long(257, 8);
  ifd0.Text(271, "Canon");
  ifd0.Text(272, "Canon EOS 350D DIGITAL");
  ifd0.Long(273, 0);
  ifd0.Blob(330, Bytes(8, 0), 4);
  ifd0.Entries.back().Count = 2;
  raw.Long(254, 0);
  raw.Long(256, uint32_t(W));
  raw.Long(257, uint32_t(H));
  raw.Short(259, 7);
  raw.Short(262, 32803);
  raw.Long(273, 0);
  preview.Long(254, 1);
  preview.Long(256, 16);
  preview.Long(257, 12);
  preview.Short(259, 1);
  preview.Short(262, 2);
  preview.Long(273, 0);
  Bytes out;
  WriteTiff(out, false, {ifd0});
  const size_t rawAt = AppendDirectory(out, raw);
  const size_t previewAt = AppendDirectory(out, preview);
  SetLE32(out, EntryValue(out, 8, 6), uint32_t(rawAt));
  SetLE32(out, EntryValue(out, 8, 6) + 4, uint32_t(previewAt));
  SetLE32(out, 8 + 2 + 12 * 5 + 8, uint32_t(out.size()));
  out.insert(out.end(), 8 * 8 * 3, 0x80);
  SetLE32(out, previewAt + 2 + 12 * 5 + 8, uint32_t(out.size()));
  out.insert(out.end(), 16 * 12 * 3, 0x40);
  SetLE32(out, rawAt + 2 + 12 * 5 + 8, uint32_t(out.size()));
  if (RawIsJpeg) {
    const Bytes jpeg = LosslessJpeg(H, W, [&](int64_t k) { return Value(int(k / W), int(k % W)); });
    out.insert(out.end(), jpeg.begin(), jpeg.end());
  } else {
    out.insert(out.end(), size_t(H) * size_t(W) * 2, 0x11);
  }
  return out;
}

}  // namespace raw_reader_test

// A DNG whose preview subdirectory follows the full-size one is read from
// the full-size one: its size, its lossless JPEG, every value in place. One
// whose full-size directory holds no lossless JPEG is refused (abort flag,
// bitmap untouched), not shown black.
TEST(CameraRawFiles, DngReadsTheFullSizeSubdirectory) {
  const int H = 16, W = 24;
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  const Bytes dng = DngFile(H, W, value);
  TMemoryStream m;
  m.Write(dng.data(), int64_t(dng.size()));
  m.SetPosition(0);
  auto s = LoadMosaic(m);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->model, "EOS 350D DIGITAL");
  EXPECT_EQ(s->height, H);
  EXPECT_EQ(s->width, W);
  EXPECT_FALSE(s->no_data);
  for (int r = 0; r < H; r++)
    for (int c = 0; c < W; c++) ASSERT_EQ(s->mosaic_sample(r, c), value(r, c) << 2) << r << "," << c;

  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  EXPECT_EQ(Read(dng, bmp, params, aborting), "");
  EXPECT_FALSE(aborting);
  EXPECT_EQ(bmp.Width(), W - 2);
  EXPECT_EQ(bmp.Height(), H - 2);

  TIEBitmap untouched;
  untouched.Allocate(3, 3, ie24RGB);
  EXPECT_EQ(Read(DngFile(H, W, value, false), untouched, params, aborting), "");
  EXPECT_TRUE(aborting) << "no lossless JPEG where the file places the raw data";
  EXPECT_EQ(untouched.Width(), 3);
}

// A compressed Canon CRW is camera RAW to detection and to the reader's
// parameters; decoding it is refused with a message that says so.
TEST(CameraRawFiles, CompressedCrwRecognisedAndRefusedInPlainWords) {
  const Bytes crw = CiffFile("Canon", "Canon PowerShot G1", 2144, 1560, Bytes(4096, 0x55));
  TMemoryStream m;
  m.Write(crw.data(), int64_t(crw.size()));
  m.SetPosition(0);
  EXPECT_TRUE(IEIsCameraRawStream(&m));
  EXPECT_EQ(IEDetectStreamFormat(&m), iefRAW);
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  EXPECT_EQ(Read(crw, bmp, params, aborting, true), "");
  EXPECT_FALSE(aborting);
  EXPECT_EQ(params.Width, 2086);
  EXPECT_EQ(Read(crw, bmp, params, aborting),
            ": the compressed sensor data of the Canon PowerShot G1 is not decoded");
  EXPECT_TRUE(bmp.IsEmpty());
}

// A read frees the colour map an earlier read of another format left.
TEST(CameraRawFiles, ReadFreesTheColourMap) {
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  const TIEColorTripleRec grey[2] = {{1, 2, 3}, {4, 5, 6}};
  params.SetFilePalette(grey, 2);
  bool aborting = false;
  EXPECT_EQ(Read(LeafFile(8, 10), bmp, params, aborting), "");
  EXPECT_EQ(params.FilePaletteCount, 0);
  EXPECT_FALSE(params.FilePalette);
}

// Sizes from the file are bound before anything is allocated for them: a
// 10 KB NEF that claims 6142 x 38654 sensor values (its 12-bit packed data
// would take 356 MB) and a picture over the memory limit are refused with
// the reader's message; a small file cut short still shows what it holds.
TEST(CameraRawFiles, SensorPictureBoundByDataAndMemory) {
  Bytes nef = TiffCamera(false, "NIKON CORPORATION", "NIKON D2X", 6142, 38654, 1, {});
  nef.resize(10240, 0x5A);
  const std::string refused = ": Out of memory in IEReadCameraRawStream()";
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  EXPECT_EQ(Read(nef, bmp, params, aborting, true), "") << "parameters only allocate nothing";
  EXPECT_EQ(params.Width, 6140);
  EXPECT_EQ(params.Height, 38652);
  EXPECT_EQ(Read(nef, bmp, params, aborting), refused);
  EXPECT_TRUE(bmp.IsEmpty());

  // 64 x 64 pixels take 32 KB of work image and 12 KB of bitmap: a limit of
  // 40000 bytes holds the first, not both.
  SetAvailablePhysicalMemoryForTests(80000);
  const std::string overLimit = Read(LeafFile(64, 64), bmp, params, aborting);
  SetAvailablePhysicalMemoryForTests(-1);
  EXPECT_EQ(overLimit, refused);
  EXPECT_TRUE(bmp.IsEmpty());

  const Bytes leaf = LeafFile(64, 64);
  EXPECT_EQ(Read(Bytes(leaf.begin(), leaf.begin() + ptrdiff_t(leaf.size() / 2)), bmp, params, aborting), "");
  EXPECT_EQ(bmp.Width(), 62);
}
