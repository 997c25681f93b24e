// Font mapping, metrics and measurement, checked against FreeType's own
// reading of the mapped font files.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/winapi/FontEngine.h"
#include "platform/winapi/Windows.h"

namespace text_metrics_test {

// A FreeType face opened by the test itself on the file the engine chose.
class RawFace {
 public:
  // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot be
  // used in a constructor. After a failed open Face stays null: Family, Bold and Italic allow for
  // that, while Os2 and the two advance methods need an open face.
  explicit RawFace(const std::string& file) {
    EXPECT_EQ(FT_Init_FreeType(&Lib), 0);
    EXPECT_EQ(FT_New_Face(Lib, file.c_str(), 0, &Face), 0) << file;
  }
  ~RawFace() {
    // The face goes first, since FT_Done_FreeType also destroys the faces still open in the
    // library, and closing one after that would touch freed memory.
    if (Face) FT_Done_Face(Face);
    if (Lib) FT_Done_FreeType(Lib);
  }
  std::string Family() const { return Face ? Face->family_name : ""; }
  bool Bold() const { return Face && (Face->style_flags & FT_STYLE_FLAG_BOLD); }
  bool Italic() const { return Face && (Face->style_flags & FT_STYLE_FLAG_ITALIC); }
  // The table belongs to the face, so the pointer is good only while this RawFace lives.
  TT_OS2* Os2() const { return static_cast<TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2)); }
  // Hinted 1-bit advance of a character at a pixel size.
  int Advance(uint32_t ch, int ppem) {
    // A width of 0 means the same as the height. The size stays set on the face, so each call sets
    // its own and calls at different sizes can be mixed.
    FT_Set_Pixel_Sizes(Face, 0, static_cast<FT_UInt>(ppem));
    EXPECT_EQ(FT_Load_Char(Face, ch, FT_LOAD_TARGET_MONO), 0);
    // The advance is in 26.6 fixed point, 64 units to the pixel. Adding 32 before the shift rounds
    // to the nearest pixel: 600 (9.375 px) gives 632 >> 6 = 9, and 608 (9.5 px) gives 640 >> 6 =
    // 10.
    return static_cast<int>((Face->glyph->advance.x + 32) >> 6);
  }
  // Unhinted advance in pixels.
  double LinearAdvance(uint32_t ch, int ppem) {
    FT_Set_Pixel_Sizes(Face, 0, static_cast<FT_UInt>(ppem));
    EXPECT_EQ(FT_Load_Char(Face, ch, FT_LOAD_NO_HINTING), 0);
    // linearHoriAdvance is 16.16 fixed point, so dividing by 65536 keeps the fraction that the
    // hinted advance rounds away.
    return Face->glyph->linearHoriAdvance / 65536.0;
  }
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
};

std::string FileFor(const char* face, int weight, bool italic) {
  // The returned string is built before the lock is released, so callers can use the file name
  // without holding the lock.
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  return FontEngine::ResolveFace(face, weight, italic, 0).File;
}

