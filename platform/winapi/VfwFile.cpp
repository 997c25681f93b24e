// The video file and its streams: the RIFF walk over the "AVI " and "AVIX"
// lists, the stream headers and formats, and each video stream's frame index
// from the OpenDML indexes, the legacy index or a scan of the movi lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/winapi/Vfw.h"
#include "platform/winapi/VfwInternal.h"

namespace vfwfile_cpp {

using vfw::EAviFormat;
using vfw::TAviChunk;
using vfw::TAviSource;
using vfw::TAviStreamData;

// Ids are held as the little-endian words that U32 yields for their four bytes, so a tag read from
// the file is matched with one integer comparison.
constexpr DWORD kRIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr DWORD kLIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr DWORD kAVI = mmioFOURCC('A', 'V', 'I', ' ');
constexpr DWORD kAVIX = mmioFOURCC('A', 'V', 'I', 'X');
constexpr DWORD kHdrl = mmioFOURCC('h', 'd', 'r', 'l');
constexpr DWORD kStrl = mmioFOURCC('s', 't', 'r', 'l');
constexpr DWORD kStrh = mmioFOURCC('s', 't', 'r', 'h');
constexpr DWORD kStrf = mmioFOURCC('s', 't', 'r', 'f');
constexpr DWORD kStrn = mmioFOURCC('s', 't', 'r', 'n');
constexpr DWORD kIndx = mmioFOURCC('i', 'n', 'd', 'x');
constexpr DWORD kMovi = mmioFOURCC('m', 'o', 'v', 'i');
constexpr DWORD kRec = mmioFOURCC('r', 'e', 'c', ' ');
constexpr DWORD kIdx1 = mmioFOURCC('i', 'd', 'x', '1');
constexpr uint32_t kKeyFrameFlag = 0x10;
// Stream formats are headers and colour tables; anything longer is not one.
constexpr uint32_t kMaxFormatSize = 1u << 20;
// Frames past this count are not believed (a lying index). Each frame of an
// honest file has an index entry or a chunk header of at least 8 bytes, so
// the file's size bounds the count as well.
constexpr size_t kMaxFrames = size_t(1) << 22;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }

// A list's chunks between Begin and End: Visit(id, data offset, data size).
// A chunk that runs past End is cut at End (a truncated file keeps what it
// has); a header that does not fit ends the walk.
void WalkChunks(const TAviSource& Src, uint64_t Begin, uint64_t End,
                const std::function<void(DWORD Id, uint64_t Data, uint32_t Size)>& Visit) {
  // End must not lie beyond the file, because the header reads throw there; callers pass bounds
  // already cut to the file or to an enclosing chunk. An exception from Visit ends the walk and
  // reaches the caller.
  uint64_t pos = Begin;
  while (pos + 8 <= End) {
    uint8_t h[8];
    Src.Read(pos, h, 8);
    const DWORD id = U32(h);
    const uint64_t size = U32(h + 4);
    const uint64_t data = pos + 8;
    Visit(id, data, uint32_t(std::min<uint64_t>(size, End - data)));
    // Steps by the size the header states, not the cut one, so a chunk that overruns End also ends
    // the loop. Odd sizes carry a pad byte: a 5-byte chunk at 100 has its data at 108 and the next
    // header at 114. The sum is 64-bit, so a 32-bit size cannot wrap it.
    pos = data + size + (size & 1);
  }
}

// The two-digit stream number of a chunk id ("01dc" is stream 1), or -1.
int32_t StreamOfChunk(DWORD Id) {
  const char a = char(Id & 0xFF), b = char((Id >> 8) & 0xFF);
  // Ids without two leading digits, such as "ix00" or "LIST", give -1, which matches no stream
  // since streams are numbered from 0.
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}
// The chunk kind: 'f' a frame (##db, ##dc), 'p' a palette change, 0 other.
char KindOfChunk(DWORD Id) {
  const char c = char((Id >> 16) & 0xFF), d = char((Id >> 24) & 0xFF);
  if ((c == 'd' && d == 'b') || (c == 'd' && d == 'c')) return 'f';
  if (c == 'p' && d == 'c') return 'p';
  return 0;
}

struct TMoviList {
  uint64_t Begin = 0;  // the "movi" type word
  uint64_t End = 0;
};

