// TIFF strip and tile decoding: each strip or tile is read whole, its rows
// are decompressed one by one, sub-byte samples unpacked, the horizontal
// predictor undone, and the samples placed into the bitmap in its pixel
// format, an alpha sample into the reader's mask. JPEG pages go through the
// JPEG reader.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "imagelib/core/ierefuse.h"
#include "platform/rtl/CpuFeatures.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/iezlib.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/tifccitt.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/filters/tiflzw.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace tifffilt_strip_cpp {

bool IsFax(int32_t C) { return C >= 2 && C <= 4; }

int64_t RowBytes(const TTIFFVars& V, int32_t W) { return IETIFFRowBytes(V, W); }

// Decoded strips kept from one strip or tile to the next, so that each one
// does not take (and clear) fresh memory.
struct TStripScratch {
  std::unique_ptr<uint8_t[]> LZW;  // a whole LZW strip; only the bytes decoded into it are read
  size_t LZWSize = 0;
  std::vector<uint8_t> Inflated;  // a whole Deflate strip
  std::vector<uint8_t> Read;      // the strip's bytes as stored

  uint8_t* LZWBlock(size_t N) {
    if (N > LZWSize) {
      LZW.reset();
      LZW.reset(new uint8_t[N]);
      LZWSize = N;
    }
    return LZW.get();
  }
};

// Copies N bytes (runs of a few to a hundred or so) without the slow start
// of a string-move instruction: 16-byte pieces, the last one overlapping the
// one before it. Nothing outside D[0 .. N) is written.
inline void CopyRun(uint8_t* D, const uint8_t* S, int64_t N) {
  if (N >= 16) {
    int64_t i = 0;
    for (; i + 16 <= N; i += 16) std::memcpy(D + i, S + i, 16);
    if (i < N) std::memcpy(D + N - 16, S + N - 16, 16);
  } else if (N >= 8) {
    std::memcpy(D, S, 8);
    std::memcpy(D + N - 8, S + N - 8, 8);
  } else {
    for (int64_t i = 0; i < N; i++) D[i] = S[i];
  }
}

// Sets N bytes (a run of at most a few hundred) to B in 16-byte pieces, the
// last one overlapping the one before it, as CopyRun copies.
inline void FillRun(uint8_t* D, uint8_t B, int64_t N) {
  uint8_t v[16];
  std::memset(v, B, 16);
  if (N >= 16) {
    int64_t i = 0;
    for (; i + 16 <= N; i += 16) std::memcpy(D + i, v, 16);
    if (i < N) std::memcpy(D + N - 16, v, 16);
  } else if (N >= 8) {
    std::memcpy(D, v, 8);
    std::memcpy(D + N - 8, v, 8);
  } else {
    for (int64_t i = 0; i < N; i++) D[i] = B;
  }
}

// 64 bytes from S to D, in one 64-byte register where the function is
// compiled for one.
__attribute__((always_inline)) inline void Copy64(uint8_t* D, const uint8_t* S) {
  typedef uint8_t V64 __attribute__((vector_size(64)));
  V64 v;
  std::memcpy(&v, S, 64);
  std::memcpy(D, &v, 64);
}

// Unpacks one row of PackBits data from P[Pos .. Size) into Row[0 .. L)
// and moves Pos past the runs read; returns the bytes unpacked, L unless
// the data ends first. Header n 0..127 copies n + 1 bytes, -127..-1
// repeats the next byte 1 - n times, -128 is skipped; output past the row
// is dropped.
__attribute__((always_inline)) inline int64_t UnpackPackBits(const uint8_t* P, int64_t Size, int64_t& Pos,
                                                             uint8_t* Row, int64_t L) {
  int64_t out = 0, pos = Pos;
  while (out < L && pos < Size) {
    const int8_t n = int8_t(P[pos++]);
    if (n == 127 && out + 128 <= L && pos + 128 <= Size) {
      // The longest literal, the usual run of a packed photograph, on a
      // path of its own: the next header's place is known before this
      // header is read, so the reads of the runs after it need not wait.
      Copy64(Row + out, P + pos);
      Copy64(Row + out + 64, P + pos + 64);
      out += 128;
      pos += 128;
    } else if (n >= 0) {
      const int64_t k = std::min<int64_t>(n + 1, Size - pos);
      const int64_t take = std::min(k, L - out);
      CopyRun(Row + out, P + pos, take);
      out += take;
      pos += k;
    } else if (n != -128) {
      if (pos >= Size) break;
      const uint8_t b = P[pos++];
      const int64_t take = std::min<int64_t>(1 - n, L - out);
      FillRun(Row + out, b, take);
      out += take;
    }
  }
  Pos = pos;
  return out;
}

int64_t UnpackPackBitsPlain(const uint8_t* P, int64_t Size, int64_t& Pos, uint8_t* Row, int64_t L) {
  return UnpackPackBits(P, Size, Pos, Row, L);
}
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The same with the longest literals copied 64 bytes a move, on the
// processors with AVX-512 that the red-blue swap's 64-byte path is for.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t UnpackPackBitsWide(const uint8_t* P, int64_t Size,
                                                                                  int64_t& Pos, uint8_t* Row,
                                                                                  int64_t L) {
  return UnpackPackBits(P, Size, Pos, Row, L);
}
#endif

// A strip's or tile's bytes as stored: in the source stream's own memory
// (InStream, read only) or in a block of the reader's.
struct TBlock {
  const uint8_t* P = nullptr;
  int64_t N = 0;
  bool InStream = false;
};

// The rows of one strip or tile.
class TRowSource {
 public:
  TRowSource(const TTIFFVars& V, TBlock Bytes, int32_t Width, int32_t Rows, TStripScratch& Scratch)
      : fV(V), fData(Bytes), fWidth(Width), fRows(Rows), fL(RowBytes(V, Width)), fStrips(Scratch),
        fOut(Scratch.Inflated) {
  }
  ~TRowSource() {
    if (fLZW) {
      if (fBounded) IETIFFLZWDecodeBounded(nullptr, 0, 0, fLZW);
      else fV.LZWDecoder(nullptr, 0, fLZW);
    }
  }
  TRowSource(const TRowSource&) = delete;
  TRowSource& operator=(const TRowSource&) = delete;

  int64_t L() const { return fL; }

