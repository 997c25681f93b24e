// Rectangles, fills and single pixels of the image buffer, and the copy
// from DIB sections.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/CopyBytes.h"

namespace vuzevavir_pixels {

inline int32_t BytesPerPixel(TIEPixelFormat f) { return IEBytesPerPixel(f); }

// Clips a copy of a Width x Height block from (SrcX, SrcY) of a sw x sh
// source to (DstX, DstY) of a dw x dh destination; false when nothing is left.
// A negative destination start skips as many source columns (rows); a source
// start outside the source is brought to its nearest edge, the block keeping
// its place in the destination. A destination start past the destination's
// right or bottom edge copies nothing: bringing it back to the edge would
// write pixels where the caller put none.
bool ClipCopy(int32_t& SrcX, int32_t& SrcY, int32_t& DstX, int32_t& DstY, int32_t& Width, int32_t& Height, int32_t sw,
              int32_t sh, int32_t dw, int32_t dh) {
  // Moving the start to the edge shifts the source by the same amount: DstX -3, SrcX 0 and Width
  // 10 become DstX 0, SrcX 3 and Width 7. A block lying wholly left of the destination gets a
  // width of zero or less here, which the last line turns into false.
  if (DstX < 0) {
    SrcX -= DstX;
    Width += DstX;
    DstX = 0;
  }
  if (DstY < 0) {
    SrcY -= DstY;
    Height += DstY;
    DstY = 0;
  }
  // The size tests must come before the clamps, since std::clamp needs its lower bound to be no
  // greater than its upper one and sw - 1 would be -1 for an empty source.
  if (DstX >= dw || DstY >= dh || sw <= 0 || sh <= 0) return false;
  // The width is not shortened for a source start that was outside: SrcX -2 with Width 5 reads
  // columns 0 to 4 and still fills five destination columns.
  SrcX = std::clamp(SrcX, 0, sw - 1);
  SrcY = std::clamp(SrcY, 0, sh - 1);
  Width = std::min({Width, sw - SrcX, dw - DstX});
  Height = std::min({Height, sh - SrcY, dh - DstY});
  return Width > 0 && Height > 0;
}

// The pixel bytes that a fill writes for a colour value in the colour formats.
void ColourBytes(TIEPixelFormat f, const TIEColorTripleRec& c, uint8_t* out) {
  const uint32_t packed = (uint32_t(c.rgbtRed) << 16) | (uint32_t(c.rgbtGreen) << 8) | c.rgbtBlue;
  switch (f) {
    // The record is copied as it lies in memory, the same layout that GetPixel24 and SetPixel24
    // use for a stored pixel.
    case ie24RGB: std::memcpy(out, &c, 3); break;
    case ieCMYK: {
      uint32_t v = IEConvertRGBToCMYK(packed);
      // Lowest byte first, so that GetPixelCMYK puts the same value together again.
      for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
      break;
    }
    case ieRGB48: {
      // Multiplying by 257 repeats the byte in both halves of the word, so 0 stays 0, 128 becomes
      // 32896 and 255 becomes exactly 65535. The words go red, green, blue, unlike the 24-bit
      // record, which starts with blue.
      const uint16_t w[3] = {uint16_t(c.rgbtRed * 257), uint16_t(c.rgbtGreen * 257), uint16_t(c.rgbtBlue * 257)};
      for (int i = 0; i < 3; ++i) {
        out[2 * i] = uint8_t(w[i]);
        out[2 * i + 1] = uint8_t(w[i] >> 8);
      }
      break;
    }
    case ieCIELab: {
      TIEColorTripleRec lab = IERGB2CIELab(packed);
      std::memcpy(out, &lab, 3);
      break;
    }
    // Other formats leave out untouched, so the caller has to hand in a buffer that is already
    // filled; Fill and FillRect pass a zeroed one.
    default: break;
  }
}

}  // namespace vuzevavir_pixels

using namespace vuzevavir_pixels;

