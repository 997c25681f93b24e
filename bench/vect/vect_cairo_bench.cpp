// The vector view drawing 1,000 objects over a 6000 x 4000 photograph, with
// cairo drawing the same geometry as the peer:
//   vect_direct_1000_objects: DrawObjectsToBitmap in direct mode against
//     cairo without antialiasing on an RGB24 surface;
//   vect_merge_aa_1000_objects: MergeObjectsIntoImage(True), half of the
//     objects at transparency 128, against antialiased cairo painting those
//     objects through groups with cairo_paint_with_alpha. The headline peer
//     clips each group to its object's ink extents (cairo_ink_extent_groups),
//     as an expert would; the plain cairo_push_group of the whole target
//     (cairo_whole_target_groups), which clears and composites 24 megapixels
//     for every transparent object, is printed beside it.
// Both sides get the same photograph and the same objects; restoring the
// photograph before each run is not timed.
//
// The cases join the thumbnail-view benchmark program of this folder and
// register themselves as its cases do (Google Benchmark's own way).
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/FlowerPhoto.h"
#include "bench/vect/MViewScene.h"
#include "bench/vect/VectCairo.h"
#include "imagelib/vect/ievect.h"

namespace vect_cairo_bench_cpp {

using namespace vect_cairo;

// The photograph's size, and the cases' picture: the whole photograph, or the
// top-left part of it that VELMORA_BENCH_SIZE names (at least 1200 x 900,
// where the scene fits, and at most the whole), where a picture that fits
// the last-level cache shows a pass more over it that memory would hide. The
// scene is laid out over the picture the same way at any size; the dragging
// figures keep the whole photograph's scene.
constexpr int kPhotoW = 6000, kPhotoH = 4000;
const velbench::Size& CaseSize() {
  static const velbench::Size size = [] {
    const velbench::Size given = velbench::PictureSize(kPhotoW, kPhotoH);
    return velbench::Size{std::clamp(given.w, 1200, kPhotoW), std::clamp(given.h, 900, kPhotoH)};
  }();
  return size;
}

TColor RandomColour(std::mt19937& R) { return TColor(R() & 0xFFFFFF); }

// 300 lines (widths 1..12, every third with an arrow end), 200 boxes (every
// other one filled), 200 ellipses, 100 arcs, 100 polylines of 64 points and
// 100 texts at 24 pixels over the whole photograph; every other object at
// transparency 128 for the merge case.
std::vector<Shape> WholeScene() {
  const int W = kPhotoW, H = kPhotoH;
  std::mt19937 r(44);
  auto in = [&r](int lo, int hi) { return lo + int(r() % uint32_t(hi - lo + 1)); };
  std::vector<Shape> s;
  auto box = [&](Shape& o, int minSide, int maxSide) {
    o.X1 = in(20, W - maxSide - 20), o.Y1 = in(20, H - maxSide - 20);
    o.X2 = o.X1 + in(minSide, maxSide), o.Y2 = o.Y1 + in(minSide, maxSide);
  };
  for (int i = 0; i < 300; ++i) {
    Shape o;
    o.Kind = iekLINE;
    o.X1 = in(40, W - 40), o.Y1 = in(40, H - 40);
    o.X2 = std::clamp(o.X1 + in(-500, 500), 40, W - 40), o.Y2 = std::clamp(o.Y1 + in(-500, 500), 40, H - 40);
    o.Width = 1 + i % 12;
    o.Pen = RandomColour(r);
    o.Brush = RandomColour(r);
    o.Filled = true;
    if (i % 3 == 0 && (o.X1 != o.X2 || o.Y1 != o.Y2)) o.EndShape = 2;
    s.push_back(o);
  }
  for (TIEVObjectKind kind : {iekBOX, iekELLIPSE})
    for (int i = 0; i < 200; ++i) {
      Shape o;
      o.Kind = kind;
      box(o, 20, 400);
      o.Width = 1 + i % 6;
      o.Pen = RandomColour(r), o.Brush = RandomColour(r);
      o.Filled = (i % 2 == 0) == (kind == iekBOX);
      s.push_back(o);
    }
  for (int i = 0; i < 100; ++i) {
    Shape o;
    o.Kind = iekARC;
    box(o, 40, 400);
    o.Width = 1 + i % 6;
    o.Pen = RandomColour(r);
    o.ArcStart = in(0, 359) * std::numbers::pi / 180;
    o.ArcEnd = o.ArcStart + in(30, 300) * std::numbers::pi / 180;
    s.push_back(o);
  }
  for (int i = 0; i < 100; ++i) {
    Shape o;
    o.Kind = iekPOLYLINE;
    int x = in(300, W - 300), y = in(300, H - 300);
    for (int k = 0; k < 64; ++k) {
      o.Points.push_back(TPoint(x, y));
      x = std::clamp(x + in(-40, 40), 40, W - 40), y = std::clamp(y + in(-40, 40), 40, H - 40);
    }
    o.Width = 1 + i % 4;
    o.Pen = RandomColour(r);
    s.push_back(o);
  }
  const char* const words[] = {"Velmora", "Frame 24", "Passe-partout", "Oak, 30 mm", "Gallery", "Photograph"};
  for (int i = 0; i < 100; ++i) {
    Shape o;
    o.Kind = iekTEXT;
    o.X1 = in(20, W - 420), o.Y1 = in(20, H - 80);
    o.X2 = o.X1 + 400, o.Y2 = o.Y1 + 40;
    o.Pen = TColor(RandomColour(r) & 0x7F7F7F);  // dark enough to find the ink
    o.Text = words[i % 6];
    s.push_back(o);
  }
  for (size_t i = 0; i < s.size(); ++i) s[i].Transparency = i % 2 ? 128 : 255;
  return s;
}

// The scene over a W x H picture: the whole photograph's, its geometry scaled,
// the pen widths and the texts' size kept, so that a smaller picture holds the
// same drawing, not a denser one.
std::vector<Shape> MakeScene(int W, int H) {
  std::vector<Shape> s = WholeScene();
  if (W == kPhotoW && H == kPhotoH) return s;
  const auto sx = [W](int x) { return int(int64_t(x) * W / kPhotoW); };
  const auto sy = [H](int y) { return int(int64_t(y) * H / kPhotoH); };
  for (Shape& o : s) {
    if (o.Kind == iekTEXT) {
      o.X1 = std::min(sx(o.X1), W - 420), o.Y1 = std::min(sy(o.Y1), H - 80), o.X2 = o.X1 + 400, o.Y2 = o.Y1 + 40;
      continue;
    }
    o.X1 = sx(o.X1), o.Y1 = sy(o.Y1), o.X2 = sx(o.X2), o.Y2 = sy(o.Y2);
    for (TPoint& p : o.Points) p = TPoint(sx(p.X), sy(p.Y));
  }
  return s;
}

// The cases' scene.
const std::vector<Shape>& Scene() {
  static const std::vector<Shape> scene = MakeScene(CaseSize().w, CaseSize().h);
  return scene;
}

// A 24-bit image kept as a VCL bitmap (so that drawing goes straight into it)
// holding the photograph.
void PutPhoto(TIEBitmap* B) {
  const std::vector<uint8_t>& bgra = velbench::FlowerPhoto6000x4000();
  const int w = B->Width(), h = B->Height();
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(B->Scanline(y));
    const uint8_t* src = bgra.data() + size_t(y) * kPhotoW * 4;
    for (int x = 0; x < w; ++x) std::memcpy(row + x * 3, src + x * 4, 3);
  }
}

