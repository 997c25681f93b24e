// The frame pictures: Simple Frames (whole frames with a key-coloured
// window), Artistic Frames (corner tiles), masks, the sample landscape and
// the Frame Browser's six pictures.
#include <algorithm>
#include <cmath>

#include "data/material/Material.h"
#include "data/material/Materials.h"

namespace material {

namespace frames_cpp {

using PS = ProfileSeg;

// The segments of a profile join end to end and together span 0 to 1, so an inserted one must
// start where its neighbour stops and the last must end at 1.0. These vectors are filled during
// static initialisation, whose order between source files is not fixed, so nothing here may be
// called from another file's static initialiser.
const std::vector<ProfileSeg> kClassic = {{0, 0.1f, PS::Bead, 0.12f}, {0.1f, 0.42f, PS::Cove, 0.4f},
                                          {0.42f, 0.66f, PS::Flat, 0}, {0.66f, 0.74f, PS::Bead, 0.08f},
                                          {0.74f, 1.0f, PS::Fall, 0.32f}};
const std::vector<ProfileSeg> kScoop = {{0, 0.08f, PS::Rise, 0.2f}, {0.08f, 0.16f, PS::Bead, 0.06f},
                                        {0.16f, 0.9f, PS::Ogee, -0.38f}, {0.9f, 0.96f, PS::Bead, 0.05f},
                                        {0.96f, 1.0f, PS::Fall, 0.05f}};
const std::vector<ProfileSeg> kBevel = {{0, 0.06f, PS::Rise, 0.14f}, {0.06f, 0.14f, PS::Flat, 0},
                                        {0.14f, 1.0f, PS::Fall, 0.38f}};
const std::vector<ProfileSeg> kModern = {{0, 0.05f, PS::Rise, 0.1f}, {0.05f, 0.88f, PS::Flat, 0},
                                         {0.88f, 0.93f, PS::Bead, 0.045f}, {0.93f, 1.0f, PS::Fall, 0.05f}};
// The flat stretch from 0.28 to 0.64 is the ground for ornament: WoodM and MetalM set the same two
// numbers as their ornament band. Moving one without the other slides the carving onto the
// neighbouring ogee or bead.
const std::vector<ProfileSeg> kOrnate = {{0, 0.07f, PS::Bead, 0.1f}, {0.07f, 0.28f, PS::Ogee, 0.3f},
                                         {0.28f, 0.64f, PS::Flat, 0}, {0.64f, 0.71f, PS::Bead, 0.07f},
                                         {0.71f, 1.0f, PS::Cove, -0.34f}};
const std::vector<ProfileSeg> kRound = {{0, 1.0f, PS::Bead, 0.45f}};
const std::vector<ProfileSeg> kRope = {{0, 0.55f, PS::Ogee, 0.25f}, {0.55f, 1.0f, PS::Bead, 0.35f}};

// In each of these kinds the three colours run from light to dark. The fields are filled by
// position, so a member added in the middle of WoodKind would shift the values after it.
WoodKind Oak() { return {Hex(0xC8995E), Hex(0x7E542E), Hex(0x3F2814), 26, 1.0f, 0.55f, 21}; }
WoodKind Walnut() { return {Hex(0x86593A), Hex(0x3E281A), Hex(0x22150E), 20, 1.2f, 0.5f, 33}; }
WoodKind Cherry() { return {Hex(0xB86A42), Hex(0x7A3A20), Hex(0x40200F), 24, 0.8f, 0.45f, 45}; }
WoodKind Mahogany() { return {Hex(0x97492E), Hex(0x561F12), Hex(0x2C100A), 18, 0.7f, 0.6f, 57}; }
WoodKind Maple() { return {Hex(0xE4C79A), Hex(0xBE955E), Hex(0x8A6640), 34, 0.6f, 0.35f, 69}; }
WoodKind Pine() { return {Hex(0xE2B982), Hex(0xA86A34), Hex(0x6A4420), 42, 1.4f, 0.3f, 81}; }
WoodKind Barn() { return {Hex(0xA39A8C), Hex(0x5E574E), Hex(0x35302A), 30, 1.6f, 0.9f, 93}; }
WoodKind Bamboo() { return {Hex(0xD8BA72), Hex(0xAE8A48), Hex(0x7A5A2C), 90, 0.3f, 0.5f, 105}; }

// Sets the ornament band even when no ornament is asked for. The band fits kOrnate, so ornament on
// another profile needs the band moved on the returned Moulding. The surface is fixed to
// Surface::Wood, and a caller wanting another overwrites it on the result.
Moulding WoodM(WoodKind k, const std::vector<ProfileSeg>& prof, uint32_t seed, Ornament o = Ornament::None) {
  Moulding m;
  m.profile = prof, m.surface = Surface::Wood, m.wood = k, m.seed = seed, m.ornament = o;
  m.ornFrom = 0.28f, m.ornTo = 0.64f;
  return m;
}
Moulding MetalM(Surface s, const std::vector<ProfileSeg>& prof, Ornament o, uint32_t seed) {
  Moulding m;
  m.profile = prof, m.surface = s, m.ornament = o, m.seed = seed;
  m.ornFrom = 0.28f, m.ornTo = 0.64f;
  return m;
}
// Carries a plain colour in place of a WoodKind and leaves the ornament and its band at Moulding's
// defaults.
Moulding PaintM(Surface s, Rgb colour, const std::vector<ProfileSeg>& prof, uint32_t seed) {
  Moulding m;
  m.profile = prof, m.surface = s, m.colour = colour, m.seed = seed;
  return m;
}

// Paints a moulding strip of `len` x `width` (u along, across down) once;
// the four sides of a frame are cut from it.
Image Strip(const Moulding& m, int len, int width, Period p) {
  Image s(len, width);
  ForRows(width, [&](int y) {
    // Samples at pixel centres, so the first pixel is (0.5, 0.5). A row depends on no other row
    // and writes just its own pixels, so the order in which ForRows runs them does not matter.
    for (int x = 0; x < len; ++x) s.at(x, y) = MouldingAt(m, float(x) + 0.5f, float(y) + 0.5f, float(width), p);
  });
  return s;
}

// Which side of a W x H rectangle is nearest to (x, y), the distance to it
// and the position along it (clockwise from that side's start).
struct SidePos {
  int side;      // 0 top, 1 right, 2 bottom, 3 left
  // Pixels in from the outer edge; 0 is the outermost row or column.
  int across;
  int along;
};
SidePos Nearest(int x, int y, int W, int H) {
  // Listed in the order of SidePos::side. The along table below and the offsets in Framed use the
  // same index, so the three must change together.
  const int d[4] = {y, W - 1 - x, H - 1 - y, x};
  int s = 0;
  // The strict comparison gives ties to the lower side number, which settles the mitre. At (3, 3)
  // in 1800 x 1200 the distances are 3, 1796, 1196 and 3, so the top wins over the left.
  for (int i = 1; i < 4; ++i)
    if (d[i] < d[s]) s = i;
  // Right is measured downwards, bottom from right to left and left upwards, which keeps the strip
  // turning one way round the frame.
  const int along[4] = {x, y, W - 1 - x, H - 1 - y};
  return {s, d[s], along[s]};
}

// The default width of 0 means no mat: Framed then goes straight from the moulding to the window.
struct MatSpec {
  int width = 0;
  Rgb colour;
};

// A frame over `photo` (or over the key colour when photo is null): the
// moulding, an optional mat with a bevelled window, then the window.
Pixels Framed(const Image& strip, int width, const MatSpec& mat, int W, int H, const Image* photo, int photoTop = 254) {
  Image out(W, H);
  // The window is remembered apart from the colours and filled in after quantising. One byte per
  // pixel keeps the rows' writes apart; std::vector<bool> would pack pixels of neighbouring rows
  // into one word.
  std::vector<uint8_t> key(size_t(W) * size_t(H), 0);
  // A mat of 190 gets a bevel of 13 pixels. Without a mat the value is still 2 but unused, as the
  // mat branch cannot be reached.
  const int bevel = std::max(2, mat.width / 14);
  // Each side is cut from its own stretch of the strip (2W long), so the
  // grain does not repeat around the corner and no side crosses its end.
  const int offsets[4] = {0, W / 3, W, 2 * W / 3};
  ForRows(H, [&](int y) {
    for (int x = 0; x < W; ++x) {
      const SidePos s = Nearest(x, y, W, H);
      Rgb c;
      bool isKey = false;
      // The distance from the outer edge picks the zone: moulding, then mat, then window. The
      // strip must be at least `width` rows deep for this read.
      if (s.across < width) {
        c = strip.at(s.along + offsets[s.side], s.across);
      } else if (s.across < width + mat.width) {
        const int a = s.across - width;
        const float paper = 0.97f + 0.03f * (Hash01(x, y, 5) - 0.5f);
        c = mat.colour * paper;
        // The frame's lip casts a soft shadow on the mat.
        c = c * (0.78f + 0.22f * Smooth(0.0f, float(std::max(3, width / 12)), float(a)));
        // Replaces the paper colour and shadow on the innermost pixels of the mat. With a mat of
        // 190 and a bevel of 13 that is a from 177 to 189.
        if (a >= mat.width - bevel) {
          // Bevelled cut: the white core of the board, lit from the front.
          const Rgb core = Hex(0xF2EEE4);
          c = core * (s.side == 0 || s.side == 3 ? 1.0f : 0.93f);
        }
      } else if (photo) {
        // The photo is stretched over the whole W x H picture, not over the window, so the
        // moulding and mat hide its margins. Its own size may differ from W x H.
        const float fx = float(x) * float(photo->w) / float(W), fy = float(y) * float(photo->h) / float(H);
        c = photo->Sample(fx, fy, false);
      } else {
        isKey = true;
      }
      out.at(x, y) = c;
      key[size_t(y) * size_t(W) + size_t(x)] = isKey;
    }
  });
  Pixels p = Quantize(out, photoTop);
  // The key goes in after Quantize so that the window holds exactly kKeyWhite, whatever quantising
  // does to the painted colours.
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i]) p.px[i] = kKeyWhite;
  return p;
}

