// Frames laid over the 6000 x 4000 photograph as one blended layer:
//   simple_frame: Simple Frames with "oak-classic" (keyed by its centre
//     colour, laid stretched bilinearly over the photo), then the flattening
//     Save does, against pixman (the headline: the frame decoded by libpng,
//     keyed, and laid OVER the photo by one bilinear composite reading the
//     same source points) and libvips on one thread without its operation cache
//     (the frame file decoded in every run, as ours decodes it; the same
//     keying by band operations, a bilinear vips_affine reading the same
//     source points, the frame laid OVER the photo by vips_ifthenelse's
//     blend, written straight into the picture's blue, green, red and alpha
//     bytes):
//     the window equal to the photo on both sides, PSNR at least 35 dB
//     elsewhere;
//   masks: Masks with pattern 12 and the "oval" mask, then the flattening,
//     against pixman (the pattern tiled by PIXMAN_REPEAT_NORMAL OVER the
//     photo through the inverted mask's intensity as a8, scaled nearest by a
//     transform that reads the same source points): within 2 per channel;
//     and against Magick++ (the mask sampled, negated and copied into the
//     tiled pattern's opacity, then composited Over): PSNR at least 35 dB;
//   vector_frame: Vector Frames with "baroque-gold" on the landscape photo
//     and, turned, on the portrait one (render, key, black rule, layer),
//     against cairo filling the same records without antialiasing (the
//     records walked with libUEMF, cairo drawing what our metafile player
//     draws: polygons, ellipses, Bezier paths, rectangle gradient fills,
//     solid brushes, the picture's frame mapped onto the target, the turn
//     drawn by cairo's matrix; bench/common/MetafileCairo.h, which
//     bench/metafile shares), then the same key and black rule: an unknown
//     drawing record fails the check; at least 99 % of the pixels within 2
//     per channel (edge rules differ);
//   preview_simple_frame, preview_masks, preview_vector_frame: the dialog's
//     Preview to the view's back buffer repainted at fit in a 1600 x 1000
//     canvas, against the peer's same pixel work plus pixman scaling its
//     result to that size.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>
#include <png.h>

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
#include "app/Turns.h"
#include "app/Vector.h"
#include "bench/common/Compare.h"
#include "bench/common/MetafileCairo.h"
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
void VipsFrame(std::vector<uint8_t>& Out, std::vector<uint8_t>* Alpha) {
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
  // Over the opaque photograph, OVER is the frame's colour weighed by its
  // alpha against the photo's: libvips' blending choice between the two
  // pictures does that in bytes, where vips_composite2 goes through floats
  // and premultiplied colours (taking half again as long for the same
  // picture). The result's blue, green, red and an opaque alpha, our
  // picture's layout, are written straight into Out's bytes.
  VipsImage *weight = nullptr, *colour = nullptr, *blended = nullptr;
  vips_extract_band(photo, &base, 0, "n", 3, nullptr);
  vips_extract_band(scaled, &weight, 3, nullptr);
  vips_extract_band(scaled, &colour, 0, "n", 3, nullptr);
  if (vips_ifthenelse(weight, colour, base, &blended, "blend", TRUE, nullptr) ||
      vips_bandjoin_const1(blended, &out, 255, nullptr))
    vips_error_exit("the blend fails");
  Out.resize(VIPS_IMAGE_SIZEOF_IMAGE(out));
  VipsImage* target = vips_image_new_from_memory(Out.data(), Out.size(), out->Xsize, out->Ysize, 4, VIPS_FORMAT_UCHAR);
  if (out->Bands != 4 || out->BandFmt != VIPS_FORMAT_UCHAR || !target || vips_image_write(out, target))
    vips_error_exit("the result is not made");
  g_object_unref(target);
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
  for (VipsImage* i : {frame, rgb, eq, same, alpha, rgba, swapped, scaled, base, weight, colour, blended, out, photo})
    g_object_unref(i);
}

