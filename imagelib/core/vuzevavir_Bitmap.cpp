// The image buffer: storage in memory, in a temporary file or in a framework
// bitmap; rows, alpha channel, palette, size changes and copies.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"

// Keeps one picture behind a row interface while its bytes live in memory, a temporary file or a
// framework bitmap, as fLocation says. Allocate records size and format; AllocateStorage then
// settles the location against MinFileSize, derives the row length and gets the storage. Pixels
// are reached through Scanline or AcquireRow, which hide that memory holds the bottom row first
// and the file the top row first. Relocating, and resizing outside a framework bitmap, share a
// pattern: MoveDataTo hands the old storage to a temporary, new storage is allocated, and
// CopyRowsFrom brings the rows back. Mapped rows have to be released before their file goes.
int32_t IEDefaultMinFileSize = -1;

namespace vuzevavir_bitmap {

// Zero-filled unless Zero is false. Pixels come as the program's other pixel blocks come,
// whichever allocator the buffer names (both ask for the heap for small
// blocks and for the system's pages for large ones): a large block mapped
// in huge pages and, once freed, kept for the next picture of its size, so
// that a photograph read again does not fault in every page anew.
void* AllocBlock(size_t size, bool Zero) {
  // Failure leaves as an exception, so callers use the result without a null test.
  void* p = AllocatePixelBlock(size, Zero);
  if (!p) throw EOutOfMemory("Not enough memory for an image of " + std::to_string(size) + " bytes");
  return p;
}

// The size must be the one given to AllocBlock, which is why the buffer keeps fRawBytes beside the
// pointer.
void FreeBlock(void* p, size_t size) {
  if (p) FreePixelBlock(p, size);
}

}  // namespace vuzevavir_bitmap

using namespace vuzevavir_bitmap;

// Bytes per row, rounded up to a whole number of alignment units. Ten 24-bit pixels are 240 bits:
// at 32-bit alignment (240 + 31) / 32 = 8 words, so 32 bytes, of which 2 are padding. At 8-bit
// alignment the same row takes 30 bytes.
int32_t IEBitmapRowLen(int32_t Width, int32_t BitCount, int32_t AlignBits) {
  if (AlignBits < 8 || AlignBits % 8 != 0) throw EInvalidOperation("Invalid row alignment: " + std::to_string(AlignBits));
  // Computed in 64 bits so that a wide row cannot overflow before the range check below rejects
  // it.
  int64_t bits = int64_t(Width) * BitCount;
  int64_t len;
  if (AlignBits == 32)
    len = ((bits + 31) / 32) * 4;
  else
    len = ((bits + AlignBits - 1) / AlignBits) * (AlignBits / 8);
  if (len > INT32_MAX || len < INT32_MIN)
    throw EOutOfMemory("Image row too long: " + std::to_string(Width) + " pixels of " + std::to_string(BitCount) + " bits");
  return int32_t(len);
}

// The caller gets the address one byte past the start of the allocation, with the tag just before
// it. Such a block can therefore be released only through IEHybridFree, which steps back that
// byte; passing it to std::free directly would hand over an address the heap never gave out.
void* IEHybridAlloc(size_t Size) {
  if (Size > SIZE_MAX - 4) throw EOutOfMemory("Not enough memory for a block of " + std::to_string(Size) + " bytes");
  // Both kinds of block come zero-filled; the tag tells which kind it was.
  uint8_t* p = static_cast<uint8_t*>(std::calloc(Size + 4, 1));
  if (!p) throw EOutOfMemory("Not enough memory for a block of " + std::to_string(Size) + " bytes");
  p[0] = Size < 1048576 ? 0 : 1;
  return p + 1;
}

// Takes the pointer by reference and clears it, so a second call with the same variable does
// nothing.
void IEHybridFree(void*& Block) {
  if (!Block) return;
  uint8_t* p = static_cast<uint8_t*>(Block) - 1;
  std::free(p);
  Block = nullptr;
}

int64_t IEGetAvailPhysMemory() { return GetAvailablePhysicalMemory(); }

// ---------------------------------------------------------------------------

