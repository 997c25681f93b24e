#pragma once
// Inside the drawing layer: the object table behind the handles, pixel
// buffers, regions, and the device context with its state. Used by the
// Gdi*.cpp files, the text and font code and the window layer; callers of
// the drawing calls include WinGdi.h (or Windows.h) instead.
//
// Plugging in further object kinds: derive from gdi::GdiObject, return the
// kind from ObjectType() (OBJ_FONT for fonts), answer GetObject through
// GetObjectData() and register the object with gdi::RegisterObject(). Then
// SelectObject, DeleteObject, GetObject, GetObjectType and GetCurrentObject
// handle it like any other object. The DC keeps the selected font in
// DCState::Font / DCState::FontObj; GetStockObject asks gdi::CreateStockFont
// (defined by the font code) for the stock fonts.
//
// Further kinds of DC (window, printer, metafile recorder) derive from GdiDC:
// every drawing call goes through a virtual member of GdiDC, so a recording
// DC overrides them instead of drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinDef.h"

namespace gdi {

// ---------------------------------------------------------------- objects

class GdiObject {
 public:
  virtual ~GdiObject() = default;
  // OBJ_PEN, OBJ_EXTPEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, OBJ_PAL, OBJ_DC, OBJ_MEMDC...
  virtual DWORD ObjectType() const = 0;
  // GetObject: copies at most cb bytes of the object's description into
  // buffer and returns the bytes copied; buffer == nullptr returns the size
  // of the full description. 0 when the kind has none.
  virtual int GetObjectData(int cb, void* buffer) const;
  // Stock objects are never deleted; DeleteObject on them succeeds and does nothing.
  bool Stock = false;
  // The object's handle while it is in the table.
  HGDIOBJ Handle = nullptr;
};

using ObjectPtr = std::shared_ptr<GdiObject>;

// The handle table. Thread-safe. A handle stays valid until DeleteObject;
// objects selected into a DC stay alive (the DC holds them) even when their
// handle is deleted.
HGDIOBJ RegisterObject(ObjectPtr obj);
ObjectPtr LookupObject(HGDIOBJ h);
bool UnregisterObject(HGDIOBJ h);
template <class T>
std::shared_ptr<T> Lookup(HGDIOBJ h) {
  return std::dynamic_pointer_cast<T>(LookupObject(h));
}

// Stock fonts, made by the font code (SYSTEM_FONT, DEFAULT_GUI_FONT,
// ANSI_VAR_FONT, ANSI_FIXED_FONT, OEM_FIXED_FONT, DEVICE_DEFAULT_FONT,
// SYSTEM_FIXED_FONT). Weak: without the font code, stock fonts are null.
// GetStockObject marks the result Stock and registers it once.
ObjectPtr CreateStockFont(int index) __attribute__((weak));

// The stock 1x1 monochrome bitmap every new memory DC starts with.
HGDIOBJ StockMonoBitmap();
// The stock brush of a system colour (made once per index).
HBRUSH SysColorBrush(int index, COLORREF color);

// ---------------------------------------------------------------- pixels

struct PixelBuffer;
// Per row of a band of a 32-bit buffer (rows Top ..), one run of pixels
// that solid fills wrote whole, kept while shapes are drawn on a picture
// kept opaque. With Unwritten the band's memory held nothing when drawing
// began (a new picture, black): the run is then where the pixels are
// valid, Add clears any gap it leaves between the run and a fill, a pixel
// read or written elsewhere first makes its whole row valid (Validate), and
// Finish writes opaque black outside the runs. Otherwise the run is the
// longest run of touching or overlapping fills seen so far in the row, and
// Finish sets alpha 255 outside the runs.
struct FilledRuns {
  int Top = 0;
  bool Unwritten = false;
  std::vector<std::pair<int, int>> Runs;  // [x0, x1) per row; empty when x0 == x1
  FilledRuns(int top, int rows, bool unwritten)
      : Top(top), Unwritten(unwritten), Runs(static_cast<size_t>(rows), {0, 0}) {}
  void Add(const PixelBuffer& pb, int y, int x0, int x1);
  void Validate(const PixelBuffer& pb, int y);
  void Finish(const PixelBuffer& pb);
};

// A pixel buffer in one of the DIB layouts. Rows are DWORD-aligned; Row(y)
// is the y-th row from the top whatever the orientation.
struct PixelBuffer {
  int Width = 0;
  int Height = 0;
  int BitCount = 32;            // 1, 4, 8, 16, 24, 32
  uint8_t* Bits = nullptr;      // lowest address of the pixel memory
  int Stride = 0;               // bytes per row
  bool TopDown = false;         // first row in memory is the top row
  DWORD Compression = BI_RGB;   // BI_RGB or BI_BITFIELDS
  uint32_t RedMask = 0x00FF0000;   // 16 and 32 bits: where each channel sits
  uint32_t GreenMask = 0x0000FF00;
  uint32_t BlueMask = 0x000000FF;
  std::vector<RGBQUAD> Colors;  // colour table for 1, 4 and 8 bits
  // A monochrome device bitmap: blits to and from colour surfaces convert
  // through the text and background colours instead of its colour table.
  bool Monochrome = false;
  // While a picture kept opaque is drawn on a 32-bit buffer: OR-ed into
  // every pixel the shape painters write (0xFF000000, so that they write
  // alpha 255 themselves), and where solid fills wrote whole runs, when
  // Filled is set. Both are left clear otherwise.
  uint32_t AlphaFill = 0;
  FilledRuns* Filled = nullptr;

