// VxGIF::TGIFImage: model, reading and frame decoding.
#include "pictures/VxGIF.h"

#include <algorithm>
#include <cstring>

#include "pictures/GifLzw.h"
#include "pictures/VxGIFConst.h"
#include "platform/vcl/GifLimits.h"
#include "platform/winapi/WinBase.h"

namespace VxGIF {

// When true, a data block cut off by the end of the input only marks its frame Corrupted; when
// false, ReadGIF throws for it. The raster decoder is given the same setting.
bool TolerateCorruptGIF = true;
// Stays 0 until VxGIFStartup registers the format.
TClipboardFormat GIFClipboardFormat = 0;

namespace vxgif_read {

// Largest frame the class decodes (pixels).
constexpr uint64_t kMaxFramePixels = uint64_t(1) << 26;

// The input as a buffer. Soft reads give 0 past the end (the signature, the
// screen descriptor, the global table and extensions are read that way);
// hard reads fail with "Stream read error".
struct Cursor {
  // Borrowed, not owned: the buffer must outlive the cursor. The methods below never move pos past
  // size.
  const uint8_t* p = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool Exhausted() const { return pos >= size; }
  size_t Left() const { return pos < size ? size - pos : 0; }
  uint8_t Soft() { return pos < size ? p[pos++] : uint8_t(0); }
  void SoftBytes(uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = Soft();
  }
  void Hard(uint8_t* dst, size_t n) {
    // Checked before copying, so a failed read leaves both dst and pos as they were.
    if (Left() < n) throw EReadError(vxgifmsg::sStreamReadError);
    std::memcpy(dst, p + pos, n);
    pos += n;
  }
};

inline uint16_t LE16(const uint8_t* b) { return uint16_t(b[0] | (b[1] << 8)); }
inline uint32_t LE32(const uint8_t* b) { return uint32_t(LE16(b)) | (uint32_t(LE16(b + 2)) << 16); }

// Reads length-prefixed blocks up to a zero length or the end of the input, one string per block.
// A block that states more bytes than remain is kept with those that do, so this never throws for
// short input.
std::unique_ptr<TStringList> ReadSubBlockStrings(Cursor& c) {
  auto list = std::make_unique<TStringList>();
  while (!c.Exhausted()) {
    uint8_t len = c.Soft();
    if (len == 0) break;
    size_t n = std::min<size_t>(len, c.Left());
    list->Add(std::string(reinterpret_cast<const char*>(c.p + c.pos), n));
    c.pos += n;
  }
  return list;
}

// Expects the '!' to be consumed already and starts at the label. Header keeps the block's leading
// size byte at index 0, so the fields proper start at index 1.
std::unique_ptr<TExtension> ReadGIFExtension(Cursor& c) {
  uint8_t label = c.Soft();
  auto ext = std::make_unique<TExtension>();
  auto header = [&](size_t n) {
    ext->Header.resize(n);
    c.SoftBytes(reinterpret_cast<uint8_t*>(ext->Header.data()), n);
  };
  switch (label) {
    case 0xF9:
      ext->Kind = ekGraphicControl;
      // Size byte, flags, two delay bytes, transparent index and terminator. The terminator is
      // part of the six, so no sub-blocks are read afterwards.
      header(6);
      break;
    case 0xFE:
      ext->Kind = ekComment;
      ext->Data = ReadSubBlockStrings(c);
      break;
    case 0x01:
      ext->Kind = ekPlainText;
      header(13);
      ext->Data = ReadSubBlockStrings(c);
      break;
    case 0xFF:
      ext->Kind = ekApplication;
      // The size byte and 11 identifier bytes; the sub-blocks that follow go to Data.
      header(12);
      ext->Data = ReadSubBlockStrings(c);
      break;
    default:
      throw EInvalidGraphicOperation(Format(vxgifmsg::sGIFUndefinedExtension, {int(label)}));
  }
  return ext;
}

bool IsLoopExtension(const TExtension& e) {
  if (e.Kind != ekApplication || !e.Data || e.Data->Count() < 1 || e.Header.size() < 12) return false;
  // The identifier is judged only within the 11 stored identifier bytes.
  const size_t blockSize = uint8_t(e.Header[0]);
  if (blockSize < 11) return false;
  const std::string id = e.Header.substr(1, 11);
  if (id != "NETSCAPE2.0" && id != "ANIMEXTS1.0") return false;
  const std::string first = e.Data->Get(0);
  // ReadGIF takes the loop count from bytes 1 and 2 of this block without checking again, so the
  // length test here has to stay.
  return first.size() >= 3 && uint8_t(first[0]) == 1;
}

using ExtensionList = std::vector<std::unique_ptr<TExtension>>;

// A palette of the Count four-byte entries (blue, green, red, reserved) of a
// DIB colour table.
HPALETTE DibPalette(const uint8_t* table, int count) {
  PALETTEENTRY entries[256];
  // DIB entries are blue first while PALETTEENTRY is red first, hence the reversed indices. count
  // must not exceed 256, the size of the local array.
  for (int i = 0; i < count; ++i) entries[i] = PALETTEENTRY{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(count));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(count);
  std::memcpy(lp->palPalEntry, entries, sizeof(PALETTEENTRY) * size_t(count));
  return CreatePalette(lp);
}

// The DIB bit count of a frame whose indices have BitsPerPixel bits.
int FrameBitCount(int BitsPerPixel) {
  if (BitsPerPixel == 1) return 1;
  if (BitsPerPixel >= 2 && BitsPerPixel <= 4) return 4;
  if (BitsPerPixel >= 5 && BitsPerPixel <= 8) return 8;
  throw EInvalidGraphicOperation(vxgifmsg::sGIFWrongColors);
}

// A frame must have an area within the decoding limit. Its size is not
// judged by the raster's length: data that ends early with the End code
// leaves the rest of the frame at index 0, whatever the frame's size.
void CheckFrameSize(const TGIFItem& Item) {
  // Multiplied in 64 bits, because two large sides overflow 32. The limit itself is allowed: 8192
  // x 8192 is exactly 2^26 pixels.
  const uint64_t pixels = uint64_t(std::max(Item.Width, 0)) * uint64_t(std::max(Item.Height, 0));
  if (Item.Width <= 0 || Item.Height <= 0 || pixels > kMaxFramePixels)
    throw EInvalidGraphicOperation(vxgifmsg::sGIFInvalidData);
}

// The Count entries of a DIB colour table (blue, green, red, reserved) for
// a frame's colours: grey past the end of the frame's table.
void DibColorTable(const TGIFPaletteRec& Table, int Count, uint8_t* Out) {
  for (int i = 0; i < Count; ++i) {
    uint8_t* e = Out + 4 * i;
    if (i < Table.Count) {
      e[0] = Table.Colors[i][2];
      e[1] = Table.Colors[i][1];
      e[2] = Table.Colors[i][0];
      e[3] = 0;
    } else {
      e[0] = e[1] = e[2] = e[3] = 128;
    }
  }
}

}  // namespace vxgif_read

using namespace vxgif_read;

TColor PaletteColor(const TGIFPaletteRec& Table, int32_t Index) {
  // The mask keeps the lookup inside the 256 entries, so -1 reads entry 255. Table.Count is not
  // consulted here; callers that care compare the index first.
  const uint8_t* c = Table.Colors[Index & 0xFF];
  return TColor(RGB(c[0], c[1], c[2]));
}

// Returns the lowest matching index when a colour occurs twice, and -1 for clNone or a colour not
// in the table. System colours are resolved to RGB before comparing.
int32_t FindPaletteIndex(const TGIFPaletteRec& Table, TColor Color) {
  if (Color == clNone) return -1;
  const COLORREF rgb = COLORREF(ColorToRGB(Color)) & 0xFFFFFF;
  for (int32_t i = 0; i < Table.Count && i < 256; ++i)
    if (RGB(Table.Colors[i][0], Table.Colors[i][1], Table.Colors[i][2]) == rgb) return i;
  return -1;
}

// The smallest width from 1 to 8 that can index Count colours: 5 gives 3, 16 gives 4, 0 gives 1
// and anything above 256 gives 8.
int32_t ColorCountToBits(int32_t Count) {
  int32_t b = 1;
  while (b < 8 && (1 << b) < Count) ++b;
  return b;
}

// Unlike ColorCountToBits this accepts exact powers of two only: 16 gives 4, while 5 throws.
int32_t BitsForColorCount(int32_t Count) {
  for (int32_t b = 1; b <= 8; ++b)
    if ((1 << b) == Count) return b;
  throw EInvalidGraphicOperation(vxgifmsg::sGIFWrongColors);
}

// The comment list exists from the start, so ReadGIF can use it without a null check.
TGIFData::TGIFData() : Comment(std::make_unique<TStringList>()) {}

void TExtension::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TExtension*>(Source)) {
    if (src == this) return;
    Kind = src->Kind;
    Header = src->Header;
    if (src->Data) {
      if (!Data) Data = std::make_unique<TStringList>();
      // The lines are copied into this extension's own list, so the two objects never share one.
      Data->Assign(src->Data.get());
    }
    return;
  }
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------- frames