  // The next row of PackBits data (3-byte pixels) unpacked straight into D,
  // then the first and third byte of every pixel swapped while the row is
  // still in the cache: D is written by the unpacking's own stores, not
  // copied from a row of the reader's. False when the data ends before the
  // row does; the whole pixels before the break are then in D, the bytes of
  // a pixel it splits cleared.
  bool NextPackBitsSwapped(uint8_t* D) {
    fRow++;
    if (fPos >= fData.N) return false;
    const int64_t out = PackBits(D);
    IESwapRB(D, int32_t(out / 3));
    if (out == fL) return true;
    std::memset(D + out / 3 * 3, 0, size_t(out % 3));
    return false;
  }

  // The next row of fax data decoded straight into D, (Width + 7) / 8 bytes
  // (1 = white); false, D untouched, when the strip holds no more rows.
  bool NextFaxInto(uint8_t* D) {
    fRow++;
    return Fax(D);
  }

  // Whether the last row returned may be changed in place: it lies in this
  // object's own buffers, not in an outside decoder's.
  bool Writable() const {
    if (fV.Compression == 5) return fWholeLZW;
    return !(fV.Compression == 1 && fData.InStream);
  }

  // The next row's L bytes (inside this object or the decoder, valid until
  // the next call); nullptr when the strip holds no more rows.
  const uint8_t* Next() {
    const int64_t size = fData.N;
    const int32_t row = fRow++;
    switch (fV.Compression) {
      case 1: {
        if (fPos + fL > size) return nullptr;
        const uint8_t* r = fData.P + fPos;
        fPos += fL;
        return r;
      }
      case 2: case 3: case 4: {
        Buffer();
        return Fax(fBuf.data()) ? fBuf.data() : nullptr;
      }
      case 5: {
        // The library's own decoder is given the strip's length and decodes
        // the whole strip at once; another hook gets the plain row calls.
        if (fV.LZWDecoder == IETIFFLZWDecode && fData.N > 0 && fL * fRows <= INT32_MAX) {
          fWholeLZW = true;
          if (row >= fRows) return nullptr;
          if (row == 0) {
            const int64_t want = fL * fRows;
            uint8_t* out = fStrips.LZWBlock(size_t(want));
            fLZWDecoded = IETIFFLZWDecodeStrip(fData.P, size, out, int32_t(want), fLZWFailed);
            // Data that ends early leaves zeros in the rest of the strip.
            if (!fLZWFailed) std::memset(out + fLZWDecoded, 0, size_t(want - fLZWDecoded));
          }
          // A damaged code fails the row it falls in; the rows before it stand.
          if (fLZWFailed && (row + 1) * fL > fLZWDecoded) return nullptr;
          return fStrips.LZW.get() + row * fL;
        }
        if (fV.LZWDecoder == IETIFFLZWDecode) {
          fBounded = true;
          return static_cast<const uint8_t*>(
              IETIFFLZWDecodeBounded(fData.P, int32_t(size), int32_t(fL), fLZW));
        }
        return static_cast<const uint8_t*>(fV.LZWDecoder(const_cast<uint8_t*>(fData.P), int32_t(fL), fLZW));
      }
      case 8: case 32946: {
        if (!fInflated) {
          fInflated = true;
          int32_t outSize = 0;
          // Data that is no Deflate stream (a damaged strip, or a damaged
          // Compression entry) holds no rows: the page is refused as damaged.
          try {
            IEInflateBuffer(fData.P, int32_t(size), fOut, int32_t(std::min<int64_t>(fL * fRows, 1 << 24)), outSize,
                            fL * fRows);
          } catch (const EZDecompressionError&) {
            fOut.clear();
          }
        }
        if ((row + 1) * fL > int64_t(fOut.size())) return nullptr;
        return fOut.data() + row * fL;
      }
      case 32773:
        if (fPos >= size) return nullptr;
        Buffer();
        return PackBits(fBuf.data()) < fL ? nullptr : fBuf.data();
      default: return nullptr;
    }
  }

 private:
  // One fax row into D (see NextFaxInto).
  bool Fax(uint8_t* D) {
    const int64_t size = fData.N;
    if (fV.Compression == 2) {
      if (fPos >= size) return false;
      fPos += IECCITTDecodeRowMH(D, fData.P + fPos, int32_t(size - fPos), fV.FillOrder, fWidth);
      return true;
    }
    if (fBitPos >= size * 8) return false;
    if (fV.Compression == 3 && !(fV.T4Options & 1))
      fBitPos = IECCITTDecodeRow1D(D, fData.P, int32_t(size), fV.FillOrder, int32_t(fBitPos), fWidth);
    else
      fBitPos = IECCITTDecodeRow2DChanges(D, fData.P, int32_t(size), fV.FillOrder, int32_t(fBitPos), fChanges,
                                          fScratch, fWidth);
    return true;
  }

  void Buffer() {
    if (int64_t(fBuf.size()) < fL) fBuf.assign(size_t(fL), 0);
  }

  // Unpacks the next row into Row (L bytes); returns the bytes unpacked, L
  // unless the data ends first.
  int64_t PackBits(uint8_t* Row) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    if (cpufeatures::HasAVX512VBMI()) return UnpackPackBitsWide(fData.P, fData.N, fPos, Row, fL);
#endif
    return UnpackPackBitsPlain(fData.P, fData.N, fPos, Row, fL);
  }

  const TTIFFVars& fV;
  TBlock fData;
  int32_t fWidth, fRows;
  int64_t fL;
  int64_t fPos = 0, fBitPos = 0;
  int32_t fRow = 0;
  TStripScratch& fStrips;
  std::vector<uint8_t>& fOut;  // the inflated strip
  std::vector<uint8_t> fBuf;
  std::vector<int32_t> fChanges, fScratch;  // fax: the reference row's changing elements
  void* fLZW = nullptr;
  bool fBounded = false;
  bool fInflated = false;
  bool fWholeLZW = false, fLZWFailed = false;
  int32_t fLZWDecoded = 0;
};

// Data written least significant bit first (FillOrder 2) is turned into
// the usual order before it is decoded; the fax decoders take the fill
// order themselves.
bool ReversedBits(const TTIFFVars& V) { return V.FillOrder == 2 && !IsFax(V.Compression); }

// A strip's or tile's bytes (see IETIFFBlockBytes).
// Into a block kept from the last strip, its old bytes overwritten.
void ReadBlockInto(const TTIFFVars& V, const std::vector<int32_t>& Offsets, const std::vector<int32_t>& Counts,
                   size_t I, std::vector<uint8_t>& Into) {
  const int64_t n = IETIFFBlockBytes(V, Offsets, Counts, I);
  if (n <= 0) return Into.clear();
  Into.resize(static_cast<size_t>(n));
  V.Stream->SetPosition(V.Base + uint32_t(Offsets[I]));
  Into.resize(size_t(V.Stream->Read(Into.data(), n)));
  if (ReversedBits(V))
    for (uint8_t& b : Into) IEReverseByteBits(b);
}

