#pragma once
// TPNGPicture: a PNG picture class for the framework's picture registry. The
// file is held as a list of chunk objects; the decoded picture lives in a
// device-independent bitmap owned by the header chunk, with a colour table for
// grey and palette images, a separate alpha plane and a plane with the low
// bytes of 16-bit samples.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/OverwriteBytes.h"
#include "platform/rtl/PngText.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

// ---------------------------------------------------------------- failures
// One class per failure, each derived directly from Exception.
VELMORA_DECLARE_EXCEPTION(EPNGInvalidFileHeader, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGIHDRNotFirst, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGSizeExceeds, Exception)
VELMORA_DECLARE_EXCEPTION(EPngError, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGUnknownCriticalChunk, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGUnknownCompression, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGUnknownInterlace, Exception)
VELMORA_DECLARE_EXCEPTION(EPngUnexpectedEnd, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGNoImageData, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGOutMemory, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGHeaderNotPresent, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGInvalidNewSize, Exception)
VELMORA_DECLARE_EXCEPTION(EPngInvalidCRC, Exception)
VELMORA_DECLARE_EXCEPTION(EPngInvalidIHDR, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGMissingMultipleIDAT, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGZLIBError, Exception)
VELMORA_DECLARE_EXCEPTION(EPNGInvalidPalette, Exception)

namespace pngmsg {
inline constexpr const char* EPngInvalidFileHeaderText =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
inline constexpr const char* EPNGIHDRNotFirstText =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not the "
    "first)";
inline constexpr const char* EPNGSizeExceedsText =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the "
    "maximum size, which is 65535 pixels length.";
inline constexpr const char* EPNGUnknownPalEntryText = "There is no such palette entry.";
inline constexpr const char* EPNGUnknownCriticalChunkText =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
inline constexpr const char* EPNGUnknownCompressionText =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be "
    "decoded.";
inline constexpr const char* EPNGUnknownInterlaceText =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
inline constexpr const char* EPNGCannotAssignChunkText = "The chunks must be compatible to be assigned.";
inline constexpr const char* EPNGUnexpectedEndText =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
inline constexpr const char* EPNGNoImageDataText = "This \"Portable Network Graphics\" image contains no data.";
inline constexpr const char* EPNGOutMemoryText =
    "Some operation could not be performed because the system is out of resources. Close some windows and try "
    "again.";
inline constexpr const char* EPNGHeaderNotPresentText =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* EPNGInvalidNewSizeText = "The new size provided for image resizing is invalid.";
inline constexpr const char* EPNGInvalidCRCText =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
inline constexpr const char* EPNGInvalidIHDRText =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) "
    "might be corrupted";
inline constexpr const char* EPNGMissingMultipleIDATText =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
inline constexpr const char* EPNGZLIBErrorText =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";
// Raised with EPNGZLIBError when deflate fails while writing.
inline constexpr const char* EPNGZLIBCompressText = "Could not compress the image data.\r\n Description: ";
inline constexpr const char* EPNGInvalidPaletteText =
    "The \"Portable Network Graphics\" image contains an invalid palette.";
}  // namespace pngmsg

class TPNGPicture;
class TChunk;

// Storage of the alpha and low-byte planes: growing leaves the bytes as they
// are, because decoding writes every one of them (a failed read clears them).
using TPlaneBytes = TOverwriteBytes;

// ---------------------------------------------------------------- lists

class TPNGPointerList : public TObject {
 public:
  explicit TPNGPointerList(TPNGPicture* AOwner) : FOwner(AOwner) {}
  TPNGPicture* Owner() const { return FOwner; }
  void Add(void* Value) { FList.push_back(Value); }
  // An index at or above the count reads nothing and writes nothing.
  void* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, void* Value);
  int32_t Count() const { return int32_t(FList.size()); }
  // Resizes the block of pointers (new entries are nothing); 0 frees it.
  void SetSize(int32_t Size);
  // Takes Value out, closing the gap; returns it, or nothing when absent.
  virtual void* Remove(void* Value);

 protected:
  TPNGPicture* FOwner;
  std::vector<void*> FList;
};

// A chunk class: its four-letter type name and a maker.
struct TChunkClass {
  const char* TypeName = "";
  TChunk* (*Create)(TPNGPicture* Owner) = nullptr;
  const std::type_info* Type = nullptr;
  explicit operator bool() const { return Create != nullptr; }
};

