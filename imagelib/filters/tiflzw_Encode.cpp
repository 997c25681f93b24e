// LZW encoder of TIFF compression 5: the row hook of the writer's callers and
// the whole-strip encoder the TIFF writer uses. Both run the same coder.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/filters/tiflzw.h"

namespace tiflzw_encode_cpp {

constexpr uint32_t kClear = 256;
constexpr uint32_t kEndOfInformation = 257;
constexpr uint32_t kFirstFree = 258;
// When a new string would take this code the table starts over instead.
constexpr uint32_t kTableFull = 4094;

// The string table: (prefix code, byte) -> code, open addressing with linear
// probing. A slot holds the 20-bit key in its upper bits and the code in its
// lower 12; kEmpty would be the key of prefix 4095, which is never a string
// here (codes stop at 4093). At most 3836 strings live between two Clears,
// so the table stays under a quarter full.
class TStringTable {
 public:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr uint32_t kBits = 14, kSize = 1u << kBits;

  TStringTable() { Clear(); }
  void Clear() { std::memset(fSlots, 0xFF, sizeof fSlots); }
  // The slot of the key's string (Value its entry), or the free slot where
  // it goes (Value kEmpty).
  uint32_t Find(uint32_t Key, uint32_t& Value) const {
    uint32_t s = (Key * 0x9E3779B1u) >> (32 - kBits);
    uint32_t v = fSlots[s];
    while (v != kEmpty && (v >> 12) != Key) {
      s = (s + 1) & (kSize - 1);
      v = fSlots[s];
    }
    Value = v;
    return s;
  }
  void Set(uint32_t Slot, uint32_t Value) { fSlots[Slot] = Value; }

 private:
  uint32_t fSlots[kSize];
};

// The coder. Codes go into a 64-bit accumulator from the top (most
// significant bit first); after each code the whole bytes are stored with
// one 8-byte write, so the output needs 8 bytes of room past its end
// (Bound counts them).
class TCoder {
 public:
  // Output bytes that Compress of Size bytes followed by Finish can take at
  // most: one code of at most 12 bits per byte, a Clear every 3836 codes,
  // the first Clear, the last code and EndOfInformation, and the 8-byte store.
  static size_t Bound(size_t Size) { return Size + Size / 2 + Size / 2048 + 32; }

  // Codes for Size more bytes of the stream, written at Out; returns the end.
  uint8_t* Compress(const uint8_t* Data, size_t Size, uint8_t* Out) {
    size_t i = 0;
    if (fPrefix < 0) {
      if (Size == 0) return Out;
      Out = Put(kClear, Out);
      fPrefix = Data[i++];
    }
    uint64_t acc = fAcc;
    uint32_t bits = fBits, width = fWidth, next = fNext, prefix = uint32_t(fPrefix);
    uint32_t trigger = Trigger(width);
    TStringTable& table = *fTable;
    for (; i < Size; ++i) {
      const uint32_t c = Data[i];
      const uint32_t key = prefix << 8 | c;
      uint32_t value;
      const uint32_t slot = table.Find(key, value);
      const bool known = value != TStringTable::kEmpty;
      // Whether a string is known is a coin toss for the branch predictor,
      // so this step has no branch on it: a new string sends its prefix and
      // takes the next code (a known one rewrites its slot unchanged).
      acc |= uint64_t(known ? 0 : prefix) << (64 - bits - width);
      bits += known ? 0 : width;
      table.Set(slot, known ? value : (key << 12 | next));
      next += known ? 0 : 1;
      prefix = known ? (value & 0xFFF) : c;
      Out = Drain(acc, bits, Out);
      if (next >= trigger) [[unlikely]] {
        if (next == kTableFull + 1) {
          // The table is full (the last string added is never used): a
          // Clear at the current width, then 9 bits again.
          acc |= uint64_t(kClear) << (64 - bits - width);
          bits += width;
          Out = Drain(acc, bits, Out);
          table.Clear();
          next = kFirstFree;
          width = 9;
        } else {
          ++width;  // the width grows one code early
        }
        trigger = Trigger(width);
      }
    }
    fAcc = acc;
    fBits = bits;
    fWidth = width;
    fNext = next;
    fPrefix = int32_t(prefix);
    return Out;
  }

