// AnimGIF: palettes, colour lookups, the octree quantiser and the reduction
// of a true-colour bitmap to an 8-bit one.
#include "pictures/AnimGIFColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

namespace animgif_color {

// Turns a 24-bit bitmap into an 8-bit one in three stages: a palette is fetched, generated or
// built from the picture, a lookup maps colours to its indexes, and a ditherer holding that lookup
// yields one index per pixel for the writer. Picture-based palettes come from an octree that sums
// pixels in leaves, merges leaves while there are too many, and averages each one. The cube and
// black-and-white lookups compute indexes by arithmetic, so they and their palettes must keep the
// same entry order.
std::vector<PALETTEENTRY> EntriesOf(HPALETTE Palette) {
  PALETTEENTRY e[256];
  const UINT n = Palette ? GetPaletteEntries(Palette, 0, 256, e) : 0;
  return std::vector<PALETTEENTRY>(e, e + n);
}

}  // namespace animgif_color

using namespace animgif_color;

// ---------------------------------------------------------------- palettes

HPALETTE MakeCube216Palette() {
  std::vector<PALETTEENTRY> e;
  // Blue varies fastest, so a colour sits at 36r + 6g + b, the index TNetscapeColorLookup
  // computes. For example, r=2, g=0, b=1 is entry 73, colour (102, 0, 51).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) e.push_back({uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b), 0});
  return NewLogPalette(e);
}

// Black must stay entry 0 and white entry 1, because TMonochromeLookup returns those indexes
// without consulting the palette. PC_NOCOLLAPSE asks Windows not to match the colours to existing
// system palette entries.
HPALETTE MakeBlackWhitePalette() { return NewLogPalette({{0, 0, 0, PC_NOCOLLAPSE}, {255, 255, 255, PC_NOCOLLAPSE}}); }

HPALETTE MakeGray4Palette() {
  return NewLogPalette({{0, 0, 0, PC_NOCOLLAPSE},
                        {128, 128, 128, PC_NOCOLLAPSE},
                        {192, 192, 192, PC_NOCOLLAPSE},
                        {255, 255, 255, PC_NOCOLLAPSE}});
}

HPALETTE MakeHalftonePalette() {
  HDC dc = static_cast<HDC>(CheckGDIHandle(GetDC(HWND{})));
  HPALETTE p = CreateHalftonePalette(dc);
  // The palette does not depend on the screen DC once created, so the DC can go back at once; the
  // caller owns the palette.
  ReleaseDC(HWND{}, dc);
  return p;
}

