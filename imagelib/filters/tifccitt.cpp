// Bilevel row codec of the fax compressions (T.4 and T.6 coding).
#include "imagelib/filters/tifccitt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/SysUtils.h"

namespace tifccitt_cpp {

// One code of the run-length tables: length in bits, the bits right-aligned,
// and the run (-3 end of line, -1 fill that is ignored).
struct Code {
  uint8_t Len;
  uint32_t Bits;
  int16_t Run;
};

constexpr Code C(const char* s, int run) {
  Code c{0, 0, int16_t(run)};
  for (; *s; ++s) {
    c.Bits = (c.Bits << 1) | uint32_t(*s == '1');
    ++c.Len;
  }
  return c;
}

constexpr int kEntries = 128;
constexpr int kNoCode = 128;

// The extended make-up codes (1792 to 2560) shared by both colours.
#define TIFCCITT_EXTENDED                                                                                     \
  C("00000001000", 1792), C("00000001100", 1856), C("00000001101", 1920), C("000000010010", 1984),         \
      C("000000010011", 2048), C("000000010100", 2112), C("000000010101", 2176), C("000000010110", 2240), \
      C("000000010111", 2304), C("000000011100", 2368), C("000000011101", 2432), C("000000011110", 2496), \
      C("000000011111", 2560)

// End of line, the ignored fills of 8 to 10 zeros and a one, and end of line
// after 1 to 20 further zeros.
#define TIFCCITT_TAIL                                                                                          \
  C("000000000001", -3), C("000000001", -1), C("0000000001", -1), C("00000000001", -1),                      \
      C("0000000000001", -3), C("00000000000001", -3), C("000000000000001", -3),                             \
      C("0000000000000001", -3), C("00000000000000001", -3), C("000000000000000001", -3),                    \
      C("0000000000000000001", -3), C("00000000000000000001", -3), C("000000000000000000001", -3),           \
      C("0000000000000000000001", -3), C("00000000000000000000001", -3),                                     \
      C("000000000000000000000001", -3), C("0000000000000000000000001", -3),                                 \
      C("00000000000000000000000001", -3), C("000000000000000000000000001", -3),                             \
      C("0000000000000000000000000001", -3), C("00000000000000000000000000001", -3),                         \
      C("000000000000000000000000000001", -3), C("0000000000000000000000000000001", -3),                     \
      C("00000000000000000000000000000001", -3)

constexpr Code kWhite[kEntries] = {
    // Terminating codes, runs 0 to 63.
    C("00110101", 0), C("000111", 1), C("0111", 2), C("1000", 3), C("1011", 4), C("1100", 5), C("1110", 6),
    C("1111", 7), C("10011", 8), C("10100", 9), C("00111", 10), C("01000", 11), C("001000", 12),
    C("000011", 13), C("110100", 14), C("110101", 15), C("101010", 16), C("101011", 17), C("0100111", 18),
    C("0001100", 19), C("0001000", 20), C("0010111", 21), C("0000011", 22), C("0000100", 23),
    C("0101000", 24), C("0101011", 25), C("0010011", 26), C("0100100", 27), C("0011000", 28),
    C("00000010", 29), C("00000011", 30), C("00011010", 31), C("00011011", 32), C("00010010", 33),
    C("00010011", 34), C("00010100", 35), C("00010101", 36), C("00010110", 37), C("00010111", 38),
    C("00101000", 39), C("00101001", 40), C("00101010", 41), C("00101011", 42), C("00101100", 43),
    C("00101101", 44), C("00000100", 45), C("00000101", 46), C("00001010", 47), C("00001011", 48),
    C("01010010", 49), C("01010011", 50), C("01010100", 51), C("01010101", 52), C("00100100", 53),
    C("00100101", 54), C("01011000", 55), C("01011001", 56), C("01011010", 57), C("01011011", 58),
    C("01001010", 59), C("01001011", 60), C("00110010", 61), C("00110011", 62), C("00110100", 63),
    // Make-up codes, 64 to 1728.
    C("11011", 64), C("10010", 128), C("010111", 192), C("0110111", 256), C("00110110", 320),
    C("00110111", 384), C("01100100", 448), C("01100101", 512), C("01101000", 576), C("01100111", 640),
    C("011001100", 704), C("011001101", 768), C("011010010", 832), C("011010011", 896),
    C("011010100", 960), C("011010101", 1024), C("011010110", 1088), C("011010111", 1152),
    C("011011000", 1216), C("011011001", 1280), C("011011010", 1344), C("011011011", 1408),
    C("010011000", 1472), C("010011001", 1536), C("010011010", 1600), C("011000", 1664),
    C("010011011", 1728), TIFCCITT_EXTENDED, TIFCCITT_TAIL};

constexpr Code kBlack[kEntries] = {
    C("0000110111", 0), C("010", 1), C("11", 2), C("10", 3), C("011", 4), C("0011", 5), C("0010", 6),
    C("00011", 7), C("000101", 8), C("000100", 9), C("0000100", 10), C("0000101", 11), C("0000111", 12),
    C("00000100", 13), C("00000111", 14), C("000011000", 15), C("0000010111", 16), C("0000011000", 17),
    C("0000001000", 18), C("00001100111", 19), C("00001101000", 20), C("00001101100", 21),
    C("00000110111", 22), C("00000101000", 23), C("00000010111", 24), C("00000011000", 25),
    C("000011001010", 26), C("000011001011", 27), C("000011001100", 28), C("000011001101", 29),
    C("000001101000", 30), C("000001101001", 31), C("000001101010", 32), C("000001101011", 33),
    C("000011010010", 34), C("000011010011", 35), C("000011010100", 36), C("000011010101", 37),
    C("000011010110", 38), C("000011010111", 39), C("000001101100", 40), C("000001101101", 41),
    C("000011011010", 42), C("000011011011", 43), C("000001010100", 44), C("000001010101", 45),
    C("000001010110", 46), C("000001010111", 47), C("000001100100", 48), C("000001100101", 49),
    C("000001010010", 50), C("000001010011", 51), C("000000100100", 52), C("000000110111", 53),
    C("000000111000", 54), C("000000100111", 55), C("000000101000", 56), C("000001011000", 57),
    C("000001011001", 58), C("000000101011", 59), C("000000101100", 60), C("000001011010", 61),
    C("000001100110", 62), C("000001100111", 63),
    C("0000001111", 64), C("000011001000", 128), C("000011001001", 192), C("000001011011", 256),
    C("000000110011", 320), C("000000110100", 384), C("000000110101", 448), C("0000001101100", 512),
    C("0000001101101", 576), C("0000001001010", 640), C("0000001001011", 704), C("0000001001100", 768),
    C("0000001001101", 832), C("0000001110010", 896), C("0000001110011", 960), C("0000001110100", 1024),
    C("0000001110101", 1088), C("0000001110110", 1152), C("0000001110111", 1216),
    C("0000001010010", 1280), C("0000001010011", 1344), C("0000001010100", 1408),
    C("0000001010101", 1472), C("0000001011010", 1536), C("0000001011011", 1600),
    C("0000001100100", 1664), C("0000001100101", 1728), TIFCCITT_EXTENDED, TIFCCITT_TAIL};

#undef TIFCCITT_EXTENDED
#undef TIFCCITT_TAIL

// Two-dimensional mode codes, tried in this order.
enum Mode { mFill, mPass, mHorizontal, mVL3, mVL2, mVL1, mV0, mVR1, mVR2, mVR3, mExt2D, mExt1D, mEOL, kModes };
constexpr Code kModeCodes[kModes] = {
    C("000000000000", 0), C("0001", 0), C("001", 0),     C("0000010", -3), C("000010", -2),
    C("010", -1),         C("1", 0),    C("011", 1),     C("000011", 2),   C("0000011", 3),
    C("0000001111", 0),   C("000000001111", 0),          C("000000000001", 0)};

// A decoding tree: node 0 is the root; Value is kNoCode for an inner node,
// else the table entry of a leaf.
struct Tree {
  struct Node {
    uint16_t Value = kNoCode;
    int32_t Child[2] = {-1, -1};
  };
  std::vector<Node> Nodes;
  // The code that the next kLookupBits bits start with, found in one look:
  // Entry and length of a code up to kLookupBits long, Entry kNoCode with
  // length 0 where no code starts so, and kLookupLonger where the bits are
  // the start of a longer code (the end-of-line family), which the tree
  // decodes.
  static constexpr int kLookupBits = 13;
  static constexpr uint8_t kLookupLonger = 0xFF;
  struct Look {
    uint8_t Entry;
    uint8_t Len;
    int16_t Run;  // the entry's run, taken along to spare a second look
  };
  std::vector<Look> Lookup;

