#pragma once
// Whole synthetic camera RAW files, one writer per container, for the
// identification, reader, contact-sheet and fuzz-seed tests. Sensor values
// come from a smooth picture sampled through the camera's colour pattern.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/imagelib/raw_fixture.h"

namespace rawfix {

// A smooth test picture: channel c (0 red, 1 green, 2 blue) at (row, col),
// 12 bits.
inline int Scene(int row, int col, int c, int h, int w) {
  const double y = double(row) / std::max(h - 1, 1), x = double(col) / std::max(w - 1, 1);
  double v;
  if (c == 0) v = 0.15 + 0.7 * x;
  else if (c == 1) v = 0.2 + 0.6 * (0.5 + 0.5 * std::sin(6.28 * y));
  else v = 0.1 + 0.8 * (1 - x) * y;
  return int(v * 4000);
}

inline int PatternColor(uint32_t pattern, int row, int col) {
  return int((pattern >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
}

// Sensor value through the pattern (colour 3 reads as green).
inline int Sensor(uint32_t pattern, int row, int col, int h, int w) {
  int c = PatternColor(pattern, row, col);
  if (c == 3) c = 1;
  return Scene(row, col, c, h, w);
}

// A Leaf file: a TIFF whose tag 324 marks the raw data (16-bit big-endian,
// h x w), which follows the directory.
inline Bytes LeafFile(int h, int w, const std::string& Software = "", bool Cfa = false) {
  Bytes out;
  TiffDir d;
  d.Long(256, uint32_t(w));
  d.Long(257, uint32_t(h));
  if (!Software.empty()) d.Text(305, Software);
  d.Long(324, 0);  // patched below
  if (Cfa) d.Short(262, 32803);
  WriteTiff(out, true, {d});
  // The 324 entry's value: the data offset (entries in order: 256, 257, [305], 324).
  const size_t entry = 8 + 2 + (Software.empty() ? 2 : 3) * 12;
  SetBE32(out, entry + 8, uint32_t(out.size()));
  const uint32_t pattern = h > w ? 0x16161616 : 0x94949494;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) PutBE16(out, uint32_t(Sensor(pattern, r, c, h, w) * 16));
  return out;
}

// A Phase One file of a raw height the table does not list: "MMMMRawT",
// a skip count n that also places the size fields after the data, the rows
// from offset 12 (bit-swizzled pairs, masks 0), the masks at 12 + n + 296.
inline Bytes PhaseOneFile(int h, int w) {
  const uint32_t n = uint32_t(2 * w * h);
  Bytes out(size_t(12 + n + 300), 0);
  const char* tag = "MMMMRawT";
  std::copy(tag, tag + 8, out.begin());
  SetBE32(out, 8, n);
  SetBE32(out, 12 + n + 136, uint32_t(w));
  SetBE32(out, 12 + n + 152, uint32_t(h));
  for (int r = 0; r < h; r++)
    for (int c = 0; c + 1 < w; c += 2) {
      const int first = Sensor(0x49494949, r, c, h, w) * 16, second = Sensor(0x49494949, r, c + 1, h, w) * 16;
      const uint16_t a = uint16_t((second & 0xAAAA) | (first & 0x5555));
      const uint16_t b = uint16_t((first & 0xAAAA) | (second & 0x5555));
      const size_t at = 12 + (size_t(r) * size_t(w) + size_t(c)) * 2;
      out[at] = uint8_t(a >> 8);
      out[at + 1] = uint8_t(a);
      out[at + 2] = uint8_t(b >> 8);
      out[at + 3] = uint8_t(b);
    }
  return out;
}

// A Nucore "BR" file (model "RAW"): sizes at 18, data after 4096 + offset.
inline Bytes NucoreFile(int h, int w) {
  Bytes out = {'B', 'R'};
  out.resize(10);
  PutLE32(out, 64);  // data_pos = 0 + 64
  PutLE32(out, 0);
  PutLE32(out, uint32_t(w));
  PutLE32(out, uint32_t(h));
  out.resize(64);
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) PutLE16(out, uint32_t(Sensor(0x61616161, r, c, h, w)));
  return out;
}

// A CIFF (Canon CRW) file: the header, then one heap holding Data (the
// raw data starts right after the header), the make and model record, the
// sensor size record when StoredW is set, any Extra records (type, bytes),
// and the record table.
inline Bytes CiffFile(const std::string& Make, const std::string& Model, int StoredW = 0, int StoredH = 0,
                      const Bytes& Data = {}, const std::vector<std::pair<uint16_t, Bytes>>& Extra = {}) {
  Bytes out = {'I', 'I'};
  PutLE32(out, 26);
  out.insert(out.end(), {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'});
  out.resize(26);
  const size_t heap = out.size();
  out.insert(out.end(), Data.begin(), Data.end());
  struct Rec {
    uint16_t Type;
    size_t At, Len;
  };
  std::vector<Rec> recs;
  const size_t strAt = out.size() - heap;
  out.insert(out.end(), Make.begin(), Make.end());
  out.push_back(0);
  out.insert(out.end(), Model.begin(), Model.end());
  out.push_back(0);
  recs.push_back({0x080A, strAt, out.size() - heap - strAt});
  if (StoredW) {
    const size_t at = out.size() - heap;
    PutLE16(out, 0);
    PutLE16(out, uint32_t(StoredW));
    PutLE16(out, uint32_t(StoredH));
    recs.push_back({0x1031, at, 6});
  }
  for (const auto& [type, bytes] : Extra) {
    const size_t at = out.size() - heap;
    out.insert(out.end(), bytes.begin(), bytes.end());
    recs.push_back({type, at, bytes.size()});
  }
  const size_t table = out.size() - heap;
  PutLE16(out, uint32_t(recs.size()));
  for (const Rec& r : recs) {
    PutLE16(out, r.Type);
    PutLE32(out, uint32_t(r.Len));
    PutLE32(out, uint32_t(r.At));
  }
  PutLE32(out, uint32_t(table));
  return out;
}

}  // namespace rawfix
