// The main window's colour adjustments, its sharpening, the frame effects
// run in (24-bit copy, layer transparency kept), the effect dispatcher and
// the Effects menu commands.
#include "app/Marbla.h"
#include "app/PostUnit.h"
#include "app/SetaTrans.h"
#include "app/SprayUnit.h"
#include "app/WaveUnit.h"
#include "gfx32/Gfx32_Filters.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Parallel.h"
#include "tests/app/EffectsTestUtil.h"

// The row conversions' processor paths, each checked on its own below
// against the plain loop, whatever path the machine would choose.
namespace mainuniteffects_cpp {
void RowTo24Plain(const TColor32* S, uint8_t* D, int32_t W);
void RowFrom24Plain(const uint8_t* S, TColor32* D, int32_t W);
#if defined(__x86_64__) && defined(__GNUC__)
void RowTo24Ssse3(const TColor32* S, uint8_t* D, int32_t W);
void RowFrom24Ssse3(const uint8_t* S, TColor32* D, int32_t W);
void RowTo24Vbmi(const TColor32* S, uint8_t* D, int32_t W);
void RowFrom24Vbmi(const uint8_t* S, TColor32* D, int32_t W);
void RowTo24Uncached(const TColor32* S, uint8_t* D, int32_t W);
void RowFrom24Uncached(const uint8_t* S, TColor32* D, int32_t W);
#endif
}  // namespace mainuniteffects_cpp

using namespace apptest;
using namespace effectstest;

namespace effects_test {

class Effects : public AppTest {
 protected:
  // A patterned, opaque background marked clean.
  void Document(int32_t W, int32_t H, uint8_t Alpha = 255) {
    FillPattern(F->ImgView->Bitmap(), W, H, Alpha);
    F->ImgView->Changed();
    F->ModifiedFlag = 100;
  }
  // A half-transparent bitmap layer over the document, selected.
  TBitmapLayer* HalfTransparentLayer(int32_t W, int32_t H) {
    auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
    FillPattern(l->Bitmap(), W, H, 255, 7);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t a = uint32_t((x * 37 + y * 11) % 256);
        l->Bitmap()->SetPixel(x, y, (l->Bitmap()->GetPixel(x, y) & 0xFFFFFF) | a << 24);
      }
    l->Bitmap()->SetDrawMode(dmBlend);
    l->SetLocation(TFloatRectRec{0, 0, float(W), float(H)});
    F->SelectLayer(l);
    return l;
  }
};

// One channel value through each adjustment; alpha stays.
TEST(Adjustments, ChannelValuesFollowTheirFormulas) {
  struct Case {
    const char* What;
    std::function<void(TBitmap32*)> Run;
    TColor32 In, Out;
  };
  const Case cases[] = {
      {"brightness +100 on 200", [](TBitmap32* b) { TMainForm::AdjustBrightness(b, 100); }, 0x80C8C8C8, 0x80FFFFFF},
      // -20000 div 255 truncates toward zero: -78, not -79.
      {"brightness -100 on 200", [](TBitmap32* b) { TMainForm::AdjustBrightness(b, -100); }, 0x80C8C8C8, 0x807A7A7A},
      {"brightness 0", [](TBitmap32* b) { TMainForm::AdjustBrightness(b, 0); }, 0x10C80A01, 0x10C80A01},
      {"contrast 255 on 127, 128, 0", [](TBitmap32* b) { TMainForm::AdjustContrast(b, 255); }, 0x407F8000,
       0x407F8100},
      {"contrast 255 on 200", [](TBitmap32* b) { TMainForm::AdjustContrast(b, 255); }, 0xFFC8C8C8, 0xFFFFFFFF},
      // d = |127 - v| * -100 div 255: 50 gives -30 (toward zero), so 80; 200 gives -28, so 172.
      {"contrast -100 on 50 and 200", [](TBitmap32* b) { TMainForm::AdjustContrast(b, -100); }, 0xFF32C832,
       0xFF50AC50},
      {"quality (10, 0, 0) on red 100", [](TBitmap32* b) { TMainForm::BalanceColorsQuality(b, 10, 0, 0); },
       0xFF646464, 0xFF6B6464},
      {"quality (0, -50, 50) on 200", [](TBitmap32* b) { TMainForm::BalanceColorsQuality(b, 0, -50, 50); },
       0xFFC8C8C8, 0xFFC87AFF},
      {"fast (0, 100, 0) on grey 100", [](TBitmap32* b) { TMainForm::BalanceColorsFast(b, 0, 100, 0); }, 0xFF646464,
       0xFF64C864},
      {"fast (0, 100, 0) on green 200", [](TBitmap32* b) { TMainForm::BalanceColorsFast(b, 0, 100, 0); },
       0xFF64C864, 0xFF64FF64},
      {"fast (-50, 0, 30) on 20", [](TBitmap32* b) { TMainForm::BalanceColorsFast(b, -50, 0, 30); }, 0x33141414,
       0x33001432},
  };
  for (const Case& c : cases) {
    TBitmap32 b;
    b.SetSize(3, 2);
    b.ClearWith(c.In);
    c.Run(&b);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel(x, y), c.Out) << c.What << std::hex << " got " << b.GetPixel(x, y);
  }
}

