// TJPEGImage over libjpeg-turbo.
//
// The library reports fatal errors through its error_exit hook. Here that
// hook longjmps back into the one C-style function that called the library
// (RunDecode, RunEncode, RunHeader): those functions hold no C++ objects with
// destructors, call nothing that throws, and turn the library's message into
// a return code; the C++ caller raises EJPEG with that message. So no longjmp
// ever crosses a C++ frame with destructors.
#include "platform/vcl/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define JPEG_AVX2 1
#else
#define JPEG_AVX2 0
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/SysUtils.h"

namespace VclJpeg {

struct ErrorMgr {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  j_decompress_ptr decoder;  // while decoding: where the data ran out
  long eofScanline;          // -1: the data did not run out
};

void ErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorMgr*>(c->err);
  if (c->err->msg_code == JERR_NO_BACKING_STORE && c->is_decompressor) {
    // The library wanted more than max_memory_to_use for its own buffers.
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    std::snprintf(e->message, sizeof e->message,
                  "Not enough memory to decode a %u x %u JPEG picture: the JPEG library needs more than the %llu MiB "
                  "a picture may take (half of the available memory)",
                  static_cast<unsigned>(d->image_width), static_cast<unsigned>(d->image_height),
                  static_cast<unsigned long long>(static_cast<uint64_t>(c->mem->max_memory_to_use) / 1048576));
  } else {
    (*c->err->format_message)(c, e->message);
  }
  longjmp(e->jump, 1);
}

// Warnings are ignored as djpeg ignores them, except premature end of data,
// which is remembered: data that runs out before the last row of MCUs is a
// truncated file and an error, not a picture with a grey tail. (A file that
// only lacks its end marker still decodes.)
void EmitMessage(j_common_ptr c, int level) {
  auto* e = reinterpret_cast<ErrorMgr*>(c->err);
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF && e->eofScanline < 0)
    e->eofScanline = e->decoder ? static_cast<long>(e->decoder->output_scanline) : 0;
}

void Setup(ErrorMgr* e) {
  jpeg_std_error(&e->pub);
  e->pub.error_exit = ErrorExit;
  e->pub.emit_message = EmitMessage;
  e->message[0] = 0;
  e->decoder = nullptr;
  e->eofScanline = -1;
}

// ---- header

struct HeaderJob {
  const uint8_t* data;
  size_t size;
  int width, height, components;
  bool progressive;
  char message[JMSG_LENGTH_MAX];
};

int RunHeader(HeaderJob* job) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = &err.pub;
  Setup(&err);
  if (setjmp(err.jump)) {
    std::memcpy(job->message, err.message, sizeof err.message);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
  jpeg_read_header(&cinfo, TRUE);
  job->width = static_cast<int>(cinfo.image_width);
  job->height = static_cast<int>(cinfo.image_height);
  job->components = cinfo.num_components;
  job->progressive = jpeg_has_multiple_scans(&cinfo) != 0;
  jpeg_destroy_decompress(&cinfo);
  return 1;
}

// ---- decode

// How the output rows are laid out: bottom-up rows of a DIB.
struct DecodeJob {
  const uint8_t* data;
  size_t size;
  int scaleDenom;
  bool fast;
  bool gray;      // force grey output
  bool quantize;  // 8-bit palette output
  int64_t maxBytes;  // the most the decoded bitmap may take
  // Filled by the allocation callback.
  void* ctx;
  // Returns the first byte of the bottom row, or nullptr when no memory.
  uint8_t* (*alloc)(DecodeJob* job, int width, int height, int bits);
  int stride;
  uint8_t* rowBuffer;  // one row of CMYK samples (from alloc)
  int width, height;
  int ncolors;
  uint8_t colormap[256][3];
  char message[JMSG_LENGTH_MAX];
};

