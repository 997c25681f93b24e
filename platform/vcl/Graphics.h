#pragma once
// The framework's graphics objects: colours, fonts, pens, brushes, the canvas
// over a device context, the picture classes (TGraphic, TBitmap, TIcon), the
// TPicture holder and its registry of file and clipboard formats.
//
// Pixels of a TBitmap live in a DIB section of the drawing layer. Rows are
// stored bottom-up (ScanLine(0) is the top row but the highest address), each
// row padded to a multiple of 4 bytes, 24-bit pixels as blue, green, red and
// 32-bit pixels as blue, green, red, alpha.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"
#include "platform/winapi/Windows.h"

// ---------------------------------------------------------------------------
// Colours

// $00BBGGRR for an RGB colour; a negative value (top byte $80) names a system
// colour whose low byte is the system colour index (COLOR_xxx).
using TColor = int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);

constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// A system colour resolved through the drawing layer's GetSysColor; an RGB
// colour returned as it is (clNone and clDefault included).
TColor ColorToRGB(TColor Color);
// "clRed" for a named colour, otherwise "$00BBGGRR" (8 hex digits).
std::string ColorToString(TColor Color);
// A colour name (any letter case) or an integer ("$00FF00", "255", "-16777201");
// raises EConvertError for anything else.
TColor StringToColor(const std::string& S);
bool IdentToColor(const std::string& Ident, int32_t& Color);
bool ColorToIdent(int32_t Color, std::string& Ident);
// Calls Proc with the name of every named colour, in the framework's order.
void GetColorValues(const std::function<void(const std::string&)>& Proc);

// ---------------------------------------------------------------------------
// Sets of small enumerations

template <class E>
class TSmallSet {
 public:
  constexpr TSmallSet() = default;
  constexpr TSmallSet(std::initializer_list<E> items) {
    for (E e : items) Bits |= Bit(e);
  }
  constexpr bool Contains(E e) const { return (Bits & Bit(e)) != 0; }
  constexpr TSmallSet& Include(E e) { Bits |= Bit(e); return *this; }
  constexpr TSmallSet& Exclude(E e) { Bits &= ~Bit(e); return *this; }
  constexpr bool IsEmpty() const { return Bits == 0; }
  constexpr TSmallSet operator|(TSmallSet o) const { TSmallSet r; r.Bits = Bits | o.Bits; return r; }
  constexpr TSmallSet operator&(TSmallSet o) const { TSmallSet r; r.Bits = Bits & o.Bits; return r; }
  constexpr TSmallSet operator-(TSmallSet o) const { TSmallSet r; r.Bits = Bits & ~o.Bits; return r; }
  friend constexpr bool operator==(TSmallSet a, TSmallSet b) { return a.Bits == b.Bits; }
  uint32_t Bits = 0;

 private:
  static constexpr uint32_t Bit(E e) { return 1u << static_cast<unsigned>(e); }
};

// ---------------------------------------------------------------------------
// Fonts, pens, brushes

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSmallSet<TFontStyle>;
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;
using TFontName = std::string;

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode : uint8_t {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBitmap;

// Base of TFont, TPen and TBrush: a changeable object whose OnChange tells the
// canvas (or any other owner) to reselect it. An owner may share its lock with
// the object (OwnerCriticalSection), so that changes are serialised with it.
class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;
  std::recursive_mutex* OwnerCriticalSection = nullptr;
  void Lock();
  void Unlock();
  // True while a handle has been created and not yet dropped.
  virtual bool HandleAllocated() const = 0;

 protected:
  virtual void Changed();
};

class TFont : public TGraphicsObject {
 public:
  TFont();
  ~TFont() override;
  void Assign(TPersistent* Source) override;

  // Creates the font handle on first use from the current attributes.
  HFONT Handle();
  // Adopts a font handle (the font takes its attributes from it).
  void SetHandle(HFONT Value);
  bool HandleAllocated() const override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // Negative: character height in pixels; positive: cell height.
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t Value);
  // Points, from Height and PixelsPerInch: -MulDiv(Height, 72, PixelsPerInch).
  int32_t Size() const;
  void SetSize(int32_t Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  int32_t PixelsPerInch = 96;

 private:
  void DropHandle();
  void Modify();
  std::string FName = "MS Sans Serif";
  int32_t FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TFontCharset FCharset = 1;  // DEFAULT_CHARSET
  TFontPitch FPitch = fpDefault;
  HFONT FHandle{};
  bool FOwnsHandle = false;
};

