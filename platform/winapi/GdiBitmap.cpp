// Bitmaps: DIB sections, device-dependent bitmaps (kept as DIBs of the
// screen's format or monochrome), and moving pixels in and out of them.
#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

using namespace gdi;

namespace {

// Creates bitmap objects, hands them out as HBITMAP handles, and copies pixels and colour tables
// between them and caller memory. The creation calls check their arguments, allocate through
// TryNewBitmap and register the object last, so a failed allocation leaves no handle behind. The
// other calls turn a handle back into its object, directly or through the DC it is selected in,
// and work on its PixelBuffer. Scan-line transfers describe the caller's memory as a second
// PixelBuffer and let ConvertRows translate between the formats, while the raw bit calls copy
// bytes unconverted. Failure is reported by a null handle, 0 or FALSE.
HBITMAP RegisterBitmap(const BitmapPtr& b) { return static_cast<HBITMAP>(RegisterObject(b)); }

// Turns an Exception from the allocation into a null pointer, so that callers can report failure
// by return value.
BitmapPtr TryNewBitmap(int w, int h, int bc, bool topDown, bool zeroFill = true) {
  try {
    return NewBitmap(w, h, bc, topDown, zeroFill);
  } catch (const Exception&) {
    return nullptr;
  }
}

HBITMAP MonoStock() { return static_cast<HBITMAP>(StockMonoBitmap()); }

// Bytes per row when rows are padded to 16 bits, the layout of the raw bit calls. A 1-bit row 10
// pixels wide takes (10 + 15) / 16 = 1 word, 2 bytes; a 24-bit row of 3 pixels takes (72 + 15) /
// 16 = 5 words, 10 bytes.
int WordStride(int width, int bitCount) { return ((width * bitCount + 15) / 16) * 2; }

}  // namespace

namespace {

// Describes the header without any pixel data, allocates a bitmap of that shape, then carries over
// the masks and colours that the allocation was not told about.
HBITMAP NewDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, bool zeroFill) {
  if (bits) *bits = nullptr;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return nullptr;
  PixelBuffer desc;
  DCPtr dc = LookupDC(hdc);
  if (!DescribeDib(bmi, usage, nullptr, desc, dc.get(), false)) return nullptr;
  BitmapPtr b = TryNewBitmap(desc.Width, desc.Height, desc.BitCount, desc.TopDown, zeroFill);
  if (!b) return nullptr;
  b->IsDIBSection = true;
  b->Pixels.Compression = desc.Compression;
  b->Pixels.RedMask = desc.RedMask;
  b->Pixels.GreenMask = desc.GreenMask;
  b->Pixels.BlueMask = desc.BlueMask;
  if (desc.BitCount <= 8) b->Pixels.Colors = desc.Colors;
  // The caller gets the address of the bitmap's own pixels, so writing through it changes the
  // picture with no further call.
  if (bits) *bits = b->Pixels.Bits;
  return RegisterBitmap(b);
}

}  // namespace

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared here as well, because the refusal below returns before NewDIBSection can do it.
  if (bits) *bits = nullptr;
  if (section) return nullptr;  // file-mapping sections are not offered
  return NewDIBSection(hdc, bmi, usage, bits, true);
}

// Passes zeroFill as false, so the caller must write every pixel before anything reads the bitmap.
HBITMAP gdi::CreateDIBSectionForOverwrite(const BITMAPINFO* bmi, void** bits) {
  return NewDIBSection(nullptr, bmi, DIB_RGB_COLORS, bits, false);
}

