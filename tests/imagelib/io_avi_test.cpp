// Frames of AVI files through the input/output component: files the ffmpeg
// command writes (compared with ffmpeg's own decode), hand-made files for
// each kind of index, each uncompressed depth, RLE with deltas and palette
// changes, and broken files that must end cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/Vfw.h"
#include "platform/winapi/WinUser.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/shown_view.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace io_avi_test_cpp {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put4(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// RIFF lists and chunks written in order, their sizes filled in at the end.
struct Riff {
  Bytes B;
  std::vector<size_t> Open;
  void Begin(const char* kind, const char* type) {
    Put4(B, kind);
    Open.push_back(B.size());
    Put32(B, 0);
    Put4(B, type);
  }
  void End() {
    const size_t at = Open.back();
    Open.pop_back();
    Patch32(B, at, uint32_t(B.size() - at - 4));
    if (B.size() & 1) B.push_back(0);
  }
  // The data offset of the chunk.
  size_t Chunk(const std::string& id, const Bytes& data) {
    Put4(B, id.c_str());
    Put32(B, uint32_t(data.size()));
    const size_t at = B.size();
    B.insert(B.end(), data.begin(), data.end());
    if (B.size() & 1) B.push_back(0);
    return at;
  }
};

enum class IndexKind { Idx1Movi, Idx1File, OpenDml, None };
const char* IndexName(IndexKind k) {
  return k == IndexKind::Idx1Movi ? "idx1 from movi" : k == IndexKind::Idx1File ? "idx1 from file start"
         : k == IndexKind::OpenDml ? "OpenDML" : "no index";
}

struct FrameChunk {
  std::string Kind;  // "dc", "db" or "pc"
  Bytes Data;
  bool Key = true;
};

struct AviSpec {
  int32_t Width = 4, Height = 2;
  uint16_t Bits = 24;
  uint32_t Compression = BI_RGB;
  std::vector<uint32_t> Table;  // colour table entries (0x00RRGGBB) or three masks
  uint32_t Rate = 25, Scale = 1;
  uint32_t Length = 0;  // 0: the number of frames
  IndexKind Index = IndexKind::Idx1Movi;
  bool AudioFirst = false;  // an audio stream before the video makes it stream 01
  // The chunks stored in the movi list last first (the index still lists
  // them in order), so that only an index that is read gives the frames in
  // their order.
  bool Reverse = false;
  std::vector<FrameChunk> Chunks;
};

