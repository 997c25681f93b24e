// The dialogs on the 6000 x 4000 photograph, driven as the menu drives them:
// the menu item's handler runs, the dialog is shown through the modal gate,
// and each step is timed on its own within one run of the command:
//   open:    from the menu command to the dialog shown and active;
//   preview: the Preview button, a slider released or a tile chosen, until
//            the canvas has been repainted;
//   ok:      from the OK button until the command has ended and the
//            canvas has been repainted;
//   cancel:  from the Cancel button (after a preview) until the command has
//            ended with the picture back.
// Each dialog is one benchmark, "dialog/<tool>/steps": after one untimed
// run of the command and one of the peer, one iteration runs the command
// twice (preview then OK, preview then Cancel; the open and preview
// reported are the slower of the two), then the peer doing the whole
// operation on the same picture, then the floor of one copy of the picture
// (the quickest of three memcpy of its 96 MB), all in the same run. The
// counters are the steps in milliseconds, the peer and the floor, and the
// open, preview and OK steps' ratios to them (x_peer, x_floor): the
// preview is where most dialogs do their work, and the floor ratio is the
// step's cost in copies of the picture. A step a dialog does not have reads
// -1. A message box shown during a command fails the bench (the command
// stopped to ask or to report an error).
//
// The bench keeps freed heap blocks in the process (velbench::Run), which
// the program does not do; the program's pictures, though, are pixel blocks
// it maps and keeps itself (AllocatePixelBlock), so their page faults are
// timed here as the user meets them.
//
// With --dialog_peak_memory the program instead runs every dialog once
// (open, preview, OK) in a child process of its own and prints the child's
// peak resident memory, and its rise over the loaded document.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <malloc.h>

#include <Magick++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/BridContr.h"
#include "app/Brosa.h"
#include "app/CropL.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/GamUnit.h"
#include "app/Holst_rasm.h"
#include "app/Im_rasm.h"
#include "app/Lite.h"
#include "app/MainUnit.h"
#include "app/Marbla.h"
#include "app/MGeom.h"
#include "app/MasFrame.h"
#include "app/Masked.h"
#include "app/NewImageUnit.h"
#include "app/PostUnit.h"
#include "app/PrintGfx32.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/SprayUnit.h"
#include "app/Supa.h"
#include "app/Vector.h"
#include "app/WaveUnit.h"
#include "bench/common/AppBench.h"
#include "bench/framing/FramingBench.h"
#include "bench/framing/FramingShared.h"
#include "platform/vcl/Printers.h"
#include "platform/winapi/WinUser.h"

// After the framework's headers: glib defines TRUE and FALSE as macros.
#include <vips/vips.h>