TIEBitmap::TIEBitmap() : fFileBuffer(std::make_unique<TIEFileBuffer>()) {
  // A default of -1 means no limit was set by the program, and PictureMemoryLimit decides instead.
  // The value is read once here, so changing IEDefaultMinFileSize later does not affect buffers
  // that already exist.
  MinFileSize = IEDefaultMinFileSize != -1 ? IEDefaultMinFileSize : PictureMemoryLimit();
}

TIEBitmap::TIEBitmap(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) : TIEBitmap() {
  Allocate(Width, Height, PixelFormat);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateSized(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  return std::make_unique<TIEBitmap>(Width, Height, PixelFormat);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlphaChannel(int32_t Width, int32_t Height, TIELocation Location) {
  // The -1 leaves the new plane with the limit its own constructor chose, since there is no owner
  // to follow. A plane asked for in a framework bitmap is put in memory.
  return MakeAlphaChannel(Width, Height, Location == ieTBitmap ? ieMemory : Location, -1);
}

std::unique_ptr<TIEBitmap> TIEBitmap::MakeAlphaChannel(int32_t Width, int32_t Height, TIELocation Location,
                                                      int64_t MinFileSize, uint8_t Value) {
  auto a = std::make_unique<TIEBitmap>();
  // The alpha channel follows its owner's memory/file limit, so that it
  // lives where its owner lives.
  if (MinFileSize >= 0) a->MinFileSize = MinFileSize;
  // Marks the plane so that AlphaChannel and ReplaceAlphaChannel refuse to give it an alpha
  // channel of its own.
  a->IsAlphaChannel = true;
  a->fVclBitmapNotOwned = false;
  a->fMemoryNotOwned = false;
  a->fLocation = Location;
  // Every byte of every row is written here, padding too.
  a->AllocateForOverwrite(Width, Height, ie8g);
  for (int32_t r = 0; r < a->fHeight && a->fRowLen > 0; ++r) std::memset(a->Scanline(r), Value, size_t(a->fRowLen));
  // Has to follow the allocation, because AllocateStorage resets Full to false.
  a->Full = Value == 255;
  return a;
}

TIEBitmap::~TIEBitmap() {
  try {
    FreeImage(true);
  } catch (...) {
    // A row that cannot be written back while the image goes is lost with it.
  }
}

// Depends on fWidth, fPixelFormat and RowAlign, so all three must be set before the call. The row
// length it leaves is what Scanline and the storage size are built on.
void TIEBitmap::ComputeGeometry() {
  fBitCount = IEPixelFormatBits[fPixelFormat];
  fChannelCount = IEPixelFormatChannels[fPixelFormat];
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, RowAlign);
}

// This getter and the ones below first synchronise with a framework bitmap, which may have been
// changed outside the buffer. Code that reads the fields directly skips that step and sees the
// values of the last synchronisation.
int32_t TIEBitmap::BitCount() {
  if (fLocation == ieTBitmap) SyncVclBitmap();
  return fBitCount;
}
int32_t TIEBitmap::Height() {
  if (fLocation == ieTBitmap) SyncVclBitmap();
  return fHeight;
}
int32_t TIEBitmap::Width() {
  if (fLocation == ieTBitmap) SyncVclBitmap();
  return fWidth;
}
TIEPixelFormat TIEBitmap::PixelFormat() {
  if (fLocation == ieTBitmap) SyncVclBitmap();
  return fPixelFormat;
}
int32_t TIEBitmap::RowLen() {
  if (fLocation == ieTBitmap) SyncVclBitmap();
  return fRowLen;
}
int32_t TIEBitmap::ChannelCount() {
  if (fLocation == ieTBitmap) SyncVclBitmap();
  return fChannelCount;
}
bool TIEBitmap::IsEmpty() {
  return Width() == 0 || Height() == 0 || RowLen() == 0 || BitCount() == 0;
}

// ---------------------------------------------------------------------------
// Palette

TIEColorTripleRec TIEBitmap::GetPaletteEntry(int32_t Index) {
  // An index outside the palette, or a format without one, gives a zeroed colour rather than an
  // error; SetPaletteEntry likewise ignores such an index.
  if (Index >= 0 && Index < fPaletteLength && fPalette) return fPalette[Index];
  return TIEColorTripleRec{};
}

void TIEBitmap::SetPaletteEntry(int32_t Index, const TIEColorTripleRec& Color) {
  if (Index < 0 || Index >= fPaletteLength || !fPalette) return;
  fPalette[Index] = Color;
  SyncVclPalette();
}

int32_t TIEBitmap::PaletteLength() { return fPaletteLength; }

// For a palette image the answer comes from the whole palette, including entries no pixel uses. A
// 24-bit image is scanned until its first coloured pixel. Other formats return true without their
// pixels being read.
bool TIEBitmap::IsGrayScale() {
  TIEPixelFormat pf = PixelFormat();
  if (pf == ie8p) {
    for (int32_t i = 0; i < fPaletteLength; ++i) {
      const auto& c = fPalette[i];
      if (c.rgbtRed != c.rgbtGreen || c.rgbtGreen != c.rgbtBlue) return false;
    }
    return true;
  }
  if (pf == ie24RGB) {
    TIEAccessScope read(this, iedRead);
    bool grey = true;
    for (int32_t r = 0; r < fHeight && grey; ++r) {
      auto* p = static_cast<const TIEColorTripleRec*>(Scanline(r));
      for (int32_t x = 0; x < fWidth; ++x)
        if (p[x].rgbtRed != p[x].rgbtGreen || p[x].rgbtGreen != p[x].rgbtBlue) {
          grey = false;
          break;
        }
    }
    // Scanline leaves its last row mapped in file storage, so the scan releases it before
    // returning.
    if (fLocation == ieFile) UnmapMappedRow();
    return grey;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Storage

void TIEBitmap::AllocateStorage() {
  // An empty size or no format gets no storage and is not an error: the fields keep what the
  // caller set, and a later resize can complete them.
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ieNone) return;
  // A caller's framework bitmap is reused without FreeImage: drop its old palette here.
  delete[] fPalette;
  fPalette = nullptr;
  fPaletteLength = 0;
  if (fPixelFormat == ie8p) {
    fPalette = new TIEColorTripleRec[256]();
    fPaletteLength = 256;
  }
  ComputeGeometry();
  const int64_t size = int64_t(fRowLen) * fHeight;
  // The limit overrides the requested location both ways: a smaller picture moves from file to
  // memory, a larger one from memory to file, and one of exactly MinFileSize bytes stays where it
  // was asked for. With a limit of 5,000,000, a picture of 1000 rows of 3000 bytes asked for in a
  // file ends up in memory.
  if (fLocation == ieFile && size < MinFileSize) fLocation = ieMemory;
  if (fLocation == ieMemory && size > MinFileSize) fLocation = ieFile;
  if (fLocation == ieFile) {
    // Without a file the picture falls back to memory even though it is above the limit. This is
    // why the memory branch comes after the file branch.
    if (!fFileBuffer->AllocateFile("IMG", size)) fLocation = ieMemory;
  }
  if (fLocation == ieMemory) {
    if (uint64_t(size) > uint64_t(PTRDIFF_MAX) - 64)
      throw EOutOfMemory("Image too large: " + std::to_string(fWidth) + " x " + std::to_string(fHeight));
    // The 32 spare bytes leave room to move the start up to a 32-byte boundary, a shift of at most
    // 31. An address with remainder 20 moves by 12; one already aligned moves by (32 - 0) % 32 =
    // 0.
    fRawBytes = size_t(size) + 32;
    fRawData = AllocBlock(fRawBytes, !fForOverwrite);
    uintptr_t a = reinterpret_cast<uintptr_t>(fRawData);
    fAlignedData = static_cast<uint8_t*>(fRawData) + ((32 - a % 32) % 32);
  }
  if (fLocation == ieTBitmap) AllocateVclStorage();
  Full = false;
}

// Asking for the size and format already held is a no-op that keeps the pixels, so callers cannot
// count on a cleared picture. ForceAllocate switches this shortcut off for one successful call.
void TIEBitmap::Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  if (!ForceAllocate && Width == fWidth && Height == fHeight && PixelFormat == fPixelFormat) return;
  // A format a framework bitmap cannot hold is refused before anything
  // changes: the buffer and the bitmap it wraps keep their picture.
  if (fLocation == ieTBitmap && Width > 0 && Height > 0) CheckVclFormat(PixelFormat);
  // A framework bitmap owned by someone else must survive, so only the alpha channel is dropped
  // and AllocateStorage works on the same bitmap. In the other case everything is freed.
  if (!fVclBitmapNotOwned)
    FreeImage(true);
  else
    fAlphaChannel.reset();
  fWidth = Width;
  fHeight = Height;
  fPixelFormat = PixelFormat;
  AllocateStorage();
  ForceAllocate = false;
}

// Skips the zero fill of a memory block, so the caller must write every byte it will later read.
// The flag is cleared on the exception path too; left set, it would make a later plain Allocate
// hand out unfilled memory.
void TIEBitmap::AllocateForOverwrite(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  fForOverwrite = true;
  try {
    Allocate(Width, Height, PixelFormat);
  } catch (...) {
    fForOverwrite = false;
    throw;
  }
  fForOverwrite = false;
}

void TIEBitmap::FreeMemoryBlock() {
  // Memory lent through EncapsulateMemory is only forgotten here; its owner still has to free it.
  if (!fMemoryNotOwned && fRawData && fAlignedData) FreeBlock(fRawData, fRawBytes);
  fRawData = nullptr;
  fAlignedData = nullptr;
}

// Releases whichever storage is held and zeroes the geometry, but keeps fLocation, fPixelFormat
// and RowAlign for the next allocation. With FreeAlpha false the alpha channel stays, and the
// caller must then check that its size still fits.
void TIEBitmap::FreeImage(bool FreeAlpha) {
  if (FreeAlpha) fAlphaChannel.reset();
  delete[] fPalette;
  fPalette = nullptr;
  fPaletteLength = 0;
  // Rows are views into the file buffer, so they are unmapped before the file is deallocated.
  ReleaseAllRows();
  fFileBuffer->DeAllocate();
  FreeMemoryBlock();
  DeleteOwnedVcl();
  fVclBitmap = nullptr;
  fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
  Full = false;
  fVclBitmapNotOwned = false;
  // The ownership flags are reset last because FreeMemoryBlock above decides by fMemoryNotOwned
  // whether the block may be freed.
  fMemoryNotOwned = false;
}

// ---------------------------------------------------------------------------
// Rows

void TIEBitmap::UnmapMappedRow() {
  if (fMappedRow) {
    void* block = fMappedRow;
    // Cleared before the call that may throw, so a failed unmap is not tried again on the same
    // block.
    fMappedRow = nullptr;
    fFileBuffer->Unmap(block);
  }
}

namespace vuzevavir_bitmap {
[[noreturn]] void BadRow(int32_t Row, int32_t Height) {
  throw ERangeError("Row " + std::to_string(Row) + " outside an image of " + std::to_string(std::max(Height, 0)) + " rows");
}
}  // namespace vuzevavir_bitmap

// Gives the address of a row counted from the top. In file storage the pointer lasts only until
// the next Scanline or AcquireRow call, which unmaps it; use AcquireRow to hold several rows at
// once. A row outside the image throws.
void* TIEBitmap::Scanline(int32_t Row) {
  if (Row < 0 || Row >= fHeight || fRowLen <= 0) BadRow(Row, fRowLen > 0 ? fHeight : 0);
  switch (fLocation) {
    case ieMemory:
      // The geometry may be set while no block exists, for example after an allocation that threw.
      if (!fAlignedData) BadRow(Row, 0);
      // Memory is stored bottom row first: in an image of 3 rows, row 0 starts at 2 * fRowLen and
      // row 2 at offset 0. The file case below uses Row * fRowLen instead, so the two layouts
      // cannot be copied into each other as one block.
      return fAlignedData + int64_t(fRowLen) * (fHeight - Row - 1);
    case ieFile:
      UnmapMappedRow();
      fMappedRow = fFileBuffer->Map(Access, fRowLen, int64_t(Row) * fRowLen);
      return fMappedRow;
    case ieTBitmap:
      // The framework bitmap may have been changed behind the buffer (it can
      // be shared through EncapsulateTBitmap): ask it for the row each time.
      if (!fVclBitmap || Row >= fVclBitmap->Height()) BadRow(Row, fVclBitmap ? fVclBitmap->Height() : 0);
      return fVclBitmap->ScanLine(Row);
  }
  return nullptr;
}

// In file storage each acquired row has its own mapping, which stays valid through later Scanline
// calls until ReleaseRow or ReleaseAllRows. In the other locations it is the same as Scanline and
// nothing is recorded.
void* TIEBitmap::AcquireRow(int32_t Row) {
  if (fLocation != ieFile) return Scanline(Row);
  if (Row < 0 || Row >= fHeight || fRowLen <= 0) BadRow(Row, fRowLen > 0 ? fHeight : 0);
  UnmapMappedRow();
  void* block = fFileBuffer->Map(Access, fRowLen, int64_t(Row) * fRowLen);
  fAcquiredBlocks.push_back(block);
  fAcquiredRows.push_back(Row);
  return block;
}

void TIEBitmap::ReleaseRow(int32_t Row) {
  if (fLocation != ieFile) return;
  // Releases one mapping per call, the oldest for that row. A row acquired twice is listed twice
  // and needs two releases; a row not in the list is ignored.
  for (size_t i = 0; i < fAcquiredRows.size(); ++i) {
    if (fAcquiredRows[i] == Row) {
      void* block = fAcquiredBlocks[i];
      // Both lists are indexed in step, so an entry leaves them together, and before Unmap, which
      // may throw.
      fAcquiredBlocks.erase(fAcquiredBlocks.begin() + std::ptrdiff_t(i));
      fAcquiredRows.erase(fAcquiredRows.begin() + std::ptrdiff_t(i));
      fFileBuffer->Unmap(block);
      return;
    }
  }
}

void TIEBitmap::ReleaseAllRows() {
  UnmapMappedRow();
  while (!fAcquiredBlocks.empty()) {
    void* block = fAcquiredBlocks.back();
    fAcquiredBlocks.pop_back();
    fAcquiredRows.pop_back();
    fFileBuffer->Unmap(block);
  }
}

// ---------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::AlphaChannel() {
  // Created on first use at the image's present size; an image in a framework bitmap gets its
  // plane in memory. The image owns the plane, so the pointer dies when the alpha channel is
  // removed, replaced or freed with the image.
  if (IsAlphaChannel) return nullptr;
  if (!fAlphaChannel)
    fAlphaChannel = MakeAlphaChannel(Width(), Height(), fLocation == ieTBitmap ? ieMemory : fLocation, MinFileSize);
  return fAlphaChannel.get();
}

