// TIcon entry choice, drawing with the mask, errors; TImageList.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"
#include "tests/support/PictureLimits.h"

namespace graphics_icon_test {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// One DIB entry of an icon: a w x w 4-bit image, every pixel colour index 9
// (red in the table below), with the AND mask set on the left half.
std::vector<uint8_t> Entry4(int w) {
  std::vector<uint8_t> e;
  Put32(e, 40);
  Put32(e, static_cast<uint32_t>(w));
  Put32(e, static_cast<uint32_t>(2 * w));
  Put16(e, 1);
  Put16(e, 4);
  for (int i = 0; i < 6; ++i) Put32(e, 0);
  for (int i = 0; i < 16; ++i) Put32(e, i == 9 ? 0x00FF0000 : 0);  // blue, green, red, 0
  int xorStride = ((w * 4 + 31) / 32) * 4, andStride = ((w + 31) / 32) * 4;
  for (int y = 0; y < w; ++y)
    for (int b = 0; b < xorStride; ++b) e.push_back(b < w / 2 ? 0x99 : 0);
  for (int y = 0; y < w; ++y)
    for (int b = 0; b < andStride; ++b) {
      uint8_t bits = 0;
      for (int k = 0; k < 8; ++k)
        if (b * 8 + k < w / 2) bits = static_cast<uint8_t>(bits | (0x80 >> k));
      e.push_back(bits);
    }
  return e;
}

// An icon file with 16 x 16 and 32 x 32 entries.
std::vector<uint8_t> TwoSizes(uint16_t type = 1) {
  std::vector<uint8_t> a = Entry4(16), b = Entry4(32);
  std::vector<uint8_t> f;
  Put16(f, 0);
  Put16(f, type);
  Put16(f, 2);
  uint32_t off = 6 + 32;
  for (auto* e : {&a, &b}) {
    int w = e == &a ? 16 : 32;
    f.push_back(static_cast<uint8_t>(w));
    f.push_back(static_cast<uint8_t>(w));
    f.push_back(16);
    f.push_back(0);
    Put16(f, 1);
    Put16(f, 4);
    Put32(f, static_cast<uint32_t>(e->size()));
    Put32(f, off);
    off += static_cast<uint32_t>(e->size());
  }
  f.insert(f.end(), a.begin(), a.end());
  f.insert(f.end(), b.begin(), b.end());
  return f;
}

void Load(TIcon& icon, const std::vector<uint8_t>& bytes) {
  TMemoryStream ms;
  if (!bytes.empty()) ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  icon.LoadFromStream(&ms);
}

TEST(Icon, ChoosesTheEntryNearestTheRequestedSize) {
  TIcon big;
  Load(big, TwoSizes());
  EXPECT_EQ(big.EntryCount(), 2);
  EXPECT_EQ(big.CurrentEntry(), 1);
  EXPECT_EQ(big.Width(), 32);
  TIcon small;
  small.SetSize(16, 16);
  Load(small, TwoSizes());
  EXPECT_EQ(small.Width(), 16);
  EXPECT_EQ(small.CurrentEntry(), 0);
  EXPECT_FALSE(small.IsCursor());
  // The AND mask makes the left half transparent; the right half is red.
  EXPECT_EQ(small.Pixels()[0] >> 24, 0u);
  EXPECT_EQ(small.Pixels()[15], 0xFFFF0000u);
}

TEST(Icon, DrawsOnlyWhereTheMaskIsClear) {
  TIcon icon;
  Load(icon, TwoSizes());
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(40, 40);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect(0, 0, 40, 40));
  bmp.Canvas()->Draw(4, 4, &icon);
  EXPECT_EQ(bmp.Image().PixelBGRA(4 + 5, 10) & 0xFFFFFF, 0xFFFFFFu);   // left half: background
  EXPECT_EQ(bmp.Image().PixelBGRA(4 + 20, 10) & 0xFFFFFF, 0xFF0000u);  // right half: red
  // As a bitmap: the icon over white.
  TBitmap copy;
  copy.Assign(&icon);
  ASSERT_EQ(copy.Width(), 32);
  EXPECT_EQ(copy.Image().PixelBGRA(5, 5) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(copy.Image().PixelBGRA(20, 5) & 0xFFFFFF, 0xFF0000u);
  // A handle names the icon; another TIcon can take it over.
  HICON h = icon.ReleaseHandle();
  EXPECT_EQ(h, HICON{});
  h = icon.Handle();
  ASSERT_NE(h, HICON{});
  TIcon other;
  other.SetHandle(icon.ReleaseHandle());
  EXPECT_EQ(other.Width(), 32);
}

TEST(Icon, BrokenFilesRaise) {
  std::vector<uint8_t> good = TwoSizes();
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  bad.push_back({0, 0, 1, 0, 0, 0});  // no entries
  bad.push_back({0, 0, 3, 0, 1, 0});  // unknown type
  std::vector<uint8_t> outside = good;
  outside[6 + 12] = 0xFF;  // first entry's offset far beyond the file
  outside[6 + 13] = 0xFF;
  bad.push_back(outside);
  std::vector<uint8_t> cut(good.begin(), good.begin() + 60);
  bad.push_back(cut);
  std::vector<uint8_t> huge = good;
  huge[38 + 4] = 0xFF;  // entry width 0x0000FF10
  huge[38 + 5] = 0xFF;
  bad.push_back(huge);
  for (size_t i = 0; i < bad.size(); ++i) {
    TIcon icon;
    icon.SetSize(16, 16);  // the first entry is the one decoded
    EXPECT_THROW(Load(icon, bad[i]), EInvalidGraphic) << "case " << i;
  }
}

// An icon file of the given entries, each w x w, laid out in order after the
// directory; Sizes[k] is what the directory declares for entry k.
std::vector<uint8_t> IconOf(const std::vector<std::vector<uint8_t>>& entries, const std::vector<int>& sides,
                            const std::vector<uint32_t>& sizes) {
  std::vector<uint8_t> f;
  Put16(f, 0);
  Put16(f, 1);
  Put16(f, static_cast<uint32_t>(entries.size()));
  uint32_t off = static_cast<uint32_t>(6 + 16 * entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    f.push_back(static_cast<uint8_t>(sides[k]));
    f.push_back(static_cast<uint8_t>(sides[k]));
    f.push_back(16);
    f.push_back(0);
    Put16(f, 1);
    Put16(f, 4);
    Put32(f, sizes[k]);
    Put32(f, off);
    off += static_cast<uint32_t>(entries[k].size());
  }
  for (const auto& e : entries) f.insert(f.end(), e.begin(), e.end());
  return f;
}

TEST(Icon, AnEntryReadsOnlyItsOwnBytes) {
  // The 16 x 16 entry's directory size is 100 bytes short of its bitmap.
  std::vector<uint8_t> small = Entry4(16), big = Entry4(32);
  const uint32_t shortSize = static_cast<uint32_t>(small.size()) - 100;
  std::vector<uint8_t> cut(small.begin(), small.end() - 100);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // nullptr: the 16 x 16 entry decodes
  } cases[] = {
      // Its bitmap would go on into the 32 x 32 entry's bytes.
      {"runs into the next entry", IconOf({cut, big}, {16, 32}, {shortSize, uint32_t(big.size())}),
       "needs more bytes than its directory entry gives"},
      // Its bitmap goes on to the end of the file, which no other entry
      // claims: shown, as some writers store such sizes.
      {"runs on to the end of the file", IconOf({big, small}, {32, 16}, {uint32_t(big.size()), shortSize}), nullptr},
  };
  for (const Case& c : cases) {
    TIcon icon;
    icon.SetSize(16, 16);
    if (!c.error) {
      Load(icon, c.bytes);
      EXPECT_EQ(icon.Width(), 16) << c.name;
      EXPECT_EQ(icon.Pixels()[15], 0xFFFF0000u) << c.name;
      continue;
    }
    try {
      Load(icon, c.bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.Message).find(c.error), std::string::npos) << c.name << ": " << e.Message;
    }
  }
  // An entry may not start inside the directory.
  std::vector<uint8_t> inDir = TwoSizes();
  inDir[6 + 16 + 12] = 6 + 16;  // the second entry's offset: its own directory record
  inDir[6 + 16 + 13] = 0;
  TIcon icon;
  try {
    Load(icon, inDir);
    ADD_FAILURE() << "an entry inside the directory was accepted";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.Message).find("overlaps the directory"), std::string::npos) << e.Message;
  }
}

