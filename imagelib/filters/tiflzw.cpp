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
constexpr int32_t kHashSize = 5003;
constexpr int32_t kBlockSize = 254;

// Decoder: every string is its prefix's string plus one byte, so the table
// keeps the prefix code, the last byte, the first byte and the length, and a
// string is written back to front. Nothing is allocated per string.
struct DecoderState {
  std::vector<uint8_t> Out;  // decoded bytes not yet delivered; a row and one longest string fit
  int64_t OutLen = 0;
  bool Delivered = false;  // the first RowSize bytes went out with the last call
  const uint8_t* Data = nullptr;
  int64_t DataBits = 0;  // bits of the strip; codes beyond read as EndOfInformation
  int64_t BitPos = 0;
  int32_t RowSize = 0;
  int32_t CodeWidth = 9;
  int32_t PrevCode = -1;
  int32_t NextCode = kFirstFree;
  bool Error = false;
  bool Ended = false;
  uint16_t Prefix[kTableSize];
  uint16_t Length[kTableSize];
  uint8_t Suffix[kTableSize];
  uint8_t First[kTableSize];

  DecoderState(const uint8_t* data, int64_t dataLength, int32_t rowSize)
      : Out(size_t(rowSize) + kTableSize + 1), Data(data), DataBits(dataLength * 8), RowSize(rowSize) {
    for (int32_t i = 0; i < 256; ++i) {
      Prefix[i] = 0;
      Length[i] = 1;
      Suffix[i] = uint8_t(i);
      First[i] = uint8_t(i);
    }
    for (int32_t i = 256; i < kTableSize; ++i) {
      Prefix[i] = 0;
      Length[i] = 0;
      Suffix[i] = 0;
      First[i] = 0;
    }
  }

  // The next code, most significant bit first; only the bytes holding it are read.
  int32_t ReadCode() {
    if (BitPos + CodeWidth > DataBits) return kEndOfInformation;
    const uint8_t* p = Data + (BitPos >> 3);
    const int32_t shift = int32_t(BitPos & 7);
    const int32_t bytes = (shift + CodeWidth + 7) >> 3;
    uint32_t v = 0;
    for (int32_t i = 0; i < 3; ++i) v = (v << 8) | (i < bytes ? p[i] : 0u);
    BitPos += CodeWidth;
    return int32_t(((v << shift) >> (24 - CodeWidth)) & ((1u << CodeWidth) - 1));
  }

  void Output(int32_t code) {
    const int32_t len = Length[code];
    uint8_t* dst = Out.data() + OutLen + len - 1;
    for (int32_t k = code;; k = Prefix[k]) {
      *dst-- = Suffix[k];
      if (Length[k] == 1) break;
    }
    OutLen += len;
  }

  // Adds prefix + byte as the next code; a full table takes nothing more.
  void Add(int32_t prefix, uint8_t byte) {
    if (NextCode >= kTableSize) return;
    Prefix[NextCode] = uint16_t(prefix);
    Suffix[NextCode] = byte;
    First[NextCode] = First[prefix];
    Length[NextCode] = uint16_t(Length[prefix] + 1);
    ++NextCode;
    if (NextCode + 1 >= (1 << CodeWidth) && CodeWidth < 12) ++CodeWidth;
  }

  // Decodes one code into Out; false on a code the table cannot have.
  bool Step() {
    const int32_t code = ReadCode();
    if (code == kEndOfInformation) {
      Ended = true;
      return true;
    }
    if (code == kClear) {
      NextCode = kFirstFree;
      CodeWidth = 9;
      PrevCode = -1;
      return true;
    }
    if (PrevCode < 0) {
      if (code >= 256) return false;  // after a Clear only a single byte can come
      Output(code);
      PrevCode = code;
      return true;
    }
    if (code < NextCode) {
      Output(code);
      Add(PrevCode, First[code]);
    } else if (code == NextCode) {
      Add(PrevCode, First[PrevCode]);
      Output(code);
    } else {
      return false;  // a code beyond the next free one is not in any table
    }
    PrevCode = code;
    return true;
  }