// One row of the catalogue. LiteFrames makes the name into the file name, so names must be unique
// and valid in a path.
struct LiteSpec {
  const char* name;
  Moulding m;
  // Depth of the moulding in pixels, used both as the height of the strip and as the width of the
  // frame's sides.
  int width;
  MatSpec mat;
};

// Moulding and mat together must stay below half the picture height or no window is left. The
// deepest pair here is gilt-mat with 150 + 170 = 320, which leaves a window 1160 x 560 in 1800 x
// 1200.
std::vector<LiteSpec> LiteCatalogue() {
  const Rgb cream = Hex(0xEDE6D2), offWhite = Hex(0xF1EFE8), charcoal = Hex(0x3A3A3C), sage = Hex(0x9AA38A);
  Moulding giltLeaves = MetalM(Surface::Gold, kOrnate, Ornament::BeadsAndLeaves, 201);
  Moulding giltBeads = MetalM(Surface::Gold, kClassic, Ornament::Beads, 202);
  // Moves the beads from MetalM's default band to the small bead of kClassic between 0.66 and
  // 0.74. On a moulding 150 pixels wide that is the stretch from 99 to 111.
  giltBeads.ornFrom = 0.66f, giltBeads.ornTo = 0.74f;
  Moulding mahogany = WoodM(Mahogany(), kOrnate, 203, Ornament::Leaves);
  return {
      {"black-mat", PaintM(Surface::Matte, Hex(0x26262A), kModern, 210), 70, {190, offWhite}},
      {"black-modern", PaintM(Surface::Lacquer, Hex(0x2A2A2E), kModern, 211), 90, {}},
      {"cherry-scoop", WoodM(Cherry(), kScoop, 212), 170, {}},
      {"gilt-mat", giltBeads, 150, {170, cream}},
      {"gilt-ornate", giltLeaves, 210, {}},
      {"mahogany", mahogany, 190, {}},
      {"maple-flat", WoodM(Maple(), kModern, 213), 110, {}},
      {"oak-classic", WoodM(Oak(), kClassic, 214), 160, {}},
      {"silver-classic", MetalM(Surface::Silver, kClassic, Ornament::None, 215), 150, {}},
      {"silver-mat", MetalM(Surface::Silver, kModern, Ornament::None, 216), 80, {180, charcoal}},
      {"walnut-mat", WoodM(Walnut(), kBevel, 217), 140, {160, sage}},
      {"white-modern", PaintM(Surface::Matte, Hex(0xE9E7E1), kModern, 218), 95, {}},
  };
}

