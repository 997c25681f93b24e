// The colour reduction methods of VxGraph, over 24-bit device-independent rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "components/VxGraph.h"

namespace vxgraph {

namespace {

const uint8_t kLevels4[4] = {0, 85, 170, 255};
const uint8_t kLevels6[6] = {0, 51, 102, 153, 204, 255};
const uint8_t kLevels7[7] = {0, 43, 85, 128, 170, 213, 255};
const uint8_t kLevels8[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// Precomputes the nearest level index for all 256 channel values, so mapping a pixel costs three
// lookups. In the 7-level table 64 lies 21 from both 43 and 85 and gets index 1.
struct NearestTables {
  uint8_t n4[256], n6[256], n7[256], n8[256];
  NearestTables() {
    Fill(n4, kLevels4, 4);
    Fill(n6, kLevels6, 6);
    Fill(n7, kLevels7, 7);
    Fill(n8, kLevels8, 8);
  }
  static void Fill(uint8_t* table, const uint8_t* levels, int count) {
    for (int v = 0; v < 256; ++v) {
      int best = 0, bestDiff = 1 << 20;
      for (int i = 0; i < count; ++i) {
        int d = std::abs(v - int(levels[i]));
        if (d < bestDiff) {  // the lower index wins ties
          bestDiff = d;
          best = i;
        }
      }
      table[v] = uint8_t(best);
    }
  }
};

const NearestTables& Tables() {
  // Built on first use and shared read-only afterwards.
  static const NearestTables t;
  return t;
}

inline size_t Stride24(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }
inline size_t Stride8(int width) { return ((size_t(width) * 8 + 31) / 32) * 4; }

// Rewrites the rows through a per-pixel mapping; safe in place because every
// 8-bit row starts no later than its 24-bit row and pixels are done in order.
template <class Map>
void MapRows(uint8_t* rows, int width, int height, Map map) {
  // Both strides are multiples of 4 and s8 never exceeds s24. Width 5 gives 16 and 8, so output
  // row 1 starts at byte 8 while its source starts at byte 16.
  const size_t s24 = Stride24(width), s8 = Stride8(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rows + size_t(y) * s24;
    uint8_t* dst = rows + size_t(y) * s8;
    for (int x = 0; x < width; ++x) {
      uint8_t b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
      dst[x] = map(r, g, b, x, y);
    }
    // Clears the padding, which would otherwise keep bytes of old 24-bit pixels.
    for (size_t x = size_t(width); x < s8; ++x) dst[x] = 0;
  }
}

inline void SetEntry(uint8_t* palette, int i, uint8_t r, uint8_t g, uint8_t b) {
  palette[4 * i] = b;
  palette[4 * i + 1] = g;
  palette[4 * i + 2] = r;
  palette[4 * i + 3] = 0;
}

}  // namespace

uint8_t NearestLevel(int levels, uint8_t v) {
  const NearestTables& t = Tables();
  switch (levels) {
    case 4: return t.n4[v];
    case 6: return t.n6[v];
    case 7: return t.n7[v];
    default: return t.n8[v];
  }
}

// ---------------------------------------------------------------- popularity

namespace {

// There are more slots than entries, so a probe in Find always reaches an empty slot and ends.
// Entry numbers stay below 65535, the empty marker.
constexpr int kHistEntries = 2049;
constexpr int kHistSlots = 5191;

struct HistEntry {
  uint8_t b, g, r;
  int32_t count;
  uint8_t index;
};

struct Histogram {
  int used = 0;
  // The masks drop low bits so that close colours share an entry. Reset leaves them alone, because
  // HistogramReduce narrows them between passes.
  uint8_t rMask = 255, gMask = 255, bMask = 255;
  HistEntry entries[kHistEntries];
  uint16_t slots[kHistSlots];

