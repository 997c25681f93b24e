#pragma once
// The 32-bit ARGB bitmap of the engine and its helpers: colour and rectangle
// routines, the lockable change-notifying base, the sized map and TBitmap32
// with its device context, font, drawing and transfers.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gfx32/Gfx32_Blend.h"
#include "gfx32/Gfx32_LowLevel.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/Windows.h"

// ---------------------------------------------------------------------------
// Colours

constexpr TColor32 clBlack32 = 0xFF000000;
constexpr TColor32 clWhite32 = 0xFFFFFFFF;

using TArrayOfColor32 = std::vector<TColor32>;

// A framework colour (system colours resolved to RGB) as an opaque TColor32.
TColor32 WinColorToColor32(TColor WinColor);
// $00BBGGRR to $FFRRGGBB.
TColor32 BGRToColor32(uint32_t BGR);
// $AARRGGBB to the framework colour $00BBGGRR (alpha dropped).
TColor Color32ToWinColor(TColor32 Color32);
// Each component uses its low byte only.
TColor32 MakeColor32(uint32_t R, uint32_t G, uint32_t B, uint32_t A);
TColor32 MakeGray32(uint32_t Intensity, uint32_t Alpha);
inline uint32_t RedComponent(TColor32 C) { return (C >> 16) & 0xFF; }
inline uint32_t GreenComponent(TColor32 C) { return (C >> 8) & 0xFF; }
inline uint32_t BlueComponent(TColor32 C) { return C & 0xFF; }
inline uint32_t AlphaComponent(TColor32 C) { return C >> 24; }
// (R * 61 + G * 174 + B * 21) shr 8: white gives 255.
uint32_t ColorIntensity(TColor32 C);
// Red, green and blue kept; alpha := NewAlpha clamped to 0..255.
TColor32 ReplaceAlpha(TColor32 C, int32_t NewAlpha);
// The light and dark colours a raised rectangle of Contrast per cent blends
// (TBitmap32::RaiseRectBlended): white and black, their alphas by the
// contrast; a negative contrast swaps the roles, sinking the rectangle.
void RaisedColours(int32_t Contrast, TColor32& Light, TColor32& Dark);

// ---------------------------------------------------------------------------
// Geometry and numbers

struct TFloatRectRec {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TFloatRectRec&, const TFloatRectRec&) = default;
};
struct TFloatPointRec {
  float X = 0, Y = 0;
  friend bool operator==(const TFloatPointRec&, const TFloatPointRec&) = default;
};
enum TRectRoundMode : uint8_t { rmNearest = 0, rmCover = 1, rmInner = 2 };

TPoint MakePoint(int32_t X, int32_t Y);
TFloatPointRec MakeFloatPoint(float X, float Y);
TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
TFloatRectRec MakeFloatRect(float Left, float Top, float Right, float Bottom);
TRect FloatRectToRect(const TFloatRectRec& R, TRectRoundMode Mode);
// Dst := the overlap of R1 and R2; True when it is not inverted (an edge-only
// overlap counts), else Dst := (0, 0, 0, 0). Dst may be R1 or R2.
bool IntersectRects(TRect& Dst, const TRect& R1, const TRect& R2);
void ShiftRect(TRect& R, int32_t Dx, int32_t Dy);
bool RectIsEmpty(const TRect& R);
bool FloatRectIsEmpty(const TFloatRectRec& R);
bool PointInRect(const TRect& R, const TPoint& P);
// Value * 65536 rounded half to even: 16.16 fixed point.
int32_t SingleToFixed(float Value);

// The weights curve of the antialiased points and lines; gamma 0.7 from
// start-up on.
extern uint8_t AntialiasGamma[256];
void SetGamma(float Gamma);

// ---------------------------------------------------------------------------
// Lockable, change-notifying base

// The lock counter of every bitmap is updated under this one lock.
extern TCriticalSection EngineLock;

class TThreadPersistent : public TPersistent {
 public:
  TThreadPersistent();
  ~TThreadPersistent() override;

  void BeginUpdate();
  // Raises EAssertionFailed "Unpaired TThreadPersistent.EndUpdate" when no
  // BeginUpdate is open. Never fires OnChange itself.
  void EndUpdate();
  // Fires OnChange(this) when no update is open.
  virtual void Changed();
  void Lock();
  void Unlock();