  uint8_t* Row(int y) const { return TopDown ? Bits + static_cast<ptrdiff_t>(y) * Stride
                                             : Bits + static_cast<ptrdiff_t>(Height - 1 - y) * Stride; }
  bool Empty() const { return Bits == nullptr || Width <= 0 || Height <= 0; }
  // Plain 32-bit BGRA (masks 00FF0000/0000FF00/000000FF).
  bool IsBGRA32() const {
    return BitCount == 32 && RedMask == 0x00FF0000 && GreenMask == 0x0000FF00 && BlueMask == 0x000000FF;
  }
};

// Bytes per DWORD-aligned row.
inline int DibStride(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// The raw pixel value at (x, y) (palette index for 1/4/8 bits); no bounds check.
uint32_t ReadPixel(const PixelBuffer& pb, int x, int y);
void WritePixel(PixelBuffer& pb, int x, int y, uint32_t value);
// Sets the alpha byte of n 32-bit BGRA pixels from p to 255.
void MakeOpaque(uint32_t* p, size_t n);
// Colour <-> pixel value. Encoding picks the nearest table colour for
// indexed buffers; 32-bit values carry alpha 0, as drawing calls leave it.
uint32_t EncodeColor(const PixelBuffer& pb, COLORREF color);
COLORREF DecodePixel(const PixelBuffer& pb, uint32_t value);
// Index of the nearest colour in a table (squared RGB distance; first wins ties).
int NearestIndex(const RGBQUAD* table, int count, BYTE r, BYTE g, BYTE b);

// Nearest-colour lookups against one colour table, cached.
struct ColorCache {
  struct Entry {
    uint32_t Key;
    uint32_t Value;
  };
  std::vector<RGBQUAD> Table;
  Entry Entries[4096];
  void Reset(const PixelBuffer& pb);
  uint32_t Lookup(uint32_t bgr);  // 0x00RRGGBB -> index
};

// Whole rows. "Colours" are 0xAARRGGBB words (BGRA in memory); "values" are
// the buffer's raw pixel values (indices for 1/4/8 bits).
void DecodeRow(const PixelBuffer& pb, int y, int x0, int n, uint32_t* colors);
void EncodeRowValues(const PixelBuffer& pb, int n, const uint32_t* colors, uint32_t* values, ColorCache* cache);
void ReadRowValues(const PixelBuffer& pb, int y, int x0, int n, uint32_t* values);
void WriteRowValues(PixelBuffer& pb, int y, int x0, int n, const uint32_t* values);
// Copies rows [sy, sy+rows) of src to [dy, dy+rows) of dst, converting the
// layout (nearest table colour for indexed targets); both at least `width` wide.
void ConvertRows(const PixelBuffer& src, int sy, PixelBuffer& dst, int dy, int rows, int width);
// The colour table a bitmap of that depth gets when none is given: black and
// white, the 16 VGA colours, the 256 halftone colours.
std::vector<RGBQUAD> DefaultColorTable(int bitCount);
class GdiDC;
// Describes a caller's DIB (header, colour table or masks, bits) as a
// PixelBuffer over the caller's memory. False for an unusable header (bad
// size, depth, compression or dimensions); DIB_PAL_COLORS tables index the
// DC's selected palette.
bool DescribeDib(const BITMAPINFO* bmi, UINT usage, const void* bits, PixelBuffer& out, GdiDC* dc, bool needBits);

// ---------------------------------------------------------------- regions

struct DPoint {
  double X = 0;
  double Y = 0;
};

// A set of pixels as y-x banded rectangles: bands sorted by Top, rectangles
// in a band sorted by Left, non-overlapping, non-touching in a band, and
// vertically adjacent bands with the same spans merged. Equal sets have equal
// rectangle lists.
class Region {
 public:
  Region() = default;
  explicit Region(const RECT& rc);  // empty when Right <= Left or Bottom <= Top
  static RECT Normalized(const RECT& rc);
  static Region FromRects(const std::vector<RECT>& rects);  // union of any rectangles
  // Shapes. With `rows`, only the rows within rows->Top..rows->Bottom are
  // built (drawing passes the visible area, so huge shapes stay cheap).
  static Region Polygon(const POINT* pts, const int* counts, int polys, int fillMode);
  // Pixels whose centres lie inside the polygons (edges on the right and
  // bottom excluded), by the even-odd (ALTERNATE) or non-zero (WINDING) rule.
  static Region FromPolygons(const std::vector<std::vector<DPoint>>& polys, int fillMode, const RECT* rows = nullptr);
  // The pixels of FromPolygons within the rows and columns of `limit` (all
  // of them for nullptr), as Out(row, left, right) with right exclusive: rows
  // top to bottom, a row's spans left to right (neighbours may touch).
  static void PolygonSpans(const std::vector<std::vector<DPoint>>& polys, int fillMode, const RECT* limit,
                           const std::function<void(int, int, int)>& out);
  // The pixels whose centres lie inside any of the simple polygons, within
  // the rows and columns of `limit`: the same pixels FromPolygons gives by the
  // non-zero rule when the polygons all turn the same way, worked out one
  // polygon at a time.
  static Region UnionOfPolygons(const std::vector<std::vector<DPoint>>& polys, const RECT& limit);
  // The spans UnionOfPolygons unites, polygon by polygon, as Out(row, left,
  // right) with right exclusive: spans of different polygons may overlap.
  static void PieceSpans(const std::vector<std::vector<DPoint>>& polys, const RECT& limit,
                         const std::function<void(int, int, int)>& out);
  // Builds from per-row spans: spans[i] are [x0, x1) pairs of row top + i.
  static Region FromRowSpans(int top, const std::vector<std::vector<std::pair<int, int>>>& rows);
  static Region Ellipse(int left, int top, int right, int bottom, const RECT* rows = nullptr);
  // The rows of Ellipse, top to bottom, as Out(row, left, right).
  static void EllipseSpans(int left, int top, int right, int bottom, const RECT* rows,
                           const std::function<void(int, int, int)>& out);
  static Region RoundRect(int left, int top, int right, int bottom, int w, int h, const RECT* rows = nullptr);
  // The most rows a region made by the region calls may have.
  static constexpr int64_t MaxRows = int64_t{1} << 20;

  bool IsEmpty() const { return Rects.empty(); }
  int Complexity() const;  // NULLREGION, SIMPLEREGION, COMPLEXREGION
  RECT Box() const;
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& rc) const;
  void Offset(int dx, int dy);
  static Region Combine(const Region& a, const Region& b, int mode);  // RGN_AND/OR/XOR/DIFF
  Region Intersect(const RECT& rc) const;
  friend bool operator==(const Region&, const Region&) = default;

  std::vector<RECT> Rects;
};

// The rows of an ellipse or a round rectangle as Region::Ellipse and
// Region::RoundRect make them, one row at a time: row y holds the pixels
// ceil(lo) .. floor(hi) of the real edges Edges gives. Pixel centres lie in
// the shape when |X - Cx| is within the half width at their row: an ellipse
// of radii A, B round the centre, or a box with quarter ellipses of radii A,
// B in its corners.
class ConvexRows {
 public:
  static ConvexRows Ellipse(int left, int top, int right, int bottom);
  static ConvexRows RoundRect(int left, int top, int right, int bottom, int w, int h);
  bool Empty() const { return Bottom <= Top; }
  // The real edges of row y; false when it has no pixels.
  bool Edges(int y, double& lo, double& hi) const;
  // The pixels [x0, x1) of row y; false when it has none.
  bool Span(int y, int& x0, int& x1) const {
    double lo, hi;
    if (!Edges(y, lo, hi)) return false;
    x0 = static_cast<int>(std::ceil(lo));
    x1 = static_cast<int>(std::floor(hi)) + 1;
    return x1 > x0;
  }
  // A bound on how far the edges of row y (Edges true) lie from the same
  // formulas worked out without rounding, in which the half width is a
  // concave function of the row (so the edges' steps from row to row only
  // shrink, then grow the other way).
  double EdgeError(int y) const;

