// VxGIF::TGIFImage: reading edge cases, the LZW coder, writing bitmaps at 1,
// 4, 8 and 24 bits read back through giflib and our reader, conversions.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "pictures/AnimGIF.h"
#include "pictures/GifLzw.h"
#include "pictures/VxGIF.h"
#include "pictures/VxGIFConst.h"
#include "platform/winapi/WinBase.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/Corpus.h"
#include "tests/support/GifPeer.h"
#include "tests/support/PictureLimits.h"

namespace gif_test {

using Bytes = std::vector<uint8_t>;

void Add16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// A GIF file built piece by piece.
struct GifBuilder {
  Bytes b;
  GifBuilder(const char* sig, uint16_t w, uint16_t h, int globalBits) {
    b.insert(b.end(), sig, sig + 6);
    Add16(b, w);
    Add16(b, h);
    b.push_back(globalBits > 0 ? uint8_t(0x80 | ((globalBits - 1) << 4) | (globalBits - 1)) : 0);
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; globalBits > 0 && i < (1 << globalBits); ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
  }
  GifBuilder& Raw(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  GifBuilder& Control(uint8_t packed, uint16_t delay, uint8_t index) {
    b.insert(b.end(), {0x21, 0xF9, 4, packed});
    Add16(b, delay);
    b.insert(b.end(), {index, 0});
    return *this;
  }
  // An image of w x h with raster data from our encoder of the given indices (8-bit rows).
  GifBuilder& Image(uint16_t w, uint16_t h, const Bytes& indices, int bitCount = 8, uint16_t descW = 0xFFFF) {
    b.push_back(0x2C);
    Add16(b, 0);
    Add16(b, 0);
    Add16(b, descW == 0xFFFF ? w : descW);
    Add16(b, h);
    b.push_back(0);
    Bytes raster;
    const size_t stride = ((size_t(w) * size_t(bitCount) + 31) / 32) * 4;
    Bytes dib(stride * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t v = indices[size_t(y) * w + size_t(x)];
        uint8_t* row = dib.data() + size_t(h - 1 - y) * stride;
        if (bitCount == 8) row[x] = v;
        else row[x >> 1] = uint8_t(row[x >> 1] | ((x & 1) ? v : v << 4));
      }
    giflzw::EncodeGIFRaster(raster, dib.data(), w, h, bitCount, stride, false, nullptr);
    return Raw(raster);
  }
  Bytes Done() {
    b.push_back(';');
    return b;
  }
};

// Top-down indices of a frame's decoded image.
Bytes FrameIndices(VxGIF::TGIFFrame* f) {
  std::unique_ptr<TMemoryStream> dib = f->DecodeToDIB();
  const auto* m = static_cast<const uint8_t*>(dib->Memory());
  const int w = m[18] | (m[19] << 8), h = m[22] | (m[23] << 8), bits = m[28];
  const uint32_t off = m[10] | (m[11] << 8);
  const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
  Bytes out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = m + off + size_t(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x)
      out.push_back(bits == 8 ? row[x] : bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                                   : (row[x >> 3] >> (7 - (x & 7))) & 1);
  }
  return out;
}

struct GiflibResult {
  bool ok = false;
  int width = 0, height = 0, colors = 0;
  Bytes indices, palette;
};

GiflibResult GiflibFirstFrame(const Bytes& file) {
  struct In {
    const Bytes* f;
    size_t pos;
  } in{&file, 0};
  int err = 0;
  GiflibResult r;
  GifFileType* gif = DGifOpen(&in, [](GifFileType* g, GifByteType* d, int n) {
    auto* s = static_cast<In*>(g->UserData);
    size_t k = std::min(size_t(n), s->f->size() - s->pos);
    std::memcpy(d, s->f->data() + s->pos, k);
    s->pos += k;
    return int(k);
  }, &err);
  if (!gif) return r;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& s = gif->SavedImages[0];
    r.ok = true;
    r.width = s.ImageDesc.Width;
    r.height = s.ImageDesc.Height;
    const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
    r.colors = map ? map->ColorCount : 0;
    for (int i = 0; i < r.colors; ++i) r.palette.insert(r.palette.end(), {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    r.indices.assign(s.RasterBits, s.RasterBits + size_t(r.width) * size_t(r.height));
  }
  DGifCloseFile(gif, &err);
  return r;
}

template <class E>
std::string LoadError(const Bytes& bytes) {
  VxGIF::TGIFImage gif;
  try {
    pictest::LoadFromBytes(gif, bytes);
  } catch (const E& e) {
    return e.Message;
  } catch (const Exception& e) {
    return std::string("other: ") + e.Message;
  }
  return "no error";
}

}  // namespace gif_test

using namespace gif_test;

TEST(VxGIF, InterlaceOrderVisitsEveryRowOnce) {
  for (int h = 1; h <= 17; ++h) {
    std::vector<int> seen(size_t(h), 0);
    int pass = 0;
    for (int y = 0; y < h; y = giflzw::InterlaceNextRow(y, h, pass)) ++seen[size_t(y)];
    for (int y = 0; y < h; ++y) EXPECT_EQ(seen[size_t(y)], 1) << "height " << h << " row " << y;
  }
}

TEST(VxGIF, CodesAboveASmallColourTableAreTableEntries) {
  // A 256-colour global table with 4-bit raster data: table codes from 18 up
  // lie below the colour count and must still be looked up in the table.
  // The first string after the Clear is a run of colour 5 (a code defined by
  // the code that uses it).
  const uint16_t w = 40, h = 12;
  Bytes idx(size_t(w) * h);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i < 30 ? 5 : uint8_t((i / 3) % 7 + (i % 2) * 8);
  Bytes file = GifBuilder("GIF89a", w, h, 8).Image(w, h, idx, 4).Done();
  VxGIF::TGIFImage gif;
  pictest::LoadFromBytes(gif, file);
  ASSERT_EQ(gif.FrameCount(), 1);
  EXPECT_EQ(gif.Frames(0)->RasterItem->BitsPerPixel, 8);
  EXPECT_EQ(FrameIndices(gif.Frames(0)), idx);
  GiflibResult peer = GiflibFirstFrame(file);
  ASSERT_TRUE(peer.ok);
  EXPECT_EQ(peer.indices, idx);
}

TEST(VxGIF, LongNoisyRasterRestartsItsTableAndReadsBack) {
  // Enough distinct strings to fill the code table several times.
  const uint16_t w = 300, h = 200;
  std::mt19937 rng(11);
  Bytes idx(size_t(w) * h);
  for (auto& v : idx) v = uint8_t(rng() % 256);
  Bytes file = GifBuilder("GIF87a", w, h, 8).Image(w, h, idx).Done();
  VxGIF::TGIFImage gif;
  pictest::LoadFromBytes(gif, file);
  EXPECT_EQ(FrameIndices(gif.Frames(0)), idx);
  GiflibResult peer = GiflibFirstFrame(file);
  ASSERT_TRUE(peer.ok);
  EXPECT_EQ(peer.indices, idx);
}

namespace gif_test {

// Raster data (minimum code size byte, sub-blocks, terminator) from a plain
// LZW encoder that defers its Clear: once the table holds 4096 codes it goes
// on with the codes it has, and sends a Clear only 1500 codes later.
// lateCodes counts the codes sent while the table was full.
Bytes EncodeWithoutLaterClears(const Bytes& idx, int minCodeSize, size_t& lateCodes) {
  lateCodes = 0;
  const unsigned clear = 1u << minCodeSize, end = clear + 1;
  unsigned next = clear + 2, size = unsigned(minCodeSize) + 1;
  std::map<std::pair<unsigned, unsigned>, unsigned> table;
  Bytes codes;
  uint32_t acc = 0;
  unsigned bits = 0;
  auto put = [&](unsigned code) {
    acc |= code << bits;
    bits += size;
    while (bits >= 8) {
      codes.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  put(clear);
  unsigned prefix = idx[0];
  for (size_t i = 1; i < idx.size(); ++i) {
    auto it = table.find({prefix, idx[i]});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    if (next == 4096 && ++lateCodes == 1500) {
      // A Clear long after the table filled up: a fresh table from here.
      put(clear);
      table.clear();
      next = clear + 2;
      size = unsigned(minCodeSize) + 1;
    } else if (next < 4096) {
      table[{prefix, idx[i]}] = next;
      if (next >= (1u << size) && size < 12) ++size;
      ++next;
    }
    prefix = idx[i];
  }
  put(prefix);
  put(end);
  if (bits > 0) codes.push_back(uint8_t(acc));
  Bytes raster{uint8_t(minCodeSize)};
  for (size_t pos = 0; pos < codes.size(); pos += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - pos);
    raster.push_back(uint8_t(n));
    raster.insert(raster.end(), codes.begin() + long(pos), codes.begin() + long(pos + n));
  }
  raster.push_back(0);
  return raster;
}

// Index of the first pixel where two decodes differ; -1 when they are equal.
long FirstDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return long(std::min(a.size(), b.size()));
  auto m = std::mismatch(a.begin(), a.end(), b.begin());
  return m.first == a.end() ? -1 : long(m.first - a.begin());
}

Bytes ImageDescriptor(uint16_t w, uint16_t h, bool interlaced = false) {
  Bytes d{0x2C, 0, 0, 0, 0};
  Add16(d, w);
  Add16(d, h);
  d.push_back(interlaced ? 0x40 : 0);
  return d;
}

}  // namespace gif_test

TEST(VxGIF, FullCodeTableWithoutClearKeepsDecoding) {
  // Long frames whose encoder lets the table fill up and then goes on
  // without a Clear: codes after that point use the full table unchanged.
  struct Case {
    int bits, colours;
    uint16_t w, h;
    bool interlaced;
  };
  for (const Case& c : {Case{2, 4, 256, 160, false}, Case{3, 8, 256, 160, false}, Case{8, 256, 200, 120, false},
                        Case{8, 7, 256, 256, false}, Case{8, 7, 256, 256, true}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.colours) + " colours" +
                 (c.interlaced ? ", interlaced" : ""));
    std::mt19937 rng(uint32_t(c.colours));
    Bytes idx(size_t(c.w) * c.h);
    // Noise for the first third, then runs built from a few repeated rows, so
    // that late codes refer to long strings from the end of the table.
    for (size_t i = 0; i < idx.size(); ++i)
      idx[i] = i < idx.size() / 3 ? uint8_t(rng() % unsigned(c.colours)) : idx[(i * 7 / 5) % (idx.size() / 3)];
    size_t lateCodes = 0;
    Bytes stored;  // the rows in the order the file holds them
    int pass = 0;
    for (int y = 0; y < c.h; y = c.interlaced ? giflzw::InterlaceNextRow(y, c.h, pass) : y + 1)
      stored.insert(stored.end(), idx.begin() + long(y) * c.w, idx.begin() + long(y + 1) * c.w);
    Bytes raster = EncodeWithoutLaterClears(stored, c.bits, lateCodes);
    EXPECT_GT(lateCodes, 1000u);
    Bytes file =
        GifBuilder("GIF89a", c.w, c.h, c.bits).Raw(ImageDescriptor(c.w, c.h, c.interlaced)).Raw(raster).Done();
    GiflibResult peer = GiflibFirstFrame(file);
    ASSERT_TRUE(peer.ok);
    ASSERT_EQ(FirstDifference(peer.indices, idx), -1);  // the fixture itself is sound
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, file);
    EXPECT_FALSE(gif.Frames(0)->Corrupted);
    EXPECT_EQ(FirstDifference(FrameIndices(gif.Frames(0)), idx), -1);
  }
}

