#pragma once
// Helpers of the picture tests: file bytes and pictures loaded from and saved
// to memory.
#include <cstdint>
#include <fstream>
#include <iterator>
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

}  // namespace pictest
