// Borders painted into the picture: the simple-border builder and its
// shared routines, the Simple Borders, Relief Borders and Select Texture
// dialogs driven through the modal gate, the Frames menu, Undo Framing and
// the framing marker carried by undo steps.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/BrowserKit.h"
#include "app/FrameKit.h"
#include "app/Masked.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/Supa.h"
#include "app/Textures.h"
#include "gfx32/Gfx32_Blend.h"
#include "platform/vcl/BusyCursor.h"
#include "tests/app/EffectsTestUtil.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"
#include "tests/support/TestPaths.h"

using namespace apptest;
using namespace effectstest;

namespace borders_test {

constexpr TColor kBlue = TColor(16744448);  // red 0, green 128, blue 255
constexpr TColor32 kBlue32 = 0xFF0080FFu;

// --- references written here, pixel by pixel ---------------------------------

// One pixel of colour F blended over B as the engine's blend does it.
TColor32 RefBlend(TColor32 F, TColor32 B) {
  const uint32_t a = F >> 24;
  if (a == 0) return B;
  if (a == 255) return F;
  TColor32 r = 0;
  for (int s = 0; s < 32; s += 8) {
    const uint32_t f = (F >> s) & 0xFF, b = (B >> s) & 0xFF;
    const uint32_t c = MMXActive ? (f * a + b * (256 - a) + 128) / 256 : ((f * a + 128) >> 8) + ((b * (255 - a) + 128) >> 8);
    r |= std::min<uint32_t>(c, 255) << s;
  }
  return r;
}

// The raised rectangle (X1, Y1)-(X2, Y2) of Contrast, pixel by pixel: top
// row and left column light, bottom row and right column dark.
void RefRaise(TBitmap32* b, int X1, int Y1, int X2, int Y2, int Contrast) {
  if (Contrast == 0 || X2 <= X1 || Y2 <= Y1) return;
  auto clampByte = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  TColor32 light, dark;
  if (Contrast > 0) {
    light = clampByte(Contrast * 512 / 100) << 24 | 0xFFFFFF;
    dark = clampByte(Contrast * 255 / 100) << 24;
  } else {
    light = clampByte(-Contrast * 255 / 100) << 24;
    dark = clampByte(-Contrast * 512 / 100) << 24 | 0xFFFFFF;
  }
  auto blend = [&](int x, int y, TColor32 c) {
    if (x >= 0 && y >= 0 && x < b->Width() && y < b->Height()) b->SetPixel(x, y, RefBlend(c, b->GetPixel(x, y)));
  };
  // Each edge is a span between two ends taken in either order: on a ring
  // two pixels high the side columns run back over the top and bottom rows.
  auto row = [&](int A, int B, int y, TColor32 c) {
    for (int x = std::min(A, B); x <= std::max(A, B); ++x) blend(x, y, c);
  };
  auto column = [&](int x, int A, int B, TColor32 c) {
    for (int y = std::min(A, B); y <= std::max(A, B); ++y) blend(x, y, c);
  };
  row(X1, X2 - 1, Y1, light);
  row(X1, X2 - 1, Y2 - 1, dark);
  column(X1, Y1 + 1, Y2 - 2, light);
  column(X2 - 1, Y1 + 1, Y2 - 2, dark);
}

void RefRings(TBitmap32* b, int N) {
  for (int k = 0; k < N; ++k) RefRaise(b, k, k, b->Width() - k, b->Height() - k, N - 2 * k);
}

// A border picture: Fill(x, y) in the margin, the inner border, the photo.
TBitmap32* RefBorder(TBitmap32* Out, TBitmap32* Photo, int Wd, int Cn, TColor32 Inner,
                     const std::function<TColor32(int, int)>& Fill) {
  const int w = Photo->Width(), h = Photo->Height();
  Out->SetSize(w + 2 * Wd, h + 2 * Wd);
  for (int y = 0; y < Out->Height(); ++y)
    for (int x = 0; x < Out->Width(); ++x) {
      TColor32 c = Fill(x, y);
      if (x >= Wd - Cn && y >= Wd - Cn && x < w + Wd + Cn && y < h + Wd + Cn) c = Inner;
      if (x >= Wd && y >= Wd && x < w + Wd && y < h + Wd) c = Photo->GetPixel(x - Wd, y - Wd);
      Out->SetPixel(x, y, c);
    }
  return Out;
}

// Row y of the top-to-bottom gradient over H rows, channels rounded half to
// even.
TColor32 RefGradient(TColor32 Top, TColor32 Bottom, int y, int H) {
  TColor32 r = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    const int a = int((Top >> s) & 0xFF), d = a - int((Bottom >> s) & 0xFF);
    r |= uint32_t(a - int(std::nearbyint(double(y) / H * d))) << s;
  }
  return r;
}

// --- references computed with numpy --------------------------------------------

bool HaveNumpy() {
  static const bool have = vtest::HavePythonModules({"numpy"});
  return have;
}

// Runs tests/app/borders_numpy_ref.py with Args and returns Out, the file it
// writes.
std::string NumpyReference(const std::vector<std::string>& Args, const std::string& Out) {
  std::string command = "/usr/bin/python3 " + vtest::ShellQuote(std::string(VELMORA_SOURCE_DIR) + "/tests/app/borders_numpy_ref.py");
  for (const std::string& a : Args) command += " " + vtest::ShellQuote(a);
  std::filesystem::remove(Out);
  const vtest::CommandResult r = vtest::RunCommand(command, 60000);
  EXPECT_TRUE(r.Ok()) << "the numpy reference failed: " << r.Stderr;
  return Out;
}

// Pattern n's pixel (x, y) as WritePatterns makes it.
TColor32 PatternPixel(int n, int x, int y) {
  const int tw = n % 3 + 2, th = n % 4 + 2;
  x %= tw, y %= th;
  return 0xFF000000u | uint32_t(n * 6) << 16 | uint32_t(x * 40 + 20) << 8 | uint32_t(y * 40 + 20);
}

// --- the fixture ---------------------------------------------------------------

