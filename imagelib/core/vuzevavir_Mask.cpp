// The selection and transparency mask: storage, pixels, rows, bounding box,
// full flag and copies through it; and the buffer's exchange with masks.
#include <algorithm>
#include <cstring>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"

// Keeps a selection mask of 1 or 8 bits per pixel, its rows stored bottom-up, with a bounding box
// (X1..Y2), a Full flag and a deferred clear. Clear only marks rows, and SettleRow zeroes a marked
// row before it is written or its address is handed out, so raw access has to go through Scanline,
// Bits or SettleRows. SetPixel grows the box, while FillRow and Fill leave it alone; SyncRect and
// SyncFull rebuild the box and the flag from the pixels. CopyBitmap and MaskToAlpha visit just the
// box, so it must cover the selection beforehand. The empty box is inverted so that the first
// GrowBox replaces both corners.
void TIEMask::EmptyBox() {
  X1 = Y1 = INT32_MAX;
  X2 = Y2 = 0;
}

void TIEMask::GrowBox(int32_t X, int32_t Y) {
  X1 = std::max(std::min(X1, X), 0);
  Y1 = std::max(std::min(Y1, Y), 0);
  X2 = std::min(std::max(X2, X), fWidth - 1);
  Y2 = std::min(std::max(Y2, Y), fHeight - 1);
}

// The old storage goes first, so a rejected size or depth leaves the mask freed, not unchanged.
void TIEMask::AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel) {
  FreeBits();
  if (Width < 0 || Height < 0) throw EInvalidOperation("Invalid mask size");
  if (BitsPerPixel != 1 && BitsPerPixel != 8) throw EInvalidOperation("A mask has 1 or 8 bits per pixel");
  fWidth = Width;
  fHeight = Height;
  fBitsPerPixel = BitsPerPixel;
  fRowLen = IEBitmapRowLen(Width, BitsPerPixel, 32);
  // The product is taken in 64 bits because row length times height can exceed 32 bits.
  const int64_t size = int64_t(fRowLen) * Height;
  if (size > 0) {
    // The trailing parentheses zero the buffer, so a new mask needs no rows marked as cleared. A
    // size of 0 leaves fBits null, which the other methods test for.
    fBits.reset(new (std::nothrow) uint8_t[size_t(size)]());
    if (!fBits) throw EOutOfMemory("Not enough memory for a mask of " + std::to_string(Width) + " x " + std::to_string(Height));
  }
  fCleared.clear();
  fClearedRows = 0;
  EmptyBox();
  Full = false;
}

// Carries out the clear that Clear postponed for one row. It has to come before any write to the
// row: a mark still standing afterwards would hide the new pixels from GetPixel and wipe them at
// the next settling.
void TIEMask::SettleRow(int32_t Row) {
  if (!IsRowCleared(Row)) return;
  std::memset(RowBits(Row), 0, size_t(fRowLen));
  fCleared[size_t(Row)] = 0;
  --fClearedRows;
}

void TIEMask::SettleRows() {
  for (int32_t y = 0; y < fHeight && fClearedRows > 0; ++y) SettleRow(y);
}

// The caller gets raw memory that knows nothing of row marks, so all rows are settled first. After
// a later Clear, the same pointer still shows the old bytes until the rows are settled again.
uint8_t* TIEMask::Bits() {
  SettleRows();
  return fBits.get();
}