  void Reset() {
    used = 0;
    std::fill(std::begin(slots), std::end(slots), uint16_t(65535));
  }
  // Slot of the masked colour, or -1 when the table is full and it is new.
  int Find(uint8_t r, uint8_t g, uint8_t b, bool add) {
    r &= rMask;
    g &= gMask;
    b &= bMask;
    // The product is at most 510 cubed, about 133 million, so it fits 32 bits. Pure red, green and
    // blue all hash to slot 0 and are told apart by the linear probe.
    unsigned slot = unsigned((unsigned(r + g) * unsigned(g + b) * unsigned(b + r)) % kHistSlots);
    for (;;) {
      uint16_t e = slots[slot];
      if (e == 65535) break;
      const HistEntry& h = entries[e];
      // The result is an index into entries, not into slots.
      if (h.r == r && h.g == g && h.b == b) return e;
      slot = slot + 1 == kHistSlots ? 0 : slot + 1;
    }
    if (!add || used >= kHistEntries) return -1;
    entries[used] = HistEntry{b, g, r, 0, 0};
    slots[slot] = uint16_t(used);
    return used++;
  }
};

}  // namespace

// Counts masked colours, restarting with one more bit masked off whenever the table overflows,
// then gives palette places to the most frequent ones and the nearest place to the rest. The
// restarts end: at the latest, 4 bits of red, 4 of green and 3 of blue leave 2048 possible
// colours, which fit the 2049 entries. The rows must stay untouched until counting succeeds.
int HistogramReduce(uint8_t* rows, int width, int height, uint8_t* palette, int wanted) {
  auto hist = std::make_unique<Histogram>();
  const size_t s24 = Stride24(width);
  for (;;) {
    hist->Reset();
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
      const uint8_t* src = rows + size_t(y) * s24;
      for (int x = 0; x < width; ++x) {
        int e = hist->Find(src[3 * x + 2], src[3 * x + 1], src[3 * x], true);
        if (e < 0) {
          ok = false;
          break;
        }
        ++hist->entries[e].count;
      }
    }
    if (ok) break;
    // Widen one mask: blue, red, green, blue, red, green...
    if (hist->rMask < hist->gMask) hist->gMask = uint8_t(hist->gMask << 1);
    else if (hist->rMask > hist->bMask) hist->rMask = uint8_t(hist->rMask << 1);
    else hist->bMask = uint8_t(hist->bMask << 1);
  }