UINT gdi::BitmapColorTable(HBITMAP bmp, UINT start, UINT count, RGBQUAD* colors) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b || !colors) return 0;
  const PixelBuffer& pb = b->Pixels;
  if (pb.BitCount > 8 || start >= pb.Colors.size()) return 0;
  // The subtraction cannot wrap, since start is already known to be below the table size. With 256
  // entries, start 250 and count 20, six are copied.
  const UINT n = std::min<UINT>(count, static_cast<UINT>(pb.Colors.size()) - start);
  std::copy_n(pb.Colors.begin() + start, n, colors);
  return n;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  if (width < 0 || height < 0 || planes != 1) return nullptr;
  if (width == 0 || height == 0) return MonoStock();
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return nullptr;
  BitmapPtr b = TryNewBitmap(width, height, static_cast<int>(bitCount), true);
  if (!b) return nullptr;
  // GetDIBits and CreateCompatibleBitmap test this flag rather than the bit count.
  b->Pixels.Monochrome = bitCount == 1;
  if (bits) {
    // The caller's rows are word-aligned and may differ in length from the stored ones, so the
    // source advances by its own stride and each copy takes the shorter of the two.
    const int ws = WordStride(width, static_cast<int>(bitCount));
    const auto* src = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y)
      std::memcpy(b->Pixels.Row(y), src + static_cast<size_t>(y) * ws, static_cast<size_t>(std::min(ws, b->Pixels.Stride)));
  }
  return RegisterBitmap(b);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || width < 0 || height < 0) return nullptr;
  if (width == 0 || height == 0) return MonoStock();
  const PixelBuffer* t = dc->Target();
  // Only a memory DC whose current target is monochrome yields a 1-bit bitmap; any other DC gets
  // the 32-bit format below.
  if (dc->Kind == DCKind::Memory && t && t->Monochrome) return CreateBitmap(width, height, 1, 1, nullptr);
  // Device bitmaps have the screen's format: 32-bit, rows top-down.
  BitmapPtr b = TryNewBitmap(width, height, 32, true);
  return b ? RegisterBitmap(b) : nullptr;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* bmi,
                       UINT usage) {
  if (!header) return nullptr;
  const int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  if (w <= 0 || h <= 0) return nullptr;
  HBITMAP b = CreateCompatibleBitmap(hdc ? hdc : nullptr, w, h);
  if (!hdc) {
    BitmapPtr bb = TryNewBitmap(w, h, 32, true);
    b = bb ? RegisterBitmap(bb) : nullptr;
  }
  if (!b) return nullptr;
  if ((init & CBM_INIT) && bits && bmi) {
    if (SetDIBits(hdc, b, 0, static_cast<UINT>(h), bits, bmi, usage) == 0) {
      // The handle is not returned on this path, so the bitmap has to be deleted here or nobody
      // could free it.
      DeleteObject(b);
      return nullptr;
    }
  }
  return b;
}

int SetDIBits(HDC hdc, HBITMAP bmp, UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b || b->Stock || !bits || !bmi) return 0;
  DCPtr dc = LookupDC(hdc);
  PixelBuffer src;
  if (!DescribeDib(bmi, usage, bits, src, dc.get(), true)) return 0;
  PixelBuffer& dst = b->Pixels;
  if (startScan >= static_cast<UINT>(src.Height)) return 0;
  // Lines past the end of the DIB are dropped: startScan 8 of a 10-line DIB leaves at most 2.
  const int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(src.Height) - startScan));
  const int h = std::min(n, dst.Height);
  // The caller's buffer holds `n` scan lines starting at startScan.
  src.Height = n;
  const int width = std::min(src.Width, dst.Width);
  int copied = 0;
  for (int i = 0; i < h; ++i) {
    // Memory row i of the buffer is scan line startScan + i.
    const int scan = static_cast<int>(startScan) + i;
    // In a bottom-up DIB scan 0 is the lowest row. With a bitmap 10 rows high, startScan 2 and n =
    // 3, the first pass has scan 2 and writes row 7 from buffer row 2.
    const int dstRow = src.TopDown ? scan : dst.Height - 1 - scan;
    const int srcRow = src.TopDown ? i : n - 1 - i;
    // The DIB may be taller than the bitmap. With 4 rows, bottom-up scan 3 lands on row 0 and scan
    // 4 on row -1, which is skipped and not counted in the result.
    if (dstRow < 0 || dstRow >= dst.Height) continue;
    ConvertRows(src, srcRow, dst, dstRow, 1, width);
    ++copied;
  }
  return copied;
}

