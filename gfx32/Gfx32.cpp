#include "gfx32/Gfx32.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/GifLimits.h"
#include "platform/vcl/Jpeg.h"
#include "platform/winapi/GdiInternal.h"

// ---------------------------------------------------------------------------
// Colours

TColor32 BGRToColor32(uint32_t BGR) {
  return 0xFF000000u | ((BGR & 0xFF) << 16) | (BGR & 0xFF00) | ((BGR >> 16) & 0xFF);
}

TColor32 WinColorToColor32(TColor WinColor) { return BGRToColor32(static_cast<uint32_t>(ColorToRGB(WinColor))); }

TColor Color32ToWinColor(TColor32 Color32) {
  return static_cast<TColor>(((Color32 & 0xFF) << 16) | (Color32 & 0xFF00) | ((Color32 >> 16) & 0xFF));
}

TColor32 MakeColor32(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  return (A & 0xFF) << 24 | (R & 0xFF) << 16 | (G & 0xFF) << 8 | (B & 0xFF);
}

TColor32 MakeGray32(uint32_t Intensity, uint32_t Alpha) { return (Alpha & 0xFF) << 24 | (Intensity & 0xFF) * 0x010101u; }

uint32_t ColorIntensity(TColor32 C) { return (RedComponent(C) * 61 + GreenComponent(C) * 174 + BlueComponent(C) * 21) >> 8; }

TColor32 ReplaceAlpha(TColor32 C, int32_t NewAlpha) {
  return (C & 0x00FFFFFFu) | static_cast<uint32_t>(ClampByte(NewAlpha)) << 24;
}

// ---------------------------------------------------------------------------
// Geometry and numbers

TPoint MakePoint(int32_t X, int32_t Y) { return TPoint(X, Y); }
TFloatPointRec MakeFloatPoint(float X, float Y) { return TFloatPointRec{X, Y}; }
TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) { return TRect(Left, Top, Right, Bottom); }
TFloatRectRec MakeFloatRect(float Left, float Top, float Right, float Bottom) {
  return TFloatRectRec{Left, Top, Right, Bottom};
}

TRect FloatRectToRect(const TFloatRectRec& R, TRectRoundMode Mode) {
  TRect Result;
  switch (Mode) {
    case rmNearest:
      Result = TRect(Round(R.Left), Round(R.Top), Round(R.Right), Round(R.Bottom));
      break;
    case rmCover:
      Result = TRect(Floor(R.Left), Floor(R.Top), Ceil(R.Right), Ceil(R.Bottom));
      break;
    case rmInner:
      Result = TRect(Ceil(R.Left), Ceil(R.Top), Floor(R.Right), Floor(R.Bottom));
      if (Result.Right < Result.Left) Result.Right = Result.Left;
      if (Result.Bottom < Result.Top) Result.Bottom = Result.Top;
      break;
  }
  return Result;
}

bool IntersectRects(TRect& Dst, const TRect& R1, const TRect& R2) {
  const TRect a = R1, b = R2;  // Dst may alias either
  Dst.Left = std::max(a.Left, b.Left);
  Dst.Top = std::max(a.Top, b.Top);
  Dst.Right = std::min(a.Right, b.Right);
  Dst.Bottom = std::min(a.Bottom, b.Bottom);
  if (Dst.Right >= Dst.Left && Dst.Bottom >= Dst.Top) return true;
  Dst = TRect(0, 0, 0, 0);
  return false;
}

void ShiftRect(TRect& R, int32_t Dx, int32_t Dy) {
  R.Left += Dx;
  R.Right += Dx;
  R.Top += Dy;
  R.Bottom += Dy;
}

bool RectIsEmpty(const TRect& R) { return !(R.Left < R.Right && R.Top < R.Bottom); }
bool FloatRectIsEmpty(const TFloatRectRec& R) { return !(R.Right > R.Left && R.Bottom > R.Top); }
bool PointInRect(const TRect& R, const TPoint& P) {
  return R.Left <= P.X && P.X < R.Right && R.Top <= P.Y && P.Y < R.Bottom;
}

