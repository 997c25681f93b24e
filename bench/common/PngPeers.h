/*
 * Makes a synthetic picture, encodes it to a PNG in memory and decodes PNG files held in memory
 * with two libraries. The sample layout is shared: rows are packed without padding, and 16-bit
 * samples have their high byte first, as PNG stores them, so MakeSamples output goes into WritePng
 * without conversion. The decoders size the caller's buffer themselves, so passing the same one
 * again for pictures of equal size avoids a new allocation.
 */
#pragma once
// PNG peers shared by the benchmarks: a photograph-like picture in a PNG's
// own sample layout, libpng's encoder, and decoding through libpng and
// libspng.
#include <png.h>
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace velbench {

using Bytes = std::vector<uint8_t>;

// A photograph-like picture in the file's sample layout: smooth gradients
// with a little noise.
inline Bytes MakeSamples(int w, int h, int channels, int depth) {
  const size_t bps = size_t(depth / 8);
  Bytes px(size_t(w) * size_t(h) * size_t(channels) * bps);
  // The seed is fixed, so equal arguments give equal samples on every run.
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int n = int(rng() % 7);
      // The noise n (0 to 6) is shared by the first three channels and may wrap past 255: 254 + 6
      // = 260 is stored as 4. The fourth value has no noise and stays between 56 and 255.
      const unsigned v[4] = {unsigned((x * 255 / w + n) & 255), unsigned((y * 255 / h + n) & 255),
                             unsigned(((x + y) / 16 + n) & 255), unsigned(255 - (x * 200 / w))};
      uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) * bps];
      for (int c = 0; c < channels; ++c) {
        if (depth == 8) {
          p[c] = uint8_t(v[c]);
        } else {
          p[2 * c] = uint8_t(v[c]);
          p[2 * c + 1] = uint8_t(rng() & 0xFF);
        }
      }
    }
  return px;
}

// libpng's encoder with its defaults (level 6, adaptive filters) unless
// told otherwise.
inline Bytes WritePng(const Bytes& px, int w, int h, int channels, int depth, bool interlaced, int level = -1,
               int filters = -1) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, [](png_structp p, png_bytep d, png_size_t n) {
    auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
    o->insert(o->end(), d, d + n);
  }, nullptr);
  // A negative argument keeps libpng's default, while 0 is a real setting: no compression, or no
  // filtering.
  if (level >= 0) png_set_compression_level(png, level);
  if (filters >= 0) png_set_filter(png, 0, filters);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t(w) * size_t(channels) * size_t(depth / 8);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<uint8_t*>(px.data()) + size_t(y) * stride;
  // For an Adam7 file libpng makes all seven passes over these rows itself, so it needs the whole
  // picture at once.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng without transformations (or only to blue, green, red order), rows
// into one reused buffer.
inline void LibpngDecodeRows(const Bytes& file, Bytes& out, bool bgr) {
  struct In {
    const Bytes* f;
    size_t pos;
  } in{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &in, [](png_structp p, png_bytep d, png_size_t n) {
    auto* s = static_cast<In*>(png_get_io_ptr(p));
    std::memcpy(d, s->f->data() + s->pos, n);
    s->pos += n;
  });
  png_read_info(png, info);
  if (bgr) png_set_bgr(png);
  // Must precede png_read_update_info, which fixes the row layout that the stride below is read
  // from.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info), h = png_get_image_height(png, info);
  out.resize(stride * h);
  std::vector<png_bytep> rows(h);
  for (size_t y = 0; y < h; ++y) rows[y] = out.data() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

inline void LibpngDecode(const Bytes& file, Bytes& out) { LibpngDecodeRows(file, out, false); }
inline void LibpngDecodeBgr(const Bytes& file, Bytes& out) { LibpngDecodeRows(file, out, true); }

inline void SpngDecode(const Bytes& file, Bytes& out) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  size_t size = 0;
  // The raw format keeps 16-bit samples big-endian, the byte order libpng also delivers when no
  // swap is requested.
  spng_decoded_image_size(ctx, SPNG_FMT_RAW, &size);
  out.resize(size);
  spng_decode_image(ctx, out.data(), size, SPNG_FMT_RAW, 0);
  spng_ctx_free(ctx);
}

}  // namespace velbench
