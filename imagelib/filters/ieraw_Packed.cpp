// Loaders of packed and plain sensor values: bit-packed 10- and 12-bit
// rows, 16-bit words in either byte order, bytes, the Fuji diagonal layouts
// and the row orders of cameras that store their fields apart. Every loader
// stops once the file is exhausted, leaving the rest of the picture black.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/filters/ieraw_State.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_packed_cpp {

// Checks Count against the picture memory limit before allocating, and turns a failed allocation
// into the same exception, so a loader reports both cases alike, with Where as the place named. A
// negative Count is refused by the check; zero gives an empty vector.
template <typename T>
std::vector<T> RowBuffer(int64_t Count, const char* Where) {
  IERawCheckAlloc(Count, int64_t(sizeof(T)), Where);
  try {
    return std::vector<T>(size_t(std::max<int64_t>(Count, 0)));
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory(Where);
  }
}

// Reads Count 16-bit words in the given byte order.
void ReadWords(TIERawDecoderState& s, uint16_t* Dest, int32_t Count, bool BigEndian) {
  for (int32_t i = 0; i < Count; i++) {
    // The two reads stay separate initialisers so that a is surely the earlier byte of the file;
    // inside one expression their order would be open.
    const uint8_t a = s.get_byte(), b = s.get_byte();
    Dest[i] = BigEndian ? uint16_t((a << 8) | b) : uint16_t(a | (b << 8));
  }
}

// Sets the black level to the mean of the masked columns. Sum has to cover Columns values a row,
// and Scale has to match the loader's left shift: 40 columns by 600 rows adding up to 768000
// average 32, which at scale 16 gives 512. Multiplying before dividing keeps the fraction of the
// mean. Without masked columns or rows s.black stays as it was.
void SetBlack(TIERawDecoderState& s, int64_t Sum, int64_t Columns, int32_t Scale) {
  if (Columns > 0 && s.height > 0) s.black = int32_t(Sum * Scale / (Columns * s.height));
}

// Lays each file row of n little-endian words along a diagonal of the picture. Row 0 runs from
// (last, 0) up to (0, last); each later row shifts by one column or one row in turn, so with last
// 1423 the first value of row 3 lands at (1424, 2). Words after index last are read but not
// stored, which keeps the next row aligned.
void FujiDiagonal(TIERawDecoderState& s, int32_t n, int32_t last, int32_t rows) {
  std::vector<uint16_t> buf = RowBuffer<uint16_t>(n, "IEReadCameraRawStream()");
  s.set_rows(rows);
  for (int32_t row = 0; row < rows && !s.exhausted(); row++) {
    s.report_row(row);
    ReadWords(s, buf.data(), n, false);
    for (int32_t j = 0; j <= last && j < n; j++) s.put(last - j + row / 2, j + (row + 1) / 2, buf[size_t(j)] << 2);
  }
  // Makes IEReadCameraRawStream turn the finished bitmap upright with unrotate_diagonal.
  s.fuji_layout = true;
}

// Reads stored_width words a row, even where the picture is narrower, so that the next row starts
// in the right place. A positive shift drops low bits and a negative one scales up: 0x0FFF with -2
// becomes 0x3FFC, and 0x03FF with -4 becomes 0x3FF0.
void UnpackedLoad(TIERawDecoderState& s, int32_t shift, bool bigEndian) {
  std::vector<uint16_t> buf = RowBuffer<uint16_t>(s.stored_width, "unpacked_load_raw()");
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    ReadWords(s, buf.data(), s.stored_width, bigEndian);
    for (int32_t col = 0; col < s.width && col < s.stored_width; col++) {
      uint32_t v = buf[size_t(col)];
      v = shift >= 0 ? v >> shift : v << -shift;
      s.put(row, col, int32_t(v & 0xFFFF));
    }
  }
}

}  // namespace ieraw_packed_cpp