std::vector<uint8_t> ReadBlock(const TTIFFVars& V, const std::vector<int32_t>& Offsets,
                               const std::vector<int32_t>& Counts, size_t I) {
  std::vector<uint8_t> b;
  ReadBlockInto(V, Offsets, Counts, I, b);
  return b;
}

// The bytes of a strip or tile to decode: from a stream in memory they are
// used where they lie (the stream left after them, as a read would leave
// it), except for an outside LZW decoder, which is handed a copy of its own;
// otherwise they are read into Into.
TBlock StripBlock(const TTIFFVars& V, const std::vector<int32_t>& Offsets, const std::vector<int32_t>& Counts,
                  size_t I, std::vector<uint8_t>& Into) {
  auto* mem = dynamic_cast<TCustomMemoryStream*>(V.Stream);
  if (mem && mem->Memory() && !ReversedBits(V) && !(V.Compression == 5 && V.LZWDecoder != IETIFFLZWDecode)) {
    const int64_t n = IETIFFBlockBytes(V, Offsets, Counts, I);
    if (n <= 0) return {};
    const int64_t pos = V.Base + uint32_t(Offsets[I]);
    mem->SetPosition(pos + n);
    return {static_cast<const uint8_t*>(mem->Memory()) + pos, n, true};
  }
  ReadBlockInto(V, Offsets, Counts, I, Into);
  return {Into.data(), int64_t(Into.size()), false};
}

// A strip or tile that starts outside the stream holds none of the page:
// the page cannot be read.
bool Reachable(const TTIFFVars& V, const std::vector<int32_t>& Offsets, const std::vector<int32_t>& Counts, size_t I) {
  return I < Offsets.size() && IETIFFBlockBytes(V, Offsets, Counts, I) > 0;
}

// Why the data of strip or tile I gave out before its rows did: the file
// ends inside the bytes its count gives (the file is cut short), or the
// data is damaged.
const char* ShortBlockReason(const TTIFFVars& V, const std::vector<int32_t>& Offsets,
                             const std::vector<int32_t>& Counts, size_t I) {
  const bool cut = I < Offsets.size() && I < Counts.size() &&
                   V.Base + int64_t(uint32_t(Offsets[I])) + int64_t(uint32_t(Counts[I])) > V.StreamSize;
  return cut ? "The file is truncated" : "The compressed data is damaged";
}

// Undoes the horizontal predictor on N bytes of S-byte pixels: from the
// second pixel on every byte adds (modulo 256) the byte S before it.
void UndoPredictor8Scalar(uint8_t* P, int64_t N, int32_t S) {
  for (int64_t i = S; i < N; i++) P[i] = uint8_t(P[i] + P[i - S]);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// S-byte pixels (1, 3 or 4) a vector at a time: the running sums inside 16
// bytes by shifted adds, then the last finished pixel added to every pixel.
// A step covers the whole pixels of 16 bytes (15 for 3-byte pixels); the
// next step's bytes are loaded before a step's store, whose 16th byte may
// be unfinished, and the next store or the end puts that byte right.
template <int S>
__attribute__((target("ssse3"))) void UndoPredictor8Vector(uint8_t* P, int64_t N) {
  constexpr int kStep = 16 - 16 % S;
  alignas(16) int8_t pick[16];
  for (int k = 0; k < 16; k++) pick[k] = int8_t(kStep - S + k % S);
  const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(pick));
  int64_t i = S;
  if (N - i >= 16 + kStep) {
    // The first pixel, which stays as it is, carried into the first step.
    alignas(16) int8_t first[16];
    for (int k = 0; k < 16; k++) first[k] = int8_t(k % S);
    __m128i carry = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(first)));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
    for (; i + kStep + 16 <= N; i += kStep) {
      const __m128i following = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i + kStep));
      __m128i v = d;
      if constexpr (S == 1) {
        v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
      } else if constexpr (S == 3) {
        v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 12));
      } else {
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
      }
      v = _mm_add_epi8(v, carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i), v);
      carry = _mm_shuffle_epi8(v, last);
      d = following;
    }
    P[i] = uint8_t(_mm_cvtsi128_si32(d));  // the byte the last store may have left unfinished
  }
  for (; i < N; i++) P[i] = uint8_t(P[i] + P[i - S]);
}

void UndoPredictor8(uint8_t* P, int64_t N, int32_t S) {
  if (cpufeatures::HasSSSE3()) {
    if (S == 3) return UndoPredictor8Vector<3>(P, N);
    if (S == 4) return UndoPredictor8Vector<4>(P, N);
    if (S == 1) return UndoPredictor8Vector<1>(P, N);
  }
  UndoPredictor8Scalar(P, N, S);
}
#else
void UndoPredictor8(uint8_t* P, int64_t N, int32_t S) { UndoPredictor8Scalar(P, N, S); }
#endif

