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
