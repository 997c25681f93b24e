#pragma once
// The application and comment segments of a JPEG file (APP0 to APP15, COM)
// as raw payloads with their marker type, and the test for an EXIF block.
#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"

// True when Data holds an EXIF APP1 payload ("Exif" and two zero bytes).
bool IEIsEXIFBlock(const void* Data, int32_t Length);

class TIEMarkerList : public TObject {
 public:
  int32_t Count() const { return int32_t(fMarkers.size()); }
  const uint8_t* MarkerData(int32_t Index) const { return fMarkers.at(size_t(Index)).Data.data(); }
  uint8_t MarkerType(int32_t Index) const { return fMarkers.at(size_t(Index)).Type; }
  int32_t MarkerLength(int32_t Index) const { return int32_t(fMarkers.at(size_t(Index)).Data.size()); }
  int32_t IndexOfType(uint8_t MarkerType) const;
  void AddMarker(uint8_t MarkerType, const void* Data, uint16_t Length);
  void SetMarker(int32_t Index, uint8_t MarkerType, const void* Data, uint16_t Length);
  void DeleteMarker(int32_t Index);
  void Clear() { fMarkers.clear(); }
  void Assign(const TIEMarkerList* Source);
  int32_t CompareTypes(int32_t I, int32_t J) const { return int32_t(MarkerType(I)) - int32_t(MarkerType(J)); }
  void Exchange(int32_t I, int32_t J);
  // Writing order: by type, markers of one type keeping their order, and the
  // first EXIF block moved to the front of the APP1 markers.
  void Sort();

 private:
  struct TMarker {
    uint8_t Type;
    std::vector<uint8_t> Data;
  };
  std::vector<TMarker> fMarkers;
};
