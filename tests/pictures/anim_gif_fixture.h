#pragma once
// Small animated pictures built in code, and playing a picture into RGBA
// frames, for the painter, optimiser and corpus tests of the animating GIF
// class.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "pictures/AnimGIF.h"
#include "tests/support/TestImage.h"

namespace anim_gif_fixture {

using namespace AnimGIF;

// Colours of the global map, all on the 216-colour cube so that dithering
// keeps them.
inline const TColor kMap[] = {clBlack, clRed, clLime, clBlue, clWhite, clYellow, clAqua, clFuchsia};
enum { Black, Red, Lime, Blue, White, Yellow, Aqua, Fuchsia };

struct FrameSpec {
  uint8_t fill = Red;
  int delay = -1;  // -1: no control extension
  int disposal = 0;
  int transparent = -1;
  int left = 0, top = 0, w = 0, h = 0;  // w 0: the whole screen
  bool empty = false;
  int loops = -1;  // >= 0: a loop extension in front of this frame
};

// A picture of W x H with the eight colours as its global map.
inline std::unique_ptr<TGIFImage> Anim(int W, int H, const std::vector<FrameSpec>& frames) {
  auto gif = std::make_unique<TGIFImage>();
  for (TColor c : kMap) gif->GlobalColorMap()->Add(c);
  gif->Header()->Width = uint16_t(W);
  gif->Header()->Height = uint16_t(H);
  for (const FrameSpec& s : frames) {
    auto* f = new TGIFSubImage(gif.get());
    if (s.loops >= 0) {
      auto* loop = new TGIFAppExtNSLoop(f);
      loop->Loops = uint16_t(s.loops);
      f->Extensions()->Add(loop);
    }
    if (s.delay >= 0) {
      auto* g = new TGIFGraphicControlExtension(f);
      f->Extensions()->Add(g);
      g->SetDelay(uint16_t(s.delay));
      g->SetDisposal(uint8_t(s.disposal));
      if (s.transparent >= 0) {
        g->SetTransparentColorIndex(uint8_t(s.transparent));
        g->SetTransparent(true);
      }
    }
    if (!s.empty) {
      f->ChangeBounds(s.left, s.top, s.w ? s.w : W, s.w ? s.h : H);
      std::fill(f->Data(), f->Data() + f->DataSize(), s.fill);
    }
    gif->AddSubImage(f);
  }
  return gif;
}

// Whole-screen frames of colours 1, 2, ... with these delays (-1: no
// control extension).
inline std::vector<FrameSpec> Delays(const std::vector<int>& delays) {
  std::vector<FrameSpec> v;
  for (size_t i = 0; i < delays.size(); ++i) {
    FrameSpec s;
    s.fill = uint8_t(1 + i % 7);
    s.delay = delays[i];
    v.push_back(s);
  }
  return v;
}

inline std::unique_ptr<TBitmap> Target(int W, int H, TColor c) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(W, H);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(TRect{0, 0, W, H});
  return b;
}

inline vtest::RgbaImage ToRgba(TBitmap* b) {
  vtest::RgbaImage img(b->Width(), b->Height());
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const uint32_t c = b->Image().PixelBGRA(x, y);
      uint8_t* p = &img.Pixels[(size_t(y) * size_t(b->Width()) + size_t(x)) * 4];
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 255;
    }
  return img;
}

// Every frame the picture shows when an unthreaded painter plays it once,
// transparent, onto a bitmap of one colour (the picture draws undithered).
inline std::vector<vtest::RgbaImage> PlayFrames(TGIFImage* gif, TColor Background) {
  const TGIFDrawOptions opts = GIFDrawBit(gdoAnimate) | GIFDrawBit(gdoTransparent);
  gif->SetDrawOptions(opts);
  gif->AnimationSpeed = 100;
  auto target = Target(gif->Width(), gif->Height(), Background);
  std::vector<vtest::RgbaImage> frames;
  TBitmap* t = target.get();
  gif->OnFramePainted = [&frames, t](TObject*) { frames.push_back(ToRgba(t)); };
  gif->CreatePainter(nullptr, target->Canvas(), opts, TRect{0, 0, gif->Width(), gif->Height()});
  gif->OnFramePainted = nullptr;
  return frames;
}

// The pictures shown, a picture repeated by the next frame counted once
// (the optimiser drops frames that change nothing).
inline std::vector<vtest::RgbaImage> Distinct(const std::vector<vtest::RgbaImage>& frames) {
  std::vector<vtest::RgbaImage> out;
  for (const vtest::RgbaImage& f : frames)
    if (out.empty() || out.back().Pixels != f.Pixels) out.push_back(f);
  return out;
}

// Runs the GUI thread's synchronised work until Done (or 10 s of real time).
inline bool PumpUntil(const std::function<bool()>& Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    CheckSynchronize(2);
  }
  return true;
}

inline void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) CheckSynchronize(2);
}

}  // namespace anim_gif_fixture
