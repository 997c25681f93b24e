// The zooming renderer, its row renderers and blend operations, and the
// stretched copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/Math.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace render_test_cpp {

// Draws small seeded pictures in several pixel formats into 24-bit destinations and compares the
// result pixel by pixel with values worked out here. A typical test builds the two with MakeSource
// and MakeDest, keeps a Snapshot of the destination, draws, and then sets At against the source
// pixel given by Shown, mixed by MixRef where opacity or alpha counts. Filtered drawing is
// compared with Resampled instead, and the blend operations are called on bare pixels without a
// bitmap. The channels here stand in the byte order of a 24-bit row, which DrawOne needs because
// it copies this record straight into one.
struct BGR {
  uint8_t b, g, r;
  bool operator==(const BGR&) const = default;
};

// Lets a failed check print the pixel. The casts matter, as a uint8_t would be streamed as a
// character.
std::ostream& operator<<(std::ostream& o, const BGR& p) {
  return o << "(b" << int(p.b) << " g" << int(p.g) << " r" << int(p.r) << ")";
}

// A 24-bit destination in memory, filled with a pattern.
std::unique_ptr<TIEBitmap> MakeDest(int w, int h, uint32_t seed) {
  auto d = std::make_unique<TIEBitmap>();
  PrepareStorage(*d, Storage::Memory);
  d->Allocate(w, h, ie24RGB);
  // The same size and seed give the same bytes, which lets a test draw into two equal destinations
  // and compare them whole.
  TestRng rng(seed);
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(d->Scanline(y));
    for (int i = 0; i < d->RowLen(); ++i) p[i] = rng.Byte();
  }
  return d;
}

// Reads three bytes a pixel without looking at the format, so it is for 24-bit bitmaps. Shown is
// the one that handles the others.
BGR At(TIEBitmap& b, int x, int y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.Scanline(y)) + 3 * x;
  return {p[0], p[1], p[2]};
}

