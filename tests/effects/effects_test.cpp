// The effects unit: the kernel table, every effect on small pictures against
// a plain numpy implementation (effects_port.py, run once per test with all
// its cases), and the arguments outside the callers' ranges, which must keep
// every routine inside its bitmaps (the tests run under AddressSanitizer).
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/Effects.h"
#include "app/ByteTable.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

// The byte kernels' ways, each checked on its own below against the plain
// loop, whatever way the machine would choose.
namespace effects_cpp {
void InvertPlain(uint8_t* P, size_t N);
void EmbossPlain(uint8_t* P, const uint8_t* Q, size_t N);
void SmoothPlain(uint8_t* Out, const uint8_t* Up, const uint8_t* Lo, size_t N, ptrdiff_t D);
void LookUpPlain(const uint8_t* S, uint8_t* D, size_t N, const uint8_t* Table);
void AddNoisePlain(uint8_t* P, const int16_t* D, int32_t N, bool Mono);
void ShadePlain(uint8_t* P, size_t N, int32_t Weight, bool Light);
void ColorToAlphaPlain(uint32_t* P, size_t N, uint32_t Color);
void OpaqueCopyPlain(const uint8_t* S, uint32_t* D, size_t N);
#if defined(__x86_64__) && defined(__GNUC__)
void InvertAvx2(uint8_t* P, size_t N);
void EmbossAvx2(uint8_t* P, const uint8_t* Q, size_t N);
void SmoothAvx2(uint8_t* Out, const uint8_t* Up, const uint8_t* Lo, size_t N, ptrdiff_t D);
void LookUpVbmi(const uint8_t* S, uint8_t* D, size_t N, const uint8_t* Table);
void AddNoiseSsse3(uint8_t* P, const int16_t* D, int32_t N, bool Mono);
void ShadeAvx2(uint8_t* P, size_t N, int32_t Weight, bool Light);
void ColorToAlphaAvx2(uint32_t* P, size_t N, uint32_t Color);
void OpaqueCopyAvx2(const uint8_t* S, uint32_t* D, size_t N);
void LookUpStepsAvx2(const uint8_t* S, uint8_t* D, size_t N, const bytetable::TTableSteps& T, const uint8_t* Table);
#endif
}  // namespace effects_cpp

namespace effects_test {

// A picture as rows from the top, blue, green, red.
struct Pic {
  int W = 0, H = 0;
  std::vector<uint8_t> D;
  bool operator==(const Pic&) const = default;
  uint8_t* At(int x, int y) { return &D[(static_cast<size_t>(y) * W + x) * 3]; }
};

Pic Noise(int w, int h, uint32_t seed) {
  Pic p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (uint8_t& b : p.D) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return p;
}

std::unique_ptr<TBitmap> Make(const Pic& p, TPixelFormat format = pf24bit) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(p.W, p.H);
  for (int y = 0; y < p.H; ++y)
    std::copy_n(&p.D[static_cast<size_t>(y) * p.W * 3], p.W * 3, static_cast<uint8_t*>(b->ScanLine(y)));
  if (format != pf24bit) b->SetPixelFormat(format);
  return b;
}

Pic Read(TBitmap* b) {
  Pic p{b->Width(), b->Height(), {}};
  if (b->PixelFormat() != pf24bit) {
    // Colours through the canvas, for other formats.
    for (int y = 0; y < p.H; ++y)
      for (int x = 0; x < p.W; ++x) {
        const TColor c = b->Canvas()->Pixels(x, y);
        p.D.insert(p.D.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      }
    return p;
  }
  for (int y = 0; y < p.H; ++y) {
    const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
    p.D.insert(p.D.end(), row, row + p.W * 3);
  }
  return p;
}

std::string Hex(const Pic& p) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : p.D) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

Pic FromHex(int w, int h, const std::string& s) {
  Pic p{w, h, {}};
  for (size_t i = 0; i + 1 < s.size(); i += 2) p.D.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return p;
}

// One effect call: the routine's name (as the port knows it) and its
// arguments as text (Scale of the raindrops is a real number).
struct Case {
  std::string Name;
  std::vector<std::string> Args;
  Pic In;
  uint32_t Seed = 0;
};

int Arg(const Case& c, size_t i) { return std::stoi(c.Args.at(i)); }

// Runs the routine on a 24-bit bitmap made from c.In; returns the picture
// and leaves the generator's seed in RandSeed.
Pic Apply(const Case& c) {
  auto b = Make(c.In);
  RandSeed = c.Seed;
  const std::string& n = c.Name;
  if (n == "colornoise") ColorNoiseEffect(b.get(), Arg(c, 0));
  else if (n == "mononoise") MonoNoiseEffect(b.get(), Arg(c, 0));
  else if (n == "grayscale") GrayscaleEffect(b.get());
  else if (n == "raindrops") {
    TBitmap dst;
    RaindropsEffect(b.get(), &dst, Arg(c, 0), std::stold(c.Args.at(1)));
    return Read(&dst);
  } else if (n == "smooth") DiagonalSmoothEffect(b.get(), Arg(c, 0));
  else if (n == "spray") SprayEffect(b.get(), Arg(c, 0));
  else if (n == "mosaic") MosaicEffect(b.get(), Arg(c, 0));
  else if (n == "wave") WaveEffect(b.get(), Arg(c, 0), Arg(c, 1), Arg(c, 2));
  else if (n == "fill") MandelbrotFill(b.get(), Arg(c, 0));
  else if (n == "overlay") MandelbrotOverlay(b.get(), Arg(c, 0));
  else if (n == "emboss") EmbossEffect(b.get());
  else if (n == "invert") InvertEffect(b.get());
  else if (n == "ripple") RippleEffect(b.get(), Arg(c, 0));
  else if (n == "posterize") {
    TBitmap dst;
    PosterizeEffect(b.get(), &dst, Arg(c, 0));
    return Read(&dst);
  } else if (n == "bevel") BevelEffect(b.get(), static_cast<uint8_t>(Arg(c, 0)), Arg(c, 1));
  else ADD_FAILURE() << "no routine " << n;
  return Read(b.get());
}

bool HaveNumpy() {
  static const bool have = vtest::HavePythonModules({"numpy"});
  return have;
}

struct Reference {
  Pic Out;
  uint32_t Seed = 0;
};

