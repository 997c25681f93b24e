// The GIF filter and its LZW coder: the coder on its own, hand-built files
// for the reader's cases and faults, the writer read back by giflib and by
// our reader, the component's frame composition, and the corpus against
// giflib and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/giffilt.h"
#include "imagelib/filters/giflzw.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/Corpus.h"
#include "tests/support/GifPeer.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/HostileGif.h"
#include "tests/support/Golden.h"
#include "tests/support/PictureLimits.h"
#include "tests/support/Process.h"

namespace gif_test_cpp {

std::string StreamBytes(TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size()));
}

std::string Encode(const std::vector<uint8_t>& Pixels, int W, int H, int Bits, bool Interlaced) {
  TMemoryStream s;
  std::vector<uint8_t> copy = Pixels;
  IEGIFLZWEncode(&s, H, W, Interlaced, copy.data(), Bits);
  return StreamBytes(s);
}

// Decodes Data; Moved tells whether the decoder left the start position.
std::vector<uint8_t> Decode(const std::string& Data, int W, int H, bool Interlaced, bool* Moved = nullptr,
                            int64_t* End = nullptr) {
  TIEMemStream s(Data.data(), int32_t(Data.size()));
  std::vector<uint8_t> out(size_t(W) * size_t(H), 0xEE);
  IEGIFLZWDecode(&s, H, W, Interlaced, out.data());
  if (Moved) *Moved = s.Position() != 0;
  if (End) *End = s.Position();
  return out;
}

std::vector<uint8_t> RandomIndexes(size_t N, int Bits, uint32_t Seed) {
  TestRng rng(Seed);
  std::vector<uint8_t> v(N);
  // Runs of equal indexes as well as noise, so that long strings occur.
  for (size_t i = 0; i < N; i++) v[i] = (i / 7) % 3 == 0 ? uint8_t(i / 97) : rng.Byte();
  for (auto& x : v) x = uint8_t(x & ((1 << Bits) - 1));
  return v;
}

