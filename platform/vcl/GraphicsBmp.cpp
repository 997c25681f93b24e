// BMP reading and writing for TBitmap.
//
// Reading accepts the variants met in practice: core (12-byte) and OS/2 2.x
// (16..64-byte) headers, info headers of 40, 52 and 56 bytes, V4 and V5
// headers; 1, 2, 4, 8, 16, 24 and 32 bits; RLE4 and RLE8 with deltas and
// end-of-line codes, bottom-up or top-down; bit fields; top-down rows; colour
// tables shorter than 2^bits; streams with or without the 14-byte file
// header. Every size, count and offset from the file is checked against what
// the input holds.
//
// Flaws that leave the picture readable are shown as other viewers show
// them, and only what cannot be decoded within the input is refused: a pixel
// index beyond the colour table is black, compressed runs and deltas are
// clipped at the image's edges, compressed data that ends early keeps what
// was decoded, the plane count, the resolution and size fields larger than
// the file are ignored, a colour without a bit-field mask is 0, and bit
// fields that are all zero or missing take the default masks (5-5-5 for 16
// bits, 8-8-8 for 32).
//
// Writing uses one layout: file header, 40-byte info header, the colour table
// of a palette image, rows bottom-up padded to 4 bytes; 16-bit 5-6-5 images
// add their three bit-field masks; a 32-bit image keeps its alpha byte.
#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

namespace VclGraphicsBmp {

// Largest pixel block a file may ask for (guards against absurd headers).
constexpr uint64_t kMaxPixelBytes = uint64_t(1) << 30;

[[noreturn]] void Fail(const std::string& Why) { throw EInvalidGraphic("Invalid bitmap: " + Why); }

// The bytes a reader takes its input from.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Avail() = 0;
  virtual void ReadRaw(void* Buffer, size_t Count) = 0;
  virtual void Skip(uint64_t Count) = 0;
  // Moves to Offset bytes after where reading began.
  virtual void SeekFromStart(uint64_t Offset) = 0;
  void Read(void* Buffer, size_t Count) {
    if (Count > Avail()) Fail("the file is truncated");
    ReadRaw(Buffer, Count);
  }
};

class StreamSource : public Source {
 public:
  explicit StreamSource(TStream* S) : S_(S) {
    pos_ = S->Position();
    start_ = pos_;
    size_ = S->Size();
    if (size_ < pos_) size_ = pos_;
  }
  uint64_t Avail() override { return static_cast<uint64_t>(size_ - pos_); }
  void ReadRaw(void* Buffer, size_t Count) override {
    if (S_->Read(Buffer, static_cast<int64_t>(Count)) != static_cast<int64_t>(Count)) Fail("the file is truncated");
    pos_ += static_cast<int64_t>(Count);
  }
  void Skip(uint64_t Count) override {
    if (Count > Avail()) Fail("the file is truncated");
    pos_ += static_cast<int64_t>(Count);
    S_->Seek(pos_, soBeginning);
  }
  void SeekFromStart(uint64_t Offset) override {
    if (Offset > static_cast<uint64_t>(size_ - start_)) Fail("the file is truncated");
    pos_ = start_ + static_cast<int64_t>(Offset);
    S_->Seek(pos_, soBeginning);
  }

 private:
  TStream* S_;
  int64_t start_ = 0;
  int64_t pos_ = 0;
  int64_t size_ = 0;
};

class MemorySource : public Source {
 public:
  MemorySource(const uint8_t* Data, size_t Size) : begin_(Data), p_(Data), end_(Data + Size) {}
  void SeekFromStart(uint64_t Offset) override {
    if (Offset > static_cast<uint64_t>(end_ - begin_)) Fail("the file is truncated");
    p_ = begin_ + Offset;
  }
  uint64_t Avail() override { return static_cast<uint64_t>(end_ - p_); }
  void ReadRaw(void* Buffer, size_t Count) override {
    std::memcpy(Buffer, p_, Count);
    p_ += Count;
  }
  void Skip(uint64_t Count) override {
    if (Count > Avail()) Fail("the file is truncated");
    p_ += Count;
  }

