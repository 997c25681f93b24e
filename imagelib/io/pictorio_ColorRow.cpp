// The row colour conversion that the format filters call through a hook.
#include <cstring>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"

TIEConvertColorRowProc IEColorConvertHook = nullptr;
bool IEColorManagementEnabled = false;

namespace pictorio_colorrow_cpp {

void PutTriple(uint8_t* D, const TIEColorTripleRec& C) {
  D[0] = C.rgbtBlue;
  D[1] = C.rgbtGreen;
  D[2] = C.rgbtRed;
}

uint32_t GetU24(const uint8_t* S) { return uint32_t(S[0]) | (uint32_t(S[1]) << 8) | (uint32_t(S[2]) << 16); }

// From B, G, R.
void ConvertFromBGR(const uint8_t* S, uint8_t DestLayout, uint8_t* D, int32_t Count) {
  switch (DestLayout) {
    case 1: std::memmove(D, S, size_t(Count) * 3); break;
    case 2:
      for (int32_t i = 0; i < Count; i++, S += 3, D += 4) {
        PutU32LE(D, IEConvertRGBToCMYK(GetU24(S)));
      }
      break;
    case 4:
      for (int32_t i = 0; i < Count; i++, S += 3, D += 3) {
        const TIEColorTripleRec lab = IERGB2CIELab(GetU24(S));
        std::memcpy(D, &lab, 3);
      }
      break;
    case 5:
      for (int32_t i = 0; i < Count; i++, S += 3, D++)
        *D = uint8_t((S[2] * IERedToGrayCoef + S[1] * IEGreenToGrayCoef + S[0] * IEBlueToGrayCoef) / 100);
      break;
    default: break;
  }
}

// The ICC path: the row from Params' source profile to its conversion
// profile. True when the engine converted it.
bool ConvertThroughProfiles(const void* Source, uint8_t SourceLayout, void* Dest, uint8_t DestLayout, int32_t Count,
                            TIOParamsVals& Params) {
  // The input profile, unless there is an extra one and the input profile
  // is missing or not valid.
  TIEICC* source = !Params.ExtraICCProfile || (Params.InputICCProfile && Params.InputICCProfile->IsValid())
                       ? Params.InputICCProfile.get()
                       : Params.ExtraICCProfile.get();
  if (!source || !source->IsValid() || source->Applied()) return false;
  TIEICC* conversion = Params.GetConversionICCProfile();
  // Layout 1 has its red and blue exchanged in place before the transform.
  return conversion->IsValid() && source->TransformColors(conversion, SourceLayout, DestLayout, 0, 0,
                                                          const_cast<void*>(Source), Dest, Count);
}

}  // namespace pictorio_colorrow_cpp

void IEConvertColorRow(const void* Source, uint8_t SourceLayout, void* Dest, uint8_t DestLayout, int32_t Count,
                       TIOParamsVals* Params) {
  using namespace pictorio_colorrow_cpp;
  if (Count <= 0) return;
  if (IEColorManagementEnabled && Params &&
      ConvertThroughProfiles(Source, SourceLayout, Dest, DestLayout, Count, *Params))
    return;
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  if (SourceLayout == 1) {
    ConvertFromBGR(s, DestLayout, d, Count);
    return;
  }
  // Every other source layout converts only to B, G, R.
  if (DestLayout != 1) return;
  switch (SourceLayout) {
    case 0: IECopySwapRB(d, s, Count); break;
    case 2:
      for (int32_t i = 0; i < Count; i++, s += 4, d += 3) PutTriple(d, IEConvertCMYKToRGB(GetU32LE(s)));
      break;
    case 3:
      // Ink amounts become the inverted storage of layout 2, in a copy: the
      // caller's row stays as it was.
      for (int32_t i = 0; i < Count; i++, s += 6, d += 3) {
        const uint32_t inverted = GetU32LE(s) ^ 0xFFFFFFFFu;
        PutTriple(d, IEConvertCMYKToRGB(inverted));
      }
      break;
    case 4:
      for (int32_t i = 0; i < Count; i++, s += 3, d += 3) PutTriple(d, IECIELab2RGB(GetU24(s)));
      break;
    case 6:
      for (int32_t i = 0; i < Count; i++, s += 6, d += 3) PutTriple(d, TIEColorTripleRec{s[5], s[3], s[1]});
      break;
    case 7:
      for (int32_t i = 0; i < Count; i++, s += 6, d += 3) PutTriple(d, TIEColorTripleRec{s[4], s[2], s[0]});
      break;
    case 8:
      for (int32_t i = 0; i < Count; i++, s += 3, d += 3) {
        TIEColorTripleRec c;
        IEYCbCrToRGB(c, s[0], s[1], s[2]);
        PutTriple(d, c);
      }
      break;
    default: break;
  }
}
