// The colour stages on small mosaics: white balance (automatic, camera
// ratios, camera patch, the image-average request, none), bilinear
// demosaicing, conversion, the tone curve with its white point and the
// output, against a numpy reference written from the formulas; the
// four-colour matrix; the Fuji un-rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw_State.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/raw_fixture.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

using namespace rawfix;

namespace raw_colour_test {

// Checks the raw colour stages by sending the same mosaic through them and through this Python
// script, then comparing RGB bytes. Ours runs the stages in order on one shared state; Reference
// passes the options as arguments, in the order unpacked here, and the samples on stdin. The
// script fixes the multipliers, scales, interpolates, then applies one curve factor per pixel to
// its three channels. At brightness 1 a grey pixel on the white point gets 442 / sqrt(3) = 255.2,
// cut to 255. The other tests check smaller pieces against hand-made values.
const char* kColourReference =
    "import sys\n"
    "import numpy as np\n"
    "f32 = lambda x: float(np.float32(float(x)))\n"
    "a = sys.argv[1:]\n"
    "h, w, pat, black, maxi, auto, camwb = (int(v) for v in a[0:7])\n"
    "cr, cb = f32(a[7]), f32(a[8])\n"
    "rg, bg, gamma, bright = (f32(v) for v in a[9:13])\n"
    "mul = [f32(v) for v in a[13:17]]\n"
    "raw = np.frombuffer(sys.stdin.buffer.read(), np.uint16).reshape(h, w).astype(np.int64)\n"
    "fc = lambda r, c: (pat >> ((((r << 1) & 14) + (c & 1)) << 1)) & 3\n"
    "img = np.zeros((h, w, 4), np.int64)\n"
    "for r in range(h):\n"
    "    for c in range(w):\n"
    "        img[r, c, fc(r, c)] = raw[r, c]\n"
    "maxi -= black\n"
    "if auto or (camwb and cr == -1):\n"
    "    means = []\n"
    "    for c in range(3):\n"
    "        v = img[:, :, c]\n"
    "        v = v[v != 0] - black\n"
    "        v = np.maximum(v[v <= maxi - 100], 0)\n"
    "        means.append(v.sum() / len(v) if len(v) else 0.0)\n"
    "    dmax = max(means)\n"
    "    for c in range(3):\n"
    "        if means[c] > 0:\n"
    "            mul[c] = f32(dmax / means[c])\n"
    "if camwb and cr != -1 and cr != 0 and cb != 0:\n"
    "    mul = [cr, 1.0, cb, 1.0]\n"
    "mul[0] = f32(np.float32(mul[0]) * np.float32(rg))\n"
    "mul[2] = f32(np.float32(mul[2]) * np.float32(bg))\n"
    "for c in range(3):\n"
    "    v = img[:, :, c]\n"
    "    nz = v != 0\n"
    "    v[nz] = np.clip(np.trunc((v[nz] - black) * mul[c]), 0, max(maxi, 0)).astype(np.int64)\n"
    "out = img.copy()\n"
    "for r in range(1, h - 1):\n"
    "    for c in range(1, w - 1):\n"
    "        own = fc(r, c)\n"
    "        sums = [0, 0, 0, 0]\n"
    "        wts = [0, 0, 0, 0]\n"
    "        for dy in (-1, 0, 1):\n"
    "            for dx in (-1, 0, 1):\n"
    "                if dy == 0 and dx == 0:\n"
    "                    continue\n"
    "                k = fc(r + dy, c + dx)\n"
    "                s = 1 if (dy == 0 or dx == 0) else 0\n"
    "                sums[k] += img[r + dy, c + dx, k] << s\n"
    "                wts[k] += 1 << s\n"
    "        for k in range(3):\n"
    "            if k != own and wts[k]:\n"
    "                out[r, c, k] = sums[k] // wts[k]\n"
    "img = out[1:h - 1, 1:w - 1, :3]\n"
    "bri = np.minimum(65535, np.trunc(np.sqrt((img.astype(np.float64) ** 2).sum(axis=2)) / 2)).astype(np.int64)\n"
    "hist = np.bincount((bri >> 3).ravel(), minlength=8192)\n"
    "thr = int(0.01 * w * h)\n"
    "total = 0\n"
    "level = 8191\n"
    "while level > 0:\n"
    "    total += hist[level]\n"
    "    if total > thr:\n"
    "        break\n"
    "    level -= 1\n"
    "white = max(level * 16, 1)\n"
    "m = bright * 442.0 / white\n"
    "def scale(i):\n"
    "    return 0.0 if i == 0 else np.exp2((gamma - 1) * np.log2(2.0 * i / white)) * m\n"
    "res = np.zeros(img.shape, np.int64)\n"
    "for r in range(img.shape[0]):\n"
    "    for c in range(img.shape[1]):\n"
    "        f = scale(int(bri[r, c]))\n"
    "        for k in range(3):\n"
    "            res[r, c, k] = min(255, int(np.trunc(img[r, c, k] * f)))\n"
    "sys.stdout.buffer.write(res.astype(np.uint8).tobytes())\n";

// One white balance and tone setting, given to both sides. The defaults switch off automatic and
// camera balance, so Mul applies as it stands and a case sets only what it changes. The values are
// floats because the script rounds its arguments to 32-bit floats too.
struct Options {
  int Black = 0, Maximum = 16384, Auto = 0, CameraWb = 0;
  // With CameraWb set, a CamRed of -1 asks for image averages and a 0 in either ratio means no
  // camera data. Other values replace the multipliers with CamRed, 1, CamBlue, 1.
  float CamRed = 0, CamBlue = 0, RedGain = 1, BlueGain = 1, Gamma = 0.6f, Brightness = 1;
  float Mul[4] = {2.0f, 1, 1.4f, 1};
};

// The same seed gives the same samples, so a failing byte can be reproduced.
std::vector<uint16_t> Mosaic(int h, int w, uint32_t seed) {
  TestRng rng(seed);
  std::vector<uint16_t> m(size_t(h) * size_t(w));
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      // Diagonal bands in steps of 600 plus noise in steps of 8. With a byte of at most 255 the
      // samples run from 2000 to 2000 + 2400 + 2040 = 6440.
      const int base = 2000 + 600 * ((r + c) % 5) + int(rng.Byte()) * 8;
      // Scattered zeros, such as (0, 0) and (2, 9), test the rule that 0 means no sample: the
      // reference leaves them out of the averages and does not scale them.
      m[size_t(r) * size_t(w) + size_t(c)] = uint16_t((r * 7 + c) % 23 == 0 ? 0 : base);
    }
  return m;
}

