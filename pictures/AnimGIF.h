#pragma once
// AnimGIF::TGIFImage: the GIF picture class the picture registry reads ".gif"
// files with. A GIF file is held as a tree of items owned by one picture: the
// header with the logical screen and the global colour map, the frames
// (TGIFSubImage) with their local colour maps and pixel indices, and the
// extension blocks in front of each frame. Items read and write themselves in
// the file's own layout; frames decode and encode their LZW image data.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

namespace AnimGIF {

// The unit's error: a file it cannot go on with, or a misuse of its objects.
VELMORA_DECLARE_EXCEPTION(GIFException, EInvalidGraphic)

[[noreturn]] void RaiseGIFError(const std::string& Message);

class TGIFImage;
class TGIFSubImage;
class TGIFHeader;

enum TGIFFormatVersion : uint8_t { fvUnknown = 0, fv87a = 1, fv89a = 2 };
enum TGIFEncodingKind : uint8_t { gekLZW = 0, gekRLE = 1 };

// Largest frame or logical screen (pixels) the class allocates.
inline constexpr int64_t GIFMaxPixels = int64_t(1) << 26;

// ---------------------------------------------------------------------------
// Stream routines shared by every reader and writer of the unit.

// Exactly Size bytes, else GIFException "Premature end of data".
void ReadExact(TStream* Stream, void* Buffer, int64_t Size);
// One byte; false at the end of the stream.
bool ReadByte(TStream* Stream, uint8_t& Value);
void WriteByte(TStream* Stream, uint8_t Value);
// Every line as data sub-blocks of at most 255 bytes, then a zero byte.
void WriteStringsToSubBlocks(TStream* Stream, TStrings* Strings);
// Every data sub-block up to the zero block (or the end) as one line.
void ReadStringsFromSubBlocks(TStream* Stream, TStrings* Strings);
// Bytes of a row of Width pixels aligned to Alignment bits; EIntOverflow
// when the size does not fit 32 bits.
int32_t AlignedRowBytes(int32_t Width, int32_t BitsPerPixel, int32_t Alignment);
// 0 for 0, else the smallest n >= 1 with 2^n >= Count.
int32_t BitsForColorCount(int32_t Count);
// Handle, or EOutOfResources when it is 0.
HGDIOBJ CheckGDIHandle(HGDIOBJ Handle);
// A new logical palette (version 0x300) of the entries; 0 when there are none.
HPALETTE NewLogPalette(const std::vector<PALETTEENTRY>& Entries);

// ---------------------------------------------------------------------------
// Items and lists

class TGIFItem : public TPersistent {
 public:
  explicit TGIFItem(TGIFImage* AImage) : FImage(AImage) {}
  TGIFImage* Image() const { return FImage; }
  // The lowest file version that can hold the item.
  virtual TGIFFormatVersion Version() const { return fv87a; }
  virtual void Warning(int Severity, const std::string& Message);
  virtual void SaveToStream(TStream* Stream) = 0;
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToFile(const std::string& FileName);
  virtual void LoadFromFile(const std::string& FileName);

 protected:
  TGIFImage* FImage;
};

// An owning list of items.
class TGIFList : public TPersistent {
 public:
  explicit TGIFList(TGIFImage* AImage) : FImage(AImage) {}
  ~TGIFList() override;
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImage* Image() const { return FImage; }
  TGIFItem* Items(int32_t Index) const;
  int32_t Count() const { return int32_t(FItems.size()); }
  int32_t Add(TGIFItem* Item);
  // Removes and frees.
  void Delete(int32_t Index);
  // Removes without freeing.
  void Remove(TGIFItem* Item);
  int32_t IndexOf(const TGIFItem* Item) const;
  void Clear();
  virtual void Warning(int Severity, const std::string& Message);
  virtual void SaveToStream(TStream* Stream);

 protected:
  TGIFImage* FImage;
  std::vector<TGIFItem*> FItems;
};

// ---------------------------------------------------------------------------
// Colour maps: entries red, green, blue as the file stores them.

class TGIFColorMap : public TPersistent {
 public:
  // Pixel count and the entry's index before sorting.
  struct THistogramPair {
    int32_t Count;
    int32_t Index;
  };
  using THistogram = THistogramPair[256];
  using TColorMapTable = uint8_t[256];

