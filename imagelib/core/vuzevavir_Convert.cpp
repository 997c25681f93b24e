// Pixel-format conversion of the image buffer and the colour-space
// converters it uses (CIELab, CMYK, YCbCr).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace vuzevavir_convert {

inline uint16_t Grey16(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t((r * 257u * 212u + g * 257u * 713u + b * 257u * 75u) / 1000u);
}
inline float Lum(int32_t r, int32_t g, int32_t b) { return float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255); }

inline uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void Wr16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline float RdF(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
inline void WrF(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// Sets the bits of a 1-bit row from one level per pixel by ordered dithering.
template <class LevelOf>
void DitherRow(uint8_t* d, int32_t width, int32_t y, LevelOf level) {
  for (int32_t x = 0; x < width; x += 8) {
    uint8_t byte = 0;
    for (int32_t k = 0; k < 8 && x + k < width; ++k)
      if (IEOrderedDitherMatrix[(x + k) & 7][y & 7] < level(x + k)) byte |= uint8_t(0x80 >> k);
    d[x >> 3] = byte;
  }
}

// sRGB to linear light for one channel byte.
struct LinearTable {
  double v[256];
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      double c = i / 255.0;
      v[i] = c <= 0.03928 ? c / 12.92 : IEPowerDouble((c + 0.055) / 1.055, 2.4);
    }
  }
};
const LinearTable& Linear() {
  static const LinearTable table;
  return table;
}

