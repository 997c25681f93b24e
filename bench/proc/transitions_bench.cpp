// The transition effects on 1920 x 1080 frames between two photographs, one
// frame at Step 512 per case, against pixman (blends, fades, pushes and
// slides, the stretched centre zoom) and cairo without antialiasing (the
// region effects: the new picture painted over the old one through the same
// rectangles and polygons). Each case's output is checked against the
// peer's before the timing. After the timed cases, on the real clock, a
// shown view runs a 1-second transition of every type and the ten slowest
// types by frame time are listed.
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/proc/ProcBench.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/proc/ieXtraTransitions.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"

namespace transitions_bench_cpp {

// Both sides are even and exact at Step 512: (512 * 1920) >> 10 is 960 and (512 * 1080) >> 10 is
// 540, so halves in the cases lose nothing to rounding.
constexpr int W = 1920, H = 1080;

// The generator is seeded from the variant alone, so both pictures come out the same on every run.
// The variant also moves the disc and shifts blue and red, which keeps old and new pixels
// distinguishable in a comparison.
void Photo(TBitmap& b, int variant) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  uint32_t seed = 99 + variant;
  for (int y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give 0 to 7, so the grain runs from -4 to 3.
      const int grain = int(seed >> 29) - 4;
      const double dx = x - (variant ? 600.0 : 1300.0), dy = y - 500.0;
      const bool disc = dx * dx + dy * dy < 300.0 * 300.0;
      p[3 * x] = uint8_t(std::clamp(int(40 + 180.0 * y / H) + grain + variant * 20, 0, 255));
      // Green is the channel that needs the clamp: in a trough of the sine it reaches 90 - 100 - 4
      // = -14, which would wrap to a bright value in the cast.
      p[3 * x + 1] = uint8_t(std::clamp(int(disc ? 200 : 90 + 100 * std::sin(x * 0.01 + variant)) + grain, 0, 255));
      p[3 * x + 2] = uint8_t(std::clamp(int(60 + 150.0 * x / W) + grain - variant * 30, 0, 255));
    }
  }
}

// x8r8g8b8 rows of a pf24bit bitmap.
std::vector<uint32_t> Xrgb(TBitmap& b) {
  // Rows are packed without padding, so the W * 4 stride given to pixman and cairo fits this
  // buffer whatever the bitmap's own row size is.
  std::vector<uint32_t> out(size_t(W) * H);
  for (int y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < W; ++x)
      out[size_t(y) * W + x] = 0xFF000000u | uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
  }
  return out;
}

// The defaults describe identical pictures; 99 stands in for the infinite PSNR of a zero error.
struct Diff {
  int Max = 0;
  double Psnr = 99;
  size_t Pixels = 0;  // pixels differing at all
};

// Only the low 24 bits of a peer pixel are compared, since the top byte of x8r8g8b8 carries no
// colour.
Diff Compare(TBitmap& ours, const std::vector<uint32_t>& peer) {
  Diff d;
  double se = 0;
  for (int y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(ours.ScanLine(y));
    for (int x = 0; x < W; ++x) {
      const uint32_t q = peer[size_t(y) * W + x];
      const int e[3] = {std::abs(p[3 * x] - int(q & 0xFF)), std::abs(p[3 * x + 1] - int((q >> 8) & 0xFF)),
                        std::abs(p[3 * x + 2] - int((q >> 16) & 0xFF))};
      bool any = false;
      for (int k : e) {
        d.Max = std::max(d.Max, k);
        se += double(k) * k;
        any = any || k != 0;
      }
      // A pixel counts once however many of its channels differ.
      d.Pixels += any;
    }
  }
  const double mse = se / (double(W) * H * 3);
  // A zero error would divide by zero, hence the fixed 99. For scale, every channel being 1 apart
  // gives an mse of 1 and about 48.1 dB.
  d.Psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  return d;
}

