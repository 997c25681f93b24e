// The JPEG marker list.
#include "imagelib/core/iemarkers.h"

#include <algorithm>
#include <cstring>

// Keeps the payloads of JPEG segments in an ordered list, and converts a second list, of IPTC
// datasets, to and from its block form. Sorting uses the EXIF test to bring the first EXIF block
// to the head of its marker type. Loading an IPTC block empties the list, finds the resource by
// walking the image resources, and hands that range to the dataset parser, which appends through
// AddItem. Edits raise Changed, so loading lowers it as its last step.
bool IEIsEXIFBlock(const void* Data, int32_t Length) {
  return Data && Length >= 6 && std::memcmp(Data, "Exif\0\0", 6) == 0;
}

int32_t TIEMarkerList::IndexOfType(uint8_t MarkerType) const {
  for (size_t i = 0; i < fMarkers.size(); i++)
    if (fMarkers[i].Type == MarkerType) return int32_t(i);
  return -1;
}

// A null Data stores an empty payload whatever Length says, so nothing is read through it.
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
  // The sort has to be stable so that a payload split over several markers of one type stays in
  // sequence.
  std::stable_sort(fMarkers.begin(), fMarkers.end(), [](const TMarker& A, const TMarker& B) { return A.Type < B.Type; });
  const int32_t first = IndexOfType(225);
  if (first < 0) return;
  for (int32_t i = first; i < Count() && MarkerType(i) == 225; i++)
    if (IEIsEXIFBlock(MarkerData(i), MarkerLength(i))) {
      // Moves marker i to first and shifts those between back by one: A, B, EXIF becomes EXIF, A,
      // B. A plain swap would break the order of A and B.
      std::rotate(fMarkers.begin() + first, fMarkers.begin() + i, fMarkers.begin() + i + 1);
      return;
    }
}

// ---------------------------------------------------------------------------
// IPTC datasets

namespace iemarkers_cpp {

// The text that starts a JPEG APP13 payload, with its zero byte.
constexpr char kPhotoshopHeader[] = "Photoshop 3.0";
// sizeof counts the terminating zero, giving 13 + 1 = 14 bytes.
constexpr size_t kPhotoshopHeaderSize = sizeof(kPhotoshopHeader);
constexpr uint16_t kIPTCResource = 0x0404;

// Malformed makes the loader scan the whole buffer instead; Absent leaves the list empty, because
// the resources were readable but held no IPTC.
enum class TResourceWalk { Found, Absent, Malformed };

// Walks the image resources that follow the "Photoshop 3.0" text and finds
// the IPTC resource. Its bytes would otherwise be found by looking for the
// first tag byte 0x1C, which also turns up inside other resources and inside
// the resource's own size field.
TResourceWalk FindIPTCResource(const uint8_t* P, size_t Len, size_t& Start, size_t& Size) {
  size_t pos = kPhotoshopHeaderSize;
  while (pos < Len) {
    if (Len - pos < 7 || std::memcmp(P + pos, "8BIM", 4) != 0) return TResourceWalk::Malformed;
    const uint16_t id = GetU16BE(P + pos + 4);
    // The name: a length byte and the text, padded to an even count.
    const size_t nameField = (size_t(P[pos + 6]) + 2) & ~size_t(1);
    // An empty name takes (0 + 2) & ~1 = 2 bytes and a name of 3 characters takes 4; the size
    // field follows.
    const size_t sizeAt = pos + 6 + nameField;
    if (sizeAt > Len || Len - sizeAt < 4) return TResourceWalk::Malformed;
    const size_t dataAt = sizeAt + 4;
    const size_t size = GetU32BE(P + sizeAt);
    if (id == kIPTCResource) {
      Start = dataAt;
      // A size running past the buffer is cut to what is there, so the leading datasets of a
      // truncated segment can still be read.
      Size = std::min(size, Len - dataAt);
      return TResourceWalk::Found;
    }
    if (size > Len - dataAt) return TResourceWalk::Malformed;
    // Odd data is followed by a pad byte: a size of 5 advances by 6.
    pos = dataAt + size + (size & 1);
  }
  return TResourceWalk::Absent;
}

}  // namespace iemarkers_cpp

const TIEIPTCInfoList::TItem& TIEIPTCInfoList::Item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(SListIndexError, {Index}));
  return fItems[size_t(Index)];
}