  int Top = 0, Bottom = 0;  // the box's rows
  int Left = 0, Right = 0;
  double Cx = 0, Cy = 0;
  // The radii of the ellipse or the corners; Round: a round rectangle, whose
  // corner centres are (Cxl or Cxr, Cyt or Cyb); Plain: a box (no corners).
  double A = 0, B = 0;
  bool Round = false, Plain = false;
  double Cxl = 0, Cxr = 0, Cyt = 0, Cyb = 0;

 private:
  // The box, normalised (empty when it has no area), its centre.
  static ConvexRows OnBox(int left, int top, int right, int bottom);
  // The half width of the corner (or the ellipse) at a row whose centre is
  // dy radii from the corner's centre row; false beyond the shape.
  bool HalfWidth(double dy, double& hw, double& q) const;
};

// The work the shape code has done on this thread: rows of a shape walked
// (worked out span by span) and pixels decided one at a time (against an
// arc's ends or a chord's side, or put in drawing order). Drawing keeps both
// bounded by the part of a figure that meets the clip; tests read them to
// check that, whatever the size of the figure.
struct ShapeWork {
  uint64_t Rows = 0;
  uint64_t Pixels = 0;
};
inline thread_local ShapeWork ShapeWorkDone;

// ---------------------------------------------------------------- object kinds

class GdiDC;

class GdiBitmap : public GdiObject {
 public:
  DWORD ObjectType() const override { return OBJ_BITMAP; }
  int GetObjectData(int cb, void* buffer) const override;
  PixelBuffer Pixels;
  // Owns Pixels.Bits: a pixel block (AllocatePixelBlock) of Bytes bytes.
  struct FreeStorage {
    size_t Bytes;  // zero in a value-initialised deleter
    void operator()(uint8_t* p) const { FreePixelBlock(p, Bytes); }
  };
  std::unique_ptr<uint8_t[], FreeStorage> Storage;
  // Set once a top-down bitmap's rows became a ring (MakeBitmapRowRing),
  // and then owns Pixels.Bits instead of Storage.
  struct RowRing;
  std::shared_ptr<RowRing> Ring;
  bool IsDIBSection = false;           // made by CreateDIBSection: GetObject may return a DIBSECTION
  SIZE Dimension;                      // SetBitmapDimensionEx
  GdiDC* SelectedInto = nullptr;       // the memory DC it is selected into, if any
};
using BitmapPtr = std::shared_ptr<GdiBitmap>;
// A new bitmap with zeroed pixels; throws EOutOfResources when too large.
// With zeroFill false the pixel memory is left as allocated: only for a caller
// that overwrites every pixel before anything reads them.
BitmapPtr NewBitmap(int width, int height, int bitCount, bool topDown, bool zeroFill = true);

// Makes the rows of a top-down bitmap a ring: memory mapped twice in a row,
// so that the rows from any row of the ring on read as one plain buffer to
// everything that reads or draws. KeepPixels false leaves them zero (for a
// bitmap nothing has drawn into yet). Returns false, changing nothing, for
// a bottom-up bitmap or when the system gives no such mapping (or only at a
// waste of more than a quarter of the pixels); true when it is a ring.
bool MakeBitmapRowRing(GdiBitmap& b, bool KeepPixels);
// Moves which row of its ring a bitmap shows first by Rows (positive: what
// row y showed, row y - Rows shows now; the rows that come in at the other
// end hold stale pixels), making the ring first if need be; no pixel moves.
// Returns false, changing nothing, where no ring can be made.
bool ShiftBitmapRows(GdiBitmap& b, int Rows);

// For the framework's bitmap, which keeps its own copy of the colour table and
// allocates storage that a decoder fills at once.
// The colour table of a bitmap, read from the bitmap object itself, so it
// works whether or not a DC holds the bitmap. Returns the entries copied.
UINT BitmapColorTable(HBITMAP bmp, UINT start, UINT count, RGBQUAD* colors);
// CreateDIBSection (DIB_RGB_COLORS, no section) whose pixels are not
// zero-filled: the caller must write every pixel before anything reads them.
HBITMAP CreateDIBSectionForOverwrite(const BITMAPINFO* bmi, void** bits);

class GdiPen : public GdiObject {
 public:
  DWORD ObjectType() const override { return Extended ? OBJ_EXTPEN : OBJ_PEN; }
  int GetObjectData(int cb, void* buffer) const override;
  UINT Style = PS_SOLID;  // the full style word: type, end cap, join and line style
  int Width = 0;          // 0: one pixel whatever the mapping
  COLORREF Color = 0;
  bool Extended = false;  // made by ExtCreatePen
  LOGBRUSH Brush;         // ExtCreatePen's brush
  std::vector<DWORD> UserStyle;
  bool DCColor = false;   // the stock DC_PEN: colour from DCState::DCPenColor
  UINT LineStyle() const { return Style & PS_STYLE_MASK; }
  bool Geometric() const { return (Style & PS_TYPE_MASK) == PS_GEOMETRIC; }
};
using PenPtr = std::shared_ptr<GdiPen>;

class GdiBrush : public GdiObject {
 public:
  DWORD ObjectType() const override { return OBJ_BRUSH; }
  int GetObjectData(int cb, void* buffer) const override;
  UINT Style = BS_SOLID;
  COLORREF Color = 0;
  int Hatch = 0;
  BitmapPtr Pattern;      // a copy of the pattern bitmap (BS_PATTERN, BS_DIBPATTERN*)
  HBITMAP PatternHandle = nullptr;
  bool DCColor = false;   // the stock DC_BRUSH: colour from DCState::DCBrushColor
};
using BrushPtr = std::shared_ptr<GdiBrush>;

class GdiRegion : public GdiObject {
 public:
  DWORD ObjectType() const override { return OBJ_REGION; }
  Region Rgn;
};
using RegionPtr = std::shared_ptr<GdiRegion>;

class GdiPalette : public GdiObject {
 public:
  DWORD ObjectType() const override { return OBJ_PAL; }
  int GetObjectData(int cb, void* buffer) const override;  // WORD: the entry count
  std::vector<PALETTEENTRY> Entries;
};
using PalettePtr = std::shared_ptr<GdiPalette>;

// The documented tables, each defined once.
extern const PALETTEENTRY SystemPalette20[20];  // the 20 static colours of the system palette
extern const PALETTEENTRY VgaPalette16[16];
const std::vector<PALETTEENTRY>& HalftonePalette256();

// ---------------------------------------------------------------- device context

enum class DCKind { Memory, Screen, Window, Printer, Info, Metafile };

// Everything SaveDC saves.
struct DCState {
  HGDIOBJ Pen = nullptr;
  HGDIOBJ Brush = nullptr;
  HGDIOBJ Font = nullptr;
  HGDIOBJ Bitmap = nullptr;
  HGDIOBJ Palette = nullptr;
  PenPtr PenObj;
  BrushPtr BrushObj;
  ObjectPtr FontObj;  // whatever the font code registered (ObjectType() == OBJ_FONT)
  BitmapPtr BitmapObj;
  PalettePtr PaletteObj;