TIEBitmap* TIEBitmap::ReplaceAlphaChannel(TIELocation Location, uint8_t Value) {
  if (IsAlphaChannel) return nullptr;
  // The old plane goes first, so that the two are never held together.
  fAlphaChannel.reset();
  fAlphaChannel = MakeAlphaChannel(Width(), Height(), Location, MinFileSize, Value);
  return fAlphaChannel.get();
}

// Blending happens only for 24-bit RGB; for other formats the alpha channel is dropped and the
// pixels stay as they are.
void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (IsAlphaChannel || !fAlphaChannel) return;
  if (Merge && PixelFormat() == ie24RGB) {
    const TIEColorTripleRec bg = IETColorToTriple(BackgroundColor);
    TIEBitmap* alpha = fAlphaChannel.get();
    TIEAccessScope read(alpha, iedRead);
    // If the sizes differ, only the common area is blended.
    const int32_t w = std::min(fWidth, alpha->fWidth);
    const int32_t h = std::min(fHeight, alpha->fHeight);
    for (int32_t r = 0; r < h; ++r) {
      const uint8_t* a = static_cast<const uint8_t*>(alpha->Scanline(r));
      auto* p = static_cast<TIEColorTripleRec*>(Scanline(r));
      for (int32_t x = 0; x < w; ++x) {
        // With alpha 128, a sample of 200 over a background of 100 gives 100 + (100 * 128 >> 8) =
        // 150. A sample of 100 over 201 gives 201 + (-101 * 128 >> 8) = 201 - 51 = 150.
        const int32_t av = a[x];
        // b + floor((c - b) * a / 256): the arithmetic shift floors negative products.
        p[x].rgbtRed = uint8_t(bg.rgbtRed + ((int32_t(p[x].rgbtRed) - bg.rgbtRed) * av >> 8));
        p[x].rgbtGreen = uint8_t(bg.rgbtGreen + ((int32_t(p[x].rgbtGreen) - bg.rgbtGreen) * av >> 8));
        p[x].rgbtBlue = uint8_t(bg.rgbtBlue + ((int32_t(p[x].rgbtBlue) - bg.rgbtBlue) * av >> 8));
      }
    }
    if (fLocation == ieFile) UnmapMappedRow();
  }
  fAlphaChannel.reset();
}

