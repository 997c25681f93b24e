// TPNGPicture: the chunk model, reading and writing the chunk sequence, the
// ancillary chunks and the registry of chunk classes.
#include "pictures/pngpicture.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pictures/PngCore.h"
#include "pictures/PngInternal.h"

namespace pngpicture_model {

// Holds a PNG picture as an ordered list of chunk objects and moves it to and from streams.
// LoadFromStream checks the signature and lets ReadChunks create an object for each chunk it
// keeps, by looking its name up in the registry, which therefore has to be filled at startup. Each
// object reads its own data through the base LoadChunk, which checks the checksum, and
// SaveToStream has the objects write themselves in list order. The header chunk must be the first
// item, since size, palette and row geometry are taken from it.
std::vector<TChunkClass>& Registry() {
  static std::vector<TChunkClass> registry;
  return registry;
}

}  // namespace pngpicture_model

void PngPictureStartup() {
  // Cleared first, so that a second start does not register the standard chunks twice.
  pngpicture_model::Registry().clear();
  RegisterStandardChunks();
  TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", GraphicClassOf<TPNGPicture>());
}

namespace pnginternal {

// A single Read must deliver the full count, and a short one counts as the end of the file. A
// count of zero succeeds without touching the stream, as empty chunks need.
void ReadExact(TStream* Stream, void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  if (Stream->Read(Buffer, Count) != Count) throw EPngUnexpectedEnd(pngmsg::EPNGUnexpectedEndText);
}

uint32_t ReadBE32(TStream* Stream) {
  uint8_t b[4];
  ReadExact(Stream, b, 4);
  return GetBE32(b);
}

void WriteBE32(TStream* Stream, uint32_t v) {
  uint8_t b[4];
  PutBE32(b, v);
  Stream->WriteBuffer(b, 4);
}

// The length counts the data alone, while the checksum covers the name and the data but not the
// length.
void WriteChunkBytes(TStream* Stream, const char* Name, const uint8_t* Data, uint32_t Size) {
  WriteBE32(Stream, Size);
  Stream->WriteBuffer(Name, 4);
  if (Size > 0) Stream->WriteBuffer(Data, Size);
  WriteBE32(Stream, pngcore::ChunkCRC(Name, Data, Size));
}

}  // namespace pnginternal

using namespace pnginternal;

// ---------------------------------------------------------------- lists

void* TPNGPointerList::GetItem(int32_t Index) const {
  // An index out of range gives null instead of an error, and SetItem ignores such an index.
  if (Index < 0 || Index >= Count()) return nullptr;
  return FList[size_t(Index)];
}

void TPNGPointerList::SetItem(int32_t Index, void* Value) {
  if (Index < 0 || Index >= Count()) return;
  FList[size_t(Index)] = Value;
}

// Dropped pointers are not deleted here, so the caller has to free the objects first, as
// ClearChunks does. A size of zero also gives the storage back.
void TPNGPointerList::SetSize(int32_t Size) {
  if (Size <= 0) {
    FList.clear();
    FList.shrink_to_fit();
  } else {
    FList.resize(size_t(Size), nullptr);
  }
}

// Takes the first match out of the list and leaves the object alive; deleting it is up to the
// caller.
void* TPNGPointerList::Remove(void* Value) {
  auto it = std::find(FList.begin(), FList.end(), Value);
  if (it == FList.end()) return nullptr;
  FList.erase(it);
  return Value;
}

TChunk* TPNGList::ItemFromClass(const TChunkClass& ChunkClass) const {
  // Compares exact types, so an object of a derived chunk class is not returned when its base is
  // asked for.
  for (void* p : FList)
    if (p && ChunkClass.Type && typeid(*static_cast<TChunk*>(p)) == *ChunkClass.Type) return static_cast<TChunk*>(p);
  return nullptr;
}

// ---------------------------------------------------------------- registry

void RegisterChunk(const TChunkClass& ChunkClass) { pngpicture_model::Registry().push_back(ChunkClass); }

