// The TIFF structure: loading IFDs from their chain, fetching tag values
// (every offset and count checked against the stream), the maker-note copy,
// and the table of EXIF and GPS tags with their parameter fields.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <set>

#include "imagelib/core/ieexif.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/filters/tifffilt.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/SysUtils.h"

namespace tifffilt_tags_cpp {

// Longest text the string fetchers accept.
constexpr int64_t MaxText = 1048575;

uint16_t U16(const uint8_t* p, bool LE) { return LE ? IEGetU16LE(p) : IEGetU16BE(p); }
uint32_t U32(const uint8_t* p, bool LE) { return LE ? IEGetU32LE(p) : IEGetU32BE(p); }

// The stream's size: the one the reader took, else the stream's own.
int64_t StreamSize(const TTIFFIFDContext& C) { return C.StreamSize >= 0 ? C.StreamSize : C.Stream->Size(); }

// Reads Size bytes at Offset (from the context's base); false, and nothing
// read, when they do not all lie inside the stream.
bool ReadAt(const TTIFFIFDContext& C, int64_t Offset, int64_t Size, void* Buffer) {
  if (!C.Stream || Offset < 0 || Size < 0) return false;
  const int64_t pos = C.StartOffset + Offset;
  if (pos < 0 || pos > StreamSize(C) - Size) return false;
  if (Size == 0) return true;
  C.Stream->SetPosition(pos);
  return C.Stream->Read(Buffer, Size) == Size;
}

const TTIFFTagEntry* Find(const TTIFFIFDContext& C, uint16_t Tag) {
  const int32_t i = IETIFFFindTag(C, Tag);
  return i < 0 ? nullptr : &C.IFD[size_t(i)];
}

// The value field's four bytes in file order.
void InlineBytes(const TTIFFIFDContext& C, const TTIFFTagEntry& E, uint8_t Out[4]) {
  const uint32_t v = E.Value;
  if (C.LittleEndian) Out[0] = uint8_t(v), Out[1] = uint8_t(v >> 8), Out[2] = uint8_t(v >> 16), Out[3] = uint8_t(v >> 24);
  else Out[0] = uint8_t(v >> 24), Out[1] = uint8_t(v >> 16), Out[2] = uint8_t(v >> 8), Out[3] = uint8_t(v);
}

// The 16-bit value held first in the entry.
int32_t InlineShort(const TTIFFIFDContext& C, const TTIFFTagEntry& E, int32_t Index) {
  uint8_t b[4];
  InlineBytes(C, E, b);
  return U16(b + 2 * Index, C.LittleEndian);
}

// Count × size of the entry's type bytes: inline when they fit in the field,
// else at the offset. False when they do not lie inside the stream.
bool EntryData(const TTIFFIFDContext& C, const TTIFFTagEntry& E, std::vector<uint8_t>& Out) {
  const int64_t size = int64_t(E.Count) * std::max(1, IETIFFTypeSize(E.Type));
  if (size <= 4) {
    uint8_t b[4];
    InlineBytes(C, E, b);
    Out.assign(b, b + size);
    return true;
  }
  if (!C.Stream || size > StreamSize(C)) return false;
  Out.resize(size_t(size));
  if (ReadAt(C, E.Value, size, Out.data())) return true;
  Out.clear();
  return false;
}

// The number an ASCII value writes: optional blanks, an optional sign,
// digits with at most one decimal point, optional blanks; 0 for any other
// text (a resolution written as text by some editors).
double DecimalText(const std::string& S) {
  size_t i = 0, n = S.size();
  while (i < n && S[i] == ' ') i++;
  while (n > i && S[n - 1] == ' ') n--;
  const bool negative = i < n && S[i] == '-';
  if (i < n && (S[i] == '+' || S[i] == '-')) i++;
  // Read here rather than by the C library, whose decimal point follows the
  // locale.
  double value = 0, divisor = 1;
  bool digits = false, point = false;
  for (; i < n; i++) {
    if (S[i] >= '0' && S[i] <= '9') {
      digits = true;
      if (point) divisor *= 10;
      value = value * 10 + (S[i] - '0');
    } else if (S[i] == '.' && !point) {
      point = true;
    } else {
      return 0;
    }
  }
  if (!digits) return 0;
  return (negative ? -value : value) / divisor;
}

}  // namespace tifffilt_tags_cpp

