// The metadata blocks that a JPEG save puts into the marker list.
#include <vector>

#include "imagelib/io/pictorio.h"

namespace pictorio_metadata_cpp {

// The payload bytes a JPEG marker holds: 65535 less its two length bytes.
constexpr size_t kMaxMarkerPayload = 65533;

void CheckFits(const std::vector<uint8_t>& Block, const char* What) {
  if (Block.size() > kMaxMarkerPayload)
    throw EInvalidOperation(Format("The %s block (%d bytes) is too long for a JPEG marker (at most %d bytes)",
                                   {What, int64_t(Block.size()), int64_t(kMaxMarkerPayload)}));
}

}  // namespace pictorio_metadata_cpp

void IEPutJpegMetadata(TIOParamsVals& Params) {
  using namespace pictorio_metadata_cpp;
  TIEMarkerList& markers = *Params.JPEGMarkers;
  // Every block is built and checked before the list changes.
  const bool iptc = Params.IPTCList->Changed || (Params.IPTCList->Count() > 0 && markers.Count() == 0);
  std::vector<uint8_t> iptcBlock, xmpBlock, exifBlock;
  if (iptc) {
    Params.IPTCList->SaveToBuffer(iptcBlock, true);
    CheckFits(iptcBlock, "IPTC");
  }
  if (Params.EXIFPresent) {
    IESaveEXIFToBuffer(Params, exifBlock);
    CheckFits(exifBlock, "EXIF");
  }
  if (!Params.XMPPacket.empty()) {
    IESaveXMPToAPP1(Params, xmpBlock);
    CheckFits(xmpBlock, "XMP");
  }
  if (iptc) {
    const int32_t app13 = markers.IndexOfType(237);
    if (!iptcBlock.empty()) {
      if (app13 >= 0) markers.SetMarker(app13, 237, iptcBlock.data(), uint16_t(iptcBlock.size()));
      else markers.AddMarker(237, iptcBlock.data(), uint16_t(iptcBlock.size()));
    } else if (app13 >= 0) {
      markers.DeleteMarker(app13);
    }
  }
  // A new block replaces the APP1 marker that held the previous one.
  auto replaceApp1 = [&markers](const std::vector<uint8_t>& Block, bool (*Holds)(const uint8_t*, int32_t)) {
    if (Block.empty()) return;
    for (int32_t i = 0; i < markers.Count(); i++)
      if (markers.MarkerType(i) == 225 && Holds(markers.MarkerData(i), markers.MarkerLength(i))) {
        markers.DeleteMarker(i);
        break;
      }
    markers.AddMarker(225, Block.data(), uint16_t(Block.size()));
  };
  replaceApp1(exifBlock, [](const uint8_t* D, int32_t L) { return IEIsEXIFBlock(D, L); });
  replaceApp1(xmpBlock, [](const uint8_t* D, int32_t L) { return IEFindXMPPacket(D, L) != nullptr; });
}