void RegisterStandardChunks() {
  RegisterChunk(ChunkClassOf<TChunkIEND>());
  RegisterChunk(ChunkClassOf<TChunkIHDR>());
  RegisterChunk(ChunkClassOf<TChunkIDAT>());
  RegisterChunk(ChunkClassOf<TChunkPLTE>());
  RegisterChunk(ChunkClassOf<TChunkgAMA>());
  RegisterChunk(ChunkClassOf<TChunktRNS>());
  RegisterChunk(ChunkClassOf<TChunkpHYs>());
  RegisterChunk(ChunkClassOf<TChunktIME>());
  RegisterChunk(ChunkClassOf<TChunktEXt>());
  RegisterChunk(ChunkClassOf<TChunkzTXt>());
}

// Returns a new object the caller must own. The first registered class with the name wins; a name
// without one gets a plain TChunk, which keeps the bytes as they are and can write them back.
TChunk* NewChunkForName(TPNGPicture* Image, const char* Name) {
  TChunk* chunk = nullptr;
  for (const TChunkClass& c : pngpicture_model::Registry()) {
    if (std::strlen(c.TypeName) == 4 && std::memcmp(c.TypeName, Name, 4) == 0) {
      chunk = c.Create(Image);
      break;
    }
  }
  if (!chunk) chunk = new TChunk(Image);
  // Name has four bytes and no terminator, so it is copied and compared by length.
  std::memcpy(chunk->Name, Name, 4);
  return chunk;
}

// ---------------------------------------------------------------- base chunk

TChunk::TChunk(TPNGPicture* AOwner) : FOwner(AOwner), FData(1, 0) { std::memset(Name, 0, 4); }

void TChunk::ResizeData(int32_t Size) {
  if (Size < 0) Size = 0;
  // The old contents are lost and the new ones are zero. The extra byte, not counted in FDataSize,
  // keeps the buffer from being empty when a chunk has no data.
  FData.assign(size_t(Size) + 1, 0);
  FDataSize = Size;
}

void TChunk::Assign(TChunk* Source) {
  std::memcpy(Name, Source->Name, 4);
  FData = Source->FData;
  FDataSize = Source->FDataSize;
}

void TChunk::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  // The caller has checked Size against what the stream holds.
  ResizeData(Size);
  ReadExact(Stream, FData.data(), Size);
  // The checksum is compared before this method returns, so derived classes, which call it first,
  // take their fields from data that matched it.
  uint32_t stored = ReadBE32(Stream);
  if (pngcore::ChunkCRC(AName, FData.data(), size_t(Size)) != stored)
    throw EPngInvalidCRC(pngmsg::EPNGInvalidCRCText);
}

void TChunk::WriteChunk(TStream* Stream) { WriteChunkBytes(Stream, Name, FData.data(), uint32_t(FDataSize)); }

// Writes the bytes as they are held. Classes that keep separate fields override this and rebuild
// the bytes from them first.
void TChunk::SaveChunk(TStream* Stream) { WriteChunk(Stream); }

// ---------------------------------------------------------------- gAMA

TChunkgAMA::TChunkgAMA(TPNGPicture* AOwner) : TChunk(AOwner) {
  ResizeData(4);
  SetGamma(1);
}

uint32_t TChunkgAMA::Gamma() const { return DataSize() >= 4 ? GetBE32(Data()) : 0; }

void TChunkgAMA::SetGamma(uint32_t Value) {
  if (DataSize() != 4) ResizeData(4);
  PutBE32(Data(), Value);
}

// Unlike the other Assign methods here, this one refuses a chunk of another class.
void TChunkgAMA::Assign(TChunk* Source) {
  auto* src = dynamic_cast<TChunkgAMA*>(Source);
  if (!src) throw EPngError(pngmsg::EPNGCannotAssignChunkText);
  TChunk::Assign(Source);
  SetGamma(src->Gamma());
}

