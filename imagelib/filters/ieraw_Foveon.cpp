// Foveon (X3F) decoding: Huffman-coded differences with a code table stored
// in the file, three samples per pixel, and the interpolation chain that
// replaces white balance and demosaicing for these sensors.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_foveon_cpp {

// Shift right toward zero.
inline int64_t Sr(int64_t x, int n) { return x < 0 ? -((-x) >> n) : x >> n; }

// Builds the tree by trying codes of growing length. A code carries its length in the top five
// bits and its value below, so the root 0 has the children 0x08000000 and 0x08000001. The first
// matching entry becomes the leaf, and a length of 27 ends the recursion without one.
int32_t x3f_decoder_tree(TIERawDecoderState& s, const uint32_t* codes, uint32_t code) {
  const int32_t node = s.new_node();
  if (code)
    for (int32_t k = 0; k < 1024; k++)
      if (codes[k] == code) {
        s.node_pool[node].leaf = k;
        return node;
      }
  const uint32_t len = code >> 27;
  if (len >= 27) return node;
  const uint32_t child = ((len + 1) << 27) | ((code & 0x3FFFFFF) << 1);
  s.node_pool[node].branch[0] = x3f_decoder_tree(s, codes, child);
  s.node_pool[node].branch[1] = x3f_decoder_tree(s, codes, child + 1);
  return node;
}

template <typename T>
std::vector<T> Block(int64_t Count) {
  IERawCheckAlloc(Count, int64_t(sizeof(T)), "foveon_interpolate()");
  try {
    return std::vector<T>(size_t(std::max<int64_t>(Count, 0)));
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory("foveon_interpolate()");
  }
}

}  // namespace ieraw_foveon_cpp


// curve[0] holds the size n and the entries after it serve both signs. With n = 4, an input of 3
// gives curve[4] and -3 gives its negative, while inputs of 4 or more give curve[4] + 1 and those
// of -4 or less the negative of that.
int32_t apply_curve(int32_t i, const int32_t* curve) {
  using namespace ieraw_foveon_cpp;
  const int32_t n = curve[0];
  if (i <= -n) return -curve[n] - 1;
  if (i < 0) return -curve[1 - i];
  if (i < n) return curve[1 + i];
  return curve[n] + 1;
}

void x3f_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_foveon_cpp;
  s.seek(260);
  int16_t diff[1024];
  uint32_t codes[1024];
  const uint16_t sorder = s.order;
  s.order = kRawOrderII;
  for (auto& d : diff) d = int16_t(s.get_u16());
  for (auto& c : codes) c = s.get_u32();
  s.order = sorder;
  s.reset_node_pool();
  const int32_t root = x3f_decoder_tree(s, codes, 0);
  // A table whose root is a leaf codes nothing.
  if (s.node_pool[root].branch[0] < 0) return;
  int32_t bit = -1;
  uint32_t buffer = 0;
  s.set_rows(s.stored_height);
  for (int32_t row = 0; row < s.stored_height && !s.exhausted(); row++) {
    s.report_row(row);
    int32_t pred[3] = {0, 0, 0};
    // Each row starts on a fresh 32-bit word, which setting bit to 0 forces. If the row before
    // used up its last word exactly, bit is already 0 and four more bytes are skipped. The initial
    // -1 prevents that skip before the first row.
    if (bit == 0) s.skip(4);
    bit = 0;
    const int32_t irow = row - s.top_skip;
    for (int32_t col = 0; col < s.stored_width; col++) {
      for (int32_t c = 0; c < 3; c++) {
        int32_t n = root;
        while (s.node_pool[n].branch[0] >= 0) {
          if ((bit & 31) == 0) {
            buffer = 0;
            for (int32_t k = 0; k < 4; k++) buffer = (buffer << 8) | s.get_byte();
          }
          // Bits are taken from the highest down: 0 becomes 31 after a refill, and reaching 0
          // again asks for the next word.
          bit = (bit - 1) & 31;
          n = s.node_pool[n].branch[(buffer >> bit) & 1];
        }
        // Each colour is predicted from the pixel to its left and wraps to 16 bits. Margin columns
        // are decoded too, as the visible ones build on them.
        pred[c] = int16_t(pred[c] + diff[s.node_pool[n].leaf]);
      }
      const int32_t icol = col - s.left_skip;
      if (irow >= 0 && irow < s.height && icol >= 0 && icol < s.width) {
        uint16_t* pix = s.pixel(irow, icol);
        for (int32_t c = 0; c < 3; c++)
          if (pred[c] > 0) pix[c] = uint16_t(pred[c]);
      }
    }
  }
}

