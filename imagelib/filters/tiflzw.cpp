// LZW codec of TIFF compression 5.
#include "imagelib/filters/tiflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tiflzw_cpp {

constexpr int32_t kClear = 256;
constexpr int32_t kEndOfInformation = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;

// Decoder: every string is its prefix's string plus one byte, so the table
// keeps the prefix code, the last byte, the first byte and the length, and a
// string is written back to front. Nothing is allocated per string.
struct DecoderState {
  std::vector<uint8_t> Out;  // decoded bytes not yet delivered; a row and one longest string fit
  int64_t OutLen = 0;
  bool Delivered = false;  // the first RowSize bytes went out with the last call
  const uint8_t* Data = nullptr;
  int64_t DataLength = 0;  // bytes of the strip; a code that does not fit reads as EndOfInformation
  bool Bounded = true;     // the length is known: words may be taken ahead of the codes
  int64_t BytePos = 0;     // next byte to take into the bit buffer
  uint64_t Acc = 0;        // bits taken but not used, from the top
  int32_t AccBits = 0;
  int32_t RowSize = 0;
  int32_t CodeWidth = 9;
  int32_t PrevCode = -1;
  int32_t NextCode = kFirstFree;
  bool Error = false;
  bool Ended = false;
  // One entry in a few bytes, so that a string's chain stays in few cache lines.
  struct Entry {
    uint16_t Prefix;
    uint16_t Length;
    uint8_t Suffix;
    uint8_t First;
  };
  Entry Table[kTableSize];

  DecoderState(const uint8_t* data, int64_t dataLength, int32_t rowSize)
      : Out(size_t(rowSize) + kTableSize + 1), Data(data), DataLength(dataLength), RowSize(rowSize) {
    for (int32_t i = 0; i < kTableSize; ++i)
      Table[i] = i < 256 ? Entry{0, 1, uint8_t(i), uint8_t(i)} : Entry{0, 0, 0, 0};
  }

  // Decodes codes until a row is complete or the data ends; false on a
  // code the table cannot have. Bytes are taken only as codes need them.
  bool Fill() {
    // Locals throughout: stores through the byte pointer could otherwise
    // make the compiler reload every member after each byte.
    uint8_t* __restrict const out = Out.data();
    Entry* __restrict const table = Table;
    const uint8_t* const data = Data;
    const int64_t dataLength = DataLength, rowSize = RowSize;
    const bool bounded = Bounded;
    int64_t outLen = OutLen;
    uint64_t acc = Acc;
    int32_t bits = AccBits;
    int64_t pos = BytePos;
    int32_t width = CodeWidth, next = NextCode, prev = PrevCode;
    bool ok = true;
    while (outLen < rowSize) {
      if (bits < width) {
        if (bounded && dataLength - pos >= 4) {
          const uint32_t w = GetU32BE(data + pos);
          acc |= uint64_t(w) << (32 - bits);
          bits += 32;
          pos += 4;
        } else {
          while (bits < width && pos < dataLength) {
            acc |= uint64_t(data[pos++]) << (56 - bits);
            bits += 8;
          }
        }
      }
      if (bits < width) {
        Ended = true;
        break;
      }
      const int32_t code = int32_t(acc >> (64 - width));
      acc <<= width;
      bits -= width;
      if (code == kEndOfInformation) {
        Ended = true;
        break;
      }
      if (code == kClear) {
        next = kFirstFree;
        width = 9;
        prev = -1;
        continue;
      }
      if (prev < 0) {
        if (code >= 256) {  // after a Clear only a single byte can come
          ok = false;
          break;
        }
        out[outLen++] = uint8_t(code);
        prev = code;
        continue;
      }
      if (code > next) {  // beyond the next free code: in no table
        ok = false;
        break;
      }
      if (next < kTableSize) {
        // The new entry: the previous string and the first byte of this
        // code's string (of the previous one when this code is the new entry).
        const Entry& p = table[prev];
        table[next] = Entry{uint16_t(prev), uint16_t(p.Length + 1), code < next ? table[code].First : p.First, p.First};
        ++next;
        if (next + 1 >= (1 << width) && width < 12) ++width;
      }
      if (code < 256) {
        out[outLen++] = uint8_t(code);
      } else {
        const int32_t len = table[code].Length;
        uint8_t* dst = out + outLen + len - 1;
        int32_t k = code;
        while (k >= 256) {
          *dst-- = table[k].Suffix;
          k = table[k].Prefix;
        }
        *dst = uint8_t(k);
        outLen += len;
      }
      prev = code;
    }
    OutLen = outLen;
    Acc = acc;
    AccBits = bits;
    BytePos = pos;
    CodeWidth = width;
    NextCode = next;
    PrevCode = prev;
    return ok;
  }

  uint8_t* Row() {
    if (Error) return nullptr;
    if (Delivered) {
      const int64_t rest = OutLen - RowSize;
      if (rest > 0) std::memmove(Out.data(), Out.data() + RowSize, size_t(rest));
      OutLen = std::max<int64_t>(0, rest);
    }
    if (!Ended && !Fill()) {
      Error = true;
      return nullptr;
    }
    if (OutLen < RowSize) {
      // The data ended within the row: the rest reads as zeros.
      std::memset(Out.data() + OutLen, 0, size_t(RowSize - OutLen));
      OutLen = RowSize;
    }
    Delivered = true;
    return Out.data();
  }
};

