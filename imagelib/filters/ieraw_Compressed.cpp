// Loaders of compressed or scrambled sensor data: lossless JPEG, Canon CIFF
// Huffman coding, Nikon Huffman coding with its tone curve, Kodak RADC, the
// two Kodak DCR codecs and Sony's descrambled words. Every loader stops once
// the file is exhausted, leaving the rest of the picture black.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/jpegfilt.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_compressed_cpp {

// The curve of read_kodak_curve, always 4096 entries.
inline int32_t Curve(const std::vector<int32_t>& curve, int32_t i) { return curve[size_t(std::clamp(i, 0, 4095))]; }

// The 4-bit lengths of a Kodak DCR block: len / 2 bytes, low nibble first.
// True when any length exceeds 12 (the block is stored uncompressed).
bool ReadLengths(TIERawDecoderState& s, uint8_t* blen, int32_t len) {
  bool raw = false;
  // An odd len leaves its last entry unread: for len 5, two bytes fill entries 0 to 3, and entry 4
  // keeps the zero the caller put there. Callers therefore clear blen first.
  for (int32_t i = 0; i + 1 < len + 1 && i / 2 < len / 2; i += 2) {
    const uint8_t c = s.get_byte();
    blen[i] = c & 15;
    blen[i + 1] = c >> 4;
  }
  for (int32_t i = 0; i < (len / 2) * 2; i++)
    if (blen[i] > 12) raw = true;
  return raw;
}

// Bit reservoir for the Kodak DCR blocks. The next bits to hand out are the lowest of Buffer, and
// Count tells how many are valid. Start has to run once per block, right after ReadLengths,
// because it drops the bits left from the block before.
struct TKodakBits {
  uint64_t Buffer = 0;
  int32_t Count = 0;
  void Start(TIERawDecoderState& s, int32_t len) {
    Buffer = 0;
    Count = 0;
    // The lengths take len / 2 bytes, so a len of 12 takes 6. Two more bytes bring that to a
    // multiple of four, and they already hold the first 16 bits of the differences.
    if (len % 8 == 4) {
      const uint32_t a = s.get_byte();
      Buffer = (a << 8) | s.get_byte();
      Count = 16;
    }
  }
  int32_t Diff(TIERawDecoderState& s, int32_t n) {
    if (Count < n) {
      // The exclusive or gives shifts of 8, 0, 24 and 16, so the four bytes form two 16-bit words,
      // high byte first, with the earlier word lower. Count is below n, and n is at most 16 here,
      // so the largest shift is 39 and 64 bits suffice.
      for (int32_t i = 0; i < 4; i++) Buffer |= uint64_t(s.get_byte()) << (Count + ((8 * i) ^ 8));
      Count += 32;
    }
    const int32_t diff = int32_t(Buffer & ((uint64_t(1) << n) - 1));
    Buffer >>= n;
    Count -= n;
    return IERawSignExtend(diff, n);
  }
};

}  // namespace ieraw_compressed_cpp


