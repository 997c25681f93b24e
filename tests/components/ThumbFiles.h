#pragma once
// Picture files for the thumbnail tile and browser tests, written into a
// fresh folder per test.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "platform/vcl/Jpeg.h"

namespace thumb_files {

// A fresh empty folder under the build folder, removed by the destructor.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> n{0};
    Path = std::string(VELMORA_BUILD_DIR) + "/scratch/thumb_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TempFolder() { std::filesystem::remove_all(Path); }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }
  std::string Path;
};

// The colour of pixel (x, y) of the test pattern: every pixel differs.
inline TColor PatternColor(int x, int y) { return TColor((x * 37 & 255) | (y * 53 & 255) << 8 | ((x + y) * 11 & 255) << 16); }

// A 24-bit BMP of the test pattern.
inline void WriteBmp(const std::string& Name, int W, int H) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b.Canvas()->SetPixels(x, y, PatternColor(x, y));
  b.SaveToFile(Name);
}

// A JPEG of a smooth gradient.
inline void WriteJpeg(const std::string& Name, int W, int H) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < W; ++x) {
      row[3 * x] = uint8_t(x * 255 / W);
      row[3 * x + 1] = uint8_t(y * 255 / H);
      row[3 * x + 2] = 128;
    }
  }
  TJPEGImage j;
  j.Assign(&b);
  j.SaveToFile(Name);
}

inline void WriteBytes(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// A 1-bit PCX of W x H pixels (W at most 16), all white.
inline std::vector<uint8_t> WhitePcx(int W, int H) {
  std::vector<uint8_t> b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 1;
  b[8] = uint8_t(W - 1), b[10] = uint8_t(H - 1);
  b[65] = 1, b[66] = 2, b[68] = 1;
  for (int y = 0; y < H; ++y) b.insert(b.end(), {0xC1, 0xFF, 0xC1, 0xFF});
  return b;
}

}  // namespace thumb_files
