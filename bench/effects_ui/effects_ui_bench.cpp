// What a user feels of the adjustments and effects on a 6000 x 4000
// photograph, each as the whole command, beside a peer doing the same pixel
// work on the same bytes:
//   slider_release: a Brightness release in Brightness / Contrast (the
//     adjustment read from the saved copy and written into the picture in
//     one pass, the fitted canvas repainted) against OpenCV's LUT from the
//     photograph into the work picture (one pass as well) and a nearest
//     resize to the canvas's size, on BGRA;
//   invert_command: Effects > Invert (undo copy, 24-bit frame, the
//     background back, repaint) against Pillow's convert("RGB"),
//     ImageOps.invert, convert("RGBA");
//   browser_open: the Effect Browser opening until its nine tiles are
//     painted (the 100-pixel picture, nine effects, nine BMP files written,
//     the folder listed, the files read back and the nine tiles painted)
//     against Pillow making the 100-pixel picture, nine effects of the same
//     kinds, writing the nine BMP files and reading them back; the painting
//     of nine 100 x 67 tiles is ours alone. The headline peer samples the
//     same nearest pixels as ours (an affine NEAREST map,
//     Pillow_nearest_same_samples), and the check holds each of our nine
//     tiles to Pillow's: Invert and Contrast byte for byte, GrayScale
//     within 1, the others (effects of the same kinds, not the same
//     routines) by their mean colour; printed
//     beside it are resize((tw, th), NEAREST) (centre samples) and the old
//     convert('RGB').resize(BILINEAR) of the whole picture.
// The main window runs headless (no display), as in the tests.
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/BridContr.h"
#include "app/Brosa.h"
#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "platform/rtl/SysUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace effects_ui_bench {

namespace fs = std::filesystem;
// The photograph's size: 6000 x 4000 unless VELMORA_BENCH_SIZE names another.
const velbench::Size kSize = velbench::PictureSize(6000, 4000);
const int W = kSize.w, H = kSize.h;
// The Effect Browser's previews: 100 pixels across, the picture's shape.
const int TW = 100, TH = std::max(1, int(std::lround(double(H) / W * 100)));