// Copies the pixels out, row first, so later drawing does not change them, and bytes behind the
// last pixel of a row take no part in comparisons.
std::vector<std::vector<BGR>> Snapshot(TIEBitmap& b) {
  std::vector<std::vector<BGR>> s(size_t(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) s[size_t(y)].push_back(At(b, x, y));
  return s;
}

// A source of every pixel format filled with random samples; ie32f samples
// run from -0.25 to 1.25 so that the clamp shows.
std::unique_ptr<TIEBitmap> MakeSource(TIEPixelFormat pf, int w, int h, uint32_t seed) {
  auto s = std::make_unique<TIEBitmap>(w, h, pf);
  TestRng rng(seed);
  for (int y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(s->Scanline(y));
    if (pf == ie32f) {
      // Random bytes could form a NaN or an infinity, so the floats are made from whole numbers: 0
      // becomes -0.25 and 1500 becomes 1.25.
      for (int x = 0; x < w; ++x) {
        const float f = float(int(rng.Next() % 1501) - 250) / 1000.0f;
        std::memcpy(p + 4 * x, &f, 4);
      }
    } else {
      for (int i = 0; i < s->RowLen(); ++i) p[i] = rng.Byte();
    }
  }
  if (pf == ie8p)
    for (int i = 0; i < 256; ++i) s->SetPaletteEntry(i, {rng.Byte(), rng.Byte(), rng.Byte()});
  return s;
}

// The value a source pixel shows, written from the pixel formats' layouts.
BGR Shown(TIEBitmap& s, int c, int r) {
  const uint8_t* p = static_cast<const uint8_t*>(s.Scanline(r));
  switch (s.PixelFormat()) {
    case ie1g: {
      // The leftmost pixel is the highest bit: column 10 is bit 7 - 2 = 5 of byte 1.
      const uint8_t v = (p[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0;
      return {v, v, v};
    }
    case ie8g: return {p[c], p[c], p[c]};
    case ie8p: {
      const TIEColorTripleRec e = s.GetPaletteEntry(p[c]);
      return {e.rgbtBlue, e.rgbtGreen, e.rgbtRed};
    }
    // Samples are stored low byte first and the high byte is shown, so 0x1234 gives 0x12.
    case ie16g: return {p[2 * c + 1], p[2 * c + 1], p[2 * c + 1]};
    case ie24RGB: return {p[3 * c], p[3 * c + 1], p[3 * c + 2]};
    case ie32f: {
      float f;
      std::memcpy(&f, p + 4 * c, 4);
      // Clamped first, then cut rather than rounded: 0.5 gives 127 and -0.25 gives 0.
      const uint8_t v = uint8_t(std::trunc(std::min(1.0, std::max(0.0, double(f))) * 255));
      return {v, v, v};
    }
    case ieCMYK: {
      // High values mean little ink here, so each colour is scaled by K: C 200 with K 128 gives
      // red 200 * 128 / 255 = 100.
      const int C = p[4 * c], M = p[4 * c + 1], Y = p[4 * c + 2], K = p[4 * c + 3];
      return {uint8_t(Y * K / 255), uint8_t(M * K / 255), uint8_t(C * K / 255)};
    }
    case ieCIELab: {
      const TIEColorTripleRec t = IECIELab2RGB(p[3 * c] | (p[3 * c + 1] << 8) | (p[3 * c + 2] << 16));
      return {t.rgbtBlue, t.rgbtGreen, t.rgbtRed};
    }
    // Red comes first in the row, two bytes a sample with the low byte first, so the high bytes at
    // 5, 3 and 1 give blue, green and red.
    case ieRGB48: return {p[6 * c + 5], p[6 * c + 3], p[6 * c + 1]};
    default: return {};
  }
}

// The floor makes the two directions differ at weight 255: white over black gives floor(254.004) =
// 254, but black over white gives 255 + floor(-254.004) = 0.
uint8_t MixRef(int d, int v, int a) { return uint8_t(d + int(std::floor(a * (v - d) / 256.0))); }

struct FormatCase {
  TIEPixelFormat pf;
  const char* name;
};

TEST(Render, EveryFormatOpaqueAndBlendedAtThreeZooms) {
  const FormatCase formats[] = {{ie1g, "ie1g"},   {ie8g, "ie8g"},     {ie8p, "ie8p"},
                                {ie16g, "ie16g"}, {ie24RGB, "ie24RGB"}, {ie32f, "ie32f"},
                                {ieCMYK, "ieCMYK"}, {ieCIELab, "ieCIELab"}, {ieRGB48, "ieRGB48"}};
  const int SW = 19, SH = 13;
  for (const FormatCase& f : formats) {
    auto src = MakeSource(f.pf, SW, SH, 3 + f.pf);
    // A partial alpha channel for the blended cases.
    TIEBitmap* alpha = src->AlphaChannel();
    TestRng arng(99);
    for (int y = 0; y < SH; ++y)
      for (int x = 0; x < SW; ++x) alpha->SetPixel8(x, y, arng.Byte());
    alpha->Full = false;
    for (int zoom : {100, 200, 37}) {
      // Whole-number sizes: zoom 37 gives 7 x 4 for 19 x 13. The look-up below therefore uses the
      // true ratio 19 / 7 = 2.714 and not 100 / 37; the seventh drawn column shows source column
      // trunc(6 * 2.714) = 16.
      const int dw = SW * zoom / 100, dh = SH * zoom / 100;
      struct Mode { int opacity; bool alpha; } modes[] = {{255, false}, {100, false}, {255, true}, {180, true}};
      for (const Mode& m : modes) {
        // Drawing at (2, 2) into a picture 4 larger leaves a border two pixels wide on each side,
        // which must keep its old pixels.
        auto dest = MakeDest(dw + 4, dh + 4, 7);
        const auto before = Snapshot(*dest);
        uint8_t** rows = nullptr;
        int32_t* xt = nullptr;
        int32_t* yt = nullptr;
        src->RenderToTIEBitmapEx(dest.get(), rows, xt, yt, nullptr, 2, 2, dw, dh, 0, 0, SW, SH, m.alpha, false,
                                 m.opacity, rfNone, true, iboCopy);
        for (int y = 0; y < dest->Height(); ++y)
          for (int x = 0; x < dest->Width(); ++x) {
            BGR expected = before[size_t(y)][size_t(x)];
            if (x >= 2 && y >= 2 && x < 2 + dw && y < 2 + dh) {
              const int c = int((x - 2) * (double(SW) / dw)), r = int((y - 2) * (double(SH) / dh));
              const BGR v = Shown(*src, c, r);
              // The smaller of opacity and alpha is the weight: with opacity 180, an alpha of 200
              // counts as 180 and one of 50 stays 50.
              const int a = std::min(m.opacity, m.alpha ? int(alpha->GetPixel8(c, r)) : m.opacity);
              if (m.opacity < 255 || m.alpha)
                expected = {MixRef(expected.b, v.b, a), MixRef(expected.g, v.g, a), MixRef(expected.r, v.r, a)};
              else
                expected = v;
            }
            ASSERT_EQ(At(*dest, x, y), expected) << f.name << " zoom " << zoom << " opacity " << m.opacity
                                                 << " alpha " << m.alpha << " at " << x << "," << y;
          }
      }
    }
  }
}

// The channel operations, written again from their definitions.
int RefChannel(int op, int S, int D) {
  auto clamp = [](int v) { return std::max(0, std::min(255, v)); };
  switch (op) {
    case 0: return S;
    case 1: return std::min(255, D + S);
    case 2: return std::abs(D - S);
    // A zero divisor leaves the destination as it is.
    case 3: return S == 0 ? D : D / S;
    // The divisor is 256, so white times white is 65025 / 256 = 254 and not 255.
    case 4: return S * D / 256;
    case 5: return D | S;
    case 6: return D & S;
    case 7: return D ^ S;
    case 8: return std::max(D, S);
    case 9: return std::min(D, S);
    case 10: return (D + S) / 2;
    case 11: return 255 - (255 - D) * (255 - S) / 256;
    case 12: return 255 - std::abs(255 - S - D);
    case 13: return S + D - S * D / 128;
    // This operation and the next share their two formulas; here the destination picks the half,
    // there the source does. S 200 over D 64 gives 200 * 64 / 128 = 100.
    case 14: return D < 128 ? S * D / 128 : 255 - (255 - S) * (255 - D) / 128;
    case 15: return S < 128 ? S * D / 128 : 255 - (255 - S) * (255 - D) / 128;
    case 16: {
      // A source above one half lightens through the square root, one below it darkens through the
      // square, and exactly one half would leave d unchanged in both formulas.
      const double s = S / 255.0, d = D / 255.0;
      return int((s >= 0.5 ? std::sqrt(d) * (2 * s - 1) + 2 * d * (1 - s) : d * d * (1 - 2 * s) + 2 * s * d) * 255);
    }
    case 17: {
      // Moves from the product towards the screen value by the share D. For S = D = 128 the
      // product is 64 and the screen 192, so the result is 64 + 128 * 128 / 256 = 128.
      const int m = S * D / 256;
      return m + D * (255 - (255 - D) * (255 - S) / 256 - m) / 256;
    }
    // The test for 255 keeps the divisor from becoming 0. S 128 over D 100 gives 25600 / 127 =
    // 201.
    case 18: return S == 255 ? 255 : std::min(255, D * 256 / (255 - S));
    // Here 0 is the value that must not reach the division. S 128 over D 200 gives 255 - 55 * 256
    // / 128 = 145. The next two operations are this pair with S and D exchanged.
    case 19: return S == 0 ? 0 : std::max(0, 255 - (255 - D) * 256 / S);
    case 20: return D == 255 ? 255 : std::min(255, S * 256 / (255 - D));
    case 21: return D == 0 ? 0 : std::max(0, 255 - (255 - S) * 256 / D);
    // In the first branch S can be 255 only when D is 0, and then the division has to be avoided.
    // The second branch needs no test, because S + D >= 256 means that D is at least 1.
    case 22: return S + D < 256 ? (S == 255 ? 255 : std::min(255, D * 128 / (255 - S)))
                                : std::max(0, 255 - (255 - S) * 128 / D);
    case 23: return S + D < 256 ? (D == 255 ? 255 : std::min(255, S * 128 / (255 - D)))
                                : std::max(0, 255 - (255 - D) * 128 / S);
    // Squares one operand and divides by the distance of the other from white, so 255 is caught
    // first. The next operation exchanges the two.
    case 24: return S == 255 ? 255 : std::min(255, D * D / (255 - S));
    case 25: return D == 255 ? 255 : std::min(255, S * S / (255 - D));
    case 26: return S == 0 ? 0 : std::max(0, 255 - (255 - D) * (255 - D) / S);
    case 27: return D == 0 ? 0 : std::max(0, 255 - (255 - S) * (255 - S) / D);
    case 28: return std::max(0, D + S - 256);
    case 29: {
      // The curve runs from 0 at 0 to 128 at 255. Two full channels thus add up to 256, which the
      // minimum cuts to 255.
      auto cs = [](int i) { return int(std::nearbyint(64 - 64 * std::cos(i * M_PI / 255))); };
      return std::min(255, cs(S) + cs(D));
    }
    // S 128 leaves D unchanged. S 0 gives D - 256, which is clamped to 0.
    case 30: return clamp(D + 2 * S - 256);
    default: return D;
  }
}

TEST(Render, ChannelOperationsOverAllPairs) {
  for (int op = 0; op <= 33; ++op)
    for (int S = 0; S < 256; ++S)
      for (int D = 0; D < 256; ++D) {
        // Each channel gets a different value derived from S or D, so an operation that mixed up
        // its channels would show.
        const uint8_t s[3] = {uint8_t(S), uint8_t(255 - S), uint8_t(S ^ 0x55)};
        uint8_t d[3] = {uint8_t(D), uint8_t(255 - D), uint8_t(D ^ 0xAA)};
        const uint8_t d0[3] = {d[0], d[1], d[2]};
        IEBlendPixel(s, d, TIEBlendOperation(op));
        for (int i = 0; i < 3; ++i) {
          int expected;
          if (op <= 30) expected = uint8_t(RefChannel(op, s[i], d0[i]));
          else expected = (op == 31 && i == 2) || (op == 32 && i == 1) || (op == 33 && i == 0) ? s[i] : d0[i];
          ASSERT_EQ(int(d[i]), expected) << "operation " << op << " S " << int(s[i]) << " D " << int(d0[i]);
        }
      }
}

TEST(Render, HslOperationsPickTheirComponents) {
  TestRng rng(5);
  for (int n = 0; n < 2000; ++n) {
    const TIEColorTripleRec S{rng.Byte(), rng.Byte(), rng.Byte()}, D{rng.Byte(), rng.Byte(), rng.Byte()};
    double sh, ss, sl, dh, ds, dl;
    IERGBToHSL(S, sh, ss, sl);
    IERGBToHSL(D, dh, ds, dl);
    // In order, the source gives the hue, the saturation, the hue and saturation, and the hue and
    // lightness. The rest comes from the destination.
    const TIEColorTripleRec expected[4] = {IEHSLToRGB(sh, ds, dl), IEHSLToRGB(dh, ss, dl), IEHSLToRGB(sh, ss, dl),
                                           IEHSLToRGB(sh, ds, sl)};
    for (int k = 0; k < 4; ++k) {
      uint8_t d[3] = {D.rgbtBlue, D.rgbtGreen, D.rgbtRed};
      const uint8_t s[3] = {S.rgbtBlue, S.rgbtGreen, S.rgbtRed};
      IEBlendPixel(s, d, TIEBlendOperation(iboHue + k));
      EXPECT_EQ((TIEColorTripleRec{d[0], d[1], d[2]}), expected[k]) << "operation " << iboHue + k;
    }
  }
  // Checks both halves of the soft light formula on grey 128: source 0 gives 0.502 * 0.502 * 255 =
  // 64 in blue and green, source 255 gives sqrt(0.502) * 255 = 180 in red.
  uint8_t d[3] = {128, 128, 128};
  const uint8_t s[3] = {0, 0, 255};
  IEBlendPixel(s, d, iboSoftLight);
  EXPECT_EQ((BGR{d[0], d[1], d[2]}), (BGR{64, 64, 180}));
}

// One pixel of Source drawn 1:1 over one pixel of colour D.
BGR DrawOne(TIEBitmap& src, BGR d, int opacity = 255, bool alpha = true, TIEBlendOperation op = iboCopy) {
  // The random pixel is overwritten with d at once. The copy relies on BGR being three bytes
  // without padding, in the order of the row.
  auto dest = MakeDest(1, 1, 0);
  std::memcpy(dest->Scanline(0), &d, 3);
  src.RenderToTIEBitmap(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1, opacity, rfNone, op);
  (void)alpha;
  return At(*dest, 0, 0);
}

std::unique_ptr<TIEBitmap> OnePixel(TIEPixelFormat pf, std::initializer_list<uint8_t> bytes) {
  auto b = std::make_unique<TIEBitmap>(1, 1, pf);
  // The copy has no bound of its own, so the list must not be longer than the one-pixel row of the
  // chosen format.
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(b->Scanline(0)));
  return b;
}

TEST(Render, OpacityAlphaAndAdjustmentRules) {
  const BGR white{255, 255, 255}, black{0, 0, 0};
  auto w = OnePixel(ie24RGB, {255, 255, 255});
  // 128 * 255 / 256 = 127.5, cut to 127.
  EXPECT_EQ(DrawOne(*w, black, 128), (BGR{127, 127, 127}));
  w->AlphaChannel()->SetPixel8(0, 0, 255);
  w->AlphaChannel()->Full = false;
  // An alpha channel not marked full sends even an opaque pixel through the mix, which ends at
  // 254.
  EXPECT_EQ(DrawOne(*w, black), (BGR{254, 254, 254}));
  auto k = OnePixel(ie24RGB, {0, 0, 0});
  k->AlphaChannel()->SetPixel8(0, 0, 255);
  k->AlphaChannel()->Full = false;
  EXPECT_EQ(DrawOne(*k, white), black);
  w->AlphaChannel()->SetPixel8(0, 0, 0);
  w->AlphaChannel()->Full = true;  // a full channel is not read
  EXPECT_EQ(DrawOne(*w, black), white);
  w->AlphaChannel()->Full = false;
  w->AlphaChannel()->SetPixel8(0, 0, 200);
  // Alpha 200 is capped by the opacity: 100 * 255 / 256 = 99.6, cut to 99. With alpha 50 below it
  // is 49.8, cut to 49.
  EXPECT_EQ(DrawOne(*w, black, 100), (BGR{99, 99, 99}));  // weight 100
  w->AlphaChannel()->SetPixel8(0, 0, 50);
  EXPECT_EQ(DrawOne(*w, black, 100), (BGR{49, 49, 49}));  // weight 50

  auto g = std::make_unique<TIEBitmap>(3, 1, ie8g);
  g->SetPixel8(0, 0, 50);
  g->SetPixel8(1, 0, 150);
  g->SetPixel8(2, 0, 250);
  // The range 100 to 200 is stretched over 0 to 255: 50 lies below it and shows 0, 150 gives 0.5 *
  // 255 = 127, and 250 lies above it and shows 255.
  g->DisplayMin = 100;
  g->DisplayMax = 200;
  auto dest = MakeDest(3, 1, 0);
  g->RenderToTIEBitmap(dest.get(), 0, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, iboCopy);
  EXPECT_EQ(At(*dest, 0, 0).g, 0);
  EXPECT_EQ(At(*dest, 1, 0).g, 127);
  EXPECT_EQ(At(*dest, 2, 0).g, 255);
  auto g16 = OnePixel(ie16g, {0x34, 0x12});
  EXPECT_EQ(DrawOne(*g16, black).r, 0x12);
  // With a display range set, the full 16 bits count and not just the high byte: (0x1234 - 0x1000)
  // / 0x1000 * 255 = 35.
  g16->DisplayMin = 0x1000;
  g16->DisplayMax = 0x2000;
  EXPECT_EQ(DrawOne(*g16, black).r, int(double(0x234) / 0x1000 * 255));
  auto f = std::make_unique<TIEBitmap>(1, 1, ie32f);
  for (auto [v, shown] : {std::pair{0.5f, 127}, {-3.0f, 0}, {7.5f, 255}}) {
    f->SetPixel32f(0, 0, v);
    EXPECT_EQ(DrawOne(*f, black).r, shown) << v;
  }
  // Red 0xFF00, green 0x8000 and blue 0, each with its low byte first.
  auto rgb48 = OnePixel(ieRGB48, {0x00, 0xFF, 0x00, 0x80, 0x00, 0x00});
  EXPECT_EQ(DrawOne(*rgb48, black), (BGR{0, 128, 255}));

  auto s = OnePixel(ie24RGB, {0, 10, 138});
  // Blue has a zero divisor and keeps 9; green 9 / 10 and red 9 / 138 are cut to 0.
  EXPECT_EQ(DrawOne(*s, {9, 9, 9}, 255, true, iboDivide), (BGR{9, 0, 0}));
  EXPECT_EQ(DrawOne(*s, {9, 8, 7}, 255, true, TIEBlendOperation(38)), (BGR{9, 8, 7}));
  s->Contrast = 10;
  EXPECT_EQ(DrawOne(*s, black).r, 148);
  // The lowest contrast pulls the channels to the middle grey, whatever they were.
  s->Contrast = -100;
  EXPECT_EQ(DrawOne(*s, black), (BGR{128, 128, 128}));
  s->Contrast = 0;
  s->EnableChannelOffset = true;
  // The offsets are indexed red first, against the byte order of the pixel. Red 138 + 200 is
  // clamped to 255, and blue 0 - 5 to 0.
  s->ChannelOffset[0] = 200;  // red
  s->ChannelOffset[2] = -5;   // blue
  EXPECT_EQ(DrawOne(*s, black), (BGR{0, 10, 255}));
  rgb48->Contrast = -100;
  EXPECT_EQ(DrawOne(*rgb48, black), (BGR{128, 128, 128}));
}

TEST(Render, StraightCopyEdgesClipAndRowRepeat) {
  auto src = MakeSource(ie24RGB, 10, 10, 1);
  auto dest = MakeDest(10, 10, 2);
  uint8_t** rows = nullptr;
  int32_t* xt = nullptr;
  int32_t* yt = nullptr;
  src->RenderToTIEBitmapEx(dest.get(), rows, xt, yt, nullptr, 0, 0, 10, 10, 0, 0, 10, 10, true, false, 255, rfNone,
                           false, iboCopy);
  EXPECT_EQ(xt, nullptr) << "a straight copy builds no tables";
  EXPECT_EQ(yt, nullptr);
  ASSERT_NE(rows, nullptr) << "row addresses are handed back";
  // The renderer hands the row table over to the caller, who must release it with free.
  std::free(rows);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(*dest, x, y), At(*src, x, y));

  dest = MakeDest(10, 10, 2);
  // The cut takes five pixels off the left and top, so the drawing starts at source pixel (5, 5).
  src->RenderToTIEBitmap(dest.get(), -5, -5, 10, 10, 0, 0, 10, 10, 255, rfNone, iboCopy);
  EXPECT_EQ(At(*dest, 0, 0), At(*src, 5, 5));
  EXPECT_EQ(At(*dest, 4, 4), At(*src, 9, 9));

  // At 200 % inside a clip rectangle, rows repeated whole.
  auto big = MakeDest(20, 20, 3);
  const auto before = Snapshot(*big);
  // The clip's right and bottom edges count as inside: the check below expects columns 3 to 12 and
  // rows 2 to 9 to be drawn.
  const TRect clip(3, 2, 12, 9);
  // The pointer still holds the address freed above, so it must be null again before it is handed
  // in.
  rows = nullptr;
  src->RenderToTIEBitmapEx(big.get(), rows, xt, yt, &clip, 0, 0, 20, 20, 0, 0, 10, 10, false, true, 255, rfNone, true,
                           iboCopy);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // Rows 3, 5, 7 and 9 show the same source row as the row above and are
      // copied from it whole, columns outside the clip included.
      BGR expected = before[size_t(y)][size_t(x)];
      if (y >= 2 && y <= 9) {
        // Row 3 repeats row 2, whose columns outside the clip were not drawn. Row 3 therefore ends
        // up there with the pixels that row 2 had before the call.
        if (x >= 3 && x <= 12) expected = At(*src, x / 2, y / 2);
        else if (y % 2 == 1) expected = before[size_t(y - 1)][size_t(x)];
      }
      ASSERT_EQ(At(*big, x, y), expected) << x << "," << y;
    }
}

