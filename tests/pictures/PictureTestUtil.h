#pragma once
// Helpers of the picture tests: file bytes, loading pictures from memory and
// the conformance suites.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace pictest {

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void LoadFromBytes(TGraphic& g, const std::vector<uint8_t>& bytes) {
  TMemoryStream m;
  if (!bytes.empty()) m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  m.SetPosition(0);
  g.LoadFromStream(&m);
}

inline std::vector<uint8_t> SaveToBytes(TGraphic& g) {
  TMemoryStream m;
  g.SaveToStream(&m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

struct Entry {
  std::string relpath, expect;
};

struct Suite {
  bool ok = false;
  std::string message, root;
  std::vector<Entry> entries;
};

// The suite's MANIFEST.tsv under the corpus root (VELMORA_CORPORA).
inline Suite LoadSuite(const std::string& name) {
  Suite s;
  const char* env = std::getenv("VELMORA_CORPORA");
  std::string root = env && *env ? env : VELMORA_DEFAULT_CORPORA;
  s.root = root + "/" + name;
  std::ifstream f(s.root + "/MANIFEST.tsv");
  if (!f) {
    s.message = "corpus suite " + name + " not found under " + root;
    return s;
  }
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream ls(line);
    std::string rel, bytes, sha, expect;
    if (!std::getline(ls, rel, '\t') || !std::getline(ls, bytes, '\t') || !std::getline(ls, sha, '\t') ||
        !std::getline(ls, expect, '\t'))
      continue;
    s.entries.push_back({rel, expect});
  }
  s.ok = true;
  return s;
}

}  // namespace pictest
