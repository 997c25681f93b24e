// The handle table, stock objects, SelectObject/DeleteObject/GetObject, pens
// and brushes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

namespace {

// Hands out handles for GDI objects and turns them back into shared objects, so the Win32-style
// calls further down can work on opaque values. A creator fills in a pen, brush or bitmap and
// passes it to RegisterObject; later calls go through LookupObject and then act on the object or
// its GetObjectData. Stock objects use the same table but are made on first use under their own
// lock and carry a Stock flag that DeleteObject respects. SelectObject stores both the handle and
// a shared pointer in the DC, so a selected object outlives its table entry.
struct HandleTable {
  std::mutex Lock;
  std::unordered_map<uintptr_t, ObjectPtr> Objects;
  // Handles go up in steps of 4 (0x10000, 0x10004, ...) and are not reused after removal, so a
  // stale handle finds nothing instead of a newer object.
  uintptr_t Next = 0x10000;
};

HandleTable& Table() {
  static HandleTable* t = new HandleTable();  // lives for the whole run: handles may be used at exit
  return *t;
}

// Shared size protocol of the GetObjectData overrides: a null buffer asks for the full size,
// otherwise at most cb bytes are copied and the copied count is returned. With size 24 and cb 10,
// 10 bytes are written and 10 is returned.
int CopyOut(const void* data, int size, int cb, void* buffer) {
  if (!buffer) return size;
  if (cb <= 0) return 0;
  const int n = std::min(cb, size);
  std::memcpy(buffer, data, static_cast<size_t>(n));
  return n;
}

}  // namespace

// Fallback for object kinds that have no data to report; GetObject then returns 0.
int GdiObject::GetObjectData(int, void*) const { return 0; }

HGDIOBJ RegisterObject(ObjectPtr obj) {
  if (!obj) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  const uintptr_t h = t.Next;
  t.Next += 4;
  // The object learns its own handle before it enters the table, so no lookup can see it without
  // one.
  obj->Handle = reinterpret_cast<HGDIOBJ>(h);
  t.Objects.emplace(h, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(h);
}

// Returns a shared pointer, so the caller's object stays alive even if another thread unregisters
// the handle right after the lock is released.
ObjectPtr LookupObject(HGDIOBJ h) {
  if (!h) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.Objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.Objects.end() ? nullptr : it->second;
}

// Locals are destroyed in reverse order, so keep must stay declared before the guard. The lock is
// then released first, and a destructor that comes back to this table can't deadlock on the
// non-recursive mutex. Returns false for an unknown handle.
bool UnregisterObject(HGDIOBJ h) {
  ObjectPtr keep;  // destroyed outside the lock
  HandleTable& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  auto it = t.Objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.Objects.end()) return false;
  keep = std::move(it->second);
  t.Objects.erase(it);
  return true;
}

DCPtr LookupDC(HDC hdc) { return Lookup<GdiDC>(hdc); }