  ~TGIFColorMap() override = default;
  void Assign(TPersistent* Source) override;
  virtual void Warning(int Severity, const std::string& Message) = 0;
  virtual void BuildHistogram(THistogram& Histogram) = 0;
  virtual void MapImages(const TColorMapTable& Map) = 0;
  // Sorts the entries by pixel use and drops the unused ones; false when
  // nothing could be done.
  virtual bool Optimize();
  virtual void Changed() = 0;

  void Clear();
  void SetCapacity(int32_t N);
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream, int32_t N);
  int32_t IndexOf(TColor Color) const;
  int32_t Add(TColor Color);
  int32_t AddUnique(TColor Color);
  void Delete(int32_t Index);
  TColor Colors(int32_t Index);
  void SetColors(int32_t Index, TColor Color);
  void ImportPalette(HPALETTE Palette);
  // N entries of blue, green, red, reserved quads.
  void ImportRGB(const RGBQUAD* Entries, int32_t N);
  void ImportDIB(HDC DC);
  // A new logical palette of the entries, or 0 when there are none.
  HPALETTE ExportPalette() const;
  int32_t BitsPerPixel() const { return BitsForColorCount(FCount); }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  bool Optimized() const { return FOptimized; }
  // Entry Index as three bytes (red, green, blue); no range check.
  const uint8_t* Entry(int32_t Index) const { return FData.data() + 3 * Index; }

 protected:
  std::vector<uint8_t> FData;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
  bool FOptimized = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader* AHeader) : FHeader(AHeader) {}
  void Warning(int Severity, const std::string& Message) override;
  void BuildHistogram(THistogram& Histogram) override;
  void MapImages(const TColorMapTable& Map) override;
  bool Optimize() override;
  void Changed() override;

 private:
  TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage* ASubImage) : FSubImage(ASubImage) {}
  void Warning(int Severity, const std::string& Message) override;
  void BuildHistogram(THistogram& Histogram) override;
  void MapImages(const TColorMapTable& Map) override;
  void Changed() override;

 private:
  TGIFSubImage* FSubImage;
};

// ---------------------------------------------------------------------------
// Header: signature, version, logical screen descriptor, global colour map.

class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* AImage);
  ~TGIFHeader() override;
  void Assign(TPersistent* Source) override;
  TGIFFormatVersion Version() const override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;
  void Clear();
  // Recomputes the packed byte from the maps of the picture.
  void Prepare();

  TGIFGlobalColorMap* ColorMap() const { return FColorMap.get(); }
  TColor BackgroundColor();
  int32_t BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
  int32_t ColorResolution() const { return BitsPerPixel() - 1; }

  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t Packed = 0;
  uint8_t BackgroundColorIndex = 0;
  uint8_t AspectRatio = 0;

 private:
  std::unique_ptr<TGIFGlobalColorMap> FColorMap;
};

// ---------------------------------------------------------------------------
// Extensions

class TGIFExtension;
struct TGIFExtensionClassInfo;
// A class of extension, as the registries hold it.
using TGIFExtensionClass = const TGIFExtensionClassInfo*;

struct TGIFExtensionClassInfo {
  const char* Name;
  TGIFExtension* (*Create)(TGIFSubImage* Frame);
  // Asked with the stream just after the label: the class that really reads
  // the block (itself unless it knows better), or nullptr.
  TGIFExtensionClass (*Resolve)(TStream* Stream);
};

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage* AFrame);
  ~TGIFExtension() override;
  TGIFFormatVersion Version() const override { return fv89a; }
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;
  virtual uint8_t ExtensionLabel() const = 0;
  virtual TGIFExtensionClass ClassInfo() const = 0;
  TGIFSubImage* SubImage() const { return FSubImage; }
  // Detaches from the frame's list without being freed (the list frees it).
  void Detach() { FSubImage = nullptr; }

 protected:
  TGIFSubImage* FSubImage;
};