TGIFFrame::TGIFFrame(TGIFImage* AOwner) : FOwner(AOwner) { ClearFrame(); }

TGIFFrame::~TGIFFrame() = default;

void TGIFFrame::ClearFrame() {
  // A new item replaces the old one instead of emptying it, so another holder of the shared
  // pointer keeps its raster intact.
  RasterItem = std::make_shared<TGIFItem>();
  Grayscale = false;
  Corrupted = false;
  TransparentColor = clNone;
  Left = Top = 0;
  Interlaced = false;
  LocalColors = false;
  Delay = 0;
  Disposal = 0;
}

// Decodes on first use and caches the result; a non-empty FBitmap is returned as it stands,
// whatever RasterItem holds. A frame without raster data yields an empty bitmap. The frame keeps
// ownership of the returned pointer, and decoding errors reach the caller.
TBitmap* TGIFFrame::Bitmap() {
  if (FBitmap && !FBitmap->Empty()) return FBitmap.get();
  FBitmap = std::make_unique<TBitmap>();
  if (RasterItem->RasterData && RasterItem->RasterData->Size() > 0) {
    const int bits = FrameBitCount(RasterItem->BitsPerPixel);
    uint8_t table[4 * 256];
    DibColorTable(RasterItem->ColorTable, 1 << bits, table);
    if (bits == 1) {
      std::unique_ptr<TMemoryStream> dib = DecodeToDIB();
      FBitmap->LoadFromStream(dib.get());
    } else {
      // 4- and 8-bit frames end as device bitmaps: the indices are expanded
      // through the palette as they are placed, straight into a 32-bit one.
      TGIFItem& item = *RasterItem;
      CheckFrameSize(item);
      // The decoder looks up 256 possible indices, but a 4-bit frame fills only the first 16 here;
      // the rest stay 0.
      uint32_t colors[256] = {};
      for (int i = 0; i < (1 << bits); ++i) {
        const uint8_t* q = table + 4 * i;
        // Packs blue into the low byte and sets the top byte to 255, so pure red becomes
        // 0xFFFF0000. The table's reserved byte is ignored.
        colors[i] = uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) | 0xFF000000u;
      }
      auto whole = VclGraphics::NewImageForOverwrite(item.Width, item.Height, 32, false, {}, bmDIB);
      giflzw::RasterTarget target;
      target.pixels = whole->Bits;
      target.width = item.Width;
      target.height = item.Height;
      target.bitCount = 32;
      target.stride = size_t(whole->Stride);
      target.colors = colors;
      const TIEGIFFrameSize kept = DecodeRaster(target);
      if (kept.Width != item.Width || kept.Height != item.Height) {
        // The frame cut to what the screen shows of it or the data reached:
        // its top rows from their left ends.
        auto cut = VclGraphics::NewImageForOverwrite(kept.Width, kept.Height, 32, false, {}, bmDIB);
        // Both images are addressed from the top through Row, so the row numbers match without the
        // flip that DecodeToDIB needs.
        for (int32_t y = 0; y < kept.Height && !cut->Empty(); ++y)
          std::memcpy(cut->Row(y), whole->Row(y), size_t(kept.Width) * 4);
        whole = std::move(cut);
      }
      FBitmap->NewImage(std::move(whole));
    }
    // Every frame but a black-and-white one becomes a device bitmap that
    // keeps the frame's colour table as its palette.
    if (!FBitmap->Monochrome()) {
      FBitmap->SetHandleType(bmDDB);
      FBitmap->SetPalette(DibPalette(table, 1 << bits));
    }
  }
  return FBitmap.get();
}

