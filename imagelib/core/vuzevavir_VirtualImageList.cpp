// Many images in one temporary file: each image is one block of the file,
// its rows bottom row first, followed (with alpha) by the alpha channel's
// full flag and its rows. At most MaxMapped blocks are in memory at once.
#include <algorithm>
#include <cstring>

#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/SysUtils.h"

// Keeps a list of pictures in a temporary file and maps their blocks into memory on demand. The
// record holds a picture's place in the file, its format and, while it is mapped, the address of
// its block. AllocImage makes a record, AllocBlock finds it room, and MapImage brings the block
// in, pushing out the one unused longest when the limit is reached. Bitmaps handed out by
// GetBitmap are separate copies, counted in fCheckedOut and stored again through CopyFromBitmap
// when released with changes. fKnown holds the addresses of live records, and Checked tests a
// caller's pointer against it before the record is read.
struct TIEVirtualImage {
  // Offset of the block in the file. It is kept while the block is unmapped, so that MapImage can
  // bring the same bytes back.
  int64_t Position = 0;
  int64_t DataSize = 0;
  // Zero for a picture without width or height. MapImage then leaves Data null, which the callers
  // take as nothing to read or write.
  int64_t BlockSize = 0;
  // Non-null while the image stands in fMapped. UnmapAll relies on this: ReleaseBlock returns
  // early on a null Data, and the entry would stay in fMapped.
  uint8_t* Data = nullptr;
  bool CheckedOut = false;
  // AllocBlock sets the original size to the stored size, and the setters may change it
  // afterwards. The layout of the block depends on Width and Height, not on these two.
  int32_t OriginalWidth = 0;
  int32_t OriginalHeight = 0;
  bool HasAlpha = false;
  TIEDataAccess Access = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;
  TIEPixelFormat PixelFormat = ieNone;
  // The palette of an ie8p image travels with its record: the block holds
  // the indexes only.
  std::vector<TIEColorTripleRec> Palette;
};

namespace vuzevavir_virtualimagelist {

constexpr int64_t kInitialSize = 262144;
constexpr TColor kWhite = 0xFFFFFF;

int64_t RowBytes(int32_t Width, int32_t BitCount) { return IEBitmapRowLen(Width, BitCount, 32); }
int64_t AlphaRowBytes(int32_t Width) { return IEBitmapRowLen(Width, 8, 32); }

int64_t BlockBytes(int32_t Width, int32_t Height, int32_t BitCount, bool HasAlpha) {
  // An empty picture needs no block, not even the byte of the alpha flag.
  if (Width <= 0 || Height <= 0) return 0;
  int64_t size = int64_t(Height) * RowBytes(Width, BitCount);
  // The extra byte is the alpha flag between the two sets of rows. With 10 pixel rows of 16 bytes
  // and alpha rows of 8 bytes, the block takes 160 + 80 + 1 = 241 bytes.
  if (HasAlpha) size += int64_t(Height) * AlphaRowBytes(Width) + 1;
  return size;
}

std::vector<TIEColorTripleRec> PaletteOf(TIEBaseBitmap* Bitmap) {
  std::vector<TIEColorTripleRec> palette;
  if (Bitmap->PixelFormat() != ie8p) return palette;
  int32_t n = std::min<int32_t>(Bitmap->PaletteLength(), 256);
  // The result has 256 entries even if the bitmap's palette is shorter; the rest keep their
  // default value. Other pixel formats give an empty vector.
  palette.resize(256);
  for (int32_t i = 0; i < n; ++i) palette[size_t(i)] = Bitmap->GetPaletteEntry(i);
  return palette;
}

// Rows of Bitmap into a block, row Height - 1 first.
uint8_t* PutRows(uint8_t* Out, TIEBaseBitmap* Bitmap, int32_t Height, int64_t RowLen) {
  TIEAccessScope scope(Bitmap, iedRead);
  // The bitmap's rows may be longer or shorter than those of the block, so the shorter length is
  // copied and the block's own length sets the step.
  int64_t n = std::min<int64_t>(RowLen, Bitmap->RowLen());
  for (int32_t y = Height - 1; y >= 0; --y) {
    std::memcpy(Out, Bitmap->Scanline(y), size_t(n));
    // The tail is cleared because a block may lie where another picture was stored before.
    if (n < RowLen) std::memset(Out + n, 0, size_t(RowLen - n));
    Out += RowLen;
  }
  // This is the byte after the last row, where WriteBitmap puts the alpha flag.
  return Out;
}

const uint8_t* GetRows(const uint8_t* In, TIEBaseBitmap* Bitmap, int32_t Height, int64_t RowLen) {
  TIEAccessScope scope(Bitmap, iedWrite);
  int64_t n = std::min<int64_t>(RowLen, Bitmap->RowLen());
  for (int32_t y = Height - 1; y >= 0; --y) {
    std::memcpy(Bitmap->Scanline(y), In, size_t(n));
    // The step is the block's row length even when fewer bytes were copied, so the returned
    // pointer lands on the alpha flag, if the block has one.
    In += RowLen;
  }
  return In;
}

}  // namespace vuzevavir_virtualimagelist

