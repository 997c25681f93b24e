// Deflate and inflate streams over zlib, and the one-shot deflater and
// inflater.
#include "imagelib/filters/iezlib.h"

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cstring>

namespace iezlib_cpp {

const char* const kInvalidOperation = "Invalid ZStream operation!";

// zlib's own texts for its negative results.
std::string ZErrorText(int code) {
  switch (code) {
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    case Z_NEED_DICT: return "need dictionary";
    default: return "zlib error " + std::to_string(code);
  }
}

int CheckCompress(int code) {
  if (code < 0) throw EZCompressionError(ZErrorText(code));
  return code;
}

// A stream that asks for a preset dictionary cannot go on (nothing supplies
// one), so that answer is an error too rather than a loop without progress.
int CheckDecompress(int code) {
  if (code < 0 || code == Z_NEED_DICT) throw EZDecompressionError(ZErrorText(code));
  return code;
}

// Level indexes 0..3 to zlib levels; indexes outside clamp.
int ZLevel(int32_t index) {
  static const int kLevels[4] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
  return kLevels[std::clamp<int32_t>(index, 0, 3)];
}

constexpr int64_t kDiscardPiece = 8192;

// The same level indexes for libdeflate, which has no "default": zlib's
// default is its level 6.
int DeflateLevel(int32_t index) {
  const int z = ZLevel(index);
  return z == Z_DEFAULT_COMPRESSION ? 6 : z;
}

}  // namespace iezlib_cpp

// ---------------------------------------------------------------------------

TCustomZStream::TCustomZStream(TStream* Stream) : FStrm(Stream), FStrmPos(Stream ? Stream->Position() : 0) {
  if (!Stream) throw EZLibError("No stream given to the zlib stream");
}

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(this);
}

void TCustomZStream::RestorePosition() {
  if (FStrm->Position() != FStrmPos) FStrm->SetPosition(FStrmPos);
}

// ---------------------------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream* Dest, int32_t CompressionLevel) : TCustomZStream(Dest) {
  FZRec.next_out = FBuffer;
  FZRec.avail_out = kBufferSize;
  iezlib_cpp::CheckCompress(deflateInit(&FZRec, iezlib_cpp::ZLevel(CompressionLevel)));
  FInitialized = true;
}

TZCompressionStream::~TZCompressionStream() {
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
      // A destructor cannot report; Finish is there for callers who must know.
    }
  }
  if (FInitialized) deflateEnd(&FZRec);
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(iezlib_cpp::kInvalidOperation); }

int64_t TZCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (FFinished) throw EZCompressionError(iezlib_cpp::kInvalidOperation);
  if (Count <= 0) return 0;
  RestorePosition();
  auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    const uInt piece = uInt(std::min<int64_t>(left, INT32_MAX));
    FZRec.next_in = const_cast<Bytef*>(in);
    FZRec.avail_in = piece;
    while (FZRec.avail_in > 0) {
      iezlib_cpp::CheckCompress(deflate(&FZRec, Z_NO_FLUSH));
      if (FZRec.avail_out == 0) WriteOut();
    }
    in += piece;
    left -= piece;
  }
  return Count;
}

int64_t TZCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return int64_t(FZRec.total_in);
  throw EZCompressionError(iezlib_cpp::kInvalidOperation);
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  RestorePosition();
  FZRec.next_in = nullptr;
  FZRec.avail_in = 0;
  for (;;) {
    const int r = iezlib_cpp::CheckCompress(deflate(&FZRec, Z_FINISH));
    if (r == Z_STREAM_END) break;
    if (FZRec.avail_out == 0) WriteOut();
  }
  if (FZRec.avail_out < uInt(kBufferSize)) WriteOut();
}

void TZCompressionStream::WriteOut() {
  FStrm->WriteBuffer(FBuffer, kBufferSize - int64_t(FZRec.avail_out));
  FZRec.next_out = FBuffer;
  FZRec.avail_out = kBufferSize;
  FStrmPos = FStrm->Position();
  Progress();
}

// ---------------------------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream* Source) : TCustomZStream(Source), FStartPos(FStrmPos) {
  FZRec.next_in = FBuffer;
  FZRec.avail_in = 0;
  iezlib_cpp::CheckDecompress(inflateInit(&FZRec));
  FInitialized = true;
}

TZDecompressionStream::~TZDecompressionStream() {
  if (FInitialized) inflateEnd(&FZRec);
}

int64_t TZDecompressionStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  RestorePosition();
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count && !FEnded) {
    if (FZRec.avail_in == 0) {
      const int64_t n = FStrm->Read(FBuffer, kBufferSize);
      if (n <= 0) break;
      FZRec.next_in = FBuffer;
      FZRec.avail_in = uInt(n);
      FStrmPos = FStrm->Position();
      Progress();
    }
    const uInt room = uInt(std::min<int64_t>(Count - done, INT32_MAX));
    FZRec.next_out = out + done;
    FZRec.avail_out = room;
    const int r = iezlib_cpp::CheckDecompress(inflate(&FZRec, Z_NO_FLUSH));
    done += room - FZRec.avail_out;
    if (r == Z_STREAM_END) FEnded = true;
  }
  if (FEnded && FZRec.avail_in > 0) {
    // Leave the source right after the compressed data.
    FStrm->Seek(-int64_t(FZRec.avail_in), soCurrent);
    FStrmPos = FStrm->Position();
    FZRec.avail_in = 0;
  }
  return done;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) {
  throw EZDecompressionError(iezlib_cpp::kInvalidOperation);
}

