#pragma once
// Shared helpers of the image library tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "tests/support/TestImage.h"

// The folder that holds this test run's temporary files (with a trailing '/').
inline const std::string& ImagelibTestTempDir() {
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("velmora-imagelib-test-" + std::to_string(::getpid()))).string() + "/";
  return dir;
}

// Number of files in the test run's temporary folder.
inline int ImagelibTempFileCount() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(ImagelibTestTempDir(), ec);
       !ec && it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

// How a test buffer keeps its pixels.
enum class Storage { Memory, File, VclBitmap };

inline const char* StorageName(Storage s) {
  return s == Storage::Memory ? "Memory" : s == Storage::File ? "File" : "VclBitmap";
}

// An empty buffer that will put its next allocation in the given storage.
inline void PrepareStorage(TIEBitmap& b, Storage s) {
  switch (s) {
    case Storage::Memory: b.MinFileSize = INT64_MAX; break;
    case Storage::File: b.MinFileSize = 0; break;
    case Storage::VclBitmap:
      b.MinFileSize = INT64_MAX;
      b.SetLocation(ieTBitmap);
      break;
  }
}

inline TIELocation LocationOf(Storage s) {
  return s == Storage::Memory ? ieMemory : s == Storage::File ? ieFile : ieTBitmap;
}

// Small deterministic pseudo-random numbers for fixtures.
struct TestRng {
  uint32_t state;
  explicit TestRng(uint32_t seed) : state(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint8_t Byte() { return uint8_t(Next() >> 24); }
};

// A copy of row Y's bytes (safe for file-backed buffers, which hold one row).
inline std::vector<uint8_t> RowBytes(TIEBitmap& b, int32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.Scanline(y));
  return std::vector<uint8_t>(p, p + b.RowLen());
}

// The buffer's pixels as RGBA; alpha 255 without an alpha channel. Bilevel,
// grey and 24-bit rows are read a row at a time (large corpus pictures would
// take many seconds pixel by pixel under the sanitizers); other formats go
// through GetPixelAsRGB.
inline vtest::RgbaImage IEBitmapToRgba(TIEBitmap& b) {
  vtest::RgbaImage out(b.Width(), b.Height());
  const TIEPixelFormat f = b.PixelFormat();
  const bool alpha = b.HasAlphaChannel();
  const int32_t w = b.Width();
  for (int y = 0; y < b.Height(); y++) {
    uint8_t* o = out.Pixel(0, y);
    if (f == ie1g || f == ie8g || f == ie24RGB) {
      const uint8_t* row = static_cast<const uint8_t*>(b.Scanline(y));
      for (int x = 0; x < w; x++, o += 4) {
        if (f == ie24RGB) {
          o[0] = row[3 * x + 2], o[1] = row[3 * x + 1], o[2] = row[3 * x];
        } else {
          const uint8_t v = f == ie8g ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
          o[0] = o[1] = o[2] = v;
        }
      }
    } else {
      for (int x = 0; x < w; x++, o += 4) {
        const TIEColorTripleRec c = b.GetPixelAsRGB(x, y);
        o[0] = c.rgbtRed, o[1] = c.rgbtGreen, o[2] = c.rgbtBlue;
      }
    }
    o = out.Pixel(0, y);
    if (alpha) {
      const uint8_t* a = static_cast<const uint8_t*>(b.AlphaChannel()->Scanline(y));
      for (int x = 0; x < w; x++) o[4 * x + 3] = a[x];
    } else {
      for (int x = 0; x < w; x++) o[4 * x + 3] = 255;
    }
  }
  return out;
}

// What a format reader hands back: the bitmap, the parameters, the alpha
// mask (owned here) and the abort flag.
struct TFilterReadState {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TIEMask* Mask = nullptr;
  bool Aborting = false;
  TFilterReadState() = default;
  TFilterReadState(const TFilterReadState&) = delete;
  TFilterReadState& operator=(const TFilterReadState&) = delete;
  ~TFilterReadState() { delete Mask; }
};

// A stream that takes at most Limit bytes in all, for writers' short writes.
class TLimitedStream : public TMemoryStream {
 public:
  explicit TLimitedStream(int64_t Limit) : fLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    return TMemoryStream::Write(Buffer, std::max<int64_t>(0, std::min<int64_t>(Count, fLimit - Size())));
  }

 private:
  int64_t fLimit;
};

// A file of this test run's temporary folder holding Bytes (the folder is
// made when missing), removed again when the object goes.
class TTestFile {
 public:
  TTestFile(const std::string& Name, const std::string& Bytes) : fPath(ImagelibTestTempDir() + Name) {
    std::filesystem::create_directories(ImagelibTestTempDir());
    if (std::FILE* f = std::fopen(fPath.c_str(), "wb")) {
      std::fwrite(Bytes.data(), 1, Bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TTestFile() { std::remove(fPath.c_str()); }
  TTestFile(const TTestFile&) = delete;
  TTestFile& operator=(const TTestFile&) = delete;
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};