// Every channel value through each adjustment on a picture of over two
// million pixels (its rows are worked in bands, sixteen pixels at a time
// with a shorter tail), checked pixel by pixel against the formulas; the
// one-pass variants leave their source as it was and give the pixels of
// a copy adjusted in place.
TEST(Adjustments, EveryValueOfALargePictureFollowsTheFormulas) {
  const int32_t w = 2063, h = 1020;
  TBitmap32 source;
  source.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      source.SetPixel(x, y, uint32_t((x ^ y) & 255) << 24 | uint32_t((x * 13 + y * 5 + 17) & 255) << 16 |
                                uint32_t((x * 7 + y * 3) & 255) << 8 | uint32_t((x + y) & 255));
  auto clamp = [](int64_t v) { return int64_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  auto bright = [&](int64_t a) { return [=](int64_t v) { return clamp(v + a * v / 255); }; };
  auto contrast = [&](int64_t a) {
    return [=](int64_t v) {
      const int64_t d = std::abs(127 - v) * a / 255;
      return clamp(v > 127 ? v + d : v - d);
    };
  };
  auto quality = [&](int64_t a) { return [=](int64_t v) { return clamp(v + v * 2 * a / 255); }; };
  auto fast = [&](int64_t a) { return [=](int64_t v) { return clamp(v + a); }; };
  using F = std::function<int64_t(int64_t)>;
  auto then = [](F a, F b) { return F([=](int64_t v) { return b(a(v)); }); };
  struct Case {
    const char* What;
    std::function<void(TBitmap32* Source, TBitmap32* Target)> Run;
    F R, G, B;
  };
  const Case cases[] = {
      {"brightness 100", [](TBitmap32*, TBitmap32* t) { TMainForm::AdjustBrightness(t, 100); }, bright(100),
       bright(100), bright(100)},
      {"brightness -57", [](TBitmap32*, TBitmap32* t) { TMainForm::AdjustBrightness(t, -57); }, bright(-57),
       bright(-57), bright(-57)},
      {"contrast 255", [](TBitmap32*, TBitmap32* t) { TMainForm::AdjustContrast(t, 255); }, contrast(255),
       contrast(255), contrast(255)},
      {"contrast -100", [](TBitmap32*, TBitmap32* t) { TMainForm::AdjustContrast(t, -100); }, contrast(-100),
       contrast(-100), contrast(-100)},
      {"quality (10, -33, 50)", [](TBitmap32*, TBitmap32* t) { TMainForm::BalanceColorsQuality(t, 10, -33, 50); },
       quality(10), quality(-33), quality(50)},
      {"fast (-50, 0, 30)", [](TBitmap32*, TBitmap32* t) { TMainForm::BalanceColorsFast(t, -50, 0, 30); },
       fast(-50), fast(0), fast(30)},
      {"quality (0, 20, -40) from the source",
       [](TBitmap32* s, TBitmap32* t) { TMainForm::BalanceColorsFrom(s, t, 0, 20, -40, true); }, quality(0),
       quality(20), quality(-40)},
      {"fast (45, -20, 0) from the source",
       [](TBitmap32* s, TBitmap32* t) { TMainForm::BalanceColorsFrom(s, t, 45, -20, 0, false); }, fast(45),
       fast(-20), fast(0)},
      {"brightness 60 then contrast 150 from the source",
       [](TBitmap32* s, TBitmap32* t) { TMainForm::AdjustBrightnessContrastFrom(s, t, 60, 150, true); },
       then(bright(60), contrast(150)), then(bright(60), contrast(150)), then(bright(60), contrast(150))},
      {"contrast 150 then brightness 60 from the source",
       [](TBitmap32* s, TBitmap32* t) { TMainForm::AdjustBrightnessContrastFrom(s, t, 60, 150, false); },
       then(contrast(150), bright(60)), then(contrast(150), bright(60)), then(contrast(150), bright(60))},
  };
  for (const Case& c : cases) {
    TBitmap32 kept, target;
    kept.Assign(&source);
    // The one-pass variants write into a target of the same size that
    // holds another picture; the others adjust a copy in place.
    target.SetSize(w, h);
    target.ClearWith(0x12345678);
    if (std::string(c.What).find("source") == std::string::npos) target.Assign(&source);
    c.Run(&kept, &target);
    ASSERT_TRUE(SameBits(&kept, &source)) << c.What;
    int32_t wrong = 0;
    for (int32_t y = 0; y < h && wrong < 5; ++y)
      for (int32_t x = 0; x < w && wrong < 5; ++x) {
        const TColor32 v = source.GetPixel(x, y);
        const TColor32 want = (v & 0xFF000000u) | uint32_t(c.R((v >> 16) & 255)) << 16 |
                              uint32_t(c.G((v >> 8) & 255)) << 8 | uint32_t(c.B(v & 255));
        if (target.GetPixel(x, y) != want) {
          ++wrong;
          ADD_FAILURE() << c.What << " at " << x << "," << y << std::hex << ": " << target.GetPixel(x, y)
                        << " for " << v << ", want " << want;
        }
      }
  }
}

// The sharpened value of one channel, from the text of the formula.
int SharpenedChannel(int v, int s5, double alpha) {
  const long long ai = std::llround(alpha * 65536), bi = Round(double(float((alpha - 1) / 5)) * 65536);
  const long long r = ((v * ai + 32767) >> 16) - ((s5 * bi + 32767) >> 16);
  return int(r < 0 ? 0 : r > 255 ? 255 : r);
}

TEST(Sharpen, UniformPicturesStayAndOnlyInnerPixelsChange) {
  // A uniform picture is its own result at Alpha 2, whatever its value.
  for (TColor32 c : {0xFF000000u, 0xFF010101u, 0xFF7F3A10u, 0xFFFFFFFFu}) {
    TBitmap32 p;
    p.SetSize(6, 5);
    p.ClearWith(c);
    TBitmap s, d;
    s.Assign(&p);
    TMainForm::SharpenBitmap(&s, &d, 2);
    TBitmap32 r;
    r.Assign(&d);
    EXPECT_TRUE(SameBits(&p, &r)) << std::hex << c << " " << FirstDifference(&p, &r);
  }
  // 3 x 3 and 5 x 4: the border is copied, the inner pixels follow the formula.
  for (auto [w, h, alpha] : {std::tuple{3, 3, 5.0f}, std::tuple{5, 4, 3.0f}, std::tuple{4, 3, 2.5f}}) {
    TBitmap32 p;
    FillPattern(&p, w, h);
    TBitmap s, d;
    s.Assign(&p);
    TMainForm::SharpenBitmap(&s, &d, alpha);
    ASSERT_EQ(d.PixelFormat(), pf24bit);
    TBitmap32 r;
    r.Assign(&d);
    ASSERT_EQ(r.Width(), w);
    ASSERT_EQ(r.Height(), h);
    int changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TColor32 got = r.GetPixel(x, y), in = p.GetPixel(x, y);
        if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
          EXPECT_EQ(got, in) << w << "x" << h << " border " << x << "," << y;
          continue;
        }
        for (int sh : {0, 8, 16}) {
          auto ch = [&](int xx, int yy) { return int(p.GetPixel(xx, yy) >> sh & 0xFF); };
          const int s5 = ch(x, y) + ch(x - 1, y) + ch(x + 1, y) + ch(x, y - 1) + ch(x, y + 1);
          EXPECT_EQ(int(got >> sh & 0xFF), SharpenedChannel(ch(x, y), s5, alpha))
              << w << "x" << h << " at " << x << "," << y << " shift " << sh;
        }
        changed += got != in;
      }
    EXPECT_GT(changed, 0) << w << "x" << h;
  }
}