HPALETTE BuildOctreePalette(TDIBReader* Reader, int32_t Count, int32_t ColorBits, bool WithSystemColors) {
  RGBQUAD table[256] = {};
  std::vector<PALETTEENTRY> e;
  if (!WithSystemColors) {
    // The upper bound keeps the loop below inside the 256-entry table.
    Count = std::clamp(Count, 1, 256);
    TColorQuantizer q(Count, ColorBits);
    q.AddBitmap(Reader);
    q.FillColorTable(table);
    // Entries the picture did not fill stay black.
    for (int32_t i = 0; i < Count; ++i) e.push_back({table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    return NewLogPalette(e);
  }
  // 236 picture colours leave room for 20 system colours; Count is ignored on this path.
  TColorQuantizer q(236, ColorBits);
  q.AddBitmap(Reader);
  q.FillColorTable(table);
  const std::vector<PALETTEENTRY> sys = EntriesOf(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
  e.assign(256, PALETTEENTRY{0, 0, 0, 0});
  for (int32_t i = 0; i < 10 && i < int32_t(sys.size()); ++i) {
    e[size_t(i)] = sys[size_t(i)];
    // The last ten system entries go to the top of the palette: with 20 entries, i=0 copies
    // sys[10] to 246 and i=9 copies sys[19] to 255. With fewer than ten, the top slots stay black.
    if (sys.size() >= 10) e[size_t(246 + i)] = sys[sys.size() - 10 + size_t(i)];
  }
  for (int32_t i = 0; i < 236; ++i) e[size_t(10 + i)] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  return NewLogPalette(e);
}

HPALETTE BuildOctreePaletteForBitmap(TBitmap* Bitmap, int32_t Count, int32_t ColorBits, bool WithSystemColors) {
  TDIBReader reader(Bitmap, pf24bit);
  return BuildOctreePalette(&reader, Count, ColorBits, WithSystemColors);
}

// ----------------------------------------------------------------- lookups

TFastColorLookup::TFastColorLookup(HPALETTE Palette) : TColorLookup(0), FCache(32768, 0xFFFF) {
  const std::vector<PALETTEENTRY> e = EntriesOf(Palette);
  FColors = int32_t(e.size());
  std::copy(e.begin(), e.end(), FEntries);
  for (int32_t i = 0; i < FColors; ++i) {
    const PALETTEENTRY& p = FEntries[i];
    uint16_t& cell = FCache[size_t((p.peRed >> 3) + (p.peGreen >> 3) * 32 + (p.peBlue >> 3) * 1024)];
    // The first of several entries sharing a cell wins, so duplicate colours resolve to the lowest
    // index.
    if (cell == 0xFFFF) cell = uint16_t(i);
  }
}

uint8_t TFastColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  // Five bits per channel select one of 32768 cells. The first colour to reach an empty cell
  // settles the index for all colours in it, so later answers can be slightly off the true nearest
  // entry.
  uint16_t& cell = FCache[size_t((Red >> 3) + (Green >> 3) * 32 + (Blue >> 3) * 1024)];
  if (cell == 0xFFFF) {
    // The start value exceeds the largest possible distance, 765, so any entry beats it. With no
    // entries the result is index 0, which is black.
    int32_t best = 0x30000, index = 0;
    for (int32_t i = 0; i < FColors; ++i) {
      const int32_t d = std::abs(FEntries[i].peRed - Red) + std::abs(FEntries[i].peGreen - Green) +
                        std::abs(FEntries[i].peBlue - Blue);
      if (d < best) {
        best = d;
        index = i;
      }
    }
    cell = uint16_t(index);
  }
  R = FEntries[cell].peRed;
  G = FEntries[cell].peGreen;
  B = FEntries[cell].peBlue;
  return uint8_t(cell);
}

uint8_t TNetscapeColorLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  // Adding 3 before dividing moves each step up just short of the next level: 47 gives 0, 48 gives
  // 1 (value 51), and 255 gives 5, the highest level.
  const int r = (Red + 3) / 51, g = (Green + 3) / 51, b = (Blue + 3) / 51;
  R = uint8_t(51 * r);
  G = uint8_t(51 * g);
  B = uint8_t(51 * b);
  return uint8_t(r * 36 + g * 6 + b);
}

uint8_t TGrayScaleLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  // The weights add up to 256, so white gives exactly 255 and the result always fits a byte. The
  // grey level is itself the index.
  const uint8_t v = uint8_t((77 * Red + 150 * Green + 29 * Blue) >> 8);
  R = G = B = v;
  return v;
}

uint8_t TMonochromeLookup::Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  // 32512 is 127 * 256, so a grey of exactly 127 is still black and 128 is white.
  if (77 * Red + 150 * Green + 29 * Blue > 32512) {
    R = G = B = 255;
    return 1;
  }
  R = G = B = 0;
  return 0;
}

// ------------------------------------------------------------------ octree

TColorQuantizer::TColorQuantizer(int32_t MaxColors, int32_t ColorBits)
    : FMaxColors(std::max(MaxColors, 1)), FColorBits(std::clamp(ColorBits, 1, 8)) {}

TColorQuantizer::~TColorQuantizer() { FreeTree(FTree); }