// What one pass over the RIFF lists finds, gathered before any stream is indexed: the movi lists
// in file order, the first list's idx1 chunk, and whether an AVIX list follows.
struct TLayout {
  std::vector<TMoviList> Movis;
  bool HasIdx1 = false;
  uint64_t Idx1 = 0;
  uint32_t Idx1Size = 0;
  bool HasAvix = false;
};

void AddFrame(TAviStreamData& S, const TAviChunk& C, uint64_t FileSize) {
  // An 800-byte file may hold at most 101 frames. Both index readers and the scan add frames
  // through here, so a false entry count cannot grow the vector without limit.
  if (S.Frames.size() >= std::min<uint64_t>(kMaxFrames, FileSize / 8 + 1))
    throw EAviFormat("more frames than the file can hold");
  S.Frames.push_back(C);
}

void AddChunk(TAviStreamData& S, DWORD Id, const TAviChunk& C, uint64_t FileSize) {
  const char kind = KindOfChunk(Id);
  if (kind == 'f') {
    AddFrame(S, C, FileSize);
  } else if (kind == 'p') {
    // The number of frames seen so far is also the index of the next frame: a palette chunk after
    // three frames is stored with 3 and applies from frame 3 on.
    S.PaletteChanges.push_back({uint32_t(S.Frames.size()), C});
  }
}

// The OpenDML index: a super index of standard indexes (or, rarely, a
// standard index in place of the super index).
void ReadStandardIndex(const TAviSource& Src, uint64_t Data, uint32_t Size, TAviStreamData& S) {
  // Has to come before the reads and before Size - 24 below, which is unsigned and would wrap for
  // a shorter chunk.
  if (Size < 24) throw EAviFormat("a chunk index is shorter than its header");
  const auto h = Src.ReadBlock(Data, 24);
  // The header counts an entry's length in 4-byte words. Entries longer than the two words used
  // here are accepted, and the rest of each is skipped.
  const uint32_t stride = uint32_t(U16(h.data())) * 4;
  const uint32_t count = U32(h.data() + 4);
  const uint64_t base = U64(h.data() + 12);
  if (h[3] != 1) throw EAviFormat("a chunk index of an unknown type");
  if (stride < 8) throw EAviFormat("a chunk index with entries shorter than 8 bytes");
  // The product is taken in 64 bits; in 32 bits a large count could wrap to a small number and
  // pass the test.
  if (uint64_t(count) * stride > Size - 24) throw EAviFormat("a chunk index claims more entries than it holds");
  const auto e = Src.ReadBlock(Data + 24, size_t(count) * stride);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = e.data() + size_t(i) * stride;
    const uint32_t size = U32(p + 4);
    // The top bit of the size word marks a frame that is not a key frame: 0x80000400 is a
    // 1024-byte dependent frame. The offsets here lead to the frame's data itself, so no 8 bytes
    // are added for a chunk header as ReadIdx1 does.
    AddFrame(S, TAviChunk{base + U32(p), size & 0x7FFFFFFFu, (size & 0x80000000u) == 0}, Src.Size());
  }
}

void ReadSuperIndex(const TAviSource& Src, TAviStreamData& S) {
  if (S.SuperIndexSize < 24) throw EAviFormat("a stream index is shorter than its header");
  const auto h = Src.ReadBlock(S.SuperIndexOffset, 24);
  // Byte 3 of the header is the index type: 1 lists chunks directly, 0 lists further indexes.
  if (h[3] == 1) {
    ReadStandardIndex(Src, S.SuperIndexOffset, S.SuperIndexSize, S);
    return;
  }
  if (h[3] != 0) throw EAviFormat("a stream index of an unknown type");
  const uint32_t stride = uint32_t(U16(h.data())) * 4;
  const uint32_t count = U32(h.data() + 4);
  if (stride < 16) throw EAviFormat("a stream index with entries shorter than 16 bytes");
  if (uint64_t(count) * stride > S.SuperIndexSize - 24) throw EAviFormat("a stream index claims more entries than it holds");
  const auto e = Src.ReadBlock(S.SuperIndexOffset + 24, size_t(count) * stride);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = e.data() + size_t(i) * stride;
    const uint64_t at = U64(p);
    // The first test keeps the subtraction in the second from wrapping; together they leave room
    // for the 8-byte chunk header read next.
    if (at > Src.Size() || Src.Size() - at < 8) throw EAviFormat("a stream index points outside the file");
    uint8_t ch[8];
    Src.Read(at, ch, 8);
    // An entry leads to the header of an index chunk, so the length is taken from that header and
    // cut at the end of the file, and the index proper starts 8 bytes on. Frames are appended in
    // the order of the entries.
    const uint64_t size = std::min<uint64_t>(U32(ch + 4), Src.Size() - at - 8);
    ReadStandardIndex(Src, at + 8, uint32_t(size), S);
  }
}

