// The JPEG marker list.
#include "imagelib/core/iemarkers.h"

#include <algorithm>
#include <cstring>

bool IEIsEXIFBlock(const void* Data, int32_t Length) {
  return Data && Length >= 6 && std::memcmp(Data, "Exif\0\0", 6) == 0;
}

int32_t TIEMarkerList::IndexOfType(uint8_t MarkerType) const {
  for (size_t i = 0; i < fMarkers.size(); i++)
    if (fMarkers[i].Type == MarkerType) return int32_t(i);
  return -1;
}

void TIEMarkerList::AddMarker(uint8_t MarkerType, const void* Data, uint16_t Length) {
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  fMarkers.push_back({MarkerType, std::vector<uint8_t>(p, p + (p ? Length : 0))});
}

void TIEMarkerList::SetMarker(int32_t Index, uint8_t MarkerType, const void* Data, uint16_t Length) {
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  fMarkers.at(size_t(Index)) = {MarkerType, std::vector<uint8_t>(p, p + (p ? Length : 0))};
}

void TIEMarkerList::DeleteMarker(int32_t Index) {
  if (Index < 0 || Index >= Count()) throw EListError(Format(SListIndexError, {Index}));
  fMarkers.erase(fMarkers.begin() + Index);
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
  if (!Source || Source == this) return;
  fMarkers = Source->fMarkers;
}

void TIEMarkerList::Exchange(int32_t I, int32_t J) { std::swap(fMarkers.at(size_t(I)), fMarkers.at(size_t(J))); }

void TIEMarkerList::Sort() {
  std::stable_sort(fMarkers.begin(), fMarkers.end(), [](const TMarker& A, const TMarker& B) { return A.Type < B.Type; });
  const int32_t first = IndexOfType(225);
  if (first < 0) return;
  for (int32_t i = first; i < Count() && MarkerType(i) == 225; i++)
    if (IEIsEXIFBlock(MarkerData(i), MarkerLength(i))) {
      std::rotate(fMarkers.begin() + first, fMarkers.begin() + i, fMarkers.begin() + i + 1);
      return;
    }
}