Bytes BuildAvi(const AviSpec& S) {
  const std::string num = S.AudioFirst ? "01" : "00";
  uint32_t frames = 0;
  for (const auto& c : S.Chunks) frames += c.Kind != "pc";
  Riff r;
  r.Begin("RIFF", "AVI ");
  r.Begin("LIST", "hdrl");
  Bytes avih;
  for (uint32_t v : {40000u, 0u, 0u, 0x10u, frames, 0u, S.AudioFirst ? 2u : 1u, 0u, uint32_t(S.Width),
                     uint32_t(S.Height < 0 ? -S.Height : S.Height), 0u, 0u, 0u, 0u})
    Put32(avih, v);
  r.Chunk("avih", avih);
  if (S.AudioFirst) {
    r.Begin("LIST", "strl");
    Bytes strh;
    Put4(strh, "auds");
    for (int i = 0; i < 11; ++i) Put32(strh, i == 4 || i == 5 ? 1 : 0);
    r.Chunk("strh", strh);
    Bytes wf;
    Put16(wf, 1), Put16(wf, 1), Put32(wf, 8000), Put32(wf, 16000), Put16(wf, 2), Put16(wf, 16);
    r.Chunk("strf", wf);
    r.End();
  }
  r.Begin("LIST", "strl");
  Bytes strh;
  Put4(strh, "vids");
  Put32(strh, 0);
  for (uint32_t v : {0u, 0u, 0u, S.Scale, S.Rate, 0u, S.Length ? S.Length : frames, 0u, 0xFFFFFFFFu, 0u}) Put32(strh, v);
  for (int i = 0; i < 4; ++i) Put16(strh, 0);
  r.Chunk("strh", strh);
  Bytes strf;
  for (uint32_t v : {40u, uint32_t(S.Width), uint32_t(S.Height)}) Put32(strf, v);
  Put16(strf, 1);
  Put16(strf, S.Bits);
  Put32(strf, S.Compression);
  for (int i = 0; i < 3; ++i) Put32(strf, 0);
  Put32(strf, S.Bits <= 8 ? uint32_t(S.Table.size()) : 0);
  Put32(strf, 0);
  for (uint32_t v : S.Table) Put32(strf, v);
  r.Chunk("strf", strf);
  size_t indx = 0;
  if (S.Index == IndexKind::OpenDml) indx = r.Chunk("indx", Bytes(24 + 16, 0));
  r.End();
  r.End();
  r.Begin("LIST", "movi");
  const size_t movi = r.B.size() - 4;
  std::vector<std::pair<size_t, const FrameChunk*>> written(S.Chunks.size());
  for (size_t i = 0; i < S.Chunks.size(); ++i) {
    const size_t j = S.Reverse ? S.Chunks.size() - 1 - i : i;
    written[j] = {r.Chunk(num + S.Chunks[j].Kind, S.Chunks[j].Data), &S.Chunks[j]};
  }
  r.End();
  if (S.Index == IndexKind::Idx1Movi || S.Index == IndexKind::Idx1File) {
    Bytes idx;
    for (const auto& [at, c] : written) {
      Put4(idx, (num + c->Kind).c_str());
      Put32(idx, c->Key ? 0x10 : 0);
      Put32(idx, uint32_t(at - 8 - (S.Index == IndexKind::Idx1Movi ? movi : 0)));
      Put32(idx, uint32_t(c->Data.size()));
    }
    r.Chunk("idx1", idx);
  } else if (S.Index == IndexKind::OpenDml) {
    // A standard index after the movi list, offsets from the movi list.
    Bytes ix;
    Put16(ix, 2);
    ix.push_back(0);
    ix.push_back(1);
    Put32(ix, frames);
    Put4(ix, (num + "dc").c_str());
    Put32(ix, uint32_t(movi)), Put32(ix, 0), Put32(ix, 0);
    for (const auto& [at, c] : written) {
      if (c->Kind == "pc") continue;
      Put32(ix, uint32_t(at - movi));
      Put32(ix, uint32_t(c->Data.size()) | (c->Key ? 0 : 0x80000000u));
    }
    const size_t ixAt = r.Chunk("ix" + num, ix) - 8;
    Bytes sup;
    Put16(sup, 4);
    sup.push_back(0);
    sup.push_back(0);
    Put32(sup, 1);
    Put4(sup, (num + "dc").c_str());
    for (int i = 0; i < 3; ++i) Put32(sup, 0);
    Put32(sup, uint32_t(ixAt)), Put32(sup, 0), Put32(sup, uint32_t(ix.size() + 8)), Put32(sup, frames);
    std::memcpy(r.B.data() + indx, sup.data(), sup.size());
  }
  r.End();
  return r.B;
}

// The files a test wrote; removed when it ends.
std::vector<std::string>& Written() {
  static std::vector<std::string> files;
  return files;
}

std::string TempPath(const std::string& name) {
  std::filesystem::create_directories(ImagelibTestTempDir());
  Written().push_back(ImagelibTestTempDir() + name);
  return Written().back();
}

class AviFrames : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& f : Written()) std::remove(f.c_str());
    Written().clear();
  }
};

std::string WriteFile(const std::string& name, const Bytes& b) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return path;
}

// The picture as rows of 0x00RRGGBB from the top (1-bit pictures black and
// white).
std::vector<uint32_t> Pixels(TIEBitmap& b) {
  std::vector<uint32_t> px;
  const bool bw = b.PixelFormat() == ie1g;
  EXPECT_TRUE(bw || b.PixelFormat() == ie24RGB);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
    for (int32_t x = 0; x < b.Width(); ++x)
      px.push_back(bw ? ((row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFu : 0u)
                      : uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]);
  }
  return px;
}

// One frame of uncompressed 24-bit rows (bottom-up, padded), each pixel
// coloured by its position and Seed.
Bytes Rgb24Frame(int32_t W, int32_t H, uint8_t Seed, std::vector<uint32_t>* Expected) {
  Bytes b;
  if (Expected) Expected->assign(size_t(W * H), 0);
  for (int32_t y = H - 1; y >= 0; --y) {
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t r = uint8_t(Seed * 40 + x * 17), g = uint8_t(y * 60 + Seed), bl = uint8_t(x * y * 13 + 7);
      b.push_back(bl), b.push_back(g), b.push_back(r);
      if (Expected) (*Expected)[size_t(y * W + x)] = uint32_t(r) << 16 | uint32_t(g) << 8 | bl;
    }
    while (b.size() % 4) b.push_back(0);
  }
  return b;
}

