#pragma once
// Whole synthetic camera RAW files, one writer per container, for the
// identification, reader, contact-sheet and fuzz-seed tests. Sensor values
// come from a smooth picture sampled through the camera's colour pattern.
#include <cmath>
#include <cstdio>
#include <memory>
#include <functional>
#include <stdexcept>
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

// Sets the value of the first entry with Tag in the directory chain of the
// TIFF that starts at Base.
inline void PatchTiffEntry(Bytes& b, bool Big, uint16_t Tag, uint32_t Value, size_t Base = 0) {
  auto u16 = [&](size_t at) { return Big ? uint32_t(b[at] << 8 | b[at + 1]) : uint32_t(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return Big ? (u16(at) << 16 | u16(at + 2)) : (u16(at) | u16(at + 2) << 16); };
  for (size_t dir = Base + u32(Base + 4); dir != Base; dir = Base + u32(dir + 2 + 12 * u16(dir))) {
    for (size_t i = 0, n = u16(dir); i < n; i++) {
      const size_t e = dir + 2 + 12 * i;
      if (u16(e) != Tag) continue;
      Big ? SetBE32(b, e + 8, Value) : SetLE32(b, e + 8, Value);
      return;
    }
  }
}

// A Canon CR2-style file: a little-endian TIFF whose first directory names
// the camera and whose second holds the raw strip, a lossless JPEG of
// StoredH rows of StoredW values (two components), Value(row, col) 12 bits.
inline Bytes Cr2File(const std::string& Model, int StoredH, int StoredW, const std::function<int(int, int)>& Value) {
  const Bytes jpeg = LosslessJpeg(StoredH, StoredW, [&](int64_t k) { return Value(int(k / StoredW), int(k % StoredW)); });
  TiffDir camera, strip;
  camera.Text(271, "Canon");
  camera.Text(272, "Canon " + Model);
  strip.Long(256, uint32_t(StoredW));
  strip.Long(257, uint32_t(StoredH));
  strip.Short(259, 6);
  strip.Long(273, 0);
  strip.Long(279, uint32_t(jpeg.size()));
  Bytes out;
  WriteTiff(out, false, {camera, strip});
  PatchTiffEntry(out, false, 273, uint32_t(out.size()));
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  return out;
}

// A Nikon D100 NEF with Huffman-coded data (compression 34713): a big-endian
// TIFF naming the camera, its raw directory (also reached through tag 330)
// and an EXIF directory whose maker note (tag 0x96) holds the start
// predictors and the tone curve Curve (empty: none). Value(row, col) is the
// coded value before the curve, 12 bits.
inline Bytes NefD100File(int H, int W, const std::function<int(int, int)>& Value, const std::vector<int>& Curve,
                         const int (&StartPred)[4] = {512, 512, 512, 512}) {
  const Bytes data = NikonHuffman(H, W, Value, StartPred);
  Bytes note = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42};
  PutBE32(note, 8);
  PutBE16(note, 1);
  const uint32_t curveBytes = uint32_t(2 + 8 + 2 + 2 * Curve.size());
  PutBE16(note, 0x96);
  PutBE16(note, 7);
  PutBE32(note, curveBytes);
  PutBE32(note, 8 + 2 + 12 + 4);
  PutBE32(note, 0);
  note.push_back(0x44);
  note.push_back(0x10);
  for (int p : StartPred) PutBE16(note, uint32_t(p));
  PutBE16(note, uint32_t(Curve.size()));
  for (int c : Curve) PutBE16(note, uint32_t(c));
  TiffDir camera, raw, exif;
  camera.Text(271, "NIKON CORPORATION");
  camera.Text(272, "NIKON D100 ");
  camera.Long(330, 0);
  camera.Long(34665, 0);
  raw.Long(256, uint32_t(W));
  raw.Long(257, uint32_t(H));
  raw.Short(258, 12);
  raw.Short(259, 34713);
  raw.Short(262, 32803);
  raw.Long(273, 0);
  raw.Long(279, uint32_t(data.size()));
  // The colour pattern as the camera records it, green and red over blue and
  // green, so that a reader without a table of its own reads it too.
  raw.Entries.push_back({33422, 1, 4, {}, 0x01000201});
  exif.Blob(37500, note);
  Bytes out;
  WriteTiff(out, true, {camera, raw, exif});
  // The directories follow one another: the raw one after the camera's.
  const size_t rawAt = 8 + 2 + 4 * 12 + 4 + 2 * 64;
  const size_t exifAt = rawAt + 2 + 8 * 12 + 4;
  PatchTiffEntry(out, true, 330, uint32_t(rawAt));
  PatchTiffEntry(out, true, 34665, uint32_t(exifAt));
  PatchTiffEntry(out, true, 273, uint32_t(out.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The value field of the entry Tag in the little-endian directory at Dir,
// and a setter of it; a directory without the tag is a fault of the writer.
inline size_t EntryValueField(const Bytes& b, size_t Dir, uint16_t Tag) {
  const size_t n = size_t(b[Dir] | b[Dir + 1] << 8);
  for (size_t i = 0; i < n; i++) {
    const size_t e = Dir + 2 + 12 * i;
    if ((b[e] | b[e + 1] << 8) == Tag) return e + 8;
  }
  throw std::logic_error("no tag " + std::to_string(Tag) + " in the directory at " + std::to_string(Dir));
}
inline uint32_t EntryValue(const Bytes& b, size_t Dir, uint16_t Tag) {
  const size_t at = EntryValueField(b, Dir, Tag);
  return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}
inline void SetEntryValue(Bytes& b, size_t Dir, uint16_t Tag, uint32_t V) { SetLE32(b, EntryValueField(b, Dir, Tag), V); }

// How a DNG written by DngFile holds its sensor data.
struct DngShape {
  std::string Make = "NIKON CORPORATION", Model = "NIKON D700", Software = "Ver.1.00";
  // The sensor data in the first directory, as phones write it; else in a
  // subdirectory (tag 330) after an 8 x 8 thumbnail, with a 16 x 12 preview
  // subdirectory after it, as cameras and converters write it.
  bool InFirstDirectory = false;
  bool LosslessJpeg = false;  // else plain 16-bit values
  bool Tiles = false;         // one tile of the whole picture, else one strip
  bool Version = true;        // without the DNG version tag: a TIFF camera file
  // The DNG version in the sensor data's subdirectory (as well, or alone).
  bool VersionInSubdirectory = false;
};

// A little-endian DNG of H x W sensor values Value(row, col) (12 bits) in a
// red, green / green, blue pattern, laid out as Shape says.
inline Bytes DngFile(int H, int W, const DngShape& Shape, const std::function<int(int, int)>& Value) {
  Bytes data;
  if (Shape.LosslessJpeg) {
    data = LosslessJpeg(H, W, [&](int64_t k) { return Value(int(k / W), int(k % W)); });
  } else {
    for (int r = 0; r < H; r++)
      for (int c = 0; c < W; c++) PutLE16(data, uint32_t(Value(r, c)));
  }
  // An uncompressed 8-bit RGB page of w x h pixels (a thumbnail, a preview)
  // whose strip offset is set later.
  auto rgbPage = [](TiffDir& d, uint32_t w, uint32_t h) {
    d.Long(254, 1);
    d.Long(256, w);
    d.Long(257, h);
    d.Blob(258, {8, 0, 8, 0, 8, 0}, 3);
    d.Entries.back().Count = 3;
    d.Short(259, 1);
    d.Short(262, 2);
    d.Long(273, 0);
    d.Short(277, 3);
    d.Long(278, h);
    d.Long(279, w * h * 3);
  };
  TiffDir first, sensor, preview;
  TiffDir& raw = Shape.InFirstDirectory ? first : sensor;
  raw.Long(254, 0);
  raw.Long(256, uint32_t(W));
  raw.Long(257, uint32_t(H));
  raw.Short(258, Shape.LosslessJpeg ? 12 : 16);
  raw.Short(259, Shape.LosslessJpeg ? 7 : 1);
  raw.Short(262, 32803);
  raw.Short(277, 1);
  if (Shape.Tiles) {
    raw.Long(322, uint32_t(W));
    raw.Long(323, uint32_t(H));
    raw.Long(324, 0);
    raw.Long(325, uint32_t(data.size()));
  } else {
    raw.Long(273, 0);
    raw.Long(278, uint32_t(H));
    raw.Long(279, uint32_t(data.size()));
  }
  raw.Entries.push_back({33421, 3, 2, {}, 0x00020002});
  raw.Entries.push_back({33422, 1, 4, {}, 0x02010100});
  if (!Shape.InFirstDirectory) {
    rgbPage(first, 8, 8);
    first.Blob(330, Bytes(8, 0), 4);
    first.Entries.back().Count = 2;
    rgbPage(preview, 16, 12);
  }
  first.Text(271, Shape.Make);
  first.Text(272, Shape.Model);
  if (!Shape.Software.empty()) first.Text(305, Shape.Software);
  if (Shape.Version) first.Entries.push_back({50706, 1, 4, {}, 0x00000401});
  if (Shape.VersionInSubdirectory) raw.Entries.push_back({50706, 1, 4, {}, 0x00000401});
  for (TiffDir* d : {&first, &sensor, &preview})
    std::stable_sort(d->Entries.begin(), d->Entries.end(),
                     [](const TiffDir::Entry& a, const TiffDir::Entry& b) { return a.Tag < b.Tag; });
  Bytes out;
  WriteTiff(out, false, {first});
  const uint16_t dataTag = Shape.Tiles ? 324 : 273;
  if (Shape.InFirstDirectory) {
    SetEntryValue(out, 8, dataTag, uint32_t(out.size()));
  } else {
    const size_t sensorAt = AppendDirectory(out, sensor);
    const size_t previewAt = AppendDirectory(out, preview);
    const uint32_t list = EntryValue(out, 8, 330);
    SetLE32(out, list, uint32_t(sensorAt));
    SetLE32(out, list + 4, uint32_t(previewAt));
    SetEntryValue(out, 8, 273, uint32_t(out.size()));
    out.insert(out.end(), 8 * 8 * 3, 0x80);
    SetEntryValue(out, previewAt, 273, uint32_t(out.size()));
    out.insert(out.end(), 16 * 12 * 3, 0x40);
    SetEntryValue(out, sensorAt, dataTag, uint32_t(out.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A Canon camera file laid out as DngFile lays out a DNG, without the DNG
// version: lossless JPEG in a full-size subdirectory, a preview after it.
inline DngShape CanonSubdirectoryShape() {
  DngShape canon;
  canon.Make = "Canon";
  canon.Model = "Canon EOS 350D DIGITAL";
  canon.Software.clear();
  canon.LosslessJpeg = true;
  canon.Version = false;
  return canon;
}

// The DNGs cameras, phones and converters write, as DngFile lays them out,
// with the camera the reader names for each.
struct DngCase {
  const char* What;
  DngShape Shape;
  const char* Camera;
};
inline std::vector<DngCase> DngCases() {
  DngShape nikon, nikonJpeg, phone, canon = CanonSubdirectoryShape(), converted;
  nikonJpeg.LosslessJpeg = true;
  phone.Make = "Google";
  phone.Model = "Pixel 4a";
  phone.Software = "HDR+ 1.0.0";
  phone.InFirstDirectory = phone.LosslessJpeg = phone.Tiles = true;
  canon.Version = true;
  converted.Software = "Adobe DNG Converter 15.3";
  return {
      {"Nikon, one plain strip in a subdirectory", nikon, "NIKON D700 "},
      {"Nikon, one lossless JPEG strip in a subdirectory", nikonJpeg, "NIKON D700 "},
      {"phone, lossless JPEG tiles in the first directory", phone, "Google Pixel 4a "},
      {"Canon, one lossless JPEG strip in a subdirectory", canon, "Canon EOS 350D DIGITAL "},
      {"written by a converter", converted, "NIKON D700 "},
  };
}

// Sets the value of entry Index of the directory at Dir.
inline void SetValue(Bytes& b, bool Big, size_t Dir, size_t Index, uint32_t V) {
  Big ? SetBE32(b, Dir + 2 + 12 * Index + 8, V) : SetLE32(b, Dir + 2 + 12 * Index + 8, V);
}

// A TIFF camera file: make and model, then a raw subdirectory (tag 330) of
// W x H values with the compression and Data after it; Note, when given, is
// the maker note of an EXIF directory.
inline Bytes TiffCamera(bool Big, const std::string& Make, const std::string& Model, int W, int H, int Compression,
                 const Bytes& Data, const Bytes& Note = {}) {
  TiffDir camera, raw, exif;
  camera.Text(271, Make);
  camera.Text(272, Model);
  camera.Long(330, 0);
  if (!Note.empty()) camera.Long(34665, 0);
  raw.Long(256, uint32_t(W));
  raw.Long(257, uint32_t(H));
  raw.Short(258, 12);
  raw.Short(259, uint16_t(Compression));
  raw.Short(262, 32803);
  raw.Long(273, 0);
  exif.Blob(37500, Note);
  Bytes out;
  WriteTiff(out, Big, {camera});
  const size_t rawAt = AppendDirectory(out, raw, Big);
  SetValue(out, Big, 8, 2, uint32_t(rawAt));
  if (!Note.empty()) SetValue(out, Big, 8, 3, uint32_t(AppendDirectory(out, exif, Big)));
  SetValue(out, Big, rawAt, 5, uint32_t(out.size()));
  out.insert(out.end(), Data.begin(), Data.end());
  return out;
}

// A Nikon maker note ("Nikon" header, its own big-endian TIFF) with one
// entry Tag whose data is Values (16-bit) placed Skip bytes into the block.
inline Bytes NikonNote(uint16_t Tag, size_t Skip, const std::vector<int>& Values) {
  Bytes note = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42};
  PutBE32(note, 8);
  PutBE16(note, 1);
  PutBE16(note, Tag);
  PutBE16(note, 7);
  PutBE32(note, uint32_t(Skip + 2 * Values.size()));
  PutBE32(note, 8 + 2 + 12 + 4);
  PutBE32(note, 0);
  note.resize(note.size() + Skip, 0);
  for (int v : Values) PutBE16(note, uint32_t(v));
  return note;
}

// A Kodak DCR: 12-bit values in Kodak's compression 65000 (photometric
// 32803), Value(row, col) the values.
inline Bytes KodakDcrFile(const std::string& Model, int H, int W, const std::function<int(int, int)>& Value) {
  return TiffCamera(false, "Kodak", Model, W, H, 65000, KodakDcrData(H, W, Value));
}

// A headerless file of Size bytes (a camera known by its file size) filled
// with bytes from a fixed generator: any bytes are valid packed data.
inline Bytes SizedRawFile(size_t Size, uint32_t Seed) {
  Bytes b(Size);
  uint32_t x = Seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = uint8_t(x >> 7);
  }
  return b;
}

// A Sigma X3F ("FOVb") file of H x W pixels: the size at 248, the
// difference table (Diffs) and codes at 260, the rows of codes for three
// samples per pixel (each row in whole 32-bit big-endian words, one word
// more when a row fills its last word), then the property list naming the
// camera and the directory that finds it.
inline Bytes X3fFile(int H, int W, const std::string& Model = "SD9") {
  Bytes out = {'F', 'O', 'V', 'b'};
  out.resize(248);
  PutLE32(out, uint32_t(W));
  PutLE32(out, uint32_t(H));
  out.resize(260);
  // Four two-bit codes: differences 0, +37, -21, +300.
  const int diffs[4] = {0, 37, -21, 300};
  for (int k = 0; k < 1024; k++) PutLE16(out, uint32_t(k < 4 ? diffs[k] : 0) & 0xFFFF);
  for (int k = 0; k < 1024; k++) PutLE32(out, k < 4 ? (2u << 27) | uint32_t(k) : 0);
  for (int r = 0; r < H; r++) {
    BitWriter w;
    for (int c = 0; c < W * 3; c++) w.Put(uint32_t((r * 7 + c * 3 + (c * c) % 5) & 3), 2);
    const int bits = W * 3 * 2;
    Bytes row = w.Finish(0);
    while (row.size() % 4) row.push_back(0);
    if (bits % 32 == 0) row.insert(row.end(), 4, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  const size_t props = out.size();
  out.resize(props + 24, 0);
  SetLE32(out, props + 8, 0);
  for (const std::string& s : {std::string("CAMMANUF"), std::string("SIGMA"), std::string("CAMMODEL"), Model})
    for (size_t i = 0; i <= s.size(); i++) PutLE16(out, i < s.size() ? uint8_t(s[i]) : 0);
  const size_t dir = out.size();
  PutLE32(out, 0x464D4143);
  PutLE32(out, uint32_t(props));
  PutLE32(out, uint32_t(dir));
  return out;
}

// The code (2 bits) the X3F writer gives sample c of row r.
inline int X3fCode(int r, int c) { return (r * 7 + c * 3 + (c * c) % 5) & 3; }

// A Minolta MRW file: "\0MRM", the data offset less 8, the sensor height
// and width at 24, a camera TIFF at 48, then the white-balance record
// (red, green, green, blue multipliers' halves as four numbers) and the
// 12-bit data (16-bit big-endian, low bits) of the rows.
inline Bytes MrwFile(int H, int W, const std::string& Model = "DiMAGE 7") {
  Bytes tiff;
  TiffDir d;
  d.Text(271, "Minolta Co., Ltd.");
  d.Text(272, Model);
  WriteTiff(tiff, true, {d});
  Bytes out = {0, 'M', 'R', 'M', 0, 0, 0, 0, 0, 'P', 'R', 'D'};
  const uint32_t n1 = uint32_t(48 + tiff.size() - 20);
  PutBE32(out, n1);
  out.resize(24);
  PutBE16(out, uint32_t(H));
  PutBE16(out, uint32_t(W));
  out.resize(48);
  out.insert(out.end(), tiff.begin(), tiff.end());
  PutBE32(out, 0);  // the second skip
  out.resize(size_t(36) + n1);
  for (int v : {300, 200, 150, 250}) PutBE16(out, uint32_t(v));
  SetBE32(out, 4, uint32_t(out.size() - 8));
  for (int r = 0; r < H; r++)
    for (int c = 0; c < W; c++) PutBE16(out, uint32_t(Sensor(0x94949494, r, c, H, W)));
  return out;
}

// A Fuji RAF header ("FUJIFILM"): a camera TIFF 12 bytes past the offset at
// 84, the data offset at 100; the data itself is not written.
inline Bytes RafFile(const std::string& Model) {
  Bytes out = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'};
  out.resize(120, 0);
  SetBE32(out, 84, 120 - 12);
  Bytes tiff;
  TiffDir d;
  d.Text(271, "FUJIFILM");
  d.Text(272, Model);
  WriteTiff(tiff, true, {d});
  out.insert(out.end(), tiff.begin(), tiff.end());
  SetBE32(out, 100, uint32_t(out.size()));
  return out;
}

// An Olympus ORF: a little-endian TIFF naming the camera, with its size and
// two strip offsets (the first is the data's), then 16-bit little-endian
// data of the rows (the value in the high 12 bits).
inline Bytes OrfFile(int H, int W, const std::string& Model = "E-1") {
  TiffDir d;
  d.Long(256, uint32_t(W));
  d.Long(257, uint32_t(H));
  d.Text(271, "OLYMPUS OPTICAL CO.,LTD");
  d.Text(272, Model);
  Bytes offsets(8, 0);
  d.Blob(273, offsets, 4);
  d.Entries.back().Count = 2;
  Bytes out;
  WriteTiff(out, false, {d});
  const uint32_t data = uint32_t(out.size());
  // The offsets array is the last blob, just before the data.
  SetLE32(out, data - 8, data);
  for (int r = 0; r < H; r++)
    for (int c = 0; c < W; c++) PutLE16(out, uint32_t(Sensor(0x61616161, r, c, H, W) << 4));
  return out;
}

// A camera file that starts as an EXIF JPEG: SOI, an APP1 holding the
// camera TIFF, then (no JPEG marker) the raw data at the camera's offset.
inline Bytes ExifRawFile(const std::string& Make, const std::string& Model, size_t Size) {
  Bytes tiff;
  TiffDir d;
  d.Text(271, Make);
  d.Text(272, Model);
  WriteTiff(tiff, true, {d});
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
  PutBE16(out, uint32_t(2 + 6 + tiff.size()));
  out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  Bytes data = SizedRawFile(Size > out.size() ? Size - out.size() : 0, 9);
  if (!data.empty()) data[0] = 0;  // not a marker
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The corpus photograph as a daylight scene in 12 bits, channel c (0 red,
// 1 green, 2 blue) at (row, col) of an h x w picture, sampled nearest, as a
// sensor records it whose daylight response is the reader's generic white
// balance: red and blue at 1 / kRawDaylightRed and 1 / kRawDaylightBlue of
// green, so that the white balance gives the photograph back. A plain
// gradient when the corpus is missing.
struct PhotoScene {
  TIEBitmap B;
  PhotoScene() {
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&B);
    try {
      io.LoadFromFileJpeg(std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/flower2.jpg");
    } catch (const Exception&) {
    }
    if (B.IsEmpty() || B.PixelFormat() != ie24RGB) {
      B.Allocate(64, 64, ie24RGB);
      for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64 * 3; x++) static_cast<uint8_t*>(B.Scanline(y))[x] = uint8_t(x + y * 2);
    }
  }
  int At(int row, int col, int c, int h, int w) {
    const int x = int(int64_t(col) * B.Width() / w), y = int(int64_t(row) * B.Height() / h);
    const uint8_t v = static_cast<const uint8_t*>(B.Scanline(y))[x * 3 + 2 - c];
    const int level = v * 16 + ((row ^ col) & 15);
    return c == 0 ? int(float(level) / kRawDaylightRed) : c == 2 ? int(float(level) / kRawDaylightBlue) : level;
  }
};

// The sensor value of the photograph at a stored position of an H x W file
// through the pattern; masked margins (Top, Left) are dark.
inline std::function<int(int, int)> PhotoSensor(uint32_t Pattern, int H, int W, int Top = 0, int Left = 0) {
  auto photo = std::make_shared<PhotoScene>();
  return [=](int r, int c) {
    if (r < Top || c < Left) return 0;
    const int color = PatternColor(Pattern, r - Top, c - Left);
    return photo->At(r - Top, c - Left, color == 3 ? 1 : color, H - Top, W - Left);
  };
}

// How our 24-bit picture agrees with libraw's memory image of the same file
// (red, green, blue bytes, TheirWidth pixels a row, Off pixels of border
// around ours): per channel (red, green, blue) the correlation and both
// means, and the mean absolute difference of all channels.
struct PictureAgreement {
  double Corr[3] = {}, Ours[3] = {}, Theirs[3] = {}, MeanDiff = 0;
};
inline PictureAgreement Agreement(TIEBitmap& Ours, const uint8_t* Theirs, int TheirWidth, int Off) {
  PictureAgreement a;
  const size_t pixels = size_t(Ours.Width()) * size_t(Ours.Height());
  auto each = [&](auto&& Fn) {
    for (int y = 0; y < Ours.Height(); y++) {
      const auto* o = static_cast<const uint8_t*>(Ours.Scanline(y));
      const uint8_t* t = Theirs + (size_t(y + Off) * size_t(TheirWidth) + size_t(Off)) * 3;
      for (int x = 0; x < Ours.Width(); x++)
        for (int c = 0; c < 3; c++) Fn(c, double(o[x * 3 + 2 - c]), double(t[x * 3 + c]));
    }
  };
  each([&](int c, double o, double t) { a.Ours[c] += o, a.Theirs[c] += t, a.MeanDiff += std::fabs(o - t); });
  for (int c = 0; c < 3; c++) a.Ours[c] /= double(pixels), a.Theirs[c] /= double(pixels);
  a.MeanDiff /= double(pixels * 3);
  double sxy[3] = {}, sxx[3] = {}, syy[3] = {};
  each([&](int c, double o, double t) {
    sxy[c] += (o - a.Ours[c]) * (t - a.Theirs[c]), sxx[c] += (o - a.Ours[c]) * (o - a.Ours[c]);
    syy[c] += (t - a.Theirs[c]) * (t - a.Theirs[c]);
  });
  for (int c = 0; c < 3; c++) a.Corr[c] = sxx[c] > 0 && syy[c] > 0 ? sxy[c] / std::sqrt(sxx[c] * syy[c]) : 0;
  return a;
}

// Our output against libraw's processing of the same sensor values (same
// multipliers, bilinear interpolation, raw colours, a pure power of our
// gamma). The two do not give the same levels: ours scales each pixel by a
// curve of its brightness, keeping the ratios of its channels, where libraw
// curves each channel alone, and each picks its white level and clips a
// white-balanced channel its own way; on the photograph that lifts our red
// by about 20 levels and lowers green and blue by up to 5. What a picture
// shifted, turned, read through another colour pattern or with its channels
// mixed up misses: every channel correlating by 0.95 and each channel's mean
// within 25 levels of libraw's.
constexpr double kLibrawCorrelation = 0.95, kLibrawMeanLevels = 25;
inline bool Agrees(const PictureAgreement& a) {
  bool ok = true;
  for (int c = 0; c < 3; c++)
    ok = ok && a.Corr[c] >= kLibrawCorrelation && std::fabs(a.Ours[c] - a.Theirs[c]) <= kLibrawMeanLevels;
  return ok;
}
inline std::string Figures(const PictureAgreement& a) {
  char note[256];
  std::snprintf(note, sizeof note,
                "correlation %.3f, %.3f, %.3f (red, green, blue); channel means ours %.1f, %.1f, %.1f, libraw's "
                "%.1f, %.1f, %.1f; mean difference %.1f levels",
                a.Corr[0], a.Corr[1], a.Corr[2], a.Ours[0], a.Ours[1], a.Ours[2], a.Theirs[0], a.Theirs[1],
                a.Theirs[2], a.MeanDiff);
  return note;
}

}  // namespace rawfix