// Runs our stages on the mosaic and returns the RGB bytes of the output.
std::vector<uint8_t> Ours(const std::vector<uint16_t>& m, int h, int w, const Options& o) {
  // The pattern holds two bits per place. Its low byte 0x94 reads 0, 1, 1, 2 from the lowest bits
  // up: red and green on even rows, green and blue on odd ones. Both greens are colour 1.
  Rig r({}, h, w, 0, 0, 0x94949494);
  TIERawDecoderState& s = *r.S;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) s.mosaic_sample(y, x) = m[size_t(y) * size_t(w) + size_t(x)];
  s.black = o.Black;
  s.maximum = o.Maximum;
  s.auto_wb = o.Auto;
  s.camera_wb = o.CameraWb;
  s.cam_red_ratio = o.CamRed;
  s.cam_blue_ratio = o.CamBlue;
  s.red_gain = o.RedGain;
  s.blue_gain = o.BlueGain;
  s.gamma = o.Gamma;
  s.brightness = o.Brightness;
  // Set before the balance, which may replace some or all of them or leave them as they are.
  for (int c = 0; c < 4; c++) s.channel_mul[c] = o.Mul[c];
  apply_white_balance(s);
  // The script interpolates only pixels with all eight neighbours and crops the outer ring. The
  // same border is needed here, or the two outputs differ in size: 12 x 14 samples give 10 x 12
  // pixels, 360 bytes.
  s.border = 1;
  bilinear_demosaic(s);
  convert_to_output_rgb(s);
  TIEBitmap b;
  write_ppm(s, &b, false);
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); y++) {
    const uint8_t* p = static_cast<const uint8_t*>(b.Scanline(y));
    // The bitmap stores blue first; the bytes are reversed to match the script's red, green, blue.
    for (int x = 0; x < b.Width(); x++) out.insert(out.end(), {p[x * 3 + 2], p[x * 3 + 1], p[x * 3]});
  }
  return out;
}