using namespace vuzevavir_virtualimagelist;

TIEVirtualImageList::TIEVirtualImageList(const std::string& Name)
    : fFileBuffer(std::make_unique<TIEFileBuffer>()), fFileSize(kInitialSize), fGrowthStep(kInitialSize), fName(Name) {
  // The buffer is new and has no file yet, so this takes the branch of Reset that creates one.
  Reset();
}

TIEVirtualImageList::~TIEVirtualImageList() {
  try {
    Clear();
  } catch (...) {
    // Blocks that cannot be written back while the list goes are lost with it.
  }
}

TIEVirtualImage* TIEVirtualImageList::Checked(TIEVirtualImage* Image) const {
  // The pointer is looked up by its value and not followed, so a pointer to a deleted record is
  // refused here without being read.
  if (!Image || !fKnown.count(Image)) throw EInvalidOperation("The image does not belong to the image list " + fName);
  return Image;
}

const TIEVirtualImage* TIEVirtualImageList::Checked(const TIEVirtualImage* Image) const {
  if (!Image || !fKnown.count(Image)) throw EInvalidOperation("The image does not belong to the image list " + fName);
  return Image;
}

void TIEVirtualImageList::Reset() {
  fFreeBlocks.clear();
  if (fFileBuffer->HasFile()) {
    // Mapped blocks are written back before the file changes its size. Their records stay in the
    // list and are mapped again when next needed.
    UnmapAll();
    fFileBuffer->SetFileSize(fFileSize);
  } else {
    // Without a file no stored position means anything, so the records go too and the list starts
    // empty.
    Clear();
    if (!fFileBuffer->AllocateFile(fName, fFileSize))
      throw EInOutError("Unable to create the temporary file of the image list " + fName);
  }
}

void TIEVirtualImageList::Clear() {
  while (!fImages.empty()) DeleteAt(0);
  fMapped.clear();
  fMappedCount = 0;
  fFreeBlocks.clear();
  fCheckedOut.clear();
  fFileBuffer->DeAllocate();
  fCursor = 0;
}