TEST(TextFontMapping, FaceNamesLeadToTheMetricCompatibleFamilies) {
  struct Case {
    const char* Face;
    int Weight;
    bool Italic;
    const char* Family;
  } cases[] = {
      {"Arial", 400, false, "Liberation Sans"},
      {"arial", 700, false, "Liberation Sans"},
      {"Times New Roman", 400, true, "Liberation Serif"},
      {"Courier New", 700, true, "Liberation Mono"},
      {"Tahoma", 400, false, "DejaVu Sans"},
      {"MS Sans Serif", 700, false, "DejaVu Sans"},
      {"Verdana", 400, true, "DejaVu Sans"},
      {"No Such Face 123", 400, false, "DejaVu Sans"},
      {"", 400, false, "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Face);
    RawFace raw(FileFor(c.Face, c.Weight, c.Italic));
    EXPECT_EQ(raw.Family(), c.Family);
    // The flags come from the font file itself, so the engine has to pick a file that really is
    // bold or italic; slanting or thickening a regular one would not pass. The table's weights,
    // 400 and 700, lie on either side of the 600 limit.
    EXPECT_EQ(raw.Bold(), c.Weight >= 600);
    EXPECT_EQ(raw.Italic(), c.Italic);
  }
}

// The face name is the same unknown one in both calls, so only the pitch and family byte can lead
// to the different results.
TEST(TextFontMapping, UnknownFixedPitchFaceStaysFixedPitch) {
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  EXPECT_EQ(FontEngine::MappedFamily("Terminal", FIXED_PITCH | FF_MODERN), "Liberation Mono");
  EXPECT_EQ(FontEngine::MappedFamily("Terminal", VARIABLE_PITCH | FF_SWISS), "DejaVu Sans");
}

// A memory DC with a font selected; frees both.
struct FontDC {
  explicit FontDC(const LOGFONT& lf) {
    Dc = CreateCompatibleDC(nullptr);
    Font = CreateFontIndirect(&lf);
    Old = SelectObject(Dc, Font);
  }
  ~FontDC() {
    // The font has to leave the DC before it is deleted, as GDI does not delete an object that is
    // still selected.
    SelectObject(Dc, Old);
    DeleteObject(Font);
    DeleteDC(Dc);
  }
  HDC Dc = nullptr;
  HFONT Font = nullptr;
  HGDIOBJ Old = nullptr;
};

// The sign of height picks its meaning: negative gives the em height, positive the height of the
// whole cell, and 0 asks for the default size.
LOGFONT Log(const char* face, LONG height, LONG weight = FW_NORMAL) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

TEST(TextMetrics, CharacterHeightIsTheEmAndAscentDescentFollowTheFont) {
  for (const char* face : {"Arial", "Times New Roman", "Courier New", "Tahoma"}) {
    for (int ppem : {9, 13, 16, 31, 72}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(ppem));
      FontDC f(Log(face, -ppem));
      TEXTMETRIC tm;
      ASSERT_TRUE(GetTextMetrics(f.Dc, &tm));
      RawFace raw(FileFor(face, 400, false));
      const double upem = raw.Face->units_per_EM;
      // Font units scale by ppem / upem, and the metric may be off by no more than rounding to a
      // whole pixel. A design value of 1900 in an em of 2048 at 16 pixels is 14.84, so 15 passes
      // and 14 does not. The 1e-9 absorbs floating point error at exact halves.
      EXPECT_NEAR(tm.tmAscent, raw.Os2()->usWinAscent * ppem / upem, 0.5 + 1e-9);
      EXPECT_NEAR(tm.tmDescent, raw.Os2()->usWinDescent * ppem / upem, 0.5 + 1e-9);
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
      EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - ppem);
      EXPECT_NEAR(tm.tmAveCharWidth, raw.Os2()->xAvgCharWidth * ppem / upem, 0.5 + 1e-9);
      EXPECT_EQ(tm.tmWeight, FW_NORMAL);
      EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
      // The low bit set means variable pitch.
      EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, std::string(face) == "Courier New");
    }
  }
}

TEST(TextMetrics, CellHeightCoversAscentPlusDescent) {
  for (const char* face : {"Arial", "Times New Roman", "Courier New", "Verdana"}) {
    for (int cell : {10, 16, 23, 40}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(cell));
      FontDC f(Log(face, cell));
      TEXTMETRIC tm;
      ASSERT_TRUE(GetTextMetrics(f.Dc, &tm));
      // Ascent and descent are whole pixels each, so their sum can miss the requested cell by one.
      EXPECT_NEAR(tm.tmHeight, cell, 1);
      EXPECT_GT(tm.tmInternalLeading, 0);
    }
  }
}

TEST(TextMetrics, NoHeightMeansTwelvePoints) {
  FontDC f(Log("Arial", 0));
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(f.Dc, &tm));
  // Height less internal leading is the em height, and 12 * 96 / 72 = 16.
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 16);  // 12 pt at 96 dpi
}