  const int used = hist->used;
  std::vector<int32_t> counts(static_cast<size_t>(used));
  for (int e = 0; e < used; ++e) counts[size_t(e)] = hist->entries[e].count;
  std::vector<bool> chosen(static_cast<size_t>(used), false);
  int i = 0;
  // Selection by repeated maximum: a chosen count is set to 0, and since every entry was counted
  // at least once, an unchosen one always beats it.
  for (; i < wanted && i < used && i < 256; ++i) {
    int best = 0;
    for (int e = 1; e < used; ++e)
      if (counts[size_t(e)] > counts[size_t(best)]) best = e;
    HistEntry& h = hist->entries[best];
    SetEntry(palette, i, h.r, h.g, h.b);
    h.index = uint8_t(i);
    counts[size_t(best)] = 0;
    chosen[size_t(best)] = true;
  }
  for (int k = i; k < 256; ++k) SetEntry(palette, k, 128, 128, 128);
  const int paletteUsed = std::min(wanted, 256);
  for (int e = 0; e < used; ++e) {
    if (chosen[size_t(e)]) continue;
    HistEntry& h = hist->entries[e];
    // Starts above the largest possible squared distance, 3 x 255 x 255 = 195075, so some palette
    // entry is always taken. Leftover colours exist only when the palette places ran out, so no
    // grey filler is compared.
    int bestDist = 0x30000, best = 0;
    for (int k = 0; k < paletteUsed; ++k) {
      int dr = int(h.r) - palette[4 * k + 2], dg = int(h.g) - palette[4 * k + 1], db = int(h.b) - palette[4 * k];
      int d = dr * dr + dg * dg + db * db;
      if (d < bestDist) {
        bestDist = d;
        best = k;
      }
    }
    h.index = uint8_t(best);
  }
  Histogram* hp = hist.get();
  MapRows(rows, width, height, [hp](uint8_t r, uint8_t g, uint8_t b, int, int) {
    // Find cannot return -1 here: the masks are those of the successful pass, which entered every
    // pixel's colour.
    return hp->entries[hp->Find(r, g, b, false)].index;
  });
  return used;
}

// ---------------------------------------------------------------- median cut

namespace {

// One of 4096 colour cells, with coordinates from 0 to 15. next chains the occupied cells of a box
// by index, -1 ending the chain; box becomes the palette index.
struct Cell {
  uint8_t r, g, b;
  uint8_t box;
  int32_t count;
  int next;
};

// low and extent are on the 0 to 255 scale, while cell coordinates are 0 to 15, hence the factor
// 16 when a box is cut. first heads the chain of cells.
struct Box {
  uint8_t low[3];
  uint8_t extent[3];
  int32_t cells;
  int32_t pixels;
  int first;
};

inline uint8_t Coord(const Cell& c, int ch) { return ch == 0 ? c.r : (ch == 1 ? c.g : c.b); }

void InsertionSort(std::vector<int>& a, int lo, int hi, const std::vector<Cell>& cells, int ch) {
  for (int i = lo + 1; i <= hi; ++i) {
    int v = a[size_t(i)];
    int j = i - 1;
    while (j >= lo && Coord(cells[size_t(a[size_t(j)])], ch) >= Coord(cells[size_t(v)], ch)) {
      a[size_t(j + 1)] = a[size_t(j)];
      --j;
    }
    a[size_t(j + 1)] = v;
  }
}

// Partitions around the middle element, recurses into the left part and loops on the right. Ranges
// shorter than 8 are left to InsertionSort. Cells with equal coordinates may change order.
void QuickSort(std::vector<int>& a, int lo, int hi, const std::vector<Cell>& cells, int ch) {
  while (hi - lo + 1 >= 8) {
    uint8_t pivot = Coord(cells[size_t(a[size_t(lo + (hi - lo + 1) / 2)])], ch);
    int i = lo, j = hi;
    while (i <= j) {
      while (Coord(cells[size_t(a[size_t(i)])], ch) < pivot) ++i;
      while (Coord(cells[size_t(a[size_t(j)])], ch) > pivot) --j;
      if (i <= j) {
        std::swap(a[size_t(i)], a[size_t(j)]);
        ++i;
        --j;
      }
    }
    if (lo < j) QuickSort(a, lo, j, cells, ch);
    lo = i;
  }
  if (lo < hi) InsertionSort(a, lo, hi, cells, ch);
}

// Repeatedly cuts the box with the longest side, along that side, until there are wanted boxes or
// each box holds a single cell. On equal sides the earlier box and channel win.
void SplitColorBoxes(std::vector<Cell>& cells, std::vector<Box>& boxes, int wanted) {
  std::vector<int> order;
  while (int(boxes.size()) < wanted) {
    int bestBox = -1, bestCh = 0, bestExtent = -1;
    for (size_t bi = 0; bi < boxes.size(); ++bi) {
      if (boxes[bi].cells <= 1) continue;
      for (int ch = 0; ch < 3; ++ch) {
        if (int(boxes[bi].extent[ch]) > bestExtent) {
          bestExtent = boxes[bi].extent[ch];
          bestBox = int(bi);
          bestCh = ch;
        }
      }
    }
    if (bestBox < 0) return;
    Box& box = boxes[size_t(bestBox)];
    order.clear();
    for (int c = box.first; c >= 0; c = cells[size_t(c)].next) order.push_back(c);
    QuickSort(order, 0, int(order.size()) - 1, cells, bestCh);
    // Relinks the chain in sorted order, so cutting it at one link separates the two halves.
    for (size_t k = 0; k + 1 < order.size(); ++k) cells[size_t(order[k])].next = order[k + 1];
    cells[size_t(order.back())].next = -1;
    box.first = order[0];

    // The cut falls near the median pixel, not the median cell. The lower half takes at least one
    // cell and leaves at least one, so neither box is empty: counts 90, 5, 5 split after the first
    // cell.
    const int32_t half = box.pixels / 2;
    size_t lowerCount = 1;
    int32_t lowerPixels = cells[size_t(order[0])].count;
    while (lowerCount < order.size() - 1 && lowerPixels + cells[size_t(order[lowerCount])].count <= half) {
      lowerPixels += cells[size_t(order[lowerCount])].count;
      ++lowerCount;
    }
    Box upper = box;
    upper.first = order[lowerCount];
    upper.cells = int32_t(order.size() - lowerCount);
    upper.pixels = box.pixels - lowerPixels;
    // Saved before box is changed, as both new extents depend on them. A side with low 0 and
    // extent 255, cut between coordinates 7 and 8, gives a lower extent of 112 and an upper box
    // with low 128 and extent 127.
    const uint8_t oldLow = box.low[bestCh], oldExtent = box.extent[bestCh];
    upper.low[bestCh] = uint8_t(16 * Coord(cells[size_t(order[lowerCount])], bestCh));
    upper.extent[bestCh] = uint8_t(oldLow + oldExtent - upper.low[bestCh]);
    box.extent[bestCh] = uint8_t(16 * Coord(cells[size_t(order[lowerCount - 1])], bestCh) - oldLow);
    box.cells = int32_t(lowerCount);
    box.pixels = lowerPixels;
    cells[size_t(order[lowerCount - 1])].next = -1;
    // Must come last: growing the vector may move the boxes and leave the reference box dangling.
    boxes.push_back(upper);
  }
}

}  // namespace

// Sorts pixels into 4-bit-per-channel cells, splits the occupied cells into boxes, and makes each
// box one palette entry. The rows are rewritten only at the end, from cell numbers kept in work.
int MedianCutQuantize(uint8_t* rows, int width, int height, uint8_t* palette, int wanted) {
  std::vector<Cell> cells(4096);
  for (int i = 0; i < 4096; ++i) cells[size_t(i)] = Cell{uint8_t(i >> 8), uint8_t((i >> 4) & 15), uint8_t(i & 15), 0, 0, -1};
  std::vector<uint16_t> work(size_t(width) * size_t(height > 0 ? height : 0));
  const size_t s24 = Stride24(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rows + size_t(y) * s24;
    for (int x = 0; x < width; ++x) {
      // Matches the cell numbering above: red 255, green 128, blue 0 gives 15 x 256 + 8 x 16 + 0 =
      // 3968.
      uint16_t c = uint16_t((src[3 * x + 2] / 16) * 256 + (src[3 * x + 1] / 16) * 16 + src[3 * x] / 16);
      work[size_t(y) * size_t(width) + size_t(x)] = c;
      ++cells[c].count;
    }
  }
  std::vector<Box> boxes;
  Box first{{0, 0, 0}, {255, 255, 255}, 0, int32_t(int64_t(width) * height), -1};
  int last = -1;
  for (int i = 0; i < 4096; ++i) {
    // Only occupied cells are chained, so later steps never meet an empty one.
    if (cells[size_t(i)].count <= 0) continue;
    if (last < 0) first.first = i;
    else cells[size_t(last)].next = i;
    last = i;
    ++first.cells;
  }
  if (first.cells > 0) {
    boxes.push_back(first);
    SplitColorBoxes(cells, boxes, std::min(wanted, 256));
  }
  std::memset(palette, 0, 1024);
  for (size_t b = 0; b < boxes.size(); ++b) {
    unsigned sr = 0, sg = 0, sb = 0, n = 0;
    for (int c = boxes[b].first; c >= 0; c = cells[size_t(c)].next) {
      sr += cells[size_t(c)].r;
      sg += cells[size_t(c)].g;
      sb += cells[size_t(c)].b;
      ++n;
      cells[size_t(c)].box = uint8_t(b);
    }
    if (n == 0) continue;
    // The average runs over cells, not pixels. Adding 15 lets a lone cell at coordinate 15 reach
    // 240 + 15 = 255.
    unsigned r = (16 * sr + 15) / n, g = (16 * sg + 15) / n, bl = (16 * sb + 15) / n;
    // That same 15 would turn a lone black cell into dark grey, so near-black results are set to
    // pure black.
    if (r <= 16 && g <= 16 && bl <= 16) r = g = bl = 0;
    SetEntry(palette, int(b), uint8_t(r), uint8_t(g), uint8_t(bl));
  }
  const size_t s8 = Stride8(width);
  // The cell of every pixel is in the work array, so the 24-bit rows are no
  // longer needed: clear each output row and map it.
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = rows + size_t(y) * s8;
    std::memset(dst, 0, s8);
    for (int x = 0; x < width; ++x) dst[x] = cells[work[size_t(y) * size_t(width) + size_t(x)]].box;
  }
  return int(boxes.size());
}

