// Surface materials (wood, marble, fabric, leather, metal) and the shading of
// mouldings from their cross-section under a soft light from the front.
#include "data/material/Materials.h"

#include <algorithm>
#include <cmath>

namespace material {

namespace materials_cpp {

// Rounds to the nearest whole count and never returns 0, so Fit can divide by it. A period of 32
// with size 13 gives int(2.46 + 0.5) = 2 cells, which Fit turns into 16 pixels each.
int Cells(int period, float size) {
  const int n = int(float(period) / size + 0.5f);
  return n < 1 ? 1 : n;
}
// Size adjusted so a whole number fits the period.
float Fit(int period, float size) { return period > 0 ? float(period) / float(Cells(period, size)) : size; }

// Squares v n times, so the exponent is 2 to the power n: n = 5 gives v^32, n = 6 gives v^64.
float Pow2n(float v, int n) {
  for (int i = 0; i < n; ++i) v *= v;
  return v;
}

// Negative input gives 0 instead of NaN, so the circle formulas below simply drop to zero height
// outside their radius.
float SqrtPos(float v) { return v > 0 ? std::sqrt(v) : 0.0f; }

}  // namespace materials_cpp

// Scales each repeating axis so that one period spans a whole number of cells, then passes those
// counts to Fbm. With a period of 256 and su = 90 there are 3 cells of about 85 pixels. A count of
// 0 marks an axis that does not repeat. Callers subtract 0.5 to centre the result.
float PNoise(float u, float v, float su, float sv, uint32_t seed, Period p, int octaves) {
  using namespace materials_cpp;
  const int cu = p.u > 0 ? Cells(p.u, su) : 0;
  const int cv = p.v > 0 ? Cells(p.v, sv) : 0;
  const float x = p.u > 0 ? u * float(cu) / float(p.u) : u / su;
  const float y = p.v > 0 ? v * float(cv) / float(p.v) : v / sv;
  return Fbm(x, y, seed, octaves, cu, cv);
}

// Builds a ring phase from v, bends it with noise and darkens the end of each ring. Streaks, broad
// tone and pores are added on top. Each layer uses its own seed offset, so the layers do not share
// a noise pattern.
Rgb Wood(const WoodKind& k, float u, float v, Period p) {
  using namespace materials_cpp;
  const float wander = (PNoise(u, v, 240, 70, k.seed, p, 3) - 0.5f) * 16.0f * k.meander;
  const float ring = Fit(p.v, k.ring);
  // The ring spacing is fitted to the period, so moving by p.v changes t by a whole number and
  // Fract gives the same value on both sides of the seam.
  const float t = (v + wander) / ring + PNoise(u, v, 520, 300, k.seed + 1, p, 2) * 2.0f;
  const float f = Fract(t);
  // The dark band builds up from 0.55 to 0.86 and is gone again at 1, so it meets the pale start
  // of the next ring without a jump.
  const float late = Smooth(0.55f, 0.86f, f) * (1.0f - Smooth(0.9f, 1.0f, f));
  // Adding the wander makes the long, thin streaks bend along with the rings.
  const float streak = PNoise(u, v + wander, 90, 1.7f, k.seed + 2, p, 3) - 0.5f;
  const float broad = PNoise(u, v, 300, 120, k.seed + 3, p, 2) - 0.5f;
  // Pores: short dark dashes along the grain, scattered within their cells.
  const float pw = Fit(p.u, 13.0f), ph = Fit(p.v, 2.0f);
  const float pvv = v / ph;
  int pv = int(FloorF(pvv));
  // The row index is wrapped with the same count that Fit used, so the row just past the seam
  // hashes like row 0.
  if (p.v > 0) pv = Wrap(pv, Cells(p.v, 2.0f));
  // Each row slides by its own part of a cell, which keeps the pores of neighbouring rows from
  // lining up in columns.
  const float shift = Hash01(pv, 7, k.seed + 5) * pw;
  int pu = int(FloorF((u + shift) / pw));
  if (p.u > 0) pu = Wrap(pu, Cells(p.u, 13.0f));
  const float h = Hash01(pu, pv, k.seed + 4);
  const float along = Fract((u + shift) / pw);
  // A pore covers 0.25 to 0.7 of its cell, which is about 3 to 9 pixels of a 13 pixel cell.
  const float len = 0.25f + 0.45f * Hash01(pu, pv, k.seed + 6);
  // Only cells hashing above 0.9 hold a pore. It fades in and out along the grain, and the last
  // factor is 1 in the middle of the row and 0 at its edges.
  const float pore = h > 0.9f ? Smooth(0.0f, 0.08f, along) * (1.0f - Smooth(len - 0.08f, len, along)) *
                                    (1.0f - 2.0f * std::fabs(Fract(pvv) - 0.5f))
                              : 0.0f;
  float tone = 0.18f + 0.55f * late + k.figure * streak * 0.9f + broad * 0.35f;
  Rgb c = Mix(k.light, k.dark, Clamp01(tone));
  return Mix(c, k.pore, pore * (0.3f + 0.35f * late));
}

// Veins lie where a sine wave crosses zero: 1 - |sin| is 1 there, and the high power thins it to a
// line. At |sin| = 0.1 the 32nd power has already fallen to about 0.03. Noise added to the phase
// makes the lines meander.
Rgb Marble(const MarbleKind& k, float u, float v, Period p) {
  using namespace materials_cpp;
  const float turb = PNoise(u, v, 90, 90, k.seed, p, 5) - 0.5f;
  // On a repeating axis the phase must make whole turns per period, so the vein count is cut to an
  // integer. With veins = 3, u gets 3 turns and v gets int(1.5) + 1 = 2. The + 1 keeps v turning
  // when veins is 1.
  const float du = p.u > 0 ? 2.0f * kPi * float(int(k.veins)) / float(p.u) : 2.0f * kPi * k.veins / 512.0f;
  const float dv = p.v > 0 ? 2.0f * kPi * float(int(k.veins * 0.5f) + 1) / float(p.v) : 2.0f * kPi * k.veins * 0.6f / 512.0f;
  const float t = u * du + v * dv + turb * k.turbulence * 2.0f * kPi;
  const float vein = Pow2n(1.0f - std::fabs(Sin(t)), 5);
  const float turb2 = PNoise(u + 37, v + 11, 40, 40, k.seed + 5, p, 4) - 0.5f;
  // The steps are swapped between the axes so that the fine veins run across the main ones. The
  // whole turns carry over when both periods are equal, as in {32, 32}.
  const float t2 = u * dv * 2.0f - v * du + turb2 * 9.0f;
  const float vein2 = Pow2n(1.0f - std::fabs(Sin(t2)), 6);
  const float cloud = PNoise(u, v, 120, 120, k.seed + 9, p, 4);
  Rgb c = Mix(k.base, k.cloud, Clamp01((cloud - 0.35f) * 1.6f));
  c = Mix(c, k.vein, Clamp01(vein * 0.9f + vein2 * 0.45f));
  const float grain = PNoise(u, v, 3, 3, k.seed + 13, p, 1) - 0.5f;
  return c + Rgb{1, 1, 1} * (grain * 10.0f);
}

Rgb Weave(const WeaveKind& k, float u, float v, Period p) {
  using namespace materials_cpp;
  // One thread width serves both directions. It is fitted to the u period, or to the v period when
  // u does not repeat.
  const float tw = Fit(p.u > 0 ? p.u : p.v, k.thread);
  // Thread edges fall half a thread away from the tile's edges.
  u += tw / 2, v += tw / 2;
  int cx = int(FloorF(u / tw)), cy = int(FloorF(v / tw));
  const float fu = u / tw - FloorF(u / tw), fv = v / tw - FloorF(v / tw);
  const int nu = p.u > 0 ? Cells(p.u, tw) : 0, nv = p.v > 0 ? Cells(p.v, tw) : 0;
  if (nu) cx = Wrap(cx, nu);
  if (nv) cy = Wrap(cy, nv);
  // The twill shows warp where cx - cy modulo 4 is 0 or 1 and weft where it is 2 or 3. The pattern
  // shifts by one thread per row, which draws the diagonal. The plain weave just alternates.
  const bool warpOnTop = k.twill ? Wrap(cx - cy, 4) < 2 : ((cx + cy) & 1) != 0;
  const float cross = warpOnTop ? fu : fv;   // position across the visible thread
  const float along = warpOnTop ? fv : fu;
  const float round = Sin(kPi * cross);
  // The thread darkens towards both ends of its visible stretch, where it passes under its
  // neighbours.
  const float dip = 0.82f + 0.18f * Sin(kPi * along);
  const int thread = warpOnTop ? cx : cy;
  // The hash depends only on the thread's index and direction, so a thread keeps its tint wherever
  // it surfaces.
  const float yarn = Hash01(thread, warpOnTop ? 1 : 2, k.seed) - 0.5f;
  // The noise cells are one thread wide and 30 pixels long, turned to follow whichever thread is
  // on top.
  const float slub = warpOnTop ? PNoise(u, v, tw, 30, k.seed + 1, p, 2) : PNoise(u, v, 30, tw, k.seed + 2, p, 2);
  const float fibre = PNoise(u, v, warpOnTop ? 1.0f : 6.0f, warpOnTop ? 6.0f : 1.0f, k.seed + 3, p, 1) - 0.5f;
  const Rgb base = warpOnTop ? k.warp : k.weft;
  const float light = (0.5f + 0.5f * round) * dip * (1.0f + yarn * 0.12f + (slub - 0.5f) * k.slub + fibre * 0.1f);
  return base * (0.55f + 0.5f * light);
}

// Broad noise decides where the cloth shines, taking the brightness from 0.55 to 1.25 of the base,
// and fine noise adds the pile.
Rgb Velvet(Rgb base, float u, float v, Period p, uint32_t seed) {
  const float soft = PNoise(u, v, 70, 90, seed, p, 4);
  const float pile = PNoise(u, v, 1.5f, 1.5f, seed + 1, p, 1) - 0.5f;
  const float sheen = Smooth(0.35f, 0.8f, soft);
  return base * (0.55f + 0.7f * sheen + pile * 0.08f);
}

// Scatters one point in each cell and compares the distances to the nearest two. Where they are
// almost equal, the pixel lies on the border between two points and is drawn as a dark crease.
Rgb Leather(Rgb base, float u, float v, Period p, uint32_t seed) {
  using namespace materials_cpp;
  const float cell = Fit(p.u > 0 ? p.u : 0, 13.0f);
  const int nu = p.u > 0 ? Cells(p.u, cell) : 0, nv = p.v > 0 ? Cells(p.v, cell) : 0;
  const float x = u / cell, y = v / cell;
  const int ix = int(FloorF(x)), iy = int(FloorF(y));
  // 9 is larger than the squared distance to either of the two nearest points, so both values are
  // always replaced.
  float f1 = 9, f2 = 9;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int cx = ix + dx, cy = iy + dy;
      // The hash takes the wrapped cell but the position below uses the unwrapped one. Points
      // therefore repeat across the seam while distances are still measured straight over it.
      const int hx = nu ? Wrap(cx, nu) : cx, hy = nv ? Wrap(cy, nv) : cy;
      const float px = float(cx) + Hash01(hx, hy, seed), py = float(cy) + Hash01(hx, hy, seed + 1);
      const float d = (px - x) * (px - x) + (py - y) * (py - y);
      // f2 must take the old f1 before f1 is overwritten.
      if (d < f1) f2 = f1, f1 = d;
      else if (d < f2) f2 = d;
    }
  const float crease = Smooth(0.0f, 0.35f, SqrtPos(f2) - SqrtPos(f1));
  const float mottle = PNoise(u, v, 60, 60, seed + 2, p, 3);
  return base * (0.62f + 0.3f * crease + 0.25f * (mottle - 0.5f));
}

