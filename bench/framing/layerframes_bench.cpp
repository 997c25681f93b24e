// Frames laid over the 6000 x 4000 photograph as one blended layer:
//   simple_frame: Simple Frames with "oak-classic" (keyed by its centre
//     colour, laid stretched bilinearly over the photo), then the flattening
//     Save does, against libvips on one thread (the same keying by band
//     operations, a bilinear vips_affine reading the same source points,
//     vips_composite2 OVER):
//     the window equal to the photo on both sides, PSNR at least 35 dB
//     elsewhere;
//   masks: Masks with pattern 12 and the "oval" mask, then the flattening,
//     against pixman (the pattern tiled by PIXMAN_REPEAT_NORMAL OVER the
//     photo through the inverted mask's intensity as a8, scaled nearest by a
//     transform that reads the same source points): within 2 per channel;
//     and against Magick++ (the mask sampled, negated and copied into the
//     tiled pattern's opacity, then composited Over): PSNR at least 35 dB;
//   preview_simple_frame, preview_masks: the dialog's Preview to the view's
//     back buffer repainted at fit in a 1600 x 1000 canvas, against the
//     peer's same pixel work plus pixman scaling its result to that size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <Magick++.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/BrowserKit.h"
#include "app/Lite.h"
#include "app/MainUnit.h"
#include "app/Masked.h"
#include "bench/common/Compare.h"
#include "bench/framing/FramingBench.h"
#include "bench/framing/FramingShared.h"
#include "platform/rtl/Math.h"

// After the framework's headers: glib defines TRUE and FALSE as macros.
#include <vips/vips.h>

namespace layerframes_bench {

using namespace framing_bench;

std::string FramePath() { return browserkit::BrowserFolder("Lite") + "oak-classic.png"; }
std::string MaskPath() { return browserkit::BrowserFolder("Masks") + "oval.png"; }
std::string PatternPath() { return framekit::PatternFile(12); }

// PSNR of the colour channels over the pixels where Use(i) holds.
template <class F>
double Psnr(const uint8_t* A, const uint8_t* B, size_t Pixels, F Use) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < Pixels; ++i) {
    if (!Use(i)) continue;
    for (size_t c = 0; c < 3; ++c) {
      const double d = double(A[4 * i + c]) - double(B[4 * i + c]);
      sum += d * d;
    }
    n += 3;
  }
  return n == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / std::max(sum / double(n), 1e-9));
}

// --- simple_frame ------------------------------------------------------------------

// The photograph as a libvips image over our pixels (BGRA in memory, read
// as RGB: the band order is swapped back at the end).
VipsImage* VipsPhoto() {
  TBitmap32& p = Shared().Ours;
  VipsImage* bgra = vips_image_new_from_memory(p.Bits(), size_t(p.Width()) * p.Height() * 4, p.Width(),
                                               p.Height(), 4, VIPS_FORMAT_UCHAR);
  return bgra;
}