// Empty when the two pictures agree, else where and how they first differ.
std::string Difference(const std::vector<uint32_t>& Got, const std::vector<uint32_t>& Want) {
  if (Got.size() != Want.size()) return std::to_string(Got.size()) + " pixels, not " + std::to_string(Want.size());
  for (size_t i = 0; i < Got.size(); ++i)
    if (Got[i] != Want[i]) {
      char t[96];
      std::snprintf(t, sizeof t, "pixel %zu is %06X, not %06X", i, unsigned(Got[i]), unsigned(Want[i]));
      return t;
    }
  return "";
}

struct Loaded {
  int32_t Count = 0;
  bool Aborting = false;  // after the open
  bool LoadAborting = false;  // after the last load
  int Finished = 0;
  std::vector<uint32_t> Px;
  int32_t W = 0, H = 0;
};

// Opens Path, loads each index of Frames in turn (keeping the file open),
// and returns the last load's result.
Loaded LoadFrames(const std::string& Path, const std::vector<int32_t>& Frames, TPictorIO* Keep = nullptr) {
  TIEBitmap b(3, 3, ie24RGB);
  TPictorIO own(nullptr);
  TPictorIO& io = Keep ? *Keep : own;
  io.SetAttachedIEBitmap(&b);
  Loaded r;
  io.OnFinishWork = [&](TObject*) { r.Finished++; };
  r.Count = io.OpenAVIFile(Path);
  r.Aborting = io.Aborting;
  for (int32_t f : Frames) {
    r.Finished = 0;
    io.LoadFromAVI(f);
  }
  r.LoadAborting = io.Aborting;
  r.W = b.Width(), r.H = b.Height();
  r.Px = Pixels(b);
  io.CloseAVIFile();
  io.SetAttachedIEBitmap(nullptr);
  return r;
}

AviSpec ThreeRgbFrames(IndexKind Index, std::vector<std::vector<uint32_t>>& Expected) {
  AviSpec s;
  s.Width = 5, s.Height = 3;
  s.Index = Index;
  Expected.resize(3);
  for (uint8_t i = 0; i < 3; ++i) s.Chunks.push_back({"db", Rgb24Frame(5, 3, i, &Expected[i])});
  return s;
}

TEST_F(AviFrames, EveryKindOfIndexFindsTheFrames) {
  for (IndexKind k : {IndexKind::Idx1Movi, IndexKind::Idx1File, IndexKind::OpenDml, IndexKind::None}) {
    for (bool audioFirst : {false, true}) {
      SCOPED_TRACE(std::string(IndexName(k)) + (audioFirst ? ", video is stream 1" : ""));
      std::vector<std::vector<uint32_t>> want;
      AviSpec s = ThreeRgbFrames(k, want);
      s.AudioFirst = audioFirst;
      s.Reverse = k != IndexKind::None;
      // An empty chunk repeats the frame before it.
      s.Chunks.insert(s.Chunks.begin() + 2, FrameChunk{"dc", {}, false});
      const std::string path = WriteFile("index.avi", BuildAvi(s));
      for (auto [frame, expect] : {std::pair{0, 0}, {1, 1}, {2, 1}, {3, 2}}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Loaded r = LoadFrames(path, {frame});
        EXPECT_EQ(r.Count, 4);
        EXPECT_FALSE(r.LoadAborting);
        EXPECT_EQ(r.Finished, 1);
        EXPECT_EQ(Difference(r.Px, want[size_t(expect)]), "");
      }
    }
  }
}

