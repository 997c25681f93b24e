// The JPEG 2000 filter: format tests, and reading and writing through
// OpenJPEG. OpenJPEG does the coding; this unit binds its streams to ours,
// maps its components into a bitmap and builds its image from one.
#include "imagelib/filters/j2kfilt.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/ieicc.h"
#include "imagelib/core/ierefuse.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieftest.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

bool IEIsJP2Stream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 12);
  return b.size() == 12 && IEGetU32BE(&b[0]) == 12 && std::memcmp(&b[4], "jP  ", 4) == 0 &&
         IEGetU32BE(&b[8]) == 0x0D0A870A;
}

bool IEIsJ2KStream(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 4);
  return b.size() == 4 && IEGetU16BE(&b[0]) == 0xFF4F && IEGetU16BE(&b[2]) == 0xFF51;
}

namespace j2kfilt_cpp {

TIEJ2000YCbCrTables gYCbCr;

// Binds an OpenJPEG stream to a TStream from its current position. Reads
// stop at the end of the stream; writes go through IESafeWrite, so a short
// write sets the abort flag and fails the encoder.
struct TStreamBinding {
  TStream* Stream;
  int64_t Start;
  bool* Aborting;
};

OPJ_SIZE_T ReadCb(void* Buffer, OPJ_SIZE_T Bytes, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  const int64_t got = b->Stream->Read(Buffer, int64_t(Bytes));
  return got > 0 ? OPJ_SIZE_T(got) : OPJ_SIZE_T(-1);
}

OPJ_SIZE_T WriteCb(void* Buffer, OPJ_SIZE_T Bytes, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  if (*b->Aborting) return OPJ_SIZE_T(-1);
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  // IESafeWrite takes 32-bit counts.
  for (OPJ_SIZE_T done = 0; done < Bytes && !*b->Aborting;) {
    const int32_t n = int32_t(std::min<OPJ_SIZE_T>(Bytes - done, OPJ_SIZE_T(1) << 30));
    IESafeWrite(b->Stream, *b->Aborting, p + done, n);
    done += OPJ_SIZE_T(n);
  }
  return *b->Aborting ? OPJ_SIZE_T(-1) : Bytes;
}

OPJ_OFF_T SkipCb(OPJ_OFF_T Bytes, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  const int64_t pos = b->Stream->Position();
  const int64_t target = pos + Bytes;
  if (target < b->Start) return -1;
  b->Stream->SetPosition(target);
  return Bytes;
}

OPJ_BOOL SeekCb(OPJ_OFF_T Pos, void* User) {
  auto* b = static_cast<TStreamBinding*>(User);
  if (Pos < 0) return OPJ_FALSE;
  b->Stream->SetPosition(b->Start + Pos);
  return OPJ_TRUE;
}

void QuietCb(const char*, void*) {}

struct TOpj {
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  ~TOpj() {
    if (Image) opj_image_destroy(Image);
    if (Codec) opj_destroy_codec(Codec);
    if (Stream) opj_stream_destroy(Stream);
  }
};

opj_stream_t* MakeStream(TStreamBinding& Binding, bool Input) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, Input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  opj_stream_set_user_data(s, &Binding, nullptr);
  if (Input) {
    opj_stream_set_read_function(s, ReadCb);
    const int64_t left = Binding.Stream->Size() - Binding.Start;
    opj_stream_set_user_data_length(s, OPJ_UINT64(std::max<int64_t>(left, 0)));
  } else {
    opj_stream_set_write_function(s, WriteCb);
  }
  opj_stream_set_skip_function(s, SkipCb);
  opj_stream_set_seek_function(s, SeekCb);
  return s;
}

void Quiet(opj_codec_t* Codec) {
  opj_set_info_handler(Codec, QuietCb, nullptr);
  opj_set_warning_handler(Codec, QuietCb, nullptr);
  opj_set_error_handler(Codec, QuietCb, nullptr);
}