int RunDecode(DecodeJob* job) {
  jpeg_decompress_struct cinfo;
  ErrorMgr err;
  cinfo.err = &err.pub;
  Setup(&err);
  if (setjmp(err.jump)) {
    std::memcpy(job->message, err.message, sizeof err.message);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(job->maxBytes);
  err.decoder = &cinfo;
  jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(job->scaleDenom);
  if (job->fast) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool adobeInverted = cmyk && cinfo.saw_Adobe_marker;
  int bits;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
    bits = 24;
  } else if (job->gray || cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    bits = 8;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
    bits = 24;
  }
  if (job->quantize && bits == 24 && !cmyk) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 256;
    cinfo.two_pass_quantize = TRUE;
    cinfo.out_color_space = JCS_RGB;
    bits = 8;
  }
  // The size is known from the header: a picture whose bitmap and the
  // library's own buffers cannot fit in memory is refused before any
  // decoding work.
  jpeg_calc_output_dimensions(&cinfo);
  {
    const uint64_t w = cinfo.output_width, h = cinfo.output_height;
    const uint64_t need =
        (w * static_cast<unsigned>(bits) + 31) / 32 * 4 * h + (cmyk ? w * 4 : 0) + LibraryMemory(&cinfo);
    if (need > static_cast<uint64_t>(job->maxBytes)) {
      const uint64_t mib = 1048576;
      std::snprintf(job->message, sizeof job->message,
                    "Not enough memory to decode a %llu x %llu JPEG picture: it needs %llu MiB, more than the "
                    "%llu MiB a picture may take (half of the available memory)",
                    static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                    static_cast<unsigned long long>((need + mib - 1) / mib),
                    static_cast<unsigned long long>(static_cast<uint64_t>(job->maxBytes) / mib));
      jpeg_destroy_decompress(&cinfo);
      return 0;
    }
    if (!ScanDataFollows(&cinfo)) {
      std::snprintf(job->message, sizeof job->message,
                    "Corrupt JPEG data: the file holds no picture data after its scan header");
      jpeg_destroy_decompress(&cinfo);
      return 0;
    }
    if (!DataBacksSize(&cinfo, job->size)) {
      std::snprintf(job->message, sizeof job->message,
                    "Corrupt JPEG data: %zu bytes cannot hold the %llu x %llu picture the file declares", job->size,
                    static_cast<unsigned long long>(cinfo.image_width),
                    static_cast<unsigned long long>(cinfo.image_height));
      jpeg_destroy_decompress(&cinfo);
      return 0;
    }
  }
  jpeg_start_decompress(&cinfo);
  job->width = static_cast<int>(cinfo.output_width);
  job->height = static_cast<int>(cinfo.output_height);
  if (cinfo.quantize_colors) {
    job->ncolors = cinfo.actual_number_of_colors;
    for (int i = 0; i < job->ncolors && i < 256; ++i)
      for (int c = 0; c < 3; ++c) job->colormap[i][c] = cinfo.colormap[c][i];
  } else {
    job->ncolors = 0;
  }
  uint8_t* base = job->alloc(job, job->width, job->height, cmyk ? -24 : bits);
  if (!base) {
    std::snprintf(job->message, sizeof job->message, "Out of memory for a %d x %d picture", job->width,
                  job->height);
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    uint8_t* dst = base + static_cast<ptrdiff_t>(job->height - 1 - y) * job->stride;
    JSAMPROW row = cmyk ? job->rowBuffer : dst;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) {
      const uint8_t* s = job->rowBuffer;
      for (int x = 0; x < job->width; ++x, s += 4) {
        unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
        if (!adobeInverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        // Inverted CMYK: the channel times K, rounded.
        dst[3 * x + 2] = static_cast<uint8_t>((c * k * 2 + 255) / 510);
        dst[3 * x + 1] = static_cast<uint8_t>((m * k * 2 + 255) / 510);
        dst[3 * x] = static_cast<uint8_t>((yy * k * 2 + 255) / 510);
      }
    }
  }
  {
    // Rows of the last MCU row may be decoded from the end of the data.
    long lastRows = static_cast<long>(cinfo.max_v_samp_factor) * DCTSIZE / job->scaleDenom;
    if (err.eofScanline >= 0 && err.eofScanline + lastRows < static_cast<long>(cinfo.output_height)) {
      std::snprintf(job->message, sizeof job->message, "Premature end of JPEG file");
      jpeg_destroy_decompress(&cinfo);
      return 0;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 1;
}

// ---- encode

struct EncodeJob {
  const uint8_t* base;  // first byte of the bottom row
  int stride;
  int width, height;
  bool grayInput;  // 8-bit grey rows (else 24-bit blue, green, red)
  bool grayOutput;
  bool progressive;
  int quality;
  // The output block (from malloc; the caller frees it) and its fill.
  unsigned char* out;
  size_t outSize;
  size_t outCapacity;
  char message[JMSG_LENGTH_MAX];
};

// The destination: one block from malloc, sized from the picture up front
// and doubled by realloc when the file outgrows it, so that the bytes are
// written once where they stay.
struct BlockDestination {
  jpeg_destination_mgr pub;
  EncodeJob* job;
};

void InitBlockDestination(j_compress_ptr c) {
  auto* d = reinterpret_cast<BlockDestination*>(c->dest);
  d->pub.next_output_byte = d->job->out;
  d->pub.free_in_buffer = d->job->outCapacity;
}

// Called with the whole block full.
boolean GrowBlockDestination(j_compress_ptr c) {
  auto* d = reinterpret_cast<BlockDestination*>(c->dest);
  EncodeJob* job = d->job;
  const size_t used = job->outCapacity;
  const size_t capacity = used * 2;
  void* p = capacity > used ? std::realloc(job->out, capacity) : nullptr;
  if (!p) ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
  job->out = static_cast<unsigned char*>(p);
  job->outCapacity = capacity;
  d->pub.next_output_byte = job->out + used;
  d->pub.free_in_buffer = capacity - used;
  return TRUE;
}

void TermBlockDestination(j_compress_ptr c) {
  auto* d = reinterpret_cast<BlockDestination*>(c->dest);
  d->job->outSize = d->job->outCapacity - d->pub.free_in_buffer;
}

// Picture row Y of the job's bottom-up rows.
const uint8_t* JobRow(void* User, int32_t Y, int) {
  const auto* job = static_cast<const EncodeJob*>(User);
  return job->base + static_cast<ptrdiff_t>(job->height - 1 - Y) * job->stride;
}

int RunEncode(EncodeJob* job) {
  jpeg_compress_struct cinfo;
  ErrorMgr err;
  cinfo.err = &err.pub;
  Setup(&err);
  BlockDestination dest;
  job->outSize = 0;
  // About a quarter of the samples' bytes: more than a photograph at high
  // quality takes; the unused rest is handed back at the end.
  const size_t samples = static_cast<size_t>(job->width) * static_cast<size_t>(job->height) *
                         (job->grayInput || job->grayOutput ? 1u : 3u);
  job->outCapacity = std::min<size_t>(samples / 4, size_t(1) << 28) + 65536;
  job->out = static_cast<unsigned char*>(std::malloc(job->outCapacity));
  if (!job->out) {
    std::snprintf(job->message, sizeof job->message, "Out of memory for the compressed picture");
    return 0;
  }
  if (setjmp(err.jump)) {
    std::memcpy(job->message, err.message, sizeof err.message);
    jpeg_destroy_compress(&cinfo);
    std::free(job->out);
    job->out = nullptr;
    return 0;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = InitBlockDestination;
  dest.pub.empty_output_buffer = GrowBlockDestination;
  dest.pub.term_destination = TermBlockDestination;
  dest.job = job;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(job->width);
  cinfo.image_height = static_cast<JDIMENSION>(job->height);
  cinfo.input_components = job->grayInput ? 1 : 3;
  cinfo.in_color_space = job->grayInput ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job->quality, TRUE);
  if (job->grayOutput && !job->grayInput) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  if (job->progressive) jpeg_simple_progression(&cinfo);
  // The planes are made here where the library would only convert the
  // colours and halve the chroma: the same file, a little sooner.
  const bool planes = OwnPlanes(&cinfo);
  cinfo.raw_data_in = planes ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  if (planes) {
    TPlanes own;
    StartPlanes(&cinfo, own);
    const bool vector = cpufeatures::HasAVX2();
    for (int32_t y = 0; y < job->height; y += 16) WritePlaneBand(&cinfo, own, y, JobRow, job, vector);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    JSAMPROW row = const_cast<JSAMPROW>(JobRow(job, y, 0));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Shrinking in place; the block stays as it is if that fails.
  if (void* p = std::realloc(job->out, std::max<size_t>(job->outSize, 1))) job->out = static_cast<unsigned char*>(p);
  return 1;
}

// The allocation callback: a bitmap of the decoded size. Never throws.
struct AllocContext {
  TBitmap* Bitmap;
  std::vector<uint8_t> Row;
  bool Grey;
};

uint8_t* Allocate(DecodeJob* job, int width, int height, int bits) noexcept {
  auto* ctx = static_cast<AllocContext*>(job->ctx);
  try {
    bool cmyk = bits < 0;
    int b = cmyk ? 24 : bits;
    std::vector<RGBQUAD> colors;
    if (b == 8) {
      colors.resize(job->ncolors ? static_cast<size_t>(job->ncolors) : 256);
      for (size_t i = 0; i < colors.size(); ++i) {
        if (job->ncolors)
          colors[i] = RGBQUAD{job->colormap[i][2], job->colormap[i][1], job->colormap[i][0], 0};
        else
          colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
      }
    }
    // The decoder writes every row before the bitmap is used (a failed
    // decode discards it), so the storage need not be zero-filled first.
    auto img = VclGraphics::NewImageForOverwrite(width, height, b, false, colors, bmDIB);
    if (cmyk) {
      ctx->Row.resize(static_cast<size_t>(width) * 4);
      job->rowBuffer = ctx->Row.data();
    }
    job->stride = img->Stride;
    uint8_t* bitsPtr = img->Bits;
    ctx->Bitmap->NewImage(std::move(img));
    return bitsPtr;
  } catch (...) {
    return nullptr;
  }
}

uint64_t LibraryMemory(jpeg_decompress_struct* Info) {
  uint64_t bytes = 0;
  if (Info->buffered_image || jpeg_has_multiple_scans(Info)) {
    // One block of 64 coefficients for every 8 x 8 block of each component,
    // rounded up to whole units of its sampling factors.
    for (int i = 0; i < Info->num_components; ++i) {
      const jpeg_component_info& c = Info->comp_info[i];
      const uint64_t h = static_cast<uint64_t>(std::max(c.h_samp_factor, 1));
      const uint64_t v = static_cast<uint64_t>(std::max(c.v_samp_factor, 1));
      const uint64_t across = (c.width_in_blocks + h - 1) / h * h, down = (c.height_in_blocks + v - 1) / v * v;
      bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
  }
  if (Info->quantize_colors && Info->two_pass_quantize)
    bytes += static_cast<uint64_t>(Info->output_width) * Info->output_height *
             static_cast<uint64_t>(std::max(Info->out_color_components, 1));
  return bytes;
}

bool DataBacksSize(jpeg_decompress_struct* Info, uint64_t BytesPresent) {
  uint64_t blocks = 0;
  for (int i = 0; i < Info->num_components; ++i)
    blocks += static_cast<uint64_t>(Info->comp_info[i].width_in_blocks) * Info->comp_info[i].height_in_blocks;
  const bool bitPerBlock = !Info->arith_code && (Info->buffered_image || jpeg_has_multiple_scans(Info));
  return blocks <= BytesPresent * 8 * (bitPerBlock ? 1 : 64);
}

bool ScanDataFollows(jpeg_decompress_struct* Info) {
  jpeg_source_mgr* src = Info->src;
  // A source that would suspend cannot tell: the decode finds out.
  if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(Info)) return true;
  const JOCTET* p = src->next_input_byte;
  const size_t n = src->bytes_in_buffer;
  size_t i = 0;
  while (i < n && p[i] == 0xFF) ++i;
  // Coded data starts with a byte other than 0xFF, or with a stuffed 0xFF
  // (0xFF 0x00); any marker but the end of image (the next scan's tables,
  // a restart) is left to the size check and the decode.
  if (i == 0 || i == n) return n > 0;
  return p[i] != JPEG_EOI;
}

uint8_t* Bytes::Allocate(size_t Size) {
  auto* p = static_cast<uint8_t*>(std::malloc(Size ? Size : 1));
  if (!p) throw std::bad_alloc();
  Adopt(p, Size);
  return p;
}

void Bytes::Assign(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    clear();
    return;
  }
  Bytes copy;
  std::memcpy(copy.Allocate(Size), Data, Size);
  *this = std::move(copy);
}

// ---------------------------------------------------------------------------
// The encoders' own colour conversion and chroma reduction, shared by the
// framework's JPEG picture and the image library's JPEG writer.

namespace {

// ---------------------------------------------------------------------------
// The writer's own colour conversion and 2x2 chroma reduction, with the
// library's arithmetic to the bit: weights scaled by 65536 and rounded to the
// nearest (Cb and Cr half-way cases downwards, so that nothing passes 255),
// then each Cb and Cr sample the mean of its four pixels' values with a
// rounding bias of 1 and 2 on alternate columns. Columns past the right edge
// repeat the last pixel, as the library pads them.

constexpr int32_t kYR = 19595, kYG = 38470, kYB = 7471;  // luma; they sum to 65536
constexpr int32_t kCbR = 11059, kCbG = 21709;            // blue difference; blue weighs 32768
constexpr int32_t kCrG = 27439, kCrB = 5329;             // red difference; red weighs 32768
constexpr int32_t kChromaRound = (128 << 16) + 32767;

// Y, Cb and Cr of the blue, green, red pixel P.
inline void PixelYcc(const uint8_t* P, int32_t& Y, int32_t& Cb, int32_t& Cr) {
  const int32_t b = P[0], g = P[1], r = P[2];
  Y = (kYR * r + kYG * g + kYB * b + 32768) >> 16;
  Cb = (-kCbR * r - kCbG * g + 32768 * b + kChromaRound) >> 16;
  Cr = (32768 * r - kCrG * g - kCrB * b + kChromaRound) >> 16;
}

// One pair of picture rows W pixels wide (Row1 may be Row0), from the even
// column From: luma of both rows up to YWidth, Cb and Cr up to CWidth.
void PlainPair(const uint8_t* Row0, const uint8_t* Row1, int32_t W, int32_t From, uint8_t* Y0, uint8_t* Y1,
               int32_t YWidth, uint8_t* Cb, uint8_t* Cr, int32_t CWidth) {
  for (int32_t j = From / 2; j < CWidth; j++) {
    int32_t cb = 1 + (j & 1), cr = cb;
    for (int32_t x = 2 * j; x < 2 * j + 2; x++) {
      const int32_t at = 3 * std::min(x, W - 1);
      int32_t y0, b0, r0, y1, b1, r1;
      PixelYcc(Row0 + at, y0, b0, r0);
      PixelYcc(Row1 + at, y1, b1, r1);
      cb += b0 + b1;
      cr += r0 + r1;
      if (x < YWidth) Y0[x] = uint8_t(y0), Y1[x] = uint8_t(y1);
    }
    Cb[j] = uint8_t(cb >> 2);
    Cr[j] = uint8_t(cr >> 2);
  }
}

#if JPEG_AVX2
// Byte shuffles that pick blue, green or red of 8 pixels into 16-bit lanes
// (each 128-bit half works on its own 8): pixels 0-3 from the 16 bytes at
// the first pixel (A), pixels 4-7 from the 16 bytes 8 further on (B).
struct TPickers {
  alignas(32) int8_t A[3][32];
  alignas(32) int8_t B[3][32];
};

constexpr TPickers MakePickers() {
  TPickers p{};
  for (int c = 0; c < 3; c++)
    for (int lane = 0; lane < 32; lane += 16)
      for (int k = 0; k < 8; k++) {
        p.A[c][lane + 2 * k] = int8_t(k < 4 ? 3 * k + c : -128);
        p.B[c][lane + 2 * k] = int8_t(k < 4 ? -128 : 3 * k - 8 + c);
        p.A[c][lane + 2 * k + 1] = p.B[c][lane + 2 * k + 1] = -128;
      }
  return p;
}

constexpr TPickers kPickers = MakePickers();

struct TVectorConstants {
  __m256i PickA[3], PickB[3];
  __m256i WeightY, WeightCb, WeightCr;  // pairs of weights of (red - green, blue - green)
  __m256i Half, ChromaHalf, Ones, Bias;
};

__attribute__((target("avx2"), always_inline)) inline __m256i Load2x16(const uint8_t* P, ptrdiff_t Second) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + Second)), 1);
}

