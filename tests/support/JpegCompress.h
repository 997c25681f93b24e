// libjpeg's own compressor into memory, the reference the tests compare our
// JPEG files and decoders with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace vtest {

// W x H pixels of Components samples in the colour space In, Settings applied
// after the defaults, Row giving each row from the top.
inline std::vector<uint8_t> JpegCompress(int W, int H, int Components, J_COLOR_SPACE In,
                                         const std::function<void(jpeg_compress_struct&)>& Settings,
                                         const std::function<JSAMPROW(int)>& Row) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(W);
  c.image_height = JDIMENSION(H);
  c.input_components = Components;
  c.in_color_space = In;
  jpeg_set_defaults(&c);
  Settings(c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < H; y++) {
    JSAMPROW row = Row(y);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace vtest