// Turns a decoded row into one byte a sample (two for 16 bits), undoing the
// predictor and scaling grey levels. Bilevel rows stay packed, except for a
// palette, where each pixel becomes its index. A Writable row is changed in
// place; otherwise Out receives the changed copy.
const uint8_t* Samples(const TTIFFVars& V, const uint8_t* Row, bool Writable, int64_t L, int32_t W,
                       std::vector<uint8_t>& Out) {
  const int32_t b = V.BitsPerSample;
  const int32_t s = V.PlanarConfiguration == 2 ? 1 : V.SamplesPerPixel;
  const int64_t n = int64_t(W) * s;
  if (b == 1 && V.Photometric != 3) return Row;
  if (b < 8) {
    Out.resize(size_t(n));
    if (b == 4) {
      for (int64_t i = 0; i < n; i++) Out[size_t(i)] = (Row[i / 2] >> ((i & 1) ? 0 : 4)) & 15;
    } else {
      const uint32_t mask = (1u << b) - 1;
      for (int64_t i = 0; i < n; i++) {
        const int64_t bit = i * b;
        // Up to two bytes hold a sample of at most 7 bits.
        const uint32_t two = uint32_t(Row[bit / 8]) << 8 | (bit / 8 + 1 < L ? Row[bit / 8 + 1] : 0);
        Out[size_t(i)] = uint8_t((two >> (16 - b - bit % 8)) & mask);
      }
    }
    if (V.Photometric == 0 || V.Photometric == 1) {
      const int f = b == 4 ? 17 : b == 2 ? 85 : b == 7 ? 2 : 1;
      if (f != 1)
        for (uint8_t& x : Out) x = uint8_t(x * f);
    }
    return Out.data();
  }
  const bool predict = V.Predictor == 2 && (V.Compression == 5 || V.Compression == 8 || V.Compression == 32946);
  // Signed 8-bit samples show their stored byte, as peers show them.
  const bool isSigned = IETIFFSignedSamples(V) && b == 16;
  if (!predict && !isSigned) return Row;
  uint8_t* p;
  if (Writable) {
    p = const_cast<uint8_t*>(Row);
  } else {
    Out.assign(Row, Row + L);
    p = Out.data();
  }
  const int64_t n2 = std::min<int64_t>(n, L / (b / 8));
  if (b == 8) {
    if (predict) UndoPredictor8(p, n2, s);
  } else if (b == 16) {
    // 16-bit differences in the file's byte order.
    const bool le = V.LittleEndian;
    auto get = [&](int64_t i) { return le ? uint16_t(p[2 * i] | p[2 * i + 1] << 8) : uint16_t(p[2 * i] << 8 | p[2 * i + 1]); };
    auto put = [&](int64_t i, uint16_t v) {
      p[2 * i + (le ? 0 : 1)] = uint8_t(v);
      p[2 * i + (le ? 1 : 0)] = uint8_t(v >> 8);
    };
    if (predict)
      for (int64_t i = s; i < n2; i++) put(i, uint16_t(get(i) + get(i - s)));
  }
  // Signed 16-bit samples (two's complement) become unsigned ones with the
  // same order: -32768 is black, 32767 white; the sign bit is turned over.
  if (isSigned) {
    const int64_t step = b / 8, top = b == 16 && V.LittleEndian ? 1 : 0;
    for (int64_t i = 0; i < n2; i++) p[i * step + top] ^= 0x80;
  }
  return p;
}

uint16_t Get16(const uint8_t* p, bool LE) { return LE ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }

// Places the W pixels of one row of samples at (X0, Y), cut to the page.
void PlaceRow(const TTIFFVars& V, TIEBitmap* Bitmap, int32_t X0, int32_t Y, int32_t W, const uint8_t* S,
              std::vector<uint8_t>& Tmp) {
  if (Y < 0 || Y >= V.ImageLength || X0 >= V.ImageWidth) return;
  const int32_t w = std::min(W, V.ImageWidth - X0);
  const int32_t s = V.SamplesPerPixel, b = V.BitsPerSample, p = V.Photometric;
  const bool le = V.LittleEndian;
  const TIEPixelFormat f = Bitmap->PixelFormat();
  uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(Y));
  TIOParamsVals* params = V.Params;
  TIEMask* mask = V.AlphaMask;
  auto bgr = [&](int32_t x) { return row + 3 * int64_t(X0 + x); };
  auto grey = [&](int32_t x, uint8_t g) {
    uint8_t* d = bgr(x);
    d[0] = d[1] = d[2] = g;
  };

  if (f == ie1g) {
    // Packed bits; ie1g holds a set bit as white.
    const bool invert = (p == 0 && (V.Compression == 1 || V.Compression > 4)) || (p == 1 && IsFax(V.Compression));
    if (X0 % 8 == 0) {
      uint8_t* d = row + X0 / 8;
      const int32_t n = (w + 7) / 8;
      for (int32_t i = 0; i < n; i++) d[i] = invert ? uint8_t(~S[i]) : S[i];
    } else {
      for (int32_t x = 0; x < w; x++) {
        const bool bit = ((S[x / 8] >> (7 - x % 8)) & 1) != invert;
        uint8_t& d = row[(X0 + x) / 8];
        const uint8_t m = uint8_t(0x80 >> ((X0 + x) % 8));
        d = bit ? uint8_t(d | m) : uint8_t(d & ~m);
      }
    }
    return;
  }
  if (p == 3) {
    for (int32_t x = 0; x < w; x++) {
      const uint8_t idx = S[int64_t(x) * s];
      if (f == ie8p) row[X0 + x] = idx;
      else {
        const TIEColorTripleRec c = size_t(idx) < V.Palette.size() ? V.Palette[idx] : TIEColorTripleRec{};
        uint8_t* d = bgr(x);
        d[0] = c.rgbtBlue, d[1] = c.rgbtGreen, d[2] = c.rgbtRed;
      }
      // The extra sample is the alpha itself (opaque at 255), as for grey.
      if (s == 2 && mask) mask->SetPixel(X0 + x, Y, S[int64_t(x) * 2 + 1]);
    }
    return;
  }
  if (p == 0 || p == 1) {
    if (b == 16) {
      const bool molli = V.Software.compare(0, 15, "Look@Molli v1.1") == 0;
      for (int32_t x = 0; x < w; x++) {
        uint16_t v = Get16(S + 2 * int64_t(x), le);
        if (f == ie16g) reinterpret_cast<uint16_t*>(row)[X0 + x] = p == 0 ? uint16_t(~v) : v;
        else {
          if (p == 0) v = uint16_t(65535 - v);
          grey(x, uint8_t(molli ? v >> 4 : v >> 8));
        }
      }
      return;
    }
    if (s == 1 && (f == ie8g || f == ie24RGB)) {
      // One grey byte a pixel: the row itself, or turned over for
      // white-is-zero, in one byte or all three. A row placed whole clears
      // the padding after its last pixel as well, since the page's memory
      // may not have been cleared.
      const int64_t bpp = f == ie8g ? 1 : 3;
      uint8_t* d = row + X0 * bpp;
      if (f == ie8g && p == 1) {
        std::memcpy(d, S, size_t(w));
      } else if (f == ie8g) {
        for (int32_t x = 0; x < w; x++) d[x] = uint8_t(255 - S[x]);
      } else {
        const uint8_t flip = p == 0 ? 255 : 0;
        for (int32_t x = 0; x < w; x++) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = uint8_t(S[x] ^ flip);
      }
      if (X0 == 0 && w == Bitmap->Width()) std::memset(d + w * bpp, 0, size_t(Bitmap->RowLen() - w * bpp));
      return;
    }
    for (int32_t x = 0; x < w; x++) {
      uint8_t g = S[int64_t(x) * s];
      if (p == 0) g = uint8_t(255 - g);
      if (f == ie8g) row[X0 + x] = g;
      else grey(x, g);
      if (s == 2 && mask) mask->SetPixel(X0 + x, Y, S[int64_t(x) * 2 + 1]);
    }
    return;
  }
  if (p == 2) {
    if (s == 1) {
      // 5-5-5 colour in the file's byte order.
      for (int32_t x = 0; x < w; x++) {
        const uint16_t v = Get16(S + 2 * int64_t(x), le);
        uint8_t* d = bgr(x);
        d[2] = uint8_t(((v >> 10) & 31) << 3), d[1] = uint8_t(((v >> 5) & 31) << 3), d[0] = uint8_t((v & 31) << 3);
      }
      return;
    }
    if (b == 8) {
      if (s == 3 || !mask) {
        const uint8_t* src = S;
        if (s != 3) {
          Tmp.resize(size_t(w) * 3);
          for (int32_t x = 0; x < w; x++) std::memcpy(&Tmp[size_t(x) * 3], S + int64_t(x) * s, 3);
          src = Tmp.data();
        }
        // The library's own conversion of this layout is a red-blue swap
        // (without colour management); into a page larger than the cache it
        // goes with stores that bypass the cache, which would otherwise read
        // each destination line first.
        if (IEColorConvertHook == IEConvertColorRow && !IEColorManagementEnabled &&
            int64_t(Bitmap->Width()) * Bitmap->Height() * 3 > (int64_t(16) << 20))
          IECopySwapRBUncached(bgr(0), src, w);
        else
          IEColorConvertHook(src, 0, bgr(0), 1, w, params);
      } else {
        for (int32_t x = 0; x < w; x++) {
          const uint8_t* q = S + int64_t(x) * s;
          uint8_t* d = bgr(x);
          d[0] = q[2], d[1] = q[1], d[2] = q[0];
          mask->SetPixel(X0 + x, Y, q[3]);
        }
      }
      return;
    }
    // 16 bits: the fourth value (alpha) is left out.
    if (f != ieRGB48 && IEColorManagementEnabled) {
      // Through the colour hook, which converts with the file's profile (and
      // takes the high bytes without one), in the file's byte order.
      const uint8_t* src = S;
      if (s != 3) {
        Tmp.resize(size_t(w) * 6);
        for (int32_t x = 0; x < w; x++) std::memcpy(&Tmp[size_t(x) * 6], S + int64_t(x) * s * 2, 6);
        src = Tmp.data();
      }
      IEColorConvertHook(src, le ? 6 : 7, bgr(0), 1, w, params);
      return;
    }
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* q = S + int64_t(x) * s * 2;
      if (f == ieRGB48) {
        uint16_t* d = reinterpret_cast<uint16_t*>(row) + 3 * int64_t(X0 + x);
        d[0] = Get16(q, le), d[1] = Get16(q + 2, le), d[2] = Get16(q + 4, le);
      } else {
        uint8_t* d = bgr(x);
        d[2] = uint8_t(Get16(q, le) >> 8), d[1] = uint8_t(Get16(q + 2, le) >> 8), d[0] = uint8_t(Get16(q + 4, le) >> 8);
      }
    }
    return;
  }
  if (p == 5) {
    // The bitmap holds 255 minus ink; 16-bit values give their high byte.
    Tmp.resize(size_t(w) * 4);
    for (int32_t x = 0; x < w; x++)
      for (int32_t c = 0; c < 4; c++)
        Tmp[size_t(x) * 4 + size_t(c)] =
            uint8_t(255 - (b == 16 ? Get16(S + (int64_t(x) * s + c) * 2, le) >> 8 : S[int64_t(x) * s + c]));
    if (f == ieCMYK) std::memcpy(row + 4 * int64_t(X0), Tmp.data(), size_t(w) * 4);
    else IEColorConvertHook(Tmp.data(), 2, bgr(0), 1, w, params);
    return;
  }
  if (p == 8) {
    IEColorConvertHook(S, 4, bgr(0), 1, w, params);
    return;
  }
  if (p == 6) {
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* g = S + int64_t(x / 2) * 4;
      TIEColorTripleRec c;
      IEYCbCrToRGB(c, g[x & 1], g[2], g[3]);
      uint8_t* d = bgr(x);
      d[0] = c.rgbtBlue, d[1] = c.rgbtGreen, d[2] = c.rgbtRed;
    }
  }
}

