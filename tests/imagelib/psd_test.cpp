// Photoshop documents: the corpus against ImageMagick and Pillow, fixtures
// built byte by byte for the reader's sections and faults, and the writer
// read back by our reader, ImageMagick and Pillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/psdfilt.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/Process.h"
#include "tests/imagelib/tiff_psd_peer.h"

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

// The file's document read with its layers.
void ReadFile(TRead& R, const std::string& Path) {
  const std::vector<uint8_t> bytes = vtest::ReadFileBytes(Path);
  ReadBytes(R, std::string(bytes.begin(), bytes.end()), true);
}

// Files the manifest lists as broken that are sound documents: layers
// partly off the canvas (negative top or left), a negative layer count (the
// first alpha channel holds the merged transparency), layer records whose
// extra data is empty (no mask, blending ranges or name) and raw data
// followed by unused bytes. ImageMagick reads them all, Pillow some; so do
// we, and our pictures are compared with theirs below.
const std::map<std::string, std::string> kSoundButListedBad = {
    {"pillow/negative_layer_count.psd", "a negative layer count is valid"},
    {"pillow/negative_top_left_layer.psd", "a layer partly off the canvas is valid"},
    {"pillow/psd-oob-write.psd", "a layer partly off the canvas, records without extra data"},
    {"pillow/psd-oob-write-overflow.psd", "layer records without extra data are valid"},
    {"pillow/psd-oob-write-x.psd", "a layer partly off the canvas is valid"},
    {"pillow/psd-oob-write-y.psd", "a layer partly off the canvas is valid"},
    {"pillow/timeout-dedc7a4ebd856d79b4359bbcc79e8ef231ce38f6.psd", "raw data with unused bytes after it"},
};

// Sound documents whose picture a rule of the component sets apart from the
// peers': ImageMagick takes the merged image's marked transparency, where
// the load of a one-layer document takes that layer's transparency, as it
// lies when the layer has the picture's size.
const std::map<std::string, std::string> kLayerAlphaTaken = {
    {"pillow/negative_top_left_layer.psd", "one layer of the picture's size, placed at -50, -50"},
};

// Each file's outcomes, and one failure at the end that names every file
// that failed and why.
struct TFileResults {
  std::vector<std::string> Failed;
  int Checked = 0;
  void Fail(const std::string& File, const std::string& Why) { Failed.push_back(File + ": " + Why); }
  void Report(const char* What) const {
    std::string all;
    for (const std::string& f : Failed) all += "\n  " + f;
    EXPECT_TRUE(Failed.empty()) << Failed.size() << " of " << Checked << " files fail " << What << ":" << all;
  }
};

std::string Joined(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += (s.empty() ? "" : "; ") + l;
  return "[" + s + "]";
}

TEST(PsdConformance, MergedImageAgainstPeers) {
  VELMORA_REQUIRE_CORPUS(suite, "psd");
  auto decode = [](const std::vector<uint8_t>&, const std::string& path) { return DecodePsd(path); };
  // CMYK and CIE L*a*b* documents are compared with ImageMagick's sRGB
  // picture.
  for (const char* peer : {"imagemagick-srgb", "pillow"}) {
    vtest::ConformanceOptions opt;
    opt.Peer = peer;
    opt.Skip = kSoundButListedBad;
    vtest::RunConformance(*suite, opt, decode);
  }
  // The sound documents listed as broken are read (in a process of their
  // own) and compared with each peer that reads them, through sRGB on
  // ImageMagick's side; every file is reported, the test fails once.
  TFileResults sound;
  for (const auto& [rel, why] : kSoundButListedBad) {
    sound.Checked++;
    const std::string path = suite->Dir() + "/" + rel;
    const vtest::DecodeOutcome out = vtest::RunDecoderIsolated(decode, vtest::ReadFileBytes(path), path);
    if (out.Result != vtest::DecodeOutcome::Decoded) {
      sound.Fail(rel, why + ", yet " + vtest::KindName(out.Result) + " " + out.Message);
      continue;
    }
    const auto entry = std::find_if(suite->Entries().begin(), suite->Entries().end(),
                                    [&](const vtest::CorpusEntry& e) { return e.RelPath == rel; });
    // A peer that fails on the file (Pillow cannot seek to the merged image
    // of some layered documents) leaves it to the other.
    int compared = 0;
    std::string peerFailures;
    for (const char* peer : {"imagemagick-srgb", "pillow"}) {
      const auto verdict = entry->Peers.find(std::string(peer) == "pillow" ? "pillow" : "imagemagick");
      if (verdict != entry->Peers.end() && verdict->second != "ok") continue;
      std::string perr;
      const std::optional<vtest::RgbaImage> theirs = vtest::PeerDecode(peer, path, &perr);
      if (!theirs) {
        peerFailures += "; " + perr.substr(0, perr.find('\n'));
        continue;
      }
      compared++;
      if (kLayerAlphaTaken.count(rel)) {
        // The colours where both show them, and our transparency the layer's.
        TRead r;
        ReadFile(r, path);
        if (r.Layers.Count() != 1 || !r.Layers.At(0)->Bitmap->HasAlphaChannel() ||
            r.Layers.At(0)->Bitmap->Width() != out.Image.Width || theirs->Width != out.Image.Width ||
            theirs->Height != out.Image.Height || r.Layers.At(0)->Bitmap->Height() != out.Image.Height) {
          sound.Fail(rel, "not one layer of the picture's size");
          continue;
        }
        TIEBitmap* alpha = r.Layers.At(0)->Bitmap->AlphaChannel();
        int64_t wrong = 0, shown = 0;
        for (int y = 0; y < out.Image.Height; y++)
          for (int x = 0; x < out.Image.Width; x++) {
            const uint8_t *o = out.Image.Pixel(x, y), *t = theirs->Pixel(x, y);
            wrong += o[3] != static_cast<const uint8_t*>(alpha->Scanline(y))[x];
            if (o[3] && t[3]) shown++, wrong += o[0] != t[0] || o[1] != t[1] || o[2] != t[2];
          }
        if (wrong || !shown) sound.Fail(rel, std::to_string(wrong) + " pixels differ from the layer's rule");
        continue;
      }
      const vtest::ImageDiff d = vtest::CompareImages(out.Image, *theirs, 0);
      if (!d.SameSize || d.DifferentPixels) {
        std::string at;
        if (d.SameSize && d.FirstX >= 0) {
          const uint8_t *o = out.Image.Pixel(d.FirstX, d.FirstY), *t = theirs->Pixel(d.FirstX, d.FirstY);
          char buf[96];
          std::snprintf(buf, sizeof buf, ": ours %d,%d,%d,%d, %s's %d,%d,%d,%d", o[0], o[1], o[2], o[3], peer, t[0],
                        t[1], t[2], t[3]);
          at = buf;
        }
        sound.Fail(rel, std::string("differs from ") + peer + ": " + d.Describe() + at);
      }
    }
    if (!compared) sound.Fail(rel, "no peer to compare with" + peerFailures);
  }
  sound.Report("of the sound documents listed as broken, against their peers");
  // The sheet of every good document; a refused one is reported, and the
  // others still make the sheet.
  std::vector<vtest::RgbaImage> sheet;
  TFileResults results;
  for (const auto& e : suite->Select("good")) {
    results.Checked++;
    try {
      sheet.push_back(DecodePsd(e.FullPath));
    } catch (const std::exception& x) {
      results.Fail(e.RelPath, std::string("refused: ") + x.what());
    }
  }
  if (!sheet.empty())
    vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/psd_contact_sheet.png", vtest::ContactSheet(sheet));
  results.Report("to decode for the contact sheet");
}

// ImageMagick's layer frames of a document, one line each: number, offsets,
// size, compose ("None" for a hidden layer) and label. Frame 0, the merged
// image, is left out.
std::vector<std::string> ImageMagickLayerFrames(const std::string& Path) {
  const auto res = vtest::RunCommand("convert-im6.q16 " + vtest::ShellQuote(Path) +
                                     " -format '%s|%X|%Y|%w|%h|%[compose]|%[label]\\n' info: 2>/dev/null");
  EXPECT_TRUE(res.Ok());
  std::vector<std::string> frames;
  std::istringstream lines(std::string(res.Stdout.begin(), res.Stdout.end()));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '0') frames.push_back(line);
  return frames;
}

// Our layers in the same form, masks left out, from index First on.
template <typename At>
std::vector<std::string> LayerFrames(int32_t First, int32_t Count, At LayerAt) {
  std::vector<std::string> ours;
  for (int32_t i = First; i < Count; i++) {
    TIELayer* l = LayerAt(i);
    if (l->IsMask) continue;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%d|%+d|%+d|%d|%d|%s|%s", int(ours.size()) + 1, l->PosX, l->PosY,
                  l->Bitmap->Width(), l->Bitmap->Height(), l->Visible ? "Over" : "None", l->Name.c_str());
    ours.push_back(buf);
  }
  return ours;
}

// Layer rectangles, names and visibility against ImageMagick's layer frames
// (frame 0 is the merged image, frames 1.. the layers in file order).
TEST(PsdConformance, LayersAgainstImageMagick) {
  VELMORA_REQUIRE_CORPUS(suite, "psd");
  VELMORA_REQUIRE_PROGRAMS("convert-im6.q16");
  int compared = 0;
  TFileResults results;
  for (const auto& e : suite->Select("good")) {
    // Its layer channels are zip-compressed, which the reader passes over.
    if (e.RelPath == "pillow/rgba.psd") continue;
    results.Checked++;
    const std::vector<std::string> frames = ImageMagickLayerFrames(e.FullPath);
    TRead r;
    ReadFile(r, e.FullPath);
    if (r.Aborting) {
      results.Fail(e.RelPath, "refused");
      continue;
    }
    const std::vector<std::string> ours = LayerFrames(0, r.Layers.Count(), [&](int32_t i) { return r.Layers.At(i); });
    if (ours != frames) results.Fail(e.RelPath, "layers " + Joined(ours) + ", ImageMagick's " + Joined(frames));
    compared += int(frames.size());
  }
  results.Report("against ImageMagick's layers");
  EXPECT_GT(compared, 0);
}

// ---------------------------------------------------------------------------
// Documents built byte by byte

