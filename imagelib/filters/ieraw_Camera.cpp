// The camera table: one chain of tests on make, model and raw size that
// settles the visible size, margins, colour pattern, loader, levels and
// fixed multipliers of each camera.
#include <cstring>

#include "imagelib/filters/ieraw_State.h"
#include "imagelib/filters/ieraw_Tables.h"
#include "platform/rtl/SysUtils.h"

namespace ieraw_camera_cpp {

// Sets one factor for each colour index. Rows that call this also set mulSet, or the generic
// balance at the end of apply_camera_table could replace the first and third factors.
void Mul(TIERawDecoderState& s, float a, float b, float c, float d) {
  s.channel_mul[0] = a;
  s.channel_mul[1] = b;
  s.channel_mul[2] = c;
  s.channel_mul[3] = d;
}

// E990 or E995: the E990 stores its 12-bit data so that a few byte values
// dominate a sample of it.
bool IsE990(TIERawDecoderState& s) {
  // Leaves the stream inside the sample; the caller must seek again before it reads anything else.
  s.seek(2383920);
  int32_t hist[256] = {};
  for (int32_t i = 0; i < 2000; i++) hist[s.get_byte()]++;
  // An even spread of 2000 bytes over 256 values would give about 8 each, so more than 400 of one
  // of these four is a clear peak.
  for (int32_t v : {0x00, 0x55, 0xAA, 0xFF})
    if (hist[v] > 400) return true;
  return false;
}

// Tests 1024 groups of 12 bytes from the start of the file and gives up at the first that fails. A
// group passes when bits 4 and 5 are set in bytes 2, 4, 7 and 9, and bits 0 and 1 in bytes 1, 6, 8
// and 11; 0x30 in the first four and 0x03 in the others is the least that does.
bool IsE2100(TIERawDecoderState& s) {
  s.seek(0);
  for (int32_t i = 0; i < 1024; i++) {
    uint8_t t[12];
    s.read(t, 12);
    if ((((t[2] & t[4] & t[7] & t[9]) >> 4) & t[1] & t[6] & t[8] & t[11] & 3) != 3) return false;
  }
  return true;
}

// Looks for any nonzero byte in the last 424 of the file; a tail made up of zeros means the file
// is not from this camera.
bool IsDimageZ2(TIERawDecoderState& s) {
  s.seek(s.file_size - 424);
  for (int32_t i = 0; i < 424; i++)
    if (s.get_byte()) return true;
  return false;
}

// Konica tail: the 10-bit big-endian layout and the white-balance record.
void KonicaTail(TIERawDecoderState& s, int64_t wbAt) {
  s.loader = unpacked_be_lo10_load_raw;
  s.maximum = 15856;
  // Set before the get_u16 calls below, and left in force when the function returns.
  s.order = kRawOrderMM;
  s.seek(wbAt);
  // The four words are read in file order, one declarator after another. Words of 200, 150, 100
  // and 100 give a red ratio of 200 / 100 = 2 and a blue ratio of 150 / 100 = 1.5.
  const double a = s.get_u16(), b = s.get_u16(), c = s.get_u16(), d = s.get_u16();
  // A divisor of 0 gives a ratio of 0 instead of a division by zero.
  s.cam_red_ratio = c != 0 ? float(a / c) : 0.0f;
  s.cam_blue_ratio = d != 0 ? float(b / d) : 0.0f;
}

// The rows of Kodak cameras after the make test. Returns false when the
// compression is one the reader does not decode.
bool KodakRows(TIERawDecoderState& s, bool& mulSet) {
  // A reference, so each assignment to s.model below also changes m.
  const std::string& m = s.model;
  // Takes 4 columns off the width that the state already holds, so it must run just once for a
  // camera.
  auto widthMinus4 = [&](int32_t left) {
    s.width -= 4;
    s.left_skip = left;
  };
  if (m == "NC2000F") {
    widthMinus4(1);
    s.curve_count = 176;
  } else if (m == "EOSDCS3B" || m == "EOSDCS1" || m == "DCS420" || m == "DCS460") {
    widthMinus4(2);
  } else if (m == "DCS460A") {
    widthMinus4(2);
    // One colour and a pattern of 0 mark a sensor without colour filters; this also keeps it out
    // of the generic balance at the end of the table.
    s.colors = 1;
    s.cfa_pattern = 0;
  } else if (m == "DCS315C" || m == "DCS330C") {
    s.black = 32;
  } else if (m == "DCS520C" || m == "DCS620C") {
    s.black = 720;
  } else if (m == "DCS560C") {
    s.black = 750;
  } else if (m == "DCS62$") {
    s.black = 740;
    // Besides describing the sensor, this flag keeps the camera from getting the generic red and
    // blue factors in apply_camera_table.
    s.cmy_sensor = 1;
  } else if (m == "DCS660C") {
    s.black = 855;
  } else if (m == "DCS660M") {
    s.black = 855;
    s.colors = 1;
    s.cfa_pattern = 0;
  } else if (m == "DCS72$") {
    s.cmy_sensor = 1;
  } else if (m == "DCS760M") {
    s.colors = 1;
    s.cfa_pattern = 0;
  }
  // Picks the loader by compression for every Kodak model. It runs before the model rows below,
  // which may replace that loader, so an unlisted code is refused even for a model whose row names
  // its own.
  switch (s.compression_code) {
    case 0: case 1: s.loader = kodak_easy_load_raw; break;
    case 7: s.loader = ljpeg_load_raw; break;
    // Accepted, but the loader stays what it was before the call.
    case 32867: break;
    case 65000:
      if (s.photometric_code == 32803) {
        s.loader = kodak_dcr_load_raw;
      } else {
        s.loader = kodak_ycbcr_load_raw;
        // Both sides are rounded up to even numbers, 1001 becoming 1002, and the pattern is
        // cleared because this loader's data is not a colour mosaic.
        s.height = (s.height + 1) & ~1;
        s.width = (s.width + 1) & ~1;
        s.cfa_pattern = 0;
      }
      break;
    default: return false;
  }
  // The DC20 and DC25 store two picture sizes under one name, and only the length of the file
  // tells which it is.
  const bool small = s.file_size < 100000;
  if (m == "DC20") {
    s.height = 242;
    s.width = small ? 249 : 501;
    s.stored_width = small ? 256 : 512;
    // One stored row plus one byte, 257 or 513, so stored_width has to be set first.
    s.data_pos = s.stored_width + 1;
    s.colors = 4;
    s.cfa_pattern = 0x8d8d8d8d;
    dc20_matrix(s, 0.5f);
    Mul(s, 1.0f, 1.179f, 1.209f, 1.036f);
    // Reported back to apply_camera_table so that it keeps the factors just set.
    mulSet = true;
    s.loader = kodak_easy_load_raw;
  } else if (m.find("DC25") != std::string::npos) {
    // The match accepts DC25 anywhere in the name; the short form replaces whatever longer name
    // the file gave.
    s.model = "DC25";
    s.height = 242;
    s.width = small ? 249 : 501;
    s.stored_width = small ? 256 : 512;
    s.data_pos = small ? 15681 : 15937;
    s.colors = 4;
    s.cfa_pattern = 0xb4b4b4b4;
    s.loader = kodak_easy_load_raw;
  } else if (m == "Digital Camera 40" || m.find("DC50") != std::string::npos) {
    // Worked out before the name is replaced, because m refers to s.model and would no longer
    // match afterwards.
    const bool dc40 = m == "Digital Camera 40";
    s.model = dc40 ? "DC40" : "DC50";
    s.height = 512;
    s.width = 768;
    s.data_pos = dc40 ? 1152 : 19712;
    s.loader = kodak_dc40_load_raw;
  } else if (m.find("DC120") != std::string::npos) {
    s.model = "DC120";
    s.height = 976;
    s.width = 848;
    // Replaces the loader that the compression switch chose: code 7 set ljpeg_load_raw above, but
    // this camera needs its own.
    s.loader = s.compression_code == 7 ? kodak_dc120_jpeg_load_raw : kodak_dc120_plain_load_raw;
  }
  return true;
}

}  // namespace ieraw_camera_cpp