class Borders : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetPhoto(100, 80);
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }
  // A fresh photo of W x H as the document, clean, no undo step.
  void SetPhoto(int W, int H, uint32_t Seed = 1) {
    FillPattern(Background(), W, H, 255, Seed);
    F->ImgView->Changed();
    F->FramingMarker.clear();
    F->UnframedPicture->Assign(Background());
    F->Undo.Kind = "none";
    Photo.Assign(Background());
  }
  // Simple Borders' settings as the builder reads them.
  void SetSbor(int Wd, int Cn, TColor Inner, TRadioButton* FillKind, TColor K1 = kBlue, TColor K2 = kBlue,
               bool Relief = false) {
    Sbor->Wd->SetMax(1000);
    Sbor->Wd->SetPosition(Wd);
    Sbor->Cont->SetMax(1000);
    Sbor->Cont->SetPosition(Cn);
    Sbor->Panel1->SetColor(Inner);
    FillKind->SetChecked(true);
    Sbor->k1->SetColor(K1);
    Sbor->k2->SetColor(K2);
    Sbor->Relief->SetChecked(Relief);
  }
  void ExpectBackground(TBitmap32* Expected, const std::string& What) {
    EXPECT_TRUE(SameBits(Background(), Expected)) << What << ": " << FirstDifference(Background(), Expected);
  }
  // A layer over the picture, as Masks or Simple Frames leave one.
  TBitmapLayer* AddLayer() {
    auto* l = new TBitmapLayer(F->ImgView->Layers());
    l->Bitmap()->SetSize(4, 4);
    l->SetLocation(TFloatRectRec{0, 0, 4, 4});
    return l;
  }
  // Clicks a button of a shown dialog with the mouse.
  void Press(TButton* b) { Click(b, 5, 5); }
  TBitmap32 Photo;
};

// --- the builder --------------------------------------------------------------

TEST_F(Borders, SimpleBorderBuilderTable) {
  struct Case {
    const char* What;
    int W, H, Wd, Cn;
    TColor Inner;
    int Fill;  // 0 colour / gradient, 1 texture, 2 pattern
    TColor K1, K2;
    int Pattern;  // list item selected, -1 none
    std::function<TColor32(int, int, int)> Expected;  // (x, y, height of the result)
  };
  const TColor32 white = 0xFFFFFFFFu;
  const std::vector<Case> cases = {
      {"one colour", 100, 80, 20, 3, clWhite, 0, kBlue, kBlue, -1, [](int, int, int) { return kBlue32; }},
      {"inner border wider than the border", 30, 20, 5, 9, clRed, 0, kBlue, kBlue, -1,
       [](int, int, int) { return kBlue32; }},
      {"no inner border", 12, 9, 4, 0, clRed, 0, kBlue, kBlue, -1, [](int, int, int) { return kBlue32; }},
      {"gradient over the whole enlarged picture", 40, 30, 10, 2, clWhite, 0, TColor(0x0A64C8), TColor(0xF01E05),
       -1, [](int, int y, int h) { return RefGradient(0xFFC8640Au, 0xFF051EF0u, y, h); }},
      {"pattern 7", 10, 7, 6, 1, clWhite, 2, kBlue, kBlue, 6, [](int x, int y, int) { return PatternPixel(7, x, y); }},
      {"pattern without a selected item is pattern 1", 10, 7, 6, 1, clWhite, 2, kBlue, kBlue, -1,
       [](int x, int y, int) { return PatternPixel(1, x, y); }},
      {"a texture that does not exist leaves the inner colour", 10, 7, 6, 1, clWhite, 1, kBlue, kBlue, -1,
       [white](int, int, int) { return white; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetPhoto(c.W, c.H);
    TRadioButton* kinds[] = {Sbor->Gradient, Sbor->Texturka, Sbor->CheckBox1};
    SetSbor(c.Wd, c.Cn, c.Inner, kinds[c.Fill], c.K1, c.K2);
    Sbor->Edit3->SetText(PathOf("no such texture.bmp"));
    Sbor->ListView1->ClearSelection();
    if (c.Pattern >= 0) Sbor->ListView1->SetSelected(Sbor->ListView1->Items()->Item(c.Pattern));
    F->BuildSimpleBorder();
    TBitmap32 expected;
    const int h = c.H + 2 * c.Wd;
    RefBorder(&expected, &Photo, c.Wd, c.Cn, WinColorToColor32(c.Inner),
              [&](int x, int y) { return c.Expected(x, y, h); });
    ExpectBackground(&expected, c.What);
  }
  // The figures of the common case: 140 x 120, the inner border on 17..122
  // across and 17..102 down.
  SetPhoto(100, 80);
  SetSbor(20, 3, clWhite, Sbor->Gradient);
  F->BuildSimpleBorder();
  ASSERT_EQ(Background()->Width(), 140);
  ASSERT_EQ(Background()->Height(), 120);
  EXPECT_EQ(Background()->GetPixel(17, 17), white);
  EXPECT_EQ(Background()->GetPixel(122, 102), white);
  EXPECT_EQ(Background()->GetPixel(16, 60), kBlue32);
  EXPECT_EQ(Background()->GetPixel(123, 103), kBlue32);
}

// A photo that blends shows the inner colour under it, whatever the fill.
TEST_F(Borders, ABlendingPhotoShowsTheInnerColourUnderIt) {
  for (TRadioButton* fill : {Sbor->Gradient, Sbor->CheckBox1}) {
    SetPhoto(30, 20);
    FillPattern(Background(), 30, 20, 100, 7);
    Background()->SetDrawMode(dmBlend);
    SetSbor(6, 2, clYellow, fill);
    F->BuildSimpleBorder();
    TBitmap32 photo;
    photo.SetSize(30, 20);
    photo.ClearWith(WinColorToColor32(clYellow));
    FillPattern(&Photo, 30, 20, 100, 7);
    Photo.SetDrawMode(dmBlend);
    Photo.DrawTo(&photo);
    TBitmap32 expected;
    RefBorder(&expected, &photo, 6, 2, WinColorToColor32(clYellow),
              [this](int x, int y) { return Background()->GetPixel(x, y); });
    ExpectBackground(&expected, "a blending photo");
  }
}

TEST_F(Borders, ReliefOnASimpleBorderDrawsRoundedTwoPercentRings) {
  // 100 + 2 * 20 = 140 across: Round(2.8) = 3 rings, contrasts 3, 1, -1.
  SetSbor(20, 3, clWhite, Sbor->Gradient, kBlue, kBlue, true);
  F->BuildSimpleBorder();
  TBitmap32 expected;
  RefBorder(&expected, &Photo, 20, 3, 0xFFFFFFFFu, [](int, int) { return kBlue32; });
  for (int k = 0; k < 3; ++k) RefRaise(&expected, k, k, 140 - k, 120 - k, 3 - 2 * k);
  ExpectBackground(&expected, "relief");
  EXPECT_NE(Background()->GetPixel(0, 50), kBlue32);
  EXPECT_EQ(Background()->GetPixel(3, 50), kBlue32);
}

// The rings are drawn row by row, the columns of each side in one run: on
// every shape (rings that meet across a narrow picture, across a low one,
// a ring of contrast 0 in the middle, more rings than fit) the rows, taken
// whole, in bands one after another, or copied from a photo with its draw
// settings, equal the rings drawn one by one.
TEST_F(Borders, RingsRaisedRowByRowEqualTheRingsDrawnOneByOne) {
  struct Case {
    int W, H, N;
  };
  const Case cases[] = {{40, 30, 7}, {40, 30, 8}, {9, 5, 6}, {5, 9, 4}, {6, 40, 5}, {1, 1, 3}, {12, 12, 40}, {20, 10, -3}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.W) + " x " + std::to_string(c.H) + ", " + std::to_string(c.N) + " rings";
    SCOPED_TRACE(what);
    TBitmap32 photo;
    FillPattern(&photo, c.W, c.H, 180, uint32_t(c.W * 7 + c.N));
    TBitmap32 expected;
    expected.Assign(&photo);
    RefRings(&expected, c.N);
    TBitmap32 whole;
    whole.Assign(&photo);
    framekit::RaiseRings(&whole, c.N);
    EXPECT_TRUE(SameBits(&whole, &expected)) << what << ": " << FirstDifference(&whole, &expected);
    TBitmap32 banded;
    banded.Assign(&photo);
    for (int y = 0; y < c.H; y += 3) framekit::RaiseRingRows(&banded, c.N, y, y + 3);
    EXPECT_TRUE(SameBits(&banded, &expected)) << what << " in bands: " << FirstDifference(&banded, &expected);
    photo.SetDrawMode(dmBlend);
    photo.SetMasterAlpha(77);
    TBitmap32 copied;
    framekit::CopyRaised(photo, copied, c.N);
    EXPECT_TRUE(SameBits(&copied, &expected)) << what << " copied: " << FirstDifference(&copied, &expected);
    EXPECT_EQ(copied.DrawMode(), dmBlend);
    EXPECT_EQ(copied.MasterAlpha(), 77u);
  }
}

// A tile drawn opaquely over areas that start and end between tile rows
// and columns, some rows wider than several hundred pixels: the areas hold
// the tiling of the whole picture, anchored at its corner, and every pixel
// outside them is untouched.
TEST_F(Borders, TilingOverAreasKeepsTheTilesInPlaceAndTouchesNothingElse) {
  const std::string tile = PathOf("area_tile.bmp");
  auto pixel = [](int x, int y) { return uint32_t(x * 60 + 7) << 16 | uint32_t(y * 50 + 9) << 8 | uint32_t(x * 11 + y * 29); };
  WriteBmp24(tile, 3, 4, pixel);
  TBitmap32 b;
  b.SetSize(700, 23);
  b.ClearWith(0x12345678u);
  const std::vector<TRect> areas = {TRect(2, 1, 16, 6), TRect(1, 9, 5, 22), TRect(7, 13, 17, 23),
                                    TRect(250, 2, 699, 7), TRect(20, 8, 650, 12)};
  ASSERT_TRUE(TilePictureFile(tile, &b, areas));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      bool inside = false;
      for (const TRect& a : areas) inside = inside || (x >= a.Left && x < a.Right && y >= a.Top && y < a.Bottom);
      const TColor32 want = inside ? 0xFF000000u | pixel(x % 3, y % 4) : 0x12345678u;
      ASSERT_EQ(b.GetPixel(x, y), want) << "pixel " << x << ", " << y;
    }
}