  COLORREF TextColor = RGB(0, 0, 0);
  COLORREF BkColor = RGB(255, 255, 255);
  int BkMode = OPAQUE;
  int Rop2 = R2_COPYPEN;
  int PolyFillMode = ALTERNATE;
  int StretchMode = BLACKONWHITE;
  int ArcDirection = AD_COUNTERCLOCKWISE;
  UINT TextAlign = 0;         // TA_LEFT | TA_TOP | TA_NOUPDATECP
  int TextCharExtra = 0;
  FLOAT MiterLimit = 10;
  COLORREF DCBrushColor = RGB(255, 255, 255);
  COLORREF DCPenColor = RGB(0, 0, 0);
  POINT CurrentPos;           // logical coordinates
  POINT BrushOrg;             // device coordinates

  int MapMode = MM_TEXT;
  POINT WindowOrg;
  POINT ViewportOrg;
  SIZE WindowExt{1, 1};
  SIZE ViewportExt{1, 1};
  int GraphicsMode = GM_COMPATIBLE;
  XFORM World;

  // The clip region selected by the caller, in device coordinates; empty
  // optional: none selected (the whole surface).
  std::optional<Region> Clip;

  // While a metafile plays: the mapping from the picture's device space to
  // this DC's device space (x' = x*B[0] + y*B[2] + B[4], y' = x*B[1] +
  // y*B[3] + B[5]), applied after the window/viewport mapping.
  bool HasBase = false;
  double Base[6] = {1, 0, 0, 1, 0, 0};
};

// A path under construction or closed, in target coordinates: figures of
// points (Béziers are flattened as they are added).
struct PathFigure {
  std::vector<DPoint> Pts;
  bool Closed = false;
};
struct DCPath {
  bool Open = false;    // between BeginPath and EndPath
  bool Closed = false;  // ended, ready for FillPath, StrokePath, SelectClipPath
  bool NewFigure = true;  // the next line starts a figure at the current position
  std::vector<PathFigure> Figures;
};
// The path operations, one virtual member for all.
enum class PathOp { Begin, End, CloseFigure, Abort, Flatten, Fill, Stroke, StrokeAndFill, SelectClip };

class GdiDC : public GdiObject {
 public:
  explicit GdiDC(DCKind kind) : Kind(kind) {}
  ~GdiDC() override;
  DWORD ObjectType() const override;

