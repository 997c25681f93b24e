#pragma once
// An ICC colour profile: the profile bytes as a file carried them, the
// profile opened by the colour-management engine (lcms2), the description
// and notice texts of its tag table, and one cached colour transform from
// this profile to a destination profile.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

// Pixel layouts of TIEICC::TransformColors (the colour-row conversion's codes).
//   0 R,G,B bytes           1 B,G,R bytes (ie24RGB)     2 C,M,Y,K bytes, 255 = no ink
//   3 C,M,Y,K + 2 skipped   4 L,a,b bytes               5 grey byte
//   6 R,G,B 16-bit LE       7 R,G,B 16-bit BE           8 Y,Cb,Cr bytes

class TIEICC : public TObject {
 public:
  TIEICC() = default;
  ~TIEICC() override;
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Closes the profile, forgets the bytes and the texts; not applied.
  void Clear();
  // Keeps a copy of Length bytes, opens them and reads their texts.
  void LoadFromBuffer(const void* Buffer, int32_t Length);
  // Keeps Size bytes read from Stream (EReadError when it holds fewer),
  // opens them and reads their texts.
  void LoadFromStream(TStream* Stream, int32_t Size);
  // A copy of Source's bytes, opened anew (transform and applied flag are
  // not copied); a copy of the engine's sRGB profile is that profile again.
  void Assign(const TIEICC* Source);
  // The bytes, led by their count (32-bit little-endian) unless Raw.
  void SaveToStream(TStream* Stream, bool Raw);
  // Fills Notice ('cprt') and Description ('desc') from the bytes; tags
  // that do not lie inside them are passed over.
  void ParseTags();

  // True when the colour-management engine accepted the profile.
  bool IsValid() const { return fProfile != nullptr; }
  bool HasTransform() const { return fTransform != nullptr; }
  // Deletes the cached transform; when there was one the profile counts as applied.
  void FreeTransform();
  // Frees the transform and closes the profile (the bytes stay).
  void CloseProfile();
  // Opens the bytes with the colour-management engine, then ParseTags.
  void OpenProfile();
  // Clear, then the engine's built-in sRGB profile (no bytes, no texts).
  void LoadSRGB();
  // Translates Count pixels from this profile to DestProfile, with the
  // relative colorimetric intent. The transform
  // is cached for (InFormat, OutFormat, Setting1, Setting2). Output is
  // written for OutFormat 1 only (B,G,R bytes); InFormat 1 exchanges red and
  // blue of the caller's input row in place. True when pixels were written.
  bool TransformColors(TIEICC* DestProfile, int32_t InFormat, int32_t OutFormat, int32_t Setting1, int32_t Setting2,
                       void* InBuf, void* OutBuf, int32_t Count);

  bool Applied() const { return fApplied; }
  const uint8_t* Raw() const { return fRaw.data(); }
  int32_t RawLength() const { return int32_t(fRaw.size()); }
  const std::string& Notice() const { return fNotice; }
  const std::string& Description() const { return fDescription; }

 private:
  std::vector<uint8_t> fRaw;
  void* fProfile = nullptr;    // cmsHPROFILE
  void* fTransform = nullptr;  // cmsHTRANSFORM
  bool fApplied = false;
  int32_t fInFormat = 0, fOutFormat = 0, fSetting1 = 0, fSetting2 = 0;
  std::string fNotice;
  std::string fDescription;
};

// The colour-management engine is linked in: always True.
bool IELoadMSCMS();
