#pragma once
// Row work of the blended and opaque row renderers, on plain memory: the
// columns of a 24-bit source row gathered through a column table, the
// per-pixel weights min(cap, alpha) spread over the three channels, and the
// mixing of a row of values into the destination row by those weights.
// The mixing has vector versions chosen by the processor at run time; the
// portable loop stays the fallback and the reference.
#include <cstddef>
#include <cstdint>

namespace renderrows {

// Copies the 3-byte pixels src[3 * xs[i]] for i in 0..n-1 to out[3 * i].
// Pixels before index wide are copied as 4-byte words whose extra byte is
// overwritten by the next pixel: the caller guarantees that the 4th byte can
// be read (xs[i] is not the row's last column) for every i < wide; the last
// pixel always writes its own 3 bytes only. When next is given (another row
// of the same source), its columns are fetched into the cache ahead of use.
void GatherPixels24(const uint8_t* src, const int32_t* xs, int32_t n, int32_t wide, uint8_t* out,
                    const uint8_t* next = nullptr);

// GatherWeights and GatherPixels24 in one pass, except that pixels of weight
// 0 are not read: their bytes in out are left undefined (they change nothing
// when mixed). next and nextAlpha, both given or both null, are fetched
// ahead.
void GatherPixelsWeights24(const uint8_t* src, const uint8_t* alpha, const int32_t* xs, int32_t n, int32_t wide,
                           uint8_t cap, uint8_t* out, uint8_t* weights, const uint8_t* next = nullptr,
                           const uint8_t* nextAlpha = nullptr);

// The number of leading entries of xs (at most n - 1) whose 4-byte read at
// 3 * xs[i] stays inside a row of width pixels.
int32_t WideGatherCount(const int32_t* xs, int32_t n, int32_t width);

// out[3 * i .. 3 * i + 2] = min(cap, weights[xs[i]]) for i in 0..n-1; out
// must have one byte of room past 3 * n (the weights go as 4-byte words).
// When next is given (another row of weights), its columns are fetched into
// the cache ahead of use.
void GatherWeights(const uint8_t* weights, const int32_t* xs, int32_t n, uint8_t cap, uint8_t* out,
                   const uint8_t* next = nullptr);

// d[j] = d[j] + floor(w[j] * (v[j] - d[j]) / 256) for j in 0..count-1.
void MixRow(uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count);

// The implementations behind MixRow, for tests and benchmarks: level 0 is
// the portable loop, 1 the 16-byte vector version, 2 the 32-byte one. False,
// with d untouched, when the processor lacks the level's instructions.
bool MixRowAt(int level, uint8_t* d, const uint8_t* v, const uint8_t* w, size_t count);

}  // namespace renderrows