// Fills curve with 4096 entries, starting from the identity, which is what other makes keep. For
// Kodak it loads the file's own table, looking for its place in the directory if s.curve_pos is
// not known yet. It moves the stream about and ends at s.data_pos, so a loader calls it before
// reading its rows.
void read_kodak_curve(TIERawDecoderState& s, std::vector<int32_t>& curve) {
  using namespace ieraw_packed_cpp;
  curve.resize(4096);
  for (int32_t i = 0; i < 4096; i++) curve[size_t(i)] = i;
  if (!s.is_kodak()) return;
  // Kept and put back below, so that reads past the end made while looking for the curve do not
  // count against the sensor rows.
  const int64_t pastEnd = s.past_end;
  if (s.curve_pos == 0) {
    s.seek(12);
    const int32_t entries = s.get_u16();
    // Directory entries take 12 bytes: tag, a skipped word, count and value. The size test stops a
    // too large entry count at the last whole entry. If the tag occurs twice, the later entry
    // wins.
    for (int32_t i = 0; i < entries && s.tell() + 12 <= s.file_size; i++) {
      const int32_t tag = s.get_u16();
      s.get_u16();
      const uint32_t count = s.get_u32();
      const uint32_t value = s.get_u32();
      if (tag == 0x090D) {
        s.curve_pos = value;
        s.curve_count = int32_t(count);
      }
    }
  }
  if (s.curve_pos) {
    s.seek(s.curve_pos);
    const int32_t n = std::clamp(s.curve_count, 0, 4096);
    int32_t i = 0;
    for (; i < n; i++) curve[size_t(i)] = s.get_u16();
    if (n > 0) {
      // Inputs above the table keep its last value instead of falling back to the identity. With
      // 256 entries ending in 1023, entries 256 to 4095 are 1023 too, and maximum becomes 4092, in
      // step with the shift by 2 that kodak_easy_load_raw applies. An empty table leaves both the
      // identity and maximum alone.
      for (; i < 4096; i++) curve[size_t(i)] = curve[size_t(n - 1)];
      s.maximum = curve[size_t(n - 1)] * 4;
    }
  }
  s.past_end = pastEnd;
  s.seek(s.data_pos);
}

// Unpacks rows of 1120 bytes into 896 ten-bit values, ten bytes to eight values, and takes the
// black level from the columns right of the picture.
void ps600_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  uint8_t data[1120];
  uint16_t pixel[896];
  int64_t sum = 0;
  int32_t irow = 0;
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(data, 1120);
    for (int32_t g = 0, k = 0; g < 1120; g += 10, k += 8) {
      const uint8_t* p = data + g;
      // Byte 1 holds the low two bits of the first four values, topmost pair first; byte 9 holds
      // those of the last four, lowest pair first. So p[0] = 0x80 with p[1] = 0x40 gives 512 + 1 =
      // 513.
      pixel[k] = uint16_t((p[0] << 2) + (p[1] >> 6));
      pixel[k + 1] = uint16_t((p[2] << 2) + ((p[1] >> 4) & 3));
      pixel[k + 2] = uint16_t((p[3] << 2) + ((p[1] >> 2) & 3));
      pixel[k + 3] = uint16_t((p[4] << 2) + (p[1] & 3));
      pixel[k + 4] = uint16_t((p[5] << 2) + (p[9] & 3));
      pixel[k + 5] = uint16_t((p[6] << 2) + ((p[9] >> 2) & 3));
      pixel[k + 6] = uint16_t((p[7] << 2) + ((p[9] >> 4) & 3));
      pixel[k + 7] = uint16_t((p[8] << 2) + (p[9] >> 6));
    }
    for (int32_t col = 0; col < s.width && col < 896; col++) s.put(irow, col, pixel[col] << 4);
    for (int32_t col = s.width; col < 896; col++) sum += pixel[col];
    irow += 2;
    // The even rows come first in the file, then the odd ones: a height of 5 is stored in the
    // order 0, 2, 4, 1, 3.
    if (irow >= s.height) irow = 1;
  }
  SetBlack(s, sum, 896 - s.width, 16);
}

