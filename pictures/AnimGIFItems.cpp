// AnimGIF: the unit's error, stream routines, items, lists, colour maps and
// the header with the logical screen descriptor.
#include <algorithm>
#include <cstring>

#include "pictures/AnimGIF.h"
#include "platform/winapi/WinBase.h"
#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

// Reads and writes a GIF's signature, screen descriptor and colour tables, with list and sub-block
// helpers. A header owns its global colour map: saving first packs the descriptor bits from the
// map and then writes the table, and loading takes the table size back from those bits. Colour
// edits call Changed, which resets the palette of the image or frame. Optimize in the base map
// sorts colours by use and reaches the pixels through BuildHistogram and MapImages of the global
// or local map, so colours and pixel indices move together.
void RaiseGIFError(const std::string& Message) { throw GIFException(Message); }

void ReadExact(TStream* Stream, void* Buffer, int64_t Size) {
  if (Size <= 0) return;
  if (Stream->Read(Buffer, Size) != Size) RaiseGIFError("Premature end of data");
}

// Reports the end of the stream as false instead of raising, so sub-block loops can accept data
// without its final zero byte.
bool ReadByte(TStream* Stream, uint8_t& Value) { return Stream->Read(&Value, 1) == 1; }

void WriteByte(TStream* Stream, uint8_t Value) { Stream->WriteBuffer(&Value, 1); }

// Cuts each string into pieces of at most 255 bytes, the most a size byte can hold: 600 bytes
// become blocks of 255, 255 and 90. An empty string writes nothing, since a zero size would end
// the chain early.
void WriteStringsToSubBlocks(TStream* Stream, TStrings* Strings) {
  for (int32_t i = 0; i < Strings->Count(); ++i) {
    const std::string s = Strings->Get(i);
    size_t pos = 0;
    while (pos < s.size()) {
      const size_t n = std::min<size_t>(255, s.size() - pos);
      WriteByte(Stream, uint8_t(n));
      Stream->WriteBuffer(s.data() + pos, int64_t(n));
      pos += n;
    }
  }
  WriteByte(Stream, 0);
}

// Each sub-block becomes one string, so a string split on writing comes back in pieces. Data that
// stops between blocks ends the list quietly; data that stops inside a block raises.
void ReadStringsFromSubBlocks(TStream* Stream, TStrings* Strings) {
  Strings->Clear();
  uint8_t size = 0;
  if (!ReadByte(Stream, size)) return;
  while (size != 0) {
    std::string line(size, '\0');
    ReadExact(Stream, line.data(), size);
    Strings->Add(line);
    if (!ReadByte(Stream, size)) break;
  }
}

// Alignment is in bits and must be a power of two for the mask to work. Ten 8-bit pixels aligned
// to 32 give (80 + 31) & ~31 = 96 bits, so 12 bytes.
int32_t AlignedRowBytes(int32_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  const int64_t bits = (int64_t(Width) * BitsPerPixel + Alignment - 1) & ~int64_t(Alignment - 1);
  if (bits > INT32_MAX || bits < INT32_MIN) throw EIntError("Integer overflow");
  return int32_t(bits / 8);
}

// Finds the smallest n of at least 1 with 2^n >= Count: 2 gives 1, 3 gives 2, 256 gives 8. An
// empty table gives 0.
int32_t BitsForColorCount(int32_t Count) {
  if (Count <= 0) return 0;
  int32_t n = 1;
  while (n < 31 && (int64_t(1) << n) < Count) ++n;
  return n;
}

HGDIOBJ CheckGDIHandle(HGDIOBJ Handle) {
  if (!Handle) throw EOutOfResources("Out of system resources");
  return Handle;
}

// ------------------------------------------------------------------ items

void TGIFItem::Warning(int Severity, const std::string& Message) {
  if (FImage) FImage->Warning(this, Severity, Message);
}

void TGIFItem::SaveToFile(const std::string& FileName) {
  WriteFileAtomically(FileName, [this](TStream& S) { SaveToStream(&S); });
}

void TGIFItem::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

TGIFList::~TGIFList() { Clear(); }

TGIFItem* TGIFList::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(SListIndexError, {Index}));
  return FItems[size_t(Index)];
}