// The legacy index: offsets from the movi list's type word or from the file
// start, told apart by the chunk id found where the first entry points.
bool ReadIdx1(const TAviSource& Src, const TLayout& L, TAviStreamData& S) {
  // Entries are 16 bytes: chunk id, flags, offset, size. A partial entry at the end is dropped by
  // the division.
  const uint32_t count = L.Idx1Size / 16;
  if (count == 0 || L.Movis.empty()) return false;
  const auto e = Src.ReadBlock(L.Idx1, size_t(count) * 16);
  const uint64_t movi = L.Movis.front().Begin;
  uint64_t base = 0;
  bool found = false;
  for (uint32_t i = 0; i < count && !found; ++i) {
    const uint8_t* p = e.data() + size_t(i) * 16;
    // List entries cannot settle the base, because the file holds "LIST" at such a place and "rec
    // " only 8 bytes later. The first entry for a plain chunk decides.
    if (U32(p) == kRec || U32(p) == kLIST) continue;
    const DWORD id = U32(p);
    const uint64_t off = U32(p + 8);
    // With the movi type word at 2048 and a first offset of 4, the id is looked for at 2052 and
    // then at 4. The base where it is found holds for the whole index.
    for (uint64_t b : {movi, uint64_t(0)}) {
      if (b + off + 8 <= Src.Size() && Src.ReadU32(b + off) == id) {
        base = b;
        found = true;
        break;
      }
    }
    // If the first plain chunk is at neither place the index is given up, and the caller scans the
    // movi lists instead.
    if (!found) return false;
  }
  if (!found) return false;
  S.Frames.clear();
  S.PaletteChanges.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = e.data() + size_t(i) * 16;
    const DWORD id = U32(p);
    if (StreamOfChunk(id) != S.Number) continue;
    // The offset leads to the chunk's header, so 8 is added to reach the data. The size comes from
    // the index entry, not from the chunk.
    AddChunk(S, id, TAviChunk{base + U32(p + 8) + 8, U32(p + 12), (U32(p + 4) & kKeyFrameFlag) != 0}, Src.Size());
  }
  // An index without frames for this stream counts as unusable, so that the scan gets its turn.
  return !S.Frames.empty();
}

// Rebuilds frames and palette changes from the chunks themselves. Clearing first matters because a
// failed ReadIdx1 may have left palette changes behind.
void ScanMovi(const TAviSource& Src, const TLayout& L, TAviStreamData& S) {
  S.Frames.clear();
  S.PaletteChanges.clear();
  // "rec " lists group the chunks of one instant; they are not nested.
  std::function<void(uint64_t, uint64_t, bool)> walk = [&](uint64_t b, uint64_t e, bool top) {
    WalkChunks(Src, b, e, [&](DWORD id, uint64_t data, uint32_t size) {
      if (id == kLIST && size >= 4) {
        // Only a "rec " list directly inside movi is entered. The recursive call passes false, so
        // the depth stays at two whatever the file contains.
        if (top && Src.ReadU32(data) == kRec) walk(data + 4, data + size, false);
        return;
      }
      // Chunk headers carry no key-frame mark, so each frame is entered as not a key;
      // IndexVideoStream leaves KeysKnown unset on this path.
      if (StreamOfChunk(id) == S.Number) AddChunk(S, id, TAviChunk{data, size, false}, Src.Size());
    });
  };
  // Skips the four bytes of the "movi" type word to reach the first chunk header.
  for (const TMoviList& m : L.Movis) walk(m.Begin + 4, m.End, true);
}