std::string BE16(int64_t V) { return {char(V >> 8), char(V)}; }
std::string BE32(int64_t V) { return {char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; }
std::string Section(const std::string& Body) { return BE32(int64_t(Body.size())) + Body; }

std::string Header(int Channels, int64_t Height, int64_t Width, int Depth, int Mode, int Version = 1) {
  return "8BPS" + BE16(Version) + std::string(6, '\0') + BE16(Channels) + BE32(Height) + BE32(Width) + BE16(Depth) +
         BE16(Mode);
}

// An image resource block with an optional name, padded to even sizes.
std::string Resource(int Id, const std::string& Data, const std::string& Name = "") {
  std::string name = char(Name.size()) + Name;
  if (name.size() % 2) name += '\0';
  std::string b = "8BIM" + BE16(Id) + name + BE32(int64_t(Data.size())) + Data;
  if (b.size() % 2) b += '\0';
  return b;
}

struct TDoc {
  std::string Head;
  std::string ModeData;
  std::string Resources;
  std::string LayerSection;  // the layer and mask section's body
  std::string Merged;        // compression code and data
  std::string Bytes() const {
    return Head + Section(ModeData) + Section(Resources) + Section(LayerSection) + Merged;
  }
};

// Raw merged planes.
std::string RawPlanes(const std::string& Planes) { return BE16(0) + Planes; }

struct TLayerSpec {
  int Top = 0, Left = 0, Bottom = 0, Right = 0;
  // Channel id and its data (compression code included).
  std::vector<std::pair<int, std::string>> Channels;
  int Opacity = 255, Clipping = 0, Flags = 0;
  std::string Name;
  std::string MaskData;  // the layer mask data after its length
  std::string Blocks;    // additional layer information blocks after the name
  bool NoExtra = false;  // an empty extra data block: no mask, ranges or name
};

std::string LayerInfo(const std::vector<TLayerSpec>& Layers, int Count) {
  std::string b = BE16(Count);
  for (const auto& l : Layers) {
    b += BE32(l.Top) + BE32(l.Left) + BE32(l.Bottom) + BE32(l.Right) + BE16(int(l.Channels.size()));
    for (const auto& [id, data] : l.Channels) b += BE16(id) + BE32(int64_t(data.size()));
    b += "8BIMnorm" + std::string{char(l.Opacity), char(l.Clipping), char(l.Flags), 0};
    std::string name = char(l.Name.size()) + l.Name;
    while (name.size() % 4) name += '\0';
    const std::string extra = Section(l.MaskData) + BE32(0) + name + l.Blocks;
    b += l.NoExtra ? BE32(0) : Section(extra);
  }
  for (const auto& l : Layers)
    for (const auto& c : l.Channels) b += c.second;
  return b;
}

std::string LayerSection(const std::vector<TLayerSpec>& Layers, int Count = -1) {
  return Section(LayerInfo(Layers, Count < 0 ? int(Layers.size()) : Count)) + BE32(0);
}

std::string MaskData(int Top, int Left, int Bottom, int Right, int Length = 20) {
  std::string m = BE32(Top) + BE32(Left) + BE32(Bottom) + BE32(Right) + std::string(4, '\0');
  m.resize(size_t(Length), '\x55');
  return m;
}

std::string Bytes(std::initializer_list<int> V) {
  std::string s;
  for (int v : V) s += char(v);
  return s;
}

std::vector<uint8_t> Row(TIEBitmap& B, int Y, int N) {
  const uint8_t* p = static_cast<const uint8_t*>(B.Scanline(Y));
  return std::vector<uint8_t>(p, p + N);
}

// A layer section whose layer count is -1 (one empty layer): the document
// says that its merged image's first extra channel is its transparency.
std::string AlphaMarked() { return Section(LayerInfo({TLayerSpec{}}, -1)) + BE32(0); }

TEST(PsdReader, HeaderChecksSetTheFlagAndChangeNothing) {
  const std::string planes(3, '\0');
  const struct {
    const char* Name;
    std::string Head;
    bool Good;
  } cases[] = {
      {"good", Header(3, 1, 1, 8, 3), true},        {"version 2", Header(3, 1, 1, 8, 3, 2), false},
      {"no channels", Header(0, 1, 1, 8, 3), false}, {"25 channels", Header(25, 1, 1, 8, 3), false},
      {"depth 0", Header(3, 1, 1, 0, 3), false},     {"depth 17", Header(3, 1, 1, 17, 3), false},
      {"mode 10", Header(3, 1, 1, 8, 10), false},    {"width 0", Header(3, 1, 0, 8, 3), false},
      {"height 0", Header(3, 0, 1, 8, 3), false},    {"width 2^31", Header(3, 1, 0x80000000, 8, 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d{c.Head, "", "", "", RawPlanes(planes)};
    TRead r;
    r.Params.Width = 77;
    ReadBytes(r, d.Bytes());
    EXPECT_EQ(r.Aborting, !c.Good);
    EXPECT_EQ(r.Params.Width, c.Good ? 1 : 77);
    const std::string bytes = d.Bytes();
    TIEMemStream s(bytes.data(), int32_t(bytes.size()));
    // The format test looks at the fields it names; sizes are the reader's.
    const bool sizeCase = std::string(c.Name).find("width") == 0 || std::string(c.Name).find("height") == 0;
    EXPECT_EQ(IEIsPSDStream(&s), c.Good || sizeCase);
    EXPECT_EQ(s.Position(), 0);
  }
}

// Two pixels of every decodable mode and depth, kept in their own format.
TEST(PsdReader, ChannelsGoToTheirPlaceInEveryPixelFormat) {
  const struct {
    const char* Name;
    int Channels, Depth, Mode;
    std::string Planes;
    TIEPixelFormat Format;
    std::vector<uint8_t> Pixels;  // row 0 of the bitmap, two pixels
    std::vector<uint8_t> Alpha;   // empty: no alpha channel
  } cases[] = {
      {"grey with alpha", 2, 8, 1, Bytes({10, 20, 200, 0}), ie8g, {10, 20}, {200, 0}},
      {"duotone", 1, 8, 8, Bytes({10, 20}), ie8g, {10, 20}, {}},
      {"rgb", 3, 8, 3, Bytes({1, 2, 3, 4, 5, 6}), ie24RGB, {5, 3, 1, 6, 4, 2}, {}},
      {"rgb with alpha", 4, 8, 3, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), ie24RGB, {5, 3, 1, 6, 4, 2}, {7, 8}},
      {"rgb with a fifth channel", 5, 8, 3, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 9}), ie24RGB, {5, 3, 1, 6, 4, 2},
       {7, 8}},
      {"cmyk with alpha", 5, 8, 4, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), ieCMYK, {1, 3, 5, 7, 2, 4, 6, 8}, {9, 10}},
      {"lab", 3, 8, 9, Bytes({50, 60, 128, 130, 0, 255}), ieCIELab, {50, 0, 128, 60, 2, 127}, {}},
      {"grey 16", 1, 16, 1, Bytes({0x12, 0x34, 0xAB, 0xCD}), ie16g, {0x34, 0x12, 0xCD, 0xAB}, {}},
      {"rgb 48 with alpha", 4, 16, 3,
       Bytes({0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0xF0, 0x01, 0x0F, 0xFF}),
       ieRGB48, {0x02, 0x01, 0x12, 0x11, 0x22, 0x21, 0x04, 0x03, 0x14, 0x13, 0x24, 0x23}, {0xF0, 0x0F}},
      {"cmyk 16", 4, 16, 4, Bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}), ieCMYK,
       {1, 3, 5, 7, 2, 4, 6, 8}, {}},
      {"lab 16", 3, 16, 9, Bytes({50, 1, 60, 1, 128, 1, 130, 1, 0, 1, 255, 1}), ieCIELab, {50, 0, 128, 60, 2, 127}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The documents with alpha mark it (a negative layer count).
    TDoc d{Header(c.Channels, 1, 2, c.Depth, c.Mode), "", "", c.Alpha.empty() ? "" : AlphaMarked(),
           RawPlanes(c.Planes)};
    TRead r;
    r.Params.NativePixelFormat = true;
    ReadBytes(r, d.Bytes());
    ASSERT_FALSE(r.Aborting);
    ASSERT_EQ(r.Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(Row(r.Bitmap, 0, int(c.Pixels.size())), c.Pixels);
    ASSERT_EQ(r.Bitmap.HasAlphaChannel(), !c.Alpha.empty());
    if (!c.Alpha.empty()) { EXPECT_EQ(Row(*r.Bitmap.AlphaChannel(), 0, 2), c.Alpha); }
  }
}

// The merged image's extra channel is its transparency only when the
// document marks it; otherwise the picture is opaque and the channel (a
// saved selection, a spot colour) is left out.
TEST(PsdReader, ExtraChannelIsTransparencyOnlyWhenMarked) {
  // A layer section with a positive count: one empty layer.
  const std::string unmarked = Section(LayerInfo({TLayerSpec{}}, 1)) + BE32(0);
  const struct {
    const char* Name;
    int Channels, Mode;
    std::string Planes, Layers;
    std::vector<uint8_t> Alpha;  // empty: opaque, no alpha channel
  } cases[] = {
      {"grey, marked", 2, 1, Bytes({10, 20, 0, 90}), AlphaMarked(), {0, 90}},
      {"grey, no layer section", 2, 1, Bytes({10, 20, 0, 90}), "", {}},
      {"rgb, marked", 4, 3, Bytes({1, 2, 3, 4, 5, 6, 0, 90}), AlphaMarked(), {0, 90}},
      {"rgb, positive count", 4, 3, Bytes({1, 2, 3, 4, 5, 6, 0, 90}), unmarked, {}},
      {"rgb, no layer section", 4, 3, Bytes({1, 2, 3, 4, 5, 6, 0, 90}), "", {}},
      {"cmyk spot colour", 5, 4, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 0, 0}), "", {}},
      {"cmyk, marked", 5, 4, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 0, 0}), AlphaMarked(), {0, 0}},
      {"lab, no layer section", 4, 9, Bytes({50, 60, 128, 130, 128, 128, 0, 0}), "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d{Header(c.Channels, 1, 2, 8, c.Mode), "", "", c.Layers, RawPlanes(c.Planes)};
    TRead r;
    r.Params.NativePixelFormat = true;
    ReadBytes(r, d.Bytes());
    ASSERT_FALSE(r.Aborting);
    ASSERT_EQ(r.Bitmap.HasAlphaChannel(), !c.Alpha.empty());
    if (!c.Alpha.empty()) { EXPECT_EQ(Row(*r.Bitmap.AlphaChannel(), 0, 2), c.Alpha); }
  }
}

