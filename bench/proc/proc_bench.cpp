// Resampling, rotation and Gaussian blur of a 4000 x 3000 ie24RGB photograph
// (or the size VELMORA_BENCH_SIZE names) side by side with Pillow on the same
// pixels, and the Lanczos and triangle reductions and the rotation also
// against pixman on an x8r8g8b8 copy; the transition effects
// (transitions_bench.cpp) against pixman and cairo. Pillow runs in this
// process through the embedded interpreter and only its call is timed. The
// cases run as every comparison program's do (Compare.h): the
// Google Benchmark options, all sides' repetitions interleaved, the ratio
// ours / peer on the CPU-time medians with the spreads and the wall time
// beside. An operation that returns a new picture allocates it inside the
// timing on every side (Pillow's calls do): our resampling allocates its
// destination there, pixman's reductions make a new image; an operation in
// place has its input restored with the timing paused. The rotation's
// headline peer is pixman into a warm destination, the nearest
// like-for-like; Pillow's rotation (another algorithm) and pixman into a
// fresh destination are printed beside it.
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
// a different picture; it is printed beside as a point-sampled reference.
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/proc/ProcBench.h"
#include "imagelib/core/ielibrary.h"
#include "imagelib/proc/pictorproc.h"

namespace proc_bench_cpp {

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
Picture PillowOut(const std::string& expression) {
  PyObject* globals = velbench::python::Globals();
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
  velbench::python::Run("del out, out_bytes\n");
  return p;
}

// Compares ours with a peer's picture of the same case over the common
// area (an expanded rotation may come out a pixel larger on one side; the
// centres are aligned) and prints the figures. Returns what differs (empty
// when they agree): the mean absolute channel difference above Bound, the
// share of channel values more than 4 apart above FarBound (per cent), or
// sizes more than two pixels apart.
std::string Agree(const std::string& name, const char* peerName, const Picture& ours, const Picture& peer,
                  double bound, double farBound, const char* reason = "") {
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
                name.c_str(), peerName, ours.W, ours.H, peer.W, peer.H, mean, bound, bias, share, farBound, largest,
                reason);
    if (mean > bound) why = "mean difference " + std::to_string(mean) + " above " + std::to_string(bound);
    else if (share > farBound) why = std::to_string(share) + "% of values more than 4 apart";
  }
  return why.empty() ? why : std::string(peerName) + ": " + why;
}

// The first disagreement of several peers' comparisons, or empty.
std::string FirstOf(std::initializer_list<std::string> whys) {
  for (const std::string& w : whys)
    if (!w.empty()) return w;
  return {};
}

// pixman's x8r8g8b8 copy of the photograph and its composites. Every side
// sets the source's transform and filter before its timing, since the
// sides share the source and their repetitions interleave.
pixman_image_t* PixmanPhoto = nullptr;

void SetTransform(pixman_image_t* source, const pixman_f_transform& transform) {
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &transform);
  pixman_image_set_transform(source, &t);
}

// Composites the source, as set, into a new w x h image, which is freed
// again: what a reduction that returns a new picture does.
void PixmanFresh(pixman_image_t* source, int w, int h) {
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, nullptr, w * 4);
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
  pixman_image_unref(dest);
}

// The source, as set, composited once into a w x h picture.
Picture PixmanPicture(pixman_image_t* source, int w, int h) {
  std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
  pixman_image_unref(dest);
  Picture out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) out.Bgr[3 * i + size_t(c)] = uint8_t(pixels[i] >> (8 * c));
  return out;
}

// Sets a reduction of the sw x sh source to w x h: a separable convolution
// with Kernel as the sample filter widened by the scale, or (Kernel
// PIXMAN_KERNEL_IMPULSE) pixman's point-sampled bilinear filter.
void PixmanReduce(pixman_image_t* source, int sw, int sh, int w, int h, pixman_kernel_t kernel) {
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
  SetTransform(source, f);
}

// Sets a rotation of the sw x sh source by Degrees about the centre into the
// enclosing rectangle, whose size it returns.
std::pair<int, int> PixmanRotate(pixman_image_t* source, int sw, int sh, double degrees) {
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
  SetTransform(source, f);
  return {w, h};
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
      const bool disc = dx * dx + dy * dy < 0.09 * h * h;
      p[3 * x] = uint8_t(std::clamp(int(40 + 180.0 * y / h) + grain, 0, 255));
      p[3 * x + 1] = uint8_t(std::clamp(int(disc ? 200 : 90 + 100 * std::sin(x * 0.01)) + grain, 0, 255));
      p[3 * x + 2] = uint8_t(std::clamp(int(60 + 150.0 * x / w) + grain, 0, 255));
    }
  }
}