// Handles equal formats and the expansion of 1-bit pixels to 24 bits. Another pairing returns
// without a word and leaves Dest as it was, so a caller that needs a conversion must do it first,
// as ResampleRect does. The alpha channel is not copied along.
void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t Width,
                           int32_t Height) {
  if (!Dest || IsEmpty() || Dest->IsEmpty()) return;
  if (!ClipCopy(SrcX, SrcY, DstX, DstY, Width, Height, this->Width(), this->Height(), Dest->Width(), Dest->Height()))
    return;
  const TIEPixelFormat sf = PixelFormat(), df = Dest->PixelFormat();
  // One-bit pixels have no whole number of bytes each, so their copy works on bit positions and
  // cannot share the memmove below.
  const bool bits = sf == ie1g && df == ie1g;
  const bool expand = sf == ie1g && df == ie24RGB;
  const int32_t bpp = BytesPerPixel(sf);
  if (!bits && !expand && !(sf == df && bpp > 0)) return;
  // The destination keeps the pixels around the block, so its rows are read
  // as well as written back; a copy inside one buffer does both to its rows.
  TIEAccessScope read(this, Dest == this ? iedRead | iedWrite : iedRead), write(Dest, iedRead | iedWrite);
  std::vector<uint8_t> rowCopy;
  for (int32_t r = 0; r < Height; ++r) {
    // A file-backed buffer holds one row at a time: keep a copy of the
    // source row while the destination row is fetched.
    const uint8_t* s0 = static_cast<const uint8_t*>(Scanline(SrcY + r));
    // The whole row is kept, not just the wanted columns, because the three branches below index
    // it from column 0. It also makes a sideways overlap within one row harmless.
    rowCopy.assign(s0, s0 + RowLen());
    const uint8_t* s = rowCopy.data();
    uint8_t* d = static_cast<uint8_t*>(Dest->Scanline(DstY + r));
    if (bits) {
      IECopyBits(d, s, DstX, SrcX, Width, RowLen());
    } else if (expand) {
      for (int32_t x = 0; x < Width; ++x) {
        const int32_t sx = SrcX + x;
        // The leftmost pixel is the highest bit of its byte. Column 10 lies in byte 1 and is
        // shifted down by 5; a set bit writes three bytes of 255, a clear one three of 0.
        std::memset(d + 3 * (DstX + x), ((s[sx >> 3] >> (7 - (sx & 7))) & 1) ? 255 : 0, 3);
      }
    } else {
      // The offsets are computed in 64 bits so that a wide row with many bytes per pixel cannot
      // overflow the product.
      std::memmove(d + int64_t(DstX) * bpp, s + int64_t(SrcX) * bpp, size_t(Width) * size_t(bpp));
    }
  }
  // Source and destination are tested apart because either one can be file-backed without the
  // other.
  if (Dest->Location() == ieFile) Dest->UnmapMappedRow();
  if (fLocation == ieFile) UnmapMappedRow();
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                                 int32_t Width, int32_t Height) {
  if (!Dest) return;
  // Both sides may be given as an image or as the alpha channel itself; the work below then runs
  // on two 8-bit buffers in either case.
  TIEBitmap* sa = IsAlphaChannel ? this : AlphaChannel();
  TIEBitmap* da = Dest->IsAlphaChannel ? Dest : Dest->AlphaChannel();
  if (!sa || !da || sa->PixelFormat() != ie8g || da->PixelFormat() != ie8g) return;
  // The block is clipped against the sizes of the two alpha buffers, as these are what the loop
  // indexes.
  if (!ClipCopy(SrcX, SrcY, DstX, DstY, Width, Height, sa->Width(), sa->Height(), da->Width(), da->Height())) return;
  std::vector<uint8_t> rowCopy;
  for (int32_t r = 0; r < Height && Width > 0; ++r) {
    const uint8_t* s0 = static_cast<const uint8_t*>(sa->Scanline(SrcY + r));
    // The copy holds just the clipped span, so it is indexed from 0 while d has already been moved
    // on to DstX.
    rowCopy.assign(s0 + SrcX, s0 + SrcX + Width);
    uint8_t* d = static_cast<uint8_t*>(da->Scanline(DstY + r)) + DstX;
    // The larger value wins: 200 merged onto 90 gives 200, and 90 onto 200 leaves 200. Merging can
    // therefore raise the destination's opacity but not lower it.
    for (int32_t x = 0; x < Width; ++x) d[x] = std::max(d[x], rowCopy[size_t(x)]);
  }
  if (da->Location() == ieFile) da->UnmapMappedRow();
}

