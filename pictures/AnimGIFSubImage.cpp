// AnimGIF: frames (image descriptor, local colour map, pixel indices and the
// extensions in front), their reading and writing, the frame list and the
// trailer; the frame's bitmap and mask, and drawing it.
#include <algorithm>
#include <cstring>

#include "pictures/AnimGIF.h"
#include "pictures/AnimGIFColor.h"
#include "platform/vcl/GifLimits.h"
#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

// Keeps a frame's bounds, indices, colour map and extensions consistent, and moves them between
// streams, other frames and graphics. FData holds FWidth * FHeight bytes, top row first and
// without padding, so a change of size goes through a new allocation, while FBitmap and the mask
// are caches derived from it. Loading reads extensions, descriptor, colour table and image data in
// that order, checking sizes before allocating, and saving writes the same order. TGIFImageList
// repeats this per frame and leaves the stream at the trailer byte for TGIFTrailer.
TGIFSubImage::TGIFSubImage(TGIFImage* AImage)
    : TGIFItem(AImage),
      FColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensions(std::make_unique<TGIFExtensionList>(this)) {}

TGIFSubImage::~TGIFSubImage() {
  // Leaves the picture's list first, so the list does not keep a pointer to a dead frame.
  // ClearSubImage still uses FExtensions and must run before the reset; it also deletes the mask
  // handle.
  if (FImage) FImage->Images()->Remove(this);
  ClearSubImage();
  FExtensions.reset();
  if (FLocalPalette) DeleteObject(FLocalPalette);
}

// Empties the frame but keeps FLeft, FTop, FPacked and FLocalPalette. FGCE refers to an extension
// of the list cleared here, so it has to be reset along with it.
void TGIFSubImage::ClearSubImage() {
  FExtensions->Clear();
  FColorMap->Clear();
  FreePixelData();
  FHeight = 0;
  FWidth = 0;
  FTransparent = false;
  FGCE = nullptr;
  FIncomplete = false;
  FDescribedWidth = 0;
  FDescribedHeight = 0;
  FreeSubImageBitmap();
  DropMask();
}

bool TGIFSubImage::SubImageEmpty() const { return !FData || FDataSize == 0 || FWidth == 0 || FHeight == 0; }

int32_t TGIFSubImage::GetBoundsValue(int32_t Index) const {
  switch (Index) {
    case 1: return FLeft;
    case 2: return FTop;
    case 3: return FWidth;
    case 4: return FHeight;
    default: return 0;
  }
}

// An index outside 1 to 4 is ignored. The other three values are passed on unchanged, so
// ChangeBounds applies its limits and reallocation to a single edit as well.
void TGIFSubImage::SetBoundsValue(int32_t Index, int32_t Value) {
  int32_t v[4] = {FLeft, FTop, FWidth, FHeight};
  if (Index < 1 || Index > 4) return;
  v[Index - 1] = Value;
  ChangeBounds(v[0], v[1], v[2], v[3]);
}

namespace animgif_subimage {

// Refuses a frame the picture could not hold: above the pixel limit, or
// reaching past the 16-bit logical screen.
void CheckFrameSize(int64_t Left, int64_t Top, int64_t Width, int64_t Height) {
  // The 64-bit parameters matter: 65535 * 65535 is 4294836225, too large for int32_t. A width or
  // height of 0 passes.
  if (Width * Height > GIFMaxPixels || Left + Width > 65535 || Top + Height > 65535)
    RaiseGIFError("Invalid image dimensions");
}

}  // namespace animgif_subimage

using namespace animgif_subimage;

// Both checks come before the first assignment, so a refused change leaves the frame as it was. A
// move keeps the pixels; a new size discards them together with the bitmap and mask.
void TGIFSubImage::ChangeBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  for (int32_t v : {ALeft, ATop, AWidth, AHeight})
    if (v < 0 || v > 65535) throw ERangeError("Range check error");
  CheckFrameSize(ALeft, ATop, AWidth, AHeight);
  const bool resized = AWidth != FWidth || AHeight != FHeight;
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (resized) {
    FreeSubImageBitmap();
    DropMask();
    FreePixelData();
    if (int64_t(AWidth) * AHeight > 0) AllocPixelData();
  }
  if (!FImage) return;
  bool warned = false;
  // The logical screen only ever grows here: a frame at 80 of width 40 in a picture 100 wide makes
  // it 120. A screen size of 0 counts as not yet set and is filled in without a warning.
  if (ALeft + AWidth > FImage->Width()) {
    if (FImage->Width() > 0) {
      Warning(1, "Image width too small for contained frames");
      warned = true;
    }
    FImage->Header()->Width = uint16_t(ALeft + AWidth);
  }
  if (ATop + AHeight > FImage->Height()) {
    if (FImage->Height() > 0) {
      Warning(1, "Image height too small for contained frames");
      warned = true;
    }
    FImage->Header()->Height = uint16_t(ATop + AHeight);
  }
  if (warned) Warning(1, "Image exceeds Logical Screen size");
}

