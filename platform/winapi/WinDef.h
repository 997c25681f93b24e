/*
 * Gives drawing code the names, record layouts and numbers of the Windows drawing interface, with
 * no state and nothing that runs beyond small constexpr packing helpers. A colour travels as one
 * COLORREF, built by RGB and its palette variants and taken apart by the Get*Value helpers, while
 * bitmap memory uses the blue-first RGBQUAD, so crossing between the two means reordering
 * channels. Several records end in a one-element array that stands for a longer run, and the
 * caller must allocate that run. The constants come in families that reuse the same small numbers,
 * so a value means something only next to the call or field it belongs to. POINT and RECT, used by
 * some records, come from the included types header.
 */
#pragma once
// Basic types of the operating-system layer: integer types, handles, colour
// references and the records the drawing calls exchange with their callers.
// Handles are opaque pointers of distinct types so that an HPEN cannot be
// passed where an HBRUSH is expected; every GDI object handle converts to
// HGDIOBJ (void*) implicitly, and back with static_cast.
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Types.h"

// ---------------------------------------------------------------- integers
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using CHAR = char;
using UCHAR = uint8_t;
using FLOAT = float;
using COLOR16 = uint16_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;

// BOOL is a 32-bit integer, not bool, so a value of 2 counts as true in a condition yet compares
// unequal to TRUE. Test results against FALSE or zero.
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// The result is unsigned. A signed 16-bit coordinate packed in an LPARAM needs a further cast to
// SHORT, since 0xFFFF comes back as 65535 and not -1.
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// The mask drops bits 32 and up when uintptr_t is 64 bits wide, so 0x12345678 gives 0x1234
// whatever lies above it.
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// hi is widened to DWORD before the shift because a WORD promotes to signed int, where 0x8000 <<
// 16 would reach the sign bit. MAKELONG(0x5678, 0x1234) gives 0x12345678, which LOWORD and HIWORD
// split again.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }

// ---------------------------------------------------------------- handles
using HANDLE = void*;
using HGDIOBJ = void*;
// Each use declares a struct that is left incomplete and a pointer to it, so a handle can be
// compared and passed on but not dereferenced, and two handle types do not convert to each other.
// The HCURSOR, HMODULE and HLOCAL aliases further down are exceptions, being the very same types
// as HICON, HINSTANCE and HGLOBAL.
#define VELMORA_DECLARE_HANDLE(Name) \
  struct Name##__;                   \
  using Name = Name##__*;
VELMORA_DECLARE_HANDLE(HDC)
VELMORA_DECLARE_HANDLE(HBITMAP)
VELMORA_DECLARE_HANDLE(HPEN)
VELMORA_DECLARE_HANDLE(HBRUSH)
VELMORA_DECLARE_HANDLE(HFONT)
VELMORA_DECLARE_HANDLE(HRGN)
VELMORA_DECLARE_HANDLE(HPALETTE)
VELMORA_DECLARE_HANDLE(HWND)
VELMORA_DECLARE_HANDLE(HICON)
VELMORA_DECLARE_HANDLE(HMENU)
VELMORA_DECLARE_HANDLE(HINSTANCE)
VELMORA_DECLARE_HANDLE(HGLOBAL)
VELMORA_DECLARE_HANDLE(HMETAFILE)
VELMORA_DECLARE_HANDLE(HENHMETAFILE)
VELMORA_DECLARE_HANDLE(HMONITOR)
#undef VELMORA_DECLARE_HANDLE
using HCURSOR = HICON;
using HMODULE = HINSTANCE;
using HLOCAL = HGLOBAL;

// ---------------------------------------------------------------- colours
// COLORREF is 0x00BBGGRR. The top byte selects palette-relative (0x02) or
// palette-index (0x01) colours.
using COLORREF = DWORD;
// Red lands in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. The top byte stays zero,
// which marks a plain colour and keeps the result distinct from CLR_INVALID.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) { return 0x02000000u | RGB(r, g, b); }
// The low 16 bits hold an index, not channels: PALETTEINDEX(5) is 0x01000005, and GetRValue on it
// would return 5 although no red is stored.
constexpr COLORREF PALETTEINDEX(WORD i) { return 0x01000000u | i; }
// The three getters ignore the top byte, so they also work on a PALETTERGB value. They turn
// CLR_INVALID into 255, 255, 255, indistinguishable from white, so check for failure before
// splitting a colour.
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
// Same bits as CLR_INVALID; only the context tells "no colour" from "the call failed".
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// ---------------------------------------------------------------- records
struct POINTS {
  SHORT x = 0;
  SHORT y = 0;
};

