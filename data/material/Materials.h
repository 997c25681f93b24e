// Surface materials and moulding profiles. Coordinates are pixels: u runs
// along the grain (the length of a moulding), v across it. A period of 0
// means the surface need not repeat; otherwise it repeats every `period`
// pixels in that direction, so tiles are seamless.
#pragma once

#include <cstdint>
#include <vector>

#include "data/material/Raster.h"

namespace material {

struct Period {
  int u = 0, v = 0;
};

// Noise whose cells are about `su` x `sv` pixels and which repeats with the period.
float PNoise(float u, float v, float su, float sv, uint32_t seed, Period p, int octaves = 1);

struct WoodKind {
  Rgb light, dark, pore;
  float ring = 22;      // ring spacing in pixels
  float meander = 1;    // how much the rings wander
  float figure = 0.5f;  // strength of the fine streaks
  uint32_t seed = 1;
};
Rgb Wood(const WoodKind& k, float u, float v, Period p);

struct MarbleKind {
  Rgb base, vein, cloud;
  float veins = 3;      // vein density
  float turbulence = 2.5f;
  uint32_t seed = 7;
};
Rgb Marble(const MarbleKind& k, float u, float v, Period p);

struct WeaveKind {
  Rgb warp, weft;
  float thread = 4;     // thread width in pixels
  int twill = 0;        // 0 plain weave, 1 twill
  float slub = 0.3f;    // irregularity of the yarn
  uint32_t seed = 3;
};
Rgb Weave(const WeaveKind& k, float u, float v, Period p);

Rgb Velvet(Rgb base, float u, float v, Period p, uint32_t seed);
Rgb Leather(Rgb base, float u, float v, Period p, uint32_t seed);
Rgb Parchment(Rgb base, float u, float v, Period p, uint32_t seed);
Rgb Brushed(Rgb base, float u, float v, Period p, uint32_t seed);

// Metal colour ramps: t in 0..1 from shadow to highlight.
Rgb GoldRamp(float t);
Rgb SilverRamp(float t);

// A moulding: its cross-section (profile) and surface.
enum class Surface { Wood, Gold, Silver, Lacquer, Matte, Barnwood, Bamboo, Rope };
enum class Ornament { None, Beads, Leaves, BeadsAndLeaves, Knots };

struct ProfileSeg {
  float from, to;  // across the moulding, 0 outer edge .. 1 inner edge
  enum Kind { Flat, Rise, Fall, Bead, Cove, Ogee } kind;
  float height;    // in units of the moulding width
};

struct Moulding {
  std::vector<ProfileSeg> profile;
  Surface surface = Surface::Wood;
  WoodKind wood;
  Rgb colour;                      // lacquer / matte colour
  Ornament ornament = Ornament::None;
  float ornFrom = 0.3f, ornTo = 0.6f;  // across range of the ornament band
  uint32_t seed = 11;
};

// Colour of the moulding at `u` along and `across` pixels in from the outer
// edge, for a moulding `width` pixels wide.
Rgb MouldingAt(const Moulding& m, float u, float across, float width, Period p);

}  // namespace material
