#pragma once
// Free pixel routines of the image processing that the whole image library
// calls: numbers, colours, packed bits, framework-bitmap copies, conversions
// to 1 bit per pixel, colour reduction, grey histograms and thresholding;
// resampling, kernels, rotation, magic wand, shadows, DIBs; and the
// processing component TPictorProc with its undo and redo stacks.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "platform/vcl/Graphics.h"

// ---------------------------------------------------------------------------
// Numbers
int32_t IECeil(double X);
int32_t IEFloor(double X);
double IEMinFloat(double A, double B);
double IEMaxFloat(double A, double B);
int32_t IEMinInt(int32_t A, int32_t B);
int32_t IEMaxInt(int32_t A, int32_t B);
int32_t IEClampInt(int32_t Value, int32_t MinValue, int32_t MaxValue);
int32_t IEClampByte(int32_t Value);
void IESwapInt(int32_t& A, int32_t& B);
void IESwapByte(uint8_t& A, uint8_t& B);
void IEOrderRectCoords(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2);

// ---------------------------------------------------------------------------
// Colours. A packed colour is red shl 16 + green shl 8 + blue.
TIEColorTripleRec IEMakeRGB(uint8_t R, uint8_t G, uint8_t B);
int32_t IERGBToGray(uint32_t RGB);
TColor IETripleToTColor(const TIEColorTripleRec& RGB);
TIEColorTripleRec IETColorToTriple(TColor Color);
bool IEEqualRGB(const TIEColorTripleRec& A, const TIEColorTripleRec& B);
int32_t IENearestPaletteIndex(const TIEColorTripleRec* Palette, int32_t Count, const TIEColorTripleRec& Color);
void IERGBToHSL(const TIEColorTripleRec& RGB, double& H, double& S, double& L);
TIEColorTripleRec IEHSLToRGB(double H, double S, double L);
inline uint32_t IEPackRGB(const TIEColorTripleRec& C) {
  return (uint32_t(C.rgbtRed) << 16) | (uint32_t(C.rgbtGreen) << 8) | C.rgbtBlue;
}

// ---------------------------------------------------------------------------
// Bits and bytes. Packed 1-bit rows: pixel i is bit 7 - (i mod 8) of byte i div 8.
bool IEGetBit(const void* Buffer, int32_t Index);
void IESetBit(void* Buffer, int32_t Index, bool Value);
void IECopyBits(void* Dest, const void* Source, int32_t DestBitOffset, int32_t SourceBitOffset, int32_t BitCount,
                int32_t SourceSize);
void IEInvertBytes(void* Buffer, int32_t Count);
void IEInvertBitmap(TIEBitmap* Bitmap);
void IECopySwapRB(void* Dest, const void* Source, int32_t Count);
// The same copy with stores that bypass the cache, for pictures larger than
// it; Dest must not overlap Source.
void IECopySwapRBUncached(void* Dest, const void* Source, int32_t Count);
void IESwapRB(void* Buffer, int32_t Count);
// The implementations behind the swaps, for tests and benchmarks: level 0 is
// the portable loop, 1 the 16-byte shuffle, 2 its version past the cache
// (Dest apart from Source), 3 the 64-byte permute, 4 its version past the
// cache. False, with Dest untouched, when the processor lacks the level's
// instructions.
bool IECopySwapRBAt(int Level, void* Dest, const void* Source, int32_t Count);
void IESwapRB48(void* Buffer, int32_t Count);
// Asks for the first lines of row Y of a bitmap held in memory, to be
// written soon (nothing for other rows or bitmaps). The rows lie bottom-up
// in memory: a reader writing them top-down starts each row below the last
// one, where the processor's own prefetching does not look, and without
// this waits for the row's first lines.
void IEPrefetchRowForWrite(TIEBitmap* Bitmap, int32_t Y);
void IESwapPaletteRB(TIEColorTripleRec* Palette, int32_t Count);

// Eight 3-byte pixels per byte value, white for a set bit, black for a clear one.
extern uint8_t IEBitExpandTable[256][24];
void IEBuildBitExpandTable();

// Bayer ordered-dither thresholds 0..63, indexed [x and 7][y and 7].
extern const int32_t IEOrderedDitherMatrix[8][8];