#define JPEG_VECTOR __attribute__((target("avx2"), always_inline)) inline

JPEG_VECTOR __m256i Pick(__m256i A, __m256i B, const TVectorConstants& K, int C) {
  return _mm256_or_si256(_mm256_shuffle_epi8(A, K.PickA[C]), _mm256_shuffle_epi8(B, K.PickB[C]));
}

// Luma less green of the pixels of D's pairs (red - green, blue - green).
JPEG_VECTOR __m256i LumaLessGreen(__m256i D, const TVectorConstants& K) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(D, K.WeightY), K.Half), 16);
}

// Cb or Cr less 128; the weights W are stored negated (32768 does not fit
// in 16 bits).
JPEG_VECTOR __m256i ChromaLess128(__m256i D, __m256i W, const TVectorConstants& K) {
  return _mm256_srai_epi32(_mm256_sub_epi32(K.ChromaHalf, _mm256_madd_epi16(D, W)), 16);
}

// Luma of 16 pixels (16-bit lanes, in order) and their Cb and Cr less 128.
// The green weights are folded into the others: the luma weights sum to
// 65536 and the Cb and Cr weights to 0, so each sample is a pair of products
// of the differences red - green and blue - green (one 16-bit multiply-add).
JPEG_VECTOR void VectorYcc(const uint8_t* P, const TVectorConstants& K, __m256i& Y, __m256i& Cb, __m256i& Cr) {
  const __m256i a = Load2x16(P, 24), b = Load2x16(P + 8, 24);
  const __m256i blue = Pick(a, b, K, 0), green = Pick(a, b, K, 1), red = Pick(a, b, K, 2);
  const __m256i dr = _mm256_sub_epi16(red, green), db = _mm256_sub_epi16(blue, green);
  const __m256i lo = _mm256_unpacklo_epi16(dr, db), hi = _mm256_unpackhi_epi16(dr, db);
  Y = _mm256_add_epi16(_mm256_packs_epi32(LumaLessGreen(lo, K), LumaLessGreen(hi, K)), green);
  Cb = _mm256_packs_epi32(ChromaLess128(lo, K.WeightCb, K), ChromaLess128(hi, K.WeightCb, K));
  Cr = _mm256_packs_epi32(ChromaLess128(lo, K.WeightCr, K), ChromaLess128(hi, K.WeightCr, K));
}

