// The effects unit's routines on a 6000 x 4000 photograph held as 24-bit
// rows (blue, green, red), side by side with a peer doing the same pixel
// work on the same bytes: OpenCV on a CV_8UC3 matrix, libvips on a 3-band
// uchar image in memory, Pillow (in this process through the embedded
// interpreter, an "RGB" image from the same bytes), ImageMagick through
// Magick++ (16 bits a sample inside) and cairo (32-bit xRGB surface, the only
// layout it fills). Every peer runs on one thread.
//
// Like-output pairs are checked pixel for pixel before the timing (exact, or
// within 1 where only the peer's float rounding differs). The others do the
// same work per pixel but cannot give the same picture (another generator,
// ours recursive in place, scattering where the peer gathers, another
// outline); their check is a property both sides must show, and says why.
//
// Our in-place routines run on over their own result (their work does not
// depend on the pixels), except grayscale, which starts from the photograph
// with the timing paused, as every peer's reset runs.
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Ours first: glib (under libvips) defines TRUE and FALSE as macros.
#include "app/Effects.h"
#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

#include <cairo.h>
#include <vips/vips.h>

#include <Magick++.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace effects_bench {

constexpr int W = 6000, H = 4000;
constexpr size_t Bytes = size_t(W) * H * 3;

// The photograph: a corpus picture enlarged to 6000 x 4000 (Lanczos), as
// top-down blue, green, red rows.
const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> bgr = [] {
    Magick::Image img(std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/xmp_test.jpg");
    img.filterType(Magick::LanczosFilter);
    img.resize(Magick::Geometry("6000x4000!"));
    std::vector<uint8_t> out(Bytes);
    img.write(0, 0, W, H, "BGR", Magick::CharPixel, out.data());
    return out;
  }();
  return bgr;
}

// Our bitmap, made once.
TBitmap* Bitmap() {
  static TBitmap* b = [] {
    auto* bm = new TBitmap();
    bm->SetPixelFormat(pf24bit);
    bm->SetSize(W, H);
    return bm;
  }();
  return b;
}

void Restore(TBitmap* b) {
  const uint8_t* p = Photo().data();
  for (int y = 0; y < H; ++y) std::memcpy(b->ScanLine(y), p + size_t(y) * W * 3, size_t(W) * 3);
}

std::vector<uint8_t> PixelsOf(TBitmap* b) {
  std::vector<uint8_t> out(size_t(b->Width()) * b->Height() * 3);
  for (int y = 0; y < b->Height(); ++y)
    std::memcpy(&out[size_t(y) * b->Width() * 3], b->ScanLine(y), size_t(b->Width()) * 3);
  return out;
}

// Our routine on the photograph, once, for a check.
std::vector<uint8_t> Ours(const std::function<void(TBitmap*)>& f) {
  Restore(Bitmap());
  f(Bitmap());
  return PixelsOf(Bitmap());
}

cv::Mat PhotoMat() { return cv::Mat(H, W, CV_8UC3, const_cast<uint8_t*>(Photo().data())); }

std::vector<uint8_t> FromMat(const cv::Mat& m) {
  std::vector<uint8_t> out;
  for (int y = 0; y < m.rows; ++y) out.insert(out.end(), m.ptr<uint8_t>(y), m.ptr<uint8_t>(y) + m.cols * 3);
  return out;
}

// Channel values more than tol apart inside [x0, x1) x [y0, y1); "" when none.
std::string Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tol, int x0 = 0, int y0 = 0,
                   int x1 = W, int y1 = H) {
  if (a.size() != Bytes || b.size() != Bytes) return "sizes differ";
  size_t n = 0;
  int first = -1, worst = 0;
  for (int y = y0; y < y1; ++y)
    for (int i = x0 * 3; i < x1 * 3; ++i) {
      const size_t k = size_t(y) * W * 3 + i;
      const int d = std::abs(int(a[k]) - int(b[k]));
      worst = std::max(worst, d);
      if (d > tol) {
        if (!n) first = int(k / 3);
        ++n;
      }
    }
  if (!n) return "";
  return std::to_string(n) + " values differ by more than " + std::to_string(tol) + " (largest " +
         std::to_string(worst) + ", first at " + std::to_string(first % W) + "," + std::to_string(first / W) + ")";
}

using velbench::Note;

// ---------------------------------------------------------------------------
// Sides

using velbench::Register;

// Ours: the routine on the photograph. The routines do the same work
// whatever the pixels, so repeated runs go on over their own result (a copy
// back between runs would leave the cache full of lines still to be written,
// a cost no peer pays); grayscale, whose work depends on the pixels (the
// halves), starts from the photograph each time.
void OursSide(const std::string& c, std::function<void(TBitmap*)> f, bool restore = false) {
  Register(c + "/ours", [f, restore](benchmark::State& st) {
    TBitmap* b = Bitmap();
    Restore(b);
    for (auto _ : st) {
      if (restore) {
        st.PauseTiming();
        Restore(b);
        st.ResumeTiming();
      }
      f(b);
    }
  });
}