void TIEMask::Resize(int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth < 0 || NewHeight < 0) throw EInvalidOperation("Invalid mask size");
  // The marks are dropped and raw bytes are copied below, so pending rows must be zeroed now or
  // their old pixels would come back.
  SettleRows();
  fCleared.clear();
  const int32_t oldH = fHeight, oldLen = fRowLen;
  std::unique_ptr<uint8_t[]> old = std::move(fBits);
  const int32_t newLen = IEBitmapRowLen(NewWidth, fBitsPerPixel ? fBitsPerPixel : 1, 32);
  const int64_t size = int64_t(newLen) * NewHeight;
  if (size > 0) fBits.reset(new uint8_t[size_t(size)]());
  // Keeps the top left corner in place. Rows are stored bottom-up, so going from height 3 to 5
  // moves row 0 from slot 2 to slot 4, and the added bottom rows stay zero.
  for (int32_t y = 0; y < std::min(oldH, NewHeight) && old; ++y)
    std::memcpy(fBits.get() + int64_t(NewHeight - y - 1) * newLen, old.get() + int64_t(oldH - y - 1) * oldLen,
                size_t(std::min(oldLen, newLen)));
  fWidth = NewWidth;
  fHeight = NewHeight;
  fRowLen = newLen;
  // The box is clamped, not recomputed, so it can be larger than what is still selected.
  if (!IsEmpty()) {
    X1 = std::clamp(X1, 0, std::max(NewWidth - 1, 0));
    X2 = std::clamp(X2, 0, std::max(NewWidth - 1, 0));
    Y1 = std::clamp(Y1, 0, std::max(NewHeight - 1, 0));
    Y2 = std::clamp(Y2, 0, std::max(NewHeight - 1, 0));
  }
}

void TIEMask::FreeBits() {
  fOutlineBits.clear();
  fOutlineBits.shrink_to_fit();
  // FillOutlineBuffer compares only width and height. Zeroing them here forces a new row length
  // after a change of depth, even when the view size stays the same.
  fOutlineWidth = fOutlineHeight = fOutlineRowLen = 0;
  fBits.reset();
  fCleared.clear();
  fClearedRows = 0;
  fWidth = fHeight = fBitsPerPixel = fRowLen = 0;
}

uint8_t* TIEMask::Scanline(int32_t Row) {
  // The unsigned comparison also rejects negative rows, since -1 becomes 4294967295.
  if (!fBits || uint32_t(Row) >= uint32_t(fHeight))
    throw ERangeError("Row " + std::to_string(Row) + " outside a mask of " + std::to_string(fHeight) + " rows");
  SettleRow(Row);
  return RowBits(Row);
}

int32_t TIEMask::GetPixel(int32_t X, int32_t Y) {
  // A marked row reads as 0 without being settled, so reading never costs a memset.
  if (X < 0 || Y < 0 || X >= fWidth || Y >= fHeight || !fBits || IsRowCleared(Y)) return 0;
  const uint8_t* row = RowBits(Y);
  // The leftmost pixel is the highest bit: X = 10 is in byte 1, shifted right by 5.
  return fBitsPerPixel == 1 ? (row[X >> 3] >> (7 - (X & 7))) & 1 : row[X];
}

void TIEMask::SetPixel(int32_t X, int32_t Y, int32_t Value) {
  if (X < 0 || Y < 0 || X >= fWidth || Y >= fHeight || !fBits) return;
  if (Value != 0) GrowBox(X, Y);
  // Writing can only take Full away; setting the last missing pixel does not bring it back until
  // SyncFull runs.
  if (Full && (fBitsPerPixel == 1 ? Value == 0 : Value != 255)) Full = false;
  uint8_t* row = Scanline(Y);
  if (fBitsPerPixel == 1)
    IESetBit(row, X, Value != 0);
  else
    row[X] = uint8_t(Value);
}

// Fills AX1..AX2 inclusive and returns the number of pixels written. The x range is clipped, but Y
// is clamped, so a row outside the mask lands on the nearest edge row. In a 1-bit mask only the
// value 1 sets pixels; other values clear them.
int32_t TIEMask::FillRow(int32_t Value, int32_t AX1, int32_t AX2, int32_t Y) {
  if (!fBits) return 0;
  AX1 = std::max(AX1, 0);
  AX2 = std::min(AX2, fWidth - 1);
  Y = std::clamp(Y, 0, fHeight - 1);
  if (AX2 < AX1) return 0;
  if (Full && (fBitsPerPixel == 1 ? Value != 1 : Value != 255)) Full = false;
  uint8_t* row = Scanline(Y);
  if (fBitsPerPixel != 1) {
    std::memset(row + AX1, uint8_t(Value), size_t(AX2 - AX1 + 1));
    return AX2 - AX1 + 1;
  }
  // A 1-bit run: the partial bytes at both ends bit by bit, whole bytes between.
  const bool set = Value == 1;
  int32_t x = AX1;
  for (; x <= AX2 && (x & 7) != 0; ++x) IESetBit(row, x, set);
  // For 3..20 this is 16: pixels 3..7 are set singly, 8..15 as one byte, and 16..20 singly.
  const int32_t wholeEnd = ((AX2 + 1) & ~7);
  // A run inside one byte, such as 2..5, ends with x = 6 and wholeEnd = 0; the test keeps that
  // negative length away from memset.
  if (x < wholeEnd) {
    std::memset(row + (x >> 3), set ? 0xFF : 0, size_t((wholeEnd - x) >> 3));
    x = wholeEnd;
  }
  for (; x <= AX2; ++x) IESetBit(row, x, set);
  return AX2 - AX1 + 1;
}

