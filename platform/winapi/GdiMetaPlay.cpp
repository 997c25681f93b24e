// Enhanced metafiles: every record checked when the picture is loaded, and
// the one player that draws the records onto a DC. Checking and playing run
// the same decoding code; a picture that loaded never fails part-way through
// playback, records that cannot be used are passed over.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinText.h"

namespace gdi_meta {

namespace gdimetaplay_cpp {

// Indexed by record number: the null entries at 0 and 69 keep the later names in step with their
// numbers. The table ends at 98, and EmfRecordName covers the few higher numbers it knows by a
// switch.
const char* const kNames[] = {
    nullptr, "EMR_HEADER", "EMR_POLYBEZIER", "EMR_POLYGON", "EMR_POLYLINE", "EMR_POLYBEZIERTO", "EMR_POLYLINETO",
    "EMR_POLYPOLYLINE", "EMR_POLYPOLYGON", "EMR_SETWINDOWEXTEX", "EMR_SETWINDOWORGEX", "EMR_SETVIEWPORTEXTEX",
    "EMR_SETVIEWPORTORGEX", "EMR_SETBRUSHORGEX", "EMR_EOF", "EMR_SETPIXELV", "EMR_SETMAPPERFLAGS", "EMR_SETMAPMODE",
    "EMR_SETBKMODE", "EMR_SETPOLYFILLMODE", "EMR_SETROP2", "EMR_SETSTRETCHBLTMODE", "EMR_SETTEXTALIGN",
    "EMR_SETCOLORADJUSTMENT", "EMR_SETTEXTCOLOR", "EMR_SETBKCOLOR", "EMR_OFFSETCLIPRGN", "EMR_MOVETOEX",
    "EMR_SETMETARGN", "EMR_EXCLUDECLIPRECT", "EMR_INTERSECTCLIPRECT", "EMR_SCALEVIEWPORTEXTEX",
    "EMR_SCALEWINDOWEXTEX", "EMR_SAVEDC", "EMR_RESTOREDC", "EMR_SETWORLDTRANSFORM", "EMR_MODIFYWORLDTRANSFORM",
    "EMR_SELECTOBJECT", "EMR_CREATEPEN", "EMR_CREATEBRUSHINDIRECT", "EMR_DELETEOBJECT", "EMR_ANGLEARC",
    "EMR_ELLIPSE", "EMR_RECTANGLE", "EMR_ROUNDRECT", "EMR_ARC", "EMR_CHORD", "EMR_PIE", "EMR_SELECTPALETTE",
    "EMR_CREATEPALETTE", "EMR_SETPALETTEENTRIES", "EMR_RESIZEPALETTE", "EMR_REALIZEPALETTE", "EMR_EXTFLOODFILL",
    "EMR_LINETO", "EMR_ARCTO", "EMR_POLYDRAW", "EMR_SETARCDIRECTION", "EMR_SETMITERLIMIT", "EMR_BEGINPATH",
    "EMR_ENDPATH", "EMR_CLOSEFIGURE", "EMR_FILLPATH", "EMR_STROKEANDFILLPATH", "EMR_STROKEPATH",
    "EMR_FLATTENPATH", "EMR_WIDENPATH", "EMR_SELECTCLIPPATH", "EMR_ABORTPATH", nullptr, "EMR_GDICOMMENT",
    "EMR_FILLRGN", "EMR_FRAMERGN", "EMR_INVERTRGN", "EMR_PAINTRGN", "EMR_EXTSELECTCLIPRGN", "EMR_BITBLT",
    "EMR_STRETCHBLT", "EMR_MASKBLT", "EMR_PLGBLT", "EMR_SETDIBITSTODEVICE", "EMR_STRETCHDIBITS",
    "EMR_EXTCREATEFONTINDIRECTW", "EMR_EXTTEXTOUTA", "EMR_EXTTEXTOUTW", "EMR_POLYBEZIER16", "EMR_POLYGON16",
    "EMR_POLYLINE16", "EMR_POLYBEZIERTO16", "EMR_POLYLINETO16", "EMR_POLYPOLYLINE16", "EMR_POLYPOLYGON16",
    "EMR_POLYDRAW16", "EMR_CREATEMONOBRUSH", "EMR_CREATEDIBPATTERNBRUSHPT", "EMR_EXTCREATEPEN",
    "EMR_POLYTEXTOUTA", "EMR_POLYTEXTOUTW", "EMR_SETICMMODE"};

// A fault found in one record; the loader adds the record's name and place.
struct Fault {
  std::string What;
};

// One record's bytes; every read is checked against its size.
struct Rd {
  // Start of the record itself, so the offsets used below count from its type field: the type lies
  // at 0, the size at 4 and the record's own fields begin at 8. The bytes are not owned.
  const uint8_t* P = nullptr;
  uint32_t N = 0;
  // The subtraction is done after off is known not to exceed N, so it cannot wrap, and len is 64
  // bits wide so that callers can pass count times size unreduced. With N = 32, off = 28 and len =
  // 8, 8 is more than the 4 bytes left and the Fault is thrown.
  void Need(uint64_t off, uint64_t len, const char* what) const {
    if (off > N || len > N - off) throw Fault{what};
  }
  uint32_t U32(uint32_t off) const {
    Need(off, 4, "record too short for its fields");
    // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted
    // by 24 as an int would run into the sign bit.
    return P[off] | (P[off + 1] << 8) | (P[off + 2] << 16) | (static_cast<uint32_t>(P[off + 3]) << 24);
  }
  int32_t I32(uint32_t off) const { return static_cast<int32_t>(U32(off)); }
  uint16_t U16(uint32_t off) const {
    Need(off, 2, "record too short for its fields");
    return static_cast<uint16_t>(P[off] | (P[off + 1] << 8));
  }
  float F32(uint32_t off) const {
    const uint32_t u = U32(off);
    float f;
    std::memcpy(&f, &u, 4);
    // A NaN or an infinity reads as 0, so transforms and angles taken from a record are finite
    // numbers in the arithmetic that follows.
    return std::isfinite(f) ? f : 0.0f;
  }
  RECT Rect(uint32_t off) const { return RECT(I32(off), I32(off + 4), I32(off + 8), I32(off + 12)); }
  POINT Pt(uint32_t off) const { return POINT(I32(off), I32(off + 4)); }
  XFORM Xform(uint32_t off) const {
    XFORM x;
    x.eM11 = F32(off);
    x.eM12 = F32(off + 4);
    x.eM21 = F32(off + 8);
    x.eM22 = F32(off + 12);
    x.eDx = F32(off + 16);
    x.eDy = F32(off + 20);
    return x;
  }
  // count points of 8 bytes (or 4 for the 16-bit forms) at off.
  std::vector<POINT> Points(uint32_t off, uint32_t count, bool small) const {
    // Checked before the vector is made, so a huge count is refused before memory is asked for it.
    // Afterwards the 32-bit offsets in the loop cannot wrap, as they stay within N.
    Need(off, static_cast<uint64_t>(count) * (small ? 4 : 8), "point count past the end of the record");
    std::vector<POINT> p(count);
    for (uint32_t i = 0; i < count; ++i) {
      // The cast to int16_t restores the sign of a 16-bit coordinate: 0xFFFF becomes -1, not
      // 65535.
      if (small) p[i] = POINT(static_cast<int16_t>(U16(off + 4 * i)), static_cast<int16_t>(U16(off + 4 * i + 2)));
      else p[i] = Pt(off + 8 * i);
    }
    return p;
  }
};

// A bitmap carried by a record, checked as the BMP reader checks one.
struct Dib {
  std::vector<uint8_t> Info;  // the header and colours, zero-padded for reading
  gdi::PixelBuffer Pb;
  // Points into the record's own bytes, so a Dib must not outlive the picture it was read from.
  // ReadDib has checked that Stride times Height bytes can be read here, which lets the users copy
  // that many without asking again.
  const uint8_t* Bits = nullptr;
  const BITMAPINFO* Bmi() const { return reinterpret_cast<const BITMAPINFO*>(Info.data()); }
};

// Both offsets count from the start of the record. The checks build on one another: the ranges
// first, then the 40 bytes that the header copy needs, then the size of the colours, and the pixel
// count last, since it needs the stride that DescribeDib works out.
Dib ReadDib(const Rd& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits) {
  r.Need(offBmi, cbBmi, "bitmap header outside the record");
  r.Need(offBits, cbBits, "bitmap pixels outside the record");
  if (cbBmi < 40) throw Fault{"bitmap header too short"};
  Dib d;
  d.Info.assign(r.P + offBmi, r.P + offBmi + cbBmi);
  BITMAPINFOHEADER h;
  std::memcpy(&h, d.Info.data(), sizeof h);
  if (h.biSize < 40 || h.biSize > cbBmi) throw Fault{"bitmap header size out of range"};
  // Counts the header, three 4-byte masks when a 40-byte header uses bit fields, and the colour
  // table. At 8 bits a pixel, a biClrUsed of 0 means all 256 entries and needs 40 + 1024 = 1064
  // bytes; a biClrUsed of 16 needs 40 + 64 = 104. A count above the maximum is taken as the
  // maximum.
  uint64_t need = h.biSize;
  if (h.biCompression == BI_BITFIELDS && h.biSize == 40) need += 12;
  if (h.biBitCount <= 8 && h.biBitCount > 0) {
    const uint32_t max = 1u << h.biBitCount;
    need += 4ull * ((h.biClrUsed == 0 || h.biClrUsed > max) ? max : h.biClrUsed);
  }
  if (need > cbBmi) throw Fault{"bitmap colour table past the header"};
  // Done after the size test, so the padding cannot hide a colour table that is cut short. Info is
  // from here on longer than cbBmi, and code that wants just the record's own bytes must cut it
  // back to that length.
  d.Info.resize(d.Info.size() + 4096 + 1024 + 16, 0);
  if (!gdi::DescribeDib(d.Bmi(), DIB_RGB_COLORS, r.P + offBits, d.Pb, nullptr, true))
    throw Fault{"unreadable bitmap header"};
  if (static_cast<uint64_t>(d.Pb.Stride) * d.Pb.Height > cbBits) throw Fault{"bitmap pixels missing"};
  d.Bits = r.P + offBits;
  return d;
}

// The data is a 32-byte header, with the rectangle count at its byte 8, followed by 16 bytes for
// each rectangle. A count of 0 gives a region made from no rectangles.
gdi::Region ReadRegion(const Rd& r, uint32_t off, uint32_t cb) {
  r.Need(off, cb, "region data past the end of the record");
  if (cb < 32) throw Fault{"region header too short"};
  const uint32_t count = r.U32(off + 8);
  // cb is at least 32 here, so the subtraction cannot wrap, and the product is taken in 64 bits. A
  // cb of 64 leaves room for two rectangles; a count of 3 needs 48 bytes and is refused.
  if (static_cast<uint64_t>(count) * 16 > cb - 32) throw Fault{"region rectangle count past its data"};
  std::vector<RECT> rects(count);
  for (uint32_t i = 0; i < count; ++i) rects[i] = gdi::Region::Normalized(r.Rect(off + 32 + 16 * i));
  // Edges are held to 2^27 either way, so the width or height of a rectangle is at most 2^28 and
  // still fits an int.
  constexpr int kMax = 1 << 27;
  for (RECT& rc : rects) {
    rc.Left = std::clamp(rc.Left, -kMax, kMax);
    rc.Right = std::clamp(rc.Right, -kMax, kMax);
    rc.Top = std::clamp(rc.Top, -kMax, kMax);
    rc.Bottom = std::clamp(rc.Bottom, -kMax, kMax);
  }
  return gdi::Region::FromRects(rects);
}

// The player. Without a DC it only decodes, which is how loading checks.
class Player {
 public:
  // Keeps a reference to pic and takes the size of the object table from it, so pic must outlive
  // the player and have its Handles set beforehand. A null dc means checking: nothing is drawn and
  // no objects are made. A null skipped list means that nobody wants the names.
  Player(const EmfPicture& pic, gdi::GdiDC* dc, HDC hdc, std::vector<std::string>* skipped)
      : Pic(pic), Dc(dc), Hdc(hdc), Skipped(skipped), Objects(pic.Handles, nullptr) {}
  // Frees the objects that the picture made and did not delete itself. Play restores the DC before
  // this runs, so that none of them is still selected.
  ~Player() {
    for (HGDIOBJ o : Objects)
      if (o) DeleteObject(o);
  }
  // Decodes one record and, when there is a DC, carries it out. A Fault thrown from here rejects
  // the whole picture in LoadEmf, while in Play it ends just that record.
  void Step(const Record& rec);
  // The DC's clip region as it was before playback, in device units; empty when the DC had none.
  // Play sets it after construction and before the first Step.
  std::optional<gdi::Region> OrigClip;

