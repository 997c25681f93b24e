// AnimGIF: LZW decoding of a frame's image data, and the two encoders (a
// hashed string-table LZW coder and a run-length coder whose output every
// LZW decoder reads), both writing through 255-byte sub-blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pictures/AnimGIF.h"

namespace AnimGIF {

namespace animgif_lzw {

// Turns a frame's sub-blocks into pixel indices and back. DecodeSubImageData pulls pixels one at a
// time from TDecoder, places them row by row in file order, fills what the data did not supply,
// and lets the decoder consume the rest up to the zero block. On the way out, EncodeIndices picks
// an encoder: the base class walks the pixels and packs codes into bytes for the block writer,
// while the subclasses decide which codes to send. Both encoders must change the code width after
// the same code as the decoder does.
constexpr int32_t kTableSize = 4096;

// The decoder: codes LSB first from sub-blocks, the string table as prefix
// and suffix arrays, strings unwound onto a stack.
class TDecoder {
 public:
  TDecoder(TStream* s, TGIFSubImage* f) : stream(s), frame(f) {}

  // Starts on the code size byte; false when there is none.
  bool Start() {
    uint8_t cs = 0;
    if (!ReadByte(stream, cs)) return false;
    if (cs > 11) RaiseGIFError("Invalid GIF data");
    codeSize = cs;
    clearCode = 1 << cs;
    endCode = clearCode + 1;
    return true;
  }

  // The next pixel; -1 when the data ran out, -2 at the end code.
  int32_t NextPixel() {
    // One code can stand for many pixels. Unwinding yields them last first, so they wait on the
    // stack.
    if (sp > 0) return stack[--sp];
    if (finished) return -2;
    int32_t code = ReadCode();
    if (code < 0) return code;
    if (code == clearCode) {
      Reset();
      // Repeated clear codes are skipped. The first code after them adds no table entry, as there
      // is no previous string to extend.
      do {
        code = ReadCode();
      } while (code == clearCode);
      if (code < 0) return code;
      if (code == endCode) return EndReached();
      firstCode = prevCode = code;
      return code;
    }
    if (code == endCode) return EndReached();
    const int32_t incoming = code;
    int32_t depth = 0;
    // A code not yet in the table means the previous string plus its own first pixel. At code size
    // 2 the codes 4, 1, 6 show it: 6 is the next free entry, so 1 is pushed, code 1 is unwound,
    // and 6 yields two more pixels of 1.
    if (code >= nextFree) {
      stack[sp++] = uint8_t(firstCode);
      code = prevCode;
      ++depth;
    }
    while (code >= clearCode) {
      // Bounds the unwinding: 4096 pushes plus the final root fit the 4098 slots of the stack,
      // whatever links damaged data has made.
      if (++depth > kTableSize || prefix[code] == code) RaiseGIFError("Circular decoder table entry");
      stack[sp++] = uint8_t(suffix[code]);
      code = prefix[code];
    }
    firstCode = suffix[code];
    stack[sp++] = uint8_t(firstCode);
    if (nextFree <= 4095) {
      prefix[nextFree] = prevCode;
      suffix[nextFree] = firstCode;
      ++nextFree;
      // At code size 2, filling entry 7 makes nextFree 8, so the width goes from 3 to 4. Once all
      // 4096 entries are used, the table stays as it is and codes stay at 12 bits until a clear.
      if (nextFree >= limit && limit <= 4095) {
        limit *= 2;
        if (width < 12) ++width;
      }
    }
    prevCode = incoming;
    return stack[--sp];
  }

  // Consumes what is left of the image data up to its zero-length block.
  void Finish() {
    if (!finished) {
      // Waiting pixels are dropped so that NextPixel really reads a code, normally the end code.
      sp = 0;
      NextPixel();
    }
    sp = 0;
    // Once the zero block has been read, skipping again would swallow the data that follows this
    // frame.
    if (!zeroBlock) SkipBlocks();
  }

 private:
  void Reset() {
    for (int32_t i = 0; i < kTableSize; ++i) {
      prefix[i] = 0;
      suffix[i] = i < clearCode ? i : 0;
    }
    width = codeSize + 1;
    limit = 2 * clearCode;
    nextFree = clearCode + 2;
    sp = 0;
  }

