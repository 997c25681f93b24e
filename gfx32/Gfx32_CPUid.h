#pragma once
// Processor test of the bitmap engine: whether the vector blend routines may
// be used on this machine.

// True when the processor offers the packed-integer instructions that the
// vector blend routines need. On x86-64 they are always present; on other
// processors the answer is False and the plain routines are used.
bool HasMMX();

// True when the processor offers the 256-bit integer instructions (AVX2)
// that the wide vector rows use.
bool ProcessorHasAVX2();
