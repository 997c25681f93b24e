#pragma once
// ImageMagick's picture of a TIFF page or a Photoshop document as sRGB:
// CMYK and CIE L*a*b* pictures are turned into RGB by ImageMagick itself
// (its plain PAM output would hand their own channels out).
#include <optional>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace tiff_psd_peer {

inline std::optional<vtest::RgbaImage> ImageMagickSrgb(const std::string& Path, const std::string& Options = "") {
  const vtest::CommandResult r = vtest::RunCommand("convert-im6.q16 " + Options + " " + vtest::ShellQuote(Path + "[0]") +
                                                   " -colorspace sRGB -depth 8 pam:- 2>/dev/null");
  if (!r.Ok() || r.Stdout.empty()) return std::nullopt;
  try {
    return vtest::ParseNetpbm(r.Stdout);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tiff_psd_peer
