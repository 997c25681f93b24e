#pragma once
// Small GIF files whose frames claim more pixels than their data holds,
// written byte by byte, for the tests of every GIF reader (the picture
// classes, the bitmap engine's loader, the image library's component).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

// The first Bytes bytes of the LZW data (code size 2) of a long run of
// index 1: a clear code, the literal 1, then each code the newest table
// entry, so that every code stands for one pixel more than the one before
// it (8 bytes reach 120 pixels, 12 bytes 231, 30 bytes 1081). No end code:
// the data is cut inside the run. Pixels, when given, receives the pixels
// of the codes the bytes hold whole (what a decoder makes of them).
inline std::vector<uint8_t> RunOfOnesLzw(size_t Bytes, int64_t* Pixels = nullptr) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0, width = 3, next = 6;
  int64_t pixels = 0, length = 0;
  size_t used = 0;  // bits of the codes put so far
  auto put = [&](int Code) {
    acc |= uint32_t(Code) << bits;
    for (bits += width; bits >= 8 && out.size() < Bytes; bits -= 8, acc >>= 8) out.push_back(uint8_t(acc));
    used += size_t(width);
    if (used <= 8 * Bytes && Code != 4) pixels += ++length;
  };
  put(4);  // clear
  put(1);
  // From the second code on, the decoder adds an entry after each one and
  // widens its codes when the next entry reaches the width's limit.
  while (out.size() < Bytes && next < 4096) {
    put(next);
    if (++next == (1 << width) && width < 12) ++width;
  }
  if (Pixels) *Pixels = pixels;
  return out;
}

// A GIF89a file: a ScreenW x ScreenH logical screen over a global table of
// four colours (black, red, green, blue), then each frame: its descriptor,
// code size 2, Data in sub-blocks and the block terminator. The trailer
// ends the file.
struct HostileGifFrame {
  int W, H;
  std::vector<uint8_t> Data;
  int Left = 0, Top = 0;
};
inline std::vector<uint8_t> HostileGifFile(int ScreenW, int ScreenH, const std::vector<HostileGifFrame>& Frames) {
  auto lo = [](int V) { return uint8_t(V); };
  auto hi = [](int V) { return uint8_t(V >> 8); };
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', lo(ScreenW), hi(ScreenW), lo(ScreenH), hi(ScreenH), 0x81, 0, 0,
                            0,   0,   0,   255, 0,   0,   0,           255,         0,           0,           0,    255};
  for (const HostileGifFrame& fr : Frames) {
    f.insert(f.end(), {',', lo(fr.Left), hi(fr.Left), lo(fr.Top), hi(fr.Top), lo(fr.W), hi(fr.W), lo(fr.H), hi(fr.H),
                       0, 2});
    for (size_t at = 0; at < fr.Data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, fr.Data.size() - at);
      f.push_back(uint8_t(n));
      f.insert(f.end(), fr.Data.begin() + long(at), fr.Data.begin() + long(at + n));
    }
    f.push_back(0);
  }
  f.push_back(';');
  return f;
}

// One frame on a 100 x 100 screen whose data ends early, for the table of
// frames cut short: every reader shows the screen, 100 x 100, and says the
// file is incomplete. The frame's pixels from its top left corner, W to a
// row, are index 1 (red) as far as the data reaches (Pixels of them) and
// index 0 (black) after.
struct CutFrameCase {
  std::string Name;
  std::vector<uint8_t> File;
  int Left, W;
  int64_t Pixels;
  // Whether the screen's pixel (X, Y) is red.
  bool Red(int X, int Y) const { return X >= Left && int64_t(Y) * W + (X - Left) < Pixels; }
};
inline std::vector<CutFrameCase> CutFrameCases() {
  std::vector<CutFrameCase> cases;
  struct Shape {
    int Left, W, H;
  };
  for (const Shape s : {Shape{0, 300, 300}, Shape{0, 1000, 100}, Shape{0, 65535, 100}, Shape{0, 100, 100},
                        Shape{50, 300, 300}})
    for (size_t bytes : {4, 8, 9, 10, 11, 12, 30}) {
      int64_t pixels = 0;
      std::vector<uint8_t> data = RunOfOnesLzw(bytes, &pixels);
      cases.push_back({std::to_string(s.W) + " x " + std::to_string(s.H) + " frame at " + std::to_string(s.Left) +
                           ", " + std::to_string(bytes) + " bytes of data",
                       HostileGifFile(100, 100, {{s.W, s.H, std::move(data), s.Left, 0}}), s.Left, s.W, pixels});
    }
  return cases;
}

// 108 bytes: four 4096 x 4096 frames on a screen of that size, each with
// 7 or 8 bytes of data (about a hundred pixels).
inline std::vector<uint8_t> FourLargeFramesGif() {
  return HostileGifFile(4096, 4096, {{4096, 4096, RunOfOnesLzw(8)},
                                     {4096, 4096, RunOfOnesLzw(8)},
                                     {4096, 4096, RunOfOnesLzw(7)},
                                     {4096, 4096, RunOfOnesLzw(7)}});
}

}  // namespace vtest