  int32_t EndReached() {
    if (!zeroBlock) SkipBlocks();
    finished = true;
    return -2;
  }

  void SkipBlocks() {
    uint8_t n = 0;
    uint8_t skip[255];
    while (ReadByte(stream, n) && n != 0)
      if (stream->Read(skip, n) != n) break;
    zeroBlock = true;
    dataEnded = true;
  }

  int32_t ReadCode() {
    // The first call answers with a clear code without reading anything, so Reset sets up the
    // table even when the data has no clear code in front. The width is 0 until then.
    if (firstRequest) {
      firstRequest = false;
      return clearCode;
    }
    while (bitPos + width > validBits) {
      if (dataEnded) {
        // A code was asked for and the data has run out.
        if (!underRun) frame->Warning(1, "Decoder bit buffer under-run");
        underRun = true;
        return -1;
      }
      // Keep the bytes not yet consumed in front of the next block.
      const int32_t from = bitPos >> 3;
      // Fewer than 12 bits are unread here, so at most 2 bytes are kept; with 255 new and 3 zero
      // bytes that fits in buf.
      const int32_t keep = std::max(validBits / 8 - from, 0);
      std::memmove(buf, buf + from, size_t(keep));
      bitPos &= 7;
      validBits = keep * 8;
      uint8_t len = 0;
      if (!ReadByte(stream, len)) {
        dataEnded = true;
        continue;
      }
      if (len == 0) {
        dataEnded = true;
        zeroBlock = true;
        continue;
      }
      const int32_t got = int32_t(stream->Read(buf + keep, len));
      if (got < len) {
        frame->Warning(1, "Premature end of data");
        dataEnded = true;
      }
      validBits = (keep + got) * 8;
      // A 12-bit code starting at bit 7 spans 19 bits, so the code below loads three bytes and may
      // reach past the valid ones.
      std::memset(buf + keep + got, 0, 3);
    }
    const int32_t byte = bitPos >> 3;
    const uint32_t raw = uint32_t(buf[byte]) | (uint32_t(buf[byte + 1]) << 8) | (uint32_t(buf[byte + 2]) << 16);
    const int32_t code = int32_t((raw >> (bitPos & 7)) & ((1u << width) - 1));
    bitPos += width;
    return code;
  }

  TStream* stream;
  TGIFSubImage* frame;
  int32_t codeSize = 0, clearCode = 0, endCode = 0;
  int32_t width = 0, limit = 0, nextFree = 0;
  int32_t firstCode = 0, prevCode = 0;
  int32_t prefix[kTableSize] = {};
  int32_t suffix[kTableSize] = {};
  uint8_t stack[kTableSize + 2] = {};
  int32_t sp = 0;
  uint8_t buf[272] = {};
  int32_t bitPos = 0, validBits = 0;
  bool dataEnded = false, zeroBlock = false, underRun = false, firstRequest = true, finished = false;
};

// Cuts the byte stream into sub-blocks of at most 255 bytes. Finish writes
// the last, partial block; a writer left without it (a write failed, or a
// pixel was refused) writes nothing more, so the first error is the one the
// caller sees.
class TGIFWriter {
 public:
  explicit TGIFWriter(TStream* s) : stream(s) {}
  void Put(uint8_t b) {
    // Slot 0 is reserved for the length, so a full buffer holds 255 data bytes.
    buf[fill++] = b;
    if (fill == 256) Flush();
  }
  void Finish() {
    // An empty block is not written, because a zero length would end the image data.
    if (fill > 1) Flush();
  }
  void Flush() {
    buf[0] = uint8_t(fill - 1);
    stream->WriteBuffer(buf, fill);
    fill = 1;
  }