TEST(TextMetrics, WeightItalicAndWidthReachTheMetrics) {
  LOGFONT lf = Log("Arial", -20, FW_BOLD);
  lf.lfItalic = 1;
  lf.lfUnderline = 1;
  FontDC bold(lf);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(bold.Dc, &tm));
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  EXPECT_NE(tm.tmItalic, 0);
  EXPECT_NE(tm.tmUnderlined, 0);

  LOGFONT wide = Log("Arial", -20);
  // lfWidth asks for an average character width, so the glyphs must be stretched sideways to reach
  // 20.
  wide.lfWidth = 20;
  FontDC w(wide);
  ASSERT_TRUE(GetTextMetrics(w.Dc, &tm));
  EXPECT_NEAR(tm.tmAveCharWidth, 20, 1);
  TEXTMETRIC natural;
  FontDC n(Log("Arial", -20));
  ASSERT_TRUE(GetTextMetrics(n.Dc, &natural));
  EXPECT_EQ(tm.tmHeight, natural.tmHeight);  // width leaves the height alone
  EXPECT_GT(tm.tmAveCharWidth, natural.tmAveCharWidth + 5);
}

TEST(TextMeasure, ExtentIsTheSumOfTheHintedAdvances) {
  const std::string text = "Hello, World! Wij fietsen.";
  for (const char* face : {"Arial", "Times New Roman", "Tahoma"}) {
    for (int ppem : {11, 16, 27}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(ppem));
      FontDC f(Log(face, -ppem));
      SIZE sz;
      ASSERT_TRUE(GetTextExtentPoint32(f.Dc, text.c_str(), static_cast<int>(text.size()), &sz));
      RawFace raw(FileFor(face, 400, false));
      int sum = 0;
      double linear = 0;
      for (char c : text) {
        sum += raw.Advance(static_cast<unsigned char>(c), ppem);
        linear += raw.LinearAdvance(static_cast<unsigned char>(c), ppem);
      }
      // The match is exact: the extent adds up advances already rounded one by one, with no
      // kerning between pairs such as "Wo". Rounding the linear total once could give another
      // number.
      EXPECT_EQ(sz.cx, sum);
      // Hinting moves each advance by less than a pixel.
      EXPECT_NEAR(sz.cx, linear, static_cast<double>(text.size()));
      TEXTMETRIC tm;
      GetTextMetrics(f.Dc, &tm);
      EXPECT_EQ(sz.cy, tm.tmHeight);

      INT widths[3];
      ASSERT_TRUE(GetCharWidth32(f.Dc, 'H', 'J', widths));
      EXPECT_EQ(widths[0], raw.Advance('H', ppem));
      EXPECT_EQ(widths[2], raw.Advance('J', ppem));
    }
  }
}

TEST(TextMeasure, FitCountAndPartialExtentsWorkInBytes) {
  FontDC f(Log("Courier New", -20));
  SIZE one;
  ASSERT_TRUE(GetTextExtentPoint32(f.Dc, "x", 1, &one));
  // "aé€b": 1 + 2 + 3 + 1 bytes, four characters of equal width.
  const char text[] = "a\xC3\xA9\xE2\x82\xAC" "b";
  const int len = static_cast<int>(std::strlen(text));
  INT fit = -1;
  INT dx[7] = {};
  SIZE sz;
  ASSERT_TRUE(GetTextExtentExPoint(f.Dc, text, len, one.cx * 3, &fit, dx, &sz));
  // The width limit affects only the fit count; the size still covers the whole string, all four
  // characters.
  EXPECT_EQ(sz.cx, one.cx * 4);
  EXPECT_EQ(fit, 6);  // three characters: the euro sign is not split
  // Every byte of a character carries the extent up to that character's end. Both bytes of é
  // therefore read 2 widths and the three of the euro sign read 3.
  const INT expected[7] = {one.cx, 2 * one.cx, 2 * one.cx, 3 * one.cx, 3 * one.cx, 3 * one.cx, 4 * one.cx};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dx[i], expected[i]) << i;

  // One pixel less than the first character fits nothing, which is a success with a count of 0.
  // The array of partial extents may be left out.
  ASSERT_TRUE(GetTextExtentExPoint(f.Dc, text, len, one.cx - 1, &fit, nullptr, &sz));
  EXPECT_EQ(fit, 0);

  // A byte that is not UTF-8 is a Windows-1252 character, not a failure.
  ASSERT_TRUE(GetTextExtentPoint32(f.Dc, "\xE9t\xE9", 3, &sz));
  // 0xE9 would open a three-byte UTF-8 sequence, but "t" cannot continue it and the last one ends
  // the string, so each byte counts as one character.
  EXPECT_EQ(sz.cx, one.cx * 3);
}