  int32_t LockCount() const { return FLockCount; }
  int32_t UpdateCount() const { return FUpdateCount; }

  TNotifyEvent OnChange;

 protected:
  std::recursive_mutex FLock;  // the object's own lock (shared with owned fonts)
  int32_t FLockCount = 0;
  int32_t FUpdateCount = 0;
};

class TCustomMap : public TThreadPersistent {
 public:
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetWidth(int32_t Value) { SetSize(Value, FHeight); }
  void SetHeight(int32_t Value) { SetSize(FWidth, Value); }

  virtual void Delete();
  virtual bool Empty() const;
  virtual void Resized();
  // Stores the size; True when it changed.
  virtual bool SetSize(int32_t NewWidth, int32_t NewHeight);

  TNotifyEvent OnResize;

 protected:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

// ---------------------------------------------------------------------------
// TBitmap32

enum TDrawMode : uint8_t { dmOpaque, dmBlend, dmCustom };
enum TStretchFilter : uint8_t { sfNearest, sfLinear, sfLinear2, sfSpline };

// Combines a source pixel F into the destination pixel B with master alpha M.
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, TColor32 M)>;

// A top-down 32-bit bitmap over a DIB section with its own memory device
// context and font. Pixel (X, Y) is Bits()[X + Y * Width()], rows unpadded.
class TBitmap32 : public TCustomMap {
 public:
  TBitmap32();
  ~TBitmap32() override;

  // Storage
  bool SetSize(int32_t NewWidth, int32_t NewHeight) override;
  // SetSize without clearing the pixels, for a caller that writes every
  // pixel before any is read.
  bool SetSizeForOverwrite(int32_t NewWidth, int32_t NewHeight) { return Allocate(NewWidth, NewHeight, false); }
  bool Empty() const override;
  void Delete() override;
  TColor32* Bits() const { return FBits; }
  HDC DC() const { return FDC; }
  HDC Handle() const { return FDC; }
  HBITMAP BitmapHandle() const { return FBitmapHandle; }
  const BITMAPINFO& BitmapInfo() const { return FBitmapInfo; }
  // Exchanges the pixel storage (size, pixels, device context) with Other
  // without copying a pixel; each bitmap keeps its own draw settings, font
  // and handlers. Both signal a change, and a resize when the sizes differ.
  void SwapPixels(TBitmap32& Other);

  void Clear();
  void ClearWith(TColor32 FillColor);
  void ResetAlpha();

  // Pixel access: no Changed, no locking. The unclipped forms trust X and Y.
  TColor32 GetPixel(int32_t X, int32_t Y) const { return FBits[X + Y * FWidth]; }
  void SetPixel(int32_t X, int32_t Y, TColor32 Value) { FBits[X + Y * FWidth] = Value; }
  TColor32 GetPixelClipped(int32_t X, int32_t Y) const;
  void SetPixelClipped(int32_t X, int32_t Y, TColor32 Value);
  TColor32* GetScanLine(int32_t Y) const { return FBits + Y * FWidth; }
  TColor32* GetPixelPtr(int32_t X, int32_t Y) const { return FBits + X + Y * FWidth; }
  TColor32* ScanLine(int32_t Y) const { return GetScanLine(Y); }
  TColor32* PixelPtr(int32_t X, int32_t Y) const { return GetPixelPtr(X, Y); }

  void DrawToDC(HDC DC, int32_t X, int32_t Y);

  // Published settings
  TDrawMode DrawMode() const { return FDrawMode; }
  void SetDrawMode(TDrawMode Value);
  uint32_t MasterAlpha() const { return FMasterAlpha; }
  void SetMasterAlpha(uint32_t Value);
  TStretchFilter StretchFilter() const { return FStretchFilter; }
  void SetStretchFilter(TStretchFilter Value);
  // The colour clipped reads return outside the bitmap (no Changed).
  TColor32 OuterColor = 0;
  TPixelCombineEvent OnPixelCombine;

  // Drawing state written directly by callers
  TColor32 PenColor = clWhite32;
  float StippleCounter = 0;
  float StippleStep = 1.0f;
  TArrayOfColor32 Stipple;
  int32_t PenPosX = 0;  // 16.16
  int32_t PenPosY = 0;  // 16.16

