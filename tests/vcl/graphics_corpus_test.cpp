// The framework's readers over the conformance suites: BMP (TBitmap), ICO
// and CUR (TIcon), JPEG (TJPEGImage), each compared with a peer decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Jpeg.h"
#include "tests/support/Corpus.h"

namespace graphics_corpus_test {

vtest::RgbaImage ToRgba(TBitmapImage& img, bool keepAlpha) {
  img.RefreshColors();
  vtest::RgbaImage out(img.Width, img.Height);
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      uint32_t px = img.PixelBGRA(x, y);
      uint8_t* p = out.Pixel(x, y);
      p[0] = static_cast<uint8_t>(px >> 16);
      p[1] = static_cast<uint8_t>(px >> 8);
      p[2] = static_cast<uint8_t>(px);
      p[3] = keepAlpha ? static_cast<uint8_t>(px >> 24) : 255;
    }
  return out;
}

void LoadInto(TGraphic& g, const std::vector<uint8_t>& bytes) {
  TMemoryStream ms;
  if (!bytes.empty()) ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ms.SetPosition(0);
  g.LoadFromStream(&ms);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
  return o + 4 <= b.size() ? b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (uint32_t(b[o + 3]) << 24) : 0;
}

// The file's own alpha channel counts only when its header declares an alpha mask.
bool BmpHasAlphaMask(const std::vector<uint8_t>& b) {
  uint32_t hs = Le32(b, 14);
  uint32_t comp = Le32(b, 30);
  if (comp == 6) return true;
  return comp == 3 && hs >= 56 && Le32(b, 14 + 52) != 0;
}

int BmpBitCount(const std::vector<uint8_t>& b) { return b.size() > 29 ? b[28] | (b[29] << 8) : 0; }

vtest::RgbaImage DecodeBmp(const std::vector<uint8_t>& bytes, const std::string&) {
  TBitmap bmp;
  LoadInto(bmp, bytes);
  return ToRgba(bmp.Image(), BmpHasAlphaMask(bytes));
}

// Files the suite counts as broken that are shown all the same, as other
// viewers show them: each is compared with a peer that shows it. Differing:
// the pixels in which that peer is known to show the file otherwise.
struct ShownFlaw {
  const char* Path;
  const char* Peer;
  int64_t Differing;
};
const ShownFlaw kShownFlaws[] = {
    {"b/badbitssize.bmp", "imagemagick", 0},  // image size field beyond the file: ignored
    {"b/baddens1.bmp", "imagemagick", 0},     // absurd resolution: ignored
    {"b/baddens2.bmp", "imagemagick", 0},
    {"b/rgb16-880.bmp", "imagemagick", 0},    // no blue mask: blue is 0
    {"b/rletopdown.bmp", "imagemagick", 0},   // top-down RLE
    {"b/badfilesize.bmp", "netpbm", 0},       // file size field beyond the file (ImageMagick refuses it)
    {"b/badplanes.bmp", "pillow", 0},         // plane count not 1 (ImageMagick refuses it)
    // ImageMagick lets a run or delta that leaves a row go on into the next
    // row; we clip it at the row's end.
    {"b/badrle.bmp", "imagemagick", 4},
    {"b/badrle4.bmp", "imagemagick", 12},
    {"b/badrlebis.bmp", "imagemagick", 1356},
    {"b/badrle4bis.bmp", "imagemagick", 1356},
    {"b/badrleter.bmp", "imagemagick", 583},
    {"b/badrle4ter.bmp", "imagemagick", 583},
    // Indices beyond the colour table: Pillow shows grey levels there, we
    // black (ImageMagick refuses the file).
    {"b/pal8badindex.bmp", "pillow", 4793},
};

bool IsShownFlaw(const std::string& path) {
  for (const ShownFlaw& f : kShownFlaws)
    if (path == f.Path) return true;
  return false;
}

TEST(BmpConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "bmpsuite");
  // 16-bit files: channel expansion from 5 or 6 bits differs by one between
  // decoders; ours replicates the top bits.
  for (bool sixteen : {false, true}) {
    vtest::ConformanceOptions opt;
    opt.Extensions = {".bmp"};
    opt.Peer = "imagemagick";
    opt.Tolerance = sixteen ? 1 : 0;
    opt.Filter = [&](const vtest::CorpusEntry& e) {
      return !IsShownFlaw(e.RelPath) && (BmpBitCount(vtest::ReadFileBytes(e.FullPath)) == 16) == sixteen;
    };
    vtest::RunConformance(*suite, opt, DecodeBmp);
  }
}