// An RGB24 surface holding the photograph.
void PutPhoto(cairo_surface_t* S) {
  const std::vector<uint8_t>& bgra = velbench::FlowerPhoto6000x4000();
  cairo_surface_flush(S);
  uint8_t* d = cairo_image_surface_get_data(S);
  const int stride = cairo_image_surface_get_stride(S);
  const int w = cairo_image_surface_get_width(S), h = cairo_image_surface_get_height(S);
  for (int y = 0; y < h; ++y) std::memcpy(d + size_t(y) * stride, bgra.data() + size_t(y) * kPhotoW * 4, size_t(w) * 4);
  cairo_surface_mark_dirty(S);
}

std::vector<const Shape*> All() {
  std::vector<const Shape*> v;
  for (const Shape& s : Scene()) v.push_back(&s);
  return v;
}

// Each object alone on white, on both sides, without antialiasing.
std::string CheckDirect() {
  int worst = 0, texts = 0, differing = 0;
  std::map<std::string, int> kinds;
  std::string first;
  for (size_t i = 0; i < Scene().size(); ++i) {
    int ink = 0;
    const std::string why = CompareDirect(Scene()[i], &ink);
    if (Scene()[i].Kind == iekTEXT) worst = std::max(worst, ink), ++texts;
    if (why.empty()) continue;
    ++differing;
    ++kinds["kind " + std::to_string(int(Scene()[i].Kind)) + " width " + std::to_string(Scene()[i].Width)];
    if (first.empty()) first = "object " + std::to_string(i) + ": " + why;
  }
  velbench::Note(std::to_string(Scene().size() - size_t(differing)) + " of " + std::to_string(Scene().size()) +
                 " objects alone on white differ from cairo's only within a pixel of an edge of their exact "
                 "drawing; " +
                 std::to_string(texts) + " texts' ink boxes within " + std::to_string(worst) + " px");
  if (differing == 0) return "";
  std::string list;
  for (const auto& [k, n] : kinds) list += (list.empty() ? "" : ", ") + k + ": " + std::to_string(n);
  return std::to_string(differing) + " objects differ (" + list + "); first " + first;
}

