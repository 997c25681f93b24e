// Pixel formats: reading, writing, encoding and decoding pixels of every DIB
// layout, whole-row conversion between layouts, and the description of
// caller-supplied DIBs (BITMAPINFO + bits).
#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/GdiInternal.h"
#include "platform/winapi/WinGdi.h"

namespace gdi {

namespace {

int MaskShift(uint32_t mask) {
  // Without this test the loop below would never end for a zero mask. For 0x7C00 the result is 10.
  if (mask == 0) return 0;
  int s = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

int MaskBits(uint32_t mask) {
  int n = 0;
  // Each step clears the lowest set bit, so the loop runs once per set bit: 0x7C00 gives 5. The
  // channel helpers use this count as a width, which holds for masks whose bits are contiguous.
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

// Channel from a mask to 8 bits: bit replication so that full scale maps to 255.
inline uint32_t ExpandChannel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = MaskShift(mask);
  const int bits = MaskBits(mask);
  uint32_t c = (v & mask) >> shift;
  if (bits == 8) return c;
  // Channels wider than 8 bits keep their top 8: a 10-bit 1023 becomes 255.
  if (bits > 8) return c >> (bits - 8);
  // Narrower channels are scaled by 255 / max, rounded to nearest. With 5 bits, 16 becomes (4080 +
  // 15) / 31 = 132 and 31 becomes 255.
  const uint32_t max = (1u << bits) - 1;
  return (c * 255 + max / 2) / max;
}

// 8 bits to a mask's channel: truncation.
inline uint32_t PackChannel(uint32_t c8, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = MaskShift(mask);
  const int bits = MaskBits(mask);
  // Narrow channels drop the low bits: 200 in 5 bits is 25. For channels just over 8 bits the
  // freed low bits are refilled from the top of c8, so full scale stays full: 255 in 10 bits is
  // 1020 | 3 = 1023.
  uint32_t c = bits >= 8 ? (c8 << (bits - 8)) | (bits > 8 ? (c8 >> (16 - bits)) : 0) : c8 >> (8 - bits);
  return (c << shift) & mask;
}

}  // namespace

// Returns the raw stored value, a table index or packed channels; DecodePixel turns it into a
// colour. Coordinates are not checked here. A row with pending fills is validated first, so that
// unwritten memory is not read as pixels.
uint32_t ReadPixel(const PixelBuffer& pb, int x, int y) {
  if (pb.Filled) pb.Filled->Validate(pb, y);
  const uint8_t* row = pb.Row(y);
  switch (pb.BitCount) {
    // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5. In the 4-bit
    // case even columns likewise take the high nibble.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return static_cast<uint32_t>(row[2 * x]) | (static_cast<uint32_t>(row[2 * x + 1]) << 8);
    case 24: return static_cast<uint32_t>(row[3 * x]) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) |
                    (static_cast<uint32_t>(row[3 * x + 2]) << 16);
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

void WritePixel(PixelBuffer& pb, int x, int y, uint32_t value) {
  // Validation must come before the write. It blackens what lies outside the row's run and then
  // marks the row complete; done afterwards, it could wipe out the new pixel.
  if (pb.Filled) pb.Filled->Validate(pb, y);
  uint8_t* row = pb.Row(y);
  switch (pb.BitCount) {
    case 1: {
      // Pixels narrower than a byte share it with neighbours, so the 1-bit and 4-bit cases change
      // only their own bits.
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (value & 1) row[x >> 3] |= bit;
      else row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
      break;
    case 8: row[x] = static_cast<uint8_t>(value); break;
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    default: {
      // AlphaFill is merged in here only, for 32-bit pixels; WriteRowValues copies 32-bit values
      // as they are.
      const uint32_t v = value | pb.AlphaFill;
      std::memcpy(row + 4 * x, &v, 4);
      break;
    }
  }
}

void MakeOpaque(uint32_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] |= 0xFF000000u;
}

namespace {
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
}

// Keeps one run [a, b) per row, counted from Top. Outside it, pixels are either unwritten memory
// (Unwritten) or written ones whose top byte Finish still has to set. Rows outside the list and
// empty spans are ignored.
void FilledRuns::Add(const PixelBuffer& pb, int y, int x0, int x1) {
  if (y < Top || y - Top >= static_cast<int>(Runs.size()) || x0 >= x1) return;
  auto& [a, b] = Runs[static_cast<size_t>(y - Top)];
  // Equal ends mean that the row has no run yet, so the new span is taken over with no gap to
  // fill.
  if (a == b) {
    a = x0;
    b = x1;
  } else if (x0 <= b && x1 >= a) {
    // Touching or overlapping: one run.
    a = std::min(a, x0);
    b = std::max(b, x1);
  } else if (Unwritten) {
    // The gap between them becomes valid, black.
    auto* row = reinterpret_cast<uint32_t*>(pb.Row(y));
    // Only the gap is filled, never the new span itself. With a run [10, 20) and a new [30, 35),
    // columns 20 to 29 turn black and the run becomes [10, 35). When not Unwritten, the longer
    // [10, 20) would simply stay.
    if (x1 < a) std::fill(row + x1, row + a, kOpaqueBlack);
    else std::fill(row + b, row + x0, kOpaqueBlack);
    a = std::min(a, x0);
    b = std::max(b, x1);
  } else if (x1 - x0 > b - a) {
    // Apart, and longer: kept instead.
    a = x0;
    b = x1;
  }
}

// Makes one row fully readable on demand. Rows are addressed as 32-bit pixels, so a buffer with
// Filled set must have that depth.
void FilledRuns::Validate(const PixelBuffer& pb, int y) {
  if (!Unwritten || y < Top || y - Top >= static_cast<int>(Runs.size())) return;
  auto& [a, b] = Runs[static_cast<size_t>(y - Top)];
  if (a == 0 && b == pb.Width) return;
  auto* row = reinterpret_cast<uint32_t*>(pb.Row(y));
  std::fill(row, row + a, kOpaqueBlack);
  std::fill(row + b, row + pb.Width, kOpaqueBlack);
  // Recording the full width makes later calls return early. Otherwise the next one would blacken
  // pixels written since outside the old run.
  a = 0;
  b = pb.Width;
}

// Settles all rows at once: outside each run, unwritten pixels become opaque black, while written
// ones keep their colour and get a full top byte. The runs themselves are not updated.
void FilledRuns::Finish(const PixelBuffer& pb) {
  for (size_t i = 0; i < Runs.size(); ++i) {
    auto* row = reinterpret_cast<uint32_t*>(pb.Row(Top + static_cast<int>(i)));
    const auto [a, b] = Runs[i];
    if (Unwritten) {
      std::fill(row, row + a, kOpaqueBlack);
      std::fill(row + b, row + pb.Width, kOpaqueBlack);
    } else {
      MakeOpaque(row, static_cast<size_t>(a));
      MakeOpaque(row + b, static_cast<size_t>(pb.Width - b));
    }
  }
}

int NearestIndex(const RGBQUAD* table, int count, BYTE r, BYTE g, BYTE b) {
  int best = 0;
  int bestDist = 0x7FFFFFFF;
  for (int i = 0; i < count; ++i) {
    const int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
    // Squared distance is at most 3 * 255 * 255 = 195075, well within an int. The strict
    // comparison makes the lowest index win a tie, and an exact match ends the search. An empty
    // table gives 0.
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

uint32_t EncodeColor(const PixelBuffer& pb, COLORREF color) {
  if (pb.BitCount <= 8) {
    const int n = static_cast<int>(pb.Colors.size());
    // An explicit index is used without a colour search, and one past the table falls back to 0.
    // Other colours go to the nearest table entry.
    if ((color >> 24) == 0x01) {  // PALETTEINDEX
      const int idx = static_cast<int>(color & 0xFFFF);
      return idx < n ? static_cast<uint32_t>(idx) : 0u;
    }
    if (n == 0) return 0;
    return static_cast<uint32_t>(NearestIndex(pb.Colors.data(), n, GetRValue(color), GetGValue(color), GetBValue(color)));
  }
  const uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  // A COLORREF has red in its low byte, these pixels have blue there, so the ends swap: 0x0000FF
  // becomes 0xFF0000.
  if (pb.BitCount == 24 || (pb.BitCount == 32 && pb.IsBGRA32())) return b | (g << 8) | (r << 16);
  return PackChannel(r, pb.RedMask) | PackChannel(g, pb.GreenMask) | PackChannel(b, pb.BlueMask);
}

// The reverse of EncodeColor, though a round trip can lose precision in narrow channels. An index
// past the table decodes to black.
COLORREF DecodePixel(const PixelBuffer& pb, uint32_t value) {
  if (pb.BitCount <= 8) {
    if (value >= pb.Colors.size()) return 0;
    const RGBQUAD& q = pb.Colors[value];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  if (pb.BitCount == 24 || (pb.BitCount == 32 && pb.IsBGRA32()))
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return RGB(ExpandChannel(value, pb.RedMask), ExpandChannel(value, pb.GreenMask), ExpandChannel(value, pb.BlueMask));
}

// ---------------------------------------------------------------- rows

void DecodeRow(const PixelBuffer& pb, int y, int x0, int n, uint32_t* out) {
  const uint8_t* row = pb.Row(y);
  // The common row format has blue in the low byte, then green and red, which is already this
  // layout, so the row is copied whole, top byte included.
  if (pb.BitCount == 32 && pb.IsBGRA32()) {
    std::memcpy(out, row + 4 * x0, static_cast<size_t>(n) * 4);
    return;
  }
  if (pb.BitCount == 24) {
    const uint8_t* p = row + 3 * x0;
    for (int i = 0; i < n; ++i, p += 3) out[i] = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    return;
  }
  if (pb.BitCount <= 8) {
    // The colour table is converted once per row. All 256 slots are set, those past the table to
    // black, so any stored index can be looked up without a check.
    uint32_t lut[256];
    const int nc = static_cast<int>(pb.Colors.size());
    for (int i = 0; i < 256; ++i) {
      if (i < nc) {
        const RGBQUAD& q = pb.Colors[i];
        lut[i] = q.rgbBlue | (q.rgbGreen << 8) | (static_cast<uint32_t>(q.rgbRed) << 16);
      } else {
        lut[i] = 0;
      }
    }
    for (int i = 0; i < n; ++i) out[i] = lut[ReadPixel(pb, x0 + i, y) & 0xFF];
    return;
  }
  const bool keepAlpha = pb.BitCount == 32;
  for (int i = 0; i < n; ++i) {
    const uint32_t v = ReadPixel(pb, x0 + i, y);
    const COLORREF c = DecodePixel(pb, v);
    uint32_t o = GetBValue(c) | (GetGValue(c) << 8) | (static_cast<uint32_t>(GetRValue(c)) << 16);
    // The top byte is carried along only when no channel mask uses it; otherwise it holds colour
    // bits, not a separate value.
    if (keepAlpha && ((pb.RedMask | pb.GreenMask | pb.BlueMask) & 0xFF000000u) == 0) o |= v & 0xFF000000u;
    out[i] = o;
  }
}

void ColorCache::Reset(const PixelBuffer& pb) {
  Table = pb.Colors;
  // Lookup cuts its keys to 24 bits, so 0xFFFFFFFF can never match and marks a slot as empty.
  // Reset must run before the first Lookup, and again when the buffer's colour table changes,
  // because Table is a copy.
  for (auto& e : Entries) e = {0xFFFFFFFFu, 0};
}

uint32_t ColorCache::Lookup(uint32_t bgr) {
  bgr &= 0x00FFFFFFu;
  // Each colour has one slot among 4096; 0xFF0000, for instance, falls in slot 4095. Colours that
  // share a slot evict each other, but the full key is compared, so a clash costs a new search and
  // never a wrong index.
  Entry& e = Entries[(bgr ^ (bgr >> 11) ^ (bgr >> 19)) & 4095];
  if (e.Key == bgr) return e.Value;
  e.Key = bgr;
  e.Value = static_cast<uint32_t>(
      NearestIndex(Table.data(), static_cast<int>(Table.size()), (bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF));
  return e.Value;
}

// Turns DecodeRow's format into the buffer's own pixel values, still one per uint32_t;
// WriteRowValues then packs them. A cache passed in must have been Reset for this buffer.
void EncodeRowValues(const PixelBuffer& pb, int n, const uint32_t* in, uint32_t* out, ColorCache* cache) {
  if (pb.BitCount == 32 && pb.IsBGRA32()) {
    std::memcpy(out, in, static_cast<size_t>(n) * 4);
    return;
  }
  if (pb.BitCount == 24) {
    for (int i = 0; i < n; ++i) out[i] = in[i] & 0x00FFFFFFu;
    return;
  }
  if (pb.BitCount <= 8) {
    ColorCache local;
    // A local cache means copying the table and clearing every slot on each call, so callers with
    // many rows pass their own, as ConvertRows does.
    if (!cache) {
      local.Reset(pb);
      cache = &local;
    }
    for (int i = 0; i < n; ++i) out[i] = cache->Lookup(in[i]);
    return;
  }
  // The same condition as in DecodeRow, so that a top byte kept there survives here too.
  const bool keepAlpha = pb.BitCount == 32 && ((pb.RedMask | pb.GreenMask | pb.BlueMask) & 0xFF000000u) == 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = in[i];
    uint32_t v = PackChannel((c >> 16) & 0xFF, pb.RedMask) | PackChannel((c >> 8) & 0xFF, pb.GreenMask) |
                 PackChannel(c & 0xFF, pb.BlueMask);
    if (keepAlpha) v |= c & 0xFF000000u;
    out[i] = v;
  }
}

void WriteRowValues(PixelBuffer& pb, int y, int x0, int n, const uint32_t* values) {
  uint8_t* row = pb.Row(y);
  if (pb.BitCount == 32) {
    std::memcpy(row + 4 * x0, values, static_cast<size_t>(n) * 4);
    return;
  }
  if (pb.BitCount == 8) {
    for (int i = 0; i < n; ++i) row[x0 + i] = static_cast<uint8_t>(values[i]);
    return;
  }
  // The 1, 4, 16 and 24-bit layouts go pixel by pixel through WritePixel, which keeps neighbouring
  // pixels in shared bytes intact.
  for (int i = 0; i < n; ++i) WritePixel(pb, x0 + i, y, values[i]);
}

// Counterpart of WriteRowValues: no colour conversion takes place, so palette indices stay
// indices.
void ReadRowValues(const PixelBuffer& pb, int y, int x0, int n, uint32_t* values) {
  const uint8_t* row = pb.Row(y);
  if (pb.BitCount == 32) {
    std::memcpy(values, row + 4 * x0, static_cast<size_t>(n) * 4);
    return;
  }
  if (pb.BitCount == 8) {
    for (int i = 0; i < n; ++i) values[i] = row[x0 + i];
    return;
  }
  for (int i = 0; i < n; ++i) values[i] = ReadPixel(pb, x0 + i, y);
}

// ---------------------------------------------------------------- default colour tables

std::vector<RGBQUAD> DefaultColorTable(int bitCount) {
  std::vector<RGBQUAD> t;
  auto q = [](const PALETTEENTRY& e) {
    RGBQUAD r;
    r.rgbRed = e.peRed;
    r.rgbGreen = e.peGreen;
    r.rgbBlue = e.peBlue;
    return r;
  };
  // One bit gives black and white. Depths above 8 bits have no table, so the result is empty.
  if (bitCount == 1) {
    t.resize(2);
    t[1].rgbRed = t[1].rgbGreen = t[1].rgbBlue = 255;
  } else if (bitCount == 4) {
    for (const auto& e : VgaPalette16) t.push_back(q(e));
  } else if (bitCount == 8) {
    for (const auto& e : HalftonePalette256()) t.push_back(q(e));
  }
  return t;
}

// ---------------------------------------------------------------- caller DIBs

bool DescribeDib(const BITMAPINFO* bmi, UINT usage, const void* bits, PixelBuffer& out, GdiDC* dc,
                 bool needBits) {
  // Makes out a view of the caller's DIB: Bits points into the caller's memory, which must outlive
  // it, while the colour table is copied. The size and format checks come before out is touched; a
  // zero mask is found only later, after out has been overwritten.
  if (!bmi) return false;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 4096) return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  const int bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bc == 16 || bc == 32))) return false;
  const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, giving 16 bytes.
  const int64_t stride = ((static_cast<int64_t>(h.biWidth) * bc + 31) / 32) * 4;
  // The sides first: with both bounded, the product cannot overflow.
  if (h.biWidth > (1 << 20) || height > (1 << 20) || stride * height > (int64_t{1} << 31)) return false;
  if (needBits && !bits) return false;
  out = PixelBuffer();
  out.Width = h.biWidth;
  out.Height = static_cast<int>(height);
  out.BitCount = bc;
  out.Stride = static_cast<int>(stride);
  out.TopDown = h.biHeight < 0;
  out.Bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  out.Compression = h.biCompression;
  const uint8_t* after = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
  // Plain 16-bit DIBs are 5-5-5; BI_BITFIELDS replaces these masks below.
  if (bc == 16) {
    out.RedMask = 0x7C00;
    out.GreenMask = 0x03E0;
    out.BlueMask = 0x001F;
  }
  if (h.biCompression == BI_BITFIELDS) {
    // With a 40-byte header the masks follow it; longer headers hold them at
    // the same offset.
    const uint8_t* m = reinterpret_cast<const uint8_t*>(bmi) + sizeof(BITMAPINFOHEADER);
    uint32_t masks[3];
    // Copied bytewise, so the caller's header needs no particular alignment.
    std::memcpy(masks, m, sizeof masks);
    if (!masks[0] || !masks[1] || !masks[2]) return false;
    out.RedMask = masks[0];
    out.GreenMask = masks[1];
    out.BlueMask = masks[2];
  }
  if (bc <= 8) {
    const uint32_t max = 1u << bc;
    // Zero or too large a count means a full table, 16 entries for 4 bits. The caller's memory
    // must hold that many entries after the header.
    const uint32_t n = (h.biClrUsed == 0 || h.biClrUsed > max) ? max : h.biClrUsed;
    out.Colors.resize(n);
    // Here the table holds 16-bit indices into the DC's palette instead of colours. Without a
    // palette, or for an index beyond it, the entry keeps its initial value.
    if (usage == DIB_PAL_COLORS) {
      const WORD* idx = reinterpret_cast<const WORD*>(after);
      PalettePtr pal = dc ? dc->S.PaletteObj : nullptr;
      for (uint32_t i = 0; i < n; ++i) {
        WORD k;
        std::memcpy(&k, idx + i, 2);
        if (pal && k < pal->Entries.size()) {
          out.Colors[i].rgbRed = pal->Entries[k].peRed;
          out.Colors[i].rgbGreen = pal->Entries[k].peGreen;
          out.Colors[i].rgbBlue = pal->Entries[k].peBlue;
        }
      }
    } else {
      std::memcpy(out.Colors.data(), after, n * sizeof(RGBQUAD));
    }
  }
  return true;
}

void ConvertRows(const PixelBuffer& src, int sy, PixelBuffer& dst, int dy, int rows, int width) {
  std::vector<uint32_t> a(static_cast<size_t>(width)), b(static_cast<size_t>(width));
  ColorCache cache;
  // One cache serves all the rows, so a colour repeated further down usually needs no new search.
  // Deeper targets never consult it.
  if (dst.BitCount <= 8) cache.Reset(dst);
  const bool sameLayout = src.BitCount == dst.BitCount && src.RedMask == dst.RedMask &&
                          src.GreenMask == dst.GreenMask && src.BlueMask == dst.BlueMask &&
                          (src.BitCount > 8 || src.Colors == dst.Colors);
  for (int r = 0; r < rows; ++r) {
    if (sameLayout) {
      const size_t bytes = (static_cast<size_t>(width) * src.BitCount + 7) / 8;
      // A row that fills whole bytes can be copied directly. Otherwise the last byte also holds
      // pixels beyond width: 10 one-bit pixels use only 2 bits of the second byte. Going through
      // values leaves the other 6 as they were in dst.
      if (src.BitCount >= 8 || (width * src.BitCount) % 8 == 0) {
        std::memcpy(dst.Row(dy + r), src.Row(sy + r), bytes);
        continue;
      }
      ReadRowValues(src, sy + r, 0, width, a.data());
      WriteRowValues(dst, dy + r, 0, width, a.data());
      continue;
    }
    // Differing layouts meet in the common format: a receives the decoded colours, b the values
    // for dst.
    DecodeRow(src, sy + r, 0, width, a.data());
    EncodeRowValues(dst, width, a.data(), b.data(), &cache);
    WriteRowValues(dst, dy + r, 0, width, b.data());
  }
}

}  // namespace gdi
