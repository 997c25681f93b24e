#include "pictures/GifLzw.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "pictures/VxGIFConst.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace giflzw {

int InterlaceNextRow(int y, int height, int& pass) {
  static const int kStep[4] = {8, 8, 4, 2};
  int next = y + kStep[pass];
  while (next >= height) {
    if (pass == 0) {
      pass = 1;
      if (height > 4) return 4;
    }
    if (pass == 1) {
      pass = 2;
      if (height > 2) return 2;
    }
    if (pass == 2) {
      pass = 3;
      return 1;  // at or above height for a one-row picture: ignored by the caller
    }
    return height;  // every pass done
  }
  return next;
}

namespace {

// Gathers the data sub-blocks into one run of code bytes. A length byte that
// announces more bytes than remain takes what is there; the run ends at the
// block terminator or at the end of the raster.
std::vector<uint8_t> GatherCodeBytes(const uint8_t* raster, size_t size) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  size_t pos = 1;
  while (pos < size) {
    size_t len = raster[pos++];
    if (len == 0) break;
    if (len > size - pos) len = size - pos;
    bytes.insert(bytes.end(), raster + pos, raster + pos + len);
    pos += len;
  }
  return bytes;
}

// The codes of a run of code bytes, least significant bit first.
struct CodeReader {
  const uint8_t* in;
  size_t size;
  size_t pos = 0;
  uint64_t bits = 0;   // the bits read ahead, from the lowest
  unsigned count = 0;  // how many
  size_t used = 0;     // bits taken as codes
  // The next code of Size bits; false when the bytes run out first.
  bool Next(unsigned Size, unsigned& Code) {
    if (count < Size) {
      if (pos + 8 <= size) {
        // Whole bytes up to 56 bits; the bits of a part byte above them are
        // read again, the same, by the next refill.
        uint64_t word;
        std::memcpy(&word, in + pos, 8);
        bits |= word << count;
        pos += (63 - count) >> 3;
        count |= 56;
      } else {
        while (count < Size && pos < size) {
          bits |= uint64_t(in[pos++]) << count;
          count += 8;
        }
        if (count < Size) return false;
      }
    }
    Code = unsigned(bits) & ((1u << Size) - 1);
    bits >>= Size;
    count -= Size;
    used += Size;
    return true;
  }
};

// The code width and the next free entry of the table, from a Clear on.
struct CodeTable {
  int m;  // the minimum code size
  unsigned next = 0, size = 0, limit = 0;
  bool full = false;
  explicit CodeTable(int M) : m(M) { Restart(); }
  void Restart() {
    size = unsigned(m) + 1;
    limit = 1u << size;
    next = (1u << m) + 2;
    full = false;
  }
  // After an entry was made at next: one more, a code bit more once the
  // codes reach the width's limit, up to 12 bits.
  void Added() {
    if (++next >= limit) {
      if (size < 12) {
        ++size;
        limit <<= 1;
      } else {
        full = true;
      }
    }
  }
};

// The pixels of a frame in the order of its data, Width a row: rows one
// after another from the top, in the order of the passes for an interlaced
// frame. The general decoder writes them through this sink.
class PixelSink {
 public:
  PixelSink(uint8_t* pixels, int width, int64_t total) : pixels_(pixels), width_(width), total_(total) {}
  bool Done() const { return count_ >= total_; }
  // Pixels placed so far, in the order of the data.
  int64_t Count() const { return count_; }
  // Room left in the current row.
  int Room8() const { return Done() ? 0 : width_ - x_; }
  uint8_t* Cursor8() const { return pixels_ + count_; }
  void Advance(int n) {
    count_ += n;
    x_ += n;
    if (x_ >= width_) x_ = 0;
  }
  void Put(unsigned value) {
    if (Done()) return;
    pixels_[count_++] = uint8_t(value);
    if (++x_ >= width_) x_ = 0;
  }

 private:
  uint8_t* pixels_;
  int width_;
  int64_t total_;
  int64_t count_ = 0;
  int x_ = 0;
};