using namespace tifffilt_tags_cpp;

int32_t IETIFFTypeSize(uint16_t Type) {
  static const int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type < 13 ? sizes[Type] : 0;
}

namespace tifffilt_tags_cpp {

// Reads Count bytes at Offset of a stream of Size bytes; false, and nothing
// read, when they do not all lie inside it.
bool ReadWithin(const TTIFFIFDContext& C, int64_t Size, int64_t Offset, int64_t Count, uint8_t* Buffer) {
  const int64_t pos = C.StartOffset + Offset;
  if (Offset < 0 || pos < 0 || pos > Size - Count) return false;
  C.Stream->SetPosition(pos);
  return C.Stream->Read(Buffer, Count) == Count;
}

// Loads the Count entries of the IFD at Offset, cut to those the stream of
// Size bytes holds.
void LoadEntries(TTIFFIFDContext& C, int64_t Size, int64_t Offset, uint16_t Count) {
  const bool le = C.LittleEndian;
  const int64_t pos = C.StartOffset + Offset;
  const int64_t n = std::min<int64_t>(Count, (Size - pos - 2) / 12);
  std::vector<uint8_t> raw(size_t(std::max<int64_t>(n, 0)) * 12);
  if (n > 0) {
    C.Stream->SetPosition(pos + 2);
    C.Stream->ReadBuffer(raw.data(), n * 12);
  }
  C.IFD.resize(raw.size() / 12);
  for (size_t i = 0; i < C.IFD.size(); i++) {
    const uint8_t* e = &raw[i * 12];
    C.IFD[i] = TTIFFTagEntry{U16(e, le), U16(e + 2, le), U32(e + 4, le), U32(e + 8, le)};
  }
  C.NumTags = uint16_t(C.IFD.size());
}

}  // namespace tifffilt_tags_cpp

bool IETIFFLoadIFD(int32_t PageIndex, int64_t FirstOffset, TTIFFIFDContext& Context, int32_t& PageCount,
                   TIETIFFDirectoryIndex* Index) {
  PageCount = 0;
  Context.IFD.clear();
  Context.NumTags = 0;
  if (!Context.Stream) return false;
  const bool le = Context.LittleEndian;
  const int64_t size = StreamSize(Context);
  uint8_t cnt[2];
  if (Index && Index->Walked) {
    PageCount = Index->Pages;
    if (PageIndex < 0 || size_t(PageIndex) >= Index->Offsets.size()) return false;
    const int64_t offset = Index->Offsets[size_t(PageIndex)];
    if (!ReadWithin(Context, size, offset, 2, cnt) || U16(cnt, le) == 0) return false;
    LoadEntries(Context, size, offset, U16(cnt, le));
    return true;
  }
  if (Index) Index->Offsets.clear();
  bool loaded = false;
  std::set<int64_t> seen;
  int64_t offset = FirstOffset;
  while (offset != 0) {
    const int64_t pos = Context.StartOffset + offset;
    if (!ReadWithin(Context, size, offset, 2, cnt)) break;
    seen.insert(offset);
    const uint16_t count = U16(cnt, le);
    if (count == 0) break;
    if (Index) Index->Offsets.push_back(offset);
    if (PageCount == PageIndex) {
      LoadEntries(Context, size, offset, count);
      loaded = true;
    }
    const int64_t nextPos = pos + 2 + int64_t(count) * 12;
    uint8_t nx[4];
    if (nextPos >= size || !ReadWithin(Context, size, nextPos - Context.StartOffset, 4, nx)) break;
    int64_t next = int32_t(U32(nx, le));
    // A link into the header, outside the stream or back to an IFD already
    // walked ends the chain.
    if (next < 8 || Context.StartOffset + next >= size || seen.count(next)) next = 0;
    PageCount++;
    offset = next;
  }
  if (Index) {
    Index->Pages = PageCount;
    Index->Walked = true;
  }
  return loaded;
}

int32_t IETIFFFindTag(const TTIFFIFDContext& Context, uint16_t Tag) {
  for (size_t i = 0; i < Context.IFD.size(); i++)
    if (Context.IFD[i].Tag == Tag) return int32_t(i);
  return -1;
}

