// Paints the image library's four preset pictures and writes them as PNG
// files inside a C++ source of constant byte arrays:
//   presetgen <output.inc>
// Every pixel comes from integer arithmetic and every chunk is written here
// (signature, IHDR, PLTE and tRNS where the picture has them, bKGD, pHYs,
// the IDAT chunks, IEND), so the bytes depend only on this program and zlib.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace presetgen {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  Put32(png, uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

struct Picture {
  int Width = 0, Height = 0;
  int ColorType = 0;          // 2 RGB, 3 palette, 6 RGBA
  Bytes Pixels;               // rows of samples, no filter bytes
  Bytes Palette;              // RGB triples (colour type 3)
  Bytes Transparency;         // tRNS body, when the picture has one
  Bytes Background;           // bKGD body
  int IdatChunks = 1;
};

Bytes Encode(const Picture& p) {
  const int channels = p.ColorType == 6 ? 4 : p.ColorType == 2 ? 3 : 1;
  Bytes raw;
  for (int y = 0; y < p.Height; ++y) {
    raw.push_back(0);  // filter: none
    const auto* row = p.Pixels.data() + size_t(y) * p.Width * channels;
    raw.insert(raw.end(), row, row + size_t(p.Width) * channels);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) {
    std::fprintf(stderr, "presetgen: compression failed\n");
    std::exit(1);
  }
  packed.resize(packedSize);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Put32(ihdr, uint32_t(p.Width));
  Put32(ihdr, uint32_t(p.Height));
  ihdr.insert(ihdr.end(), {8, uint8_t(p.ColorType), 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  if (p.ColorType == 3) Chunk(png, "PLTE", p.Palette);
  if (!p.Transparency.empty()) Chunk(png, "tRNS", p.Transparency);
  Chunk(png, "bKGD", p.Background);
  Bytes phys;
  Put32(phys, 2835);  // 72 dots per inch
  Put32(phys, 2835);
  phys.push_back(1);  // per metre
  Chunk(png, "pHYs", phys);
  const size_t part = (packed.size() + p.IdatChunks - 1) / p.IdatChunks;
  for (size_t at = 0; at < packed.size(); at += part)
    Chunk(png, "IDAT", Bytes(packed.begin() + long(at), packed.begin() + long(std::min(packed.size(), at + part))));
  Chunk(png, "IEND", {});
  return png;
}

// Distance (in 1/16 pixel) from a point outside a rounded rectangle to it; 0 inside.
int RoundRectDistance16(int x, int y, int l, int t, int r, int b, int radius) {
  const int cx = std::clamp(x, l + radius, r - 1 - radius), cy = std::clamp(y, t + radius, b - 1 - radius);
  const int dx = (x - cx) * 16, dy = (y - cy) * 16;
  int d = 0;
  while ((d + 1) * (d + 1) <= dx * dx + dy * dy) ++d;  // integer square root
  return std::max(0, d - radius * 16);
}

// 0: a white mount with rounded corners and a soft shadow around a lighter panel.
Picture Mount() {
  Picture p;
  p.Width = 162;
  p.Height = 159;
  p.ColorType = 6;
  p.IdatChunks = 2;
  p.Background = {0, 255, 0, 255, 0, 255};
  p.Pixels.resize(size_t(p.Width) * p.Height * 4);
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      uint8_t* px = &p.Pixels[(size_t(y) * p.Width + x) * 4];
      const int mount = RoundRectDistance16(x, y, 4, 6, 154, 148, 12);
      if (mount == 0) {
        // The mount, a touch warm, and the panel inside it.
        const bool panel = x >= 18 && x < 140 && y >= 29 && y < 119;
        const bool bevel = !panel && x >= 16 && x < 142 && y >= 27 && y < 121;
        const int v = panel ? 255 : bevel ? (x < 17 || y < 28 ? 214 : 236) : 246 - (y * 10) / p.Height;
        px[0] = uint8_t(v);
        px[1] = uint8_t(v);
        px[2] = uint8_t(panel ? 255 : v - 6);
        px[3] = 255;
        continue;
      }
      // The shadow: below and right of the mount, fading over 8 pixels.
      const int shadow = RoundRectDistance16(x - 3, y - 4, 4, 6, 154, 148, 12);
      const int alpha = shadow >= 128 ? 0 : (128 - shadow) * 110 / 128;
      px[0] = px[1] = px[2] = 0;
      px[3] = uint8_t(alpha);
    }
  return p;
}

// 1: a blue film strip with sprocket holes down both sides.
Picture FilmStrip() {
  Picture p;
  p.Width = 112;
  p.Height = 100;
  p.ColorType = 2;
  p.Background = {0, 255, 0, 255, 0, 255};
  p.Pixels.resize(size_t(p.Width) * p.Height * 3);
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      uint8_t* px = &p.Pixels[(size_t(y) * p.Width + x) * 3];
      int r = 22, g = 52 + (x % 7 == 0 ? 6 : 0), b = 138 + (y * 20) / p.Height;
      const bool side = x < 13 || x >= 95;
      const int hx = x < 13 ? x - 3 : x - 101;  // hole columns 3..9 and 101..107
      const int hy = (y + 2) % 10;               // a hole every 10 rows, 6 high
      if (side && hx >= 0 && hx < 7 && hy >= 2 && hy < 8 && !((hx == 0 || hx == 6) && (hy == 2 || hy == 7))) {
        r = g = b = 236;
      } else if (!side) {
        // The frame area: a dark blue field with a thin light edge.
        const bool edge = x == 13 || x == 94 || y == 1 || y == 97;
        r = edge ? 120 : 14;
        g = edge ? 150 : 28;
        b = edge ? 210 : 70;
        if (y < 1 || y >= 98) r = 22, g = 52, b = 138;
      }
      px[0] = uint8_t(r);
      px[1] = uint8_t(g);
      px[2] = uint8_t(b);
    }
  return p;
}

