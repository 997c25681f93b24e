// Font engine: fontconfig lookup, FreeType sizing, metrics and glyph masks.
#include "platform/winapi/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "platform/rtl/SysUtils.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_FONTCONFIG_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_FONTCONFIG_LEAK_CHECKED 1
#endif
#endif
#ifdef VELMORA_FONTCONFIG_LEAK_CHECKED
// LeakSanitizer's interface (its header does not come with every compiler).
extern "C" void __lsan_disable();
extern "C" void __lsan_enable();
#endif

namespace FontEngine {

namespace gdi_text_engine {

// Sizes beyond this would only allocate huge masks; the font mapper caps them.
constexpr int32_t kMaxPixelsPerEm = 4096;
constexpr size_t kMaxInstances = 128;
constexpr size_t kMaxGlyphsPerInstance = 4096;
// Masks of large fonts are big: the cache of an instance is emptied once its
// masks hold this many bytes.
constexpr size_t kMaxGlyphBytesPerInstance = size_t{32} << 20;

// Masks of fonts up to this size are rendered whole and cached; those of
// larger fonts are rendered for each drawing.
constexpr int32_t kMaxWholeGlyphPixelsPerEm = 512;
// A mask of up to this many pixels is rendered whole, whatever part of it a
// drawing shows; a larger one only in the tiles that meet what it shows.
constexpr int64_t kMaxWholeMaskPixels = int64_t{1} << 20;
// Tiles are squares of this side from the top left corner of the mask's
// box, each rendered with a margin around it: what a tile holds depends on
// the shape alone, not on the surface or band it is drawn for (a 1-bit
// rasteriser decides a few pixels differently in a different window).
constexpr int32_t kTile = 64;
constexpr int32_t kTileMargin = 2;
// FreeType's renderer draws no glyph reaching farther than this from its
// origin; tiled masks keep that limit, which also bounds the rasteriser's
// walk along the edges of a huge outline.
constexpr FT_Pos kMaxGlyphReach = FT_Pos{0x7FFF} * 64;

constexpr uint8_t kFamilyRoman = 0x10;
constexpr uint8_t kFamilySwiss = 0x20;
constexpr uint8_t kFamilyModern = 0x30;

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw EOutOfResources("The font renderer could not be started");
    return l;
  }();
  return lib;
}

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Trim blanks at both ends; face names from files sometimes carry them.
  size_t b = r.find_first_not_of(' ');
  size_t e = r.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : r.substr(b, e - b + 1);
}

struct ResolveKey {
  std::string Family;
  bool Bold;
  bool Italic;
  bool operator<(const ResolveKey& o) const {
    return std::tie(Family, Bold, Italic) < std::tie(o.Family, o.Bold, o.Italic);
  }
};

// A configuration of our own, released at exit, so that the process's default
// configuration (which a toolkit may share) stays untouched. Fontconfig
// refers to some blocks of a loaded configuration by offsets, which the leak
// checker cannot follow: a check while the configuration is held (as a fuzz
// target makes after each input) would take them for lost, so they are
// loaded out of its sight.
FcConfig* LoadFontconfig() {
#ifdef VELMORA_FONTCONFIG_LEAK_CHECKED
  __lsan_disable();
  FcConfig* config = FcInitLoadConfigAndFonts();
  __lsan_enable();
  return config;
#else
  return FcInitLoadConfigAndFonts();
#endif
}

struct FontconfigHolder {
  FcConfig* Config = LoadFontconfig();
  ~FontconfigHolder() {
    if (Config) FcConfigDestroy(Config);
  }
};

FcConfig* FontconfigConfig() {
  static FontconfigHolder holder;
  return holder.Config;
}

// Completes a pattern with the weight and slant asked for (normal width, a
// scalable face), lets fontconfig fill in the rest and returns its best match
// (nullptr for none). Consumes the pattern.
FcPattern* MatchStyled(FcConfig* config, FcPattern* pat, bool bold, bool italic) {
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddInteger(pat, FC_WIDTH, FC_WIDTH_NORMAL);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pat, &res);
  FcPatternDestroy(pat);
  return match;
}

bool FontconfigFind(const std::string& family, bool bold, bool italic, ResolvedFace& out) {
  FcConfig* config = FontconfigConfig();
  if (!config) return false;
  FcPattern* pat = FcPatternCreate();
  if (!pat) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPattern* match = MatchStyled(config, pat, bold, italic);
  if (!match) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  // Only accept the family asked for: fontconfig substitutes freely, and a
  // substitute would break the metric compatibility the mapping relies on.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch &&
      Lower(reinterpret_cast<const char*>(fam)) == Lower(family)) {
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    out.Family = family;
    out.File = reinterpret_cast<const char*>(file);
    out.Index = index;
    out.Bold = weight >= FC_WEIGHT_DEMIBOLD;
    out.Italic = slant != FC_SLANT_ROMAN;
    ok = true;
  }
  FcPatternDestroy(match);
  return ok;
}

