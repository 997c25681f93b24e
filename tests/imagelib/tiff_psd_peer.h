#pragma once
// ImageMagick's picture of a TIFF page (the first unless Page says) or a Photoshop document as sRGB:
// CMYK and CIE L*a*b* pictures are turned into RGB by ImageMagick itself
// (its plain PAM output would hand their own channels out). And libtiff's
// own picture of a TIFF page, for pages that ImageMagick hands out as they
// are stored.
#include <tiffio.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace tiff_psd_peer {

inline std::optional<vtest::RgbaImage> ImageMagickSrgb(const std::string& Path, const std::string& Options = "",
                                                       int Page = 0) {
  const vtest::CommandResult r = vtest::RunCommand("convert-im6.q16 " + Options + " " +
                                                   vtest::ShellQuote(Path + "[" + std::to_string(Page) + "]") +
                                                   " -colorspace sRGB -depth 8 pam:- 2>/dev/null");
  if (!r.Ok() || r.Stdout.empty()) return std::nullopt;
  try {
    return vtest::ParseNetpbm(r.Stdout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// libtiff's own picture of the first page (what tiff2rgba writes).
inline std::optional<vtest::RgbaImage> LibtiffRgba(const std::string& Path) {
  // Quiet: libtiff's old-style JPEG decoding warns on every such page.
  struct TQuiet {
    TIFFErrorHandler Warning = TIFFSetWarningHandler(nullptr), Error = TIFFSetErrorHandler(nullptr);
    ~TQuiet() { TIFFSetWarningHandler(Warning), TIFFSetErrorHandler(Error); }
  } quiet;
  TIFF* t = TIFFOpen(Path.c_str(), "r");
  if (!t) return std::nullopt;
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  const bool ok = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(t);
  if (!ok) return std::nullopt;
  vtest::RgbaImage img;
  img.Width = int(w), img.Height = int(h);
  img.Pixels.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); i++) {
    img.Pixels[i * 4] = uint8_t(TIFFGetR(raster[i]));
    img.Pixels[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
    img.Pixels[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
    img.Pixels[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
  }
  return img;
}

}  // namespace tiff_psd_peer
