// Pixel-format conversion: every pair of formats against a reference
// computed here from the conversion rules, in memory and file storage, and
// the paths of framework-bitmap storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/vcl/Graphics.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

// Converts small random images between the formats listed here and compares the result with a
// reference computed in this code. A fixture holds raw pixel bytes, which are written to a bitmap,
// converted by SetPixelFormat and read back. Most targets are compared byte for byte with
// Expected, while 1-bit and palette targets have rules of their own. The remaining tests pin
// single values, compare whole-image CIELab conversion with the single-colour functions, and cover
// dithering, palette size and framework-bitmap storage.
const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab};
// The enum value is the index, so the names must stay in the order of TIEPixelFormat, starting
// with ieNone.
const char* FormatName(TIEPixelFormat f) {
  static const char* names[] = {"ieNone", "ie1g", "ie8p", "ie8g", "ie16g", "ie24RGB", "ie32f", "ieCMYK", "ieRGB48", "ieCIELab"};
  return names[f];
}
// Bytes per pixel, indexed by the enum value like the names above. ie1g has 0 because its pixels
// share bytes; code that steps by this table must handle 1-bit rows separately.
const int kBytes[] = {0, 0, 1, 1, 2, 3, 4, 4, 6, 3};

constexpr int kW = 11, kH = 3;  // 11 columns: a 1-bit row spills into a second byte

using Px = std::vector<uint8_t>;  // one pixel's bytes (a 1-bit pixel: one byte 0 or 1)

// Plain ints, so the weighted sums below cannot wrap at 255. Red comes first here, whereas 24-bit
// pixels are stored blue first.
struct Rgb {
  int r, g, b;
};

