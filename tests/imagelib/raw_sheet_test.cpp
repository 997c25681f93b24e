// Pictures of the camera RAW reader's output to look at: a contact sheet of
// every synthetic camera file as the reader decodes it, checked against a
// reduced golden, and a full-size D100 NEF shown 1:1 in a picture view,
// whose window must hold the decoded picture's pixels. The sheet's files
// are also written as seeds for the reader's fuzz target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/ieraw.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/raw_files.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/Golden.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/TestImage.h"

using namespace rawfix;

namespace raw_sheet_test_cpp {

constexpr int kTile = 96;

// The decoded picture (a grey tile when the reader gives up), scaled to
// fit a tile by the nearest pixel.
vtest::RgbaImage Tile(const Bytes& File) {
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  TMemoryStream m;
  m.Write(File.data(), int64_t(File.size()));
  m.SetPosition(0);
  io.LoadFromStreamCameraRAW(&m);
  vtest::RgbaImage t(kTile, kTile);
  std::fill(t.Pixels.begin(), t.Pixels.end(), uint8_t(128));
  if (io.Aborting || b.IsEmpty()) return t;
  const vtest::RgbaImage img = IEBitmapToRgba(b);
  const double scale = std::min(1.0 * kTile / img.Width, 1.0 * kTile / img.Height);
  for (int y = 0; y < kTile; y++)
    for (int x = 0; x < kTile; x++) {
      const int sx = int(x / scale), sy = int(y / scale);
      if (sx >= img.Width || sy >= img.Height) continue;
      std::copy_n(const_cast<vtest::RgbaImage&>(img).Pixel(sx, sy), 4, t.Pixel(x, y));
    }
  return t;
}

Bytes SmallNef() {
  std::vector<int> curve(4096);
  for (int i = 0; i < 4096; i++) curve[size_t(i)] = i;
  return NefD100File(64, 96, [](int r, int c) { return Sensor(0x61616161, r, c, 64, 96); }, curve);
}

}  // namespace raw_sheet_test_cpp

using namespace raw_sheet_test_cpp;

TEST(CameraRawFiles, ContactSheetOfEverySyntheticCamera) {
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"Leaf", LeafFile(48, 64)},
      {"Leaf portrait", LeafFile(64, 48)},
      {"Phase One", PhaseOneFile(48, 64)},
      {"Nucore", NucoreFile(48, 64)},
      {"X3F", X3fFile(48, 64)},
      {"MRW", MrwFile(48, 64)},
      {"ORF", OrfFile(48, 64)},
      {"NEF", SmallNef()},
      {"E950", SizedRawFile(2465792, 1)},
      {"DC20", SizedRawFile(62464, 6)},
  };
  std::vector<vtest::RgbaImage> tiles;
  const std::string seeds = std::string(VELMORA_BUILD_DIR) + "/raw_fuzz_seeds";
  ForceDirectories(seeds);
  for (const auto& [name, bytes] : files) {
    tiles.push_back(Tile(bytes));
    if (bytes.size() > 100000) continue;
    if (FILE* f = std::fopen((seeds + "/" + name + ".raw").c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  std::vector<const vtest::RgbaImage*> laid;
  for (const auto& t : tiles) laid.push_back(&t);
  const vtest::RgbaImage sheet = vtest::TileSheet(laid, kTile, 5);
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/raw_contact_sheet.png", sheet);
  // Decoding, colour stages and nearest scaling are the same on every
  // machine but for the tone curve's powers: 2 levels over 8 x 8 block
  // means cover that; a lost channel, a swapped colour or a shifted row
  // moves blocks by far more.
  vtest::GoldenOptions reduced;
  reduced.Block = 8;
  reduced.Tolerance = 2;
  reduced.CellWidth = reduced.CellHeight = kTile + 4;
  EXPECT_EQ(vtest::CompareWithGolden(sheet, "imagelib/raw_sheet_reduced.png", reduced), "");
}

class CameraRawView : public headless::HeadlessTest {};

// A full-size D100 NEF in a picture view at 100%: the window shows the
// decoded picture's top-left corner pixel for pixel.
TEST_F(CameraRawView, FullSizeNefScreenshot) {
  const int H = 2024, W = 3034;
  std::vector<int> curve(4096);
  for (int i = 0; i < 4096; i++) curve[size_t(i)] = i;
  const Bytes nef = NefD100File(H, W, [](int r, int c) { return Sensor(0x61616161, r, c, H, W); }, curve);
  TForm* form = view_fixture::ShowBorderlessForm(640, 480);
  auto* view = view_fixture::PlaceView(form, 0, 0, 640, 480);
  TMemoryStream m;
  m.Write(nef.data(), int64_t(nef.size()));
  m.SetPosition(0);
  view->GetIO()->LoadFromStreamCameraRAW(&m);
  ASSERT_FALSE(view->GetIO()->Aborting);
  TIEBitmap* b = view->GetIEBitmap();
  ASSERT_EQ(b->Width(), W - 2);
  ASSERT_EQ(b->Height(), H - 2);
  view->Update();
  Pump();
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(view->Handle(), &w, &h);
  ASSERT_TRUE(px);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  vtest::RgbaImage shot(w, h);
  int bad = 0;
  for (int y = 0; y < h; y++) {
    const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
    for (int x = 0; x < w; x++) {
      const uint32_t v = px[size_t(y) * size_t(w) + size_t(x)];
      uint8_t* p = shot.Pixel(x, y);
      p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v), p[3] = 255;
      // The bitmap keeps blue, green, red.
      // Scroll bars take the right and bottom edges.
      if (x >= w - 20 || y >= h - 20) continue;
      if ((p[0] != row[x * 3 + 2] || p[1] != row[x * 3 + 1] || p[2] != row[x * 3]) && bad++ < 3)
        ADD_FAILURE() << "window pixel " << x << "," << y;
    }
  }
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/raw_d100_view.png", shot);
}
