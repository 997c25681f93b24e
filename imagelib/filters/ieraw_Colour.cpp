// Colour processing of the sensor values: white balance and scaling,
// bilinear demosaicing, conversion of the camera's colours to RGB with a
// brightness histogram, the output tone curve with its automatic white
// point, and the turning of Fuji's diagonal layout upright.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw_State.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_colour_cpp {

void SetMatrix(TIERawDecoderState& s, const float m[3][4]) {
  for (int32_t i = 0; i < 3; i++)
    for (int32_t j = 0; j < 4; j++) s.color_matrix[i][j] = m[i][j];
  s.has_matrix = 1;
}

}  // namespace ieraw_colour_cpp


void cmyg_matrix(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  static const double response[4][3] = {
      {0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};
  double cm[3][4] = {};
  for (int32_t k = 0; k < 4; k++) {
    int32_t used[3], n = 0;
    for (int32_t c = 0; c < 4; c++)
      if (c != k) used[n++] = c;
    double m[3][6];
    for (int32_t r = 0; r < 3; r++)
      for (int32_t c = 0; c < 6; c++) m[r][c] = c < 3 ? response[used[r]][c] : (c - 3 == r ? 1.0 : 0.0);
    for (int32_t p = 0; p < 3; p++) {
      const double pivot = m[p][p];
      for (int32_t c = 0; c < 6; c++) m[p][c] /= pivot;
      for (int32_t r = 0; r < 3; r++) {
        if (r == p) continue;
        const double f = m[r][p];
        for (int32_t c = 0; c < 6; c++) m[r][c] -= f * m[p][c];
      }
    }
    // Column j of the inverse goes to the colour of the j-th row used.
    for (int32_t j = 0; j < 3; j++)
      for (int32_t i = 0; i < 3; i++) cm[i][used[j]] += m[i][3 + j];
  }
  for (auto& row : cm) {
    const double sum = row[0] + row[1] + row[2] + row[3];
    for (int32_t c = 0; c < 4; c++) s.color_matrix[&row - cm][c] = float(sum != 0 ? row[c] / sum : 0);
  }
  s.has_matrix = 1;
}

void dc20_matrix(TIERawDecoderState& s, float mix) {
  using namespace ieraw_colour_cpp;
  static const float M[3][4] = {{2.25f, 0.75f, -1.75f, -0.25f}, {-0.25f, 0.75f, 0.75f, -0.25f},
                                {-0.25f, -1.75f, 0.75f, 2.25f}};
  static const float F[3][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
  float m[3][4];
  for (int32_t i = 0; i < 3; i++)
    for (int32_t j = 0; j < 4; j++) m[i][j] = mix * M[i][j] + (1 - mix) * F[i][j];
  SetMatrix(s, m);
}

void e950_matrix(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  static const float m[3][4] = {{-1.93628f, 1.800443f, -1.448486f, 2.584324f},
                                {1.405365f, -0.524955f, -0.28909f, 0.40868f},
                                {-1.204965f, 1.082304f, 2.941367f, -1.818705f}};
  SetMatrix(s, m);
}

void f828_matrix(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  static const float m[3][4] = {{1.321918f, 0, 0.149829f, -0.471747f},
                                {-0.288764f, 1.129213f, -0.486517f, 0.646067f},
                                {0.061336f, -0.199343f, 1.138007f, 0}};
  SetMatrix(s, m);
}

void x3f_matrix(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  static const float X[3][3] = {{2.034395f, -0.727533f, -0.306746f},
                                {-0.228719f, 1.231793f, -0.002829f},
                                {-0.008615f, -0.153336f, 1.161781f}};
  for (int32_t i = 0; i < 3; i++) {
    for (int32_t j = 0; j < 3; j++) s.color_matrix[i][j] = X[i][j] * s.channel_mul[i];
    s.color_matrix[i][3] = 0;
  }
  s.has_matrix = 1;
}

void apply_white_balance(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  s.maximum -= s.black;
  const size_t pixels = size_t(s.buf_height) * size_t(s.buf_width);
  if (s.auto_wb || (s.camera_wb && s.cam_red_ratio == -1)) {
    double sum[4] = {};
    int64_t count[4] = {};
    for (size_t i = 0; i < pixels; i++)
      for (int32_t c = 0; c < s.colors; c++) {
        const int32_t v0 = s.image[i * 4 + size_t(c)];
        if (v0 == 0) continue;
        int32_t v = v0 - s.black;
        if (v > s.maximum - 100) continue;
        if (v < 0) v = 0;
        sum[c] += v;
        count[c]++;
      }
    double mean[4] = {}, dmax = 0;
    for (int32_t c = 0; c < s.colors; c++) {
      mean[c] = count[c] ? sum[c] / double(count[c]) : 0;
      dmax = std::max(dmax, mean[c]);
    }
    // A colour without samples keeps its multiplier.
    for (int32_t c = 0; c < s.colors; c++)
      if (mean[c] > 0) s.channel_mul[c] = float(dmax / mean[c]);
  }
  if (s.camera_wb && s.cam_red_ratio != -1) {
    double sum[4] = {}, count[4] = {};
    for (int32_t row = 0; row < 8; row++)
      for (int32_t col = 0; col < 8; col++) {
        const int32_t c = s.filter_color(row, col);
        const int32_t v = s.wb_patch[row][col] - s.black;
        if (v > 0) sum[c] += v;
        count[c] += 1;
      }
    double mean[4] = {}, dmin = 1e300, dmax = 0;
    for (int32_t c = 0; c < s.colors; c++) {
      mean[c] = count[c] ? sum[c] / count[c] : 0;
      dmin = std::min(dmin, mean[c]);
      dmax = std::max(dmax, mean[c]);
    }
    if (s.colors > 0 && dmin > 0) {
      for (int32_t c = 0; c < s.colors; c++) s.channel_mul[c] = float(dmax / mean[c]);
    } else if (s.cam_red_ratio != 0 && s.cam_blue_ratio != 0) {
      s.channel_mul[0] = s.cam_red_ratio;
      s.channel_mul[2] = s.cam_blue_ratio;
      s.channel_mul[1] = s.channel_mul[3] = 1;
    }
  }
  if (!s.has_matrix) {
    s.channel_mul[0] *= s.red_gain;
    s.channel_mul[2] *= s.blue_gain;
  }
  // Each colour's scaling of every sample value, looked up (0 stays 0).
  const int32_t colors = std::clamp(s.colors, 0, 4);
  std::vector<uint16_t> scaled(size_t(colors) << 16);
  for (int32_t c = 0; c < colors; c++)
    for (int32_t v = 1; v < 65536; v++) {
      const double x = (v - s.black) * double(s.channel_mul[c]);
      scaled[(size_t(c) << 16) + size_t(v)] = uint16_t(std::clamp<double>(std::trunc(x), 0, std::max(0, s.maximum)));
    }
  uint16_t* pix = s.image.data();
  for (size_t i = 0; i < pixels; i++, pix += 4)
    for (int32_t c = 0; c < colors; c++) pix[c] = scaled[(size_t(c) << 16) + pix[c]];
}

void bilinear_demosaic(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  if (!s.cfa_pattern) return;
  // Per cell of the pattern: the eight neighbours (offset in samples, the
  // shift that weights it, its colour) and the colours it lacks with their
  // total weights. Dividing by a weight is a multiplication by its rounded-up
  // reciprocal: exact for sums below 2^32 / 16.
  struct TCode {
    int64_t Offset;
    int32_t Shift, Color;
  };
  struct TCell {
    TCode Neighbours[8];
    int32_t FillCount = 0;
    int32_t FillColor[4] = {};
    uint64_t FillReciprocal[4] = {};
  };
  TCell cells[16];
  const int64_t w = s.buf_width;
  for (int32_t row = 0; row < 8; row++)
    for (int32_t col = 0; col < 2; col++) {
      TCell& cell = cells[row * 2 + col];
      int32_t weight[4] = {};
      int32_t k = 0;
      for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
          if (!dy && !dx) continue;
          const int32_t color = s.filter_color(row + 8 + dy, col + 2 + dx);
          const int32_t shift = (dy == 0) + (dx == 0);
          cell.Neighbours[k++] = {(w * dy + dx) * 4 + color, shift, color};
          weight[color] += 1 << shift;
        }
      const int32_t own = s.filter_color(row, col);
      for (int32_t c = 0; c < s.colors; c++)
        if (c != own && weight[c]) {
          cell.FillColor[cell.FillCount] = c;
          cell.FillReciprocal[cell.FillCount++] = ((uint64_t(1) << 32) + uint64_t(weight[c]) - 1) / uint64_t(weight[c]);
        }
    }
  for (int32_t row = 1; row < s.buf_height - 1; row++) {
    const TCell* rowCells = &cells[(row & 7) * 2];
    uint16_t* pix = s.pixel(row, 1);
    for (int32_t col = 1; col < s.buf_width - 1; col++, pix += 4) {
      const TCell& cell = rowCells[col & 1];
      uint32_t sums[4] = {};
      for (const TCode& n : cell.Neighbours) sums[n.Color] += uint32_t(pix[n.Offset]) << n.Shift;
      for (int32_t f = 0; f < cell.FillCount; f++) {
        const int32_t c = cell.FillColor[f];
        pix[c] = uint16_t((sums[c] * cell.FillReciprocal[f]) >> 32);
      }
    }
  }
}

void convert_to_output_rgb(TIERawDecoderState& s) {
  using namespace ieraw_colour_cpp;
  std::memset(s.histogram, 0, sizeof s.histogram);
  for (int32_t row = s.border; row < s.buf_height - s.border; row++)
    for (int32_t col = s.border; col < s.buf_width - s.border; col++) {
      uint16_t* pix = s.pixel(row, col);
      if (s.colors == 4 && !s.has_matrix) pix[1] = uint16_t((pix[1] + pix[3]) >> 1);
      double rgb[3];
      bool computed = true;
      if (s.colors == 1) {
        rgb[0] = rgb[1] = rgb[2] = pix[0];
      } else if (s.has_matrix) {
        for (int32_t r = 0; r < 3; r++) {
          double v = 0;
          for (int32_t c = 0; c < s.colors; c++) v += pix[c] * double(s.color_matrix[r][c]);
          rgb[r] = v;
        }
      } else if (s.cmy_sensor) {
        rgb[0] = double(pix[0]) + pix[1] - pix[2];
        rgb[1] = double(pix[1]) + pix[2] - pix[0];
        rgb[2] = double(pix[2]) + pix[0] - pix[1];
      } else {
        computed = false;
      }
      if (computed)
        for (int32_t r = 0; r < 3; r++)
          pix[r] = uint16_t(std::trunc(std::clamp<double>(rgb[r], 0, std::max(0, s.maximum))));
      const double sq = double(pix[0]) * pix[0] + double(pix[1]) * pix[1] + double(pix[2]) * pix[2];
      pix[3] = uint16_t(std::min(65535.0, std::trunc(std::sqrt(sq) / 2)));
      s.histogram[pix[3] >> 3]++;
    }
}

void write_ppm(TIERawDecoderState& s, TIEBitmap* Bitmap, bool Sixteen) {
  using namespace ieraw_colour_cpp;
  const char* where = Sixteen ? "write_ppm16()" : "write_ppm()";
  const int32_t width = s.buf_width, height = s.buf_height;
  const double perc = s.make == "FUJIFILM" ? 0.005 : 0.01;
  const int64_t threshold = int64_t(std::trunc(perc * width * height));
  int32_t white = 0;
  int64_t total = 0;
  int32_t level = 8191;
  for (; level > 0; level--) {
    total += s.histogram[level];
    if (total > threshold) break;
  }
  white = level * 16;
  if (white <= 0) white = 1;
  const double mul = s.brightness * 442.0 / white;
  std::vector<double> scale(65536);
  scale[0] = 0;
  for (int32_t i = 1; i < 65536; i++) {
    double v = IEPower(2.0 * i / white, double(s.gamma) - 1) * mul;
    if (Sixteen) v = v * 65535 / 255;
    scale[size_t(i)] = v;
  }
  const int32_t outW = s.col_repeat * (width - 2 * s.border);
  const int32_t outH = s.row_repeat * (height - 2 * s.border);
  IERawCheckAlloc(int64_t(std::max(outW, 0)) * 3, Sixteen ? 2 : 1, where);
  std::vector<uint8_t> row8;
  std::vector<uint16_t> row16;
  try {
    if (Sixteen) row16.resize(size_t(std::max(outW, 0)) * 3);
    else row8.resize(size_t(std::max(outW, 0)) * 3);
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory(where);
  }
  Bitmap->Allocate(std::max(outW, 1), std::max(outH, 1), Sixteen ? ieRGB48 : ie24RGB);
  if (outW <= 0 || outH <= 0) return;
  const int32_t limit = Sixteen ? 65535 : 255;
  int32_t outRow = 0;
  for (int32_t row = s.border; row < height - s.border; row++) {
    int32_t k = 0;
    if (!Sixteen && s.col_repeat == 1) {
      // The usual case, one output pixel per sample pixel in 8 bits.
      const uint16_t* pix = s.pixel(row, s.border);
      uint8_t* out = row8.data();
      for (int32_t col = s.border; col < width - s.border; col++, pix += 4, out += 3) {
        const double f = scale[pix[3]];
        for (int32_t c = 0; c < 3; c++) out[c] = uint8_t(std::min<double>(255, std::trunc(pix[c] * f)));
      }
    }
    for (int32_t col = s.border; col < width - s.border && (Sixteen || s.col_repeat != 1); col++) {
      const uint16_t* pix = s.pixel(row, col);
      const double f = scale[pix[3]];
      int32_t v[3];
      for (int32_t c = 0; c < 3; c++) v[c] = int32_t(std::min<double>(limit, std::trunc(pix[c] * f)));
      for (int32_t r = 0; r < s.col_repeat; r++)
        for (int32_t c = 0; c < 3; c++) {
          if (Sixteen) row16[size_t(k++)] = uint16_t(v[c]);
          else row8[size_t(k++)] = uint8_t(v[c]);
        }
    }
    for (int32_t r = 0; r < s.row_repeat; r++, outRow++) {
      if (Sixteen) std::memcpy(Bitmap->Scanline(outRow), row16.data(), row16.size() * 2);
      else IECopySwapRB(Bitmap->Scanline(outRow), row8.data(), outW);
    }
  }
}

void unrotate_diagonal(TIEBitmap* Bitmap) {
  using namespace ieraw_colour_cpp;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t bpp = Bitmap->PixelFormat() == ieRGB48 ? 6 : 3;
  if (W <= 0 || H <= 0) return;
  auto black = [&](const uint8_t* p) {
    for (int32_t i = 0; i < bpp; i++)
      if (p[i]) return false;
    return true;
  };
  const uint8_t* first = static_cast<const uint8_t*>(Bitmap->Scanline(0));
  int32_t left = 0;
  while (left < W && black(first + left * bpp)) left++;
  int32_t last = -1;
  for (int32_t x = W - 1; x >= 0; x--)
    if (!black(first + x * bpp)) {
      last = x;
      break;
    }
  // A first row without a non-black pixel gives no layout to follow.
  if (last <= 0) return;
  const int32_t n = last;
  const int32_t rows = 2 * W - 2 * left - 4;
  if (rows <= 1) return;
  IERawCheckAlloc(int64_t(n) * rows, bpp, "IEReadCameraRawStream()");
  std::vector<uint8_t> grid(size_t(n) * size_t(rows) * size_t(bpp), 0);
  auto G = [&](int32_t r, int32_t c) { return &grid[(size_t(r) * size_t(n) + size_t(c)) * size_t(bpp)]; };
  for (int32_t y = 0; y < H; y++) {
    const uint8_t* src = static_cast<const uint8_t*>(Bitmap->Scanline(y));
    for (int32_t x = 0; x < W; x++) {
      const int32_t gr = y + x - last + 5;
      const int32_t gc = (x + n - y - 1) / 2;
      if (gr >= 0 && gr < rows && gc >= 0 && gc < n) std::memcpy(G(gr, gc), src + x * bpp, size_t(bpp));
    }
  }
  TIEBitmap out;
  out.Allocate(2 * n, rows, Bitmap->PixelFormat());
  const size_t rowBytes = size_t(2 * n) * size_t(bpp);
  std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes, 0);
  const bool wide = bpp == 6;
  auto channel = [&](const uint8_t* p, int32_t ch) -> int32_t {
    if (wide) {
      uint16_t v;
      std::memcpy(&v, p + ch * 2, 2);
      return v;
    }
    return p[ch];
  };
  auto setChannel = [&](uint8_t* p, int32_t ch, int32_t v) {
    if (wide) {
      const uint16_t w = uint16_t(v);
      std::memcpy(p + ch * 2, &w, 2);
    } else {
      p[ch] = uint8_t(v);
    }
  };
  for (int32_t j = 1; j < rows; j++) {
    cur = prev;
    std::memset(cur.data(), 0, size_t(bpp));
    for (int32_t l = 1; l < 2 * n; l++) {
      const uint8_t* q = G(j, l / 2);
      uint8_t* o = &cur[size_t(l) * size_t(bpp)];
      if (((j + l) & 1) == 0) {
        std::memcpy(o, q, size_t(bpp));
      } else if (j < rows - 1 && l < 2 * n - 1) {
        const uint8_t* up = G(j - 1, l / 2);
        const uint8_t* down = G(j + 1, l / 2);
        const uint8_t *a, *b;
        if (j & 1) {
          a = l / 2 > 0 ? G(j, l / 2 - 1) : q;
          b = q;
        } else {
          a = q;
          b = l / 2 + 1 < n ? G(j, l / 2 + 1) : q;
        }
        for (int32_t ch = 0; ch < 3; ch++)
          setChannel(o, ch, (channel(up, ch) + channel(down, ch) + channel(a, ch) + channel(b, ch)) >> 2);
      }
    }
    std::memcpy(out.Scanline(j - 1), cur.data(), rowBytes);
    prev = cur;
  }
  // The last row repeats the one above it.
  if (rows >= 2) std::memcpy(out.Scanline(rows - 1), prev.data(), rowBytes);
  Bitmap->Assign(&out);
}
