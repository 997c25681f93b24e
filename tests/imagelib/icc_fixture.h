#pragma once
// ICC profiles made with lcms2 for the tests: an RGB profile that is not
// sRGB and a grey one, as the bytes a file would carry.
#include <cstdint>
#include <vector>

#include <lcms2.h>
#undef TRUE
#undef FALSE

namespace icc_fixture {

using Bytes = std::vector<uint8_t>;

// The bytes of the profile; the handle is closed.
inline Bytes SaveProfile(cmsHPROFILE h) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(h, nullptr, &n);
  Bytes b(n);
  cmsSaveProfileToMem(h, b.data(), &n);
  cmsCloseProfile(h);
  return b;
}

// An RGB profile that is not sRGB: wide primaries, gamma 1.8.
inline Bytes WideRGBProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 5000);
  const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  return SaveProfile(h);
}

inline Bytes GrayProfile() {
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  return SaveProfile(h);
}

// lcms2's transform of Count pixels of the type In from the profile to
// sRGB, relative colorimetric, B,G,R bytes out.
inline Bytes ToSRGB(const Bytes& Profile, cmsUInt32Number In, const Bytes& Pixels, int Count) {
  cmsHPROFILE src = cmsOpenProfileFromMem(Profile.data(), cmsUInt32Number(Profile.size()));
  cmsHPROFILE dst = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, In, dst, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  Bytes out(size_t(Count) * 3);
  cmsDoTransform(t, Pixels.data(), out.data(), cmsUInt32Number(Count));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  return out;
}

}  // namespace icc_fixture