int GetDIBits(HDC hdc, HBITMAP bmp, UINT startScan, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b || !bmi || !LookupDC(hdc)) return 0;
  const PixelBuffer& src = b->Pixels;
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // The colour table starts after the header's stated size, which may be larger than
  // BITMAPINFOHEADER.
  uint8_t* after = reinterpret_cast<uint8_t*>(bmi) + h.biSize;
  if (h.biBitCount == 0) {
    // Describe the bitmap only.
    h.biWidth = src.Width;
    // A negative height marks top-down rows and is reported for DIB sections only; other bitmaps
    // give a positive height however they are stored.
    h.biHeight = b->IsDIBSection && src.TopDown ? -src.Height : src.Height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(src.BitCount);
    h.biCompression = src.BitCount == 16 || src.BitCount == 32 ? (src.Compression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB) : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(DibStride(src.Width, src.BitCount)) * static_cast<DWORD>(src.Height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    // The caller's structure must have room for three 32-bit masks after the basic header.
    if (h.biCompression == BI_BITFIELDS) {
      const uint32_t masks[3] = {src.RedMask, src.GreenMask, src.BlueMask};
      std::memcpy(reinterpret_cast<uint8_t*>(bmi) + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
    }
    return 1;
  }
  const int bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return 0;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32))) return 0;
  // The requested layout.
  PixelBuffer dst;
  dst.Width = h.biWidth > 0 ? h.biWidth : src.Width;
  dst.Height = src.Height;
  dst.BitCount = bc;
  dst.Stride = DibStride(dst.Width, bc);
  dst.TopDown = h.biHeight < 0;
  dst.Compression = h.biCompression;
  // The 5-5-5 layout that 16-bit BI_RGB implies; explicit BI_BITFIELDS masks replace it below.
  if (bc == 16) {
    dst.RedMask = 0x7C00;
    dst.GreenMask = 0x03E0;
    dst.BlueMask = 0x001F;
  }
  if (h.biCompression == BI_BITFIELDS) {
    uint32_t masks[3];
    std::memcpy(masks, reinterpret_cast<uint8_t*>(bmi) + sizeof(BITMAPINFOHEADER), sizeof masks);
    // One zero mask is enough to have all three replaced, and the result is written back so the
    // caller can interpret the pixels.
    if (!masks[0] || !masks[1] || !masks[2]) {
      // Not filled in by the caller: give the bitmap's own (or the default) masks.
      masks[0] = bc == src.BitCount ? src.RedMask : (bc == 16 ? 0x7C00 : 0xFF0000);
      masks[1] = bc == src.BitCount ? src.GreenMask : (bc == 16 ? 0x03E0 : 0xFF00);
      masks[2] = bc == src.BitCount ? src.BlueMask : (bc == 16 ? 0x001F : 0xFF);
      std::memcpy(reinterpret_cast<uint8_t*>(bmi) + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
    }
    dst.RedMask = masks[0];
    dst.GreenMask = masks[1];
    dst.BlueMask = masks[2];
  }
  if (bc <= 8) {
    // The bitmap's own table when the depth matches, else the default one;
    // pixels map to the nearest table colour.
    dst.Colors = (src.BitCount == bc && !src.Colors.empty()) ? src.Colors : DefaultColorTable(bc);
    // Here the table holds 16-bit indices instead of colours, written as 0, 1, 2 and so on.
    if (usage == DIB_PAL_COLORS) {
      for (size_t i = 0; i < dst.Colors.size(); ++i) {
        const WORD k = static_cast<WORD>(i);
        std::memcpy(after + 2 * i, &k, 2);
      }
    } else {
      std::memcpy(after, dst.Colors.data(), dst.Colors.size() * sizeof(RGBQUAD));
    }
    h.biClrUsed = 0;
  }
  // Computed before the height is cut to the requested lines, so it gives the size of the whole
  // image.
  h.biSizeImage = static_cast<DWORD>(dst.Stride) * static_cast<DWORD>(dst.Height);
  // With no pixel buffer the call is a query: the header, masks and colour table are filled in by
  // now.
  if (!bits) return 1;
  if (startScan >= static_cast<UINT>(src.Height)) return 0;
  const int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(src.Height) - startScan));
  dst.Height = n;
  dst.Bits = static_cast<uint8_t*>(bits);
  const int width = std::min(dst.Width, src.Width);
  const bool monoToColor = src.Monochrome && bc > 1;
  for (int i = 0; i < n; ++i) {
    const int scan = static_cast<int>(startScan) + i;
    // Scans count from the bottom for a bottom-up request. With 10 rows, startScan 2 and n = 3,
    // the first pass reads bitmap row 7 into buffer row 2.
    const int srcRow = dst.TopDown ? scan : src.Height - 1 - scan;
    const int dstRow = dst.TopDown ? i : n - 1 - i;
    if (monoToColor) {
      // A monochrome bitmap reads back as black and white.
      PixelBuffer bw = src;
      bw.Colors = DefaultColorTable(1);
      ConvertRows(bw, srcRow, dst, dstRow, 1, width);
    } else {
      ConvertRows(src, srcRow, dst, dstRow, 1, width);
    }
  }
  return n;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
  DCPtr dc = LookupDC(hdc);
  // Works on the bitmap selected into a memory DC and refuses a stock one, whose table must not
  // change; GetDIBColorTable has no such test because it only reads.
  if (!dc || !colors || dc->Kind != DCKind::Memory || !dc->S.BitmapObj || dc->S.BitmapObj->Stock) return 0;
  PixelBuffer& pb = dc->S.BitmapObj->Pixels;
  if (pb.BitCount > 8 || start >= pb.Colors.size()) return 0;
  const UINT n = std::min<UINT>(count, static_cast<UINT>(pb.Colors.size()) - start);
  std::copy_n(colors, n, pb.Colors.begin() + start);
  return n;
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
  DCPtr dc = LookupDC(hdc);
  if (!dc || !colors || dc->Kind != DCKind::Memory || !dc->S.BitmapObj) return 0;
  const PixelBuffer& pb = dc->S.BitmapObj->Pixels;
  if (pb.BitCount > 8 || start >= pb.Colors.size()) return 0;
  const UINT n = std::min<UINT>(count, static_cast<UINT>(pb.Colors.size()) - start);
  std::copy_n(pb.Colors.begin() + start, n, colors);
  return n;
}