// The 16 lanes of V as bytes.
JPEG_VECTOR __m128i Bytes16(__m256i V) {
  return _mm_packus_epi16(_mm256_castsi256_si128(V), _mm256_extracti128_si256(V, 1));
}

// Means of 2x2 pixels from two rows of 16 values less 128: the two rows,
// then neighbouring columns, with the bias.
JPEG_VECTOR __m256i Mean2x2(__m256i A, __m256i B, const TVectorConstants& K) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_add_epi16(A, B), K.Ones), K.Bias), 2);
}

// PlainPair over the first columns of W in steps of 16; the number done.
__attribute__((target("avx2"))) int32_t VectorPair(const uint8_t* Row0, const uint8_t* Row1, int32_t W, uint8_t* Y0,
                                                   uint8_t* Y1, uint8_t* Cb, uint8_t* Cr) {
  TVectorConstants k;
  for (int c = 0; c < 3; c++) {
    k.PickA[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPickers.A[c]));
    k.PickB[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPickers.B[c]));
  }
  k.WeightY = _mm256_set1_epi32(int32_t(uint32_t(kYB) << 16 | uint32_t(kYR)));
  k.WeightCb = _mm256_set1_epi32(int32_t(0x8000u << 16 | uint32_t(kCbR)));
  k.WeightCr = _mm256_set1_epi32(int32_t(uint32_t(kCrB) << 16 | 0x8000u));
  k.Half = _mm256_set1_epi32(32768);
  k.ChromaHalf = _mm256_set1_epi32(32767);
  k.Ones = _mm256_set1_epi16(1);
  // Four samples less 128 each, and the alternating bias.
  k.Bias = _mm256_setr_epi32(513, 514, 513, 514, 513, 514, 513, 514);
  int32_t x = 0;
  for (; x + 16 <= W; x += 16) {
    __m256i y0, cb0, cr0, y1, cb1, cr1;
    VectorYcc(Row0 + 3 * x, k, y0, cb0, cr0);
    VectorYcc(Row1 + 3 * x, k, y1, cb1, cr1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y0 + x), Bytes16(y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y1 + x), Bytes16(y1));
    // Halves hold Cb 0-3, Cr 0-3 | Cb 4-7, Cr 4-7; put the Cb quarters first.
    const __m256i both = _mm256_permute4x64_epi64(_mm256_packs_epi32(Mean2x2(cb0, cb1, k), Mean2x2(cr0, cr1, k)), 0xD8);
    const __m128i b = Bytes16(both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Cb + x / 2), b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Cr + x / 2), _mm_unpackhi_epi64(b, b));
  }
  return x;
}
#undef JPEG_VECTOR
#endif