// An alpha channel of another size than the image describes nothing of it,
// and rows written into it at the image's width would overrun it: it goes
// (reading alpha afterwards gives a new, opaque one).
void TIEBitmap::DropAlphaOfOtherSize() {
  if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight)) fAlphaChannel.reset();
}

// ---------------------------------------------------------------------------
// Size

void TIEBitmap::CopyRowsFrom(TIEBitmap* Source, int32_t Rows, int32_t Bytes) {
  if (Rows <= 0 || Bytes <= 0) return;
  TIEAccessScope read(Source, iedRead), write(this, iedWrite);
  // A framework bitmap keeps 16-bit grey as 8-bit grey: each sample gives
  // its high byte (the second of the little-endian word).
  const bool narrow = Source->fPixelFormat == ie16g && fPixelFormat == ie8g;
  const int32_t samples = std::min(fWidth, Source->fWidth);
  for (int32_t r = 0; r < Rows; ++r) {
    const uint8_t* s = static_cast<const uint8_t*>(Source->Scanline(r));
    uint8_t* d = static_cast<uint8_t*>(Scanline(r));
    if (narrow)
      for (int32_t x = 0; x < samples; ++x) d[x] = s[2 * x + 1];
    else
      std::memcpy(d, s, size_t(Bytes));
  }
  if (fLocation == ieFile) UnmapMappedRow();
  if (Source->fLocation == ieFile) Source->UnmapMappedRow();
}

