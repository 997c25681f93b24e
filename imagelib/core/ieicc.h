#pragma once
// An embedded ICC colour profile: the profile bytes as a file carried them,
// with the description and notice texts of the profile's tag table.
// Colour transforms through a profile are not part of the library yet.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TIEICC : public TObject {
 public:
  // Forgets the bytes and the texts.
  void Clear();
  // Keeps a copy of Length bytes and reads their texts.
  void LoadFromBuffer(const void* Buffer, int32_t Length);
  // Keeps Size bytes read from Stream; EReadError when it holds fewer.
  void LoadFromStream(TStream* Stream, int32_t Size);
  void Assign(const TIEICC* Source);
  // The bytes, led by their count (32-bit little-endian) unless Raw.
  void SaveToStream(TStream* Stream, bool Raw);
  // Fills Notice ('cprt') and Description ('desc') from the bytes; tags
  // that do not lie inside them are passed over.
  void ParseTags();

  const uint8_t* Raw() const { return fRaw.data(); }
  int32_t RawLength() const { return int32_t(fRaw.size()); }
  const std::string& Notice() const { return fNotice; }
  const std::string& Description() const { return fDescription; }

 private:
  std::vector<uint8_t> fRaw;
  std::string fNotice;
  std::string fDescription;
};
