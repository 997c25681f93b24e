// VxGIF::TGIFImage writing: frames encoded from their bitmaps, graphic
// control extensions prepared, and the GIF stream assembled in memory.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "components/VxGraph.h"
#include "pictures/GifLzw.h"
#include "pictures/VxGIF.h"
#include "pictures/VxGIFConst.h"

namespace VxGIF {

namespace vxgif_write {

// Turns the frames of a GIF image into a complete file and hands it to a stream. WriteGIF drives
// the work: EncodeFrames first gives raster data to the frames that have none, through
// EncodeBitmap and, for bitmaps not in a palette format, EncodeDIB; both end in EncodeRows. That
// step can also change the global colour table, the screen size and the version, so it has to
// finish before the header is written. Extensions, descriptors and colour tables are then gathered
// in one buffer, and the rasters are slipped in between its pieces on output.
void WriteSubBlockStrings(TStream* s, const TStringList* list) {
  if (list) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      const std::string str = list->Get(i);
      if (str.empty()) continue;
      const uint8_t n = uint8_t(std::min<size_t>(str.size(), 255));
      s->WriteU8(n);
      s->WriteBuffer(str.data(), n);
    }
  }
  s->WriteU8(0);
}

void WriteExtensionList(TStream* s, const std::vector<std::unique_ptr<TExtension>>& list) {
  // Indexed by the extension kind, so the order of the labels has to follow the values of the kind
  // enumeration; the mask below keeps the index within the four entries.
  static const uint8_t kLabels[4] = {0xF9, 0x01, 0xFF, 0xFE};
  for (const auto& e : list) {
    s->WriteU8(0x21);
    s->WriteU8(kLabels[e->Kind & 3]);
    // Works on a copy, cut or zero-filled to the fixed size of the block, so a header string of
    // another length cannot shift the bytes that follow it.
    auto header = [&](size_t n) {
      std::string h = e->Header;
      h.resize(n, '\0');
      s->WriteBuffer(h.data(), int64_t(n));
    };
    switch (e->Kind) {
      // The six bytes already hold the size byte, four data bytes and the closing zero, so no
      // sub-blocks follow as they do for the other kinds.
      case ekGraphicControl: header(6); break;
      case ekPlainText:
        header(13);
        WriteSubBlockStrings(s, e->Data.get());
        break;
      case ekApplication:
        header(12);
        WriteSubBlockStrings(s, e->Data.get());
        break;
      default: WriteSubBlockStrings(s, e->Data.get()); break;
    }
  }
}

inline uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

}  // namespace vxgif_write

using namespace vxgif_write;

// Brings the frame's graphic control extension in line with its Delay, TransparentColor and
// Disposal. The last such extension in the list is the one updated; a new one is added just when
// there is none and a property needs it.
void TGIFFrame::PrepareGraphicControl() {
  TExtension* gc = nullptr;
  if (Extensions)
    for (auto& e : *Extensions)
      if (e->Kind == ekGraphicControl) gc = e.get();
  if (!gc && (Delay > 0 || TransparentColor != clNone || Disposal != 0)) {
    if (!Extensions) Extensions = std::make_unique<std::vector<std::unique_ptr<TExtension>>>();
    auto e = std::make_unique<TExtension>();
    e->Kind = ekGraphicControl;
    // The length is given explicitly because the text holds zero bytes, at which a plain C string
    // would end.
    e->Header = std::string("\x04\0\0\0\0\0", 6);
    gc = e.get();
    Extensions->push_back(std::move(e));
  }
  if (gc) {
    gc->Header.resize(6, '\0');
    auto* h = reinterpret_cast<uint8_t*>(gc->Header.data());
    // The file counts in hundredths of a second, low byte first: a Delay of 2560 gives 256, stored
    // as 0 and 1.
    const uint16_t delay = uint16_t(Delay / 10);
    h[2] = uint8_t(delay);
    h[3] = uint8_t(delay >> 8);
    // The lookup uses the frame's own colour table, which EncodeRows fills; run before encoding,
    // it would search a table that does not yet belong to the pixels.
    const int32_t index = FindPaletteIndex(RasterItem->ColorTable, TransparentColor);
    if (index >= 0) {
      h[4] = uint8_t(index);
      h[1] = uint8_t(h[1] | 1);
    } else {
      h[1] = uint8_t(h[1] & ~1);
    }
    // Bits 2 to 4 hold the disposal and the other bits stay as they were: Disposal 2 puts 8 into
    // the byte.
    h[1] = uint8_t((h[1] & ~0x1C) | ((Disposal & 7) << 2));
  }
  if (Extensions) {
    auto& list = *Extensions;
    // A comment without strings would be written as a label and a terminator with nothing between,
    // so it is dropped before the version is decided.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::unique_ptr<TExtension>& e) {
                                return e->Kind == ekComment && (!e->Data || e->Data->Count() == 0);
                              }),
               list.end());
    // Extensions belong to the 89a format, and WriteGIF writes that signature when Version is 2.
    if (!list.empty()) FOwner->Version = 2;
  }
}

