// Parses arbitrary bytes as the maker-note tag table: the entries kept must
// lie inside the bytes, and a copy must parse the same.
#include <cstdlib>
#include <cstring>

#include "fuzz/imagelib/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzRead f(data, size);
  TIETagsHandler& tags = *f.Params.EXIFMakerNote;
  if (size > 0) tags.Data().WriteBuffer(data, int64_t(size));
  tags.LoadTags();
  const TIETIFFTagsContext& ctx = tags.Context();
  if (ctx.IFD.size() != size_t(ctx.NumTags) * 12) std::abort();
  if (size >= 2 && ctx.NumTags > 0) {
    if (2 + ctx.IFD.size() > size || std::memcmp(ctx.IFD.data(), data + 2, ctx.IFD.size()) != 0) std::abort();
  }
  if (size < 2 && ctx.NumTags != 0) std::abort();
  TIOParamsVals copy(nullptr);
  copy.Assign(&f.Params);
  if (copy.EXIFMakerNote->Context().IFD != ctx.IFD) std::abort();
  return 0;
}
