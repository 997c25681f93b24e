// The BMP filter.
#include "imagelib/filters/bmpfilt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Graphics.h"

namespace bmpfilt_cpp {

// Images larger than this many bytes of pixels are refused before
// allocation: the sizes come from the file.
constexpr int64_t kMaxImageBytes = int64_t(1) << 32;

// A short read counts as failure, though the stream has moved on by what it did deliver.
bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) { return Stream->Read(Buffer, Count) == Count; }

// Factor is 100 divided by the height, so the callback gets a percentage: row 50 of 200 gives 25.
// The callback may be absent.
void Report(TIEProgressRec& Progress, int32_t Rows) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(Rows * Progress.Factor));
}

// An 8-bit channel from a masked value: the run of mask bits moved to the top
// of the byte (low bits 0 when the run is shorter than 8).
uint8_t MaskedChannel(uint32_t Value, uint32_t Mask) {
  // Without this return the loop below would look for a set bit that does not exist.
  if (Mask == 0) return 0;
  int32_t low = 0;
  while (!((Mask >> low) & 1)) low++;
  // For mask 0x7C00 and value 0x7FFF the run starts at bit 10 and is 5 bits wide, so v is 31 and
  // the result is 31 << 3 = 248.
  const int32_t width = IECountMaskBits(Mask);
  const uint32_t v = (Value & Mask) >> low;
  return width >= 8 ? uint8_t(v >> (width - 8)) : uint8_t(v << (8 - width));
}

// A shift right by N, or left by -N when N is negative. Masks from the file
// may make N 32 or more either way: every bit has then left the word.
uint32_t ShiftRight(uint32_t Value, int32_t N) {
  // C++ leaves a shift of a 32-bit word by 32 or more undefined, so those cases are answered
  // before the shift.
  if (N >= 32 || N <= -32) return 0;
  return N >= 0 ? Value >> N : Value << -N;
}

// What the decoding of one picture shares: the target, the palette in Params and the way file rows
// map to picture rows. It holds references, so Params and Progress must outlive it.
struct TReader {
  TIEBitmap* Bitmap;
  TIOParamsVals& Params;
  TIEProgressRec& Progress;
  int32_t Width, Height;
  bool TopDown;
  // The bitmap stores palette indexes, one byte to a pixel, instead of 24-bit colours.
  bool Native;

  // Files normally start with the bottom row: with a height of 10, file row 0 is picture row 9. A
  // top-down file keeps its order.
  int32_t RowOf(int32_t FileRow) const { return TopDown ? FileRow : Height - 1 - FileRow; }

  // Palette colour of an index; indexes past the palette give entry 0.
  TIEColorTripleRec Colour(uint32_t Index) const {
    // A file without a palette gives the default colour, since not even entry 0 exists.
    if (Params.FilePaletteCount == 0) return TIEColorTripleRec{};
    return Params.FilePalette[Index < uint32_t(Params.FilePaletteCount) ? Index : 0];
  }

  void Put(uint8_t* Row, int32_t X, uint32_t Index) const {
    if (Native) Row[X] = uint8_t(Index);
    else reinterpret_cast<TIEColorTripleRec*>(Row)[X] = Colour(Index);
  }

  // RLE8 (Four false) or RLE4 data of Count bytes. False when the data ends
  // before the picture: inside a code, or with rows left and no end of
  // bitmap (a file cut short at the end of a code).
  bool DecodeRLE(const uint8_t* Data, int64_t Count, bool Four) {
    // r counts the rows still to come after the current one and falls below 0 when the picture is
    // complete. Height - 1 - r is thus the file row, which RowOf turns into a picture row.
    int32_t r = Height - 1;
    int32_t x = 0;
    int64_t i = 0;
    auto row = [&]() { return static_cast<uint8_t*>(Bitmap->Scanline(RowOf(Height - 1 - r))); };
    uint8_t* line = row();
    auto put = [&](uint32_t Index) {
      // Pixels past the right edge do not leave the row: in RLE8 they overwrite the last column,
      // in RLE4 they are dropped. x goes on counting either way.
      if (x < Width) Put(line, x, Index);
      else if (!Four) Put(line, Width - 1, Index);
      x++;
    };
    while (i < Count) {
      // Codes come in pairs of bytes, so a single byte left over means that the data was cut.
      if (i + 2 > Count) return false;
      const uint8_t n = Data[i], v = Data[i + 1];
      i += 2;
      if (n > 0) {
        // An RLE4 run alternates the two halves of its byte, the high one first: count 5 with 0x12
        // gives 1, 2, 1, 2, 1.
        for (int32_t j = 0; j < n; j++) put(Four ? ((j & 1) ? v & 15 : v >> 4) : v);
        continue;
      }
      if (v == 0) {  // end of line
        if (--r < 0) return true;
        x = 0;
        line = row();
        Report(Progress, Height - r);
        // An abort is reported as success, so the caller does not call the data damaged as well.
        if (*Progress.Aborting) return true;
      } else if (v == 1) {  // end of bitmap
        return true;
      } else if (v == 2) {  // delta
        if (i + 2 > Count) return false;
        // The two bytes move the position right and on by whole rows. x is kept, not reset as at
        // an end of line.
        x += Data[i];
        r -= Data[i + 1];
        i += 2;
        if (r < 0) return true;
        line = row();
      } else {  // absolute run
        // Values 3 to 255 announce that many literal pixels. In RLE4 two share a byte, so 5 pixels
        // take 3 bytes.
        const int64_t bytes = Four ? (v + 1) / 2 : v;
        if (i + bytes > Count) return false;
        for (int32_t j = 0; j < v; j++)
          put(Four ? ((j & 1) ? Data[i + j / 2] & 15 : Data[i + j / 2] >> 4) : Data[i + j]);
        // Absolute runs are padded to an even number of bytes, so 3 bytes of pixels move the
        // position by 4.
        i += bytes + (bytes & 1);
      }
    }
    // Data without an end-of-bitmap code still counts as whole if its last row was filled.
    return r < 0 || (r == 0 && x >= Width);
  }
};

}  // namespace bmpfilt_cpp

void IEReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, int64_t DataSize, TIOParamsVals& Params,
                     TIEProgressRec& Progress, bool ParamsOnly, bool NoFileHeader, TIEMask*& AlphaMask,
                     bool IgnoreAlpha) {
  using namespace bmpfilt_cpp;
  // A reference to the caller's flag, so an abort set inside the progress callback is seen by the
  // loops below.
  bool& aborting = *Progress.Aborting;
  const int64_t start = Stream->Position();
  const int64_t streamSize = Stream->Size();
  uint32_t fileSize = 0, pixelOffset = 0;
  if (NoFileHeader) {
    // A bare DIB has no size field, so the stream's size stands in for it. The pixel offset stays
    // 0, and the pixels are taken to follow the header and palette directly.
    fileSize = uint32_t(std::min<int64_t>(streamSize, UINT32_MAX));
  } else {
    uint8_t fh[14] = {};
    const bool whole = ReadAll(Stream, fh, 14);
    if (!whole || fh[0] != 'B' || fh[1] != 'M') {
      // The buffer starts zeroed, so a file too short for the signature is reported as no BMP, and
      // one that is cut after it as truncated.
      IERefuseFile(Progress, fh[0] != 'B' || fh[1] != 'M' ? "This is not a BMP file" : "The file is truncated");
      return;
    }
    fileSize = IEGetU32LE(fh + 2);
    pixelOffset = IEGetU32LE(fh + 10);
  }
  // A size given by the caller goes before the one in the file header.
  if (fileSize != 0 && DataSize <= 0) DataSize = fileSize;

  const std::vector<uint8_t> peek = IEPeekBytes(Stream, 4);
  if (peek.size() < 4) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  const uint32_t headerSize = IEGetU32LE(peek.data());
  // Drops the palette of an earlier picture, because the palette count is used below even when
  // this file brings no palette.
  Params.FreeFilePalette();
  const int64_t headerStart = Stream->Position();
  // Sizes 13 to 15 are refused because the longer layout has its bit count in bytes 14 and 15.
  // From 16 on, fields beyond the header's end read as 0.
  if (headerSize < 12 || int64_t(headerSize) > streamSize - headerStart || (headerSize > 12 && headerSize < 16)) {
    IERefuseFile(Progress, "The BMP header is damaged");
    return;
  }

  int32_t width, height, bitCount;
  uint32_t compression = 0, imageSize = 0, masks[4] = {0, 0, 0, 0};
  bool topDown = false;
  if (headerSize == 12) {
    uint8_t core[12];
    ReadAll(Stream, core, 12);
    Params.BMPHeaderKind = 2;
    // This short header has 16-bit unsigned sizes, so it cannot mark a top-down picture, and it
    // has no resolution, hence the defaults.
    width = IEGetU16LE(core + 4);
    height = IEGetU16LE(core + 6);
    bitCount = IEGetU16LE(core + 10);
    Params.SetDpiX(IEDefaultDpiX);
    Params.SetDpiY(IEDefaultDpiY);
    if (bitCount <= 8) {
      const int32_t n = 1 << bitCount;
      // Palette entries are three bytes here, not four, and the count follows from the depth: 4
      // bits give 16 entries in 48 bytes.
      std::vector<uint8_t> pal(size_t(n) * 3);
      if (!ReadAll(Stream, pal.data(), int64_t(pal.size()))) {
        IERefuseFile(Progress, "The file is truncated");
        return;
      }
      Params.SetFilePalette(reinterpret_cast<const TIEColorTripleRec*>(pal.data()), n);
    }
  } else {
    uint8_t rec[64] = {};
    ReadAll(Stream, rec, std::min<uint32_t>(64, headerSize));
    // Moves past the part of a long header that does not fit in rec, so that the palette is read
    // from the right place.
    if (headerSize > 64) Stream->Seek(headerSize - 64, soCurrent);
    Params.BMPHeaderKind = headerSize == 64 ? 3 : headerSize == 40 ? 1 : 0;
    width = int32_t(IEGetU32LE(rec + 4));
    height = int32_t(IEGetU32LE(rec + 8));
    if (height < 0) {
      // This value has no positive counterpart in 32 bits, so it could not be negated.
      if (height == INT32_MIN) {
        IERefuseFile(Progress, "The BMP header is damaged");
        return;
      }
      height = -height;
      topDown = true;
    }
    bitCount = IEGetU16LE(rec + 14);
    compression = IEGetU32LE(rec + 16);
    imageSize = IEGetU32LE(rec + 20);
    // The header counts pixels per metre: 3780 / 100 * 2.54 is 96.012, which rounds to 96. A
    // result of 0 is replaced by the default.
    const int32_t dpiX = Round(int32_t(IEGetU32LE(rec + 24)) / 100.0 * 2.54);
    const int32_t dpiY = Round(int32_t(IEGetU32LE(rec + 28)) / 100.0 * 2.54);
    Params.SetDpiX(dpiX == 0 ? IEDefaultDpiX : dpiX);
    Params.SetDpiY(dpiY == 0 ? IEDefaultDpiY : dpiY);
    // Channel masks of a 40-byte header follow it, before the palette;
    // longer headers hold them.
    if (compression == 3) {
      if (headerSize >= 52) {
        // The order is red, green, blue and then alpha. The alpha mask exists only from 56 bytes
        // on and otherwise stays 0, which means no alpha for these files.
        for (int i = 0; i < 3; i++) masks[i] = IEGetU32LE(rec + 40 + 4 * i);
        if (headerSize >= 56) masks[3] = IEGetU32LE(rec + 52);
      } else {
        uint8_t m[12];
        if (!ReadAll(Stream, m, 12)) {
          IERefuseFile(Progress, "The file is truncated");
          return;
        }
        for (int i = 0; i < 3; i++) masks[i] = IEGetU32LE(m + 4 * i);
      }
    }
    uint32_t used = IEGetU32LE(rec + 32);
    // A count above 256 is not believed. Depths up to 8 bits then get their full palette, and
    // deeper ones none.
    if (used > 256) used = 0;
    if (used == 0 && bitCount <= 8) used = 1u << bitCount;
    if (used > 0) {
      std::vector<uint8_t> pal(size_t(used) * 4);
      if (!ReadAll(Stream, pal.data(), int64_t(pal.size()))) {
        IERefuseFile(Progress, "The file is truncated");
        return;
      }
      std::vector<TIEColorTripleRec> entries(used);
      // Entries are blue, green, red and a fourth byte, which is dropped.
      for (uint32_t i = 0; i < used; i++) entries[i] = {pal[i * 4], pal[i * 4 + 1], pal[i * 4 + 2]};
      Params.SetFilePalette(entries.data(), int32_t(used));
    }
  }
  if (compression == 0 || compression == 3) Params.BMPCompression = 0;
  else if (compression == 1 || compression == 2) Params.BMPCompression = 1;

  if (pixelOffset != 0) {
    // The offset counts from the start of the BMP, not of the stream, since the picture may lie
    // inside a larger stream.
    if (int64_t(pixelOffset) > streamSize - start) {
      IERefuseFile(Progress, "The file is truncated");
      return;
    }
    Stream->SetPosition(start + pixelOffset);
  }
  const int64_t remaining = streamSize - Stream->Position();
  // DataSize counts from the start, so what lies before the pixels is taken off: 2000 bytes with
  // pixels at 1078 leave 922. The result is then held to what the stream still has, as it sizes
  // the buffer for the compressed data.
  int64_t L = DataSize > 0 ? DataSize - (Stream->Position() - start) : int64_t(imageSize);
  L = std::clamp<int64_t>(L, 0, remaining);

  Params.Width = width;
  Params.Height = height;
  // Only these combinations of bit count and compression hold pixels.
  bool known;
  switch (bitCount) {
    case 1: case 24: known = compression == 0; break;
    case 4: known = compression == 0 || compression == 2; break;
    case 8: known = compression == 0 || compression == 1; break;
    case 16: case 32: known = compression == 0 || compression == 3; break;
    default: known = false;
  }
  if (!known || width <= 0) {
    IERefuseFile(Progress, known ? "The BMP header gives no width" : "Unsupported bit depth or compression");
    return;
  }
  // File rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which become 4 words or 16
  // bytes. The product is formed in 64 bits so that a large width cannot overflow it.
  const int64_t rowLen = ((int64_t(width) * bitCount + 31) / 32) * 4;
  if (height > 0 && (int64_t(width) * height > kMaxImageBytes / 3 || rowLen > INT32_MAX / 2)) {
    IERefuseFile(Progress, "The picture is too large");
    return;
  }
  const bool rle = compression == 1 || compression == 2;
  // A picture without rows gives only its parameters, which also keeps the progress factor from
  // dividing by zero.
  if (height == 0) ParamsOnly = true;
  if (!ParamsOnly && !rle && int64_t(height) * rowLen > remaining) {
    // Rows the file cannot hold: refuse before allocating.
    IERefuseFile(Progress, "The file is truncated");
    return;
  }

  // A few bytes of runs cannot make a file's picture: refuse before
  // allocating, by the bitmap reader's bound. A bare DIB comes from a caller
  // that has held its runs to its own bound already (a video frame that
  // changed nowhere is one end-of-bitmap code, whatever its size).
  if (!ParamsOnly && rle && !NoFileHeader &&
      !VclGraphics::RleDataCanHold(uint64_t(width) * uint64_t(height), uint64_t(L))) {
    IERefuseFile(Progress, "The picture is larger than the file can hold");
    return;
  }

  // Four-bit files qualify too; their indexes are widened to a byte each.
  const bool native = (bitCount == 4 || bitCount == 8) && Params.NativePixelFormat;
  // Uncompressed 24-bit and 1-bit rows are read straight into the picture's
  // rows, padding and all, so the picture is not cleared first: the rows a
  // read never reaches are cleared below.
  const bool direct = !rle && (bitCount == 1 || bitCount == 24);
  if (!ParamsOnly) {
    const TIEPixelFormat format = bitCount == 1 ? ie1g : native ? ie8p : ie24RGB;
    if (direct)
      Bitmap->AllocateForOverwrite(width, height, format);
    else
      Bitmap->Allocate(width, height, format);
    Progress.Factor = 100.0 / height;
  }
  switch (bitCount) {
    case 1: Params.BitsPerSample = 1; Params.SamplesPerPixel = 1; break;
    case 4: Params.BitsPerSample = 4; Params.SamplesPerPixel = 1; break;
    case 8: Params.BitsPerSample = 8; Params.SamplesPerPixel = 1; break;
    case 16: Params.BitsPerSample = 5; Params.SamplesPerPixel = 3; break;
    case 24: Params.BitsPerSample = 8; Params.SamplesPerPixel = 3; break;
    default: Params.BitsPerSample = 8; Params.SamplesPerPixel = 4; break;
  }
  // By now Params is filled in, and in this mode the bitmap has not been touched.
  if (ParamsOnly) return;

  TReader rd{Bitmap, Params, Progress, width, height, topDown, native};
  if (native) {
    for (int32_t i = 0; i < Params.FilePaletteCount && i < 256; i++) Bitmap->SetPaletteEntry(i, Params.FilePalette[i]);
    Bitmap->UsedPaletteEntries = bitCount == 4 ? 16 : 256;
  }
  if (rle) {
    // Pixels the codes pass over (deltas, rows ended early) show palette
    // entry 0, as the index 0 they hold in a palette bitmap.
    if (!native) {
      const TIEColorTripleRec c0 = rd.Colour(0);
      for (int32_t y = 0; y < height; y++) {
        auto* row = static_cast<TIEColorTripleRec*>(Bitmap->Scanline(y));
        std::fill(row, row + width, c0);
      }
    }
    std::vector<uint8_t> data(static_cast<size_t>(L));
    // L was limited to what the stream has left, so a short read here is a failure of the stream.
    // A decoder that returns false leaves the pixels it has already set.
    if (!ReadAll(Stream, data.data(), L) || !rd.DecodeRLE(data.data(), L, bitCount == 4))
      IERefuseFile(Progress, "The compressed data is damaged or truncated");
    return;
  }

  std::vector<uint8_t> buf(size_t(rowLen) + 32);
  std::unique_ptr<TIEMask> mask;
  // 32-bit pixels carry alpha in their fourth byte, or where the header's
  // alpha mask says; 16-bit pixels only where an alpha mask is given.
  const bool withAlpha = !IgnoreAlpha && ((bitCount == 32 && (compression == 0 || masks[3] != 0)) ||
                                          (bitCount == 16 && compression == 3 && masks[3] != 0));
  if (withAlpha) {
    // Takes over the caller's mask if there is one. AlphaMask is cleared at once so that the mask
    // has one owner while the rows are read.
    mask.reset(AlphaMask ? AlphaMask : new TIEMask());
    AlphaMask = nullptr;
    mask->AllocateBits(width, height, 8);
    // The mask starts opaque, so the loops below need to set only the pixels whose alpha is not
    // 255.
    mask->Fill(255);
  }
  bool allZero = true, allFull = true;
  // Without masks in the file, 16-bit pixels hold 5 bits each of red, green and blue, with blue
  // lowest.
  uint32_t m16[3] = {0x7C00, 0x03E0, 0x001F};
  if (bitCount == 16 && compression == 3) std::copy(masks, masks + 3, m16);
  const int32_t wr = IECountMaskBits(m16[0]), wg = IECountMaskBits(m16[1]), wb = IECountMaskBits(m16[2]);
  // 8-bit colours through a table of whole words: each pixel's three bytes
  // are stored as one 4-byte word that the next pixel overwrites in part.
  uint32_t colours[256] = {};
  if (bitCount == 8 && !native)
    for (uint32_t i = 0; i < 256; i++) {
      const TIEColorTripleRec c = rd.Colour(i);
      std::memcpy(&colours[i], &c, 3);
    }
  // Plain 32-bit rows without alpha (a whole photograph, as the framing
  // program prints through this reader): read about a megabyte of rows at a
  // time, each pixel's blue, green and red stored as a whole word that the
  // next pixel overwrites in part.
  const bool plain32 = bitCount == 32 && compression == 0 && !mask;
  // A width of 1000 makes rows of 4000 bytes, so 262 rows are read at once. Rows longer than a
  // megabyte are read singly.
  const int32_t perRead = plain32 ? int32_t(std::clamp<int64_t>((int64_t(1) << 20) / rowLen, 1, height)) : 0;
  std::vector<uint8_t> chunk(plain32 ? size_t(perRead) * size_t(rowLen) : 0);
  // k is advanced by the inner loop, row by row. A chunk that cannot be read whole stores none of
  // its rows.
  for (int32_t k = 0; plain32 && k < height && !aborting;) {
    const int32_t n = std::min(perRead, height - k);
    if (!ReadAll(Stream, chunk.data(), int64_t(n) * rowLen)) {
      IERefuseFile(Progress, "The file is truncated");
      break;
    }
    for (int32_t i = 0; i < n && !aborting; ++i, ++k) {
      Report(Progress, k);
      if (aborting) break;
      uint8_t* dest = static_cast<uint8_t*>(Bitmap->Scanline(rd.RowOf(k)));
      const uint8_t* src = chunk.data() + size_t(i) * size_t(rowLen);
      int32_t x = 0;
      for (; x + 1 < width; x++) std::memcpy(dest + 3 * x, src + 4 * x, 4);
      // The last pixel is copied as three bytes, because a whole word would run past the pixels of
      // the row.
      std::memcpy(dest + 3 * x, src + 4 * x, 3);
    }
  }
  int32_t reached = 0;  // the rows read, whole or in part
  for (int32_t k = 0; !plain32 && k < height; k++) {
    Report(Progress, k);
    if (aborting) break;
    const int32_t y = rd.RowOf(k);
    uint8_t* dest = static_cast<uint8_t*>(Bitmap->Scanline(y));
    uint8_t* src = direct ? dest : buf.data();
    // The row in memory may be shorter than the padded file row, so a direct read takes no more
    // than fits. The rest is skipped below.
    const int32_t want = direct ? int32_t(std::min<int64_t>(rowLen, Bitmap->RowLen())) : int32_t(rowLen);
    const int64_t got = Stream->Read(src, want);
    reached = k + 1;
    // The bitmap was allocated without clearing, so whatever the read did not fill is zeroed here.
    // A negative result counts as nothing read.
    if (direct && got < Bitmap->RowLen()) {
      const int64_t from = std::max<int64_t>(got, 0);
      std::memset(dest + from, 0, size_t(Bitmap->RowLen() - from));
    }
    if (got != want) {
      IERefuseFile(Progress, "The file is truncated");
      break;
    }
    if (direct) {
      if (rowLen > want) Stream->Seek(rowLen - want, soCurrent);
      continue;
    }
    if (bitCount == 8) {
      if (native) {
        std::memcpy(dest, src, size_t(width));
      } else if (width > 0) {
        int32_t x = 0;
        for (; x + 1 < width; x++) std::memcpy(dest + 3 * x, &colours[src[x]], 4);
        std::memcpy(dest + 3 * x, &colours[src[x]], 3);
      }
      continue;
    }
    for (int32_t x = 0; x < width; x++) {
      switch (bitCount) {
        case 4: rd.Put(dest, x, (x & 1) ? src[x / 2] & 15 : src[x / 2] >> 4); break;
        case 16: {
          const uint32_t p = IEGetU16LE(src + 2 * x);
          TIEColorTripleRec& c = reinterpret_cast<TIEColorTripleRec*>(dest)[x];
          // The shifts follow from the channel widths, with red above green above blue. For 5-5-5
          // red moves right by 5 + 5 - 3 = 7, which brings 0x7C00 to 0xF8; for 5-6-5 it moves by
          // 8, which brings 0xF800 to 0xF8.
          c.rgbtRed = uint8_t(ShiftRight(p & m16[0], wg + wb - (8 - wr)));
          c.rgbtGreen = uint8_t(ShiftRight(p & m16[1], wb - (8 - wg)));
          // The negative count makes this a left shift: five bits of blue move up by 3, so 0x1F
          // becomes 0xF8.
          c.rgbtBlue = uint8_t(ShiftRight((p & 0xFF) & (m16[2] & 0xFF), -(8 - wb)));
          if (mask) {
            const uint8_t a = MaskedChannel(p, masks[3] & 0xFFFF);
            if (a != 255) mask->SetPixel(x, y, a);
            allZero = allZero && a == 0;
            allFull = allFull && a == 255;
          }
          break;
        }
        // Only 32-bit pixels get here, either with masks or with alpha, since the plain ones were
        // read in chunks above.
        default: {
          const uint8_t* s = src + 4 * x;
          TIEColorTripleRec& c = reinterpret_cast<TIEColorTripleRec*>(dest)[x];
          uint8_t a = s[3];
          if (compression == 3) {
            const uint32_t p = IEGetU32LE(s);
            c = {MaskedChannel(p, masks[2]), MaskedChannel(p, masks[1]), MaskedChannel(p, masks[0])};
            a = MaskedChannel(p, masks[3]);
          } else {
            c = {s[0], s[1], s[2]};
          }
          if (mask) {
            if (a != 255) mask->SetPixel(x, y, a);
            allZero = allZero && a == 0;
            allFull = allFull && a == 255;
          }
        }
      }
    }
  }
  // Rows that an abort or a short read left unread hold nothing of the
  // memory's earlier use.
  if (direct)
    for (int32_t k = reached; k < height; k++)
      std::memset(Bitmap->Scanline(rd.RowOf(k)), 0, size_t(Bitmap->RowLen()));
  // A channel that is 0 throughout is taken as an unused byte, not as an invisible picture, and
  // one that is 255 throughout adds nothing. In both cases AlphaMask stays null.
  if (mask && (allZero || allFull)) mask.reset();
  // Ownership passes to the caller.
  if (mask) AlphaMask = mask.release();
  if (bitCount == 1 && !aborting && Params.FilePaletteCount == 2) {
    const TIEColorTripleRec white{255, 255, 255}, black{0, 0, 0};
    // In an ie1g bitmap a 0 bit is black. A file whose palette has white first means the opposite,
    // so its bits are turned over.
    if (Params.FilePalette[0] == white && Params.FilePalette[1] == black) IEInvertBitmap(Bitmap);
  }
}