// Minimum code size 11 (clear code 2048, 12-bit codes from the start, the
// table full after 2046 entries), small and past the full table, over 16
// colours and over tables whose indexes need more bits than a code of the
// widest size this class takes would leave. ImageMagick and Pillow read it;
// the animating class reads it the same.
// This class reads codes of 2 to 9 bits only: the frame is marked corrupt and
// keeps index 0, never pixels read at the wrong width.
TEST(GifPictureClasses, CodeSize11) {
  const struct {
    int W, H, Colours;
  } cases[] = {{5, 3, 16}, {64, 40, 16}, {64, 40, 64}, {64, 40, 256}, {7, 5, 256}};
  for (const auto& [w, h, colours] : cases) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(colours) + " colours");
    Bytes idx, palette;
    const Bytes file = vtest::GifWideCodeFile(w, h, idx, palette, colours);
    // Indexes beyond 4 bits where the table holds them.
    ASSERT_EQ(*std::max_element(idx.begin(), idx.end()) > 15, colours > 16);
    // The fixture itself is sound: Pillow shows the table's colours (the
    // giflib of this system takes code sizes up to 8 only).
    const std::string path = testing::TempDir() + "wide.gif";
    {
      TFileStream f(path, fmCreate);
      f.WriteBuffer(file.data(), int64_t(file.size()));
    }
    std::string why;
    const auto peer = vtest::PeerDecode("pillow", path, &why);
    ASSERT_TRUE(peer) << why;
    ASSERT_EQ(size_t(peer->Width) * size_t(peer->Height), idx.size());
    for (size_t k = 0; k < idx.size(); k++)
      ASSERT_TRUE(std::equal(palette.begin() + long(3 * idx[k]), palette.begin() + long(3 * idx[k] + 3),
                             peer->Pixels.begin() + long(4 * k)))
          << k;
    AnimGIF::TGIFImage anim;
    pictest::LoadFromBytes(anim, file);
    ASSERT_EQ(anim.Count(), 1);
    AnimGIF::TGIFSubImage* f = anim.SubImage(0);
    EXPECT_EQ(FirstDifference(Bytes(f->Data(), f->Data() + f->DataSize()), idx), -1);
    VxGIF::TGIFImage vx;
    pictest::LoadFromBytes(vx, file);
    ASSERT_EQ(vx.FrameCount(), 1);
    EXPECT_TRUE(vx.Frames(0)->Corrupted);
    const Bytes shown = FrameIndices(vx.Frames(0));
    EXPECT_EQ(size_t(std::count(shown.begin(), shown.end(), 0)), shown.size());
  }
}

