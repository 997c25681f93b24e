// Artistic Frames: the frame builder against a numpy reference of its steps
// and against the order that builds at tile resolution, and the dialog driven
// through the modal gate: Preview, OK, Cancel, the other ways of closing and
// the builds that fail.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "app/Supa.h"
#include "app/Turns.h"
#include "gfx32/Gfx32_Layers.h"
#include "gfx32/Gfx32_Transforms.h"
#include "tests/app/AppScreenshot.h"
#include "tests/app/EffectsTestUtil.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

using namespace apptest;
using namespace effectstest;

namespace artistic_test {

const char* const kThinner = "The frame is thinner than one pixel on this picture: choose a greater thickness.";

// The builder's steps in numpy. argv: W H a t; stdin: the a x a tile, then
// the W x H photo, each pixel blue, green, red, alpha. a equals t, so the
// frame measured in tile pixels is the output. Edges are nearest stretches
// in 16.16 steps; the corners are filled by masks in the steps' order.
const char* kReference = R"PY(
import sys
import numpy as np
W, H, a, t = (int(v) for v in sys.argv[1:5])
data = np.frombuffer(sys.stdin.buffer.read(), np.uint8)
T = data[:a * a * 4].reshape(a, a, 4)
P = data[a * a * 4:].reshape(H, W, 4)
Sw = int(np.round(a / t * (W + 2 * t)))
Sh = int(np.round(a / t * (H + 2 * t)))
ew, eh = Sw - 2 * a, Sh - 2 * a
nx, ny = int(np.round(Sw / a)), int(np.round(Sh / a))
S = np.zeros((Sh, Sw, 4), np.uint8)
def stretch(src, dw, dh):
    sh, sw = src.shape[:2]
    cols = (np.arange(dw) * ((sw << 16) // dw)) >> 16
    rows = (np.arange(dh) * ((sh << 16) // dh)) >> 16
    return src[rows][:, cols]
yy, xx = np.mgrid[0:a, 0:a]
TL, TR = S[0:a, 0:a], S[0:a, Sw - a:]
BL, BR = S[Sh - a:, 0:a], S[Sh - a:, Sw - a:]
S[0:a, a:a + ew] = stretch(np.tile(T, (1, nx, 1)), ew, a)
D = T[::-1]
m = xx <= yy; BR[m] = D[m]
m = xx >= a - 1 - yy; BL[m] = D[m]
S[a + eh:2 * a + eh, a:a + ew] = stretch(np.tile(D, (1, nx, 1)), ew, a)
D = np.rot90(T, -1)
S[a:a + eh, a + ew:2 * a + ew] = stretch(np.tile(D, (ny, 1, 1)), a, eh)
m = xx >= a - 1 - yy; TR[m] = D[m]
m = xx <= a - 1 - yy; TR[m] = T[m]
m = xx >= yy; BR[m] = D[m]
D = np.rot90(T, 1)
S[a:a + eh, 0:a] = stretch(np.tile(D, (ny, 1, 1)), a, eh)
m = xx <= yy; TL[m] = D[m]
m = xx <= a - 1 - yy; BL[m] = D[m]
m = xx >= yy; TL[m] = T[m]
S[t:t + H, t:t + W] = P
sys.stdout.buffer.write(np.ascontiguousarray(S).tobytes())
)PY";

bool HaveNumpy() {
  static const bool have = vtest::HavePythonModules({"numpy"});
  return have;
}

std::vector<uint8_t> BytesOf(TBitmap32* b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b->Bits());
  return std::vector<uint8_t>(p, p + size_t(b->Width()) * b->Height() * 4);
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A tile whose pixels tell where they came from: red grows with x, green
// with y, and blue mixes both, so every turn and flip shows.
void EncodedTile(TBitmap32* b, int32_t a) {
  b->SetSize(a, a);
  for (int32_t y = 0; y < a; ++y)
    for (int32_t x = 0; x < a; ++x)
      b->SetPixel(x, y, 0xFF000000u | uint32_t(10 + 20 * x) << 16 | uint32_t(10 + 20 * y) << 8 | uint32_t(3 * x + 7 * y));
}

// A moulding-like tile: a strong profile from top to bottom and a gentle
// change across that repeats with the tile, so tiles join without a seam.
void SmoothTile(TBitmap32* b, int32_t w, int32_t h) {
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double across = 0.5 - 0.5 * std::cos(6.283185307179586 * x / w);
      b->SetPixel(x, y, 0xFF000000u | uint32_t(40 + 180 * y / std::max(h - 1, 1)) << 16 |
                            uint32_t(200 - 150 * y / std::max(h - 1, 1)) << 8 | uint32_t(80 + 24 * across));
    }
}

TEST(ArtisticBuilder, MitresAndEdgesEqualTheReferenceWhenTheTileIsTheThickness) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  struct Case {
    int32_t W, H, Percent;
  };
  // t = round(Percent% of W), and the tile is t x t: the final stretch is
  // the identity. Strips are squeezed by different ratios in each case.
  const Case cases[] = {{100, 60, 10}, {73, 41, 15}, {90, 130, 7}, {64, 12, 35}};
  for (const Case& c : cases) {
    const int32_t t = TSuper::FrameThickness(c.Percent, c.W);
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " t " + std::to_string(t));
    TBitmap32 tile, photo, out;
    EncodedTile(&tile, t);
    FillPattern(&photo, c.W, c.H);
    TSuper::BuildFrame(&photo, &tile, t, sfLinear, &out);
    const std::string command = "/usr/bin/python3 -c " + vtest::ShellQuote(kReference) + " " + std::to_string(c.W) +
                                " " + std::to_string(c.H) + " " + std::to_string(t) + " " + std::to_string(t);
    const vtest::CommandResult r = vtest::RunCommand(command, 60000, Joined(BytesOf(&tile), BytesOf(&photo)));
    ASSERT_TRUE(r.Ok()) << r.Stderr;
    ASSERT_EQ(out.Width(), c.W + 2 * t);
    ASSERT_EQ(out.Height(), c.H + 2 * t);
    ASSERT_EQ(r.Stdout.size(), size_t(out.Width()) * out.Height() * 4);
    TBitmap32 expected;
    expected.SetSize(out.Width(), out.Height());
    std::memcpy(expected.Bits(), r.Stdout.data(), r.Stdout.size());
    EXPECT_TRUE(SameBits(&out, &expected)) << FirstDifference(&out, &expected);
  }
}

// The frame is stretched around the photo only: with a rectangle to skip,
// the linear stretch leaves the pixels inside it as they were and gives
// every other pixel exactly what the whole stretch gives, enlarged,
// reduced or at its own size, opaque or blended with a master alpha.
TEST(ArtisticBuilder, AStretchAroundASkippedRectangleIsTheWholeStretchThere) {
  struct Case {
    int32_t SrcW, SrcH, DstW, DstH;
    TRect Skip;
    TDrawMode Mode;
    uint32_t Master;
  };
  const Case cases[] = {
      {37, 23, 200, 130, TRect(30, 20, 170, 110), dmOpaque, 255},
      {37, 23, 200, 130, TRect(-5, 40, 90, 300), dmOpaque, 255},
      {37, 23, 200, 130, TRect(0, 0, 200, 129), dmOpaque, 255},
      {120, 90, 41, 29, TRect(3, 4, 38, 25), dmOpaque, 255},
      {37, 23, 37, 23, TRect(5, 5, 30, 18), dmOpaque, 255},
      {37, 23, 200, 130, TRect(30, 20, 170, 110), dmBlend, 255},
      {37, 23, 200, 130, TRect(31, 21, 169, 109), dmBlend, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + " to " + std::to_string(c.DstW) + "x" +
                 std::to_string(c.DstH) + " mode " + std::to_string(int(c.Mode)) + " alpha " +
                 std::to_string(c.Master));
    TBitmap32 src, whole, around;
    FillPattern(&src, c.SrcW, c.SrcH, 200, 7);
    src.SetMasterAlpha(c.Master);
    FillPattern(&whole, c.DstW, c.DstH, 255, 3);
    around.Assign(&whole);
    const TRect dst(0, 0, c.DstW, c.DstH), all(0, 0, c.SrcW, c.SrcH);
    StretchBilinear(&whole, dst, &src, all, c.Mode, nullptr);
    StretchBilinear(&around, dst, &src, all, c.Mode, nullptr, c.Skip);
    TBitmap32 before;
    FillPattern(&before, c.DstW, c.DstH, 255, 3);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.DstH; ++y)
      for (int32_t x = 0; x < c.DstW; ++x) {
        const bool skipped = x >= c.Skip.Left && x < c.Skip.Right && y >= c.Skip.Top && y < c.Skip.Bottom;
        const TColor32 want = skipped ? before.GetPixel(x, y) : whole.GetPixel(x, y);
        if (around.GetPixel(x, y) != want && wrong++ == 0)
          ADD_FAILURE() << "first wrong pixel at " << x << "," << y << (skipped ? " (skipped)" : "");
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ArtisticBuilder, SizesAndPlacesThePhoto) {
  struct Case {
    int32_t W, H, Percent, TileW, TileH;
  };
  // The tile smaller than the frame, larger, and not square.
  const Case cases[] = {{1000, 600, 10, 50, 50}, {300, 200, 10, 64, 64}, {120, 90, 20, 30, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    const int32_t t = TSuper::FrameThickness(c.Percent, c.W);
    TBitmap32 tile, photo, out;
    SmoothTile(&tile, c.TileW, c.TileH);
    FillPattern(&photo, c.W, c.H);
    TSuper::BuildFrame(&photo, &tile, t, sfLinear, &out);
    ASSERT_EQ(out.Width(), c.W + 2 * t);
    ASSERT_EQ(out.Height(), c.H + 2 * t);
    bool same = true;
    for (int32_t y = 0; y < c.H && same; ++y)
      same = std::memcmp(out.PixelPtr(t, t + y), photo.PixelPtr(0, y), size_t(c.W) * 4) == 0;
    EXPECT_TRUE(same) << "the photo at (t, t)";
    EXPECT_EQ(tile.Width(), c.TileW);  // the tile is not changed
    EXPECT_EQ(tile.Height(), c.TileH);
  }
  EXPECT_EQ(TSuper::FrameThickness(10, 1000), 100);
  EXPECT_EQ(TSuper::FrameThickness(1, 50), 0);  // 0.5 rounds to even
  EXPECT_EQ(TSuper::FrameThickness(1, 150), 2);
}

TEST(ArtisticBuilder, AnOutputThatHoldsAPictureEndsAsAFreshOne) {
  // Out already of the frame's size with other pixels and draw settings,
  // of another size, and the photo itself: each gives what a fresh picture
  // gets, pixels and settings.
  TBitmap32 tile, photo, fresh;
  SmoothTile(&tile, 16, 16);
  FillPattern(&photo, 90, 60, 255, 3);
  TSuper::BuildFrame(&photo, &tile, 9, sfLinear, &fresh);
  for (const int32_t side : {108, 40}) {
    SCOPED_TRACE(side);
    TBitmap32 out;
    FillPattern(&out, side, side * 78 / 108, 120, 7);
    out.SetDrawMode(dmBlend);
    out.SetMasterAlpha(90);
    out.SetStretchFilter(sfLinear);
    out.OuterColor = 0x12345678u;
    TSuper::BuildFrame(&photo, &tile, 9, sfLinear, &out);
    EXPECT_TRUE(SameBits(&out, &fresh)) << FirstDifference(&out, &fresh);
    EXPECT_EQ(out.DrawMode(), dmOpaque);
    EXPECT_EQ(out.MasterAlpha(), 255u);
    EXPECT_EQ(out.StretchFilter(), sfNearest);
    EXPECT_EQ(out.OuterColor, 0u);
  }
  TSuper::BuildFrame(&photo, &tile, 9, sfLinear, &photo);
  EXPECT_TRUE(SameBits(&photo, &fresh)) << FirstDifference(&photo, &fresh);
}

// The frame as built at the tile's own resolution and stretched once to the
// output, step by step with the engine.
void FrameAtTileResolution(TBitmap32* Photo, TBitmap32* T, int32_t t, TBitmap32* Out) {
  const int32_t W = Photo->Width(), H = Photo->Height(), a = T->Width();
  TBitmap32 S;
  S.SetSize(Round(double(a) / t * (W + 2 * t)), Round(double(a) / t * (H + 2 * t)));
  const int32_t Sw = S.Width(), Sh = S.Height(), ew = Sw - 2 * a, eh = Sh - 2 * a;
  const int32_t nx = Round(double(Sw) / a), ny = Round(double(Sh) / a);
  auto strip = [&](TBitmap32& D, int32_t n, bool across, TRect dst) {
    TBitmap32 R;
    R.SetSize(across ? a * n : a, across ? a : a * n);
    for (int32_t i = 0; i < n; ++i) D.DrawToAt(&R, across ? i * a : 0, across ? 0 : i * a);
    R.StretchDrawRectTo(&S, dst, TRect(0, 0, R.Width(), R.Height()));
  };
  auto corner = [&](TBitmap32& D, int32_t x0, int32_t y0, auto owns) {
    for (int32_t y = 0; y < a; ++y)
      for (int32_t x = 0; x < a; ++x)
        if (owns(x, y)) S.SetPixel(x0 + x, y0 + y, D.GetPixel(x, y));
  };
  TBitmap32 U, D, C, K;
  U.Assign(T);
  FlipTopBottom(U, D);
  TurnClockwise(U, C);
  TurnCounterClockwise(U, K);
  strip(U, nx, true, TRect(a, 0, a + ew, a));
  strip(D, nx, true, TRect(a, a + eh, a + ew, Sh));
  strip(C, ny, false, TRect(a + ew, a, Sw, a + eh));
  strip(K, ny, false, TRect(0, a, a, a + eh));
  corner(U, 0, 0, [](int32_t x, int32_t y) { return x >= y; });
  corner(K, 0, 0, [](int32_t x, int32_t y) { return x < y; });
  corner(U, Sw - a, 0, [a](int32_t x, int32_t y) { return x <= a - 1 - y; });
  corner(C, Sw - a, 0, [a](int32_t x, int32_t y) { return x > a - 1 - y; });
  corner(C, Sw - a, Sh - a, [](int32_t x, int32_t y) { return x >= y; });
  corner(D, Sw - a, Sh - a, [](int32_t x, int32_t y) { return x < y; });
  corner(K, 0, Sh - a, [a](int32_t x, int32_t y) { return x <= a - 1 - y; });
  corner(D, 0, Sh - a, [a](int32_t x, int32_t y) { return x > a - 1 - y; });
  Out->SetSize(W + 2 * t, H + 2 * t);
  S.SetStretchFilter(sfLinear);
  S.StretchDrawRectTo(Out, TRect(0, 0, Out->Width(), Out->Height()), TRect(0, 0, Sw, Sh));
  Photo->DrawToAt(Out, t, t);
}

TEST(ArtisticBuilder, ATileLargerThanTheFrameLooksAsBuiltAtTileResolution) {
  struct Case {
    int32_t W, H, Percent, a;
  };
  const Case cases[] = {{200, 120, 10, 40}, {150, 260, 20, 48}, {90, 90, 10, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " tile " + std::to_string(c.a));
    const int32_t t = TSuper::FrameThickness(c.Percent, c.W);
    ASSERT_GT(c.a, t);
    TBitmap32 tile, photo, out, expected;
    SmoothTile(&tile, c.a, c.a);
    FillPattern(&photo, c.W, c.H);
    TSuper::BuildFrame(&photo, &tile, t, sfLinear, &out);
    FrameAtTileResolution(&photo, &tile, t, &expected);
    ASSERT_EQ(out.Width(), expected.Width());
    ASSERT_EQ(out.Height(), expected.Height());
    // The two orders put the strips' inner ends up to a pixel apart, where
    // the profile changes fastest (23.8 to 28.3 dB here); a side turned the
    // wrong way falls below 20 dB.
    const double psnr = Psnr(ToRgba(&out), ToRgba(&expected));
    EXPECT_GE(psnr, 20.0);
    // The photo is not resampled.
    bool same = true;
    for (int32_t y = 0; y < c.H && same; ++y)
      same = std::memcmp(out.PixelPtr(t, t + y), photo.PixelPtr(0, y), size_t(c.W) * 4) == 0;
    EXPECT_TRUE(same);
  }
}

TEST(ArtisticBuilder, AHugeTileBuildsAtOutputResolution) {
  // Built at tile resolution, 2400 x 2400 tile pixels on a 100 x 100 photo
  // with a 10-pixel frame would need 24000 x 24000 pixels.
  TBitmap32 tile, photo, out;
  SmoothTile(&tile, 2400, 2400);
  FillPattern(&photo, 100, 100);
  TSuper::BuildFrame(&photo, &tile, 10, sfLinear, &out);
  EXPECT_EQ(out.Width(), 120);
  EXPECT_EQ(out.Height(), 120);
  // The top edge shows the tile's profile from its top (red 40) down to
  // near its bottom (red 220).
  auto red = [&](int32_t y) { return int(out.GetPixel(60, y) >> 16 & 0xFF); };
  EXPECT_LE(red(0), 45);
  EXPECT_GE(red(9), 190);
  for (int32_t y = 1; y < 10; ++y) EXPECT_GT(red(y), red(y - 1)) << y;
}

TEST(ArtisticBuilder, ANonSquareTileIsStretchedToASquareOfItsWidth) {
  // 20 wide, 2 high: a black top row and a white bottom row. The frame is
  // 20 pixels thick and its depth runs from black outside to nearly white
  // inside, on every side.
  TBitmap32 tile, photo, out;
  tile.SetSize(20, 2);
  tile.FillRect(0, 0, 20, 1, 0xFF000000);
  tile.FillRect(0, 1, 20, 2, 0xFFFFFFFF);
  FillPattern(&photo, 200, 80);
  TSuper::BuildFrame(&photo, &tile, TSuper::FrameThickness(10, 200), sfLinear, &out);
  ASSERT_EQ(out.Width(), 240);
  ASSERT_EQ(out.Height(), 120);
  auto grey = [&](int32_t x, int32_t y) { return int(out.GetPixel(x, y) & 0xFF); };
  for (int32_t d = 0; d < 20; ++d) {
    SCOPED_TRACE(d);
    const int expected = grey(120, d);
    EXPECT_EQ(grey(120, 119 - d), expected);  // bottom
    EXPECT_EQ(grey(d, 60), expected);         // left
    EXPECT_EQ(grey(239 - d, 60), expected);   // right
    if (d > 0) {
      EXPECT_GT(expected, grey(120, d - 1));
    }
  }
  EXPECT_LE(grey(120, 0), 2);
  EXPECT_GE(grey(120, 19), 230);
}

TEST(ArtisticBuilder, RefusesWhatItCannotFrame) {
  TBitmap32 tile, photo, empty, out;
  SmoothTile(&tile, 8, 8);
  FillPattern(&photo, 40, 30);
  out.SetSize(3, 3);
  struct Case {
    TBitmap32* Photo;
    TBitmap32* Tile;
    int32_t t;
    std::string Message;
  };
  const Case cases[] = {{&photo, &tile, 0, kThinner},
                        {&photo, &tile, -4, kThinner},
                        {&empty, &tile, 5, "There is no picture to frame."},
                        {&photo, &empty, 5, "The frame picture is empty."}};
  for (const Case& c : cases) {
    try {
      TSuper::BuildFrame(c.Photo, c.Tile, c.t, sfLinear, &out);
      ADD_FAILURE() << "no error for " << c.Message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_EQ(out.Width(), 3);  // the output is untouched
  }
}

// --- the dialog ----------------------------------------------------------

class Artistic : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    FillPattern(F->ImgView->Bitmap(), 200, 120);
    F->UnframedPicture->Assign(F->ImgView->Bitmap());
    F->ImgView->Changed();
    Original.Assign(F->ImgView->Bitmap());
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  std::string SuperFolder() { return (Dir / "Super").string(); }
  // Tiles named so that "a-..." comes first in name order.
  void WriteTiles() {
    std::filesystem::create_directories(SuperFolder());
    TBitmap32 t;
    EncodedTile(&t, 12);
    t.SaveToFile(SuperFolder() + "/b-encoded.bmp");
    SmoothTile(&t, 16, 16);
    t.SaveToFile(SuperFolder() + "/a-smooth.bmp");
  }
  // Two layers over the background, the bottom one visible.
  void AddLayers() {
    for (int i = 0; i < 2; ++i) {
      auto* l = new TBitmapLayer(F->ImgView->Layers());
      l->Bitmap()->SetSize(10, 10);
      l->SetLocation(TFloatRectRec{0, 0, 10, 10});
    }
    F->ImgView->Layers()->Items(1)->SetVisible(false);
  }
  std::vector<bool> Visibility() {
    std::vector<bool> v;
    for (int32_t i = 0; i < F->ImgView->Layers()->Count(); ++i) v.push_back(F->ImgView->Layers()->Items(i)->Visible());
    return v;
  }
  // What the dialog should show with Tile at the dialog's thickness.
  void Framed(const std::string& Tile, TBitmap32* Out) {
    TBitmap32 t;
    t.LoadFromFile(SuperFolder() + "/" + Tile);
    TSuper::BuildFrame(&Original, &t, TSuper::FrameThickness(Super->Dal->Position(), Original.Width()), sfLinear, Out);
  }
  TBitmap32 Original;
};

TEST_F(Artistic, PreviewTakesTheFirstTileAndCancelGivesEverythingBack) {
  WriteTiles();
  AddLayers();
  F->ImgView->Layers()->Items(1)->SetVisible(true);
  TBitmap32 expected;
  QueueAnswer([&](TModalRequest& r) {
    Pump();  // the first paint lists the folder
    EXPECT_EQ(r.Form, Super);
    EXPECT_EQ(Super->Caption(), "Artistic Frames");
    EXPECT_EQ(Super->Dal->Position(), 10);
    EXPECT_EQ(Super->Edit2->Text(), "10");
    EXPECT_TRUE(Super->FITA->Checked());
    EXPECT_TRUE(Super->CheckBox1->Checked());
    EXPECT_FALSE(Super->CheckBox1->Visible());
    EXPECT_TRUE(Super->Button4->Default());  // Return
    EXPECT_TRUE(Super->Button2->Cancel());   // Esc
    EXPECT_EQ(Super->FView->Count(), 2);
    Super->FView->SetSelected(-1);
    const float scale = F->ImgView->Scale();
    Super->Button3->Click();
    EXPECT_EQ(Super->FView->Selected(), 0);
    Framed("a-smooth.bmp", &expected);
    EXPECT_TRUE(SameBits(Background(), &expected)) << FirstDifference(Background(), &expected);
    EXPECT_EQ(Visibility(), (std::vector<bool>{false, true}));
    EXPECT_NE(F->ImgView->Scale(), scale);  // fitted to the window
    // A second preview with another thickness starts again from the photo.
    Super->Edit2->SetText("20");
    EXPECT_EQ(Super->Dal->Position(), 20);
    Super->Button3->Click();
    Framed("a-smooth.bmp", &expected);
    EXPECT_EQ(Background()->Width(), 200 + 2 * 40);
    EXPECT_TRUE(SameBits(Background(), &expected));
    Super->Button2->Click();
    return int32_t(mrCancel);
  });
  EXPECT_EQ(Super->ShowModal(), mrCancel);
  EXPECT_TRUE(SameBits(Background(), &Original));
  EXPECT_EQ(Visibility(), (std::vector<bool>{true, true}));
  EXPECT_EQ(F->FramingMarker, "");
}

TEST_F(Artistic, OkDeletesTheLayersAfterBuildingAndFreezesThePhoto) {
  WriteTiles();
  AddLayers();
  TBitmap32 expected;
  QueueAnswer([&](TModalRequest&) {
    Pump();
    Super->FView->SetSelected(1);
    Super->FITA->SetChecked(false);
    Super->Edit2->SetText("5");
    EXPECT_EQ(Super->ActiveControl(), Super->Edit2);
    Key(VK_RETURN);  // OK is the default button
    return int32_t(Super->ModalResult);
  });
  const float scale = F->ImgView->Scale();
  EXPECT_EQ(Super->ShowModal(), mrOk);
  Framed("b-encoded.bmp", &expected);
  EXPECT_TRUE(SameBits(Background(), &expected)) << FirstDifference(Background(), &expected);
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_EQ(F->SelectedLayer, nullptr);
  EXPECT_EQ(F->FramingMarker, "mon");
  EXPECT_EQ(F->ImgView->Scale(), scale);  // not fitted
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &Original));
}

// OK right after a preview keeps that preview only while the tile, the
// thickness and the filter are the ones it was built from; a change in
// between is built anew.
TEST_F(Artistic, OkAfterAPreviewBuildsAnewWhenASettingChanged) {
  WriteTiles();
  struct Case {
    const char* What;
    std::function<void()> Change;
    const char* Tile;
  };
  const Case cases[] = {
      {"the same settings", [] {}, "a-smooth.bmp"},
      {"thickness", [] { Super->Dal->SetPosition(12); }, "a-smooth.bmp"},
      {"tile", [] { Super->FView->SetSelected(1); }, "b-encoded.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Background()->Assign(&Original);
    F->ImgView->Changed();
    QueueAnswer([&](TModalRequest&) {
      Pump();
      Super->FView->SetSelected(0);
      Super->FITA->SetChecked(false);
      Super->Dal->SetPosition(10);
      Super->Button3->Click();
      c.Change();
      Super->Button4->Click();
      return int32_t(Super->ModalResult);
    });
    EXPECT_EQ(Super->ShowModal(), mrOk);
    TBitmap32 expected;
    Framed(c.Tile, &expected);
    EXPECT_TRUE(SameBits(Background(), &expected)) << FirstDifference(Background(), &expected);
  }
}

// Each failed OK shows its error, changes nothing and keeps the dialog
// open; Preview fails the same way.
TEST_F(Artistic, AFailedBuildChangesNothingAndKeepsTheDialogOpen) {
  struct Case {
    std::string Name;
    bool Tiles;
    int32_t PhotoWidth;
    bool BreakTile;
    std::string Message;
  };
  const Case cases[] = {
      {"thickness 0", true, 40, false, kThinner},
      {"empty folder", false, 200, false, "There are no frame pictures in the folder "},
      {"unreadable tile", true, 200, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(SuperFolder());
    if (c.Tiles) WriteTiles();
    Super->FView->SetDirectory(SuperFolder());
    FillPattern(F->ImgView->Bitmap(), c.PhotoWidth, 30);
    F->UnframedPicture->Assign(F->ImgView->Bitmap());
    F->ImgView->Layers()->Clear();
    AddLayers();
    Original.Assign(F->ImgView->Bitmap());
    Super->Edit2->SetText(c.PhotoWidth == 40 ? "1" : "10");
    int asked = 0;
    std::vector<std::string> errors;
    auto expectUnchanged = [&](const std::string& after) {
      EXPECT_TRUE(SameBits(Background(), &Original)) << after;
      EXPECT_EQ(F->ImgView->Layers()->Count(), 2) << after;
      EXPECT_EQ(Visibility(), (std::vector<bool>{true, false})) << after;
      EXPECT_EQ(F->FramingMarker, "") << after;
    };
    auto breakTile = [&] {
      if (!c.BreakTile) return;
      for (const auto& e : std::filesystem::directory_iterator(SuperFolder())) WriteAll(e.path().string(), "not a picture");
    };
    auto error = [&](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkMessageBox);
      errors.push_back(r.Text);
      return int32_t(IDOK);
    };
    QueueAnswer([&](TModalRequest&) {
      Pump();
      breakTile();
      Super->Button3->Click();
      expectUnchanged("Preview");
      Super->Button4->Click();
      expectUnchanged("OK");
      // The modal loop goes on while the result is none.
      EXPECT_EQ(Super->ModalResult, mrNone);
      EXPECT_TRUE(Super->Visible());
      ++asked;
      return int32_t(mrCancel);
    });
    QueueAnswer(error);
    QueueAnswer(error);
    EXPECT_EQ(Super->ShowModal(), mrCancel);
    EXPECT_EQ(asked, 1);
    expectUnchanged("Cancel");
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& e : errors) {
      EXPECT_FALSE(e.empty());
      if (!c.Message.empty()) {
        EXPECT_EQ(e.substr(0, c.Message.size()), c.Message);
      }
    }
  }
}

// Closing by Esc or by the window's close box gives back what Cancel does;
// an activation after a message box keeps the background saved at the
// showing's first one.
TEST_F(Artistic, EveryCloseButOkRestoresTheBackgroundSavedAtTheFirstActivation) {
  WriteTiles();
  AddLayers();
  F->ImgView->Layers()->Items(1)->SetVisible(true);
  const std::vector<std::function<void()>> closes = {
      [&] { Key(VK_ESCAPE); },
      [&] { Super->Close(); },
      [&] { Super->Perform(WM_CLOSE, 0, 0); },
  };
  for (size_t i = 0; i < closes.size(); ++i) {
    SCOPED_TRACE(i);
    QueueAnswer([&](TModalRequest&) {
      Pump();
      Super->Button3->Click();
      EXPECT_FALSE(SameBits(Background(), &Original));
      // A message box over the dialog, then the dialog active again.
      QueueAnswer(int32_t(IDOK));
      Application->MessageBox("Note", "Artistic Frames");
      Super->Perform(CM_ACTIVATE, 0, 0);
      closes[i]();
      EXPECT_EQ(Super->ModalResult, mrCancel);
      return 0;
    });
    Super->ShowModal();
    EXPECT_TRUE(SameBits(Background(), &Original)) << FirstDifference(Background(), &Original);
    EXPECT_EQ(Visibility(), (std::vector<bool>{true, true}));
  }
}

// From the menu: a failed OK followed by Cancel leaves the undo step the
// document had; OK drops it; Undo Framing gives the photo back and clears
// the marker, so what changes the background next renews the photo.
TEST_F(Artistic, FramesMenuOkUndoStepAndUndoFraming) {
  WriteTiles();
  F->RecordEffectUndo();
  ASSERT_EQ(F->Undo.Kind, "effect");
  QueueAnswer([&](TModalRequest& r) {
    Pump();
    EXPECT_EQ(r.Form, Super);
    Super->Edit2->SetText("1");
    FillPattern(F->UnframedPicture.get(), 40, 30);  // 1 % of 40 pixels is nothing
    Super->Button4->Click();
    F->UnframedPicture->Assign(&Original);
    return int32_t(mrCancel);
  });
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Text, kThinner);
    return int32_t(IDOK);
  });
  ASSERT_TRUE(ChooseMenu(F->N129));
  EXPECT_EQ(F->Undo.Kind, "effect");
  EXPECT_TRUE(SameBits(Background(), &Original));

  QueueAnswer([&](TModalRequest&) {
    Pump();
    Super->Edit2->SetText("10");
    Super->Button4->Click();
    return int32_t(Super->ModalResult);
  });
  ASSERT_TRUE(ChooseMenu(F->N129));
  TBitmap32 expected;
  Framed("a-smooth.bmp", &expected);
  EXPECT_TRUE(SameBits(Background(), &expected));
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->FramingMarker, "mon");

  ASSERT_TRUE(ChooseMenu(F->N41));
  EXPECT_TRUE(SameBits(Background(), &Original));
  EXPECT_EQ(F->FramingMarker, "");
}