// The photograph's size: 4000 x 3000, or the size VELMORA_BENCH_SIZE names
// (a picture that fits the last-level cache shows a pass more over it that
// memory would hide). The case names keep the 4000 x 3000 figures; the
// reductions go to a quarter of each side and the enlargements from the
// top-left quarter back to the whole size.
const velbench::Size& PhotoSize() {
  static const velbench::Size size = velbench::PictureSize(4000, 3000);
  return size;
}
int32_t PhotoW() { return PhotoSize().w; }
int32_t PhotoH() { return PhotoSize().h; }
std::string SizeText(int32_t w, int32_t h) { return "(" + std::to_string(w) + ", " + std::to_string(h) + ")"; }

// The photograph, its top-left quarter (for the enlargements) and the work
// picture of the operations in place.
TIEBitmap& Photo() {
  static TIEBitmap photo;
  if (photo.Width() == 0) {
    photo.MinFileSize = INT64_MAX;
    Photograph(photo, PhotoW(), PhotoH());
  }
  return photo;
}

TIEBitmap& Crop() {
  static TIEBitmap crop(PhotoW() / 2, PhotoH() / 2, ie24RGB);
  static const bool copied = (Photo().CopyRectTo(&crop, 0, 0, 0, 0, PhotoW() / 2, PhotoH() / 2), true);
  (void)copied;
  return crop;
}

Picture Resampled(TIEBitmap& src, int32_t w, int32_t h, TResampleFilter f) {
  TIEBitmap dst;
  dst.MinFileSize = INT64_MAX;
  dst.Allocate(w, h, ie24RGB);
  IEResampleBitmap(&src, &dst, f, nullptr, nullptr);
  return FromBitmap(dst);
}

// Our resampling into a destination made inside the timing, as Pillow makes
// its result (the previous one is freed there too, as every side's is).
void OursResample(const std::string& c, TIEBitmap& (*src)(), int32_t w, int32_t h, TResampleFilter f) {
  velbench::Register(c + "/ours", [src, w, h, f](benchmark::State& st) {
    std::unique_ptr<TIEBitmap> made;
    for (auto _ : st) {
      made.reset();
      made = std::make_unique<TIEBitmap>();
      made->MinFileSize = INT64_MAX;
      made->Allocate(w, h, ie24RGB);
      IEResampleBitmap(&src(), made.get(), f, nullptr, nullptr);
    }
  });
}

// Our resampling into a destination allocated before the timing and reused.
void OursResampleWarm(const std::string& c, TIEBitmap& (*src)(), int32_t w, int32_t h, TResampleFilter f) {
  velbench::Register(c + "/ours", [src, w, h, f](benchmark::State& st) {
    TIEBitmap dst;
    dst.MinFileSize = INT64_MAX;
    dst.Allocate(w, h, ie24RGB);
    for (auto _ : st) IEResampleBitmap(&src(), &dst, f, nullptr, nullptr);
  });
}

// An operation in place on a copy of the photograph, restored with the
// timing paused before every run.
void OursInPlace(const std::string& c, std::function<void(TIEBitmap&)> f) {
  velbench::Register(c + "/ours", [f](benchmark::State& st) {
    TIEBitmap work;
    work.MinFileSize = INT64_MAX;
    for (auto _ : st) {
      st.PauseTiming();
      work.Assign(&Photo());
      st.ResumeTiming();
      f(work);
    }
  });
}

// Pillow's expression, compiled once; its result is dropped inside the
// timing, as a caller's would be.
void PillowSide(const std::string& c, const std::string& expression, const std::string& side = "Pillow") {
  PyObject* code = velbench::python::Compile(expression + "\n");
  velbench::Register(c + "/" + side, [code](benchmark::State& st) {
    for (auto _ : st) velbench::python::Eval(code);
  });
}

void PixmanReduceSide(const std::string& c, const std::string& side, int w, int h, pixman_kernel_t kernel) {
  velbench::Register(c + "/" + side, [w, h, kernel](benchmark::State& st) {
    PixmanReduce(PixmanPhoto, PhotoW(), PhotoH(), w, h, kernel);
    for (auto _ : st) PixmanFresh(PixmanPhoto, w, h);
  });
}

std::string BlurName(double r) { return "Gaussian blur radius " + std::to_string(int(r)); }

