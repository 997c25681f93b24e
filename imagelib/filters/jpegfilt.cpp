// The JPEG filter, over the system's JPEG library (interface version 62).
//
// The library reports fatal errors through a callback that must not return;
// it jumps back (longjmp) into the function that started the library call.
// Those functions (RunDecode, RunEncode, FinishDecode) are written in C style:
// no object with a destructor lives in their frames, and no C++ exception is
// thrown through the library's frames (the stream callbacks catch them). The
// abort flag and the exceptions follow in C++ after the clean-up.
#include "imagelib/filters/jpegfilt.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Jpeg.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define JPEGFILT_AVX2 1
#else
#define JPEGFILT_AVX2 0
#endif

// After the platform headers: libjpeg defines TRUE and FALSE as macros when
// they are not defined yet, which would break the platform's own constants.
#include <jpeglib.h>
#include <jerror.h>

TIEJpegRowConversion IEJpegWriteRows = jcVectorRows;
TIEJpegRowConversion IEJpegReadRows = jcVectorRows;

int64_t IEFindJPEGStart(TStream* Stream) {
  const int64_t p = Stream->Position();
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 100 + 2);
  for (size_t i = 0; i + 2 < b.size() && i < 100; i++)
    if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return p + int64_t(i);
  return -1;
}

namespace jpegfilt_cpp {

constexpr int32_t kBufferSize = 65536;
constexpr int32_t kLastTableCode = 123;

struct TErrorManager {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
  int32_t Code;
  int32_t LastWarning;
};

// The library's message is the reason a file it stopped on is refused (kept
// here, so that nothing of it is left to free when the read jumps out).
void NoteError(j_common_ptr C) {
  char text[JMSG_LENGTH_MAX] = {};
  (*C->err->format_message)(C, text);
  IENoteRefusalReason(("The JPEG data is damaged (" + std::string(text) + ")").c_str());
}

void ErrorExit(j_common_ptr C) {
  TErrorManager* e = reinterpret_cast<TErrorManager*>(C->err);
  e->Code = C->err->msg_code;
  NoteError(C);
  std::longjmp(e->Jump, 1);
}

void EmitMessage(j_common_ptr C, int Level) {
  if (Level != -1) return;
  TErrorManager* e = reinterpret_cast<TErrorManager*>(C->err);
  C->err->num_warnings++;
  e->LastWarning = C->err->msg_code;
}

void OutputMessage(j_common_ptr) {}

void InitErrorManager(TErrorManager& E) {
  jpeg_std_error(&E.Pub);
  E.Pub.error_exit = ErrorExit;
  E.Pub.emit_message = EmitMessage;
  E.Pub.output_message = OutputMessage;
  E.Code = 0;
  E.LastWarning = 0;
}

// Stream source: 64 KB reads; the end of the data reads as an EOI marker.
// A plain memory stream lends its bytes in place, 64 KB at a time as reads
// would take them, so that the position moves the same and nothing is copied.
struct TSource {
  jpeg_source_mgr Pub;
  TStream* Stream;
  TCustomMemoryStream* Memory;  // Stream when its bytes can be lent
  bool StartOfFile;
  bool* Aborting;
  JOCTET* Buffer;
  // The data ended before the file's own end of image: the marker was made
  // up (the file is cut short).
  bool RanDry;
};

// The bytes a read of up to Count from S would give, in place; 0 at the end.
int64_t LendBytes(TCustomMemoryStream* S, int64_t Count, const JOCTET*& Bytes) {
  const int64_t pos = S->Position(), size = S->Size();
  if (pos >= size || !S->Memory()) return 0;
  const int64_t n = std::min(Count, size - pos);
  Bytes = static_cast<const JOCTET*>(S->Memory()) + pos;
  S->Seek(n, soCurrent);
  return n;
}

void InitSource(j_decompress_ptr C) { reinterpret_cast<TSource*>(C->src)->StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr C) {
  TSource* s = reinterpret_cast<TSource*>(C->src);
  int64_t n = 0;
  const JOCTET* bytes = s->Buffer;
  try {
    n = s->Memory ? LendBytes(s->Memory, kBufferSize, bytes) : s->Stream->Read(s->Buffer, kBufferSize);
  } catch (...) {
    n = 0;
  }
  if (n <= 0) {
    if (s->StartOfFile && s->Aborting) *s->Aborting = true;
    s->RanDry = true;
    s->Buffer[0] = 0xFF;
    s->Buffer[1] = JPEG_EOI;
    bytes = s->Buffer;
    n = 2;
  }
  s->Pub.next_input_byte = bytes;
  s->Pub.bytes_in_buffer = size_t(n);
  s->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr C, long Count) {
  if (Count <= 0) return;
  TSource* s = reinterpret_cast<TSource*>(C->src);
  while (Count > long(s->Pub.bytes_in_buffer)) {
    Count -= long(s->Pub.bytes_in_buffer);
    (*s->Pub.fill_input_buffer)(C);
  }
  s->Pub.next_input_byte += Count;
  s->Pub.bytes_in_buffer -= size_t(Count);
}

void TermSource(j_decompress_ptr) {}

// Attaches (or re-targets) the stream source; its memory belongs to the
// decompressor.
void SetSource(j_decompress_ptr C, TStream* Stream, bool* Aborting) {
  if (!C->src) {
    TSource* s = static_cast<TSource*>((*C->mem->alloc_small)(reinterpret_cast<j_common_ptr>(C), JPOOL_PERMANENT, sizeof(TSource)));
    s->Buffer = static_cast<JOCTET*>((*C->mem->alloc_large)(reinterpret_cast<j_common_ptr>(C), JPOOL_PERMANENT, kBufferSize));
    C->src = &s->Pub;
  }
  TSource* s = reinterpret_cast<TSource*>(C->src);
  s->Pub.init_source = InitSource;
  s->Pub.fill_input_buffer = FillInputBuffer;
  s->Pub.skip_input_data = SkipInputData;
  s->Pub.resync_to_restart = jpeg_resync_to_restart;
  s->Pub.term_source = TermSource;
  s->Pub.bytes_in_buffer = 0;
  s->Pub.next_input_byte = nullptr;
  s->Stream = Stream;
  // Only the framework's own memory streams: a derived one may read its own way.
  s->Memory = nullptr;
  if (Stream) {
    const std::type_info& type = typeid(*Stream);
    if (type == typeid(TMemoryStream) || type == typeid(TCustomMemoryStream) || type == typeid(TStringStream))
      s->Memory = static_cast<TCustomMemoryStream*>(Stream);
  }
  s->Aborting = Aborting;
  s->RanDry = false;
}

// Stream destination: 64 KB writes; a short write sets the abort flag.
// A memory stream is written in place instead: the library's bytes go
// straight into the stream's memory, which takes each stretch in as it
// fills (no second copy of the file).
struct TDestination {
  jpeg_destination_mgr Pub;
  TStream* Stream;
  bool* Aborting;
  JOCTET* Buffer;
  TMemoryStream* Memory;  // the stream, when it is written in place
  size_t Room;            // bytes of the memory handed to the library
};

void WriteOut(TDestination* D, size_t Count) {
  int64_t n = 0;
  try {
    n = D->Stream->Write(D->Buffer, int64_t(Count));
  } catch (...) {
    n = 0;
  }
  if (n != int64_t(Count)) *D->Aborting = true;
}

void InitDestination(j_compress_ptr C) {
  TDestination* d = reinterpret_cast<TDestination*>(C->dest);
  d->Buffer = static_cast<JOCTET*>((*C->mem->alloc_large)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, kBufferSize));
  d->Pub.next_output_byte = d->Buffer;
  d->Pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr C) {
  TDestination* d = reinterpret_cast<TDestination*>(C->dest);
  WriteOut(d, kBufferSize);
  d->Pub.next_output_byte = d->Buffer;
  d->Pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr C) {
  TDestination* d = reinterpret_cast<TDestination*>(C->dest);
  const size_t used = kBufferSize - d->Pub.free_in_buffer;
  if (used > 0) WriteOut(d, used);
}

