#pragma once
// The image library's utility unit: the image buffer TIEBitmap and its
// siblings (TIEDibbitmap, TIEWorkBitmap), the temporary-file store behind
// file-backed images, the colour quantizer, the small lists and streams of
// the library, and the numeric, byte-order and bitmap helpers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/Windows.h"

class TIEBitmap;
class TIEBaseBitmap;
class TIEDibbitmap;
class TIEMask;
struct TIEBoxSplitState;
struct TIENeuQuantState;

// ---------------------------------------------------------------------------
// Row length and allocation

// Bytes per row of Width pixels of BitCount bits, rounded up to a multiple of
// AlignBits bits. Raises EOutOfMemory when the row would not fit an Integer.
int32_t IEBitmapRowLen(int32_t Width, int32_t BitCount, int32_t AlignBits = 32);

// The library's large-block allocator. Blocks start zero-filled. IEHybridFree
// sets Block to nil.
void* IEHybridAlloc(size_t Size);
void IEHybridFree(void*& Block);

// Image size in bytes from which new buffers keep their pixels in a temporary
// file; -1 lets every buffer pick half of the available physical memory.
extern int32_t IEDefaultMinFileSize;

// Available physical memory in bytes (0 when it cannot be read).
int64_t IEGetAvailPhysMemory();

// ---------------------------------------------------------------------------
// Temporary-file store

// Folder for temporary files; empty means the system temporary folder. When
// set it is used as given, so it ends with a path separator.
extern std::string IETempFolder;

// A free name Folder + Prefix + "-" + eight upper-case hex digits + ".tmp".
void IEGetTempFileName(const std::string& Prefix, const std::string& Folder, std::string& Name);

// A read-write stream on a new temporary file, exclusively created and
// unlinked at once: it lives, nameless, until the stream goes.
class TIETemporaryFileStream : public THandleStream {
 public:
  explicit TIETemporaryFileStream(const std::string& FileName);
  ~TIETemporaryFileStream() override;
  const std::string& FileName() const { return fFileName; }

 private:
  std::string fFileName;
};

// One temporary file lent out as memory blocks: Map reads a stretch of the
// file into a new block, Unmap writes it back (when mapped for writing) and
// frees it.
class TIEFileBuffer : public TObject {
 public:
  TIEFileBuffer();
  ~TIEFileBuffer() override;

  bool AllocateFile(const std::string& Prefix, int64_t Size);
  bool HasFile() const { return FileStream != nullptr; }
  void SetFileSize(int64_t Size);
  void* Map(TIEDataAccess Access, int64_t Size, int64_t Position);
  int32_t IndexOfBlock(const void* Block) const;
  void Unmap(void* Block);
  // A mapped block given more access: with write it is written back when
  // unmapped (its memory holds the block as the file would after that).
  void AddAccess(void* Block, TIEDataAccess Access);
  // A mapped block let go without writing it back: its contents are no
  // longer wanted.
  void Discard(void* Block);
  void UnmapAll();
  void CopyTo(TIEFileBuffer* Dest, int64_t Size, int64_t Position);
  void DeAllocate();

  std::unique_ptr<TIETemporaryFileStream> FileStream;
  std::string FileName;

  struct TMappedBlock {
    int64_t Position = 0;
    int64_t Size = 0;
    void* Block = nullptr;
    TIEDataAccess Access = 0;
  };
  std::vector<TMappedBlock> Blocks;

 private:
  // The file as read-only memory, that blocks are copied out of.
  const uint8_t* ReadView(int64_t End);
  void DropView();
  void* fView = nullptr;
  int64_t fViewSize = 0;
};

// ---------------------------------------------------------------------------
// Many images in one temporary file

// One stored image of a TIEVirtualImageList. Callers hold it as an opaque
// handle and never read its fields.
struct TIEVirtualImage;

// Stores many images (thumbnails, cached pictures) in one temporary file and
// keeps at most MaxMapped of them in memory, least recently used evicted
// first. Takes no lock: callers serialise every use.
class TIEVirtualImageList : public TObject {
 public:
  explicit TIEVirtualImageList(const std::string& Name);
  ~TIEVirtualImageList() override;
  TIEVirtualImageList(const TIEVirtualImageList&) = delete;
  TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

  void Reset();
  void Clear();
  void DeleteAt(int32_t Index);
  void DeleteImage(TIEVirtualImage* Image);
  void MapImage(TIEVirtualImage* Image, TIEDataAccess Access);
  void UnmapImage(TIEVirtualImage* Image);
  void UnmapOldest();
  void UnmapAll();
  TIEVirtualImage* AllocImage(int32_t Width, int32_t Height, int32_t BitCount, TIEPixelFormat PixelFormat,
                              bool HasAlpha);
  void AllocBlock(TIEVirtualImage* Image, int32_t Width, int32_t Height, int32_t BitCount,
                  TIEPixelFormat PixelFormat, bool HasAlpha);
  TIEVirtualImage* AddBitmap(TIEBaseBitmap* Bitmap);
  void CopyToBitmap(TIEVirtualImage* Image, TIEBitmap* Bitmap);
  void CopyFromBitmap(TIEVirtualImage* Image, TIEBitmap* Bitmap);
  int32_t IndexOfCheckedOut(TIEVirtualImage* Image) const;
  TIEBitmap* GetBitmap(TIEVirtualImage* Image);
  void ReleaseBitmap(TIEBitmap* Bitmap, bool SaveChanges);
  void ReleaseImageBitmap(TIEVirtualImage* Image, bool SaveChanges);