// Bundled paths used when fontconfig is unavailable or misconfigured.
bool KnownFile(const std::string& family, bool bold, bool italic, ResolvedFace& out) {
  struct Entry { const char* Family; const char* Dir; const char* Base; const char* Styles[4]; };
  static const Entry kEntries[] = {
      {"liberation sans", "/usr/share/fonts/truetype/liberation2/", "LiberationSans-",
       {"Regular", "Bold", "Italic", "BoldItalic"}},
      {"liberation serif", "/usr/share/fonts/truetype/liberation2/", "LiberationSerif-",
       {"Regular", "Bold", "Italic", "BoldItalic"}},
      {"liberation mono", "/usr/share/fonts/truetype/liberation2/", "LiberationMono-",
       {"Regular", "Bold", "Italic", "BoldItalic"}},
      {"dejavu sans", "/usr/share/fonts/truetype/dejavu/", "DejaVuSans",
       {"", "-Bold", "-Oblique", "-BoldOblique"}},
  };
  for (const Entry& e : kEntries) {
    if (Lower(family) != e.Family) continue;
    int style = (bold ? 1 : 0) + (italic ? 2 : 0);
    std::string path = std::string(e.Dir) + e.Base + e.Styles[style] + ".ttf";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
      out = ResolvedFace{family, path, 0, bold, italic};
      return true;
    }
  }
  return false;
}

// A font file that has a glyph for a character, by fontconfig's own choice
// (for characters that none of the named fallback families has).
bool FontconfigFindFor(uint32_t codepoint, bool bold, bool italic, ResolvedFace& out) {
  FcConfig* config = FontconfigConfig();
  if (!config) return false;
  FcPattern* pat = FcPatternCreate();
  FcCharSet* cs = FcCharSetCreate();
  if (!pat || !cs) {
    if (pat) FcPatternDestroy(pat);
    if (cs) FcCharSetDestroy(cs);
    return false;
  }
  FcCharSetAddChar(cs, codepoint);
  FcPatternAddCharSet(pat, FC_CHARSET, cs);
  FcPattern* match = MatchStyled(config, pat, bold, italic);
  FcCharSetDestroy(cs);
  if (!match) return false;
  bool ok = false;
  FcChar8* file = nullptr;
  FcCharSet* has = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, codepoint)) {
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    out = ResolvedFace{std::string(), reinterpret_cast<const char*>(file), index, false, false};
    ok = true;
  }
  FcPatternDestroy(match);
  return ok;
}

uint8_t FamilyOf(const std::string& family, bool fixedPitch) {
  std::string f = Lower(family);
  if (fixedPitch || f.find("mono") != std::string::npos) return kFamilyModern;
  if (f.find("serif") != std::string::npos && f.find("sans") == std::string::npos) return kFamilyRoman;
  return kFamilySwiss;
}

int32_t RoundHalfUp(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

// 16.16 rotation matrix for an escapement in tenths of a degree (counter-clockwise).
FT_Matrix RotationMatrix(int32_t escapement) {
  FT_Matrix m;
  int32_t e = escapement % 3600;
  if (e < 0) e += 3600;
  // Exact values for the right angles keep rotated masks free of rounding noise.
  double c, s;
  switch (e) {
    case 0: c = 1; s = 0; break;
    case 900: c = 0; s = 1; break;
    case 1800: c = -1; s = 0; break;
    case 2700: c = 0; s = -1; break;
    default: {
      double a = e * M_PI / 1800.0;
      c = std::cos(a);
      s = std::sin(a);
    }
  }
  m.xx = static_cast<FT_Fixed>(std::lround(c * 65536.0));
  m.xy = static_cast<FT_Fixed>(std::lround(-s * 65536.0));
  m.yx = static_cast<FT_Fixed>(std::lround(s * 65536.0));
  m.yy = static_cast<FT_Fixed>(std::lround(c * 65536.0));
  return m;
}

// Copies a rendered FreeType bitmap (mono or gray) into an 8-bit coverage mask.
void CopyBitmap(const FT_Bitmap& bm, GlyphImage& out) {
  out.Width = static_cast<int32_t>(bm.width);
  out.Height = static_cast<int32_t>(bm.rows);
  out.Coverage.assign(static_cast<size_t>(out.Width) * out.Height, 0);
  MaskWorkDone.Pixels += out.Coverage.size();
  out.OneBit = bm.pixel_mode == FT_PIXEL_MODE_MONO;
  for (int32_t y = 0; y < out.Height; ++y) {
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    uint8_t* dst = out.Coverage.data() + static_cast<size_t>(y) * out.Width;
    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (int32_t x = 0; x < out.Width; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
      for (int32_t x = 0; x < out.Width; ++x) dst[x] = static_cast<uint8_t>(row[x] * 255 / levels);
    }
  }
}

// A pixel box cut to another; empty (Left >= Right or Top >= Bottom) when
// they do not meet.
PixelRect Meet(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                   std::min(a.Bottom, b.Bottom)};
}

