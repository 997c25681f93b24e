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
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/raw_files.h"
#include "tests/support/PictureLimits.h"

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

// The reason the component's camera RAW file load gives beside its abort
// flag for a file of Bytes; "" when the file was taken.
std::string LoadRefusal(const Bytes& b) {
  const TTestFile file("camera.raw", std::string(b.begin(), b.end()));
  TPictorIO io(nullptr);
  io.LoadFromFileCameraRAW(file.Path());
  return io.Aborting ? io.AbortMessage : std::string();
}

// The reasons the reader gives when it refuses a file.
const std::string kDngNotDecoded = "This is a DNG file, and DNG files are not decoded";
const std::string kMissingSensorData = "The file's sensor data is missing or cut short";

}  // namespace raw_reader_test

// A camera file whose preview subdirectory follows the full-size one is read
// from the full-size one: its size, its lossless JPEG, every value in place.
// One whose full-size directory holds no lossless JPEG is refused (abort
// flag, a reason, bitmap untouched), not shown black.
TEST(CameraRawFiles, RawSubdirectoryIsTheFullSizeOne) {
  const int H = 16, W = 24;
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  DngShape shape = CanonSubdirectoryShape();
  const Bytes file = DngFile(H, W, shape, value);
  TMemoryStream m;
  m.Write(file.data(), int64_t(file.size()));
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
  EXPECT_EQ(Read(file, bmp, params, aborting), "");
  EXPECT_FALSE(aborting);
  EXPECT_EQ(bmp.Width(), W - 2);
  EXPECT_EQ(bmp.Height(), H - 2);

  TIEBitmap untouched;
  untouched.Allocate(3, 3, ie24RGB);
  shape.LosslessJpeg = false;
  const Bytes plain = DngFile(H, W, shape, value);
  EXPECT_EQ(Read(plain, untouched, params, aborting), "");
  EXPECT_TRUE(aborting) << "no lossless JPEG where the file places the raw data";
  EXPECT_EQ(untouched.Width(), 3);
  EXPECT_EQ(LoadRefusal(plain), kMissingSensorData);
}

// DNG files are not decoded, whatever their make, software and layout: the
// camera table describes the cameras' own formats, not a DNG's. Detection
// names them camera RAW and their parameters give the file's own size and
// camera, while a load is refused with a reason that says so and leaves the
// bitmap as it was, through the reader and through the component by name
// (".dng") and by content.
TEST(CameraRawFiles, DngFilesAreRefusedInPlainWords) {
  const int H = 24, W = 32;
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  struct Case {
    std::string What;
    Bytes File;
    std::string Camera;
  };
  std::vector<Case> cases;
  for (const DngCase& c : DngCases()) cases.push_back({c.What, DngFile(H, W, c.Shape, value), c.Camera});
  const Bytes nikon = cases[0].File;
  cases.push_back({"Nikon, cut to its first 1000 bytes", Bytes(nikon.begin(), nikon.begin() + 1000), "NIKON D700 "});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TMemoryStream m;
    m.Write(c.File.data(), int64_t(c.File.size()));
    m.SetPosition(0);
    EXPECT_TRUE(IEIsCameraRawStream(&m));
    EXPECT_EQ(IEDetectStreamFormat(&m), iefRAW);

    TIEBitmap bmp;
    bmp.Allocate(3, 3, ie24RGB);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    EXPECT_EQ(Read(c.File, bmp, params, aborting), "");
    EXPECT_TRUE(aborting);
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Height(), 3);

    EXPECT_EQ(Read(c.File, bmp, params, aborting, true), "");
    EXPECT_FALSE(aborting);
    EXPECT_EQ(params.RAWCameraName, c.Camera);
    EXPECT_EQ(params.Width, W);
    EXPECT_EQ(params.Height, H);

    const TTestFile file("refused.dng", std::string(c.File.begin(), c.File.end()));
    TPictorIO io(nullptr);
    io.LoadFromFile(file.Path());
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortMessage, kDngNotDecoded);
    EXPECT_TRUE(io.WorkBitmap()->IsEmpty());
    io.LoadFromFileAuto(file.Path());
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortMessage, kDngNotDecoded);
    io.ParamsFromFile(file.Path());
    EXPECT_EQ(io.Params()->FileType, iefRAW);
    EXPECT_EQ(io.Params()->Width, W);
  }
}

// A compressed Canon CRW is camera RAW to detection and to the reader's
// parameters; decoding it is refused with a reason that says so in a
// sentence, the bitmap untouched.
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
  EXPECT_EQ(Read(crw, bmp, params, aborting), "");
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(LoadRefusal(crw), "The compressed sensor data of the Canon PowerShot G1 is not decoded");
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
// would take 356 MB) is refused because its sensor data is missing, a
// picture over the memory limit with the reader's message; a small file cut
// short still shows what it holds.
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
  EXPECT_EQ(Read(nef, bmp, params, aborting), "");
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(LoadRefusal(nef), kMissingSensorData);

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