  int32_t ImageWidth(TIEVirtualImage* Image);
  int32_t ImageHeight(TIEVirtualImage* Image);
  int32_t ImageBitCount(TIEVirtualImage* Image);
  TIEPixelFormat ImagePixelFormat(TIEVirtualImage* Image);
  int32_t GetImageOriginalWidth(TIEVirtualImage* Image) const;
  int32_t GetImageOriginalHeight(TIEVirtualImage* Image) const;
  void SetImageOriginalWidth(TIEVirtualImage* Image, int32_t Value);
  void SetImageOriginalHeight(TIEVirtualImage* Image, int32_t Value);
  // The bottom row of the stored image (rows go upwards from it), mapped for
  // reading; nil for an image without data.
  void* GetImageBits(TIEVirtualImage* Image);
  // The bottom alpha row, or nil when the image has no alpha or its alpha is
  // all opaque.
  void* GetAlphaBits(TIEVirtualImage* Image);
  // The stored palette of an ie8p image (256 entries), else empty.
  const std::vector<TIEColorTripleRec>& ImagePalette(TIEVirtualImage* Image) const;

  // What the list holds, for its owner and for tests.
  int32_t ImageCount() const { return int32_t(fImages.size()); }
  TIEVirtualImage* Images(int32_t Index) const;
  int32_t IndexOf(const TIEVirtualImage* Image) const;
  int32_t MappedCount() const { return fMappedCount; }
  bool IsMapped(const TIEVirtualImage* Image) const;
  int32_t MaxMapped() const { return fMaxMapped; }
  // At least one image stays mappable.
  void SetMaxMapped(int32_t Value) { fMaxMapped = Value < 1 ? 1 : Value; }
  int32_t FreeBlockCount() const { return int32_t(fFreeBlocks.size()); }
  int64_t Cursor() const { return fCursor; }
  int64_t FileSize() const { return fFileSize; }
  int64_t ImagePosition(const TIEVirtualImage* Image) const;
  int64_t ImageDataSize(const TIEVirtualImage* Image) const;
  bool ImageCheckedOut(const TIEVirtualImage* Image) const;
  const std::string& Name() const { return fName; }
  TIEFileBuffer* FileBuffer() const { return fFileBuffer.get(); }

 private:
  // Takes the image's block out of memory, written back or let go.
  void ReleaseBlock(TIEVirtualImage* Image, bool WriteBack);
  struct TFreeBlock {
    int64_t Position;
    int64_t Size;
  };
  struct TCheckedOut {
    TIEVirtualImage* Image;
    std::unique_ptr<TIEBitmap> Bitmap;
    int32_t RefCount;
  };
  TIEVirtualImage* Checked(TIEVirtualImage* Image) const;
  const TIEVirtualImage* Checked(const TIEVirtualImage* Image) const;
  void WriteBitmap(TIEVirtualImage* Image, TIEBitmap* Bitmap);

  std::unique_ptr<TIEFileBuffer> fFileBuffer;
  int64_t fFileSize = 262144;
  std::vector<std::unique_ptr<TIEVirtualImage>> fImages;
  std::vector<TIEVirtualImage*> fMapped;  // least recently used first
  std::vector<TFreeBlock> fFreeBlocks;
  int64_t fCursor = 0;
  int64_t fGrowthStep = 262144;
  int32_t fMaxMapped = 10;
  int32_t fMappedCount = 0;
  std::vector<TCheckedOut> fCheckedOut;
  int64_t fLastBlockSize = 0;
  std::string fName;
  std::unordered_set<const TIEVirtualImage*> fKnown;
};

// ---------------------------------------------------------------------------
// Image buffers

// Resampling filters of the renderers and the processing.
enum TResampleFilter : uint8_t {
  rfNone = 0, rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfNearest,
  rfLinear, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB
};

// How a renderer combines a source pixel with the destination (0..37).
using TIEBlendOperation = uint8_t;
enum : TIEBlendOperation {
  iboCopy = 0, iboAdd, iboDifference, iboDivide, iboMultiply, iboOr, iboAnd, iboXor, iboLighten, iboDarken,
  iboAverage, iboScreen, iboNegation, iboExclusion, iboOverlay, iboHardLight, iboSoftLight, iboSoftLightAlt,
  iboColorDodge, iboColorBurn, iboInverseColorDodge, iboInverseColorBurn, iboSoftDodge, iboSoftBurn, iboReflect,
  iboGlow, iboFreeze, iboHeat, iboLinearBurn, iboInterpolation, iboStamp, iboRed, iboGreen, iboBlue, iboHue,
  iboSaturation, iboColor, iboHueLightness
};

// Raised where a resampling filter is asked for that this build cannot apply.
VELMORA_DECLARE_EXCEPTION(EIEResampleError, Exception)

// Combines the BGR pixel at Source into the BGR pixel at Dest.
void IEBlendPixel(const uint8_t* Source, uint8_t* Dest, TIEBlendOperation Operation);

// The abstract buffer interface shared by TIEBitmap and TIEDibbitmap.
class TIEBaseBitmap : public TObject {
 public:
  TIEDataAccess Access = iedRead | iedWrite;

  virtual void* Scanline(int32_t Row) = 0;
  virtual int32_t BitCount() = 0;
  virtual int32_t Height() = 0;
  virtual int32_t Width() = 0;
  virtual TIEPixelFormat PixelFormat() = 0;
  virtual int32_t RowLen() = 0;
  virtual TIEColorTripleRec GetPaletteEntry(int32_t Index) = 0;
  virtual void SetPaletteEntry(int32_t Index, const TIEColorTripleRec& Color) = 0;
  virtual int32_t PaletteLength() = 0;
  virtual void Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) = 0;
  virtual void Assign(TObject* Source) = 0;
};

// Sets a buffer's row access for one scope and restores the old one on
// leaving, also when an exception passes. A copy reads its source with
// iedRead (rows are never written back) and fills its destination with
// iedWrite (rows are never read first); a destination that keeps part of
// each row needs iedRead | iedWrite.
class TIEAccessScope {
 public:
  TIEAccessScope(TIEBaseBitmap* Bitmap, TIEDataAccess Access) : fBitmap(Bitmap), fOld(Bitmap->Access) {
    Bitmap->Access = Access;
  }
  ~TIEAccessScope() { fBitmap->Access = fOld; }
  TIEAccessScope(const TIEAccessScope&) = delete;
  TIEAccessScope& operator=(const TIEAccessScope&) = delete;