  DCKind Kind;
  DCState S;
  std::vector<DCState> Saved;
  HWND Window = nullptr;

  // The pixels drawn into: a memory DC's selected bitmap (at first the stock
  // 1x1 monochrome one), a screen or window DC's OwnBuffer; nullptr for a DC
  // without pixels (a recording DC).
  virtual PixelBuffer* Target();
  // For window DCs inside a shared buffer: where the DC's device (0,0) lies
  // in the target, and the part of the target the DC may touch (target
  // coordinates). Memory DCs: (0,0) and the whole bitmap.
  POINT DeviceOrigin;
  std::optional<Region> VisRgn;
  // An owned buffer for screen and window DCs (memory DCs use the selected bitmap).
  BitmapPtr OwnBuffer;

  virtual int DeviceCaps(int index);
  int LogPixelsX = 96;
  int LogPixelsY = 96;

  // -------- coordinates
  // Logical -> device (the DC's device space, before DeviceOrigin).
  void ToDevice(double x, double y, double& dx, double& dy) const;
  POINT ToDevice(int x, int y) const;
  void ToLogical(double x, double y, double& lx, double& ly) const;
  // Scale factors of the logical -> device mapping along x and y (abs, no rotation).
  double ScaleX() const;
  double ScaleY() const;
  // True when the mapping is only scale and translation (no rotation or shear).
  bool AxisAligned() const;
  // Recompute the extents for MM_ISOTROPIC and the fixed metric modes.
  void FixExtents();

