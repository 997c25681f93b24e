// The 3 x 3 kernels, the Gaussian blurs and the quarter turns against a numpy
// reference: each image goes to a short Python program on stdin and the
// reference pixels come back on stdout. Skipped when python3 or numpy is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace numpy_reference_test {

// argv: mode width height channels, then the mode's numbers. stdin holds the
// pixels row by row, channels interleaved; stdout returns the result the same way.
const char* kReference =
    "import sys\n"
    "import numpy as np\n"
    "mode = sys.argv[1]\n"
    "w, h, c = (int(v) for v in sys.argv[2:5])\n"
    "n = [int(v) for v in sys.argv[5:]]\n"
    "a = np.frombuffer(sys.stdin.buffer.read(), np.uint8).reshape(h, w, c).astype(np.int64)\n"
    "def blur(a, wts):\n"
    "    hw = len(wts) // 2\n"
    "    for axis in (1, 0):\n"
    "        pad = [(hw, hw) if i == axis else (0, 0) for i in range(3)]\n"
    "        p = np.pad(a, pad, mode='edge')\n"
    "        m = a.shape[axis]\n"
    "        acc = 32768 + sum(wt * np.take(p, range(i, i + m), axis=axis) for i, wt in enumerate(wts))\n"
    "        a = acc >> 16\n"
    "    return a\n"
    "if mode == 'kernel':\n"
    "    k = np.array(n[0:9]).reshape(3, 3)\n"
    "    d = n[9] or 1\n"
    "    x1, y1, x2, y2 = max(n[10], 0), max(n[11], 0), min(n[12], w), min(n[13], h)\n"
    "    p = np.pad(a, ((1, 1), (1, 1), (0, 0)), mode='edge')\n"
    "    s = sum(k[dy, dx] * p[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3))\n"
    "    out = a.copy()\n"
    "    out[y1:y2, x1:x2] = np.minimum(np.abs(s) // d, 255)[y1:y2, x1:x2]\n"
    "elif mode == 'blur':\n"
    "    out = blur(a, n)\n"
    "elif mode == 'blurrect':\n"
    "    x1, y1, x2, y2 = min(max(n[0], 0), w - 1), min(max(n[1], 0), h - 1), min(max(n[2], 0), w - 1), min(max(n[3], 0), h - 1)\n"
    "    out = a.copy()\n"
    "    if x2 >= x1 and y2 >= y1:\n"
    "        out[y1:y2 + 1, x1:x2 + 1] = blur(a[y1:y2 + 1, x1:x2 + 1], n[4:])\n"
    "elif mode == 'rot90':\n"
    "    out = np.rot90(a, n[0])\n"
    "sys.stdout.buffer.write(np.ascontiguousarray(out).astype(np.uint8).tobytes())\n";

// The static local runs the module probe once per process; later tests reuse the stored answer.
bool HaveNumpy() {
  static const bool have =
      vtest::HavePythonModules({"numpy"});
  return have;
}

// Pixels packed without row padding, channels interleaved, as the script reads and writes them.
// The defaulted comparison covers size and channel count as well as bytes, so a 4 x 7 result never
// equals a 7 x 4 one holding the same data.
struct Pix {
  int W = 0, H = 0, C = 1;
  std::vector<uint8_t> D;
  bool operator==(const Pix&) const = default;
};

// Everything but ie24RGB counts as one byte per pixel, so a format with another layout needs its
// own case here before Read or Random can handle it.
int Channels(TIEPixelFormat f) { return f == ie24RGB ? 3 : 1; }

// Goes through Scanline row by row and takes just W * C bytes of each, which keeps row padding and
// the bitmap's row layout out of the comparison. Channels stay in memory order; the reference
// treats them all alike, so their order does not matter.
Pix Read(TIEBitmap& b) {
  Pix p{b.Width(), b.Height(), Channels(b.PixelFormat()), {}};
  for (int y = 0; y < p.H; ++y) {
    const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
    p.D.insert(p.D.end(), row, row + p.W * p.C);
  }
  return p;
}

// The same seed gives the same picture, so a failing case can be repeated.
void Random(TIEBitmap& b, int w, int h, TIEPixelFormat f, uint32_t seed) {
  TestRng rng(seed);
  b.Allocate(w, h, f);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(b.Scanline(y));
    for (int x = 0; x < w * Channels(f); ++x) row[x] = rng.Byte();
  }
}

