// Bitmaps whose rows form a ring: one block of memory mapped twice, one
// mapping right after the other, so that the rows from any row of the ring
// on are one plain run of memory. Moving the row shown first is then a
// change of the bitmap's Bits pointer; no pixel moves. Window buffers use it
// to scroll their client area up or down.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>

#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/GdiRows.h"

struct gdi::GdiBitmap::RowRing {
  uint8_t* Base = nullptr;  // the first of the two mappings
  size_t Bytes = 0;         // of one mapping: Rows rows
  int Rows = 0;             // rows in the ring: the bitmap's height or a few more
  int Start = 0;            // the ring row shown first

  RowRing() = default;
  RowRing(const RowRing&) = delete;
  RowRing& operator=(const RowRing&) = delete;
  ~RowRing() {
    if (Base) munmap(Base, 2 * Bytes);
  }
};

namespace gdi_row_ring_cpp {

using Ring = gdi::GdiBitmap::RowRing;

// A ring of at least Height rows of Stride bytes whose mapping fills whole
// pages; nullptr when the system gives none, or when whole pages need more
// than a quarter of Height in extra rows.
std::shared_ptr<Ring> NewRing(int Height, int Stride) {
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || Height <= 0 || Stride <= 0) return nullptr;
  const int64_t unit = int64_t(page) / std::gcd(int64_t(page), int64_t(Stride));  // rows that fill whole pages
  const int64_t rows = (int64_t(Height) + unit - 1) / unit * unit;
  if ((rows - Height) * 4 > Height) return nullptr;
  const size_t bytes = size_t(rows) * size_t(Stride);
  const int fd = memfd_create("velmora-bitmap-rows", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  uint8_t* base = nullptr;
  if (ftruncate(fd, off_t(bytes)) == 0) {
    // Two neighbouring mappings of the same memory, in a reserved range.
    void* range = mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range != MAP_FAILED) {
      base = static_cast<uint8_t*>(range);
      const int prot = PROT_READ | PROT_WRITE, flags = MAP_SHARED | MAP_FIXED;
      if (mmap(base, bytes, prot, flags, fd, 0) == MAP_FAILED || mmap(base + bytes, bytes, prot, flags, fd, 0) == MAP_FAILED) {
        munmap(range, 2 * bytes);
        base = nullptr;
      }
    }
  }
  close(fd);
  if (!base) return nullptr;
  auto ring = std::make_shared<Ring>();
  ring->Base = base;
  ring->Bytes = bytes;
  ring->Rows = int(rows);
  return ring;
}

}  // namespace gdi_row_ring_cpp

bool gdi::MakeBitmapRowRing(GdiBitmap& b, bool KeepPixels) {
  if (b.Ring) return true;
  PixelBuffer& pb = b.Pixels;
  if (!pb.TopDown || pb.Empty()) return false;
  std::shared_ptr<GdiBitmap::RowRing> ring = gdi_row_ring_cpp::NewRing(pb.Height, pb.Stride);
  if (!ring) return false;
  if (KeepPixels) std::memcpy(ring->Base, pb.Bits, size_t(pb.Height) * size_t(pb.Stride));
  b.Ring = std::move(ring);
  pb.Bits = b.Ring->Base;
  b.Storage.reset();
  return true;
}

bool gdi::ShiftBitmapRows(GdiBitmap& b, int Rows) {
  if (!MakeBitmapRowRing(b, true)) return false;
  GdiBitmap::RowRing& r = *b.Ring;
  int start = int((int64_t(r.Start) + Rows) % r.Rows);
  if (start < 0) start += r.Rows;
  r.Start = start;
  b.Pixels.Bits = r.Base + size_t(start) * size_t(b.Pixels.Stride);
  return true;
}

int gdi::BitmapRingRows(const GdiBitmap& b) { return b.Ring ? b.Ring->Rows : 0; }