// Hands the library the memory stream's room at its position. When the
// stream cannot grow, the rest of the file goes nowhere and the save aborts,
// as a short write does.
void HandMemory(j_compress_ptr C, TDestination* D) {
  try {
    D->Buffer = D->Memory->ReserveWrite(kBufferSize);
    D->Room = size_t(D->Memory->Capacity() - D->Memory->Position());
  } catch (...) {
    *D->Aborting = true;
    D->Memory = nullptr;
    D->Buffer = static_cast<JOCTET*>((*C->mem->alloc_large)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, kBufferSize));
    D->Room = kBufferSize;
  }
  D->Pub.next_output_byte = D->Buffer;
  D->Pub.free_in_buffer = D->Room;
}

void InitMemoryDestination(j_compress_ptr C) { HandMemory(C, reinterpret_cast<TDestination*>(C->dest)); }

boolean EmptyMemoryDestination(j_compress_ptr C) {
  TDestination* d = reinterpret_cast<TDestination*>(C->dest);
  if (d->Memory) {
    d->Memory->CommitWrite(int64_t(d->Room));
    HandMemory(C, d);
  } else {
    // The stream could not grow: the rest of the file goes to the scratch buffer.
    d->Pub.next_output_byte = d->Buffer;
    d->Pub.free_in_buffer = d->Room;
  }
  return TRUE;
}

void TermMemoryDestination(j_compress_ptr C) {
  TDestination* d = reinterpret_cast<TDestination*>(C->dest);
  if (d->Memory) d->Memory->CommitWrite(int64_t(d->Room - d->Pub.free_in_buffer));
}

void Report(TIEProgressRec* P, int32_t Rows) {
  if (P->OnProgress) P->OnProgress(P->Sender, Trunc(Rows * P->Factor));
}

// Everything the decoding steps share; plain data only.
struct TReadJob {
  jpeg_decompress_struct* Info;
  TErrorManager* Err;
  TStream* Stream;
  TStream* Tables;
  TIEBitmap* Bitmap;
  TIOParamsVals* Params;
  TIEProgressRec* Progress;
  bool ParamsOnly, KeepYCbCr, InvertCMYK, SmoothChroma;
  int32_t MaxRows;
  int64_t Limit;  // the memory one picture may take
  int32_t RowsRead;
  bool UnknownColourSpace;
  bool TooLarge;  // refused before decoding: more than one picture may take
  bool Started;
  JSAMPARRAY Buffer;
  // Colour rows go through the colour hook with the embedded profile.
  bool ColourManaged = false;
  int64_t DataStart = 0;  // where the file starts in Stream
  bool Unbacked = false;  // refused before decoding: the data cannot hold the declared size, or there is none
  // The rows read had all their data, although the stream may have ended
  // before the file's end of image (see RowsHadTheirData).
  bool RowsWhole = true;
};

// Whether the rows read so far were decoded from data of the file, the
// stream having ended before its end of image or not. Where the stream ran
// dry on the way, the library went on through the end it was given and
// filled what no data reached: a Huffman-coded scan warns when its data
// breaks off, and a progressive picture has every bit of every coefficient
// when it is whole. Data cut anywhere else counts as missing.
bool RowsHadTheirData(jpeg_decompress_struct* C) {
  if (!reinterpret_cast<TSource*>(C->src)->RanDry) return true;
  if (C->err->num_warnings > 0) return false;
  if (C->progressive_mode) {
    if (!C->coef_bits) return false;
    for (int ci = 0; ci < C->num_components; ci++)
      for (int k = 0; k < DCTSIZE2; k++)
        if (C->coef_bits[ci][k] != 0) return false;
    return true;
  }
  return !C->arith_code && !jpeg_has_multiple_scans(C);
}

// ---------------------------------------------------------------------------
// The reader's own chroma interpolation and colour conversion for colour
// pictures with the chroma halved both ways, read at full size: the library
// hands over the Y, Cb and Cr planes (one band of 16 picture rows at a time)
// and each picture row is made straight in the bitmap's row, with the
// library's arithmetic to the bit, so that the pixels are the ones its own
// rows would give.
//
// Chroma: the library's default triangle interpolation. Each output sample is
// 3/4 of the nearer chroma sample and 1/4 of the farther one, in each
// direction: with the column sums s = 3 * nearer row + farther row, the even
// columns take (3 * s[j] + s[j - 1] + 8) >> 4 and the odd ones
// (3 * s[j] + s[j + 1] + 7) >> 4. Past the edges the neighbours repeat the
// edge sample (columns) or the edge row (rows).
// Colour: weights scaled by 65536 and rounded to the nearest, half-way cases
// upwards; results clamped to 0..255.

constexpr int32_t kRCr = 91881, kBCb = 116130;  // red from Cr, blue from Cb
constexpr int32_t kGCb = 22554, kGCr = 46802;   // green's negative weights

inline uint8_t Clamp255(int32_t V) { return uint8_t(V < 0 ? 0 : V > 255 ? 255 : V); }

// The interpolated chroma of column X from the nearer row N and the farther
// row F; both rows repeat their edge samples one place beyond each end.
inline int32_t ChromaAt(const uint8_t* N, const uint8_t* F, int32_t X) {
  const int32_t j = X >> 1, k = X & 1 ? j + 1 : j - 1;
  return (3 * (3 * N[j] + F[j]) + 3 * N[k] + F[k] + (X & 1 ? 7 : 8)) >> 4;
}

// Blue, green, red of the columns From..W-1 of one picture row.
void PlainColourRow(const uint8_t* Y, const uint8_t* CbN, const uint8_t* CbF, const uint8_t* CrN, const uint8_t* CrF,
                    int32_t From, int32_t W, uint8_t* Out) {
  for (int32_t x = From; x < W; x++) {
    const int32_t y = Y[x], cb = ChromaAt(CbN, CbF, x) - 128, cr = ChromaAt(CrN, CrF, x) - 128;
    uint8_t* p = Out + 3 * x;
    p[0] = Clamp255(y + ((kBCb * cb + 32768) >> 16));
    p[1] = Clamp255(y + ((-kGCb * cb - kGCr * cr + 32768) >> 16));
    p[2] = Clamp255(y + ((kRCr * cr + 32768) >> 16));
  }
}

#if JPEGFILT_AVX2
// Byte shuffles that interleave 16 blue, 16 green and 16 red bytes (one
// 128-bit half each, the 8 even columns first, then the 8 odd ones) into
// three 16-byte pieces of blue, green, red pixels: Spread[piece][channel].
struct TSpreaders {
  alignas(32) int8_t Spread[3][3][32];
};

constexpr TSpreaders MakeSpreaders() {
  TSpreaders s{};
  for (int piece = 0; piece < 3; piece++)
    for (int c = 0; c < 3; c++)
      for (int lane = 0; lane < 32; lane += 16)
        for (int i = 0; i < 16; i++) {
          const int at = 16 * piece + i, column = at / 3;
          s.Spread[piece][c][lane + i] = int8_t(at % 3 == c ? (column & 1) * 8 + column / 2 : -128);
        }
  return s;
}