// The weights add up to 100, so a grey v comes back as v. The division truncates: pure red gives
// 5355 / 100 = 53.
int RefGrey(const Rgb& c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }
// The index i counts bytes, not samples: the second sample of an ieRGB48 pixel is at 2, the third
// at 4.
int U16(const Px& p, int i) { return p[size_t(i)] | (p[size_t(i) + 1] << 8); }
// Keeps the low 16 bits and drops anything above them.
Px W16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// Copies the bytes rather than casting the pointer, as a byte vector may not be read through a
// float pointer.
float F32(const Px& p) {
  float f;
  std::memcpy(&f, p.data(), 4);
  return f;
}
Px WF(float f) {
  Px p(4);
  std::memcpy(p.data(), &f, 4);
  return p;
}
Px Cat(std::initializer_list<Px> parts) {
  Px out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// sRGB to CIELab bytes and back, written from the colour-space formulas.
Px RefLab(const Rgb& c) {
  // Undoes the sRGB curve, as the matrix below needs linear light.
  auto lin = [](int v) {
    double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  const double r = lin(c.r), g = lin(c.g), b = lin(c.b);
  // Dividing X and Z by the white point brings all three values close to 1 for white, which makes
  // a and b vanish for greys.
  const double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  auto f = [](double t) { return t > 0.008856 ? std::pow(t, 1.0 / 3.0) : 7.787 * t + 16.0 / 116; };
  const double L = Y > 0.008856 ? 116 * f(Y) - 16 : 903.3 * Y;
  // L runs from 0 to 100 and is stored times 2.5, so white becomes 250. a and b are cut towards
  // zero and kept as signed bytes: -3.7 becomes -3, stored as 253.
  return {uint8_t(int(L * 2.5)), uint8_t(int(500 * (f(X) - f(Y)))), uint8_t(int(200 * (f(Y) - f(Z))))};
}

Rgb RefFromLab(const Px& p) {
  // The factor is 100 / 255, not the inverse of the 2.5 used above. A stored 250 therefore reads
  // as an L of 98.04, and white does not return as full white.
  const double fy = (p[0] * 0.39215686275 + 16) / 116;
  const double fx = fy + int8_t(p[1]) / 500.0, fz = fy - int8_t(p[2]) / 200.0;
  // Inverse of f in RefLab: a cube above the threshold, the straight line below it, where 0.13793
  // is 16 / 116.
  auto inv = [](double v) { return v * v * v > 0.008856 ? v * v * v : (v - 0.13793103448) / 7.787; };
  const double X = inv(fx) * 0.95047, Y = inv(fy), Z = inv(fz) * 1.08883;
  const double lin[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                         0.0557 * X - 0.204 * Y + 1.057 * Z};
  int out[3];
  for (int i = 0; i < 3; ++i) {
    // Colours outside sRGB can give negative values here. They take the linear branch, so pow
    // never sees a negative base, and the clamp below turns them into 0.
    double v = lin[i] <= 0.0031308 ? 12.92 * lin[i] : 1.055 * std::pow(lin[i], 1 / 2.4) - 0.055;
    out[i] = std::clamp(int(std::nearbyint(v * 255)), 0, 255);
  }
  return {out[0], out[1], out[2]};
}

// The colour a source pixel stands for when it is brought to 24 bits.
Rgb ToRgb(TIEPixelFormat f, const Px& p, const std::vector<TIEColorTripleRec>& pal) {
  switch (f) {
    case ie1g: return p[0] ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    case ie8p: return {pal[p[0]].rgbtRed, pal[p[0]].rgbtGreen, pal[p[0]].rgbtBlue};
    case ie8g: return {p[0], p[0], p[0]};
    // Only the high byte of a 16-bit sample counts, without rounding; the ieRGB48 case does the
    // same with bytes 1, 3 and 5.
    case ie16g: return {p[1], p[1], p[1]};
    case ie24RGB: return {p[2], p[1], p[0]};
    case ie32f: {
      // Values above 1 wrap instead of saturating: 1.5 gives 382, of which 126 remains.
      const int v = int(int64_t(double(F32(p)) * 255)) & 255;
      return {v, v, v};
    }
    // The fourth byte scales the other three, so 255 there means full brightness: {255, 127, 0,
    // 200} gives 200, 99, 0.
    case ieCMYK: return {p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255};
    case ieRGB48: return {p[1], p[3], p[5]};
    case ieCIELab: return RefFromLab(p);
    default: return {0, 0, 0};
  }
}

// Expected target pixel bytes, for every target but ie1g and ie8p.
Px Expected(TIEPixelFormat from, TIEPixelFormat to, const Px& p, const std::vector<TIEColorTripleRec>& pal) {
  // The blocks below hold the direct rules of each source format. A pair that none of them answers
  // falls through to the two-step route at the end.
  const bool direct24 = from == ie24RGB;
  // Computed in double and narrowed once. The float is later compared byte for byte, so regrouping
  // the sum could change its last bit and the match.
  auto lum = [](double r, double g, double b) { return float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255); };
  // Multiplying by 257 spreads 0..255 over 0..65535, and the weights add up to 1000. Pure red
  // gives 65535 x 212 / 1000 = 13893.
  auto grey16 = [](const Rgb& c) { return uint32_t((c.r * 257u * 212u + c.g * 257u * 713u + c.b * 257u * 75u) / 1000u); };
  if (from == ie1g && to != ieCMYK && to != ieCIELab) {
    const bool b = p[0];
    switch (to) {
      case ie8g: return {uint8_t(b ? 255 : 0)};
      case ie16g: return W16(b ? 65535 : 0);
      case ie24RGB: return Px(3, b ? 255 : 0);
      case ie32f: return WF(b ? 1.0f : 0.0f);
      case ieRGB48: return Cat({W16(b ? 65535 : 0), W16(b ? 65535 : 0), W16(b ? 65535 : 0)});
      default: break;
    }
  }
  // A palette pixel is looked up first and then follows the same rules as a 24-bit one.
  if ((from == ie8p || from == ie24RGB) && to != ieCMYK && to != ieCIELab) {
    const Rgb c = ToRgb(from, p, pal);
    switch (to) {
      case ie8g: return {uint8_t(RefGrey(c))};
      case ie16g: return W16(grey16(c));
      case ie24RGB: return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
      case ie32f: return WF(lum(c.r, c.g, c.b));
      case ieRGB48: return Cat({W16(c.r * 257u), W16(c.g * 257u), W16(c.b * 257u)});
      default: break;
    }
  }
  if (direct24 && to == ieCMYK) {
    const Rgb c = ToRgb(from, p, pal);
    // The largest channel becomes the fourth byte and the others are scaled to it: (200, 100, 50)
    // gives 255, 127, 63, 200. Raising 0 to 1 avoids a division by zero, so black is stored as 0,
    // 0, 0, 1.
    int k = std::max({c.r, c.g, c.b});
    if (k == 0) k = 1;
    return {uint8_t(c.r * 255 / k), uint8_t(c.g * 255 / k), uint8_t(c.b * 255 / k), uint8_t(k)};
  }
  if (direct24 && to == ieCIELab) return RefLab(ToRgb(from, p, pal));
  if (from == ie8g && to != ieCMYK && to != ieCIELab) {
    const uint32_t v = p[0];
    switch (to) {
      case ie16g: return W16(v * 257);
      case ie24RGB: return Px(3, uint8_t(v));
      case ie32f: return WF(float(v / 255.0));
      case ieRGB48: return Cat({W16(v * 257), W16(v * 257), W16(v * 257)});
      default: break;
    }
  }
  if (from == ie16g && to != ieCMYK && to != ieCIELab) {
    const uint32_t w = uint32_t(U16(p, 0));
    switch (to) {
      case ie8g: return {uint8_t(w >> 8)};
      case ie24RGB: return Px(3, uint8_t(w >> 8));
      case ie32f: return WF(float(w / 65535.0));
      case ieRGB48: return Cat({W16(w), W16(w), W16(w)});
      default: break;
    }
  }
  if (from == ie32f && to != ieCMYK && to != ieCIELab) {
    const double x = F32(p);
    switch (to) {
      // Truncates rather than rounds: 0.999 gives 254, not 255.
      case ie8g: return {uint8_t(int64_t(x * 255))};
      case ie16g: return W16(uint32_t(int64_t(x * 65535)));
      case ie24RGB: return Px(3, uint8_t(int64_t(x * 255)));
      case ieRGB48: {
        const uint32_t w = uint32_t(int64_t(x * 65535));
        return Cat({W16(w), W16(w), W16(w)});
      }
      default: break;
    }
  }
  if (from == ieRGB48 && to != ieCMYK && to != ieCIELab) {
    const uint32_t r = uint32_t(U16(p, 0)), g = uint32_t(U16(p, 2)), b = uint32_t(U16(p, 4));
    switch (to) {
      // The 8-bit grey is taken from the high bytes with weights in hundredths, the 16-bit grey
      // below from full samples with weights in thousandths. One cannot be derived from the other
      // by a shift.
      case ie8g: return {uint8_t(RefGrey({int(r >> 8), int(g >> 8), int(b >> 8)}))};
      case ie16g: return W16((r * 212 + g * 713 + b * 75) / 1000);
      case ie24RGB: return {uint8_t(b >> 8), uint8_t(g >> 8), uint8_t(r >> 8)};
      // Dividing by 256 and then by 255 puts full white slightly above 1, at about 1.0039.
      case ie32f: return WF(float((0.2126 * r / 256 + 0.7152 * g / 256 + 0.0722 * b / 256) / 255));
      default: break;
    }
  }
  if ((from == ieCMYK || from == ieCIELab) && to == ie24RGB) {
    const Rgb c = ToRgb(from, p, pal);
    return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
  }
  // Every other pair goes through 24 bits.
  const Px mid = Expected(from, ie24RGB, p, pal);
  // This ends after one step because each source has a direct rule to 24 bits, and 24 bits has one
  // to each target allowed here. For example, grey v becomes (v, v, v) and then CMYK 255, 255,
  // 255, v when v is not 0. A 1-bit or palette target would recurse without end.
  return Expected(ie24RGB, to, mid, pal);
}

// The 24-bit colour of a source pixel on the road to a 1-bit or palette target.
Px Via24(TIEPixelFormat from, const Px& p, const std::vector<TIEColorTripleRec>& pal) {
  if (from == ie24RGB) return p;
  return Expected(from, ie24RGB, p, pal);
}

// Dither level 0..63 of a source pixel.
int DitherLevel(TIEPixelFormat from, const Px& p, const std::vector<TIEColorTripleRec>& pal) {
  // Six bits remain in each case: 8-bit greys lose two bits, 16-bit greys ten.
  switch (from) {
    case ie8p: return RefGrey(ToRgb(from, p, pal)) >> 2;
    case ie8g: return p[0] >> 2;
    case ie16g: return U16(p, 0) >> 10;
    // Clamped, unlike the conversion of floats to 8-bit grey: 1.5 counts as 255 and so as level 63
    // instead of wrapping to 126.
    case ie32f: return std::clamp<int64_t>(int64_t(double(F32(p)) * 255), 0, 255) >> 2;
    case ieRGB48: return RefGrey({p[1], p[3], p[5]}) >> 2;
    default: {
      const Px c = Via24(from, p, pal);
      return RefGrey({c[2], c[1], c[0]}) >> 2;
    }
  }
}

// Grey level that the threshold conversion compares (8-bit scale).
int ThresholdGrey(TIEPixelFormat from, const Px& p, const std::vector<TIEColorTripleRec>& pal) {
  // Floats are clamped here as well, so bright values stay bright when compared with the mean.
  if (from == ie32f) {
    const int v = int(std::clamp<int64_t>(int64_t(double(F32(p)) * 255), 0, 255));
    return v;
  }
  if (from == ie8p || from == ie8g || from == ie16g || from == ieRGB48) return RefGrey(ToRgb(from, p, pal));
  const Px c = Via24(from, p, pal);
  return RefGrey({c[2], c[1], c[0]});
}

// Pixels are kept as the exact bytes of the source format, which lets Write copy them without any
// conversion that might hide an error.
struct Fixture {
  TIEPixelFormat format;
  std::vector<Px> pixels;  // row-major, kW x kH
  std::vector<TIEColorTripleRec> palette;
};

Fixture MakeFixture(TIEPixelFormat f, uint32_t seed) {
  TestRng rng(seed);
  Fixture fx{f, {}, std::vector<TIEColorTripleRec>(256)};
  // The palette is filled for every format, though only ie8p uses it. Leaving it out for the
  // others would shift the random sequence and change their pixels.
  for (auto& e : fx.palette) e = TIEColorTripleRec{rng.Byte(), rng.Byte(), rng.Byte()};
  for (int i = 0; i < kW * kH; ++i) {
    Px p;
    if (f == ie1g) {
      p = {uint8_t(rng.Next() >> 31)};
    } else if (f == ie32f) {
      // Steps of a thousandth from 0 to 1, both ends included. Values that would wrap or need
      // clamping are left to the KnownValues test.
      p = WF(float((rng.Next() % 1001) / 1000.0));
    } else {
      for (int k = 0; k < kBytes[f]; ++k) p.push_back(rng.Byte());
    }
    fx.pixels.push_back(p);
  }
  return fx;
}

// Allocates before setting the palette and the rows, and gives up its row pointers at the end,
// before the caller converts. Storage has to be chosen before this call.
void Write(TIEBitmap& b, const Fixture& fx) {
  b.Allocate(kW, kH, fx.format);
  if (fx.format == ie8p)
    for (int i = 0; i < 256; ++i) b.SetPaletteEntry(i, fx.palette[size_t(i)]);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < kW; ++x) {
      const Px& p = fx.pixels[size_t(y * kW + x)];
      if (fx.format == ie1g)
        IESetBit(row, x, p[0] != 0);
      else
        std::memcpy(row + x * kBytes[fx.format], p.data(), p.size());
    }
  }
  b.ReleaseAllRows();
}

