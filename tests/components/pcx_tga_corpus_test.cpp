// PCX and TGA conformance: every file of a suite is read in a child process
// under a time limit. Good files of a kind the readers decode must equal the
// peer's decode once the readers' palette precision (6-bit components, 5-bit
// channels for 16-bit pixels) is applied to the peer's pixels; files outside
// the readers' scope end with the status text; bad and edge files may raise
// or decode but never crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <utility>

#include "components/Pcx_unit.h"
#include "components/Targa.h"
#include "tests/components/PictureBytes.h"
#include "tests/support/Corpus.h"

namespace pcx_tga_corpus_test {

using vtest::RgbaImage;

std::string Extension(const std::string& path) {
  std::string e = path.substr(path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.'));
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  return e;
}

RgbaImage Decode(const std::string& path) {
  TBitmap bmp;
  if (Extension(path) == ".tga") {
    LoadTgaFile(path, &bmp);
    if (!TgaStatusText.empty()) throw Exception(TgaStatusText);
  } else {
    LoadPcxFile(path, &bmp);
    if (!PcxStatusText.empty()) throw Exception(PcxStatusText);
  }
  return picture_bytes::BitmapToRgba(&bmp);
}

// What the readers keep of a channel of the peer's decode.
std::function<uint8_t(uint8_t)> Precision(const std::vector<uint8_t>& b, bool tga) {
  auto same = [](uint8_t c) { return c; };
  auto six = [](uint8_t c) { return uint8_t(c & 0xFC); };
  auto five = [](uint8_t c) { return uint8_t(c & 0xF8); };
  if (!tga) {
    if (b.size() < 66) return same;
    if (b[3] == 8 && b[65] == 1) return six;
    if (b[3] == 1 && b[65] > 1) return [](uint8_t c) { return uint8_t((c & 0xFC) + 3); };
    return same;
  }
  if (b.size() < 18) return same;
  const int depth = b[16], type = b[2], mapBits = b[7];
  const bool grey = type == 3 || type == 11;
  if (depth == 8 && b[1] != 0) return mapBits == 15 || mapBits == 16 ? five : six;
  if (depth == 8) return [](uint8_t c) { return uint8_t(c * 63 / 255 * 4); };
  if (depth == 16 && !grey) return five;
  return same;
}

// The picture size the header claims.
std::pair<int, int> HeaderSize(const std::vector<uint8_t>& b, bool tga) {
  auto word = [&b](size_t o) { return o + 1 < b.size() ? int(b[o] | (b[o + 1] << 8)) : 0; };
  if (tga) return {word(12), word(14)};
  return {word(8) - word(4) + 1, word(10) - word(6) + 1};
}

// Runs every file of a suite in the folder layout of the corpora.
void RunSuite(const vtest::CorpusSuite& suite, const std::string& peer) {
  int checked = 0, peerless = 0;
  for (const vtest::CorpusEntry& e : suite.Entries()) {
    const std::string ext = Extension(e.RelPath);
    if (e.Expect == "ref" || (ext != ".pcx" && ext != ".dcx" && ext != ".tga")) continue;
    SCOPED_TRACE(e.RelPath + " [" + e.Expect + "]");
    ++checked;
    // One file's checks: a failed assertion ends this file, not the suite.
    [&] {
      const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
      ASSERT_EQ(vtest::VerifyEntry(e, bytes), "");
      const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(
          [](const std::vector<uint8_t>&, const std::string& path) { return Decode(path); }, bytes, e.FullPath);
      if (e.Expect != "good") {
        EXPECT_TRUE(o.Result == vtest::DecodeOutcome::Decoded || o.Result == vtest::DecodeOutcome::RaisedOurError)
            << vtest::KindName(o.Result) << ": " << o.Message;
        if (o.Result == vtest::DecodeOutcome::Decoded) {
          const auto [w, h] = HeaderSize(bytes, ext == ".tga");
          EXPECT_EQ(o.Image.Width, w);
          EXPECT_EQ(o.Image.Height, h);
        }
        return;
      }
      if (ext == ".dcx") {
        // A multi-page container: not a PCX file to the reader.
        EXPECT_EQ(o.Result, vtest::DecodeOutcome::RaisedOurError);
        EXPECT_NE(o.Message.find("Not a PCX file, or header read error."), std::string::npos) << o.Message;
        return;
      }
      ASSERT_EQ(o.Result, vtest::DecodeOutcome::Decoded) << o.Message;
      std::string why;
      std::optional<RgbaImage> ref = vtest::PeerDecode(peer, e.FullPath, &why);
      if (!ref) {
        // The peer cannot read it: nothing to compare with.
        ++peerless;
        std::cout << e.RelPath << ": comparison skipped, " << why << "\n";
        return;
      }
      const auto keep = Precision(bytes, ext == ".tga");
      for (size_t i = 0; i < ref->Pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) ref->Pixels[i + c] = keep(ref->Pixels[i + c]);
        ref->Pixels[i + 3] = 255;
      }
      const vtest::ImageDiff d = vtest::CompareImages(o.Image, *ref, 0, false);
      EXPECT_TRUE(d.SameSize && d.MaxChannelDiff == 0) << d.Describe();
    }();
  }
  std::cout << suite.Name() << ": " << checked << " files checked, " << peerless << " without a peer decode\n";
  EXPECT_GT(checked, 0);
}

TEST(PcxConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "pcx");
  // ImageMagick shows some 1-bit files inverted; the format, netpbm and
  // Pillow take a set bit as white.
  RunSuite(*suite, "netpbm");
}

TEST(TgaConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "tga");
  RunSuite(*suite, "pillow");
}

}  // namespace pcx_tga_corpus_test