void RegisterCases() {
  // Our resampling comes out about one level darker than both peers' on
  // every channel, which sets most of the mean: it truncates where they
  // round (a kernel sum divided by its weights in each of the two passes,
  // box and area means). The rotation comes out brighter: its shear blend
  // adds half before rounding to nearest. The "ours - peer" figure shows
  // both.
  static const char* const kCubic = "; ours is cubic convolution with a = -1, Pillow's a = -0.5: sharper, so grain differs";
  static const char* const kHalfPixel = "; the expanded sizes differ by a pixel, so the centres are half a pixel apart";

  // The resamplings: ours, Pillow's resize with the same kind of filter,
  // and pixman's reductions where it has one; the two reductions also with
  // our destination warm, against Pillow.
  struct PixmanPeer {
    const char* Side;
    pixman_kernel_t Kernel;
  };
  struct Resampling {
    const char* Name;
    TIEBitmap& (*Source)();
    int32_t W, H;
    TResampleFilter Filter;
    std::string Pillow;
    double Bound, FarBound;
    const char* Reason;
    std::vector<PixmanPeer> Pixman;  // the first is checked
    bool Warm;
    std::string PillowBeside = {};  // another form of Pillow's, printed beside
  };
  const int32_t W = PhotoW(), H = PhotoH(), qw = W / 4, qh = H / 4;
  const std::string quarter = SizeText(qw, qh), whole = SizeText(W, H);
  const Resampling resamplings[] = {
      {"reduce to 1000x750, rfTriangle", Photo, qw, qh, rfTriangle, "src.resize(" + quarter + ", Image.BILINEAR)",
       1.6, 2, "", {{"pixman tent", PIXMAN_KERNEL_LINEAR}, {"pixman bilinear (point-sampled)", PIXMAN_KERNEL_IMPULSE}},
       true},
      {"reduce to 1000x750, rfLanczos3", Photo, qw, qh, rfLanczos3, "src.resize(" + quarter + ", Image.LANCZOS)", 1.6,
       2, "", {{"pixman separable", PIXMAN_KERNEL_LANCZOS3}}, true},
      // Pillow's fastest form of a box reduction by a whole factor is its
      // reduce (what its resize itself calls given a reducing gap): the same
      // means of 4 x 4 blocks. Its resize with the BOX filter runs the
      // general convolution over the same blocks and is printed beside.
      {"reduce to 1000x750, rfFastLinear", Photo, qw, qh, rfFastLinear, "src.reduce(4)", 1.6, 2, "", {}, false,
       "src.resize(" + quarter + ", Image.BOX)"},
      {"enlarge 2000x1500 to 4000x3000, rfBicubic", Crop, W, H, rfBicubic, "crop.resize(" + whole + ", Image.BICUBIC)",
       6, 50, kCubic, {}, false},
      {"enlarge 2000x1500 to 4000x3000, rfLanczos3", Crop, W, H, rfLanczos3,
       "crop.resize(" + whole + ", Image.LANCZOS)", 2, 3, "", {}, false},
  };
  for (const Resampling& r : resamplings) {
    const std::string c = r.Name;
    velbench::AddCheck(c, [c, r] {
      const Picture ours = Resampled(r.Source(), r.W, r.H, r.Filter);
      const std::string pillow = Agree(c, "Pillow", ours, PillowOut(r.Pillow), r.Bound, r.FarBound, r.Reason);
      if (r.Pixman.empty()) return pillow;
      PixmanReduce(PixmanPhoto, PhotoW(), PhotoH(), r.W, r.H, r.Pixman[0].Kernel);
      return FirstOf(
          {pillow, Agree(c, "pixman", ours, PixmanPicture(PixmanPhoto, r.W, r.H), r.Bound, r.FarBound, r.Reason)});
    });
    OursResample(c, r.Source, r.W, r.H, r.Filter);
    PillowSide(c, r.Pillow);
    if (!r.PillowBeside.empty()) PillowSide(c, r.PillowBeside, "Pillow resize BOX");
    for (const PixmanPeer& p : r.Pixman) PixmanReduceSide(c, p.Side, r.W, r.H, p.Kernel);
    if (!r.Warm) continue;
    const std::string warm = c + ", ours into a warm destination";
    velbench::AddCheck(warm, [warm, r] {
      return Agree(warm, "Pillow", Resampled(r.Source(), r.W, r.H, r.Filter), PillowOut(r.Pillow), r.Bound,
                   r.FarBound, r.Reason);
    });
    OursResampleWarm(warm, r.Source, r.W, r.H, r.Filter);
    PillowSide(warm, r.Pillow);
  }
  {
    const std::string c = "rotate 30, antialiased";
    const auto rotate = [](TIEBitmap& work) { IERotateBitmap(&work, 30, true, TIEColorTripleRec{0, 0, 0}, nullptr, nullptr); };
    velbench::AddCheck(c, [c, rotate] {
      TIEBitmap work;
      work.Assign(&Photo());
      rotate(work);
      const Picture ours = FromBitmap(work);
      const auto [w, h] = PixmanRotate(PixmanPhoto, PhotoW(), PhotoH(), 30);
      return FirstOf({Agree(c, "pixman", ours, PixmanPicture(PixmanPhoto, w, h), 3.5, 30, kHalfPixel),
                      Agree(c, "Pillow", ours, PillowOut("src.rotate(30, Image.BILINEAR, expand=True)"), 3.5, 30,
                            kHalfPixel)});
    });
    OursInPlace(c, rotate);
    // The headline: pixman's bilinear affine into a warm destination.
    velbench::Register(c + "/pixman bilinear", [](benchmark::State& st) {
      const auto [w, h] = PixmanRotate(PixmanPhoto, PhotoW(), PhotoH(), 30);
      std::vector<uint32_t> pixels(size_t(w) * size_t(h));
      pixman_image_t* dest = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * 4);
      for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, PixmanPhoto, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
      pixman_image_unref(dest);
    });
    PillowSide(c, "src.rotate(30, Image.BILINEAR, expand=True)");
    velbench::Register(c + "/pixman, fresh destination", [](benchmark::State& st) {
      const auto [w, h] = PixmanRotate(PixmanPhoto, PhotoW(), PhotoH(), 30);
      for (auto _ : st) PixmanFresh(PixmanPhoto, w, h);
    });
  }
  for (double r : {2.0, 8.0}) {
    const std::string c = BlurName(r);
    const std::string pillow = "src.filter(ImageFilter.GaussianBlur(" + std::to_string(r) + "))";
    velbench::AddCheck(c, [c, r, pillow] {
      TIEBitmap work;
      work.Assign(&Photo());
      IEGaussianBlur(&work, r, nullptr, nullptr);
      return Agree(c, "Pillow", FromBitmap(work), PillowOut(pillow), 0.5, 0.5);
    });
    OursInPlace(c, [r](TIEBitmap& work) { IEGaussianBlur(&work, r, nullptr, nullptr); });
    PillowSide(c, pillow);
  }
}

}  // namespace proc_bench_cpp

