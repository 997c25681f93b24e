// Windows metafiles: the placeable and plain headers, every record checked,
// and the records turned into their enhanced counterparts so that one player
// draws both kinds. The picture's window (from the placeable box or the
// file's own window records) maps onto its size in 96-dpi pixels.
#include <algorithm>
#include <cstring>

#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiMetaInternal.h"
#include "platform/winapi/WinText.h"

namespace gdi_meta {

namespace gdimetawmf_cpp {

// Carries only the reason. The code that throws it doesn't know where the record sits in the file,
// so LoadWmf catches it and adds the record's number, name and byte offset.
struct WmfFault {
  std::string What;
};

const std::pair<uint16_t, const char*> kWmfNames[] = {
    {0x0201, "META_SETBKCOLOR"}, {0x0102, "META_SETBKMODE"}, {0x0103, "META_SETMAPMODE"},
    {0x0104, "META_SETROP2"}, {0x0105, "META_SETRELABS"}, {0x0106, "META_SETPOLYFILLMODE"},
    {0x0107, "META_SETSTRETCHBLTMODE"}, {0x0108, "META_SETTEXTCHAREXTRA"}, {0x0209, "META_SETTEXTCOLOR"},
    {0x020A, "META_SETTEXTJUSTIFICATION"}, {0x020B, "META_SETWINDOWORG"}, {0x020C, "META_SETWINDOWEXT"},
    {0x020D, "META_SETVIEWPORTORG"}, {0x020E, "META_SETVIEWPORTEXT"}, {0x020F, "META_OFFSETWINDOWORG"},
    {0x0410, "META_SCALEWINDOWEXT"}, {0x0211, "META_OFFSETVIEWPORTORG"}, {0x0412, "META_SCALEVIEWPORTEXT"},
    {0x0213, "META_LINETO"}, {0x0214, "META_MOVETO"}, {0x0415, "META_EXCLUDECLIPRECT"},
    {0x0416, "META_INTERSECTCLIPRECT"}, {0x0817, "META_ARC"}, {0x0418, "META_ELLIPSE"}, {0x0419, "META_FLOODFILL"},
    {0x081A, "META_PIE"}, {0x041B, "META_RECTANGLE"}, {0x061C, "META_ROUNDRECT"}, {0x061D, "META_PATBLT"},
    {0x001E, "META_SAVEDC"}, {0x041F, "META_SETPIXEL"}, {0x0220, "META_OFFSETCLIPRGN"}, {0x0521, "META_TEXTOUT"},
    {0x0922, "META_BITBLT"}, {0x0B23, "META_STRETCHBLT"}, {0x0324, "META_POLYGON"}, {0x0325, "META_POLYLINE"},
    {0x0626, "META_ESCAPE"}, {0x0127, "META_RESTOREDC"}, {0x0228, "META_FILLREGION"}, {0x0429, "META_FRAMEREGION"},
    {0x012A, "META_INVERTREGION"}, {0x012B, "META_PAINTREGION"}, {0x012C, "META_SELECTCLIPREGION"},
    {0x012D, "META_SELECTOBJECT"}, {0x012E, "META_SETTEXTALIGN"}, {0x0830, "META_CHORD"},
    {0x0231, "META_SETMAPPERFLAGS"}, {0x0A32, "META_EXTTEXTOUT"}, {0x0D33, "META_SETDIBTODEV"},
    {0x0234, "META_SELECTPALETTE"}, {0x0035, "META_REALIZEPALETTE"}, {0x0436, "META_ANIMATEPALETTE"},
    {0x0037, "META_SETPALENTRIES"}, {0x0538, "META_POLYPOLYGON"}, {0x0139, "META_RESIZEPALETTE"},
    {0x0940, "META_DIBBITBLT"}, {0x0B41, "META_DIBSTRETCHBLT"}, {0x0142, "META_DIBCREATEPATTERNBRUSH"},
    {0x0F43, "META_STRETCHDIB"}, {0x0548, "META_EXTFLOODFILL"}, {0x0149, "META_SETLAYOUT"},
    {0x01F0, "META_DELETEOBJECT"}, {0x00F7, "META_CREATEPALETTE"}, {0x01F9, "META_CREATEPATTERNBRUSH"},
    {0x02FA, "META_CREATEPENINDIRECT"}, {0x02FB, "META_CREATEFONTINDIRECT"}, {0x02FC, "META_CREATEBRUSHINDIRECT"},
    {0x06FF, "META_CREATEREGION"}, {0x0000, "META_EOF"}};

// A linear search, run once per record by LoadWmf and again for skip notes. A number outside the
// table still gets a readable name: 0x0abc gives "record function 0x0abc".
std::string WmfName(uint16_t f) {
  for (const auto& [k, n] : kWmfNames)
    if (k == f) return n;
  return Format("record function 0x%.4x", {static_cast<int>(f)});
}

// One record's parameter words.
struct Params {
  // Points into the caller's file bytes, just past the record's 6-byte header. Nothing is copied,
  // so a Params must not outlive that buffer.
  const uint8_t* P;
  // Counts 16-bit parameter words without the three header words.
  uint32_t Words;
  uint16_t U(uint32_t i) const {
    // Single words are read through this check, so Convert can index parameters directly and a
    // short record ends in a fault instead of a read past its end.
    if (i >= Words) throw WmfFault{"record too short for its parameters"};
    return static_cast<uint16_t>(P[2 * i] | (P[2 * i + 1] << 8));
  }
  int16_t S(uint32_t i) const { return static_cast<int16_t>(U(i)); }
  // The low word comes first: words 0x5678, 0x1234 give 0x12345678.
  uint32_t U32(uint32_t i) const { return U(i) | (static_cast<uint32_t>(U(i + 1)) << 16); }
  const uint8_t* Bytes(uint32_t word, uint64_t n) const {
    // The first test must come before the subtraction, which would wrap if word were larger than
    // Words. The 64-bit n keeps products such as 4 * count from wrapping before they get here.
    if (word > Words || n > 2ull * (Words - word)) throw WmfFault{"data past the end of the record"};
    return P + 2 * word;
  }
  // Returns 0 rather than throwing, so callers can ask whether optional trailing data exists.
  uint32_t BytesFrom(uint32_t word) const { return word > Words ? 0 : 2 * (Words - word); }
};

class Converter {
 public:
  // Collects the enhanced records back to back; LoadWmf later wraps them into a complete enhanced
  // metafile.
  Writer W;
  uint32_t Count = 0;
  // Indexed by the file's own object numbers. Enhanced handle 0 is not used for file objects, so
  // slot k becomes handle k + 1 wherever a record names an object.
  std::vector<uint8_t> Slots;  // 0 free, 1 an object, 2 one we do not make (palette, pattern brush), 3 a region
  // Regions the file made, by slot: rectangles in the file's own units
  // (logical when filled, device when selected as the clip).
  std::vector<std::vector<RECT>> Regions;
  // Names what was left out, each text once, for the picture's own list of skipped items.
  std::vector<std::string> Skipped;
  // Set by the drawing records. Once true, a later window extent no longer decides the picture's
  // size.
  bool Drawn = false;
  bool HasExt = false;
  // The first window extent seen before drawing, signs removed. It gives the pixel size when there
  // is no placeable header.
  SIZE Ext;
  // What the records set that later records need, saved and restored with
  // the DC: the window and viewport origins (an offset is written as a new
  // origin) and the colours a monochrome bitmap takes.
  struct State {
    POINT Org, VOrg;
    uint32_t Text = 0, Back = 0xFFFFFF;
  };
  State St;
  std::vector<State> Saved;