int32_t SingleToFixed(float Value) { return Round(static_cast<double>(Value) * 65536.0); }

// The antialiasing gamma of 0.7 the engine starts with, as a constant table so
// that nothing has to run before the first drawing; SetGamma replaces it.
uint8_t AntialiasGamma[256] = {
      0,   5,   9,  11,  14,  16,  18,  21,  23,  25,  26,  28,  30,  32,  33,  35,
     37,  38,  40,  41,  43,  44,  46,  47,  49,  50,  52,  53,  54,  56,  57,  58,
     60,  61,  62,  64,  65,  66,  67,  69,  70,  71,  72,  73,  75,  76,  77,  78,
     79,  80,  82,  83,  84,  85,  86,  87,  88,  89,  90,  92,  93,  94,  95,  96,
     97,  98,  99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
    129, 130, 131, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 142,
    143, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152, 153, 154, 155, 156, 157,
    157, 158, 159, 160, 161, 162, 163, 163, 164, 165, 166, 167, 168, 168, 169, 170,
    171, 172, 173, 173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 182, 183,
    184, 185, 186, 186, 187, 188, 189, 190, 190, 191, 192, 193, 194, 194, 195, 196,
    197, 197, 198, 199, 200, 201, 201, 202, 203, 204, 204, 205, 206, 207, 208, 208,
    209, 210, 211, 211, 212, 213, 214, 214, 215, 216, 217, 217, 218, 219, 220, 220,
    221, 222, 223, 223, 224, 225, 226, 226, 227, 228, 228, 229, 230, 231, 231, 232,
    233, 234, 234, 235, 236, 237, 237, 238, 239, 239, 240, 241, 242, 242, 243, 244,
    244, 245, 246, 247, 247, 248, 249, 249, 250, 251, 251, 252, 253, 254, 254, 255,
};

void SetGamma(float Gamma) {
  for (int i = 0; i < 256; ++i)
    AntialiasGamma[i] = static_cast<uint8_t>(Round(255.0 * std::pow(i / 255.0, static_cast<double>(Gamma))));
}

// ---------------------------------------------------------------------------

namespace gfx32_cpp {
// The stock system font, fetched on first use (the drawing layer may not be
// ready while units start).
HFONT StockSystemFont() {
  static const HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  return font;
}

// The largest pixel block a bitmap has: larger ones are refused before the
// drawing layer sees them, their byte counts not fitting its 32-bit fields.
constexpr int64_t kLargestBitmapBytes = INT32_MAX;
}  // namespace gfx32_cpp

TCriticalSection EngineLock;

// ---------------------------------------------------------------------------
// TThreadPersistent

TThreadPersistent::TThreadPersistent() = default;
TThreadPersistent::~TThreadPersistent() = default;

void TThreadPersistent::BeginUpdate() { ++FUpdateCount; }

void TThreadPersistent::EndUpdate() {
  if (FUpdateCount <= 0) throw EAssertionFailed("Unpaired TThreadPersistent.EndUpdate");
  --FUpdateCount;
}

void TThreadPersistent::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TThreadPersistent::Lock() {
  EngineLock.Enter();
  ++FLockCount;
  EngineLock.Leave();
  FLock.lock();
}

void TThreadPersistent::Unlock() {
  FLock.unlock();
  EngineLock.Enter();
  --FLockCount;
  EngineLock.Leave();
}

// ---------------------------------------------------------------------------
// TCustomMap

void TCustomMap::Delete() { SetSize(0, 0); }
bool TCustomMap::Empty() const { return FWidth == 0 || FHeight == 0; }
void TCustomMap::Resized() {
  if (OnResize) OnResize(this);
}
bool TCustomMap::SetSize(int32_t NewWidth, int32_t NewHeight) {
  const bool changed = NewWidth != FWidth || NewHeight != FHeight;
  FWidth = NewWidth;
  FHeight = NewHeight;
  return changed;
}

// ---------------------------------------------------------------------------
// TBitmap32: storage

