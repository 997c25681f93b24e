// Palettes: the system, VGA and halftone colour tables and the palette calls.
#include <algorithm>

#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

// The static colours of the system palette: ten at the start, ten at the end.
const PALETTEENTRY SystemPalette20[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// The 16 colours of a 4-bit bitmap's default colour table.
const PALETTEENTRY VgaPalette16[16] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},   {128, 0, 128, 0},
    {0, 128, 128, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},   {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

// The halftone palette: the first ten static colours, the 6x6x6 colour cube
// (levels 0, 51, 102, 153, 204, 255; red slowest, blue fastest), twenty grey
// steps between the cube's greys, and the last ten static colours.
const std::vector<PALETTEENTRY>& HalftonePalette256() {
  // The table is built once, on the first call, and later calls return a reference to that same
  // vector. The parts add up to 10 + 216 + 20 + 10 = 256 entries.
  static const std::vector<PALETTEENTRY> table = [] {
    std::vector<PALETTEENTRY> t;
    t.reserve(256);
    for (int i = 0; i < 10; ++i) t.push_back(SystemPalette20[i]);
    // Cube colour (r, g, b) lands at index 10 + 36r + 6g + b, so pure red (5, 0, 0) is entry 190.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t.push_back({static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0});
    // Greys that are not multiples of 51: 20 evenly spread levels.
    for (int i = 0; i < 20; ++i) {
      // The levels run 8, 20, 32 and so on up to 236, in steps of 12.
      int v = 8 + i * 12;
      if (v % 51 == 0) ++v;
      t.push_back({static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v), 0});
    }
    for (int i = 10; i < 20; ++i) t.push_back(SystemPalette20[i]);
    return t;
  }();
  return table;
}

}  // namespace gdi

using namespace gdi;

namespace {

// Takes the entries by value and moves them into the new object. CreateHalftonePalette therefore
// hands over a copy, and later edits to that palette leave the shared table alone.
HPALETTE NewPalette(std::vector<PALETTEENTRY> entries) {
  auto p = std::make_shared<GdiPalette>();
  p->Entries = std::move(entries);
  return static_cast<HPALETTE>(RegisterObject(p));
}

}  // namespace

// Accepts 1 to 1024 entries. palPalEntry is only the start of the array, so the caller's memory
// must hold palNumEntries entries from there on.
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0 || lp->palNumEntries > 1024) return nullptr;
  return NewPalette(std::vector<PALETTEENTRY>(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries));
}

HPALETTE CreateHalftonePalette(HDC) { return NewPalette(HalftonePalette256()); }

// Both lookups come before any change, so a failure leaves the DC's selection as it was. The
// handle is kept to be returned by the next call, while the colour code reads the object through
// PaletteObj. The third argument has no effect.
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
  DCPtr dc = LookupDC(hdc);
  auto p = Lookup<GdiPalette>(pal);
  if (!dc || !p) return nullptr;
  HGDIOBJ old = dc->S.Palette;
  dc->S.Palette = pal;
  dc->S.PaletteObj = p;
  return static_cast<HPALETTE>(old);
}

// Returns the entry count of the selected palette, or 0 when there is none or it is a stock one.
UINT RealizePalette(HDC hdc) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return GDI_ERROR;
  // A true-colour device maps every entry without changing a system palette.
  return dc->S.PaletteObj && !dc->S.PaletteObj->Stock ? static_cast<UINT>(dc->S.PaletteObj->Entries.size()) : 0;
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
  auto p = Lookup<GdiPalette>(pal);
  if (!p) return 0;
  const UINT n = static_cast<UINT>(p->Entries.size());
  // A null buffer asks for the palette's size; start and count are then ignored.
  if (!entries) return n;
  if (start >= n) return 0;
  // Since start < n, the subtraction cannot wrap, and no start + count is formed that could
  // overflow. With 256 entries, start 250 and count 10 give 6.
  const UINT k = std::min(count, n - start);
  std::copy_n(p->Entries.begin() + start, k, entries);
  return k;
}