// A peer that reads the photograph and writes elsewhere.
void PeerSide(const std::string& c, const std::string& peer, std::function<void()> run,
              std::function<void()> reset = nullptr) {
  Register(c + "/" + peer, [run, reset](benchmark::State& st) {
    for (auto _ : st) {
      if (reset) {
        st.PauseTiming();
        reset();
        st.ResumeTiming();
      }
      run();
    }
  });
}

// ---------------------------------------------------------------------------
// Pillow inside this process

PyObject* Globals = nullptr;

void StartPython() {
  Globals = velbench::python::Start("photo_bgr", Photo().data(), Bytes,
                                    "from PIL import Image, ImageFilter\n"
                                    "img = Image.frombytes('RGB', (6000, 4000), photo_bgr, 'raw', 'BGR')\n");
}

using velbench::python::Compile;
using velbench::python::Eval;

// Pillow's picture "out" (mode RGB or L) as blue, green, red rows.
std::vector<uint8_t> PillowOut() {
  Eval(Compile("out_bytes = out.convert('RGB').tobytes('raw', 'BGR')\n"));
  PyObject* b = PyDict_GetItemString(Globals, "out_bytes");
  const auto* p = reinterpret_cast<const uint8_t*>(PyBytes_AsString(b));
  return std::vector<uint8_t>(p, p + PyBytes_Size(b));
}

void PillowSide(const std::string& c, const std::string& expression) {
  PyObject* code = Compile("out = " + expression + "\n");
  PeerSide(c, "Pillow", [code] { Eval(code); });
}

// ---------------------------------------------------------------------------
// Magick++ and libvips helpers

Magick::Image& MagickPhoto() {
  static Magick::Image img = [] {
    Magick::Image m(W, H, "BGR", Magick::CharPixel, Photo().data());
    // Spread takes whole pixels, as the other sides do.
    m.interpolate(MagickCore::NearestNeighborInterpolatePixel);
    return m;
  }();
  return img;
}

std::vector<uint8_t> FromMagick(Magick::Image& img) {
  std::vector<uint8_t> out(Bytes);
  img.write(0, 0, W, H, "BGR", Magick::CharPixel, out.data());
  return out;
}

// A Magick side working on a private copy of the photograph made before each run.
void MagickSide(const std::string& c, std::function<void(Magick::Image&)> f) {
  auto img = std::make_shared<Magick::Image>();
  PeerSide(
      c, "ImageMagick", [img, f] { f(*img); },
      [img] {
        *img = MagickPhoto();
        img->modifyImage();
      });
}

VipsImage* VipsPhoto() {
  static VipsImage* v = vips_image_new_from_memory(Photo().data(), Bytes, W, H, 3, VIPS_FORMAT_UCHAR);
  return v;
}

// Runs a libvips pipeline into Out (bands as made), written straight into
// its bytes as the other sides write into their kept pictures; false when
// libvips failed.
bool VipsWrite(const std::function<VipsImage*(VipsImage*)>& pipeline, std::vector<uint8_t>& Out) {
  VipsImage* out = pipeline(VipsPhoto());
  VipsImage* target = nullptr;
  bool ok = out != nullptr;
  if (ok) {
    Out.resize(VIPS_IMAGE_SIZEOF_IMAGE(out));
    target = vips_image_new_from_memory(Out.data(), Out.size(), out->Xsize, out->Ysize, out->Bands, out->BandFmt);
    ok = target && vips_image_write(out, target) == 0;
  }
  if (!ok) {
    std::printf("libvips: %s\n", vips_error_buffer());
    vips_error_clear();
  }
  if (target) g_object_unref(target);
  if (out) g_object_unref(out);
  return ok;
}

// The same, once, for a check; empty when libvips failed.
std::vector<uint8_t> VipsRun(const std::function<VipsImage*(VipsImage*)>& pipeline) {
  std::vector<uint8_t> r;
  if (!VipsWrite(pipeline, r)) r.clear();
  return r;
}

// ---------------------------------------------------------------------------
// Peer formulas and properties

// The wave's per-column offsets for the remap peer (amplitude 27,
// interference 20, "Medium").
std::vector<int> WaveOffsets(int amount) {
  std::vector<int> off(W, 0);
  const double angle = (Pi / 2) / amount;
  for (int x = 1; x < W; ++x) {
    const double k = (x - 1) * angle;
    off[x] = int(std::nearbyint(amount * std::sin(k) * std::cos(k)));
  }
  return off;
}

// Maps for remap: each target pixel reads the source row the routine moves
// there, or itself.
void ColumnShiftMaps(const std::vector<int>& shift, int first, int last, cv::Mat& mx, cv::Mat& my) {
  mx.create(H, W, CV_32FC1);
  my.create(H, W, CV_32FC1);
  for (int Y = 0; Y < H; ++Y) {
    float* px = mx.ptr<float>(Y);
    float* py = my.ptr<float>(Y);
    for (int x = 0; x < W; ++x) {
      const int y = Y - shift[x];
      px[x] = float(x);
      py[x] = float(y >= first && y <= last ? y : Y);
    }
  }
}

