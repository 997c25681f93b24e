// The animating GIF class on real files: every good file loads with the
// frames giflib slurps (descriptors, effective colour maps, indices) and
// saves to a file that giflib and we read back the same; broken files raise
// the class's error; nothing crashes or hangs. Each file runs in a child.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>

#include "pictures/AnimGIF.h"
#include "tests/support/GifPeer.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/Corpus.h"
#include "tests/support/Process.h"
#include "tests/pictures/anim_gif_fixture.h"
#include "platform/rtl/Clock.h"

namespace anim_gif_corpus_test {

using PeerFrame = vtest::GifPeerFrame;

// Frames and bytes travel from the child as the bytes of an RGBA image.
struct Packer {
  std::vector<uint8_t> b;
  void Int(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void Bytes(const std::vector<uint8_t>& v) {
    Int(int32_t(v.size()));
    b.insert(b.end(), v.begin(), v.end());
  }
};

struct Unpacker {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  int32_t Int() {
    if (pos + 4 > b.size()) throw std::runtime_error("record cut short");
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(b[pos + size_t(i)]) << (8 * i);
    pos += 4;
    return int32_t(v);
  }
  std::vector<uint8_t> Bytes() {
    const size_t n = size_t(Int());
    if (n > b.size() - pos) throw std::runtime_error("record cut short");
    std::vector<uint8_t> v(b.begin() + long(pos), b.begin() + long(pos + n));
    pos += n;
    return v;
  }
};

std::vector<PeerFrame> OurFrames(const AnimGIF::TGIFImage& gif) {
  std::vector<PeerFrame> out;
  for (int32_t i = 0; i < gif.Count(); ++i) {
    AnimGIF::TGIFSubImage* f = gif.SubImage(i);
    // Extensions after the last image are kept as a frame without image;
    // giflib counts only images.
    if (f->SubImageEmpty() && f->Width() == 0) continue;
    PeerFrame p{f->Left(), f->Top(), f->Width(), f->Height(), {}, {}};
    AnimGIF::TGIFColorMap* map = f->EffectiveColorMap();
    for (int32_t c = 0; c < map->Count(); ++c) p.palette.insert(p.palette.end(), map->Entry(c), map->Entry(c) + 3);
    if (!f->SubImageEmpty()) p.indices.assign(f->Data(), f->Data() + f->DataSize());
    out.push_back(std::move(p));
  }
  return out;
}

void PackFrames(Packer& k, const std::vector<PeerFrame>& frames) {
  k.Int(int32_t(frames.size()));
  for (const PeerFrame& f : frames) {
    for (int32_t v : {f.left, f.top, f.width, f.height}) k.Int(v);
    k.Bytes(f.palette);
    k.Bytes(f.indices);
  }
}

std::vector<PeerFrame> UnpackFrames(Unpacker& u) {
  std::vector<PeerFrame> frames(size_t(std::max(u.Int(), 0)));
  for (PeerFrame& f : frames) {
    f.left = u.Int();
    f.top = u.Int();
    f.width = u.Int();
    f.height = u.Int();
    f.palette = u.Bytes();
    f.indices = u.Bytes();
  }
  return frames;
}

// Frames whose descriptor says 0 x 0 take the logical screen: giflib keeps 0.
std::string CompareFrames(const std::vector<PeerFrame>& ours, const std::vector<PeerFrame>& peer,
                          const std::string& what) {
  if (ours.size() != peer.size())
    return what + ": " + std::to_string(ours.size()) + " frames where giflib has " + std::to_string(peer.size());
  for (size_t i = 0; i < peer.size(); ++i) {
    const PeerFrame& o = ours[i];
    const PeerFrame& p = peer[i];
    const std::string frame = what + " frame " + std::to_string(i) + ": ";
    if (o.left != p.left || o.top != p.top || o.width != p.width || o.height != p.height)
      return frame + "descriptor differs";
    if (o.palette != p.palette) return frame + "colour map differs";
    if (o.indices != p.indices) return frame + "indices differ";
  }
  return "";
}

// Child: load, the frames, the first frame's rendered colours, save, load
// the saved bytes again.
vtest::RgbaImage LoadAndSave(const std::vector<uint8_t>& bytes, const std::string&) {
  AnimGIF::TGIFImage gif;
  pictest::LoadFromBytes(gif, bytes);
  Packer k;
  PackFrames(k, OurFrames(gif));
  std::vector<uint8_t> first;
  if (gif.Count() > 0 && !gif.SubImage(0)->SubImageEmpty()) {
    TBitmap* bmp = gif.SubImage(0)->SubImageBitmap();
    for (int32_t y = 0; y < bmp->Height(); ++y)
      for (int32_t x = 0; x < bmp->Width(); ++x) {
        const uint32_t c = bmp->Image().PixelBGRA(x, y);
        first.insert(first.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      }
  }
  k.Bytes(first);
  const std::vector<uint8_t> saved = pictest::SaveToBytes(gif);
  k.Bytes(saved);
  AnimGIF::TGIFImage again;
  pictest::LoadFromBytes(again, saved);
  PackFrames(k, OurFrames(again));
  vtest::RgbaImage img(int((k.b.size() + 3) / 4), 1);
  std::copy(k.b.begin(), k.b.end(), img.Pixels.begin());
  return img;
}

// Files whose class in the manifest this picture class answers otherwise
// (none today: zero_width.gif's frame takes the 0-wide logical screen, and
// its code size byte of 143 then stops it).
const std::map<std::string, std::string> kLoadsOnPurpose = {};

const std::set<std::string> kNoPalette = {"pillow/no_palette.gif", "pillow/no_palette_with_background.gif",
                                          "pillow/no_palette_with_transparency.gif"};


TEST(AnimGifConformance, FramesMatchGiflibSavesReadBackAndBrokenFilesRaise) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  int good = 0, bad = 0, edge = 0;
  for (const vtest::CorpusEntry& e : suite->Select("", {".gif"})) {
    if (e.Expect == "ref") continue;
    SCOPED_TRACE(e.RelPath);
    // One file's checks: a failed assertion ends this file, not the suite.
    [&] {
      const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
      ASSERT_EQ(vtest::VerifyEntry(e, bytes), "") << e.RelPath;
      const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(LoadAndSave, bytes, e.FullPath);
      ASSERT_TRUE(o.Result != vtest::DecodeOutcome::Crashed && o.Result != vtest::DecodeOutcome::TimedOut)
          << e.RelPath << ": " << vtest::KindName(o.Result) << " " << o.Message;
      const bool loadsOnPurpose = kLoadsOnPurpose.count(e.RelPath) > 0;
      if (e.Expect == "bad" && !loadsOnPurpose) {
        ++bad;
        EXPECT_EQ(o.Result, vtest::DecodeOutcome::RaisedOurError) << e.RelPath;
        EXPECT_EQ(o.Message.rfind("GIFException: ", 0), 0u) << e.RelPath << ": " << o.Message;
        return;
      }
      if (e.Expect != "good" && !loadsOnPurpose) {
        ++edge;
        EXPECT_NE(o.Result, vtest::DecodeOutcome::RaisedOtherError) << e.RelPath << ": " << o.Message;
        if (kNoPalette.count(e.RelPath)) {
          // No colour table anywhere: ImageMagick and Pillow show grey levels.
          ASSERT_EQ(o.Result, vtest::DecodeOutcome::Decoded) << e.RelPath << ": " << o.Message;
          Unpacker u{o.Image.Pixels};
          const std::vector<PeerFrame> ours = UnpackFrames(u);
          const std::vector<uint8_t> rgb = u.Bytes();
          ASSERT_FALSE(ours.empty());
          std::string why;
          const auto im = vtest::PeerDecode("imagemagick", e.FullPath, &why);
          if (!im) {
            // The peer cannot read it: nothing to compare with.
            std::cout << e.RelPath << ": comparison skipped, " << why << "\n";
            return;
          }
          ASSERT_EQ(size_t(im->Width) * size_t(im->Height) * 3, rgb.size()) << e.RelPath;
          size_t differ = 0;
          for (size_t k = 0; k < rgb.size() / 3; ++k) {
            if (im->Pixels[4 * k + 3] == 0) continue;
            for (size_t c = 0; c < 3; ++c) differ += im->Pixels[4 * k + c] != rgb[3 * k + c];
          }
          EXPECT_EQ(differ, 0u) << e.RelPath;
        }
        return;
      }
      ++good;
      ASSERT_EQ(o.Result, vtest::DecodeOutcome::Decoded) << e.RelPath << ": " << o.Message;
      Unpacker u{o.Image.Pixels};
      const std::vector<PeerFrame> ours = UnpackFrames(u);
      u.Bytes();
      const std::vector<uint8_t> saved = u.Bytes();
      const std::vector<PeerFrame> reread = UnpackFrames(u);
      std::vector<PeerFrame> peer;
      bool giflibReads = true;
      if (loadsOnPurpose) {
        EXPECT_FALSE(ours.empty()) << e.RelPath << ": " << kLoadsOnPurpose.at(e.RelPath);
      } else if (vtest::GifPeerDecode(bytes, peer)) {
        EXPECT_EQ(CompareFrames(ours, peer, "load"), "") << e.RelPath;
      } else {
        giflibReads = false;
        // giflib refuses zero-length comment sub-blocks: compare the first
        // frame's colours with ImageMagick instead.
        std::string why;
        const auto im = vtest::PeerDecode("imagemagick", e.FullPath, &why);
        if (!im) {
          std::cout << e.RelPath << ": comparison skipped, " << why << "\n";
          return;
        }
        ASSERT_FALSE(ours.empty());
        const PeerFrame& f = ours[0];
        ASSERT_EQ(size_t(im->Width) * size_t(im->Height), f.indices.size()) << e.RelPath;
        for (size_t k = 0; k < f.indices.size(); ++k) {
          if (im->Pixels[4 * k + 3] == 0) continue;
          ASSERT_TRUE(std::equal(im->Pixels.begin() + long(4 * k), im->Pixels.begin() + long(4 * k + 3),
                                 f.palette.begin() + long(3 * f.indices[k])))
              << e.RelPath << " pixel " << k;
        }
      }
      EXPECT_EQ(CompareFrames(reread, ours, "saved and read back"), "") << e.RelPath;
      if (!giflibReads) return;  // the saved file keeps the layout giflib refuses
      std::vector<PeerFrame> peerSaved;
      ASSERT_TRUE(vtest::GifPeerDecode(saved, peerSaved)) << e.RelPath << ": giflib refuses the saved file";
      // giflib reads the saved frames as we read them back; colour maps are
      // compared over the entries we keep.
      EXPECT_EQ(CompareFrames(reread, peerSaved, "saved, in giflib"), "") << e.RelPath;
    }();
  }
  std::cout << "[corpus gif, AnimGIF] good " << good << ", bad " << bad << ", edge " << edge << "\n";
  EXPECT_GT(good, 30);
}

// ------------------------------------------------ animation on real files

// ImageMagick's coalesced frames of a file (one per frame, the size of the
// logical screen), composited over the colour R, G, B.
std::vector<vtest::RgbaImage> CoalescedFrames(const std::string& path, int W, int H, const uint8_t bg[3],
                                              std::string& why) {
  std::vector<vtest::RgbaImage> frames;
  const vtest::CommandResult r =
      vtest::RunCommand("convert-im6.q16 " + vtest::ShellQuote(path) + " -coalesce -depth 8 rgba:-", 120000);
  const size_t frameBytes = size_t(W) * size_t(H) * 4;
  if (!r.Ok() || frameBytes == 0 || r.Stdout.size() % frameBytes != 0) {
    why = "ImageMagick: " + r.Stderr + " (" + std::to_string(r.Stdout.size()) + " bytes)";
    return frames;
  }
  for (size_t off = 0; off < r.Stdout.size(); off += frameBytes) {
    vtest::RgbaImage img(W, H);
    for (size_t k = 0; k < size_t(W) * size_t(H); ++k) {
      const uint8_t* p = &r.Stdout[off + 4 * k];
      for (size_t c = 0; c < 3; ++c) img.Pixels[4 * k + c] = uint8_t((p[c] * p[3] + bg[c] * (255 - p[3]) + 127) / 255);
      img.Pixels[4 * k + 3] = 255;
    }
    frames.push_back(std::move(img));
  }
  return frames;
}

// "" when both lists hold the same pictures.
std::string CompareFrameLists(const std::vector<vtest::RgbaImage>& ours, const std::vector<vtest::RgbaImage>& theirs) {
  if (ours.size() != theirs.size())
    return std::to_string(ours.size()) + " frames against " + std::to_string(theirs.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const vtest::ImageDiff d = vtest::CompareImages(ours[i], theirs[i]);
    if (!d.SameSize || d.DifferentPixels != 0) return "frame " + std::to_string(i) + ": " + d.Describe();
  }
  return "";
}

// Every good file of more than one frame, loaded.
std::vector<std::pair<vtest::CorpusEntry, std::unique_ptr<AnimGIF::TGIFImage>>> AnimatedFiles(
    const vtest::CorpusSuite& suite) {
  std::vector<std::pair<vtest::CorpusEntry, std::unique_ptr<AnimGIF::TGIFImage>>> files;
  for (const vtest::CorpusEntry& e : suite.Select("", {".gif"})) {
    if (e.Expect != "good") continue;
    auto gif = std::make_unique<AnimGIF::TGIFImage>();
    // A file the class refuses is reported by the load test above; it is
    // no reason to leave the files after it unplayed.
    try {
      pictest::LoadFromBytes(*gif, vtest::ReadFileBytes(e.FullPath));
    } catch (const std::exception& x) {
      ADD_FAILURE() << e.RelPath << ": " << x.what();
      continue;
    }
    if (gif->Count() > 1) files.emplace_back(e, std::move(gif));
  }
  return files;
}

// The manual clock for the length of a test, so that delays take no time.
struct ManualClock {
  ManualClock() { SetManualClock(1000); }
  ~ManualClock() { SetRealClock(); }
};

const uint8_t kBackground[3] = {0x33, 0x99, 0x66};
const TColor kBackgroundColor = TColor(RGB(0x33, 0x99, 0x66));

// Files where the painter shows something else than ImageMagick on purpose,
// with the reason.
const std::map<std::string, std::string> kPlaysOtherwise = {};

// Files ImageMagick does not coalesce, with its reason.
const std::map<std::string, std::string> kImageMagickRefuses = {
    {"gif-test-suite/animated_transparent_loop_frames_out_of_bounds.gif",
     "a frame lies outside the logical screen: \"width or height exceeds limit\""}};

TEST(AnimGifConformance, PlayedFramesMatchImageMagickCoalesce) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  VELMORA_REQUIRE_PROGRAMS("convert-im6.q16");
  ManualClock clock;
  std::vector<vtest::RgbaImage> sheet;
  int files = 0;
  for (auto& [e, gif] : AnimatedFiles(*suite)) {
    ++files;
    const std::vector<vtest::RgbaImage> ours = anim_gif_fixture::PlayFrames(gif.get(), kBackgroundColor);
    std::string why;
    const std::vector<vtest::RgbaImage> theirs =
        CoalescedFrames(e.FullPath, gif->Width(), gif->Height(), kBackground, why);
    if (kImageMagickRefuses.count(e.RelPath)) {
      EXPECT_TRUE(theirs.empty()) << e.RelPath << " now coalesces in ImageMagick";
      continue;
    }
    if (theirs.empty()) {
      // The peer cannot coalesce it: nothing to compare with.
      std::cout << e.RelPath << ": comparison skipped, " << why << "\n";
      continue;
    }
    for (size_t i = 0; i < std::min<size_t>(3, std::min(ours.size(), theirs.size())); ++i) {
      sheet.push_back(ours[i]);
      sheet.push_back(theirs[i]);
    }
    const std::string diff = CompareFrameLists(ours, theirs);
    if (kPlaysOtherwise.count(e.RelPath)) {
      EXPECT_NE(diff, "") << e.RelPath << " now plays as ImageMagick does: " << kPlaysOtherwise.at(e.RelPath);
      continue;
    }
    EXPECT_EQ(diff, "") << e.RelPath;
  }
  // Ours and ImageMagick's side by side, the first frames of every file.
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/anim_gif_composition_sheet.png", vtest::ContactSheet(sheet, 96, 12));
  std::cout << "[corpus gif, AnimGIF painter] animated files " << files << "\n";
  EXPECT_GT(files, 5);
}

TEST(AnimGifConformance, OptimizedFramesPlayTheSame) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  VELMORA_REQUIRE_PROGRAMS("convert-im6.q16");
  ManualClock clock;
  const uint8_t all = AnimGIF::gooCrop | AnimGIF::gooMerge | AnimGIF::gooCleanup | AnimGIF::gooColorMaps |
                      AnimGIF::gooReduceColors;
  for (auto& [e, gif] : AnimatedFiles(*suite)) {
    // Frames that change nothing go: the distinct pictures stay.
    using anim_gif_fixture::Distinct;
    const std::vector<vtest::RgbaImage> before = Distinct(anim_gif_fixture::PlayFrames(gif.get(), kBackgroundColor));
    std::string why;
    const std::vector<vtest::RgbaImage> theirs =
        Distinct(CoalescedFrames(e.FullPath, gif->Width(), gif->Height(), kBackground, why));
    const int32_t width = gif->Width(), height = gif->Height();
    gif->OptimizeFrames(all, 0, 0, 8);
    EXPECT_EQ(gif->Width(), width);
    EXPECT_EQ(gif->Height(), height);
    EXPECT_EQ(CompareFrameLists(Distinct(anim_gif_fixture::PlayFrames(gif.get(), kBackgroundColor)), before), "")
        << e.RelPath << ": our painter";
    if (kImageMagickRefuses.count(e.RelPath)) continue;
    const std::string path = testing::TempDir() + "optimized_" + std::to_string(std::hash<std::string>{}(e.RelPath)) + ".gif";
    gif->SaveToFile(path);
    const std::vector<vtest::RgbaImage> saved =
        Distinct(CoalescedFrames(path, gif->Width(), gif->Height(), kBackground, why));
    EXPECT_EQ(CompareFrameLists(saved, theirs), "") << e.RelPath << ": ImageMagick on the saved file " << why;
    std::remove(path.c_str());
  }
}

}  // namespace anim_gif_corpus_test
