// Small files whose headers declare large pictures, through the component's
// file loads: a picture the data cannot hold (or a file with no picture data
// at all) is refused with its reason before the bitmap is allocated, and the
// nearest files the data does hold read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/PictureLimits.h"

namespace unbacked_pictures_test_cpp {

TEST(DeclaredSize, SmallFilesAreRefusedBeforeTheirPictureIsAllocated) {
  // Memory would allow every picture here: what refuses them is the data.
  vtest::AvailableMemory memory(int64_t(64) << 30);
  // Pixel blocks are mapped and, once freed, kept: a block kept after a
  // refusal is a picture that was allocated before it was refused.
  SetPixelBlocksMappedForTests(true);
  std::vector<vtest::SmallFileCase> cases = vtest::JpegShapes();
  for (auto& more : {vtest::RleBmpShapes(), vtest::PngShapes()})
    cases.insert(cases.end(), more.begin(), more.end());
  int n = 0;
  for (const vtest::SmallFileCase& c : cases) {
    SCOPED_TRACE(c.Name + " (" + std::to_string(c.Bytes.size()) + " bytes)");
    const std::string path = ImagelibTestTempDir() + "unbacked_" + std::to_string(n++) + "." + c.Ext;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.Bytes.data()),
                                                 std::streamsize(c.Bytes.size()));
    if (c.Outcome != vtest::Backing::Reads) {
      ReleaseKeptPixelBlocks();
      {
        TPictorIO io(nullptr);
        io.LoadFromFile(path);
        EXPECT_TRUE(io.Aborting);
        // (The PNG reader adds the sizes in brackets.)
        const std::string reason = c.Outcome == vtest::Backing::NoData ? "The file holds no picture data"
                                                                       : "The picture is larger than the file can hold";
        EXPECT_EQ(io.AbortMessage.substr(0, reason.size()), reason);
        EXPECT_TRUE(io.WorkBitmap()->IsEmpty())
            << "allocated " << io.WorkBitmap()->Width() << " x " << io.WorkBitmap()->Height();
      }
      EXPECT_EQ(KeptPixelBlockBytes(), 0u) << "the declared picture was allocated";
      std::filesystem::remove(path);
      continue;
    }
    TPictorIO io(nullptr);
    io.LoadFromFile(path);
    std::filesystem::remove(path);
    TIEBitmap& b = *io.WorkBitmap();
    EXPECT_FALSE(io.Aborting) << io.AbortMessage;
    EXPECT_EQ(b.Width(), c.W);
    EXPECT_EQ(b.Height(), c.H);
    if (io.Aborting || b.Width() != c.W || b.Height() != c.H) continue;
    // Flat pictures: JPEG grey 128; the BMP's palette entry 0 (nothing is
    // coded); the PNG black.
    const TIEColorTripleRec want = std::string(c.Ext) == "jpg"   ? TIEColorTripleRec{128, 128, 128}
                                   : std::string(c.Ext) == "bmp" ? TIEColorTripleRec{10, 20, 30}
                                                                 : TIEColorTripleRec{0, 0, 0};
    for (auto [x, y] : {std::pair<int, int>{0, 0}, {c.W - 1, c.H - 1}, {c.W / 2, c.H / 3}}) {
      const TIEColorTripleRec got = b.GetPixel24(x, y);
      EXPECT_TRUE(got.rgbtBlue == want.rgbtBlue && got.rgbtGreen == want.rgbtGreen && got.rgbtRed == want.rgbtRed)
          << x << "," << y << ": " << int(got.rgbtRed) << " " << int(got.rgbtGreen) << " " << int(got.rgbtBlue);
    }
  }
  SetPixelBlocksMappedForTests(false);
}

}  // namespace unbacked_pictures_test_cpp