// ---------------------------------------------------------------------------
// Writer

namespace bmpfilt_cpp {

// Literal pixels of a row, flushed in chunks of at most 255.
struct TRLEWriter {
  uint8_t* Out;
  // Bytes written so far; it becomes the row's length in the file.
  int32_t N = 0;
  bool Four;
  void Byte(uint8_t B) { Out[N++] = B; }
  void Flush(const uint8_t* P, int32_t A) {
    while (A > 0) {
      // The count has to fit in one byte: 600 pixels go out as 255, 255 and 90.
      const int32_t c = std::min(A, 255);
      Chunk(P, c);
      P += c;
      A -= c;
    }
  }
  void Chunk(const uint8_t* P, int32_t A) {
    // One or two pixels cannot be an absolute run, because after a zero byte the values 1 and 2
    // mean end of bitmap and delta. They are written as ordinary runs instead.
    if (A == 1) {
      Byte(1);
      Byte(Four ? uint8_t(P[0] << 4) : P[0]);
    } else if (A == 2) {
      if (Four) {
        // One RLE4 run covers two different pixels, since its byte alternates between its halves.
        Byte(2);
        Byte(uint8_t((P[0] << 4) | (P[1] & 15)));
      } else {
        Byte(1), Byte(P[0]), Byte(1), Byte(P[1]);
      }
    } else {
      Byte(0);
      Byte(uint8_t(A));
      int32_t bytes = 0;
      if (Four) {
        for (int32_t i = 0; i < A; i += 2, bytes++)
          Byte(uint8_t((P[i] << 4) | (i + 1 < A ? (P[i + 1] & 15) : 0)));
      } else {
        for (int32_t i = 0; i < A; i++, bytes++) Byte(P[i]);
      }
      // Pads to an even number of bytes, which DecodeRLE skips again.
      if (bytes & 1) Byte(0);
    }
  }
};

// Output must have room for 2 * Width + 2 bytes: no code here takes more than two bytes for each
// pixel it covers, and the end of line adds two. For RLE4 the pixels must be below 16.
int32_t EncodeRLERow(const uint8_t* Row, int32_t Width, uint8_t* Output, bool Four) {
  TRLEWriter w{Output, 0, Four};
  // Pixels from litStart up to x are literals not yet written. The RLE8 row 7 7 7 1 2 3 gives 3 7,
  // then 0 3 1 2 3 and a padding 0, then 0 0.
  int32_t litStart = 0, x = 0;
  while (x < Width) {
    if (x + 1 < Width && Row[x] == Row[x + 1]) {
      w.Flush(Row + litStart, x - litStart);
      int32_t n = 1;
      while (x + n < Width && n < 255 && Row[x + n] == Row[x]) n++;
      w.Byte(uint8_t(n));
      w.Byte(Four ? uint8_t((Row[x] << 4) | (Row[x] & 15)) : Row[x]);
      x += n;
      litStart = x;
    } else {
      x++;
    }
  }
  w.Flush(Row + litStart, x - litStart);
  // Two zero bytes are the end-of-line code.
  w.Byte(0);
  w.Byte(0);
  return w.N;
}

// Writes the low byte first, as the format wants, whatever the byte order of the machine.
void PutU16(uint8_t* P, uint32_t V) { P[0] = uint8_t(V), P[1] = uint8_t(V >> 8); }
void PutU32(uint8_t* P, uint32_t V) { PutU16(P, V & 0xFFFF), PutU16(P + 2, V >> 16); }

}  // namespace bmpfilt_cpp