TEST(Render, RectanglesAndTablesOutsideTheSourceAreClamped) {
  auto src = MakeSource(ie24RGB, 10, 10, 4);
  // A source rectangle reaching past the right and bottom edges.
  auto dest = MakeDest(10, 10, 5);
  // The rectangle asks for source columns 5 to 14 of a picture that ends at 9, so destination
  // pixel (4, 4) is the last with a source pixel of its own.
  src->RenderToTIEBitmap(dest.get(), 0, 0, 10, 10, 5, 5, 10, 10, 255, rfNone, iboCopy);
  EXPECT_EQ(At(*dest, 4, 4), At(*src, 9, 9));
  dest = MakeDest(20, 20, 5);
  src->RenderToTIEBitmap(dest.get(), 0, 0, 20, 20, 5, 5, 10, 10, 255, rfNone, iboCopy);
  // Destination column 19 would fall on source column 5 + 19 / 2 = 14 and is held at 9.
  EXPECT_EQ(At(*dest, 19, 19), At(*src, 9, 9));
  EXPECT_EQ(At(*dest, 0, 0), At(*src, 5, 5));
  // Supplied tables with entries beyond the source.
  std::vector<int32_t> xs = {0, 3, 42, -7}, ys = {1, 2, 8, 3};
  int32_t* xt = xs.data();
  int32_t* yt = ys.data();
  uint8_t** rows = nullptr;
  dest = MakeDest(4, 4, 6);
  src->RenderToTIEBitmapEx(dest.get(), rows, xt, yt, nullptr, 0, 0, 4, 4, 0, 0, 8, 8, false, false, 255, rfNone, true,
                           iboCopy);
  EXPECT_EQ(At(*dest, 2, 2), At(*src, 9, 8));
  EXPECT_EQ(At(*dest, 3, 3), At(*src, 0, 3));
  EXPECT_EQ(xs[2], 42) << "the caller's table is not changed";
}