TEST_F(Borders, OneColourBorderEqualsImageMagicksTwoBorders) {
  SetPhoto(37, 23);
  const std::string photo = PathOf("photo.png"), ours = PathOf("ours.png"), peer = PathOf("peer.png");
  WritePng(photo, ToRgba(&Photo));
  SetSbor(9, 4, TColor(0x3020F0), Sbor->Gradient, kBlue, kBlue);
  F->BuildSimpleBorder();
  WritePng(ours, ToRgba(Background()));
  auto r = RunCommand("convert " + ShellQuote(photo) + " -bordercolor 'rgb(240,32,48)' -border 4 -bordercolor 'rgb(0,128,255)' -border 5 " + ShellQuote(peer));
  if (r.ExitCode != 0) GTEST_SKIP() << "ImageMagick is missing";
  const ImageDiff d = CompareImages(ReadPng(ours), ReadPng(peer));
  EXPECT_TRUE(d.SameSize);
  EXPECT_EQ(d.MaxChannelDiff, 0);
}

TEST_F(Borders, TilingDrawsWholeTilesAndCutsTheLastRowAndColumn) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  struct Case {
    int TW, TH, W, H;
  };
  // Cut on both edges, whole tiles only, a tile larger than the picture, a
  // tile not square, and a one-pixel column.
  const Case cases[] = {{3, 3, 10, 7}, {3, 3, 9, 6}, {5, 4, 3, 2}, {4, 2, 11, 5}, {1, 3, 4, 8}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.TW) + " x " + std::to_string(c.TH) + " tile over " +
                             std::to_string(c.W) + " x " + std::to_string(c.H);
    SCOPED_TRACE(what);
    // Every channel tells x and y apart, so a tile drawn a pixel off shows.
    auto pixel = [](int x, int y) { return uint32_t(x * 50 + 10) << 16 | uint32_t(y * 60 + 5) << 8 | uint32_t(x * 7 + y * 31); };
    const std::string tile = PathOf("tile.bmp"), tileRaw = PathOf("tile.raw"), out = PathOf("tiled.raw");
    WriteBmp24(tile, c.TW, c.TH, pixel);
    std::string raw;
    for (int y = 0; y < c.TH; ++y)
      for (int x = 0; x < c.TW; ++x) {
        const uint32_t p = 0xFF000000u | pixel(x, y);
        raw.append({char(p & 0xFF), char(p >> 8 & 0xFF), char(p >> 16 & 0xFF), char(p >> 24)});
      }
    WriteAll(tileRaw, raw);
    TBitmap32 b;
    b.SetSize(c.W, c.H);
    b.ClearWith(0);
    ASSERT_TRUE(TilePictureFile(tile, &b));
    const std::string ref = ReadAll(NumpyReference({"tile", tileRaw, std::to_string(c.TW), std::to_string(c.TH),
                                                    std::to_string(c.W), std::to_string(c.H), out}, out));
    ASSERT_EQ(ref.size(), size_t(c.W) * c.H * 4);
    TBitmap32 expected;
    expected.SetSize(c.W, c.H);
    std::memcpy(expected.Bits(), ref.data(), ref.size());
    EXPECT_TRUE(SameBits(&b, &expected)) << what << ": " << FirstDifference(&b, &expected);
  }
  TBitmap32 b;
  b.SetSize(10, 7);
  EXPECT_FALSE(TilePictureFile(PathOf("none.bmp"), &b));
  // A file without pixels tiles nothing.
  const std::string empty = PathOf("empty.bmp");
  WriteBmp24(empty, 0, 0, [](int, int) { return 0u; });
  TBitmap32 c;
  c.SetSize(4, 4);
  c.ClearWith(0x12345678);
  bool tiled = true;
  try {
    tiled = TilePictureFile(empty, &c);
  } catch (const Exception&) {
    tiled = false;  // a reader may refuse the file: also no tiling
  }
  EXPECT_FALSE(tiled);
  EXPECT_EQ(c.GetPixel(3, 3), 0x12345678u);
}