// The byte order is blue, green, red, the reverse of a COLORREF, so copying the raw 32 bits from
// one to the other swaps red and blue. Equality includes rgbReserved: two entries of the same
// colour with different reserved bytes compare unequal.
struct RGBQUAD {
  BYTE rgbBlue = 0;
  BYTE rgbGreen = 0;
  BYTE rgbRed = 0;
  BYTE rgbReserved = 0;
  friend constexpr bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};

// Three single bytes need no padding, so an array of n entries takes exactly 3n bytes. This is the
// colour-table entry that goes with BITMAPCOREHEADER.
struct RGBTRIPLE {
  BYTE rgbtBlue = 0;
  BYTE rgbtGreen = 0;
  BYTE rgbtRed = 0;
};

struct BITMAPFILEHEADER {
  WORD bfType = 0;
  DWORD bfSize = 0;
  WORD bfReserved1 = 0;
  WORD bfReserved2 = 0;
  DWORD bfOffBits = 0;
};

struct BITMAPCOREHEADER {
  // The leading size doubles as the format tag: 12 here against 40 in BITMAPINFOHEADER lets a
  // reader tell the two headers apart from their first DWORD.
  DWORD bcSize = 12;
  WORD bcWidth = 0;
  WORD bcHeight = 0;
  WORD bcPlanes = 1;
  WORD bcBitCount = 0;
};

struct BITMAPINFOHEADER {
  DWORD biSize = 40;
  LONG biWidth = 0;
  LONG biHeight = 0;  // negative: top-down rows
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  // Zero is accepted for BI_RGB because the size follows from the dimensions, with rows padded to
  // 4 bytes: 5 pixels at 24 bits are 15 bytes, stored as 16.
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  // At 8 bits per pixel or fewer, zero means a full table of 1 << biBitCount entries, not an empty
  // one. Resolve it before working out where the pixels start.
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
// The biSize default and the position of the colour table both depend on these 40 bytes, so a
// changed field type or an added field stops the build here.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The colour table (or, with BI_BITFIELDS and a 40-byte header, the three
// masks red, green, blue) follows the header. Callers that need more than one
// entry allocate sizeof(BITMAPINFOHEADER) + n * sizeof(RGBQUAD) bytes.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // sizeof(BITMAPINFO) already counts one entry and is 44. A 256-entry table needs 40 + 256 * 4 =
  // 1064 bytes, the size of BITMAPINFO256.
  RGBQUAD bmiColors[1];
};

// A bitmap with room for a full 256-entry colour table (or the three masks).
struct BITMAPINFO256 {
  BITMAPINFOHEADER bmiHeader;
  // The table starts at the same offset, 40, as in BITMAPINFO, so a pointer to this record can be
  // passed, after a cast, where a BITMAPINFO* is expected.
  RGBQUAD bmiColors[256];
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  // Distance in bytes from one row to the next, padding included. Step through rows with this and
  // not with a value computed from width and depth.
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
  LPVOID bmBits = nullptr;
};

struct DIBSECTION {
  // Kept first so that the leading bytes of a DIBSECTION read as a plain BITMAP, which is what a
  // caller asking GetObject for the smaller record relies on.
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3] = {0, 0, 0};
  HANDLE dshSection = nullptr;
  DWORD dsOffset = 0;
};

struct LOGPEN {
  UINT lopnStyle = 0;
  POINT lopnWidth;  // only X is used
  COLORREF lopnColor = 0;
};

