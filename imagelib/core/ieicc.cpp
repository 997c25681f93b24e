// The bytes and texts of an embedded ICC profile.
#include "imagelib/core/ieicc.h"

#include <cstring>

#include "platform/rtl/SysUtils.h"

namespace ieicc_cpp {

int32_t GetI32BE(const uint8_t* P) { return int32_t(GetU32BE(P)); }

// The zero-terminated text at Offset when it ends inside the bytes and is
// shorter than 1000 characters; false otherwise.
bool TextAt(const std::vector<uint8_t>& Raw, size_t Offset, std::string& Text) {
  if (Offset >= Raw.size()) return false;
  const uint8_t* p = Raw.data() + Offset;
  const void* zero = std::memchr(p, 0, Raw.size() - Offset);
  if (!zero) return false;
  const size_t n = size_t(static_cast<const uint8_t*>(zero) - p);
  if (n >= 1000) return false;
  Text = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
  return true;
}

}  // namespace ieicc_cpp

void TIEICC::Clear() {
  fRaw.clear();
  fNotice.clear();
  fDescription.clear();
}

void TIEICC::LoadFromBuffer(const void* Buffer, int32_t Length) {
  if (Length < 0 || (Length > 0 && !Buffer)) throw EReadError(SReadError);
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  std::vector<uint8_t> raw(p, p + Length);
  Clear();
  fRaw.swap(raw);
  ParseTags();
}

void TIEICC::LoadFromStream(TStream* Stream, int32_t Size) {
  if (Size < 0 || Size > Stream->Size() - Stream->Position()) throw EReadError(SReadError);
  std::vector<uint8_t> raw(static_cast<size_t>(Size));
  Stream->ReadBuffer(raw.data(), Size);
  Clear();
  fRaw.swap(raw);
  ParseTags();
}

void TIEICC::Assign(const TIEICC* Source) {
  if (Source == this) return;
  Clear();
  if (!Source) return;
  fRaw = Source->fRaw;
  ParseTags();
}

void TIEICC::SaveToStream(TStream* Stream, bool Raw) {
  if (!Raw) {
    const uint32_t n = uint32_t(fRaw.size());
    uint8_t count[4];
    PutU32LE(count, n);
    Stream->WriteBuffer(count, 4);
  }
  if (!fRaw.empty()) Stream->WriteBuffer(fRaw.data(), int64_t(fRaw.size()));
}

void TIEICC::ParseTags() {
  using namespace ieicc_cpp;
  fNotice.clear();
  fDescription.clear();
  // The 128-byte header, then the tag count and the 12-byte tag entries.
  const int64_t len = int64_t(fRaw.size());
  if (len < 132) return;
  const int32_t count = GetI32BE(fRaw.data() + 128);
  if (count < 0 || count > 1000) return;
  for (int32_t i = 0; i < count; i++) {
    const int64_t at = 132 + 12 * int64_t(i);
    if (at + 12 > len) return;
    const uint8_t* e = fRaw.data() + at;
    const int32_t offset = GetI32BE(e + 4), size = GetI32BE(e + 8);
    if (offset < 0 || size < 0 || int64_t(offset) + size > len) return;
    if (size >= 1000) continue;
    if (std::memcmp(e, "cprt", 4) == 0) TextAt(fRaw, size_t(offset) + 8, fNotice);
    else if (std::memcmp(e, "desc", 4) == 0) TextAt(fRaw, size_t(offset) + 12, fDescription);
  }
}