// Moves the block with corners (X1, Y1) and (X2, Y2), both inclusive, and leaves FillValue where
// it was. The order matters: the block is saved, its old place filled, and then it is pasted, so
// where old and new place overlap the moved pixels win over the fill.
void TIEBitmap::MoveRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DstX, int32_t DstY, int32_t FillValue) {
  if (X2 < X1 || Y2 < Y1) return;
  // A direct copy within the image goes from the top row down, and when moving downwards it would
  // read rows it had already overwritten. The temporary image avoids that.
  TIEBitmap temp;
  temp.SetLocation(ieMemory);
  // The temporary image has the same pixel format because CopyRectTo would otherwise refuse the
  // copy.
  temp.Allocate(X2 - X1 + 1, Y2 - Y1 + 1, PixelFormat());
  CopyRectTo(&temp, X1, Y1, 0, 0, X2 - X1 + 1, Y2 - Y1 + 1);
  FillRect(X1, Y1, X2, Y2, FillValue);
  temp.CopyRectTo(this, 0, 0, DstX, DstY, X2 - X1 + 1, Y2 - Y1 + 1);
}

// Alignment 1 centres the old picture, 2 puts it at the right or bottom edge, and other values
// keep it at the left or top. The work falls into two halves around the change of size: shrink
// needs the pixels that are about to be cut off, grow needs the room that has just been added.
void TIEBitmap::ResizeCanvas(int32_t NewWidth, int32_t NewHeight, TColor Background, int32_t AlphaFill,
                             int32_t HorizAlign, int32_t VertAlign) {
  // Taken before the size changes, as both lambdas still need the old measures after SetWidth and
  // SetHeight.
  const int32_t oldW = Width(), oldH = Height();
  auto shrink = [&](TIEBitmap* b, int32_t fill) {
    if (NewWidth < oldW) {
      // Brings the part to be kept to column 0 before the right side is cut. From 100 to 60
      // columns, centred, columns 20 to 79 move to 0 to 59.
      if (HorizAlign == 1) b->MoveRect((oldW - NewWidth) / 2, 0, (oldW - NewWidth) / 2 + NewWidth - 1, oldH - 1, 0, 0, fill);
      if (HorizAlign == 2) b->MoveRect(oldW - NewWidth, 0, oldW - 1, oldH - 1, 0, 0, fill);
    }
    if (NewHeight < oldH) {
      if (VertAlign == 1) b->MoveRect(0, (oldH - NewHeight) / 2, oldW - 1, (oldH - NewHeight) / 2 + NewHeight - 1, 0, 0, fill);
      if (VertAlign == 2) b->MoveRect(0, oldH - NewHeight, oldW - 1, oldH - 1, 0, 0, fill);
    }
  };
  auto grow = [&](TIEBitmap* b, int32_t fill) {
    if (oldW < NewWidth) {
      // The new columns are filled first, and MoveRect then fills the ones the picture leaves.
      // From 60 to 100 columns, centred, the fill covers 60 to 99, and the move puts the picture
      // at 20 to 79 and the fill at 0 to 19.
      b->FillRect(oldW, 0, NewWidth - 1, b->Height() - 1, fill);
      if (HorizAlign == 1) b->MoveRect(0, 0, oldW - 1, oldH - 1, (NewWidth - oldW) / 2, 0, fill);
      if (HorizAlign == 2) b->MoveRect(0, 0, oldW - 1, oldH - 1, NewWidth - oldW, 0, fill);
    }
    if (oldH < NewHeight) {
      b->FillRect(0, oldH, b->Width() - 1, NewHeight - 1, fill);
      // The move spans the present width and not oldW, since the step above may already have
      // widened the rows.
      if (VertAlign == 1) b->MoveRect(0, 0, b->Width() - 1, oldH - 1, 0, (NewHeight - oldH) / 2, fill);
      if (VertAlign == 2) b->MoveRect(0, 0, b->Width() - 1, oldH - 1, 0, NewHeight - oldH, fill);
    }
  };
  shrink(this, Background);
  // The alpha channel goes through the same moves with its own fill value, so that it stays in
  // register with the picture.
  if (fAlphaChannel) shrink(fAlphaChannel.get(), AlphaFill);
  SetWidth(NewWidth);
  SetHeight(NewHeight);
  grow(this, Background);
  if (fAlphaChannel) grow(fAlphaChannel.get(), AlphaFill);
}

