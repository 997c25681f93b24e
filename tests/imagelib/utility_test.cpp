// Geometry, encoders, stream helpers, shadows and the blur they use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/support/Process.h"
#include "tests/support/PeerTool.h"

namespace utility_test_cpp {

TEST(Geometry, SnapTo45Degrees) {
  // x and y go in as the free end of a line from (0, 0) and come back snapped. (10, 100) is near
  // the vertical, so x becomes 0. (20, 30) is nearer the diagonal, and both take 30. With both
  // negative, (-20, -30) gives -20 twice, the greater signed value.
  struct Case { int x, y, ex, ey; } cases[] = {
      {10, 100, 0, 100}, {100, 10, 100, 0}, {20, 30, 30, 30}, {-20, -30, -20, -20},
      {-20, 30, -30, 30}, {20, -30, 30, -30}, {0, 20, 0, 20}, {25, 0, 25, 0}};
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    IESnapTo45Degrees(0, 0, x, y);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
  }
}

TEST(Geometry, RectanglesAndPoints) {
  // The rectangle's right and bottom edges belong to it: (10, 20) and (30, 0) lie on its corners
  // and count as inside, while x = 31 is the first column outside.
  EXPECT_TRUE(IEPointInRect(10, 20, 10, 0, 30, 20));
  EXPECT_TRUE(IEPointInRect(30, 0, 10, 0, 30, 20));
  EXPECT_FALSE(IEPointInRect(31, 0, 10, 0, 30, 20));
  EXPECT_TRUE(IEPointInUnorderedRect(15, 5, 30, 20, 10, 0));
  EXPECT_EQ(IEBoxIntersectsRect(30, 20, 0, 0, 30, 20, 40, 40), 1);  // touching corner
  EXPECT_EQ(IEBoxIntersectsRect(0, 0, 29, 20, 30, 20, 40, 40), 0);
  // The result describes the second rectangle against the first: 2 when it lies wholly within, 1
  // when it sticks out partly, 0 when they are apart. Swapping the arguments can therefore change
  // the answer.
  EXPECT_EQ(IERectOverlapKind(0, 0, 100, 100, 10, 10, 20, 20), 2);
  EXPECT_EQ(IERectOverlapKind(0, 0, 100, 100, 50, 50, 150, 150), 1);
  EXPECT_EQ(IERectOverlapKind(0, 0, 100, 100, 200, 200, 300, 300), 0);
  EXPECT_EQ(IERectOverlapKind(10, 10, 20, 20, 0, 0, 100, 100), 0);  // encloses the first
  TRect r(10, 10, 20, 20);
  // Just the sides the point lies beyond move: left goes from 10 to 5 and bottom from 20 to 25,
  // while top and right stay.
  IEIncludePointInRect(r, 5, 25);
  EXPECT_EQ(r, TRect(5, 10, 20, 25));
}

