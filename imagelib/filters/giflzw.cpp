// The GIF LZW coder of the format filters.
#include "imagelib/filters/giflzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/io/pictorio.h"

int32_t IEGIFInterlaceNextRow(int32_t Row, int32_t Height, int32_t& Pass) {
  // First row and step of each pass.
  static constexpr int32_t kStart[4] = {0, 4, 2, 1};
  static constexpr int32_t kStep[4] = {8, 8, 4, 2};
  int32_t next = Row + kStep[Pass];
  while (next >= Height) {
    if (++Pass > 3) return Height;
    next = kStart[Pass];
  }
  return next;
}

namespace giflzw_cpp {

constexpr int32_t kMaxCodes = 4096;

// Codes least significant bit first from the gathered bytes.
class TCodeReader {
 public:
  TCodeReader(const uint8_t* Data, int64_t Size) : data_(Data), size_(Size) {}
  // False when fewer than Width bits remain.
  bool Next(int32_t Width, int32_t& Code) {
    while (count_ < Width) {
      if (pos_ >= size_) return false;
      bits_ |= uint64_t(data_[pos_++]) << count_;
      count_ += 8;
    }
    Code = int32_t(bits_ & ((1u << Width) - 1));
    bits_ >>= Width;
    count_ -= Width;
    return true;
  }
  // Every gathered byte has gone into a code (leftover bits of the last
  // byte do not count as unread data).
  bool AllConsumed() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
  uint64_t bits_ = 0;
  int32_t count_ = 0;
};

struct TStringTable {
  uint16_t Prefix[kMaxCodes];
  uint16_t Length[kMaxCodes];
  uint8_t Suffix[kMaxCodes];
  uint8_t First[kMaxCodes];
};

// Writes decoded strings one after another into Out, dropping what falls
// past its end.
class TPixelSink {
 public:
  TPixelSink(uint8_t* Out, int64_t Total) : out_(Out), total_(Total) {}
  void PutString(const TStringTable& T, int32_t Code) {
    const int64_t len = T.Length[Code];
    if (pos_ >= total_) {
      pos_ += len;
      return;
    }
    int64_t last = pos_ + len - 1;  // where the string's last pixel goes
    int32_t c = Code;
    // Past the end: walk over the suffixes that do not fit.
    while (last >= total_ && c >= 0) {
      if (T.Length[c] == 1) {
        c = -1;
        break;
      }
      c = T.Prefix[c];
      last--;
    }
    if (c >= 0) {
      uint8_t* p = out_ + last;
      while (T.Length[c] > 1) {
        *p-- = T.Suffix[c];
        c = T.Prefix[c];
      }
      *p = T.Suffix[c];
    }
    pos_ += len;
  }
  // The string of Code followed by Extra.
  void PutStringPlus(const TStringTable& T, int32_t Code, uint8_t Extra) {
    const int64_t at = pos_ + T.Length[Code];
    PutString(T, Code);
    if (at < total_) out_[at] = Extra;
    pos_++;
  }
  int64_t Position() const { return pos_; }

 private:
  uint8_t* out_;
  int64_t total_;
  int64_t pos_ = 0;
};

}  // namespace giflzw_cpp

void IEGIFLZWDecode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels) {
  IEGIFLZWDecodeFrame(Stream, Height, Width, Interlaced, Pixels);
}