// Has no width, because SuperTiles paints each moulding at the full depth of its square tile.
struct SuperSpec {
  const char* name;
  Moulding m;
};

// The mouldings that need a change after their helper has run are built first as locals; the
// others are made in place in the table.
std::vector<SuperSpec> SuperCatalogue() {
  Moulding giltAcanthus = MetalM(Surface::Gold, kOrnate, Ornament::BeadsAndLeaves, 301);
  Moulding giltBeads = MetalM(Surface::Gold, kClassic, Ornament::Beads, 302);
  giltBeads.ornFrom = 0.66f, giltBeads.ornTo = 0.74f;
  Moulding silverOrnate = MetalM(Surface::Silver, kOrnate, Ornament::Leaves, 303);
  Moulding rope = PaintM(Surface::Rope, Hex(0xC2A474), kRope, 304);
  Moulding bamboo = WoodM(Bamboo(), kRound, 305);
  // WoodM has just set Surface::Wood, so the special surface has to be assigned afterwards. The
  // colours from Bamboo() stay in place, and barn below works the same way.
  bamboo.surface = Surface::Bamboo;
  Moulding barn = WoodM(Barn(), kBevel, 306);
  barn.surface = Surface::Barnwood;
  return {
      {"bamboo", bamboo},
      {"barn", barn},
      {"black", PaintM(Surface::Matte, Hex(0x242428), kModern, 307)},
      {"cherry", WoodM(Cherry(), kBevel, 308)},
      {"ornate", giltAcanthus},
      {"beaded", giltBeads},
      {"gilt", MetalM(Surface::Gold, kScoop, Ornament::None, 309)},
      {"jet", PaintM(Surface::Lacquer, Hex(0x1E1C1C), kClassic, 310)},
      {"crimson", PaintM(Surface::Lacquer, Hex(0x8E1C18), kClassic, 311)},
      {"carved", WoodM(Mahogany(), kOrnate, 312, Ornament::Leaves)},
      {"oak", WoodM(Oak(), kClassic, 313)},
      {"pine", WoodM(Pine(), kScoop, 314)},
      {"rope", rope},
      {"silver", MetalM(Surface::Silver, kBevel, Ornament::None, 315)},
      {"leaves", silverOrnate},
      {"walnut", WoodM(Walnut(), kScoop, 316)},
      {"white", PaintM(Surface::Matte, Hex(0xEAE8E2), kModern, 317)},
  };
}

}  // namespace frames_cpp