  explicit Tree(const Code* table) : Nodes(1) {
    for (int e = 0; e < kEntries; ++e) {
      int32_t n = 0;
      for (int i = table[e].Len - 1; i >= 0; --i) {
        const int bit = int((table[e].Bits >> i) & 1);
        if (Nodes[size_t(n)].Child[bit] < 0) {
          Nodes[size_t(n)].Child[bit] = int32_t(Nodes.size());
          Nodes.emplace_back();
        }
        n = Nodes[size_t(n)].Child[bit];
      }
      Nodes[size_t(n)].Value = uint16_t(e);
    }
    Lookup.resize(size_t(1) << kLookupBits);
    for (uint32_t v = 0; v < Lookup.size(); ++v) {
      Look look{kLookupLonger, 0, 0};
      int32_t n = 0;
      for (int i = 0; i < kLookupBits; ++i) {
        n = Nodes[size_t(n)].Child[(v >> (kLookupBits - 1 - i)) & 1];
        if (n < 0) {
          look = {kNoCode, 0, 0};
          break;
        }
        if (Nodes[size_t(n)].Value != kNoCode) {
          const uint16_t e = Nodes[size_t(n)].Value;
          look = {uint8_t(e), uint8_t(i + 1), table[e].Run};
          break;
        }
      }
      Lookup[v] = look;
    }
  }
};

std::unique_ptr<Tree> gWhiteTree;
std::unique_ptr<Tree> gBlackTree;

uint8_t Reverse8(uint8_t b) {
  b = uint8_t((b >> 4) | (b << 4));
  b = uint8_t(((b >> 2) & 0x33) | ((b & 0x33) << 2));
  return uint8_t(((b >> 1) & 0x55) | ((b & 0x55) << 1));
}

// Reverse8 on each of the eight bytes of v.
uint64_t ReverseBitsOfBytes(uint64_t v) {
  v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  return ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
}

// Reading side: the strip's bytes, bits beyond them read as zeros.
struct BitReader {
  const uint8_t* Data;
  int64_t Length;  // bytes
  bool Reversed;   // FillOrder 2

