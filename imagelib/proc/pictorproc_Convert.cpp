// Conversions to grey and to 1 bit per pixel, colour reduction in place,
// two-colour detection, 1-bit expansion and single-row bit-depth changes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace pictorproc_convert {
void Report(TIEProgressRec& p, int32_t rowsDone) {
  if (p.OnProgress) p.OnProgress(p.Sender, Trunc(p.Factor * rowsDone));
}
}  // namespace pictorproc_convert

using namespace pictorproc_convert;

void IEConvertRectToGray(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  const int32_t lastX = std::min(X2, Bitmap->Width()) - 1;
  const int32_t lastRow = std::min(Y2, Bitmap->Height()) - 1;
  for (int32_t y = Y1; y <= lastRow; ++y) {
    auto* p = static_cast<TIEColorTripleRec*>(Bitmap->Scanline(y));
    for (int32_t x = X1; x <= lastX; ++x) {
      const uint8_t g = uint8_t(IEGrayLevel(p[x].rgbtRed, p[x].rgbtGreen, p[x].rgbtBlue));
      p[x] = TIEColorTripleRec{g, g, g};
    }
    if (OnProgress) OnProgress(Sender, Trunc((y - Y1 + 1) * 100 / (lastRow - Y1 + 0.5)));
  }
  if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
}

void IEQuantizeInPlace(TIEBitmap* Bitmap, int32_t NumColors, TIEColorTripleRec* Palette,
                       const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  NumColors = std::clamp(NumColors, 1, 256);
  std::vector<TIEColorTripleRec> own;
  if (!Palette) {
    own.resize(size_t(NumColors));
    Palette = own.data();
  }
  TIEQuantizer quantizer(Bitmap, Palette, 255, NumColors, -1, 0);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TIEColorTripleRec*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t i = quantizer.RGBIndex(p[x]);
      if (i >= 0 && i < NumColors) p[x] = Palette[i];
    }
    if (OnProgress) OnProgress(Sender, Trunc(100 / (h + 0.5) * (y + 1)));
  }
  if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
}

void IEConvertTo1BitOrdered(TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  Progress.Factor = 100 / (h + 0.5);
  TIEBitmap out(w, h, ie1g);
  {
    TIEAccessScope read(Bitmap, iedRead), write(&out, iedWrite);
    std::vector<TIEColorTripleRec> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(row.data(), Bitmap->Scanline(y), size_t(w) * 3);
      uint8_t* d = static_cast<uint8_t*>(out.Scanline(y));
      std::memset(d, 0, size_t(out.RowLen()));
      for (int32_t x = 0; x < w; ++x) {
        const auto& c = row[size_t(x)];
        const int32_t level = (c.rgbtRed >= 251 && c.rgbtGreen >= 251 && c.rgbtBlue >= 251)
                                  ? 64
                                  : IEGrayLevel(c.rgbtRed, c.rgbtGreen, c.rgbtBlue) >> 2;
        if (IEOrderedDitherMatrix[x & 7][y & 7] < level) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
      Report(Progress, y + 1);
    }
    out.ReleaseAllRows();
  }
  Bitmap->CopyFromTIEBitmap(&out);
}

void IEConvertTo1BitThreshold(TIEBitmap* Bitmap, int32_t Threshold, TIEProgressRec& Progress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap out(Bitmap->Width(), Bitmap->Height(), ie1g);
  IEThresholdTo1Bit(Bitmap, &out, Threshold, Progress);
  Bitmap->CopyFromTIEBitmap(&out);
}