inline double LabF(double t) { return t > 0.008856 ? IEPowerDouble(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116.0; }

// t raised to a fixed power for the curves of whole-image conversions: a
// table per power of two from 2^first on, indexed by the top eight bits of
// the mantissa and interpolated linearly. On [2^e, 2^(e+1)) the step is
// 2^e / 256, so the error is below |p (p - 1)| 2^(e p) / (8 * 256^2):
// for the cube root (p = 1/3, e <= 0) 4.3e-7, for the sRGB curve
// (p = 5/12, e <= 2) 8.2e-7. Callers turn that into a bound on their
// bytes and hand the values too close to a rounding step to the exact
// function.
class PowerTable {
 public:
  static constexpr int kSteps = 256;
  PowerTable(double power, int firstExp, int octaves) : fFirstExp(firstExp), fOctaves(octaves) {
    fV.resize(size_t(octaves) * (kSteps + 1));
    for (int o = 0; o < octaves; ++o)
      for (int i = 0; i <= kSteps; ++i)
        fV[size_t(o) * (kSteps + 1) + size_t(i)] = std::pow(std::ldexp(1.0 + double(i) / kSteps, firstExp + o), power);
  }
  // False when t lies outside the table's range.
  bool At(double t, double& out) const {
    uint64_t bits;
    std::memcpy(&bits, &t, 8);
    const int o = int(bits >> 52) - 1023 - fFirstExp;  // a negative t has the sign bit: o is out of range
    if (o < 0 || o >= fOctaves) return false;
    const uint64_t mant = bits & ((uint64_t(1) << 52) - 1);
    const double frac = double(mant & ((uint64_t(1) << 44) - 1)) * 0x1p-44;
    const double* e = &fV[size_t(o) * (kSteps + 1) + size_t(mant >> 44)];
    out = e[0] + (e[1] - e[0]) * frac;
    return true;
  }

 private:
  int fFirstExp, fOctaves;
  std::vector<double> fV;
};

// Cube roots from 2^-7 (below the Lab curve's 0.008856 threshold) to 2;
// the values reach just above 1.
const PowerTable& CubeRoots() {
  static const PowerTable table(1.0 / 3.0, -7, 8);
  return table;
}

// The sRGB curve's power from 2^-9 (below its 0.0031308 threshold) to 8;
// Lab colours outside the sRGB gamut give linear values above 1.
const PowerTable& GammaPowers() {
  static const PowerTable table(0.41666666667, -9, 12);
  return table;
}

// A byte from a value that is truncated (Trunc) or rounded (Round) may come
// out otherwise when the value lies within the tables' error of a step;
// 0.001 is more than twice the largest such error after scaling.
constexpr double kStepGuard = 0.001;

// IERGB2CIELab for the rows of a conversion, with the cube roots from the
// table: their error times 500 (twice), 200 (twice) and 290 stays below
// 0.0005 of a byte step. The bytes truncate L* x 2.5, a* and b*, so a value
// that close to a whole number could truncate the other way: such pixels
// (about one in a hundred) take the exact function, and every byte is the
// one IERGB2CIELab gives.
inline void RGB2CIELabBytes(uint8_t r8, uint8_t g8, uint8_t b8, uint8_t* d) {
  const LinearTable& lin = Linear();
  const double r = lin.v[r8], g = lin.v[g8], b = lin.v[b8];
  const double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double Y = (0.212671 * r + 0.71516 * g + 0.072169 * b) / 1.0;
  const double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  const PowerTable& roots = CubeRoots();
  double f[3] = {0, 0, 0};
  const double t[3] = {X, Y, Z};
  bool ok = true;
  for (int k = 0; k < 3; ++k) {
    if (t[k] > 0.008856)
      ok &= roots.At(t[k], f[k]);
    else
      f[k] = 7.787 * t[k] + 16.0 / 116.0;
  }
  const double v[3] = {(Y > 0.008856 ? 116 * f[1] - 16 : 903.3 * Y) * 2.5, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
  int32_t out[3];
  for (int k = 0; k < 3 && ok; ++k) {
    out[k] = int32_t(v[k]);
    const double frac = std::fabs(v[k] - out[k]);
    ok = frac >= kStepGuard && frac <= 1 - kStepGuard;
  }
  if (!ok) {
    const TIEColorTripleRec lab = IERGB2CIELab((uint32_t(r8) << 16) | (uint32_t(g8) << 8) | b8);
    std::memcpy(d, &lab, 3);
    return;
  }
  d[0] = uint8_t(out[0]);
  d[1] = uint8_t(out[1]);
  d[2] = uint8_t(out[2]);
}

// The linear red, green and blue of 8-bit CIELab bytes (L, signed a, signed b).
inline void LabToLinear(int32_t L, int32_t a, int32_t b, double rgb[3]) {
  const double fy = (L * 0.39215686275 + 16) / 116;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  auto inv = [](double f) {
    const double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
  };
  const double X = inv(fx) * 0.95047, Y = inv(fy), Z = inv(fz) * 1.08883;
  rgb[0] = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  rgb[1] = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  rgb[2] = 0.0557 * X - 0.204 * Y + 1.057 * Z;
}

// IECIELab2RGB for the rows of a conversion, with the sRGB curve's power
// from the table: its error times 1.055 x 255 stays below 0.00025 of a
// byte step. A channel that close to a rounding tie (or outside the table)
// sends the pixel to the exact function, so every byte is the one
// IECIELab2RGB gives.
inline TIEColorTripleRec CIELab2RGBFast(uint8_t L8, uint8_t a8, uint8_t b8) {
  double rgb[3];
  LabToLinear(L8, int8_t(a8), int8_t(b8), rgb);
  const PowerTable& powers = GammaPowers();
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    double v = rgb[i];
    if (v <= 0.0031308) {
      v = 12.92 * v;
    } else {
      double p;
      if (!powers.At(v, p)) return IECIELab2RGB(uint32_t(L8) | (uint32_t(a8) << 8) | (uint32_t(b8) << 16));
      v = 1.055 * p - 0.055;
    }
    const double w = v * 255;
    if (w < -0.5) {
      out[i] = 0;
      continue;
    }
    if (w > 255.5) {
      out[i] = 255;
      continue;
    }
    const int32_t n = int32_t(w + 0.5);
    if (std::fabs(w + 0.5 - n) < kStepGuard || std::fabs(w + 0.5 - n) > 1 - kStepGuard)
      return IECIELab2RGB(uint32_t(L8) | (uint32_t(a8) << 8) | (uint32_t(b8) << 16));
    out[i] = uint8_t(std::min(n, 255));
  }
  return TIEColorTripleRec{out[2], out[1], out[0]};
}

}  // namespace vuzevavir_convert