void ps_a5_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  const int32_t bytes = s.stored_width * 10 / 8;
  // The spare 10 bytes and 8 values take a last group that is only partly filled. A stored width
  // of 1020 has 1275 bytes; its last group starts at byte 1270 and value 1016, and so touches
  // bytes up to 1279 and values up to 1023.
  std::vector<uint8_t> data = RowBuffer<uint8_t>(bytes + 10, "IEReadCameraRawStream()");
  std::vector<uint16_t> pixel = RowBuffer<uint16_t>(s.stored_width + 8, "IEReadCameraRawStream()");
  int64_t sum = 0;
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(data.data(), bytes);
    for (int32_t g = 0, k = 0; g + 10 <= bytes + 9 && k < s.stored_width; g += 10, k += 8) {
      const uint8_t* p = data.data() + g;
      // The values are packed high bits first, but the bytes of each 16-bit word are swapped, so
      // p[1] comes before p[0]. Bits of the preceding value remain on top and are masked off: p[1]
      // = 0xFF and p[0] = 0xC0 give 1023 for the first value, and the 0xC00 they leave in the
      // second is cut.
      const int32_t v[8] = {(p[1] << 2) + (p[0] >> 6), (p[0] << 4) + (p[3] >> 4), (p[3] << 6) + (p[2] >> 2),
                            (p[2] << 8) + p[5],        (p[4] << 2) + (p[7] >> 6), (p[7] << 4) + (p[6] >> 4),
                            (p[6] << 6) + (p[9] >> 2), (p[9] << 8) + p[8]};
      for (int32_t i = 0; i < 8; i++) pixel[size_t(k + i)] = uint16_t(v[i] & 0x3FF);
    }
    for (int32_t col = 0; col < s.width && col < s.stored_width; col++) s.put(row, col, pixel[size_t(col)] << 4);
    for (int32_t col = s.width; col < s.stored_width; col++) sum += pixel[size_t(col)];
  }
  SetBlack(s, sum, s.stored_width - s.width, 16);
}

// Reads 12-bit values in file order. Models starting with E store the even rows before the odd
// ones, and those numbered below 5000 begin the second field at the middle of the file.
void nikon_packed_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  const bool coolpix = IERawStarts(s.model, "E");
  const bool early = coolpix && std::atoi(s.model.c_str() + 1) < 5000;
  s.get_bits(-1);
  s.set_rows(s.height);
  for (int32_t i = 0; i < s.height && !s.exhausted(); i++) {
    s.report_row(i);
    int32_t row = i;
    if (coolpix && s.height >= 2) {
      // For a height of 6, i = 0 to 5 gives rows 0, 2, 4, 1, 3, 5. The test for a height of at
      // least 2 keeps the divisor from being zero.
      row = (i * 2 % s.height) + i / (s.height / 2);
      if (row == 1 && early) {
        s.seek(s.file_size / 2);
        s.get_bits(-1);
      }
    }
    for (int32_t col = 0; col < s.stored_width; col++) {
      const int32_t v = s.get_bits(12);
      s.put(row, col - s.left_skip, v << 2);
      // Ten values fill 15 bytes, and one more byte is dropped, so this coding runs in blocks of
      // 16 bytes.
      if (s.compression_code == 34713 && col % 10 == 9) s.get_bits(8);
    }
  }
}

void coolpix_e2100_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  const int32_t bytes = s.width * 3 / 2;
  std::vector<uint8_t> data = RowBuffer<uint8_t>(bytes + 12, "IEReadCameraRawStream()");
  s.set_rows(s.height);
  int32_t row = 0, done = 0;
  bool odd = false;
  while (!s.exhausted()) {
    // The first pass ends once the even rows are done; a gap whose size depends on the width is
    // skipped before the odd rows begin.
    if (!odd && row >= s.height) {
      s.skip(s.width == 1616 ? 8792 : 424);
      odd = true;
      row = 1;
    }
    if (odd && row > s.height) break;
    s.report_row(done++);
    s.read(data.data(), bytes);
    for (int32_t g = 0, col = 0; g + 12 <= bytes; g += 12, col += 8) {
      const uint8_t* p = data.data() + g;
      // Each group of four bytes is stored in reverse: the packed stream runs p[3], p[2], p[1],
      // p[0], p[7] and so on to p[8]. Twelve bytes give eight 12-bit values, and the mask removes
      // the neighbour's nibble.
      const int32_t v[8] = {(p[2] >> 4) + (p[3] << 4), (p[2] << 8) + p[1],  (p[7] >> 4) + (p[0] << 4),
                            (p[7] << 8) + p[6],        (p[4] >> 4) + (p[5] << 4), (p[4] << 8) + p[11],
                            (p[9] >> 4) + (p[10] << 4), (p[9] << 8) + p[8]};
      for (int32_t i = 0; i < 8; i++) s.put(row, col + i, (v[i] & 0xFFF) << 2);
    }
    row += 2;
  }
}

