// The icon and cursor filter.
#include "imagelib/filters/icofilt.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/pngfilt.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace icofilt_cpp {

// An icon directory of the given type whose entries all describe image data
// inside the stream.
bool IsDirectory(TStream* Stream, uint16_t Type) {
  // Counted from the current position, since the entry offsets checked below are relative to the
  // start of the directory and not to byte 0 of the stream.
  const int64_t avail = Stream->Size() - Stream->Position();
  // 22 is the 6-byte header plus one 16-byte entry, so a directory with no image data behind it
  // fails. The test also guarantees the 6 bytes that are indexed after the peek.
  if (avail <= 22) return false;
  const std::vector<uint8_t> h = IEPeekBytes(Stream, 6);
  const uint16_t count = IEGetU16LE(&h[4]);
  if (IEGetU16LE(&h[0]) != 0 || IEGetU16LE(&h[2]) != Type || count == 0) return false;
  // The largest count, 65535, gives 6 + 1048560 = 1048566 bytes, so the cast to int32_t in the
  // peek below cannot overflow.
  const int64_t dirEnd = 6 + int64_t(count) * 16;
  if (dirEnd > avail) return false;
  const std::vector<uint8_t> d = IEPeekBytes(Stream, int32_t(dirEnd));
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* e = &d[6 + size_t(i) * 16];
    const uint32_t size = IEGetU32LE(e + 8), offset = IEGetU32LE(e + 12);
    // Image data may not overlap the directory or run past the stream. The sum is made in 64 bits:
    // an offset of 0xFFFFFFF0 with a size of 0x20 would wrap to 0x10 in 32 bits and pass.
    if (size == 0 || offset < dirEnd || int64_t(offset) + size > avail) return false;
  }
  return true;
}

// The fixed part of the bitmap header. ReadIcon refuses a shorter header and accepts a longer one,
// reading only these 40 bytes and skipping the rest by its stated size.
constexpr int32_t kInfoSize = 40;
// With this ceiling a 32-bit image takes at most 65536 * 4 * 65536 = 2^34 bytes, far inside the
// 64-bit sums of ReadIcon.
constexpr int32_t kMaxSide = 65536;

// Anything short of Count is a failure; the stream then stays wherever the read ended.
bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) { return Stream->Read(Buffer, Count) == Count; }

// An entry's side: the byte, where 0 stands for 256.
int32_t Side(uint8_t B) { return B ? B : 256; }

// Resolution in dots per inch from pixels per metre; 0 or less gives the
// default.
int32_t DpiOf(int32_t Ppm, int32_t Default) { return Ppm > 0 ? Round(Ppm / 100.0 * 2.54) : Default; }

// The leftmost pixel is the top bit of its byte: X = 10 tests byte 1 with mask 0x20.
bool Bit(const uint8_t* Row, int32_t X) { return (Row[X >> 3] & (0x80 >> (X & 7))) != 0; }

// Moves the alpha channel that the PNG reader gave the bitmap into the mask.
void AlphaToMask(TIEBitmap* Bitmap, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  // Without an alpha channel AlphaMask stays as the caller passed it, so a null pointer remains
  // null.
  if (!Bitmap->HasAlphaChannel()) return;
  if (!IgnoreAlpha) {
    // A mask made here belongs to the caller, who receives it through the reference.
    if (!AlphaMask) AlphaMask = new TIEMask();
    Bitmap->AlphaChannel()->CopyToTIEMask(AlphaMask);
  }
  // Done even when the alpha is ignored, so the bitmap does not come back with a channel of its
  // own beside the mask.
  Bitmap->RemoveAlphaChannel(false);
}

