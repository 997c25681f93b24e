// The components' resources: registered by the start-up function, read back
// through LoadBitmap and TBitmap by name.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "platform/winapi/Windows.h"

namespace resources_test {

TEST(ComponentResources, BitmapsHaveTheirSizesAndATransparentCorner) {
  struct Case {
    const char* Name;
    int W, H;
  } cases[] = {{"VXSPINUP", 6, 6}, {"VXSPINDOWN", 6, 6}, {"FEDITBMP", 14, 12}, {"LBARROW", 5, 3},
               {"LBOK", 36, 18},   {"LBCANCEL", 36, 18}, {"LBRETRY", 36, 18},  {"LBALL", 36, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap b;
    b.LoadFromResourceName(nullptr, c.Name);
    ASSERT_EQ(b.Width(), c.W);
    ASSERT_EQ(b.Height(), c.H);
    // The bottom-left pixel is the background the glyph's drawing drops:
    // something else of the picture differs from it.
    const TColor bg = b.Canvas()->Pixels(0, c.H - 1);
    bool drawn = false;
    for (int y = 0; y < c.H && !drawn; ++y)
      for (int x = 0; x < c.W / (c.W == 36 ? 2 : 1); ++x) drawn = drawn || b.Canvas()->Pixels(x, y) != bg;
    EXPECT_TRUE(drawn);
    if (c.W == 36) {  // the disabled cell is as transparent in its corner
      EXPECT_EQ(b.Canvas()->Pixels(18, c.H - 1), bg);
    }
  }
}

TEST(ComponentResources, SpinArrowsAreBlackOnWhite) {
  TBitmap up;
  up.LoadFromResourceName(nullptr, "vxspinup");  // names ignore case
  EXPECT_EQ(up.Canvas()->Pixels(0, 3), clBlack);
  EXPECT_EQ(up.Canvas()->Pixels(0, 0), clWhite);
  EXPECT_EQ(up.Canvas()->Pixels(2, 1), clBlack);
}

TEST(ComponentResources, MissingResourceRaisesTheResourceError) {
  TBitmap b;
  try {
    b.LoadFromResourceName(nullptr, "NOSUCHBMP");
    FAIL() << "no error";
  } catch (const EResNotFound& e) {
    EXPECT_STREQ(e.what(), "Resource NOSUCHBMP not found");
  }
}

TEST(ComponentResources, LoadBitmapByNameAndTheComboArrow) {
  HBITMAP h = LoadBitmap(nullptr, std::string("LBALL"));
  ASSERT_NE(h, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObject(h, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 36);
  EXPECT_EQ(bm.bmHeight, 19);
  DeleteObject(h);

  HBITMAP arrow = LoadBitmap(nullptr, OBM_COMBO);
  ASSERT_NE(arrow, nullptr);
  TBitmap b;
  b.SetHandle(arrow);
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Canvas()->Pixels(3, 3), clBlack);  // the tip
  EXPECT_EQ(ColorToRGB(b.Canvas()->Pixels(0, b.Height() - 1)), ColorToRGB(clBtnFace));
  EXPECT_EQ(LoadBitmap(nullptr, 12345), nullptr);
  EXPECT_EQ(LoadBitmap(nullptr, std::string("NOSUCHBMP")), nullptr);
}

TEST(ComponentResources, BrokenBitmapResourcesAreRefused) {
  // A valid 2 x 2 24-bit file, then cut or with lying fields.
  std::vector<uint8_t> f = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                            1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  f.resize(70, 0x7F);
  RegisterResource(RT_BITMAP, "TESTGOOD", f.data(), f.size());
  HBITMAP good = LoadBitmap(nullptr, std::string("TESTGOOD"));
  EXPECT_NE(good, nullptr);
  DeleteObject(good);
  std::vector<uint8_t> cut(f.begin(), f.end() - 2);
  std::vector<uint8_t> wide = f;
  wide[19] = 0x40;  // 16386 pixels wide
  std::vector<uint8_t> offset = f;
  offset[11] = 0x10;  // bits past the end
  for (auto* bad : {&cut, &wide, &offset}) {
    RegisterResource(RT_BITMAP, "TESTBAD", bad->data(), bad->size());
    EXPECT_EQ(LoadBitmap(nullptr, std::string("TESTBAD")), nullptr);
    TBitmap b;
    EXPECT_THROW(b.LoadFromResourceName(nullptr, "TESTBAD"), Exception);
  }
}

}  // namespace resources_test
