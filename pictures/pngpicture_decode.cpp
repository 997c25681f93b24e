// TPNGPicture decoding: the display bitmap, palettes, transparency and the
// image data (inflate across IDAT chunks, row filters, Adam7, row conversion).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "pictures/PngCore.h"
#include "pictures/PngInternal.h"
#include "pictures/pngpicture.h"
#include "platform/rtl/Math.h"

using namespace pnginternal;

namespace pngpicture_decode {

// Largest display bitmap the class makes (bytes of pixels).
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

// Bits per pixel of the display bitmap, not of the file. Colour images take 24, samples of 16 bits
// keep only their high byte here, and 2-bit images are widened to 4, because a DIB has no 2-bit
// format.
int BitCountFor(uint8_t colorType, uint8_t bitDepth) {
  if (colorType == 2 || colorType == 6) return 24;
  switch (bitDepth) {
    case 1: return 1;
    case 2:
    case 4: return 4;
    default: return 8;
  }
}

// The caller owns the returned handle. LOGPALETTE already contains one entry, so the block is
// never too small, even for a count of 0.
HPALETTE MakePalette(const PALETTEENTRY* entries, int count) {
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(std::max(count, 1)));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(count);
  std::memcpy(lp->palPalEntry, entries, sizeof(PALETTEENTRY) * size_t(count));
  return CreatePalette(lp);
}

// Grey ramp of 2^bitCount entries through the gamma table.
HPALETTE GrayRampPalette(const TPNGPicture* image, int bitCount) {
  // The ramp spreads n evenly over 0 to 255 before the gamma lookup. With 16 entries the step is
  // 17, so entry 10 looks up GammaTable[170]; with 2 entries only 0 and 255 are used.
  const int entries = 1 << bitCount;
  PALETTEENTRY pe[256];
  for (int n = 0; n < entries; ++n) {
    uint8_t g = image->GammaTable[MulDiv(n, 255, entries - 1) & 0xFF];
    pe[n].peRed = pe[n].peGreen = pe[n].peBlue = g;
    pe[n].peFlags = 0;
  }
  return MakePalette(pe, entries);
}

// Compressed input across consecutive IDAT chunks, with the running checksum.
class IdatReader {
 public:
  // The caller has already read the length and name of the first chunk. A PNG checksum covers the
  // name and the data but not the length, so it is seeded with the name here.
  IdatReader(TStream* stream, uint32_t firstLength) : stream_(stream), chunkLeft_(firstLength) {
    crc_ = pngrows::UpdateCRC(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("IDAT"), 4);
    input_.resize(65535);
    if (inflateInit(&z_) != Z_OK) throw EPNGZLIBError(std::string(pngmsg::EPNGZLIBErrorText) + ZlibDescription(Z_MEM_ERROR));
  }
  ~IdatReader() { inflateEnd(&z_); }