 private:
  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One colour channel described by a bit mask.
struct Channel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  void Set(uint32_t m) {
    Mask = m;
    Shift = 0;
    Bits = 0;
    if (!m) return;
    while (!((m >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  bool Contiguous() const { return Mask == 0 || (Bits == 32 ? Mask == 0xFFFFFFFFu : Mask == (((1u << Bits) - 1) << Shift)); }
  // The channel scaled to 0..255 by bit replication.
  uint8_t Get(uint32_t v, uint8_t Default) const {
    if (!Mask) return Default;
    uint32_t x = (v & Mask) >> Shift;
    if (Bits >= 8) return static_cast<uint8_t>(x >> (Bits - 8));
    uint32_t r = 0;
    int filled = 0;
    while (filled < 8) {
      r = (r << Bits) | x;
      filled += Bits;
    }
    return static_cast<uint8_t>(r >> (filled - 8));
  }
};

struct Header {
  bool HasFileHeader = false;
  uint32_t FileSize = 0;
  uint32_t OffBits = 0;
  uint32_t HeaderSize = 0;
  bool Core = false;  // 12-byte header: 3-byte colour entries
  bool Os2v2 = false;
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  uint32_t ClrUsed = 0;
  uint32_t Masks[4] = {0, 0, 0, 0};
  bool HasMasks = false;
};

// Expands a row of 2-bit indices into 4-bit ones.
void Expand2To4(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    uint8_t v = static_cast<uint8_t>((src[x >> 2] >> (6 - 2 * (x & 3))) & 3);
    if (x & 1)
      dst[x >> 1] = static_cast<uint8_t>(dst[x >> 1] | v);
    else
      dst[x >> 1] = static_cast<uint8_t>(v << 4);
  }
}

// RLE4 and RLE8 into the image rows, in file order: from the bottom row up,
// or from the top down for a top-down file. Pixels that runs or deltas place
// outside the image are dropped; data that ends early (without the end code,
// or inside a code) leaves the rest of the image at index 0.
void DecodeRle(const uint8_t* p, size_t n, TBitmapImage& img, bool rle4, bool topDown) {
  int64_t x = 0, y = 0;  // y counts rows in file order
  size_t i = 0;
  uint8_t* row = nullptr;
  auto seekRow = [&] {
    row = y < img.Height ? img.Row(static_cast<int32_t>(topDown ? y : img.Height - 1 - y)) : nullptr;
  };
  auto put = [&](uint8_t v) {
    if (row && x < img.Width) {
      if (rle4) {
        if (x & 1)
          row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 15));
        else
          row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
      } else {
        row[x] = v;
      }
    }
    ++x;
  };
  seekRow();
  while (i + 1 < n && y < img.Height) {
    uint8_t a = p[i], b = p[i + 1];
    i += 2;
    if (a > 0) {
      for (int k = 0; k < a; ++k) {
        if (rle4)
          put((k & 1) ? (b & 15) : (b >> 4));
        else
          put(b);
      }
    } else if (b == 0) {  // end of line
      x = 0;
      ++y;
      seekRow();
    } else if (b == 1) {  // end of bitmap
      return;
    } else if (b == 2) {  // delta
      if (i + 1 >= n) return;
      x += p[i];
      y += p[i + 1];
      i += 2;
      seekRow();
    } else {  // absolute run of b pixels, padded to a word
      size_t bytes = rle4 ? (b + 1u) / 2 : b;
      size_t count = std::min<size_t>(b, rle4 ? (n - i) * 2 : n - i);
      for (size_t k = 0; k < count; ++k) {
        if (rle4)
          put((k & 1) ? (p[i + k / 2] & 15) : (p[i + k / 2] >> 4));
        else
          put(p[i + k]);
      }
      i += std::min((bytes + 1) & ~size_t(1), n - i);
    }
  }
}

std::unique_ptr<TBitmapImage> Read(Source& src) {
  Header h;
  uint8_t buf[124];
  uint64_t startAvail = src.Avail();
  if (startAvail < 16) Fail("the file is truncated");
  src.Read(buf, 2);
  uint64_t consumed = 2;
  if (buf[0] == 'B' && buf[1] == 'M') {
    h.HasFileHeader = true;
    src.Read(buf + 2, 12);
    consumed += 12;
    h.FileSize = U32(buf + 2);
    h.OffBits = U32(buf + 10);
    src.Read(buf, 4);
    consumed += 4;
  } else {
    src.Read(buf + 2, 2);
    consumed += 2;
  }
  h.HeaderSize = U32(buf);
  uint32_t hs = h.HeaderSize;
  bool known = hs == 12 || (hs >= 16 && hs <= 64) || hs == 108 || hs == 124;
  if (!known) Fail("unknown header size");
  src.Read(buf + 4, hs - 4);
  consumed += hs - 4;
  if (hs == 12) {
    h.Core = true;
    h.Width = U16(buf + 4);
    h.Height = U16(buf + 6);  // unsigned: core headers have no top-down rows
    h.Planes = U16(buf + 8);
    h.BitCount = U16(buf + 10);
  } else {
    h.Os2v2 = hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124;
    uint8_t full[40] = {};
    std::memcpy(full, buf, std::min<uint32_t>(hs, 40));
    h.Width = static_cast<int32_t>(U32(full + 4));
    h.Height = static_cast<int32_t>(U32(full + 8));
    h.Planes = U16(full + 12);
    h.BitCount = U16(full + 14);
    h.Compression = U32(full + 16);
    h.SizeImage = U32(full + 20);
    h.ClrUsed = U32(full + 32);
    if (h.Os2v2 && (h.Compression == 3 || h.Compression == 4))
      throw EInvalidGraphic("Unsupported bitmap compression (OS/2 Huffman or RLE24)");
    if (hs >= 52) {
      h.Masks[0] = U32(buf + 40);
      h.Masks[1] = U32(buf + 44);
      h.Masks[2] = U32(buf + 48);
      if (hs >= 56) h.Masks[3] = U32(buf + 52);
    }
  }

  // Header fields.
  if (h.Width <= 0) Fail("the width is not positive");
  if (h.Height == 0 || h.Height == INT32_MIN) Fail("the height is zero");
  switch (h.BitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: Fail("unsupported bit count");
  }
  const bool topDown = h.Height < 0;
  const int32_t width = h.Width;
  const int32_t height = topDown ? -h.Height : h.Height;
  uint32_t comp = h.Compression;
  if (comp == BI_JPEG || comp == BI_PNG) throw EInvalidGraphic("Unsupported bitmap compression (embedded JPEG or PNG)");
  bool rle = comp == BI_RLE8 || comp == BI_RLE4;
  if (comp == BI_RLE8 && h.BitCount != 8) Fail("RLE8 needs 8 bits per pixel");
  if (comp == BI_RLE4 && h.BitCount != 4) Fail("RLE4 needs 4 bits per pixel");
  bool bitfields = comp == BI_BITFIELDS || comp == 6;  // 6: with an alpha mask
  if (bitfields && h.BitCount != 16 && h.BitCount != 32) Fail("bit fields need 16 or 32 bits per pixel");
  if (comp > 6 || comp == BI_JPEG || comp == BI_PNG) Fail("unknown compression");

  const uint64_t fileStride = static_cast<uint64_t>(VclGraphics::BytesPerRow(width, h.BitCount));
  // Pixel count first: it bounds the product below it, which cannot overflow then.
  if (static_cast<uint64_t>(width) * height > (1u << 28) || fileStride * height > VclGraphicsBmp::kMaxPixelBytes)
    Fail("the image is too large");

  // Bit-field masks that follow a 40-byte header, unless the pixels start
  // where they would be.
  if (bitfields && hs == 40) {
    int count = comp == 6 ? 4 : 3;
    bool present = !(h.HasFileHeader && h.OffBits != 0 && h.OffBits < consumed + 4 * count);
    if (present) {
      uint8_t m[16];
      src.Read(m, 4 * count);
      consumed += 4 * count;
      for (int k = 0; k < count; ++k) h.Masks[k] = U32(m + 4 * k);
    }
  }
  if (!bitfields) h.Masks[3] = 0;
  if (!h.Masks[0] && !h.Masks[1] && !h.Masks[2]) {
    if (h.BitCount == 16) {
      h.Masks[0] = 0x7C00;
      h.Masks[1] = 0x03E0;
      h.Masks[2] = 0x001F;
    } else if (h.BitCount == 32) {
      h.Masks[0] = 0xFF0000;
      h.Masks[1] = 0xFF00;
      h.Masks[2] = 0xFF;
    }
  }
  Channel ch[4];
  if (h.BitCount == 16 || h.BitCount == 32) {
    uint32_t all = 0;
    for (int k = 0; k < 4; ++k) {
      ch[k].Set(h.Masks[k]);
      if (!ch[k].Contiguous()) Fail("a bit-field mask is not contiguous");
      if (all & h.Masks[k]) Fail("bit-field masks overlap");
      all |= h.Masks[k];
      if (h.BitCount == 16 && (h.Masks[k] >> 16)) Fail("a bit-field mask exceeds 16 bits");
    }
  }

  // Colour table.
  std::vector<RGBQUAD> colors;
  if (h.BitCount <= 8) {
    uint32_t maxColors = 1u << h.BitCount;
    uint32_t n = h.ClrUsed ? h.ClrUsed : maxColors;
    if (h.Core) n = maxColors;
    uint32_t entry = h.Core ? 3 : 4;
    uint64_t tableBytes = static_cast<uint64_t>(n) * entry;
    uint64_t room = src.Avail();
    if (n > maxColors) {
      // An oversized table is accepted only when it is really there (before
      // the pixels, inside the file); only its first 2^bits entries count.
      uint64_t before = h.HasFileHeader && h.OffBits >= consumed ? h.OffBits - consumed : room;
      if (tableBytes > room || tableBytes > before) Fail("the colour table is larger than the file");
    }
    if (h.HasFileHeader && h.OffBits >= consumed && h.OffBits - consumed < tableBytes && !h.Core) {
      // The pixels start inside the declared table: only what precedes them is colours.
      room = std::min<uint64_t>(room, h.OffBits - consumed);
      n = static_cast<uint32_t>(std::min<uint64_t>(n, room / entry));
      tableBytes = static_cast<uint64_t>(n) * entry;
    }
    if (tableBytes > room) Fail("the colour table is larger than the file");
    if (h.Core && h.HasFileHeader && h.OffBits >= consumed && h.OffBits - consumed < tableBytes) {
      n = static_cast<uint32_t>((h.OffBits - consumed) / entry);
      tableBytes = static_cast<uint64_t>(n) * entry;
    }
    std::vector<uint8_t> t(static_cast<size_t>(tableBytes));
    if (!t.empty()) src.Read(t.data(), t.size());
    consumed += tableBytes;
    uint32_t keep = std::min(n, maxColors);
    if (keep == 0) Fail("the colour table is empty");
    colors.resize(keep);
    for (uint32_t k = 0; k < keep; ++k) {
      colors[k].rgbBlue = t[k * entry];
      colors[k].rgbGreen = t[k * entry + 1];
      colors[k].rgbRed = t[k * entry + 2];
      colors[k].rgbReserved = 0;
    }
  }

  // Pixel data position.
  if (h.HasFileHeader && h.OffBits != 0) {
    if (h.OffBits < consumed) {
      // Offsets into the headers are wrong; the pixels follow the table.
      if (h.OffBits < 14 + hs) Fail("the pixel offset points into the header");
      src.SeekFromStart(h.OffBits);
    } else {
      src.Skip(h.OffBits - consumed);
    }
    consumed = h.OffBits;
  }

  // Target format.
  int32_t outBits = h.BitCount;
  bool out565 = false;
  bool direct = true;  // rows can be copied as they are
  if (h.BitCount == 2) {
    outBits = 4;
    direct = false;
  } else if (h.BitCount == 16) {
    if (h.Masks[0] == 0x7C00 && h.Masks[1] == 0x03E0 && h.Masks[2] == 0x1F && !h.Masks[3]) {
    } else if (h.Masks[0] == 0xF800 && h.Masks[1] == 0x07E0 && h.Masks[2] == 0x1F && !h.Masks[3]) {
      out565 = true;
    } else {
      outBits = h.Masks[3] ? 32 : 24;
      direct = false;
    }
  } else if (h.BitCount == 32) {
    bool standard = h.Masks[0] == 0xFF0000 && h.Masks[1] == 0xFF00 && h.Masks[2] == 0xFF &&
                    (h.Masks[3] == 0 || h.Masks[3] == 0xFF000000u);
    if (!standard) direct = false;
  }
  // Check what the pixel data needs against what the input holds before the
  // image is allocated: a short file must not cost a huge allocation.
  const uint64_t pixelsAvail = src.Avail();
  if (rle) {
    uint64_t n = h.SizeImage ? std::min<uint64_t>(h.SizeImage, pixelsAvail) : pixelsAvail;
    if (!VclGraphics::RleDataCanHold(static_cast<uint64_t>(width) * height, n))
      Fail("the compressed data is too short for the image");
  } else if (fileStride * static_cast<uint64_t>(height) > pixelsAvail) {
    Fail("the file is truncated");
  }
  std::vector<RGBQUAD> outColors = colors;
  if (h.BitCount == 2) outColors.resize(std::max<size_t>(colors.size(), 4));
  // Uncompressed rows overwrite every pixel; run-length data may skip pixels,
  // which stay zero.
  auto img = rle ? VclGraphics::NewImage(width, height, outBits, out565, outColors, bmDIB)
                 : VclGraphics::NewImageForOverwrite(width, height, outBits, out565, outColors, bmDIB);
  if (h.BitCount == 2) img->Colors.resize(colors.size());

  uint64_t avail = src.Avail();
  if (rle) {
    uint64_t n = h.SizeImage ? std::min<uint64_t>(h.SizeImage, avail) : avail;
    std::vector<uint8_t> data(static_cast<size_t>(n));
    if (n) src.Read(data.data(), data.size());
    consumed += n;
    DecodeRle(data.data(), data.size(), *img, comp == BI_RLE4, topDown);
  } else {
    uint64_t need = fileStride * static_cast<uint64_t>(height);
    if (need > avail) Fail("the file is truncated");
    consumed += need;
    if (direct && !topDown && static_cast<uint64_t>(img->Stride) == fileStride) {
      src.Read(img->Bits, static_cast<size_t>(need));
    } else if (direct) {
      for (int32_t r = 0; r < height; ++r) {
        int32_t y = topDown ? r : height - 1 - r;
        src.Read(img->Row(y), static_cast<size_t>(fileStride));
      }
    } else {
      std::vector<uint8_t> row(static_cast<size_t>(fileStride));
      for (int32_t r = 0; r < height; ++r) {
        int32_t y = topDown ? r : height - 1 - r;
        src.Read(row.data(), row.size());
        uint8_t* out = img->Row(y);
        if (h.BitCount == 2) {
          Expand2To4(row.data(), out, width);
          continue;
        }
        for (int32_t x = 0; x < width; ++x) {
          uint32_t v = h.BitCount == 16 ? U16(&row[2 * x]) : U32(&row[4 * x]);
          uint8_t b = ch[2].Get(v, 0), g = ch[1].Get(v, 0), rr = ch[0].Get(v, 0);
          if (outBits == 24) {
            out[3 * x] = b;
            out[3 * x + 1] = g;
            out[3 * x + 2] = rr;
          } else {
            out[4 * x] = b;
            out[4 * x + 1] = g;
            out[4 * x + 2] = rr;
            out[4 * x + 3] = ch[3].Get(v, 255);
          }
        }
      }
    }
  }
  // Leave the input after the file (its declared size) or after the pixels.
  if (h.HasFileHeader && h.FileSize > consumed && h.FileSize <= startAvail) src.SeekFromStart(h.FileSize);
  else src.SeekFromStart(consumed);
  return img;
}

}  // namespace VclGraphicsBmp

