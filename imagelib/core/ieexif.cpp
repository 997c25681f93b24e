// The maker-note tag table and the XMP blocks.
#include "imagelib/core/ieexif.h"

#include <algorithm>
#include <cstring>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/filters/tifffilt_write.h"
#include "imagelib/io/pictorio.h"

const char IEXMPNamespace[29] = "http://ns.adobe.com/xap/1.0/";

TIETagsHandler::TIETagsHandler() { fContext.Stream = &fData; }

void TIETagsHandler::LoadTags() {
  fContext.IFD.clear();
  fContext.NumTags = 0;
  const int64_t size = fData.Size();
  if (size < 2) return;
  const int64_t keep = fData.Position();
  uint8_t count[2];
  fData.SetPosition(0);
  fData.ReadBuffer(count, 2);
  // Never more entries than the bytes after the count hold.
  const int64_t n = std::min<int64_t>(GetU16LE(count), (size - 2) / 12);
  fContext.IFD.resize(size_t(n) * 12);
  if (n > 0) fData.ReadBuffer(fContext.IFD.data(), n * 12);
  fContext.NumTags = uint16_t(n);
  fData.SetPosition(keep);
}

void TIETagsHandler::Clear() {
  fData.Clear();
  LoadTags();
}

void TIETagsHandler::Assign(TIETagsHandler* Source) {
  if (!Source || Source == this) return;
  fData.Clear();
  if (Source->fData.Size() > 0) fData.WriteBuffer(Source->fData.Memory(), Source->fData.Size());
  fData.SetPosition(0);
  LoadTags();
}

const uint8_t* IEFindXMPPacket(const void* Data, int32_t Length) {
  if (!Data || Length < 30 || std::memcmp(Data, IEXMPNamespace, 24) != 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(Length)));
  return zero ? zero + 1 : nullptr;
}

bool IELoadXMPFromAPP1(const void* Data, int32_t Length, TIOParamsVals& Params) {
  const uint8_t* packet = IEFindXMPPacket(Data, Length);
  if (!packet) return false;
  const uint8_t* end = static_cast<const uint8_t*>(Data) + Length;
  Params.XMPPacket.assign(reinterpret_cast<const char*>(packet), size_t(end - packet));
  return true;
}

void IESaveXMPToAPP1(const TIOParamsVals& Params, std::vector<uint8_t>& Buffer) {
  Buffer.assign(IEXMPNamespace, IEXMPNamespace + sizeof(IEXMPNamespace));
  Buffer.insert(Buffer.end(), Params.XMPPacket.begin(), Params.XMPPacket.end());
}

// ---------------------------------------------------------------------------
// Numbers and TIFF headers

double IEStrToFloatDef(const std::string& S, double Default) {
  double v = 0;
  if (TryStrToFloat(S, v)) return v;
  // The other separator: only the first one is swapped, so "1,234,5" stays
  // no number.
  std::string t = S;
  const size_t comma = t.find(',');
  if (comma != std::string::npos) {
    t[comma] = '.';
  } else {
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return Default;
    t[dot] = ',';
  }
  return TryStrToFloat(t, v) ? v : Default;
}