TEST(Geometry, AnglesFittingAndCurves) {
  // The angle is the turn taken at the middle point, not the opening between the two arms: going
  // straight on gives 0 and doubling back gives pi. A first leg of no length has no direction and
  // gives 0.
  EXPECT_NEAR(IEComputeAngle(0, 0, 10, 0, 10, 10), M_PI / 2, 1e-12);
  EXPECT_NEAR(IEComputeAngle(0, 0, 10, 0, 0, 0), M_PI, 1e-12);
  EXPECT_EQ(IEComputeAngle(0, 0, 0, 0, 5, 5), 0);
  EXPECT_EQ(IEComputeAngle(0, 0, 5, 0, 10, 0), 0);
  // The odd start values show that the call sets both results. 400 x 300 is scaled by 1/4 to 100 x
  // 75.
  int w = -7, h = -7;
  IEFitSizeInBox(400, 300, 100, 100, w, h);
  EXPECT_EQ(std::pair(w, h), std::pair(100, 75));
  // Halving 300 x 1 would leave a height of 0.5; it comes out as 1, so a very flat picture keeps a
  // row.
  IEFitSizeInBox(300, 1, 150, 100, w, h);
  EXPECT_EQ(std::pair(w, h), std::pair(150, 1));
  IEFitSizeInBox(10, 20, 100, 100, w, h);
  EXPECT_EQ(std::pair(w, h), std::pair(50, 100));  // small sizes grow
  // A source without width leaves w and h untouched, so the values expected here are those of the
  // call before. Keep these two calls in this order.
  IEFitSizeInBox(0, 20, 100, 100, w, h);
  EXPECT_EQ(std::pair(w, h), std::pair(50, 100));
  TPoint one[1];
  // The points lie at t = 1/n, 2/n and so on up to 1. The start point is left out, and a single
  // point is the curve's end.
  IEBezierPoints({0, 0}, {10, 50}, {90, 50}, {100, 0}, one, 1);
  EXPECT_EQ(one[0], TPoint(100, 0));
  TPoint four[4];
  IEBezierPoints({0, 0}, {0, 0}, {100, 100}, {100, 100}, four, 4);
  // t = 0.25: weights 27/64, 27/64, 9/64, 1/64 -> 10/64 * 100 = 15.625
  EXPECT_EQ(four[0], TPoint(16, 16));
  // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so the two far points add 4/8 of 100.
  EXPECT_EQ(four[1], TPoint(50, 50));
}

TEST(Geometry, CosineTableIsAHalfCosineStep) {
  IEFillCosineTable();  // the library's start-up fills it; again changes nothing
  EXPECT_EQ(IECosineTable[0], 0);
  EXPECT_EQ(IECosineTable[255], 128);
  for (int i = 1; i < 256; ++i) EXPECT_GE(IECosineTable[i], IECosineTable[i - 1]);
  // The formula is 64 - 64 cos(i pi / 255), rounded. Entry 127 lies half a step before the middle:
  // 64 - 0.39 = 63.61, which gives 64.
  EXPECT_EQ(IECosineTable[127], int(std::lround(64 - std::cos(127 * M_PI / 255) * 64)));
}

TEST(Geometry, FontStylesFromALogFont) {
  LOGFONT lf;
  EXPECT_TRUE(IELogFontToFontStyles(nullptr).IsEmpty());
  // 700 is the lowest weight taken as bold, as the 699 below shows. Italic and underline are not
  // set here, so their checks rely on LOGFONT's own defaults.
  lf.lfWeight = 700;
  lf.lfStrikeOut = 1;
  const TFontStyles s = IELogFontToFontStyles(&lf);
  EXPECT_TRUE(s.Contains(fsBold) && s.Contains(fsStrikeOut));
  EXPECT_FALSE(s.Contains(fsItalic) || s.Contains(fsUnderline));
  lf.lfWeight = 699;
  EXPECT_FALSE(IELogFontToFontStyles(&lf).Contains(fsBold));
  EXPECT_FALSE(IEIsRemoteSession());
}

// ---------------------------------------------------------------------------
// Encoders

std::string Ascii85(const std::vector<uint8_t>& in, int32_t* written = nullptr) {
  // Five characters for four bytes, the line breaks and the four-byte ending all fit in twice the
  // input plus 16, even for very short input.
  std::vector<uint8_t> out(in.size() * 2 + 16);
  const uint8_t* src = in.data();
  uint8_t* dst = out.data();
  int32_t w = 0;
  const int32_t total = IEASCII85Encode(src, int32_t(in.size()), dst, w);
  // The encoder moves both pointers past what it read and wrote. Its return value counts all the
  // output, line breaks and end marker included, while w counts the encoded characters alone.
  EXPECT_EQ(src, in.data() + in.size());
  EXPECT_EQ(dst, out.data() + total);
  if (written) *written = w;
  return std::string(out.begin(), out.begin() + total);
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, int runs) {
  // A fixed seed makes the bytes the same on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const uint8_t b = uint8_t(rng());
    const size_t len = runs ? 1 + rng() % runs : 1;
    // With runs = 0 the bytes are independent. Otherwise a byte is repeated up to runs times, and
    // about one in eight of the repeats is replaced by zero, which breaks up long runs.
    for (size_t i = 0; i < len && v.size() < n; ++i) v.push_back(runs && rng() % 8 == 0 ? 0 : b);
  }
  return v;
}

