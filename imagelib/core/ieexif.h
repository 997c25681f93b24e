#pragma once
// Camera metadata blocks: the maker-note tag table of the parameters
// (TIETagsHandler), the EXIF and XMP APP1 payloads of JPEG files, and EXIF
// data inside TIFF-structured camera files.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TIOParamsVals;

// The fields through which tag routines read a tag table: the same shape as
// the TIFF reader's context.
struct TIETIFFTagsContext {
  bool LittleEndian = true;
  TStream* Stream = nullptr;
  // NumTags entries of 12 bytes as stored: tag, type, count, value or offset.
  std::vector<uint8_t> IFD;
  uint16_t NumTags = 0;
  int64_t StartOffset = 0;
};

// The maker-note tag table (EXIF tag 37500) in the library's own form: a
// 16-bit little-endian entry count, the 12-byte entries, then the values
// longer than four bytes; offsets count from the start of Data.
class TIETagsHandler : public TObject {
 public:
  TIETagsHandler();
  TIETagsHandler(const TIETagsHandler&) = delete;
  TIETagsHandler& operator=(const TIETagsHandler&) = delete;

  TMemoryStream& Data() { return fData; }
  const TIETIFFTagsContext& Context() const { return fContext; }
  // Rebuilds the entry table from Data. A count larger than the bytes after
  // it hold is cut to the entries that are there.
  void LoadTags();
  // Empties Data and the entry table.
  void Clear();
  // A copy of Source's data, parsed again.
  void Assign(TIETagsHandler* Source);

 private:
  TMemoryStream fData;
  TIETIFFTagsContext fContext;
};

// The XMP namespace text that leads an XMP APP1 payload (28 characters; the
// payload holds it with its zero byte).
extern const char IEXMPNamespace[29];

// Address of the XMP packet inside an APP1 payload (the byte after the
// namespace's zero byte), or nil when the payload is not XMP.
const uint8_t* IEFindXMPPacket(const void* Data, int32_t Length);
// Stores the packet of an XMP APP1 payload as Params.XMPPacket; False, and
// Params untouched, when the payload is not XMP.
bool IELoadXMPFromAPP1(const void* Data, int32_t Length, TIOParamsVals& Params);
// The APP1 payload of Params.XMPPacket: the namespace, its zero byte, the text.
void IESaveXMPToAPP1(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer);

// The EXIF APP1 payload of Params: "Exif", two zero bytes and a TIFF
// structure whose first page carries the tags with the EXIF and GPS
// directories and whose second page, when Params holds a thumbnail, the
// thumbnail as an old-style JPEG page.
void IESaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer);
// Reads an EXIF APP1 payload into Params (fields, maker note, thumbnail);
// False, and Params untouched, when the payload is not EXIF. A broken TIFF
// structure inside still gives True with what could be read.
bool IELoadEXIFFromBuffer(const void* Buffer, int32_t BufLen, TIOParamsVals& Params);
// Copies every EXIF and GPS field and the maker note of Source into Dest
// (not EXIFPresent nor the thumbnail); the image description comes from
// Source's TIFFImageDescription.
void IECopyEXIFParams(TIOParamsVals& Source, TIOParamsVals& Dest);
// Offset from the position of the first TIFF header ("II" or "MM", magic 42
// or the camera variants 0x4F52 and 0x5352, and a first-directory offset
// inside the stream) within the next 131072 bytes, or -1. The position is
// restored.
int64_t IEFindTIFFHeader(TStream* Stream);
// The longest side of a thumbnail a camera file's reader loads: a larger
// embedded picture is no thumbnail and is passed over.
constexpr int32_t IEMaxThumbnailSide = 400;
// Reads the EXIF fields and the embedded thumbnail of the TIFF structure at
// the position into Params; the position is restored. Always True.
bool IELoadEXIFFromTIFFStream(TStream* Stream, TIOParamsVals& Params);
// The number written in S with either decimal separator; Default when S is
// no number.
double IEStrToFloatDef(const std::string& S, double Default);
