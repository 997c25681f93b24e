// Metafiles against other programs: foreign fixtures (written by libEMF and
// libUEMF, tests/data/metafile) rendered by us and by ImageMagick, wmf2gd and
// emf2svg-conv with rsvg-convert; our own files read by printemf and
// rendered by emf2svg-conv. The peers antialias, so pictures are compared
// after an 8 x 8 box reduction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace graphics_metafile_peer_test {

struct Closeness {
  double MeanDiff = 0;  // mean absolute difference per channel of the blocks
  int MaxBlockDiff = 0;
};

// Both images reduced by 8 x 8 boxes (RGB only), then compared block by block.
Closeness Compare(const vtest::RgbaImage& a, const vtest::RgbaImage& b) {
  Closeness c;
  const int bw = a.Width / 8, bh = a.Height / 8;
  double sum = 0;
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx)
      for (int ch = 0; ch < 3; ++ch) {
        int sa = 0, sb = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            sa += a.Pixel(bx * 8 + x, by * 8 + y)[ch];
            sb += b.Pixel(bx * 8 + x, by * 8 + y)[ch];
          }
        const int d = std::abs(sa - sb) / 64;
        sum += d;
        c.MaxBlockDiff = std::max(c.MaxBlockDiff, d);
      }
  c.MeanDiff = bw > 0 && bh > 0 ? sum / (bw * bh * 3) : 0;
  return c;
}

vtest::RgbaImage Ours(TMetafile& m, int w, int h) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect(0, 0, w, h));
  b.Canvas()->StretchDraw(TRect(0, 0, w, h), &m);
  vtest::RgbaImage img(w, h);
  for (int y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint32_t*>(b.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.Pixel(x, y);
      p[0] = static_cast<uint8_t>(row[x] >> 16);
      p[1] = static_cast<uint8_t>(row[x] >> 8);
      p[2] = static_cast<uint8_t>(row[x]);
      p[3] = 255;
    }
  }
  return img;
}

// The picture rendered by a peer at w x h on white; empty when it failed.
vtest::RgbaImage Peer(const std::string& peer, const std::string& file, int w, int h, const std::string& tmp) {
  const std::string q = vtest::ShellQuote(file), size = std::to_string(w) + "x" + std::to_string(h);
  if (peer == "ImageMagick") {
    auto r = vtest::RunCommand("convert-im6.q16 -density 96 " + q + " -background white -flatten -resize " + size +
                               "! ppm:-");
    return r.Ok() ? vtest::ParseNetpbm(r.Stdout) : vtest::RgbaImage();
  }
  const std::string png = vtest::ShellQuote(tmp + ".png");
  std::string cmd;
  if (peer == "wmf2gd")
    cmd = "wmf2gd --maxwidth=" + std::to_string(w) + " --maxheight=" + std::to_string(h) + " --maxsize -o " + png +
          " " + q + " >/dev/null && convert-im6.q16 " + png + " -background white -flatten -resize " + size + "! " + png;
  else
    cmd = "emf2svg-conv -i " + q + " -o " + vtest::ShellQuote(tmp + ".svg") + " && rsvg-convert -w " +
          std::to_string(w) + " -h " + std::to_string(h) + " -b white " + vtest::ShellQuote(tmp + ".svg") + " -o " + png;
  auto r = vtest::RunCommand(cmd);
  if (!r.Ok()) return vtest::RgbaImage();
  vtest::RgbaImage img = vtest::ReadPng(tmp + ".png");
  // Transparent leftovers count as white.
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      uint8_t* p = img.Pixel(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
      p[3] = 255;
    }
  return img;
}

bool HavePeers() {
  for (const char* p : {"convert-im6.q16", "wmf2gd", "emf2svg-conv", "rsvg-convert", "printemf"})
    if (!vtest::HaveProgram(p)) return false;
  return true;
}

}  // namespace graphics_metafile_peer_test