struct TProgress {
  TIEProgressRec& P;
  double Factor;
  int32_t Counter = 0;
  void Row() {
    Counter++;
    if (P.OnProgress) P.OnProgress(P.Sender, Trunc(Counter * Factor));
  }
  bool Aborted() const { return P.Aborting && *P.Aborting; }
  void Abort(const char* Reason) { IERefuseFile(P, Reason); }
};

// Decodes Rows rows of Width pixels from Source and places them at (X0, Y0);
// false when the data ran out first.
bool DecodeRows(const TTIFFVars& V, TIEBitmap* Bitmap, TRowSource& Source, int32_t X0, int32_t Y0, int32_t Rows,
                int32_t Width, TProgress& Progress) {
  std::vector<uint8_t> samples, tmp;
  // 8-bit RGB PackBits rows across the whole page are unpacked straight
  // into it and given the red-blue swap PlaceRow makes while each is still
  // in the cache: the page is written once, by the unpacking's own stores.
  const bool packed = V.Compression == 32773 && V.Photometric == 2 && V.BitsPerSample == 8 &&
                      V.SamplesPerPixel == 3 && V.PlanarConfiguration == 1 && X0 == 0 && Width == V.ImageWidth &&
                      Bitmap->PixelFormat() == ie24RGB && IEColorConvertHook == IEConvertColorRow &&
                      !IEColorManagementEnabled;
  // Fax rows whose bits the page keeps as they are decoded (a set bit
  // white, min-is-white) and that lie whole inside it on a byte boundary
  // are decoded straight into it as well.
  const bool fax = IsFax(V.Compression) && V.Photometric == 0 && Bitmap->PixelFormat() == ie1g && X0 >= 0 &&
                   X0 % 8 == 0 && int64_t(X0) + Width <= V.ImageWidth && V.ImageWidth <= Bitmap->Width();
  for (int32_t r = 0; r < Rows; r++) {
    if (Progress.Aborted()) return true;
    if ((packed || fax) && Y0 + r >= 0 && Y0 + r < V.ImageLength && Y0 + r < Bitmap->Height()) {
      uint8_t* d = static_cast<uint8_t*>(Bitmap->Scanline(Y0 + r));
      if (packed) IEPrefetchRowForWrite(Bitmap, Y0 + r + 1);
      if (!(packed ? Source.NextPackBitsSwapped(d) : Source.NextFaxInto(d + X0 / 8))) return false;
      Progress.Row();
      continue;
    }
    const uint8_t* row = Source.Next();
    if (!row) return false;
    PlaceRow(V, Bitmap, X0, Y0 + r, Width, Samples(V, row, Source.Writable(), Source.L(), Width, samples), tmp);
    if (Y0 + r < V.ImageLength) Progress.Row();
  }
  return true;
}

