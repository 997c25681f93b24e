// The frame reader of a video stream: uncompressed and RLE frames decoded
// here, other formats through the FFmpeg decoder named by their
// four-character code; every frame handed back as a packed bottom-up DIB.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/winapi/Vfw.h"
#include "platform/winapi/VfwInternal.h"
#include "platform/winapi/VfwRows.h"

namespace vfwframes_cpp {

using vfw::EAviFormat;
using vfw::TAviChunk;

// Frames larger than this are not believed (a lying header).
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 28;
// Bound on either side, applied to the stream header in Prepare and again to the size the decoder
// reports in ToBottomUpBgr.
constexpr int32_t kMaxSide = 65535;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

enum class TKind { Raw, Rle, Codec };

// Bytes of a row rounded up to whole 32-bit words, as a DIB needs. Five pixels at 24 bits are 120
// bits: (120 + 31) / 32 = 4 words, so 16 bytes of which 15 hold pixels.
size_t RowBytes(int32_t Width, int32_t BitCount) { return ((size_t(Width) * size_t(BitCount) + 31) / 32) * 4; }

}  // namespace vfwframes_cpp

// State of one reader, kept between calls. The destructor frees the FFmpeg objects only; the
// references on the stream and file are counted in AVIStreamGetFrameOpen and given up through
// AVIStreamGetFrameClose.
struct IGetFrame {
  IAVIStream* Stream = nullptr;
  vfwframes_cpp::TKind Kind = vfwframes_cpp::TKind::Raw;
  int32_t Width = 0;
  int32_t Height = 0;
  // Set when the header's height is negative; Height itself holds the absolute value.
  bool TopDown = false;
  int32_t BitCount = 0;
  bool BitFields = false;
  uint32_t Masks[3] = {0, 0, 0};
  std::vector<RGBQUAD> Palette;  // the stream format's colour table
  std::vector<uint8_t> Dib;
  // Bytes of Dib in use for the current frame. Dib only grows, so its own size may be larger; 0
  // after a failed request.
  size_t DibSize = 0;
  std::string Error;
  std::vector<uint8_t> Chunk;
  // Scratch rows of the scaler for frames it cannot write in place.
  std::vector<uint8_t> Rows;
  // The caller's place for the rows of codec frames.
  AVIFRAMEROWS RowsProc = nullptr;
  void* RowsUser = nullptr;
  // RLE: the rows as the last decoded frame left them.
  std::vector<uint8_t> RleRows;
  // Index of the frame RleRows shows, or -1 when the rows can't be built upon.
  int64_t RleFrame = -1;
  // Codec.
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  SwsContext* Scaler = nullptr;
  bool IntraOnly = false;

  // Also runs for a reader whose Prepare gave up half-way; these calls accept pointers that are
  // still null.
  ~IGetFrame() {
    sws_freeContext(Scaler);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
  }
};

