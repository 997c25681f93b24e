// TPNGPicture encoding: palette and image data chunks rebuilt from the
// decoded picture, rows filtered and deflated into IDAT chunks.
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "pictures/PngCore.h"
#include "pictures/PngInternal.h"
#include "pictures/pngpicture.h"

using namespace pnginternal;

// Rebuilds the palette data from the display palette just before writing, so whatever the chunk's
// data held earlier is replaced.
void TChunkPLTE::SaveChunk(TStream* Stream) {
  TChunkIHDR* h = Owner()->RequireHeader();
  // A zero count means it was never set, so the bitmap's colour count is used. The cap matches the
  // size of pe.
  if (EntryCount == 0) EntryCount = int32_t(h->BitmapInfo.bmiHeader.biClrUsed);
  if (EntryCount > 256) EntryCount = 256;
  PALETTEENTRY pe[256] = {};
  // Without a display palette the entries stay zero and are written as the inverse table's value
  // for 0.
  if (h->DisplayPalette) GetPaletteEntries(h->DisplayPalette, 0, UINT(EntryCount), pe);
  ResizeData(EntryCount * 3);
  // The inverse table is applied to each channel on the way out, the counterpart of the GammaTable
  // lookup used for display.
  const uint8_t* inv = Owner()->InverseGammaTable;
  for (int32_t i = 0; i < EntryCount; ++i) {
    Data()[3 * i] = inv[pe[i].peRed];
    Data()[3 * i + 1] = inv[pe[i].peGreen];
    Data()[3 * i + 2] = inv[pe[i].peBlue];
  }
  WriteChunk(Stream);
}

namespace pngpicture_encode {

// Deflate output cut into IDAT chunks of IdatChunkLimit bytes.
class IdatWriter {
 public:
  // The zeroed z_stream makes zlib use its own allocator. The output buffer is exactly one chunk
  // long, so a full buffer is a full IDAT chunk.
  IdatWriter(TStream* stream, int level, int32_t limit) : stream_(stream), out_(size_t(limit)) {
    const int rc = deflateInit(&z_, level);
    if (rc != Z_OK) Failed(rc);
    z_.next_out = out_.data();
    z_.avail_out = uInt(out_.size());
  }
  ~IdatWriter() { deflateEnd(&z_); }

  void Bytes(const uint8_t* data, size_t count) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = uInt(count);
    // One call may stop because the output is full while input remains, so the loop runs until all
    // input is taken. Flushing a full buffer at once also ensures that the next deflate call has
    // room to write.
    while (z_.avail_in > 0) {
      const int rc = deflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK) Failed(rc);
      if (z_.avail_out == 0) Flush(out_.size());
    }
  }
  // Drains what zlib still holds, writing a chunk whenever the buffer fills, then writes the
  // remainder. Without this call the stream would lack its end and checksum.
  void Finish() {
    for (;;) {
      const int rc = deflate(&z_, Z_FINISH);
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR only when the output buffer is full; anything else
      // would end the stream short or loop for ever.
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_out == 0)) Failed(rc);
      if (z_.avail_out == 0) Flush(out_.size());
    }
    Flush(out_.size() - z_.avail_out);
  }

 private:
  // A deflate failure ends the image data: nothing short or broken is written
  // as if it were whole.
  [[noreturn]] static void Failed(int rc) {
    if (rc == Z_MEM_ERROR) throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
    throw EPNGZLIBError(std::string(pngmsg::EPNGZLIBCompressText) + ZlibDescription(rc));
  }
  // Writes the collected bytes as one chunk and rewinds the buffer for reuse.
  void Flush(size_t count) {
    WriteChunkBytes(stream_, "IDAT", out_.data(), uint32_t(count));
    z_.next_out = out_.data();
    z_.avail_out = uInt(out_.size());
  }
  TStream* stream_;
  std::vector<uint8_t> out_;
  z_stream z_{};
};

// The whole image's filtered rows deflated at once by libdeflate (at the same
// level, about twice as fast as zlib's and a smaller file), cut into IDAT
// chunks of IdatChunkLimit bytes. Pictures too large to hold twice use the
// streaming writer above.
class WholeIdatWriter {
 public:
  // 256 MiB of filtered rows; SaveChunk switches to the streaming writer above this size.
  static constexpr size_t kMaxRaw = size_t(256) << 20;

  WholeIdatWriter(TStream* stream, int level, int32_t limit, size_t rawSize)
      : stream_(stream), level_(level), limit_(size_t(limit)) {
    // libdeflate's level range differs from zlib's, so levels outside 0 to 9 are refused here and
    // reported with zlib's stream error text.
    if (level < 0 || level > 9) throw EPNGZLIBError(std::string(pngmsg::EPNGZLIBCompressText) + ZlibDescription(Z_STREAM_ERROR));
    raw_.reserve(rawSize);
  }

