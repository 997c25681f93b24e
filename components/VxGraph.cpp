// Pixel-format conversion of framework bitmaps into BMP file images.
#include "components/VxGraph.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "components/VCLUtils.h"

// Read at each ConvertBitmapToDIBStreamByColors call, so assigning it changes later conversions
// only.
TColorMappingKind DefaultColorMapping = cmHistogram;

void RaiseInvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

TPixelFormat PixelFormatOfBitmap(TBitmap* Bitmap) { return Bitmap->PixelFormat(); }

namespace vxgraph_convert {

// Zero-filled work block released on every exit path.
struct Block {
  void* p = nullptr;
  // Rejects empty sizes and those that would not survive the cast to int32_t, so bytes() never
  // points at a wrongly sized block.
  explicit Block(int64_t size) {
    if (size <= 0 || size > 0x7FFFFFFF) RaiseInvalidBitmap();
    p = AllocGlobalBlock(int32_t(size));
    if (!p) throw EOutOfMemory("Out of memory");
  }
  ~Block() { FreeGlobalBlock(p); }
  uint8_t* bytes() const { return static_cast<uint8_t*>(p); }
};

inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Writes byte by byte, low byte first, because the BMP fields at offsets 2 and 10 are not 4-byte
// aligned. 1078 becomes 36 04 00 00 in hex.
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Formats outside the four listed keep the depth the caller passes as fallback, which is the
// bitmap's own.
int BitsOf(TPixelFormat pf, int fallback) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    default: return fallback;
  }
}

// Fills header for Handle at PixelFormat; returns false when the platform
// gives no description of the bitmap.
void InitBitmapInfoHeader(HBITMAP Handle, BITMAPINFOHEADER& header, TPixelFormat pf) {
  DIBSECTION ds{};
  // For a DIB section the platform fills the whole structure; for a device-dependent bitmap it
  // fills only dsBm, leaving dsBmih zero. The second branch below then builds a header from the
  // dimensions alone.
  const int got = GetObject(Handle, sizeof ds, &ds);
  if (got == 0) RaiseInvalidBitmap();
  if (got >= 64 && ds.dsBmih.biSize >= 40) {
    header = ds.dsBmih;
    header.biSize = 40;
  } else {
    header = BITMAPINFOHEADER{};
    header.biSize = 40;
    header.biWidth = ds.dsBm.bmWidth;
    header.biHeight = ds.dsBm.bmHeight;
  }
  header.biBitCount = WORD(BitsOf(pf, ds.dsBm.bmBitsPixel * ds.dsBm.bmPlanes));
  header.biPlanes = 1;
  // Rows are padded to 32 bits: width 5 at 24 bits is 120 bits, rounded up to 128, so 16 bytes.
  // The 64-bit arithmetic lets the size test below see an overflow.
  const uint64_t row = ((uint64_t(header.biWidth < 0 ? -header.biWidth : header.biWidth) * header.biBitCount + 31) &
                        ~uint64_t(31)) / 8;
  const uint64_t size = row * uint64_t(header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight);
  if (size > 0x7FFFFFFF) RaiseInvalidBitmap();
  header.biSizeImage = DWORD(size);
}

// A BMP file image of the bitmap read at a pixel format, in a work block.
std::unique_ptr<Block> BuildDIBImage(HBITMAP Handle, HPALETTE Palette, TPixelFormat pf, int64_t& total,
                                     uint32_t& headerSize) {
  if (!Handle) RaiseInvalidBitmap();
  BITMAPINFOHEADER info{};
  InitBitmapInfoHeader(Handle, info, pf);
  // The bitmap's own bit-field masks are not carried into the image.
  if (info.biBitCount == 24) info.biCompression = BI_RGB;
  // A positive height asks GetDIBits for bottom-up rows, the order the reduction routines and the
  // BMP image expect.
  if (info.biHeight < 0) info.biHeight = -info.biHeight;
  // Up to 8 bits, a colour table of 4-byte entries follows the header: 48 bytes in all for 1 bit,
  // 104 for 4 bits, 1064 for 8 bits.
  headerSize = info.biBitCount <= 8 ? 40 + 4 * (1u << info.biBitCount) : (info.biCompression == 3 ? 52 : 40);
  total = 14 + int64_t(headerSize) + info.biSizeImage;
  auto block = std::make_unique<Block>(total);
  uint8_t* b = block->bytes();
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, uint32_t(total));
  Put32(b + 10, 14 + headerSize);
  std::memcpy(b + 14, &info, 40);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HPALETTE oldPal{};
  if (Palette) {
    oldPal = SelectPalette(dc, Palette, FALSE);
    RealizePalette(dc);
  }
  // The platform fills an aligned header and colour table, copied into the image after.
  BITMAPINFO256 aligned{};
  aligned.bmiHeader = info;
  GetDIBits(dc, Handle, 0, UINT(info.biHeight), b + 14 + headerSize, reinterpret_cast<BITMAPINFO*>(&aligned),
            DIB_RGB_COLORS);
  // The caller's palette must be deselected before the context is deleted.
  if (Palette) SelectPalette(dc, oldPal, FALSE);
  DeleteDC(dc);
  // Replaces the header stored earlier, since GetDIBits has now filled in the colour table and may
  // have updated header fields.
  std::memcpy(b + 14, &aligned, std::min<size_t>(headerSize, sizeof aligned));
  return block;
}

}  // namespace vxgraph_convert

