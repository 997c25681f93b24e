// Resampling, rotation and Gaussian blur of a 4000 x 3000 ie24RGB photograph
// side by side with Pillow on the same pixels, and the Lanczos and triangle
// reductions and the rotation also against pixman on an x8r8g8b8 copy.
// Pillow runs in this process through the embedded interpreter and only its
// call is timed. Each side runs five times on warm memory (freed blocks stay
// in the process); the ratio is ours divided by the peer's on the medians of
// the CPU time, with the spread of each side and the wall time beside. An
// operation that returns a new picture allocates it inside the timing on
// every side (Pillow's calls do): our resampling allocates its destination
// there, pixman's reductions make a new image. The rotation's headline peer
// is pixman into a warm destination, the nearest like-for-like; Pillow's
// rotation (another algorithm) and pixman into a fresh destination are
// printed beside it. An argument runs only the cases whose name holds it.
//
// Before anything is timed, each case's output is compared once with each
// peer's output of the same case: the mean absolute channel difference over
// the common area must stay under a bound per case. Kernels, rounding and
// edge handling differ between the three, so the bound is a few times the
// difference measured between correct results, well under what swapped
// channels, a shifted or blank picture or a wrong filter give. A failing
// check fails the program and nothing is timed.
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

#include "bench/common/Compare.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/proc/pictorproc.h"

namespace proc_bench_cpp {

using velbench::Sample;
constexpr int Runs = velbench::kRepetitions;

Sample Best(const std::function<void()>& prepare, const std::function<void()>& run) {
  return velbench::Measure(prepare, run, Runs);
}

// A result of one side: packed blue, green, red rows, top-down.
struct Picture {
  int W = 0, H = 0;
  std::vector<uint8_t> Bgr;
};

Picture FromBitmap(TIEBitmap& b) {
  Picture p{b.Width(), b.Height(), std::vector<uint8_t>(size_t(b.Width()) * size_t(b.Height()) * 3)};
  for (int y = 0; y < p.H; ++y)
    std::memcpy(&p.Bgr[size_t(y) * size_t(p.W) * 3], b.Scanline(y), size_t(p.W) * 3);
  return p;
}

// The picture Pillow's expression returns, run once.
Picture PillowOut(PyObject* globals, const std::string& expression) {
  const std::string code = "out = (" + expression + ").convert('RGB')\nout_w, out_h = out.size\n"
                           "out_bytes = out.tobytes()\n";
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  if (!r) {
    PyErr_Print();
    return {};
  }
  Py_DECREF(r);
  Picture p{int(PyLong_AsLong(PyDict_GetItemString(globals, "out_w"))),
            int(PyLong_AsLong(PyDict_GetItemString(globals, "out_h"))), {}};
  PyObject* bytes = PyDict_GetItemString(globals, "out_bytes");
  const auto* rgb = reinterpret_cast<const uint8_t*>(PyBytes_AsString(bytes));
  p.Bgr.resize(size_t(PyBytes_Size(bytes)));
  for (size_t i = 0; i + 2 < p.Bgr.size(); i += 3) {
    p.Bgr[i] = rgb[i + 2];
    p.Bgr[i + 1] = rgb[i + 1];
    p.Bgr[i + 2] = rgb[i];
  }
  PyRun_SimpleString("del out, out_bytes\n");
  return p;
}

// Compares ours with a peer's picture of the same case over the common
// area (an expanded rotation may come out a pixel larger on one side; the
// centres are aligned) and prints the figures. Returns false when the mean
// absolute channel difference exceeds Bound, the share of channel values
// more than 4 apart exceeds FarBound (per cent), or the sizes are more than
// two pixels apart.
int Failed = 0;

bool Agree(const char* name, const char* peerName, const Picture& ours, const Picture& peer, double bound,
           double farBound, const char* reason = "") {
  std::string why;
  double mean = 0, bias = 0;
  int largest = 0;
  size_t far = 0;
  if (peer.Bgr.empty() || std::abs(ours.W - peer.W) > 2 || std::abs(ours.H - peer.H) > 2) {
    why = "size " + std::to_string(ours.W) + "x" + std::to_string(ours.H) + " against " + std::to_string(peer.W) +
          "x" + std::to_string(peer.H);
  } else {
    const int w = std::min(ours.W, peer.W), h = std::min(ours.H, peer.H);
    const int ox = (ours.W - w) / 2, oy = (ours.H - h) / 2, px = (peer.W - w) / 2, py = (peer.H - h) / 2;
    double sum = 0, signedSum = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* a = &ours.Bgr[(size_t(y + oy) * size_t(ours.W) + size_t(ox)) * 3];
      const uint8_t* b = &peer.Bgr[(size_t(y + py) * size_t(peer.W) + size_t(px)) * 3];
      for (int i = 0; i < 3 * w; ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        signedSum += int(a[i]) - int(b[i]);
        far += d > 4;
        largest = std::max(largest, d);
      }
    }
    mean = sum / (3.0 * w * h);
    bias = signedSum / (3.0 * w * h);
    const double share = 100.0 * double(far) / (3.0 * w * h);
    std::printf("  note: %s against %s: %dx%d against %dx%d; mean |difference| %.3f (bound %.2f), "
                "mean of ours - peer %+.3f, %.2f%% of values more than 4 apart (bound %.1f%%), largest %d%s\n",
                name, peerName, ours.W, ours.H, peer.W, peer.H, mean, bound, bias, share, farBound, largest, reason);
    if (mean > bound) why = "mean difference " + std::to_string(mean) + " above " + std::to_string(bound);
    else if (share > farBound) why = std::to_string(share) + "% of values more than 4 apart";
  }
  std::printf("check %-44s %-7s %s\n", name, peerName, why.empty() ? "same output" : ("DIFFERS: " + why).c_str());
  std::fflush(stdout);
  if (!why.empty()) ++Failed;
  return why.empty();
}