// A case: the transition drawn by ours at Step 512 and the peer's
// composite of the same frame into Out.
struct Case {
  std::string Name;
  int Type;
  bool TwoFrames;  // ours draws Step 0 first (the effects that paint over the old picture)
  // Takes no arguments: the images or surfaces are captured when the case is made, and the result
  // is left in the scene's Out.
  std::function<void()> Peer;
  std::function<std::string(const Diff&)> Judge;  // what differs, or empty
};

// What the cases share: the shown view, the two pictures and the peers'
// images over their pixels.
struct Scene {
  TForm* Form = nullptr;
  TPictorView* View = nullptr;
  TBitmap A, B;
  // The pixman images and cairo surfaces point straight into these vectors, so they must not be
  // resized while those exist.
  std::vector<uint32_t> Pa, Pb, Out;
  // IbZoom: the new picture again, scaled by half with a box filter.
  pixman_image_t *Ia = nullptr, *Ib = nullptr, *Io = nullptr, *IbZoom = nullptr;
  cairo_surface_t *Sa = nullptr, *Sb = nullptr, *So = nullptr;
  std::vector<Case> Cases;

  TIETransitionEffects* T() const { return View->Transition(); }
  // The transition started on the old picture A towards B, at Step 0.
  void Start(TIETransitionType Type) {
    // Start is given only the new picture, so the old one is put in place by hand: A's rows are
    // copied over OldBitmap before Step 0 is drawn. The copy takes W * 3 bytes a row, so the view
    // must be W x H and that bitmap 24-bit.
    T()->Start(&B, Type, 1000);
    for (int y = 0; y < H; ++y) std::memcpy(T()->OldBitmap()->ScanLine(y), A.ScanLine(y), size_t(W) * 3);
    T()->DrawFrame(0);
  }
};

Scene& TheScene() {
  // Allocated once and never deleted, so no static destructor runs on it at exit;
  // FinishTransitionCases releases the view and the peers' images explicitly.
  static Scene* s = nullptr;
  if (!s) s = new Scene;
  return *s;
}

std::string Within(const Diff& d, int Max) {
  return d.Max <= Max ? std::string() : "a channel " + std::to_string(d.Max) + " apart";
}