// A random, partial alpha channel.
void RandomAlpha(TIEBitmap& b, uint32_t seed) {
  TestRng rng(seed);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.AlphaChannel()->SetPixel8(x, y, rng.Byte());
  // Cleared after the values are written, since a channel still marked full would not be read.
  b.AlphaChannel()->Full = false;
}

// The rectangle (x, y, w, h) of Source resampled to dw x dh by calling the
// resamplers directly: the reference for the filtered drawing. Grey picks
// the share of set bits of a 1-bit source.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap& Source, int x, int y, int w, int h, int dw, int dh,
                                     TResampleFilter f, bool alpha, bool grey) {
  const TIEPixelFormat pf = Source.PixelFormat();
  const bool project = f == rfProjectBW || f == rfProjectWB;
  if (grey) {
    auto t = std::make_unique<TIEBitmap>(dw, dh, ie24RGB);
    // The corners are inclusive, hence the - 1. This way out carries neither alpha nor contrast,
    // so callers pass grey only for sources without alpha.
    IEResample1BitToGray(&Source, x, y, x + w - 1, y + h - 1, t.get());
    return t;
  }
  TIEBitmap t1(w, h, pf);
  // The palette goes over before the pixels are converted, or the indices would turn into the
  // wrong colours.
  for (int i = 0; i < Source.PaletteLength(); ++i) t1.SetPaletteEntry(i, Source.GetPaletteEntry(i));
  Source.CopyRectTo(&t1, x, y, 0, 0, w, h);
  // Filtering palette indices would average numbers that are not colours, so the formats other
  // than 1-bit become 24-bit first.
  if (pf != ie1g && pf != ie24RGB) t1.SetPixelFormat(ie24RGB);
  auto t2 = std::make_unique<TIEBitmap>(dw, dh, pf == ie1g && project ? ie1g : ie24RGB);
  if (pf == ie1g)
    _Resample1BitEx(&t1, t2.get(), f);
  else
    _ResampleEx(&t1, t2.get(), f, nullptr, nullptr);
  // Alpha is resampled on its own, from the same rectangle and with the same filter, so that it
  // stays in line with the colours.
  if (alpha) {
    TIEBitmap a1(w, h, ie8g);
    Source.AlphaChannel()->CopyRectTo(&a1, x, y, 0, 0, w, h);
    IEResample8Bit(&a1, t2->AlphaChannel(), f);
    t2->AlphaChannel()->Full = false;
  }
  // Contrast acts when the picture is drawn. The samples stay as they are and the setting travels
  // along, so it is applied once, after the filter.
  t2->Contrast = Source.Contrast;
  return t2;
}

