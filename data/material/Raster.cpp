// Pixel buffers, generator, noise and encoders of the material generator.
#include "data/material/Raster.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "pictures/pngpicture.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace material {

// Supplies what the material generator paints and saves with: small arithmetic, seeded random
// numbers, lattice noise, and conversion between pixel buffers and picture files. Art is painted
// in a float Image, rounded by Quantize into Pixels, then encoded by way of a 24-bit bitmap;
// DecodeAny goes the other way, from a file back to Pixels. Noise is built in layers: FloorF and
// Wrap find the lattice corners, Hash01 gives each a value, Noise blends them and Fbm sums
// octaves. The only state kept between calls is the counter inside an Rng, so the noise functions
// can be called in any order and from several threads.
Rgb Hex(uint32_t rgb) {
  return {float((rgb >> 16) & 255), float((rgb >> 8) & 255), float(rgb & 255)};
}

// Whole coordinates fall on pixels: x = 2.25 takes 75% of column 2 and 25% of column 3. With wrap,
// the right neighbour of column w - 1 is column 0, so tiles have no seam; without it, positions
// beyond the edge repeat the edge pixel. The image must not be empty.
Rgb Image::Sample(float x, float y, bool wrap) const {
  const float fx = FloorF(x), fy = FloorF(y);
  int x0 = int(fx), y0 = int(fy);
  const float tx = x - fx, ty = y - fy;
  int x1 = x0 + 1, y1 = y0 + 1;
  if (wrap) {
    x0 = Wrap(x0, w), x1 = Wrap(x1, w), y0 = Wrap(y0, h), y1 = Wrap(y1, h);
  } else {
    x0 = std::clamp(x0, 0, w - 1), x1 = std::clamp(x1, 0, w - 1);
    y0 = std::clamp(y0, 0, h - 1), y1 = std::clamp(y1, 0, h - 1);
  }
  const Rgb top = Mix(at(x0, y0), at(x1, y0), tx);
  const Rgb bottom = Mix(at(x0, y1), at(x1, y1), tx);
  return Mix(top, bottom, ty);
}

Pixels Quantize(const Image& img, int top) {
  Pixels p;
  p.w = img.w, p.h = img.h;
  p.px.resize(img.px.size());
  const float limit = float(top);
  // Clamping comes before the rounding, so a channel cannot exceed top: with 254, 300 becomes 254
  // and 99.6 becomes 100. A top above 255 would spill into the neighbouring channel.
  auto byte = [limit](float v) { return uint32_t(std::clamp(v, 0.0f, limit) + 0.5f); };
  for (size_t i = 0; i < img.px.size(); ++i) {
    const Rgb& c = img.px[i];
    p.px[i] = (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
  }
  return p;
}

void ForRows(int h, const std::function<void(int)>& f) {
  constexpr int kThreads = 3;
  // Short pictures run on the calling thread, where starting threads would cost more than it
  // saves.
  if (h < 64) {
    for (int y = 0; y < h; ++y) f(y);
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      // Thread t takes rows t, t + 3, t + 6 and so on, which spreads costly regions evenly. All
      // threads call the same f at once, so it may write only to its own row, and an exception
      // leaving it here would end the program.
      for (int y = t; y < h; y += kThreads) f(y);
    });
  for (auto& th : pool) th.join();
}

uint64_t Rng::Next() {
  // The state only steps by an odd constant, so it passes through all 2^64 values before repeating
  // and any seed works, zero included. The lines below scramble a copy and leave the state alone.
  uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Keeps the top 24 bits, which a float holds exactly, so the largest result is (2^24 - 1) / 2^24
// and rounding never yields 1.
float Rng::Unit() { return float(Next() >> 40) / float(1u << 24); }
// n must be positive, as it is the divisor.
int Rng::Int(int n) { return int(Next() % uint64_t(n)); }

float FloorF(float v) {
  // The cast truncates towards zero, which is one too high for negative fractions: -1.25 gives -1,
  // corrected to -2. The value must fit in 64 bits.
  const float t = float(int64_t(v));
  return t > v ? t - 1.0f : t;
}
float Fract(float v) { return v - FloorF(v); }
int Wrap(int v, int n) {
  // The remainder takes the sign of v, so -1 % 8 is -1 and needs n added to become 7. n must be
  // positive.
  const int m = v % n;
  return m < 0 ? m + n : m;
}
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float Smooth(float e0, float e1, float x) {
  // The edges must differ. Giving e0 > e1 turns the ramp round, so it falls from 1 to 0 as x
  // grows.
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

float Sin(float x) {
  const float twoPi = 2.0f * kPi;
  // Removes the nearest whole number of turns, leaving r within half a turn of zero. The two folds
  // below use sin(pi - r) = sin(r) to bring it within a quarter turn, where the short series is
  // accurate: r = 3 becomes about 0.14.
  float r = x - FloorF(x / twoPi + 0.5f) * twoPi;
  if (r > kPi / 2) r = kPi - r;
  if (r < -kPi / 2) r = -kPi - r;
  const float r2 = r * r;
  // Taylor series up to the ninth power in nested form; the divisors are 2*3, 4*5, 6*7 and 8*9.
  return r * (1.0f - r2 / 6.0f * (1.0f - r2 / 20.0f * (1.0f - r2 / 42.0f * (1.0f - r2 / 72.0f))));
}
float Cos(float x) { return Sin(x + kPi / 2); }

namespace raster_cpp {
// Each step can be undone (xor with a shifted copy, multiplication by an odd number), so different
// inputs never give the same output. Zero stays zero.
uint32_t Mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}
}  // namespace raster_cpp

float Hash01(int x, int y, uint32_t seed) {
  using namespace raster_cpp;
  // Seed, y and x are mixed in one after another, so swapping x and y gives an unrelated value.
  // Negative coordinates convert to unsigned modulo 2^32, which is well defined.
  const uint32_t h = Mix32(uint32_t(x) * 0x9E3779B1u ^ Mix32(uint32_t(y) * 0x85EBCA77u ^ Mix32(seed)));
  return float(h >> 8) / float(1u << 24);
}

float Noise(float x, float y, uint32_t seed, int periodX, int periodY) {
  const float fx = FloorF(x), fy = FloorF(y);
  int x0 = int(fx), y0 = int(fy);
  float tx = x - fx, ty = y - fy;
  int x1 = x0 + 1, y1 = y0 + 1;
  // Only the corner indices wrap, not the position inside the cell. With a period of 8, cell 7
  // takes its right corner from column 0, so the pattern joins without a seam.
  if (periodX > 0) x0 = Wrap(x0, periodX), x1 = Wrap(x1, periodX);
  if (periodY > 0) y0 = Wrap(y0, periodY), y1 = Wrap(y1, periodY);
  // This fade curve has zero slope and curvature at 0 and 1, so neighbouring cells meet without
  // visible creases along the lattice.
  tx = tx * tx * tx * (tx * (tx * 6.0f - 15.0f) + 10.0f);
  ty = ty * ty * ty * (ty * (ty * 6.0f - 15.0f) + 10.0f);
  const float a = Hash01(x0, y0, seed), b = Hash01(x1, y0, seed);
  const float c = Hash01(x0, y1, seed), d = Hash01(x1, y1, seed);
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

float Fbm(float x, float y, uint32_t seed, int octaves, int periodX, int periodY, float gain) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave gets its own seed; otherwise all of them would read the same corner value at the
    // origin and reinforce each other there.
    sum += Noise(x, y, seed + uint32_t(o) * 1013u, periodX, periodY) * amp;
    norm += amp;
    amp *= gain;
    x *= 2, y *= 2;
    // The periods double with the coordinates, so every octave repeats over the same distance in
    // the caller's units. A period of 0 stays 0, meaning no repetition.
    periodX *= 2, periodY *= 2;
  }
  // Dividing by the summed amplitudes (1.75 for three octaves at gain 0.5) brings the result back
  // to the range of one octave. At least one octave is needed, or this is 0 / 0.
  return sum / norm;
}