TEST(Sharpen, AssertionsNameTheirCondition) {
  struct Case {
    int W, H;
    float Alpha;
    const char* Text;
  };
  const Case cases[] = {{2, 3, 2, "Bitmap must be at least 3x3"}, {3, 2, 2, "Bitmap must be at least 3x3"},
                        {0, 0, 2, "Bitmap must be at least 3x3"}, {3, 3, 1, "Alpha must be >1 and <6"},
                        {3, 3, 6, "Alpha must be >1 and <6"},     {3, 3, -2, "Alpha must be >1 and <6"}};
  for (const Case& c : cases) {
    TBitmap32 p;
    p.SetSize(c.W, c.H);
    TBitmap s, d;
    s.Assign(&p);
    try {
      TMainForm::SharpenBitmap(&s, &d, c.Alpha);
      ADD_FAILURE() << c.W << "x" << c.H << " alpha " << c.Alpha << " passed";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(std::string(e.Message).rfind(c.Text, 0), 0u) << e.Message;
      EXPECT_NE(std::string(e.Message).find("MainUnit"), std::string::npos) << e.Message;
    }
  }
  // Inside the range both ends of the slider pass.
  TBitmap32 p;
  p.SetSize(3, 3);
  TBitmap s, d;
  s.Assign(&p);
  EXPECT_NO_THROW(TMainForm::SharpenBitmap(&s, &d, 5.99f));
}

