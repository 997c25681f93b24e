// Reads arbitrary bytes as an IPTC block, writes the items back in both block
// forms and reads them again: every item written must come back unchanged.
#include <cstdlib>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"

namespace iptc_block_cpp {

struct TItem {
  int32_t Record, DataSet;
  std::vector<uint8_t> Data;
  bool operator==(const TItem&) const = default;
};

std::vector<TItem> Items(const TIEIPTCInfoList& L, bool Written) {
  std::vector<TItem> out;
  for (int32_t i = 0; i < L.Count(); i++) {
    const int32_t r = L.GetRecordNumber(i) & 255, d = L.GetDataSet(i) & 255;
    if (Written && (L.GetItemLength(i) == 0 || (r == 2 && d == 0))) continue;
    const uint8_t* p = L.GetItemData(i);
    out.push_back({r, d, std::vector<uint8_t>(p, p + L.GetItemLength(i))});
  }
  return out;
}

}  // namespace iptc_block_cpp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace iptc_block_cpp;
  TFuzzRead f(data, size);
  TIEIPTCInfoList list;
  list.LoadFromBuffer(data, int32_t(size));
  if (list.Changed != (size == 0)) std::abort();
  const std::vector<TItem> want = Items(list, true);
  for (bool photoshop : {true, false}) {
    std::vector<uint8_t> block;
    list.SaveToBuffer(block, photoshop);
    if (block.size() & 1) std::abort();
    TIEIPTCInfoList back;
    back.LoadFromBuffer(block.data(), int32_t(block.size()));
    // A block whose first dataset has record number 0x1C reads that tag as
    // fill before the datasets; IPTC has no such record.
    if (photoshop && !want.empty() && want[0].Record == 0x1C) continue;
    if (Items(back, true) != want) std::abort();
  }
  return 0;
}
