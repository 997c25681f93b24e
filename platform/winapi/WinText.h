#pragma once
// Fonts and text: logical fonts, text output, measurement and formatted
// text, drawn through FreeType into the device context's pixels. Face names
// map to metric-compatible fonts found through fontconfig (Arial, Times New
// Roman and Courier New to the Liberation families; Tahoma, MS Sans Serif,
// Verdana and unknown faces to DejaVu Sans).
//
// Strings are UTF-8. Counts and indexes (the count arguments, GetTextExtentExPoint's
// fit count and partial extents, ExtTextOut's spacing array) are in bytes of
// the string: every byte of a multi-byte character shares that character's
// entry, so a fit count never splits a character. A byte that is not valid
// UTF-8 is read as a Windows-1252 character.
//
// Like the other drawing calls these never throw for a bad handle or
// argument; they fail the way the operating system does (FALSE, 0, GDI_ERROR).
// SetTextColor, SetBkColor and SetBkMode are declared in WinGdi.h.
#include "platform/winapi/WinDef.h"

// ---------------------------------------------------------------- logical fonts

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
  LONG lfHeight = 0;       // < 0: character height; > 0: cell height; 0: default
  LONG lfWidth = 0;        // average character width; 0: matches the height
  LONG lfEscapement = 0;   // baseline angle, tenths of a degree counter-clockwise
  LONG lfOrientation = 0;
  LONG lfWeight = 0;       // FW_*
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};  // zero-terminated
};
using LOGFONTA = LOGFONT;
using TLogFont = LOGFONT;
using TLogFontA = LOGFONT;

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
  LONG tmOverhang = 0;
  LONG tmDigitizedAspectX = 0;
  LONG tmDigitizedAspectY = 0;
  BYTE tmFirstChar = 0;
  BYTE tmLastChar = 0;
  BYTE tmDefaultChar = 0;
  BYTE tmBreakChar = 0;
  BYTE tmItalic = 0;
  BYTE tmUnderlined = 0;
  BYTE tmStruckOut = 0;
  BYTE tmPitchAndFamily = 0;  // TMPF_* bits | FF_* family
  BYTE tmCharSet = 0;
};
using TEXTMETRICA = TEXTMETRIC;
using TTextMetric = TEXTMETRIC;
using TTextMetricA = TEXTMETRIC;

struct ABC {
  int abcA = 0;   // left bearing
  UINT abcB = 0;  // ink width
  int abcC = 0;   // right bearing
};

struct FIXED {
  WORD fract = 0;
  SHORT value = 0;
};

struct MAT2 {
  FIXED eM11{0, 1};
  FIXED eM12{0, 0};
  FIXED eM21{0, 0};
  FIXED eM22{0, 1};
};

struct GLYPHMETRICS {
  UINT gmBlackBoxX = 0;
  UINT gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;  // ink box's top-left relative to the origin, y up
  SHORT gmCellIncX = 0;
  SHORT gmCellIncY = 0;
};

struct DRAWTEXTPARAMS {
  UINT cbSize = sizeof(DRAWTEXTPARAMS);
  int iTabLength = 0;    // in average character widths
  int iLeftMargin = 0;
  int iRightMargin = 0;
  UINT uiLengthDrawn = 0;
};

// Weights
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_EXTRALIGHT = 200;
constexpr LONG FW_ULTRALIGHT = 200;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_REGULAR = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_DEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_EXTRABOLD = 800;
constexpr LONG FW_ULTRABOLD = 800;
constexpr LONG FW_HEAVY = 900;
constexpr LONG FW_BLACK = 900;

// Character sets
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE MAC_CHARSET = 77;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGEUL_CHARSET = 129;
constexpr BYTE JOHAB_CHARSET = 130;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE CHINESEBIG5_CHARSET = 136;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE TURKISH_CHARSET = 162;
constexpr BYTE VIETNAMESE_CHARSET = 163;
constexpr BYTE HEBREW_CHARSET = 177;
constexpr BYTE ARABIC_CHARSET = 178;
constexpr BYTE BALTIC_CHARSET = 186;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE THAI_CHARSET = 222;
constexpr BYTE EASTEUROPE_CHARSET = 238;
constexpr BYTE OEM_CHARSET = 255;

// Output and clipping precision (recorded, not acted on)
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_STRING_PRECIS = 1;
constexpr BYTE OUT_CHARACTER_PRECIS = 2;
constexpr BYTE OUT_STROKE_PRECIS = 3;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE OUT_DEVICE_PRECIS = 5;
constexpr BYTE OUT_RASTER_PRECIS = 6;
constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
constexpr BYTE OUT_OUTLINE_PRECIS = 8;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_CHARACTER_PRECIS = 1;
constexpr BYTE CLIP_STROKE_PRECIS = 2;
constexpr BYTE CLIP_LH_ANGLES = 16;
constexpr BYTE CLIP_TT_ALWAYS = 32;

// Quality: ANTIALIASED_QUALITY and the ClearType values give 8-bit coverage,
// every other value a 1-bit mask.
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE CLEARTYPE_NATURAL_QUALITY = 6;

// Pitch and family
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

// TEXTMETRIC::tmPitchAndFamily bits (TMPF_FIXED_PITCH set means variable pitch)
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE TMPF_DEVICE = 0x08;

// ---------------------------------------------------------------- text alignment

constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
constexpr UINT TA_BASELINE = 24;
constexpr UINT TA_RTLREADING = 256;
constexpr UINT TA_MASK = TA_BASELINE | TA_CENTER | TA_UPDATECP | TA_RTLREADING;