  int64_t TotalBits() const { return Length * 8; }

  uint8_t Byte(int64_t i) const {
    if (i < 0 || i >= Length) return 0;
    return Reversed ? Reverse8(Data[i]) : Data[i];
  }

  // The 32 bits from bit position p, most significant first: eight bytes in
  // one load wherever they lie inside the data, byte by byte at its ends.
  uint32_t Peek(int64_t p) const {
    const int64_t b = p >> 3;
    if (b >= 0 && b + 8 <= Length) {
      uint64_t v;
      std::memcpy(&v, Data + b, 8);
      v = __builtin_bswap64(v);
      if (Reversed) v = ReverseBitsOfBytes(v);
      return uint32_t((v << (p & 7)) >> 32);
    }
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = (v << 8) | Byte(b + i);
    return uint32_t(v >> (8 - (p & 7)));
  }

  int Bit(int64_t p) const { return int(Peek(p) >> 31); }
};

// The decoders' main loops read through this: the bits from a position kept
// in a register, most significant first, topped up eight bytes at a time.
// Bits past the data read as zeros, as with BitReader.
struct FastBits {
  const BitReader& R;
  uint64_t Acc = 0;  // the next bits from the top; below Avail, bits of the data or zeros
  int Avail = 0;     // how many of Acc's top bits are loaded
  int64_t Next = 0;  // the next byte to load

  FastBits(const BitReader& r, int64_t p) : R(r) { Seek(p); }

  int64_t Pos() const { return Next * 8 - Avail; }
  bool PastData() const { return (Pos() >> 3) >= R.Length; }

  void Seek(int64_t p) {
    Next = p >> 3;
    Acc = 0;
    Avail = 0;
    Fill();
    Skip(int(p & 7));
  }

  // At least 57 bits loaded afterwards. Inside the data a whole word is
  // or-ed in under the loaded bits; the bytes that do not fit whole are
  // loaded again, at the same place, by the next fill.
  void Fill() {
    if (Next >= 0 && Next + 8 <= R.Length) {
      uint64_t v;
      std::memcpy(&v, R.Data + Next, 8);
      v = __builtin_bswap64(v);
      if (R.Reversed) v = ReverseBitsOfBytes(v);
      Acc |= v >> Avail;
      const int take = (63 - Avail) >> 3;
      Next += take;
      Avail += 8 * take;
    } else {
      for (; Avail <= 56; Avail += 8, ++Next) Acc |= uint64_t(R.Byte(Next)) << (56 - Avail);
    }
  }