// A PNG entry whose image data cannot inflate to its rows (by deflate's
// largest expansion) is refused before the rows are allocated; rows
// deflated as tightly as zlib does read.
TEST(Icon, PngEntriesTooShortForTheirPictureAreRefused) {
  TIcon good;
  Load(good, vtest::IconHolding(vtest::PngOf(2000, 2000, 6, vtest::FlatRgbaIdat(2000, 2000))));
  EXPECT_EQ(good.Width(), 2000);
  EXPECT_EQ(good.Pixels()[2000 * 2000 - 1], 0u);  // black, transparent
  for (const vtest::SmallFileCase& c : vtest::PngShapes()) {
    if (std::string(c.Ext) != "ico") continue;
    TIcon icon;
    try {
      Load(icon, c.Bytes);
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message, "Invalid icon: the PNG data is too short for its picture") << c.Name;
    }
  }
}

TEST(ImageList, AddSplitsMasksAndDraws) {
  TImageList list(nullptr);
  EXPECT_EQ(list.Width(), 16);
  TBitmap strip;
  strip.SetPixelFormat(pf24bit);
  strip.SetSize(48, 16);
  strip.Canvas()->Brush()->SetColor(clLime);
  strip.Canvas()->FillRect(TRect(0, 0, 48, 16));
  strip.Canvas()->Brush()->SetColor(clBlue);
  strip.Canvas()->FillRect(TRect(20, 4, 28, 12));  // inside the second image
  EXPECT_EQ(list.AddMasked(&strip, clLime), 0);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Pixels(1)[0] >> 24, 0u);                  // lime: transparent
  EXPECT_EQ(list.Pixels(1)[8 * 16 + 6], 0xFF0000FFu);       // blue, opaque

  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(20, 20);
  canvas.Canvas()->Brush()->SetColor(clWhite);
  canvas.Canvas()->FillRect(TRect(0, 0, 20, 20));
  list.Draw(canvas.Canvas(), 0, 0, 1);
  EXPECT_EQ(canvas.Image().PixelBGRA(1, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(canvas.Image().PixelBGRA(6, 8) & 0xFFFFFF, 0x0000FFu);
  // Disabled: the shape in the shadow colour, its highlight one pixel off.
  canvas.Canvas()->FillRect(TRect(0, 0, 20, 20));
  list.Draw(canvas.Canvas(), 0, 0, 1, false);
  uint32_t shadow = static_cast<uint32_t>(ColorToRGB(clBtnShadow));
  uint32_t shadowBGR = ((shadow & 255) << 16) | (shadow & 0xFF00) | ((shadow >> 16) & 255);
  EXPECT_EQ(canvas.Image().PixelBGRA(6, 8) & 0xFFFFFF, shadowBGR);
  EXPECT_EQ(canvas.Image().PixelBGRA(1, 1) & 0xFFFFFF, 0xFFFFFFu);

  // Out as an icon and back.
  TIcon icon;
  list.GetIcon(1, &icon);
  ASSERT_EQ(icon.Width(), 16);
  EXPECT_EQ(icon.Pixels(), list.Pixels(1));
  EXPECT_EQ(list.AddIcon(&icon), 3);
  EXPECT_EQ(list.Pixels(3), list.Pixels(1));

  list.Delete(0);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_THROW(list.Delete(3), EInvalidOperation);
  EXPECT_THROW(list.Replace(5, &strip, nullptr), EInvalidOperation);
  TBitmap got;
  EXPECT_TRUE(list.GetBitmap(0, &got));
  EXPECT_EQ(got.Width(), 16);
  EXPECT_FALSE(list.GetBitmap(9, &got));
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.SetSize(24, 24);  // a new size drops the images
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(changes, 1);
}

}  // namespace graphics_icon_test
