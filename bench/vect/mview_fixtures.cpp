// The thumbnail view benchmarks' fixtures (see MViewFixtures.h).
#include "bench/vect/MViewFixtures.h"

#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "imagelib/io/pictorio.h"

namespace mview_fixtures {

namespace fs = std::filesystem;

namespace {
// Written beside the final name and renamed once complete, so that a run
// stopped half way leaves no broken fixture behind.
void WritePhotograph(const std::string& Name, int i, int W, int H) {
  TIEBitmap b(W, H, ie24RGB);
  // The seed depends only on i, so each photograph gets its own grain and a rerun gives the same
  // pixels.
  uint32_t seed = 97u * uint32_t(i) + 1u;
  for (int32_t y = 0; y < H; ++y) {
    auto* p = static_cast<uint8_t*>(b.Scanline(y));
    for (int32_t x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give 0..7, so grain runs from -4 to 3, shared by the three channels of
      // a pixel.
      const int grain = int(seed >> 29) - 4;
      // Distance is measured in widths, so r passes 1 in a tall enough picture; the green value
      // then goes negative and the clamp holds it at 0.
      const double r = std::hypot(x - W / 2.0, y - H / 2.0) / W;
      p[3 * x] = uint8_t(std::clamp(int(120 + 100 * std::sin(x * 0.004 + i)) + grain, 0, 255));
      p[3 * x + 1] = uint8_t(std::clamp(int(200 * (1 - r)) + grain, 0, 255));
      p[3 * x + 2] = uint8_t(std::clamp(int(60 + (y * 150) / H + i % 40) + grain, 0, 255));
    }
  }
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->JPEGQuality = 90;
  // Name must end in a four-character extension: photo0.jpg becomes photo0.part.jpg.
  const std::string part = Name.substr(0, Name.size() - 4) + ".part.jpg";
  io.SaveToFile(part);
  io.SetAttachedIEBitmap(nullptr);
  if (io.Aborting) throw std::runtime_error("cannot write " + part);
  fs::rename(part, Name);
}
}  // namespace

const std::vector<std::string>& Photographs(int Count, int W, int H) {
  static std::map<std::string, std::vector<std::string>> made;
  const std::string key = std::to_string(W) + "x" + std::to_string(H);
  auto& out = made[key];
  // The list may be longer than Count: after a call for 200, a call for 50 returns all 200. A
  // larger Count later appends to this same vector.
  if (int(out.size()) >= Count) return out;
  const fs::path dir = fs::temp_directory_path() / ("velmora-bench-mview-" + key);
  fs::create_directories(dir);
  for (int i = int(out.size()); i < Count; ++i) {
    const std::string name = (dir / ("photo" + std::to_string(i) + ".jpg")).string();
    // A file left by an earlier run is reused by name alone, so after changing the drawing, delete
    // the old fixtures.
    if (!fs::exists(name)) WritePhotograph(name, i, W, H);
    out.push_back(name);
  }
  return out;
}

const std::string& DocumentTiff(int Pages) {
  static std::map<int, std::string> made;
  auto& name = made[Pages];
  // An empty name means not made yet; it is set only at the end, so a call that threw is tried
  // again.
  if (!name.empty()) return name;
  const std::string path =
      (fs::temp_directory_path() / ("velmora-bench-mview-doc-" + std::to_string(Pages) + ".tif")).string();
  if (!fs::exists(path)) {
    const std::string part = path + ".part";
    TIFF* t = TIFFOpen(part.c_str(), "w");
    if (!t) throw std::runtime_error("cannot write " + part);
    constexpr int kW = 827, kH = 1169;
    std::vector<uint8_t> row(kW);
    for (int k = 0; k < Pages; ++k) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(t, TIFFTAG_PAGENUMBER, k, Pages);
      for (int y = 0; y < kH; ++y) {
        // Lines of "text" (short dark runs) on white, shifted by the page.
        const bool textLine = (y / 14) % 2 == 1 && y > 80 && y < kH - 80;
        for (int x = 0; x < kW; ++x) {
          // Over 23 neighbouring x the remainder takes each value once, so 9 of 23 pixels are ink.
          // y / 14 is constant within a band, which makes upright strokes.
          const bool ink = textLine && x > 60 && x < kW - 60 && ((x * 7 + y / 14 * 13 + k * 31) % 23) < 9;
          row[size_t(x)] = ink ? uint8_t(30 + (k % 50)) : 255;
        }
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) throw std::runtime_error("cannot write " + part);
      }
      // Ends the page and starts an empty directory, hence the tags set anew for each page.
      TIFFWriteDirectory(t);
    }
    // Closing writes out what is still buffered, so it must precede the rename.
    TIFFClose(t);
    fs::rename(part, path);
  }
  name = path;
  return name;
}

double PeakResidentMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux reports kilobytes here. The figure is the process's peak so far and never falls.
  return u.ru_maxrss / 1024.0;
}

}  // namespace mview_fixtures