using namespace graphics_metafile_peer_test;

TEST(MetafilePeers, ForeignFixturesHaveTheirHeadersSizeAndRenderLikeThePeers) {
  VELMORA_REQUIRE_PEER(HavePeers(), "ImageMagick, wmf2gd, emf2svg-conv, rsvg-convert or printemf missing");
  const std::string tmp = (std::filesystem::temp_directory_path() / ("vclmetapeer_" + std::to_string(::getpid()))).string();
  struct Fixture {
    const char* File;
    int W, H;
    std::vector<std::string> Peers;
  };
  // placeable: a 4 x 3 inch box; bare: its window extent of 384 x 288 units
  // (ImageMagick guesses another size for it, so only wmf2gd is asked);
  // EMF: a frame of 5080 x 3810 hundredths of a millimetre.
  // records.wmf: mapping mode, viewport and region records (wmf2gd draws a
  // frame region black, so only ImageMagick is asked).
  const std::vector<Fixture> fixtures = {{"placeable.wmf", 384, 288, {"ImageMagick", "wmf2gd"}},
                                         {"bare.wmf", 384, 288, {"wmf2gd"}},
                                         {"emf_plus.emf", 192, 144, {"emf2svg"}},
                                         {"records.wmf", 384, 288, {"ImageMagick"}}};
  for (const auto& f : fixtures) {
    const std::string path = vtest::TestDataPath(std::string("metafile/") + f.File);
    TMetafile m;
    m.LoadFromFile(path);
    EXPECT_EQ(m.Width(), f.W) << f.File;
    EXPECT_EQ(m.Height(), f.H) << f.File;
    const vtest::RgbaImage ours = Ours(m, f.W, f.H);
    for (const auto& peer : f.Peers) {
      const vtest::RgbaImage theirs = Peer(peer, path, f.W, f.H, tmp);
      ASSERT_FALSE(theirs.Empty()) << peer << " failed on " << f.File;
      const Closeness c = Compare(ours, theirs);
      EXPECT_LE(c.MeanDiff, 4.0) << f.File << " vs " << peer;
      EXPECT_LE(c.MaxBlockDiff, 64) << f.File << " vs " << peer;
      std::printf("%s vs %s: mean block difference %.2f, largest %d\n", f.File, peer.c_str(), c.MeanDiff,
                  c.MaxBlockDiff);
    }
  }
  const auto skipped = [&] {
    TMetafile m;
    m.LoadFromFile(vtest::TestDataPath("metafile/emf_plus.emf"));
    return m.SkippedRecords();
  }();
  EXPECT_EQ(skipped, std::vector<std::string>{"EMR_GDICOMMENT (EMF+)"});
  std::filesystem::remove(tmp + ".png");
  std::filesystem::remove(tmp + ".svg");
}

// Records no peer draws (the old block transfers; angle arcs, poly-draw,
// region fill and frame, mask and parallelogram blits): the foreign files
// load, play everything and put their colours where the records say.
TEST(MetafilePeers, ForeignRecordsNoPeerDraws) {
  struct Probe {
    int X, Y;
    uint32_t Rgb;
  };
  struct Fixture {
    const char* File;
    int W, H;
    std::vector<Probe> Probes;
  };
  const std::vector<Fixture> fixtures = {
      {"blits.wmf", 200, 100, {{50, 30, 0x0000C8}, {50, 75, 0xC80000}, {120, 50, 0x00A000}, {160, 50, 0xFAFA00}, {5, 5, 0xFFFFFF}}},
      {"records.emf", 385, 287, {{80, 200, 0x009600}, {22, 200, 0x0000A0}, {310, 195, 0xFF0000}, {345, 210, 0x00FF00}, {295, 230, 0x0000FF},
                                 {300, 40, 0xE0E0C8}, {130, 70, 0x0000A0}}},
  };
  for (const auto& f : fixtures) {
    TMetafile m;
    m.LoadFromFile(vtest::TestDataPath(std::string("metafile/") + f.File));
    EXPECT_EQ(m.Width(), f.W) << f.File;
    EXPECT_EQ(m.Height(), f.H) << f.File;
    EXPECT_EQ(m.SkippedRecords(), std::vector<std::string>{}) << f.File;
    const vtest::RgbaImage ours = Ours(m, m.Width(), m.Height());
    for (const Probe& p : f.Probes) {
      const uint8_t* px = ours.Pixel(p.X, p.Y);
      EXPECT_EQ(static_cast<uint32_t>(px[0] << 16 | px[1] << 8 | px[2]), p.Rgb) << f.File << " at " << p.X << "," << p.Y;
    }
  }
}