TBitmap32::TBitmap32() {
  FBitmapInfo.bmiHeader.biSize = 40;
  FBitmapInfo.bmiHeader.biPlanes = 1;
  FBitmapInfo.bmiHeader.biBitCount = 32;
  FBitmapInfo.bmiHeader.biCompression = BI_RGB;
  FFont = std::make_unique<TFont>();
  FFont->OwnerCriticalSection = &FLock;
  FFont->OnChange = [this](TObject*) { ReleaseFontSelection(); };
}

TBitmap32::~TBitmap32() {
  BeginUpdate();
  Lock();
  try {
    // The font leaves the device context before it goes.
    ReleaseFontSelection();
    FFont.reset();
    SetSize(0, 0);
  } catch (...) {
  }
  Unlock();
}

bool TBitmap32::SetSize(int32_t NewWidth, int32_t NewHeight) { return Allocate(NewWidth, NewHeight, true); }

bool TBitmap32::Allocate(int32_t NewWidth, int32_t NewHeight, bool ZeroFill) {
  if (NewWidth < 1) NewWidth = 0;
  if (NewHeight < 1) NewHeight = 0;
  if (NewWidth == FWidth && NewHeight == FHeight) return false;

  ReleaseFontSelection();
  if (FDC) DeleteDC(FDC);
  if (FBitmapHandle) DeleteObject(FBitmapHandle);
  FDC = HDC{};
  FBitmapHandle = HBITMAP{};
  FBits = nullptr;
  FWidth = 0;
  FHeight = 0;

  std::exception_ptr failure;
  try {
    if (NewWidth > 0 && NewHeight > 0) {
      FBitmapInfo.bmiHeader.biWidth = NewWidth;
      FBitmapInfo.bmiHeader.biHeight = -NewHeight;
      void* bits = nullptr;
      const int64_t bytes = static_cast<int64_t>(NewWidth) * NewHeight * 4;
      if (bytes <= gfx32_cpp::kLargestBitmapBytes)
        FBitmapHandle = ZeroFill ? CreateDIBSection(HDC{}, &FBitmapInfo, DIB_RGB_COLORS, &bits, nullptr, 0)
                                 : gdi::CreateDIBSectionForOverwrite(&FBitmapInfo, &bits);
      if (!FBitmapHandle || !bits) {
        if (FBitmapHandle) DeleteObject(FBitmapHandle);
        FBitmapHandle = HBITMAP{};
        throw Exception("Can't allocate the DIB handle");
      }
      FDC = CreateCompatibleDC(HDC{});
      if (!FDC) {
        DeleteObject(FBitmapHandle);
        FBitmapHandle = HBITMAP{};
        throw Exception("Can't create compatible DC");
      }
      if (!SelectObject(FDC, FBitmapHandle)) {
        DeleteDC(FDC);
        DeleteObject(FBitmapHandle);
        FDC = HDC{};
        FBitmapHandle = HBITMAP{};
        throw Exception("Can't select an object into DC");
      }
      FBits = static_cast<TColor32*>(bits);
    }
    FWidth = NewWidth;
    FHeight = NewHeight;
  } catch (...) {
    failure = std::current_exception();
  }
  Changed();
  Resized();
  if (failure) std::rethrow_exception(failure);
  return true;
}

void TBitmap32::SwapPixels(TBitmap32& Other) {
  if (&Other == this) return;
  // A selected font belongs to the device context that moves; each side
  // selects its own again when it next draws text.
  ReleaseFontSelection();
  Other.ReleaseFontSelection();
  const bool resized = FWidth != Other.FWidth || FHeight != Other.FHeight;
  std::swap(FBitmapInfo, Other.FBitmapInfo);
  std::swap(FBits, Other.FBits);
  std::swap(FBitmapHandle, Other.FBitmapHandle);
  std::swap(FDC, Other.FDC);
  std::swap(FWidth, Other.FWidth);
  std::swap(FHeight, Other.FHeight);
  Changed();
  Other.Changed();
  if (resized) {
    Resized();
    Other.Resized();
  }
}

bool TBitmap32::Empty() const { return !FBitmapHandle || FWidth == 0 || FHeight == 0; }

void TBitmap32::Delete() { SetSize(0, 0); }