void TIEBitmap::Fill(double Value) {
  const TIEPixelFormat pf = PixelFormat();
  if (pf == ieNone || IsEmpty()) return;
  // The integer formats and colours work from this truncated value, while ie32f takes Value itself
  // and so keeps its fraction.
  const int64_t v = IETruncSaturated(Value);
  const int32_t w = Width(), h = Height(), rl = RowLen();
  TIEAccessScope write(this, iedWrite);
  uint8_t pixel[6] = {};
  int32_t bpp = BytesPerPixel(pf);
  switch (pf) {
    case ie1g:
    case ie8p:
    case ie8g: {
      // For 1-bit images any value other than 0 sets the bits; 8-bit images take the low byte.
      const uint8_t b = pf == ie1g ? (v != 0 ? 255 : 0) : uint8_t(v);
      for (int32_t r = 0; r < h; ++r) std::memset(Scanline(r), b, size_t(rl));
      Full = pf == ie1g ? v != 0 : v == 255;
      // The rows are written already, and a size of 0 keeps the row builder below from running.
      bpp = 0;
      break;
    }
    case ie16g:
      pixel[0] = uint8_t(v);
      pixel[1] = uint8_t(v >> 8);
      Full = v == 65535;
      break;
    case ie32f: {
      const float f = float(Value);
      std::memcpy(pixel, &f, 4);
      Full = Value == 1.0;
      break;
    }
    default: {
      const TIEColorTripleRec c = IETColorToTriple(TColor(v));
      ColourBytes(pf, c, pixel);
      // Judged by the RGB colour asked for and not by the bytes written, since white need not be
      // 255 in each byte of the other colour formats.
      Full = c.rgbtRed == 255 && c.rgbtGreen == 255 && c.rgbtBlue == 255;
      break;
    }
  }
  if (bpp > 0) {
    // One row is put together and copied to each line. It starts as zeros, so bytes after the last
    // pixel are written as 0.
    std::vector<uint8_t> row(size_t(rl), 0);
    for (int32_t x = 0; x < w; ++x) std::memcpy(row.data() + int64_t(x) * bpp, pixel, size_t(bpp));
    for (int32_t r = 0; r < h; ++r) std::memcpy(Scanline(r), row.data(), size_t(rl));
  }
  if (fLocation == ieFile) UnmapMappedRow();
}

void TIEBitmap::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Value) {
  const TIEPixelFormat pf = PixelFormat();
  if (pf == ieNone || IsEmpty()) return;
  // The corners are inclusive and are cut to the image. A rectangle wholly outside ends up with
  // its second corner before the first and is dropped by the test below.
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, Width() - 1);
  Y2 = std::min(Y2, Height() - 1);
  if (Y2 < Y1 || X2 < X1) return;
  const int64_t v = IETruncSaturated(Value);
  uint8_t pixel[6] = {};
  const int32_t bpp = BytesPerPixel(pf);
  switch (pf) {
    case ie1g:
    case ie8p:
    case ie8g: pixel[0] = uint8_t(v); break;
    case ie16g:
      pixel[0] = uint8_t(v);
      pixel[1] = uint8_t(v >> 8);
      break;
    case ie32f: {
      const float f = float(v);
      std::memcpy(pixel, &f, 4);
      break;
    }
    case ie24RGB: {
      const TIEColorTripleRec c = IETColorToTriple(TColor(v));
      std::memcpy(pixel, &c, 3);
      break;
    }
    default: ColourBytes(pf, IETColorToTriple(TColor(v)), pixel); break;
  }
  // One row of the rectangle is made once and copied onto each row: a
  // pixel at a time would cost a call for every pixel.
  std::vector<uint8_t> span;
  // A 1-bit row has no byte span per pixel and is left to the bit loop below.
  if (pf != ie1g) {
    span.resize(size_t(X2 - X1 + 1) * size_t(bpp));
    copybytes::FillPixels(span.data(), size_t(X2 - X1 + 1), pixel, size_t(bpp));
  }
  for (int32_t r = Y1; r <= Y2; ++r) {
    uint8_t* d = static_cast<uint8_t*>(Scanline(r));
    if (pf == ie1g) {
      // Setting single bits preserves the neighbours that share the first and last byte with the
      // rectangle.
      for (int32_t x = X1; x <= X2; ++x) IESetBit(d, x, v != 0);
    } else {
      std::memcpy(d + int64_t(X1) * bpp, span.data(), span.size());
    }
  }
  if (fLocation == ieFile) UnmapMappedRow();
}