 private:
  const EmfPicture& Pic;
  gdi::GdiDC* Dc;
  HDC Hdc;
  std::vector<std::string>* Skipped;
  // Owns the handles in it. An entry is null until a create record fills it during playback and
  // again after a delete record. While checking, the entries stay null.
  std::vector<HGDIOBJ> Objects;
  // Saves made by the picture that are still open. It keeps a restore record from undoing the save
  // that Play made for its caller.
  int Depth = 0;

  void Skip(const std::string& what) {
    if (Skipped && std::find(Skipped->begin(), Skipped->end(), what) == Skipped->end()) Skipped->push_back(what);
  }
  // A set top bit marks a stock object, and it is kept in the result so that Object can tell the
  // two kinds apart. Otherwise the index must lie in 1 .. Handles - 1: with 3 handles, 1 and 2
  // pass while 0 and 3 are faults. Records that create or delete pass allowStock as false, as
  // stock objects have no entry in the table.
  uint32_t Index(const Rd& r, uint32_t off, bool allowStock) const {
    const uint32_t ih = r.U32(off);
    if (ih & 0x80000000u) {
      if (!allowStock || (ih & 0x7FFFFFFFu) > STOCK_LAST) throw Fault{"unknown stock object"};
      return ih;
    }
    if (ih == 0 || ih >= Objects.size()) throw Fault{"object index outside the handle table"};
    return ih;
  }
  // Expects a value that Index has accepted. The result is null for an entry not filled yet or
  // already deleted; loading cannot notice that, so the callers test for null and pass over the
  // drawing or the selection.
  HGDIOBJ Object(uint32_t ih) const {
    if (ih & 0x80000000u) return GetStockObject(static_cast<int>(ih & 0x7FFFFFFFu));
    return Objects[ih];
  }
  // Frees whatever the entry held, so a picture may create an object again under the same index
  // without leaking the first. Passing null is how a delete record empties its entry.
  void Put(uint32_t ih, HGDIOBJ o) {
    if (Objects[ih]) DeleteObject(Objects[ih]);
    Objects[ih] = o;
  }
  // After a clip change the DC's own clip still holds.
  void KeepClip() {
    // Intersecting with the original clip lets a picture narrow the area it draws in but not widen
    // it past what the caller allowed. When the picture has dropped its clip, the original one
    // comes back whole.
    if (OrigClip) Dc->S.Clip = Dc->S.Clip ? gdi::Region::Combine(*Dc->S.Clip, *OrigClip, RGN_AND) : *OrigClip;
    Dc->InvalidateClip();
  }
  // Picture device units -> the DC's device units.
  gdi::Region DeviceRegion(const gdi::Region& in) const {
    // Only Base is applied, not the picture's window, viewport or world mapping, because clip
    // regions in a metafile are given in device units. All four corners are mapped, as Base may
    // turn or shear a rectangle. With Base {2, 0, 0, 2, 10, 0}, the rectangle 0,0-5,5 becomes
    // 10,0-20,10.
    std::vector<std::vector<gdi::DPoint>> polys;
    const double* b = Dc->S.Base;
    for (const RECT& rc : in.Rects) {
      std::vector<gdi::DPoint> p;
      for (auto [x, y] : {std::pair{rc.Left, rc.Top}, {rc.Right, rc.Top}, {rc.Right, rc.Bottom}, {rc.Left, rc.Bottom}})
        p.push_back({x * b[0] + y * b[2] + b[4], x * b[1] + y * b[3] + b[5]});
      polys.push_back(std::move(p));
    }
    // Corners land between pixel centres only when the scale allows; the
    // area is taken by pixel centres, as for any filled shape.
    for (auto& p : polys)
      for (auto& q : p) {
        // floor(v + 0.5) sends halves upward whatever the sign, 2.5 to 3 and -2.5 to -2, so two
        // rectangles that share an edge still share it after rounding, with no gap or overlap.
        q.X = std::floor(q.X + 0.5);
        q.Y = std::floor(q.Y + 0.5);
      }
    // The polygons all turn the same way, even when Base mirrors them, so winding fill gives their
    // union. Alternate fill would punch a hole wherever two of them overlap.
    return gdi::Region::FromPolygons(polys, WINDING);
  }
  void Text(const Rd& r, bool wide);
  void Blt(const Rd& r, uint32_t type);
  void PolyDraw(const Rd& r, bool small);
  void MaskedBlt(const Rd& r, uint32_t type);
};

// A memory DC holding a copy of a record's bitmap; empty when it cannot be made.
struct DibDC {
  HDC Dc = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  // Old is set last, so it doubles as the sign of success, and an early return leaves the
  // destructor to free what was made. Build one in place, as MaskedBlt does with emplace: a copy
  // would free the same handles twice.
  explicit DibDC(const Dib& d) {
    void* bits = nullptr;
    Dc = CreateCompatibleDC(nullptr);
    Bmp = CreateDIBSection(Dc, d.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!Bmp || !bits) return;
    // The section is made from the same header as the record's bitmap, so rows, stride and row
    // order agree and the pixels can be copied as one block.
    std::memcpy(bits, d.Bits, static_cast<size_t>(d.Pb.Stride) * d.Pb.Height);
    Old = SelectObject(Dc, Bmp);
  }
  ~DibDC() {
    // The bitmap has to be out of the DC before it is deleted, and the DC goes last because
    // deselecting needs it.
    if (Old) SelectObject(Dc, Old);
    if (Bmp) DeleteObject(Bmp);
    DeleteDC(Dc);
  }
  bool Ok() const { return Old != nullptr; }
};

// Point kinds of a poly-draw record.
constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;

// Point kinds of a poly-draw record: a move, or runs of lines and of three
// Bézier points, each maybe closing its figure. False for any other sequence.
bool PolyDrawTypesValid(const uint8_t* types, uint32_t n) {
  for (uint32_t i = 0; i < n;) {
    const uint8_t t = types[i] & ~PT_CLOSEFIGURE;
    // A move must not carry the closing bit: 6 passes, while 7 falls through to the final else and
    // is refused.
    if (t == PT_MOVETO && types[i] == PT_MOVETO) {
      ++i;
    } else if (t == PT_LINETO) {
      ++i;
    } else if (t == PT_BEZIERTO) {
      if (i + 3 > n) return false;
      // The closing bit may stand on the last of the three points alone: 4, 4, 5 is a curve that
      // closes its figure, while 5, 4, 4 is refused.
      for (uint32_t k = 0; k < 3; ++k)
        if ((types[i + k] & ~PT_CLOSEFIGURE) != PT_BEZIERTO || (k < 2 && (types[i + k] & PT_CLOSEFIGURE))) return false;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The count is at 24, the points start at 28 and one kind byte for each point follows them. Sizes
// that do not fit are a Fault, but a bad sequence of kinds just puts the record on the skipped
// list, so the rest of the picture still loads.
void Player::PolyDraw(const Rd& r, bool small) {
  const uint32_t n = r.U32(24);
  const auto p = r.Points(28, n, small);
  const uint32_t offTypes = 28 + n * (small ? 4 : 8);
  r.Need(offTypes, n, "point count past the end of the record");
  const uint8_t* types = r.P + offTypes;
  if (!PolyDrawTypesValid(types, n)) {
    Skip(std::string(small ? "EMR_POLYDRAW16" : "EMR_POLYDRAW") + " (bad point types)");
    return;
  }
  if (!Dc) return;
  // Each run goes through the call that draws it; a closing point draws
  // back to where its figure began (or closes the figure inside a path).
  POINT start;
  // A figure may go on from where an earlier record left the position, without a move of its own,
  // so that position is the first candidate to close back to.
  GetCurrentPositionEx(Hdc, &start);
  for (uint32_t i = 0; i < n;) {
    const uint8_t t = types[i] & ~PT_CLOSEFIGURE;
    uint32_t len = t == PT_BEZIERTO ? 3 : 1;
    if (t == PT_MOVETO) {
      MoveToEx(Hdc, p[i].X, p[i].Y, nullptr);
      start = p[i];
    } else if (t == PT_LINETO) {
      // Lines up to the next other kind or closing point, in one call.
      while (i + len < n && types[i + len - 1] == PT_LINETO && (types[i + len] & ~PT_CLOSEFIGURE) == PT_LINETO) ++len;
      // For the kinds 6, 2, 2, 3, 4, 4, 4 the move is taken first, then the loop above grows len
      // to 3, covering 2, 2, 3 and stopping there because 3 closes. One call draws the three
      // lines, the figure is closed, and the next round draws the curve. Joining the lines in one
      // call lets the pen treat them as one polyline.
      PolylineTo(Hdc, &p[i], len);
    } else {
      PolyBezierTo(Hdc, &p[i], 3);
    }
    if (types[i + len - 1] & PT_CLOSEFIGURE) {
      // Outside a path no figure exists that could be closed, so the closing side is drawn as an
      // ordinary line.
      if (!Dc->Path.Open) LineTo(Hdc, start.X, start.Y);
      else CloseFigure(Hdc);
    }
    i += len;
  }
}

// Turns the record's characters into UTF-8 and its spacing array into one entry per byte, then
// hands both to ExtTextOut. The string and spacing ranges are checked before anything is skipped,
// so loading also finds a bad size in a record that will not be drawn.
void Player::Text(const Rd& r, bool wide) {
  const POINT ref = r.Pt(36);
  const uint32_t n = r.U32(44), offString = r.U32(48), options = r.U32(52);
  const RECT rcl = r.Rect(56);
  const uint32_t offDx = r.U32(72);
  r.Need(offString, static_cast<uint64_t>(n) * (wide ? 2 : 1), "character count past the end of the record");
  const bool pdy = (options & ETO_PDY) != 0;
  if (offDx) r.Need(offDx, static_cast<uint64_t>(n) * 4 * (pdy ? 2 : 1), "spacing array past the end of the record");
  // Glyph indexes number the shapes of one particular font and are not characters, so they cannot
  // be converted to text.
  if (options & ETO_GLYPH_INDEX) {
    Skip(std::string(wide ? "EMR_EXTTEXTOUTW" : "EMR_EXTTEXTOUTA") + " (glyph indexes)");
    return;
  }
  if (!Dc) return;
  std::string s;
  // For each 16-bit unit or byte of the source, the place in s where its UTF-8 begins. The second
  // half of a surrogate pair gets npos, as it has no place of its own.
  std::vector<size_t> firstByte;
  if (wide) {
    // Character by character, so that the spacing array follows the characters.
    for (uint32_t i = 0; i < n; ++i) {
      firstByte.push_back(s.size());
      uint32_t c = r.U16(offString + 2 * i);
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
        const uint32_t lo = r.U16(offString + 2 * i + 2);
        if (lo >= 0xDC00 && lo < 0xE000) {
          s += Utf16ToUtf8(r.P + offString + 2 * i, 2);
          firstByte.push_back(std::string::npos);
          ++i;
          continue;
        }
      }
      // A surrogate without its partner also lands here, and Utf16ToUtf8 turns it into U+FFFD.
      s += Utf16ToUtf8(r.P + offString + 2 * i, 1);
    }
  } else {
    LOGFONT lf;
    const HGDIOBJ f = GetCurrentObject(Hdc, OBJ_FONT);
    // The bytes carry no code page, so the character set of the selected font decides: 1251 for a
    // Russian font, otherwise 1252, also when no font can be read. The select record for the font
    // must therefore have been played before the text.
    const int cp = f && GetObject(f, sizeof lf, &lf) && lf.lfCharSet == RUSSIAN_CHARSET ? 1251 : 1252;
    for (uint32_t i = 0; i < n; ++i) {
      firstByte.push_back(s.size());
      s += CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(r.P + offString + i), 1), cp);
    }
  }
  std::vector<INT> dx;
  if (offDx) {
    const size_t per = pdy ? 2 : 1;
    // Advances sit at the first byte of their character and the other bytes get 0, because the
    // text is passed with its length in bytes. For "éa" with the spacing 7, 5, the bytes are two
    // for é and one for a, so dx becomes 7, 0, 5, plus one spare 0. With ETO_PDY an entry is a
    // pair, so the places are doubled.
    dx.assign(s.size() * per + per, 0);
    for (uint32_t i = 0; i < n; ++i) {
      if (firstByte[i] == std::string::npos) continue;
      for (size_t k = 0; k < per; ++k) dx[firstByte[i] * per + k] = r.I32(offDx + 4 * (i * per + k));
    }
  }
  // The rectangle is passed on just when an option uses it; otherwise the record's rectangle is
  // left out of the call.
  const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
  ExtTextOut(Hdc, ref.X, ref.Y, options, hasRect ? &rcl : nullptr, s.data(), static_cast<UINT>(s.size()),
             offDx ? dx.data() : nullptr);
}

void Player::Blt(const Rd& r, uint32_t type) {
  // These two records lay out the fields up to byte 67 in the same way and part ways after that,
  // which is why they share the first half of this branch.
  if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
    const bool stretch = type == EMR_STRETCHDIBITS;
    const int xd = r.I32(24), yd = r.I32(28), xs = r.I32(32), ys = r.I32(36), ws = r.I32(40), hs = r.I32(44);
    const Dib d = ReadDib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60));
    const UINT usage = r.U32(64);
    // Tested after ReadDib, so that a damaged bitmap is still a fault. Palettes are not played, so
    // indexes into one have no colours to stand for.
    if (usage != DIB_RGB_COLORS) {
      Skip(EmfRecordName(type) + " (palette indexes)");
      return;
    }
    if (!Dc) return;
    if (stretch) {
      StretchDIBits(Hdc, xd, yd, r.I32(72), r.I32(76), xs, ys, ws, hs, d.Bits, d.Bmi(), usage, r.U32(68));
    } else {
      const UINT start = r.U32(68), lines = r.U32(72);
      // The bitmap is known to hold Pb.Height rows; a larger count would have the call read beyond
      // them.
      if (lines > static_cast<UINT>(d.Pb.Height)) return;
      SetDIBitsToDevice(Hdc, xd, yd, static_cast<DWORD>(ws), static_cast<DWORD>(hs), xs, ys, start, lines, d.Bits,
                        d.Bmi(), usage);
    }
    return;
  }
  // BitBlt, StretchBlt, AlphaBlend, TransparentBlt: a destination, a source
  // rectangle in the source bitmap's rows (top first) and maybe no source.
  const int xd = r.I32(24), yd = r.I32(28), wd = r.I32(32), hd = r.I32(36);
  // One field with three meanings: a raster operation for the plain blits, the packed blend
  // function for an alpha blend, and the transparent colour for a transparent blit.
  const DWORD op = r.U32(40);
  const int xs = r.I32(44), ys = r.I32(48);
  const uint32_t offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
  const bool sized = type != EMR_BITBLT;
  // A BITBLT record has no source size of its own, so it takes the destination's; the other three
  // store it at 100 and 104.
  const int ws = sized ? r.I32(100) : wd, hs = sized ? r.I32(104) : hd;
  // Without a source, a plain blit can still paint with the brush or a constant, which PatBlt
  // does. The alpha and transparent kinds are meaningless without a bitmap, hence the fault.
  if (cbBmi == 0) {
    if (type != EMR_BITBLT && type != EMR_STRETCHBLT) throw Fault{"bitmap missing"};
    if (Dc) PatBlt(Hdc, xd, yd, wd, hd, op);
    return;
  }
  const Dib d = ReadDib(r, offBmi, cbBmi, offBits, cbBits);
  if (r.U32(80) != DIB_RGB_COLORS) {
    Skip(EmfRecordName(type) + " (palette indexes)");
    return;
  }
  if (!Dc) return;
  if (type == EMR_BITBLT || type == EMR_STRETCHBLT) {
    // The low 24 bits hold the raster operation; the top byte carries flags that do not concern
    // the pixels.
    Dc->DibBlt(xd, yd, wd, hd, d.Pb, xs, ys, ws, hs, op & 0x00FFFFFF);
    return;
  }
  // A source DC over a copy of the bitmap.
  void* bits = nullptr;
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(mem, d.Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    std::memcpy(bits, d.Bits, static_cast<size_t>(d.Pb.Stride) * d.Pb.Height);
    HGDIOBJ old = SelectObject(mem, bmp);
    if (type == EMR_ALPHABLEND) {
      // The four bytes are unpacked from the lowest up: 0x01FF0000 gives operation 0, flags 0,
      // constant alpha 255 and alpha format 1.
      BLENDFUNCTION bf;
      bf.BlendOp = static_cast<BYTE>(op & 0xFF);
      bf.BlendFlags = static_cast<BYTE>((op >> 8) & 0xFF);
      bf.SourceConstantAlpha = static_cast<BYTE>((op >> 16) & 0xFF);
      bf.AlphaFormat = static_cast<BYTE>((op >> 24) & 0xFF);
      AlphaBlend(Hdc, xd, yd, wd, hd, mem, xs, ys, ws, hs, bf);
    } else {
      TransparentBlt(Hdc, xd, yd, wd, hd, mem, xs, ys, ws, hs, op);
    }
    // Deselected first, because the bitmap is deleted next.
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
}