class TPen : public TGraphicsObject {
 public:
  TPen();
  ~TPen() override;
  void Assign(TPersistent* Source) override;
  HPEN Handle();
  void SetHandle(HPEN Value);
  bool HandleAllocated() const override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  // The raster operation the canvas sets with the pen (SetROP2).
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);

 private:
  void DropHandle();
  void Modify();
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
  HPEN FHandle{};
  bool FOwnsHandle = false;
};

class TBrush : public TGraphicsObject {
 public:
  TBrush();
  ~TBrush() override;
  void Assign(TPersistent* Source) override;
  HBRUSH Handle();
  void SetHandle(HBRUSH Value);
  bool HandleAllocated() const override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  // A pattern brush from this bitmap (not owned: the caller keeps it alive
  // while the brush uses it). nullptr returns to Color and Style.
  TBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* Value);

 private:
  void DropHandle();
  void Modify();
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  TBitmap* FBitmap = nullptr;
  HBRUSH FHandle{};
  HBITMAP FPatternBitmap{};
  bool FOwnsHandle = false;
};

// ---------------------------------------------------------------------------
// Canvas

class TGraphic;

using TCopyMode = int32_t;  // a ternary raster operation: SRCCOPY, SRCAND, ...
enum TFillStyle : uint8_t { fsSurface, fsBorder };
enum TCanvasStateItem : uint8_t { csHandleValid, csFontValid, csPenValid, csBrushValid };
using TCanvasState = TSmallSet<TCanvasStateItem>;

class TCanvas : public TPersistent {
 public:
  TCanvas();
  ~TCanvas() override;

  // The device context drawn on. A plain canvas draws on the DC given with
  // SetHandle (not owned); a bitmap's canvas makes its own on first use.
  HDC Handle();
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != HDC{}; }

  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value);
  TPen* Pen() const { return FPen.get(); }
  void SetPen(TPen* Value);
  TBrush* Brush() const { return FBrush.get(); }
  void SetBrush(TBrush* Value);
  TCopyMode CopyMode = 0x00CC0020;  // SRCCOPY
  int32_t TextFlags = 0;
  TPoint PenPos();
  void SetPenPos(TPoint Value);
  TCanvasState State() const { return FState; }

  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Polyline(const std::vector<TPoint>& Points);
  void Polygon(const std::vector<TPoint>& Points);
  void PolyBezier(const std::vector<TPoint>& Points);
  void PolyBezierTo(const std::vector<TPoint>& Points);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void FillRect(const TRect& Rect);
  void FrameRect(const TRect& Rect);
  void DrawFocusRect(const TRect& Rect);
  void FloodFill(int32_t X, int32_t Y, TColor Color, TFillStyle FillStyle);

  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text);
  TSize TextExtent(const std::string& Text);
  int32_t TextWidth(const std::string& Text);
  int32_t TextHeight(const std::string& Text);

  // Draws a picture at its own size (Draw) or stretched into Rect.
  void Draw(int32_t X, int32_t Y, TGraphic* Graphic);
  void StretchDraw(const TRect& Rect, TGraphic* Graphic);
  // Copies Source's rectangle into Dest with CopyMode (StretchBlt).
  void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
  // Copies Bitmap's Source rectangle into Dest, replacing Color by the brush.
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color);

  TColor Pixels(int32_t X, int32_t Y);
  void SetPixels(int32_t X, int32_t Y, TColor Value);
  TRect ClipRect();

  // Serialises drawing from several threads; counted.
  void Lock();
  bool TryLock();
  void Unlock();
  int32_t LockCount() const { return FLockCount; }
  // Deselects the pen, brush and font (they are reselected on the next draw).
  void Refresh();

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changing();
  virtual void Changed();
  // Called when a drawing operation needs a DC and none is set.
  virtual void CreateHandle();
  // Makes sure the DC and the requested objects are selected.
  void RequiredState(TCanvasState Req);
  void DeselectHandles();

 private:
  void CreatePen();
  void CreateBrush();
  void CreateFont();
  void ObjectChanged(TObject* Sender);

  HDC FHandle{};
  TCanvasState FState;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  TPoint FPenPos;
  std::recursive_mutex FLock;
  int32_t FLockCount = 0;
  HGDIOBJ FOldPen{};
  HGDIOBJ FOldBrush{};
  HGDIOBJ FOldFont{};
};