// The peer's framed photo, BGRA rows of the photograph's size; Alpha gets
// the scaled frame's alpha when not null.
void VipsFrame(std::vector<uint8_t>& Out, std::vector<uint8_t>* Alpha = nullptr) {
  VipsImage* photo = VipsPhoto();
  VipsImage *frame = nullptr, *rgb = nullptr, *eq = nullptr, *same = nullptr, *alpha = nullptr, *rgba = nullptr,
            *scaled = nullptr, *base = nullptr, *out = nullptr;
  frame = vips_image_new_from_file(FramePath().c_str(), nullptr);
  if (!frame) vips_error_exit("the frame does not load");
  if (frame->Bands > 3)
    vips_extract_band(frame, &rgb, 0, "n", 3, nullptr);
  else
    rgb = (g_object_ref(frame), frame);
  // The key: the colour at (round(w / 2), round(h / 2)).
  double* c = nullptr;
  int n = 0;
  vips_getpoint(rgb, &c, &n, Round(rgb->Xsize / 2.0), Round(rgb->Ysize / 2.0), nullptr);
  vips_equal_const(rgb, &eq, c, n, nullptr);
  g_free(c);
  vips_bandbool(eq, &same, VIPS_OPERATION_BOOLEAN_AND, nullptr);
  vips_invert(same, &alpha, nullptr);
  vips_bandjoin2(rgb, alpha, &rgba, nullptr);
  // Our picture holds blue, green, red: the frame's bands go the same way.
  VipsImage* swapped = nullptr;
  {
    VipsImage* bands[4];
    for (int i = 0; i < 4; ++i) vips_extract_band(rgba, &bands[i], i == 3 ? 3 : 2 - i, nullptr);
    vips_bandjoin(bands, &swapped, 4, nullptr);
    for (VipsImage* b : bands) g_object_unref(b);
  }
  // Ours reads source point x * (w - 1) / W for output column x (and rows
  // alike): the affine transform holds the same scale. (vips_resize's linear
  // kernel reads other points, 31 dB apart on the frame's fine grain.)
  const double hs = double(photo->Xsize) / (swapped->Xsize - 1), vs = double(photo->Ysize) / (swapped->Ysize - 1);
  VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
  VipsArrayInt* area = vips_array_int_newv(4, 0, 0, photo->Xsize, photo->Ysize);
  if (vips_affine(swapped, &scaled, hs, 0, 0, vs, "interpolate", bilinear, "oarea", area, "extend", VIPS_EXTEND_COPY,
                  nullptr))
    vips_error_exit("the scaling fails");
  vips_area_unref(VIPS_AREA(area));
  g_object_unref(bilinear);
  vips_extract_band(photo, &base, 0, "n", 3, nullptr);
  if (vips_composite2(base, scaled, &out, VIPS_BLEND_MODE_OVER, "compositing_space", VIPS_INTERPRETATION_sRGB,
                      nullptr))
    vips_error_exit("the composite fails");
  VipsImage* cast = nullptr;
  vips_cast_uchar(out, &cast, nullptr);
  size_t size = 0;
  auto* mem = static_cast<uint8_t*>(vips_image_write_to_memory(cast, &size));
  if (!mem) vips_error_exit("the result is not made");
  const size_t pixels = size_t(photo->Xsize) * photo->Ysize;
  Out.resize(pixels * 4);
  const int bands = cast->Bands;
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(&Out[4 * i], mem + size_t(bands) * i, 3);
    Out[4 * i + 3] = 255;
  }
  g_free(mem);
  if (Alpha) {
    VipsImage* a = nullptr;
    vips_extract_band(scaled, &a, 3, nullptr);
    VipsImage* ac = nullptr;
    vips_cast_uchar(a, &ac, nullptr);
    size_t as = 0;
    auto* am = static_cast<uint8_t*>(vips_image_write_to_memory(ac, &as));
    Alpha->assign(am, am + as);
    g_free(am);
    g_object_unref(ac);
    g_object_unref(a);
  }
  for (VipsImage* i : {frame, rgb, eq, same, alpha, rgba, swapped, scaled, base, out, cast, photo}) g_object_unref(i);
}

void OurFrame() {
  Lites->Dal->SetPosition(0);
  Lites->LiteFrame();
  MainForm->FlattenPicture();
}

void PrepareLites() {
  LoadDocument();
  if (!Lites->Visible()) {
    Lites->Show();
    Application->ProcessMessages();
  }
  Lites->FView->SetSelectedFile(FramePath());
  MainForm->N35Click(nullptr);  // Fit To Window
}

std::string SameSimpleFrame() {
  PrepareLites();
  if (Lites->FView->SelectedFile() != FramePath()) return "oak-classic is not listed";
  OurFrame();
  std::vector<uint8_t> peer, alpha;
  VipsFrame(peer, &alpha);
  TBitmap32* ours = MainForm->FlattenedPicture.get();
  const size_t pixels = size_t(ours->Width()) * ours->Height();
  if (peer.size() != pixels * 4 || alpha.size() != pixels) return "the sizes differ";
  const auto* mine = reinterpret_cast<const uint8_t*>(ours->Bits());
  const auto* photo = reinterpret_cast<const uint8_t*>(Shared().Ours.Bits());
  size_t window = 0, differ = 0;
  for (size_t i = 0; i < pixels; ++i)
    if (alpha[i] == 0) {
      ++window;
      differ += std::memcmp(mine + 4 * i, photo + 4 * i, 3) != 0 || std::memcmp(peer.data() + 4 * i, photo + 4 * i, 3) != 0;
    }
  const double psnr = Psnr(mine, peer.data(), pixels, [&](size_t i) { return alpha[i] != 0; });
  std::printf("  window %zu pixels, %zu differing from the photo; frame PSNR %.1f dB (at least 35 asked)\n", window,
              differ, psnr);
  if (window < pixels / 4) return "the window is too small: the key was missed";
  if (differ) return "the window differs";
  return psnr >= 35 ? std::string() : "the frame differs by more than 35 dB allows";
}