TIEGIFLZWDecoded IEGIFLZWDecodeFrame(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels) {
  using namespace giflzw_cpp;
  TIEGIFLZWDecoded reached;
  const int64_t start = Stream->Position();
  auto fail = [&] { Stream->SetPosition(start); };
  uint8_t m = 0;
  if (Stream->Read(&m, 1) != 1 || m < 2 || m > 9) {
    fail();
    return reached;
  }
  // Gather the sub-blocks into one block, sized once from what the stream
  // still holds (growing block by block would copy the data over and over).
  std::vector<uint8_t> data;
  data.reserve(size_t(std::clamp<int64_t>(Stream->Size() - Stream->Position(), 0, int64_t(1) << 30)));
  for (;;) {
    uint8_t len = 0;
    if (Stream->Read(&len, 1) != 1 || len == 0) break;
    const size_t at = data.size();
    data.resize(at + len);
    const int64_t got = std::max<int64_t>(Stream->Read(data.data() + at, len), 0);
    if (got < len) {
      data.resize(at + size_t(got));
      break;
    }
  }
  if (data.empty()) return reached;

  const int64_t total = int64_t(std::max(Width, 0)) * int64_t(std::max(Height, 0));
  // Interlaced frames are decoded into a linear buffer and then spread over
  // the rows in their pass order.
  std::vector<uint8_t> linear;
  uint8_t* out = static_cast<uint8_t*>(Pixels);
  if (Interlaced && total > 0) {
    linear.assign(size_t(total), 0);
    out = linear.data();
  }
  auto table = std::make_unique<TStringTable>();
  TStringTable& t = *table;
  const int32_t clear = 1 << m, end = clear + 1;
  for (int32_t c = 0; c < clear; c++) {
    t.Length[c] = 1;
    t.Prefix[c] = 0;
    t.Suffix[c] = t.First[c] = c < 256 ? uint8_t(c) : 0;
  }
  int32_t width = m + 1, limit = 1 << width, nextFree = end + 1;
  TCodeReader codes(data.data(), int64_t(data.size()));
  TPixelSink sink(out, total);
  bool ok = true;
  int32_t code = 0, old = -1;
  // Adds the entry old + First and widens the codes when the limit is met;
  // a full table adds nothing until a clear code comes.
  auto addEntry = [&](uint8_t firstPixel) {
    if (nextFree >= kMaxCodes) return;
    t.Prefix[nextFree] = uint16_t(old);
    t.Suffix[nextFree] = firstPixel;
    t.First[nextFree] = t.First[old];
    t.Length[nextFree] = uint16_t(t.Length[old] + 1);
    nextFree++;
    if (nextFree >= limit && width < 12) {
      width++;
      limit <<= 1;
    }
  };
  if (codes.Next(width, code)) {
    while (code != end) {
      if (code == clear) {
        width = m + 1;
        limit = 1 << width;
        nextFree = end + 1;
        bool more = true;
        while (code == clear && (more = codes.Next(width, code))) {
        }
        if (!more) break;
        if (code == end) {
          ok = codes.AllConsumed();
          reached.EndCode = true;
          break;
        }
        if (code >= nextFree) code = 0;
        sink.PutString(t, code);
      } else if (code < nextFree) {
        sink.PutString(t, code);
        if (old >= 0) addEntry(t.First[code]);
      } else if (code == nextFree && old >= 0 && nextFree < kMaxCodes) {
        sink.PutStringPlus(t, old, t.First[old]);
        addEntry(t.First[old]);
      } else {
        ok = false;
        break;
      }
      old = code;
      if (!codes.Next(width, code)) break;
    }
    if (code == end) reached.EndCode = true;
  }
  if (!ok) fail();
  reached.Pixels = std::min(sink.Position(), total);
  if (out != Pixels) {
    // Spread the decoded rows over the frame in interlace order.
    const int64_t rowsDone = std::min<int64_t>(Height, (sink.Position() + Width - 1) / std::max(Width, 1));
    int32_t row = 0, pass = 0;
    for (int64_t k = 0; k < rowsDone && row < Height; k++) {
      const int64_t n = std::min<int64_t>(Width, total - k * Width);
      std::memcpy(static_cast<uint8_t*>(Pixels) + int64_t(row) * Width, linear.data() + k * Width, size_t(n));
      row = IEGIFInterlaceNextRow(row, Height, pass);
    }
  }
  return reached;
}

