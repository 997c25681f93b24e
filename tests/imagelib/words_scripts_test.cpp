// The word table on screen: every character of every text has a glyph in the
// faces the dialogs use. Writes a specimen of the table as the drawing layer
// draws it, each text checked against the font engine's glyphs, and a review
// sheet of the whole table, to the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagelib/core/iewords.h"
#include "platform/winapi/FontEngine.h"
#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/Windows.h"
#include "tests/support/GlyphInk.h"
#include "tests/support/TestImage.h"

namespace words_scripts_test_cpp {

const char* const kColumnNames[] = {"System", "English", "Italian", "German", "Spanish", "French", "Portuguese",
                                    "Greek", "Russian", "Dutch", "Swedish", "Polish", "Japanese", "Czech",
                                    "Finnish", "Farsi", "Chinese", "Chinese (traditional)", "Danish", "User"};

TEST(WordTableScripts, EveryCharacterHasAGlyph) {
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  for (const char* face : {"MS Sans Serif", "Arial", "Tahoma"}) {
    FontEngine::FontRequest r;
    r.FaceName = face;
    r.Height = -11;
    auto font = FontEngine::FontInstance::Get(r);
    for (int l = msEnglish; l <= msDanish; ++l)
      for (int w = 0; w < IEWordCount; ++w) {
        const std::string text = IEGetLanguageWord(uint8_t(w), TMsgLanguage(l));
        const gdi_text::Chars chars = gdi_text::Decode(text.data(), int32_t(text.size()));
        for (uint32_t cp : chars.Code)
          EXPECT_TRUE(font->Box(cp).Present)
              << face << ", " << kColumnNames[l] << " word " << w << ": U+" << std::hex << cp << " in " << text;
      }
  }
}

TEST(WordTableScripts, SpecimenAndReviewSheet) {
  const int words[] = {0, 4, 37, 91, 99};
  const int rowHeight = 22, width = 1100, height = rowHeight * 18 + 8;
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  // Each text is checked against the font engine's glyphs for it.
  vtest::GlyphInk ref(width, height);
  FontEngine::FontRequest request;
  request.FaceName = "MS Sans Serif";
  request.Height = -13;
  request.Weight = FW_NORMAL;
  struct Cell {
    std::string Name;
    int X, Y, Right;
  };
  std::vector<Cell> cells;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  auto* px = static_cast<uint32_t*>(bits);
  std::fill(px, px + size_t(width) * height, 0x00FFFFFFu);
  HFONT font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  for (int l = msEnglish; l <= msDanish; ++l) {
    const int y = 4 + (l - msEnglish) * rowHeight;
    const std::string name = kColumnNames[l];
    TextOut(dc, 6, y, name.data(), int(name.size()));
    ref.Text(request, 6, y, name);
    cells.push_back({name, 6, y, 150});
    int x = 150;
    for (int w : words) {
      const std::string text = IEGetLanguageWord(uint8_t(w), TMsgLanguage(l));
      TextOut(dc, x, y, text.data(), int(text.size()));
      ref.Text(request, x, y, text);
      SIZE size{};
      GetTextExtentPoint32(dc, text.data(), int(text.size()), &size);
      // Each text ends where it was measured to end: nothing is drawn past it.
      for (int yy = y; yy < y + rowHeight && yy < height; ++yy)
        for (int xx = x + size.cx + 1; xx < x + size.cx + 8 && xx < width; ++xx)
          EXPECT_EQ(px[size_t(yy) * width + xx] & 0xFFFFFF, 0xFFFFFFu) << name << " word " << w;
      const int next = x + std::max<int>(size.cx, 40) + 24;
      cells.push_back({name + " word " + std::to_string(w) + " \"" + text + "\"", x, y, next});
      x = next;
    }
  }
  // Every cell against the glyphs it should hold: black where a glyph
  // covers the pixel, white where none touches it.
  const auto pixel = [&](int x, int y) { return px[size_t(y) * width + size_t(x)]; };
  for (const Cell& c : cells) {
    std::pair<int, int> first;
    EXPECT_EQ(ref.Mismatches(c.X, c.Y, c.Right, c.Y + rowHeight, pixel, 0x000000, 0xFFFFFF, &first), 0)
        << c.Name << ": pixels unlike its glyphs, the first at " << first.first << "," << first.second;
  }
  vtest::RgbaImage img(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = px[size_t(y) * width + x];
      uint8_t* p = img.Pixel(x, y);
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 255;
    }
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBmp);
  DeleteDC(dc);
  DeleteObject(bmp);
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/words_specimen_drawing.png", img);

  // The review sheet: every column beside English, one word a line.
  std::ofstream sheet(std::string(VELMORA_BUILD_DIR) + "/words_review.txt", std::ios::binary);
  for (int l = msItalian; l <= msDanish; ++l) {
    sheet << "== " << kColumnNames[l] << "\n";
    for (int w = 0; w < IEWordCount; ++w) {
      const std::string english = IEWordTable[size_t(msEnglish) * IEWordCount + w];
      const std::string text = IEWordTable[size_t(l) * IEWordCount + w];
      sheet << w << "\t" << english << "\t" << (text.empty() ? "(empty)" : text == english ? "= " + text : text) << "\n";
    }
    sheet << "\n";
  }
  EXPECT_TRUE(sheet.good());
}

}  // namespace words_scripts_test_cpp