// ---------------------------------------------------------------------------
// Pictures

class TGraphic;

// A picture class as a value: its identity, a way to make an instance and an
// "is this graphic of my class or a subclass" test. Obtain one with
// GraphicClassOf<T>().
struct TGraphicClass {
  const std::type_info* Type = nullptr;
  TGraphic* (*Create)() = nullptr;
  bool (*IsInstance)(const TGraphic*) = nullptr;
  const char* Name = "";

  explicit operator bool() const { return Type != nullptr; }
  friend bool operator==(const TGraphicClass& a, const TGraphicClass& b) {
    return a.Type == b.Type || (a.Type && b.Type && *a.Type == *b.Type);
  }
  // True when this class is Ancestor or derives from it.
  bool InheritsFrom(const TGraphicClass& Ancestor) const;
  std::unique_ptr<TGraphic> NewInstance() const;
};

// Makes a class known to TPicture, which copies a graphic by making a new
// object of the graphic's own class (registered formats are known anyway).
void RememberGraphicClass(const TGraphicClass& Class);

template <class T>
TGraphicClass GraphicClassOf() {
  TGraphicClass c;
  c.Type = &typeid(T);
  if constexpr (!std::is_abstract_v<T>) c.Create = []() -> TGraphic* { return new T(); };
  c.IsInstance = [](const TGraphic* g) { return dynamic_cast<const T*>(g) != nullptr; };
  c.Name = typeid(T).name();
  static const bool remembered = (RememberGraphicClass(c), true);
  (void)remembered;
  return c;
}

// The exact class of a graphic object.
TGraphicClass GraphicClassOfObject(const TGraphic* Graphic);

// Clipboard data handed between a picture and the clipboard: a format number
// (CF_BITMAP, CF_DIB or a registered one), the data block and a palette.
using TClipboardFormat = uint16_t;

// Progress of a picture being decoded: its stage, the share done, whether
// the part decoded so far should be shown now, its rectangle and a message.
enum TProgressStage : uint8_t { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                          const TRect& R, const std::string& Msg)>;

class TGraphic : public TPersistent {
 public:
  TGraphic();
  ~TGraphic() override;

  // Draws the picture into Rect of the canvas (stretched as needed).
  virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;
  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual void SetSize(int32_t AWidth, int32_t AHeight);
  virtual HPALETTE Palette();
  virtual void SetPalette(HPALETTE Value);
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  bool Modified() const { return FModified; }
  void SetModified(bool Value);

  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToStream(TStream* Stream) = 0;
  virtual void LoadFromFile(const std::string& FileName);
  // Writes a temporary file beside FileName and renames it over FileName.
  virtual void SaveToFile(const std::string& FileName);
  // Default: the class does not take clipboard data (EInvalidGraphic).
  virtual void LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette);
  virtual void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette);
  // True when both pictures have the same class and the same saved bytes.
  virtual bool Equals(TGraphic* Graphic);

  TNotifyEvent OnChange;
  // Fired by decoders that report their progress (the JPEG decoder does).
  TProgressEvent OnProgress;

  // Fires OnChange and marks the picture modified.
  virtual void Changed(TObject* Sender);

  // Free notification: Event is called from the destructor, when only the
  // graphic's address is still meaningful. The handle removes it again.
  using TGraphicFreeEvent = std::function<void(TGraphic* Graphic)>;
  intptr_t AddFreeNotification(TGraphicFreeEvent Event);
  void RemoveFreeNotification(intptr_t Handle);

 protected:
  // Fires OnProgress when set.
  void Progress(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                const std::string& Msg);
  bool FTransparent = false;
  bool FModified = false;

 private:
  std::vector<std::pair<intptr_t, TGraphicFreeEvent>> FFreeNotifications;
  intptr_t FNextFreeNotification = 0;
};

enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

struct TBitmapImage;  // the pixel storage, private to the implementation
class TBitmapCanvas;