constexpr TSpreaders kSpreaders = MakeSpreaders();

#define JPEGFILT_VECTOR __attribute__((target("avx2"), always_inline)) inline

// The column sums 3 * N + F of the chroma columns 0..Width-1 into Sums, which
// repeats its edge sums one place beyond each end.
__attribute__((target("avx2"))) void VectorColumnSums(const uint8_t* N, const uint8_t* F, int32_t Width,
                                                      int16_t* Sums) {
  for (int32_t j = 0; j < Width; j += 16) {
    const __m256i n = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(N + j)));
    const __m256i f = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(F + j)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Sums + j),
                        _mm256_add_epi16(_mm256_add_epi16(n, _mm256_add_epi16(n, n)), f));
  }
  Sums[-1] = Sums[0];
  Sums[Width] = Sums[Width - 1];
}

// The interpolated chroma less 128 of the even (Even) and odd (Odd) columns
// of the 16 chroma columns of Sums.
JPEGFILT_VECTOR void VectorChroma(const int16_t* Sums, __m256i& Even, __m256i& Odd) {
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Sums - 1));
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Sums));
  const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Sums + 1));
  const __m256i at3 = _mm256_add_epi16(at, _mm256_add_epi16(at, at));
  // Less 128 * 16 before the shift: less 128 after it.
  Even = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(at3, before), _mm256_set1_epi16(8 - 2048)), 4);
  Odd = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(at3, after), _mm256_set1_epi16(7 - 2048)), 4);
}

// (V * W + 32768) >> 16 for 16-bit V and W: the high half of 2V * W, rounded.
JPEGFILT_VECTOR __m256i ScaledRound(__m256i V2, int16_t W) {
  const __m256i high = _mm256_mulhi_epi16(V2, _mm256_set1_epi16(W));
  return _mm256_srai_epi16(_mm256_add_epi16(high, _mm256_set1_epi16(1)), 1);
}

// Blue, green and red bytes of luma Y and chroma Cb, Cr less 128 (16-bit
// lanes), each clamped to 0..255 and packed with the other column set's
// (bytes of the even columns, then of the odd ones, in each half). The
// weights above 1 split off a whole multiple of 65536 (red: Cr + 0.402 Cr;
// blue: 2 Cb - 0.228 Cb), and green's Cr weight adds 65536 to fit 16 bits
// (-0.714 Cr = 0.286 Cr - Cr), so that every product is exact.
JPEGFILT_VECTOR void VectorColour(__m256i Y, __m256i Cb, __m256i Cr, __m256i& B, __m256i& G, __m256i& R) {
  const __m256i cr2 = _mm256_add_epi16(Cr, Cr), cb2 = _mm256_add_epi16(Cb, Cb);
  R = _mm256_add_epi16(_mm256_add_epi16(Y, Cr), ScaledRound(cr2, int16_t(kRCr - 65536)));
  B = _mm256_add_epi16(_mm256_add_epi16(Y, cb2), ScaledRound(cb2, int16_t(kBCb - 131072)));
  const __m256i w = _mm256_set1_epi32(int32_t(uint32_t(65536 - kGCr) << 16 | uint16_t(-kGCb)));
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(Cb, Cr), w), half), 16);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(Cb, Cr), w), half), 16);
  G = _mm256_sub_epi16(_mm256_add_epi16(Y, _mm256_packs_epi32(lo, hi)), Cr);
}

JPEGFILT_VECTOR __m256i SpreadOne(__m256i V, int Piece, int C) {
  return _mm256_shuffle_epi8(V, _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpreaders.Spread[Piece][C])));
}

// Piece 0, 1 or 2 of the blue, green, red bytes of the 16 pixels in each half.
JPEGFILT_VECTOR __m256i Spread(__m256i B, __m256i G, __m256i R, int Piece) {
  return _mm256_or_si256(_mm256_or_si256(SpreadOne(B, Piece, 0), SpreadOne(G, Piece, 1)), SpreadOne(R, Piece, 2));
}

// PlainColourRow over the first columns of W in steps of 32, from the column
// sums of the chroma rows; the number done.
__attribute__((target("avx2"))) int32_t VectorColourRow(const uint8_t* Y, const int16_t* CbSums,
                                                        const int16_t* CrSums, int32_t W, uint8_t* Out) {
  int32_t x = 0;
  const __m256i lowBytes = _mm256_set1_epi16(0xFF);
  for (; x + 32 <= W; x += 32) {
    __m256i cbEven, cbOdd, crEven, crOdd;
    VectorChroma(CbSums + x / 2, cbEven, cbOdd);
    VectorChroma(CrSums + x / 2, crEven, crOdd);
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Y + x));
    __m256i bEven, gEven, rEven, bOdd, gOdd, rOdd;
    VectorColour(_mm256_and_si256(y, lowBytes), cbEven, crEven, bEven, gEven, rEven);
    VectorColour(_mm256_srli_epi16(y, 8), cbOdd, crOdd, bOdd, gOdd, rOdd);
    // In each half, the bytes of 8 even columns, then of the 8 odd ones.
    const __m256i b = _mm256_packus_epi16(bEven, bOdd), g = _mm256_packus_epi16(gEven, gOdd),
                  r = _mm256_packus_epi16(rEven, rOdd);
    const __m256i p0 = Spread(b, g, r, 0), p1 = Spread(b, g, r, 1), p2 = Spread(b, g, r, 2);
    uint8_t* o = Out + 3 * x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(p2, p0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(p1, p2, 0x31));
  }
  return x;
}
#undef JPEGFILT_VECTOR
#endif

// Whether the reader makes the rows itself: Y, Cb, Cr with the chroma halved
// both ways and nothing else, at full size, into 24-bit rows, with the
// library's triangle interpolation (its default) and more than two chroma
// columns (below that the library repeats the samples instead).
bool OwnRows(const jpeg_decompress_struct* C, TIEPixelFormat Format) {
  if (IEJpegReadRows == jcLibraryRows || Format != ie24RGB) return false;
  if (C->jpeg_color_space != JCS_YCbCr || C->out_color_space != JCS_EXT_BGR || C->num_components != 3) return false;
  if (!C->do_fancy_upsampling || C->CCIR601_sampling || C->data_precision != 8 || C->scale_denom != C->scale_num)
    return false;
  const jpeg_component_info* p = C->comp_info;
  return p[0].h_samp_factor == 2 && p[0].v_samp_factor == 2 && p[1].h_samp_factor == 1 && p[1].v_samp_factor == 1 &&
         p[2].h_samp_factor == 1 && p[2].v_samp_factor == 1 && C->image_width > 4;
}

// The library's planes of two bands, the one being made and the one before:
// 16 luma rows and 8 rows of each chroma, the chroma rows with room for one
// repeated sample beyond each end.
struct TBands {
  JSAMPARRAY Luma[2], Cb[2], Cr[2];
  int16_t* Sums[2];  // column sums of one picture row's Cb and Cr, for the vector code
};

constexpr int32_t kChromaMargin = 32;