 private:
  TIEBaseBitmap* fBitmap;
  TIEDataAccess fOld;
};

// The image library's image buffer: width, height, pixel format, an optional
// 256-entry palette, an optional alpha channel (itself an ie8g TIEBitmap) and
// the pixels in memory, in a temporary file or in a framework TBitmap. Row 0
// is the top row in every storage.
class TIEBitmap : public TIEBaseBitmap {
 public:
  TIEBitmap();
  TIEBitmap(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);  // CreateSized
  static std::unique_ptr<TIEBitmap> CreateSized(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  static std::unique_ptr<TIEBitmap> CreateAlphaChannel(int32_t Width, int32_t Height, TIELocation Location);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // Geometry and state.
  void* Scanline(int32_t Row) override;
  int32_t BitCount() override;
  int32_t Height() override;
  int32_t Width() override;
  TIEPixelFormat PixelFormat() override;
  int32_t RowLen() override;
  int32_t ChannelCount();
  bool IsEmpty();
  TIELocation Location() const { return fLocation; }
  bool VclBitmapNotOwned() const { return fVclBitmapNotOwned; }
  bool MemoryNotOwned() const { return fMemoryNotOwned; }
  TIEFileBuffer* FileBuffer() const { return fFileBuffer.get(); }

  // Palette.
  TIEColorTripleRec GetPaletteEntry(int32_t Index) override;
  void SetPaletteEntry(int32_t Index, const TIEColorTripleRec& Color) override;
  int32_t PaletteLength() override;
  // True for an ie8p image with an all-grey palette, an ie24RGB image whose
  // pixels all have red = green = blue, and for every other pixel format.
  bool IsGrayScale();

  // Storage.
  void Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) override;
  // Allocate for a caller that writes every pixel before it reads one: the
  // new pixels are not zeroed (nor whitened, in a framework bitmap) and hold
  // whatever the memory held.
  void AllocateForOverwrite(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  void FreeImage(bool FreeAlpha);
  void SetLocation(TIELocation NewLocation);
  void MoveDataTo(TIEBitmap* Dest);
  void EncapsulateTBitmap(TBitmap* Bitmap, bool FreeFirst);
  void EncapsulateMemory(void* Data, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, bool FreeFirst);
  TBitmap* VclBitmap();
  TCanvas* GetCanvas();
  void SyncVclBitmap();
  void SyncVclPalette();

  // Rows that stay valid until released, also for file storage.
  void* AcquireRow(int32_t Row);
  void ReleaseRow(int32_t Row);
  void ReleaseAllRows();

  // Size.
  void SetWidth(int32_t NewWidth);
  void SetHeight(int32_t NewHeight);

  // Alpha channel.
  TIEBitmap* AlphaChannel();
  // A new alpha channel of the image's size in Location (a framework bitmap
  // too, where AlphaChannel keeps it in memory), every pixel Value, in place
  // of any the image had; the one fill is the only pass over it.
  TIEBitmap* ReplaceAlphaChannel(TIELocation Location, uint8_t Value);
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = 0);

  // Copying.
  void Assign(TObject* Source) override;
  void CopyFromTIEBitmap(TIEBitmap* Source);

  // Pixel-format conversion.
  void SetPixelFormat(TIEPixelFormat NewFormat);
  void ConvertToPixelFormat(TIEPixelFormat NewFormat);
  void CopyAndConvertFormat(TIEBitmap* Source);