// All cases through the port in one run.
std::vector<Reference> Port(const std::vector<Case>& cases) {
  std::string input;
  for (const Case& c : cases) {
    input += c.Name + " " + std::to_string(c.In.W) + " " + std::to_string(c.In.H) + " " + std::to_string(c.Seed);
    for (const std::string& a : c.Args) input += " " + a;
    input += " " + Hex(c.In) + "\n";
  }
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/effects/effects_port.py";
  const vtest::CommandResult r = vtest::RunCommand("/usr/bin/python3 " + vtest::ShellQuote(script), 600000,
                                                   std::vector<uint8_t>(input.begin(), input.end()));
  std::vector<Reference> out;
  if (!r.Ok()) {
    ADD_FAILURE() << "the numpy port failed: " << r.Stderr;
    return out;
  }
  std::istringstream lines(std::string(r.Stdout.begin(), r.Stdout.end()));
  for (const Case& c : cases) {
    std::string hex;
    uint32_t seed = 0;
    lines >> hex >> seed;
    out.push_back({FromHex(c.In.W, c.In.H, hex), seed});
  }
  return out;
}

std::string Describe(const Case& c) {
  std::string s = c.Name + "(";
  for (size_t i = 0; i < c.Args.size(); ++i) s += (i ? ", " : "") + c.Args[i];
  return s + ") on " + std::to_string(c.In.W) + " x " + std::to_string(c.In.H);
}

// Compares every case with the port: pixels and the generator's seed after
// the call (the number of draws).
void ExpectLikePort(const std::vector<Case>& cases) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  const std::vector<Reference> ref = Port(cases);
  ASSERT_EQ(ref.size(), cases.size());
  int failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 10; ++i) {
    const Pic got = Apply(cases[i]);
    const bool same = got == ref[i].Out && RandSeed == ref[i].Seed;
    if (!same) ++failures;
    EXPECT_EQ(got, ref[i].Out) << Describe(cases[i]) << "\n ours " << Hex(got) << "\n port " << Hex(ref[i].Out);
    EXPECT_EQ(RandSeed, ref[i].Seed) << Describe(cases[i]) << ": a different number of draws";
  }
}

const std::pair<int, int> kSizes[] = {{3, 3}, {4, 5}, {5, 4}, {9, 7}, {7, 9}, {1, 1}, {6, 2}, {2, 6}};

// Every size with every argument list.
void AddCases(std::vector<Case>& cases, const std::string& name, const std::vector<std::vector<std::string>>& argLists,
              uint32_t seed = 1) {
  for (const auto& args : argLists)
    for (auto [w, h] : kSizes) {
      cases.push_back({name, args, Noise(w, h, seed), seed * 2654435761u});
      ++seed;
    }
}

// ---------------------------------------------------------------------------

TEST(Effects, KernelTableAndValues) {
  const struct {
    const char* Name;
    float (*Kernel)(float);
    float Support;
  } table[] = {{"Box", BoxKernel, 0.5f},           {"Triangle", TriangleKernel, 1.0f},
               {"Hermite", HermiteKernel, 1.0f},   {"Bell", BellKernel, 1.5f},
               {"B-Spline", BSplineKernel, 2.0f},  {"Lanczos3", Lanczos3Kernel, 3.0f},
               {"Mitchell", MitchellKernel, 2.0f}};
  for (int i = 0; i < ResampleKernelCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(ResampleKernels[i].Name, table[i].Name);
    EXPECT_EQ(ResampleKernels[i].Kernel, table[i].Kernel);
    EXPECT_EQ(ResampleKernels[i].Support, table[i].Support);
    // Zero at and beyond the support on both sides (the box keeps +0.5).
    for (float x : {table[i].Support, table[i].Support + 0.25f, 7.0f}) {
      if (i != 0 || x != 0.5f) {
        EXPECT_EQ(table[i].Kernel(x), 0.0f) << table[i].Name << " at " << x;
      }
      EXPECT_EQ(table[i].Kernel(-x), 0.0f) << table[i].Name << " at " << -x;
    }
  }
  // The pinned values, then points inside each piece against the formulas in
  // double precision.
  const struct {
    float (*Kernel)(float);
    float X;
    double Want;
  } values[] = {
      {BoxKernel, 0.5f, 1},          {BoxKernel, -0.5f, 0},        {BoxKernel, 0, 1},
      {BoxKernel, -0.49f, 1},        {BoxKernel, 0.51f, 0},        {NormalizedSinc, 0, 1},
      {Lanczos3Kernel, 3, 0},        {Lanczos3Kernel, -3, 0},      {BellKernel, 0.5f, 0.5},
      {BellKernel, 0, 0.75},         {BellKernel, -1, 0.125},      {BellKernel, 1.5f, 0},
      {HermiteKernel, 0.5f, 0.5},    {HermiteKernel, -0.25f, 0.84375}, {HermiteKernel, 1, 0},
      {BSplineKernel, 0, 2.0 / 3},   {BSplineKernel, 1, 1.0 / 6},  {BSplineKernel, -1.5f, 0.125 / 6},
      {BSplineKernel, 0.5f, 0.0625 - 0.25 + 2.0 / 3},
      {MitchellKernel, 0, 8.0 / 9},  {MitchellKernel, 1, 1.0 / 18}, {MitchellKernel, -0.5f, (7 * 0.125 - 3 + 16.0 / 3) / 6},
      {MitchellKernel, 1.5f, (-7.0 / 3 * 3.375 + 27 - 30 + 32.0 / 3) / 6},
      {TriangleKernel, 0.25f, 0.75}, {TriangleKernel, -0.75f, 0.25}, {TriangleKernel, 1, 0},
      {NormalizedSinc, 0.5f, 2 / Pi}, {NormalizedSinc, -1.5f, -1 / (1.5 * Pi)}, {NormalizedSinc, 1, 0},
      {Lanczos3Kernel, 1.5f, std::sin(1.5 * Pi) / (1.5 * Pi) * std::sin(0.5 * Pi) / (0.5 * Pi)},
      {Lanczos3Kernel, -0.5f, std::sin(0.5 * Pi) / (0.5 * Pi) * std::sin(Pi / 6) / (Pi / 6)},
  };
  for (const auto& v : values) EXPECT_NEAR(v.Kernel(v.X), v.Want, 2e-7) << "at " << v.X;
  // The stored single-precision steps: exact single values where pinned.
  EXPECT_EQ(BSplineKernel(0), 2.0f / 3.0f);
  EXPECT_EQ(MitchellKernel(0), (16.0f / 3.0f) / 6.0f);
}

TEST(Effects, ClampToByte) {
  const struct {
    int32_t In;
    int Want;
  } cases[] = {{-5, 0}, {300, 255}, {128, 128}, {0, 0}, {255, 255}, {256, 255}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 255}};
  for (const auto& c : cases) EXPECT_EQ(ClampToByte(c.In), c.Want) << c.In;
}

