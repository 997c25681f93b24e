// Camera identification: the container by its leading bytes (TIFF-based
// files, Canon CIFF, Minolta MRW, Fuji RAF, Phase One, Foveon, Rollei,
// Nucore, Contax, EXIF JPEG with raw data) or headerless files by their
// size; the maker's strings and white-balance records; then the camera
// table settles the model's geometry, pattern, levels and loader.
#include <algorithm>
#include <cstring>
#include <set>

#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_identify_cpp {

constexpr int32_t kMaxCiffDepth = 8;

// 64 bytes from the position, as text ending at the first zero (at most 63
// characters, so the field always ends within itself).
std::string ReadField64(TIERawDecoderState& s) {
  char b[64];
  s.read(b, 64);
  b[63] = 0;
  return std::string(b, strnlen(b, 63));
}

// A ratio of two recorded numbers; a zero denominator leaves it unknown (0).
float Ratio(double a, double b) { return b != 0 ? float(a / b) : 0.0f; }

// The kinds of directory the walk reads once each.
enum TDirectoryKind : int32_t { kChain, kRawSubdirectory, kExifDirectory, kMakerNote, kCiffHeap, kSubdirectoryList };

// True the first time the walk reaches a directory of Kind at Position.
bool FirstVisit(TIERawDecoderState& s, TDirectoryKind Kind, int64_t Position) {
  return s.walked.insert({Kind, Position}).second;
}

// Entry bytes the walk may read: twice the file's (see walked).
int64_t WalkLeft(const TIERawDecoderState& s) { return std::max<int64_t>(0, 2 * s.file_size - s.entry_bytes_read); }

// Takes Bytes from what the walk may read; true when they fit. A count
// that does not fit ends the walk.
bool TakeWalkBytes(TIERawDecoderState& s, int64_t Bytes) {
  if (Bytes > WalkLeft(s)) {
    s.entry_bytes_read = 2 * s.file_size;
    return false;
  }
  s.entry_bytes_read += Bytes;
  return true;
}

// Entry count of a directory at the position, cut to the entries whose
// bytes lie inside the file; none once the walk has read what it may. The
// directory's count and link (six bytes) are taken with its entries.
int32_t EntryCount(TIERawDecoderState& s, int32_t EntrySize) {
  const int32_t n = s.get_u16();
  const int64_t room = std::max<int64_t>(0, s.file_size - s.tell()) / EntrySize;
  if (n > room) s.walk_cut = true;
  const int32_t count = int32_t(std::min<int64_t>(n, room));
  s.directories_read++;
  return TakeWalkBytes(s, 6 + int64_t(count) * EntrySize) ? count : 0;
}

// One 12-byte directory entry. A SHORT value sits in the first two bytes of
// the value field: always in maker notes, in TIFF directories when the
// count is below 3.
struct TEntry {
  int32_t tag, type;
  uint32_t count, value;
};

TEntry ReadEntry(TIERawDecoderState& s, bool ShortAlways) {
  TEntry e;
  e.tag = s.get_u16();
  e.type = s.get_u16();
  e.count = s.get_u32();
  if (e.type == 3 && (ShortAlways || e.count < 3)) {
    e.value = s.get_u16();
    s.skip(2);
  } else {
    e.value = s.get_u32();
  }
  return e;
}