void AllocateBands(jpeg_decompress_struct* C, TBands& B) {
  const JDIMENSION yWidth = C->comp_info[0].width_in_blocks * DCTSIZE;
  const JDIMENSION cWidth = C->comp_info[1].width_in_blocks * DCTSIZE + 2 * kChromaMargin;
  for (int k = 0; k < 2; k++) {
    B.Luma[k] = (*C->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, yWidth, 16);
    B.Cb[k] = (*C->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, cWidth, 8);
    B.Cr[k] = (*C->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE, cWidth, 8);
    for (int r = 0; r < 8; r++) B.Cb[k][r] += kChromaMargin, B.Cr[k][r] += kChromaMargin;
    B.Sums[k] = static_cast<int16_t*>((*C->mem->alloc_large)(reinterpret_cast<j_common_ptr>(C), JPOOL_IMAGE,
                                                             cWidth * sizeof(int16_t))) + kChromaMargin;
  }
}

// Reads the rows up to MaxRows through the library's planes; stops when the
// progress callback sets the abort flag.
void ReadOwnRows(TReadJob* J, int32_t MaxRows) {
  jpeg_decompress_struct* c = J->Info;
  bool* aborting = J->Progress->Aborting;
  const int32_t w = int32_t(c->output_width), h = int32_t(c->output_height);
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const bool vector = IEJpegReadRows == jcVectorRows && cpufeatures::HasAVX2();
  TBands b;
  AllocateBands(c, b);
  // A chroma row by its index in the picture, from the band that holds it.
  auto chroma = [](JSAMPARRAY(&Plane)[2], int32_t Row) { return Plane[(Row >> 3) & 1][Row & 7]; };
  int32_t band = 0, next = 0;
  while (c->output_scanline < c->output_height && next < MaxRows) {
    JSAMPARRAY planes[3] = {b.Luma[band & 1], b.Cb[band & 1], b.Cr[band & 1]};
    jpeg_read_raw_data(c, planes, 16);
    for (int32_t r = 8 * band; r < std::min(8 * band + 8, ch); r++)
      for (JSAMPROW row : {chroma(b.Cb, r), chroma(b.Cr, r)}) row[-1] = row[0], row[cw] = row[cw - 1];
    // The odd row at the foot of a band interpolates with the next band's
    // first chroma row: it waits for that band, but at the picture's foot.
    const bool last = c->output_scanline >= c->output_height;
    const int32_t upTo = std::min(last ? h : 16 * band + 15, MaxRows);
    // The rows ready are counted and reported first, one by one as the
    // library's rows would be, so that an abort from the progress callback
    // leaves the same rows made; then they are made from the lowest up: in
    // memory the bitmap's rows lie bottom-up, so that the stores run upwards
    // through memory in one stream instead of stepping back two rows' length
    // after each row (measured: a few per cent of the whole load).
    int32_t end = next;
    while (end < upTo) {
      end++;
      J->Progress->Counter++;
      Report(J->Progress, J->Progress->Counter);
      if (*aborting) break;
    }
    for (int32_t row = end - 1; row >= next; row--) {
      const int32_t nearer = row >> 1, farther = std::clamp(row & 1 ? nearer + 1 : nearer - 1, 0, ch - 1);
      const uint8_t* y = b.Luma[(row >> 4) & 1][row & 15];
      const uint8_t *cbN = chroma(b.Cb, nearer), *cbF = chroma(b.Cb, farther);
      const uint8_t *crN = chroma(b.Cr, nearer), *crF = chroma(b.Cr, farther);
      uint8_t* out = static_cast<uint8_t*>(J->Bitmap->Scanline(row));
      int32_t done = 0;
#if JPEGFILT_AVX2
      if (vector) {
        VectorColumnSums(cbN, cbF, cw, b.Sums[0]);
        VectorColumnSums(crN, crF, cw, b.Sums[1]);
        done = VectorColourRow(y, b.Sums[0], b.Sums[1], w, out);
      }
#else
      (void)vector;
#endif
      PlainColourRow(y, cbN, cbF, crN, crF, done, w, out);
    }
    J->RowsRead += end - next;
    next = end;
    if (*aborting) return;
    band++;
  }
}

// Reads header and rows. 0 when the library raised no error.
int RunDecode(TReadJob* J) {
  if (setjmp(J->Err->Jump)) return 1;
  jpeg_decompress_struct* c = J->Info;
  TIOParamsVals* p = J->Params;
  bool* aborting = J->Progress->Aborting;
  if (J->Tables && J->Tables != J->Stream) {
    SetSource(c, J->Tables, aborting);
    jpeg_read_header(c, FALSE);
  }
  SetSource(c, J->Stream, aborting);
  jpeg_save_markers(c, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; m++) jpeg_save_markers(c, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(c, TRUE);
  p->BitsPerSample = 8;
  switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE: p->JPEGColorSpace = 1, p->SamplesPerPixel = 1, c->out_color_space = JCS_GRAYSCALE; break;
    case JCS_RGB: p->JPEGColorSpace = 0, p->SamplesPerPixel = 3, c->out_color_space = JCS_EXT_BGR; break;
    case JCS_YCbCr: p->JPEGColorSpace = 2, p->SamplesPerPixel = 3, c->out_color_space = JCS_EXT_BGR; break;
    case JCS_CMYK: p->JPEGColorSpace = 3, p->SamplesPerPixel = 4, c->out_color_space = JCS_CMYK; break;
    case JCS_YCCK: p->JPEGColorSpace = 4, p->SamplesPerPixel = 4, c->out_color_space = JCS_CMYK; break;
    default: J->UnknownColourSpace = true; return 0;
  }
  if (J->KeepYCbCr && c->out_color_space == JCS_EXT_BGR) c->out_color_space = JCS_YCbCr;
  if (!J->SmoothChroma) c->do_fancy_upsampling = FALSE;
  if (p->JPEGDCTMethod <= 2) c->dct_method = p->JPEGDCTMethod == 0 ? JDCT_ISLOW : p->JPEGDCTMethod == 1 ? JDCT_IFAST : JDCT_FLOAT;
  if (c->saw_JFIF_marker) {
    if (c->density_unit == 0 || c->density_unit == 1) {
      p->SetDpiX(c->X_density);
      p->SetDpiY(c->Y_density);
    } else if (c->density_unit == 2) {
      p->SetDpiX(Round(c->X_density * 2.54));
      p->SetDpiY(Round(c->Y_density * 2.54));
    }
  }
  p->FreeFilePalette();
  p->JPEGProgressive = jpeg_has_multiple_scans(c);
  p->JPEGFullWidth = int32_t(c->image_width);
  p->JPEGFullHeight = int32_t(c->image_height);
  int32_t denom = 1;
  if (p->JPEGScale >= 1 && p->JPEGScale <= 4) {
    denom = 1 << (p->JPEGScale - 1);
  } else if (p->JPEGScale == 0 && p->Width > 0 && p->Height > 0) {
    for (int n = 3; n >= 0; n--)
      if (int64_t(c->image_width >> n) >= p->Width && int64_t(c->image_height >> n) >= p->Height) {
        denom = 1 << n;
        break;
      }
  }
  c->scale_num = 1;
  c->scale_denom = unsigned(denom);
  p->JPEGScaleDivisor = denom;
  if (J->ParamsOnly) {
    p->Width = int32_t(c->image_width);
    p->Height = int32_t(c->image_height);
    return 0;
  }
  jpeg_calc_output_dimensions(c);
  const bool native = p->NativePixelFormat;
  TIEPixelFormat format = ie24RGB;
  if (native && c->out_color_space == JCS_GRAYSCALE) format = ie8g;
  if (native && c->out_color_space == JCS_CMYK) format = ieCMYK;
  // The size comes from the file: the bitmap and the library's own buffers
  // (the coefficients of a progressive file) must fit the memory one
  // picture may take, checked before anything is allocated.
  {
    const uint64_t rowBytes = (uint64_t(c->output_width) * uint64_t(IEPixelFormatBits[format]) + 31) / 32 * 4;
    const uint64_t need = rowBytes * c->output_height + VclJpeg::LibraryMemory(c);
    if (c->output_width > uint32_t(INT32_MAX) || c->output_height > uint32_t(INT32_MAX) ||
        need > uint64_t(J->Limit)) {
      J->TooLarge = true;
      IERefuseFile(*J->Progress, "The picture is too large");
      return 0;
    }
    if (!VclJpeg::ScanDataFollows(c)) {
      J->Unbacked = true;
      IERefuseFile(*J->Progress, "The file holds no picture data");
      return 0;
    }
    const int64_t present = std::max<int64_t>(J->Stream->Size() - J->DataStart, 0);
    if (!VclJpeg::DataBacksSize(c, uint64_t(present))) {
      J->Unbacked = true;
      IERefuseFile(*J->Progress, "The picture is larger than the file can hold");
      return 0;
    }
  }
  // A colour-managed read takes the library's rows and hands them to the
  // colour hook, which converts them through the file's profile.
  const bool managed = J->ColourManaged && format == ie24RGB && c->out_color_space == JCS_EXT_BGR;
  const bool own = !managed && OwnRows(c, format);
  c->raw_data_out = own ? TRUE : FALSE;
  jpeg_start_decompress(c);
  J->Started = true;
  const int32_t w = int32_t(c->output_width), h = int32_t(c->output_height);
  p->Width = w;
  p->Height = h;
  J->Bitmap->Allocate(w, h, format);
  const int32_t maxRows = J->MaxRows < 0 ? h : J->MaxRows;
  J->Progress->Counter = 0;
  J->Progress->Factor = 100.0 / h;
  if (own) {
    ReadOwnRows(J, maxRows);
    if (J->RowsRead < maxRows) *aborting = true;
    J->RowsWhole = RowsHadTheirData(c);
    return 0;
  }
  J->Buffer = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, JDIMENSION(w) * 4, 1);
  while (c->output_scanline < c->output_height && J->RowsRead < maxRows) {
    uint8_t* row = static_cast<uint8_t*>(J->Bitmap->Scanline(int32_t(c->output_scanline)));
    const bool direct =
        !managed && (format != ie24RGB || c->out_color_space == JCS_EXT_BGR || c->out_color_space == JCS_YCbCr);
    JSAMPROW target = direct ? row : J->Buffer[0];
    const JDIMENSION got = jpeg_read_scanlines(c, &target, 1);
    if (!direct) {
      const uint8_t* b = J->Buffer[0];
      TIEColorTripleRec* out = reinterpret_cast<TIEColorTripleRec*>(row);
      if (c->out_color_space == JCS_GRAYSCALE) {
        for (int32_t x = 0; x < w; x++) out[x] = {b[x], b[x], b[x]};
      } else if (managed) {
        // The library gives blue, green, red for RGB and YCbCr files alike.
        IEColorConvertHook(J->Buffer[0], 1, out, 1, w, J->Params);
      } else {
        if (J->InvertCMYK)
          for (int32_t i = 0; i < w * 4; i++) J->Buffer[0][i] = JSAMPLE(255 - J->Buffer[0][i]);
        IEColorConvertHook(b, 2, out, 1, w, J->Params);
      }
    }
    J->RowsRead += int32_t(got);
    J->Progress->Counter += int32_t(got);
    Report(J->Progress, J->Progress->Counter);
    if (*aborting) break;
  }
  if (J->RowsRead < maxRows) *aborting = true;
  J->RowsWhole = RowsHadTheirData(c);
  return 0;
}