// MASKBLT and PLGBLT: a source bitmap (optional for a mask blit whose
// operation needs none) and an optional monochrome mask.
void Player::MaskedBlt(const Rd& r, uint32_t type) {
  const bool plg = type == EMR_PLGBLT;
  // The block of source and mask fields is laid out alike in both records and merely starts
  // elsewhere, so one base offset serves both. The size of the mask's header, at o + 36, is at
  // byte 116 for a mask blit and at byte 128 for a PLGBLT.
  const uint32_t o = plg ? 92 : 80;
  const uint32_t usage = r.U32(o), cbBmi = r.U32(o + 8), cbBmiMask = r.U32(o + 36);
  const int xm = r.I32(o + 20), ym = r.I32(o + 24);
  std::optional<Dib> src, mask;
  // A header size of 0 means that the bitmap is absent. That is allowed for a mask blit, whose
  // operation may need just the brush, but the other kind has nothing to draw without it. The size
  // of 0 is read in the same way for the mask below.
  if (cbBmi) src = ReadDib(r, r.U32(o + 4), cbBmi, r.U32(o + 12), r.U32(o + 16));
  else if (plg) throw Fault{"bitmap missing"};
  if (cbBmiMask) {
    mask = ReadDib(r, r.U32(o + 32), cbBmiMask, r.U32(o + 40), r.U32(o + 44));
    if (mask->Pb.BitCount != 1) throw Fault{"mask is not monochrome"};
  }
  if (src && usage != DIB_RGB_COLORS) {
    Skip(EmfRecordName(type) + " (palette indexes)");
    return;
  }
  if (!Dc) return;
  if (!plg) {
    const int xd = r.I32(24), yd = r.I32(28), wd = r.I32(32), hd = r.I32(36);
    const DWORD rop = r.U32(40);
    std::optional<DibDC> s;
    if (src) s.emplace(*src);
    // If the copy of the source cannot be made, the record draws nothing, instead of running the
    // operation without its source.
    if (s && !s->Ok()) return;
    HBITMAP m = nullptr;
    if (mask) {
      void* bits = nullptr;
      m = CreateDIBSection(nullptr, mask->Bmi(), DIB_RGB_COLORS, &bits, nullptr, 0);
      if (!m || !bits) {
        if (m) DeleteObject(m);
        return;
      }
      std::memcpy(bits, mask->Bits, static_cast<size_t>(mask->Pb.Stride) * mask->Pb.Height);
    }
    // A null source DC or mask stands for one that the record lacks. The source DC itself is freed
    // by s when this block ends.
    MaskBlt(Hdc, xd, yd, wd, hd, s ? s->Dc : nullptr, r.I32(44), r.I32(48), m, xm, ym, rop);
    if (m) DeleteObject(m);
    return;
  }
  // The source rectangle onto the parallelogram of three corners (top left,
  // top right, bottom left): each target pixel whose centre lies inside
  // takes the source pixel it comes from, where the mask has a 1.
  gdi::PixelBuffer* t = Dc->Target();
  const int xs = r.I32(48), ys = r.I32(52), ws = r.I32(56), hs = r.I32(60);
  if (!t || ws <= 0 || hs <= 0) return;
  double c[3][2];
  for (int k = 0; k < 3; ++k) {
    const POINT p = r.Pt(24 + 8 * k);
    // This loop writes to the bitmap directly, so the device origin that the drawing calls would
    // apply has to be added by hand. In PlayRows that origin is what moves the picture's rows onto
    // the band.
    Dc->ToDevice(p.X, p.Y, c[k][0], c[k][1]);
    c[k][0] += Dc->DeviceOrigin.X;
    c[k][1] += Dc->DeviceOrigin.Y;
  }
  const double ux = c[1][0] - c[0][0], uy = c[1][1] - c[0][1], vx = c[2][0] - c[0][0], vy = c[2][1] - c[0][1];
  // Twice the signed area of the triangle of corners. When it is next to nothing the corners lie
  // on one line, no pixel can be traced back to a source pixel, and the divisions below would
  // fail.
  const double det = ux * vy - uy * vx;
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) return;
  const gdi::Region& clip = Dc->DrawClip();
  const RECT cb = clip.Box();
  // The box of the four corners, within the clip and the target.
  double lo[2] = {c[0][0], c[0][1]}, hi[2] = {c[0][0], c[0][1]};
  for (int a = 0; a < 2; ++a)
    for (double e : {c[1][a], c[2][a], c[1][a] + c[2][a] - c[0][a]}) {
      lo[a] = std::min(lo[a], e);
      hi[a] = std::max(hi[a], e);
    }
  // The right and bottom limits are raised to at least the left and top ones. A clip wholly
  // outside the bitmap then gives an empty range and no pixels, and std::clamp gets its bounds in
  // the order it requires.
  const int cl = std::max(cb.Left, 0), cr = std::max(cl, std::min(cb.Right, t->Width));
  const int ct = std::max(cb.Top, 0), cbm = std::max(ct, std::min(cb.Bottom, t->Height));
  // Clamped while still a double, because converting a value outside the range of int is
  // undefined.
  auto within = [](double v, int a, int z) { return static_cast<int>(std::clamp(v, double(a), double(z))); };
  const int x0 = within(std::floor(lo[0]), cl, cr), x1 = within(std::ceil(hi[0]), cl, cr);
  const int y0 = within(std::floor(lo[1]), ct, cbm), y1 = within(std::ceil(hi[1]), ct, cbm);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double px = x + 0.5 - c[0][0], py = y + 0.5 - c[0][1];
      // Solves the pixel's place as u along the top edge plus v along the left edge. With edges
      // (4, 0) and (0, 2) from corner (0, 0), det is 8; pixel (1, 1) has its centre at 1.5, 1.5,
      // so u = 3 / 8 = 0.375 and v = 6 / 8 = 0.75. An 8 by 8 source is then read at xs + 3, ys +
      // 6.
      const double u = (px * vy - py * vx) / det, v = (ux * py - uy * px) / det;
      // 1 is left out so that u * ws stays below ws, and the last column or row of the source
      // rectangle is not overrun. Clip.Contains is needed besides the box, as a clip region need
      // not be a rectangle.
      if (u < 0 || u >= 1 || v < 0 || v >= 1 || !clip.Contains(x, y)) continue;
      // Worked out in 64 bits, since the record's xs and ys can be near the limits of an int.
      const int64_t sx = xs + static_cast<int64_t>(u * ws), sy = ys + static_cast<int64_t>(v * hs);
      if (sx < 0 || sy < 0 || sx >= src->Pb.Width || sy >= src->Pb.Height) continue;
      if (mask) {
        // The mask is laid over the source rectangle with its point (xm, ym) on the source's (xs,
        // ys). Source pixels beyond the edges of the mask are drawn.
        const int64_t mx = xm + sx - xs, my = ym + sy - ys;
        if (mx >= 0 && my >= 0 && mx < mask->Pb.Width && my < mask->Pb.Height) {
          // The mask pixel goes through the mask's own colours: black holds the source pixel back
          // and any other colour lets it through.
          const COLORREF bit = gdi::DecodePixel(mask->Pb, gdi::ReadPixel(mask->Pb, static_cast<int>(mx), static_cast<int>(my)));
          if ((bit & 0xFFFFFF) == 0) continue;
        }
      }
      // Source and target may have different pixel formats, so the pixel goes by way of a plain
      // colour and is encoded again for the target.
      const COLORREF col = gdi::DecodePixel(src->Pb, gdi::ReadPixel(src->Pb, static_cast<int>(sx), static_cast<int>(sy)));
      gdi::WritePixel(*t, x, y, gdi::EncodeColor(*t, col));
    }
}