void TGIFSubImage::NeedPixelData() {
  if (!FData) AllocPixelData();
  if (FDataSize == 0) RaiseGIFError("Image is empty");
}

// With Zero false the bytes are uninitialised and the caller has to write all of them. An area of
// 0 leaves FData null and FDataSize 0, which SubImageEmpty and NeedPixelData rely on.
void TGIFSubImage::AllocPixelData(bool Zero) {
  FreePixelData();
  const int64_t size = int64_t(FWidth) * FHeight;
  if (size > GIFMaxPixels) RaiseGIFError("Invalid image dimensions");
  FDataSize = int32_t(size);
  if (size > 0) FData.reset(Zero ? new uint8_t[size_t(size)]() : new uint8_t[size_t(size)]);
}

void TGIFSubImage::FreePixelData() {
  FData.reset();
  FDataSize = 0;
}

// X is checked here and Y in ScanLineOf. Rows lie directly after one another, so an X equal to
// FWidth would otherwise read the next row's first pixel.
uint8_t TGIFSubImage::PixelAt(int32_t X, int32_t Y) {
  if (X < 0 || X >= FWidth) RaiseGIFError("Invalid pixel coordinates");
  return ScanLineOf(Y)[X];
}

// The pointer holds only until the pixel data is freed, for example by ChangeBounds with a new
// size.
uint8_t* TGIFSubImage::ScanLineOf(int32_t Y) {
  if (Y < 0 || Y >= FHeight) RaiseGIFError("Invalid pixel coordinates");
  NeedPixelData();
  return FData.get() + size_t(Y) * size_t(FWidth);
}

// The frame's own map wins when it has entries, then the picture's. If both are empty the frame's
// empty map is returned, so callers need no null test but must compare indices with Count.
TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
  if (FColorMap->Count() == 0 && FImage && FImage->GlobalColorMap()->Count() > 0) return FImage->GlobalColorMap();
  return FColorMap.get();
}

TGIFFormatVersion TGIFSubImage::Version() const {
  if (FColorMap->Optimized() || FExtensions->Count() > 0) return fv89a;
  return fv87a;
}

// Palettes made here are stored in FLocalPalette, which the frame deletes. The picture's palette
// at the end is returned without being stored, or the frame would delete a handle it does not own.
HPALETTE TGIFSubImage::SubImagePalette() {
  if (FBitmap && FBitmap->Palette()) return FBitmap->Palette();
  if (FLocalPalette) return FLocalPalette;
  if (FImage && FImage->ShouldDither()) {
    FLocalPalette = MakeCube216Palette();
    return FLocalPalette;
  }
  if (FColorMap->Count() > 0) {
    FLocalPalette = FColorMap->ExportPalette();
    return FLocalPalette;
  }
  // A frame of a picture without any colour map shows grey levels.
  if (FImage && FImage->GlobalColorMap()->Count() == 0) {
    FLocalPalette = MakeGray256Palette();
    return FLocalPalette;
  }
  return FImage ? FImage->Palette() : HPALETTE{};
}

void TGIFSubImage::SetSubImagePalette(HPALETTE Value) {
  // Setting the same handle again must stop here, as the next line would delete the palette about
  // to be kept. The frame takes ownership of Value.
  if (Value == FLocalPalette) return;
  if (FLocalPalette) DeleteObject(FLocalPalette);
  FLocalPalette = Value;
  if (FBitmap && FBitmap->Palette() != Value) {
    FreeSubImageBitmap();
    if (FImage) {
      FImage->SetPaletteModified(true);
      FImage->DoChanged(this);
    }
  }
}

// ------------------------------------------------------------ read, write

