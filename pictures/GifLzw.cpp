#include "pictures/GifLzw.h"

#include <cstring>

#include "pictures/VxGIFConst.h"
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

class PixelSink {
 public:
  PixelSink(const RasterTarget& t, bool interlaced) : t_(t), interlaced_(interlaced) { SetRow(); }
  bool Done() const { return y_ >= t_.height || t_.width <= 0; }
  // Room left in the current row of an 8-bit target (0 otherwise).
  int Room8() const { return (t_.bitCount == 8 && y_ < t_.height) ? t_.width - x_ : 0; }
  uint8_t* Cursor8() const { return row_ + x_; }
  void Advance(int n) {
    x_ += n;
    if (x_ >= t_.width) {
      x_ = 0;
      y_ = interlaced_ ? InterlaceNextRow(y_, t_.height, pass_) : y_ + 1;
      SetRow();
    }
  }
  void Put(unsigned value) {
    if (y_ >= t_.height) return;
    switch (t_.bitCount) {
      case 8: row_[x_] = uint8_t(value); break;
      case 4:
        if (x_ & 1) row_[x_ >> 1] = uint8_t((row_[x_ >> 1] & 0xF0) | (value & 0x0F));
        else row_[x_ >> 1] = uint8_t((row_[x_ >> 1] & 0x0F) | ((value & 0x0F) << 4));
        break;
      default: {
        uint8_t bit = uint8_t(0x80 >> (x_ & 7));
        if (value & 1) row_[x_ >> 3] |= bit;
        else row_[x_ >> 3] &= uint8_t(~bit);
        break;
      }
    }
    if (++x_ >= t_.width) {
      x_ = 0;
      y_ = interlaced_ ? InterlaceNextRow(y_, t_.height, pass_) : y_ + 1;
      SetRow();
    }
  }

 private:
  void SetRow() {
    if (y_ < t_.height) row_ = t_.pixels + size_t(t_.height - 1 - y_) * t_.stride;
  }
  const RasterTarget& t_;
  bool interlaced_;
  int x_ = 0, y_ = 0, pass_ = 0;
  uint8_t* row_ = nullptr;
};

}  // namespace

