#pragma once
// The benchmarks' photograph: a photograph-like 6000 x 4000 JPEG at quality
// 92, made by Magick++ from a plasma fractal once and kept in the temporary
// folder for later runs (written beside its place and renamed, so that a
// run never reads a half-written file). The caller has initialised Magick++.
#include <Magick++.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace velbench {

inline const std::string& Photo24MP() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "velmora-bench-24mp.jpg").string();
    if (!std::filesystem::exists(p)) {
      const std::string part = p + "." + std::to_string(::getpid());
      Magick::Image img(Magick::Geometry(1500, 1000), Magick::Color("gray"));
      img.read("plasma:fractal");
      img.blur(0, 1);
      img.resize(Magick::Geometry("6000x4000!"));
      img.quality(92);
      img.magick("JPEG");  // the part name ends in the process id, not .jpg
      img.write(part);
      std::filesystem::rename(part, p);
    }
    return p;
  }();
  return path;
}

}  // namespace velbench