  // Rectangles, fills and exchange.
  void CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t Width, int32_t Height);
  void MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t Width, int32_t Height);
  void ResizeCanvas(int32_t NewWidth, int32_t NewHeight, TColor Background, int32_t AlphaFill, int32_t HorizAlign, int32_t VertAlign);
  void MoveRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DstX, int32_t DstY, int32_t FillValue);
  void Fill(double Value);
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Value);
  void CopyFromTBitmap(TBitmap* Bitmap);
  void CopyFromTIEDibbitmap(TIEDibbitmap* Source);
  void CopyFromTIEMask(TIEMask* Mask);
  void CopyToTIEMask(TIEMask* Mask);

  // Single pixels (no bounds are checked).
  uint8_t GetPixel8(int32_t X, int32_t Y);
  void SetPixel8(int32_t X, int32_t Y, uint8_t Value);
  uint16_t GetPixel16(int32_t X, int32_t Y);
  void SetPixel16(int32_t X, int32_t Y, uint16_t Value);
  float GetPixel32f(int32_t X, int32_t Y);
  void SetPixel32f(int32_t X, int32_t Y, float Value);
  uint32_t GetPixelCMYK(int32_t X, int32_t Y);
  void SetPixelCMYK(int32_t X, int32_t Y, uint32_t Value);
  TIEColorTripleRec GetPixel24(int32_t X, int32_t Y);
  void SetPixel24(int32_t X, int32_t Y, const TIEColorTripleRec& Value);
  TIEColorTripleRec* GetPixel24Ptr(int32_t X, int32_t Y);
  struct TRGB48 {
    uint16_t Red = 0, Green = 0, Blue = 0;
    friend constexpr bool operator==(const TRGB48&, const TRGB48&) = default;
  };
  TRGB48 GetPixel48(int32_t X, int32_t Y);
  void SetPixel48(int32_t X, int32_t Y, const TRGB48& Value);
  TIEColorTripleRec GetPixelAsRGB(int32_t X, int32_t Y);
  uint8_t GetAlpha(int32_t X, int32_t Y);
  void SetAlpha(int32_t X, int32_t Y, uint8_t Value);

  // Rendering into 24-bit images. Clip is inclusive (right and bottom
  // included) or nil. A nil table is built by the call: freed when FreeTables
  // is set, else handed back (release with std::free); a supplied table is
  // used as it is. A filter other than rfNone resamples ie1g and ie24RGB
  // sources into a temporary image first when the sizes differ.
  void RenderToTIEBitmapEx(TIEBitmap* Dest, uint8_t**& DestRows, int32_t*& XTable, int32_t*& YTable, const TRect* Clip,
                           int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                           int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool RowRepeat, int32_t Opacity,
                           TResampleFilter Filter, bool FreeTables, TIEBlendOperation Operation);
  void RenderToTIEBitmap(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Opacity, TResampleFilter Filter,
                         TIEBlendOperation Operation);
  void RenderToTBitmapEx(TBitmap* Dest, uint8_t**& DestRows, int32_t*& XTable, int32_t*& YTable, const TRect* Clip,
                         int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                         int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool RowRepeat, int32_t Opacity,
                         TResampleFilter Filter, bool FreeTables, TIEBlendOperation Operation);
  void RenderToTBitmap(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                       int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Opacity, TResampleFilter Filter,
                       TIEBlendOperation Operation);
  // Draws the whole image scaled to Width x Height at (X, Y) of Canvas, in
  // strips; Gamma 1 (or at most 0) leaves the colours as they are.
  void RenderToCanvas(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, TResampleFilter Filter,
                      double Gamma);
  // Stretched copy into a 24-bit Dest that also writes Dest's alpha channel.
  void StretchRectTo(TIEBitmap* Dest, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight, int32_t SrcX,
                     int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, TResampleFilter Filter, int32_t Alpha);
  // Full := every byte of every row (padding included) is 255.
  void SyncFull();
  bool IsAllZero();

  // Row renderers, one opaque and one blended per pixel format. Rows y1..y2
  // and columns x1..x2 of the destination; the tables start at x1 and y1.
  struct TRenderRows {
    uint8_t** DestRows;
    TIEBitmap* Dest;
    const int32_t* XTable;
    const int32_t* YTable;
    int32_t xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xStep, yStep;
    bool RowRepeat;
    TIEBlendOperation Operation;
    // Blended renderers only.
    int32_t Opacity;
    bool UseAlpha;
    const uint8_t* OpacityRow;
  };
  virtual void Render24RGBRows(const TRenderRows& R);
  virtual void Render24RGBRowsBlended(const TRenderRows& R);
  virtual void Render1gRows(const TRenderRows& R);
  virtual void Render1gRowsBlended(const TRenderRows& R);
  virtual void Render8gRows(const TRenderRows& R);
  virtual void Render8gRowsBlended(const TRenderRows& R);
  virtual void Render8pRows(const TRenderRows& R);
  virtual void Render8pRowsBlended(const TRenderRows& R);
  virtual void Render16gRows(const TRenderRows& R);
  virtual void Render16gRowsBlended(const TRenderRows& R);
  virtual void Render32fRows(const TRenderRows& R);
  virtual void Render32fRowsBlended(const TRenderRows& R);
  virtual void RenderCMYKRows(const TRenderRows& R);
  virtual void RenderCMYKRowsBlended(const TRenderRows& R);
  virtual void RenderCIELabRows(const TRenderRows& R);
  virtual void RenderCIELabRowsBlended(const TRenderRows& R);
  virtual void RenderRGB48Rows(const TRenderRows& R);
  virtual void RenderRGB48RowsBlended(const TRenderRows& R);

  // Settings, read by the conversions and the renderers.
  bool IsAlphaChannel = false;
  bool Full = false;
  int64_t MinFileSize = 0;
  uint8_t BWConversion = 1;
  int32_t PaletteColors = 256;
  double DisplayMin = 0;
  double DisplayMax = 0;
  int32_t ChannelOffset[4] = {0, 0, 0, 0};
  bool EnableChannelOffset = false;
  int32_t Contrast = 0;
  int32_t RowAlign = 32;
  uint8_t Allocator = 2;
  bool ForceAllocate = true;
  int32_t LayerIndex = 0;
  // Palette entries in use, as the palette readers set them (2 to the power
  // of the file's bit depth).
  int32_t PaletteUsed = 256;
  // The names the filters and the processing use for two of the settings.
  int32_t& UsedPaletteEntries = PaletteColors;
  int32_t& UndoLayerIndex = LayerIndex;

 private:
  static std::unique_ptr<TIEBitmap> MakeAlphaChannel(int32_t Width, int32_t Height, TIELocation Location,
                                                     int64_t MinFileSize, uint8_t Value = 255);
  void AllocateStorage();
  void ComputeGeometry();
  void FreeMemoryBlock();
  void UnmapMappedRow();
  void CopyRowsFrom(TIEBitmap* Source, int32_t Rows, int32_t Bytes);
  void CopyPaletteFrom(TIEBitmap* Source);
  void CopyImageFrom(TIEBitmap* Source, bool CopyAll);
  void DropAlphaOfOtherSize();
  // Storage inside a framework bitmap.
  void AllocateVclStorage();
  // Raises when a framework bitmap cannot hold Format (ie32f, ieCMYK,
  // ieRGB48, ieCIELab).
  static void CheckVclFormat(TIEPixelFormat Format);
  void PrepareVclFor(TIEBitmap* Source);
  void ResizeVcl(int32_t NewWidth, int32_t NewHeight);
  void ConvertVclPixelFormat(TIEPixelFormat NewFormat);
  void DeleteOwnedVcl();

  std::unique_ptr<TIEFileBuffer> fFileBuffer;
  void* fMappedRow = nullptr;
  TIEColorTripleRec* fPalette = nullptr;
  int32_t fPaletteLength = 0;
  std::unique_ptr<TIEBitmap> fAlphaChannel;
  // Set while AllocateForOverwrite allocates: the storage is not filled.
  bool fForOverwrite = false;
  uint8_t* fAlignedData = nullptr;
  void* fRawData = nullptr;
  size_t fRawBytes = 0;  // the length fRawData was asked for
  TBitmap* fVclBitmap = nullptr;
  std::vector<void*> fAcquiredBlocks;
  std::vector<int32_t> fAcquiredRows;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int32_t fChannelCount = 0;
  int32_t fRowLen = 0;
  TIEPixelFormat fPixelFormat = ieNone;
  TIELocation fLocation = ieFile;
  bool fVclBitmapNotOwned = false;
  bool fMemoryNotOwned = false;
};