// Uncompressed depths: 1, 4 and 8 bits through the colour table, 16 bits as
// 5-5-5 and as 5-6-5 bit fields, 32 bits; rows padded and top-down rows.
TEST_F(AviFrames, UncompressedDepths) {
  struct Case {
    const char* Name;
    uint16_t Bits;
    uint32_t Compression;
    std::vector<uint32_t> Table;
    int32_t Height;  // negative: rows stored from the top
    Bytes Rows;      // 3 x 2 pixels
    std::vector<uint32_t> Want;
    int32_t BitsPerSample, SamplesPerPixel;
  } cases[] = {
      {"1 bit", 1, BI_RGB, {0x000000, 0xFFFFFF}, 2,
       {0xA0, 0, 0, 0, 0x40, 0, 0, 0},
       {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}, 1, 1},
      {"4 bits", 4, BI_RGB, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, 2,
       {0x12, 0x30, 0, 0, 0x21, 0x00, 0, 0},
       {0x00FF00, 0xFF0000, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, 4, 1},
      {"8 bits", 8, BI_RGB, {0x102030, 0x405060, 0x708090}, 2,
       {2, 1, 0, 0, 0, 1, 2, 0},
       {0x102030, 0x405060, 0x708090, 0x708090, 0x405060, 0x102030}, 8, 1},
      {"8 bits top-down", 8, BI_RGB, {0x102030, 0x405060, 0x708090}, -2,
       {2, 1, 0, 0, 0, 1, 2, 0},
       {0x708090, 0x405060, 0x102030, 0x102030, 0x405060, 0x708090}, 8, 1},
      {"16 bits 5-5-5", 16, BI_RGB, {}, 2,
       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42, 0, 0},
       {0xFFFFFF, 0x000000, 0x848484, 0xFF0000, 0x00FF00, 0x0000FF}, 8, 3},
      {"16 bits 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 2,
       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x04, 0, 0},
       {0xFFFFFF, 0x000000, 0x008200, 0xFF0000, 0x00FF00, 0x0000FF}, 8, 3},
      {"32 bits", 32, BI_RGB, {}, 2,
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0},
       {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AviSpec s;
    s.Width = 3, s.Height = c.Height, s.Bits = c.Bits, s.Compression = c.Compression, s.Table = c.Table;
    s.Chunks.push_back({"db", c.Rows});
    const std::string path = WriteFile("depth.avi", BuildAvi(s));
    TIEBitmap b;
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    ASSERT_EQ(io.OpenAVIFile(path), 1);
    io.LoadFromAVI(0);
    EXPECT_FALSE(io.Aborting);
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    EXPECT_EQ(Difference(Pixels(b), c.Want), "");
    EXPECT_EQ(io.Params()->BitsPerSample, c.BitsPerSample);
    EXPECT_EQ(io.Params()->SamplesPerPixel, c.SamplesPerPixel);
    EXPECT_EQ(io.Params()->Width, 3);
    EXPECT_EQ(io.Params()->Height, 2);
  }
}

// RLE: a key frame, then deltas on it (a skip with the delta code, an
// absolute run, an end of line), an empty chunk, a palette change, and a
// second key frame. Frames are asked for out of order, so that decoding
// starts again from the right key frame.
TEST_F(AviFrames, RunLengthFramesBuildOnTheLastKeyFrame) {
  // Indices of a 6 x 3 picture, rows from the top.
  using Grid = std::vector<uint8_t>;
  const Grid f0 = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};
  const Grid f1 = {1, 1, 1, 1, 1, 1, 2, 2, 5, 6, 7, 2, 3, 3, 3, 3, 3, 3};
  const Grid f4 = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  const std::vector<uint32_t> pal = {0, 0x110000, 0x002200, 0x000033, 0x444444, 0x550000, 0x006600, 0x000077};
  struct Codec {
    const char* Name;
    uint16_t Bits;
    uint32_t Compression;
    Bytes Key0, Delta1, Key4;
  } codecs[] = {
      {"RLE8", 8, BI_RLE8,
       // bottom row 3s, then 2s, then 1s
       {6, 3, 0, 0, 6, 2, 0, 0, 6, 1, 0, 1},
       // up one row and right two, absolute 5 6 7 (padded), end of picture
       {0, 2, 2, 1, 0, 3, 5, 6, 7, 0, 0, 1},
       {6, 4, 0, 0, 6, 4, 0, 0, 6, 4, 0, 1}},
      {"RLE4", 4, BI_RLE4,
       {6, 0x33, 0, 0, 6, 0x22, 0, 0, 6, 0x11, 0, 1},
       {0, 2, 2, 1, 0, 3, 0x56, 0x70, 0, 1},
       {6, 0x44, 0, 0, 6, 0x44, 0, 0, 6, 0x44, 0, 1}},
  };
  for (const Codec& c : codecs) {
    for (IndexKind k : {IndexKind::Idx1Movi, IndexKind::OpenDml, IndexKind::None}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + IndexName(k));
      AviSpec s;
      s.Width = 6, s.Height = 3, s.Bits = c.Bits, s.Compression = c.Compression, s.Table = pal;
      s.Index = k;
      // Palette change before frame 3: entry 1 becomes white.
      const Bytes change = {1, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0};
      s.Chunks = {{"dc", c.Key0, true},   {"dc", c.Delta1, false}, {"dc", {}, false},
                  {"pc", change, false},  {"dc", {0, 1}, false},   {"dc", c.Key4, true}};
      const std::string path = WriteFile("rle.avi", BuildAvi(s));
      auto colours = [&](const Grid& g, bool changed) {
        std::vector<uint32_t> v;
        for (uint8_t i : g) v.push_back(i == 1 && changed ? 0xFFFFFF : pal[i]);
        return v;
      };
      struct Step {
        int32_t Frame;
        std::vector<uint32_t> Want;
      } steps[] = {
          {1, colours(f1, false)}, {0, colours(f0, false)}, {2, colours(f1, false)},
          {4, colours(f4, true)},  {3, colours(f1, true)},  {2, colours(f1, false)},
      };
      TPictorIO io(nullptr);
      TIEBitmap b;
      io.SetAttachedIEBitmap(&b);
      ASSERT_EQ(io.OpenAVIFile(path), 5);
      for (const Step& st : steps) {
        SCOPED_TRACE("frame " + std::to_string(st.Frame));
        io.LoadFromAVI(st.Frame);
        EXPECT_FALSE(io.Aborting);
        EXPECT_EQ(Difference(Pixels(b), st.Want), "");
        EXPECT_EQ(io.Params()->BitsPerSample, c.Bits);
        EXPECT_EQ(io.Params()->SamplesPerPixel, 1);
      }
    }
  }
}

