// Test images: comparison, PNG files and netpbm parsing.
#include "tests/support/TestImage.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vtest {

// Differences within the tolerance still read as "equal", because the test is on DifferentPixels
// and not on MaxChannelDiff.
std::string ImageDiff::Describe() const {
  std::ostringstream s;
  if (!SameSize) {
    s << "sizes differ";
    return s.str();
  }
  if (DifferentPixels == 0) return "equal";
  s << DifferentPixels << " pixels differ by up to " << MaxChannelDiff << " (first at " << FirstX << "," << FirstY
    << ")";
  return s.str();
}

// Images of unequal size are not compared at all: the result keeps its zero counts and the first
// position of -1,-1. Otherwise a pixel counts as different when its worst channel exceeds the
// tolerance.
ImageDiff CompareImages(const RgbaImage& a, const RgbaImage& b, int tolerance, bool ignoreHiddenColour) {
  ImageDiff d;
  d.SameSize = a.Width == b.Width && a.Height == b.Height && a.Pixels.size() == b.Pixels.size();
  if (!d.SameSize) return d;
  for (int y = 0; y < a.Height; ++y) {
    for (int x = 0; x < a.Width; ++x) {
      const uint8_t* p = a.Pixel(x, y);
      const uint8_t* q = b.Pixel(x, y);
      // Starting at channel 3 leaves only the two alphas to compare, and both are 0 here.
      int first = (ignoreHiddenColour && p[3] == 0 && q[3] == 0) ? 3 : 0;
      int worst = 0;
      for (int c = first; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
      if (worst > tolerance) {
        if (d.DifferentPixels == 0) {
          d.FirstX = x;
          d.FirstY = y;
        }
        ++d.DifferentPixels;
      }
      // The maximum also takes in differences within the tolerance, so it can be above 0 while
      // DifferentPixels is 0.
      d.MaxChannelDiff = std::max(d.MaxChannelDiff, worst);
    }
  }
  return d;
}

namespace {
// libpng requires that an error handler does not return. This one stores the message in the string
// ReadPng registered, then jumps back to ReadPng's setjmp.
void PngError(png_structp png, png_const_charp msg) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}
}  // namespace

// Decodes straight into the image's own buffer. A libpng error arrives as a jump, which runs no
// destructors, so the file, the libpng structures and the two heap objects are released by hand on
// both the failing and the normal path.
RgbaImage ReadPng(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open PNG " + path);
  std::string error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    throw std::runtime_error("libpng could not start for " + path);
  }
  // Everything the jump may cross lives outside this frame's locals.
  RgbaImage* out = new RgbaImage;
  std::vector<png_bytep>* rows = new std::vector<png_bytep>;
  // Errors raised by the libpng calls below land here, as does the explicit png_error for the
  // size. The two pointers were set before this point and do not change afterwards, so their
  // values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    delete out;
    delete rows;
    throw std::runtime_error("cannot decode PNG " + path + ": " + error);
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Checked before the image is allocated, so a header alone cannot demand an enormous buffer.
  if (w == 0 || h == 0 || w > 65536 || h > 65536) png_error(png, "size out of range for a test image");
  png_set_expand(png);  // palette, grey below 8 bits and tRNS to full channels
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque alpha only where the expanded picture has none. Together with the steps above,
  // it makes each row Width * 4 bytes, the layout of RgbaImage.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // The transformations must be requested before this call, which applies them to the row layout
  // that the read uses.
  png_read_update_info(png, info);
  *out = RgbaImage(static_cast<int>(w), static_cast<int>(h));
  rows->resize(h);
  // The row pointers lead into the image's pixels, so the buffer must not be resized before the
  // read is done.
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = out->Pixel(0, static_cast<int>(y));
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  RgbaImage result = std::move(*out);
  delete out;
  delete rows;
  return result;
}

// libpng is given no buffer length and reads Width * Height * 4 bytes, so the size is checked
// first. The row stride of 0 means rows packed without padding.
void WritePng(const std::string& path, const RgbaImage& image) {
  if (image.Empty() || image.Pixels.size() != static_cast<size_t>(image.Width) * image.Height * 4)
    throw std::runtime_error("cannot write an empty or inconsistent image to " + path);
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.Width);
  img.height = static_cast<png_uint_32>(image.Height);
  img.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&img, path.c_str(), 0, image.Pixels.data(), 0, nullptr))
    throw std::runtime_error("cannot write PNG " + path + ": " + img.message);
}

