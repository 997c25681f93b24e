// Resampling, rotation and Gaussian blur of a 4000 x 3000 ie24RGB photograph
// side by side with Pillow on the same pixels, and the Lanczos and triangle
// reductions and the rotation also against pixman on an x8r8g8b8 copy.
// Pillow runs in this process through the embedded interpreter and only its
// call is timed. Each figure is the best of a few runs, so that both sides
// run on warm memory; the ratio is ours divided by the peer's. An argument
// runs only the cases whose name holds it.
//
// The triangle reduction reads every source pixel under a tent as wide as
// the reduction on both sides: Pillow's BILINEAR widens its filter that way,
// and pixman does it with a separable convolution whose sample kernel is
// the same tent. pixman's plain bilinear filter reads only the four pixels
// around each sample point, a quarter of the work at this scale or less and
// a different picture; it is printed apart as a point-sampled reference.
#include <Python.h>
#include <pixman.h>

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

void Report(const char* name, double ours, double peer, const char* peerName = "Pillow") {
  std::printf("%-44s ours %8.1f ms  %-6s %8.1f ms  ratio %.2f\n", name, ours * 1000, peerName, peer * 1000,
              ours / peer);
}

// pixman compositing Source through Transform and its filter into a new
// W x H image (the time of the composite only). Fresh: the destination is
// allocated and first touched inside the timing, as an operation that
// returns a new image of another size must (ours in place, Pillow's).
double PixmanDraw(pixman_image_t* source, const pixman_f_transform& transform, int w, int h, bool fresh = false) {
  std::vector<uint32_t> pixels(fresh ? 0 : size_t(w) * size_t(h));
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &transform);
  pixman_image_set_transform(source, &t);
  if (fresh)
    return Best([] {}, [&] {
      pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, nullptr, w * 4);
      pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
      pixman_image_unref(dest);
    });
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
  const double seconds =
      Best([] {}, [&] { pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h); });
  pixman_image_unref(dest);
  return seconds;
}

// Reduction through a separable convolution with Kernel as the sample
// filter widened by the scale, or (Kernel PIXMAN_KERNEL_IMPULSE) pixman's
// point-sampled bilinear filter.
double PixmanReduce(pixman_image_t* source, int sw, int sh, int w, int h, pixman_kernel_t kernel) {
  const double sx = double(sw) / w, sy = double(sh) / h;
  pixman_f_transform f;
  pixman_f_transform_init_scale(&f, sx, sy);
  if (kernel != PIXMAN_KERNEL_IMPULSE) {
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
        kernel, kernel, 4, 4);
    pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
  } else {
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  return PixmanDraw(source, f, w, h);
}

// Rotation by Degrees about the centre into the enclosing rectangle.
double PixmanRotate(pixman_image_t* source, int sw, int sh, double degrees, bool fresh = false) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const int w = int(std::ceil(sw * std::fabs(c) + sh * std::fabs(s)));
  const int h = int(std::ceil(sw * std::fabs(s) + sh * std::fabs(c)));
  // Destination to source: move the destination centre to the origin, turn
  // back, move to the source centre.
  pixman_f_transform f, r;
  pixman_f_transform_init_translate(&f, -w / 2.0, -h / 2.0);
  pixman_f_transform_init_rotate(&r, c, -s);
  pixman_f_transform_multiply(&f, &r, &f);
  pixman_f_transform_init_translate(&r, sw / 2.0, sh / 2.0);
  pixman_f_transform_multiply(&f, &r, &f);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  return PixmanDraw(source, f, w, h, fresh);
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