// A 1-bit or 8-bit selection and transparency mask with the bounding box of
// its selected pixels and a full flag. Rows are stored bottom-up, 32-bit
// aligned. In a 1-bit mask a set bit is selected; in an 8-bit mask a byte is
// the degree of selection or opacity (0 none, 255 full).
class TIEMask : public TObject {
 public:
  TIEMask() = default;
  ~TIEMask() override { FreeBits(); }
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  void AllocateBits(int32_t Width, int32_t Height, int32_t BitsPerPixel);
  void Resize(int32_t NewWidth, int32_t NewHeight);
  void FreeBits();
  uint8_t* Scanline(int32_t Row);

  int32_t GetPixel(int32_t X, int32_t Y);
  bool IsPointInside(int32_t X, int32_t Y) { return GetPixel(X, Y) != 0; }
  void SetPixel(int32_t X, int32_t Y, int32_t Value);
  int32_t FillRow(int32_t Value, int32_t X1, int32_t X2, int32_t Y);
  void Fill(int32_t Value);
  void Clear();
  bool IsEmpty() const { return X1 == INT32_MAX; }
  void SyncRect();
  void SyncFull();

  // Fills the polygons of Points (runs cut at every point whose X is
  // IESelectionSeparator) with Value, even-odd, rows from the smallest y up
  // to but not including the largest and each span up to but not including
  // its right edge; then SyncFull.
  void DrawPolygons(int32_t Value, const TPoint* Points, int32_t Count);
  // One polygon; a non-zero Value grows the box by the vertices. A polygon
  // that writes no pixel leaves the box as it was.
  void DrawPolygon(int32_t Value, const TPoint* Points, int32_t Count);
  // Moves the box's content by (DX, DY). Without CutBorders the offsets are
  // reduced so that the box stays inside; with it the part pushed out is cut.
  void MoveSelection(int32_t& DX, int32_t& DY, bool CutBorders);

  void CopyBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool DestAtBox, bool SourceAtBox, bool WithAlpha);
  void MaskToAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool DestAtBox, bool SourceAtBox);

  // Drawing over a view. Dst is the image's placement on the screen, Src the
  // part of the image shown there.
  // Inverts Canvas wherever a 1-bit mask is set.
  void DrawOutline(TCanvas* Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight, int32_t SrcX,
                   int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight);
  // Greys every other pixel outside the selection on a 24-bit Bitmap.
  void MarkOuter(TBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight, int32_t SrcX,
                 int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight);
  // The selection's boundary in two alternating colours, shifted by Phase.
  void DrawMarchingAnts(TCanvas* Canvas, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight, int32_t SrcX,
                        int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, int32_t Phase, TColor Color1,
                        TColor Color2);

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitsPerPixel() const { return fBitsPerPixel; }
  int32_t RowLen() const { return fRowLen; }
  // Every row, cleared rows made zero in memory first.
  uint8_t* Bits();

  // Bounding box of the selected pixels, inclusive; empty: X1 = Y1 = MaxInt, X2 = Y2 = 0.
  int32_t X1 = INT32_MAX;
  int32_t Y1 = INT32_MAX;
  int32_t X2 = 0;
  int32_t Y2 = 0;
  bool Full = false;

 private:
  void EmptyBox();
  void GrowBox(int32_t X, int32_t Y);
  // Clear does not write the rows: it marks them cleared, and a marked row
  // reads as empty. Its memory is zeroed when the row is first handed out
  // (Scanline, Bits) or drawn into, so that clearing and then filling a
  // selection passes over each row once, and the rows the new selection
  // leaves alone are never written.
  uint8_t* RowBits(int32_t Row) { return fBits.get() + int64_t(fHeight - Row - 1) * fRowLen; }
  bool IsRowCleared(int32_t Row) const { return fClearedRows > 0 && fCleared[size_t(Row)] != 0; }
  void SettleRow(int32_t Row);
  void SettleRows();
  // The zoomed copy behind the outline and outer marking, at Width x Height.
  bool FillOutlineBuffer(int32_t Width, int32_t Height, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                         int32_t SrcHeight);
  bool OutlineSelected(int32_t Row, int32_t Col) const;
  int32_t fWidth = 0, fHeight = 0, fBitsPerPixel = 0, fRowLen = 0;
  std::unique_ptr<uint8_t[]> fBits;
  std::vector<uint8_t> fCleared;  // per row: marked cleared, memory not yet zeroed
  int32_t fClearedRows = 0;
  std::vector<uint8_t> fOutlineBits;
  int32_t fOutlineWidth = 0, fOutlineHeight = 0, fOutlineRowLen = 0;
};

// The point that separates the polygons of a selection outline.
constexpr int32_t IESelectionSeparator = 1048575;