// The library's planes of one band of 16 picture rows from Top: 16 rows of
// luma, 8 of Cb and 8 of Cr. Rows past the picture's foot repeat the last
// row of each plane, as the library pads them; a last odd row pairs with
// itself.
void ConvertBand(TPlanes& P, int32_t Top, TPlaneRows Rows, void* User, bool Vector, JSAMPROW Out[3][16]) {
  const int32_t w = P.Width, h = P.Height;
  for (int32_t k = 0; k < 8; k++) {
    const int32_t r = Top + 2 * k;
    if (r >= h) {
      Out[0][2 * k] = Out[0][2 * k + 1] = Out[0][2 * k - 1];
      Out[1][k] = Out[1][k - 1];
      Out[2][k] = Out[2][k - 1];
      continue;
    }
    uint8_t* y0 = P.Rows[0][2 * k];
    uint8_t* y1 = P.Rows[0][2 * k + 1];
    uint8_t* cb = P.Rows[1][k];
    uint8_t* cr = P.Rows[2][k];
    const uint8_t* first = Rows(User, r, 0);
    const uint8_t* second = r + 1 < h ? Rows(User, r + 1, 1) : first;
    int32_t done = 0;
#if JPEG_AVX2
    if (Vector) done = VectorPair(first, second, w, y0, y1, cb, cr);
#else
    (void)Vector;
#endif
    PlainPair(first, second, w, done, y0, y1, P.YWidth, cb, cr, P.CWidth);
    Out[0][2 * k] = y0;
    Out[0][2 * k + 1] = r + 1 < h ? y1 : y0;
    Out[1][k] = cb;
    Out[2][k] = cr;
  }
}

}  // namespace

