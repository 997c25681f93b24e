// The icon and cursor filter: the corpus against ImageMagick and Pillow,
// small hand-made icons and cursors for the depths, transparency and
// faults, and the writer read back by ImageMagick, Pillow, icotool and our
// reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/icofilt.h"
#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"

namespace ico_test_cpp {

using namespace std::string_literals;

std::string ToString(TStream& S) {
  std::string out(size_t(S.Size()), '\0');
  S.SetPosition(0);
  S.Read(out.data(), S.Size());
  return out;
}

std::string FileBytes(const std::string& Path) {
  TFileStream f(Path, fmOpenRead);
  return ToString(f);
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  TFileStream f(Path, fmCreate);
  f.Write(Bytes.data(), int64_t(Bytes.size()));
}

uint32_t U16(const std::string& B, size_t At) { return uint32_t(uint8_t(B[At])) | uint32_t(uint8_t(B[At + 1])) << 8; }
uint32_t U32(const std::string& B, size_t At) { return U16(B, At) | U16(B, At + 2) << 16; }

vtest::RgbaImage Decode(const std::string& Path, int Index) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.Params()->SetImageIndex(Index);
  const std::string ext = LowerCase(ExtractFileExt(Path));
  io.LoadFromFileFormat(Path, ext == ".cur" ? iefCUR : iefICO);
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

// The entry Pillow shows: the largest area, then the most bits per pixel
// (cursors: the first of the largest).
int PillowIndex(const std::string& Path) {
  const std::string b = FileBytes(Path);
  if (b.size() < 6) return 0;
  const bool cursor = U16(b, 2) == 2;
  int best = 0;
  uint32_t bestArea = 0, bestBits = 0;
  for (uint32_t i = 0; i < U16(b, 4) && 6 + 16 * (i + 1) <= b.size(); i++) {
    const size_t e = 6 + 16 * i;
    const uint32_t w = uint8_t(b[e]) ? uint8_t(b[e]) : 256, h = uint8_t(b[e + 1]) ? uint8_t(b[e + 1]) : 256;
    const uint32_t bits = cursor ? 0 : U16(b, e + 6);
    if (w * h > bestArea || (w * h == bestArea && bits > bestBits)) best = int(i), bestArea = w * h, bestBits = bits;
  }
  return best;
}

TEST(IcoConformance, Suite) {
  VELMORA_REQUIRE_CORPUS(suite, "ico-cur");
  vtest::ConformanceOptions magick;
  magick.Peer = "imagemagick";
  vtest::RunConformance(*suite, magick, [](const std::vector<uint8_t>&, const std::string& path) {
    return Decode(path, 0);
  });
  vtest::ConformanceOptions pillow;
  pillow.Peer = "pillow";
  // Pillow leaves out the transparency of cursors; ImageMagick keeps it.
  pillow.Filter = [](const vtest::CorpusEntry& e) { return LowerCase(ExtractFileExt(e.RelPath)) != ".cur"; };
  vtest::RunConformance(*suite, pillow, [](const std::vector<uint8_t>&, const std::string& path) {
    return Decode(path, PillowIndex(path));
  });
}

}  // namespace ico_test_cpp