  uint32_t Peek32() {
    if (Avail < 32) Fill();
    return uint32_t(Acc >> 32);
  }
  // n bits (at most the 32 of the last Peek32) are read.
  void Skip(int n) {
    Acc <<= n;
    Avail -= n;
  }
};

struct Decoded {
  int Entry;
  int Len;
  int Run;
};

const Tree& TreeFor(bool black) {
  const Tree* t = black ? gBlackTree.get() : gWhiteTree.get();
  if (!t) throw EInvalidOperation("The fax decoding tables are not built; the library was not started");
  return *t;
}

// One run-length code of the tree's colour at the reader's position, not
// yet read past. Past the data: an end of line.
inline __attribute__((always_inline)) Decoded DecodeCode(FastBits& b, const Tree& t, const Code* table) {
  if (b.PastData()) {
    b.Peek32();  // the 32 bits skipped are loaded (as zeros)
    return {127, 32, table[127].Run};
  }
  const uint32_t w = b.Peek32();
  const Tree::Look look = t.Lookup[w >> (32 - Tree::kLookupBits)];
  if (look.Entry != Tree::kLookupLonger) return {look.Entry, look.Len, look.Run};
  int32_t n = 0;
  for (int i = 0; i < 32; ++i) {
    n = t.Nodes[size_t(n)].Child[(w >> (31 - i)) & 1];
    if (n < 0) break;
    const uint16_t v = t.Nodes[size_t(n)].Value;
    if (v != kNoCode) return {v, i + 1, table[v].Run};
  }
  return {kNoCode, 0, 0};
}

// The two colours' trees and tables, white first.
struct Trees {
  const Tree* T[2];
  const Code* Table[2] = {kWhite, kBlack};
  Trees() : T{&TreeFor(false), &TreeFor(true)} {}
  Decoded Decode(FastBits& b, bool black) const { return DecodeCode(b, *T[black], Table[black]); }
};

const Code& TableEntry(bool black, int entry) { return black ? kBlack[entry] : kWhite[entry]; }

int32_t RowBytes(int32_t width) { return (width + 7) / 8; }

// Clears pixels [from, to) of a decoded row of `bytes` bytes (1 = white),
// 0 <= from and to <= the row's width: a black run. Decoded rows start
// white and are written left to right, so white runs need no writing. A run
// within eight bytes that lie inside the row is cleared in one word.
inline __attribute__((always_inline)) void ClearRun(uint8_t* row, int32_t bytes, int32_t from, int32_t to) {
  if (from >= to) return;
  const int32_t first = from >> 3;
  const int32_t end = to - first * 8;  // the run's end within the word at `first`
  if (end < 64 && first + 8 <= bytes) {
    uint64_t v;
    std::memcpy(&v, row + first, 8);
    const uint64_t run = (~uint64_t(0) >> (from & 7)) & ~(~uint64_t(0) >> end);
    v &= ~__builtin_bswap64(run);
    std::memcpy(row + first, &v, 8);
    return;
  }
  const int32_t last = (to - 1) >> 3;
  const uint8_t head = uint8_t(0xFFu >> (from & 7));
  const uint8_t tail = uint8_t(0xFFu << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] &= uint8_t(~(head & tail));
    return;
  }
  row[first] &= uint8_t(~head);
  std::memset(row + first + 1, 0, size_t(last - first - 1));
  row[last] &= uint8_t(~tail);
}

int64_t ClampLength(int32_t DataLength) { return std::clamp<int64_t>(DataLength, 0, INT32_MAX / 8 - 8); }


// The one-dimensional row decoder; p is a bit position.
int64_t Decode1D(uint8_t* Row, const BitReader& r, int64_t p, int32_t Width, std::vector<int32_t>* Changes = nullptr) {
  if (Changes) Changes->clear();
  const int32_t rowBytes = RowBytes(Width);
  std::memset(Row, 0xFF, size_t(rowBytes));
  const Trees trees;
  FastBits b(r, p);
  bool black = false;
  int32_t pos = 0;
  bool makeup = false;
  bool onlySkipped = true;
  while (pos < Width || makeup) {
    if (b.PastData()) {
      // The end of the data ends the row like an end of line.
      if (!onlySkipped && black) ClearRun(Row, rowBytes, pos, Width);
      break;
    }
    const Decoded d = trees.Decode(b, black);
    if (d.Entry == kNoCode) {
      b.Skip(1);
      continue;
    }
    b.Skip(d.Len);
    if (d.Run == -3) {
      if (onlySkipped) continue;
      if (black) ClearRun(Row, rowBytes, pos, Width);
      break;
    }
    if (d.Run == -1) continue;
    onlySkipped = false;
    const int32_t end = std::min(pos + d.Run, Width);
    if (black) ClearRun(Row, rowBytes, pos, end);
    pos = end;
    makeup = d.Entry >= 64;
    if (!makeup) {
      black = !black;
      if (Changes) Changes->push_back(pos);
    }
  }
  return b.Pos();
}

// The changing elements of a row: the positions where the colour changes,
// in order, the first (index 0) from white to black. A zero-length run gives
// two equal positions; two-dimensional codes are relative to these positions
// as coded, so they are kept rather than derived from the pixels again.
// Pixels whose bit is whiteBit are white. Sixty-four pixels at a time: the
// changes of a word are its bits that differ from the bit before them.
void ChangesOfRow(const uint8_t* row, int32_t width, int whiteBit, std::vector<int32_t>& out) {
  out.clear();
  const int32_t bytes = RowBytes(width);
  const uint64_t flip = whiteBit ? ~uint64_t(0) : 0;  // black becomes 1
  uint64_t before = 0;                                 // the pixel left of the word: white at first
  for (int32_t i = 0; i < bytes; i += 8) {
    uint64_t v = 0;
    if (i + 8 <= bytes) {
      std::memcpy(&v, row + i, 8);
      v = __builtin_bswap64(v);
    } else {
      for (int32_t k = 0; i + k < bytes; ++k) v |= uint64_t(row[i + k]) << (56 - 8 * k);
    }
    v ^= flip;
    uint64_t t = v ^ ((v >> 1) | (before << 63));
    before = v & 1;
    while (t) {
      const int b = __builtin_clzll(t);
      const int32_t x = i * 8 + b;
      if (x >= width) return;
      out.push_back(x);
      t &= ~(uint64_t(1) << (63 - b));
    }
  }
}