// Modes and depths that decode no picture are refused, not read as an empty
// picture; parameters alone are still read.
TEST(PsdReader, UndecodableModesAreRefused) {
  const struct {
    const char* Name;
    std::string Head;
  } cases[] = {
      {"multichannel", Header(2, 1, 2, 8, 7)},
      {"indexed 16-bit", Header(1, 1, 2, 16, 2)},
      {"rgb 4-bit", Header(3, 1, 2, 4, 3)},
      {"mode 5", Header(1, 1, 2, 8, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d{c.Head, "", "", "", RawPlanes(std::string(12, '\x40'))};
    TRead r;
    ReadBytes(r, d.Bytes());
    EXPECT_TRUE(r.Aborting);
    TRead p;
    ReadBytes(p, d.Bytes(), false, false);
    EXPECT_FALSE(p.Aborting);
    EXPECT_EQ(p.Params.Width, 2);
  }
}

TEST(PsdReader, BitmapModeInvertsBitsAndUsesTheSecondByte) {
  // Ten pixels: black at 0 and 9 in the file (set bits).
  TDoc d{Header(1, 1, 10, 1, 0), "", "", "", RawPlanes(Bytes({0x80, 0x40}))};
  TRead r;
  ReadBytes(r, d.Bytes());
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
  const std::vector<uint8_t> row = Row(r.Bitmap, 0, 2);
  EXPECT_EQ(row[0], 0x7F);
  EXPECT_EQ(row[1] & 0xC0, 0x80);
}

TEST(PsdReader, SixteenBitsBecomeRgbUnlessNative) {
  TDoc d{Header(3, 1, 1, 16, 3), "", "", "", RawPlanes(Bytes({0x10, 0, 0x20, 0, 0x30, 0}))};
  TRead r;
  ReadBytes(r, d.Bytes());
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(Row(r.Bitmap, 0, 3), (std::vector<uint8_t>{0x30, 0x20, 0x10}));
}

TEST(PsdReader, IndexedPaletteTransparencyAndMissingTable) {
  std::string table(768, '\0');
  for (int i = 0; i < 256; i++) table[size_t(i)] = char(i), table[size_t(256 + i)] = char(255 - i), table[size_t(512 + i)] = 7;
  TDoc d{Header(1, 1, 3, 8, 2), table, Resource(1047, BE16(5)), "", RawPlanes(Bytes({5, 6, 5}))};
  TRead r;
  r.Params.NativePixelFormat = true;
  ReadBytes(r, d.Bytes());
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie8p);
  const TIEColorTripleRec c = r.Bitmap.GetPaletteEntry(6);
  EXPECT_EQ(int(c.rgbtRed), 6);
  EXPECT_EQ(int(c.rgbtGreen), 249);
  EXPECT_EQ(int(c.rgbtBlue), 7);
  ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
  EXPECT_EQ(Row(*r.Bitmap.AlphaChannel(), 0, 3), (std::vector<uint8_t>{0, 255, 0}));
  // Without a colour table the indices read as grey levels.
  TDoc grey{Header(1, 1, 2, 8, 2), "", "", "", RawPlanes(Bytes({40, 200}))};
  TRead g;
  ReadBytes(g, grey.Bytes());
  ASSERT_FALSE(g.Aborting);
  EXPECT_EQ(Row(g.Bitmap, 0, 6), (std::vector<uint8_t>{40, 40, 40, 200, 200, 200}));
}

TEST(PsdReader, PackBitsRowsAsATable) {
  const struct {
    const char* Name;
    std::string Packed;
    std::vector<uint8_t> Row;  // four pixels
  } cases[] = {
      {"literal", Bytes({3, 1, 2, 3, 4}), {1, 2, 3, 4}},
      {"repeat", Bytes({0xFD, 9}), {9, 9, 9, 9}},
      {"control 128 is skipped", Bytes({0x80, 0xFF, 7, 0x80, 1, 1, 2}), {7, 7, 1, 2}},
      {"run past the row is cut", Bytes({0x81, 5}), {5, 5, 5, 5}},
      {"literal past the row is cut", Bytes({5, 1, 2, 3, 4, 5, 6}), {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDoc d{Header(1, 1, 4, 8, 1), "", "", "", BE16(1) + BE16(int(c.Packed.size())) + c.Packed};
    TRead r;
    r.Params.NativePixelFormat = true;
    ReadBytes(r, d.Bytes());
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(Row(r.Bitmap, 0, 4), c.Row);
  }
  // The decoder itself never writes past its output.
  uint8_t out[6] = {0, 0, 0, 0, 0xEE, 0xEE};
  const uint8_t packed[] = {0x81, 5, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(IEPSDUnpackBits(packed, int32_t(sizeof packed), out, 4), 4);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(IEPSDUnpackBits(packed + 2, int32_t(sizeof packed) - 2, out, 4), 4);
  EXPECT_EQ(out[4], 0xEE);
}

TEST(PsdReader, ResourcesResolutionMetadataAndTheWalk) {
  std::string res16 = BE32(72 * 65536) + BE16(1) + BE16(1) + BE32(150 * 65536 + 300) + BE16(1) + BE16(1);
  const std::string xmp = std::string("<x/>") + '\0';
  const std::string planes = RawPlanes(Bytes({1}));
  {
    TDoc d{Header(1, 1, 1, 8, 1), "", Resource(1000, "ab", "nm") + Resource(1005, res16) + Resource(1060, xmp), "",
           planes};
    TRead r;
    ReadBytes(r, d.Bytes());
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Params.DpiX, 72);
    EXPECT_EQ(r.Params.DpiY, 150);
    EXPECT_EQ(r.Params.XMPPacket, xmp);
  }
  {
    // No resolution resource: 96 dpi.
    TDoc d{Header(1, 1, 1, 8, 1), "", "", "", planes};
    TRead r;
    ReadBytes(r, d.Bytes());
    EXPECT_EQ(r.Params.DpiX, 96);
    EXPECT_EQ(r.Params.DpiY, 96);
  }
  {
    // A block claiming more than its section ends the walk; the image after
    // the section is still read from its place.
    std::string blocks = Resource(1005, res16);
    std::string bad = "8BIM" + BE16(1060) + BE16(0) + BE32(1000) + "xx";
    TDoc d{Header(1, 1, 1, 8, 1), "", bad + blocks, "", RawPlanes(Bytes({42}))};
    TRead r;
    r.Params.NativePixelFormat = true;
    ReadBytes(r, d.Bytes());
    ASSERT_FALSE(r.Aborting);
    EXPECT_TRUE(r.Params.XMPPacket.empty());
    EXPECT_EQ(r.Params.DpiX, 96);
    EXPECT_EQ(Row(r.Bitmap, 0, 1)[0], 42);
  }
}

// A 2 x 1 RGB layer: raw channels 0, 1, 2.
std::vector<std::pair<int, std::string>> RgbChannels(int R, int G, int B) {
  return {{0, BE16(0) + Bytes({R, R})}, {1, BE16(0) + Bytes({G, G})}, {2, BE16(0) + Bytes({B, B})}};
}

TEST(PsdReader, LayersMasksAndTheirProperties) {
  TLayerSpec a{1, 2, 2, 4, RgbChannels(10, 20, 30), 128, 0, 2, "first", "", ""};
  a.Channels.insert(a.Channels.begin(), {-1, BE16(0) + Bytes({9, 8})});
  // A channel the reader does not decode, placed before the colour ones:
  // passed over by its length.
  a.Channels.insert(a.Channels.begin(), {7, BE16(0) + Bytes({1, 2, 3, 4, 5})});
  a.Channels.push_back({-2, BE16(0) + Bytes({100, 101, 102})});
  a.MaskData = MaskData(0, 0, 1, 3, 36);  // a 36-byte mask block
  TLayerSpec b{0, 0, 1, 2, RgbChannels(40, 50, 60), 255, 1, 0, "second", "", ""};
  TDoc d{Header(3, 2, 4, 8, 3), "", "", LayerSection({a, b}), RawPlanes(std::string(24, '\x11'))};
  TRead r;
  ReadBytes(r, d.Bytes(), true);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Layers.Count(), 3);
  TIELayer* l = r.Layers.At(0);
  EXPECT_EQ(l->PosX, 2);
  EXPECT_EQ(l->PosY, 1);
  EXPECT_EQ(l->Transparency, 128);
  EXPECT_FALSE(l->Visible);
  EXPECT_TRUE(l->Cropped);
  EXPECT_EQ(l->Name, "first");
  ASSERT_EQ(l->Bitmap->Width(), 2);
  EXPECT_EQ(Row(*l->Bitmap, 0, 6), (std::vector<uint8_t>{30, 20, 10, 30, 20, 10}));
  EXPECT_EQ(Row(*l->Bitmap->AlphaChannel(), 0, 2), (std::vector<uint8_t>{9, 8}));
  TIELayer* m = r.Layers.At(1);
  EXPECT_TRUE(m->IsMask);
  EXPECT_FALSE(m->Visible);
  ASSERT_EQ(m->Bitmap->PixelFormat(), ie8g);
  EXPECT_EQ(Row(*m->Bitmap, 0, 3), (std::vector<uint8_t>{100, 101, 102}));
  TIELayer* second = r.Layers.At(2);
  EXPECT_EQ(second->Name, "second");
  EXPECT_TRUE(second->Visible);
  EXPECT_FALSE(second->Cropped);
  EXPECT_EQ(Row(*second->Bitmap, 0, 3), (std::vector<uint8_t>{60, 50, 40}));
  // Layers loaded: the merged image is not decoded.
  EXPECT_EQ(r.Bitmap.Width(), 0);
}

// Layers of vector masks, pen text and fill layers carry additional layer
// information blocks (and a user mask beside the vector mask, channel -3)
// that the reader does not interpret: they are passed over by their
// lengths, and the merged image and the other layers are read.
TEST(PsdReader, VectorMaskTextAndFillLayerRecordsAreSkippedByLength) {
  auto block = [](const char* Key, const std::string& Data) { return "8BIM" + std::string(Key) + Section(Data); };
  TLayerSpec vector{0, 0, 1, 2, RgbChannels(10, 20, 30), 255, 0, 0, "vector", "", ""};
  vector.Channels.push_back({-3, BE16(0) + Bytes({7, 7})});  // the user mask beside the vector mask
  vector.MaskData = MaskData(0, 0, 1, 2, 36);
  vector.Blocks = block("vmsk", BE32(3) + BE32(0) + std::string(26 * 3, '\x42')) + block("vsms", std::string(12, '\0'));
  TLayerSpec text{0, 0, 1, 2, RgbChannels(40, 50, 60), 200, 0, 0, "text", "", ""};
  text.Blocks = block("TySh", BE16(1) + std::string(50, '\x01')) + block("luni", BE32(4) + std::string(8, 'a'));
  // A gradient fill layer: an empty rectangle and a fill block.
  TLayerSpec fill{0, 0, 0, 0, {{0, BE16(0)}, {1, BE16(0)}, {2, BE16(0)}}, 255, 0, 0, "fill", "", ""};
  fill.Blocks = block("GdFl", BE32(16) + std::string(40, '\x03'));
  // A layer whose channels are zip-compressed: passed over.
  TLayerSpec zip{0, 0, 1, 1, {{0, BE16(2) + "zz"}, {1, BE16(2) + "zz"}, {2, BE16(3) + "zzz"}}, 255, 0, 0, "zip", "", ""};
  const std::string planes = Bytes({1, 2, 3, 4, 5, 6});
  TDoc d{Header(3, 1, 2, 8, 3), "", Resource(2000, std::string(26 * 2, '\x05'), "Path 1"),
         LayerSection({vector, text, fill, zip}), RawPlanes(planes)};
  {
    TRead r;
    ReadBytes(r, d.Bytes(), false);
    ASSERT_FALSE(r.Aborting);
    ASSERT_EQ(r.Bitmap.Width(), 2);
    EXPECT_EQ(Row(r.Bitmap, 0, 6), (std::vector<uint8_t>{5, 3, 1, 6, 4, 2}));
  }
  TRead r;
  ReadBytes(r, d.Bytes(), true);
  ASSERT_FALSE(r.Aborting);
  std::vector<std::string> names;
  for (int32_t i = 0; i < r.Layers.Count(); i++) names.push_back(r.Layers.At(i)->Name);
  // The zip layer's channels are passed over: it is left empty and dropped.
  EXPECT_EQ(names, (std::vector<std::string>{"vector", "text"}));
  EXPECT_EQ(Row(*r.Layers.At(0)->Bitmap, 0, 6), (std::vector<uint8_t>{30, 20, 10, 30, 20, 10}));
  EXPECT_EQ(Row(*r.Layers.At(1)->Bitmap, 0, 3), (std::vector<uint8_t>{60, 50, 40}));
  EXPECT_EQ(r.Layers.At(1)->Transparency, 200);
}

TEST(PsdReader, WhichLayersAreReadAndEmptyOnesDropped) {
  TLayerSpec one{0, 0, 1, 2, RgbChannels(1, 2, 3), 255, 0, 0, "", "", ""};
  TLayerSpec empty{0, 0, 0, 0, {{-2, BE16(0) + Bytes({5})}}, 255, 0, 0, "", MaskData(0, 0, 1, 1), ""};
  const std::string merged = RawPlanes(std::string(6, '\x22'));
  {
    // Three layers without LoadLayers: none read, the merged image decoded.
    TDoc d{Header(3, 1, 2, 8, 3), "", "", LayerSection({one, one, one}), merged};
    TRead r;
    ReadBytes(r, d.Bytes(), false);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Layers.Count(), 0);
    EXPECT_EQ(r.Bitmap.Width(), 2);
  }
  {
    // One layer without LoadLayers: read, and the merged image too.
    TDoc d{Header(3, 1, 2, 8, 3), "", "", LayerSection({one}), merged};
    TRead r;
    ReadBytes(r, d.Bytes(), false);
    EXPECT_EQ(r.Layers.Count(), 1);
    EXPECT_EQ(r.Bitmap.Width(), 2);
  }
  {
    // A layer turned inside out (bottom above top, as empty fill layers are
    // stored) is empty: dropped, with its channels passed over by length,
    // and the document read; a mask turned inside out is dropped too.
    TLayerSpec inverted{5, 0, 1, 2, {{0, BE16(0) + Bytes({9, 9})}, {1, BE16(0)}}, 255, 0, 0, "fill", "", ""};
    TLayerSpec invertedMask{0, 0, 1, 2, RgbChannels(4, 5, 6), 255, 0, 0, "masked", MaskData(3, 0, 1, 2), ""};
    invertedMask.Channels.push_back({-2, BE16(0) + Bytes({1, 2})});
    for (bool load : {true, false}) {
      SCOPED_TRACE(load ? "layers wanted" : "layers skipped");
      TDoc d{Header(3, 1, 2, 8, 3), "", "", LayerSection({one, inverted, invertedMask}), merged};
      TRead r;
      ReadBytes(r, d.Bytes(), load);
      ASSERT_FALSE(r.Aborting);
      if (load) {
        ASSERT_EQ(r.Layers.Count(), 2);
        EXPECT_EQ(Row(*r.Layers.At(1)->Bitmap, 0, 3), (std::vector<uint8_t>{6, 5, 4}));
        EXPECT_FALSE(r.Layers.At(1)->IsMask);
      } else {
        EXPECT_EQ(Row(r.Bitmap, 0, 3), (std::vector<uint8_t>{0x22, 0x22, 0x22}));
      }
    }
  }
  {
    // An empty last layer goes with its mask.
    TDoc d{Header(3, 1, 2, 8, 3), "", "", LayerSection({one, empty}), merged};
    TRead r;
    ReadBytes(r, d.Bytes(), true);
    ASSERT_FALSE(r.Aborting);
    ASSERT_EQ(r.Layers.Count(), 1);
    EXPECT_FALSE(r.Layers.At(0)->IsMask);
  }
}

// Records whose extra data is empty hold no mask, blending ranges or name:
// the next record starts right after the length, for the records read as
// layers and for those only checked.
TEST(PsdReader, RecordsWithoutExtraDataAreRead) {
  TLayerSpec a{0, 0, 1, 2, RgbChannels(1, 2, 3), 255, 0, 0, "", "", ""};
  TLayerSpec b{-1, 1, 0, 3, RgbChannels(4, 5, 6), 255, 0, 0, "", "", ""};
  a.NoExtra = b.NoExtra = true;
  for (bool load : {true, false}) {
    SCOPED_TRACE(load ? "layers wanted" : "layers skipped");
    TDoc d{Header(3, 1, 2, 8, 3), "", "", LayerSection({a, b}), RawPlanes(std::string(6, '\x22'))};
    TRead r;
    ReadBytes(r, d.Bytes(), load);
    ASSERT_FALSE(r.Aborting);
    if (!load) {
      EXPECT_EQ(Row(r.Bitmap, 0, 3), (std::vector<uint8_t>{0x22, 0x22, 0x22}));
      continue;
    }
    ASSERT_EQ(r.Layers.Count(), 2);
    EXPECT_EQ(Row(*r.Layers.At(1)->Bitmap, 0, 3), (std::vector<uint8_t>{6, 5, 4}));
    EXPECT_EQ(r.Layers.At(1)->PosY, -1);
    EXPECT_EQ(r.Layers.At(1)->Name, "");
  }
}

TEST(PsdReader, SixteenBitMaskKeepsHighBytes) {
  TLayerSpec a{0, 0, 1, 2, {{0, BE16(0) + Bytes({1, 0, 2, 0})}}, 255, 0, 0, "", MaskData(0, 0, 1, 3), ""};
  a.Channels.push_back({-2, BE16(0) + Bytes({0xA0, 1, 0xB0, 2, 0xC0, 3})});
  TDoc d{Header(1, 1, 2, 16, 1), "", "", LayerSection({a}), RawPlanes(std::string(4, '\0'))};
  TRead r;
  ReadBytes(r, d.Bytes(), true);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Layers.Count(), 2);
  EXPECT_EQ(Row(*r.Layers.At(1)->Bitmap, 0, 3), (std::vector<uint8_t>{0xA0, 0xB0, 0xC0}));
}