// Walks the JPEG segments up to the scan, then decodes values that alternate between two
// components. The lowest bit of the column selects both the tree and the running predictor.
void ljpeg_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  std::vector<int32_t> curve;
  read_kodak_curve(s, curve);
  int32_t minimum = INT_MAX;
  s.order = kRawOrderMM;
  // Without a start of image, tables, a frame and a scan there is no
  // lossless JPEG here.
  s.no_data = true;
  if (s.get_u16() != 0xFFD8) return;
  int32_t tree[2] = {-1, -1};
  int32_t jpeg_height = 0, jpeg_width = 0;
  for (;;) {
    const int32_t mark = s.get_u16();
    const int32_t len = int32_t(s.get_u16()) - 2;
    // The stored length counts its own two bytes, which were subtracted above. Limiting len to 0
    // to 255 keeps the read inside data, and a return here leaves no_data set.
    if (mark < 0xFF01 || len >= 256 || len < 0 || s.exhausted()) return;
    uint8_t data[256] = {};
    s.read(data, len);
    if (mark == 0xFFC3) {
      jpeg_height = (data[1] << 8) | data[2];
      jpeg_width = ((data[3] << 8) | data[4]) * 2;
    } else if (mark == 0xFFC4) {
      s.reset_node_pool();
      int32_t p = 0;
      // The tables are read within their segment.
      while (p < len && data[p] < 2) {
        const int32_t id = data[p];
        // The root of a tree is the node the pool hands out next, so the index is taken before the
        // build. The builder returns the table bytes it used, which moves p to the next table.
        tree[id] = s.next_node;
        p += 1 + s.build_huffman_tree(data + p + 1, len - p - 1, 0);
      }
    } else if (mark == 0xFFDA) {
      break;
    }
  }
  // A missing tree or an empty frame decodes nothing.
  if (tree[0] < 0 || tree[1] < 0 || jpeg_height <= 0 || jpeg_width <= 0) return;
  s.no_data = false;
  const int32_t* curveAt = curve.data();  // 4096 entries; value is never negative
  TIERawSymbolLookup lookup[2];
  s.build_symbol_lookup(tree[0], lookup[0]);
  s.build_symbol_lookup(tree[1], lookup[1]);
  s.ff_stuffing = 1;
  s.get_bits(-1);
  int32_t start_pred[2] = {2048, 2048}, run_pred[2] = {0, 0};
  int64_t sum = 0;
  const int64_t sliceRows = int64_t(jpeg_height);
  const bool sliced = s.stored_width == 5108;
  // Without slices the stored position follows the value's index k in
  // stream order: row k / stored_width, column k % stored_width.
  int64_t row = 0, col = 0;
  s.set_rows(jpeg_height);
  for (int32_t jrow = 0; jrow < jpeg_height && !s.exhausted(); jrow++) {
    s.report_row(jrow);
    for (int32_t jcol = 0; jcol < jpeg_width; jcol++) {
      if ((jcol & 255) == 0 && s.exhausted()) break;
      const int32_t len = std::min(s.decode_symbol(lookup[jcol & 1]), 16);
      const int32_t diff = IERawSignExtend(s.get_bits(len), len);
      // The first value of each component in a line is predicted from the start of the line above,
      // the rest from two columns to the left. Starting at 2048, differences of 5 and -3 give 2053
      // and 2050, and the next line starts from 2053.
      if (jcol < 2) {
        start_pred[jcol] += diff;
        run_pred[jcol] = start_pred[jcol];
      } else {
        run_pred[jcol & 1] += diff;
      }
      const int32_t value = std::max(run_pred[jcol & 1], 0);
      if (sliced) {
        const int64_t k = int64_t(jrow) * jpeg_width + jcol;
        // The picture is stored as three vertical slices of 1680, 1680 and 1748 columns, one after
        // another. With 1000 rows, value 1680005 falls in slice 1 at row 0, column 1685, and value
        // 3360000 opens the last slice at row 0, column 3360.
        const int64_t sl = k / (sliceRows * 1680);
        if (sl > 1) {
          row = (k - sliceRows * 3360) / 1748;
          col = (k - sliceRows * 3360) % 1748 + 3360;
        } else {
          row = (k / 1680) % sliceRows;
          col = k % 1680 + sl * 1680;
        }
      } else if (s.stored_width <= 0) {
        continue;
      }
      // The target is worked out before the position moves on, and the position moves before the
      // frame is tested, so values in the margins still take up their place.
      const int64_t irow = row - s.top_skip, icol = col - s.left_skip;
      if (!sliced && ++col == s.stored_width) {
        col = 0;
        row++;
      }
      if (irow < s.height) {
        const int32_t v = curveAt[std::min(value, 4095)];
        if (icol < s.width) {
          if (irow >= 0 && icol >= 0) {
            s.mosaic_sample(int32_t(irow), int32_t(icol)) = uint16_t(v << 2);
            minimum = std::min(minimum, v);
          }
        } else {
          sum += v;
        }
      }
    }
  }
  // Samples were stored as v << 2, so the sum of unshifted margin values is multiplied by 4 to put
  // black on the same scale. The tests keep the divisor above zero.
  if (s.width < s.stored_width && s.height > 0) s.black = int32_t(sum * 4 / (int64_t(s.stored_width - s.width) * s.height));
  if (s.is_kodak() && minimum != INT_MAX) s.black = minimum * 4;
}