int32_t IETIFFGetTagValue(const TTIFFIFDContext& Context, uint16_t Tag, int32_t Default) {
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e) return Default;
  if (e->Type == tiffSHORT && e->Count <= 2) return InlineShort(Context, *e, 0);
  // Byte and signed short values held in the entry: the first one in file
  // order (the whole field of a big-endian file would put it in the top bits).
  if (e->Count >= 1 && int64_t(e->Count) * IETIFFTypeSize(e->Type) <= 4) {
    uint8_t b[4];
    InlineBytes(Context, *e, b);
    if (e->Type == tiffBYTE || e->Type == tiffUNDEFINED) return b[0];
    if (e->Type == tiffSBYTE) return int8_t(b[0]);
    if (e->Type == tiffSSHORT) return int16_t(U16(b, Context.LittleEndian));
  }
  // Integers too many for the entry (two LONGs, three SHORTs): the field is
  // the offset of the values, and the first of them is the value.
  if (e->Count > 1 && int64_t(e->Count) * IETIFFTypeSize(e->Type) > 4) {
    uint8_t b[4];
    const bool le = Context.LittleEndian;
    switch (e->Type) {
      case tiffBYTE: case tiffUNDEFINED: return ReadAt(Context, e->Value, 1, b) ? b[0] : Default;
      case tiffSBYTE: return ReadAt(Context, e->Value, 1, b) ? int8_t(b[0]) : Default;
      case tiffSHORT: return ReadAt(Context, e->Value, 2, b) ? U16(b, le) : Default;
      case tiffSSHORT: return ReadAt(Context, e->Value, 2, b) ? int16_t(U16(b, le)) : Default;
      case tiffLONG: case tiffSLONG: return ReadAt(Context, e->Value, 4, b) ? int32_t(U32(b, le)) : Default;
      default: break;
    }
  }
  return int32_t(e->Value);
}

int32_t IETIFFGetTagValueN(const TTIFFIFDContext& Context, uint16_t Tag, int32_t Index) {
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e || Index < 0 || uint32_t(Index) >= e->Count) return 0;
  uint8_t b[4];
  if (e->Type == tiffLONG) {
    if (e->Count == 1) return int32_t(e->Value);
    return ReadAt(Context, int64_t(e->Value) + 4 * int64_t(Index), 4, b) ? int32_t(U32(b, Context.LittleEndian)) : 0;
  }
  if (e->Type == tiffSHORT) {
    if (e->Count <= 2) return InlineShort(Context, *e, Index);
    return ReadAt(Context, int64_t(e->Value) + 2 * int64_t(Index), 2, b) ? U16(b, Context.LittleEndian) : 0;
  }
  return 0;
}

int32_t IETIFFGetTagArray(const TTIFFIFDContext& Context, std::vector<int32_t>& Values, uint16_t Tag) {
  Values.clear();
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e || e->Count == 0) return 0;
  if (e->Count == 1) {
    Values.push_back(IETIFFGetTagValue(Context, Tag, 0));
    return 1;
  }
  if (e->Type != tiffSHORT && e->Type != tiffLONG) {
    Values.assign(e->Count > 4 ? 0 : e->Count, 0);
    return int32_t(Values.size());
  }
  // The whole block at once: strip tables may hold many thousand entries.
  std::vector<uint8_t> data;
  if (!EntryData(Context, *e, data)) return 0;
  Values.resize(e->Count);
  const bool le = Context.LittleEndian;
  for (uint32_t i = 0; i < e->Count; i++)
    Values[i] = e->Type == tiffSHORT ? U16(&data[i * 2], le) : int32_t(U32(&data[i * 4], le));
  return int32_t(e->Count);
}