  // -------- clipping
  // Where drawing may land, in target coordinates: the target bounds, the
  // visible region and the selected clip region (shifted by DeviceOrigin).
  // Cached: whoever changes VisRgn, DeviceOrigin or OwnBuffer (a window
  // buffer replaced on resize) calls InvalidateClip().
  const Region& DrawClip();
  void InvalidateClip() { ClipValid = false; }

  // -------- drawing entry points (a recording DC overrides these)
  virtual bool MoveTo(int x, int y);
  virtual bool LineTo(int x, int y);
  virtual bool Polyline(const POINT* pts, int count);
  virtual bool PolylineTo(const POINT* pts, DWORD count);
  virtual bool PolyPolyline(const POINT* pts, const DWORD* counts, DWORD polys);
  virtual bool PolyBezier(const POINT* pts, DWORD count, bool to);
  virtual bool PolyPolygon(const POINT* pts, const INT* counts, int polys);
  virtual bool Rectangle(int l, int t, int r, int b);
  virtual bool RoundRect(int l, int t, int r, int b, int w, int h);
  virtual bool Ellipse(int l, int t, int r, int b);
  // kind: 0 Arc, 1 ArcTo, 2 Chord, 3 Pie
  virtual bool ArcShape(int kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
  virtual bool FillRect(const RECT& rc, const BrushPtr& brush);
  virtual bool FillRegion(const Region& logicalRgn, const BrushPtr& brush, int rop2);
  virtual COLORREF SetPixel(int x, int y, COLORREF color);
  virtual bool PatBlt(int x, int y, int w, int h, DWORD rop);
  // Covers BitBlt (equal sizes), StretchBlt and MaskBlt (mask != nullptr).
  virtual bool StretchBlt(int xd, int yd, int wd, int hd, GdiDC* src, int xs, int ys, int ws, int hs, DWORD rop,
                          const GdiBitmap* mask, int xm, int ym);
  virtual bool AlphaBlend(int xd, int yd, int wd, int hd, GdiDC& src, int xs, int ys, int ws, int hs,
                          BLENDFUNCTION bf);
  virtual bool TransparentBlt(int xd, int yd, int wd, int hd, GdiDC& src, int xs, int ys, int ws, int hs,
                              UINT transparent);
  virtual bool GradientFill(const TRIVERTEX* v, ULONG nv, const void* mesh, ULONG nm, ULONG mode);
  virtual bool FloodFill(int x, int y, COLORREF color, UINT type);
  // StretchDIBits and SetDIBitsToDevice: a caller's DIB as the source (its
  // rows top-down in `dib`, the source rectangle in those rows).
  virtual bool DibBlt(int xd, int yd, int wd, int hd, const PixelBuffer& dib, int xs, int ys, int ws, int hs, DWORD rop);
  // DrawFocusRect: every other pixel of the frame inverted.
  virtual bool FocusRect(const RECT& rc);
  // One run of text (ExtTextOut and the text calls built on it): s is UTF-8,
  // x, y, rc and dx logical. Draws through the font code's run drawing.
  virtual bool TextRun(int x, int y, UINT options, const RECT* rc, const char* s, int32_t count, const INT* dx);
  // BeginPath ... SelectClipPath (mode: the RGN_* mode of SelectClipPath).
  virtual bool PathCall(PathOp op, int mode);

  // The path; while it is open the line and shape members add to it
  // instead of drawing.
  DCPath Path;
  bool PathOpen() const { return Path.Open; }

 private:
  Region ClipCache;
  bool ClipValid = false;
};
using DCPtr = std::shared_ptr<GdiDC>;

DCPtr LookupDC(HDC hdc);
// Gives a new DC the default objects: black pen, white brush, system font,
// default palette and, for memory DCs, the stock monochrome bitmap. Further
// kinds of DC (printer, metafile) call it from their makers.
void InitDCDefaults(GdiDC& dc);

// ---------------------------------------------------------------- painting helpers

// A brush made ready for one target: its pixel values in the target's
// format, tiled from the brush origin. Hatch backgrounds are transparent in
// TRANSPARENT background mode.
struct BrushPaint {
  bool Null = true;
  bool Solid = false;
  uint32_t SolidValue = 0;
  int W = 1;
  int H = 1;
  std::vector<uint32_t> Values;  // W*H pattern values
  std::vector<uint8_t> Opaque;   // W*H: 0 where the pattern leaves the target alone
  int OrgX = 0;                  // target coordinates of the pattern's (0,0)
  int OrgY = 0;
  uint32_t At(int x, int y, bool& opaque) const;
};
BrushPaint RealizeBrush(GdiDC& dc, const GdiBrush* brush, const PixelBuffer& target);
BrushPaint SolidPaint(const PixelBuffer& target, COLORREF color);
// Mask of the meaningful bits of a pixel value.
uint32_t ValueMask(const PixelBuffer& pb);
// Binary raster operation (R2_*) on pixel values.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst);
// Ternary raster operation (the operation's index byte) on pixel values.
uint32_t ApplyRop3(uint32_t code, uint32_t pattern, uint32_t source, uint32_t dest);
// Paints a region (target coordinates), clipped by the DC, with a brush and a mix.
void PaintRegion(GdiDC& dc, const Region& targetRgn, const BrushPaint& paint, int rop2);
// The one-pixel walk of a line from (x0,y0) towards (x1,y1), the last point
// excluded: step k of max(|dx|, |dy|) steps, the minor axis rounded half up.
// Ends are 64-bit so that a line reaching far beyond the 32-bit plane keeps
// its slope (up to 2^52, kLineRange); the steps walked are those that land
// in a box of the surface along the major axis. Plot(x, y) takes 64-bit
// pixels: the minor coordinate of a step may lie far off the surface.
inline int64_t LineSteps(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
  return adx > ady ? adx : ady;
}
// The steps [k0, k1) of the walk whose major coordinate lies within [lo, hi).
template <class F>
void WalkLineSteps(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t k0, int64_t k1, F&& plot) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  if (adx >= ady) {
    for (int64_t k = k0; k < k1; ++k) {
      const int64_t off = static_cast<int64_t>((static_cast<__int128>(2 * k) * ady + adx) / (2 * adx));
      plot(x0 + sx * k, y0 + sy * off);
    }
  } else {
    for (int64_t k = k0; k < k1; ++k) {
      const int64_t off = static_cast<int64_t>((static_cast<__int128>(2 * k) * adx + ady) / (2 * ady));
      plot(x0 + sx * off, y0 + sy * k);
    }
  }
}
template <class F>
void WalkLine(int x0, int y0, int x1, int y1, F&& plot) {
  WalkLineSteps(x0, y0, x1, y1, 0, LineSteps(x0, y0, x1, y1), plot);
}
// The steps of a walk that can land inside `box` (by the major axis).
inline void LineStepsIn(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const RECT& box, int64_t& k0, int64_t& k1) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const int64_t start = xMajor ? x0 : y0, d = xMajor ? dx : dy;
  const int64_t lo = xMajor ? box.Left : box.Top, hi = xMajor ? box.Right : box.Bottom;
  const int64_t n = LineSteps(x0, y0, x1, y1);
  // Coordinate of step k: start + sign(d) * k.
  if (d >= 0) {
    k0 = lo - start;
    k1 = hi - start;
  } else {
    k0 = start - hi + 1;
    k1 = start - lo + 1;
  }
  k0 = std::clamp<int64_t>(k0, 0, n);
  k1 = std::clamp<int64_t>(k1, k0, n);
}

// The window layer gives window DCs through this hook: GetDC/GetWindowDC
// with a non-null window call it (whole == true for GetWindowDC) and return
// its DC (register it with RegisterObject, kind DCKind::Window, with
// OwnBuffer or DeviceOrigin/VisRgn over the window's buffer). ReleaseDC
// deletes window and screen DCs.
inline std::function<HDC(HWND, bool whole)> WindowDCHook;

// Told when a DC over a window's buffer goes (ReleaseDC, DeleteDC, EndPaint)
// with the part of the buffer it could draw on, so the window layer can pass
// the change on to whatever shows the window.
inline std::function<void(HWND, const RECT& bufferRect)> WindowDCDoneHook;

// Makes a DC that draws into an existing bitmap (a window's painted
// buffer): kind Window, device (0,0) at `origin` in the bitmap, limited to
// `visible` (bitmap coordinates; the whole bitmap when empty optional).
HDC CreateDCOverBitmap(const BitmapPtr& target, HWND window, POINT origin, std::optional<Region> visible);

// The virtual screen: 32 bits, 96 dpi.
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;

}  // namespace gdi
