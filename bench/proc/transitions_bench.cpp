// The transition effects on 1920 x 1080 frames between two photographs, one
// frame at Step 512 per case, against pixman (blends, fades, pushes and
// slides, the stretched centre zoom) and cairo without antialiasing (the
// region effects: the new picture painted over the old one through the same
// rectangles and polygons). The two sides run in turns, each timed many
// times, and the ratio ours / peer on the CPU-time medians is printed with
// the spreads and the wall time beside; each case's output is then checked
// against the peer's. Last, on the
// real clock, a shown view runs a 1-second transition of every type and the
// ten slowest types by frame time are listed.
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
#include "imagelib/core/pictorview.h"
#include "imagelib/proc/ieXtraTransitions.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"

namespace transitions_bench_cpp {

// A frame costs about a millisecond: many repetitions keep the medians
// steady on a busy machine.
constexpr int W = 1920, H = 1080, Runs = 4 * velbench::kRepetitions - 1;

struct Timed {
  velbench::Sample Ours, Peer;
};

// Ours and the peer in turns, after one untimed run of each, so that a change
// in the machine's load falls on both sides alike.
Timed Turns(const std::function<void()>& ours, const std::function<void()>& peer) {
  ours();
  peer();
  Timed t;
  for (int i = 0; i < Runs; ++i) {
    for (auto [run, side] : {std::pair{&ours, &t.Ours}, std::pair{&peer, &t.Peer}}) {
      const velbench::Sample one = velbench::Measure([] {}, *run, 1);
      side->Cpu.push_back(one.Cpu[0]);
      side->Wall.push_back(one.Wall[0]);
    }
  }
  return t;
}

void Photo(TBitmap& b, int variant) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  uint32_t seed = 99 + variant;
  for (int y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 29) - 4;
      const double dx = x - (variant ? 600.0 : 1300.0), dy = y - 500.0;
      const bool disc = dx * dx + dy * dy < 300.0 * 300.0;
      p[3 * x] = uint8_t(std::clamp(int(40 + 180.0 * y / H) + grain + variant * 20, 0, 255));
      p[3 * x + 1] = uint8_t(std::clamp(int(disc ? 200 : 90 + 100 * std::sin(x * 0.01 + variant)) + grain, 0, 255));
      p[3 * x + 2] = uint8_t(std::clamp(int(60 + 150.0 * x / W) + grain - variant * 30, 0, 255));
    }
  }
}

// x8r8g8b8 rows of a pf24bit bitmap.
std::vector<uint32_t> Xrgb(TBitmap& b) {
  std::vector<uint32_t> out(size_t(W) * H);
  for (int y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < W; ++x)
      out[size_t(y) * W + x] = 0xFF000000u | uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
  }
  return out;
}

struct Diff {
  int Max = 0;
  double Psnr = 99;
  size_t Pixels = 0;  // pixels differing at all
};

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
      d.Pixels += any;
    }
  }
  const double mse = se / (double(W) * H * 3);
  d.Psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  return d;
}

int Failed = 0;

void Report(const std::string& name, const Timed& timed, const char* peerName,
            const Diff& d, const std::string& check, bool ok) {
  if (!ok) ++Failed;
  velbench::PrintRatio(name, peerName, timed.Ours, timed.Peer);
  std::printf("  check: %s (max %d, psnr %.1f dB, %.3f %% pixels differ)%s\n", check.c_str(), d.Max, d.Psnr,
              100.0 * double(d.Pixels) / (double(W) * H), ok ? "" : "  DISAGREE");
}

}  // namespace transitions_bench_cpp