void nikon_compressed_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  static const uint8_t table[29] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                    5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12};
  s.reset_node_pool();
  s.build_huffman_tree(table, 29, 0);
  s.seek(s.curve_pos);
  int32_t start_pred[4];
  for (auto& p : start_pred) p = int16_t(s.get_u16());
  const int32_t curve_size = s.get_u16();
  IERawCheckAlloc(curve_size, 4, "nikon_compressed_load_raw()");
  std::vector<int32_t> curve;
  try {
    curve.resize(size_t(curve_size));
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory("nikon_compressed_load_raw()");
  }
  for (auto& c : curve) c = s.get_u16();
  s.seek(s.data_pos);
  s.ff_stuffing = 0;
  TIERawSymbolLookup lookup;
  s.build_symbol_lookup(0, lookup);
  s.get_bits(-1);
  int32_t run_pred[2] = {0, 0};
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    for (int32_t col = 0; col < s.stored_width; col++) {
      const int32_t len = std::min(s.decode_symbol(lookup), 16);
      const int32_t diff = IERawSignExtend(s.get_bits(len), len);
      if (col < 2) {
        // Four starting predictors serve two rows of two columns, so a row starts from the one two
        // above it, not the one directly above. Row 3, column 1 uses and updates start_pred[3].
        int32_t& p = start_pred[2 * (row & 1) + col];
        p += diff;
        run_pred[col] = p;
      } else {
        run_pred[col & 1] += diff;
      }
      const int32_t icol = col - s.left_skip;
      // The column is skipped only after its difference has been added, because later columns
      // build on it.
      if (icol < 0 || icol >= s.width) continue;
      // A curve of size 0 is the identity.
      const int32_t v = curve_size > 0 ? curve[size_t(std::clamp(run_pred[col & 1], 0, curve_size - 1))]
                                       : std::clamp(run_pred[col & 1], 0, 16383);
      s.put(row, icol, v << 2);
    }
  }
}

void kodak_dcr_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  std::vector<int32_t> curve;
  read_kodak_curve(s, curve);
  uint8_t blen[256];
  bool raw = false;
  int32_t pred[2] = {0, 0};
  uint16_t words[6] = {};
  TKodakBits bits;
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    for (int32_t col = 0; col < s.width; col++) {
      if (col % 256 == 0) {
        const int32_t len = std::min(s.width - col, 256);
        const int64_t save = s.tell();
        std::memset(blen, 0, sizeof blen);
        raw = ReadLengths(s, blen, len);
        pred[0] = pred[1] = 0;
        bits.Start(s, len);
        // An uncompressed block has no lengths in front, so what ReadLengths and Start consumed
        // was pixel data, and the stream goes back to the start of the block.
        if (raw) s.seek(save);
      }
      int32_t value;
      if (raw) {
        // Eight 12-bit pixels are packed in six 16-bit words. Pixels 2 to 7 are the low 12 bits of
        // the words, while pixels 0 and 1 come from the top nibbles of the even and odd words: 1,
        // 2 and 3 in words 0, 2 and 4 give 0x123.
        if (col % 8 == 0) {
          for (auto& w : words) {
            const uint8_t a = s.get_byte(), b = s.get_byte();
            w = uint16_t((a << 8) | b);
          }
          value = ((words[0] >> 12) << 8) | ((words[2] >> 12) << 4) | (words[4] >> 12);
        } else if (col % 8 == 1) {
          value = ((words[1] >> 12) << 8) | ((words[3] >> 12) << 4) | (words[5] >> 12);
        } else {
          value = words[col % 8 - 2] & 0xFFF;
        }
      } else {
        pred[col & 1] += bits.Diff(s, blen[col % 256]);
        value = pred[col & 1];
      }
      s.put(row, col, Curve(curve, value) << 2);
    }
  }
}