 private:
  TStream* stream;
  uint8_t buf[256] = {};
  int32_t fill = 1;
};

// 8009 slots of key shl 12 or code; all bits set when empty.
class THashTable {
 public:
  static constexpr int32_t kSlots = 8009;
  void Clear() { std::memset(slots, 0xFF, sizeof slots); }
  // A key is the prefix code shl 8 plus the pixel, 20 bits in all. Prefixes stay below 4095, so no
  // key equals the empty mark 0xFFFFF. Compress inserts only after a failed Lookup, so keys do not
  // repeat.
  void Insert(uint32_t key, int32_t code) {
    int32_t s = First(key);
    while ((slots[s] >> 12) != 0xFFFFF) s = Next(s);
    slots[s] = (key << 12) | uint32_t(code & 0xFFF);
  }
  int32_t Lookup(uint32_t key) const {
    int32_t s = First(key);
    for (;;) {
      const uint32_t v = slots[s];
      if ((v >> 12) == 0xFFFFF) return -1;
      if ((v >> 12) == key) return int32_t(v & 0xFFF);
      s = Next(s);
    }
  }

 private:
  static int32_t First(uint32_t key) { return int32_t((key ^ (key >> 4)) % kSlots); }
  // Doubles the slot number modulo 8009: 3000 goes to 6000, 5000 to 1991. Slot 0 would stay where
  // it is, so it goes to 8008.
  static int32_t Next(int32_t s) {
    int32_t n = s == 0 ? -1 : s - (kSlots - s);
    if (n < 0) n += kSlots;
    return n;
  }
  uint32_t slots[kSlots];
};

class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;

  void Encode(TStream* s, int32_t bitsPerPixel, int32_t colorCount, const uint8_t* data, bool interlaced,
              int32_t h, int32_t w) {
    stream = s;
    // GIF has no code size below 2, so 1-bit pictures use 2 as well. Codes start one bit wider to
    // make room for the clear and end codes.
    codeSize = std::max(bitsPerPixel, 2);
    WriteByte(stream, uint8_t(codeSize));
    initialWidth = codeSize + 1;
    width = initialWidth;
    largest = (1 << width) - 1;
    clearCode = 1 << codeSize;
    endCode = clearCode + 1;
    firstFree = clearCode + 2;
    accumulator = 0;
    bitCount = 0;
    colors = colorCount;
    this->interlaced = interlaced;
    height = h;
    this->w = w;
    pixels = data;
    current = data;
    left = interlaced ? w : int64_t(w) * h;
    row = 0;
    pass = 0;
    TGIFWriter out(stream);
    writer = &out;
    // A frame without pixels still gets its end code and zero block.
    if (data && w > 0 && h > 0) Compress();
    Output(endCode);
    out.Finish();
    writer = nullptr;
    WriteByte(stream, 0);
  }

 protected:
  virtual void Output(int32_t code) { BaseOutput(code); }
  virtual void ClearBlock() {
    justCleared = true;
    Output(clearCode);
  }
  virtual void Compress() = 0;

  // Packs codes low bits first. The 3-bit codes 4, 1, 6 add up to 4 + 8 + 384 = 396, so 0x8C goes
  // out and one bit stays behind. The end code pushes out the last bits, padded with zeros.
  void BaseOutput(int32_t code) {
    if (bitCount > 0)
      accumulator = (uint32_t(code) << bitCount) | (accumulator & ((1u << bitCount) - 1));
    else
      accumulator = uint32_t(code);
    bitCount += width;
    while (bitCount >= 8) {
      writer->Put(uint8_t(accumulator));
      accumulator >>= 8;
      bitCount -= 8;
    }
    if (code == endCode)
      while (bitCount > 0) {
        writer->Put(uint8_t(accumulator));
        accumulator >>= 8;
        bitCount -= 8;
      }
  }

  uint8_t Pixel() {
    const uint8_t p = *current;
    // An index past the map has no colour, and at a small code size it could be read as a clear,
    // end or table code.
    if (p >= colors) RaiseGIFError("Color not in color table");
    return p;
  }

  // Moves to the next pixel in file order; false after the last.
  bool NextPixel() {
    --left;
    if (left > 0) {
      ++current;
      return true;
    }
    if (!interlaced) return false;
    left = w;
    static const int32_t step[4] = {8, 8, 4, 2};
    static const int32_t start[4] = {0, 4, 2, 1};
    // With 5 rows the order is 0, 4, 2, 1, 3. The loop steps over passes that have no row in a low
    // picture.
    row += step[pass];
    while (row >= height) {
      if (++pass > 3) return false;
      row = start[pass];
    }
    current = pixels + size_t(row) * size_t(w);
    return true;
  }