void TBitmap32::Clear() { ClearWith(clBlack32); }

void TBitmap32::ClearWith(TColor32 FillColor) {
  if (Empty()) return;
  FillDwords(FBits, FWidth * FHeight, FillColor);
  Changed();
}

void TBitmap32::ResetAlpha() {
  if (FBits) gdi::MakeOpaque(FBits, static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight));
  Changed();
}

TColor32 TBitmap32::GetPixelClipped(int32_t X, int32_t Y) const {
  if (X >= 0 && X < FWidth && Y >= 0 && Y < FHeight && FBits) return FBits[X + Y * FWidth];
  return OuterColor;
}

void TBitmap32::SetPixelClipped(int32_t X, int32_t Y, TColor32 Value) {
  if (X >= 0 && X < FWidth && Y >= 0 && Y < FHeight && FBits) FBits[X + Y * FWidth] = Value;
}

void TBitmap32::DrawToDC(HDC DC, int32_t X, int32_t Y) {
  if (Empty()) return;
  BitBlt(DC, X, Y, FWidth, FHeight, FDC, 0, 0, SRCCOPY);
}

void TBitmap32::SetDrawMode(TDrawMode Value) {
  if (Value == FDrawMode) return;
  FDrawMode = Value;
  Changed();
}

void TBitmap32::SetMasterAlpha(uint32_t Value) {
  if (Value == FMasterAlpha) return;
  FMasterAlpha = Value;
  Changed();
}

void TBitmap32::SetStretchFilter(TStretchFilter Value) {
  if (Value == FStretchFilter) return;
  FStretchFilter = Value;
  Changed();
}

// ---------------------------------------------------------------------------
// Font

void TBitmap32::SetFont(TFont* Value) {
  FFont->Assign(Value);
  ReleaseFontSelection();
}

void TBitmap32::ReleaseFontSelection() {
  if (!FSelectedFont) return;
  if (FDC) SelectObject(FDC, gfx32_cpp::StockSystemFont());
  FSelectedFont = HFONT{};
}

void TBitmap32::SelectFontIntoDC() {
  if (FSelectedFont || !FDC || !FFont) return;
  const HFONT font = FFont->Handle();
  SelectObject(FDC, font);
  SetTextColor(FDC, static_cast<COLORREF>(ColorToRGB(FFont->Color())));
  SetBkMode(FDC, TRANSPARENT);
  FSelectedFont = font;
}

// ---------------------------------------------------------------------------
// Conversion

namespace gfx32_cpp {

// Blue, green, red bytes to opaque pixels: what a transfer of the row
// followed by ResetAlpha gives, in one pass. Every pixel but the last reads
// four bytes at once (the fourth is the next pixel's blue, then replaced).
void OpaqueFrom24(const uint8_t* From, TColor32* To, int32_t Count) {
  if (Count <= 0) return;
  for (int32_t x = 0; x + 1 < Count; ++x, From += 3) {
    uint32_t v;
    std::memcpy(&v, From, 4);
    To[x] = v | 0xFF000000u;
  }
  To[Count - 1] = 0xFF000000u | From[0] | uint32_t(From[1]) << 8 | uint32_t(From[2]) << 16;
}


// Metafiles played into a picture of at least this many pixels go in bands
// of about kBandBytes (at most kMostBands of them), when they hold no more
// than kBandedMetafileRecords records.
constexpr int64_t kBandedMetafilePixels = 1 << 20;
constexpr int32_t kBandBytes = 768 * 1024;
constexpr int32_t kMostBands = 32;
constexpr size_t kBandedMetafileRecords = 256;

}  // namespace gfx32_cpp