struct LOGBRUSH {
  UINT lbStyle = 0;
  COLORREF lbColor = 0;
  // Pointer-sized because it may carry a handle; a DWORD would cut it in half on a 64-bit build.
  // lbStyle decides how it is read, so set the two together.
  ULONG_PTR lbHatch = 0;  // hatch style, or the HBITMAP of a pattern brush
};

struct EXTLOGPEN {
  DWORD elpPenStyle = 0;
  DWORD elpWidth = 0;
  UINT elpBrushStyle = 0;
  COLORREF elpColor = 0;
  ULONG_PTR elpHatch = 0;
  DWORD elpNumEntries = 0;
  // First of elpNumEntries dash lengths. Compute the allocation from the offset of this array plus
  // 4 bytes per entry, because sizeof(EXTLOGPEN) already includes one.
  DWORD elpStyleEntry[1] = {0};
};

// Red comes first here, unlike RGBQUAD, so palette and bitmap colour tables must be converted
// field by field. Equality includes peFlags as well as the colour.
struct PALETTEENTRY {
  BYTE peRed = 0;
  BYTE peGreen = 0;
  BYTE peBlue = 0;
  BYTE peFlags = 0;
  friend constexpr bool operator==(const PALETTEENTRY&, const PALETTEENTRY&) = default;
};

// palNumEntries entries follow; allocate room for them as for BITMAPINFO.
struct LOGPALETTE {
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  // The first entry sits at offset 4, so a 256-colour palette needs 4 + 256 * 4 = 1028 bytes.
  PALETTEENTRY palPalEntry[1];
};

// The defaults describe an opaque copy: constant alpha 255 leaves the source at full strength, and
// AlphaFormat 0 means the source's own alpha bytes are not used.
struct BLENDFUNCTION {
  BYTE BlendOp = 0;
  BYTE BlendFlags = 0;
  BYTE SourceConstantAlpha = 255;
  BYTE AlphaFormat = 0;
};

struct TRIVERTEX {
  LONG x = 0;
  LONG y = 0;
  COLOR16 Red = 0;  // 16-bit channels: 0xFF00 is full intensity
  COLOR16 Green = 0;
  COLOR16 Blue = 0;
  COLOR16 Alpha = 0;
};

// The members are indices into the vertex array handed to GradientFill, not coordinates. Both
// default to 0, which names the same vertex twice and so spans no area.
struct GRADIENT_RECT {
  ULONG UpperLeft = 0;
  ULONG LowerRight = 0;
};

// Three indices make 12 bytes against 8 for GRADIENT_RECT. GradientFill receives the mesh as const
// void*, so the compiler cannot catch a mode that does not match the array's element type.
struct GRADIENT_TRIANGLE {
  ULONG Vertex1 = 0;
  ULONG Vertex2 = 0;
  ULONG Vertex3 = 0;
};

// Defaults to the identity. A point maps as x' = x * eM11 + y * eM21 + eDx and y' = x * eM12 + y *
// eM22 + eDy: with eM11 = eM22 = 2 and eDx = 10, (3, 4) becomes (16, 8).
struct XFORM {
  FLOAT eM11 = 1;
  FLOAT eM12 = 0;
  FLOAT eM21 = 0;
  FLOAT eM22 = 1;
  FLOAT eDx = 0;
  FLOAT eDy = 0;
};

struct RGNDATAHEADER {
  DWORD dwSize = 32;
  // Written as a literal because the named constant is declared only after these records; the two
  // must stay equal.
  DWORD iType = 1;  // RDH_RECTANGLES
  DWORD nCount = 0;
  DWORD nRgnSize = 0;
  RECT rcBound;
};

// nCount RECTs follow the header in Buffer.
struct RGNDATA {
  RGNDATAHEADER rdh;
  // Declared as char, but it holds RECTs. Three rectangles need 32 + 3 * 16 = 80 bytes; start from
  // the header size, since sizeof(RGNDATA) includes this element and its padding.
  char Buffer[1];
};

constexpr DWORD RDH_RECTANGLES = 1;

// ---------------------------------------------------------------- constants

// Bitmap compression
constexpr DWORD BI_RGB = 0;
// With run-length data the byte count cannot be derived from width and height, so biSizeImage must
// hold the real size.
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD BI_JPEG = 4;
constexpr DWORD BI_PNG = 5;