TEST(MetafilePeers, OurFilesReadCleanlyAndRenderLikeThePeer) {
  VELMORA_REQUIRE_PEER(HavePeers(), "emf2svg-conv, rsvg-convert or printemf missing");
  const std::string tmp = (std::filesystem::temp_directory_path() / ("vclmetaours_" + std::to_string(::getpid()))).string();
  TMetafile m;
  m.SetWidth(240);
  m.SetHeight(160);
  {
    // What emf2svg-conv draws as we do: it thins wide pens and fills hatches solid.
    TMetafileCanvas c(&m, HDC{}, "Velmora", "peer check");
    c.Pen()->SetColor(clNavy);
    c.Brush()->SetColor(clYellow);
    c.Rectangle(10, 10, 120, 80);
    c.Brush()->SetColor(clGreen);
    c.Ellipse(100, 40, 230, 150);
    c.Brush()->SetColor(clMaroon);
    c.Polygon({TPoint(20, 150), TPoint(60, 90), TPoint(100, 150)});
    c.MoveTo(0, 0);
    c.LineTo(239, 159);
  }
  const std::string file = tmp + ".emf";
  m.SaveToFile(file);
  auto r = vtest::RunCommand("printemf " + vtest::ShellQuote(file));
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  EXPECT_EQ(r.Stderr, "");
  const vtest::RgbaImage theirs = Peer("emf2svg", file, 240, 160, tmp);
  ASSERT_FALSE(theirs.Empty());
  const Closeness c = Compare(Ours(m, 240, 160), theirs);
  EXPECT_LE(c.MeanDiff, 4.0);
  EXPECT_LE(c.MaxBlockDiff, 64);
  std::printf("our EMF vs emf2svg: mean block difference %.2f, largest %d\n", c.MeanDiff, c.MaxBlockDiff);
  for (const char* ext : {".emf", ".png", ".svg"}) std::filesystem::remove(tmp + ext);
}

// A suite of WMF and EMF files laid out like the other corpora: good files
// load and play, bad ones raise our error, none crashes or hangs. (The peers
// antialias, so pixels are compared in the fixture test above, not here.)
TEST(MetafileConformance, Suite) {
  // No public suite of metafiles ships with the project yet, so its absence
  // is a skip even under CI; the test runs once one is placed under the
  // corpus root as "metafile".
  if (!vtest::CorpusSuite::Open("metafile")) GTEST_SKIP() << "no metafile suite under the corpus root";
  VELMORA_REQUIRE_CORPUS(suite, "metafile");
  vtest::ConformanceOptions opt;
  opt.Extensions = {".wmf", ".emf"};
  vtest::RunConformance(*suite, opt, [](const std::vector<uint8_t>& bytes, const std::string&) {
    TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    TMetafile m;
    m.LoadFromStream(&s);
    // Played at its size, kept within 2048 pixels a side.
    const double k = std::min(1.0, 2048.0 / std::max({m.Width(), m.Height(), 1}));
    return Ours(m, std::max(1, static_cast<int>(m.Width() * k)), std::max(1, static_cast<int>(m.Height() * k)));
  });
}
