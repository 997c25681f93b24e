// The RAW reader beside libraw on the same synthetic files: the camera's
// make, model and sizes as raw-identify prints them, every visible sensor
// value as libraw unpacks it, and libraw's own processing (bilinear
// interpolation, raw colours, our multipliers and gamma) against our output
// by channel means. Where the two disagree by design, the case says so.
#include <gtest/gtest.h>

#include <libraw/libraw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/filters/ieraw_State.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/raw_files.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

using namespace rawfix;

namespace raw_libraw_test {

// Our identification and loader on a file: the state after the loader, its
// mosaic still undemosaiced.
std::unique_ptr<TIERawDecoderState> OurMosaic(const Bytes& b, TMemoryStream& m) {
  m.Write(b.data(), int64_t(b.size()));
  m.SetPosition(0);
  return LoadMosaic(m);
}

struct PeerIdentity {
  std::string Camera;
  int ImageW = 0, ImageH = 0;
};

// raw-identify -v on the bytes: the "Camera:" line (make and model) and the
// image size.
PeerIdentity RawIdentify(const Bytes& b) {
  // One name per process: the test binary's shards run side by side.
  const std::string path = std::string(VELMORA_BUILD_DIR) + "/raw_libraw_test_" + std::to_string(getpid()) + ".raw";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
  const vtest::CommandResult r = vtest::RunCommand("raw-identify -v " + vtest::ShellQuote(path), 60000);
  std::remove(path.c_str());
  const std::string out(r.Stdout.begin(), r.Stdout.end());
  PeerIdentity p;
  const size_t cam = out.find("Camera: "), id = out.find(" ID:", cam);
  if (cam != std::string::npos && id != std::string::npos) p.Camera = out.substr(cam + 8, id - cam - 8);
  const size_t size = out.find("Image size:");
  if (size != std::string::npos) std::sscanf(out.c_str() + size, "Image size: %d x %d", &p.ImageW, &p.ImageH);
  return p;
}

struct PeerRaw {
  libraw_data_t* D = libraw_init(0);
  ~PeerRaw() { libraw_close(D); }
  bool Open(const Bytes& b) {
    return D && libraw_open_buffer(D, const_cast<uint8_t*>(b.data()), b.size()) == LIBRAW_SUCCESS &&
           libraw_unpack(D) == LIBRAW_SUCCESS;
  }
  // The unpacked value at a visible position.
  int At(int row, int col) const {
    const libraw_rawdata_t& r = D->rawdata;
    const int pitch = int(r.sizes.raw_pitch / 2);
    return r.raw_image[size_t(row + r.sizes.top_margin) * size_t(pitch) + size_t(col + r.sizes.left_margin)];
  }
};

}  // namespace raw_libraw_test

using namespace raw_libraw_test;