// The class of the extension at the stream (just after its introducer), or
// nullptr; the stream position is kept.
TGIFExtensionClass ExtensionClassAt(TStream* Stream);
TGIFExtensionClass FindExtension(uint8_t Label);
TGIFExtensionClass FindAppExtension(const uint8_t* Identifier);
void RegisterExtension(uint8_t Label, TGIFExtensionClass Class);
void RegisterAppExtension(const std::string& Identifier, TGIFExtensionClass Class);

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  explicit TGIFGraphicControlExtension(TGIFSubImage* AFrame);
  ~TGIFGraphicControlExtension() override;
  static TGIFExtensionClass Class();
  TGIFExtensionClass ClassInfo() const override { return Class(); }
  uint8_t ExtensionLabel() const override { return 0xF9; }
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;

  bool Transparent() const { return (FPacked & 1) != 0; }
  void SetTransparent(bool Value);
  uint8_t TransparentColorIndex() const { return FTransparentIndex; }
  void SetTransparentColorIndex(uint8_t Value);
  TColor TransparentColor();
  uint16_t Delay() const { return FDelay; }
  void SetDelay(uint16_t Value) { FDelay = Value; }
  bool UserInput() const { return (FPacked & 2) != 0; }
  void SetUserInput(bool Value) { FPacked = uint8_t(Value ? FPacked | 2 : FPacked & ~2); }
  uint8_t Disposal() const { return uint8_t((FPacked >> 2) & 7); }
  void SetDisposal(uint8_t Value) { FPacked = uint8_t((FPacked & ~0x1C) | ((Value & 7) << 2)); }

 private:
  uint8_t FBlockSize = 4;
  uint8_t FPacked = 0;
  uint16_t FDelay = 0;
  uint8_t FTransparentIndex = 0;
  uint8_t FTerminator = 0;
};

class TGIFTextExtension : public TGIFExtension {
 public:
  explicit TGIFTextExtension(TGIFSubImage* AFrame);
  static TGIFExtensionClass Class();
  TGIFExtensionClass ClassInfo() const override { return Class(); }
  uint8_t ExtensionLabel() const override { return 0x01; }
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;
  TStringList* Text() const { return FText.get(); }

  uint8_t BlockSize = 12;
  uint16_t Left = 0, Top = 0, GridWidth = 0, GridHeight = 0;
  uint8_t CellWidth = 0, CellHeight = 0, ForegroundColorIndex = 0, BackgroundColorIndex = 0;

 private:
  std::unique_ptr<TStringList> FText;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage* AFrame);
  static TGIFExtensionClass Class();
  TGIFExtensionClass ClassInfo() const override { return Class(); }
  uint8_t ExtensionLabel() const override { return 0xFE; }
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;
  TStringList* Text() const { return FText.get(); }

 private:
  std::unique_ptr<TStringList> FText;
};

class TGIFApplicationExtension : public TGIFExtension {
 public:
  explicit TGIFApplicationExtension(TGIFSubImage* AFrame);
  static TGIFExtensionClass Class();
  uint8_t ExtensionLabel() const override { return 0xFF; }
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;
  virtual void SaveAppData(TStream* Stream) = 0;
  virtual void LoadAppData(TStream* Stream) = 0;
  // Eight identifier bytes and three authentication bytes.
  std::string Identifier() const { return std::string(reinterpret_cast<const char*>(FIdent), 11); }
  void SetIdentifier(const std::string& Value);

 protected:
  uint8_t FIdent[11] = {};
};

class TGIFBlock : public TObject {
 public:
  explicit TGIFBlock(uint8_t ASize) : Data(ASize, 0) {}
  uint8_t Size() const { return uint8_t(Data.size()); }
  std::vector<uint8_t> Data;
};

// An application block nobody here understands, kept as raw sub-blocks.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  explicit TGIFUnknownAppExtension(TGIFSubImage* AFrame) : TGIFApplicationExtension(AFrame) {}
  static TGIFExtensionClass Class();
  TGIFExtensionClass ClassInfo() const override { return Class(); }
  void SaveAppData(TStream* Stream) override;
  void LoadAppData(TStream* Stream) override;
  const std::vector<std::unique_ptr<TGIFBlock>>& Blocks() const { return FBlocks; }

 private:
  std::vector<std::unique_ptr<TGIFBlock>> FBlocks;
};