// ---------------------------------------------------------------------------
// Single pixels

uint8_t TIEBitmap::GetPixel8(int32_t X, int32_t Y) { return static_cast<uint8_t*>(Scanline(Y))[X]; }
// The single-pixel methods do no range check of their own; X and Y must lie inside the image.
void TIEBitmap::SetPixel8(int32_t X, int32_t Y, uint8_t Value) {
  static_cast<uint8_t*>(Scanline(Y))[X] = Value;
  // Writing can take the Full mark away but does not set it, as one pixel says nothing about the
  // others. SyncFull finds it again by looking at the whole buffer.
  if (Value != 255) Full = false;
}
uint16_t TIEBitmap::GetPixel16(int32_t X, int32_t Y) {
  const uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 2 * int64_t(X);
  // Low byte first: the bytes 0x34, 0x12 give 0x1234.
  return uint16_t(p[0] | (p[1] << 8));
}
void TIEBitmap::SetPixel16(int32_t X, int32_t Y, uint16_t Value) {
  uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 2 * int64_t(X);
  p[0] = uint8_t(Value);
  p[1] = uint8_t(Value >> 8);
  if (Value != 65535) Full = false;
}
float TIEBitmap::GetPixel32f(int32_t X, int32_t Y) {
  float f;
  std::memcpy(&f, static_cast<uint8_t*>(Scanline(Y)) + 4 * int64_t(X), 4);
  return f;
}
void TIEBitmap::SetPixel32f(int32_t X, int32_t Y, float Value) {
  std::memcpy(static_cast<uint8_t*>(Scanline(Y)) + 4 * int64_t(X), &Value, 4);
  // Written as a negated comparison so that NaN, for which each ordering test is false, also
  // clears the mark.
  if (!(Value >= 1.0f)) Full = false;
}
uint32_t TIEBitmap::GetPixelCMYK(int32_t X, int32_t Y) {
  const uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 4 * int64_t(X);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void TIEBitmap::SetPixelCMYK(int32_t X, int32_t Y, uint32_t Value) {
  uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 4 * int64_t(X);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(Value >> (8 * i));
}
TIEColorTripleRec TIEBitmap::GetPixel24(int32_t X, int32_t Y) {
  TIEColorTripleRec c;
  std::memcpy(&c, static_cast<uint8_t*>(Scanline(Y)) + 3 * int64_t(X), 3);
  return c;
}
void TIEBitmap::SetPixel24(int32_t X, int32_t Y, const TIEColorTripleRec& Value) {
  std::memcpy(static_cast<uint8_t*>(Scanline(Y)) + 3 * int64_t(X), &Value, 3);
}
// The pointer leads into the row itself. With a file-backed image, which holds one row at a time,
// it must not be used after another row has been fetched.
TIEColorTripleRec* TIEBitmap::GetPixel24Ptr(int32_t X, int32_t Y) {
  return reinterpret_cast<TIEColorTripleRec*>(static_cast<uint8_t*>(Scanline(Y)) + 3 * int64_t(X));
}
TIEBitmap::TRGB48 TIEBitmap::GetPixel48(int32_t X, int32_t Y) {
  const uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 6 * int64_t(X);
  return TRGB48{uint16_t(p[0] | (p[1] << 8)), uint16_t(p[2] | (p[3] << 8)), uint16_t(p[4] | (p[5] << 8))};
}
void TIEBitmap::SetPixel48(int32_t X, int32_t Y, const TRGB48& Value) {
  uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 6 * int64_t(X);
  const uint16_t w[3] = {Value.Red, Value.Green, Value.Blue};
  for (int i = 0; i < 3; ++i) {
    p[2 * i] = uint8_t(w[i]);
    p[2 * i + 1] = uint8_t(w[i] >> 8);
  }
  if (Value.Red != 65535 || Value.Green != 65535 || Value.Blue != 65535) Full = false;
}

TIEColorTripleRec TIEBitmap::GetPixelAsRGB(int32_t X, int32_t Y) {
  switch (PixelFormat()) {
    case ie1g: {
      const bool b = IEGetBit(Scanline(Y), X);
      const uint8_t v = b ? 255 : 0;
      return TIEColorTripleRec{v, v, v};
    }
    case ie8p: return GetPaletteEntry(GetPixel8(X, Y));
    case ie8g: {
      const uint8_t v = GetPixel8(X, Y);
      return TIEColorTripleRec{v, v, v};
    }
    case ie16g: {
      // Keeps the high byte, so 0x80FF shows as 0x80.
      const uint8_t v = uint8_t(GetPixel16(X, Y) >> 8);
      return TIEColorTripleRec{v, v, v};
    }
    case ie24RGB: return GetPixel24(X, Y);
    case ie32f: {
      const uint8_t v = uint8_t(IETruncSaturated(double(GetPixel32f(X, Y)) * 255));
      return TIEColorTripleRec{v, v, v};
    }
    case ieCMYK: return IEConvertCMYKToRGB(GetPixelCMYK(X, Y));
    case ieRGB48: {
      const TRGB48 p = GetPixel48(X, Y);
      // The record begins with blue, the stored pixel with red, hence the reversed order.
      return TIEColorTripleRec{uint8_t(p.Blue >> 8), uint8_t(p.Green >> 8), uint8_t(p.Red >> 8)};
    }
    case ieCIELab: {
      const uint8_t* p = static_cast<uint8_t*>(Scanline(Y)) + 3 * int64_t(X);
      return IECIELab2RGB(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
    }
    default: return TIEColorTripleRec{};
  }
}

uint8_t TIEBitmap::GetAlpha(int32_t X, int32_t Y) {
  TIEBitmap* target = IsAlphaChannel ? this : AlphaChannel();
  return target->GetPixel8(X, Y);
}

void TIEBitmap::SetAlpha(int32_t X, int32_t Y, uint8_t Value) {
  TIEBitmap* target = IsAlphaChannel ? this : AlphaChannel();
  target->SetPixel8(X, Y, Value);
  // SetPixel8 looks after the mark of the alpha buffer; this line also clears that of the image it
  // belongs to.
  if (Value != 255) Full = false;
}

void TIEBitmap::CopyFromTIEDibbitmap(TIEDibbitmap* Source) {
  if (!Source) return;
  const int32_t bc = Source->BitCount();
  // Sources of 1, 8 and 24 bits are taken, and other depths leave the image unchanged. An 8-bit
  // source is read as grey levels; its palette is not consulted.
  const TIEPixelFormat f = bc == 1 ? ie1g : bc == 8 ? ie8g : bc == 24 ? ie24RGB : ieNone;
  if (f == ieNone) return;
  if (fLocation == ieTBitmap) {
    // The grey format goes through Allocate even here, while the 1-bit and 24-bit formats are set
    // up directly on the TBitmap.
    if (f == ie8g) {
      Allocate(Source->Width(), Source->Height(), ie8g);
    } else {
      if (!fVclBitmap) {
        fVclBitmap = new TBitmap();
        fVclBitmapNotOwned = false;
      }
      fWidth = Source->Width();
      fHeight = Source->Height();
      fPixelFormat = f;
      fVclBitmap->SetPixelFormat(f == ie1g ? pf1bit : pf24bit);
      fVclBitmap->SetSize(fWidth, fHeight);
      // Must follow the new width, height and format and come before fRowLen is used below.
      ComputeGeometry();
    }
  } else {
    Allocate(Source->Width(), Source->Height(), f);
  }
  DropAlphaOfOtherSize();
  // The two row lengths may differ, so no more is copied than both rows hold.
  const int32_t bytes = std::min(fRowLen, Source->RowLen());
  for (int32_t r = 0; r < fHeight && bytes > 0; ++r) std::memcpy(Scanline(r), Source->Scanline(r), size_t(bytes));
  if (fLocation == ieFile) UnmapMappedRow();
}