// Taking the pointer by reference clears the parent's slot too, which leaves a merged node without
// dangling children.
void TColorQuantizer::FreeTree(TOctreeNode*& Node) {
  if (!Node) return;
  for (int i = 7; i >= 0; --i) FreeTree(Node->Children[i]);
  delete Node;
  Node = nullptr;
}

// Rows must be 24-bit, as three bytes are read per pixel. Merging after each pixel keeps the tree
// small, but makes the result depend on pixel order.
bool TColorQuantizer::AddBitmap(TDIBReader* Reader) {
  for (int32_t y = 0; y < Reader->Height(); ++y) {
    const uint8_t* p = Reader->Row(y);
    for (int32_t x = 0; x < Reader->Width(); ++x, p += 3) {
      InsertColor(p[2], p[1], p[0]);
      while (FLeafCount > FMaxColors) MergeDeepestNode();
    }
  }
  return true;
}

// Walks from the root, creating missing nodes, until it meets a leaf. That may lie above the full
// depth, since a merged node absorbs later colours of its branch.
void TColorQuantizer::InsertColor(uint8_t R, uint8_t G, uint8_t B) {
  TOctreeNode** slot = &FTree;
  for (int32_t level = 0;; ++level) {
    TOctreeNode*& node = *slot;
    if (!node) {
      node = new TOctreeNode();
      if (level == FColorBits) {
        node->Leaf = true;
        ++FLeafCount;
      } else {
        // Interior nodes join the front of their level's list, so the newest is merged first.
        node->Next = FReducible[level];
        FReducible[level] = node;
      }
    }
    if (node->Leaf) {
      ++node->PixelCount;
      node->RedSum += R;
      node->GreenSum += G;
      node->BlueSum += B;
      return;
    }
    // Each level uses the next lower bit of the channels, starting at the top one. Colour (255, 0,
    // 128) takes child 5 at the root, then child 4.
    const int shift = 7 - level;
    const int child = (((R >> shift) & 1) << 2) | (((G >> shift) & 1) << 1) | ((B >> shift) & 1);
    slot = &node->Children[child];
  }
}

// Folds one interior node's children into it. Taking the deepest listed level guarantees that the
// children are leaves, since an interior child would be listed one level deeper; freeing them
// therefore leaves no stale list entry.
void TColorQuantizer::MergeDeepestNode() {
  int32_t level = FColorBits - 1;
  while (level > 0 && !FReducible[level]) --level;
  TOctreeNode* node = FReducible[level];
  if (!node) return;
  FReducible[level] = node->Next;
  int32_t children = 0;
  for (auto& c : node->Children) {
    if (!c) continue;
    node->PixelCount += c->PixelCount;
    node->RedSum += c->RedSum;
    node->GreenSum += c->GreenSum;
    node->BlueSum += c->BlueSum;
    FreeTree(c);
    ++children;
  }
  node->Leaf = true;
  // The children vanish and one leaf appears: three children lower the count by 2, a single child
  // by nothing, which is why AddBitmap merges in a loop.
  FLeafCount -= children - 1;
}

// Table needs room for every leaf, up to 256. Slots beyond the last leaf are left untouched, so
// callers clear the table first.
void TColorQuantizer::FillColorTable(RGBQUAD* Table) {
  int32_t index = 0;
  auto walk = [&](auto&& self, TOctreeNode* n) -> void {
    if (!n) return;
    if (n->Leaf) {
      if (index >= 256) return;
      RGBQUAD& q = Table[index++];
      q = RGBQUAD{0, 0, 0, 0};
      if (n->PixelCount > 0) {
        q.rgbRed = uint8_t(n->RedSum / n->PixelCount);
        q.rgbGreen = uint8_t(n->GreenSum / n->PixelCount);
        q.rgbBlue = uint8_t(n->BlueSum / n->PixelCount);
      }
      return;
    }
    for (TOctreeNode* c : n->Children) self(self, c);
  };
  walk(walk, FTree);
}

// --------------------------------------------------------------- reduction