// The frame's 24-bit copies and the routines that spread their rows (or
// columns, or chains of rows) over the cores give, on a picture large
// enough for several bands and of a width that is no multiple of four,
// exactly what plain loops in order give.
// Widths from 1 to 70 and some longer rows, written at every alignment a
// row can start at, through each path: the same bytes as the plain loop,
// full alpha on the way back, and not a byte written outside the row.
TEST(Rows24, EveryProcessorPathPacksAndSpreadsAsThePlainLoop) {
  namespace m = mainuniteffects_cpp;
  struct Path {
    const char* Name;
    bool Present;
    void (*To)(const TColor32*, uint8_t*, int32_t);
    void (*From)(const uint8_t*, TColor32*, int32_t);
  };
  std::vector<Path> paths = {{"chosen", true, TMainForm::RowTo24, TMainForm::RowFrom24}};
#if defined(__x86_64__) && defined(__GNUC__)
  paths.push_back({"ssse3", cpufeatures::HasSSSE3(), m::RowTo24Ssse3, m::RowFrom24Ssse3});
  paths.push_back({"vbmi", cpufeatures::HasAVX512VBMI(), m::RowTo24Vbmi, m::RowFrom24Vbmi});
  paths.push_back({"uncached", cpufeatures::HasAVX512VBMI(), m::RowTo24Uncached, m::RowFrom24Uncached});
#endif
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  for (int32_t w : {85, 86, 127, 128, 150, 200, 333}) widths.push_back(w);
  constexpr int32_t kMax = 333, kGuard = 64;
  std::vector<TColor32> src(kMax);
  for (int32_t x = 0; x < kMax; ++x) src[size_t(x)] = TColor32(0x12345678u * uint32_t(x + 1) ^ 0x9E3779B9u);
  // Room for the row at any offset within a 64-byte line, and guards.
  alignas(64) static uint8_t bytes[3 * kMax + 3 * kGuard];
  alignas(64) static TColor32 pixels[kMax + 2 * kGuard];
  for (const Path& p : paths) {
    if (!p.Present) continue;
    for (int32_t w : widths)
      for (int32_t offset = 0; offset < 64; offset += (w <= 70 ? 21 : 1)) {
        SCOPED_TRACE(std::string(p.Name) + ", width " + std::to_string(w) + ", offset " + std::to_string(offset));
        std::vector<uint8_t> want(size_t(3 * w));
        m::RowTo24Plain(src.data(), want.data(), w);
        std::memset(bytes, 0xA5, sizeof bytes);
        uint8_t* row = bytes + kGuard + offset;
        p.To(src.data(), row, w);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), row));
        for (uint8_t* b = bytes; b < bytes + sizeof bytes; ++b) {
          if (b < row || b >= row + want.size()) {
            ASSERT_EQ(*b, 0xA5) << "byte " << (b - row) << " outside the row";
          }
        }
        std::vector<TColor32> plain(static_cast<size_t>(w));
        m::RowFrom24Plain(want.data(), plain.data(), w);
        std::fill(std::begin(pixels), std::end(pixels), 0x5A5A5A5Au);
        TColor32* out = pixels + kGuard / 4 + offset / 4;
        p.From(want.data(), out, w);
        for (int32_t x = 0; x < w; ++x) {
          ASSERT_EQ(out[x], plain[size_t(x)]) << "pixel " << x;
          ASSERT_EQ(out[x], src[size_t(x)] | 0xFF000000u) << "pixel " << x;
        }
        for (TColor32* q = pixels; q < std::end(pixels); ++q) {
          if (q < out || q >= out + w) {
            ASSERT_EQ(*q, 0x5A5A5A5Au) << "pixel " << (q - out) << " outside the row";
          }
        }
      }
  }
}

