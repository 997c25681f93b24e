// The TIFF filter: format tests.
#include "imagelib/filters/tifffilt.h"

#include "imagelib/filters/ieftest.h"

namespace tifffilt_cpp {

// The tags of the first IFD (tag, type, count, value field), relative to the
// stream position; false when the header or the IFD is not inside the stream.
struct TEntry {
  uint16_t Tag, Type;
  uint32_t Count, Value;
};

bool ReadFirstIFD(TStream* Stream, std::vector<TEntry>& Entries) {
  const int64_t p = Stream->Position();
  const int64_t avail = Stream->Size() - p;
  if (avail <= 8) return false;
  const std::vector<uint8_t> h = IEPeekBytes(Stream, 9);
  bool le;
  if (h[0] == 'I' && h[1] == 'I') le = true;
  else if (h[0] == 'M' && h[1] == 'M') {
    if (h[8] == 0xBA) return false;
    le = false;
  } else return false;
  auto u16 = [le](const uint8_t* b) { return le ? IEGetU16LE(b) : IEGetU16BE(b); };
  auto u32 = [le](const uint8_t* b) { return le ? IEGetU32LE(b) : IEGetU32BE(b); };
  const uint32_t ifd = u32(&h[4]);
  if (int64_t(ifd) + 2 > avail) return false;
  Stream->SetPosition(p + ifd);
  const std::vector<uint8_t> c = IEPeekBytes(Stream, 2);
  const uint16_t n = u16(c.data());
  if (int64_t(ifd) + 2 + int64_t(n) * 12 > avail) {
    Stream->SetPosition(p);
    return false;
  }
  Stream->SetPosition(p + ifd + 2);
  const std::vector<uint8_t> e = IEPeekBytes(Stream, n * 12);
  Stream->SetPosition(p);
  for (uint16_t i = 0; i < n; i++) {
    const uint8_t* b = &e[size_t(i) * 12];
    TEntry t{u16(b), u16(b + 2), u32(b + 4), 0};
    // Short values sit in the first bytes of the value field.
    t.Value = t.Type == 3 ? u16(b + 8) : u32(b + 8);
    Entries.push_back(t);
  }
  return true;
}

const TEntry* Find(const std::vector<TEntry>& Entries, uint16_t Tag) {
  for (const TEntry& e : Entries)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

}  // namespace tifffilt_cpp

bool IEIsTIFFStream(TStream* Stream) {
  using namespace tifffilt_cpp;
  std::vector<TEntry> e;
  return ReadFirstIFD(Stream, e) && Find(e, 256) && Find(e, 257);
}

bool IEIsCameraRawTIFFStream(TStream* Stream) {
  using namespace tifffilt_cpp;
  std::vector<TEntry> e;
  if (!ReadFirstIFD(Stream, e)) return false;
  if (Find(e, 50706)) return true;
  if (const TEntry* ph = Find(e, 262); ph && (ph->Value == 32803 || ph->Value == 34892)) return true;
  const TEntry* w = Find(e, 256);
  const TEntry* h = Find(e, 257);
  return Find(e, 330) && Find(e, 37398) && w && h && w->Value < 200 && h->Value < 200;
}