void Player::Step(const Record& rec) {
  // The reader covers just this record, so an offset that points into a neighbouring record is a
  // fault.
  Rd r{Pic.Bytes.data() + rec.Offset, rec.Size};
  const uint32_t t = rec.Type;
  const bool play = Dc != nullptr;
  // Shared by the plain point records: the count at 24, after the record's bounding box, and the
  // points from 28 on.
  auto pts = [&](bool small) { return r.Points(28, r.U32(24), small); };
  // Poly-poly records: counts, then the points.
  auto polyPoly = [&](bool small, std::vector<DWORD>& counts) {
    const uint32_t polys = r.U32(24), total = r.U32(28);
    r.Need(32, static_cast<uint64_t>(polys) * 4, "polygon count past the end of the record");
    counts.resize(polys);
    // Summed in 64 bits and compared with the record's total, because the drawing calls walk
    // through the points by these counts and would run past the array if they promised more.
    // Counts of 3 and 4 need a total of 7, and the points then start at 32 + 8 = 40.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < polys; ++i) sum += counts[i] = r.U32(32 + 4 * i);
    if (sum != total) throw Fault{"point counts do not add up"};
    return r.Points(32 + 4 * polys, total, small);
  };
  switch (t) {
    case EMR_HEADER:
    case EMR_EOF: return;
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16:
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16: {
      const auto p = pts(t == EMR_POLYBEZIER16 || t == EMR_POLYBEZIERTO16);
      if (!play) return;
      if (t == EMR_POLYBEZIER || t == EMR_POLYBEZIER16) PolyBezier(Hdc, p.data(), static_cast<DWORD>(p.size()));
      else PolyBezierTo(Hdc, p.data(), static_cast<DWORD>(p.size()));
      return;
    }
    case EMR_POLYGON:
    case EMR_POLYGON16:
    case EMR_POLYLINE:
    case EMR_POLYLINE16:
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: {
      const auto p = pts(t == EMR_POLYGON16 || t == EMR_POLYLINE16 || t == EMR_POLYLINETO16);
      if (!play || p.empty()) return;
      if (t == EMR_POLYGON || t == EMR_POLYGON16) Polygon(Hdc, p.data(), static_cast<int>(p.size()));
      else if (t == EMR_POLYLINE || t == EMR_POLYLINE16) Polyline(Hdc, p.data(), static_cast<int>(p.size()));
      else PolylineTo(Hdc, p.data(), static_cast<DWORD>(p.size()));
      return;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16: {
      std::vector<DWORD> counts;
      const auto p = polyPoly(t == EMR_POLYPOLYLINE16 || t == EMR_POLYPOLYGON16, counts);
      if (!play || counts.empty()) return;
      if (t == EMR_POLYPOLYLINE || t == EMR_POLYPOLYLINE16) {
        PolyPolyline(Hdc, p.data(), counts.data(), static_cast<DWORD>(counts.size()));
      } else {
        // PolyPolygon takes its counts as int where PolyPolyline takes DWORD, hence the copy.
        std::vector<INT> ic(counts.begin(), counts.end());
        PolyPolygon(Hdc, p.data(), ic.data(), static_cast<int>(ic.size()));
      }
      return;
    }
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
    case EMR_SETBRUSHORGEX:
    case EMR_MOVETOEX:
    case EMR_LINETO: {
      // These seven records share one layout, two 32-bit numbers at 8, whether they mean a point
      // or a size.
      const POINT p = r.Pt(8);
      if (!play) return;
      if (t == EMR_SETWINDOWEXTEX) SetWindowExtEx(Hdc, p.X, p.Y, nullptr);
      else if (t == EMR_SETWINDOWORGEX) SetWindowOrgEx(Hdc, p.X, p.Y, nullptr);
      else if (t == EMR_SETVIEWPORTEXTEX) SetViewportExtEx(Hdc, p.X, p.Y, nullptr);
      else if (t == EMR_SETVIEWPORTORGEX) SetViewportOrgEx(Hdc, p.X, p.Y, nullptr);
      else if (t == EMR_SETBRUSHORGEX) SetBrushOrgEx(Hdc, p.X, p.Y, nullptr);
      else if (t == EMR_MOVETOEX) MoveToEx(Hdc, p.X, p.Y, nullptr);
      else LineTo(Hdc, p.X, p.Y);
      return;
    }
    case EMR_SETPIXELV: {
      const POINT p = r.Pt(8);
      const COLORREF c = r.U32(16);
      if (play) SetPixelV(Hdc, p.X, p.Y, c);
      return;
    }
    case EMR_SETMAPMODE:
    case EMR_SETBKMODE:
    case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2:
    case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTALIGN:
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
    case EMR_SETARCDIRECTION:
    case EMR_SETMITERLIMIT: {
      const uint32_t v = r.U32(8);
      if (!play) return;
      switch (t) {
        case EMR_SETMAPMODE: SetMapMode(Hdc, static_cast<int>(v)); break;
        case EMR_SETBKMODE: SetBkMode(Hdc, static_cast<int>(v)); break;
        case EMR_SETPOLYFILLMODE: SetPolyFillMode(Hdc, static_cast<int>(v)); break;
        case EMR_SETROP2: SetROP2(Hdc, static_cast<int>(v)); break;
        case EMR_SETSTRETCHBLTMODE: SetStretchBltMode(Hdc, static_cast<int>(v)); break;
        case EMR_SETTEXTALIGN: SetTextAlign(Hdc, v); break;
        // The top byte of a COLORREF can mark a palette form of the colour. Clearing it leaves
        // plain red, green and blue, as palettes are not played; the pens and brushes below do the
        // same.
        case EMR_SETTEXTCOLOR: SetTextColor(Hdc, v & 0x00FFFFFF); break;
        case EMR_SETBKCOLOR: SetBkColor(Hdc, v & 0x00FFFFFF); break;
        case EMR_SETARCDIRECTION: SetArcDirection(Hdc, static_cast<int>(v)); break;
        default: {
          // Written as a float by most writers, as an integer by some.
          const float f = r.F32(8);
          SetMiterLimit(Hdc, f >= 1 && f < 1e6f ? f : static_cast<FLOAT>(v), nullptr);
          break;
        }
      }
      return;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      const int xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (!play) return;
      if (t == EMR_SCALEVIEWPORTEXTEX) ScaleViewportExtEx(Hdc, xn, xd, yn, yd, nullptr);
      else ScaleWindowExtEx(Hdc, xn, xd, yn, yd, nullptr);
      return;
    }
    case EMR_SAVEDC:
      if (play) {
        SaveDC(Hdc);
        ++Depth;
      }
      return;
    case EMR_RESTOREDC: {
      const int rel = r.I32(8);
      if (!play) return;
      // Restores by a positive level are passed over, as are those that reach past the picture's
      // own saves. With Depth 2, a restore of -1 leaves 1, while -3 does nothing, since it would
      // undo the caller's state saved by Play.
      if (rel < 0 && -rel <= Depth) {
        RestoreDC(Hdc, rel);
        Depth += rel;
      }
      return;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      const XFORM x = r.Xform(8);
      const uint32_t mode = t == EMR_MODIFYWORLDTRANSFORM ? r.U32(32) : 0;
      if (!play) return;
      if (t == EMR_SETWORLDTRANSFORM) SetWorldTransform(Hdc, &x);
      else ModifyWorldTransform(Hdc, &x, mode);
      return;
    }
    case EMR_SELECTOBJECT: {
      const uint32_t ih = Index(r, 8, true);
      // An entry that is empty keeps the object selected before it.
      if (play && Object(ih)) SelectObject(Hdc, Object(ih));
      return;
    }
    case EMR_DELETEOBJECT: {
      const uint32_t ih = Index(r, 8, false);
      if (play) Put(ih, nullptr);
      return;
    }
    case EMR_CREATEPEN: {
      const uint32_t ih = Index(r, 8, false);
      LOGPEN lp;
      lp.lopnStyle = r.U32(12);
      lp.lopnWidth = POINT(r.I32(16), r.I32(20));
      lp.lopnColor = r.U32(24) & 0x00FFFFFF;
      if (play) Put(ih, CreatePenIndirect(&lp));
      return;
    }
    case EMR_EXTCREATEPEN: {
      const uint32_t ih = Index(r, 8, false);
      const uint32_t style = r.U32(28), width = r.U32(32);
      LOGBRUSH lb;
      lb.lbStyle = r.U32(36);
      lb.lbColor = r.U32(40) & 0x00FFFFFF;
      lb.lbHatch = r.U32(44);
      const uint32_t n = r.U32(48);
      // The count is tested against the record before styles is sized by it.
      r.Need(52, static_cast<uint64_t>(n) * 4, "style entry count past the end of the record");
      // Brush kinds other than solid, hatched and null need a bitmap, which is not read here, so
      // they fall back to a solid brush in lbColor.
      if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_HATCHED && lb.lbStyle != BS_NULL) lb.lbStyle = BS_SOLID;
      if (!play) return;
      std::vector<DWORD> styles(n);
      for (uint32_t i = 0; i < n; ++i) styles[i] = r.U32(52 + 4 * i);
      HPEN pen = ExtCreatePen(style, width, &lb, n, n ? styles.data() : nullptr);
      // A combination that ExtCreatePen refuses still gets a solid pen of the same colour, so that
      // the lines appear. The width is held to 2^20, which keeps the cast to int positive.
      if (!pen) pen = CreatePen(PS_SOLID, static_cast<int>(std::min<uint32_t>(width, 1 << 20)), lb.lbColor);
      Put(ih, pen);
      return;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      const uint32_t ih = Index(r, 8, false);
      LOGBRUSH lb;
      lb.lbStyle = r.U32(12);
      lb.lbColor = r.U32(16) & 0x00FFFFFF;
      lb.lbHatch = r.U32(20);
      if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_HATCHED && lb.lbStyle != BS_NULL) lb.lbStyle = BS_SOLID;
      if (play) Put(ih, CreateBrushIndirect(&lb));
      return;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
      const uint32_t ih = Index(r, 8, false);
      const uint32_t usage = r.U32(12);
      const Dib d = ReadDib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28));
      if (!play) return;
      // A packed DIB: the header and colours, then the rows.
      const uint32_t cbBmi = r.U32(20);
      // Cut back to cbBmi because ReadDib padded Info with zeros. In a packed bitmap the pixel
      // rows must follow the colours directly, and the padding would push them out of place.
      std::vector<uint8_t> packed(d.Info.begin(), d.Info.begin() + cbBmi);
      packed.insert(packed.end(), d.Bits, d.Bits + static_cast<size_t>(d.Pb.Stride) * d.Pb.Height);
      HBRUSH b = CreateDIBPatternBrushPt(packed.data(), usage == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS);
      // A black brush takes the place of one that cannot be made. With an empty entry, a later
      // select would leave the previous brush in use.
      Put(ih, b ? b : CreateSolidBrush(0));
      return;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      const uint32_t ih = Index(r, 8, false);
      // Covers five 4-byte numbers, eight single bytes and a name of 32 two-byte units: 20 + 8 +
      // 64 = 92. The direct reads from r.P below rely on this check.
      r.Need(12, 92, "font description too short");
      if (!play) return;
      LOGFONT lf;
      lf.lfHeight = r.I32(12);
      lf.lfWidth = r.I32(16);
      lf.lfEscapement = r.I32(20);
      lf.lfOrientation = r.I32(24);
      lf.lfWeight = r.I32(28);
      lf.lfItalic = r.P[32];
      lf.lfUnderline = r.P[33];
      lf.lfStrikeOut = r.P[34];
      lf.lfCharSet = r.P[35];
      lf.lfOutPrecision = r.P[36];
      lf.lfClipPrecision = r.P[37];
      lf.lfQuality = r.P[38];
      lf.lfPitchAndFamily = r.P[39];
      // The name may fill all 32 units without a closing zero, so the count stops at 32 as well as
      // at a zero.
      size_t len = 0;
      while (len < 32 && r.U16(40 + 2 * static_cast<uint32_t>(len))) ++len;
      const std::string face = Utf16ToUtf8(r.P + 40, len);
      std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
      Put(ih, CreateFontIndirect(&lf));
      return;
    }
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
      const RECT b = r.Rect(8);
      if (!play) return;
      if (t == EMR_ELLIPSE) Ellipse(Hdc, b.Left, b.Top, b.Right, b.Bottom);
      else if (t == EMR_RECTANGLE) Rectangle(Hdc, b.Left, b.Top, b.Right, b.Bottom);
      else if (t == EMR_INTERSECTCLIPRECT) IntersectClipRect(Hdc, b.Left, b.Top, b.Right, b.Bottom);
      else ExcludeClipRect(Hdc, b.Left, b.Top, b.Right, b.Bottom);
      return;
    }
    case EMR_ROUNDRECT: {
      const RECT b = r.Rect(8);
      const POINT c = r.Pt(24);
      if (play) RoundRect(Hdc, b.Left, b.Top, b.Right, b.Bottom, c.X, c.Y);
      return;
    }
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE: {
      const RECT b = r.Rect(8);
      const POINT s = r.Pt(24), e = r.Pt(32);
      if (!play) return;
      // ArcShape's number for the kind: 0 arc, 1 arc drawn on from the current position, 2 chord,
      // 3 pie. The points s and e set the two rays where the curve begins and ends.
      const int kind = t == EMR_ARC ? 0 : t == EMR_ARCTO ? 1 : t == EMR_CHORD ? 2 : 3;
      Dc->ArcShape(kind, b.Left, b.Top, b.Right, b.Bottom, s.X, s.Y, e.X, e.Y);
      return;
    }
    case EMR_EXTFLOODFILL: {
      const POINT p = r.Pt(8);
      const COLORREF c = r.U32(16);
      const UINT mode = r.U32(20);
      if (play) ExtFloodFill(Hdc, p.X, p.Y, c, mode);
      return;
    }
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_FLATTENPATH:
    case EMR_ABORTPATH:
    case EMR_SELECTCLIPPATH: {
      // The mode is read for the clip record alone; the other path records may end after their
      // 8-byte head, and reading it there would reject them.
      const int mode = t == EMR_SELECTCLIPPATH ? r.I32(8) : 0;
      if (!play) return;
      static const std::pair<uint32_t, gdi::PathOp> ops[] = {
          {EMR_BEGINPATH, gdi::PathOp::Begin},   {EMR_ENDPATH, gdi::PathOp::End},
          {EMR_CLOSEFIGURE, gdi::PathOp::CloseFigure}, {EMR_FILLPATH, gdi::PathOp::Fill},
          {EMR_STROKEANDFILLPATH, gdi::PathOp::StrokeAndFill}, {EMR_STROKEPATH, gdi::PathOp::Stroke},
          {EMR_FLATTENPATH, gdi::PathOp::Flatten}, {EMR_ABORTPATH, gdi::PathOp::Abort},
          {EMR_SELECTCLIPPATH, gdi::PathOp::SelectClip}};
      for (const auto& [rt, op] : ops)
        if (rt == t) Dc->PathCall(op, mode);
      // The path may reach beyond the caller's clip, depending on the mode, so the original clip
      // is applied again.
      if (t == EMR_SELECTCLIPPATH) KeepClip();
      return;
    }
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
    case EMR_INVERTRGN: {
      const uint32_t cb = r.U32(24);
      const bool fill = t == EMR_FILLRGN;
      // A fill record has its brush index at 28 and so its region starts at 32; the other two have
      // no brush and start the region at 28.
      const uint32_t ih = fill ? Index(r, 28, true) : 0;
      const gdi::Region rgn = ReadRegion(r, fill ? 32 : 28, cb);
      if (!play) return;
      if (fill) {
        // Three ways to paint one region: a fill uses the named brush and ignores the current
        // drawing mode, a paint uses the selected brush with that mode, and an invert uses no
        // brush at all. An index whose entry is empty or is not a brush draws nothing.
        if (auto b = gdi::Lookup<gdi::GdiBrush>(Object(ih))) Dc->FillRegion(rgn, b, R2_COPYPEN);
      } else if (t == EMR_PAINTRGN) {
        Dc->FillRegion(rgn, Dc->S.BrushObj, Dc->S.Rop2);
      } else {
        Dc->FillRegion(rgn, nullptr, R2_NOT);
      }
      return;
    }
    case EMR_FRAMERGN: {
      const uint32_t cb = r.U32(24);
      const uint32_t ih = Index(r, 28, true);
      const int w = r.I32(32), h = r.I32(36);
      const gdi::Region rgn = ReadRegion(r, 40, cb);
      if (!play) return;
      // FrameRgn wants a region handle, so an empty region is registered and its contents are
      // replaced by the one decoded.
      HRGN hr = CreateRectRgn(0, 0, 0, 0);
      if (auto g = gdi::Lookup<gdi::GdiRegion>(hr)) g->Rgn = rgn;
      if (Object(ih)) FrameRgn(Hdc, hr, static_cast<HBRUSH>(Object(ih)), w, h);
      DeleteObject(hr);
      return;
    }
    case EMR_ANGLEARC: {
      const POINT c = r.Pt(8);
      const uint32_t radius = r.U32(16);
      const float start = r.F32(20), sweep = r.F32(24);
      // An arc reaching past 28-bit coordinates is dropped, as any such primitive.
      constexpr int kMax = 1 << 27;
      if (!play || radius > static_cast<uint32_t>(kMax) || std::abs(c.X) > kMax || std::abs(c.Y) > kMax ||
          std::fabs(start) > 1e6f || std::fabs(sweep) > 1e6f)
        return;
      // A line from the current position to the arc's start, then the arc
      // in the sweep's direction; the position ends where the arc does.
      const int rr = static_cast<int>(radius);
      // The rays end 2^20 units from the centre, so rounding their ends to whole units hardly
      // turns them, even for an arc of a few pixels. The y part is subtracted because angles run
      // counterclockwise while y grows downward: 90 degrees points straight up.
      const double k = M_PI / 180, far = 1 << 20;
      auto ray = [&](double deg) {
        return POINT(c.X + static_cast<int>(std::lround(far * std::cos(deg * k))),
                     c.Y - static_cast<int>(std::lround(far * std::sin(deg * k))));
      };
      const int dir = SetArcDirection(Hdc, sweep < 0 ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
      // A sweep of 450 takes two rounds: the first draws 360 with both rays the same, the second
      // draws the 90 left over. At most four rounds are made.
      double from = start, left = sweep;
      int turns = 0;
      do {
        // Whole turns one at a time (the same ray twice is a whole ellipse),
        // then what is left.
        const double step = std::fabs(left) > 360 ? std::copysign(360.0, left) : left;
        const POINT a = ray(from), b = std::fabs(step) == 360 ? a : ray(from + step);
        // With no sweep, both rays would coincide and ArcTo would draw the whole ellipse, so only
        // the line to the arc's starting point is drawn.
        if (step == 0)
          LineTo(Hdc, c.X + static_cast<int>(std::lround(rr * std::cos(from * k))),
                 c.Y - static_cast<int>(std::lround(rr * std::sin(from * k))));
        else
          ArcTo(Hdc, c.X - rr, c.Y - rr, c.X + rr, c.Y + rr, a.X, a.Y, b.X, b.Y);
        from += step;
        left -= step;
      } while (left != 0 && ++turns < 4);
      // The direction was borrowed for this arc; later arc records need the one that the picture
      // had set.
      SetArcDirection(Hdc, dir);
      return;
    }
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: PolyDraw(r, t == EMR_POLYDRAW16); return;
    case EMR_MASKBLT:
    case EMR_PLGBLT: MaskedBlt(r, t); return;
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t cb = r.U32(8);
      const int mode = r.I32(12);
      if (mode < RGN_AND || mode > RGN_COPY) throw Fault{"unknown clip mode"};
      std::optional<gdi::Region> rgn;
      if (cb) rgn = ReadRegion(r, 16, cb);
      else if (mode != RGN_COPY) throw Fault{"clip region missing"};
      if (!play) return;
      if (!rgn) {
        // KeepClip below then puts the caller's clip back, so removing the clip means going back
        // to the area that Play was given.
        Dc->S.Clip.reset();
      } else {
        const gdi::Region dev = DeviceRegion(*rgn);
        if (mode == RGN_COPY || !Dc->S.Clip) {
          // A copy replaces the clip, and an intersection where no clip is set leaves the new
          // region as it is.
          Dc->S.Clip = mode == RGN_COPY || mode == RGN_AND ? dev
                       : OrigClip ? gdi::Region::Combine(*OrigClip, dev, mode)
                                  : dev;
        } else {
          Dc->S.Clip = gdi::Region::Combine(*Dc->S.Clip, dev, mode);
        }
      }
      KeepClip();
      return;
    }
    case EMR_OFFSETCLIPRGN: {
      const POINT p = r.Pt(8);
      if (!play || !Dc->S.Clip) return;
      // The offset is a distance, so it is measured between two mapped points and the mapping's
      // own shift cancels out. At a scale of 2 with the origin at 10, 0 maps to 10 and 5 maps to
      // 20, so an offset of 5 moves the clip by 10.
      double x0, y0, x1, y1;
      Dc->ToDevice(0, 0, x0, y0);
      Dc->ToDevice(p.X, p.Y, x1, y1);
      Dc->S.Clip->Offset(static_cast<int>(std::clamp(std::lround(x1 - x0), -(1L << 27), 1L << 27)),
                         static_cast<int>(std::clamp(std::lround(y1 - y0), -(1L << 27), 1L << 27)));
      KeepClip();
      return;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: Blt(r, t); return;
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA: Text(r, t == EMR_EXTTEXTOUTW); return;
    case EMR_GRADIENTFILL: {
      const uint32_t nv = r.U32(24), nm = r.U32(28), mode = r.U32(32);
      if (mode > GRADIENT_FILL_TRIANGLE) throw Fault{"unknown gradient mode"};
      // A triangle names three vertices and a rectangle two, at 4 bytes each. Two vertices and one
      // rectangle need 32 + 8 = 40 bytes from 36 on, and the mesh then starts at 68.
      const uint64_t meshSize = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
      r.Need(36, static_cast<uint64_t>(nv) * 16 + nm * meshSize, "vertex or mesh count past the end of the record");
      if (!play) return;
      std::vector<TRIVERTEX> v(nv);
      for (uint32_t i = 0; i < nv; ++i) {
        const uint32_t o = 36 + 16 * i;
        v[i].x = r.I32(o);
        v[i].y = r.I32(o + 4);
        v[i].Red = r.U16(o + 8);
        v[i].Green = r.U16(o + 10);
        v[i].Blue = r.U16(o + 12);
        v[i].Alpha = r.U16(o + 14);
      }
      std::vector<ULONG> mesh(nm * (meshSize / 4));
      for (size_t i = 0; i < mesh.size(); ++i) mesh[i] = r.U32(static_cast<uint32_t>(36 + 16 * nv + 4 * i));
      GradientFill(Hdc, v.data(), nv, mesh.data(), nm, mode);
      return;
    }
    case EMR_GDICOMMENT: {
      const uint32_t cb = r.U32(8);
      r.Need(12, cb, "comment size past the end of the record");
      // Comments that hold EMF+ data are listed under a name of their own. The size is tested
      // first, so the four bytes compared belong to the comment.
      Skip(cb >= 4 && r.U32(12) == 0x2B464D45u ? "EMR_GDICOMMENT (EMF+)" : "EMR_GDICOMMENT");
      return;
    }
    case EMR_SELECTPALETTE:
    case EMR_CREATEPALETTE:
    case EMR_SETPALETTEENTRIES:
    case EMR_RESIZEPALETTE:
    case EMR_REALIZEPALETTE:
    // Record types with no case above also end here, so an unknown or unsupported record is listed
    // by name and does not stop the picture from loading.
    default: Skip(EmfRecordName(t)); return;
  }
}