int main(int argc, char** argv) {
  using namespace proc_bench_cpp;
  const std::string only = argc > 1 ? argv[1] : "";
  auto want = [&](const char* name) { return std::string(name).find(only) != std::string::npos; };
  IEInitializeLibrary();
  IEDefaultMinFileSize = INT32_MAX;
  TIEBitmap photo;
  photo.MinFileSize = INT64_MAX;
  Photograph(photo, 4000, 3000);
  TIEBitmap crop(2000, 1500, ie24RGB);
  photo.CopyRectTo(&crop, 0, 0, 0, 0, 2000, 1500);

  std::vector<uint32_t> xrgb(size_t(4000) * 3000);
  for (int32_t y = 0; y < 3000; ++y) {
    const auto* p = static_cast<const uint8_t*>(photo.Scanline(y));
    for (int32_t x = 0; x < 4000; ++x)
      xrgb[size_t(y) * 4000 + size_t(x)] = 0xFF000000u | uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
  }
  pixman_image_t* pixmanPhoto = pixman_image_create_bits(PIXMAN_x8r8g8b8, 4000, 3000, xrgb.data(), 4000 * 4);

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

  std::printf("one thread each; best of %d runs (warm memory); ours ie24RGB (3 bytes a pixel), Pillow RGB (4 bytes "
              "a pixel inside), pixman x8r8g8b8\n",
              Runs);
  TIEBitmap dst, work;
  auto resample = [&](TIEBitmap& src, int32_t w, int32_t h, TResampleFilter f) {
    return Best([&] { dst.Allocate(w, h, ie24RGB); }, [&] { IEResampleBitmap(&src, &dst, f, nullptr, nullptr); });
  };
  if (want("reduce to 1000x750, rfTriangle")) {
    const double triangle = resample(photo, 1000, 750, rfTriangle);
    Report("reduce to 1000x750, rfTriangle / BILINEAR", triangle,
           Pillow(globals, "src.resize((1000, 750), Image.BILINEAR)"));
    Report("reduce to 1000x750, rfTriangle / tent convolution", triangle,
           PixmanReduce(pixmanPhoto, 4000, 3000, 1000, 750, PIXMAN_KERNEL_LINEAR), "pixman");
    Report("  (point-sampled: pixman bilinear filter)", triangle,
           PixmanReduce(pixmanPhoto, 4000, 3000, 1000, 750, PIXMAN_KERNEL_IMPULSE), "pixman");
  }
  if (want("reduce to 1000x750, rfLanczos3")) {
    const double lanczos = resample(photo, 1000, 750, rfLanczos3);
    Report("reduce to 1000x750, rfLanczos3 / LANCZOS", lanczos,
           Pillow(globals, "src.resize((1000, 750), Image.LANCZOS)"));
    Report("reduce to 1000x750, rfLanczos3 / separable", lanczos,
           PixmanReduce(pixmanPhoto, 4000, 3000, 1000, 750, PIXMAN_KERNEL_LANCZOS3), "pixman");
  }
  if (want("reduce to 1000x750, rfFastLinear"))
    Report("reduce to 1000x750, rfFastLinear / BOX", resample(photo, 1000, 750, rfFastLinear),
           Pillow(globals, "src.resize((1000, 750), Image.BOX)"));
  if (want("enlarge 2000x1500 to 4000x3000, rfBicubic"))
    Report("enlarge 2000x1500 to 4000x3000, rfBicubic / BICUBIC", resample(crop, 4000, 3000, rfBicubic),
           Pillow(globals, "crop.resize((4000, 3000), Image.BICUBIC)"));
  if (want("enlarge 2000x1500 to 4000x3000, rfLanczos3"))
    Report("enlarge 2000x1500 to 4000x3000, rfLanczos3 / LANCZOS", resample(crop, 4000, 3000, rfLanczos3),
           Pillow(globals, "crop.resize((4000, 3000), Image.LANCZOS)"));
  if (want("rotate 30")) {
    const double rotation = Best([&] { work.Assign(&photo); },
                                 [&] { IERotateBitmap(&work, 30, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr); });
    Report("rotate 30, antialiased / BILINEAR expand", rotation,
           Pillow(globals, "src.rotate(30, Image.BILINEAR, expand=True)"));
    Report("rotate 30, antialiased / bilinear affine", rotation, PixmanRotate(pixmanPhoto, 4000, 3000, 30), "pixman");
    Report("  (pixman into a fresh destination)", rotation, PixmanRotate(pixmanPhoto, 4000, 3000, 30, true), "pixman");
  }
  for (double r : {2.0, 8.0}) {
    const std::string name = "Gaussian blur radius " + std::to_string(int(r));
    if (!want(name.c_str())) continue;
    Report(name.c_str(), Best([&] { work.Assign(&photo); }, [&] { IEGaussianBlur(&work, r, nullptr, nullptr); }),
           Pillow(globals, "src.filter(ImageFilter.GaussianBlur(" + std::to_string(r) + "))"));
  }
  pixman_image_unref(pixmanPhoto);
  Py_FinalizeEx();
  IEFinalizeLibrary();
  return 0;
}