// An extension whose label the format does not define (0x99) before the
// frame. ImageMagick passes over its sub-blocks (so does the image
// library's GIF filter); both picture classes know a fixed set of labels and
// refuse the file with their error.
TEST(GifPictureClasses, UnknownExtensionLabelIsRefused) {
  Bytes idx, palette;
  Bytes file = vtest::GifWideCodeFile(5, 3, idx, palette);
  const Bytes unknown = {'!', 0x99, 3, 'a', 'b', 'c', 0};
  const size_t at = 13 + palette.size();
  file.insert(file.begin() + long(at), unknown.begin(), unknown.end());
  AnimGIF::TGIFImage anim;
  try {
    pictest::LoadFromBytes(anim, file);
    ADD_FAILURE() << "the animating class read the file";
  } catch (const AnimGIF::GIFException& e) {
    EXPECT_EQ(e.Message, "Unknown extension type");
  }
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(file), Format(vxgifmsg::sGIFUndefinedExtension, {0x99}));
}

TEST(VxGIF, DataEndingEarlyWithTheEndCodeLeavesTheRestAtIndexZero) {
  // Clear, three literal pixels 1, 2, 3, End (minimum code size 2): the same
  // shortfall for a small and a large frame.
  const Bytes raster = {2, 2, 0x8C, 0x56, 0};
  for (uint16_t side : {uint16_t(8), uint16_t(1024)}) {
    SCOPED_TRACE(side);
    Bytes file = GifBuilder("GIF89a", side, side, 2).Raw(ImageDescriptor(side, side)).Raw(raster).Done();
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, file);
    Bytes idx = FrameIndices(gif.Frames(0));
    ASSERT_EQ(idx.size(), size_t(side) * side);
    EXPECT_EQ(Bytes(idx.begin(), idx.begin() + 4), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(size_t(std::count(idx.begin(), idx.end(), 0)), idx.size() - 3);
    // The same codes without the End code: the data runs out, for every size.
    Bytes cut = GifBuilder("GIF89a", side, side, 2).Raw(ImageDescriptor(side, side)).Raw({2, 2, 0x8C, 0x06, 0}).Done();
    VxGIF::TGIFImage broken;
    EXPECT_THROW(pictest::LoadFromBytes(broken, cut), EReadError);
  }
}