TEST(Bands, BandedRoutinesMatchPlainLoops) {
  constexpr int32_t W = 1203, H = 2700, Row = 3 * W;
  if (RowBandCount(H, W) < 2) GTEST_SKIP() << "one core: no bands";
  ASSERT_GT(RowBandCount(H, W), 1);
  ASSERT_GT(RowBandCount(W, H), 1);
  TBitmap32 p;
  FillPattern(&p, W, H, 0x80);
  // The picture as blue, green, red bytes, rows from the top.
  std::vector<uint8_t> in(size_t(Row) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < 3; ++c) in[size_t(y) * Row + 3 * x + c] = uint8_t(p.GetPixel(x, y) >> (8 * c));
  auto bytesOf = [](TBitmap& b) {
    std::vector<uint8_t> v(size_t(Row) * H);
    for (int32_t y = 0; y < H; ++y) std::memcpy(&v[size_t(y) * Row], b.ScanLine(y), size_t(Row));
    return v;
  };
  auto firstDifference = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return "row " + std::to_string(i / Row) + " byte " + std::to_string(i % Row) + ": " + std::to_string(a[i]) +
               " vs " + std::to_string(b[i]);
    return std::string("equal");
  };
  TBitmap s24;
  TMainForm::CopyTo24(&p, s24);
  ASSERT_EQ(s24.PixelFormat(), pf24bit);
  ASSERT_TRUE(bytesOf(s24) == in) << firstDifference(bytesOf(s24), in);
  {
    TBitmap32 back;
    back.SetSize(5, 5);
    TMainForm::CopyFrom24(s24, &back);
    TBitmap32 opaque;
    opaque.Assign(&p);
    opaque.ResetAlpha();
    EXPECT_TRUE(SameBits(&back, &opaque)) << FirstDifference(&back, &opaque);
  }
  auto run = [&](const std::function<TBitmap*(TBitmap&, TBitmap&)>& Fn) {
    TBitmap s, d;
    TMainForm::CopyTo24(&p, s);
    return bytesOf(*Fn(s, d));
  };
  auto at = [&](std::vector<uint8_t>& v, int32_t x, int32_t y, int32_t c) -> uint8_t& {
    return v[size_t(y) * Row + 3 * x + c];
  };
  {
    SCOPED_TRACE("sharpening");
    std::vector<uint8_t> want = in;
    for (int32_t y = 1; y + 1 < H; ++y)
      for (int32_t x = 1; x + 1 < W; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          const int v = at(in, x, y, c);
          const int s5 = v + at(in, x - 1, y, c) + at(in, x + 1, y, c) + at(in, x, y - 1, c) + at(in, x, y + 1, c);
          at(want, x, y, c) = uint8_t(SharpenedChannel(v, s5, 3.5));
        }
    const std::vector<uint8_t> got = run([](TBitmap& s, TBitmap& d) {
      TMainForm::SharpenBitmap(&s, &d, 3.5f);
      return &d;
    });
    EXPECT_TRUE(got == want) << firstDifference(got, want);
    // In place, every pixel still reads the picture as it was.
    const std::vector<uint8_t> inPlace = run([](TBitmap& s, TBitmap&) {
      TMainForm::SharpenBitmap(&s, &s, 3.5f);
      return &s;
    });
    EXPECT_TRUE(inPlace == want) << firstDifference(inPlace, want);
  }
  for (int32_t a : {1, 3, 7, 600}) {
    SCOPED_TRACE("smoothing " + std::to_string(a));
    // In place, from the top row down and left to right.
    std::vector<uint8_t> want = in;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const int32_t yu = y - a < 0 ? y : y - a, yl = y + a >= H ? y : y + a;
        const int32_t xl = x - a < 0 ? x : x - a, xr = x + a >= W ? x : x + a;
        for (int32_t c = 0; c < 3; ++c)
          at(want, x, y, c) =
              uint8_t((at(want, xl, yu, c) + at(want, xl, yl, c) + at(want, xr, yu, c) + at(want, xr, yl, c)) >> 2);
      }
    const std::vector<uint8_t> got = run([a](TBitmap& s, TBitmap&) {
      DiagonalSmoothEffect(&s, a);
      return &s;
    });
    EXPECT_TRUE(got == want) << firstDifference(got, want);
  }
  // Rows padded to whole words, and rows that form one block (a width of
  // four pixels' multiple).
  for (int32_t w : {W, W - 3}) {
    SCOPED_TRACE("posterize " + std::to_string(w));
    TBitmap32 q;
    FillPattern(&q, w, H);
    TBitmap s, d;
    TMainForm::CopyTo24(&q, s);
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < H; ++y) {
      const auto* r = static_cast<const uint8_t*>(s.ScanLine(y));
      // Halves go to the even multiple.
      for (int32_t i = 0; i < 3 * w; ++i) want.push_back(uint8_t(std::min(255.0, 40 * std::nearbyint(r[i] / 40.0))));
    }
    PosterizeEffect(&s, &d, 40);
    ASSERT_EQ(d.Width(), w);
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < H; ++y) {
      const auto* r = static_cast<const uint8_t*>(d.ScanLine(y));
      got.insert(got.end(), r, r + 3 * w);
    }
    EXPECT_TRUE(got == want) << "byte " << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
  }
  for (int32_t style : {0, 1, 2}) {
    SCOPED_TRACE("wave " + std::to_string(style));
    constexpr int32_t A = 20, Interference = 3;
    // Column x moves down by A plus the offset of column x - 1's angle,
    // gathered from the untouched picture.
    std::vector<uint8_t> want = in;
    const double angle = (Pi / 2) / A;
    for (int32_t x = 0; x < W; ++x) {
      const double t = (x - 1) * angle;
      const double b = x == 0           ? 0
                       : style == 0     ? A * std::sin(t)
                       : style == 1     ? A * std::sin(t) * std::cos(t)
                                        : A * std::sin(t) * std::sin(Interference * angle * (x - 1));
      const int32_t off = int32_t(std::nearbyint(b));
      for (int32_t y = A; y < H; ++y) {
        const int32_t from = y - A - off;
        if (from < A || from > H - 1 - 2 * A) continue;
        for (int32_t c = 0; c < 3; ++c) at(want, x, y, c) = at(in, x, from, c);
      }
    }
    const std::vector<uint8_t> got = run([style](TBitmap& s, TBitmap&) {
      WaveEffect(&s, A, Interference, style);
      return &s;
    });
    EXPECT_TRUE(got == want) << firstDifference(got, want);
  }
}