// The palette changes of a stream indexed by the OpenDML index, which lists
// frames only: found by a scan of the movi lists and placed before the first
// frame that follows them in the file.
void FindPaletteChanges(const TAviSource& Src, const TLayout& L, TAviStreamData& S) {
  std::vector<uint64_t> starts;
  for (const TAviChunk& c : S.Frames) starts.push_back(c.Offset);
  std::sort(starts.begin(), starts.end());
  // A separate stream record takes the scan, so the frames from the index stay as they are and
  // only the palette changes are carried over.
  TAviStreamData scan;
  scan.Number = S.Number;
  ScanMovi(Src, L, scan);
  S.PaletteChanges.clear();
  for (const auto& pc : scan.PaletteChanges) {
    // Counts the frames that start before the palette chunk: with frames at 100, 500 and 900, a
    // change at 700 gives 2, the frame at 900.
    const auto before = std::lower_bound(starts.begin(), starts.end(), pc.Chunk.Offset) - starts.begin();
    S.PaletteChanges.push_back({uint32_t(before), pc.Chunk});
  }
}

void ReadStreamList(const TAviSource& Src, uint64_t Begin, uint64_t End, TAviStreamData& S) {
  bool haveHeader = false;
  WalkChunks(Src, Begin, End, [&](DWORD id, uint64_t data, uint32_t size) {
    if (id == kStrh) {
      if (size < 48) throw EAviFormat("a stream header is shorter than 48 bytes");
      // The first 48 bytes are required; the frame rectangle in the last 8 is read only when
      // present. Any bytes after 56 are ignored.
      const auto h = Src.ReadBlock(data, std::min<uint32_t>(size, 56));
      AVISTREAMINFOA& I = S.Info;
      I.fccType = U32(&h[0]);
      I.fccHandler = U32(&h[4]);
      I.dwFlags = U32(&h[8]);
      I.wPriority = U16(&h[12]);
      I.wLanguage = U16(&h[14]);
      I.dwInitialFrames = U32(&h[16]);
      I.dwScale = U32(&h[20]);
      I.dwRate = U32(&h[24]);
      I.dwStart = U32(&h[28]);
      I.dwLength = U32(&h[32]);
      I.dwSuggestedBufferSize = U32(&h[36]);
      I.dwQuality = U32(&h[40]);
      I.dwSampleSize = U32(&h[44]);
      if (h.size() >= 56) {
        // The file stores the rectangle as four signed 16-bit values, which are widened with their
        // sign.
        I.rcFrame.Left = int16_t(U16(&h[48]));
        I.rcFrame.Top = int16_t(U16(&h[50]));
        I.rcFrame.Right = int16_t(U16(&h[52]));
        I.rcFrame.Bottom = int16_t(U16(&h[54]));
      }
      haveHeader = true;
    } else if (id == kStrf) {
      if (size > kMaxFormatSize) throw EAviFormat("a stream format is longer than any format");
      S.Format = Src.ReadBlock(data, size);
    } else if (id == kStrn) {
      // At most 63 bytes are copied, which leaves the last byte of the 64-byte field for the
      // terminator.
      const auto n = Src.ReadBlock(data, std::min<uint32_t>(size, 63));
      if (!n.empty()) std::memcpy(S.Info.szName, n.data(), n.size());
      S.Info.szName[63] = 0;
    } else if (id == kIndx) {
      S.HasSuperIndex = true;
      // Only the place of the index is noted here. It is read once the whole file has been walked,
      // by IndexVideoStream.
      S.SuperIndexOffset = data;
      S.SuperIndexSize = size;
    }
  });
  if (!haveHeader) throw EAviFormat("a stream list without a stream header");
}

void ReadRiffBody(const TAviSource& Src, uint64_t Begin, uint64_t End, bool First, IAVIFile& File, TLayout& L) {
  WalkChunks(Src, Begin, End, [&](DWORD id, uint64_t data, uint32_t size) {
    if (id == kLIST && size >= 4) {
      const DWORD type = Src.ReadU32(data);
      if (type == kMovi) {
        L.Movis.push_back({data, data + size});
      } else if (type == kHdrl && First) {
        WalkChunks(Src, data + 4, data + size, [&](DWORD sid, uint64_t sdata, uint32_t ssize) {
          if (sid != kLIST || ssize < 4 || Src.ReadU32(sdata) != kStrl) return;
          // Chunk ids name their stream with two decimal digits, so numbers stop at 99.
          if (File.Streams.size() >= 100) throw EAviFormat("more than 100 streams");
          auto s = std::make_unique<IAVIStream>();
          s->File = &File;
          // The number is the stream's position among the strl lists, audio and others included,
          // since that is what the digits in chunk ids refer to.
          s->Data.Number = int32_t(File.Streams.size());
          ReadStreamList(Src, sdata + 4, sdata + ssize, s->Data);
          File.Streams.push_back(std::move(s));
        });
      }
    } else if (id == kIdx1 && First) {
      L.HasIdx1 = true;
      L.Idx1 = data;
      L.Idx1Size = size;
    }
  });
}