// Changes only fPalette, up to the shorter length. A target that may be a framework bitmap needs
// SyncVclPalette afterwards.
void TIEBitmap::CopyPaletteFrom(TIEBitmap* Source) {
  const int32_t n = std::min(fPaletteLength, Source->fPalette ? Source->fPaletteLength : 0);
  for (int32_t i = 0; i < n; ++i) fPalette[i] = Source->fPalette[i];
}

void TIEBitmap::SetWidth(int32_t NewWidth) {
  if (NewWidth == fWidth) return;
  // The alpha channel is resized first, while still attached. It then travels into temp at the new
  // size, and assigning it back gives a plane that matches the image.
  if (fAlphaChannel) fAlphaChannel->SetWidth(NewWidth);
  if (fLocation == ieMemory || fLocation == ieFile) {
    if (fPixelFormat != ieNone && fHeight > 0) {
      TIEBitmap temp;
      MoveDataTo(&temp);
      // MoveDataTo has zeroed this buffer's geometry, so the height and format have to come from
      // temp.
      Allocate(NewWidth, temp.fHeight, temp.fPixelFormat);
      CopyRowsFrom(&temp, std::min(temp.fHeight, fHeight), std::min(temp.fRowLen, fRowLen));
      CopyPaletteFrom(&temp);
      if (temp.fAlphaChannel) AlphaChannel()->Assign(temp.fAlphaChannel.get());
      Full = false;
    } else {
      // With no rows or no format there is nothing to store yet, so only the width is recorded. If
      // a format is set, a following SetHeight finds a positive width and allocates the picture.
      fWidth = NewWidth;
    }
  } else {
    ResizeVcl(NewWidth, fHeight);
  }
}