// A 100 x 100 screen whose one frame claims 65436 x 924 pixels from a few
// hundred bytes of data: both picture classes refuse it before allocating,
// as the image library's filter does. A frame of the same data within the
// sizes taken on the file's word still loads; under a small memory limit
// it does not.
TEST(GifPictureClasses, FramesLargerThanTheirDataCanDescribeAreRefused) {
  auto file = [](uint16_t w, uint16_t h) {
    // Clear, pixels 1, 2, 3, End (minimum code size 2), then padding: three
    // sub-blocks of 115 bytes.
    Bytes raster = {2};
    for (int block = 0; block < 3; ++block) {
      raster.push_back(115);
      raster.resize(raster.size() + 115, 0);
    }
    raster[2] = 0x8C;
    raster[3] = 0x56;
    raster.push_back(0);
    return GifBuilder("GIF89a", 100, 100, 2).Raw(ImageDescriptor(w, h)).Raw(raster).Done();
  };
  const Bytes huge = file(65436, 924);
  EXPECT_EQ(huge.size(), 386u);
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(huge), vxgifmsg::sGIFInvalidData);
  AnimGIF::TGIFImage anim;
  try {
    pictest::LoadFromBytes(anim, huge);
    ADD_FAILURE() << "the animating class took the frame";
  } catch (const AnimGIF::GIFException& e) {
    EXPECT_EQ(e.Message, "Invalid image dimensions");
  }
  const Bytes fair = file(2000, 1000);
  VxGIF::TGIFImage vx;
  pictest::LoadFromBytes(vx, fair);
  // Its data reaches three pixels: the frame keeps what the screen shows.
  EXPECT_EQ(vx.Width(), 100);
  AnimGIF::TGIFImage anim2;
  pictest::LoadFromBytes(anim2, fair);
  EXPECT_EQ(anim2.SubImage(0)->Width(), 100);
  // 2000 x 1000 frames take 10 MB at 5 bytes a pixel: above a 8 MB limit.
  vtest::AvailableMemory small(16 << 20);
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(fair), vxgifmsg::sGIFInvalidData);
  AnimGIF::TGIFImage anim3;
  EXPECT_THROW(pictest::LoadFromBytes(anim3, fair), AnimGIF::GIFException);
}