  // Fills want bytes; returns the count produced (short when the compressed
  // stream has ended).
  size_t Read(uint8_t* out, size_t want) {
    // Output goes straight into the caller's buffer. Input left in z_ after one call is used by
    // the next, so row boundaries need not match chunk or buffer boundaries.
    z_.next_out = out;
    z_.avail_out = uInt(want);
    while (z_.avail_out > 0 && !ended_) {
      // New input is fetched only when inflate has used up the last block. Chunks are skipped in a
      // loop because an IDAT chunk may have length 0, and several can follow each other.
      if (z_.avail_in == 0) {
        while (chunkLeft_ == 0) NextChunk();
        uInt n = uInt(std::min<uint64_t>(chunkLeft_, input_.size()));
        ReadExact(stream_, input_.data(), n);
        crc_ = pngrows::UpdateCRC(crc_, input_.data(), n);
        chunkLeft_ -= n;
        z_.next_in = input_.data();
        z_.avail_in = n;
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      // Once the compressed stream has ended, later calls return 0 without touching the file, and
      // the caller sees the shortage from the count.
      if (rc == Z_STREAM_END) ended_ = true;
      else if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;  // PNG streams carry no preset dictionary
      if (rc < 0) throw EPNGZLIBError(std::string(pngmsg::EPNGZLIBErrorText) + ZlibDescription(rc));
    }
    return want - z_.avail_out;
  }

  // Reads what is left of the current chunk into the checksum, then checks it.
  void Finish() {
    // Bytes after the end of the compressed data still belong to the chunk and count in its
    // checksum, so they are read although nothing inflates them. This also leaves the stream just
    // behind the chunk.
    while (chunkLeft_ > 0) {
      uInt n = uInt(std::min<uint64_t>(chunkLeft_, input_.size()));
      ReadExact(stream_, input_.data(), n);
      crc_ = pngrows::UpdateCRC(crc_, input_.data(), n);
      chunkLeft_ -= n;
    }
    CheckCRC();
  }

 private:
  void CheckCRC() {
    // crc_ is kept in its running form, and the final inversion is applied only for the
    // comparison. The read moves the stream past the four checksum bytes.
    if (ReadBE32(stream_) != (crc_ ^ 0xFFFFFFFFu)) throw EPngInvalidCRC(pngmsg::EPNGInvalidCRCText);
  }
  void NextChunk() {
    // The stored checksum stands directly behind the data of the chunk just used up, so it has to
    // be read before the next length and name.
    CheckCRC();
    uint32_t length = ReadBE32(stream_);
    char name[4];
    ReadExact(stream_, name, 4);
    // This is reached only while pixel data is still wanted, so a chunk of another type means that
    // the image data stops too early.
    if (std::memcmp(name, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT(pngmsg::EPNGMissingMultipleIDATText);
    const int64_t left = stream_->Size() - stream_->Position();
    // The data and its 4 checksum bytes must fit in the rest of the stream: a length of 100 with
    // 103 bytes left is refused. The sum is made in 64 bits so that it can't wrap.
    if (length > 0x7FFFFFFFu || int64_t(length) + 4 > left) throw EPngUnexpectedEnd(pngmsg::EPNGUnexpectedEndText);
    crc_ = pngrows::UpdateCRC(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name), 4);
    chunkLeft_ = length;
  }

  TStream* stream_;
  // Data bytes of the current chunk not yet read from the stream; the checksum follows when it
  // reaches 0.
  uint64_t chunkLeft_;
  uint32_t crc_;
  std::vector<uint8_t> input_;
  // Zeroed before inflateInit, which makes zlib use its default allocator and start without input.
  z_stream z_{};
  bool ended_ = false;
};

// The whole image's filtered rows inflated in one call. Every consecutive
// IDAT chunk is read and its checksum checked first. The result is used only
// when the stream is sound and holds exactly the image's bytes; anything else
// (a bad checksum, damaged or short or long data, a picture too large to hold
// twice) returns false with the stream back where it was, and the streaming
// reader then decodes it, with its own errors and its own rules for trailing
// data.
bool InflateWhole(TStream* stream, uint32_t firstLength, size_t rawSize, std::unique_ptr<uint8_t[]>& raw) {
  constexpr size_t kMaxRaw = size_t(256) << 20;
  // rawSize counts the filter byte of each row as well as the pixels. Above 256 MiB the row-by-row
  // reader is used, which needs only two row buffers.
  if (rawSize == 0 || rawSize > kMaxRaw) return false;
  const int64_t start = stream->Position();
  try {
    std::vector<uint8_t> input;
    if (pngrows::ReadIdatRun(stream, firstLength, input)) {
      // Left uninitialised: a successful inflate writes every byte.
      raw.reset(new uint8_t[rawSize]);
      if (pngrows::InflateExact(input.data(), input.size(), raw.get(), rawSize)) return true;
    }
  } catch (const std::bad_alloc&) {
  } catch (const Exception&) {
  }
  // All failures meet here, exceptions included. The streaming reader expects to start at the
  // first data byte of the first chunk, so the position must be restored. raw may still hold a
  // buffer, which the caller must ignore.
  stream->SetPosition(start);
  return false;
}

// Converts one unfiltered PNG row into the display bitmap and the planes.
class RowConverter {
 public:
  // The gamma table is compared with the identity once, at construction, so it must not change
  // while rows are being converted.
  RowConverter(TPNGPicture* image, TChunkIHDR* h) : img_(image), h_(h) {
    identity_ = true;
    for (int i = 0; i < 256 && identity_; ++i) identity_ = image->GammaTable[i] == i;
  }

  // src points behind the filter byte. Pixel i of the row lands in column firstCol + i * step of
  // image row y; a row that isn't interlaced has firstCol 0 and step 1.
  void Convert(const uint8_t* src, uint32_t y, uint32_t firstCol, uint32_t step, uint32_t count) {
    // The bitmap is stored bottom row first, and the low-byte plane shares its layout, so in an
    // image 10 rows high row 0 goes to bitmap row 9. The alpha plane is stored top row first and
    // uses y directly.
    const uint32_t flip = h_->Height - 1 - y;
    uint8_t* dib = h_->ImageData + size_t(flip) * size_t(h_->RowStride);
    uint8_t* low = h_->LowBytePlane.empty() ? nullptr : h_->LowBytePlane.data() + size_t(flip) * size_t(h_->RowStride);
    uint8_t* alpha = h_->AlphaPlane.empty() ? nullptr : h_->AlphaPlane.data() + size_t(y) * h_->Width;
    const uint8_t* g = img_->GammaTable;
    const uint8_t depth = h_->BitDepth;
    switch (h_->ColorType) {
      case 0:
      case 3:
        if (depth == 16) {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            // PNG stores 16-bit samples high byte first. The high byte is the display index and
            // the low byte is kept in its own plane. Gamma isn't applied to grey or palette pixels
            // because the colour table already carries it.
            dib[x] = src[2 * i];
            low[x] = src[2 * i + 1];
          }
        } else if (depth == 2) {
          const bool grey = h_->ColorType == 0;
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            // Four pixels share a byte, the leftmost in the top bits: pixel 5 is in byte 1,
            // shifted right by 4.
            unsigned v = (src[i >> 2] >> (6 - 2 * (i & 3))) & 3;
            if (grey) v *= 5;  // grey V x 85 is ramp entry 5 x V
            uint8_t& b = dib[x >> 1];
            // Even columns use the high half of the byte and odd columns the low half. The other
            // half must be kept, since another Adam7 pass may already have written it.
            b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
          }
        } else if (step == 1 && firstCol == 0) {
          // For 1, 4 and 8 bits the packing of a PNG row equals that of the bitmap, so a row
          // covering all columns is copied whole. 2-bit rows can't come here because they were
          // widened above.
          std::memcpy(dib, src, size_t(pngcore::BytesForPixels(count, h_->ColorType, depth)));
        } else if (depth == 8) {
          for (uint32_t i = 0; i < count; ++i) dib[firstCol + i * step] = src[i];
        } else if (depth == 4) {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            unsigned v = (i & 1) ? (src[i >> 1] & 0x0F) : (src[i >> 1] >> 4);
            uint8_t& b = dib[x >> 1];
            b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
          }
        } else {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            // Pixel 10 is bit 5 of byte 1. As with the half bytes, only the target bit is changed
            // so that pixels of other passes survive.
            unsigned v = (src[i >> 3] >> (7 - (i & 7))) & 1;
            uint8_t bit = uint8_t(0x80 >> (x & 7));
            dib[x >> 3] = v ? uint8_t(dib[x >> 3] | bit) : uint8_t(dib[x >> 3] & ~bit);
          }
        }
        break;
      case 2:
        // The bitmap stores blue first, so red and blue change places. The block helpers need
        // neighbouring pixels, hence step 1; spread pixels of an interlaced pass go through the
        // loops below.
        if (depth == 8 && identity_ && step == 1) {
          pngrows::RgbToBgr(src, dib + 3 * size_t(firstCol), count);
        } else if (depth == 8 && identity_) {
          for (uint32_t i = 0; i < count; ++i) {
            uint8_t* d = dib + 3 * size_t(firstCol + i * step);
            const uint8_t* s = src + 3 * size_t(i);
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
          }
        } else if (depth == 8) {
          // Colour images have no colour table to carry the gamma, so it is applied to the samples
          // themselves.
          for (uint32_t i = 0; i < count; ++i) {
            uint8_t* d = dib + 3 * size_t(firstCol + i * step);
            const uint8_t* s = src + 3 * size_t(i);
            d[0] = g[s[2]];
            d[1] = g[s[1]];
            d[2] = g[s[0]];
          }
        } else if (identity_ && step == 1) {
          pngrows::Rgb16ToBgr(src, dib + 3 * size_t(firstCol), low + 3 * size_t(firstCol), count);
        } else {
          for (uint32_t i = 0; i < count; ++i) {
            // The low-byte plane uses the same offset as the bitmap, three bytes per pixel in
            // blue, green, red order.
            size_t x3 = 3 * size_t(firstCol + i * step);
            const uint8_t* s = src + 6 * size_t(i);
            dib[x3] = g[s[4]];
            dib[x3 + 1] = g[s[2]];
            dib[x3 + 2] = g[s[0]];
            low[x3] = g[s[5]];
            low[x3 + 1] = g[s[3]];
            low[x3 + 2] = g[s[1]];
          }
        }
        break;
      case 4:
        if (depth == 8) {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            dib[x] = src[2 * i];
            alpha[x] = src[2 * i + 1];
          }
        } else {
          // A pixel is four bytes: grey high, grey low, alpha high, alpha low. The alpha plane has
          // 8 bits per pixel, so the low alpha byte is dropped.
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            dib[x] = src[4 * i];
            low[x] = src[4 * i + 1];
            alpha[x] = src[4 * i + 2];
          }
        }
        break;
      case 6:
        if (depth == 8 && identity_ && step == 1) {
          pngrows::RgbaToBgrAlpha(src, dib + 3 * size_t(firstCol), alpha + firstCol, count);
        } else if (depth == 8 && identity_) {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            uint8_t* d = dib + 3 * size_t(x);
            const uint8_t* s = src + 4 * size_t(i);
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            alpha[x] = s[3];
          }
        } else if (depth == 8) {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            uint8_t* d = dib + 3 * size_t(x);
            const uint8_t* s = src + 4 * size_t(i);
            d[0] = g[s[2]];
            d[1] = g[s[1]];
            d[2] = g[s[0]];
            // Alpha is coverage and not a colour, so it bypasses the gamma table.
            alpha[x] = s[3];
          }
        } else if (identity_ && step == 1) {
          pngrows::Rgba16ToBgrAlpha(src, dib + 3 * size_t(firstCol), low + 3 * size_t(firstCol), alpha + firstCol,
                                    count);
        } else {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            size_t x3 = 3 * size_t(x);
            const uint8_t* s = src + 8 * size_t(i);
            dib[x3] = g[s[4]];
            dib[x3 + 1] = g[s[2]];
            dib[x3 + 2] = g[s[0]];
            low[x3] = g[s[5]];
            low[x3 + 1] = g[s[3]];
            low[x3 + 2] = g[s[1]];
            alpha[x] = s[6];
          }
        }
        break;
      default:
        break;
    }
  }

 private:
  TPNGPicture* img_;
  TChunkIHDR* h_;
  bool identity_ = false;  // no gamma correction: samples are copied
};

}  // namespace pngpicture_decode