// The same frame by pixman, as an expert composes it: the frame file
// decoded by libpng (every run, as ours decodes it), keyed (the pixels of
// the centre's colour cleared, the rest opaque: premultiplied BGRA), and
// laid OVER a copy of the photograph by one bilinear composite whose
// transform reads source point x * (w - 1) / W for output column x, as ours
// does (pixman samples at M * (x + 0.5) - 0.5: the half pixel is taken back).
void PixmanFrame(std::vector<uint32_t>& Out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, FramePath().c_str())) {
    std::fprintf(stderr, "bench_framing: libpng cannot read the frame\n");
    std::exit(1);
  }
  img.format = PNG_FORMAT_BGRA;
  const int w = int(img.width), h = int(img.height);
  std::vector<uint32_t> frame(size_t(w) * h);
  if (!png_image_finish_read(&img, nullptr, frame.data(), w * 4, nullptr)) {
    std::fprintf(stderr, "bench_framing: libpng cannot decode the frame\n");
    std::exit(1);
  }
  const uint32_t key = frame[size_t(Round(h / 2.0)) * w + size_t(Round(w / 2.0))] & 0xFFFFFF;
  for (uint32_t& p : frame) p = (p & 0xFFFFFF) == key ? 0 : p | 0xFF000000;
  const int W = Shared().Ours.Width(), H = Shared().Ours.Height();
  Out.assign(Shared().Ours.Bits(), Shared().Ours.Bits() + size_t(W) * H);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, frame.data(), w * 4);
  const pixman_fixed_t kx = pixman_fixed_t((int64_t(w - 1) << 16) / W);
  const pixman_fixed_t ky = pixman_fixed_t((int64_t(h - 1) << 16) / H);
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  m.matrix[0][0] = kx;
  m.matrix[0][2] = pixman_fixed_1 / 2 - kx / 2;
  m.matrix[1][1] = ky;
  m.matrix[1][2] = pixman_fixed_1 / 2 - ky / 2;
  pixman_image_set_transform(src, &m);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, Out.data(), W * 4);
  pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
  pixman_image_unref(src);
  pixman_image_unref(dst);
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
  if (psnr < 35) return "the frame differs by more than 35 dB allows";
  // pixman's frame, the headline peer: the same window (the photo's pixels
  // where libvips's frame is clear) and the frame within 35 dB.
  std::vector<uint32_t> px;
  PixmanFrame(px);
  const auto* pm = reinterpret_cast<const uint8_t*>(px.data());
  size_t apart = 0;
  for (size_t i = 0; i < pixels; ++i) apart += alpha[i] == 0 && std::memcmp(pm + 4 * i, photo + 4 * i, 3) != 0;
  const double pp = Psnr(mine, pm, pixels, [&](size_t i) { return alpha[i] != 0; });
  std::printf("  pixman: %zu window pixels differing from the photo; frame PSNR %.1f dB (at least 35 asked)\n", apart,
              pp);
  if (apart) return "pixman's window differs";
  return pp >= 35 ? std::string() : "pixman's frame differs by more than 35 dB allows";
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

// --- vector_frame ------------------------------------------------------------------

std::string VectorPath() { return browserkit::BrowserFolder("Vector/Huge") + "baroque-gold.emf"; }

// The metafile's bytes, read once.
const std::vector<char>& VectorBytes() {
  static std::vector<char> bytes;
  if (bytes.empty()) {
    FILE* f = std::fopen(VectorPath().c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

// The peer's frame picture for a W x H background: the metafile filled by
// cairo (turned when the orientations differ), its centre colour made
// Clear (transparent white as ours, or 0 where pixman composites it,
// which reads premultiplied pixels), and when pixel (1, 1) is opaque black
// every opaque black made white. Out holds W x H BGRA pixels.
std::string CairoFrame(int W, int H, std::vector<uint32_t>& Out, uint32_t Clear) {
  const std::vector<char>& bytes = VectorBytes();
  if (bytes.size() < sizeof(U_EMRHEADER)) return "the metafile does not load";
  const auto* h = reinterpret_cast<const U_EMRHEADER*>(bytes.data());
  const double b = double(h->rclFrame.right - h->rclFrame.left) / (h->rclFrame.bottom - h->rclFrame.top);
  Out.resize(size_t(W) * H);
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(Out.data()), CAIRO_FORMAT_ARGB32, W, H, W * 4);
  velbench::metafile_cairo::EmfCairo player;
  const std::string err = player.Play(bytes, s, W, H, layerframe::TurnsFor(b, double(W) / H));
  cairo_surface_destroy(s);
  if (!err.empty()) return err;
  // The key and the black rule in one pass of plain selects, which the
  // compiler turns into vector code: the peer's part after the drawing is
  // written as fast as ours. Pixel (1, 1) is black after the key when it
  // was black and black is not the key.
  const uint32_t k = Out[size_t(Round(H / 2.0)) * W + size_t(Round(W / 2.0))];
  const uint32_t black = 0xFF000000u;
  const bool rule = W > 1 && H > 1 && Out[size_t(W) + 1] == black && k != black;
  const uint32_t blackTo = rule ? 0xFFFFFFFFu : black;
  uint32_t* px = Out.data();
  const size_t n = Out.size();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = px[i];
    px[i] = p == k ? Clear : p == black ? blackTo : p;
  }
  return {};
}

// The photograph turned to portrait, made once.
TBitmap32& PortraitPhoto() {
  static TBitmap32 p;
  if (p.Empty()) TurnClockwise(Shared().Ours, p);
  return p;
}

TBitmap32& VectorPhoto(bool Portrait) { return Portrait ? PortraitPhoto() : Shared().Ours; }

void PrepareVectora(bool Portrait) {
  LoadDocument();
  if (Portrait) {
    MainForm->ImgView->Bitmap()->Assign(&PortraitPhoto());
    MainForm->UnframedPicture->Assign(&PortraitPhoto());
  }
  if (Vectora->Visible()) Vectora->Close();
  Application->ProcessMessages();
  Vectora->S5->SetDown(true);
  Vectora->Dal->SetPosition(0);
  Vectora->Show();
  Application->ProcessMessages();
  Vectora->FView->SetSelectedFile(VectorPath());
  MainForm->N35Click(nullptr);  // Fit To Window
}

std::string SameVectorFrame(bool Portrait) {
  PrepareVectora(Portrait);
  if (Vectora->FView->SelectedFile() != VectorPath()) return "baroque-gold is not listed";
  Vectora->VectorFrame();
  auto* layer = dynamic_cast<TBitmapLayer*>(MainForm->SelectedLayer);
  if (!layer) return "no frame layer";
  TBitmap32* ours = layer->Bitmap();
  const TBitmap32& photo = VectorPhoto(Portrait);
  if (ours->Width() != photo.Width() || ours->Height() != photo.Height()) return "the frame is not the photo's size";
  std::vector<uint32_t> peer;
  const std::string err = CairoFrame(photo.Width(), photo.Height(), peer);
  if (!err.empty()) return err;
  const size_t pixels = peer.size();
  size_t beyond = 0, clear = 0;
  int worst = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t a = ours->Bits()[i], b = peer[i];
    clear += (a >> 24) == 0;
    int d = 0;
    if ((a >> 24) != (b >> 24))
      d = 255;
    else if (a >> 24)
      for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs(int(a >> sh & 0xFF) - int(b >> sh & 0xFF)));
    worst = std::max(worst, d);
    beyond += d > 2;
  }
  const double share = 100.0 * double(pixels - beyond) / double(pixels);
  std::printf("  %s: %.3f %% of the pixels within 2 (largest difference %d); %zu transparent in ours\n",
              Portrait ? "portrait" : "landscape", share, worst, clear);
  if (clear < pixels / 4) return "the window is too small: the key was missed";
  return share >= 99 ? std::string() : "fewer than 99 % of the pixels within 2";
}

