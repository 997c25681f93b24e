// Writing enhanced metafiles: the record writer, the file's header, the
// recording DC and the calls that make, copy, free and play pictures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "platform/winapi/GdiTextInternal.h"
#include "platform/winapi/WinGdi.h"
#include "platform/winapi/WinText.h"

namespace gdi_meta {

// Starts a record with its type and a zero size, and returns the record's offset for End to patch.
// It is an offset and not a pointer because Bytes may reallocate while the fields are appended.
size_t Writer::Begin(uint32_t type) {
  const size_t at = Bytes.size();
  U32(type);
  U32(0);
  return at;
}

// The size is known only now, so it is written back over the zero that Begin left at at + 4.
// Padding comes first because the size counts it: a record of 15 bytes becomes 16, and the next
// one starts on a multiple of 4.
void Writer::End(size_t at) {
  Pad4();
  PutU32(at + 4, static_cast<uint32_t>(Bytes.size() - at));
}

// Written low byte first by shifting, so the file has the same byte order on any host.
void Writer::U16(uint16_t v) {
  Bytes.push_back(static_cast<uint8_t>(v));
  Bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::U32(uint32_t v) {
  for (int k = 0; k < 4; ++k) Bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Copies the bit pattern of the float into an integer, so that it goes through the same
// low-byte-first path as the whole numbers.
void Writer::F32(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  U32(u);
}

void Writer::Raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  Bytes.insert(Bytes.end(), b, b + n);
}

// Pads by the total length of Bytes, not by the length of the current record. The two agree as
// long as each record starts on a multiple of 4, which End keeps true.
void Writer::Pad4() {
  while (Bytes.size() % 4) Bytes.push_back(0);
}

void Writer::Rect(const RECTL& r) {
  I32(r.Left);
  I32(r.Top);
  I32(r.Right);
  I32(r.Bottom);
}

// Overwrites four bytes that must already exist; it never grows the buffer. It serves the values
// known only later: record sizes and the file's total length.
void Writer::PutU32(size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) Bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Puts the header in front of the recorded bytes and an end record behind them. The fields go out
// strictly in file order, so adding or moving one shifts the fixed offsets that depend on it, such
// as 108 for the description and those GetEnhMetaFileHeader reads.
std::vector<uint8_t> BuildEmf(const std::vector<uint8_t>& records, uint32_t recordCount, const RECTL& bounds,
                              const RECTL& frame, uint16_t handles, const std::u16string& description) {
  Writer w;
  const size_t h = w.Begin(EMR_HEADER);
  w.Rect(bounds);
  w.Rect(frame);
  w.U32(0x464D4520);  // " EMF"
  w.U32(0x10000);     // version
  // The total length is not known until the end record is written, so its place is remembered here
  // and filled in last.
  const size_t nBytesAt = w.Bytes.size();
  w.U32(0);
  // The caller counts only its own records; the 2 are the header and the end record. A picture
  // with 5 drawing records says 7 here.
  w.U32(recordCount + 2);
  w.U16(handles);
  w.U16(0);
  // The length counts UTF-16 units, not bytes. The text follows the fixed part of the header,
  // which is 108 bytes long, and the offset is 0 when there is no text.
  w.U32(static_cast<uint32_t>(description.size()));
  w.U32(description.empty() ? 0 : 108);
  w.U32(0);  // palette entries
  w.I32(RefWidthPx);
  w.I32(RefHeightPx);
  w.I32(RefWidthMm);
  w.I32(RefHeightMm);
  w.U32(0);  // pixel format
  w.U32(0);
  w.U32(0);  // OpenGL
  w.I32(RefWidthUm);
  w.I32(RefHeightUm);
  for (char16_t c : description) w.U16(static_cast<uint16_t>(c));
  w.End(h);
  w.Raw(records.data(), records.size());
  // The end record is 20 bytes: type, size, a palette count of 0, the palette offset 16 and its
  // own size once more as the last field, which lets a reader find the record from the end of the
  // file.
  const size_t eof = w.Begin(EMR_EOF);
  w.U32(0);
  w.U32(16);
  w.U32(20);
  w.End(eof);
  w.PutU32(nBytesAt, static_cast<uint32_t>(w.Bytes.size()));
  return w.Bytes;
}

}  // namespace gdi_meta

namespace gdi_meta {

namespace gdimetarecord_cpp {

using gdi::DCState;
using gdi::DPoint;
using gdi::GdiDC;
using gdi::Region;

// One point outside the 16-bit range is enough to fail the whole array, since a record holds all
// its points in one format. An X of 40000 fails because the limit is 32767.
bool Fits16(const POINT* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i].X < INT16_MIN || p[i].X > INT16_MAX || p[i].Y < INT16_MIN || p[i].Y > INT16_MAX) return false;
  return true;
}

// Compares bits, not values, so 0.0 and -0.0 count as different. In Sync that costs at most one
// extra transform record.
bool SameXform(const XFORM& a, const XFORM& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A 32-bit bottom-up DIB of part of a pixel buffer (pixels outside are black).
struct DibCopy {
  std::vector<uint8_t> Info;  // BITMAPINFOHEADER
  std::vector<uint8_t> Bits;
  int W = 0, H = 0;
};

// Copies w by h pixels starting at (x0, y0), which may lie partly or wholly outside the buffer.
// The bits start as zeros and only the overlap is decoded over them; a negative size becomes an
// empty copy.
DibCopy CopyPixels(const gdi::PixelBuffer& pb, int x0, int y0, int w, int h) {
  DibCopy d;
  d.W = std::max(0, w);
  d.H = std::max(0, h);
  Writer hw;
  // The 40 bytes of a BITMAPINFOHEADER: its size, width, height, one plane, 32 bits per pixel,
  // then six zero fields. The positive height marks the rows as bottom-up, which the copy loop
  // must match.
  hw.U32(40);
  hw.I32(d.W);
  hw.I32(d.H);
  hw.U16(1);
  hw.U16(32);
  for (int i = 0; i < 6; ++i) hw.U32(0);
  d.Info = hw.Bytes;
  d.Bits.assign(static_cast<size_t>(d.W) * d.H * 4, 0);
  std::vector<uint32_t> row(static_cast<size_t>(d.W));
  for (int y = 0; y < d.H; ++y) {
    const int sy = y0 + y;
    if (sy < 0 || sy >= pb.Height) continue;
    // The columns a to b of the copy are those that exist in the source. With x0 = -3, a width of
    // 10 and a source 5 wide, a is 3 and b is 8, so source columns 0 to 4 land in columns 3 to 7.
    const int a = std::max(0, -x0), b = std::min(d.W, pb.Width - x0);
    if (b <= a) continue;
    gdi::DecodeRow(pb, sy, x0 + a, b - a, row.data() + a);
    // Bottom-up rows: the top row of the copy is the last in memory.
    std::memcpy(d.Bits.data() + static_cast<size_t>(d.H - 1 - y) * d.W * 4 + 4 * a, row.data() + a,
                static_cast<size_t>(b - a) * 4);
  }
  return d;
}

// A device context that writes records instead of pixels. A drawing member typically calls Sync to
// write the state that changed since the last record, writes its own record, grows the bounds, and
// calls the base class only while a path is open, so that Path follows the figure. The inherited S
// is the state the caller set; Last is the state a player would have after the records so far.
// CloseEnhMetaFile turns the result into a picture.
class RecordDC : public GdiDC {
 public:
  RecordDC() : GdiDC(gdi::DCKind::Metafile) {}
  PixelBuffer* Target() override { return nullptr; }

  Writer W;
  // Records finished through End below. Ending a record with W.End directly would leave it out,
  // and the count in the file's header would be wrong.
  uint32_t Count = 0;
  bool HasBounds = false;
  // Device pixels with right and bottom exclusive; it means something only once HasBounds is set.
  RECT Bounds;
  std::optional<RECTL> Frame;
  std::u16string Description;
  std::string FileName;
  // What the records written so far have set up for a player. Whatever writes a state record must
  // update this too, or the next Sync writes the state again or leaves out a needed change.
  DCState Last;
  // Set by MoveTo and cleared when SyncPos writes the move, so several moves in a row leave one
  // record.
  bool PendingMove = false;
  std::vector<gdi::ObjectPtr> Slots;  // entry i is handle i + 1

  // -------- state written before each drawing record
  size_t Begin(uint32_t type) { return W.Begin(type); }
  void End(size_t at) {
    W.End(at);
    ++Count;
  }
  void Simple(uint32_t type, std::initializer_list<int32_t> v) {
    const size_t at = Begin(type);
    for (int32_t x : v) W.I32(x);
    End(at);
  }
  // The handle of an object in the file (a stock one, or a slot it was made in).
  uint32_t Handle(const gdi::ObjectPtr& o) {
    // A stock object needs no create record: its handle is the stock index with the top bit set,
    // so BLACK_BRUSH, index 4, is 0x80000004.
    if (o->Stock)
      for (int i = 0; i <= STOCK_LAST; ++i)
        if (gdi::LookupObject(GetStockObject(i)).get() == o.get()) return 0x80000000u | static_cast<uint32_t>(i);
    for (size_t i = 0; i < Slots.size(); ++i)
      if (Slots[i] == o) return static_cast<uint32_t>(i + 1);
    // The slot keeps a reference, so the object stays alive while recording and its address cannot
    // be reused by another object that would then match this slot. Slots are not given back, so a
    // handle means the same object through the whole file.
    Slots.push_back(o);
    const uint32_t ih = static_cast<uint32_t>(Slots.size());
    if (auto pen = std::dynamic_pointer_cast<gdi::GdiPen>(o)) {
      if (pen->Extended) {
        const size_t at = Begin(EMR_EXTCREATEPEN);
        W.U32(ih);
        // 52 is the fixed part of the record, followed by 4 bytes for each dash entry. A pen with
        // two entries gives 60, which is the record's end; both bitmap sizes are 0.
        W.U32(52 + 4 * static_cast<uint32_t>(pen->UserStyle.size()));  // no bitmap: offsets past the record
        W.U32(0);
        W.U32(52 + 4 * static_cast<uint32_t>(pen->UserStyle.size()));
        W.U32(0);
        W.U32(pen->Style);
        W.U32(static_cast<uint32_t>(pen->Width));
        W.U32(pen->Brush.lbStyle);
        W.U32(pen->Brush.lbColor);
        W.U32(static_cast<uint32_t>(pen->Brush.lbHatch));
        W.U32(static_cast<uint32_t>(pen->UserStyle.size()));
        for (DWORD e : pen->UserStyle) W.U32(e);
        End(at);
      } else {
        Simple(EMR_CREATEPEN, {static_cast<int32_t>(ih), static_cast<int32_t>(pen->Style), pen->Width, 0,
                               static_cast<int32_t>(pen->DCColor ? S.DCPenColor : pen->Color)});
      }
    } else if (auto br = std::dynamic_pointer_cast<gdi::GdiBrush>(o)) {
      // A pattern is stored with its pixels, since the file cannot refer to a bitmap in memory.
      // The 32 used below is the fixed part of the record: the bitmap header starts there and the
      // bits follow it.
      if (br->Pattern && (br->Style == BS_PATTERN || br->Style == BS_DIBPATTERN || br->Style == BS_DIBPATTERNPT)) {
        const auto& pb = br->Pattern->Pixels;
        const DibCopy d = CopyPixels(pb, 0, 0, pb.Width, pb.Height);
        const size_t at = Begin(EMR_CREATEDIBPATTERNBRUSHPT);
        W.U32(ih);
        W.U32(DIB_RGB_COLORS);
        W.U32(32);
        W.U32(static_cast<uint32_t>(d.Info.size()));
        W.U32(32 + static_cast<uint32_t>(d.Info.size()));
        W.U32(static_cast<uint32_t>(d.Bits.size()));
        W.Raw(d.Info.data(), d.Info.size());
        W.Raw(d.Bits.data(), d.Bits.size());
        End(at);
      } else {
        // Hatched and null brushes keep their style; any other brush that reaches this point is
        // written as a solid one in its colour.
        const UINT style = br->Style == BS_HATCHED || br->Style == BS_NULL ? br->Style : BS_SOLID;
        Simple(EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(ih), static_cast<int32_t>(style),
                                         static_cast<int32_t>(br->DCColor ? S.DCBrushColor : br->Color), br->Hatch});
      }
    } else if (auto f = std::dynamic_pointer_cast<gdi_text::GdiFont>(o)) {
      const LOGFONT& lf = f->Log;
      const size_t at = Begin(EMR_EXTCREATEFONTINDIRECTW);
      W.U32(ih);
      for (int32_t v : {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight}) W.I32(v);
      for (BYTE b : {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet, lf.lfOutPrecision, lf.lfClipPrecision,
                     lf.lfQuality, lf.lfPitchAndFamily})
        W.U8(b);
      const std::u16string face = Utf8ToUtf16(std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)));
      // The face name field is 32 UTF-16 units long. At most 31 come from the name, so the last
      // one is always the closing zero.
      for (size_t i = 0; i < 32; ++i) W.U16(i < 31 && i < face.size() ? static_cast<uint16_t>(face[i]) : 0);
      // The rest of the extended description (full name, style, script, panose) is left empty.
      for (int i = 0; i < 228; ++i) W.U8(0);
      End(at);
    }
    return ih;
  }
  // The handle is worked out as an argument, so a create record that Handle writes is complete
  // before the select record begins. A null object writes nothing and leaves the last selection in
  // place.
  void SelectIfChanged(const gdi::ObjectPtr& now, gdi::ObjectPtr& last) {
    if (!now || now == last) return;
    Simple(EMR_SELECTOBJECT, {static_cast<int32_t>(Handle(now))});
    last = now;
  }
  // Writes a record for each part of S that differs from Last, then brings Last up to date. It
  // must run before the Begin of the record that depends on the state, because it writes records
  // of its own. The current position is left to SyncPos, as only some records use it.
  void Sync() {
    DCState& l = Last;
    // SelectIfChanged takes a reference to the general object pointer, which the typed pen and
    // brush pointers cannot bind to. They pass through these copies and are cast back afterwards.
    gdi::ObjectPtr lp = l.PenObj, lb = l.BrushObj;
    SelectIfChanged(S.PenObj, lp);
    SelectIfChanged(S.BrushObj, lb);
    SelectIfChanged(S.FontObj, l.FontObj);
    l.PenObj = std::static_pointer_cast<gdi::GdiPen>(lp);
    l.BrushObj = std::static_pointer_cast<gdi::GdiBrush>(lb);
    auto u = [&](auto& last, auto now, uint32_t type) {
      if (last == now) return;
      Simple(type, {static_cast<int32_t>(now)});
      last = now;
    };
    u(l.TextColor, S.TextColor, EMR_SETTEXTCOLOR);
    u(l.BkColor, S.BkColor, EMR_SETBKCOLOR);
    u(l.BkMode, S.BkMode, EMR_SETBKMODE);
    u(l.Rop2, S.Rop2, EMR_SETROP2);
    u(l.PolyFillMode, S.PolyFillMode, EMR_SETPOLYFILLMODE);
    u(l.StretchMode, S.StretchMode, EMR_SETSTRETCHBLTMODE);
    u(l.ArcDirection, S.ArcDirection, EMR_SETARCDIRECTION);
    u(l.TextAlign, S.TextAlign, EMR_SETTEXTALIGN);
    if (l.MiterLimit != S.MiterLimit) {
      const size_t at = Begin(EMR_SETMITERLIMIT);
      W.F32(S.MiterLimit);
      End(at);
      l.MiterLimit = S.MiterLimit;
    }
    if (!(l.BrushOrg == S.BrushOrg)) {
      Simple(EMR_SETBRUSHORGEX, {S.BrushOrg.X, S.BrushOrg.Y});
      l.BrushOrg = S.BrushOrg;
    }
    // Mapping: the mode, then extents (where the mode has them), then origins.
    const bool modeChanged = l.MapMode != S.MapMode;
    u(l.MapMode, S.MapMode, EMR_SETMAPMODE);
    if (S.MapMode == MM_ISOTROPIC || S.MapMode == MM_ANISOTROPIC) {
      // The window extent goes before the viewport extent because in MM_ISOTROPIC the viewport is
      // fitted to the window extent in force when it is set. For the same reason a change of the
      // window extent alone writes the viewport extent again. A new mode writes both, even if the
      // numbers are unchanged.
      if (modeChanged || !(l.WindowExt == S.WindowExt)) Simple(EMR_SETWINDOWEXTEX, {S.WindowExt.cx, S.WindowExt.cy});
      if (modeChanged || !(l.ViewportExt == S.ViewportExt) || !(l.WindowExt == S.WindowExt))
        Simple(EMR_SETVIEWPORTEXTEX, {S.ViewportExt.cx, S.ViewportExt.cy});
    }
    // Copied in the fixed modes too, where no extent record is written. A later switch to a mode
    // with extents still writes them, through modeChanged.
    l.WindowExt = S.WindowExt;
    l.ViewportExt = S.ViewportExt;
    if (!(l.WindowOrg == S.WindowOrg)) Simple(EMR_SETWINDOWORGEX, {S.WindowOrg.X, S.WindowOrg.Y});
    if (!(l.ViewportOrg == S.ViewportOrg)) Simple(EMR_SETVIEWPORTORGEX, {S.ViewportOrg.X, S.ViewportOrg.Y});
    l.WindowOrg = S.WindowOrg;
    l.ViewportOrg = S.ViewportOrg;
    // The world transform counts only in GM_ADVANCED. In the other mode a default one stands in,
    // so leaving GM_ADVANCED writes a record that resets the player's transform.
    const XFORM world = S.GraphicsMode == GM_ADVANCED ? S.World : XFORM();
    if (!SameXform(world, l.World)) {
      const size_t at = Begin(EMR_SETWORLDTRANSFORM);
      for (float v : {world.eM11, world.eM12, world.eM21, world.eM22, world.eDx, world.eDy}) W.F32(v);
      End(at);
      l.World = world;
    }
    if (l.Clip != S.Clip) {
      const size_t at = Begin(EMR_EXTSELECTCLIPRGN);
      if (!S.Clip) {
        // No clip is written as region data of size 0 with RGN_COPY, which removes the clip when
        // played.
        W.U32(0);
        W.U32(RGN_COPY);
      } else {
        const auto& rects = S.Clip->Rects;
        // Region data is a 32-byte header and 16 bytes for each rectangle, so two rectangles make
        // 64. The header repeats its own size, the count, the size of the rectangles and their
        // box.
        W.U32(32 + 16 * static_cast<uint32_t>(rects.size()));
        W.U32(RGN_COPY);
        W.U32(32);
        W.U32(RDH_RECTANGLES);
        W.U32(static_cast<uint32_t>(rects.size()));
        W.U32(16 * static_cast<uint32_t>(rects.size()));
        W.Rect(S.Clip->Box());
        for (const RECT& rc : rects) W.Rect(rc);
      }
      End(at);
      l.Clip = S.Clip;
    }
  }
  // Before records that start at the current position.
  void SyncPos() {
    // A pending move is written even if the position is the same as before, since inside a path a
    // move also starts a new figure.
    if (PendingMove || !(Last.CurrentPos == S.CurrentPos)) Simple(EMR_MOVETOEX, {S.CurrentPos.X, S.CurrentPos.Y});
    PendingMove = false;
  }
  // For records that move the player's position themselves: Last takes the new position without a
  // move record.
  void DonePos() { Last.CurrentPos = S.CurrentPos; }

  // -------- bounds (device pixels)
  void Grow(double x0, double y0, double x1, double y1) {
    // The limit of 1e9 comes before the cast because converting a double that does not fit in an
    // int is undefined.
    auto clamp = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e9, 1e9)); };
    const RECT r(clamp(std::min(x0, x1)), clamp(std::min(y0, y1)), clamp(std::ceil(std::max(x0, x1))),
                 clamp(std::ceil(std::max(y0, y1))));
    // The first box replaces Bounds outright. Joining it with the initial rectangle could stretch
    // the picture towards a point where nothing was drawn.
    if (!HasBounds) Bounds = r;
    Bounds = RECT(std::min(Bounds.Left, r.Left), std::min(Bounds.Top, r.Top), std::max(Bounds.Right, r.Right),
                  std::max(Bounds.Bottom, r.Bottom));
    HasBounds = true;
  }
  void GrowLogical(const POINT* p, size_t n, bool pen = true) {
    // Building a path draws nothing, so it adds no bounds. PathCall adds them when the path is
    // filled or stroked.
    if (PathOpen() || n == 0) return;
    double w = 0;
    // The pen's width in device pixels, by the mean of the two scales. Widths up to 1 are dropped
    // because the extra pixel added to the far edges below already covers them.
    if (pen && S.PenObj && S.PenObj->LineStyle() != PS_NULL) w = S.PenObj->Width * (ScaleX() + ScaleY()) / 2;
    if (w <= 1) w = 0;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (size_t i = 0; i < n; ++i) {
      double x, y;
      ToDevice(p[i].X, p[i].Y, x, y);
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
    // Pixels covered: from the first point's pixel to the last one's, plus the pen.
    Grow(x0 - w / 2, y0 - w / 2, x1 + 1 + w / 2, y1 + 1 + w / 2);
  }
  void GrowBox(int l, int t, int r, int b) {
    const POINT p[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    GrowLogical(p, 4);
  }
  // Uses the 16-bit form of the record when all the points fit, which halves the size of the
  // points. The same test picks the type and the point format; they must agree or a player
  // misreads the record.
  void PolyRecord(uint32_t type32, uint32_t type16, const POINT* pts, size_t n) {
    const bool small = Fits16(pts, n);
    const size_t at = Begin(small ? type16 : type32);
    W.Rect(BoundsOf(pts, n));
    W.U32(static_cast<uint32_t>(n));
    PutPoints(pts, n, small);
    End(at);
  }
  void PutPoints(const POINT* pts, size_t n, bool small) {
    for (size_t i = 0; i < n; ++i) {
      if (small) {
        W.U16(static_cast<uint16_t>(pts[i].X));
        W.U16(static_cast<uint16_t>(pts[i].Y));
      } else {
        W.I32(pts[i].X);
        W.I32(pts[i].Y);
      }
    }
  }
  RECTL BoundsOf(const POINT* p, size_t n) const {
    // With inclusive edges a right edge of -1 and a left edge of 0 mean an empty rectangle; (0, 0,
    // 0, 0) would cover one pixel.
    if (n == 0) return RECTL(0, 0, -1, -1);
    RECTL r(p[0].X, p[0].Y, p[0].X, p[0].Y);
    for (size_t i = 1; i < n; ++i)
      r = RECTL(std::min(r.Left, p[i].X), std::min(r.Top, p[i].Y), std::max(r.Right, p[i].X), std::max(r.Bottom, p[i].Y));
    return r;
  }
  // Shared by the blits that may carry a DIB. d is null for operations without a source, and then
  // the offsets and sizes are 0. The meaning of op depends on the type: a raster operation, a
  // packed blend function or a transparent colour.
  void BltRecord(uint32_t type, int xd, int yd, int wd, int hd, DWORD op, const DibCopy* d, int ws, int hs) {
    const bool sized = type != EMR_BITBLT;
    // The fixed part before the DIB: 100 bytes, or 108 for the types that end with the source
    // width and height. The DIB header starts there and the bits follow it, so with a 40-byte
    // header the bits of a sized record are at 148.
    const uint32_t head = sized ? 108 : 100;
    const size_t at = Begin(type);
    W.Rect(RECTL(0, 0, -1, -1));
    for (int32_t v : {xd, yd, wd, hd}) W.I32(v);
    W.U32(op);
    W.I32(0);
    W.I32(0);
    // An identity transform and, above it, a source origin of (0, 0): the DIB holds just the
    // pixels that were asked for, already in device units.
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) W.F32(v);
    W.U32(0);
    W.U32(DIB_RGB_COLORS);
    W.U32(d ? head : 0);
    W.U32(d ? static_cast<uint32_t>(d->Info.size()) : 0);
    W.U32(d ? head + static_cast<uint32_t>(d->Info.size()) : 0);
    W.U32(d ? static_cast<uint32_t>(d->Bits.size()) : 0);
    if (sized) {
      W.I32(ws);
      W.I32(hs);
    }
    if (d) {
      W.Raw(d->Info.data(), d->Info.size());
      W.Raw(d->Bits.data(), d->Bits.size());
    }
    End(at);
    GrowBox(xd, yd, xd + wd, yd + hd);
  }
  // The source rectangle of a blit as a DIB of the source DC's pixels.
  static DibCopy SourceCopy(GdiDC& src, int xs, int ys, int ws, int hs) {
    // Both corners are mapped, so the source DC's own scaling is already applied when the pixels
    // are copied. The smaller of each pair is the start, whichever way the rectangle runs, and a
    // side is limited to 16384 pixels.
    const POINT a = src.ToDevice(xs, ys), b = src.ToDevice(xs + ws, ys + hs);
    gdi::PixelBuffer* t = src.Target();
    const int x0 = std::min(a.X, b.X) + src.DeviceOrigin.X, y0 = std::min(a.Y, b.Y) + src.DeviceOrigin.Y;
    const int w = std::min(std::abs(b.X - a.X), 1 << 14), h = std::min(std::abs(b.Y - a.Y), 1 << 14);
    // A source without pixels, such as another recording DC, gives a black DIB of the right size,
    // so the record keeps its shape.
    if (!t) return CopyPixels(gdi::PixelBuffer(), 0, 0, w, h);
    return CopyPixels(*t, x0, y0, w, h);
  }

  // -------- drawing members: records instead of pixels
  bool LineTo(int x, int y) override {
    Sync();
    SyncPos();
    Simple(EMR_LINETO, {x, y});
    // Uses the old position as the start of the line, so the bounds must be grown before
    // CurrentPos moves.
    const POINT p[2] = {S.CurrentPos, {x, y}};
    GrowLogical(p, 2);
    if (PathOpen()) GdiDC::LineTo(x, y);
    S.CurrentPos = POINT(x, y);
    DonePos();
    return true;
  }
  bool MoveTo(int x, int y) override {
    GdiDC::MoveTo(x, y);
    // No record yet: SyncPos writes the move when a record that starts at the current position
    // needs it. Moves that nothing draws from leave no trace in the file.
    PendingMove = true;
    return true;
  }
  bool Polyline(const POINT* pts, int count) override {
    if (!pts || count < 2) return false;
    Sync();
    PolyRecord(EMR_POLYLINE, EMR_POLYLINE16, pts, static_cast<size_t>(count));
    GrowLogical(pts, static_cast<size_t>(count));
    if (PathOpen()) GdiDC::Polyline(pts, count);
    return true;
  }
  bool PolylineTo(const POINT* pts, DWORD count) override {
    if (!pts || count == 0) return false;
    Sync();
    SyncPos();
    PolyRecord(EMR_POLYLINETO, EMR_POLYLINETO16, pts, count);
    GrowLogical(pts, count);
    if (PathOpen()) GdiDC::PolylineTo(pts, count);
    S.CurrentPos = pts[count - 1];
    DonePos();
    return true;
  }
  bool PolyPolyline(const POINT* pts, const DWORD* counts, DWORD polys) override {
    if (!pts || !counts || polys == 0) return false;
    size_t total = 0;
    // All counts are checked before Sync, so a rejected call writes nothing.
    for (DWORD i = 0; i < polys; ++i) {
      if (counts[i] < 2) return false;
      total += counts[i];
    }
    Sync();
    const bool small = Fits16(pts, total);
    const size_t at = Begin(small ? EMR_POLYPOLYLINE16 : EMR_POLYPOLYLINE);
    W.Rect(BoundsOf(pts, total));
    W.U32(polys);
    W.U32(static_cast<uint32_t>(total));
    for (DWORD i = 0; i < polys; ++i) W.U32(counts[i]);
    PutPoints(pts, total, small);
    End(at);
    GrowLogical(pts, total);
    if (PathOpen()) GdiDC::PolyPolyline(pts, counts, polys);
    return true;
  }
  bool PolyBezier(const POINT* pts, DWORD count, bool to) override {
    // Each curve takes three points, plus one starting point when the curve does not continue from
    // the current position. So 7 points make two curves here, and 6 points do when to is set.
    if (!pts || count == 0 || (to ? count % 3 : (count < 4 || (count - 1) % 3)) != 0) return false;
    Sync();
    if (to) SyncPos();
    PolyRecord(to ? EMR_POLYBEZIERTO : EMR_POLYBEZIER, to ? EMR_POLYBEZIERTO16 : EMR_POLYBEZIER16, pts, count);
    // The control points are used for the bounds. A Bezier curve stays within their hull, so the
    // box may be larger than the curve but does not cut it.
    GrowLogical(pts, count);
    if (PathOpen()) GdiDC::PolyBezier(pts, count, to);
    if (to) {
      S.CurrentPos = pts[count - 1];
      DonePos();
    }
    return true;
  }
  bool PolyPolygon(const POINT* pts, const INT* counts, int polys) override {
    if (!pts || !counts || polys <= 0) return false;
    size_t total = 0;
    for (int i = 0; i < polys; ++i) {
      // The counts are signed; this test also keeps a negative one from turning into a huge total
      // in the cast below.
      if (counts[i] < 2) return false;
      total += static_cast<size_t>(counts[i]);
    }
    Sync();
    if (polys == 1) {
      PolyRecord(EMR_POLYGON, EMR_POLYGON16, pts, total);
    } else {
      const bool small = Fits16(pts, total);
      const size_t at = Begin(small ? EMR_POLYPOLYGON16 : EMR_POLYPOLYGON);
      W.Rect(BoundsOf(pts, total));
      W.U32(static_cast<uint32_t>(polys));
      W.U32(static_cast<uint32_t>(total));
      for (int i = 0; i < polys; ++i) W.U32(static_cast<uint32_t>(counts[i]));
      PutPoints(pts, total, small);
      End(at);
    }
    GrowLogical(pts, total);
    if (PathOpen()) GdiDC::PolyPolygon(pts, counts, polys);
    return true;
  }
  bool Rectangle(int l, int t, int r, int b) override {
    Sync();
    Simple(EMR_RECTANGLE, {l, t, r, b});
    GrowBox(l, t, r, b);
    if (PathOpen()) GdiDC::Rectangle(l, t, r, b);
    return true;
  }
  bool RoundRect(int l, int t, int r, int b, int w, int h) override {
    Sync();
    Simple(EMR_ROUNDRECT, {l, t, r, b, w, h});
    GrowBox(l, t, r, b);
    if (PathOpen()) GdiDC::RoundRect(l, t, r, b, w, h);
    return true;
  }
  bool Ellipse(int l, int t, int r, int b) override {
    Sync();
    Simple(EMR_ELLIPSE, {l, t, r, b});
    GrowBox(l, t, r, b);
    if (PathOpen()) GdiDC::Ellipse(l, t, r, b);
    return true;
  }
  bool ArcShape(int kind, int l, int t, int r, int b, int xs, int ys, int xe, int ye) override {
    Sync();
    if (kind == 1) SyncPos();
    // Indexed by kind, which must be 0 to 3. Kind 1 is the form that starts at the current
    // position and moves it, hence the SyncPos above.
    static const uint32_t types[4] = {EMR_ARC, EMR_ARCTO, EMR_CHORD, EMR_PIE};
    Simple(types[kind], {l, t, r, b, xs, ys, xe, ye});
    GrowBox(l, t, r, b);
    if (kind == 1) {
      // The current position moves to the arc's end, as drawing would move it.
      const bool open = PathOpen();
      // An open path makes the base class work out the arc and its end point without drawing. The
      // figures this adds are cut off again afterwards. The bounds were grown earlier because
      // GrowLogical ignores points while a path is open.
      if (!open) Path.Open = true;
      const size_t figs = Path.Figures.size();
      GdiDC::ArcShape(kind, l, t, r, b, xs, ys, xe, ye);
      if (!open) {
        Path.Figures.resize(figs);
        Path.Open = false;
      }
      if (open) Path.NewFigure = false;
      DonePos();
    } else if (PathOpen()) {
      GdiDC::ArcShape(kind, l, t, r, b, xs, ys, xe, ye);
    }
    return true;
  }
  bool FillRect(const RECT& rc, const gdi::BrushPtr& brush) override {
    if (!brush) return false;
    // The blit record uses the selected brush, so the brush is put into S just long enough for
    // Sync to select it in the file. S is then restored for the caller, while Last keeps the fill
    // brush. The next Sync selects the caller's brush again if needed, and a second fill with the
    // same brush needs no select at all.
    const gdi::BrushPtr keep = S.BrushObj;
    const int rop = S.Rop2;
    S.BrushObj = brush;
    S.Rop2 = R2_COPYPEN;
    Sync();
    S.BrushObj = keep;
    S.Rop2 = rop;
    BltRecord(EMR_BITBLT, rc.Left, rc.Top, rc.Right - rc.Left, rc.Bottom - rc.Top, PATCOPY, nullptr, 0, 0);
    return true;
  }
  bool FillRegion(const Region& rgn, const gdi::BrushPtr& brush, int rop2) override {
    Sync();
    const bool invert = rop2 == R2_NOT;
    // The paint record has no handle and uses the brush and mode already selected in the file, so
    // it is chosen only if both match S. Otherwise the fill record names its brush.
    const bool paint = !invert && brush == S.BrushObj && rop2 == S.Rop2;
    if (!invert && !paint && !brush) return false;
    // Taken before Begin because Handle may write a create record, which must not land inside this
    // one.
    const uint32_t ih = invert || paint ? 0 : Handle(brush);
    const size_t at = Begin(invert ? EMR_INVERTRGN : paint ? EMR_PAINTRGN : EMR_FILLRGN);
    W.Rect(rgn.Box());
    W.U32(32 + 16 * static_cast<uint32_t>(rgn.Rects.size()));
    if (!invert && !paint) W.U32(ih);
    W.U32(32);
    W.U32(RDH_RECTANGLES);
    W.U32(static_cast<uint32_t>(rgn.Rects.size()));
    W.U32(16 * static_cast<uint32_t>(rgn.Rects.size()));
    W.Rect(rgn.Box());
    for (const RECT& rc : rgn.Rects) W.Rect(rc);
    End(at);
    const RECT b = rgn.Box();
    if (!rgn.IsEmpty()) GrowBox(b.Left, b.Top, b.Right, b.Bottom);
    return true;
  }
  COLORREF SetPixel(int x, int y, COLORREF color) override {
    Sync();
    Simple(EMR_SETPIXELV, {x, y, static_cast<int32_t>(color & 0x00FFFFFF)});
    GrowBox(x, y, x + 1, y + 1);
    // There is no pixel to read back, so the requested colour is returned without its top byte.
    return color & 0x00FFFFFF;
  }
  bool PatBlt(int x, int y, int w, int h, DWORD rop) override {
    Sync();
    BltRecord(EMR_BITBLT, x, y, w, h, rop, nullptr, 0, 0);
    return true;
  }
  bool StretchBlt(int xd, int yd, int wd, int hd, GdiDC* src, int xs, int ys, int ws, int hs, DWORD rop,
                  const gdi::GdiBitmap*, int, int) override {
    Sync();
    if (!src) {
      BltRecord(EMR_BITBLT, xd, yd, wd, hd, rop, nullptr, 0, 0);
      return true;
    }
    const DibCopy d = SourceCopy(*src, xs, ys, ws, hs);
    // The source size is that of the copy in the source's device pixels, not ws and hs, which are
    // in its logical units.
    BltRecord(EMR_STRETCHBLT, xd, yd, wd, hd, rop, &d, d.W, d.H);
    return true;
  }
  bool AlphaBlend(int xd, int yd, int wd, int hd, GdiDC& src, int xs, int ys, int ws, int hs, BLENDFUNCTION bf) override {
    Sync();
    const DibCopy d = SourceCopy(src, xs, ys, ws, hs);
    // The four bytes of the blend function in memory order, lowest first. A constant alpha of 128
    // with AC_SRC_ALPHA gives 0x01800000. The last byte is cast to unsigned first, as shifting it
    // by 24 could overflow an int.
    const DWORD op = bf.BlendOp | (bf.BlendFlags << 8) | (bf.SourceConstantAlpha << 16) |
                     (static_cast<DWORD>(bf.AlphaFormat) << 24);
    BltRecord(EMR_ALPHABLEND, xd, yd, wd, hd, op, &d, d.W, d.H);
    return true;
  }
  bool TransparentBlt(int xd, int yd, int wd, int hd, GdiDC& src, int xs, int ys, int ws, int hs,
                      UINT transparent) override {
    Sync();
    const DibCopy d = SourceCopy(src, xs, ys, ws, hs);
    // The colour to leave out takes the place of the raster operation in the record.
    BltRecord(EMR_TRANSPARENTBLT, xd, yd, wd, hd, transparent, &d, d.W, d.H);
    return true;
  }
  bool DibBlt(int xd, int yd, int wd, int hd, const gdi::PixelBuffer& dib, int xs, int ys, int ws, int hs,
              DWORD rop) override {
    Sync();
    // With a negative extent the rectangle runs back from xs or ys, so its smaller corner is where
    // the copy starts.
    const int x0 = std::min(xs, xs + ws), y0 = std::min(ys, ys + hs);
    const DibCopy d = CopyPixels(dib, x0, y0, std::min(std::abs(ws), 1 << 14), std::min(std::abs(hs), 1 << 14));
    const size_t at = Begin(EMR_STRETCHDIBITS);
    W.Rect(RECTL(0, 0, -1, -1));
    // A mirrored source keeps its direction through the signs of the extents.
    for (int32_t v : {xd, yd, ws < 0 ? d.W : 0, 0, ws < 0 ? -d.W : d.W, d.H}) W.I32(v);
    // The fixed part is 80 bytes, including the destination size that comes after the raster
    // operation, so the DIB header starts at 80 and the bits follow it.
    W.U32(80);
    W.U32(static_cast<uint32_t>(d.Info.size()));
    W.U32(80 + static_cast<uint32_t>(d.Info.size()));
    W.U32(static_cast<uint32_t>(d.Bits.size()));
    W.U32(DIB_RGB_COLORS);
    W.U32(rop);
    W.I32(wd);
    W.I32(hd);
    W.Raw(d.Info.data(), d.Info.size());
    W.Raw(d.Bits.data(), d.Bits.size());
    End(at);
    GrowBox(xd, yd, xd + wd, yd + hd);
    return true;
  }
  bool GradientFill(const TRIVERTEX* v, ULONG nv, const void* mesh, ULONG nm, ULONG mode) override {
    if (!v || !mesh || mode > GRADIENT_FILL_TRIANGLE) return false;
    Sync();
    const size_t at = Begin(EMR_GRADIENTFILL);
    std::vector<POINT> pts;
    for (ULONG i = 0; i < nv; ++i) pts.push_back(POINT(v[i].x, v[i].y));
    W.Rect(BoundsOf(pts.data(), pts.size()));
    W.U32(nv);
    W.U32(nm);
    W.U32(mode);
    for (ULONG i = 0; i < nv; ++i) {
      W.I32(v[i].x);
      W.I32(v[i].y);
      W.U16(v[i].Red);
      W.U16(v[i].Green);
      W.U16(v[i].Blue);
      W.U16(v[i].Alpha);
    }
    const auto* m = static_cast<const ULONG*>(mesh);
    // A triangle names three vertices and a rectangle two, so two triangles write six indices.
    for (ULONG i = 0; i < nm * (mode == GRADIENT_FILL_TRIANGLE ? 3 : 2); ++i) W.U32(m[i]);
    End(at);
    // A gradient has no outline, so the pen's width is left out of the bounds.
    GrowLogical(pts.data(), pts.size(), false);
    return true;
  }
  bool FloodFill(int x, int y, COLORREF color, UINT type) override {
    Sync();
    // The bounds are not grown: how far a flood fill spreads depends on the pixels it meets, and
    // this DC has none.
    Simple(EMR_EXTFLOODFILL, {x, y, static_cast<int32_t>(color), static_cast<int32_t>(type)});
    return true;
  }
  // Reports success but writes nothing, so focus rectangles do not become part of the picture.
  bool FocusRect(const RECT&) override { return true; }
  bool TextRun(int x, int y, UINT options, const RECT* rc, const char* s, int32_t count, const INT* dx) override;
  bool PathCall(gdi::PathOp op, int mode) override {
    Sync();
    static const std::pair<gdi::PathOp, uint32_t> types[] = {
        {gdi::PathOp::Begin, EMR_BEGINPATH},     {gdi::PathOp::End, EMR_ENDPATH},
        {gdi::PathOp::CloseFigure, EMR_CLOSEFIGURE}, {gdi::PathOp::Abort, EMR_ABORTPATH},
        {gdi::PathOp::Flatten, EMR_FLATTENPATH}, {gdi::PathOp::Fill, EMR_FILLPATH},
        {gdi::PathOp::Stroke, EMR_STROKEPATH},   {gdi::PathOp::StrokeAndFill, EMR_STROKEANDFILLPATH},
        {gdi::PathOp::SelectClip, EMR_SELECTCLIPPATH}};
    // The path is kept here too: bounds and the clip a path selects.
    std::vector<DPoint> outline;
    for (const auto& f : Path.Figures) outline.insert(outline.end(), f.Pts.begin(), f.Pts.end());
    const bool ok = GdiDC::PathCall(op, mode);
    // The record is written only after the base class accepts the call, so an operation that is
    // invalid at this point stays out of the file.
    if (!ok) return false;
    for (const auto& [o, t] : types) {
      if (o != op) continue;
      if (op == gdi::PathOp::SelectClip) Simple(t, {mode});
      else Simple(t, {});
    }
    if (op == gdi::PathOp::Fill || op == gdi::PathOp::Stroke || op == gdi::PathOp::StrokeAndFill) {
      for (const DPoint& p : outline) Grow(p.X - 1, p.Y - 1, p.X + 1, p.Y + 1);
    }
    // The path record has already set this clip for a player. Without this line the next Sync
    // would see a changed clip and write it again as rectangles.
    if (op == gdi::PathOp::SelectClip) Last.Clip = S.Clip;
    return true;
  }
};