void TChunkgAMA::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  // Data of any other length is replaced by a gamma value of 1.
  if (DataSize() != 4) {
    ResizeData(4);
    SetGamma(1);
  }
  uint32_t v = Gamma();
  // A value of zero leaves the picture's tables as they are; ClearChunks has set them to identity
  // before loading.
  if (v != 0) pngcore::BuildGammaTables(v, Owner()->GammaTable, Owner()->InverseGammaTable);
}

void TChunkgAMA::SaveChunk(TStream* Stream) { WriteChunk(Stream); }

// ---------------------------------------------------------------- pHYs

void TChunkpHYs::Assign(TChunk* Source) {
  TChunk::Assign(Source);
  if (auto* s = dynamic_cast<TChunkpHYs*>(Source)) {
    PPUnitX = s->PPUnitX;
    PPUnitY = s->PPUnitY;
    UnitType = s->UnitType;
  }
}

void TChunkpHYs::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  // With another length the fields keep their previous values, and SaveChunk then writes nine
  // bytes made from those.
  if (DataSize() == 9) {
    PPUnitX = GetBE32(Data());
    PPUnitY = GetBE32(Data() + 4);
    UnitType = Data()[8];
  }
}

void TChunkpHYs::SaveChunk(TStream* Stream) {
  ResizeData(9);
  PutBE32(Data(), PPUnitX);
  PutBE32(Data() + 4, PPUnitY);
  Data()[8] = UnitType;
  WriteChunk(Stream);
}

// ---------------------------------------------------------------- tIME

void TChunktIME::Assign(TChunk* Source) {
  TChunk::Assign(Source);
  if (auto* s = dynamic_cast<TChunktIME*>(Source)) {
    Year = s->Year;
    Month = s->Month;
    Day = s->Day;
    Hour = s->Hour;
    Minute = s->Minute;
    Second = s->Second;
  }
}

void TChunktIME::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  if (DataSize() == 7) {
    const uint8_t* d = Data();
    // The year is stored high byte first: 0x07 and 0xE8 give 7 * 256 + 232 = 2024.
    Year = uint16_t((d[0] << 8) | d[1]);
    Month = d[2];
    Day = d[3];
    Hour = d[4];
    Minute = d[5];
    Second = d[6];
  }
}

void TChunktIME::SaveChunk(TStream* Stream) {
  ResizeData(7);
  uint8_t* d = Data();
  d[0] = uint8_t(Year >> 8);
  d[1] = uint8_t(Year);
  d[2] = Month;
  d[3] = Day;
  d[4] = Hour;
  d[5] = Minute;
  d[6] = Second;
  WriteChunk(Stream);
}

// ---------------------------------------------------------------- tEXt and zTXt

void TChunktEXt::Assign(TChunk* Source) {
  TChunk::Assign(Source);
  if (auto* s = dynamic_cast<TChunktEXt*>(Source)) {
    Keyword = s->Keyword;
    Text = s->Text;
  }
}

void TChunktEXt::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  // With two bytes or fewer nothing is parsed, and Keyword and Text stay as they were.
  if (DataSize() > 2) {
    const char* d = reinterpret_cast<const char*>(Data());
    const char* end = d + DataSize();
    const char* zero = static_cast<const char*>(std::memchr(d, 0, size_t(DataSize())));
    if (!zero) {
      // Without a separator the keyword runs to the end and there is no text.
      Keyword.assign(d, end);
      Text.clear();
    } else {
      // The data "Title", a zero byte and "Sun" give that keyword and text, and 8 bytes are asked
      // of the room.
      Keyword.assign(d, zero);
      Text.assign(zero + 1, end);
    }
  }
  // TextRoom belongs to the picture, so its text chunks share one allowance for each load; the
  // separator is not counted.
  KeepWithinBound(Owner()->TextRoom.Take(Keyword.size() + Text.size()));
}

// A text that does not fit is emptied and marked, and ReadChunks then takes the chunk out of the
// list and deletes it.
void TChunktEXt::KeepWithinBound(bool Fits) {
  if (Fits) return;
  LeftOut = true;
  Keyword.clear();
  Text.clear();
}