// Runs the script and returns its stdout. A failed run is recorded but does not stop here, so the
// result may be short or empty and the caller must check its size before indexing.
std::vector<uint8_t> Reference(const std::vector<uint16_t>& m, int h, int w, const Options& o) {
  auto f = [](double v) {
    char b[64];
    // Nine significant digits bring a 32-bit float back exactly: 1.4f is sent as 1.39999998 and
    // rounds to the same float in Python.
    std::snprintf(b, sizeof b, "%.9g", v);
    return std::string(b);
  };
  std::string cmd = "/usr/bin/python3 -c " + vtest::ShellQuote(kColourReference);
  // These seven integers, then the ten floats below, must keep the order in which the script reads
  // them. Python takes whatever follows the -c text as script arguments, so a -1 is not mistaken
  // for an option.
  for (long v : {long(h), long(w), long(0x94949494u), long(o.Black), long(o.Maximum), long(o.Auto), long(o.CameraWb)})
    cmd += " " + std::to_string(v);
  for (double v : {double(o.CamRed), double(o.CamBlue), double(o.RedGain), double(o.BlueGain), double(o.Gamma),
                   double(o.Brightness), double(o.Mul[0]), double(o.Mul[1]), double(o.Mul[2]), double(o.Mul[3])})
    cmd += " " + f(v);
  std::vector<uint8_t> in(reinterpret_cast<const uint8_t*>(m.data()),
                          reinterpret_cast<const uint8_t*>(m.data()) + m.size() * 2);
  const vtest::CommandResult r = vtest::RunCommand(cmd, 120000, in);
  if (!r.Ok()) ADD_FAILURE() << r.Stderr;
  return r.Stdout;
}

}  // namespace raw_colour_test

using namespace raw_colour_test;

TEST(RawColour, ChainAgainstNumpyReference) {
  VELMORA_REQUIRE_PEER(vtest::HavePythonModules({"numpy"}), "python3 with numpy is not installed");
  const int h = 12, w = 14;
  struct Case {
    const char* What;
    Options O;
  };
  std::vector<Case> cases;
  cases.push_back({"fixed multipliers", Options{}});
  {
    Options o;
    o.Auto = 1;
    // Black also lowers the ceiling: scaled samples are clipped at 16384 - 64 = 16320. The two
    // gains multiply the averaged result afterwards.
    o.Black = 64;
    o.RedGain = 1.2f;
    o.BlueGain = 0.8f;
    cases.push_back({"automatic, black, gains", o});
  }
  {
    Options o;
    o.CameraWb = 1;
    // The multipliers become 1.7, 1, 1.3, so the defaults 2 and 1.4 must have no effect.
    o.CamRed = 1.7f;
    o.CamBlue = 1.3f;
    o.Gamma = 0.45f;
    cases.push_back({"camera ratios", o});
  }
  {
    Options o;
    o.CameraWb = 1;
    o.CamRed = -1;
    // Low enough to matter with this mosaic: samples above 4000 - 100 = 3900 are left out of the
    // averages, and scaled values are clipped at 4000.
    o.Maximum = 4000;
    cases.push_back({"camera asks for averages", o});
  }
  {
    Options o;
    o.CameraWb = 1;
    o.Brightness = 0.5f;
    cases.push_back({"camera without data keeps multipliers, half brightness", o});
  }
  for (const Case& c : cases) {
    const std::vector<uint16_t> m = Mosaic(h, w, 7);
    const std::vector<uint8_t> ours = Ours(m, h, w, c.O), ref = Reference(m, h, w, c.O);
    // Fatal, because the loop below indexes ref by the size of ours.
    ASSERT_EQ(ours.size(), ref.size()) << c.What;
    // Counts bytes that are off by more than 1 so that only the first five are reported. A
    // difference of 1 is accepted, since both sides cut fractions and tiny rounding differences
    // can fall on either side of an integer.
    int bad = 0;
    for (size_t i = 0; i < ours.size(); i++)
      if (std::abs(int(ours[i]) - int(ref[i])) > 1 && bad++ < 5)
        ADD_FAILURE() << c.What << " byte " << i << ": " << int(ours[i]) << " vs " << int(ref[i]);
  }
}

