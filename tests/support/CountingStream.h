#pragma once
// A memory stream that counts the calls made on it (reads, seeks and size
// queries, each a system call or more on a file): the work a reader's use of
// its stream costs, apart from the bytes.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Classes.h"

namespace vtest {

class TCountingStream : public TMemoryStream {
 public:
  TCountingStream(const void* Bytes, size_t Count) {
    if (Count > 0) WriteBuffer(Bytes, int64_t(Count));
    SetPosition(0);
    Reads = Seeks = Sizes = 0;
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    ++Seeks;
    return TMemoryStream::Seek(Offset, Origin);
  }
  int64_t Size() override {
    ++Sizes;
    return TMemoryStream::Size();
  }
  int64_t Calls() const { return Reads + Seeks + Sizes; }
  int64_t Reads = 0, Seeks = 0, Sizes = 0;
};

}  // namespace vtest