Rgb Parchment(Rgb base, float u, float v, Period p, uint32_t seed) {
  const float blot = PNoise(u, v, 80, 80, seed, p, 5);
  const float fibre = PNoise(u, v, 14, 2, seed + 1, p, 2) - 0.5f;
  // The coordinates are cut to whole pixels and wrapped, so a speck fills exactly one pixel and
  // repeats with the tile.
  const float speck = Hash01(int(u) % (p.u > 0 ? p.u : 1 << 20), int(v) % (p.v > 0 ? p.v : 1 << 20), seed + 2) > 0.996f ? 0.25f : 0.0f;
  return base * (0.86f + 0.22f * (blot - 0.5f) + fibre * 0.06f - speck);
}

Rgb Brushed(Rgb base, float u, float v, Period p, uint32_t seed) {
  // Cells of 160 by 0.9 pixels stretch the noise into hairlines along u.
  const float streak = PNoise(u, v, 160, 0.9f, seed, p, 3) - 0.5f;
  const float sheen = PNoise(u, v, 256, 256, seed + 1, p, 2) - 0.5f;
  return base * (0.9f + 0.35f * streak + 0.3f * sheen);
}

namespace materials_cpp {
// Shadow, mid-tone, light and highlight of a polished metal.
Rgb MetalRamp(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float t) {
  // Callers rely on this clamp: gold at full diffuse and specular light asks for 0.02 + 0.45 + 0.6
  // = 1.07.
  t = Clamp01(t);
  if (t < 0.4f) return Mix(Hex(a), Hex(b), t / 0.4f);
  if (t < 0.8f) return Mix(Hex(b), Hex(c), (t - 0.4f) / 0.4f);
  return Mix(Hex(c), Hex(d), (t - 0.8f) / 0.2f);
}
}  // namespace materials_cpp