namespace VclGraphics {

std::unique_ptr<TBitmapImage> ReadBmp(TStream* Stream) {
  VclGraphicsBmp::StreamSource src(Stream);
  return VclGraphicsBmp::Read(src);
}

std::unique_ptr<TBitmapImage> ReadBmpMemory(const uint8_t* Data, size_t Size) {
  VclGraphicsBmp::MemorySource src(Data, Size);
  return VclGraphicsBmp::Read(src);
}

namespace {

// The headers of a BMP with a 40-byte information header, into Head (room
// for 14 + 40 + 12 bytes); the number of bytes written, which starts with
// the file header when FileHeader is set.
size_t BmpHeaders(uint8_t* Head, bool FileHeader, int32_t Width, int32_t Height, int32_t BitCount, bool Masks,
                  uint32_t Colors, uint64_t ImageSize) {
  using VclGraphicsBmp::Put16;
  using VclGraphicsBmp::Put32;
  const uint32_t maskBytes = Masks ? 12 : 0;
  const uint32_t offBits = 14 + 40 + maskBytes + Colors * 4;
  std::memset(Head, 0, 14 + 40 + 12);
  uint8_t* ih = Head + 14;
  if (FileHeader) {
    Head[0] = 'B';
    Head[1] = 'M';
    uint64_t total = offBits + ImageSize;
    Put32(Head + 2, total > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(total));
    Put32(Head + 10, offBits);
  }
  Put32(ih, 40);
  Put32(ih + 4, static_cast<uint32_t>(Width));
  Put32(ih + 8, static_cast<uint32_t>(Height));
  Put16(ih + 12, 1);
  Put16(ih + 14, static_cast<uint32_t>(BitCount));
  Put32(ih + 16, Masks ? BI_BITFIELDS : BI_RGB);
  Put32(ih + 20, ImageSize > 0xFFFFFFFFu ? 0u : static_cast<uint32_t>(ImageSize));
  Put32(ih + 32, Colors);
  if (Masks) {
    Put32(ih + 40, 0xF800);
    Put32(ih + 44, 0x07E0);
    Put32(ih + 48, 0x001F);
  }
  if (FileHeader) return 14 + 40 + maskBytes;
  std::memmove(Head, ih, 40 + maskBytes);
  return 40 + maskBytes;
}

}  // namespace

void WriteBmp(TBitmapImage& Image, TStream* Stream, bool FileHeader) {
  if (Image.Empty()) {
    // An empty bitmap writes nothing, as the framework's bitmap does.
    return;
  }
  Image.RefreshColors();
  const bool palette = Image.BitCount <= 8;
  const bool masks = Image.BitCount == 16 && Image.Rgb565;
  const uint32_t colors = palette ? static_cast<uint32_t>(Image.Colors.size()) : 0;
  const uint64_t imageSize = static_cast<uint64_t>(Image.Stride) * static_cast<uint64_t>(Image.Height);
  uint8_t head[14 + 40 + 12];
  Stream->WriteBuffer(head, static_cast<int64_t>(BmpHeaders(head, FileHeader, Image.Width, Image.Height,
                                                            Image.BitCount, masks, colors, imageSize)));
  if (palette) {
    std::vector<uint8_t> t(size_t(colors) * 4);
    for (size_t k = 0; k < Image.Colors.size(); ++k) {
      t[4 * k] = Image.Colors[k].rgbBlue;
      t[4 * k + 1] = Image.Colors[k].rgbGreen;
      t[4 * k + 2] = Image.Colors[k].rgbRed;
      t[4 * k + 3] = 0;
    }
    if (!t.empty()) Stream->WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
  }
  Stream->WriteBuffer(Image.Bits, static_cast<int64_t>(imageSize));
}

void WriteBmp32(int32_t Width, int32_t Height, const std::function<const void*(int32_t)>& Row, TStream* Stream) {
  if (Width <= 0 || Height <= 0) return;
  const size_t rowBytes = static_cast<size_t>(Width) * 4;
  uint8_t head[14 + 40 + 12];
  Stream->WriteBuffer(head, static_cast<int64_t>(BmpHeaders(head, true, Width, Height, 32, false, 0,
                                                            uint64_t(rowBytes) * uint64_t(Height))));
  // The file keeps the bottom row first. The rows go out gathered into
  // writes of about a megabyte: a file system takes one large write several
  // times faster than as many row-sized ones.
  const size_t perWrite = std::max<size_t>(1, (size_t(1) << 20) / rowBytes);
  std::vector<uint8_t> chunk(std::min<size_t>(perWrite, size_t(Height)) * rowBytes);
  for (int32_t y = Height - 1; y >= 0;) {
    size_t n = 0;
    for (; n < perWrite && y >= 0; ++n, --y) std::memcpy(chunk.data() + n * rowBytes, Row(y), rowBytes);
    Stream->WriteBuffer(chunk.data(), static_cast<int64_t>(n * rowBytes));
  }
}

}  // namespace VclGraphics