TEST(PsdReader, BrokenDocumentsSetTheFlag) {
  const std::string merged = RawPlanes(std::string(6, '\x22'));
  TLayerSpec wide{0, -2147483647, 1, 2147483647, {}, 255, 0, 0, "", "", ""};
  const struct {
    const char* Name;
    std::string Bytes;
    bool LoadLayers;
  } cases[] = {
      {"layer too wide", TDoc{Header(3, 1, 2, 8, 3), "", "", LayerSection({wide}), merged}.Bytes(), true},
      {"records past the end", TDoc{Header(3, 1, 2, 8, 3), "", "", BE32(100) + BE16(-3000), ""}.Bytes(), false},
      {"unknown merged compression", TDoc{Header(3, 1, 2, 8, 3), "", "", "", BE16(7) + std::string(6, '\0')}.Bytes(), false},
      {"row table past the end", TDoc{Header(3, 100, 2, 8, 3), "", "", "", BE16(1) + BE16(2)}.Bytes(), false},
      {"huge image, few bytes", TDoc{Header(3, 30000, 30000, 8, 3), "", "", "", RawPlanes("xyz")}.Bytes(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    ReadBytes(r, c.Bytes, c.LoadLayers);
    EXPECT_TRUE(r.Aborting);
  }
}

TEST(PsdReader, EarlyEndKeepsTheRowsDecoded) {
  // Three rows of a 2-pixel grey image, the last one missing.
  TDoc d{Header(1, 3, 2, 8, 1), "", "", "", RawPlanes(Bytes({1, 2, 3, 4}))};
  TRead r;
  r.Params.NativePixelFormat = true;
  ReadBytes(r, d.Bytes());
  EXPECT_TRUE(r.Aborting);
  ASSERT_EQ(r.Bitmap.Height(), 3);
  EXPECT_EQ(Row(r.Bitmap, 0, 2), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(Row(r.Bitmap, 1, 2), (std::vector<uint8_t>{3, 4}));
}

// ---------------------------------------------------------------------------
// The writer

std::vector<uint8_t> Packed(const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> out;
  IEPSDPackBits(Data.data(), int32_t(Data.size()), out);
  return out;
}

TEST(PsdWriter, PackBitsCasesAsATable) {
  std::vector<uint8_t> different(130);
  for (int i = 0; i < 130; i++) different[size_t(i)] = uint8_t(i);
  std::vector<uint8_t> literal130 = {127};
  literal130.insert(literal130.end(), different.begin(), different.begin() + 128);
  literal130.insert(literal130.end(), {1, 128, 129});
  const struct {
    const char* Name;
    std::vector<uint8_t> Data, Packed;
  } cases[] = {
      {"200 equal bytes", std::vector<uint8_t>(200, 7), {129, 7, 185, 7}},
      {"three equal bytes stay literal", {5, 5, 5}, {2, 5, 5, 5}},
      {"four equal bytes repeat", {5, 5, 5, 5}, {0xFD, 5}},
      {"130 different bytes", different, literal130},
      {"literal then run", {1, 2, 9, 9, 9, 9, 9}, {1, 1, 2, 0xFC, 9}},
      {"one byte", {42}, {0, 42}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Packed(c.Data), c.Packed);
  }
  // Random rows with runs come back through the decoder.
  TestRng rng(11);
  for (int n = 0; n < 50; n++) {
    std::vector<uint8_t> row(size_t(1 + rng.Next() % 700));
    for (size_t i = 0; i < row.size(); i++) row[i] = (rng.Next() % 3) ? uint8_t(i / 37) : rng.Byte();
    const std::vector<uint8_t> p = Packed(row);
    std::vector<uint8_t> back(row.size() + 1, 0xEE);
    EXPECT_EQ(IEPSDUnpackBits(p.data(), int32_t(p.size()), back.data(), int32_t(row.size())), int32_t(row.size()));
    back.pop_back();
    EXPECT_EQ(back, row);
  }
}

void Fill(TIEBitmap& B, uint32_t Seed) {
  TestRng rng(Seed);
  for (int y = 0; y < B.Height(); y++) {
    auto* p = static_cast<uint8_t*>(B.Scanline(y));
    for (int i = 0; i < B.RowLen(); i++) p[i] = (i % 5 < 3) ? uint8_t(y * 16 + i / 5) : rng.Byte();
  }
  if (B.PixelFormat() == ie8p)
    for (int i = 0; i < 256; i++) B.SetPaletteEntry(i, TIEColorTripleRec{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
}

// The bytes of a bitmap's pixels (whole rows: widths here are multiples of 8).
std::vector<uint8_t> Pixels(TIEBitmap& B) {
  std::vector<uint8_t> out;
  const int n = IEBitmapRowLen(B.Width(), B.BitCount(), 8);
  for (int y = 0; y < B.Height(); y++) {
    const auto r = Row(B, y, n);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

std::string Write(TIEBitmap& Merged, TList& Layers, TIOParamsVals* Params = nullptr, bool* Aborting = nullptr) {
  TMemoryStream ms;
  TIOParamsVals own(nullptr);
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = Aborting ? Aborting : &aborting;
  IEWritePSDStream(&ms, Params ? *Params : own, p, &Merged, &Layers);
  EXPECT_FALSE(*p.Aborting);
  return std::string(static_cast<const char*>(ms.Memory()), size_t(ms.Size()));
}

const TIEPixelFormat kWritable[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK, ieRGB48, ieCIELab};

TEST(PsdWriter, EveryPixelFormatRoundTripsWithAndWithoutLayers) {
  for (TIEPixelFormat f : kWritable) {
    for (bool withLayers : {false, true}) {
      SCOPED_TRACE(std::string("format ") + std::to_string(int(f)) + (withLayers ? " with layers" : ""));
      TIEBitmap merged(40, 5, f);
      Fill(merged, 1);
      TLayers layers;
      if (withLayers) {
        auto* a = new TIELayer(nullptr, false, nullptr);
        a->Bitmap->Allocate(16, 3, f);
        Fill(*a->Bitmap, 2);
        if (f != ie1g && f != ie8p) Fill(*a->Bitmap->AlphaChannel(), 3);
        a->PosX = 3, a->PosY = 1, a->Transparency = 99, a->Name = "alpha";
        auto* m = new TIELayer(nullptr, false, nullptr);
        m->Bitmap->Allocate(8, 2, ie8g);
        Fill(*m->Bitmap, 4);
        m->IsMask = true, m->PosX = 4, m->PosY = 2;
        auto* h = new TIELayer(nullptr, false, nullptr);
        h->Bitmap->Allocate(24, 4, f);
        Fill(*h->Bitmap, 5);
        h->Visible = false, h->Name = "hidden";
        layers.List.Add(a), layers.List.Add(m), layers.List.Add(h);
      }
      const std::string doc = Write(merged, layers.List);
      {
        TRead r;
        r.Params.NativePixelFormat = true;
        ReadBytes(r, doc, false);
        ASSERT_FALSE(r.Aborting);
        ASSERT_EQ(r.Bitmap.PixelFormat(), f);
        EXPECT_EQ(Pixels(r.Bitmap), Pixels(merged));
        if (f == ie8p) { EXPECT_EQ(int(r.Bitmap.GetPaletteEntry(200).rgbtGreen), uint8_t(600)); }
      }
      if (!withLayers) continue;
      TRead r;
      r.Params.NativePixelFormat = true;
      ReadBytes(r, doc, true);
      ASSERT_FALSE(r.Aborting);
      ASSERT_EQ(r.Layers.Count(), 3);
      for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        TIELayer* in = layers.At(i);
        TIELayer* out = r.Layers.At(i);
        EXPECT_EQ(out->IsMask, in->IsMask);
        EXPECT_EQ(out->PosX, in->PosX);
        EXPECT_EQ(out->PosY, in->PosY);
        EXPECT_EQ(Pixels(*out->Bitmap), Pixels(*in->Bitmap));
        if (in->IsMask) continue;
        EXPECT_EQ(out->Visible, in->Visible);
        EXPECT_EQ(out->Transparency, in->Transparency);
        EXPECT_EQ(out->Name, in->Name);
        ASSERT_EQ(out->Bitmap->HasAlphaChannel(), in->Bitmap->HasAlphaChannel());
        if (in->Bitmap->HasAlphaChannel()) {
          EXPECT_EQ(Pixels(*out->Bitmap->AlphaChannel()), Pixels(*in->Bitmap->AlphaChannel()));
        }
      }
    }
  }
}

// The merged image as Pillow opens it. The corpus helper's Pillow peer
// seeks to frame 0 first, which Pillow refuses for a document with layers,
// and every document of our writer has at least one.
std::optional<vtest::RgbaImage> PillowMerged(const std::string& Path, std::string* Why) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "w, h = im.size\n"
      "sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA\\nENDHDR\\n' % (w, h))\n"
      "sys.stdout.buffer.write(im.tobytes())\n";
  const auto res = vtest::RunCommand("/usr/bin/python3 -c " + vtest::ShellQuote(script) + " " + vtest::ShellQuote(Path));
  if (!res.Ok()) {
    *Why = res.Stderr;
    return std::nullopt;
  }
  return vtest::ParseNetpbm(res.Stdout);
}

// Our documents read back in ImageMagick and Pillow: the merged image of the
// formats whose colours need no colour management equals ours exactly; the
// others must at least open.
TEST(PsdWriter, PeersReadOurDocuments) {
  for (TIEPixelFormat f : kWritable) {
    // No layers; an offset layer with transparency and a hidden one; the
    // same with a layer mask.
    for (int variant : {0, 1, 2}) {
      const bool withLayers = variant > 0;
      SCOPED_TRACE(std::string("format ") + std::to_string(int(f)) + " variant " + std::to_string(variant));
      TIEBitmap merged(40, 6, f);
      Fill(merged, 7);
      TLayers layers;
      if (withLayers) {
        auto* a = new TIELayer(nullptr, false, nullptr);
        a->Bitmap->Allocate(16, 3, f);
        Fill(*a->Bitmap, 2);
        if (f != ie1g && f != ie8p) Fill(*a->Bitmap->AlphaChannel(), 3);
        a->PosX = 3, a->PosY = 1, a->Name = "a";
        auto* m = new TIELayer(nullptr, false, nullptr);
        m->Bitmap->Allocate(8, 2, ie8g);
        Fill(*m->Bitmap, 4);
        m->IsMask = true;
        auto* h = new TIELayer(nullptr, false, nullptr);
        h->Bitmap->Allocate(24, 4, f);
        Fill(*h->Bitmap, 5);
        h->Visible = false;
        layers.List.Add(a);
        if (variant == 2) layers.List.Add(m);
        else delete m;
        layers.List.Add(h);
      }
      const std::string doc = Write(merged, layers.List);
      const std::string path = ImagelibTestTempDir() + "/psd_peer.psd";
      struct TRemove {
        std::string Path;
        ~TRemove() { std::remove(Path.c_str()); }
      } remove{path};
      {
        std::FILE* fp = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(fp);
        std::fwrite(doc.data(), 1, doc.size(), fp);
        std::fclose(fp);
      }
      TRead ours;
      ReadBytes(ours, doc);
      const vtest::RgbaImage expect = IEBitmapToRgba(ours.Bitmap);
      const bool exact = f == ie1g || f == ie8p || f == ie8g || f == ie24RGB;
      for (const char* peer : {"imagemagick", "pillow"}) {
        SCOPED_TRACE(peer);
        std::string why;
        const auto got = std::string(peer) == "pillow" ? PillowMerged(path, &why) : vtest::PeerDecode(peer, path, &why);
        // Pillow reads neither 16-bit nor Lab documents, nor the layers of
        // bitmap-mode and indexed ones (as with the corpus file rgba.psd);
        // this ImageMagick reads no indexed document (not
        // even one it wrote itself).
        const bool pillowCannot =
            std::string(peer) == "pillow" && (f == ie16g || f == ieRGB48 || f == ieCIELab || f == ie1g || f == ie8p);
        const bool magickCannot = std::string(peer) == "imagemagick" && f == ie8p;
        // Nor does this Pillow open our documents with several layers (it
        // refuses layer masks, grey layers with transparency, and our
        // transparent RGB layers): it reads the one-layer documents.
        if (std::string(peer) == "pillow" && variant > 0) continue;
        if (pillowCannot || magickCannot) continue;
        ASSERT_TRUE(got.has_value()) << why;
        EXPECT_EQ(got->Width, 40);
        EXPECT_EQ(got->Height, 6);
        if (exact) { EXPECT_TRUE(got->Pixels == expect.Pixels); }
      }
    }
  }
}

TEST(PsdWriter, CallersLayersAreLeftAlone) {
  TIEBitmap merged(30, 20, ie24RGB);
  Fill(merged, 1);
  TLayers layers;
  auto* grey = new TIELayer(nullptr, false, nullptr);
  grey->Bitmap->Allocate(100, 100, ie8g);
  Fill(*grey->Bitmap, 2);
  grey->Width = 50, grey->Height = 50, grey->PosY = 3;  // shown at half size
  auto* mask = new TIELayer(nullptr, false, nullptr);
  mask->Bitmap->Allocate(16, 8, ie24RGB);  // a mask not in ie8g
  Fill(*mask->Bitmap, 3);
  mask->IsMask = true;
  layers.List.Add(grey), layers.List.Add(mask);
  const std::vector<uint8_t> greyBefore = Pixels(*grey->Bitmap), maskBefore = Pixels(*mask->Bitmap);
  const std::string doc = Write(merged, layers.List);
  EXPECT_EQ(grey->Bitmap->PixelFormat(), ie8g);
  EXPECT_EQ(grey->Bitmap->Width(), 100);
  EXPECT_EQ(Pixels(*grey->Bitmap), greyBefore);
  EXPECT_EQ(mask->Bitmap->PixelFormat(), ie24RGB);
  EXPECT_EQ(Pixels(*mask->Bitmap), maskBefore);
  EXPECT_EQ(layers.Count(), 2);
  TRead r;
  ReadBytes(r, doc, true);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Layers.Count(), 2);
  EXPECT_EQ(r.Layers.At(0)->Bitmap->Width(), 50);
  EXPECT_EQ(r.Layers.At(0)->Bitmap->Height(), 50);
  EXPECT_EQ(r.Layers.At(0)->PosY, 3);
  EXPECT_EQ(r.Layers.At(1)->Bitmap->Width(), 16);
}

TEST(PsdWriter, EmptyLayerListWritesTheMergedImageAsOneLayer) {
  TIEBitmap merged(8, 2, ie24RGB);
  Fill(merged, 1);
  merged.AlphaChannel()->Fill(0);
  TLayers layers;
  const std::string doc = Write(merged, layers.List);
  EXPECT_EQ(layers.Count(), 0);
  TRead r;
  ReadBytes(r, doc, true);
  ASSERT_EQ(r.Layers.Count(), 1);
  TIELayer* l = r.Layers.At(0);
  EXPECT_EQ(l->PosX, 0);
  EXPECT_EQ(l->Transparency, 255);
  EXPECT_TRUE(l->Visible);
  EXPECT_EQ(l->Name, "");
  EXPECT_EQ(Pixels(*l->Bitmap), Pixels(merged));
  ASSERT_TRUE(l->Bitmap->HasAlphaChannel());
  EXPECT_EQ(l->Bitmap->GetAlpha(3, 1), 0);
}

TEST(PsdWriter, SixteenBitAlphaSpreadsEachByte) {
  TIEBitmap merged(1, 1, ie16g);
  merged.AlphaChannel()->Fill(255);
  TLayers layers;
  const std::string doc = Write(merged, layers.List);
  // The alpha channel of the one layer: PackBits, one count, a literal of
  // the two bytes of 65535.
  EXPECT_NE(doc.find(BE16(1) + BE16(3) + Bytes({1, 0xFF, 0xFF})), std::string::npos);
}

TEST(PsdWriter, NamesResourcesAndNoTransparentIndex) {
  TIEBitmap merged(8, 1, ie8p);
  Fill(merged, 1);
  static_cast<uint8_t*>(merged.Scanline(0))[2] = 255;
  TIOParamsVals params(nullptr);
  params.DpiX = 72, params.DpiY = 144;
  params.XMPPacket = "<xmp/>";
  const char iptc[] = "caption";
  params.IPTCList->AddItem(2, 120, iptc, 7);
  params.EXIFThumbnail = std::make_unique<TIEBitmap>(6, 4, ie24RGB);
  Fill(*params.EXIFThumbnail, 9);
  TLayers layers;
  auto* l = new TIELayer(nullptr, false, nullptr);
  l->Bitmap->Allocate(8, 1, ie8p);
  l->Name = std::string(300, 'n');
  layers.List.Add(l);
  const std::string doc = Write(merged, layers.List, &params);
  TRead r;
  r.Params.NativePixelFormat = true;
  ReadBytes(r, doc, true);
  ASSERT_FALSE(r.Aborting);
  ASSERT_EQ(r.Layers.Count(), 1);
  EXPECT_EQ(r.Layers.At(0)->Name, std::string(255, 'n'));
  EXPECT_EQ(r.Params.DpiX, 72);
  EXPECT_EQ(r.Params.DpiY, 144);
  EXPECT_EQ(r.Params.XMPPacket, std::string("<xmp/>") + '\0');
  // The caption, after the record version the block starts with.
  ASSERT_EQ(r.Params.IPTCList->Count(), 2);
  EXPECT_EQ(r.Params.IPTCList->GetDataSet(1), 120);
  ASSERT_TRUE(r.Params.EXIFThumbnail);
  EXPECT_EQ(r.Params.EXIFThumbnail->Width(), 6);
  // Palette index 255 stays opaque: no transparent index is stored.
  TRead m;
  m.Params.NativePixelFormat = true;
  ReadBytes(m, doc);
  EXPECT_FALSE(m.Bitmap.HasAlphaChannel());
}

TEST(PsdWriter, FailuresSetTheFlag) {
  for (TIEPixelFormat f : {ieNone, ie32f}) {
    TIEBitmap merged;
    if (f != ieNone) merged.Allocate(2, 2, f);
    TMemoryStream ms;
    bool aborting = false;
    TIEProgressRec p;
    p.Aborting = &aborting;
    TIOParamsVals params(nullptr);
    TList layers;
    IEWritePSDStream(&ms, params, p, &merged, &layers);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(ms.Size(), 0);
  }
  TIEBitmap merged(64, 16, ie24RGB);
  Fill(merged, 1);
  TLayers layers;
  const int64_t full = int64_t(Write(merged, layers.List).size());
  for (int64_t limit : {int64_t(10), int64_t(100), full / 2, full - 1}) {
    SCOPED_TRACE(limit);
    TLimitedStream ls(limit);
    bool aborting = false;
    TIEProgressRec p;
    p.Aborting = &aborting;
    TIOParamsVals params(nullptr);
    IEWritePSDStream(&ls, params, p, &merged, &layers.List);
    EXPECT_TRUE(aborting);
  }
}

// ---------------------------------------------------------------------------
// The component

TEST(PsdComponent, StreamSaveAndLoadKeepTheOneLayersTransparency) {
  TIEBitmap picture(12, 7, ie24RGB);
  Fill(picture, 1);
  Fill(*picture.AlphaChannel(), 2);
  TMemoryStream ms;
  TPictorIO w(nullptr);
  w.SetAttachedIEBitmap(&picture);
  w.SaveToStreamPSD(&ms);
  ASSERT_FALSE(w.Aborting);
  ms.SetPosition(0);
  TIEBitmap back;
  TPictorIO r(nullptr);
  r.SetAttachedIEBitmap(&back);
  int finished = 0;
  r.OnFinishWork = [&](TObject*) { finished++; };
  r.LoadFromStream(&ms);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(r.Params()->FileType, iefPSD);
  EXPECT_EQ(Pixels(back), Pixels(picture));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(Pixels(*back.AlphaChannel()), Pixels(*picture.AlphaChannel()));
  // The parameters alone.
  ms.SetPosition(0);
  r.ParamsFromStream(&ms);
  EXPECT_EQ(r.Params()->FileType, iefPSD);
  EXPECT_EQ(r.Params()->Width, 12);
  EXPECT_EQ(r.Params()->SamplesPerPixel, 3);
}

TEST(PsdComponent, OneOffsetLayerMovesItsTransparency) {
  TLayerSpec a{1, 1, 2, 3, RgbChannels(1, 2, 3), 255, 0, 0, "", "", ""};
  a.Channels.push_back({-1, BE16(0) + Bytes({50, 60})});
  const std::string doc = TDoc{Header(3, 2, 4, 8, 3), "", "", LayerSection({a}), RawPlanes(std::string(24, '\x11'))}.Bytes();
  TIEMemStream s(doc.data(), int32_t(doc.size()));
  TIEBitmap back;
  TPictorIO r(nullptr);
  r.SetAttachedIEBitmap(&back);
  r.LoadFromStreamPSD(&s);
  ASSERT_FALSE(r.Aborting);
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(Row(*back.AlphaChannel(), 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Row(*back.AlphaChannel(), 1, 4), (std::vector<uint8_t>{0, 50, 60, 0}));
}

// Layers into a view and out of it.
class PsdView : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
    view = MakeView();
    io = new TPictorIO(form);
    io->SetAttachedPictor(view);
    io->OnFinishWork = [this](TObject*) { finished++; };
    io->Params()->PSDLoadLayers = true;
  }
  TPictorView* MakeView() {
    auto* v = new TPictorView(form);
    v->SetBounds(0, 0, 200, 150);
    v->SetParent(form);
    v->SetBackground(TColor(0x00FF00));
    return v;
  }
  // A new current layer of W x H with pixels from Seed at (X, Y).
  TIELayer* AddLayer(int W, int H, uint32_t Seed, int X, int Y) {
    TIELayer* L = view->GetLayer(view->LayersAdd());
    L->Bitmap->Allocate(W, H, ie24RGB);
    Fill(*L->Bitmap, Seed);
    L->PosX = X, L->PosY = Y;
    return L;
  }
  void Load(const std::string& Doc) {
    TIEMemStream s(Doc.data(), int32_t(Doc.size()));
    io->LoadFromStreamPSD(&s);
  }
  TForm* form = nullptr;
  TPictorView* view = nullptr;
  TPictorIO* io = nullptr;
  int finished = 0;
};

// Every layered corpus document fills the view with its layers (masks as
// mask layers after theirs) as ImageMagick sees them; a document whose first
// layer is not at the origin gets a transparent background of its size in
// front (no corpus document has one: the fixture below shows it). One view
// takes the documents in turn: each load replaces the layers.
TEST_F(PsdView, CorpusDocumentsFillTheViewsLayers) {
  VELMORA_REQUIRE_CORPUS(suite, "psd");
  VELMORA_REQUIRE_PROGRAMS("convert-im6.q16");
  int layered = 0;
  TFileResults results;
  for (const auto& e : suite->Select("good")) {
    // Its layer channels are zip-compressed, which the reader passes over.
    if (e.RelPath == "pillow/rgba.psd") continue;
    results.Checked++;
    // What is wrong with this document's load; empty when nothing is.
    std::string wrong;
    auto check = [&](bool Good, const std::string& What) {
      if (!Good) wrong += (wrong.empty() ? "" : "; ") + What;
      return Good;
    };
    [&] {
      const std::vector<std::string> frames = ImageMagickLayerFrames(e.FullPath);
      TRead r;
      ReadFile(r, e.FullPath);
      const int before = finished;
      io->LoadFromFilePSD(e.FullPath);
      if (!check(!io->Aborting, "refused")) return;
      check(finished == before + 1, "the load did not finish once");
      check(io->Params()->FileType == iefPSD, "file type not PSD");
      if (r.Layers.Count() == 0) {
        check(view->GetLayersCount() == 1, "layers in a document without layers");
        check(view->GetLayer(0)->Bitmap->Width() == r.Params.Width, "background width");
        return;
      }
      layered++;
      const TIELayer* first = r.Layers.At(0);
      const int back = first->PosX != 0 || first->PosY != 0 ? 1 : 0;
      if (!check(view->GetLayersCount() == back + r.Layers.Count(), "number of layers")) return;
      if (back) {
        TIELayer* b = view->GetLayer(0);
        check(b->Locked && b->PosX == 0, "background not locked at the origin");
        check(b->Bitmap->Width() == io->Params()->Width && b->Bitmap->Height() == io->Params()->Height,
              "background size");
        if (check(b->Bitmap->HasAlphaChannel(), "background without alpha")) {
          const std::vector<uint8_t> alpha = Pixels(*b->Bitmap->AlphaChannel());
          check(std::count(alpha.begin(), alpha.end(), 0) == std::ptrdiff_t(alpha.size()), "background not clear");
        }
      }
      const std::vector<std::string> ours =
          LayerFrames(back, view->GetLayersCount(), [&](int32_t i) { return view->GetLayer(i); });
      check(ours == frames, "layers " + Joined(ours) + ", ImageMagick's " + Joined(frames));
      for (int32_t i = 0; i < r.Layers.Count(); i++) {
        TIELayer* v = view->GetLayer(back + i);
        const std::string n = "layer " + std::to_string(i) + ": ";
        check(v->IsMask == r.Layers.At(i)->IsMask, n + "mask flag");
        check(v->Transparency == r.Layers.At(i)->Transparency, n + "transparency");
        check(Pixels(*v->Bitmap) == Pixels(*r.Layers.At(i)->Bitmap), n + "pixels");
      }
    }();
    if (!wrong.empty()) results.Fail(e.RelPath, wrong);
  }
  results.Report("to fill the view's layers");
  EXPECT_GT(layered, 0);
}

// A document of three layers: "first" at the origin, half transparent, with
// a mask; "second", hidden, at (1, 1); the resolution 300 x 150 dpi.
std::string ThreeLayerDocument(int FirstTop = 0, int FirstLeft = 0) {
  TLayerSpec a{FirstTop, FirstLeft, FirstTop + 1, FirstLeft + 2, RgbChannels(10, 20, 30), 128, 0, 0, "first", "", ""};
  a.Channels.push_back({-1, BE16(0) + Bytes({9, 8})});
  a.Channels.push_back({-2, BE16(0) + Bytes({100, 101, 102})});
  a.MaskData = MaskData(0, 0, 1, 3);
  TLayerSpec b{1, 1, 2, 3, RgbChannels(40, 50, 60), 255, 0, 2, "second", "", ""};
  const std::string res = BE32(300 << 16) + BE16(1) + BE16(1) + BE32(150 << 16) + BE16(1) + BE16(1);
  return TDoc{Header(3, 2, 4, 8, 3), "", Resource(1005, res), LayerSection({a, b}), RawPlanes(std::string(24, '\x11'))}
      .Bytes();
}

TEST_F(PsdView, LoadReplacesOrAddsTheViewsLayers) {
  AddLayer(8, 8, 1, 0, 0);
  AddLayer(8, 8, 2, 3, 3);
  view->SetDpi(72, 72);
  Load(ThreeLayerDocument());
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(view->GetLayersCount(), 3);
  TIELayer* a = view->GetLayer(0);
  EXPECT_EQ(a->Name, "first");
  EXPECT_EQ(a->Transparency, 128);
  EXPECT_TRUE(a->Visible);
  EXPECT_EQ(a->Bitmap->Width(), 2);
  EXPECT_EQ(Row(*a->Bitmap, 0, 6), (std::vector<uint8_t>{30, 20, 10, 30, 20, 10}));
  EXPECT_EQ(Row(*a->Bitmap->AlphaChannel(), 0, 2), (std::vector<uint8_t>{9, 8}));
  TIELayer* m = view->GetLayer(1);
  EXPECT_TRUE(m->IsMask);
  EXPECT_EQ(Row(*m->Bitmap, 0, 3), (std::vector<uint8_t>{100, 101, 102}));
  TIELayer* b = view->GetLayer(2);
  EXPECT_EQ(b->Name, "second");
  EXPECT_FALSE(b->Visible);
  EXPECT_EQ(b->PosX, 1);
  EXPECT_EQ(b->PosY, 1);
  EXPECT_EQ(Row(*b->Bitmap, 0, 6), (std::vector<uint8_t>{60, 50, 40, 60, 50, 40}));
  // The document's resolution, not the view's, also after the layers were
  // switched.
  EXPECT_EQ(io->Params()->DpiX, 300);
  EXPECT_EQ(io->Params()->DpiY, 150);
  EXPECT_EQ(view->DpiX(), 300);
  EXPECT_EQ(view->DpiY(), 150);

  // Added after the layers there are, which stay as they were.
  io->Params()->PSDReplaceLayers = false;
  const std::vector<uint8_t> bBefore = Pixels(*b->Bitmap);
  Load(ThreeLayerDocument());
  ASSERT_FALSE(io->Aborting);
  ASSERT_EQ(view->GetLayersCount(), 6);
  EXPECT_EQ(view->GetLayer(0)->Name, "first");
  EXPECT_EQ(Pixels(*view->GetLayer(2)->Bitmap), bBefore);
  EXPECT_EQ(view->GetLayer(3)->Name, "first");
  EXPECT_TRUE(view->GetLayer(4)->IsMask);
  EXPECT_EQ(view->GetLayer(5)->Name, "second");
}

TEST_F(PsdView, OffsetFirstLayerGetsATransparentBackground) {
  const std::pair<int, int> offsets[] = {{1, 0}, {0, 2}};  // top, left
  for (const auto& [top, left] : offsets)
    for (const bool replace : {true, false}) {
      SCOPED_TRACE(testing::Message() << top << "," << left << " replace " << replace);
      io->Params()->PSDReplaceLayers = replace;
      view->LayersClear();
      const int base = replace ? 0 : 1;
      Load(ThreeLayerDocument(top, left));
      ASSERT_FALSE(io->Aborting);
      ASSERT_EQ(view->GetLayersCount(), base + 4);
      TIELayer* back = view->GetLayer(base);
      EXPECT_TRUE(back->Locked);
      EXPECT_TRUE(back->Visible);
      EXPECT_EQ(back->Name, "");
      EXPECT_EQ(back->Transparency, 255);
      EXPECT_EQ(back->PosX, 0);
      EXPECT_EQ(back->PosY, 0);
      EXPECT_EQ(back->Bitmap->PixelFormat(), ie24RGB);
      EXPECT_EQ(back->Bitmap->Width(), 4);
      EXPECT_EQ(back->Bitmap->Height(), 2);
      ASSERT_TRUE(back->Bitmap->HasAlphaChannel());
      EXPECT_EQ(Pixels(*back->Bitmap->AlphaChannel()), std::vector<uint8_t>(8, 0));
      TIELayer* a = view->GetLayer(base + 1);
      EXPECT_EQ(a->Name, "first");
      EXPECT_EQ(a->PosX, left);
      EXPECT_EQ(a->PosY, top);
      EXPECT_FALSE(a->Locked);
    }
}

// With AutoAdjustDPI the layers keep their sizes and the document its
// resolution: adjusting would stretch the current layer alone. The merged
// image of a document without layers is still adjusted.
TEST_F(PsdView, LayersAreNotAdjustedToTheResolution) {
  io->AutoAdjustDPI = true;
  Load(ThreeLayerDocument());
  ASSERT_FALSE(io->Aborting);
  ASSERT_EQ(view->GetLayersCount(), 3);
  EXPECT_EQ(view->GetLayer(2)->Bitmap->Width(), 2);
  EXPECT_EQ(view->GetLayer(2)->Bitmap->Height(), 1);
  EXPECT_EQ(io->Params()->DpiX, 300);
  EXPECT_EQ(io->Params()->DpiY, 150);
  const std::string res = BE32(300 << 16) + BE16(1) + BE16(1) + BE32(150 << 16) + BE16(1) + BE16(1);
  Load(TDoc{Header(3, 2, 4, 8, 3), "", Resource(1005, res), "", RawPlanes(std::string(24, '\x11'))}.Bytes());
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(view->GetLayersCount(), 1);
  EXPECT_EQ(view->GetIEBitmap()->Width(), 4);
  EXPECT_EQ(view->GetIEBitmap()->Height(), 4);
}

// Without the layers asked for, a view gets the merged image as before.
TEST_F(PsdView, WithoutLoadLayersTheMergedImageGoesIntoTheView) {
  AddLayer(8, 8, 1, 0, 0);
  io->Params()->PSDLoadLayers = false;
  Load(ThreeLayerDocument());
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(view->GetLayersCount(), 2);
  EXPECT_EQ(view->GetIEBitmap()->Width(), 4);
  EXPECT_EQ(Row(*view->GetIEBitmap(), 0, 3), (std::vector<uint8_t>{0x11, 0x11, 0x11}));
}

// A view of four layers (a grey picture, a placed half-transparent layer with
// its own transparency, a mask over it, a hidden layer) saved to a stream and
// a file reads back with the same layers; the merged image is the flattened
// picture in layer 0's pixel format, and the view's layers stay as they were.
TEST_F(PsdView, ViewLayersSaveAndReadBack) {
  TIEBitmap* base = view->GetLayer(0)->Bitmap;
  base->Allocate(24, 16, ie8g);
  Fill(*base, 5);
  TIELayer* top = AddLayer(8, 4, 6, 3, 2);
  top->Transparency = 100;
  top->Name = "top";
  Fill(*top->Bitmap->AlphaChannel(), 7);
  TIELayer* mask = AddLayer(8, 4, 8, 3, 2);
  mask->Bitmap->SetPixelFormat(ie8g);
  mask->IsMask = true;
  mask->Visible = false;
  TIELayer* hidden = AddLayer(16, 2, 9, 1, 9);
  hidden->Visible = false;
  hidden->Name = "hidden";
  std::vector<std::vector<uint8_t>> before;
  for (int32_t i = 0; i < view->GetLayersCount(); i++) before.push_back(Pixels(*view->GetLayer(i)->Bitmap));
  TIEBitmap flat;
  flat.MinFileSize = INT64_MAX;
  view->LayersDrawTo(&flat);
  flat.SetPixelFormat(ie8g);

  TMemoryStream out;
  io->SaveToStreamPSD(&out);
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(finished, 1);
  const std::string path = ImagelibTestTempDir() + "/psd_view_layers.psd";
  io->SaveToFilePSD(path);
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(io->Params()->FileType, iefPSD);
  EXPECT_EQ(io->Params()->FileName, path);
  const std::vector<uint8_t> file = vtest::ReadFileBytes(path);
  const std::string doc(static_cast<const char*>(out.Memory()), size_t(out.Size()));
  EXPECT_EQ(std::string(file.begin(), file.end()), doc);
  for (int32_t i = 0; i < view->GetLayersCount(); i++) EXPECT_EQ(Pixels(*view->GetLayer(i)->Bitmap), before[size_t(i)]);
  EXPECT_EQ(view->GetLayer(0)->Bitmap->PixelFormat(), ie8g);

  TRead merged;
  merged.Params.NativePixelFormat = true;
  ReadBytes(merged, doc);
  ASSERT_FALSE(merged.Aborting);
  EXPECT_EQ(merged.Params.SamplesPerPixel, 1);
  ASSERT_EQ(merged.Bitmap.PixelFormat(), ie8g);
  EXPECT_EQ(Pixels(merged.Bitmap), Pixels(flat));

  TRead layers;
  layers.Params.NativePixelFormat = true;
  ReadBytes(layers, doc, true);
  ASSERT_FALSE(layers.Aborting);
  ASSERT_EQ(layers.Layers.Count(), 4);
  for (int32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    TIELayer* want = view->GetLayer(i);
    TIELayer* got = layers.Layers.At(i);
    EXPECT_EQ(got->PosX, want->PosX);
    EXPECT_EQ(got->PosY, want->PosY);
    EXPECT_EQ(got->Bitmap->Width(), want->Bitmap->Width());
    EXPECT_EQ(got->Bitmap->Height(), want->Bitmap->Height());
    EXPECT_EQ(got->Visible, want->Visible);
    EXPECT_EQ(got->IsMask, want->IsMask);
    EXPECT_EQ(got->Name, want->Name);
    if (!want->IsMask) { EXPECT_EQ(got->Transparency, want->Transparency); }
  }
  // The grey document's colour layer comes back grey.
  EXPECT_EQ(Pixels(*layers.Layers.At(0)->Bitmap), before[0]);
  EXPECT_EQ(Pixels(*layers.Layers.At(2)->Bitmap), before[2]);
  ASSERT_TRUE(layers.Layers.At(1)->Bitmap->HasAlphaChannel());
  EXPECT_EQ(Pixels(*layers.Layers.At(1)->Bitmap->AlphaChannel()), Pixels(*top->Bitmap->AlphaChannel()));

  // Loaded into another view: the same layers again.
  TPictorView* other = MakeView();
  io->SetAttachedPictor(other);
  io->LoadFromFilePSD(path);
  ASSERT_FALSE(io->Aborting);
  ASSERT_EQ(other->GetLayersCount(), 4);
  EXPECT_EQ(LayerFrames(0, 4, [&](int32_t i) { return other->GetLayer(i); }),
            LayerFrames(0, 4, [&](int32_t i) { return view->GetLayer(i); }));
  std::remove(path.c_str());
}

// Saving without a view writes the work bitmap alone, as before.
TEST_F(PsdView, SaveWithoutAViewWritesTheWorkBitmap) {
  TIEBitmap picture(6, 3, ie24RGB);
  Fill(picture, 3);
  io->SetAttachedIEBitmap(&picture);
  TMemoryStream out;
  io->SaveToStreamPSD(&out);
  ASSERT_FALSE(io->Aborting);
  TRead r;
  ReadBytes(r, std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())));
  EXPECT_EQ(Pixels(r.Bitmap), Pixels(picture));
}

}  // namespace psd_test_cpp

