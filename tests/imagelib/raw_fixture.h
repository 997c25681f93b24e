#pragma once
// Writers of synthetic camera RAW files for the RAW reader's tests: byte and
// bit writers, a canonical Huffman encoder, a small TIFF builder, and a rig
// that runs one loader on bytes with a given geometry.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Classes.h"
#include "tests/support/JpegCompress.h"

// After the platform headers: libjpeg defines TRUE and FALSE as macros when
// they are not defined yet.
#include <jpeglib.h>

namespace rawfix {

using Bytes = std::vector<uint8_t>;

// A ramp with some texture, of the given bit depth.
inline int Ramp(int row, int col, int bits) {
  return (row * 37 + col * 11 + ((row * col) % 7) * 101) & ((1 << bits) - 1);
}

inline void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void PutBE16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void PutLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutBE32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutText(Bytes& b, const std::string& s, size_t field) {
  for (size_t i = 0; i < field; i++) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
}
inline void SetLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void SetBE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Bits most significant first; with Stuff, a 0 byte follows every 0xFF.
struct BitWriter {
  Bytes Out;
  uint64_t Acc = 0;
  int Count = 0;
  bool Stuff = false;
  void Put(uint32_t Value, int N) {
    for (int i = N - 1; i >= 0; i--) {
      Acc = (Acc << 1) | ((Value >> i) & 1);
      if (++Count == 8) {
        Out.push_back(uint8_t(Acc));
        if (Stuff && uint8_t(Acc) == 0xFF) Out.push_back(0);
        Acc = 0;
        Count = 0;
      }
    }
  }
  Bytes Finish(size_t Pad = 8) {
    while (Count) Put(0, 1);
    for (size_t i = 0; i < Pad; i++) Out.push_back(0);
    return Out;
  }
};

// Canonical codes of a JPEG-style table (16 counts, then symbols).
struct HuffmanCodes {
  std::map<int, std::pair<uint32_t, int>> Code;  // symbol -> (code, length)
  // Length is the table's size: counts past its symbols have no symbol.
  HuffmanCodes(const uint8_t* Table, int Length) {
    uint32_t code = 0;
    int k = 16;
    for (int len = 1; len <= 16; len++) {
      for (int i = 0; i < Table[len - 1]; i++, k++, code++)
        if (k < Length && !Code.count(Table[k])) Code[Table[k]] = {code, len};
      code <<= 1;
    }
  }
  void Put(BitWriter& w, int Symbol) const {
    const auto& c = Code.at(Symbol);
    w.Put(c.first, c.second);
  }
};

// The number of bits of a difference and its JPEG-coded bits.
inline int DiffLength(int d) {
  int n = 0;
  for (int a = d < 0 ? -d : d; a; a >>= 1) n++;
  return n;
}
inline uint32_t DiffBits(int d, int n) { return d < 0 ? uint32_t(d + (1 << n) - 1) : uint32_t(d); }

// Codes V by its difference from the prediction: in a row's first two
// columns the start predictor Start (which then takes V), elsewhere the last
// value of the same column parity.
inline void PutPredicted(BitWriter& w, const HuffmanCodes& codes, int V, int Col, int& Start, int (&Run)[2]) {
  int d;
  if (Col < 2) {
    d = V - Start;
    Start = V;
    Run[Col] = V;
  } else {
    d = V - Run[Col & 1];
    Run[Col & 1] = V;
  }
  const int n = DiffLength(d);
  codes.Put(w, n);
  if (n) w.Put(DiffBits(d, n), n);
}

// 17 symbols (difference lengths 0..16), canonical lengths 4 and 5.
inline const uint8_t kLjpegTable[16 + 17] = {0, 0, 0, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A lossless JPEG of jpegHeight rows of jpegWidth values (two interleaved
// components), Value(k) giving the k-th value in stream order.
inline Bytes LosslessJpeg(int jpegHeight, int jpegWidth, const std::function<int(int64_t)>& Value, bool twoTables = true) {
  Bytes b;
  PutBE16(b, 0xFFD8);
  PutBE16(b, 0xFFC4);
  Bytes dht;
  for (int id = 0; id < (twoTables ? 2 : 1); id++) {
    dht.push_back(uint8_t(id));
    dht.insert(dht.end(), kLjpegTable, kLjpegTable + sizeof kLjpegTable);
  }
  PutBE16(b, uint32_t(dht.size() + 2));
  b.insert(b.end(), dht.begin(), dht.end());
  PutBE16(b, 0xFFC3);
  PutBE16(b, 2 + 12);
  b.push_back(12);
  PutBE16(b, uint32_t(jpegHeight));
  PutBE16(b, uint32_t(jpegWidth / 2));
  b.push_back(2);
  b.insert(b.end(), {1, 0x11, 0, 2, 0x11, 0});
  // Two components, tables 0 and 1, predictor 1 (the sample to the left).
  PutBE16(b, 0xFFDA);
  PutBE16(b, 2 + 8);
  b.insert(b.end(), {2, 1, 0x00, 2, 0x11, 1, 0, 0});
  HuffmanCodes codes(kLjpegTable, int(sizeof kLjpegTable));
  BitWriter w;
  w.Stuff = true;
  int start[2] = {2048, 2048}, run[2] = {0, 0};
  for (int r = 0; r < jpegHeight; r++)
    for (int c = 0; c < jpegWidth; c++) {
      PutPredicted(w, codes, Value(int64_t(r) * jpegWidth + c), c, start[c & 1], run);
    }
  Bytes data = w.Finish();
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The Nikon Huffman table (12-bit lossy files) and its coding: each row of
// StoredW values predicted from the two before of its colour; the first two
// of a row from StartPred (two per row parity), which the writer updates.
inline const uint8_t kNikonTable[29] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12};

inline Bytes NikonHuffman(int Height, int StoredW, const std::function<int(int, int)>& Value, const int (&StartPred)[4]) {
  HuffmanCodes codes(kNikonTable, int(sizeof kNikonTable));
  BitWriter bw;
  int sp[4] = {StartPred[0], StartPred[1], StartPred[2], StartPred[3]}, run[2] = {0, 0};
  for (int row = 0; row < Height; row++)
    for (int col = 0; col < StoredW; col++) {
      PutPredicted(bw, codes, Value(row, col), col, sp[2 * (row & 1) + (col & 1)], run);
    }
  return bw.Finish();
}

// Canon CIFF Huffman data on the reader's code tables (table 0) for rows of
// StoredW values, Value(row, col) the decoded values before any low bits:
// per band of 8 rows and block of 64 values a first difference (carried from
// block to block) and runs of zeros with differences; each row's two bases
// restart at 512. Stuffed, padded with zero bytes.
inline Bytes CanonCiffData(int StoredH, int StoredW, const std::function<int(int, int)>& Value) {
  HuffmanCodes dc(IERawCanonFirstTree(0), 29), ac(IERawCanonSecondTree(0), 180);
  BitWriter w;
  w.Stuff = true;
  int carry = 0;
  const int sw = StoredW;
  for (int band = 0; band < StoredH; band += 8) {
    std::vector<int> diffs(size_t(sw) * 8);
    int base[2] = {512, 512};
    for (int k = 0; k < sw * 8; k++) {
      if (k % sw == 0) base[0] = base[1] = 512;
      const int v = Value(band + k / sw, k % sw);
      diffs[size_t(k)] = v - base[k & 1];
      base[k & 1] = v;
    }
    for (int b = 0; b < sw / 8; b++) {
      const int* d = &diffs[size_t(b) * 64];
      const int d0 = d[0] - carry;
      carry = d[0];
      const int n0 = DiffLength(d0);
      dc.Put(w, n0);
      if (n0) w.Put(DiffBits(d0, n0), n0);
      int run = 0;
      int lastNonZero = 0;
      for (int i = 1; i < 64; i++)
        if (d[i]) lastNonZero = i;
      for (int i = 1; i <= lastNonZero; i++) {
        if (d[i] == 0) {
          if (++run == 16) {
            ac.Put(w, 0xF0);
            run = 0;
          }
          continue;
        }
        const int n = DiffLength(d[i]);
        ac.Put(w, (run << 4) | n);
        w.Put(DiffBits(d[i], n), n);
        run = 0;
      }
      if (lastNonZero < 63) ac.Put(w, 0);
    }
  }
  return w.Finish();
}

// Kodak DCR/YCbCr bit packing: bits consumed from the low end of 32-bit
// words whose bytes are stored as (b1 b0 b3 b2); an optional first 16 bits
// stored big-endian.
struct KodakBits {
  std::vector<int> Bits;
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; i++) Bits.push_back((v >> i) & 1);
  }
  Bytes Finish(bool twoByteStart) {
    Bytes out;
    size_t k = 0;
    if (twoByteStart) {
      uint32_t s = 0;
      for (int i = 0; i < 16; i++, k++) s |= uint32_t(k < Bits.size() ? Bits[k] : 0) << i;
      out.push_back(uint8_t(s >> 8));
      out.push_back(uint8_t(s));
    }
    while (k < Bits.size()) {
      uint32_t word = 0;
      for (int i = 0; i < 32; i++, k++) word |= uint32_t(k < Bits.size() ? Bits[k] : 0) << i;
      out.push_back(uint8_t(word >> 8));
      out.push_back(uint8_t(word));
      out.push_back(uint8_t(word >> 24));
      out.push_back(uint8_t(word >> 16));
    }
    return out;
  }
};

// Kodak DCR data (compression 65000) of H rows of W values, every block of
// 256 columns coded: its 4-bit lengths, then its differences from the last
// value of the same column parity. W a multiple of 8; values of 12 bits.
inline Bytes KodakDcrData(int H, int W, const std::function<int(int, int)>& Value) {
  Bytes d;
  for (int row = 0; row < H; row++)
    for (int col0 = 0; col0 < W; col0 += 256) {
      const int len = std::min(W - col0, 256);
      int pred[2] = {0, 0};
      std::vector<int> diffs, lens;
      for (int i = 0; i < len; i++) {
        const int v = Value(row, col0 + i);
        diffs.push_back(v - pred[i & 1]);
        pred[i & 1] = v;
        lens.push_back(DiffLength(diffs.back()));
      }
      for (int i = 0; i < len; i += 2) d.push_back(uint8_t(lens[size_t(i)] | (lens[size_t(i) + 1] << 4)));
      KodakBits kb;
      for (int i = 0; i < len; i++)
        if (lens[size_t(i)]) kb.Put(DiffBits(diffs[size_t(i)], lens[size_t(i)]), lens[size_t(i)]);
      const Bytes bits = kb.Finish(len % 8 == 4);
      d.insert(d.end(), bits.begin(), bits.end());
    }
  return d;
}

// A TIFF directory builder: entries are written in tag order with their
// values; data larger than four bytes goes after the directory.
struct TiffDir {
  struct Entry {
    uint16_t Tag, Type;
    uint32_t Count;
    Bytes Data;   // for values that do not fit
    uint32_t Value;
  };
  std::vector<Entry> Entries;
  void Short(uint16_t Tag, uint16_t V) { Entries.push_back({Tag, 3, 1, {}, V}); }
  void Long(uint16_t Tag, uint32_t V, uint32_t Count = 1) { Entries.push_back({Tag, 4, Count, {}, V}); }
  void Text(uint16_t Tag, const std::string& S) {
    Bytes d(S.begin(), S.end());
    d.push_back(0);
    while (d.size() < 64) d.push_back(0);
    Entries.push_back({Tag, 2, uint32_t(S.size() + 1), d, 0});
  }
  void Blob(uint16_t Tag, const Bytes& D, uint16_t Type = 7) { Entries.push_back({Tag, Type, uint32_t(D.size()), D, 0}); }
};

// Writes a little- or big-endian TIFF with the given directories (the first
// links to the rest) at the end of Out, Out holding anything before. Returns
// the offsets of each directory's blobs by entry index.
inline void WriteTiff(Bytes& Out, bool Big, std::vector<TiffDir> Dirs, uint32_t NextLink = 0) {
  auto u16 = [&](uint32_t v) { Big ? PutBE16(Out, v) : PutLE16(Out, v); };
  auto u32 = [&](uint32_t v) { Big ? PutBE32(Out, v) : PutLE32(Out, v); };
  Out.push_back(Big ? 'M' : 'I');
  Out.push_back(Big ? 'M' : 'I');
  u16(42);
  u32(8);
  for (size_t d = 0; d < Dirs.size(); d++) {
    TiffDir& dir = Dirs[d];
    const size_t start = Out.size();
    size_t blobAt = start + 2 + dir.Entries.size() * 12 + 4;
    u16(uint32_t(dir.Entries.size()));
    std::vector<uint32_t> offsets;
    for (auto& e : dir.Entries) {
      offsets.push_back(uint32_t(blobAt));
      blobAt += e.Data.size();
    }
    for (size_t i = 0; i < dir.Entries.size(); i++) {
      auto& e = dir.Entries[i];
      u16(e.Tag);
      u16(e.Type);
      u32(e.Count);
      if (!e.Data.empty()) u32(offsets[i]);
      else if (e.Type == 3 && e.Count < 3) {
        // One or two SHORTs in the value field, the first in the low half.
        u16(e.Value & 0xFFFF);
        u16(e.Value >> 16);
      } else {
        u32(e.Value);
      }
    }
    u32(d + 1 < Dirs.size() ? uint32_t(blobAt) : NextLink);
    for (auto& e : dir.Entries) Out.insert(Out.end(), e.Data.begin(), e.Data.end());
  }
}

// A directory outside the chain (a subdirectory), appended to Out: its
// offset. The 8 bytes of header WriteTiff puts before it go unused.
inline size_t AppendDirectory(Bytes& Out, const TiffDir& Dir, bool Big = false) {
  const size_t at = Out.size() + 8;
  WriteTiff(Out, Big, {Dir});
  return at;
}

// A decoder state over Data with a given geometry and pattern, its image
// buffer allocated, positioned at DataPos.
struct Rig {
  TMemoryStream Stream;
  std::unique_ptr<TIERawDecoderState> S = std::make_unique<TIERawDecoderState>();
  Rig(const Bytes& Data, int32_t Height, int32_t Width, int32_t StoredHeight = 0, int32_t StoredWidth = 0,
      uint32_t Pattern = 0x94949494, int64_t DataPos = 0, uint16_t Order = kRawOrderMM) {
    if (!Data.empty()) Stream.Write(Data.data(), int64_t(Data.size()));
    Stream.SetPosition(0);
    TIERawDecoderState& s = *S;
    s.attach(&Stream);
    s.order = Order;
    s.height = Height;
    s.width = Width;
    s.stored_height = StoredHeight ? StoredHeight : Height;
    s.stored_width = StoredWidth ? StoredWidth : Width;
    s.cfa_pattern = Pattern;
    s.data_pos = DataPos;
    s.buf_height = Height;
    s.buf_width = Width;
    s.image.assign(size_t(Height) * size_t(Width) * 4, 0);
    s.seek(DataPos);
  }
  int32_t At(int32_t Row, int32_t Col) { return S->mosaic_sample(Row, Col); }
  void Run(TIERawLoader L) { L(*S); }
};

// Identification and loader on Stream (at position 0): the state with its
// undemosaiced mosaic at full size, or nothing for a camera not recognised.
inline std::unique_ptr<TIERawDecoderState> LoadMosaic(TStream& Stream) {
  auto s = std::make_unique<TIERawDecoderState>();
  s->attach(&Stream);
  if (identify_camera(*s) != 0) return nullptr;
  s->buf_height = s->height;
  s->buf_width = s->width;
  s->image.assign(size_t(s->height) * size_t(s->width) * 4, 0);
  s->seek(s->data_pos);
  s->past_end = 0;
  s->loader(*s);
  return s;
}

// A baseline JPEG of w x h red, green, blue pixels.
inline Bytes EncodeJpeg(int w, int h, const std::vector<uint8_t>& rgb) {
  return vtest::JpegCompress(
      w, h, 3, JCS_RGB, [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 95, TRUE); },
      [&](int y) { return const_cast<JSAMPROW>(&rgb[size_t(y) * size_t(w) * 3]); });
}

}  // namespace rawfix
