// The manifest of a generated tree: every file with its SHA-256.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "data/material/Material.h"
#include "platform/rtl/SysUtils.h"

namespace material {

// The digest of a PNG covers its decoded pixels, so recompressing the same picture leaves its
// manifest line unchanged.
std::string Manifest(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) paths.push_back(fs::relative(e.path(), dir).generic_string());
  // Directory iteration has no defined order, so sorting is what makes two manifests comparable.
  std::sort(paths.begin(), paths.end());
  std::string out;
  for (const std::string& p : paths) {
    const std::string full = (fs::path(dir) / p).string();
    std::string digest;
    // The match is case-sensitive: a file ending in ".PNG" is hashed by its raw bytes.
    if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0) {
      const Pixels px = DecodeAny(full);
      std::vector<uint8_t> raw;
      raw.reserve(8 + px.px.size() * 3);
      // Width and height go in first, high byte first, so a 2 x 8 and a 4 x 4 picture with equal
      // pixel sequences still differ.
      for (int v : {px.w, px.h})
        for (int s = 24; s >= 0; s -= 8) raw.push_back(uint8_t(v >> s));
      for (uint32_t c : px.px) raw.push_back(uint8_t(c >> 16)), raw.push_back(uint8_t(c >> 8)), raw.push_back(uint8_t(c));
      digest = Sha256Hex(raw.data(), raw.size());
    } else {
      const std::vector<uint8_t> b = ReadFileBytes(full);
      digest = Sha256Hex(b.data(), b.size());
    }
    out += p + "\t" + digest + "\n";
  }
  return out;
}

}  // namespace material