// The times Pillow needs for the expression, Runs times.
Sample Pillow(PyObject* globals, const std::string& expression) {
  const std::string code = "cpu_times, wall_times = timed(lambda: " + expression + ")\n";
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, globals, globals);
  Sample s;
  if (!r) {
    PyErr_Print();
    return s;
  }
  Py_DECREF(r);
  auto read = [&](const char* key, std::vector<double>& out) {
    PyObject* list = PyDict_GetItemString(globals, key);
    for (Py_ssize_t i = 0; list && i < PyList_Size(list); ++i) out.push_back(PyFloat_AsDouble(PyList_GetItem(list, i)));
  };
  read("cpu_times", s.Cpu);
  read("wall_times", s.Wall);
  return s;
}

void Report(const std::string& name, const Sample& ours, const Sample& peer, const char* peerName = "Pillow") {
  velbench::PrintRatio(name, peerName, ours, peer);
}

// pixman compositing Source through Transform and its filter into a new
// W x H image (the time of the composite only). Fresh: the destination is
// allocated and first touched inside the timing, as an operation that
// returns a new image of another size must (ours in place, Pillow's).
// With Out, composites once into Out (w x h x8r8g8b8) instead of timing.
Sample PixmanDraw(pixman_image_t* source, const pixman_f_transform& transform, int w, int h, bool fresh = false,
                  Picture* out = nullptr) {
  std::vector<uint32_t> pixels(fresh ? 0 : size_t(w) * size_t(h));
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &transform);
  pixman_image_set_transform(source, &t);
  if (out) {
    pixels.assign(size_t(w) * size_t(h), 0);
    pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
    pixman_image_unref(dest);
    *out = {w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    for (size_t i = 0; i < pixels.size(); ++i)
      for (int c = 0; c < 3; ++c) out->Bgr[3 * i + size_t(c)] = uint8_t(pixels[i] >> (8 * c));
    return {};
  }
  if (fresh)
    return Best([] {}, [&] {
      pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, nullptr, w * 4);
      pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
      pixman_image_unref(dest);
    });
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
  const Sample times =
      Best([] {}, [&] { pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h); });
  pixman_image_unref(dest);
  return times;
}

// Reduction through a separable convolution with Kernel as the sample
// filter widened by the scale, or (Kernel PIXMAN_KERNEL_IMPULSE) pixman's
// point-sampled bilinear filter. The destination is a new image, made
// inside the timing.
Sample PixmanReduce(pixman_image_t* source, int sw, int sh, int w, int h, pixman_kernel_t kernel,
                    Picture* out = nullptr) {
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
  return PixmanDraw(source, f, w, h, true, out);
}

// Rotation by Degrees about the centre into the enclosing rectangle.
Sample PixmanRotate(pixman_image_t* source, int sw, int sh, double degrees, bool fresh = false,
                    Picture* out = nullptr) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const int w = int(std::ceil(sw * std::fabs(c) + sh * std::fabs(s)));
  const int h = int(std::ceil(sw * std::fabs(s) + sh * std::fabs(c)));
  // Destination to source: move the destination centre to the origin, turn
  // back, move to the source centre.
  pixman_f_transform f, r;
  pixman_f_transform_init_translate(&f, -w / 2.0, -h / 2.0);
  pixman_f_transform_init_rotate(&r, c, s);
  pixman_f_transform_multiply(&f, &r, &f);
  pixman_f_transform_init_translate(&r, sw / 2.0, sh / 2.0);
  pixman_f_transform_multiply(&f, &r, &f);
  pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  return PixmanDraw(source, f, w, h, fresh, out);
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