// Reports the share of the code bits read when it has grown (a stream
// decoded again from the start does not report its shares twice).
struct ProgressSteps {
  const ProgressFn& progress;
  size_t totalBits;
  int last = -1;
  void Report(size_t bitsUsed) {
    if (!progress || totalBits == 0) return;
    const int percent = int(double(bitsUsed) / double(totalBits) * 100.0);
    if (percent > last) {
      last = percent;
      progress(1, percent, "");
    }
  }
};

// The decoder for any code stream, sound or not: the table's strings are
// followed through their chains, so that codes a sound stream never holds
// (a code from beyond the table, a string code as the first after a Clear)
// give what they always gave. Writes the pixels in the order of the data;
// Placed receives their number, also when an error is raised.
bool DecodeAnyCodes(const std::vector<uint8_t>& codes, int m, unsigned indexMask, bool tolerateCorrupt,
                    uint8_t* pixels, int width, int64_t total, ProgressSteps& steps, int64_t& placed) {
  bool corrupt = false;
  const unsigned clearCode = 1u << m, endCode = clearCode + 1;
  CodeTable table(m);
  unsigned& next = table.next;
  std::vector<uint16_t> prefix(4096, 0), suffix(4096, 0), stack(4097, 0);
  // Length of each entry's string when its chain is known to be sound (0
  // when not): such strings are written straight into a row.
  std::vector<uint16_t> length(4096, 0);
  for (unsigned i = 0; i < clearCode; ++i) length[i] = 1;
  // Where the string of a table entry was last written whole in a row.
  std::vector<uint8_t*> written(4096, nullptr);
  uint8_t* lastOut = nullptr;
  unsigned old = 0, first = 0;
  bool afterClear = true;

  PixelSink sink(pixels, width, total);
  CodeReader reader{codes.data(), codes.size()};

  try {
    while (!sink.Done()) {
      unsigned c;
      if (!reader.Next(table.size, c)) throw EReadError(vxgifmsg::sStreamReadError);
      if (c == endCode) break;
      if (c == clearCode) {
        table.Restart();
        afterClear = true;
        lastOut = nullptr;
      } else if (afterClear) {
        // First code of the data or after a Clear: a literal, no table entry.
        lastOut = sink.Room8() > 0 ? sink.Cursor8() : nullptr;
        sink.Put(c & indexMask);
        old = c;
        first = c & indexMask;
        afterClear = false;
      } else if ((c < next || (c == next && old < next)) && (c < next ? length[c] : length[old]) != 0 &&
                 int(c < next ? length[c] : length[old] + 1) <= sink.Room8()) {
        // (Only entries of the current table are trusted: a code from before
        // the last Clear may still hold an old length.)
        // Fast path: the whole string fits the current row. A string already
        // written whole in a row is copied from there; otherwise the chain is
        // walked from the last pixel back to the first.
        const unsigned len = c < next ? length[c] : length[old] + 1u;
        uint8_t* out = sink.Cursor8();
        const unsigned code0 = c < next ? c : old;
        const unsigned part = c < next ? len : len - 1;
        if (code0 < clearCode) {
          out[0] = uint8_t(code0 & indexMask);
        } else if (written[code0]) {
          std::memcpy(out, written[code0], part);
        } else {
          unsigned code = code0, pos = part;
          while (code >= clearCode) {
            out[--pos] = uint8_t(suffix[code] & indexMask);
            code = prefix[code];
          }
          out[--pos] = uint8_t(code & indexMask);
        }
        first = out[0];
        if (c == next) out[len - 1] = uint8_t(first);
        if (c >= clearCode + 2) written[c] = out;
        sink.Advance(int(len));
        if (!table.full) {
          prefix[next] = uint16_t(old);
          suffix[next] = uint16_t(first);
          length[next] = (old < clearCode || (old >= clearCode + 2 && old < next && length[old] != 0 &&
                                              length[old] < 4095))
                             ? uint16_t(length[old] + 1)
                             : uint16_t(0);
          // The new string is the previous one followed by this first pixel.
          written[next] = (length[next] != 0 && lastOut && lastOut + length[old] == out) ? lastOut : nullptr;
          table.Added();
        }
        lastOut = out;
        old = c;
      } else {
        unsigned sp = 0;
        unsigned code;
        if (c >= next) {
          stack[sp++] = uint16_t(first);
          code = old;
        } else {
          code = c;
        }
        // Walk the chain down to its literal: every code from Clear upwards is
        // a table entry, whatever the colour table's size.
        while (code >= clearCode) {
          if (sp >= 4096 || code >= 4096) {
            corrupt = true;
            break;
          }
          stack[sp++] = suffix[code];
          code = prefix[code];
        }
        if (corrupt && !tolerateCorrupt) throw EInvalidGraphicOperation(vxgifmsg::sGIFInvalidData);
        if (corrupt) break;
        first = code & indexMask;
        stack[sp++] = uint16_t(first);
        while (sp > 0 && !sink.Done()) sink.Put(stack[--sp] & indexMask);
        if (!table.full) {
          prefix[next] = uint16_t(old);
          suffix[next] = uint16_t(first);
          length[next] = (old < clearCode || (old >= clearCode + 2 && old < next && length[old] != 0 &&
                                              length[old] < 4095))
                             ? uint16_t(length[old] + 1)
                             : uint16_t(0);
          written[next] = nullptr;
          table.Added();
        }
        lastOut = nullptr;
        old = c;
      }
      steps.Report(reader.used);
    }
  } catch (...) {
    placed = sink.Count();
    throw;
  }
  placed = sink.Count();
  return corrupt;
}

