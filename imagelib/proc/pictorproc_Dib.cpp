// Point-sampled stretching and packed device-independent bitmaps.
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/filters/bmpfilt.h"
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

// ---------------------------------------------------------------------------
// Packed DIBs and YUV frames from outside

namespace pictorproc_dib_cpp {

constexpr int64_t kMaxDibPixels = int64_t(1) << 28;
// Run-length data: any body may declare this many pixels (a video frame
// that changed nowhere is a two-byte end-of-bitmap code), and beyond it at
// most this many for each byte present, far above the 128 that runs of
// 255 pixels reach.
constexpr uint64_t kRLEFreePixels = uint64_t(1) << 24;
constexpr uint64_t kRLEPixelsPerByte = 4096;

uint32_t FourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

[[noreturn]] void Bad(const std::string& What) { throw EInvalidGraphic("Device-independent bitmap: " + What); }

// The header, colour table, masks and pixel rows of a DIB, each checked to
// lie inside the bytes given.
struct TDibLayout {
  const uint8_t* Block = nullptr;
  size_t BlockSize = 0;
  uint32_t HeaderSize = 0;
  int32_t Width = 0, Height = 0;  // Height: absolute value
  bool TopDown = false;           // the header's height was negative
  int32_t BitCount = 0;
  uint32_t Compression = 0;
  const uint8_t* Colours = nullptr;  // 4-byte entries
  uint32_t ColourCount = 0;
  uint32_t Masks[3] = {0, 0, 0};
  const uint8_t* Pixels = nullptr;
  size_t PixelBytes = 0;
  size_t RowLen = 0;

  bool IsFourCC() const { return Compression > 3; }
  bool IsRLE() const { return (Compression == 1 && BitCount == 8) || (Compression == 2 && BitCount == 4); }

  void Parse(const uint8_t* P, size_t Size, const void* Bits, size_t BitsSize) {
    Block = P;
    BlockSize = Size;
    if (!P || Size < 40) Bad("the header is truncated");
    HeaderSize = GetLE(P, 4);
    if (HeaderSize < 40 || HeaderSize > Size) Bad("the header size is wrong");
    Width = int32_t(GetLE(P + 4, 4));
    const int32_t h = int32_t(GetLE(P + 8, 4));
    BitCount = int32_t(GetLE(P + 14, 2));
    Compression = GetLE(P + 16, 4);
    if (Width <= 0 || h == 0 || h == INT32_MIN) Bad("the image size is wrong");
    TopDown = h < 0;
    Height = TopDown ? -h : h;
    if (int64_t(Width) * Height > kMaxDibPixels) Bad("the image is too large");
    size_t offset = HeaderSize;
    if (Compression == 3 && (BitCount == 16 || BitCount == 32)) {
      if (offset + 12 > Size) Bad("the colour masks are truncated");
      for (int i = 0; i < 3; ++i) Masks[i] = GetLE(P + offset + 4 * i, 4);
      offset += 12;
    }
    uint32_t used = GetLE(P + 32, 4);
    if (used == 0 && BitCount <= 8 && !IsFourCC()) used = 1u << BitCount;
    if (used > 65536) Bad("the colour table is too long");
    if (offset + size_t(used) * 4 > Size) Bad("the colour table is truncated");
    Colours = P + offset;
    ColourCount = used;
    offset += size_t(used) * 4;
    if (Bits) {
      Pixels = static_cast<const uint8_t*>(Bits);
      PixelBytes = BitsSize;
    } else {
      Pixels = P + offset;
      PixelBytes = Size - offset;
    }
    RowLen = size_t((int64_t(Width) * BitCount + 31) / 32) * 4;
  }

  void NeedRows() const {
    if (RowLen * size_t(Height) > PixelBytes) Bad("the pixel rows are truncated");
  }

