#pragma once
// Helpers shared by the format tests and readers: a peek at the next bytes
// that leaves the stream position alone, and byte-order reads from a buffer.
#include <cstdint>
#include <memory>
#include <vector>

#include "imagelib/core/hyiedefs.h"

#include "platform/rtl/Classes.h"

// Up to Count bytes from the position (fewer at the end); the position is
// restored.
std::vector<uint8_t> IEPeekBytes(TStream* Stream, int32_t Count);

// IESafeWrite for a block of any size: written in pieces, stopping at the
// first short write (which sets Aborting).
void IEWriteAll(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count);

class TIEBitmap;
// A copy of Bitmap converted to Format, kept in Holder, for a writer that
// must not change the caller's bitmap.
TIEBitmap* IEConvertedCopy(TIEBitmap* Bitmap, TIEPixelFormat Format, std::unique_ptr<TIEBitmap>& Holder);

inline uint16_t IEGetU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t IEGetU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t IEGetU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t IEGetU32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