// A raw subdirectory (tag 330). A file may list several: the full-size
// sensor data (new-subfile type 0, tag 254) and reduced previews. Only a
// full-size one gives the sensor's size, coding and data; a preview listed
// after it must not replace them. True when this one was taken. A DNG
// version here makes the file a DNG, as in the first directory.
bool read_raw_subdirectory(TIERawDecoderState& s, int64_t base) {
  const int32_t entries = EntryCount(s, 12);
  uint32_t subfile = 0;
  int32_t width = s.stored_width, height = s.stored_height, compression = s.compression_code,
          photometric = s.photometric_code, curve_count = s.curve_count;
  int64_t data_pos = s.data_pos, curve_pos = s.curve_pos;
  for (int32_t i = 0; i < entries; i++) {
    const auto [tag, type, count, value] = ReadEntry(s, false);
    const int64_t save = s.tell();
    switch (tag) {
      case 254: subfile = value; break;
      case 256: width = int32_t(value); break;
      case 257: height = int32_t(value); break;
      case 259: compression = int32_t(value); break;
      case 262: photometric = int32_t(value); break;
      case 273:
        if (count == 1) {
          data_pos = value;
        } else {
          s.seek(value + base);
          data_pos = s.get_u32();
          s.seek(save);
        }
        break;
      case 291:
        curve_pos = value;
        curve_count = int32_t(count);
        break;
      case 50706: s.dng = true; break;
      default: break;
    }
  }
  if (subfile != 0) return false;
  s.stored_width = width;
  s.stored_height = height;
  s.compression_code = compression;
  s.photometric_code = photometric;
  s.data_pos = data_pos;
  s.curve_pos = curve_pos;
  s.curve_count = curve_count;
  return true;
}

void read_maker_note(TIERawDecoderState& s) {
  const uint16_t sorder = s.order;
  int64_t base = 0;
  char head[10];
  s.read(head, 10);
  if (std::memcmp(head, "Nikon", 6) == 0) {
    base = s.tell();
    s.order = s.get_u16();
    s.skip(2);
    s.skip(int64_t(s.get_u32()) - 8);
  } else if (std::memcmp(head, "OLYMP", 5) == 0) {
    s.skip(-2);
  } else {
    s.skip(-10);
  }
  const int32_t entries = EntryCount(s, 12);
  for (int32_t i = 0; i < entries; i++) {
    const TEntry e = ReadEntry(s, true);
    const int32_t tag = e.tag;
    const uint32_t value = e.value;
    const int64_t save = s.tell();
    if (tag == 0x000C) {
      s.seek(value + base);
      const double a = s.get_u32(), b = s.get_u32(), c = s.get_u32(), d = s.get_u32();
      s.cam_red_ratio = Ratio(a, b);
      s.cam_blue_ratio = Ratio(c, d);
    } else if (tag == 0x008C) {
      s.curve_pos = value + base + 2112;
    } else if (tag == 0x0096) {
      s.curve_pos = value + base + 2;
    } else if (tag == 0x0097) {
      if (s.model == "NIKON D100 ") {
        s.seek(value + base + 72);
        s.cam_red_ratio = s.get_u16() / 256.0f;
        s.cam_blue_ratio = s.get_u16() / 256.0f;
      } else if (s.model == "NIKON D2H") {
        s.seek(value + base + 10);
        const double a = s.get_u16(), b = s.get_u16(), c = s.get_u16(), d = s.get_u16();
        s.cam_red_ratio = Ratio(a, b);
        s.cam_blue_ratio = Ratio(d, c);
      } else if (s.model == "NIKON D70") {
        s.seek(value + base + 20);
        const double a = s.get_u16(), b = s.get_u16(), c = s.get_u16(), d = s.get_u16();
        s.cam_red_ratio = Ratio(a, b);
        s.cam_blue_ratio = Ratio(c, d);
      }
    } else if (tag == 0x1017) {
      s.cam_red_ratio = value / 256.0f;
    } else if (tag == 0x1018) {
      s.cam_blue_ratio = value / 256.0f;
    }
    s.seek(save);
  }
  s.order = sorder;
}

void read_exif_directory(TIERawDecoderState& s, int64_t base) {
  const int32_t entries = EntryCount(s, 12);
  for (int32_t i = 0; i < entries; i++) {
    const int32_t tag = s.get_u16();
    s.get_u16();
    s.get_u32();
    const uint32_t value = s.get_u32();
    const int64_t save = s.tell();
    s.seek(value + base);
    if (tag == 37500 && (IERawStarts(s.make, "NIKON") || IERawStarts(s.make, "OLYMPUS")) &&
        FirstVisit(s, kMakerNote, s.tell()))
      read_maker_note(s);
    s.seek(save);
  }
}