TEST_F(AviFrames, FrameDelayFromRateAndScale) {
  struct Case {
    uint32_t Rate, Scale;
    int32_t Delay;
  } cases[] = {{25, 1, 40}, {30000, 1001, 33}, {0, 1, 0}, {25, 0, 0}, {0, 0, 0}, {1, 2, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate) + "/" + std::to_string(c.Scale));
    std::vector<std::vector<uint32_t>> want;
    AviSpec s = ThreeRgbFrames(IndexKind::Idx1Movi, want);
    s.Rate = c.Rate, s.Scale = c.Scale;
    TPictorIO io(nullptr);
    TIEBitmap b;
    io.SetAttachedIEBitmap(&b);
    ASSERT_EQ(io.OpenAVIFile(WriteFile("rate.avi", BuildAvi(s))), 3);
    EXPECT_EQ(io.Params()->AVIFrameDelay, 0);
    io.LoadFromAVI(1);
    EXPECT_EQ(io.Params()->AVIFrameDelay, c.Delay);
    EXPECT_EQ(io.Params()->AVIFrameCount, 3);
    EXPECT_EQ(Difference(Pixels(b), want[1]), "");
  }
}

TEST_F(AviFrames, IndexesOutsideTheFileLoadNothingAndStillFinish) {
  std::vector<std::vector<uint32_t>> want;
  const std::string path = WriteFile("range.avi", BuildAvi(ThreeRgbFrames(IndexKind::Idx1Movi, want)));
  for (int32_t index : {3, -1, 1000, INT32_MIN}) {
    SCOPED_TRACE(index);
    const Loaded r = LoadFrames(path, {1, index});
    EXPECT_EQ(r.Finished, 1);
    EXPECT_FALSE(r.LoadAborting);
    EXPECT_EQ(Difference(r.Px, want[1]), "");
  }
  // No file open: the finish event alone.
  TPictorIO io(nullptr);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { finished++; };
  io.LoadFromAVI(0);
  EXPECT_EQ(finished, 1);
}

TEST_F(AviFrames, LoadFromFileReadsTheImageIndexFrame) {
  std::vector<std::vector<uint32_t>> want;
  AviSpec s = ThreeRgbFrames(IndexKind::OpenDml, want);
  s.Chunks.push_back({"db", Rgb24Frame(5, 3, 9, &want.emplace_back())});
  const std::string path = WriteFile("byname.AVI", BuildAvi(s));
  TIEBitmap b;
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&b);
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { finished++; };
  io.Params()->ImageIndex = 3;
  io.LoadFromFile(path);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Difference(Pixels(b), want[3]), "");
  EXPECT_EQ(io.Params()->FileType, iefAVI);
  EXPECT_EQ(io.Params()->FileName, path);
  EXPECT_EQ(io.Params()->AVIFrameCount, 4);
  EXPECT_EQ(io.Params()->BitsPerSample, 8);
  EXPECT_EQ(io.Params()->SamplesPerPixel, 3);
  EXPECT_EQ(IEAVIFileInitialized, 1);
  // A file that is not AVI: Aborting, one finish, the picture unchanged.
  const std::string bad = WriteFile("bad.avi", Bytes(100, 7));
  finished = 0;
  io.LoadFromFile(bad);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Difference(Pixels(b), want[3]), "");
  EXPECT_EQ(io.Params()->FileType, iefAVI);
}