// A zoomed copy of mask bits: DestHeight bottom-up rows of DestWidth pixels
// (rows padded to 32 bits) take the mask pixels of the source rectangle,
// filled only over the box X1..X2, Y1..Y2; the rest is cleared.
void IEStretchMaskBits(int32_t BitsPerPixel, uint8_t* DestBits, int32_t DestWidth, int32_t DestHeight, int32_t SrcX,
                       int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight, const uint8_t* MaskBits, int32_t MaskWidth,
                       int32_t MaskHeight, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// A DIB section with its own memory device context, 1 or 24 bits per pixel.
class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap();
  ~TIEDibbitmap() override;
  void* Scanline(int32_t Row) override;
  int32_t BitCount() override { return fBitCount; }
  int32_t Height() override { return fHeight; }
  int32_t Width() override { return fWidth; }
  TIEPixelFormat PixelFormat() override;
  int32_t RowLen() override { return fRowLen; }
  TIEColorTripleRec GetPaletteEntry(int32_t Index) override;
  void SetPaletteEntry(int32_t Index, const TIEColorTripleRec& Color) override;
  int32_t PaletteLength() override { return 0; }
  void Allocate(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) override;
  void Assign(TObject* Source) override;
  void AllocateBits(int32_t Width, int32_t Height, int32_t BitCount);
  void FreeBits();

  struct TDibInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[2];
  };
  HDC DC{};
  HBITMAP DIB{};
  TDibInfo BitmapInfo{};
  void* Bits = nullptr;

 private:
  int32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
};

// A bare block of bottom-up, 32-bit aligned rows used as scratch space.
class TIEWorkBitmap : public TObject {
 public:
  TIEWorkBitmap(int32_t Width, int32_t Height, int32_t BitCount);
  ~TIEWorkBitmap() override;
  void Allocate(int32_t Width, int32_t Height, int32_t BitCount);
  void* Scanline(int32_t Row);
  void FreeBits();
  int32_t Width = 0, Height = 0, BitCount = 0, RowLen = 0;
  void* Bits = nullptr;
};

// ---------------------------------------------------------------------------
// Colour-space helpers

// sRGB colour packed R shl 16 + G shl 8 + B to the three CIELab bytes.
TIEColorTripleRec IERGB2CIELab(uint32_t RGB);
// CIELab bytes packed b shl 16 + a shl 8 + L to an sRGB colour.
TIEColorTripleRec IECIELab2RGB(uint32_t Lab);
void IEYCbCrToRGB(TIEColorTripleRec& Pixel, int32_t Y, int32_t Cb, int32_t Cr);
// Inverted CMYK pixel (bytes C', M', Y', K' from the lowest) of a colour
// packed R shl 16 + G shl 8 + B, and back.
uint32_t IEConvertRGBToCMYK(uint32_t RGB);
TIEColorTripleRec IEConvertCMYKToRGB(uint32_t CMYK);

// ---------------------------------------------------------------------------
// Colour quantizer

// Reduces the colours of one image to a palette of at most NCol entries and
// then maps colours to palette indexes. Palette must have room for NCol
// entries; the bitmap must stay alive and unchanged while the quantizer lives.
class TIEQuantizer : public TObject {
 public:
  TIEQuantizer(TIEBitmap* Bitmap, TIEColorTripleRec* Palette, int32_t Reserved, int32_t NCol, int32_t Quality, int32_t Method);
  ~TIEQuantizer() override;
  int32_t RGBIndex(const TIEColorTripleRec& Color) const;
  // The same for a colour packed R shl 16 + G shl 8 + B.
  int32_t RGBIndex(uint32_t Color) const;
  bool Gray() const { return fGray; }
  int32_t Method() const { return fMethod; }
  bool HasExactColors() const { return fHasExact; }
  bool HasState() const { return fBoxSplit != nullptr || fNeuQuant != nullptr; }

 private:
  int32_t fMethod = 0;
  TIEBoxSplitState* fBoxSplit = nullptr;
  TIENeuQuantState* fNeuQuant = nullptr;
  bool fGray = false;
  bool fPaletteImage = false;  // the bitmap is ie8p (it stays unchanged while the quantizer lives)
  bool fHasExact = false;
  std::vector<TIEColorTripleRec> fExactColors;
  std::vector<int32_t> fExactHash;  // packed colour + 1 -> list position, open addressing
  // Answers of the neural network, by colour: photographs repeat colours a lot.
  mutable std::vector<uint64_t> fNeuQuantCache;
  int32_t fNCol = 0;
  TIEBitmap* fBitmap = nullptr;
};

// ---------------------------------------------------------------------------
// Bits, byte order and numbers

int32_t IECountMaskBits(uint32_t Mask);
int32_t IECeilLog2(int32_t N);
int32_t IEVclPixelFormatToBitCount(TPixelFormat PixelFormat);
int32_t IEVclRowLen(int32_t Width, TPixelFormat PixelFormat);
void IEReverseByteBits(uint8_t& B);
void IEReverseDWordBits(uint32_t& V);
uint16_t IESwapWord(uint16_t W);
uint32_t IESwapDWord(uint32_t D);
uint16_t IESwapWordIf(uint16_t Value, bool Swap);
uint32_t IESwapDWordIf(uint32_t Value, bool Swap);
int32_t IEIfThen(bool Flag, int32_t IfTrue, int32_t IfFalse);
double IEIfThenFloat(bool Flag, double IfTrue, double IfFalse);
double IEIntPower(double Base, int32_t Exponent);
double IEPower(double Base, double Exponent);
double IEPowerDouble(double Base, double Exponent);
std::string IEFloatToStrDot(double Value);
void IEGaussianCurve(int32_t N, int32_t Low, int32_t High, double* Values, double Sharpness);

// Files and directories.
bool IEDirectoryExists(const std::string& Path);
void IEForceDirectories(const std::string& Path);

// Framework bitmaps.
void IESetGrayPalette(TBitmap* Bitmap);
bool IEIsGrayPalette(TBitmap* Bitmap);
void IECopyVclPalette(TBitmap* Bitmap, TIEBitmap* Dest);
void IEDraw3DFrame(TCanvas* Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor TopLeftColor, TColor BottomRightColor);
void IEPaintLinedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height);
void IEPaintBrushedBackground(TBitmap* Bitmap, int32_t Width, int32_t Height);