namespace {
// Header tokens of PNM, skipping blanks and comments.
class NetpbmReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit NetpbmReader(const std::vector<uint8_t>& b) : b_(b) {}
  // Open to the parser, which starts it after the two magic bytes and moves it through binary
  // rasters itself.
  size_t pos = 0;
  // A comment is skipped up to its newline, which the next turn takes as a blank, so blanks and
  // comments may alternate freely.
  void SkipSpace() {
    while (pos < b_.size()) {
      if (b_[pos] == '#') {
        while (pos < b_.size() && b_[pos] != '\n') ++pos;
      } else if (std::isspace(b_[pos])) {
        ++pos;
      } else {
        break;
      }
    }
  }
  // Stops at the first byte that is not a digit and leaves it unread. Nine digits are the most
  // accepted, which keeps the value from overflowing.
  long Number() {
    SkipSpace();
    long v = 0;
    int digits = 0;
    while (pos < b_.size() && b_[pos] >= '0' && b_[pos] <= '9') {
      v = v * 10 + (b_[pos++] - '0');
      if (++digits > 9) throw std::runtime_error("netpbm: number too long");
    }
    if (!digits) throw std::runtime_error("netpbm: number expected");
    return v;
  }
  // Consumes the newline without returning it; at the end of the data the result is empty.
  std::string Line() {
    std::string s;
    while (pos < b_.size() && b_[pos] != '\n') s += static_cast<char>(b_[pos++]);
    if (pos < b_.size()) ++pos;
    return s;
  }

 private:
  const std::vector<uint8_t>& b_;
};
}  // namespace

namespace {
RgbaImage ParseNetpbmScaled(const std::vector<uint8_t>& bytes, bool topBits);
}  // namespace

RgbaImage ParseNetpbm(const std::vector<uint8_t>& bytes) { return ParseNetpbmScaled(bytes, false); }
RgbaImage ParseNetpbmTopBits(const std::vector<uint8_t>& bytes) { return ParseNetpbmScaled(bytes, true); }

namespace {
// Reads the header into width, height, depth and maxval, then turns each pixel into up to four raw
// samples in s, and those into RGBA. The reader's position carries over from header to raster, so
// the header must be consumed to the exact byte.
RgbaImage ParseNetpbmScaled(const std::vector<uint8_t>& bytes, bool topBits) {
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7')
    throw std::runtime_error("netpbm: not a PNM or PAM stream");
  const int kind = bytes[1] - '0';
  NetpbmReader r(bytes);
  r.pos = 2;
  long w = 0, h = 0, depth = 0, maxval = 1;
  std::string tuple;
  if (kind == 7) {
    // Drops what is left of the magic line, so that the loop starts on the first header field.
    r.Line();
    while (true) {
      // Without this check a header that never ends would loop forever on empty lines.
      if (r.pos >= bytes.size()) throw std::runtime_error("netpbm: PAM header without ENDHDR");
      std::string line = r.Line();
      std::istringstream ls(line);
      std::string key;
      ls >> key;
      if (key == "ENDHDR") break;
      if (key == "WIDTH") ls >> w;
      else if (key == "HEIGHT") ls >> h;
      else if (key == "DEPTH") ls >> depth;
      else if (key == "MAXVAL") ls >> maxval;
      else if (key == "TUPLTYPE") ls >> tuple;
    }
  } else {
    w = r.Number();
    h = r.Number();
    // The bitmap kinds 1 and 4 have no maximum in their header and keep the initial 1.
    if (kind != 1 && kind != 4) maxval = r.Number();
    depth = (kind == 3 || kind == 6) ? 3 : 1;
    // Exactly one byte is passed over: raster bytes may themselves look like blanks or a '#', so
    // SkipSpace would eat pixels.
    if (kind >= 4) ++r.pos;  // the single blank before the raster
  }
  // The depth limit matches the four entries of s. A PAM header lacking width, height or depth
  // fails here too, as they start at 0.
  if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535)
    throw std::runtime_error("netpbm: bad header");
  RgbaImage img(static_cast<int>(w), static_cast<int>(h));
  const bool wide = maxval > 255;
  // Becomes the number of bits needed to hold maxval: 1 gives 1, 255 gives 8 and 4095 gives 12.
  int bits = 0;
  while ((1L << bits) - 1 < maxval) ++bits;
  // In top-bits mode the sample is moved to the top of 32 bits and its highest byte taken: 0x123
  // of 12 bits gives 0x12. Otherwise it is scaled with rounding: 7 of 15 gives (1785 + 7) / 15 =
  // 119.
  auto sample = [&](long v) {
    if (topBits) return static_cast<uint8_t>((static_cast<uint64_t>(v) << (32 - bits) & 0xFFFFFFFFu) >> 24);
    return static_cast<uint8_t>(maxval == 255 ? v : (v * 255 + maxval / 2) / maxval);
  };
  for (long y = 0; y < h; ++y) {
    size_t bitRowStart = r.pos;
    for (long x = 0; x < w; ++x) {
      long s[4] = {0, 0, 0, maxval};
      // Eight pixels share a byte, leftmost in the highest bit: x = 10 is bit 5 of the row's
      // second byte. A set bit is black, hence the inversion.
      if (kind == 4) {
        size_t byte = bitRowStart + static_cast<size_t>(x / 8);
        if (byte >= bytes.size()) throw std::runtime_error("netpbm: raster too short");
        bool black = (bytes[byte] >> (7 - x % 8)) & 1;
        s[0] = black ? 0 : 1;
      } else if (kind <= 3) {
        for (long c = 0; c < depth; ++c) {
          // Plain bitmap digits may stand without blanks between them, so one character is taken
          // at a time; Number would read "101" as one value.
          if (kind == 1) {
            r.SkipSpace();
            if (r.pos >= bytes.size()) throw std::runtime_error("netpbm: raster too short");
            s[c] = bytes[r.pos++] == '1' ? 0 : 1;
          } else {
            s[c] = r.Number();
          }
        }
      } else {
        for (long c = 0; c < depth; ++c) {
          size_t need = wide ? 2 : 1;
          if (r.pos + need > bytes.size()) throw std::runtime_error("netpbm: raster too short");
          // Two-byte samples have the high byte first: 0x01 0x2C is 300.
          s[c] = wide ? (bytes[r.pos] << 8 | bytes[r.pos + 1]) : bytes[r.pos];
          r.pos += need;
        }
      }
      uint8_t* p = img.Pixel(static_cast<int>(x), static_cast<int>(y));
      if (kind == 1 || kind == 4) {
        p[0] = p[1] = p[2] = s[0] ? 255 : 0;
        p[3] = 255;
        continue;
      }
      if (depth >= 3) {
        p[0] = sample(s[0]);
        p[1] = sample(s[1]);
        p[2] = sample(s[2]);
        p[3] = depth == 4 ? sample(s[3]) : 255;
      } else {
        p[0] = p[1] = p[2] = sample(s[0]);
        p[3] = depth == 2 ? sample(s[1]) : 255;
      }
      // For these two-level pictures any nonzero first sample becomes full white, replacing the
      // scaled value. Alpha stays as set above.
      if (tuple == "BLACKANDWHITE" || (kind == 7 && maxval == 1 && depth <= 2)) {
        p[0] = p[1] = p[2] = s[0] ? 255 : 0;
      }
    }
    // Rows are padded to whole bytes: a width of 10 takes 2.
    if (kind == 4) r.pos = bitRowStart + static_cast<size_t>((w + 7) / 8);
  }
  return img;
}
}  // namespace

