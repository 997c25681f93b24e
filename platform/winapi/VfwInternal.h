#pragma once
// The objects behind the video-file handles (Vfw.h): the opened file with
// its streams and each video stream's frame index.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/winapi/Vfw.h"

namespace vfw {

// A file or frame that does not hold together; the calls turn it into their
// error result and keep the message.
class EAviFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads byte ranges of the file; a range outside the file raises EAviFormat.
class TAviSource {
 public:
  explicit TAviSource(const std::string& FileName);
  ~TAviSource();
  TAviSource(const TAviSource&) = delete;
  TAviSource& operator=(const TAviSource&) = delete;
  uint64_t Size() const { return fSize; }
  void Read(uint64_t Offset, void* Dest, size_t Count) const;
  std::vector<uint8_t> ReadBlock(uint64_t Offset, size_t Count) const;
  uint32_t ReadU32(uint64_t Offset) const;

 private:
  int fFd = -1;
  uint64_t fSize = 0;
};

// One chunk of frame data: where its bytes start and how many there are.
struct TAviChunk {
  uint64_t Offset = 0;
  uint32_t Size = 0;
  bool Key = false;
};

// A palette change that takes effect from frame BeforeFrame on.
struct TAviPaletteChange {
  uint32_t BeforeFrame = 0;
  TAviChunk Chunk;
};

struct TAviStreamData {
  int32_t Number = 0;
  AVISTREAMINFOA Info{};
  std::vector<uint8_t> Format;  // the strf chunk
  uint64_t SuperIndexOffset = 0;
  uint32_t SuperIndexSize = 0;
  bool HasSuperIndex = false;
  std::vector<TAviChunk> Frames;
  std::vector<TAviPaletteChange> PaletteChanges;
  // True when the frames' key flags came from an index.
  bool KeysKnown = false;
};

}  // namespace vfw

struct IAVIFile {
  std::atomic<int32_t> Refs{1};
  std::unique_ptr<vfw::TAviSource> Source;
  std::vector<std::unique_ptr<IAVIStream>> Streams;
};

struct IAVIStream {
  std::atomic<int32_t> Refs{0};
  IAVIFile* File = nullptr;
  vfw::TAviStreamData Data;
};

namespace vfw {
// Builds the streams and frame indexes of an opened file.
void ParseAviFile(IAVIFile& File);
}  // namespace vfw
