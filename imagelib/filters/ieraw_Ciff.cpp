// The CIFF information and thumbnail reader of Canon CRW files: the
// camera's strings and image size, two Canon records as maker-note tags,
// and the smallest embedded JPEG (up to IEMaxThumbnailSide a side) as the
// EXIF thumbnail.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw_Ciff.h"
#include "imagelib/io/pictorio.h"

namespace ieraw_ciff_cpp {

constexpr int32_t kMaxDepth = 8;
constexpr int32_t kMaxRecords = 256;

struct TRecord {
  uint16_t Tag;
  uint32_t Count;
  std::vector<uint8_t> Data;
};

struct TWalk {
  TStream* S;
  TIOParamsVals* P;
  bool BigEndian;
  std::vector<TRecord> Records;
  int64_t Best = -1;
  int32_t BestW = 0x7FFFFFFE, BestH = 0x7FFFFFFE;
  std::set<int64_t> Seen;
  // What the walk may still read: the records' 10 bytes each and the data
  // it keeps, twice the file's bytes at most. Heaps of a sound file do not
  // overlap, so only heaps that repeat or overlap one another run out.
  int64_t Left = 0;
  std::set<int64_t> Candidates;

  bool Take(int64_t Bytes) {
    if (Bytes > Left) {
      Left = 0;
      return false;
    }
    Left -= Bytes;
    return true;
  }

  bool Read(void* d, int64_t n) { return S->Read(d, n) == n; }
  uint16_t U16() {
    uint8_t b[2] = {};
    Read(b, 2);
    return BigEndian ? uint16_t((b[0] << 8) | b[1]) : uint16_t(b[0] | (b[1] << 8));
  }
  uint32_t U32() {
    uint8_t b[4] = {};
    Read(b, 4);
    return BigEndian ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
                     : uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  std::string Str(uint32_t len) {
    std::string r;
    for (uint32_t i = 0; i < len; i++) {
      uint8_t c = 0;
      if (!Read(&c, 1) || c == 0) break;
      r += char(c);
    }
    return r;
  }

  void Candidate(int64_t at) {
    // Each place is looked at once, and only where a JPEG starts.
    if (!Candidates.insert(at).second) return;
    uint8_t soi[2] = {};
    S->SetPosition(at);
    if (!Read(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return;
    TPictorIO io(nullptr);
    TIEBitmap probe;
    io.SetAttachedIEBitmap(&probe);
    S->SetPosition(at);
    io.ParamsFromStreamFormat(S, iefJPEG);
    const int32_t w = io.Params()->Width, h = io.Params()->Height;
    // A picture larger than a thumbnail is passed over without being loaded.
    if (w > IEMaxThumbnailSide || h > IEMaxThumbnailSide) return;
    if (io.Params()->FileType == iefJPEG && w < BestW && h < BestH) {
      Best = at;
      BestW = w;
      BestH = h;
    }
  }

  void Heap(int64_t offset, int64_t length, int32_t depth) {
    const int64_t size = S->Size();
    if (depth > kMaxDepth || length < 4 || offset < 0 || offset + length > size || !Seen.insert(offset).second)
      return;
    S->SetPosition(offset + length - 4);
    S->SetPosition(offset + U32());
    const int32_t n = std::min<int32_t>(U16(), kMaxRecords);
    for (int32_t i = 0; i < n && Take(10); i++) {
      const uint16_t type = U16();
      uint32_t len = U32();
      const uint32_t rel = U32();
      const int64_t next = S->Position();
      if (next > size) return;
      int64_t at = offset + rel;
      if (type >= 0x4000) {
        len = 8;
        at = next - 8;
      }
      S->SetPosition(at);
      switch (type & 0x3FFF) {
        case 0x0805: P->EXIFImageDescription = Str(len); break;
        case 0x080A:
          P->EXIFMake = Str(len);
          P->EXIFModel = Str(len);
          break;
        case 0x080B: P->EXIFSoftware = Str(len); break;
        case 0x1810:
          P->EXIFPixelXDimension = int32_t(U32());
          P->EXIFPixelYDimension = int32_t(U32());
          break;
        case 0x102A: case 0x102D: {
          // The record's data is len words; only what the file holds is kept.
          const int64_t room = std::max<int64_t>(0, size - at) / 2;
          const uint32_t count = uint32_t(std::min<int64_t>(len, room));
          if (!Take(int64_t(count) * 2)) break;
          TRecord r{uint16_t((type & 0x3FFF) == 0x102A ? 4 : 1), count, std::vector<uint8_t>(size_t(count) * 2)};
          Read(r.Data.data(), int64_t(r.Data.size()));
          Records.push_back(std::move(r));
          break;
        }
        case 0x2007: case 0x2008: Candidate(at); break;
        case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
          // A nested heap lies within its parent.
          if (rel < length && len <= length - rel) Heap(at, len, depth + 1);
          break;
        default: break;
      }
      S->SetPosition(next);
    }
  }
};

void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int32_t i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace ieraw_ciff_cpp

bool IELoadEXIFFromCIFFStream(TStream* Stream, TIOParamsVals& Params) {
  using namespace ieraw_ciff_cpp;
  uint8_t head[14] = {};
  if (Stream->Read(head, 14) != 14) return false;
  const bool ii = head[0] == 'I' && head[1] == 'I', mm = head[0] == 'M' && head[1] == 'M';
  if ((!ii && !mm) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0) return false;
  TWalk w{Stream, &Params, mm, {}, -1, 0x7FFFFFFE, 0x7FFFFFFE, {}, 2 * Stream->Size(), {}};
  const uint32_t header_len = mm ? (uint32_t(head[2]) << 24) | (uint32_t(head[3]) << 16) | (uint32_t(head[4]) << 8) | head[5]
                                 : uint32_t(head[2]) | (uint32_t(head[3]) << 8) | (uint32_t(head[4]) << 16) |
                                       (uint32_t(head[5]) << 24);
  w.Heap(header_len, Stream->Size() - int64_t(header_len), 0);
  if (!Params.EXIFThumbnail) Params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  Params.EXIFThumbnail->FreeImage(true);
  if (w.Best >= 1) {
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(Params.EXIFThumbnail.get());
    Stream->SetPosition(w.Best);
    io.LoadFromStreamJpeg(Stream);
  }
  std::vector<uint8_t> out;
  PutU16(out, uint16_t(w.Records.size()));
  uint32_t dataAt = uint32_t(2 + 12 * w.Records.size());
  std::vector<uint8_t> data;
  for (const TRecord& r : w.Records) {
    PutU16(out, r.Tag);
    PutU16(out, 3);
    PutU32(out, r.Count);
    PutU32(out, dataAt + uint32_t(data.size()));
    data.insert(data.end(), r.Data.begin(), r.Data.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  TMemoryStream& m = Params.EXIFMakerNote->Data();
  m.Clear();
  m.Write(out.data(), int64_t(out.size()));
  Params.EXIFMakerNote->LoadTags();
  return false;
}
