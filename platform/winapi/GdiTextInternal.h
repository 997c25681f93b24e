#pragma once
// Inside the text calls: the font object, a font realised for a device
// context, and the run drawing shared by TextOut, ExtTextOut, TabbedTextOut
// and DrawText.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/winapi/FontEngine.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinText.h"

namespace gdi_text {

// The object behind an HFONT: the logical font as the caller gave it.
class GdiFont : public gdi::GdiObject {
 public:
  DWORD ObjectType() const override { return OBJ_FONT; }
  int GetObjectData(int cb, void* buffer) const override;
  LOGFONT Log;
};

// The logical font a DC without a font of its own uses (the system font).
LOGFONT DefaultLogFont();

// A DC's selected font realised at the DC's current mapping. Units: Inst
// metrics are device pixels; SX and SY are the logical -> device scales.
struct FontContext {
  std::shared_ptr<FontEngine::FontInstance> Inst;
  LOGFONT Log;
  double SX = 1, SY = 1;
  int32_t Escapement = 0;   // tenths of a degree, normalised to 0..3599
  double CharExtra = 0;     // device pixels added after every character
  bool Underline = false, StrikeOut = false;
};

// Realises the DC's font. Caller holds FontEngine::Lock(). False when no
// font could be had (no font files at all). With logicalSize the face is
// sized in logical units (scales 1), for text that a rotating or shearing
// world transform maps onto the device afterwards.
bool Realize(gdi::GdiDC& dc, FontContext& fc, bool logicalSize = false);

// A decoded string: one entry per character.
struct Chars {
  std::vector<uint32_t> Code;   // code point
  std::vector<int32_t> Byte;    // index of its first byte
  std::vector<int32_t> Bytes;   // its byte length
};
Chars Decode(const char* s, int32_t count);

// Device advance of each character (font advance plus character extra).
std::vector<double> Advances(FontContext& fc, const Chars& chars);

// Logical <-> device lengths along x and y.
inline int32_t LogicalX(const FontContext& fc, double dev) {
  return static_cast<int32_t>(std::lround(dev / (fc.SX > 0 ? fc.SX : 1)));
}
inline int32_t LogicalY(const FontContext& fc, double dev) {
  return static_cast<int32_t>(std::lround(dev / (fc.SY > 0 ? fc.SY : 1)));
}

// Draws one run of text: the work of ExtTextOut. x, y, rc and dx are logical.
// With updateCP the DC's alignment flag TA_UPDATECP applies.
bool DrawRun(gdi::GdiDC& dc, int x, int y, UINT options, const RECT* rc, const char* s, int32_t count,
             const INT* dx);

// Fills a logical rectangle with the text colour, clipped to the DC and to clip
// (logical, optional): the underline of a prefixed character in DrawText.
void FillLogicalRect(gdi::GdiDC& dc, const RECT& r, const RECT* clip);

}  // namespace gdi_text