Rgb GoldRamp(float t) { return materials_cpp::MetalRamp(0x3C2204, 0xA8701A, 0xECBE4C, 0xFFF2BC, t); }
Rgb SilverRamp(float t) { return materials_cpp::MetalRamp(0x2E3034, 0x7E8288, 0xC4C8CC, 0xF6F7F8, t); }

namespace materials_cpp {

// Adds up the contributions of the segments. A Rise that has ended keeps its full height, so a
// later Fall is needed to come down again, while a Bead returns to 0 by itself.
float ProfileHeight(const std::vector<ProfileSeg>& prof, float d) {
  float h = 0;
  for (const ProfileSeg& s : prof) {
    // Clamping holds a segment at its start or end value outside its range. `from` and `to` must
    // differ, because their distance is the divisor.
    const float x = Clamp01((d - s.from) / (s.to - s.from));
    switch (s.kind) {
      case ProfileSeg::Flat: break;
      case ProfileSeg::Rise: h += s.height * x; break;
      case ProfileSeg::Fall: h -= s.height * x; break;
      case ProfileSeg::Bead: h += s.height * SqrtPos(1.0f - (2 * x - 1) * (2 * x - 1)); break;
      // A quarter circle that starts flat and steepens: x = 0.6 gives 1 - 0.8 = 0.2 of the height.
      case ProfileSeg::Cove: h += s.height * (1.0f - SqrtPos(1.0f - x * x)); break;
      case ProfileSeg::Ogee: h += s.height * x * x * (3 - 2 * x); break;
    }
  }
  return h;
}

// Height of the ornament band in pixels at (u, across).
float OrnamentHeight(const Moulding& m, float u, float across, float width, Period p) {
  // Beads and leaves are computed separately and joined with max. In a combined band the leaves
  // take the outer 0.64, the beads the inner 0.32, and 0.04 stays free between them.
  if (m.ornament == Ornament::None) return 0;
  const float d = across / width;
  const float bw = (m.ornTo - m.ornFrom) * width;
  const float x = (d - m.ornFrom) / (m.ornTo - m.ornFrom);
  if (x <= 0 || x >= 1) return 0;
  float h = 0;
  if (m.ornament == Ornament::Beads || m.ornament == Ornament::BeadsAndLeaves || m.ornament == Ornament::Knots) {
    // Beads sit on the inner part of a combined band.
    const float bx = m.ornament == Ornament::BeadsAndLeaves ? (x - 0.68f) / 0.32f : x;
    if (bx > 0 && bx < 1) {
      const float bsize = m.ornament == Ornament::BeadsAndLeaves ? bw * 0.32f : bw;
      // The spacing is fitted to the period, so no bead is cut at the seam.
      const float s = Fit(p.u, bsize * (m.ornament == Ornament::Knots ? 1.6f : 1.0f));
      const float lu = Fract(u / s) - 0.5f, lv = bx - 0.5f;
      const float su = m.ornament == Ornament::Knots ? lu * 0.8f : lu;
      // A sphere of radius sqrt(0.2), about 0.45 of the bead size, so the top stands about 0.4 of
      // that size high.
      h = std::max(h, SqrtPos(0.2f - su * su - lv * lv) * bsize * 0.9f);
    }
  }
  if (m.ornament == Ornament::Leaves || m.ornament == Ornament::BeadsAndLeaves) {
    const float lx = m.ornament == Ornament::BeadsAndLeaves ? x / 0.64f : x;
    if (lx > 0 && lx < 1) {
      const float lsize = m.ornament == Ornament::BeadsAndLeaves ? bw * 0.64f : bw;
      const float s = Fit(p.u, lsize * 0.9f);
      const float lu = Fract(u / s) - 0.5f;
      // The sine runs from 0.08 to 0.92 of a half turn, so the leaf keeps some width at its ends.
      const float s1 = Sin(kPi * (0.08f + 0.84f * lx));
      // The cosine gives the outline two waves, and the last factor narrows the inner end. Half
      // the width stays below 0.5, so neighbouring leaves do not touch.
      const float half = 0.46f * s1 * (0.8f + 0.2f * Cos(lx * 4.0f * kPi)) * (1.0f - 0.35f * lx);
      const float edge = half - std::fabs(lu);
      if (edge > 0) {
        // Cuts a groove along the middle line, where the height falls to 0.6.
        const float vein = 1.0f - 0.4f * (1.0f - Smooth(0.0f, 0.04f, std::fabs(lu)));
        h = std::max(h, Smooth(0.0f, 0.16f, edge) * lsize * 0.3f * vein * (0.7f + 0.3f * Sin(kPi * lx)));
      }
    }
  }
  return h;
}

float Height(const Moulding& m, float u, float across, float width, Period p) {
  // The profile is in units of the width, so it is converted to pixels and flattened to 0.32.
  float h = ProfileHeight(m.profile, across / width) * width * 0.32f;
  h += OrnamentHeight(m, u, across, width, p);
  if (m.surface == Surface::Bamboo) {
    const float s = Fit(p.u, width * 1.8f);
    const float f = Fract(u / s);
    // The bracket is 0 along the cane and -1 at both ends of each section, which leaves a groove
    // at every joint.
    h += width * 0.05f * (Smooth(0.0f, 0.04f, f) - Smooth(0.96f, 1.0f, f) - 1.0f) * 1.0f;
  }
  if (m.surface == Surface::Rope) {
    const float s = Fit(p.u, width * 0.22f);
    // Adding `across` to u slants the strands. Each is a half-sine ridge with a sharp groove
    // beside it.
    const float f = Fract((u + across * 0.9f) / s);
    h += width * 0.035f * Sin(kPi * f);
  }
  return h;
}

}  // namespace materials_cpp

