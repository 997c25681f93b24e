#pragma once
// Helpers shared by the sources of the PNG picture class.
#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

namespace pnginternal {

inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Exactly Count bytes, or EPngUnexpectedEnd.
void ReadExact(TStream* Stream, void* Buffer, int64_t Count);
uint32_t ReadBE32(TStream* Stream);
void WriteBE32(TStream* Stream, uint32_t v);
// Length, name, data and checksum of one chunk.
void WriteChunkBytes(TStream* Stream, const char* Name, const uint8_t* Data, uint32_t Size);

// The description of a zlib result code that follows a zlib error message.
const char* ZlibDescription(int rc);

// Whole-buffer deflate for the text chunks; false on any failure.
bool DeflateAll(const uint8_t* in, size_t size, int level, std::string& out);

}  // namespace pnginternal
