#pragma once
// AnimGIF colour reduction: row access to framework bitmaps (TDIBReader,
// TDIBWriter), the fixed and octree palettes, the colour lookups that map a
// colour to a palette index, and the error-diffusion ditherers. A true-colour
// bitmap assigned to a GIF frame goes through ReduceBitmapColors.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/AnimGIF.h"

namespace AnimGIF {

enum TGIFReductionKind : uint8_t {
  rdkNone,
  rdkSystem20,
  rdkHalftone,
  rdkGray4,
  rdkBlackWhite,
  rdkGray256,
  rdkCube216,
  rdkOctree,
  rdkOctreeSystem,
  rdkGivenPalette
};

enum TGIFDitherKind : uint8_t {
  dtkNearest,
  dtkFloydSteinberg,
  dtkStucki,
  dtkSierra,
  dtkJarvisJudiceNinke,
  dtkStevensonArce,
  dtkBurkes
};

// ---------------------------------------------------------------------------
// Row access; rows are addressed top row first.

class TDIB : public TObject {
 public:
  TDIB(TBitmap* ABitmap, TPixelFormat APixelFormat) : FBitmap(ABitmap), FPixelFormat(APixelFormat) {}
  virtual uint8_t* Row(int32_t Index) = 0;
  TBitmap* Bitmap() const { return FBitmap; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }

 protected:
  TBitmap* FBitmap;
  TPixelFormat FPixelFormat;
};

// Rows of an existing bitmap, converted in place to the pixel format.
class TDIBReader : public TDIB {
 public:
  TDIBReader(TBitmap* ABitmap, TPixelFormat APixelFormat);
  uint8_t* Row(int32_t Index) override;
  int32_t Width() const { return FBitmap->Width(); }
  int32_t Height() const { return FBitmap->Height(); }
};

// An 8- or 24-bit image built in memory as a bitmap file; freeing the
// writer loads it into the bitmap (nothing happens when no row was ever
// asked for).
class TDIBWriter : public TDIB {
 public:
  TDIBWriter(TBitmap* ABitmap, TPixelFormat APixelFormat, int32_t AWidth, int32_t AHeight, HPALETTE APalette);
  ~TDIBWriter() override;
  uint8_t* Row(int32_t Index) override;

 private:
  void CreateDIB();
  std::unique_ptr<TMemoryStream> FFile;
  uint8_t* FPixels = nullptr;  // the rows in FFile, bottom-up
  int32_t FRowSize = 0;
  HPALETTE FPalette;
  int32_t FHeight, FWidth;
};

// Palette entries (red, green, blue, flags) become colour-table entries
// (blue, green, red, 0), in place.
void PaletteEntriesToRGBQuads(void* Entries, int32_t Count);

// ---------------------------------------------------------------------------
// Palettes

HPALETTE MakeCube216Palette();
HPALETTE MakeBlackWhitePalette();
HPALETTE MakeGray4Palette();
HPALETTE MakeHalftonePalette();
HPALETTE BuildOctreePalette(TDIBReader* Reader, int32_t Count, int32_t ColorBits, bool WithSystemColors);
HPALETTE BuildOctreePaletteForBitmap(TBitmap* Bitmap, int32_t Count, int32_t ColorBits, bool WithSystemColors);

// ---------------------------------------------------------------------------
// Colour lookups

class TColorLookup : public TObject {
 public:
  explicit TColorLookup(int32_t AColors) : FColors(AColors) {}
  // The palette index for the colour; the out values receive its entry.
  virtual uint8_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) = 0;
  int32_t Colors() const { return FColors; }

 protected:
  int32_t FColors;
};

class TFastColorLookup : public TColorLookup {
 public:
  explicit TFastColorLookup(HPALETTE Palette);
  uint8_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;

 private:
  PALETTEENTRY FEntries[256] = {};
  std::vector<uint16_t> FCache;
};

class TNetscapeColorLookup : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  uint8_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

class TGrayScaleLookup : public TColorLookup {
 public:
  TGrayScaleLookup() : TColorLookup(256) {}
  uint8_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

class TMonochromeLookup : public TColorLookup {
 public:
  TMonochromeLookup() : TColorLookup(2) {}
  uint8_t Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// ---------------------------------------------------------------------------
// Octree quantiser

class TOctreeNode : public TObject {
 public:
  bool Leaf = false;
  int32_t PixelCount = 0;
  int32_t RedSum = 0, GreenSum = 0, BlueSum = 0;
  TOctreeNode* Next = nullptr;
  TOctreeNode* Children[8] = {};
};

class TColorQuantizer : public TObject {
 public:
  TColorQuantizer(int32_t MaxColors, int32_t ColorBits);
  ~TColorQuantizer() override;
  bool AddBitmap(TDIBReader* Reader);
  // Blue, green, red, reserved quads, one per leaf in depth-first order.
  void FillColorTable(RGBQUAD* Table);
  int32_t LeafCount() const { return FLeafCount; }

 private:
  void InsertColor(uint8_t R, uint8_t G, uint8_t B);
  void MergeDeepestNode();
  static void FreeTree(TOctreeNode*& Node);
  TOctreeNode* FTree = nullptr;
  int32_t FLeafCount = 0;
  TOctreeNode* FReducible[8] = {};
  int32_t FMaxColors, FColorBits;
};

// ---------------------------------------------------------------------------
// Ditherers

class TDitherEngine : public TObject {
 public:
  TDitherEngine(int32_t AWidth, TColorLookup* ALookup) : FLookup(ALookup), FWidth(AWidth) {}
  virtual uint8_t Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B);
  virtual void NextLine();
  // Passes over the pixel at the column, spreading no error.
  virtual void Skip() { FColumn += FDirection; }
  int32_t Direction() const { return FDirection; }
  int32_t Column() const { return FColumn; }

 protected:
  int32_t FDirection = 1;
  int32_t FColumn = 0;
  TColorLookup* FLookup;
  int32_t FWidth;
};

// The ditherer of a kind, or nullptr for a kind outside the enumeration.
std::unique_ptr<TDitherEngine> CreateDitherer(TGIFDitherKind Kind, int32_t Width, TColorLookup* Lookup);

// ---------------------------------------------------------------------------

// A new 8-bit bitmap (the caller's) with Source's colours reduced; Source is
// switched to 24 bits for every method but rdkNone.
std::unique_ptr<TBitmap> ReduceBitmapColors(TBitmap* Source, TGIFReductionKind Reduction, TGIFDitherKind Dither,
                                            int32_t Bits, HPALETTE Palette);

}  // namespace AnimGIF