  void Skip(const std::string& what) {
    if (std::find(Skipped.begin(), Skipped.end(), what) == Skipped.end()) Skipped.push_back(what);
  }
  size_t Begin(uint32_t type) { return W.Begin(type); }
  // Ends a record, checked as the enhanced reader checks it.
  void End(size_t at) {
    W.End(at);
    ++Count;
    // The record just closed is the last thing in the buffer, so the range from at to the end is
    // exactly that record. The handle limit is the slot count plus one because of the k + 1
    // numbering. Checking here ties a bad result to the file record that caused it.
    const std::string f = RecordFault(W.Bytes.data() + at, static_cast<uint32_t>(W.Bytes.size() - at),
                                      static_cast<uint32_t>(Slots.size() + 1));
    if (!f.empty()) throw WmfFault{f};
  }
  // For enhanced records whose fields are all 32-bit integers; the caller lists them in the
  // enhanced order.
  void Simple(uint32_t type, std::initializer_list<int32_t> v) {
    const size_t at = Begin(type);
    for (int32_t x : v) W.I32(x);
    End(at);
  }
  // Fills the bounds field with an inverted, and so empty, rectangle instead of computing what the
  // drawing covers.
  void Bounds() { W.Rect(RECTL(0, 0, -1, -1)); }
  uint32_t NewSlot() {
    // Creation records don't say which number they get: the lowest free slot is taken, and later
    // records rely on that. Skipping a slot, or not reserving one for an object that isn't made,
    // would make later indexes point at the wrong objects.
    for (size_t i = 0; i < Slots.size(); ++i)
      if (!Slots[i]) return static_cast<uint32_t>(i);
    throw WmfFault{"object table full"};
  }
  uint32_t UsedSlot(const Params& p, uint32_t i) const {
    const uint16_t k = p.U(i);
    // Only the range is checked. The slot may be free or hold another kind of object, so callers
    // still have to look at Slots[k].
    if (k >= Slots.size()) throw WmfFault{"object index outside the object table"};
    return k;
  }
  void Poly(uint32_t type, const Params& p) {
    const uint16_t n = p.U(0);
    // Checks all points (two words each) before a record is begun, so a false count fails before
    // any output is written.
    p.Bytes(1, 4ull * n);
    const size_t at = Begin(type);
    Bounds();
    W.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
      // Points are stored x first, unlike the reversed coordinate parameters of most other
      // records.
      W.U16(p.U(1 + 2 * i));
      W.U16(p.U(2 + 2 * i));
    }
    End(at);
  }
  // A DIB at word `from` to the end of the record: header and colours, rows.
  void Dib(const Params& p, uint32_t from, uint32_t& cbBmi, uint32_t& cbBits) {
    const uint32_t n = p.BytesFrom(from);
    if (n < 40) throw WmfFault{"bitmap header missing"};
    const uint8_t* b = p.Bytes(from, n);
    const uint32_t size = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    const uint16_t bits = static_cast<uint16_t>(b[14] | (b[15] << 8));
    const uint32_t comp = b[16] | (b[17] << 8) | (b[18] << 16) | (static_cast<uint32_t>(b[19]) << 24);
    const uint32_t used = b[32] | (b[33] << 8) | (b[34] << 16) | (static_cast<uint32_t>(b[35]) << 24);
    // The header states its own length; it must cover the 40 bytes whose fields were read above
    // and stay inside the record.
    if (size < 40 || size > n) throw WmfFault{"bitmap header size out of range"};
    uint64_t head = size;
    // With a 40-byte header the three colour masks follow it as 12 extra bytes; longer headers
    // hold the masks inside their own size.
    if (comp == BI_BITFIELDS && size == 40) head += 12;
    // A used count of 0, or one too large for the depth, means a full table. With 8 bits and used
    // 0 that is 256 entries of 4 bytes, so a 40-byte header gives head = 1064.
    if (bits >= 1 && bits <= 8) head += 4ull * ((used == 0 || used > (1u << bits)) ? (1u << bits) : used);
    if (head > n) throw WmfFault{"bitmap colour table past the record"};
    cbBmi = static_cast<uint32_t>(head);
    // Whatever follows the header and colours counts as rows; their length is not compared with
    // the width and height here.
    cbBits = n - cbBmi;
  }
  // A region object: a header of 11 words (some writers leave out the high
  // word of the object count: 10), then scans of a count of x values, top,
  // bottom, the left and right pairs and the count again.
  std::vector<RECT> ReadRegion(const Params& p) const {
    // Tries the longer header first and falls back to the shorter when the scans don't fit. The
    // scan count sits 6 words before the first scan: word 5 or word 4.
    for (uint32_t head : {11u, 10u}) {
      const uint32_t scans = p.U(head - 6);
      std::vector<RECT> out;
      uint32_t w = head;
      bool ok = true;
      for (uint32_t i = 0; i < scans && ok; ++i) {
        if (w + 3 > p.Words) {
          ok = false;
          break;
        }
        const uint32_t xs = p.U(w), top = w + 1;
        // The x values must pair up, and the count must be repeated after them. The range test
        // comes first so that the repeated count is read only when it lies in the record. A scan
        // with 2 x values takes 6 words: count, top, bottom, left, right, count.
        if (xs % 2 || w + 4ull + xs > p.Words || p.U(w + 3 + xs) != xs) {
          ok = false;
          break;
        }
        for (uint32_t j = 0; j < xs; j += 2) {
          const RECT rc(p.S(w + 3 + j), p.S(top), p.S(w + 4 + j), p.S(top + 1));
          // Empty or reversed rectangles are dropped, so a valid region can end up with no
          // rectangles at all.
          if (rc.Right > rc.Left && rc.Bottom > rc.Top) out.push_back(rc);
        }
        w += 4 + xs;
      }
      if (ok) return out;
    }
    throw WmfFault{"region scans past the end of the record"};
  }
  // Enhanced region data: the header and the rectangles.
  void RgnData(const std::vector<RECT>& rects) {
    RECT box = rects.empty() ? RECT() : rects[0];
    for (const RECT& rc : rects)
      box = RECT(std::min(box.Left, rc.Left), std::min(box.Top, rc.Top), std::max(box.Right, rc.Right),
                 std::max(box.Bottom, rc.Bottom));
    // A 32-byte header, then 16 bytes per rectangle. Callers write the total, 32 + 16 * count,
    // ahead of this data, so the two must stay in step: 3 rectangles make 80 bytes.
    W.U32(32);
    W.U32(RDH_RECTANGLES);
    W.U32(static_cast<uint32_t>(rects.size()));
    W.U32(16 * static_cast<uint32_t>(rects.size()));
    W.Rect(RECTL(box.Left, box.Top, box.Right, box.Bottom));
    for (const RECT& rc : rects) W.Rect(RECTL(rc.Left, rc.Top, rc.Right, rc.Bottom));
  }
  void ClipRegion(uint32_t k) {
    const size_t at = Begin(EMR_EXTSELECTCLIPRGN);
    W.U32(32 + 16 * static_cast<uint32_t>(Regions[k].size()));
    // RGN_COPY replaces the current clip instead of combining with it.
    W.U32(RGN_COPY);
    RgnData(Regions[k]);
    End(at);
  }
  // A device-dependent bitmap (width, height, bytes per row, planes, bits
  // per pixel, the rows top first) as a DIB: monochrome ones take the text
  // and background colours, 24- and 32-bit ones their pixels; other depths
  // need the writer's palette and are not made.
  bool OldBitmap(const Params& p, uint32_t from, std::vector<uint8_t>& dib, uint32_t& cbBmi, uint32_t& cbBits) const {
    const int w = p.S(from + 1), h = p.S(from + 2), rowBytes = p.U(from + 3);
    // One word holds both: planes in the low byte, bits per pixel in the high byte. 0x1801 means 1
    // plane and 24 bits.
    const uint8_t planes = static_cast<uint8_t>(p.U(from + 4) & 0xFF), bpp = static_cast<uint8_t>(p.U(from + 4) >> 8);
    if (w <= 0 || h <= 0 || planes != 1) throw WmfFault{"bitmap without size"};
    // False tells the caller to skip the record; the output arguments are untouched at this point.
    // Malformed bitmaps throw instead.
    if (bpp != 1 && bpp != 24 && bpp != 32) return false;
    const uint32_t used = static_cast<uint32_t>((static_cast<uint64_t>(w) * bpp + 7) / 8);
    if (static_cast<uint32_t>(rowBytes) < used) throw WmfFault{"bitmap rows shorter than their pixels"};
    const uint8_t* rows = p.Bytes(from + 5, static_cast<uint64_t>(rowBytes) * h);
    // DIB rows are padded to 4 bytes, while the old rows have their own spacing. A monochrome row
    // 10 pixels wide uses 2 bytes and gets a stride of 4.
    const uint32_t stride = (used + 3) & ~3u;
    // A 40-byte header, plus two 4-byte colours for a monochrome bitmap.
    cbBmi = bpp == 1 ? 48 : 40;
    // Fits in 32 bits: used can't exceed the 16-bit row length, so the stride is at most 65536,
    // and h is at most 32767.
    cbBits = stride * static_cast<uint32_t>(h);
    Writer b;
    // The negative height marks the rows as top first, so they can be copied in the order they
    // come.
    for (uint32_t v : {40u, static_cast<uint32_t>(w), static_cast<uint32_t>(-h)}) b.U32(v);
    b.U16(1);
    b.U16(bpp);
    for (int i = 0; i < 6; ++i) b.U32(0);
    if (bpp == 1) {
      // Bit 0 draws in the text colour, bit 1 in the background colour.
      b.U32(((St.Text & 0xFF) << 16) | (St.Text & 0xFF00) | ((St.Text >> 16) & 0xFF));
      // A text or background colour has red in its low byte, while a DIB colour entry has blue
      // there, so the outer bytes swap: 0x0000FF becomes 0xFF0000.
      b.U32(((St.Back & 0xFF) << 16) | (St.Back & 0xFF00) | ((St.Back >> 16) & 0xFF));
    }
    for (int y = 0; y < h; ++y) {
      // Copies only the bytes that hold pixels, then pads with zeros to the new stride; the
      // source's own padding is left behind.
      b.Raw(rows + static_cast<size_t>(y) * rowBytes, used);
      for (uint32_t k = used; k < stride; ++k) b.U8(0);
    }
    dib = std::move(b.Bytes);
    return true;
  }
  void Convert(uint16_t f, const Params& p);
};

// Turns one file record into zero or more changes to the output and the tracked state. Scalar
// parameters are mostly stored last argument first, which is why calls read S(1), S(0) to get x,
// y. Bad data throws WmfFault; records with no counterpart here are noted in Skipped and the
// conversion goes on.
void Converter::Convert(uint16_t f, const Params& p) {
  switch (f) {
    case 0x0201:
      // Remembered without its top byte for monochrome bitmaps; the emitted record carries the
      // full value.
      St.Back = p.U32(0) & 0xFFFFFF;
      Simple(EMR_SETBKCOLOR, {static_cast<int32_t>(p.U32(0))});
      return;
    case 0x0209:
      St.Text = p.U32(0) & 0xFFFFFF;
      Simple(EMR_SETTEXTCOLOR, {static_cast<int32_t>(p.U32(0))});
      return;
    case 0x0103: Simple(EMR_SETMAPMODE, {p.U(0)}); return;
    case 0x0102: Simple(EMR_SETBKMODE, {p.U(0)}); return;
    case 0x0104: Simple(EMR_SETROP2, {p.U(0)}); return;
    case 0x0106: Simple(EMR_SETPOLYFILLMODE, {p.U(0)}); return;
    case 0x0107: Simple(EMR_SETSTRETCHBLTMODE, {p.U(0)}); return;
    case 0x012E: Simple(EMR_SETTEXTALIGN, {p.U(0)}); return;
    case 0x020B:
    case 0x020F:
    case 0x020D:
    case 0x0211: {
      // Set or offset the window or the viewport origin.
      POINT& o = f == 0x020B || f == 0x020F ? St.Org : St.VOrg;
      const POINT by(p.S(1), p.S(0));
      // (Offsets add up within 28 bits, however many there are.)
      auto add = [](int32_t a, int32_t b) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, -(1 << 27), 1 << 27)); };
      // With the origin at (100, 50), an offset of (-30, 0) gives (70, 50), written as an absolute
      // origin. The setting records replace the origin outright.
      o = f == 0x020B || f == 0x020D ? by : POINT(add(o.X, by.X), add(o.Y, by.Y));
      Simple(&o == &St.Org ? EMR_SETWINDOWORGEX : EMR_SETVIEWPORTORGEX, {o.X, o.Y});
      return;
    }
    case 0x020E: Simple(EMR_SETVIEWPORTEXTEX, {p.S(1), p.S(0)}); return;
    case 0x0412: Simple(EMR_SCALEVIEWPORTEXTEX, {p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x020C:
      // Later extents still go to the output but don't change the picture's size. A zero extent is
      // recorded too; LoadWmf rejects it if it needs the size.
      if (!HasExt && !Drawn) {
        HasExt = true;
        Ext = SIZE(std::abs(p.S(1)), std::abs(p.S(0)));
      }
      Simple(EMR_SETWINDOWEXTEX, {p.S(1), p.S(0)});
      return;
    case 0x0410: Simple(EMR_SCALEWINDOWEXTEX, {p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x0213: Drawn = true; Simple(EMR_LINETO, {p.S(1), p.S(0)}); return;
    case 0x0214: Simple(EMR_MOVETOEX, {p.S(1), p.S(0)}); return;
    case 0x0415: Simple(EMR_EXCLUDECLIPRECT, {p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x0416: Simple(EMR_INTERSECTCLIPRECT, {p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x0418: Drawn = true; Simple(EMR_ELLIPSE, {p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x041B: Drawn = true; Simple(EMR_RECTANGLE, {p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x061C: Drawn = true; Simple(EMR_ROUNDRECT, {p.S(5), p.S(4), p.S(3), p.S(2), p.S(1), p.S(0)}); return;
    case 0x0817:
    case 0x081A:
    case 0x0830:
      Drawn = true;
      Simple(f == 0x0817 ? EMR_ARC : f == 0x081A ? EMR_PIE : EMR_CHORD,
             {p.S(7), p.S(6), p.S(5), p.S(4), p.S(3), p.S(2), p.S(1), p.S(0)});
      return;
    // The old record has no mode parameter and fills up to a border colour, so that mode is
    // supplied here.
    case 0x0419: Drawn = true; Simple(EMR_EXTFLOODFILL, {p.S(3), p.S(2), static_cast<int32_t>(p.U32(0)), FLOODFILLBORDER}); return;
    case 0x0548: Drawn = true; Simple(EMR_EXTFLOODFILL, {p.S(4), p.S(3), static_cast<int32_t>(p.U32(1)), p.U(0)}); return;
    case 0x041F: Drawn = true; Simple(EMR_SETPIXELV, {p.S(3), p.S(2), static_cast<int32_t>(p.U32(0))}); return;
    case 0x0220: Simple(EMR_OFFSETCLIPRGN, {p.S(1), p.S(0)}); return;
    case 0x001E:
      // Keeps the tracked state in step with the DC stack; the restore below pops both.
      Saved.push_back(St);
      Simple(EMR_SAVEDC, {});
      return;
    case 0x0127:
      if (p.S(0) < 0) {
        Simple(EMR_RESTOREDC, {p.S(0)});
        if (static_cast<size_t>(-p.S(0)) <= Saved.size()) {
          // The level counts back from the top: with two saved states, -2 takes Saved[0] and
          // empties the list. The copy must come before the resize, which discards that entry.
          St = Saved[Saved.size() + p.S(0)];
          Saved.resize(Saved.size() + p.S(0));
        }
      } else {
        Skip(WmfName(f) + " (absolute level)");
      }
      return;
    case 0x0324: Drawn = true; Poly(EMR_POLYGON16, p); return;
    case 0x0325: Drawn = true; Poly(EMR_POLYLINE16, p); return;
    case 0x0538: {
      Drawn = true;
      const uint16_t polys = p.U(0);
      uint32_t total = 0;
      for (uint32_t i = 0; i < polys; ++i) total += p.U(1 + i);
      // The counts come first and the points of all polygons follow in one run. At most 65535
      // counts of at most 65535 each fit in the 32-bit total, and the byte size is computed in 64
      // bits.
      p.Bytes(1 + polys, 4ull * total);
      const size_t at = Begin(EMR_POLYPOLYGON16);
      Bounds();
      W.U32(polys);
      W.U32(total);
      for (uint32_t i = 0; i < polys; ++i) W.U32(p.U(1 + i));
      for (uint32_t i = 0; i < total; ++i) {
        W.U16(p.U(1 + polys + 2 * i));
        W.U16(p.U(2 + polys + 2 * i));
      }
      End(at);
      return;
    }
    case 0x061D: {
      Drawn = true;
      const size_t at = Begin(EMR_BITBLT);
      Bounds();
      for (int32_t v : {static_cast<int32_t>(p.S(5)), static_cast<int32_t>(p.S(4)), static_cast<int32_t>(p.S(3)),
                        static_cast<int32_t>(p.S(2))})
        W.I32(v);
      // A pattern fill becomes a block transfer without a bitmap; the raster operation alone says
      // how the brush is applied.
      W.U32(p.U32(0));
      W.I32(0);  // source origin
      W.I32(0);
      for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) W.F32(v);
      for (int i = 0; i < 6; ++i) W.U32(0);  // background, usage, no bitmap
      End(at);
      return;
    }
    case 0x0521:
    case 0x0A32: {
      Drawn = true;
      const bool ext = f == 0x0A32;
      int32_t x, y;
      uint32_t n, options = 0, strWord;
      RECT rc;
      if (ext) {
        y = p.S(0);
        x = p.S(1);
        n = p.U(2);
        options = p.U(3);
        strWord = 4;
        // The rectangle is present only when one of these options is set; without it the string
        // starts right after the options word.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
          rc = RECT(p.S(4), p.S(5), p.S(6), p.S(7));
          strWord = 8;
        }
      } else {
        n = p.U(0);
        strWord = 1;
        // The position follows the string, which is padded to whole words. For n = 5 the text
        // takes words 1 to 3, y is word 4 and x is word 5.
        y = p.S(1 + (n + 1) / 2);
        x = p.S(2 + (n + 1) / 2);
      }
      const uint8_t* str = p.Bytes(strWord, n);
      const uint32_t dxWord = strWord + (n + 1) / 2;
      // Character advances are optional and recognised only by what is left of the record. Too few
      // for the whole string count as none.
      const bool hasDx = ext && p.BytesFrom(dxWord) >= 2ull * n && n > 0;
      const size_t at = Begin(EMR_EXTTEXTOUTA);
      Bounds();
      W.U32(GM_COMPATIBLE);
      W.F32(1);
      W.F32(1);
      W.I32(x);
      W.I32(y);
      W.U32(n);
      // 76 is the size of the fixed part, header included. The advances start after the string is
      // padded to 4 bytes: for n = 5 at 76 + 8 = 84. This must match the Pad4 below.
      const uint32_t offString = 76, offDx = hasDx ? 76 + ((n + 3) / 4) * 4 : 0;
      W.U32(offString);
      W.U32(options);
      W.Rect(RECTL(rc.Left, rc.Top, rc.Right, rc.Bottom));
      W.U32(offDx);
      W.Raw(str, n);
      W.Pad4();
      if (hasDx)
        for (uint32_t i = 0; i < n; ++i) W.I32(p.S(dxWord + i));
      End(at);
      return;
    }
    case 0x012D: {
      const uint32_t k = UsedSlot(p, 0);
      if (Slots[k] == 1) Simple(EMR_SELECTOBJECT, {static_cast<int32_t>(k + 1)});
      else if (Slots[k] == 3) ClipRegion(k);  // selecting a region selects it as the clip
      else if (Slots[k] == 2) Skip(WmfName(f) + " (palette or pattern brush)");
      return;
    }
    case 0x01F0: {
      const uint32_t k = UsedSlot(p, 0);
      // Only kind 1 was given an enhanced handle, so only it needs a delete record. The slot is
      // freed for every kind, ready for the next creation record.
      if (Slots[k] == 1) Simple(EMR_DELETEOBJECT, {static_cast<int32_t>(k + 1)});
      Slots[k] = 0;
      Regions[k].clear();
      return;
    }
    case 0x06FF: {
      const uint32_t k = NewSlot();
      Regions[k] = ReadRegion(p);
      // Marked only after the region has been read. No record is written yet, since the rectangles
      // go out with each use.
      Slots[k] = 3;
      return;
    }
    case 0x012C: {
      const uint32_t k = UsedSlot(p, 0);
      if (Slots[k] == 3) ClipRegion(k);
      else Skip(WmfName(f) + " (not a region)");
      return;
    }
    case 0x0228:
    case 0x0429:
    case 0x012A:
    case 0x012B: {
      // Fill (region, brush), frame (region, brush, height, width), invert, paint.
      Drawn = true;
      const uint32_t k = UsedSlot(p, 0);
      const bool brushed = f == 0x0228 || f == 0x0429;
      const uint32_t b = brushed ? UsedSlot(p, 1) : 0;
      // Slot kind 2 brushes were never created in the output, so naming their handle would refer
      // to nothing; the record is skipped instead.
      if (Slots[k] != 3 || (brushed && Slots[b] != 1)) {
        Skip(WmfName(f) + " (not a region or brush)");
        return;
      }
      const uint32_t type = f == 0x0228 ? EMR_FILLRGN : f == 0x0429 ? EMR_FRAMERGN : f == 0x012A ? EMR_INVERTRGN : EMR_PAINTRGN;
      const size_t at = Begin(type);
      Bounds();
      W.U32(32 + 16 * static_cast<uint32_t>(Regions[k].size()));
      if (brushed) W.U32(b + 1);
      if (f == 0x0429) {
        // The enhanced record wants the width before the height, the reverse of the file's order.
        W.I32(p.S(3));
        W.I32(p.S(2));
      }
      RgnData(Regions[k]);
      End(at);
      return;
    }
    case 0x02FA: {
      const uint32_t k = NewSlot();
      // The width is stored as a point; both of its words are passed on, then the colour.
      Simple(EMR_CREATEPEN, {static_cast<int32_t>(k + 1), p.U(0), p.S(1), p.S(2), static_cast<int32_t>(p.U32(3))});
      Slots[k] = 1;
      return;
    }
    case 0x02FC: {
      const uint32_t k = NewSlot();
      Simple(EMR_CREATEBRUSHINDIRECT, {static_cast<int32_t>(k + 1), p.U(0), static_cast<int32_t>(p.U32(1)), p.U(3)});
      Slots[k] = 1;
      return;
    }
    case 0x02FB: {
      const uint32_t k = NewSlot();
      // Eight single-byte font fields that keep their order and are copied as they are. The
      // fourth, b[3], is the character set and selects the code page for the face name.
      const uint8_t* b = p.Bytes(5, 8);
      // The name may be cut short by the end of the record or lack a terminator, so both limits
      // apply before the search for a zero.
      const uint32_t faceBytes = std::min<uint32_t>(32, p.BytesFrom(9));
      const uint8_t* face = p.Bytes(9, faceBytes);
      size_t len = 0;
      while (len < faceBytes && face[len]) ++len;
      const std::u16string wface = Utf8ToUtf16(
          CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(face), len), b[3] == RUSSIAN_CHARSET ? 1251 : 1252));
      const size_t at = Begin(EMR_EXTCREATEFONTINDIRECTW);
      W.U32(k + 1);
      for (uint32_t i = 0; i < 5; ++i) W.I32(p.S(i));
      W.Raw(b, 8);
      // Writes exactly 32 units. Unit 31 is zero whatever the name's length, so the name is
      // terminated.
      for (size_t i = 0; i < 32; ++i) W.U16(i < wface.size() && i < 31 ? static_cast<uint16_t>(wface[i]) : 0);
      End(at);
      Slots[k] = 1;
      return;
    }
    case 0x0142: {
      const uint32_t k = NewSlot();
      uint32_t cbBmi, cbBits;
      Dib(p, 2, cbBmi, cbBits);
      const size_t at = Begin(EMR_CREATEDIBPATTERNBRUSHPT);
      W.U32(k + 1);
      W.U32(p.U(1) == DIB_PAL_COLORS ? DIB_PAL_COLORS : DIB_RGB_COLORS);
      // The bitmap header starts at byte 32: 8 bytes of record header and six 4-byte fields. The
      // rows follow directly after the header and colours.
      W.U32(32);
      W.U32(cbBmi);
      W.U32(32 + cbBmi);
      W.U32(cbBits);
      W.Raw(p.Bytes(2, cbBmi + cbBits), cbBmi + cbBits);
      End(at);
      Slots[k] = 1;
      return;
    }
    case 0x00F7:
    case 0x01F9:
      // Nothing is created, but the number must be taken so that later objects get the indexes the
      // file expects.
      Slots[NewSlot()] = 2;
      Skip(WmfName(f));
      return;
    case 0x0940:
    case 0x0B41:
    case 0x0F43:
    case 0x0D33:
    case 0x0922:
    case 0x0B23: {
      Drawn = true;
      // The old block transfers carry a device-dependent bitmap where the
      // DIB ones carry a DIB; the fields before it are the same.
      const bool old = f == 0x0922 || f == 0x0B23;
      const uint16_t orig = f;
      // From here on the old transfers share the field layouts of the DIB ones; orig keeps the
      // real number for the skip note.
      if (old) f = f == 0x0922 ? 0x0940 : 0x0B41;
      // Without a bitmap the record is a pattern fill and has a spare word.
      const uint32_t plain = (f >> 8) + 3u;
      const bool noDib = (f == 0x0940 || f == 0x0B41) && p.Words + 3 == plain;
      int32_t xd, yd, wd, hd, xs, ys, ws, hs;
      uint32_t rop = SRCCOPY, usage = DIB_RGB_COLORS, from;
      uint32_t start = 0, scans = 0;
      if (f == 0x0940) {
        rop = p.U32(0);
        ys = p.S(2);
        xs = p.S(3);
        // The spare word sits just before the destination fields and shifts them by one.
        const uint32_t o = noDib ? 5 : 4;
        // This transfer doesn't stretch, so one size serves both source and destination.
        hd = hs = p.S(o);
        wd = ws = p.S(o + 1);
        yd = p.S(o + 2);
        xd = p.S(o + 3);
        from = o + 4;
      } else if (f == 0x0B41) {
        rop = p.U32(0);
        hs = p.S(2);
        ws = p.S(3);
        ys = p.S(4);
        xs = p.S(5);
        const uint32_t o = noDib ? 7 : 6;
        hd = p.S(o);
        wd = p.S(o + 1);
        yd = p.S(o + 2);
        xd = p.S(o + 3);
        from = o + 4;
      } else if (f == 0x0F43) {
        rop = p.U32(0);
        usage = p.U(2);
        hs = p.S(3);
        ws = p.S(4);
        ys = p.S(5);
        xs = p.S(6);
        hd = p.S(7);
        wd = p.S(8);
        yd = p.S(9);
        xd = p.S(10);
        from = 11;
      } else {
        usage = p.U(0);
        scans = p.U(1);
        start = p.U(2);
        ys = p.S(3);
        xs = p.S(4);
        hd = hs = p.S(5);
        wd = ws = p.S(6);
        yd = p.S(7);
        xd = p.S(8);
        from = 9;
      }
      uint32_t cbBmi = 0, cbBits = 0;
      std::vector<uint8_t> made;
      // OldBitmap uses the current text and background colours, so a monochrome bitmap is fixed to
      // the colours in force at this record.
      if (old && !noDib && !OldBitmap(p, from, made, cbBmi, cbBits)) {
        Skip(WmfName(orig) + " (palette bitmap)");
        return;
      }
      if (!old && !noDib) Dib(p, from, cbBmi, cbBits);
      // Points into made or into the record, so made has to live until the bytes are written
      // below.
      const uint8_t* dib = noDib ? nullptr : old ? made.data() : p.Bytes(from, cbBmi + cbBits);
      if (f == 0x0F43 || f == 0x0D33) {
        const bool stretch = f == 0x0F43;
        const size_t at = Begin(stretch ? EMR_STRETCHDIBITS : EMR_SETDIBITSTODEVICE);
        Bounds();
        for (int32_t v : {xd, yd, xs, ys, ws, hs}) W.I32(v);
        // The bitmap's offset equals the fixed size of the record: 76 bytes, or 80 with the raster
        // operation and destination size in place of the start and scan count. Adding a field
        // above means changing this.
        const uint32_t head = stretch ? 80 : 76;
        W.U32(head);
        W.U32(cbBmi);
        W.U32(head + cbBmi);
        W.U32(cbBits);
        W.U32(usage);
        if (stretch) {
          W.U32(rop);
          W.I32(wd);
          W.I32(hd);
        } else {
          W.U32(start);
          W.U32(scans);
        }
        W.Raw(dib, cbBmi + cbBits);
        End(at);
      } else {
        const bool stretch = f == 0x0B41;
        const size_t at = Begin(stretch ? EMR_STRETCHBLT : EMR_BITBLT);
        Bounds();
        for (int32_t v : {xd, yd, wd, hd}) W.I32(v);
        W.U32(rop);
        W.I32(xs);
        W.I32(ys);
        W.F32(1);
        W.F32(0);
        W.F32(0);
        W.F32(1);
        W.F32(0);
        W.F32(0);
        W.U32(0);
        W.U32(DIB_RGB_COLORS);
        // The fixed part is 100 bytes; the stretching form adds the source width and height for
        // 108. Without a bitmap the offsets and sizes are all zero.
        const uint32_t head = stretch ? 108 : 100;
        W.U32(noDib ? 0 : head);
        W.U32(cbBmi);
        W.U32(noDib ? 0 : head + cbBmi);
        W.U32(cbBits);
        if (stretch) {
          W.I32(ws);
          W.I32(hs);
        }
        if (!noDib) W.Raw(dib, cbBmi + cbBits);
        End(at);
      }
      return;
    }
    // Unhandled functions, escapes among them, don't stop the file from loading; they are only
    // listed as skipped.
    default: Skip(WmfName(f)); return;
  }
}

}  // namespace gdimetawmf_cpp

using namespace gdimetawmf_cpp;

// Reads the headers, converts the records in order, works out the size in pixels, then builds an
// enhanced metafile in memory and loads it through LoadEmf. Bad input raises EInvalidGraphic, and
// facts may then be partly filled.
std::shared_ptr<EmfPicture> LoadWmf(const std::vector<uint8_t>& bytes, WmfFacts& facts) {
  const uint8_t* d = bytes.data();
  const size_t n = bytes.size();
  auto fail = [](const std::string& what) { throw EInvalidGraphic("Invalid metafile: " + what); };
  // Does no bounds check; each use below follows a test of the remaining length.
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); };
  facts = WmfFacts();
  size_t at = 0;
  if (n >= 4 && u32(0) == 0x9AC6CDD7u) {
    if (n < 22) fail("placeable header cut short");
    facts.Placeable = true;
    for (int i = 0; i < 4; ++i) facts.Box[i] = static_cast<int16_t>(u16(6 + 2 * i));
    facts.Inch = u16(14);
    if (facts.Inch == 0) fail("placeable header without units per inch");
    // Only equal edges are refused. A reversed box is allowed: its signs stay in the window
    // extent, while the pixel size uses absolute values.
    if (facts.Box[2] == facts.Box[0] || facts.Box[3] == facts.Box[1]) fail("the picture box has no area");
    at = 22;
  }
  // The subtraction can't wrap: at is 0, or 22 after n was found to be at least 22.
  if (n - at < 18) fail("header cut short");
  const uint16_t type = u16(at), hsize = u16(at + 2);
  if ((type != 1 && type != 2) || hsize != 9) fail("no metafile header");
  const uint16_t objects = u16(at + 10);
  at += 18;
  Converter c;
  // Must come before the first Simple call, because End passes the slot count to the record check.
  c.Slots.assign(objects, 0);
  c.Regions.assign(objects, {});
  // The picture's window onto its pixels; the viewport size is set at the end.
  c.Simple(EMR_SETMAPMODE, {MM_ANISOTROPIC});
  if (facts.Placeable) {
    c.St.Org = POINT(facts.Box[0], facts.Box[1]);
    c.Simple(EMR_SETWINDOWORGEX, {facts.Box[0], facts.Box[1]});
    c.Simple(EMR_SETWINDOWEXTEX, {facts.Box[2] - facts.Box[0], facts.Box[3] - facts.Box[1]});
  }
  // Remembers where the viewport record starts. Without a placeable header the size is known only
  // after the file's records are read, so 1 by 1 stands in until then.
  const size_t viewportAt = c.W.Bytes.size();
  c.Simple(EMR_SETVIEWPORTEXTEX, {1, 1});
  int index = 1;
  while (at < n) {
    auto bad = [&](const std::string& name, const std::string& what) {
      throw EInvalidGraphic(Format("Invalid metafile: record %d (%s) at byte %d: %s",
                                   {index, name, static_cast<int64_t>(at), what}));
    };
    if (n - at < 6) bad("?", "the file ends inside a record");
    const uint32_t words = u32(at);
    const uint16_t f = u16(at + 4);
    const std::string name = WmfName(f);
    // A smaller size would make words - 3 wrap, and a size of 0 would keep the loop on the same
    // record.
    if (words < 3) bad(name, Format("record size %d words is less than 3", {static_cast<int64_t>(words)}));
    // Dividing the remaining bytes avoids doubling a 32-bit count taken from the file.
    if (words > (n - at) / 2) bad(name, "the file ends inside the record");
    // The end record stops the loop and anything after it is ignored. A file that simply ends
    // after a whole record is accepted as well.
    if (f == 0) break;
    try {
      c.Convert(f, Params{d + at + 6, words - 3});
    } catch (const WmfFault& e) {
      bad(name, e.What);
    }
    at += 2ull * words;
    ++index;
  }
  if (facts.Placeable) {
    const int w = std::abs(facts.Box[2] - facts.Box[0]), h = std::abs(facts.Box[3] - facts.Box[1]);
    // A box 720 units wide at 1440 units per inch is half an inch, so 48 pixels. Tiny boxes are
    // raised to one pixel.
    facts.Width = std::max(1, MulDiv(w, 96, facts.Inch));
    facts.Height = std::max(1, MulDiv(h, 96, facts.Inch));
  } else {
    if (!c.HasExt || c.Ext.cx == 0 || c.Ext.cy == 0) fail("no window extent before the drawing");
    facts.Width = c.Ext.cx;
    facts.Height = c.Ext.cy;
  }
  // Fills in the size left open earlier: the record's type and length take 8 bytes, then come
  // width and height.
  c.W.PutU32(viewportAt + 8, static_cast<uint32_t>(facts.Width));
  c.W.PutU32(viewportAt + 12, static_cast<uint32_t>(facts.Height));
  // The frame is in hundredths of a millimetre, 2540 to the inch, so 96 pixels give 2540.
  const RECTL frame(0, 0, MulDiv(facts.Width, 2540, 96), MulDiv(facts.Height, 2540, 96));
  // The bounds are inclusive, hence the minus 1. The handle count is one more than the file's
  // objects because handles start at k + 1, and it is capped to fit 16 bits.
  auto pic = LoadEmf(BuildEmf(c.W.Bytes, c.Count, RECTL(0, 0, facts.Width - 1, facts.Height - 1), frame,
                              static_cast<uint16_t>(std::min<uint32_t>(objects + 1u, 0xFFFF)), u""));
  // Joins what the conversion left out with what LoadEmf reports, conversion first and without
  // repeats.
  std::vector<std::string> skipped = c.Skipped;
  for (const auto& s : pic->Skipped)
    if (std::find(skipped.begin(), skipped.end(), s) == skipped.end()) skipped.push_back(s);
  pic->Skipped = std::move(skipped);
  return pic;
}

}  // namespace gdi_meta