void TZDecompressionStream::Discard(int64_t Count) {
  uint8_t piece[iezlib_cpp::kDiscardPiece];
  while (Count > 0) {
    const int64_t n = std::min(Count, iezlib_cpp::kDiscardPiece);
    ReadBuffer(piece, n);
    Count -= n;
  }
}

int64_t TZDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t produced = int64_t(FZRec.total_out);
  if (Offset == 0 && Origin == soBeginning) {
    // Start over from where the compressed data began.
    iezlib_cpp::CheckDecompress(inflateReset(&FZRec));
    FZRec.next_in = FBuffer;
    FZRec.avail_in = 0;
    FEnded = false;
    FStrm->SetPosition(FStartPos);
    FStrmPos = FStartPos;
  } else if (Origin == soCurrent && Offset >= 0) {
    Discard(Offset);
  } else if (Origin == soBeginning && Offset >= produced) {
    Discard(Offset - produced);
  } else if (Origin == soEnd && Offset == 0) {
    uint8_t piece[iezlib_cpp::kDiscardPiece];
    while (Read(piece, iezlib_cpp::kDiscardPiece) > 0) {
    }
  } else {
    throw EZDecompressionError(iezlib_cpp::kInvalidOperation);
  }
  return int64_t(FZRec.total_out);
}

// ---------------------------------------------------------------------------

namespace iezlib_cpp {

// A whole zlib stream inflated in one call into at most Room bytes; false
// when it does not end inside them or is damaged, the caller then taking
// the incremental route (which reports errors and keeps partial output).
bool InflateAtOnce(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, int64_t Room, int32_t& OutSize) {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
  if (!d) return false;
  // A block kept from the last call is reused as it stands: its old bytes
  // are overwritten, so only new room is cleared.
  if (OutBuf.size() < size_t(Room)) OutBuf.resize(size_t(Room));
  size_t produced = 0;
  if (libdeflate_zlib_decompress(d.get(), InBuf, size_t(InSize), OutBuf.data(), size_t(Room), &produced) !=
      LIBDEFLATE_SUCCESS) {
    OutBuf.clear();
    return false;
  }
  OutBuf.resize(produced);
  OutSize = int32_t(produced);
  return true;
}

}  // namespace iezlib_cpp

size_t IEDeflateBound(size_t Size) { return libdeflate_zlib_compress_bound(nullptr, Size); }

size_t IEDeflateBuffer(const void* Data, size_t Size, int32_t CompressionLevel, void* Out) {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  // One compressor per thread and level, kept: building one costs more than
  // compressing a small strip.
  thread_local std::unique_ptr<libdeflate_compressor, Free> compressors[4];
  const int32_t index = std::clamp<int32_t>(CompressionLevel, 0, 3);
  auto& c = compressors[index];
  if (!c) c.reset(libdeflate_alloc_compressor(iezlib_cpp::DeflateLevel(index)));
  if (!c) throw EZCompressionError(iezlib_cpp::ZErrorText(Z_MEM_ERROR));
  if (Size > 0 && !Data) throw EZCompressionError(iezlib_cpp::ZErrorText(Z_STREAM_ERROR));
  static const uint8_t kNothing = 0;
  const size_t n = libdeflate_zlib_compress(c.get(), Data ? Data : &kNothing, Size, Out, IEDeflateBound(Size));
  // The bound always suffices; no output would mean a broken library.
  if (n == 0) throw EZCompressionError(iezlib_cpp::ZErrorText(Z_BUF_ERROR));
  return n;
}

void IEInflateBuffer(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, int32_t OutEstimate,
                     int32_t& OutSize, int64_t MaxSize) {
  OutSize = 0;
  if (InSize < 0 || (InSize > 0 && !InBuf)) {
    OutBuf.clear();
    throw EZDecompressionError(iezlib_cpp::ZErrorText(Z_STREAM_ERROR));
  }
  // A bounded stream (a strip of known size) whose bound deflate's largest
  // expansion can reach goes through the one-call inflater first.
  if (MaxSize >= 0 && InSize > 0 && MaxSize <= std::min<int64_t>(int64_t(InSize) * 1032 + 1024, INT32_MAX) &&
      iezlib_cpp::InflateAtOnce(InBuf, InSize, OutBuf, MaxSize, OutSize))
    return;
  OutBuf.clear();
  const int64_t limit = MaxSize >= 0 ? std::min<int64_t>(MaxSize, INT32_MAX) : INT32_MAX;
  const int64_t step = std::max<int64_t>(256, (int64_t(InSize) + 255) / 256 * 256);
  int64_t size = std::min<int64_t>(OutEstimate > 0 ? OutEstimate : step, limit);
  z_stream z{};
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(InBuf));
  z.avail_in = uInt(InSize);
  iezlib_cpp::CheckDecompress(inflateInit(&z));
  try {
    OutBuf.resize(size_t(size));
    int64_t done = 0;
    for (;;) {
      if (done == size) {
        if (size >= limit) {
          if (MaxSize < 0) throw EZDecompressionError(iezlib_cpp::ZErrorText(Z_MEM_ERROR));
          break;  // the caller needs no more than this
        }
        size = std::min(size + step, limit);
        OutBuf.resize(size_t(size));
      }
      z.next_out = OutBuf.data() + done;
      z.avail_out = uInt(size - done);
      const int r = iezlib_cpp::CheckDecompress(inflate(&z, Z_NO_FLUSH));
      done = size - int64_t(z.avail_out);
      if (r == Z_STREAM_END) break;
    }
    inflateEnd(&z);
    OutBuf.resize(size_t(done));
    OutBuf.shrink_to_fit();
    OutSize = int32_t(done);
  } catch (...) {
    inflateEnd(&z);
    OutBuf.clear();
    OutBuf.shrink_to_fit();
    throw;
  }
}