int RunTransitionBench() {
  using namespace transitions_bench_cpp;
  CreateApplication();
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, W, H);
  form->Show();
  auto* view = new TPictorView(form);
  view->SetBorderStyle(bsNone);
  view->SetScrollBars(ssNone);
  view->SetBounds(0, 0, W, H);
  view->SetParent(form);
  view->SetBackground(TColor(0x303030));
  Application->ProcessMessages();
  TBitmap a, b;
  Photo(a, 0);
  Photo(b, 1);
  std::vector<uint32_t> pa = Xrgb(a), pb = Xrgb(b), out(size_t(W) * H);
  pixman_image_t* ia = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, pa.data(), W * 4);
  pixman_image_t* ib = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, pb.data(), W * 4);
  pixman_image_t* io = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, out.data(), W * 4);
  TIETransitionEffects* t = view->Transition();
  const auto start = [&](TIETransitionType type) {
    t->Start(&b, type, 1000);
    for (int y = 0; y < H; ++y) std::memcpy(t->OldBitmap()->ScanLine(y), a.ScanLine(y), size_t(W) * 3);
    t->DrawFrame(0);
  };
  // VELMORA_TRANSITIONS_ONLY=<part of a case name> runs only the cases named
  // so and leaves out the frame rates (for profiling one case).
  const char* onlyVar = std::getenv("VELMORA_TRANSITIONS_ONLY");
  const std::string only = onlyVar ? onlyVar : "";
  const auto want = [&only](const std::string& name) { return name.find(only) != std::string::npos; };
  std::printf("transitions: %d x %d frames, one frame at Step 512 (50 %%), %d runs a side, one thread each\n", W, H,
              Runs);
  velbench::PrintRatioHeading();

  if (want("1 cross fade")) {  // SRC of the old, OVER of the new through a solid 50 % mask
    start(iettCrossDissolve);
    const std::function<void()> ours = [&] { t->DrawFrame(512); };
    const pixman_color_t half = {0, 0, 0, 0x8000};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    const Timed timed = Turns(ours, [&] {
      pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
      pixman_image_composite32(PIXMAN_OP_OVER, ib, mask, io, 0, 0, 0, 0, 0, 0, W, H);
    });
    pixman_image_unref(mask);
    const Diff d = Compare(*t->FrameBitmap(), out);
    Report("1 cross fade", timed, "pixman", d, "within 1", d.Max <= 1);
  }
  if (want("2 fade out")) {  // the background colour over the old picture at 50 %
    start(iettFadeOut);
    const std::function<void()> ours = [&] { t->DrawFrame(512); };
    const pixman_color_t bg = {0x3030 / 2, 0x3030 / 2, 0x3030 / 2, 0x8000};  // premultiplied 0x30 at 50 %
    pixman_image_t* fill = pixman_image_create_solid_fill(&bg);
    const Timed timed = Turns(ours, [&] {
      pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
      pixman_image_composite32(PIXMAN_OP_OVER, fill, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
    });
    pixman_image_unref(fill);
    const Diff d = Compare(*t->FrameBitmap(), out);
    Report("2 fade out", timed, "pixman", d, "within 1", d.Max <= 1);
  }
  if (want("17 push left to right")) {  // the new picture's right half, then the old one's left half
    start(iettMoveLeftRight1);
    const std::function<void()> ours = [&] { t->DrawFrame(512); };
    const int c = (512 * W) >> 10;
    const Timed timed = Turns(ours, [&] {
      pixman_image_composite32(PIXMAN_OP_SRC, ib, nullptr, io, W - c, 0, 0, 0, 0, 0, c, H);
      pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, c, 0, W - c, H);
    });
    const Diff d = Compare(*t->FrameBitmap(), out);
    Report("17 push left to right", timed, "pixman", d, "exact", d.Max == 0);
  }
  if (want("13 slide from top left")) {  // the old picture, the new one shifted over it
    start(iettFromUpLeft);
    const std::function<void()> ours = [&] {
      t->DrawFrame(0);
      t->DrawFrame(512);
    };
    const int dx = (512 * W) >> 10, dy = (512 * H) >> 10;
    const Timed timed = Turns(ours, [&] {
      pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
      pixman_image_composite32(PIXMAN_OP_SRC, ib, nullptr, io, dx, dy, 0, 0, 0, 0, W - dx, H - dy);
    });
    const Diff d = Compare(*t->FrameBitmap(), out);
    Report("13 slide from top left", timed, "pixman", d, "exact", d.Max == 0);
  }
  if (want("29 expand out from centre")) {  // the new picture box-filtered into the centre rectangle
    start(iettCenterZoom1);
    const std::function<void()> ours = [&] {
      t->DrawFrame(0);
      t->DrawFrame(512);
    };
    const int x = W / 2 - ((512 * (W / 2)) >> 10), y = H / 2 - ((512 * (H / 2)) >> 10);
    const int w = (512 * W) >> 10, h = (512 * H) >> 10;
    pixman_transform_t tr;
    pixman_transform_init_scale(&tr, pixman_double_to_fixed(double(W) / w), pixman_double_to_fixed(double(H) / h));
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(double(W) / w), pixman_double_to_fixed(double(H) / h), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
    pixman_image_set_transform(ib, &tr);
    pixman_image_set_filter(ib, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    const Timed timed = Turns(ours, [&] {
      pixman_image_composite32(PIXMAN_OP_SRC, ia, nullptr, io, 0, 0, 0, 0, 0, 0, W, H);
      pixman_image_composite32(PIXMAN_OP_SRC, ib, nullptr, io, 0, 0, 0, 0, x, y, w, h);
    });
    free(params);
    pixman_image_set_transform(ib, nullptr);
    pixman_image_set_filter(ib, PIXMAN_FILTER_NEAREST, nullptr, 0);
    const Diff d = Compare(*t->FrameBitmap(), out);
    Report("29 expand out from centre", timed, "pixman", d, "psnr >= 35", d.Psnr >= 35);
  }
  {  // region effects: cairo without antialiasing, clipped to the same shapes
    cairo_surface_t* sa = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pa.data()),
                                                              CAIRO_FORMAT_RGB24, W, H, W * 4);
    cairo_surface_t* sb = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pb.data()),
                                                              CAIRO_FORMAT_RGB24, W, H, W * 4);
    cairo_surface_t* so = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.data()),
                                                              CAIRO_FORMAT_RGB24, W, H, W * 4);
    int32_t w, h, X, Y, U;
    IETransitionMetrics(TRect(0, 0, W, H), 1, 50, w, h, X, Y, U);
    const int cx = W / 2, cy = H / 2;
    struct Case {
      int Type;
      const char* Name;
      bool Polygon;
      std::function<void(cairo_t*)> Shape;
    };
    const auto rect = [](cairo_t* cr, double l, double tp, double r, double bt) {
      if (r > l && bt > tp) cairo_rectangle(cr, l, tp, r - l, bt - tp);
    };
    const Case cases[] = {
        {117, "117 crisscross bars", false,
         [&](cairo_t* cr) {
           // At 50 % A = 2X = W: every other row bar and column bar complete.
           for (int i = 0; i < H + 5; i += 10) rect(cr, 0, i, W, std::min(i + 5, H));
           for (int j = 0; j < W + 5; j += 10) rect(cr, j, 0, std::min(j + 5, W), H);
         }},
        {137, "137 sweep", true,
         [&](cairo_t* cr) {
           const double rad = std::ceil(std::sqrt(double(cx) * cx + double(cy) * cy));
           cairo_move_to(cr, cx, cy);
           for (int k = 0; k < 50; ++k) {
             const double ang = -M_PI / 2 + k * (50 * M_PI / 50) / 50;
             cairo_line_to(cr, cx + std::nearbyint(rad * std::cos(ang)), cy + std::nearbyint(rad * std::sin(ang)));
           }
           cairo_close_path(cr);
         }},
        {141, "141 star", true,
         [&](cairo_t* cr) {
           const double pts[8][2] = {{double(cx - 2 * X), double(cy)},         {double(cx - X / 2), double(cy - Y / 2)},
                                     {double(cx), double(cy - 2 * Y)},         {double(cx + X / 2), double(cy - Y / 2)},
                                     {double(cx + 2 * X), double(cy)},         {double(cx + X / 2), double(cy + Y / 2)},
                                     {double(cx), double(cy + 2 * Y)},         {double(cx - X / 2), double(cy + Y / 2)}};
           // Turned by a half turn at 50 %.
           for (int i = 0; i < 8; ++i) {
             const double px = 2 * cx - pts[i][0], py = 2 * cy - pts[i][1];
             if (i == 0) cairo_move_to(cr, px, py);
             else cairo_line_to(cr, px, py);
           }
           cairo_close_path(cr);
         }},
        {155, "155 vertical blinds", false,
         [&](cairo_t* cr) {
           const int S = W / U;
           for (int l = 0; l < W; l += S) rect(cr, l, 0, std::min(l + 50 * S / 100, W), H);
         }},
        {160, "160 rectangles", false,
         [&](cairo_t* cr) {
           const int S = H / U, half = 50 * S / 200;
           for (int k = 0; S / 2 - half + k < H; k += S) rect(cr, 0, S / 2 - half + k, W, std::min(S / 2 + half + k, H));
           const int S2 = std::max(X, 1);
           for (int l = 0; l < W; l += S2) rect(cr, l, 0, std::min(l + 50 * S2 / 100, W), H);
         }},
    };
    for (const Case& c : cases) {
      if (!want(c.Name)) continue;
      start(TIETransitionType(c.Type));
      const std::function<void()> ours = [&] {
        t->DrawFrame(0);
        t->DrawFrame(512);
      };
      const Timed timed = Turns(ours, [&] {
        cairo_t* cr = cairo_create(so);
        cairo_set_source_surface(cr, sa, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        c.Shape(cr);
        cairo_clip(cr);
        cairo_set_source_surface(cr, sb, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(so);
      });
      const Diff d = Compare(*t->FrameBitmap(), out);
      const bool ok = c.Polygon ? double(d.Pixels) <= 0.005 * W * H : d.Max == 0;
      Report(c.Name, timed, "cairo", d, c.Polygon ? "<= 0.5 % pixels" : "exact", ok);
    }
    cairo_surface_destroy(sa);
    cairo_surface_destroy(sb);
    cairo_surface_destroy(so);
  }
  t->Stop();
  pixman_image_unref(ia);
  pixman_image_unref(ib);
  pixman_image_unref(io);

  if (!only.empty()) {
    delete view;
    return Failed;
  }
  // What a user sees: a 1-second transition of every type on the real
  // clock, frames counted.
  struct Rate {
    int Type, Frames;
  };
  std::vector<Rate> rates;
  SetRealClock();
  TIEBitmap panSource;
  panSource.CopyFromTBitmap(&b);
  for (int type = 1; type <= 164; ++type) {
    const int before = t->FrameCount();
    if (type == iettPanZoom)
      t->StartPanZoom(&panSource, TRect(0, 0, W, H), TRect(W / 4, H / 4, W * 3 / 4, H * 3 / 4), 1000);
    else
      t->Start(&b, TIETransitionType(type), 1000);
    while (t->Running()) Application->ProcessMessages();
    rates.push_back({type, t->FrameCount() - before});
  }
  int below = 0;
  for (const Rate& r : rates) below += r.Frames < 60;
  std::sort(rates.begin(), rates.end(), [](const Rate& x, const Rate& y) { return x.Frames < y.Frames; });
  std::printf("\n1-second transitions of every type on a shown %d x %d view: %d type(s) under 60 frames\n", W, H,
              below);
  std::printf("the ten slowest: type, name, frames, ms a frame\n");
  for (size_t i = 0; i < 10 && i < rates.size(); ++i)
    std::printf("  %3d  %-40s %4d  %6.2f\n", rates[i].Type,
                rates[i].Type <= 163 ? IEExtraTransitionTable[rates[i].Type - 1].Name : "Pan and Zoom",
                rates[i].Frames, 1000.0 / std::max(rates[i].Frames, 1));
  delete view;
  return Failed;
}