bool Empty(const PixelRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }

// A box across the 32-bit plane is wider than an int, and its area larger
// than an int64_t: such an area is held at the largest int64_t.
int64_t Area(const PixelRect& r) {
  if (Empty(r)) return 0;
  const int64_t w = int64_t{r.Right} - r.Left, h = int64_t{r.Bottom} - r.Top;
  return w > std::numeric_limits<int64_t>::max() / h ? std::numeric_limits<int64_t>::max() : w * h;
}

// Rasterises an outline (26.6 units, y up, relative to the pixel origin)
// into the mask of the pixel window r (y down); the outline is left as it
// was.
void RasterWindow(FT_Outline& outline, bool antialiased, const PixelRect& r, GlyphImage& img) {
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  // FreeType's bitmap has y growing upwards from its bottom row.
  const FT_Pos dx = -FT_Pos{r.Left} * 64, dy = FT_Pos{r.Bottom} * 64;
  FT_Bitmap bm;
  FT_Bitmap_Init(&bm);
  bm.rows = static_cast<unsigned>(h);
  bm.width = static_cast<unsigned>(w);
  if (antialiased) {
    bm.pitch = w;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    bm.num_grays = 256;
  } else {
    bm.pitch = (w + 7) / 8;
    bm.pixel_mode = FT_PIXEL_MODE_MONO;
    bm.num_grays = 2;
  }
  std::vector<unsigned char> buf(static_cast<size_t>(bm.pitch) * static_cast<size_t>(h), 0);
  bm.buffer = buf.data();
  FT_Outline_Translate(&outline, dx, dy);
  const bool drawn = FT_Outline_Get_Bitmap(Library(), &outline, &bm) == 0;
  FT_Outline_Translate(&outline, -dx, -dy);
  if (!drawn) return;
  CopyBitmap(bm, img);
  img.Left = r.Left;
  img.Top = r.Top;
}

// The part within `within` of the mask of a shape whose pixel box is box,
// rendered tile by tile (render(window, mask) renders the shape into a
// pixel window); only the tiles that meet `within` are rendered.
template <class Render>
void RenderTiles(const PixelRect& box, const PixelRect& within, Render&& render, GlyphImage& img) {
  const PixelRect r = Meet(box, within);
  if (Empty(r)) return;
  img.Left = r.Left;
  img.Top = r.Top;
  img.Width = r.Right - r.Left;
  img.Height = r.Bottom - r.Top;
  img.Coverage.assign(static_cast<size_t>(img.Width) * img.Height, 0);
  img.OneBit = true;
  MaskWorkDone.Pixels += img.Coverage.size();
  auto tileOf = [](int32_t v, int32_t from) { return (int64_t{v} - from) / kTile; };
  for (int64_t ty = tileOf(r.Top, box.Top); ty <= tileOf(r.Bottom - 1, box.Top); ++ty) {
    for (int64_t tx = tileOf(r.Left, box.Left); tx <= tileOf(r.Right - 1, box.Left); ++tx) {
      // Worked out in 64 bits, then cut to the box, which is 32-bit.
      const int64_t left = box.Left + tx * kTile, top = box.Top + ty * kTile;
      auto cut = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
        return PixelRect{static_cast<int32_t>(std::max<int64_t>(l, box.Left)),
                         static_cast<int32_t>(std::max<int64_t>(t, box.Top)),
                         static_cast<int32_t>(std::min<int64_t>(r, box.Right)),
                         static_cast<int32_t>(std::min<int64_t>(b, box.Bottom))};
      };
      const PixelRect tile = cut(left, top, left + kTile, top + kTile);
      const PixelRect window =
          cut(left - kTileMargin, top - kTileMargin, left + kTile + kTileMargin, top + kTile + kTileMargin);
      GlyphImage part;
      render(window, part);
      if (part.Coverage.empty()) continue;
      img.OneBit = img.OneBit && part.OneBit;
      const PixelRect keep = Meet(tile, r);
      for (int32_t y = keep.Top; y < keep.Bottom; ++y)
        std::memcpy(img.Coverage.data() + static_cast<size_t>(y - r.Top) * img.Width + (keep.Left - r.Left),
                    part.Coverage.data() + static_cast<size_t>(y - part.Top) * part.Width + (keep.Left - part.Left),
                    static_cast<size_t>(keep.Right - keep.Left));
    }
  }
}