// A picture of pixels. Its image is a DIB section (bmDIB, the usual case) or
// a device-dependent bitmap in the screen's format (bmDDB, also a 32-bit DIB
// here). Width, Height and PixelFormat changes keep the content: new area is
// white, pixel format changes convert the pixels (raising is exact; lowering
// to pf1bit, pf4bit or pf8bit maps each pixel to the nearest colour of the
// black-and-white, 16-colour VGA or 256-colour halftone palette).
// A program resource that is not there: "Resource %s not found".
VELMORA_DECLARE_EXCEPTION(EResNotFound, Exception)

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  void Assign(TPersistent* Source) override;

  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetSize(int32_t AWidth, int32_t AHeight) override;
  // A new size for a caller that writes every pixel before reading any:
  // unlike SetSize, which keeps what fits and whitens the rest, the pixels
  // are left as the memory came (only the row padding is zeroed). A bitmap
  // of fewer than 8 bits a pixel is sized as by SetSize.
  void SetSizeForOverwrite(int32_t AWidth, int32_t AHeight);
  HPALETTE Palette() override;
  void SetPalette(HPALETTE Value) override;
  // Takes the palette out of the bitmap: the caller owns the returned handle.
  HPALETTE ReleasePalette();

  // Reads a BMP stream (with or without its 14-byte file header); raises
  // EInvalidGraphic for anything that is not a readable BMP.
  void LoadFromStream(TStream* Stream) override;
  // Reads the program's bitmap resource ResName (a BMP file); raises
  // EResNotFound when there is no such resource.
  void LoadFromResourceName(HINSTANCE Instance, const std::string& ResName);
  // Writes a BMP file: file header, 40-byte info header, colour table for
  // palette formats, rows bottom-up padded to 4 bytes.
  void SaveToStream(TStream* Stream) override;
  void LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) override;

  TCanvas* Canvas();
  // True when a canvas exists and holds its DC (for callers that must not
  // create one as a side effect).
  bool HandleAllocated() const;
  HBITMAP Handle();
  void SetHandle(HBITMAP Value);
  // Gives up the bitmap handle: the caller owns it; the bitmap keeps a copy
  // of its pixels.
  HBITMAP ReleaseHandle();
  TBitmapHandleType HandleType() const;
  void SetHandleType(TBitmapHandleType Value);
  TPixelFormat PixelFormat() const;
  void SetPixelFormat(TPixelFormat Value);
  // Address of row Row (0 = top); rows are bottom-up in memory. Raises
  // EInvalidGraphicOperation for a row outside 0..Height-1.
  void* ScanLine(int32_t Row);
  bool Monochrome() const;
  void SetMonochrome(bool Value);

  // The 1-bit mask (white where the transparent colour is).
  HBITMAP MaskHandle();
  void SetMaskHandle(HBITMAP Value);
  HBITMAP ReleaseMaskHandle();
  // Makes the mask from TransparentColor (1 where the pixel equals it).
  void Mask(TColor TransparentColor);

  // tmAuto: the bottom-left pixel (clDefault for an empty bitmap).
  TColor TransparentColor();
  void SetTransparentColor(TColor Value);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);

  // Drops the handles and DCs, keeping the pixels.
  void Dormant();
  // Drops the memory image while a handle exists.
  void FreeImage();

  bool IgnorePalette = false;

  void Changed(TObject* Sender) override;

  void AssignTo(TPersistent* Dest) override;

  // The pixel storage (never null; Width 0 when empty). For the framework's
  // own picture classes, which fill a bitmap from their decoders.
  TBitmapImage& Image() { return *FImage; }
  // Replaces the storage (the canvas follows) and fires OnChange.
  void NewImage(std::unique_ptr<TBitmapImage> Image);

 private:
  friend class TBitmapCanvas;
  void ConvertTo(int32_t BitCount, bool Rgb565, TBitmapHandleType Type);
  std::unique_ptr<TBitmapImage> FImage;
  std::unique_ptr<TBitmapCanvas> FCanvas;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
};

// The shared 8 x 8 two-colour checker for pattern brushes: pixel (x, y) is
// BkColor where x + y is even, FgColor where it is odd. Made once per pair
// of colours and kept until the program ends; the caller never frees it.
TBitmap* AllocPatternBitmap(TColor BkColor, TColor FgColor);