namespace giflzw_cpp {

constexpr int32_t kHashSize = 5003;

// The code output: codes packed least significant bit first into sub-blocks
// of 254 bytes, collected in memory and handed to the stream in large writes.
class TCodeWriter {
 public:
  explicit TCodeWriter(TStream* Stream) : stream_(Stream) { out_.reserve(kFlushAt + 512); }
  void Put(int32_t Code, int32_t Width) {
    bits_ |= uint64_t(Code) << count_;
    count_ += Width;
    while (count_ >= 8) {
      PutByte(uint8_t(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    if (count_ > 0) PutByte(uint8_t(bits_));
    bits_ = 0;
    count_ = 0;
    EndBlock();
    out_.push_back(0);
    Flush();
  }
  void PutRaw(uint8_t B) { out_.push_back(B); }

 private:
  static constexpr size_t kFlushAt = 65536;
  void PutByte(uint8_t B) {
    block_[blockLen_++] = B;
    if (blockLen_ == 254) EndBlock();
  }
  void EndBlock() {
    if (blockLen_ == 0) return;
    out_.push_back(uint8_t(blockLen_));
    out_.insert(out_.end(), block_, block_ + blockLen_);
    blockLen_ = 0;
    if (out_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!out_.empty()) stream_->Write(out_.data(), int64_t(out_.size()));
    out_.clear();
  }
  TStream* stream_;
  std::vector<uint8_t> out_;
  uint8_t block_[255];
  int32_t blockLen_ = 0;
  uint64_t bits_ = 0;
  int32_t count_ = 0;
};

}  // namespace giflzw_cpp

void IEGIFLZWEncode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, void* Pixels,
                    int32_t BitsPerPixel) {
  using namespace giflzw_cpp;
  const int32_t codeSize = std::clamp(BitsPerPixel, 2, 8);
  TCodeWriter w(Stream);
  w.PutRaw(uint8_t(codeSize));
  const int32_t clear = 1 << codeSize, end = clear + 1;
  int32_t width = codeSize + 1, maxCode = (1 << width) - 1, nextFree = clear + 2;
  bool clearIssued = false;
  // Key and code side by side: a probe touches one cache line.
  struct TSlot {
    int32_t Key;
    int32_t Code;
  };
  std::vector<TSlot> table(kHashSize, TSlot{-1, 0});
  auto output = [&](int32_t Code) {
    w.Put(Code, width);
    if (nextFree > maxCode || clearIssued) {
      if (clearIssued) {
        width = codeSize + 1;
        maxCode = (1 << width) - 1;
        clearIssued = false;
      } else {
        width++;
        maxCode = width == 12 ? kMaxCodes : (1 << width) - 1;
      }
    }
  };
  output(clear);
  const auto* px = static_cast<const uint8_t*>(Pixels);
  const int32_t pixelMask = (1 << codeSize) - 1;
  int32_t prefix = -1;
  int32_t row = 0, pass = 0;
  for (int32_t r = 0; r < Height && row < Height && Width > 0; r++) {
    const uint8_t* src = px + int64_t(row) * Width;
    int32_t x = 0;
    if (prefix < 0) {
      prefix = src[0] & pixelMask;
      x = 1;
    }
    for (; x < Width; x++) {
      const int32_t p = src[x] & pixelMask;
      const int32_t key = (p << 12) + prefix;
      int32_t slot = prefix ^ (p << 4);
      if (table[size_t(slot)].Key == key) {
        prefix = table[size_t(slot)].Code;
        continue;
      }
      bool found = false;
      if (table[size_t(slot)].Key >= 0) {
        const int32_t disp = slot == 0 ? 1 : kHashSize - slot;
        for (;;) {
          slot -= disp;
          if (slot < 0) slot += kHashSize;
          if (table[size_t(slot)].Key == key) {
            found = true;
            break;
          }
          if (table[size_t(slot)].Key < 0) break;
        }
      }
      if (found) {
        prefix = table[size_t(slot)].Code;
        continue;
      }
      output(prefix);
      if (nextFree < kMaxCodes) {
        table[size_t(slot)] = TSlot{key, nextFree++};
      } else {
        std::fill(table.begin(), table.end(), TSlot{-1, 0});
        nextFree = clear + 2;
        clearIssued = true;
        output(clear);
      }
      prefix = p;
    }
    row = Interlaced ? IEGIFInterlaceNextRow(row, Height, pass) : row + 1;
  }
  if (prefix >= 0) output(prefix);
  output(end);
  w.Finish();
}

void IEGIFLZWStartup() {
  IEDefaultGIFLZWDecoder = IEGIFLZWDecode;
  IEDefaultGIFLZWEncoder = IEGIFLZWEncode;
}
