// The RAW decoder state's reading, bit reader, Huffman trees and progress.
#include <algorithm>
#include <cstring>

#include "imagelib/filters/ieraw_State.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

void IERawOutOfMemory(const char* Where) { throw Exception(std::string(": Out of memory in ") + Where); }

void IERawTableOverflow() { throw Exception(": decoder table overflow"); }

// Divides the limit rather than multiplying Count by Size, which could overflow. With a limit of
// 1000 and a size of 8, 125 passes and 126 throws. A size of zero lets any count that is not
// negative through.
void IERawCheckAlloc(int64_t Count, int64_t Size, const char* Where) {
  if (Count < 0 || Size < 0 || (Size > 0 && Count > PictureMemoryLimit() / Size)) IERawOutOfMemory(Where);
}

// Both bytes of a pair are read before either is written, so source and dest may be the same
// buffer. An odd last byte is copied as it is.
void swap_byte_pairs(const uint8_t* source, uint8_t* dest, int32_t length) {
  for (int32_t i = 0; i + 1 < length; i += 2) {
    const uint8_t a = source[i], b = source[i + 1];
    dest[i] = b;
    dest[i + 1] = a;
  }
  if ((length & 1) && source != dest) dest[length - 1] = source[length - 1];
}

bool IERawSameText(const std::string& A, const char* B) { return SameText(A, B); }

bool IERawStarts(const std::string& S, const char* Prefix) { return S.compare(0, std::strlen(Prefix), Prefix) == 0; }

// Leaves the cache empty, so the first byte is fetched from the stream. The position returns to 0;
// IEIsCameraRawStream sets its own start afterwards.
void TIERawDecoderState::attach(TStream* Stream) {
  stream = Stream;
  file_size = Stream->Size();
  pos = 0;
  past_end = 0;
  cache.assign(65536, 0);
  cache_start = 0;
  cache_len = 0;
}

uint8_t TIERawDecoderState::get_byte_slow() {
  // Past the end a byte reads as 0, while pos still advances and past_end counts how far reading
  // has overrun.
  if (pos >= file_size) {
    past_end++;
    pos++;
    return 0;
  }
  stream->SetPosition(pos);
  cache_start = pos;
  cache_len = std::max<int64_t>(0, stream->Read(cache.data(), std::min<int64_t>(cache_chunk, int64_t(cache.size()))));
  if (cache_len == 0) {
    // The stream delivered less than its size promised.
    file_size = pos;
    past_end++;
    pos++;
    return 0;
  }
  return cache[size_t(pos++ - cache_start)];
}

// Fills all of Dest, with zeros past the end, and returns how many bytes began inside the file.
// The test comes before get_byte because that call moves pos and may shrink file_size.
int64_t TIERawDecoderState::read(void* Dest, int64_t Count) {
  auto* d = static_cast<uint8_t*>(Dest);
  int64_t real = 0;
  for (int64_t i = 0; i < Count; i++) {
    const bool inside = pos < file_size;
    d[i] = get_byte();
    if (inside) real++;
  }
  return real;
}

uint16_t TIERawDecoderState::get_u16() {
  const uint8_t a = get_byte(), b = get_byte();
  return order == kRawOrderII ? uint16_t(a | (b << 8)) : uint16_t((a << 8) | b);
}

