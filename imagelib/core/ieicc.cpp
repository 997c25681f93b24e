// The bytes and texts of an embedded ICC profile.
#include "imagelib/core/ieicc.h"

#include <cstring>

#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/SysUtils.h"

// lcms2 defines TRUE and FALSE as macros, which would hide the framework's
// constants of the same names in the sources built with this one.
#include <lcms2.h>
#undef TRUE
#undef FALSE

namespace ieicc_cpp {

int32_t GetI32BE(const uint8_t* P) { return int32_t(GetU32BE(P)); }

// The zero-terminated text at Offset when it ends inside the bytes and is
// shorter than 1000 characters; false otherwise.
bool TextAt(const std::vector<uint8_t>& Raw, size_t Offset, std::string& Text) {
  if (Offset >= Raw.size()) return false;
  const uint8_t* p = Raw.data() + Offset;
  const void* zero = std::memchr(p, 0, Raw.size() - Offset);
  if (!zero) return false;
  const size_t n = size_t(static_cast<const uint8_t*>(zero) - p);
  if (n >= 1000) return false;
  Text = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
  return true;
}

// The engine's pixel type for a layout code; 0 for codes it does not know.
cmsUInt32Number PixelType(int32_t Format) {
  switch (Format) {
    case 0:
    case 1: return TYPE_RGB_8;  // layout 1 is swapped to R,G,B first
    case 2: return TYPE_CMYK_8_REV;
    case 3: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(1) | EXTRA_SH(2);
    case 4: return TYPE_Lab_8;
    case 5: return TYPE_GRAY_8;
    case 6: return TYPE_RGB_16;
    case 7: return TYPE_RGB_16_SE;
    case 8: return TYPE_YCbCr_8;
    default: return 0;
  }
}

}  // namespace ieicc_cpp

bool IELoadMSCMS() { return true; }

TIEICC::~TIEICC() { CloseProfile(); }

void TIEICC::Clear() {
  CloseProfile();
  fRaw.clear();
  fNotice.clear();
  fDescription.clear();
  fApplied = false;
}

void TIEICC::FreeTransform() {
  if (fTransform) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fApplied = true;
  }
  fTransform = nullptr;
}

void TIEICC::CloseProfile() {
  FreeTransform();
  if (fProfile) cmsCloseProfile(static_cast<cmsHPROFILE>(fProfile));
  fProfile = nullptr;
  fInFormat = fOutFormat = fSetting1 = fSetting2 = 0;
}

void TIEICC::OpenProfile() {
  CloseProfile();
  if (!fRaw.empty()) fProfile = cmsOpenProfileFromMem(fRaw.data(), cmsUInt32Number(fRaw.size()));
  ParseTags();
}

void TIEICC::LoadSRGB() {
  Clear();
  fProfile = cmsCreate_sRGBProfile();
}

bool TIEICC::TransformColors(TIEICC* DestProfile, int32_t InFormat, int32_t OutFormat, int32_t Setting1,
                             int32_t Setting2, void* InBuf, void* OutBuf, int32_t Count) {
  using namespace ieicc_cpp;
  if (!DestProfile || !DestProfile->fProfile || !fProfile || !InBuf || !OutBuf || Count < 0) return false;
  const cmsUInt32Number inType = PixelType(InFormat);
  // Only B,G,R bytes are produced; other layouts have no output here.
  if (inType == 0 || OutFormat != 1) return false;
  if (!fTransform || fInFormat != InFormat || fOutFormat != OutFormat || fSetting1 != Setting1 ||
      fSetting2 != Setting2) {
    FreeTransform();
    fTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(fProfile), inType,
                                    static_cast<cmsHPROFILE>(DestProfile->fProfile), TYPE_BGR_8,
                                    INTENT_RELATIVE_COLORIMETRIC, 0);
    fInFormat = InFormat;
    fOutFormat = OutFormat;
    fSetting1 = Setting1;
    fSetting2 = Setting2;
  }
  if (!fTransform) return false;
  if (InFormat == 1) IESwapRB(InBuf, Count);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(fTransform), InBuf, OutBuf, cmsUInt32Number(Count));
  return true;
}

void TIEICC::LoadFromBuffer(const void* Buffer, int32_t Length) {
  if (Length < 0 || (Length > 0 && !Buffer)) throw EReadError(SReadError);
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  std::vector<uint8_t> raw(p, p + Length);
  Clear();
  fRaw.swap(raw);
  OpenProfile();
}

void TIEICC::LoadFromStream(TStream* Stream, int32_t Size) {
  if (Size < 0 || Size > Stream->Size() - Stream->Position()) throw EReadError(SReadError);
  std::vector<uint8_t> raw(static_cast<size_t>(Size));
  Stream->ReadBuffer(raw.data(), Size);
  Clear();
  fRaw.swap(raw);
  OpenProfile();
}

void TIEICC::Assign(const TIEICC* Source) {
  if (Source == this) return;
  Clear();
  if (!Source) return;
  // A profile open without bytes is the engine's sRGB profile.
  if (Source->fRaw.empty() && Source->fProfile) {
    LoadSRGB();
    return;
  }
  fRaw = Source->fRaw;
  OpenProfile();
}

void TIEICC::SaveToStream(TStream* Stream, bool Raw) {
  if (!Raw) {
    const uint32_t n = uint32_t(fRaw.size());
    uint8_t count[4];
    PutU32LE(count, n);
    Stream->WriteBuffer(count, 4);
  }
  if (!fRaw.empty()) Stream->WriteBuffer(fRaw.data(), int64_t(fRaw.size()));
}

void TIEICC::ParseTags() {
  using namespace ieicc_cpp;
  fNotice.clear();
  fDescription.clear();
  // The 128-byte header, then the tag count and the 12-byte tag entries.
  const int64_t len = int64_t(fRaw.size());
  if (len < 132) return;
  const int32_t count = GetI32BE(fRaw.data() + 128);
  if (count < 0 || count > 1000) return;
  for (int32_t i = 0; i < count; i++) {
    const int64_t at = 132 + 12 * int64_t(i);
    if (at + 12 > len) return;
    const uint8_t* e = fRaw.data() + at;
    const int32_t offset = GetI32BE(e + 4), size = GetI32BE(e + 8);
    if (offset < 0 || size < 0 || int64_t(offset) + size > len) return;
    if (size >= 1000) continue;
    if (std::memcmp(e, "cprt", 4) == 0) TextAt(fRaw, size_t(offset) + 8, fNotice);
    else if (std::memcmp(e, "desc", 4) == 0) TextAt(fRaw, size_t(offset) + 12, fDescription);
  }
}