// DIB colour usage
constexpr UINT DIB_RGB_COLORS = 0;
// The colour table then holds 16-bit indices into the DC's palette in place of RGBQUADs, so 256
// entries take 512 bytes and not 1024, and the pixels of a packed bitmap start earlier.
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 4;

// Object kinds (GetObjectType)
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_METADC = 4;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
constexpr DWORD OBJ_REGION = 8;
constexpr DWORD OBJ_METAFILE = 9;
// Separate from OBJ_DC, as are the two metafile DC kinds, so a test against OBJ_DC alone does not
// recognise a memory DC.
constexpr DWORD OBJ_MEMDC = 10;
constexpr DWORD OBJ_EXTPEN = 11;
constexpr DWORD OBJ_ENHMETADC = 12;
constexpr DWORD OBJ_ENHMETAFILE = 13;

// Stock objects
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int OEM_FIXED_FONT = 10;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEVICE_DEFAULT_FONT = 14;
constexpr int DEFAULT_PALETTE = 15;
constexpr int SYSTEM_FIXED_FONT = 16;
constexpr int DEFAULT_GUI_FONT = 17;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;
// Highest stock index, equal to DC_PEN. The numbering has a hole at 9, so being within range does
// not prove that an index names an object.
constexpr int STOCK_LAST = 19;

// Pen styles
constexpr UINT PS_SOLID = 0;
constexpr UINT PS_DASH = 1;
constexpr UINT PS_DOT = 2;
constexpr UINT PS_DASHDOT = 3;
constexpr UINT PS_DASHDOTDOT = 4;
constexpr UINT PS_NULL = 5;
constexpr UINT PS_INSIDEFRAME = 6;
constexpr UINT PS_USERSTYLE = 7;
constexpr UINT PS_ALTERNATE = 8;
// The styles are numbers and not bits: PS_DASHDOT (3) contains the bits of PS_DASH and PS_DOT.
// Mask first, then compare. PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_DASH is 0x00010201, and this mask
// yields 1, PS_DASH.
constexpr UINT PS_STYLE_MASK = 0x0000000F;
// Zero, like PS_JOIN_ROUND and PS_COSMETIC, so testing it with & never succeeds; mask with
// PS_ENDCAP_MASK and compare for equality.
constexpr UINT PS_ENDCAP_ROUND = 0x00000000;
constexpr UINT PS_ENDCAP_SQUARE = 0x00000100;
constexpr UINT PS_ENDCAP_FLAT = 0x00000200;
constexpr UINT PS_ENDCAP_MASK = 0x00000F00;
constexpr UINT PS_JOIN_ROUND = 0x00000000;
constexpr UINT PS_JOIN_BEVEL = 0x00001000;
constexpr UINT PS_JOIN_MITER = 0x00002000;
constexpr UINT PS_JOIN_MASK = 0x0000F000;
constexpr UINT PS_COSMETIC = 0x00000000;
constexpr UINT PS_GEOMETRIC = 0x00010000;
constexpr UINT PS_TYPE_MASK = 0x000F0000;

// Brush styles
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
// Here lbHatch holds an HBITMAP, while for BS_HATCHED it holds one of the HS_ numbers and for
// BS_DIBPATTERNPT a pointer to a packed bitmap.
constexpr UINT BS_PATTERN = 3;
constexpr UINT BS_INDEXED = 4;
constexpr UINT BS_DIBPATTERN = 5;
constexpr UINT BS_DIBPATTERNPT = 6;
constexpr UINT BS_PATTERN8X8 = 7;
constexpr UINT BS_DIBPATTERN8X8 = 8;

// Hatch styles
constexpr int HS_HORIZONTAL = 0;   // -----
constexpr int HS_VERTICAL = 1;     // |||||
constexpr int HS_FDIAGONAL = 2;    // \\\\\ .
constexpr int HS_BDIAGONAL = 3;    // /////
constexpr int HS_CROSS = 4;        // +++++
constexpr int HS_DIAGCROSS = 5;    // xxxxx