void read_tiff_directories(TIERawDecoderState& s, int64_t base) {
  int32_t w = 0, h = 0;
  uint32_t s1 = 0, s2 = 0;
  bool rawSubdirectory = false;
  // What a DNG is given as: its make and model as written (the rules below
  // rename and clear them for camera files) and the size of the full-size
  // directory of the chain, where phones keep the sensor data.
  bool dng = false;
  std::string fileMake, fileModel;
  int32_t fullW = 0, fullH = 0;
  s.seek(base);
  s.order = s.get_u16();
  s.skip(2);
  for (;;) {
    const uint32_t offset = s.get_u32();
    if (offset == 0) break;
    if (int64_t(offset) + base >= s.file_size) {
      s.walk_cut = true;
      break;
    }
    // A link back to a directory already walked ends the chain, and so
    // does a walk that has read what it may.
    if (!FirstVisit(s, kChain, int64_t(offset) + base) || WalkLeft(s) == 0) break;
    s.seek(offset + base);
    const int32_t entries = EntryCount(s, 12);
    uint32_t subfile = 0;
    int32_t dirW = 0, dirH = 0;
    for (int32_t i = 0; i < entries; i++) {
      const TEntry e = ReadEntry(s, false);
      const int32_t tag = e.tag;
      uint32_t count = e.count;
      const uint32_t value = e.value;
      const int64_t save = s.tell();
      s.seek(value + base);
      switch (tag) {
        case 17: s.cam_red_ratio = value / 256.0f; break;
        case 18: s.cam_blue_ratio = value / 256.0f; break;
        case 254: subfile = value; break;
        case 256: w = dirW = int32_t(value); break;
        case 257: h = dirH = int32_t(value); break;
        case 271: fileMake = s.make = ReadField64(s); break;
        case 272: fileModel = s.model = ReadField64(s); break;
        case 273:
          s1 = value;
          s2 = s.get_u32();
          break;
        case 274: s.orientation = "\0\1\3\2\4\6\7\5"[(value - 1) & 7]; break;
        case 291:
          s.curve_pos = value;
          s.curve_count = int32_t(count);
          break;
        case 305:
          if (IERawStarts(ReadField64(s), "Adobe")) s.make.clear();
          break;
        case 306: s.skip(19); break;
        case 324:
          s.make = "Leaf";
          s.stored_width = w;
          s.stored_height = h;
          s.data_pos = count < 2 ? value : s.get_u32();
          break;
        case 330:
          if (count > 2 && s.make == "Kodak") count = 2;
          if (count < 2) {
            if (FirstVisit(s, kRawSubdirectory, s.tell())) rawSubdirectory |= read_raw_subdirectory(s, base);
          } else if (FirstVisit(s, kSubdirectoryList, s.tell())) {
            // The list of subdirectory offsets is read where the file holds
            // it, as entries of four bytes.
            const int64_t list = int64_t(value) + base;
            const int64_t room = std::max<int64_t>(0, s.file_size - list) / 4;
            if (count > room) s.walk_cut = true;
            count = uint32_t(std::min<int64_t>(count, room));
            if (!TakeWalkBytes(s, int64_t(count) * 4)) count = 0;
            for (uint32_t k = 0; k < count && WalkLeft(s) > 0; k++) {
              s.seek(list + 4 * int64_t(k));
              const int64_t sub = int64_t(s.get_u32()) + base;
              if (sub >= s.file_size) s.walk_cut = true;
              if (sub >= s.file_size || !FirstVisit(s, kRawSubdirectory, sub)) continue;
              s.seek(sub);
              rawSubdirectory |= read_raw_subdirectory(s, base);
            }
          }
          break;
        case 33405: s.model_extra = ReadField64(s); break;
        case 34665:
          if (FirstVisit(s, kExifDirectory, s.tell())) read_exif_directory(s, base);
          break;
        case 50706: dng = true; break;
        default: break;
      }
      s.seek(save);
    }
    if (subfile == 0 && fullW == 0 && dirW > 0 && dirH > 0) {
      fullW = dirW;
      fullH = dirH;
    }
  }
  if (dng || s.dng) {
    s.dng = true;
    s.make = fileMake;
    s.model = fileModel;
    if (!rawSubdirectory) {
      s.stored_width = fullW;
      s.stored_height = fullH;
    }
    return;
  }
  if (IERawStarts(s.make, "OLYMPUS")) {
    s.make = s.make.substr(0, 7);
    s.stored_width = w;
    s.stored_height = (h + 1) & ~1;
    s.data_pos = s2;
  }
  // A Canon file without a raw subdirectory keeps its data in the strip of
  // its last directory; one with a full-size subdirectory keeps that one's.
  if (s.make == "Canon" && s.model != "EOS D2000C" && !rawSubdirectory) s.data_pos = s1;
  if (s.make.empty() && w == 680 && h == 680) {
    s.make = "Imacon";
    s.model = "Ixpress";
  }
}