// b1: the first changing element right of a0 that starts the colour opposite
// to a0's (index parity: even starts black, odd starts white); b2: the one
// after it. Missing elements are the row's end. `at` is a search hint that
// only moves back as far as needed, since a0 never moves left.
inline __attribute__((always_inline)) void FindB1B2(const int32_t* ref, size_t n, int32_t width, int32_t a0,
                                                    bool white, size_t& at, int32_t& b1, int32_t& b2) {
  while (at > 0 && ref[at - 1] > a0) --at;
  size_t i = at;
  while (i < n && (ref[i] <= a0 || ((i & 1) == 0) != white)) ++i;
  at = i;
  b1 = i < n ? std::min(ref[i], width) : width;
  b2 = i + 1 < n ? std::min(ref[i + 1], width) : width;
}

// A run of one colour in horizontal mode: codes added up to the terminating
// one; -1 when an end of line or no code comes instead.
int32_t DecodeRun(FastBits& b, const Trees& trees, bool black, int32_t width) {
  int32_t sum = 0;
  for (;;) {
    const Decoded d = trees.Decode(b, black);
    if (d.Entry == kNoCode) {
      b.Skip(1);
      return -1;
    }
    b.Skip(d.Len);
    if (d.Run < 0) return -1;
    sum = std::min(sum + d.Run, width + 2560);
    if (d.Entry < 64) return sum;
  }
}

// The mode code that the next seven bits start with, for the codes of up to
// seven bits (kModes for bits that start a longer code): the first match in
// the order of kModeCodes, which for these prefix-free codes is the only one.
struct ModeLookup {
  uint8_t Mode[128];
  constexpr ModeLookup() : Mode{} {
    for (uint32_t v = 0; v < 128; ++v) {
      Mode[v] = kModes;
      for (int m = 0; m < kModes; ++m) {
        const Code& c = kModeCodes[m];
        if (c.Len <= 7 && (v >> (7 - c.Len)) == c.Bits) {
          Mode[v] = uint8_t(m);
          break;
        }
      }
    }
  }
};
constexpr ModeLookup kModeLookup;

// The mode code that the 32 bits w start with (mFill when none does).
inline int MatchMode(uint32_t w) {
  const int quick = kModeLookup.Mode[w >> 25];
  if (quick != kModes) return quick;
  for (int m = 0; m < kModes; ++m) {
    const Code& c = kModeCodes[m];
    if ((w >> (32 - c.Len)) == c.Bits) return m;
  }
  return mFill;
}

// ---------------------------------------------------------------------------
// Encoding

// Collects code bits most significant first, starting from the pending bits
// of an earlier row; whole bytes go out at Flush. The bytes gather in a
// buffer kept between calls.
struct BitWriter {
  std::vector<uint8_t>& Bytes;
  size_t Count = 0;  // bytes gathered
  uint64_t Acc = 0;
  int Bits = 0;

  static std::vector<uint8_t>& Buffer() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
  }

  BitWriter(int32_t pendingBits, uint8_t pendingByte) : Bytes(Buffer()) {
    if (pendingBits > 0 && pendingBits < 8) {
      Bits = pendingBits;
      Acc = uint64_t(pendingByte >> (8 - pendingBits));
    }
  }

  uint8_t* Room(size_t n) {
    if (Count + n > Bytes.size()) Bytes.resize(std::max<size_t>(2 * Bytes.size(), Count + n + 256));
    uint8_t* at = Bytes.data() + Count;
    Count += n;
    return at;
  }

  // Codes are at most 32 bits long. Acc holds Bits pending bits in its low
  // end (what lies above them is stale and never read); four bytes go out
  // whenever 32 have gathered.
  void Put(uint32_t bits, int len) {
    Acc = (Acc << len) | bits;
    Bits += len;
    if (Bits >= 32) {
      Bits -= 32;
      const uint32_t w = __builtin_bswap32(uint32_t(Acc >> Bits));
      std::memcpy(Room(4), &w, 4);
    }
  }
  void Put(const Code& c) { Put(c.Bits, c.Len); }

  // The whole bytes among the pending bits go out.
  void Drain() {
    while (Bits >= 8) {
      Bits -= 8;
      *Room(1) = uint8_t(Acc >> Bits);
    }
  }

  void PadToByte() {
    Drain();
    if (Bits > 0) Put(0, 8 - Bits);
    Drain();
  }

  // Writes the whole bytes; keeps the partial byte as the pending state.
  void Flush(TStream* Stream, int32_t FillOrder, bool& Aborting, int32_t& PendingBits, uint8_t& PendingByte) {
    Drain();
    if (FillOrder == 2)
      for (size_t i = 0; i < Count; ++i) Bytes[i] = Reverse8(Bytes[i]);
    if (Count > 0) IESafeWrite(Stream, Aborting, Bytes.data(), int32_t(Count));
    Count = 0;
    PendingBits = Bits;
    PendingByte = Bits > 0 ? uint8_t(Acc << (8 - Bits)) : 0;
  }
};