// Share of sampled pixels whose colour lies in the source within radius r
// of them.
double FoundNearby(const std::vector<uint8_t>& out, int r) {
  const uint8_t* src = Photo().data();
  size_t found = 0, n = 0;
  for (size_t k = 0; k < size_t(W) * H; k += 997) {
    const int x = int(k % W), y = int(k / W);
    const uint8_t* p = &out[k * 3];
    bool hit = false;
    for (int yy = std::max(0, y - r); yy <= std::min(H - 1, y + r) && !hit; ++yy)
      for (int xx = std::max(0, x - r); xx <= std::min(W - 1, x + r) && !hit; ++xx)
        hit = std::memcmp(p, &src[(size_t(yy) * W + xx) * 3], 3) == 0;
    found += hit;
    ++n;
  }
  return double(found) / double(n);
}

// The histogram of out - photo over values far from the clamps: the range
// it covers and whether every bin lies within 10 % of the mean.
std::string UniformNoise(const std::vector<uint8_t>& out, int lo, int hi, bool mono) {
  const uint8_t* src = Photo().data();
  std::vector<size_t> bins(size_t(hi - lo + 1), 0);
  size_t outside = 0, unequal = 0;
  for (size_t k = 0; k < Bytes; k += 3) {
    bool far = true;
    for (int c = 0; c < 3; ++c) far = far && src[k + c] >= 40 && src[k + c] <= 215;
    if (!far) continue;
    for (int c = 0; c < 3; ++c) {
      const int d = int(out[k + c]) - int(src[k + c]);
      if (d < lo || d > hi) ++outside;
      else ++bins[size_t(d - lo)];
    }
    if (mono && (out[k] - src[k] != out[k + 1] - src[k + 1] || out[k] - src[k] != out[k + 2] - src[k + 2])) ++unequal;
  }
  size_t total = 0;
  for (size_t b : bins) total += b;
  const double mean = double(total) / double(bins.size());
  for (size_t i = 0; i < bins.size(); ++i)
    if (std::abs(double(bins[i]) - mean) > 0.1 * mean)
      return "bin " + std::to_string(int(i) + lo) + " holds " + std::to_string(bins[i]) + " against a mean of " +
             std::to_string(mean);
  if (outside) return std::to_string(outside) + " differences outside " + std::to_string(lo) + ".." + std::to_string(hi);
  if (unequal) return std::to_string(unequal) + " pixels with unequal channel changes";
  return "";
}

double MeanAbs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double s = 0;
  for (size_t i = 0; i < Bytes; ++i) s += std::abs(int(a[i]) - int(b[i]));
  return s / double(Bytes);
}

// Mean change of the bands (top, bottom, left, right) and whether the
// middle kept the photograph.
std::string BevelBands(const std::vector<uint8_t>& out, int depth, const char* who) {
  const uint8_t* src = Photo().data();
  auto mean = [&](int x0, int y0, int x1, int y1) {
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int i = x0 * 3; i < x1 * 3; ++i) s += int(out[size_t(y) * W * 3 + i]) - int(src[size_t(y) * W * 3 + i]);
    return s / (3.0 * (x1 - x0) * (y1 - y0));
  };
  const double top = mean(depth, 0, W - depth, depth / 2), bottom = mean(depth, H - depth / 2, W - depth, H);
  const double left = mean(0, depth, depth / 2, H - depth), right = mean(W - depth / 2, depth, W, H - depth);
  Note(std::string(who) + ": mean change top " + std::to_string(top) + ", left " + std::to_string(left) + ", bottom " +
       std::to_string(bottom) + ", right " + std::to_string(right));
  if (!(top > 5 && left > 5 && bottom < -5 && right < -5)) return std::string(who) + ": bands not light and dark";
  const int m = depth + 8;
  for (int y = m; y < H - m; ++y)
    if (std::memcmp(&out[(size_t(y) * W + m) * 3], &src[(size_t(y) * W + m) * 3], size_t(W - 2 * m) * 3) != 0)
      return std::string(who) + ": the middle changed in row " + std::to_string(y);
  return "";
}

// ---------------------------------------------------------------------------

