// The Image menu's pixel work on a 6000 x 4000 photograph held in a TBitmap32,
// beside peers doing the same work on the same ARGB bytes (blue, green, red,
// alpha in memory): libvips on a 4-band uchar image in memory (outputs
// written to memory, so its lazy pipeline does the work), Pillow embedded in
// this process on an "RGBA" image (an "RGBX" one for the resizes, as the
// photograph is opaque), OpenCV on a CV_8UC4 matrix. Every side runs on one
// thread.
//
// Quarter turns, flips, the crop and the canvas must give the very same
// bytes. Resampling maps differently (ours takes the corner pixel centres
// onto each other), so its check is a PSNR bound; perspective and free
// rotation are compared inside the mapped area.
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Ours first: glib (under libvips) defines TRUE and FALSE as macros.
#include "app/CropL.h"
#include "app/Holst_rasm.h"
#include "app/MGeom.h"
#include "app/MainUnit.h"
#include "app/Povorot.h"
#include "app/Velmora.h"
#include "app/Turns.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "bench/common/FlowerPhoto.h"
#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Blend.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

#include <vips/vips.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace image_menu_bench {

constexpr int W = 6000, H = 4000;
constexpr size_t Bytes = size_t(W) * H * 4;

// The photograph: a corpus picture enlarged to 6000 x 4000 (cubic), opaque,
// as blue, green, red, alpha bytes.
const std::vector<uint8_t>& Photo() { return velbench::FlowerPhoto6000x4000(); }

TBitmap32* PhotoBitmap() {
  static TBitmap32* b = [] {
    auto* bm = new TBitmap32();
    bm->SetSize(W, H);
    std::memcpy(bm->Bits(), Photo().data(), Bytes);
    return bm;
  }();
  return b;
}

struct Pic {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // BGRA
};

Pic Of(TBitmap32* b) {
  Pic p{b->Width(), b->Height(), {}};
  const auto* s = reinterpret_cast<const uint8_t*>(b->Bits());
  p.px.assign(s, s + size_t(p.w) * p.h * 4);
  return p;
}

using velbench::Note;

std::string Exact(const Pic& a, const Pic& b) {
  if (a.w != b.w || a.h != b.h)
    return "sizes differ: " + std::to_string(a.w) + "x" + std::to_string(a.h) + " vs " + std::to_string(b.w) + "x" +
           std::to_string(b.h);
  if (a.px.size() != b.px.size()) return "byte counts differ";
  size_t n = 0;
  for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
  return n ? std::to_string(n) + " bytes differ" : "";
}

// PSNR of the colour channels over the pixels where Inside says so.
double Psnr(const Pic& a, const Pic& b, const std::function<bool(int, int)>& Inside = nullptr) {
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      if (Inside && !Inside(x, y)) continue;
      const size_t k = (size_t(y) * a.w + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.px[k + c]) - double(b.px[k + c]);
        sum += d * d;
      }
      n += 3;
    }
  if (!n) return 0;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

using velbench::Register;

// ---------------------------------------------------------------------------
// Pillow inside this process

PyObject* Globals = nullptr;

void StartPython() {
  Globals = velbench::python::Start("photo_bgra", Photo().data(), Bytes,
                                    "from PIL import Image\n"
                                    "img = Image.frombytes('RGBA', (6000, 4000), photo_bgra, 'raw', 'BGRA')\n"
                                    // The photograph is opaque: an expert resizes it
                                    // as RGBX, without premultiplying the alpha.
                                    "imgx = Image.frombytes('RGBX', (6000, 4000), photo_bgra, 'raw', 'BGRX')\n"
                                    "layer = img.resize((3000, 2000), Image.BILINEAR)\n");
}

using velbench::python::Compile;
using velbench::python::Eval;