// Whether every pixel a record of this type paints is written by the shape
// painters (lines, curves, filled shapes, paths and regions), which give a
// picture kept opaque its alpha as they write; bitmaps, text and gradients
// are written by other code.
bool PaintedAsShape(uint32_t type) {
  // False for records that paint nothing as well, so PlayRows asks it together with PaintsPixels.
  // A new painting record must be entered in one of the two lists; otherwise PlayRows takes it for
  // one that just sets state.
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_SETPIXELV: case EMR_ANGLEARC: case EMR_ELLIPSE:
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_EXTFLOODFILL:
    case EMR_LINETO: case EMR_ARCTO: case EMR_POLYDRAW: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: case EMR_POLYDRAW16: return true;
    default: return false;
  }
}

int64_t Area(const RECTL& r) { return (static_cast<int64_t>(r.Right) - r.Left) * (static_cast<int64_t>(r.Bottom) - r.Top); }

}  // namespace gdimetaplay_cpp

using namespace gdimetaplay_cpp;

std::string EmfRecordName(uint32_t type) {
  // A gap in the table falls through to the switch, so number 69 is named "record type 69".
  if (type < std::size(kNames) && kNames[type]) return kNames[type];
  switch (type) {
    case EMR_ALPHABLEND: return "EMR_ALPHABLEND";
    case EMR_SETLAYOUT: return "EMR_SETLAYOUT";
    case EMR_TRANSPARENTBLT: return "EMR_TRANSPARENTBLT";
    case EMR_GRADIENTFILL: return "EMR_GRADIENTFILL";
    default: return "record type " + std::to_string(type);
  }
}