int32_t TGIFFrame::Width() {
  // Answers 0 without creating a bitmap when there is nothing to decode. Otherwise the size is
  // that of the decoded bitmap, which can be smaller than RasterItem's when the frame was cut, and
  // asking for it may trigger the decoding.
  if (!FBitmap && !(RasterItem->RasterData && RasterItem->RasterData->Size() > 0)) return 0;
  return Bitmap()->Width();
}

int32_t TGIFFrame::Height() {
  if (!FBitmap && !(RasterItem->RasterData && RasterItem->RasterData->Size() > 0)) return 0;
  return Bitmap()->Height();
}

// Common decoding step of Bitmap and DecodeToDIB. It fills Target at the full frame size and
// returns the size worth keeping; the caller does the cutting.
TIEGIFFrameSize TGIFFrame::DecodeRaster(const giflzw::RasterTarget& Target) {
  TGIFItem& item = *RasterItem;
  const auto* raster = static_cast<const uint8_t*>(item.RasterData ? item.RasterData->Memory() : nullptr);
  const size_t rasterSize = item.RasterData ? size_t(item.RasterData->Size()) : 0;
  TGIFImage* owner = FOwner;
  giflzw::ProgressFn progress;
  // Without a listener progress stays an empty function, which is what the decoder then receives.
  if (owner && owner->OnProgress)
    progress = [owner](int stage, int percent, const char* msg) { owner->GIFProgress(stage, percent, msg); };
  int64_t decoded = 0;
  const bool corrupt = giflzw::DecodeGIFRaster(raster, rasterSize, Target, item.BitsPerPixel, Interlaced,
                                               TolerateCorruptGIF, progress, &decoded);
  // Combined with the old value so that a flag set while reading the file survives a decode that
  // reports no corruption.
  Corrupted = Corrupted || corrupt;
  // Data that ended early (with its end code) keeps what the screen shows
  // of the frame or what the data reached.
  return IEGIFKeptFrame(FOwner ? FOwner->ScreenWidth : 0, FOwner ? FOwner->ScreenHeight : 0, Left, Top, item.Width,
                        item.Height, decoded, Interlaced);
}

