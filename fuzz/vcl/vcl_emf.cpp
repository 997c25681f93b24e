// Fuzz target: EMF streams into TMetafile, loaded, played and saved.
#include "fuzz/vcl/MetafileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzMetafile(data, size, true); }
