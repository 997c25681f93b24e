#pragma once
// The camera RAW reader's decoder state and the primitives every stage uses:
// byte-order reads, the bit reader, Huffman trees in a fixed node pool and
// the addressing of a mosaic sample. One state per call; nothing global.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "platform/rtl/Classes.h"

class TIEBitmap;

constexpr uint16_t kRawOrderII = 0x4949;
constexpr uint16_t kRawOrderMM = 0x4D4D;
constexpr int32_t kRawNodePool = 2048;
// Bytes a loader may read past the end of the stream before it stops: the
// bit reader runs up to four bytes ahead, stuffed bytes a few more.
constexpr int64_t kRawPastEndSlack = 64;
// Largest visible or stored side the reader accepts from a file.
constexpr int32_t kRawMaxSide = 65535;
// Sensor pictures up to this many pixels (512 KB of work image) are decoded
// on the file's word, so that a small file cut short shows the rows it
// holds; larger ones only when the file holds enough data to describe them.
constexpr int64_t kRawTrustedPixels = int64_t(1) << 16;

struct TIERawDecoderState;
using TIERawLoader = void (*)(TIERawDecoderState&);

struct TIERawNode {
  int32_t branch[2] = {-1, -1};  // node indexes, -1 for none
  int32_t leaf = 0;
};

// The walk of one tree precomputed for every value of the next
// kRawLookupBits bits: the leaf reached and the bits it takes. A code longer
// than that walks the tree.
constexpr int32_t kRawLookupBits = 11;
constexpr uint8_t kRawLookupLonger = 255;
struct TIERawSymbolLookup {
  int32_t tree = -1;
  std::vector<int32_t> leaf;
  std::vector<uint8_t> length;
};

struct TIERawDecoderState {
  // The image buffer: buf_height x buf_width pixels of four 16-bit samples.
  std::vector<uint16_t> image;
  TStream* stream = nullptr;
  uint16_t order = 0;
  std::string make, model, model_extra;
  int32_t timestamp = 0, spare = 0;
  int64_t data_pos = 0, curve_pos = 0;
  int32_t curve_count = 0;
  int32_t compression_code = 0, photometric_code = 0;
  int32_t stored_height = 0, stored_width = 0;
  int32_t top_skip = 0, left_skip = 0;
  int32_t height = 0, width = 0;
  int32_t colors = 3;
  int32_t black = 0, maximum = 16384;
  int32_t buf_height = 0, buf_width = 0, half_size = 0;
  int32_t canon_file = 0, cmy_sensor = 0, x3f_sensor = 0, has_matrix = 0, border = 0;
  int32_t orientation = 0;
  int32_t col_repeat = 1, row_repeat = 1;
  int32_t ff_stuffing = 0;
  uint32_t cfa_pattern = 0;
  uint16_t wb_patch[8][8] = {};
  TIERawLoader loader = nullptr;
  float gamma = 0.6f, brightness = 1.0f, red_gain = 1.0f, blue_gain = 1.0f;
  int32_t split_greens = 0, grey_document = 0, quick_demosaic = 1, auto_wb = 0, camera_wb = 0,
          fuji_second_pixel = 0;
  float cam_red_ratio = 0, cam_blue_ratio = 0;
  float channel_mul[4] = {1, 1, 1, 1};
  float color_matrix[3][4] = {};
  int32_t histogram[8192] = {};
  uint8_t jpeg_buffer[4096] = {};
  uint32_t sony_pad[128] = {};
  uint32_t sony_index = 0;
  uint32_t bit_buffer = 0;
  int32_t bit_count = 0;
  int32_t leaf_count = 0;
  int32_t radc_tree_start[18] = {};
  TIERawNode node_pool[kRawNodePool];
  int32_t second_tree = 0;
  int32_t next_node = 0;
  int32_t canon_table = 0;   // Canon decoder table number (CIFF record 0x1835)
  bool fuji_layout = false;
  // Set by a loader that finds no data of its coding where the file places
  // the raw data: the reader then refuses the file instead of showing the
  // empty picture.
  bool no_data = false;
  // The file carries a DNG version (tag 50706). A DNG describes its own
  // layout, which the camera table does not read: identification fails and
  // the reader refuses it in plain words, giving the file's own make, model
  // and sensor size (stored_width, stored_height) as parameters.
  bool dng = false;
  // Why identification did not take a file it read.
  enum class TNotTaken { Nothing, NoHeaderOrSize, UnknownCamera, UnknownCoding, CutShort };
  TNotTaken not_taken = TNotTaken::Nothing;
  TIEProgressRec progress;

