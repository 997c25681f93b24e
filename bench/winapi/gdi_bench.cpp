// Transfers on a 1920x1080 32-bit DIB: BitBlt SRCCOPY beside a plain memcpy
// of the same buffers (the floor), and StretchBlt in the colour-on-colour
// and halftone modes beside pixman scaling the same buffers: nearest
// sampling for colour-on-colour and for enlarging halftone, and for
// shrinking halftone the mean of each destination pixel's footprint. At
// exactly half the size that footprint is two by two pixels, whose mean is
// pixman's bilinear filter sampled at their common corner (its fast path);
// other reductions take a box filter as wide as the reduction. Before the
// timing each case's output is compared with the peer's.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/Compare.h"
#include "bench/winapi/BenchDib.h"
#include "platform/winapi/Windows.h"

namespace gdi_bench {

constexpr int kW = 1920, kH = 1080;

// ---------------------------------------------------------------------------
// Plain copy

void CopyOurs(Dib& dst, Dib& src) { BitBlt(dst.Dc, 0, 0, kW, kH, src.Dc, 0, 0, SRCCOPY); }

void BM_Memcpy(benchmark::State& state) {
  Dib src(kW, kH), dst(kW, kH);
  for (auto _ : state) {
    std::memcpy(dst.Bits, src.Bits, src.Bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.Bytes()));
}

void BM_BitBltSrcCopy(benchmark::State& state) {
  Dib src(kW, kH), dst(kW, kH);
  for (auto _ : state) {
    CopyOurs(dst, src);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.Bytes()));
}

// The copy holds memcpy's bytes, all four of every pixel.
std::string CheckCopy() {
  Dib src(kW, kH), ours(kW, kH), floor(kW, kH);
  std::memset(ours.Bits, 0, ours.Bytes());
  CopyOurs(ours, src);
  std::memcpy(floor.Bits, src.Bits, src.Bytes());
  size_t differ = 0;
  for (size_t i = 0; i < ours.Bytes(); ++i) differ += ours.Bits[i] != floor.Bits[i];
  return differ ? std::to_string(differ) + " bytes differ from memcpy's" : std::string();
}

// ---------------------------------------------------------------------------
// Stretches. The destination is a percentage of the source: 50 shrinks
// 1920x1080 to 960x540, 150 enlarges 1280x720 to 1920x1080.

struct Stretch {
  int Sw, Sh, Dw, Dh;
  explicit Stretch(int pct)
      : Sw(pct > 100 ? kW * 100 / pct : kW), Sh(pct > 100 ? kH * 100 / pct : kH),
        Dw(pct > 100 ? kW : kW * pct / 100), Dh(pct > 100 ? kH : kH * pct / 100) {}
  bool Averages(int mode) const { return mode == HALFTONE && Dw < Sw; }
  // Each destination pixel covers two by two source pixels.
  bool Halves() const { return Sw == 2 * Dw && Sh == 2 * Dh; }
};

// How pixman makes a case's pixels: the nearest sample, the bilinear filter
// (the mean of the two by two pixels around its sample point, which at half
// the size is a destination pixel's whole footprint), or a separable box
// convolution as wide as the reduction.
enum class PixmanFilter { Nearest, Bilinear, Box };

PixmanFilter FilterFor(const Stretch& s, int mode) {
  if (!s.Averages(mode)) return PixmanFilter::Nearest;
  return s.Halves() ? PixmanFilter::Bilinear : PixmanFilter::Box;
}

const char* PeerName(PixmanFilter f) {
  return f == PixmanFilter::Nearest ? "pixman nearest" : f == PixmanFilter::Bilinear ? "pixman bilinear" : "pixman box";
}

void StretchOurs(Dib& dst, Dib& src, int mode) {
  SetStretchBltMode(dst.Dc, mode);
  StretchBlt(dst.Dc, 0, 0, dst.W, dst.H, src.Dc, 0, 0, src.W, src.H, SRCCOPY);
}