// A frame whose data ends early keeps what the logical screen shows of it
// (or, when the screen shows none of it, what its data reaches), in both
// picture classes, before any bitmap is made of it: a 536-byte file found by
// fuzzing, a 65535 x 100 frame on a small screen, took 7.3 s in the
// animating class. Data reaching below the screen does not make the frame
// reach there. A frame whose data is whole keeps its size on the screen or
// off it.
TEST(GifPictureClasses, FramesCutShortKeepWhatTheScreenShowsOrTheirDataReaches) {
  const Bytes three = {2, 2, 0x8C, 0x56, 0};  // Clear, pixels 1, 2, 3, End
  // Rows of index 1, W wide, with the end code after them.
  auto rows = [](int W, int H) {
    const size_t stride = ((size_t(W) * 8 + 31) / 32) * 4;
    Bytes dib(stride * size_t(H), 1), raster;
    giflzw::EncodeGIFRaster(raster, dib.data(), W, H, 8, stride, false, nullptr);
    return raster;
  };
  struct Case {
    const char* name;
    uint16_t sw, sh, w, h;
    Bytes raster;
    int wantW, wantH;
  };
  const Case cases[] = {
      {"tall frame on a small screen", 100, 100, 100, 65535, three, 100, 100},
      {"wide frame on a small screen", 100, 100, 65535, 100, three, 100, 100},
      {"data below the screen", 100, 100, 100, 2000, rows(100, 300), 100, 100},
      {"no screen: what the data reached", 0, 0, 100, 2000, rows(100, 300), 100, 300},
      {"whole data past the screen", 10, 10, 30, 20, rows(30, 20), 30, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = GifBuilder("GIF89a", c.sw, c.sh, 8).Raw(ImageDescriptor(c.w, c.h)).Raw(c.raster).Done();
    VxGIF::TGIFImage vx;
    pictest::LoadFromBytes(vx, file);
    EXPECT_EQ(vx.Width(), c.wantW);
    EXPECT_EQ(vx.Height(), c.wantH);
    const Bytes idx = FrameIndices(vx.Frames(0));
    ASSERT_EQ(idx.size(), size_t(c.wantW) * size_t(c.wantH));
    AnimGIF::TGIFImage anim;
    pictest::LoadFromBytes(anim, file);
    ASSERT_EQ(anim.Count(), 1);
    AnimGIF::TGIFSubImage* f = anim.SubImage(0);
    EXPECT_EQ(f->Width(), c.wantW);
    EXPECT_EQ(f->Height(), c.wantH);
    ASSERT_EQ(f->DataSize(), c.wantW * c.wantH);
    EXPECT_FALSE(anim.Incomplete());
    // The data's pixels where they were, in both.
    const Bytes first(f->Data(), f->Data() + 3);
    EXPECT_EQ(first, c.raster == three ? (Bytes{1, 2, 3}) : (Bytes{1, 1, 1}));
    EXPECT_EQ(Bytes(idx.begin(), idx.begin() + 3), first);
    EXPECT_EQ(f->Data()[f->DataSize() - 1], c.raster == three ? 0 : 1);
    EXPECT_EQ(idx.back(), f->Data()[f->DataSize() - 1]);
    // The frame's bitmap holds the colours of those indices.
    const VxGIF::TGIFPaletteRec& table = vx.Frames(0)->RasterItem->ColorTable;
    TBitmap* bmp = vx.Frames(0)->Bitmap();
    ASSERT_EQ(bmp->Image().BitCount, 32);
    for (int y = 0; y < c.wantH; ++y) {
      const auto* row = static_cast<const uint32_t*>(bmp->ScanLine(y));
      for (int x = 0; x < c.wantW; ++x) {
        const uint8_t* rgb = table.Colors[idx[size_t(y) * size_t(c.wantW) + size_t(x)]];
        ASSERT_EQ(row[x] & 0xFFFFFFu, uint32_t(rgb[2]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[0]) << 16)
            << x << "," << y;
      }
    }
  }
}

// A file cut half way: the main window's class refuses it ("Stream read
// error", which the window turns into "is incomplete"); the animating class
// keeps the rows it holds, warns, and says it is incomplete. A whole file
// and a frame ended early by its end code (written so) are complete.
TEST(GifPictureClasses, CutFilesSayTheyAreIncomplete) {
  std::mt19937 rng(90);
  Bytes idx(60 * 90);
  for (auto& v : idx) v = uint8_t(rng() % 4);
  const Bytes whole = GifBuilder("GIF89a", 60, 90, 2).Image(60, 90, idx).Done();
  const size_t head = 13 + 12 + 10;
  const Bytes cut(whole.begin(), whole.begin() + long(head + (whole.size() - head) / 2));
  const Bytes noData(whole.begin(), whole.begin() + long(head));
  const Bytes early = GifBuilder("GIF89a", 8, 8, 2).Raw(ImageDescriptor(8, 8)).Raw({2, 2, 0x8C, 0x56, 0}).Done();
  EXPECT_EQ(LoadError<EReadError>(cut), vxgifmsg::sStreamReadError);
  EXPECT_EQ(LoadError<EReadError>(whole), "no error");
  EXPECT_EQ(LoadError<EReadError>(early), "no error");
  struct Case {
    const char* name;
    const Bytes& file;
    bool incomplete;
  };
  for (const Case& c : {Case{"cut half way", cut, true}, Case{"cut before the frame's data", noData, true},
                        Case{"whole", whole, false}, Case{"ended early by its end code", early, false}}) {
    SCOPED_TRACE(c.name);
    AnimGIF::TGIFImage anim;
    std::vector<std::string> warnings;
    anim.OnGIFWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
    pictest::LoadFromBytes(anim, c.file);
    ASSERT_EQ(anim.Count(), 1);
    EXPECT_EQ(anim.Incomplete(), c.incomplete);
    EXPECT_EQ(anim.SubImage(0)->Incomplete(), c.incomplete);
    EXPECT_EQ(!warnings.empty(), c.incomplete);
    if (&c.file != &cut) continue;
    // Rows intact from the top: about half of them.
    int intact = 0;
    while (intact < 90 && std::equal(idx.begin() + intact * 60, idx.begin() + (intact + 1) * 60,
                                     anim.SubImage(0)->Data() + intact * 60))
      ++intact;
    EXPECT_GT(intact, 30);
    EXPECT_LT(intact, 90);
    // A copy of the frame is as incomplete as the frame.
    AnimGIF::TGIFImage copy;
    copy.Assign(&anim);
    EXPECT_TRUE(copy.Incomplete());
  }
}

TEST(VxGIF, FramesKeepTheirColourTableAsPalette) {
  // 1 bit in two colours (not black and white), 4 colours (a 4-bit frame
  // bitmap) and 256 colours: the picture's palette is the frame's table, the
  // entries a 4-bit bitmap has beyond the table grey.
  for (int bits : {1, 2, 8}) {
    SCOPED_TRACE(bits);
    const int colours = 1 << bits;
    Bytes idx(64);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % size_t(colours));
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, GifBuilder("GIF89a", 8, 8, bits).Image(8, 8, idx, bits == 8 ? 8 : 4).Done());
    HPALETTE pal = gif.Palette();
    ASSERT_TRUE(pal);
    PALETTEENTRY e[256];
    const int entries = bits == 2 ? 16 : colours;
    ASSERT_EQ(GetPaletteEntries(pal, 0, 256, e), UINT(entries));
    for (int i = 0; i < entries; ++i) {
      // The builder's table holds (i, 3i, 255 - i).
      const PALETTEENTRY want = i < colours ? PALETTEENTRY{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0}
                                            : PALETTEENTRY{128, 128, 128, 0};
      EXPECT_EQ(e[i], want) << "entry " << i;
    }
  }
}

TEST(VxGIF, ReadingHeadersExtensionsAndComments) {
  const Bytes px(4, 1);
  {  // Case variants of the signature; version 88a refused.
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, GifBuilder("gif89A", 2, 2, 1).Image(2, 2, px).Done());
    EXPECT_EQ(gif.Version, 2);
    EXPECT_EQ(LoadError<EInvalidGraphicOperation>(GifBuilder("GIF88a", 2, 2, 1).Image(2, 2, px).Done()),
              vxgifmsg::sGIFUnknownVersion);
  }
  {  // Empty input: an empty image, no error.
    VxGIF::TGIFImage gif;
    int changes = 0;
    gif.OnChange = [&](TObject*) { ++changes; };
    pictest::LoadFromBytes(gif, {});
    EXPECT_TRUE(gif.Empty());
    EXPECT_EQ(changes, 1);
  }
  {  // Width 0 takes the screen width; two control blocks: larger delay, last disposal and transparency.
    Bytes file = GifBuilder("GIF89a", 2, 2, 1)
                     .Control(0x04 | 1, 7, 1)
                     .Control(0x08, 3, 0)
                     .Image(2, 2, px, 8, 0)
                     .Done();
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, file);
    VxGIF::TGIFFrame* f = gif.Frames(0);
    EXPECT_EQ(f->Width(), 2);
    EXPECT_EQ(f->Delay, 70);
    EXPECT_EQ(f->Disposal, 2);
    EXPECT_EQ(f->TransparentColor, clNone);
  }
  {  // A transparent index past the colour count leaves no transparency.
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, GifBuilder("GIF89a", 2, 2, 1).Control(1, 0, 9).Image(2, 2, px).Done());
    EXPECT_EQ(gif.Frames(0)->TransparentColor, clNone);
  }
  {  // Loop extensions, a dropped plain-text block and the trailing comment.
    Bytes loop = {0x21, 0xFF, 11};
    for (const char* id : {"ANIMEXTS1.0"}) loop.insert(loop.end(), id, id + 11);
    loop.insert(loop.end(), {3, 1, 0xFF, 0xFF, 0});
    Bytes text = {0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i', 0};
    Bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};
    Bytes file = GifBuilder("GIF89a", 2, 2, 1)
                     .Raw(loop)
                     .Control(1, 5, 0)
                     .Raw(text)
                     .Image(2, 2, px)
                     .Raw(comment)
                     .Done();
    VxGIF::TGIFImage gif;
    pictest::LoadFromBytes(gif, file);
    EXPECT_TRUE(gif.LoopAnimation);
    EXPECT_EQ(gif.LoopCount, 30000);
    EXPECT_FALSE(gif.Frames(0)->Extensions);  // the plain text dropped the control block
    ASSERT_EQ(gif.Data()->Comment->Count(), 1);
    EXPECT_EQ(gif.Data()->Comment->Get(0), "abc");
  }
}