using namespace pngpicture_decode;

// ---------------------------------------------------------------- display bitmap

void TChunkIHDR::FreeImage() {
  // The canvas lets go of the device context before it is deleted, but only if it still holds this
  // one; a handle set by someone else stays.
  if (Owner() && Owner()->ImageCanvas && Owner()->ImageCanvas->HandleAllocated() &&
      Owner()->ImageCanvas->Handle() == ImageDC)
    Owner()->ImageCanvas->SetHandle(HDC{});
  // GDI can't delete a bitmap or palette while it is selected in a device context. The original
  // objects are selected back and the context is deleted before the objects themselves.
  if (ImageDC) {
    if (FOldBitmap) SelectObject(ImageDC, FOldBitmap);
    if (FOldPalette) SelectPalette(ImageDC, FOldPalette, FALSE);
    DeleteDC(ImageDC);
  }
  if (DisplayBitmap) DeleteObject(DisplayBitmap);
  if (DisplayPalette) DeleteObject(DisplayPalette);
  ImageDC = HDC{};
  DisplayBitmap = HBITMAP{};
  DisplayPalette = HPALETTE{};
  FOldBitmap = HGDIOBJ{};
  FOldPalette = HPALETTE{};
  ImageData = nullptr;
  // An empty plane is how the row converter knows that the image has none, so both must be emptied
  // here. shrink_to_fit then gives the memory back, which clear alone does not.
  AlphaPlane.clear();
  AlphaPlane.shrink_to_fit();
  LowBytePlane.clear();
  LowBytePlane.shrink_to_fit();
}