// Codes packed least significant bit first, cut into sub-blocks.
class TCodeBuilder {
 public:
  explicit TCodeBuilder(int CodeSize) : m_(CodeSize) {}
  void Put(int Code, int Width) {
    bits_ |= uint64_t(Code) << count_;
    count_ += Width;
    while (count_ >= 8) {
      bytes_.push_back(uint8_t(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  std::string Block() {
    std::vector<uint8_t> b = bytes_;
    if (count_ > 0) b.push_back(uint8_t(bits_));
    std::string out(1, char(m_));
    for (size_t i = 0; i < b.size(); i += 255) {
      const size_t n = std::min<size_t>(255, b.size() - i);
      out += char(n);
      out.append(reinterpret_cast<const char*>(b.data() + i), n);
    }
    out += '\0';
    return out;
  }

 private:
  int m_;
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

TEST(GifLzw, RoundTripsEveryDepthInterlacedOrNot) {
  for (int bits = 1; bits <= 8; bits++)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (interlaced ? " interlaced" : ""));
      const int w = bits == 8 ? 300 : 61, h = bits == 8 ? 200 : 13;
      const std::vector<uint8_t> px = RandomIndexes(size_t(w) * h, bits, uint32_t(bits * 7 + interlaced));
      const std::string data = Encode(px, w, h, bits, interlaced);
      EXPECT_EQ(uint8_t(data[0]), std::max(bits, 2));
      EXPECT_EQ(data.back(), '\0');
      int64_t end = 0;
      EXPECT_EQ(Decode(data, w, h, interlaced, nullptr, &end), px);
      EXPECT_EQ(end, int64_t(data.size()));
    }
}

TEST(GifLzw, InterlacedRowsFollowThePasses) {
  const struct {
    int Height;
    std::vector<int> Rows;
  } cases[] = {{1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 4, 2, 1, 3}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
  for (const auto& c : cases) {
    std::vector<int> rows;
    int pass = 0;
    for (int r = 0; r < c.Height; r = IEGIFInterlaceNextRow(r, c.Height, pass)) rows.push_back(r);
    EXPECT_EQ(rows, c.Rows) << c.Height;
  }
  // Ten one-pixel rows whose index is the row number, written interlaced:
  // the data holds them in pass order.
  std::vector<uint8_t> px(10);
  for (int i = 0; i < 10; i++) px[size_t(i)] = uint8_t(i);
  const std::vector<uint8_t> order = Decode(Encode(px, 1, 10, 4, true), 1, 10, false);
  EXPECT_EQ(order, (std::vector<uint8_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
}

TEST(GifLzw, ExtraPixelsAreDroppedAndMissingOnesLeftAlone) {
  const std::vector<uint8_t> px = RandomIndexes(64, 8, 3);
  const std::string data = Encode(px, 8, 8, 8, false);
  // A smaller frame takes the first pixels only.
  EXPECT_EQ(Decode(data, 8, 5, false), std::vector<uint8_t>(px.begin(), px.begin() + 40));
  // A larger one keeps what the data does not reach.
  const std::vector<uint8_t> big = Decode(data, 8, 10, false);
  EXPECT_EQ(std::vector<uint8_t>(big.begin(), big.begin() + 64), px);
  EXPECT_EQ(std::count(big.begin() + 64, big.end(), 0xEE), 16);
}

// Literal codes 0..3 over code size 2, as many as given; the width follows
// the table as a decoder grows it.
struct TLiteralRun {
  TCodeBuilder B{2};
  int Width = 3, NextFree = 6;
  std::vector<uint8_t> Pixels;
  bool First = true;
  void Literal(uint8_t V) {
    B.Put(V, Width);
    Pixels.push_back(V);
    if (!First && NextFree < 4096) {
      NextFree++;
      if (NextFree == (1 << Width) && Width < 12) Width++;
    }
    First = false;
  }
  void Clear() {
    B.Put(4, Width);
    Width = 3;
    NextFree = 6;
    First = true;
  }
};

TEST(GifLzw, FullTableKeepsDecodingUntilTheClearCode) {
  TLiteralRun run;
  run.Clear();
  for (int i = 0; i < 4200; i++) run.Literal(uint8_t(i % 4));  // fills the table and goes on
  run.Clear();
  for (int i = 0; i < 9; i++) run.Literal(uint8_t(3 - i % 4));
  run.B.Put(5, run.Width);
  const std::string data = run.B.Block();
  bool moved = false;
  int64_t end = 0;
  const int n = int(run.Pixels.size());
  EXPECT_EQ(Decode(data, n, 1, false, &moved, &end), run.Pixels);
  EXPECT_EQ(end, int64_t(data.size()));
}

TEST(GifLzw, BrokenDataPutsThePositionBack) {
  auto codes = [](std::initializer_list<std::pair<int, int>> List, int M = 2) {
    TCodeBuilder b(M);
    for (auto [code, width] : List) b.Put(code, width);
    return b.Block();
  };
  const struct {
    const char* Name;
    std::string Data;
  } cases[] = {
      {"code size 1", std::string("\x01\x01\x00\x00", 4)},
      {"code size 10", std::string("\x0a\x01\x00\x00", 4)},
      {"code past the next free one", codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})},
      {"end code right after a clear with data left", codes({{4, 3}, {1, 3}, {4, 3}, {5, 3}, {0, 3}, {0, 8}, {0, 8}})},
  };
  for (const auto& c : cases) {
    bool moved = true;
    Decode(c.Data, 4, 1, false, &moved);
    EXPECT_FALSE(moved) << c.Name;
  }
  // Code size 9: literals beyond a byte read as 0.
  const std::string nine = codes({{512, 10}, {300, 10}, {7, 10}, {513, 10}}, 9);
  bool moved = false;
  EXPECT_EQ(Decode(nine, 2, 1, false, &moved), (std::vector<uint8_t>{0, 7}));
  EXPECT_TRUE(moved);
}

// ---------------------------------------------------------------------------
// Hand-built files

struct TFrameSpec {
  int Left = 0, Top = 0, W = 1, H = 1;
  std::vector<uint8_t> Pixels;
  std::vector<uint8_t> LocalTable;  // rgb; empty: none
  int LocalBits = 1;
  int CodeBits = 8;
  bool Interlaced = false;
  int Disposal = 0, Delay = 0, Transparent = -1;
  bool Control = true;
  std::string Comment;
  std::string RawData;  // replaces the encoded pixels when set
};

std::string BuildGif(int SW, int SH, const std::vector<uint8_t>& Global, int GlobalBits,
                     const std::vector<TFrameSpec>& Frames, int Background = 0) {
  std::string g = "GIF89a";
  auto put16 = [&](int v) { g += char(v & 255), g += char((v >> 8) & 255); };
  put16(SW);
  put16(SH);
  g += char((Global.empty() ? 0 : 0x80) | ((GlobalBits - 1) << 4) | (GlobalBits - 1));
  g += char(Background);
  g += '\0';
  std::string table = std::string(Global.begin(), Global.end());
  table.resize(Global.empty() ? 0 : size_t(3) << GlobalBits, '\0');
  g += table;
  for (const TFrameSpec& f : Frames) {
    if (!f.Comment.empty()) g += "\x21\xFE" + std::string(1, char(f.Comment.size())) + f.Comment + '\0';
    if (f.Control) {
      g += "\x21\xF9\x04";
      g += char((f.Disposal << 2) | (f.Transparent >= 0 ? 1 : 0));
      put16(f.Delay);
      g += char(std::max(f.Transparent, 0));
      g += '\0';
    }
    g += ',';
    put16(f.Left);
    put16(f.Top);
    put16(f.W);
    put16(f.H);
    g += char((f.LocalTable.empty() ? 0 : 0x80 | (f.LocalBits - 1)) | (f.Interlaced ? 0x40 : 0));
    if (!f.LocalTable.empty()) {
      std::string t(f.LocalTable.begin(), f.LocalTable.end());
      t.resize(size_t(3) << f.LocalBits, '\0');
      g += t;
    }
    g += f.RawData.empty() ? Encode(f.Pixels, f.W, f.H, f.CodeBits, f.Interlaced) : f.RawData;
  }
  return g + ';';
}

// Four colours: red, green, blue, white.
const std::vector<uint8_t> kFour = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  TIEMask* Mask = nullptr;
  bool Aborting = false;
  std::string Message;  // the record's AbortMessage
  int32_t Frames = -1;
  std::vector<int> Progress;
  ~TRead() { delete Mask; }
};

void Read(TRead& R, const std::string& Bytes, int Frame = 0, bool ParamsOnly = false, bool IgnoreAlpha = false) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  TIEProgressRec p;
  p.Aborting = &R.Aborting;
  p.AbortMessage = &R.Message;
  p.OnProgress = [&R](TObject*, int32_t Percent) { R.Progress.push_back(Percent); };
  R.Params.SetImageIndex(Frame);
  IEReadGIFStream(&s, &R.Bitmap, R.Frames, R.Params, p, ParamsOnly, R.Mask, IgnoreAlpha);
}

std::string Rgb(TIEBitmap& B, int X, int Y) {
  const TIEColorTripleRec c = B.GetPixelAsRGB(X, Y);
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

std::string Rgb(const TIEColorTripleRec& c) {
  return std::to_string(c.rgbtRed) + "," + std::to_string(c.rgbtGreen) + "," + std::to_string(c.rgbtBlue);
}

TEST(GifReader, ThirdFrameOfFiveWithEveryFramesComments) {
  std::vector<TFrameSpec> frames(5);
  for (int i = 0; i < 5; i++) {
    TFrameSpec& f = frames[size_t(i)];
    f.W = 2 + i, f.H = 3 + i, f.Left = i, f.Top = 2 * i;
    f.Pixels.assign(size_t(f.W * f.H), uint8_t(i % 4));
    f.Delay = 10 * (i + 1);
    f.Disposal = i % 4;
    f.CodeBits = 2;
  }
  frames[1].Comment = "one";
  frames[3].Comment = "three";
  TRead r;
  Read(r, BuildGif(20, 20, kFour, 2, frames), 2);
  ASSERT_FALSE(r.Aborting);
  EXPECT_EQ(r.Frames, 5);
  EXPECT_EQ(r.Params.GIFFrameCount, 5);
  EXPECT_EQ(r.Bitmap.Width(), 4);
  EXPECT_EQ(r.Bitmap.Height(), 5);
  EXPECT_EQ(r.Params.GIFLeft, 2);
  EXPECT_EQ(r.Params.GIFTop, 4);
  EXPECT_EQ(r.Params.GIFDelay, 30);
  EXPECT_EQ(r.Params.GIFDisposal, 2);
  EXPECT_EQ(Rgb(r.Bitmap, 3, 4), "0,0,255");
  ASSERT_EQ(r.Params.GIFComments->Count(), 2);
  EXPECT_EQ(r.Params.GIFComments->Get(1), "three");
  EXPECT_EQ(r.Progress, (std::vector<int>{0, 30, 70, 100}));
  EXPECT_EQ(r.Params.GIFScreenWidth, 20);
  EXPECT_EQ(r.Params.BitsPerSample, 2);
  ASSERT_EQ(r.Params.FilePaletteCount, 4);
  EXPECT_EQ(Rgb(r.Params.FilePalette[1]), "0,255,0");

  // A frame past the last: nothing decoded, the real count, the frame
  // fields as they were.
  TRead past;
  past.Bitmap.Allocate(3, 3, ie24RGB);
  past.Params.GIFLeft = 77;
  Read(past, BuildGif(20, 20, kFour, 2, frames), 9);
  EXPECT_EQ(past.Frames, 5);
  EXPECT_EQ(past.Params.GIFLeft, 77);
  EXPECT_EQ(past.Bitmap.Width(), 3);
  EXPECT_EQ(past.Params.GIFComments->Count(), 2);
}

TEST(GifReader, PixelFormatsAndTransparency) {
  TFrameSpec f;
  f.W = 9, f.H = 2;
  f.Pixels = {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0};
  f.CodeBits = 1;
  const std::vector<uint8_t> bw = {0, 0, 0, 255, 255, 255}, wb = {255, 255, 255, 0, 0, 0};
  TRead a;
  Read(a, BuildGif(9, 2, bw, 1, {f}));
  EXPECT_EQ(a.Bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(Rgb(a.Bitmap, 1, 0), "255,255,255");
  EXPECT_EQ(Rgb(a.Bitmap, 8, 1), "0,0,0");
  EXPECT_EQ(a.Mask, nullptr);
  TRead b;
  Read(b, BuildGif(9, 2, wb, 1, {f}));
  EXPECT_EQ(b.Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(Rgb(b.Bitmap, 1, 0), "0,0,0");

  // Index 3 transparent: the mask is 0 exactly where 3 occurs.
  TFrameSpec t;
  t.W = 4, t.H = 2, t.CodeBits = 2, t.Transparent = 3;
  t.Pixels = {3, 0, 1, 3, 2, 3, 3, 0};
  TRead c;
  Read(c, BuildGif(4, 2, kFour, 2, {t}));
  ASSERT_NE(c.Mask, nullptr);
  for (int i = 0; i < 8; i++) EXPECT_EQ(c.Mask->GetPixel(i % 4, i / 4), t.Pixels[size_t(i)] == 3 ? 0 : 255) << i;
  EXPECT_TRUE(c.Params.GIFHasTransparentColor);
  EXPECT_EQ(Rgb(c.Params.GIFTransparentColor), "255,255,255");
  TRead ignored;
  Read(ignored, BuildGif(4, 2, kFour, 2, {t}), 0, false, true);
  EXPECT_EQ(ignored.Mask, nullptr);
  // The native format keeps the indexes and the table.
  TRead native;
  native.Params.NativePixelFormat = true;
  Read(native, BuildGif(4, 2, kFour, 2, {t}));
  ASSERT_EQ(native.Bitmap.PixelFormat(), ie8p);
  EXPECT_EQ(native.Bitmap.GetPixel8(2, 0), 1);
  EXPECT_EQ(native.Bitmap.PaletteUsed, 4);
  EXPECT_EQ(Rgb(native.Bitmap.GetPaletteEntry(2)), "0,0,255");
}

TEST(GifReader, ParamsOnlyLeavesTheBitmap) {
  TFrameSpec f;
  f.W = 5, f.H = 4, f.CodeBits = 2, f.Delay = 7;
  f.Pixels.assign(20, 2);
  TRead r;
  r.Bitmap.Allocate(2, 2, ie8g);
  Read(r, BuildGif(6, 6, kFour, 2, {f, f}), 1, true);
  EXPECT_FALSE(r.Aborting);
  EXPECT_EQ(r.Bitmap.PixelFormat(), ie8g);
  EXPECT_EQ(r.Params.Width, 5);
  EXPECT_EQ(r.Params.GIFDelay, 7);
  EXPECT_EQ(r.Frames, 2);
  EXPECT_EQ(r.Params.DpiX, 300);
}

// Files the reader must take apart without reading past a table or a
// buffer: what it keeps, and whether it gives up.
TEST(GifReader, FaultsReadSafely) {
  TFrameSpec base;
  base.W = 4, base.H = 1, base.CodeBits = 3;
  base.Pixels = {0, 1, 2, 3};
  struct TCase {
    const char* Name;
    std::string File;
    bool Aborts;
    std::string Pixel3;  // colour of pixel (3, 0) when read
    int Frame = 0;
  };
  std::vector<TCase> cases;
  {
    TFrameSpec f = base;
    f.Pixels = {0, 1, 6, 7};  // past a 4-entry table
    cases.push_back({"indexes past the table", BuildGif(4, 1, kFour, 2, {f}), false, "255,0,0"});
  }
  {
    TFrameSpec f = base;
    f.Transparent = 9;
    cases.push_back({"transparent index past the table", BuildGif(4, 1, kFour, 2, {f}), false, "255,255,255"});
  }
  {
    cases.push_back({"no colour table at all", BuildGif(4, 1, {}, 2, {base}), false, "0,0,0"});
  }
  {
    TFrameSpec f = base;
    f.W = 40;  // the data reaches only the first four pixels; the rest is index 0
    f.Pixels.resize(4);
    f.RawData = Encode(base.Pixels, 4, 1, 3, false);
    cases.push_back({"short data", BuildGif(40, 1, kFour, 2, {f}), false, "255,255,255"});
  }
  {
    // Far more than the data can describe, but within the trusted size:
    // taken on the file's word, and kept as far as the screen shows it.
    TFrameSpec f = base;
    f.W = 300, f.H = 300;
    f.RawData = Encode(base.Pixels, 4, 1, 3, false);
    cases.push_back({"frame larger than its data", BuildGif(4, 1, kFour, 2, {f}), false, "255,255,255"});
  }
  {
    TFrameSpec f = base;
    f.W = 0;
    f.RawData = Encode(base.Pixels, 4, 1, 3, false);
    cases.push_back({"frame without pixels", BuildGif(4, 1, kFour, 2, {f}), true, ""});
  }
  {
    TFrameSpec f = base;
    f.RawData = std::string("\x0c\x02\x01\x02\x00", 5);
    cases.push_back({"code size 12", BuildGif(4, 1, kFour, 2, {f}), true, ""});
  }
  {
    TFrameSpec f = base;
    f.Left = 65535;  // past any screen, even when another frame is wanted
    cases.push_back({"frame past the largest screen", BuildGif(4, 1, kFour, 2, {f, base}), true, "", 1});
  }
  cases.push_back({"not a GIF", "GIX89a\x04\x00\x01\x00\x00\x00\x00;", true, ""});
  cases.push_back({"header cut short", "GIF89a\x04\x00", true, ""});
  cases.push_back({"global table cut short", std::string("GIF89a\x04\x00\x01\x00\x81\x00\x00\x01\x02", 15), true, ""});
  {
    const std::string whole = BuildGif(4, 1, kFour, 2, {base});
    cases.push_back({"descriptor cut short", whole.substr(0, 13 + 12 + 8 + 5), true, ""});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    r.Bitmap.Allocate(1, 1, ie8g);
    Read(r, c.File, c.Frame);
    EXPECT_EQ(r.Aborting, c.Aborts);
    if (c.Aborts) {
      EXPECT_EQ(r.Bitmap.PixelFormat(), ie8g) << "allocated for a failed frame";
    } else {
      EXPECT_EQ(Rgb(r.Bitmap, 3, 0), c.Pixel3);
      EXPECT_EQ(Rgb(r.Bitmap, r.Bitmap.Width() - 1, 0), c.Name == std::string("short data") ? "255,0,0" : c.Pixel3);
    }
  }
}

// A frame of W x H pixels whose own data holds only four pixels, then
// Padding bytes of comment: the file is big enough to describe the frame,
// its data is not.
std::string ShortFrameThenPadding(int W, int H, size_t Padding) {
  TFrameSpec f;
  f.W = W, f.H = H;
  f.RawData = Encode({0, 1, 2, 3}, 4, 1, 3, false);
  std::string gif = BuildGif(W, H, kFour, 2, {f});
  std::string c = "\x21\xFE";
  for (size_t left = Padding; left > 0; left -= std::min<size_t>(left, 255)) {
    const size_t n = std::min<size_t>(left, 255);
    c += char(n) + std::string(n, 'x');
  }
  gif.insert(gif.size() - 1, c + '\0');
  return gif;
}

// A frame of up to 16 M pixels may end its data early; a larger one must be
// within reach of its own data (the rest of the file does not count), and
// no frame may take more memory than a picture may. A fuzzed 222 KB file
// whose first frame claimed 20071 x 34331 pixels with 1.4 KB of data took
// a minute to be refused.
TEST(GifReader, FramesAreBoundByTheirOwnDataAndThePictureLimit) {
  const int64_t plenty = int64_t(8) << 30;
  struct TCase {
    const char* Name;
    std::string File;
    int64_t Available;  // memory figure; half of it is the picture limit
    bool Aborts;
  };
  std::vector<TCase> cases;
  cases.push_back({"short frame of 4 M pixels", ShortFrameThenPadding(2000, 2000, 40000), plenty, false});
  cases.push_back({"short frame of 20 M pixels", ShortFrameThenPadding(5000, 4000, 40000), plenty, true});
  {
    // 4097 x 4096 pixels, all of index 1: data enough for every pixel.
    TFrameSpec f;
    f.W = 4097, f.H = 4096, f.CodeBits = 2;
    f.Pixels.assign(size_t(f.W) * size_t(f.H), 1);
    cases.push_back({"whole frame of 16.8 M pixels", BuildGif(f.W, f.H, kFour, 2, {f}), plenty, false});
  }
  {
    TFrameSpec f;
    f.W = 300, f.H = 300, f.CodeBits = 2;
    f.Pixels.assign(size_t(f.W) * size_t(f.H), 1);
    const std::string small = BuildGif(f.W, f.H, kFour, 2, {f});
    f.W = 500, f.H = 500;
    f.Pixels.assign(size_t(f.W) * size_t(f.H), 1);
    const std::string large = BuildGif(f.W, f.H, kFour, 2, {f});
    cases.push_back({"90 K pixels under a 1 MB picture limit", small, 2000000, false});
    cases.push_back({"250 K pixels under a 1 MB picture limit", large, 2000000, true});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const vtest::AvailableMemory memory(c.Available);
    TRead r;
    r.Bitmap.Allocate(1, 1, ie8g);
    Read(r, c.File);
    EXPECT_EQ(r.Aborting, c.Aborts);
    if (c.Aborts) {
      EXPECT_EQ(r.Bitmap.PixelFormat(), ie8g) << "allocated for a refused frame";
      continue;
    }
    // The data's pixels, then index 0 (red) where a short frame's data ends.
    const bool whole = std::string(c.Name).find("short") == std::string::npos;
    EXPECT_EQ(Rgb(r.Bitmap, 1, 0), "0,255,0");
    EXPECT_EQ(Rgb(r.Bitmap, r.Bitmap.Width() - 1, r.Bitmap.Height() - 1), whole ? "0,255,0" : "255,0,0");
  }
}

// ---------------------------------------------------------------------------
// Writer

std::string Write(TIEBitmap& B, TIOParamsVals& Params, bool* Aborting = nullptr) {
  TMemoryStream s;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteGIFStream(&s, &B, Params, p);
  if (Aborting) *Aborting = aborting;
  return StreamBytes(s);
}

void FillColours(TIEBitmap& B, int W, int H, int Colours) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const int k = (x * 7 + y * 3 + (x * y) % 5) % Colours;
      B.SetPixel24(x, y, TIEColorTripleRec{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t((k * 91) & 255)});
    }
}

TEST(GifWriter, AlphaKeepsTheLastIndexForTransparency) {
  TIEBitmap b;
  FillColours(b, 30, 20, 256);
  for (int x = 0; x < 30; x++) b.SetAlpha(x, 3, 0);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  const std::string g = Write(b, params);
  EXPECT_TRUE(params.GIFHasTransparentColor);
  EXPECT_EQ(uint8_t(g[10]), 0xF7);  // a 256-entry global table
  const size_t control = 13 + 768;
  EXPECT_EQ(g.substr(control, 3), "\x21\xF9\x04");
  EXPECT_EQ(uint8_t(g[control + 3]) & 1, 1);
  EXPECT_EQ(uint8_t(g[control + 6]), 255);
  TRead r;
  Read(r, g);
  ASSERT_FALSE(r.Aborting);
  ASSERT_NE(r.Mask, nullptr);
  for (int y = 0; y < 20; y++) EXPECT_EQ(r.Mask->GetPixel(5, y), y == 3 ? 0 : 255) << y;
  // 255 colours for the rest: no other pixel uses index 255.
  std::vector<vtest::GifPeerFrame> peer;
  ASSERT_TRUE(vtest::GifPeerDecode(std::vector<uint8_t>(g.begin(), g.end()), peer));
  for (size_t i = 0; i < peer[0].indices.size(); i++)
    EXPECT_EQ(peer[0].indices[i] == 255, i / 30 == 3) << i;
}

TEST(GifWriter, CommentsOneBitCopiesAndMissingEncoder) {
  TIEBitmap b;
  FillColours(b, 5, 5, 3);
  TIOParamsVals params(nullptr);
  params.GIFComments->Add("a");
  params.GIFComments->Add("");
  std::string g = Write(b, params);
  EXPECT_EQ(g.substr(g.size() - 6), std::string("\x21\xFE\x01" "a\x00;", 6));
  params.GIFComments->Clear();
  params.GIFComments->Add(std::string(300, 'x'));
  g = Write(b, params);
  EXPECT_EQ(g.substr(g.size() - 260, 3), "\x21\xFE\xFF");
  // Without a line to hold, no comment extension: giflib refuses an empty one.
  params.GIFComments->Clear();
  params.GIFComments->Add("");
  g = Write(b, params);
  EXPECT_EQ(g.find("\x21\xFE"), std::string::npos);

  // An ie1g bitmap written at 8 bits stays ie1g and reads back the same.
  TIEBitmap one;
  one.Allocate(10, 3, ie1g);
  one.Fill(0);
  one.SetPixel8(0, 0, 0);
  static_cast<uint8_t*>(one.Scanline(1))[0] = 0xA5;
  TIOParamsVals p8(nullptr);
  const std::string g8 = Write(one, p8);
  EXPECT_EQ(one.PixelFormat(), ie1g);
  TRead r;
  Read(r, g8);
  for (int x = 0; x < 10; x++) EXPECT_EQ(Rgb(r.Bitmap, x, 1), Rgb(one, x, 1)) << x;

  // Two colours at one bit keep those colours, not black and white.
  TIEBitmap two;
  FillColours(two, 6, 2, 2);
  TIOParamsVals p1(nullptr);
  p1.BitsPerSample = 1;
  TRead r1;
  Read(r1, Write(two, p1));
  EXPECT_EQ(Rgb(r1.Bitmap, 0, 0), Rgb(two, 0, 0));
  EXPECT_EQ(Rgb(r1.Bitmap, 1, 0), Rgb(two, 1, 0));

  // A palette picture whose indexes do not fit the depth is quantized.
  TIEBitmap pal;
  pal.Allocate(4, 1, ie8p);
  const uint8_t used[4] = {0, 200, 5, 255};
  for (int x = 0; x < 4; x++) {
    pal.SetPixel8(x, 0, used[x]);
    pal.SetPaletteEntry(used[x], TIEColorTripleRec{uint8_t(x * 60), 9, uint8_t(200 - x * 50)});
  }
  TIOParamsVals p4(nullptr);
  p4.BitsPerSample = 4;
  TRead r4;
  Read(r4, Write(pal, p4));
  for (int x = 0; x < 4; x++) EXPECT_EQ(Rgb(r4.Bitmap, x, 0), Rgb(pal, x, 0)) << x;

  // The screen background of a palette picture whose palette lacks it: the
  // nearest entry.
  TIEBitmap dark;
  dark.Allocate(4, 1, ie8p);
  for (int i = 0; i < 256; i++) dark.SetPaletteEntry(i, TIEColorTripleRec{255, 255, 255});
  const TIEColorTripleRec entries[4] = {{255, 255, 255}, {0, 0, 255}, {10, 10, 10}, {255, 0, 0}};
  for (int x = 0; x < 4; x++) {
    dark.SetPixel8(x, 0, uint8_t(x));
    dark.SetPaletteEntry(x, entries[x]);
  }
  EXPECT_EQ(uint8_t(Write(dark, p4)[11]), 2);

  // No encoder: the flag, and the file ends after the image descriptor.
  TIOParamsVals none(nullptr);
  none.GIFLZWEncoder = nullptr;
  const TIEGIFLZWEncodeProc saved = IEDefaultGIFLZWEncoder;
  IEDefaultGIFLZWEncoder = nullptr;
  bool aborting = false;
  g = Write(b, none, &aborting);
  IEDefaultGIFLZWEncoder = saved;
  EXPECT_TRUE(aborting);
  EXPECT_EQ(uint8_t(g[g.size() - 10]), 0x2C);
}

TEST(GifWriter, ShortWritesAndBadSizesSetTheFlag) {
  TIEBitmap b;
  FillColours(b, 64, 64, 200);
  TIOParamsVals params(nullptr);
  // Short only inside the encoder's data (the trailer's one byte goes
  // through), so that only the encoder's writes can raise the flag.
  class TShort : public TMemoryStream {
   public:
    int64_t Write(const void* Buffer, int64_t Count) override {
      if (Count > 1 && Size() + Count > 900) Count = std::max<int64_t>(0, 900 - Size());
      return TMemoryStream::Write(Buffer, Count);
    }
  } s;
  bool aborting = false;
  TIEProgressRec p;
  p.Aborting = &aborting;
  IEWriteGIFStream(&s, &b, params, p);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(StreamBytes(s).back(), ';');
  TIEBitmap empty;
  bool emptyAborted = false;
  Write(empty, params, &emptyAborted);
  EXPECT_TRUE(emptyAborted);
  TIEBitmap wide;
  wide.Allocate(70000, 1, ie1g);
  bool wideAborted = false;
  Write(wide, params, &wideAborted);
  EXPECT_TRUE(wideAborted);
}

// Every depth, with alpha, interlaced and with comments: giflib reads the
// same colours, our reader the same pixels, giftext shows the control block
// and the comment.
TEST(GifWriter, ReadBackByGiflibAndOurReader) {
  VELMORA_REQUIRE_PROGRAMS("giftext");
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  struct TCase {
    int Bits;
    bool Alpha, Interlaced;
    const char* Comment;
  };
  std::vector<TCase> cases;
  for (int bits = 1; bits <= 8; bits++) cases.push_back({bits, false, bits % 2 == 0, nullptr});
  cases.push_back({8, true, false, "made by our code"});
  cases.push_back({4, true, true, "sixteen letters!"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bits) + (c.Alpha ? " alpha" : "") + (c.Interlaced ? " interlaced" : ""));
    TIEBitmap b;
    FillColours(b, 37, 23, (1 << c.Bits) - (c.Alpha ? 1 : 0));
    if (c.Alpha)
      for (int x = 0; x < 37; x += 3) b.SetAlpha(x, x % 23, 0);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.Bits;
    params.GIFInterlaced = c.Interlaced;
    params.GIFDelay = 12;
    if (c.Comment) params.GIFComments->Add(c.Comment);
    const std::string g = Write(b, params);
    std::vector<vtest::GifPeerFrame> peer;
    ASSERT_TRUE(vtest::GifPeerDecode(std::vector<uint8_t>(g.begin(), g.end()), peer));
    ASSERT_EQ(peer.size(), 1u);
    TRead r;
    Read(r, g);
    ASSERT_FALSE(r.Aborting);
    EXPECT_EQ(r.Params.BitsPerSample, c.Bits);
    EXPECT_LT(uint8_t(g[11]), 1 << c.Bits) << "background index past the table";
    EXPECT_EQ(r.Params.GIFInterlaced, c.Interlaced);
    for (int y = 0; y < 23; y++)
      for (int x = 0; x < 37; x++) {
        const bool clear = c.Alpha && x % 3 == 0 && x % 23 == y;
        const uint8_t idx = peer[0].indices[size_t(y * 37 + x)];
        if (clear) {
          EXPECT_EQ(idx, (1 << c.Bits) - 1);
          ASSERT_NE(r.Mask, nullptr);
          EXPECT_EQ(r.Mask->GetPixel(x, y), 0);
          continue;
        }
        const TIEColorTripleRec want = b.GetPixel24(x, y);
        const std::string peerRgb = std::to_string(peer[0].palette[idx * 3u]) + "," +
                                    std::to_string(peer[0].palette[idx * 3u + 1]) + "," +
                                    std::to_string(peer[0].palette[idx * 3u + 2]);
        ASSERT_EQ(peerRgb, Rgb(want)) << x << "," << y;
        ASSERT_EQ(Rgb(r.Bitmap, x, y), Rgb(want)) << x << "," << y;
      }
    // giftext shows comments in lines of 16 characters (a shorter rest is
    // left out), so the comments are 16 long.
    if (c.Comment) {
      const std::string path = dir + "comment.gif";
      {
        TFileStream f(path, fmCreate);
        f.Write(g.data(), int64_t(g.size()));
      }
      const vtest::CommandResult run = vtest::RunCommand("giftext " + vtest::ShellQuote(path), 20000);
      std::remove(path.c_str());
      const std::string text = std::string(run.Stdout.begin(), run.Stdout.end()) + run.Stderr;
      EXPECT_NE(text.find(c.Comment), std::string::npos) << text;
      EXPECT_NE(text.find("GIF89 graphics control"), std::string::npos) << text;
      EXPECT_NE(text.find("Transparency on"), std::string::npos) << text;
    }
  }
}

// ---------------------------------------------------------------------------
// The component: frame composition and the dispatch

struct TLoaded {
  TIEBitmap Bitmap;
  TPictorIO IO{nullptr};
  int32_t Frames = 0;
  TLoaded() {
    Bitmap.MinFileSize = INT64_MAX;
    IO.SetAttachedIEBitmap(&Bitmap);
  }
};

void Load(TLoaded& L, const std::string& Bytes, int Frame) {
  TIEMemStream s(Bytes.data(), int32_t(Bytes.size()));
  L.IO.Params()->GIFFrameIndex = Frame;
  L.Frames = L.IO.LoadFromStreamGIF(&s);
}

// The first four pixels of the top row, "r,g,b" each.
std::string FirstFour(TIEBitmap& B) {
  std::string out;
  for (int x = 0; x < 4 && x < B.Width(); x++) out += (x ? " " : "") + Rgb(B, x, 0);
  return out;
}

// A GIF with Padding bytes of comment before its trailer: a file that big
// could describe a huge screen by LZW, though its frames are tiny.
std::string Padded(std::string Gif, size_t Padding) {
  std::string c = "\x21\xFE";
  for (; Padding > 0; Padding -= std::min<size_t>(Padding, 255)) {
    const size_t n = std::min<size_t>(Padding, 255);
    c += char(n) + std::string(n, 'x');
  }
  Gif.insert(Gif.size() - 1, c + '\0');
  return Gif;
}

// A frame whose data ends early is kept only as far as the logical screen
// shows it (or, when the screen shows none of it, as far as its data
// reaches), before it becomes a picture. Fuzzing found a 1,450-byte file
// whose 100 x 65535 frame on a 100 x 100 screen took 13.7 s and 364 MB
// through the component. Data reaching below or beside the screen does not
// make the frame reach there. A frame whose data is whole is never cut, on
// the screen or off it.
TEST(GifReader, FramesCutShortKeepWhatTheScreenShowsOrTheirDataReaches) {
  const std::string four = Encode({0, 1, 2, 3}, 4, 1, 3, false);  // then the end code
  auto rows = [](int W, int H, uint8_t Index) { return std::vector<uint8_t>(size_t(W) * size_t(H), Index); };
  struct TCase {
    const char* Name;
    int SW, SH, Left, Top, W, H;
    std::string Data;
    bool Interlaced;
    int WantW, WantH;
    const char* Last;  // the kept frame's bottom right pixel (data other than four)
  };
  const TCase cases[] = {
      {"tall frame on a small screen", 100, 100, 0, 0, 100, 65535, four, false, 100, 100, ""},
      {"wide frame on a small screen", 100, 100, 0, 0, 65535, 100, four, false, 100, 100, ""},
      {"frame at an offset", 100, 100, 60, 70, 100, 65000, four, false, 40, 30, ""},
      {"data below the screen", 100, 100, 0, 0, 100, 2000, Encode(rows(100, 300, 1), 100, 300, 2, false), false, 100, 100,
       "0,255,0"},
      {"data beside the screen", 10, 10, 0, 0, 1000, 50, Encode(rows(1000, 2, 1), 1000, 2, 2, false), false, 10, 10,
       "255,0,0"},
      {"data off the screen", 10, 10, 20, 0, 1000, 50, Encode(rows(1000, 2, 1), 1000, 2, 2, false), false, 1000, 2,
       "0,255,0"},
      {"interlaced data through its first pass", 100, 100, 0, 0, 100, 800,
       Encode(rows(100, 100, 1), 100, 100, 2, false), true, 100, 100, "255,0,0"},
      {"whole data past the screen", 10, 10, 0, 0, 30, 20, Encode(rows(30, 20, 1), 30, 20, 2, false), false, 30, 20,
       "0,255,0"},
      {"short data within the screen", 100, 100, 0, 0, 40, 30, four, false, 40, 30, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFrameSpec f;
    f.Left = c.Left, f.Top = c.Top, f.W = c.W, f.H = c.H, f.Interlaced = c.Interlaced;
    f.RawData = c.Data;
    // Padded after the frame to the size of the file fuzzing found: few
    // bytes of data, but enough file for the frame to be worth decoding.
    const std::string gif = Padded(BuildGif(c.SW, c.SH, kFour, 2, {f}), 1400);
    TRead r;
    Read(r, gif);
    ASSERT_FALSE(r.Aborting) << r.Message;
    EXPECT_EQ(r.Bitmap.Width(), c.WantW);
    EXPECT_EQ(r.Bitmap.Height(), c.WantH);
    EXPECT_EQ(r.Params.Width, c.WantW);
    EXPECT_EQ(r.Params.Height, c.WantH);
    // The data's pixels stay where they were.
    if (c.Data == four) {
      EXPECT_EQ(FirstFour(r.Bitmap), "255,0,0 0,255,0 0,0,255 255,255,255");
    } else {
      EXPECT_EQ(Rgb(r.Bitmap, 0, 0), "0,255,0");
      EXPECT_EQ(Rgb(r.Bitmap, r.Bitmap.Width() - 1, r.Bitmap.Height() - 1), c.Last);
    }
    // The component shows the frame as the reader kept it, alone or as one
    // of two frames on the canvas.
    TLoaded one, two;
    Load(one, gif, 0);
    ASSERT_FALSE(one.IO.Aborting) << one.IO.AbortMessage;
    EXPECT_EQ(one.Bitmap.Width(), c.WantW);
    EXPECT_EQ(one.Bitmap.Height(), c.WantH);
    Load(two, Padded(BuildGif(c.SW, c.SH, kFour, 2, {f, f}), 1400), 1);
    ASSERT_FALSE(two.IO.Aborting) << two.IO.AbortMessage;
    // (A frame off the screen is placed by the canvas's own rule.)
    if (c.Left >= c.SW) continue;
    EXPECT_EQ(two.Bitmap.Width(), std::max(c.SW, c.Left + c.WantW));
    EXPECT_EQ(two.Bitmap.Height(), std::max(c.SH, c.Top + c.WantH));
  }
}

// Noise of four colours, W x H, with its data cut after Keep of its bytes
// (the header and colour table come whole).
struct TCutGif {
  std::vector<uint8_t> Pixels;
  std::string Whole, Cut;
  TCutGif(int W, int H, double Keep) {
    TFrameSpec f;
    f.W = W, f.H = H, f.CodeBits = 2;
    f.Pixels = RandomIndexes(size_t(W) * size_t(H), 2, 90);
    Pixels = f.Pixels;
    Whole = BuildGif(W, H, kFour, 2, {f});
    const size_t head = 13 + 12 + 8 + 10;  // header, table, control, descriptor
    Cut = Whole.substr(0, head + size_t(double(Whole.size() - head) * Keep));
  }
  // Rows from the top that hold the frame's own colours.
  int RowsIntact(TIEBitmap& B) const {
    for (int y = 0; y < B.Height(); y++)
      for (int x = 0; x < B.Width(); x++) {
        const uint8_t i = Pixels[size_t(y) * size_t(B.Width()) + size_t(x)];
        const std::string want = std::to_string(kFour[3 * i]) + "," + std::to_string(kFour[3 * i + 1]) + "," +
                                 std::to_string(kFour[3 * i + 2]);
        if (Rgb(B, x, y) != want) return y;
      }
    return B.Height();
  }
};

const char* const kIncomplete = "The file is incomplete: it is cut short before the end of its picture";

// A file cut half way shows the rows it holds, and says that it is
// incomplete: the flag stays down and AbortMessage carries the warning,
// through the reader, every load of the component, and for the frame of an
// animation. A whole file and a frame that ends early with its end code
// (written so) carry none; a file cut before a frame's data is refused.
TEST(GifReader, CutFilesShowTheirRowsAndSayTheyAreIncomplete) {
  const TCutGif g(60, 90, 0.5);
  TRead whole, cut;
  Read(whole, g.Whole);
  ASSERT_FALSE(whole.Aborting);
  EXPECT_EQ(whole.Message, "");
  EXPECT_EQ(g.RowsIntact(whole.Bitmap), 90);
  Read(cut, g.Cut);
  ASSERT_FALSE(cut.Aborting);
  EXPECT_EQ(cut.Message, kIncomplete);
  EXPECT_EQ(cut.Bitmap.Height(), 90);
  const int intact = g.RowsIntact(cut.Bitmap);
  EXPECT_GT(intact, 30);
  EXPECT_LT(intact, 90);

  TRead shortByDesign;
  TFrameSpec f;
  f.W = 40, f.H = 3;
  f.RawData = Encode({0, 1, 2, 3}, 4, 1, 3, false);
  Read(shortByDesign, BuildGif(40, 3, kFour, 2, {f}));
  ASSERT_FALSE(shortByDesign.Aborting);
  EXPECT_EQ(shortByDesign.Message, "");

  TRead noData;
  const size_t head = 13 + 12 + 8 + 10;
  Read(noData, g.Whole.substr(0, head));
  EXPECT_TRUE(noData.Aborting);
  EXPECT_EQ(noData.Message, "The file is truncated");

  // The component, by stream and by name, alone and as the second frame of
  // an animation; the next load starts without the warning.
  TLoaded l;
  Load(l, g.Cut, 0);
  ASSERT_FALSE(l.IO.Aborting);
  EXPECT_EQ(l.IO.AbortMessage, kIncomplete);
  EXPECT_EQ(g.RowsIntact(l.Bitmap), intact);
  Load(l, g.Whole, 0);
  ASSERT_FALSE(l.IO.Aborting);
  EXPECT_EQ(l.IO.AbortMessage, "");
  const TTestFile file("cut-half-way.gif", g.Cut);
  for (bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "LoadFromFile" : "LoadFromFileGIF");
    TLoaded byName;
    if (generic) byName.IO.LoadFromFile(file.Path());
    else byName.IO.LoadFromFileGIF(file.Path());
    ASSERT_FALSE(byName.IO.Aborting) << byName.IO.AbortMessage;
    EXPECT_EQ(byName.IO.AbortMessage, kIncomplete);
    EXPECT_EQ(g.RowsIntact(byName.Bitmap), intact);
  }
  const std::string anim = g.Whole.substr(0, g.Whole.size() - 1) + g.Cut.substr(13 + 12);
  TLoaded second;
  Load(second, anim, 1);
  ASSERT_FALSE(second.IO.Aborting);
  EXPECT_EQ(second.Frames, 2);
  EXPECT_EQ(second.IO.AbortMessage, kIncomplete);
  EXPECT_EQ(g.RowsIntact(second.Bitmap), intact);
}

// A frame of minimum code size 11 (12-bit codes from the start; ImageMagick
// and Pillow read it): the coder takes code sizes of 2 to 9 only, so the
// frame is refused with the flag, by the reader and by the component, never
// shown with wrong pixels.
// The table of frames cut short that every GIF loader shares: one frame on a
// 100 x 100 screen whose data ends after 4 to 30 bytes. A 47-byte file of a
// 100 x 100 frame with 8 bytes of data was refused ("A frame is larger than
// its data or the memory allows": the rest of the file could not describe
// the frame) where the picture classes showed it, though a frame up to the
// trusted size is taken on the file's word. The component shows each frame
// as far as the screen shows it, with the data's pixels where they were,
// and says the file is incomplete.
TEST(GifReader, FramesCutShortAreShownAsFarAsTheScreenShowsThem) {
  for (const vtest::CutFrameCase& c : vtest::CutFrameCases()) {
    SCOPED_TRACE(c.Name);
    TLoaded l;
    Load(l, std::string(c.File.begin(), c.File.end()), 0);
    ASSERT_FALSE(l.IO.Aborting) << l.IO.AbortMessage;
    EXPECT_EQ(l.IO.AbortMessage, kIncomplete);
    ASSERT_EQ(l.Bitmap.Width(), 100 - c.Left);
    ASSERT_EQ(l.Bitmap.Height(), 100);
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < l.Bitmap.Width(); x++)
        ASSERT_EQ(Rgb(l.Bitmap, x, y), c.Red(c.Left + x, y) ? "255,0,0" : "0,0,0") << x << "," << y;
  }
}

// Frames up to the trusted size are decoded on the file's word, but all the
// frames a load reads are held to one budget: composing the fifth of five
// 4096 x 4096 frames of 8 bytes each would decode 84 M pixels from a file of
// 131 bytes. The reader refuses that frame before decoding anything, and
// reads the fourth; the 108-byte file of four such frames costs the
// component what one frame shows, alone or composed.
TEST(GifReader, FramesOfAFewBytesAreHeldToOneBudget) {
  const std::vector<vtest::HostileGifFrame> frame(5, {4096, 4096, vtest::RunOfOnesLzw(8)});
  const std::vector<uint8_t> five = vtest::HostileGifFile(4096, 4096, frame);
  const std::string file(five.begin(), five.end());
  TRead fourth, fifth;
  Read(fourth, file, 3);
  ASSERT_FALSE(fourth.Aborting) << fourth.Message;
  EXPECT_EQ(fourth.Message, kIncomplete);
  EXPECT_EQ(fourth.Bitmap.Width(), 4096);
  EXPECT_EQ(Rgb(fourth.Bitmap, 119, 0), "255,0,0");
  EXPECT_EQ(Rgb(fourth.Bitmap, 120, 0), "0,0,0");
  fifth.Bitmap.Allocate(1, 1, ie8g);
  Read(fifth, file, 4);
  EXPECT_TRUE(fifth.Aborting);
  EXPECT_EQ(fifth.Message, "A frame is larger than its data or the memory allows");
  EXPECT_EQ(fifth.Bitmap.PixelFormat(), ie8g) << "allocated for a refused frame";

  // The component holds at most a byte a pixel each for the frame's indexes
  // and the picture's alpha channel, and three each for the frame's picture
  // and its own (or the canvas's) copy of it.
  if (!vtest::kAllocationsWatched) GTEST_SKIP() << "the heap is counted only under AddressSanitizer";
  const std::vector<uint8_t> bytes = vtest::FourLargeFramesGif();
  constexpr int64_t kFrame = int64_t(4096) * 4096, kSlack = 8 << 20;
  for (int want : {0, 3}) {
    SCOPED_TRACE(want);
    vtest::TAllocationWatch peak;
    TLoaded l;
    Load(l, std::string(bytes.begin(), bytes.end()), want);
    ASSERT_FALSE(l.IO.Aborting) << l.IO.AbortMessage;
    EXPECT_EQ(l.Bitmap.Width(), 4096);
    EXPECT_LE(int64_t(peak.PeakGrowth()), 8 * kFrame + kSlack);
  }
}

TEST(GifReader, CodeSize11IsRefused) {
  for (int colours : {16, 256}) {
    SCOPED_TRACE(std::to_string(colours) + " colours");
    std::vector<uint8_t> idx, palette;
    const std::vector<uint8_t> file = vtest::GifWideCodeFile(64, 40, idx, palette, colours);
    const std::string bytes(file.begin(), file.end());
    // The fixture itself is sound: ImageMagick shows the table's colours.
    std::string why;
    const TTestFile wide("wide" + std::to_string(colours) + ".gif", bytes);
    const auto peer = vtest::PeerDecode("imagemagick", wide.Path(), &why);
    ASSERT_TRUE(peer) << why;
    ASSERT_EQ(peer->Width * peer->Height, int(idx.size()));
    for (size_t k = 0; k < idx.size(); k++)
      ASSERT_TRUE(std::equal(palette.begin() + long(3 * idx[k]), palette.begin() + long(3 * idx[k] + 3),
                             peer->Pixels.begin() + long(4 * k)))
          << k;
    TRead r;
    Read(r, bytes);
    EXPECT_TRUE(r.Aborting);
    TLoaded l;
    Load(l, bytes, 0);
    EXPECT_TRUE(l.IO.Aborting);
  }
}

// An extension of a label the format does not define passes by its
// sub-blocks, as in giflib and ImageMagick.
TEST(GifReader, UnknownExtensionLabelIsPassedOver) {
  TFrameSpec f;
  f.W = 3, f.H = 2, f.CodeBits = 2;
  f.Pixels = {0, 1, 2, 3, 2, 1};
  std::string bytes = BuildGif(3, 2, kFour, 2, {f});
  bytes.insert(13 + 12, std::string("!\x99\x03" "abc" "\x02" "de") + '\0');
  const TTestFile pathFile("unknown-extension.gif", bytes);
  const std::string& path = pathFile.Path();
  std::string why;
  const auto peer = vtest::PeerDecode("imagemagick", path, &why);
  ASSERT_TRUE(peer) << why;
  TLoaded l;
  Load(l, bytes, 0);
  ASSERT_FALSE(l.IO.Aborting);
  const vtest::ImageDiff d = vtest::CompareImages(IEBitmapToRgba(l.Bitmap), *peer);
  EXPECT_TRUE(d.SameSize && d.DifferentPixels == 0) << d.Describe();
}

std::string Rgba(TIEBitmap& B, int X, int Y) {
  return Rgb(B, X, Y) + "/" + std::to_string(B.HasAlphaChannel() ? B.GetAlpha(X, Y) : 255);
}

// A 6 x 4 screen (background white) with a red frame 0 over all of it, a
// green 2 x 2 frame 1 at (1, 1) and a blue 2 x 2 frame 2 at (3, 2) whose
// pixel (4, 3) is transparent.
std::string ThreeFrames(int Disposal1) {
  std::vector<TFrameSpec> f(3);
  f[0].W = 6, f[0].H = 4, f[0].Pixels.assign(24, 0), f[0].CodeBits = 2;
  f[1].Left = 1, f[1].Top = 1, f[1].W = 2, f[1].H = 2, f[1].Pixels.assign(4, 1), f[1].CodeBits = 2;
  f[1].Disposal = Disposal1;
  f[2].Left = 3, f[2].Top = 2, f[2].W = 2, f[2].H = 2, f[2].Pixels = {2, 2, 2, 3}, f[2].CodeBits = 2;
  f[2].Transparent = 3;
  return BuildGif(6, 4, kFour, 2, f, 3);
}

TEST(GifComposition, FramesPlayOntoOneCanvas) {
  const struct {
    const char* Name;
    int Disposal1, Frame;
    std::vector<std::pair<int, int>> At;
    std::vector<std::string> Want;
  } cases[] = {
      {"frame 0", 0, 0, {{0, 0}, {1, 1}, {4, 3}}, {"255,0,0/255", "255,0,0/255", "255,0,0/255"}},
      {"frame 1 over frame 0", 0, 1, {{0, 0}, {1, 1}, {2, 2}, {3, 2}}, {"255,0,0/255", "0,255,0/255", "0,255,0/255", "255,0,0/255"}},
      {"frame 2, frame 1 kept", 0, 2, {{1, 1}, {3, 2}, {4, 3}, {5, 3}}, {"0,255,0/255", "0,0,255/255", "255,0,0/255", "255,0,0/255"}},
      {"frame 2, frame 1 cleared", 2, 2, {{1, 1}, {2, 2}, {3, 2}, {0, 0}}, {"255,255,255/0", "255,255,255/0", "0,0,255/255", "255,0,0/255"}},
      {"past the last frame", 2, 9, {{1, 1}, {3, 2}}, {"255,255,255/0", "0,0,255/255"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded l;
    Load(l, ThreeFrames(c.Disposal1), c.Frame);
    ASSERT_FALSE(l.IO.Aborting);
    EXPECT_EQ(l.Frames, 3);
    EXPECT_EQ(l.Bitmap.Width(), 6);
    EXPECT_EQ(l.Bitmap.Height(), 4);
    for (size_t i = 0; i < c.At.size(); i++)
      EXPECT_EQ(Rgba(l.Bitmap, c.At[i].first, c.At[i].second), c.Want[i]) << c.At[i].first << "," << c.At[i].second;
    EXPECT_EQ(l.IO.Params()->GIFDisposal, 2);
    EXPECT_EQ(l.IO.Params()->GIFLeft, 0);
    EXPECT_EQ(l.IO.Params()->GIFTop, 0);
    EXPECT_EQ(l.IO.Params()->GIFFrameIndex, c.Frame);
    EXPECT_EQ(l.IO.Params()->FileType, iefGIF);
  }
  // A palette picture stays one, with every pixel's colour and alpha as
  // the composed picture's.
  // Two small frames leave most of the screen transparent.
  TFrameSpec a, b;
  a.W = 2, a.H = 2, a.CodeBits = 2, a.Pixels = {0, 1, 2, 3};
  b.W = 2, b.H = 2, b.CodeBits = 2, b.Left = 3, b.Top = 2, b.Pixels = {3, 2, 1, 0};
  const std::string sparse = BuildGif(6, 4, kFour, 2, {a, b});
  for (const auto& [file, frame] : {std::pair{ThreeFrames(1), 1}, std::pair{ThreeFrames(1), 2}, std::pair{sparse, 1}}) {
    TLoaded native, full;
    native.IO.SetNativePixelFormat(true);
    Load(native, file, frame);
    Load(full, file, frame);
    EXPECT_EQ(native.Bitmap.PixelFormat(), ie8p);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 6; x++) EXPECT_EQ(Rgba(native.Bitmap, x, y), Rgba(full.Bitmap, x, y)) << x << "," << y;
  }
}

// A black-and-white animation composed and turned back to 1 bit: every
// pixel keeps its colour, also when the picture is of one colour (the mean
// grey is then every pixel's grey).
TEST(GifComposition, OneBitPicturesKeepTheirColours) {
  const std::vector<uint8_t> blackWhite = {0, 0, 0, 255, 255, 255};
  auto frame = [](std::vector<uint8_t> Pixels) {
    TFrameSpec f;
    f.W = 4, f.H = 2, f.CodeBits = 2, f.Pixels = std::move(Pixels);
    return f;
  };
  const struct {
    const char* Name;
    std::vector<uint8_t> First, Second;
    std::string Want;  // the eight pixels, 0 black, 1 white
  } cases[] = {
      {"all black", std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 0), "00000000"},
      {"all white", std::vector<uint8_t>(8, 0), std::vector<uint8_t>(8, 1), "11111111"},
      {"black and white", std::vector<uint8_t>(8, 0), {0, 1, 1, 0, 1, 0, 0, 0}, "01101000"},
      {"nearly all black", std::vector<uint8_t>(8, 1), {0, 0, 0, 0, 0, 0, 0, 1}, "00000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded l;
    Load(l, BuildGif(4, 2, blackWhite, 1, {frame(c.First), frame(c.Second)}), 1);
    ASSERT_FALSE(l.IO.Aborting);
    ASSERT_EQ(l.Frames, 2);
    ASSERT_EQ(l.Bitmap.PixelFormat(), ie1g);
    std::string got;
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) got += Rgb(l.Bitmap, x, y) == "255,255,255" ? '1' : Rgb(l.Bitmap, x, y) == "0,0,0" ? '0' : '?';
    EXPECT_EQ(got, c.Want);
  }
}

TEST(GifComposition, SingleFramesAndUntrustedScreens) {
  TFrameSpec f;
  f.W = 3, f.H = 2, f.CodeBits = 2, f.Left = 1, f.Top = 1;
  f.Pixels = {0, 1, 2, 3, 2, 1};
  // One frame: read as it is, whatever frame is asked for; the background
  // colour comes from the screen.
  TLoaded one;
  Load(one, BuildGif(8, 8, kFour, 2, {f}, 2), 5);
  EXPECT_EQ(one.Frames, 1);
  EXPECT_EQ(one.Bitmap.Width(), 3);
  EXPECT_EQ(Rgb(one.Bitmap, 1, 0), "0,255,0");
  EXPECT_EQ(one.IO.Background(), TColor(0xFF0000));  // blue as a framework colour
  // A screen far larger than the file could describe: the canvas covers
  // the screen only as far as the frames reach.
  TLoaded huge;
  Load(huge, BuildGif(3000, 3000, kFour, 2, {f, f}), 1);
  ASSERT_FALSE(huge.IO.Aborting);
  EXPECT_EQ(huge.Frames, 2);
  EXPECT_EQ(huge.Bitmap.Width(), 4);
  EXPECT_EQ(huge.Bitmap.Height(), 3);
  EXPECT_EQ(Rgba(huge.Bitmap, 3, 2), "0,255,0/255");
  // A wide frame, then a tall one: the canvas does not grow to cover both
  // when the file is far too small for that many pixels.
  TFrameSpec wide = f, tall = f;
  wide.Left = wide.Top = tall.Left = tall.Top = 0;
  wide.W = 3000, wide.H = 1, wide.Pixels.assign(3000, 1);
  tall.W = 1, tall.H = 3000, tall.Pixels.assign(3000, 2);
  TLoaded cross;
  Load(cross, BuildGif(1, 1, kFour, 2, {wide, tall}), 1);
  ASSERT_FALSE(cross.IO.Aborting);
  EXPECT_EQ(cross.Bitmap.Width(), 3000);
  EXPECT_EQ(cross.Bitmap.Height(), 1);
  EXPECT_EQ(Rgba(cross.Bitmap, 0, 0), "0,0,255/255");
  // No frame at all: nothing to show.
  TLoaded none;
  Load(none, BuildGif(4, 4, kFour, 2, {}), 0);
  EXPECT_TRUE(none.IO.Aborting);
}

// Logical screens above 16 M pixels are covered only as far as the frames
// reach: a 137 KB file claiming a 25697 x 25600 screen allocated 2 GB.
TEST(GifComposition, HugeScreensAreCoveredAsFarAsTheFramesReach) {
  TFrameSpec f;  // 3 x 2: red green blue / white blue green
  f.W = 3, f.H = 2, f.CodeBits = 2, f.Left = 1, f.Top = 1;
  f.Pixels = {0, 1, 2, 3, 2, 1};
  TFrameSpec further = f, corner = f;
  further.Left = 10, further.Top = 5;
  corner.Left = 20000, corner.Top = 20000;
  const struct {
    const char* Name;
    int SW, SH;
    std::vector<TFrameSpec> Frames;
    size_t Padding;
    int Frame, W, H;
    std::vector<std::pair<int, int>> At;
    std::vector<std::string> Want;
  } cases[] = {
      {"small screen taken whole", 8, 8, {f, f}, 0, 1, 8, 8, {{2, 1}, {7, 7}}, {"0,255,0/255", "0,0,255/0"}},
      {"20 M pixel screen, 10 KB file", 5000, 4000, {f, f}, 10000, 1, 4, 3, {{2, 1}, {0, 0}}, {"0,255,0/255", "0,0,255/0"}},
      {"fuzzed screen, 137 KB file", 25697, 25600, {f, f}, 140000, 1, 4, 3, {{1, 1}, {3, 2}}, {"255,0,0/255", "0,255,0/255"}},
      {"a later frame reaches further", 25697, 25600, {f, further}, 140000, 1, 13, 7,
       {{2, 1}, {6, 0}, {12, 6}, {11, 5}}, {"0,255,0/255", "0,0,255/0", "0,255,0/255", "0,255,0/255"}},
      {"a frame too far away is cut", 25697, 25600, {f, corner}, 140000, 1, 4, 3, {{2, 1}}, {"0,255,0/255"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaded l;
    Load(l, Padded(BuildGif(c.SW, c.SH, kFour, 2, c.Frames, 2), c.Padding), c.Frame);
    ASSERT_FALSE(l.IO.Aborting);
    EXPECT_EQ(l.Frames, int(c.Frames.size()));
    EXPECT_EQ(l.Bitmap.Width(), c.W);
    EXPECT_EQ(l.Bitmap.Height(), c.H);
    if (l.Bitmap.Width() != c.W || l.Bitmap.Height() != c.H) continue;
    for (size_t i = 0; i < c.At.size(); i++)
      EXPECT_EQ(Rgba(l.Bitmap, c.At[i].first, c.At[i].second), c.Want[i]) << c.At[i].first << "," << c.At[i].second;
  }
}

// A 4,650-byte file found by fuzzing: a 3855 x 3855 screen and frames of one
// pixel. The screen is believed (it is within the trusted size), but the
// picture is taken from the canvas once, after the last frame: a copy and a
// palette conversion of the whole screen for every frame took seconds.
TEST(GifComposition, TinyFramesOnAHugeScreenAreNotCopiedOutOneByOne) {
  std::vector<TFrameSpec> frames(40);
  for (size_t i = 0; i < frames.size(); i++) {
    TFrameSpec& f = frames[i];
    f.Left = int(i) * 90, f.Top = int(i) * 95, f.CodeBits = 2;
    f.Pixels = {uint8_t(i % 3)};
  }
  // The comment padding gives the file its size, which could describe the
  // whole screen by LZW.
  const std::string gif = Padded(BuildGif(3855, 3855, kFour, 2, frames, 3), 4000);
  TLoaded l;
  std::vector<int32_t> widths;  // the picture's width at each progress step
  l.IO.OnProgress = [&l, &widths](TObject*, int32_t) { widths.push_back(l.Bitmap.IsEmpty() ? 0 : l.Bitmap.Width()); };
  Load(l, gif, 39);
  ASSERT_FALSE(l.IO.Aborting);
  EXPECT_EQ(l.Frames, 40);
  // One step a frame (and the end of the load after them).
  ASSERT_GE(widths.size(), 40u);
  EXPECT_EQ(std::vector<int32_t>(widths.begin(), widths.begin() + 40), std::vector<int32_t>(40, 0));
  ASSERT_EQ(l.Bitmap.Width(), 3855);
  ASSERT_EQ(l.Bitmap.Height(), 3855);
  EXPECT_EQ(Rgba(l.Bitmap, 39 * 90, 39 * 95), "255,0,0/255");
  EXPECT_EQ(Rgba(l.Bitmap, 1, 1), "255,255,255/0");
  // A frame that fails after others refuses the load, which leaves the
  // picture the component held before it (here none).
  frames[20].RawData = std::string("\x02\x01\xFF\x00", 4);
  TLoaded cut;
  Load(cut, Padded(BuildGif(3855, 3855, kFour, 2, frames, 3), 4000), 30);
  EXPECT_TRUE(cut.IO.Aborting);
  EXPECT_TRUE(cut.Bitmap.IsEmpty());
}

TEST(GifComposition, FileSaveAndLoadByName) {
  const std::string dir = ImagelibTestTempDir();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "saved.gif";
  TLoaded l;
  FillColours(l.Bitmap, 13, 9, 40);
  TIEBitmap original;
  original.Assign(&l.Bitmap);
  l.IO.Params()->GIFComments->Add("kept");
  l.IO.SaveToFile(path);
  ASSERT_FALSE(l.IO.Aborting);
  EXPECT_EQ(l.IO.Params()->FileType, iefGIF);
  TLoaded back;
  back.IO.LoadFromFile(path);
  ASSERT_FALSE(back.IO.Aborting);
  EXPECT_EQ(back.IO.Params()->FileName, path);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 13; x++) ASSERT_EQ(Rgb(back.Bitmap, x, y), Rgb(original, x, y)) << x << "," << y;
  TLoaded params;
  params.IO.ParamsFromFile(path);
  EXPECT_EQ(params.IO.Params()->Width, 13);
  EXPECT_EQ(params.IO.Params()->GIFComments->Get(0), "kept");
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// The corpus

// Loads frames 0 to Count - 1 (each composed as the component shows it)
// and stacks them top to bottom; Count 0 loads frame 0 alone.
vtest::RgbaImage LoadStacked(const std::vector<uint8_t>& Bytes, int Count) {
  std::vector<vtest::RgbaImage> frames;
  for (int i = 0; i < std::max(Count, 1); i++) {
    TLoaded l;
    Load(l, std::string(Bytes.begin(), Bytes.end()), i);
    if (l.IO.Aborting) throw Exception("file not readable");
    frames.push_back(IEBitmapToRgba(l.Bitmap));
  }
  vtest::RgbaImage out(frames[0].Width, frames[0].Height * int(frames.size()));
  for (size_t i = 0; i < frames.size(); i++) {
    if (frames[i].Width != frames[0].Width || frames[i].Height != frames[0].Height)
      throw Exception("frames of different sizes");
    std::copy(frames[i].Pixels.begin(), frames[i].Pixels.end(),
              out.Pixels.begin() + long(i * frames[0].Pixels.size()));
  }
  return out;
}

// Empty when frame 0 as we show it has giflib's colours (palette entry of
// each index) and transparency; else what differs.
std::string CompareFrame0(const vtest::RgbaImage& Ours, const std::vector<vtest::GifPeerFrame>& Peer) {
  const vtest::GifPeerFrame& f = Peer[0];
  // An animation is shown on its screen with frame 0 at its place.
  const int ox = Peer.size() > 1 ? f.left : 0, oy = Peer.size() > 1 ? f.top : 0;
  if (Peer.size() == 1 && (Ours.Width != f.width || Ours.Height != f.height)) return "size differs from giflib's";
  const size_t entries = f.palette.size() / 3;
  for (int y = 0; y < f.height && y + oy < Ours.Height; y++)
    for (int x = 0; x < f.width && x + ox < Ours.Width; x++) {
      const uint8_t idx = f.indices[size_t(y) * size_t(f.width) + size_t(x)];
      const uint8_t* o = Ours.Pixel(x + ox, y + oy);
      const std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
      if ((idx == f.transparent) != (o[3] == 0)) return "transparency differs" + at;
      if (o[3] == 0) continue;
      const size_t e = idx < entries ? idx : 0;
      for (int c = 0; c < 3; c++)
        if (o[c] != f.palette[e * 3 + size_t(c)]) return "colour differs" + at;
    }
  return "";
}

// ImageMagick's composed frames, stacked.
std::vector<uint8_t> ImageMagickCoalesced(const std::string& Path) {
  if (!vtest::CheckPeerProgram("convert-im6.q16")) return {};
  const vtest::CommandResult r =
      vtest::RunCommand("convert-im6.q16 " + vtest::ShellQuote(Path) + " -coalesce -depth 8 RGBA:-", 60000);
  return r.Ok() ? r.Stdout : std::vector<uint8_t>();
}

// "" when the stacked frames agree with ImageMagick's: the same
// transparency, and the same colour where a pixel is shown.
std::string CompareComposed(const vtest::RgbaImage& Ours, const std::vector<uint8_t>& Theirs, int Frames) {
  const size_t frameBytes = size_t(Ours.Width) * size_t(Ours.Height) / size_t(std::max(Frames, 1)) * 4;
  if (Theirs.size() != Ours.Pixels.size())
    return "ImageMagick gives " + std::to_string(Theirs.size()) + " bytes, we " + std::to_string(Ours.Pixels.size());
  for (size_t p = 0; p < Theirs.size(); p += 4) {
    const uint8_t* o = Ours.Pixels.data() + p;
    const uint8_t* t = Theirs.data() + p;
    const size_t k = (p % frameBytes) / 4;
    const std::string at = "frame " + std::to_string(p / frameBytes) + " pixel " +
                           std::to_string(k % size_t(Ours.Width)) + "," + std::to_string(k / size_t(Ours.Width));
    // Screen pixels that no frame covers hold the background colour, with
    // alpha 0; ImageMagick shows them opaque when no frame of the file is
    // transparent.
    const bool uncovered = o[3] == 0 && t[3] == 255 && std::memcmp(o, t, 3) == 0;
    if ((o[3] == 0) != (t[3] == 0) && !uncovered) return "transparency differs at " + at;
    if (o[3] && std::memcmp(o, t, 3) != 0)
      return "colour differs at " + at + ": ours " + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," +
             std::to_string(o[2]) + ", ImageMagick " + std::to_string(t[0]) + "," + std::to_string(t[1]) + "," +
             std::to_string(t[2]);
  }
  return "";
}

// Animations of each class where composition is easy to get wrong, every
// frame against ImageMagick's coalesced frame.
TEST(GifComposition, ClassesMatchImageMagickCoalesce) {
  if (!vtest::HaveProgram("convert-im6.q16")) GTEST_SKIP() << "convert-im6.q16 is missing";
  auto frame = [](int L, int T, int W, int H, uint8_t Index, int Disposal = 0, int Transparent = -1) {
    TFrameSpec f;
    f.Left = L, f.Top = T, f.W = W, f.H = H, f.CodeBits = 2;
    f.Pixels.assign(size_t(W * H), Index);
    f.Disposal = Disposal, f.Transparent = Transparent;
    return f;
  };
  // Restore to background, then restore to previous, on a middle frame and
  // on the first.
  std::vector<TFrameSpec> bg = {frame(0, 0, 6, 4, 0), frame(1, 1, 2, 2, 1, 2), frame(3, 2, 2, 2, 2)};
  std::vector<TFrameSpec> prev = {frame(0, 0, 6, 4, 0), frame(1, 1, 3, 2, 1, 3), frame(3, 2, 2, 2, 2, 1)};
  prev.push_back(frame(0, 3, 2, 1, 3, 3));
  prev.push_back(frame(5, 0, 1, 1, 1));
  std::vector<TFrameSpec> prevFirst = {frame(1, 1, 2, 2, 1, 3), frame(2, 2, 3, 2, 2), frame(0, 0, 1, 1, 3, 2)};
  // A transparent pixel inside a frame restored to its previous picture.
  std::vector<TFrameSpec> prevHoles = {frame(0, 0, 4, 4, 0), frame(0, 0, 4, 4, 1, 3, 3), frame(1, 1, 1, 1, 2)};
  prevHoles[1].Pixels[5] = 3;
  // Sixteen frames of 2 x 2, each with a local table of its own, build one
  // picture of 64 colours; a last 1-bit frame in black and white.
  std::vector<TFrameSpec> mosaic;
  for (int i = 0; i < 16; i++) {
    TFrameSpec f = frame((i % 4) * 2, (i / 4) * 2, 2, 2, 0);
    f.Pixels = {0, 1, 2, 3};
    f.LocalBits = 2;
    for (int k = 0; k < 4; k++) f.LocalTable.insert(f.LocalTable.end(), {uint8_t(i * 16), uint8_t(k * 64), uint8_t(255 - i * 8)});
    mosaic.push_back(f);
  }
  TFrameSpec bw = frame(3, 3, 2, 1, 0);
  bw.Pixels = {0, 1};
  bw.LocalBits = 1;
  bw.LocalTable = {0, 0, 0, 255, 255, 255};
  mosaic.push_back(bw);
  // Frames that touch the screen's right and bottom edges, and one that
  // crosses them.
  std::vector<TFrameSpec> edges = {frame(0, 0, 6, 4, 0), frame(4, 0, 2, 4, 1), frame(0, 2, 6, 2, 2),
                                   frame(5, 3, 3, 3, 1)};
  // A frame whose data holds more rows than its descriptor.
  std::vector<TFrameSpec> longer = {frame(0, 0, 6, 4, 0), frame(1, 1, 3, 1, 1)};
  longer[1].RawData = Encode(std::vector<uint8_t>(9, 2), 3, 3, 2, false);
  const struct {
    const char* Name;
    std::vector<TFrameSpec> Frames;
    int SW, SH;
  } cases[] = {
      {"restore to background", bg, 6, 4},
      {"restore to previous", prev, 6, 4},
      {"restore to previous on the first frame", prevFirst, 6, 4},
      {"restore to previous under transparent pixels", prevHoles, 6, 4},
      {"many small frames of their own colours", mosaic, 8, 8},
      {"frames touching and crossing the screen's border", edges, 6, 4},
      {"a frame whose data holds more than it", longer, 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string bytes = BuildGif(c.SW, c.SH, kFour, 2, c.Frames, 3);
    const TTestFile pathFile("compose.gif", bytes);
    const std::string& path = pathFile.Path();
    const std::vector<uint8_t> im = ImageMagickCoalesced(path);
    ASSERT_FALSE(im.empty());
    const vtest::RgbaImage ours = LoadStacked(std::vector<uint8_t>(bytes.begin(), bytes.end()), int(c.Frames.size()));
    EXPECT_EQ(CompareComposed(ours, im, int(c.Frames.size())), "");
  }
}

TEST(GifFilterConformance, Frame0LikeGiflibAndComposedFramesLikeImageMagick) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  int matched = 0, composed = 0, imRefused = 0;
  for (const vtest::CorpusEntry& e : suite->Select("", {".gif"})) {
    if (e.Expect == "ref") continue;
    SCOPED_TRACE(e.RelPath + " [" + e.Expect + "]");
    // One file's checks: a failed assertion ends this file, not the suite.
    [&] {
      const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
      ASSERT_EQ(vtest::VerifyEntry(e, bytes), "");
      std::vector<vtest::GifPeerFrame> peer;
      const bool peerOk = vtest::GifPeerDecode(bytes, peer) && !peer.empty();
      const int frames = peerOk ? std::min<int>(int(peer.size()), 8) : 0;
      const vtest::DecodeOutcome o = vtest::RunDecoderIsolated(
          [frames](const std::vector<uint8_t>& b, const std::string&) { return LoadStacked(b, frames); }, bytes,
          e.FullPath, 60000);
      EXPECT_NE(o.Result, vtest::DecodeOutcome::Crashed) << o.Message;
      EXPECT_NE(o.Result, vtest::DecodeOutcome::TimedOut);
      EXPECT_NE(o.Result, vtest::DecodeOutcome::RaisedOtherError) << o.Message;
      if (e.Expect == "bad") {
        EXPECT_NE(o.Result, vtest::DecodeOutcome::Decoded);
      }
      if (e.Expect != "good") return;
      ASSERT_EQ(o.Result, vtest::DecodeOutcome::Decoded) << o.Message;
      if (!peerOk) return;
      const int h = o.Image.Height / std::max(frames, 1), w = o.Image.Width;
      vtest::RgbaImage first(w, h);
      std::copy(o.Image.Pixels.begin(), o.Image.Pixels.begin() + long(first.Pixels.size()), first.Pixels.begin());
      const std::string diff = CompareFrame0(first, peer);
      EXPECT_EQ(diff, "") << "frame 0 against giflib";
      if (diff.empty()) matched++;
      if (peer.size() < 2) return;
      // Composed frames against ImageMagick.
      const std::vector<uint8_t> im = ImageMagickCoalesced(e.FullPath);
      const size_t frameBytes = size_t(w) * size_t(h) * 4;
      if (im.empty()) {
        imRefused++;
        return;
      }
      EXPECT_GE(im.size(), frameBytes * size_t(frames)) << "ImageMagick's screen differs from ours";
      if (im.size() < frameBytes * size_t(frames)) return;
      for (int i = 0; i < frames; i++) {
        const uint8_t* ours = o.Image.Pixels.data() + size_t(i) * frameBytes;
        const uint8_t* theirs = im.data() + size_t(i) * frameBytes;
        size_t differ = 0;
        for (size_t p = 0; p < frameBytes; p += 4) {
          if ((ours[p + 3] == 0) != (theirs[p + 3] == 0)) differ++;
          else if (ours[p + 3] && std::memcmp(ours + p, theirs + p, 3) != 0) differ++;
        }
        EXPECT_EQ(differ, 0u) << "composed frame " << i << " against ImageMagick";
        if (differ == 0) composed++;
      }
    }();
  }
  std::cout << "[corpus gif filter] frame 0 matched giflib in " << matched << " files; " << composed
            << " composed frames matched ImageMagick; ImageMagick refused " << imRefused << " files\n";
  EXPECT_GT(matched, 30);
}

// Draws Image into Tile-sized cell (Col, Row) of Sheet, scaled to fit
// (nearest pixel), over a grey chessboard that shows transparency.
void PutTile(vtest::RgbaImage& Sheet, const vtest::RgbaImage& Image, int Col, int Row, int Tile) {
  const int x0 = Col * (Tile + 4) + 4, y0 = Row * (Tile + 4) + 4;
  const double scale = std::min({1.0 * Tile / std::max(Image.Width, 1), 1.0 * Tile / std::max(Image.Height, 1), 4.0});
  const int w = std::max(1, int(Image.Width * scale)), h = std::max(1, int(Image.Height * scale));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* s = Image.Pixel(std::min(Image.Width - 1, int(x / scale)), std::min(Image.Height - 1, int(y / scale)));
      uint8_t* d = Sheet.Pixel(x0 + x, y0 + y);
      const int board = ((x / 6 + y / 6) & 1) ? 200 : 150;
      for (int c = 0; c < 3; c++) d[c] = uint8_t((s[c] * s[3] + board * (255 - s[3])) / 255);
      d[3] = 255;
    }
}

// A contact sheet to look at: every good corpus GIF as the component shows
// its frame 0 (its last frame beside it for animations), then the writer's
// output of one chart at 1 to 8 bits, with alpha and interlaced, read back.
TEST(GifFilterConformance, ContactSheet) {
  VELMORA_REQUIRE_CORPUS(suite, "gif");
  std::vector<vtest::RgbaImage> tiles;
  for (const vtest::CorpusEntry& e : suite->Select("good", {".gif"})) {
    const std::vector<uint8_t> bytes = vtest::ReadFileBytes(e.FullPath);
    for (int frame : {0, 1000}) {
      TLoaded l;
      Load(l, std::string(bytes.begin(), bytes.end()), frame);
      if (!l.IO.Aborting && !l.Bitmap.IsEmpty()) tiles.push_back(IEBitmapToRgba(l.Bitmap));
      if (l.Frames < 2) break;
    }
  }
  TIEBitmap chart;
  chart.Allocate(64, 48, ie24RGB);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++)
      chart.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2)});
  for (int variant = 0; variant < 10; variant++) {
    TIEBitmap b;
    b.Assign(&chart);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = variant < 8 ? variant + 1 : 8;
    params.GIFInterlaced = variant == 9;
    if (variant >= 8)
      for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
          if ((x - 32) * (x - 32) + (y - 24) * (y - 24) < 200) b.SetAlpha(x, y, 0);
    TLoaded l;
    Load(l, Write(b, params), 0);
    ASSERT_FALSE(l.IO.Aborting);
    tiles.push_back(IEBitmapToRgba(l.Bitmap));
  }
  const int tile = 96, cols = 10, rows = int(tiles.size() + cols - 1) / cols;
  vtest::RgbaImage sheet(cols * (tile + 4) + 4, rows * (tile + 4) + 4);
  std::fill(sheet.Pixels.begin(), sheet.Pixels.end(), uint8_t(255));
  for (size_t i = 0; i < tiles.size(); i++) PutTile(sheet, tiles[i], int(i) % cols, int(i) / cols, tile);
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/gif_contact_sheet.png", sheet);
  EXPECT_GT(tiles.size(), 40u);
  // The sheet against its golden, reduced to the means of 12 x 12 blocks: a
  // frame composed or written wrongly anywhere moves its blocks by far more
  // than the tolerance. Decoding, quantising and the nearest-pixel scaling
  // are integer work, the same on every machine; the 1 level of tolerance
  // only covers the means' rounding.
  vtest::GoldenOptions reduced;
  reduced.Block = 12;
  reduced.Tolerance = 1;
  reduced.CellWidth = reduced.CellHeight = tile + 4;
  EXPECT_EQ(vtest::CompareWithGolden(sheet, "imagelib/gif_sheet_reduced.png", reduced), "");
}

}  // namespace gif_test_cpp
