// The dialogs on the 6000 x 4000 photograph, driven as the menu drives them:
// the menu item's handler runs, the dialog is shown through the modal gate,
// and each step is timed on its own within one run of the command:
//   open:    from the menu command to the dialog shown and active;
//   preview: the Preview button (borders, Artistic Frames, Sharpness) or a slider
//            released (Color Balance, Brightness / Contrast), until the
//            canvas has been repainted;
//   ok:      from the OK button until the command has ended and the
//            canvas has been repainted;
//   cancel:  from the Cancel button until the command has ended with the
//            picture back.
// Beside them, in the same run: the peer doing the whole operation on the
// same photograph (Magick++ border() twice for Simple Borders, raise() for
// Relief Borders, the same tiled frame composited for Artistic Frames,
// sharpen() for Sharpness; libvips linear() for the two adjustments) and
// the floor
// of one copy of the picture (memcpy of its 96 MB). Each step's ratio to
// the floor says how many copies of the picture it costs.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/BridContr.h"
#include "app/Effect_gen.h"
#include "app/GamUnit.h"
#include "app/MainUnit.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/Supa.h"
#include "bench/framing/FramingBench.h"
#include "bench/framing/FramingShared.h"

// After the framework's headers: glib defines TRUE and FALSE as macros.
#include <vips/vips.h>

