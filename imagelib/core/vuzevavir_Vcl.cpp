// Image storage inside a framework bitmap, the exchange with framework
// bitmaps of every pixel format, and the bitmap helpers of the utility unit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"

namespace vuzevavir_vcl {


// The colour table of a palette bitmap (what its pixel values mean). It is
// read and written through the bitmap's palette, which keeps the bitmap's own
// copy of its colours and its DIB colour table in step.
uint32_t ReadColorTable(TBitmap* bmp, RGBQUAD* colors, uint32_t count) {
  // The result is the number of entries filled in. Entries past it are left untouched, so callers
  // must go by the count and not by the size of their array.
  if (!bmp || bmp->Empty()) return 0;
  HPALETTE pal = bmp->Palette();
  if (!pal) return 0;
  PALETTEENTRY e[256];
  const UINT n = GetPaletteEntries(pal, 0, std::min<uint32_t>(count, 256), e);
  // Palette entries run red, green, blue while RGBQUAD runs blue, green, red, so the fields are
  // matched by name rather than copied as a block.
  for (UINT i = 0; i < n; ++i) colors[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
  return n;
}

void WriteColorTable(TBitmap* bmp, const RGBQUAD* colors, uint32_t count) {
  if (!bmp || bmp->Empty() || count == 0) return;
  count = std::min<uint32_t>(count, 256);
  // LOGPALETTE already holds one entry, so the block has room for one more than count.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(count);
  for (uint32_t i = 0; i < count; ++i)
    lp->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
  bmp->SetPalette(CreatePalette(lp));
}

// True when entry i is the grey (i, i, i) for the first n entries. An empty table (n = 0) also
// passes, so a bitmap whose colours cannot be read counts as grey.
bool GreyTable(const RGBQUAD* c, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (c[i].rgbRed != i || c[i].rgbGreen != i || c[i].rgbBlue != i) return false;
  return true;
}

// Callers test the format first: whatever is not one of the three formats compared here is
// reported as ieCIELab.
[[noreturn]] void RefuseFormat(TIEPixelFormat f) {
  const char* name = f == ie32f ? "ie32f" : f == ieCMYK ? "ieCMYK" : f == ieRGB48 ? "ieRGB48" : "ieCIELab";
  throw EInvalidGraphicOperation(std::string(name) + " pixel format not allowed when Location=ieTBitmap");
}

// The framework format that holds a buffer format; pfDevice for those that
// a framework bitmap cannot hold.
TPixelFormat VclFormatOf(TIEPixelFormat f) {
  switch (f) {
    case ie1g: return pf1bit;
    // Palette and grey images share pf8bit. What tells them apart afterwards is the colour table,
    // which SyncVclBitmap examines.
    case ie8p:
    case ie8g:
    case ie16g: return pf8bit;
    case ie24RGB: return pf24bit;
    default: return pfDevice;
  }
}

}  // namespace vuzevavir_vcl

using namespace vuzevavir_vcl;

// A bitmap that belongs to the caller is only forgotten, not deleted. The ownership flag keeps its
// value, so code that creates a new bitmap afterwards has to clear it.
void TIEBitmap::DeleteOwnedVcl() {
  if (fVclBitmap && !fVclBitmapNotOwned) delete fVclBitmap;
  fVclBitmap = nullptr;
}

void TIEBitmap::CheckVclFormat(TIEPixelFormat Format) {
  if (Format == ie32f || Format == ieCMYK || Format == ieRGB48 || Format == ieCIELab) RefuseFormat(Format);
}

// Expects fWidth, fHeight and fPixelFormat to be set already. An owned bitmap is replaced by a new
// one, while a caller's bitmap is kept and reshaped in place.
void TIEBitmap::AllocateVclStorage() {
  CheckVclFormat(fPixelFormat);
  if (!fVclBitmapNotOwned || !fVclBitmap) {
    DeleteOwnedVcl();
    fVclBitmap = new TBitmap();
    fVclBitmapNotOwned = false;
  }
  // Shrinking to one pixel first means the change of format has no old image to convert.
  fVclBitmap->SetSize(1, 1);
  fVclBitmap->SetPixelFormat(VclFormatOf(fPixelFormat));
  if (fPixelFormat == ie16g) {
    // 16-bit grey is kept as 8-bit grey in a framework bitmap.
    fPixelFormat = ie8g;
    // The palette is dropped because grey pixels need none, and the geometry is computed again
    // because a pixel now takes one byte instead of two.
    delete[] fPalette;
    fPalette = nullptr;
    fPaletteLength = 0;
    ComputeGeometry();
  }
  // This path skips the zero fill below, so whoever sets fForOverwrite has to write the whole
  // image.
  if (fForOverwrite) {
    fVclBitmap->SetSizeForOverwrite(fWidth, fHeight);
    if (fPixelFormat == ie8g) IESetGrayPalette(fVclBitmap);
    return;
  }
  fVclBitmap->SetSize(fWidth, fHeight);
  // A framework bitmap starts white; new images start zero-filled everywhere.
  const int32_t vclRow = IEVclRowLen(fVclBitmap->Width(), fVclBitmap->PixelFormat());
  for (int32_t r = 0; r < fVclBitmap->Height(); ++r) std::memset(fVclBitmap->ScanLine(r), 0, size_t(vclRow));
  if (fPixelFormat == ie8g) IESetGrayPalette(fVclBitmap);
}

// Gives this buffer the size and format of Source but copies no pixels; that is left to the
// caller.
void TIEBitmap::PrepareVclFor(TIEBitmap* Source) {
  TIEPixelFormat f = Source->PixelFormat();
  // Rows of these formats are longer than any framework row: refuse them
  // before anything changes instead of writing past the rows.
  if (f == ie32f || f == ieCMYK || f == ieRGB48 || f == ieCIELab) RefuseFormat(f);
  ReleaseAllRows();
  fFileBuffer->DeAllocate();
  FreeMemoryBlock();
  fWidth = Source->Width();
  fHeight = Source->Height();
  // A 16-bit grey source ends up with 8-bit rows here, so its rows cannot be copied over byte for
  // byte.
  fPixelFormat = f == ie16g ? ie8g : f;
  if (!fVclBitmap) {
    fVclBitmap = new TBitmap();
    fVclBitmapNotOwned = false;
  }
  fVclBitmap->SetSize(1, 1);
  fVclBitmap->SetPixelFormat(VclFormatOf(fPixelFormat));
  fVclBitmap->SetSize(fWidth, fHeight);
  if (fPixelFormat == ie8g) IESetGrayPalette(fVclBitmap);
  // A palette that already exists is kept with its colours; a new one starts all black.
  if (fPixelFormat == ie8p && !fPalette) {
    fPalette = new TIEColorTripleRec[256]();
    fPaletteLength = 256;
  } else if (fPixelFormat != ie8p) {
    delete[] fPalette;
    fPalette = nullptr;
    fPaletteLength = 0;
  }
  ComputeGeometry();
}

void TIEBitmap::ResizeVcl(int32_t NewWidth, int32_t NewHeight) {
  if (!fVclBitmap) {
    fVclBitmap = new TBitmap();
    fVclBitmapNotOwned = false;
  }
  // The framework bitmap keeps its content (new area white) when resized.
  fVclBitmap->SetSize(std::max(NewWidth, 0), std::max(NewHeight, 0));
  // The size is read back from the bitmap, so negative arguments end up as 0. The pixel format
  // does not change, which is why the row length is the only other value to renew.
  fWidth = fVclBitmap->Width();
  fHeight = fVclBitmap->Height();
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, RowAlign);
}