// The whole scene merged with antialiasing on both sides: PSNR over the
// objects' boxes (widened by the pen) of at least 30 dB.
std::string CheckMerge() {
  const int kW = CaseSize().w, kH = CaseSize().h;
  TPictorVect v(nullptr);
  TIEBitmap* img = v.GetIEBitmap();
  img->SetLocation(ieTBitmap);
  img->Allocate(kW, kH, ie24RGB);
  PutPhoto(img);
  AddShapes(v, All(), 0, 0, true);
  v.MergeObjectsIntoImage(true);
  const Pixels ours = FromOurs(img);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  PutPhoto(surface);
  cairo_t* cr = cairo_create(surface);
  DrawCairo(cr, All(), true, Groups::InkExtents);
  cairo_destroy(cr);
  const Pixels theirs = FromCairo(surface);
  // The whole-target groups must give the same pixels as the clipped ones:
  // both peers do the same drawing.
  PutPhoto(surface);
  cr = cairo_create(surface);
  DrawCairo(cr, All(), true, Groups::WholeTarget);
  cairo_destroy(cr);
  const Pixels whole = FromCairo(surface);
  cairo_surface_destroy(surface);
  size_t apart = 0;
  for (size_t i = 0; i < whole.P.size(); ++i) apart += !(whole.P[i] == theirs.P[i]);
  if (apart) return std::to_string(apart) + " pixels differ between cairo's clipped and whole-target groups";

  std::vector<uint8_t> mask(size_t(kW) * kH, 0);
  for (const Shape& s : Scene()) {
    const std::vector<int> box = ShapeBox(s);
    int l = box[0], t = box[1], r = box[2], b = box[3];
    const int m = s.Width + (s.EndShape ? 20 : 0);
    l = std::max(l - m, 0), t = std::max(t - m, 0), r = std::min(r + m, kW - 1), b = std::min(b + m, kH - 1);
    for (int y = t; y <= b; ++y) std::fill(mask.begin() + y * kW + l, mask.begin() + y * kW + r + 1, 1);
  }
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    const Rgb a = ours.P[i], c = theirs.P[i];
    se += double(a.B - c.B) * (a.B - c.B) + double(a.G - c.G) * (a.G - c.G) + double(a.R - c.R) * (a.R - c.R);
    n += 3;
  }
  const double psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
  char note[160];
  std::snprintf(note, sizeof note, "PSNR over the objects' boxes (%zu pixels): %.2f dB (at least 30)", n / 3, psnr);
  velbench::Note(note);
  if (psnr < 30) return note;
  return "";
}

