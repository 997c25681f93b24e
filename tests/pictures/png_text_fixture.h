#pragma once
// PNG files with text chunks, for the text bound of both PNG readers (the
// picture class and the image library's filter): a 1 x 1 grey picture (grey
// 200) whose text chunks stand between its header and its image data.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/PngRows.h"
#include "platform/rtl/PngText.h"
#include "tests/support/AllocationWatch.h"

namespace pngtextfix {

inline void PutBE32(std::vector<uint8_t>& V, uint32_t X) {
  for (int s = 24; s >= 0; s -= 8) V.push_back(uint8_t(X >> s));
}

// A zlib stream of Count bytes of Byte, deflated piece by piece, so that
// hundreds of megabytes need no buffer of their size.
inline std::vector<uint8_t> DeflatedRun(size_t Count, uint8_t Byte) {
  z_stream z{};
  deflateInit(&z, 9);
  const std::vector<uint8_t> piece(size_t(1) << 20, Byte);
  std::vector<uint8_t> out;
  uint8_t buf[1 << 16];
  size_t left = Count;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && left > 0) {
      const size_t n = left < piece.size() ? left : piece.size();
      z.next_in = const_cast<Bytef*>(piece.data());
      z.avail_in = uInt(n);
      left -= n;
    }
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  }
  deflateEnd(&z);
  return out;
}

struct TChunkBytes {
  std::string Name;
  std::vector<uint8_t> Data;
};