// Builds a complete BMP file in memory: 14-byte file header, 40-byte info header, colour table,
// then bottom-up index rows. The caller owns the stream, which is positioned at its start.
std::unique_ptr<TMemoryStream> TGIFFrame::DecodeToDIB() {
  TGIFItem& item = *RasterItem;
  const int bitCount = FrameBitCount(item.BitsPerPixel);
  CheckFrameSize(item);

  const int colors = 1 << bitCount;
  // Rows are rounded up to 4 bytes: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 = 2 words, so
  // 8 bytes.
  const size_t rowBytes = ((size_t(item.Width) * size_t(bitCount) + 31) / 32) * 4;
  const size_t pixelBytes = rowBytes * size_t(item.Height);
  // The pixels start after 54 header bytes and the table: 62 for 1 bit, 118 for 4 bits and 1078
  // for 8 bits.
  const uint32_t offset = uint32_t(54 + 4 * colors);
  std::vector<uint8_t> head(offset, 0);
  uint8_t* h = head.data();
  auto put16 = [](uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); };
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, uint32_t(pixelBytes + offset));
  put32(h + 10, offset);
  put32(h + 14, 40);
  put32(h + 18, uint32_t(item.Width));
  // A positive height marks the rows as bottom-up, the order the decoder writes.
  put32(h + 22, uint32_t(item.Height));
  put16(h + 26, 1);
  put16(h + 28, uint16_t(bitCount));
  put32(h + 34, uint32_t(pixelBytes));
  DibColorTable(item.ColorTable, colors, h + 54);
  auto stream = std::make_unique<TMemoryStream>();
  stream->SetSize(int64_t(offset + pixelBytes));
  auto* mem = static_cast<uint8_t*>(stream->Memory());
  std::memcpy(mem, head.data(), offset);
  // The decoder needs cleared rows for index targets; pixels the data does not reach then stay at
  // index 0.
  std::memset(mem + offset, 0, pixelBytes);
  giflzw::RasterTarget target;
  target.pixels = mem + offset;
  target.width = item.Width;
  target.height = item.Height;
  target.bitCount = bitCount;
  target.stride = rowBytes;
  const TIEGIFFrameSize kept = DecodeRaster(target);
  // The DIB is cut to the kept frame, its top rows (the last ones of the
  // bottom-up DIB) from their left ends.
  if (kept.Width != item.Width || kept.Height != item.Height) {
    const size_t keptRow = ((size_t(kept.Width) * size_t(bitCount) + 31) / 32) * 4;
    const size_t keptBytes = keptRow * size_t(kept.Height);
    auto cut = std::make_unique<TMemoryStream>();
    cut->SetSize(int64_t(offset + keptBytes));
    auto* out = static_cast<uint8_t*>(cut->Memory());
    std::memcpy(out, mem, offset);
    // The copied header still describes the whole frame, so file size, width, height and pixel
    // byte count are replaced.
    put32(out + 2, uint32_t(keptBytes + offset));
    put32(out + 18, uint32_t(kept.Width));
    put32(out + 22, uint32_t(kept.Height));
    put32(out + 34, uint32_t(keptBytes));
    // Bytes that hold pixels, without the padding: 3 pixels at 4 bits use 2 bytes of a 4-byte row,
    // and the remaining 2 stay zero.
    const size_t used = (size_t(kept.Width) * size_t(bitCount) + 7) / 8;
    for (int32_t y = 0; y < kept.Height; ++y) {
      // GIF row y: row kept.Height - 1 - y of the cut DIB, item.Height - 1 - y of the whole one.
      uint8_t* d = out + offset + size_t(kept.Height - 1 - y) * keptRow;
      std::memset(d, 0, keptRow);
      // The source row counts from item.Height because both DIBs are bottom-up. With 2 of 5 rows
      // kept, GIF row 0 moves from stored row 4 to stored row 1.
      std::memcpy(d, mem + offset + size_t(item.Height - 1 - y) * rowBytes, used);
    }
    stream = std::move(cut);
  }
  stream->SetPosition(0);
  return stream;
}