int32_t IEEncodeBMPRLE8Row(const uint8_t* Row, int32_t Width, uint8_t* Output) {
  return bmpfilt_cpp::EncodeRLERow(Row, Width, Output, false);
}

int32_t IEEncodeBMPRLE4Row(const uint8_t* Row, int32_t Width, uint8_t* Output) {
  return bmpfilt_cpp::EncodeRLERow(Row, Width, Output, true);
}

void IEWriteBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      bool SaveAlpha) {
  using namespace bmpfilt_cpp;
  bool& aborting = *Progress.Aborting;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  if (width <= 0 || height <= 0) {
    // A picture without pixels is refused through the abort flag before anything is written.
    aborting = true;
    return;
  }
  int32_t bits;
  // The depth comes from Params first; the bitmap's alpha matters only when neither 1, 4 nor 8
  // bits were chosen.
  if (Params.BitsPerSample == 1 || Params.BitsPerSample == 4) bits = Params.BitsPerSample;
  else if (Params.SamplesPerPixel == 1) bits = 8;
  else if (Bitmap->HasAlphaChannel()) bits = 32;
  else bits = 24;
  const bool core = Params.BMPHeaderKind == 2;
  const int32_t headerSize = core ? 12 : Params.BMPHeaderKind == 3 ? 64 : 40;
  // The 12-byte header has no field for compression, so its pixels stay uncompressed.
  const bool rle = !core && Params.BMPCompression == 1 && (bits == 4 || bits == 8);

  const int64_t start = Stream->Position();
  uint8_t fh[14] = {'B', 'M'};
  // Both headers are first written with gaps to hold their place, and are written again at the
  // end, once the sizes and offsets are known.
  IESafeWrite(Stream, aborting, fh, 14);
  uint8_t ih[64] = {};
  PutU32(ih, uint32_t(headerSize));
  if (core) {
    PutU16(ih + 4, uint32_t(width));
    PutU16(ih + 6, uint32_t(height));
    PutU16(ih + 8, 1);
  } else {
    PutU32(ih + 4, uint32_t(width));
    PutU32(ih + 8, uint32_t(height));
    PutU16(ih + 12, 1);
    PutU32(ih + 16, rle ? (bits == 4 ? 2 : 1) : 0);
    // The reverse of the reader's conversion: 96 dpi gives 3779.5, rounded to 3780, which reads
    // back as 96.
    PutU32(ih + 24, uint32_t(Round(Params.DpiX / 2.54 * 100)));
    PutU32(ih + 28, uint32_t(Round(Params.DpiY / 2.54 * 100)));
    PutU32(ih + 32, bits <= 8 ? 1u << bits : 0);
    // Shifting a 32-bit 1 by 32 is undefined in C++, so this depth has a value of its own.
    PutU32(ih + 36, bits == 32 ? 1 : 1u << bits);
  }
  IESafeWrite(Stream, aborting, ih, headerSize);
  Progress.Factor = 100.0 / height;
  const int32_t rowLen = int32_t(((int64_t(width) * bits + 31) / 32) * 4);

  // The pixels come from Bitmap itself when its format fits, else from a copy.
  TIEBitmap* src = Bitmap;
  // Owns the converted picture, if one is made; src then points into it, so it has to live until
  // the rows are written.
  std::unique_ptr<TIEBitmap> copy;
  auto useCopy = [&](TIEPixelFormat Format) { src = IEConvertedCopy(Bitmap, Format, copy); };
  std::vector<TIEColorTripleRec> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  if (bits == 4 || bits == 8) {
    if (Bitmap->PixelFormat() != ie24RGB && Bitmap->PixelFormat() != ie8p) useCopy(ie24RGB);
    palette.assign(size_t(1) << bits, TIEColorTripleRec{});
    // The quantizer is given the address of the palette's entries, so the vector has its final
    // size before this and must not be resized after it.
    quantizer = std::make_unique<TIEQuantizer>(src, palette.data(), 0, int32_t(palette.size()), -1, 0);
  } else if (bits == 1) {
    if (Bitmap->PixelFormat() == ie1g) {
      palette = {{0, 0, 0}, {255, 255, 255}};
    } else {
      TIEColorTripleRec c0, c1;
      std::unique_ptr<TIEBitmap> two(IETwoColorsTo1Bit(Bitmap, c0, c1));
      // With two colours found, the picture keeps them as its palette. Otherwise it is converted
      // to black and white.
      if (two) {
        copy = std::move(two);
        src = copy.get();
        palette = {c0, c1};
      } else {
        useCopy(ie1g);
        palette = {{0, 0, 0}, {255, 255, 255}};
      }
    }
  } else if (Bitmap->PixelFormat() != ie24RGB) {
    useCopy(ie24RGB);
  }
  if (!palette.empty()) {
    Params.SetFilePalette(palette.data(), int32_t(palette.size()));
    for (const TIEColorTripleRec& c : palette) {
      const uint8_t e[4] = {c.rgbtBlue, c.rgbtGreen, c.rgbtRed, 0};
      IESafeWrite(Stream, aborting, e, core ? 3 : 4);
    }
  }
  // Everything written from here on is pixel data; the position gives both the pixel offset and
  // the data size below.
  const int64_t dataPos = Stream->Position();

  std::vector<uint8_t> row(size_t(std::max(width, rowLen)) + 4);
  std::vector<uint8_t> indexes(static_cast<size_t>(width));
  // Two bytes for each pixel are the worst case of the encoder, plus the end of line.
  std::vector<uint8_t> rleBuf(rle ? size_t(width) * 2 + 8 : 0);
  for (int32_t y = height - 1; y >= 0 && !aborting; y--) {
    Report(Progress, height - 1 - y);
    const uint8_t* s = static_cast<const uint8_t*>(src->Scanline(y));
    // Cleared for each row, so the padding is zero and the 4-bit case can combine two pixels into
    // a byte with |=.
    std::fill(row.begin(), row.end(), 0);
    if (bits == 4 || bits == 8) {
      if (src->PixelFormat() == ie8p) std::memcpy(indexes.data(), s, size_t(width));
      else
        for (int32_t x = 0; x < width; x++)
          indexes[size_t(x)] = uint8_t(quantizer->RGBIndex(reinterpret_cast<const TIEColorTripleRec*>(s)[x]));
      if (rle) {
        const int32_t n = bits == 8 ? IEEncodeBMPRLE8Row(indexes.data(), width, rleBuf.data())
                                    : IEEncodeBMPRLE4Row(indexes.data(), width, rleBuf.data());
        // Encoded rows differ in length and are not padded to 4 bytes; their end-of-line code
        // separates them.
        IESafeWrite(Stream, aborting, rleBuf.data(), n);
        continue;
      }
      if (bits == 8) std::memcpy(row.data(), indexes.data(), size_t(width));
      else
        for (int32_t x = 0; x < width; x++) row[size_t(x / 2)] |= uint8_t((x & 1) ? indexes[size_t(x)] & 15 : indexes[size_t(x)] << 4);
    } else if (bits == 32) {
      for (int32_t x = 0; x < width; x++) {
        std::memcpy(&row[size_t(x) * 4], s + 3 * x, 3);
        // Alpha is taken from Bitmap itself, because src may be a converted copy. Without
        // SaveAlpha the byte is 255, which the reader treats as no alpha.
        row[size_t(x) * 4 + 3] = SaveAlpha ? Bitmap->GetAlpha(x, y) : 255;
      }
    } else {
      std::memcpy(row.data(), s, size_t(std::min(rowLen, src->RowLen())));
    }
    IESafeWrite(Stream, aborting, row.data(), rowLen);
  }
  if (rle && !aborting) {
    const uint8_t eob[2] = {0, 1};
    IESafeWrite(Stream, aborting, eob, 2);
  }
  // After an abort the headers keep their gaps, as the final sizes are not known.
  if (aborting) return;
  const int64_t end = Stream->Position();
  // Sizes and offsets count from the start of the BMP, so it may be written in the middle of a
  // stream.
  PutU32(fh + 2, uint32_t(end - start));
  PutU32(fh + 10, uint32_t(dataPos - start));
  if (core) {
    PutU16(ih + 10, uint32_t(bits));
  } else {
    PutU16(ih + 14, uint32_t(bits));
    PutU32(ih + 20, uint32_t(end - dataPos));
  }
  Stream->SetPosition(start);
  IESafeWrite(Stream, aborting, fh, 14);
  IESafeWrite(Stream, aborting, ih, headerSize);
  // Leaves the stream behind the picture, so that later writes do not overwrite it.
  Stream->SetPosition(end);
}