// Must run after the scene's images and surfaces are created, because the lambdas copy the handles
// as they are at this moment.
void MakeCases(Scene& S) {
  // The handles go into locals because a [=] lambda naming S would capture a copy of the whole
  // Scene.
  pixman_image_t *ia = S.Ia, *ib = S.Ib, *io = S.Io;
  const auto exact = [](const Diff& d) { return Within(d, 0); };
  // SRC of the old, OVER of the new through a solid 50 % mask.
  S.Cases.push_back({"1 cross fade", iettCrossDissolve, false,
                     [=] {
                       static const pixman_color_t half = {0, 0, 0, 0x8000};
                       // The mask is made on the first call and kept, so later calls measure the
                       // two composites alone.
                       static pixman_image_t* const mask = pixman_image_create_solid_fill(&half);
                       pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
                       pixman_image_composite32(PIXMAN_OP_OVER, ib, mask, io, 0, 0, 0, 0, 0, 0, W, H);
                     },
                     [](const Diff& d) { return Within(d, 1); }});
  // The background colour over the old picture at 50 %.
  S.Cases.push_back({"2 fade out", iettFadeOut, false,
                     [=] {
                       // Premultiplied 0x30 at 50 %.
                       static const pixman_color_t bg = {0x3030 / 2, 0x3030 / 2, 0x3030 / 2, 0x8000};
                       // The colour matches the 0x303030 background that RegisterTransitionCases
                       // gives the view; changing one without the other breaks this case. Halved,
                       // 0x3030 becomes 0x1818, to which OVER adds about half of the old picture.
                       static pixman_image_t* const fill = pixman_image_create_solid_fill(&bg);
                       pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
                       pixman_image_composite32(PIXMAN_OP_OVER, fill, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
                     },
                     [](const Diff& d) { return Within(d, 1); }});
  // The new picture's right half, then the old one's left half.
  S.Cases.push_back({"17 push left to right", iettMoveLeftRight1, false,
                     [=] {
                       // c is 960: the new picture's columns from 960 on land at 0, and the old
                       // picture's columns from 0 land at 960. The two composites meet without
                       // overlapping.
                       const int c = (512 * W) >> 10;
                       pixman_image_composite32(PIXMAN_OP_SRC, ib, nullptr, io, W - c, 0, 0, 0, 0, 0, c, H);
                       pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, c, 0, W - c, H);
                     },
                     exact});
  // The old picture, the new one shifted over it.
  S.Cases.push_back({"13 slide from top left", iettFromUpLeft, true,
                     [=] {
                       // The offset is (960, 540), so the new picture's top-left quarter covers
                       // the bottom right quarter of the frame and the old picture stays
                       // elsewhere.
                       const int dx = (512 * W) >> 10, dy = (512 * H) >> 10;
                       pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
                       pixman_image_composite32(PIXMAN_OP_SRC, ib, nullptr, io, dx, dy, 0, 0, 0, 0, W - dx, H - dy);
                     },
                     exact});
  // The new picture box-filtered into the centre rectangle.
  S.Cases.push_back({"29 expand out from centre", iettCenterZoom1, true,
                     [=, zoom = S.IbZoom] {
                       // At Step 512 the rectangle starts at (480, 270) and measures 960 x 540.
                       // The source offset stays 0, 0 because the zoom image carries its own
                       // scaling transform.
                       const int x = W / 2 - ((512 * (W / 2)) >> 10), y = H / 2 - ((512 * (H / 2)) >> 10);
                       const int w = (512 * W) >> 10, h = (512 * H) >> 10;
                       pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
                       pixman_image_composite32(PIXMAN_OP_SRC, zoom, nullptr, io, 0, 0, 0, 0, x, y, w, h);
                     },
                     [](const Diff& d) {
                       // The two sides may filter differently, so the average error is judged
                       // instead of the largest one; 35 dB is a root mean square error of about
                       // 4.5 levels.
                       return d.Psnr >= 35 ? std::string() : "PSNR " + std::to_string(d.Psnr) + " dB, 35 asked";
                     }});
  // The region effects: cairo without antialiasing, clipped to the same shapes.
  int32_t w, h, X, Y, U;
  // Fills the measures the shapes below are built from, at 50 per cent. The lambdas capture them
  // by value, so this call has to come first.
  IETransitionMetrics(TRect(0, 0, W, H), 1, 50, w, h, X, Y, U);
  const int cx = W / 2, cy = H / 2;
  const auto rect = [](cairo_t* cr, double l, double tp, double r, double bt) {
    // Empty rectangles are dropped. The crisscross loop, for example, reaches i = 1080, where the
    // clamp to H leaves a bar of no height.
    if (r > l && bt > tp) cairo_rectangle(cr, l, tp, r - l, bt - tp);
  };
  struct Region {
    int Type;
    const char* Name;
    bool Polygon;
    std::function<void(cairo_t*)> Shape;
  };
  const Region regions[] = {
      {117, "117 crisscross bars", false,
       [=](cairo_t* cr) {
         // At 50 % A = 2X = W: every other row bar and column bar complete.
         for (int i = 0; i < H + 5; i += 10) rect(cr, 0, i, W, std::min(i + 5, H));
         for (int j = 0; j < W + 5; j += 10) rect(cr, j, 0, std::min(j + 5, W), H);
       }},
      {137, "137 sweep", true,
       [=](cairo_t* cr) {
         // The radius is the distance from the centre to a corner, rounded up: 1102 for this
         // frame, so the fan's points lie outside the picture.
         const double rad = std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy));
         cairo_move_to(cr, cx, cy);
         for (int k = 0; k < 50; ++k) {
           // Angles start straight up and advance by 3.6 degrees, clockwise as y grows downwards;
           // the last point, k = 49, is at 86.4 degrees. Points are rounded to whole pixels.
           const double ang = -M_PI / 2 + k * (50 * M_PI / 50) / 50;
           cairo_line_to(cr, cx + std::nearbyint(rad * std::cos(ang)), cy + std::nearbyint(rad * std::sin(ang)));
         }
         cairo_close_path(cr);
       }},
      {141, "141 star", true,
       [=](cairo_t* cr) {
         const double pts[8][2] = {{double(cx - 2 * X), double(cy)},         {double(cx - X / 2), double(cy - Y / 2)},
                                   {double(cx), double(cy - 2 * Y)},         {double(cx + X / 2), double(cy - Y / 2)},
                                   {double(cx + 2 * X), double(cy)},         {double(cx + X / 2), double(cy + Y / 2)},
                                   {double(cx), double(cy + 2 * Y)},         {double(cx - X / 2), double(cy + Y / 2)}};
         // Turned by a half turn at 50 %.
         for (int i = 0; i < 8; ++i) {
           // A half turn about the centre maps p to 2c - p: the left tip at cx - 2X becomes the
           // right tip at cx + 2X.
           const double px = 2 * cx - pts[i][0], py = 2 * cy - pts[i][1];
           if (i == 0) cairo_move_to(cr, px, py);
           else cairo_line_to(cr, px, py);
         }
         cairo_close_path(cr);
       }},
      {155, "155 vertical blinds", false,
       [=](cairo_t* cr) {
         // This S is the strip width and hides the Scene parameter. It must be at least 1 or the
         // loop would not advance. With a strip of 96, the bars cover 0 to 48, 96 to 144 and so
         // on, the last one cut at W.
         const int S = W / U;
         for (int l = 0; l < W; l += S) rect(cr, l, 0, std::min(l + 50 * S / 100, W), H);
       }},
      {160, "160 rectangles", false,
       [=](cairo_t* cr) {
         // half is a quarter of the strip, so each band fills the middle half of its strip: with S
         // = 100 the bands are 25 to 75, 125 to 175 and so on.
         const int S = H / U, half = 50 * S / 200;
         for (int k = 0; S / 2 - half + k < H; k += S) rect(cr, 0, S / 2 - half + k, W, std::min(S / 2 + half + k, H));
         // The lower limit of 1 keeps the loop's step from being zero.
         const int S2 = std::max(X, 1);
         for (int l = 0; l < W; l += S2) rect(cr, l, 0, std::min(l + 50 * S2 / 100, W), H);
       }},
  };
  cairo_surface_t *sa = S.Sa, *sb = S.Sb, *so = S.So;
  for (const Region& r : regions) {
    // Copied out of the entry because regions ends with this function while the lambdas live on in
    // S.Cases.
    const std::function<void(cairo_t*)> shape = r.Shape;
    const bool polygon = r.Polygon;
    S.Cases.push_back({r.Name, r.Type, true,
                       [=] {
                         cairo_t* cr = cairo_create(so);
                         cairo_set_source_surface(cr, sa, 0, 0);
                         cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                         // Painted before the clip is set, so the old picture fills the whole
                         // frame, including what the previous run left in the buffer.
                         cairo_paint(cr);
                         // cairo_clip uses the antialias mode and fill rule in force when it is
                         // called, so both are set before it.
                         cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                         // With the winding rule, overlapping bars join into one region; even-odd
                         // would punch holes where rows cross columns.
                         cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                         shape(cr);
                         cairo_clip(cr);
                         cairo_set_source_surface(cr, sb, 0, 0);
                         cairo_paint(cr);
                         cairo_destroy(cr);
                         // Compare reads the Out buffer directly, so cairo must have finished its
                         // drawing into it.
                         cairo_surface_flush(so);
                       },
                       [polygon](const Diff& d) {
                         // Rectangles must match exactly. Polygon edges may be rasterised
                         // differently, so up to 10368 pixels, 0.5 % of the frame, may differ by
                         // any amount.
                         if (!polygon) return Within(d, 0);
                         return double(d.Pixels) <= 0.005 * W * H
                                    ? std::string()
                                    : std::to_string(d.Pixels) + " pixels differ, at most 0.5 % allowed";
                       }});
  }
}

}  // namespace transitions_bench_cpp