  // Only gathers the bytes; nothing reaches the stream until Finish.
  void Bytes(const uint8_t* data, size_t count) { raw_.insert(raw_.end(), data, data + count); }

  void Finish() {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level_);
    if (!c) throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
    std::vector<uint8_t> out;
    size_t n = 0;
    try {
      // The bound covers the worst case for this input size, so the compressor cannot run out of
      // room and a result of 0 means failure.
      out.resize(libdeflate_zlib_compress_bound(c, raw_.size()));
      n = libdeflate_zlib_compress(c, raw_.data(), raw_.size(), out.data(), out.size());
    } catch (const std::bad_alloc&) {
      // The compressor is a plain C handle with no destructor, so it must be freed on this path
      // too.
      libdeflate_free_compressor(c);
      throw EPNGOutMemory(pngmsg::EPNGOutMemoryText);
    }
    libdeflate_free_compressor(c);
    if (n == 0) throw EPNGZLIBError(std::string(pngmsg::EPNGZLIBCompressText) + ZlibDescription(Z_BUF_ERROR));
    // With a limit of 8192, 20000 compressed bytes become chunks of 8192, 8192 and 3616 bytes.
    for (size_t at = 0; at < n; at += limit_)
      WriteChunkBytes(stream_, "IDAT", out.data() + at, uint32_t(std::min(limit_, n - at)));
  }

 private:
  TStream* stream_;
  int level_;
  size_t limit_;
  std::vector<uint8_t> raw_;
};

// Builds raw PNG rows from the display bitmap and the planes.
class RowBuilder {
 public:
  RowBuilder(TPNGPicture* image, TChunkIHDR* h) : img_(image), h_(h) {}