// The buffer borrows Bitmap: the caller still owns it and must keep it alive while it is in use
// here. With a null Bitmap the call does no more than the optional FreeImage.
void TIEBitmap::EncapsulateTBitmap(TBitmap* Bitmap, bool FreeFirst) {
  if (FreeFirst) FreeImage(true);
  if (!Bitmap) return;
  // Storage this buffer owned goes before the caller's bitmap takes its place.
  ReleaseAllRows();
  fFileBuffer->DeAllocate();
  FreeMemoryBlock();
  // When the bitmap already held is passed again, deleting it would leave fVclBitmap pointing at
  // freed memory.
  if (fVclBitmap != Bitmap) DeleteOwnedVcl();
  fWidth = Bitmap->Width();
  fHeight = Bitmap->Height();
  if (Bitmap->PixelFormat() == pf1bit) fPixelFormat = ie1g;
  if (Bitmap->PixelFormat() == pf24bit) fPixelFormat = ie24RGB;
  ComputeGeometry();
  fLocation = ieTBitmap;
  fVclBitmapNotOwned = true;
  fVclBitmap = Bitmap;
  // Settles 8-bit formats as grey or palette. A non-empty bitmap of a format other than 1, 8 or 24
  // bits is converted in place, so the caller's own bitmap changes too.
  SyncVclBitmap();
  DropAlphaOfOtherSize();
}

