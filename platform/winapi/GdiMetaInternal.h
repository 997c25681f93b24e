#pragma once
// Inside the metafile calls: enhanced metafiles checked record by record,
// Windows metafiles turned into enhanced ones, the player that draws a
// picture onto any DC, and the writer the recording DC and the converter
// share. Used by GdiMeta*.cpp and the framework's metafile picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/winapi/GdiInternal.h"

namespace gdi_meta {

// One record of an enhanced metafile: where it lies in the bytes.
struct Record {
  uint32_t Type = 0;
  size_t Offset = 0;
  uint32_t Size = 0;
};

// An enhanced metafile whose every record was checked. Records that are not
// drawn (comments, escapes, palettes, glyph-index text, kinds we do not play)
// are listed in Skipped by name, once each, in order of first appearance.
struct EmfPicture {
  std::vector<uint8_t> Bytes;
  std::vector<Record> Records;  // the header first, up to and without EOF
  RECTL Bounds{};               // device pixels, inclusive
  RECTL Frame{};                // hundredths of a millimetre
  SIZEL Device{};               // reference device, pixels
  SIZEL Millimeters{};          // reference device, millimetres
  SIZEL Micrometers{};          // zero when the header has none
  uint32_t Handles = 1;         // size of the object table (entry 0 unused)
  std::string Description;      // UTF-8; the two strings joined by a zero byte
  std::vector<std::string> Skipped;
  // The frame in reference-device pixels: [Left, Right) x [Top, Bottom).
  RECT FramePixels() const;
};

// Facts a Windows metafile's header gives.
struct WmfFacts {
  bool Placeable = false;
  int16_t Box[4] = {};  // placeable: left, top, right, bottom, logical units
  uint16_t Inch = 0;    // placeable: logical units per inch
  int32_t Width = 0;    // pixels at 96 dpi
  int32_t Height = 0;
};

// Checks and indexes an enhanced metafile; EInvalidGraphic naming the record
// and the fault when anything is out of place.
std::shared_ptr<EmfPicture> LoadEmf(std::vector<uint8_t> bytes);
// Checks a Windows metafile (with or without its placeable header) and turns
// it into an enhanced metafile that plays the same. EInvalidGraphic as above.
std::shared_ptr<EmfPicture> LoadWmf(const std::vector<uint8_t>& bytes, WmfFacts& facts);
// The fault of one enhanced record (empty when it is sound), for converters
// that check each record they make.
std::string RecordFault(const uint8_t* rec, uint32_t size, uint32_t handles);
// True when the bytes start like an enhanced metafile (type 1, " EMF").
bool LooksLikeEmf(const uint8_t* data, size_t size);

// Plays the picture onto dc, its frame mapped onto rc (logical coordinates of
// dc). The DC's state is the same afterwards; its clip region holds.
void Play(gdi::GdiDC& dc, HDC hdc, const EmfPicture& pic, const RECT& rc);
// Rows top .. bottom - 1 of what Play paints on a memory DC over a top-down
// picture as wide as dc's bitmap and `height` rows tall, written into rows
// at .. at + bottom - top - 1 of dc's bitmap, which holds only that band.
// The device seen while playing is the whole picture clipped to the band:
// every shape is worked out in the whole picture's coordinates and moved
// to the bitmap's rows by the device origin only when written, so the rows
// are exactly the whole drawing's. dc is a memory DC with a top-down
// bitmap holding the band, else std::invalid_argument.
// The band's alpha: Kept as drawn; Opaque, the band's pixels ending as the
// rows drawn and then every pixel given alpha 255; OpaqueOnNew, the same
// for a band whose memory holds nothing yet, drawn as over black (a new
// picture), which PlayRows writes whole. Opaque and OpaqueOnNew ask for a
// bitmap of 32 bits a pixel, else std::invalid_argument. A picture painted
// by shapes alone (no bitmap, text or gradient) has its painters write
// alpha 255 themselves and note the runs their solid fills write whole, so
// that only the pixels outside those runs are passed over again (over
// nothing, a fill's pixels are written once: the band is not cleared first).
enum class BandAlpha { Kept, Opaque, OpaqueOnNew };
void PlayRows(gdi::GdiDC& dc, HDC hdc, const EmfPicture& pic, const RECT& rc, int height, int top, int bottom, int at,
              BandAlpha alpha = BandAlpha::Kept);
// Whether a record of this type paints pixels (a shape, a line, text, a
// bitmap, a filled region or path); the others set the state that the
// painting ones use.
bool PaintsPixels(uint32_t type);

// The object behind an HENHMETAFILE.
class GdiEnhMetafile : public gdi::GdiObject {
 public:
  DWORD ObjectType() const override { return OBJ_ENHMETAFILE; }
  std::shared_ptr<EmfPicture> Picture;
};
HENHMETAFILE RegisterPicture(std::shared_ptr<EmfPicture> pic);
std::shared_ptr<EmfPicture> LookupPicture(HENHMETAFILE h);

// Little-endian record writing.
class Writer {
 public:
  std::vector<uint8_t> Bytes;
  size_t Begin(uint32_t type);  // returns the record's offset
  void End(size_t at);          // pads to 4 bytes and stores the size
  void U8(uint8_t v) { Bytes.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v);
  void Raw(const void* p, size_t n);
  void Pad4();
  void Rect(const RECTL& r);
  void PutU32(size_t at, uint32_t v);
};

// A whole enhanced metafile: the header (108 bytes, the 96-dpi reference
// device with its size in micrometres, the description after it), the
// records given (each already complete) and an EOF record.
std::vector<uint8_t> BuildEmf(const std::vector<uint8_t>& records, uint32_t recordCount, const RECTL& bounds,
                              const RECTL& frame, uint16_t handles, const std::u16string& description);

// Record numbers of the enhanced format that the writer and player share.
enum : uint32_t {
  EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5, EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9, EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_SETBRUSHORGEX = 13, EMR_EOF = 14, EMR_SETPIXELV = 15,
  EMR_SETMAPPERFLAGS = 16, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19, EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21, EMR_SETTEXTALIGN = 22, EMR_SETCOLORADJUSTMENT = 23, EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25, EMR_OFFSETCLIPRGN = 26, EMR_MOVETOEX = 27, EMR_SETMETARGN = 28, EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30, EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32, EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ANGLEARC = 41, EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49, EMR_SETPALETTEENTRIES = 50, EMR_RESIZEPALETTE = 51, EMR_REALIZEPALETTE = 52,
  EMR_EXTFLOODFILL = 53, EMR_LINETO = 54, EMR_ARCTO = 55, EMR_POLYDRAW = 56, EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58, EMR_BEGINPATH = 59, EMR_ENDPATH = 60, EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64, EMR_FLATTENPATH = 65, EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67, EMR_ABORTPATH = 68, EMR_GDICOMMENT = 70, EMR_FILLRGN = 71, EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73, EMR_PAINTRGN = 74, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77,
  EMR_MASKBLT = 78, EMR_PLGBLT = 79, EMR_SETDIBITSTODEVICE = 80, EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84, EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88, EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_POLYDRAW16 = 92, EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94, EMR_EXTCREATEPEN = 95, EMR_POLYTEXTOUTA = 96, EMR_POLYTEXTOUTW = 97,
  EMR_SETICMMODE = 98, EMR_ALPHABLEND = 114, EMR_SETLAYOUT = 115, EMR_TRANSPARENTBLT = 116,
  EMR_GRADIENTFILL = 118
};

// The record's name for messages and the skipped list ("EMR_POLYGON", or
// "record type N" for numbers we do not know).
std::string EmfRecordName(uint32_t type);

// UTF-16 little-endian <-> UTF-8.
std::string Utf16ToUtf8(const uint8_t* p, size_t chars);
std::u16string Utf8ToUtf16(const std::string& s);

// The 96-dpi reference device every recording is made against.
constexpr int RefWidthPx = 1920, RefHeightPx = 1080;
constexpr int RefWidthMm = 508, RefHeightMm = 286;
constexpr int RefWidthUm = 508000, RefHeightUm = 285750;

}  // namespace gdi_meta