// Writes into the palette object itself, so a DC that has it selected sees the new colours without
// selecting it again. Stock palettes are refused, and entries past the end are dropped, not
// appended.
UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = Lookup<GdiPalette>(pal);
  if (!p || !entries || p->Stock) return 0;
  const UINT n = static_cast<UINT>(p->Entries.size());
  if (start >= n) return 0;
  const UINT k = std::min(count, n - start);
  std::copy_n(entries, k, p->Entries.begin() + start);
  return k;
}

BOOL ResizePalette(HPALETTE pal, UINT count) {
  auto p = Lookup<GdiPalette>(pal);
  if (!p || p->Stock || count == 0 || count > 1024) return FALSE;
  // Growing adds value-initialised entries at the end; shrinking drops the tail. Indices below
  // both sizes keep their colours.
  p->Entries.resize(count);
  return TRUE;
}

BOOL AnimatePalette(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = Lookup<GdiPalette>(pal);
  if (!p || !entries || p->Stock) return FALSE;
  const UINT n = static_cast<UINT>(p->Entries.size());
  // Entries without PC_RESERVED are skipped but still use up their place in the source: palette
  // entry start + 3 pairs with entries[3] whatever came before. The flags are copied along with
  // the colour, so a replacement lacking PC_RESERVED shuts that entry out of later calls.
  for (UINT i = start; i < n && i - start < count; ++i)
    if (p->Entries[i].peFlags & PC_RESERVED) p->Entries[i] = entries[i - start];
  return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
  auto p = Lookup<GdiPalette>(pal);
  if (!p || p->Entries.empty()) return CLR_INVALID;
  // NearestIndex works on RGBQUAD, whose layout differs from PALETTEENTRY, hence the temporary
  // table. Indices are the same in both, so the result needs no mapping.
  std::vector<RGBQUAD> t(p->Entries.size());
  for (size_t i = 0; i < t.size(); ++i) {
    t[i].rgbRed = p->Entries[i].peRed;
    t[i].rgbGreen = p->Entries[i].peGreen;
    t[i].rgbBlue = p->Entries[i].peBlue;
  }
  return static_cast<UINT>(
      NearestIndex(t.data(), static_cast<int>(t.size()), GetRValue(color), GetGValue(color), GetBValue(color)));
}

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return CLR_INVALID;
  if ((color >> 24) == 0x01 || (color >> 24) == 0x02) {
    // Palette-relative colours resolve through the selected palette.
    const auto& e = dc->S.PaletteObj ? dc->S.PaletteObj->Entries : std::vector<PALETTEENTRY>();
    // With 0x01 on top, the low 16 bits are an index: 0x01000005 yields entry 5, and an index past
    // the palette yields black. With 0x02 the low 24 bits are already the colour.
    if ((color >> 24) == 0x01) {
      const UINT i = color & 0xFFFF;
      color = i < e.size() ? RGB(e[i].peRed, e[i].peGreen, e[i].peBlue) : RGB(0, 0, 0);
    } else {
      color &= 0x00FFFFFF;
    }
  }
  PixelBuffer* t = dc->Target();
  // Encoding and decoding again gives the colour the surface would really hold. On a 5-5-5 target
  // red 200 is stored as 25 and comes back as 206. Deeper surfaces, or no surface, return the
  // colour with its top byte cleared.
  if (t && t->BitCount <= 16) return DecodePixel(*t, EncodeColor(*t, color & 0x00FFFFFF));
  return color & 0x00FFFFFF;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) {
  // The DC only has to be valid; the entries come from the shared halftone table whatever is
  // selected into it.
  if (!LookupDC(hdc)) return 0;
  const auto& t = HalftonePalette256();
  const UINT n = static_cast<UINT>(t.size());
  if (!entries) return n;
  if (start >= n) return 0;
  const UINT k = std::min(count, n - start);
  std::copy_n(t.begin() + start, k, entries);
  return k;
}

UINT GetSystemPaletteUse(HDC hdc) { return LookupDC(hdc) ? SYSPAL_STATIC : SYSPAL_ERROR; }