void TChunktEXt::SaveChunk(TStream* Stream) {
  // One byte more than both strings, for the separator: "Title" and "Sun" need 9.
  ResizeData(int32_t(Keyword.size() + 1 + Text.size()));
  std::memcpy(Data(), Keyword.data(), Keyword.size());
  Data()[Keyword.size()] = 0;
  std::memcpy(Data() + Keyword.size() + 1, Text.data(), Text.size());
  WriteChunk(Stream);
}

void TChunkzTXt::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  if (DataSize() <= 3) return;
  const uint8_t* d = Data();
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(d, 0, size_t(DataSize())));
  Text.clear();
  const uint8_t* end = d + DataSize();
  // Without a separator the keyword takes all the data and there is nothing to inflate.
  Keyword.assign(reinterpret_cast<const char*>(d), size_t((zero ? zero : end) - d));
  // If the zero is the last byte, this points beyond the end, which the comparison below treats as
  // no compressed text.
  const uint8_t* comp = zero ? zero + 2 : end;  // past the compression method byte
  // The text is inflated into the room the picture has left, and no further;
  // a text that fails to inflate stays empty, the bytes inflated for it
  // taken from the room all the same (the bound is on the work too).
  if (comp < end) {
    const bool fits = Owner()->TextRoom.TakeInflated(Keyword.size(), comp, size_t(end - comp), Text) !=
                      pngtext::TextInflate::PastLimit;
    pngtext::KeepOnly(Text, Text.size());
    KeepWithinBound(fits);
  } else {
    KeepWithinBound(Owner()->TextRoom.Take(Keyword.size()));
  }
}

void TChunkzTXt::SaveChunk(TStream* Stream) {
  // The space is stored in the chunk itself, so Text is no longer empty after saving.
  if (Text.empty()) Text.push_back(' ');  // (not = " ": g++ 12 warns -Wrestrict there)
  std::string packed;
  if (!DeflateAll(reinterpret_cast<const uint8_t*>(Text.data()), Text.size(), Owner()->DeflateLevel, packed))
    return;  // left out of the file
  // The two extra bytes are the keyword's closing zero and the compression method, 0 for deflate.
  // The resize comes after packing, so a failed compression leaves the old data in place.
  ResizeData(int32_t(Keyword.size() + 2 + packed.size()));
  std::memcpy(Data(), Keyword.data(), Keyword.size());
  Data()[Keyword.size()] = 0;
  Data()[Keyword.size() + 1] = 0;
  std::memcpy(Data() + Keyword.size() + 2, packed.data(), packed.size());
  WriteChunk(Stream);
}

namespace pnginternal {

const char* ZlibDescription(int rc) {
  switch (rc) {
    case Z_VERSION_ERROR: return "incompatible version (-6)";
    case Z_BUF_ERROR: return "buffer error (-5)";
    case Z_MEM_ERROR: return "insufficient memory (-4)";
    case Z_DATA_ERROR: return "data error (-3)";
    case Z_STREAM_ERROR: return "stream error (-2)";
    case Z_ERRNO: return "file error (-1)";
    // Codes not listed above are described as a data error.
    default: return "data error (-3)";
  }
}

bool DeflateAll(const uint8_t* in, size_t size, int level, std::string& out) {
  uLongf bound = compressBound(uLong(size));
  out.resize(bound);
  // On input bound is the room in out, and on return the bytes used, to which out is then cut.
  // After a failure out still has the larger size, and its contents are not a result.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, in, uLong(size), level) != Z_OK) return false;
  out.resize(bound);
  return true;
}

}  // namespace pnginternal

// ---------------------------------------------------------------- IHDR

TChunkIHDR::TChunkIHDR(TPNGPicture* AOwner) : TChunk(AOwner) { BitmapInfo = BITMAPINFO256{}; }

TChunkIHDR::~TChunkIHDR() { FreeImage(); }