void TBitmap32::AssignFromBitmap(TBitmap* Source) {
  // Rows copied or converted whole overwrite every pixel.
  const TPixelFormat format = Source->PixelFormat();
  Allocate(Source->Width(), Source->Height(), format != pf32bit && format != pf24bit);
  if (Empty()) return;
  if (format == pf32bit) {
    // All four bytes of every pixel, the alpha bytes included.
    for (int32_t y = 0; y < FHeight; ++y)
      std::memcpy(GetScanLine(y), Source->ScanLine(y), static_cast<size_t>(FWidth) * 4);
  } else if (format == pf24bit) {
    for (int32_t y = 0; y < FHeight; ++y)
      gfx32_cpp::OpaqueFrom24(static_cast<const uint8_t*>(Source->ScanLine(y)), GetScanLine(y), FWidth);
    Changed();
  } else {
    ReleaseFontSelection();
    BitBlt(FDC, 0, 0, FWidth, FHeight, Source->Canvas()->Handle(), 0, 0, SRCCOPY);
    ResetAlpha();
  }
}

void TBitmap32::AssignFromGraphic(TGraphic* Source, int32_t W, int32_t H) {
  // A JPEG at its own size draws its decoded bitmap unchanged: its rows are
  // taken as they are.
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(Source); jpeg && !jpeg->Transparent()) {
    TBitmap* decoded = jpeg->Bitmap();
    if (decoded->Width() == W && decoded->Height() == H && decoded->PixelFormat() == pf24bit &&
        !decoded->Transparent()) {
      AssignFromBitmap(decoded);
      return;
    }
  }
  // A metafile whose rows do not depend on one another is played band by
  // band, each band made opaque while its pixels are still in the cache,
  // the shapes writing their pixels opaque as they are drawn: the same
  // pixels as one play followed by ResetAlpha. A new picture is not cleared
  // beforehand: each band is written whole by its play (the pixels no fill
  // writes set to opaque black), so that a picture covered by a fill is
  // written once. The bands are few enough that replaying the records for
  // each stays a small part of the work.
  auto* metafile = dynamic_cast<TMetafile*>(Source);
  size_t records = 0;
  const bool banded = metafile && int64_t(std::max(W, 0)) * std::max(H, 0) >= gfx32_cpp::kBandedMetafilePixels &&
                      metafile->DrawsInBands(records) && records <= gfx32_cpp::kBandedMetafileRecords;
  const bool fresh = banded ? Allocate(W, H, false) : SetSize(W, H);
  if (Empty()) return;
  ReleaseFontSelection();
  TCanvas canvas;
  canvas.SetHandle(FDC);
  if (banded) {
    const int32_t rows = std::max<int32_t>(
        std::max<int32_t>(1, gfx32_cpp::kBandBytes / (FWidth * 4)), (FHeight + gfx32_cpp::kMostBands - 1) / gfx32_cpp::kMostBands);
    int32_t top = 0;
    try {
      for (; top < FHeight; top += rows) {
        const int32_t bottom = std::min(FHeight, top + rows);
        metafile->DrawRows(&canvas, TRect(0, 0, FWidth, FHeight), FHeight, top, bottom, top,
                           fresh ? TMetafile::TBandAlpha::OpaqueOnNew : TMetafile::TBandAlpha::Opaque);
      }
    } catch (...) {
      // The rows not drawn are those of a new picture: black.
      if (fresh) std::memset(FBits + int64_t(top) * FWidth, 0, size_t(FHeight - top) * size_t(FWidth) * 4);
      canvas.SetHandle(HDC{});
      throw;
    }
    canvas.SetHandle(HDC{});
    Changed();
    return;
  }
  Source->Draw(&canvas, TRect(0, 0, FWidth, FHeight));
  canvas.SetHandle(HDC{});
  ResetAlpha();
}