// Whether the markers of a JPEG stream (or of its tables) before the first
// scan say its three components are red, green and blue: an Adobe marker
// with colour transform 0, or else a frame whose components are named "R",
// "G" and "B". That is what makes the JPEG library take the data as RGB.
bool JPEGDeclaresRGB(const uint8_t* P, size_t N) {
  size_t i = 2;
  if (N < 4 || P[0] != 0xFF || P[1] != 0xD8) return false;
  int adobe = -1;
  bool namedRGB = false;
  while (i + 4 <= N) {
    if (P[i] != 0xFF) return false;
    const uint8_t m = P[i + 1];
    if (m == 0xFF) {
      i++;
      continue;
    }
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      i += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) break;
    const size_t len = size_t(P[i + 2]) << 8 | P[i + 3];
    if (len < 2 || i + 2 + len > N) break;
    const uint8_t* d = P + i + 4;
    const size_t n = len - 2;
    if (m == 0xEE && n >= 12 && std::memcmp(d, "Adobe", 5) == 0) adobe = d[11];
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame && n >= 6 + 3 * 3 && d[5] == 3) namedRGB = d[6] == 'R' && d[9] == 'G' && d[12] == 'B';
    i += 2 + len;
  }
  return adobe >= 0 ? adobe == 0 : namedRGB;
}

// A JPEG-compressed strip or tile decoded by the JPEG reader and copied into
// the page at (X, Y). False when its data breaks off before the end of its
// picture (the file is cut short inside it); the rows it holds are placed
// all the same.
bool ReadJPEGBlock(const TTIFFVars& V, TIEBitmap* Bitmap, std::vector<uint8_t> Bytes, int32_t X, int32_t Y,
                   TIEProgressRec& Progress) {
  TIEMemStream data(Bytes.data(), int32_t(Bytes.size()));
  TIEBitmap tmp;
  TIOParamsVals& params = *V.Params;
  // The JPEG reader's warning of data that breaks off is the page's to
  // judge; a reason for a refusal goes where the caller's record asks.
  std::string said;
  TIEProgressRec progress = Progress;
  progress.AbortMessage = &said;
  const auto aborted = [&] {
    if (!Progress.Aborting || !*Progress.Aborting) return false;
    if (Progress.AbortMessage && Progress.AbortMessage->empty()) *Progress.AbortMessage = said;
    return true;
  };
  if (!V.JPEGTables.empty()) {
    TIEMemStream tables(V.JPEGTables.data(), int32_t(V.JPEGTables.size()));
    // RGB data that the JPEG stream does not declare as RGB would be taken
    // for YCbCr by the JPEG library: its components are kept as they are
    // and put in blue, green, red order. Data declared RGB is converted by
    // the library itself.
    const bool keep = V.Photometric == 2 && !JPEGDeclaresRGB(V.JPEGTables.data(), V.JPEGTables.size()) &&
                      !JPEGDeclaresRGB(Bytes.data(), Bytes.size());
    try {
      IEReadJPEGStream(&data, &tables, &tmp, params, progress, false, keep, false, true, false, true, -1);
    } catch (const std::exception&) {
    }
    if (aborted()) return true;
    if (keep && tmp.PixelFormat() == ie24RGB)
      for (int32_t y = 0; y < tmp.Height(); y++) IESwapRB(tmp.Scanline(y), tmp.Width());
  } else {
    const int32_t dx = params.DpiX, dy = params.DpiY;
    IEReadJPEGStream(&data, nullptr, &tmp, params, progress, false, false, false, true, false, true, -1);
    params.DpiX = dx, params.DpiY = dy;
    aborted();
  }
  const bool whole = said != IEIncompleteBeforePictureEnd;
  if (tmp.Width() <= 0 || tmp.Height() <= 0) return whole;
  // The JPEG data of a CMYK page holds ink amounts; the bitmap holds 255
  // minus ink (the reader inverts only what it turns into RGB itself).
  if (V.Photometric == 5 && tmp.PixelFormat() == ieCMYK)
    for (int32_t y = 0; y < tmp.Height(); y++) {
      uint8_t* r = static_cast<uint8_t*>(tmp.Scanline(y));
      for (int64_t i = 0; i < int64_t(tmp.Width()) * 4; i++) r[i] = uint8_t(255 - r[i]);
    }
  if (tmp.PixelFormat() != Bitmap->PixelFormat()) tmp.SetPixelFormat(Bitmap->PixelFormat());
  const int32_t w = std::min(tmp.Width(), V.ImageWidth - X), h = std::min(tmp.Height(), V.ImageLength - Y);
  if (w > 0 && h > 0) tmp.CopyRectTo(Bitmap, 0, 0, X, Y, w, h);
  return whole;
}

}  // namespace tifffilt_strip_cpp

using namespace tifffilt_strip_cpp;

int64_t IETIFFBlockBytes(const TTIFFVars& V, const std::vector<int32_t>& Offsets, const std::vector<int32_t>& Counts,
                         size_t I) {
  const int64_t size = V.StreamSize;
  const int64_t pos = V.Base + uint32_t(Offsets[I]);
  if (pos >= size) return 0;
  int64_t n = I < Counts.size() ? uint32_t(Counts[I]) : 0;
  if (n == 0 || n > size - pos) n = size - pos;
  return n;
}

int64_t IETIFFRowBytes(const TTIFFVars& V, int32_t W) {
  if (V.Photometric == 6 && V.Compression != 7) return (int64_t(W) + 1) / 2 * 4;  // Y0 Y1 Cb Cr per two pixels
  const int64_t s = V.PlanarConfiguration == 2 ? 1 : V.SamplesPerPixel;
  return (int64_t(W) * s * V.BitsPerSample + 7) / 8;
}

bool IETIFFSignedSamples(const TTIFFVars& V) {
  const int32_t p = V.Photometric;
  return V.SampleFormat == 2 && (V.BitsPerSample == 8 || V.BitsPerSample == 16) &&
         (p == 0 || p == 1 || (p == 2 && V.SamplesPerPixel >= 3) || p == 5);
}