TEST(RawColour, CameraPatchAndEmptyColour) {
  Rig r({}, 2, 2, 0, 0, 0x94949494);
  TIERawDecoderState& s = *r.S;
  s.camera_wb = 1;
  // Patch: red 1000, greens 2000, blue 500 (pattern 0x94949494).
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      const int c = s.filter_color(y, x);
      s.wb_patch[y][x] = uint16_t(c == 0 ? 1000 : c == 1 ? 2000 : 500);
    }
  s.mosaic_sample(0, 0) = 100;
  apply_white_balance(s);
  // Each multiplier is the largest patch mean over the colour's own: 2000 / 1000 = 2, 2000 / 2000
  // = 1, 2000 / 500 = 4. The red sample of 100 therefore becomes 200.
  EXPECT_FLOAT_EQ(s.channel_mul[0], 2.0f);
  EXPECT_FLOAT_EQ(s.channel_mul[1], 1.0f);
  EXPECT_FLOAT_EQ(s.channel_mul[2], 4.0f);
  EXPECT_EQ(s.mosaic_sample(0, 0), 200);

  // Automatic balance with no blue samples at all: blue keeps its multiplier.
  Rig q({}, 1, 2, 0, 0, 0x94949494);
  TIERawDecoderState& t = *q.S;
  t.auto_wb = 1;
  t.channel_mul[2] = 1.5f;
  t.mosaic_sample(0, 0) = 1000;
  // The single row holds one red and one green sample, so red gets 3000 / 1000 = 3 and green 1.
  t.mosaic_sample(0, 1) = 3000;
  apply_white_balance(t);
  EXPECT_FLOAT_EQ(t.channel_mul[0], 3.0f);
  EXPECT_FLOAT_EQ(t.channel_mul[1], 1.0f);
  EXPECT_FLOAT_EQ(t.channel_mul[2], 1.5f);
}

// The four-colour matrix turns each sensor colour's response back into
// red, green and blue: applied to the responses of a grey (1, 1, 1) scene it
// gives equal channels.
TEST(RawColour, FourColourMatrixRowsAndWhitePoint) {
  Rig r({}, 2, 2);
  TIERawDecoderState& s = *r.S;
  cmyg_matrix(s);
  EXPECT_EQ(s.has_matrix, 1);
  // Four equal responses of 1 give each output channel its row sum, so sums of 1 keep grey neutral
  // and at the same level.
  for (int i = 0; i < 3; i++) {
    double sum = 0;
    for (int c = 0; c < 4; c++) sum += s.color_matrix[i][c];
    EXPECT_NEAR(sum, 1.0, 1e-5) << "row " << i;
  }
  // One row per sensor colour, with its red, green and blue weights; column 0 is the response to
  // pure red.
  const double resp[4][3] = {{0.11, 0.86, 0.08}, {0.50, 0.29, 0.51}, {0.11, 0.92, 0.75}, {0.81, 0.98, 0.08}};
  // A pure red scene: each colour responds with its red weight.
  double out[3] = {};
  for (int i = 0; i < 3; i++)
    for (int c = 0; c < 4; c++) out[i] += s.color_matrix[i][c] * resp[c][0];
  // Only the order of the channels is checked, not their size.
  EXPECT_GT(out[0], out[1]);
  EXPECT_GT(out[0], out[2]);

  // An all-black image takes the white point 1 and stays black.
  Rig b({}, 4, 4);
  TIEBitmap bmp;
  // No border, so all four rows of 4 x 3 = 12 samples reach the output.
  b.S->border = 0;
  convert_to_output_rgb(*b.S);
  write_ppm(*b.S, &bmp, true);
  EXPECT_EQ(bmp.PixelFormat(), ieRGB48);
  for (int y = 0; y < 4; y++) {
    const uint16_t* p = static_cast<const uint16_t*>(bmp.Scanline(y));
    for (int i = 0; i < 12; i++) EXPECT_EQ(p[i], 0);
  }
}