// Asking for the bitmap has a side effect: the image is moved into framework storage if it was in
// memory or in a file. GetCanvas does the same through this method.
TBitmap* TIEBitmap::VclBitmap() {
  SetLocation(ieTBitmap);
  if (!fVclBitmap) {
    fVclBitmap = new TBitmap();
    fVclBitmapNotOwned = false;
  }
  return fVclBitmap;
}

TCanvas* TIEBitmap::GetCanvas() { return VclBitmap()->Canvas(); }

// Takes size, format and palette from the framework bitmap, which is the authority here. To be
// called after the bitmap was changed directly, or the fields no longer describe its rows.
void TIEBitmap::SyncVclBitmap() {
  if (!fVclBitmap) return;
  TPixelFormat pf = fVclBitmap->PixelFormat();
  if (pf != pf1bit && pf != pf8bit && pf != pf24bit && !fVclBitmap->Empty()) {
    // Rows of other framework formats do not read as any buffer format:
    // the bitmap is brought to 24 bits, which keeps every colour.
    fVclBitmap->SetPixelFormat(pf24bit);
    pf = pf24bit;
  }
  RGBQUAD table[256];
  uint32_t tableLen = 0;
  TIEPixelFormat f;
  if (pf == pf1bit) {
    f = ie1g;
  } else if (pf == pf8bit) {
    tableLen = ReadColorTable(fVclBitmap, table, 256);
    // An alpha channel is grey whatever its colour table says; other 8-bit images need the exact
    // grey ramp.
    f = (IsAlphaChannel || GreyTable(table, tableLen)) ? ie8g : ie8p;
  } else {
    f = ie24RGB;
  }
  const int32_t w = fVclBitmap->Width();
  const int32_t h = fVclBitmap->Height();
  if (w != fWidth || h != fHeight || f != fPixelFormat) {
    fWidth = w;
    fHeight = h;
    fPixelFormat = f;
    ComputeGeometry();
    DropAlphaOfOtherSize();
  }
  // Runs even when size and format are unchanged, since the colours alone may differ. Entries past
  // tableLen keep their former values.
  if (fPixelFormat == ie8p) {
    if (!fPalette) {
      fPalette = new TIEColorTripleRec[256]();
      fPaletteLength = 256;
    }
    for (uint32_t i = 0; i < tableLen && i < 256; ++i)
      fPalette[i] = TIEColorTripleRec{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
  }
}

// The opposite direction of SyncVclBitmap: the buffer's palette is written into the bitmap. Does
// nothing for other storage or for bitmaps that are not 8-bit.
void TIEBitmap::SyncVclPalette() {
  if (fLocation != ieTBitmap || fPaletteLength < 1 || !fVclBitmap || !fPalette) return;
  if (fVclBitmap->PixelFormat() != pf8bit) return;
  RGBQUAD table[256];
  const int32_t n = std::min(fPaletteLength, 256);
  for (int32_t i = 0; i < n; ++i) table[i] = RGBQUAD{fPalette[i].rgbtBlue, fPalette[i].rgbtGreen, fPalette[i].rgbtRed, 0};
  WriteColorTable(fVclBitmap, table, uint32_t(n));
}

void TIEBitmap::ConvertVclPixelFormat(TIEPixelFormat NewFormat) {
  if (fVclBitmap && fVclBitmap->Width() > 0 && fVclBitmap->Height() > 0) {
    const TPixelFormat pf = fVclBitmap->PixelFormat();
    TIEProgressRec progress;
    if (pf == pf1bit && NewFormat == ie24RGB) {
      // The pixels are taken from a clone because fVclBitmap itself receives the result.
      std::unique_ptr<TBitmap> copy(IECloneTBitmap(fVclBitmap));
      IEConvert1BitTBitmapTo24Bit(copy.get(), fVclBitmap, progress);
    } else if (pf == pf24bit && NewFormat == ie1g) {
      TIEBitmap temp;
      // temp borrows fVclBitmap without owning it, so the conversion works on this buffer's own
      // bitmap.
      temp.EncapsulateTBitmap(fVclBitmap, true);
      if (BWConversion == 0)
        IEConvertTo1BitOrdered(&temp, progress);
      else
        IEConvertTo1BitThreshold(&temp, -1, progress);
    } else if (pf == pf24bit && NewFormat == ie8g) {
      TIEBitmap temp;
      // Goes through a separate copy: the image is converted to grey there and then copied back
      // into this buffer.
      temp.CopyFromTIEBitmap(this);
      temp.SetPixelFormat(ie8g);
      CopyFromTIEBitmap(&temp);
    }
  } else if (fVclBitmap) {
    if (NewFormat == ie1g) fVclBitmap->SetPixelFormat(pf1bit);
    if (NewFormat == ie24RGB) fVclBitmap->SetPixelFormat(pf24bit);
  }
  // Formats a framework bitmap cannot hold read back as the bitmap's own
  // format at the resynchronisation below.
  fPixelFormat = NewFormat;
  fBitCount = IEPixelFormatBits[fPixelFormat];
  fChannelCount = IEPixelFormatChannels[fPixelFormat];
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, RowAlign);
  // The bitmap has the last word. If a 24-bit bitmap was asked to become ieCMYK, the formats
  // differ here and the buffer returns to ie24RGB; an 8-bit bitmap with a coloured table asked to
  // become ie8g returns to ie8p.
  SyncVclBitmap();
}