// Each catalogue row passes through Strip, Framed and EncodePng and comes back as a named PNG in
// memory; nothing is written to disk here.
std::vector<Item> LiteFrames() {
  using namespace frames_cpp;
  constexpr int W = 1800, H = 1200;
  std::vector<Item> items;
  for (const LiteSpec& s : LiteCatalogue()) {
    // The length of 2 * W is what the side offsets in Framed rely on. The strip of one row is
    // dropped before the next is painted.
    const Image strip = Strip(s.m, 2 * W, s.width, {});
    // A null photo makes Framed fill the window with the key colour.
    items.push_back({std::string("Lite/") + s.name + ".png", EncodePng(Framed(strip, s.width, s.mat, W, H, nullptr))});
  }
  return items;
}

// Unlike LiteFrames, this returns the moulding itself as a square tile, with no sides cut from it
// and no key colour.
std::vector<Item> SuperTiles() {
  using namespace frames_cpp;
  constexpr int A = 256;
  std::vector<Item> items;
  for (const SuperSpec& s : SuperCatalogue()) {
    // The period equals the tile length, so the pattern is asked to repeat every 256 pixels along
    // the moulding and copies can be laid end to end. Changing one A without the other would open
    // a seam.
    const Image tile = Strip(s.m, A, A, {A, 0});
    items.push_back({std::string("Super/") + s.name + ".png", EncodePng(Quantize(tile))});
  }
  return items;
}

// ------------------------------------------------------------------ masks