// The part within `within` (relative to the origin, y down) of the mask of
// the glyph outline in a slot: whole through FreeType's renderer when the
// mask is small, else in tiles of its box as the renderer would make it
// (1-bit masks cover the pixels whose centres the outline's box takes in,
// 8-bit ones every pixel it touches). Nothing for a glyph that does not
// meet `within`, or reaches farther than the renderer draws.
void RenderSlotWithin(FT_GlyphSlot slot, bool antialiased, const PixelRect& within, GlyphImage& img) {
  FT_Outline& outline = slot->outline;
  FT_BBox cb;
  FT_Outline_Get_CBox(&outline, &cb);
  if (cb.xMin < -kMaxGlyphReach || cb.yMin < -kMaxGlyphReach || cb.xMax > kMaxGlyphReach || cb.yMax > kMaxGlyphReach)
    return;
  const FT_Pos in = antialiased ? 0 : 31, out = antialiased ? 63 : 32;
  FT_Pos x0 = (cb.xMin + in) >> 6, x1 = (cb.xMax + out) >> 6, y0 = (cb.yMin + in) >> 6, y1 = (cb.yMax + out) >> 6;
  // A box rounded away to nothing keeps the pixels the outline touches.
  if (x0 >= x1) x0 = cb.xMin >> 6, x1 = (cb.xMax + 63) >> 6;
  if (y0 >= y1) y0 = cb.yMin >> 6, y1 = (cb.yMax + 63) >> 6;
  const PixelRect box{static_cast<int32_t>(x0), static_cast<int32_t>(-y1), static_cast<int32_t>(x1),
                      static_cast<int32_t>(-y0)};
  if (Empty(Meet(box, within))) return;
  if (Area(box) <= kMaxWholeMaskPixels) {
    if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
      CopyBitmap(slot->bitmap, img);
      img.Left = slot->bitmap_left;
      img.Top = -slot->bitmap_top;
    }
    return;
  }
  RenderTiles(box, within, [&](const PixelRect& w, GlyphImage& part) { RasterWindow(outline, antialiased, w, part); },
              img);
}

// Cuts a polygon to a pixel box (Sutherland and Hodgman: side by side, the
// part on the inner side of each), which keeps its pixels inside the box.
std::vector<std::pair<double, double>> CutToBox(std::vector<std::pair<double, double>> poly, const PixelRect& box) {
  for (int side = 0; side < 4 && !poly.empty(); ++side) {
    // How far inside the side a point lies (>= 0 keeps it).
    auto inside = [&](const std::pair<double, double>& p) {
      switch (side) {
        case 0: return p.first - box.Left;
        case 1: return box.Right - p.first;
        case 2: return p.second - box.Top;
        default: return box.Bottom - p.second;
      }
    };
    std::vector<std::pair<double, double>> kept;
    for (size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[(i + poly.size() - 1) % poly.size()];
      const auto& b = poly[i];
      const double da = inside(a), db = inside(b);
      if ((da >= 0) != (db >= 0)) {
        const double t = da / (da - db);
        kept.emplace_back(a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t);
      }
      if (db >= 0) kept.push_back(b);
    }
    poly = std::move(kept);
  }
  return poly;
}

// A coordinate in 26.6 units, halves up.
FT_Pos Units(double v) { return static_cast<FT_Pos>(std::floor(v * 64 + 0.5)); }

// Rasterises a polygon (pixels, y down) into the mask of a pixel window.
void RasterPolygon(const std::vector<std::pair<double, double>>& poly, bool antialiased, const PixelRect& window,
                   GlyphImage& img) {
  if (poly.size() < 3) return;
  std::vector<FT_Vector> pts(poly.size());
  std::vector<char> tags(poly.size(), FT_CURVE_TAG_ON);
  short last = static_cast<short>(poly.size() - 1);
  for (size_t i = 0; i < poly.size(); ++i) {
    pts[i].x = Units(poly[i].first);
    pts[i].y = Units(-poly[i].second);  // y up
  }
  FT_Outline outline{};
  outline.n_contours = 1;
  outline.n_points = static_cast<short>(poly.size());
  outline.points = pts.data();
  outline.tags = tags.data();
  outline.contours = &last;
  outline.flags = FT_OUTLINE_EVEN_ODD_FILL;
  RasterWindow(outline, antialiased, window, img);
}

}  // namespace gdi_text_engine

using namespace gdi_text_engine;

std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

std::string MappedFamily(const std::string& faceName, uint8_t pitchAndFamily) {
  static const std::map<std::string, std::string> kTable = {
      {"arial", "Liberation Sans"},
      {"times new roman", "Liberation Serif"},
      {"courier new", "Liberation Mono"},
      {"liberation sans", "Liberation Sans"},
      {"liberation serif", "Liberation Serif"},
      {"liberation mono", "Liberation Mono"},
      {"tahoma", "DejaVu Sans"},
      {"ms sans serif", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},
      {"dejavu sans", "DejaVu Sans"},
  };
  auto it = kTable.find(Lower(faceName));
  if (it != kTable.end()) return it->second;
  // An unknown face that asks for fixed pitch keeps fixed pitch.
  if ((pitchAndFamily & 0x03) == 1 || (pitchAndFamily & 0xF0) == kFamilyModern) return "Liberation Mono";
  return "DejaVu Sans";
}