namespace dialog_bench {

using namespace framing_bench;
using Clock = std::chrono::steady_clock;

enum TStep { sOpen, sPreview, sOk, sCancel };
const char* const kStepNames[] = {"open", "preview", "ok", "cancel"};

double Seconds(Clock::time_point A, Clock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

// One dialog: its menu item, what Preview does in it, and its OK and
// Cancel buttons.
struct TDialogCase {
  std::string Name;
  TMenuItem* Item;
  std::function<void()> Setup;    // the dialog's settings, before the command
  std::function<void()> Preview;  // one preview, as the user makes it
  std::function<void()> Ok;
  std::function<void()> Cancel;
  std::function<void()> Shown;  // untimed, once the dialog shows
};

void Repaint() {
  MainForm->ImgView->Repaint();
  Application->ProcessMessages();
}

// Runs the command once, with a preview, closed by OK or Cancel; returns
// the seconds of Step.
double RunOnce(const TDialogCase& C, TStep Step) {
  LoadDocument();
  MainForm->Undo.Kind = "none";
  MainForm->Redo.Kind = "none";
  if (C.Setup) C.Setup();
  Clock::time_point t0, t1, t2, t3;
  const bool ok = Step == sOk;
  Application->ModalHandler = [&](TModalRequest& r) {
    if (r.Kind != mkForm) return 0;
    Application->ProcessMessages();  // shown and active
    t1 = Clock::now();
    if (C.Shown) {
      C.Shown();
      t1 = Clock::now();
    }
    if (Step == sPreview) {
      C.Preview();
      Repaint();
    }
    t2 = Clock::now();
    (ok ? C.Ok : C.Cancel)();
    return 0;
  };
  t0 = Clock::now();
  MainForm->ImgView->SetFocus();
  C.Item->Click();
  Repaint();
  t3 = Clock::now();
  Application->ModalHandler = [](TModalRequest& r) { return r.Kind == mkForm ? int32_t(mrCancel) : 0; };
  switch (Step) {
    case sOpen: return Seconds(t0, t1);
    case sPreview: return Seconds(t1, t2);
    default: return Seconds(t2, t3);
  }
}

void RegisterStep(const TDialogCase& C, TStep Step) {
  benchmark::RegisterBenchmark(("dialog/" + C.Name + "/" + kStepNames[Step] + "/ours").c_str(),
                               [C, Step](benchmark::State& st) {
                                 for (auto _ : st) st.SetIterationTime(RunOnce(C, Step));
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
}

// --- the peers and the floor ---------------------------------------------------------

void RegisterPeer(const std::string& Name, const std::string& Peer, std::function<void()> Run) {
  RegisterTimed("dialog/" + Name + "/peer_whole/" + Peer, [Run](benchmark::State& st) {
    for (auto _ : st) Run();
  });
}

VipsImage* VipsPhoto() {
  TBitmap32& p = Shared().Ours;
  static VipsImage* v = vips_image_new_from_memory(p.Bits(), size_t(p.Width()) * p.Height() * 4, p.Width(),
                                                   p.Height(), 4, VIPS_FORMAT_UCHAR);
  return v;
}

// The photograph with each channel plus its amount (blue, green, red, as
// the BGRA rows lie), clamped, written out to memory.
void VipsLinear(double B, double G, double R) {
  double a[4] = {1, 1, 1, 1}, b[4] = {B, G, R, 0};
  VipsImage* out = nullptr;
  if (vips_linear(VipsPhoto(), &out, a, b, 4, "uchar", TRUE, nullptr)) vips_error_exit("linear");
  size_t n = 0;
  void* mem = vips_image_write_to_memory(out, &n);
  g_free(mem);
  g_object_unref(out);
}

void RegisterFloor() {
  RegisterTimed("dialog/floor/memcpy_96MB", [](benchmark::State& st) {
    TBitmap32& p = Shared().Ours;
    const size_t n = size_t(p.Width()) * p.Height();
    static std::vector<uint32_t> dst(n);
    for (auto _ : st) {
      std::memcpy(dst.data(), p.Bits(), n * 4);
      benchmark::DoNotOptimize(dst.data());
    }
  });
}

void Release(TGaugeBar* G, int32_t Position) {
  G->SetPosition(Position);
  if (G->OnMouseUp) G->OnMouseUp(G, mbLeft, TShiftState(), 0, 0);
}

}  // namespace dialog_bench

namespace framing_bench {

void RegisterDialogCases() {
  using namespace dialog_bench;
  if (VIPS_INIT("bench_framing")) vips_error_exit("libvips does not start");
  vips_concurrency_set(1);
  TMainForm* f = MainForm;
  const std::vector<TDialogCase> cases = {
      {"simple_borders", f->N79,
       [] {
         Sbor->Gradient->SetChecked(true);
         Sbor->Relief->SetChecked(false);
       },
       [] { Sbor->Button3->Click(); }, [] { Sbor->Button1->Click(); }, [] { Sbor->Button2->Click(); }, nullptr},
      {"relief_borders", f->N98, [] { Raiser->UpDown1->SetPosition(3); }, [] { Raiser->Button3->Click(); },
       [] { Raiser->ButtonYES->Click(); }, [] { Raiser->Button2->Click(); }, nullptr},
      {"color_balance", f->N39, nullptr, [] { Release(Gamma->GaugeBar1, 20); }, [] { Gamma->Button1->Click(); },
       [] { Gamma->Button2->Click(); }, nullptr},
      {"brightness_contrast", f->N38, nullptr, [] { Release(Brid->GaugeBar1, 40); },
       [] { Brid->Button1->Click(); }, [] { Brid->Button2->Click(); }, nullptr},
      {"artistic_frames", f->N129, nullptr, [] { Super->Button3->Click(); }, [] { Super->Button4->Click(); },
       [] { Super->Button2->Click(); }, ChooseArtisticTile},
      {"sharpness", f->N78, [] { Effect->Value->SetPosition(3); }, [] { Effect->Button3->Click(); },
       [] { Effect->Button1->Click(); }, [] { Effect->Button2->Click(); }, nullptr},
  };
  RegisterFloor();
  for (const TDialogCase& c : cases)
    for (TStep s : {sOpen, sPreview, sOk, sCancel}) RegisterStep(c, s);
  RegisterPeer("simple_borders", "Magick++_border", [] {
    Magick::Image img = border_bench::PeerSolid(Shared().Peer);
    benchmark::DoNotOptimize(img.columns());
  });
  RegisterPeer("relief_borders", "Magick++_raise", [] {
    Magick::Image img(Shared().Peer);
    img.raise(Magick::Geometry(180, 180), true);
    benchmark::DoNotOptimize(img.columns());
  });
  RegisterPeer("artistic_frames", "Magick++_composite", ArtisticPeer);
  RegisterPeer("sharpness", "Magick++_sharpen", [] {
    Magick::Image img(Shared().Peer);
    img.sharpen(0, 1);
    benchmark::DoNotOptimize(img.columns());
  });
  RegisterPeer("color_balance", "libvips_linear", [] { VipsLinear(0, 0, 20); });
  RegisterPeer("brightness_contrast", "libvips_linear", [] { VipsLinear(30, 30, 30); });
}

}  // namespace framing_bench
