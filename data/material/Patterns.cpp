// The 38 border patterns (small seamless BMP tiles) and the 256 x 256
// seamless textures.
#include <cmath>
#include <functional>

#include "data/material/Material.h"
#include "data/material/Materials.h"

namespace material {

namespace patterns_cpp {

// A pattern: colour at (x, y) of an s x s tile, x and y in 0..s.
struct Pattern {
  // Side of the tile in pixels, which Patterns() also passes to `at` as s.
  int size;
  std::function<Rgb(float x, float y, float s)> at;
};

float Tri(float t) { return std::fabs(Fract(t) * 2 - 1); }  // 1 at whole numbers, 0 at halves
float Band(float t, float width) { return Tri(t) > 1 - width ? 1.0f : 0.0f; }
// Returns 1 inside a disc and 0 outside, measuring the short way round the tile. With s = 24, x =
// 23 and cx = 1 the distance is 2, not 22, so a disc over an edge continues on the other side.
float Dot(float x, float y, float cx, float cy, float r, float s) {
  float dx = std::fabs(x - cx), dy = std::fabs(y - cy);
  dx = std::min(dx, s - dx), dy = std::min(dy, s - dy);
  return dx * dx + dy * dy < r * r ? 1.0f : 0.0f;
}
Rgb Two(Rgb a, Rgb b, float t) { return Mix(a, b, t); }

// Computes the same stripe sequence for x and for y and blends the two, so crossings show mixed
// colours.
Rgb Plaid(float x, float y, float s, Rgb base, Rgb a, Rgb b, Rgb line) {
  auto stripe = [&](float t) {
    const float f = t / s;
    Rgb c = base;
    if (Fract(f) < 0.25f) c = a;
    else if (Fract(f) > 0.5f && Fract(f) < 0.62f) c = b;
    // Tested last so that the thin line wins over the broad stripes.
    if (std::fabs(Fract(f) - 0.8f) < 0.03f) c = line;
    return c;
  };
  // Whole pixels are used here, so all samples within one pixel agree. The diagonal repeats every
  // 4 pixels and needs a tile size divisible by 4.
  const bool twill = Wrap(int(x) + int(y), 4) < 2;
  // Alternates which direction dominates, 65 to 35, like threads passing over and under.
  return Mix(stripe(x), stripe(y), twill ? 0.35f : 0.65f);
}

// The order of the calls is part of the result: Patterns() numbers the files by position, so
// inserting a pattern in the middle renames all those after it.
std::vector<Pattern> Catalogue() {
  const Rgb cream = Hex(0xF0E6CC), navy = Hex(0x23355A), red = Hex(0xA32A2A), green = Hex(0x2F5D3A),
            gold = Hex(0xD3A845), brown = Hex(0x6B4A2E), tan = Hex(0xC8A878), grey = Hex(0x8A8C90),
            black = Hex(0x2A2A2C), white = Hex(0xF2F0EA), blue = Hex(0x4A78B0), rose = Hex(0xC87A86),
            olive = Hex(0x7A7A3A), teal = Hex(0x2E7A7A), wine = Hex(0x6A1E32), sand = Hex(0xE0CFA6);
  std::vector<Pattern> p;
  // The functions outlive this call, so they capture the palette by value.
  auto add = [&](int size, std::function<Rgb(float, float, float)> f) { p.push_back({size, std::move(f)}); };
  // Checks and stripes.
  add(16, [=](float x, float y, float s) { return ((int(x / (s / 2)) + int(y / (s / 2))) & 1) ? navy : cream; });
  add(32, [=](float x, float y, float s) { return ((int(x / (s / 4)) + int(y / (s / 4))) & 1) ? black : white; });
  add(24, [=](float x, float, float s) { return Fract(x / s * 2) < 0.5f ? red : cream; });
  // Crossing the tile in x or y adds exactly 2 to the phase, so the diagonal stripes join at the
  // edges.
  add(24, [=](float x, float y, float s) { return Fract((x + y) / s * 2) < 0.5f ? green : sand; });
  // 0.12 of an 8 pixel repeat makes a line about one pixel wide.
  add(16, [=](float x, float, float s) { return Fract(x / s * 2) < 0.12f ? cream : navy; });
  // Gingham.
  add(24, [=](float x, float y, float s) {
    const float a = Fract(x / s * 2) < 0.5f ? 1.0f : 0.0f, b = Fract(y / s * 2) < 0.5f ? 1.0f : 0.0f;
    // No stripe gives 0 red, one gives 0.45 and a crossing gives 0.9, which produces the three
    // tones of the cloth.
    return Mix(white, red, (a + b) * 0.45f);
  });
  // Weaves: plain, basket, twill, herringbone.
  add(16, [=](float x, float y, float) {
    const WeaveKind k{tan, Hex(0xB08A5A), 4, 0, 0.2f, 5};
    return Weave(k, x, y, {16, 16});
  });
  add(32, [=](float x, float y, float s) {
    x = Fract((x + s / 16) / s) * s, y = Fract((y + s / 16) / s) * s;  // the seam falls inside a strand
    const int cx = int(x / (s / 2)), cy = int(y / (s / 2));
    // The tile is a checkerboard of four blocks, and the strands, four to a block, change
    // direction from block to block.
    const bool horiz = ((cx + cy) & 1) != 0;
    const float t = horiz ? Fract(y / (s / 8)) : Fract(x / (s / 8));
    return Mix(brown, sand, 0.35f + 0.55f * Sin(kPi * t));
  });
  add(16, [=](float x, float y, float) {
    // A 2 pixel thread gives 8 threads per tile, a multiple of the twill's repeat of 4.
    const WeaveKind k{navy, Hex(0x5A6C8A), 2, 1, 0.2f, 7};
    return Weave(k, x, y, {16, 16});
  });
  add(32, [=](float x, float y, float s) {
    const int col = int(x / (s / 4));
    const float dir = (col & 1) ? 1.0f : -1.0f;
    // Columns are 8 pixels wide and the strands repeat every 8, so at a column edge y + x and y -
    // x have the same phase and the slants meet in points.
    const float t = Fract((y + dir * x) / (s / 4));
    return Mix(grey, white, 0.2f + 0.6f * Sin(kPi * t));
  });
  // Bricks.
  add(32, [=](float x, float y, float s) {
    const float rowH = s / 4;
    const int row = int(y / rowH);
    // Odd rows move by a quarter tile, which is half a brick.
    const float ox = (row & 1) ? s / 4 : 0;
    const float bx = Fract((x + ox) / (s / 2)), by = Fract(y / rowH);
    // Bricks are 16 by 8 pixels, so the two different fractions both give a joint of about one
    // pixel.
    const bool mortar = bx < 0.06f || by < 0.12f;
    // In shifted rows the brick at the right edge has index 2. The modulo turns it into 0, so it
    // gets the same shade as its other half at the left edge.
    return mortar ? Hex(0xC8C0B0) : Hex(0x9A4A32) * (0.9f + 0.2f * Hash01(int((x + ox) / (s / 2)) % 2, row, 3));
  });
  // Scales.
  add(32, [=](float x, float y, float s) {
    const float r = s / 4;
    const int row = int(y / r);
    const float ox = (row & 1) ? r : 0;
    // Finds the centre of the scale above x on the lower edge of the row. With r = 8, x = 3 in an
    // odd row gives 0 + 8 - 8 = 0, so that scale is centred on the tile's edge.
    const float cx = FloorF((x + ox) / (2 * r)) * 2 * r + r - ox, cy = (row + 1) * r;
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * 1.2f);
    // The shade fades outwards from the centre, and beyond 0.92 of the radius it is darkened to
    // set the scales apart.
    return Mix(teal, Hex(0x9CD0C0), Clamp01(1 - d)) * (d > 0.92f ? 0.7f : 1.0f);
  });
  // Dots.
  add(24, [=](float x, float y, float s) {
    // Dots at one and three quarters of the tile form staggered rows when it repeats. The sum is
    // used as an "either" test.
    const float d = Dot(x, y, s / 4, s / 4, s / 7, s) + Dot(x, y, 3 * s / 4, 3 * s / 4, s / 7, s);
    return d > 0 ? white : red;
  });
  add(16, [=](float x, float y, float s) { return Dot(x, y, s / 2, s / 2, s / 6, s) > 0 ? gold : navy; });
  // Plaids.
  add(32, [=](float x, float y, float s) { return Plaid(x, y, s, red, green, navy, gold); });
  add(32, [=](float x, float y, float s) { return Plaid(x, y, s, green, navy, black, red); });
  add(32, [=](float x, float y, float s) { return Plaid(x, y, s, sand, brown, white, red); });
  // Houndstooth.
  add(16, [=](float x, float y, float s) {
    const float u = x / (s / 4), v = y / (s / 4);
    const int cx = int(u), cy = int(v);
    const float fu = u - FloorF(u), fv = v - FloorF(v);
    const bool base = ((cx + cy) & 1) != 0;
    // Both cases pick cells that `base` has made black. The comparison below then cuts a white
    // triangle out of them, while white cells stay whole.
    const bool tooth = (cx & 1) == 0 && (cy & 1) == 1 ? fu + fv < 1 : ((cx & 1) == 1 && (cy & 1) == 0 ? fu > fv : false);
    return base != tooth ? black : white;
  });
  // Argyle diamonds.
  add(32, [=](float x, float y, float s) {
    const float u = std::fabs(Fract(x / s) - 0.5f), v = std::fabs(Fract(y / s) - 0.5f);
    const bool inside = u + v < 0.5f;
    // These diagonals coincide with the edges of the diamond, so the gold line traces its outline.
    const float line = std::min(std::fabs(Fract((x + y) / s) - 0.5f), std::fabs(Fract((x - y) / s) - 0.5f));
    return line < 0.03f ? gold : (inside ? wine : grey);
  });
  // Chevron and waves.
  add(24, [=](float x, float y, float s) { return Fract((y + s / 2 * Tri(x / s * 2)) / (s / 2)) < 0.5f ? olive : sand; });
  // One full sine wave fits the tile's width, so the waves meet at the left and right edges.
  add(32, [=](float x, float y, float s) { return Fract((y + s / 8 * Sin(x / s * 2 * kPi)) / (s / 4)) < 0.5f ? blue : white; });
  // Honeycomb.
  add(24, [=](float x, float y, float s) {
    const float ax = std::fabs(Fract(x / (s / 2)) - 0.5f), ay = std::fabs(Fract(y / (s / 2)) - 0.5f);
    // Folding with fabs leaves one quadrant, where the larger of two straight-edge distances
    // outlines a hexagon.
    const bool edge = std::max(ax * 0.866f + ay * 0.5f, ay) > 0.44f;
    return edge ? brown : gold;
  });
  // Crosshatch, grid, crosses.
  add(16, [=](float x, float y, float s) {
    const bool l = Fract((x + y) / (s / 2)) < 0.15f || Fract((x - y) / (s / 2)) < 0.15f;
    return l ? navy : cream;
  });
  add(16, [=](float x, float y, float s) {
    return (std::fabs(Fract(x / s) - 0.5f) < 0.05f || std::fabs(Fract(y / s) - 0.5f) < 0.05f) ? grey : white;
  });
  add(16, [=](float x, float y, float s) {
    const float u = std::fabs(x - s / 2), v = std::fabs(y - s / 2);
    // The arms reach a third of the tile from the centre, so they stop short of the edges and
    // neighbouring crosses stay apart.
    return (u < s / 12 && v < s / 3) || (v < s / 12 && u < s / 3) ? red : white;
  });
  // Rings.
  add(24, [=](float x, float y, float s) {
    const float d = std::sqrt((x - s / 2) * (x - s / 2) + (y - s / 2) * (y - s / 2)) / (s / 2);
    // The ring lies between 0.55 and 0.75 of the half size, so it closes inside the tile.
    return std::fabs(d - 0.65f) < 0.1f ? teal : sand;
  });
  // Quatrefoil.
  add(32, [=](float x, float y, float s) {
    const float h = s / 4;
    // Four overlapping discs around the centre; any hit counts, so overlaps look the same as
    // single discs.
    const float d = Dot(x, y, s / 2 - h / 1.4f, s / 2, h * 0.75f, s) + Dot(x, y, s / 2 + h / 1.4f, s / 2, h * 0.75f, s) +
                    Dot(x, y, s / 2, s / 2 - h / 1.4f, h * 0.75f, s) + Dot(x, y, s / 2, s / 2 + h / 1.4f, h * 0.75f, s);
    return d > 0 ? rose : white;
  });
  // Parquet.
  add(32, [=](float x, float y, float s) {
    const int cx = int(x / (s / 2)), cy = int(y / (s / 2));
    const bool horiz = ((cx + cy) & 1) != 0;
    const float across = horiz ? Fract(y / (s / 8)) : Fract(x / (s / 8));
    const WoodKind oak{Hex(0xC8995E), Hex(0x8E6236), Hex(0x4F3218), 6, 0.3f, 0.5f, 9};
    // Swapping x and y turns the grain by a quarter, so it runs along the strips in both kinds of
    // block.
    Rgb c = horiz ? Wood(oak, x, y, {32, 32}) : Wood(oak, y, x, {32, 32});
    // The gap is 0.08 of 4 pixels, thinner than a pixel. It shows as a soft dark line because
    // Patterns() averages several samples.
    return across < 0.08f ? c * 0.6f : c;
  });
  // Ceramic tiles.
  add(32, [=](float x, float y, float s) {
    const bool joint = Fract(x / (s / 2)) < 0.06f || Fract(y / (s / 2)) < 0.06f;
    // 0.53 is the middle of the visible face, since the joint takes the first 0.06 of each tile.
    const float d = std::fabs(Fract(x / (s / 2)) - 0.53f) + std::fabs(Fract(y / (s / 2)) - 0.53f);
    return joint ? Hex(0xB8B4AC) : (d < 0.25f ? blue : white);
  });
  // Cane weave.
  add(24, [=](float x, float y, float s) {
    const float u = Fract(x / (s / 2)), v = Fract(y / (s / 2));
    const float hole = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
    const bool strand = std::fabs(u - 0.5f) < 0.2f || std::fabs(v - 0.5f) < 0.2f;
    // The hole is tested first because its centre also satisfies the strand test.
    return hole < 0.18f ? Hex(0x3A2A1A) : (strand ? Hex(0xD8B878) : Hex(0xB89458));
  });
  // Linen, burlap, corduroy, seersucker.
  add(16, [=](float x, float y, float) { return Weave({Hex(0xD8CDB4), Hex(0xCFC3A8), 2, 0, 0.4f, 11}, x, y, {16, 16}); });
  add(24, [=](float x, float y, float) { return Weave({Hex(0xA88A5A), Hex(0x9A7C4E), 4, 0, 0.6f, 13}, x, y, {24, 24}); });
  add(16, [=](float x, float, float s) { return Hex(0x7A4A2A) * (0.65f + 0.45f * Sin(kPi * Fract(x / (s / 4)))); });
  add(24, [=](float x, float y, float s) {
    const bool blueBand = Fract(x / (s / 2)) < 0.5f;
    // Three whole waves fit the height of the tile, and only the blue bands are shaded.
    const float pucker = 0.9f + 0.1f * Sin(y / s * 6 * kPi) * (blueBand ? 1.0f : 0.0f);
    return (blueBand ? Hex(0x8AAAD0) : white) * pucker;
  });
  // Lattice, triangles.
  add(24, [=](float x, float y, float s) {
    const bool l = Tri((x + y) / (s / 2)) > 0.85f || Tri((x - y) / (s / 2)) > 0.85f;
    return l ? white : green;
  });
  add(16, [=](float x, float y, float s) {
    const float u = Fract(x / s), v = Fract(y / s);
    // The two diagonals split the tile into four triangles. Left and right satisfy the equality
    // and become gold, the other two black.
    return (u + v < 1.0f) == (u < v) ? gold : black;
  });
  // Marble and cobblestones.
  add(32, [=](float x, float y, float) { return Marble({Hex(0xE8E4DC), Hex(0x8A8A90), Hex(0xD0CCC4), 1, 1.6f, 17}, x, y, {32, 32}); });
  // Halving the coordinates makes 32 pixels cover 16 units, which is why the period is 16 for a 32
  // pixel tile.
  add(32, [=](float x, float y, float) { return Leather(Hex(0x9A9288), x * 0.5f, y * 0.5f, {16, 16}, 19); });
  return p;
}

}  // namespace patterns_cpp