// The loop extension ("NETSCAPE2.0" or "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage* AFrame);
  static TGIFExtensionClass Class();
  TGIFExtensionClass ClassInfo() const override { return Class(); }
  void SaveAppData(TStream* Stream) override;
  void LoadAppData(TStream* Stream) override;

  uint16_t Loops = 0;  // 0: without end
  uint32_t BufferSize = 0;
};

// The extensions in front of one frame.
class TGIFExtensionList : public TGIFList {
 public:
  explicit TGIFExtensionList(TGIFSubImage* ASubImage);
  TGIFExtension* Extensions(int32_t Index) const { return static_cast<TGIFExtension*>(Items(Index)); }
  // Reads the blocks up to the next image separator or trailer, which the
  // stream is left at.
  void LoadFromStream(TStream* Stream, TGIFSubImage* Parent);

 private:
  TGIFSubImage* FSubImage;
};

// ---------------------------------------------------------------------------
// Frames

class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* AImage);
  ~TGIFSubImage() override;
  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  TGIFFormatVersion Version() const override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;

  void ClearSubImage();
  bool SubImageEmpty() const;
  int32_t GetBoundsValue(int32_t Index) const;
  void SetBoundsValue(int32_t Index, int32_t Value);
  void ChangeBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect FrameRect() const { return TRect{Left(), Top(), Left() + Width(), Top() + Height()}; }
  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t V) { SetBoundsValue(1, V); }
  void SetTop(int32_t V) { SetBoundsValue(2, V); }
  void SetWidth(int32_t V) { SetBoundsValue(3, V); }
  void SetHeight(int32_t V) { SetBoundsValue(4, V); }

  void NeedPixelData();
  // The frame's pixels, zeroed; Zero false leaves them as they come, for a
  // caller that writes every one (the decoder).
  void AllocPixelData(bool Zero = true);
  void FreePixelData();
  uint8_t* Data() { return FData.get(); }
  const uint8_t* Data() const { return FData.get(); }
  int32_t DataSize() const { return FDataSize; }
  uint8_t PixelAt(int32_t X, int32_t Y);
  uint8_t* ScanLineOf(int32_t Y);

  bool IsInterlaced() const { return (FPacked & 0x40) != 0; }
  void SetInterlaced(bool Value) { FPacked = uint8_t(Value ? FPacked | 0x40 : FPacked & ~0x40); }
  uint8_t DescriptorPacked() const { return FPacked; }
  int32_t LocalColorResolution() const { return FColorMap->BitsPerPixel() - 1; }
  int32_t BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
  TGIFLocalColorMap* ColorMap() const { return FColorMap.get(); }
  TGIFColorMap* EffectiveColorMap() const;
  TGIFExtensionList* Extensions() const { return FExtensions.get(); }
  bool Transparent() const { return FTransparent; }
  void SetTransparentFlag(bool Value) { FTransparent = Value; }
  TGIFGraphicControlExtension* GraphicControlExtension() const { return FGCE; }
  void SetGraphicControlExtension(TGIFGraphicControlExtension* Value) { FGCE = Value; }
  bool Empty() const { return SubImageEmpty(); }
  // The frame's data ran out before its last pixel without its end code:
  // the file was cut short. The frame holds what the data reached (and what
  // IEGIFKeptFrame keeps of the rest); a warning was given as well.
  bool Incomplete() const { return FIncomplete; }
  // The size the frame's image descriptor gave when the frame was read from
  // a file (0 x 0 for a frame made otherwise). A frame whose data ended
  // early may keep less of it (IEGIFKeptFrame); the picture's logical screen
  // is measured by what the file describes.
  int32_t DescribedWidth() const { return FDescribedWidth; }
  int32_t DescribedHeight() const { return FDescribedHeight; }

  // Palette of the frame (cached when it was made here; see the source).
  HPALETTE SubImagePalette();
  void SetSubImagePalette(HPALETTE Value);

  // The frame drawn into a framework bitmap, made on first use.
  TBitmap* SubImageBitmap();
  void SetSubImageBitmap(TBitmap* Value);
  bool BitmapCached() const { return FBitmap != nullptr; }
  void FreeSubImageBitmap();
  void DropMask();
  bool MaskAvailable();
  HBITMAP Mask() const { return FMask; }
  void DrawSubImage(TCanvas* ACanvas, const TRect& ARect, bool ATransparent, bool ATile);
  void StretchDrawSubImage(TCanvas* ACanvas, const TRect& ARect, bool ATransparent, bool ATile);
  TRect ScaleSubImageRect(const TRect& R) const;
  // Optimiser steps: drop the border made of the transparent index only;
  // make pixels that show what Previous shows transparent.
  void CropSubImage();
  void MergeWithPrevious(TGIFSubImage* Previous);
  // Pixels whose mask byte is not 0 become a transparent colour (black,
  // added to the local colour map) when the map has room.
  void AddTransparencyFromMask(const std::vector<uint8_t>& Mask);

 private:
  void CreatePlainBitmap();
  void CreateDitheredBitmap();
  bool WantsMask();
  void SetMaskBits(const std::vector<uint8_t>& Bits);
  void AssignFromBitmap(TBitmap* Source);
  void AssignFromGraphic(TGraphic* Source);

  std::unique_ptr<TBitmap> FBitmap;
  HBITMAP FMask{};
  bool FNeedMask = true;
  HPALETTE FLocalPalette{};
  std::unique_ptr<uint8_t[]> FData;
  int32_t FDataSize = 0;
  std::unique_ptr<TGIFLocalColorMap> FColorMap;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  uint8_t FPacked = 0;
  std::unique_ptr<TGIFExtensionList> FExtensions;
  bool FTransparent = false;
  TGIFGraphicControlExtension* FGCE = nullptr;
  bool FIncomplete = false;
  int32_t FDescribedWidth = 0, FDescribedHeight = 0;
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;
};