void TChunkIHDR::LoadChunk(TStream* Stream, const char* AName, int32_t Size) {
  TChunk::LoadChunk(Stream, AName, Size);
  // A longer header is accepted and the bytes after the thirteenth are ignored. Every check in
  // this method runs before PrepareImage, so a refused header does not reach it.
  if (DataSize() < 13) throw EPngInvalidIHDR(pngmsg::EPNGInvalidIHDRText);
  const uint8_t* d = Data();
  Width = GetBE32(d);
  Height = GetBE32(d + 4);
  BitDepth = d[8];
  ColorType = d[9];
  CompressionMethod = d[10];
  FilterMethod = d[11];
  InterlaceMethod = d[12];
  if (Width > 65535 || Height > 65535) throw EPNGSizeExceeds(pngmsg::EPNGSizeExceedsText);
  if (CompressionMethod != 0) throw EPNGUnknownCompression(pngmsg::EPNGUnknownCompressionText);
  if (InterlaceMethod > 1) throw EPNGUnknownInterlace(pngmsg::EPNGUnknownInterlaceText);
  // A colour type and depth without a row conversion, or an empty picture,
  // cannot be decoded.
  if (!pngcore::ValidColorDepth(ColorType, BitDepth) || Width == 0 || Height == 0)
    throw EPngInvalidIHDR(pngmsg::EPNGInvalidIHDRText);
  // The image data must be able to hold the rows: a stream too short for
  // deflate's largest expansion ends before the image.
  const uint64_t rowBytes = uint64_t(pngcore::BytesForPixels(Width, ColorType, BitDepth)) + 1;
  // Each row has one filter byte: 100 pixels of 8-bit RGB make 301 bytes, and 50 such rows 15050.
  // The product is taken in 64 bits because the largest allowed sizes go beyond 32.
  const uint64_t raw = rowBytes * Height;
  // Counts all that remains in the stream, other chunks included, so it is an upper limit for the
  // compressed image data.
  const int64_t left = Stream->Size() - Stream->Position();
  if (left < 0 || !pngrows::DataCanHold(raw, uint64_t(left))) throw EPngUnexpectedEnd(pngmsg::EPNGUnexpectedEndText);
  Owner()->InterlaceKind = InterlaceMethod;
  PrepareImage();
}

void TChunkIHDR::SaveChunk(TStream* Stream) {
  if (BitDepth == 2) BitDepth = 4;  // matches the 4-bit display bitmap
  ResizeData(13);
  uint8_t* d = Data();
  PutBE32(d, Width);
  PutBE32(d + 4, Height);
  d[8] = BitDepth;
  d[9] = ColorType;
  d[10] = CompressionMethod;
  d[11] = FilterMethod;
  // Taken from the picture and not from this chunk's own field, so a change of the picture's
  // InterlaceKind reaches the file.
  d[12] = Owner()->InterlaceKind;
  WriteChunk(Stream);
}

// ---------------------------------------------------------------- the picture

TPNGPicture::TPNGPicture() : ImageCanvas(std::make_unique<TCanvas>()), Chunks(std::make_unique<TPNGList>(this)) {
  std::memset(GammaTable, 0, sizeof GammaTable);
  std::memset(InverseGammaTable, 0, sizeof InverseGammaTable);
}

TPNGPicture::~TPNGPicture() {
  // Must run while the list and the canvas still exist, as it uses both.
  ClearChunks();
  Chunks.reset();
  ImageCanvas.reset();
}

void TPNGPicture::ResetGammaTables() { pngcore::IdentityGammaTables(GammaTable, InverseGammaTable); }

void TPNGPicture::ClearChunks() {
  ResetGammaTables();
  // The canvas lets go of its device context before the chunks go, since deleting the header chunk
  // frees its image.
  if (ImageCanvas) ImageCanvas->SetHandle(HDC{});
  for (int32_t i = 0; i < Chunks->Count(); ++i) delete Chunks->Item(i);
  Chunks->SetSize(0);
}

bool TPNGPicture::Empty() const { return Chunks->Count() == 0; }