void coolpix_e950_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  s.get_bits(-1);
  s.set_rows(s.height);
  for (int32_t i = 0; i < s.height && !s.exhausted(); i++) {
    s.report_row(i);
    // Relies on an odd height to reach the odd rows: 5 gives 0, 2, 4, 1, 3.
    const int32_t row = (i * 2) % s.height;
    for (int32_t col = 0; col < s.width; col++) s.put(row, col, s.get_bits(10) << 4);
    for (int32_t k = 0; k < 28; k++) s.get_bits(8);
  }
}

void finepix_s2pro_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  uint16_t buf[2944];
  // SensorDataStart in the reader adds the same offset, and LeastRowBytes counts the same 2944
  // words a row; change them together.
  s.skip(141376);
  s.set_rows(2144);
  for (int32_t row = 0; row < 2144 && !s.exhausted(); row++) {
    s.report_row(row);
    ReadWords(s, buf, 2944, true);
    // The diagonal runs the other way from FujiDiagonal: row 0 starts at (0, 2143) and goes down
    // and to the right. The last 64 words of each row are read but not used.
    for (int32_t j = 0; j < 2880; j++) s.put(row + (j + 1) / 2, 2143 - row + j / 2, buf[j] << 2);
  }
  s.fuji_layout = true;
}

void finepix_s5000_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  s.skip(11824);
  // Of the 1472 words in a row only the first 1424 belong to the picture.
  ieraw_packed_cpp::FujiDiagonal(s, 1472, 1423, 2152);
}

void finepix_s7000_load_raw(TIERawDecoderState& s) { ieraw_packed_cpp::FujiDiagonal(s, 2048, 2047, 3080); }

// Each row holds two runs of 1472 words, and s.fuji_second_pixel, which must be 0 or 1 to stay
// within buf, picks the one to use. The reader sets it to 0. Values are stored without the shift
// the other Fuji loaders apply.
void finepix_f700_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  uint16_t buf[2944];
  s.set_rows(2168);
  for (int32_t row = 0; row < 2168 && !s.exhausted(); row++) {
    s.report_row(row);
    ReadWords(s, buf, 2944, false);
    for (int32_t j = 0; j < 1440; j++)
      s.put(1439 - j + row / 2, j + (row + 1) / 2, buf[s.fuji_second_pixel * 1472 + j]);
  }
  s.fuji_layout = true;
}

// Every ten bytes carry eight values: five in the low ten bits of big-endian words, and three more
// made of the six top bits of those words, 30 bits in all. The first kind fills the picture from
// its start, the second from five eighths of the way: in a picture of 16 values, positions 0 to 9
// and 10 to 15.
void rollei_d530_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  // The width is the divisor in store, so zero must not get through.
  if (s.stored_width <= 0) return;
  int64_t index = 0, index2 = int64_t(s.stored_width) * s.stored_height * 5 / 8;
  auto store = [&](int64_t at, int32_t v) {
    const int32_t row = int32_t(at / s.stored_width) - s.top_skip;
    const int32_t col = int32_t(at % s.stored_width) - s.left_skip;
    s.put(row, col, (v & 0x3FF) << 4);
  };
  s.set_rows(s.height);
  for (;;) {
    uint8_t p[10];
    // Ends at the first group the file does not hold whole, since read pads with zeros but returns
    // the real count.
    if (s.read(p, 10) < 10) break;
    uint32_t buffer = 0;
    for (int32_t k = 0; k < 10; k += 2) {
      store(index++, (p[k] << 8) + p[k + 1]);
      buffer = (buffer << 6) | (p[k] >> 2);
    }
    for (int32_t k = 0; k < 3; k++) store(index2++, int32_t(buffer >> (20 - 10 * k)));
  }
}