void kodak_ycbcr_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  std::vector<int32_t> curve;
  read_kodak_curve(s, curve);
  uint8_t blen[384];
  int32_t y1 = 0, y3 = 0, cb = 0, cr = 0, k = 0;
  TKodakBits bits;
  s.set_rows(s.height);
  for (int32_t row = 0; row + 1 < s.height + 1 && row < s.height && !s.exhausted(); row += 2) {
    s.report_row(row);
    for (int32_t col = 0; col < s.width; col += 2) {
      if (col % 128 == 0) {
        // A block holds three lengths per column, as each 2 by 2 cell has six differences. The
        // count is rounded to a multiple of 4: with 10 columns left, 30 lengths become 32.
        const int32_t len = std::min(((s.width - col) * 3 + 3) & ~3, 384);
        std::memset(blen, 0, sizeof blen);
        ReadLengths(s, blen, len);
        bits.Start(s, len);
        y1 = y3 = cb = cr = 0;
        k = 0;
      }
      int32_t d[6];
      for (auto& v : d) v = bits.Diff(s, std::min<int32_t>(blen[std::min(k++, 383)], 16));
      // The upper and lower rows of the cell run separate chains, each from the right-hand pixel
      // of the cell before. With y1 at 100, differences of 5 and -2 give 105 and 103.
      const int32_t y0 = d[0] + y1;
      y1 = y0 + d[1];
      const int32_t y2 = d[2] + y3;
      y3 = y2 + d[3];
      cb += d[4];
      cr += d[5];
      const int32_t y[4] = {y0, y1, y2, y3};
      for (int32_t i = 0; i < 4; i++) {
        const int32_t r = row + i / 2, c = col + (i & 1);
        if (r >= s.height || c >= s.width) continue;
        uint16_t* pix = s.pixel(r, c);
        if (y[i] + cr > 0) pix[0] = uint16_t(Curve(curve, y[i] + cr) << 2);
        if (y[i] > 0) pix[1] = uint16_t(Curve(curve, y[i]) << 2);
        if (y[i] + cb > 0) pix[2] = uint16_t(Curve(curve, y[i] + cb) << 2);
      }
    }
  }
}

// Expands the key into a running pad and combines it with the data by exclusive or. The pad and
// its index live in the state, so a call without start carries on where the last one stopped and
// ignores key.
void sony_descramble(TIERawDecoderState& s, uint32_t* data, int32_t count, bool start, uint32_t key) {
  using namespace ieraw_compressed_cpp;
  uint32_t* pad = s.sony_pad;
  if (start) {
    for (int32_t p = 0; p < 4; p++) pad[p] = key = key * 48828125u + 1;
    pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
    for (int32_t p = 4; p < 127; p++) pad[p] = (pad[p - 4] ^ pad[p - 2]) << 1 | (pad[p - 3] ^ pad[p - 1]) >> 31;
    for (int32_t p = 0; p < 127; p++) pad[p] = __builtin_bswap32(pad[p]);
    s.sony_index = 127;
  }
  uint32_t& p = s.sony_index;
  for (int32_t i = 0; i < count; i++, p++) {
    // The pad is a ring of 128 words addressed by the low seven bits of p. The first step after a
    // start fills slot 127 from slots 0 and 64.
    pad[p & 127] = pad[(p + 1) & 127] ^ pad[(p + 65) & 127];
    data[i] ^= pad[p & 127];
  }
}

void sony_f828_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  s.seek(200896);
  const int32_t b = s.get_byte();
  s.seek(200896 + int64_t(b) * 4 - 1);
  s.order = kRawOrderMM;
  uint32_t key = s.get_u32();
  s.seek(164600);
  uint8_t head[40];
  s.read(head, 40);
  uint32_t words[10];
  std::memcpy(words, head, 40);
  sony_descramble(s, words, 10, true, key);
  std::memcpy(head, words, 40);
  // The first key only opens this 40-byte header. Its bytes 22 to 25, low byte first, form the
  // second key, which is used for the picture rows.
  key = (uint32_t(head[25]) << 24) | (uint32_t(head[24]) << 16) | (uint32_t(head[23]) << 8) | head[22];
  s.seek(862144);
  const int32_t nwords = s.stored_width / 2;
  IERawCheckAlloc(nwords, 4, "IEReadCameraRawStream()");
  std::vector<uint32_t> row32(size_t(std::max(nwords, 1)));
  int64_t sum = 0;
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(row32.data(), int64_t(nwords) * 4);
    if (s.stored_width & 1) s.get_byte();
    // Only row 0 starts the pad and later rows continue it, so rows have to be descrambled whole
    // and in order, margins included.
    sony_descramble(s, row32.data(), nwords, row == 0, key);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row32.data());
    for (int32_t col = 0; col < 3343 && col < nwords * 2; col++) {
      const int32_t v = (bytes[col * 2] << 8) | bytes[col * 2 + 1];
      const int32_t icol = col - s.left_skip;
      if (icol < s.width) s.put(row, icol, v);
      else sum += v;
    }
  }
  if (s.height > 0 && 3343 > s.width) s.black = int32_t(sum / (int64_t(s.height) * (3343 - s.width)));
}