TEST_F(Borders, GradientRowsStepTowardsTheSecondColourHalvesToEven) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  struct Case {
    TColor C1, C2;
    int H;
  };
  // Products landing on a half: 0.5 over 4 rows (dR 1), 2.5 over 2 rows
  // (dR 5), -1.5 over 2 rows (dR -3, the second colour brighter); then
  // gradients of every channel, up and down, short and tall.
  const Case cases[] = {{TColor(0x000001), TColor(0x000000), 4},   {TColor(0x000005), TColor(0x000000), 2},
                        {TColor(0x000000), TColor(0x030303), 2},   {TColor(0x0A64C8), TColor(0xF01E05), 7},
                        {TColor(0xFFFFFF), TColor(0x000000), 256}, {TColor(0x102030), TColor(0xF0E0D0), 1},
                        {TColor(0x7F0180), TColor(0x80FE7F), 10},  {TColor(0x00FF00), TColor(0xFF00FF), 600}};
  const std::string in = PathOf("gradients.txt"), out = PathOf("gradients.raw");
  std::string lines;
  for (const Case& c : cases) {
    const uint32_t a = uint32_t(ColorToRGB(c.C1)), b = uint32_t(ColorToRGB(c.C2));
    for (uint32_t v : {a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF, b & 0xFF, b >> 8 & 0xFF, b >> 16 & 0xFF})
      lines += std::to_string(v) + " ";
    lines += std::to_string(c.H) + "\n";
  }
  WriteAll(in, lines);
  const std::string ref = ReadAll(NumpyReference({"gradient", in, out}, out));
  size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("gradient of " + std::to_string(c.H) + " rows from " + IntToHex(int(c.C1), 6) + " to " +
                 IntToHex(int(c.C2), 6));
    TBitmap g;
    g.SetSize(5, c.H);
    GradientDown(c.C1, c.C2, &g);
    ASSERT_EQ(g.PixelFormat(), pf24bit);
    ASSERT_GE(ref.size(), at + size_t(c.H) * 3);
    for (int y = 0; y < c.H; ++y, at += 3) {
      const auto* row = static_cast<uint8_t*>(g.ScanLine(y));
      const auto* want = reinterpret_cast<const uint8_t*>(ref.data() + at);
      for (int x = 0; x < 5; ++x)
        ASSERT_TRUE(row[3 * x + 2] == want[0] && row[3 * x + 1] == want[1] && row[3 * x] == want[2])
            << "row " << y << " pixel " << x << ": ours " << int(row[3 * x + 2]) << "," << int(row[3 * x + 1]) << ","
            << int(row[3 * x]) << " numpy " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
    }
  }
  EXPECT_EQ(ref.size(), at);
}

// --- the Simple Borders dialog ---------------------------------------------------

TEST_F(Borders, SimpleBordersDefaultsComeFromThePictureAtTheShowing) {
  struct Case {
    int W, Wd, Cn;
  };
  for (const Case& c : {Case{1200, 100, 7}, Case{84, 7, 0}, Case{13000, 1000, 71}, Case{5, 1, 0}}) {
    SCOPED_TRACE(c.W);
    SetPhoto(c.W, 2);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, Sbor);
      EXPECT_EQ(Sbor->Wd->Position(), c.Wd);
      EXPECT_EQ(Sbor->Cont->Position(), c.Cn);
      EXPECT_EQ(Sbor->Cont->Max(), c.Wd - 1);
      EXPECT_EQ(Sbor->ListView1->ItemIndex(), 0);
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(F->N79));
  }
}