void phaseone_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  s.skip(8);
  // The offset is read first and the skip counts from after it; the two masks lie there, away from
  // the pixel rows that the seek then returns to.
  s.skip(int64_t(s.get_u32()) + 296);
  const uint16_t mask_a = s.get_u16(), mask_b = s.get_u16();
  s.seek(s.data_pos + int64_t(s.top_skip) * s.stored_width * 2 + 12);
  std::vector<uint16_t> buf = RowBuffer<uint16_t>(int64_t(s.stored_width) + 1, "IEReadCameraRawStream()");
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    ReadWords(s, buf.data(), s.stored_width, true);
    for (int32_t col = 0; col + 1 < s.stored_width; col += 2) {
      const uint16_t a = buf[size_t(col)] ^ mask_a, b = buf[size_t(col + 1)] ^ mask_b;
      // Besides the masks, the odd-numbered bits of each pair of neighbours are exchanged: a =
      // 0xFFFF and b = 0 become 0x5555 and 0xAAAA. Pairs count from stored column 0, so left_skip
      // may be applied only afterwards.
      buf[size_t(col)] = uint16_t((b & 0xAAAA) | (a & 0x5555));
      buf[size_t(col + 1)] = uint16_t((a & 0xAAAA) | (b & 0x5555));
    }
    for (int32_t col = 0; col < s.width && col + s.left_skip < s.stored_width; col++)
      s.put(row, col, buf[size_t(col + s.left_skip)]);
  }
}

void imacon_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  uint16_t buf[4090];
  s.seek(49384);
  s.set_rows(s.height);
  // The file holds the picture turned by 180 degrees: its first value belongs in the bottom right
  // corner. Progress still counts upwards.
  for (int32_t row = s.height - 1; row >= 0 && !s.exhausted(); row--) {
    s.report_row(s.height - 1 - row);
    ReadWords(s, buf, 4090, false);
    for (int32_t col = 0; col < s.width && s.width - 1 - col < 4090; col++) s.put(row, col, buf[s.width - 1 - col]);
  }
}

void packed12_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  // Here stored_width counts bytes: a width of 2000 takes 3000 of them, so 3010 leaves 10 to drop
  // after each row.
  const int64_t drop = std::max<int64_t>(0, int64_t(s.stored_width) - int64_t(s.width) * 3 / 2);
  s.get_bits(-1);
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    for (int32_t col = 0; col < s.width; col++) s.put(row, col, s.get_bits(12) << 2);
    for (int64_t k = 0; k < drop; k++) s.get_bits(8);
  }
}

// The byte order of this and the next three loaders follows s.order: little-endian for
// kRawOrderII, otherwise big-endian.
void unpacked_be16_load_raw(TIERawDecoderState& s) { ieraw_packed_cpp::UnpackedLoad(s, 0, s.order != kRawOrderII); }
void unpacked_be_hi12_load_raw(TIERawDecoderState& s) { ieraw_packed_cpp::UnpackedLoad(s, 2, s.order != kRawOrderII); }
void unpacked_be_lo12_load_raw(TIERawDecoderState& s) { ieraw_packed_cpp::UnpackedLoad(s, -2, s.order != kRawOrderII); }
void unpacked_be_lo10_load_raw(TIERawDecoderState& s) { ieraw_packed_cpp::UnpackedLoad(s, -4, s.order != kRawOrderII); }
void unpacked_le_hi12_load_raw(TIERawDecoderState& s) { ieraw_packed_cpp::UnpackedLoad(s, 2, false); }