// chars counts 16-bit units, not characters, and the units are put together from bytes, so p need
// not be aligned.
std::string Utf16ToUtf8(const uint8_t* p, size_t chars) {
  std::string out;
  for (size_t i = 0; i < chars; ++i) {
    uint32_t c = p[2 * i] | (p[2 * i + 1] << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < chars) {
      const uint32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is
        // used up with the first.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    // Still a surrogate means that no partner was found; it becomes the replacement character, as
    // UTF-8 has no form for half a pair.
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  const gdi_text::Chars ch = gdi_text::Decode(s.data(), static_cast<int32_t>(s.size()));
  for (uint32_t c : ch.Code) {
    if (c >= 0x10000) {
      // The reverse of the joining in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper
      // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

RECT EmfPicture::FramePixels() const {
  // Hundredths of a millimetre -> reference pixels, by the micrometre size
  // when the header has it (exact at 96 dpi).
  const double px = Micrometers.cx > 0 ? Device.cx * 10.0 / Micrometers.cx : Device.cx / (Millimeters.cx * 100.0);
  const double py = Micrometers.cy > 0 ? Device.cy * 10.0 / Micrometers.cy : Device.cy / (Millimeters.cy * 100.0);
  // The limit of 1e9 keeps the cast defined and also lets Play subtract one edge from another, at
  // most 2e9, within an int.
  auto r = [](double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), -1e9, 1e9)); };
  return RECT(r(Frame.Left * px), r(Frame.Top * py), r(Frame.Right * px), r(Frame.Bottom * py));
}

// Runs the record through the same Step as loading, as the single record of a picture with no DC.
// The size field inside the record is not compared with size, and a record under 4 bytes is
// reported as a fault because its type cannot be read. handles sets the limit for object indexes.
std::string RecordFault(const uint8_t* rec, uint32_t size, uint32_t handles) {
  EmfPicture pic;
  pic.Bytes.assign(rec, rec + size);
  pic.Handles = handles;
  Player check(pic, nullptr, nullptr, nullptr);
  try {
    check.Step(Record{Rd{rec, size}.U32(0), 0, size});
  } catch (const Fault& f) {
    return f.What;
  }
  return std::string();
}

bool LooksLikeEmf(const uint8_t* d, size_t n) {
  // The length is tested first, so data shorter than 44 bytes, or none at all, is not touched.
  return n >= 44 && d[0] == 1 && d[1] == 0 && d[2] == 0 && d[3] == 0 && std::memcmp(d + 40, " EMF", 4) == 0;
}

std::shared_ptr<EmfPicture> LoadEmf(std::vector<uint8_t> bytes) {
  auto pic = std::make_shared<EmfPicture>();
  pic->Bytes = std::move(bytes);
  // Taken after the move, so it points into the picture's own copy. Bytes must not change size
  // from here on, as d and the reader h depend on it.
  const uint8_t* d = pic->Bytes.data();
  const size_t n = pic->Bytes.size();
  auto fail = [](const std::string& what) { throw EInvalidGraphic("Invalid enhanced metafile: " + what); };
  if (!LooksLikeEmf(d, n)) fail("no EMF header");
  Rd h{d, static_cast<uint32_t>(std::min<size_t>(n, 0xFFFFFFFFu))};
  const uint32_t hsize = h.U32(4);
  // 88 bytes is where the last field read from every header ends, the device height in millimetres
  // at 84.
  if (hsize < 88 || hsize % 4 || hsize > n) fail("header record size out of range");
  // Narrowed from the whole file to the header, so a description that lies outside the header
  // record is refused.
  h.N = hsize;
  try {
    pic->Bounds = h.Rect(8);
    pic->Frame = h.Rect(24);
    pic->Handles = h.U16(56);
    const uint32_t nDesc = h.U32(60), offDesc = h.U32(64);
    pic->Device = SIZE(h.I32(72), h.I32(76));
    pic->Millimeters = SIZE(h.I32(80), h.I32(84));
    // Just the longer header has this field; without it the size stays 0 and FramePixels works
    // from the millimetres.
    if (hsize >= 108) pic->Micrometers = SIZE(h.I32(100), h.I32(104));
    if (nDesc) {
      h.Need(offDesc, static_cast<uint64_t>(nDesc) * 2, "description past the end of the header");
      pic->Description = Utf16ToUtf8(d + offDesc, nDesc);
    }
  } catch (const Fault& f) {
    fail("header: " + f.What);
  }
  // A frame turned over both ways has a positive area, as -10 times -10 is 100, so the order of
  // left and right is tested too.
  if (Area(pic->Frame) <= 0 || pic->Frame.Right <= pic->Frame.Left) fail("the picture frame has no area");
  const int64_t fw = static_cast<int64_t>(pic->Frame.Right) - pic->Frame.Left;
  const int64_t fh = static_cast<int64_t>(pic->Frame.Bottom) - pic->Frame.Top;
  if (fw > INT32_MAX || fh > INT32_MAX) fail("the picture frame is out of range");
  if (pic->Handles == 0) fail("empty handle table");
  if (pic->Device.cx <= 0 || pic->Device.cy <= 0 || pic->Millimeters.cx <= 0 || pic->Millimeters.cy <= 0)
    fail("reference device without size");
  if (pic->Micrometers.cx < 0 || pic->Micrometers.cy < 0) pic->Micrometers = SIZE();
  pic->Records.push_back(Record{EMR_HEADER, 0, hsize});
  // Every record: its size, then its fields, decoded as playback decodes them.
  Player check(*pic, nullptr, nullptr, &pic->Skipped);
  size_t at = hsize;
  // The header counts as record 0 in messages, so the first record after it is 1.
  int index = 1;
  while (at < n) {
    auto bad = [&](const std::string& name, const std::string& what) {
      throw EInvalidGraphic(Format("Invalid enhanced metafile: record %d (%s) at byte %d: %s",
                                   {index, name, static_cast<int64_t>(at), what}));
    };
    if (n - at < 8) bad("?", "the file ends inside a record");
    Rd r{d + at, 8};
    const uint32_t type = r.U32(0), size = r.U32(4);
    const std::string name = EmfRecordName(type);
    // A size of 0 would keep the loop at the same place for ever, and a size that is not a
    // multiple of 4 would put the next record out of line.
    if (size < 8 || size % 4) bad(name, Format("record size %d is not a positive multiple of 4", {static_cast<int64_t>(size)}));
    if (size > n - at) bad(name, "the file ends inside the record");
    // The EOF record is not stored and bytes after it are not looked at.
    if (type == EMR_EOF) break;
    if (type == EMR_HEADER) bad(name, "a second header");
    const Record rec{type, at, size};
    try {
      // Stored after it has passed, so Records holds nothing that failed the check.
      check.Step(rec);
    } catch (const Fault& f) {
      bad(name, f.What);
    }
    pic->Records.push_back(rec);
    at += size;
    ++index;
  }
  return pic;
}

// Saves the DC, replaces its mapping and state with those of a new picture, steps through the
// records and puts everything back. RestoreDC returns the state in S; the path and the dots per
// inch are put back by hand.
void Play(gdi::GdiDC& dc, HDC hdc, const EmfPicture& pic, const RECT& rc) {
  const RECT src = pic.FramePixels();
  // A frame that rounds to no pixels draws nothing, and the scale factors below would divide by
  // zero.
  if (src.Right == src.Left || src.Bottom == src.Top) return;
  const int saved = SaveDC(hdc);
  // The DC's own mapping as an affine map, then the frame onto rc.
  double a0x, a0y, a1x, a1y, a2x, a2y;
  // Three mapped points are enough to recover the DC's mapping: the origin gives the shift, and
  // the steps to (1, 0) and (0, 1) give the rest. They must be taken before the state is reset
  // further down.
  dc.ToDevice(0, 0, a0x, a0y);
  dc.ToDevice(1, 0, a1x, a1y);
  dc.ToDevice(0, 1, a2x, a2y);
  const double axx = a1x - a0x, axy = a1y - a0y, ayx = a2x - a0x, ayy = a2y - a0y;
  // A frame from 0 to 96 pixels drawn into 10 .. 202 has kx = 192 / 96 = 2 and tx = 10 - 0 = 10,
  // so the picture's x of 48 lands at 106. If rc is turned over, the factor is negative and the
  // picture is mirrored.
  const double kx = static_cast<double>(rc.Right - rc.Left) / (src.Right - src.Left);
  const double ky = static_cast<double>(rc.Bottom - rc.Top) / (src.Bottom - src.Top);
  const double tx = rc.Left - src.Left * kx, ty = rc.Top - src.Top * ky;
  gdi::DCState& s = dc.S;
  // Copied before any record can change it. The picture begins with this clip in force, and
  // KeepClip comes back to it.
  const std::optional<gdi::Region> origClip = s.Clip;
  // Two maps multiplied into one: the frame onto rc first, then the DC's own mapping. The
  // picture's own mapping modes work on top of this base and cannot disturb it.
  s.Base[0] = axx * kx;
  s.Base[1] = axy * kx;
  s.Base[2] = ayx * ky;
  s.Base[3] = ayy * ky;
  s.Base[4] = a0x + axx * tx + ayx * ty;
  s.Base[5] = a0y + axy * tx + ayy * ty;
  s.HasBase = true;
  // The picture starts from a fresh DC's state.
  s.MapMode = MM_TEXT;
  s.WindowOrg = s.ViewportOrg = POINT();
  s.WindowExt = s.ViewportExt = SIZE(1, 1);
  // World transforms are accepted in the advanced mode alone, and the picture's transform records
  // depend on them.
  s.GraphicsMode = GM_ADVANCED;
  s.World = XFORM();
  s.TextColor = RGB(0, 0, 0);
  s.BkColor = RGB(255, 255, 255);
  s.BkMode = OPAQUE;
  s.Rop2 = R2_COPYPEN;
  s.PolyFillMode = ALTERNATE;
  s.StretchMode = BLACKONWHITE;
  s.ArcDirection = AD_COUNTERCLOCKWISE;
  s.TextAlign = 0;
  s.TextCharExtra = 0;
  s.MiterLimit = 10;
  s.CurrentPos = s.BrushOrg = POINT();
  SelectObject(hdc, GetStockObject(BLACK_PEN));
  SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  SelectObject(hdc, GetStockObject(SYSTEM_FONT));
  // A path that the caller has under way is set aside, so that the picture's path records neither
  // add to it nor end it.
  const gdi::DCPath path = std::move(dc.Path);
  dc.Path = gdi::DCPath();
  // Metric mapping modes of the picture are in its own 96-dpi pixels.
  const int lpx = dc.LogPixelsX, lpy = dc.LogPixelsY;
  dc.LogPixelsX = dc.LogPixelsY = 96;
  dc.InvalidateClip();
  {
    Player p(pic, &dc, hdc, nullptr);
    p.OrigClip = origClip;
    for (const Record& r : pic.Records) {
      try {
        p.Step(r);
      } catch (const Fault&) {
        // Checked at load; nothing in a loaded picture stops playback.
      }
    }
    // Inside the block on purpose: it takes the picture's pens, brushes and fonts out of the DC
    // before the player's destructor deletes them. It also drops saves that the picture left open.
    RestoreDC(hdc, saved);
  }
  dc.LogPixelsX = lpx;
  dc.LogPixelsY = lpy;
  dc.Path = path;
  // The state was put back, so what the DC worked out for the picture's clip no longer holds.
  dc.InvalidateClip();
}

bool PaintsPixels(uint32_t type) {
  switch (type) {
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: case EMR_GRADIENTFILL: return true;
    default: return PaintedAsShape(type);
  }
}

void PlayRows(gdi::GdiDC& dc, HDC hdc, const EmfPicture& pic, const RECT& rc, int height, int top, int bottom, int at,
              BandAlpha alpha) {
  gdi::PixelBuffer* t = dc.Target();
  if (dc.Kind != gdi::DCKind::Memory || !t || t->Empty() || !t->TopDown)
    throw std::invalid_argument("Rows of a metafile are drawn on a memory device over a top-down bitmap");
  // bottom is known to lie above top and not past height when the last test is reached, and that
  // test subtracts from the bitmap's height, so adding up the rows cannot overflow.
  if (top < 0 || bottom <= top || bottom > height || at < 0 || at > t->Height - (bottom - top))
    throw std::invalid_argument("The rows of a metafile drawn lie outside the picture or the bitmap holding them");
  const bool opaque = alpha != BandAlpha::Kept, unwritten = alpha == BandAlpha::OpaqueOnNew;
  if (opaque && t->BitCount != 32)
    throw std::invalid_argument("Rows of a metafile made opaque are drawn on a bitmap of 32 bits a pixel");
  const int rows = bottom - top;
  // A picture of shapes alone is drawn with the painters writing alpha 255
  // and noting the runs their solid fills write whole; what lies outside
  // those runs is made opaque (or, over nothing, opaque black) afterwards.
  // Any other picture is drawn over the band cleared and then made opaque.
  const bool shapes = opaque && std::all_of(pic.Records.begin(), pic.Records.end(), [](const Record& r) {
                        return PaintedAsShape(r.Type) || !PaintsPixels(r.Type);
                      });
  // Given no rows when the picture is not all shapes, as it is then not used.
  gdi::FilledRuns filled(at, shapes ? rows : 0, unwritten);
  // The drawing may combine with what lies below it, and new memory holds no meaningful pixels, so
  // the band starts as opaque black. Rows outside the band are left alone.
  if (unwritten && !shapes)
    for (int y = at; y < at + rows; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(t->Row(y));
      std::fill(row, row + t->Width, 0xFF000000u);
    }
  // Puts the DC and the bitmap back on leaving the function, also when playing throws. It is
  // declared after filled and so destroyed before it, which keeps the bitmap from holding a
  // pointer to runs that are gone.
  struct TBand {
    gdi::GdiDC& Dc;
    HDC Hdc;
    gdi::PixelBuffer& Target;
    POINT Origin;
    int Saved;
    ~TBand() {
      Target.AlphaFill = 0;
      Target.Filled = nullptr;
      RestoreDC(Hdc, Saved);
      Dc.DeviceOrigin = Origin;
      Dc.InvalidateClip();
    }
  } band{dc, hdc, *t, dc.DeviceOrigin, SaveDC(hdc)};
  // Set in the picture's rows, not the bitmap's. Play takes this as the original clip, so no clip
  // record in the picture can open up rows outside the band.
  dc.S.Clip = gdi::Region(RECT(0, top, t->Width, bottom));
  // Picture row y lands in bitmap row y + at - top, on top of the origin already set. With top =
  // 100 and at = 0, row 130 is written to row 30.
  dc.DeviceOrigin = POINT(band.Origin.X, band.Origin.Y + at - top);
  dc.InvalidateClip();
  if (shapes) {
    t->AlphaFill = 0xFF000000u;
    t->Filled = &filled;
  }
  Play(dc, hdc, pic, rc);
  // Has to follow Play, when the runs written whole are known. The other branch goes over every
  // pixel of the band, because bitmaps, text and gradients keep no such record.
  if (shapes)
    filled.Finish(*t);
  else if (opaque)
    for (int y = at; y < at + rows; ++y) gdi::MakeOpaque(reinterpret_cast<uint32_t*>(t->Row(y)), static_cast<size_t>(t->Width));
}

}  // namespace gdi_meta
