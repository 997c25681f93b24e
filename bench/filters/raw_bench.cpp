// Camera RAW decodes beside libraw on the same bytes, from memory: a
// synthetic Canon EOS 20D CR2 (lossless JPEG, 3596 x 2360) and a Nikon D100
// NEF (Huffman coding, 3034 x 2024, its colour pattern recorded in the file
// as cameras do), their sensor values sampled from the corpus photograph
// through the camera's colour pattern. Ours reads through
// IEReadCameraRawStream with the default options (bilinear interpolation, 8
// bits), whole and at half size; libraw opens the buffer, unpacks and
// processes (bilinear, raw colours, our multipliers and gamma, or half size)
// into its memory image; the check compares the sensor values and the output
// pixels. The loaders alone: our identification and loader beside libraw's
// open and unpack.
#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/filters/filters_bench.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/ieraw_State.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/raw_files.h"

namespace raw_bench_cpp {

using filters_bench::Bytes;
using filters_bench::TCall;

const Bytes& Cr2() {
  static const Bytes b = rawfix::Cr2File("EOS 20D", 2360, 3596, rawfix::PhotoSensor(0x94949494, 2360, 3596, 12, 74));
  return b;
}

const Bytes& Nef() {
  static const Bytes b = [] {
    std::vector<int> curve(4096);
    for (int i = 0; i < 4096; i++) curve[size_t(i)] = i * 3 / 4;
    return rawfix::NefD100File(2024, 3034, rawfix::PhotoSensor(0x61616161, 2024, 3034), curve);
  }();
  return b;
}

void OurDecode(const Bytes& In, TIEBitmap& Out, bool Half) {
  TIEMemStream s(In.data(), int32_t(In.size()));
  TCall c;
  c.Params.RAWHalfSize = Half;
  IEReadCameraRawStream(&s, &Out, c.Params, c.Progress, false);
}

// Our identification and loader: the state with its mosaic.
std::unique_ptr<TIERawDecoderState> OurLoad(TStream& s) { return rawfix::LoadMosaic(s); }

// libraw's processing set to ours: bilinear, raw colours, our daylight
// multipliers (from our identification), a pure power of our gamma.
struct Peer {
  libraw_data_t* D = libraw_init(0);
  ~Peer() { libraw_close(D); }
  void Setup(const float (&Mul)[4], bool Half) {
    libraw_output_params_t& o = D->params;
    o.user_qual = 0;
    o.output_color = 0;
    o.output_bps = 8;
    o.use_camera_wb = 0;
    o.user_black = 0;
    o.half_size = Half;
    for (int c = 0; c < 4; c++) o.user_mul[c] = Mul[c == 3 ? 1 : c];
    o.gamm[0] = 0.6;
    o.gamm[1] = 0;
  }
  bool Unpack(const Bytes& In) {
    return libraw_open_buffer(D, const_cast<uint8_t*>(In.data()), In.size()) == LIBRAW_SUCCESS &&
           libraw_unpack(D) == LIBRAW_SUCCESS;
  }
  // The processed picture's width and height, 0 on failure; its red,
  // green, blue rows into Pixels when given.
  std::pair<int, int> Process(std::vector<uint8_t>* Pixels = nullptr) {
    if (libraw_dcraw_process(D) != LIBRAW_SUCCESS) return {0, 0};
    int err = 0;
    libraw_processed_image_t* img = libraw_dcraw_make_mem_image(D, &err);
    if (!img) return {0, 0};
    const std::pair<int, int> size{img->width, img->height};
    benchmark::DoNotOptimize(img->data[0]);
    if (Pixels) Pixels->assign(img->data, img->data + img->data_size);
    libraw_dcraw_clear_mem(img);
    return size;
  }
};

float MulOf(const Bytes& In, int c) {
  TIEMemStream s(In.data(), int32_t(In.size()));
  TIERawDecoderState st;
  st.attach(&s);
  identify_camera(st);
  return st.channel_mul[c];
}

template <const Bytes& (*File)()>
const float (&Muls())[4] {
  static const float m[4] = {MulOf(File(), 0), MulOf(File(), 1), MulOf(File(), 2), MulOf(File(), 3)};
  return m;
}

template <const Bytes& (*File)(), bool Half>
void BM_OursDecode(benchmark::State& state) {
  TIEBitmap out;
  out.MinFileSize = INT64_MAX;
  for (auto _ : state) {
    OurDecode(File(), out, Half);
    benchmark::DoNotOptimize(out.Scanline(0));
  }
}

template <const Bytes& (*File)(), bool Half>
void BM_PeerDecode(benchmark::State& state) {
  for (auto _ : state) {
    Peer p;
    p.Setup(Muls<File>(), Half);
    p.Unpack(File());
    benchmark::DoNotOptimize(p.Process());
  }
}

template <const Bytes& (*File)()>
void BM_OursLoader(benchmark::State& state) {
  for (auto _ : state) {
    TIEMemStream s(File().data(), int32_t(File().size()));
    auto st = OurLoad(s);
    benchmark::DoNotOptimize(st->image.data());
  }
}

template <const Bytes& (*File)()>
void BM_PeerLoader(benchmark::State& state) {
  for (auto _ : state) {
    Peer p;
    p.Unpack(File());
    benchmark::DoNotOptimize(p.D->rawdata.raw_image);
  }
}

// Like output: our sensor values equal libraw's unpacked ones over the
// visible area (ours in 14 bits), and the output sizes agree (ours drops a
// one-pixel border at full size).
template <const Bytes& (*File)(), bool Half>
std::string SameAsLibraw() {
  TIEMemStream s(File().data(), int32_t(File().size()));
  auto ours = OurLoad(s);
  if (!ours) return "ours did not identify the file";
  Peer p;
  p.Setup(Muls<File>(), Half);
  if (!p.Unpack(File())) return "libraw refused the file";
  const libraw_rawdata_t& r = p.D->rawdata;
  if (r.sizes.width != ours->width || r.sizes.height != ours->height) return "visible sizes differ";
  const size_t pitch = r.sizes.raw_pitch / 2;
  for (int row = 0; row < ours->height; row++)
    for (int col = 0; col < ours->width; col++)
      if (ours->mosaic_sample(row, col) !=
          r.raw_image[size_t(row + r.sizes.top_margin) * pitch + size_t(col + r.sizes.left_margin)] << 2)
        return "sensor value " + std::to_string(row) + "," + std::to_string(col) + " differs";
  TIEBitmap out;
  OurDecode(File(), out, Half);
  std::vector<uint8_t> theirs;
  const auto [w, h] = p.Process(&theirs);
  const int border = Half ? 0 : 2;
  if (w != out.Width() + border || h != out.Height() + border)
    return "output " + std::to_string(out.Width()) + "x" + std::to_string(out.Height()) + ", libraw's " +
           std::to_string(w) + "x" + std::to_string(h);
  if (out.PixelFormat() != ie24RGB || theirs.size() != size_t(w) * h * 3) return "the outputs are not 24-bit";
  // The output pixels against libraw's processing of the same sensor
  // values, ours inside its border, with the tolerance of rawfix::Agrees.
  const rawfix::PictureAgreement a = rawfix::Agreement(out, theirs.data(), w, border / 2);
  velbench::Note("sensor values equal over the visible area; our output drops libraw's " +
                 std::string(Half ? "nothing" : "one-pixel border") + "; output pixels: " + rawfix::Figures(a) +
                 "; asked: correlation 0.95, channel means within 25");
  if (!rawfix::Agrees(a)) return "the output pixels are not libraw's picture";
  return "";
}

}  // namespace raw_bench_cpp