const std::vector<std::string>& FallbackFamilies() {
  static const std::vector<std::string> kFamilies = {"DejaVu Sans", "Droid Sans Fallback"};
  return kFamilies;
}

ResolvedFace ResolveFace(const std::string& faceName, int32_t weight, bool italic, uint8_t pitchAndFamily) {
  static std::map<ResolveKey, ResolvedFace> cache;
  const bool bold = weight >= 600;
  ResolveKey key{MappedFamily(faceName, pitchAndFamily), bold, italic};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  ResolvedFace out;
  bool found = FontconfigFind(key.Family, bold, italic, out) || KnownFile(key.Family, bold, italic, out) ||
               KnownFile(key.Family, false, false, out) || FontconfigFind("DejaVu Sans", bold, italic, out) ||
               KnownFile("DejaVu Sans", false, false, out);
  if (!found) throw EOutOfResources("No font file was found for the font \"" + faceName + "\"");
  cache.emplace(key, out);
  return out;
}

uint32_t NextChar(const char* s, int32_t len, int32_t& i) {
  // Windows-1252 code points of the bytes 0x80..0x9F (0 where undefined: kept as is).
  static const uint16_t kCp1252[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  const unsigned char b = u[i];
  // Number of continuation bytes a lead byte announces (0: not a lead byte).
  const int n = (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF4) ? 3 : 0;
  if (n > 0 && i + n < len) {
    uint32_t cp = b & (0x3F >> n);
    bool ok = true;
    for (int k = 1; ok && k <= n; ++k) {
      if ((u[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (u[i + k] & 0x3F);
    }
    // Reject overlong forms, surrogates and values past the last code point.
    if (ok && ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      i += n + 1;
      return cp;
    }
  }
  ++i;
  if (b >= 0x80 && b < 0xA0 && kCp1252[b - 0x80] != 0) return kCp1252[b - 0x80];
  return b;
}

struct FontInstance::Impl {
  FT_Face Face = nullptr;
  FT_Int32 LoadFlags = 0;        // flags of the rendering load
  bool EmboldenSim = false;      // the file has no bold face: thicken the outline
  bool ItalicSim = false;        // the file has no italic face: slant the outline
  std::unordered_map<uint32_t, GlyphBox> Boxes;
  std::unordered_map<uint64_t, GlyphImage> Glyphs;
  size_t GlyphBytes = 0;
  // Faces that supply the characters the mapped face lacks, opened on first
  // need at the same size; FaceOf caches which one serves a character.
  std::vector<FT_Face> FallbackFaces;
  std::vector<std::string> FallbackFiles;
  std::unordered_map<uint32_t, int32_t> FallbackOf;  // -1: none has it
  ~Impl() {
    for (FT_Face f : FallbackFaces) FT_Done_Face(f);
  }
};

FontInstance::FontInstance(const FontRequest& request) : P_(std::make_unique<Impl>()), Request_(request) {
  const int32_t weight = request.Weight == 0 ? 400 : request.Weight;
  Face_ = ResolveFace(request.FaceName, weight, request.Italic, request.PitchAndFamily);
  if (FT_New_Face(Library(), Face_.File.c_str(), Face_.Index, &P_->Face) != 0)
    throw EOutOfResources("The font file \"" + Face_.File + "\" could not be opened");
  FT_Face face = P_->Face;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    P_->Face = nullptr;
    throw EOutOfResources("The font file \"" + Face_.File + "\" holds no scalable face");
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  P_->EmboldenSim = weight >= 600 && !Face_.Bold;
  P_->ItalicSim = request.Italic && !Face_.Italic;

  const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  const bool haveOs2 = os2 && os2->version != 0xFFFF;
  double winAsc = haveOs2 ? os2->usWinAscent : face->ascender;
  double winDesc = haveOs2 ? os2->usWinDescent : -face->descender;
  if (winAsc + winDesc <= 0) {
    winAsc = upem * 0.8;
    winDesc = upem * 0.2;
  }

  // Character height is the em; cell height is ascent plus descent.
  int32_t ppemY;
  if (request.Height < 0) {
    ppemY = request.Height == INT32_MIN ? kMaxPixelsPerEm : -request.Height;
  } else if (request.Height > 0) {
    ppemY = RoundHalfUp(request.Height * upem / (winAsc + winDesc));
  } else {
    ppemY = 16;  // twelve points at 96 dpi
  }
  ppemY = std::clamp(ppemY, 1, kMaxPixelsPerEm);
  int32_t ppemX = ppemY;
  double avgUnits = haveOs2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
  if (request.Width != 0) {
    double w = std::fabs(static_cast<double>(request.Width));
    ppemX = std::clamp(RoundHalfUp(w * upem / avgUnits), 1, kMaxPixelsPerEm);
  }
  if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(ppemX) * 64, static_cast<FT_F26Dot6>(ppemY) * 64, 72, 72) !=
      0)
    throw EOutOfResources("The font \"" + request.FaceName + "\" could not be sized");

  P_->LoadFlags = request.Antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;

  const double sy = ppemY / upem, sx = ppemX / upem;
  FontMetrics& m = Metrics_;
  m.PixelsPerEmX = ppemX;
  m.PixelsPerEmY = ppemY;
  m.Ascent = RoundHalfUp(winAsc * sy);
  m.Descent = RoundHalfUp(winDesc * sy);
  m.Height = m.Ascent + m.Descent;
  m.InternalLeading = m.Height - ppemY;
  if (hhea) {
    double gap = hhea->Line_Gap - ((winAsc + winDesc) - (hhea->Ascender - hhea->Descender));
    m.ExternalLeading = std::max(0, RoundHalfUp(gap * sy));
    m.MaxCharWidth = RoundHalfUp(hhea->advance_Width_Max * sx);
  }
  m.AveCharWidth = RoundHalfUp(avgUnits * sx);
  m.Weight = P_->EmboldenSim ? 700 : (haveOs2 && os2->usWeightClass ? os2->usWeightClass : (Face_.Bold ? 700 : 400));
  m.Italic = request.Italic;
  m.FixedPitch = FT_IS_FIXED_WIDTH(face) || (post && post->isFixedPitch);
  m.Family = FamilyOf(Face_.Family, m.FixedPitch);
  double ulPos = post ? -post->underlinePosition : upem / 10;
  double ulThick = post && post->underlineThickness > 0 ? post->underlineThickness : upem / 20;
  m.UnderlineThickness = std::max(1, RoundHalfUp(ulThick * sy));
  m.UnderlinePosition = std::max(1, RoundHalfUp(ulPos * sy - m.UnderlineThickness / 2.0));
  double soPos = haveOs2 && os2->yStrikeoutPosition > 0 ? os2->yStrikeoutPosition : winAsc / 3;
  double soThick = haveOs2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : ulThick;
  m.StrikeoutThickness = std::max(1, RoundHalfUp(soThick * sy));
  m.StrikeoutPosition = RoundHalfUp(soPos * sy);
}

FontInstance::~FontInstance() {
  if (P_ && P_->Face) FT_Done_Face(P_->Face);
}

FT_Face FontInstance::FaceFor(uint32_t codepoint, FT_UInt& glyphIndex) {
  FT_Face face = P_->Face;
  glyphIndex = FT_Get_Char_Index(face, codepoint);
  // Control characters keep the mapped face's missing glyph, as before.
  if (glyphIndex != 0 || codepoint < 0x20) return face;
  auto known = P_->FallbackOf.find(codepoint);
  int32_t which = known == P_->FallbackOf.end() ? -2 : known->second;
  if (which == -2) {
    which = -1;
    const bool bold = Request_.Weight >= 600, italic = Request_.Italic;
    // The named fallback families first, then whatever fontconfig offers.
    std::vector<ResolvedFace> candidates;
    for (const std::string& family : FallbackFamilies()) {
      ResolvedFace r;
      if (FontconfigFind(family, bold, italic, r) || FontconfigFind(family, false, false, r)) candidates.push_back(r);
    }
    ResolvedFace any;
    if (FontconfigFindFor(codepoint, bold, italic, any)) candidates.push_back(any);
    for (const ResolvedFace& r : candidates) {
      if (r.File == Face_.File && r.Index == Face_.Index) continue;
      int32_t slot = -1;
      for (size_t k = 0; k < P_->FallbackFiles.size(); ++k)
        if (P_->FallbackFiles[k] == r.File + "#" + std::to_string(r.Index)) slot = static_cast<int32_t>(k);
      if (slot < 0) {
        FT_Face f = nullptr;
        if (FT_New_Face(Library(), r.File.c_str(), r.Index, &f) != 0) continue;
        if (!FT_IS_SCALABLE(f) ||
            FT_Set_Char_Size(f, static_cast<FT_F26Dot6>(Metrics_.PixelsPerEmX) * 64,
                             static_cast<FT_F26Dot6>(Metrics_.PixelsPerEmY) * 64, 72, 72) != 0) {
          FT_Done_Face(f);
          continue;
        }
        FT_Select_Charmap(f, FT_ENCODING_UNICODE);
        P_->FallbackFaces.push_back(f);
        P_->FallbackFiles.push_back(r.File + "#" + std::to_string(r.Index));
        slot = static_cast<int32_t>(P_->FallbackFaces.size() - 1);
      }
      if (FT_Get_Char_Index(P_->FallbackFaces[static_cast<size_t>(slot)], codepoint) != 0) {
        which = slot;
        break;
      }
    }
    if (P_->FallbackOf.size() >= kMaxGlyphsPerInstance) P_->FallbackOf.clear();
    P_->FallbackOf.emplace(codepoint, which);
  }
  if (which < 0) return face;
  FT_Face fallback = P_->FallbackFaces[static_cast<size_t>(which)];
  glyphIndex = FT_Get_Char_Index(fallback, codepoint);
  return fallback;
}

std::shared_ptr<FontInstance> FontInstance::Get(const FontRequest& request) {
  // Instances are keyed by the request; a bounded cache keeps the faces open.
  struct Entry { FontRequest Req; std::shared_ptr<FontInstance> Inst; };
  static std::vector<Entry> cache;
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].Req == request) {
      std::shared_ptr<FontInstance> hit = cache[i].Inst;
      // Move the hit to the back so the oldest unused entries go first.
      if (i + 1 != cache.size()) {
        Entry e = std::move(cache[i]);
        cache.erase(cache.begin() + static_cast<ptrdiff_t>(i));
        cache.push_back(std::move(e));
      }
      return hit;
    }
  }
  std::shared_ptr<FontInstance> inst(new FontInstance(request));
  if (cache.size() >= kMaxInstances) cache.erase(cache.begin());
  cache.push_back({request, inst});
  return inst;
}