TEST_F(Borders, SimpleBordersEnablingAndWidthLimit) {
  QueueAnswer([&](TModalRequest&) {
    struct Row {
      TRadioButton* Fill;
      bool Colours, Texture, Patterns;
    };
    for (const Row& r : {Row{Sbor->Texturka, false, true, false}, Row{Sbor->CheckBox1, false, false, true},
                         Row{Sbor->Gradient, true, false, false}}) {
      Click(r.Fill, 4, 4);
      EXPECT_TRUE(r.Fill->Checked());
      for (TControl* c : {static_cast<TControl*>(Sbor->k1), static_cast<TControl*>(Sbor->k2),
                          static_cast<TControl*>(Sbor->SpeedButton2), static_cast<TControl*>(Sbor->SpeedButton4)})
        EXPECT_EQ(c->Enabled(), r.Colours) << r.Fill->Name() << " " << c->Name();
      EXPECT_EQ(Sbor->Button4->Enabled(), r.Texture) << r.Fill->Name();
      EXPECT_EQ(Sbor->ListView1->Enabled(), r.Patterns) << r.Fill->Name();
      for (TControl* c : {static_cast<TControl*>(Sbor->Edit1), static_cast<TControl*>(Sbor->Edit2),
                          static_cast<TControl*>(Sbor->Relief)})
        EXPECT_TRUE(c->Enabled());
    }
    // Typing a width of 5 limits the inner border to 4.
    Sbor->Edit1->SetFocus();
    Sbor->Edit1->SelectAll();
    Type("5");
    EXPECT_EQ(Sbor->Edit1->Text(), "5");
    EXPECT_EQ(Sbor->Cont->Max(), 4);
    Sbor->Cont->SetPosition(9);
    EXPECT_EQ(Sbor->Cont->Position(), 4);
    // The typed width is the one Preview builds with.
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Width(), Photo.Width() + 10);
    // A width beyond the range is held at its end.
    Sbor->Edit1->SetFocus();
    Sbor->Edit1->SelectAll();
    Type("2000");
    EXPECT_EQ(Sbor->Wd->Position(), 1000);
    EXPECT_EQ(Sbor->Edit1->Text(), "1000");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
}

TEST_F(Borders, SimpleBordersColourButtonsChooseTheirSwatch) {
  struct Row {
    TSpeedButton* Button;
    TPanel* Swatch;
    TColor Chosen;
  };
  const std::vector<Row> rows = {{Sbor->SpeedButton1, Sbor->Panel1, TColor(0x102030)},
                                 {Sbor->SpeedButton2, Sbor->k1, TColor(0x405060)},
                                 {Sbor->SpeedButton4, Sbor->k2, TColor(0x708090)}};
  QueueAnswer([&](TModalRequest&) {
    for (const Row& r : rows) {
      const TColor before = r.Swatch->Color();
      // Cancelled: nothing changes.
      QueueAnswer([](TModalRequest& q) {
        EXPECT_EQ(q.Dialog, Sbor->ColorDialog1);
        return 0;
      });
      Click(r.Button, 4, 4);
      EXPECT_EQ(r.Swatch->Color(), before);
      QueueAnswer([&](TModalRequest& q) {
        EXPECT_EQ(static_cast<TColorDialog*>(q.Dialog)->Color, before);  // starts from the swatch
        static_cast<TColorDialog*>(q.Dialog)->Color = r.Chosen;
        return 1;
      });
      Click(r.Button, 4, 4);
      EXPECT_EQ(r.Swatch->Color(), r.Chosen);
    }
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  // The colour dialog did not activate the form anew: the choices stay.
  EXPECT_EQ(Sbor->k2->Color(), TColor(0x708090));
}

TEST_F(Borders, PreviewTwiceThenOkFramesTheUnframedPhotoOnceAndLeavesNoUndoFromTheMenu) {
  AddLayer();
  AddLayer();
  TBitmap32 expected;
  QueueAnswer([&](TModalRequest&) {
    Sbor->Wd->SetPosition(10);
    Sbor->Cont->SetPosition(2);
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Width(), 120);
    EXPECT_FALSE(F->ImgView->Layers()->Items(0)->Visible());
    EXPECT_TRUE(F->ImgView->Layers()->Items(1)->Visible());
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Width(), 120);
    Key(VK_RETURN);  // OK
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  RefBorder(&expected, &Photo, 10, 2, 0xFFFFFFFFu, [](int, int) { return kBlue32; });
  ExpectBackground(&expected, "OK");
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_EQ(F->FramingMarker, "mon");
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_FALSE(F->N17->Enabled());
  EXPECT_FALSE(F->ToolButton10->Enabled());
  EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "120x100");
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &Photo));
  EXPECT_EQ(Sbor->SavedBackground(), nullptr);  // let go at closing
  // Opened again on the framed picture: OK frames the unframed photo, not
  // the border.
  QueueAnswer([&](TModalRequest&) {
    Sbor->Wd->SetPosition(10);
    Sbor->Cont->SetPosition(2);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  ExpectBackground(&expected, "second OK");
}

TEST_F(Borders, APreviewOfTheSizeOnShowIsDrawnOverTheEarlierPreviewAndNeverOverTheOpeningPicture) {
  // A first border by OK: the dialog then opens on a framed picture of the
  // size the same width builds again, which Cancel must give back.
  QueueAnswer([&](TModalRequest&) {
    SetSbor(10, 2, clWhite, Sbor->Gradient);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  TBitmap32 opening;
  opening.Assign(Background());
  const std::string broken = PathOf("broken.bmp");
  WriteAll(broken, "BM this is no picture");
  QueueAnswer([&](TModalRequest&) {
    const TColor32* openingPixels = Background()->Bits();
    SetSbor(10, 3, clYellow, Sbor->Gradient, clRed, clRed);
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Width(), opening.Width());
    EXPECT_NE(Background()->Bits(), openingPixels) << "the first preview drew over the opening picture";
    // The second preview, of the same size, is drawn over the first (no
    // new picture) and ends as a new picture would: its pixels, the
    // document changed.
    const TColor32* firstPreview = Background()->Bits();
    F->ModifiedFlag = 100;
    SetSbor(10, 4, clAqua, Sbor->Gradient, clLime, clNavy, true);
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Bits(), firstPreview);
    const std::unique_ptr<TBitmap32> second = F->MakeSimpleBorder(&Photo);
    ExpectBackground(second.get(), "the second preview");
    EXPECT_EQ(F->ModifiedFlag, 777);
    // A texture that cannot be read raises before a pixel is written.
    Sbor->Panel1->SetColor(clFuchsia);
    Click(Sbor->Texturka, 4, 4);
    Sbor->Edit3->SetText(broken);
    QueueAnswer(IDOK);
    Press(Sbor->Button3);
    EXPECT_EQ(Requests.back().Kind, mkMessageBox);
    ExpectBackground(second.get(), "after the failed preview");
    // Drawn over, the background takes a new picture's draw settings.
    Click(Sbor->Gradient, 4, 4);
    Background()->SetStretchFilter(sfLinear);
    Background()->SetMasterAlpha(90);
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Bits(), firstPreview);
    EXPECT_EQ(Background()->StretchFilter(), sfNearest);
    EXPECT_EQ(Background()->MasterAlpha(), 255u);
    // Another width needs a picture of its own.
    Sbor->Wd->SetPosition(12);
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->Width(), Photo.Width() + 24);
    const std::unique_ptr<TBitmap32> wider = F->MakeSimpleBorder(&Photo);
    ExpectBackground(wider.get(), "the wider preview");
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  ExpectBackground(&opening, "cancelled");
}

TEST_F(Borders, OkFromTheFrameBrowserPathKeepsAHolstStepThatRestoresTheOpeningPicture) {
  // A first border from the menu: the dialog then opens on a framed picture.
  QueueAnswer([&](TModalRequest&) {
    Sbor->Wd->SetPosition(3);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  TBitmap32 opening, framed;
  opening.Assign(Background());
  QueueAnswer([&](TModalRequest&) {
    Sbor->Wd->SetPosition(6);
    Press(Sbor->Button3);  // a preview before OK must not become the undo picture
    Press(Sbor->Button1);
    return 0;
  });
  // The Frame Browser shows the dialog itself, without the menu's reset.
  ASSERT_EQ(Sbor->ShowModal(), mrOk);
  framed.Assign(Background());
  EXPECT_EQ(framed.Width(), Photo.Width() + 12);
  EXPECT_EQ(F->Undo.Kind, "holst");
  EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &opening));
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&opening, "undo");
  EXPECT_EQ(F->FramingMarker, "mon");
  ASSERT_TRUE(ChooseMenu(F->N18));
  ExpectBackground(&framed, "redo");
  EXPECT_EQ(F->FramingMarker, "mon");
  // On the unframed photo the step brings the photo and an empty marker.
  SetPhoto(100, 80);
  QueueAnswer([&](TModalRequest&) {
    Press(Sbor->Button1);
    return 0;
  });
  ASSERT_EQ(Sbor->ShowModal(), mrOk);
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Photo, "undo on the photo");
  EXPECT_EQ(F->FramingMarker, "");
}

TEST_F(Borders, EveryCloseButOkBringsTheOpeningPictureAndTheLayerBack) {
  // Each tool after a preview, closed by Cancel, Esc and the close box (the
  // gate's plain answer). The undo step the document had stays.
  struct Tool {
    TForm* Form;
    TMenuItem* Item;
    TButton *Preview, *Cancel;
  };
  for (const Tool& t : {Tool{Sbor, F->N79, Sbor->Button3, Sbor->Button2},
                        Tool{Raiser, F->N98, Raiser->Button3, Raiser->Button2}}) {
    const std::vector<std::function<int32_t()>> closes = {
        [&] {
          Press(t.Cancel);
          return 0;
        },
        [&] {
          Key(VK_ESCAPE);
          EXPECT_EQ(t.Form->ModalResult, mrCancel);
          return 0;
        },
        [] { return int32_t(mrCancel); }};
    for (size_t i = 0; i < closes.size(); ++i) {
      SCOPED_TRACE(t.Form->Name() + " close " + std::to_string(i));
      SetPhoto(100, 80);
      F->ImgView->Layers()->Clear();
      TBitmapLayer* layer = AddLayer();
      F->RecordEffectUndo();
      QueueAnswer([&](TModalRequest& r) {
        EXPECT_EQ(r.Form, t.Form);
        Press(t.Preview);
        EXPECT_FALSE(SameBits(Background(), &Photo));
        EXPECT_FALSE(layer->Visible());
        return closes[i]();
      });
      ASSERT_TRUE(ChooseMenu(t.Item));
      ExpectBackground(&Photo, "closed");
      EXPECT_TRUE(layer->Visible());
      EXPECT_EQ(F->FramingMarker, "");
      EXPECT_EQ(F->Undo.Kind, "effect");
    }
  }
}

