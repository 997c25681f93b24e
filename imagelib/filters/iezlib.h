#pragma once
// Deflate and inflate streams over another TStream (zlib), and one-shot
// routines that deflate or inflate a whole buffer.
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

VELMORA_DECLARE_EXCEPTION(EZLibError, Exception)
VELMORA_DECLARE_EXCEPTION(EZCompressionError, EZLibError)
VELMORA_DECLARE_EXCEPTION(EZDecompressionError, EZLibError)

// Common part: the wrapped stream (not owned), its remembered position, the
// progress event and a 65,536-byte exchange buffer.
class TCustomZStream : public TStream {
 public:
  explicit TCustomZStream(TStream* Stream);
  ~TCustomZStream() override = default;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  // Fired after every exchange of a buffer with the wrapped stream.
  TNotifyEvent OnProgress;

 protected:
  static constexpr int32_t kBufferSize = 65536;
  virtual void Progress();
  // Moves the wrapped stream back to the remembered position when someone
  // else moved it.
  void RestorePosition();

  TStream* FStrm;
  int64_t FStrmPos;
  z_stream FZRec{};
  uint8_t FBuffer[kBufferSize];
};

// Compresses what is written into one zlib stream on Dest. The stream is
// finished when the object is destroyed (or by Finish, which reports errors).
class TZCompressionStream : public TCustomZStream {
 public:
  // CompressionLevel 0..3: zlib levels 0, 1, default and 9; values outside
  // clamp to that range.
  TZCompressionStream(TStream* Dest, int32_t CompressionLevel);
  ~TZCompressionStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only Seek(0, soCurrent) is allowed: the bytes taken in so far.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Writes the end of the zlib stream now; raises on failure. Later writes
  // raise, the destructor then does nothing more.
  void Finish();

 private:
  // Writes the filled part of the buffer to the destination and empties it.
  void WriteOut();

  bool FFinished = false;
  bool FInitialized = false;
};

// Reads one zlib stream from Source, decompressed.
class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(TStream* Source);
  ~TZDecompressionStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Forward seeks read and discard; Seek(0, soBeginning) starts over. Returns
  // the bytes produced so far.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // True once the zlib stream's end (with its checksum) has been read.
  bool Ended() const { return FEnded; }

 private:
  // Reads and drops Count bytes; EReadError when the data ends first.
  void Discard(int64_t Count);

  int64_t FStartPos;
  bool FEnded = false;
  bool FInitialized = false;
};

// Deflates Size bytes at Data into one complete zlib stream written at Out,
// which has room for IEDeflateBound(Size) bytes, in a single call
// (libdeflate: faster than streaming through zlib, at about the same size);
// returns the stream's length. CompressionLevel as for TZCompressionStream:
// 0..3 are levels 0, 1, 6 (zlib's default) and 9; values outside clamp. An
// allocation failure raises EZCompressionError.
size_t IEDeflateBuffer(const void* Data, size_t Size, int32_t CompressionLevel, void* Out);
size_t IEDeflateBound(size_t Size);

// Inflates the zlib stream in InBuf[0 .. InSize) into OutBuf (resized to the
// bytes produced, also given in OutSize). OutEstimate is the first size tried
// (0: InSize rounded up to 256); the block grows by that step as needed.
// MaxSize >= 0 stops inflating once that many bytes are out (a strip needs
// no more than its rows), so a small stream cannot grow without bound.
// A zlib error raises EZDecompressionError with zlib's text.
void IEInflateBuffer(const void* InBuf, int32_t InSize, std::vector<uint8_t>& OutBuf, int32_t OutEstimate,
                     int32_t& OutSize, int64_t MaxSize = -1);
