// The fuzz targets of the replay program: each one's name and its entry
// points, renamed for it when it was compiled into the program.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzTarget {
  const char* Name;
  int (*TestOneInput)(const uint8_t* data, size_t size);
  int (*Initialize)(int* argc, char*** argv);  // null when the target has none
};

extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