const GlyphBox& FontInstance::MeasureBox(uint32_t codepoint) {
  auto it = P_->Boxes.find(codepoint);
  if (it != P_->Boxes.end()) return it->second;
  if (P_->Boxes.size() >= kMaxGlyphsPerInstance) {
    P_->Boxes.clear();
    FirstBoxes_.fill(nullptr);
  }
  GlyphBox box;
  FT_UInt gi = 0;
  FT_Face face = FaceFor(codepoint, gi);
  box.Present = gi != 0;
  // Advances always come from the 1-bit hinting so that measurements do not
  // depend on the font's quality setting.
  if (FT_Load_Glyph(face, gi, FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot slot = face->glyph;
    if (P_->EmboldenSim && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
      FT_Outline_Embolden(&slot->outline, strength);
      slot->advance.x += strength;
    }
    box.Advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    FT_BBox bb;
    FT_Outline_Get_CBox(&slot->outline, &bb);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
      int32_t x0 = static_cast<int32_t>(bb.xMin >> 6), x1 = static_cast<int32_t>((bb.xMax + 63) >> 6);
      int32_t y0 = static_cast<int32_t>(bb.yMin >> 6), y1 = static_cast<int32_t>((bb.yMax + 63) >> 6);
      box.BlackLeft = x0;
      box.BlackTop = y1;
      box.BlackWidth = x1 - x0;
      box.BlackHeight = y1 - y0;
    }
  }
  const GlyphBox& kept = P_->Boxes.emplace(codepoint, box).first->second;
  if (codepoint < FirstBoxes_.size()) FirstBoxes_[codepoint] = &kept;
  return kept;
}