void TGIFSubImage::LoadFromStream(TStream* Stream) {
  ClearSubImage();
  FExtensions->LoadFromStream(Stream, this);
  uint8_t b = 0;
  if (!ReadByte(Stream, b)) return;
  Stream->Seek(-1, soCurrent);
  // Only extensions stood here: the frame stays empty, and the byte put back is left for the
  // list's loop.
  if (b == ';' || b == 0) return;
  uint8_t d[10];
  ReadExact(Stream, d, 10);
  int32_t left = d[1] | (d[2] << 8), top = d[3] | (d[4] << 8);
  int32_t width = d[5] | (d[6] << 8), height = d[7] | (d[8] << 8);
  FPacked = d[9];
  // If either side is 0, both are taken from the picture's logical screen.
  if (width == 0 || height == 0) {
    width = FImage ? FImage->Width() : 0;
    height = FImage ? FImage->Height() : 0;
    Warning(1, "Image exceeds Logical Screen size");
  }
  // Checked before anything is allocated. Frames are decoded as they are
  // read, and image data may end early, so a few bytes can ask for many
  // large frames: all frames together get at most what IEGIFFramesAllowed
  // gives the stream.
  CheckFrameSize(left, top, width, height);
  if (FImage) {
    // The list adds a frame only after it has loaded, so this frame's area is counted separately
    // from the frames already there.
    int64_t total = int64_t(width) * height;
    for (int32_t i = 0; i < FImage->Count(); ++i) total += FImage->SubImage(i)->DataSize();
    if (!IEGIFFramesAllowed(total, Stream->Size())) RaiseGIFError("Invalid image dimensions");
  }
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  // The size stated in the stream is kept apart, because FWidth and FHeight may shrink below.
  FDescribedWidth = width;
  FDescribedHeight = height;
  // The low three bits give the table's length: 0 means 2 entries, 7 means 256.
  if (FPacked & 0x80) FColorMap->LoadFromStream(Stream, 2 << (FPacked & 7));
  // The frame's size against what a picture may take and, when large, what
  // its own data can describe.
  if (!IEGIFFrameAllowed(int64_t(width) * height, Stream)) RaiseGIFError("Invalid image dimensions");
  const TGIFDecoded got = DecodeSubImageData(this, Stream);
  FIncomplete = got.Cut;
  // A frame whose data ended early keeps what the screen shows of it (or,
  // off the screen, what the data reached), so that a few bytes claiming
  // 65535 x 100 pixels do not cost that many in every bitmap made from the
  // frame; the screen keeps its size.
  const TIEGIFFrameSize kept =
      IEGIFKeptFrame(FImage ? FImage->Width() : 0, FImage ? FImage->Height() : 0, left, top, width, height,
                     got.Pixels, IsInterlaced());
  if (kept.Width != width || kept.Height != height) {
    // The old buffer is taken over first, since AllocPixelData frees FData. Rows must be copied
    // one at a time because their length changes: from 1000 to 200 pixels, row 3 moves from offset
    // 3000 to 600.
    std::unique_ptr<uint8_t[]> whole = std::move(FData);
    FWidth = kept.Width;
    FHeight = kept.Height;
    AllocPixelData();
    for (int32_t y = 0; y < kept.Height; ++y)
      std::memcpy(FData.get() + size_t(y) * size_t(kept.Width), whole.get() + size_t(y) * size_t(width),
                  size_t(kept.Width));
  }
}

void TGIFSubImage::SaveToStream(TStream* Stream) {
  // Extensions are written even for an empty frame, matching LoadFromStream, which accepts
  // extensions without an image.
  FExtensions->SaveToStream(Stream);
  if (SubImageEmpty()) return;
  if (FColorMap->Count() > 0) {
    // The size field holds the bits per pixel less one: a map of 256 colours needs 8 bits and
    // stores 7, which the loader turns back into 2 << 7 entries.
    FPacked = uint8_t(0x80 | (FColorMap->Optimized() ? 0x20 : 0) | ((FColorMap->BitsPerPixel() - 1) & 7));
  } else {
    // With no local table to follow, the table flag and its size must go: 0xC7 becomes 0x40.
    FPacked = uint8_t(FPacked & (0x40 | 0x18));
  }
  const uint8_t d[10] = {',',
                         uint8_t(FLeft),
                         uint8_t(FLeft >> 8),
                         uint8_t(FTop),
                         uint8_t(FTop >> 8),
                         uint8_t(FWidth),
                         uint8_t(FWidth >> 8),
                         uint8_t(FHeight),
                         uint8_t(FHeight >> 8),
                         FPacked};
  Stream->WriteBuffer(d, 10);
  FColorMap->SaveToStream(Stream);
  EncodeSubImageData(this, Stream);
}