TEST(Render, FilteredDrawingResamplesTheSourceRectangle) {
  struct Case {
    TIEPixelFormat pf;
    TResampleFilter f;
    int sx, sy, sw, sh, dx, dy, dw, dh;
    bool alpha;
    int contrast, opacity;
  } cases[] = {
      {ie24RGB, rfTriangle, 2, 1, 6, 5, 3, 2, 13, 9, false, 0, 255},    // enlarged
      {ie24RGB, rfLanczos3, 0, 0, 20, 16, 1, 1, 7, 6, false, 0, 255},   // reduced
      {ie24RGB, rfBicubic, 3, 3, 9, 7, 0, 0, 16, 5, false, 10, 255},    // adjustments carried over
      {ie24RGB, rfMitchell, 1, 2, 8, 8, 2, 2, 15, 11, true, 0, 200},    // with alpha and opacity
      {ie24RGB, rfFastLinear, 0, 0, 20, 16, -3, -2, 9, 8, false, 0, 255},  // cut at the edges
      {ie1g, rfTriangle, 0, 0, 20, 16, 1, 0, 8, 6, false, 0, 255},      // grey share of set bits
      {ie1g, rfHermite, 2, 2, 5, 4, 0, 1, 12, 10, false, 0, 255},       // widened
      {ie1g, rfProjectBW, 0, 0, 20, 16, 0, 0, 7, 5, false, 0, 255},     // stays 1 bit
      {ie1g, rfBell, 0, 0, 20, 16, 0, 0, 9, 7, true, 0, 255},           // alpha forces the resampler
  };
  for (const Case& c : cases) {
    auto src = MakeSource(c.pf, 20, 16, 11);
    src->Contrast = c.contrast;
    if (c.alpha) RandomAlpha(*src, 5);
    auto dest = MakeDest(14, 12, 6);
    auto expected = MakeDest(14, 12, 6);
    src->RenderToTIEBitmap(dest.get(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, c.opacity, c.f, iboCopy);
    // The reference: the edge cut first, the rectangle resampled, then drawn 1:1.
    int sx = c.sx, sw = c.sw, dx = c.dx, dw = c.dw, sy = c.sy, sh = c.sh, dy = c.dy, dh = c.dh;
    const double rx = double(sw) / dw, ry = double(sh) / dh;
    // For the case at (-3, -2), 20 columns onto 9 give rx = 2.22: trunc(6.67) = 6 columns go,
    // leaving sx 6, sw 14 and dw 6. The destination position is set to 0 last because the steps
    // before it still use it.
    if (dx < 0) sx += Trunc(-dx * rx), sw -= Trunc(-dx * rx), dw += dx, dx = 0;
    if (dy < 0) sy += Trunc(-dy * ry), sh -= Trunc(-dy * ry), dh += dy, dy = 0;
    // The source width must shrink before dw changes. In the first case 3 + 13 passes 14 by 2, and
    // trunc(2 * 6 / 13) = 0 columns go, so all 6 are squeezed into 11.
    if (dx + dw > 14) sw -= Trunc((dx + dw - 14) * rx), dw = 14 - dx;
    if (dy + dh > 12) sh -= Trunc((dy + dh - 12) * ry), dh = 12 - dy;
    // Here the projections keep a 1-bit image.
    const bool grey = c.pf == ie1g && sw >= dw && !c.alpha && c.f != rfProjectBW && c.f != rfProjectWB;
    auto t = Resampled(*src, sx, sy, sw, sh, dw, dh, c.f, c.alpha, grey);
    // Opacity, alpha and contrast are applied in this unfiltered 1:1 drawing, after the
    // resampling.
    t->RenderToTIEBitmap(expected.get(), dx, dy, dw, dh, 0, 0, dw, dh, c.opacity, rfNone, iboCopy);
    ASSERT_EQ(Snapshot(*dest), Snapshot(*expected)) << "format " << int(c.pf) << " filter " << int(c.f);
  }
  // The same size draws without resampling; other formats draw unfiltered.
  auto src = MakeSource(ie24RGB, 10, 10, 4);
  auto dest = MakeDest(20, 20, 5), expected = MakeDest(20, 20, 5);
  src->RenderToTIEBitmap(dest.get(), 0, 0, 10, 10, 0, 0, 10, 10, 255, rfTriangle, iboCopy);
  src->RenderToTIEBitmap(expected.get(), 0, 0, 10, 10, 0, 0, 10, 10, 255, rfNone, iboCopy);
  EXPECT_EQ(Snapshot(*dest), Snapshot(*expected));
  // The destinations can be used again: the check above found them equal, and the next drawings
  // cover all 20 x 20 pixels.
  auto pal = MakeSource(ie8p, 10, 10, 4);
  pal->RenderToTIEBitmap(dest.get(), 0, 0, 20, 20, 0, 0, 10, 10, 255, rfTriangle, iboCopy);
  pal->RenderToTIEBitmap(expected.get(), 0, 0, 20, 20, 0, 0, 10, 10, 255, rfNone, iboCopy);
  EXPECT_EQ(Snapshot(*dest), Snapshot(*expected));
}

TEST(Render, FilteredStretchRectTo) {
  struct Case {
    TIEPixelFormat pf;
    TResampleFilter f;
    int sw, sh, dw, dh;
    bool alpha;
  } cases[] = {
      {ie24RGB, rfLanczos3, 6, 5, 11, 9, false}, {ie24RGB, rfBilinear, 12, 10, 5, 4, true},
      {ie8p, rfTriangle, 6, 5, 11, 9, false},    {ie8g, rfBSpline, 12, 10, 7, 4, false},
      {ie1g, rfTriangle, 12, 10, 5, 4, false},   {ie1g, rfProjectWB, 12, 10, 5, 4, false},
      {ie1g, rfTriangle, 4, 4, 12, 10, false},   {ie1g, rfProjectBW, 4, 4, 12, 10, false},
  };
  for (const Case& c : cases) {
    auto src = MakeSource(c.pf, 14, 12, 21);
    if (c.alpha) RandomAlpha(*src, 8);
    auto dest = MakeDest(14, 12, 9);
    src->StretchRectTo(dest.get(), 2, 1, c.dw, c.dh, 1, 2, c.sw, c.sh, c.f, 90);
    // Here a reduced 1-bit image without alpha always becomes grey.
    const bool grey = c.pf == ie1g && c.sw >= c.dw && !c.alpha;
    auto t = Resampled(*src, 1, 2, c.sw, c.sh, c.dw, c.dh, c.f, c.alpha, grey);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x) {
        // An enlarged projection stays 1 bit, so its pixels are bits to be widened to 0 or 255 and
        // cannot be read as three bytes.
        const BGR want = t->PixelFormat() == ie1g ? Shown(*t, x, y) : At(*t, x, y);
        ASSERT_EQ(At(*dest, x + 2, y + 1), want) << "format " << int(c.pf) << " at " << x << "," << y;
        // The stretch does not mix colours. It stores the filtered pixel as it is and puts the
        // smaller of 90 and the resampled alpha into the destination's alpha channel.
        const int a = c.alpha ? std::min(90, int(t->AlphaChannel()->GetPixel8(x, y))) : 90;
        ASSERT_EQ(dest->AlphaChannel()->GetPixel8(x + 2, y + 1), a) << "format " << int(c.pf);
      }
    EXPECT_EQ(dest->AlphaChannel()->GetPixel8(0, 0), 255) << "outside the drawn range";
  }
}