namespace dialog_bench {

using namespace framing_bench;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point A, Clock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

// One dialog: its command, what Preview does in it, and its OK and Cancel
// buttons. A step left empty is one the dialog does not have.
struct TDialogCase {
  std::string Name;
  std::function<void()> Command;  // the menu command
  std::function<void()> Setup;    // the dialog's settings, before the command
  std::function<void()> Shown;    // untimed, once the dialog shows
  std::function<void()> Preview;  // one preview, as the user makes it
  std::function<void()> Ok;
  std::function<void()> Cancel;
  std::string PeerName;
  std::function<void()> Peer;  // the peer's whole operation
  std::function<void()> Load;  // the document, when not the photograph
};

struct TSteps {
  double Open = -1, Preview = -1, Ok = -1, Cancel = -1;
};

void Repaint() {
  MainForm->ImgView->Repaint();
  Application->ProcessMessages();
}

// The answer to a question, a common dialog or a menu during a command: OK
// and Yes where offered, No to "save the changes?", the dialog confirmed.
// A box is noted: one shown during a command fails the case.
int32_t Answer(const TModalRequest& r) {
  switch (r.Kind) {
    case mkMessageBox: {
      const uint32_t type = r.Flags & 0xF;
      if (type == MB_YESNO || type == MB_YESNOCANCEL) return velbench::NoteBox(r, IDNO);
      return velbench::NoteBox(r, IDOK);
    }
    case mkDialog: return 1;
    default: return 0;
  }
}

void CancelAll() {
  Application->ModalHandler = [](TModalRequest& r) {
    Application->ProcessMessages();
    if (r.Kind == mkMessageBox) return velbench::NoteBox(r, 0);
    return r.Kind == mkForm ? int32_t(mrCancel) : 0;
  };
}

// Runs the command once: open, a preview when the dialog has one, then OK
// or Cancel (the dialog's own Close where it has no Cancel); the steps
// measured are filled in.
void RunOnce(const TDialogCase& C, bool Ok, TSteps& S) {
  // The layer-frame cases show their tools without a modal loop; a form
  // still showing cannot be shown modally.
  for (int32_t i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    if (form != MainForm && form->Visible()) form->Close();
  }
  Application->ProcessMessages();
  if (C.Load)
    C.Load();
  else
    LoadDocument();
  MainForm->Undo.Kind = "none";
  MainForm->Redo.Kind = "none";
  MainForm->ModifiedFlag = 100;
  if (C.Setup) C.Setup();
  Clock::time_point t0, tOpen, tPreview, tClose, tEnd;
  const std::function<void()>& close = Ok ? C.Ok : C.Cancel;
  bool first = true, previewed = false;
  Application->ModalHandler = [&](TModalRequest& r) -> int32_t {
    if (r.Kind != mkForm) return Answer(r);
    Application->ProcessMessages();
    // A second form (a tool the browser opens, a nested dialog) closes at
    // once: it is the next command's, not this step's.
    if (!first) return mrCancel;
    first = false;
    tOpen = Clock::now();
    if (C.Shown) C.Shown();
    tPreview = Clock::now();
    if (C.Preview) {
      C.Preview();
      Repaint();
      previewed = true;
    }
    tClose = Clock::now();
    if (!close) return mrCancel;
    close();
    return 0;
  };
  try {
    t0 = Clock::now();
    MainForm->ImgView->SetFocus();
    C.Command();
    Repaint();
    tEnd = Clock::now();
  } catch (...) {
    CancelAll();
    throw;
  }
  CancelAll();
  if (first) throw std::runtime_error(C.Name + ": the command showed no dialog");
  // The command runs twice an iteration; the slower open and preview of the
  // two count, so that neither run's first touch of fresh memory is hidden.
  S.Open = std::max(S.Open, Seconds(t0, tOpen));
  if (previewed) S.Preview = std::max(S.Preview, Seconds(tPreview, tClose));
  if (close) (Ok ? S.Ok : S.Cancel) = Seconds(tClose, tEnd);
}

// --- the peers and the floor ---------------------------------------------------------

VipsImage* VipsPhoto() {
  TBitmap32& p = Shared().Ours;
  static VipsImage* v = vips_image_new_from_memory(p.Bits(), size_t(p.Width()) * p.Height() * 4, p.Width(),
                                                   p.Height(), 4, VIPS_FORMAT_UCHAR);
  return v;
}

// Writes a libvips result out to memory, which runs the whole pipeline.
void VipsOut(VipsImage* Out, const char* What) {
  if (!Out) vips_error_exit("%s", What);
  size_t n = 0;
  void* mem = vips_image_write_to_memory(Out, &n);
  if (!mem) vips_error_exit("%s", What);
  g_free(mem);
  g_object_unref(Out);
}

// The photograph with each channel plus its amount (blue, green, red, as
// the BGRA rows lie), clamped.
void VipsLinear(double B, double G, double R) {
  double a[4] = {1, 1, 1, 1}, b[4] = {B, G, R, 0};
  VipsImage* out = nullptr;
  if (vips_linear(VipsPhoto(), &out, a, b, 4, "uchar", TRUE, nullptr)) vips_error_exit("linear");
  VipsOut(out, "linear");
}

// The quickest of three copies of the photograph into warm memory.
double Floor() {
  TBitmap32& p = Shared().Ours;
  const size_t n = size_t(p.Width()) * p.Height();
  static std::vector<uint32_t> dst(n);
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const Clock::time_point t0 = Clock::now();
    std::memcpy(dst.data(), p.Bits(), n * 4);
    benchmark::DoNotOptimize(dst.data());
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

cairo_status_t Discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// cairo writing a picture on one PDF page of its own size (the written
// bytes are discarded).
void CairoPdf(TBitmap32& P) {
  cairo_surface_t* img = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(P.Bits()),
                                                             CAIRO_FORMAT_RGB24, P.Width(), P.Height(), P.Width() * 4);
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(Discard, nullptr, P.Width(), P.Height());
  cairo_t* cr = cairo_create(pdf);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo does not write the PDF");
  cairo_surface_destroy(pdf);
  cairo_surface_destroy(img);
}

// A real photograph of 640 x 480 from the corpus, for Print Layout.
TBitmap32& SmallPhoto() {
  static TBitmap32 p;
  if (p.Empty()) {
    Magick::Image img(std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/sugarshack_bad_mpo_header.jpg");
    img.type(Magick::TrueColorType);
    p.SetSize(int(img.columns()), int(img.rows()));
    img.write(0, 0, img.columns(), img.rows(), "BGRA", Magick::CharPixel, p.Bits());
    for (int i = 0; i < p.Width() * p.Height(); ++i) p.Bits()[i] |= 0xFF000000u;
  }
  return p;
}

void LoadSmallDocument() {
  LoadDocument();
  MainForm->ImgView->Bitmap()->Assign(&SmallPhoto());
  MainForm->UnframedPicture->Assign(&SmallPhoto());
  MainForm->N35Click(nullptr);  // Fit To Window
}

std::string PrintFile() { return (std::filesystem::temp_directory_path() / "velmora-dialog-bench.pdf").string(); }

// The virtual printer writes to a file that is not there yet, so that no
// question whether to replace it stops the print.
void FreshPrintFile() {
  std::error_code ec;
  std::filesystem::remove(PrintFile(), ec);
  MainForm->SetPrintFile(PrintFile());
}

void Release(TGaugeBar* G, int32_t Position) {
  G->SetPosition(Position);
  if (G->OnMouseUp) G->OnMouseUp(G, mbLeft, TShiftState(), 0, 0);
}

void MagickDo(const std::function<void(Magick::Image&)>& F) {
  Magick::Image img(Shared().Peer);
  F(img);
  benchmark::DoNotOptimize(img.getConstPixels(0, 0, 1, 1));
}

std::function<void()> Click(TMenuItem* Item) {
  return [Item] { Item->Click(); };
}

std::vector<TDialogCase> MakeCases() {
  TMainForm* f = MainForm;
  const int W = Shared().Ours.Width(), H = Shared().Ours.Height();
  std::vector<TDialogCase> c;
  // --- framing tools ---
  c.push_back({"simple_borders", Click(f->N79),
               [] {
                 Sbor->Gradient->SetChecked(true);
                 Sbor->Relief->SetChecked(false);
               },
               nullptr, [] { Sbor->Button3->Click(); }, [] { Sbor->Button1->Click(); },
               [] { Sbor->Button2->Click(); }, "Magick++ border",
               [] {
                 Magick::Image img = border_bench::PeerSolid(Shared().Peer);
                 benchmark::DoNotOptimize(img.columns());
               },
               nullptr});
  c.push_back({"relief_borders", Click(f->N98), [] { Raiser->UpDown1->SetPosition(3); }, nullptr,
               [] { Raiser->Button3->Click(); }, [] { Raiser->ButtonYES->Click(); },
               [] { Raiser->Button2->Click(); }, "Magick++ raise",
               [] { MagickDo([](Magick::Image& i) { i.raise(Magick::Geometry(180, 180), true); }); }, nullptr});
  c.push_back({"simple_frames", Click(f->N112), [] { Lites->Dal->SetPosition(0); },
               [] { Lites->FView->SetSelectedFile(layerframes_bench::FramePath()); },
               [] { Lites->Button3->Click(); }, [] { Lites->Button4->Click(); }, [] { Lites->Button2->Click(); },
               "libvips frame composite",
               [] {
                 std::vector<uint8_t> out;
                 layerframes_bench::VipsFrame(out, nullptr);
               },
               nullptr});
  c.push_back({"masks", Click(f->N128), nullptr,
               [] {
                 Maski->CheckBox1->SetChecked(true);
                 Maski->ListView1->SetSelected(Maski->ListView1->Items()->Item(11));
                 Maski->View->SetSelectedFile(layerframes_bench::MaskPath());
               },
               [] { Maski->Button3->Click(); }, [] { Maski->Button2->Click(); }, [] { Maski->Conda->Click(); },
               "Magick++ composite",
               [] { benchmark::DoNotOptimize(layerframes_bench::MagickMasks().columns()); }, nullptr});
  c.push_back({"vector_frames", Click(f->N109),
               [] {
                 Vectora->S5->SetDown(true);
                 Vectora->Dal->SetPosition(0);
               },
               [] { Vectora->FView->SetSelectedFile(layerframes_bench::VectorPath()); },
               [] { Vectora->Button3->Click(); }, [] { Vectora->Button4->Click(); },
               [] { Vectora->Button2->Click(); }, "cairo metafile",
               [W, H] {
                 std::vector<uint32_t> out;
                 layerframes_bench::CairoFrame(W, H, out, 0x00FFFFFFu);
               },
               nullptr});
  c.push_back({"artistic_frames", Click(f->N129), nullptr, ChooseArtisticTile, [] { Super->Button3->Click(); },
               [] { Super->Button4->Click(); }, [] { Super->Button2->Click(); }, "Magick++ composite", ArtisticPeer,
               nullptr});
  c.push_back({"frame_browser", Click(f->N22), nullptr, [] { MasterFrame->FView->SetSelected(5); }, nullptr,
               [] {
                 MasterFrame->Button4->Click();
                 // The chosen tool opens from the main window's timer: the
                 // next command's time, not the browser's.
                 MainForm->MasTime->SetEnabled(false);
               },
               [] { MasterFrame->Button2->Click(); }, "", nullptr, nullptr});
  // --- adjustments and effects ---
  c.push_back({"color_balance", Click(f->N39), nullptr, nullptr, [] { Release(Gamma->GaugeBar1, 20); },
               [] { Gamma->Button1->Click(); }, [] { Gamma->Button2->Click(); }, "libvips linear",
               [] { VipsLinear(0, 0, 20); }, nullptr});
  c.push_back({"brightness_contrast", Click(f->N38), nullptr, nullptr, [] { Release(Brid->GaugeBar1, 40); },
               [] { Brid->Button1->Click(); }, [] { Brid->Button2->Click(); }, "libvips linear",
               [] { VipsLinear(30, 30, 30); }, nullptr});
  c.push_back({"sharpness", Click(f->N78), [] { Effect->Value->SetPosition(3); }, nullptr,
               [] { Effect->Button3->Click(); }, [] { Effect->Button1->Click(); }, [] { Effect->Button2->Click(); },
               "Magick++ sharpen", [] { MagickDo([](Magick::Image& i) { i.sharpen(0, 1); }); }, nullptr});
  c.push_back({"softness", Click(f->N76),
               [] {
                 DeFoc->Value->SetPosition(3);
                 DeFoc->Ras->SetChecked(false);
               },
               nullptr, [] { DeFoc->Button3->Click(); }, [] { DeFoc->Button1->Click(); },
               [] { DeFoc->Button2->Click(); }, "libvips gaussblur",
               [] {
                 VipsImage* out = nullptr;
                 vips_gaussblur(VipsPhoto(), &out, 1.5, nullptr);
                 VipsOut(out, "gaussblur");
               },
               nullptr});
  c.push_back({"spray", Click(f->N9), [] { SprayWin->Value->SetPosition(7); }, nullptr,
               [] { SprayWin->Button3->Click(); }, [] { SprayWin->Button1->Click(); },
               [] { SprayWin->Button2->Click(); }, "Magick++ spread",
               [] { MagickDo([](Magick::Image& i) { i.spread(7); }); }, nullptr});
  c.push_back({"wave", Click(f->N63),
               [] {
                 Waves->Value->SetPosition(27);
                 Waves->Interf->SetPosition(5);
               },
               nullptr, [] { Waves->Button3->Click(); }, [] { Waves->Button1->Click(); },
               [] { Waves->Button2->Click(); }, "Magick++ wave",
               [] { MagickDo([](Magick::Image& i) { i.wave(27, 150); }); }, nullptr});
  c.push_back({"posterize", [] { MainForm->N51Click(nullptr); }, [] { Posta->Value->SetPosition(8); }, nullptr,
               [] { Posta->Button3->Click(); }, [] { Posta->Button1->Click(); }, [] { Posta->Button2->Click(); },
               "Magick++ posterize", [] { MagickDo([](Magick::Image& i) { i.posterize(8); }); }, nullptr});
  c.push_back({"raindrops", [] { MainForm->N113Click(nullptr); }, nullptr, nullptr, [] { Marb->Button3->Click(); },
               [] { Marb->Button1->Click(); }, [] { Marb->Button2->Click(); }, "Magick++ spread",
               [] { MagickDo([](Magick::Image& i) { i.spread(10); }); }, nullptr});
  c.push_back({"effect_browser", Click(f->N34), nullptr, nullptr,
               [] {
                 // GrayScale.bmp: the fourth file by name.
                 Browser->FView->SetSelected(3);
                 Repaint();
               },
               [] { Browser->Button4->Click(); }, [] { Browser->Button2->Click(); }, "libvips colourspace b-w",
               [] {
                 VipsImage *rgb = nullptr, *out = nullptr;
                 vips_extract_band(VipsPhoto(), &rgb, 0, "n", 3, nullptr);
                 vips_colourspace(rgb, &out, VIPS_INTERPRETATION_B_W, "source_space", VIPS_INTERPRETATION_sRGB,
                                  nullptr);
                 g_object_unref(rgb);
                 VipsOut(out, "colourspace");
               },
               nullptr});
  // --- geometry ---
  c.push_back({"crop", Click(f->N114), nullptr, nullptr, nullptr, [] { CropLa->Button2->Click(); },
               [] { CropLa->Button4->Click(); }, "libvips extract_area",
               [W, H] {
                 VipsImage* out = nullptr;
                 vips_extract_area(VipsPhoto(), &out, W / 17, H / 17, W - 2 * (W / 17), H - 2 * (H / 17), nullptr);
                 VipsOut(out, "extract_area");
               },
               nullptr});
  c.push_back({"image_size", Click(f->N37), nullptr,
               [W] {
                 Rasm->Resample->SetItemIndex(1);
                 Rasm->Edit1->SetText(std::to_string(W / 2));
               },
               nullptr, [] { Rasm->Button1->Click(); }, [] { Rasm->Button3->Click(); }, "libvips resize linear",
               [] {
                 VipsImage* out = nullptr;
                 vips_resize(VipsPhoto(), &out, 0.5, "kernel", VIPS_KERNEL_LINEAR, nullptr);
                 VipsOut(out, "resize");
               },
               nullptr});
  c.push_back({"canvas_size", Click(f->mnCanvasSize), nullptr,
               [W, H] {
                 Holst->CheckBox1->SetChecked(true);
                 Holst->Edit1->SetText(std::to_string(W + 400));
                 Holst->Edit2->SetText(std::to_string(H + 400));
               },
               nullptr, [] { Holst->Button1->Click(); }, [] { Holst->Button2->Click(); }, "libvips embed",
               [W, H] {
                 VipsImage* out = nullptr;
                 vips_embed(VipsPhoto(), &out, 200, 200, W + 400, H + 400, "extend", VIPS_EXTEND_WHITE, nullptr);
                 VipsOut(out, "embed");
               },
               nullptr});
  c.push_back({"perspective", Click(f->mnPerspective), nullptr, nullptr, nullptr,
               [] { ProGeomo->Button2->Click(); }, [] { ProGeomo->Button3->Click(); }, "libvips affine bilinear",
               [] {
                 VipsImage* out = nullptr;
                 VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
                 vips_affine(VipsPhoto(), &out, 0.998, 0, 0, 0.998, "interpolate", bilinear, nullptr);
                 g_object_unref(bilinear);
                 VipsOut(out, "affine");
               },
               nullptr});
  // --- new picture and printing ---
  c.push_back({"new_project", Click(f->mnFileNew), nullptr,
               [] {
                 NewImageForm->ImageWidth->SetText("2000");
                 NewImageForm->ImageHeight->SetText("2000");
                 NewImageForm->Grad->SetChecked(true);
                 NewImageForm->ComboBox2->SetItemIndex(1);
               },
               nullptr, [] { NewImageForm->Button1->Click(); }, [] { NewImageForm->Button2->Click(); },
               "Magick++ gradient 2000x2000",
               [] {
                 Magick::Image img(Magick::Geometry(2000, 2000), Magick::Color("white"));
                 img.read("gradient:white-black");
                 benchmark::DoNotOptimize(img.getConstPixels(0, 0, 1, 1));
               },
               nullptr});
  c.push_back({"print_layout_640x480", Click(f->mnPrintLayout), FreshPrintFile, nullptr, nullptr,
               [] { QVTPrint->Button1->Click(); }, [] { QVTPrint->Button2->Click(); }, "cairo PDF page",
               [] { CairoPdf(SmallPhoto()); }, LoadSmallDocument});
  c.push_back({"print_to_preview", Click(f->N70), FreshPrintFile, nullptr, nullptr, nullptr, nullptr, "cairo PDF page", [] { CairoPdf(Shared().Ours); }, nullptr});
  return c;
}

const std::vector<TDialogCase>& Cases() {
  static const std::vector<TDialogCase> cases = MakeCases();
  return cases;
}

double Timed(const std::function<void()>& F) {
  const Clock::time_point t0 = Clock::now();
  F();
  return Seconds(t0, Clock::now());
}

void SetCounters(benchmark::State& St, const TSteps& S, double Peer, double FloorS) {
  St.counters["peer_ms"] = Peer * 1e3;
  St.counters["floor_ms"] = FloorS * 1e3;
  const std::pair<const char*, double> steps[] = {
      {"open", S.Open}, {"preview", S.Preview}, {"ok", S.Ok}, {"cancel", S.Cancel}};
  for (const auto& [name, v] : steps) {
    const std::string n = name;
    St.counters[n + "_ms"] = v < 0 ? -1 : v * 1e3;
    St.counters[n + "_x_floor"] = v < 0 ? -1 : v / FloorS;
    if (n != "cancel") St.counters[n + "_x_peer"] = v < 0 || Peer <= 0 ? -1 : v / Peer;
  }
}

void RegisterCase(size_t I) {
  velbench::Side("dialog/" + Cases()[I].Name + "/steps",
                               [I](benchmark::State& st) {
                                 const TDialogCase& c = Cases()[I];
                                 // Each side once untimed, so that no step
                                 // and not the peer pays for the first touch
                                 // of the memory it takes.
                                 TSteps warm;
                                 RunOnce(c, true, warm);
                                 if (c.Peer) {
                                   LoadDocument();
                                   c.Peer();
                                 }
                                 for (auto _ : st) {
                                   TSteps s;
                                   RunOnce(c, true, s);
                                   if (c.Cancel) RunOnce(c, false, s);
                                   LoadDocument();
                                   const double peer = c.Peer ? Timed(c.Peer) : 0;
                                   const double floor = Floor();
                                   st.SetIterationTime(std::max(0.0, s.Open) + std::max(0.0, s.Preview) +
                                                       std::max(0.0, s.Ok));
                                   SetCounters(st, s, peer, floor);
                                 }
                                 std::error_code ec;
                                 std::filesystem::remove(PrintFile(), ec);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
}

// A line of /proc/self/status in kilobytes ("VmHWM", "VmRSS").
long StatusKb(const std::string& Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Key + ":", 0) == 0) return std::stol(line.substr(Key.size() + 1));
  throw std::runtime_error("/proc/self/status has no " + Key);
}

}  // namespace dialog_bench

namespace framing_bench {

void StartDialogCases() {
  if (VIPS_INIT("bench_framing")) vips_error_exit("libvips does not start");
  vips_concurrency_set(1);
}

void RegisterDialogCases() {
  using namespace dialog_bench;
  StartDialogCases();
  for (size_t i = 0; i < Cases().size(); ++i) RegisterCase(i);
}

// Runs dialog I once (open, preview, OK) and prints the peak resident
// memory, in a process that has just started the program; false when there
// is no dialog I.
bool RunDialogPeak(size_t I) {
  using namespace dialog_bench;
  StartDialogCases();
  if (I >= Cases().size()) return false;
  const TDialogCase& c = Cases()[I];
  if (c.Load)
    c.Load();
  else
    LoadDocument();
  // Magick++'s copy of the photograph is the peers', not the program's.
  Shared().Peer = Magick::Image();
  // Freed memory goes back to the system, so that what the dialog takes
  // shows as a rise and is not hidden in blocks the decoding left free.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long base = StatusKb("VmRSS");
  TSteps s;
  RunOnce(c, true, s);
  const long peak = StatusKb("VmHWM");
  std::printf("%-22s peak %6ld MB   document loaded %6ld MB   rise %6ld MB = %.1f pictures of 96 MB\n",
              c.Name.c_str(), peak / 1024, base / 1024, (peak - base) / 1024, (peak - base) / 1024.0 / 96.0);
  std::fflush(stdout);
  std::error_code ec;
  std::filesystem::remove(PrintFile(), ec);
  return true;
}

}  // namespace framing_bench