// --- masks -------------------------------------------------------------------------

struct MaskInputs {
  TBitmap32 Pattern, Mask;
  std::vector<uint8_t> A8;  // the inverted mask's intensity, rows padded to 4
  int Stride = 0;
  static MaskInputs& Get() {
    static MaskInputs m;
    if (m.Pattern.Empty()) {
      m.Pattern.LoadFromFile(PatternPath());
      m.Pattern.ResetAlpha();
      m.Mask.LoadFromFile(MaskPath());
    }
    return m;
  }
};

// The peer's intensity of the inverted mask, as a8.
void MakeA8(MaskInputs& M) {
  const int w = M.Mask.Width(), h = M.Mask.Height();
  M.Stride = (w + 3) & ~3;
  M.A8.assign(size_t(M.Stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    const TColor32* s = M.Mask.PixelPtr(0, y);
    uint8_t* d = &M.A8[size_t(y) * M.Stride];
    for (int x = 0; x < w; ++x) {
      const uint32_t r = 255 - (s[x] >> 16 & 0xFF), g = 255 - (s[x] >> 8 & 0xFF), b = 255 - (s[x] & 0xFF);
      d[x] = uint8_t((r * 61 + g * 174 + b * 21) >> 8);
    }
  }
}

// The pattern OVER the photo through the mask: Out holds the photo's pixels
// on entry and the result on return.
void PixmanMasks(std::vector<uint32_t>& Out) {
  MaskInputs& m = MaskInputs::Get();
  MakeA8(m);
  const int W = Shared().Ours.Width(), H = Shared().Ours.Height();
  pixman_image_t* pat = pixman_image_create_bits(PIXMAN_a8r8g8b8, m.Pattern.Width(), m.Pattern.Height(),
                                                 reinterpret_cast<uint32_t*>(m.Pattern.Bits()), m.Pattern.Width() * 4);
  pixman_image_set_repeat(pat, PIXMAN_REPEAT_NORMAL);
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, m.Mask.Width(), m.Mask.Height(),
                                                  reinterpret_cast<uint32_t*>(m.A8.data()), m.Stride);
  // Ours reads column (x * ((w << 16) / W)) >> 16: the same 16.16 step, the
  // half-pixel centre taken back, one unit past pixman's floor of the point.
  const pixman_fixed_t kx = pixman_fixed_t((int64_t(m.Mask.Width()) << 16) / W);
  const pixman_fixed_t ky = pixman_fixed_t((int64_t(m.Mask.Height()) << 16) / H);
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = kx;
  t.matrix[0][2] = -kx / 2 + pixman_fixed_e;
  t.matrix[1][1] = ky;
  t.matrix[1][2] = -ky / 2 + pixman_fixed_e;
  pixman_image_set_transform(mask, &t);
  pixman_image_set_filter(mask, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, Out.data(), W * 4);
  pixman_image_composite32(PIXMAN_OP_OVER, pat, mask, dst, 0, 0, 0, 0, 0, 0, W, H);
  pixman_image_unref(pat);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
}

Magick::Image MagickMasks() {
  MaskInputs& m = MaskInputs::Get();
  Photo& p = Shared();
  static Magick::Image pattern, mask;
  if (!pattern.isValid()) {
    pattern.read(PatternPath());
    mask.read(MaskPath());
  }
  Magick::Image fill(Magick::Geometry(p.Peer.columns(), p.Peer.rows()), Magick::Color("black"));
  fill.texture(pattern);
  Magick::Image k(mask);
  k.matte(false);
  Magick::Geometry g(p.Peer.columns(), p.Peer.rows());
  g.aspect(true);
  k.sample(g);
  k.negate();
  fill.composite(k, 0, 0, Magick::CopyOpacityCompositeOp);
  Magick::Image out(p.Peer);
  out.composite(fill, 0, 0, Magick::OverCompositeOp);
  (void)m;
  return out;
}

void PrepareMaski() {
  LoadDocument();
  if (!Maski->Visible()) {
    Maski->Show();
    Application->ProcessMessages();
  }
  Maski->CheckBox1->SetChecked(true);
  Maski->ListView1->SetSelected(Maski->ListView1->Items()->Item(11));
  Maski->View->SetSelectedFile(MaskPath());
  MainForm->N35Click(nullptr);  // Fit To Window
}