// The reader of both kinds of directory.
void ReadIcon(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly, TIEProgressRec& Progress,
              TIEMask*& AlphaMask, bool IgnoreAlpha, bool Cursor) {
  // A reference, not a copy, so that an abort raised inside the PNG reader is seen by the test
  // that follows it.
  bool& aborting = *Progress.Aborting;
  if (aborting) return;
  // Entry offsets count from start, which lets an icon be read from the middle of a larger stream.
  const int64_t start = Stream->Position(), size = Stream->Size();
  uint8_t head[6];
  if (!ReadAll(Stream, head, 6)) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  if (!Cursor && head[0] == 'B' && head[1] == 'M') {
    // The BMP reader needs the signature too, so the six bytes already taken are given back; the
    // length passed is what remains from start.
    Stream->SetPosition(start);
    IEReadBMPStream(Stream, Bitmap, size - start, Params, Progress, ParamsOnly, false, AlphaMask, IgnoreAlpha);
    return;
  }
  const int32_t count = IEGetU16LE(head + 4);
  const int32_t index = Cursor ? Params.CURImageIndex : Params.ICOImageIndex;
  std::vector<uint8_t> dir(size_t(count) * 16);
  // The index is tested first, so a directory with no entries is refused here before its empty
  // buffer is used. Passing this test means that the chosen entry lies inside dir.
  if (index < 0 || index >= count || !ReadAll(Stream, dir.data(), int64_t(dir.size()))) {
    IERefuseFile(Progress, "The file has no such image, or is truncated");
    return;
  }
  if (!Cursor) {
    // Sides of 0 stand for 256; every entry counts.
    Params.ICOSizes = TIEICOSizes{};
    // These lists are filled before the chosen image is examined, so they are there even when that
    // image is refused later.
    Params.ICOBitCounts = TIEICOBitCounts{};
    for (int32_t i = 0; i < std::min(count, 16); i++) {
      const uint8_t* e = &dir[size_t(i) * 16];
      Params.ICOSizes[size_t(i)] = TIEICOSize{Side(e[0]), Side(e[1])};
      int32_t bits = IEGetU16LE(e + 6);
      // An entry without a bit count is listed by its colour count; when that is 0 as well, it is
      // listed as 24.
      if (bits == 0) bits = e[2] ? IECeilLog2(e[2]) : 24;
      Params.ICOBitCounts[size_t(i)] = bits;
    }
  }
  const uint8_t* e = &dir[size_t(index) * 16];
  if (Cursor) {
    // A cursor entry keeps its hot spot in the two words where an icon entry keeps planes and bit
    // count. That is why the depth below starts from 0 for cursors.
    Params.CURHotSpotX = IEGetU16LE(e + 4);
    Params.CURHotSpotY = IEGetU16LE(e + 6);
  }
  const int64_t image = start + IEGetU32LE(e + 12);
  uint8_t info[kInfoSize];
  // An image that ends before the size its entry gives is cut short: the
  // file is damaged, whatever part of the image is there.
  if (image + kInfoSize > size || image + int64_t(IEGetU32LE(e + 8)) > size) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  Stream->SetPosition(image);
  if (IEIsPNGStream(Stream)) {
    IEReadPNGStream(Stream, Bitmap, Params, Progress, ParamsOnly);
    // A parameter read ends before any mask is made, and after an abort the bitmap's alpha is not
    // touched.
    if (ParamsOnly || aborting) return;
    AlphaToMask(Bitmap, AlphaMask, IgnoreAlpha);
    if (AlphaMask && !IgnoreAlpha) {
      // Must come before Full is tested, because the alpha has just been copied in.
      AlphaMask->SyncFull();
      if (AlphaMask->Full && !Cursor) {
        // This frees the mask even when the caller supplied it, so a caller must use the pointer
        // as it stands after the call and keep no copy of it.
        delete AlphaMask;
        AlphaMask = nullptr;
      }
    }
    return;
  }
  const uint32_t infoSize = Stream->ReadU32LE();
  // Goes back over the size field so that info holds the header from its first byte, and the
  // offsets below match the header's layout.
  Stream->SetPosition(image);
  // The stated size is compared in 64 bits, so a huge value cannot wrap past the end test.
  if (infoSize < uint32_t(kInfoSize) || image + int64_t(infoSize) > size || !ReadAll(Stream, info, kInfoSize)) {
    IERefuseFile(Progress, "The image header is damaged");
    return;
  }
  // The header's height counts the colour rows and the transparency rows together: a 32-pixel
  // image states 64, hence the halving below.
  const int32_t biWidth = int32_t(IEGetU32LE(info + 4)), biHeight = int32_t(IEGetU32LE(info + 8));
  const int32_t biBits = IEGetU16LE(info + 14);
  // DpiOf turns 2835 pixels per metre into 28.35 * 2.54 = 72.009, so 72; a field left at 0 takes
  // the library's default.
  Params.SetDpiX(DpiOf(int32_t(IEGetU32LE(info + 24)), IEDefaultDpiX));
  Params.SetDpiY(DpiOf(int32_t(IEGetU32LE(info + 28)), IEDefaultDpiY));

  // Depth is settled in this order: the bitmap header, then the entry's bit count (icons only),
  // then the entry's colour count. Nothing in any of them refuses the image.
  int32_t bits = Cursor ? 0 : IEGetU16LE(e + 6);
  if (biBits) bits = biBits;
  if (bits == 0 && e[2]) bits = IECeilLog2(e[2]);
  if (bits == 0) {
    IERefuseFile(Progress, "The image gives no bit depth");
    return;
  }
  Params.BitsPerSample = bits <= 8 ? bits : 8;
  Params.SamplesPerPixel = bits <= 8 ? 1 : bits == 32 ? 4 : 3;
  // A side byte of 0 defers to the header here, which gives the real side where the byte could
  // only mean 256.
  int32_t width = e[0] ? e[0] : biWidth;
  int32_t height = e[1] ? e[1] : biHeight / 2;
  // An icon's bitmap header wins over a directory entry that disagrees with
  // it in either side (the data that follows is checked against it).
  const bool disagree = (e[0] && biWidth && e[0] != biWidth) || (e[1] && biHeight && e[1] != biHeight / 2);
  // Both sides are replaced even if just one differs: an entry of 32 x 32 over a header of 48 x 64
  // gives 48 x 32. For a cursor the entry's 32 x 32 stays.
  if (!Cursor && disagree) {
    width = biWidth;
    height = biHeight / 2;
  }
  // Only these depths are decoded; sides must be usable.
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || width <= 0 || height <= 0 ||
      width > kMaxSide || height > kMaxSide) {
    IERefuseFile(Progress, "Unsupported bit depth or image size");
    return;
  }

  // The palette: the whole table of the depth for icons; for cursors the
  // entry's colour count (255 meaning 256), never more than the depth holds.
  std::vector<TIEColorTripleRec> palette;
  // Dropped for every depth, so an image above 8 bits does not leave an earlier file's palette in
  // Params.
  Params.FreeFilePalette();
  if (bits <= 8) {
    int32_t n = 1 << bits;
    // The count also decides where the colour rows begin, since they are read from the position
    // after the table: an 8-bit cursor stating 2 colours has its rows 8 bytes after the header.
    if (Cursor && e[2]) n = std::min(n, e[2] == 255 ? 256 : int32_t(e[2]));
    std::vector<uint8_t> raw(size_t(n) * 4);
    Stream->SetPosition(image + infoSize);
    if (!ReadAll(Stream, raw.data(), int64_t(raw.size()))) {
      IERefuseFile(Progress, "The file is truncated");
      return;
    }
    palette.resize(size_t(n));
    // Table entries are four bytes: blue, green, red and one that is dropped.
    for (int32_t i = 0; i < n; i++) palette[size_t(i)] = TIEColorTripleRec{raw[size_t(i) * 4], raw[size_t(i) * 4 + 1],
                                                                           raw[size_t(i) * 4 + 2]};
    Params.SetFilePalette(palette.data(), n);
  } else {
    Stream->SetPosition(image + infoSize);
  }
  Params.Width = width;
  Params.Height = height;
  // The bitmap and the mask have not been touched up to here, and the pixel rows have not been
  // measured against the stream.
  if (ParamsOnly) return;

  // The colour rows, and the transparency rows for palette images, must be
  // there before anything is allocated.
  const int64_t rowLen = IEBitmapRowLen(width, bits, 32), andLen = (int64_t(width) + 31) / 32 * 4;
  const int64_t remain = size - Stream->Position();
  const int64_t colourBytes = rowLen * height, andBytes = andLen * height;
  // Images of 24 and 32 bits may end after their colour rows; the transparency rows are required
  // only up to 8 bits.
  if (colourBytes > remain || (bits <= 8 && colourBytes + andBytes > remain)) {
    IERefuseFile(Progress, "The file is truncated");
    return;
  }
  std::vector<uint8_t> colour(static_cast<size_t>(colourBytes)), andMask;
  ReadAll(Stream, colour.data(), colourBytes);
  // Transparency rows of a 24-bit image are not loaded, so its pixels all count as opaque.
  if (bits != 24 && colourBytes + andBytes <= remain) {
    andMask.resize(size_t(andBytes));
    ReadAll(Stream, andMask.data(), andBytes);
  }

  // One-bit images whose palette is black, white stay bilevel; any other
  // palette is applied as for 4 and 8 bits.
  const TIEColorTripleRec black{}, white{255, 255, 255};
  const bool bilevel = bits == 1 && palette.size() == 2 && palette[0] == black && palette[1] == white;
  // Only the switch below uses depth. A one-bit image with other colours takes the palette branch
  // as 8, while bits still tells how its index is unpacked.
  const int32_t depth = bits == 1 && !bilevel ? 8 : bits;
  Bitmap->Allocate(width, height, bilevel ? ie1g : ie24RGB);
  TIEMask* mask = nullptr;
  if (!IgnoreAlpha) {
    if (!AlphaMask) AlphaMask = new TIEMask();
    mask = AlphaMask;
    mask->AllocateBits(width, height, 8);
    // Everything starts opaque, so the loop has to write only the transparent pixels of palette
    // images.
    mask->Fill(255);
    mask->Full = false;
  }
  const TIEColorTripleRec background = Cursor ? Params.CURBackground : Params.ICOBackground;
  // A bilevel bitmap can show no background but black or white, so anything other than pure white
  // counts as black.
  const bool whiteBack = background.rgbtRed == 255 && background.rgbtGreen == 255 && background.rgbtBlue == 255;
  // The alpha bytes of a 32-bit image decide, as every viewer of icons
  // takes them, unless they are all 0, as in images made before alpha was
  // used: then the transparency rows do.
  bool anyAlpha = false;
  for (int32_t y = 0; y < height; y++) {
    // Rows are stored bottom up: in an image 32 high, row 0 comes from file row 31. The
    // transparency rows run the same way.
    const int32_t fileRow = height - 1 - y;
    const uint8_t* src = &colour[size_t(fileRow * rowLen)];
    const uint8_t* andRow = andMask.empty() ? nullptr : &andMask[size_t(fileRow * andLen)];
    uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
    uint8_t* m = mask ? mask->Scanline(y) : nullptr;
    for (int32_t x = 0; x < width; x++) {
      const bool clear = andRow && Bit(andRow, x);
      switch (depth) {
        case 1: {
          bool on = Bit(src, x);
          // Over a white background a clear pixel's bit is inverted, 0 becoming 1 and 1 becoming
          // 0; over any other background the bit is kept.
          if (clear) on = on != whiteBack;
          if (on) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
          else row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
          break;
        }
        case 4: case 8: {
          // The left pixel of a 4-bit pair is in the high half: byte 0xA3 gives index 10, then 3.
          const int32_t i = bits == 8 ? src[x] : bits == 4 ? (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15 : Bit(src, x);
          // A cursor's palette may be shorter than its depth allows, so an index past its end
          // becomes black instead of reading beyond the vector.
          const TIEColorTripleRec c =
              clear ? background : size_t(i) < palette.size() ? palette[size_t(i)] : TIEColorTripleRec{};
          row[x * 3] = c.rgbtBlue, row[x * 3 + 1] = c.rgbtGreen, row[x * 3 + 2] = c.rgbtRed;
          break;
        }
        case 24: std::memcpy(row + x * 3, src + x * 3, 3); break;
        case 32:
          std::memcpy(row + x * 3, src + x * 4, 3);
          if (src[x * 4 + 3]) anyAlpha = true;
          if (m) m[x] = src[x * 4 + 3];
          break;
      }
      // The mask of a 32-bit image already holds the alpha bytes, which the transparency row must
      // not overwrite here.
      if (m && clear && bits != 32) m[x] = 0;
    }
  }
  // This needs a second pass, since only after the last row is it known that no alpha byte was
  // set. Without transparency rows every pixel turns opaque.
  if (bits == 32 && mask && !anyAlpha) {
    for (int32_t y = 0; y < height; y++) {
      const uint8_t* andRow = andMask.empty() ? nullptr : &andMask[size_t((height - 1 - y) * andLen)];
      uint8_t* m = mask->Scanline(y);
      for (int32_t x = 0; x < width; x++) m[x] = andRow && Bit(andRow, x) ? 0 : 255;
    }
  }
  if (mask) {
    mask->SyncFull();
    if (Cursor) {
      // A cursor keeps its mask even when all of it is 255.
      mask->Full = false;
    } else if (mask->Full) {
      delete AlphaMask;
      AlphaMask = nullptr;
    }
  }
}

}  // namespace icofilt_cpp