// The peer's preview: the frame over the photograph by pixman, scaled to
// the canvas.
void CairoPreview(bool Portrait, std::vector<uint32_t>& Frame, std::vector<uint32_t>& Photo,
                  std::vector<uint32_t>& Shown) {
  TBitmap32& p = VectorPhoto(Portrait);
  const int W = p.Width(), H = p.Height();
  CairoFrame(W, H, Frame, 0);
  Photo.assign(p.Bits(), p.Bits() + size_t(W) * H);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, Frame.data(), W * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, Photo.data(), W * 4);
  pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  PixmanFit(Photo.data(), W, H, Shown);
}

void RegisterAll() {
  if (VIPS_INIT("bench_framing")) vips_error_exit("libvips does not start");
  vips_concurrency_set(1);
  // No operation cache: every run decodes the frame file and builds the
  // frame anew, as ours does, instead of taking the last run's results.
  vips_cache_set_max(0);
  const auto reg = RegisterTimed;
  velbench::AddCheck("simple_frame", SameSimpleFrame);
  reg("simple_frame/ours", [](benchmark::State& st) {
    PrepareLites();
    for (auto _ : st) OurFrame();
  });
  // The headline: pixman's one bilinear OVER; libvips's general affine beside.
  reg("simple_frame/pixman", [](benchmark::State& st) {
    std::vector<uint32_t> out;
    for (auto _ : st) PixmanFrame(out);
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
  reg("preview_simple_frame/pixman", [](benchmark::State& st) {
    std::vector<uint32_t> out, shown;
    for (auto _ : st) {
      PixmanFrame(out);
      PixmanFit(out.data(), Shared().Ours.Width(), Shared().Ours.Height(), shown);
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
  for (const bool portrait : {false, true}) {
    const std::string name = portrait ? "vector_frame_portrait" : "vector_frame";
    velbench::AddCheck(name, [portrait] { return SameVectorFrame(portrait); });
    reg(name + "/ours", [portrait](benchmark::State& st) {
      PrepareVectora(portrait);
      for (auto _ : st) Vectora->VectorFrame();
    });
    reg(name + "/cairo", [portrait](benchmark::State& st) {
      TBitmap32& p = VectorPhoto(portrait);
      std::vector<uint32_t> out;
      for (auto _ : st) CairoFrame(p.Width(), p.Height(), out);
    });
  }
  reg("preview_vector_frame/ours", [](benchmark::State& st) {
    PrepareVectora(false);
    for (auto _ : st) {
      Vectora->Button3Click(nullptr);
      MainForm->ImgView->Repaint();
    }
  });
  reg("preview_vector_frame/cairo pixman", [](benchmark::State& st) {
    std::vector<uint32_t> frame, photo, shown;
    for (auto _ : st) CairoPreview(false, frame, photo, shown);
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