// Files libraw identifies: both name the same camera and size, and every
// visible sensor value agrees.
TEST(CameraRawFiles, LibrawAgreesOnCameraSizesAndSensorValues) {
  VELMORA_REQUIRE_PROGRAMS("raw-identify");
  auto scene = [](int h, int w) {
    return [h, w](int r, int c) { return Sensor(0x94949494, r, c, h, w); };
  };
  std::vector<int> curve(4096);
  for (int i = 0; i < 4096; i++) curve[size_t(i)] = i * 3 / 4;
  struct Case {
    const char* What;
    Bytes File;
    const char* PeerCamera;
    int Shift;
    // Ours are in 14 bits: Shift up from libraw's; -1: not compared.
    // Differences by design: our visible height and width where libraw's
    // camera table differs, with the reason beside the case.
    int OurH = 0, OurW = 0;
  };
  Bytes E4300 = SizedRawFile(5869568, 3);
  std::fill(E4300.end() - 4096, E4300.end(), uint8_t(0));
  std::vector<Case> cases = {
      {"EOS 20D CR2", Cr2File("EOS 20D", 2360, 3596, scene(2360, 3596)), "Canon EOS 20D", 2},
      {"D100 NEF", NefD100File(2024, 3034, scene(2024, 3034), curve), "Nikon D100", 2},
      // 12-bit packed rows of 4028 values, of which the D1X shows 4024.
      {"D1X NEF", TiffCamera(true, "NIKON CORPORATION", "NIKON D1X", 4028, 24, 1, SizedRawFile(4028 * 24 * 3 / 2, 11)),
       "Nikon D1X", 2},
      {"Kodak DCR (compression 65000)", KodakDcrFile("DCS999", 64, 600, scene(64, 600)), "Kodak DCS999", 2},
      {"E950", SizedRawFile(2465792, 1), "Nikon E950", 4},
      {"E2500", SizedRawFile(2940928, 2), "Nikon E2500", 2},
      {"E4300", E4300, "Nikon E4300", 2},
      // Bytes that fail the E4300's test make the same size a DiMAGE Z2.
      {"DiMAGE Z2", SizedRawFile(5869568, 3), "Minolta DiMAGE Z2", 2},
      {"Optio S", SizedRawFile(4841984, 4), "Pentax Optio S", 2},
      {"QV-5700", SizedRawFile(6218368, 5), "Casio QV-5700", 4},
      // libraw's DC20 keeps one row and column fewer and reads the values
      // through its own curve: only the camera is compared.
      {"DC20", SizedRawFile(62464, 6), "Kodak DC20", -1, 242, 249},
  };
  for (const Case& c : cases) {
    TMemoryStream m;
    auto ours = OurMosaic(c.File, m);
    ASSERT_TRUE(ours) << c.What;
    const PeerIdentity peer = RawIdentify(c.File);
    EXPECT_EQ(peer.Camera, c.PeerCamera) << c.What;
    EXPECT_TRUE(IERawSameText(ours->make + " " + ours->model, c.PeerCamera)) << c.What << ": " << ours->make;
    const int ourH = c.OurH ? c.OurH : peer.ImageH, ourW = c.OurW ? c.OurW : peer.ImageW;
    EXPECT_EQ(ours->height, ourH) << c.What;
    EXPECT_EQ(ours->width, ourW) << c.What;
    PeerRaw lr;
    ASSERT_TRUE(lr.Open(c.File)) << c.What;
    const int h = std::min<int>(ours->height, lr.D->rawdata.sizes.height);
    const int w = std::min<int>(ours->width, lr.D->rawdata.sizes.width);
    ASSERT_TRUE(lr.D->rawdata.raw_image) << c.What;
    if (c.Shift < 0) continue;
    int bad = 0;
    for (int r = 0; r < h; r++)
      for (int col = 0; col < w; col++)
        if (ours->mosaic_sample(r, col) != lr.At(r, col) << c.Shift && bad++ < 5)
          ADD_FAILURE() << c.What << " at " << r << "," << col << ": ours " << ours->mosaic_sample(r, col)
                        << ", libraw " << lr.At(r, col);
  }
}

