#include "gfx32/Gfx32_CPUid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool HasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid reports False when the CPUID instruction is missing or does
  // not know function 1.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned family = (eax >> 8) & 0xF;
  if (family < 5) return false;
  if (!(edx & (1u << 23))) return false;  // packed integer (MMX)
#if defined(__x86_64__)
  return true;  // SSE2 is part of every x86-64 processor
#else
  return (edx & (1u << 26)) != 0;  // the vector routines are written with SSE2
#endif
#else
  return false;
#endif
}

bool ProcessorHasAVX2() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  // The processor model is read explicitly: the start-up selection may run
  // before the runtime has read it itself.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}
