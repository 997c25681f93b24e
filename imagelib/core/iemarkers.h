#pragma once
// The application and comment segments of a JPEG file (APP0 to APP15, COM)
// as raw payloads with their marker type, the test for an EXIF block, and
// the IPTC datasets of an image with their block form.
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

// The IPTC datasets of an image: record number, dataset number and data
// bytes, in order. The block form is the one of JPEG APP13 segments (with
// the "Photoshop 3.0" image-resource header) or of TIFF and PSD files
// (without it, led by a record-version dataset).
class TIEIPTCInfoList : public TObject {
 public:
  int32_t Count() const { return int32_t(fItems.size()); }
  int32_t GetRecordNumber(int32_t Index) const { return Item(Index).RecordNumber; }
  int32_t GetDataSet(int32_t Index) const { return Item(Index).DataSet; }
  // The data bytes of item Index (nil for an empty item) and their count.
  const uint8_t* GetItemData(int32_t Index) const {
    return Item(Index).Data.empty() ? nullptr : Item(Index).Data.data();
  }
  int32_t GetItemLength(int32_t Index) const { return int32_t(Item(Index).Data.size()); }
  // Appends a copy of BufLen bytes as a new item and returns its index.
  int32_t AddItem(int32_t RecordNumber, int32_t DataSet, const void* Buffer, int32_t BufLen);
  void Clear();
  void Assign(const TIEIPTCInfoList* Source);
  // The items as an IPTC block; an empty list gives an empty Buffer. Items
  // without data and the record version (2:0) are left out; a block of odd
  // length gets one zero byte more.
  void SaveToBuffer(std::vector<uint8_t>& Buffer, bool PhotoshopHeader) const;
  // Replaces the items by the datasets of an IPTC block: a JPEG APP13
  // payload, or the block of a TIFF or PSD file. Reads nothing outside the
  // buffer: a truncated dataset ends the list.
  void LoadFromBuffer(const void* Buffer, int32_t BufLen);

  // Set by every edit, cleared once a block has been read: the list no
  // longer matches the APP13 segment it came from.
  bool Changed = false;

 private:
  struct TItem {
    int32_t RecordNumber;
    int32_t DataSet;
    std::vector<uint8_t> Data;
  };
  const TItem& Item(int32_t Index) const;
  void ParseDatasets(const uint8_t* P, size_t Len);
  std::vector<TItem> fItems;
};