void TChunkIHDR::ClearPlanes() {
  std::fill(AlphaPlane.begin(), AlphaPlane.end(), uint8_t(0));
  std::fill(LowBytePlane.begin(), LowBytePlane.end(), uint8_t(0));
}

// The header fields must be set before the call. Handles are stored in members as they are made,
// so if a later step throws, FreeImage can still release the earlier ones.
void TChunkIHDR::PrepareImage() {
  FreeImage();
  BitmapInfo = BITMAPINFO256{};
  const int bitCount = BitCountFor(ColorType, BitDepth);
  UsesPalette = ColorType == 0 || ColorType == 3 || ColorType == 4;
  // Bitmap rows are rounded up to a multiple of 4 bytes. A row of 5 pixels at 24 bits needs 15
  // bytes: (120 + 31) / 32 = 4, times 4 gives 16.
  const uint64_t stride = ((uint64_t(bitCount) * Width + 31) / 32) * 4;
  // The pixel count is tested as well as the byte count, because with fewer than 8 bits per pixel
  // it is the larger of the two.
  if (stride * Height > kMaxImageBytes || uint64_t(Width) * Height > kMaxImageBytes)
    throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
  RowStride = int32_t(stride);
  BitmapInfo.bmiHeader.biSize = 40;
  BitmapInfo.bmiHeader.biWidth = LONG(Width);
  BitmapInfo.bmiHeader.biHeight = LONG(Height);
  BitmapInfo.bmiHeader.biPlanes = 1;
  BitmapInfo.bmiHeader.biBitCount = WORD(bitCount);
  BitmapInfo.bmiHeader.biCompression = BI_RGB;

  // The image data fills every pixel of the planes; only the row padding of
  // the low-byte plane is cleared here (a failed read clears the rest).
  if (ColorType == 4 || ColorType == 6) AlphaPlane.resize(size_t(Width) * Height);
  if (BitDepth == 16) {
    LowBytePlane.resize(size_t(stride) * Height);
    // A 16-bit image has a bitmap of 8 or 24 bits per pixel, so this division leaves no remainder.
    const size_t used = size_t(Width) * (bitCount / 8);
    for (uint32_t y = 0; y < Height; ++y)
      std::memset(LowBytePlane.data() + size_t(y) * stride + used, 0, size_t(stride) - used);
  }

  ImageDC = CreateCompatibleDC(HDC{});
  if (!ImageDC) throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
  Owner()->ImageCanvas->SetHandle(ImageDC);

  // The colour table has to be filled before CreateDIBSection below, which takes the bitmap's
  // initial colours from BitmapInfo.
  if (UsesPalette) {
    const int entries = 1 << bitCount;
    HPALETTE pal;
    // A palette image gets halftone colours, cut to the size of the table, until its PLTE chunk
    // supplies the real ones.
    if (ColorType == 3) {
      pal = CreateHalftonePalette(ImageDC);
      ResizePalette(pal, UINT(entries));
    } else {
      pal = GrayRampPalette(Owner(), bitCount);
    }
    BitmapInfo.bmiHeader.biClrUsed = DWORD(entries);
    PALETTEENTRY pe[256] = {};
    GetPaletteEntries(pal, 0, UINT(entries), pe);
    for (int i = 0; i < entries; ++i) {
      BitmapInfo.bmiColors[i].rgbRed = pe[i].peRed;
      BitmapInfo.bmiColors[i].rgbGreen = pe[i].peGreen;
      BitmapInfo.bmiColors[i].rgbBlue = pe[i].peBlue;
      BitmapInfo.bmiColors[i].rgbReserved = 0;
    }
    DisplayPalette = pal;
    FOldPalette = SelectPalette(ImageDC, pal, FALSE);
    RealizePalette(ImageDC);
  }

  // GDI owns the pixel memory returned here. ImageData is valid only as long as DisplayBitmap
  // exists and must not be freed separately.
  void* bits = nullptr;
  DisplayBitmap = CreateDIBSection(ImageDC, reinterpret_cast<BITMAPINFO*>(&BitmapInfo), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
  if (!DisplayBitmap || !bits) throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
  ImageData = static_cast<uint8_t*>(bits);
  FOldBitmap = SelectObject(ImageDC, DisplayBitmap);  // a new DIB section's pixels are zero
}

void TChunkIHDR::Assign(TChunk* Source) {
  // The class is checked before anything is changed, so a source of another type leaves this
  // header and its image as they were.
  auto* src = dynamic_cast<TChunkIHDR*>(Source);
  if (!src) throw EPngError(pngmsg::EPNGCannotAssignChunkText);
  TChunk::Assign(Source);
  Width = src->Width;
  Height = src->Height;
  BitDepth = src->BitDepth;
  ColorType = src->ColorType;
  CompressionMethod = src->CompressionMethod;
  FilterMethod = src->FilterMethod;
  InterlaceMethod = src->InterlaceMethod;
  // The image is built from the fields just copied, which gives it the same row stride as the
  // source. The pixels can therefore be copied as one block.
  PrepareImage();
  if (src->ImageData && ImageData)
    std::memcpy(ImageData, src->ImageData, size_t(RowStride) * Height);
  AlphaPlane = src->AlphaPlane;
  LowBytePlane = src->LowBytePlane;
  // The palette is duplicated and its handle isn't shared, because each header deletes its own.
  if (UsesPalette && src->DisplayPalette) {
    std::memcpy(BitmapInfo.bmiColors, src->BitmapInfo.bmiColors, sizeof BitmapInfo.bmiColors);
    BitmapInfo.bmiHeader.biClrUsed = src->BitmapInfo.bmiHeader.biClrUsed;
    const int n = int(std::min<DWORD>(src->BitmapInfo.bmiHeader.biClrUsed, 256));
    PALETTEENTRY pe[256] = {};
    GetPaletteEntries(src->DisplayPalette, 0, UINT(n), pe);
    Owner()->ReplacePalette(MakePalette(pe, n), false);
    // ReplacePalette was called without Copy and so left the bitmap's colour table alone; the
    // copied colours are put into it here.
    SetDIBColorTable(ImageDC, 0, UINT(n), BitmapInfo.bmiColors);
  }
}

// ---------------------------------------------------------------- palettes

void TPNGPicture::ReplacePalette(HPALETTE Palette, bool Copy) {
  // The picture takes over the handle passed in: it is either kept as the display palette or, for
  // an image without a colour table, deleted at once. The caller must not delete it afterwards.
  TChunkIHDR* h = RequireHeader();
  if (!h->UsesPalette) {
    if (Palette && Palette != h->DisplayPalette) DeleteObject(Palette);
    return;
  }
  if (Copy && Palette) {
    PALETTEENTRY pe[256] = {};
    UINT n = GetPaletteEntries(Palette, 0, 256, pe);
    if (n > 256) n = 256;
    // Only the first n colours are replaced; table entries above them keep their earlier values.
    for (UINT i = 0; i < n; ++i) {
      h->BitmapInfo.bmiColors[i].rgbRed = pe[i].peRed;
      h->BitmapInfo.bmiColors[i].rgbGreen = pe[i].peGreen;
      h->BitmapInfo.bmiColors[i].rgbBlue = pe[i].peBlue;
      h->BitmapInfo.bmiColors[i].rgbReserved = 0;
    }
    h->BitmapInfo.bmiHeader.biClrUsed = n;
    if (h->ImageDC && h->DisplayBitmap) SetDIBColorTable(h->ImageDC, 0, n, h->BitmapInfo.bmiColors);
  }
  if (h->ImageDC) {
    // The new palette is selected before the old one is deleted, since the old one is still in use
    // by the context until then. FOldPalette keeps the context's original palette for FreeImage
    // and is set only if nothing was saved before.
    HPALETTE old = SelectPalette(h->ImageDC, Palette, FALSE);
    if (!h->FOldPalette) h->FOldPalette = old;
    RealizePalette(h->ImageDC);
  }
  if (h->DisplayPalette && h->DisplayPalette != Palette) DeleteObject(h->DisplayPalette);
  h->DisplayPalette = Palette;
}

void TChunkPLTE::Assign(TChunk* Source) {
  auto* src = dynamic_cast<TChunkPLTE*>(Source);
  if (!src) throw EPngError(pngmsg::EPNGCannotAssignChunkText);
  TChunk::Assign(Source);
  EntryCount = src->EntryCount;
}

void TChunkPLTE::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  // Each entry is 3 bytes, so 768 bytes is the limit. A chunk of 10 bytes leaves a remainder of 1
  // and is refused.
  if (DataSize() % 3 != 0 || DataSize() / 3 > 256) throw EPNGInvalidPalette(pngmsg::EPNGInvalidPaletteText);
  EntryCount = DataSize() / 3;
  TChunkIHDR* h = Owner()->RequireHeader();
  if (!h->UsesPalette) return;  // a suggested palette of a colour image plays no part in drawing
  PALETTEENTRY pe[256] = {};
  // Gamma goes into the palette and the pixel indexes stay as they are, so the table must be final
  // before this chunk is read.
  const uint8_t* g = Owner()->GammaTable;
  for (int32_t i = 0; i < EntryCount; ++i) {
    pe[i].peRed = g[Data()[3 * i]];
    pe[i].peGreen = g[Data()[3 * i + 1]];
    pe[i].peBlue = g[Data()[3 * i + 2]];
  }
  Owner()->SetPalette(MakePalette(pe, EntryCount));
}