// 2: a spiral-bound notebook page.
Picture Notebook() {
  Picture p;
  p.Width = 163;
  p.Height = 108;
  p.ColorType = 3;
  // 0 clear, 1 paper, 2 ruled line, 3 margin, 4 ring dark, 5 ring light, 6 hole, 7 page shadow
  p.Palette = {0, 0, 0, 255, 255, 250, 170, 200, 235, 228, 90, 90, 60, 62, 70, 130, 134, 142, 40, 40, 44, 150, 150, 150};
  p.Transparency = {0};
  p.Background = {1};
  p.Pixels.assign(size_t(p.Width) * p.Height, 0);
  auto set = [&](int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < p.Width && y < p.Height) p.Pixels[size_t(y) * p.Width + x] = v;
  };
  for (int y = 4; y < 106; ++y)
    for (int x = 20; x < 161; ++x) set(x, y, 7);  // shadow under the page
  for (int y = 2; y < 104; ++y)
    for (int x = 18; x < 158; ++x) {
      uint8_t v = 1;
      if (x == 27) v = 3;
      else if (y >= 14 && (y - 14) % 9 == 8) v = 2;
      set(x, y, v);
    }
  for (int ring = 0; ring < 11; ++ring) {
    const int cy = 8 + ring * 9;
    for (int y = cy - 3; y <= cy + 3; ++y)
      for (int x = 6; x <= 24; ++x) {
        const int dx = x - 15, dy = y - cy;
        const int e = dx * dx * 9 + dy * dy * 81;  // an ellipse 9 wide, 3 high
        if (e >= 9 * 81 - 260 && e <= 9 * 81 + 240) set(x, y, dy < 0 ? 5 : 4);
      }
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = 20; x <= 22; ++x) set(x, y, 6);  // the punched hole
  }
  return p;
}

// 3: a bevelled metallic square frame around a black interior.
Picture MetalFrame() {
  Picture p;
  p.Width = 150;
  p.Height = 150;
  p.ColorType = 3;
  for (int i = 0; i < 256; ++i) {  // cool greys, a little blue
    p.Palette.push_back(uint8_t(i));
    p.Palette.push_back(uint8_t(std::min(255, i + 2)));
    p.Palette.push_back(uint8_t(std::min(255, i + 8)));
  }
  p.Background = {0};
  p.Pixels.assign(size_t(p.Width) * p.Height, 0);
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      const int depth = std::min({x, y, p.Width - 1 - x, p.Height - 1 - y});  // from the outer edge
      if (depth >= 17) continue;  // the black interior
      // Which side the pixel lies on: top and left catch the light.
      const bool lit = (depth == y || depth == x) && !(depth == p.Height - 1 - y || depth == p.Width - 1 - x);
      int v = lit ? 200 - depth * 5 : 120 - depth * 3;
      if (depth == 0 || depth == 16) v = lit ? 90 : 50;      // dark rims
      if (depth == 8) v += 30;                               // the ridge's highlight
      v += ((x * 7 + y * 13) % 5) - 2;                       // brushed grain
      p.Pixels[size_t(y) * p.Width + x] = uint8_t(std::clamp(v, 0, 255));
    }
  return p;
}

}  // namespace presetgen

int main(int argc, char** argv) {
  using namespace presetgen;
  if (argc != 2) {
    std::fprintf(stderr, "usage: presetgen <output.inc>\n");
    return 2;
  }
  const Picture pictures[] = {Mount(), FilmStrip(), Notebook(), MetalFrame()};
  std::string out = "// Generated by presetgen: the preset pictures as PNG files; do not edit.\n";
  for (int i = 0; i < 4; ++i) {
    const Bytes png = Encode(pictures[i]);
    out += "constexpr uint8_t kPreset" + std::to_string(i) + "[" + std::to_string(png.size()) + "] = {";
    for (size_t k = 0; k < png.size(); ++k) out += (k % 24 == 0 ? "\n    " : " ") + std::to_string(png[k]) + ",";
    out += "\n};\n";
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "presetgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