// The list takes ownership, as Delete and Clear destroy the item, so the same pointer must not be
// added twice. Remove hands ownership back to the caller.
int32_t TGIFList::Add(TGIFItem* Item) {
  FItems.push_back(Item);
  return Count() - 1;
}

void TGIFList::Delete(int32_t Index) {
  TGIFItem* item = Items(Index);
  FItems.erase(FItems.begin() + Index);
  delete item;
}

void TGIFList::Remove(TGIFItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it != FItems.end()) FItems.erase(it);
}

int32_t TGIFList::IndexOf(const TGIFItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : int32_t(it - FItems.begin());
}

void TGIFList::Clear() {
  while (!FItems.empty()) Delete(0);
}

void TGIFList::Warning(int Severity, const std::string& Message) {
  if (FImage) FImage->Warning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream* Stream) {
  for (TGIFItem* item : FItems) item->SaveToStream(Stream);
}

// ------------------------------------------------------------- colour maps

namespace animgif_items {

inline TColor MakeColor(const uint8_t* e) { return TColor(uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16)); }

inline void SplitColor(TColor c, uint8_t* e) {
  const uint32_t v = uint32_t(c);
  e[0] = uint8_t(v);
  e[1] = uint8_t(v >> 8);
  e[2] = uint8_t(v >> 16);
}