TColor TChunkPLTE::PaletteEntryColor(int32_t N) {
  if (N < 0 || N >= EntryCount) throw EPngError(pngmsg::EPNGUnknownPalEntryText);
  // The colour comes from the display colour table and not from the chunk's bytes, so gamma is
  // already included.
  const RGBQUAD& q = Owner()->RequireHeader()->BitmapInfo.bmiColors[N];
  return TColor(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
}

// ---------------------------------------------------------------- transparency

TChunktRNS::TChunktRNS(TPNGPicture* AOwner) : TChunk(AOwner) { std::memset(AlphaValues, 255, sizeof AlphaValues); }

void TChunktRNS::Assign(TChunk* Source) {
  TChunk::Assign(Source);
  if (auto* s = dynamic_cast<TChunktRNS*>(Source)) {
    std::memcpy(AlphaValues, s->AlphaValues, sizeof AlphaValues);
    SingleKey = s->SingleKey;
  }
}

void TChunktRNS::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  if (DataSize() > 256) throw EPNGInvalidPalette(pngmsg::EPNGInvalidPaletteText);
  // Entries the chunk doesn't mention are opaque: with 3 bytes of data, entries 3 to 255 stay at
  // 255.
  std::memset(AlphaValues, 255, sizeof AlphaValues);
  std::memcpy(AlphaValues, Data(), size_t(DataSize()));
  TChunkIHDR* h = Owner()->RequireHeader();
  if (h->ColorType == 0 || h->ColorType == 2) {
    SingleKey = true;
  } else if (h->ColorType == 3) {
    // One colour can stand for the transparency only when a single entry is
    // fully transparent and every other one opaque; partial alpha values need
    // per-pixel blending.
    int zero = 0, partial = 0;
    // The bytes 255, 0, 255 give one transparent colour. The bytes 0, 128 or two zeros don't, and
    // the image is then blended per pixel.
    for (int32_t i = 0; i < DataSize(); ++i) {
      if (Data()[i] == 0) ++zero;
      else if (Data()[i] != 255) ++partial;
    }
    SingleKey = zero == 1 && partial == 0;
  }
}

