// Dragging objects in the vector view, as a user feels it: a shown
// 1920 x 1080 view at fit zoom over the 6000 x 4000 photograph carrying the
// 1,000-object scene, 20 objects selected and dragged by 300 mouse moves
// through the window layer's input, each timed until its repaint is done.
// The peer frame: pixman scaling the photograph into the window (nearest, as
// our back buffer does) plus cairo drawing the 1,000 objects at that scale,
// without antialiasing. Each move's CPU time (the whole process's) is shown
// beside its wall time: on a shared machine the wall time also holds the
// waits for a free core.
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/FlowerPhoto.h"
#include "bench/vect/MViewScene.h"
#include "bench/vect/VectCairo.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/vect/ievect.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"

namespace vect_drag_bench_cpp {

constexpr int kScreenW = 1920, kScreenH = 1080, kW = 6000, kH = 4000, kMoves = 300, kSelected = 20;

double CpuMs(double t0) { return (velbench::ProcessCpuSeconds() - t0) * 1e3; }

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<const vect_cairo::Shape*> All() {
  std::vector<const vect_cairo::Shape*> v;
  for (const vect_cairo::Shape& s : vect_cairo::CairoScene()) v.push_back(&s);
  return v;
}

// The peer's frame at the view's zoom, the median of 30 (wall time; the
// median of the CPU times in CpuMedian).
double PeerFrame(double Zoom, double& CpuMedian) {
  const std::vector<uint8_t>& bgra = velbench::FlowerPhoto6000x4000();
  pixman_image_t* photo = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH,
                                                   reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bgra.data())),
                                                   kW * 4);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kScreenW, kScreenH);
  pixman_image_t* frame = pixman_image_create_bits(
      PIXMAN_x8r8g8b8, kScreenW, kScreenH, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
      cairo_image_surface_get_stride(surface));
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / Zoom), pixman_double_to_fixed(1 / Zoom));
  pixman_image_set_transform(photo, &t);
  pixman_image_set_filter(photo, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const int shownW = int(kW * Zoom), shownH = int(kH * Zoom);
  const int ox = (kScreenW - shownW) / 2, oy = (kScreenH - shownH) / 2;
  std::vector<double> times, cpu;
  for (int r = 0; r < 30; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = velbench::ProcessCpuSeconds();
    cairo_surface_flush(surface);
    pixman_image_composite32(PIXMAN_OP_SRC, photo, nullptr, frame, 0, 0, 0, 0, ox, oy, shownW, shownH);
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, ox, oy, shownW, shownH);
    cairo_clip(cr);
    cairo_translate(cr, ox, oy);
    cairo_scale(cr, Zoom, Zoom);
    vect_cairo::DrawCairo(cr, All(), false);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    times.push_back(Ms(t0));
    cpu.push_back(CpuMs(c0));
  }
  pixman_image_unref(frame);
  cairo_surface_destroy(surface);
  pixman_image_unref(photo);
  CpuMedian = mview_scene::FiguresOf(cpu).Median;
  return mview_scene::FiguresOf(times).Median;
}

// The view's back buffer, row after row.
std::vector<uint8_t> BackPixels(TPictorVect* V) {
  TIEBitmap* b = V->BackBuffer();
  std::vector<uint8_t> px;
  for (int y = 0; y < b->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
    px.insert(px.end(), row, row + size_t(b->Width()) * 3);
  }
  return px;
}

}  // namespace vect_drag_bench_cpp

namespace vect_cairo {

bool DragFigures() {
  using namespace vect_drag_bench_cpp;
  TForm* form = nullptr;
  Application->CreateForm(form);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, kScreenW, kScreenH);
  auto* v = new TPictorVect(form);
  v->SetBorderStyle(bsNone);
  v->SetScrollBars(ssNone);
  v->SetBounds(0, 0, kScreenW, kScreenH);
  v->SetParent(form);
  form->Show();
  PutPhotoInto(v->GetIEBitmap());
  AddShapes(*v, All(), 0, 0, false);
  v->Fit();
  v->SetVectMouseInteract({vmiSelectObjects});
  // The press takes the first selected object; the others follow it.
  v->SelectOnMouseDown = false;
  std::vector<int32_t> boxes;
  const auto& scene = CairoScene();
  for (size_t i = 0; i < scene.size() && boxes.size() < size_t(kSelected); ++i)
    if (scene[i].Kind == iekBOX && scene[i].Filled) boxes.push_back(int32_t(i));
  for (int32_t h : boxes) v->AddSelObject(h);
  Application->ProcessMessages();
  UpdateWindow(static_cast<TWinControl*>(v)->Handle());
  const TIEVObjectRec* first = v->GetObj(boxes[0]);
  const TPoint origin = v->ClientToScreen(TPoint(0, 0));
  const int x0 = v->BitmapToScreenX((first->X1 + first->X2) / 2), y0 = v->BitmapToScreenY((first->Y1 + first->Y2) / 2);
  InputMouseMove(origin.X + x0, origin.Y + y0);
  InputMouseButton(InputButton::Left, true, origin.X + x0, origin.Y + y0);
  Application->ProcessMessages();
  const int before = first->X1;
  bool moved = true;
  std::vector<double> times, cpu;
  for (int k = 1; k <= kMoves; ++k) {
    // Out and back along a diagonal, 150 moves each way.
    const int d = k <= kMoves / 2 ? k : kMoves - k;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = velbench::ProcessCpuSeconds();
    InputMouseMove(origin.X + x0 + d, origin.Y + y0 + d / 2);
    Application->ProcessMessages();
    UpdateWindow(static_cast<TWinControl*>(v)->Handle());
    times.push_back(Ms(t0));
    cpu.push_back(CpuMs(c0));
    if (k == kMoves / 2 && first->X1 == before) moved = false;
  }
  // The last frame of the drag against a full repaint of the same state.
  const std::vector<uint8_t> frame = BackPixels(v);
  v->DraggingObjects = false;
  v->Update();
  Application->ProcessMessages();
  v->DraggingObjects = true;
  const bool same = frame == BackPixels(v);
  InputMouseButton(InputButton::Left, false, origin.X + x0, origin.Y + y0);
  Application->ProcessMessages();
  const double zoom = v->ZoomX() / 100;
  const mview_scene::TimeFigures f = mview_scene::FiguresOf(times), fc = mview_scene::FiguresOf(cpu);
  double peerCpu = 0;
  const double peer = PeerFrame(zoom, peerCpu);
  const size_t slowest = size_t(std::max_element(cpu.begin(), cpu.end()) - cpu.begin());
  std::printf("\nDragging %d selected objects of the %zu-object scene by %d mouse moves, %d x %d view at %.1f %%\n",
              kSelected, scene.size(), kMoves, kScreenW, kScreenH, zoom * 100);
  std::printf("  drag moves  median %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f ms (p99 at most 16.7)\n", f.Median, f.P95,
              f.P99, f.Max);
  std::printf("  CPU per move median %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f ms (the most CPU: move %zu)\n", fc.Median,
              fc.P95, fc.P99, fc.Max, slowest + 1);
  std::printf("  pixman+cairo frame %.2f ms (CPU %.2f); median ratio %.2f, of CPU %.2f (at most 1.0)\n", peer, peerCpu,
              f.Median / peer, fc.Median / peerCpu);
  std::printf("  the last drag frame %s a full repaint\n", same ? "equals" : "DIFFERS FROM");
  if (!moved) std::printf("FAILED dragging: the objects did not move\n");
  delete form;
  return moved;
}

}  // namespace vect_cairo