// Background modes
constexpr int TRANSPARENT = 1;
// Neither background mode is 0, which leaves 0 free to report failure from SetBkMode. The fill,
// ROP2 and map modes likewise start at 1.
constexpr int OPAQUE = 2;

// Polygon fill modes
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

// Binary raster operations (SetROP2)
constexpr int R2_BLACK = 1;
// Each code minus one is a truth table whose bit number is pen * 2 + destination. R2_XORPEN is 7,
// and 6 is binary 0110: the result is set exactly where pen and destination differ.
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;
constexpr int R2_LAST = 16;

// Ternary raster operations (BitBlt and friends)
constexpr DWORD SRCCOPY = 0x00CC0020;
// Bits 16 to 23 form a truth table indexed by pattern * 4 + source * 2 + destination. For SRCCOPY
// they are 0xCC, with bits 2, 3, 6 and 7 set, precisely the cases where the source is 1; PATCOPY's
// 0xF0 does the same for the pattern.
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// This and CAPTUREBLT are flags ORed onto an operation. Strip them before comparing with a named
// code, because SRCCOPY | CAPTUREBLT is not equal to SRCCOPY.
constexpr DWORD NOMIRRORBITMAP = 0x80000000;
constexpr DWORD CAPTUREBLT = 0x40000000;
// Moves the table byte of back into bits 24 to 31 and masks away the rest of it, while fore is
// kept whole. MAKEROP4(SRCCOPY, PATCOPY) is 0xF0CC0020. fore must have a clear top byte, or its
// bits merge into back's. MaskBlt applies fore where the mask is 1 and back where it is 0.
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000u) | fore; }

// Stretch modes
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
// Windows expects SetBrushOrgEx to be called after this mode is selected, since otherwise brush
// patterns can be misaligned.
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

// Alpha blending
constexpr BYTE AC_SRC_OVER = 0x00;
// Windows expects colour channels already multiplied by alpha: half-transparent pure red is stored
// as red 128, alpha 128, not red 255.
constexpr BYTE AC_SRC_ALPHA = 0x01;

// Gradient fill
constexpr ULONG GRADIENT_FILL_RECT_H = 0x00;
constexpr ULONG GRADIENT_FILL_RECT_V = 0x01;
constexpr ULONG GRADIENT_FILL_TRIANGLE = 0x02;

// Region kinds and combine modes
constexpr int ERROR = 0;
// An empty region is a successful result, distinct from ERROR. These result kinds share numbers
// with the RGN_ modes below, so the two sets must not be mixed.
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_ERROR = ERROR;
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
// The one mode where operand order matters: it keeps what is in the first region and not in the
// second.
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

// Map modes
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
// From this mode on, the caller's extents set the scale; the modes above fix their own. Isotropic
// mode shrinks one viewport extent to keep both axes equal, so set the window extent before the
// viewport extent.
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// Graphics modes and world transform
constexpr int GM_COMPATIBLE = 1;
constexpr int GM_ADVANCED = 2;
constexpr DWORD MWT_IDENTITY = 1;
// The new transform is applied before the current one, and MWT_RIGHTMULTIPLY applies it after.
// With a current scale of 2 and a new shift of 10, x = 1 becomes (1 + 10) * 2 = 22 with left and 1
// * 2 + 10 = 12 with right.
constexpr DWORD MWT_LEFTMULTIPLY = 2;
constexpr DWORD MWT_RIGHTMULTIPLY = 3;

// Arc directions
constexpr int AD_COUNTERCLOCKWISE = 1;
constexpr int AD_CLOCKWISE = 2;

// Flood fill
constexpr UINT FLOODFILLBORDER = 0;
// The colour passed is the one to be replaced, spreading while it matches; with FLOODFILLBORDER it
// is the boundary at which filling stops.
constexpr UINT FLOODFILLSURFACE = 1;

// Palettes
constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;
constexpr UINT SYSPAL_ERROR = 0;
constexpr UINT SYSPAL_STATIC = 1;
constexpr UINT SYSPAL_NOSTATIC = 2;
constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