// Pillow's "out" as BGRA bytes.
Pic PillowOut(const std::string& expression) {
  Eval(Compile("out = " + expression + "\nout_bytes = out.tobytes('raw', 'BGRA')\nout_size = out.size\n"));
  PyObject* b = PyDict_GetItemString(Globals, "out_bytes");
  PyObject* s = PyDict_GetItemString(Globals, "out_size");
  Pic p;
  p.w = int(PyLong_AsLong(PyTuple_GetItem(s, 0)));
  p.h = int(PyLong_AsLong(PyTuple_GetItem(s, 1)));
  const auto* d = reinterpret_cast<const uint8_t*>(PyBytes_AsString(b));
  p.px.assign(d, d + PyBytes_Size(b));
  return p;
}

void PillowSide(const std::string& c, const std::string& expression, const std::string& side = "Pillow") {
  PyObject* code = Compile("out = " + expression + "\n");
  Register(c + "/" + side, [code](benchmark::State& st) {
    for (auto _ : st) Eval(code);
  });
}

// ---------------------------------------------------------------------------
// libvips

VipsImage* VipsPhoto() {
  static VipsImage* v = vips_image_new_from_memory(Photo().data(), Bytes, W, H, 4, VIPS_FORMAT_UCHAR);
  return v;
}

using VipsPipeline = std::function<VipsImage*(VipsImage*)>;

Pic VipsRun(const VipsPipeline& pipeline) {
  VipsImage* out = pipeline(VipsPhoto());
  Pic p;
  if (!out) {
    std::printf("libvips: %s\n", vips_error_buffer());
    vips_error_clear();
    return p;
  }
  size_t n = 0;
  void* mem = vips_image_write_to_memory(out, &n);
  p.w = vips_image_get_width(out);
  p.h = vips_image_get_height(out);
  p.px.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + n);
  g_free(mem);
  g_object_unref(out);
  return p;
}

void VipsSide(const std::string& c, VipsPipeline pipeline) {
  Register(c + "/libvips", [pipeline](benchmark::State& st) {
    for (auto _ : st) {
      VipsImage* out = pipeline(VipsPhoto());
      size_t n = 0;
      void* mem = vips_image_write_to_memory(out, &n);
      benchmark::DoNotOptimize(mem);
      g_free(mem);
      g_object_unref(out);
    }
  });
}

// ---------------------------------------------------------------------------
// Cases

void OursSide(const std::string& c, std::function<void(TBitmap32&)> f) {
  Register(c + "/ours", [f](benchmark::State& st) {
    TBitmap32 out;
    for (auto _ : st) f(out);
  });
}

Pic OursOut(const std::function<void(TBitmap32&)>& f) {
  TBitmap32 out;
  f(out);
  return Of(&out);
}

void Permutations() {
  struct Case {
    const char* Name;
    void (*Ours)(const TBitmap32&, TBitmap32&);
    const char* Pillow;
    VipsPipeline Vips;
  };
  const Case cases[] = {
      {"Rotate 90 CW", TurnClockwise, "img.transpose(Image.Transpose.ROTATE_270)",
       [](VipsImage* in) {
         VipsImage* o = nullptr;
         return vips_rot(in, &o, VIPS_ANGLE_D90, nullptr) ? nullptr : o;
       }},
      {"Rotate 90 CCW", TurnCounterClockwise, "img.transpose(Image.Transpose.ROTATE_90)",
       [](VipsImage* in) {
         VipsImage* o = nullptr;
         return vips_rot(in, &o, VIPS_ANGLE_D270, nullptr) ? nullptr : o;
       }},
      {"Rotate 180", TurnHalf, "img.transpose(Image.Transpose.ROTATE_180)",
       [](VipsImage* in) {
         VipsImage* o = nullptr;
         return vips_rot(in, &o, VIPS_ANGLE_D180, nullptr) ? nullptr : o;
       }},
      {"Mirror", FlipLeftRight, "img.transpose(Image.Transpose.FLIP_LEFT_RIGHT)",
       [](VipsImage* in) {
         VipsImage* o = nullptr;
         return vips_flip(in, &o, VIPS_DIRECTION_HORIZONTAL, nullptr) ? nullptr : o;
       }},
      {"Vertical", FlipTopBottom, "img.transpose(Image.Transpose.FLIP_TOP_BOTTOM)",
       [](VipsImage* in) {
         VipsImage* o = nullptr;
         return vips_flip(in, &o, VIPS_DIRECTION_VERTICAL, nullptr) ? nullptr : o;
       }},
  };
  for (const Case& c : cases) {
    auto turn = c.Ours;
    auto ours = [turn](TBitmap32& out) { turn(*PhotoBitmap(), out); };
    const std::string pillow = c.Pillow;
    const VipsPipeline vips = c.Vips;
    velbench::AddCheck(c.Name, [ours, pillow, vips] {
      const Pic o = OursOut(ours);
      std::string d = Exact(o, PillowOut(pillow));
      if (!d.empty()) return "Pillow: " + d;
      d = Exact(o, VipsRun(vips));
      return d.empty() ? d : "libvips: " + d;
    });
    OursSide(c.Name, ours);
    VipsSide(c.Name, vips);
    PillowSide(c.Name, pillow);
  }
}