// Searches from the back, so the last comment extension is the one used. With Create false a frame
// without a comment gives null; otherwise an empty one is appended. The frame owns the returned
// list.
TStringList* TGIFFrame::FrameComment(bool Create) {
  if (Extensions) {
    for (auto it = Extensions->rbegin(); it != Extensions->rend(); ++it) {
      if ((*it)->Kind == ekComment) {
        if (!(*it)->Data) (*it)->Data = std::make_unique<TStringList>();
        return (*it)->Data.get();
      }
    }
  }
  if (!Create) return nullptr;
  if (!Extensions) Extensions = std::make_unique<ExtensionList>();
  auto ext = std::make_unique<TExtension>();
  ext->Kind = ekComment;
  ext->Data = std::make_unique<TStringList>();
  // Taken before the move below, which leaves ext null; the list itself stays where it is on the
  // heap.
  TStringList* lines = ext->Data.get();
  Extensions->push_back(std::move(ext));
  return lines;
}

void TGIFFrame::SetFrameComment(TStrings* Lines) { FrameComment(true)->Assign(Lines); }

// ---------------------------------------------------------------- the image

TGIFImage::TGIFImage() {
  Clear();
  SetTransparent(true);
}

TGIFImage::~TGIFImage() {
  // Detached first, so that no handler is called on an image already being taken apart.
  OnChange = nullptr;
  FreeFrames();
  FData.reset();
}

void TGIFImage::FreeFrames() { FFrames.clear(); }

void TGIFImage::Clear() {
  // Replaced, not emptied: Equals compares this pointer, and another image sharing the old data
  // must keep it.
  FData = std::make_shared<TGIFData>();
  FreeFrames();
  ActiveFrame = -1;
  BackgroundColor = clNone;
  LoopCount = 1;
  LoopAnimation = false;
  Version = 0;
}