// ---------------------------------------------------------------- fixed palettes

void Truncate784(uint8_t* rows, int width, int height, uint8_t* palette) {
  // The 7 x 8 x 4 levels fill entries 0 to 223; the rest stay mid-grey.
  std::memset(palette, 128, 1024);
  for (int r = 0; r < 7; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 4; ++b) SetEntry(palette, r * 32 + g * 4 + b, kLevels7[r], kLevels8[g], kLevels4[b]);
  const NearestTables& t = Tables();
  MapRows(rows, width, height, [&t](uint8_t r, uint8_t g, uint8_t b, int, int) {
    // Must use the same index formula as the palette loop above. White gives 6 x 32 + 7 x 4 + 3 =
    // 223.
    return uint8_t(t.n7[r] * 32 + t.n8[g] * 4 + t.n4[b]);
  });
}

void Truncate666(uint8_t* rows, int width, int height, uint8_t* palette) {
  std::memset(palette, 128, 1024);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) SetEntry(palette, r * 36 + g * 6 + b, kLevels6[r], kLevels6[g], kLevels6[b]);
  const NearestTables& t = Tables();
  MapRows(rows, width, height, [&t](uint8_t r, uint8_t g, uint8_t b, int, int) {
    // The same scheme with six levels per channel: white gives 5 x 36 + 5 x 6 + 5 = 215, the last
    // used entry.
    return uint8_t(t.n6[r] * 36 + t.n6[g] * 6 + t.n6[b]);
  });
}