  // Writes count pixels of picture row y into out, starting at firstCol and taking every step-th
  // column. A full row uses 0 and 1; the Adam7 passes use their own start and step. The filter
  // type byte is not included.
  void Build(uint8_t* out, uint32_t y, uint32_t firstCol, uint32_t step, uint32_t count) {
    // The image and low-byte plane are bottom-up and need the flipped row, while the alpha plane
    // is top-down and uses y directly.
    const uint32_t flip = h_->Height - 1 - y;
    const uint8_t* dib = h_->ImageData + size_t(flip) * size_t(h_->RowStride);
    const uint8_t* low =
        h_->LowBytePlane.empty() ? nullptr : h_->LowBytePlane.data() + size_t(flip) * size_t(h_->RowStride);
    const uint8_t* alpha = h_->AlphaPlane.empty() ? nullptr : h_->AlphaPlane.data() + size_t(y) * h_->Width;
    const uint8_t* inv = img_->InverseGammaTable;
    const uint8_t depth = h_->BitDepth;
    // Missing planes get defaults: low bytes read as 0 and alpha as opaque.
    auto lowAt = [low](size_t i) -> uint8_t { return low ? low[i] : 0; };
    auto alphaAt = [alpha](size_t i) -> uint8_t { return alpha ? alpha[i] : 255; };
    switch (h_->ColorType) {
      case 0:
      case 3:
        // PNG samples are big-endian, so the display byte goes first as the high half, followed by
        // the byte from the low plane.
        if (depth == 16) {
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            out[2 * i] = dib[x];
            out[2 * i + 1] = lowAt(x);
          }
        } else if (step == 1 && firstCol == 0) {
          // A whole row is already packed in the bitmap, so it is copied in one go, without the
          // padding at the end of the stride.
          std::memcpy(out, dib, size_t(pngcore::BytesForPixels(count, h_->ColorType, depth)));
        } else {
          // The packed depths OR their pixels into the output, so bits left from the previous row
          // must be cleared first.
          std::memset(out, 0, size_t(pngcore::BytesForPixels(count, h_->ColorType, depth)));
          // Pixels are unpacked by the bitmap's own index width but packed again by the header's
          // depth.
          const unsigned bits = h_->BitmapInfo.bmiHeader.biBitCount;
          for (uint32_t i = 0; i < count; ++i) {
            uint32_t x = firstCol + i * step;
            unsigned v;
            if (bits == 8) v = dib[x];
            else if (bits == 4) v = (x & 1) ? (dib[x >> 1] & 0x0F) : (dib[x >> 1] >> 4);
            else v = (dib[x >> 3] >> (7 - (x & 7))) & 1;
            if (depth == 8) out[i] = uint8_t(v);
            else if (depth == 4) out[i >> 1] = uint8_t(out[i >> 1] | ((i & 1) ? v : (v << 4)));
            else out[i >> 3] = uint8_t(out[i >> 3] | (v << (7 - (i & 7))));
          }
        }
        break;
      case 2:
        for (uint32_t i = 0; i < count; ++i) {
          // The bitmap holds blue, green, red and PNG wants red, green, blue, so offsets 2, 1, 0
          // are read in turn.
          size_t x3 = 3 * size_t(firstCol + i * step);
          if (depth == 8) {
            out[3 * i] = inv[dib[x3 + 2]];
            out[3 * i + 1] = inv[dib[x3 + 1]];
            out[3 * i + 2] = inv[dib[x3]];
          } else {
            uint8_t* o = out + 6 * size_t(i);
            o[0] = inv[dib[x3 + 2]];
            o[1] = inv[lowAt(x3 + 2)];
            o[2] = inv[dib[x3 + 1]];
            o[3] = inv[lowAt(x3 + 1)];
            o[4] = inv[dib[x3]];
            o[5] = inv[lowAt(x3)];
          }
        }
        break;
      case 4:
        for (uint32_t i = 0; i < count; ++i) {
          uint32_t x = firstCol + i * step;
          // Grey is written as stored, with no inverse gamma, in line with GetPixel, which returns
          // this type without the gamma table.
          if (depth == 8) {
            out[2 * i] = dib[x];
            out[2 * i + 1] = alphaAt(x);
          } else {
            // Alpha keeps only its high byte; repeating it keeps opaque
            // pixels opaque (255 becomes 65535).
            out[4 * i] = dib[x];
            out[4 * i + 1] = lowAt(x);
            out[4 * i + 2] = alphaAt(x);
            out[4 * i + 3] = alphaAt(x);
          }
        }
        break;
      case 6:
        for (uint32_t i = 0; i < count; ++i) {
          uint32_t x = firstCol + i * step;
          size_t x3 = 3 * size_t(x);
          if (depth == 8) {
            uint8_t* o = out + 4 * size_t(i);
            o[0] = inv[dib[x3 + 2]];
            o[1] = inv[dib[x3 + 1]];
            o[2] = inv[dib[x3]];
            o[3] = alphaAt(x);
          } else {
            // Eight bytes a pixel: three colour samples as high and low byte, then the alpha byte
            // twice.
            uint8_t* o = out + 8 * size_t(i);
            o[0] = inv[dib[x3 + 2]];
            o[1] = inv[lowAt(x3 + 2)];
            o[2] = inv[dib[x3 + 1]];
            o[3] = inv[lowAt(x3 + 1)];
            o[4] = inv[dib[x3]];
            o[5] = inv[lowAt(x3)];
            o[6] = alphaAt(x);
            o[7] = alphaAt(x);
          }
        }
        break;
      default:
        break;
    }
  }

 private:
  TPNGPicture* img_;
  TChunkIHDR* h_;
};

// Estimates how well a row will deflate by counting bytes equal to one of the two before them;
// higher is better. The bytes 5 5 5 7 5 score 2, for the third and the last. Rows under three
// bytes have nothing to compare and score 0.
int Score(const uint8_t* row, size_t len) {
  if (len < 3) return 0;
  int score = 0;
  for (size_t j = 2; j < len; ++j)
    if (row[j] == row[j - 1] || row[j] == row[j - 2]) ++score;
  return score;
}

// Filters one row: computes the offered filters, makes the raw row the new
// prior row, and returns the chosen type and bytes.
class FilterChooser {
 public:
  // Bit f of choice offers PNG filter type f, so only the low five bits count. Buffers are made
  // just for the offered types 1 to 4; type 0 needs none.
  FilterChooser(uint8_t choice, size_t maxLen) : choice_(choice & 0x1F), prior_(maxLen, 0) {
    for (int f = 1; f <= 4; ++f)
      if (choice_ & (1 << f)) filtered_[f].assign(maxLen, 0);
  }
  // PNG filters the first row of each interlace pass against an all-zero row, so this must run
  // before every pass.
  void ResetPrior(size_t len) { std::memset(prior_.data(), 0, len); }