void RegisterAll() {
  const cv::Mat photo = PhotoMat();
  auto dst = std::make_shared<cv::Mat>(H, W, CV_8UC3);

  // Invert: OpenCV in place on a copy of its own, as ours works, its
  // fastest form (written elsewhere, each line of the target is read before
  // it is written); like ours it goes on over its own result.
  OursSide("Invert", [](TBitmap* b) { InvertEffect(b); });
  auto inverted = std::make_shared<cv::Mat>(photo.clone());
  PeerSide("Invert", "OpenCV", [inverted] { cv::bitwise_not(*inverted, *inverted); });
  MagickSide("Invert", [](Magick::Image& m) { m.negate(); });
  // The floor beside them: a copy of the same bytes into a warm buffer.
  auto copied = std::make_shared<std::vector<uint8_t>>(Bytes, 1);
  PeerSide("Invert", "memcpy", [copied] { std::memcpy(copied->data(), Photo().data(), Bytes); });
  velbench::AddCheck("Invert", [photo] {
    const auto ours = Ours([](TBitmap* b) { InvertEffect(b); });
    cv::Mat d;
    cv::bitwise_not(photo, d);
    Magick::Image m = MagickPhoto();
    m.negate();
    const auto magick = FromMagick(m);
    const std::string a = Differ(ours, FromMat(d), 0), b = Differ(ours, magick, 0);
    return a.empty() ? (b.empty() ? "" : "ImageMagick: " + b) : "OpenCV: " + a;
  });

  // Posterize 40: a table on both sides.
  OursSide("Posterize 40", [](TBitmap* b) {
    static TBitmap d;
    PosterizeEffect(b, &d, 40);
  });
  auto lut = std::make_shared<cv::Mat>(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) lut->at<uint8_t>(v) = uint8_t(std::min(255.0, 40 * std::nearbyint(v / 40.0)));
  PeerSide("Posterize 40", "OpenCV", [photo, dst, lut] { cv::LUT(photo, *lut, *dst); });
  velbench::AddCheck("Posterize 40", [photo, lut] {
    TBitmap d;
    Restore(Bitmap());
    PosterizeEffect(Bitmap(), &d, 40);
    cv::Mat p;
    cv::LUT(photo, *lut, p);
    return Differ(PixelsOf(&d), FromMat(p), 0);
  });

  // Grayscale: rows (0.11, 0.59, 0.3) for blue, green, red.
  const cv::Matx33f grey(0.11f, 0.59f, 0.3f, 0.11f, 0.59f, 0.3f, 0.11f, 0.59f, 0.3f);
  OursSide("Grayscale", [](TBitmap* b) { GrayscaleEffect(b); }, true);
  PeerSide("Grayscale", "OpenCV", [photo, dst, grey] { cv::transform(photo, *dst, grey); });
  auto recomb = [](VipsImage* in) -> VipsImage* {
    const double m[9] = {0.11, 0.59, 0.3, 0.11, 0.59, 0.3, 0.11, 0.59, 0.3};
    VipsImage* matrix = vips_image_new_matrix_from_array(3, 3, m, 9);
    VipsImage *r = nullptr, *c = nullptr;
    if (vips_recomb(in, &r, matrix, nullptr) == 0) vips_cast(r, &c, VIPS_FORMAT_UCHAR, nullptr);
    if (r) g_object_unref(r);
    g_object_unref(matrix);
    return c;
  };
  auto vipsOut = std::make_shared<std::vector<uint8_t>>();
  PeerSide("Grayscale", "libvips", [recomb, vipsOut] { VipsWrite(recomb, *vipsOut); });
  velbench::AddCheck("Grayscale", [photo, grey, recomb] {
    Note("within 1: the peers round single-precision sums (libvips truncates)");
    const auto ours = Ours([](TBitmap* b) { GrayscaleEffect(b); });
    cv::Mat d;
    cv::transform(photo, d, grey);
    const std::string a = Differ(ours, FromMat(d), 1), b = Differ(ours, VipsRun(recomb), 1);
    return a.empty() ? (b.empty() ? "" : "libvips: " + b) : "OpenCV: " + a;
  });

  // Mosaic Round(W / 100): nearest down to one pixel a block and up again.
  // The headline peer widens the first row of each block (nearest down to
  // one pixel a block, nearest up again) and copies it to the block's other
  // rows, the same bytes as the two whole-picture resizes, which are
  // printed beside it.
  const int block = Round(W / 100.0);
  const int whole = H / block * block;
  OursSide("Mosaic 60", [block](TBitmap* b) { MosaicEffect(b, block); });
  auto small = std::make_shared<cv::Mat>();
  auto mosaicRows = [photo, dst, small, block, whole] {
    for (int y = 0; y < whole; y += block) {
      cv::resize(photo.row(y), *small, cv::Size(W / block, 1), 0, 0, cv::INTER_NEAREST);
      cv::Mat first = dst->row(y);
      cv::resize(*small, first, cv::Size(W, 1), 0, 0, cv::INTER_NEAREST);
      for (int r = 1; r < block; ++r) std::memcpy(dst->ptr(y + r), first.data, size_t(W) * 3);
    }
  };
  auto mosaicResizes = [photo, dst, small, block, whole] {
    const cv::Rect roi(0, 0, W, whole);
    cv::resize(photo(roi), *small, cv::Size(W / block, whole / block), 0, 0, cv::INTER_NEAREST);
    cv::Mat out = (*dst)(roi);
    cv::resize(*small, out, roi.size(), 0, 0, cv::INTER_NEAREST);
  };
  PeerSide("Mosaic 60", "OpenCV", mosaicRows);
  PeerSide("Mosaic 60", "OpenCV_two_resizes", mosaicResizes);
  velbench::AddCheck("Mosaic 60", [mosaicRows, mosaicResizes, dst, block, whole] {
    Note("whole blocks only (" + std::to_string(W) + " x " + std::to_string(whole) + "): the peer has no cut blocks");
    const auto ours = Ours([block](TBitmap* b) { MosaicEffect(b, block); });
    *dst = cv::Scalar::all(0);
    mosaicRows();
    const std::string a = Differ(ours, FromMat(*dst), 0, 0, 0, W, whole);
    *dst = cv::Scalar::all(0);
    mosaicResizes();
    const std::string b = Differ(ours, FromMat(*dst), 0, 0, 0, W, whole);
    return a.empty() ? (b.empty() ? "" : "OpenCV_two_resizes: " + b) : "OpenCV: " + a;
  });

  // Wave (27, 20, 1) and Ripple W / 24 against remap with the same column
  // offsets (maps made here, outside the timing).
  {
    const int a = 27;
    const auto off = WaveOffsets(a);
    std::vector<int> shift(W);
    for (int x = 0; x < W; ++x) shift[x] = a + off[x];
    auto mx = std::make_shared<cv::Mat>(), my = std::make_shared<cv::Mat>();
    ColumnShiftMaps(shift, a, H - 1 - 2 * a, *mx, *my);
    OursSide("Wave 27", [](TBitmap* b) { WaveEffect(b, 27, 20, 1); });
    PeerSide("Wave 27", "OpenCV", [photo, dst, mx, my] { cv::remap(photo, *dst, *mx, *my, cv::INTER_NEAREST); });
    velbench::AddCheck("Wave 27", [photo, mx, my] {
      const auto ours = Ours([](TBitmap* b) { WaveEffect(b, 27, 20, 1); });
      cv::Mat d;
      cv::remap(photo, d, *mx, *my, cv::INTER_NEAREST);
      return Differ(ours, FromMat(d), 0);
    });
  }
  {
    const int b = std::min(H / 2, Round(W / 24.0));
    std::vector<int> shift(W);
    for (int x = 0; x < W; ++x) shift[x] = b >= 255 ? x % 256 : x % (b + 1);
    auto mx = std::make_shared<cv::Mat>(), my = std::make_shared<cv::Mat>();
    ColumnShiftMaps(shift, 0, H - 1 - b, *mx, *my);
    OursSide("Ripple 250", [](TBitmap* bm) { RippleEffect(bm, Round(W / 24.0)); });
    PeerSide("Ripple 250", "OpenCV", [photo, dst, mx, my] { cv::remap(photo, *dst, *mx, *my, cv::INTER_NEAREST); });
    velbench::AddCheck("Ripple 250", [photo, mx, my] {
      const auto ours = Ours([](TBitmap* bm) { RippleEffect(bm, Round(W / 24.0)); });
      cv::Mat d;
      cv::remap(photo, d, *mx, *my, cv::INTER_NEAREST);
      return Differ(ours, FromMat(d), 0);
    });
  }

  // Emboss: (p + 255 - q(x + 3, y + 1)) / 2, which OpenCV does fastest as
  // a weighted sum of two views of the photograph (twice as fast as the
  // same two taps through filter2D), into the part ours changes.
  {
    auto emboss = [photo](cv::Mat& out) {
      cv::Mat part = out(cv::Rect(0, 0, W - 3, H - 1));
      cv::addWeighted(photo(cv::Rect(0, 0, W - 3, H - 1)), 0.5, photo(cv::Rect(3, 1, W - 3, H - 1)), -0.5, 127.5,
                      part);
    };
    OursSide("Emboss", [](TBitmap* b) { EmbossEffect(b); });
    PeerSide("Emboss", "OpenCV", [dst, emboss] { emboss(*dst); });
    velbench::AddCheck("Emboss", [emboss] {
      Note("within 1 (the peer rounds the halves, ours drops them), the last row and three columns left out");
      const auto ours = Ours([](TBitmap* b) { EmbossEffect(b); });
      cv::Mat d(H, W, CV_8UC3, cv::Scalar::all(0));
      emboss(d);
      return Differ(ours, FromMat(d), 1, 0, 0, W - 3, H - 1);
    });
  }

  // Noise 70: uniform draws and a saturating add.
  {
    auto noise = std::make_shared<cv::Mat>(H, W, CV_16SC3);
    auto noise1 = std::make_shared<cv::Mat>(H, W, CV_16SC1);
    auto rng = std::make_shared<cv::RNG>(1);
    OursSide("Color Noise 70", [](TBitmap* b) { ColorNoiseEffect(b, 70); });
    auto colorPeer = [photo, dst, noise, rng] {
      rng->fill(*noise, cv::RNG::UNIFORM, -35, 35);
      cv::add(photo, *noise, *dst, cv::noArray(), CV_8U);
    };
    PeerSide("Color Noise 70", "OpenCV", colorPeer);
    velbench::AddCheck("Color Noise 70", [colorPeer, dst] {
      Note("not the same generator: the differences from the photo must be uniform over -35..34 on both sides");
      const std::string a = UniformNoise(Ours([](TBitmap* b) { ColorNoiseEffect(b, 70); }), -35, 34, false);
      colorPeer();
      const std::string b = UniformNoise(FromMat(*dst), -35, 34, false);
      return a.empty() ? (b.empty() ? "" : "OpenCV: " + b) : "ours: " + a;
    });
    auto three = std::make_shared<cv::Mat>();
    OursSide("Mono Noise 70", [](TBitmap* b) { MonoNoiseEffect(b, 70); });
    auto monoPeer = [photo, dst, noise1, three, rng] {
      rng->fill(*noise1, cv::RNG::UNIFORM, -35, 35);
      cv::Mat planes[3] = {*noise1, *noise1, *noise1};
      cv::merge(planes, 3, *three);
      cv::add(photo, *three, *dst, cv::noArray(), CV_8U);
    };
    PeerSide("Mono Noise 70", "OpenCV", monoPeer);
    velbench::AddCheck("Mono Noise 70", [monoPeer, dst] {
      Note("not the same generator: one uniform difference over -35..34 in all three channels, both sides");
      const std::string a = UniformNoise(Ours([](TBitmap* b) { MonoNoiseEffect(b, 70); }), -35, 34, true);
      monoPeer();
      const std::string b = UniformNoise(FromMat(*dst), -35, 34, true);
      return a.empty() ? (b.empty() ? "" : "OpenCV: " + b) : "ours: " + a;
    });
  }

  // Spray 7.
  OursSide("Spray 7", [](TBitmap* b) { SprayEffect(b, 7); });
  PillowSide("Spray 7", "img.effect_spread(7)");
  MagickSide("Spray 7", [](Magick::Image& m) { m.spread(7); });
  velbench::AddCheck("Spray 7", [] {
    Note("not the same draws: the share of sampled pixels whose colour is in the photo within 7 of them "
         "(ours chains in place, so a few come from further)");
    const double ours = FoundNearby(Ours([](TBitmap* b) { SprayEffect(b, 7); }), 7);
    Eval(Compile("out = img.effect_spread(7)\n"));
    const double pillow = FoundNearby(PillowOut(), 7);
    Magick::Image m = MagickPhoto();
    m.spread(7);
    const double magick = FoundNearby(FromMagick(m), 7);
    Note("ours " + std::to_string(ours) + ", Pillow " + std::to_string(pillow) + ", ImageMagick " + std::to_string(magick));
    return ours >= 0.9 && pillow >= 0.9 && magick >= 0.9 ? "" : "too few pixels from their window";
  });

  // Blur 1 and Softness 3: four corner taps, the outer product of two taps
  // across and two down. OpenCV is fastest with them as two passes of two
  // taps at distance 1 (sepFilter2D), and as the four taps at distance 3
  // (filter2D, which works only the kernel's non-zero taps).
  for (int a : {1, 3}) {
    const std::string c = a == 1 ? "Blur 1" : "Softness 3";
    auto k = std::make_shared<cv::Mat>(cv::Mat::zeros(2 * a + 1, 2 * a + 1, CV_32F));
    k->at<float>(0, 0) = k->at<float>(0, 2 * a) = k->at<float>(2 * a, 0) = k->at<float>(2 * a, 2 * a) = 0.25f;
    auto taps = std::make_shared<cv::Mat>(cv::Mat::zeros(1, 2 * a + 1, CV_32F));
    taps->at<float>(0) = taps->at<float>(2 * a) = 0.5f;
    auto smooth = [a, photo, k, taps](cv::Mat& out) {
      if (a == 1)
        cv::sepFilter2D(photo, out, -1, *taps, *taps, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
      else
        cv::filter2D(photo, out, -1, *k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    };
    OursSide(c, [a](TBitmap* b) { DiagonalSmoothEffect(b, a); });
    PeerSide(c, "OpenCV", [dst, smooth] { smooth(*dst); });
    velbench::AddCheck(c, [a, smooth] {
      Note("ours smooths in place (rows above already smoothed), the peer from the photo: mean difference under 2");
      const auto ours = Ours([a](TBitmap* b) { DiagonalSmoothEffect(b, a); });
      cv::Mat d;
      smooth(d);
      const double m = MeanAbs(ours, FromMat(d));
      Note("mean |ours - peer| " + std::to_string(m) + ", mean |ours - photo| " + std::to_string(MeanAbs(ours, Photo())));
      return m < 2 && MeanAbs(ours, Photo()) > 0.2 ? "" : "mean difference " + std::to_string(m);
    });
  }

  // Raindrops (210, 10): ours scatters, remap gathers through the same formulas.
  {
    auto mx = std::make_shared<cv::Mat>(H, W, CV_32FC1), my = std::make_shared<cv::Mat>(H, W, CV_32FC1);
    const int t = 210;
    const long double s = 10;
    for (int y = 0; y < H; ++y) {
      const long double yy = s * std::cos((y % t) / s);
      for (int x = 0; x < W; ++x) {
        const long double xx = -s * std::sin((x % t) / s);
        mx->at<float>(y, x) = float(std::nearbyint(std::fabs(x + xx - yy)));
        my->at<float>(y, x) = float(std::nearbyint(std::fabs(y + yy - xx)));
      }
    }
    OursSide("Raindrops 210 10", [](TBitmap* b) {
      static TBitmap d;
      RaindropsEffect(b, &d, 210, 10);
    });
    PeerSide("Raindrops 210 10", "OpenCV",
             [photo, dst, mx, my] { cv::remap(photo, *dst, *mx, *my, cv::INTER_NEAREST, cv::BORDER_REPLICATE); });
    velbench::AddCheck("Raindrops 210 10", [photo, mx, my] {
      Note("ours moves pixels forward, the peer pulls them back: both pictures take their colours from within 30 pixels");
      TBitmap d;
      Restore(Bitmap());
      RaindropsEffect(Bitmap(), &d, 210, 10);
      cv::Mat p;
      cv::remap(photo, p, *mx, *my, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
      const double ours = FoundNearby(PixelsOf(&d), 30), peer = FoundNearby(FromMat(p), 30);
      Note("found nearby: ours " + std::to_string(ours) + ", peer " + std::to_string(peer));
      return ours >= 0.99 && peer >= 0.99 ? "" : "colours from too far";
    });
  }

  // cairo's own 32-bit copy of the photograph, shared by the cairo sides.
  auto surface = std::shared_ptr<cairo_surface_t>(cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H),
                                                  cairo_surface_destroy);
  auto fillPhoto = [surface] {
    cairo_surface_flush(surface.get());
    uint8_t* d = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const uint8_t* s = Photo().data();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t* p = d + size_t(y) * stride + x * 4;
        const uint8_t* q = s + (size_t(y) * W + x) * 3;
        p[0] = q[0], p[1] = q[1], p[2] = q[2], p[3] = 255;
      }
    cairo_surface_mark_dirty(surface.get());
  };
  // The copy as blue, green, red rows.
  auto cairoRows = [surface] {
    std::vector<uint8_t> out(Bytes);
    const uint8_t* d = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) std::memcpy(&out[(size_t(y) * W + x) * 3], d + size_t(y) * stride + x * 4, 3);
    return out;
  };

  // Bevel: the "button" depth min(Round(W / 20), 255) and weight Round(W / 30).
  // Ours lays white at weight / 255 over the top and left bands and black
  // over the bottom and right ones; cairo fills the same two polygons with
  // the same colours over its copy, without antialiasing (the headline).
  // ImageMagick's raise, beside it, shades its bands its own way.
  {
    const int depth = std::min(Round(W / 20.0), 255), weight = Round(W / 30.0);
    auto cairoBevel = [surface, depth, weight] {
      const double D = depth;
      cairo_t* cr = cairo_create(surface.get());
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      cairo_move_to(cr, 0, 0);
      cairo_line_to(cr, W, 0);
      cairo_line_to(cr, W - D, D);
      cairo_line_to(cr, D, D);
      cairo_line_to(cr, D, H - D);
      cairo_line_to(cr, 0, H);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, 1, 1, 1, weight / 255.0);
      cairo_fill(cr);
      cairo_move_to(cr, W, 0);
      cairo_line_to(cr, W, H);
      cairo_line_to(cr, 0, H);
      cairo_line_to(cr, D, H - D);
      cairo_line_to(cr, W - D, H - D);
      cairo_line_to(cr, W - D, D);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, weight / 255.0);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface.get());
    };
    OursSide("Bevel", [depth, weight](TBitmap* b) { BevelEffect(b, uint8_t(depth), weight); });
    // Like ours, cairo goes on over its own result: the work is the same
    // whatever the pixels.
    PeerSide("Bevel", "cairo", cairoBevel);
    MagickSide("Bevel", [depth](Magick::Image& m) { m.raise(Magick::Geometry(depth, depth), true); });
    velbench::AddCheck("Bevel", [depth, weight, fillPhoto, cairoBevel, cairoRows] {
      Note("ImageMagick's bands have other shades: light top and left, dark bottom and right, middle unchanged");
      const std::string a = BevelBands(Ours([depth, weight](TBitmap* b) { BevelEffect(b, uint8_t(depth), weight); }),
                                       depth, "ours");
      if (!a.empty()) return a;
      fillPhoto();
      cairoBevel();
      const std::string c = BevelBands(cairoRows(), depth, "cairo");
      if (!c.empty()) return c;
      Magick::Image m = MagickPhoto();
      m.raise(Magick::Geometry(depth, depth), true);
      return BevelBands(FromMagick(m), depth, "ImageMagick");
    });
  }

  // Oval: magenta outside the inscribed ellipse; cairo fills the rectangle
  // minus the ellipse with the even-odd rule on its own 32-bit copy, without
  // antialiasing: each pixel takes the colour or keeps the photo by where
  // its centre lies, as ours does.
  {
    auto cairoOval = [surface] {
      cairo_t* cr = cairo_create(surface.get());
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_rectangle(cr, 0, 0, W, H);
      cairo_save(cr);
      cairo_translate(cr, W / 2.0, H / 2.0);
      cairo_scale(cr, W / 2.0, H / 2.0);
      cairo_new_sub_path(cr);
      cairo_arc(cr, 0, 0, 1, 0, 2 * Pi);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 1, 0, 1);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface.get());
    };
    OursSide("Oval", [](TBitmap* b) { OvalEffect(b, TColor(0xFF00FF)); });
    PeerSide("Oval", "cairo", cairoOval, fillPhoto);
    velbench::AddCheck("Oval", [surface, fillPhoto, cairoOval] {
      Note("every pixel the colour or the photo's, and equal but within a pixel of the outline, where cairo's "
           "curve (Bezier arcs within its tolerance) and ours (the exact ellipse) may put a centre on either side");
      const auto ours = Ours([](TBitmap* b) { OvalEffect(b, TColor(0xFF00FF)); });
      fillPhoto();
      cairoOval();
      const uint8_t* d = cairo_image_surface_get_data(surface.get());
      const int stride = cairo_image_surface_get_stride(surface.get());
      size_t differ = 0, near = 0, mixed = 0;
      const double a = W / 2.0, b = H / 2.0;
      const uint8_t magenta[3] = {255, 0, 255};
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const double u = (x + 0.5 - a) / a, v = (y + 0.5 - b) / b;
          const double r = std::sqrt(u * u + v * v);
          const uint8_t* p = d + size_t(y) * stride + x * 4;
          const bool same = std::memcmp(p, &ours[(size_t(y) * W + x) * 3], 3) == 0;
          // Whole pixels only: the colour or the photo's own, never a mix.
          mixed += std::memcmp(p, magenta, 3) != 0 && std::memcmp(p, &Photo()[(size_t(y) * W + x) * 3], 3) != 0;
          if (std::fabs(r - 1) * std::min(a, b) < 1)
            near += !same;
          else
            differ += !same;
        }
      Note(std::to_string(near) + " pixels within a pixel of the outline differ");
      if (mixed) return "cairo mixed " + std::to_string(mixed) + " pixels with the colour";
      return differ ? std::to_string(differ) + " pixels away from the outline differ" : "";
    });
  }

  // Mandelbrot at 65 iterations: ours marks the points that have not
  // escaped after 64 (count 65) black over the picture; Pillow's quality-65
  // picture is 0 there.
  OursSide("Mandelbrot 64", [](TBitmap* b) { MandelbrotOverlay(b, 64); });
  PillowSide("Mandelbrot 64", "Image.effect_mandelbrot((6000, 4000), (-2.0, -1.25, 1.25, 1.25), 65)");
  velbench::AddCheck("Mandelbrot 64", [] {
    Note("Pillow escapes at another radius: the interiors must agree on 99 % of the pixels");
    TBitmap fill;
    fill.SetSize(W, H);
    MandelbrotFill(&fill, 64);
    const auto ours = PixelsOf(&fill);
    Eval(Compile("out = Image.effect_mandelbrot((6000, 4000), (-2.0, -1.25, 1.25, 1.25), 65)\n"));
    const auto pillow = PillowOut();
    size_t agree = 0, inside = 0;
    for (size_t k = 0; k < size_t(W) * H; ++k) {
      const bool a = ours[k * 3] == 255, b = pillow[k * 3] == 0;
      agree += a == b;
      inside += a;
    }
    const double share = double(agree) / (double(W) * H);
    Note("agree on " + std::to_string(100 * share) + " %, ours inside " + std::to_string(100.0 * inside / (double(W) * H)) + " %");
    return share >= 0.99 ? "" : "interiors agree on " + std::to_string(100 * share) + " % only";
  });
}

}  // namespace effects_bench

int main(int argc, char** argv) {
  using namespace effects_bench;
  SetCommandLine(argc, argv);
  const std::string magick = velbench::StartMagick(argv[0]);
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  cv::setNumThreads(1);
  StartPython();
  RegisterAll();
  const int rc = velbench::Run(
      argc, argv,
      "one thread each side (OpenCV setNumThreads(1), libvips concurrency 1 and no cache, " + magick +
          ", Pillow and cairo single-threaded); warm memory; a 6000 x 4000 photograph, ours as 24-bit rows of a TBitmap, "
      "OpenCV a CV_8UC3 matrix and libvips a 3-band uchar image over the same bytes, Pillow an RGB image, "
      "ImageMagick 16 bits a sample, cairo a 32-bit xRGB copy; in-place sides restored with the timing paused");
  Py_Finalize();
  vips_shutdown();
  return rc;
}