void TIEBitmap::SetHeight(int32_t NewHeight) {
  if (NewHeight == fHeight) return;
  if (fAlphaChannel) fAlphaChannel->SetHeight(NewHeight);
  if (fLocation == ieMemory || fLocation == ieFile) {
    if (fPixelFormat != ieNone && fWidth > 0) {
      TIEBitmap temp;
      MoveDataTo(&temp);
      Allocate(temp.fWidth, NewHeight, temp.fPixelFormat);
      // A plain reallocation would not do: memory is bottom-up, so growing from 2 rows to 3 moves
      // row 0 from offset fRowLen to 2 * fRowLen.
      CopyRowsFrom(&temp, std::min(temp.fHeight, fHeight), std::min(temp.fRowLen, fRowLen));
      CopyPaletteFrom(&temp);
      if (temp.fAlphaChannel) AlphaChannel()->Assign(temp.fAlphaChannel.get());
      Full = false;
    } else {
      fHeight = NewHeight;
    }
  } else {
    ResizeVcl(fWidth, NewHeight);
  }
}

// ---------------------------------------------------------------------------
// Moving storage

void TIEBitmap::MoveDataTo(TIEBitmap* Dest) {
  if (Dest == this) return;
  Dest->FreeImage(true);
  Dest->fWidth = fWidth;
  Dest->fHeight = fHeight;
  Dest->fBitCount = fBitCount;
  Dest->fChannelCount = fChannelCount;
  Dest->fMappedRow = fMappedRow;
  Dest->fRowLen = fRowLen;
  Dest->fPixelFormat = fPixelFormat;
  Dest->fPalette = fPalette;
  Dest->fPaletteLength = fPaletteLength;
  Dest->fAlphaChannel = std::move(fAlphaChannel);
  Dest->IsAlphaChannel = IsAlphaChannel;
  Dest->fAlignedData = fAlignedData;
  Dest->fRawData = fRawData;
  Dest->fRawBytes = fRawBytes;
  Dest->fVclBitmap = fVclBitmap;
  Dest->fLocation = fLocation;
  Dest->Full = Full;
  Dest->fVclBitmapNotOwned = fVclBitmapNotOwned;
  Dest->fMemoryNotOwned = fMemoryNotOwned;
  // The file buffer and the rows mapped from it move together, since a block must be unmapped by
  // the buffer that mapped it.
  Dest->fFileBuffer = std::move(fFileBuffer);
  Dest->fAcquiredBlocks = std::move(fAcquiredBlocks);
  Dest->fAcquiredRows = std::move(fAcquiredRows);
  Dest->BWConversion = BWConversion;
  Dest->RowAlign = RowAlign;
  Dest->Allocator = Allocator;

  fWidth = fHeight = fBitCount = fChannelCount = fRowLen = 0;
  fPixelFormat = ieNone;
  fMappedRow = nullptr;
  fPalette = nullptr;
  fPaletteLength = 0;
  fAlphaChannel.reset();
  fAlignedData = nullptr;
  fRawData = nullptr;
  fVclBitmap = nullptr;
  fAcquiredBlocks.clear();
  fAcquiredRows.clear();
  // FreeImage and the row methods use fFileBuffer without a null test, so the moved one is
  // replaced at once.
  fFileBuffer = std::make_unique<TIEFileBuffer>();
  Full = false;
  fVclBitmapNotOwned = false;
  fMemoryNotOwned = false;
  ForceAllocate = true;
}