// Lays each image at the top left of its tile; the checkerboard fills what the image leaves free
// and shows through where it is transparent.
RgbaImage ContactSheet(const std::vector<RgbaImage>& images, int tile, int columns) {
  const int gap = 4;
  const int n = static_cast<int>(images.size());
  // At least one column, even for an empty list, keeps the divisions below from dividing by zero.
  const int cols = std::max(1, std::min(columns, n));
  const int rows = std::max(1, (n + cols - 1) / cols);
  RgbaImage sheet(cols * (tile + gap) + gap, rows * (tile + gap) + gap);
  for (size_t i = 0; i < sheet.Pixels.size(); i += 4) {
    sheet.Pixels[i] = sheet.Pixels[i + 1] = sheet.Pixels[i + 2] = 64;
    sheet.Pixels[i + 3] = 255;
  }
  for (int k = 0; k < n; ++k) {
    const RgbaImage& im = images[static_cast<size_t>(k)];
    const int ox = gap + (k % cols) * (tile + gap), oy = gap + (k / cols) * (tile + gap);
    // The tighter side sets the scale: 256 x 128 in a tile of 128 gives 0.5, so 128 x 64. Small
    // images are enlarged.
    const double scale = im.Empty() ? 1 : std::min(double(tile) / im.Width, double(tile) / im.Height);
    // A very thin image keeps at least one pixel each way.
    const int w = im.Empty() ? 0 : std::max(1, static_cast<int>(im.Width * scale));
    const int h = im.Empty() ? 0 : std::max(1, static_cast<int>(im.Height * scale));
    for (int y = 0; y < tile; ++y)
      for (int x = 0; x < tile; ++x) {
        uint8_t* d = sheet.Pixel(ox + x, oy + y);
        const uint8_t check = ((x / 8 + y / 8) & 1) ? 200 : 255;
        d[0] = d[1] = d[2] = check;
        if (x >= w || y >= h) continue;
        // Dividing by the scale maps back to the source pixel; the clamp keeps rounding from
        // stepping past the last column or row.
        const uint8_t* s = im.Pixel(std::min(im.Width - 1, static_cast<int>(x / scale)),
                                    std::min(im.Height - 1, static_cast<int>(y / scale)));
        // Blends by alpha over the checkerboard, the 127 rounding to nearest: black at alpha 128
        // over 200 gives (0 + 25400 + 127) / 255 = 100.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3] + check * (255 - s[3]) + 127) / 255);
      }
  }
  return sheet;
}

// Copies rows without scaling or blending, so alpha is kept. The caller must pass at least one
// column and non-null images of the stated tile size, as nothing here checks them. With tiles of
// 32 in 8 columns, tile 9 starts at 38,38.
RgbaImage TileSheet(const std::vector<const RgbaImage*>& tiles, int tile, int columns) {
  const int n = static_cast<int>(tiles.size()), rows = (n + columns - 1) / columns;
  RgbaImage sheet(columns * (tile + 4), rows * (tile + 4));
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < tile; ++y)
      std::copy_n(tiles[size_t(i)]->Pixel(0, y), tile * 4,
                  sheet.Pixel((i % columns) * (tile + 4) + 2, (i / columns) * (tile + 4) + 2 + y));
  return sheet;
}

std::string TestDataPath(const std::string& relPath) { return std::string(VELMORA_TEST_DATA) + "/" + relPath; }

}  // namespace vtest