using namespace vxgraph_convert;

TMemoryStream* ConvertBitmapToDIBStream(TBitmap* Bitmap, TPixelFormat PixelFormat, TColorMappingKind Method) {
  HBITMAP handle = Bitmap ? Bitmap->Handle() : HBITMAP{};
  if (!handle) RaiseInvalidBitmap();
  auto stream = std::make_unique<TMemoryStream>();
  // A bitmap already in the wanted format is saved as it stands. Grayscale is excluded because it
  // changes colours even when the depth stays the same. Past this point Method matters only for
  // pf8bit.
  if (PixelFormatOfBitmap(Bitmap) == PixelFormat && Method != cmGrayscale) {
    Bitmap->SaveToStream(stream.get());
    stream->SetPosition(0);
    return stream.release();
  }
  if (PixelFormat != pf1bit && PixelFormat != pf4bit && PixelFormat != pf8bit && PixelFormat != pf24bit)
    RaiseNotImplemented();
  int64_t total = 0;
  uint32_t headerSize = 0;
  if (PixelFormat != pf8bit) {
    // 1 and 4 bits: the platform reduces the colours; 24 bits: a plain image.
    std::unique_ptr<Block> img = BuildDIBImage(handle, Bitmap->Palette(), PixelFormat, total, headerSize);
    stream->WriteBuffer(img->bytes(), total);
    stream->SetPosition(0);
    return stream.release();
  }
  // Every 8-bit reduction starts from 24-bit rows, whatever the depth of the source.
  std::unique_ptr<Block> img = BuildDIBImage(handle, Bitmap->Palette(), pf24bit, total, headerSize);
  BITMAPINFOHEADER src{};
  std::memcpy(&src, img->bytes() + 14, 40);
  if (src.biBitCount != 24 || headerSize != 40) RaiseNotImplemented();
  uint8_t* rows = img->bytes() + 14 + 40;
  const int width = src.biWidth, height = src.biHeight;

  // Holds only the file header, info header and palette. The pixels stay in img, where the
  // reduction shrinks them in place, and are written separately.
  Block out(14 + 40 + 1024);
  uint8_t* o = out.bytes();
  BITMAPINFOHEADER info{};
  InitBitmapInfoHeader(handle, info, pf8bit);
  info.biCompression = BI_RGB;
  if (info.biHeight < 0) info.biHeight = -info.biHeight;
  uint8_t* palette = o + 14 + 40;
  switch (Method) {
    case cmHistogram: vxgraph::HistogramReduce(rows, width, height, palette, 256); break;
    case cmQuantize: info.biClrImportant = DWORD(vxgraph::MedianCutQuantize(rows, width, height, palette, 256)); break;
    case cmTruncate784:
      vxgraph::Truncate784(rows, width, height, palette);
      info.biClrImportant = 224;
      break;
    case cmTruncate666:
      vxgraph::Truncate666(rows, width, height, palette);
      info.biClrImportant = 216;
      break;
    case cmTripel: vxgraph::Tripel(rows, width, height, palette); break;
    case cmGrayscale: vxgraph::Grayscale(rows, width, height, palette); break;
  }
  std::memcpy(o + 14, &info, 40);
  o[0] = 'B';
  o[1] = 'M';
  Put32(o + 2, 14 + 1064 + info.biSizeImage);
  Put32(o + 10, 14 + 1064);
  stream->WriteBuffer(o, 14 + 1064);
  // biSizeImage was computed for 8 bits, so it covers exactly the packed rows at the start of the
  // old 24-bit area: 5 by 2 pixels gives 2 rows of 8 bytes.
  stream->WriteBuffer(rows, info.biSizeImage);
  stream->SetPosition(0);
  return stream.release();
}

TMemoryStream* ConvertBitmapToDIBStreamByColors(TBitmap* Bitmap, int32_t Colors) {
  // The smallest depth that holds Colors wins: 16 gives 4 bits, 17 gives 8 bits, 257 gives 24
  // bits.
  TPixelFormat pf = Colors <= 2 ? pf1bit : Colors <= 16 ? pf4bit : Colors <= 256 ? pf8bit : pf24bit;
  return ConvertBitmapToDIBStream(Bitmap, pf, DefaultColorMapping);
}