// Camera files that stop before their sensor data, or hold less than a row
// of it, are refused with a reason before their picture is allocated (under
// a picture limit of 32 KB, which the large shapes' pictures exceed, so
// that an allocation first would refuse them for memory instead); their
// parameters stay readable. A file cut in the middle of its sensor data
// shows the rows it holds, as a cut JPEG does.
TEST(CameraRawFiles, MissingSensorDataIsRefusedBeforeThePicture) {
  const int H = 12, W = 16;
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  // The fixtures end with their sensor data, of the given size.
  const struct {
    const char* What;
    Bytes File;
    size_t DataSize;
  } fixtures[] = {
      {"Leaf", LeafFile(H, W), size_t(H * W * 2)},
      {"Nucore", NucoreFile(H, W), size_t(H * W * 2)},
      {"Minolta MRW", MrwFile(H, W), size_t(H * W * 2)},
      {"Olympus ORF", OrfFile(H, W), size_t(H * W * 2)},
      {"Nikon NEF", NefD100File(H, W, value, {}), NikonHuffman(H, W, value, {512, 512, 512, 512}).size()},
      {"Canon, lossless JPEG", DngFile(H, W, CanonSubdirectoryShape(), value),
       LosslessJpeg(H, W, [&](int64_t k) { return value(int(k / W), int(k % W)); }).size()},
      {"Kodak DCR", KodakDcrFile("DCS999", H, W, value), KodakDcrData(H, W, value).size()},
  };
  const vtest::AvailableMemory memory(64 * 1024);
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.What);
    const size_t dataAt = f.File.size() - f.DataSize;
    for (const size_t cut : {dataAt, dataAt + 1, dataAt + f.DataSize / 2}) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(f.File.size()));
      const Bytes file(f.File.begin(), f.File.begin() + ptrdiff_t(cut));
      TIEBitmap bmp;
      bmp.Allocate(3, 3, ie24RGB);
      TIOParamsVals params(nullptr);
      bool aborting = false;
      EXPECT_EQ(Read(file, bmp, params, aborting), "");
      if (cut < dataAt + f.DataSize / 2) {
        EXPECT_TRUE(aborting);
        EXPECT_EQ(bmp.Width(), 3);
        EXPECT_EQ(LoadRefusal(file), kMissingSensorData);
        continue;
      }
      EXPECT_FALSE(aborting);
      EXPECT_EQ(LoadRefusal(file), "");
      ASSERT_EQ(bmp.Width(), W - 2);
      ASSERT_EQ(bmp.Height(), H - 2);
      int lit = 0;
      for (int x = 0; x < (W - 2) * 3; x++) lit += static_cast<const uint8_t*>(bmp.Scanline(1))[x] != 0;
      EXPECT_GT(lit, W) << "the rows the file holds are shown";
    }
  }

  // Shapes of small files whose headers declare large pictures: a Nucore
  // file of 82 bytes and a Leaf file of 128 declaring 4096 x 4096, and a
  // Contax file of 166 bytes whose sensor data would start at 6656.
  Bytes nucore = {'B', 'R'};
  nucore.resize(10);
  PutLE32(nucore, 64);
  PutLE32(nucore, 0);
  PutLE32(nucore, 4096);
  PutLE32(nucore, 4096);
  nucore.resize(82, 0x40);
  Bytes leaf;
  TiffDir d;
  d.Long(256, 4096);
  d.Long(257, 4096);
  d.Long(324, 128);
  WriteTiff(leaf, true, {d});
  leaf.resize(128, 0);
  Bytes contax(166, 0);
  std::memcpy(&contax[25], "ARECOYK", 7);
  const struct {
    const char* What;
    Bytes File;
    int Width, Height;
  } shapes[] = {{"Nucore", nucore, 4094, 4094}, {"Leaf", leaf, 4094, 4094}, {"Contax", contax, 3070, 2045}};
  for (const auto& c : shapes) {
    SCOPED_TRACE(c.What);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    EXPECT_EQ(Read(c.File, bmp, params, aborting), "");
    EXPECT_TRUE(aborting);
    EXPECT_TRUE(bmp.IsEmpty());
    EXPECT_EQ(LoadRefusal(c.File), kMissingSensorData);
    EXPECT_EQ(Read(c.File, bmp, params, aborting, true), "");
    EXPECT_FALSE(aborting);
    EXPECT_EQ(params.Width, c.Width);
    EXPECT_EQ(params.Height, c.Height);
  }
}

