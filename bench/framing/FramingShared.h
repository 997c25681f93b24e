#pragma once
// What the framing benchmark's case files share: the photograph decoded
// once for both sides, the peer's pixels as BGRA rows, the document with
// the photograph in a 1600 x 1000 canvas, the peer's picture scaled to fit
// that canvas by pixman, and the registration of a timed side.
#include <pixman.h>

#include <Magick++.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "bench/common/Compare.h"
#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Layers.h"
#include "platform/vcl/Forms.h"

namespace framing_bench {

struct Photo {
  Magick::Image Peer;
  TBitmap32 Ours;
};

// The corpus's largest photograph, 2000 x 1072, enlarged to 6000 x 4000
// by Magick++ (its default filter, the proportions not kept).
inline std::string CorpusPhoto() {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/xmp_test.jpg";
}

// The photograph decoded once; both sides start from its pixels.
inline Photo& Shared() {
  static Photo s;
  if (s.Ours.Empty()) {
    if (!std::filesystem::exists(CorpusPhoto()))
      throw std::runtime_error("The photograph the framing benchmark enlarges is missing: " + CorpusPhoto());
    // Its XMP packet draws a parser warning that every later operation on
    // the image would raise again: the peer's image is made anew from the
    // enlarged pixels.
    Magick::Image read;
    read.quiet(true);
    read.read(CorpusPhoto());
    read.resize(Magick::Geometry("6000x4000!"));
    const int w = int(read.columns()), h = int(read.rows());
    std::vector<uint8_t> bgr(size_t(w) * h * 3);
    read.write(0, 0, size_t(w), size_t(h), "BGR", Magick::CharPixel, bgr.data());
    read = Magick::Image();
    s.Peer.read(size_t(w), size_t(h), "BGR", Magick::CharPixel, bgr.data());
    s.Peer.type(Magick::TrueColorType);
    s.Ours.SetSize(w, h);
    s.Peer.write(0, 0, size_t(w), size_t(h), "BGRA", Magick::CharPixel, s.Ours.Bits());
    for (int i = 0; i < w * h; ++i) s.Ours.Bits()[i] |= 0xFF000000u;
  }
  return s;
}

inline std::vector<uint8_t> Bgra(Magick::Image& Img) {
  std::vector<uint8_t> out(Img.columns() * Img.rows() * 4);
  Img.write(0, 0, Img.columns(), Img.rows(), "BGRA", Magick::CharPixel, out.data());
  return out;
}

// Sets S (Sw x Sh) to be read bilinearly, edges padded, onto a Dw x Dh
// target at the source points ours reads: x * ((Sw - 1) << 16) / Dw for
// column x (rows alike). pixman samples at M * (x + 0.5) - 0.5, so the
// transform holds that step with the half pixel taken back.
inline void ReadAsOursBilinear(pixman_image_t* S, int Sw, int Sh, int Dw, int Dh) {
  const pixman_fixed_t kx = pixman_fixed_t((int64_t(Sw - 1) << 16) / Dw);
  const pixman_fixed_t ky = pixman_fixed_t((int64_t(Sh - 1) << 16) / Dh);
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  m.matrix[0][0] = kx;
  m.matrix[0][2] = pixman_fixed_1 / 2 - kx / 2;
  m.matrix[1][1] = ky;
  m.matrix[1][2] = pixman_fixed_1 / 2 - ky / 2;
  pixman_image_set_transform(S, &m);
  pixman_image_set_filter(S, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(S, PIXMAN_REPEAT_PAD);
}

constexpr int kCanvasW = 1600, kCanvasH = 1000;

// A picture of W x H (Src, 32-bit rows) scaled to fit the canvas as ours is
// (the scale of Fit To Window), nearest pixel, into a canvas-sized buffer.
inline void PixmanFit(uint32_t* Src, int w, int h, std::vector<uint32_t>& Out) {
  double s = double(w) / h >= double(kCanvasW) / kCanvasH ? double(kCanvasW) / w : double(kCanvasH) / h;
  s /= 1.1;
  Out.assign(size_t(kCanvasW) * kCanvasH, 0);
  pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, Src, w * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_a8r8g8b8, kCanvasW, kCanvasH, Out.data(), kCanvasW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / s), pixman_double_to_fixed(1 / s));
  pixman_image_set_transform(si, &t);
  pixman_image_set_filter(si, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, 0, 0, std::min(kCanvasW, int(w * s)),
                           std::min(kCanvasH, int(h * s)));
  pixman_image_unref(si);
  pixman_image_unref(di);
}

// The peer's Magick++ picture, its pixels read out, scaled to fit the canvas.
inline void PixmanFit(Magick::Image& Img, std::vector<uint32_t>& Out) {
  const int w = int(Img.columns()), h = int(Img.rows());
  static std::vector<uint32_t> src;
  src.resize(size_t(w) * h);
  Img.write(0, 0, size_t(w), size_t(h), "BGRA", Magick::CharPixel, src.data());
  PixmanFit(src.data(), w, h, Out);
}

// The document: the photograph (or another) as background and unframed
// picture, the canvas 1600 x 1000.
inline void LoadDocument(Photo& p = Shared()) {
  TMainForm* f = MainForm;
  // The layers go with the selection: a command after a layer tool must
  // not find the freed frame layer still selected.
  f->SelectLayer(nullptr);
  f->ImgView->Layers()->Clear();
  f->FramingMarker.clear();
  f->ImgView->Bitmap()->Assign(&p.Ours);
  f->UnframedPicture->Assign(&p.Ours);
  f->SidePanel->SetVisible(false);
  f->SidePanel2->SetVisible(false);
  const TRect r = f->ImgView->GetViewportRect();
  f->SetClientWidth(f->ClientWidth() + kCanvasW - r.Width());
  f->SetClientHeight(f->ClientHeight() + kCanvasH - r.Height());
  Application->ProcessMessages();
}

}  // namespace framing_bench

namespace layerframes_bench {
// The frame, mask and vector frame files the layer-frame cases choose, and
// the peers building those frames on the photograph (layerframes_bench.cpp).
std::string FramePath();
std::string MaskPath();
std::string VectorPath();
void VipsFrame(std::vector<uint8_t>& Out, std::vector<uint8_t>* Alpha = nullptr);
Magick::Image MagickMasks();
std::string CairoFrame(int W, int H, std::vector<uint32_t>& Out, uint32_t Clear = 0x00FFFFFFu);
}  // namespace layerframes_bench

namespace border_bench {
// Magick++'s Simple Borders: the inner border, then the fill (border_bench.cpp).
Magick::Image PeerSolid(const Magick::Image& P);
}  // namespace border_bench

namespace framing_bench {

// Registers one side of a case, timed in milliseconds of real time; its CPU
// time is the whole process's, so work on other threads (ours or a peer's)
// counts on both sides.
inline void RegisterTimed(const std::string& Name, std::function<void(benchmark::State&)> F) {
  velbench::Register(Name, std::move(F), 0.5);
}

// The same for a side whose one run may be longer than half a second: it
// runs Iterations times a repetition, so that a repetition is never a
// single run.
inline void RegisterTimedRuns(const std::string& Name, std::function<void(benchmark::State&)> F, int Iterations) {
  velbench::Register(Name, std::move(F), 0.5, Iterations);
}

}  // namespace framing_bench
