// Reads arbitrary bytes as an "IEV" object block. A block that loads must
// save, load and save again to the same block (after the pictures have been
// through our PNG writer once); a refused or damaged one must leave the
// view's objects as they were.
#include <cstdlib>
#include <vector>

#include "fuzz/imagelib/fuzz_support.h"
#include "imagelib/vect/ievect.h"

namespace iev_stream_cpp {

std::vector<uint8_t> Saved(TPictorVect& V) {
  TMemoryStream s;
  V.SaveObjectsToStream(&s);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

}  // namespace iev_stream_cpp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  TPictorVect v(nullptr);
  v.GetObj(IEV_DEFAULT)->Kind = iekLINE;
  v.AddNewObject();
  const std::vector<uint8_t> before = iev_stream_cpp::Saved(v);
  bool loaded = false;
  try {
    loaded = v.LoadObjectsFromStream(&f.In);
  } catch (const Exception&) {
    loaded = false;
  }
  if (!loaded) {
    if (iev_stream_cpp::Saved(v) != before) std::abort();
    return 0;
  }
  std::vector<uint8_t> block = iev_stream_cpp::Saved(v);
  std::vector<uint8_t> previous;
  for (int round = 0; round < 2; ++round) {
    TPictorVect w(nullptr);
    TMemoryStream again;
    again.WriteBuffer(block.data(), int64_t(block.size()));
    again.SetPosition(0);
    if (!w.LoadObjectsFromStream(&again)) std::abort();
    if (w.ObjectsCount() != v.ObjectsCount()) std::abort();
    previous = block;
    block = iev_stream_cpp::Saved(w);
  }
  if (block != previous) std::abort();
  return 0;
}