bool TPNGPicture::HeaderPresent() const { return dynamic_cast<TChunkIHDR*>(Chunks->Item(0)) != nullptr; }

// For callers that cannot work without a header: it throws where Width and Height answer 0.
TChunkIHDR* TPNGPicture::RequireHeader() const {
  auto* h = dynamic_cast<TChunkIHDR*>(Chunks->Item(0));
  if (!h) throw EPNGHeaderNotPresent(pngmsg::EPNGHeaderNotPresentText);
  return h;
}

int32_t TPNGPicture::Width() const {
  auto* h = dynamic_cast<TChunkIHDR*>(Chunks->Item(0));
  return h ? int32_t(h->Width) : 0;
}

int32_t TPNGPicture::Height() const {
  auto* h = dynamic_cast<TChunkIHDR*>(Chunks->Item(0));
  return h ? int32_t(h->Height) : 0;
}

HPALETTE TPNGPicture::Palette() { return RequireHeader()->DisplayPalette; }

void TPNGPicture::SetPalette(HPALETTE Value) { ReplacePalette(Value, true); }

bool TPNGPicture::Transparent() const { return TransparencyKind() != 0; }

int64_t TPNGPicture::BytesForPixels(int64_t Pixels, uint8_t ColorType, uint8_t BitDepth) {
  return pngcore::BytesForPixels(Pixels, ColorType, BitDepth);
}

// RowBytes leaves out the filter byte, and Distance is how many bytes back the filters look: a
// 100-pixel row of 8-bit RGB gives 300 and 3. Both are 0 without a header.
void TPNGPicture::RowGeometry(int64_t& RowBytes, int64_t& Distance) const {
  auto* h = dynamic_cast<TChunkIHDR*>(Chunks->Item(0));
  if (!h) {
    RowBytes = Distance = 0;
    return;
  }
  RowBytes = BytesForPixels(h->Width, h->ColorType, h->BitDepth);
  Distance = int64_t(pngcore::FilterDistance(h->ColorType, h->BitDepth));
}

void TPNGPicture::CopyPNG(TPNGPicture* Source) {
  // Copying a picture onto itself would delete the chunks it is about to read.
  if (Source == this) return;
  InterlaceKind = Source->InterlaceKind;
  SetIdatChunkLimit(Source->IdatChunkLimit());
  DeflateLevel = Source->DeflateLevel;
  FilterChoice = Source->FilterChoice;
  ClearChunks();
  // Has to follow ClearChunks, which resets both tables.
  std::memcpy(GammaTable, Source->GammaTable, 256);
  std::memcpy(InverseGammaTable, Source->InverseGammaTable, 256);
  for (int32_t i = 0; i < Source->Chunks->Count(); ++i) {
    TChunk* src = Source->Chunks->Item(i);
    TChunk* dst = NewChunkForName(this, src->Name);
    // Assign expects matching classes, so when the name now leads to another class than the source
    // has, a plain chunk takes over the raw bytes.
    if (typeid(*dst) != typeid(*src)) {
      delete dst;
      dst = new TChunk(this);
    }
    // Added before Assign, so that the list already owns the chunk if copying throws.
    Chunks->Add(dst);
    dst->Assign(src);
  }
}

void TPNGPicture::Assign(TPersistent* Source) {
  if (!Source) {
    ClearChunks();
    return;
  }
  if (auto* png = dynamic_cast<TPNGPicture*>(Source)) {
    CopyPNG(png);
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
    // The mask keeps the three colour bytes and drops the top one.
    BuildFromBitmapHandle(bmp->Handle(), bmp->Transparent(), COLORREF(ColorToRGB(bmp->TransparentColor())) & 0xFFFFFF);
    return;
  }
  TGraphic::Assign(Source);
}

