// Text in every script: characters the mapped face lacks come from a
// fallback face, right-to-left text is put in drawing order with Arabic
// letters joined, and extents measure what is drawn.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winapi/FontEngine.h"
#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/Windows.h"
#include "tests/winapi/GdiTestSupport.h"

namespace text_scripts_test {

std::shared_ptr<FontEngine::FontInstance> Font(const char* face, int32_t height = -16) {
  FontEngine::FontRequest r;
  r.FaceName = face;
  r.Height = height;
  return FontEngine::FontInstance::Get(r);
}

TEST(TextScripts, EveryScriptFindsAFace) {
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  const char* samples[] = {"Ελληνικά", "Просмотр", "Podgląd Náhled", "پيش‌نمايش", "プレビュー印刷", "预览 預覽"};
  for (const char* face : {"Arial", "MS Sans Serif", "Times New Roman"}) {
    auto f = Font(face);
    for (const char* s : samples) {
      const gdi_text::Chars chars = gdi_text::Decode(s, int32_t(std::strlen(s)));
      for (uint32_t cp : chars.Code) {
        const FontEngine::GlyphBox& box = f->Box(cp);
        EXPECT_TRUE(box.Present) << face << ": U+" << std::hex << cp << " of " << s;
        if (cp == 0x200C || cp == ' ') continue;  // nothing to draw
        EXPECT_GT(box.Advance, 0) << face << ": U+" << std::hex << cp;
        EXPECT_FALSE(f->Glyph(cp, 0).Coverage.empty()) << face << ": U+" << std::hex << cp;
      }
    }
    // A character no installed face has stays missing (the box).
    EXPECT_FALSE(f->Box(0x10FFFD).Present) << face;
  }
}

// The glyph cache empties itself when full; unrotated Latin glyphs, which
// are reached without the cache's lookup, come back the same afterwards.
TEST(TextScripts, GlyphsComeBackAfterTheCacheEmpties) {
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  auto f = Font("Arial", -17);
  const uint32_t latin[] = {'A', 'g', 0xE9};
  std::vector<FontEngine::GlyphImage> before;
  for (uint32_t cp : latin) before.push_back(f->Glyph(cp, 0));
  // One entry per angle: more than the cache holds.
  for (int32_t e = 1; e < 3600; ++e) f->Glyph('A', e);
  for (int32_t e = 1; e <= 700; ++e) f->Glyph('g', e);
  for (size_t i = 0; i < std::size(latin); ++i) {
    const FontEngine::GlyphImage& g = f->Glyph(latin[i], 0);
    EXPECT_EQ(g.Coverage, before[i].Coverage) << latin[i];
    EXPECT_EQ(g.Left, before[i].Left);
    EXPECT_EQ(g.Top, before[i].Top);
    EXPECT_EQ(g.Width, before[i].Width);
    EXPECT_FALSE(g.Coverage.empty());
  }
}

// The same for the boxes: the box cache empties itself when full, and the
// boxes of the first 256 characters, reached without its lookup, come back
// the same afterwards instead of pointing into the emptied cache.
TEST(TextScripts, BoxesComeBackAfterTheCacheEmpties) {
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  auto f = Font("Tahoma", -19);  // DejaVu Sans: more characters than the cache holds
  const uint32_t latin[] = {'A', 'g', 0xE9};
  std::vector<FontEngine::GlyphBox> before;
  for (uint32_t cp : latin) before.push_back(f->Box(cp));
  // Every character of the face itself (no fallback search), each measured once.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, f->Face().File.c_str(), f->Face().Index, &face), 0) << f->Face().File;
  FT_UInt index = 0;
  size_t measured = 0;
  for (FT_ULong cp = FT_Get_First_Char(face, &index); index != 0; cp = FT_Get_Next_Char(face, cp, &index)) {
    f->Box(uint32_t(cp));
    ++measured;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  ASSERT_GT(measured, 4096u);
  for (size_t i = 0; i < std::size(latin); ++i) {
    const FontEngine::GlyphBox& b = f->Box(latin[i]);
    EXPECT_EQ(b.Advance, before[i].Advance) << latin[i];
    EXPECT_EQ(b.BlackLeft, before[i].BlackLeft);
    EXPECT_EQ(b.BlackTop, before[i].BlackTop);
    EXPECT_EQ(b.BlackWidth, before[i].BlackWidth);
    EXPECT_EQ(b.BlackHeight, before[i].BlackHeight);
    EXPECT_TRUE(b.Present);
  }
}

TEST(TextScripts, LatinKeepsTheMappedFace) {
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  auto arial = Font("Arial");
  auto dejavu = Font("DejaVu Sans");
  // "m" comes from Liberation Sans (its advance differs from DejaVu's);
  // Arabic beh, which Liberation lacks, from the fallback, DejaVu Sans.
  EXPECT_EQ(arial->Face().Family, "Liberation Sans");
  EXPECT_NE(arial->Box('m').Advance, dejavu->Box('m').Advance);
  EXPECT_EQ(arial->Box(0x0628).Advance, dejavu->Box(0x0628).Advance);
  EXPECT_EQ(arial->Glyph(0x0628, 0).Coverage, dejavu->Glyph(0x0628, 0).Coverage);
}

TEST(TextScripts, RightToLeftRunsAreReorderedAndJoined) {
  // "سبز" (green): drawn right to left, so the last letter comes first, each
  // letter in its joined form; each keeps the bytes it came from.
  const std::string green = "سبز";
  const gdi_text::Chars c = gdi_text::Decode(green.data(), int32_t(green.size()));
  ASSERT_EQ(c.Code.size(), 3u);
  EXPECT_EQ(c.Code[0], 0xFEB0u);  // zain, final form
  EXPECT_EQ(c.Code[1], 0xFE92u);  // beh, medial form
  EXPECT_EQ(c.Code[2], 0xFEB3u);  // seen, initial form
  EXPECT_EQ(c.Byte[0], 4);
  EXPECT_EQ(c.Byte[2], 0);
  EXPECT_EQ(c.Bytes[1], 2);
  // Left-to-right text inside a right-to-left line keeps its own order and
  // stands at the left end.
  const std::string mixed = "روش DCT";
  const gdi_text::Chars m = gdi_text::Decode(mixed.data(), int32_t(mixed.size()));
  ASSERT_GE(m.Code.size(), 7u);
  EXPECT_EQ(m.Code[0], uint32_t('D'));
  EXPECT_EQ(m.Code[1], uint32_t('C'));
  EXPECT_EQ(m.Code[2], uint32_t('T'));
  // A lam followed by alef becomes one ligature.
  const std::string la = "لا";
  EXPECT_EQ(gdi_text::Decode(la.data(), int32_t(la.size())).Code, std::vector<uint32_t>{0xFEFB});
  // Latin text is untouched.
  const gdi_text::Chars latin = gdi_text::Decode("Ab", 2);
  EXPECT_EQ(latin.Code, (std::vector<uint32_t>{'A', 'b'}));
}

TEST(TextScripts, ExtentsMeasureWhatIsDrawn) {
  for (const std::string text : {"印刷", "پيش‌نمايش", "Просмотр"}) {
    gditest::Surface s(200, 40);
    HFONT font = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = SelectObject(s.Dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(s.Dc, text.data(), int(text.size()), &size));
    SetBkMode(s.Dc, TRANSPARENT);
    TextOut(s.Dc, 10, 10, text.data(), int(text.size()));
    int left = 1000, right = -1;
    for (int y = 0; y < s.H; ++y)
      for (int x = 0; x < s.W; ++x)
        if ((s.At(x, y) & 0xFFFFFF) != 0xFFFFFF) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    SelectObject(s.Dc, old);
    DeleteObject(font);
    ASSERT_GE(right, 0) << text;
    // The ink lies within the measured run and fills most of it.
    EXPECT_GE(left, 10) << text;
    EXPECT_LE(right, 10 + size.cx) << text;
    EXPECT_GT(right - left + 1, size.cx * 3 / 4) << text;
  }
}

}  // namespace text_scripts_test
