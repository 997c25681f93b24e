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

// Files whose declared size the data may or may not back, made from one
// small progressive and one baseline file: the 613-byte shape of a damaged
// progressive file declaring 49157 x 27397 pixels, a progressive file of
// 4000 x 2500, a progressive file of twice its own size (its data still
// backs it), a baseline file of 4000 x 2500 (decoded a band at a time,
// as far as its data goes) and the shape of a 251-byte baseline file
// declaring 20301 x 23119 pixels (a header with next to nothing behind it).
struct JpegBackingCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  bool Unbacked;
};
inline std::vector<JpegBackingCase> JpegBackingCases(const std::vector<uint8_t>& Progressive,
                                                     const std::vector<uint8_t>& Baseline, uint32_t W, uint32_t H) {
  return {
      {"progressive, 49157 x 27397", WithJpegFrameSize(Progressive, 49157, 27397), true},
      {"progressive, 4000 x 2500", WithJpegFrameSize(Progressive, 4000, 2500), true},
      {"progressive, twice the size", WithJpegFrameSize(Progressive, W * 2, H * 2), false},
      {"baseline, 4000 x 2500", WithJpegFrameSize(Baseline, 4000, 2500), false},
      {"baseline, 20301 x 23119", WithJpegFrameSize(Baseline, 20301, 23119), true},
  };
}

}  // namespace vtest