void CropAndCanvas() {
  // The Crop dialog's starting rectangle, as its OK copies it.
  const int l = Round(W / 17.0), t = Round(H / 17.0), r = Round(W - W / 17.0), b = Round(H - H / 17.0);
  auto crop = [=](TBitmap32& out) {
    out.SetSize(r - l, b - t);
    BlockTransfer(&out, 0, 0, PhotoBitmap(), TRect(l, t, r, b), dmOpaque);
  };
  auto vcrop = [=](VipsImage* in) {
    VipsImage* o = nullptr;
    return vips_extract_area(in, &o, l, t, r - l, b - t, nullptr) ? nullptr : o;
  };
  const std::string pcrop = "img.crop((" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(r) +
                            ", " + std::to_string(b) + "))";
  velbench::AddCheck("Crop inset 1/17", [=] {
    const Pic o = OursOut(crop);
    std::string d = Exact(o, VipsRun(vcrop));
    if (!d.empty()) return "libvips: " + d;
    d = Exact(o, PillowOut(pcrop));
    return d.empty() ? d : "Pillow: " + d;
  });
  OursSide("Crop inset 1/17", crop);
  VipsSide("Crop inset 1/17", vcrop);
  PillowSide("Crop inset 1/17", pcrop);

  // Canvas Size to 7000 x 5000, centred, on the canvas colour: the
  // command's own placing, which writes each pixel of the canvas once.
  constexpr int CW = 7000, CH = 5000;
  constexpr TColor32 colour = 0xFF3366CCu;
  auto canvas = [](TBitmap32& out) {
    out.SetSizeForOverwrite(CW, CH);
    PlacePicture(out, *PhotoBitmap(), Round((CW - W) / 2.0), Round((CH - H) / 2.0), colour);
  };
  auto vcanvas = [](VipsImage* in) {
    VipsImage* o = nullptr;
    // Blue, green, red, alpha: the bands as they lie in memory.
    double bg[4] = {0xCC, 0x66, 0x33, 0xFF};
    VipsArrayDouble* background = vips_array_double_new(bg, 4);
    const int rc = vips_embed(in, &o, Round((CW - W) / 2.0), Round((CH - H) / 2.0), CW, CH, "extend",
                              VIPS_EXTEND_BACKGROUND, "background", background, nullptr);
    vips_area_unref(VIPS_AREA(background));
    return rc ? nullptr : o;
  };
  velbench::AddCheck("Canvas 7000x5000 centred", [=] { return Exact(OursOut(canvas), VipsRun(vcanvas)); });
  OursSide("Canvas 7000x5000 centred", canvas);
  VipsSide("Canvas 7000x5000 centred", vcanvas);
}