bool OwnPlanes(const jpeg_compress_struct* C) {
  if (C->in_color_space != JCS_EXT_BGR || C->jpeg_color_space != JCS_YCbCr || C->num_components != 3) return false;
  if (C->smoothing_factor != 0 || C->data_precision != 8) return false;
  const jpeg_component_info* p = C->comp_info;
  return p[0].h_samp_factor == 2 && p[0].v_samp_factor == 2 && p[1].h_samp_factor == 1 && p[1].v_samp_factor == 1 &&
         p[2].h_samp_factor == 1 && p[2].v_samp_factor == 1;
}

void StartPlanes(jpeg_compress_struct* C, TPlanes& P) {
  P.Width = int32_t(C->image_width);
  P.Height = int32_t(C->image_height);
  // Luma and chroma planes padded to whole blocks of 8.
  P.YWidth = int32_t(C->comp_info[0].width_in_blocks) * DCTSIZE;
  P.CWidth = int32_t(C->comp_info[1].width_in_blocks) * DCTSIZE;
  auto rows = [C](int32_t Width, int32_t Count) {
    return (*C->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, JDIMENSION(Width), JDIMENSION(Count));
  };
  P.Rows[0] = rows(P.YWidth, 16);
  P.Rows[1] = rows(P.CWidth, 8);
  P.Rows[2] = rows(P.CWidth, 8);
}