// Ends a decode that read every row; errors at this point are ignored.
void FinishDecode(jpeg_decompress_struct* C, TErrorManager* Err) {
  if (setjmp(Err->Jump)) return;
  jpeg_finish_decompress(C);
}

struct TWriteJob {
  jpeg_compress_struct* Info;
  TErrorManager* Err;
  TDestination* Dest;
  TIEBitmap* Source;
  TIOParamsVals* Params;
  TIEProgressRec* Progress;
  JSAMPARRAY Buffer;
};

// The bitmap's rows for the encoder's own planes. A bitmap in memory keeps
// its rows in place; the first row of a pair from any other is copied to
// Row0 before the second is fetched.
struct TBitmapRows {
  TIEBitmap* Source;
  bool InPlace;
  uint8_t* Row0;
  int32_t Width;
};

const uint8_t* BitmapRow(void* User, int32_t Y, int Slot) {
  auto* s = static_cast<TBitmapRows*>(User);
  const auto* row = static_cast<const uint8_t*>(s->Source->Scanline(Y));
  if (s->InPlace || Slot != 0) return row;
  return static_cast<const uint8_t*>(std::memcpy(s->Row0, row, size_t(s->Width) * 3));
}

int RunEncode(TWriteJob* J) {
  if (setjmp(J->Err->Jump)) return 1;
  jpeg_compress_struct* c = J->Info;
  TIOParamsVals* p = J->Params;
  bool* aborting = J->Progress->Aborting;
  const int32_t w = J->Source->Width(), h = J->Source->Height();
  const bool cmyk = p->JPEGColorSpace == 3 || p->JPEGColorSpace == 4;
  c->image_width = JDIMENSION(w);
  c->image_height = JDIMENSION(h);
  c->input_components = cmyk ? 4 : 3;
  c->in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_set_defaults(c);
  switch (p->JPEGColorSpace) {
    case 1: jpeg_set_colorspace(c, JCS_GRAYSCALE); break;
    case 2: jpeg_set_colorspace(c, JCS_YCbCr); break;
    case 3: jpeg_set_colorspace(c, JCS_CMYK); c->write_JFIF_header = TRUE; break;
    case 4: jpeg_set_colorspace(c, JCS_YCCK); break;
    default: jpeg_set_colorspace(c, JCS_RGB); break;
  }
  c->density_unit = 1;
  c->X_density = UINT16(p->DpiX != 0 ? p->DpiX : IEDefaultDpiX);
  c->Y_density = UINT16(p->DpiY != 0 ? p->DpiY : IEDefaultDpiY);
  if (p->JPEGDCTMethod <= 2) c->dct_method = p->JPEGDCTMethod == 0 ? JDCT_ISLOW : p->JPEGDCTMethod == 1 ? JDCT_IFAST : JDCT_FLOAT;
  c->optimize_coding = p->JPEGOptimalHuffman;
  c->smoothing_factor = std::clamp(p->JPEGSmoothing, 0, 100);
  jpeg_set_quality(c, std::clamp(p->JPEGQuality, 1, 100), TRUE);
  if (p->JPEGProgressive) jpeg_simple_progression(c);
  const bool planes = !cmyk && IEJpegWriteRows != jcLibraryRows && VclJpeg::OwnPlanes(c);
  c->raw_data_in = planes ? TRUE : FALSE;
  jpeg_start_compress(c, TRUE);
  TIEMarkerList* markers = p->JPEGMarkers.get();
  markers->Sort();
  for (int32_t i = 0; i < markers->Count(); i++)
    if (markers->MarkerType(i) != JPEG_APP0 + 14)
      jpeg_write_marker(c, markers->MarkerType(i), markers->MarkerData(i), unsigned(markers->MarkerLength(i)));
  J->Progress->Factor = 100.0 / h;
  if (planes) {
    VclJpeg::TPlanes own;
    VclJpeg::StartPlanes(c, own);
    TBitmapRows source{J->Source, J->Source->Location() == ieMemory, nullptr, w};
    if (!source.InPlace)
      source.Row0 = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, JDIMENSION(w) * 3, 1)[0];
    const bool vector = IEJpegWriteRows == jcVectorRows && cpufeatures::HasAVX2();
    for (int32_t y = 0; y < h; y += 16) {
      for (int32_t r = y; r < std::min(y + 16, h); r++) Report(J->Progress, r);
      VclJpeg::WritePlaneBand(c, own, y, BitmapRow, &source, vector);
      if (*aborting) return 0;
    }
    jpeg_finish_compress(c);
    return 0;
  }
  if (cmyk) J->Buffer = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, JDIMENSION(w) * 4, 1);
  for (int32_t y = 0; y < h; y++) {
    Report(J->Progress, y);
    JSAMPROW row = static_cast<JSAMPROW>(J->Source->Scanline(y));
    if (cmyk) {
      IEColorConvertHook(row, 1, J->Buffer[0], 2, w, nullptr);
      row = J->Buffer[0];
    }
    jpeg_write_scanlines(c, &row, 1);
    if (*aborting) return 0;
  }
  jpeg_finish_compress(c);
  return 0;
}

}  // namespace jpegfilt_cpp