void TChunktRNS::SaveChunk(TStream* Stream) {
  // Changes made in AlphaValues reach the file through this copy. LoadChunk fills the array for
  // grey and colour images too, so the bytes of their key colour are written back unchanged.
  if (DataSize() <= 256) {
    const int32_t n = DataSize();
    std::vector<uint8_t> bytes(AlphaValues, AlphaValues + n);
    ResizeData(n);
    if (n > 0) std::memcpy(Data(), bytes.data(), size_t(n));
  }
  WriteChunk(Stream);
}

TColor TChunktRNS::KeyColor() {
  TChunkIHDR* h = Owner()->RequireHeader();
  const uint8_t* d = Data();
  switch (h->ColorType) {
    case 0:
      if (DataSize() >= 2) {
        // The key's display index: the high byte of a 16-bit value, the
        // widened index of a 2-bit one, otherwise the value itself.
        unsigned index = h->BitDepth == 16 ? d[0] : d[1];
        // This repeats the widening done by the row converter: value 2 becomes index 10, which is
        // grey 170 before gamma. Without it the key would not match the displayed pixels.
        if (h->BitDepth == 2) index = (d[1] & 3) * 5;
        const uint8_t r = h->BitmapInfo.bmiColors[index & 0xFF].rgbRed;
        return TColor(RGB(r, r, r));
      }
      break;
    case 2:
      if (DataSize() >= 6) {
        const uint8_t* g = Owner()->GammaTable;
        // Each sample of the key takes two bytes, high byte first. The displayed part is the high
        // byte for 16-bit images and the low byte for 8-bit ones.
        const int o = h->BitDepth == 16 ? 0 : 1;
        return TColor(RGB(g[d[o]], g[d[2 + o]], g[d[4 + o]]));
      }
      break;
    case 3: {
      auto* plte = Owner()->Chunks->Find<TChunkPLTE>();
      // The first fully transparent entry supplies the key colour. Without a PLTE chunk, or
      // without such an entry, the result is 0, which is black.
      for (int32_t i = 0; i < DataSize(); ++i)
        if (d[i] == 0) return plte ? plte->PaletteEntryColor(i) : TColor(0);
      break;
    }
    default:
      break;
  }
  return 0;
}