  TStream* stream = nullptr;
  TGIFWriter* writer = nullptr;
  int32_t colors = 0, codeSize = 0, initialWidth = 0, width = 0, largest = 0;
  int32_t clearCode = 0, endCode = 0, firstFree = 0;
  uint32_t accumulator = 0;
  int32_t bitCount = 0;
  bool justCleared = false;
  bool interlaced = false;
  int32_t height = 0, w = 0;
  const uint8_t* pixels = nullptr;
  const uint8_t* current = nullptr;
  int64_t left = 0;
  int32_t row = 0, pass = 0;
};

class TLZWEncoder : public TGIFEncoder {
 protected:
  void Output(int32_t code) override {
    BaseOutput(code);
    // The test follows the output, so a new width applies from the next code and a clear code
    // still goes out at the old one. At code size 2 the width grows after the third code, when
    // nextFree 8 passes largest 7; the decoder's nextFree reaches 8 at that same code.
    if (nextFree > largest || justCleared) {
      if (justCleared) {
        width = initialWidth;
        largest = (1 << width) - 1;
        justCleared = false;
      } else {
        ++width;
        largest = width == 12 ? 4096 : (1 << width) - 1;
      }
    }
  }
  void ClearBlock() override {
    TGIFEncoder::ClearBlock();
    table->Clear();
    nextFree = firstFree;
  }
  void Compress() override {
    auto t = std::make_unique<THashTable>();
    table = t.get();
    ClearBlock();
    int32_t prefix = Pixel();
    while (NextPixel()) {
      const uint8_t p = Pixel();
      const uint32_t key = (uint32_t(prefix) << 8) | p;
      const int32_t code = table->Lookup(key);
      if (code >= 0) {
        prefix = code;
        continue;
      }
      Output(prefix);
      prefix = p;
      // Clears before code 4095 would be given out. The pixel p carries over as the first prefix
      // of the new table.
      if (nextFree >= 4095) {
        ClearBlock();
      } else {
        table->Insert(key, nextFree);
        ++nextFree;
      }
    }
    Output(prefix);
    table = nullptr;
  }

 private:
  THashTable* table = nullptr;
  int32_t nextFree = 0;
};

// Smallest k with k (k + 1) >= 2 n.
int32_t TriangleRoot(int64_t n) {
  // The square root is a first guess that the loops correct both ways. For n = 10 the result is 4,
  // as 4 * 5 = 20; for 11 it is 5.
  int64_t k = int64_t(std::sqrt(double(2 * n)));
  while (k > 0 && (k - 1) * k >= 2 * n) --k;
  while (k * (k + 1) < 2 * n) ++k;
  return int32_t(k);
}

// Codes needed to send a run of n pixels from a cleared table.
int64_t RunCost(int64_t n, int32_t budget) {
  // After a clear the k-th code can stand for k pixels, so c codes cover c (c + 1) / 2. The
  // leading clear code is not included; callers add 1 for it.
  const int64_t per = int64_t(budget) * (budget + 1) / 2;
  int64_t cost = 0;
  if (per > 0)
    while (n >= per) {
      cost += budget;
      n -= per;
    }
  if (n > 0) cost += TriangleRoot(n);
  return cost;
}

class TRLEEncoder : public TGIFEncoder {
 protected:
  void ClearBlock() override {
    growthPoint = resetGrowth;
    forcedClear = resetForced;
    codeCount = 0;
    tableSize = 0;
    TGIFEncoder::ClearBlock();
    // Comes last, since the clear code itself still needs the old width.
    width = initialWidth;
  }

