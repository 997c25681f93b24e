#pragma once
// Helpers for the tests of the memory one picture may take: a stand-in for
// the system's available-memory figure, JPEG bytes whose frame header
// declares another size than their scans hold, and small JPEG, BMP, PNG and
// icon files, written byte by byte, whose headers declare pictures their
// data may or may not hold.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/PngRows.h"
#include "platform/rtl/SysUtils.h"

namespace vtest {

// Sets the available-memory figure (PictureMemoryLimit() is half of it) for
// one scope and restores the system's figure after it.
struct AvailableMemory {
  explicit AvailableMemory(int64_t Bytes) { SetAvailablePhysicalMemoryForTests(Bytes); }
  ~AvailableMemory() { SetAvailablePhysicalMemoryForTests(-1); }
  AvailableMemory(const AvailableMemory&) = delete;
  AvailableMemory& operator=(const AvailableMemory&) = delete;
};

// The bytes of a JPEG file with the size in its frame header (baseline or
// progressive) set to W x H; the scans stay those of the small picture.
inline std::vector<uint8_t> WithJpegFrameSize(std::vector<uint8_t> Bytes, uint32_t W, uint32_t H) {
  for (size_t i = 2; i + 9 < Bytes.size(); i += 2 + size_t(Bytes[i + 2] << 8 | Bytes[i + 3])) {
    if (Bytes[i] != 0xFF) break;
    if (Bytes[i + 1] == 0xC0 || Bytes[i + 1] == 0xC2) {
      Bytes[i + 5] = uint8_t(H >> 8), Bytes[i + 6] = uint8_t(H);
      Bytes[i + 7] = uint8_t(W >> 8), Bytes[i + 8] = uint8_t(W);
      return Bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return Bytes;
}

// Files whose declared size the data may or may not back, made from one
// small progressive and one baseline file: the 613-byte shape of a damaged
// progressive file declaring 49157 x 27397 pixels, a progressive file of
// 4000 x 2500, a progressive file of twice its own size (its data still
// backs it), a baseline file of 4000 x 2500 (decoded a band at a time,
// as far as its data goes) and the shape of a 251-byte baseline file
// declaring 20301 x 23119 pixels (a header with next to nothing behind it).
struct JpegBackingCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  bool Unbacked;
};
inline std::vector<JpegBackingCase> JpegBackingCases(const std::vector<uint8_t>& Progressive,
                                                     const std::vector<uint8_t>& Baseline, uint32_t W, uint32_t H) {
  return {
      {"progressive, 49157 x 27397", WithJpegFrameSize(Progressive, 49157, 27397), true},
      {"progressive, 4000 x 2500", WithJpegFrameSize(Progressive, 4000, 2500), true},
      {"progressive, twice the size", WithJpegFrameSize(Progressive, W * 2, H * 2), false},
      {"baseline, 4000 x 2500", WithJpegFrameSize(Baseline, 4000, 2500), false},
      {"baseline, 20301 x 23119", WithJpegFrameSize(Baseline, 20301, 23119), true},
  };
}

// ---------------------------------------------------------------------------
// Small files written byte by byte.

inline void PutBE(std::vector<uint8_t>& V, uint32_t X, int Bytes) {
  for (int i = Bytes - 1; i >= 0; i--) V.push_back(uint8_t(X >> (8 * i)));
}
inline void PutLE(std::vector<uint8_t>& V, uint32_t X, int Bytes) {
  for (int i = 0; i < Bytes; i++) V.push_back(uint8_t(X >> (8 * i)));
}

// A JPEG file: one quantisation table of ones, a frame of marker Sof (0xC0
// baseline, 0xC2 progressive, 0xC9 and 0xCA their arithmetic-coded forms)
// declaring W x H with one component (grey) or three (4:2:0), for Huffman
// frames one table of a single one-bit code each for DC and AC (a flat
// block codes as two 0 bits: a DC difference of 0 and the end of block),
// then one scan over every component (its DC coefficients only when the
// frame is progressive) holding Data, and the end of image unless Cut.
inline std::vector<uint8_t> HandJpeg(uint8_t Sof, uint16_t W, uint16_t H, int Components,
                                     const std::vector<uint8_t>& Data, bool Cut = false) {
  std::vector<uint8_t> j = {0xFF, 0xD8};
  auto segment = [&](uint8_t Marker, const std::vector<uint8_t>& Body) {
    j.insert(j.end(), {0xFF, Marker});
    PutBE(j, uint32_t(Body.size() + 2), 2);
    j.insert(j.end(), Body.begin(), Body.end());
  };
  std::vector<uint8_t> dqt = {0x00};
  dqt.resize(65, 1);
  segment(0xDB, dqt);
  if (Sof == 0xC0 || Sof == 0xC2) {
    std::vector<uint8_t> dht;
    for (uint8_t table : {0x00, 0x10}) {
      dht.push_back(table);
      dht.push_back(1);  // one code of one bit
      dht.resize(dht.size() + 15, 0);
      dht.push_back(0x00);  // its symbol: a DC category of 0, or the end of block
    }
    segment(0xC4, dht);
  }
  std::vector<uint8_t> sof = {8};
  PutBE(sof, H, 2);
  PutBE(sof, W, 2);
  sof.push_back(uint8_t(Components));
  for (int c = 1; c <= Components; c++) sof.insert(sof.end(), {uint8_t(c), uint8_t(c == 1 && Components == 3 ? 0x22 : 0x11), 0});
  segment(Sof, sof);
  const bool progressive = Sof == 0xC2 || Sof == 0xCA;
  std::vector<uint8_t> sos = {uint8_t(Components)};
  for (int c = 1; c <= Components; c++) sos.insert(sos.end(), {uint8_t(c), 0x00});
  sos.insert(sos.end(), {0, uint8_t(progressive ? 0 : 63), 0});
  segment(0xDA, sos);
  j.insert(j.end(), Data.begin(), Data.end());
  if (!Cut) j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// A BMP file of W x H, Bits (4 or 8) a pixel run-length coded with Data,
// with a palette of Colours entries (entry i is blue 10 + i, green 20 + i,
// red 30 + i) and every size field set to what the file holds.
inline std::vector<uint8_t> RleBmp(int32_t W, int32_t H, int Bits, int Colours, const std::vector<uint8_t>& Data) {
  const uint32_t offset = 14 + 40 + 4 * uint32_t(Colours), size = offset + uint32_t(Data.size());
  std::vector<uint8_t> b = {'B', 'M'};
  PutLE(b, size, 4);
  PutLE(b, 0, 4);
  PutLE(b, offset, 4);
  PutLE(b, 40, 4);
  PutLE(b, uint32_t(W), 4);
  PutLE(b, uint32_t(H), 4);
  PutLE(b, 1, 2);
  PutLE(b, uint32_t(Bits), 2);
  PutLE(b, Bits == 8 ? 1 : 2, 4);  // BI_RLE8, BI_RLE4
  PutLE(b, uint32_t(Data.size()), 4);
  PutLE(b, 2835, 4);
  PutLE(b, 2835, 4);
  PutLE(b, uint32_t(Colours), 4);
  PutLE(b, 0, 4);
  for (int i = 0; i < Colours; i++) b.insert(b.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 0});
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// A PNG file of W x H, 8 bits a sample of colour type Type, whose one IDAT
// chunk holds Idat, then the end chunk.
inline std::vector<uint8_t> PngOf(uint32_t W, uint32_t H, uint8_t Type, const std::vector<uint8_t>& Idat) {
  std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* Name, const std::vector<uint8_t>& Body) {
    PutBE(p, uint32_t(Body.size()), 4);
    const size_t at = p.size();
    p.insert(p.end(), Name, Name + 4);
    p.insert(p.end(), Body.begin(), Body.end());
    PutBE(p, pngrows::UpdateCRC(0xFFFFFFFFu, p.data() + at, p.size() - at) ^ 0xFFFFFFFFu, 4);
  };
  std::vector<uint8_t> ihdr;
  PutBE(ihdr, W, 4);
  PutBE(ihdr, H, 4);
  ihdr.insert(ihdr.end(), {8, Type, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", Idat);
  chunk("IEND", {});
  return p;
}

// An icon of one 256 x 256 entry of 32 bits holding Image (a PNG file).
inline std::vector<uint8_t> IconHolding(const std::vector<uint8_t>& Image) {
  std::vector<uint8_t> i;
  PutLE(i, 0, 2);
  PutLE(i, 1, 2);
  PutLE(i, 1, 2);
  i.insert(i.end(), {0, 0, 0, 0});  // 256 x 256, no palette
  PutLE(i, 1, 2);
  PutLE(i, 32, 2);
  PutLE(i, uint32_t(Image.size()), 4);
  PutLE(i, 22, 4);
  i.insert(i.end(), Image.begin(), Image.end());
  return i;
}

// What a reader makes of a small file: its picture, or a refusal before
// anything is allocated because the data cannot hold the size the header
// declares, or because there is no picture data at all.
enum class Backing { Reads, Unbacked, NoData };

struct SmallFileCase {
  std::string Name;
  const char* Ext;
  std::vector<uint8_t> Bytes;
  Backing Outcome;
  int32_t W, H;  // the declared size
};

// JPEG files: arithmetic-coded ones, whose flat pictures code in a few bytes
// at any size, held to the bound of a bit for every 64 blocks of the whole
// file; files with no scan data; flat pictures that read.
inline std::vector<SmallFileCase> JpegShapes() {
  const std::vector<uint8_t> noise(16, 0x5A), flatArith = {0x1E, 0xB7, 0x80};
  return {
      {"arithmetic, cut after the scan header", "jpg", HandJpeg(0xC9, 6000, 6000, 3, noise, true), Backing::Unbacked,
       6000, 6000},
      {"arithmetic, no scan data", "jpg", HandJpeg(0xC9, 6000, 6000, 3, {}), Backing::NoData, 6000, 6000},
      {"arithmetic grey, flat", "jpg", HandJpeg(0xC9, 6000, 6000, 1, flatArith), Backing::Unbacked, 6000, 6000},
      {"arithmetic progressive", "jpg", HandJpeg(0xCA, 6000, 6000, 3, noise, true), Backing::Unbacked, 6000, 6000},
      {"arithmetic grey 1024 x 1024, flat", "jpg", HandJpeg(0xC9, 1024, 1024, 1, flatArith), Backing::Reads, 1024,
       1024},
      {"arithmetic grey 64 x 64, flat", "jpg", HandJpeg(0xC9, 64, 64, 1, {0x1E, 0xC0}), Backing::Reads, 64, 64},
      {"arithmetic grey 64 x 64, no scan data", "jpg", HandJpeg(0xC9, 64, 64, 1, {}), Backing::NoData, 64, 64},
      {"baseline grey 16 x 16, flat", "jpg", HandJpeg(0xC0, 16, 16, 1, {0x00}), Backing::Reads, 16, 16},
      {"baseline grey 16 x 16, no scan data", "jpg", HandJpeg(0xC0, 16, 16, 1, {}), Backing::NoData, 16, 16},
      {"baseline grey 16 x 16, cut at the scan header", "jpg", HandJpeg(0xC0, 16, 16, 1, {}, true), Backing::NoData,
       16, 16},
  };
}

// Run-length BMP files whose data ends at once (an end of bitmap): the
// readers allow (2 + 64) x 1024 pixels for those two bytes, and no more.
inline std::vector<SmallFileCase> RleBmpShapes() {
  const std::vector<uint8_t> end = {0, 1};
  return {
      {"RLE8, data ends at once", "bmp", RleBmp(3000, 3000, 8, 2, end), Backing::Unbacked, 3000, 3000},
      {"RLE4, data ends at once", "bmp", RleBmp(3000, 3000, 4, 16, end), Backing::Unbacked, 3000, 3000},
      {"RLE8, data ends at once, 264 x 256", "bmp", RleBmp(264, 256, 8, 2, end), Backing::Reads, 264, 256},
      {"RLE8, data ends at once, 265 x 256", "bmp", RleBmp(265, 256, 8, 2, end), Backing::Unbacked, 265, 256},
  };
}

// The filtered rows of a black, fully transparent W x H RGBA picture,
// deflated as tightly as zlib does: about 1028 bytes of rows a byte.
inline std::vector<uint8_t> FlatRgbaIdat(uint32_t W, uint32_t H) {
  const std::vector<uint8_t> raw((size_t(W) * 4 + 1) * H, 0);
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

// PNG files and an icon holding one: data far too short for deflate's
// largest expansion, and a black picture at deflate's best, which reads.
inline std::vector<SmallFileCase> PngShapes() {
  const std::vector<uint8_t> zeros(64, 0);
  return {
      {"RGBA with 64 zero bytes of data", "png", PngOf(2000, 2000, 6, zeros), Backing::Unbacked, 2000, 2000},
      {"an icon holding it", "ico", IconHolding(PngOf(2000, 2000, 6, zeros)), Backing::Unbacked, 2000, 2000},
      {"RGBA, black, at deflate's best", "png", PngOf(2000, 2000, 6, FlatRgbaIdat(2000, 2000)), Backing::Reads, 2000, 2000},
  };
}

}  // namespace vtest