TEST(Effects, EscapeCount) {
  EXPECT_EQ(MandelbrotEscapeCount(0, 0), 65);
  EXPECT_EQ(MandelbrotEscapeCount(2, 0), 1);     // 2^2 = 4 at once
  EXPECT_EQ(MandelbrotEscapeCount(1, 0), 2);     // 1, then 2: |z|^2 = 4 stops
  EXPECT_EQ(MandelbrotEscapeCount(-2, 0), 1);    // -2 at once
  EXPECT_EQ(MandelbrotEscapeCount(-1.9L, 0), 65);  // -1.9, 1.71, 1.02.., stays on the real line inside
  EXPECT_EQ(MandelbrotEscapeCount(0, 1), 65);    // i, -1+i, -i, -1+i, ... cycles
  EXPECT_EQ(MandelbrotEscapeCount(0.5L, 0), 5);  // 0.5, 0.75, 1.0625, 1.6289.., 3.153..
}

// The routines that draw random numbers, with the generator reproduced.
TEST(Effects, RandomEffectsLikePort) {
  std::vector<Case> cases;
  AddCases(cases, "colornoise", {{"1"}, {"2"}, {"7"}, {"70"}, {"255"}, {"600"}, {"0"}});
  AddCases(cases, "mononoise", {{"1"}, {"3"}, {"60"}, {"255"}, {"511"}, {"0"}}, 100);
  AddCases(cases, "spray", {{"1"}, {"2"}, {"3"}, {"7"}, {"9"}, {"0"}, {"40"}}, 200);
  // Rows long enough for the vector way of the sums.
  for (auto [w, h] : {std::pair{61, 7}, {130, 3}})
    for (const char* name : {"colornoise", "mononoise"})
      for (const char* a : {"70", "600"}) cases.push_back({name, {a}, Noise(w, h, 210), 99});
  ExpectLikePort(cases);
}

// In-place orders: smoothing reads rows already smoothed, mosaic blocks cut
// short, ripple and wave copy downward.
TEST(Effects, InPlaceEffectsLikePort) {
  std::vector<Case> cases;
  AddCases(cases, "smooth", {{"1"}, {"2"}, {"3"}, {"4"}, {"6"}, {"8"}, {"9"}, {"10"}, {"0"}});
  AddCases(cases, "mosaic", {{"2"}, {"3"}, {"4"}, {"7"}, {"9"}, {"10"}, {"1"}, {"0"}}, 300);
  AddCases(cases, "ripple", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"300"}, {"0"}}, 400);
  AddCases(cases, "emboss", {{}}, 500);
  AddCases(cases, "invert", {{}}, 510);
  // Rows long enough for the vector ways, of widths that leave a remainder
  // to their steps; 64 x 5 rows lie packed, as one block.
  for (auto [w, h] : {std::pair{61, 47}, {130, 9}, {64, 5}}) {
    for (const char* a : {"1", "3", "7"}) cases.push_back({"smooth", {a}, Noise(w, h, 520), 0});
    cases.push_back({"emboss", {}, Noise(w, h, 521), 0});
    cases.push_back({"invert", {}, Noise(w, h, 522), 0});
    // Blocks that run over many pixels, cut short at the right and bottom.
    for (const char* a : {"5", "13", "60"}) cases.push_back({"mosaic", {a}, Noise(w, h, 523), 0});
  }
  // The wave needs H >= 1 + 3 Amount to move anything.
  for (auto [w, h] : {std::pair{9, 7}, {7, 9}, {13, 11}, {5, 4}, {17, 16}})
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"1", "20", "0"}, {"1", "20", "1"}, {"2", "20", "2"}, {"3", "5", "0"},
                                               {"3", "5", "1"}, {"3", "5", "2"}, {"2", "-7", "2"}, {"2", "3", "3"},
                                               {"5", "20", "1"}, {"0", "20", "1"}})
      cases.push_back({"wave", args, Noise(w, h, static_cast<uint32_t>(w * 31 + h + args[0][0])), 0});
  ExpectLikePort(cases);
}

TEST(Effects, PointEffectsLikePort) {
  std::vector<Case> cases;
  AddCases(cases, "grayscale", {{}}, 600);
  // Pixels whose grey is exactly halfway in decimals (30 R + 59 G + 11 B ends
  // in 50): the extended products decide.
  Pic ties{9, 7, {}};
  for (uint32_t s = 1; ties.D.size() < 9 * 7 * 3; ++s) {
    const Pic p = Noise(1, 1, s);
    if ((30 * p.D[2] + 59 * p.D[1] + 11 * p.D[0]) % 100 == 50) ties.D.insert(ties.D.end(), p.D.begin(), p.D.end());
  }
  cases.push_back({"grayscale", {}, ties, 0});
  cases.push_back({"grayscale", {}, Noise(61, 47, 7), 0});
  AddCases(cases, "posterize", {{"1"}, {"2"}, {"3"}, {"5"}, {"6"}, {"40"}, {"100"}, {"255"}, {"256"}, {"0"}, {"-3"}}, 700);
  cases.push_back({"posterize", {"2"}, Noise(61, 47, 8), 0});
  cases.push_back({"posterize", {"40"}, Noise(64, 5, 8), 0});
  AddCases(cases, "fill", {{"0"}, {"1"}, {"2"}, {"3"}, {"5"}, {"20"}, {"64"}, {"65"}}, 800);
  AddCases(cases, "overlay", {{"2"}, {"4"}, {"20"}, {"65"}}, 900);
  cases.push_back({"fill", {"20"}, Noise(33, 21, 9), 0});
  ExpectLikePort(cases);
}

TEST(Effects, RaindropsLikePort) {
  std::vector<Case> cases;
  AddCases(cases, "raindrops",
           {{"1", "1"}, {"3", "2"}, {"10", "5"}, {"210", "10"}, {"4", "2.5"}, {"2", "0.75"}, {"7", "100"},
            {"1", "0.5"}, {"3", "1.5"}, {"5", "12345"},
            {"0", "5"}, {"5", "0"}, {"-4", "3"}, {"4", "-3"}});
  // Pictures wide and tall enough for rows and columns whose moves all land
  // inside, with offsets near a half and turbulences shorter and longer
  // than a row.
  uint32_t seed = 7000;
  for (auto args : std::vector<std::vector<std::string>>{{"210", "10"}, {"7", "3"}, {"40", "2.5"}, {"13", "4"}})
    for (auto [w, h] : {std::pair{70, 50}, {31, 64}}) {
      cases.push_back({"raindrops", args, Noise(w, h, seed), seed * 2654435761u});
      ++seed;
    }
  ExpectLikePort(cases);
}