  // Font
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value);
  void ReleaseFontSelection();
  void SelectFontIntoDC();

  // Conversion, streams and files
  void Assign(TPersistent* Source) override;
  // Takes Source's pixels and drawing settings without copying them, as
  // Assign would copy them; Source is left empty. Both are notified as a
  // size change notifies them.
  void TakeOver(TBitmap32* Source);
  void AssignTo(TPersistent* Dest) override;
  // A 32-bit BMP file with the alpha bytes.
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);
  // Any format of the framework's picture registry, chosen by extension. A
  // metafile that draws nothing, or whose picture at its own size would
  // take more than PictureMemoryLimit(), raises EInvalidGraphic. An animated
  // GIF gives its first frame on its logical screen.
  void LoadFromFile(const std::string& FileName);
  bool HasSameImage(TBitmap32* Other);

  // The binary "Data" form: width, height (signed 32-bit little-endian), then
  // the pixels top row first, each blue, green, red, alpha.
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);
  // Whether "Data" is worth storing against Ancestor (nullptr: none).
  bool DataStored(TPersistent* Ancestor);

  // Points
  void SetPixelBlended(int32_t X, int32_t Y, TColor32 Value);
  void SetPixelAA(int32_t X, int32_t Y, TColor32 Value);         // 24.8
  void SetPixelAAClipped(int32_t X, int32_t Y, TColor32 Value);  // 24.8

  // Horizontal and vertical lines, ends inclusive
  void DrawHorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void DrawHorzLineClipped(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void DrawHorzLineBlended(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void DrawHorzLineBlendedClipped(int32_t X1, int32_t Y, int32_t X2, TColor32 Value);
  void DrawHorzLineStippled(int32_t X1, int32_t Y, int32_t X2);
  void DrawVertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void DrawVertLineClipped(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void DrawVertLineBlended(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void DrawVertLineBlendedClipped(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value);
  void DrawVertLineStippled(int32_t X, int32_t Y1, int32_t Y2);

  // Rectangles, X2 and Y2 exclusive
  void FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FillRectClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FrameRectClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value);
  void FrameRectStippled(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void RaiseRectBlended(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast);

  // Stipple and pen
  void SetStipple(const std::vector<TColor32>& Pattern);
  TColor32 GetStippleColor();
  void MoveToFloat(float X, float Y);
  void LineToFixed(int32_t X, int32_t Y);
  void LineToFloat(float X, float Y);
  // 16.16 coordinates; L extends the line by one pixel length at its end.
  void LineAAFixed(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L);
  void LineAAFixedClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L);
  void StippledLineAAFixed(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L);
  void StippledLineAAFixedClipped(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L);
  void StippledLineAAFloat(float X1, float Y1, float X2, float Y2, bool L);

  // Text
  SIZE MeasureText(const std::string& Text);
  void TextOutAt(int32_t X, int32_t Y, const std::string& Text);
  int32_t TextWidth(const std::string& Text) { return MeasureText(Text).cx; }
  int32_t TextHeight(const std::string& Text) { return MeasureText(Text).cy; }
  // Antialiased (AALevel 1..4: 2^n supersampling), alpha-blended text.
  void RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color);

  // Transfers (the destination's Changed follows)
  void DrawTo(TBitmap32* Dst);
  void DrawToAt(TBitmap32* Dst, int32_t X, int32_t Y);
  void DrawFrom(int32_t X, int32_t Y, TBitmap32* Src);
  void StretchDrawTo(TBitmap32* Dst, const TRect& DstRect);
  void StretchDrawRectTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect);

 private:
  void DrawLineAA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L, bool Clipped,
                  bool Stippled);
  // SetSize, with a zero fill only when ZeroFill (callers that write every
  // pixel skip it).
  bool Allocate(int32_t NewWidth, int32_t NewHeight, bool ZeroFill);
  void AssignFromBitmap(TBitmap* Source);
  void AssignFromGraphic(TGraphic* Source, int32_t W, int32_t H);
  void FillFrameworkBitmap(TBitmap* Dest);

  BITMAPINFO FBitmapInfo{};
  TColor32* FBits = nullptr;
  TDrawMode FDrawMode = dmOpaque;
  std::unique_ptr<TFont> FFont;
  HBITMAP FBitmapHandle{};
  HDC FDC{};
  uint32_t FMasterAlpha = 255;
  TStretchFilter FStretchFilter = sfNearest;
  HFONT FSelectedFont{};
};
