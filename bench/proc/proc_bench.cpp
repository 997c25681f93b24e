// Resampling, rotation and Gaussian blur of a 4000 x 3000 ie24RGB photograph
// side by side with Pillow on the same pixels. Pillow runs in this process
// through the embedded interpreter and only its call is timed. Each figure
// is the best of a few runs; the ratio is ours divided by Pillow's.
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ielibrary.h"
#include "imagelib/proc/pictorproc.h"

namespace proc_bench_cpp {

constexpr int Runs = 3;

double Best(const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < Runs; ++i) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Seconds Pillow needs for the expression (best of Runs).
double Pillow(PyObject* globals, const std::string& expression) {
  const std::string code = "result = timed(lambda: " + expression + ")\n";
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (!r) {
    PyErr_Print();
    return NAN;
  }
  Py_DECREF(r);
  return PyFloat_AsDouble(PyDict_GetItemString(globals, "result"));
}

void Report(const char* name, double ours, double peer) {
  std::printf("%-44s ours %8.1f ms  Pillow %8.1f ms  ratio %.2f\n", name, ours * 1000, peer * 1000, ours / peer);
}

// A photograph-like picture: smooth light, a disc and grain.
void Photograph(TIEBitmap& b, int32_t w, int32_t h) {
  b.Allocate(w, h, ie24RGB);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<uint8_t*>(b.Scanline(y));
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28) - 8;
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      const bool disc = dx * dx + dy * dy < 900.0 * 900.0;
      p[3 * x] = uint8_t(std::clamp(int(40 + 180.0 * y / h) + grain, 0, 255));
      p[3 * x + 1] = uint8_t(std::clamp(int(disc ? 200 : 90 + 100 * std::sin(x * 0.01)) + grain, 0, 255));
      p[3 * x + 2] = uint8_t(std::clamp(int(60 + 150.0 * x / w) + grain, 0, 255));
    }
  }
}

}  // namespace proc_bench_cpp

int main() {
  using namespace proc_bench_cpp;
  IEInitializeLibrary();
  IEDefaultMinFileSize = INT32_MAX;
  TIEBitmap photo;
  photo.MinFileSize = INT64_MAX;
  Photograph(photo, 4000, 3000);
  TIEBitmap crop(2000, 1500, ie24RGB);
  photo.CopyRectTo(&crop, 0, 0, 0, 0, 2000, 1500);

  Py_Initialize();
  PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
  std::vector<uint8_t> rgb(size_t(4000) * 3000 * 3);
  for (int32_t y = 0; y < 3000; ++y) {
    const auto* p = static_cast<const uint8_t*>(photo.Scanline(y));
    uint8_t* d = &rgb[size_t(y) * 12000];
    for (int32_t x = 0; x < 4000; ++x) {
      d[3 * x] = p[3 * x + 2];
      d[3 * x + 1] = p[3 * x + 1];
      d[3 * x + 2] = p[3 * x];
    }
  }
  PyObject* raw = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(rgb.data()), Py_ssize_t(rgb.size()));
  PyDict_SetItemString(globals, "raw", raw);
  Py_DECREF(raw);
  const std::string setup =
      "import time\n"
      "from PIL import Image, ImageFilter\n"
      "src = Image.frombytes('RGB', (4000, 3000), raw)\n"
      "crop = src.crop((0, 0, 2000, 1500))\n"
      "crop.load()\n"
      "def timed(fn):\n"
      "    best = 1e9\n"
      "    for _ in range(" + std::to_string(Runs) + "):\n"
      "        t = time.perf_counter()\n"
      "        fn()\n"
      "        best = min(best, time.perf_counter() - t)\n"
      "    return best\n";
  if (PyRun_SimpleString(setup.c_str()) != 0) return 1;

  TIEBitmap dst, work;
  auto resample = [&](TIEBitmap& src, int32_t w, int32_t h, TResampleFilter f) {
    return Best([&] { dst.Allocate(w, h, ie24RGB); }, [&] { IEResampleBitmap(&src, &dst, f, nullptr, nullptr); });
  };
  Report("reduce to 1000x750, rfTriangle / BILINEAR", resample(photo, 1000, 750, rfTriangle),
         Pillow(globals, "src.resize((1000, 750), Image.BILINEAR)"));
  Report("reduce to 1000x750, rfLanczos3 / LANCZOS", resample(photo, 1000, 750, rfLanczos3),
         Pillow(globals, "src.resize((1000, 750), Image.LANCZOS)"));
  Report("reduce to 1000x750, rfFastLinear / BOX", resample(photo, 1000, 750, rfFastLinear),
         Pillow(globals, "src.resize((1000, 750), Image.BOX)"));
  Report("enlarge 2000x1500 to 4000x3000, rfBicubic / BICUBIC", resample(crop, 4000, 3000, rfBicubic),
         Pillow(globals, "crop.resize((4000, 3000), Image.BICUBIC)"));
  Report("enlarge 2000x1500 to 4000x3000, rfLanczos3 / LANCZOS", resample(crop, 4000, 3000, rfLanczos3),
         Pillow(globals, "crop.resize((4000, 3000), Image.LANCZOS)"));
  Report("rotate 30, antialiased / BILINEAR expand",
         Best([&] { work.Assign(&photo); },
              [&] { IERotateBitmap(&work, 30, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr); }),
         Pillow(globals, "src.rotate(30, Image.BILINEAR, expand=True)"));
  for (double r : {2.0, 8.0}) {
    const std::string name = "Gaussian blur radius " + std::to_string(int(r));
    Report(name.c_str(), Best([&] { work.Assign(&photo); }, [&] { IEGaussianBlur(&work, r, nullptr, nullptr); }),
           Pillow(globals, "src.filter(ImageFilter.GaussianBlur(" + std::to_string(r) + "))"));
  }
  Py_FinalizeEx();
  IEFinalizeLibrary();
  return 0;
}