// A Dst of Src's size is filled in place: the same result as a new one,
// whatever it held.
TEST(Effects, RaindropsIntoAUsedDst) {
  for (auto [w, h] : {std::pair{9, 7}, {7, 9}, {40, 23}}) {
    const Pic src = Noise(w, h, 31);
    auto s = Make(src);
    TBitmap fresh;
    RaindropsEffect(s.get(), &fresh, 4, 2.5L);
    auto used = Make(Noise(w, h, 32));
    RaindropsEffect(s.get(), used.get(), 4, 2.5L);
    EXPECT_EQ(Read(used.get()), Read(&fresh)) << w << " x " << h;
    auto other = Make(Noise(w + 1, h, 33));
    RaindropsEffect(s.get(), other.get(), 4, 2.5L);
    EXPECT_EQ(Read(other.get()), Read(&fresh)) << w << " x " << h << ", Dst a column wider";
    // Src as its own Dst: scattered over itself.
    auto self = Make(src);
    RaindropsEffect(self.get(), self.get(), 4, 2.5L);
    EXPECT_EQ(self->Width(), w);
  }
}

// Mitres worked twice, Depth cut to the picture, negative and large weights.
TEST(Effects, BevelLikePort) {
  std::vector<Case> cases;
  AddCases(cases, "bevel",
           {{"1", "100"}, {"2", "255"}, {"3", "-50"}, {"4", "300"}, {"8", "128"}, {"255", "60"}, {"0", "100"},
            {"2", "0"}, {"6", "-300"}});
  // Pictures wider and higher than both bands, whose rows are shaded in
  // runs of many bytes: every weight the byte range keeps, its edges, and
  // bands that leave one or no middle row or column.
  uint32_t seed = 900;
  for (auto [w, h, depth] : {std::tuple{41, 23, 5}, {23, 41, 7}, {37, 30, 14}, {30, 37, 15}, {64, 4, 1}})
    for (const char* weight : {"0", "1", "77", "128", "200", "254", "255", "256", "-1"}) {
      cases.push_back({"bevel", {std::to_string(depth), weight}, Noise(w, h, seed), seed * 2654435761u});
      ++seed;
    }
  ExpectLikePort(cases);
}

// ---------------------------------------------------------------------------
// Beyond the callers' ranges

// Each call on a 5 x 4 picture and on one of the sizes that reach the edges;
// the picture stays as it was.
TEST(Effects, OutOfRangeArgumentsLeaveThePicture) {
  const Pic src = Noise(5, 4, 42);
  const struct {
    const char* What;
    void (*Run)(TBitmap*);
  } calls[] = {
      {"smoothing -1", [](TBitmap* b) { DiagonalSmoothEffect(b, -1); }},
      {"smoothing INT_MIN", [](TBitmap* b) { DiagonalSmoothEffect(b, INT32_MIN); }},
      {"wave 0", [](TBitmap* b) { WaveEffect(b, 0, 20, 1); }},
      {"wave -3", [](TBitmap* b) { WaveEffect(b, -3, 20, 2); }},
      {"wave INT_MAX", [](TBitmap* b) { WaveEffect(b, INT32_MAX, INT32_MAX, 2); }},
      {"wave INT_MIN", [](TBitmap* b) { WaveEffect(b, INT32_MIN, 20, 0); }},
      {"ripple -5", [](TBitmap* b) { RippleEffect(b, -5); }},
      {"ripple INT_MIN", [](TBitmap* b) { RippleEffect(b, INT32_MIN); }},
      {"mosaic -4", [](TBitmap* b) { MosaicEffect(b, -4); }},
      {"mosaic 1", [](TBitmap* b) { MosaicEffect(b, 1); }},
      {"bevel 0", [](TBitmap* b) { BevelEffect(b, 0, 200); }},
      {"spray 0", [](TBitmap* b) { SprayEffect(b, 0); }},
      {"spray -9", [](TBitmap* b) { SprayEffect(b, -9); }},
      {"noise 0", [](TBitmap* b) { ColorNoiseEffect(b, 0); }},
      {"mono noise 1", [](TBitmap* b) { MonoNoiseEffect(b, 1); }},
  };
  for (const auto& c : calls) {
    auto b = Make(src);
    c.Run(b.get());
    EXPECT_EQ(Read(b.get()), src) << c.What;
  }
  // Dst takes Src's pixels.
  for (int step : {0, -5, INT32_MIN, 1}) {
    auto s = Make(src);
    TBitmap d;
    PosterizeEffect(s.get(), &d, step);
    EXPECT_EQ(Read(&d), src) << "posterize " << step;
  }
  for (auto [t, scale] : {std::pair<int, long double>{0, 5}, {-2, 5}, {3, 0}, {3, -1},
                          {3, std::numeric_limits<long double>::quiet_NaN()}}) {
    auto s = Make(src);
    TBitmap d;
    RaindropsEffect(s.get(), &d, t, scale);
    EXPECT_EQ(Read(&d), src) << "raindrops " << t << ", " << static_cast<double>(scale);
  }
}

// Extreme arguments on every size: no access outside the bitmap (checked by
// AddressSanitizer) and only values the rules allow.
TEST(Effects, ExtremeArgumentsStayInside) {
  for (auto [w, h] : kSizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Pic src = Noise(w, h, static_cast<uint32_t>(w * 10 + h));
    auto run = [&](auto f) {
      auto b = Make(src);
      f(b.get());
      return Read(b.get());
    };
    for (int a : {INT32_MAX, INT32_MIN, INT32_MAX / 2 + 1, 65536}) {
      run([a](TBitmap* b) { ColorNoiseEffect(b, a); });
      run([a](TBitmap* b) { MonoNoiseEffect(b, a); });
      run([a](TBitmap* b) { SprayEffect(b, a); });
      run([a](TBitmap* b) { DiagonalSmoothEffect(b, a); });
      run([a](TBitmap* b) { MosaicEffect(b, a); });
      run([a](TBitmap* b) { WaveEffect(b, a, a, 2); });
      run([a](TBitmap* b) { RippleEffect(b, a); });
      run([a](TBitmap* b) { BevelEffect(b, 255, a); });
      run([a](TBitmap* b) { MandelbrotFill(b, a); });
      run([a](TBitmap* b) { MandelbrotOverlay(b, a); });
      auto s = Make(src);
      TBitmap d;
      PosterizeEffect(s.get(), &d, a);
      RaindropsEffect(s.get(), &d, a, 1e30L);
      RaindropsEffect(s.get(), &d, a, std::numeric_limits<long double>::infinity());
      RaindropsEffect(s.get(), &d, 1, 1e-30L);
    }
    // A huge mosaic is one block of the top-left colour.
    const Pic one = run([](TBitmap* b) { MosaicEffect(b, INT32_MAX); });
    for (int i = 0; i < w * h * 3; ++i) ASSERT_EQ(one.D[i], src.D[i % 3]);
  }
}