// Broken files: each must end cleanly, with the open failing, or the frame
// that the damage reaches loading nothing.
TEST_F(AviFrames, TruncatedAndLyingFilesEndCleanly) {
  std::vector<std::vector<uint32_t>> want;
  const AviSpec good = ThreeRgbFrames(IndexKind::Idx1Movi, want);
  const Bytes file = BuildAvi(good);
  const size_t moviData = 12 + 8 + 4 + 8 + 56 + 12 + 8 + 56 + 8 + 40 + 12 + 8;  // first frame's data
  struct Case {
    const char* Name;
    std::function<Bytes()> Make;
    int32_t Count;     // OpenAVIFile's result
    bool Aborting;     // after the open and the load
    int32_t LastGood;  // highest frame that still loads, -1 none
  } cases[] = {
      {"empty", [] { return Bytes(); }, 0, true, -1},
      {"RIFF of another form", [&] { Bytes b = file; std::memcpy(&b[8], "WAVE", 4); return b; }, 0, true, -1},
      {"cut in the headers", [&] { return Bytes(file.begin(), file.begin() + 100); }, 0, true, -1},
      {"cut in the second frame", [&] { return Bytes(file.begin(), file.begin() + moviData + 60); }, 2, false, 0},
      {"width far too large", [&] { Bytes b = file; Patch32(b, 12 + 8 + 4 + 8 + 56 + 12 + 8 + 56 + 8 + 4, 60000);
                                      return b; }, 3, false, -1},
      {"frame count far too large", [&] { Bytes b = file; Patch32(b, 12 + 8 + 4 + 8 + 56 + 12 + 8 + 32, 1u << 30);
                                           return b; }, 3, false, 2},
      {"index entry past the end", [&] { Bytes b = file; Patch32(b, b.size() - 16 + 8, 0x7FFFFFF0); return b; }, 3, false, 1},
      {"index entry size past the end", [&] { Bytes b = file; Patch32(b, b.size() - 4, 0x7FFFFFF0); return b; }, 3, false, 1},
      {"chunk sizes of 4 GiB", [&] { Bytes b = file; Patch32(b, 12 + 4, 0xFFFFFFFF); Patch32(b, 4, 0xFFFFFFFF);
                                      return b; }, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteFile("broken.avi", c.Make());
    for (int32_t f = 0; f < 3; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const Loaded r = LoadFrames(path, {f});
      EXPECT_EQ(r.Count, c.Count);
      EXPECT_EQ(r.Aborting, c.Aborting);
      EXPECT_FALSE(r.LoadAborting);
      EXPECT_EQ(r.Finished, 1);
      if (f <= c.LastGood) EXPECT_EQ(Difference(r.Px, want[size_t(f)]), "");
      else EXPECT_EQ(r.W, 3);  // the picture stays as it was
    }
  }
  // A file that does not exist.
  const Loaded r = LoadFrames(ImagelibTestTempDir() + "missing.avi", {0});
  EXPECT_EQ(r.Count, 0);
  EXPECT_TRUE(r.Aborting);
}

// Files written by the ffmpeg command; each frame asked for equals ffmpeg's
// own decode of it to 24-bit BGR.
TEST_F(AviFrames, FfmpegFilesMatchFfmpegDecode) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  // 5-5-5 frames are compared as ffmpeg decodes their samples, each widened
  // to 8 bits as the drawing layer does it: Round(v x 255 / 31) (ffmpeg's own
  // widening repeats the high bits instead, one step apart at places).
  // Codec frames 52 pixels wide are converted through rows of the scaler's
  // own, 64 wide ones straight into the rows they end in.
  struct Case {
    const char* Name;
    const char* Encode;
    const char* Rate;
    int32_t Delay, Bits, Samples;
    bool Samples555;
    int32_t Width = 52;
  } cases[] = {
      {"bgr24", "-c:v rawvideo -pix_fmt bgr24", "25", 40, 8, 3, false},
      {"pal8", "-c:v rawvideo -pix_fmt pal8", "25", 40, 8, 1, false},
      {"rgb555", "-c:v rawvideo -pix_fmt rgb555le", "30000/1001", 33, 8, 3, true},
      {"mjpeg420", "-c:v mjpeg -pix_fmt yuvj420p -q:v 4", "30000/1001", 33, 8, 3, false},
      {"mjpeg422", "-c:v mjpeg -pix_fmt yuvj422p -q:v 4", "25", 40, 8, 3, false},
      {"mjpeg420 64 wide", "-c:v mjpeg -pix_fmt yuvj420p -q:v 4", "25", 40, 8, 3, false, 64},
      {"mjpeg444 64 wide", "-c:v mjpeg -pix_fmt yuvj444p -q:v 4", "25", 40, 8, 3, false, 64},
  };
  const int32_t h = 30, n = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t w = c.Width;
    const std::string path = TempPath(std::string("ffmpeg-") + std::to_string(w) + "-" + c.Name + ".avi");
    const auto made = vtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                                        std::to_string(h) + ":rate=" + c.Rate + " -frames:v " + std::to_string(n) +
                                        " " + c.Encode + " " + vtest::ShellQuote(path));
    ASSERT_TRUE(made.Ok()) << made.Stderr;
    const auto ref = vtest::RunCommand("ffmpeg -v error -i " + vtest::ShellQuote(path) +
                                       " -fps_mode passthrough -f rawvideo -pix_fmt " +
                                       (c.Samples555 ? "rgb555le" : "bgr24") + " -");
    ASSERT_TRUE(ref.Ok()) << ref.Stderr;
    const size_t bytes = c.Samples555 ? 2 : 3;
    ASSERT_EQ(ref.Stdout.size(), size_t(w * h * n) * bytes);
    // The bitmap holds a picture of another height beforehand.
    TIEBitmap b(w, h + 7, ie24RGB);
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&b);
    ASSERT_EQ(io.OpenAVIFile(path), n);
    for (int32_t k : {5, 0, 7, 6}) {
      SCOPED_TRACE("frame " + std::to_string(k));
      io.LoadFromAVI(k);
      ASSERT_FALSE(io.Aborting);
      ASSERT_EQ(b.Width(), w);
      ASSERT_EQ(b.Height(), h);
      std::vector<uint32_t> expect;
      const uint8_t* p = ref.Stdout.data() + size_t(k) * w * h * bytes;
      const auto widen = [](uint32_t v) { return (v * 255 * 2 + 31) / 62; };
      for (int32_t i = 0; i < w * h; ++i) {
        const uint32_t v = uint32_t(p[2 * i] | p[2 * i + 1] << 8);
        expect.push_back(c.Samples555 ? widen(v >> 10 & 31) << 16 | widen(v >> 5 & 31) << 8 | widen(v & 31)
                                      : uint32_t(p[3 * i + 2]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i]);
      }
      EXPECT_EQ(Difference(Pixels(b), expect), "");
      EXPECT_EQ(io.Params()->AVIFrameDelay, c.Delay);
      EXPECT_EQ(io.Params()->BitsPerSample, c.Bits);
      EXPECT_EQ(io.Params()->SamplesPerPixel, c.Samples);
    }
    if (c.Samples555 || c.Samples == 1) continue;
    // The frame reader's own DIB holds the same rows, bottom-up.
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);
    AVIFileRelease(file);
    PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr);
    ASSERT_NE(frames, nullptr);
    for (int32_t k : {6, 1}) {
      SCOPED_TRACE("DIB of frame " + std::to_string(k));
      const auto* dib = static_cast<const uint8_t*>(AVIStreamGetFrame(frames, k));
      ASSERT_NE(dib, nullptr);
      const size_t row = (size_t(w) * 3 + 3) / 4 * 4;
      ASSERT_EQ(AVIStreamGetFrameSize(frames), 40 + row * size_t(h));
      const uint8_t* p = ref.Stdout.data() + size_t(k) * w * h * 3;
      std::vector<uint32_t> got, expect;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* px = dib + 40 + row * size_t(h - 1 - y) + 3 * size_t(x);
          got.push_back(uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]);
          const size_t i = size_t(y * w + x);
          expect.push_back(uint32_t(p[3 * i + 2]) << 16 | uint32_t(p[3 * i + 1]) << 8 | p[3 * i]);
        }
      EXPECT_EQ(Difference(got, expect), "");
    }
    AVIStreamGetFrameClose(frames);
    AVIStreamRelease(stream);
  }
}