void IndexVideoStream(const TAviSource& Src, const TLayout& L, TAviStreamData& S) {
  // A damaged OpenDML index throws and fails the open; an unusable legacy index merely returns
  // false and leads to the scan.
  if (S.HasSuperIndex) {
    ReadSuperIndex(Src, S);
    S.KeysKnown = true;
    // Bytes 14 and 15 of the format are the bit count. Only formats of up to 8 bits use a palette,
    // so the others are spared a walk over the movi lists.
    if (S.Format.size() >= 16 && U16(&S.Format[14]) <= 8) FindPaletteChanges(Src, L, S);
  } else if (!L.HasAvix && L.HasIdx1 && ReadIdx1(Src, L, S)) {
    S.KeysKnown = true;
  } else {
    ScanMovi(Src, L, S);
  }
  // The header's length is believed up to the frames the file holds.
  const uint32_t held = uint32_t(S.Frames.size());
  // With 480 frames held, a header length of 500 or 0 becomes 480, while 400 stays 400.
  if (S.Info.dwLength == 0 || S.Info.dwLength > held) S.Info.dwLength = held;
}

// One message per thread. The pointer AVIFileLastOpenError returns is good only until the next
// AVIFileOpenA on the same thread changes the string.
thread_local std::string LastOpenError;

}  // namespace vfwfile_cpp

namespace vfw {

TAviSource::TAviSource(const std::string& FileName) {
  fFd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fFd < 0) throw EAviFormat("cannot open \"" + FileName + "\": " + std::strerror(errno));
  struct stat st {};
  // A regular file is required because all bounds checks rest on a fixed size and reads go to
  // arbitrary offsets, which a pipe or device may not offer. The descriptor is closed by hand, as
  // the destructor does not run when a constructor throws.
  if (::fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fFd);
    fFd = -1;
    throw EAviFormat("\"" + FileName + "\" is not a regular file");
  }
  fSize = uint64_t(st.st_size);
}

TAviSource::~TAviSource() {
  if (fFd >= 0) ::close(fFd);
}