void TPNGPicture::LoadFromStream(TStream* Stream) {
  // The old picture goes before the signature is looked at, so a stream that is not a PNG leaves
  // this picture empty.
  ClearChunks();
  TextRoom = {};
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t sig[8];
  if (Stream->Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0)
    throw EPNGInvalidFileHeader(pngmsg::EPngInvalidFileHeaderText);
  try {
    // Chunks are read a few bytes at a time (length and name, data,
    // checksum): read ahead in blocks, a file of many small chunks costs its
    // bytes and not calls on the stream for each chunk.
    TReadAheadStream ahead(Stream);
    ReadChunks(&ahead);
  } catch (...) {
    // Planes whose image data was not read completely show nothing.
    if (auto* h = dynamic_cast<TChunkIHDR*>(Chunks->Item(0))) h->ClearPlanes();
    throw;
  }
  // Reached just after a complete load; a failed one keeps the chunks read so far but does not
  // report a change.
  Changed(this);
}

// Runs until IEND has been read or an error is thrown; a stream that ends without IEND is
// therefore an error, even if the image data was complete.
void TPNGPicture::ReadChunks(TStream* Stream) {
  bool hasData = false, seenIdat = false;
  for (int n = 1;; ++n) {
    uint8_t lenBytes[4];
    if (Stream->Read(lenBytes, 4) != 4) throw EPngUnexpectedEnd(pngmsg::EPNGUnexpectedEndText);
    const uint32_t length = GetBE32(lenBytes);
    char name[4];
    ReadExact(Stream, name, 4);
    if (n == 1 && std::memcmp(name, "IHDR", 4) != 0) throw EPNGIHDRNotFirst(pngmsg::EPNGIHDRNotFirstText);
    // A length must fit the format's limit and what the stream still holds
    // (data and checksum) before anything is sized from it.
    const int64_t left = Stream->Size() - Stream->Position();
    // The four extra bytes are the checksum: a length of 10 needs 14 bytes left. The first test
    // also keeps the later conversion to int32_t in range.
    if (length > 0x7FFFFFFFu || int64_t(length) + 4 > left) throw EPngUnexpectedEnd(pngmsg::EPNGUnexpectedEndText);
    const bool isIdat = std::memcmp(name, "IDAT", 4) == 0;
    // These chunks get no object. The seek passes over the data and the checksum, which is not
    // compared for them.
    if (std::memcmp(name, "cHRM", 4) == 0 || (isIdat && seenIdat)) {
      Stream->Seek(int64_t(length) + 4, soCurrent);
      continue;
    }
    TChunk* chunk = NewChunkForName(this, name);
    // Bit 0x20 of the first letter, its lower case, marks a chunk that a reader may ignore. An
    // unknown name with a capital there, such as "ABCD", stops the load.
    if (typeid(*chunk) == typeid(TChunk) && (uint8_t(name[0]) & 0x20) == 0) {
      delete chunk;
      throw EPNGUnknownCriticalChunk(pngmsg::EPNGUnknownCriticalChunkText);
    }
    Chunks->Add(chunk);  // kept also when its reading fails
    if (isIdat) {
      seenIdat = true;
      hasData = true;
    }
    chunk->LoadChunk(Stream, name, int32_t(length));
    // The cast also matches classes derived from TChunktEXt. The chunk is taken out of the list
    // before it is deleted, so that no dangling pointer stays there.
    if (auto* text = dynamic_cast<TChunktEXt*>(chunk); text && text->LeftOut) {
      Chunks->Remove(chunk);
      delete chunk;
    }
    // Tested after loading, so the checksum of IEND is read too, and on the local name, since the
    // chunk may be gone by now.
    if (std::memcmp(name, "IEND", 4) == 0) break;
  }
  if (!hasData) throw EPNGNoImageData(pngmsg::EPNGNoImageDataText);
}

void TPNGPicture::SaveToStream(TStream* Stream) {
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Stream->WriteBuffer(kSignature, 8);
  // List order is file order, so code that inserts chunks has to keep the header first and IEND
  // last.
  for (int32_t i = 0; i < Chunks->Count(); ++i) Chunks->Item(i)->SaveChunk(Stream);
}
