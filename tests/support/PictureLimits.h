#pragma once
// Helpers for the tests of the memory one picture may take: a stand-in for
// the system's available-memory figure, and JPEG bytes whose frame header
// declares another size than their scans hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vtest {

// Sets the available-memory figure (PictureMemoryLimit() is half of it) for
// one scope and restores the system's figure after it.
struct AvailableMemory {
  explicit AvailableMemory(int64_t Bytes) { SetAvailablePhysicalMemoryForTests(Bytes); }
  ~AvailableMemory() { SetAvailablePhysicalMemoryForTests(-1); }
  AvailableMemory(const AvailableMemory&) = delete;
  AvailableMemory& operator=(const AvailableMemory&) = delete;
};

// The bytes of a JPEG file with the size in its frame header (baseline or
// progressive) set to W x H; the scans stay those of the small picture.
inline std::vector<uint8_t> WithJpegFrameSize(std::vector<uint8_t> Bytes, uint32_t W, uint32_t H) {
  for (size_t i = 2; i + 9 < Bytes.size(); i += 2 + size_t(Bytes[i + 2] << 8 | Bytes[i + 3])) {
    if (Bytes[i] != 0xFF) break;
    if (Bytes[i + 1] == 0xC0 || Bytes[i + 1] == 0xC2) {
      Bytes[i + 5] = uint8_t(H >> 8), Bytes[i + 6] = uint8_t(H);
      Bytes[i + 7] = uint8_t(W >> 8), Bytes[i + 8] = uint8_t(W);
      return Bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return Bytes;
}

}  // namespace vtest