void WritePlaneBand(jpeg_compress_struct* C, TPlanes& P, int32_t Top, TPlaneRows Rows, void* User, bool Vector) {
  JSAMPROW band[3][16];
  JSAMPARRAY handed[3] = {band[0], band[1], band[2]};
  ConvertBand(P, Top, Rows, User, Vector, band);
  jpeg_write_raw_data(C, handed, 16);
}

}  // namespace VclJpeg

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::FreeBitmap() { FBitmap.reset(); }

void TJPEGImage::ReadHeader() {
  VclJpeg::HeaderJob job{};
  job.data = FData.data();
  job.size = FData.size();
  if (!VclJpeg::RunHeader(&job)) throw EJPEG(job.message);
  FFileWidth = job.width;
  FFileHeight = job.height;
  FFileComponents = job.components;
  FFileProgressive = job.progressive;
}

void TJPEGImage::LoadFromStream(TStream* Stream) {
  int64_t avail = Stream->Size() - Stream->Position();
  if (avail <= 0) throw EInvalidGraphic("JPEG error: empty file");
  if (avail > (int64_t(1) << 31)) throw EInvalidGraphic("JPEG error: file too large");
  TJPEGImage probe;
  Stream->ReadBuffer(probe.FData.Allocate(static_cast<size_t>(avail)), avail);
  probe.ReadHeader();
  FData = std::move(probe.FData);
  FFileWidth = probe.FFileWidth;
  FFileHeight = probe.FFileHeight;
  FFileComponents = probe.FFileComponents;
  FFileProgressive = probe.FFileProgressive;
  FreeBitmap();
  Changed(this);
}