void Resampling() {
  struct Filter {
    const char* Name;
    TStretchFilter Ours;
    VipsKernel Vips;
    const char* Pillow;
    double MinPsnr;
  };
  const Filter filters[] = {{"nearest", sfNearest, VIPS_KERNEL_NEAREST, "Image.NEAREST", 30},
                            {"bilinear", sfLinear2, VIPS_KERNEL_LINEAR, "Image.BILINEAR", 38},
                            {"spline", sfSpline, VIPS_KERNEL_CUBIC, "Image.BICUBIC", 38}};
  const std::pair<int, int> sizes[] = {{3000, 2000}, {9000, 6000}};
  for (auto [nw, nh] : sizes)
    for (const Filter& f : filters) {
      const std::string c = "Image Size " + std::to_string(nw) + "x" + std::to_string(nh) + " " + f.Name;
      const TStretchFilter sf = f.Ours;
      auto ours = [=](TBitmap32& out) {
        out.SetSize(nw, nh);
        PhotoBitmap()->SetStretchFilter(sf);
        PhotoBitmap()->StretchDrawTo(&out, TRect(0, 0, nw, nh));
        PhotoBitmap()->SetStretchFilter(sfNearest);
      };
      const double scale = double(nw) / W;
      const VipsKernel k = f.Vips;
      auto vips = [=](VipsImage* in) {
        VipsImage* o = nullptr;
        return vips_resize(in, &o, scale, "kernel", k, nullptr) ? nullptr : o;
      };
      // Pillow resizes the opaque photograph as RGBX (its RGBA resize,
      // which premultiplies and divides back, is printed beside it).
      const std::string args = "((" + std::to_string(nw) + ", " + std::to_string(nh) + "), " + f.Pillow + ")";
      const std::string pillow = "imgx.resize" + args, pillowRgba = "img.resize" + args;
      const double min = f.MinPsnr;
      velbench::AddCheck(c, [=] {
        const Pic o = OursOut(ours);
        const double pv = Psnr(o, VipsRun(vips)), pp = Psnr(o, PillowOut(pillow + ".convert('RGBA')")),
                     pa = Psnr(o, PillowOut(pillowRgba));
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "PSNR against libvips %.1f dB, Pillow RGBX %.1f dB, Pillow RGBA %.1f dB (the mappings differ; at "
                      "least %.0f)",
                      pv, pp, pa, min);
        Note(buf);
        return pv >= min && pp >= min && pa >= min ? std::string() : std::string(buf);
      });
      OursSide(c, ours);
      VipsSide(c, vips);
      PillowSide(c, pillow, "Pillow RGBX");
      PillowSide(c, pillowRgba, "Pillow RGBA");
    }
}

// The keystone the perspective case maps the photograph onto.
constexpr float KX[4] = {600, 5400, 6000, 0}, KY[4] = {0, 0, 4000, 4000};