// The parameter is the storage that holds the pixels; the expected values are the same for each.
class ConversionMatrix : public ::testing::TestWithParam<Storage> {};

TEST_P(ConversionMatrix, EveryPairMatchesTheReference) {
  // Each combination gets its own seed, counted up from a fixed start, so a failing image can be
  // made again. Adding or removing a format renumbers the images that follow.
  uint32_t seed = 1;
  for (TIEPixelFormat from : kFormats) {
    for (TIEPixelFormat to : kFormats) {
      if (from == to) continue;
      for (uint8_t bw : {uint8_t(0), uint8_t(1)}) {
        // BWConversion matters only for 1-bit targets: 0 dithers and 1 compares with a threshold.
        // Other targets run once, with 1, which makes 72 pairs plus 8 dithered ones.
        if (bw == 0 && to != ie1g) continue;
        SCOPED_TRACE(std::string(FormatName(from)) + " -> " + FormatName(to) + " BWConversion " + std::to_string(bw));
        const Fixture fx = MakeFixture(from, seed++);
        TIEBitmap b;
        PrepareStorage(b, GetParam());
        Write(b, fx);
        // Makes sure the image really lies in the requested storage; otherwise the file run could
        // pass while testing memory.
        ASSERT_EQ(b.Location(), LocationOf(GetParam()));
        // An alpha channel rides along unchanged.
        b.AlphaChannel()->SetPixel8(4, 1, 99);
        // Must be set before SetPixelFormat, which does the conversion at once.
        b.BWConversion = bw;
        b.SetPixelFormat(to);
        ASSERT_EQ(b.PixelFormat(), to);
        ASSERT_EQ(b.Width(), kW);
        ASSERT_EQ(b.Height(), kH);
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.GetAlpha(4, 1), 99);
        // Only one alpha pixel was written, so its neighbour must still have the opaque value of a
        // new channel.
        EXPECT_EQ(b.GetAlpha(5, 1), 255);

        if (to == ie1g) {
          int threshold = 0;
          if (bw == 1) {
            // Mean colour: each row's sums divided by the width, the row means by the height.
            int64_t tr = 0, tg = 0, tb = 0;
            // The order of the truncating divisions matters. Row sums of 21, 21 and 0 give row
            // means 1, 1, 0 and a mean of 0, while dividing the total of 42 by 33 pixels would
            // give 1.
            for (int y = 0; y < kH; ++y) {
              int64_t sr = 0, sg = 0, sb = 0;
              for (int x = 0; x < kW; ++x) {
                const Px& p = fx.pixels[size_t(y * kW + x)];
                Rgb c;
                // Picks the colour by the same split as ThresholdGrey, so pixels and threshold are
                // on one scale.
                if (from == ie32f) {
                  const int v = ThresholdGrey(from, p, fx.palette);
                  c = {v, v, v};
                } else if (from == ie8p || from == ie8g || from == ie16g || from == ieRGB48) {
                  c = ToRgb(from, p, fx.palette);
                } else {
                  const Px v = Via24(from, p, fx.palette);
                  c = {v[2], v[1], v[0]};
                }
                sr += c.r;
                sg += c.g;
                sb += c.b;
              }
              tr += sr / kW;
              tg += sg / kW;
              tb += sb / kW;
            }
            threshold = RefGrey({int(tr / kH), int(tg / kH), int(tb / kH)});
          }
          for (int y = 0; y < kH; ++y) {
            std::vector<uint8_t> row = RowBytes(b, y);
            for (int x = 0; x < kW; ++x) {
              const Px& p = fx.pixels[size_t(y * kW + x)];
              // The matrix is indexed by column first. A dither level equal to the entry stays
              // black, whereas a grey equal to the threshold turns white, so an evenly coloured
              // image becomes all white.
              const bool want = bw == 0 ? IEOrderedDitherMatrix[x & 7][y & 7] < DitherLevel(from, p, fx.palette)
                                        : ThresholdGrey(from, p, fx.palette) >= threshold;
              ASSERT_EQ(IEGetBit(row.data(), x), want) << "pixel " << x << "," << y;
            }
          }
        } else if (to == ie8p) {
          // 1-bit sources keep their bit as the index over black and white;
          // grey sources index a grey palette; colour images are quantized
          // to their exact colours (fewer than 256 here) in first-seen order.
          std::vector<uint32_t> seen;
          for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
              const Px& p = fx.pixels[size_t(y * kW + x)];
              const uint8_t index = b.GetPixel8(x, y);
              if (from == ie1g) {
                ASSERT_EQ(index, p[0]);
                continue;
              }
              if (from == ie8g || from == ie16g || from == ie32f) {
                // The 8-bit grey serves as the index itself, and the palette entry at that index
                // must be the same grey.
                const uint8_t v = from == ie8g ? p[0] : Expected(from, ie8g, p, fx.palette)[0];
                ASSERT_EQ(index, v);
                ASSERT_EQ(b.GetPaletteEntry(index), (TIEColorTripleRec{v, v, v}));
                continue;
              }
              const Px c = Via24(from, p, fx.palette);
              const uint32_t key = (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0];
              auto it = std::find(seen.begin(), seen.end(), key);
              // A new colour must get the next free index. The iterator is taken again because
              // push_back may move the elements. The search runs row by row from the top, so
              // changing the loop order would change the expected indices.
              if (it == seen.end()) {
                seen.push_back(key);
                it = seen.end() - 1;
              }
              ASSERT_EQ(index, it - seen.begin()) << "pixel " << x << "," << y;
              ASSERT_EQ(b.GetPaletteEntry(index), (TIEColorTripleRec{c[0], c[1], c[2]}));
            }
          }
          if (from == ie1g) {
            EXPECT_EQ(b.GetPaletteEntry(0), (TIEColorTripleRec{0, 0, 0}));
            EXPECT_EQ(b.GetPaletteEntry(1), (TIEColorTripleRec{255, 255, 255}));
          }
        } else {
          for (int y = 0; y < kH; ++y) {
            std::vector<uint8_t> row = RowBytes(b, y);
            for (int x = 0; x < kW; ++x) {
              const Px want = Expected(from, to, fx.pixels[size_t(y * kW + x)], fx.palette);
              // Compares the pixel's raw bytes, so channel order, byte order and the exact bits of
              // a float all count.
              const Px got(row.begin() + x * kBytes[to], row.begin() + (x + 1) * kBytes[to]);
              ASSERT_EQ(got, want) << "pixel " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Runs the whole matrix once per storage. Framework bitmaps are not among them, as they cannot
// hold every format; VclStorageConversion covers them.
INSTANTIATE_TEST_SUITE_P(Storages, ConversionMatrix, ::testing::Values(Storage::Memory, Storage::File),
                         [](const auto& info) { return std::string(StorageName(info.param)); });

TEST(PixelFormatConversion, KnownValues) {
  TIEBitmap red(1, 1, ie24RGB);
  // The record starts with blue, so this is pure red. Each conversion below works in place and
  // therefore gets its own copy.
  red.SetPixel24(0, 0, TIEColorTripleRec{0, 0, 255});
  TIEBitmap a, b, c;
  a.Assign(&red);
  a.SetPixelFormat(ie8g);
  EXPECT_EQ(a.GetPixel8(0, 0), 53);
  b.Assign(&red);
  b.SetPixelFormat(ie16g);
  EXPECT_EQ(b.GetPixel16(0, 0), 13893);
  c.Assign(&red);
  c.SetPixelFormat(ie32f);
  EXPECT_FLOAT_EQ(c.GetPixel32f(0, 0), 0.2126f);
  TIEBitmap f(1, 1, ie32f);
  f.SetPixel32f(0, 0, 1.5f);
  f.SetPixelFormat(ie8g);
  EXPECT_EQ(f.GetPixel8(0, 0), 126);  // low byte of 382
  EXPECT_EQ(IERGB2CIELab(0xFFFFFF), (TIEColorTripleRec{250, 0, 0}));
  // The low byte is L, so this is the stored form of white, which the different scale on the way
  // back turns into an L of about 98.
  const TIEColorTripleRec back = IECIELab2RGB(250);
  EXPECT_GE(back.rgbtRed, 245);  // a light grey slightly below white
  EXPECT_LT(back.rgbtRed, 255);
  EXPECT_EQ(back.rgbtRed, back.rgbtBlue);
  TIEColorTripleRec y;
  IEYCbCrToRGB(y, 128, 128, 255);
  // With Cb at its neutral 128, blue equals Y. Cr at its maximum pushes red beyond 255, where it
  // is clamped, and lowers green to 37.
  EXPECT_EQ(y, (TIEColorTripleRec{128, 37, 255}));
}

// A whole image goes to and from CIELab through tables of powers; each byte
// must still be the one the single-colour conversion gives, also where a
// value lies within a hair of a truncation or rounding step. Every 37th
// colour of the cube (RGB, or L, a, b bytes) touches every table octave and
// many such values.
TEST(PixelFormatConversion, ImageToAndFromCIELabMatchesTheSingleColourConversion) {
  // This makes 453439 colours, the last being 37 x 453438 = 16777206, still within 24 bits. At
  // 1024 per row they need 443 rows.
  constexpr int kWidth = 1024, kColours = (1 << 24) / 37 + 1, kHeight = (kColours + kWidth - 1) / kWidth;
  // The last row has 193 pixels more than there are colours left; they repeat the last colour
  // instead of running past 24 bits.
  auto colour = [](int i) { return uint32_t(std::min(i, kColours - 1)) * 37u; };
  for (const bool toLab : {true, false}) {
    SCOPED_TRACE(toLab ? "ie24RGB to ieCIELab" : "ieCIELab to ie24RGB");
    TIEBitmap b(kWidth, kHeight, toLab ? ie24RGB : ieCIELab);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      // An RGB colour is stored blue, green, red; a Lab colour L, a, b (low byte first).
      const uint32_t c = colour(i);
      const uint8_t bytes[3] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
      std::memcpy(static_cast<uint8_t*>(b.Scanline(i / kWidth)) + 3 * (i % kWidth), bytes, 3);
    }
    b.SetPixelFormat(toLab ? ieCIELab : ie24RGB);
    int wrong = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint32_t c = colour(i);
      const auto* p = static_cast<const uint8_t*>(b.Scanline(i / kWidth)) + 3 * (i % kWidth);
      // Both functions return the three bytes in storage order, so for CIELab the field named
      // rgbtBlue carries L.
      const TIEColorTripleRec want = toLab ? IERGB2CIELab(c) : IECIELab2RGB(c);
      // Counts every mismatch but prints only the first five, which keeps a broken table from
      // flooding the output.
      if (std::memcmp(p, &want, 3) != 0 && ++wrong <= 5) {
        ADD_FAILURE() << "colour " << std::hex << c << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
                      << " instead of " << int(want.rgbtBlue) << " " << int(want.rgbtGreen) << " "
                      << int(want.rgbtRed);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PixelFormatConversion, FloatDitherUsesTheWholeMatrix) {
  // Mid-grey floats (level 32 of 64) set half of the pixels, as 8-bit grey 128 does.
  TIEBitmap f(8, 8, ie32f);
  // 0.51 x 255 is 130 after truncation, and 130 >> 2 is level 32. The 8 x 8 image meets each
  // matrix entry once, so the count shows how many entries lie below 32.
  f.Fill(0.51);
  f.BWConversion = 0;
  f.SetPixelFormat(ie1g);
  int set = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) set += IEGetBit(f.Scanline(y), x);
  EXPECT_EQ(set, 32);
}

TEST(PixelFormatConversion, PaletteColoursDecideTheQuantizedPalette) {
  TIEBitmap b(30, 10, ie24RGB);
  TestRng rng(5);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) b.SetPixel24(x, y, TIEColorTripleRec{rng.Byte(), rng.Byte(), rng.Byte()});
  // The 300 random pixels hold far more than 16 colours, so exact colours cannot be kept and the
  // limit has to take effect. It is set before the conversion that reads it.
  b.PaletteColors = 16;
  b.SetPixelFormat(ie8p);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_LT(b.GetPixel8(x, y), 16);
}

// Conversions of images kept in framework bitmaps.
TEST(VclStorageConversion, OneBitTwentyFourBitAndGrey) {
  TIEBitmap b;
  // The location is chosen before Allocate, so the pixels are created in a framework bitmap from
  // the start.
  b.SetLocation(ieTBitmap);
  b.Allocate(10, 2, ie24RGB);
  b.SetPixel24(3, 0, TIEColorTripleRec{255, 255, 255});
  b.SetPixel24(4, 1, TIEColorTripleRec{200, 200, 200});
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.Location(), ieTBitmap);
  EXPECT_EQ(b.VclBitmap()->PixelFormat(), pf8bit);
  EXPECT_EQ(b.GetPixel8(3, 0), 255);
  EXPECT_EQ(b.GetPixel8(4, 1), 200);
  b.SetPixelFormat(ie24RGB);  // 8-bit to 24-bit: the framework bitmap stays as it is
  EXPECT_EQ(b.PixelFormat(), ie8g);

  TIEBitmap c;
  c.SetLocation(ieTBitmap);
  c.Allocate(10, 2, ie24RGB);
  c.SetPixel24(3, 0, TIEColorTripleRec{255, 255, 255});
  c.SetPixel24(9, 1, TIEColorTripleRec{255, 255, 255});
  // Two white pixels among twenty put the mean at about 25, well between black and white.
  c.SetPixelFormat(ie1g);  // threshold at the mean grey
  EXPECT_EQ(c.PixelFormat(), ie1g);
  EXPECT_EQ(c.VclBitmap()->PixelFormat(), pf1bit);
  EXPECT_TRUE(IEGetBit(c.Scanline(0), 3));
  EXPECT_FALSE(IEGetBit(c.Scanline(0), 4));
  // Unlike the 8-bit case above, going from 1 bit to 24 bits does convert a framework bitmap.
  c.SetPixelFormat(ie24RGB);
  EXPECT_EQ(c.PixelFormat(), ie24RGB);
  EXPECT_EQ(c.GetPixel24(9, 1), (TIEColorTripleRec{255, 255, 255}));
  EXPECT_EQ(c.GetPixel24(8, 1), (TIEColorTripleRec{0, 0, 0}));
  c.SetPixelFormat(ieCMYK);  // not held by a framework bitmap: unchanged
  EXPECT_EQ(c.PixelFormat(), ie24RGB);
}

}  // namespace