// Applies an EXIF/TIFF orientation (2..8) with flips and quarter turns.
void IEAdjustOrientation(TIEBitmap* Bitmap, int32_t Orientation);

// Sorting over indexes through two callbacks.
using TIECompareFunction = std::function<int32_t(int32_t I, int32_t J)>;
using TIESwapFunction = std::function<void(int32_t I, int32_t J)>;
void IEQuickSort(int32_t Count, const TIECompareFunction& Compare, const TIESwapFunction& Exchange);
void IEQuickSortRange(int32_t Lo, int32_t Hi, const TIECompareFunction& Compare, const TIESwapFunction& Exchange);

// A hash set of 32-bit keys (colours).
class THash1 : public TObject {
 public:
  explicit THash1(int32_t Bits);
  ~THash1() override;
  bool AddKey(uint32_t Key);
  int32_t Count = 0;
  int32_t Bits = 0;
  int32_t BucketCount = 0;

 private:
  struct Item {
    uint32_t Key;
    Item* Next;
  };
  std::vector<uint32_t> fKeys;
  std::vector<Item*> fChains;
  std::vector<uint8_t> fStates;
};

// A read-only buffered view of another stream, from its position at creation.
class TIEBufferedReadStream : public TStream {
 public:
  TIEBufferedReadStream(TStream* Source, int32_t BufferSize);
  ~TIEBufferedReadStream() override;
  void SetBufferSize(int32_t N);
  void FillBuffer();
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fSize; }

 private:
  TStream* fSource;
  std::vector<uint8_t> fBuffer;
  int64_t fPosition = 0;
  int32_t fBufferIndex = 0;
  int64_t fSize = 0;
};

// ---------------------------------------------------------------------------
// Lists, byte arrays and the null stream

// A list of fixed-size items in one memory block.
class TIEList : public TObject {
 public:
  TIEList();
  ~TIEList() override;
  virtual void SetCount(int32_t NewCount);
  virtual void Delete(int32_t Index);
  virtual void Clear();
  virtual void Assign(TIEList* Source);
  int32_t Add(const void* Item);
  void* GetItemPtr(int32_t Index) { return fData.get() + static_cast<size_t>(Index) * fItemSize; }
  int32_t Count() const { return fCount; }
  int32_t ItemSize() const { return fItemSize; }
  bool Changed = false;

 protected:
  void Init() { Clear(); }
  int32_t fCount = 0;
  int32_t fItemSize = 0;
  std::unique_ptr<uint8_t[]> fData;
};

class TIEDoubleList : public TIEList {
 public:
  TIEDoubleList() { Init(); }
  void Clear() override;
  void Assign(TIEList* Source) override;
  double GetItem(int32_t Index) { return reinterpret_cast<double*>(GetItemPtr(Index))[0]; }
  int32_t AddItem(double Value) { return Add(&Value); }
  double Extra[4] = {0, 0, 0, 0};
};

class TIEIntegerList : public TIEList {
 public:
  TIEIntegerList() { Init(); }
  void Clear() override;
  void Assign(TIEList* Source) override;
  int32_t GetItem(int32_t Index) { return reinterpret_cast<int32_t*>(GetItemPtr(Index))[0]; }
  int32_t AddItem(int32_t Value) { return Add(&Value); }
  int32_t Extra[4] = {0, 0, 0, 0};
};

class TIERecordList : public TIEList {
 public:
  explicit TIERecordList(int32_t ItemSize) { fItemSize = ItemSize; }
  void* GetItem(int32_t Index) { return GetItemPtr(Index); }
  int32_t AddItem(const void* Item) { return Add(Item); }
};

// A growable byte buffer that grows in steps of 8192 bytes beyond the request.
class TIEByteArray : public TObject {
 public:
  TIEByteArray();
  void SetSize(int32_t NewSize);
  void AddByte(uint8_t B);
  int32_t AppendFromStream(TStream* Stream, int32_t Count);
  int32_t Size() const { return fSize; }
  int32_t Capacity() const { return fCapacity; }
  uint8_t* Data() { return fData.get(); }

 private:
  void Reallocate(int32_t NewCapacity, int32_t Keep);
  int32_t fSize = 0;
  int32_t fCapacity = 0;
  int32_t fBlock = 8192;
  std::unique_ptr<uint8_t[]> fData;
};

// A stream that stores nothing and counts the bytes an encoder writes.
class TNulStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t) override {}

 private:
  int64_t fPosition = 0;
  int64_t fSize = 0;
};

// 2 to the power BitsPerSample * SamplesPerPixel (1 when SamplesPerPixel <= 0);
// 2147483647 when the count does not fit an Integer.
int32_t IEColorCount(int32_t BitsPerSample, int32_t SamplesPerPixel);