// Decodes the bytes, finds an advance for each character, converts to UTF-16 and writes the
// record. The advances reach the file only if the caller gave dx; otherwise they just give the
// run's width for the bounds and the new position.
bool RecordDC::TextRun(int x, int y, UINT options, const RECT* rc, const char* s, int32_t count, const INT* dx) {
  Sync();
  const bool updateCP = (S.TextAlign & TA_UPDATECP) != 0;
  if (updateCP) SyncPos();
  const gdi_text::Chars chars = gdi_text::Decode(s, count);
  const size_t n = chars.Code.size();
  const bool pdy = (options & ETO_PDY) != 0;
  std::vector<int32_t> adv;
  double total = 0;
  if (dx) {
    for (size_t i = 0; i < n; ++i) {
      // dx is indexed by the character's place in the bytes of s, not by its number, so a
      // character of several bytes shifts the entries used after it. With ETO_PDY each place holds
      // a pair, x then y.
      const size_t at = static_cast<size_t>(chars.Byte[i]);
      adv.push_back(pdy ? dx[2 * at] : dx[at]);
      if (pdy) adv.push_back(dx[2 * at + 1]);
      total += pdy ? dx[2 * at] : dx[at];
    }
  } else {
    // The font's advances, rounded so that each character starts where
    // drawing without the array would put it.
    gdi_text::FontContext fc;
    if (gdi_text::Realize(*this, fc)) {
      const std::vector<double> dev = gdi_text::Advances(fc, chars);
      double cum = 0;
      for (size_t i = 0; i < n; ++i) {
        const double next = cum + dev[i];
        // The difference of two converted positions, not the conversion of one advance. Rounding
        // errors therefore do not add up along the run.
        adv.push_back(gdi_text::LogicalX(fc, next) - gdi_text::LogicalX(fc, cum));
        cum = next;
      }
      total = gdi_text::LogicalX(fc, cum);
    } else {
      adv.assign(n, 0);
    }
  }
  std::u16string w;
  std::vector<int32_t> wadv;
  const size_t per = pdy ? 2 : 1;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = chars.Code[i];
    // A code point above 0xFFFF needs two UTF-16 units. For 0x1F600 the rest is 0xF600, which
    // gives 0xD83D and 0xDE00. The first unit takes the whole advance and the second takes 0, so
    // there is one entry for each unit and the width is unchanged.
    if (c >= 0x10000) {
      c -= 0x10000;
      w += static_cast<char16_t>(0xD800 + (c >> 10));
      w += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      for (size_t k = 0; k < per; ++k) wadv.push_back(adv[i * per + k]);
      for (size_t k = 0; k < per; ++k) wadv.push_back(0);
    } else {
      w += static_cast<char16_t>(c);
      for (size_t k = 0; k < per; ++k) wadv.push_back(adv[i * per + k]);
    }
  }
  const uint32_t nChars = static_cast<uint32_t>(w.size());
  // Without a caller's spacing the run keeps the font's own advances, so that
  // the text lays out at any playback scale as it would drawn there.
  const uint32_t offString = 76, offDx = dx ? 76 + ((2 * nChars + 3) / 4) * 4 : 0;
  const size_t at = Begin(EMR_EXTTEXTOUTW);
  W.Rect(RECTL(0, 0, -1, -1));
  W.U32(S.GraphicsMode);
  W.F32(1);
  W.F32(1);
  W.I32(x);
  W.I32(y);
  W.U32(nChars);
  W.U32(offString);
  W.U32(options);
  W.Rect(rc ? *rc : RECTL());
  W.U32(offDx);
  for (char16_t c : w) W.U16(static_cast<uint16_t>(c));
  W.Pad4();
  if (offDx) for (int32_t a : wadv) W.I32(a);
  End(at);
  // Bounds: the run's box by the font height on either side of the reference point.
  LOGFONT lf = gdi_text::DefaultLogFont();
  if (auto f = std::dynamic_pointer_cast<gdi_text::GdiFont>(S.FontObj)) lf = f->Log;
  // A generous margin of twice the font height, and at least 16 for a font of height 0 or a tiny
  // one. For height -20, a width of 60 and a start at (100, 100), the box is 60, 60 to 200, 140.
  const int h = std::max(16, std::abs(lf.lfHeight) * 2);
  const int x0 = updateCP ? S.CurrentPos.X : x, y0 = updateCP ? S.CurrentPos.Y : y;
  GrowBox(x0 - h, y0 - h, x0 + static_cast<int>(std::abs(total)) + h, y0 + h);
  if (rc && (options & ETO_OPAQUE)) GrowBox(rc->Left, rc->Top, rc->Right, rc->Bottom);
  // With TA_UPDATECP a player moves its own position by the run, so Last follows without a move
  // record.
  if (updateCP) {
    S.CurrentPos.X += static_cast<int>(total);
    DonePos();
  }
  return true;
}