using namespace vuzevavir_convert;

TIEColorTripleRec IERGB2CIELab(uint32_t RGB) {
  const LinearTable& lin = Linear();
  const double r = lin.v[(RGB >> 16) & 255], g = lin.v[(RGB >> 8) & 255], b = lin.v[RGB & 255];
  const double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double Y = (0.212671 * r + 0.71516 * g + 0.072169 * b) / 1.0;
  const double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  const double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  const double L = Y > 0.008856 ? 116 * fy - 16 : 903.3 * Y;
  const double a = 500 * (fx - fy);
  const double bb = 200 * (fy - fz);
  TIEColorTripleRec out;
  // Memory order L, a, b in the three bytes.
  out.rgbtBlue = uint8_t(IETruncSaturated(L * 2.5));
  out.rgbtGreen = uint8_t(IETruncSaturated(a));
  out.rgbtRed = uint8_t(IETruncSaturated(bb));
  return out;
}

TIEColorTripleRec IECIELab2RGB(uint32_t Lab) {
  double rgb[3];
  LabToLinear(int32_t(Lab & 255), int8_t((Lab >> 8) & 255), int8_t((Lab >> 16) & 255), rgb);
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    double v = rgb[i];
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * IEPowerDouble(v, 0.41666666667) - 0.055;
    out[i] = uint8_t(std::clamp<int64_t>(Round64(v * 255), 0, 255));
  }
  return TIEColorTripleRec{out[2], out[1], out[0]};
}

void IEYCbCrToRGB(TIEColorTripleRec& Pixel, int32_t Y, int32_t Cb, int32_t Cr) {
  auto clamp = [](double v) { return uint8_t(std::clamp<int64_t>(IETruncSaturated(v), 0, 255)); };
  Pixel.rgbtRed = clamp(Y + 1.402 * (Cr - 128));
  Pixel.rgbtGreen = clamp(Y - 0.34414 * (Cb - 128) - 0.71414 * (Cr - 128));
  Pixel.rgbtBlue = clamp(Y + 1.772 * (Cb - 128));
}

uint32_t IEConvertRGBToCMYK(uint32_t RGB) {
  const uint32_t r = (RGB >> 16) & 255, g = (RGB >> 8) & 255, b = RGB & 255;
  uint32_t k = std::max({r, g, b});
  if (k == 0) k = 1;
  const uint32_t c = r * 255 / k, m = g * 255 / k, y = b * 255 / k;
  return c | (m << 8) | (y << 16) | (k << 24);
}

TIEColorTripleRec IEConvertCMYKToRGB(uint32_t CMYK) {
  const uint32_t c = CMYK & 255, m = (CMYK >> 8) & 255, y = (CMYK >> 16) & 255, k = CMYK >> 24;
  return TIEColorTripleRec{uint8_t(y * k / 255), uint8_t(m * k / 255), uint8_t(c * k / 255)};
}

// ---------------------------------------------------------------------------

void TIEBitmap::SetPixelFormat(TIEPixelFormat NewFormat) {
  if (NewFormat != fPixelFormat) ConvertToPixelFormat(NewFormat);
}

void TIEBitmap::ConvertToPixelFormat(TIEPixelFormat NewFormat) {
  if (fLocation == ieTBitmap) {
    ConvertVclPixelFormat(NewFormat);
    return;
  }
  TIEBitmap temp;
  MoveDataTo(&temp);
  fWidth = temp.fWidth;
  fHeight = temp.fHeight;
  fPixelFormat = NewFormat;
  AllocateStorage();
  ForceAllocate = false;
  if (temp.fPixelFormat != ieNone) CopyAndConvertFormat(&temp);
}