TEST(TextMeasure, CharacterExtraAndMappingScaleTheExtent) {
  FontDC f(Log("Courier New", -20));
  SIZE plain, spaced;
  ASSERT_TRUE(GetTextExtentPoint32(f.Dc, "abcde", 5, &plain));
  // The setter returns the previous spacing, which is 0 in a new DC.
  EXPECT_EQ(SetTextCharacterExtra(f.Dc, 3), 0);
  ASSERT_TRUE(GetTextExtentPoint32(f.Dc, "abcde", 5, &spaced));
  // The extra follows every character, the last one too: 5 * 3 = 15, not 4 * 3 = 12.
  EXPECT_EQ(spaced.cx, plain.cx + 15);
  EXPECT_EQ(GetTextCharacterExtra(f.Dc), 3);
  SetTextCharacterExtra(f.Dc, 0);

  // Two device pixels per logical unit: a -10 font is realised at 20 pixels
  // and measures the same in logical units as the -20 font does in pixels / 2.
  FontDC half(Log("Courier New", -10));
  // The mode must come first, because the extents cannot be changed while the DC is in MM_TEXT.
  SetMapMode(half.Dc, MM_ANISOTROPIC);
  SetWindowExtEx(half.Dc, 1, 1, nullptr);
  SetViewportExtEx(half.Dc, 2, 2, nullptr);
  SIZE scaled;
  ASSERT_TRUE(GetTextExtentPoint32(half.Dc, "abcde", 5, &scaled));
  // The width is measured in device pixels and then divided by the scale. With characters 12
  // pixels wide, five take 60 pixels, or 30 logical units; the tolerance of 1 leaves room for
  // rounding.
  EXPECT_NEAR(scaled.cx, plain.cx / 2.0, 1);
  EXPECT_NEAR(scaled.cy, plain.cy / 2.0, 1);
}