// The word at offset 2 tells the kinds apart: 1 for an icon, 2 for a cursor.
bool IEIsICOStream(TStream* Stream) { return icofilt_cpp::IsDirectory(Stream, 1); }
bool IEIsCURStream(TStream* Stream) { return icofilt_cpp::IsDirectory(Stream, 2); }

void IEReadICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TIEProgressRec& Progress, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  icofilt_cpp::ReadIcon(Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, IgnoreAlpha, false);
}

void IEReadCURStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                     TIEProgressRec& Progress, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  icofilt_cpp::ReadIcon(Stream, Bitmap, Params, ParamsOnly, Progress, AlphaMask, IgnoreAlpha, true);
}

// ---------------------------------------------------------------------------
// Writer

namespace icofilt_cpp {

// Low byte first whatever the host's byte order; bits above 16 are dropped.
void Put16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

void Put32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; i++) P[i] = uint8_t(V >> (8 * i));
}

// The depth of one image from its requested bit count, or from the
// parameters for 0.
int32_t DepthOf(int32_t BitCount, const TIOParamsVals& Params) {
  switch (BitCount) {
    // 24 is absent because the default branch yields it, as it does for any unlisted count such as
    // 16.
    case 1: case 4: case 8: case 32: return BitCount;
    case 0: {
      const int32_t s = Params.SamplesPerPixel, b = Params.BitsPerSample;
      if (s == 3 && b == 8) return 24;
      if (s == 4 && b == 8) return 32;
      if (s == 1 && b == 1) return 1;
      if (s == 1 && b == 4) return 4;
      // Every other combination falls to 8 bits, even three samples of 16.
      return 8;
    }
    default: return 24;
  }
}