// Copies Count bytes (at most 4096) from From to To in steps of 16: the
// bytes past Count up to the next step are overwritten as well, and the
// source may end anywhere before To (the bytes read past its end are only
// copied past Count).
inline void CopyString(uint8_t* To, const uint8_t* From, unsigned Count) {
  for (unsigned i = 0; i < Count; i += 16) {
    uint8_t chunk[16];
    std::memcpy(chunk, From + i, 16);
    std::memcpy(To + i, chunk, 16);
  }
}

// Room the sound-stream decoder needs past the last pixel (CopyString's
// steps).
constexpr size_t kSequenceSlack = 32;

enum class SoundEnd { Finished, OutOfCodes, Unsound };

// The decoder for a sound code stream, in which every code is a literal or
// an entry of the current table (or the next one), and the first code after
// a Clear is a literal: then every entry's string lies whole in the pixels
// already written, as the string written for the entry before it followed
// by one pixel, and each code is one copy. Stops at the first code of any
// other kind with Unsound, for DecodeAnyCodes to decode the stream again
// from the start. Pixels must have kSequenceSlack bytes past Total.
SoundEnd DecodeSoundCodes(const std::vector<uint8_t>& codes, int m, unsigned indexMask, uint8_t* pixels,
                          int64_t total, ProgressSteps& steps, int64_t& placed) {
  const unsigned clearCode = 1u << m, endCode = clearCode + 1;
  CodeTable table(m);
  // Each entry's string: where it starts among the pixels, and its length.
  uint32_t start[4096];
  uint16_t length[4096];
  bool afterClear = true;
  // The string of the previous code.
  uint32_t prevStart = 0;
  unsigned prevLength = 0;
  CodeReader reader{codes.data(), codes.size()};
  int64_t pos = 0;
  SoundEnd end = SoundEnd::Finished;
  while (pos < total) {
    unsigned c;
    if (!reader.Next(table.size, c)) {
      end = SoundEnd::OutOfCodes;
      break;
    }
    if (c == endCode) break;
    if (c == clearCode) {
      table.Restart();
      afterClear = true;
      steps.Report(reader.used);
      continue;
    }
    uint8_t* out = pixels + pos;
    const uint64_t room = uint64_t(total - pos);
    unsigned n;
    if (c < clearCode) {
      out[0] = uint8_t(c & indexMask);
      n = 1;
    } else if (afterClear) {
      end = SoundEnd::Unsound;
      break;
    } else if (c < table.next) {
      n = length[c];
      CopyString(out, pixels + start[c], unsigned(std::min<uint64_t>(n, room)));
    } else if (c == table.next) {
      // The previous string and its own first pixel.
      n = prevLength + 1;
      CopyString(out, pixels + prevStart, unsigned(std::min<uint64_t>(prevLength, room)));
      if (n <= room) out[prevLength] = out[0];
    } else {
      end = SoundEnd::Unsound;
      break;
    }
    if (afterClear) {
      afterClear = false;
    } else if (!table.full) {
      start[table.next] = prevStart;
      length[table.next] = uint16_t(prevLength + 1);
      table.Added();
    }
    prevStart = uint32_t(pos);
    prevLength = n;
    pos += std::min<uint64_t>(n, room);
    steps.Report(reader.used);
  }
  placed = pos;
  return end;
}