  void Compress() override {
    // The decoder widens after clearCode - 1 codes. Above code size 3, single pixels force a clear
    // one code sooner and so stay at the initial width.
    resetGrowth = clearCode - 1;
    resetForced = codeSize > 3 ? clearCode - 2 : 9;
    // The most codes sent between two clears; it keeps the width from passing 12 bits.
    budget = 4095 - firstFree;
    ClearBlock();
    runColor = -1;
    int64_t run = 0;
    do {
      const uint8_t p = Pixel();
      if (run > 0 && p != runColor) {
        FlushRun(run);
        run = 0;
      }
      if (p == runColor) {
        ++run;
      } else {
        runColor = p;
        run = 1;
      }
    } while (NextPixel());
    FlushRun(run);
  }

 private:
  void Plain(int32_t code) {
    BaseOutput(code);
    justCleared = false;
    ++codeCount;
    // Follows the decoder's table: at code size 2 the width grows after 3 codes and again after 3
    // + 8 = 11, when the decoder's nextFree reaches 16.
    if (codeCount >= growthPoint) {
      growthPoint += 1 << width;
      ++width;
    }
    if (codeCount >= forcedClear) ClearBlock();
  }

  void EndForced() {
    forcedClear = resetForced;
    if (codeCount >= forcedClear) ClearBlock();
  }

  void FlushRun(int64_t n) {
    if (n <= 0) return;
    if (n == 1)
      Plain(runColor);
    else if (justCleared)
      FlushFromClear(n);
    else if (tableSize >= 2 && tableColor == runColor)
      FlushWithTable(n);
    else
      FlushClearOrRepeat(n);
  }

  void FlushClearOrRepeat(int64_t n) {
    // A run of 5 costs 1 + 3 codes with a clear against 5 without, so it clears. A run of 4 costs
    // 4 either way and is repeated.
    if (1 + RunCost(n, budget) < n) {
      ClearBlock();
      FlushFromClear(n);
    } else {
      for (int64_t i = 0; i < n; ++i) Plain(runColor);
    }
  }

  // Each code names the string the decoder is just about to add, one pixel longer than the last.
  // At code size 2, ten pixels go out as the colour, 6, 7 and 8, for 1 + 2 + 3 + 4. A remainder
  // shorter than k uses a string that is already there.
  void FlushFromClear(int64_t n) {
    forcedClear = budget;
    tableColor = runColor;
    int64_t k = 1;
    while (n > 0) {
      if (k == 1) {
        tableSize = 1;
        Plain(runColor);
        n -= 1;
      } else if (n >= k) {
        tableSize = int32_t(k);
        Plain(int32_t(firstFree + k - 2));
        n -= k;
      } else if (n == 1) {
        ++tableSize;
        Plain(runColor);
        n = 0;
      } else {
        ++tableSize;
        Plain(int32_t(firstFree + n - 2));
        n = 0;
      }
      // A codeCount of 0 means Plain has just cleared the table, so the strings are built again
      // from one pixel.
      k = codeCount == 0 ? 1 : k + 1;
    }
    EndForced();
  }

  // Sends the longest string as often as it fits, then the rest: 23 pixels with strings of up to
  // 10 take 3 codes (10, 10, 3), against 8 for a clear and a rebuild.
  void FlushWithTable(int64_t n) {
    int64_t repeats = n / tableSize;
    int64_t rest = n % tableSize;
    int64_t restCodes = rest > 0 ? 1 : 0;
    // Past the budget, only the repeats that fit are sent; the last one makes Plain clear, and the
    // rest starts from the empty table.
    if (codeCount + repeats + restCodes > budget) {
      repeats = budget - codeCount;
      rest = n - repeats * tableSize;
      restCodes = 1 + RunCost(rest, budget);
    }
    if (1 + RunCost(n, budget) < repeats + restCodes) {
      ClearBlock();
      FlushFromClear(n);
      return;
    }
    forcedClear = budget;
    // Worked out before the loop, since a clear inside Plain sets tableSize to zero.
    const int32_t runCode = firstFree + tableSize - 2;
    for (int64_t i = 0; i < repeats; ++i) Plain(runCode);
    if (rest > 0) {
      if (justCleared)
        FlushFromClear(rest);
      else if (rest == 1)
        Plain(runColor);
      else
        Plain(int32_t(firstFree + rest - 2));
    }
    EndForced();
  }