TEST(VxGIF, BrokenFramesRaise) {
  const Bytes px(4, 1);
  {  // Data that stops before the end code: frame 0 is removed and the failure passes.
    Bytes file = GifBuilder("GIF89a", 2, 2, 1).Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 1, 0x04, 0}).Done();
    VxGIF::TGIFImage gif;
    EXPECT_THROW(pictest::LoadFromBytes(gif, file), EReadError);
    EXPECT_EQ(gif.FrameCount(), 0);
    EXPECT_EQ(gif.ActiveFrame, -1);
  }
  // Neither a local nor a global colour table.
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(GifBuilder("GIF89a", 2, 2, 0).Image(2, 2, px).Done()),
            vxgifmsg::sGIFWrongColors);
  // A frame of 65535 x 65535 from a few bytes is refused, not allocated.
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(GifBuilder("GIF89a", 0, 0, 1).Raw({0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 8, 2, 0, 1, 0}).Done()),
            vxgifmsg::sGIFInvalidData);
  // A frame beyond the largest logical screen.
  Bytes off = GifBuilder("GIF89a", 2, 2, 1).Raw({0x2C, 0xFF, 0xFF, 0, 0, 2, 0, 2, 0, 0, 2, 0}).Done();
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(off), vxgifmsg::sGIFInvalidData);
  // An extension of an unknown label is refused with the label in hexadecimal.
  EXPECT_EQ(LoadError<EInvalidGraphicOperation>(GifBuilder("GIF89a", 2, 2, 1).Raw({0x21, 0xAB, 0}).Image(2, 2, px).Done()),
            Format(vxgifmsg::sGIFUndefinedExtension, {0xAB}));
  EXPECT_EQ(Format(vxgifmsg::sGIFUndefinedExtension, {0xAB}), "Неопределенное расширение GIF: AB");
}

namespace gif_test {

// A bitmap of w x h at a pixel format with a pattern of colours.
std::unique_ptr<TBitmap> PatternBitmap(TPixelFormat pf, int w, int h, int colors) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf);
  bmp->SetSize(w, h);
  static const TColor kColors[] = {clBlack, clWhite, clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp->Canvas()->SetPixels(x, y, kColors[((x / 3) + y) % colors]);
  return bmp;
}

}  // namespace gif_test

TEST(VxGIF, WritesBitmapsReadableByGiflibAndItself) {
  struct Case {
    TPixelFormat pf;
    int colors;
    uint8_t codeSize;
    uint8_t packed;
  };
  const Case cases[] = {{pf1bit, 2, 2, 0x80}, {pf4bit, 8, 4, 0xB3}, {pf8bit, 8, 8, 0xF7}, {pf24bit, 8, 8, 0xF7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.pf));
    std::unique_ptr<TBitmap> bmp = PatternBitmap(c.pf, 23, 9, c.colors);
    VxGIF::TGIFImage gif;
    gif.Assign(bmp.get());
    Bytes file = pictest::SaveToBytes(gif);
    ASSERT_GT(file.size(), 13u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
    EXPECT_EQ(file[10], c.packed);
    GiflibResult peer = GiflibFirstFrame(file);
    ASSERT_TRUE(peer.ok);
    ASSERT_EQ(peer.width, 23);
    ASSERT_EQ(peer.height, 9);
    VxGIF::TGIFImage back;
    pictest::LoadFromBytes(back, file);
    Bytes ours = FrameIndices(back.Frames(0));
    EXPECT_EQ(ours, peer.indices);
    const uint8_t* raster = static_cast<const uint8_t*>(back.Frames(0)->RasterItem->RasterData->Memory());
    EXPECT_EQ(raster[0], c.codeSize);
    // Every pixel shows the bitmap's colour.
    TBitmap shown;
    shown.Assign(&back);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 23; ++x) {
        const uint8_t* p = &peer.palette[3 * size_t(peer.indices[size_t(y) * 23 + size_t(x)])];
        const TColor expect = ColorToRGB(bmp->Canvas()->Pixels(x, y));
        ASSERT_EQ(TColor(RGB(p[0], p[1], p[2])), expect) << x << "," << y;
        ASSERT_EQ(shown.Canvas()->Pixels(x, y), expect) << x << "," << y;
      }
  }
}