void TAviSource::Read(uint64_t Offset, void* Dest, size_t Count) const {
  // Offset is tested first so that the subtraction cannot wrap; Offset + Count is never formed, as
  // it could overflow.
  if (Offset > fSize || fSize - Offset < Count) throw EAviFormat("data past the end of the file");
  auto* d = static_cast<uint8_t*>(Dest);
  while (Count > 0) {
    // pread may deliver fewer bytes than asked, hence the loop, and it leaves the descriptor's
    // file position alone. A return of 0 inside the checked range means the file has shrunk since
    // it was opened, and counts as a failure.
    const ssize_t n = ::pread(fFd, d, Count, off_t(Offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EAviFormat("the file cannot be read");
    d += n;
    Offset += uint64_t(n);
    Count -= size_t(n);
  }
}

std::vector<uint8_t> TAviSource::ReadBlock(uint64_t Offset, size_t Count) const {
  // Checked here as well as in Read, so that a false size from the file fails before memory is
  // allocated for it.
  if (Offset > fSize || fSize - Offset < Count) throw EAviFormat("data past the end of the file");
  std::vector<uint8_t> v(Count);
  Read(Offset, v.data(), Count);
  return v;
}

uint32_t TAviSource::ReadU32(uint64_t Offset) const {
  uint8_t b[4];
  Read(Offset, b, 4);
  return vfwfile_cpp::U32(b);
}

// Fills File in two passes: all RIFF lists are walked first, then the video streams are indexed,
// because an index may need every movi list and the idx1 chunk that follows the stream headers.
// Any failure throws and leaves File partly filled, for the caller to discard.
void ParseAviFile(IAVIFile& File) {
  using namespace vfwfile_cpp;
  const TAviSource& src = *File.Source;
  if (src.Size() < 12) throw EAviFormat("too short for an AVI file");
  TLayout L;
  uint64_t pos = 0;
  bool first = true;
  while (pos + 12 <= src.Size()) {
    uint8_t h[12];
    src.Read(pos, h, 12);
    const uint64_t size = U32(h + 4);
    const DWORD form = U32(h + 8);
    if (U32(h) != kRIFF || form != (first ? kAVI : kAVIX)) {
      if (first) throw EAviFormat("not an AVI file (no RIFF \"AVI \" list)");
      // Once the first list is in, anything that is not an AVIX list ends the walk without an
      // error, so trailing data is tolerated.
      break;
    }
    if (size < 4) throw EAviFormat("a RIFF list shorter than its type");
    const uint64_t end = std::min<uint64_t>(pos + 8 + size, src.Size());
    ReadRiffBody(src, pos + 12, end, first, File, L);
    if (!first) L.HasAvix = true;
    first = false;
    // The stated size is used even if the list was cut at the end of the file, which then ends the
    // loop.
    pos += 8 + size + (size & 1);
  }
  if (File.Streams.empty()) throw EAviFormat("an AVI file without streams");
  for (auto& s : File.Streams)
    if (s->Data.Info.fccType == streamtypeVIDEO) IndexVideoStream(src, L, s->Data);
}

}  // namespace vfw

void AVIFileInit() {}
void AVIFileExit() {}

const char* AVIFileLastOpenError() { return vfwfile_cpp::LastOpenError.c_str(); }

HRESULT AVIFileOpenA(PAVIFILE* File, LPCSTR FileName, UINT Mode, const void* Handler) {
  (void)Handler;
  vfwfile_cpp::LastOpenError.clear();
  if (!File) return AVIERR_BADPARAM;
  *File = nullptr;
  if (!FileName || Mode != OF_READ) {
    vfwfile_cpp::LastOpenError = "only reading an existing file is offered";
    return AVIERR_BADPARAM;
  }
  auto f = std::make_unique<IAVIFile>();
  try {
    // Opened in its own try block so that a file that cannot be opened is reported apart from one
    // whose contents are malformed.
    f->Source = std::make_unique<vfw::TAviSource>(FileName);
  } catch (const vfw::EAviFormat& e) {
    vfwfile_cpp::LastOpenError = e.what();
    return AVIERR_FILEOPEN;
  }
  try {
    vfw::ParseAviFile(*f);
  } catch (const vfw::EAviFormat& e) {
    vfwfile_cpp::LastOpenError = e.what();
    return AVIERR_BADFORMAT;
  } catch (const std::bad_alloc&) {
    vfwfile_cpp::LastOpenError = "out of memory reading the index";
    return AVIERR_MEMORY;
  }
  *File = f.release();
  return AVIERR_OK;
}

HRESULT AVIFileGetStream(PAVIFILE File, PAVISTREAM* Stream, DWORD Type, LONG Index) {
  if (!Stream) return AVIERR_BADPARAM;
  *Stream = nullptr;
  if (!File || Index < 0) return AVIERR_BADPARAM;
  LONG n = 0;
  for (auto& s : File->Streams) {
    if (Type != 0 && s->Data.Info.fccType != Type) continue;
    // Only streams of the wanted type are counted: with audio, video, audio, asking for audio
    // stream 1 gives the third.
    if (n++ != Index) continue;
    // The file stays the owner of the stream object. Both counts go up, and AVIStreamRelease takes
    // both down again.
    ++s->Refs;
    ++File->Refs;
    *Stream = s.get();
    return AVIERR_OK;
  }
  return AVIERR_NODATA;
}

HRESULT AVIStreamInfoA(PAVISTREAM Stream, AVISTREAMINFOA* Info, LONG Size) {
  if (!Stream || !Info || Size < 0) return AVIERR_BADPARAM;
  // A smaller Size gets the leading part of the record, and a larger one leaves the bytes past 140
  // untouched.
  std::memcpy(Info, &Stream->Data.Info, std::min<size_t>(size_t(Size), sizeof(AVISTREAMINFOA)));
  return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM Stream) {
  if (!Stream) return 0;
  // The count is saved first, since releasing the file may delete it together with its streams,
  // this one included. A stream whose count reaches zero is not freed on its own.
  const ULONG left = ULONG(--Stream->Refs);
  AVIFileRelease(Stream->File);
  return left;
}

ULONG AVIFileRelease(PAVIFILE File) {
  if (!File) return 0;
  const int32_t left = --File->Refs;
  if (left == 0) delete File;
  return ULONG(left);
}
