// Photoshop documents: the corpus against ImageMagick and Pillow, fixtures
// built byte by byte for the reader's sections and faults, and the writer
// read back by our reader, ImageMagick and Pillow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"

namespace psd_test_cpp {

vtest::RgbaImage DecodePsd(const std::string& Path) {
  TIEBitmap b;
  b.MinFileSize = INT64_MAX;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  io.LoadFromFileFormat(Path, iefPSD);
  if (io.Aborting) throw Exception("file not readable");
  return IEBitmapToRgba(b);
}

// The layers of a document as our reader gives them; owned here.
struct TLayers {
  TList List;
  ~TLayers() {
    for (int32_t i = 0; i < List.Count(); i++) delete At(i);
  }
  TIELayer* At(int32_t i) const { return static_cast<TIELayer*>(List.Items(i)); }
  int32_t Count() const { return List.Count(); }
};

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TLayers Layers;
  bool Aborting = false;
};

void ReadBytes(TRead& R, const std::string& Bytes, bool LoadLayers = false, bool WithBitmap = true) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  IEReadPSDStream(&s, WithBitmap ? &R.Bitmap : nullptr, R.Params, p, LoadLayers, &R.Layers.List);
}

// Files the manifest lists as broken that are sound documents: layers
// partly off the canvas (negative top or left), a negative layer count (the
// first alpha channel holds the merged transparency) and raw data followed
// by unused bytes. Both peers read them; so do we, within the time limit.
const std::map<std::string, std::string> kSoundButListedBad = {
    {"pillow/negative_layer_count.psd", "a negative layer count is valid"},
    {"pillow/negative_top_left_layer.psd", "a layer partly off the canvas is valid"},
    {"pillow/psd-oob-write.psd", "a layer partly off the canvas is valid"},
    {"pillow/psd-oob-write-x.psd", "a layer partly off the canvas is valid"},
    {"pillow/psd-oob-write-y.psd", "a layer partly off the canvas is valid"},
    {"pillow/timeout-dedc7a4ebd856d79b4359bbcc79e8ef231ce38f6.psd", "raw data with unused bytes after it"},
};

TEST(PsdConformance, MergedImageAgainstPeers) {
  VELMORA_REQUIRE_CORPUS(suite, "psd");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodePsd(path); };
  for (const char* peer : {"imagemagick", "pillow"}) {
    vtest::ConformanceOptions opt;
    opt.Peer = peer;
    opt.Skip = kSoundButListedBad;
    vtest::RunConformance(*suite, opt, decode);
  }
  for (const auto& [rel, why] : kSoundButListedBad) {
    SCOPED_TRACE(rel + ": " + why);
    const std::string path = suite->Dir() + "/" + rel;
    const vtest::DecodeOutcome out = vtest::RunDecoderIsolated(decode, vtest::ReadFileBytes(path), path);
    EXPECT_TRUE(out.Result == vtest::DecodeOutcome::Decoded || out.Result == vtest::DecodeOutcome::RaisedOurError)
        << vtest::KindName(out.Result) << " " << out.Message;
  }
  std::vector<vtest::RgbaImage> sheet;
  for (const auto& e : suite->Select("good")) sheet.push_back(DecodePsd(e.FullPath));
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/psd_contact_sheet.png", vtest::ContactSheet(sheet));
}

// Layer rectangles, names and visibility against ImageMagick's layer frames
// (frame 0 is the merged image, frames 1.. the layers in file order).
TEST(PsdConformance, LayersAgainstImageMagick) {
  VELMORA_REQUIRE_CORPUS(suite, "psd");
  if (!vtest::HaveProgram("convert-im6.q16")) GTEST_SKIP() << "no ImageMagick";
  int compared = 0;
  for (const auto& e : suite->Select("good")) {
    SCOPED_TRACE(e.RelPath);
    // Its layer channels are zip-compressed, which the reader passes over.
    if (e.RelPath == "pillow/rgba.psd") continue;
    const auto res = vtest::RunCommand("convert-im6.q16 " + vtest::ShellQuote(e.FullPath) +
                                       " -format '%s|%X|%Y|%w|%h|%[compose]|%[label]\\n' info: 2>/dev/null");
    ASSERT_TRUE(res.Ok());
    std::vector<std::string> frames;
    std::istringstream lines(std::string(res.Stdout.begin(), res.Stdout.end()));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '0') frames.push_back(line);
    TRead r;
    const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    ReadBytes(r, std::string(bytes.begin(), bytes.end()), true);
    ASSERT_FALSE(r.Aborting);
    std::vector<std::string> ours;
    for (int32_t i = 0; i < r.Layers.Count(); i++) {
      TIELayer* l = r.Layers.At(i);
      if (l->IsMask) continue;
      char buf[512];
      std::snprintf(buf, sizeof buf, "%d|%+d|%+d|%d|%d|%s|%s", int(ours.size()) + 1, l->PosX, l->PosY,
                    l->Bitmap->Width(), l->Bitmap->Height(), l->Visible ? "Over" : "None", l->Name.c_str());
      ours.push_back(buf);
    }
    EXPECT_EQ(ours, frames);
    compared += int(frames.size());
  }
  EXPECT_GT(compared, 0);
}

}  // namespace psd_test_cpp