TEST(Encoders, Ascii85EdgeCases) {
  EXPECT_EQ(Ascii85({0, 0, 0, 0}), "z~>\r\n");
  int32_t w = 0;
  // The short form z stands for a full group of four zero bytes. A last group of n bytes gives n +
  // 1 characters, so one zero byte becomes two exclamation marks.
  EXPECT_EQ(Ascii85({0}, &w), "!!~>\r\n");
  EXPECT_EQ(w, 2);
  EXPECT_EQ(Ascii85({0xFF, 0xFF, 0xFF, 0xFF}), "s8W-!~>\r\n");
}

TEST(Encoders, Ascii85MatchesPython) {
  VELMORA_REQUIRE_PROGRAMS("python3");
  for (int runs : {0, 12}) {
    // 1001 bytes are 250 full groups and one byte over, so the short last group is compared as
    // well.
    const std::vector<uint8_t> in = RandomBytes(1001, 7 + runs, runs);
    int32_t written = 0;
    const std::string ours = Ascii85(in, &written);
    // Lines end once they hold 75 characters or more; the text ends with the marker.
    std::string text;
    size_t line = 0;
    // The loop stops before the four characters of the ending and drops the line breaks, because
    // Python's encoder by default writes neither.
    for (size_t i = 0; i + 4 < ours.size(); ++i) {
      if (ours[i] == '\r') {
        EXPECT_GE(line, 75u);
        // A group is not split across lines: at 74 characters one more group of five still goes
        // on, which makes 79 the longest line.
        EXPECT_LT(line, 80u);
        EXPECT_EQ(ours[i + 1], '\n');
        ++i;
        line = 0;
      } else {
        text += ours[i];
        ++line;
      }
    }
    EXPECT_EQ(ours.substr(ours.size() - 4), "~>\r\n");
    EXPECT_EQ(int32_t(text.size()), written);
    const auto peer = vtest::RunCommand(
        "python3 -c 'import sys,base64; sys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read()))'", 30000,
        in);
    ASSERT_TRUE(peer.Ok()) << peer.Stderr;
    EXPECT_EQ(text, std::string(peer.Stdout.begin(), peer.Stdout.end())) << "runs " << runs;
  }
}

std::vector<uint8_t> RunLength(const std::vector<uint8_t>& in) {
  // The room is the encoder's worst case, n + n/2 rounded up + 1, and 16 spare bytes. The 0xEE
  // filling lets the check below see whether the byte just after the reported length was touched.
  std::vector<uint8_t> out(in.size() + (in.size() + 1) / 2 + 1 + 16, 0xEE);
  const int32_t n = IERunLengthEncode(in.data(), int32_t(in.size()), out.data());
  EXPECT_LE(size_t(n), in.size() + (in.size() + 1) / 2 + 1);
  EXPECT_EQ(out[size_t(n)], 0xEE);
  out.resize(size_t(n));
  return out;
}

// The decoder of the PostScript and PDF run-length filter, written from its
// definition.
std::vector<uint8_t> RunLengthDecode(const std::vector<uint8_t>& code) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < code.size()) {
    const int len = code[i++];
    if (len == 128) return out;
    if (len < 128) {
      out.insert(out.end(), code.begin() + long(i), code.begin() + long(i) + len + 1);
      i += size_t(len) + 1;
    } else {
      // Codes above 128 repeat the next byte 257 - len times: 0xFF means 2 copies and 0x81 means
      // 128.
      out.insert(out.end(), size_t(257 - len), code[i++]);
    }
  }
  // Input that runs out before code 128 fails the calling test, though the bytes decoded so far
  // are still returned.
  ADD_FAILURE() << "no end marker";
  return out;
}