template <class T>
TChunkClass ChunkClassOf() {
  return TChunkClass{T::ChunkTypeName(), [](TPNGPicture* o) -> TChunk* { return new T(o); }, &typeid(T)};
}

class TPNGList : public TPNGPointerList {
 public:
  using TPNGPointerList::TPNGPointerList;
  TChunk* Item(int32_t Index) const { return static_cast<TChunk*>(GetItem(Index)); }
  // The first chunk of the class (exactly), or nothing.
  TChunk* ItemFromClass(const TChunkClass& ChunkClass) const;
  // The first chunk of class T (exactly), or nothing.
  template <class T>
  T* Find() const;
};

// ---------------------------------------------------------------- chunks

class TChunk : public TObject {
 public:
  explicit TChunk(TPNGPicture* AOwner);
  ~TChunk() override = default;
  // The chunk type of the class (empty for a plain TChunk).
  static const char* ChunkTypeName() { return ""; }
  virtual const char* TypeName() const { return ChunkTypeName(); }
  virtual void Assign(TChunk* Source);
  // Reads Size data bytes and the checksum; the name is already read.
  virtual void LoadChunk(TStream* Stream, const char* AName, int32_t Size);
  virtual void SaveChunk(TStream* Stream);

  TPNGPicture* Owner() const { return FOwner; }
  // Always one byte larger than DataSize.
  uint8_t* Data() { return FData.data(); }
  const uint8_t* Data() const { return FData.data(); }
  int32_t DataSize() const { return FDataSize; }
  void ResizeData(int32_t Size);
  char Name[4];

 protected:
  // Writes length, name, data and checksum.
  void WriteChunk(TStream* Stream);
  TPNGPicture* FOwner;
  std::vector<uint8_t> FData;
  int32_t FDataSize = 0;
};

