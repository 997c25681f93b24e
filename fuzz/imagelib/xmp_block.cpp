// Reads arbitrary bytes as an XMP APP1 payload; a packet found must survive
// being written into a payload and read back.
#include <cstdlib>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  const uint8_t* packet = IEFindXMPPacket(data, int32_t(size));
  if (packet && (packet <= data || packet > data + size)) std::abort();
  f.Params.XMPPacket = "before";
  const bool found = IELoadXMPFromAPP1(data, int32_t(size), f.Params);
  if (found != (packet != nullptr)) std::abort();
  if (!found) {
    if (f.Params.XMPPacket != "before") std::abort();
    return 0;
  }
  const std::string text = f.Params.XMPPacket;
  std::vector<uint8_t> payload;
  IESaveXMPToAPP1(f.Params, payload);
  f.Params.XMPPacket.clear();
  if (payload.size() != text.size() + 29) std::abort();
  if (!text.empty() &&
      (!IELoadXMPFromAPP1(payload.data(), int32_t(payload.size()), f.Params) || f.Params.XMPPacket != text))
    std::abort();
  return 0;
}