namespace vfwframes_cpp {

void ReadChunk(IGetFrame& R, const TAviChunk& C, size_t Count) {
  const uint64_t size = R.Stream->File->Source->Size();
  // Compared by subtraction so that a huge offset plus Count can't wrap around. The check comes
  // before the resize, so a false length allocates nothing.
  if (C.Offset > size || size - C.Offset < Count) throw EAviFormat("a frame's data lies past the end of the file");
  R.Chunk.resize(Count + AV_INPUT_BUFFER_PADDING_SIZE);
  R.Stream->File->Source->Read(C.Offset, R.Chunk.data(), Count);
  // FFmpeg's decoders may read a little past the end of their input and expect zeroed padding
  // there.
  std::memset(R.Chunk.data() + Count, 0, AV_INPUT_BUFFER_PADDING_SIZE);
}

// Lays out the DIB: header, colour table or masks, rows; returns the rows.
// With HeaderOnly the rows lie elsewhere and the DIB ends after its header.
uint8_t* StartDib(IGetFrame& R, int32_t Width, int32_t Height, int32_t BitCount, const std::vector<RGBQUAD>* Colours,
                  bool HeaderOnly = false) {
  const size_t row = RowBytes(Width, BitCount);
  const size_t image = row * size_t(Height);
  if (image > kMaxImageBytes) throw EAviFormat("a frame larger than 256 MiB");
  const bool masks = R.Kind == TKind::Raw && R.BitFields;
  // An 8-bit frame has 256 * 4 = 1024 bytes here, so its rows start at 40 + 1024 = 1064; masks
  // take three 4-byte values.
  const size_t table = Colours ? Colours->size() * 4 : masks ? 12 : 0;
  R.DibSize = 40 + table + (HeaderOnly ? 0 : image);
  // Growing may move the buffer, so pointers into an earlier DIB don't outlive this call.
  if (R.Dib.size() < R.DibSize) R.Dib.resize(R.DibSize);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = Width;
  h.biHeight = Height;
  h.biPlanes = 1;
  h.biBitCount = WORD(BitCount);
  h.biCompression = masks ? BI_BITFIELDS : BI_RGB;
  // The full image size is given even with HeaderOnly, although the buffer then holds no rows.
  h.biSizeImage = DWORD(image);
  h.biClrUsed = Colours ? DWORD(Colours->size()) : 0;
  std::memcpy(R.Dib.data(), &h, 40);
  if (Colours) std::memcpy(R.Dib.data() + 40, Colours->data(), table);
  else if (masks) std::memcpy(R.Dib.data() + 40, R.Masks, 12);
  return R.Dib.data() + 40 + table;
}

// The colour table in effect at frame Frame: the format's, changed by the
// palette-change chunks that come before that frame.
std::vector<RGBQUAD> PaletteAt(IGetFrame& R, uint32_t Frame) {
  // Built anew from the format's table on each call, so going back to an earlier frame doesn't
  // keep later changes.
  std::vector<RGBQUAD> pal = R.Palette;
  for (const vfw::TAviPaletteChange& pc : R.Stream->Data.PaletteChanges) {
    // Stopping at the first later change relies on the list being in frame order. A change whose
    // BeforeFrame equals Frame is applied.
    if (pc.BeforeFrame > Frame) break;
    if (pc.Chunk.Size < 4) throw EAviFormat("a palette change shorter than its header");
    uint8_t h[4];
    R.Stream->File->Source->Read(pc.Chunk.Offset, h, 4);
    const uint32_t first = h[0];
    // The count is a single byte, so 0 stands for 256.
    const uint32_t count = h[1] == 0 ? 256 : h[1];
    // With 16 colours, a count byte of 0 means 256 entries and is refused; so is 10 entries from
    // 250 on in a table of 256.
    if (first + count > pal.size()) throw EAviFormat("a palette change past the colour table");
    if (pc.Chunk.Size < 4 + 4 * count) throw EAviFormat("a palette change shorter than its entries");
    uint8_t e[1024];
    R.Stream->File->Source->Read(pc.Chunk.Offset + 4, e, 4 * count);
    // File entries are red, green, blue, flags, while RGBQUAD starts with blue, hence the swapped
    // indices.
    for (uint32_t i = 0; i < count; ++i) pal[first + i] = RGBQUAD{e[4 * i + 2], e[4 * i + 1], e[4 * i], 0};
  }
  return pal;
}

// Tells whether decoding can start at a frame. Without flags from an index only frame 0 counts, so
// inter-coded streams are then decoded from the beginning.
bool IsKey(const IGetFrame& R, size_t I) {
  const auto& S = R.Stream->Data;
  if (R.Kind == TKind::Raw || R.IntraOnly) return true;
  return S.KeysKnown ? S.Frames[I].Key : I == 0;
}

// The frame whose data a frame shows: itself, or for an empty chunk the last
// frame before it with data.
size_t FrameWithData(const IGetFrame& R, size_t I) {
  const auto& F = R.Stream->Data.Frames;
  // With chunk sizes 500, 0, 0, a request for frame 2 goes back to frame 0.
  while (F[I].Size == 0) {
    if (I == 0) throw EAviFormat("no frame with data at or before this one");
    --I;
  }
  const uint64_t size = R.Stream->File->Source->Size();
  if (F[I].Offset > size || size - F[I].Offset < F[I].Size) throw EAviFormat("a frame's data lies past the end of the file");
  return I;
}

// The key frame from which decoding reaches frame I.
size_t KeyBefore(const IGetFrame& R, size_t I) {
  // An empty chunk flagged as key is passed over, since it has nothing to decode. The walk ends at
  // frame 0 even if that is not flagged.
  const auto& F = R.Stream->Data.Frames;
  while (I > 0 && !(IsKey(R, I) && F[I].Size > 0)) --I;
  return I;
}

void DecodeRaw(IGetFrame& R, size_t Requested, size_t I) {
  const TAviChunk& c = R.Stream->Data.Frames[I];
  const size_t row = RowBytes(R.Width, R.BitCount);
  const size_t tight = (size_t(R.Width) * size_t(R.BitCount) + 7) / 8;
  // Rows padded to 4 bytes, as a DIB; some writers store them unpadded.
  size_t stride = row;
  // The layout is told by the chunk's size alone. For 5 x 2 pixels at 24 bits, 32 bytes or more
  // mean padded rows of 16, 30 or 31 mean rows of 15, and fewer are an error.
  if (uint64_t(c.Size) < uint64_t(row) * uint64_t(R.Height)) {
    if (uint64_t(c.Size) < uint64_t(tight) * uint64_t(R.Height))
      throw EAviFormat("a frame's data is shorter than its rows");
    stride = tight;
  }
  const std::vector<RGBQUAD> pal = R.BitCount <= 8 ? PaletteAt(R, uint32_t(Requested)) : std::vector<RGBQUAD>();
  uint8_t* bits = StartDib(R, R.Width, R.Height, R.BitCount, R.BitCount <= 8 ? &pal : nullptr);
  if (stride == row && !R.TopDown) {
    // Already the DIB's rows: read straight into it.
    R.Stream->File->Source->Read(c.Offset, bits, row * size_t(R.Height));
    return;
  }
  ReadChunk(R, c, stride * size_t(R.Height));
  for (int32_t y = 0; y < R.Height; ++y) {
    // The DIB's first row is the bottom one, which a top-down frame stores last.
    const int32_t src = R.TopDown ? R.Height - 1 - y : y;
    uint8_t* d = bits + row * size_t(y);
    std::memcpy(d, R.Chunk.data() + stride * size_t(src), tight);
    // The buffer is reused between frames, so the padding is cleared of old bytes.
    std::memset(d + tight, 0, row - tight);
  }
}

// Run-length data onto the rows of the previous frame: runs, absolute runs,
// end of line, end of picture and deltas; pixels outside the picture are
// dropped and data that ends early ends the frame.
void ApplyRle(IGetFrame& R, const uint8_t* P, size_t N) {
  const bool four = R.BitCount == 4;
  const size_t row = RowBytes(R.Width, R.BitCount);
  // Position of the next pixel; y counts from the bottom row up, the order of RleRows. Both may
  // run past the picture.
  int64_t x = 0, y = 0;
  // Writes one pixel and steps right. x advances for dropped pixels too, so a line that is too
  // long never wraps into the next.
  auto put = [&](uint8_t v) {
    if (x < R.Width && y < R.Height) {
      uint8_t* d = R.RleRows.data() + row * size_t(y);
      if (four) {
        // Two pixels share a byte, the even x in the high half; the neighbour's half is kept.
        uint8_t& b = d[x >> 1];
        b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | (v << 4));
      } else {
        d[x] = v;
      }
    }
    ++x;
  };
  size_t i = 0;
  while (i + 1 < N && y < R.Height) {
    const uint8_t count = P[i], value = P[i + 1];
    i += 2;
    if (count > 0) {
      // The test on x keeps the length below positive. With a width of 10, x at 8 and a run of 5,
      // two bytes are filled and x becomes 13; beyond the edge, the loop of put calls only moves
      // x.
      if (!four && y < R.Height && x < R.Width) {
        // A run of 8-bit pixels: filled at once up to the right edge.
        std::memset(R.RleRows.data() + row * size_t(y) + size_t(x), value, size_t(std::min<int64_t>(count, R.Width - x)));
        x += count;
        continue;
      }
      // A 4-bit run alternates the two halves of its value, the high one first: count 3 with 0x5A
      // gives 5, A, 5.
      for (uint32_t k = 0; k < count; ++k) put(four ? uint8_t((k & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (i + 1 >= N) return;
      // Skipped pixels keep what the previous frame left there, which is how a frame stores only
      // its changes.
      x += P[i];
      y += P[i + 1];
      i += 2;
    } else {
      // Absolute runs are padded to an even number of bytes: five 4-bit pixels take (5 + 1) / 2 =
      // 3 bytes, and i moves on by 4.
      const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
      // A run cut off by the end of the data is dropped whole.
      if (i + bytes > N) return;
      if (!four && y < R.Height && x < R.Width) {
        std::memcpy(R.RleRows.data() + row * size_t(y) + size_t(x), P + i, size_t(std::min<int64_t>(value, R.Width - x)));
        x += value;
        i += bytes + (bytes & 1);
        continue;
      }
      for (uint32_t k = 0; k < value; ++k)
        put(four ? uint8_t((k & 1) ? P[i + k / 2] & 0x0F : P[i + k / 2] >> 4) : P[i + k]);
      i += bytes + (bytes & 1);
    }
  }
}

void DecodeRle(IGetFrame& R, size_t Requested, size_t I) {
  const auto& F = R.Stream->Data.Frames;
  const size_t row = RowBytes(R.Width, R.BitCount);
  const size_t key = KeyBefore(R, I);
  size_t from = key;
  // Carry on from the frame decoded last when no key frame lies between.
  if (R.RleFrame >= int64_t(key) && R.RleFrame <= int64_t(I)) {
    from = size_t(R.RleFrame) + 1;
  } else {
    const uint64_t image = uint64_t(row) * uint64_t(R.Height);
    if (image > kMaxImageBytes) throw EAviFormat("a frame larger than 256 MiB");
    R.RleRows.assign(size_t(image), 0);
    R.RleFrame = -1;
  }
  // Empty chunks change no pixels but still advance RleFrame.
  for (size_t f = from; f <= I; ++f) {
    if (F[f].Size > 0) {
      ReadChunk(R, F[f], F[f].Size);
      ApplyRle(R, R.Chunk.data(), F[f].Size);
    }
    R.RleFrame = int64_t(f);
  }
  const std::vector<RGBQUAD> pal = PaletteAt(R, uint32_t(Requested));
  uint8_t* bits = StartDib(R, R.Width, R.Height, R.BitCount, &pal);
  // Exactly the image size StartDib has just reserved, as both come from the same width, height
  // and bit count.
  std::memcpy(bits, R.RleRows.data(), R.RleRows.size());
}

// Goes by the size and pixel format of the decoded frame, not by the stream header, so the DIB may
// differ in size from what the format announced.
void ToBottomUpBgr(IGetFrame& R) {
  AVFrame* f = R.Frame;
  if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide)
    throw EAviFormat("the decoder gave a frame of no usable size");
  AVPixelFormat fmt = AVPixelFormat(f->format);
  bool full = f->color_range == AVCOL_RANGE_JPEG;
  // The YUVJ formats have the same plane layout as their plain counterparts but imply full-range
  // values; the range is carried in full instead and passed to the scaler below.
  switch (fmt) {
    case AV_PIX_FMT_YUVJ420P: fmt = AV_PIX_FMT_YUV420P, full = true; break;
    case AV_PIX_FMT_YUVJ422P: fmt = AV_PIX_FMT_YUV422P, full = true; break;
    case AV_PIX_FMT_YUVJ444P: fmt = AV_PIX_FMT_YUV444P, full = true; break;
    case AV_PIX_FMT_YUVJ440P: fmt = AV_PIX_FMT_YUV440P, full = true; break;
    case AV_PIX_FMT_YUVJ411P: fmt = AV_PIX_FMT_YUV411P, full = true; break;
    default: break;
  }
  // Reuses the context while size and format stay the same and replaces it otherwise, so the
  // colour settings are applied again after every call.
  R.Scaler = sws_getCachedContext(R.Scaler, f->width, f->height, fmt, f->width, f->height, AV_PIX_FMT_BGR24,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!R.Scaler) throw EAviFormat("no conversion from the decoder's pixel format to 24 bits");
  const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_RGB ? SWS_CS_DEFAULT
                                                                                            : int(f->colorspace);
  int* inv = nullptr;
  int* table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  // Only the source's matrix and range are changed; the other settings go back as they were read.
  // If the conversion has no such settings, it runs without them.
  if (sws_getColorspaceDetails(R.Scaler, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >= 0)
    sws_setColorspaceDetails(R.Scaler, sws_getCoefficients(space), full ? 1 : 0, table, dstRange, brightness, contrast,
                             saturation);
  // The caller's memory must hold Height rows of the padded length, 16 bytes each for a width of
  // 5. A null return puts the rows into the DIB as usual.
  uint8_t* bits = R.RowsProc ? R.RowsProc(R.RowsUser, f->width, f->height) : nullptr;
  if (bits) StartDib(R, f->width, f->height, 24, nullptr, true);
  else bits = StartDib(R, f->width, f->height, 24, nullptr);
  vfwrows::ScaleToBottomUpBgr(R.Scaler, f, f->width, f->height, bits, int32_t(RowBytes(f->width, 24)), R.Rows);
}

// Each request starts over at the key frame and counts the pictures that come out, because a
// decoder may return a picture only after it has been fed later chunks.
void DecodeCodec(IGetFrame& R, size_t I) {
  const auto& F = R.Stream->Data.Frames;
  const size_t key = KeyBefore(R, I);
  size_t wanted = 0;
  for (size_t f = key; f <= I; ++f) wanted += F[f].Size > 0;
  // Drops pictures left from the previous request and ends the draining state, in which the
  // decoder would accept no more data.
  avcodec_flush_buffers(R.Codec);
  size_t got = 0;
  // Takes out finished pictures and discards those before the wanted one. True leaves the wanted
  // picture in R.Frame; false means the decoder needs more input or is drained.
  auto receive = [&]() {
    for (;;) {
      const int r = avcodec_receive_frame(R.Codec, R.Frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return false;
      if (r < 0) throw EAviFormat("the decoder failed on a frame");
      if (++got == wanted) return true;
      av_frame_unref(R.Frame);
    }
  };
  bool done = false;
  for (size_t f = key; f < F.size() && !done; ++f) {
    if (F[f].Size == 0) continue;
    ReadChunk(R, F[f], F[f].Size);
    av_packet_unref(R.Packet);
    // The packet only borrows the chunk buffer; having no reference-counted buffer of its own, its
    // data is copied by the decoder if it must outlast the call.
    R.Packet->data = R.Chunk.data();
    R.Packet->size = int(F[f].Size);
    R.Packet->flags = IsKey(R, f) ? AV_PKT_FLAG_KEY : 0;
    int r = avcodec_send_packet(R.Codec, R.Packet);
    // The decoder takes no input until its output is collected, so the same packet is offered
    // again after each round of receive.
    while (r == AVERROR(EAGAIN)) {
      if ((done = receive())) break;
      r = avcodec_send_packet(R.Codec, R.Packet);
    }
    if (done) break;
    // A chunk rejected as invalid data doesn't end the request; decoding goes on with the next
    // one.
    if (r < 0 && r != AVERROR_INVALIDDATA) throw EAviFormat("the decoder refused a frame");
    done = receive();
  }
  if (!done) {
    // A null packet marks the end of the stream and makes the decoder give out the pictures it
    // still holds.
    avcodec_send_packet(R.Codec, nullptr);
    done = receive();
  }
  if (!done) throw EAviFormat("the decoder gave no picture for this frame");
  ToBottomUpBgr(R);
  av_frame_unref(R.Frame);
}

// A false return may leave some objects allocated; they belong to the reader, whose destructor
// frees them.
bool OpenCodec(IGetFrame& R, DWORD Compression) {
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  const auto& I = R.Stream->Data.Info;
  AVCodecID id = av_codec_get_id(tags, Compression);
  // The handler code names the format when the format's own code does not
  // (a handler of 0 names nothing).
  if (id == AV_CODEC_ID_NONE && I.fccHandler != 0) id = av_codec_get_id(tags, I.fccHandler);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!codec) return false;
  R.Codec = avcodec_alloc_context3(codec);
  R.Packet = av_packet_alloc();
  R.Frame = av_frame_alloc();
  if (!R.Codec || !R.Packet || !R.Frame) return false;
  R.Codec->codec_tag = Compression;
  R.Codec->width = R.Width;
  R.Codec->height = R.Height;
  R.Codec->bits_per_coded_sample = R.BitCount;
  // Frame threading would delay the output by further frames, and each request would have to feed
  // that many more chunks.
  R.Codec->thread_count = 1;
  // Codec frames come out at 24 bits: a size past the frame limit, in the
  // format or in the data, is not believed (the decoder refuses to open for
  // it, or to decode such a frame, before it allocates).
  R.Codec->max_pixels = kMaxImageBytes / 3;
  const auto& fmt = R.Stream->Data.Format;
  const uint32_t headerSize = U32(fmt.data());
  // What follows the header is the codec's own setup data: a format of 62 bytes with a 40-byte
  // header leaves 22. It has to come from FFmpeg's allocator because the context frees it.
  if (fmt.size() > headerSize) {
    const size_t n = fmt.size() - headerSize;
    R.Codec->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!R.Codec->extradata) return false;
    std::memcpy(R.Codec->extradata, fmt.data() + headerSize, n);
    R.Codec->extradata_size = int(n);
  }
  if (avcodec_open2(R.Codec, codec, nullptr) < 0) return false;
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  R.IntraOnly = d && (d->props & AV_CODEC_PROP_INTRA_ONLY);
  return true;
}

// Reads the stream format; false when nothing here decodes it.
bool Prepare(IGetFrame& R) {
  const auto& fmt = R.Stream->Data.Format;
  // Every fixed offset read below lies within these 40 bytes; only the masks and the colour table
  // need checks of their own.
  if (fmt.size() < 40) return false;
  const uint32_t headerSize = U32(fmt.data());
  if (headerSize < 40 || headerSize > fmt.size()) return false;
  const int32_t w = int32_t(U32(&fmt[4])), h = int32_t(U32(&fmt[8]));
  const int32_t bits = U16(&fmt[14]);
  const DWORD compression = U32(&fmt[16]);
  const uint32_t used = U32(&fmt[32]);
  // Testing the lower bound first also keeps the negation below from overflowing on the smallest
  // 32-bit value.
  if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide) return false;
  R.Width = w;
  R.Height = h < 0 ? -h : h;
  R.TopDown = h < 0;
  R.BitCount = bits;
  const bool rgb = compression == BI_RGB || compression == mmioFOURCC('D', 'I', 'B', ' ');
  if (rgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    R.Kind = TKind::Raw;
  } else if (compression == BI_BITFIELDS && (bits == 16 || bits == 32)) {
    // The masks follow a 40-byte header, or sit inside a longer one.
    if (fmt.size() < 52) return false;
    R.Kind = TKind::Raw;
    R.BitFields = true;
    for (int i = 0; i < 3; ++i) R.Masks[i] = U32(&fmt[40 + 4 * i]);
  } else if ((compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4)) {
    if (R.TopDown) return false;
    R.Kind = TKind::Rle;
  } else {
    // Also reached by uncompressed formats with an unusual bit count. The palette and size checks
    // below are skipped; max_pixels limits these frames instead.
    R.Kind = TKind::Codec;
    return OpenCodec(R, compression);
  }
  if (bits <= 8) {
    const uint32_t size = 1u << bits;
    // Limited by the header's count, the bit depth and the bytes present. At 8 bits with a count
    // of 0 and 400 bytes after the header, 100 entries are read and the other 156 stay black.
    const uint32_t stored = std::min<uint32_t>(used == 0 ? size : std::min(used, size), uint32_t((fmt.size() - headerSize) / 4));
    R.Palette.assign(size, RGBQUAD{0, 0, 0, 0});
    for (uint32_t i = 0; i < stored; ++i) {
      const uint8_t* p = &fmt[headerSize + 4 * i];
      R.Palette[i] = RGBQUAD{p[0], p[1], p[2], 0};
    }
  }
  if (RowBytes(R.Width, R.BitCount) * size_t(R.Height) > kMaxImageBytes) return false;
  return true;
}

}  // namespace vfwframes_cpp

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM Stream, const BITMAPINFOHEADER* Wanted) {
  // Asking for a particular output format is refused: the reader hands out only the layout it
  // chooses itself.
  if (!Stream || Wanted || Stream->Data.Info.fccType != streamtypeVIDEO) return nullptr;
  auto r = std::make_unique<IGetFrame>();
  r->Stream = Stream;
  if (!vfwframes_cpp::Prepare(*r)) return nullptr;
  // Counted only once Prepare has succeeded, so the early returns have nothing to give back.
  ++Stream->Refs;
  ++Stream->File->Refs;
  return r.release();
}