int32_t TIEIPTCInfoList::AddItem(int32_t RecordNumber, int32_t DataSet, const void* Buffer, int32_t BufLen) {
  if (BufLen < 0 || (BufLen > 0 && !Buffer))
    throw EInvalidOperation(Format("Invalid IPTC item length %d", {BufLen}));
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  fItems.push_back({RecordNumber, DataSet, std::vector<uint8_t>(p, p + BufLen)});
  Changed = true;
  return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
  fItems.clear();
  Changed = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
  if (!Source) return;
  if (Source != this) fItems = Source->fItems;
  Changed = true;
}

void TIEIPTCInfoList::SaveToBuffer(std::vector<uint8_t>& Buffer, bool PhotoshopHeader) const {
  using namespace iemarkers_cpp;
  Buffer.clear();
  if (fItems.empty()) return;
  if (PhotoshopHeader) {
    Buffer.assign(kPhotoshopHeader, kPhotoshopHeader + kPhotoshopHeaderSize);
    // Signature, id 0x0404, an empty two-byte name, and a size of zero that is filled in at the
    // end.
    Buffer.insert(Buffer.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 0});
  } else {
    // The record version: record 2, dataset 0, two bytes holding 2.
    Buffer.assign({0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02});
  }
  uint32_t total = 0;
  for (const TItem& item : fItems) {
    const size_t n = item.Data.size();
    if (n == 0 || (item.RecordNumber == 2 && item.DataSet == 0)) continue;
    Buffer.insert(Buffer.end(), {0x1C, uint8_t(item.RecordNumber), uint8_t(item.DataSet)});
    // The top bit of the length marks the extended form, so 32767 is the largest short length; 300
    // is written as 01 2C.
    if (n <= 32767) {
      Buffer.insert(Buffer.end(), {uint8_t(n >> 8), uint8_t(n)});
      total += 5;
    } else {
      // Extended form: 0x8004 says four length bytes follow.
      uint8_t len[6] = {0x80, 0x04};
      PutU32BE(len + 2, uint32_t(n));
      Buffer.insert(Buffer.end(), len, len + 6);
      total += 9;
    }
    Buffer.insert(Buffer.end(), item.Data.begin(), item.Data.end());
    total += uint32_t(n);
  }
  if (Buffer.size() & 1) Buffer.push_back(0);
  // The size field sits at 14 + 4 + 2 + 2 = 22. total leaves out the pad byte, which is not part
  // of the resource's size.
  if (PhotoshopHeader) PutU32BE(Buffer.data() + 22, total);
}

void TIEIPTCInfoList::ParseDatasets(const uint8_t* P, size_t Len) {
  const uint8_t* first = static_cast<const uint8_t*>(std::memchr(P, 0x1C, Len));
  if (!first) return;
  size_t pos = size_t(first - P);
  // A run of tag bytes is fill before the first dataset; its last byte is
  // the dataset's tag.
  while (pos + 1 < Len && P[pos + 1] == 0x1C) pos++;
  while (pos < Len) {
    // The zero pad byte after an odd block ends the parse here, as does a rest too short for a
    // five-byte header and one data byte.
    if (P[pos] != 0x1C || Len - pos < 6) return;
    const int32_t record = P[pos + 1], dataSet = P[pos + 2];
    size_t length, dataAt;
    if (P[pos + 3] & 0x80) {
      if (Len - pos < 9) return;
      length = GetU32BE(P + pos + 5);
      dataAt = pos + 9;
    } else {
      length = GetU16BE(P + pos + 3);
      dataAt = pos + 5;
    }
    // dataAt is at most Len here, so the subtraction cannot wrap.
    if (length > Len - dataAt) return;
    AddItem(record, dataSet, P + dataAt, int32_t(length));
    pos = dataAt + length;
  }
}

void TIEIPTCInfoList::LoadFromBuffer(const void* Buffer, int32_t BufLen) {
  using namespace iemarkers_cpp;
  Clear();
  if (!Buffer || BufLen <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  const size_t len = size_t(BufLen);
  size_t start = 0, size = len;
  // This starting value sends blocks without the Photoshop header to the full scan.
  TResourceWalk walk = TResourceWalk::Malformed;
  if (len >= kPhotoshopHeaderSize && std::memcmp(p, kPhotoshopHeader, kPhotoshopHeaderSize) == 0)
    walk = FindIPTCResource(p, len, start, size);
  if (walk == TResourceWalk::Malformed) {
    start = 0;
    size = len;
  }
  if (walk != TResourceWalk::Absent) ParseDatasets(p + start, size);
  // Clear and AddItem have set the flag, so it can be lowered only after parsing.
  Changed = false;
}