// The patch of white samples some Canon cameras store, coded with two
// alternating masks.
void read_ciff_white_table(TIERawDecoderState& s) {
  s.skip(2);
  if (s.get_u32() != 0x80008 || s.get_u32() == 0) return;
  const int32_t bpp = s.get_u16();
  if (bpp != 10 && bpp != 12) return;
  static const uint16_t mask[2] = {0x2D71, 0x3B6E};
  uint64_t bits = 0;
  int32_t have = 0, k = 0;
  for (int32_t row = 0; row < 8; row++)
    for (int32_t col = 0; col < 8; col++) {
      if (have < bpp) {
        bits = (bits << 16) | uint16_t(s.get_u16() ^ mask[k++ & 1]);
        have += 16;
      }
      const uint32_t v = uint32_t(bits >> (have - bpp)) & ((1u << bpp) - 1);
      have -= bpp;
      s.wb_patch[row][col] = uint16_t(v << (14 - bpp));
    }
}

void read_wb_pair(TIERawDecoderState& s) {
  const uint16_t r = s.get_u16();
  s.cam_red_ratio = r;
  const uint16_t g1 = s.get_u16();
  if (r != 0) s.cam_red_ratio = float(double(g1) / r);
  s.cam_blue_ratio = s.get_u16();
  const uint16_t b = s.get_u16();
  if (b != 0) s.cam_blue_ratio = float(s.cam_blue_ratio / double(b));
}

void read_ciff_heap(TIERawDecoderState& s, int64_t offset, int64_t length, int32_t depth);

// The Canon decoder trees of the file's table number (above 2 taken as 2).
void build_canon_trees(TIERawDecoderState& s) {
  const int32_t table = std::clamp(s.canon_table, 0, 2);
  s.reset_node_pool();
  s.build_huffman_tree(IERawCanonFirstTree(table), 29, 0);
  s.second_tree = s.next_node;
  s.build_huffman_tree(IERawCanonSecondTree(table), 180, 0);
}