// Pixels of the order of the data (Count of them) into the target's rows.
// A 32-bit target gets every pixel, those past Count with colour 0; the
// others keep what they hold past Count.
void PlacePixels(const RasterTarget& t, const uint8_t* pixels, int64_t count, bool interlaced) {
  if (t.width <= 0 || t.height <= 0) return;
  const size_t w = size_t(t.width);
  int y = 0, pass = 0;
  for (int64_t r = 0; y < t.height; ++r) {
    uint8_t* row = t.pixels + size_t(t.height - 1 - y) * t.stride;
    const int64_t left = count - r * int64_t(w);
    const size_t n = left <= 0 ? 0 : std::min<size_t>(w, size_t(left));
    const uint8_t* src = n ? pixels + size_t(r) * w : nullptr;
    switch (t.bitCount) {
      case 32: {
        auto* dst = reinterpret_cast<uint32_t*>(row);
        for (size_t x = 0; x < n; ++x) dst[x] = t.colors[src[x]];
        for (size_t x = n; x < w; ++x) dst[x] = t.colors[0];
        break;
      }
      case 8:
        if (n) std::memcpy(row, src, n);
        break;
      case 4:
        for (size_t x = 0; x < n; ++x) {
          const unsigned v = src[x] & 0x0Fu;
          uint8_t& b = row[x >> 1];
          b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
        }
        break;
      default:
        for (size_t x = 0; x < n; ++x) {
          const uint8_t bit = uint8_t(0x80 >> (x & 7));
          if (src[x] & 1) row[x >> 3] |= bit;
          else row[x >> 3] &= uint8_t(~bit);
        }
        break;
    }
    if (n < w && t.bitCount != 32) break;
    y = interlaced ? InterlaceNextRow(y, t.height, pass) : y + 1;
  }
}

}  // namespace

bool DecodeGIFRaster(const uint8_t* raster, size_t rasterSize, const RasterTarget& target, int indexBits,
                     bool interlaced, bool tolerateCorrupt, const ProgressFn& progress, int64_t* decodedPixels) {
  bool corrupt = false;
  if (decodedPixels) *decodedPixels = 0;
  if (progress) progress(0, 0, "");
  try {
    if (rasterSize < 1) throw EReadError(vxgifmsg::sStreamReadError);
    int m = raster[0];
    if (m < 2 || m > 9) {
      if (!tolerateCorrupt) throw EInvalidGraphicOperation(vxgifmsg::sGIFCodeSize);
      // Codes of another width than the data's would give wrong pixels from
      // the first one on: the frame is marked corrupt and keeps index 0.
      PlacePixels(target, nullptr, 0, interlaced);
      if (progress) progress(2, 100, "");
      return true;
    }
    const std::vector<uint8_t> codes = GatherCodeBytes(raster, rasterSize);
    const unsigned indexMask = (1u << indexBits) - 1;
    const int64_t total = target.width > 0 && target.height > 0 ? int64_t(target.width) * target.height : 0;
    // The pixels in the order of the data, placed into the rows at the end.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(total) + kSequenceSlack]);
    int64_t placed = 0;
    ProgressSteps steps{progress, codes.size() * 8};
    try {
      const SoundEnd end = DecodeSoundCodes(codes, m, indexMask, pixels.get(), total, steps, placed);
      if (end == SoundEnd::OutOfCodes) throw EReadError(vxgifmsg::sStreamReadError);
      if (end == SoundEnd::Unsound)
        corrupt = DecodeAnyCodes(codes, m, indexMask, tolerateCorrupt, pixels.get(), target.width, total, steps,
                                 placed);
    } catch (...) {
      PlacePixels(target, pixels.get(), placed, interlaced);
      throw;
    }
    PlacePixels(target, pixels.get(), placed, interlaced);
    if (decodedPixels) *decodedPixels = placed;
  } catch (const Exception& e) {
    if (progress) progress(2, 0, e.Message.c_str());
    throw;
  }
  if (progress) progress(2, 100, "");
  return corrupt;
}