std::string IEJpegMessageText(int32_t Code) {
  if (Code < 0 || Code > jpegfilt_cpp::kLastTableCode) return "Corrupted";
  jpeg_error_mgr e;
  jpeg_std_error(&e);
  const char* f = Code <= e.last_jpeg_message ? e.jpeg_message_table[Code] : nullptr;
  if (!f) return std::string();
  // Placeholders ("%d", "%s", "%02x", ...) are written as "?".
  std::string out;
  for (const char* q = f; *q; q++) {
    if (*q != '%') {
      out += *q;
      continue;
    }
    if (q[1] == '%') {
      out += '%';
      q++;
      continue;
    }
    while (q[1] && !std::strchr("dsxXuc", q[1])) q++;
    if (q[1]) q++;
    out += '?';
  }
  return out;
}

namespace jpegfilt_cpp {

// Reads on to the next marker, the byte after a 0xFF that is not a fill
// byte; false at the stream's end.
bool NextMarker(TStream& In, uint8_t& Marker) {
  uint8_t b = 0;
  while (In.Read(&b, 1) == 1) {
    if (b != 0xFF) continue;
    if (In.Read(&Marker, 1) != 1) return false;
    if (Marker != 0xFF) return true;
    // A fill byte: the second 0xFF may start the marker.
    In.Seek(-1, soCurrent);
  }
  return false;
}

}  // namespace jpegfilt_cpp

int64_t IEJPEGStreamLength(TStream* Stream) {
  const int64_t start = Stream->Position();
  int64_t end = start;
  {
    TIEBufferedReadStream in(Stream, 8192);
    uint8_t m = 0;
    while (jpegfilt_cpp::NextMarker(in, m)) {
      if (m == 0xD9) break;
      if ((m >= 0xC0 && m <= 0xCF) || m >= 0xDA) {
        uint8_t l[2];
        if (in.Read(l, 2) != 2) break;
        // A length below 2 skips nothing, so that the scan always moves on.
        in.Seek(std::max(int32_t(IEGetU16BE(l)) - 2, 0), soCurrent);
      }
    }
    end = std::min(in.Position(), Stream->Size());
  }
  Stream->SetPosition(start);
  return end - start;
}

void IEReadJPEGICCProfile(TStream* Stream, TIOParamsVals& Params) {
  const int64_t start = Stream->Position();
  std::vector<std::vector<uint8_t>> chunks;  // payloads by sequence number, from 1
  size_t total = 0;
  int32_t seen = 0;
  {
    TIEBufferedReadStream in(Stream, 8192);
    uint8_t m = 0;
    while (jpegfilt_cpp::NextMarker(in, m)) {
      // Stuffed bytes, restart markers and the image's start stand alone.
      if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) continue;
      // The chunks come before the frame: a frame header or the image's end
      // ends the scan.
      if (m == 0xD9 || (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)) break;
      uint8_t l[2];
      if (in.Read(l, 2) != 2) break;
      const int32_t len = IEGetU16BE(l);
      if (m != 0xE2 || len < 2) {
        in.Seek(std::max(len - 2, 0), soCurrent);
        continue;
      }
      std::vector<uint8_t> payload(size_t(len - 2));
      if (in.Read(payload.data(), len - 2) != len - 2) break;
      // "ICC_PROFILE", its zero, the chunk's sequence number and the number
      // of chunks, then the chunk's bytes.
      if (payload.size() < 14 || std::memcmp(payload.data(), "ICC_PROFILE\0", 12) != 0) continue;
      const int32_t seq = payload[12], count = payload[13];
      if (seq < 1) continue;
      if (chunks.size() < size_t(seq)) chunks.resize(size_t(seq));
      total += payload.size() - 14;
      chunks[size_t(seq - 1)] = std::move(payload);
      if (++seen >= count) break;
    }
  }
  Stream->SetPosition(start);
  if (total == 0) return;
  // In sequence order; a missing number adds nothing.
  std::vector<uint8_t> joined;
  for (const auto& c : chunks)
    if (c.size() > 14) joined.insert(joined.end(), c.begin() + 14, c.end());
  Params.GetInputICCProfile()->LoadFromBuffer(joined.data(), int32_t(joined.size()));
}