void TBitmap32::Assign(TPersistent* Source) {
  if (Source == this) return;
  BeginUpdate();
  try {
    if (!Source) {
      SetSize(0, 0);
    } else if (auto* src = dynamic_cast<TBitmap32*>(Source)) {
      Allocate(src->Width(), src->Height(), false);  // every pixel copied below
      if (!Empty()) {
        std::memcpy(FBits, src->Bits(), static_cast<size_t>(FWidth) * FHeight * 4);
        FDrawMode = src->FDrawMode;
        FMasterAlpha = src->FMasterAlpha;
        OuterColor = src->OuterColor;
        FStretchFilter = src->FStretchFilter;
      }
    } else if (auto* bmp = dynamic_cast<TBitmap*>(Source)) {
      AssignFromBitmap(bmp);
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
      AssignFromGraphic(graphic, graphic->Width(), graphic->Height());
    } else if (auto* clipboard = dynamic_cast<TClipboard*>(Source)) {
      // The clipboard's picture, drawn like any other graphic.
      TPicture picture;
      clipboard->AssignTo(&picture);
      if (picture.Graphic())
        AssignFromGraphic(picture.Graphic(), picture.Width(), picture.Height());
      else
        SetSize(0, 0);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
      if (auto* pb = dynamic_cast<TBitmap*>(picture->Graphic()))
        AssignFromBitmap(pb);
      else if (picture->Graphic())
        AssignFromGraphic(picture->Graphic(), picture->Width(), picture->Height());
      else
        SetSize(0, 0);  // a picture without a graphic gives an empty bitmap
    } else {
      TPersistent::Assign(Source);
    }
  } catch (...) {
    EndUpdate();
    Changed();
    throw;
  }
  EndUpdate();
  Changed();
}

void TBitmap32::TakeOver(TBitmap32* Source) {
  if (!Source || Source == this) return;
  ReleaseFontSelection();
  Source->ReleaseFontSelection();
  if (FDC) DeleteDC(FDC);
  if (FBitmapHandle) DeleteObject(FBitmapHandle);
  const bool resized = FWidth != Source->FWidth || FHeight != Source->FHeight;
  const bool sourceResized = !Source->Empty();
  FDC = std::exchange(Source->FDC, HDC{});
  FBitmapHandle = std::exchange(Source->FBitmapHandle, HBITMAP{});
  FBits = std::exchange(Source->FBits, nullptr);
  FBitmapInfo = Source->FBitmapInfo;
  FWidth = std::exchange(Source->FWidth, 0);
  FHeight = std::exchange(Source->FHeight, 0);
  if (!Empty()) {
    FDrawMode = Source->FDrawMode;
    FMasterAlpha = Source->FMasterAlpha;
    OuterColor = Source->OuterColor;
    FStretchFilter = Source->FStretchFilter;
  }
  // In Assign's order: the size first, then the change.
  if (sourceResized) Source->Resized();
  Source->Changed();
  if (resized) Resized();
  Changed();
}

void TBitmap32::FillFrameworkBitmap(TBitmap* Dest) {
  Dest->SetHandleType(bmDIB);
  Dest->SetPixelFormat(pf32bit);
  Dest->SetSize(FWidth, FHeight);
  if (Empty()) return;
  // The rows go over one to one, so the alpha bytes are kept.
  for (int32_t y = 0; y < FHeight; ++y)
    std::memcpy(Dest->ScanLine(y), GetScanLine(y), static_cast<size_t>(FWidth) * 4);
  Dest->Changed(Dest);
}

void TBitmap32::AssignTo(TPersistent* Dest) {
  if (auto* picture = dynamic_cast<TPicture*>(Dest)) {
    FillFrameworkBitmap(picture->Bitmap());
  } else if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    FillFrameworkBitmap(bmp);
  } else if (auto* clipboard = dynamic_cast<TClipboard*>(Dest)) {
    // The rows go to the clipboard's DIB in one copy, alpha bytes kept.
    clipboard->AssignPixels32(FWidth, FHeight, FBits, ptrdiff_t(FWidth) * 4);
  } else {
    TPersistent::AssignTo(Dest);
  }
}

void TBitmap32::SaveToStream(TStream* Stream) {
  // The framework bitmap's 32-bit BMP, written straight from the rows.
  if (Empty()) return;
  VclGraphics::WriteBmp32(FWidth, FHeight, [this](int32_t y) -> const void* { return GetScanLine(y); }, Stream);
}

void TBitmap32::LoadFromStream(TStream* Stream) {
  try {
    TBitmap bmp;
    bmp.LoadFromStream(Stream);
    Assign(&bmp);
  } catch (...) {
    Changed();
    throw;
  }
  Changed();
}

void TBitmap32::SaveToFile(const std::string& FileName) {
  WriteFileAtomically(FileName, [this](TStream& Stream) { SaveToStream(&Stream); });
}