void olympus_c_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  // The odd rows start at the next multiple of 2048 after the even ones. For 1600 by 1200 the even
  // field takes 1440000 bytes, so the second starts at 1441792.
  const int64_t second = ((int64_t(3) * s.width * s.height / 4) + 2047) / 2048 * 2048;
  s.set_rows(s.height);
  for (int32_t i = 0; i < s.height && !s.exhausted(); i++) {
    s.report_row(i);
    const int32_t row = s.height >= 2 ? (i * 2 % s.height) + i / (s.height / 2) : i;
    if (row == 0 || row == 1) {
      s.seek(row == 0 ? s.data_pos : s.data_pos + second);
      s.get_bits(-1);
    }
    for (int32_t col = 0; col < s.width; col++) s.put(row, col, s.get_bits(12) << 2);
  }
}

void eight_bit_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  std::vector<uint8_t> buf = RowBuffer<uint8_t>(s.stored_width, "eight_bit_load_raw()");
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(buf.data(), s.stored_width);
    for (int32_t col = 0; col < s.width && col < s.stored_width; col++) s.put(row, col, buf[size_t(col)] << 6);
  }
}

// A row takes 3232 bytes, of which 3220 hold values, five bytes to four of ten bits; the last 12
// are read only to reach the next row.
void qv5700_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  uint8_t data[3232];
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(data, 3232);
    for (int32_t g = 0, col = 0; g + 5 <= 3220; g += 5, col += 4) {
      const uint8_t* p = data + g;
      const int32_t v[4] = {(p[0] << 2) + (p[1] >> 6), (p[1] << 4) + (p[2] >> 4), (p[2] << 6) + (p[3] >> 2),
                            (p[3] << 8) + p[4]};
      for (int32_t k = 0; k < 4; k++) s.put(row, col + k, (v[k] & 0x3FF) << 4);
    }
  }
}

void nucore_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  std::vector<uint16_t> buf = RowBuffer<uint16_t>(s.width, "nucore_load_raw()");
  const bool folded = IERawStarts(s.model, "B") && s.width == 2598;
  s.set_rows(s.height);
  for (int32_t i = 0; i < s.height && !s.exhausted(); i++) {
    s.report_row(i);
    ReadWords(s, buf.data(), s.width, false);
    // A folded picture is stored bottom up with its halves interleaved: for a height of 8 the file
    // rows go to 7, 3, 6, 2, 5, 1, 4, 0.
    const int32_t row = folded ? s.height - 1 - i / 2 - ((i & 1) ? s.height / 2 : 0) : i;
    for (int32_t col = 0; col < s.width; col++) s.put(row, col, buf[size_t(col)] << 2);
  }
}

void kodak_dc120_plain_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  static const int32_t mul[4] = {162, 192, 187, 92};
  static const int32_t add[4] = {0, 636, 424, 212};
  uint8_t data[848];
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(data, 848);
    // Each row is stored rotated by an amount that depends on its number. Row 1 has shift 192 +
    // 636 = 828, so column 0 is read from byte 828 and column 20 wraps to byte 0.
    const int32_t shift = row * mul[row & 3] + add[row & 3];
    for (int32_t col = 0; col < s.width; col++) s.put(row, col, data[(col + shift) % 848] << 6);
  }
}

// Maps bytes through the Kodak curve; the columns on either side of the picture go into the black
// level instead, after the same mapping.
void kodak_easy_load_raw(TIERawDecoderState& s) {
  using namespace ieraw_packed_cpp;
  std::vector<int32_t> curve;
  read_kodak_curve(s, curve);
  if (s.width < s.stored_width) s.black = 0;
  std::vector<uint8_t> buf = RowBuffer<uint8_t>(s.stored_width, "kodak_easy_load_raw()");
  int64_t sum = 0;
  s.set_rows(s.height);
  for (int32_t row = 0; row < s.height && !s.exhausted(); row++) {
    s.report_row(row);
    s.read(buf.data(), s.stored_width);
    for (int32_t col = 0; col < s.stored_width; col++) {
      const int32_t v = curve[buf[size_t(col)]];
      const int32_t icol = col - s.left_skip;
      if (icol >= 0 && icol < s.width) s.put(row, icol, v << 2);
      else sum += v;
    }
  }
  if (s.width < s.stored_width) SetBlack(s, sum, s.stored_width - s.width, 4);
  // Has to follow SetBlack, whose result it overrides for these models.
  if (IERawStarts(s.model, "DC2")) s.black = 0;
}