// The spray of a 24-bit picture takes the generator's draws itself; the
// one of another format goes through Random. Both give the same pixels and
// leave the generator at the same place, for any amount.
TEST(Bands, SprayDrawsAsRandomDoes) {
  for (int32_t amount : {1, 7, 0, -3, 2000000000}) {
    SCOPED_TRACE(amount);
    TBitmap32 p;
    FillPattern(&p, 37, 23);
    TBitmap fast, slow;
    fast.Assign(&p);
    fast.SetPixelFormat(pf24bit);
    slow.Assign(&p);
    slow.SetPixelFormat(pf32bit);
    RandSeed = 12345;
    SprayEffect(&fast, amount);
    const uint32_t after = RandSeed;
    RandSeed = 12345;
    SprayEffect(&slow, amount);
    EXPECT_EQ(after, RandSeed);
    TBitmap32 a, b;
    a.Assign(&fast);
    b.Assign(&slow);
    a.ResetAlpha();
    b.ResetAlpha();
    EXPECT_TRUE(SameBits(&a, &b)) << FirstDifference(&a, &b);
    if (amount == 7) {
      EXPECT_FALSE(SameBits(&a, &p));
    }
  }
}

TEST(Colorize, GreyLevelScalesTheColour) {
  TBitmap32 p;
  p.SetSize(2, 1);
  p.SetPixel(0, 0, 0xFF306090);  // sum 48 + 96 + 144 = 288
  p.SetPixel(1, 0, 0xFFFFFFFF);
  TBitmap b;
  b.Assign(&p);
  TMainForm::ColorizeBitmap(&b, TColor(7847880));  // red 200, green 191, blue 119
  TBitmap32 r;
  r.Assign(&b);
  const double k = 288.0 / 765;
  auto expect = [](double v) { return uint32_t(Round(v)); };
  EXPECT_EQ(r.GetPixel(0, 0), 0xFF000000u | expect(200 * k) << 16 | expect(191 * k) << 8 | expect(119 * k));
  EXPECT_EQ(r.GetPixel(1, 0), 0xFFC8BF77u);
}

// Every dispatcher name on a half-transparent selected layer: the colours
// are the named routine's on a 24-bit copy, the transparency stays but for
// "fractal" and "oval", which leave the layer opaque.
TEST_F(Effects, DispatcherNamesRunTheirRoutineAndKeepTheLayersAlpha) {
  Document(60, 40);
  SprayWin->Value->SetPosition(4);
  Marb->Freq->SetPosition(17);
  Marb->Scal->SetPosition(3);
  Waves->Value->SetPosition(5);
  Waves->Interf->SetPosition(3);
  Waves->Nu->SetItemIndex(2);
  Posta->Value->SetPosition(40);
  struct Case {
    const char* Name;
    std::function<TBitmap*(TBitmap& S, TBitmap& D)> Direct;
    bool Opaque;
  };
  const Case cases[] = {
      {"spray", [](TBitmap& s, TBitmap&) { SprayEffect(&s, 4); return &s; }, false},
      {"textur", [](TBitmap& s, TBitmap& d) { RaindropsEffect(&s, &d, 17, 3); return &d; }, false},
      {"invert", [](TBitmap& s, TBitmap&) { InvertEffect(&s); return &s; }, false},
      {"mosa", [](TBitmap& s, TBitmap&) { MosaicEffect(&s, 2); return &s; }, false},  // Round(160 / 100)
      {"emboss", [](TBitmap& s, TBitmap&) { EmbossEffect(&s); return &s; }, false},
      {"button", [](TBitmap& s, TBitmap&) { BevelEffect(&s, 8, 5); return &s; }, false},
      {"fractal", [](TBitmap& s, TBitmap&) { MandelbrotOverlay(&s, 20); return &s; }, true},
      {"oval", [](TBitmap& s, TBitmap&) { OvalEffect(&s, TColor(0xFF00FF)); return &s; }, true},
      {"ripple_7", [](TBitmap& s, TBitmap&) { RippleEffect(&s, 23); return &s; }, false},
      {"ripple_12", [](TBitmap& s, TBitmap&) { RippleEffect(&s, 13); return &s; }, false},
      {"ripple_24", [](TBitmap& s, TBitmap&) { RippleEffect(&s, 7); return &s; }, false},
      {"wave", [](TBitmap& s, TBitmap&) { WaveEffect(&s, 5, 3, 2); return &s; }, false},
      {"post", [](TBitmap& s, TBitmap& d) { d.SetSize(s.Width(), s.Height()); PosterizeEffect(&s, &d, 40); return &d; }, false},
  };
  for (const Case& c : cases) {
    TBitmapLayer* l = HalfTransparentLayer(160, 40);
    TBitmap32 before, expected, alpha;
    before.Assign(l->Bitmap());
    RandSeed = 99;
    Through24(&before, &expected, c.Direct);
    RandSeed = 99;
    F->EffectDispatcher(c.Name);
    TBitmap32* got = l->Bitmap();
    ASSERT_EQ(got->Width(), 160) << c.Name;
    int changed = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        const TColor32 g = got->GetPixel(x, y), e = expected.GetPixel(x, y), b = before.GetPixel(x, y);
        ASSERT_EQ(g & 0xFFFFFF, e & 0xFFFFFF) << c.Name << " at " << x << "," << y;
        ASSERT_EQ(g >> 24, c.Opaque ? 255u : b >> 24) << c.Name << " alpha at " << x << "," << y;
        changed += (g & 0xFFFFFF) != (b & 0xFFFFFF);
      }
    EXPECT_GT(changed, 0) << c.Name << " changed nothing";
    // The effect's source is the layer as it was.
    EXPECT_TRUE(SameBits(F->EffectSourcePicture.get(), &before)) << c.Name;
    F->SelectLayer(nullptr);
    l->Free();
  }
  // An unknown name leaves the layer, even its transparency, as it was.
  TBitmapLayer* l = HalfTransparentLayer(60, 40);
  TBitmap32 before;
  before.Assign(l->Bitmap());
  F->EffectDispatcher("sprayer");
  EXPECT_TRUE(SameBits(l->Bitmap(), &before));
}