namespace {

// Codes are packed least significant bit first into a run of bytes; whole
// 255-byte data sub-blocks go to the sink, each (length byte included) in
// one call. Every code is followed by Drain, which keeps fewer than 8 bits in
// the accumulator.
template <class Sink>
class CodeWriter {
 public:
  explicit CodeWriter(Sink& sink) : sink_(sink) {}
  // Adds the code when send is true (the caller's branch-free path), nothing
  // otherwise.
  void Put(unsigned code, unsigned codeSize, bool send) {
    acc_ |= uint64_t(send ? code : 0) << bits_;
    bits_ += send ? codeSize : 0;
  }
  void Drain() {
    std::memcpy(bytes_ + used_, &acc_, sizeof acc_);
    used_ += bits_ >> 3;
    acc_ >>= bits_ & ~7u;
    bits_ &= 7;
    if (used_ >= kBlocks * 255) [[unlikely]]
      EmitBlocks(kBlocks);
  }
  void Write(unsigned code, unsigned codeSize) {
    Put(code, codeSize, true);
    Drain();
  }
  // The last partial byte, the last blocks and the block terminator.
  void Flush() {
    if (bits_ > 0) {
      bytes_[used_++] = uint8_t(acc_);
      acc_ = 0;
      bits_ = 0;
    }
    EmitBlocks((used_ + 254) / 255);
    const uint8_t terminator = 0;
    sink_(&terminator, 1);
  }

 private:
  static constexpr unsigned kBlocks = 16;
  void EmitBlocks(unsigned count) {
    uint8_t block[256];
    unsigned at = 0;
    for (unsigned k = 0; k < count && at < used_; ++k) {
      const unsigned n = std::min(255u, used_ - at);
      block[0] = uint8_t(n);
      std::memcpy(block + 1, bytes_ + at, n);
      sink_(block, size_t(n) + 1);
      at += n;
    }
    std::memmove(bytes_, bytes_ + at, used_ - at);
    used_ -= at;
  }
  Sink& sink_;
  uint64_t acc_ = 0;
  unsigned bits_ = 0;
  unsigned used_ = 0;
  // Whole blocks waiting, and room for the 8-byte stores of the last codes.
  uint8_t bytes_[kBlocks * 255 + 64];
};

// The string table: (prefix code, pixel) -> code, open addressing. A slot
// holds the key in its upper 20 bits and the code in its lower 12; kEmpty
// marks a free slot (its key would need prefix 4095, which is never a
// string's code here). At most 3836 strings live between two Clears.
class StringTable {
 public:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr unsigned kBits = 14, kSize = 1u << kBits;
  StringTable() { Clear(); }
  void Clear() { std::memset(slots_, 0xFF, sizeof slots_); }
  // The slot of the key's string, or the free slot where it goes.
  uint32_t Find(uint32_t key, uint32_t& value) const {
    uint32_t s = (key * 0x9E3779B1u) >> (32 - kBits);
    uint32_t v = slots_[s];
    while (v != kEmpty && (v >> 12) != key) {
      s = (s + 1) & (kSize - 1);
      v = slots_[s];
    }
    value = v;
    return s;
  }
  void Set(uint32_t slot, uint32_t value) { slots_[slot] = value; }