// The embedded JPEGs of a CRW are thumbnails only up to 400 pixels a side,
// as in TIFF-based files: a larger one is skipped, even when it is the
// smallest, and the read goes on. The shape of a 44 KB CRW whose JPEG
// declares 26000 x 26000 pixels is read under a picture limit of 1 MB, so
// that no picture the read makes can take more.
TEST(CameraRawFiles, CrwThumbnailsAreBound) {
  const Bytes small = SmallJpeg(24, 16, 50), edge = SmallJpeg(400, 8, 70), wide = SmallJpeg(401, 8, 90);
  const Bytes huge = vtest::WithJpegFrameSize(SmallJpeg(48, 32, 10), 26000, 26000);
  const struct {
    const char* What;
    std::vector<std::pair<uint16_t, Bytes>> Jpegs;
    int ThumbWidth;  // 0: no thumbnail
  } cases[] = {
      {"26000 x 26000", {{0x2007, huge}}, 0},
      {"400 x 8", {{0x2007, edge}}, 400},
      {"401 x 8", {{0x2007, wide}}, 0},
      {"26000 x 26000 and 401 x 8", {{0x2007, huge}, {0x2008, wide}}, 0},
      {"26000 x 26000 and 24 x 16", {{0x2007, huge}, {0x2008, small}}, 24},
      {"24 x 16", {{0x2008, small}}, 24},
  };
  const vtest::AvailableMemory memory(2 * 1024 * 1024);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes crw = CiffFile("Canon", "Canon PowerShot A5", 0, 0, Bytes(40000, 0), c.Jpegs);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    EXPECT_EQ(Read(crw, bmp, params, aborting, true), "");
    EXPECT_FALSE(aborting);
    EXPECT_EQ(params.RAWCameraName, "Canon PowerShot A5 ");
    EXPECT_EQ(params.Width, 958);
    ASSERT_TRUE(params.EXIFThumbnail);
    EXPECT_EQ(params.EXIFThumbnail->Width(), c.ThumbWidth);
  }
}

// A file whose sensor data could not fill its picture is refused before the
// picture is allocated (under a picture limit of 64 KB, which the pictures
// exceed, so that an allocation first would refuse them for memory
// instead): a Leaf file that declares 2048 x 2048 values of 16 bits (8 MB
// of them) but holds 8 KB; and a Canon file whose
// sensor subdirectory places a lossless JPEG where there is none. A picture
// the file backs is decoded.
TEST(CameraRawFiles, OnlyPicturesTheFileBacksAreAllocated) {
  Bytes leaf;
  TiffDir d;
  d.Long(256, 2048);
  d.Long(257, 2048);
  d.Long(324, 0);
  WriteTiff(leaf, true, {d});
  SetBE32(leaf, 8 + 2 + 2 * 12 + 8, uint32_t(leaf.size()));
  leaf.resize(leaf.size() + 8192, 0x21);
  DngShape canon = CanonSubdirectoryShape();
  canon.LosslessJpeg = false;
  const Bytes noJpeg = DngFile(96, 128, canon, [](int r, int c) { return Ramp(r, c, 12); });
  for (const auto& [what, file] : {std::pair<const char*, Bytes>{"Leaf", leaf}, {"Canon", noJpeg}}) {
    SCOPED_TRACE(what);
    // Little memory: a picture allocated before its data is checked would
    // fail as out of memory, not as missing data.
    const vtest::AvailableMemory memory(64 * 1024);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    EXPECT_EQ(Read(file, bmp, params, aborting), "");
    EXPECT_TRUE(aborting);
    EXPECT_TRUE(bmp.IsEmpty());
    EXPECT_EQ(LoadRefusal(file), kMissingSensorData);
  }
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  EXPECT_EQ(Read(LeafFile(48, 64), bmp, params, aborting), "");
  EXPECT_FALSE(aborting);
  EXPECT_EQ(bmp.Width(), 62);
}

// A TIFF whose DNG version sits only in its sensor data's subdirectory is a
// DNG: detection names it camera RAW, its parameters are the file's own,
// and a load is refused as a DNG before any picture is allocated for the
// camera's table (under a picture limit of 2 KB, which the picture
// exceeds), whether its data is a lossless JPEG or plain values.
TEST(CameraRawFiles, DngVersionInASubdirectoryMakesADng) {
  const int H = 24, W = 32;
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  const vtest::AvailableMemory memory(2 * 1024);
  const std::pair<DngShape, std::string> shapes[] = {{CanonSubdirectoryShape(), "Canon EOS 350D DIGITAL "},
                                                    {DngShape{}, "NIKON D700 "}};
  for (const bool jpeg : {false, true})
    for (auto [shape, camera] : shapes) {
      shape.Version = false;
      shape.VersionInSubdirectory = true;
      shape.LosslessJpeg = jpeg;
      SCOPED_TRACE(camera + (jpeg ? ", lossless JPEG" : ", plain values"));
      const Bytes file = DngFile(H, W, shape, value);
      TMemoryStream m;
      m.Write(file.data(), int64_t(file.size()));
      m.SetPosition(0);
      EXPECT_TRUE(IEIsCameraRawStream(&m));
      TIEBitmap bmp;
      TIOParamsVals params(nullptr);
      bool aborting = false;
      EXPECT_EQ(Read(file, bmp, params, aborting), "");
      EXPECT_TRUE(aborting);
      EXPECT_TRUE(bmp.IsEmpty());
      EXPECT_EQ(LoadRefusal(file), kDngNotDecoded);
      EXPECT_EQ(Read(file, bmp, params, aborting, true), "");
      EXPECT_FALSE(aborting);
      EXPECT_EQ(params.Width, W);
      EXPECT_EQ(params.Height, H);
      EXPECT_EQ(params.RAWCameraName, camera);
    }
}