// Strict about its range, unlike ActiveBitmap, which falls back to frame 0 when ActiveFrame is out
// of range.
TGIFFrame* TGIFImage::Frames(int32_t Index) const {
  if (Index < 0 || Index >= FrameCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FFrames[size_t(Index)].get();
}

// Judged by a single frame, the active one or frame 0 when ActiveFrame is negative, and without
// decoding: raster data that has not been decoded yet counts as content.
bool TGIFImage::Empty() const {
  if (FFrames.empty()) return true;
  const int32_t i = std::max(ActiveFrame, 0);
  if (i >= FrameCount()) return true;
  const TGIFFrame* f = FFrames[size_t(i)].get();
  if (f->FBitmap && !f->FBitmap->Empty()) return false;
  return !(f->RasterItem->RasterData && f->RasterItem->RasterData->Size() > 0);
}

int32_t TGIFImage::Width() const {
  // A negative ActiveFrame gives 0 here although Empty looks at frame 0 in that case. Past this
  // test, Bitmap may decode the frame and throw.
  if (Empty() || ActiveFrame < 0 || ActiveFrame >= FrameCount()) return 0;
  return FFrames[size_t(ActiveFrame)]->Bitmap()->Width();
}

int32_t TGIFImage::Height() const {
  if (Empty() || ActiveFrame < 0 || ActiveFrame >= FrameCount()) return 0;
  return FFrames[size_t(ActiveFrame)]->Bitmap()->Height();
}

void TGIFImage::SetWidth(int32_t) { throw EInvalidGraphicOperation(vxgifmsg::sGIFCannotResize); }
void TGIFImage::SetHeight(int32_t) { throw EInvalidGraphicOperation(vxgifmsg::sGIFCannotResize); }

HPALETTE TGIFImage::Palette() {
  if (FFrames.empty()) return HPALETTE{};
  return ActiveBitmap()->Palette();
}

// Needs both the image's own setting and at least one frame with a transparent colour.
bool TGIFImage::Transparent() const {
  if (!FTransparent) return false;
  for (const auto& f : FFrames)
    if (f->TransparentColor != clNone) return true;
  return false;
}

bool TGIFImage::Equals(TGraphic* Graphic) {
  auto* other = dynamic_cast<TGIFImage*>(Graphic);
  // Compares identity, not content: two images loaded separately from the same bytes each get
  // their own FData and are not equal.
  return other && other->FData == FData;
}

TBitmap* TGIFImage::ActiveBitmap() {
  if (!FFrames.empty()) {
    const int32_t i = (ActiveFrame >= 0 && ActiveFrame < FrameCount()) ? ActiveFrame : 0;
    return FFrames[size_t(i)]->Bitmap();
  }
  // An image without frames is given one made from an empty bitmap, so the caller still gets a
  // bitmap to work with. The call therefore changes the image.
  ActiveFrame = 0;
  TBitmap empty;
  AddFrame(&empty);
  return FFrames[0]->Bitmap();
}

void TGIFImage::UpdateScreenSize() {
  int32_t w = 0, h = 0;
  for (const auto& f : FFrames) {
    // The screen must reach each frame's right edge: Left 10 and width 50 need 60. Width and
    // Height may decode the frame, so this can be slow or throw.
    w = std::max(w, f->Width() + f->Left);
    h = std::max(h, f->Height() + f->Top);
  }
  // Clamped before narrowing, as 70000 would otherwise wrap to 4464.
  ScreenWidth = uint16_t(std::clamp(w, 0, 65535));
  ScreenHeight = uint16_t(std::clamp(h, 0, 65535));
}

void TGIFImage::GIFProgress(int Stage, int Percent, const std::string& Msg) {
  if (OnProgress) OnProgress(this, Stage, uint8_t(std::clamp(Percent, 0, 100)), false, TRect(), Msg);
}

void TGIFImage::LoadFromStream(TStream* Stream) { ReadGIF(Stream->Size() - Stream->Position(), Stream, true); }

// The streamed form puts a 32-bit little-endian byte count ahead of the GIF data; LoadFromStream
// instead takes the rest of the stream.
void TGIFImage::ReadData(TStream* Stream) {
  int32_t length = Stream->ReadI32LE();
  ReadGIF(length, Stream, true);
}

// Clears the image, buffers the input, then parses header, extensions and frames from memory.
// Rasters are stored undecoded; only frame 0 is decoded, when asked. A length of zero or less
// leaves a cleared image. After an exception the old content is gone, frames read before the error
// may remain, and Changed has not been called.
void TGIFImage::ReadGIF(int64_t Length, TStream* Stream, bool DecodeFrame0) {
  Clear();
  std::vector<uint8_t> buffer;
  if (Length > 0) {
    const int64_t left = Stream->Size() - Stream->Position();
    // Tested before the buffer is sized, so a wrong length prefix does not cause a huge
    // allocation.
    if (Length > left) throw EReadError(vxgifmsg::sStreamReadError);
    buffer.resize(size_t(Length));
    Stream->ReadBuffer(buffer.data(), Length);
  }
  if (!buffer.empty()) {
    Cursor c{buffer.data(), buffer.size(), 0};
    uint8_t sig[6];
    // Input shorter than the signature is filled with zeros and so fails the comparison below.
    c.SoftBytes(sig, 6);
    auto lower = [](uint8_t ch) { return char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); };
    std::string s, v;
    for (int i = 0; i < 3; ++i) s += lower(sig[i]);
    for (int i = 3; i < 6; ++i) v += lower(sig[i]);
    if (s != "gif") throw EInvalidGraphicOperation(vxgifmsg::sGIFUnknownVersion);
    if (v == "87a") Version = 1;
    else if (v == "89a") Version = 2;
    else throw EInvalidGraphicOperation(vxgifmsg::sGIFUnknownVersion);

    uint8_t sd[7];
    c.SoftBytes(sd, 7);
    ScreenWidth = LE16(sd);
    ScreenHeight = LE16(sd + 2);
    const uint8_t packed = sd[4];
    const uint8_t bgIndex = sd[5];
    FData->AspectRatio = sd[6];
    // For example, 0xF7 has the global table flag set, 8 bits per pixel (7 + 1), thus 256 colours,
    // and a colour resolution of 8.
    FData->BitsPerPixel = uint8_t((packed & 7) + 1);
    FData->ColorResolution = uint8_t(((packed >> 4) & 7) + 1);
    if (packed & 0x80) {
      FData->ColorTable.Count = 1 << FData->BitsPerPixel;
      for (int i = 0; i < FData->ColorTable.Count; ++i) c.SoftBytes(FData->ColorTable.Colors[i], 3);
      if (bgIndex < FData->ColorTable.Count) BackgroundColor = PaletteColor(FData->ColorTable, bgIndex);
    }

    uint8_t intro = c.Soft();
    // Each turn gathers a run of extensions and then handles what follows it: an image, or the end
    // of the blocks.
    while (intro != 0 && intro != ';' && !c.Exhausted()) {
      ExtensionList run;
      while (intro == '!') {
        std::unique_ptr<TExtension> ext = ReadGIFExtension(c);
        // A graphic control block applies to the next thing drawn. Plain text is such a thing, so
        // what was gathered before it must not pass to the following image.
        if (ext->Kind == ekPlainText) run.clear();
        if (ext->Kind == ekPlainText || ext->Kind == ekApplication) {
          if (IsLoopExtension(*ext)) {
            LoopAnimation = true;
            const std::string first = ext->Data->Get(0);
            // Little-endian count after the leading 1: bytes 1, 5, 0 give 5, and 1, 255, 255 give
            // 65535, which is limited to 30000.
            LoopCount = uint16_t(std::min(uint8_t(first[1]) + 256 * uint8_t(first[2]), 30000));
          }
        } else {
          run.push_back(std::move(ext));
        }
        // The end of the input is treated as a trailer, which ends both this loop and the outer
        // one.
        intro = c.Exhausted() ? uint8_t(';') : c.Soft();
      }
      if (intro == ',') {
        auto frame = std::make_unique<TGIFFrame>(this);
        // The width for a frame that uses the global table; a local table overwrites it below.
        if (FData->ColorTable.Count > 0) frame->RasterItem->BitsPerPixel = uint8_t(ColorCountToBits(FData->ColorTable.Count));
        if (!run.empty()) frame->Extensions = std::make_unique<ExtensionList>(std::move(run));
        TGIFFrame* f = frame.get();
        TGIFItem& item = *f->RasterItem;
        try {
          // Image descriptor and raster, copied as read.
          uint8_t d[9];
          c.Hard(d, 9);
          f->Interlaced = (d[8] & 0x40) != 0;
          if (d[8] & 0x80) {
            item.BitsPerPixel = uint8_t((d[8] & 7) + 1);
            f->LocalColors = true;
            item.ColorTable.Count = 1 << item.BitsPerPixel;
            c.Hard(&item.ColorTable.Colors[0][0], size_t(item.ColorTable.Count) * 3);
          } else {
            f->LocalColors = false;
            item.ColorTable = TGIFPaletteRec{};
          }
          item.RasterData = std::make_unique<TMemoryStream>();
          uint8_t codeSize;
          c.Hard(&codeSize, 1);
          // The raster is stored as DecodeGIFRaster expects it: code size byte, then each block
          // with its length byte, then the zero terminator.
          item.RasterData->WriteBuffer(&codeSize, 1);
          while (!c.Exhausted()) {
            uint8_t len = c.Soft();
            // Neither the length nor the partial data of a cut block is stored, so the raster then
            // holds whole blocks only.
            if (len > c.Left()) {
              f->Corrupted = true;
              break;
            }
            item.RasterData->WriteBuffer(&len, 1);
            if (len == 0) break;
            item.RasterData->WriteBuffer(c.p + c.pos, len);
            c.pos += len;
          }
          if (f->Corrupted && !TolerateCorruptGIF) throw EReadError(vxgifmsg::sStreamReadError);
          int32_t w = LE16(d + 4), h = LE16(d + 6);
          // A side stated as 0 takes the size of the logical screen.
          if (w == 0) w = ScreenWidth;
          if (h == 0) h = ScreenHeight;
          f->Left = LE16(d);
          f->Top = LE16(d + 2);
          // A frame must lie within the largest logical screen a file can state.
          if (f->Left + w > 65535 || f->Top + h > 65535) throw EInvalidGraphicOperation(vxgifmsg::sGIFInvalidData);
          // Nor may it take more than a picture may, or, when large, more
          // than its own data can describe.
          if (!IEGIFFrameAllowed(int64_t(w) * h, [&] { return item.RasterData->Size(); }))
            throw EInvalidGraphicOperation(vxgifmsg::sGIFInvalidData);
          item.Width = w;
          item.Height = h;
          item.DescriptorFlags = d[8];
          // Must come before the extensions are applied, since the transparent index is looked up
          // in this table.
          if (!f->LocalColors) item.ColorTable = FData->ColorTable;
          f->Delay = 0;
          if (f->Extensions) {
            // With several graphic controls the last one decides the disposal, while the longest
            // delay wins.
            for (const auto& e : *f->Extensions) {
              if (e->Kind != ekGraphicControl || e->Header.size() < 6) continue;
              const auto* hb = reinterpret_cast<const uint8_t*>(e->Header.data());
              if (hb[1] & 1) {
                // An index outside the table is ignored and leaves the transparent colour
                // unchanged.
                if (hb[4] < item.ColorTable.Count) f->TransparentColor = PaletteColor(item.ColorTable, hb[4]);
              } else {
                f->TransparentColor = clNone;
              }
              // File delays are hundredths of a second and Delay is in milliseconds: 10 becomes
              // 100, and 7000 is capped at 65535.
              f->Delay = uint16_t(std::max<int>(f->Delay, std::min(LE16(hb + 2) * 10, 65535)));
              f->Disposal = uint8_t((hb[1] >> 2) & 7);
            }
          }
        } catch (...) {
          item.RasterData.reset();
          throw;
        }
        FFrames.push_back(std::move(frame));
        if (c.Exhausted()) {
          intro = ';';
        } else {
          // Stray zero bytes between blocks are skipped. Another unknown byte becomes 0, which
          // ends the parsing without an error, so trailing rubbish after a frame does not spoil
          // the file.
          intro = c.Soft();
          while (intro == 0 && !c.Exhausted()) intro = c.Soft();
          if (intro != '!' && intro != ',' && intro != ';') intro = 0;
        }
      } else {
        // Extensions with no image after them: their comments become the image's comment,
        // separated by blank lines, unless it already has one. An unknown byte with no such run
        // before it is an error.
        if (FData->Comment->Count() == 0 && !run.empty()) {
          for (const auto& e : run) {
            if (e->Kind != ekComment || !e->Data) continue;
            if (FData->Comment->Count() > 0) FData->Comment->Add("\r\n\r\n");
            FData->Comment->AddStrings(e->Data.get());
          }
        } else if (intro != 0 && intro != ';') {
          throw EReadError(vxgifmsg::sStreamReadError);
        }
      }
    }
    if (!FFrames.empty()) {
      ActiveFrame = 0;
      // Decoding the first frame now makes bad raster data fail the load instead of a later paint.
      if (DecodeFrame0) {
        try {
          FFrames[0]->Bitmap();
        } catch (...) {
          // The broken frame is dropped and no frame is active, so later calls do not try to
          // decode it again.
          FFrames.erase(FFrames.begin());
          ActiveFrame = -1;
          throw;
        }
      }
    }
  }
  // Notified last, when frames and ActiveFrame are settled, because a handler may query the image.
  Changed(this);
}

}  // namespace VxGIF

void VxGIF::VxGIFStartup() {
  // The format number must be known before the picture class is registered for it below.
  GIFClipboardFormat = TClipboardFormat(RegisterClipboardFormat("GIF Image"));
  TPicture::RegisterFileFormat("gif", vxgifmsg::sGIFDescription, GraphicClassOf<TGIFImage>());
  TPicture::RegisterClipboardFormat(GIFClipboardFormat, GraphicClassOf<TGIFImage>());
}