TEST(Encoders, RunLength) {
  const uint8_t A = 'A', B = 'B', C = 'C';
  // The first byte of a run goes into the literal before it: A, B, C are sent as three literals,
  // then 0xFF, C adds the two remaining Cs.
  EXPECT_EQ(RunLength({A, B, C, C, C}), (std::vector<uint8_t>{2, A, B, C, 0xFF, C, 0x80}));
  EXPECT_EQ(RunLength({A, B, B, C, C}), (std::vector<uint8_t>{1, A, B, 1, B, C, 0, C, 0x80}));
  EXPECT_EQ(RunLength({B}), (std::vector<uint8_t>{0, B, 0x80}));
  // A run code covers at most 128 bytes, so 130 equal bytes need a run of 128 and another of 2.
  EXPECT_EQ(RunLength(std::vector<uint8_t>(130, B)), (std::vector<uint8_t>{0x81, B, 0xFF, B, 0x80}));
  std::vector<uint8_t> worst;
  // Pairs are the costly case, as B, B, C, C above shows: a literal of two bytes takes three in
  // the output. The size check in RunLength is tightest here.
  for (int i = 0; i < 101; ++i) worst.push_back(uint8_t(i / 2));  // equal pairs one after another
  for (int runs : {0, 3, 300}) {
    const std::vector<uint8_t> in = RandomBytes(5000, 11 + runs, runs);
    EXPECT_EQ(RunLengthDecode(RunLength(in)), in) << "runs " << runs;
  }
  EXPECT_EQ(RunLengthDecode(RunLength(worst)), worst);
  std::vector<uint8_t> literal(300);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = uint8_t(i);
  EXPECT_EQ(RunLength(literal)[0], 127);  // literal runs stop at 128 bytes
  EXPECT_EQ(RunLengthDecode(RunLength(literal)), literal);
}

std::string Base64(const std::vector<uint8_t>& in, int32_t lineLength, int64_t start = 0) {
  TMemoryStream src, text;
  src.WriteBuffer(in.data(), int64_t(in.size()));
  // Encoding begins at the stream's current position, so start = 1 leaves out the first byte.
  src.SetPosition(start);
  IEBase64EncodeStream(&src, &text, lineLength);
  return std::string(static_cast<const char*>(text.Memory()), size_t(text.Size()));
}

TEST(Encoders, Base64) {
  EXPECT_EQ(Base64({'a', 'b', 'c'}, 76), "YWJj\r\n");
  EXPECT_EQ(Base64({'a'}, 76), "YQ==\r\n");
  EXPECT_EQ(Base64({'x', 'a', 'b'}, 76, 1), "YWI=\r\n");
  EXPECT_EQ(Base64({}, 76), "");
  // Six bytes give eight characters, exactly two lines of four. The last full line gets its one
  // line break and no empty line follows.
  EXPECT_EQ(Base64(std::vector<uint8_t>(6, 0), 4), "AAAA\r\nAAAA\r\n");
  VELMORA_REQUIRE_PROGRAMS("base64");
  // 57 bytes fill a line of 76 characters, so the first size ends on a full line; 1000 and 1001
  // leave one and two bytes over and need padding.
  for (size_t n : {size_t(57 * 3), size_t(1000), size_t(1001)}) {
    const std::vector<uint8_t> in = RandomBytes(n, uint32_t(n), 0);
    const auto peer = vtest::RunCommand("base64 -w 76", 30000, in);
    ASSERT_TRUE(peer.Ok()) << peer.Stderr;
    std::string expected;
    // The tool ends its lines with a bare line feed, the library with CR LF.
    for (uint8_t c : peer.Stdout) expected += c == '\n' ? std::string("\r\n") : std::string(1, char(c));
    EXPECT_EQ(Base64(in, 76), expected) << n << " bytes";
  }
}