bool DecodeGIFRaster(const uint8_t* raster, size_t rasterSize, const RasterTarget& target, int indexBits,
                     bool interlaced, bool tolerateCorrupt, const ProgressFn& progress) {
  bool corrupt = false;
  if (progress) progress(0, 0, "");
  try {
    if (rasterSize < 1) throw EReadError(vxgifmsg::sStreamReadError);
    int m = raster[0];
    if (m < 2 || m > 9) {
      if (!tolerateCorrupt) throw EInvalidGraphicOperation(vxgifmsg::sGIFCodeSize);
      corrupt = true;
      m = m < 2 ? 2 : 9;
    }
    std::vector<uint8_t> codes = GatherCodeBytes(raster, rasterSize);
    const unsigned clearCode = 1u << m, endCode = clearCode + 1;
    unsigned next = clearCode + 2, codeSize = m + 1, limit = 1u << codeSize;
    std::vector<uint16_t> prefix(4096, 0), suffix(4096, 0), stack(4097, 0);
    // Length of each entry's string when its chain is known to be sound (0
    // when not): such strings are written straight into an 8-bit row.
    std::vector<uint16_t> length(4096, 0);
    for (unsigned i = 0; i < clearCode; ++i) length[i] = 1;
    // Where the string of a table entry was last written whole in an 8-bit row.
    std::vector<uint8_t*> written(4096, nullptr);
    uint8_t* lastOut = nullptr;
    const unsigned indexMask = (1u << indexBits) - 1;
    unsigned old = 0, first = 0;
    bool tableFull = false, afterClear = true;

    PixelSink sink(target, interlaced);
    const uint8_t* in = codes.data();
    const size_t inSize = codes.size();
    size_t inPos = 0;
    uint64_t bitBuf = 0;
    unsigned bitCount = 0;
    int lastPercent = -1;
    const size_t totalBits = inSize * 8;
    size_t bitsUsed = 0;

    while (!sink.Done()) {
      while (bitCount < codeSize && inPos < inSize) {
        bitBuf |= uint64_t(in[inPos++]) << bitCount;
        bitCount += 8;
      }
      if (bitCount < codeSize) throw EReadError(vxgifmsg::sStreamReadError);
      unsigned c = unsigned(bitBuf) & ((1u << codeSize) - 1);
      bitBuf >>= codeSize;
      bitCount -= codeSize;
      bitsUsed += codeSize;

      if (c == endCode) break;
      if (c == clearCode) {
        codeSize = m + 1;
        limit = 1u << codeSize;
        next = clearCode + 2;
        tableFull = false;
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
        // Fast path: the whole string fits the current 8-bit row. A string
        // already written whole in a row is copied from there; otherwise the
        // chain is walked from the last pixel back to the first.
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
        if (!tableFull) {
          prefix[next] = uint16_t(old);
          suffix[next] = uint16_t(first);
          length[next] = (old < clearCode || (old >= clearCode + 2 && old < next && length[old] != 0 &&
                                              length[old] < 4095))
                             ? uint16_t(length[old] + 1)
                             : uint16_t(0);
          // The new string is the previous one followed by this first pixel.
          written[next] = (length[next] != 0 && lastOut && lastOut + length[old] == out) ? lastOut : nullptr;
          ++next;
          if (next >= limit) {
            if (codeSize < 12) {
              ++codeSize;
              limit <<= 1;
            } else {
              tableFull = true;
            }
          }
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
        if (!tableFull) {
          prefix[next] = uint16_t(old);
          suffix[next] = uint16_t(first);
          length[next] = (old < clearCode || (old >= clearCode + 2 && old < next && length[old] != 0 &&
                                              length[old] < 4095))
                             ? uint16_t(length[old] + 1)
                             : uint16_t(0);
          written[next] = nullptr;
          ++next;
          if (next >= limit) {
            if (codeSize < 12) {
              ++codeSize;
              limit <<= 1;
            } else {
              tableFull = true;
            }
          }
        }
        lastOut = nullptr;
        old = c;
      }
      if (progress && totalBits > 0) {
        int percent = int(double(bitsUsed) / double(totalBits) * 100.0);
        if (percent != lastPercent) {
          lastPercent = percent;
          progress(1, percent, "");
        }
      }
    }
  } catch (const Exception& e) {
    if (progress) progress(2, 0, e.Message.c_str());
    throw;
  }
  if (progress) progress(2, 100, "");
  return corrupt;
}

namespace {

constexpr int kHashSize = 17777;

class CodeWriter {
 public:
  CodeWriter(std::vector<uint8_t>& out) : out_(out) { std::memset(buf_, 0, sizeof buf_); }
  void Write(unsigned code, unsigned codeSize) {
    // OR the code in at the bit index, lowest bit first.
    uint32_t v = code;
    unsigned bit = bitIndex_;
    for (unsigned done = 0; done < codeSize;) {
      unsigned byte = bit >> 3, shift = bit & 7;
      unsigned take = 8 - shift;
      if (take > codeSize - done) take = codeSize - done;
      buf_[byte] = uint8_t(buf_[byte] | (((v >> done) & ((1u << take) - 1)) << shift));
      done += take;
      bit += take;
    }
    bitIndex_ = bit;
    if (bitIndex_ >= 2040) {
      out_.push_back(255);
      out_.insert(out_.end(), buf_, buf_ + 255);
      buf_[0] = buf_[255];
      buf_[1] = buf_[256];
      std::memset(buf_ + 2, 0, sizeof buf_ - 2);
      bitIndex_ -= 2040;
    }
  }
  void Flush() {
    unsigned n = (bitIndex_ + 7) / 8;
    if (n > 0) {
      out_.push_back(uint8_t(n));
      out_.insert(out_.end(), buf_, buf_ + n);
    }
    out_.push_back(0);
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t buf_[260];
  unsigned bitIndex_ = 0;
};

struct StringRecord {
  uint16_t prefix;
  uint16_t code;
  uint8_t suffix;
};

}  // namespace

void EncodeGIFRaster(std::vector<uint8_t>& out, const uint8_t* pixels, int width, int height, int bitCount,
                     size_t stride, bool interlaced, const ProgressFn& progress) {
  const unsigned initCodeSize = bitCount == 1 ? 3 : unsigned(bitCount) + 1;
  const unsigned clearCode = 1u << (initCodeSize - 1), endCode = clearCode + 1;
  unsigned codeSize = initCodeSize, limit = 1u << codeSize, nextCode = endCode;
  std::vector<int16_t> slots(kHashSize, -1);
  std::vector<StringRecord> pool(4096);
  unsigned prefix = 0;
  uint32_t hash = 0;
  uint16_t counter = 0;

  out.push_back(uint8_t(initCodeSize - 1));
  CodeWriter writer(out);
  writer.Write(clearCode, codeSize);
  if (progress) progress(0, 0, "");
  try {
    int pass = 0;
    int y = 0;
    int rowsDone = 0;
    while (height > 0 && width > 0 && y < height) {
      const uint8_t* row = pixels + size_t(height - 1 - y) * stride;
      for (int x = 0; x < width; ++x) {
        unsigned p;
        if (bitCount == 8) p = row[x];
        else if (bitCount == 4) p = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        else p = (row[x >> 3] >> (7 - (x & 7))) & 1;
        ++counter;
        if (counter == 1) {
          prefix = p;
          hash = (p + 3) * 301;
          continue;
        }
        hash = uint32_t((uint64_t(p + counter + 4) * hash) % kHashSize);
        for (;;) {
          int16_t slot = slots[hash];
          if (slot < 0) break;
          const StringRecord& r = pool[size_t(slot)];
          if (r.prefix == prefix && r.suffix == p) break;
          hash = hash + 1 == kHashSize ? 0 : hash + 1;
        }
        if (slots[hash] >= 0) {
          prefix = pool[size_t(slots[hash])].code;
          continue;
        }
        writer.Write(prefix, codeSize);
        ++nextCode;
        pool[nextCode] = StringRecord{uint16_t(prefix), uint16_t(nextCode), uint8_t(p)};
        slots[hash] = int16_t(nextCode);
        prefix = p;
        hash = (p + 3) * 301;
        counter = 1;
        if (nextCode >= limit) {
          limit <<= 1;
          ++codeSize;
        } else if (nextCode >= 4094) {
          writer.Write(prefix, codeSize);
          writer.Write(clearCode, codeSize);
          counter = 0;
          nextCode = endCode;
          codeSize = initCodeSize;
          limit = 1u << codeSize;
          std::fill(slots.begin(), slots.end(), int16_t(-1));
        }
      }
      ++rowsDone;
      y = interlaced ? InterlaceNextRow(y, height, pass) : y + 1;
      if (progress) progress(1, int(double(rowsDone) / height * 100.0), "");
    }
    if (counter > 0) writer.Write(prefix, codeSize);
    writer.Write(endCode, codeSize);
    writer.Flush();
  } catch (const Exception& e) {
    if (progress) progress(2, 0, e.Message.c_str());
    throw;
  }
  if (progress) progress(2, 100, "");
}

}  // namespace giflzw
