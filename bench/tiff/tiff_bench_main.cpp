// The TIFF benchmark program: every case of this folder, then the table of
// ratios against libtiff.
#include "bench/common/Compare.h"
#include "imagelib/core/ielibrary.h"

// Starts the image library, has the decode and encode sources register their checks and timed
// cases, then hands control to the shared runner, whose result becomes the exit code.
void RegisterTiffDecodeBenchmarks();
// Both functions register pointers into static case tables, which therefore stay valid while Run
// works through the cases.
void RegisterTiffEncodeBenchmarks();

int main(int argc, char** argv) {
  IEInitializeLibrary();
  RegisterTiffDecodeBenchmarks();
  RegisterTiffEncodeBenchmarks();
  const int r = velbench::Run(argc, argv,
                              "one thread each side; warm memory; ours decodes from a memory stream into an image buffer, libtiff "
                              "through TIFFReadEncodedStrip over the same bytes; ours writes an image buffer into a memory stream, "
                              "libtiff writes the same rows (red, green, blue) through TIFFWriteEncodedStrip into "
                              "memory, with the same strips, compression, predictor and zlib level; the decode cases take "
                              "their picture size from VELMORA_BENCH_SIZE when it is set");
  // The result waits in r so that the library is shut down only after Run has returned.
  IEFinalizeLibrary();
  return r;
}
