// The TIFF benchmarks register themselves from their own sources (decoding
// here, encoding beside it); this is the program's main.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