// Rebuilds the picture in the new location. AllocateStorage still applies MinFileSize, so a small
// picture sent to a file, or a large one sent to memory, may not end up where it was asked to go.
void TIEBitmap::SetLocation(TIELocation NewLocation) {
  if (NewLocation == fLocation) return;
  ForceAllocate = true;
  TIEBitmap temp;
  const TIELocation oldLocation = fLocation;
  const bool wasAlpha = IsAlphaChannel;
  // The old storage stays alive in temp until the copy is done, so old and new exist side by side
  // for a while, and a refused allocation can be undone.
  MoveDataTo(&temp);
  IsAlphaChannel = wasAlpha;
  fLocation = NewLocation;
  try {
    // Every row is copied whole below, so a framework bitmap is not
    // whitened and zeroed first; 16-bit grey, narrowed there to 8 bits
    // sample by sample, keeps the zero fill.
    if (NewLocation == ieTBitmap && temp.fPixelFormat != ie16g)
      AllocateForOverwrite(temp.fWidth, temp.fHeight, temp.fPixelFormat);
    else
      Allocate(temp.fWidth, temp.fHeight, temp.fPixelFormat);
  } catch (...) {
    // The storage the new location refused goes back where it was.
    FreeImage(true);
    temp.MoveDataTo(this);
    fLocation = oldLocation;
    throw;
  }
  CopyRowsFrom(&temp, std::min(temp.fHeight, fHeight), std::min(temp.fRowLen, fRowLen));
  CopyPaletteFrom(&temp);
  SyncVclPalette();
  IsAlphaChannel = temp.IsAlphaChannel;
  fAlphaChannel = std::move(temp.fAlphaChannel);
  // The plane follows the image between memory and file, but stays where it is when the image
  // enters a framework bitmap.
  if (fAlphaChannel && NewLocation != ieTBitmap) fAlphaChannel->SetLocation(NewLocation);
}