double IETIFFGetRationalN(const TTIFFIFDContext& Context, uint16_t Tag, int32_t Index) {
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e || Index < 0 || uint32_t(Index) >= e->Count) return 0;
  if (e->Type == tiffASCII) {
    std::string text;
    if (Index == 0) IETIFFGetString(Context, Tag, text);
    return DecimalText(text);
  }
  const int32_t size = IETIFFTypeSize(e->Type);
  if (size == 0 || e->Type == tiffUNDEFINED) return 0;
  // Value Index: inside the entry when the whole value fits there, else at
  // its offset.
  uint8_t b[8];
  if (int64_t(e->Count) * size <= 4) {
    uint8_t field[4];
    InlineBytes(Context, *e, field);
    std::memcpy(b, field + size * Index, size_t(size));
  } else if (!ReadAt(Context, int64_t(e->Value) + int64_t(size) * Index, size, b)) {
    return 0;
  }
  const bool le = Context.LittleEndian;
  switch (e->Type) {
    case tiffBYTE: return b[0];
    case tiffSBYTE: return int8_t(b[0]);
    case tiffSHORT: return U16(b, le);
    case tiffSSHORT: return int16_t(U16(b, le));
    case tiffLONG: return U32(b, le);
    case tiffSLONG: return int32_t(U32(b, le));
    case tiffRATIONAL: {
      // Two unsigned numbers; a zero denominator leaves the value unknown.
      const uint32_t num = U32(b, le), den = U32(b + 4, le);
      return den == 0 ? 0 : double(num) / double(den);
    }
    case tiffSRATIONAL: {
      const int32_t num = int32_t(U32(b, le)), den = int32_t(U32(b + 4, le));
      return den == 0 ? 0 : double(num) / double(den);
    }
    case tiffFLOAT: {
      const uint32_t bits = U32(b, le);
      float f;
      std::memcpy(&f, &bits, 4);
      return std::isfinite(f) ? f : 0;
    }
    case tiffDOUBLE: {
      const uint64_t bits = le ? uint64_t(U32(b, true)) | uint64_t(U32(b + 4, true)) << 32
                               : uint64_t(U32(b, false)) << 32 | uint64_t(U32(b + 4, false));
      double d;
      std::memcpy(&d, &bits, 8);
      return std::isfinite(d) ? d : 0;
    }
    default: return 0;
  }
}

double IETIFFGetRational(const TTIFFIFDContext& Context, uint16_t Tag) { return IETIFFGetRationalN(Context, Tag, 0); }

void IETIFFGetShortString(const TTIFFIFDContext& Context, uint16_t Tag, std::string& S) {
  S.clear();
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e || e->Count == 0 || e->Count > MaxText) return;
  if (e->Count > 4) {
    // Longer than the entry holds: the whole text.
    IETIFFGetString(Context, Tag, S);
    return;
  }
  uint8_t b[4];
  InlineBytes(Context, *e, b);
  S.assign(reinterpret_cast<const char*>(b), e->Count);
}

void IETIFFGetString(const TTIFFIFDContext& Context, uint16_t Tag, std::string& S) {
  S.clear();
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e || e->Count > MaxText) return;
  if (e->Count <= 4) {
    IETIFFGetShortString(Context, Tag, S);
  } else {
    S.resize(e->Count);
    if (!ReadAt(Context, e->Value, e->Count, S.data())) S.clear();
  }
  // An ASCII text ends at its first zero byte: cameras pad their fields with
  // zeros up to a fixed length. Other types (a user comment, whose 8-byte
  // character code holds zeros) lose only one final zero.
  const size_t zero = e->Type == tiffASCII ? S.find('\0') : std::string::npos;
  if (zero != std::string::npos) S.resize(zero);
  else if (!S.empty() && S.back() == '\0') S.pop_back();
}

void IETIFFGetWideString(const TTIFFIFDContext& Context, uint16_t Tag, std::u16string& W) {
  W.clear();
  const TTIFFTagEntry* e = Find(Context, Tag);
  if (!e || e->Count > MaxText) return;
  std::vector<uint8_t> data;
  if (!EntryData(Context, *e, data)) return;
  for (size_t i = 0; i + 1 < data.size(); i += 2) W.push_back(char16_t(IEGetU16LE(&data[i])));
  if (!W.empty() && W.back() == 0) W.pop_back();
}

std::vector<uint8_t> IETIFFGetTagData(const TTIFFIFDContext& Context, uint16_t Tag) {
  std::vector<uint8_t> data;
  if (const TTIFFTagEntry* e = Find(Context, Tag)) EntryData(Context, *e, data);
  return data;
}