void canon_compressed_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  const int32_t sw = s.stored_width;
  if (sw < 8) return;
  IERawCheckAlloc(int64_t(sw) * 8, 2, "canon_compressed_load_raw()");
  std::vector<int32_t> out;
  try {
    out.resize(size_t(sw) * 8);
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory("canon_compressed_load_raw()");
  }
  // Low bits are present unless the data after offset 540 shows 0xFF bytes
  // followed only by 0 (byte stuffing of the Huffman data).
  std::vector<uint8_t> head(16384);
  const int64_t pastEnd = s.past_end;
  s.seek(0);
  s.read(head.data(), 16384);
  s.past_end = pastEnd;  // a probe of a short file is no exhausted stream
  int32_t lowbits = 1;
  for (int32_t i = 540; i < 16383; i++)
    if (head[size_t(i)] == 0xFF) {
      // An 0xFF followed by 0 sets lowbits to 0 only for the time being: the scan goes on, and a
      // later 0xFF before a nonzero byte settles on 1. With no 0xFF at all it stays 1.
      if (head[size_t(i + 1)]) {
        lowbits = 1;
        break;
      }
      lowbits = 0;
    }
  const int32_t shift = 4 - 2 * lowbits;
  const int32_t table = std::clamp(s.canon_table, 0, 2);
  s.reset_node_pool();
  const int32_t first = s.next_node;
  s.build_huffman_tree(IERawCanonFirstTree(table), 29, 0);
  s.second_tree = s.next_node;
  s.build_huffman_tree(IERawCanonSecondTree(table), 180, 0);
  s.seek(540 + int64_t(lowbits) * s.stored_height * sw / 4);
  s.ff_stuffing = 1;
  s.get_bits(-1);
  int32_t carry = 0, base[2] = {512, 512};
  int64_t count = 0, sum = 0;
  s.set_rows(s.stored_height);
  for (int32_t row = 0; row < s.stored_height && !s.exhausted(); row += 8) {
    s.report_row(row);
    for (int32_t block = 0; block < sw / 8; block++) {
      int32_t diffbuf[64] = {};
      for (int32_t i = 0; i < 64; i++) {
        const int32_t leaf = s.decode_symbol(i == 0 ? first : s.second_tree);
        if (leaf == 0 && i) break;
        if (leaf == 0xFF) continue;
        // The high nibble of a leaf is a run of zero differences to skip, the low nibble the
        // number of bits to read. At i = 5 a leaf of 0x23 moves to entry 7 and reads 3 bits. A run
        // can pass the end of the block, hence the test of i below.
        i += leaf >> 4;
        const int32_t len = leaf & 15;
        if (len == 0) continue;
        const int32_t diff = IERawSignExtend(s.get_bits(len), len);
        if (i < 64) diffbuf[i] = diff;
      }
      diffbuf[0] += carry;
      carry = diffbuf[0];
      for (int32_t j = 0; j < 64; j++) {
        // Blocks of 64 values fill the rows end to end and can straddle two of them, so the
        // predictors are reset by counting values. With sw at 2672, block 41 reaches the second
        // row at j = 48.
        if (count++ % sw == 0) base[0] = base[1] = 512;
        base[j & 1] += diffbuf[j];
        out[size_t(block) * 64 + size_t(j)] = base[j & 1];
      }
    }
    if (lowbits) {
      const int64_t save = s.tell();
      s.seek(26 + int64_t(row) * sw / 4);
      size_t k = 0;
      for (int32_t i = 0; i < sw * 2; i++) {
        const int32_t c = s.get_byte();
        for (int32_t r = 0; r < 8; r += 2, k++) {
          // Each byte holds the low bits of four values, the lowest pair first. A decoded 300 with
          // a pair of 3 becomes 1203.
          int32_t v = (out[k] << 2) + ((c >> r) & 3);
          if (sw == 2672 && v < 512) v += 2;
          out[k] = v;
        }
      }
      s.seek(save);
    }
    for (int32_t r = 0; r < 8; r++) {
      const int32_t irow = row + r - s.top_skip;
      if (irow < 0 || irow >= s.height) continue;
      for (int32_t col = 0; col < sw; col++) {
        const int32_t icol = col - s.left_skip;
        const int32_t v = out[size_t(r) * size_t(sw) + size_t(col)];
        if (icol >= 0 && icol < s.width) s.put(irow, icol, v << shift);
        else sum += v;
      }
    }
  }
  if (sw > s.width && s.height > 0) s.black = int32_t((sum << shift) / (int64_t(sw - s.width) * s.height));
}