// ---------------------------------------------------------------------------
// Documents of the colour modes and depths public files hold, against
// ImageMagick's sRGB picture.

namespace psd_test_cpp {

// Raw merged planes of Channels channels, W x H, at Depth bits: ramps with
// a little noise. Channel Alpha (when 0 or more) holds alpha, and the
// colour channels before it are blended with white by it, as Photoshop
// stores the merged picture of a document with transparency.
std::string RampPlanes(int Channels, int W, int H, int Depth, int Alpha = -1, int Colours = 3) {
  auto value = [&](int x, int y, int c) {
    const int v = (x * 255 / std::max(1, W - 1) + y * 97 / std::max(1, H - 1) + c * 71) % 256;
    return v ^ ((x * 7 + y * 3 + c) & 1);
  };
  std::string b;
  for (int c = 0; c < Channels; c++)
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        int v = value(x, y, c);
        if (Alpha >= 0 && c < Colours) {
          const int a = value(x, y, Alpha);
          v = (v * a + 255 * (255 - a) + 127) / 255;
        }
        b += char(v);
        if (Depth == 16) b += char((x * 37 + y * 11 + c) & 255);
      }
  return RawPlanes(b);
}

}  // namespace psd_test_cpp

// Each colour mode and depth against ImageMagick's sRGB picture. CMYK is
// matched; where the reader's rule is the difference, the rule is checked
// on the bytes written and the peer on what the rule leaves alike.
TEST(PsdPeerCases, ColourModesAndDepths) {
  using namespace psd_test_cpp;
  if (!vtest::HaveProgram("convert-im6.q16")) GTEST_SKIP() << "no ImageMagick";
  const int W = 23, H = 9;
  // Byte (high byte at 16 bits) of channel c at (x, y) in the raw planes.
  auto sample = [&](const std::string& Planes, int Depth, int c, int x, int y) {
    const size_t at = 2 + (size_t(c) * H * W + size_t(y) * W + size_t(x)) * size_t(Depth / 8);
    return uint8_t(Planes[at]);
  };
  struct TCheck {
    const vtest::RgbaImage& Ours;
    const vtest::RgbaImage& Peer;
    const std::string& Planes;
    int Depth;
  };
  // Colours equal to the peer's within Tolerance.
  auto colours = [](int Tolerance) {
    return [Tolerance](const TCheck& C) {
      int worst = 0;
      for (size_t i = 0; i < C.Ours.Pixels.size(); i++)
        if (i % 4 != 3) worst = std::max(worst, std::abs(C.Ours.Pixels[i] - C.Peer.Pixels[i]));
      EXPECT_LE(worst, Tolerance);
    };
  };
  // A document without a layer section does not mark its extra channel as
  // transparency: like ImageMagick we show the picture opaque.
  auto opaque = [&](int Tolerance) {
    return [&, Tolerance](const TCheck& C) {
      colours(Tolerance)(C);
      for (size_t i = 3; i < C.Ours.Pixels.size(); i += 4) {
        ASSERT_EQ(C.Ours.Pixels[i], 255);
        ASSERT_EQ(C.Peer.Pixels[i], 255);
      }
    };
  };
  // A marked document: the first channel past the colours is the alpha
  // channel; the colours are the stored ones (ImageMagick divides them by
  // the alpha, so it is held to the opaque pixels).
  auto alphaFrom = [&](int Channel) {
    return [&, Channel](const TCheck& C) {
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          ASSERT_EQ(C.Ours.Pixel(x, y)[3], sample(C.Planes, C.Depth, Channel, x, y));
          EXPECT_EQ(C.Peer.Pixel(x, y)[3], C.Ours.Pixel(x, y)[3]);
          if (C.Ours.Pixel(x, y)[3] == 255) {
            for (int c = 0; c < 3; c++) EXPECT_LE(std::abs(C.Ours.Pixel(x, y)[c] - C.Peer.Pixel(x, y)[c]), 1);
          }
        }
    };
  };
  // 16-bit samples: their high bytes, where ImageMagick rounds.
  auto highBytes = [&](int Mode) {
    return [&, Mode](const TCheck& C) {
      colours(Mode == 4 ? 2 : 1)(C);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          uint8_t v[4];
          for (int c = 0; c < (Mode == 4 ? 4 : 3); c++) v[c] = sample(C.Planes, 16, Mode == 1 ? 0 : c, x, y);
          const TIEColorTripleRec want = Mode == 4 ? IEConvertCMYKToRGB(uint32_t(v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24))
                                                   : TIEColorTripleRec{v[2], v[1], v[0]};
          ASSERT_EQ(C.Ours.Pixel(x, y)[0], want.rgbtRed);
          ASSERT_EQ(C.Ours.Pixel(x, y)[1], want.rgbtGreen);
          ASSERT_EQ(C.Ours.Pixel(x, y)[2], want.rgbtBlue);
        }
    };
  };
  // CIE L*a*b*: the library's conversion (white point D65) of L and of a and
  // b less 128. ImageMagick takes L*a*b* relative to D50, which moves
  // saturated colours; nearly neutral pixels must agree.
  auto lab = [&](const TCheck& C) {
    int neutral = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        const uint8_t l = sample(C.Planes, C.Depth, 0, x, y), a = uint8_t(sample(C.Planes, C.Depth, 1, x, y) - 128),
                      b = uint8_t(sample(C.Planes, C.Depth, 2, x, y) - 128);
        const TIEColorTripleRec want = IECIELab2RGB(uint32_t(l | a << 8 | b << 16));
        ASSERT_EQ(C.Ours.Pixel(x, y)[0], want.rgbtRed);
        ASSERT_EQ(C.Ours.Pixel(x, y)[1], want.rgbtGreen);
        ASSERT_EQ(C.Ours.Pixel(x, y)[2], want.rgbtBlue);
        if (std::abs(int8_t(a)) <= 6 && std::abs(int8_t(b)) <= 6) {
          neutral++;
          for (int c = 0; c < 3; c++) EXPECT_LE(std::abs(C.Ours.Pixel(x, y)[c] - C.Peer.Pixel(x, y)[c]), 4);
        }
      }
    EXPECT_GT(neutral, 5);
  };
  // Lab planes: L ramps, a and b near 128 on every third row.
  auto labPlanes = [&](int Depth) {
    std::string b;
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
          const int v = c == 0 ? 30 + (x * 9 + y * 5) % 200 : y % 3 == 0 ? 128 + (x + c * 3) % 13 - 6 : (x * 11 + y * 29 + c * 50) % 256;
          b += char(v);
          if (Depth == 16) b += char(x * 13 + y);
        }
    return RawPlanes(b);
  };
  // A document of one red layer at 80 % opacity: Photoshop's merged
  // picture holds the red blended with white by the merged alpha (204).
  // ImageMagick divides the white out again and shows red at 80 %; we keep
  // the merged colours as stored and, for a one-layer document, take the
  // layer's own alpha channel (opaque), not its opacity.
  TLayerSpec red{0, 0, H, W, {}, 204, 0, 0, "Background", "", ""};
  for (int id : {-1, 0, 1, 2}) red.Channels.push_back({id, BE16(0) + std::string(size_t(W * H), id <= 0 ? '\xff' : '\0')});
  std::string pink;
  for (int v : {255, 51, 51, 204}) pink += std::string(size_t(W * H), char(v));
  auto blendedOverWhite = [](const TCheck& C) {
    for (size_t i = 0; i < C.Ours.Pixels.size(); i += 4) {
      const uint8_t a = C.Peer.Pixels[i + 3];
      EXPECT_EQ(a, 204);
      EXPECT_EQ(C.Ours.Pixels[i + 3], 255);
      for (size_t c = 0; c < 3; c++)
        EXPECT_LE(std::abs(C.Ours.Pixels[i + c] - (C.Peer.Pixels[i + c] * a + 255 * (255 - a) + 127) / 255), 1);
    }
  };
  // The extra channel of a CMYK document marked as a spot colour (display
  // information, kind 2): without a negative layer count it is not the
  // transparency.
  const std::string marked = Section(LayerInfo({TLayerSpec{}}, -1)) + BE32(0);
  const std::string spotInfo = BE32(1) + BE16(2) + std::string(8, '\0') + BE16(100) + char(2);
  struct TCase {
    const char* Name;
    TDoc Doc;
    std::function<void(const TCheck&)> Check;
  } cases[] = {
      {"cmyk8", {Header(4, H, W, 8, 4), "", "", "", RampPlanes(4, W, H, 8)}, colours(0)},
      {"cmyk16", {Header(4, H, W, 16, 4), "", "", "", RampPlanes(4, W, H, 16)}, highBytes(4)},
      {"cmyk8_extra", {Header(5, H, W, 8, 4), "", "", "", RampPlanes(5, W, H, 8)}, opaque(0)},
      {"cmyk8_spot", {Header(5, H, W, 8, 4), "", Resource(1077, spotInfo), "", RampPlanes(5, W, H, 8)}, opaque(0)},
      {"lab8", {Header(3, H, W, 8, 9), "", "", "", labPlanes(8)}, lab},
      {"lab16", {Header(3, H, W, 16, 9), "", "", "", labPlanes(16)}, lab},
      {"rgb8_selection", {Header(4, H, W, 8, 3), "", "", "", RampPlanes(4, W, H, 8)}, opaque(0)},
      {"rgba8_marked", {Header(4, H, W, 8, 3), "", "", marked, RampPlanes(4, W, H, 8, 3)}, alphaFrom(3)},
      {"grey16", {Header(1, H, W, 16, 1), "", "", "", RampPlanes(1, W, H, 16)}, highBytes(1)},
      {"rgb16", {Header(3, H, W, 16, 3), "", "", "", RampPlanes(3, W, H, 16)}, highBytes(3)},
      // A layer count of -1: the merged alpha is the document's transparency.
      {"one_layer_opacity80", {Header(4, H, W, 8, 3), "", "", Section(LayerInfo({red}, -1)) + BE32(0), RawPlanes(pink)},
       blendedOverWhite},
  };
  const std::string dir = testing::TempDir();
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.Name);
    const std::string path = dir + "psd_case_" + c.Name + ".psd";
    const std::string bytes = c.Doc.Bytes();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const vtest::RgbaImage ours = DecodePsd(path);
    const auto peer = tiff_psd_peer::ImageMagickSrgb(path);
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->Width, ours.Width);
    c.Check({ours, *peer, c.Doc.Merged, c.Doc.Head[23] == 16 ? 16 : 8});
    std::remove(path.c_str());
  }();
}