// A stream that takes at most Room bytes.
class ShortStream : public TMemoryStream {
 public:
  int64_t Room = 0;
  // A full stream reports a short count and does not throw, which lets the test see how each
  // caller treats it.
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, Room);
    Room -= n;
    return TMemoryStream::Write(Buffer, n);
  }
};

TEST(Streams, SafeWriteWriteLnAndMemStream) {
  ShortStream s;
  s.Room = 5;
  bool aborting = false;
  IESafeWrite(&s, aborting, "abcd", 4);
  EXPECT_FALSE(aborting);
  // One byte of room is left after the first four, so this write falls short and sets the flag.
  IESafeWrite(&s, aborting, "efgh", 4);
  EXPECT_TRUE(aborting);
  s.Room = 100;
  IESafeWrite(&s, aborting, "ij", 2);
  EXPECT_TRUE(aborting) << "never set back";
  TMemoryStream m;
  IEStreamWriteLn(&m, "line");
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), size_t(m.Size())), "line\r\n");
  ShortStream full;
  // Here a short write raises an exception, where IESafeWrite sets a flag.
  EXPECT_THROW(IEStreamWriteLn(&full, "x"), EWriteError);

  uint8_t data[4] = {1, 2, 3, 4};
  TIEMemStream ms(data, 4);
  EXPECT_EQ(ms.Size(), 4);
  uint8_t b[2];
  EXPECT_EQ(ms.Read(b, 2), 2);
  EXPECT_EQ(b[1], 2);
  // The stream has a fixed size over the caller's array: writing takes nothing and SetSize is
  // ignored. Neither moves the position, so the read below gets the last two bytes and reports 2
  // of the 4 asked for.
  EXPECT_EQ(ms.Write("zz", 2), 0);
  ms.SetSize(1);
  EXPECT_EQ(ms.Size(), 4);
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(ms.Read(b, 4), 2);
  EXPECT_EQ(b[0], 3);
}

// ---------------------------------------------------------------------------
// Blur and shadows

TEST(Shadows, GaussianKernelWidthAndBlurRect) {
  IEGaussKernelRec k;
  IEBuildGaussianKernel(k, 0.5);
  EXPECT_LE(k.HalfWidth, 3);
  // Index 100 holds the centre weight, so offset d is at 100 + d and a half-width of 100 is the
  // most that fits to the left.
  EXPECT_EQ(k.Weight[100 + k.HalfWidth + 1], 0);
  IEBuildGaussianKernel(k, 50);
  EXPECT_EQ(k.HalfWidth, 100);

  TIEBitmap bmp(20, 10, ie8g);
  bmp.Fill(100);
  bmp.SetPixel8(10, 5, 255);
  bmp.SetPixel8(0, 0, 7);
  IEBlurRect8Bit(&bmp, 5, 2, 15, 8, 1.5);
  EXPECT_EQ(bmp.GetPixel8(0, 0), 7) << "outside the rectangle";
  EXPECT_LT(bmp.GetPixel8(10, 5), 255);
  EXPECT_GT(bmp.GetPixel8(11, 5), 100);
  EXPECT_EQ(bmp.GetPixel8(11, 5), bmp.GetPixel8(9, 5));
  EXPECT_EQ(bmp.GetPixel8(10, 4), bmp.GetPixel8(10, 6));
  EXPECT_EQ(bmp.GetPixel8(5, 2), 100) << "a uniform neighbourhood stays";
  TIEBitmap rgb(4, 4, ie24RGB);
  rgb.Fill(0);
  rgb.SetPixel24(1, 1, {255, 255, 255});
  IEBlurRect8Bit(&rgb, 0, 0, 3, 3, 2);
  EXPECT_EQ(rgb.GetPixel24(1, 1).rgbtRed, 255) << "other formats are left alone";
}