TEST(Render, StretchRectToWritesTheAlphaChannel) {
  auto src = MakeSource(ie24RGB, 4, 4, 8);
  auto dest = MakeDest(10, 10, 9);
  src->StretchRectTo(dest.get(), 1, 1, 8, 8, 0, 0, 4, 4, rfNone, 77);
  EXPECT_EQ(At(*dest, 1, 1), At(*src, 0, 0));
  EXPECT_EQ(At(*dest, 8, 8), At(*src, 3, 3));
  EXPECT_EQ(dest->AlphaChannel()->GetPixel8(5, 5), 77);
  EXPECT_EQ(dest->AlphaChannel()->GetPixel8(0, 0), 255) << "outside the drawn range";
  // Only the diagonal is set, to 0, 60, 120 and 180; the other pixels keep the channel's 255. At
  // double size (2, 2) reads the 60, while (7, 7) reads 180 and (7, 0) reads 255, both capped at
  // 100.
  for (int i = 0; i < 4; ++i) src->AlphaChannel()->SetPixel8(i, i, uint8_t(i * 60));
  src->AlphaChannel()->Full = false;
  auto d2 = MakeDest(8, 8, 9);
  src->StretchRectTo(d2.get(), 0, 0, 8, 8, 0, 0, 4, 4, rfNone, 100);
  EXPECT_EQ(d2->AlphaChannel()->GetPixel8(2, 2), 60);
  EXPECT_EQ(d2->AlphaChannel()->GetPixel8(7, 7), 100) << "capped";
  EXPECT_EQ(d2->AlphaChannel()->GetPixel8(7, 0), 100);
  // Other formats draw their grey levels or colours as the renderers do
  // (StretchRectToDrawsEveryFormat holds the cases).
  auto g = std::make_unique<TIEBitmap>(4, 4, ie8g);
  g->SetPixel8(3, 3, 201);
  auto d3 = MakeDest(4, 4, 9);
  g->StretchRectTo(d3.get(), 0, 0, 4, 4, 0, 0, 4, 4, rfNone, 9);
  EXPECT_EQ(At(*d3, 3, 3), (BGR{201, 201, 201}));
  EXPECT_EQ(d3->AlphaChannel()->GetPixel8(3, 3), 9);
}