// ---------------------------------------------------------------------------
// Timed sides

void DirectOurs(benchmark::State& st) {
  TPictorVect v(nullptr);
  AddShapes(v, All(), 0, 0, false);
  TIEBitmap img;
  img.SetLocation(ieTBitmap);
  img.Allocate(CaseSize().w, CaseSize().h, ie24RGB);
  for (auto _ : st) {
    st.PauseTiming();
    PutPhoto(&img);
    st.ResumeTiming();
    v.DrawObjectsToBitmap(&img, false);
  }
}

// cairo's side of either case: the scene over the photograph, with or
// without antialiasing, the transparent objects' groups sized as asked.
void TimeCairo(benchmark::State& st, bool Antialias, Groups GroupSize = Groups::InkExtents) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, CaseSize().w, CaseSize().h);
  for (auto _ : st) {
    st.PauseTiming();
    PutPhoto(surface);
    st.ResumeTiming();
    cairo_t* cr = cairo_create(surface);
    DrawCairo(cr, All(), Antialias, GroupSize);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}

void MergeOurs(benchmark::State& st) {
  TPictorVect v(nullptr);
  TIEBitmap* img = v.GetIEBitmap();
  img->SetLocation(ieTBitmap);
  img->Allocate(CaseSize().w, CaseSize().h, ie24RGB);
  AddShapes(v, All(), 0, 0, true);
  for (auto _ : st) {
    st.PauseTiming();
    PutPhoto(img);
    st.ResumeTiming();
    v.MergeObjectsIntoImage(true);
  }
}

}  // namespace vect_cairo_bench_cpp

namespace vect_cairo {
const std::vector<Shape>& CairoScene() {
  using namespace vect_cairo_bench_cpp;
  static const std::vector<Shape> scene = MakeScene(kPhotoW, kPhotoH);
  return scene;
}
void PutPhotoInto(TIEBitmap* Image) {
  Image->Allocate(vect_cairo_bench_cpp::kPhotoW, vect_cairo_bench_cpp::kPhotoH, ie24RGB);
  vect_cairo_bench_cpp::PutPhoto(Image);
}

std::string CairoSetup() {
  const velbench::Size& s = vect_cairo_bench_cpp::CaseSize();
  return "the vector cases over " + std::to_string(s.w) + " x " + std::to_string(s.h) +
         " of the photograph (honours VELMORA_BENCH_SIZE=<w>x<h>, from 1200x900 up to 6000x4000)";
}

// Registers the cases and their checks with the program; main calls it.
void AddCairoCases() {
  using namespace vect_cairo_bench_cpp;
  velbench::AddCheck("vect_direct_1000_objects", CheckDirect);
  velbench::AddCheck("vect_merge_aa_1000_objects", CheckMerge);
  velbench::Register("vect_direct_1000_objects/ours", DirectOurs);
  velbench::Register("vect_direct_1000_objects/cairo", [](benchmark::State& st) { TimeCairo(st, false); });
  velbench::Register("vect_merge_aa_1000_objects/ours", MergeOurs);
  velbench::Register("vect_merge_aa_1000_objects/cairo_ink_extent_groups",
                     [](benchmark::State& st) { TimeCairo(st, true, Groups::InkExtents); });
  velbench::Register("vect_merge_aa_1000_objects/cairo_whole_target_groups",
                     [](benchmark::State& st) { TimeCairo(st, true, Groups::WholeTarget); });
}
}  // namespace vect_cairo
