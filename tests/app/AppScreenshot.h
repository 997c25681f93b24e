#pragma once
// A picture of a form as the screen shows it: the form's own painted window
// with each visible child window's pixels laid over it, parents first, each
// cut off at its parent's client edge.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/winapi/WinScreen.h"
#include "platform/winapi/WinUser.h"
#include "tests/support/Golden.h"
#include "tests/support/TestImage.h"

namespace apptest {

inline vtest::RgbaImage FormPicture(TCustomForm* Form) {
  Form->Repaint();
  Application->ProcessMessages();
  int w = 0, h = 0;
  const std::vector<uint32_t> px = GetScreenPixels(Form->Handle(), &w, &h);
  vtest::RgbaImage out(w, h);
  for (size_t i = 0; i < px.size(); ++i) {
    uint8_t* p = &out.Pixels[i * 4];
    p[0] = uint8_t(px[i] >> 16), p[1] = uint8_t(px[i] >> 8), p[2] = uint8_t(px[i]), p[3] = 255;
  }
  return out;
}

// The form's picture with every control that shows a file name (the status
// bar, an edit holding a path) painted over in grey: the folders differ from
// one checkout and one test run to the next, the rest of the screen does not.
inline vtest::RgbaImage PathlessPicture(TCustomForm* Form) {
  vtest::RgbaImage out = FormPicture(Form);
  RECT top;
  GetWindowRect(Form->Handle(), &top);
  std::function<void(TWinControl*)> walk = [&](TWinControl* Parent) {
    for (int32_t i = 0; i < Parent->ControlCount(); ++i) {
      auto* w = dynamic_cast<TWinControl*>(Parent->Controls(i));
      if (!w || !w->Visible() || !w->HandleAllocated()) continue;
      const bool path = dynamic_cast<TStatusBar*>(w) ||
                        (dynamic_cast<TCustomEdit*>(w) && w->Text().find('/') != std::string::npos);
      if (!path) {
        walk(w);
        continue;
      }
      RECT r;
      GetWindowRect(w->Handle(), &r);
      for (int y = std::max(0, int(r.Top - top.Top)); y < std::min(out.Height, int(r.Bottom - top.Top)); ++y)
        for (int x = std::max(0, int(r.Left - top.Left)); x < std::min(out.Width, int(r.Right - top.Left)); ++x) {
          uint8_t* p = out.Pixel(x, y);
          p[0] = p[1] = p[2] = 0x80;
        }
    }
  };
  walk(Form);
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

// Writes Pic into the build folder as Name for people to look at, and
// compares it with its committed golden tests/data/app/<Name>: the means of
// Block x Block squares, each channel within Tolerance. Text drawn by
// another version of the system fonts, or noise drawn from another random
// sequence, moves a square's mean by a few levels; a wrong preview, a
// missing frame, swapped channels or a shifted picture move whole regions by
// far more. Returns the failure's text, empty when the picture matches.
inline std::string WriteAndJudge(const std::string& Name, const vtest::RgbaImage& Pic, int Block = 16,
                                 int Tolerance = 24) {
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + Name, Pic);
  vtest::GoldenOptions o;
  o.Block = Block;
  o.Tolerance = Tolerance;
  return vtest::CompareWithGolden(Pic, "app/" + Name, o);
}

}  // namespace apptest