TEST_F(Borders, SelectTextureBetweenPreviewAndCancelKeepsTheSettingsAndTheOpeningPicture) {
  std::filesystem::create_directories(Dir / "Textures");
  const std::string texture = (Dir / "Textures" / "linen.bmp").string();
  WriteBmp24(texture, 5, 4, [](int x, int y) { return uint32_t(x * 50) << 8 | uint32_t(y * 60); });
  Textur->View->SetDirectory(TTextur::DefaultFolder());
  QueueAnswer([&](TModalRequest&) {
    Sbor->Wd->SetPosition(9);
    Sbor->ListView1->SetSelected(Sbor->ListView1->Items()->Item(4));
    Click(Sbor->Texturka, 4, 4);
    Press(Sbor->Button3);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, Textur);
      Press(Textur->Button1);  // nothing selected: the first tile
      return 0;
    });
    Press(Sbor->Button4);
    EXPECT_EQ(Sbor->Edit3->Text(), texture);
    // Back from the nested form: nothing taken anew.
    EXPECT_EQ(Sbor->Wd->Position(), 9);
    EXPECT_EQ(Sbor->ListView1->ItemIndex(), 4);
    EXPECT_TRUE(Sbor->Button4->Enabled());
    Press(Sbor->Button3);
    EXPECT_EQ(Background()->GetPixel(1, 1), 0xFF000000u | 50u << 8 | 60u);
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  ExpectBackground(&Photo, "cancel after the texture");
}

TEST_F(Borders, AnOkWhoseTextureCannotBeReadChangesNothingAndStaysOpen) {
  const std::string broken = PathOf("broken.bmp");
  WriteAll(broken, "BM this is no picture");
  TBitmapLayer* layer = AddLayer();
  F->RecordEffectUndo();  // no step of the frame may replace it
  QueueAnswer([&](TModalRequest&) {
    Click(Sbor->Texturka, 4, 4);
    Sbor->Edit3->SetText(broken);
    // The build shows the hourglass; the error leaves the work through an
    // exception, and the cursor is back before its message shows.
    std::vector<TCursor> cursors;
    SetScreenCursorHook([&](TCursor c) { cursors.push_back(c); });
    TCursor atMessage = crHourGlass;
    QueueAnswer([&](TModalRequest&) {  // the error
      atMessage = Screen->Cursor();
      return int32_t(IDOK);
    });
    Press(Sbor->Button1);
    SetScreenCursorHook(nullptr);
    EXPECT_EQ(cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
    EXPECT_EQ(atMessage, crDefault);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(Requests.back().Kind, mkMessageBox);
    EXPECT_EQ(Sbor->ModalResult, mrNone);
    ExpectBackground(&Photo, "after the failed OK");
    EXPECT_TRUE(layer->Visible());
    EXPECT_EQ(F->ImgView->Layers()->Count(), 1);
    EXPECT_EQ(F->Undo.Kind, "effect");
    EXPECT_EQ(F->FramingMarker, "");
    // Preview fails the same way.
    QueueAnswer(IDOK);
    Press(Sbor->Button3);
    ExpectBackground(&Photo, "after the failed preview");
    Click(Sbor->Gradient, 4, 4);
    Press(Sbor->Button1);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  EXPECT_EQ(F->FramingMarker, "mon");
  EXPECT_NE(Background()->Width(), Photo.Width());
}

// --- Relief Borders -----------------------------------------------------------------

TEST_F(Borders, ReliefBordersTable) {
  struct Case {
    const char* What;
    int W, H, P;
    bool Outside;
    int G;
    int Margin, Rings;
  };
  const std::vector<Case> cases = {
      {"inside: 30 rings, size kept", 1000, 60, 3, false, 0, 0, 30},
      {"outside, g 50: 45 pixels of margin, 15 flat", 1000, 60, 3, true, 50, 45, 30},
      {"rings meet in the middle", 1000, 300, 39, false, 0, 0, 390},
      {"no ring, the margin still added", 16, 9, 3, true, 100, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    SetPhoto(c.W, c.H);
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Form, Raiser);
      Raiser->UpDown1->SetPosition(c.P);
      Click(c.Outside ? Raiser->OutBor : Raiser->CheckBox1, 4, 4);
      EXPECT_EQ(Raiser->Gran->Enabled(), c.Outside);
      EXPECT_EQ(Raiser->Sb2->Enabled(), c.Outside);
      EXPECT_EQ(Raiser->Edit2->Enabled(), c.Outside);
      EXPECT_TRUE(Raiser->Panel2->Enabled());
      Raiser->Gran->SetPosition(c.G);
      Press(Raiser->ButtonYES);
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(F->N98));
    TBitmap32 expected;
    expected.SetSize(c.W + 2 * c.Margin, c.H + 2 * c.Margin);
    expected.ClearWith(0xFFC0C0C0u);
    Photo.DrawToAt(&expected, c.Margin, c.Margin);
    RefRings(&expected, c.Rings);
    ExpectBackground(&expected, c.What);
    EXPECT_EQ(F->FramingMarker, "mon");
    EXPECT_EQ(F->Undo.Kind, "none");
    F->FramingMarker.clear();
  }
}

TEST_F(Borders, ReliefPreviewThenCancelAndOkFromTheBrowserPath) {
  TBitmapLayer* layer = AddLayer();
  QueueAnswer([&](TModalRequest&) {
    Raiser->UpDown1->SetPosition(5);
    Press(Raiser->Button3);
    EXPECT_FALSE(layer->Visible());
    EXPECT_FALSE(SameBits(Background(), &Photo));
    EXPECT_EQ(F->Undo.Kind, "none");  // a preview records nothing
    return int32_t(mrCancel);
  });
  ASSERT_TRUE(ChooseMenu(F->N98));
  ExpectBackground(&Photo, "cancel");
  EXPECT_TRUE(layer->Visible());

  QueueAnswer([&](TModalRequest&) {
    Press(Raiser->Button3);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_EQ(Raiser->ShowModal(), mrOk);
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_EQ(F->Undo.Kind, "holst");
  EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &Photo));
  EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "100x80");
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Photo, "undo");

  // Opened from the browser on a framed picture, after a preview: the step
  // brings that framed picture back, not the photo or the preview.
  SetPhoto(100, 80);
  QueueAnswer([&](TModalRequest&) {
    Click(Raiser->OutBor, 4, 4);
    Raiser->UpDown1->SetPosition(3);
    Raiser->Gran->SetPosition(0);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N98));
  TBitmap32 opening;
  opening.Assign(Background());
  ASSERT_EQ(opening.Width(), 106);
  QueueAnswer([&](TModalRequest&) {
    Click(Raiser->CheckBox1, 4, 4);
    Raiser->UpDown1->SetPosition(9);
    Press(Raiser->Button3);
    Key(VK_RETURN);
    return 0;
  });
  ASSERT_EQ(Raiser->ShowModal(), mrOk);
  EXPECT_EQ(Background()->Width(), 100);
  EXPECT_EQ(F->Undo.Kind, "holst");
  EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &opening));
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&opening, "undo on the framed picture");
  EXPECT_EQ(F->FramingMarker, "mon");
}