  // Checks, before the image is allocated, that the image fits the memory
  // one picture may take and that the bytes present can hold what the
  // header declares. Uncompressed rows must all be there (video frames are
  // checked by CheckFrameBytes); run-length data may leave pixels out, so it
  // is held to a bound: one code of two bytes draws at most 255 pixels and
  // the escapes only skip, so a body that declares far more pixels than it
  // could draw is refused.
  void CheckBeforeAllocation(bool ToOneBit) const {
    const uint64_t rowBytes = uint64_t(IEBitmapRowLen(Width, ToOneBit ? 1 : 24, 32));
    const uint64_t bytes = rowBytes * uint64_t(Height);
    const int64_t limit = PictureMemoryLimit();
    if (bytes > uint64_t(limit)) {
      const uint64_t mib = 1048576;
      Bad("the " + std::to_string(Width) + " x " + std::to_string(Height) + " image needs " +
          std::to_string((bytes + mib - 1) / mib) + " MiB, more than the " + std::to_string(uint64_t(limit) / mib) +
          " MiB a picture may take (half of the available memory)");
    }
    if (IsRLE()) {
      const uint64_t pixels = uint64_t(Width) * uint64_t(Height);
      if (pixels > std::max<uint64_t>(kRLEFreePixels, uint64_t(PixelBytes) * kRLEPixelsPerByte))
        Bad("the run-length data is too short for the image size");
    } else if (!IsFourCC() && HoldsRows()) {
      NeedRows();
    }
  }

  // The uncompressed layouts whose rows are read.
  bool HoldsRows() const {
    return ((BitCount == 1 || BitCount == 4 || BitCount == 8 || BitCount == 24) && Compression == 0) ||
           ((BitCount == 16 || BitCount == 32) && (Compression == 0 || Compression == 3));
  }

  TIEColorTripleRec Colour(uint32_t Index) const {
    if (ColourCount == 0) return TIEColorTripleRec{};
    const uint8_t* c = Colours + 4 * size_t(Index < ColourCount ? Index : 0);
    return TIEColorTripleRec{c[0], c[1], c[2]};
  }