void read_ciff_heap(TIERawDecoderState& s, int64_t offset, int64_t length, int32_t depth) {
  if (depth > kMaxCiffDepth || length < 4 || !FirstVisit(s, kCiffHeap, offset)) return;
  s.seek(offset + length - 4);
  s.seek(offset + s.get_u32());
  const int32_t records = EntryCount(s, 10);
  int32_t wb_index = -1;
  for (int32_t i = 0; i < records; i++) {
    const int32_t type = s.get_u16();
    const uint32_t len = s.get_u32();
    const uint32_t rel = s.get_u32();
    const int64_t save = s.tell();
    const int64_t at = offset + rel;
    switch (type) {
      case 0x080A: {
        s.seek(at);
        s.make = ReadField64(s);
        s.seek(at + int64_t(s.make.size()) + 1);
        s.model = ReadField64(s);
        break;
      }
      case 0x102A:
        s.seek(at + 14);
        wb_index = s.get_u16();
        if ((s.model == "Canon EOS DIGITAL REBEL" || s.model == "Canon EOS 300D DIGITAL") && wb_index == 6)
          wb_index = 7;
        break;
      case 0x102C:
        if (s.model != "Canon PowerShot G1" && s.model != "Canon PowerShot Pro90 IS") {
          s.seek(at + 100);
          if (wb_index == 6 && s.get_u32() == 0) {
            wb_index = 15;
          } else {
            s.seek(at + 100);
            read_wb_pair(s);
          }
        } else {
          s.seek(at + 120);
          s.wb_patch[0][1] = uint16_t(s.get_u16() << 4);
          s.wb_patch[0][0] = uint16_t(s.get_u16() << 4);
          s.wb_patch[1][0] = uint16_t(s.get_u16() << 4);
          s.wb_patch[1][1] = uint16_t(s.get_u16() << 4);
        }
        break;
      case 0x0032:
        if (s.model == "Canon EOS D30") {
          s.seek(at + 72);
          read_wb_pair(s);
        } else if (s.cam_red_ratio == 0) {
          static const int32_t remap[6] = {1, 2, 3, 4, 5, 1};
          s.seek(at + 80 + (wb_index >= 0 && wb_index <= 5 ? remap[wb_index] * 8 : 0));
          read_wb_pair(s);
        }
        break;
      case 0x10A9: {
        int32_t idx = wb_index;
        bool read = true;
        if (s.model == "Canon EOS 10D") {
          static const int32_t map[10] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
          if (idx >= 0 && idx <= 9) idx = map[idx];
          else read = false;
        }
        if (read) {
          s.seek(at + 2 + int64_t(idx) * 8);
          const double a = s.get_u16(), b = s.get_u16(), c = s.get_u16(), d = s.get_u16();
          s.cam_red_ratio = Ratio(a, b);
          s.cam_blue_ratio = Ratio(d, c);
        }
        break;
      }
      case 0x1030:
        if (wb_index > 14) {
          s.seek(at);
          read_ciff_white_table(s);
        }
        break;
      case 0x1031:
        s.seek(at + 2);
        s.stored_width = s.get_u16();
        s.stored_height = s.get_u16();
        break;
      case 0x180E:
        s.seek(at);
        s.timestamp = int32_t(s.get_u32());
        break;
      case 0x580E: s.timestamp = int32_t(len); break;
      case 0x1810: {
        s.seek(at + 12);
        const uint32_t rotation = s.get_u32();
        if (rotation == 90) s.orientation = 6;
        else if (rotation == 180) s.orientation = 3;
        else if (rotation == 270) s.orientation = 5;
        break;
      }
      case 0x1835:
        s.seek(at);
        s.canon_table = int32_t(s.get_u32());
        build_canon_trees(s);
        break;
      default:
        if ((type >> 8) == 0x28 || (type >> 8) == 0x30) {
          // A nested heap must lie inside its parent.
          if (rel < length && len <= length - rel) read_ciff_heap(s, at, len, depth + 1);
        }
        break;
    }
    s.seek(save);
  }
  if (wb_index == 0 && s.model == "Canon EOS D30") s.cam_red_ratio = -1;
}

void read_rollei_header(TIERawDecoderState& s) {
  int64_t tx = 0, ty = 0;
  s.seek(0);
  for (int32_t guard = 0; guard < 4096 && s.tell() < s.file_size; guard++) {
    char line[129];
    s.read(line, 128);
    line[128] = 0;
    if (std::strncmp(line, "EOHD", 4) == 0) break;
    const char* eq = std::strchr(line, '=');
    if (!eq) continue;
    const int64_t v = std::atoll(eq + 1);
    if (std::strncmp(line, "HDR", 3) == 0) s.data_pos = v;
    else if (std::strncmp(line, "X  ", 3) == 0) s.stored_width = int32_t(v);
    else if (std::strncmp(line, "Y  ", 3) == 0) s.stored_height = int32_t(v);
    else if (std::strncmp(line, "TX ", 3) == 0) tx = v;
    else if (std::strncmp(line, "TY ", 3) == 0) ty = v;
  }
  s.data_pos += tx * ty * 2;
  s.make = "Rollei";
  s.model = "d530flex";
}