void IEReadJPEGStream(TStream* Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& Params,
                      TIEProgressRec& Progress, bool ParamsOnly, bool KeepYCbCr, bool ReadMetadata, bool InvertCMYK,
                      bool DropAppliedICC, bool ReadICCChunks, int32_t MaxRows, bool SmoothChroma) {
  using namespace jpegfilt_cpp;
  bool& aborting = *Progress.Aborting;
  if (Params.JPEGExifThumbnailOnly && !ParamsOnly) {
    // The EXIF thumbnail stands for the image when the file has one; the
    // stream is read again from where this call found it.
    const int64_t entry = Stream->Position();
    if (Params.EXIFThumbnail) Params.EXIFThumbnail->FreeImage(true);
    Params.SetThumbnailOnly(false);
    const int32_t width = Params.Width, height = Params.Height;
    // The full read below decides on a failure of this one: it leaves no
    // reason that a load which goes through would show as a warning.
    TIEProgressRec probe = Progress;
    probe.AbortMessage = nullptr;
    IEReadJPEGStream(Stream, TablesStream, Bitmap, Params, probe, true, KeepYCbCr, true, InvertCMYK, false, false, -1);
    Params.SetThumbnailOnly(true);
    Stream->SetPosition(entry);
    if (Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty()) {
      Bitmap->Assign(Params.EXIFThumbnail.get());
      return;
    }
    aborting = false;
    Params.Width = width;
    Params.Height = height;
  }
  Params.JPEGWarningCount = 0;
  Params.JPEGWarningCode = 0;
  const int64_t start = IEFindJPEGStart(Stream);
  if (start < 0) {
    IERefuseFile(Progress, "This is not a JPEG file");
    return;
  }
  Stream->SetPosition(start);
  if (ReadICCChunks) IEReadJPEGICCProfile(Stream, Params);
  if (aborting) return;

  jpeg_decompress_struct info;
  TErrorManager err;
  InitErrorManager(err);
  info.err = &err.Pub;
  jpeg_create_decompress(&info);
  const int64_t limit = PictureMemoryLimit();
  // Buffers the library would want beyond the limit raise its "backing
  // store" error rather than take the memory.
  info.mem->max_memory_to_use = long(limit);
  TReadJob job{&info, &err, Stream, TablesStream, Bitmap, &Params, &Progress, ParamsOnly, KeepYCbCr, InvertCMYK,
               SmoothChroma, MaxRows, limit, 0, false, false, false, nullptr,
               IEColorManagementEnabled && Params.InputICCProfile != nullptr, start};
  int failed = 0;
  try {
    failed = RunDecode(&job);
  } catch (...) {
    jpeg_destroy_decompress(&info);
    throw;
  }
  if (job.UnknownColourSpace) IERefuseFile(Progress, "Unsupported colour space");
  else if (failed) IERefuseFile(Progress, "The JPEG data is damaged");
  // The markers the library kept, in file order, without the JFIF header.
  Params.JPEGMarkers->Clear();
  bool firstApp0 = true;
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 && firstApp0) {
      firstApp0 = false;
      continue;
    }
    Params.JPEGMarkers->AddMarker(uint8_t(m->marker), m->data, uint16_t(m->data_length));
  }
  // Colours converted through the profile: the transform is released, which
  // marks the profile applied, and the profile's markers go, so that a save
  // does not tag the converted pixels with it.
  if (DropAppliedICC && job.ColourManaged && Params.InputICCProfile && Params.InputICCProfile->HasTransform()) {
    Params.InputICCProfile->FreeTransform();
    for (int32_t i = Params.JPEGMarkers->Count() - 1; i >= 0; i--)
      if (Params.JPEGMarkers->MarkerType(i) == JPEG_APP0 + 2) Params.JPEGMarkers->DeleteMarker(i);
  }
  if (!failed && job.Started) {
    if (job.RowsRead < int32_t(info.output_height) || aborting) jpeg_abort_decompress(&info);
    else FinishDecode(&info, &err);
  }
  // A file cut short before its end of image: the library read on through
  // the end the stream source made up and filled what the data did not
  // reach, so the picture comes whole in size with the rows the file holds
  // and the caller is told that it is incomplete. Only a read of every row
  // judges the file's end (a caller that asks for some rows hands over a
  // piece of its own file).
  const auto* source = reinterpret_cast<const TSource*>(info.src);
  if (!failed && !job.UnknownColourSpace && job.Started && !aborting && MaxRows < 0 && source && source->RanDry &&
      job.RowsRead == int32_t(info.output_height))
    IEWarnIncomplete(Progress, job.RowsWhole ? IEIncompleteAfterPicture : IEIncompleteBeforePictureEnd);
  if (err.Pub.num_warnings > 0) {
    Params.JPEGWarningCount = int32_t(err.Pub.num_warnings);
    Params.JPEGWarningCode = failed ? err.Code : err.LastWarning;
  } else if (failed) {
    Params.JPEGWarningCode = err.Code;
  }
  // A picture refused for its size, before decoding or by the library's
  // memory limit, tells so by the library's code for too little memory.
  if (job.TooLarge || (failed && err.Code == JERR_NO_BACKING_STORE)) Params.JPEGWarningCode = JERR_OUT_OF_MEMORY;
  if (job.Unbacked) Params.JPEGWarningCode = JWRN_JPEG_EOF;
  jpeg_destroy_decompress(&info);
  if (ReadMetadata) {
    const TIEMarkerList& markers = *Params.JPEGMarkers;
    // IPTC: the first APP13 marker.
    const int32_t app13 = markers.IndexOfType(JPEG_APP0 + 13);
    if (app13 >= 0) Params.IPTCList->LoadFromBuffer(markers.MarkerData(app13), markers.MarkerLength(app13));
    // EXIF: the first APP1 marker. Its resolution counts only when the JFIF
    // header gave none (an aspect ratio of 1:1).
    const int32_t app1 = markers.IndexOfType(JPEG_APP0 + 1);
    const int32_t dpiX = Params.DpiX, dpiY = Params.DpiY;
    if (app1 >= 0 && IELoadEXIFFromBuffer(markers.MarkerData(app1), markers.MarkerLength(app1), Params)) {
      if (dpiX == 1 && dpiY == 1) {
        const double scale = Params.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
        Params.DpiX = Round(Params.EXIFXResolution * scale);
        Params.DpiY = Round(Params.EXIFYResolution * scale);
      } else {
        Params.DpiX = dpiX;
        Params.DpiY = dpiY;
      }
      if (Params.JPEGAutoOrient && !ParamsOnly && Bitmap && !Bitmap->IsEmpty())
        IEAdjustOrientation(Bitmap, Params.EXIFOrientation);
    }
    // XMP: the first APP1 marker holding a packet.
    for (int32_t i = 0; i < markers.Count(); i++)
      if (markers.MarkerType(i) == JPEG_APP0 + 1 &&
          IELoadXMPFromAPP1(markers.MarkerData(i), markers.MarkerLength(i), Params))
        break;
  }
}

void IEWriteJPEGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  using namespace jpegfilt_cpp;
  bool& aborting = *Progress.Aborting;
  if (Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    aborting = true;
    return;
  }
  for (int32_t i = 0; i < Params.JPEGMarkers->Count(); i++)
    if (Params.JPEGMarkers->MarkerLength(i) > 65533) {
      aborting = true;
      throw EIEJpegException("A metadata block is too long for a JPEG marker");
    }
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* source = Bitmap;
  if (Bitmap->PixelFormat() != ie24RGB) source = IEConvertedCopy(Bitmap, ie24RGB, copy);
  jpeg_compress_struct info;
  TErrorManager err;
  InitErrorManager(err);
  info.err = &err.Pub;
  jpeg_create_compress(&info);
  TDestination* dest = static_cast<TDestination*>(
      (*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(TDestination)));
  const std::type_info& type = typeid(*Stream);
  dest->Memory = type == typeid(TMemoryStream) || type == typeid(TStringStream) ? static_cast<TMemoryStream*>(Stream)
                                                                                 : nullptr;
  dest->Pub.init_destination = dest->Memory ? InitMemoryDestination : InitDestination;
  dest->Pub.empty_output_buffer = dest->Memory ? EmptyMemoryDestination : EmptyOutputBuffer;
  dest->Pub.term_destination = dest->Memory ? TermMemoryDestination : TermDestination;
  dest->Stream = Stream;
  dest->Aborting = &aborting;
  dest->Buffer = nullptr;
  dest->Room = 0;
  info.dest = &dest->Pub;
  TWriteJob job{&info, &err, dest, source, &Params, &Progress, nullptr};
  int failed = 0;
  try {
    failed = RunEncode(&job);
  } catch (...) {
    jpeg_destroy_compress(&info);
    throw;
  }
  jpeg_destroy_compress(&info);
  if (failed) {
    aborting = true;
    throw EIEJpegException(IEJpegMessageText(err.Code));
  }
}

// ---------------------------------------------------------------------------
// Decoding steps for the camera RAW reader. Each library call runs under its
// own setjmp in a frame without C++ objects; the exception with the
// library's text is raised once control is back out of the library.