// The largest picture a code stream of the given length may declare. A
// code stream can describe a large flat area in very few bytes, so the
// bound is generous: 16 megapixels for any stream, and 4096 pixels for each
// byte beyond that. It keeps a few hundred bytes of header from making the
// decoder allocate gigabytes.
bool SizeFitsStream(uint64_t Width, uint64_t Height, uint32_t Components, int64_t StreamBytes) {
  const uint64_t pixels = Width * Height;
  if (Width > uint64_t(INT32_MAX) || Height > uint64_t(INT32_MAX)) return false;
  const uint64_t bound = std::max<uint64_t>(uint64_t(1) << 24, uint64_t(std::max<int64_t>(StreamBytes, 0)) << 12);
  return pixels <= bound && pixels * std::max<uint32_t>(Components, 1) <= (uint64_t(1) << 34);
}

enum class TKind { Grey, RGB, YCbCr, None };

TKind KindOf(const opj_image_t* Image) {
  switch (Image->color_space) {
    case OPJ_CLRSPC_SRGB: return TKind::RGB;
    case OPJ_CLRSPC_GRAY: return TKind::Grey;
    case OPJ_CLRSPC_SYCC: return TKind::YCbCr;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED: return Image->numcomps <= 2 ? TKind::Grey : TKind::RGB;
    default: return TKind::None;
  }
}

// One component's samples reduced to 8 bits along the picture's rows and
// columns; a position outside the component reads sample 0.
struct TComponentMap {
  const opj_image_comp_t* C;
  std::vector<int32_t> Cols, Rows;
  void Build(const opj_image_t* Image, const opj_image_comp_t* Comp, uint32_t Width, uint32_t Height) {
    C = Comp;
    auto index = [](uint64_t RefPos, uint32_t Step, uint32_t Origin, uint32_t Size) -> int32_t {
      const int64_t i = int64_t(RefPos / std::max<uint32_t>(Step, 1)) - int64_t(Origin);
      return i < 0 || i >= int64_t(Size) ? -1 : int32_t(i);
    };
    Cols.resize(Width);
    Rows.resize(Height);
    for (uint32_t x = 0; x < Width; x++) Cols[x] = index(uint64_t(Image->x0) + x, Comp->dx, Comp->x0, Comp->w);
    for (uint32_t y = 0; y < Height; y++) Rows[y] = index(uint64_t(Image->y0) + y, Comp->dy, Comp->y0, Comp->h);
  }
  // The samples of row Y when they need no mapping: full resolution, no
  // offset, 8 bits unsigned, so the byte is the sample clamped. Null otherwise.
  const int32_t* PlainRow(uint32_t Y, uint32_t Width) const {
    if (!C->data || C->prec != 8 || C->sgnd || C->dx != 1 || C->dy != 1 || C->w < Width || Rows[Y] < 0 ||
        Width == 0 || Cols[0] != 0 || Cols[Width - 1] != int32_t(Width - 1))
      return nullptr;
    return C->data + size_t(Rows[Y]) * C->w;
  }
  // The top 8 bits of the sample, after signed samples are moved up by
  // half their range.
  uint8_t At(uint32_t X, uint32_t Y) const {
    const int32_t r = Rows[Y], c = Cols[X];
    int64_t v = 0;
    if (r >= 0 && c >= 0 && C->data) v = C->data[size_t(r) * C->w + size_t(c)];
    const uint32_t prec = C->prec;
    if (C->sgnd) v += int64_t(1) << (prec - 1);
    v = std::clamp<int64_t>(v, 0, (int64_t(1) << prec) - 1);
    return uint8_t((uint64_t(v) << (32 - prec) & 0xFFFFFFFFu) >> 24);
  }
};

uint8_t ClampByte(int32_t V) { return uint8_t(std::clamp(V, 0, 255)); }

#if defined(__x86_64__) && defined(__GNUC__)
// Byte shuffles that spread sixteen blue, sixteen green and sixteen red
// bytes over 48 bytes of blue, green, red pixels: Spread[k][c] takes the
// bytes of channel c (0 blue, 1 green, 2 red) that fall in output bytes
// 16 k .. 16 k + 15, and zeroes (-128) elsewhere.
struct TSpreaders {
  alignas(16) int8_t Spread[3][3][16];
};

constexpr TSpreaders MakeSpreaders() {
  TSpreaders s{};
  for (int k = 0; k < 3; k++)
    for (int c = 0; c < 3; c++)
      for (int i = 0; i < 16; i++) {
        const int at = 16 * k + i;
        s.Spread[k][c][i] = int8_t(at % 3 == c ? at / 3 : -128);
      }
  return s;
}

constexpr TSpreaders kSpreaders = MakeSpreaders();