void parse_foveon(TIERawDecoderState& s) {
  s.order = kRawOrderII;
  s.seek(s.file_size - 4);
  const int64_t dir = s.get_u32();
  s.seek(dir);
  for (;;) {
    if (s.tell() + 4 > s.file_size) return;
    if (s.get_u32() == 0x464D4143) break;
  }
  int64_t off = s.get_u32();
  s.seek(off + 8);
  off = off + int64_t(s.get_u32()) * 8 + 24;
  // The property list is read only where it lies inside the file.
  const int64_t end = std::min(dir, s.file_size);
  if (off < 0 || off >= end) return;
  const int64_t len = (end - off) / 2;
  IERawCheckAlloc(len, 1, "parse_foveon()");
  std::vector<char> text;
  try {
    text.resize(size_t(len) + 1);
  } catch (const std::bad_alloc&) {
    IERawOutOfMemory("parse_foveon()");
  }
  s.seek(off);
  for (int64_t i = 0; i < len; i++) text[size_t(i)] = char(s.get_u16() & 0xFF);
  text[size_t(len)] = 0;
  size_t i = 0;
  auto next = [&]() {
    const size_t start = i;
    while (i < size_t(len) && text[i]) i++;
    std::string r(text.data() + start, i - start);
    i++;
    return r;
  };
  while (i < size_t(len)) {
    const std::string key = next();
    if (key == "CAMMANUF" && i < size_t(len)) s.make = next().substr(0, 63);
    else if (key == "CAMMODEL" && i < size_t(len)) s.model = next().substr(0, 63);
    else if (key == "TIME" && i < size_t(len)) s.timestamp = int32_t(std::atoll(next().c_str()));
  }
  s.seek(248);
  s.stored_width = int32_t(s.get_u32());
  s.stored_height = int32_t(s.get_u32());
}

bool Contains(const std::vector<uint8_t>& head, const char* what, size_t& at) {
  const size_t n = std::strlen(what);
  for (size_t i = 0; i + n <= head.size(); i++)
    if (std::memcmp(&head[i], what, n) == 0) {
      at = i;
      return true;
    }
  return false;
}

}  // namespace ieraw_identify_cpp


bool nikon_is_compressed(TIERawDecoderState& s) {
  using namespace ieraw_identify_cpp;
  if (s.compression_code != 34713) return false;
  if (s.model != "D100") return true;
  s.seek(s.data_pos);
  uint8_t b[256];
  s.read(b, 256);
  for (int32_t i = 15; i < 256; i += 16)
    if (b[i]) return true;
  return false;
}

