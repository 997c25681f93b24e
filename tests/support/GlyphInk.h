#pragma once
// Where a line of text should leave ink: the font engine's glyph masks laid
// at its advances from the pen on the baseline. Tests of drawn text (labels,
// specimens) compare their pixels with it, cell by cell, instead of with a
// golden picture that would change with the fonts' versions.
//
// Header-only: only the test programs that draw text link the drawing layer.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/winapi/FontEngine.h"
#include "platform/winapi/GdiTextInternal.h"

namespace vtest {

class GlyphInk {
 public:
  enum : uint8_t { kPaper = 0, kEither = 1, kInk = 2 };

  GlyphInk(int width, int height) : Width_(width), Height_(height), Ink_(size_t(width) * size_t(height), kPaper) {}

  // Lays one line of text with its top at (x, y), as TextOut with the
  // default alignment draws it. The caller holds FontEngine::Lock().
  void Text(const FontEngine::FontRequest& request, int x, int y, const std::string& text) {
    const std::shared_ptr<FontEngine::FontInstance> font = FontEngine::FontInstance::Get(request);
    const gdi_text::Chars chars = gdi_text::Decode(text.data(), int32_t(text.size()));
    const int baseline = y + font->Metrics().Ascent;
    int pen = x;
    for (uint32_t cp : chars.Code) {
      const FontEngine::GlyphImage& g = font->Glyph(cp, 0);
      for (int gy = 0; gy < g.Height; ++gy)
        for (int gx = 0; gx < g.Width; ++gx) {
          const int px = pen + g.Left + gx, py = baseline + g.Top + gy;
          const uint8_t c = g.Coverage[size_t(gy) * size_t(g.Width) + size_t(gx)];
          if (c == 0 || px < 0 || py < 0 || px >= Width_ || py >= Height_) continue;
          uint8_t& ink = Ink_[size_t(py) * size_t(Width_) + size_t(px)];
          ink = std::max<uint8_t>(ink, c == 255 ? kInk : kEither);
        }
      pen += font->Advance(cp);
    }
  }

  uint8_t At(int x, int y) const { return Ink_[size_t(y) * size_t(Width_) + size_t(x)]; }

  // Pixels of [left, right) x [top, bottom) whose colour (0xRRGGBB from
  // `pixel`) is not `ink` where a glyph covers them wholly, or not `paper`
  // where none touches them; the first such pixel goes to first.
  int Mismatches(int left, int top, int right, int bottom, const std::function<uint32_t(int, int)>& pixel,
                 uint32_t ink, uint32_t paper, std::pair<int, int>* first = nullptr) const {
    int wrong = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, Height_); ++y)
      for (int x = std::max(left, 0); x < std::min(right, Width_); ++x) {
        const uint8_t i = At(x, y);
        if (i == kEither) continue;
        const uint32_t got = pixel(x, y) & 0xFFFFFF;
        if (got == (i == kInk ? ink : paper)) continue;
        if (wrong++ == 0 && first) *first = {x, y};
      }
    return wrong;
  }

 private:
  int Width_, Height_;
  std::vector<uint8_t> Ink_;
};

}  // namespace vtest