const Code kEOL = C("000000000001", -3);

void PutRun(BitWriter& w, bool black, int32_t run) {
  while (run >= 64) {
    const int32_t m = run <= 2560 ? run / 64 * 64 : 2560;
    w.Put(TableEntry(black, 63 + m / 64));
    run -= m;
  }
  w.Put(TableEntry(black, run));
}

// The coders work on the rows' changing elements (encoder rows: bit 1 =
// black), found once a row; these lists are kept between calls.
struct EncoderScratch {
  std::vector<int32_t> Cur, Ref;
};
EncoderScratch& Scratch() {
  thread_local EncoderScratch s;
  return s;
}

void Encode1D(BitWriter& w, const std::vector<int32_t>& changes, int32_t width) {
  int32_t x = 0;
  bool black = false;
  for (const int32_t c : changes) {
    PutRun(w, black, c - x);
    x = c;
    black = !black;
  }
  PutRun(w, black, width - x);
}

void Encode1D(BitWriter& w, const uint8_t* row, int32_t width) {
  std::vector<int32_t>& cur = Scratch().Cur;
  ChangesOfRow(row, width, 0, cur);
  Encode1D(w, cur, width);
}

// One row against the reference row's changing elements. Pixel a0 always
// has the current colour, so a1 is simply the next element after a0.
void Encode2D(BitWriter& w, const uint8_t* row, const uint8_t* ref, int32_t width) {
  EncoderScratch& s = Scratch();
  ChangesOfRow(row, width, 0, s.Cur);
  ChangesOfRow(ref, width, 0, s.Ref);
  const int32_t* cur = s.Cur.data();
  const size_t nc = s.Cur.size();
  size_t ci = 0, ri = 0;
  int32_t a0 = -1;
  bool white = true;
  while (a0 < width) {
    while (ci < nc && cur[ci] <= a0) ++ci;
    const int32_t a1 = ci < nc ? cur[ci] : width;
    int32_t b1, b2;
    FindB1B2(s.Ref.data(), s.Ref.size(), width, a0, white, ri, b1, b2);
    if (b2 < a1) {
      w.Put(kModeCodes[mPass]);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      w.Put(kModeCodes[mV0 + (a1 - b1)]);
      a0 = a1;
      white = !white;
    } else {
      const int32_t a2 = ci + 1 < nc ? cur[ci + 1] : width;
      w.Put(kModeCodes[mHorizontal]);
      PutRun(w, !white, a1 - std::max(a0, 0));
      PutRun(w, white, a2 - a1);
      a0 = a2;
    }
  }
}

size_t ReferenceBytes(int32_t width) { return size_t((int64_t(width) + 31) / 32 * 4); }

void CheckEncoderArgs(const uint8_t* Row, int32_t Width, TStream* Stream) {
  if (!Stream) throw EStreamError("No stream given to the fax encoder");
  if (Row && Width < 0) throw EInvalidGraphic(Format("Invalid row width %d for the fax encoder", {Width}));
}

// The end of a two-dimensional strip: end-of-line codes, zeros to the
// byte, and the reference row let go.
void EndStrip(BitWriter& w, int eols, TStream* Stream, int32_t FillOrder, bool& Aborting,
              std::vector<uint8_t>& Reference, int32_t& PendingBits, uint8_t& PendingByte) {
  for (int i = 0; i < eols; ++i) w.Put(kEOL);
  w.PadToByte();
  w.Flush(Stream, FillOrder, Aborting, PendingBits, PendingByte);
  Reference.clear();
}

void Keep(std::vector<uint8_t>& Reference, const uint8_t* Row, int32_t Width) {
  Reference.assign(ReferenceBytes(Width), 0);
  std::memcpy(Reference.data(), Row, size_t(RowBytes(Width)));
}

}  // namespace tifccitt_cpp

void IECCITTStartup() {
  using namespace tifccitt_cpp;
  if (!gWhiteTree) gWhiteTree = std::make_unique<Tree>(kWhite);
  if (!gBlackTree) gBlackTree = std::make_unique<Tree>(kBlack);
}

void IECCITTShutdown() {
  tifccitt_cpp::gWhiteTree.reset();
  tifccitt_cpp::gBlackTree.reset();
}