inline std::vector<uint8_t> Bytes(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// tEXt: keyword, zero, text.
inline TChunkBytes Text(const std::string& Keyword, const std::string& Value) {
  return {"tEXt", Bytes(Keyword + std::string(1, '\0') + Value)};
}
// zTXt: keyword, zero, compression method 0, the zlib stream.
inline TChunkBytes Ztxt(const std::string& Keyword, const std::vector<uint8_t>& Stream) {
  TChunkBytes c{"zTXt", Bytes(Keyword + std::string(2, '\0'))};
  c.Data.insert(c.Data.end(), Stream.begin(), Stream.end());
  return c;
}
// iTXt, compressed: keyword, zero, flag 1, method 0, empty language tag and
// translated keyword, the zlib stream.
inline TChunkBytes Itxt(const std::string& Keyword, const std::vector<uint8_t>& Stream) {
  TChunkBytes c{"iTXt", Bytes(Keyword + std::string(1, '\0') + "\x01" + std::string(3, '\0'))};
  c.Data.insert(c.Data.end(), Stream.begin(), Stream.end());
  return c;
}

inline void PutChunk(std::vector<uint8_t>& P, const TChunkBytes& C) {
  PutBE32(P, uint32_t(C.Data.size()));
  const size_t at = P.size();
  P.insert(P.end(), C.Name.begin(), C.Name.end());
  P.insert(P.end(), C.Data.begin(), C.Data.end());
  PutBE32(P, pngrows::UpdateCRC(0xFFFFFFFFu, P.data() + at, P.size() - at) ^ 0xFFFFFFFFu);
}

// The picture with Chunks before its image data.
inline std::vector<uint8_t> PictureWith(const std::vector<TChunkBytes>& Chunks) {
  std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutBE32(ihdr, 1);
  PutBE32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  PutChunk(p, {"IHDR", ihdr});
  for (const TChunkBytes& c : Chunks) PutChunk(p, c);
  const uint8_t row[2] = {0, 200};
  uLongf n = compressBound(2);
  std::vector<uint8_t> idat(n);
  compress2(idat.data(), &n, row, 2, 9);
  idat.resize(n);
  PutChunk(p, {"IDAT", idat});
  PutChunk(p, {"IEND", {}});
  return p;
}

// The bound on a picture's text, and a text that with a one-byte keyword
// fills it exactly.
inline constexpr size_t kBound = pngtext::kMaxPictureText;
inline constexpr size_t kFillingText = kBound - 1;

// Pictures whose texts (all of the letter a) meet the bound, and the lengths
// of the texts a reader keeps of them, in order; iTXt cases for a reader
// that reads iTXt.
struct TBoundCase {
  const char* Name;
  std::vector<TChunkBytes> Chunks;
  std::vector<size_t> Kept;
};
inline std::vector<TBoundCase> BoundCases(bool Itxts) {
  // Forty chunks of 1 MB of text each, from a file of about 40 KB: seven fit
  // the bound, the eighth passes it and is left out, and so is every text
  // after it.
  const std::vector<uint8_t> oneMegabyte = DeflatedRun(size_t(1) << 20, 'a');
  std::vector<TChunkBytes> forty;
  for (int i = 0; i < 40; i++) forty.push_back(Ztxt("k", oneMegabyte));
  forty.push_back(Text("After", "a"));
  std::vector<TBoundCase> cases = {
      {"forty chunks of 1 MB", forty, std::vector<size_t>(7, size_t(1) << 20)},
      {"one chunk of 20 MB after a short text", {Text("Title", "aa"), Ztxt("k", DeflatedRun(20 << 20, 'a'))}, {2}},
      {"zTXt filling the bound", {Ztxt("k", DeflatedRun(kFillingText, 'a'))}, {kFillingText}},
      {"zTXt a byte past it", {Ztxt("k", DeflatedRun(kFillingText + 1, 'a'))}, {}},
      {"tEXt filling the bound", {Text("k", std::string(kFillingText, 'a'))}, {kFillingText}},
      {"tEXt a byte past it", {Text("k", std::string(kFillingText + 1, 'a'))}, {}},
  };
  if (Itxts) {
    cases.push_back({"iTXt filling the bound", {Itxt("k", DeflatedRun(kFillingText, 'a'))}, {kFillingText}});
    cases.push_back({"iTXt a byte past it", {Itxt("k", DeflatedRun(kFillingText + 1, 'a'))}, {}});
  }
  return cases;
}

// A zlib stream of Text.
inline std::vector<uint8_t> Deflated(const std::string& Text) {
  uLongf n = compressBound(uLong(Text.size()));
  std::vector<uint8_t> out(n);
  compress2(out.data(), &n, reinterpret_cast<const Bytef*>(Text.data()), uLong(Text.size()), 9);
  out.resize(n);
  return out;
}

// Pictures of many texts that are all zeros or start with a zero: a chunk
// costs every byte of text it makes (inflated, when compressed), whatever
// part of it a reader keeps (the image library's reader keeps the part
// before the first zero, the picture class all of it), so both readers keep
// the same chunks: the first Kept, each holding Text, and none after them.
struct TMadeCase {
  const char* Name;
  std::vector<TChunkBytes> Chunks;
  std::string Text;
  size_t Kept;
};
inline std::vector<TMadeCase> MadeCases(bool Itxts) {
  // Six hundred thousand bytes: a text grown piece by piece holds a block
  // far larger than that until it is cut to its size.
  const size_t count = 600000;
  const std::string zeros(count, '\0'), zeroThenA = std::string(1, '\0') + std::string(count - 1, 'a');
  const std::string smallZeros(size_t(64) << 10, '\0'), quarterZeros(size_t(256) << 10, '\0');
  const auto times = [](size_t N, const TChunkBytes& C) { return std::vector<TChunkBytes>(N, C); };
  // With a one-byte keyword a chunk of T bytes of text takes T + 1 of the
  // room: 13 chunks of 600,000 bytes fit, 127 of 64 KB, 31 of 256 KB.
  std::vector<TMadeCase> cases = {
      {"forty zTXt of 600,000 zeros", times(40, Ztxt("k", Deflated(zeros))), zeros, 13},
      {"forty zTXt of a zero and then a", times(40, Ztxt("k", Deflated(zeroThenA))), zeroThenA, 13},
      {"two thousand zTXt of 64 KB of zeros", times(2000, Ztxt("k", Deflated(smallZeros))), smallZeros, 127},
      {"forty tEXt of 256 KB of zeros", times(40, Text("k", quarterZeros)), quarterZeros, 31},
  };
  if (Itxts) cases.push_back({"forty iTXt of 600,000 zeros", times(40, Itxt("k", Deflated(zeros))), zeros, 13});
  return cases;
}

// What a load of a picture from memory cost: the bytes of text inflated,
// and the most heap held at once beyond what was held before (seen under
// AddressSanitizer only).
struct TLoadCost {
  uint64_t Inflated = 0;
  size_t Peak = 0;
};
template <class TLoad>
TLoadCost CostOfLoad(const std::vector<uint8_t>& File, TLoad&& Load) {
  TMemoryStream m;
  m.WriteBuffer(File.data(), int64_t(File.size()));
  m.SetPosition(0);
  const uint64_t inflatedBefore = pngtext::TextBytesInflated();
  TLoadCost cost;
  {
    vtest::TAllocationWatch watch;
    Load(m);
    cost.Peak = watch.PeakGrowth();
  }
  cost.Inflated = pngtext::TextBytesInflated() - inflatedBefore;
  return cost;
}

// A picture of Count tEXt chunks of 47 bytes each (a seven-letter keyword and
// 39 letters of text): a file of many small chunks, whose reading should
// cost its bytes and not calls on the stream for each chunk.
inline constexpr size_t kSmallText = 39;
inline std::vector<uint8_t> ManySmallTexts(size_t Count) {
  return PictureWith(std::vector<TChunkBytes>(Count, Text("Comment", std::string(kSmallText, 'x'))));
}
// The calls on the stream a reader of File may make: a read of each block
// of 64 KB, and a few for the rest.
inline int64_t StreamCallsFor(const std::vector<uint8_t>& File) { return int64_t(File.size() >> 16) + 16; }

}  // namespace pngtextfix