namespace raw_reader_test {

// The reason the reader leaves beside its abort flag for a file of Bytes.
std::string ReaderReason(const Bytes& b) {
  TMemoryStream m;
  m.Write(b.data(), int64_t(b.size()));
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  std::string reason;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  progress.AbortMessage = &reason;
  IEReadCameraRawStream(&m, &bmp, params, progress, false);
  return reason;
}

}  // namespace raw_reader_test

// Files the reader does not take are refused with what is true of them: a
// camera the table has no row for (a CR2 of the EOS 350D, whose raw strip
// has no size the table reads), a Kodak coding the reader does not know, a
// file cut within the directories that name its sensor, and a headerless
// file whose size is none of the cameras' known by their size (a Nikon
// E950's file cut by 4 KB). Bytes behind a TIFF order mark that name no
// camera get no reason of the reader's own.
TEST(CameraRawFiles, RefusalsNameTheirCause) {
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  const Bytes dng = DngFile(16, 24, CanonSubdirectoryShape(), value);
  Bytes e950 = SizedRawFile(2465792, 7);
  e950[0] = e950[1] = 0;
  e950.resize(2465792 - 4096);
  Bytes junk(5000);
  for (size_t i = 0; i < junk.size(); i++) junk[i] = uint8_t(i * 13 + 5);
  junk[0] = 'I';
  junk[1] = 'I';
  const struct {
    const char* What;
    Bytes File;
    std::string Reason;
  } cases[] = {
      {"EOS 350D CR2", Cr2File("EOS 350D DIGITAL", 16, 24, value),
       "The camera Canon EOS 350D DIGITAL is not one the reader knows"},
      {"Kodak coding 5", TiffCamera(false, "Kodak", "DCS Pro 14n", 24, 16, 5, Bytes(1024, 0)),
       "The sensor data of the Kodak DCS Pro 14n is coded in a way the reader does not know"},
      {"Canon cut before its sensor subdirectory", Bytes(dng.begin(), dng.begin() + 300),
       "The file is cut short: it ends within the data that describes its camera"},
      {"E950 cut short", e950,
       "The file has no header of a camera RAW format the reader knows, and no camera it knows writes files "
       "without one of 2461696 bytes"},
      {"TIFF order mark, no camera", junk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap bmp;
    bmp.Allocate(3, 3, ie24RGB);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    EXPECT_EQ(Read(c.File, bmp, params, aborting), "");
    EXPECT_TRUE(aborting);
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(ReaderReason(c.File), c.Reason);
    if (!c.Reason.empty()) {
      EXPECT_EQ(LoadRefusal(c.File), c.Reason);
    }
  }
}

// The thumbnail walk of a CRW keeps no more record data than twice the
// file's bytes: 255 white-balance records, each claiming the whole heap,
// would otherwise keep a copy of the file apiece.
TEST(CameraRawFiles, CrwRecordsKeptWithinTheFile) {
  std::vector<std::pair<uint16_t, Bytes>> records(255, {uint16_t(0x102A), Bytes(2, 0)});
  Bytes crw = CiffFile("Canon", "Canon PowerShot A5", 0, 0, Bytes(4000, 0x11), records);
  const size_t heap = 26;
  const size_t table = heap + (crw[crw.size() - 4] | crw[crw.size() - 3] << 8);
  for (size_t i = 0, n = size_t(crw[table] | crw[table + 1] << 8); i < n; i++) {
    const size_t r = table + 2 + 10 * i;
    if ((crw[r] | crw[r + 1] << 8) != 0x102A) continue;
    SetLE32(crw, r + 2, 0xFFFFFFFFu);
    SetLE32(crw, r + 6, 0);
  }
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  EXPECT_EQ(Read(crw, bmp, params, aborting, true), "");
  ASSERT_TRUE(params.EXIFMakerNote);
  const int64_t kept = params.EXIFMakerNote->Data().Size();
  EXPECT_GT(kept, int64_t(crw.size())) << "the records are kept while the file holds them";
  EXPECT_LE(kept, 3 * int64_t(crw.size()));
}