// Sixteen samples clamped to 0..255, in order: the signed saturation to 16
// bits keeps every sample's side of 0 and 255, the unsigned one to 8 bits
// clamps.
__attribute__((target("avx2"), always_inline)) inline __m128i ClampedBytes16(const int32_t* P) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 8));
  // packs works per 128-bit lane: a0-3 b0-3 | a4-7 b4-7; the permute puts the quarters in order.
  const __m256i w = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}
#endif

// The enumerated colour space named by a JP2 file's first "colr" box
// (method 1), from the header boxes near the stream's position; -1
// when there is none there (a profile, or boxes past the bytes looked at).
int64_t JP2EnumeratedSpace(TStream* Stream) {
  const std::vector<uint8_t> b = IEPeekBytes(Stream, 1 << 16);
  auto walk = [&b](size_t From, size_t To, const char* Type, size_t& Body, size_t& End) {
    for (size_t at = From; at + 8 <= To;) {
      const uint32_t len = IEGetU32BE(&b[at]);
      if (len < 8 || len > To - at) return false;
      if (std::memcmp(&b[at + 4], Type, 4) == 0) {
        Body = at + 8, End = at + len;
        return true;
      }
      at += len;
    }
    return false;
  };
  size_t h = 0, hEnd = 0, c = 0, cEnd = 0;
  if (!walk(0, b.size(), "jp2h", h, hEnd) || !walk(h, hEnd, "colr", c, cEnd)) return -1;
  if (cEnd - c < 7 || b[c] != 1) return -1;
  return int64_t(IEGetU32BE(&b[c + 3]));
}

// Enumerated spaces of the JP2 family that name colours other than sRGB,
// grey and sYCC: bilevel, YCbCr variants, PhotoYCC, CMY, CMYK, YCCK, CIELab,
// CIEJab, e-sRGB, ROMM-RGB, YPbPr and e-sYCC.
bool OtherEnumeratedSpace(int64_t Space) {
  static const int64_t kOther[] = {0, 1, 3, 4, 9, 11, 12, 13, 14, 15, 19, 20, 21, 22, 23, 24};
  return std::find(std::begin(kOther), std::end(kOther), Space) != std::end(kOther);
}

void Report(TIEProgressRec& Progress, int64_t Percent) {
  if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, int32_t(Percent));
}

}  // namespace j2kfilt_cpp