void TGIFTrailer::SaveToStream(TStream* Stream) { WriteByte(Stream, ';'); }

// A wrong byte only gives a warning, and a stream that ends without a trailer is accepted
// silently.
void TGIFTrailer::LoadFromStream(TStream* Stream) {
  uint8_t b = 0;
  if (ReadByte(Stream, b) && b != ';') Warning(1, "Invalid Image trailer");
}

void TGIFImageList::SaveToStream(TStream* Stream) {
  for (int32_t i = 0; i < Count(); ++i) {
    Items(i)->SaveToStream(Stream);
    if (FImage)
      FImage->DoProgress(FImage, psRunning, uint8_t((int64_t(i + 1) * 100) / Count()), false, "Saving...");
  }
}

// Zero bytes between blocks are skipped as padding. The first other byte is put back, so that the
// frame reads its block from the start; an unknown block type ends the loading but keeps the
// frames read so far.
void TGIFImageList::LoadFromStream(TStream* Stream) {
  uint8_t b = 0;
  auto skipZeros = [&] {
    bool got;
    while ((got = ReadByte(Stream, b)) && b == 0) {
    }
    return got;
  };
  bool got = skipZeros();
  while (got && b != ';') {
    Stream->Seek(-1, soCurrent);
    if (b != '!' && b != ',') {
      Warning(1, "Unknown GIF block type");
      return;
    }
    // Held by the unique_ptr until it has loaded, so an exception destroys the frame instead of
    // leaking it.
    auto frame = std::make_unique<TGIFSubImage>(FImage);
    frame->LoadFromStream(Stream);
    Add(frame.release());
    if (FImage) {
      const int64_t size = Stream->Size();
      // Adding half the size rounds to the nearest percent: position 33 of 200 gives 3400 / 200 =
      // 17.
      const int64_t pct = size > 0 ? (Stream->Position() * 100 + size / 2) / size : 100;
      FImage->DoProgress(FImage, psRunning, uint8_t(std::clamp<int64_t>(pct, 0, 100)), false, "Loading...");
    }
    got = skipZeros();
  }
  // Put back so that TGIFTrailer::LoadFromStream finds the trailer byte.
  if (got && b == ';') Stream->Seek(-1, soCurrent);
}

// ---------------------------------------------------------------- assign

void TGIFSubImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    ClearSubImage();
    return;
  }
  if (auto* src = dynamic_cast<TGIFSubImage*>(Source)) {
    ClearSubImage();
    if (src->SubImageEmpty()) return;
    FLeft = src->FLeft;
    FTop = src->FTop;
    FWidth = src->FWidth;
    FHeight = src->FHeight;
    FPacked = src->FPacked;
    FTransparent = src->FTransparent;
    FIncomplete = src->FIncomplete;
    AllocPixelData();
    std::memcpy(FData.get(), src->FData.get(), size_t(FDataSize));
    FColorMap->Assign(src->FColorMap.get());
    // Extensions are copied by saving and reading them back, which builds new ones for this frame.
    // The comma stands where a file has the image separator, so the reader meets the byte that
    // normally follows the extensions.
    if (src->FExtensions->Count() > 0) {
      TMemoryStream m;
      src->FExtensions->SaveToStream(&m);
      WriteByte(&m, ',');
      m.SetPosition(0);
      FExtensions->LoadFromStream(&m, this);
    }
    // The rendering is copied if there is one, but not the mask: ClearSubImage left FNeedMask set,
    // so this frame makes its own when needed.
    if (src->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(src->FBitmap.get());
    }
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    AssignFromBitmap(bmp);
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    AssignFromGraphic(g);
    return;
  }
  // Goes round again with the picture's graphic; if that is null, the frame is cleared.
  if (auto* pic = dynamic_cast<TPicture*>(Source)) {
    Assign(pic->Graphic());
    return;
  }
  TGIFItem::Assign(Source);
}

// May render the frame first, and SubImageBitmap gives null for an empty frame or an aborted
// rendering.
void TGIFSubImage::AssignTo(TPersistent* Dest) {
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    bmp->Assign(SubImageBitmap());
    return;
  }
  TGIFItem::AssignTo(Dest);
}

}  // namespace AnimGIF