TEST(BmpConformance, FlawedFilesAreShownAsPeersShowThem) {
  VELMORA_REQUIRE_CORPUS(suite, "bmpsuite");
  for (const ShownFlaw& f : kShownFlaws) {
    auto e = std::find_if(suite->Entries().begin(), suite->Entries().end(),
                          [&](const vtest::CorpusEntry& c) { return c.RelPath == f.Path; });
    ASSERT_NE(e, suite->Entries().end()) << f.Path;
    std::vector<uint8_t> bytes = vtest::ReadFileBytes(e->FullPath);
    vtest::DecodeOutcome ours = vtest::RunDecoderIsolated(DecodeBmp, bytes, e->FullPath);
    if (ours.Result != vtest::DecodeOutcome::Decoded) {
      ADD_FAILURE() << f.Path << ": " << vtest::KindName(ours.Result) << " " << ours.Message;
      continue;
    }
    std::string why;
    auto peer = vtest::PeerDecode(f.Peer, e->FullPath, &why);
    ASSERT_TRUE(peer) << f.Path << ": " << f.Peer << ": " << why;
    vtest::ImageDiff d = vtest::CompareImages(ours.Image, *peer, BmpBitCount(bytes) == 16 ? 1 : 0);
    EXPECT_TRUE(d.SameSize) << f.Path << ": " << d.Describe();
    EXPECT_EQ(d.DifferentPixels, f.Differing) << f.Path << " against " << f.Peer << ": " << d.Describe();
  }
}

vtest::RgbaImage DecodeIcon(const std::vector<uint8_t>& bytes, const std::string&) {
  TIcon icon;
  // The peer shows the first entry: ask for its size.
  if (bytes.size() >= 8) icon.SetSize(bytes[6] ? bytes[6] : 256, bytes[7] ? bytes[7] : 256);
  LoadInto(icon, bytes);
  vtest::RgbaImage out(icon.Width(), icon.Height());
  const auto& px = icon.Pixels();
  for (int y = 0; y < icon.Height(); ++y)
    for (int x = 0; x < icon.Width(); ++x) {
      uint32_t v = px[static_cast<size_t>(y) * icon.Width() + x];
      uint8_t* p = out.Pixel(x, y);
      p[0] = static_cast<uint8_t>(v >> 16);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v);
      p[3] = static_cast<uint8_t>(v >> 24);
    }
  return out;
}

TEST(IconConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "ico-cur");
  vtest::ConformanceOptions opt;
  opt.Extensions = {".ico", ".cur"};
  opt.Peer = "imagemagick";
  vtest::RunConformance(*suite, opt, DecodeIcon);
}

TEST(IconConformance, WritesBackEveryEntryUnchanged) {
  VELMORA_REQUIRE_CORPUS(suite, "ico-cur");
  for (const auto& e : suite->Select("good")) {
    std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    TIcon icon;
    LoadInto(icon, bytes);
    TMemoryStream out;
    icon.SaveToStream(&out);
    ASSERT_EQ(out.Size(), static_cast<int64_t>(bytes.size())) << e.RelPath;
    EXPECT_EQ(0, std::memcmp(out.Memory(), bytes.data(), bytes.size())) << e.RelPath;
    EXPECT_EQ(icon.IsCursor(), e.RelPath.ends_with(".cur")) << e.RelPath;
  }
}

vtest::RgbaImage DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string&) {
  TJPEGImage jpg;
  LoadInto(jpg, bytes);
  return ToRgba(jpg.Bitmap()->Image(), false);
}

TEST(JpegConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "jpeg");
  vtest::ConformanceOptions opt;
  opt.Extensions = {".jpg", ".jpeg"};
  opt.Peer = "djpeg";
  // Its scan holds 14 bytes for 2688 x 1512 pixels: a truncated file, which
  // we refuse while the peers paint it grey.
  opt.Skip["pillow/ultrahdr.jpg"] = "truncated scan data";
  vtest::RunConformance(*suite, opt, DecodeJpeg);
}

TEST(JpegConformance, TruncatedFilesRaise) {
  VELMORA_REQUIRE_CORPUS(suite, "jpeg");
  int tried = 0;
  for (const auto& e : suite->Select("good", {".jpg"})) {
    std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    // Files whose scan data fills the second half (no trailing blocks).
    size_t sos = 0;
    for (size_t i = 0; i + 1 < bytes.size() && !sos; ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) sos = i;
    bool endsWithEoi = bytes.size() > 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9;
    if (bytes.size() < 4000 || !endsWithEoi || sos == 0 || sos > bytes.size() / 4 || tried == 5) continue;
    ++tried;
    for (size_t cut : {bytes.size() / 2, sos + 20, size_t(2)}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_THROW(DecodeJpeg(part, e.RelPath), EInvalidGraphic) << e.RelPath << " cut at " << cut;
    }
  }
  EXPECT_GT(tried, 0);
}

}  // namespace graphics_corpus_test