TEST_F(Effects, TheButtonBevelOfAWidePictureStaysOneByteDeep) {
  // 6000 / 20 = 300 does not fit the byte: the bevel is 255 deep, not 44.
  Document(6000, 300);
  TBitmap32 expected;
  Through24(F->ImgView->Bitmap(), &expected, [](TBitmap& s, TBitmap&) {
    BevelEffect(&s, 255, 200);
    return &s;
  });
  F->EffectDispatcher("button");
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &expected)) << FirstDifference(F->ImgView->Bitmap(), &expected);
}

TEST_F(Effects, ASelectedLayerWithoutPictureTakesNoEffectAndNoUndoStep) {
  Document(30, 20);
  TBitmap32 before;
  before.Assign(F->ImgView->Bitmap());
  auto* l = F->ImgView->Layers()->Add<TPositionedLayer>();
  l->SetLocation(TFloatRectRec{0, 0, 10, 10});
  F->SelectLayer(l);
  F->EffectDispatcher("invert");
  F->ApplyGrayscale();
  F->ApplySharpness();
  F->ApplyColorEffect("mona");
  F->N81Click(F);
  F->N87Click(F);
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &before));
  EXPECT_EQ(F->Undo.Kind, "none");
}

// The Effects menu as the user chooses it: every item works on the
// background and leaves one undo step; Undo gives the photo back, Redo the
// effect.
TEST_F(Effects, MenuCommandsUndoAndRedoByteForByte) {
  struct Case {
    TMenuItem* TMainForm::*Item;
    std::function<void(TBitmap32* Expected)> Direct;
  };
  auto via = [](std::function<void(TBitmap& S)> fn) {
    return [fn](TBitmap32* e) {
      Through24(e, e, [&](TBitmap& s, TBitmap&) {
        fn(s);
        return &s;
      });
    };
  };
  const Case cases[] = {
      {&TMainForm::N74, via([](TBitmap& s) {
         TBitmap d;
         TMainForm::SharpenBitmap(&s, &d, 5);
         s.Assign(&d);
       })},
      {&TMainForm::N75, via([](TBitmap& s) { DiagonalSmoothEffect(&s, 1); })},
      {&TMainForm::N31, via([](TBitmap& s) { MosaicEffect(&s, 2); })},  // Round(150 / 100)
      {&TMainForm::N84, via([](TBitmap& s) { InvertEffect(&s); })},
      {&TMainForm::N77, via([](TBitmap& s) { GrayscaleEffect(&s); })},
      {&TMainForm::N111, [&](TBitmap32* e) {
         via([](TBitmap& s) { TMainForm::ColorizeBitmap(&s, TColor(7847880)); })(e);
         TMainForm::AdjustBrightness(e, 150);
       }},
  };
  // A background that is not opaque comes out opaque, as through the frame.
  for (uint8_t alpha : {uint8_t(255), uint8_t(90)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("alpha " + std::to_string(alpha));
      Document(150, 50, alpha);
      TMenuItem* item = F->*c.Item;
      TBitmap32 before, expected;
      before.Assign(F->ImgView->Bitmap());
      expected.Assign(&before);
      c.Direct(&expected);
      ASSERT_TRUE(ChooseMenu(item)) << item->Caption();
      EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &expected))
          << item->Caption() << " " << FirstDifference(F->ImgView->Bitmap(), &expected);
      EXPECT_EQ(F->Undo.Kind, "effect") << item->Caption();
      EXPECT_EQ(F->ModifiedFlag, 777) << item->Caption();
      EXPECT_TRUE(F->EffectSourcePicture->Empty()) << item->Caption();
      EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &expected)) << item->Caption();
      ASSERT_TRUE(ChooseMenu(F->N17));
      EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &before)) << item->Caption() << " undo";
      ASSERT_TRUE(ChooseMenu(F->N18));
      EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &expected)) << item->Caption() << " redo";
    }
  }
}