int32_t IECCITTDecodeRow1D(uint8_t* Row, const uint8_t* Data, int32_t DataLength, int32_t FillOrder, int32_t BitPos,
                           int32_t Width) {
  using namespace tifccitt_cpp;
  if (Width <= 0 || !Row) return BitPos;
  const BitReader r{Data, Data ? ClampLength(DataLength) : 0, FillOrder == 2};
  return int32_t(std::min<int64_t>(Decode1D(Row, r, std::max(BitPos, 0), Width), INT32_MAX));
}

int32_t IECCITTDecodeRowMH(uint8_t* Row, const uint8_t* Data, int32_t DataLength, int32_t FillOrder, int32_t Width) {
  const int32_t bits = IECCITTDecodeRow1D(Row, Data, DataLength, FillOrder, 0, Width);
  return int32_t((int64_t(bits) + 7) / 8);
}

namespace tifccitt_cpp {

// One two-dimensional row against the reference row's changing elements
// (Ref); the row's own changing elements go to Cur.
int64_t Decode2D(uint8_t* Row, const BitReader& r, int64_t p, const std::vector<int32_t>& Ref,
                 std::vector<int32_t>& Cur, int32_t Width) {
  const int64_t total = r.TotalBits();
  Cur.clear();
  const int32_t rowBytes = RowBytes(Width);
  std::memset(Row, 0xFF, size_t(rowBytes));
  const Trees trees;
  FastBits b(r, p);
  const int32_t* ref = Ref.data();
  const size_t refCount = Ref.size();
  int colour = 1;  // the row's bit value for the current colour: 1 white, 0 black
  int32_t a0 = -1;
  size_t at = 0;
  bool first = true;
  bool uncompressed = false;
  int64_t end = -1;  // where an end of line inside the row puts the next row
  while (a0 < Width && b.Pos() < total) {
    int mode = MatchMode(b.Peek32());
    const int64_t codeStart = b.Pos();
    if (mode == mFill) {
      // Zeros up to and including the next one: a filled end of line.
      int64_t q = codeStart;
      while (q < total && r.Bit(q) == 0) ++q;
      if (q < total) ++q;
      b.Seek(q);
      mode = mEOL;
    } else {
      b.Skip(kModeCodes[mode].Len);
    }
    if (mode == mEOL) {
      if (first) {
        first = false;
        int64_t q = b.Pos();
        if (q >= total) break;
        const int tag = r.Bit(q);
        ++q;
        if (tag == 1) return Decode1D(Row, r, q, Width, &Cur);
        b.Seek(q);
        continue;
      }
      if (colour == 0) ClearRun(Row, rowBytes, std::max(a0, 0), Width);
      end = codeStart;  // the next row starts with this end of line
      break;
    }
    first = false;
    int32_t b1 = 0, b2 = 0;
    // Horizontal and uncompressed codes do not refer to the reference row.
    if (mode != mHorizontal && mode != mExt2D && mode != mExt1D) FindB1B2(ref, refCount, Width, a0, colour == 1, at, b1, b2);
    switch (mode) {
      case mPass:
        if (colour == 0) ClearRun(Row, rowBytes, std::max(a0, 0), b2);
        a0 = std::max(a0, b2);
        break;
      case mHorizontal: {
        const int32_t run1 = DecodeRun(b, trees, colour == 0, Width);
        const int32_t run2 = run1 < 0 ? -1 : DecodeRun(b, trees, colour != 0, Width);
        if (run1 < 0 || run2 < 0) break;
        const int32_t start = std::max(a0, 0);
        const int32_t a1 = std::min(start + run1, Width);
        const int32_t a2 = std::min(a1 + run2, Width);
        if (colour == 0)
          ClearRun(Row, rowBytes, start, a1);
        else
          ClearRun(Row, rowBytes, a1, a2);
        Cur.push_back(a1);
        Cur.push_back(a2);
        a0 = a2;
        break;
      }
      case mExt2D:
      case mExt1D: {
        // Uncompressed mode: (h - 1) zeros and a one. h 1 to 5: h - 1 white
        // pixels and a black one; h 6: five white pixels; h 7 to 11: h - 7
        // white pixels, then the next bit gives the colour that follows.
        uncompressed = true;
        int64_t q = b.Pos();
        while (a0 < Width && q < total) {
          const uint32_t w = r.Peek(q);
          const int h = w == 0 ? 33 : __builtin_clz(w) + 1;
          if (h > 11) break;
          q += h;
          const int32_t base = std::max(a0, 0);
          if (h <= 5) {
            ClearRun(Row, rowBytes, std::min(base + h - 1, Width), std::min(base + h, Width));
            a0 = std::min(base + h, Width);
          } else if (h == 6) {
            a0 = std::min(base + 5, Width);
          } else {
            a0 = std::min(base + h - 7, Width);
            colour = r.Bit(q) ? 0 : 1;
            ++q;
            break;
          }
        }
        b.Seek(q);
        break;
      }
      default: {  // vertical modes
        const int32_t a1 = std::clamp(b1 + kModeCodes[mode].Run, std::max(a0, 0), Width);
        if (colour == 0) ClearRun(Row, rowBytes, std::max(a0, 0), a1);
        Cur.push_back(a1);
        a0 = a1;
        colour ^= 1;
        break;
      }
    }
  }
  // Uncompressed mode paints single pixels; its changes come from the row.
  if (uncompressed) ChangesOfRow(Row, Width, 1, Cur);
  return end >= 0 ? end : b.Pos();
}

}  // namespace tifccitt_cpp