// ICO and CUR files. The file's entries are kept for writing back; the one
// shown (and measured by Width/Height) is the entry nearest the requested
// size (SetSize before loading; 32 x 32 by default), deepest colour first.
struct TIconImage;

class TIcon : public TGraphic {
 public:
  TIcon();
  ~TIcon() override;
  void Assign(TPersistent* Source) override;

  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  // Chooses the entry to show on the next load (the icon keeps its image).
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetSize(int32_t AWidth, int32_t AHeight) override;

  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;

  // The icon as an HICON of the drawing layer (32-bit colour plus 1-bit mask).
  HICON Handle();
  void SetHandle(HICON Value);
  HICON ReleaseHandle();
  bool HandleAllocated() const;
  // True for a cursor file (type 2).
  bool IsCursor() const;
  // Number of entries of the loaded file, and the index of the one shown.
  int32_t EntryCount() const;
  int32_t CurrentEntry() const;
  // The entry shown, as blue, green, red, alpha pixels, top row first
  // (alpha from the entry's alpha channel or its AND mask).
  const std::vector<uint32_t>& Pixels() const;

 void AssignTo(TPersistent* Dest) override;

 private:
  std::unique_ptr<TIconImage> FImage;
  int32_t FRequestedWidth = 32;
  int32_t FRequestedHeight = 32;
};

// ---------------------------------------------------------------------------
// Metafiles

struct TMetafileImage;  // the picture's records, private to the implementation

// An enhanced (EMF) or Windows (WMF, placeable or not) metafile. Width and
// Height are pixels at 96 dpi, from the EMF frame, the placeable box and its
// units per inch, or a plain WMF's window extent; setting them (or MMWidth,
// MMHeight in hundredths of a millimetre) sets the size the picture is drawn
// at. Draw maps the picture's frame onto the rectangle. A loaded file saves
// back unchanged; a recorded picture saves as EMF. EInvalidGraphic for a
// file that is no sound metafile, naming the record and the fault.
class TMetafile : public TGraphic {
 public:
  TMetafile();
  ~TMetafile() override;
  void Assign(TPersistent* Source) override;

  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  // Rows Top .. Bottom - 1 of what Draw(ACanvas, Rect) paints on a picture
  // as wide as ACanvas's bitmap and Height rows tall, into rows At .. At +
  // Bottom - Top - 1 of ACanvas's bitmap, which holds only that band of the
  // picture: the rows are exactly the whole drawing's. ACanvas draws on a
  // top-down bitmap (a TBitmap32's, say); EInvalidGraphic otherwise.
  // Alpha: the band's alpha Kept as drawn; Opaque, every pixel of the band
  // given alpha 255 after the drawing; OpaqueOnNew, the same for a band
  // whose memory holds nothing yet (a new picture, drawn as over black),
  // which DrawRows writes whole. The shapes' pixels are written opaque as
  // they are drawn, so that the band is not passed over again, nor cleared
  // beforehand. Opaque and OpaqueOnNew ask for a bitmap of 32 bits a pixel;
  // EInvalidGraphic otherwise.
  enum class TBandAlpha { Kept, Opaque, OpaqueOnNew };
  void DrawRows(TCanvas* ACanvas, const TRect& Rect, int32_t Height, int32_t Top, int32_t Bottom, int32_t At,
                TBandAlpha Alpha = TBandAlpha::Kept);
  bool Empty() const override;
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  int32_t MMWidth() const { return FMMWidth; }
  int32_t MMHeight() const { return FMMHeight; }
  void SetMMWidth(int32_t Value);
  void SetMMHeight(int32_t Value);
  // Units per inch of a placeable Windows metafile; 0 otherwise.
  uint16_t Inch() const { return FInch; }
  void SetInch(uint16_t Value) { FInch = Value; }
  bool Enhanced() const { return FEnhanced; }
  void SetEnhanced(bool Value) { FEnhanced = Value; }
  // A metafile never paints the pixels its records leave alone.
  bool Transparent() const override { return true; }
  // Whether any record paints (a shape, a line, text, a bitmap, a filled
  // region or path): a picture of mapping, object and state records only,
  // or of none, draws nothing at whatever size it declares.
  bool Draws() const;
  // Whether the picture drawn band by band (DrawRows) is the picture Draw
  // paints whatever the pixels beneath: no record reads pixels of rows
  // outside its band (a flood fill does). Records is set to their count.
  bool DrawsInBands(size_t& Records) const;

  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Clear();