  uint8_t* Row() {
    if (Error) return nullptr;
    if (Delivered) {
      const int64_t rest = OutLen - RowSize;
      if (rest > 0) std::memmove(Out.data(), Out.data() + RowSize, size_t(rest));
      OutLen = std::max<int64_t>(0, rest);
    }
    while (OutLen < RowSize && !Ended) {
      if (!Step()) {
        Error = true;
        return nullptr;
      }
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
    State = new DecoderState(static_cast<const uint8_t*>(Source), SourceLength, RowSize);
  }
  return static_cast<DecoderState*>(State)->Row();
}

// Encoder: the string table is a hash of (byte, prefix) keys, probed the way
// the classic compress program does.
struct EncoderState {
  TStream* Stream = nullptr;
  int32_t CodeWidth = 9;
  int32_t MaxCode = 511;
  int32_t NextCode = kFirstFree;
  bool JustCleared = false;
  uint32_t Acc = 0;
  int32_t AccBits = 0;
  uint8_t Block[kBlockSize];
  int32_t BlockLen = 0;
  int32_t Prefix = -1;
  int32_t HashKeys[kHashSize];
  uint16_t HashCodes[kHashSize];

  explicit EncoderState(TStream* stream) : Stream(stream) { ClearHash(); }

  void ClearHash() { std::fill(std::begin(HashKeys), std::end(HashKeys), -1); }

  void FlushBlock() {
    if (BlockLen > 0) Stream->WriteBuffer(Block, BlockLen);
    BlockLen = 0;
  }

  void PutByte(uint8_t b) {
    Block[BlockLen++] = b;
    if (BlockLen == kBlockSize) FlushBlock();
  }

  void Emit(int32_t code) {
    Acc = (Acc << CodeWidth) | uint32_t(code);
    AccBits += CodeWidth;
    while (AccBits >= 8) {
      AccBits -= 8;
      PutByte(uint8_t(Acc >> AccBits));
    }
    Acc &= (1u << AccBits) - 1;
    if (JustCleared) {
      CodeWidth = 9;
      MaxCode = 511;
      JustCleared = false;
    } else if (NextCode > MaxCode - 1 && CodeWidth < 12) {
      ++CodeWidth;
      MaxCode = (1 << CodeWidth) - 1;
    }
  }

  void Compress(const uint8_t* p, int64_t n) {
    int64_t i = 0;
    if (Prefix < 0) {
      if (n <= 0) return;
      Emit(kClear);
      Prefix = p[i++];
    }
    for (; i < n; ++i) {
      const int32_t c = p[i];
      const int32_t key = (c << 12) + Prefix;
      int32_t index = (c << 4) ^ Prefix;
      bool found = false;
      if (HashKeys[index] == key) {
        found = true;
      } else if (HashKeys[index] >= 0) {
        const int32_t step = index == 0 ? 1 : kHashSize - index;
        do {
          index -= step;
          if (index < 0) index += kHashSize;
          if (HashKeys[index] == key) {
            found = true;
            break;
          }
        } while (HashKeys[index] >= 0);
      }
      if (found) {
        Prefix = HashCodes[index];
        continue;
      }
      Emit(Prefix);
      Prefix = c;
      if (NextCode > 4093) {
        ClearHash();
        NextCode = kFirstFree;
        JustCleared = true;
        Emit(kClear);
      } else {
        HashKeys[index] = key;
        HashCodes[index] = uint16_t(NextCode++);
      }
    }
  }

  void Finish() {
    if (Prefix < 0) Emit(kClear);  // an empty strip is still a valid stream
    else Emit(Prefix);
    Emit(kEndOfInformation);
    if (AccBits > 0) PutByte(uint8_t(Acc << (8 - AccBits)));
    AccBits = 0;
    FlushBlock();
  }
};

}  // namespace tiflzw_cpp

void* IETIFFLZWDecode(void* Source, int32_t RowSize, void*& State) {
  // Without a known length the stream is read up to its EndOfInformation.
  return tiflzw_cpp::Decode(Source, INT64_MAX / 16, RowSize, State);
}

void* IETIFFLZWDecodeBounded(const void* Source, int32_t SourceLength, int32_t RowSize, void*& State) {
  return tiflzw_cpp::Decode(Source, SourceLength, RowSize, State);
}

void IETIFFLZWEncode(void* Data, int32_t Size, TStream* Stream, void*& State) {
  using tiflzw_cpp::EncoderState;
  if (!Data) {
    std::unique_ptr<EncoderState> s(static_cast<EncoderState*>(State));
    State = nullptr;
    if (s) s->Finish();
    return;
  }
  if (!State) {
    if (!Stream) throw EStreamError("No stream given to the LZW encoder");
    State = new EncoderState(Stream);
  }
  static_cast<EncoderState*>(State)->Compress(static_cast<const uint8_t*>(Data), Size);
}
