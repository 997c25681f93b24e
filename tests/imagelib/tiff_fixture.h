#pragma once
// Small TIFF files assembled byte by byte for the TIFF tests: a header, IFDs
// with their entries (values inline or out of line) and raw data blocks, in
// either byte order.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tiff_fixture {

struct Entry {
  uint16_t Tag, Type;
  uint32_t Count;
  std::vector<uint8_t> Data;  // the value bytes in file order
};

class TiffBuilder {
 public:
  // Lead zero bytes come before the header; offsets count from the first
  // of them (as stream positions of a TIFF embedded at Lead).
  explicit TiffBuilder(bool LittleEndian = true, size_t Lead = 0) : le(LittleEndian), lastLink(Lead + 4) {
    bytes.assign(Lead, 0);
    bytes.push_back(uint8_t(le ? 'I' : 'M'));
    bytes.push_back(uint8_t(le ? 'I' : 'M'));
    Put16(42);
    Put32(0);  // first IFD, patched by AddIFD
  }

  std::vector<uint8_t> U16s(std::initializer_list<uint32_t> v) const {
    std::vector<uint8_t> o;
    for (uint32_t x : v) Append(o, x, 2);
    return o;
  }
  std::vector<uint8_t> U32s(std::initializer_list<uint32_t> v) const {
    std::vector<uint8_t> o;
    for (uint32_t x : v) Append(o, x, 4);
    return o;
  }
  std::vector<uint8_t> U32v(const std::vector<uint32_t>& v) const {
    std::vector<uint8_t> o;
    for (uint32_t x : v) Append(o, x, 4);
    return o;
  }
  std::vector<uint8_t> Rationals(std::initializer_list<std::pair<int32_t, int32_t>> v) const {
    std::vector<uint8_t> o;
    for (auto [n, d] : v) Append(o, uint32_t(n), 4), Append(o, uint32_t(d), 4);
    return o;
  }

  // Entry helpers.
  Entry Short(uint16_t Tag, std::initializer_list<uint32_t> v) const {
    return {Tag, 3, uint32_t(v.size()), U16s(v)};
  }
  Entry Long(uint16_t Tag, std::initializer_list<uint32_t> v) const { return {Tag, 4, uint32_t(v.size()), U32s(v)}; }
  Entry LongV(uint16_t Tag, const std::vector<uint32_t>& v) const { return {Tag, 4, uint32_t(v.size()), U32v(v)}; }
  Entry Ascii(uint16_t Tag, const std::string& s, bool Zero = true) const {
    std::vector<uint8_t> d(s.begin(), s.end());
    if (Zero) d.push_back(0);
    return {Tag, 2, uint32_t(d.size()), d};
  }
  Entry Raw(uint16_t Tag, uint16_t Type, uint32_t Count, std::vector<uint8_t> Data) const {
    return {Tag, Type, Count, std::move(Data)};
  }

  // Appends raw bytes (word-aligned); returns their offset.
  uint32_t AddData(const std::vector<uint8_t>& d) {
    if (bytes.size() & 1) bytes.push_back(0);
    const uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), d.begin(), d.end());
    return at;
  }

  // Appends an IFD (entries sorted by the caller) linked from the previous
  // one (or from the header); returns its offset. Out-of-line values go
  // after it.
  uint32_t AddIFD(const std::vector<Entry>& Entries) {
    if (bytes.size() & 1) bytes.push_back(0);
    const uint32_t at = uint32_t(bytes.size());
    Patch32(lastLink, at);
    Put16(uint16_t(Entries.size()));
    std::vector<std::pair<size_t, const Entry*>> later;
    for (const Entry& e : Entries) {
      Put16(e.Tag), Put16(e.Type), Put32(e.Count);
      if (e.Data.size() <= 4) {
        std::vector<uint8_t> v = e.Data;
        v.resize(4, 0);
        bytes.insert(bytes.end(), v.begin(), v.end());
      } else {
        later.push_back({bytes.size(), &e});
        Put32(0);
      }
    }
    lastLink = bytes.size();
    Put32(0);
    for (auto [field, e] : later) Patch32(field, AddData(e->Data));
    return at;
  }

  // Sets the next-IFD link of the last IFD (to make chains and loops).
  void LinkLastTo(uint32_t Offset) { Patch32(lastLink, Offset); }
  // Overwrites the 32-bit number at Pos in file order.
  void Patch32(size_t Pos, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[Pos + size_t(i)] = uint8_t(le ? v >> (8 * i) : v >> (8 * (3 - i)));
  }

  std::string Str() const { return std::string(bytes.begin(), bytes.end()); }

  bool le;
  std::vector<uint8_t> bytes;
  size_t lastLink;

 private:
  void Append(std::vector<uint8_t>& o, uint32_t v, int n) const {
    for (int i = 0; i < n; i++) o.push_back(uint8_t(le ? v >> (8 * i) : v >> (8 * (n - 1 - i))));
  }
  void Put16(uint32_t v) { Append(bytes, v, 2); }
  void Put32(uint32_t v) { Append(bytes, v, 4); }
};

// N random bytes below Alphabet.
inline std::vector<uint8_t> RandomBytes(size_t N, uint32_t Seed, int Alphabet = 256) {
  std::mt19937 rng(Seed);
  std::vector<uint8_t> b(N);
  for (auto& v : b) v = uint8_t(rng() % uint32_t(Alphabet));
  return b;
}

// Walks the codes of a TIFF LZW stream at the widths a decoder reads them: the Clear
// codes met, and whether EndOfInformation comes with only the padding of
// its last byte after it.
struct LzwWalk {
  int Clears = 0;
  bool EndsRight = false;
};
inline LzwWalk WalkLzwCodes(const std::vector<uint8_t>& S) {
  LzwWalk w;
  int width = 9, next = 258;
  bool fresh = true;
  for (int64_t p = 0; p + width <= int64_t(S.size()) * 8;) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++p) code = (code << 1) | ((S[size_t(p >> 3)] >> (7 - (p & 7))) & 1);
    if (code == 257) {
      w.EndsRight = (p + 7) / 8 == int64_t(S.size());
      break;
    }
    if (code == 256) {
      ++w.Clears, width = 9, next = 258, fresh = true;
      continue;
    }
    if (!fresh) ++next;
    fresh = false;
    if (next + 1 >= (1 << width) && width < 12) ++width;
  }
  return w;
}

}  // namespace tiff_fixture