 private:
  uint32_t slots_[kSize];
};

// The coder proper. Strings are extended greedily; a new string takes the
// next code, the code width grows when a code reaches the current limit, and
// when the codes reach 4094 the pending pixel is sent alone and a Clear
// starts a fresh table. Whether a string is known is a coin toss for the
// branch predictor, so the step after the look-up is written without a
// branch on it.
template <class Sink>
void EncodeRaster(Sink& sink, const uint8_t* pixels, int width, int height, int bitCount, size_t stride,
                  bool interlaced, const ProgressFn& progress) {
  const unsigned initCodeSize = bitCount == 1 ? 3 : unsigned(bitCount) + 1;
  const unsigned clearCode = 1u << (initCodeSize - 1), endCode = clearCode + 1;
  unsigned codeSize = initCodeSize, limit = 1u << codeSize, nextCode = endCode;
  // The next code count that needs attention: a wider code or a Clear.
  unsigned trigger = limit;
  auto table = std::make_unique<StringTable>();
  // 1- and 4-bit rows are unpacked to one byte a pixel first.
  std::vector<uint8_t> unpacked(bitCount == 8 ? 0 : size_t(std::max(width, 0)));
  unsigned prefix = 0;
  bool pending = false;  // prefix holds a string not yet sent

  const uint8_t minCodeSize = uint8_t(initCodeSize - 1);
  sink(&minCodeSize, 1);
  auto writer = std::make_unique<CodeWriter<Sink>>(sink);
  writer->Write(clearCode, codeSize);
  if (progress) progress(0, 0, "");
  try {
    int pass = 0;
    int y = 0;
    int rowsDone = 0;
    while (height > 0 && width > 0 && y < height) {
      const uint8_t* row = pixels + size_t(height - 1 - y) * stride;
      if (bitCount == 4) {
        for (int x = 0; x < width; ++x) unpacked[size_t(x)] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        row = unpacked.data();
      } else if (bitCount != 8) {
        for (int x = 0; x < width; ++x) unpacked[size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        row = unpacked.data();
      }
      int x = 0;
      if (!pending) {
        prefix = row[0];
        pending = true;
        x = 1;
      }
      for (; x < width; ++x) {
        const unsigned p = row[x];
        const uint32_t key = uint32_t(prefix) << 8 | p;
        uint32_t value;
        const uint32_t slot = table->Find(key, value);
        const bool known = value != StringTable::kEmpty;
        // A new string: send its prefix and give it the next code.
        writer->Put(prefix, codeSize, !known);
        nextCode += known ? 0 : 1;
        table->Set(slot, known ? value : (key << 12 | nextCode));
        prefix = known ? (value & 0xFFF) : p;
        writer->Drain();
        if (nextCode >= trigger) [[unlikely]] {
          if (nextCode >= limit) {
            limit <<= 1;
            ++codeSize;
          } else {
            writer->Write(prefix, codeSize);
            writer->Write(clearCode, codeSize);
            pending = false;
            nextCode = endCode;
            codeSize = initCodeSize;
            limit = 1u << codeSize;
            table->Clear();
            if (x + 1 < width) {
              prefix = row[++x];
              pending = true;
            }
          }
          trigger = std::min(limit, 4094u);
        }
      }
      ++rowsDone;
      y = interlaced ? InterlaceNextRow(y, height, pass) : y + 1;
      if (progress) progress(1, int(double(rowsDone) / height * 100.0), "");
    }
    if (pending) writer->Write(prefix, codeSize);
    writer->Write(endCode, codeSize);
    writer->Flush();
  } catch (const Exception& e) {
    if (progress) progress(2, 0, e.Message.c_str());
    throw;
  }
  if (progress) progress(2, 100, "");
}

}  // namespace

void EncodeGIFRaster(std::vector<uint8_t>& out, const uint8_t* pixels, int width, int height, int bitCount,
                     size_t stride, bool interlaced, const ProgressFn& progress) {
  auto sink = [&out](const uint8_t* data, size_t n) { out.insert(out.end(), data, data + n); };
  EncodeRaster(sink, pixels, width, height, bitCount, stride, interlaced, progress);
}

void EncodeGIFRaster(TMemoryStream& out, const uint8_t* pixels, int width, int height, int bitCount, size_t stride,
                     bool interlaced, const ProgressFn& progress) {
  // Room for the raw pixels up front (up to 32 MB); past that the stream
  // doubles, so the blocks never wait on many small reallocations.
  const int64_t start = out.Position();
  const int64_t raw = int64_t(std::max(width, 0)) * std::max(height, 0) * bitCount / 8;
  out.SetCapacity(std::max(out.Capacity(), start + std::min<int64_t>(raw, int64_t(32) << 20) + 1024));
  auto sink = [&out](const uint8_t* data, size_t n) {
    if (out.Position() + int64_t(n) > out.Capacity()) out.SetCapacity(2 * out.Capacity() + int64_t(n));
    out.WriteBuffer(data, int64_t(n));
  };
  EncodeRaster(sink, pixels, width, height, bitCount, stride, interlaced, progress);
  out.SetCapacity(out.Size());
}

}  // namespace giflzw