// ---------------------------------------------------------------------------
// Copies

void TIEBitmap::CopyImageFrom(TIEBitmap* Source, bool CopyAll) {
  // CopyAll: Assign (Full and RowAlign copied, alpha channel freed);
  // otherwise CopyFromTIEBitmap (alpha channel and row alignment kept).
  if (fLocation == ieTBitmap) {
    PrepareVclFor(Source);
    if (CopyAll) RowAlign = Source->RowAlign;
  } else {
    FreeImage(CopyAll);
    // Read through the getters so that a source in a framework bitmap is synchronised first. The
    // target keeps its own location, subject to the limit, rather than taking the source's.
    fWidth = Source->Width();
    fHeight = Source->Height();
    fPixelFormat = Source->PixelFormat();
    // Must come before AllocateStorage, which computes the row length from it.
    if (CopyAll) RowAlign = Source->RowAlign;
    AllocateStorage();
  }
  DropAlphaOfOtherSize();
  // Two files with equal row length have the same layout and are copied as one block; rows are
  // released first so that none is still mapped during the copy. Other pairs go row by row.
  if (fLocation == ieFile && Source->fLocation == ieFile && fRowLen == Source->fRowLen && Source->fFileBuffer->HasFile() &&
      fFileBuffer->HasFile()) {
    ReleaseAllRows();
    Source->ReleaseAllRows();
    Source->fFileBuffer->CopyTo(fFileBuffer.get(), int64_t(fRowLen) * fHeight, 0);
  } else {
    CopyRowsFrom(Source, std::min(fHeight, Source->fHeight), std::min(fRowLen, Source->fRowLen));
  }
}

void TIEBitmap::Assign(TObject* Source) {
  if (Source == this || Source == nullptr) return;
  ForceAllocate = true;
  if (auto* src = dynamic_cast<TIEBitmap*>(Source)) {
    // An empty source leaves a framework bitmap target untouched; in the other locations the
    // target becomes empty as well.
    if (fLocation == ieTBitmap && src->IsEmpty()) return;
    CopyImageFrom(src, true);
    // Set after the copy, because allocating storage clears Full.
    Full = src->Full;
    if (!IsAlphaChannel) {
      if (src->fAlphaChannel)
        AlphaChannel()->Assign(src->fAlphaChannel.get());
      else
        RemoveAlphaChannel(false, 0);
    }
    CopyPaletteFrom(src);
    SyncVclPalette();
    BWConversion = src->BWConversion;
  } else if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    CopyFromTBitmap(bmp);
  }
}

// Copies pixels and palette only: this image's alpha channel stays if the size is unchanged, and
// RowAlign and BWConversion are kept. An empty source is ignored.
void TIEBitmap::CopyFromTIEBitmap(TIEBitmap* Source) {
  if (Source == nullptr || Source == this || Source->IsEmpty()) return;
  ForceAllocate = true;
  CopyImageFrom(Source, false);
  Full = false;
  CopyPaletteFrom(Source);
  SyncVclPalette();
}

// Wraps the caller's memory without copying it, so Data must outlive its use here. It must hold
// the rows bottom first, each as long as RowAlign makes it, so RowAlign has to be set beforehand.
// MinFileSize plays no part. A null Data leaves the image freed or unchanged, depending on
// FreeFirst.
void TIEBitmap::EncapsulateMemory(void* Data, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, bool FreeFirst) {
  if (FreeFirst) FreeImage(true);
  if (!Data) return;
  ReleaseAllRows();
  fFileBuffer->DeAllocate();
  // Has to run before fMemoryNotOwned is set below; otherwise a block this buffer owns would be
  // taken for a borrowed one and never freed.
  FreeMemoryBlock();
  fWidth = Width;
  fHeight = Height;
  fPixelFormat = PixelFormat;
  ComputeGeometry();
  fLocation = ieMemory;
  fMemoryNotOwned = true;
  fAlignedData = static_cast<uint8_t*>(Data);
  fRawData = Data;
  DropAlphaOfOtherSize();
}