// Distances for hit tests.
double IEDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
double IEDistPointToLine(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
double IEDistPointToSegment(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
double IEDistPointToPolyline(int32_t X, int32_t Y, const TPoint* Points, int32_t Count, int32_t SrcX, int32_t SrcY,
                             int32_t DstX, int32_t DstY, double ZoomX, double ZoomY);

// Scroll-bar and mouse-wheel settings of a view.
class TIEScrollBarParams : public TObject {
 public:
  int32_t LineScrollStep = -1;
  int32_t PageScrollStep = -1;
  bool ThumbTracking = true;
};

class TIEMouseWheelParams : public TObject {
 public:
  bool ReverseDirection = false;
  uint8_t WheelAction = 2;  // 0 nothing, 1 scroll, 2 zoom
  uint8_t StepKind = 1;     // 0 absolute, 1 percentage
  int32_t Step = 8;
  bool ZoomAtCursor = false;
};

// ---------------------------------------------------------------------------
// Geometry, shadows, encoders and small stream helpers

class TWinControl;

// A half cosine step 0..128 over 256 entries, filled by IEInitialize.
extern int32_t IECosineTable[256];
void IEFillCosineTable();

// Points on an edge count as inside.
bool IEPointInRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
bool IEPointInUnorderedRect(int32_t X, int32_t Y, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// 1 when the box spanned by two points (any order) overlaps the rectangle,
// touching included; else 0.
int32_t IEBoxIntersectsRect(int32_t Ax1, int32_t Ay1, int32_t Ax2, int32_t Ay2, int32_t Rx1, int32_t Ry1,
                            int32_t Rx2, int32_t Ry2);
// 2 when the second rectangle lies inside the first, 1 when their edges
// cross, else 0.
int32_t IERectOverlapKind(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Bx1, int32_t By1, int32_t Bx2,
                          int32_t By2);
TRect& IEIncludePointInRect(TRect& Rect, int32_t X, int32_t Y);
// Moves the end X, Y of a line from X0, Y0 onto a horizontal, vertical or
// diagonal line.
void IESnapTo45Degrees(int32_t X0, int32_t Y0, int32_t& X, int32_t& Y);
double IEArcCos(double X);
// Angle in radians between the vectors P1->P2 and P2->P3 (0 for a null one).
double IEComputeAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
// The largest size of the same proportions inside MaxWidth x MaxHeight;
// nothing is written for a zero Width or Height.
void IEFitSizeInBox(int32_t Width, int32_t Height, int32_t MaxWidth, int32_t MaxHeight, int32_t& NewWidth,
                    int32_t& NewHeight);
// Count points of the cubic Bezier curve after P0 (the last is P3).
void IEBezierPoints(TPoint P0, TPoint P1, TPoint P2, TPoint P3, TPoint* Points, int32_t Count);

// Window handle of the first windowed control among Component and its
// owners, when that control already has one; 0 otherwise.
HWND IEFindOwnerWindowHandle(TComponent* Component);
TFontStyles IELogFontToFontStyles(const LOGFONT* LogFont);
// Selects the current printer again with its default settings, keeping
// copies, orientation and document title.
void IEResetPrinter();
bool IEIsRemoteSession();

// Soft shadows. Bitmap is a 24-bit framework bitmap (or nil); pixels it
// does not cover go through the canvas. Color is not used.
void IEDrawVertShadowEdge(TCanvas* Canvas, TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                          uint8_t Kind, TColor Color);
void IEDrawHorzShadowEdge(TCanvas* Canvas, TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                          uint8_t Kind, TColor Color);
void IEDrawSoftShadow(TBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color);

// ASCII85 of Count (>= 1) bytes at Src into Dst, lines of 75 characters,
// closed by the end marker and CR LF. Both pointers advance; Written grows by
// the encoded characters only. Returns all bytes written.
int32_t IEASCII85Encode(const uint8_t*& Src, int32_t Count, uint8_t*& Dst, int32_t& Written);
// Run-length code of Len bytes; Dst must hold Len + (Len + 1) div 2 + 1
// bytes. Returns the bytes written, end marker included.
int32_t IERunLengthEncode(const uint8_t* Src, int32_t Len, uint8_t* Dst);
// Base64 of Stream from its position to its end, as CR LF lines of at least
// LineLength div 4 groups into TextFile.
void IEBase64EncodeStream(TStream* Stream, TStream* TextFile, int32_t LineLength);
// S followed by CR LF.
void IEStreamWriteLn(TStream* Stream, const std::string& S);
// Writes Count bytes; a short write sets Aborting (never clears it).
void IESafeWrite(TStream* Stream, bool& Aborting, const void* Buffer, int32_t Count);
// Writes a file through WriteFileAtomically with a filter's abort protocol:
// Aborting is cleared, Writer runs, and the file is replaced only when the
// writer ended with Aborting False; otherwise the file stays as it was.
// Returns the system's message for a write that failed under the writer
// (a full disk, a size limit), empty when there is none. Exceptions that end
// a save the writer did not abort pass on.
std::string IEWriteFileAtomically(const std::string& FileName, bool& Aborting,
                                  const std::function<void(TStream& Stream)>& Writer);

// A read-only stream over memory the caller owns and keeps alive.
class TIEMemStream : public TCustomMemoryStream {
 public:
  TIEMemStream(const void* Data, int32_t Size);
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
};

// ---------------------------------------------------------------------------
// Drawing on device contexts

// Draws the rectangle SrcX, SrcY, Width x Height of Bitmap unscaled at (X, Y).
void PrintPict(TCanvas* Canvas, int32_t X, int32_t Y, TIEBitmap* Bitmap, int32_t SrcX, int32_t SrcY, int32_t Width,
               int32_t Height);
// Stretches a packed DIB (a global block, which stays the caller's) onto Canvas.
void _DIBDrawTo(TCanvas* Canvas, HGLOBAL DIB, int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight,
                int32_t XDst, int32_t YDst, int32_t DstWidth, int32_t DstHeight);
// A framed text box near (X, Y), kept inside MaxX x MaxY; X and Y return its
// place and Background what lay under it.
void IEDrawHintBox(TCanvas* Canvas, int32_t& X, int32_t& Y, const std::string& Text, TFont* Font, TBrush* Brush,
                   TBitmap* Background, int32_t MaxX, int32_t MaxY, TColor TopLeftColor, TColor BottomRightColor);
// Palette-dithering draws are not available on this platform: the handle is
// 0 and the calls fail.
intptr_t IEDrawDibOpen();
bool IEDrawDibClose(intptr_t hdd);
bool IEDrawDibDraw(intptr_t hdd, HDC hdc, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                   const BITMAPINFOHEADER* lpbi, const void* lpBits, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                   int32_t dySrc, UINT wFlags);
UINT IEDrawDibRealize(intptr_t hdd, HDC hdc, bool fBackground);