// Runs its stages in place on the pixel buffer, each working on the result of the one before, so
// their order matters. The quarter-scale image is taken after the output matrix because the chroma
// smoothing compares it with matrixed pixels.
void foveon_interpolate(TIERawDecoderState& s) {
  using namespace ieraw_foveon_cpp;
  static const double multiplier[3] = {1.0321, 1.0, 1.1124};
  static const int32_t matrix[3][3] = {{7576, -2933, 1279}, {-11594, 29911, -12394}, {4000, -18850, 20772}};
  const int32_t W = s.buf_width, H = s.buf_height;
  const int32_t* corr1 = kRawFoveonCurves[0];
  const int32_t* corr2 = kRawFoveonCurves[1];
  auto P = [&](int32_t r, int32_t c) { return s.pixel(r, c); };

  // 1. Sharpen all colours.
  for (int32_t row = 0; row < H; row++) {
    int64_t prev[3] = {P(row, 0)[0], P(row, 0)[1], P(row, 0)[2]};
    for (int32_t col = 0; col < W; col++) {
      uint16_t* pix = P(row, col);
      int64_t px[3], work[3][3];
      for (int32_t c = 0; c < 3; c++) {
        const int64_t d = pix[c] - prev[c];
        // prev has to keep the value from before sharpening, since pix is overwritten below. The
        // next line adds about 0.8 of the step from the left: a step of 100 adds 79.
        prev[c] = pix[c];
        px[c] = pix[c] + Sr((d + d * d / 16384) * 0x3333, 14);
      }
      for (int32_t c = 0; c < 3; c++) {
        work[0][c] = Sr(px[c] * px[c], 14);
        work[2][c] = Sr(px[c] * work[0][c], 14);
        work[1][2 - c] = Sr(px[(c + 1) % 3] * px[(c + 2) % 3], 14);
      }
      for (int32_t c = 0; c < 3; c++) {
        int64_t val = 0;
        for (int32_t i = 0; i < 3; i++)
          for (int32_t j = 0; j < 3; j++) val += int64_t(kRawFoveonWeights[c][i][j]) * work[i][j];
        const double v = std::trunc(double(px[c] + Sr(val, 14)) * multiplier[c]);
        pix[c] = uint16_t(std::clamp(v, 0.0, 32000.0));
      }
    }
  }
  std::vector<int32_t> snap = Block<int32_t>(int64_t(W) * H * 3);
  // The filters that follow write into the picture while their windows still need the old
  // neighbours, so they read from this copy.
  auto snapshot = [&] {
    for (int32_t r = 0; r < H; r++)
      for (int32_t c = 0; c < W; c++)
        for (int32_t k = 0; k < 3; k++) snap[(size_t(r) * size_t(W) + size_t(c)) * 3 + size_t(k)] = P(r, c)[k];
  };
  auto S = [&](int32_t r, int32_t c, int32_t k) { return snap[(size_t(r) * size_t(W) + size_t(c)) * 3 + size_t(k)]; };

  // 2. Sharpen red against Gaussian averages.
  if (H >= 5 && W >= 5) {
    snapshot();
    auto sm = [&](int32_t r, int32_t c) {
      return (6 * S(r, c, 0) + 4 * (S(r, c - 1, 0) + S(r, c + 1, 0)) + S(r, c - 2, 0) + S(r, c + 2, 0) + 8) >> 4;
    };
    for (int32_t row = 2; row < H - 2; row++) {
      int64_t prevAvg = 0;
      for (int32_t col = 2; col < W - 2; col++) {
        const int64_t avg =
            Sr(6 * sm(row, col) + 4 * (sm(row - 1, col) + sm(row + 1, col)) + sm(row - 2, col) + sm(row + 2, col) + 8, 4);
        if (col == 2) prevAvg = avg;
        uint16_t* pix = P(row, col);
        const int64_t p = pix[0];
        // Adds a quarter of the distance from a local average, in which the average one column to
        // the left has a weight of one eighth. With p at 1000 and both averages at 800 the result
        // is 1050.
        const int64_t i = p + Sr(p - Sr(7 * avg + prevAvg, 3), 2);
        pix[0] = uint16_t(std::clamp<int64_t>(i, 0, 10000));
        prevAvg = avg;
      }
    }
  }

  // 3. Limit each colour to its neighbours.
  for (int32_t row = 1; row < H - 1; row++)
    for (int32_t c = 0; c < 3; c++) {
      int32_t left = P(row, 0)[c];
      for (int32_t col = 1; col < W - 1; col++) {
        uint16_t* pix = P(row, col);
        int32_t lo = left, hi = left;
        auto take = [&](int32_t v) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        };
        take(P(row, col + 1)[c]);
        for (int32_t dx = -1; dx <= 1; dx++) {
          take(P(row - 1, col + dx)[c]);
          take(P(row + 1, col + dx)[c]);
        }
        // left passes on the value from before limiting, so the limits of one pixel do not depend
        // on how its left neighbour was limited. The row above has already been limited.
        left = pix[c];
        pix[c] = uint16_t(std::clamp<int32_t>(pix[c], lo, hi));
      }
    }

  // 4. Brighter-pixel correction.
  if (H >= 5 && W >= 5) {
    snapshot();
    auto hs = [&](int32_t r, int32_t col, int32_t k) {
      return int64_t(S(r, col - 2, k)) + S(r, col - 1, k) + S(r, col, k) + S(r, col + 1, k) + S(r, col + 2, k);
    };
    for (int32_t row = 2; row < H - 2; row++)
      for (int32_t col = 2; col < W - 2; col++) {
        uint16_t* pix = P(row, col);
        int64_t total[3], px[3];
        for (int32_t k = 0; k < 3; k++) {
          total[k] = 0;
          for (int32_t r = row - 2; r <= row + 2; r++) total[k] += hs(r, col, k);
        }
        // The 1500 is 25 times the 60 added to the single pixel, matching the 25 pixels in the
        // totals. The ratio, with 16 fraction bits, scales the neighbourhood's colours to this
        // pixel's brightness, and the difference from that then goes through the curves.
        const int64_t total3 = 1500 + total[0] + total[1] + total[2];
        const int64_t sum = 60 + pix[0] + pix[1] + pix[2];
        const int64_t ratio = sum * 65536 / total3;
        for (int32_t c = 0; c < 3; c++) {
          const int64_t i = Sr(ratio * total[c], 16);
          const int64_t z = apply_curve(int32_t(std::clamp<int64_t>(i - pix[c], INT32_MIN / 2, INT32_MAX / 2)), corr1) +
                            pix[c] - 13 - (c == 1);
          px[c] = z - apply_curve(int32_t(z), corr2);
        }
        const int64_t m = Sr(px[0] + 2 * px[1] + px[2], 2);
        for (int32_t c = 0; c < 3; c++)
          pix[c] = uint16_t(std::clamp<int64_t>(px[c] - apply_curve(int32_t(px[c] - m), corr2), 0, 65535));
      }
  }

  // 5. Output matrix.
  for (int32_t row = 0; row < H; row++)
    for (int32_t col = 0; col < W; col++) {
      uint16_t* pix = P(row, col);
      int64_t out[3];
      for (int32_t j = 0; j < 3; j++) {
        // The matrix has 13 fraction bits and 4096 rounds to nearest. Its rows sum to nearly the
        // same value, so grey stays grey: 10000 in all three colours becomes 7229, 7230 and 7229.
        int64_t v = 4096;
        for (int32_t k = 0; k < 3; k++) v += int64_t(matrix[j][k]) * pix[k];
        out[j] = std::clamp<int64_t>(Sr(v, 13), 0, 24000);
      }
      for (int32_t j = 0; j < 3; j++) pix[j] = uint16_t(out[j]);
    }

  // 6. Quarter-scale image.
  const int32_t W4 = W / 4, H4 = H / 4;
  std::vector<int32_t> quarter = Block<int32_t>(int64_t(W4) * H4 * 3);
  auto Q = [&](int32_t r, int32_t c) { return &quarter[(size_t(r) * size_t(W4) + size_t(c)) * 3]; };
  for (int32_t row = H4 - 1; row >= 0; row--)
    for (int32_t col = 0; col < W4; col++) {
      int64_t sum[3] = {};
      for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
          for (int32_t c = 0; c < 3; c++) sum[c] += P(row * 4 + y, col * 4 + x)[c];
      // The bottom row is the plain mean of 16 pixels. Rows above blend in the row below, which is
      // why the loop runs upwards. The weights add up to one, since 1840 + 16 * 141 = 4096.
      for (int32_t c = 0; c < 3; c++)
        Q(row, col)[c] = row + 2 > H4 ? int32_t(sum[c] >> 4) : int32_t(Sr(Q(row + 1, col)[c] * 1840LL + sum[c] * 141, 12));
    }

  // 7. Chroma smoothing.
  const int32_t Wc = W & ~3, Hc = H & ~3;
  std::vector<int64_t> A = Block<int64_t>(int64_t(Wc) * 3), B = Block<int64_t>(int64_t(Wc) * 3),
                       C = Block<int64_t>(int64_t(Wc) * 3);
  for (int32_t row = 0; row < Hc; row++) {
    int64_t a[3] = {};
    // A holds the quarter-scale row smoothed from right to left and serves four picture rows. B
    // smooths it from left to right, and C carries the result down from row to row, so rows must
    // be processed in order. The weights 1485 and 6707 add up to 8192.
    if (row % 4 == 0)
      for (int32_t col = Wc - 1; col >= 0; col--)
        for (int32_t c = 0; c < 3; c++) A[size_t(col) * 3 + size_t(c)] = a[c] = Sr(Q(row / 4, col / 4)[c] * 1485LL + a[c] * 6707, 13);
    for (auto& v : a) v = 0;
    for (int32_t col = 0; col < Wc; col++)
      for (int32_t c = 0; c < 3; c++) B[size_t(col) * 3 + size_t(c)] = a[c] = Sr(A[size_t(col) * 3 + size_t(c)] * 1485 + a[c] * 6707, 13);
    for (int32_t k = 0; k < Wc * 3; k++)
      C[size_t(k)] = row == 0 ? B[size_t(k)] : Sr(C[size_t(k)] * 6707 + B[size_t(k)] * 1485, 13);
    for (int32_t col = 0; col < Wc; col++) {
      uint16_t* pix = P(row, col);
      const int64_t* cc = &C[size_t(col) * 3];
      const int64_t t = 60 + cc[0] + cc[1] + cc[2];
      const int64_t sum = 60 + pix[0] + pix[1] + pix[2];
      const int64_t ratio = t != 0 ? sum * 65536 / t : 0;
      int64_t d[3];
      for (int32_t c = 0; c < 3; c++)
        d[c] = apply_curve(int32_t(std::clamp<int64_t>(Sr(ratio * cc[c], 16) - pix[c], INT32_MIN / 2, INT32_MAX / 2)),
                           kRawFoveonCurves[2 + c]);
      // Takes an eighth of the summed corrections back from each colour, which holds down the
      // change in brightness: corrections of 8, 8 and 8 give e = 3 and add 5 to each.
      const int64_t e = Sr(d[0] + d[1] + d[2], 3);
      for (int32_t c = 0; c < 3; c++) pix[c] = uint16_t(std::clamp<int64_t>(pix[c] + d[c] - e, 0, 65535));
    }
  }
}