int32_t TPNGPicture::TransparencyKind() const {
  TChunkIHDR* h = RequireHeader();
  auto* trns = Chunks->Find<TChunktRNS>();
  switch (h->ColorType) {
    case 0:
    case 2: return trns ? 1 : 0;
    // With a palette the answer depends on the alpha values: 1 if a single colour can stand for
    // them, otherwise 2.
    case 3: return trns ? (trns->SingleKey ? 1 : 2) : 0;
    case 4:
    case 6: return 2;
    default: return 0;
  }
}

TColor TPNGPicture::TransparentKeyColor() const {
  auto* trns = Chunks->Find<TChunktRNS>();
  return trns ? trns->KeyColor() : 0;
}

// ---------------------------------------------------------------- image data

void TChunkIDAT::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  (void)AName;
  TPNGPicture* img = Owner();
  TChunkIHDR* h = img->RequireHeader();
  // The row converter writes through ImageData, so a header whose bitmap wasn't built must stop
  // here.
  if (!h->ImageData) throw EPngInvalidIHDR(pngmsg::EPNGInvalidIHDRText);
  if (h->ColorType == 0 || h->ColorType == 4) {
    // Rebuilt here so that a gAMA chunk read after the header takes effect.
    img->SetPalette(GrayRampPalette(img, h->BitmapInfo.bmiHeader.biBitCount));
  }
  int64_t rowBytes = 0, dist = 0;
  img->RowGeometry(rowBytes, dist);
  RowConverter conv(img, h);

  // The passes of the image: one, or Adam7's seven (those without columns
  // hold no data).
  std::vector<pngrows::PassRows> passes =
      pngrows::ImagePasses(h->Width, h->Height, h->ColorType, h->BitDepth, img->InterlaceKind != 0);
  // An empty pass has no filter bytes either, so walking its rows would shift everything after it.
  // An image 4 pixels wide has no second pass, for instance, because that pass starts at column 4.
  std::erase_if(passes, [](const pngrows::PassRows& p) { return p.len == 0; });
  const size_t rawSize =
      pngrows::FilteredImageBytes(h->Width, h->Height, h->ColorType, h->BitDepth, img->InterlaceKind != 0);

  std::unique_ptr<uint8_t[]> raw;
  if (InflateWhole(Stream, uint32_t(Size), rawSize, raw)) {
    // Rows are unfiltered in place: the row above is already done.
    std::vector<uint8_t> zero(size_t(rowBytes) + 1, 0);
    // raw holds the rows of all passes one after another, each as a filter byte followed by p.len
    // data bytes.
    uint8_t* row = raw.get();
    for (const pngrows::PassRows& p : passes) {
      // The filters of a pass's first row refer to a row of zeros and never to the last row of the
      // previous pass.
      const uint8_t* prior = zero.data();
      for (uint32_t y = p.firstRow; y < h->Height; y += p.rowStep) {
        pngrows::UnfilterRow(row[0], row + 1, prior + 1, p.len, size_t(dist));
        conv.Convert(row + 1, y, p.firstCol, p.colStep, p.cols);
        prior = row;
        row += p.len + 1;
      }
    }
    // Finish has no counterpart on this path, because InflateWhole succeeds only after every
    // chunk's checksum has been checked.
    return;
  }

  IdatReader reader(Stream, uint32_t(Size));
  // Two buffers are enough, since a filter looks back one row at most. They have the size of a
  // full-width row, and the rows of a pass are never longer.
  std::vector<uint8_t> bufA(size_t(rowBytes) + 1, 0), bufB(size_t(rowBytes) + 1, 0);
  uint8_t* cur = bufA.data();
  uint8_t* prior = bufB.data();
  for (const pngrows::PassRows& p : passes) {
    // After the swap below, prior still holds the last row of the previous pass, so it is cleared
    // before each pass.
    std::memset(prior, 0, p.len + 1);
    for (uint32_t y = p.firstRow; y < h->Height; y += p.rowStep) {
      // A short count means that the compressed stream ended before the image was complete. Rows
      // converted so far are already in the bitmap when this throws.
      if (reader.Read(cur, p.len + 1) != p.len + 1)
        throw EPNGMissingMultipleIDAT(pngmsg::EPNGMissingMultipleIDATText);
      pngrows::UnfilterRow(cur[0], cur + 1, prior + 1, p.len, size_t(dist));
      conv.Convert(cur + 1, y, p.firstCol, p.colStep, p.cols);
      // The row just unfiltered becomes the row above for the next one, without being copied.
      std::swap(cur, prior);
    }
  }
  // The last chunk may have bytes left that no row needed; its checksum is checked only here.
  reader.Finish();
}