// ---------------------------------------------------------------------------
// Bitmaps
void IECopyTBitmap(TBitmap* Source, TBitmap* Dest);
TBitmap* IECloneTBitmap(TBitmap* Source);
bool IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B);

// ---------------------------------------------------------------------------
// Conversions and colour reduction
void IEConvertRectToGray(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender);
void IEQuantizeInPlace(TIEBitmap* Bitmap, int32_t NumColors, TIEColorTripleRec* Palette,
                       const TIEProgressEvent& OnProgress, TObject* Sender);
void IEConvertTo1BitOrdered(TIEBitmap* Bitmap, TIEProgressRec& Progress);
void IEConvertTo1BitThreshold(TIEBitmap* Bitmap, int32_t Threshold, TIEProgressRec& Progress);
TIEBitmap* IETwoColorsTo1Bit(TIEBitmap* Bitmap, TIEColorTripleRec& Color0, TIEColorTripleRec& Color1);
void IEConvert1BitTBitmapTo24Bit(TBitmap* Source, TBitmap* Dest, TIEProgressRec& Progress);
int32_t IEConvertRowBits(const void* Source, void* Dest, uint16_t SourceBits, uint16_t DestBits, uint16_t Width,
                         const TIEColorTripleRec* Palette, const TIEQuantizer* Quantizer);

// ---------------------------------------------------------------------------
// Rotation and flips. Angles in degrees, positive counter-clockwise.
void IERotate90Clockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IERotate90CounterClockwise(TIEBitmap* Source, TIEBitmap* Dest);
void IERotateBitmap(TIEBitmap* Bitmap, double Angle, bool AntiAlias, TIEColorTripleRec Background,
                    const TIEProgressEvent& OnProgress, TObject* Sender);
void IERotateBitmapAnyFormat(TIEBitmap* Bitmap, bool FillWhite, TIEProgressRec& Progress, double Angle);
// Direction 0 mirrors left to right, 1 flips top to bottom; the alpha channel follows.
void IEFlipBitmap(TIEBitmap* Bitmap, int32_t Direction);

// ---------------------------------------------------------------------------
// Histograms and thresholding
void IEGrayHistogram(TIEBitmap* Bitmap, int32_t* Histogram);
void IEAverageColor(TIEBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B);
void IEThresholdTo1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TIEProgressRec& Progress);
void IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, const int32_t* Target, int64_t TargetCount);
void IEMatchHistograms(TIEBitmap* Reference, TIEBitmap* Bitmap);

// ---------------------------------------------------------------------------
// Gaussian blur. Weights in 16.16 fixed point, indexed -100..100 (Weight[i + 100]);
// only -HalfWidth..HalfWidth are used.
struct IEGaussKernelRec {
  uint8_t HalfWidth = 1;
  int32_t Weight[201] = {};
};
void IEBuildGaussianKernel(IEGaussKernelRec& Kernel, double Radius);
// One blurred row of one byte per pixel; the row's ends are repeated.
void IEBlurRow8(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width);
// Blurs X1..X2 x Y1..Y2 (inclusive, clamped to the image) of an ie8g bitmap in
// place, rows first, then columns; other formats and Radius <= 0 do nothing.
void IEBlurRect8Bit(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double Radius);

// ---------------------------------------------------------------------------
// Point-sampled stretch and packed device-independent bitmaps

// Stretches the whole Source into Dest (same pixel format, allocated at the
// target size) by point sampling; returns Dest.
TIEBitmap* _IEBmpStretchEx(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender);
// A new movable global block holding a packed bottom-up DIB of the columns
// X1..X2-1 and rows Y1..Y2-1 (X2, Y2 of 0: the width, the height). ie1g,
// ie8g, ie8p and ie24RGB keep their depth; other formats become 24 bits.
HGLOBAL _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
// Maps the bytes of an uncompressed 24-bit packed DIB through the gamma table.
void IEGammaCorrectDIB(HGLOBAL DIB, double Gamma);

// ---------------------------------------------------------------------------
// Resampling (filters: TResampleFilter). Dest comes allocated with the wanted
// size; the routines fill it.