void kodak_dc40_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  s.reset_node_pool();
  s.get_bits(-1);
  int32_t last[3] = {16, 16, 16};
  static thread_local int16_t buf[3][3][386];
  for (auto& a : buf)
    for (auto& b : a)
      for (auto& v : b) v = 2048;
  int32_t pos = 0;
  for (int32_t t = 0; t < 18; t++) {
    s.radc_tree_start[t] = s.next_node;
    pos = s.build_tree_from_pairs(kRawRadcPairs, kRawRadcPairCount, pos, 0);
  }
  const bool four = s.model.size() > 2 && s.model[2] == '4';
  auto token = [&](int32_t t) -> int32_t {
    // Token 18 is no tree but a plain number of 5 or 6 bits, placed in the middle of its step: 5
    // gives 44 or 22.
    if (t == 18) return four ? s.get_bits(5) * 8 + 4 : s.get_bits(6) * 4 + 2;
    return s.decode_symbol(s.radc_tree_start[t]);
  };
  const int32_t half = std::min(s.width / 2, 384);
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row += 4) {
    s.report_row(row);
    int32_t mul[3];
    for (auto& m : mul) m = s.get_bits(6);
    for (int32_t c = 0; c < 3; c++) {
      // The line kept from before is still scaled by the last multiplier, so it is converted to
      // the new one by a fixed-point factor with 12 fraction bits. Going from 16 to 32 gives 256 *
      // 32 = 8192, a factor of 2.
      int32_t val = ((0x1000000 / std::max(last[c], 1) + 0x7FF) >> 12) * mul[c];
      const int32_t sh = val > 65564 ? 10 : 12;
      const int32_t x = (1 << (sh - 1)) - 1;
      val <<= 12 - sh;
      for (auto& r : buf[c])
        for (auto& v : r) v = int16_t((int64_t(val) * v + x) >> sh);
      last[c] = mul[c];
      for (int32_t pass = 0; pass <= (c == 0 ? 1 : 0); pass++) {
        buf[c][1][half] = buf[c][2][half] = int16_t(mul[c] * 128);
        auto predictor = [&](int32_t y, int32_t xx) -> int32_t {
          if (c) return (buf[c][y - 1][xx] + buf[c][y][xx + 1]) / 2;
          return (buf[c][y - 1][xx + 1] + 2 * buf[c][y - 1][xx] + buf[c][y][xx + 1]) / 4;
        };
        int32_t tree = 1, col = half;
        while (col > 0 && !s.exhausted()) {
          // The token describes the next 2 by 2 block and also selects the tree for the following
          // token. 8 means four plain values, another nonzero token means differences added to the
          // prediction, and 0 starts a run of predicted blocks.
          tree = token(tree);
          if (tree) {
            col -= 2;
            for (int32_t y = 1; y < 3; y++)
              for (int32_t xx = col + 1; xx >= col; xx--)
                buf[c][y][xx] = int16_t(tree == 8 ? token(18) * mul[c] : token(tree + 10) * 16 + predictor(y, xx));
          } else {
            int32_t nreps;
            do {
              nreps = col > 2 ? token(9) + 1 : 1;
              for (int32_t rep = 0; rep < 8 && rep < nreps && col > 0; rep++) {
                col -= 2;
                for (int32_t y = 1; y < 3; y++)
                  for (int32_t xx = col + 1; xx >= col; xx--) buf[c][y][xx] = int16_t(predictor(y, xx));
                if (rep & 1) {
                  const int32_t step = token(10) << 4;
                  for (int32_t y = 1; y < 3; y++)
                    for (int32_t xx = col + 1; xx >= col; xx--) buf[c][y][xx] = int16_t(buf[c][y][xx] + step);
                }
              }
            } while (nreps == 9 && !s.exhausted());
          }
        }
        for (int32_t y = 0; y < 2; y++)
          for (int32_t xx = 0; xx < half; xx++) {
            const int32_t v = mul[c] ? std::max(0, buf[c][y + 1][xx] * 16 / mul[c]) : 0;
            if (c) s.put(row + y * 2 + c - 1, xx * 2 + 2 - c, v);
            else s.put(row + pass * 2 + y, xx * 2 + y, v);
          }
        // The last line decoded becomes the line above the next ones. Colour 0 has its lines
        // staggered by one column, so the shift by one puts the two diagonal neighbours at xx and
        // xx + 1, where the predictor looks.
        if (c) std::memcpy(buf[c][0], buf[c][2], sizeof buf[c][0]);
        else std::memmove(buf[c][0] + 1, buf[c][2], sizeof(int16_t) * 385);
      }
    }
    for (int32_t y = row; y < row + 4 && y < s.height; y++)
      for (int32_t x = 1; x + 1 < s.width; x++)
        if ((x + y) & 1) {
          // Samples with x + y odd are coded as half their difference from the horizontal
          // neighbours, centred on 2048. Neighbours of 1000 and 1040 around a 2098 give 1020 +
          // 4196 - 4096 = 1120. The neighbours themselves stay unchanged in this loop.
          const int32_t v = (s.mosaic_sample(y, x - 1) + s.mosaic_sample(y, x + 1)) / 2 + 2 * s.mosaic_sample(y, x) - 4096;
          s.put(y, x, std::max(0, v));
        }
  }
}

