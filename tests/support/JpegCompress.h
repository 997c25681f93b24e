// libjpeg's own compressor and decompressor in memory, the references the
// tests compare our JPEG files and decoders with.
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

// libjpeg's decode of a JPEG into blue, green, red rows, top row first, at
// 1/Denominator of the size; warnings (a cut file) are left unprinted.
struct JpegPixels {
  int W = 0, H = 0;
  std::vector<uint8_t> Bgr;
};

inline JpegPixels JpegDecompressBGR(const std::vector<uint8_t>& Bytes, unsigned Denominator = 1, bool Fancy = true) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  err.emit_message = [](j_common_ptr, int) {};
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, Bytes.data(), static_cast<unsigned long>(Bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  d.scale_num = 1;
  d.scale_denom = Denominator;
  d.do_fancy_upsampling = Fancy ? TRUE : FALSE;
  jpeg_start_decompress(&d);
  JpegPixels out;
  out.W = int(d.output_width), out.H = int(d.output_height);
  out.Bgr.resize(size_t(out.W) * size_t(out.H) * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out.Bgr[size_t(d.output_scanline) * size_t(out.W) * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

}  // namespace vtest
