// Small GIF files whose frames claim more pixels than their data holds,
// through every loader the picture classes serve: the animating class from a
// stream, the framework picture by name and the bitmap engine's loader by
// name. The picture is the logical screen, whatever a frame cut short
// reaches, and a few bytes cost no more than what the frames show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx32/Gfx32.h"
#include "pictures/AnimGIF.h"
#include "platform/vcl/Graphics.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/HostileGif.h"

namespace gif_hostile_test {

// A file of the test's own in the test folder, removed afterwards.
struct TestFile {
  explicit TestFile(const std::vector<uint8_t>& Bytes, const char* Name = "hostile.gif")
      : Path(testing::TempDir() + Name) {
    TFileStream f(Path, fmCreate);
    f.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  }
  ~TestFile() { std::remove(Path.c_str()); }
  std::string Path;
};

constexpr uint32_t kRed = 0xFFFF0000u, kBlack = 0xFF000000u;

// A 100 x 100 screen with one frame (300 x 300, 1000 x 100 or 65535 x 100,
// at the screen's corner or 50 pixels in) whose data ends after 4 to 30
// bytes: the animating class kept the frame's first row as far as the data
// reached and cut the screen to it, 100 x 1, with 8 to 12 bytes. Every
// loader gives the whole screen with the frame's pixels where they were, and
// the animating class says the file is incomplete.
TEST(GifCutFrames, EveryLoaderShowsTheWholeScreen) {
  for (const vtest::CutFrameCase& c : vtest::CutFrameCases()) {
    SCOPED_TRACE(c.Name);
    AnimGIF::TGIFImage gif;
    std::vector<std::string> warnings;
    gif.OnGIFWarning = [&warnings](TObject*, int, const std::string& M) { warnings.push_back(M); };
    pictest::LoadFromBytes(gif, c.File);
    EXPECT_EQ(gif.Width(), 100);
    EXPECT_EQ(gif.Height(), 100);
    EXPECT_TRUE(gif.Incomplete());
    EXPECT_FALSE(warnings.empty());
    // The frame keeps what the screen shows of it.
    ASSERT_EQ(gif.Count(), 1);
    EXPECT_EQ(gif.SubImage(0)->Width(), 100 - c.Left);
    EXPECT_EQ(gif.SubImage(0)->Height(), 100);

    const TestFile file(c.File);
    TPicture picture;
    picture.LoadFromFile(file.Path);
    EXPECT_EQ(picture.Width(), 100);
    EXPECT_EQ(picture.Height(), 100);
    auto* loaded = dynamic_cast<AnimGIF::TGIFImage*>(picture.Graphic());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->Incomplete());

    TBitmap32 bitmap;
    bitmap.LoadFromFile(file.Path);
    ASSERT_EQ(bitmap.Width(), 100);
    ASSERT_EQ(bitmap.Height(), 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(bitmap.GetPixel(x, y), c.Red(x, y) ? kRed : kBlack) << x << "," << y;
  }
}

// A 108-byte file of four 4096 x 4096 frames, each with 7 or 8 bytes of data:
// the bitmap engine's loader played the animation to copy its first frame,
// with a picture of the whole screen for the painter, a bitmap file and a
// bitmap of the next frame made on the way (258 MB where 160 MB serve).
// Each loader holds at most the frames' indices (a byte a pixel), what it
// gives (4 bytes a pixel for the bitmap engine's picture) and, while the
// first frame is drawn, its bitmap and the bitmap file it is read from.
TEST(GifCutFrames, FourLargeFramesCostWhatTheyShow) {
  if (!vtest::kAllocationsWatched) GTEST_SKIP() << "the heap is counted only under AddressSanitizer";
  const std::vector<uint8_t> bytes = vtest::FourLargeFramesGif();
  ASSERT_EQ(bytes.size(), 108u);
  const TestFile file(bytes);
  constexpr int64_t kFrame = int64_t(4096) * 4096, kSlack = 8 << 20;
  {
    vtest::TAllocationWatch peak;
    AnimGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, bytes);
    ASSERT_EQ(gif.Count(), 4);
    EXPECT_LE(int64_t(peak.PeakGrowth()), 4 * kFrame + kSlack);
  }
  {
    vtest::TAllocationWatch peak;
    TPicture picture;
    picture.LoadFromFile(file.Path);
    EXPECT_EQ(picture.Width(), 4096);
    EXPECT_LE(int64_t(peak.PeakGrowth()), 4 * kFrame + kSlack);
  }
  vtest::TAllocationWatch peak;
  TBitmap32 bitmap;
  bitmap.LoadFromFile(file.Path);
  ASSERT_EQ(bitmap.Width(), 4096);
  ASSERT_EQ(bitmap.Height(), 4096);
  EXPECT_LE(int64_t(peak.PeakGrowth()), 4 * kFrame + 4 * kFrame + 2 * kFrame + kSlack);
  // The first frame's data, then index 0.
  EXPECT_EQ(bitmap.GetPixel(0, 0), kRed);
  EXPECT_EQ(bitmap.GetPixel(119, 0), kRed);
  EXPECT_EQ(bitmap.GetPixel(120, 0), kBlack);
  EXPECT_EQ(bitmap.GetPixel(4095, 4095), kBlack);
}

}  // namespace gif_hostile_test