// The value is a byte pattern at either depth, so 255 selects everything in a 1-bit mask too. The
// whole buffer is overwritten, so the row marks must go, or settling would later erase the fill.
// The box stays, and MoveSelection relies on that.
void TIEMask::Fill(int32_t Value) {
  if (fBits) std::memset(fBits.get(), uint8_t(Value), size_t(int64_t(fRowLen) * fHeight));
  fCleared.clear();
  fClearedRows = 0;
  // Full means every pixel selected: every byte 255, for 1-bit masks as for
  // 8-bit ones, so a cleared mask is never taken for a full one.
  Full = uint8_t(Value) == 255;
}

// Marks one byte per row instead of zeroing the pixels. Unlike Fill(0), it also empties the box.
void TIEMask::Clear() {
  if (fBits) {
    fCleared.assign(size_t(fHeight), 1);
    fClearedRows = fHeight;
  }
  Full = false;
  EmptyBox();
}

void TIEMask::SyncRect() {
  EmptyBox();
  for (int32_t y = 0; y < fHeight; ++y)
    for (int32_t x = 0; x < fWidth; ++x)
      if (GetPixel(x, y)) GrowBox(x, y);
}

namespace vuzevavir_mask_cpp {

// True when the N bytes at P are all 255. Blocks of 256 bytes are folded
// with AND in 64-bit words, which the compiler turns into vector code, and
// tested once each, so that a full mask is checked at memory speed and a mask
// that is not full still stops at its first block with an unselected pixel.
bool AllSet(const uint8_t* P, size_t N) {
  size_t i = 0;
  for (; i + 256 <= N; i += 256) {
    uint64_t a = ~uint64_t(0);
    for (size_t k = 0; k < 256; k += 8) {
      uint64_t w;
      // Copying through memcpy lets P have any alignment.
      std::memcpy(&w, P + i + k, 8);
      a &= w;
    }
    if (a != ~uint64_t(0)) return false;
  }
  // Handles the last 0 to 255 bytes. With N = 0 the result is true, which SyncFull needs for 1-bit
  // rows narrower than 8 pixels.
  for (; i < N; ++i)
    if (P[i] != 255) return false;
  return true;
}

}  // namespace vuzevavir_mask_cpp

void TIEMask::SyncFull() {
  using vuzevavir_mask_cpp::AllSet;
  // Row padding is not examined: a 1-bit row's whole bytes, then its last
  // Width mod 8 pixels; an 8-bit row's Width bytes.
  const size_t wholeBytes = size_t(fBitsPerPixel == 1 ? fWidth / 8 : fWidth);
  const int32_t rest = fBitsPerPixel == 1 ? fWidth % 8 : 0;
  // With rest = 3 this is 0xE0, the three leftmost pixels of the last byte.
  const uint8_t restMask = uint8_t(0xFF00 >> rest);
  // A cleared row is empty; a row of no pixels (width 0) is full as well.
  if (fClearedRows > 0 && (wholeBytes > 0 || rest > 0)) return void(Full = false);
  // Rows can be read raw here because a pending clear on a row with pixels has already returned.
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* row = RowBits(y);
    if (!AllSet(row, wholeBytes) || (rest != 0 && (row[wholeBytes] & restMask) != restMask)) return void(Full = false);
  }
  Full = true;
}

