#pragma once
// A libjpeg memory destination kept from one save to the next, as our
// writers' memory streams keep their blocks: once warm, a save neither
// grows it nor copies the file out of it. Shared by the JPEG save peers of
// bench/imageio and bench/vcl. Include it after the project's headers:
// jpeglib.h defines TRUE and FALSE as macros.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace velbench {

struct WarmDest {
  unsigned char* Buffer = nullptr;
  unsigned long Capacity = 0;
  unsigned long Size = 0;  // bytes of the last save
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
  // After jpeg_finish_compress: keeps the buffer the library ended with.
  void Done() {
    if (out_ != Buffer) {
      std::free(Buffer);
      Buffer = out_;
      Capacity = outSize_;
    }
    Size = outSize_;
  }

 private:
  unsigned char* out_ = nullptr;
  unsigned long outSize_ = 0;
};

}  // namespace velbench
