// Helpers shared by the format tests and readers.
#include "imagelib/filters/ieftest.h"

#include <algorithm>

#include "imagelib/core/vuzevavir.h"

std::vector<uint8_t> IEPeekBytes(TStream* Stream, int32_t Count) {
  const int64_t p = Stream->Position();
  std::vector<uint8_t> buf(size_t(Count > 0 ? Count : 0));
  const int64_t got = Count > 0 ? Stream->Read(buf.data(), Count) : 0;
  Stream->SetPosition(p);
  // Cut to what was read, so callers must check the size before indexing.
  buf.resize(size_t(got > 0 ? got : 0));
  return buf;
}

// Holder owns the copy; the returned pointer lives only as long as Holder keeps it.
TIEBitmap* IEConvertedCopy(TIEBitmap* Bitmap, TIEPixelFormat Format, std::unique_ptr<TIEBitmap>& Holder) {
  Holder = std::make_unique<TIEBitmap>();
  Holder->Assign(Bitmap);
  Holder->SetPixelFormat(Format);
  return Holder.get();
}

void IEWriteAll(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count) {
  const uint8_t* data = static_cast<const uint8_t*>(Buffer);
  for (int64_t done = 0; done < Count && !Aborting;) {
    // Each piece must fit the 32-bit count passed on: 3 GiB goes out as three pieces of 2^30
    // bytes.
    const int32_t n = int32_t(std::min<int64_t>(Count - done, int64_t(1) << 30));
    IESafeWrite(Stream, Aborting, data + done, n);
    done += n;
  }
}