void TIEMask::CopyBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool DestAtBox, bool SourceAtBox, bool WithAlpha) {
  if (!Dest || !Source || IsEmpty() || (X2 < X1 && Y2 < Y1)) return;
  // With SourceAtBox the source's corner lies at the box's corner: for X1 = 10, mask column 12
  // reads source column 2, otherwise column 12. DestAtBox does the same for the destination.
  const int32_t sx = SourceAtBox ? X1 : 0, sy = SourceAtBox ? Y1 : 0;
  const int32_t dx = DestAtBox ? X1 : 0, dy = DestAtBox ? Y1 : 0;
  const TIEPixelFormat sf = Source->PixelFormat(), df = Dest->PixelFormat();
  // Colours are copied only between equal formats; the alpha step at the end runs either way.
  if (sf == df) {
    const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
    for (int32_t y = Y1; y <= Y2; ++y) {
      if (y - sy < 0 || y - sy >= sh || y - dy < 0 || y - dy >= dh) continue;
      for (int32_t x = X1; x <= X2; ++x) {
        const int32_t m = GetPixel(x, y);
        if (m == 0) continue;
        const int32_t xs = x - sx, xd = x - dx;
        if (xs < 0 || xs >= sw || xd < 0 || xd >= dw) continue;
        const int32_t ys = y - sy, yd = y - dy;
        if (fBitsPerPixel == 1) {
          switch (sf) {
            case ie24RGB: Dest->SetPixel24(xd, yd, Source->GetPixel24(xs, ys)); break;
            case ie8g:
            case ie8p: Dest->SetPixel8(xd, yd, Source->GetPixel8(xs, ys)); break;
            case ie1g: {
              const bool b = IEGetBit(Source->Scanline(ys), xs);
              IESetBit(Dest->Scanline(yd), xd, b);
              break;
            }
            case ie16g: Dest->SetPixel16(xd, yd, Source->GetPixel16(xs, ys)); break;
            case ie32f: Dest->SetPixel32f(xd, yd, Source->GetPixel32f(xs, ys)); break;
            case ieCMYK: Dest->SetPixelCMYK(xd, yd, Source->GetPixelCMYK(xs, ys)); break;
            case ieRGB48: Dest->SetPixel48(xd, yd, Source->GetPixel48(xs, ys)); break;
            case ieCIELab: Dest->SetPixel24(xd, yd, Source->GetPixel24(xs, ys)); break;
            default: break;
          }
        } else {
          // The mask value weighs source against destination: d = 100, s = 200 and m = 128 give
          // 100 + (12800 >> 8) = 150.
          auto mix = [m](int32_t d, int32_t s) { return uint8_t(d + ((m * (s - d)) >> 8)); };
          switch (sf) {
            case ie24RGB: {
              const TIEColorTripleRec s = Source->GetPixel24(xs, ys);
              const TIEColorTripleRec d = Dest->GetPixel24(xd, yd);
              Dest->SetPixel24(xd, yd, TIEColorTripleRec{mix(d.rgbtBlue, s.rgbtBlue), mix(d.rgbtGreen, s.rgbtGreen),
                                                         mix(d.rgbtRed, s.rgbtRed)});
              break;
            }
            case ie8g:
            case ie8p: {
              const uint8_t s = Source->GetPixel8(xs, ys);
              Dest->SetPixel8(xd, yd, mix(Dest->GetPixel8(xd, yd), s));
              break;
            }
            // A single bit cannot be blended, so any nonzero mask value copies it whole.
            case ie1g: {
              const bool b = IEGetBit(Source->Scanline(ys), xs);
              IESetBit(Dest->Scanline(yd), xd, b);
              break;
            }
            default: break;
          }
        }
      }
    }
    if (Dest->Location() == ieFile) Dest->ReleaseAllRows();
  }
  if (WithAlpha) MaskToAlpha(Dest, Source, DestAtBox, SourceAtBox);
}

