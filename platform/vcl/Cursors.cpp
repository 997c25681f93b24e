// The screen's cursors by number: the stock cursors of the window layer,
// the framework's own drag and split cursors (made from cursor data built
// into the program), and the cursors a program registers; and the list of
// installed font families.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/vcl/Forms.h"

namespace cursors_cpp {

// A 32 x 32 monochrome cursor file with the given hot spot; the image is a
// plain arrow-like wedge (only the hot spot and size matter headless; the
// on-screen backend draws its own).
std::vector<uint8_t> MakeCursorFile(int hx, int hy) {
  // Each mask holds one bit per pixel, 32 * 32 / 8 = 128 bytes, and a row is 4 bytes, so rows need
  // no padding.
  const int w = 32, h = 32;
  const int xorBytes = w * h / 8, andBytes = w * h / 8;
  // A 40-byte bitmap header, two 4-byte palette entries and both masks: 40 + 8 + 128 + 128 = 304
  // bytes.
  const int imageSize = 40 + 8 + xorBytes + andBytes;
  std::vector<uint8_t> f(6 + 16 + imageSize, 0);
  // The numbers are written low byte first, as the format wants, whatever the byte order of the
  // host.
  auto put16 = [&](size_t o, uint16_t v) { f[o] = uint8_t(v); f[o + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t o, uint32_t v) { for (int i = 0; i < 4; ++i) f[o + i] = uint8_t(v >> (8 * i)); };
  // Type 2 marks a cursor, not an icon; in a cursor entry the two words at 10 and 12 are the hot
  // spot.
  put16(2, 2);
  put16(4, 1);
  f[6] = w;
  f[7] = h;
  put16(10, uint16_t(hx));
  put16(12, uint16_t(hy));
  put32(14, uint32_t(imageSize));
  // The image starts right after the 6-byte header and the single 16-byte entry.
  put32(18, 22);
  size_t b = 22;
  put32(b, 40);
  put32(b + 4, w);
  // The header counts both masks stacked on each other, hence 64 rows for a 32-row image.
  put32(b + 8, h * 2);
  put16(b + 12, 1);
  put16(b + 14, 1);
  put32(b + 20, uint32_t(xorBytes + andBytes));
  // palette: black, white
  f[b + 44] = 0xFF;
  f[b + 45] = 0xFF;
  f[b + 46] = 0xFF;
  size_t andOff = b + 48 + xorBytes;
  // AND bits of one over XOR bits of zero leave the screen as it is, so the image starts fully
  // transparent; the wedge then clears bits to turn pixels black.
  for (int i = 0; i < andBytes; ++i) f[andOff + i] = 0xFF;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x <= y / 2 && x < 16; ++x) {
      // Bitmap rows run from the bottom up: with hot spot 15 the first wedge row is 31 - 15 = 16.
      // The remainders wrap the wedge at the edges, so no write leaves the mask.
      int row = h - 1 - (hy + y) % h;
      int col = (hx + x) % w;
      f[andOff + row * 4 + col / 8] &= uint8_t(~(0x80 >> (col % 8)));
    }
  return f;
}

// Only the two split cursors have their hot spot near the middle. Each call makes a new handle,
// which TScreen::Cursors keeps.
HCURSOR Framework(TCursor c) {
  int hx = 0, hy = 0;
  switch (c) {
    case crHSplit:
    case crVSplit: hx = hy = 15; break;
    default: break;
  }
  std::vector<uint8_t> data = MakeCursorFile(hx, hy);
  return CreateCursorFromData(data.data(), data.size());
}

// Zero means that there is no stock cursor, and TScreen::Cursors tests for it.
int StockId(TCursor c) {
  switch (c) {
    case crDefault:
    case crArrow: return IDC_ARROW;
    case crCross: return IDC_CROSS;
    case crIBeam: return IDC_IBEAM;
    case crSizeAll: return IDC_SIZEALL;
    case crSizeNESW: return IDC_SIZENESW;
    case crSizeNS: return IDC_SIZENS;
    case crSizeNWSE: return IDC_SIZENWSE;
    case crSizeWE: return IDC_SIZEWE;
    case crUpArrow: return IDC_UPARROW;
    case crHourGlass: return IDC_WAIT;
    case crNo:
    case crNoDrop: return IDC_NO;
    case crAppStart: return IDC_APPSTARTING;
    case crHelp: return IDC_HELP;
    case crHandPoint: return IDC_HAND;
    default: return 0;
  }
}

}  // namespace cursors_cpp


// Entries in FCursors come first, so a registered handle wins over the stock cursor of the same
// number.
HCURSOR TScreen::Cursors(int32_t Index) {
  for (auto& [n, h] : FCursors)
    if (n == Index) return h;
  // This must come before the fallback below, which would turn the empty handle into an arrow.
  if (Index == crNone) return nullptr;
  HCURSOR h{};
  if (int id = cursors_cpp::StockId(TCursor(Index)))
    h = LoadCursor(nullptr, id);
  else if (Index == crDrag || Index == crMultiDrag || Index == crHSplit || Index == crVSplit || Index == crSQLWait)
    h = cursors_cpp::Framework(TCursor(Index));
  // The fallback is not stored, so an unknown number is looked up afresh on the next call.
  if (!h) return LoadCursor(nullptr, IDC_ARROW);
  FCursors.emplace_back(Index, h);
  return h;
}

void TScreen::SetCursors(int32_t Index, HCURSOR Handle) {
  for (auto& [n, h] : FCursors)
    if (n == Index) {
      // For a positive number the list owns the handle: replacing it destroys the old one, and
      // setting the same handle again keeps it alive.
      if (h != Handle && Index > 0) DestroyCursor(h);
      h = Handle ? Handle : LoadCursor(nullptr, IDC_ARROW);
      return;
    }
  FCursors.emplace_back(Index, Handle ? Handle : LoadCursor(nullptr, IDC_ARROW));
}

TStrings* TScreen::Fonts() {
  // The list is built once and kept, so fonts installed later do not show up. The screen owns it.
  if (FFonts) return FFonts.get();
  auto list = std::make_unique<TStringList>();
  // The set drops repeated family names and hands them over sorted by byte value.
  std::set<std::string> names;
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fs = FcFontList(config, pat, os);
    if (fs) {
      for (int i = 0; i < fs->nfont; ++i) {
        FcChar8* family = nullptr;
        // The name belongs to the pattern, so it is copied before the font set is destroyed.
        if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
          names.insert(reinterpret_cast<const char*>(family));
      }
      FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    FcConfigDestroy(config);
  }
  for (const std::string& n : names) list->Add(n);
  FFonts = std::move(list);
  return FFonts.get();
}