void* Decode(const void* Source, int64_t SourceLength, int32_t RowSize, void*& State) {
  if (!Source) {
    delete static_cast<DecoderState*>(State);
    State = nullptr;
    return nullptr;
  }
  if (!State) {
    if (RowSize <= 0 || SourceLength < 0) return nullptr;
    auto* s = new DecoderState(static_cast<const uint8_t*>(Source), SourceLength, RowSize);
    s->Bounded = SourceLength != INT64_MAX;
    State = s;
  }
  return static_cast<DecoderState*>(State)->Row();
}

// Whole-strip decoder. Every string lies in the output already: a table
// code's string was written where that code was first decoded, and a new
// entry is the previous code's string followed by the first byte of the
// current one, which the output holds right after it. So an entry is only a
// place and a length in the output, and a string is copied forwards from
// there in 16-byte pieces (a piece may write a few bytes past the string,
// which the next string overwrites; near the end of the output bytes are
// copied one by one so nothing is written past it).
struct OutString {
  uint32_t Pos;
  uint32_t Len;
};

// Copies Len bytes from Out + From to Out + To (From + Len <= To), at most
// up to Out + Size; returns the bytes copied.
inline uint32_t CopyString(uint8_t* __restrict Out, uint32_t From, uint32_t To, uint32_t Len, uint32_t Size) {
  if (Size - To >= Len + 16) {
    // Each piece reads only bytes before To for the string's part of it. A
    // piece's source and destination may overlap (a string close behind its
    // copy), so each piece is loaded whole before it is stored.
    for (uint32_t i = 0; i < Len; i += 16) {
      uint8_t piece[16];
      std::memcpy(piece, Out + From + i, 16);
      std::memcpy(Out + To + i, piece, 16);
    }
    return Len;
  }
  const uint32_t n = std::min(Len, Size - To);
  for (uint32_t i = 0; i < n; ++i) Out[To + i] = Out[From + i];
  return n;
}

int32_t DecodeStrip(const uint8_t* Data, int64_t DataLength, uint8_t* __restrict Out, uint32_t Size, bool& Failed) {
  OutString table[kTableSize];  // entries from kFirstFree on are set before they are read
  int64_t pos = 0;
  uint64_t acc = 0;  // bits not yet used, from the top; the bits below them are the next data bits or zero
  int32_t bits = 0;
  int32_t width = 9, next = kFirstFree, prev = -1;
  uint32_t prevPos = 0, prevLen = 0, cur = 0;
  Failed = false;
  while (cur < Size) {
    if (bits < width) {
      if (DataLength - pos >= 8) {
        acc |= GetU64BE(Data + pos) >> bits;
        const int32_t take = (63 - bits) >> 3;
        pos += take;
        bits += take * 8;
      } else {
        while (bits < width && pos < DataLength) {
          acc |= uint64_t(Data[pos++]) << (56 - bits);
          bits += 8;
        }
        if (bits < width) break;  // the data ends: what is left reads as EndOfInformation
      }
    }
    const int32_t code = int32_t(acc >> (64 - width));
    acc <<= width;
    bits -= width;
    if (code < 256) {
      if (prev >= 0 && next < kTableSize) {
        table[next++] = OutString{prevPos, prevLen + 1};
        if (next + 1 >= (1 << width) && width < 12) ++width;
      }
      Out[cur] = uint8_t(code);
      prevPos = cur++;
      prevLen = 1;
      prev = code;
      continue;
    }
    if (code == kEndOfInformation) break;
    if (code == kClear) {
      next = kFirstFree;
      width = 9;
      prev = -1;
      continue;
    }
    if (prev < 0 || code > next) {  // a table code right after a Clear, or one in no table
      Failed = true;
      break;
    }
    if (code < next) {
      const OutString s = table[code];
      if (next < kTableSize) {
        table[next++] = OutString{prevPos, prevLen + 1};
        if (next + 1 >= (1 << width) && width < 12) ++width;
      }
      prevPos = cur;
      prevLen = s.Len;
      cur += CopyString(Out, s.Pos, cur, s.Len, Size);
    } else {
      // The code being defined: the previous string and its own first byte.
      table[next++] = OutString{prevPos, prevLen + 1};
      if (next + 1 >= (1 << width) && width < 12) ++width;
      const uint32_t n = CopyString(Out, prevPos, cur, prevLen, Size);
      const uint32_t first = prevPos;
      prevPos = cur;
      cur += n;
      if (n == prevLen && cur < Size) Out[cur++] = Out[first];
      ++prevLen;
    }
    prev = code;
  }
  return int32_t(cur);
}

}  // namespace tiflzw_cpp

void* IETIFFLZWDecode(void* Source, int32_t RowSize, void*& State) {
  // Without a known length the stream is read up to its EndOfInformation.
  return tiflzw_cpp::Decode(Source, INT64_MAX, RowSize, State);
}

void* IETIFFLZWDecodeBounded(const void* Source, int32_t SourceLength, int32_t RowSize, void*& State) {
  return tiflzw_cpp::Decode(Source, SourceLength, RowSize, State);
}

int32_t IETIFFLZWDecodeStrip(const void* Source, int64_t SourceLength, void* Out, int32_t OutSize, bool& Failed) {
  Failed = false;
  if (!Source || !Out || SourceLength <= 0 || OutSize <= 0) return 0;
  return tiflzw_cpp::DecodeStrip(static_cast<const uint8_t*>(Source), SourceLength, static_cast<uint8_t*>(Out),
                                 uint32_t(OutSize), Failed);
}