// The photograph as BGRA rows: a corpus picture enlarged (cubic), opaque.
const cv::Mat& Photo() {
  static const cv::Mat bgra = [] {
    cv::Mat src = cv::imread(std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/flower2.jpg");
    cv::Mat big, out;
    cv::resize(src, big, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(big, out, cv::COLOR_BGR2BGRA);
    return out;
  }();
  return bgra;
}

// The background := the photograph (TColor32 is BGRA in memory).
void LoadBackground() {
  TBitmap32* b = MainForm->ImgView->Bitmap();
  b->SetSize(W, H);
  std::memcpy(b->Bits(), Photo().data, size_t(W) * H * 4);
  b->Changed();
}

cv::Mat BackgroundMat() { return cv::Mat(H, W, CV_8UC4, MainForm->ImgView->Bitmap()->Bits()); }

std::string Differs(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return "sizes or types differ";
  cv::Mat d;
  cv::absdiff(a, b, d);
  const int n = cv::countNonZero(d.reshape(1));
  return n ? std::to_string(n) + " channel values differ" : std::string();
}

// CPU time is the whole process's, so work on other threads counts too.
void Register(const std::string& name, std::function<void(benchmark::State&)> f) {
  velbench::Register(name, std::move(f), 0.5);
}

// --- Pillow in this process ----------------------------------------------------

PyObject* Globals = nullptr;

using velbench::python::Run;

void StartPython(const std::string& folder) {
  Globals = velbench::python::Start("photo_bgra", Photo().data, size_t(W) * H * 4, "");
  Run("from PIL import Image, ImageFilter, ImageOps, ImageChops, ImageEnhance\n"
     "W, H, tw, th = " + std::to_string(W) + ", " + std::to_string(H) + ", " + std::to_string(TW) + ", " +
     std::to_string(TH) + "\n"
     "img = Image.frombytes('RGBA', (W, H), photo_bgra, 'raw', 'BGRA')\n"
     "folder = '" + folder + "'\n"
     "sx, sy = W / tw, H / th\n"
     // The thumbnail as ours samples it (the nearest pixel from each
     // column's and row's left and top edge), from the RGBA picture: Pillow's
     // nearest affine map samples at pixel centres, so the map is moved back
     // half a step to read the very pixels ours reads.
     "def thumb_same_samples():\n"
     "    return img.transform((tw, th), Image.AFFINE, (sx, 0, -sx / 2, 0, sy, -sy / 2), Image.NEAREST).convert('RGB')\n"
     // Pillow's plain nearest resize (centre samples): as fast, other pixels.
     "def thumb_resize_nearest():\n"
     "    return img.resize((tw, th), Image.NEAREST).convert('RGB')\n"
     // The old peer: the whole picture converted, then a bilinear reduction.
     "def thumb_convert_bilinear():\n"
     "    return img.convert('RGB').resize((tw, th), Image.BILINEAR)\n"
     // Contrast 90 as a table, the one ours maps every channel through:
     // each value moved away from 127 by 90/255 of its distance.
     "contrast_table = [max(0, min(255, v + abs(127 - v) * 90 // 255 if v > 127 else v - abs(127 - v) * 90 // 255))\n"
     "                  for v in range(256)] * 3\n"
     // The noise tiles add Gaussian draws (sigma 35) about 128 less 128, so
     // that, as ours, they spread the pixels about their own values.
     "def previews(small):\n"
     "    noise = Image.effect_noise((tw, th), 35).convert('RGB')\n"
     "    out = {\n"
     "        'Blur': small.filter(ImageFilter.BoxBlur(1)),\n"
     "        'Color Noise': ImageChops.add(small, Image.merge('RGB', [Image.effect_noise((tw, th), 35) for _ in range(3)]), 1.0, -128),\n"
     "        'Contrast': small.point(contrast_table).convert('RGBA'),\n"
     "        'GrayScale': small.convert('L').convert('RGB'),\n"
     "        'Invert': ImageOps.invert(small).convert('RGBA'),\n"
     "        'Mono Noise': ImageChops.add(small, noise, 1.0, -128),\n"
     "        'Mosaic': small.resize(((tw + 4) // 5, (th + 4) // 5), Image.NEAREST).resize((tw, th), Image.NEAREST),\n"
     "        'Spray': small.effect_spread(7),\n"
     "        'Wave': small.transform((tw, th), Image.AFFINE, (1, 0, 0, 0.1, 1, -3), Image.NEAREST),\n"
     "    }\n"
     "    for name, im in out.items():\n"
     "        im.save(folder + 'pillow-' + name + '.bmp')\n"
     // Read back, as ours lists its folder and loads the nine tiles.
     "    for name in out:\n"
     "        Image.open(folder + 'pillow-' + name + '.bmp').load()\n"
     // Each of our tiles against Pillow's of the same name: the channel
     // values apart, the largest difference, and the largest difference
     // of the channels' means.
     "def tiles_against(ours_folder):\n"
     "    report = {}\n"
     "    for name in ('Blur', 'Color Noise', 'Contrast', 'GrayScale', 'Invert', 'Mono Noise', 'Mosaic', 'Spray', 'Wave'):\n"
     "        a = Image.open(ours_folder + name + '.bmp').convert('RGB')\n"
     "        b = Image.open(folder + 'pillow-' + name + '.bmp').convert('RGB')\n"
     "        if a.size != b.size:\n"
     "            report[name] = (-1, 0, 0.0)\n"
     "            continue\n"
     "        pa, pb = a.tobytes(), b.tobytes()\n"
     "        apart = sum(1 for x, y in zip(pa, pb) if x != y)\n"
     "        largest = max(abs(x - y) for x, y in zip(pa, pb))\n"
     "        ma = [sum(pa[c::3]) / (len(pa) / 3) for c in range(3)]\n"
     "        mb = [sum(pb[c::3]) / (len(pb) / 3) for c in range(3)]\n"
     "        report[name] = (apart, largest, max(abs(x - y) for x, y in zip(ma, mb)))\n"
     "    return report\n");
}

// --- cases -------------------------------------------------------------------------

void RegisterAll() {
  // A Brightness release: +100 from the saved copy, the fitted canvas painted.
  MainForm->N35Click(nullptr);
  const float scale = MainForm->ImgView->Scale();
  const cv::Size canvas(int(W * scale), int(H * scale));
  // The table is the matrix's own: the check and the timed side use it
  // after this function has returned.
  cv::Mat lut(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = uint8_t(std::min(255, v + 100 * v / 255));
  // The peer's release: the table from the photograph into the work
  // picture in one pass, then the canvas-sized copy.
  auto peer = [lut, canvas](cv::Mat& work, cv::Mat& shown) {
    cv::LUT(Photo(), lut, work);
    cv::resize(work, shown, canvas, 0, 0, cv::INTER_NEAREST);
  };
  velbench::AddCheck("slider_release", [peer] {
    LoadBackground();
    Brid->FormActivate(nullptr);
    Brid->GaugeBar1->SetPosition(100);
    Brid->GaugeBar1MouseUp();
    cv::Mat work, shown;
    peer(work, shown);
    return Differs(BackgroundMat(), work);
  });
  Register("slider_release/ours", [](benchmark::State& st) {
    LoadBackground();
    Brid->FormActivate(nullptr);
    Brid->GaugeBar1->SetPosition(100);
    for (auto _ : st) {
      Brid->GaugeBar1MouseUp();
      MainForm->ImgView->Repaint();
    }
  });
  Register("slider_release/OpenCV", [peer](benchmark::State& st) {
    // The work picture is touched once before the timing, as ours is.
    cv::Mat work = Photo().clone(), shown;
    for (auto _ : st) peer(work, shown);
  });

  // Effects > Invert as a whole command.
  velbench::AddCheck("invert_command", [] {
    LoadBackground();
    MainForm->N84Click(nullptr);
    Run("out = ImageOps.invert(img.convert('RGB')).convert('RGBA')\n"
       "out_bytes = out.tobytes('raw', 'BGRA')\n");
    PyObject* b = PyDict_GetItemString(Globals, "out_bytes");
    const cv::Mat peer(H, W, CV_8UC4, PyBytes_AsString(b));
    return Differs(BackgroundMat(), peer);
  });
  Register("invert_command/ours", [](benchmark::State& st) {
    LoadBackground();
    for (auto _ : st) {
      MainForm->N84Click(nullptr);
      MainForm->ImgView->Repaint();
    }
  });
  Register("invert_command/Pillow", [](benchmark::State& st) {
    PyObject* code = Py_CompileString("out = ImageOps.invert(img.convert('RGB')).convert('RGBA')\n", "<bench>",
                                      Py_file_input);
    for (auto _ : st) Py_XDECREF(PyEval_EvalCode(code, Globals, Globals));
    Py_XDECREF(code);
  });

  // The Effect Browser opening until its nine tiles are painted.
  velbench::AddCheck("browser_open", [] {
    LoadBackground();
    Browser->ShowModal();
    if (Browser->FView->Count() != 9) return std::string("the browser shows ") + std::to_string(Browser->FView->Count()) + " tiles";
    for (const std::string& n : TBrowser::PreviewFiles()) {
      TBitmap b;
      b.LoadFromFile(TBrowser::PreviewFolder() + n);
      if (b.Width() != TW || b.Height() != TH)
        return n + " is not " + std::to_string(TW) + " x " + std::to_string(TH);
    }
    // Every one of our tiles against Pillow's of the same name, both made
    // from the same samples. Invert and Contrast (the same table) are the
    // same pixel work and must give the same bytes, GrayScale (other
    // weights) the same within 1; the others are effects of the same
    // kinds, not the same routines (ours' diagonal smoothing against a box
    // blur, other noise draws and spray scatter, ours' mosaic with cut
    // blocks at the bottom, another wave), and must keep the picture's mean
    // colour within 12 levels of Pillow's.
    Run("previews(thumb_same_samples())\n"
        "report = tiles_against('" + TBrowser::PreviewFolder() + "')\n");
    PyObject* report = PyDict_GetItemString(Globals, "report");
    std::string failure;
    for (const std::string& file : TBrowser::PreviewFiles()) {
      const std::string name = file.substr(0, file.size() - 4);
      PyObject* r = PyDict_GetItemString(report, name.c_str());
      if (!r) return "no report for " + name;
      const long apart = PyLong_AsLong(PyTuple_GetItem(r, 0)), largest = PyLong_AsLong(PyTuple_GetItem(r, 1));
      const double meanApart = PyFloat_AsDouble(PyTuple_GetItem(r, 2));
      char line[160];
      std::snprintf(line, sizeof line, "%-12s %5ld of %d channel values apart, largest %3ld, channel means %.2f apart",
                    name.c_str(), apart, TW * TH * 3, largest, meanApart);
      velbench::Note(line);
      if (!failure.empty()) continue;
      if (apart < 0)
        failure = name + ": Pillow's tile has another size";
      else if ((name == "Invert" || name == "Contrast") && apart != 0)
        failure = std::to_string(apart) + " channel values of the " + name + " tile differ from Pillow's";
      else if (name == "GrayScale" && largest > 1)
        failure = "the GrayScale tile is " + std::to_string(largest) + " levels from Pillow's";
      else if (meanApart > 12)
        failure = name + ": the channel means are " + std::to_string(meanApart) + " apart";
    }
    return failure;
  });
  Register("browser_open/ours", [](benchmark::State& st) {
    LoadBackground();
    for (auto _ : st) Browser->ShowModal();
  });
  for (const char* thumb : {"thumb_same_samples", "thumb_resize_nearest", "thumb_convert_bilinear"}) {
    const std::string side = thumb == std::string("thumb_same_samples")       ? "Pillow_nearest_same_samples"
                             : thumb == std::string("thumb_resize_nearest") ? "Pillow_resize_nearest"
                                                                              : "Pillow_convert_bilinear";
    const std::string call = std::string("previews(") + thumb + "())\n";
    Register("browser_open/" + side, [call](benchmark::State& st) {
      PyObject* code = Py_CompileString(call.c_str(), "<bench>", Py_file_input);
      for (auto _ : st) Py_XDECREF(PyEval_EvalCode(code, Globals, Globals));
      Py_XDECREF(code);
    });
  }
}

}  // namespace effects_ui_bench

int main(int argc, char** argv) {
  using namespace effects_ui_bench;
  SetCommandLine(1, argv);
  cv::setNumThreads(1);
  const fs::path folder = fs::temp_directory_path() / ("velmora-bench-effects-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  SetStateFolder(folder.string());
  StartVelmoraUnits();
  CreateApplication();
  // The browser's modal loop ends once its folder is listed and painted. A
  // message box is noted: one shown while a side runs fails it.
  Application->ModalHandler = [](TModalRequest& r) {
    Application->ProcessMessages();
    Application->ProcessMessages();
    if (r.Kind == mkMessageBox) return velbench::NoteBox(r, 0);
    return r.Kind == mkForm ? int32_t(mrCancel) : 0;
  };
  CreateVelmoraForms();
  MainForm->Show();
  Application->ProcessMessages();
  velbench::WatchApplication();
  StartPython(folder.string() + "/");
  RegisterAll();
  const int rc = velbench::Run(
      argc, argv,
      "one thread each side (OpenCV setNumThreads(1), Pillow single-threaded); a " + std::to_string(W) + " x " +
          std::to_string(H) + " photograph (honours VELMORA_BENCH_SIZE), ours the "
      "main window's background (32-bit) shown headless in a canvas of the default window's size, fitted; OpenCV a "
      "CV_8UC4 matrix, Pillow an RGBA image over the same bytes; pin with taskset");
  Py_Finalize();
  DestroyApplication();
  fs::remove_all(folder);
  return rc;
}