class TGIFImageList : public TGIFList {
 public:
  using TGIFList::TGIFList;
  TGIFSubImage* SubImages(int32_t Index) const { return static_cast<TGIFSubImage*>(Items(Index)); }
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream);
};

// ---------------------------------------------------------------------------
// LZW image data

// What DecodeSubImageData reached: the pixels the data gave, in its own
// order (Width to a row, rows in interlace order when interlaced), and
// whether it ran out before the frame's last pixel without its end code.
struct TGIFDecoded {
  int64_t Pixels = 0;
  bool Cut = false;
};
// Fills the frame's pixels from the image data at the stream.
TGIFDecoded DecodeSubImageData(TGIFSubImage* SubImage, TStream* Stream);
// Writes the frame's pixels as image data (code size, sub-blocks, terminator).
void EncodeSubImageData(TGIFSubImage* SubImage, TStream* Stream);
// Writes Width x Height indices (top row first) as image data with the given
// encoder; every index must be below ColorCount.
void EncodeIndices(TStream* Stream, TGIFEncodingKind Kind, int32_t BitsPerPixel, int32_t ColorCount,
                   const uint8_t* Data, bool Interlaced, int32_t Height, int32_t Width,
                   const std::function<void(int, const std::string&)>& OnWarning = {});

// ---------------------------------------------------------------------------
// The picture

enum TGIFDrawOption : uint8_t {
  gdoThreaded,
  gdoTransparent,
  gdoAnimate,
  gdoLoop,
  gdoLoopForever,
  gdoCheckCanvas,
  gdoDirectDraw,
  gdoClearOnFirstFrame,
  gdoTile,
  gdoDither,
  gdoDitherLowColor
};
// The option set, bit n for option n.
using TGIFDrawOptions = uint16_t;
inline constexpr TGIFDrawOptions GIFDrawBit(TGIFDrawOption O) { return TGIFDrawOptions(1u << O); }
inline constexpr TGIFDrawOptions GIFDefaultDrawOptions = 0x060F;

using TGIFWarning = std::function<void(TObject* Sender, int Severity, const std::string& Message)>;

// Timing of animations, in 1/100 s units of the file unless noted.
inline constexpr int32_t GIFDelayUnitMs = 12;  // milliseconds per delay unit
inline constexpr int32_t GIFDefaultFrameDelay = 10;
inline constexpr int32_t GIFMinFrameDelay = 3;
inline constexpr int32_t GIFMaxFrameDelay = 1000;