// Runs the reference on `in`; the result has `w` x `h` pixels.
Pix Reference(const std::string& mode, const Pix& in, int w, int h, const std::vector<int>& numbers) {
  // The mode is the one text argument that goes in unquoted, so it has to stay a plain word.
  std::string command = "/usr/bin/python3 -c " + vtest::ShellQuote(kReference) + " " + mode + " " + std::to_string(in.W) +
                        " " + std::to_string(in.H) + " " + std::to_string(in.C);
  // Negative numbers are fine here: what follows the program text of -c goes to the script, so
  // "-5" is not taken for an interpreter option.
  for (int n : numbers) command += " " + std::to_string(n);
  const vtest::CommandResult r = vtest::RunCommand(command, 60000, in.D);
  // ADD_FAILURE does not end the calling test. The empty 0 x 0 result then fails the caller's
  // comparison too.
  if (!r.Ok()) {
    ADD_FAILURE() << mode << ": " << r.Stderr;
    return Pix();
  }
  // The returned size is what the caller asked for, not what the script reports, so the byte count
  // is checked against it: a 4 x 7 colour result must have 84 bytes.
  EXPECT_EQ(r.Stdout.size(), size_t(w) * size_t(h) * size_t(in.C));
  return Pix{w, h, in.C, r.Stdout};
}

// The weights are centred on element 100, and the copy takes HalfWidth entries on either side, 2 *
// HalfWidth + 1 in all. The script recovers the half width as len // 2. Since the weights come
// from the library itself, the blur tests check how they are applied, not their values.
std::vector<int> KernelWeights(double radius) {
  IEGaussKernelRec k;
  IEBuildGaussianKernel(k, radius);
  return std::vector<int>(k.Weight + 100 - k.HalfWidth, k.Weight + 100 + k.HalfWidth + 1);
}

TEST(NumpyReference, KernelsAndTheirBorders) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  ASSERT_EQ(IEKernelList.size(), 9u);
  const int w = 13, h = 10;
  struct Rect {
    int x1, y1, x2, y2;
  };
  // The whole image (right and bottom exclusive), a rectangle touching one
  // corner, an inner one, bounds beyond every side, and an empty one.
  const Rect rects[] = {{0, 0, w, h}, {0, 0, 4, 3}, {3, 2, 9, 8}, {-5, -2, w + 9, h + 4}, {6, 6, 6, 9}};
  // The seed depends on the kernel alone, so all rectangles of one kernel work on the same
  // picture.
  for (size_t k = 0; k < IEKernelList.size(); ++k)
    for (const Rect& r : rects) {
      SCOPED_TRACE(IEKernelNames[k] + " " + std::to_string(r.x1) + "," + std::to_string(r.y1) + "-" +
                   std::to_string(r.x2) + "," + std::to_string(r.y2));
      const TIEKernel3x3Rec& kr = *IEKernelList[k];
      TIEBitmap b;
      Random(b, w, h, ie8g, uint32_t(k * 7 + 1));
      std::vector<int> numbers(kr.Weights, kr.Weights + 9);
      // The order must match the script's n[0] to n[13]: nine weights, divisor, rectangle. The
      // rectangle goes over unclamped because the script clamps it itself. It also takes a divisor
      // of 0 as 1, and the absolute value of the sum before dividing: a sum of -700 with divisor 2
      // gives 350, stored as 255.
      numbers.insert(numbers.end(), {kr.Divisor, r.x1, r.y1, r.x2, r.y2});
      // The kernel works in place, so the reference has to be taken from the pixels before the
      // call below.
      const Pix want = Reference("kernel", Read(b), w, h, numbers);
      IEApplyKernel3x3(&b, kr, r.x1, r.y1, r.x2, r.y2);
      ASSERT_EQ(Read(b), want);
    }
}

