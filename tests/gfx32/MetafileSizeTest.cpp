// A metafile file whose declared size passes the largest bitmap a TBitmap32
// can have, with memory to spare for it: LoadFromFile refuses it with the
// class's own message for a picture too large to open, before any pixel,
// and keeps the bitmap it had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "gfx32/Gfx32.h"
#include "platform/vcl/Graphics.h"
#include "tests/support/PictureLimits.h"

namespace metafile_size_test_cpp {

TEST(Bitmap32MetafileSize, AMetafilePastTheLargestBitmapIsTooLargeToOpen) {
  // 64 GB available: the memory one picture may take (half of it) would
  // hold every picture here; what refuses the large ones is the bitmap.
  vtest::AvailableMemory plenty(int64_t(64) << 30);
  struct Case {
    int W, H;
    bool Opens;
  };
  // 23170 x 23170 pixels of four bytes stay within 2^31 bytes; 30000 x
  // 30000 (3.6 GB) and 23171 x 23171 do not.
  for (const Case& c : {Case{30000, 30000, false}, Case{23171, 23171, false}, Case{40, 30, true}}) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("gfx32_metafile_size_" + std::to_string(::getpid()) + ".emf"))
                                 .string();
    {
      TMetafile m;
      m.SetWidth(c.W);
      m.SetHeight(c.H);
      {
        TMetafileCanvas canvas(&m, HDC{});
        canvas.Rectangle(0, 0, 10, 10);
      }
      m.SaveToFile(path);
    }
    TBitmap32 b;
    b.SetSize(5, 4);
    std::string error;
    try {
      b.LoadFromFile(path);
    } catch (const Exception& e) {
      error = e.Message;
    }
    std::filesystem::remove(path);
    if (c.Opens) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(b.Width(), c.W);
      EXPECT_EQ(b.Height(), c.H);
      continue;
    }
    const std::string want = "is too large to open: " + std::to_string(c.W) + " x " + std::to_string(c.H) + " pixels";
    EXPECT_NE(error.find(want), std::string::npos) << error;
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 4);
  }
}

}  // namespace metafile_size_test_cpp