// pixman images over the two DIBs' pixels, with the transform and filter
// of the mode. Nudge moves the sample points by the smallest fixed-point
// step to the right and down (see CheckStretch).
struct PixmanStretch {
  pixman_image_t *Src, *Dst;
  PixmanStretch(Dib& dst, Dib& src, PixmanFilter filter, bool nudge = false) {
    Src = pixman_image_create_bits(PIXMAN_x8r8g8b8, src.W, src.H, reinterpret_cast<uint32_t*>(src.Bits), src.W * 4);
    Dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, dst.W, dst.H, reinterpret_cast<uint32_t*>(dst.Bits), dst.W * 4);
    const double sx = double(src.W) / dst.W, sy = double(src.H) / dst.H;
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    if (nudge) t.matrix[0][2] = t.matrix[1][2] = pixman_fixed_e;
    pixman_image_set_transform(Src, &t);
    if (filter == PixmanFilter::Bilinear) {
      // The sample point of destination pixel x is source 2x + 1, the
      // corner its four source pixels share: each weighs one half by one
      // half, and the whole image lies inside the source, so pixman takes
      // its scaled bilinear fast path.
      pixman_image_set_filter(Src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    } else if (filter == PixmanFilter::Box) {
      int n = 0;
      pixman_fixed_t* params = pixman_filter_create_separable_convolution(
          &n, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
          PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
      pixman_image_set_filter(Src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
      std::free(params);
    } else {
      pixman_image_set_filter(Src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
  }
  ~PixmanStretch() {
    pixman_image_unref(Src);
    pixman_image_unref(Dst);
  }
  void Draw(int w, int h) { pixman_image_composite32(PIXMAN_OP_SRC, Src, nullptr, Dst, 0, 0, 0, 0, 0, 0, w, h); }
};

void StretchCase(benchmark::State& state, int mode, int pct) {
  const Stretch s(pct);
  Dib src(s.Sw, s.Sh), dst(s.Dw, s.Dh);
  for (auto _ : state) {
    StretchOurs(dst, src, mode);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.Dw * s.Dh);
}

void PixmanCase(benchmark::State& state, int mode, int pct) {
  const Stretch s(pct);
  Dib src(s.Sw, s.Sh), dst(s.Dw, s.Dh);
  PixmanStretch p(dst, src, FilterFor(s, mode));
  for (auto _ : state) {
    p.Draw(s.Dw, s.Dh);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * s.Dw * s.Dh);
}

// Ours against pixman on blue, green and red (the fourth byte is padding
// to pixman's x8r8g8b8); the values may differ by one where the two round a
// mean differently. When a nearest sample point falls exactly on the edge
// between two source pixels (every pixel at 50 %), ours takes the pixel
// after the edge and pixman the one before: the plain comparison's count
// is printed with that reason, and the check compares with pixman's sample
// points nudged past the edge, where the two rules agree.
std::string CheckStretch(int pct, int mode) {
  const Stretch s(pct);
  Dib src(s.Sw, s.Sh), ours(s.Dw, s.Dh), peer(s.Dw, s.Dh);
  StretchOurs(ours, src, mode);
  auto compare = [&](bool nudge, size_t& differ, size_t& far) {
    PixmanStretch p(peer, src, FilterFor(s, mode), nudge);
    p.Draw(s.Dw, s.Dh);
    differ = far = 0;
    for (size_t i = 0; i < ours.Bytes(); i += 4)
      for (size_t c = 0; c < 3; ++c) {
        const int d = std::abs(int(ours.Bits[i + c]) - int(peer.Bits[i + c]));
        differ += d != 0;
        far += d > 1;
      }
  };
  const char* what = mode == HALFTONE ? "halftone" : "colour on colour";
  const size_t values = ours.Bytes() / 4 * 3;
  size_t differ = 0, far = 0;
  compare(false, differ, far);
  if (!s.Averages(mode) && differ) {
    std::printf("  note: %d%% %s: %zu of %zu values differ from plain pixman nearest (samples on pixel edges: "
                "pixman takes the pixel before, ours the one after); compared with pixman's samples nudged past the "
                "edge\n",
                pct, what, differ, values);
    compare(true, differ, far);
  }
  std::printf("  note: %d%% %s: %zu of %zu values differ from pixman's, %zu by more than one (bound 0%s)\n", pct, what,
              differ, values, far, s.Averages(mode) ? "; means may round apart by one" : ", nearest must match");
  if (s.Averages(mode) ? far != 0 : differ != 0)
    return std::to_string(s.Averages(mode) ? far : differ) + " values differ beyond the bound";
  return {};
}

}  // namespace gdi_bench

void RegisterGdiComparisons() {
  using namespace gdi_bench;
  velbench::AddCheck("BitBlt SRCCOPY 1920x1080", CheckCopy);
  benchmark::RegisterBenchmark("BitBlt SRCCOPY 1920x1080/ours", BM_BitBltSrcCopy)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BitBlt SRCCOPY 1920x1080/memcpy", BM_Memcpy)->Unit(benchmark::kMicrosecond);
  for (int mode : {COLORONCOLOR, HALFTONE})
    for (int pct : {50, 150}) {
      const std::string name = std::string("StretchBlt ") + (mode == HALFTONE ? "HALFTONE " : "COLORONCOLOR ") +
                               std::to_string(pct) + "%";
      const std::string peer = PeerName(FilterFor(Stretch(pct), mode));
      velbench::AddCheck(name, [=] { return CheckStretch(pct, mode); });
      benchmark::RegisterBenchmark((name + "/ours").c_str(), StretchCase, mode, pct)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/" + peer).c_str(), PixmanCase, mode, pct)->Unit(benchmark::kMillisecond);
    }
}

void RegisterTextCases();
void RegisterFigureCases();

int main(int argc, char** argv) {
  RegisterGdiComparisons();
  RegisterTextCases();
  RegisterFigureCases();
  return velbench::Run(argc, argv,
                       "one thread; warm memory; top-down 32-bit DIB sections (b, g, r, x), pixman x8r8g8b8 over the "
                       "same buffers; text drawn on a white 1920x1080 DIB");
}