// The reader's own answers: the stream record, a format nothing decodes,
// and the reasons it gives.
TEST_F(AviFrames, StreamRecordAndUnknownFormats) {
  std::vector<std::vector<uint32_t>> want;
  AviSpec s = ThreeRgbFrames(IndexKind::Idx1Movi, want);
  s.Rate = 30000, s.Scale = 1001;
  const std::string path = WriteFile("record.avi", BuildAvi(s));
  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_READ, nullptr), AVIERR_OK);
  PAVISTREAM stream = nullptr;
  EXPECT_EQ(AVIFileGetStream(file, &stream, streamtypeAUDIO, 0), AVIERR_NODATA);
  ASSERT_EQ(AVIFileGetStream(file, &stream, streamtypeVIDEO, 0), AVIERR_OK);
  AVISTREAMINFOA info{};
  ASSERT_EQ(AVIStreamInfo(stream, &info, sizeof info), AVIERR_OK);
  EXPECT_EQ(info.fccType, streamtypeVIDEO);
  EXPECT_EQ(info.dwRate, 30000u);
  EXPECT_EQ(info.dwScale, 1001u);
  EXPECT_EQ(info.dwLength, 3u);
  // The file stays alive while the stream holds it.
  EXPECT_EQ(AVIFileRelease(file), 1u);
  PGETFRAME frames = AVIStreamGetFrameOpen(stream, nullptr);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(AVIStreamGetFrame(frames, 3), nullptr);
  EXPECT_STREQ(AVIStreamGetFrameError(frames), "no such frame");
  const auto* dib = static_cast<const BITMAPINFOHEADER*>(AVIStreamGetFrame(frames, 2));
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->biWidth, 5);
  EXPECT_EQ(dib->biHeight, 3);
  EXPECT_EQ(dib->biBitCount, 24);
  EXPECT_EQ(AVIStreamGetFrameSize(frames), 40u + 16u * 3u);
  EXPECT_EQ(AVIStreamGetFrameClose(frames), AVIERR_OK);
  EXPECT_EQ(AVIStreamRelease(stream), 0u);

  // A four-character code no decoder knows: no frame reader, so no open.
  s.Compression = mmioFOURCC('Z', 'Z', 'Z', '9');
  TPictorIO io(nullptr);
  EXPECT_EQ(io.OpenAVIFile(WriteFile("unknown.avi", BuildAvi(s))), 0);
  EXPECT_TRUE(io.Aborting);
  // A codec's frames, 24 bits each, of more than 256 MiB: not believed, so
  // no frame reader either (the decoder is not asked to allocate for them).
  for (auto [w, h, opens] : {std::tuple{9000, 9000, true}, {9000, 11000, false}, {20000, 20000, false}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    s.Compression = mmioFOURCC('M', 'J', 'P', 'G');
    s.Width = w, s.Height = h;
    EXPECT_EQ(io.OpenAVIFile(WriteFile("huge.avi", BuildAvi(s))), opens ? 3 : 0);
    EXPECT_EQ(io.Aborting, !opens);
  }
  PAVIFILE none = nullptr;
  EXPECT_EQ(AVIFileOpenA(&none, WriteFile("short.avi", Bytes(8, 0)).c_str(), OF_READ, nullptr), AVIERR_BADFORMAT);
  EXPECT_STREQ(AVIFileLastOpenError(), "too short for an AVI file");
  EXPECT_EQ(none, nullptr);
}