int32_t IECCITTDecodeRow2D(uint8_t* Row, const uint8_t* Data, int32_t DataLength, bool EOLMode, int32_t FillOrder,
                           int32_t BitPos, uint8_t* Reference, int32_t Width) {
  using namespace tifccitt_cpp;
  (void)EOLMode;  // twelve zeros are a fill before an end of line in either mode
  if (Width <= 0 || !Row || !Reference) return BitPos;
  const BitReader r{Data, Data ? ClampLength(DataLength) : 0, FillOrder == 2};
  std::vector<int32_t> ref, cur;
  ChangesOfRow(Reference, Width, 1, ref);
  const int64_t p = Decode2D(Row, r, std::max(BitPos, 0), ref, cur, Width);
  std::memcpy(Reference, Row, size_t(RowBytes(Width)));
  return int32_t(std::min<int64_t>(p, INT32_MAX));
}

int32_t IECCITTDecodeRow2DChanges(uint8_t* Row, const uint8_t* Data, int32_t DataLength, int32_t FillOrder,
                                  int32_t BitPos, std::vector<int32_t>& Changes, std::vector<int32_t>& Scratch,
                                  int32_t Width) {
  using namespace tifccitt_cpp;
  if (Width <= 0 || !Row) return BitPos;
  const BitReader r{Data, Data ? ClampLength(DataLength) : 0, FillOrder == 2};
  const int64_t p = Decode2D(Row, r, std::max(BitPos, 0), Changes, Scratch, Width);
  Changes.swap(Scratch);
  return int32_t(std::min<int64_t>(p, INT32_MAX));
}

void IECCITTEncodeRowMH(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting) {
  using namespace tifccitt_cpp;
  CheckEncoderArgs(Row, Width, Stream);
  if (!Row) return;
  BitWriter w(0, 0);
  Encode1D(w, Row, Width);
  w.PadToByte();
  int32_t bits = 0;
  uint8_t byte = 0;
  w.Flush(Stream, FillOrder, Aborting, bits, byte);
}

void IECCITTEncodeRowG3(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting,
                        int32_t& PendingBits, uint8_t& PendingByte) {
  using namespace tifccitt_cpp;
  CheckEncoderArgs(Row, Width, Stream);
  BitWriter w(PendingBits, PendingByte);
  if (Row) {
    // Each row starts with an end of line: readers of one-dimensional Group 3
    // data find the rows by it.
    w.Put(kEOL);
    Encode1D(w, Row, Width);
  } else {
    w.PadToByte();
  }
  w.Flush(Stream, FillOrder, Aborting, PendingBits, PendingByte);
}

void IECCITTEncodeRowG3_2D(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting,
                           std::vector<uint8_t>& Reference, int32_t& PendingBits, uint8_t& PendingByte) {
  using namespace tifccitt_cpp;
  CheckEncoderArgs(Row, Width, Stream);
  BitWriter w(PendingBits, PendingByte);
  if (!Row) return EndStrip(w, 1, Stream, FillOrder, Aborting, Reference, PendingBits, PendingByte);
  w.Put(kEOL);
  if (Reference.size() != ReferenceBytes(Width)) {
    w.Put(1, 1);
    Encode1D(w, Row, Width);
  } else {
    w.Put(0, 1);
    Encode2D(w, Row, Reference.data(), Width);
  }
  Keep(Reference, Row, Width);
  w.Flush(Stream, FillOrder, Aborting, PendingBits, PendingByte);
}

void IECCITTEncodeRowG4(const uint8_t* Row, int32_t Width, TStream* Stream, int32_t FillOrder, bool& Aborting,
                        std::vector<uint8_t>& Reference, int32_t& PendingBits, uint8_t& PendingByte) {
  using namespace tifccitt_cpp;
  CheckEncoderArgs(Row, Width, Stream);
  BitWriter w(PendingBits, PendingByte);
  if (!Row) return EndStrip(w, 2, Stream, FillOrder, Aborting, Reference, PendingBits, PendingByte);
  if (Reference.size() != ReferenceBytes(Width)) Reference.assign(ReferenceBytes(Width), 0);
  Encode2D(w, Row, Reference.data(), Width);
  Keep(Reference, Row, Width);
  w.Flush(Stream, FillOrder, Aborting, PendingBits, PendingByte);
}