class TChunkIHDR : public TChunk {
 public:
  explicit TChunkIHDR(TPNGPicture* AOwner);
  ~TChunkIHDR() override;
  static const char* ChunkTypeName() { return "IHDR"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;

  // Builds the display bitmap, planes, device context and palette for the
  // header values, replacing any previous image.
  void PrepareImage();
  void FreeImage();

  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;

  BITMAPINFO256 BitmapInfo;
  HBITMAP DisplayBitmap{};
  uint8_t* ImageData = nullptr;  // pixels of DisplayBitmap
  HDC ImageDC{};
  HPALETTE DisplayPalette{};
  bool UsesPalette = false;
  int32_t RowStride = 0;
  TPlaneBytes AlphaPlane;    // width x height, top row first (colour types 4 and 6)
  TPlaneBytes LowBytePlane;  // RowStride x height in the bitmap's layout (bit depth 16)
  // Clears both planes (the state of an image whose data was not read).
  void ClearPlanes();

 private:
  friend class TPNGPicture;
  HGDIOBJ FOldBitmap{};
  HPALETTE FOldPalette{};
};

class TChunkIDAT : public TChunk {
 public:
  using TChunk::TChunk;
  static const char* ChunkTypeName() { return "IDAT"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
};

class TChunkPLTE : public TChunk {
 public:
  using TChunk::TChunk;
  static const char* ChunkTypeName() { return "PLTE"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
  // Colour (as a TColor) of palette entry N; EPngError past EntryCount.
  TColor PaletteEntryColor(int32_t N);
  int32_t EntryCount = 0;
};

class TChunktRNS : public TChunk {
 public:
  explicit TChunktRNS(TPNGPicture* AOwner);
  static const char* ChunkTypeName() { return "tRNS"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
  // The colour left out when drawing with one transparent colour.
  TColor KeyColor();
  // Makes this chunk describe Color as the one transparent colour.
  void SetKeyColor(TColor Color);
  bool SingleKey = false;
  uint8_t AlphaValues[256];
};

class TChunkgAMA : public TChunk {
 public:
  explicit TChunkgAMA(TPNGPicture* AOwner);
  static const char* ChunkTypeName() { return "gAMA"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
  uint32_t Gamma() const;
  void SetGamma(uint32_t Value);
};

class TChunkpHYs : public TChunk {
 public:
  using TChunk::TChunk;
  static const char* ChunkTypeName() { return "pHYs"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
  uint32_t PPUnitX = 0, PPUnitY = 0;
  uint8_t UnitType = 0;
};

class TChunktIME : public TChunk {
 public:
  using TChunk::TChunk;
  static const char* ChunkTypeName() { return "tIME"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunk {
 public:
  using TChunk::TChunk;
  static const char* ChunkTypeName() { return "tEXt"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void Assign(TChunk* Source) override;
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
  std::string Keyword;
  std::string Text;
  // Set by a read when the keyword and text would take the picture's text
  // past its bound (pngtext::kMaxPictureText); the reader leaves the chunk out.
  bool LeftOut = false;

 protected:
  // Unless Fits (the chunk's text took its room from the picture's), the
  // chunk is left out (LeftOut, both emptied).
  void KeepWithinBound(bool Fits);
};

class TChunkzTXt : public TChunktEXt {
 public:
  using TChunktEXt::TChunktEXt;
  static const char* ChunkTypeName() { return "zTXt"; }
  const char* TypeName() const override { return ChunkTypeName(); }
  void LoadChunk(TStream* Stream, const char* AName, int32_t Size) override;
  void SaveChunk(TStream* Stream) override;
};

class TChunkIEND : public TChunk {
 public:
  using TChunk::TChunk;
  static const char* ChunkTypeName() { return "IEND"; }
  const char* TypeName() const override { return ChunkTypeName(); }
};

template <class T>
T* TPNGList::Find() const {
  for (void* p : FList)
    if (p && typeid(*static_cast<TChunk*>(p)) == typeid(T)) return static_cast<T*>(p);
  return nullptr;
}

// The chunk class registry.
void RegisterChunk(const TChunkClass& ChunkClass);
void RegisterStandardChunks();
// Unit start-up: the standard chunk classes and the "PNG" file format.
// Called by PicturesStartup.
void PngPictureStartup();
// A chunk of the first registered class for the name (or a plain TChunk),
// made for Image, its Name set to the given bytes.
TChunk* NewChunkForName(TPNGPicture* Image, const char* Name);

// ---------------------------------------------------------------- the picture

class TPNGPicture : public TGraphic {
 public:
  TPNGPicture();
  ~TPNGPicture() override;

  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  HPALETTE Palette() override;
  void SetPalette(HPALETTE Value) override;
  bool Transparent() const override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;

  virtual TColor GetPixel(int32_t X, int32_t Y);
  virtual void SetPixel(int32_t X, int32_t Y, TColor Color);

  void ClearChunks();
  void ResetGammaTables();
  TChunkIHDR* RequireHeader() const;
  bool HeaderPresent() const;
  // Bytes of one PNG row and the filter distance (0 and 0 without a header).
  void RowGeometry(int64_t& RowBytes, int64_t& Distance) const;
  static int64_t BytesForPixels(int64_t Pixels, uint8_t ColorType, uint8_t BitDepth);
  void CopyPNG(TPNGPicture* Source);

  // 0 none, 1 one transparent colour, 2 per-pixel alpha.
  int32_t TransparencyKind() const;
  TColor TransparentKeyColor() const;

  // Replaces the display palette; with Copy, its entries become the colour table.
  void ReplacePalette(HPALETTE Palette, bool Copy);
  void BuildFromBitmapHandle(HBITMAP Handle, bool IsTransparent, COLORREF TransparentColor);
  void ResizeImage(int32_t W, int32_t H);

  uint8_t* RowPointer(int32_t N) const;
  uint8_t* AlphaRowPointer(int32_t N) const;
  uint8_t* LowByteRowPointer(int32_t N) const;

  // Room left for text (keywords and texts of the text chunks) in the read
  // under way; the text past the bound is dropped, whatever follows.
  pngtext::TTextRoom TextRoom;

  int32_t IdatChunkLimit() const { return FIdatChunkLimit; }
  void SetIdatChunkLimit(int32_t Value) { FIdatChunkLimit = Value < 65535 ? 65535 : Value; }

  uint8_t InverseGammaTable[256];
  std::unique_ptr<TCanvas> ImageCanvas;
  uint8_t FilterChoice = 1 << 1;  // bit N offers filter N; initially Sub only
  uint8_t DeflateLevel = 7;
  uint8_t InterlaceKind = 0;
  std::unique_ptr<TPNGList> Chunks;
  uint8_t GammaTable[256];

 private:
  void ReadChunks(TStream* Stream);
  void DrawKeyedBitmap(TCanvas* ACanvas, const TRect& Rect);
  void DrawAlphaBlended(TCanvas* ACanvas, const TRect& Rect);
  TPixelFormat BitmapFormatFor() const;
  int32_t FIdatChunkLimit = 65535;
};
