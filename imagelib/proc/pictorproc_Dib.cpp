// Point-sampled stretching and packed device-independent bitmaps.
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/winapi/WinBase.h"

namespace pictorproc_dib_cpp {

void PutLE(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Restores a bitmap's access when it goes.
struct AccessScope {
  TIEBitmap* B;
  TIEDataAccess Old;
  AccessScope(TIEBitmap* b, TIEDataAccess a) : B(b), Old(b->Access) { b->Access = a; }
  ~AccessScope() { B->Access = Old; }
};

}  // namespace pictorproc_dib_cpp

TIEBitmap* _IEBmpStretchEx(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender) {
  using namespace pictorproc_dib_cpp;
  const int32_t sw = Source->Width(), sh = Source->Height(), dw = Dest->Width(), dh = Dest->Height();
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return Dest;
  const AccessScope sa(Source, iedRead), da(Dest, iedWrite);
  const TIEPixelFormat pf = Source->PixelFormat();
  const int32_t unit = pf == ie1g ? 0 : IEPixelFormatBits[pf] / 8;
  std::vector<int32_t> cols(static_cast<size_t>(dw));
  for (int32_t j = 0; j < dw; ++j) cols[size_t(j)] = std::min(Trunc(double(sw) / dw * j), sw - 1);
  std::vector<uint8_t> row(static_cast<size_t>(Source->RowLen()));
  for (int32_t i = 0; i < dh; ++i) {
    const int32_t r = std::min(Trunc(double(sh) / dh * i), sh - 1);
    std::memcpy(row.data(), Source->Scanline(r), row.size());
    auto* d = static_cast<uint8_t*>(Dest->Scanline(i));
    if (unit == 0) {
      for (int32_t j = 0; j < dw; ++j) IESetBit(d, j, IEGetBit(row.data(), cols[size_t(j)]));
    } else {
      for (int32_t j = 0; j < dw; ++j) std::memcpy(d + j * unit, row.data() + cols[size_t(j)] * unit, size_t(unit));
    }
    if (OnProgress) OnProgress(Sender, Trunc(100 / (dh + 0.5) * i));
  }
  return Dest;
}

HGLOBAL _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  using namespace pictorproc_dib_cpp;
  IEWriteDebugLog("_CopyBitmaptoDIBEx: begin");
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie24RGB) {
    IEWriteDebugLog("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    copy->ConvertToPixelFormat(ie24RGB);
    if (!copy->IsEmpty()) return _CopyBitmaptoDIBEx(copy.get(), X1, Y1, X2, Y2);
  }
  if (X2 == 0) X2 = Bitmap->Width();
  if (Y2 == 0) Y2 = Bitmap->Height();
  // The rectangle stays inside the image.
  X1 = std::clamp(X1, 0, Bitmap->Width());
  Y1 = std::clamp(Y1, 0, Bitmap->Height());
  X2 = std::clamp(X2, X1, Bitmap->Width());
  Y2 = std::clamp(Y2, Y1, Bitmap->Height());
  const int32_t w = X2 - X1, h = Y2 - Y1;
  const int32_t bits = pf == ie1g ? 1 : (pf == ie24RGB ? 24 : (pf == ie8p || pf == ie8g ? 8 : 0));
  const int32_t rowLen = ((w * bits + 31) / 32) * 4;
  const int32_t table = pf == ie1g ? 8 : (bits == 8 ? 1024 : 0);
  const size_t size = size_t(table) + size_t(rowLen) * size_t(h) + 44;
  IEWriteDebugLog("_CopyBitmaptoDIBEx: allocate " + std::to_string(size) + " bytes");
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (!block) throw EOutOfMemory("Not enough memory for a device-independent bitmap");
  auto* p = static_cast<uint8_t*>(GlobalLock(block));
  std::memset(p, 0, size);
  PutLE(p + 0, 40, 4);
  PutLE(p + 4, uint32_t(w), 4);
  PutLE(p + 8, uint32_t(h), 4);
  PutLE(p + 12, 1, 2);
  PutLE(p + 14, uint32_t(bits), 2);
  PutLE(p + 24, 7874, 4);
  PutLE(p + 28, 7874, 4);
  uint8_t* colours = p + 40;
  if (pf == ie1g) {
    IEWriteDebugLog("_CopyBitmaptoDIBEx: ie1g");
    std::memset(colours + 4, 255, 4);
  } else if (bits == 8) {
    IEWriteDebugLog("_CopyBitmaptoDIBEx: ie8g or ie8p");
    for (int32_t i = 0; i < 256; ++i) {
      TIEColorTripleRec c{uint8_t(i), uint8_t(i), uint8_t(i)};
      if (pf == ie8p && i < Bitmap->PaletteLength()) c = Bitmap->GetPaletteEntry(i);
      colours[4 * i] = c.rgbtBlue;
      colours[4 * i + 1] = c.rgbtGreen;
      colours[4 * i + 2] = c.rgbtRed;
    }
  } else if (bits == 24) {
    IEWriteDebugLog("_CopyBitmaptoDIBEx: ie24RGB");
  }
  uint8_t* out = colours + table;
  const int32_t srcLen = Bitmap->RowLen();
  for (int32_t y = Y2 - 1; y >= Y1 && bits > 0; --y, out += rowLen) {
    const auto* s = static_cast<const uint8_t*>(Bitmap->Scanline(y));
    if (bits == 1)
      IECopyBits(out, s, 0, X1, w, srcLen);
    else
      std::memcpy(out, s + (bits / 8) * X1, size_t(std::min(rowLen, srcLen - (bits / 8) * X1)));
  }
  GlobalUnlock(block);
  return block;
}

void IEGammaCorrectDIB(HGLOBAL DIB, double Gamma) {
  using namespace pictorproc_dib_cpp;
  auto* p = static_cast<uint8_t*>(GlobalLock(DIB));
  if (!p) return;
  uint8_t t[256];
  for (int32_t i = 0; i < 256; ++i) t[i] = uint8_t(IEClampByte(Round(IEPower(i / 255.0, 1 / Gamma) * 255)));
  const int32_t w = int32_t(GetLE(p + 4, 4)), h = int32_t(GetLE(p + 8, 4));
  if (GetLE(p + 16, 4) == 0 && GetLE(p + 14, 2) == 24 && w > 0 && h > 0) {
    const size_t rowLen = size_t(((w * 24 + 31) / 32) * 4);
    const size_t avail = GlobalSize(DIB) - 40;
    for (int32_t y = 0; y < h && size_t(y + 1) * rowLen <= avail; ++y) {
      uint8_t* r = p + 40 + size_t(y) * rowLen;
      for (int32_t i = 0; i < w * 3; ++i) r[i] = t[r[i]];
    }
  }
  GlobalUnlock(DIB);
}
