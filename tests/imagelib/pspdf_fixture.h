#pragma once
// Pictures and peer-tool helpers shared by the PostScript and PDF writer
// tests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "imagelib_test_support.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace pspdf_fixture {

// What a memory stream holds.
inline std::string StreamBytes(TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size()));
}

// A writer's output and its abort flag.
struct TWritten {
  std::string Bytes;
  bool Aborting = false;
};

// Runs a whole-document writer (IEWritePSStream, IEWritePDFStream) into memory.
template <typename Writer>
TWritten WriteWith(Writer&& Write, TIEBitmap& B, TIOParamsVals& Params) {
  TMemoryStream s;
  TWritten out;
  TIEProgressRec p;
  p.Aborting = &out.Aborting;
  Write(&s, &B, Params, p);
  out.Bytes = StreamBytes(s);
  return out;
}

// A bilevel picture with shapes, thin lines and odd edges (set bit white).
inline void FillBilevel(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie1g);
  TestRng rng(7);
  for (int y = 0; y < H; y++) {
    uint8_t* row = static_cast<uint8_t*>(B.Scanline(y));
    for (int x = 0; x < W; x++) {
      const bool black = ((x / 37 + y / 23) % 3 == 0) || (x % 97 == 5) || (y % 61 == 0 && x > W / 3) ||
                         ((x - W / 2) * (x - W / 2) + (y - H / 2) * (y - H / 2) < (W / 5) * (W / 5) &&
                          rng.Byte() < 40);
      if (black) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      else row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
}

inline void FillColour(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++) {
    uint8_t* p = static_cast<uint8_t*>(B.Scanline(y));
    for (int x = 0; x < W; x++) {
      p[x * 3 + 0] = uint8_t(x * 255 / W);        // blue
      p[x * 3 + 1] = uint8_t(y * 255 / H);        // green
      p[x * 3 + 2] = uint8_t((x + 2 * y) * 255 / (W + 2 * H));  // red
    }
  }
}

inline std::string Save(const std::string& Bytes, const std::string& Name) {
  std::filesystem::create_directories(ImagelibTestTempDir());
  const std::string path = ImagelibTestTempDir() + Name;
  std::ofstream(path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
  return path;
}

// Runs a peer tool; its standard output.
inline std::string Tool(const std::string& Cmd) {
  const vtest::CommandResult r = vtest::RunCommand(Cmd, 60000);
  EXPECT_TRUE(r.Ok()) << Cmd << "\n" << r.Stderr;
  return std::string(r.Stdout.begin(), r.Stdout.end());
}

// The page as written, cut to the image's size from the top left.
inline vtest::RgbaImage TopLeft(const vtest::RgbaImage& Page, int W, int H) {
  vtest::RgbaImage out(W, H);
  if (Page.Width < W || Page.Height < H) return {};
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) std::memcpy(out.Pixel(x, y), Page.Pixel(x, y), 4);
  return out;
}

inline void KeepToLook(const vtest::RgbaImage& Image, const std::string& Name) {
  if (!Image.Empty()) vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/" + Name, Image);
}

}  // namespace pspdf_fixture