void RegisterTransitionCases() {
  using namespace transitions_bench_cpp;
  CreateApplication();
  Scene& s = TheScene();
  Application->CreateForm(s.Form);
  // Neither the form nor the view has a border, and the view has no scroll bars, so its whole W x
  // H area is available to the frames.
  s.Form->SetBorderStyle(bsNone);
  s.Form->SetBounds(0, 0, W, H);
  s.Form->Show();
  s.View = new TPictorView(s.Form);
  s.View->SetBorderStyle(bsNone);
  s.View->SetScrollBars(ssNone);
  s.View->SetBounds(0, 0, W, H);
  s.View->SetParent(s.Form);
  s.View->SetBackground(TColor(0x303030));
  Application->ProcessMessages();
  Photo(s.A, 0);
  Photo(s.B, 1);
  s.Pa = Xrgb(s.A);
  s.Pb = Xrgb(s.B);
  // Sized before Io and So are made, since both write into this one buffer; it serves the pixman
  // and the cairo cases in turn.
  s.Out.assign(size_t(W) * H, 0);
  s.Ia = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, s.Pa.data(), W * 4);
  s.Ib = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, s.Pb.data(), W * 4);
  s.Io = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, s.Out.data(), W * 4);
  // A separate image over the same pixels: transform and filter belong to the image, and setting
  // them on Ib would scale the new picture in the other cases too.
  s.IbZoom = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, s.Pb.data(), W * 4);
  {
    const int w = (512 * W) >> 10, h = (512 * H) >> 10;
    pixman_transform_t tr;
    // The transform maps destination to source, so shrinking to half takes a scale of 2: 1920 /
    // 960 and 1080 / 540.
    pixman_transform_init_scale(&tr, pixman_double_to_fixed(double(W) / w), pixman_double_to_fixed(double(H) / h));
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(double(W) / w), pixman_double_to_fixed(double(H) / h), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
    pixman_image_set_transform(s.IbZoom, &tr);
    pixman_image_set_filter(s.IbZoom, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    // pixman keeps its own copy of the parameters, so the array can be freed here.
    free(params);
  }
  s.Sa = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.Pa.data()), CAIRO_FORMAT_RGB24, W, H,
                                             W * 4);
  s.Sb = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.Pb.data()), CAIRO_FORMAT_RGB24, W, H,
                                             W * 4);
  s.So = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.Out.data()), CAIRO_FORMAT_RGB24, W,
                                             H, W * 4);
  MakeCases(s);
  // The frames are drawn straight into the transition's bitmaps; what the
  // shown view queued meanwhile (its paints) is handled before every side.
  velbench::BeforeEachSide() = [] { Application->ProcessMessages(); };
  for (size_t i = 0; i < s.Cases.size(); ++i) {
    const Case& c = s.Cases[i];
    const char* peer = c.Type >= 100 ? "cairo" : "pixman";
    // The lambdas keep the index and look the case up when they run; the case list must not be
    // reordered after registration.
    velbench::AddCheck(c.Name, [i] {
      Scene& s = TheScene();
      const Case& c = s.Cases[i];
      s.Start(TIETransitionType(c.Type));
      // Start has already drawn Step 0, but the check follows the same sequence of frames as the
      // timed loop.
      if (c.TwoFrames) s.T()->DrawFrame(0);
      s.T()->DrawFrame(512);
      // Cleared so that an area the peer fails to paint shows as a difference instead of keeping
      // the previous case's picture.
      std::fill(s.Out.begin(), s.Out.end(), 0u);
      c.Peer();
      const Diff d = Compare(*s.T()->FrameBitmap(), s.Out);
      s.T()->Stop();
      std::printf("  note: %s: largest channel difference %d, PSNR %.1f dB, %.3f %% of pixels differ\n",
                  c.Name.c_str(), d.Max, d.Psnr, 100.0 * double(d.Pixels) / (double(W) * H));
      return c.Judge(d);
    });
    velbench::Register(c.Name + "/ours", [i](benchmark::State& st) {
      Scene& s = TheScene();
      const Case& c = s.Cases[i];
      s.Start(TIETransitionType(c.Type));
      for (auto _ : st) {
        // Without going back to Step 0, later iterations would paint over a frame that already
        // holds the new picture. The peer likewise repaints the old picture in every run.
        if (c.TwoFrames) s.T()->DrawFrame(0);
        s.T()->DrawFrame(512);
      }
      // A transition that is not running draws nothing: the frames timed
      // must all have been drawn.
      if (!s.T()->Running()) st.SkipWithError("the transition stopped while its frames were timed");
      s.T()->Stop();
    });
    velbench::Register(c.Name + "/" + peer, [i](benchmark::State& st) {
      const Case& c = TheScene().Cases[i];
      for (auto _ : st) c.Peer();
    });
  }
}