// The transition effects (transitions_bench.cpp); the number of cases whose
// output disagrees with the peer's.
int RunTransitionBench();

int main(int argc, char** argv) {
  using namespace proc_bench_cpp;
  const std::string only = argc > 1 ? argv[1] : "";
  auto want = [&](const char* name) { return std::string(name).find(only) != std::string::npos; };
  velbench::KeepMemory();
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
      "    cpu, wall = [], []\n"
      "    for _ in range(" + std::to_string(Runs) + "):\n"
      "        c, t = time.process_time(), time.perf_counter()\n"
      "        fn()\n"
      "        wall.append(time.perf_counter() - t)\n"
      "        cpu.append(time.process_time() - c)\n"
      "    return cpu, wall\n";
  if (PyRun_SimpleString(setup.c_str()) != 0) return 1;

  std::printf("setup: one thread each; %d runs a side (warm memory, new pictures allocated inside the timing on every "
              "side); ours ie24RGB (3 bytes a pixel), Pillow RGB (4 bytes a pixel inside), pixman x8r8g8b8\n",
              Runs);
  TIEBitmap dst, work;
  auto resampled = [&](TIEBitmap& src, int32_t w, int32_t h, TResampleFilter f) {
    dst.Allocate(w, h, ie24RGB);
    IEResampleBitmap(&src, &dst, f, nullptr, nullptr);
    return FromBitmap(dst);
  };
  auto pixmanReduced = [&](pixman_kernel_t kernel) {
    Picture p;
    PixmanReduce(pixmanPhoto, 4000, 3000, 1000, 750, kernel, &p);
    return p;
  };
  const auto blurName = [](double r) { return "Gaussian blur radius " + std::to_string(int(r)); };

  // The like-output checks, once per case, before any timing. Our
  // resampling comes out about one level darker than both peers' on every
  // channel, which sets most of the mean: it truncates where they round (a
  // kernel sum divided by its weights in each of the two passes, box and
  // area means). The rotation comes out brighter: its shear blend adds half
  // before rounding to nearest. The "ours - peer" figure shows both.
  const char* kCubic = "; ours is cubic convolution with a = -1, Pillow's a = -0.5: sharper, so grain differs";
  const char* kHalfPixel = "; the expanded sizes differ by a pixel, so the centres are half a pixel apart";
  if (want("reduce to 1000x750, rfTriangle")) {
    const Picture ours = resampled(photo, 1000, 750, rfTriangle);
    Agree("reduce to 1000x750, rfTriangle", "Pillow", ours,
          PillowOut(globals, "src.resize((1000, 750), Image.BILINEAR)"), 1.6, 2);
    Agree("reduce to 1000x750, rfTriangle", "pixman", ours, pixmanReduced(PIXMAN_KERNEL_LINEAR), 1.6, 2);
  }
  if (want("reduce to 1000x750, rfLanczos3")) {
    const Picture ours = resampled(photo, 1000, 750, rfLanczos3);
    Agree("reduce to 1000x750, rfLanczos3", "Pillow", ours,
          PillowOut(globals, "src.resize((1000, 750), Image.LANCZOS)"), 1.6, 2);
    Agree("reduce to 1000x750, rfLanczos3", "pixman", ours, pixmanReduced(PIXMAN_KERNEL_LANCZOS3), 1.6, 2);
  }
  if (want("reduce to 1000x750, rfFastLinear"))
    Agree("reduce to 1000x750, rfFastLinear", "Pillow", resampled(photo, 1000, 750, rfFastLinear),
          PillowOut(globals, "src.resize((1000, 750), Image.BOX)"), 1.6, 2);
  if (want("enlarge 2000x1500 to 4000x3000, rfBicubic"))
    Agree("enlarge 2000x1500 to 4000x3000, rfBicubic", "Pillow", resampled(crop, 4000, 3000, rfBicubic),
          PillowOut(globals, "crop.resize((4000, 3000), Image.BICUBIC)"), 6, 50, kCubic);
  if (want("enlarge 2000x1500 to 4000x3000, rfLanczos3"))
    Agree("enlarge 2000x1500 to 4000x3000, rfLanczos3", "Pillow", resampled(crop, 4000, 3000, rfLanczos3),
          PillowOut(globals, "crop.resize((4000, 3000), Image.LANCZOS)"), 2, 3);
  if (want("rotate 30")) {
    work.Assign(&photo);
    IERotateBitmap(&work, 30, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr);
    const Picture ours = FromBitmap(work);
    Agree("rotate 30", "Pillow", ours, PillowOut(globals, "src.rotate(30, Image.BILINEAR, expand=True)"), 3.5, 30, kHalfPixel);
    Picture peer;
    PixmanRotate(pixmanPhoto, 4000, 3000, 30, false, &peer);
    Agree("rotate 30", "pixman", ours, peer, 3.5, 30, kHalfPixel);
  }
  for (double r : {2.0, 8.0}) {
    if (!want(blurName(r).c_str())) continue;
    work.Assign(&photo);
    IEGaussianBlur(&work, r, nullptr, nullptr);
    Agree(blurName(r).c_str(), "Pillow", FromBitmap(work),
          PillowOut(globals, "src.filter(ImageFilter.GaussianBlur(" + std::to_string(r) + "))"), 0.5, 0.5);
  }
  if (Failed) {
    std::printf("%d check(s) disagree with their peer; nothing timed\n", Failed);
    pixman_image_unref(pixmanPhoto);
    Py_FinalizeEx();
    IEFinalizeLibrary();
    return 1;
  }

  // The destination is made inside the timing, as Pillow makes its result;
  // the one of the previous run is freed before.
  std::unique_ptr<TIEBitmap> made;
  auto resample = [&](TIEBitmap& src, int32_t w, int32_t h, TResampleFilter f) {
    return Best([&] { made.reset(); },
                [&] {
                  made = std::make_unique<TIEBitmap>();
                  made->MinFileSize = INT64_MAX;
                  made->Allocate(w, h, ie24RGB);
                  IEResampleBitmap(&src, made.get(), f, nullptr, nullptr);
                });
  };
  // The earlier figure, printed beside: our destination allocated before
  // the timing and reused.
  auto resampleWarm = [&](TIEBitmap& src, int32_t w, int32_t h, TResampleFilter f) {
    return Best([&] { dst.Allocate(w, h, ie24RGB); }, [&] { IEResampleBitmap(&src, &dst, f, nullptr, nullptr); });
  };
  velbench::PrintRatioHeading();
  if (want("reduce to 1000x750, rfTriangle")) {
    const Sample triangle = resample(photo, 1000, 750, rfTriangle);
    Report("reduce to 1000x750, rfTriangle / BILINEAR", triangle,
           Pillow(globals, "src.resize((1000, 750), Image.BILINEAR)"));
    Report("reduce to 1000x750, rfTriangle / tent convolution", triangle,
           PixmanReduce(pixmanPhoto, 4000, 3000, 1000, 750, PIXMAN_KERNEL_LINEAR), "pixman");
    Report("  beside: ours into a warm destination", resampleWarm(photo, 1000, 750, rfTriangle),
           Pillow(globals, "src.resize((1000, 750), Image.BILINEAR)"));
    Report("  beside: point-sampled bilinear", triangle,
           PixmanReduce(pixmanPhoto, 4000, 3000, 1000, 750, PIXMAN_KERNEL_IMPULSE), "pixman");
  }
  if (want("reduce to 1000x750, rfLanczos3")) {
    const Sample lanczos = resample(photo, 1000, 750, rfLanczos3);
    Report("reduce to 1000x750, rfLanczos3 / LANCZOS", lanczos,
           Pillow(globals, "src.resize((1000, 750), Image.LANCZOS)"));
    Report("  beside: ours into a warm destination", resampleWarm(photo, 1000, 750, rfLanczos3),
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
    const Sample rotation = Best([&] { work.Assign(&photo); },
                                 [&] { IERotateBitmap(&work, 30, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr); });
    Report("rotate 30, antialiased / bilinear affine", rotation, PixmanRotate(pixmanPhoto, 4000, 3000, 30), "pixman");
    Report("  beside: BILINEAR expand", rotation, Pillow(globals, "src.rotate(30, Image.BILINEAR, expand=True)"));
    Report("  beside: fresh destination", rotation, PixmanRotate(pixmanPhoto, 4000, 3000, 30, true), "pixman");
  }
  for (double r : {2.0, 8.0}) {
    const std::string name = blurName(r);
    if (!want(name.c_str())) continue;
    Report(name, Best([&] { work.Assign(&photo); }, [&] { IEGaussianBlur(&work, r, nullptr, nullptr); }),
           Pillow(globals, "src.filter(ImageFilter.GaussianBlur(" + std::to_string(r) + "))"));
  }
  pixman_image_unref(pixmanPhoto);
  Py_FinalizeEx();
  const int transitionsFailed = want("transitions") ? RunTransitionBench() : 0;
  IEFinalizeLibrary();
  return transitionsFailed ? 1 : 0;
}