void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
  if (Source->Width() != Width() || Source->Height() != Height() || fLocation == ieTBitmap) return;
  const TIEPixelFormat from = Source->PixelFormat();
  const TIEPixelFormat to = fPixelFormat;
  const int32_t w = fWidth, h = fHeight;

  auto rows = [&](auto&& fn) {
    TIEAccessScope read(Source, iedRead), write(this, iedWrite);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(Source->Scanline(y));
      uint8_t* d = static_cast<uint8_t*>(Scanline(y));
      fn(s, d, y);
    }
    if (fLocation == ieFile) UnmapMappedRow();
    if (Source->fLocation == ieFile) Source->UnmapMappedRow();
  };
  auto greyPalette = [&]() {
    for (int32_t i = 0; i < fPaletteLength; ++i) fPalette[i] = TIEColorTripleRec{uint8_t(i), uint8_t(i), uint8_t(i)};
  };
  // Conversions to 1 bit: ordered dithering from a level 0..63, or a
  // threshold at the mean grey.
  auto to1bit = [&](auto&& levelOf) {
    if (BWConversion == 0) {
      rows([&](const uint8_t* s, uint8_t* d, int32_t y) { DitherRow(d, w, y, [&](int32_t x) { return levelOf(s, x); }); });
    } else if (BWConversion == 1) {
      TIEProgressRec progress;
      IEThresholdTo1Bit(Source, this, -1, progress);
    }
  };
  auto via24 = [&]() {
    Source->ConvertToPixelFormat(ie24RGB);
    CopyAndConvertFormat(Source);
  };

  if (from == ieNone || to == ieNone || IsEmpty()) {
    // Nothing to convert.
  } else if (from == to) {
    rows([&](const uint8_t* s, uint8_t* d, int32_t) { std::memcpy(d, s, size_t(std::min(fRowLen, Source->fRowLen))); });
    if (to == ie8p) CopyPaletteFrom(Source);
  } else if (from == ieCMYK || from == ieCIELab) {
    if (to != ie24RGB) {
      via24();
      return;
    }
    rows([&](const uint8_t* s, uint8_t* d, int32_t) {
      auto* o = reinterpret_cast<TIEColorTripleRec*>(d);
      for (int32_t x = 0; x < w; ++x) {
        if (from == ieCMYK) {
          o[x] = IEConvertCMYKToRGB(uint32_t(s[4 * x]) | (uint32_t(s[4 * x + 1]) << 8) | (uint32_t(s[4 * x + 2]) << 16) |
                                    (uint32_t(s[4 * x + 3]) << 24));
        } else {
          o[x] = CIELab2RGBFast(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        }
      }
    });
  } else if ((to == ieCMYK || to == ieCIELab) && from != ie24RGB) {
    via24();
    return;
  } else if (from == ie1g) {
    if (to == ie8p) {
      fPalette[0] = TIEColorTripleRec{0, 0, 0};
      fPalette[1] = TIEColorTripleRec{255, 255, 255};
    }
    rows([&](const uint8_t* s, uint8_t* d, int32_t) {
      for (int32_t x = 0; x < w; ++x) {
        const bool b = (s[x >> 3] >> (7 - (x & 7))) & 1;
        switch (to) {
          case ie8p: d[x] = b; break;
          case ie8g: d[x] = b ? 255 : 0; break;
          case ie16g: Wr16(d + 2 * x, b ? 65535 : 0); break;
          case ie24RGB: std::memset(d + 3 * x, b ? 255 : 0, 3); break;
          case ie32f: WrF(d + 4 * x, b ? 1.0f : 0.0f); break;
          case ieRGB48:
            Wr16(d + 6 * x, b ? 65535 : 0);
            Wr16(d + 6 * x + 2, b ? 65535 : 0);
            Wr16(d + 6 * x + 4, b ? 65535 : 0);
            break;
          default: break;
        }
      }
    });
  } else if (from == ie8p) {
    const TIEColorTripleRec* pal = Source->fPalette;
    static const TIEColorTripleRec black{};
    auto entry = [&](uint8_t i) -> const TIEColorTripleRec& {
      return pal && i < Source->fPaletteLength ? pal[i] : black;
    };
    if (to == ie1g) {
      to1bit([&](const uint8_t* s, int32_t x) {
        const auto& c = entry(s[x]);
        return IEGrayLevel(c.rgbtRed, c.rgbtGreen, c.rgbtBlue) >> 2;
      });
    } else {
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) {
          const auto& c = entry(s[x]);
          switch (to) {
            case ie8g: d[x] = uint8_t(IEGrayLevel(c.rgbtRed, c.rgbtGreen, c.rgbtBlue)); break;
            case ie16g: Wr16(d + 2 * x, Grey16(c.rgbtRed, c.rgbtGreen, c.rgbtBlue)); break;
            case ie24RGB: reinterpret_cast<TIEColorTripleRec*>(d)[x] = c; break;
            case ie32f: WrF(d + 4 * x, Lum(c.rgbtRed, c.rgbtGreen, c.rgbtBlue)); break;
            case ieRGB48:
              Wr16(d + 6 * x, c.rgbtRed * 257u);
              Wr16(d + 6 * x + 2, c.rgbtGreen * 257u);
              Wr16(d + 6 * x + 4, c.rgbtBlue * 257u);
              break;
            default: break;
          }
        }
      });
    }
  } else if (from == ie8g) {
    if (to == ie1g) {
      to1bit([&](const uint8_t* s, int32_t x) { return s[x] >> 2; });
    } else if (to == ie8p) {
      greyPalette();
      rows([&](const uint8_t* s, uint8_t* d, int32_t) { std::memcpy(d, s, size_t(std::min(fRowLen, Source->fRowLen))); });
    } else {
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t v = s[x];
          switch (to) {
            case ie16g: Wr16(d + 2 * x, v * 257u); break;
            case ie24RGB: std::memset(d + 3 * x, v, 3); break;
            case ie32f: WrF(d + 4 * x, float(v / 255.0)); break;
            case ieRGB48:
              Wr16(d + 6 * x, v * 257u);
              Wr16(d + 6 * x + 2, v * 257u);
              Wr16(d + 6 * x + 4, v * 257u);
              break;
            default: break;
          }
        }
      });
    }
  } else if (from == ie16g) {
    if (to == ie1g) {
      to1bit([&](const uint8_t* s, int32_t x) { return Rd16(s + 2 * x) >> 10; });
    } else {
      if (to == ie8p) greyPalette();
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) {
          const uint16_t v = Rd16(s + 2 * x);
          switch (to) {
            case ie8p:
            case ie8g: d[x] = uint8_t(v >> 8); break;
            case ie24RGB: std::memset(d + 3 * x, v >> 8, 3); break;
            case ie32f: WrF(d + 4 * x, float(v / 65535.0)); break;
            case ieRGB48:
              Wr16(d + 6 * x, v);
              Wr16(d + 6 * x + 2, v);
              Wr16(d + 6 * x + 4, v);
              break;
            default: break;
          }
        }
      });
    }
  } else if (from == ie24RGB) {
    if (to == ie1g) {
      to1bit([&](const uint8_t* s, int32_t x) { return IEGrayLevel(s[3 * x + 2], s[3 * x + 1], s[3 * x]) >> 2; });
    } else if (to == ie8p) {
      TIEColorTripleRec palette[256]{};
      const int32_t ncol = std::clamp(PaletteColors, 1, 256);
      TIEQuantizer quantizer(Source, palette, 255, ncol, -1, 0);
      for (int32_t i = 0; i < 256 && i < fPaletteLength; ++i) fPalette[i] = palette[i];
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        const auto* p = reinterpret_cast<const TIEColorTripleRec*>(s);
        for (int32_t x = 0; x < w; ++x) d[x] = uint8_t(quantizer.RGBIndex(p[x]));
      });
    } else {
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t b = s[3 * x], g = s[3 * x + 1], r = s[3 * x + 2];
          switch (to) {
            case ie8g: d[x] = uint8_t(IEGrayLevel(r, g, b)); break;
            case ie16g: Wr16(d + 2 * x, Grey16(r, g, b)); break;
            case ie32f: WrF(d + 4 * x, Lum(r, g, b)); break;
            case ieCMYK: {
              const uint32_t v = IEConvertRGBToCMYK((uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
              d[4 * x] = uint8_t(v);
              d[4 * x + 1] = uint8_t(v >> 8);
              d[4 * x + 2] = uint8_t(v >> 16);
              d[4 * x + 3] = uint8_t(v >> 24);
              break;
            }
            case ieRGB48:
              Wr16(d + 6 * x, r * 257u);
              Wr16(d + 6 * x + 2, g * 257u);
              Wr16(d + 6 * x + 4, b * 257u);
              break;
            case ieCIELab: RGB2CIELabBytes(r, g, b, d + 3 * x); break;
            default: break;
          }
        }
      });
    }
  } else if (from == ie32f) {
    if (to == ie1g) {
      // Dithering maps the nominal range 0..1 onto the 64 matrix levels, as
      // every other source format does.
      to1bit([&](const uint8_t* s, int32_t x) {
        return int32_t(std::clamp<int64_t>(IETruncSaturated(double(RdF(s + 4 * x)) * 255), 0, 255) >> 2);
      });
    } else {
      if (to == ie8p) greyPalette();
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) {
          const double v = RdF(s + 4 * x);
          switch (to) {
            case ie8p:
            case ie8g: d[x] = uint8_t(IETruncSaturated(v * 255)); break;
            case ie16g: Wr16(d + 2 * x, uint32_t(IETruncSaturated(v * 65535))); break;
            case ie24RGB: std::memset(d + 3 * x, uint8_t(IETruncSaturated(v * 255)), 3); break;
            case ieRGB48: {
              const uint32_t w16 = uint32_t(IETruncSaturated(v * 65535));
              Wr16(d + 6 * x, w16);
              Wr16(d + 6 * x + 2, w16);
              Wr16(d + 6 * x + 4, w16);
              break;
            }
            default: break;
          }
        }
      });
    }
  } else if (from == ieRGB48) {
    if (to == ie1g) {
      if (BWConversion == 0) {
        rows([&](const uint8_t* s, uint8_t* d, int32_t y) {
          DitherRow(d, w, y, [&](int32_t x) {
            return IEGrayLevel(Rd16(s + 6 * x) >> 8, Rd16(s + 6 * x + 2) >> 8, Rd16(s + 6 * x + 4) >> 8) >> 2;
          });
        });
      } else if (BWConversion == 1) {
        Source->ConvertToPixelFormat(ie24RGB);
        TIEProgressRec progress;
        IEThresholdTo1Bit(Source, this, -1, progress);
      }
    } else if (to == ie8p) {
      via24();
      return;
    } else {
      rows([&](const uint8_t* s, uint8_t* d, int32_t) {
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t r = Rd16(s + 6 * x), g = Rd16(s + 6 * x + 2), b = Rd16(s + 6 * x + 4);
          switch (to) {
            case ie8g: d[x] = uint8_t(IEGrayLevel(int32_t(r >> 8), int32_t(g >> 8), int32_t(b >> 8))); break;
            case ie16g: Wr16(d + 2 * x, (r * 212 + g * 713 + b * 75) / 1000); break;
            case ie24RGB:
              d[3 * x] = uint8_t(b >> 8);
              d[3 * x + 1] = uint8_t(g >> 8);
              d[3 * x + 2] = uint8_t(r >> 8);
              break;
            case ie32f:
              WrF(d + 4 * x, float((0.2126 * r / 256 + 0.7152 * g / 256 + 0.0722 * b / 256) / 255));
              break;
            default: break;
          }
        }
      });
    }
  }
  // The source's alpha channel travels with the converted image.
  fAlphaChannel = std::move(Source->fAlphaChannel);
  SyncVclPalette();
}