  // The returned pointer refers to this object's own buffers and holds only until the next call.
  // The distance dist is how far back the filters look for the left neighbour.
  const uint8_t* Choose(const uint8_t* raw, size_t len, size_t dist, uint8_t& type) {
    for (int f = 1; f <= 4; ++f)
      if (choice_ & (1 << f)) pngcore::FilterRow(uint8_t(f), raw, prior_.data(), filtered_[f].data(), len, dist);
    // Has to come after filtering, which still needs the previous row. From here on prior_ also
    // serves as the unfiltered output for type 0.
    std::memcpy(prior_.data(), raw, len);
    type = 0;
    if (choice_ == 0 || choice_ == 1) return prior_.data();
    // Clearing the lowest set bit leaves 0 when only one filter is offered: 4 & 3 is 0, while 6 &
    // 5 is 4. A single choice is used without scoring.
    const bool single = (choice_ & (choice_ - 1)) == 0;
    int bestScore = 0;
    for (int f = 0; f <= 4; ++f) {
      if (!(choice_ & (1 << f))) continue;
      const uint8_t* row = f == 0 ? prior_.data() : filtered_[f].data();
      if (single) {
        type = uint8_t(f);
        return row;
      }
      int s = Score(row, len);
      // The strict comparison gives ties to the lower type, and if no row scores above 0 the raw
      // row is sent as type 0.
      if (s > bestScore) {
        bestScore = s;
        type = uint8_t(f);
      }
    }
    return type == 0 ? prior_.data() : filtered_[type].data();
  }

 private:
  uint8_t choice_;
  std::vector<uint8_t> prior_;
  std::vector<uint8_t> filtered_[5];
};

}  // namespace pngpicture_encode

using namespace pngpicture_encode;

// Encodes the picture straight to the stream: each row is built, filtered and passed to one of two
// writers, which emit the IDAT chunks themselves. With no image data nothing is written.
void TChunkIDAT::SaveChunk(TStream* Stream) {
  TPNGPicture* img = Owner();
  TChunkIHDR* h = img->RequireHeader();
  if (!h->ImageData) return;
  int64_t rowBytes = 0, dist = 0;
  img->RowGeometry(rowBytes, dist);
  const size_t rawSize =
      pngcore::FilteredImageBytes(h->Width, h->Height, h->ColorType, h->BitDepth, img->InterlaceKind != 0);
  std::unique_ptr<WholeIdatWriter> whole;
  std::unique_ptr<IdatWriter> streaming;
  // Collecting the whole image costs memory for the raw rows and the compressed result together,
  // so it is limited to sizes up to kMaxRaw.
  if (rawSize <= WholeIdatWriter::kMaxRaw)
    whole = std::make_unique<WholeIdatWriter>(Stream, img->DeflateLevel, img->IdatChunkLimit(), rawSize);
  else
    streaming = std::make_unique<IdatWriter>(Stream, img->DeflateLevel, img->IdatChunkLimit());
  std::vector<uint8_t> raw(size_t(rowBytes) + 1, 0);
  FilterChooser chooser(img->FilterChoice, size_t(rowBytes) + 1);
  RowBuilder builder(img, h);

  // PNG puts the filter type byte in front of every row, so it is sent first.
  auto emit = [&](size_t len) {
    uint8_t type = 0;
    const uint8_t* row = chooser.Choose(raw.data(), len, size_t(dist), type);
    if (whole) {
      whole->Bytes(&type, 1);
      whole->Bytes(row, len);
    } else {
      streaming->Bytes(&type, 1);
      streaming->Bytes(row, len);
    }
  };

  if (img->InterlaceKind == 0) {
    for (uint32_t y = 0; y < h->Height; ++y) {
      builder.Build(raw.data(), y, 0, 1, h->Width);
      emit(size_t(rowBytes));
    }
  } else {
    for (const pngcore::Adam7Pass& p : pngcore::kAdam7) {
      // Narrow pictures have no pixels in some passes, and such passes add nothing to the stream,
      // not even filter bytes.
      if (h->Width <= uint32_t(p.colStart)) continue;
      // Rounds up the number of columns in the pass: width 10 with start 0 and step 4 gives 13 / 4
      // = 3, for columns 0, 4 and 8.
      const uint32_t cols = (h->Width + p.colStep - p.colStart - 1) / p.colStep;
      const size_t len = size_t(pngcore::BytesForPixels(cols, h->ColorType, h->BitDepth));
      if (len == 0) continue;
      chooser.ResetPrior(len);
      for (uint32_t y = uint32_t(p.rowStart); y < h->Height; y += uint32_t(p.rowStep)) {
        builder.Build(raw.data(), y, uint32_t(p.colStart), uint32_t(p.colStep), cols);
        emit(len);
      }
    }
  }
  // Required for both writers: the whole-image one compresses and writes only here, and the
  // streaming one still holds its tail.
  if (whole) whole->Finish();
  else streaming->Finish();
}