int main(int argc, char** argv) {
  using namespace proc_bench_cpp;
  IEInitializeLibrary();
  IEDefaultMinFileSize = INT32_MAX;
  TIEBitmap& photo = Photo();
  Crop();

  const int32_t W = PhotoW(), H = PhotoH();
  std::vector<uint32_t> xrgb(size_t(W) * size_t(H));
  std::vector<uint8_t> rgb(size_t(W) * size_t(H) * 3);
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = static_cast<const uint8_t*>(photo.Scanline(y));
    uint8_t* d = &rgb[size_t(y) * size_t(W) * 3];
    for (int32_t x = 0; x < W; ++x) {
      xrgb[size_t(y) * size_t(W) + size_t(x)] = 0xFF000000u | uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x];
      d[3 * x] = p[3 * x + 2];
      d[3 * x + 1] = p[3 * x + 1];
      d[3 * x + 2] = p[3 * x];
    }
  }
  PixmanPhoto = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, xrgb.data(), W * 4);
  velbench::python::Start("raw", rgb.data(), rgb.size(),
                          "from PIL import Image, ImageFilter\n"
                          "src = Image.frombytes('RGB', " + SizeText(W, H) + ", raw)\n"
                          "crop = src.crop((0, 0, " + std::to_string(W / 2) + ", " + std::to_string(H / 2) + "))\n"
                          "crop.load()\n");
  RegisterCases();
  RegisterTransitionCases();
  const int rc = velbench::Run(
      argc, argv,
      "the photograph " + std::to_string(W) + "x" + std::to_string(H) +
          " (honours VELMORA_BENCH_SIZE=<w>x<h>; the cases keep their 4000x3000 names); one thread each side; warm "
          "memory (new pictures allocated inside the timing on every side, operations in place given their input "
          "with the timing paused); ours ie24RGB (3 bytes a pixel), Pillow RGB (4 bytes a pixel inside), pixman "
          "x8r8g8b8; the transitions on " +
          TransitionSetup());
  // What a user sees of the transitions, after the timed cases, when the run
  // has all of them.
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (rc == 0 && velbench::CasesTimed() && (filter.empty() || filter == "all")) TransitionFrameRates();
  FinishTransitionCases();
  pixman_image_unref(PixmanPhoto);
  Py_FinalizeEx();
  IEFinalizeLibrary();
  return rc;
}