  // The walk over the file's directories (TIFF directories, raw and EXIF
  // subdirectories, maker notes, CIFF heaps): where each one read starts,
  // how many were read and the bytes of their entries. A directory is read
  // once as each kind (a raw directory may be both in the chain and a
  // subdirectory, so a byte of the file may be read twice); a walk whose
  // entries would take more than twice the file's bytes has met
  // directories that overlap, and ends.
  std::set<std::pair<int32_t, int64_t>> walked;  // (kind, position)
  int32_t directories_read = 0;
  int64_t entry_bytes_read = 0;
  // The walk met a directory or a link that the file ends before.
  bool walk_cut = false;

  // Reading. Positions are absolute; a read past the end yields zeros and
  // is counted in past_end.
  int64_t file_size = 0;
  int64_t pos = 0;
  int64_t past_end = 0;
  std::vector<uint8_t> cache;
  int64_t cache_start = 0;
  int64_t cache_len = 0;
  int64_t cache_chunk = 65536;  // bytes a refill of the cache reads

  void attach(TStream* Stream);
  void seek(int64_t Pos) { pos = Pos < 0 ? 0 : Pos; }
  void skip(int64_t Count) { seek(pos + Count); }
  int64_t tell() const { return pos; }
  // True once a loader has read well past the end of the data.
  bool exhausted() const { return past_end > kRawPastEndSlack; }
  uint8_t get_byte() {
    if (pos >= cache_start && pos < cache_start + cache_len) return cache[size_t(pos++ - cache_start)];
    return get_byte_slow();
  }
  uint8_t get_byte_slow();
  // Reads Count bytes into Dest (zeros past the end); the number of bytes
  // that were really in the file.
  int64_t read(void* Dest, int64_t Count);
  uint16_t get_u16();
  uint32_t get_u32();
  // The next n bits (n up to 25) with the buffer refilled; -1 starts over.
  int32_t get_bits(int32_t n) {
    if (n == 0) return 0;
    uint32_t result = 0;
    if (n == -1) {
      bit_buffer = 0;
      bit_count = 0;
    } else {
      result = bit_count > 0 ? (bit_buffer << (32 - bit_count)) >> (32 - n) : 0;
      bit_count -= n;
    }
    while (bit_count < 25) {
      const uint8_t c = get_byte();
      bit_buffer = (bit_buffer << 8) | c;
      if (c == 0xFF && ff_stuffing) get_byte();
      bit_count += 8;
    }
    return int32_t(result);
  }
  void reset_node_pool();
  int32_t new_node();
  int32_t build_huffman_tree(const uint8_t* table, int32_t tableLength, int32_t depth);
  int32_t build_tree_from_pairs(const int32_t* pairs, int32_t pairCount, int32_t position, int32_t depth);
  int32_t decode_symbol(int32_t tree);
  void build_symbol_lookup(int32_t tree, TIERawSymbolLookup& lookup) const;
  // The same symbol and bits as decode_symbol(lookup.tree), by the lookup.
  int32_t decode_symbol(const TIERawSymbolLookup& lookup) {
    if (bit_count >= kRawLookupBits) {
      const uint32_t next = (bit_buffer << (32 - bit_count)) >> (32 - kRawLookupBits);
      const uint8_t length = lookup.length[next];
      if (length != kRawLookupLonger) {
        get_bits(length);
        return lookup.leaf[next];
      }
    }
    return decode_symbol(lookup.tree);
  }
  int32_t filter_color(int32_t row, int32_t col) const {
    return int32_t((cfa_pattern >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
  }
  uint16_t& mosaic_sample(int32_t row, int32_t col) {
    return image[(size_t(row >> half_size) * size_t(buf_width) + size_t(col >> half_size)) * 4 +
                 size_t(filter_color(row, col))];
  }
  // Stores a sensor value at an image position when it lies inside.
  void put(int32_t row, int32_t col, int32_t value) {
    if (row >= 0 && row < height && col >= 0 && col < width) mosaic_sample(row, col) = uint16_t(value);
  }
  uint16_t* pixel(int32_t row, int32_t col) {
    return &image[(size_t(row) * size_t(buf_width) + size_t(col)) * 4];
  }
  void report_row(int32_t row);
  void set_rows(int32_t rows) { progress.Factor = rows > 0 ? 100.0 / rows / 2 : 0; }
  bool is_kodak() const;
};

// Exception helpers.
[[noreturn]] void IERawOutOfMemory(const char* Where);
[[noreturn]] void IERawTableOverflow();
// Checks that Count items of Size bytes fit the memory one picture may take.
void IERawCheckAlloc(int64_t Count, int64_t Size, const char* Where);

// JPEG sign rule: a difference whose top bit is clear is negative.
inline int32_t IERawSignExtend(int32_t diff, int32_t len) {
  if (len > 0 && (diff & (1 << (len - 1))) == 0) diff -= (1 << len) - 1;
  return diff;
}
void swap_byte_pairs(const uint8_t* source, uint8_t* dest, int32_t length);
bool IERawSameText(const std::string& A, const char* B);  // case-insensitive
bool IERawStarts(const std::string& S, const char* Prefix);

// Stages.
int32_t identify_camera(TIERawDecoderState& s);
void apply_camera_table(TIERawDecoderState& s, bool& fail);
bool nikon_is_compressed(TIERawDecoderState& s);
void read_kodak_curve(TIERawDecoderState& s, std::vector<int32_t>& curve);
void apply_white_balance(TIERawDecoderState& s);
void bilinear_demosaic(TIERawDecoderState& s);
void convert_to_output_rgb(TIERawDecoderState& s);
void write_ppm(TIERawDecoderState& s, TIEBitmap* Bitmap, bool Sixteen);
void unrotate_diagonal(TIEBitmap* Bitmap);
void cmyg_matrix(TIERawDecoderState& s);
void dc20_matrix(TIERawDecoderState& s, float mix);
void e950_matrix(TIERawDecoderState& s);
void f828_matrix(TIERawDecoderState& s);
void x3f_matrix(TIERawDecoderState& s);
void foveon_interpolate(TIERawDecoderState& s);

// Loaders.
void ps600_load_raw(TIERawDecoderState& s);
void ps_a5_load_raw(TIERawDecoderState& s);
void nikon_packed_load_raw(TIERawDecoderState& s);
void coolpix_e2100_load_raw(TIERawDecoderState& s);
void coolpix_e950_load_raw(TIERawDecoderState& s);
void finepix_s2pro_load_raw(TIERawDecoderState& s);
void finepix_s5000_load_raw(TIERawDecoderState& s);
void finepix_s7000_load_raw(TIERawDecoderState& s);
void finepix_f700_load_raw(TIERawDecoderState& s);
void rollei_d530_load_raw(TIERawDecoderState& s);
void phaseone_load_raw(TIERawDecoderState& s);
void imacon_load_raw(TIERawDecoderState& s);
void packed12_load_raw(TIERawDecoderState& s);
void unpacked_be16_load_raw(TIERawDecoderState& s);
void unpacked_be_hi12_load_raw(TIERawDecoderState& s);
void unpacked_be_lo12_load_raw(TIERawDecoderState& s);
void unpacked_be_lo10_load_raw(TIERawDecoderState& s);
void unpacked_le_hi12_load_raw(TIERawDecoderState& s);
void olympus_c_load_raw(TIERawDecoderState& s);
void eight_bit_load_raw(TIERawDecoderState& s);
void qv5700_load_raw(TIERawDecoderState& s);
void nucore_load_raw(TIERawDecoderState& s);
void kodak_dc120_plain_load_raw(TIERawDecoderState& s);
void kodak_easy_load_raw(TIERawDecoderState& s);
void canon_compressed_load_raw(TIERawDecoderState& s);
void ljpeg_load_raw(TIERawDecoderState& s);
void nikon_compressed_load_raw(TIERawDecoderState& s);
void kodak_dc40_load_raw(TIERawDecoderState& s);
void kodak_dc120_jpeg_load_raw(TIERawDecoderState& s);
void kodak_dcr_load_raw(TIERawDecoderState& s);
void kodak_ycbcr_load_raw(TIERawDecoderState& s);
void sony_f828_load_raw(TIERawDecoderState& s);
void sony_descramble(TIERawDecoderState& s, uint32_t* data, int32_t count, bool start, uint32_t key);
void x3f_load_raw(TIERawDecoderState& s);