int GdiBitmap::GetObjectData(int cb, void* buffer) const {
  DIBSECTION ds;
  ds.dsBm.bmType = 0;
  ds.dsBm.bmWidth = Pixels.Width;
  ds.dsBm.bmHeight = Pixels.Height;
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = static_cast<WORD>(Pixels.BitCount);
  if (IsDIBSection) {
    ds.dsBm.bmWidthBytes = Pixels.Stride;
    ds.dsBm.bmBits = Pixels.Bits;
    ds.dsBmih.biWidth = Pixels.Width;
    // The sign carries the row order: a top-down bitmap of height 20 reports -20, while bmHeight
    // above stays 20.
    ds.dsBmih.biHeight = Pixels.TopDown ? -Pixels.Height : Pixels.Height;
    ds.dsBmih.biBitCount = static_cast<WORD>(Pixels.BitCount);
    ds.dsBmih.biCompression = Pixels.Compression;
    ds.dsBmih.biSizeImage = static_cast<DWORD>(Pixels.Stride) * static_cast<DWORD>(Pixels.Height);
    // Only formats of 8 bits or less have a colour table, so deeper ones report 0.
    ds.dsBmih.biClrUsed = Pixels.BitCount <= 8 ? static_cast<DWORD>(Pixels.Colors.size()) : 0;
    if (Pixels.Compression == BI_BITFIELDS || Pixels.BitCount == 16 || Pixels.BitCount == 32) {
      ds.dsBitfields[0] = Pixels.RedMask;
      ds.dsBitfields[1] = Pixels.GreenMask;
      ds.dsBitfields[2] = Pixels.BlueMask;
    }
    // A DIBSECTION when the buffer has room for it, else the BITMAP part.
    if (!buffer) return sizeof(DIBSECTION);
    if (cb >= static_cast<int>(sizeof(DIBSECTION))) return CopyOut(&ds, sizeof ds, cb, buffer);
    // A buffer too small for a DIBSECTION gets at most the BITMAP part, which lets callers that
    // pass a plain BITMAP work with DIB sections too.
    return CopyOut(&ds.dsBm, sizeof(BITMAP), cb, buffer);
  }
  // Device-dependent bitmaps report WORD-aligned rows and no pixel pointer.
  ds.dsBm.bmWidthBytes = ((Pixels.Width * Pixels.BitCount + 15) / 16) * 2;
  // The row size above rounds up to 16 bits: 3 pixels at 24 bits are 72 bits, (72 + 15) / 16 = 5
  // words, so 10 bytes.
  ds.dsBm.bmBits = nullptr;
  return CopyOut(&ds.dsBm, sizeof(BITMAP), cb, buffer);
}

int GdiPen::GetObjectData(int cb, void* buffer) const {
  if (Extended) {
    const size_t n = UserStyle.size();
    // EXTLOGPEN already has room for one style entry, so only the entries after the first add
    // space: 3 entries need 2 extra DWORDs, and 0 or 1 need none.
    std::vector<uint8_t> data(sizeof(EXTLOGPEN) + (n > 1 ? (n - 1) * sizeof(DWORD) : 0));
    EXTLOGPEN lp;
    lp.elpPenStyle = Style;
    lp.elpWidth = static_cast<DWORD>(Width);
    lp.elpBrushStyle = Brush.lbStyle;
    lp.elpColor = Color;
    lp.elpHatch = Brush.lbHatch;
    lp.elpNumEntries = static_cast<DWORD>(n);
    std::memcpy(data.data(), &lp, sizeof lp);
    // Starts at the struct's own entry slot, overwriting the one copied with the header and
    // running on into the extra space.
    if (n) std::memcpy(data.data() + offsetof(EXTLOGPEN, elpStyleEntry), UserStyle.data(), n * sizeof(DWORD));
    return CopyOut(data.data(), static_cast<int>(data.size()), cb, buffer);
  }
  LOGPEN lp;
  lp.lopnStyle = Style;
  // The width travels in the x part of a POINT; y carries nothing.
  lp.lopnWidth = POINT(Width, 0);
  lp.lopnColor = Color;
  return CopyOut(&lp, sizeof lp, cb, buffer);
}

int GdiBrush::GetObjectData(int cb, void* buffer) const {
  LOGBRUSH lb;
  lb.lbStyle = Style;
  lb.lbColor = Color;
  // lbHatch has two meanings: the hatch index for hatched brushes, otherwise the handle of the
  // source bitmap.
  lb.lbHatch = Style == BS_HATCHED ? static_cast<ULONG_PTR>(Hatch) : reinterpret_cast<ULONG_PTR>(PatternHandle);
  return CopyOut(&lb, sizeof lb, cb, buffer);
}

// Reports just the number of entries as a WORD, not the colours themselves.
int GdiPalette::GetObjectData(int cb, void* buffer) const {
  const WORD n = static_cast<WORD>(Entries.size());
  return CopyOut(&n, sizeof n, cb, buffer);
}