namespace ieraw_compressed_cpp {

// The DC120's JPEG data has its bytes swapped in pairs: each refill reads up
// to 4096 bytes of the RAW stream and swaps them back. The end of the file
// feeds an EOI marker.
bool Dc120Fill(TIEJpegDecompressor D, void* User) {
  using namespace ieraw_compressed_cpp;
  auto& s = *static_cast<TIERawDecoderState*>(User);
  const int64_t n = std::min<int64_t>(4096, std::max<int64_t>(0, s.file_size - s.tell()));
  if (n <= 0) return false;
  s.read(s.jpeg_buffer, n);
  swap_byte_pairs(s.jpeg_buffer, s.jpeg_buffer, int32_t(n));
  IEJpegSetSourceBuffer(D, s.jpeg_buffer, size_t(n));
  return true;
}

// Releases the JPEG decoder when the loader returns or throws. Code that destroys the decompressor
// earlier has to clear Created, or it would be destroyed a second time.
struct TDecompressorGuard {
  TIEJpegDecompressor D = nullptr;
  void* Err = nullptr;
  bool Created = false;
  ~TDecompressorGuard() {
    if (Created) IEJpegDestroyDecompress(D);
    IEJpegFreeDecompressor(D);
    IEJpegFreeErrorManager(Err);
  }
};

}  // namespace ieraw_compressed_cpp

void kodak_dc120_jpeg_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_compressed_cpp;
  TDecompressorGuard g;
  g.D = IEJpegNewDecompressor();
  g.Err = IEJpegNewErrorManager(g.D);
  IEJpegCreateDecompress(g.D);
  g.Created = true;
  IEJpegSetStreamSource(g.D, s.stream, nullptr);
  IEJpegSetFillInputBuffer(g.D, Dc120Fill, &s);
  IEJpegReadHeader(g.D, true);
  IEJpegStartDecompress(g.D);
  const int32_t w = IEJpegOutputWidth(g.D), h = IEJpegOutputHeight(g.D);
  if (w != s.width || h != s.height / 2 || IEJpegOutputComponents(g.D) != 3) {
    IEJpegDestroyDecompress(g.D);
    g.Created = false;
    throw Exception(": incorrect JPEG dimensions");
  }
  uint8_t** rows = IEJpegAllocSampleArray(g.D, IEJpegImagePool, s.width * 3, 1);
  s.set_rows(h);
  while (IEJpegOutputScanline(g.D) < h) {
    const int32_t j = IEJpegOutputScanline(g.D);
    s.report_row(j);
    if (IEJpegReadScanlines(g.D, rows, 1) < 1) break;
    const uint8_t* p = rows[0];
    for (int32_t col = 0; col + 1 < s.width; col += 2) {
      const uint8_t* a = p + col * 3;
      const uint8_t* b = a + 3;
      // Two neighbouring pixels make one 2 by 2 cell: component 1 of each goes on the diagonal,
      // and components 0 and 2 are averaged over both. A sum times 32 is the mean times 64, so 100
      // and 104 give 6528.
      s.put(2 * j, col, a[1] * 64);
      s.put(2 * j + 1, col + 1, b[1] * 64);
      s.put(2 * j, col + 1, (a[0] + b[0]) * 32);
      s.put(2 * j + 1, col, (a[2] + b[2]) * 32);
    }
  }
  IEJpegFinishDecompress(g.D);
}