TEST(VxGIF, FramesReadAreWrittenBackByteForByte) {
  std::mt19937 rng(2);
  Bytes idx(64);
  for (auto& v : idx) v = uint8_t(rng() % 4);
  Bytes file = GifBuilder("GIF89a", 8, 8, 2).Control(0, 7, 0).Image(8, 8, idx).Done();
  VxGIF::TGIFImage gif;
  pictest::LoadFromBytes(gif, file);
  EXPECT_EQ(pictest::SaveToBytes(gif), file);
}

TEST(VxGIF, TwoFramesDelaysTransparencyAndErrors) {
  VxGIF::TGIFImage empty;
  TMemoryStream m;
  EXPECT_THROW(empty.SaveToStream(&m), EInvalidGraphicOperation);
  EXPECT_EQ(m.Size(), 0);

  std::unique_ptr<TBitmap> a = PatternBitmap(pf8bit, 5, 4, 4), b = PatternBitmap(pf8bit, 6, 3, 3);
  VxGIF::TGIFImage gif;
  gif.AddFrame(a.get());
  gif.AddFrame(b.get());
  gif.Frames(0)->Delay = 105;
  gif.Frames(1)->TransparentColor = TColor(RGB(1, 2, 3));  // not in the table
  gif.LoopAnimation = true;
  gif.LoopCount = 3;
  Bytes file = pictest::SaveToBytes(gif);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
  EXPECT_FALSE(gif.Frames(0)->LocalColors);
  EXPECT_TRUE(gif.Frames(1)->LocalColors);
  EXPECT_EQ(gif.ScreenWidth, 6);
  EXPECT_EQ(gif.ScreenHeight, 4);
  VxGIF::TGIFImage back;
  pictest::LoadFromBytes(back, file);
  ASSERT_EQ(back.FrameCount(), 2);
  EXPECT_EQ(back.Frames(0)->Delay, 100);
  EXPECT_EQ(back.Frames(1)->TransparentColor, clNone);
  EXPECT_EQ(back.Frames(1)->Width(), 6);
  EXPECT_EQ(back.Width(), 5);  // the active frame, not the screen
  EXPECT_THROW(back.SetWidth(10), EInvalidGraphicOperation);
  EXPECT_TRUE(back.LoopAnimation);
  EXPECT_EQ(back.LoopCount, 3);
  // The property stream: a 4-byte length, then the file.
  TMemoryStream data;
  back.WriteData(&data);
  data.SetPosition(0);
  VxGIF::TGIFImage fromData;
  fromData.ReadData(&data);
  EXPECT_EQ(fromData.FrameCount(), 2);
  EXPECT_EQ(data.Position(), data.Size());
}

TEST(VxGIF, AssignmentSharesDataAndEmptyBitmapsGiveEmptyImages) {
  std::unique_ptr<TBitmap> a = PatternBitmap(pf8bit, 5, 4, 4);
  VxGIF::TGIFImage one, two;
  one.Assign(a.get());
  two.Assign(&one);
  EXPECT_TRUE(two.Equals(&one));
  pictest::LoadFromBytes(two, pictest::SaveToBytes(one));
  EXPECT_FALSE(two.Equals(&one));
  TBitmap none;
  VxGIF::TGIFImage blank;
  blank.Assign(&none);
  EXPECT_EQ(blank.FrameCount(), 1);
  EXPECT_TRUE(blank.Empty());
}

// Raster data of arbitrary codes for the minimum code size M: 1 to
// MaxBlocks full sub-blocks, one byte in SmallEvery (about) a small value, so
// that Clear codes and short strings come up.
Bytes ArbitraryCodes(std::mt19937& rng, int m, int maxBlocks, uint32_t smallEvery) {
  Bytes raster = {uint8_t(m)};
  const int blocks = 1 + int(rng() % uint32_t(maxBlocks));
  for (int b = 0; b < blocks; ++b) {
    raster.push_back(255);
    for (int i = 0; i < 255; ++i) {
      const uint32_t v = rng();
      raster.push_back(uint8_t(v % smallEvery == 0 ? (v >> 8) % (1u << m) : v >> 16));
    }
  }
  raster.push_back(0);
  return raster;
}

TEST(VxGIF, RandomRastersNeverReachOutsideTheirRows) {
  // Arbitrary code streams: every decode ends in a result or an error, never
  // in a write outside the picture (the sanitizers watch).
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    const int m = 2 + int(rng() % 7);
    const Bytes raster = ArbitraryCodes(rng, m, 4, 5);
    const int w = 1 + int(rng() % 90), h = 1 + int(rng() % 40);
    for (int bits : {8, 4, 1}) {
      const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
      Bytes pixels(stride * size_t(h), 0);
      giflzw::RasterTarget t{pixels.data(), w, h, bits, stride};
      try {
        giflzw::DecodeGIFRaster(raster.data(), raster.size(), t, bits == 1 ? 1 : bits == 4 ? 4 : m, round % 2 == 0,
                                round % 3 != 0, nullptr);
      } catch (const Exception&) {
      }
    }
  }
}