// libraw's processing of the same files (bilinear interpolation, raw
// colours, our daylight multipliers, a pure power of our gamma, the white
// point at the brightest 1%) against ours, pixel by pixel, with the
// tolerance of rawfix::Agrees: the corpus photograph through a CR2 and
// through a NEF that records its colour pattern as cameras do.
TEST(CameraRawFiles, LibrawProcessingAgreesOnThePicture) {
  std::vector<int> curve(4096);
  for (int i = 0; i < 4096; i++) curve[size_t(i)] = i * 3 / 4;
  const struct {
    const char* What;
    Bytes File;
  } cases[] = {
      // Dark masked margins, so that neither side finds a black level in them.
      {"EOS 20D CR2", Cr2File("EOS 20D", 2360, 3596, PhotoSensor(0x94949494, 2360, 3596, 12, 74))},
      {"D100 NEF", NefD100File(1012, 1516, PhotoSensor(0x61616161, 1012, 1516), curve)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TIEBitmap ours;
    TIOParamsVals params(nullptr);
    TIEProgressRec progress;
    bool aborting = false;
    progress.Aborting = &aborting;
    {
      TMemoryStream m;
      m.Write(c.File.data(), int64_t(c.File.size()));
      IEReadCameraRawStream(&m, &ours, params, progress, false);
    }
    ASSERT_FALSE(aborting);
    ASSERT_EQ(ours.PixelFormat(), ie24RGB);
    TMemoryStream m;
    auto state = OurMosaic(c.File, m);
    ASSERT_TRUE(state);
    PeerRaw lr;
    libraw_output_params_t& o = lr.D->params;
    o.user_qual = 0;
    o.output_color = 0;
    o.output_bps = 8;
    o.use_camera_wb = 0;
    o.user_black = 0;
    for (int k = 0; k < 4; k++) o.user_mul[k] = state->channel_mul[k == 3 ? 1 : k];
    o.user_mul[0] *= float(params.RAWRedScale);
    o.user_mul[2] *= float(params.RAWBlueScale);
    o.gamm[0] = params.RAWGamma;
    o.gamm[1] = 0;
    ASSERT_TRUE(lr.Open(c.File));
    ASSERT_EQ(libraw_dcraw_process(lr.D), LIBRAW_SUCCESS);
    int err = 0;
    libraw_processed_image_t* img = libraw_dcraw_make_mem_image(lr.D, &err);
    ASSERT_TRUE(img);
    // libraw keeps the border row and column that ours drops.
    EXPECT_EQ(img->width, ours.Width() + 2);
    EXPECT_EQ(img->height, ours.Height() + 2);
    if (img->width == ours.Width() + 2 && img->height == ours.Height() + 2) {
      const PictureAgreement a = Agreement(ours, img->data, img->width, 1);
      EXPECT_TRUE(Agrees(a)) << Figures(a);
      std::printf("%s: %s\n", c.What, Figures(a).c_str());
    }
    libraw_dcraw_clear_mem(img);
  }
}

// White balance in a Nikon maker note's tag 0x97, read by both: the block
// starts with its version (which libraw reads and we pass over), then the
// D100's red and blue in 256ths at 72, the D2H's red, green, green, blue at
// 10 and the D70's red, green, blue, green at 20.
TEST(CameraRawFiles, LibrawAgreesOnNikonWhiteBalance) {
  struct Case {
    const char* Model;
    const char* Version;
    size_t At;
    std::vector<int> Values;
  } cases[] = {{"NIKON D100 ", "0100", 72, {512, 384}},
               {"NIKON D2H", "0102", 10, {600, 300, 320, 500}},
               {"NIKON D70", "0103", 20, {600, 300, 400, 320}}};
  for (const Case& c : cases) {
    Bytes note = NikonNote(0x97, c.At, c.Values);
    // The block follows the note's one-entry directory.
    const size_t block = 10 + 8 + 2 + 12 + 4;
    std::copy(c.Version, c.Version + 4, note.begin() + ptrdiff_t(block));
    const Bytes file = TiffCamera(true, "NIKON CORPORATION", c.Model, 64, 64, 1, SizedRawFile(64 * 64 * 3 / 2, 8), note);
    TMemoryStream m;
    m.Write(file.data(), int64_t(file.size()));
    m.SetPosition(0);
    TIERawDecoderState s;
    s.attach(&m);
    ASSERT_EQ(identify_camera(s), 0) << c.Model;
    PeerRaw lr;
    ASSERT_TRUE(lr.Open(file)) << c.Model;
    const float* mul = lr.D->color.cam_mul;
    const bool d100 = c.Values.size() == 2;
    EXPECT_FLOAT_EQ(s.cam_red_ratio, d100 ? mul[0] / 256 : mul[0] / mul[1]) << c.Model;
    EXPECT_FLOAT_EQ(s.cam_blue_ratio, d100 ? mul[2] / 256 : mul[2] / mul[3]) << c.Model;
  }
}

// The DNGs the reader refuses are sound ones: libraw opens each and unpacks
// its sensor values in place, so the refusal is no verdict on the file.
TEST(CameraRawFiles, LibrawDecodesTheDngsWeRefuse) {
  const int H = 24, W = 32;
  auto value = [](int r, int c) { return Ramp(r, c, 12); };
  for (const DngCase& c : DngCases()) {
    SCOPED_TRACE(c.What);
    PeerRaw lr;
    ASSERT_TRUE(lr.Open(DngFile(H, W, c.Shape, value)));
    EXPECT_TRUE(lr.D->idata.dng_version);
    EXPECT_EQ(lr.D->sizes.raw_width, W);
    EXPECT_EQ(lr.D->sizes.raw_height, H);
    for (int r = 0; r < H; r++)
      for (int col = 0; col < W; col++) ASSERT_EQ(lr.At(r, col), value(r, col)) << r << "," << col;
  }
}