bool IETIFFLayoutSupported(const TTIFFVars& V) {
  const int32_t c = V.Compression, b = V.BitsPerSample, s = V.SamplesPerPixel, p = V.Photometric;
  if (V.SampleFormat == 3) return false;  // floating point
  // Signed samples are turned to unsigned ones for grey, RGB and CMYK of 8
  // and 16 bits; in other layouts their meaning is not defined here.
  if (V.SampleFormat == 2 && !IETIFFSignedSamples(V)) return false;
  // The horizontal predictor is undone for 8- and 16-bit samples; other
  // predictors (3 is for floating point) and depths would leave the
  // differences in the picture.
  if ((c == 5 || c == 8 || c == 32946) && V.Predictor != 1 && (V.Predictor != 2 || (b != 8 && b != 16)))
    return false;
  switch (c) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 32773: case 32946: break;
    default: return false;
  }
  if (IsFax(c) && (b != 1 || s != 1)) return false;
  if (c == 7)
    return b == 8 && V.PlanarConfiguration == 1 &&
           (((p == 0 || p == 1) && s == 1) || ((p == 2 || p == 6) && s == 3) || (p == 5 && s == 4));
  if (V.PlanarConfiguration == 2)
    return p == 2 && s == 3 && b == 8 && V.TileWidth <= 0 && V.TileLength <= 0;
  if (V.PlanarConfiguration != 1) return false;
  switch (p) {
    case 0: case 1:
      return (s == 1 && (b == 1 || b == 2 || b == 4 || b == 7 || b == 8 || b == 16)) || (s == 2 && b == 8);
    case 2: return ((s == 3 || s == 4) && (b == 8 || b == 16)) || (s == 1 && b == 16);
    case 3: return !V.Palette.empty() && ((s == 1 && (b == 1 || b == 2 || b == 4 || b == 8)) || (s == 2 && b == 8));
    case 5: return (s >= 4 && b == 8) || (s == 4 && b == 16);
    case 6: return s == 3 && b == 8 && V.YCbCrSubsampling[0] == 2 && V.YCbCrSubsampling[1] == 1;
    case 8: return s == 3 && b == 8;
    default: return false;
  }
}

void IETIFFReadStrips(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  TProgress prog{Progress, 100.0 / V.ImageLength};
  const int32_t rps = V.RowsPerStrip > 0 ? V.RowsPerStrip : V.ImageLength;
  if (V.PlanarConfiguration == 2) {
    // One strip a colour plane: red from strip i, green from n + i, blue
    // from 2n + i, interleaved into RGB rows.
    const size_t n = V.StripOffsets.size() / 3;
    size_t i = 0;
    int32_t y = 0;
    std::vector<uint8_t> rgb, tmp;
    TStripScratch scratch[3];
    for (; i < n && y < V.ImageLength && !prog.Aborted(); i++, y += rps) {
      const int32_t rows = std::min(rps, V.ImageLength - y);
      std::unique_ptr<TRowSource> plane[3];
      for (size_t k = 0; k < 3; k++) {
        if (!Reachable(V, V.StripOffsets, V.StripByteCounts, k * n + i)) return prog.Abort("The file is truncated");
        plane[k] = std::make_unique<TRowSource>(
            V, StripBlock(V, V.StripOffsets, V.StripByteCounts, k * n + i, scratch[k].Read), V.ImageWidth, rows,
            scratch[k]);
      }
      rgb.resize(size_t(V.ImageWidth) * 3);
      for (int32_t r = 0; r < rows && !prog.Aborted(); r++) {
        for (size_t k = 0; k < 3; k++) {
          const uint8_t* src = plane[k]->Next();
          if (!src) return prog.Abort(ShortBlockReason(V, V.StripOffsets, V.StripByteCounts, k * n + i));
          std::vector<uint8_t> one;
          const uint8_t* smp = Samples(V, src, plane[k]->Writable(), plane[k]->L(), V.ImageWidth, one);
          for (int32_t x = 0; x < V.ImageWidth; x++) rgb[size_t(x) * 3 + k] = smp[x];
        }
        TTIFFVars contig = V;
        contig.PlanarConfiguration = 1;
        PlaceRow(contig, Bitmap, 0, y + r, V.ImageWidth, rgb.data(), tmp);
        prog.Row();
      }
    }
    if (y < V.ImageLength) prog.Abort("The file is truncated");
    return;
  }
  if (V.Compression == 7) {
    TIEProgressRec quiet;
    quiet.Aborting = Progress.Aborting;
    const size_t n = V.StripOffsets.size();
    for (size_t i = 0; i < n && int64_t(i) * rps < V.ImageLength && !prog.Aborted(); i++) {
      if (!Reachable(V, V.StripOffsets, V.StripByteCounts, i)) return prog.Abort("The file is truncated");
      if (!ReadJPEGBlock(V, Bitmap, ReadBlock(V, V.StripOffsets, V.StripByteCounts, i), 0, int32_t(i) * rps,
                         n == 1 ? Progress : quiet))
        return prog.Abort("The file is truncated");
      if (n > 1 && Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc((i + 1) * 100.0 / n));
    }
    return;
  }
  int32_t y = 0;
  TStripScratch scratch;
  // The rows are placed in order: those the decoding does not reach (the
  // data ran short or the read was stopped) are cleared, since the page's
  // memory may not have been.
  struct TClearRest {
    TIEBitmap* Bitmap;
    const TProgress& Placed;
    int32_t Rows;
    ~TClearRest() {
      for (int32_t r = Placed.Counter; r < Rows; r++) std::memset(Bitmap->Scanline(r), 0, size_t(Bitmap->RowLen()));
    }
  } clearRest{Bitmap, prog, std::min(V.ImageLength, Bitmap->Height())};
  for (size_t i = 0; i < V.StripOffsets.size() && y < V.ImageLength && !prog.Aborted(); i++, y += rps) {
    const int32_t rows = std::min(rps, V.ImageLength - y);
    if (!Reachable(V, V.StripOffsets, V.StripByteCounts, i)) return prog.Abort("The file is truncated");
    TRowSource src(V, StripBlock(V, V.StripOffsets, V.StripByteCounts, i, scratch.Read), V.ImageWidth, rows, scratch);
    // A strip that runs out of data keeps the rows it held.
    if (!DecodeRows(V, Bitmap, src, 0, y, rows, V.ImageWidth, prog))
      return prog.Abort(ShortBlockReason(V, V.StripOffsets, V.StripByteCounts, i));
  }
  if (y < V.ImageLength) prog.Abort("The file is truncated");
}