// The "button" dispatcher's depth on a picture smaller than the bands: the
// bands stop at the picture (Depth min(W, H) - 1).
TEST(Effects, BevelDepthCutToThePicture) {
  for (auto [w, h] : kSizes) {
    const Pic src = Noise(w, h, 5);
    auto a = Make(src);
    auto b = Make(src);
    BevelEffect(a.get(), 255, 90);
    BevelEffect(b.get(), static_cast<uint8_t>(std::max(0, std::min(w, h) - 1)), 90);
    EXPECT_EQ(Read(a.get()), Read(b.get())) << w << " x " << h;
  }
}

TEST(Effects, EmptyPictures) {
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
    auto make = [&] {
      auto b = std::make_unique<TBitmap>();
      b->SetPixelFormat(pf24bit);
      b->SetSize(w, h);
      return b;
    };
    auto b = make();
    ColorNoiseEffect(b.get(), 50);
    MonoNoiseEffect(b.get(), 50);
    GrayscaleEffect(b.get());
    DiagonalSmoothEffect(b.get(), 3);
    SprayEffect(b.get(), 7);
    MosaicEffect(b.get(), 5);
    WaveEffect(b.get(), 1, 20, 1);
    MandelbrotFill(b.get(), 20);
    MandelbrotOverlay(b.get(), 20);
    EmbossEffect(b.get());
    InvertEffect(b.get());
    RippleEffect(b.get(), 3);
    BevelEffect(b.get(), 3, 50);
    OvalEffect(b.get(), clFuchsia);
    auto d = make();
    RaindropsEffect(b.get(), d.get(), 10, 5);
    PosterizeEffect(b.get(), d.get(), 40);
    EXPECT_EQ(b->Width(), w);
    EXPECT_EQ(b->Height(), h);
  }
}

// ---------------------------------------------------------------------------
// Formats and the canvas

TEST(Effects, PosterizeDstSizes) {
  const Pic src = Noise(7, 5, 11);
  // Step x Round(v / Step) with halves to even, 255 above 255.
  auto rule = [](int v) {
    const int q = v / 100, r = v % 100;
    const int n = r > 50 || (r == 50 && q % 2 == 1) ? q + 1 : q;
    return std::min(255, 100 * n);
  };
  // Smaller in both directions, in one, and larger.
  for (auto [dw, dh] : {std::pair{0, 0}, {3, 2}, {7, 2}, {3, 9}, {10, 8}}) {
    auto s = Make(src);
    auto d = Make(Noise(dw, dh, 12));
    const Pic before = Read(d.get());
    PosterizeEffect(s.get(), d.get(), 100);
    const Pic got = Read(d.get());
    ASSERT_EQ(got.W, std::max(7, dw));
    ASSERT_EQ(got.H, std::max(5, dh));
    for (int y = 0; y < got.H; ++y)
      for (int x = 0; x < got.W; ++x)
        for (int c = 0; c < 3; ++c) {
          const size_t i = (static_cast<size_t>(y) * got.W + x) * 3 + c;
          if (x < 7 && y < 5) {
            EXPECT_EQ(got.D[i], rule(src.D[(static_cast<size_t>(y) * 7 + x) * 3 + c]));
          } else if (x < dw && y < dh) {
            EXPECT_EQ(got.D[i], before.D[(static_cast<size_t>(y) * dw + x) * 3 + c]) << "outside Src";
          }
        }
  }
  // 255 at Step 100 is 300, stored as 255; 250 is 2.5 steps, to the even 2.
  Pic white{1, 1, {255, 250, 249}};
  auto s = Make(white);
  TBitmap d;
  PosterizeEffect(s.get(), &d, 100);
  EXPECT_EQ(Read(&d).D, (std::vector<uint8_t>{255, 200, 200}));
}

// Spray through the canvas for other formats draws the same numbers and
// moves the same colours as the direct 24-bit rows.
TEST(Effects, SprayCanvasPathMatchesRows) {
  for (int amount : {1, 3, 7}) {
    const Pic src = Noise(9, 7, static_cast<uint32_t>(amount));
    auto rows = Make(src);
    auto canvas = Make(src, pf32bit);
    RandSeed = 77;
    SprayEffect(rows.get(), amount);
    const uint32_t seedRows = RandSeed;
    RandSeed = 77;
    SprayEffect(canvas.get(), amount);
    EXPECT_EQ(RandSeed, seedRows);
    EXPECT_EQ(canvas->PixelFormat(), pf32bit);
    EXPECT_EQ(Read(canvas.get()), Read(rows.get())) << amount;
  }
}

TEST(Effects, OtherFormats) {
  const Pic src = Noise(6, 5, 3);
  // Invert, ripple, bevel and oval make the picture 24-bit first.
  auto inv = Make(src, pf32bit);
  InvertEffect(inv.get());
  ASSERT_EQ(inv->PixelFormat(), pf24bit);
  Pic want = src;
  for (uint8_t& v : want.D) v = static_cast<uint8_t>(255 - v);
  EXPECT_EQ(Read(inv.get()), want);
  // The rest leave a picture of another format as it is.
  auto other = Make(src, pf32bit);
  const Pic before = Read(other.get());
  GrayscaleEffect(other.get());
  EmbossEffect(other.get());
  DiagonalSmoothEffect(other.get(), 1);
  MosaicEffect(other.get(), 2);
  ColorNoiseEffect(other.get(), 50);
  WaveEffect(other.get(), 1, 20, 1);
  EXPECT_EQ(other->PixelFormat(), pf32bit);
  EXPECT_EQ(Read(other.get()), before);
}

// Outside the ellipse drawn by the canvas over (0, 0, W, H) the colour,
// inside and on the outline the picture; system colours resolved.
TEST(Effects, Oval) {
  for (auto [w, h] : {std::pair{9, 7}, {7, 9}, {3, 3}, {1, 1}, {2, 5}, {6, 1}, {8, 8}, {40, 21}, {211, 130}}) {
    const Pic src = Noise(w, h, 21);
    for (TColor colour : {clFuchsia, clBtnFace, TColor(0x123456)}) {
      auto b = Make(src, pf32bit);
      OvalEffect(b.get(), colour);
      ASSERT_EQ(b->PixelFormat(), pf24bit);
      TBitmap shape;
      shape.SetPixelFormat(pf24bit);
      shape.SetSize(w, h);
      shape.Canvas()->Brush()->SetColor(clBlack);
      shape.Canvas()->FillRect(TRect(0, 0, w, h));
      shape.Canvas()->Brush()->SetColor(clLime);
      shape.Canvas()->Pen()->SetColor(clLime);
      shape.Canvas()->Ellipse(0, 0, w, h);
      const TColor rgb = ColorToRGB(colour);
      Pic want = src;
      int outside = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (shape.Canvas()->Pixels(x, y) == clBlack) {
            ++outside;
            uint8_t* p = want.At(x, y);
            p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
          }
      EXPECT_EQ(Read(b.get()), want) << w << " x " << h;
      if (w >= 7 && h >= 7) {
        EXPECT_GT(outside, 0);
        EXPECT_LT(outside, w * h / 2);
      }
    }
  }
}