  // The picture as an enhanced-metafile handle of the drawing layer, owned by
  // the metafile (a Windows metafile gives its enhanced form).
  HENHMETAFILE Handle();
  // Takes over a handle (freed with the metafile).
  void SetHandle(HENHMETAFILE Value);
  std::string CreatedBy() const;
  std::string Description() const;
  // Records passed over when playing (comments, escapes, palettes...).
  std::vector<std::string> SkippedRecords() const;

 private:
  friend class TMetafileCanvas;
  void Adopt(std::unique_ptr<TMetafileImage> Image);
  std::unique_ptr<TMetafileImage> FImage;
  int32_t FWidth = 0, FHeight = 0;
  int32_t FMMWidth = 0, FMMHeight = 0;
  uint16_t FInch = 0;
  bool FEnhanced = true;
};

// A canvas recording into a metafile. Creating it starts a recording (the
// metafile's size, when set, is the frame); freeing it hands the picture to
// the metafile, which keeps a size set before.
class TMetafileCanvas : public TCanvas {
 public:
  TMetafileCanvas(TMetafile* AMetafile, HDC ReferenceDevice);
  // CreateWithComment: the picture's description names its maker and itself.
  TMetafileCanvas(TMetafile* AMetafile, HDC ReferenceDevice, const std::string& CreatedBy,
                  const std::string& Description);
  ~TMetafileCanvas() override;

 private:
  TMetafile* FMetafile;
};

// A holder of any picture, loading and saving through the format registry.
class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;
  void Assign(TPersistent* Source) override;

  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes a copy of Value (of its class) or empties the picture for nullptr.
  void SetGraphic(TGraphic* Value);
  // The picture as a bitmap/icon: replaces any other graphic by an empty one.
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* Value) { SetGraphic(Value); }
  TIcon* Icon();
  void SetIcon(TIcon* Value) { SetGraphic(Value); }
  int32_t Width() const;
  int32_t Height() const;

  // Chooses the class registered for the file's extension (any letter case);
  // raises EInvalidGraphic "Unknown picture file extension (.%s)" otherwise.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  void LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette);
  void SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette);

  // The registry. A later registration of an extension wins over an earlier.
  static void RegisterFileFormat(const std::string& AExtension, const std::string& ADescription,
                                 TGraphicClass AGraphicClass);
  static void RegisterClipboardFormat(TClipboardFormat AFormat, TGraphicClass AGraphicClass);
  // Removes every file and clipboard format of the class and its subclasses.
  static void UnregisterGraphicClass(TGraphicClass AClass);
  static bool SupportsClipboardFormat(TClipboardFormat AFormat);

  TNotifyEvent OnChange;
  // The graphic's progress, passed on.
  TProgressEvent OnProgress;

  void AssignTo(TPersistent* Dest) override;

 protected:
  virtual void Changed(TObject* Sender);

 private:
  void ForceType(TGraphicClass Class);
  void Adopt(std::unique_ptr<TGraphic> G);
  std::unique_ptr<TGraphic> FGraphic;
};

// Open-dialog filter of every format whose class is GraphicClass or derives
// from it: "All (*.a;*.b)|*.a;*.b|Desc A (*.a)|*.a|Desc B (*.b)|*.b".
std::string GraphicFilter(TGraphicClass GraphicClass);
// Default extension (without the dot) of the class: its first registration.
std::string GraphicExtension(TGraphicClass GraphicClass);
// "*.a;*.b" for every format of the class.
std::string GraphicFileMask(TGraphicClass GraphicClass);


// ---------------------------------------------------------------------------
// Pixel storage of a TBitmap and the codecs that fill it.