namespace vxgif_write {

// Encodes bottom-up rows of 1-, 4- or 8-bit indices (stride bytes apart)
// with their colour table into the frame's raster item. Raises the encode
// error for a size a GIF cannot hold; on any failure the frame holds no
// raster data.
void EncodeRows(TGIFFrame& frame, const uint8_t* pixels, int32_t width, int32_t height, int bitCount, size_t stride,
                const TGIFPaletteRec& colors) {
  if (width <= 0 || width > 65535 || height <= 0 || height > 65535)
    throw EInvalidGraphicOperation(vxgifmsg::sGIFEncodeError);
  // WriteGIF takes the interlace bit of the image descriptor from this flag, so it must not keep a
  // value from an earlier raster.
  frame.Interlaced = false;
  TGIFItem& item = *frame.RasterItem;
  item.ColorTable = colors;
  if (!item.RasterData) item.RasterData = std::make_unique<TMemoryStream>();
  item.RasterData->Clear();
  TGIFImage* owner = frame.Owner();
  giflzw::ProgressFn progress;
  if (owner->OnProgress)
    progress = [owner](int stage, int percent, const char* msg) { owner->GIFProgress(stage, percent, msg); };
  // An abort clears the whole frame, another failure just its raster. EncodeFrames takes an empty
  // raster as not yet encoded, so a later save tries the frame again.
  try {
    giflzw::EncodeGIFRaster(*item.RasterData, pixels, width, height, bitCount, stride, false, progress);
  } catch (const EAbort&) {
    frame.ClearFrame();
    throw;
  } catch (...) {
    item.RasterData->Clear();
    throw;
  }
  item.BitsPerPixel = uint8_t(ColorCountToBits(item.ColorTable.Count));
  TGIFData* data = owner->Data();
  // The first table to arrive while the image has no global one becomes the global table and is
  // not repeated with the frame. Frames encoded later carry their own, even if it is equal.
  if (data->ColorTable.Count == 0) {
    data->ColorTable = item.ColorTable;
    data->BitsPerPixel = item.BitsPerPixel;
    frame.LocalColors = false;
  } else {
    frame.LocalColors = true;
  }
  item.Width = width;
  item.Height = height;
  // The screen grows to hold the frame and does not shrink here: with a ScreenWidth of 100, a
  // frame 80 wide at Left 40 makes it 120. The result is capped at what 16 bits hold.
  owner->ScreenWidth = uint16_t(std::min(65535, std::max<int32_t>(owner->ScreenWidth, width + frame.Left)));
  owner->ScreenHeight = uint16_t(std::min(65535, std::max<int32_t>(owner->ScreenHeight, height + frame.Top)));
}

}  // namespace vxgif_write

void TGIFFrame::EncodeBitmap() {
  if (!FBitmap || FBitmap->Empty()) throw EInvalidGraphicOperation(vxgifmsg::sGIFNoData);
  const TPixelFormat pf = FBitmap->PixelFormat();
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    // Palette bitmaps are encoded straight from their rows.
    TBitmapImage& image = FBitmap->Image();
    image.RefreshColors();
    // GDI may still hold batched drawing calls; they must reach the bitmap before its bits are
    // read directly.
    GdiFlush();
    TGIFPaletteRec colors;
    // The count follows from the depth, not from the colours stored, so each index a pixel can
    // hold has an entry: 4 bits give 16.
    colors.Count = 1 << image.BitCount;
    // Entries the bitmap does not hold stay black.
    const size_t n = std::min(image.Colors.size(), size_t(colors.Count));
    for (size_t i = 0; i < n; ++i) {
      colors.Colors[i][0] = image.Colors[i].rgbRed;
      colors.Colors[i][1] = image.Colors[i].rgbGreen;
      colors.Colors[i][2] = image.Colors[i].rgbBlue;
    }
    EncodeRows(*this, image.Bits, image.Width, image.Height, image.BitCount, size_t(image.Stride), colors);
    return;
  }
  const TColorMappingKind method = Grayscale ? cmGrayscale : DefaultColorMapping;
  std::unique_ptr<TMemoryStream> stream(ConvertBitmapToDIBStream(FBitmap.get(), pf8bit, method));
  // Set after the conversion has succeeded, and also when the default mapping was the one that
  // asked for grey.
  if (method == cmGrayscale) Grayscale = true;
  EncodeDIB(stream.get());
}