uint32_t TIERawDecoderState::get_u32() {
  uint8_t b[4];
  for (auto& c : b) c = get_byte();
  if (order == kRawOrderII) return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// Indices of trees built earlier no longer hold after this.
void TIERawDecoderState::reset_node_pool() {
  for (auto& n : node_pool) n = TIERawNode{};
  next_node = 0;
}

int32_t TIERawDecoderState::new_node() {
  if (next_node >= kRawNodePool) IERawTableOverflow();
  return next_node++;
}

// The table has 16 counts, one for each code length, then the symbols. Each call finds the length
// of the next unplaced symbol by adding counts until they exceed leaf_count; if it is deeper than
// this node, both branches are built, else the symbol goes here. Counts 0, 2 give codes 00 and 01.
// The top call needs depth 0, which restarts leaf_count, and the result is the number of table
// bytes used.
int32_t TIERawDecoderState::build_huffman_tree(const uint8_t* table, int32_t tableLength, int32_t depth) {
  if (depth == 0) leaf_count = 0;
  const int32_t node = new_node();
  int32_t len = 0, sum = 0;
  while (len < 16 && sum <= leaf_count) sum += len < tableLength ? table[len] : 0, len++;
  if (sum > leaf_count) {
    if (len > depth) {
      // The child takes next_node as its first step, so its index is known before the call.
      node_pool[node].branch[0] = next_node;
      build_huffman_tree(table, tableLength, depth + 1);
      node_pool[node].branch[1] = next_node;
      build_huffman_tree(table, tableLength, depth + 1);
    } else {
      // A symbol outside the table (the segment ended early) reads as 0.
      const int32_t at = 16 + leaf_count;
      node_pool[node].leaf = at < tableLength ? table[at] : 0;
      leaf_count++;
    }
  }
  return 16 + leaf_count;
}

// Pairs are code length and symbol, in code order: (1,5), (2,6), (2,7) give 0, 10 and 11. The
// result is the next unused pair, which the second branch goes on from. When the pairs run out,
// the node stays without branches.
int32_t TIERawDecoderState::build_tree_from_pairs(const int32_t* pairs, int32_t pairCount, int32_t position,
                                                  int32_t depth) {
  const int32_t node = new_node();
  if (position >= pairCount) return position;
  if (depth < pairs[position * 2]) {
    node_pool[node].branch[0] = next_node;
    position = build_tree_from_pairs(pairs, pairCount, position, depth + 1);
    node_pool[node].branch[1] = next_node;
    position = build_tree_from_pairs(pairs, pairCount, position, depth + 1);
  } else {
    node_pool[node].leaf = pairs[position * 2 + 1];
    position++;
  }
  return position;
}

// Walks from the root one bit at a time; an index outside the pool yields 0.
int32_t TIERawDecoderState::decode_symbol(int32_t tree) {
  int32_t n = tree;
  while (n >= 0 && n < kRawNodePool && node_pool[n].branch[0] >= 0) n = node_pool[n].branch[get_bits(1)];
  return n >= 0 && n < kRawNodePool ? node_pool[n].leaf : 0;
}

// Precomputes decode_symbol for every pattern of kRawLookupBits bits. A two-bit code fills a
// quarter of the entries, each with length 2; longer codes keep kRawLookupLonger. The lookup
// copies the leaves, so it must be rebuilt when the tree changes.
void TIERawDecoderState::build_symbol_lookup(int32_t tree, TIERawSymbolLookup& lookup) const {
  const size_t size = size_t(1) << kRawLookupBits;
  lookup.tree = tree;
  lookup.leaf.assign(size, 0);
  lookup.length.assign(size, kRawLookupLonger);
  auto valid = [&](int32_t n) { return n >= 0 && n < kRawNodePool; };
  for (size_t next = 0; next < size; next++) {
    // The walk of decode_symbol over these bits, first bit highest.
    int32_t n = tree, used = 0;
    bool longer = false;
    while (valid(n) && node_pool[n].branch[0] >= 0) {
      // Tested only while a branch remains, so a code of exactly kRawLookupBits bits is still
      // resolved.
      if (used == kRawLookupBits) {
        longer = true;
        break;
      }
      n = node_pool[n].branch[(next >> (kRawLookupBits - 1 - used)) & 1];
      used++;
    }
    if (longer) continue;
    lookup.leaf[next] = valid(n) ? node_pool[n].leaf : 0;
    lookup.length[next] = uint8_t(used);
  }
}

void TIERawDecoderState::report_row(int32_t row) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, Trunc(row * progress.Factor));
}

bool TIERawDecoderState::is_kodak() const { return SameText(make, "KODAK"); }