TEST(RawColour, SixteenBitSaturatedPixel) {
  Rig r({}, 3, 3);
  TIERawDecoderState& s = *r.S;
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) {
      uint16_t* p = s.pixel(y, x);
      // Written straight into the pixels, past balance and demosaicing. By the reference's
      // formulas nine pixels give a threshold of int(0.09) = 0, so the single bright one sets the
      // white point.
      p[0] = p[1] = p[2] = y == 1 && x == 1 ? 16000 : 100;
    }
  s.border = 0;
  convert_to_output_rgb(s);
  TIEBitmap bmp;
  write_ppm(s, &bmp, true);
  // Skips one pixel of three samples to reach the centre. Its value comes out just above full
  // scale, so it must be held at 65535; wrapping round would make it nearly black.
  const uint16_t* p = static_cast<const uint16_t*>(bmp.Scanline(1)) + 3;
  EXPECT_EQ(p[0], 65535);
  EXPECT_EQ(p[1], 65535);
  EXPECT_EQ(p[2], 65535);
}

// The Fuji un-rotation: a diamond drawn on the sensor's 45-degree grid comes
// out upright; the last row repeats the one above it; a first row without a
// lit pixel leaves the bitmap alone.
TEST(RawColour, FujiUnrotation) {
  // A sensor layout whose first row starts with three black pixels.
  const int W = 12, H = 24, left = 3;
  TIEBitmap b;
  b.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++) {
    uint8_t* p = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < W; x++) {
      const bool in = y > 0 || (x >= left && x < W - left);
      // Lit values run from 40 to 40 + 110 + 23 + 2 = 175, so they fit a byte and are never 0,
      // which marks black here.
      for (int c = 0; c < 3; c++) p[x * 3 + c] = in ? uint8_t(40 + x * 10 + y + c) : 0;
    }
  }
  unrotate_diagonal(&b);
  // Column of the last lit pixel in the first row: 12 - 1 - 3 = 8. The expected size follows from
  // it and the margin: 16 wide and 24 - 6 - 4 = 14 high.
  const int last = W - 1 - left;
  EXPECT_EQ(b.Width(), 2 * last);
  EXPECT_EQ(b.Height(), 2 * W - 2 * left - 4);
  const int bottom = b.Height() - 1;
  // Copies: a file-backed bitmap's row pointer lasts until the next row is asked for.
  const auto row = [&](int y) {
    const auto* p = static_cast<const uint8_t*>(b.Scanline(y));
    return std::vector<uint8_t>(p, p + size_t(b.Width()) * 3);
  };
  const std::vector<uint8_t> lastRow = row(bottom);
  EXPECT_EQ(lastRow, row(bottom - 1));
  int lit = 0;
  for (int i = 0; i < b.Width() * 3; i++) lit += lastRow[i] != 0;
  EXPECT_GT(lit, 0) << "the last row repeats a lit row";

  TIEBitmap dark;
  dark.Allocate(6, 5, ie24RGB);
  dark.Fill(0);
  // A lit byte in row 3 must not count: only the first row decides, so the size stays 6 x 5.
  static_cast<uint8_t*>(dark.Scanline(3))[4] = 9;
  unrotate_diagonal(&dark);
  EXPECT_EQ(dark.Width(), 6);
  EXPECT_EQ(dark.Height(), 5);
}