// Distances are negative inside. The ramp is softness wide and centred on the edge: with softness
// 2, d = -1 gives 1, d = 0 gives 0.5 and d = 1 gives 0. Softness must not be zero.
float Coverage(float d, float softness) { return Clamp01(0.5f - d / softness); }

namespace raster_cpp {
std::unique_ptr<TBitmap> ToBitmap(const Pixels& p) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(p.w, p.h);
  for (int y = 0; y < p.h; ++y) {
    auto* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < p.w; ++x) {
      const uint32_t c = p.px[size_t(y) * size_t(p.w) + size_t(x)];
      // Bitmap rows store blue first, so 0x112233 is written as 33, 22, 11.
      row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16);
    }
  }
  return bmp;
}
std::vector<uint8_t> StreamBytes(TMemoryStream& s) {
  // Reads the stream's buffer from its start, whatever the current position, so callers need not
  // rewind after saving. The copy outlives the stream.
  const auto* d = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(d, d + s.Size());
}
}  // namespace raster_cpp

void DrawLabels(Pixels& p, const std::vector<Label>& labels) {
  auto bmp = raster_cpp::ToBitmap(p);
  TCanvas* c = bmp->Canvas();
  // A clear brush leaves the picture visible between the letters instead of filling a box behind
  // each text.
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetName("Arial");
  c->Font()->SetHeight(-12);
  c->Font()->SetColor(clBlack);
  for (const Label& l : labels) c->TextOut(l.x, l.y, l.text);
  // The text was drawn on a copy, so the pixels have to be brought back into p.
  for (int y = 0; y < p.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp->ScanLine(y));
    for (int x = 0; x < p.w; ++x)
      p.px[size_t(y) * size_t(p.w) + size_t(x)] =
          (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
  }
}

std::vector<uint8_t> EncodeBmp24(const Pixels& p) {
  auto bmp = raster_cpp::ToBitmap(p);
  TMemoryStream s;
  bmp->SaveToStream(&s);
  return raster_cpp::StreamBytes(s);
}

std::vector<uint8_t> EncodePng(const Pixels& p) {
  auto bmp = raster_cpp::ToBitmap(p);
  TPNGPicture png;
  png.Assign(bmp.get());
  TMemoryStream s;
  png.SaveToStream(&s);
  return raster_cpp::StreamBytes(s);
}

Pixels DecodeAny(const std::string& file) {
  TPicture pic;
  pic.LoadFromFile(file);
  TBitmap bmp;
  bmp.Assign(pic.Graphic());
  // Converts whatever depth the file had, because the loop below reads exactly three bytes per
  // pixel.
  bmp.SetPixelFormat(pf24bit);
  Pixels p;
  p.w = bmp.Width(), p.h = bmp.Height();
  p.px.resize(size_t(p.w) * size_t(p.h));
  for (int y = 0; y < p.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
    for (int x = 0; x < p.w; ++x)
      p.px[size_t(y) * size_t(p.w) + size_t(x)] =
          (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
  }
  return p;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives the same empty result as an empty file.
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteIfChanged(const std::string& path, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The size is compared first, so the old contents are read only when they could match. An
  // unchanged file is not touched and keeps its modification time.
  if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size() && ReadFileBytes(path) == bytes)
    return false;
  fs::create_directories(fs::path(path).parent_path(), ec);
  WriteFileAtomically(path, [&](TStream& S) { S.WriteBuffer(bytes.data(), int64_t(bytes.size())); });
  return true;
}

}  // namespace material
