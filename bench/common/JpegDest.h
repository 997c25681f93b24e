#pragma once
// A libjpeg memory destination kept from one save to the next, as our
// writers' memory streams keep their blocks: once warm, a save neither
// grows it nor copies the file out of it. Shared by the JPEG save peers of
// bench/imageio and bench/vcl. Include it after the project's headers:
// jpeglib.h defines TRUE and FALSE as macros.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace velbench {

struct WarmDest {
  unsigned char* Buffer = nullptr;
  unsigned long Capacity = 0;
  unsigned long Size = 0;  // bytes of the last save
  bool Grew = false;       // the last save did not fit the kept buffer
  WarmDest() = default;
  WarmDest(const WarmDest&) = delete;
  WarmDest& operator=(const WarmDest&) = delete;
  ~WarmDest() { std::free(Buffer); }

  // Points C's destination at the kept buffer. Given a buffer, the library
  // writes into it and allocates a larger one only when it runs out.
  void Start(jpeg_compress_struct& C) {
    out_ = Buffer;
    outSize_ = Capacity;
    jpeg_mem_dest(&C, &out_, &outSize_);
  }
  // After jpeg_finish_compress. When the file outgrew the kept buffer the
  // library wrote it into one of its own, whose size it does not give back
  // (only the file's size), and the library asks for more room as soon as
  // the last byte fills a buffer: a buffer kept at exactly the file's size
  // would be outgrown, reallocated and copied on every save of the same
  // picture. So the file is moved into a buffer of our own with room to
  // spare, once, and later saves of that size stay in it.
  void Done() {
    Size = outSize_;
    Grew = out_ != Buffer;
    if (!Grew) return;
    const unsigned long capacity = Size + Size / 4 + 65536;
    auto* kept = static_cast<unsigned char*>(std::malloc(capacity));
    if (!kept) {
      std::fprintf(stderr, "WarmDest: out of memory\n");
      std::abort();
    }
    std::memcpy(kept, out_, Size);
    std::free(out_);
    std::free(Buffer);
    Buffer = kept;
    Capacity = capacity;
  }

 private:
  unsigned char* out_ = nullptr;
  unsigned long outSize_ = 0;
};

}  // namespace velbench