// Device capabilities (GetDeviceCaps)
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMMARKERS = 20;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int PDEVICESIZE = 26;
constexpr int CURVECAPS = 28;
constexpr int LINECAPS = 30;
constexpr int POLYGONALCAPS = 32;
constexpr int TEXTCAPS = 34;
constexpr int CLIPCAPS = 36;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
// Pixels per logical inch, used to turn points into pixels: 12 points at 96 is 12 * 96 / 72 = 16.
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int SCALINGFACTORX = 114;
constexpr int SCALINGFACTORY = 115;
constexpr int VREFRESH = 116;
// Vertical precedes horizontal here, the reverse of HORZRES and VERTRES, so the pair cannot be
// addressed by the same offset.
constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;
constexpr int BLTALIGNMENT = 119;
constexpr int SHADEBLENDCAPS = 120;
constexpr int COLORMGMTCAPS = 121;

// TECHNOLOGY values
constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_RASCAMERA = 3;
constexpr int DT_CHARSTREAM = 4;
constexpr int DT_METAFILE = 5;
constexpr int DT_DISPFILE = 6;

// RASTERCAPS bits
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_GDI20_OUTPUT = 0x0010;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_FLOODFILL = 0x1000;
constexpr int RC_STRETCHDIB = 0x2000;

// DrawEdge
constexpr UINT BDR_RAISEDOUTER = 0x0001;
constexpr UINT BDR_SUNKENOUTER = 0x0002;
constexpr UINT BDR_RAISEDINNER = 0x0004;
constexpr UINT BDR_SUNKENINNER = 0x0008;
constexpr UINT BDR_OUTER = BDR_RAISEDOUTER | BDR_SUNKENOUTER;
constexpr UINT BDR_INNER = BDR_RAISEDINNER | BDR_SUNKENINNER;
constexpr UINT BDR_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT BDR_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
// Mixing a sunken outer with a raised inner line gives a groove (0x0002 | 0x0004 = 6); EDGE_BUMP
// swaps the two and gives a ridge (9).
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x0001;
constexpr UINT BF_TOP = 0x0002;
constexpr UINT BF_RIGHT = 0x0004;
constexpr UINT BF_BOTTOM = 0x0008;
constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr UINT BF_TOPRIGHT = BF_TOP | BF_RIGHT;
constexpr UINT BF_BOTTOMLEFT = BF_BOTTOM | BF_LEFT;
constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_DIAGONAL = 0x0010;
// With BF_DIAGONAL set, the side bits name the corner where the line ends and no longer ask for
// sides. Check the diagonal bit first, or this value, 0x0016, reads as a top and a right edge.
constexpr UINT BF_DIAGONAL_ENDTOPRIGHT = BF_DIAGONAL | BF_TOP | BF_RIGHT;
constexpr UINT BF_DIAGONAL_ENDTOPLEFT = BF_DIAGONAL | BF_TOP | BF_LEFT;
constexpr UINT BF_DIAGONAL_ENDBOTTOMLEFT = BF_DIAGONAL | BF_BOTTOM | BF_LEFT;
constexpr UINT BF_DIAGONAL_ENDBOTTOMRIGHT = BF_DIAGONAL | BF_BOTTOM | BF_RIGHT;
constexpr UINT BF_MIDDLE = 0x0800;
constexpr UINT BF_SOFT = 0x1000;
// Asks DrawEdge to shrink the caller's rectangle to the area inside the edge, which is why that
// parameter is not const.
constexpr UINT BF_ADJUST = 0x2000;
constexpr UINT BF_FLAT = 0x4000;
constexpr UINT BF_MONO = 0x8000;

