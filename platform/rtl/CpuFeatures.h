#pragma once
// Which instruction-set extensions the processor has, asked once each: the
// routines that keep a vector version beside their portable loop choose
// between them at run time with these.
namespace cpufeatures {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define CPUFEATURES_ASK(name) \
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports(name) != 0); \
  return has
inline bool HasSSE2() { CPUFEATURES_ASK("sse2"); }
inline bool HasSSSE3() { CPUFEATURES_ASK("ssse3"); }
inline bool HasSSE41() { CPUFEATURES_ASK("sse4.1"); }
inline bool HasAVX2() { CPUFEATURES_ASK("avx2"); }
// AVX-512 with byte and word compression (vpcompressw), and popcnt.
inline bool HasAVX512VBMI2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt"));
  return has;
}
// AVX-512 with the byte permutes (vpermb, vpermi2b).
inline bool HasAVX512VBMI() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi"));
  return has;
}
#undef CPUFEATURES_ASK
#else
inline bool HasSSE2() { return false; }
inline bool HasSSSE3() { return false; }
inline bool HasSSE41() { return false; }
inline bool HasAVX2() { return false; }
inline bool HasAVX512VBMI2() { return false; }
inline bool HasAVX512VBMI() { return false; }
#endif

}  // namespace cpufeatures