void IETIFFLoadTagsHandler(const TTIFFIFDContext& Context, uint16_t Tag, TIETagsHandler* Handler) {
  if (!Handler) return;
  Handler->Clear();
  const std::vector<uint8_t> data = IETIFFGetTagData(Context, Tag);
  if (data.size() < 2) return;
  const bool le = Context.LittleEndian;
  const uint32_t d = U16(data.data(), le);
  if (d > 256 || data.size() < 2 + size_t(d) * 12) return;
  const int64_t streamSize = StreamSize(Context);
  std::vector<TTIFFTagEntry> entries;
  std::vector<uint8_t> blob;
  for (uint32_t i = 0; i < d; i++) {
    const uint8_t* p = &data[2 + i * 12];
    TTIFFTagEntry t{U16(p, le), U16(p + 2, le), U32(p + 4, le), U32(p + 8, le)};
    if (t.Type > 12) return;  // not a directory: the handler stays empty
    const int64_t size = int64_t(t.Count) * IETIFFTypeSize(t.Type);
    if (int64_t(t.Count) >= streamSize || int32_t(t.Value) <= 0) continue;
    if (size > 4) {
      std::vector<uint8_t> copy(static_cast<size_t>(size));
      if (!ReadAt(Context, t.Value, size, copy.data())) continue;
      t.Value = uint32_t(blob.size());  // made a position below
      blob.insert(blob.end(), copy.begin(), copy.end());
    }
    entries.push_back(t);
  }
  // The count written is that of the entries copied; the data follows them.
  const uint32_t dataStart = uint32_t(2 + entries.size() * 12);
  std::vector<uint8_t> out(dataStart);
  out[0] = uint8_t(entries.size()), out[1] = uint8_t(entries.size() >> 8);
  for (size_t i = 0; i < entries.size(); i++) {
    TTIFFTagEntry t = entries[i];
    if (int64_t(t.Count) * IETIFFTypeSize(t.Type) > 4) t.Value += dataStart;
    uint8_t* p = &out[2 + i * 12];
    p[0] = uint8_t(t.Tag), p[1] = uint8_t(t.Tag >> 8), p[2] = uint8_t(t.Type), p[3] = uint8_t(t.Type >> 8);
    for (int k = 0; k < 4; k++) p[4 + k] = uint8_t(t.Count >> (8 * k)), p[8 + k] = uint8_t(t.Value >> (8 * k));
  }
  out.insert(out.end(), blob.begin(), blob.end());
  Handler->Data().WriteBuffer(out.data(), int64_t(out.size()));
  Handler->Data().SetPosition(0);
  Handler->LoadTags();
}

void IEVersionBytesToText(const std::string& Bytes, std::string& Text) {
  Text.clear();
  for (size_t i = 0; i < Bytes.size(); i++) {
    if (i) Text += '.';
    Text += std::to_string(uint8_t(Bytes[i]));
  }
}