// The overlay paints the fill's black part only; a threshold of 65 or more
// paints everything black.
TEST(Effects, MandelbrotOverlayBlackens) {
  const Pic src = Noise(9, 7, 4);
  auto all = Make(src);
  MandelbrotOverlay(all.get(), 65);
  for (uint8_t v : Read(all.get()).D) ASSERT_EQ(v, 0);
  auto fill = Make(src, pf8bit);
  MandelbrotFill(fill.get(), 3);
  EXPECT_EQ(fill->PixelFormat(), pf24bit);
}

// Every colour whose grey lies exactly halfway (30 R + 59 G + 11 B ends in
// 50), laid out in rows of an odd width so that they fall in every position
// of the vector steps: each takes the grey the extended products round to.
TEST(Effects, GrayscaleOfEveryHalfway) {
  std::vector<uint8_t> bgr;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b)
        if ((30 * r + 59 * g + 11 * b) % 100 == 50) bgr.insert(bgr.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
  const int w = 509, h = static_cast<int>(bgr.size() / 3 / w);
  Pic src{w, h, std::vector<uint8_t>(bgr.begin(), bgr.begin() + static_cast<ptrdiff_t>(w) * h * 3)};
  auto b = Make(src);
  GrayscaleEffect(b.get());
  Pic want = src;
  int down = 0;
  for (size_t i = 0; i < want.D.size(); i += 3) {
    const uint8_t* p = &src.D[i];
    const long double grey = std::nearbyint(0.3L * p[2] + 0.59L * p[1] + 0.11L * p[0]);
    down += grey < (30 * p[2] + 59 * p[1] + 11 * p[0] + 50) / 100;
    want.D[i] = want.D[i + 1] = want.D[i + 2] = static_cast<uint8_t>(grey);
  }
  EXPECT_GT(down, 1000);  // both roundings occur
  EXPECT_LT(down, w * h - 1000);
  EXPECT_EQ(Read(b.get()), want);
  // Each way on its own (the processor's best one ran above), also on a
  // count of pixels that leaves a remainder to every step.
  for (GreyPath path : {GreyPath::Plain, GreyPath::Ssse3, GreyPath::Avx2, GreyPath::Avx512})
    for (size_t count : {want.D.size() / 3, size_t(1000 + 32 + 16 + 5)}) {
      std::vector<uint8_t> pixels(src.D.begin(), src.D.begin() + static_cast<ptrdiff_t>(3 * count));
      GrayscalePixels(pixels.data(), count, path);
      EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), want.D.begin()))
          << "way " << static_cast<int>(path) << ", " << count << " pixels";
    }
}

// Pixels of every kind (mostly not halves) through each way, on counts that
// leave a remainder to every step width (64, 32, 16 and single pixels).
TEST(Effects, GrayscaleWaysOnNoise) {
  uint32_t seed = 12345;
  std::vector<uint8_t> src(3 * (4096 + 64 + 32 + 16 + 5));
  for (uint8_t& v : src) v = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> want(src.size());
  for (size_t i = 0; i < src.size(); i += 3) {
    const uint8_t* p = &src[i];
    want[i] = want[i + 1] = want[i + 2] =
        static_cast<uint8_t>(std::nearbyint(0.3L * p[2] + 0.59L * p[1] + 0.11L * p[0]));
  }
  for (GreyPath path : {GreyPath::Plain, GreyPath::Ssse3, GreyPath::Avx2, GreyPath::Avx512, GreyPath::Best})
    for (size_t count : {src.size() / 3, size_t(64), size_t(63), size_t(1000 + 64 + 32 + 16 + 5)}) {
      std::vector<uint8_t> pixels(src.begin(), src.begin() + static_cast<ptrdiff_t>(3 * count));
      GrayscalePixels(pixels.data(), count, path);
      EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), want.begin()))
          << "way " << static_cast<int>(path) << ", " << count << " pixels";
    }
}

// The fill against the extended-precision rule point by point. At these
// sizes some points lie close enough to the escape radius that a fast
// double-precision pass cannot decide them (among them points that stay and
// points that escape): they must come out as the rule says.
TEST(Effects, MandelbrotFillFollowsTheExtendedRule) {
  struct Case {
    int32_t W, H, Threshold;
  };
  for (const Case& c : {Case{22, 14, 64}, Case{74, 50, 64}, Case{243, 124, 64}, Case{35, 24, 20}, Case{9, 7, 1},
                        Case{5, 3, 2}, Case{301, 203, 20}, Case{6, 4, 0}, Case{6, 4, 65}, Case{6, 4, -3}}) {
    auto b = Make(Noise(c.W, c.H, 5));
    MandelbrotFill(b.get(), c.Threshold);
    Pic want = Read(b.get());
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const long double cx = x * 3.25L / c.W - 2.0L, cy = y * 2.5L / c.H - 1.25L;
        const uint8_t v = MandelbrotEscapeCount(cx, cy) > c.Threshold ? 255 : 0;
        uint8_t* p = want.At(x, y);
        p[0] = p[1] = p[2] = v;
      }
    EXPECT_EQ(Read(b.get()), want) << c.W << " x " << c.H << " at " << c.Threshold;
  }
}

// ---------------------------------------------------------------------------
// The byte kernels' processor ways

// A buffer holding one span of bytes at a chosen offset from a 64-byte
// line, between guard bytes that nothing may write.
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  Guarded(size_t N, size_t Offset, uint32_t Seed) : n_(N), bytes_(N + Offset + 3 * kGuard) {
    const auto base = reinterpret_cast<uintptr_t>(bytes_.data());
    at_ = (kGuard - base % kGuard) % kGuard + kGuard + Offset;
    for (uint8_t& b : bytes_) b = 0xA5;
    for (size_t i = 0; i < N; ++i) {
      Seed = Seed * 1664525u + 1013904223u;
      // The ends of the byte range in every run, the rest at random.
      bytes_[at_ + i] = i % 7 == 0 ? 0 : i % 11 == 0 ? 255 : static_cast<uint8_t>(Seed >> 24);
    }
  }
  uint8_t* Span() { return bytes_.data() + at_; }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(bytes_.begin() + at_, bytes_.begin() + at_ + n_); }
  // The first guard byte written, as an offset from the span; "" when none.
  std::string Written() const {
    for (size_t i = 0; i < bytes_.size(); ++i)
      if ((i < at_ || i >= at_ + n_) && bytes_[i] != 0xA5)
        return "byte " + std::to_string(static_cast<ptrdiff_t>(i) - static_cast<ptrdiff_t>(at_)) + " outside the span";
    return "";
  }

 private:
  size_t n_, at_ = 0;
  std::vector<uint8_t> bytes_;
};