// A frame loaded by name into a shown view through the view's own
// input/output component: the window shows the frame's pixels (screenshot
// avi_frame_view.png in the build folder).
class AviViewTest : public headless::HeadlessTest {
 protected:
  void TearDown() override {
    for (const std::string& f : Written()) std::remove(f.c_str());
    Written().clear();
    HeadlessTest::TearDown();
  }
};

TEST_F(AviViewTest, FrameShowsInTheView) {
  constexpr int32_t w = 160, h = 120;
  std::vector<std::vector<uint32_t>> want(3);
  AviSpec s;
  s.Width = w, s.Height = h;
  for (uint8_t i = 0; i < 3; ++i) s.Chunks.push_back({"db", Rgb24Frame(w, h, i, &want[i])});
  const std::string path = WriteFile("view.avi", BuildAvi(s));
  TPictorView* view = ShowViewAlone(w, h);
  view->GetIO()->Params()->ImageIndex = 2;
  view->GetIO()->LoadFromFile(path);
  ASSERT_FALSE(view->GetIO()->Aborting);
  Pump();
  const vtest::RgbaImage shot = ShownPicture(view, "avi_frame_view.png");
  ASSERT_EQ(shot.Width, w);
  ASSERT_EQ(shot.Height, h);
  std::vector<uint32_t> shown;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = shot.Pixel(x, y);
      shown.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
  EXPECT_EQ(shown, want[2]);
}

}  // namespace io_avi_test_cpp