// Measures the slope of Height by central differences, turns it into a normal and lights that.
// Profile, ornament and surface relief are therefore all shaded by the same light.
Rgb MouldingAt(const Moulding& m, float u, float across, float width, Period p) {
  using namespace materials_cpp;
  const float e = 0.6f;
  const float ga = (Height(m, u, across + e, width, p) - Height(m, u, across - e, width, p)) / (2 * e);
  const float gu = (Height(m, u + e, across, width, p) - Height(m, u - e, across, width, p)) / (2 * e);
  // Normal (along, across, out of the picture); light from the front, a
  // little from the outer edge, so every side of a frame reads alike.
  const float len = std::sqrt(gu * gu + ga * ga + 1.0f);
  const float nu = -gu / len, na = -ga / len, nz = 1.0f / len;
  const float lz = 0.9285f, la = -0.3714f;
  // la is negative, so slopes that rise from the outer edge inwards catch more light. A flat
  // surface gets 0.9285.
  const float diffuse = std::max(0.0f, na * la + nz * lz);
  const float hz = 0.9578f, ha = -0.2873f;   // half vector between light and eye
  const float spec = Pow2n(std::max(0.0f, na * ha + nz * hz), 5);
  (void)nu;
  const float d = across / width;
  // Outer and inner edges are a touch darker (the lip turns away).
  const float rim = (0.6f + 0.4f * Smooth(0.0f, 2.0f / width, d)) * (1.0f - 0.3f * Smooth(1.0f - 2.0f / width, 1.0f, d));
  const float shade = 0.3f + 0.78f * diffuse;
  const float grain = PNoise(u, across, 40, 4, m.seed + 77, p, 2) - 0.5f;
  Rgb c;
  switch (m.surface) {
    case Surface::Wood:
    case Surface::Bamboo:
      // The seed moves the sample by 0 to 288 pixels across the grain, so mouldings of the same
      // wood can show different parts of the board.
      c = Wood(m.wood, u, across + float(m.seed % 97) * 3.0f, p) * shade + Rgb{255, 240, 215} * (spec * 0.18f);
      break;
    case Surface::Barnwood: {
      const Rgb w = Wood(m.wood, u, across * 1.3f, p);
      const float crack = Smooth(0.75f, 0.9f, PNoise(u, across, 160, 2.5f, m.seed + 5, p, 2));
      c = Mix(w, Hex(0x2E2A26), crack * 0.7f) * shade;
      break;
    }
    case Surface::Gold: {
      // Recesses of the carving keep the darker toning of old gilding.
      const bool inBand = d > m.ornFrom && d < m.ornTo && m.ornament != Ornament::None;
      // Inside the band, a place where the ornament adds no height counts as a recess.
      const float recess = inBand && OrnamentHeight(m, u, across, width, p) <= 0 ? 0.72f : 1.0f;
      // Squaring the diffuse part deepens the shadows. A flat spot lands near 0.56, between the
      // second and third colour of the ramp.
      const float t = 0.02f + 0.45f * diffuse * diffuse + 0.6f * spec + grain * 0.08f;
      c = GoldRamp(t) * recess;
      break;
    }
    case Surface::Silver: {
      const bool inBand = d > m.ornFrom && d < m.ornTo && m.ornament != Ornament::None;
      const float recess = inBand && OrnamentHeight(m, u, across, width, p) <= 0 ? 0.75f : 1.0f;
      const float t = 0.0f + 0.5f * diffuse * diffuse + 0.5f * spec + grain * 0.07f;
      c = SilverRamp(t) * recess;
      break;
    }
    case Surface::Lacquer:
      c = m.colour * (0.45f + 0.65f * diffuse) + Rgb{250, 250, 250} * (spec * 0.35f) + Rgb{1, 1, 1} * (grain * 4.0f);
      break;
    case Surface::Matte:
    case Surface::Rope:
      // Rope shares the matte shading but gets ten times the grain, which gives it a fibrous look.
      c = m.colour * (0.5f + 0.58f * diffuse) + Rgb{1, 1, 1} * (grain * (m.surface == Surface::Rope ? 30.0f : 3.0f));
      break;
  }
  return c * rim;
}

}  // namespace material