TEST(TextMeasure, AbcWidthsAndGlyphMetricsDescribeTheInk) {
  FontDC f(Log("Times New Roman", -40));
  ABC abc;
  INT w;
  ASSERT_TRUE(GetCharABCWidths(f.Dc, 'W', 'W', &abc));
  ASSERT_TRUE(GetCharWidth32(f.Dc, 'W', 'W', &w));
  // A and C are signed, as ink may stick out past the advance on either side. B is unsigned, and
  // the cast keeps the sum signed.
  EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, w);
  EXPECT_GT(abc.abcB, 30u);

  MAT2 identity;
  GLYPHMETRICS gm;
  // Success returns 0 here because no bitmap is asked for, so failure has to be told by GDI_ERROR
  // and not by zero.
  ASSERT_EQ(GetGlyphOutline(f.Dc, 'W', GGO_METRICS, &gm, 0, nullptr, &identity), 0u);
  EXPECT_EQ(gm.gmBlackBoxX, abc.abcB);
  EXPECT_EQ(gm.gmptGlyphOrigin.X, abc.abcA);
  EXPECT_EQ(gm.gmCellIncX, w);
  TEXTMETRIC tm;
  GetTextMetrics(f.Dc, &tm);
  // The origin's Y is the top of the ink above the baseline. A capital must reach past half the
  // ascent without going over it.
  EXPECT_LE(gm.gmptGlyphOrigin.Y, tm.tmAscent);
  EXPECT_GT(gm.gmptGlyphOrigin.Y, tm.tmAscent / 2);

  // The bitmap form: DWORD-aligned rows of the black box, with ink in it.
  DWORD need = GetGlyphOutline(f.Dc, 'W', GGO_BITMAP, &gm, 0, nullptr, &identity);
  // Rows hold one bit per pixel and are padded to 32: a box 38 pixels wide takes (38 + 31) / 32 =
  // 2 DWORDs, or 8 bytes a row.
  ASSERT_EQ(need, ((gm.gmBlackBoxX + 31) / 32) * 4 * gm.gmBlackBoxY);
  std::vector<uint8_t> bits(need);
  ASSERT_EQ(GetGlyphOutline(f.Dc, 'W', GGO_BITMAP, &gm, need, bits.data(), &identity), need);
  int ink = 0;
  for (uint8_t b : bits) ink += __builtin_popcount(b);
  EXPECT_GT(ink, 40);
  // A buffer one byte short must be refused, not filled in part.
  EXPECT_EQ(GetGlyphOutline(f.Dc, 'W', GGO_BITMAP, &gm, need - 1, bits.data(), &identity), GDI_ERROR);

  // Rotated a quarter turn the box turns with it.
  MAT2 quarter;
  // FIXED holds the fraction first and the whole part second, so {0, 1} is 1.0 and {0, -1} is
  // -1.0.
  quarter.eM11 = {0, 0};
  quarter.eM12 = {0, 1};
  quarter.eM21 = {0, -1};
  quarter.eM22 = {0, 0};
  GLYPHMETRICS rot;
  ASSERT_NE(GetGlyphOutline(f.Dc, 'W', GGO_METRICS, &rot, 0, nullptr, &quarter), GDI_ERROR);
  EXPECT_NEAR(rot.gmBlackBoxX, gm.gmBlackBoxY, 1);
  EXPECT_NEAR(rot.gmBlackBoxY, gm.gmBlackBoxX, 1);
  // The pen's advance turns with the glyph, so the full width now appears as a vertical step.
  EXPECT_EQ(rot.gmCellIncY, w);
}

TEST(TextFonts, ObjectsBehaveAsGdiObjects) {
  LOGFONT lf = Log("Arial", -17, FW_BOLD);
  lf.lfEscapement = 450;
  HFONT font = CreateFontIndirect(&lf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(GetObjectType(font), OBJ_FONT);
  LOGFONT back;
  EXPECT_EQ(GetObject(font, sizeof back, &back), static_cast<int>(sizeof(LOGFONT)));
  // The comparison takes in the whole structure, so the font object must keep every field as
  // given, including the bytes after the face name.
  EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  char face[LF_FACESIZE];
  // The count leaves out the terminator. The name is the one asked for, not that of the Liberation
  // Sans file it is mapped to.
  EXPECT_EQ(GetTextFace(dc, sizeof face, face), 5);
  EXPECT_STREQ(face, "Arial");
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(font));
  // Once deleted, the handle must no longer be known as any kind of object.
  EXPECT_EQ(GetObjectType(font), 0u);

  for (int stock : {SYSTEM_FONT, DEFAULT_GUI_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT, OEM_FIXED_FONT,
                    DEVICE_DEFAULT_FONT}) {
    SCOPED_TRACE(stock);
    HGDIOBJ f = GetStockObject(stock);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetObjectType(f), OBJ_FONT);
    HDC sdc = CreateCompatibleDC(nullptr);
    SelectObject(sdc, f);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(sdc, &tm));
    EXPECT_GT(tm.tmHeight, 8);
    bool fixed = stock == ANSI_FIXED_FONT || stock == OEM_FIXED_FONT;
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, fixed);
    // The stock font may stay selected and is not deleted, since it belongs to the system and not
    // to this test.
    DeleteDC(sdc);
  }
  // Bad handles fail quietly.
  TEXTMETRIC tm;
  EXPECT_FALSE(GetTextMetrics(nullptr, &tm));
  SIZE sz;
  EXPECT_FALSE(GetTextExtentPoint32(nullptr, "a", 1, &sz));
}

}  // namespace text_metrics_test