namespace frames_cpp {

struct MaskShape {
  const char* name;
  // Signed distance in pixels (negative inside the photo opening) at (x, y)
  // measured from the centre of a W x H picture.
  std::function<float(float x, float y, float W, float H)> sd;
  float soft;  // width of the soft edge in pixels
};

// The plain formula is enough here because the inputs are pixel distances or ratios, far from
// float overflow.
float Len(float a, float b) { return std::sqrt(a * a + b * b); }

float Ellipse(float x, float y, float rx, float ry) {
  // Distance approximated by scaling: exact on the axes, close elsewhere.
  const float k = Len(x / rx, y / ry);
  // This is the steepness of k, which turns the ratio back into pixels. With rx = 100 and the
  // point (110, 0), k is 1.1 and g is 0.011, giving 1.1 * 0.1 / 0.011 = 10 pixels outside.
  const float g = Len(x / (rx * rx), y / (ry * ry));
  // At the exact centre both k and g are 0 and the division would give NaN, so the distance to the
  // nearer edge is returned instead. The radii themselves must not be 0.
  return g > 0 ? k * (k - 1.0f) / g : -std::min(rx, ry);
}
// hx and hy are half sizes that include the rounding, so r must not exceed the smaller one. For hx
// = 100, hy = 80, r = 20 and the point (110, 0), qx is 30 and qy is -60; the length 30 less r
// gives 10.
float Box(float x, float y, float hx, float hy, float r) {
  const float qx = std::fabs(x) - hx + r, qy = std::fabs(y) - hy + r;
  return Len(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}
float Angle01(float x, float y) {
  // A cheap monotonic angle in 0..1 (octant-based), good enough to place
  // scallops evenly around a shape.
  const float ax = std::fabs(x), ay = std::fabs(y);
  // The test avoids 0 / 0 at the centre, which gets angle 0.
  float t = ax + ay > 0 ? ay / (ax + ay) : 0;  // 0..1 in the first quadrant
  // The mirror in x must come before the one in y. For (-1, -1) t goes 0.5, 1.5, 2.5 and the
  // result is 0.625, in the third quarter; the other order would give a negative value.
  if (x < 0) t = 2 - t;
  if (y < 0) t = 4 - t;
  return t / 4;
}

// Sizes are fractions of W and H, but soft edges and noise strengths are in pixels, so another
// picture size changes their proportion to the shape. y grows downwards, so a negative offset lies
// higher up.
std::vector<MaskShape> MaskCatalogue() {
  return {
      {"arch", [](float x, float y, float W, float H) {
         // hx is both the half width of the opening and the radius of the dome, so the curve meets
         // the straight sides without a step.
         const float hx = W * 0.34f, top = -H * 0.16f;
         // The box begins at -0.2H, above the line at -0.16H where the dome takes over. At H = 768
         // that is about 31 pixels of overlap, more than the soft edge, so no grey line shows at
         // the join.
         const float body = Box(x, y - H * 0.1f, hx, H * 0.3f, 0);
         const float dome = Len(x, y - top) - hx;
         return y < top ? std::min(dome, std::max(body, top - y)) : body;
       }, 10},
      {"brush-strokes", [](float x, float y, float W, float H) {
         // Two noises stretched along different axes give strokes in both directions. Subtracting
         // 1 centres their sum if each averages one half.
         const float n = Fbm(x / 9.0f, y / 140.0f, 11, 4) + Fbm(x / 140.0f, y / 9.0f, 12, 4) - 1.0f;
         return Box(x, y, W * 0.36f, H * 0.34f, 20) + n * 70.0f;
       }, 22},
      {"circle", [](float x, float y, float, float H) { return Len(x, y) - H * 0.4f; }, 6},
      {"cloud", [](float x, float y, float W, float H) {
         const float a = Angle01(x, y);
         // The angle jumps from 1 back to 0 on the positive x axis, so whatever depends on it has
         // to close there: nine whole waves, and noise with a period of 24 over 24 units.
         const float r = 1.0f + 0.1f * Sin(a * 2 * kPi * 9) + 0.1f * (Fbm(a * 24, 0.5f, 13, 3, 24, 0) - 0.5f);
         return Ellipse(x, y, W * 0.36f * r, H * 0.36f * r);
       }, 18},
      {"cushion", [](float x, float y, float W, float H) {
         // The outline is where u^4 + v^4 = 1, a shape between an ellipse and a rectangle. The
         // factor H * 0.3 only scales the result to roughly pixels; it is not a true distance.
         const float u = x / (W * 0.4f), v = y / (H * 0.38f);
         const float u2 = u * u, v2 = v * v;
         return (std::sqrt(std::sqrt(u2 * u2 + v2 * v2)) - 1.0f) * H * 0.3f;
       }, 10},
      {"diamond", [](float x, float y, float W, float H) {
         return (std::fabs(x) / (W * 0.44f) + std::fabs(y) / (H * 0.44f) - 1.0f) * H * 0.3f;
       }, 8},
      {"gothic-arch", [](float x, float y, float W, float H) {
         const float hx = W * 0.3f, spring = -H * 0.05f;
         const float body = Box(x, y - H * 0.15f, hx, H * 0.26f, 0);
         if (y > spring) return body;
         // Each arc has its centre on the opposite side of the opening: x + hx - r equals x - hx.
         // With radius 2hx it therefore starts exactly at the near side, and the maximum keeps
         // what lies inside both arcs.
         const float r = hx * 2.0f;
         const float left = Len(x + hx - r, y - spring) - r, right = Len(x - hx + r, y - spring) - r;
         return std::max(std::max(left, right), std::fabs(x) - hx);
       }, 8},
      {"octagon", [](float x, float y, float W, float H) {
         const float ax = std::fabs(x), ay = std::fabs(y);
         const float hx = W * 0.38f, hy = H * 0.38f, c = H * 0.16f;
         // c is the length cut from each side at a corner. The factor 0.7071 turns the sum of the
         // coordinates into a distance across the slanted edge, so its softness matches that of
         // the straight ones.
         return std::max(std::max(ax - hx, ay - hy), (ax + ay - (hx + hy - c)) * 0.7071f);
       }, 5},
      {"oval", [](float x, float y, float W, float H) { return Ellipse(x, y, W * 0.4f, H * 0.4f); }, 6},
      {"oval-feather", [](float x, float y, float W, float H) { return Ellipse(x, y, W * 0.36f, H * 0.35f); }, 110},
      {"rounded-rectangle", [](float x, float y, float W, float H) { return Box(x, y, W * 0.4f, H * 0.39f, H * 0.1f); }, 5},
      {"rounded-soft", [](float x, float y, float W, float H) { return Box(x, y, W * 0.36f, H * 0.34f, H * 0.12f); }, 60},
      {"scalloped-oval", [](float x, float y, float W, float H) {
         const float a = Angle01(x, y);
         // The absolute sine makes 28 scallops out of 14 waves. It only adds distance, so the
         // opening shrinks by up to 9 pixels and never grows past the oval.
         return Ellipse(x, y, W * 0.38f, H * 0.38f) + 9.0f * std::fabs(Sin(a * 2 * kPi * 14));
       }, 5},
      {"scalloped-rectangle", [](float x, float y, float W, float H) {
         const float hx = W * 0.4f, hy = H * 0.38f;
         const float d = Box(x, y, hx, hy, 0);
         // Picks the coordinate that runs along the nearer edge: y beside the left and right
         // edges, x beside the top and bottom.
         const float pos = std::fabs(x) - hx > std::fabs(y) - hy ? y : x;
         const float s = H * 0.09f;
         // One scallop spans s, about 69 pixels at H = 768. The shift of -6 splits the depth, so
         // the edge moves between 6 pixels outwards and 4 inwards.
         return d + 10.0f * std::fabs(Sin(pos / s * kPi)) - 6.0f;
       }, 5},
      {"torn-paper", [](float x, float y, float W, float H) {
         const float n = Fbm(x / 40.0f, y / 40.0f, 21, 5) - 0.5f;
         const float fine = Fbm(x / 6.0f, y / 6.0f, 22, 2) - 0.5f;
         // The coarse noise bends the edge and the fine noise frays it. The narrow soft edge of 3
         // pixels keeps the tear crisp.
         return Box(x, y, W * 0.38f, H * 0.36f, 4) + n * 90.0f + fine * 18.0f;
       }, 3},
      {"vignette", [](float x, float y, float W, float H) { return Ellipse(x, y, W * 0.3f, H * 0.28f); }, 260},
  };
}

}  // namespace frames_cpp

std::vector<Item> Masks() {
  using namespace frames_cpp;
  constexpr int W = 1024, H = 768;
  std::vector<Item> items;
  for (const MaskShape& m : MaskCatalogue()) {
    Image img(W, H);
    ForRows(H, [&](int y) {
      for (int x = 0; x < W; ++x) {
        // Moves the origin to the picture centre, as the shapes expect. With even sizes the
        // nearest samples lie half a pixel off it.
        const float d = m.sd(float(x) + 0.5f - W / 2.0f, float(y) + 0.5f - H / 2.0f, float(W), float(H));
        // The fade is centred on the outline. For the circle, with soft = 6, the mask is white up
        // to 3 pixels inside, mid grey on the edge and black from 3 pixels outside.
        const float t = Smooth(-m.soft / 2, m.soft / 2, d);
        const float v = 255.0f * (1.0f - t);
        img.at(x, y) = {v, v, v};
      }
    });
    items.push_back({std::string("Masks/") + m.name + ".png", EncodePng(Quantize(img, 255))});
  }
  return items;
}

// ------------------------------------------------------------- landscape

Image Landscape(int w, int h) {
  using frames_cpp::Len;
  Image img(w, h);
  const float s = float(h);  // everything is measured in picture heights
  ForRows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      // v runs from 0 to 1 and u from 0 to w / h, so shapes keep their proportions and a wider
      // picture shows more scenery on the right.
      const float u = (float(x) + 0.5f) / s, v = (float(y) + 0.5f) / s;
      const float horizon = 0.58f;
      // Sky: deep blue overhead to a warm haze at the horizon, soft clouds.
      Rgb c = Mix(Hex(0x3E6FB4), Hex(0xF0D9B4), Smooth(0.0f, horizon, v));
      // The layers are painted from back to front, each overwriting c, so the order of these
      // blocks decides what hides what.
      const float cloud = Smooth(0.52f, 0.75f, Fbm(u * 3.0f, v * 7.0f, 401, 5));
      c = Mix(c, Hex(0xF6F2EA), cloud * (1.0f - Smooth(0.2f, horizon, v)) * 0.9f);
      // The sun sits at (1.02, 0.3) in picture heights, which is pixel (153, 45) at 200 x 150. A
      // picture not wider than it is high leaves its centre outside.
      const float sunD = Len(u - 1.02f, v - 0.3f);
      c = c + Hex(0xFFE6A0) * (0.5f * (1.0f - Smooth(0.02f, 0.16f, sunD)));
      // Far mountains, hazy blue, snow on the peaks.
      const float far = 0.4f - 0.16f * Fbm(u * 2.2f, 0.0f, 402, 5) + 0.03f * Sin(u * 5.0f);
      // Reaches slightly below the horizon so that no sky shows through at the waterline; the lake
      // covers the surplus.
      if (v > far && v < horizon + 0.02f) {
        const float depth = (v - far) / 0.2f;
        Rgb m = Mix(Hex(0x7384A6), Hex(0x9AA6BC), Clamp01(depth));
        c = m;
      }
      // Near hills, green.
      const float near = 0.5f - 0.1f * Fbm(u * 3.5f, 7.0f, 403, 5);
      if (v > near && v < horizon + 0.02f) {
        const float t = Fbm(u * 30.0f, v * 30.0f, 404, 3);
        c = Mix(Hex(0x3F6A3A), Hex(0x6E8F4A), t) * (0.85f + 0.3f * (v - near) / 0.1f);
      }
      // Meadow in front, with flowers.
      const float shore = 0.74f + 0.02f * Sin(u * 7.0f) + 0.02f * Fbm(u * 8.0f, 3.0f, 406, 3);
      // Lake reflecting the sky and hills, with ripples.
      if (v >= horizon && v < shore) {
        const float ripple = Fbm(u * 6.0f, v * 80.0f, 405, 3);
        // Mirrors the row at the horizon: v = 0.62 looks up what stands at 0.54. The ridge heights
        // far and near belong to the same u, so the reflection lines up with the land above it.
        const float rv = 2 * horizon - v;
        Rgb sky = Mix(Hex(0x3E6FB4), Hex(0xF0D9B4), Smooth(0.0f, horizon, rv));
        if (rv > far) sky = Hex(0x7C8AA8);
        // Must follow the test for the mountains, because the near hills stand in front of them.
        if (rv > near) sky = Hex(0x3E5A38);
        c = Mix(sky, Hex(0x2E4A6A), 0.35f) * (0.85f + 0.3f * ripple);
      }
      if (v >= shore) {
        const float g = Fbm(u * 60.0f, v * 18.0f, 407, 3);
        c = Mix(Hex(0x4E7A2C), Hex(0x9AB450), g) * (0.75f + 0.35f * (v - shore) / 0.3f);
        // One random value per cell of 1/120 of the height makes a flower a small block rather
        // than a single pixel. If the hash is even, about 1.5% of the cells bloom, nearly half of
        // them yellow.
        const float f = Hash01(int(u * 120.0f), int(v * 120.0f), 408);
        if (f > 0.985f) c = f > 0.993f ? Hex(0xE8D24A) : Hex(0xD8E0F0);
      }
      img.at(x, y) = c;
    }
  });
  return img;
}