// Kernel function and support radius (in source pixels) of the kernel
// filters rfTriangle .. rfLinear; entry 0 (rfNone) is empty.
struct TIEResampleFilterEntry {
  double (*Kernel)(double X);
  double Support;
};
extern const TIEResampleFilterEntry IEResampleFilterTable[9];

// Scales Source into Dest (allocated with the wanted size) with any filter
// and any pixel format, the alpha channel along with the image. rfNone keeps
// the pixel format; otherwise ie8g stays ie8g, ie1g becomes grey ie24RGB (ie1g
// for the projections) and every other format becomes ie24RGB. Colours under
// fully transparent pixels are read as grey 128; Source is not changed.
void IEResampleBitmap(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                      TObject* Sender);
// Every pixel of an ie24RGB bitmap whose alpha is 0 gets Color.
void IESetTransparentToColor(TIEBitmap* Bitmap, const TIEColorTripleRec& Color);

// Two-pass kernel resampling of an ie24RGB source (other formats: nothing);
// filters rfFastLinear .. rfProjectWB go to the fast, area and projection
// routines below.
void _ResampleEx(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                 TObject* Sender);
// The same for one byte per pixel (grey images, alpha channels).
void IEResample8Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// An ie1g source into a grey ie24RGB Dest (an ie1g Dest for the projections).
void _Resample1BitEx(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);

// Fixed-point linear enlargement and box-mean reduction.
void IEFastLinearResample24(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEFastResample8Bit(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEFastResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, const TIEProgressEvent& OnProgress, TObject* Sender);
// Box reduction of the ie1g rectangle X1..X2 x Y1..Y2 (inclusive) to a grey
// ie24RGB Dest: each pixel is the share of set bits in its box.
void IEResample1BitToGray(TIEBitmap* Source, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEBitmap* Dest);
// Interpolation weighted by the exact overlap of source and destination pixels.
void IEBilinearBicubicResample24(TIEBitmap* Source, TIEBitmap* Dest, bool Bicubic, const TIEProgressEvent& OnProgress,
                                 TObject* Sender);
// Cubic convolution (parameter -1) through four samples at 0 <= T <= 1
// between P1 and P2, clamped to 0..255.
double IECubicInterpolate(double P0, double P1, double P2, double P3, double T);
// Reduction to ie1g that keeps one-pixel lines of the foreground colour
// (black for WhiteOnBlack false, white for true).
void IEProjectResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, bool WhiteOnBlack, const TIEProgressEvent& OnProgress,
                           TObject* Sender);
void IEProjectResample24To1Bit(TIEBitmap* Source, TIEBitmap* Dest, bool WhiteOnBlack,
                               const TIEProgressEvent& OnProgress, TObject* Sender);

// ---------------------------------------------------------------------------
// Magic wand. A pixel matches when each of its red, green and blue lies
// within Tolerance of the seed pixel's (X, Y); the connected variants take
// the 4-connected region of matching pixels around the seed, MaxFilter grows
// it by one pixel in every direction.

// The region's outline along pixel edges in bitmap coordinates, PointCount
// vertices; nil and 0 when (X, Y) lies outside the image.
std::unique_ptr<TPoint[]> IEMagicWandOutline(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter,
                                             int32_t Tolerance, int32_t& PointCount);
// Sets the region's pixels in Mask to MaskValue.
void IEMagicWandFill(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance, TIEMask* Mask,
                     int32_t MaskValue);
// Sets every matching pixel of the image in Mask, connected or not.
void IEMagicWandGlobal(TIEBitmap* Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TIEMask* Mask, int32_t MaskValue);

// ---------------------------------------------------------------------------
// 3 x 3 kernels and the Gaussian blur of whole images