int64_t IEFindTIFFHeader(TStream* Stream) {
  constexpr int64_t kSearch = 131072;
  const int64_t start = Stream->Position();
  const int64_t size = Stream->Size();
  std::vector<uint8_t> buf(size_t(std::clamp<int64_t>(size - start, 0, kSearch)));
  const int64_t got = buf.empty() ? 0 : Stream->Read(buf.data(), int64_t(buf.size()));
  Stream->SetPosition(start);
  for (int64_t i = 0; i + 8 <= got; ++i) {
    const uint8_t* p = buf.data() + i;
    const bool ii = p[0] == 'I' && p[1] == 'I';
    const bool mm = p[0] == 'M' && p[1] == 'M';
    if (!ii && !mm) continue;
    const uint16_t magic = ii ? GetU16LE(p + 2) : GetU16BE(p + 2);
    const int32_t ifd = int32_t(ii ? GetU32LE(p + 4) : GetU32BE(p + 4));
    if (ifd < 0 || ifd >= size) continue;
    if (magic == 42 || magic == 0x4F52 || magic == 0x5352) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// EXIF blocks

void IECopyEXIFParams(TIOParamsVals& Source, TIOParamsVals& Dest) {
  if (&Source == &Dest) return;
#define IE_COPY_EXIF_FIELD(Type, Name, Default, Save) Dest.Name = Source.Name;
  IE_EXIF_FIELDS(IE_COPY_EXIF_FIELD)
#undef IE_COPY_EXIF_FIELD
  // The reader files tag 270 of the first page as the TIFF description.
  Dest.EXIFImageDescription = Source.TIFFImageDescription;
  // Through the setters: the orientation and the resolution follow.
  Dest.SetEXIFOrientation(Source.EXIFOrientation);
  Dest.SetEXIFXResolution(Source.EXIFXResolution);
  Dest.SetEXIFYResolution(Source.EXIFYResolution);
  Dest.EXIFMakerNote->Assign(Source.EXIFMakerNote.get());
}

void IESaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer) {
  TMemoryStream ms;
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  IEWriteTIFFStream(&ms, false, nullptr, Params, progress);
  if (Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty()) {
    // The thumbnail becomes the second page, as an old-style JPEG.
    ms.SetPosition(0);
    TIOParamsVals thumb(nullptr);
    thumb.SetImageIndex(1);
    thumb.TIFFCompression = 6;
    thumb.DpiX = Params.DpiX;
    thumb.DpiY = Params.DpiY;
    IEWriteTIFFStream(&ms, true, Params.EXIFThumbnail.get(), thumb, progress);
  }
  const uint8_t* m = static_cast<const uint8_t*>(ms.Memory());
  Buffer.assign({'E', 'x', 'i', 'f', 0, 0});
  Buffer.insert(Buffer.end(), m, m + ms.Size());
}

namespace ieexif_cpp {

// The parameters' thumbnail bitmap, created when missing, emptied.
TIEBitmap* EmptyThumbnail(TIOParamsVals& Params) {
  if (!Params.EXIFThumbnail) Params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  Params.EXIFThumbnail->FreeImage(true);
  return Params.EXIFThumbnail.get();
}

// One page of the TIFF structure at Start: its fields only, or its image as
// a thumbnail (at most 400 pixels a side). False when the reader gave up.
bool ReadPage(TStream* Stream, int64_t Start, TIOParamsVals& Temp, TIEBitmap* Thumbnail, int32_t Page,
              bool ParamsOnly) {
  bool aborting = false;
  TIEProgressRec progress;
  progress.Aborting = &aborting;
  TIEMask* mask = nullptr;
  int32_t pages = 0;
  Temp.SetImageIndex(Page);
  Stream->SetPosition(Start);
  try {
    IEReadTIFFStream(Thumbnail, Stream, pages, &Temp, progress, ParamsOnly, mask, true, true, !ParamsOnly);
  } catch (...) {
    delete mask;
    throw;
  }
  delete mask;
  return !aborting;
}

}  // namespace ieexif_cpp

bool IELoadEXIFFromBuffer(const void* Buffer, int32_t BufLen, TIOParamsVals& Params) {
  using namespace ieexif_cpp;
  // "Exif" and its zero byte, inside the buffer; the TIFF structure starts
  // after two zero bytes.
  if (!Buffer || BufLen < 6 || std::memcmp(Buffer, "Exif", 5) != 0) return false;
  TMemoryStream ms;
  ms.WriteBuffer(static_cast<const uint8_t*>(Buffer) + 6, BufLen - 6);
  TIOParamsVals temp(Params.Owner);
  TIEBitmap* thumb = EmptyThumbnail(Params);
  ReadPage(&ms, 0, temp, thumb, 0, true);
  IECopyEXIFParams(temp, Params);
  Params.EXIFPresent = true;
  ReadPage(&ms, 0, temp, thumb, 1, false);
  if (!thumb->IsEmpty()) IEAdjustOrientation(thumb, Params.TIFFOrientation);
  return true;
}

bool IELoadEXIFFromTIFFStream(TStream* Stream, TIOParamsVals& Params) {
  using namespace ieexif_cpp;
  const int64_t start = Stream->Position();
  TIOParamsVals temp(Params.Owner);
  TIEBitmap* thumb = EmptyThumbnail(Params);
  ReadPage(Stream, start, temp, thumb, 0, true);
  IECopyEXIFParams(temp, Params);
  Params.EXIFPresent = true;
  // The first page is the thumbnail of some cameras, the second of others.
  if (!ReadPage(Stream, start, temp, thumb, 0, false) || thumb->IsAllZero()) {
    ReadPage(Stream, start, temp, thumb, 1, false);
    if (thumb->IsAllZero()) thumb->FreeImage(true);
  }
  Stream->SetPosition(start);
  return true;
}