void TBitmap32::LoadFromFile(const std::string& FileName) {
  TPicture picture;
  picture.LoadFromFile(FileName);
  // A metafile is drawn at the size it declares, which a few bytes can make
  // gigabytes: one that draws nothing has no picture, and one whose picture
  // would pass the memory one picture may take, or the largest bitmap, is
  // refused before any pixel.
  if (auto* metafile = dynamic_cast<TMetafile*>(picture.Graphic())) {
    if (!metafile->Draws()) throw EInvalidGraphic("The metafile " + FileName + " draws nothing.");
    const int64_t bytes = int64_t(metafile->Width()) * metafile->Height() * 4;
    if (bytes > PictureMemoryLimit() || bytes > gfx32_cpp::kLargestBitmapBytes)
      throw EInvalidGraphic(Format("The metafile %s is too large to open: %d x %d pixels.",
                                   {FileName, metafile->Width(), metafile->Height()}));
  }
  // An animated GIF gives its first frame, drawn straight into the bitmap:
  // playing it would make a picture of its whole screen and start a painter
  // for a copy of that one frame.
  if (IEGIFShowStill && picture.Graphic()) IEGIFShowStill(picture.Graphic());
  Assign(&picture);
}

bool TBitmap32::HasSameImage(TBitmap32* Other) {
  const bool otherEmpty = !Other || Other->Empty();
  if (Empty() || otherEmpty) return Empty() && otherEmpty;
  if (typeid(*this) != typeid(*Other)) return false;
  TMemoryStream mine, theirs;
  SaveToStream(&mine);
  Other->SaveToStream(&theirs);
  return mine.Size() == theirs.Size() &&
         std::memcmp(mine.Memory(), theirs.Memory(), static_cast<size_t>(mine.Size())) == 0;
}

// ---------------------------------------------------------------------------
// The "Data" form

void TBitmap32::ReadData(TStream* Stream) {
  try {
    uint8_t head[8];
    Stream->ReadBuffer(head, 8);
    const int32_t w = static_cast<int32_t>(GetU32LE(head));
    const int32_t h = static_cast<int32_t>(GetU32LE(head + 4));
    if (w > 0 && h > 0) {
      // The size must be backed by the pixels that follow before anything is
      // allocated for it.
      const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);  // below 2^62
      const int64_t available = std::max<int64_t>(Stream->Size() - Stream->Position(), 0);
      if (pixels > static_cast<uint64_t>(available) / 4)
        throw EReadError("Bitmap data of " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels is larger than the " + std::to_string(available) + " bytes left in the stream");
    }
    SetSize(w, h);
    if (!Empty()) {
      Stream->ReadBuffer(FBits, static_cast<int64_t>(FWidth) * FHeight * 4);
      if constexpr (std::endian::native == std::endian::big)
        for (int64_t i = 0, n = static_cast<int64_t>(FWidth) * FHeight; i < n; ++i)
          FBits[i] = GetU32LE(reinterpret_cast<const uint8_t*>(FBits + i));
    }
  } catch (...) {
    Changed();
    throw;
  }
  Changed();
}

void TBitmap32::WriteData(TStream* Stream) {
  uint8_t head[8];
  PutU32LE(head, static_cast<uint32_t>(FWidth));
  PutU32LE(head + 4, static_cast<uint32_t>(FHeight));
  Stream->WriteBuffer(head, 8);
  if (Empty()) return;
  std::vector<uint8_t> row(static_cast<size_t>(FWidth) * 4);
  for (int32_t y = 0; y < FHeight; ++y) {
    const TColor32* src = GetScanLine(y);
    for (int32_t x = 0; x < FWidth; ++x) PutU32LE(&row[static_cast<size_t>(x) * 4], src[x]);
    Stream->WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
}

bool TBitmap32::DataStored(TPersistent* Ancestor) {
  if (Ancestor) {
    auto* a = dynamic_cast<TBitmap32*>(Ancestor);
    return !(a && HasSameImage(a));
  }
  return !Empty();
}