// OK right after a preview keeps that preview only while every setting is
// the one it was built from: a setting changed in between is built anew,
// as OK without a preview builds it; either way the undo step holds the
// opening picture.
TEST_F(Borders, OkAfterAPreviewBuildsAnewWhenASettingChanged) {
  struct Case {
    const char* What;
    std::function<void()> Change;
  };
  const Case simple[] = {
      {"the same settings", [] {}},
      {"width", [] { Sbor->Wd->SetPosition(12); }},
      {"inner border", [] { Sbor->Cont->SetPosition(1); }},
      {"inner colour", [] { Sbor->Panel1->SetColor(clRed); }},
      {"gradient colour", [] { Sbor->k2->SetColor(clYellow); }},
      {"relief", [] { Sbor->Relief->SetChecked(true); }},
      {"fill", [] { Sbor->Texturka->SetChecked(true); }},
  };
  for (const Case& c : simple) {
    SCOPED_TRACE(std::string("Simple Borders, ") + c.What);
    SetPhoto(100, 80);
    QueueAnswer([&](TModalRequest&) {
      SetSbor(10, 2, clWhite, Sbor->Gradient);
      Press(Sbor->Button3);
      c.Change();
      Press(Sbor->Button1);
      return 0;
    });
    ASSERT_EQ(Sbor->ShowModal(), mrOk);
    const std::unique_ptr<TBitmap32> expected = F->MakeSimpleBorder(&Photo);
    ExpectBackground(expected.get(), "OK");
    EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &Photo));
  }
  const Case relief[] = {
      {"the same settings", [] {}},
      {"thickness", [] { Raiser->UpDown1->SetPosition(7); }},
      {"inside", [] { Raiser->CheckBox1->SetChecked(true); }},
      {"margin colour", [] { Raiser->Panel2->SetColor(clRed); }},
      {"margin", [] { Raiser->Gran->SetPosition(50); }},
  };
  for (const Case& c : relief) {
    SCOPED_TRACE(std::string("Relief Borders, ") + c.What);
    SetPhoto(100, 80);
    QueueAnswer([&](TModalRequest&) {
      Raiser->OutBor->SetChecked(true);
      Raiser->UpDown1->SetPosition(5);
      Raiser->Gran->SetPosition(0);
      Raiser->Panel2->SetColor(clSilver);
      Press(Raiser->Button3);
      c.Change();
      Press(Raiser->ButtonYES);
      return 0;
    });
    ASSERT_EQ(Raiser->ShowModal(), mrOk);
    const std::unique_ptr<TBitmap32> expected = Raiser->MakeRelief(&Photo);
    ExpectBackground(expected.get(), "OK");
    EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &Photo));
  }
}

TEST_F(Borders, ReliefColourButtonChoosesTheMarginColour) {
  QueueAnswer([&](TModalRequest&) {
    Click(Raiser->OutBor, 4, 4);
    Raiser->UpDown1->SetPosition(3);
    Raiser->Gran->SetPosition(100);
    // Cancelled: the swatch keeps silver.
    QueueAnswer([](TModalRequest& q) {
      EXPECT_EQ(q.Dialog, Raiser->BCol);
      EXPECT_EQ(static_cast<TColorDialog*>(q.Dialog)->Color, clSilver);
      return 0;
    });
    Click(Raiser->Sb2, 4, 4);
    EXPECT_EQ(Raiser->Panel2->Color(), clSilver);
    QueueAnswer([](TModalRequest& q) {
      static_cast<TColorDialog*>(q.Dialog)->Color = TColor(0x3020F0);
      return 1;
    });
    Click(Raiser->Sb2, 4, 4);
    EXPECT_EQ(Raiser->Panel2->Color(), TColor(0x3020F0));
    Press(Raiser->ButtonYES);
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N98));
  // 100 x 3 % x 2 = 6 pixels of margin; the 3 rings cover the outer 3.
  ASSERT_EQ(Background()->Width(), 112);
  EXPECT_EQ(Background()->GetPixel(4, 40), 0xFFF02030u);
  EXPECT_EQ(Background()->GetPixel(5, 40), 0xFFF02030u);
  EXPECT_EQ(Background()->GetPixel(6, 40), Photo.GetPixel(0, 34));
}

// --- Undo Framing and the marker ------------------------------------------------------

TEST_F(Borders, UndoFramingAfterEachPaintedFrameBringsThePhotoBackAndClearsTheMarker) {
  const std::vector<std::pair<TMenuItem*, std::function<void()>>> tools = {
      {F->N79, [&] { Key(VK_RETURN); }},
      {F->N98, [&] { Key(VK_RETURN); }},
  };
  for (const auto& [item, ok] : tools) {
    SCOPED_TRACE(item->Caption());
    AddLayer();
    QueueAnswer([&](TModalRequest&) {
      ok();
      return 0;
    });
    ASSERT_TRUE(ChooseMenu(item));
    EXPECT_EQ(F->FramingMarker, "mon");
    ASSERT_TRUE(ChooseMenu(F->N41));
    ExpectBackground(&Photo, "undo framing");
    EXPECT_EQ(F->FramingMarker, "");
    // The next change renews the unframed picture again.
    F->RecordEffectUndo();
    Background()->SetPixel(0, 0, 0xFF010203u);
    F->RenewUnframedPicture();
    EXPECT_EQ(F->UnframedPicture->GetPixel(0, 0), 0xFF010203u);
    SetPhoto(100, 80);
  }
  // Layers go too.
  AddLayer();
  ASSERT_TRUE(ChooseMenu(F->N41));
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
}