  // The image row that the Stored-th stored row holds.
  int32_t ImageRow(int32_t Stored) const { return TopDown ? Stored : Height - 1 - Stored; }
};

// Locks a global block for one scope (a plain pointer is used as it is).
struct TDibLock {
  HGLOBAL Handle = nullptr;
  const uint8_t* P = nullptr;
  size_t Size = 0;
  TDibLock(void* DIB, size_t DIBSize, bool DIBIsPointer) {
    if (DIBIsPointer) {
      P = static_cast<const uint8_t*>(DIB);
      Size = DIBSize;
    } else {
      Handle = static_cast<HGLOBAL>(DIB);
      P = static_cast<const uint8_t*>(GlobalLock(Handle));
      Size = P ? (DIBSize ? std::min(DIBSize, GlobalSize(Handle)) : GlobalSize(Handle)) : 0;
    }
  }
  ~TDibLock() {
    if (Handle && P) GlobalUnlock(Handle);
  }
  TDibLock(const TDibLock&) = delete;
  TDibLock& operator=(const TDibLock&) = delete;
};

// V shifted right by N, or left by -N; shifts of 32 or more give 0 (masks
// from outside may be wider than the pixel).
int32_t ShiftRight(uint32_t V, int32_t N) {
  if (N >= 32 || N <= -32) return 0;
  return int32_t(N >= 0 ? V >> N : V << -N);
}

// Run-length coded rows through the BMP filter's decoder.
void ReadRLE(const TDibLayout& L, TIEBitmap* Dest) {
  TMemoryStream stream;
  const size_t head = size_t(L.Colours - L.Block) + size_t(L.ColourCount) * 4;
  stream.Write(L.Block, int64_t(head));
  stream.Write(L.Pixels, int64_t(L.PixelBytes));
  stream.SetPosition(0);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  TIEMask* alpha = nullptr;
  IEReadBMPStream(&stream, Dest, stream.Size(), params, progress, false, true, alpha, true);
  delete alpha;
  if (aborting) Bad("the run-length data is broken");
  if (Dest->PixelFormat() != ie24RGB) Dest->SetPixelFormat(ie24RGB);
}

void ReadRGB(const TDibLayout& L, TIEBitmap* Dest) {
  const int32_t w = L.Width, h = L.Height;
  if (L.IsRLE()) {
    ReadRLE(L, Dest);
    return;
  }
  if (L.BitCount == 1 && L.Compression == 0) {
    const size_t n = std::min(L.RowLen, size_t(Dest->RowLen()));
    for (int32_t s = 0; s < h; ++s) std::memcpy(Dest->Scanline(L.ImageRow(s)), L.Pixels + size_t(s) * L.RowLen, n);
    return;
  }
  uint32_t m[3] = {0x7C00, 0x03E0, 0x001F};
  if (L.BitCount == 16 && L.Compression == 3) std::copy(L.Masks, L.Masks + 3, m);
  const int32_t r = IECountMaskBits(m[0]), g = IECountMaskBits(m[1]), b = IECountMaskBits(m[2]);
  // A layout without pixels of its own leaves Dest as allocated; the rows
  // of the others were found present before Dest was allocated.
  if (!L.HoldsRows()) return;
  for (int32_t s = 0; s < h; ++s) {
    const uint8_t* src = L.Pixels + size_t(s) * L.RowLen;
    auto* d = static_cast<TIEColorTripleRec*>(Dest->Scanline(L.ImageRow(s)));
    switch (L.BitCount) {
      case 4:
        for (int32_t x = 0; x < w; ++x) d[x] = L.Colour((x & 1) ? src[x / 2] & 15 : src[x / 2] >> 4);
        break;
      case 8:
        for (int32_t x = 0; x < w; ++x) d[x] = L.Colour(src[x]);
        break;
      case 16:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t p = GetLE(src + 2 * x, 2);
          d[x].rgbtRed = uint8_t(ShiftRight(p & m[0], r + g + b - 8));
          d[x].rgbtGreen = uint8_t(ShiftRight(p & m[1], g + b - 8));
          d[x].rgbtBlue = uint8_t(ShiftRight((p & 0xFF) & (m[2] & 0xFF), -(8 - b)));
        }
        break;
      case 24:
        std::memcpy(d, src, size_t(w) * 3);
        break;
      case 32:
        for (int32_t x = 0; x < w; ++x) d[x] = TIEColorTripleRec{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
        break;
    }
  }
}

struct TYUVFormat {
  const char* Code;
  int32_t GroupPixels, GroupBytes;
  int32_t Kind;  // 0 packed, 1 planar 2 x 2 (V first), 2 planar 2 x 2 (U first), 3 planar 4 x 4
};
const TYUVFormat kYUVFormats[] = {
    {"IYU1", 4, 6, 0}, {"IYU2", 1, 3, 0}, {"UYVY", 2, 4, 0}, {"UYNV", 2, 4, 0}, {"cyuv", 2, 4, 0},
    {"YUY2", 2, 4, 0}, {"YUNV", 2, 4, 0}, {"YVYU", 2, 4, 0}, {"Y41P", 8, 12, 0}, {"Y211", 4, 4, 0},
    {"CLJR", 4, 4, 0}, {"YV12", 1, 1, 1}, {"I420", 1, 1, 2}, {"IYUV", 1, 1, 2}, {"YVU9", 1, 1, 3},
};

// The Y, U and V of pixel I (0 .. GroupPixels - 1) of a packed group.
void GroupPixel(uint32_t Code, const uint8_t* G, int32_t I, int32_t& Y, int32_t& U, int32_t& V) {
  if (Code == FourCC("IYU1")) {
    static const int kY[4] = {1, 2, 4, 5};
    Y = G[kY[I]], U = G[0], V = G[3];
  } else if (Code == FourCC("IYU2")) {
    U = G[0], Y = G[1], V = G[2];
  } else if (Code == FourCC("UYVY") || Code == FourCC("UYNV") || Code == FourCC("cyuv")) {
    U = G[0], Y = G[1 + 2 * I], V = G[2];
  } else if (Code == FourCC("YUY2") || Code == FourCC("YUNV")) {
    Y = G[2 * I], U = G[1], V = G[3];
  } else if (Code == FourCC("YVYU")) {
    Y = G[2 * I], V = G[1], U = G[3];
  } else if (Code == FourCC("Y41P")) {
    static const int kY[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    Y = G[kY[I]];
    U = I < 4 ? G[0] : G[4];
    V = I < 4 ? G[2] : G[6];
  } else if (Code == FourCC("Y211")) {
    Y = I < 2 ? G[0] : G[2], U = G[1], V = G[3];
  } else {  // CLJR
    const uint32_t w = GetLE(G, 4);
    V = int32_t(w & 63);
    U = int32_t((w >> 6) & 63);
    Y = int32_t((w >> (12 + 5 * I)) & 31);
  }
}

const TYUVFormat* FindYUVFormat(uint32_t Code) {
  for (const TYUVFormat& k : kYUVFormats)
    if (FourCC(k.Code) == Code) return &k;
  return nullptr;
}

// Bytes of one packed row (whole groups cover it; the pixels of the last
// group past the width are dropped), and the side in pixels of the square
// that one sample of a planar format's chroma covers.
size_t PackedRowBytes(const TYUVFormat& F, int32_t W) {
  return size_t((W + F.GroupPixels - 1) / F.GroupPixels) * size_t(F.GroupBytes);
}
int32_t ChromaStep(const TYUVFormat& F) { return F.Kind == 3 ? 4 : 2; }

// A known video frame must come with its bytes, all of them there.
void CheckFrameBytes(const TDibLayout& L, const void* Bits) {
  const TYUVFormat* f = FindYUVFormat(L.Compression);
  if (!f) return;  // an unknown FOURCC: Dest stays as allocated
  if (!Bits) Bad("a video frame needs its pixel data");
  const uint64_t h = uint64_t(L.Height);
  uint64_t need;
  if (f->Kind == 0) {
    need = uint64_t(PackedRowBytes(*f, L.Width)) * h;
  } else {
    const int32_t step = ChromaStep(*f);
    need = uint64_t(L.Width) * h + 2 * uint64_t(L.Width / step) * uint64_t(L.Height / step);
  }
  if (need > L.PixelBytes) Bad("the video frame is truncated");
}

void ReadYUV(const TDibLayout& L, TIEBitmap* Dest) {
  const TYUVFormat* f = FindYUVFormat(L.Compression);
  if (!f) return;
  const int32_t w = L.Width, h = L.Height;
  bool bottomUp = L.TopDown;
  if (L.Compression == FourCC("Y41P") || L.Compression == FourCC("cyuv")) bottomUp = !L.TopDown;
  auto destRow = [&](int32_t s) { return static_cast<TIEColorTripleRec*>(Dest->Scanline(bottomUp ? h - 1 - s : s)); };
  if (f->Kind == 0) {
    const size_t rowBytes = PackedRowBytes(*f, w);
    for (int32_t s = 0; s < h; ++s) {
      const uint8_t* src = L.Pixels + size_t(s) * rowBytes;
      TIEColorTripleRec* d = destRow(s);
      for (int32_t x0 = 0; x0 < w; x0 += f->GroupPixels, src += f->GroupBytes)
        for (int32_t i = 0; i < f->GroupPixels && x0 + i < w; ++i) {
          int32_t y, u, v;
          GroupPixel(L.Compression, src, i, y, u, v);
          d[x0 + i] = IEYUVToRGB(y, u, v);
        }
    }
    return;
  }
  const int32_t step = ChromaStep(*f);
  const int32_t cw = w / step, ch = h / step;
  const size_t luma = size_t(w) * size_t(h), chroma = size_t(cw) * size_t(ch);
  const uint8_t* first = L.Pixels + luma;
  const uint8_t* second = first + chroma;
  const uint8_t* planeU = f->Kind == 2 ? first : second;
  const uint8_t* planeV = f->Kind == 2 ? second : first;
  for (int32_t s = 0; s < h; ++s) {
    const uint8_t* ys = L.Pixels + size_t(s) * size_t(w);
    TIEColorTripleRec* d = destRow(s);
    const int32_t cy = std::min(s / step, ch - 1);
    for (int32_t x = 0; x < w; ++x) {
      int32_t u = 128, v = 128;
      if (cw > 0 && ch > 0) {
        const size_t at = size_t(cy) * size_t(cw) + size_t(std::min(x / step, cw - 1));
        u = planeU[at];
        v = planeV[at];
      }
      d[x] = IEYUVToRGB(ys[x], u, v);
    }
  }
}

}  // namespace pictorproc_dib_cpp

TIEColorTripleRec IEYUVToRGB(int32_t Y, int32_t U, int32_t V) {
  const double y = 1.164 * (Y - 16);
  const int32_t b = IEClampByte(Round(y + 2.018 * (U - 128)));
  const int32_t g = IEClampByte(Round(y - 0.813 * (V - 128) - 0.391 * (U - 128)));
  const int32_t r = IEClampByte(Round(y + 1.596 * (V - 128)));
  return TIEColorTripleRec{uint8_t(b), uint8_t(g), uint8_t(r)};
}

uint16_t IEDIBToIEBitmap(void* DIB, size_t DIBSize, TIEBitmap* Dest, const void* Bits, size_t BitsSize,
                         bool DIBIsPointer) {
  using namespace pictorproc_dib_cpp;
  const TDibLock lock(DIB, DIBSize, DIBIsPointer);
  TDibLayout L;
  L.Parse(lock.P, lock.Size, Bits, BitsSize);
  // Video frames are 24-bit whatever bit count their header states.
  const bool oneBit = L.BitCount == 1 && !L.IsFourCC();
  L.CheckBeforeAllocation(oneBit);
  if (L.IsFourCC()) CheckFrameBytes(L, Bits);
  Dest->Allocate(L.Width, L.Height, oneBit ? ie1g : ie24RGB);
  // Run-length codes may come back to a row; everything else writes whole rows.
  const TIEAccessScope access(Dest, L.IsRLE() ? TIEDataAccess(iedRead | iedWrite) : iedWrite);
  if (L.IsFourCC())
    ReadYUV(L, Dest);
  else
    ReadRGB(L, Dest);
  if (Dest->Location() == ieFile) Dest->ReleaseAllRows();
  return uint16_t(L.BitCount);
}

bool IEDIBCarriesItsPixels(const void* DIB, size_t DIBSize) {
  using namespace pictorproc_dib_cpp;
  TDibLayout L;
  try {
    L.Parse(static_cast<const uint8_t*>(DIB), DIBSize, nullptr, 0);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  if (L.IsRLE()) return uint64_t(L.Width) * uint64_t(L.Height) <= uint64_t(L.PixelBytes) / 2 * 255;
  return !L.IsFourCC() && L.HoldsRows() && uint64_t(L.RowLen) * uint64_t(L.Height) <= L.PixelBytes;
}

uint16_t IEDIBToDibbitmap(void* DIB, size_t DIBSize, TIEDibbitmap* Dest, const void* Bits, size_t BitsSize,
                          bool DIBIsPointer) {
  using namespace pictorproc_dib_cpp;
  const TDibLock lock(DIB, DIBSize, DIBIsPointer);
  TDibLayout L;
  L.Parse(lock.P, lock.Size, Bits, BitsSize);
  const int32_t bc = L.BitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return uint16_t(bc);
  if (L.IsFourCC() || L.IsRLE()) {
    // Frames and run-length data go through the readers above.
    TIEBitmap decoded;
    IEDIBToIEBitmap(const_cast<uint8_t*>(lock.P), lock.Size, &decoded, Bits, BitsSize, true);
    Dest->AllocateBits(L.Width, L.Height, 24);
    if (!Dest->Bits) Bad("no drawing surface of that size");
    const TIEAccessScope access(&decoded, iedRead);
    for (int32_t y = 0; y < L.Height; ++y)
      std::memcpy(Dest->Scanline(y), decoded.Scanline(y), size_t(L.Width) * 3);
    return uint16_t(bc);
  }
  L.CheckBeforeAllocation(bc == 1);
  L.NeedRows();  // the drawing below reads whole rows whatever the layout
  Dest->AllocateBits(L.Width, L.Height, bc == 1 ? 1 : 24);
  if (!Dest->Bits) Bad("no drawing surface of that size");
  // The drawing layer's DIB stretch reads a header and colour table built
  // here from the checked fields.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 4 * std::max<size_t>(L.ColourCount, 3));
  BITMAPINFOHEADER hdr;
  hdr.biSize = 40;
  hdr.biWidth = L.Width;
  hdr.biHeight = L.TopDown ? -L.Height : L.Height;
  hdr.biBitCount = WORD(bc);
  hdr.biCompression = L.Compression == 3 && (bc == 16 || bc == 32) ? BI_BITFIELDS : BI_RGB;
  hdr.biClrUsed = bc <= 8 ? L.ColourCount : 0;
  std::memcpy(info.data(), &hdr, sizeof hdr);
  uint8_t* table = info.data() + sizeof hdr;
  if (hdr.biCompression == BI_BITFIELDS)
    for (int i = 0; i < 3; ++i) PutLE(table + 4 * i, L.Masks[i], 4);
  else if (bc <= 8)
    std::memcpy(table, L.Colours, size_t(L.ColourCount) * 4);
  StretchDIBits(Dest->DC, 0, 0, L.Width, L.Height, 0, 0, L.Width, L.Height, L.Pixels,
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY);
  return uint16_t(bc);
}