// Collected while the images are written, because the directory in front of them can be completed
// only when their sizes are known. Depth stays 0 for an image that an abort left out.
struct TWritten {
  int32_t Depth = 0;
  int64_t Offset = 0, Size = 0;
};

// Writes one image of the icon: the resized bitmap at Depth.
void WriteImage(TStream* Stream, TIEBitmap* Image, int32_t Depth, TIOParamsVals& Params, bool& Aborting) {
  const int32_t w = Image->Width(), h = Image->Height();
  // Converts the bitmap passed in, so the caller must hand over one it can spare; IEWriteICOStream
  // passes a scratch copy.
  if (Depth == 1 && Image->PixelFormat() != ie1g) Image->SetPixelFormat(ie1g);
  if (Depth != 1 && Image->PixelFormat() != ie24RGB) Image->SetPixelFormat(ie24RGB);
  const bool alpha = Image->HasAlphaChannel();
  const int32_t rowLen = IEBitmapRowLen(w, Depth, 32), andLen = (w + 31) / 32 * 4;

  uint8_t info[kInfoSize] = {};
  Put32(info, kInfoSize);
  Put32(info + 4, uint32_t(w));
  // Doubled because the header counts the transparency rows as well; ReadIcon halves it again.
  Put32(info + 8, uint32_t(2 * h));
  Put16(info + 12, 1);
  Put16(info + 14, uint32_t(Depth));
  Put32(info + 20, Depth >= 24 ? 0 : uint32_t(h * rowLen + (w * h) / 8));
  // The reverse of DpiOf: 72 dots per inch gives 72 / 2.54 * 100 = 2834.6, stored as 2835.
  Put32(info + 24, uint32_t(Round(Params.DpiX / 2.54 * 100)));
  Put32(info + 28, uint32_t(Round(Params.DpiY / 2.54 * 100)));
  IESafeWrite(Stream, Aborting, info, kInfoSize);

  std::unique_ptr<TIEQuantizer> quantizer;
  if (Depth == 1) {
    // Black then white is the palette that ReadIcon recognises as bilevel, so such an image comes
    // back as ie1g.
    const uint8_t pal[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    IESafeWrite(Stream, Aborting, pal, 8);
  } else if (Depth <= 8) {
    // Entry 0 is black and stands for transparent pixels; the quantizer's
    // colours follow.
    const int32_t n = (1 << Depth) - 1;
    std::vector<TIEColorTripleRec> colours(size_t(n) + 1);
    quantizer = std::make_unique<TIEQuantizer>(Image, colours.data(), 0, n, -1, 0);
    std::vector<uint8_t> pal(size_t(n + 1) * 4, 0);
    // Colours move up by one to leave entry 0 black. At 4 bits n is 15, so colour 0 goes to entry
    // 1 and colour 14 to entry 15; the pixel loop adds the same 1.
    for (int32_t i = 0; i < n; i++) {
      pal[size_t(i + 1) * 4] = colours[size_t(i)].rgbtBlue;
      pal[size_t(i + 1) * 4 + 1] = colours[size_t(i)].rgbtGreen;
      pal[size_t(i + 1) * 4 + 2] = colours[size_t(i)].rgbtRed;
    }
    colours[size_t(n)] = TIEColorTripleRec{};
    Params.SetFilePalette(colours.data(), n + 1);
    IESafeWrite(Stream, Aborting, pal.data(), int32_t(pal.size()));
  }

  std::vector<uint8_t> row(static_cast<size_t>(rowLen));
  for (int32_t y = h - 1; y >= 0 && !Aborting; y--) {
    // Needed for each row: the 4-bit case ORs its halves in, so the previous row would show
    // through, and the padding has to be 0.
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* src = static_cast<const uint8_t*>(Image->Scanline(y));
    const uint8_t* a = alpha ? static_cast<const uint8_t*>(Image->AlphaChannel()->Scanline(y)) : nullptr;
    switch (Depth) {
      case 1: std::memcpy(row.data(), src, size_t(w + 7) / 8); break;
      case 24: std::memcpy(row.data(), src, size_t(w) * 3); break;
      case 32:
        for (int32_t x = 0; x < w; x++) {
          std::memcpy(&row[size_t(x) * 4], src + x * 3, 3);
          // Opaque is written out as 255, because a reader takes alpha bytes that are all 0 as
          // alpha not in use.
          row[size_t(x) * 4 + 3] = a ? a[x] : 255;
        }
        break;
      default:
        for (int32_t x = 0; x < w; x++) {
          const TIEColorTripleRec c{src[x * 3], src[x * 3 + 1], src[x * 3 + 2]};
          // Any alpha below 255 counts as transparent here, so a half-transparent pixel takes
          // entry 0. The transparency rows below use the same limit and must agree with it.
          const int32_t i = a && a[x] < 255 ? 0 : quantizer->RGBIndex(c) + 1;
          if (Depth == 8) row[size_t(x)] = uint8_t(i);
          else row[size_t(x / 2)] |= uint8_t((x & 1) ? i & 15 : (i & 15) << 4);
        }
    }
    IESafeWrite(Stream, Aborting, row.data(), rowLen);
  }
  std::vector<uint8_t> andRow(static_cast<size_t>(andLen));
  for (int32_t y = h - 1; y >= 0 && !Aborting; y--) {
    std::fill(andRow.begin(), andRow.end(), 0);
    // The rows are written for every depth because the doubled height promises them; at 24 bits
    // they remain 0, which means opaque.
    if (alpha && Depth != 24) {
      const uint8_t* a = static_cast<const uint8_t*>(Image->AlphaChannel()->Scanline(y));
      for (int32_t x = 0; x < w; x++)
        if (a[x] < 255) andRow[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    IESafeWrite(Stream, Aborting, andRow.data(), andLen);
  }
}

}  // namespace icofilt_cpp

void IEWriteICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                      const std::vector<TIEICOSize>& Sizes, const std::vector<int32_t>& BitCounts) {
  using namespace icofilt_cpp;
  bool& aborting = *Progress.Aborting;
  const int32_t count = int32_t(Sizes.size());
  // An icon holds 1 to 65535 images of 1 to 256 pixels a side.
  bool sizesOk = count > 0 && count <= 65535;
  for (const TIEICOSize& s : Sizes) sizesOk = sizesOk && s.Width >= 1 && s.Width <= 256 && s.Height >= 1 && s.Height <= 256;
  if (!sizesOk || Bitmap->IsEmpty()) {
    // Refused before the first byte is written, so the stream is unchanged; only the flag tells
    // the caller.
    aborting = true;
    return;
  }
  const int64_t start = Stream->Position();
  uint8_t head[6] = {0, 0, 1, 0, 0, 0};
  Put16(head + 4, uint32_t(count));
  IESafeWrite(Stream, aborting, head, 6);
  const int64_t dirPos = Stream->Position();
  std::vector<uint8_t> dir(size_t(count) * 16, 0);
  // Reserves the directory's room with zeros. The real entries are written over it once offsets
  // and sizes are known.
  IESafeWrite(Stream, aborting, dir.data(), int32_t(dir.size()));
  Params.FreeFilePalette();
  // Makes a requested bit count of 0 come out of DepthOf as 1 for a bilevel source.
  if (Bitmap->PixelFormat() != ie24RGB) Params.BitsPerSample = Params.SamplesPerPixel = 1;
  Progress.Factor = 100.0 / count;
  std::vector<TWritten> written(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) {
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(i * Progress.Factor));
    if (aborting) break;
    TIEBitmap image;
    image.Allocate(Sizes[size_t(i)].Width, Sizes[size_t(i)].Height, Bitmap->PixelFormat());
    IEResampleBitmap(Bitmap, &image, Bitmap->PixelFormat() == ie1g ? rfNone : rfFastLinear, nullptr, nullptr);
    TWritten& wr = written[size_t(i)];
    // BitCounts may be shorter than Sizes; a missing position counts as 0 and takes the depth of
    // the parameters.
    wr.Depth = DepthOf(size_t(i) < BitCounts.size() ? BitCounts[size_t(i)] : 0, Params);
    wr.Offset = Stream->Position() - start;
    WriteImage(Stream, &image, wr.Depth, Params, aborting);
    wr.Size = Stream->Position() - start - wr.Offset;
  }
  const int64_t end = Stream->Position();
  for (int32_t i = 0; i < count; i++) {
    uint8_t* e = &dir[size_t(i) * 16];
    const TWritten& wr = written[size_t(i)];
    // A side of 256 wraps to 0 in the byte, which is how the format writes 256.
    e[0] = uint8_t(Sizes[size_t(i)].Width);
    e[1] = uint8_t(Sizes[size_t(i)].Height);
    if (wr.Depth >= 24) {
      Put16(e + 4, 1);
      Put16(e + 6, uint32_t(wr.Depth));
    } else if (wr.Depth > 0) {
      // Palette images leave planes and bit count at 0 and give their colours instead: 2, 16, or
      // 255 at 8 bits, since 256 does not fit the byte.
      e[2] = uint8_t(std::min(1 << wr.Depth, 255));
    }
    Put32(e + 8, uint32_t(wr.Size));
    Put32(e + 12, uint32_t(wr.Offset));
  }
  Stream->SetPosition(dirPos);
  IESafeWrite(Stream, aborting, dir.data(), int32_t(dir.size()));
  // Leaves the stream after the last image instead of after the directory.
  Stream->SetPosition(end);
}
