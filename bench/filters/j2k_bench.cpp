// JPEG 2000 through our filter beside OpenJPEG's own calls on the same
// bytes, one thread on both sides: decoding a lossless JP2 and a rate-0.1
// J2K code stream of a 12-megapixel photograph-like picture, and encoding
// that picture with the same parameters. OpenJPEG does the coding on both
// sides; the figures show what our filter adds (stream binding, mapping
// component planes to and from 24-bit rows).
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/Compare.h"
#include "bench/filters/filters_bench.h"
#include "imagelib/filters/j2kfilt.h"

namespace filters_bench {
namespace {

constexpr int kJ2kW = 4000, kJ2kH = 3000;

// Smooth gradients with fine noise and flat blocks, as a photograph has.
TIEBitmap& J2kPicture() {
  static TIEBitmap b;
  return MadeOnce(b, kJ2kW, kJ2kH, ie24RGB, 5, [](uint8_t* Row, int Y, std::mt19937& Rng) {
    for (int x = 0; x < kJ2kW; ++x) {
      const bool flat = ((x / 96) + (Y / 96)) % 4 == 0;
      const uint32_t noise = flat ? 0 : Rng() % 5;
      Row[3 * x] = uint8_t(x / 16 + noise);
      Row[3 * x + 1] = uint8_t(Y / 12 + noise * 2);
      Row[3 * x + 2] = uint8_t((x + Y) / 28 + noise);
    }
  });
}

// Our filter's output for the rate and container: Format 0 JP2, 1 J2K.
Bytes OurEncode(double Rate, int32_t Format) {
  TMemoryStream s;
  TCall c;
  c.Params.J2000Rate = Rate;
  IEWriteJ2000Stream(&s, &J2kPicture(), c.Params, c.Progress, Format);
  if (c.Aborting) std::abort();
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

const Bytes& LosslessJp2() {
  static const Bytes bytes = OurEncode(1.0, 0);
  return bytes;
}
const Bytes& LossyJ2k() {
  static const Bytes bytes = OurEncode(0.1, 1);
  return bytes;
}

// ---- OpenJPEG on its own: memory streams of its API --------------------

struct TMem {
  const uint8_t* Data;
  size_t Size, Pos;
  Bytes* Out;
};

OPJ_SIZE_T MemRead(void* Buf, OPJ_SIZE_T N, void* U) {
  auto* m = static_cast<TMem*>(U);
  if (m->Pos >= m->Size) return OPJ_SIZE_T(-1);
  const size_t k = std::min<size_t>(N, m->Size - m->Pos);
  std::memcpy(Buf, m->Data + m->Pos, k);
  m->Pos += k;
  return k;
}
OPJ_SIZE_T MemWrite(void* Buf, OPJ_SIZE_T N, void* U) {
  auto* m = static_cast<TMem*>(U);
  Bytes& o = *m->Out;
  if (o.size() < m->Pos + N) o.resize(m->Pos + N);
  std::memcpy(o.data() + m->Pos, Buf, N);
  m->Pos += N;
  return N;
}
OPJ_OFF_T MemSkip(OPJ_OFF_T N, void* U) {
  auto* m = static_cast<TMem*>(U);
  m->Pos = size_t(std::max<OPJ_OFF_T>(0, OPJ_OFF_T(m->Pos) + N));
  return N;
}
OPJ_BOOL MemSeek(OPJ_OFF_T N, void* U) {
  static_cast<TMem*>(U)->Pos = size_t(N);
  return OPJ_TRUE;
}

opj_stream_t* MemStream(TMem& M, bool Input) {
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, Input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(s, &M, nullptr);
  if (Input) {
    opj_stream_set_read_function(s, MemRead);
    opj_stream_set_user_data_length(s, M.Size);
  } else {
    opj_stream_set_write_function(s, MemWrite);
  }
  opj_stream_set_skip_function(s, MemSkip);
  opj_stream_set_seek_function(s, MemSeek);
  return s;
}

void Silent(const char*, void*) {}

// OpenJPEG's decode of the bytes into its component planes; the caller frees.
opj_image_t* OpjDecode(const Bytes& In, bool Jp2) {
  TMem m{In.data(), In.size(), 0, nullptr};
  opj_stream_t* s = MemStream(m, true);
  opj_codec_t* c = opj_create_decompress(Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_error_handler(c, Silent, nullptr);
  opj_set_warning_handler(c, Silent, nullptr);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* img = nullptr;
  const bool ok = opj_setup_decoder(c, &dp) && opj_read_header(s, c, &img) && opj_decode(c, s, img) &&
                  opj_end_decompress(c, s);
  opj_destroy_codec(c);
  opj_stream_destroy(s);
  if (!ok) {
    opj_image_destroy(img);
    return nullptr;
  }
  return img;
}

// Three empty 8-bit planes of the picture's size.
opj_image_t* NewPlanes() {
  opj_image_cmptparm_t cp[3];
  std::memset(cp, 0, sizeof cp);
  for (auto& p : cp) p.dx = p.dy = 1, p.w = kJ2kW, p.h = kJ2kH, p.prec = 8;
  opj_image_t* i = opj_image_create(3, cp, OPJ_CLRSPC_SRGB);
  i->x1 = kJ2kW;
  i->y1 = kJ2kH;
  return i;
}

// The picture as OpenJPEG's component planes, made once: the peer's encoder
// starts from them, ours from the bitmap's rows.
opj_image_t* PlanesOnce() {
  static opj_image_t* img = [] {
    opj_image_t* i = NewPlanes();
    for (int y = 0; y < kJ2kH; ++y) {
      const auto* row = static_cast<const uint8_t*>(J2kPicture().Scanline(y));
      for (int x = 0; x < kJ2kW; ++x)
        for (int k = 0; k < 3; ++k) i->comps[k].data[size_t(y) * kJ2kW + x] = row[3 * x + 2 - k];
    }
    return i;
  }();
  return img;
}

// The encoder parameters our filter uses for a 4000 x 3000 picture: one
// quality layer, reversible wavelet, LRCP, colour transform, six levels.
Bytes OpjEncode(float Ratio, bool Jp2) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  p.tcp_rates[0] = Ratio;
  p.irreversible = 0;
  p.prog_order = OPJ_LRCP;
  p.tcp_mct = 1;
  p.numresolution = 6;
  // OpenJPEG's encoder may change the image it is given: each run codes a
  // fresh copy of the planes, as our filter fills fresh planes each time.
  const opj_image_t* src = PlanesOnce();
  opj_image_t* img = NewPlanes();
  for (int k = 0; k < 3; ++k)
    std::memcpy(img->comps[k].data, src->comps[k].data, size_t(kJ2kW) * kJ2kH * sizeof(OPJ_INT32));
  Bytes out;
  TMem m{nullptr, 0, 0, &out};
  opj_stream_t* s = MemStream(m, false);
  opj_codec_t* c = opj_create_compress(Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_error_handler(c, Silent, nullptr);
  opj_set_warning_handler(c, Silent, nullptr);
  const bool ok = opj_setup_encoder(c, &p, img) && opj_start_compress(c, img, s) && opj_encode(c, s) &&
                  opj_end_compress(c, s);
  opj_destroy_codec(c);
  opj_stream_destroy(s);
  opj_image_destroy(img);
  if (!ok) std::abort();
  return out;
}

// ---- cases ----------------------------------------------------------------

template <const Bytes& (*File)()>
void BM_OurDecode(benchmark::State& state) {
  TIEBitmap out;
  out.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    TIEMemStream s(File().data(), int32_t(File().size()));
    TCall c;
    IEReadJ2000Stream(&s, &out, c.Params, c.Progress, false);
    benchmark::DoNotOptimize(out.Scanline(0));
  }
}

template <const Bytes& (*File)(), bool Jp2>
void BM_OpjDecode(benchmark::State& state) {
  for (auto _ : state) {
    opj_image_t* img = OpjDecode(File(), Jp2);
    benchmark::DoNotOptimize(img);
    opj_image_destroy(img);
  }
}

void BM_OurEncode(benchmark::State& state, double Rate, int32_t Format) {
  for (auto _ : state) benchmark::DoNotOptimize(OurEncode(Rate, Format).size());
}

void BM_OpjEncode(benchmark::State& state, float Ratio, bool Jp2) {
  PlanesOnce();
  for (auto _ : state) benchmark::DoNotOptimize(OpjEncode(Ratio, Jp2).size());
}

// Our decode of the bytes equals OpenJPEG's planes, pixel for pixel.
std::string DecodesAlike(const Bytes& In, bool Jp2) {
  TIEBitmap ours;
  ours.MinFileSize = INT64_MAX;
  TIEMemStream s(In.data(), int32_t(In.size()));
  TCall c;
  IEReadJ2000Stream(&s, &ours, c.Params, c.Progress, false);
  opj_image_t* img = OpjDecode(In, Jp2);
  std::string diff;
  if (c.Aborting || !img) diff = "a side refused the stream";
  else if (ours.Width() != kJ2kW || ours.Height() != kJ2kH || img->numcomps != 3) diff = "size differs";
  for (int y = 0; y < kJ2kH && diff.empty(); ++y) {
    const auto* row = static_cast<const uint8_t*>(ours.Scanline(y));
    for (int x = 0; x < kJ2kW && diff.empty(); ++x)
      for (int k = 0; k < 3; ++k)
        if (row[3 * x + 2 - k] != img->comps[k].data[size_t(y) * kJ2kW + x])
          diff = "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
  }
  opj_image_destroy(img);
  return diff;
}

// The peer's file and ours, decoded by OpenJPEG, hold the same pixels when
// lossless; when lossy, both files come out within a few bytes of the same
// size (the same rate allocation over the same planes).
std::string EncodesAlike(double Rate, bool Jp2) {
  const Bytes ours = OurEncode(Rate, Jp2 ? 0 : 1);
  const Bytes theirs = OpjEncode(Rate < 1 ? float(1.0 / Rate) : 0.0f, Jp2);
  if (Rate >= 1) {
    opj_image_t* a = OpjDecode(ours, Jp2);
    opj_image_t* b = OpjDecode(theirs, Jp2);
    std::string diff;
    if (!a || !b) diff = "a file does not decode";
    for (int k = 0; k < 3 && diff.empty(); ++k)
      if (std::memcmp(a->comps[k].data, b->comps[k].data, size_t(kJ2kW) * kJ2kH * sizeof(OPJ_INT32)) != 0)
        diff = "component " + std::to_string(k) + " differs";
    opj_image_destroy(a);
    opj_image_destroy(b);
    return diff;
  }
  const double ratio = double(ours.size()) / double(theirs.size());
  return ratio > 0.99 && ratio < 1.01 ? "" : "sizes " + std::to_string(ours.size()) + " and " +
                                                 std::to_string(theirs.size());
}

}  // namespace

void RegisterJ2000Benchmarks() {
  // OpenJPEG decodes with one thread unless told otherwise; make sure.
  unsetenv("OPJ_NUM_THREADS");
  velbench::AddCheck("JPEG 2000 decode 12 MP lossless JP2", [] { return DecodesAlike(LosslessJp2(), true); });
  velbench::AddCheck("JPEG 2000 decode 12 MP rate 0.1 J2K", [] { return DecodesAlike(LossyJ2k(), false); });
  velbench::AddCheck("JPEG 2000 encode 12 MP lossless JP2", [] { return EncodesAlike(1.0, true); });
  velbench::AddCheck("JPEG 2000 encode 12 MP rate 0.1 J2K", [] { return EncodesAlike(0.1, false); });
  const auto unit = benchmark::kMillisecond;
  benchmark::RegisterBenchmark("JPEG 2000 decode 12 MP lossless JP2/ours", BM_OurDecode<LosslessJp2>)->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 decode 12 MP lossless JP2/OpenJPEG", BM_OpjDecode<LosslessJp2, true>)
      ->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 decode 12 MP rate 0.1 J2K/ours", BM_OurDecode<LossyJ2k>)->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 decode 12 MP rate 0.1 J2K/OpenJPEG", BM_OpjDecode<LossyJ2k, false>)
      ->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 encode 12 MP lossless JP2/ours", BM_OurEncode, 1.0, 0)->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 encode 12 MP lossless JP2/OpenJPEG", BM_OpjEncode, 0.0f, true)
      ->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 encode 12 MP rate 0.1 J2K/ours", BM_OurEncode, 0.1, 1)->Unit(unit);
  benchmark::RegisterBenchmark("JPEG 2000 encode 12 MP rate 0.1 J2K/OpenJPEG", BM_OpjEncode, 10.0f, false)
      ->Unit(unit);
}

}  // namespace filters_bench