// Sets defaults by make first, then runs one else-if chain in which the first matching row wins,
// so the order of rows matters. A row writes only what differs: fields it does not name keep the
// values the caller put in the state. The tests move the stream position and do not restore it.
// When fail comes back true, the state may already be partly changed.
void apply_camera_table(TIERawDecoderState& s, bool& fail) {
  using namespace ieraw_camera_cpp;
  fail = false;
  bool mulSet = false;
  // These refer to the live fields, so a row that renames the camera changes them too. That does
  // no harm inside the chain, since no later row is tested once one has matched.
  const std::string& model = s.model;
  const std::string& make = s.make;
  const bool ciff = [&] {
    s.seek(6);
    char b[8];
    s.read(b, 8);
    return std::memcmp(b, "HEAPCCDR", 8) == 0;
  }();
  if (make == "Canon") {
    if (!ciff) {
      // A default for Canon files without the signature; rows below may replace it, as the EOS-1D
      // Mark II row does.
      s.cfa_pattern = 0x61616161;
      s.loader = ljpeg_load_raw;
    } else if (s.stored_width) {
      // With the signature but no stored width, the loader is left as it came.
      s.loader = canon_compressed_load_raw;
    }
  }
  // Must stand before the chain, because the D100 row compares the loader chosen here.
  if (make == "NIKON") s.loader = nikon_is_compressed(s) ? nikon_compressed_load_raw : nikon_packed_load_raw;
  // Most Canon rows go by raw width instead of name, so all models that share a sensor width share
  // a row. Named models that need other values come before these rows in the chain.
  auto canonWidth = [&](int32_t w) { return make == "Canon" && s.stored_width == w; };
  auto geometry = [&](int32_t h, int32_t w) {
    s.height = h;
    s.width = w;
  };

  if (model == "PowerShot 600") {
    geometry(613, 854);
    s.colors = 4;
    s.cfa_pattern = 0xe1e4e1e4;
    s.loader = ps600_load_raw;
    Mul(s, 1.137f, 1.257f, 1, 1);
    mulSet = true;
  } else if (model == "PowerShot A5" || model == "PowerShot A5 Zoom") {
    geometry(776, 960);
    s.stored_width = 992;
    s.colors = 4;
    s.cfa_pattern = 0x1e4e1e4e;
    s.loader = ps_a5_load_raw;
  } else if (model == "PowerShot A50") {
    geometry(968, 1290);
    s.stored_width = 1320;
    s.colors = 4;
    s.cfa_pattern = 0x1b4e4b1e;
    s.loader = ps_a5_load_raw;
  } else if (model == "PowerShot Pro70") {
    geometry(1024, 1552);
    s.colors = 4;
    s.cfa_pattern = 0x1e4b4e1b;
    s.loader = ps_a5_load_raw;
  } else if (model == "PowerShot Pro90 IS") {
    s.width = 1896;
    s.colors = 4;
    s.cfa_pattern = 0xb4b4b4b4;
  } else if (canonWidth(2144)) {
    geometry(1550, 2088);
    s.top_skip = 8;
    s.left_skip = 4;
    // Only this model of the 2144 width gets the four-colour pattern; the others keep the colours
    // and pattern set so far.
    if (model == "PowerShot G1") {
      s.colors = 4;
      s.cfa_pattern = 0xb4b4b4b4;
    }
  } else if (canonWidth(2224)) {
    geometry(1448, 2176);
    s.top_skip = 6;
    s.left_skip = 48;
  } else if (canonWidth(2376)) {
    geometry(1720, 2312);
    s.top_skip = 6;
    s.left_skip = 12;
  } else if (canonWidth(2672)) {
    geometry(1960, 2616);
    s.top_skip = 6;
    s.left_skip = 12;
  } else if (canonWidth(3152)) {
    geometry(2056, 3088);
    s.top_skip = 12;
    s.left_skip = 64;
    s.maximum = 16000;
  } else if (canonWidth(3160)) {
    geometry(2328, 3112);
    s.top_skip = 12;
    s.left_skip = 44;
  } else if (canonWidth(3344)) {
    geometry(2472, 3288);
    s.top_skip = 6;
    s.left_skip = 4;
  } else if (model == "EOS-1D") {
    geometry(1662, 2496);
    s.data_pos = 288912;
  } else if (model == "EOS-1DS") {
    geometry(2718, 4082);
    s.data_pos = 289168;
    s.maximum = 14464;
  } else if (model == "EOS-1D Mark II" || model == "EOS 20D") {
    s.stored_height = 2360;
    s.stored_width = 3596;
    s.top_skip = 12;
    s.left_skip = 74;
    // Visible size is raw size less the margins: 2360 - 12 = 2348 rows and 3596 - 74 = 3522
    // columns, so nothing is cut at the right or bottom.
    geometry(2360 - 12, 3596 - 74);
    s.cfa_pattern = 0x94949494;
  } else if (model == "EOS-1Ds Mark II") {
    s.stored_height = 3349;
    s.stored_width = 5108;
    s.top_skip = 13;
    s.left_skip = 98;
    geometry(3349 - 13, 5108 - 98);
    s.cfa_pattern = 0x94949494;
    s.maximum = 14848;
  } else if (model == "EOS D2000C") {
    s.black = 800;
  } else if (model == "D1" || model == "D1H" || model == "D70") {
    s.cfa_pattern = 0x16161616;
  } else if (model == "D1X") {
    s.width = 4024;
    s.cfa_pattern = 0x16161616;
    s.row_repeat = 2;
    Mul(s, 1.91f, 1, 1.22f, 1);
    mulSet = true;
  } else if (model == "D100") {
    // Only the uncompressed layout with this code is widened. The order counts: a width of 3034
    // becomes 3037, and the stored width, taken from the new value, becomes 3040.
    if (s.compression_code == 34713 && s.loader == nikon_packed_load_raw) {
      s.width += 3;
      s.stored_width = s.width + 3;
    }
    s.cfa_pattern = 0x61616161;
    s.maximum = 15632;
  } else if (model == "D2H") {
    s.width = 2482;
    s.left_skip = 6;
    s.cfa_pattern = 0x49494949;
  } else if (model == "E950") {
    geometry(1203, 1616);
    s.colors = 4;
    s.cfa_pattern = 0x4b4b4b4b;
    s.loader = coolpix_e950_load_raw;
    e950_matrix(s);
  } else if (model == "E990") {
    geometry(1540, 2064);
    s.colors = 4;
    // Both cameras arrive as E990 and share size and colour count; the sample decides the pattern.
    // An E995 is renamed and gets no matrix here.
    if (IsE990(s)) {
      s.cfa_pattern = 0xb4b4b4b4;
      e950_matrix(s);
    } else {
      s.model = "E995";
      s.cfa_pattern = 0xe1e1e1e1;
    }
  } else if (model == "E2100") {
    s.width = 1616;
    // The width is common to both cameras, while the bit test settles height and loader. A file
    // that fails it is renamed E2500 and read as four colours with factors of its own.
    if (IsE2100(s)) {
      s.height = 1206;
      s.loader = coolpix_e2100_load_raw;
    } else {
      s.model = "E2500";
      s.height = 1204;
      s.colors = 4;
      s.cfa_pattern = 0x4b4b4b4b;
      Mul(s, 1.3f, 1.3f, 1, 1.148f);
      mulSet = true;
    }
  } else if (model == "E4300") {
    geometry(1710, 2288);
    s.cfa_pattern = 0x16161616;
    // Some files that arrive as E4300 come from another make. Size and pattern are shared, so just
    // name and loader change; the MINOLTA row further down is not run for them, although make now
    // matches it.
    if (IsDimageZ2(s)) {
      s.make = "Minolta";
      s.model = "DiMAGE Z2";
      s.loader = coolpix_e2100_load_raw;
    }
  } else if (model == "E4500") {
    geometry(1708, 2288);
    s.colors = 4;
    s.cfa_pattern = 0xb4b4b4b4;
    Mul(s, 1.3f, 1.3f, 1, 1.148f);
    mulSet = true;
  } else if (model == "E5000" || model == "E5700") {
    s.colors = 4;
    s.cfa_pattern = 0xb4b4b4b4;
    Mul(s, 1.3f, 1.3f, 1, 1.148f);
    mulSet = true;
  } else if (model == "E5400" || model == "E8700" || model == "E8800") {
    s.cfa_pattern = 0x16161616;
  } else if (model == "FinePixS2Pro") {
    geometry(3584, 3583);
    s.cfa_pattern = 0x61616161;
    s.loader = finepix_s2pro_load_raw;
    s.black = 512;
  } else if (model == "FinePix S5000") {
    geometry(2499, 2500);
    s.cfa_pattern = 0x49494949;
    s.loader = finepix_s5000_load_raw;
    s.maximum = 63488;
  } else if (model == "FinePix S7000" || model == "FinePix E550") {
    geometry(3587, 3588);
    s.cfa_pattern = 0x49494949;
    s.loader = finepix_s7000_load_raw;
    s.maximum = 63488;
  } else if (model == "FinePix F700" || model == "FinePix S20Pro") {
    geometry(2523, 2524);
    s.cfa_pattern = 0x49494949;
    s.loader = finepix_f700_load_raw;
    s.maximum = 15872;
  } else if (model == "Digital Camera KD-400Z") {
    geometry(1712, 2312);
    s.stored_width = 2336;
    s.data_pos = 4034;
    // Called after the geometry to set loader, maximum and white balance from the record at that
    // offset; it does not touch size or data position.
    KonicaTail(s, 2032);
  } else if (model == "Digital Camera KD-510Z") {
    geometry(1956, 2607);
    s.stored_width = 2624;
    s.data_pos = 4032;
    s.cfa_pattern = 0x61616161;
    KonicaTail(s, 2032);
  } else if (SameText(make, "MINOLTA")) {
    // Values for the whole make, which the model tests below refine or replace.
    s.loader = unpacked_be_lo12_load_raw;
    s.maximum = 15860;
    if (IERawStarts(model, "DiMAGE A")) {
      s.loader = packed12_load_raw;
      // "DiMAGE A" is 8 characters long, so index 8 is the digit after it. The length is checked
      // first, and a name without a digit takes 16380.
      s.maximum = model.size() > 8 && model[8] == '1' ? 15916 : 16380;
    } else if (IERawStarts(model, "DiMAGE G") && model.size() > 8 &&
               (model[8] == '4' || model[8] == '5' || model[8] == '6')) {
      int64_t wb = 0;
      // The digit selects where the pixels start, where the white-balance record lies and how
      // large the image is.
      if (model[8] == '4') {
        s.data_pos = 5056;
        wb = 2078;
        geometry(1716, 2304);
      } else if (model[8] == '5') {
        s.data_pos = 4016;
        wb = 1936;
        geometry(1956, 2607);
        s.stored_width = 2624;
      } else {
        s.data_pos = 4032;
        wb = 2030;
        geometry(2136, 2848);
      }
      s.cfa_pattern = 0x61616161;
      // Comes last on purpose: it replaces the loader and maximum set for the whole make above.
      KonicaTail(s, wb);
    }
  } else if (model == "*ist D") {
    geometry(2024, 3040);
    s.data_pos = 65536;
    s.loader = unpacked_be_lo12_load_raw;
  } else if (model == "Optio S") {
    geometry(1544, 2068);
    s.stored_width = 3136;
    s.loader = packed12_load_raw;
  } else if (model == "Optio S4") {
    geometry(1737, 2324);
    s.stored_width = 3520;
    s.loader = packed12_load_raw;
  } else if (make == "Phase One") {
    static const struct {
      int32_t Raw;
      const char* Name;
      int32_t H, W, Top, Left;
    } backs[] = {{2060, "LightPhase", 2048, 3080, 5, 22},
                 {2682, "H10", 2672, 4012, 5, 26},
                 {4128, "H20", 4098, 4098, 20, 26},
                 {5488, "H25", 5458, 4098, 20, 26}};
    // The raw height identifies the back. When none matches, name, size and margins stay as they
    // came, and the pattern below follows the existing top margin.
    for (const auto& b : backs)
      if (s.stored_height == b.Raw) {
        s.model = b.Name;
        geometry(b.H, b.W);
        s.top_skip = b.Top;
        s.left_skip = b.Left;
        break;
      }
    // Skipping an odd number of rows shifts the colour pattern by one row: a top margin of 5 takes
    // the first pattern, one of 20 the second.
    s.cfa_pattern = (s.top_skip & 1) ? 0x94949494 : 0x49494949;
    s.loader = phaseone_load_raw;
    s.maximum = 65535;
  } else if (model == "Ixpress") {
    geometry(4084, 4080);
    s.cfa_pattern = 0x49494949;
    s.loader = imacon_load_raw;
    s.maximum = 65535;
  } else if (make == "Sinar" && [&] {
               // Evaluated only when the make has matched, so other cameras' streams are not moved
               // by this test.
               s.seek(0);
               char b[4];
               s.read(b, 4);
               return std::memcmp(b, "8BPS", 4) == 0;
             }()) {
    // In a file with this signature the height comes first at offset 14 and the width right after
    // it, so the two reads may not be swapped.
    s.seek(14);
    s.height = int32_t(s.get_u32());
    s.width = int32_t(s.get_u32());
    s.data_pos = 68;
    s.cfa_pattern = 0x61616161;
    s.loader = unpacked_be16_load_raw;
    s.maximum = 65535;
  } else if (make == "Leaf") {
    // An upright picture has a different pattern; otherwise the one already in the state holds.
    if (s.height > s.width) s.cfa_pattern = 0x16161616;
    s.loader = unpacked_be16_load_raw;
    s.maximum = 65535;
  } else if (model == "DIGILUX 2" || model == "DMC-LC1") {
    geometry(1928, 2568);
    s.data_pos = 1024;
    s.loader = unpacked_le_hi12_load_raw;
  } else if (model == "E-1") {
    s.cfa_pattern = 0x61616161;
    s.loader = unpacked_le_hi12_load_raw;
  } else if (model == "E-10") {
    s.loader = unpacked_be_hi12_load_raw;
  } else if (IERawStarts(model, "E-20")) {
    s.loader = unpacked_be_hi12_load_raw;
    s.black = 640;
  } else if (model == "C5050Z" || model == "C8080WZ") {
    s.cfa_pattern = 0x16161616;
    s.loader = olympus_c_load_raw;
  } else if (model == "C5060WZ") {
    s.loader = olympus_c_load_raw;
  } else if (model == "N DIGITAL") {
    geometry(2047, 3072);
    s.data_pos = 6656;
    s.cfa_pattern = 0x61616161;
    s.loader = packed12_load_raw;
  } else if (model == "DSC-F828") {
    geometry(2460, 3288);
    s.stored_width = 3360;
    s.left_skip = 5;
    s.colors = 4;
    s.cfa_pattern = 0xb4b4b4b4;
    s.loader = sony_f828_load_raw;
    f828_matrix(s);
  } else if (SameText(make, "KODAK")) {
    // Set before KodakRows, which replaces it for models and compressions that need another.
    s.cfa_pattern = 0x61616161;
    if (!KodakRows(s, mulSet)) {
      // Returns at once, so the generic balance is not applied to a refused file.
      fail = true;
      return;
    }
  } else if (make == "Rollei") {
    // Two sensor widths are known here; with any other, size and margins stay as they came, while
    // pattern and loader are set all the same.
    if (s.stored_width == 1316) {
      geometry(1030, 1300);
      s.top_skip = 1;
      s.left_skip = 6;
    } else if (s.stored_width == 2568) {
      geometry(1960, 2560);
      s.top_skip = 2;
      s.left_skip = 8;
    }
    s.cfa_pattern = 0x16161616;
    s.loader = rollei_d530_load_raw;
  } else if (make == "SIGMA") {
    // Height and width are matched separately, because a full-width picture may come with half the
    // rows.
    if (s.stored_height == 763) {
      s.height = 756;
      s.top_skip = 2;
    } else if (s.stored_height == 1531) {
      s.height = 1514;
      s.top_skip = 7;
    }
    if (s.stored_width == 1152) {
      s.width = 1136;
      s.left_skip = 8;
    } else if (s.stored_width == 2304) {
      s.width = 2271;
      s.left_skip = 17;
    }
    s.cfa_pattern = 0;
    s.x3f_sensor = 1;
    s.loader = x3f_load_raw;
    // Uses the visible sides set above, so it must follow them: 756 rows by 2271 columns gives
    // 1512 < 2271 and a repeat of 2, while 1514 rows give 3028 and leave it alone.
    if (s.height * 2 < s.width) s.row_repeat = 2;
    Mul(s, 1.179f, 1, 0.713f, 1);
    if (model == "SD10") {
      // Scales the factors that Mul has just set, so it must come after that call: red becomes
      // 1.179 * 2.07 = 2.44 and blue 0.713 * 2.3 = 1.64.
      s.channel_mul[0] *= 2.07f;
      s.channel_mul[2] *= 2.3f;
    }
    mulSet = true;
    x3f_matrix(s);
    s.maximum = 5600;
  } else if (model == "PC-CAM 600") {
    geometry(768, 1024);
    s.data_pos = 1024;
    s.cfa_pattern = 0x49494949;
    s.loader = eight_bit_load_raw;
  } else if (model == "QV-2000UX") {
    geometry(1208, 1632);
    s.data_pos = 3264;
    s.loader = eight_bit_load_raw;
  } else if (model == "QV-3*00EX") {
    geometry(1546, 2070);
    s.stored_width = 2080;
    s.loader = eight_bit_load_raw;
  } else if (model == "QV-4000") {
    geometry(1700, 2260);
    s.loader = unpacked_be_hi12_load_raw;
  } else if (model == "QV-5700") {
    geometry(1924, 2576);
    s.loader = qv5700_load_raw;
  } else if (model == "EX-P600") {
    geometry(2142, 2844);
    s.stored_width = 4288;
    s.loader = packed12_load_raw;
  } else if (make == "Nucore") {
    s.cfa_pattern = 0x61616161;
    s.loader = nucore_load_raw;
  }
  // Rows that quote no multipliers take one generic daylight balance when
  // they have a red, green, blue pattern.
  if (!mulSet && s.colors == 3 && s.cfa_pattern != 0 && !s.cmy_sensor) {
    // Only red and blue are written; the second and fourth factors keep the values they came with.
    s.channel_mul[0] = kRawDaylightRed;
    s.channel_mul[2] = kRawDaylightBlue;
  }
}