TIEBitmap* IETwoColorsTo1Bit(TIEBitmap* Bitmap, TIEColorTripleRec& Color0, TIEColorTripleRec& Color1) {
  THash1 set(13);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  auto out = std::make_unique<TIEBitmap>(w, h, ie1g);
  std::vector<uint8_t> bits(size_t(std::max(out->RowLen(), 0)));
  for (int32_t y = 0; y < h; ++y) {
    if (set.Count > 2) break;
    std::fill(bits.begin(), bits.end(), 0);
    for (int32_t x = 0; x < w; ++x) {
      const TIEColorTripleRec c = Bitmap->GetPixelAsRGB(x, y);
      if (set.AddKey(IEPackRGB(c))) {
        if (set.Count == 1)
          Color0 = c;
        else if (set.Count == 2)
          Color1 = c;
      }
      if (!(c == Color0)) bits[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    std::memcpy(out->Scanline(y), bits.data(), bits.size());
  }
  out->ReleaseAllRows();
  if (set.Count != 2) return nullptr;
  // Grey levels rounded rather than truncated here.
  const int32_t g0 = Round(IEGrayWeighted(Color0.rgbtRed, Color0.rgbtGreen, Color0.rgbtBlue) / 100.0);
  const int32_t g1 = Round(IEGrayWeighted(Color1.rgbtRed, Color1.rgbtGreen, Color1.rgbtBlue) / 100.0);
  if (g1 < g0) {
    IEInvertBitmap(out.get());
    std::swap(Color0, Color1);
  }
  return out.release();
}

void IEConvert1BitTBitmapTo24Bit(TBitmap* Source, TBitmap* Dest, TIEProgressRec& Progress) {
  const int32_t w = Source->Width(), h = Source->Height();
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(w, h);
  Progress.Factor = 100 / (h + 0.5);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Source->ScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(y));
    const int32_t full = w / 8;
    for (int32_t i = 0; i < full; ++i) std::memcpy(d + 24 * i, IEBitExpandTable[s[i]], 24);
    if (w % 8) std::memcpy(d + 24 * full, IEBitExpandTable[s[full]], size_t(w % 8) * 3);
    Report(Progress, y + 1);
  }
}

int32_t IEConvertRowBits(const void* Source, void* Dest, uint16_t SourceBits, uint16_t DestBits, uint16_t Width,
                         const TIEColorTripleRec* Palette, const TIEQuantizer* Quantizer) {
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  const int32_t w = Width;
  auto bit = [&](int32_t x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; };
  auto nibble = [&](int32_t x) { return (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4); };
  auto orNibble = [&](int32_t x, int32_t v) { d[x >> 1] |= uint8_t((x & 1) ? (v & 15) : ((v & 15) << 4)); };
  const int32_t key = SourceBits * 100 + DestBits;
  switch (key) {
    case 101: std::memcpy(d, s, size_t((w + 7) / 8)); break;
    case 104:
      for (int32_t x = 0; x < w; ++x) orNibble(x, bit(x));
      break;
    case 108:
      for (int32_t x = 0; x < w; ++x) d[x] = uint8_t(bit(x));
      break;
    case 124:
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, &Palette[bit(x)], 3);
      break;
    case 404: std::memcpy(d, s, size_t((w + 1) / 2)); break;
    case 408:
      for (int32_t x = 0; x < w; ++x) d[x] = uint8_t(nibble(x));
      break;
    case 424:
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, &Palette[nibble(x)], 3);
      break;
    case 801:
      std::memset(d, 0, size_t((w + 7) / 8));
      for (int32_t x = 0; x < w; ++x) d[x >> 3] |= uint8_t((s[x] & 1) << (7 - (x & 7)));
      break;
    case 808: std::memcpy(d, s, size_t(w)); break;
    case 824:
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, &Palette[s[x]], 3);
      break;
    case 2404:
      for (int32_t x = 0; x < w && Quantizer; ++x)
        orNibble(x, Quantizer->RGBIndex(*reinterpret_cast<const TIEColorTripleRec*>(s + 3 * x)));
      break;
    case 2408:
      for (int32_t x = 0; x < w && Quantizer; ++x)
        d[x] = uint8_t(Quantizer->RGBIndex(*reinterpret_cast<const TIEColorTripleRec*>(s + 3 * x)));
      break;
    case 2424: std::memcpy(d, s, size_t(w) * 3); break;
    case 3224:
      for (int32_t x = 0; x < w; ++x) std::memcpy(d + 3 * x, s + 4 * x, 3);
      break;
    default: break;
  }
  switch (DestBits) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 8: return w;
    case 24: return w * 3;
    default: return 0;
  }
}