void filters_bench::RegisterRawBenchmarks() {
  using namespace raw_bench_cpp;
  const auto unit = benchmark::kMillisecond;
  struct Side {
    std::string Name;
    void (*Ours)(benchmark::State&);
    void (*Peer)(benchmark::State&);
    std::string (*Check)();
  };
  const Side sides[] = {
      {"RAW CR2 lossless JPEG 3596x2360 decode", BM_OursDecode<Cr2, false>, BM_PeerDecode<Cr2, false>,
       SameAsLibraw<Cr2, false>},
      {"RAW CR2 lossless JPEG 3596x2360 half size", BM_OursDecode<Cr2, true>, BM_PeerDecode<Cr2, true>,
       SameAsLibraw<Cr2, true>},
      {"RAW CR2 lossless JPEG 3596x2360 loader", BM_OursLoader<Cr2>, BM_PeerLoader<Cr2>, SameAsLibraw<Cr2, true>},
      {"RAW NEF Huffman 3034x2024 decode", BM_OursDecode<Nef, false>, BM_PeerDecode<Nef, false>,
       SameAsLibraw<Nef, false>},
      {"RAW NEF Huffman 3034x2024 half size", BM_OursDecode<Nef, true>, BM_PeerDecode<Nef, true>,
       SameAsLibraw<Nef, true>},
      {"RAW NEF Huffman 3034x2024 loader", BM_OursLoader<Nef>, BM_PeerLoader<Nef>, SameAsLibraw<Nef, true>},
  };
  for (const Side& s : sides) {
    velbench::AddCheck(s.Name, s.Check);
    benchmark::RegisterBenchmark((s.Name + "/ours").c_str(), s.Ours)->Unit(unit);
    benchmark::RegisterBenchmark((s.Name + "/libraw").c_str(), s.Peer)->Unit(unit);
  }
}