// Plays a picture onto one canvas and rectangle: one frame, or the frames in
// turn with their delays, disposal methods and loop count. With gdoThreaded
// it times the frames in its own thread and runs every paint step and event
// on the GUI thread through Synchronize; otherwise CreatePainter runs it at
// once in the caller's thread. It frees itself when it ends.
class TGIFPainter : public TThread {
 public:
  TGIFPainter(TGIFPainter** PainterRef, TGIFDrawOptions Options, const TRect& Rect, TCanvas* Canvas,
              TGIFImage* Picture);
  ~TGIFPainter() override;

  void StartPainting();
  // Asks the painter to end; never waits.
  void StopPainting();

  TGIFImage* Image() const { return FImage; }
  TCanvas* Canvas() const { return FCanvas; }
  TRect Rect() const { return FRect; }
  TGIFDrawOptions DrawOptions() const { return FDrawOptions; }
  bool IsThreaded() const { return (FDrawOptions & GIFDrawBit(gdoThreaded)) != 0; }
  bool Started() const { return FStarted; }
  int32_t AnimationSpeed() const { return FAnimationSpeed; }
  // What the painter is waiting for before the next frame, in ms (for tests
  // and diagnostics); -1 while it waits without end.
  int32_t LastWaitTime() const { return FLastWaitMs.load(); }
  // How many waits between frames a threaded painter has begun.
  int32_t WaitsStarted() const { return FWaits.load(); }

  // The frame being shown; -1 before the start and after the end. An
  // OnFramePainted handler may set it to choose the next frame.
  int32_t ActiveFrame = -1;

  TNotifyEvent OnAnimationStart, OnFramePaint, OnFramePainted, OnLoopStart, OnAnimationEnd;

 protected:
  void Execute() override;

 private:
  friend class TGIFImage;
  void PainterTerminated(TObject* Sender);
  // Runs a paint step or event: nothing once terminated; on the GUI thread
  // when threaded.
  void RunSynchronized(const std::function<void()>& Step);
  void Fire(const TNotifyEvent& Event);
  void WaitFrame(int32_t& WaitTime);
  void DoPaint();
  void DoPaintFrame();
  void DoPaintBuffered();
  void RestoreBackup(TGIFSubImage* Frame);

  TGIFImage* FImage;
  TCanvas* FCanvas;
  TRect FRect;
  TGIFDrawOptions FDrawOptions;
  int32_t FAnimationSpeed;
  uint8_t FDisposal = 1;
  uint8_t FPreviousDisposal = 1;
  std::unique_ptr<TBitmap> FBackupBuffer, FFrameBuffer, FBackground;
  HDC FSavedDC{};
  std::atomic<bool> FStarted{false};
  TGIFPainter** FPainterRef;
  std::unique_ptr<TEvent> FEventHandle;
  TColor FBackgroundColor = clNone;
  std::exception_ptr FCaptured;
  std::atomic<int32_t> FLastWaitMs{0};
  std::atomic<int32_t> FWaits{0};
  uint32_t FTimeMark = 0;
  int32_t FLastWait = 0;
};

class TGIFImage : public TGraphic {
 public:
  TGIFImage();
  ~TGIFImage() override;