// Every span of 1 to 210 bytes (rows of 1 to 70 pixels) at starts 0, 1, 21,
// 42 and 63 bytes into a 64-byte line, and longer spans at every start;
// stops at the first failure.
template <typename F>
void EverySpan(F Check) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t n = 1; n <= 210; ++n)
    for (size_t offset : {0, 1, 21, 42, 63}) spans.emplace_back(n, offset);
  for (size_t n : {255, 256, 257, 333, 1000, 1055})
    for (size_t offset = 0; offset < 64; ++offset) spans.emplace_back(n, offset);
  for (auto [n, offset] : spans) {
    if (::testing::Test::HasFailure()) return;
    Check(n, offset);
  }
}

template <typename F>
struct Way {
  const char* Name;
  bool Present;
  F* Run;
};

#if defined(__x86_64__) && defined(__GNUC__)
#define EFFECTS_TEST_WAY(name, present) {#name, present, effects_cpp::name}
#else
#define EFFECTS_TEST_WAY(name, present) {#name, false, nullptr}
#endif

// Each kernel's vector way against its plain loop: the same bytes in the
// span, none outside it, the inputs unchanged. The inputs lie at other
// offsets than the span, so that loads and stores meet every alignment.
TEST(EffectsKernels, EveryProcessorWayWorksAsThePlainLoop) {
  namespace e = effects_cpp;
  using Invert = void(uint8_t*, size_t);
  using Emboss = void(uint8_t*, const uint8_t*, size_t);
  using Smooth = void(uint8_t*, const uint8_t*, const uint8_t*, size_t, ptrdiff_t);
  using LookUp = void(const uint8_t*, uint8_t*, size_t, const uint8_t*);
  using AddNoise = void(uint8_t*, const int16_t*, int32_t, bool);
  using Shade = void(uint8_t*, size_t, int32_t, bool);
  const Way<Invert> inverts[] = {EFFECTS_TEST_WAY(InvertAvx2, cpufeatures::HasAVX2())};
  const Way<Emboss> embosses[] = {EFFECTS_TEST_WAY(EmbossAvx2, cpufeatures::HasAVX2())};
  const Way<Smooth> smooths[] = {EFFECTS_TEST_WAY(SmoothAvx2, cpufeatures::HasAVX2())};
  const Way<LookUp> lookUps[] = {EFFECTS_TEST_WAY(LookUpVbmi, cpufeatures::HasAVX512VBMI())};
  const Way<AddNoise> noises[] = {EFFECTS_TEST_WAY(AddNoiseSsse3, cpufeatures::HasSSSE3())};
  const Way<Shade> shades[] = {EFFECTS_TEST_WAY(ShadeAvx2, cpufeatures::HasAVX2())};
  using ColorToAlpha = void(uint32_t*, size_t, uint32_t);
  const Way<ColorToAlpha> colourAlphas[] = {EFFECTS_TEST_WAY(ColorToAlphaAvx2, cpufeatures::HasAVX2())};
  using OpaqueCopy = void(const uint8_t*, uint32_t*, size_t);
  const Way<OpaqueCopy> opaqueCopies[] = {EFFECTS_TEST_WAY(OpaqueCopyAvx2, cpufeatures::HasAVX2())};
  int ran = 0;
  // Runs Kernel on the span of a fresh buffer and Plain on a copy of it.
  auto same = [](const char* What, size_t N, size_t Offset, auto&& Kernel, auto&& Plain) {
    Guarded got(N, Offset, static_cast<uint32_t>(N * 64 + Offset));
    Guarded want(N, Offset, static_cast<uint32_t>(N * 64 + Offset));
    Kernel(got.Span());
    Plain(want.Span());
    EXPECT_EQ(got.Bytes(), want.Bytes()) << What << ", " << N << " bytes at offset " << Offset;
    EXPECT_EQ(got.Written(), "") << What << ", " << N << " bytes at offset " << Offset;
  };
  std::vector<uint8_t> table(256);
  for (size_t v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>((v * 167 + 13) ^ (v >> 3));
  for (const auto& w : inverts) {
    if (!w.Present) continue;
    ++ran;
    EverySpan([&](size_t n, size_t offset) {
      same(w.Name, n, offset, [&](uint8_t* p) { w.Run(p, n); }, [&](uint8_t* p) { e::InvertPlain(p, n); });
    });
  }
  for (const auto& w : embosses) {
    if (!w.Present) continue;
    ++ran;
    EverySpan([&](size_t n, size_t offset) {
      Guarded q(n, (offset + 9) % 64, 7);
      const std::vector<uint8_t> before = q.Bytes();
      same(w.Name, n, offset, [&](uint8_t* p) { w.Run(p, q.Span(), n); },
           [&](uint8_t* p) { e::EmbossPlain(p, q.Span(), n); });
      EXPECT_EQ(q.Bytes(), before);
    });
  }
  for (const auto& w : smooths) {
    if (!w.Present) continue;
    ++ran;
    for (ptrdiff_t d : {3, 6, 9, 30})
      EverySpan([&](size_t n, size_t offset) {
        // The rows above and below reach d bytes past each end of the span.
        const size_t around = n + 2 * static_cast<size_t>(d);
        Guarded up(around, (offset + 5) % 64, 11), lo(around, offset, 12);
        same(w.Name, n, offset, [&](uint8_t* p) { w.Run(p, up.Span() + d, lo.Span() + d, n, d); },
             [&](uint8_t* p) { e::SmoothPlain(p, up.Span() + d, lo.Span() + d, n, d); });
      });
  }
  for (const auto& w : lookUps) {
    if (!w.Present) continue;
    ++ran;
    EverySpan([&](size_t n, size_t offset) {
      // In place (the bevel's tables) and from other bytes (posterize).
      same(w.Name, n, offset, [&](uint8_t* p) { w.Run(p, p, n, table.data()); },
           [&](uint8_t* p) { e::LookUpPlain(p, p, n, table.data()); });
      Guarded s(n, (offset + 31) % 64, 13);
      same(w.Name, n, offset, [&](uint8_t* p) { w.Run(s.Span(), p, n, table.data()); },
           [&](uint8_t* p) { e::LookUpPlain(s.Span(), p, n, table.data()); });
    });
  }
  for (const auto& w : noises) {
    if (!w.Present) continue;
    ++ran;
    for (bool mono : {false, true})
      EverySpan([&](size_t n, size_t offset) {
        if (mono && n % 3 != 0) return;
        const int32_t draws = static_cast<int32_t>(mono ? n / 3 : n);
        // Every draw the chunks hold, -256..256, the ends among them.
        std::vector<int16_t> d(static_cast<size_t>(draws));
        for (int32_t i = 0; i < draws; ++i)
          d[static_cast<size_t>(i)] = static_cast<int16_t>((i * 97 + static_cast<int32_t>(offset)) % 513 - 256);
        if (draws > 2) d[0] = -256, d[1] = 256, d[2] = 255;
        same(mono ? "AddNoiseSsse3 mono" : w.Name, n, offset, [&](uint8_t* p) { w.Run(p, d.data(), draws, mono); },
             [&](uint8_t* p) { e::AddNoisePlain(p, d.data(), draws, mono); });
      });
  }
  for (const auto& w : shades) {
    if (!w.Present) continue;
    ++ran;
    for (int32_t weight : {0, 1, 77, 128, 254, 255})
      for (bool light : {false, true})
        EverySpan([&](size_t n, size_t offset) {
          same(w.Name, n, offset, [&](uint8_t* p) { w.Run(p, n, weight, light); },
               [&](uint8_t* p) { e::ShadePlain(p, n, weight, light); });
        });
  }
  for (const auto& w : colourAlphas) {
    if (!w.Present) continue;
    ++ran;
    // Whole pixels on pixel boundaries. The colour is planted at every
    // fifth pixel and at the last one; every seventh pixel holds it with
    // another alpha, which must not match.
    const uint32_t colour = 0x80336699u;
    auto plant = [colour](uint8_t* P, size_t Count) {
      for (size_t i = 0; i < Count; ++i) {
        uint32_t v = 0;
        if (i % 5 == 0 || i + 1 == Count)
          v = colour;
        else if (i % 7 == 0)
          v = (colour & 0x00FFFFFFu) | 0xFF000000u;
        else
          continue;
        std::memcpy(P + 4 * i, &v, 4);
      }
    };
    EverySpan([&](size_t n, size_t offset) {
      if (n % 4 != 0 || offset % 4 != 0) return;
      const size_t count = n / 4;
      same(w.Name, n, offset,
           [&](uint8_t* p) {
             plant(p, count);
             w.Run(reinterpret_cast<uint32_t*>(p), count, colour);
           },
           [&](uint8_t* p) {
             plant(p, count);
             e::ColorToAlphaPlain(reinterpret_cast<uint32_t*>(p), count, colour);
           });
    });
  }
  for (const auto& w : opaqueCopies) {
    if (!w.Present) continue;
    ++ran;
    // Whole pixels written on pixel boundaries, read from any byte.
    EverySpan([&](size_t n, size_t offset) {
      if (n % 4 != 0 || offset % 4 != 0) return;
      Guarded s(n, (offset + 13) % 64, 17);
      same(w.Name, n, offset, [&](uint8_t* p) { w.Run(s.Span(), reinterpret_cast<uint32_t*>(p), n / 4); },
           [&](uint8_t* p) { e::OpaqueCopyPlain(s.Span(), reinterpret_cast<uint32_t*>(p), n / 4); });
    });
  }
  // Tables of few levels through comparisons: posterize tables, one whose
  // first value is not 0 and that rises at its second and last bytes, one
  // rise of 255, none, and the most rises there can be.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> stepTables;
  for (int step : {16, 40, 100})
    stepTables.push_back({"posterize " + std::to_string(step), {}});
  for (size_t k = 0; k < 3; ++k) {
    const int step = k == 0 ? 16 : k == 1 ? 40 : 100;
    for (int v = 0; v < 256; ++v)
      stepTables[k].second.push_back(static_cast<uint8_t>(std::min(255, step * ((v + step / 2) / step))));
  }
  std::vector<uint8_t> ends(256, 7);
  for (int v = 1; v < 256; ++v) ends[size_t(v)] = v < 255 ? 9 : 200;
  stepTables.push_back({"rises at 1 and 255", ends});
  std::vector<uint8_t> jump(256, 0);
  std::fill(jump.begin() + 128, jump.end(), uint8_t{255});
  stepTables.push_back({"one rise of 255", jump});
  stepTables.push_back({"flat", std::vector<uint8_t>(256, 33)});
  std::vector<uint8_t> most(256);
  for (int v = 0; v < 256; ++v) most[size_t(v)] = static_cast<uint8_t>(15 * std::min(16, (v * 17) / 255 + (v > 250)));
  stepTables.push_back({"sixteen rises", most});
  for (const auto& [what, t] : stepTables) {
    const bytetable::TTableSteps steps = bytetable::StepsOf(t.data());
    ASSERT_GE(steps.Count, 0) << what;
#if defined(__x86_64__) && defined(__GNUC__)
    if (!cpufeatures::HasAVX2()) continue;
    ++ran;
    EverySpan([&](size_t n, size_t offset) {
      same(what.c_str(), n, offset, [&](uint8_t* p) { e::LookUpStepsAvx2(p, p, n, steps, t.data()); },
           [&](uint8_t* p) { e::LookUpPlain(p, p, n, t.data()); });
      Guarded s(n, (offset + 31) % 64, 13);
      same(what.c_str(), n, offset, [&](uint8_t* p) { e::LookUpStepsAvx2(s.Span(), p, n, steps, t.data()); },
           [&](uint8_t* p) { e::LookUpPlain(s.Span(), p, n, t.data()); });
    });
#endif
  }
  // A table that falls somewhere, or rises at more bytes, is not of the kind.
  std::vector<uint8_t> falls = jump;
  falls[200] = 3;
  EXPECT_EQ(bytetable::StepsOf(falls.data()).Count, -1);
  std::vector<uint8_t> more = most;
  more[255] = 250;
  more[254] = 245;
  EXPECT_EQ(bytetable::StepsOf(most.data()).Count, 16);
  EXPECT_EQ(bytetable::StepsOf(more.data()).Count, -1);
  EXPECT_EQ(bytetable::StepsOf(table.data()).Count, -1);
  if (ran == 0) GTEST_SKIP() << "the processor has none of the vector ways";
}

}  // namespace effects_test

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return vtest::ExitCodeAfterTests(RUN_ALL_TESTS());
}