void Tripel(uint8_t* rows, int width, int height, uint8_t* palette) {
  std::memset(palette, 0, 1024);
  for (int i = 0; i < 64; ++i) {
    SetEntry(palette, i, uint8_t(4 * i), 0, 0);
    SetEntry(palette, 64 + i, 0, uint8_t(4 * i), 0);
    SetEntry(palette, 128 + i, 0, 0, uint8_t(4 * i));
  }
  // Each pixel keeps one channel, chosen by its diagonal, and the eye blends neighbours. At x 1, y
  // 0 a green of 200 gives index 64 + 50 = 114, whose palette entry is green 200.
  MapRows(rows, width, height, [](uint8_t r, uint8_t g, uint8_t b, int x, int y) {
    switch ((y + x) % 3) {
      case 0: return uint8_t(r >> 2);
      case 1: return uint8_t(64 + (g >> 2));
      default: return uint8_t(128 + (b >> 2));
    }
  });
}

void Grayscale(uint8_t* rows, int width, int height, uint8_t* palette) {
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, uint8_t(i), uint8_t(i), uint8_t(i));
  MapRows(rows, width, height, [](uint8_t r, uint8_t g, uint8_t b, int, int) {
    // The weights add up to 256, so white stays 255 and the shift cannot overflow a byte; pure red
    // gives 76.
    return uint8_t((77 * r + 150 * g + 29 * b) >> 8);
  });
}

}  // namespace vxgraph