// Code streams of every kind give the pixels, the counts and the errors
// they always gave, into rows of 1, 4 and 8 bits, in order and interlaced:
// sound streams cut or damaged at a random byte (the decoder meets its
// first unsound code after pages of sound ones) and streams of arbitrary
// codes (codes beyond the table, string codes straight after a Clear, data
// running out). The results of all of them are summed into one number,
// the one these decodes have always given. A 32-bit target gets the
// colour of each index of the 8-bit one, index 0's past what was decoded.
TEST(VxGIF, CodeStreamsOfEveryKindKeepTheirPixels) {
  std::mt19937 rng(4321);
  uint64_t sum = 1469598103934665603ull;
  auto mix = [&sum](uint64_t v) { sum = (sum ^ v) * 1099511628211ull; };
  uint32_t colors[256];
  for (uint32_t i = 0; i < 256; ++i) colors[i] = 0xFF000000u | (i * 0x010203u);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 30);
    const bool interlaced = round % 2 == 1;
    int m;
    Bytes raster;
    if (round % 4 < 2) {
      // A picture of runs and noise, encoded, then cut or damaged.
      m = 2 + int(rng() % 7);
      Bytes idx(size_t(w) * size_t(h));
      for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = uint8_t(rng() % 3 == 0 ? rng() % (1u << m) : i > 0 ? idx[i - 1] : 0);
      const int bits = m <= 1 ? 1 : m <= 4 ? 4 : 8;
      const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
      Bytes dib(stride * size_t(h), 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* row = &dib[size_t(h - 1 - y) * stride];
          const uint8_t v = idx[size_t(y) * size_t(w) + size_t(x)];
          if (bits == 8) row[x] = v;
          else row[x / 2] = uint8_t(row[x / 2] | (x % 2 ? v : v << 4));
        }
      giflzw::EncodeGIFRaster(raster, dib.data(), w, h, bits, stride, false, nullptr);
      m = raster[0];
      const size_t at = 1 + rng() % (raster.size() - 1);
      if (rng() % 2) raster.resize(at);
      else raster[at] = uint8_t(rng());
    } else {
      m = 2 + int(rng() % 7);
      raster = ArbitraryCodes(rng, m, 2, 4);
    }
    Bytes indices;
    for (int bits : {8, 4, 1}) {
      const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
      Bytes pixels(stride * size_t(h), 0);
      giflzw::RasterTarget t{pixels.data(), w, h, bits, stride};
      int64_t decoded = -1;
      int error = 0;
      bool corrupt = false;
      try {
        corrupt = giflzw::DecodeGIFRaster(raster.data(), raster.size(), t, bits == 1 ? 1 : bits == 4 ? 4 : m,
                                          interlaced, round % 3 != 0, nullptr, &decoded);
      } catch (const EReadError&) {
        error = 1;
      } catch (const EInvalidGraphicOperation&) {
        error = 2;
      }
      mix(uint64_t(decoded));
      mix(uint64_t(error) * 2 + corrupt);
      for (uint8_t b : pixels) mix(b);
      if (bits == 8) indices = pixels;
    }
    std::vector<uint32_t> wide(size_t(w) * size_t(h), 0xDEADBEEFu);
    giflzw::RasterTarget t32{reinterpret_cast<uint8_t*>(wide.data()), w, h, 32, size_t(w) * 4, colors};
    try {
      giflzw::DecodeGIFRaster(raster.data(), raster.size(), t32, m, interlaced, round % 3 != 0, nullptr);
    } catch (const Exception&) {
    }
    const size_t stride8 = (size_t(w) + 3) / 4 * 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(wide[size_t(y) * size_t(w) + size_t(x)], colors[indices[size_t(y) * stride8 + size_t(x)]])
            << x << "," << y;
  }
  EXPECT_EQ(sum, 6758714988970307126u);
}

TEST(VxGIF, ClipboardCarriesTheGifBesideTheBitmap) {
  std::unique_ptr<TBitmap> a = PatternBitmap(pf8bit, 7, 5, 4);
  VxGIF::TGIFImage gif;
  gif.Assign(a.get());
  TMemoryStream written;
  gif.SaveToStream(&written);  // frames now have their raster data
  ASSERT_NE(VxGIF::GIFClipboardFormat, 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  TClipboardFormat format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette{};
  gif.SaveToClipboardFormat(format, data, palette);
  EXPECT_TRUE(IsClipboardFormatAvailable(VxGIF::GIFClipboardFormat));
  VxGIF::TGIFImage pasted;
  pasted.LoadFromClipboardFormat(format, data, palette);
  CloseClipboard();
  ASSERT_EQ(pasted.FrameCount(), 1);
  EXPECT_EQ(pasted.ActiveFrame, 0);
  EXPECT_EQ(FrameIndices(pasted.Frames(0)), FrameIndices(gif.Frames(0)));
}

TEST(VxGIF, DrawsTheActiveFrameWithoutItsTransparentColour) {
  // Index 1 is transparent; the frame is drawn stretched to twice its size.
  const Bytes idx = {0, 1, 1, 0};
  Bytes file = GifBuilder("GIF89a", 2, 2, 1).Control(1, 0, 1).Image(2, 2, idx).Done();
  VxGIF::TGIFImage gif;
  pictest::LoadFromBytes(gif, file);
  ASSERT_TRUE(gif.Transparent());
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(4, 4);
  canvas.Canvas()->Brush()->SetColor(clLime);
  canvas.Canvas()->FillRect(TRect(0, 0, 4, 4));
  gif.Draw(canvas.Canvas(), TRect(0, 0, 4, 4));
  const TColor entry0 = TColor(RGB(0, 0, 255));  // the builder's colour 0
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(canvas.Canvas()->Pixels(x, y), idx[size_t(y / 2) * 2 + size_t(x / 2)] ? clLime : entry0) << x << "," << y;
  // Assigned to a bitmap: transparent with that colour.
  TBitmap bmp;
  bmp.Assign(&gif);
  EXPECT_TRUE(bmp.Transparent());
  EXPECT_EQ(ColorToRGB(bmp.TransparentColor()), TColor(RGB(1, 3, 254)));
}