// Pairs [L, R] by pixel count, largest first.
void SortHistogram(TGIFColorMap::THistogramPair* p, int32_t L, int32_t R) {
  // Quicksort that recurses into the left part and loops on the right. The order of equal counts
  // is not kept.
  while (L < R) {
    int32_t i = L, j = R;
    const int32_t pivot = p[(L + R) >> 1].Count;
    do {
      while (p[i].Count > pivot) ++i;
      while (p[j].Count < pivot) --j;
      if (i <= j) {
        std::swap(p[i], p[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (L < j) SortHistogram(p, L, j);
    L = i;
  }
}

}  // namespace animgif_items

using namespace animgif_items;

void TGIFColorMap::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FCapacity = 0;
  FCount = 0;
  FOptimized = false;
}

// Grows only. Up to 16 colours get 16 slots, more are rounded up to a multiple of 32, so 40 gives
// 64, and 256 is the ceiling.
void TGIFColorMap::SetCapacity(int32_t N) {
  if (N < FCapacity) return;
  int32_t cap = N <= 16 ? 16 : ((N + 31) / 32) * 32;
  cap = std::min(cap, 256);
  FCapacity = cap;
  FData.resize(size_t(cap) * 3, 0);
}

void TGIFColorMap::SaveToStream(TStream* Stream) {
  if (FCount == 0) return;
  Stream->WriteBuffer(FData.data(), int64_t(FCount) * 3);
  // A table on file has a power of two entries, so the gap is filled with black: 5 colours at 3
  // bits per pixel get 3 zero entries.
  const int32_t total = 1 << BitsPerPixel();
  static const uint8_t zero[3] = {0, 0, 0};
  for (int32_t i = FCount; i < total; ++i) Stream->WriteBuffer(zero, 3);
}

// N must not exceed 256, where SetCapacity stops. FCount is set last, so a short read raises and
// leaves the map empty.
void TGIFColorMap::LoadFromStream(TStream* Stream, int32_t N) {
  Clear();
  SetCapacity(N);
  ReadExact(Stream, FData.data(), int64_t(N) * 3);
  FCount = N;
}

int32_t TGIFColorMap::IndexOf(TColor Color) const {
  uint8_t e[3];
  SplitColor(Color, e);
  // An optimized map has its most used colours in front, so it is searched from there; otherwise
  // the search starts at the newest entry. With duplicate colours the two directions give
  // different indices.
  if (FOptimized) {
    for (int32_t i = 0; i < FCount; ++i)
      if (std::memcmp(Entry(i), e, 3) == 0) return i;
  } else {
    for (int32_t i = FCount - 1; i >= 0; --i)
      if (std::memcmp(Entry(i), e, 3) == 0) return i;
  }
  return -1;
}

int32_t TGIFColorMap::Add(TColor Color) {
  if (FCount > 255) RaiseGIFError("Color table overflow");
  if (FCount >= FCapacity) SetCapacity(FCount + 1);
  SplitColor(Color, FData.data() + 3 * FCount);
  ++FCount;
  // The new entry has no known use count, so the map no longer counts as sorted.
  FOptimized = false;
  Changed();
  return FCount - 1;
}

int32_t TGIFColorMap::AddUnique(TColor Color) {
  const int32_t i = IndexOf(Color);
  return i >= 0 ? i : Add(Color);
}

// Entries after Index move down by one. Pixel values are not changed here, so a caller with pixels
// above Index must renumber them.
void TGIFColorMap::Delete(int32_t Index) {
  if (Index < 0 || Index >= FCount) RaiseGIFError("Invalid color index");
  if (Index + 1 < FCount)
    std::memmove(FData.data() + 3 * Index, FData.data() + 3 * (Index + 1), size_t(FCount - Index - 1) * 3);
  --FCount;
  FOptimized = false;
  Changed();
}

// Reading is lenient: a bad index warns and yields entry 0, and only an empty map raises.
// SetColors raises on the same index.
TColor TGIFColorMap::Colors(int32_t Index) {
  if (Index < 0 || Index >= FCount) {
    Warning(1, "Invalid color index");
    if (FCount == 0) RaiseGIFError("Color table is empty");
    Index = 0;
  }
  return MakeColor(Entry(Index));
}

void TGIFColorMap::SetColors(int32_t Index, TColor Color) {
  if (Index < 0 || Index >= FCount) RaiseGIFError("Invalid color index");
  SplitColor(Color, FData.data() + 3 * Index);
  Changed();
}

void TGIFColorMap::ImportPalette(HPALETTE Palette) {
  Clear();
  PALETTEENTRY entries[256];
  const UINT n = Palette ? GetPaletteEntries(Palette, 0, 256, entries) : 0;
  if (n == 0) return;
  SetCapacity(int32_t(n));
  for (UINT i = 0; i < n; ++i) {
    FData[3 * i] = entries[i].peRed;
    FData[3 * i + 1] = entries[i].peGreen;
    FData[3 * i + 2] = entries[i].peBlue;
  }
  FCount = int32_t(n);
  Changed();
}

void TGIFColorMap::ImportRGB(const RGBQUAD* Entries, int32_t N) {
  Clear();
  N = std::clamp(N, 0, 256);
  SetCapacity(N);
  for (int32_t i = 0; i < N; ++i) {
    FData[3 * size_t(i)] = Entries[i].rgbRed;
    FData[3 * size_t(i) + 1] = Entries[i].rgbGreen;
    FData[3 * size_t(i) + 2] = Entries[i].rgbBlue;
  }
  FCount = N;
  Changed();
}

// GetDIBColorTable needs a DIB section selected into DC; otherwise it returns 0 and the map ends
// up empty.
void TGIFColorMap::ImportDIB(HDC DC) {
  RGBQUAD table[256];
  const UINT n = GetDIBColorTable(DC, 0, 256, table);
  ImportRGB(table, int32_t(n));
}

// The caller owns the returned handle. LOGPALETTE already contains one entry, so the block has one
// to spare.
HPALETTE NewLogPalette(const std::vector<PALETTEENTRY>& Entries) {
  if (Entries.empty()) return HPALETTE{};
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * Entries.size());
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(Entries.size());
  std::copy(Entries.begin(), Entries.end(), lp->palPalEntry);
  return CreatePalette(lp);
}

HPALETTE TGIFColorMap::ExportPalette() const {
  std::vector<PALETTEENTRY> entries;
  for (int32_t i = 0; i < FCount; ++i) entries.push_back({Entry(i)[0], Entry(i)[1], Entry(i)[2], PC_NOCOLLAPSE});
  return NewLogPalette(entries);
}

void TGIFColorMap::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TGIFColorMap*>(Source)) {
    if (src == this) return;
    Clear();
    FCapacity = src->FCapacity;
    FCount = src->FCount;
    FOptimized = src->FOptimized;
    FData.assign(size_t(FCapacity) * 3, 0);
    if (FCount > 0) std::memcpy(FData.data(), src->FData.data(), size_t(FCount) * 3);
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

// The histogram order becomes the new index order. With counts 2, 9, 0 the sorted indices are 1,
// 0, 2: pixels of 1 become 0, pixels of 0 become 1, the colours follow, and the unused third entry
// is dropped.
bool TGIFColorMap::Optimize() {
  if (FCount <= 1) return false;
  FOptimized = true;
  THistogram hist;
  BuildHistogram(hist);
  SortHistogram(hist, 0, FCount - 1);
  bool identity = true;
  for (int32_t k = 0; k < FCount && identity; ++k) identity = hist[k].Index == k;
  if (identity) return true;
  TColorMapTable map;
  // Starts as the identity, so pixel values at or above FCount stay as they are.
  for (int32_t k = 0; k < 256; ++k) map[k] = uint8_t(k);
  for (int32_t k = 0; k < FCount; ++k) map[hist[k].Index] = uint8_t(k);
  MapImages(map);
  // Colours come from a copy, since reordering in place would overwrite entries still to be read.
  std::vector<uint8_t> old = FData;
  for (int32_t k = 0; k < FCount; ++k) std::memcpy(FData.data() + 3 * k, old.data() + 3 * hist[k].Index, 3);
  int32_t used = FCount;
  for (int32_t k = 0; k < FCount; ++k)
    if (hist[k].Count == 0) {
      used = k;
      break;
    }
  FCount = used;
  Changed();
  return true;
}

namespace animgif_items {

// Counts the pixels of a frame into the histogram.
void CountPixels(TGIFSubImage* f, TGIFColorMap::THistogram& h) {
  if (f->SubImageEmpty()) return;
  const uint8_t* p = f->Data();
  for (int32_t i = 0; i < f->DataSize(); ++i) ++h[p[i]].Count;
}

// Rewrites a frame's pixels (and its transparent index) through Map.
void MapPixels(TGIFSubImage* f, const TGIFColorMap::TColorMapTable& map) {
  if (!f->SubImageEmpty()) {
    uint8_t* p = f->Data();
    for (int32_t i = 0; i < f->DataSize(); ++i) p[i] = map[p[i]];
  }
  // The transparent index is a pixel value too; left unmapped, it would make another colour
  // transparent.
  if (f->Transparent() && f->GraphicControlExtension()) {
    TGIFGraphicControlExtension* g = f->GraphicControlExtension();
    g->SetTransparentColorIndex(map[g->TransparentColorIndex()]);
  }
}

void InitHistogram(TGIFColorMap::THistogram& h) {
  for (int32_t i = 0; i < 256; ++i) h[i] = {0, i};
}

}  // namespace animgif_items

void TGIFGlobalColorMap::Warning(int Severity, const std::string& Message) {
  if (FHeader->Image()) FHeader->Image()->Warning(this, Severity, Message);
}

void TGIFGlobalColorMap::BuildHistogram(THistogram& Histogram) {
  InitHistogram(Histogram);
  TGIFImage* img = FHeader->Image();
  if (!img) return;
  // Only frames whose effective map is this one count. MapImages uses the same test, so the frames
  // rewritten are the frames counted.
  for (int32_t i = 0; i < img->Count(); ++i)
    if (img->SubImage(i)->EffectiveColorMap() == this) CountPixels(img->SubImage(i), Histogram);
}

void TGIFGlobalColorMap::MapImages(const TColorMapTable& Map) {
  TGIFImage* img = FHeader->Image();
  if (!img) return;
  for (int32_t i = 0; i < img->Count(); ++i)
    if (img->SubImage(i)->EffectiveColorMap() == this) MapPixels(img->SubImage(i), Map);
}

// With no frames every count would be zero, and the base method would take all colours as unused.
bool TGIFGlobalColorMap::Optimize() {
  TGIFImage* img = FHeader->Image();
  if (!img || img->Count() == 0) return false;
  return TGIFColorMap::Optimize();
}

void TGIFGlobalColorMap::Changed() {
  if (FHeader->Image()) FHeader->Image()->SetPalette(HPALETTE{});
}

void TGIFLocalColorMap::Warning(int Severity, const std::string& Message) { FSubImage->Warning(Severity, Message); }

void TGIFLocalColorMap::BuildHistogram(THistogram& Histogram) {
  InitHistogram(Histogram);
  CountPixels(FSubImage, Histogram);
}

void TGIFLocalColorMap::MapImages(const TColorMapTable& Map) { MapPixels(FSubImage, Map); }

void TGIFLocalColorMap::Changed() { FSubImage->SetSubImagePalette(HPALETTE{}); }

// ------------------------------------------------------------------ header

TGIFHeader::TGIFHeader(TGIFImage* AImage) : TGIFItem(AImage), FColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {
  Clear();
}

TGIFHeader::~TGIFHeader() = default;

void TGIFHeader::Clear() {
  FColorMap->Clear();
  Width = Height = 0;
  Packed = BackgroundColorIndex = AspectRatio = 0;
}

// Another header is copied whole. A bare colour map resets the size and descriptor fields to zero
// and supplies the colours alone.
void TGIFHeader::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TGIFHeader*>(Source)) {
    if (src == this) return;
    FColorMap->Assign(src->FColorMap.get());
    Width = src->Width;
    Height = src->Height;
    Packed = src->Packed;
    BackgroundColorIndex = src->BackgroundColorIndex;
    AspectRatio = src->AspectRatio;
    return;
  }
  if (auto* map = dynamic_cast<TGIFColorMap*>(Source)) {
    Clear();
    FColorMap->Assign(map);
    return;
  }
  TGIFItem::Assign(Source);
}

