// The maker-note tag table and the XMP blocks.
#include "imagelib/core/ieexif.h"

#include <algorithm>
#include <cstring>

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

double IEStrToFloatDef(const std::string& S, double Default) {
  double v = 0;
  if (TryStrToFloat(S, v)) return v;
  std::string t = S;
  const size_t comma = t.find(',');
  if (comma != std::string::npos) {
    t[comma] = '.';
  } else {
    const size_t dot = t.find('.');
    if (dot != std::string::npos) t[dot] = ',';
  }
  return TryStrToFloat(t, v) ? v : Default;
}