// ---------------------------------------------------------------------------
// Framework bitmaps into the buffer

void TIEBitmap::CopyFromTBitmap(TBitmap* Bitmap) {
  if (!Bitmap) return;
  const TPixelFormat pf = Bitmap->PixelFormat();
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  if (fLocation == ieMemory || fLocation == ieFile) {
    RGBQUAD table[256]{};
    // Must run after Allocate, because it fills the palette of the new image and stops at that
    // palette's length.
    auto takePalette = [&](uint32_t n) {
      uint32_t got = ReadColorTable(Bitmap, table, n);
      for (uint32_t i = 0; i < got && int32_t(i) < fPaletteLength; ++i)
        fPalette[i] = TIEColorTripleRec{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
    };
    // Device and custom formats have no known row layout, so the length is 0 and the switch below
    // copies nothing for them.
    const int32_t srcLen = (w > 0 && pf != pfDevice && pf != pfCustom) ? IEVclRowLen(w, pf) : 0;
    switch (pf) {
      case pf1bit:
        // Only a true black and white bitmap can stay 1-bit; one with two other colours becomes an
        // 8-bit palette image so that its colours survive.
        if (Bitmap->Monochrome()) {
          Allocate(w, h, ie1g);
          for (int32_t r = 0; r < fHeight; ++r)
            std::memcpy(Scanline(r), Bitmap->ScanLine(r), size_t(std::min(fRowLen, srcLen)));
        } else {
          Allocate(w, h, ie8p);
          takePalette(2);
          for (int32_t r = 0; r < fHeight; ++r) {
            const uint8_t* s = static_cast<const uint8_t*>(Bitmap->ScanLine(r));
            uint8_t* d = static_cast<uint8_t*>(Scanline(r));
            // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 and shifts it right
            // by 5.
            for (int32_t x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
          }
        }
        break;
      case pf4bit:
        Allocate(w, h, ie8p);
        takePalette(16);
        for (int32_t r = 0; r < fHeight; ++r) {
          const uint8_t* s = static_cast<const uint8_t*>(Bitmap->ScanLine(r));
          uint8_t* d = static_cast<uint8_t*>(Scanline(r));
          // Two pixels share a byte, the left one in the upper half: x = 4 reads the high four
          // bits of byte 2 and x = 5 the low four.
          for (int32_t x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
        }
        break;
      case pf8bit:
        // Grey bitmaps also arrive as ie8p here, with the grey ramp as their palette.
        Allocate(w, h, ie8p);
        takePalette(256);
        for (int32_t r = 0; r < fHeight; ++r)
          std::memcpy(Scanline(r), Bitmap->ScanLine(r), size_t(std::min(fRowLen, srcLen)));
        break;
      case pf15bit:
      case pf16bit:
        Allocate(w, h, ie24RGB);
        for (int32_t r = 0; r < fHeight; ++r) {
          const uint8_t* s = static_cast<const uint8_t*>(Bitmap->ScanLine(r));
          auto* d = static_cast<TIEColorTripleRec*>(Scanline(r));
          for (int32_t x = 0; x < w; ++x) {
            // The fields are shifted up and their low bits stay 0, so full white does not reach
            // 255: in pf16bit 0xFFFF becomes blue 248, green 252, red 248.
            const uint32_t v = uint32_t(s[2 * x]) | (uint32_t(s[2 * x + 1]) << 8);
            if (pf == pf15bit)
              d[x] = TIEColorTripleRec{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3), uint8_t(((v >> 10) & 31) << 3)};
            else
              d[x] = TIEColorTripleRec{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v >> 11) << 3)};
          }
        }
        break;
      case pf24bit:
        Allocate(w, h, ie24RGB);
        for (int32_t r = 0; r < fHeight; ++r)
          std::memcpy(Scanline(r), Bitmap->ScanLine(r), size_t(std::min(fRowLen, srcLen)));
        break;
      case pf32bit:
        Allocate(w, h, ie24RGB);
        for (int32_t r = 0; r < fHeight; ++r) {
          const uint8_t* s = static_cast<const uint8_t*>(Bitmap->ScanLine(r));
          uint8_t* d = static_cast<uint8_t*>(Scanline(r));
          // The fourth byte is dropped in this branch; only the framework branch below turns it
          // into an alpha channel.
          for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
        }
        break;
      default:
        break;
    }
    if (fLocation == ieFile) UnmapMappedRow();
    Full = false;
    return;
  }
  // Storage inside a framework bitmap.
  if (!fVclBitmap) {
    fVclBitmap = new TBitmap();
    fVclBitmapNotOwned = false;
  }
  if (pf == pf32bit) {
    fWidth = w;
    fHeight = h;
    fPixelFormat = ie24RGB;
    fVclBitmap->SetSize(1, 1);
    fVclBitmap->SetPixelFormat(pf24bit);
    fVclBitmap->SetSize(w, h);
    ComputeGeometry();
    // An alpha channel of the former size has to go before AlphaChannel is asked for one to fill.
    DropAlphaOfOtherSize();
    bool anyAlpha = false;
    TIEBitmap* alpha = w > 0 && h > 0 ? AlphaChannel() : nullptr;
    if (alpha) alpha->Full = false;
    for (int32_t r = 0; r < h && alpha; ++r) {
      const uint8_t* s = static_cast<const uint8_t*>(Bitmap->ScanLine(r));
      uint8_t* d = static_cast<uint8_t*>(fVclBitmap->ScanLine(r));
      uint8_t* a = static_cast<uint8_t*>(alpha->Scanline(r));
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(d + 3 * x, s + 4 * x, 3);
        a[x] = s[4 * x + 3];
        anyAlpha |= a[x] != 0;
      }
    }
    if (alpha && alpha->fLocation == ieFile) alpha->UnmapMappedRow();
    // A fourth byte that is 0 in the whole image is taken as unused. Keeping the channel would
    // make such a picture fully transparent.
    if (!anyAlpha) RemoveAlphaChannel(false, 0);
  } else {
    IECopyTBitmap(Bitmap, fVclBitmap);
    fWidth = fVclBitmap->Width();
    fHeight = fVclBitmap->Height();
    if (fVclBitmap->PixelFormat() == pf1bit) fPixelFormat = ie1g;
    if (fVclBitmap->PixelFormat() == pf24bit) fPixelFormat = ie24RGB;
    // Completes what the two tests above leave open: 8-bit bitmaps become ie8g or ie8p, and deeper
    // formats are brought to 24 bits.
    SyncVclBitmap();
    DropAlphaOfOtherSize();
  }
  if (fPixelFormat != ieNone) ComputeGeometry();
}