// The unfiltered stretch of every pixel format shows each source pixel as
// the renderers show it (palette colours for ie8p: a palette picture once
// left the destination as it was, black on a fresh one), at the source
// position that the 14-bit steps give; columns and rows outside the drawn
// range keep their pixels.
TEST(Render, StretchRectToDrawsEveryFormat) {
  const FormatCase formats[] = {{ie1g, "ie1g"},   {ie8g, "ie8g"},     {ie8p, "ie8p"},
                                {ie16g, "ie16g"}, {ie24RGB, "ie24RGB"}, {ie32f, "ie32f"},
                                {ieCMYK, "ieCMYK"}, {ieCIELab, "ieCIELab"}, {ieRGB48, "ieRGB48"}};
  for (const FormatCase& f : formats) {
    SCOPED_TRACE(f.name);
    auto src = MakeSource(f.pf, 7, 5, 40 + f.pf);
    // 7 x 5 onto 10 x 8 from (1, 1): steps Trunc(7 / 10 * 16384) = 11468 and
    // Trunc(5 / 8 * 16384) = 10240; the drawn range stops at the right edge.
    auto dest = MakeDest(10, 9, 5);
    const auto before = Snapshot(*dest);
    src->StretchRectTo(dest.get(), 1, 1, 10, 8, 0, 0, 7, 5, rfNone, 255);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 10; ++x) {
        // The rectangle starts at (1, 1) and reaches past the right edge, so just the first column
        // and the first row lie outside it.
        if (x < 1 || y < 1) {
          ASSERT_EQ(At(*dest, x, y), before[size_t(y)][size_t(x)]) << x << "," << y;
          continue;
        }
        // The last column, x = 9, gives 8 * 11468 >> 14 = 5, so source column 6 is not shown. The
        // last row gives 7 * 10240 >> 14 = 4.
        const int c = ((x - 1) * 11468) >> 14, r = ((y - 1) * 10240) >> 14;
        ASSERT_EQ(At(*dest, x, y), Shown(*src, c, r)) << x << "," << y;
      }
  }
  // A palette picture 1:1: the colours of its entries, not black.
  TIEBitmap pal(2, 1, ie8p);
  pal.SetPaletteEntry(0, {10, 20, 30});
  pal.SetPaletteEntry(1, {200, 150, 100});
  // The pixels use the entries in reverse order, so drawing by position instead of by index would
  // show.
  pal.SetPixel8(0, 0, 1);
  pal.SetPixel8(1, 0, 0);
  TIEBitmap black;
  PrepareStorage(black, Storage::Memory);  // a destination keeps its rows in memory
  black.Allocate(2, 1, ie24RGB);
  black.Fill(0);
  pal.StretchRectTo(&black, 0, 0, 2, 1, 0, 0, 2, 1, rfNone, 255);
  EXPECT_EQ(At(black, 0, 0), (BGR{200, 150, 100}));
  EXPECT_EQ(At(black, 1, 0), (BGR{10, 20, 30}));
}

TEST(Render, WholeImageTests) {
  TIEBitmap empty;
  // A bitmap without pixels counts as all zero.
  EXPECT_TRUE(empty.IsAllZero());
  TIEBitmap a(5, 3, ie8g);
  a.Fill(255);
  a.SyncFull();
  EXPECT_TRUE(a.Full);
  // The very last pixel is changed, so a scan that stopped short of the end would still call the
  // picture full.
  a.SetPixel8(4, 2, 254);
  a.SyncFull();
  EXPECT_FALSE(a.Full);
  a.Fill(0);
  EXPECT_TRUE(a.IsAllZero());
  a.SetPixel8(2, 1, 1);
  EXPECT_FALSE(a.IsAllZero());
}

}  // namespace render_test_cpp