// Encodes a bitmap file held in memory. The fields are read at fixed offsets behind a 14-byte file
// header and a 40-byte info header, hence the minimum of 54 bytes.
void TGIFFrame::EncodeDIB(TMemoryStream* Stream) {
  const auto* mem = static_cast<const uint8_t*>(Stream->Memory());
  const int64_t size = Stream->Size();
  if (size < 54) throw EInvalidGraphicOperation(vxgifmsg::sGIFEncodeError);
  const uint32_t offset = LE32(mem + 10);
  const int32_t width = int32_t(LE32(mem + 18));
  int32_t height = int32_t(LE32(mem + 22));
  const uint16_t bitCount = uint16_t(mem[28] | (mem[29] << 8));
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) throw EInvalidGraphicOperation(vxgifmsg::sGIFEncodeError);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  // Rows are padded to whole 32-bit words: 10 pixels of 4 bits are 40 bits, rounded up to 2 words,
  // so 8 bytes. A negative width counts as 0 until the next check refuses it.
  const size_t stride = ((size_t(std::max(width, 0)) * bitCount + 31) / 32) * 4;
  // The offset is compared with the size first, so the subtraction after it cannot wrap around.
  if (width <= 0 || width > 65535 || height <= 0 || height > 65535 || offset > uint64_t(size) ||
      uint64_t(size) - offset < uint64_t(stride) * uint64_t(height))
    throw EInvalidGraphicOperation(vxgifmsg::sGIFEncodeError);

  TGIFPaletteRec colors;
  colors.Count = 1 << bitCount;
  // Entries the image does not store (between its header and its pixels) stay black.
  for (int i = 0; i < colors.Count; ++i) {
    const uint64_t at = 54 + 4 * uint64_t(i);
    // With an offset of 62 the entries at 54 and 58 are read, and the third, which would end at
    // 66, stops the loop.
    if (at + 4 > offset) break;
    // The bitmap stores blue, green, red and a spare byte, while the GIF table wants red first.
    colors.Colors[i][0] = mem[at + 2];
    colors.Colors[i][1] = mem[at + 1];
    colors.Colors[i][2] = mem[at];
  }
  // Declared outside the branch because pixels may point into it until EncodeRows returns.
  std::vector<uint8_t> bottomUp;
  const uint8_t* pixels = mem + offset;
  if (topDown) {
    bottomUp.resize(stride * size_t(height));
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(bottomUp.data() + size_t(height - 1 - y) * stride, pixels + size_t(y) * stride, stride);
    pixels = bottomUp.data();
  }
  EncodeRows(*this, pixels, width, height, bitCount, stride, colors);
}

// Takes two passes, since the graphic controls look up colours that encoding puts in place. Frames
// that already have raster data keep it unchanged.
void TGIFImage::EncodeFrames() {
  for (auto& f : FFrames)
    if (!f->RasterItem->RasterData || f->RasterItem->RasterData->Size() == 0) f->EncodeBitmap();
  for (auto& f : FFrames) f->PrepareGraphicControl();
}