TEST(NumpyReference, GaussianBlurOfImagesAndRectangles) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  for (double radius : {0.6, 1.5, 4.0, 11.0})
    for (TIEPixelFormat f : {ie8g, ie24RGB}) {
      SCOPED_TRACE("radius " + std::to_string(radius) + (f == ie8g ? " grey" : " rgb"));
      TIEBitmap b;
      Random(b, 29, 17, f, uint32_t(radius * 10) + uint32_t(f));
      // The reference blurs along rows first, then columns, and rounds after each pass by adding
      // 32768 and shifting right by 16: a weighted sum of 98304, or 1.5, becomes 2. Swapping the
      // passes or rounding just once can change the result.
      const Pix want = Reference("blur", Read(b), 29, 17, KernelWeights(radius));
      IEGaussianBlur(&b, radius, nullptr, nullptr);
      EXPECT_EQ(Read(b), want);
    }
  // Rectangles are inclusive, clamped to the image, and blurred as images of
  // their own: their edges repeat their own border pixels.
  struct Case {
    int x1, y1, x2, y2;
    double radius;
  };
  // On the 21 x 15 image these are the whole picture, an inner part, row 5 alone (x clamped to
  // 0..20), column 7 alone (y clamped to 0..14), and a part cut at the right edge to x 15..20.
  const Case cases[] = {{0, 0, 20, 14, 2.0}, {4, 3, 12, 9, 1.2}, {-6, 5, 40, 5, 3.0}, {7, -3, 7, 30, 5.0},
                        {15, 2, 25, 11, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "-" + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    TIEBitmap b;
    // The offset keeps the seed positive for the case that starts at -6.
    Random(b, 21, 15, ie8g, uint32_t(c.x1 + 50));
    std::vector<int> numbers = {c.x1, c.y1, c.x2, c.y2};
    const std::vector<int> weights = KernelWeights(c.radius);
    numbers.insert(numbers.end(), weights.begin(), weights.end());
    const Pix want = Reference("blurrect", Read(b), 21, 15, numbers);
    IEBlurRect8Bit(&b, c.x1, c.y1, c.x2, c.y2, c.radius);
    EXPECT_EQ(Read(b), want);
  }
}

TEST(NumpyReference, QuarterTurnsLikeRot90) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  // numpy's rot90 turns counter-clockwise, as positive angles do here.
  struct Turn {
    double Angle;
    int Quarters;
  };
  // Quarters is the angle as counter-clockwise quarter turns modulo 4: -90 is 3, 450 is 1 and 360
  // is 0, which must leave the picture unchanged.
  const Turn turns[] = {{90, 1}, {180, 2}, {270, 3}, {-90, 3}, {-180, 2}, {450, 1}, {360, 0}};
  for (TIEPixelFormat f : {ie8g, ie24RGB})
    for (const Turn& t : turns) {
      SCOPED_TRACE(std::to_string(t.Angle) + (f == ie8g ? " grey" : " rgb"));
      TIEBitmap b;
      // Adding 400 makes even -180 positive before the cast; converting a negative double to an
      // unsigned type is undefined.
      Random(b, 7, 4, f, uint32_t(t.Angle + 400) + uint32_t(f));
      TIEBitmap* alpha = b.AlphaChannel();
      // The alpha gets random values of its own, so an alpha left unturned or turned differently
      // from the colours shows up.
      TestRng rng(uint32_t(t.Quarters + 9));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) alpha->SetPixel8(x, y, rng.Byte());
      alpha->Full = false;
      // An odd number of quarter turns swaps the sides: 7 x 4 becomes 4 x 7.
      const bool odd = t.Quarters % 2 != 0;
      const Pix want = Reference("rot90", Read(b), odd ? 4 : 7, odd ? 7 : 4, {t.Quarters});
      // Both references are needed before the rotation, which replaces the colours and the alpha
      // of the same bitmap.
      const Pix wantAlpha = Reference("rot90", Read(*alpha), odd ? 4 : 7, odd ? 7 : 4, {t.Quarters});
      IERotateBitmap(&b, t.Angle, false, TIEColorTripleRec{}, nullptr, nullptr);
      EXPECT_EQ(Read(b), want);
      // Fatal, so that the alpha is compared only if the rotation kept it.
      ASSERT_TRUE(b.HasAlphaChannel());
      EXPECT_EQ(Read(*b.AlphaChannel()), wantAlpha);
    }
  // The two direct quarter turns into a second bitmap.
  TIEBitmap src, cw, ccw;
  Random(src, 5, 3, ie24RGB, 77);
  IERotate90Clockwise(&src, &cw);
  IERotate90CounterClockwise(&src, &ccw);
  // A count of -1 makes rot90 turn clockwise; either way the 5 x 3 source becomes 3 x 5.
  EXPECT_EQ(Read(cw), Reference("rot90", Read(src), 3, 5, {-1}));
  EXPECT_EQ(Read(ccw), Reference("rot90", Read(src), 3, 5, {1}));
}

}  // namespace numpy_reference_test