void TIEVirtualImageList::DeleteAt(int32_t Index) {
  if (Index < 0 || Index >= ImageCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  TIEVirtualImage* image = fImages[size_t(Index)].get();
  // The list owns the checked-out copy, so a pointer that GetBitmap gave out for this image is
  // dead after the erase, whatever its reference count.
  int32_t c = IndexOfCheckedOut(image);
  if (c >= 0) fCheckedOut.erase(fCheckedOut.begin() + c);
  // The image goes: its block is let go without being written back.
  ReleaseBlock(image, false);
  // The address leaves fKnown before the record is destroyed, so Checked refuses it from here on.
  fKnown.erase(image);
  fImages.erase(fImages.begin() + Index);
}

void TIEVirtualImageList::DeleteImage(TIEVirtualImage* Image) {
  Checked(Image);
  // The position and size are noted before DeleteAt destroys the record that holds them.
  // AllocBlock can then give the space to a new image.
  if (Image->BlockSize > 0) fFreeBlocks.push_back(TFreeBlock{Image->Position, Image->BlockSize});
  DeleteAt(IndexOf(Image));
  // With the last image gone the file shrinks to one growth step and filling starts again at 0.
  // Reset also forgets the free blocks, which would otherwise overlap the space handed out from
  // the cursor.
  if (fImages.empty()) {
    fFileSize = fGrowthStep;
    fCursor = 0;
    Reset();
  }
}

void TIEVirtualImageList::MapImage(TIEVirtualImage* Image, TIEDataAccess Access) {
  Checked(Image);
  // A block in memory holds the image whatever its access (a block to be
  // written holds what the file will): it stays, with the access added,
  // rather than being written back and read again.
  if (Image->Data && (Image->Access & Access) != Access) {
    // The new access is added to the old one, so a block that was open for writing stays so.
    fFileBuffer->AddAccess(Image->Data, Access);
    Image->Access |= Access;
  }
  if (!Image->Data) {
    if (Image->BlockSize <= 0) return;  // an empty picture has no block
    while (fMappedCount + 1 > fMaxMapped && !fMapped.empty()) UnmapOldest();
    // Room is made before mapping, so the count does not pass fMaxMapped: with a limit of 2 and
    // two blocks mapped, one goes first. With a limit of 0 the loop ends on the empty list and
    // this one block is still mapped.
    Image->Data = static_cast<uint8_t*>(fFileBuffer->Map(Access, Image->BlockSize, Image->Position));
    if (Image->Data) {
      ++fMappedCount;
      fMapped.push_back(Image);
    }
    Image->Access = Access;
  } else {
    auto it = std::find(fMapped.begin(), fMapped.end(), Image);
    // Moves the image to the end, which keeps fMapped ordered from least to most recently used.
    // Touching A in A, B, C gives B, C, A, and B is the next to go.
    if (it != fMapped.end()) std::rotate(it, it + 1, fMapped.end());
  }
}

void TIEVirtualImageList::UnmapImage(TIEVirtualImage* Image) { ReleaseBlock(Checked(Image), true); }

void TIEVirtualImageList::ReleaseBlock(TIEVirtualImage* Image, bool WriteBack) {
  if (!Image->Data) return;
  void* data = Image->Data;
  // The record and the list are brought up to date before the file buffer is called, so an
  // exception from there does not leave a record pointing at a released block.
  Image->Data = nullptr;
  auto it = std::find(fMapped.begin(), fMapped.end(), Image);
  if (it != fMapped.end()) {
    fMapped.erase(it);
    --fMappedCount;
  }
  if (WriteBack)
    fFileBuffer->Unmap(data);
  else
    fFileBuffer->Discard(data);
}

void TIEVirtualImageList::UnmapOldest() {
  if (!fMapped.empty()) UnmapImage(fMapped.front());
}

void TIEVirtualImageList::UnmapAll() {
  while (!fMapped.empty()) UnmapImage(fMapped.front());
}

TIEVirtualImage* TIEVirtualImageList::AllocImage(int32_t Width, int32_t Height, int32_t BitCount,
                                                 TIEPixelFormat PixelFormat, bool HasAlpha) {
  auto record = std::make_unique<TIEVirtualImage>();
  TIEVirtualImage* image = record.get();
  // AllocBlock and MapImage both go through Checked, so the address has to be known before the
  // record joins fImages. The handler takes it out again if no block can be had.
  fKnown.insert(image);
  try {
    AllocBlock(image, Width, Height, BitCount, PixelFormat, HasAlpha);
  } catch (...) {
    fKnown.erase(image);
    throw;
  }
  fImages.push_back(std::move(record));
  return image;
}

void TIEVirtualImageList::AllocBlock(TIEVirtualImage* Image, int32_t Width, int32_t Height, int32_t BitCount,
                                     TIEPixelFormat PixelFormat, bool HasAlpha) {
  Checked(Image);
  if (Width < 0 || Height < 0 || (Width > 0 && Height > 0 && BitCount <= 0))
    throw EInvalidOperation("Invalid image size " + std::to_string(Width) + "x" + std::to_string(Height) + "x" +
                            std::to_string(BitCount) + " for the image list " + fName);
  // The old block is written back and leaves fMapped before the record gets a new position and
  // size.
  if (Image->Data) UnmapImage(Image);
  int64_t size = BlockBytes(Width, Height, BitCount, HasAlpha);
  int64_t position = fCursor;
  bool fresh = false;
  if (size > 0) {
    // The first freed block that is large enough is taken, and its entry is removed whole.
    auto it = std::find_if(fFreeBlocks.begin(), fFreeBlocks.end(), [&](const TFreeBlock& b) { return b.Size >= size; });
    if (it != fFreeBlocks.end()) {
      position = it->Position;
      fFreeBlocks.erase(it);
    } else {
      // The growth step is raised to at least the size of the block, so one step is enough below.
      // For a block of 300000 bytes after one of 100000, the step becomes 400000.
      if (size > fGrowthStep) fGrowthStep = size + fLastBlockSize;
      fLastBlockSize = size;
      if (fCursor + size > fFileSize) {
        fFileSize += fGrowthStep;
        Reset();
      }
      // Read again because Reset may have set the cursor back to 0.
      position = fCursor;
      fresh = true;
    }
  }
  Image->Position = position;
  Image->DataSize = size;
  Image->BlockSize = size;
  Image->Data = nullptr;
  Image->CheckedOut = false;
  Image->OriginalWidth = Width;
  Image->OriginalHeight = Height;
  Image->HasAlpha = HasAlpha;
  Image->Access = iedWrite;
  Image->Width = Width;
  Image->Height = Height;
  Image->BitCount = BitCount;
  Image->PixelFormat = PixelFormat;
  Image->Palette.clear();
  if (PixelFormat == ie8p) Image->Palette.resize(256);
  MapImage(Image, iedWrite);
  // The cursor moves only after MapImage has returned. If that throws, the space at the end is
  // still free for the next image.
  if (fresh) fCursor += size;
}

void TIEVirtualImageList::WriteBitmap(TIEVirtualImage* Image, TIEBitmap* Bitmap) {
  // Expects the block to be mapped for writing already and laid out for the bitmap's size and
  // format; AllocBlock and CopyFromBitmap see to that.
  uint8_t* out = Image->Data;
  if (!out) return;
  out = PutRows(out, Bitmap, Image->Height, RowBytes(Image->Width, Image->BitCount));
  if (Image->HasAlpha) {
    TIEBitmap* alpha = Bitmap->AlphaChannel();
    *out++ = alpha->Full ? 1 : 0;
    PutRows(out, alpha, Image->Height, AlphaRowBytes(Image->Width));
  }
  Image->Palette = PaletteOf(Bitmap);
}

TIEVirtualImage* TIEVirtualImageList::AddBitmap(TIEBaseBitmap* Bitmap) {
  if (!Bitmap) throw EInvalidPointer("No picture to add to the image list " + fName);
  // Alpha can be asked for only through TIEBitmap, so another kind of bitmap is stored without it.
  auto* ie = dynamic_cast<TIEBitmap*>(Bitmap);
  bool hasAlpha = ie && ie->HasAlphaChannel();
  TIEVirtualImage* image =
      AllocImage(Bitmap->Width(), Bitmap->Height(), Bitmap->BitCount(), Bitmap->PixelFormat(), hasAlpha);
  if (!image->Data) return image;
  if (ie) {
    WriteBitmap(image, ie);
  } else {
    PutRows(image->Data, Bitmap, image->Height, RowBytes(image->Width, image->BitCount));
    image->Palette = PaletteOf(Bitmap);
  }
  return image;
}

void TIEVirtualImageList::CopyToBitmap(TIEVirtualImage* Image, TIEBitmap* Bitmap) {
  if (!Bitmap) throw EInvalidPointer("No picture to copy into from the image list " + fName);
  MapImage(Image, iedRead);
  // An empty image leaves the caller's bitmap as it was.
  if (!Image->Data) return;
  if (Bitmap->PixelFormat() != Image->PixelFormat || Bitmap->Width() != Image->Width ||
      Bitmap->Height() != Image->Height)
    Bitmap->Allocate(Image->Width, Image->Height, Image->PixelFormat);
  const uint8_t* in = GetRows(Image->Data, Bitmap, Image->Height, RowBytes(Image->Width, Image->BitCount));
  if (Image->PixelFormat == ie8p && !Image->Palette.empty()) {
    int32_t n = std::min<int32_t>(Bitmap->PaletteLength(), int32_t(Image->Palette.size()));
    for (int32_t i = 0; i < n; ++i) Bitmap->SetPaletteEntry(i, Image->Palette[size_t(i)]);
  }
  // GetRows has left the pointer on the alpha flag. HasAlpha is tested first, because without
  // alpha the block ends there and the byte is not part of it.
  if (!Image->HasAlpha || *in != 0) {
    Bitmap->RemoveAlphaChannel(false, kWhite);
  } else {
    TIEBitmap* alpha = Bitmap->AlphaChannel();
    alpha->Full = false;
    GetRows(in + 1, alpha, Image->Height, AlphaRowBytes(Image->Width));
  }
}

void TIEVirtualImageList::CopyFromBitmap(TIEVirtualImage* Image, TIEBitmap* Bitmap) {
  if (!Bitmap) throw EInvalidPointer("No picture to store in the image list " + fName);
  MapImage(Image, iedRead | iedWrite);
  if (!Image->Data) return;
  // Any change of the stored format (size, pixel format, alpha) needs a block
  // of the new layout; two formats of one bit count (ie8g, ie8p) differ too.
  if (Bitmap->Width() != Image->Width || Bitmap->Height() != Image->Height ||
      Bitmap->PixelFormat() != Image->PixelFormat || Bitmap->BitCount() != Image->BitCount ||
      Bitmap->HasAlphaChannel() != Image->HasAlpha) {
    UnmapImage(Image);
    // AllocBlock clears CheckedOut, but the caller may still hold the bitmap that is being saved,
    // so the mark is kept across the call.
    bool checkedOut = Image->CheckedOut;
    AllocBlock(Image, Bitmap->Width(), Bitmap->Height(), Bitmap->BitCount(), Bitmap->PixelFormat(),
               Bitmap->HasAlphaChannel());
    Image->CheckedOut = checkedOut;
  }
  WriteBitmap(Image, Bitmap);
}

int32_t TIEVirtualImageList::IndexOfCheckedOut(TIEVirtualImage* Image) const {
  for (size_t i = 0; i < fCheckedOut.size(); ++i)
    if (fCheckedOut[i].Image == Image) return int32_t(i);
  return -1;
}

TIEBitmap* TIEVirtualImageList::GetBitmap(TIEVirtualImage* Image) {
  MapImage(Image, iedRead);
  if (!Image->Data) return nullptr;
  int32_t c = IndexOfCheckedOut(Image);
  TIEBitmap* bitmap;
  if (c < 0) {
    auto owned = std::make_unique<TIEBitmap>();
    bitmap = owned.get();
    CopyToBitmap(Image, bitmap);
    // The entry is made after the copy has succeeded, so a failed copy leaves no entry behind.
    // Further calls share this bitmap and raise its count.
    fCheckedOut.push_back(TCheckedOut{Image, std::move(owned), 1});
  } else {
    ++fCheckedOut[size_t(c)].RefCount;
    bitmap = fCheckedOut[size_t(c)].Bitmap.get();
  }
  Image->CheckedOut = true;
  return bitmap;
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* Bitmap, bool SaveChanges) {
  if (!Bitmap) return;
  // The bitmap is used before it is looked up, so it must still exist, even if it turns out not to
  // belong to this list.
  if (Bitmap->Location() == ieTBitmap) Bitmap->SyncVclBitmap();
  auto it = std::find_if(fCheckedOut.begin(), fCheckedOut.end(),
                         [&](const TCheckedOut& c) { return c.Bitmap.get() == Bitmap; });
  if (it == fCheckedOut.end()) return;
  TIEVirtualImage* image = it->Image;
  --it->RefCount;
  // Changes are stored at this release even if other references remain. The iterator is used again
  // below, so CopyFromBitmap must not add or remove entries of fCheckedOut.
  if (SaveChanges) CopyFromBitmap(image, Bitmap);
  if (it->RefCount <= 0) {
    image->CheckedOut = false;
    fCheckedOut.erase(it);
  }
}

void TIEVirtualImageList::ReleaseImageBitmap(TIEVirtualImage* Image, bool SaveChanges) {
  int32_t c = IndexOfCheckedOut(Checked(Image));
  if (c >= 0) ReleaseBitmap(fCheckedOut[size_t(c)].Bitmap.get(), SaveChanges);
}

int32_t TIEVirtualImageList::ImageWidth(TIEVirtualImage* Image) {
  // The holder of a checked-out bitmap may have resized it, and the record learns of that only
  // when it is saved. So the bitmap answers first here and in the three methods that follow.
  int32_t c = IndexOfCheckedOut(Checked(Image));
  return c >= 0 ? fCheckedOut[size_t(c)].Bitmap->Width() : Image->Width;
}

int32_t TIEVirtualImageList::ImageHeight(TIEVirtualImage* Image) {
  int32_t c = IndexOfCheckedOut(Checked(Image));
  return c >= 0 ? fCheckedOut[size_t(c)].Bitmap->Height() : Image->Height;
}

int32_t TIEVirtualImageList::ImageBitCount(TIEVirtualImage* Image) {
  int32_t c = IndexOfCheckedOut(Checked(Image));
  return c >= 0 ? fCheckedOut[size_t(c)].Bitmap->BitCount() : Image->BitCount;
}

TIEPixelFormat TIEVirtualImageList::ImagePixelFormat(TIEVirtualImage* Image) {
  int32_t c = IndexOfCheckedOut(Checked(Image));
  return c >= 0 ? fCheckedOut[size_t(c)].Bitmap->PixelFormat() : Image->PixelFormat;
}

int32_t TIEVirtualImageList::GetImageOriginalWidth(TIEVirtualImage* Image) const {
  return Checked(Image)->OriginalWidth;
}

int32_t TIEVirtualImageList::GetImageOriginalHeight(TIEVirtualImage* Image) const {
  return Checked(Image)->OriginalHeight;
}

void TIEVirtualImageList::SetImageOriginalWidth(TIEVirtualImage* Image, int32_t Value) {
  Checked(Image)->OriginalWidth = Value;
}

void TIEVirtualImageList::SetImageOriginalHeight(TIEVirtualImage* Image, int32_t Value) {
  Checked(Image)->OriginalHeight = Value;
}

void* TIEVirtualImageList::GetImageBits(TIEVirtualImage* Image) {
  int32_t c = IndexOfCheckedOut(Checked(Image));
  if (c >= 0) {
    TIEBitmap* b = fCheckedOut[size_t(c)].Bitmap.get();
    // The last row is returned because a mapped block also begins with it, so both cases point at
    // the bottom row.
    return b->Height() > 0 ? b->Scanline(b->Height() - 1) : nullptr;
  }
  // The address holds only until the block is unmapped, which mapping other images can cause.
  MapImage(Image, iedRead);
  return Image->Data;
}

void* TIEVirtualImageList::GetAlphaBits(TIEVirtualImage* Image) {
  if (!Checked(Image)->HasAlpha) return nullptr;
  int32_t c = IndexOfCheckedOut(Image);
  if (c >= 0) {
    TIEBitmap* b = fCheckedOut[size_t(c)].Bitmap.get();
    if (!b->HasAlphaChannel() || b->Height() <= 0) return nullptr;
    return b->AlphaChannel()->Scanline(b->Height() - 1);
  }
  MapImage(Image, iedRead);
  if (!Image->Data) return nullptr;
  // The flag follows the pixel rows: with 10 rows of 16 bytes it is byte 160 and the alpha rows
  // begin at 161. A full channel gives null, as if there were no alpha.
  uint8_t* flag = Image->Data + int64_t(Image->Height) * RowBytes(Image->Width, Image->BitCount);
  return *flag == 0 ? flag + 1 : nullptr;
}

const std::vector<TIEColorTripleRec>& TIEVirtualImageList::ImagePalette(TIEVirtualImage* Image) const {
  return Checked(Image)->Palette;
}

TIEVirtualImage* TIEVirtualImageList::Images(int32_t Index) const {
  if (Index < 0 || Index >= ImageCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return fImages[size_t(Index)].get();
}

int32_t TIEVirtualImageList::IndexOf(const TIEVirtualImage* Image) const {
  for (size_t i = 0; i < fImages.size(); ++i)
    if (fImages[i].get() == Image) return int32_t(i);
  return -1;
}

bool TIEVirtualImageList::IsMapped(const TIEVirtualImage* Image) const { return Checked(Image)->Data != nullptr; }

int64_t TIEVirtualImageList::ImagePosition(const TIEVirtualImage* Image) const { return Checked(Image)->Position; }

int64_t TIEVirtualImageList::ImageDataSize(const TIEVirtualImage* Image) const { return Checked(Image)->DataSize; }

bool TIEVirtualImageList::ImageCheckedOut(const TIEVirtualImage* Image) const { return Checked(Image)->CheckedOut; }