// Nine weights row by row (top row first, each left to right) and a divisor
// (0 is taken as 1).
struct TIEKernel3x3Rec {
  int32_t Weights[9];
  int32_t Divisor;
};
// The kernels by index ("None", "Blur", "Edges", "Emboss", "High Pass 1" to
// 3, "Low Pass 1" and 2, then those added) and their names.
extern std::vector<std::unique_ptr<TIEKernel3x3Rec>> IEKernelList;
extern std::vector<std::string> IEKernelNames;
void IEAddKernel(const TIEKernel3x3Rec& Kernel, const std::string& Name);
// Fills both lists with the nine built-in kernels (library start-up), and
// empties them (shut-down).
void IECreateKernels();
void IEFreeKernels();
// Filters columns X1 .. min(X2, width) - 1 and rows Y1 .. min(Y2, height) - 1
// of an ie8g bitmap in place with the absolute value of the kernel sum;
// border pixels use repeated neighbours. Other formats are left unchanged.
void IEApplyKernel3x3(TIEBitmap* Bitmap, const TIEKernel3x3Rec& Kernel, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// One blurred row of 3-byte pixels; the row's ends are repeated.
void IEBlurRow24(const IEGaussKernelRec& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Width);
// Blurs a whole ie8g or ie24RGB image, rows then columns; nothing for
// Radius <= 0 or other formats.
void IEGaussianBlur(TIEBitmap* Bitmap, double Radius, const TIEProgressEvent& OnProgress, TObject* Sender);

// ---------------------------------------------------------------------------
// Soft shadow and rounded corners, through the alpha channel

// Blurs and offsets the image's silhouette into a shadow of Color where the
// image is fully transparent; Enlarge first grows the canvas by the margin.
void IEAddSoftShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, bool Enlarge,
                     TIEColorTripleRec Color, const TIEProgressEvent& OnProgress, TObject* Sender);
// The same, black, around the rectangle X1..X2 x Y1..Y2 only; returns the
// margin the shadow needs. Radius 0 uses the 3 x 3 box blur.
int32_t IEAddSoftShadowRect(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t X1, int32_t Y1,
                            int32_t X2, int32_t Y2);
// Makes the four corners transparent outside Bezier arcs of the given size.
void IERoundCorners(TIEBitmap* Bitmap, int32_t CornerWidth, int32_t CornerHeight);

// ---------------------------------------------------------------------------
// Packed device-independent bitmaps and YUV video frames from outside (the
// clipboard, capture drivers). DIB points to the header (or is a global
// block handle when DIBIsPointer is false) and DIBSize is the number of bytes
// readable there; Bits, when given, holds the pixel rows (BitsSize bytes),
// else they follow the header and colour table inside the block. Every size
// is checked against what the block holds: a DIB that does not fit raises
// EInvalidGraphic. Returns the bit count of the header.

// YUV to RGB with the video-range coefficients, rounded and clamped.
TIEColorTripleRec IEYUVToRGB(int32_t Y, int32_t U, int32_t V);
uint16_t IEDIBToIEBitmap(void* DIB, size_t DIBSize, TIEBitmap* Dest, const void* Bits, size_t BitsSize,
                         bool DIBIsPointer);
uint16_t IEDIBToDibbitmap(void* DIB, size_t DIBSize, TIEDibbitmap* Dest, const void* Bits, size_t BitsSize,
                          bool DIBIsPointer);
// Whether the packed DIB's own DIBSize bytes carry every pixel its header
// declares: all the rows of an uncompressed layout, or run-length data of at
// least one two-byte code for each 255 pixels (no code draws more). A header
// IEDIBToIEBitmap refuses, a video frame and a layout without pixels of its
// own carry nothing.
bool IEDIBCarriesItsPixels(const void* DIB, size_t DIBSize);

// The clipboard format "PICTOR RAW FORMAT", registered by the library's
// start-up (0 before).
extern UINT IEPictorRawClipboardFormat;
void IERegisterProcClipboardFormats();

// ---------------------------------------------------------------------------
// The processing component

class TIEView;
class TImage;

// A set of pixel formats: bit (1 << format) for each member; 0 accepts all.
using TIEPixelFormatSet = uint16_t;
constexpr TIEPixelFormatSet IEPixelFormats(std::initializer_list<TIEPixelFormat> Formats) {
  TIEPixelFormatSet s = 0;
  for (TIEPixelFormat f : Formats) s = TIEPixelFormatSet(s | (1u << f));
  return s;
}

// The formats CheckPixelFormat tries, in order, for each current format
// (ieNone pads each row).
extern const TIEPixelFormat IEPixelFormatFallbacks[10][7];