TEST_F(Effects, ColorizeAppliesTheChosenColourAndCancelChangesNothing) {
  Document(40, 30);
  TBitmap32 before;
  before.Assign(F->ImgView->Bitmap());
  // Cancelled: the picture, the undo step and the modified flag stay.
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Dialog, F->AllColor);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N49));
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &before)) << FirstDifference(F->ImgView->Bitmap(), &before);
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->ModifiedFlag, 100);
  // Confirmed with pure green: colorized, then brightened by 70.
  QueueAnswer([&](TModalRequest&) {
    F->AllColor->Color = TColor(0x00FF00);
    return 1;
  });
  ASSERT_TRUE(ChooseMenu(F->N49));
  TBitmap32 expected;
  Through24(&before, &expected, [](TBitmap& s, TBitmap&) {
    TMainForm::ColorizeBitmap(&s, TColor(0x00FF00));
    return &s;
  });
  TMainForm::AdjustBrightness(&expected, 70);
  EXPECT_TRUE(SameBits(F->ImgView->Bitmap(), &expected)) << FirstDifference(F->ImgView->Bitmap(), &expected);
  EXPECT_EQ(F->Undo.Kind, "effect");
  EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &before));
}

TEST_F(Effects, WithoutADocumentEveryEffectsItemIsDisabledAndWithOneEnabled) {
  F->N40->PopupOpening();
  for (TMenuItem* m : {F->N74, F->N78, F->N75, F->N76, F->N9, F->N31, F->N63, F->N111, F->N84, F->N77, F->N49, F->N34})
    EXPECT_FALSE(m->Enabled()) << m->Caption();
  Document(10, 10);
  F->N40->PopupOpening();
  for (TMenuItem* m : {F->N74, F->N78, F->N75, F->N76, F->N9, F->N31, F->N63, F->N111, F->N84, F->N77, F->N49, F->N34})
    EXPECT_TRUE(m->Enabled()) << m->Caption();
  EXPECT_TRUE(F->LbButton4->Enabled());
}

// The Transparent Color window: the mouse over the selected layer shows
// the pixel under it, a left click makes that colour transparent as one
// undoable step.
TEST_F(Effects, TransparentColorSamplesAndAppliesTheColourUnderTheMouse) {
  Document(40, 30);
  auto* l = F->ImgView->Layers()->Add<TBitmapLayer>();
  l->Bitmap()->SetSize(10, 10);
  l->Bitmap()->ClearWith(0xFF102030);
  l->Bitmap()->FillRect(4, 4, 6, 6, 0xFF405060);
  l->Bitmap()->SetPixel(0, 0, 0x80405060);  // differs only in alpha: not matched
  l->Bitmap()->SetDrawMode(dmBlend);
  // Twice the picture's size: canvas pixel 10 is layer pixel 5.
  l->SetLocation(TFloatRectRec{0, 0, 20, 20});
  F->SelectLayer(l);
  F->N1002Click(F);
  F->N23Click(F);
  EXPECT_TRUE(STC->Visible());
  EXPECT_EQ(F->ImgView->Cursor(), crCross);
  // The canvas point over picture point (10, 10).
  TPoint at(-1, -1);
  for (int32_t y = 0; y < F->ImgView->Height() && at.X < 0; ++y)
    for (int32_t x = 0; x < F->ImgView->Width() && at.X < 0; ++x)
      if (F->ImgView->ControlToBitmap(TPoint(x, y)) == TPoint(10, 10)) at = TPoint(x, y);
  ASSERT_GE(at.X, 0);
  F->ImgViewMouseMove(F->ImgView, {}, at.X, at.Y, nullptr);
  EXPECT_EQ(STC->Panel1->Color(), TColor(0x605040));
  F->ImgViewMouseDown(F->ImgView, mbLeft, {}, at.X, at.Y, nullptr);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 4 && x < 6 && y >= 4 && y < 6;
      EXPECT_EQ(l->Bitmap()->GetPixel(x, y) >> 24, inside ? 0u : 255u) << x << "," << y;
    }
  EXPECT_EQ(F->Undo.Kind, "effect");
  EXPECT_EQ(F->Undo.Target, l->Index());
  ASSERT_TRUE(ChooseMenu(F->N17));
  EXPECT_EQ(l->Bitmap()->GetPixel(4, 4), 0xFF405060u);
  // A right click does nothing; Close hides the window and the cross.
  F->ImgViewMouseDown(F->ImgView, mbRight, {}, at.X, at.Y, nullptr);
  EXPECT_EQ(l->Bitmap()->GetPixel(4, 4), 0xFF405060u);
  STC->Button2->Click();
  Pump();
  EXPECT_FALSE(STC->Visible());
  EXPECT_EQ(F->ImgView->Cursor(), crDefault);
  // With the window closed, a click changes nothing.
  F->ImgViewMouseDown(F->ImgView, mbLeft, {}, at.X, at.Y, nullptr);
  EXPECT_EQ(l->Bitmap()->GetPixel(4, 4), 0xFF405060u);
}

}  // namespace effects_test