// The sort flag and the aspect ratio have a meaning only in 89a. This looks at the header alone;
// SaveToStream asks the image when there is one.
TGIFFormatVersion TGIFHeader::Version() const {
  return FColorMap->Optimized() || AspectRatio != 0 ? fv89a : fv87a;
}

TColor TGIFHeader::BackgroundColor() { return FColorMap->Colors(BackgroundColorIndex); }

// Rebuilds Packed: 0x80 marks a table, bits 4 to 6 hold the resolution, 0x08 is the sort flag and
// the low three bits are the table's bit size less one. An unsorted 8-bit map with resolution 7
// gives 0xF7.
void TGIFHeader::Prepare() {
  uint8_t p = 0;
  if (FColorMap->Count() > 0) {
    p |= 0x80;
    if (FColorMap->Optimized()) p |= 0x08;
  }
  const int32_t resolution = FImage ? FImage->MaxColorResolution() : ColorResolution();
  p |= uint8_t((resolution & 7) << 4);
  // The table size bits describe the global table as it is written; only a
  // picture without one takes them from its largest map.
  const int32_t bits = FColorMap->Count() > 0 ? FColorMap->BitsPerPixel()
                                              : (FImage ? FImage->MaxBitsPerPixel() : BitsPerPixel());
  p |= uint8_t((bits - 1) & 7);
  Packed = p;
}