FT_GlyphSlot FontInstance::LoadStyled(uint32_t codepoint, int32_t loadFlags, bool& present) {
  FT_UInt gi = 0;
  FT_Face face = FaceFor(codepoint, gi);
  present = gi != 0;
  if (FT_Load_Glyph(face, gi, loadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  FT_GlyphSlot slot = face->glyph;
  if (P_->EmboldenSim) {
    FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
    FT_Outline_Embolden(&slot->outline, strength);
    slot->advance.x += strength;
  }
  if (P_->ItalicSim) {
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
    FT_Outline_Transform(&slot->outline, &shear);
  }
  return slot;
}

const GlyphImage& FontInstance::RenderGlyph(uint32_t codepoint, int32_t escapement) {
  escapement %= 3600;
  if (escapement < 0) escapement += 3600;
  const bool first = escapement == 0 && codepoint < FirstGlyphs_.size();
  if (first && FirstGlyphs_[codepoint]) return *FirstGlyphs_[codepoint];
  const uint64_t key = (static_cast<uint64_t>(codepoint) << 16) | static_cast<uint64_t>(escapement);
  auto it = P_->Glyphs.find(key);
  if (it != P_->Glyphs.end()) return it->second;
  if (P_->Glyphs.size() >= kMaxGlyphsPerInstance || P_->GlyphBytes >= kMaxGlyphBytesPerInstance) {
    P_->Glyphs.clear();
    FirstGlyphs_.fill(nullptr);
    P_->GlyphBytes = 0;
  }
  GlyphImage img;
  bool present = false;
  if (FT_GlyphSlot slot = LoadStyled(codepoint, P_->LoadFlags, present)) {
    if (escapement != 0) {
      FT_Matrix rot = RotationMatrix(escapement);
      FT_Outline_Transform(&slot->outline, &rot);
    }
    if (slot->outline.n_points > 0 &&
        FT_Render_Glyph(slot, Request_.Antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
      CopyBitmap(slot->bitmap, img);
      img.Left = slot->bitmap_left;
      img.Top = -slot->bitmap_top;
    }
  }
  P_->GlyphBytes += img.Coverage.size() + sizeof(GlyphImage);
  const GlyphImage& kept = P_->Glyphs.emplace(key, std::move(img)).first->second;
  if (first) FirstGlyphs_[codepoint] = &kept;
  return kept;
}

const GlyphImage& FontInstance::Glyph(uint32_t codepoint, int32_t escapement, const PixelRect& within,
                                      GlyphImage& part) {
  if (std::max(Metrics_.PixelsPerEmX, Metrics_.PixelsPerEmY) <= kMaxWholeGlyphPixelsPerEm)
    return Glyph(codepoint, escapement);
  part = GlyphImage{};
  bool present = false;
  if (FT_GlyphSlot slot = LoadStyled(codepoint, P_->LoadFlags, present)) {
    if (escapement % 3600 != 0) {
      FT_Matrix rot = RotationMatrix(escapement);
      FT_Outline_Transform(&slot->outline, &rot);
    }
    if (slot->outline.n_points > 0) RenderSlotWithin(slot, Request_.Antialiased, within, part);
  }
  return part;
}

bool FontInstance::RenderTransformed(uint32_t codepoint, const double m[4], bool antialiased, GlyphBox& box,
                                     int32_t& advX, int32_t& advY, GlyphImage& image, const PixelRect* within) {
  box = GlyphBox{};
  image = GlyphImage{};
  advX = advY = 0;
  FT_GlyphSlot slot = LoadStyled(codepoint, antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO, box.Present);
  if (!slot) return false;
  FT_Matrix mat;
  mat.xx = static_cast<FT_Fixed>(std::lround(m[0] * 65536.0));
  mat.xy = static_cast<FT_Fixed>(std::lround(m[1] * 65536.0));
  mat.yx = static_cast<FT_Fixed>(std::lround(m[2] * 65536.0));
  mat.yy = static_cast<FT_Fixed>(std::lround(m[3] * 65536.0));
  FT_Outline_Transform(&slot->outline, &mat);
  FT_Vector adv{(slot->advance.x + 32) & ~63, 0};
  FT_Vector_Transform(&adv, &mat);
  advX = static_cast<int32_t>((adv.x + 32) >> 6);
  advY = static_cast<int32_t>((adv.y + 32) >> 6);
  if (slot->outline.n_points > 0) {
    FT_BBox bb;
    FT_Outline_Get_CBox(&slot->outline, &bb);
    int32_t x0 = static_cast<int32_t>(bb.xMin >> 6), x1 = static_cast<int32_t>((bb.xMax + 63) >> 6);
    int32_t y0 = static_cast<int32_t>(bb.yMin >> 6), y1 = static_cast<int32_t>((bb.yMax + 63) >> 6);
    box.BlackLeft = x0;
    box.BlackTop = y1;
    box.BlackWidth = x1 - x0;
    box.BlackHeight = y1 - y0;
    if (within) {
      RenderSlotWithin(slot, antialiased, *within, image);
    } else if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
      CopyBitmap(slot->bitmap, image);
      image.Left = slot->bitmap_left;
      image.Top = -slot->bitmap_top;
    }
  }
  box.Advance = advX;
  return true;
}

GlyphImage FontInstance::RenderPolygon(const double* xs, const double* ys, int count, const PixelRect& within) const {
  GlyphImage img;
  if (count < 3) return img;
  std::vector<std::pair<double, double>> poly;
  double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
  for (int i = 0; i < count; ++i) {
    // Beyond 2^50 pixels a coordinate no longer holds a 26.6 fraction.
    constexpr double kFar = 1125899906842624.0;
    if (!(std::fabs(xs[i]) < kFar && std::fabs(ys[i]) < kFar)) return img;
    poly.emplace_back(xs[i], ys[i]);
    minX = std::min(minX, xs[i]);
    maxX = std::max(maxX, xs[i]);
    minY = std::min(minY, ys[i]);
    maxY = std::max(maxY, ys[i]);
  }
  // The polygon's pixel box, held within the 32-bit plane (a mask never
  // reaches its ends, so the tiles that meet one stay the same).
  auto whole = [](double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  const PixelRect box{whole(std::floor(minX)), whole(std::floor(minY)), whole(std::ceil(maxX)), whole(std::ceil(maxY))};
  if (Empty(Meet(box, within))) return img;
  const bool aa = Request_.Antialiased;
  if (Area(box) <= kMaxWholeMaskPixels) {
    RasterPolygon(poly, aa, box, img);
    return img;
  }
  // Each tile's window takes the part of the polygon inside it: the
  // rasteriser then walks no edge farther than the window.
  RenderTiles(box, within, [&](const PixelRect& w, GlyphImage& part) { RasterPolygon(CutToBox(poly, w), aa, w, part); },
              img);
  return img;
}

}  // namespace FontEngine
