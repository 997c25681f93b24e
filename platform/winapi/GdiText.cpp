// Fonts, text state and measurement.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <fribidi.h>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi_text {

// A null buffer asks for the size needed. Otherwise cb is held between 0 and the size of LOGFONT,
// so a short buffer gets the leading bytes and the return value tells how many.
int GdiFont::GetObjectData(int cb, void* buffer) const {
  if (!buffer) return static_cast<int>(sizeof(LOGFONT));
  int n = std::clamp(cb, 0, static_cast<int>(sizeof(LOGFONT)));
  std::memcpy(buffer, &Log, static_cast<size_t>(n));
  return n;
}

namespace gdi_text_fonts {

LOGFONT MakeLog(const char* face, LONG height, LONG width, LONG weight, BYTE charSet, BYTE pitchAndFamily) {
  LOGFONT lf;
  // At most LF_FACESIZE - 1 bytes are written, so the last byte of the name is not touched.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfWeight = weight;
  lf.lfCharSet = charSet;
  lf.lfPitchAndFamily = pitchAndFamily;
  return lf;
}

// The stock fonts with the sizes the classic system gives them on a 96 dpi screen.
bool StockLog(int index, LOGFONT& lf) {
  switch (index) {
    case OEM_FIXED_FONT: lf = MakeLog("Terminal", 12, 8, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN); return true;
    case ANSI_FIXED_FONT: lf = MakeLog("Courier", 13, 8, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN); return true;
    case ANSI_VAR_FONT:
      lf = MakeLog("MS Sans Serif", 13, 5, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
      return true;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      lf = MakeLog("System", 16, 7, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
      return true;
    case SYSTEM_FIXED_FONT:
      lf = MakeLog("Fixedsys", 15, 8, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
      return true;
    case DEFAULT_GUI_FONT:
      // A negative height is a character height and a positive one a cell height. Here -11 is 8
      // points at 96 dpi: 8 * 96 / 72 = 10.67, rounded.
      lf = MakeLog("MS Shell Dlg", -11, 0, FW_NORMAL, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS);
      return true;
    default: return false;
  }
}

// The length is bounded by the array, so a name that fills it without a terminator is not read
// past its end.
std::string FaceOf(const LOGFONT& lf) {
  return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
}

// Realises the DC's font and reports failure as FALSE to the caller.
template <class F>
auto WithFont(HDC hdc, F&& f) -> decltype(f(std::declval<gdi::GdiDC&>(), std::declval<FontContext&>())) {
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  // The empty braces make the failure value of whatever type the callback returns: FALSE for a
  // BOOL, no value for an optional.
  if (!dc) return {};
  // Held for the whole callback, so realising the font and reading its glyphs happen as one step
  // for other threads. The lock is declared outside the try block, so fc is destroyed before it is
  // released.
  std::lock_guard<std::recursive_mutex> lock(FontEngine::Lock());
  try {
    FontContext fc;
    if (!Realize(*dc, fc)) return {};
    return f(*dc, fc);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace gdi_text_fonts

using namespace gdi_text_fonts;

// The font used when a DC holds no GdiFont: the stock system font. Realize and GetTextFace both
// fall back on it and so agree.
LOGFONT DefaultLogFont() {
  LOGFONT lf;
  StockLog(SYSTEM_FONT, lf);
  return lf;
}

// Turns the DC's logical font into an engine font sized in device pixels and fills fc with what
// drawing and measuring need. With logicalSize the scale is 1 and the font is sized in logical
// units. On false fc.Inst is null and must not be used.
bool Realize(gdi::GdiDC& dc, FontContext& fc, bool logicalSize) {
  auto font = std::dynamic_pointer_cast<GdiFont>(dc.S.FontObj);
  fc.Log = font ? font->Log : DefaultLogFont();
  fc.SX = logicalSize ? 1 : dc.ScaleX();
  fc.SY = logicalSize ? 1 : dc.ScaleY();
  // Written as a negated comparison so that NaN is caught as well as zero and negative scales;
  // infinity needs the second test. The scales are therefore positive and finite below, and the
  // height keeps its sign.
  if (!(fc.SX > 0) || !std::isfinite(fc.SX)) fc.SX = 1;
  if (!(fc.SY > 0) || !std::isfinite(fc.SY)) fc.SY = 1;
  const LOGFONT& lf = fc.Log;
  FontEngine::FontRequest req;
  req.FaceName = FaceOf(lf);
  // Heights and widths are logical units: the face is sized in device pixels.
  double h = lf.lfHeight * fc.SY;
  double w = std::fabs(static_cast<double>(lf.lfWidth)) * fc.SX;
  // Limiting the value before the cast keeps a huge font size or scale from overflowing int32_t.
  auto clampPx = [](double v) { return static_cast<int32_t>(std::clamp(std::round(v), -1.0e6, 1.0e6)); };
  req.Height = clampPx(h);
  // A height that rounds to 0 would look like no height given, so it becomes one pixel with its
  // sign kept: -3 at a scale of 0.1 is -0.3 and ends as -1. The width gets the same care below.
  if (req.Height == 0 && lf.lfHeight != 0) req.Height = lf.lfHeight < 0 ? -1 : 1;
  // No height asked for: twelve points at the device's resolution.
  if (lf.lfHeight == 0) req.Height = -std::max(1, static_cast<int32_t>(std::lround(12.0 * dc.LogPixelsY / 72.0)));
  req.Width = clampPx(w);
  if (req.Width == 0 && lf.lfWidth != 0) req.Width = 1;
  req.Weight = lf.lfWeight;
  req.Italic = lf.lfItalic != 0;
  req.Antialiased = lf.lfQuality == ANTIALIASED_QUALITY || lf.lfQuality == CLEARTYPE_QUALITY ||
                    lf.lfQuality == CLEARTYPE_NATURAL_QUALITY;
  req.PitchAndFamily = lf.lfPitchAndFamily;
  fc.Inst = FontEngine::FontInstance::Get(req);
  // The remainder keeps the sign of the angle, which is in tenths of a degree, so a negative one
  // is moved into 0 to 3599: -900 becomes 2700.
  int32_t e = lf.lfEscapement % 3600;
  fc.Escapement = e < 0 ? e + 3600 : e;
  // Extra spacing is set in logical units and scaled here, because Advances adds it to widths in
  // device pixels.
  fc.CharExtra = dc.S.TextCharExtra * fc.SX;
  fc.Underline = lf.lfUnderline != 0;
  fc.StrikeOut = lf.lfStrikeOut != 0;
  return fc.Inst != nullptr;
}

namespace gdi_text_decode {

// Characters of the right-to-left scripts (Hebrew, Arabic and their
// presentation forms).
bool RightToLeft(uint32_t cp) {
  // The result only decides whether Decode runs the reordering step; the direction of each
  // character is worked out by FriBidi.
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFC);
}

// Puts a line holding right-to-left text into the order it is drawn in, with
// Arabic letters in their joined forms: the Unicode bidirectional algorithm
// and Arabic shaping. Each drawn character keeps the bytes of the character
// it came from; a character merged into a ligature disappears.
void ToVisualOrder(Chars& c) {
  const auto n = static_cast<FriBidiStrIndex>(c.Code.size());
  std::vector<FriBidiChar> logical(c.Code.begin(), c.Code.end()), visual(c.Code.size());
  std::vector<FriBidiStrIndex> toLogical(c.Code.size());
  // A neutral base lets FriBidi take the paragraph's direction from the text itself.
  FriBidiParType base = FRIBIDI_PAR_ON;
  // A result of 0 means failure; c is still untouched then and the text stays in logical order.
  if (fribidi_log2vis(logical.data(), n, &base, visual.data(), nullptr, toLogical.data(), nullptr) == 0) return;
  Chars v;
  for (FriBidiStrIndex k = 0; k < n; ++k) {
    // FriBidi puts this filler where a letter was merged into a ligature. Skipping it in all three
    // arrays keeps them the same length and in step.
    if (visual[k] == FRIBIDI_CHAR_FILL) continue;
    const auto from = static_cast<size_t>(toLogical[k]);
    v.Code.push_back(visual[k]);
    v.Byte.push_back(c.Byte[from]);
    v.Bytes.push_back(c.Bytes[from]);
  }
  c = std::move(v);
}

}  // namespace gdi_text_decode

// Splits text into characters, with three arrays in step: the code, the first byte and the number
// of bytes. Null text or a count of 0 or less gives empty arrays. After reordering, Byte no longer
// has to rise from one entry to the next.
Chars Decode(const char* s, int32_t count) {
  Chars c;
  if (!s || count <= 0) return c;
  c.Code.reserve(static_cast<size_t>(count));
  c.Byte.reserve(static_cast<size_t>(count));
  c.Bytes.reserve(static_cast<size_t>(count));
  // Plain ASCII: one character per byte, all left to right.
  int32_t ascii = 0;
  while (ascii < count && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  if (ascii == count) {
    c.Code.assign(s, s + count);
    c.Byte.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) c.Byte[static_cast<size_t>(k)] = k;
    c.Bytes.assign(static_cast<size_t>(count), 1);
    return c;
  }
  int32_t i = 0;
  bool rtl = false;
  while (i < count) {
    int32_t start = i;
    uint32_t cp = FontEngine::NextChar(s, count, i);
    rtl = rtl || gdi_text_decode::RightToLeft(cp);
    c.Code.push_back(cp);
    c.Byte.push_back(start);
    // NextChar has moved i past the character, so the difference is its length: a two-byte
    // character at byte 3 is stored with Byte 3 and Bytes 2.
    c.Bytes.push_back(i - start);
  }
  if (rtl) gdi_text_decode::ToVisualOrder(c);
  return c;
}

// Returns device-pixel widths, one for each entry of chars. The extra spacing is added after every
// character, the last included. Needs an fc that Realize has filled successfully.
std::vector<double> Advances(FontContext& fc, const Chars& chars) {
  std::vector<double> adv(chars.Code.size());
  for (size_t i = 0; i < adv.size(); ++i) adv[i] = fc.Inst->Advance(chars.Code[i]) + fc.CharExtra;
  return adv;
}

}  // namespace gdi_text

// ---------------------------------------------------------------- stock fonts

namespace gdi {
// Returns the object without registering a handle for it; null means that the index names no stock
// font.
ObjectPtr CreateStockFont(int index) {
  using namespace gdi_text;
  LOGFONT lf;
  if (!gdi_text::gdi_text_fonts::StockLog(index, lf)) return nullptr;
  auto font = std::make_shared<GdiFont>();
  font->Log = lf;
  return font;
}
}  // namespace gdi

// ---------------------------------------------------------------- fonts

HFONT CreateFontIndirect(const LOGFONT* lf) {
  using namespace gdi_text;
  if (!lf) return nullptr;
  try {
    auto font = std::make_shared<GdiFont>();
    font->Log = *lf;
    // The name comes from the caller and may fill the whole array.
    font->Log.lfFaceName[LF_FACESIZE - 1] = 0;  // always terminated
    return static_cast<HFONT>(gdi::RegisterObject(font));
  } catch (const std::exception&) {
    return nullptr;
  }
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // Compared with 0 before narrowing: a flag value of 256 cast straight to a byte would become 0.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// Gives the face name asked for, not that of the font the engine found. Without a buffer the
// result counts the terminator, with one it does not: "Arial" gives 6, then 5. A buffer of 4
// receives "Ari" and returns 3.
int GetTextFace(HDC hdc, int count, LPSTR name) {
  using namespace gdi_text;
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return 0;
  auto font = std::dynamic_pointer_cast<GdiFont>(dc->S.FontObj);
  std::string face = FaceOf(font ? font->Log : DefaultLogFont());
  if (!name) return static_cast<int>(face.size()) + 1;
  if (count <= 0) return 0;
  size_t n = std::min(face.size(), static_cast<size_t>(count - 1));
  std::memcpy(name, face.data(), n);
  name[n] = 0;
  return static_cast<int>(n);
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
  using namespace gdi_text;
  if (!tm) return FALSE;
  return WithFont(hdc, [&](gdi::GdiDC& dc, FontContext& fc) -> BOOL {
    const FontEngine::FontMetrics& m = fc.Inst->Metrics();
    // Filled locally and copied at the end, so *tm stays as it was when the font cannot be
    // realised.
    TEXTMETRIC t;
    t.tmAscent = LogicalY(fc, m.Ascent);
    t.tmDescent = LogicalY(fc, m.Descent);
    // Added up after conversion, so that ascent and descent make exactly the height in spite of
    // rounding.
    t.tmHeight = t.tmAscent + t.tmDescent;
    t.tmInternalLeading = LogicalY(fc, m.InternalLeading);
    t.tmExternalLeading = LogicalY(fc, m.ExternalLeading);
    t.tmAveCharWidth = LogicalX(fc, m.AveCharWidth);
    t.tmMaxCharWidth = LogicalX(fc, m.MaxCharWidth);
    t.tmWeight = m.Weight;
    t.tmOverhang = 0;
    t.tmDigitizedAspectX = dc.LogPixelsX;
    t.tmDigitizedAspectY = dc.LogPixelsY;
    t.tmFirstChar = 0x20;
    t.tmLastChar = 0xFF;
    t.tmDefaultChar = 0x1F;
    t.tmBreakChar = 0x20;
    t.tmItalic = fc.Log.lfItalic ? 0xFF : 0;
    t.tmUnderlined = fc.Log.lfUnderline ? 0xFF : 0;
    t.tmStruckOut = fc.Log.lfStrikeOut ? 0xFF : 0;
    // The low bit set means a variable-pitch font.
    t.tmPitchAndFamily = static_cast<BYTE>((m.FixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                           m.Family);
    // DEFAULT_CHARSET is a request rather than a real character set, so it is reported as ANSI.
    t.tmCharSet = fc.Log.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : fc.Log.lfCharSet;
    *tm = t;
    return TRUE;
  });
}

// ---------------------------------------------------------------- state

UINT SetTextAlign(HDC hdc, UINT align) {
  using namespace gdi_text;
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  if (!dc) return GDI_ERROR;
  UINT old = dc->S.TextAlign;
  // Bits outside TA_MASK are dropped, so a later query may return less than was passed in.
  dc->S.TextAlign = align & TA_MASK;
  return old;
}

UINT GetTextAlign(HDC hdc) {
  using namespace gdi_text;
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  return dc ? dc->S.TextAlign : GDI_ERROR;
}

int SetTextCharacterExtra(HDC hdc, int extra) {
  using namespace gdi_text;
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  // Zero and negative spacing are ordinary values, so failure is reported as the lowest int
  // instead.
  if (!dc) return static_cast<int>(0x80000000u);
  int old = dc->S.TextCharExtra;
  dc->S.TextCharExtra = extra;
  return old;
}

int GetTextCharacterExtra(HDC hdc) {
  using namespace gdi_text;
  gdi::DCPtr dc = gdi::LookupDC(hdc);
  return dc ? dc->S.TextCharExtra : static_cast<int>(0x80000000u);
}

// ---------------------------------------------------------------- measurement

BOOL GetTextExtentExPoint(HDC hdc, LPCSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size) {
  using namespace gdi_text;
  // Null text is accepted for a count of 0, which measures as no width and the height of the font.
  if (count < 0 || (count > 0 && !text)) return FALSE;
  return WithFont(hdc, [&](gdi::GdiDC&, FontContext& fc) -> BOOL {
    Chars chars = Decode(text, count);
    std::vector<double> adv = Advances(fc, chars);
    double total = 0;
    int fitBytes = 0;
    bool fitting = true;
    for (size_t i = 0; i < adv.size(); ++i) {
      total += adv[i];
      // Converted from the running total in device pixels, not summed from rounded widths, so
      // rounding errors do not build up along the text.
      int32_t logical = LogicalX(fc, total);
      // A negative maxExtent means no limit. Once a character goes over it, fitting stays false
      // and later characters no longer count. The fit is in bytes, so a multi-byte character is
      // counted whole.
      if (fitting && (maxExtent < 0 || logical <= maxExtent)) fitBytes = chars.Byte[i] + chars.Bytes[i];
      else fitting = false;
      if (dx)
        for (int32_t b = 0; b < chars.Bytes[i]; ++b) dx[chars.Byte[i] + b] = logical;
    }
    if (fit) *fit = fitBytes;
    if (size) {
      size->cx = LogicalX(fc, total);
      size->cy = LogicalY(fc, fc.Inst->Metrics().Height);
    }
    return TRUE;
  });
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, SIZE* size) {
  using namespace gdi_text;
  if (!size) return FALSE;
  return GetTextExtentExPoint(hdc, text, count, -1, nullptr, nullptr, size);
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* size) {
  using namespace gdi_text;
  return GetTextExtentPoint32(hdc, text, count, size);
}

BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, INT* widths) {
  using namespace gdi_text;
  // The order is checked before the subtraction, which would wrap around for unsigned values. The
  // array needs last - first + 1 entries.
  if (!widths || last < first || last - first > 0x10FFFF) return FALSE;
  return WithFont(hdc, [&](gdi::GdiDC&, FontContext& fc) -> BOOL {
    for (UINT c = first;; ++c) {
      widths[c - first] = LogicalX(fc, fc.Inst->Advance(c));
      // Leaving the loop at last, rather than testing c <= last, ends it even when last is the
      // largest UINT, where ++c would wrap to 0.
      if (c == last) break;
    }
    return TRUE;
  });
}

BOOL GetCharWidth(HDC hdc, UINT first, UINT last, INT* widths) { return GetCharWidth32(hdc, first, last, widths); }

BOOL GetCharABCWidths(HDC hdc, UINT first, UINT last, ABC* abc) {
  using namespace gdi_text;
  if (!abc || last < first || last - first > 0x10FFFF) return FALSE;
  return WithFont(hdc, [&](gdi::GdiDC&, FontContext& fc) -> BOOL {
    for (UINT c = first;; ++c) {
      const FontEngine::GlyphBox& b = fc.Inst->Box(c);
      ABC& r = abc[c - first];
      r.abcA = LogicalX(fc, b.BlackLeft);
      r.abcB = static_cast<UINT>(LogicalX(fc, b.BlackWidth));
      // What the advance leaves after the bearing and the black part; negative if the glyph
      // reaches past its cell. Advance 8, left -1 and width 10 give -1.
      r.abcC = LogicalX(fc, b.Advance - b.BlackLeft - b.BlackWidth);
      if (c == last) break;
    }
    return TRUE;
  });
}

DWORD GetGlyphOutline(HDC hdc, UINT ch, UINT format, GLYPHMETRICS* gm, DWORD size, void* buffer, const MAT2* mat) {
  using namespace gdi_text;
  // GGO_UNHINTED is accepted and has no effect on the result, while a glyph index is refused, as
  // ch is taken as a character code.
  const UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
  if (!mat || (format & GGO_GLYPH_INDEX) ||
      (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY8_BITMAP))
    return GDI_ERROR;
  // A FIXED is a whole part plus a fraction in 65536ths: value 0 with fract 32768 is 0.5.
  auto fixed = [](const FIXED& f) { return f.value + f.fract / 65536.0; };
  const double m[4] = {fixed(mat->eM11), fixed(mat->eM21), fixed(mat->eM12), fixed(mat->eM22)};
  // The optional keeps a failed lookup apart from 0, which is the successful answer for
  // GGO_METRICS. A plain DWORD would come back from WithFont as 0 in both cases.
  std::optional<DWORD> r = WithFont(hdc, [&](gdi::GdiDC&, FontContext& fc) -> std::optional<DWORD> {
    FontEngine::GlyphBox box;
    FontEngine::GlyphImage img;
    int32_t advX = 0, advY = 0;
    if (!fc.Inst->RenderTransformed(ch, m, kind == GGO_GRAY8_BITMAP, box, advX, advY, img)) return GDI_ERROR;
    // An empty glyph reports a one-pixel box at the origin, as the system does.
    int32_t bw = box.BlackWidth, bh = box.BlackHeight;
    if (bw <= 0 || bh <= 0) {
      bw = bh = 1;
      box.BlackLeft = box.BlackTop = 0;
    }
    GLYPHMETRICS g;
    g.gmBlackBoxX = static_cast<UINT>(bw);
    g.gmBlackBoxY = static_cast<UINT>(bh);
    g.gmptGlyphOrigin = POINT(box.BlackLeft, box.BlackTop);
    g.gmCellIncX = static_cast<SHORT>(std::clamp(advX, -32768, 32767));
    g.gmCellIncY = static_cast<SHORT>(std::clamp(advY, -32768, 32767));
    // Stored before the buffer is looked at, so a call that only asks for the size gets the
    // metrics as well.
    if (gm) *gm = g;
    if (kind == GGO_METRICS) return 0u;
    // The bitmap covers the black box; the rendered mask is placed inside it.
    const size_t rowBytes = kind == GGO_BITMAP ? static_cast<size_t>((bw + 31) / 32) * 4
                                               : static_cast<size_t>((bw + 3) & ~3);
    const size_t need = rowBytes * static_cast<size_t>(bh);
    if (!buffer || size == 0) return static_cast<DWORD>(need);
    if (size < need) return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, need);
    for (int32_t y = 0; y < img.Height; ++y) {
      int32_t by = (img.Top + y) + box.BlackTop;  // row inside the black box
      // Mask pixels outside the black box are skipped here and for columns below, which keeps the
      // writes within the need bytes that were checked and cleared.
      if (by < 0 || by >= bh) continue;
      for (int32_t x = 0; x < img.Width; ++x) {
        int32_t bx = img.Left + x - box.BlackLeft;
        if (bx < 0 || bx >= bw) continue;
        uint8_t c = img.Coverage[static_cast<size_t>(y) * img.Width + x];
        uint8_t* row = out + rowBytes * static_cast<size_t>(by);
        if (kind == GGO_BITMAP) {
          // Coverage from 128 up sets the bit, with the leftmost pixel in the highest bit: bx = 10
          // is bit 0x20 of byte 1.
          if (c >= 128) row[bx >> 3] |= static_cast<uint8_t>(0x80 >> (bx & 7));
        } else {
          // Maps coverage 0 to 255 onto the 65 grey levels 0 to 64: 255 gives 64, 128 gives 32 and
          // 1 gives 0.
          row[bx] = static_cast<uint8_t>((c * 64 + 127) / 255);
        }
      }
    }
    return static_cast<DWORD>(need);
  });
  return r ? *r : GDI_ERROR;
}