  int32_t runColor = -1, tableColor = -1, tableSize = 0;
  int32_t codeCount = 0, growthPoint = 0, forcedClear = 0, resetGrowth = 0, resetForced = 0, budget = 0;
};

}  // namespace animgif_lzw

using namespace animgif_lzw;

TGIFDecoded DecodeSubImageData(TGIFSubImage* SubImage, TStream* Stream) {
  // Every pixel is written once below, decoded or, where the data ends
  // early, the fill value: the frame is not cleared first.
  SubImage->AllocPixelData(false);
  const int32_t w = SubImage->Width(), h = SubImage->Height();
  uint8_t fill = 0;
  // Pixels the data does not supply become transparent where the frame has a transparent colour,
  // and index 0 otherwise.
  if (SubImage->Transparent() && SubImage->GraphicControlExtension())
    fill = SubImage->GraphicControlExtension()->TransparentColorIndex();
  TGIFDecoded got;
  auto decoder = std::make_unique<TDecoder>(Stream, SubImage);
  if (!decoder->Start()) {
    // The file ends where the frame's data should begin.
    if (SubImage->DataSize() > 0) {
      std::memset(SubImage->Data(), fill, size_t(SubImage->DataSize()));
      SubImage->Warning(1, "Premature end of data");
      got.Cut = true;
    }
    return got;
  }
  uint8_t* data = SubImage->Data();
  if (data && w > 0 && h > 0) {
    static const int32_t start[4] = {0, 4, 2, 1};
    static const int32_t step[4] = {8, 8, 4, 2};
    const bool interlaced = SubImage->IsInterlaced();
    int32_t pass = 0, row = 0;
    bool stopped = false;
    // Rows in file order (each row once, interlaced or not); after the data
    // stopped, the rest of its row and the rows still to come get the fill.
    for (int32_t n = 0; n < h; ++n) {
      uint8_t* out = data + size_t(row) * size_t(w);
      int32_t x = 0;
      for (; x < w && !stopped; ++x) {
        const int32_t p = decoder->NextPixel();
        if (p < 0) {
          stopped = true;
          // -1: the data ran out; -2: the end code came early.
          got.Cut = p == -1;
          break;
        }
        out[x] = uint8_t(p);
        ++got.Pixels;
      }
      if (x < w) std::memset(out + x, fill, size_t(w - x));
      if (interlaced) {
        row += step[pass];
        while (row >= h && pass < 3) row = start[++pass];
      } else {
        ++row;
      }
    }
  }
  // Runs for a frame without pixels too, so the stream is moved past its data blocks.
  decoder->Finish();
  return got;
}

void EncodeIndices(TStream* Stream, TGIFEncodingKind Kind, int32_t BitsPerPixel, int32_t ColorCount,
                   const uint8_t* Data, bool Interlaced, int32_t Height, int32_t Width,
                   const std::function<void(int, const std::string&)>&) {
  std::unique_ptr<TGIFEncoder> enc;
  if (Kind == gekRLE)
    enc = std::make_unique<TRLEEncoder>();
  else
    enc = std::make_unique<TLZWEncoder>();
  enc->Encode(Stream, BitsPerPixel, ColorCount, Data, Interlaced, Height, Width);
}

void EncodeSubImageData(TGIFSubImage* SubImage, TStream* Stream) {
  TGIFColorMap* map = SubImage->ColorMap();
  int32_t bits, count;
  if (map->Count() > 0) {
    bits = map->BitsPerPixel();
    count = map->Count();
  } else {
    // With no colours in the frame's map, the image's largest bit size is used, or 8 if there is
    // none, and count then admits every index of that width.
    bits = SubImage->Image() ? SubImage->Image()->MaxBitsPerPixel() : 8;
    if (bits <= 0) bits = 8;
    count = 1 << bits;
  }
  const TGIFEncodingKind kind = SubImage->Image() ? SubImage->Image()->Compression : gekLZW;
  EncodeIndices(Stream, kind, bits, count, SubImage->Data(), SubImage->IsInterlaced(), SubImage->Height(),
                SubImage->Width());
}

}  // namespace AnimGIF