// The returned DIB belongs to the reader and is overwritten by the next request. On failure the
// result is null, the size 0 and the reason is kept in Error.
LPVOID AVIStreamGetFrame(PGETFRAME Reader, LONG Position) {
  using namespace vfwframes_cpp;
  if (!Reader) return nullptr;
  Reader->Error.clear();
  Reader->DibSize = 0;
  const auto& S = Reader->Stream->Data;
  // Positions count from the stream's start: with dwStart 5, position 7 is index 2. The 64-bit
  // difference can't overflow.
  const int64_t index = int64_t(Position) - int64_t(S.Info.dwStart);
  if (index < 0 || index >= int64_t(S.Info.dwLength)) {
    Reader->Error = "no such frame";
    return nullptr;
  }
  try {
    const size_t i = FrameWithData(*Reader, size_t(index));
    switch (Reader->Kind) {
      case TKind::Raw: DecodeRaw(*Reader, size_t(index), i); break;
      case TKind::Rle: DecodeRle(*Reader, size_t(index), i); break;
      case TKind::Codec: DecodeCodec(*Reader, i); break;
    }
  } catch (const EAviFormat& e) {
    Reader->Error = e.what();
    Reader->DibSize = 0;
    // The rows may be half changed, so the next RLE request has to begin at a key frame.
    Reader->RleFrame = -1;
    return nullptr;
  } catch (const std::bad_alloc&) {
    Reader->Error = "out of memory decoding a frame";
    Reader->DibSize = 0;
    Reader->RleFrame = -1;
    return nullptr;
  }
  return Reader->Dib.data();
}

// Affects codec frames only; Raw and Rle rows stay in the DIB. A null Rows returns codec frames to
// the DIB as well.
void AVIStreamSetFrameRows(PGETFRAME Reader, AVIFRAMEROWS Rows, void* User) {
  if (!Reader) return;
  Reader->RowsProc = Rows;
  Reader->RowsUser = User;
}

// Is 40 when the caller's own memory took the rows, as the DIB then ends after its header.
size_t AVIStreamGetFrameSize(PGETFRAME Reader) { return Reader ? Reader->DibSize : 0; }

// Empty after a successful request. The text lives in the reader, so it must be used before the
// next request or the close.
const char* AVIStreamGetFrameError(PGETFRAME Reader) { return Reader ? Reader->Error.c_str() : "no frame reader"; }

HRESULT AVIStreamGetFrameClose(PGETFRAME Reader) {
  if (!Reader) return AVIERR_BADPARAM;
  // Saved first because the reader is gone by the time the stream is released.
  PAVISTREAM s = Reader->Stream;
  delete Reader;
  AVIStreamRelease(s);
  return AVIERR_OK;
}