// Works on the image of an attached view, framework TImage or caller's
// bitmap (or on an own empty bitmap when nothing is attached): every
// operation saves an undo entry, converts the pixel format when needed,
// keeps to the view's selection, runs its routine and refreshes the
// attachment.
class TPictorProc : public TComponent {
 public:
  explicit TPictorProc(TComponent* AOwner);
  ~TPictorProc() override;

  // --- attachment -----------------------------------------------------------
  TIEView* AttachedPictor() const { return fAttachedPictor; }
  void SetAttachedPictor(TIEView* View);
  TImage* AttachedTImage() const { return fAttachedTImage; }
  void SetAttachedTImage(TImage* Image);
  // A caller's bitmap (not owned); nil while a view or TImage is attached
  // changes nothing.
  void SetAttachedBitmap(TIEBitmap* Bitmap);
  TIEBitmap* AttachedBitmap() const { return fWorkBitmap; }
  TIEBitmap* WorkBitmap() const { return fWorkBitmap; }
  bool OwnsWorkBitmap() const { return fOwnsWorkBitmap; }
  TColor Background() const;
  void SetBackground(TColor Color);

  // --- the operation protocol -----------------------------------------------
  bool PrepareBitmap(TIEPixelFormatSet Allowed);
  bool CheckPixelFormat(TIEPixelFormatSet Allowed);
  virtual bool GetSelectionArea(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, TIEMask*& Mask);
  bool BeginImageProcessing(TIEPixelFormatSet Allowed, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2,
                            const std::string& Caption, TIEBitmap*& ProcBitmap, TIEMask*& Mask);
  void EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* Mask);
  void Update();
  virtual void DoFinishWork();

  // --- operations -------------------------------------------------------------
  void ConvertToGray();
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
  void ResampleTo(TIEBitmap* Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
  void ConvertTo(int32_t NumColors, bool Threshold);
  // Palette: room for max(NumColors, 2) entries.
  void ConvertToPalette(int32_t NumColors, TIEColorTripleRec* Palette, bool Threshold);

  // --- undo and redo ------------------------------------------------------------
  virtual void SaveUndo(TIEUndoSource Source);
  void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source);
  virtual void Undo() { UndoAt(0); }
  virtual void UndoAt(int32_t Position);
  virtual void SaveRedo(TIEUndoSource Source);
  virtual void ClearOneRedo();
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int32_t Position);
  void ClearOneUndo();
  void ClearAllUndo();
  void ClearAllRedo();
  int32_t UndoCount() const { return int32_t(UndoObjects.size()); }
  int32_t RedoCount() const { return int32_t(RedoObjects.size()); }

  // The two stacks, index 0 the oldest entry: the copy (a TIEBitmap for
  // image entries, a memory stream otherwise), what it is, its caption.
  std::vector<std::unique_ptr<TObject>> UndoObjects, RedoObjects;
  std::vector<TIEUndoSource> UndoSources, RedoSources;
  std::vector<std::string> UndoCaptions, RedoCaptions;
  // Capacity of each stack, applied at the next push; 0 saves nothing.
  int32_t UndoLimit = 1;
  TIELocation UndoLocation = ieFile;

  bool AutoUndo = true;
  bool AutoConvertFormat = true;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ViewBitmapChanged(TIEView* View, bool Destroying);
  void RemoveViewListener();
  void SetWorkBitmap(TIEBitmap* Bitmap);
  void UseOwnBitmap();
  bool Push(bool Redo, std::unique_ptr<TObject> Entry, TIEUndoSource Source);
  void RestoreAt(bool Redo, int32_t Position);
  void Reduce(int32_t NumColors, TIEColorTripleRec* Palette, bool Threshold);

  TIEView* fAttachedPictor = nullptr;
  TIEListenerHandle fListenerHandle = IENoListener;
  TImage* fAttachedTImage = nullptr;
  TBitmap* fAttachedTBitmap = nullptr;
  TIEBitmap* fWorkBitmap = nullptr;
  bool fOwnsWorkBitmap = false;
  TColor fOwnBackground = 0;
};