void IETIFFReadTiles(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress, bool FromStrips) {
  TProgress prog{Progress, 100.0 / V.ImageLength};
  const TIEPixelFormat f = Bitmap->PixelFormat();
  const int32_t tw = V.TileWidth, tl = V.TileLength;
  // JPEG tiles are copied whole, whatever the pixel format; other tiles
  // are placed row by row at a byte offset into the row.
  const bool placed = f == ie24RGB || f == ie1g || f == ie8g || f == ie8p || f == ie16g ||
                      (V.Compression == 7 && f != ieNone);
  if (!placed || tw <= 0 || tl <= 0 || tw > 65536 ||
      tl > 65536 || RowBytes(V, tw) * tl > (int64_t(1) << 28))
    return prog.Abort("Unsupported tile layout");
  const std::vector<int32_t>& off = FromStrips ? V.StripOffsets : V.TileOffsets;
  const std::vector<int32_t>& cnt = FromStrips ? V.StripByteCounts : V.TileByteCounts;
  const int64_t across = (int64_t(V.ImageWidth) + tw - 1) / tw;
  const int64_t total = across * ((int64_t(V.ImageLength) + tl - 1) / tl);
  TIEProgressRec quiet;
  quiet.Aborting = Progress.Aborting;
  TStripScratch scratch;
  // With tiles side by side each row is written once a tile: a row kept in
  // a file must be read back before the next tile's part of it is written,
  // or the write of the whole row puts back only the last tile's part.
  TIEAccessScope access(Bitmap, across > 1 ? TIEDataAccess(iedRead | iedWrite) : Bitmap->Access);
  for (int64_t i = 0; i < total && !prog.Aborted(); i++) {
    if (size_t(i) >= off.size()) return prog.Abort("The file is truncated");
    const int32_t x = int32_t(i % across) * tw, y = int32_t(i / across) * tl;
    if (!Reachable(V, off, cnt, size_t(i))) return prog.Abort("The file is truncated");
    if (V.Compression == 7) {
      if (!ReadJPEGBlock(V, Bitmap, ReadBlock(V, off, cnt, size_t(i)), x, y, total == 1 ? Progress : quiet))
        return prog.Abort("The file is truncated");
      if (total > 1 && Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc((i + 1) * 100.0 / total));
      continue;
    }
    TRowSource src(V, StripBlock(V, off, cnt, size_t(i), scratch.Read), tw, tl, scratch);
    if (!DecodeRows(V, Bitmap, src, x, y, tl, tw, prog)) return prog.Abort(ShortBlockReason(V, off, cnt, size_t(i)));
  }
}

void IETIFFReadOldJPEG(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  TIOParamsVals params(nullptr);
  const int64_t size = V.StreamSize;
  auto bytesAt = [&](int64_t Pos, int64_t N, std::vector<uint8_t>& Out) {
    if (Pos < 0 || N <= 0 || Pos >= size) return;
    N = std::min(N, size - Pos);
    const size_t at = Out.size();
    Out.resize(at + size_t(N));
    V.Stream->SetPosition(Pos);
    Out.resize(at + size_t(V.Stream->Read(&Out[at], N)));
  };
  if (!V.StripByteCounts.empty() && !V.StripOffsets.empty()) {
    if (V.ImageWidth <= 0 || V.ImageLength <= 0) {
      if (Progress.Aborting) *Progress.Aborting = true;
      return;
    }
    Bitmap->Allocate(V.ImageWidth, V.ImageLength, ie24RGB);
    const int32_t rps = V.RowsPerStrip > 0 ? V.RowsPerStrip : V.ImageLength;
    const std::vector<uint8_t> strip0 = ReadBlock(V, V.StripOffsets, V.StripByteCounts, 0);
    const size_t n = V.StripOffsets.size();
    TIEProgressRec quiet;
    quiet.Aborting = Progress.Aborting;
    for (size_t i = 0; i < n && int64_t(i) * rps < V.ImageLength; i++) {
      if (Progress.Aborting && *Progress.Aborting) return;
      std::vector<uint8_t> jpeg;
      if (V.JPEGInterchangeFormatLength > 0)
        bytesAt(V.Base + uint32_t(V.JPEGInterchangeFormat), uint32_t(V.JPEGInterchangeFormatLength), jpeg);
      if (i > 0 && strip0.size() >= 4) {
        // The leading segment of the first strip (its tables) goes before
        // every other strip.
        const size_t lead = std::min(strip0.size(), size_t((strip0[2] << 8 | strip0[3]) + 2));
        jpeg.insert(jpeg.end(), strip0.begin(), strip0.begin() + std::ptrdiff_t(lead));
      }
      const std::vector<uint8_t> strip = i == 0 ? strip0 : ReadBlock(V, V.StripOffsets, V.StripByteCounts, i);
      jpeg.insert(jpeg.end(), strip.begin(), strip.end());
      TIEMemStream s(jpeg.data(), int32_t(jpeg.size()));
      TIEBitmap tmp;
      // Each chroma sample covers its pixels whole, as libtiff gives them.
      IEReadJPEGStream(&s, nullptr, &tmp, params, n == 1 ? Progress : quiet, false, false, false, false, true, false,
                       rps, false);
      if (tmp.Width() > 0 && tmp.Height() > 0) {
        if (tmp.PixelFormat() != ie24RGB) tmp.SetPixelFormat(ie24RGB);
        const int32_t y = int32_t(i) * rps;
        const int32_t w = std::min(tmp.Width(), V.ImageWidth), h = std::min(tmp.Height(), V.ImageLength - y);
        if (w > 0 && h > 0) tmp.CopyRectTo(Bitmap, 0, 0, 0, y, w, h);
      }
      if (n > 1 && Progress.OnProgress) Progress.OnProgress(Progress.Sender, Trunc(double(i) / n * 100));
    }
    return;
  }
  int64_t start = V.JPEGInterchangeFormat;
  if (start == 0 && !V.StripOffsets.empty()) start = uint32_t(V.StripOffsets[0]);
  start += V.Base;
  if (start <= 0 || start >= size) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  V.Stream->SetPosition(start);
  const int64_t len = IEJPEGStreamLength(V.Stream);
  if (len <= 0 || start + len > size) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  V.Stream->SetPosition(start);
  IEReadJPEGStream(V.Stream, nullptr, Bitmap, params, Progress, false, false, false, false, true, true, -1);
}