// ExtTextOut options
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_GLYPH_INDEX = 0x0010;
constexpr UINT ETO_RTLREADING = 0x0080;
constexpr UINT ETO_IGNORELANGUAGE = 0x1000;
constexpr UINT ETO_PDY = 0x2000;  // the spacing array holds x, y pairs

// DrawText formats
constexpr UINT DT_TOP = 0x00000000;
constexpr UINT DT_LEFT = 0x00000000;
constexpr UINT DT_CENTER = 0x00000001;
constexpr UINT DT_RIGHT = 0x00000002;
constexpr UINT DT_VCENTER = 0x00000004;
constexpr UINT DT_BOTTOM = 0x00000008;
constexpr UINT DT_WORDBREAK = 0x00000010;
constexpr UINT DT_SINGLELINE = 0x00000020;
constexpr UINT DT_EXPANDTABS = 0x00000040;
constexpr UINT DT_TABSTOP = 0x00000080;
constexpr UINT DT_NOCLIP = 0x00000100;
constexpr UINT DT_EXTERNALLEADING = 0x00000200;
constexpr UINT DT_CALCRECT = 0x00000400;
constexpr UINT DT_NOPREFIX = 0x00000800;
constexpr UINT DT_INTERNAL = 0x00001000;
constexpr UINT DT_EDITCONTROL = 0x00002000;
constexpr UINT DT_PATH_ELLIPSIS = 0x00004000;
constexpr UINT DT_END_ELLIPSIS = 0x00008000;
constexpr UINT DT_MODIFYSTRING = 0x00010000;  // not supported: the string is never written
constexpr UINT DT_RTLREADING = 0x00020000;
constexpr UINT DT_WORD_ELLIPSIS = 0x00040000;
constexpr UINT DT_NOFULLWIDTHCHARBREAK = 0x00080000;
constexpr UINT DT_HIDEPREFIX = 0x00100000;
constexpr UINT DT_PREFIXONLY = 0x00200000;

// GetGlyphOutline formats
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_NATIVE = 2;
constexpr UINT GGO_BEZIER = 3;
constexpr UINT GGO_GRAY2_BITMAP = 4;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr UINT GGO_GLYPH_INDEX = 0x0080;
constexpr UINT GGO_UNHINTED = 0x0100;

// ---------------------------------------------------------------- fonts

HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName);
inline HFONT CreateFontIndirectA(const LOGFONTA* lf) { return CreateFontIndirect(lf); }
// GetObject on an HFONT fills a LOGFONT; GetCurrentObject(dc, OBJ_FONT) gives the selected one.

// The selected font's face name as the caller gave it; returns the bytes
// copied (without the terminator), or the length needed when name is null.
int GetTextFace(HDC hdc, int count, LPSTR name);
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm);
inline BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) { return GetTextMetrics(hdc, tm); }

// ---------------------------------------------------------------- drawing state

UINT SetTextAlign(HDC hdc, UINT align);  // returns the previous alignment, GDI_ERROR on failure
UINT GetTextAlign(HDC hdc);
int SetTextCharacterExtra(HDC hdc, int extra);  // returns the previous value, 0x80000000 on failure
int GetTextCharacterExtra(HDC hdc);

// ---------------------------------------------------------------- output

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
// rc: the clipping (ETO_CLIPPED) and/or background (ETO_OPAQUE) rectangle;
// dx: count advances (2 * count with ETO_PDY) replacing the font's, or null.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const INT* dx);
// Expands tabs to the given stops (none: every 8 average character widths;
// one: that interval); returns the text's size as MAKELONG(width, height).
LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR text, int count, int nTabPositions, const INT* tabPositions,
                   int tabOrigin);
DWORD GetTabbedTextExtent(HDC hdc, LPCSTR text, int count, int nTabPositions, const INT* tabPositions);
// count -1: the string is zero-terminated. Returns the height of the text (from
// rc's top with DT_VCENTER or DT_BOTTOM: the offset of its bottom), 0 on failure.
int DrawText(HDC hdc, LPCSTR text, int count, RECT* rc, UINT format);
int DrawTextEx(HDC hdc, LPCSTR text, int count, RECT* rc, UINT format, DRAWTEXTPARAMS* params);
inline BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) { return TextOut(hdc, x, y, text, count); }
inline BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const INT* dx) {
  return ExtTextOut(hdc, x, y, options, rc, text, count, dx);
}
inline int DrawTextA(HDC hdc, LPCSTR text, int count, RECT* rc, UINT format) {
  return DrawText(hdc, text, count, rc, format);
}

// ---------------------------------------------------------------- measurement

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* size);
// fit (optional): how many bytes fit in maxExtent; dx (optional): for each
// byte, the extent of the text up to and including its character.
BOOL GetTextExtentExPoint(HDC hdc, LPCSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size);
inline BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE* size) {
  return GetTextExtentPoint32(hdc, text, count, size);
}
// Character codes are Unicode code points.
BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, INT* widths);
BOOL GetCharWidth(HDC hdc, UINT first, UINT last, INT* widths);
BOOL GetCharABCWidths(HDC hdc, UINT first, UINT last, ABC* abc);
// GGO_METRICS, GGO_BITMAP (rows of bits, DWORD-aligned) and GGO_GRAY8_BITMAP
// (bytes 0..64, rows DWORD-aligned) of one character under the transformation
// mat; buffer null or size 0 returns the bytes needed. GDI_ERROR on failure.
DWORD GetGlyphOutline(HDC hdc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD size, void* buffer, const MAT2* mat);