namespace jpegfilt_cpp {

struct TStepErrorManager {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
  int32_t Code;
  bool* Aborting;
};

void StepErrorExit(j_common_ptr C) {
  TStepErrorManager* e = reinterpret_cast<TStepErrorManager*>(C->err);
  if (e->Aborting) *e->Aborting = true;
  // "Application transferred too few scanlines": the library carries on.
  if (C->err->msg_code == JERR_TOO_LITTLE_DATA) return;
  e->Code = C->err->msg_code;
  std::longjmp(e->Jump, 1);
}

TStepErrorManager* StepErrors(j_decompress_ptr C) { return reinterpret_cast<TStepErrorManager*>(C->err); }

[[noreturn]] void RaiseStep(TStepErrorManager* E) { throw EIEJpegException(IEJpegMessageText(E->Code)); }

// The user's fill routine of a source whose reading the caller supplies.
struct TUserFill {
  IEJpegFillRoutine Routine;
  void* User;
};

boolean UserFillTrampoline(j_decompress_ptr C) {
  auto* f = static_cast<TUserFill*>(C->client_data);
  bool ok = false;
  try {
    ok = f && f->Routine && f->Routine(C, f->User);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
    C->src->next_input_byte = eoi;
    C->src->bytes_in_buffer = 2;
  }
  return TRUE;
}

int RunReadHeader(j_decompress_ptr C, boolean Require, int* Result) {
  if (setjmp(StepErrors(C)->Jump)) return 1;
  *Result = jpeg_read_header(C, Require);
  return 0;
}

int RunStart(j_decompress_ptr C, boolean* Result) {
  if (setjmp(StepErrors(C)->Jump)) return 1;
  *Result = jpeg_start_decompress(C);
  return 0;
}

int RunScanlines(j_decompress_ptr C, JSAMPARRAY Rows, JDIMENSION Max, JDIMENSION* Result) {
  if (setjmp(StepErrors(C)->Jump)) return 1;
  *Result = jpeg_read_scanlines(C, Rows, Max);
  return 0;
}

int RunFinish(j_decompress_ptr C) {
  if (setjmp(StepErrors(C)->Jump)) return 1;
  jpeg_finish_decompress(C);
  return 0;
}

int RunCreate(j_decompress_ptr C) {
  if (setjmp(StepErrors(C)->Jump)) return 1;
  jpeg_CreateDecompress(C, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  return 0;
}

int RunAlloc(j_decompress_ptr C, int Pool, JDIMENSION Samples, JDIMENSION Rows, JSAMPARRAY* Result) {
  if (setjmp(StepErrors(C)->Jump)) return 1;
  *Result = (*C->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(C), Pool, Samples, Rows);
  return 0;
}

}  // namespace jpegfilt_cpp


TIEJpegDecompressor IEJpegNewDecompressor() {
  using namespace jpegfilt_cpp;
  auto* d = new jpeg_decompress_struct;
  std::memset(d, 0, sizeof *d);
  return d;
}

void IEJpegFreeDecompressor(TIEJpegDecompressor Decompressor) {
  using namespace jpegfilt_cpp;
  if (!Decompressor) return;
  delete static_cast<jpegfilt_cpp::TUserFill*>(Decompressor->client_data);
  delete Decompressor;
}

void* IEJpegNewErrorManager(TIEJpegDecompressor Decompressor) {
  using namespace jpegfilt_cpp;
  auto* e = new jpegfilt_cpp::TStepErrorManager;
  std::memset(e, 0, sizeof *e);
  jpeg_std_error(&e->Pub);
  e->Pub.error_exit = jpegfilt_cpp::StepErrorExit;
  e->Pub.emit_message = jpegfilt_cpp::EmitMessage;
  e->Pub.output_message = jpegfilt_cpp::OutputMessage;
  Decompressor->err = &e->Pub;
  return e;
}

void IEJpegFreeErrorManager(void* ErrorManager) { delete static_cast<jpegfilt_cpp::TStepErrorManager*>(ErrorManager); }

void IEJpegCreateDecompress(TIEJpegDecompressor Decompressor) {
  using namespace jpegfilt_cpp;
  if (jpegfilt_cpp::RunCreate(Decompressor)) jpegfilt_cpp::RaiseStep(jpegfilt_cpp::StepErrors(Decompressor));
}

void IEJpegDestroyDecompress(TIEJpegDecompressor Decompressor) { jpeg_destroy_decompress(Decompressor); }

void IEJpegSetStreamSource(TIEJpegDecompressor Decompressor, TStream* Stream, bool* Aborting) {
  using namespace jpegfilt_cpp;
  jpegfilt_cpp::SetSource(Decompressor, Stream, Aborting);
}

void IEJpegSetFillInputBuffer(TIEJpegDecompressor Decompressor, IEJpegFillRoutine Routine, void* User) {
  using namespace jpegfilt_cpp;
  auto* f = static_cast<jpegfilt_cpp::TUserFill*>(Decompressor->client_data);
  if (!f) Decompressor->client_data = f = new jpegfilt_cpp::TUserFill{};
  f->Routine = Routine;
  f->User = User;
  Decompressor->src->fill_input_buffer = jpegfilt_cpp::UserFillTrampoline;
}

void IEJpegSetSourceBuffer(TIEJpegDecompressor Decompressor, const uint8_t* Data, size_t Size) {
  using namespace jpegfilt_cpp;
  Decompressor->src->next_input_byte = Data;
  Decompressor->src->bytes_in_buffer = Size;
}

int32_t IEJpegReadHeader(TIEJpegDecompressor Decompressor, bool RequireImage) {
  using namespace jpegfilt_cpp;
  int result = 0;
  if (jpegfilt_cpp::RunReadHeader(Decompressor, RequireImage ? TRUE : FALSE, &result)) jpegfilt_cpp::RaiseStep(jpegfilt_cpp::StepErrors(Decompressor));
  return result;
}

bool IEJpegStartDecompress(TIEJpegDecompressor Decompressor) {
  using namespace jpegfilt_cpp;
  boolean result = FALSE;
  // The library's RGB order: red, green, blue.
  Decompressor->out_color_space = JCS_RGB;
  if (jpegfilt_cpp::RunStart(Decompressor, &result)) jpegfilt_cpp::RaiseStep(jpegfilt_cpp::StepErrors(Decompressor));
  return result != FALSE;
}

int32_t IEJpegOutputWidth(TIEJpegDecompressor Decompressor) { return int32_t(Decompressor->output_width); }
int32_t IEJpegOutputHeight(TIEJpegDecompressor Decompressor) { return int32_t(Decompressor->output_height); }
int32_t IEJpegOutputComponents(TIEJpegDecompressor Decompressor) { return Decompressor->output_components; }
int32_t IEJpegOutputScanline(TIEJpegDecompressor Decompressor) { return int32_t(Decompressor->output_scanline); }

uint8_t** IEJpegAllocSampleArray(TIEJpegDecompressor Decompressor, int32_t PoolId, int32_t SamplesPerRow,
                                 int32_t NumRows) {
  JSAMPARRAY result = nullptr;
  if (jpegfilt_cpp::RunAlloc(Decompressor, PoolId, JDIMENSION(SamplesPerRow), JDIMENSION(NumRows), &result))
    jpegfilt_cpp::RaiseStep(jpegfilt_cpp::StepErrors(Decompressor));
  return result;
}

int32_t IEJpegReadScanlines(TIEJpegDecompressor Decompressor, uint8_t** Rows, int32_t MaxLines) {
  using namespace jpegfilt_cpp;
  JDIMENSION result = 0;
  if (jpegfilt_cpp::RunScanlines(Decompressor, Rows, JDIMENSION(MaxLines), &result)) jpegfilt_cpp::RaiseStep(jpegfilt_cpp::StepErrors(Decompressor));
  return int32_t(result);
}

void IEJpegFinishDecompress(TIEJpegDecompressor Decompressor) {
  using namespace jpegfilt_cpp;
  if (jpegfilt_cpp::RunFinish(Decompressor)) jpegfilt_cpp::RaiseStep(jpegfilt_cpp::StepErrors(Decompressor));
}