void IEJ2000SamplesToBGRPlain(const int32_t* R, const int32_t* G, const int32_t* B, uint8_t* D, size_t Count) {
  using j2kfilt_cpp::ClampByte;
  for (size_t x = 0; x < Count; x++, D += 3) {
    D[0] = ClampByte(B[x]);
    D[1] = ClampByte(G[x]);
    D[2] = ClampByte(R[x]);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels a step, the rest through the plain loop.
__attribute__((target("avx2"))) void IEJ2000SamplesToBGRAvx2(const int32_t* R, const int32_t* G, const int32_t* B,
                                                             uint8_t* D, size_t Count) {
  using namespace j2kfilt_cpp;
  size_t x = 0;
  for (; x + 16 <= Count; x += 16) {
    const __m128i planes[3] = {ClampedBytes16(B + x), ClampedBytes16(G + x), ClampedBytes16(R + x)};
    for (int k = 0; k < 3; k++) {
      __m128i out = _mm_setzero_si128();
      for (int c = 0; c < 3; c++)
        out = _mm_or_si128(out, _mm_shuffle_epi8(planes[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                kSpreaders.Spread[k][c]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 3 * x + 16 * size_t(k)), out);
    }
  }
  IEJ2000SamplesToBGRPlain(R + x, G + x, B + x, D + 3 * x, Count - x);
}
#endif

void IEJ2000Startup() {
  using namespace j2kfilt_cpp;
  // Coefficients of the conversion, each computed in single precision.
  const float crr = 2.0f - 2.0f * 0.299f, cbb = 2.0f - 2.0f * 0.114f;
  const float crg = 0.299f * crr / 0.587f, cbg = 0.114f * cbb / 0.587f;
  for (int c = 0; c < 256; c++) {
    gYCbCr.CrR[c] = int32_t(Round(double(crr) * (c - 128)));
    gYCbCr.CbB[c] = int32_t(Round(double(cbb) * (c - 128)));
    gYCbCr.CrG[c] = -int32_t(Round(double(crg) * (c - 128)));
    gYCbCr.CbG[c] = -int32_t(Round(double(cbg) * (c - 128)));
  }
}

const TIEJ2000YCbCrTables& IEJ2000YCbCr() { return j2kfilt_cpp::gYCbCr; }

void IEReadJ2000Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                       bool ParamsOnly) {
  using namespace j2kfilt_cpp;
  bool& aborting = *Progress.Aborting;
  const bool jp2 = IEIsJP2Stream(Stream);
  if (!jp2 && !IEIsJ2KStream(Stream)) {
    IERefuseFile(Progress, "This is not a JPEG 2000 file");
    return;
  }
  const int64_t enumerated = jp2 ? JP2EnumeratedSpace(Stream) : -1;
  TStreamBinding binding{Stream, Stream->Position(), Progress.Aborting};
  TOpj opj;
  opj.Stream = MakeStream(binding, true);
  opj.Codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  if (!opj.Stream || !opj.Codec) {
    aborting = true;
    return;
  }
  Quiet(opj.Codec);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  if (!opj_setup_decoder(opj.Codec, &dp) || !opj_read_header(opj.Stream, opj.Codec, &opj.Image) || !opj.Image ||
      opj.Image->numcomps == 0 || opj.Image->x1 <= opj.Image->x0 || opj.Image->y1 <= opj.Image->y0) {
    IERefuseFile(Progress, "The JPEG 2000 header is damaged or truncated");
    return;
  }
  const uint32_t width = opj.Image->x1 - opj.Image->x0, height = opj.Image->y1 - opj.Image->y0;
  if (!SizeFitsStream(width, height, opj.Image->numcomps, Stream->Size() - binding.Start)) {
    IERefuseFile(Progress, "The picture is larger than the file can hold");
    return;
  }
  // The colour space is settled by the file format's boxes, which the
  // decoder applies when it decodes; the parameters alone come from the
  // header.
  if (!ParamsOnly) {
    if (!opj_decode(opj.Codec, opj.Stream, opj.Image) || !opj_end_decompress(opj.Codec, opj.Stream)) {
      IERefuseFile(Progress, "The compressed data is damaged or truncated");
      return;
    }
  }
  const opj_image_t* img = opj.Image;
  TKind kind = KindOf(img);
  // A JP2 file names its colour space in its header: a profile of its own,
  // or one of the enumerated spaces. An enumerated space other than sRGB,
  // grey and sYCC (e-sRGB, ROMM-RGB, CIELab...) has no mapping here:
  // refused, never shown as sRGB. A value that names no space leaves the
  // samples to their count, as for a code stream.
  const bool profiled = img->icc_profile_buf && img->icc_profile_len > 0;
  if (jp2 && img->color_space == OPJ_CLRSPC_UNKNOWN && !profiled && OtherEnumeratedSpace(enumerated))
    kind = TKind::None;
  if (kind == TKind::None) {
    IERefuseFile(Progress, "Unsupported colour space");
    return;
  }
  const int channels = kind == TKind::Grey ? 1 : 3;
  const opj_image_comp_t* comps[3];
  for (int i = 0; i < channels; i++) comps[i] = &img->comps[uint32_t(i) < img->numcomps ? i : 0];
  for (int i = 0; i < channels; i++)
    if (comps[i]->prec < 1 || comps[i]->prec > 32 || comps[i]->dx == 0 || comps[i]->dy == 0) {
      IERefuseFile(Progress, "Unsupported sample layout");
      return;
    }
  Params.Width = int32_t(width);
  Params.Height = int32_t(height);
  Params.BitsPerSample = int32_t(comps[0]->prec);
  Params.SamplesPerPixel = channels;
  Params.SetDpiX(IEDefaultDpiX);
  Params.SetDpiY(IEDefaultDpiY);
  Params.FreeFilePalette();
  if (ParamsOnly) return;
  for (int i = 0; i < channels; i++)
    if (!comps[i]->data) {
      IERefuseFile(Progress, "The compressed data is damaged or truncated");
      return;
    }

  TComponentMap maps[3];
  for (int i = 0; i < channels; i++) maps[i].Build(img, comps[i], width, height);
  const bool bilevel = channels == 1 && comps[0]->prec == 1;
  Bitmap->Allocate(int32_t(width), int32_t(height), bilevel ? ie1g : ie24RGB);
  const TIEAccessScope access(Bitmap, iedWrite);
  const TIEJ2000YCbCrTables& t = gYCbCr;
#if defined(__x86_64__) && defined(__GNUC__)
  const auto samplesToBGR = cpufeatures::HasAVX2() ? IEJ2000SamplesToBGRAvx2 : IEJ2000SamplesToBGRPlain;
#else
  const auto samplesToBGR = IEJ2000SamplesToBGRPlain;
#endif
  for (uint32_t y = 0; y < height; y++) {
    uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(int32_t(y)));
    if (bilevel) {
      std::memset(row, 0, (size_t(width) + 7) / 8);
      for (uint32_t x = 0; x < width; x++)
        if (maps[0].At(x, y)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else if (kind == TKind::Grey) {
      if (const int32_t* v = maps[0].PlainRow(y, width))
        samplesToBGR(v, v, v, row, width);
      else
        for (uint32_t x = 0; x < width; x++, row += 3) row[0] = row[1] = row[2] = maps[0].At(x, y);
    } else if (kind == TKind::RGB && maps[0].PlainRow(y, width) && maps[1].PlainRow(y, width) &&
               maps[2].PlainRow(y, width)) {
      samplesToBGR(maps[0].PlainRow(y, width), maps[1].PlainRow(y, width), maps[2].PlainRow(y, width), row, width);
    } else if (kind == TKind::RGB) {
      for (uint32_t x = 0; x < width; x++, row += 3) {
        row[0] = maps[2].At(x, y);
        row[1] = maps[1].At(x, y);
        row[2] = maps[0].At(x, y);
      }
    } else {
      for (uint32_t x = 0; x < width; x++, row += 3) {
        const int32_t Y = maps[0].At(x, y), cb = maps[1].At(x, y), cr = maps[2].At(x, y);
        row[0] = ClampByte(Y + t.CbB[cb]);
        row[1] = ClampByte(Y + t.CbG[cb] + t.CrG[cr]);
        row[2] = ClampByte(Y + t.CrR[cr]);
      }
    }
    Report(Progress, int64_t(y) * 100 / height);
    if (aborting) break;
  }
  // Samples described by a restricted ICC profile of the file (RGB or grey)
  // are shown through it, as sRGB; the parameters keep the profile, marked
  // applied.
  if (profiled && !aborting && !bilevel) {
    TIEICC* icc = Params.GetInputICCProfile();
    icc->LoadFromBuffer(img->icc_profile_buf, int32_t(img->icc_profile_len));
    TIEICC srgb;
    srgb.LoadSRGB();
    const bool grey = kind == TKind::Grey;
    std::vector<uint8_t> in(size_t(width) * 3), out(size_t(width) * 3);
    bool applied = icc->IsValid();
    // The rows written above are read back here: a file-backed bitmap must
    // load each row before it is changed in place.
    const TIEAccessScope readWrite(Bitmap, iedRead | iedWrite);
    for (uint32_t y = 0; y < height && applied; y++) {
      uint8_t* row = static_cast<uint8_t*>(Bitmap->Scanline(int32_t(y)));
      if (grey)
        for (uint32_t x = 0; x < width; x++) in[x] = row[size_t(x) * 3];
      else
        std::memcpy(in.data(), row, in.size());
      applied = icc->TransformColors(&srgb, grey ? 5 : 1, 1, 0, 0, in.data(), out.data(), int32_t(width));
      if (applied) std::memcpy(row, out.data(), out.size());
    }
    icc->FreeTransform();
  }
  if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
}

std::string IEJ2000Options(const TIOParamsVals& Params) {
  std::string s = "rate=" + IEFloatToStrDot(Params.J2000Rate);
  if (Params.J2000Progression == 0) s += " prg=lrcp";
  else if (Params.J2000Progression == 1) s += " prg=rlcp";
  return s;
}

namespace j2kfilt_cpp {

// The option text in the encoder's terms: a rate of 1 or more codes
// losslessly; a rate r below 1 keeps one quality layer at a compression
// ratio of 1 / r. Both use the reversible wavelet.
void ApplyOptions(const std::string& Options, opj_cparameters_t& P) {
  P.tcp_numlayers = 1;
  P.cp_disto_alloc = 1;
  P.tcp_rates[0] = 0;
  P.irreversible = 0;
  P.prog_order = OPJ_LRCP;
  size_t at = Options.find("rate=");
  if (at != std::string::npos) {
    const double rate = std::strtod(Options.c_str() + at + 5, nullptr);
    if (std::isfinite(rate) && rate > 0 && rate < 1) P.tcp_rates[0] = float(1.0 / rate);
  }
  if (Options.find("prg=rlcp") != std::string::npos) P.prog_order = OPJ_RLCP;
}

}  // namespace j2kfilt_cpp

void IEWriteJ2000Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress,
                        int32_t Format) {
  using namespace j2kfilt_cpp;
  bool& aborting = *Progress.Aborting;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie1g) {
    aborting = true;
    return;
  }
  if (pf == ie1g) {
    Params.BitsPerSample = 1;
    Params.J2000ColorSpace = 0;
  }
  const int32_t bits = Params.BitsPerSample;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (Params.J2000ColorSpace > 2 || bits < 1 || bits > 16 || w <= 0 || h <= 0) {
    aborting = true;
    return;
  }
  const bool grey = Params.J2000ColorSpace == 0;
  const uint32_t n = grey ? 1 : 3;
  opj_image_cmptparm_t cp[3];
  std::memset(cp, 0, sizeof cp);
  for (uint32_t i = 0; i < n; i++) {
    cp[i].dx = cp[i].dy = 1;
    cp[i].w = uint32_t(w);
    cp[i].h = uint32_t(h);
    cp[i].prec = uint32_t(bits);
    cp[i].sgnd = 0;
  }
  TOpj opj;
  opj.Image = opj_image_create(n, cp, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (!opj.Image) {
    aborting = true;
    return;
  }
  opj.Image->x0 = opj.Image->y0 = 0;
  opj.Image->x1 = uint32_t(w);
  opj.Image->y1 = uint32_t(h);
  const double m = double((int64_t(1) << bits) - 1);
  int32_t lut[256];
  for (int v = 0; v < 256; v++) lut[v] = int32_t(Round(v / 255.0 * m));
  Progress.Counter = 0;
  Progress.Factor = 100.0 / h;
  {
    const TIEAccessScope access(Bitmap, iedRead);
    for (int32_t y = 0; y < h && !aborting; y++) {
      const uint8_t* row = static_cast<const uint8_t*>(Bitmap->Scanline(y));
      const size_t base = size_t(y) * size_t(w);
      if (pf == ie1g) {
        int32_t* d = opj.Image->comps[0].data + base;
        for (int32_t x = 0; x < w; x++) d[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
      } else if (grey) {
        int32_t* d = opj.Image->comps[0].data + base;
        for (int32_t x = 0; x < w; x++, row += 3)
          d[x] = lut[(row[2] * IERedToGrayCoef + row[1] * IEGreenToGrayCoef + row[0] * IEBlueToGrayCoef) / 100];
      } else {
        int32_t* r = opj.Image->comps[0].data + base;
        int32_t* g = opj.Image->comps[1].data + base;
        int32_t* b = opj.Image->comps[2].data + base;
        for (int32_t x = 0; x < w; x++, row += 3) {
          r[x] = lut[row[2]];
          g[x] = lut[row[1]];
          b[x] = lut[row[0]];
        }
      }
      Report(Progress, Trunc(y * Progress.Factor));
    }
    if (Bitmap->Location() == ieFile) Bitmap->ReleaseAllRows();
  }
  if (aborting) return;

  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  ApplyOptions(IEJ2000Options(Params), p);
  p.tcp_mct = grey ? 0 : 1;
  // Each resolution level halves the picture: small pictures get fewer.
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) > 0) levels++;
  p.numresolution = levels;
  TStreamBinding binding{Stream, Stream->Position(), Progress.Aborting};
  opj.Codec = opj_create_compress(Format == 1 ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj.Stream = MakeStream(binding, false);
  if (!opj.Codec || !opj.Stream) {
    aborting = true;
    return;
  }
  Quiet(opj.Codec);
  if (!opj_setup_encoder(opj.Codec, &p, opj.Image) || !opj_start_compress(opj.Codec, opj.Image, opj.Stream) ||
      !opj_encode(opj.Codec, opj.Stream) || !opj_end_compress(opj.Codec, opj.Stream))
    aborting = true;
}