std::unique_ptr<TBitmap> WhiteBitmap(int w, int h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  // Filled row by row through ScanLine, so that neither row padding nor the order of rows in
  // memory matters.
  for (int y = 0; y < h; ++y) std::memset(b->ScanLine(y), 255, size_t(w) * 3);
  return b;
}

// Pixels are stored blue first. The shadows here are black on white, so one channel is enough to
// judge them.
uint8_t Blue(TBitmap* b, int x, int y) { return static_cast<uint8_t*>(b->ScanLine(y))[x * 3]; }

TEST(Shadows, EdgeStripsDarkenByTheGaussianFalloff) {
  // The view's right strip of an image spanning (10, 10)-(40, 30).
  auto b = WhiteBitmap(60, 50);
  IEDrawVertShadowEdge(b->Canvas(), b.get(), 40, 10, 45, 33, 2, clBlack);
  const int W = 6;
  for (int h = 0; h < W; ++h) {
    const double q = (W - h) / (W / 3.0);
    // At h = 0, beside the image, q is 3 and the value is 255 exp(-1.6) = 51; at h = 5, q is 0.5
    // and it is 221. The shadow fades outward.
    const int expected = int(255 * std::exp(-0.1 - q * q / 6));
    EXPECT_EQ(Blue(b.get(), 40 + h, 10 + W), expected) << h;            // first row
    // The end of the strip slopes: column h = 0 stops at row 30 and column h = 5 at row 35.
    EXPECT_EQ(Blue(b.get(), 40 + h, 33 - W + h + 3), expected) << h;    // slanted last row
    EXPECT_EQ(Blue(b.get(), 40 + h, 33 - W + h + 4), 255) << h;
    EXPECT_EQ(Blue(b.get(), 40 + h, 10 + W - 1), 255) << h;
  }
  // The bottom strip, partly off the bitmap: the canvas takes no pixel there.
  IEDrawHorzShadowEdge(b->Canvas(), b.get(), 10, 47, 44, 52, 2, clBlack);
  const int H = 6;
  const double q0 = (0 - H) / (H / 3.0);
  // Row 47 is the strip's first, where q0 is -3 and the value is again 51. It starts 6 columns in,
  // at 16, and ends at column 39.
  EXPECT_EQ(Blue(b.get(), 10 + H, 47), int(255 * std::exp(-0.1 - q0 * q0 / 6)));
  EXPECT_EQ(Blue(b.get(), 10 + H - 1, 47), 255);
  EXPECT_EQ(Blue(b.get(), 44 - H + 1, 47), int(255 * std::exp(-0.1 - q0 * q0 / 6)));
  EXPECT_EQ(Blue(b.get(), 44 - H + 2, 47), 255);
}

TEST(Shadows, SoftShadowFallsBelowAndRightOfTheObject) {
  auto b = WhiteBitmap(60, 60);
  IEDrawSoftShadow(b.get(), 20, 20, 39, 39, clBlack);
  EXPECT_EQ(Blue(b.get(), 30, 30), 255) << "inside the object";
  // Both pixels lie two columns outside the object, so only the offset of the shadow can make them
  // differ.
  EXPECT_LT(Blue(b.get(), 41, 30), Blue(b.get(), 18, 30)) << "offset to the right";
  EXPECT_LT(Blue(b.get(), 30, 41), Blue(b.get(), 30, 18)) << "offset downward";
  EXPECT_LT(Blue(b.get(), 40, 40), 128);
  EXPECT_EQ(Blue(b.get(), 10, 10), 255) << "beyond the 5-pixel margin";
  EXPECT_EQ(Blue(b.get(), 45, 30), Blue(b.get(), 45, 31));
  auto edge = WhiteBitmap(10, 10);
  // The object covers the whole bitmap, so its shadow falls entirely outside and the picture must
  // stay white.
  IEDrawSoftShadow(edge.get(), 0, 0, 9, 9, clBlack);  // margins outside the bitmap
  EXPECT_EQ(Blue(edge.get(), 5, 5), 255);
}

}  // namespace utility_test_cpp