  void Assign(TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool Equals(TGraphic* Graphic) override { return Graphic == this; }
  bool Empty() const override { return FImages->Count() == 0; }
  int32_t Width() const override { return FHeader->Width; }
  int32_t Height() const override { return FHeader->Height; }
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  HPALETTE Palette() override;
  void SetPalette(HPALETTE Value) override;
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;
  // Form-data streaming: what SaveToStream writes, optimised first when
  // GIFOptimizeOnStream is set.
  void WriteData(TStream* Stream);
  virtual void Warning(TObject* Sender, int Severity, const std::string& Message);
  // Some frame was cut short (TGIFSubImage::Incomplete): the file ends
  // before the end of its picture.
  bool Incomplete() const;

  void EmptyImage();
  TGIFHeader* Header() const { return FHeader.get(); }
  TGIFImageList* Images() const { return FImages.get(); }
  int32_t Count() const { return FImages->Count(); }
  TGIFSubImage* SubImage(int32_t Index) const { return FImages->SubImages(Index); }
  TGIFColorMap* GlobalColorMap() const { return FHeader->ColorMap(); }
  int32_t AddSubImage(TPersistent* Source);
  TGIFFormatVersion RequiredVersion() const;
  int32_t MaxBitsPerPixel() const;
  int32_t MaxColorResolution() const;
  TColor ScreenBackgroundColor();
  bool ShouldDither() const;
  TGIFDrawOptions DrawOptions() const { return FDrawOptions; }
  void SetDrawOptions(TGIFDrawOptions Value);
  void ResetRendering();
  TBitmap* RenderedBitmap();
  void NewRenderedBitmap();
  void FreeRenderedBitmap();
  // Sets the framework's palette-modified flag.
  void SetPaletteModified(bool Value) { FPaletteModified = Value; }
  bool PaletteModified() const { return FPaletteModified; }
  void DoChanged(TObject* Sender) { Changed(Sender); }
  void DoProgress(TObject* Sender, TProgressStage Stage, uint8_t Percent, bool Redraw, const std::string& Msg);

  // Painters. CreatePainter returns a threaded painter suspended (start it
  // with StartPainting); an unthreaded one has already played and is gone
  // (nullptr), and what it raised is raised here.
  TGIFPainter* CreatePainter(TGIFPainter** PainterRef, TCanvas* ACanvas, TGIFDrawOptions Options, const TRect& Rect);
  void StopDrawPainter();
  void StopAllPainters();
  TThreadList* Painters() const { return FPainters.get(); }
  TGIFPainter* DrawPainter() const { return FDrawPainter; }

  // Rewrites the frames so that the file gets smaller and plays the same.
  void OptimizeFrames(uint8_t Options, uint8_t ReductionMethod, uint8_t DitherMode, int32_t ReductionBits);

  TGIFEncodingKind Compression = gekLZW;
  int32_t ReductionBits = 8;
  uint8_t ColorReduction = 6;  // rdkCube216
  uint8_t DitherMode = 0;      // dtkNearest
  int32_t AnimationSpeed = 100;
  TColor DrawBackgroundColor = clNone;
  TThreadPriority PainterPriority = tpNormal;
  TGIFWarning OnGIFWarning;
  TNotifyEvent OnAnimationStart, OnFramePaint, OnFramePainted, OnLoopStart, OnAnimationEnd;

 private:
  // Refuses a rendered bitmap of the logical screen past the pixel limit or
  // past the memory one picture may take.
  void CheckScreenSize() const;
  // After a load: the logical screen cut to what the file can back, by the
  // rule the image library's GIF reader composes frames with (see
  // IEGIFGrowCanvas), the frames measured as their descriptors give them, so
  // that a frame cut short never cuts the screen; it never grows.
  // FileBytes: the bytes of the file.
  void BoundScreen(int64_t FileBytes);
  void DrawRendered(TCanvas* ACanvas, const TRect& Rect);
  std::unique_ptr<TGIFHeader> FHeader;
  std::unique_ptr<TGIFImageList> FImages;
  HPALETTE FGlobalPalette{};
  TGIFDrawOptions FDrawOptions = GIFDefaultDrawOptions;
  std::unique_ptr<TBitmap> FRenderedBitmap;
  bool FDrawing = false;
  bool FPaletteGuard = false;
  bool FPaletteModified = false;
  std::unique_ptr<TThreadList> FPainters = std::make_unique<TThreadList>();
  TGIFPainter* FDrawPainter = nullptr;
};

// One round of a GUI-thread wait for painters: runs their synchronised steps
// and yields. False when a WM_QUIT was waiting: it is taken off the queue and
// its exit code kept in QuitCode, for the caller to post again.
bool PumpForPainters(bool LookForQuit, int& QuitCode);

// Optimiser options (a set: or them together).
enum : uint8_t { gooCrop = 1, gooMerge = 2, gooCleanup = 4, gooColorMaps = 8, gooReduceColors = 16 };

// Unit state.
extern TClipboardFormat GIFClipboardFormat;
extern bool GIFDitherLowColorDisplay;
// WriteData optimises the frames first (off; nothing here turns it on).
extern bool GIFOptimizeOnStream;

// The 256 grey levels (entry i = (i, i, i)), for frames without any colour map.
HPALETTE MakeGray256Palette();

// Unit start-up: the "GIF Image" clipboard format and "GIF" for this class,
// after VxGIF registered its own. Called by PicturesStartup.
void AnimGIFStartup();

}  // namespace AnimGIF