std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap* Source, TGIFReductionKind Reduction, TGIFDitherKind Dither,
                                            int32_t Bits, HPALETTE Palette) {
  auto result = std::make_unique<TBitmap>();
  if (Reduction == rdkNone) {
    result->Assign(Source);
    result->SetPixelFormat(pf24bit);
    return result;
  }
  const int32_t width = Source->Width(), height = Source->Height();
  if (int64_t(width) * height > 500000) result->SetPixelFormat(pf1bit);
  std::unique_ptr<TDIBReader> reader;
  HPALETTE pal{};
  std::unique_ptr<TColorLookup> lookup;
  std::unique_ptr<TDitherEngine> ditherer;
  std::unique_ptr<TDIBWriter> writer;
  // Freeing the writer is what loads the pixels into the result, so this must run before a
  // successful return, and the writer must go before the palette it was given.
  auto cleanUp = [&] {
    lookup.reset();
    ditherer.reset();
    writer.reset();
    reader.reset();
    if (pal) DeleteObject(pal);
    pal = HPALETTE{};
  };
  try {
    reader = std::make_unique<TDIBReader>(Source, pf24bit);
    switch (Reduction) {
      // DeleteObject in cleanUp does no harm to a stock object.
      case rdkSystem20: pal = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); break;
      case rdkHalftone: pal = MakeHalftonePalette(); break;
      case rdkGray4: pal = MakeGray4Palette(); break;
      case rdkBlackWhite: pal = MakeBlackWhitePalette(); break;
      case rdkGray256: pal = MakeGray256Palette(); break;
      case rdkCube216: pal = MakeCube216Palette(); break;
      // Bits is the index width: 4 gives up to 16 colours, and values outside 1 to 8 are clamped.
      case rdkOctree: pal = BuildOctreePalette(reader.get(), 1 << std::clamp(Bits, 1, 8), 8, false); break;
      case rdkOctreeSystem: {
        TDIBReader second(Source, pf24bit);
        pal = BuildOctreePalette(&second, 256, 8, true);
        break;
      }
      case rdkGivenPalette: {
        // The entries are copied to a separate palette, so cleanUp deletes that one and the
        // caller's handle survives.
        const std::vector<PALETTEENTRY> e = EntriesOf(Palette);
        pal = NewLogPalette(e);
        break;
      }
      default: cleanUp(); return result;
    }
    switch (Reduction) {
      case rdkBlackWhite: lookup = std::make_unique<TMonochromeLookup>(); break;
      case rdkGray256: lookup = std::make_unique<TGrayScaleLookup>(); break;
      case rdkCube216: lookup = std::make_unique<TNetscapeColorLookup>(); break;
      default: lookup = std::make_unique<TFastColorLookup>(pal); break;
    }
    // Only TFastColorLookup can report zero, when the palette yields no entries; the result then
    // carries no image.
    if (lookup->Colors() == 0) {
      cleanUp();
      return result;
    }
    ditherer = CreateDitherer(Dither, width, lookup.get());
    if (!ditherer) {
      cleanUp();
      return result;
    }
    writer = std::make_unique<TDIBWriter>(result.get(), pf8bit, width, height, pal);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* src = reader->Row(y);
      uint8_t* dst = writer->Row(y);
      // The ditherer owns the column and may run in either direction, so the row ends when it
      // leaves either edge. The loop relies on Dither to move the column and on NextLine to bring
      // it back into range.
      for (int32_t x = ditherer->Column(); x >= 0 && x < width; x = ditherer->Column()) {
        const uint8_t* p = src + 3 * x;
        uint8_t r, g, b;
        dst[x] = ditherer->Dither(p[2], p[1], p[0], r, g, b);
      }
      ditherer->NextLine();
    }
  } catch (...) {
    writer.reset();
    // The palette is a bare handle that unwinding would not free, so it is released before the
    // exception goes on.
    cleanUp();
    throw;
  }
  cleanUp();
  return result;
}

}  // namespace AnimGIF