void Perspective() {
  const std::string c = "Perspective keystone bilinear";
  auto ours = [](TBitmap32& out) {
    out.SetSize(W, H);
    out.ClearWith(0x00FFFFFFu);
    TProjectiveTransformation t;
    t.SetSrcRect(TFloatRectRec{0, 0, float(W), float(H)});
    t.SetX0(KX[0]), t.SetY0(KY[0]), t.SetX1(KX[1]), t.SetY1(KY[1]);
    t.SetX2(KX[2]), t.SetY2(KY[2]), t.SetX3(KX[3]), t.SetY3(KY[3]);
    TBitmap32* src = PhotoBitmap();
    src->SetStretchFilter(sfLinear);
    src->SetDrawMode(dmBlend);
    TransformBitmap(&out, src, &t);
    src->SetDrawMode(dmOpaque);
    src->SetStretchFilter(sfNearest);
  };
  static cv::Mat homography = [] {
    const cv::Point2f from[4] = {{0, 0}, {float(W), 0}, {float(W), float(H)}, {0, float(H)}};
    const cv::Point2f to[4] = {{KX[0], KY[0]}, {KX[1], KY[1]}, {KX[2], KY[2]}, {KX[3], KY[3]}};
    return cv::getPerspectiveTransform(from, to);
  }();
  auto peer = [](cv::Mat& out) {
    const cv::Mat in(H, W, CV_8UC4, const_cast<uint8_t*>(Photo().data()));
    cv::warpPerspective(in, out, homography, cv::Size(W, H), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  };
  velbench::AddCheck(c, [=] {
    const Pic o = OursOut(ours);
    cv::Mat m(H, W, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    peer(m);
    // Inside the quadrilateral, 4 pixels clear of its edges.
    double sum = 0;
    size_t n = 0;
    for (int y = 4; y < H - 4; ++y) {
      const float f = float(y) / H;
      const float x0 = KX[0] + (KX[3] - KX[0]) * f + 4, x1 = KX[1] + (KX[2] - KX[1]) * f - 4;
      for (int x = int(std::ceil(x0)); x < int(x1); ++x) {
        const size_t k = (size_t(y) * W + x) * 4;
        for (int ch = 0; ch < 3; ++ch) sum += std::abs(int(o.px[k + ch]) - int(m.data[k + ch]));
        n += 3;
      }
    }
    const double mean = n ? sum / double(n) : 999;
    char buf[120];
    std::snprintf(buf, sizeof buf, "mean difference inside the quadrilateral %.3f levels (at most 2)", mean);
    Note(buf);
    return mean <= 2 ? std::string() : std::string(buf);
  });
  OursSide(c, ours);
  Register(c + "/OpenCV", [peer](benchmark::State& st) {
    cv::Mat out(H, W, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    for (auto _ : st) peer(out);
  });
}

void FreeRotation() {
  const std::string c = "Rotate layer 3000x2000 by 30 bilinear";
  static TBitmap32& layer = *[] {
    auto* b = new TBitmap32();
    b->SetSize(3000, 2000);
    PhotoBitmap()->SetStretchFilter(sfLinear);
    PhotoBitmap()->StretchDrawTo(b, TRect(0, 0, 3000, 2000));
    PhotoBitmap()->SetStretchFilter(sfNearest);
    return b;
  }();
  auto ours = [](TBitmap32& out) {
    out.Assign(&layer);
    TPovor::TurnPicture(&out, -30, true);
  };
  velbench::AddCheck(c, [=] {
    // Pillow turns the same layer (ours, handed over as bytes).
    const Pic src = Of(&layer);
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(src.px.data()), Py_ssize_t(src.px.size()));
    PyDict_SetItemString(Globals, "layer_bgra", bytes);
    Py_DECREF(bytes);
    Eval(Compile("layer = Image.frombytes('RGBA', (3000, 2000), layer_bgra, 'raw', 'BGRA')\n"));
    const Pic o = OursOut(ours);
    const Pic p = PillowOut("layer.rotate(30, Image.BILINEAR, expand=True)");
    char buf[200];
    if (std::abs(o.w - p.w) > 2 || std::abs(o.h - p.h) > 2) {
      std::snprintf(buf, sizeof buf, "sizes differ: %dx%d vs %dx%d", o.w, o.h, p.w, p.h);
      return std::string(buf);
    }
    // Compared where both are opaque, on the common top-left area.
    Pic a = o, b = p;
    const int w = std::min(o.w, p.w), h = std::min(o.h, p.h);
    auto inside = [&](int x, int y) {
      if (x >= w || y >= h) return false;
      return o.px[(size_t(y) * o.w + x) * 4 + 3] == 255 && p.px[(size_t(y) * p.w + x) * 4 + 3] == 255;
    };
    b.px.resize(size_t(o.w) * o.h * 4);
    for (int y = 0; y < h; ++y) std::memcpy(&b.px[size_t(y) * o.w * 4], &p.px[size_t(y) * p.w * 4], size_t(w) * 4);
    b.w = o.w, b.h = o.h;
    auto inner = [&](int x, int y) { return y < h && x < w && inside(x, y); };
    const double psnr = Psnr(a, b, inner);
    std::snprintf(buf, sizeof buf, "PSNR inside against Pillow %.1f dB (at least 30); sizes %dx%d and %dx%d", psnr, o.w,
                  o.h, p.w, p.h);
    Note(buf);
    return psnr >= 30 ? std::string() : std::string(buf);
  });
  OursSide(c, ours);
  PillowSide(c, "layer.rotate(30, Image.BILINEAR, expand=True)");
}

// ---------------------------------------------------------------------------
// What a user waits for

TMainForm* Window() {
  static TMainForm* form = [] {
    SetStateFolder(std::filesystem::temp_directory_path().string());
    StartVelmoraUnits();
    Application->Initialize();
    Application->ModalHandler = [](TModalRequest& r) {
      return r.Kind == mkMessageBox ? velbench::NoteBox(r, IDOK) : int32_t(mrCancel);
    };
    CreateVelmoraForms();
    MainForm->ImgView->Bitmap()->Assign(PhotoBitmap());
    MainForm->RenewUnframedPicture();
    return MainForm;
  }();
  return form;
}

// The Crop dialog opening on the photograph until its view is painted: the
// darkened copy, the scale, the crop layer and rubber band, the view drawn
// (nearest, as the view draws). The peer: a table lookup that darkens the
// photograph into the copy in one pass, a nearest resize to the view's
// size.
void CropOpening() {
  const std::string c = "Crop dialog opens on 24 MP";
  static TBitmap32& view = *new TBitmap32();
  auto open = [] {
    Window();
    CropLa->FormActivate(nullptr);
  };
  auto paintAndClose = [] {
    const TRect vr = CropLa->Cropos->GetViewportRect();
    view.SetSize(vr.Right - vr.Left, vr.Bottom - vr.Top);
    CropLa->Cropos->PaintTo(&view, TRect(0, 0, view.Width(), view.Height()));
    TCloseAction a = caHide;
    CropLa->FormClose(nullptr, a);
  };
  auto ours = [open, paintAndClose] {
    open();
    paintAndClose();
  };
  auto peer = [](cv::Mat& copy, cv::Mat& lut, cv::Mat& shown) {
    const cv::Mat in(H, W, CV_8UC4, const_cast<uint8_t*>(Photo().data()));
    cv::LUT(in, lut, copy);
    const double s = std::min(577.0 / W, 401.0 / H) / 1.1;
    cv::resize(copy, shown, cv::Size(int(W * s), int(H * s)), 0, 0, cv::INTER_NEAREST);
  };
  // Blue, green and red darkened by v - floor(130 v / 255), as the dialog
  // darkens its copy. One table for all four channels is OpenCV's fast
  // path (a table per channel takes a slower one); it darkens the alpha
  // too, which the view does not show, at the same cost per byte.
  static cv::Mat lut = [] {
    cv::Mat t(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) t.at<uint8_t>(v) = uint8_t(std::clamp(v - 130 * v / 255, 0, 255));
    return t;
  }();
  velbench::AddCheck(c, [open, paintAndClose, peer] {
    open();
    // The darkened copy the view shows, against the peer's.
    cv::Mat copy, shown;
    peer(copy, lut, shown);
    Pic dark = Of(CropLa->Cropos->Bitmap());
    Pic theirs{copy.cols, copy.rows, std::vector<uint8_t>(copy.data, copy.data + copy.total() * 4)};
    paintAndClose();
    // Blue, green and red compared; the alpha the peer's one table darkens.
    for (Pic* p : {&dark, &theirs})
      for (size_t i = 3; i < p->px.size(); i += 4) p->px[i] = 0;
    const std::string d = Exact(dark, theirs);
    if (!d.empty()) return "the darkened copy: " + d;
    // The view shows the darkened photo: its middle pixel is darker than
    // the photo's own there, not black.
    const TColor32 p = view.GetPixel(view.Width() / 2, view.Height() / 2);
    const uint32_t s = RedComponent(p) + GreenComponent(p) + BlueComponent(p);
    if (view.Empty() || s == 0) return std::string("the view is empty or black");
    Note("the darkened copies are equal in blue, green and red; the views are not compared: ours adds the crop "
         "rectangle and its grips");
    return std::string();
  });
  Register(c + "/ours", [ours](benchmark::State& st) {
    for (auto _ : st) ours();
  });
  Register(c + "/OpenCV", [peer](benchmark::State& st) {
    cv::Mat copy, shown;
    for (auto _ : st) peer(copy, lut, shown);
  });
}

// One step of a corner drag in the Geometry tool on the photograph: the
// checkerboard and the preview-sized picture mapped through the corners.
// The peer maps the same preview-sized picture with warpPerspective.
void GeometryDrag() {
  const std::string c = "Geometry corner drag step";
  static bool opened = false;
  auto open = [] {
    if (opened) return;
    opened = true;
    Window();
    ProGeomo->FormActivate(nullptr);
  };
  static int step = 0;
  auto ours = [open] {
    open();
    ProGeomo->X[1] += (step++ & 1) ? 1 : -1;
    ProGeomo->Redraw();
  };
  auto peer = [open](cv::Mat& out) {
    open();
    TBitmap32* pic = ProGeomo->Src->Bitmap();
    const cv::Mat in(pic->Height(), pic->Width(), CV_8UC4, pic->Bits());
    const float w = float(pic->Width() - 1), h = float(pic->Height() - 1);
    const cv::Point2f from[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const cv::Point2f to[4] = {{float(ProGeomo->X[0]), float(ProGeomo->Y[0])}, {float(ProGeomo->X[1]), float(ProGeomo->Y[1])},
                               {float(ProGeomo->X[2]), float(ProGeomo->Y[2])}, {float(ProGeomo->X[3]), float(ProGeomo->Y[3])}};
    cv::warpPerspective(in, out, cv::getPerspectiveTransform(from, to), cv::Size(528, 313), cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);
  };
  velbench::AddCheck(c, [ours] {
    ours();
    return ProGeomo->Src->Bitmap()->Empty() ? std::string("no preview") : std::string();
  });
  Register(c + "/ours", [ours](benchmark::State& st) {
    for (auto _ : st) ours();
  });
  Register(c + "/OpenCV", [peer](benchmark::State& st) {
    cv::Mat out(313, 528, CV_8UC4, cv::Scalar(127, 127, 127, 255));
    for (auto _ : st) peer(out);
  });
}

void RegisterAll() {
  CropOpening();
  GeometryDrag();
  Permutations();
  CropAndCanvas();
  Resampling();
  Perspective();
  FreeRotation();
}

}  // namespace image_menu_bench

int main(int argc, char** argv) {
  using namespace image_menu_bench;
  char name[] = "bench_image_menu";
  char* args[] = {name};
  SetCommandLine(1, args);
  SelectBlendRoutines();
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  cv::setNumThreads(1);
  StartPython();
  RegisterAll();
  Window();
  velbench::WatchApplication();
  // libvips and Pillow each win some cases: the faster of the two is the
  // headline of each.
  velbench::FastestPeerHeadline() = true;
  const int rc = velbench::Run(
      argc, argv,
      "one thread each side (OpenCV setNumThreads(1), libvips concurrency 1 and no cache, Pillow single-threaded); "
      "warm memory; a 6000 x 4000 photograph, ours a TBitmap32, libvips a 4-band uchar image over the same bytes, "
      "Pillow an RGBA image, OpenCV a CV_8UC4 matrix");
  Py_Finalize();
  vips_shutdown();
  return rc;
}