int32_t identify_camera(TIERawDecoderState& s) {
  using namespace ieraw_identify_cpp;
  // The walk jumps between directories, links and strings: small reads
  // keep each jump cheap. Loaders read on in large ones.
  struct TSmallReads {
    TIERawDecoderState& S;
    explicit TSmallReads(TIERawDecoderState& State) : S(State) { S.cache_chunk = 4096; }
    ~TSmallReads() { S.cache_chunk = int64_t(S.cache.size()); }
  } smallReads(s);
  s.stored_height = s.stored_width = 0;
  s.orientation = 0;
  s.make.clear();
  s.model.clear();
  s.model_extra.clear();
  std::memset(s.wb_patch, 0, sizeof s.wb_patch);
  s.cam_red_ratio = s.cam_blue_ratio = 0;
  s.timestamp = s.spare = 0;
  s.data_pos = s.curve_pos = 0;
  s.compression_code = 0;
  s.ff_stuffing = 0;
  s.dng = false;
  s.not_taken = TIERawDecoderState::TNotTaken::Nothing;
  s.walked.clear();
  s.directories_read = 0;
  s.entry_bytes_read = 0;
  s.walk_cut = false;
  bool headerless = false;

  const int64_t start = s.tell();
  s.seek(start);
  s.order = s.get_u16();
  const uint32_t header_len = s.get_u32();
  s.seek(0);
  std::vector<uint8_t> head(32);
  s.read(head.data(), 32);
  const int64_t fsize = s.file_size;
  auto headIs = [&](size_t at, const char* what) {
    return std::memcmp(&head[at], what, std::strlen(what)) == 0;
  };
  size_t at = 0;
  if (Contains(head, "MMMMRawT", at)) {
    s.make = "Phase One";
    s.data_pos = int64_t(at);
    s.seek(s.data_pos + 8);
    const uint32_t n = s.get_u32();
    s.skip(int64_t(n) + 136);
    s.stored_width = int32_t(s.get_u32());
    s.skip(12);
    s.stored_height = int32_t(s.get_u32());
  } else if (s.order == kRawOrderII || s.order == kRawOrderMM) {
    if (headIs(6, "HEAPCCDR")) {
      s.data_pos = header_len;
      read_ciff_heap(s, header_len, fsize - int64_t(header_len), 0);
    } else {
      read_tiff_directories(s, 0);
      if (!s.dng && IERawStarts(s.make, "NIKON") && s.stored_width == 0) s.make.clear();
    }
  } else if (head[0] == 0 && headIs(1, "MRM")) {
    read_tiff_directories(s, 48);
    s.seek(4);
    s.data_pos = int64_t(s.get_u32()) + 8;
    s.seek(24);
    s.stored_height = s.get_u16();
    s.stored_width = s.get_u16();
    s.seek(12);
    s.skip(int64_t(s.get_u32()) + 4);
    s.skip(int64_t(s.get_u32()) + 12);
    const double a = s.get_u16(), b = s.get_u16(), c = s.get_u16(), d = s.get_u16();
    s.cam_red_ratio = Ratio(a, b);
    s.cam_blue_ratio = Ratio(d, c);
  } else if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE1 && headIs(6, "Exif")) {
    s.seek(4);
    s.seek(int64_t(s.get_u16()) + 4);
    if (s.get_byte() != 0xFF) read_tiff_directories(s, 12);
  } else if (headIs(0, "BM") || headIs(0, "BR")) {
    bool nucore = false;
    if (headIs(0, "BM")) {
      s.data_pos = 4096;
      s.order = kRawOrderII;
      s.seek(38);
      if (s.get_u32() == 2834 && s.get_u32() == 2834) {
        s.model = "BMQ";
        nucore = true;
      }
    } else {
      s.model = "RAW";
      nucore = true;
    }
    if (nucore) {
      s.make = "Nucore";
      s.order = kRawOrderII;
      s.seek(10);
      s.data_pos += s.get_u32();
      s.skip(4);
      s.stored_width = int32_t(s.get_u32());
      s.stored_height = int32_t(s.get_u32());
      if (IERawStarts(s.model, "B") && s.stored_width == 2597) {
        s.stored_width = 2598;
        s.data_pos -= 4096;
      }
    }
  } else if (headIs(25, "ARECOYK")) {
    s.make = "CONTAX";
    s.model = "N DIGITAL";
  } else if (headIs(0, "FUJIFILM")) {
    s.seek(84);
    read_tiff_directories(s, int64_t(s.get_u32()) + 12);
    s.order = kRawOrderMM;
    s.seek(100);
    s.data_pos = s.get_u32();
  } else if (headIs(0, "DSC-Image")) {
    read_rollei_header(s);
  } else if (headIs(0, "FOVb")) {
    parse_foveon(s);
  } else {
    headerless = true;
    static const struct {
      int64_t Size;
      const char* Make;
      const char* Model;
    } sizes[] = {{62464, "Kodak", "DC20"},         {124928, "Kodak", "DC20"},       {2465792, "NIKON", "E950"},
                 {2940928, "NIKON", "E2100"},      {4771840, "NIKON", "E990"},      {5865472, "NIKON", "E4500"},
                 {5869568, "NIKON", "E4300"},      {787456, "Creative", "PC-CAM 600"},
                 {1976352, "Casio", "QV-2000UX"},  {3217760, "Casio", "QV-3*00EX"}, {6218368, "Casio", "QV-5700"},
                 {7684000, "Casio", "QV-4000"},    {9313536, "Casio", "EX-P600"},   {4841984, "Pentax", "Optio S"},
                 {6114240, "Pentax", "Optio S4"},  {12582980, "Sinar", ""}};
    for (const auto& e : sizes)
      if (e.Size == fsize) {
        s.make = e.Make;
        s.model = e.Model;
        break;
      }
  }

  // Normalisation of make and model.
  for (const char* word : {"Canon", "NIKON", "Kodak", "PENTAX", "MINOLTA", "Minolta", "Konica"})
    if (s.make.find(word) != std::string::npos) s.make = word;
  if (IERawStarts(s.make, "KODAK")) {
    s.make = s.make.substr(0, 16);
    s.model = s.model.substr(0, 16);
  }
  while (!s.make.empty() && s.make.back() == ' ') s.make.pop_back();
  while (!s.model.empty() && s.model.back() == ' ') s.model.pop_back();
  if (!s.make.empty() && IERawStarts(s.model, s.make.c_str()))
    s.model = s.model.size() > s.make.size() ? s.model.substr(s.make.size() + 1) : std::string();
  // A DNG is recognised, with the size of its sensor data, but not decoded.
  if (s.dng) {
    s.height = s.stored_height;
    s.width = s.stored_width;
    return 1;
  }
  using TNotTaken = TIERawDecoderState::TNotTaken;
  if (s.make.empty()) {
    if (headerless) s.not_taken = TNotTaken::NoHeaderOrSize;
    return 1;
  }

  s.loader = nullptr;
  s.height = s.stored_height;
  s.width = s.stored_width;
  s.top_skip = s.left_skip = 0;
  s.colors = 3;
  s.cfa_pattern = 0x94949494;
  s.black = 0;
  s.cmy_sensor = s.x3f_sensor = s.has_matrix = 0;
  for (auto& m : s.channel_mul) m = 1.0f;
  s.col_repeat = s.row_repeat = 1;
  s.maximum = 16384;
  s.canon_file = s.make == "Canon";

  bool fail = false;
  apply_camera_table(s, fail);
  if (fail || !s.loader || s.height == 0) {
    // A file cut within its directories may have lost what names its
    // sensor; otherwise the table has no row for this camera, or none for
    // the coding of its data.
    s.not_taken = s.walk_cut ? TNotTaken::CutShort : fail ? TNotTaken::UnknownCoding : TNotTaken::UnknownCamera;
    return 1;
  }
  if (s.stored_height == 0) s.stored_height = s.height;
  if (s.stored_width == 0) s.stored_width = s.width;
  // Geometry from the file is bounded before anything is allocated for it.
  if (s.height <= 0 || s.width <= 0 || s.height > kRawMaxSide || s.width > kRawMaxSide || s.stored_height < 0 ||
      s.stored_width < 0 || s.stored_height > kRawMaxSide || s.stored_width > kRawMaxSide || s.top_skip < 0 ||
      s.left_skip < 0)
    return 1;
  if (s.colors == 4 && !s.has_matrix) cmyg_matrix(s);
  if (s.has_matrix)
    for (int32_t c = 0; c < s.colors; c++) {
      s.color_matrix[0][c] *= s.red_gain;
      s.color_matrix[2][c] *= s.blue_gain;
    }
  if (s.split_greens && s.cfa_pattern && s.colors == 3) {
    for (int32_t i = 0; i < 32; i += 4) {
      const uint32_t g = (s.cfa_pattern >> i) & 15;
      if (g == 9) s.cfa_pattern |= 2u << i;
      if (g == 6) s.cfa_pattern |= 8u << i;
    }
    s.colors = 4;
    s.channel_mul[3] = s.channel_mul[1];
    if (s.has_matrix)
      for (auto& row : s.color_matrix) {
        row[1] /= 2;
        row[3] = row[1];
      }
  }
  s.seek(s.data_pos);
  return 0;
}