struct TBitmapImage {
  TBitmapImage() = default;
  TBitmapImage(const TBitmapImage&) = delete;
  TBitmapImage& operator=(const TBitmapImage&) = delete;
  ~TBitmapImage();

  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;         // 1, 4, 8, 16, 24 or 32; 0 when empty
  bool Rgb565 = false;          // 16 bits: 5-6-5 bit fields (else 5-5-5)
  std::vector<RGBQUAD> Colors;  // colour table of a 1-, 4- or 8-bit image
  TBitmapHandleType HandleType = bmDDB;
  HBITMAP Dib{};                // the DIB section holding the rows (owned)
  uint8_t* Bits = nullptr;      // first byte of the bottom row
  int32_t Stride = 0;           // bytes per row, a multiple of 4
  HPALETTE Palette{};           // owned; made from Colors on request
  HBITMAP Mask{};               // owned; 1-bit DIB section

  bool Empty() const { return Bits == nullptr; }
  uint8_t* Row(int32_t Y) { return Bits + static_cast<size_t>(Height - 1 - Y) * Stride; }
  const uint8_t* Row(int32_t Y) const { return Bits + static_cast<size_t>(Height - 1 - Y) * Stride; }
  TPixelFormat PixelFormat() const;
  // Rereads the colour table from the DIB section (callers may have changed
  // it through the drawing layer).
  void RefreshColors();
  // Pixel (X, Y) as blue, green, red, alpha bytes packed in a uint32_t
  // (alpha 255 except for 32-bit images).
  uint32_t PixelBGRA(int32_t X, int32_t Y) const;
};

namespace VclGraphics {

inline int32_t BytesPerRow(int32_t Width, int32_t BitCount) {
  return static_cast<int32_t>(((static_cast<int64_t>(Width) * BitCount + 31) / 32) * 4);
}
// A new zero-filled DIB section; EOutOfResources when it cannot be made.
std::unique_ptr<TBitmapImage> NewImage(int32_t Width, int32_t Height, int32_t BitCount, bool Rgb565,
                                       const std::vector<RGBQUAD>& Colors, TBitmapHandleType Type = bmDIB);
// As NewImage, but the pixels are not zero-filled: only for a decoder that
// writes every pixel before anything reads them.
std::unique_ptr<TBitmapImage> NewImageForOverwrite(int32_t Width, int32_t Height, int32_t BitCount, bool Rgb565,
                                                   const std::vector<RGBQUAD>& Colors,
                                                   TBitmapHandleType Type = bmDIB);
// The image converted to another depth (the rule of TBitmap::SetPixelFormat).
std::unique_ptr<TBitmapImage> ConvertImage(TBitmapImage& Source, int32_t BitCount, bool Rgb565,
                                           TBitmapHandleType Type);
// The palettes that lowering maps to: black and white, the 16 VGA colours,
// the 256-colour halftone palette.
const std::vector<RGBQUAD>& StandardPalette(int32_t BitCount);
// Index of the nearest colour (squared distance in RGB, lowest index on ties).
int32_t NearestColorIndex(const std::vector<RGBQUAD>& Colors, uint8_t R, uint8_t G, uint8_t B);

// Whether Bytes of run-length data (RLE4 or RLE8) can hold a picture of
// Pixels pixels. A run code covers at most 255 pixels in 2 bytes and deltas
// skip more, so the room left is generous, but not gigapixels from a few
// bytes. Both BMP readers (the bitmap's and the image library's) refuse a
// picture this is false for before allocating it.
inline bool RleDataCanHold(uint64_t Pixels, uint64_t Bytes) { return Pixels <= (Bytes + 64) * 1024; }

// BMP: reads a file (with or without the 14-byte file header) from the
// stream's position; raises EInvalidGraphic for anything unreadable.
std::unique_ptr<TBitmapImage> ReadBmp(TStream* Stream);
// From a memory block; HasFileHeader false for a packed DIB (clipboard, icons).
std::unique_ptr<TBitmapImage> ReadBmpMemory(const uint8_t* Data, size_t Size);
void WriteBmp(TBitmapImage& Image, TStream* Stream, bool FileHeader);
// The BMP file a 32-bit DIB of Width x Height writes (WriteBmp, with the
// file header), with its pixel rows taken from Row(y), top row y = 0, each
// Width * 4 bytes; nothing for an empty size.
void WriteBmp32(int32_t Width, int32_t Height, const std::function<const void*(int32_t)>& Row, TStream* Stream);

}  // namespace VclGraphics
