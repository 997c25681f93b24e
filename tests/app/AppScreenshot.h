#pragma once
// A picture of a form as the screen shows it: the form's own painted window
// with each visible child window's pixels laid over it, parents first.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"
#include "tests/support/TestImage.h"

namespace apptest {

inline void LayChildren(TWinControl* Parent, const RECT& Top, vtest::RgbaImage& Out) {
  for (int32_t i = 0; i < Parent->ControlCount(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(Parent->Controls(i));
    if (!w || !w->Visible() || !w->HandleAllocated()) continue;
    int cw = 0, ch = 0;
    const uint32_t* px = GetWindowPixels(w->Handle(), &cw, &ch);
    RECT r;
    GetWindowRect(w->Handle(), &r);
    if (px) {
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          const int X = r.Left - Top.Left + x, Y = r.Top - Top.Top + y;
          if (X < 0 || Y < 0 || X >= Out.Width || Y >= Out.Height) continue;
          const uint32_t c = px[size_t(y) * size_t(cw) + size_t(x)];
          uint8_t* p = Out.Pixel(X, Y);
          p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = 255;
        }
    }
    LayChildren(w, Top, Out);
  }
}

inline vtest::RgbaImage FormPicture(TCustomForm* Form) {
  Form->Repaint();
  Application->ProcessMessages();
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(Form->Handle(), &w, &h);
  vtest::RgbaImage out(w, h);
  if (!px) return out;
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = &out.Pixels[size_t(i) * 4];
    p[0] = uint8_t(px[i] >> 16), p[1] = uint8_t(px[i] >> 8), p[2] = uint8_t(px[i]), p[3] = 255;
  }
  RECT top;
  GetWindowRect(Form->Handle(), &top);
  LayChildren(Form, top, out);
  return out;
}

// Left beside Right, tops aligned, on grey.
inline vtest::RgbaImage Beside(const vtest::RgbaImage& Left, const vtest::RgbaImage& Right) {
  vtest::RgbaImage out(Left.Width + 8 + Right.Width, std::max(Left.Height, Right.Height));
  for (size_t i = 0; i < out.Pixels.size(); ++i) out.Pixels[i] = i % 4 == 3 ? 255 : 0x60;
  for (int y = 0; y < Left.Height; ++y) std::memcpy(out.Pixel(0, y), Left.Pixel(0, y), size_t(Left.Width) * 4);
  for (int y = 0; y < Right.Height; ++y)
    std::memcpy(out.Pixel(Left.Width + 8, y), Right.Pixel(0, y), size_t(Right.Width) * 4);
  return out;
}

}  // namespace apptest
