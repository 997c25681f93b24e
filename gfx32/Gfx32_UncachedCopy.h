#pragma once
// Copies of pixel blocks too large to stay in the cache, with stores that
// bypass it: ordinary stores would first read every destination line from
// memory only to overwrite it.
#include <cstddef>
#include <cstdint>

// True when a block of Bytes is better written past the cache: more than
// 16 MB (a large last-level cache), on a processor with 256-bit vectors.
bool CopyPastCache(size_t Bytes);
// Copies Count 32-bit words from Src to Dest, which do not overlap, with
// cache-bypassing stores where CopyPastCache allows them for some block,
// else as memcpy does.
void CopyDwordsPastCache(void* Dest, const void* Src, size_t Count);
// Sets Count 32-bit words at Dest to Value, with cache-bypassing stores
// where CopyPastCache allows them for some block, else as std::fill does.
void FillDwordsPastCache(void* Dest, uint32_t Value, size_t Count);
// Orders the cache-bypassing stores of the copies before it ahead of any
// later access; called once a run of such copies is over.
void EndCopiesPastCache();