void TJPEGImage::SaveToStream(TStream* Stream) {
  JPEGNeeded();
  if (!FData.empty()) Stream->WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TJPEGImage::DIBNeeded() {
  if (FBitmap || FData.empty()) return;
  auto bmp = std::make_unique<TBitmap>();
  VclJpeg::AllocContext ctx{bmp.get(), {}, false};
  VclJpeg::DecodeJob job{};
  job.data = FData.data();
  job.size = FData.size();
  static const int denoms[] = {1, 2, 4, 8};
  job.scaleDenom = denoms[FScale];
  job.fast = FPerformance == jpBestSpeed;
  job.gray = FGrayscale;
  job.quantize = FPixelFormat == jf8Bit;
  job.maxBytes = PictureMemoryLimit();
  job.ctx = &ctx;
  job.alloc = VclJpeg::Allocate;
  Progress(this, psStarting, 0, false, TRect(), "");
  if (!VclJpeg::RunDecode(&job)) throw EJPEG(job.message);
  FBitmap = std::move(bmp);
  Progress(this, psEnding, 100, true, TRect(0, 0, FBitmap->Width(), FBitmap->Height()), "");
}

TBitmap* TJPEGImage::Bitmap() {
  DIBNeeded();
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return FBitmap.get();
}

void TJPEGImage::Compress() {
  if (!FBitmap || FBitmap->Empty()) return;
  TBitmap* src = FBitmap.get();
  TBitmap converted;
  bool grey = src->PixelFormat() == pf8bit && src->Image().Colors.size() == 256;
  if (grey) {
    src->Image().RefreshColors();
    for (size_t i = 0; i < 256 && grey; ++i) {
      const RGBQUAD& c = src->Image().Colors[i];
      grey = c.rgbRed == i && c.rgbGreen == i && c.rgbBlue == i;
    }
  }
  if (!grey && src->PixelFormat() != pf24bit) {
    converted.Assign(src);
    converted.SetPixelFormat(pf24bit);
    src = &converted;
  }
  VclJpeg::EncodeJob job{};
  job.base = src->Image().Bits;
  job.stride = src->Image().Stride;
  job.width = src->Width();
  job.height = src->Height();
  job.grayInput = grey;
  job.grayOutput = FGrayscale;
  job.progressive = FProgressiveEncoding;
  job.quality = std::clamp(FQuality, 1, 100);
  GdiFlush();
  if (!VclJpeg::RunEncode(&job)) throw EJPEG(job.message);
  FData.Adopt(job.out, job.outSize);
  ReadHeader();
}

void TJPEGImage::JPEGNeeded() {
  if (FData.empty()) Compress();
}

void TJPEGImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    FData.clear();
    FreeBitmap();
    FFileWidth = FFileHeight = FFileComponents = 0;
    Changed(this);
    return;
  }
  if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
    FData = j->FData;
    FFileWidth = j->FFileWidth;
    FFileHeight = j->FFileHeight;
    FFileComponents = j->FFileComponents;
    FFileProgressive = j->FFileProgressive;
    FQuality = j->FQuality;
    FGrayscale = j->FGrayscale;
    FProgressiveEncoding = j->FProgressiveEncoding;
    FScale = j->FScale;
    FPerformance = j->FPerformance;
    FPixelFormat = j->FPixelFormat;
    FreeBitmap();
    if (FData.empty() && j->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(j->FBitmap.get());
    }
    Changed(this);
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    FData.clear();
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->Assign(b);
    FFileWidth = b->Width();
    FFileHeight = b->Height();
    FFileComponents = 3;
    FFileProgressive = false;
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TJPEGImage::AssignTo(TPersistent* Dest) {
  if (auto* b = dynamic_cast<TBitmap*>(Dest)) {
    b->Assign(Bitmap());
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TJPEGImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty()) return;
  ACanvas->StretchDraw(Rect, Bitmap());
}

bool TJPEGImage::Empty() const { return FData.empty() && (!FBitmap || FBitmap->Empty()); }

int32_t TJPEGImage::Width() const {
  if (FBitmap) return FBitmap->Width();
  int d = 1 << FScale;
  return (FFileWidth + d - 1) / d;
}

int32_t TJPEGImage::Height() const {
  if (FBitmap) return FBitmap->Height();
  int d = 1 << FScale;
  return (FFileHeight + d - 1) / d;
}

void TJPEGImage::SetWidth(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

HPALETTE TJPEGImage::Palette() { return FBitmap ? FBitmap->Palette() : HPALETTE{}; }

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange Value) {
  Value = std::clamp(Value, 1, 100);
  if (Value == FQuality) return;
  FQuality = Value;
}

// Decode settings drop the decoded bitmap, which is made again on demand;
// a picture that only exists as a bitmap keeps it.
void TJPEGImage::SetGrayscale(bool Value) {
  if (Value == FGrayscale) return;
  FGrayscale = Value;
  if (!FData.empty()) FreeBitmap();
  Changed(this);
}

void TJPEGImage::SetScale(TJPEGScale Value) {
  if (Value == FScale) return;
  FScale = Value;
  if (!FData.empty()) FreeBitmap();
  Changed(this);
}

void TJPEGImage::SetPerformance(TJPEGPerformance Value) {
  if (Value == FPerformance) return;
  FPerformance = Value;
  if (!FData.empty()) FreeBitmap();
  Changed(this);
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat Value) {
  if (Value == FPixelFormat) return;
  FPixelFormat = Value;
  if (!FData.empty()) FreeBitmap();
  Changed(this);
}