// Unlike the colour copy, this also writes unselected pixels of the box, giving them alpha 0.
void TIEMask::MaskToAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool DestAtBox, bool SourceAtBox) {
  if (!Dest || !Source || IsEmpty() || (X2 < X1 && Y2 < Y1)) return;
  const int32_t sx = SourceAtBox ? X1 : 0, sy = SourceAtBox ? Y1 : 0;
  const int32_t dx = DestAtBox ? X1 : 0, dy = DestAtBox ? Y1 : 0;
  TIEBitmap* alpha = Dest->AlphaChannel();
  if (!alpha) return;
  TIEBitmap* srcAlpha = Source->HasAlphaChannel() ? Source->AlphaChannel() : nullptr;
  const int32_t aw = alpha->Width(), ah = alpha->Height();
  for (int32_t y = Y1; y <= Y2; ++y) {
    if (y - dy < 0 || y - dy >= ah) continue;
    for (int32_t x = X1; x <= X2; ++x) {
      if (x - dx < 0 || x - dx >= aw) continue;
      int32_t m = GetPixel(x, y);
      // Raises a selected bit to 255 so that it compares with alpha on the same scale.
      if (fBitsPerPixel == 1 && m) m = 255;
      int32_t v = 0;
      if (m) {
        // Pixels without source alpha count as opaque.
        int32_t a = 255;
        if (srcAlpha && x - sx >= 0 && y - sy >= 0 && x - sx < srcAlpha->Width() && y - sy < srcAlpha->Height())
          a = srcAlpha->GetPixel8(x - sx, y - sy);
        v = std::min(a, m);
      }
      alpha->SetPixel8(x - dx, y - dy, uint8_t(v));
    }
  }
  if (alpha->Location() == ieFile) alpha->ReleaseAllRows();
  alpha->Full = false;
}

// ---------------------------------------------------------------------------

void TIEBitmap::CopyFromTIEMask(TIEMask* Mask) {
  if (!Mask) {
    Fill(255);
    return;
  }
  const int32_t bpp = Mask->BitsPerPixel();
  // A freed mask has depth 0 and leaves the bitmap unchanged.
  if (bpp != 1 && bpp != 8) return;
  Allocate(Mask->Width(), Mask->Height(), bpp == 1 ? ie1g : ie8g);
  const int32_t bytes = std::min(RowLen(), Mask->RowLen());
  // The mask's Scanline settles pending rows, so they arrive as zeros. The bytes test keeps it
  // from being called on a mask of width 0, where it would throw.
  for (int32_t r = 0; r < Height() && bytes > 0; ++r) std::memcpy(Scanline(r), Mask->Scanline(r), size_t(bytes));
  if (fLocation == ieFile) UnmapMappedRow();
  Full = Mask->Full;
}

// AllocateBits empties the box and the copies do not rebuild it; SyncRect does. Formats other than
// the three handled leave the mask as it was.
void TIEBitmap::CopyToTIEMask(TIEMask* Mask) {
  if (!Mask) return;
  const TIEPixelFormat pf = PixelFormat();
  const int32_t w = Width(), h = Height();
  if (pf == ie1g || pf == ie8g) {
    Mask->AllocateBits(w, h, pf == ie1g ? 1 : 8);
    const int32_t bytes = std::min(RowLen(), Mask->RowLen());
    for (int32_t r = 0; r < h && bytes > 0; ++r) std::memcpy(Mask->Scanline(r), Scanline(r), size_t(bytes));
    // Set after AllocateBits, which resets the flag.
    Mask->Full = Full;
  } else if (pf == ie24RGB) {
    const bool full = Mask->Full;
    Mask->AllocateBits(w, h, 8);
    // Each pixel's grey level, on the mask's own 0..255 scale (white is fully selected).
    for (int32_t r = 0; r < h; ++r) {
      const auto* s = static_cast<const TIEColorTripleRec*>(Scanline(r));
      uint8_t* d = Mask->Scanline(r);
      for (int32_t x = 0; x < w; ++x)
        d[x] = uint8_t(IEGrayLevel(s[x].rgbtRed, s[x].rgbtGreen, s[x].rgbtBlue));
    }
    Mask->Full = full;
  }
  if (fLocation == ieFile) UnmapMappedRow();
}