// Copies rows in order in the word-aligned layout until the bitmap or cb runs out. With 10-byte
// rows and cb = 25 it writes 10, 10 and 5 bytes and returns 25.
LONG GetBitmapBits(HBITMAP bmp, LONG cb, void* bits) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b || cb <= 0 || !bits) return 0;
  const PixelBuffer& pb = b->Pixels;
  const int ws = WordStride(pb.Width, pb.BitCount);
  const int rowBytes = std::min(ws, pb.Stride);
  LONG done = 0;
  auto* out = static_cast<uint8_t*>(bits);
  for (int y = 0; y < pb.Height && done < cb; ++y) {
    const LONG n = std::min<LONG>(ws, cb - done);
    // Clearing first gives defined values to padding bytes that the stored row does not cover.
    std::memset(out + done, 0, static_cast<size_t>(n));
    std::memcpy(out + done, pb.Row(y), static_cast<size_t>(std::min<LONG>(n, rowBytes)));
    done += n;
  }
  return done;
}

LONG SetBitmapBits(HBITMAP bmp, DWORD cb, const void* bits) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b || b->Stock || !bits) return 0;
  PixelBuffer& pb = b->Pixels;
  const int ws = WordStride(pb.Width, pb.BitCount);
  // Limits each copy to what both layouts hold, so padding in the caller's row never spills into
  // the next stored row.
  const int rowBytes = std::min(ws, pb.Stride);
  LONG done = 0;
  const auto* in = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < pb.Height && static_cast<DWORD>(done) < cb; ++y) {
    const LONG n = std::min<LONG>(ws, static_cast<LONG>(cb) - done);
    std::memcpy(pb.Row(y), in + done, static_cast<size_t>(std::min<LONG>(n, rowBytes)));
    done += n;
  }
  return done;
}

// Returns the size last stored by SetBitmapDimensionEx, which is separate from the width and
// height in pixels.
BOOL GetBitmapDimensionEx(HBITMAP bmp, SIZE* size) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b || !size) return FALSE;
  *size = b->Dimension;
  return TRUE;
}

BOOL SetBitmapDimensionEx(HBITMAP bmp, int w, int h, SIZE* old) {
  auto b = Lookup<GdiBitmap>(bmp);
  if (!b) return FALSE;
  // The old value must be handed out before the next line overwrites it.
  if (old) *old = b->Dimension;
  b->Dimension = SIZE(w, h);
  return TRUE;
}