// Null for an unknown handle and also for a DC that is not a recording one; the callers tell the
// two apart themselves if they need to.
std::shared_ptr<RecordDC> LookupRecorder(HDC hdc) {
  return std::dynamic_pointer_cast<RecordDC>(gdi::LookupDC(hdc));
}

}  // namespace gdimetarecord_cpp

using namespace gdimetarecord_cpp;

HENHMETAFILE RegisterPicture(std::shared_ptr<EmfPicture> pic) {
  auto o = std::make_shared<GdiEnhMetafile>();
  o->Picture = std::move(pic);
  return static_cast<HENHMETAFILE>(gdi::RegisterObject(o));
}

// Shares the picture with the handle's object, so it stays usable by the caller even if the handle
// is deleted meanwhile.
std::shared_ptr<EmfPicture> LookupPicture(HENHMETAFILE h) {
  auto o = gdi::Lookup<GdiEnhMetafile>(h);
  return o ? o->Picture : nullptr;
}

}  // namespace gdi_meta

using namespace gdi_meta;

HDC CreateEnhMetaFile(HDC ref, LPCSTR fileName, const RECT* frame, LPCSTR description) {
  // The reference DC is only checked for being valid. Sizes in the file come from the fixed
  // reference device in BuildEmf.
  if (ref && !gdi::LookupDC(ref)) return nullptr;
  auto dc = std::make_shared<RecordDC>();
  gdi::InitDCDefaults(*dc);
  // Recording starts from the default state, so only departures from it are written. This must
  // follow InitDCDefaults, or the first Sync would compare with values that were never set up.
  dc->Last = dc->S;
  if (fileName) dc->FileName = fileName;
  if (frame) dc->Frame = gdi::Region::Normalized(*frame);
  if (description) {
    // Two strings, each ended by a zero; the second zero ends the whole.
    size_t len = 0;
    while (description[len] || description[len + 1]) ++len;
    std::string d(description, len + 2);
    dc->Description = Utf8ToUtf16(d);
  }
  return static_cast<HDC>(gdi::RegisterObject(dc));
}