// ---------------------------------------------------------------------------
// Bitmap helpers

void IESetGrayPalette(TBitmap* Bitmap) {
  // Entry i becomes the grey (i, i, i), which is exactly what GreyTable looks for; without this
  // ramp SyncVclBitmap would read an 8-bit grey image as ie8p.
  RGBQUAD table[256];
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  WriteColorTable(Bitmap, table, 256);
}

bool IEIsGrayPalette(TBitmap* Bitmap) {
  RGBQUAD table[256];
  uint32_t n = ReadColorTable(Bitmap, table, 256);
  return GreyTable(table, n);
}

void IECopyVclPalette(TBitmap* Bitmap, TIEBitmap* Dest) {
  // A mismatch of formats is ignored silently, so callers get no sign that the palette was not
  // copied.
  if (!Bitmap || !Dest || Bitmap->PixelFormat() != pf8bit || Dest->PixelFormat() != ie8p) return;
  RGBQUAD table[256];
  uint32_t n = ReadColorTable(Bitmap, table, 256);
  for (uint32_t i = 0; i < n; ++i)
    Dest->SetPaletteEntry(int32_t(i), TIEColorTripleRec{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed});
}

void IEDraw3DFrame(TCanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor TopLeftColor,
                   TColor BottomRightColor) {
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  Canvas->Pen()->SetColor(TopLeftColor);
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X1, Y1);
  Canvas->LineTo(X2, Y1);
  // The second colour starts again at (X1, Y2), so that corner ends up in BottomRightColor. The
  // pen keeps this colour, the solid style and the copy mode after the call.
  Canvas->Pen()->SetColor(BottomRightColor);
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X2, Y2);
  Canvas->LineTo(X2, Y1);
}

void IEPaintLinedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(Width, Height);
  double curve[4];
  IEGaussianCurve(4, 130, 255, curve, 0.5);
  for (int32_t r = 0; r < Height && Width > 0; ++r) {
    // Four shades repeat down the image, so row 5 uses curve[1]. Equal bytes in the three channels
    // make grey, which lets one memset fill the row.
    const uint8_t v = uint8_t(int32_t(curve[r % 4]));
    std::memset(Bitmap->ScanLine(r), v, size_t(Width) * 3);
  }
}

void IEPaintBrushedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(Width, Height);
  if (Width <= 0 || Height <= 0) return;
  std::vector<double> shade(static_cast<size_t>(Width));
  IEGaussianCurve(Width, 160, 208, shade.data(), 3);
  // Seeded from the random device, so two calls with the same size generally give different
  // textures.
  std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int32_t> column(0, Width - 1), offset(0, 10);
  int32_t o = 0;
  for (int32_t r = 0; r < Height; ++r) {
    int32_t c = 0;
    uint8_t* p = static_cast<uint8_t*>(Bitmap->ScanLine(r));
    for (int32_t j = 0; j < Width; ++j) {
      const uint8_t v = uint8_t(int32_t(shade[size_t(j)]) + o);
      p[3 * j] = p[3 * j + 1] = p[3 * j + 2] = v;
      ++c;
      // c must exceed 100 before the offset can change, and it restarts with the row, so an image
      // up to 100 pixels wide keeps the offset 0. In wider ones the offset carries over into the
      // next row.
      if (column(gen) + 100 < c) {
        o = offset(gen);
        c = 0;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// DIB sections and work bitmaps

TIEDibbitmap::TIEDibbitmap() {
  BitmapInfo.bmiHeader.biSize = 40;
  BitmapInfo.bmiHeader.biPlanes = 1;
  BitmapInfo.bmiHeader.biCompression = BI_RGB;
  // For 1-bit images, bit 0 shows as black and bit 1 as white.
  BitmapInfo.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  BitmapInfo.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
}

TIEDibbitmap::~TIEDibbitmap() { FreeBits(); }

void* TIEDibbitmap::Scanline(int32_t Row) {
  // The cast turns a negative row into a huge number, so one comparison rejects both ends of the
  // range. A DIB without bits throws as well.
  if (!Bits || uint32_t(Row) >= uint32_t(fHeight))
    throw ERangeError("Row " + std::to_string(Row) + " outside a DIB of " + std::to_string(fHeight) + " rows");
  // Rows are stored bottom-up: with 10 rows, row 0 begins 9 row lengths into the block.
  return static_cast<uint8_t*>(Bits) + int64_t(fHeight - Row - 1) * fRowLen;
}

TIEPixelFormat TIEDibbitmap::PixelFormat() { return fBitCount == 1 ? ie1g : fBitCount == 24 ? ie24RGB : ieNone; }

TIEColorTripleRec TIEDibbitmap::GetPaletteEntry(int32_t) { return TIEColorTripleRec{}; }
void TIEDibbitmap::SetPaletteEntry(int32_t, const TIEColorTripleRec&) {}

// Other formats leave the DIB as it was, without an error.
void TIEDibbitmap::Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  if (PixelFormat == ie1g) AllocateBits(Width, Height, 1);
  if (PixelFormat == ie24RGB) AllocateBits(Width, Height, 24);
}

void TIEDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(Source);
  // Assigning to itself must stop here, because AllocateBits would free the very pixels to be
  // copied.
  if (!src || src == this) return;
  AllocateBits(src->fWidth, src->fHeight, src->fBitCount);
  if (Bits && src->Bits) std::memcpy(Bits, src->Bits, size_t(int64_t(fRowLen) * fHeight));
}

void TIEDibbitmap::AllocateBits(int32_t Width, int32_t Height, int32_t BitCount) {
  if (Width == 0 || Height == 0) return;
  if (Width < 0 || Height < 0) throw EInvalidGraphicOperation("Invalid DIB size");
  // FreeBits resets the size fields, so it has to come before they are set.
  FreeBits();
  fWidth = Width;
  fHeight = Height;
  fBitCount = BitCount;
  // DIB rows are padded to 32 bits: a 24-bit row of 5 pixels takes 16 bytes, not 15.
  fRowLen = IEBitmapRowLen(Width, BitCount, 32);
  DC = CreateCompatibleDC(HDC{});
  BitmapInfo.bmiHeader.biBitCount = WORD(BitCount);
  BitmapInfo.bmiHeader.biWidth = Width;
  BitmapInfo.bmiHeader.biHeight = Height;
  BitmapInfo.bmiHeader.biSizeImage = DWORD(int64_t(fRowLen) * Height);
  void* bits = nullptr;
  DIB = CreateDIBSection(DC, reinterpret_cast<const BITMAPINFO*>(&BitmapInfo), DIB_RGB_COLORS, &bits, nullptr, 0);
  // Bits stays null if the section could not be created, and Scanline then throws instead of
  // returning a bad address.
  Bits = bits;
  if (DIB && DC) SelectObject(DC, DIB);
}

void TIEDibbitmap::FreeBits() {
  // The DC goes first because GDI does not delete a bitmap that is still selected into one. The
  // pixel memory belongs to the section and goes with it.
  if (DC) DeleteDC(DC);
  if (DIB) DeleteObject(DIB);
  DC = HDC{};
  DIB = HBITMAP{};
  Bits = nullptr;
  fWidth = fHeight = fBitCount = 0;
}

TIEWorkBitmap::TIEWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount) {
  if (Width > 0 && Height > 0) Allocate(Width, Height, BitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() { FreeBits(); }

void TIEWorkBitmap::Allocate(int32_t AWidth, int32_t AHeight, int32_t ABitCount) {
  // A request for the same shape keeps the buffer with its old pixels, so callers cannot count on
  // a cleared image.
  if (AWidth == Width && AHeight == Height && ABitCount == BitCount) return;
  FreeBits();
  Width = AWidth;
  Height = AHeight;
  BitCount = ABitCount;
  RowLen = IEBitmapRowLen(Width, BitCount, 32);
  if (Width > 0 && Height > 0) Bits = IEHybridAlloc(size_t(int64_t(RowLen) * Height));
}

void* TIEWorkBitmap::Scanline(int32_t Row) {
  // Bottom-up like TIEDibbitmap, but without a range check: the caller must have allocated the
  // bitmap and keep Row within 0..Height - 1.
  return static_cast<uint8_t*>(Bits) + int64_t(Height - Row - 1) * RowLen;
}

void TIEWorkBitmap::FreeBits() {
  IEHybridFree(Bits);
  // Zeroed sizes keep the shortcut in Allocate from mistaking a freed bitmap for one that already
  // has the requested size.
  Width = Height = BitCount = RowLen = 0;
}