void TGIFImage::WriteGIF(TStream* Stream, bool WithLength) {
  if (FFrames.empty()) throw EInvalidGraphicOperation(vxgifmsg::sGIFNoData);
  EncodeFrames();
  if (FData->Comment->Count() > 0) Version = 2;
  // Everything but the frames' raster data is gathered in m; the rasters are
  // written from where they are kept, each at its place between m's pieces.
  TMemoryStream m;
  // Each pair holds a position in m and the raster that belongs there; the streams stay owned by
  // their frames.
  std::vector<std::pair<int64_t, TMemoryStream*>> rasters;
  m.WriteBuffer("GIF", 3);
  m.WriteBuffer(Version == 2 ? "89a" : "87a", 3);
  UpdateScreenSize();
  m.WriteU16LE(ScreenWidth);
  m.WriteU16LE(ScreenHeight);
  const TGIFPaletteRec& global = FData->ColorTable;
  if (global.Count == 0) {
    m.WriteU8(0);
    m.WriteU8(0);
  } else {
    const int32_t bits = BitsForColorCount(global.Count);
    const int32_t bpp = std::clamp<int32_t>(FData->BitsPerPixel, 1, 8);
    // 128 announces a global table, the next three bits hold bits - 1 and the lowest three bpp -
    // 1; with both at 8 the byte is 128 + 112 + 7 = 247.
    m.WriteU8(uint8_t(128 + (bits - 1) * 16 + (bpp - 1)));
    const int32_t bg = BackgroundColor == clNone ? -1 : FindPaletteIndex(global, BackgroundColor);
    m.WriteU8(uint8_t(bg < 0 ? 0 : bg));
  }
  m.WriteU8(FData->AspectRatio);
  // A reader expects 2^bpp entries here, so the table's Count and BitsPerPixel have to agree.
  if (global.Count > 0) m.WriteBuffer(&global.Colors[0][0], int64_t(global.Count) * 3);
  if (LoopAnimation && FFrames.size() > 1) {
    m.WriteBuffer("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01", 16);
    m.WriteU16LE(LoopCount);
    m.WriteU8(0);
  }
  for (auto& f : FFrames) {
    if (f->Extensions) WriteExtensionList(&m, *f->Extensions);
    m.WriteU8(0x2C);
    TGIFItem& item = *f->RasterItem;
    m.WriteU16LE(uint16_t(f->Left));
    m.WriteU16LE(uint16_t(f->Top));
    m.WriteU16LE(uint16_t(item.Width));
    m.WriteU16LE(uint16_t(item.Height));
    uint8_t packed = 0;
    if (f->LocalColors) {
      item.BitsPerPixel = uint8_t(ColorCountToBits(item.ColorTable.Count));
      packed = uint8_t(128 + item.BitsPerPixel - 1);
    }
    if (f->Interlaced) packed |= 64;
    m.WriteU8(packed);
    if (f->LocalColors) {
      // The table holds 2^b entries, padded with black when the frame has fewer.
      const int32_t n = 1 << item.BitsPerPixel;
      for (int32_t i = 0; i < n; ++i) {
        if (i < item.ColorTable.Count) m.WriteBuffer(item.ColorTable.Colors[i], 3);
        else m.WriteBuffer("\0\0\0", 3);
      }
    }
    // Nothing is written around the raster, so its stream has to bring its own code size byte and
    // closing zero block.
    if (item.RasterData && item.RasterData->Size() > 0) rasters.emplace_back(m.Size(), item.RasterData.get());
  }
  if (FData->Comment->Count() > 0) {
    m.WriteU8(0x21);
    m.WriteU8(0xFE);
    WriteSubBlockStrings(&m, FData->Comment.get());
  }
  m.WriteU8(0x3B);
  int64_t total = m.Size();
  for (const auto& r : rasters) total += r.second->Size();
  // A memory stream gets room for the whole file at once, so that it is not
  // regrown (and copied) for the bytes after the last raster.
  if (auto* mem = dynamic_cast<TMemoryStream*>(Stream))
    mem->SetCapacity(std::max(mem->Capacity(), mem->Position() + total + (WithLength ? 4 : 0)));
  // The prefix holds the length of the GIF alone, without its own four bytes.
  if (WithLength) Stream->WriteI32LE(int32_t(total));
  const auto* head = static_cast<const uint8_t*>(m.Memory());
  int64_t done = 0;
  // With rasters at 100 and 150, this writes the first 100 bytes of m, a raster, the next 50 bytes
  // and the other raster. The remainder, at least the trailer byte, follows after the loop.
  for (const auto& [at, raster] : rasters) {
    if (at > done) Stream->WriteBuffer(head + done, at - done);
    done = at;
    Stream->WriteBuffer(raster->Memory(), raster->Size());
  }
  Stream->WriteBuffer(head + done, m.Size() - done);
}

void TGIFImage::SaveToStream(TStream* Stream) { WriteGIF(Stream, false); }
void TGIFImage::WriteData(TStream* Stream) { WriteGIF(Stream, true); }

}  // namespace VxGIF