// Ends the recording and returns the picture. Once hdc is found to be a recording DC its handle is
// removed on success and on failure alike, so the caller must not use it again.
HENHMETAFILE CloseEnhMetaFile(HDC hdc) {
  auto dc = LookupRecorder(hdc);
  if (!dc) return nullptr;
  // Bounds has exclusive right and bottom edges and the file has inclusive ones, hence the 1 taken
  // off. With nothing drawn the result is the empty rectangle.
  const RECTL bounds = dc->HasBounds ? RECTL(dc->Bounds.Left, dc->Bounds.Top, dc->Bounds.Right - 1, dc->Bounds.Bottom - 1)
                                     : RECTL(0, 0, -1, -1);
  RECTL frame;
  if (dc->Frame && dc->Frame->Right > dc->Frame->Left && dc->Frame->Bottom > dc->Frame->Top) {
    frame = *dc->Frame;
  } else {
    // The drawing's pixels, in hundredths of a millimetre at 96 dpi.
    const RECT px = dc->HasBounds ? dc->Bounds : RECT(0, 0, 1, 1);
    // An inch is 2540 hundredths of a millimetre, so 96 pixels become 2540 and 48 become 1270.
    auto mm = [](int v) { return MulDiv(v, 2540, 96); };
    frame = RECTL(mm(px.Left), mm(px.Top), mm(std::max(px.Right, px.Left + 1)), mm(std::max(px.Bottom, px.Top + 1)));
  }
  // One more than the slots, because handle 0 belongs to the metafile itself and the first object
  // has handle 1. The field has 16 bits, so the number is capped.
  const uint16_t handles = static_cast<uint16_t>(std::min<size_t>(dc->Slots.size() + 1, 0xFFFF));
  std::shared_ptr<EmfPicture> pic;
  try {
    // The finished bytes go through the same loader as a file from outside, so a recorded picture
    // gets its fields in the same way as one that was read.
    pic = LoadEmf(BuildEmf(dc->W.Bytes, dc->Count, bounds, frame, handles, dc->Description));
  } catch (const Exception&) {
    gdi::UnregisterObject(hdc);
    return nullptr;
  }
  const std::string file = dc->FileName;
  gdi::UnregisterObject(hdc);
  if (!file.empty()) {
    try {
      WriteFileAtomically(file, [&](TStream& s) { s.WriteBuffer(pic->Bytes.data(), static_cast<int64_t>(pic->Bytes.size())); });
    } catch (const Exception&) {
      // The picture is given up if its file cannot be written; the caller gets no handle, and the
      // recording is already gone.
      return nullptr;
    }
  }
  return RegisterPicture(pic);
}

UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT cb, BYTE* data) {
  auto pic = LookupPicture(emf);
  if (!pic) return 0;
  const UINT size = static_cast<UINT>(pic->Bytes.size());
  // Without a buffer the call asks for the size. A buffer that is too small gets nothing, not a
  // part, and the result is 0.
  if (!data) return size;
  if (cb < size) return 0;
  std::memcpy(data, pic->Bytes.data(), size);
  return size;
}

HENHMETAFILE SetEnhMetaFileBits(UINT cb, const BYTE* data) {
  if (!data) return nullptr;
  try {
    // The bytes are copied, so the caller may free or change data afterwards.
    return RegisterPicture(LoadEmf(std::vector<uint8_t>(data, data + cb)));
  } catch (const Exception&) {
    return nullptr;
  }
}

HENHMETAFILE GetEnhMetaFile(LPCSTR fileName) {
  if (!fileName) return nullptr;
  // Opening, reading and loading can all fail with an exception; each failure ends as a null
  // handle. An empty file skips the read and is left for LoadEmf to judge.
  try {
    TFileStream f(fileName, fmOpenRead);
    std::vector<uint8_t> b(static_cast<size_t>(f.Size()));
    if (!b.empty()) f.ReadBuffer(b.data(), static_cast<int64_t>(b.size()));
    return RegisterPicture(LoadEmf(std::move(b)));
  } catch (const Exception&) {
    return nullptr;
  }
}

UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT cb, ENHMETAHEADER* header) {
  auto pic = LookupPicture(emf);
  if (!pic) return 0;
  if (!header) return sizeof(ENHMETAHEADER);
  if (cb < sizeof(ENHMETAHEADER)) return 0;
  const uint8_t* d = pic->Bytes.data();
  // Puts a value together from its low byte up, the reverse of Writer::U32. The offsets below are
  // those BuildEmf writes, and the last read ends at byte 71, so the picture's bytes must cover at
  // least that much.
  auto u32 = [&](size_t at) { return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24); };
  ENHMETAHEADER h;
  h.nSize = u32(4);
  h.rclBounds = pic->Bounds;
  h.rclFrame = pic->Frame;
  h.nBytes = u32(48);
  h.nRecords = u32(52);
  h.nHandles = static_cast<WORD>(pic->Handles);
  h.nDescription = u32(60);
  h.offDescription = u32(64);
  h.nPalEntries = u32(68);
  h.szlDevice = pic->Device;
  h.szlMillimeters = pic->Millimeters;
  h.szlMicrometers = pic->Micrometers;
  *header = h;
  return sizeof(ENHMETAHEADER);
}

UINT GetEnhMetaFileDescription(HENHMETAFILE emf, UINT cb, LPSTR data) {
  auto pic = LookupPicture(emf);
  if (!pic) return 0;
  const UINT size = static_cast<UINT>(pic->Description.size());
  if (!data) return size;
  // Unlike GetEnhMetaFileBits, a short buffer gets as much as fits. The closing zeros may then be
  // missing, so the caller must go by the returned count.
  const UINT n = std::min(cb, size);
  std::memcpy(data, pic->Description.data(), n);
  return n;
}

HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE emf, LPCSTR fileName) {
  auto pic = LookupPicture(emf);
  if (!pic) return nullptr;
  if (fileName) {
    try {
      WriteFileAtomically(fileName, [&](TStream& s) { s.WriteBuffer(pic->Bytes.data(), static_cast<int64_t>(pic->Bytes.size())); });
    } catch (const Exception&) {
      return nullptr;
    }
  }
  // A full copy of the picture under a new handle, so either one can be deleted without touching
  // the other. It is made only after the file, if one was asked for, has been written.
  return RegisterPicture(std::make_shared<EmfPicture>(*pic));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE emf) {
  // Checks the type first, so that a handle to a pen or a DC passed here by mistake is not
  // removed.
  if (!gdi::Lookup<GdiEnhMetafile>(emf)) return FALSE;
  return gdi::UnregisterObject(emf) ? TRUE : FALSE;
}

BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE emf, const RECT* rc) {
  auto dc = gdi::LookupDC(hdc);
  auto pic = LookupPicture(emf);
  if (!dc || !pic || !rc) return FALSE;
  Play(*dc, hdc, *pic, *rc);
  return TRUE;
}

BOOL GdiComment(HDC hdc, UINT cb, const BYTE* data) {
  auto dc = LookupRecorder(hdc);
  // On an ordinary DC a comment has nowhere to go; the call succeeds and does nothing. It fails
  // for a handle that is not a DC.
  if (!dc) return gdi::LookupDC(hdc) ? TRUE : FALSE;
  if (cb && !data) return FALSE;
  // No Sync here: a comment draws nothing, so changed state can wait for the next record that
  // needs it. Ending through the DC and not through its writer keeps the record count right.
  const size_t at = dc->Begin(EMR_GDICOMMENT);
  dc->W.U32(cb);
  dc->W.Raw(data, cb);
  dc->End(at);
  return TRUE;
}
