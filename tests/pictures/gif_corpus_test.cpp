// GIF conformance: every good file's frames decode to giflib's indices and
// palettes; broken files raise; questionable ones do not crash.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "pictures/VxGIF.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/Corpus.h"

namespace gif_corpus_test {

struct MemInput {
  const uint8_t* p;
  size_t size, pos;
};

int ReadGif(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<MemInput*>(gif->UserData);
  size_t k = std::min(size_t(n), in->size - in->pos);
  std::memcpy(out, in->p + in->pos, k);
  in->pos += k;
  return int(k);
}

struct PeerFrame {
  int left, top, width, height;
  std::vector<uint8_t> palette;  // rgb
  std::vector<uint8_t> indices;  // top-down
};

bool PeerDecode(const std::vector<uint8_t>& bytes, std::vector<PeerFrame>& frames) {
  MemInput in{bytes.data(), bytes.size(), 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, ReadGif, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& s = gif->SavedImages[i];
      PeerFrame f{s.ImageDesc.Left, s.ImageDesc.Top, s.ImageDesc.Width, s.ImageDesc.Height, {}, {}};
      const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
      if (map)
        for (int c = 0; c < map->ColorCount; ++c) {
          f.palette.push_back(map->Colors[c].Red);
          f.palette.push_back(map->Colors[c].Green);
          f.palette.push_back(map->Colors[c].Blue);
        }
      f.indices.assign(s.RasterBits, s.RasterBits + size_t(f.width) * size_t(f.height));
      frames.push_back(std::move(f));
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// The frame's decoded BMP image as indices (top-down) and palette entries.
struct OurFrame {
  int width = 0, height = 0, bits = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> palette;  // rgb, 2^bits entries
};

OurFrame DecodeOurs(VxGIF::TGIFFrame* frame) {
  std::unique_ptr<TMemoryStream> dib = frame->DecodeToDIB();
  const auto* m = static_cast<const uint8_t*>(dib->Memory());
  auto le32 = [m](size_t o) { return uint32_t(m[o] | (m[o + 1] << 8) | (m[o + 2] << 16) | (uint32_t(m[o + 3]) << 24)); };
  OurFrame f;
  f.width = int(le32(18));
  f.height = int(le32(22));
  f.bits = m[28];
  const uint32_t offset = le32(10);
  for (int i = 0; i < (1 << f.bits); ++i) {
    f.palette.push_back(m[54 + 4 * i + 2]);
    f.palette.push_back(m[54 + 4 * i + 1]);
    f.palette.push_back(m[54 + 4 * i]);
  }
  const size_t stride = ((size_t(f.width) * size_t(f.bits) + 31) / 32) * 4;
  for (int y = 0; y < f.height; ++y) {
    const uint8_t* row = m + offset + size_t(f.height - 1 - y) * stride;
    for (int x = 0; x < f.width; ++x) {
      uint8_t v = f.bits == 8 ? row[x] : f.bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                                     : (row[x >> 3] >> (7 - (x & 7))) & 1;
      f.indices.push_back(v);
    }
  }
  return f;
}

// ImageMagick's first frame as RGBA, for files giflib cannot take apart.
std::vector<uint8_t> ImageMagickFirstFrame(const std::string& path) {
  std::string cmd = "timeout 20 convert-im6.q16 '" + path + "[0]' -depth 8 RGBA:- 2>/dev/null";
  std::vector<uint8_t> out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(f);
  }
  return out;
}

}  // namespace gif_corpus_test

using namespace gif_corpus_test;

TEST(GifCorpus, FramesDecodeLikeGiflibAndBrokenFilesRaise) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  int good = 0;
  for (const vtest::CorpusEntry& e : suite->Entries()) {
    const std::string& path = e.FullPath;
    if (path.size() < 4 || path.substr(path.size() - 4) != ".gif") continue;
    SCOPED_TRACE(e.RelPath);
    std::vector<uint8_t> bytes = vtest::ReadFileBytes(path);
    VxGIF::TGIFImage gif;
    std::string error;
    std::vector<OurFrame> ours;
    try {
      pictest::LoadFromBytes(gif, bytes);
      for (int i = 0; i < gif.FrameCount(); ++i) ours.push_back(DecodeOurs(gif.Frames(i)));
    } catch (const Exception& ex) {
      error = std::string(ex.ClassName()) + ": " + ex.Message;
    }
    if (e.Expect == "bad") {
      EXPECT_FALSE(error.empty()) << "a broken file was accepted";
      continue;
    }
    if (e.Expect != "good") continue;  // questionable files: only no crash
    ++good;
    ASSERT_TRUE(error.empty()) << error;
    std::vector<PeerFrame> peer;
    if (!PeerDecode(bytes, peer)) {
      // giflib refuses some valid layouts (zero-length comment sub-blocks):
      // compare the first frame's colours with ImageMagick instead.
      std::vector<uint8_t> im = ImageMagickFirstFrame(path);
      ASSERT_FALSE(ours.empty());
      const OurFrame& o = ours[0];
      ASSERT_EQ(im.size(), size_t(o.width) * size_t(o.height) * 4) << "frame 0 does not cover the screen";
      size_t differ = 0;
      for (size_t k = 0; k < o.indices.size(); ++k) {
        if (im[4 * k + 3] == 0) continue;
        for (int c = 0; c < 3; ++c)
          if (o.palette[3 * o.indices[k] + size_t(c)] != im[4 * k + size_t(c)]) ++differ;
      }
      EXPECT_EQ(differ, 0u);
      continue;
    }
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < peer.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const PeerFrame& p = peer[i];
      const OurFrame& o = ours[i];
      VxGIF::TGIFFrame* frame = gif.Frames(int(i));
      EXPECT_EQ(frame->Left, p.left);
      EXPECT_EQ(frame->Top, p.top);
      ASSERT_EQ(o.width, p.width);
      ASSERT_EQ(o.height, p.height);
      const size_t entries = std::min(p.palette.size(), o.palette.size());
      EXPECT_TRUE(std::equal(p.palette.begin(), p.palette.begin() + long(entries), o.palette.begin()));
      const unsigned mask = (1u << frame->RasterItem->BitsPerPixel) - 1;
      size_t differ = 0;
      for (size_t k = 0; k < p.indices.size(); ++k)
        if ((p.indices[k] & mask) != o.indices[k]) ++differ;
      EXPECT_EQ(differ, 0u);
    }
  }
  EXPECT_GT(good, 30);
}