void OurMasks() {
  Maski->Framo();
  MainForm->FlattenPicture();
}

std::string SameMasks() {
  PrepareMaski();
  if (Maski->View->SelectedFile() != MaskPath()) return "oval is not listed";
  OurMasks();
  TBitmap32* ours = MainForm->FlattenedPicture.get();
  const size_t pixels = size_t(ours->Width()) * ours->Height();
  std::vector<uint32_t> peer(Shared().Ours.Bits(), Shared().Ours.Bits() + pixels);
  PixmanMasks(peer);
  int worst = 0;
  size_t beyond = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (int sh = 0; sh < 24; sh += 8) {
      const int d = std::abs(int(ours->Bits()[i] >> sh & 0xFF) - int(peer[i] >> sh & 0xFF));
      worst = std::max(worst, d);
      beyond += d > 2;
    }
  Magick::Image magick = MagickMasks();
  const std::vector<uint8_t> theirs = Bgra(magick);
  const double psnr =
      Psnr(reinterpret_cast<const uint8_t*>(ours->Bits()), theirs.data(), pixels, [](size_t) { return true; });
  std::printf("  pixman: largest channel difference %d, %zu values beyond 2; Magick++: PSNR %.1f dB\n", worst,
              beyond, psnr);
  if (worst > 2) return "pixman's result differs by " + std::to_string(worst);
  return psnr >= 35 ? std::string() : "Magick++'s result differs by more than 35 dB allows";
}

void RegisterAll() {
  if (VIPS_INIT("bench_framing")) vips_error_exit("libvips does not start");
  vips_concurrency_set(1);
  const auto reg = RegisterTimed;
  velbench::AddCheck("simple_frame", SameSimpleFrame);
  reg("simple_frame/ours", [](benchmark::State& st) {
    PrepareLites();
    for (auto _ : st) OurFrame();
  });
  reg("simple_frame/libvips", [](benchmark::State& st) {
    std::vector<uint8_t> out;
    for (auto _ : st) VipsFrame(out);
  });
  velbench::AddCheck("masks", SameMasks);
  velbench::AddCheck("preview_simple_frame", [] {
    PrepareLites();
    return MainForm->ImgView->Bitmap()->Width() * MainForm->ImgView->Scale() <= kCanvasW ? std::string()
                                                                                          : "not fitted to the canvas";
  });
  reg("masks/ours", [](benchmark::State& st) {
    PrepareMaski();
    for (auto _ : st) OurMasks();
  });
  reg("masks/pixman", [](benchmark::State& st) {
    const size_t pixels = size_t(Shared().Ours.Width()) * Shared().Ours.Height();
    std::vector<uint32_t> out;
    for (auto _ : st) {
      out.assign(Shared().Ours.Bits(), Shared().Ours.Bits() + pixels);
      PixmanMasks(out);
    }
  });
  reg("masks/Magick++", [](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(MagickMasks());
  });
  reg("preview_simple_frame/ours", [](benchmark::State& st) {
    PrepareLites();
    for (auto _ : st) {
      Lites->Button3Click(nullptr);
      MainForm->ImgView->Repaint();
    }
  });
  reg("preview_simple_frame/libvips pixman", [](benchmark::State& st) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> shown;
    for (auto _ : st) {
      VipsFrame(out);
      PixmanFit(reinterpret_cast<uint32_t*>(out.data()), Shared().Ours.Width(), Shared().Ours.Height(), shown);
    }
  });
  reg("preview_masks/ours", [](benchmark::State& st) {
    PrepareMaski();
    for (auto _ : st) {
      Maski->Button3Click(nullptr);
      MainForm->ImgView->Repaint();
    }
  });
  reg("preview_masks/pixman", [](benchmark::State& st) {
    const size_t pixels = size_t(Shared().Ours.Width()) * Shared().Ours.Height();
    std::vector<uint32_t> out, shown;
    for (auto _ : st) {
      out.assign(Shared().Ours.Bits(), Shared().Ours.Bits() + pixels);
      PixmanMasks(out);
      PixmanFit(out.data(), Shared().Ours.Width(), Shared().Ours.Height(), shown);
    }
  });
}

}  // namespace layerframes_bench

void framing_bench::RegisterLayerFrameCases() { layerframes_bench::RegisterAll(); }
