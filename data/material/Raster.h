// Pixel buffers, the seeded generator, noise and the small arithmetic the
// material generator paints with. Every routine here gives the same result on
// every build: only +, -, *, / and sqrt in floating point (no library
// transcendental functions), no contraction into fused multiply-adds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace material {

// One colour with channels 0..255 as floats while painting.
struct Rgb {
  float r = 0, g = 0, b = 0;
};
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r / 255.0f, a.g * b.g / 255.0f, a.b * b.b / 255.0f}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
Rgb Hex(uint32_t rgb);

// A picture being painted, top row first.
struct Image {
  int w = 0, h = 0;
  std::vector<Rgb> px;
  Image() = default;
  Image(int W, int H, Rgb fill = {}) : w(W), h(H), px(size_t(W) * size_t(H), fill) {}
  Rgb& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  const Rgb& at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // Bilinear read with wrap-around (for tiles) or clamping.
  Rgb Sample(float x, float y, bool wrap) const;
};

// Final pixels: 0x00RRGGBB, top row first.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

// Rounds to bytes. Art never reaches pure white (that is the key colour of
// frame windows): channels are kept to 0..254 unless `key` is set for the pixel.
Pixels Quantize(const Image& img, int top = 254);
constexpr uint32_t kKeyWhite = 0xFFFFFF;

// Runs f(y) for every row, on a few threads; rows are independent.
void ForRows(int h, const std::function<void(int)>& f);

// Seeded generator (splitmix64); never the standard library's distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next();
  float Unit();                       // [0, 1)
  float Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
  int Int(int n);                     // 0..n-1
 private:
  uint64_t s_;
};

// Arithmetic.
constexpr float kPi = 3.14159265358979f;
float Sin(float x);
float Cos(float x);
float Clamp01(float v);
float Smooth(float e0, float e1, float x);  // smoothstep
float Fract(float v);
float FloorF(float v);
int Wrap(int v, int n);

// Value noise on an integer lattice; `period` > 0 makes it repeat every
// `period` lattice cells in x and y (tiles), 0 means no repetition.
float Noise(float x, float y, uint32_t seed, int periodX = 0, int periodY = 0);
// Sum of octaves, each of twice the frequency and `gain` times the amplitude;
// result roughly in 0..1.
float Fbm(float x, float y, uint32_t seed, int octaves, int periodX = 0, int periodY = 0, float gain = 0.5f);
// Hash of integers to 0..1.
float Hash01(int x, int y, uint32_t seed);

// Coverage of shapes for glyphs, masks and art: helpers on signed distances.
float Coverage(float signedDistance, float softness);  // 1 inside, 0 outside

// Writes each text in black at its top-left corner (the framework's canvas).
struct Label {
  int x, y;
  std::string text;
};
void DrawLabels(Pixels& p, const std::vector<Label>& labels);

// Encoders and files.
std::vector<uint8_t> EncodeBmp24(const Pixels& p);
std::vector<uint8_t> EncodePng(const Pixels& p);
Pixels DecodeAny(const std::string& file);   // through the picture registry
// Writes the bytes only when the file is missing or differs; makes folders.
// Returns true when it wrote.
bool WriteIfChanged(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace material