std::string TransitionSetup() {
  return std::to_string(transitions_bench_cpp::W) + " x " + std::to_string(transitions_bench_cpp::H) +
         " frames, one frame at Step 512 (50 %), ours 24-bit, pixman and cairo x8r8g8b8, cairo without antialiasing";
}

void TransitionFrameRates() {
  using namespace transitions_bench_cpp;
  Scene& s = TheScene();
  TIETransitionEffects* t = s.T();
  // What a user sees: a 1-second transition of every type on the real
  // clock, frames counted.
  struct Rate {
    int Type, Frames;
  };
  std::vector<Rate> rates;
  // Until here frames were asked for by Step; from here the transitions run by elapsed time.
  SetRealClock();
  TIEBitmap panSource;
  panSource.CopyFromTBitmap(&s.B);
  for (int type = 1; type <= 164; ++type) {
    // Frames are taken as a difference, so the counter need not start from zero for each type.
    const int before = t->FrameCount();
    if (type == iettPanZoom)
      t->StartPanZoom(&panSource, TRect(0, 0, W, H), TRect(W / 4, H / 4, W * 3 / 4, H * 3 / 4), 1000);
    else
      t->Start(&s.B, TIETransitionType(type), 1000);
    while (t->Running()) Application->ProcessMessages();
    rates.push_back({type, t->FrameCount() - before});
  }
  int below = 0;
  // Each transition lasts one second, so its frame count is also its frame rate.
  for (const Rate& r : rates) below += r.Frames < 60;
  std::sort(rates.begin(), rates.end(), [](const Rate& x, const Rate& y) { return x.Frames < y.Frames; });
  std::printf("\n1-second transitions of every type on a shown %d x %d view: %d type(s) under 60 frames\n", W, H,
              below);
  std::printf("the ten slowest: type, name, frames, ms a frame\n");
  // The table is indexed by type - 1 and is used up to type 163, so the last type gets its name
  // here. 50 frames print as 20 ms; the minimum of 1 avoids dividing by zero.
  for (size_t i = 0; i < 10 && i < rates.size(); ++i)
    std::printf("  %3d  %-40s %4d  %6.2f\n", rates[i].Type,
                rates[i].Type <= 163 ? IEExtraTransitionTable[rates[i].Type - 1].Name : "Pan and Zoom",
                rates[i].Frames, 1000.0 / std::max(rates[i].Frames, 1));
}

void FinishTransitionCases() {
  using namespace transitions_bench_cpp;
  Scene& s = TheScene();
  // No view means the cases were never registered or have already been released, so a repeated
  // call does nothing.
  if (!s.View) return;
  s.T()->Stop();
  velbench::BeforeEachSide() = nullptr;
  // The peers' images only borrow the scene's vectors, so they are released here while those
  // vectors still exist.
  cairo_surface_destroy(s.Sa);
  cairo_surface_destroy(s.Sb);
  cairo_surface_destroy(s.So);
  pixman_image_unref(s.Ia);
  pixman_image_unref(s.Ib);
  pixman_image_unref(s.Io);
  pixman_image_unref(s.IbZoom);
  delete s.View;
  s.View = nullptr;
}