// ---------------------------------------------------- Frame Browser pictures

std::vector<Item> MasterPictures() {
  using namespace frames_cpp;
  constexpr int W = 200, H = 150;
  // Shared by pictures 3 to 6. Pictures 1 and 2 draw a smaller landscape of their own, so the
  // whole scene fits inside their borders.
  const Image photo = Landscape(W, H);
  std::vector<Item> items;
  auto add = [&](const char* name, const Pixels& p) { items.push_back({std::string("MASTER/") + name + ".png", EncodePng(p)}); };

  // 1: a flat border with a thin inner line.
  {
    Image img(W, H, Hex(0x2F4A3A));
    const Image small = Landscape(W - 40, H - 40);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Zero on the outermost pixels of the opening, which covers columns 20 to 179, and
        // negative on the border. The test d >= 0 thus also keeps the reads from `small` in range;
        // -1 to -3 is the thin line.
        const int dx = std::min(x - 20, W - 21 - x), dy = std::min(y - 20, H - 21 - y);
        const int d = std::min(dx, dy);
        if (d >= 0) img.at(x, y) = small.at(x - 20, y - 20);
        else if (d >= -3) img.at(x, y) = Hex(0xD9B45A);
      }
    add("1 Simple Borders", Quantize(img));
  }
  // 2: a raised relief border.
  {
    Image img(W, H);
    const Image small = Landscape(W - 44, H - 44);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const SidePos s = Nearest(x, y, W, H);
        // The opening is what remains inside a border of 22 on each side, which matches the size
        // of `small`.
        if (s.across >= 22) {
          img.at(x, y) = small.at(x - 22, y - 22);
          continue;
        }
        const float lit = s.side == 0 || s.side == 3 ? 1.25f : 0.7f;
        // The outer slope takes the light of its side, the middle is flat and the inner slope
        // takes the opposite light: 1.25 outside becomes 0.75 inside, and 0.7 becomes 1.3. That
        // reversal makes the border look raised.
        const float t = s.across < 8 ? lit : (s.across > 14 ? 2.0f - lit : 1.0f);
        img.at(x, y) = Hex(0x8A6E54) * t;
      }
    add("2 Relief Borders", Quantize(img));
  }
  // 3: a wooden frame from the Simple Frames kind.
  {
    const Image strip = Strip(WoodM(Oak(), kClassic, 501), 2 * W, 20, {});
    add("3 Simple Frames", Framed(strip, 20, {}, W, H, &photo));
  }
  // 4: an oval mask over a cream fill.
  {
    Image img(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float d = Ellipse(float(x) + 0.5f - W / 2.0f, float(y) + 0.5f - H / 2.0f, W * 0.4f, H * 0.4f);
        const float t = Smooth(-5.0f, 5.0f, d);
        img.at(x, y) = Mix(photo.at(x, y), Hex(0xEFE5CC), t);
      }
    add("4 Mask Frames", Quantize(img));
  }
  // 5: an ornate band around an arched window.
  {
    Image img(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float px = float(x) + 0.5f - W / 2.0f, py = float(y) + 0.5f - H / 2.0f;
        const float d = Ellipse(px, py, W * 0.36f, H * 0.34f) + 2.5f * std::fabs(Sin(Angle01(px, py) * 2 * kPi * 16));
        Rgb band = Hex(0x6E1E2A) * (0.9f + 0.2f * Hash01(x / 3, y / 3, 7));
        const float ring = std::fabs(d - 5.0f);
        band = Mix(band, Hex(0xD8B050), 1.0f - Smooth(1.0f, 2.2f, ring));
        img.at(x, y) = d < 0 ? photo.at(x, y) : band;
      }
    add("5 Vector Frames", Quantize(img));
  }
  // 6: a carved gilt moulding, the Artistic Frames kind.
  {
    Moulding m = MetalM(Surface::Gold, kOrnate, Ornament::BeadsAndLeaves, 502);
    // The strip depth and the width passed to Framed must both be 26, and the length must be 2 *
    // W, as for the full-size frames.
    const Image strip = Strip(m, 2 * W, 26, {});
    add("6 Artistic Frames", Framed(strip, 26, {}, W, H, &photo));
  }
  return items;
}

}  // namespace material