std::vector<Item> Patterns() {
  using namespace patterns_cpp;
  std::vector<Item> items;
  const std::vector<Pattern> all = Catalogue();
  for (size_t i = 0; i < all.size(); ++i) {
    const Pattern& pat = all[i];
    const int s = pat.size;
    Image img(s, s);
    // 4 x 4 samples per pixel; every sample lies inside the tile.
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        Rgb sum;
        // Samples sit at 0.125, 0.375, 0.625 and 0.875 of a pixel. Averaging them smooths the hard
        // edges, as the patterns mostly return plain colours without blending.
        for (int j = 0; j < 4; ++j)
          for (int k = 0; k < 4; ++k)
            sum = sum + pat.at(float(x) + (float(k) + 0.5f) / 4, float(y) + (float(j) + 0.5f) / 4, float(s));
        img.at(x, y) = sum * (1.0f / 16);
      }
    items.push_back({"Patterns/pat" + std::to_string(i + 1) + ".bmp", EncodeBmp24(Quantize(img))});
  }
  return items;
}

// Each texture takes one sample per pixel centre, as the materials vary more softly than the
// patterns. The name becomes the file name.
std::vector<Item> Textures() {
  constexpr int S = 256;
  // The period equals the picture size in both directions, which is what makes the textures tile.
  const Period P{S, S};
  struct Tex {
    const char* name;
    std::function<Rgb(float, float)> at;
  };
  using namespace patterns_cpp;
  // Capturing by reference is fine here because the functions are called only before this function
  // returns. The seeds all differ, so woods or marbles do not share their noise.
  const std::vector<Tex> all = {
      {"brushed-brass", [&](float u, float v) { return Brushed(Hex(0xB8964A), u, v, P, 601); }},
      {"brushed-steel", [&](float u, float v) { return Brushed(Hex(0xA8ACB0), u, v, P, 602); }},
      {"canvas", [&](float u, float v) { return Weave({Hex(0xE4DAC2), Hex(0xD6CAB0), 3, 0, 0.35f, 603}, u, v, P); }},
      {"cherry", [&](float u, float v) { return Wood({Hex(0xB86A42), Hex(0x7A3A20), Hex(0x40200F), 24, 0.8f, 0.45f, 604}, u, v, P); }},
      {"leather", [&](float u, float v) { return Leather(Hex(0x7A4A2A), u, v, P, 605); }},
      {"linen", [&](float u, float v) { return Weave({Hex(0xCDBFA0), Hex(0xC4B592), 2, 0, 0.6f, 606}, u, v, P); }},
      {"marble-green", [&](float u, float v) { return Marble({Hex(0x2E5A46), Hex(0xD8E6DC), Hex(0x1E3E30), 2, 2.2f, 607}, u, v, P); }},
      {"marble-grey", [&](float u, float v) { return Marble({Hex(0x3A3A3E), Hex(0xE6E6E8), Hex(0x2A2A2E), 3, 2.0f, 608}, u, v, P); }},
      {"marble-rose", [&](float u, float v) { return Marble({Hex(0xE2C4BC), Hex(0x9A6A62), Hex(0xF0DCD4), 2, 2.6f, 609}, u, v, P); }},
      {"marble-white", [&](float u, float v) { return Marble({Hex(0xEDEBE6), Hex(0x7E8088), Hex(0xDCD8D0), 3, 2.4f, 610}, u, v, P); }},
      {"oak", [&](float u, float v) { return Wood({Hex(0xC8995E), Hex(0x7E542E), Hex(0x3F2814), 26, 1.0f, 0.55f, 611}, u, v, P); }},
      {"parchment", [&](float u, float v) { return Parchment(Hex(0xE8D8B0), u, v, P, 612); }},
      {"pine", [&](float u, float v) { return Wood({Hex(0xE2B982), Hex(0xA86A34), Hex(0x6A4420), 42, 1.4f, 0.3f, 613}, u, v, P); }},
      {"velvet-blue", [&](float u, float v) { return Velvet(Hex(0x2A3A7A), u, v, P, 614); }},
      {"velvet-red", [&](float u, float v) { return Velvet(Hex(0x8A1A24), u, v, P, 615); }},
      {"walnut", [&](float u, float v) { return Wood({Hex(0x86593A), Hex(0x3E281A), Hex(0x22150E), 20, 1.2f, 0.5f, 616}, u, v, P); }},
  };
  std::vector<Item> items;
  for (const Tex& t : all) {
    Image img(S, S);
    // Each call writes only its own row and reads nothing from other rows, so the result does not
    // depend on the order of the rows.
    ForRows(S, [&](int y) {
      for (int x = 0; x < S; ++x) img.at(x, y) = t.at(float(x) + 0.5f, float(y) + 0.5f);
    });
    items.push_back({std::string("Textures/") + t.name + ".png", EncodePng(Quantize(img))});
  }
  return items;
}

}  // namespace material