// The dialog with its tiles, and every tile of the program's "Super" folder
// on a landscape and a portrait photo, in the build folder.
TEST_F(Artistic, ScreenshotAndContactSheet) {
  const std::string folder = std::string(VELMORA_BUILD_DIR) + "/app/Super";
  std::vector<std::string> tiles;
  if (std::filesystem::is_directory(folder))
    for (const auto& e : std::filesystem::directory_iterator(folder)) tiles.push_back(e.path().string());
  std::sort(tiles.begin(), tiles.end());
  if (tiles.empty()) {
    GTEST_SKIP() << "no frame material in " << folder;
  }
  std::filesystem::create_directories(SuperFolder());
  for (const std::string& t : tiles) std::filesystem::copy_file(t, SuperFolder() + "/" + ExtractFileName(t));
  QueueAnswer([&](TModalRequest&) {
    Pump();
    Super->FView->SetSelected(0);
    EXPECT_EQ(WriteAndJudge("app-artistic-dialog.png", PathlessPicture(Super)), "");
    return int32_t(mrCancel);
  });
  Super->ShowModal();

  TBitmap32 landscape, portrait;
  const std::string photo = MakePicture("landscape.png", "-resize 240x160!");
  if (photo.empty()) {
    GTEST_SKIP() << "ImageMagick is missing";
  }
  landscape.LoadFromFile(photo);
  portrait.LoadFromFile(MakePicture("portrait.png", "-resize 120x180!"));
  const int32_t cell = 300, gap = 6;
  const int32_t cols = 6, rows = int32_t(tiles.size() * 2 + cols - 1) / cols;
  RgbaImage sheet(cols * (cell + gap) + gap, rows * (cell + gap) + gap);
  for (size_t i = 0; i < sheet.Pixels.size(); ++i) sheet.Pixels[i] = i % 4 == 3 ? 255 : 0x40;
  for (size_t i = 0; i < tiles.size() * 2; ++i) {
    TBitmap32 tile, out;
    tile.LoadFromFile(tiles[i / 2]);
    TBitmap32* p = i % 2 ? &portrait : &landscape;
    TSuper::BuildFrame(p, &tile, TSuper::FrameThickness(10, p->Width()), sfLinear, &out);
    const RgbaImage img = ToRgba(&out);
    ASSERT_LE(img.Width, cell);
    ASSERT_LE(img.Height, cell);
    const int32_t x0 = gap + int32_t(i % cols) * (cell + gap), y0 = gap + int32_t(i / cols) * (cell + gap);
    for (int32_t y = 0; y < img.Height; ++y) std::memcpy(sheet.Pixel(x0, y0 + y), img.Pixel(0, y), size_t(img.Width) * 4);
  }
  EXPECT_EQ(WriteAndJudge("app-artistic-contact-sheet.png", sheet, 8, 16), "");
}

}  // namespace artistic_test
