// Weighted row sums shared by the blur and the resamplers' vertical passes:
// plain loops that the compiler vectorises, built a second time for AVX2 and
// chosen by the processor at run time.
#include "imagelib/proc/pictorproc_ResampleRows.h"

namespace pictorproc_rowsums_cpp {

template <typename TAcc>
inline void AddRow(TAcc* acc, const uint8_t* src, int32_t weight, size_t count) {
  for (size_t k = 0; k < count; ++k) acc[k] += weight * src[k];
}
template <typename TAcc>
inline void AddRowPair(TAcc* acc, const uint8_t* a, const uint8_t* b, int32_t weight, size_t count) {
  for (size_t k = 0; k < count; ++k) acc[k] += weight * (a[k] + b[k]);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
__attribute__((target("avx2"))) void AddRowWide(int32_t* acc, const uint8_t* src, int32_t weight, size_t count) {
  AddRow(acc, src, weight, count);
}
__attribute__((target("avx2"))) void AddRowPairWide(int32_t* acc, const uint8_t* a, const uint8_t* b, int32_t weight,
                                                    size_t count) {
  AddRowPair(acc, a, b, weight, count);
}
bool HasAVX2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#else
bool HasAVX2() { return false; }
void AddRowWide(int32_t*, const uint8_t*, int32_t, size_t) {}
void AddRowPairWide(int32_t*, const uint8_t*, const uint8_t*, int32_t, size_t) {}
#endif

}  // namespace pictorproc_rowsums_cpp

namespace pictorproc_resamplerows {

void AccumulateRow(int32_t* Acc, const uint8_t* Src, int32_t Weight, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  if (HasAVX2())
    AddRowWide(Acc, Src, Weight, Count);
  else
    AddRow(Acc, Src, Weight, Count);
}

void AccumulateRowPair(int32_t* Acc, const uint8_t* A, const uint8_t* B, int32_t Weight, size_t Count) {
  using namespace pictorproc_rowsums_cpp;
  if (HasAVX2())
    AddRowPairWide(Acc, A, B, Weight, Count);
  else
    AddRowPair(Acc, A, B, Weight, Count);
}

}  // namespace pictorproc_resamplerows