TEST_F(Borders, CanvasStepsCarryTheirMarker) {
  // A plain canvas step recorded on a framed picture brings "mon" back.
  F->FramingMarker = "mon";
  F->RecordCanvasUndo("");
  TBitmap32 changed;
  FillPattern(&changed, 7, 7, 255, 9);
  Background()->Assign(&changed);
  F->FramingMarker.clear();
  ASSERT_TRUE(ChooseMenu(F->N17));
  ExpectBackground(&Photo, "undo");
  EXPECT_EQ(F->FramingMarker, "mon");
  ASSERT_TRUE(ChooseMenu(F->N18));
  ExpectBackground(&changed, "redo");
  EXPECT_EQ(F->FramingMarker, "");
  // Sources of closed dialogs leave the picture as it was.
  F->Undo.Picture->Assign(&changed);
  F->RecordCanvasUndo("BORD");
  EXPECT_TRUE(SameBits(F->Undo.Picture.get(), &changed));
}

// --- start-up -------------------------------------------------------------------------

TEST_F(Borders, AMissingPatternAtStartUpIsShownAndTheListKeepsThePatternsBeforeIt) {
  std::filesystem::remove(Dir / "Patterns" / "pat6.bmp");
  // Simple Borders and Masks each list the patterns at start-up.
  for (int i = 0; i < 2; ++i)
    QueueAnswer([&](TModalRequest& r) {
      EXPECT_EQ(r.Kind, mkMessageBox);
      EXPECT_NE(r.Text.find("pat6.bmp"), std::string::npos) << r.Text;
      return IDOK;
    });
  Restart();
  ASSERT_NE(Sbor, nullptr);
  ASSERT_EQ(Sbor->ListView1->Items()->Count(), 5);
  EXPECT_EQ(Sbor->ImageList1->Count(), 5);
  EXPECT_EQ(Sbor->ListView1->Items()->Item(4)->Caption(), "5");
  EXPECT_EQ(Sbor->ListView1->Items()->Item(4)->ImageIndex(), 4);
  EXPECT_EQ(Maski->ListView1->Items()->Count(), 5);
  EXPECT_EQ(Maski->View->Directory(), browserkit::BrowserFolder("Masks"));
  EXPECT_TRUE(F->Visible());
}

TEST_F(Borders, TheDialogShowingRulesPrepareOncePerShowing) {
  // A plain form with the rules, shown three times; a message box in between
  // re-activates it.
  auto* form = new TForm(Application);
  form->AfterConstruction();
  framekit::TToolShowing rules;
  int prepared = 0, restored = 0, released = 0;
  rules.Bind(form, [&] { ++prepared; }, [&] { ++restored; }, [&] { ++released; });
  QueueAnswer([&](TModalRequest&) {
    EXPECT_EQ(prepared, 1);
    QueueAnswer(IDOK);
    Application->MessageBox("x", "y");
    form->Perform(CM_ACTIVATE, 0, 0);
    EXPECT_EQ(prepared, 1);
    return int32_t(mrOk);
  });
  form->ShowModal();
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(released, 1);
  QueueAnswer(int32_t(mrCancel));
  form->ShowModal();
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(released, 2);
}

TEST_F(Borders, SelectTextureWithAnEmptyFolderGivesAnEmptyName) {
  std::filesystem::create_directories(Dir / "Textures");
  Textur->View->SetDirectory(TTextur::DefaultFolder());
  QueueAnswer([&](TModalRequest&) {
    Click(Sbor->Texturka, 4, 4);
    QueueAnswer([&](TModalRequest&) {
      Press(Textur->Button1);
      return 0;
    });
    Press(Sbor->Button4);
    EXPECT_EQ(Sbor->Edit3->Text(), "");
    Press(Sbor->Button1);  // the border keeps the inner colour
    return 0;
  });
  ASSERT_TRUE(ChooseMenu(F->N79));
  EXPECT_EQ(Background()->GetPixel(0, 0), 0xFFFFFFFFu);
}

// Every dialog with a thumbnail browser: while the browser has the focus
// (it takes every key for its arrows), Return presses OK and Esc Cancel;
// the arrows still move its selection.
TEST_F(Borders, ReturnAndEscReachOkAndCancelFromEveryBrowser) {
  std::filesystem::create_directories(Dir / "Textures");
  std::filesystem::create_directories(Dir / "Super");
  const std::string first = (Dir / "Textures" / "a.bmp").string(), last = (Dir / "Textures" / "b.bmp").string();
  WriteBmp24(first, 4, 4, [](int, int) { return 0x102030u; });
  WriteBmp24(last, 4, 4, [](int, int) { return 0x405060u; });
  WriteBmp24((Dir / "Super" / "tile.bmp").string(), 6, 6, [](int x, int y) { return uint32_t(x * 40) << 8 | uint32_t(y * 40); });
  Textur->View->SetDirectory(TTextur::DefaultFolder());
  Super->FView->SetDirectory((Dir / "Super").string());
  struct Case {
    const char* What;
    WORD Key;
    bool ToEnd;  // End in the browser before the key
    int32_t Result;
    std::string Texture;  // Edit3 after Select Texture
  };
  const std::vector<Case> cases = {{"Return, nothing selected: the first texture", VK_RETURN, false, mrOk, first},
                                   {"End, then Return: the last texture", VK_RETURN, true, mrOk, last},
                                   {"Esc: no texture", VK_ESCAPE, true, mrCancel, "Edit3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Textur->View->SetSelected(-1);
    Sbor->Edit3->SetText("Edit3");
    QueueAnswer([&](TModalRequest&) {
      Click(Sbor->Texturka, 4, 4);
      QueueAnswer([&](TModalRequest& r) {
        EXPECT_EQ(r.Form, Textur);
        Pump();
        Textur->View->SetFocus();
        EXPECT_EQ(Textur->ActiveControl(), Textur->View);
        if (c.ToEnd) {
          Key(VK_END);
          EXPECT_EQ(Textur->View->Selected(), 1);
        }
        Key(c.Key);
        EXPECT_EQ(Textur->ModalResult, c.Result);
        return 0;
      });
      Press(Sbor->Button4);
      EXPECT_EQ(Sbor->Edit3->Text(), c.Texture);
      return int32_t(mrCancel);
    });
    ASSERT_TRUE(ChooseMenu(F->N79));
  }
  // Artistic Frames: Return builds and confirms, Esc takes the preview back.
  for (WORD key : {VK_ESCAPE, VK_RETURN}) {
    SCOPED_TRACE(key);
    SetPhoto(100, 80);
    QueueAnswer([&](TModalRequest&) {
      Pump();
      Super->FITA->SetChecked(false);
      Super->Button3->Click();
      Super->FView->SetFocus();
      EXPECT_EQ(Super->ActiveControl(), Super->FView);
      Key(key);
      EXPECT_EQ(Super->ModalResult, key == VK_RETURN ? mrOk : mrCancel);
      return 0;
    });
    EXPECT_EQ(Super->ShowModal(), key == VK_RETURN ? mrOk : mrCancel);
    if (key == VK_RETURN) {
      EXPECT_EQ(Background()->Width(), 120);
      EXPECT_EQ(F->FramingMarker, "mon");
    } else {
      ExpectBackground(&Photo, "Esc after a preview");
    }
  }
}

}  // namespace borders_test