// Allocates the pixels and describes them in a PixelBuffer, without registering a handle; callers
// do that if they need one. Failure is reported by throwing EOutOfResources, never by a null
// result.
BitmapPtr NewBitmap(int width, int height, int bitCount, bool topDown, bool zeroFill) {
  if (width <= 0 || height <= 0) throw EOutOfResources("Bitmap size must be positive");
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8, so 32
  // bytes. The 64-bit maths keeps a large width from overflowing before the limits below are
  // checked.
  const int64_t stride = ((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4;
  if (width > (1 << 20) || height > (1 << 20) || stride * height > (int64_t{1} << 31))
    throw EOutOfResources("Bitmap too large");
  auto bmp = std::make_shared<GdiBitmap>();
  const size_t bytes = static_cast<size_t>(stride * height);
  // The deleter carries the byte count, so the block can be released with the same size it was
  // allocated with.
  bmp->Storage = std::unique_ptr<uint8_t[], GdiBitmap::FreeStorage>(
      static_cast<uint8_t*>(AllocatePixelBlock(bytes, zeroFill)), GdiBitmap::FreeStorage{bytes});
  if (!bmp->Storage) throw EOutOfResources("Not enough memory for the bitmap");
  PixelBuffer& pb = bmp->Pixels;
  pb.Width = width;
  pb.Height = height;
  pb.BitCount = bitCount;
  pb.Stride = static_cast<int>(stride);
  pb.TopDown = topDown;
  pb.Bits = bmp->Storage.get();
  // 16-bit bitmaps start as 5-5-5; callers with another layout, such as 5-6-5, must replace the
  // masks afterwards.
  if (bitCount == 16) {
    pb.RedMask = 0x7C00;
    pb.GreenMask = 0x03E0;
    pb.BlueMask = 0x001F;
  }
  if (bitCount <= 8) pb.Colors = DefaultColorTable(bitCount);
  return bmp;
}

// ---------------------------------------------------------------- stock objects

namespace {

// Lock guards all the other fields. Slots in Objects that MakeStocks does not fill stay null, and
// SysBrushes is filled one entry at a time on demand.
struct StockSet {
  std::mutex Lock;
  std::array<HGDIOBJ, STOCK_LAST + 1> Objects{};
  bool Made = false;
  HGDIOBJ MonoBitmap = nullptr;
  std::array<HGDIOBJ, COLOR_ENDCOLORS + 1> SysBrushes{};
};

StockSet& Stocks() {
  static StockSet* s = new StockSet();
  return *s;
}

HGDIOBJ RegisterStock(ObjectPtr obj) {
  // Set before registration, so the object is never reachable through its handle while it still
  // looks deletable.
  obj->Stock = true;
  return RegisterObject(std::move(obj));
}

HGDIOBJ StockPen(UINT style, COLORREF c, bool dcColor = false) {
  auto p = std::make_shared<GdiPen>();
  p->Style = style;
  p->Color = c;
  p->DCColor = dcColor;
  return RegisterStock(p);
}

HGDIOBJ StockBrush(UINT style, COLORREF c, bool dcColor = false) {
  auto b = std::make_shared<GdiBrush>();
  b->Style = style;
  b->Color = c;
  b->DCColor = dcColor;
  return RegisterStock(b);
}

// The caller must hold s.Lock. Registering takes the table lock inside it, so code holding the
// table lock must not call into the stock functions.
void MakeStocks(StockSet& s) {
  if (s.Made) return;
  s.Made = true;
  s.Objects[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
  s.Objects[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
  s.Objects[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
  s.Objects[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
  s.Objects[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
  s.Objects[NULL_BRUSH] = StockBrush(BS_NULL, 0);
  s.Objects[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
  s.Objects[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
  s.Objects[NULL_PEN] = StockPen(PS_NULL, 0);
  s.Objects[DC_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255), true);
  s.Objects[DC_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0), true);
  auto pal = std::make_shared<GdiPalette>();
  pal->Entries.assign(SystemPalette20, SystemPalette20 + 20);
  s.Objects[DEFAULT_PALETTE] = RegisterStock(pal);
  // The font factory is optional. If it is not set by the time of the first stock request, the
  // font slots stay null for good, because Made stops a second pass.
  if (CreateStockFont) {
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT,
                  DEFAULT_GUI_FONT}) {
      ObjectPtr f = CreateStockFont(i);
      if (f) s.Objects[i] = RegisterStock(std::move(f));
    }
  }
  auto mono = NewBitmap(1, 1, 1, true);
  mono->Pixels.Monochrome = true;
  s.MonoBitmap = RegisterStock(mono);
}

}  // namespace

HGDIOBJ StockMonoBitmap() {
  StockSet& s = Stocks();
  std::lock_guard<std::mutex> g(s.Lock);
  MakeStocks(s);
  return s.MonoBitmap;
}

// The colour counts only on the first request for an index; later calls return the cached brush
// whatever colour they pass. An index out of range gives null.
HBRUSH SysColorBrush(int index, COLORREF color) {
  StockSet& s = Stocks();
  std::lock_guard<std::mutex> g(s.Lock);
  if (index < 0 || index > COLOR_ENDCOLORS) return nullptr;
  if (!s.SysBrushes[index]) s.SysBrushes[index] = StockBrush(BS_SOLID, color);
  return static_cast<HBRUSH>(s.SysBrushes[index]);
}

}  // namespace gdi

using namespace gdi;

// Null comes back for an index out of range and also for a slot inside the range that has no
// object.
HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > STOCK_LAST) return nullptr;
  StockSet& s = Stocks();
  std::lock_guard<std::mutex> g(s.Lock);
  MakeStocks(s);
  return s.Objects[index];
}

DWORD GetObjectType(HGDIOBJ obj) {
  ObjectPtr o = LookupObject(obj);
  return o ? o->ObjectType() : 0;
}

int GetObject(HGDIOBJ obj, int cb, void* buffer) {
  ObjectPtr o = LookupObject(obj);
  if (!o) return 0;
  return o->GetObjectData(cb, buffer);
}

// Removes the handle, not necessarily the object: a pen, brush or font still selected into a DC
// lives on through the DC's shared pointer.
BOOL DeleteObject(HGDIOBJ obj) {
  ObjectPtr o = LookupObject(obj);
  if (!o) return FALSE;
  // Stock objects are shared by the whole process, so deletion reports success and leaves them in
  // place.
  if (o->Stock) return TRUE;
  const DWORD kind = o->ObjectType();
  // DCs share the handle table but are refused here, so this call can't remove one.
  if (kind == OBJ_DC || kind == OBJ_MEMDC || kind == OBJ_METADC || kind == OBJ_ENHMETADC) return FALSE;
  // A bitmap selected into a DC stays: its pixels are in use.
  if (auto bmp = std::dynamic_pointer_cast<GdiBitmap>(o); bmp && bmp->SelectedInto) return FALSE;
  // Can still be FALSE when another thread removed the handle after the lookup above.
  return UnregisterObject(obj) ? TRUE : FALSE;
}

// Returns the previously selected handle so the caller can restore it later. Null means an unknown
// handle, a kind that can't be selected, or a refused bitmap; regions return a number instead.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DCPtr dc = LookupDC(hdc);
  ObjectPtr o = LookupObject(obj);
  if (!dc || !o) return nullptr;
  DCState& s = dc->S;
  switch (o->ObjectType()) {
    case OBJ_PEN:
    case OBJ_EXTPEN: {
      HGDIOBJ old = s.Pen;
      // Handle and object are replaced together: the handle is what callers get back, and the
      // shared pointer keeps the pen alive.
      s.Pen = obj;
      s.PenObj = std::static_pointer_cast<GdiPen>(o);
      return old;
    }
    case OBJ_BRUSH: {
      HGDIOBJ old = s.Brush;
      s.Brush = obj;
      s.BrushObj = std::static_pointer_cast<GdiBrush>(o);
      return old;
    }
    case OBJ_FONT: {
      HGDIOBJ old = s.Font;
      s.Font = obj;
      s.FontObj = o;
      return old;
    }
    case OBJ_REGION: {
      // A region becomes the clip region, and its result code is returned in place of an old
      // handle, so this value must not be selected back.
      const int r = SelectClipRgn(hdc, static_cast<HRGN>(obj));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    case OBJ_BITMAP: {
      if (dc->Kind != DCKind::Memory) return nullptr;
      auto bmp = std::static_pointer_cast<GdiBitmap>(o);
      // An ordinary bitmap belongs to one DC at a time. Selecting it again into the same DC is
      // allowed, and stock bitmaps are exempt because many DCs can share them.
      if (bmp->SelectedInto && bmp->SelectedInto != dc.get() && !bmp->Stock) return nullptr;
      HGDIOBJ old = s.Bitmap;
      // Gives up this DC's claim on the outgoing bitmap; without this, DeleteObject and other DCs
      // would go on refusing it. Reselecting the same bitmap keeps the claim.
      if (s.BitmapObj && s.BitmapObj != bmp && s.BitmapObj->SelectedInto == dc.get()) s.BitmapObj->SelectedInto = nullptr;
      s.Bitmap = obj;
      s.BitmapObj = bmp;
      if (!bmp->Stock) bmp->SelectedInto = dc.get();
      dc->InvalidateClip();
      return old;
    }
    default: return nullptr;
  }
}

// Returns the stored handle without checking the table, so it may name a pen, brush or font that
// was deleted while selected.
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
  DCPtr dc = LookupDC(hdc);
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_PEN:
    case OBJ_EXTPEN: return dc->S.Pen;
    case OBJ_BRUSH: return dc->S.Brush;
    case OBJ_FONT: return dc->S.Font;
    case OBJ_BITMAP: return dc->S.Bitmap;
    case OBJ_PAL: return dc->S.Palette;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- pens

HPEN CreatePen(int style, int width, COLORREF color) {
  // Unknown styles fall back to a solid pen instead of failing, unlike ExtCreatePen, which returns
  // null.
  if (style < 0 || style > static_cast<int>(PS_INSIDEFRAME)) style = PS_SOLID;
  auto p = std::make_shared<GdiPen>();
  p->Style = static_cast<UINT>(style);
  // Negative widths become 0, so -3 is stored as 0.
  p->Width = std::max(0, width);
  p->Color = color;
  return static_cast<HPEN>(RegisterObject(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.X, lp->lopnColor);
}

// Checks all arguments before allocating, and returns null on the first that doesn't fit.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  if (!brush) return nullptr;
  const UINT line = style & PS_STYLE_MASK;
  const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
  if (line > PS_ALTERNATE) return nullptr;
  if (!geometric && width != 1) return nullptr;  // cosmetic pens are one pixel wide
  if (line == PS_USERSTYLE) {
    // A user style needs 1 to 16 lengths and a valid array; the other styles must come with
    // neither a count nor an array.
    if (styleCount == 0 || styleCount > 16 || !styles) return nullptr;
  } else if (styleCount != 0 || styles) {
    return nullptr;
  }
  if (width > 100000) return nullptr;
  auto p = std::make_shared<GdiPen>();
  p->Extended = true;
  // The full style word is kept, including the type bits masked out for the checks above, so
  // GetObject reports what was passed in.
  p->Style = style;
  p->Width = static_cast<int>(width);
  p->Color = brush->lbColor;
  p->Brush = *brush;
  // Copied, so the caller's array need not outlive the call.
  if (line == PS_USERSTYLE) p->UserStyle.assign(styles, styles + styleCount);
  return static_cast<HPEN>(RegisterObject(p));
}

// ---------------------------------------------------------------- brushes

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<GdiBrush>();
  b->Style = BS_SOLID;
  b->Color = color;
  return static_cast<HBRUSH>(RegisterObject(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<GdiBrush>();
  b->Style = BS_HATCHED;
  b->Hatch = hatch;
  b->Color = color;
  return static_cast<HBRUSH>(RegisterObject(b));
}

HBRUSH CreatePatternBrush(HBITMAP bmp) {
  auto src = Lookup<GdiBitmap>(bmp);
  if (!src) return nullptr;
  auto b = std::make_shared<GdiBrush>();
  b->Style = BS_PATTERN;
  // Kept only as a value for GetObject to report as lbHatch; it doesn't keep the bitmap alive and
  // may outlast it.
  b->PatternHandle = bmp;
  // The brush keeps its own copy: the caller may delete the bitmap.
  const PixelBuffer& s = src->Pixels;
  b->Pattern = NewBitmap(s.Width, s.Height, s.BitCount, true);
  b->Pattern->Pixels.Colors = s.Colors;
  // The masks replace the 5-5-5 defaults NewBitmap sets for 16 bits, so a 5-6-5 source keeps its
  // layout.
  b->Pattern->Pixels.RedMask = s.RedMask;
  b->Pattern->Pixels.GreenMask = s.GreenMask;
  b->Pattern->Pixels.BlueMask = s.BlueMask;
  b->Pattern->IsDIBSection = src->IsDIBSection;
  b->Pattern->Pixels.Monochrome = s.Monochrome;
  ConvertRows(s, 0, b->Pattern->Pixels, 0, s.Height, s.Width);
  return static_cast<HBRUSH>(RegisterObject(b));
}

// A packed DIB is one block: header, then colour table or masks, then pixels. The pixels are
// copied into the brush, so the block can be freed after the call.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
  if (!packedDib) return nullptr;
  const auto* bmi = static_cast<const BITMAPINFO*>(packedDib);
  PixelBuffer desc;
  if (!DescribeDib(bmi, usage == DIB_PAL_COLORS ? DIB_RGB_COLORS : usage, nullptr, desc, nullptr, false)) return nullptr;
  // A 4-bit image with 16 colours has a table of 16 * 4 = 64 bytes, so after a 40-byte header its
  // pixels start at offset 104.
  size_t tableBytes = desc.BitCount <= 8 ? desc.Colors.size() * sizeof(RGBQUAD) : 0;
  // With the plain 40-byte header, three masks follow it and the pixels start at 40 + 12 = 52.
  // Larger header versions hold the masks inside biSize, so nothing is added for them.
  if (bmi->bmiHeader.biCompression == BI_BITFIELDS && bmi->bmiHeader.biSize == sizeof(BITMAPINFOHEADER))
    tableBytes = 3 * sizeof(DWORD);
  // The cast is needed because Bits is not const; desc serves only as the source of the copy
  // below.
  desc.Bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(packedDib) + bmi->bmiHeader.biSize + tableBytes);
  auto b = std::make_shared<GdiBrush>();
  b->Style = BS_DIBPATTERNPT;
  b->Pattern = NewBitmap(desc.Width, desc.Height, desc.BitCount, true);
  b->Pattern->IsDIBSection = true;
  b->Pattern->Pixels.Colors = desc.Colors;
  b->Pattern->Pixels.RedMask = desc.RedMask;
  b->Pattern->Pixels.GreenMask = desc.GreenMask;
  b->Pattern->Pixels.BlueMask = desc.BlueMask;
  ConvertRows(desc, 0, b->Pattern->Pixels, 0, desc.Height, desc.Width);
  return static_cast<HBRUSH>(RegisterObject(b));
}

// lbHatch changes meaning with the style: a hatch index, a bitmap handle or a pointer to a packed
// DIB. For DIB patterns lbColor holds the usage flag, not a colour.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_NULL: {
      auto b = std::make_shared<GdiBrush>();
      b->Style = BS_NULL;
      return static_cast<HBRUSH>(RegisterObject(b));
    }
    case BS_PATTERN:
    case BS_PATTERN8X8: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT:
    case BS_DIBPATTERN8X8: return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), lb->lbColor);
    default: return nullptr;
  }
}

// Does no work and simply reports success.
BOOL GdiFlush() { return TRUE; }