// DrawFrameControl kinds and states
constexpr UINT DFC_CAPTION = 1;
constexpr UINT DFC_MENU = 2;
constexpr UINT DFC_SCROLL = 3;
constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFC_POPUPMENU = 5;
// The low state values are reused by each kind: 0x0001 is minimise for a caption, a check mark for
// a menu and down for a scroll bar. Zero is a real choice too, so read them only together with the
// DFC_ kind.
constexpr UINT DFCS_CAPTIONCLOSE = 0x0000;
constexpr UINT DFCS_CAPTIONMIN = 0x0001;
constexpr UINT DFCS_CAPTIONMAX = 0x0002;
constexpr UINT DFCS_CAPTIONRESTORE = 0x0003;
constexpr UINT DFCS_CAPTIONHELP = 0x0004;
constexpr UINT DFCS_MENUARROW = 0x0000;
constexpr UINT DFCS_MENUCHECK = 0x0001;
constexpr UINT DFCS_MENUBULLET = 0x0002;
constexpr UINT DFCS_MENUARROWRIGHT = 0x0004;
constexpr UINT DFCS_SCROLLUP = 0x0000;
constexpr UINT DFCS_SCROLLDOWN = 0x0001;
constexpr UINT DFCS_SCROLLLEFT = 0x0002;
// Equals DFCS_SCROLLDOWN | DFCS_SCROLLLEFT in bits, so scroll directions must be compared as whole
// values, not tested one bit at a time.
constexpr UINT DFCS_SCROLLRIGHT = 0x0003;
constexpr UINT DFCS_SCROLLCOMBOBOX = 0x0005;
constexpr UINT DFCS_SCROLLSIZEGRIP = 0x0008;
constexpr UINT DFCS_SCROLLSIZEGRIPRIGHT = 0x0010;
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_BUTTONRADIOIMAGE = 0x0001;
constexpr UINT DFCS_BUTTONRADIOMASK = 0x0002;
constexpr UINT DFCS_BUTTONRADIO = 0x0004;
constexpr UINT DFCS_BUTTON3STATE = 0x0008;
constexpr UINT DFCS_BUTTONPUSH = 0x0010;
// From here on the values are independent bits that can be ORed onto a state; remove them before
// comparing the low part.
constexpr UINT DFCS_INACTIVE = 0x0100;
constexpr UINT DFCS_PUSHED = 0x0200;
constexpr UINT DFCS_CHECKED = 0x0400;
constexpr UINT DFCS_TRANSPARENT = 0x0800;
constexpr UINT DFCS_HOT = 0x1000;
constexpr UINT DFCS_ADJUSTRECT = 0x2000;
constexpr UINT DFCS_FLAT = 0x4000;
constexpr UINT DFCS_MONO = 0x8000;

// System colours (GetSysColor)
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
// Shares its number with COLOR_BACKGROUND, as the 3D names do with their button counterparts, so a
// switch cannot list both names of a pair.
constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_BTNHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
constexpr int COLOR_MENUHILIGHT = 29;
constexpr int COLOR_MENUBAR = 30;
// Upper bound for a colour index, to be moved if a higher one is added. Index 25 has no name, so a
// table sized by this bound has a gap there.
constexpr int COLOR_ENDCOLORS = COLOR_MENUBAR;

// System metrics (GetSystemMetrics)
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYKANJIWINDOW = 18;
constexpr int SM_MOUSEPRESENT = 19;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_DEBUG = 22;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXICONSPACING = 38;
constexpr int SM_CYICONSPACING = 39;
constexpr int SM_MENUDROPALIGNMENT = 40;
constexpr int SM_CMOUSEBUTTONS = 43;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXSMSIZE = 52;
constexpr int SM_CYSMSIZE = 53;
constexpr int SM_CXMENUSIZE = 54;
constexpr int SM_CYMENUSIZE = 55;
constexpr int SM_CXMINIMIZED = 57;
constexpr int SM_CYMINIMIZED = 58;
constexpr int SM_CXMAXTRACK = 59;
constexpr int SM_CYMAXTRACK = 60;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
constexpr int SM_CXMENUCHECK = 71;
constexpr int SM_CYMENUCHECK = 72;
constexpr int SM_MOUSEWHEELPRESENT = 75;
// The virtual screen's origin can be negative when a monitor lies left of or above the primary
// one. Its right edge is origin plus width: -1920 + 3840 = 1920.
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_CXFOCUSBORDER = 83;
constexpr int SM_CYFOCUSBORDER = 84;
// Non-zero in a remote desktop session; this desktop is always local.
constexpr int SM_REMOTESESSION = 0x1000;