void IEVersionTextToBytes(const std::string& Text, std::string& Bytes) {
  Bytes.clear();
  size_t start = 0;
  while (true) {
    const size_t dot = Text.find('.', start);
    Bytes += char(StrToIntDef(Text.substr(start, dot == std::string::npos ? std::string::npos : dot - start), 0));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

// ---------------------------------------------------------------------------
// The tag table

namespace tifffilt_tags_cpp {

using K = TIETIFFFieldKind;
using W = TIETIFFWriteWhen;
using P = TIOParamsVals;

TIETIFFFieldTag I(uint16_t Tag, const char* Name, int32_t P::*F, W When = W::Always) {
  return {Tag, Name, K::Integer, tiffSHORT, When, F, nullptr, nullptr, nullptr, nullptr};
}
TIETIFFFieldTag D(uint16_t Tag, const char* Name, double P::*F, uint16_t Type = tiffRATIONAL, W When = W::Always) {
  return {Tag, Name, K::Double, Type, When, nullptr, nullptr, F, nullptr, nullptr};
}
TIETIFFFieldTag D3(uint16_t Tag, const char* Name, IEDoubles3 P::*F) {
  return {Tag, Name, K::Doubles3, tiffRATIONAL, W::Always, nullptr, nullptr, nullptr, F, nullptr};
}
TIETIFFFieldTag S(uint16_t Tag, const char* Name, std::string P::*F, K Kind = K::String, W When = W::NotEmpty) {
  return {Tag, Name, Kind, tiffASCII, When, nullptr, nullptr, nullptr, nullptr, F};
}

}  // namespace tifffilt_tags_cpp

const std::vector<TIETIFFFieldTag>& IETIFFExifTags() {
  static const std::vector<TIETIFFFieldTag> table = {
      D(33434, "ExposureTime", &P::EXIFExposureTime),
      D(33437, "FNumber", &P::EXIFFNumber),
      I(34850, "ExposureProgram", &P::EXIFExposureProgram),
      {34855, "ISOSpeedRatings", K::Integers2, tiffSHORT, W::Always, nullptr, &P::EXIFISOSpeedRatings, nullptr,
       nullptr, nullptr},
      S(36864, "ExifVersion", &P::EXIFExifVersion, K::ShortString, W::Always),
      S(36867, "DateTimeOriginal", &P::EXIFDateTimeOriginal),
      S(36868, "DateTimeDigitized", &P::EXIFDateTimeDigitized),
      D(37122, "CompressedBitsPerPixel", &P::EXIFCompressedBitsPerPixel),
      D(37377, "ShutterSpeedValue", &P::EXIFShutterSpeedValue, tiffSRATIONAL),
      D(37378, "ApertureValue", &P::EXIFApertureValue),
      D(37379, "BrightnessValue", &P::EXIFBrightnessValue, tiffSRATIONAL),
      D(37380, "ExposureBiasValue", &P::EXIFExposureBiasValue, tiffSRATIONAL),
      D(37381, "MaxApertureValue", &P::EXIFMaxApertureValue),
      D(37382, "SubjectDistance", &P::EXIFSubjectDistance),
      I(37383, "MeteringMode", &P::EXIFMeteringMode),
      I(37384, "LightSource", &P::EXIFLightSource),
      I(37385, "Flash", &P::EXIFFlash),
      D(37386, "FocalLength", &P::EXIFFocalLength),
      S(37520, "SubsecTime", &P::EXIFSubsecTime),
      S(37521, "SubsecTimeOriginal", &P::EXIFSubsecTimeOriginal),
      S(37522, "SubsecTimeDigitized", &P::EXIFSubsecTimeDigitized),
      S(40960, "FlashPixVersion", &P::EXIFFlashpixVersion, K::ShortString),
      I(40961, "ColorSpace", &P::EXIFColorSpace),
      I(40962, "PixelXDimension", &P::EXIFPixelXDimension),
      I(40963, "PixelYDimension", &P::EXIFPixelYDimension),
      S(40964, "RelatedSoundFile", &P::EXIFRelatedSoundFile),
      D(41486, "FocalPlaneXResolution", &P::EXIFFocalPlaneXResolution),
      D(41487, "FocalPlaneYResolution", &P::EXIFFocalPlaneYResolution),
      I(41488, "FocalPlaneResolutionUnit", &P::EXIFFocalPlaneResolutionUnit),
      D(41493, "ExposureIndex", &P::EXIFExposureIndex),
      I(41495, "SensingMethod", &P::EXIFSensingMethod),
      I(41728, "FileSource", &P::EXIFFileSource),
      I(41729, "SceneType", &P::EXIFSceneType),
      I(41986, "ExposureMode", &P::EXIFExposureMode, W::NotMinus1),
      I(41987, "WhiteBalance", &P::EXIFWhiteBalance, W::NotMinus1),
      D(41988, "DigitalZoomRatio", &P::EXIFDigitalZoomRatio, tiffRATIONAL, W::NotMinus1),
      I(41989, "FocalLengthIn35mmFilm", &P::EXIFFocalLengthIn35mmFilm, W::NotMinus1),
      I(41990, "SceneCaptureType", &P::EXIFSceneCaptureType, W::NotMinus1),
      I(41991, "GainControl", &P::EXIFGainControl, W::NotMinus1),
      I(41992, "Contrast", &P::EXIFContrast, W::NotMinus1),
      I(41993, "Saturation", &P::EXIFSaturation, W::NotMinus1),
      I(41994, "Sharpness", &P::EXIFSharpness, W::NotMinus1),
      I(41996, "SubjectDistanceRange", &P::EXIFSubjectDistanceRange, W::NotMinus1),
      S(42016, "ImageUniqueID", &P::EXIFImageUniqueID),
  };
  return table;
}

const std::vector<TIETIFFFieldTag>& IETIFFGPSTags() {
  static const std::vector<TIETIFFFieldTag> table = {
      S(0, "GPSVersionID", &P::EXIFGPSVersionID, K::Version, W::Always),
      S(1, "GPSLatitudeRef", &P::EXIFGPSLatitudeRef, K::ShortString, W::Always),
      D3(2, "GPSLatitude", &P::EXIFGPSLatitude),
      S(3, "GPSLongitudeRef", &P::EXIFGPSLongitudeRef, K::ShortString, W::Always),
      D3(4, "GPSLongitude", &P::EXIFGPSLongitude),
      S(5, "GPSAltitudeRef", &P::EXIFGPSAltitudeRef, K::ShortString, W::Always),
      D(6, "GPSAltitude", &P::EXIFGPSAltitude),
      D3(7, "GPSTimeStamp", &P::EXIFGPSTimeStamp),
      S(8, "GPSSatellites", &P::EXIFGPSSatellites),
      S(9, "GPSStatus", &P::EXIFGPSStatus, K::ShortString, W::Always),
      S(10, "GPSMeasureMode", &P::EXIFGPSMeasureMode, K::ShortString, W::Always),
      D(11, "GPSDOP", &P::EXIFGPSDOP),
      S(12, "GPSSpeedRef", &P::EXIFGPSSpeedRef, K::ShortString, W::Always),
      D(13, "GPSSpeed", &P::EXIFGPSSpeed),
      S(14, "GPSTrackRef", &P::EXIFGPSTrackRef, K::ShortString, W::Always),
      D(15, "GPSTrack", &P::EXIFGPSTrack),
      S(16, "GPSImgDirectionRef", &P::EXIFGPSImgDirectionRef, K::ShortString, W::Always),
      D(17, "GPSImgDirection", &P::EXIFGPSImgDirection),
      S(18, "GPSMapDatum", &P::EXIFGPSMapDatum),
      S(19, "GPSDestLatitudeRef", &P::EXIFGPSDestLatitudeRef, K::ShortString, W::Always),
      D3(20, "GPSDestLatitude", &P::EXIFGPSDestLatitude),
      S(21, "GPSDestLongitudeRef", &P::EXIFGPSDestLongitudeRef, K::ShortString, W::Always),
      D3(22, "GPSDestLongitude", &P::EXIFGPSDestLongitude),
      S(23, "GPSDestBearingRef", &P::EXIFGPSDestBearingRef, K::ShortString, W::Always),
      D(24, "GPSDestBearing", &P::EXIFGPSDestBearing),
      S(25, "GPSDestDistanceRef", &P::EXIFGPSDestDistanceRef, K::ShortString, W::Always),
      D(26, "GPSDestDistance", &P::EXIFGPSDestDistance),
      S(29, "GPSDateStamp", &P::EXIFGPSDateStamp),
  };
  return table;
}

void IETIFFReadFieldTags(const TTIFFIFDContext& Context, const std::vector<TIETIFFFieldTag>& Table,
                         TIOParamsVals& Params) {
  for (const TIETIFFFieldTag& t : Table) {
    // Fields whose "unset" value is -1 keep it when the file has no entry:
    // read as 0 they would claim a setting the camera never recorded, and a
    // save would write it.
    const bool unsetIsMinus1 = t.When == W::NotMinus1;
    switch (t.Kind) {
      case K::Integer: Params.*t.IntField = IETIFFGetTagValue(Context, t.Tag, unsetIsMinus1 ? -1 : 0); break;
      case K::Integers2:
        for (int32_t i = 0; i < 2; i++) (Params.*t.Ints2Field)[size_t(i)] = IETIFFGetTagValueN(Context, t.Tag, i);
        break;
      case K::Double:
        Params.*t.DoubleField =
            unsetIsMinus1 && IETIFFFindTag(Context, t.Tag) < 0 ? -1.0 : IETIFFGetRational(Context, t.Tag);
        break;
      case K::Doubles3:
        for (int32_t i = 0; i < 3; i++) (Params.*t.Doubles3Field)[size_t(i)] = IETIFFGetRationalN(Context, t.Tag, i);
        break;
      case K::String: IETIFFGetString(Context, t.Tag, Params.*t.StringField); break;
      case K::ShortString: {
        // Reference letters are stored with their zero byte ("N\0").
        std::string& s = Params.*t.StringField;
        IETIFFGetShortString(Context, t.Tag, s);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        break;
      }
      case K::Version: {
        std::string bytes;
        IETIFFGetShortString(Context, t.Tag, bytes);
        IEVersionBytesToText(bytes, Params.*t.StringField);
        break;
      }
    }
  }
}