void TGIFHeader::SaveToStream(TStream* Stream) {
  const TGIFFormatVersion v = FImage ? FImage->RequiredVersion() : Version();
  if (v == fvUnknown) RaiseGIFError("Unsupported GIF version");
  // Must run before the descriptor is built, because Packed goes into it and its top bit decides
  // whether the table follows.
  Prepare();
  Stream->WriteBuffer(v == fv87a ? "GIF87a" : "GIF89a", 6);
  uint8_t d[7] = {uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8), Packed,
                  BackgroundColorIndex, AspectRatio};
  Stream->WriteBuffer(d, 7);
  if (Packed & 0x80) FColorMap->SaveToStream(Stream);
}

void TGIFHeader::LoadFromStream(TStream* Stream) {
  const int64_t start = Stream->Position();
  char sig[6];
  ReadExact(Stream, sig, 6);
  auto isGif = [&sig] {
    return std::toupper(uint8_t(sig[0])) == 'G' && std::toupper(uint8_t(sig[1])) == 'I' &&
           std::toupper(uint8_t(sig[2])) == 'F';
  };
  // A second try four bytes on accepts a GIF behind a four-byte prefix. The version digits are not
  // checked.
  if (!isGif()) {
    Stream->SetPosition(start + 4);
    ReadExact(Stream, sig, 6);
    if (!isGif()) RaiseGIFError("Invalid GIF signature");
  }
  uint8_t d[7];
  ReadExact(Stream, d, 7);
  Width = uint16_t(d[0] | (d[1] << 8));
  Height = uint16_t(d[2] | (d[3] << 8));
  Packed = d[4];
  BackgroundColorIndex = d[5];
  AspectRatio = d[6];
  // The low three bits give the entry count: 0 means 2, 7 means 256. Without a table, the map of
  // an earlier load is cleared.
  if (Packed & 0x80)
    FColorMap->LoadFromStream(Stream, 2 << (Packed & 7));
  else
    FColorMap->Clear();
}

}  // namespace AnimGIF