  // The last string's code and EndOfInformation, the last bits padded to a
  // byte; returns the end. An empty stream is a Clear and EndOfInformation.
  uint8_t* Finish(uint8_t* Out) {
    if (fPrefix < 0) {
      Out = Put(kClear, Out);
    } else {
      Out = Put(uint32_t(fPrefix), Out);
      // The decoder adds a string for that code, which may widen the next.
      if (fNext + 1 >= (1u << fWidth) && fWidth < 12) ++fWidth;
    }
    Out = Put(kEndOfInformation, Out);
    if (fBits > 0) *Out++ = uint8_t(fAcc >> 56);
    return Out;
  }

 private:
  // The next code count that needs a step: a wider code or a full table.
  static uint32_t Trigger(uint32_t Width) {
    return Width < 12 ? (1u << Width) : kTableFull + 1;
  }
  static uint8_t* Drain(uint64_t& Acc, uint32_t& Bits, uint8_t* Out) {
    const uint64_t be = __builtin_bswap64(Acc);
    std::memcpy(Out, &be, 8);
    Out += Bits >> 3;
    Acc <<= Bits & ~7u;
    Bits &= 7;
    return Out;
  }
  uint8_t* Put(uint32_t Code, uint8_t* Out) {
    fAcc |= uint64_t(Code) << (64 - fBits - fWidth);
    fBits += fWidth;
    return Drain(fAcc, fBits, Out);
  }

  std::unique_ptr<TStringTable> fTable = std::make_unique<TStringTable>();
  uint64_t fAcc = 0;
  uint32_t fBits = 0;
  uint32_t fWidth = 9;
  uint32_t fNext = kFirstFree;
  int32_t fPrefix = -1;  // the pending string's code; -1 before the first byte
};

// The row hook's state: the coder, the stream and the output buffer.
struct TEncoderState {
  TCoder Coder;
  TStream* Stream = nullptr;
  std::vector<uint8_t> Buffer;

  void Room(size_t Size) {
    const size_t need = TCoder::Bound(Size);
    if (Buffer.size() < need) Buffer.resize(need);
  }
};

}  // namespace tiflzw_encode_cpp

size_t IETIFFLZWEncodeBound(size_t Size) { return tiflzw_encode_cpp::TCoder::Bound(Size); }

size_t IETIFFLZWEncodeBuffer(const uint8_t* Data, size_t Size, uint8_t* Out) {
  tiflzw_encode_cpp::TCoder coder;
  return size_t(coder.Finish(coder.Compress(Data, Size, Out)) - Out);
}

void IETIFFLZWEncode(void* Data, int32_t Size, TStream* Stream, void*& State) {
  using tiflzw_encode_cpp::TEncoderState;
  if (!Data) {
    std::unique_ptr<TEncoderState> s(static_cast<TEncoderState*>(State));
    State = nullptr;
    if (s) {
      s->Room(0);
      const uint8_t* end = s->Coder.Finish(s->Buffer.data());
      s->Stream->WriteBuffer(s->Buffer.data(), int64_t(end - s->Buffer.data()));
    }
    return;
  }
  if (!State) {
    if (!Stream) throw EStreamError("No stream given to the LZW encoder");
    auto s = std::make_unique<TEncoderState>();
    s->Stream = Stream;
    State = s.release();
  }
  auto* s = static_cast<TEncoderState*>(State);
  const size_t n = size_t(std::max(Size, 0));
  s->Room(n);
  const uint8_t* end = s->Coder.Compress(static_cast<const uint8_t*>(Data), n, s->Buffer.data());
  if (end > s->Buffer.data()) s->Stream->WriteBuffer(s->Buffer.data(), int64_t(end - s->Buffer.data()));
}
