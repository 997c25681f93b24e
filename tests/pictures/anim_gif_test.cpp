// The animating GIF class: colour maps, header, sub-blocks, extensions, the
// LZW decoder and both encoders, frames, and the picture's loading, saving,
// registration and clipboard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

#include "components/ThumbNail.h"
#include "pictures/AnimGIF.h"
#include "pictures/VxGIF.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/winapi/WinBase.h"
#include "tests/support/GifPeer.h"
#include "tests/pictures/PictureTestUtil.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/PictureLimits.h"
#include "tests/support/Process.h"


namespace anim_gif_test {

using namespace AnimGIF;

std::vector<uint8_t> Bytes(TMemoryStream& m) {
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

void Put(TMemoryStream& m, const std::vector<uint8_t>& b) {
  if (!b.empty()) m.WriteBuffer(b.data(), int64_t(b.size()));
}

// Codes of varying width, least significant bit first, cut into sub-blocks.
struct CodeWriter {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0;
  void Code(int code, int width) {
    acc |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  // Code size byte, blocks of at most 255 (or blockSize) bytes, terminator
  // unless cut.
  std::vector<uint8_t> Data(int codeSize, bool terminate = true, size_t blockSize = 255) {
    std::vector<uint8_t> b = bytes;
    if (bits > 0) b.push_back(uint8_t(acc));
    std::vector<uint8_t> out{uint8_t(codeSize)};
    for (size_t i = 0; i < b.size(); i += blockSize) {
      const size_t n = std::min(blockSize, b.size() - i);
      out.push_back(uint8_t(n));
      out.insert(out.end(), b.begin() + long(i), b.begin() + long(i + n));
    }
    if (terminate) out.push_back(0);
    return out;
  }
};

// A GIF file: header, a global table of `colors` greys (none for 0), then
// the given blocks and the trailer.
std::vector<uint8_t> GifFile(int w, int h, int colors, const std::vector<uint8_t>& blocks, bool trailer = true,
                             uint8_t aspect = 0) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)};
  int bits = 0;
  while (colors > 0 && (2 << bits) < colors) ++bits;
  f.push_back(uint8_t(colors > 0 ? 0x80 | bits : 0));
  f.push_back(0);
  f.push_back(aspect);
  for (int i = 0; colors > 0 && i < (2 << bits); ++i) f.insert(f.end(), {uint8_t(i * 10), uint8_t(i * 10), uint8_t(i * 10)});
  f.insert(f.end(), blocks.begin(), blocks.end());
  if (trailer) f.push_back(';');
  return f;
}

std::vector<uint8_t> Descriptor(int left, int top, int w, int h, uint8_t packed = 0) {
  return {',', uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), uint8_t(w), uint8_t(w >> 8),
          uint8_t(h), uint8_t(h >> 8), packed};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Loaded {
  std::unique_ptr<TGIFImage> gif = std::make_unique<TGIFImage>();
  std::vector<std::string> warnings;
};

std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& bytes) {
  auto l = std::make_unique<Loaded>();
  Loaded* raw = l.get();
  l->gif->OnGIFWarning = [raw](TObject*, int, const std::string& m) { raw->warnings.push_back(m); };
  pictest::LoadFromBytes(*l->gif, bytes);
  return l;
}

std::vector<uint8_t> Pixels(TGIFSubImage* f) { return std::vector<uint8_t>(f->Data(), f->Data() + f->DataSize()); }

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const GIFException& e) {
    return e.Message;
  }
  return "(no GIFException)";
}

// A picture with one frame of the given indices and a global table.
std::unique_ptr<TGIFImage> OneFrame(int w, int h, int colors, const std::vector<uint8_t>& px) {
  auto gif = std::make_unique<TGIFImage>();
  for (int i = 0; i < colors; ++i) gif->GlobalColorMap()->Add(TColor(RGB(i * 7, i * 3, 255 - i)));
  auto* f = new TGIFSubImage(gif.get());
  f->ChangeBounds(0, 0, w, h);
  if (!px.empty()) std::copy(px.begin(), px.end(), f->Data());
  gif->AddSubImage(f);
  return gif;
}


// ------------------------------------------------------------ colour maps

TEST(AnimGifColorMap, SavesCountEntriesPaddedToAPowerOfTwo) {
  TGIFImage gif;
  for (auto [count, bytes] : {std::pair{0, 0}, {1, 6}, {3, 12}, {4, 12}, {5, 24}, {129, 768}}) {
    TGIFColorMap* map = gif.GlobalColorMap();
    map->Clear();
    for (int i = 0; i < count; ++i) map->Add(TColor(RGB(i, 1, 2)));
    TMemoryStream m;
    map->SaveToStream(&m);
    EXPECT_EQ(m.Size(), bytes) << count;
    if (count == 3) {
      EXPECT_EQ(Bytes(m)[9], 0);
    }
  }
}

TEST(AnimGifColorMap, CapacityIndexOfAddAndColors) {
  TGIFImage gif;
  TGIFColorMap* map = gif.GlobalColorMap();
  for (auto [n, cap] : {std::pair{5, 16}, {17, 32}, {33, 64}, {250, 256}}) {
    map->Clear();
    map->SetCapacity(n);
    EXPECT_EQ(map->Capacity(), cap) << n;
  }
  map->Clear();
  map->Add(clRed);
  map->Add(clBlue);
  map->Add(clRed);
  EXPECT_EQ(map->IndexOf(clRed), 2);  // unsorted: the last match
  EXPECT_EQ(map->IndexOf(clGreen), -1);
  EXPECT_EQ(map->AddUnique(clBlue), 1);

  map->Clear();
  for (int i = 0; i < 256; ++i) map->Add(TColor(RGB(i, 0, 0)));
  EXPECT_EQ(MessageOf([&] { map->Add(clWhite); }), "Color table overflow");
  EXPECT_EQ(map->Count(), 256);
  EXPECT_EQ(MessageOf([&] { map->Delete(256); }), "Invalid color index");

  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
  EXPECT_EQ(map->Colors(300), TColor(RGB(0, 0, 0)));
  EXPECT_TRUE(Has(warnings, "Invalid color index"));
  map->Clear();
  EXPECT_EQ(MessageOf([&] { map->Colors(0); }), "Color table is empty");
}

TEST(AnimGifColorMap, OptimizeSortsByUseDropsUnusedAndRewritesPixels) {
  // Colour 2 is used most, then 0; colour 1 never.
  auto gif = OneFrame(4, 1, 3, {2, 2, 0, 2});
  TGIFColorMap* map = gif->GlobalColorMap();
  const TColor c0 = map->Colors(0), c2 = map->Colors(2);
  EXPECT_TRUE(map->Optimize());
  EXPECT_TRUE(map->Optimized());
  EXPECT_EQ(map->Count(), 2);
  EXPECT_EQ(map->Colors(0), c2);
  EXPECT_EQ(map->Colors(1), c0);
  EXPECT_EQ(Pixels(gif->SubImage(0)), (std::vector<uint8_t>{0, 0, 1, 0}));
  // Already ordered: only the flag.
  auto sorted = OneFrame(3, 1, 2, {0, 0, 1});
  EXPECT_TRUE(sorted->GlobalColorMap()->Optimize());
  EXPECT_EQ(sorted->GlobalColorMap()->Count(), 2);
  EXPECT_EQ(Pixels(sorted->SubImage(0)), (std::vector<uint8_t>{0, 0, 1}));
  // The sort flag goes into the file and makes it 89a.
  const std::vector<uint8_t> saved = pictest::SaveToBytes(*sorted);
  EXPECT_EQ(std::string(saved.begin() + 3, saved.begin() + 6), "89a");
  EXPECT_EQ(saved[10] & 0x08, 0x08);
  EXPECT_EQ(sorted->GlobalColorMap()->IndexOf(sorted->GlobalColorMap()->Colors(0)), 0);
}

// ---------------------------------------------------------------- header

TEST(AnimGifHeader, SignatureCaseAndPrefix) {
  CodeWriter c;
  c.Code(4, 3);
  c.Code(1, 3);
  c.Code(5, 3);
  const std::vector<uint8_t> file = GifFile(1, 1, 2, Cat({Descriptor(0, 0, 1, 1), c.Data(2)}));
  std::vector<uint8_t> lower = file;
  lower[0] = 'g';
  lower[1] = 'i';
  lower[2] = 'f';
  for (const auto& bytes : {file, lower, Cat({{1, 2, 3, 4}, file})}) {
    auto l = Load(bytes);
    ASSERT_EQ(l->gif->Count(), 1);
    EXPECT_EQ(Pixels(l->gif->SubImage(0)), (std::vector<uint8_t>{1}));
  }
  std::vector<uint8_t> bad = file;
  bad[1] = 'X';
  TGIFImage gif;
  EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, bad); }), "Invalid GIF signature");
  EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, {'G', 'I', 'F'}); }), "Premature end of data");
}

TEST(AnimGifHeader, TableBitsDescribeTheGlobalTableEvenWhenALocalOneIsLarger) {
  auto gif = OneFrame(2, 1, 2, {0, 1});
  auto* f = new TGIFSubImage(gif.get());
  f->ChangeBounds(0, 0, 2, 1);
  for (int i = 0; i < 200; ++i) f->ColorMap()->Add(TColor(RGB(i, i, 0)));
  f->Data()[1] = 199;
  gif->AddSubImage(f);
  const std::vector<uint8_t> saved = pictest::SaveToBytes(*gif);
  EXPECT_EQ(saved[10] & 0x87, 0x80);  // table present, 2 entries
  std::vector<vtest::GifPeerFrame> peer;
  ASSERT_TRUE(vtest::GifPeerDecode(saved, peer));
  ASSERT_EQ(peer.size(), 2u);
  EXPECT_EQ(peer[1].indices, (std::vector<uint8_t>{0, 199}));
  EXPECT_EQ(peer[0].palette.size(), 6u);
}

TEST(AnimGifHeader, EmptyPictureHasNoVersionToSave) {
  TGIFImage gif;
  TMemoryStream m;
  EXPECT_EQ(MessageOf([&] { gif.SaveToStream(&m); }), "Unsupported GIF version");
}

// ------------------------------------------------------------- sub-blocks

TEST(AnimGifSubBlocks, LongLinesSplitAndEmptyLinesVanish) {
  TStringList lines;
  lines.Add(std::string(300, 'x'));
  lines.Add("");
  lines.Add("ab");
  TMemoryStream m;
  WriteStringsToSubBlocks(&m, &lines);
  const std::vector<uint8_t> b = Bytes(m);
  ASSERT_EQ(b.size(), 1 + 255 + 1 + 45 + 1 + 2 + 1u);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[256], 45);
  EXPECT_EQ(b.back(), 0);
  m.SetPosition(0);
  TStringList back;
  ReadStringsFromSubBlocks(&m, &back);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Get(0).size(), 255u);
  EXPECT_EQ(back.Get(1).size(), 45u);
  EXPECT_EQ(back.Get(2), "ab");
}

// ------------------------------------------------------------- extensions


std::vector<uint8_t> AppBlock(const std::vector<uint8_t>& ident, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b = {'!', 0xFF, uint8_t(ident.size())};
  b.insert(b.end(), ident.begin(), ident.end());
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0);
  return b;
}

std::vector<uint8_t> Id(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> PixelFrame() {
  CodeWriter c;
  c.Code(4, 3);
  c.Code(1, 3);
  c.Code(5, 3);
  return Cat({Descriptor(0, 0, 1, 1), c.Data(2)});
}

// The extension blocks as the picture writes them back.
std::vector<uint8_t> SavedExtensions(TGIFSubImage* f) {
  TMemoryStream m;
  f->Extensions()->SaveToStream(&m);
  return Bytes(m);
}


TEST(AnimGifExtensions, ApplicationBlocksOfEveryIdentifierSize) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    std::string className;
    std::vector<uint8_t> writtenBack;
  };
  const std::vector<uint8_t> data = {3, 9, 8, 7};
  const std::vector<Case> cases = {
      {"unknown 11", AppBlock(Id("XMP DataXMP"), data), "TGIFUnknownAppExtension",
       AppBlock(Id("XMP DataXMP"), data)},
      // 10 identifier bytes: the next byte completes the identifier and is
      // read again as data; written back with 11.
      {"ten", AppBlock(Id("ABCDEFGHIJ"), data), "TGIFUnknownAppExtension",
       Cat({{'!', 0xFF, 11}, Id("ABCDEFGHIJ"), {3}, data, {0}})},
      // Above 11: 11 identifier bytes, the rest passed over, the data kept.
      {"thirteen", AppBlock(Id("LONGIDENTIFY!"), data), "TGIFUnknownAppExtension",
       Cat({{'!', 0xFF, 11}, Id("LONGIDENTIF"), data, {0}})},
      {"animexts", AppBlock(Id("ANIMEXTS1.0"), {3, 1, 5, 0}), "TGIFAppExtNSLoop",
       AppBlock(Id("ANIMEXTS1.0"), {3, 1, 5, 0})},
      // A loop block with a buffer size of 0 writes only the loop sub-block.
      {"netscape", AppBlock(Id("NETSCAPE2.0"), {3, 1, 0, 1, 5, 2, 0, 0, 0, 0}), "TGIFAppExtNSLoop",
       AppBlock(Id("NETSCAPE2.0"), {3, 1, 0, 1})},
  };
  for (const Case& c : cases) {
    auto l = Load(GifFile(1, 1, 2, Cat({c.block, PixelFrame()})));
    ASSERT_EQ(l->gif->Count(), 1) << c.name;
    TGIFSubImage* f = l->gif->SubImage(0);
    ASSERT_EQ(f->Extensions()->Count(), 1) << c.name;
    EXPECT_EQ(f->Extensions()->Extensions(0)->ClassInfo()->Name, c.className) << c.name;
    EXPECT_EQ(SavedExtensions(f), c.writtenBack) << c.name;
    EXPECT_EQ(Pixels(f), (std::vector<uint8_t>{1})) << c.name;
  }
  auto loop = Load(GifFile(1, 1, 2, Cat({AppBlock(Id("NETSCAPE2.0"), {3, 1, 7, 0}), PixelFrame()})));
  auto* ns = dynamic_cast<TGIFAppExtNSLoop*>(loop->gif->SubImage(0)->Extensions()->Extensions(0));
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->Loops, 7);
  TGIFAppExtNSLoop fresh(nullptr);
  EXPECT_EQ(fresh.Identifier(), "NETSCAPE2.0");

  TGIFImage gif;
  EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, GifFile(1, 1, 2, Cat({AppBlock(Id("SHORT"), data), PixelFrame()}))); }),
            "Unsupported Application Extension block size");
  EXPECT_EQ(MessageOf([&] {
              pictest::LoadFromBytes(gif, GifFile(1, 1, 2, Cat({AppBlock(Id("NETSCAPE2.0"), {2, 1, 0}), PixelFrame()})));
            }),
            "Invalid GIF data");
}

TEST(AnimGifExtensions, LoopBlockCutByTheEndOfTheStreamEnds) {
  // The loop sub-blocks run to the end of the file without a terminator.
  std::vector<uint8_t> file = GifFile(1, 1, 2, Cat({PixelFrame(), {'!', 0xFF, 11}, Id("NETSCAPE2.0"), {3, 1, 2, 0}}),
                                      false);
  auto l = Load(file);
  ASSERT_EQ(l->gif->Count(), 2);
  auto* ns = dynamic_cast<TGIFAppExtNSLoop*>(l->gif->SubImage(1)->Extensions()->Extensions(0));
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(ns->Loops, 2);
  EXPECT_TRUE(l->gif->SubImage(1)->SubImageEmpty());
}

TEST(AnimGifExtensions, ControlCommentTextAndUnknownLabels) {
  const std::vector<uint8_t> gce = {'!', 0xF9, 4, 0x09, 10, 0, 1, 0};  // transparent, disposal 2, delay 10
  std::vector<uint8_t> comment = {'!', 0xFE, 255};
  comment.insert(comment.end(), 255, 'c');
  comment.insert(comment.end(), {45});
  comment.insert(comment.end(), 45, 'd');
  comment.push_back(0);
  std::vector<uint8_t> text = {'!', 0x01, 12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 2, 'h', 'i', 0};
  auto l = Load(GifFile(1, 1, 2, Cat({gce, comment, text, PixelFrame()})));
  TGIFSubImage* f = l->gif->SubImage(0);
  ASSERT_EQ(f->Extensions()->Count(), 3);
  ASSERT_NE(f->GraphicControlExtension(), nullptr);
  EXPECT_TRUE(f->Transparent());
  EXPECT_EQ(f->GraphicControlExtension()->Disposal(), 2);
  EXPECT_EQ(f->GraphicControlExtension()->Delay(), 10);
  EXPECT_EQ(f->GraphicControlExtension()->TransparentColorIndex(), 1);
  auto* c = dynamic_cast<TGIFCommentExtension*>(f->Extensions()->Extensions(1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Text()->Count(), 2);
  EXPECT_EQ(SavedExtensions(f), Cat({gce, comment, text}));
  // Deleting the control extension makes the frame opaque.
  f->Extensions()->Delete(0);
  EXPECT_FALSE(f->Transparent());
  EXPECT_EQ(f->GraphicControlExtension(), nullptr);

  TGIFImage gif;
  EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, GifFile(1, 1, 2, Cat({{'!', 0x42, 0}, PixelFrame()}))); }),
            "Unknown extension type");
}

TEST(AnimGifExtensions, TransparentIndexBeyondTheColourMapWarnsAndStoresZero) {
  auto gif = OneFrame(1, 1, 16, {0});
  std::vector<std::string> warnings;
  gif->OnGIFWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
  auto* g = new TGIFGraphicControlExtension(gif->SubImage(0));
  gif->SubImage(0)->Extensions()->Add(g);
  g->SetTransparentColorIndex(200);
  EXPECT_EQ(g->TransparentColorIndex(), 0);
  EXPECT_TRUE(Has(warnings, "Invalid color index"));
  g->SetTransparentColorIndex(15);
  EXPECT_EQ(g->TransparentColorIndex(), 15);
}

// --------------------------------------------------------------- decoding

TEST(AnimGifLzw, DecoderEdgeCases) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> data;
    int w, h;
    std::vector<uint8_t> pixels;
    const char* warning;
  };
  const std::vector<Case> cases = {
      // No leading clear: the first code is read as after a clear.
      {"no clear", [] { CodeWriter c; c.Code(1, 3); c.Code(0, 3); c.Code(5, 3); return c.Data(2); }, 2, 1, {1, 0},
       nullptr},
      // Code 6 is the next free one: the previous string plus its own first pixel.
      {"next free", [] { CodeWriter c; c.Code(4, 3); c.Code(1, 3); c.Code(6, 3); c.Code(5, 3); return c.Data(2); }, 3,
       1, {1, 1, 1}, nullptr},
      // A code far beyond the next free one is handled the same way.
      {"beyond", [] { CodeWriter c; c.Code(4, 3); c.Code(2, 3); c.Code(7, 3); c.Code(5, 3); return c.Data(2); }, 3, 1,
       {2, 2, 2}, nullptr},
      // The data ends early: the rest keeps the fill value.
      {"early end", [] { CodeWriter c; c.Code(4, 3); c.Code(3, 3); return c.Data(2); }, 4, 1, {3, 0, 0, 0},
       "Decoder bit buffer under-run"},
      // The widths grow at 8, 16, ... codes: a stream of literals through two widenings.
      {"widths",
       [] {
         CodeWriter c;
         c.Code(4, 3);
         int next = 6, width = 3;
         for (int i = 0; i < 20; ++i) {
           c.Code(i % 4, width);
           if (i > 0 && next <= 4095) {
             ++next;
             if (next >= (1 << width) && width < 12) ++width;
           }
         }
         c.Code(5, width);
         return c.Data(2);
       },
       20, 1, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, nullptr},
      // One-byte sub-blocks: codes straddle several blocks.
      {"tiny blocks",
       [] { CodeWriter c; c.Code(4, 3); c.Code(1, 3); c.Code(2, 3); c.Code(3, 3); c.Code(5, 4); return c.Data(2, true, 1); },
       3, 1, {1, 2, 3}, nullptr},
  };
  for (const Case& c : cases) {
    auto l = Load(GifFile(c.w, c.h, 4, Cat({Descriptor(0, 0, c.w, c.h), c.data()})));
    ASSERT_EQ(l->gif->Count(), 1) << c.name;
    EXPECT_EQ(Pixels(l->gif->SubImage(0)), c.pixels) << c.name;
    if (c.warning) {
      EXPECT_TRUE(Has(l->warnings, c.warning)) << c.name;
    }
  }
}

TEST(AnimGifLzw, EarlyEndFillsWithTheTransparentIndexAndEndCodeSkipsTheRest) {
  const std::vector<uint8_t> gce = {'!', 0xF9, 4, 0x01, 0, 0, 2, 0};
  CodeWriter c;
  c.Code(4, 3);
  c.Code(1, 3);
  auto l = Load(GifFile(3, 1, 4, Cat({gce, Descriptor(0, 0, 3, 1), c.Data(2)})));
  EXPECT_EQ(Pixels(l->gif->SubImage(0)), (std::vector<uint8_t>{1, 2, 2}));

  // An end code before the last pixel, more blocks behind it, then a frame.
  CodeWriter e;
  e.Code(4, 3);
  e.Code(1, 3);
  e.Code(5, 3);
  std::vector<uint8_t> data = e.Data(2, false);
  data.insert(data.end(), {2, 0xAA, 0xBB, 0});
  auto two = Load(GifFile(3, 1, 4, Cat({Descriptor(0, 0, 3, 1), data, PixelFrame()})));
  ASSERT_EQ(two->gif->Count(), 2);
  EXPECT_EQ(Pixels(two->gif->SubImage(0)), (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(Pixels(two->gif->SubImage(1)), (std::vector<uint8_t>{1}));

  // Surplus codes after the last pixel are passed over up to the zero block.
  CodeWriter s;
  s.Code(4, 3);
  s.Code(1, 3);
  s.Code(2, 3);
  s.Code(3, 3);
  for (int i = 0; i < 5; ++i) s.Code(1, 4);
  s.Code(5, 4);
  auto surplus = Load(GifFile(1, 1, 4, Cat({Descriptor(0, 0, 1, 1), s.Data(2, true, 1), PixelFrame()})));
  EXPECT_EQ(surplus->gif->Count(), 2);
}

// Where a frame's data stops, every pixel not decoded holds the fill value
// (the transparent index, else 0): the rest of the row the data stopped in
// and, interlaced, every row of the passes not reached, wherever it lies in
// the frame; a frame whose data never begins is all fill.
TEST(AnimGifLzw, PixelsTheDataDoesNotReachHoldTheFill) {
  // Literals 1, 2, 3, 1, 2 (the width grows to 4 after the third), then
  // either the end code or one more literal 3; both end on a whole byte, so
  // no padding bits are read as a code.
  auto literals = [](bool endCode) {
    CodeWriter c;
    c.Code(4, 3);
    c.Code(1, 3);
    c.Code(2, 3);
    c.Code(3, 3);
    c.Code(1, 4);
    c.Code(2, 4);
    c.Code(endCode ? 5 : 3, 4);
    return c.Data(2, endCode);
  };
  auto gce = [](int transparent) {
    return transparent < 0 ? std::vector<uint8_t>{}
                           : std::vector<uint8_t>{'!', 0xF9, 4, 0x01, 0, 0, uint8_t(transparent), 0};
  };
  struct Case {
    const char* name;
    int transparent;  // -1: none, the fill is 0
    bool interlaced, endCode, noData;
  };
  const Case cases[] = {
      {"interlaced, data runs out", -1, true, false, false},
      {"interlaced, early end code, transparent 3", 3, true, true, false},
      {"in order, data runs out, transparent 2", 2, false, false, false},
      {"no data at all", -1, false, false, true},
      {"no data at all, transparent 3", 3, false, false, true},
  };
  const int w = 4, h = 10;
  for (const Case& c : cases) {
    const uint8_t fill = uint8_t(c.transparent < 0 ? 0 : c.transparent);
    std::vector<uint8_t> want(size_t(w * h), fill);
    if (!c.noData) {
      // File order: rows 0, 8, ... interlaced; 0, 1, ... in order.
      const int rows[2] = {0, c.interlaced ? 8 : 1};
      const std::vector<uint8_t> decoded =
          c.endCode ? std::vector<uint8_t>{1, 2, 3, 1, 2} : std::vector<uint8_t>{1, 2, 3, 1, 2, 3};
      for (size_t i = 0; i < decoded.size(); ++i) want[size_t(rows[i / w] * w) + i % w] = decoded[i];
    }
    const std::vector<uint8_t> frame =
        Cat({gce(c.transparent), Descriptor(0, 0, w, h, c.interlaced ? 0x40 : 0),
             c.noData ? std::vector<uint8_t>{} : literals(c.endCode)});
    auto l = Load(GifFile(w, h, 4, frame, /*trailer=*/!c.noData));
    ASSERT_EQ(l->gif->Count(), 1) << c.name;
    EXPECT_EQ(Pixels(l->gif->SubImage(0)), want) << c.name;
  }
}

TEST(AnimGifLzw, CircularTableAndOversizedCodeSizeRaise) {
  TGIFImage gif;
  EXPECT_EQ(MessageOf([&] {
              pictest::LoadFromBytes(gif, GifFile(1, 1, 2, Cat({Descriptor(0, 0, 1, 1), {12, 1, 0, 0}})));
            }),
            "Invalid GIF data");
  // A first code of 7 after the clear makes prefix[6] = 7; code 6 next makes
  // prefix[7] = 6: a loop that code 7 then walks.
  CodeWriter c;
  c.Code(4, 3);
  c.Code(7, 3);
  c.Code(6, 3);
  c.Code(6, 3);
  c.Code(7, 4);
  EXPECT_EQ(MessageOf([&] {
              pictest::LoadFromBytes(gif, GifFile(20, 1, 4, Cat({Descriptor(0, 0, 20, 1), c.Data(2)})));
            }),
            "Circular decoder table entry");
}

// --------------------------------------------------------------- encoding


// Decodes image data (code size byte, blocks) into its codes, checking the
// widths the way a decoder grows them.
std::vector<int> Codes(const std::vector<uint8_t>& data) {
  const int codeSize = data[0];
  std::vector<uint8_t> bytes;
  size_t i = 1;
  while (i < data.size() && data[i] != 0) {
    bytes.insert(bytes.end(), data.begin() + long(i + 1), data.begin() + long(i + 1 + data[i]));
    i += 1 + data[i];
  }
  const int clear = 1 << codeSize;
  int width = codeSize + 1, next = clear + 2;
  bool first = true;
  size_t bit = 0;
  std::vector<int> codes;
  while (bit + size_t(width) <= bytes.size() * 8) {
    int code = 0;
    for (int b = 0; b < width; ++b) code |= ((bytes[(bit + size_t(b)) / 8] >> ((bit + size_t(b)) % 8)) & 1) << b;
    bit += size_t(width);
    codes.push_back(code);
    if (code == clear + 1) break;
    if (code == clear) {
      width = codeSize + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next <= 4095) {
      ++next;
      if (next >= (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  return codes;
}

std::vector<uint8_t> Encode(TGIFEncodingKind kind, int bits, int colors, const std::vector<uint8_t>& px, int w, int h,
                            bool interlaced = false) {
  TMemoryStream m;
  EncodeIndices(&m, kind, bits, colors, px.data(), interlaced, h, w);
  return Bytes(m);
}

// A one-frame GIF around image data, for giflib.
std::vector<uint8_t> Wrap(const std::vector<uint8_t>& data, int w, int h, int bits, bool interlaced) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                            uint8_t(0x80 | (bits - 1)), 0, 0};
  for (int i = 0; i < (1 << bits); ++i) f.insert(f.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  f = Cat({f, Descriptor(0, 0, w, h, interlaced ? 0x40 : 0), data, {';'}});
  return f;
}


TEST(AnimGifLzw, BothEncodersDecodeInGiflibToTheSourceIndices) {
  std::mt19937 rng(7);
  for (TGIFEncodingKind kind : {gekLZW, gekRLE})
    for (int bits = 1; bits <= 8; ++bits)
      for (int pattern = 0; pattern < 2; ++pattern) {
        const int w = 97, h = 61, colors = 1 << bits;
        std::vector<uint8_t> px(size_t(w * h));
        for (size_t i = 0; i < px.size(); ++i)
          px[i] = pattern == 0 ? uint8_t(rng() % unsigned(colors)) : uint8_t((i / 37 + i / 500) % unsigned(colors));
        const std::vector<uint8_t> data = Encode(kind, bits, colors, px, w, h);
        EXPECT_EQ(data[0], std::max(bits, 2));
        std::vector<vtest::GifPeerFrame> peer;
        ASSERT_TRUE(vtest::GifPeerDecode(Wrap(data, w, h, bits, false), peer)) << kind << " " << bits;
        EXPECT_EQ(peer[0].indices, px) << "encoder " << kind << ", bits " << bits << ", pattern " << pattern;
        // Every code stream starts with a clear code and never assigns 4095.
        const std::vector<int> codes = Codes(data);
        EXPECT_EQ(codes.front(), 1 << std::max(bits, 2));
      }
}

TEST(AnimGifLzw, InterlacedHeightsOneToFourAndLongStreams) {
  for (TGIFEncodingKind kind : {gekLZW, gekRLE})
    for (int h = 1; h <= 9; ++h) {
      const int w = 3;
      std::vector<uint8_t> px(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = uint8_t(y);
      std::vector<vtest::GifPeerFrame> peer;
      ASSERT_TRUE(vtest::GifPeerDecode(Wrap(Encode(kind, 4, 16, px, w, h, true), w, h, 4, true), peer));
      EXPECT_EQ(peer[0].indices, px) << "encoder " << kind << ", height " << h;
      auto l = Load(Wrap(Encode(kind, 4, 16, px, w, h, true), w, h, 4, true));
      EXPECT_EQ(Pixels(l->gif->SubImage(0)), px) << "ours, encoder " << kind << ", height " << h;
    }
  // A long varied stream fills the table: the clear comes instead of 4095.
  std::mt19937 rng(3);
  std::vector<uint8_t> px(200000);
  for (auto& p : px) p = uint8_t(rng() % 200);
  const std::vector<int> codes = Codes(Encode(gekLZW, 8, 256, px, 400, 500));
  int clears = 0, highest = 0;
  for (int c : codes) {
    clears += c == 256;
    highest = std::max(highest, c);
  }
  EXPECT_GT(clears, 1);
  EXPECT_LE(highest, 4094);
  // One colour: every new string is used at once, so the table's last code
  // would be sent too if it were ever assigned.
  const std::vector<int> flat = Codes(Encode(gekLZW, 8, 256, std::vector<uint8_t>(3000 * 2500, 0), 3000, 2500));
  EXPECT_EQ(*std::max_element(flat.begin(), flat.end()), 4094);
}

TEST(AnimGifLzw, SmallStreamsByteForByte) {
  // 1 pixel, run-length: code size, clear, the pixel, end, terminator.
  for (TGIFEncodingKind kind : {gekRLE, gekLZW}) {
    const std::vector<uint8_t> one = Encode(kind, 1, 2, {1}, 1, 1);
    EXPECT_EQ(one, (std::vector<uint8_t>{2, 2, 0x4C, 0x01, 0})) << kind;
    EXPECT_EQ(Codes(one), (std::vector<int>{4, 1, 5})) << kind;
  }
  // Width 0: only the end code (no clear).
  EXPECT_EQ(Encode(gekLZW, 8, 256, {}, 0, 5), (std::vector<uint8_t>{8, 2, 0x01, 0x01, 0}));
  // 256 colours: code size 8, clear code 256.
  EXPECT_EQ(Codes(Encode(gekLZW, 8, 256, {7}, 1, 1)), (std::vector<int>{256, 7, 257}));
  // A pixel beyond the colour count.
  TMemoryStream m;
  const uint8_t px[2] = {0, 3};
  EXPECT_EQ(MessageOf([&] { EncodeIndices(&m, gekLZW, 2, 3, px, false, 1, 2); }), "Color not in color table");
  EXPECT_EQ(MessageOf([&] { EncodeIndices(&m, gekRLE, 2, 3, px, false, 1, 2); }), "Color not in color table");
}

// ----------------------------------------------------------------- frames

TEST(AnimGifFrames, DescriptorsBoundsAndPixelAccess) {
  // A frame of 0 x 0 takes the logical screen.
  CodeWriter c;
  c.Code(4, 3);
  c.Code(5, 3);
  auto l = Load(GifFile(3, 2, 2, Cat({Descriptor(0, 0, 0, 0), c.Data(2)})));
  ASSERT_EQ(l->gif->Count(), 1);
  EXPECT_EQ(l->gif->SubImage(0)->Width(), 3);
  EXPECT_EQ(l->gif->SubImage(0)->Height(), 2);
  EXPECT_TRUE(Has(l->warnings, "Image exceeds Logical Screen size"));

  // A frame read from a file keeps its descriptor beyond the screen.
  const std::vector<uint8_t> pf = PixelFrame();
  auto out = Load(GifFile(1, 1, 2, Cat({Descriptor(5, 6, 1, 1), std::vector<uint8_t>(pf.begin() + 10, pf.end())})));
  EXPECT_EQ(out->gif->Width(), 1);
  EXPECT_EQ(out->gif->SubImage(0)->Left(), 5);

  // Bounds set beyond the screen grow the picture, with the warnings.
  auto gif = OneFrame(2, 2, 2, {0, 1, 1, 0});
  std::vector<std::string> warnings;
  gif->OnGIFWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
  gif->SubImage(0)->ChangeBounds(1, 0, 4, 2);
  EXPECT_EQ(gif->Width(), 5);
  EXPECT_EQ(gif->Height(), 2);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                "Image exceeds Logical Screen size"}));
  TGIFSubImage* f = gif->SubImage(0);
  EXPECT_EQ(MessageOf([&] { f->PixelAt(4, 0); }), "Invalid pixel coordinates");
  EXPECT_EQ(MessageOf([&] { f->ScanLineOf(2); }), "Invalid pixel coordinates");
  EXPECT_EQ(f->PixelAt(3, 1), 0);
  EXPECT_EQ(MessageOf([&] { gif->SetWidth(4); }), "Image width too small for contained frames");
  EXPECT_EQ(gif->Width(), 5);
  int changes = 0;
  gif->OnChange = [&](TObject*) { ++changes; };
  gif->SetWidth(5);
  EXPECT_EQ(changes, 0);
}

TEST(AnimGifFrames, OversizedFramesAreRefusedBeforeAllocation) {
  TGIFImage gif;
  // 10000 x 10000 is above the pixel limit; 65535 + 1 passes the 16-bit screen.
  for (const auto& d : {Descriptor(0, 0, 10000, 10000), Descriptor(65535, 0, 1, 1), Descriptor(0, 65000, 1, 1000)})
    EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, GifFile(1, 1, 2, Cat({d, {2, 0}}))); }),
              "Invalid image dimensions");
  // A 0 x 0 frame on a huge logical screen.
  EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, GifFile(60000, 60000, 2, Cat({Descriptor(0, 0, 0, 0), {2, 0}}))); }),
            "Invalid image dimensions");
  // Large frames from a few bytes: past the sizes taken on the file's word,
  // the first one is refused already, as its data describes almost nothing.
  std::vector<uint8_t> frames;
  for (int i = 0; i < 4; ++i) frames = Cat({frames, Descriptor(0, 0, 8192, 8192), {2, 1, 0x44, 0}});
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
  EXPECT_EQ(MessageOf([&] { pictest::LoadFromBytes(gif, GifFile(8192, 8192, 2, frames)); }),
            "Invalid image dimensions");
  EXPECT_EQ(gif.Count(), 0);
  gif.OnGIFWarning = nullptr;
  // A huge logical screen with a small frame loads, and is rendered only as
  // far as the frame reaches.
  auto l = Load(GifFile(60000, 60000, 2, PixelFrame()));
  ASSERT_EQ(l->gif->Count(), 1);
  ASSERT_NE(l->gif->RenderedBitmap(), nullptr);
  EXPECT_EQ(l->gif->RenderedBitmap()->Width(), 1);
  EXPECT_EQ(l->gif->RenderedBitmap()->Height(), 1);
}

// A 1 x 1 frame of colour 1 at (Left, Top).
std::vector<uint8_t> PixelFrameAt(int Left, int Top) {
  const std::vector<uint8_t> pf = PixelFrame();
  return Cat({Descriptor(Left, Top, 1, 1), std::vector<uint8_t>(pf.begin() + 10, pf.end())});
}

// A comment extension of Bytes bytes of text: a file long enough to back a
// larger screen.
std::vector<uint8_t> LongComment(size_t Bytes) {
  std::vector<uint8_t> b = {'!', 0xFE};
  for (size_t left = Bytes; left > 0;) {
    const size_t n = std::min<size_t>(left, 200);
    b.push_back(uint8_t(n));
    b.insert(b.end(), n, 'c');
    left -= n;
  }
  b.push_back(0);
  return b;
}

TEST(AnimGifPicture, LogicalScreenIsCutToWhatTheFileBacks) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    int W, H;
    int FrameX, FrameY;  // where frame 0's pixel lands on the screen (-1: no frame)
  };
  const Case cases[] = {
      {"34 bytes declaring 65535 x 1024", GifFile(65535, 1024, 2, PixelFrame()), 1, 1, 0, 0},
      {"4000 x 4000: fewer pixels than a frame is trusted with, more than 34 bytes back",
       GifFile(4000, 4000, 2, PixelFrame()), 1, 1, 0, 0},
      {"as far as a frame reaches", GifFile(65535, 1024, 2, PixelFrameAt(40, 30)), 41, 31, 40, 30},
      {"as far as the frames reach, one by one", GifFile(60000, 60000, 2, Cat({PixelFrameAt(2, 0), PixelFrameAt(60, 9)})),
       61, 10, 2, 0},
      {"a frame in the far corner: its own size", GifFile(65535, 1024, 2, PixelFrameAt(65534, 1023)), 1, 1, -1, -1},
      {"no frame at all", GifFile(65535, 1024, 2, {}), 0, 0, -1, -1},
      {"a small screen stays", GifFile(8, 8, 2, PixelFrameAt(1, 1)), 8, 8, 1, 1},
      {"a screen the file's length backs stays", GifFile(1100, 1000, 2, Cat({LongComment(600), PixelFrame()})), 1100,
       1000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_LT(c.File.size(), 1000u);
    auto l = Load(c.File);
    EXPECT_EQ(l->gif->Width(), c.W);
    EXPECT_EQ(l->gif->Height(), c.H);
    // The picture drawn into a bitmap takes the screen as it was cut: the
    // picture memory limit (4 MB here) holds every screen a few bytes made.
    if (c.FrameX >= 0 && c.W * c.H < 1000) {
      vtest::AvailableMemory small(8 << 20);
      TBitmap bmp;
      bmp.Assign(l->gif.get());
      ASSERT_EQ(bmp.Width(), c.W);
      ASSERT_EQ(bmp.Height(), c.H);
      EXPECT_EQ(bmp.Image().PixelBGRA(c.FrameX, c.FrameY) & 0xFFFFFF, 0x0A0A0Au);
    }
    // Saved, the picture keeps the screen it was cut to.
    if (l->gif->Count() > 0) {
      const std::vector<uint8_t> saved = pictest::SaveToBytes(*l->gif);
      EXPECT_EQ(saved[6] | saved[7] << 8, c.W);
      EXPECT_EQ(saved[8] | saved[9] << 8, c.H);
    }
  }
  // A screen the file backs, but past the picture memory limit, is not
  // rendered.
  auto backed = Load(cases[7].File);
  ASSERT_NE(backed->gif->RenderedBitmap(), nullptr);
  backed->gif->FreeRenderedBitmap();
  vtest::AvailableMemory small(8 << 20);
  EXPECT_EQ(MessageOf([&] { backed->gif->RenderedBitmap(); }), "Invalid image dimensions");
}

TEST(AnimGifFrames, WritingLocalTablesInterlaceAndExtensionOnlyFrames) {
  // Interlaced frame with a local table is written plainly; one without
  // keeps its interlace flag.
  std::vector<uint8_t> px = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
  for (bool local : {true, false}) {
    auto gif = OneFrame(4, 3, local ? 0 : 4, px);
    TGIFSubImage* f = gif->SubImage(0);
    if (local)
      for (int i = 0; i < 4; ++i) f->ColorMap()->Add(TColor(RGB(i, 2 * i, 3 * i)));
    f->SetInterlaced(true);
    const std::vector<uint8_t> saved = pictest::SaveToBytes(*gif);
    std::vector<vtest::GifPeerFrame> peer;
    ASSERT_TRUE(vtest::GifPeerDecode(saved, peer));
    EXPECT_EQ(peer[0].indices, px) << local;
    auto back = Load(saved);
    EXPECT_EQ(back->gif->SubImage(0)->IsInterlaced(), !local);
    EXPECT_EQ(Pixels(back->gif->SubImage(0)), px);
  }
  // An extensions-only frame before the trailer stays and is written back.
  const std::vector<uint8_t> comment = {'!', 0xFE, 2, 'h', 'i', 0};
  const std::vector<uint8_t> file = GifFile(1, 1, 2, Cat({PixelFrame(), comment}));
  auto l = Load(file);
  ASSERT_EQ(l->gif->Count(), 2);
  EXPECT_TRUE(l->gif->SubImage(1)->SubImageEmpty());
  const std::vector<uint8_t> saved = pictest::SaveToBytes(*l->gif);
  EXPECT_EQ(std::vector<uint8_t>(saved.end() - 7, saved.end()), Cat({comment, {';'}}));
}

TEST(AnimGifFrames, TrailerAndUnknownBlocks) {
  auto stray = Load(Cat({GifFile(1, 1, 2, PixelFrame(), false), {'x', ';'}}));
  EXPECT_EQ(stray->gif->Count(), 1);
  EXPECT_TRUE(Has(stray->warnings, "Unknown GIF block type"));
  auto none = Load(GifFile(1, 1, 2, PixelFrame(), false));
  EXPECT_EQ(none->gif->Count(), 1);
  EXPECT_TRUE(none->warnings.empty());
  TGIFImage gif;
  TGIFTrailer t(&gif);
  std::vector<std::string> warnings;
  gif.OnGIFWarning = [&](TObject*, int, const std::string& m) { warnings.push_back(m); };
  TMemoryStream m;
  Put(m, {'x'});
  m.SetPosition(0);
  t.LoadFromStream(&m);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid Image trailer"}));
}

// ---------------------------------------------------------------- picture

TEST(AnimGifPicture, RoundTripKeepsFramesMapsAndExtensions) {
  const std::vector<uint8_t> gce = {'!', 0xF9, 4, 0x05, 20, 0, 3, 0};
  CodeWriter c;
  c.Code(4, 3);
  for (int i = 0; i < 6; ++i) c.Code(i % 4, 3 + (i >= 3));
  c.Code(5, 4);
  const std::vector<uint8_t> pf = PixelFrame();
  const std::vector<uint8_t> pfData(pf.begin() + 10, pf.end());
  const std::vector<uint8_t> file =
      GifFile(3, 2, 4, Cat({AppBlock(Id("NETSCAPE2.0"), {3, 1, 0, 0}), gce, Descriptor(0, 0, 3, 2), c.Data(2),
                            gce, Descriptor(1, 1, 1, 1, 0x80), {9, 9, 9, 8, 8, 8}, pfData}));
  auto l = Load(file);
  ASSERT_EQ(l->gif->Count(), 2);
  for (TGIFEncodingKind kind : {gekLZW, gekRLE}) {
    l->gif->Compression = kind;
    const std::vector<uint8_t> saved = pictest::SaveToBytes(*l->gif);
    auto back = Load(saved);
    ASSERT_EQ(back->gif->Count(), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Pixels(back->gif->SubImage(i)), Pixels(l->gif->SubImage(i)));
      EXPECT_EQ(back->gif->SubImage(i)->FrameRect(), l->gif->SubImage(i)->FrameRect());
      EXPECT_EQ(SavedExtensions(back->gif->SubImage(i)), SavedExtensions(l->gif->SubImage(i)));
    }
    EXPECT_EQ(back->gif->SubImage(1)->ColorMap()->Count(), 2);
  }
  // Assigning a picture copies frames and drops the handlers.
  TGIFImage copy;
  int progress = 0;
  l->gif->OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++progress; };
  copy.Assign(l->gif.get());
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_GT(progress, 0);
  EXPECT_FALSE(copy.OnProgress);
  EXPECT_FALSE(copy.OnGIFWarning);
  EXPECT_EQ(copy.Compression, gekLZW);  // the encoder is not copied
  l->gif->Compression = gekLZW;
  EXPECT_EQ(pictest::SaveToBytes(copy), pictest::SaveToBytes(*l->gif));
}

// A stream that takes the first Room bytes and refuses the rest, as a disk
// that fills up does.
class TFullStream : public TMemoryStream {
 public:
  explicit TFullStream(int64_t Room) : room_(Room) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = std::clamp<int64_t>(room_ - Position(), 0, Count);
    return n > 0 ? TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t room_;
};

// A frame of noise: its image data runs over many sub-blocks of either
// encoder.
std::unique_ptr<TGIFImage> NoisyPicture() {
  std::mt19937 rng(7);
  std::vector<uint8_t> px(64 * 48);
  for (uint8_t& p : px) p = uint8_t(rng() % 16);
  return OneFrame(64, 48, 16, px);
}

// A write that fails anywhere, in the middle of a frame's sub-blocks too,
// reaches the caller as the stream's error; nothing ends the process.
TEST(AnimGifPicture, AWriteThatFailsAnywhereReachesTheCaller) {
  auto gif = NoisyPicture();
  for (TGIFEncodingKind kind : {gekLZW, gekRLE}) {
    SCOPED_TRACE(int(kind));
    gif->Compression = kind;
    const int64_t size = int64_t(pictest::SaveToBytes(*gif).size());
    ASSERT_GT(size, 3 * 256);
    // The header, the colour map, the first sub-block, inside later ones, and
    // the block terminator and trailer.
    for (int64_t room : {int64_t(0), int64_t(12), int64_t(100), int64_t(400), size / 2, size - 300, size - 2,
                         size - 1}) {
      SCOPED_TRACE(room);
      TFullStream out(room);
      try {
        gif->SaveToStream(&out);
        ADD_FAILURE() << "a save into a full stream went through";
      } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, SWriteError);
      }
      EXPECT_LE(out.Size(), room);
    }
    // With room for all of it, the same picture saves whole.
    TFullStream enough(size);
    gif->SaveToStream(&enough);
    EXPECT_EQ(enough.Size(), size);
  }
}

// A save to a file that meets the process's file size limit keeps the old
// file, leaves no temporary beside it and says why (the picture classes'
// start-up made the limit a failed write instead of the end of the process).
TEST(AnimGifPicture, ASaveOverTheFileSizeLimitKeepsTheOldFile) {
  const std::string dir = testing::TempDir() + "anim_limit_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "kept.gif";
  std::ofstream(path) << "old";
  auto gif = NoisyPicture();
  std::string message;
  {
    vtest::TFileSizeLimit limit(1000);
    try {
      gif->SaveToFile(path);
    } catch (const EWriteError& e) {
      message = e.Message;
    }
  }
  EXPECT_NE(message.find(SysErrorMessage(EFBIG)), std::string::npos) << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_EQ(pictest::ReadBytes(path), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "a temporary file was left";
  std::filesystem::remove_all(dir);
}

// The same in a process started as from a shell, with SIGXFSZ at its default
// action until the start-up runs.
TEST(AnimGifPicture, ASaveOverTheFileSizeLimitInAFreshProcessFailsCleanly) {
  const vtest::CommandResult r = vtest::RunThisTestProgram("AnimGifPicture.ASaveOverTheFileSizeLimitKeepsTheOldFile");
  const std::string out(r.Stdout.begin(), r.Stdout.end());
  EXPECT_EQ(r.Signal, 0) << "the child process was ended by a signal";
  EXPECT_EQ(r.ExitCode, 0) << out << r.Stderr;
  EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
}

TEST(AnimGifPicture, NoColourTableShowsGreyLevels) {
  CodeWriter c;
  c.Code(4, 3);
  c.Code(0, 3);
  c.Code(3, 3);
  c.Code(5, 3);
  auto l = Load(GifFile(2, 1, 0, Cat({Descriptor(0, 0, 2, 1), c.Data(2)})));
  TBitmap* bmp = l->gif->SubImage(0)->SubImageBitmap();
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Image().PixelBGRA(1, 0) & 0xFFFFFF, 0x030303u);
  ASSERT_NE(l->gif->Palette(), HPALETTE{});
  // It also saves and reads back.
  auto back = Load(pictest::SaveToBytes(*l->gif));
  EXPECT_EQ(Pixels(back->gif->SubImage(0)), (std::vector<uint8_t>{0, 3}));
}

TEST(AnimGifPicture, RegistryGivesThisClassForGifFiles) {
  const std::string dir = testing::TempDir();
  const std::vector<uint8_t> file = GifFile(1, 1, 2, PixelFrame());
  for (const char* name : {"anim_reg.gif", "anim_reg.GIF"}) {
    const std::string path = dir + name;
    {
      TFileStream f(path, fmCreate);
      f.WriteBuffer(file.data(), int64_t(file.size()));
    }
    TPicture pic;
    pic.LoadFromFile(path);
    EXPECT_NE(dynamic_cast<TGIFImage*>(pic.Graphic()), nullptr) << name;
  }
}

TEST(AnimGifPicture, ClipboardRoundTripAndVxGifBlocks) {
  auto gif = OneFrame(3, 1, 4, {0, 1, 3});
  Clipboard()->Assign(gif.get());
  EXPECT_TRUE(Clipboard()->HasFormat(GIFClipboardFormat));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB) || Clipboard()->HasFormat(CF_BITMAP));
  Clipboard()->Open();
  TGIFImage pasted;
  std::vector<uint8_t> none;
  pasted.LoadFromClipboardFormat(GIFClipboardFormat, none, HPALETTE{});
  Clipboard()->Close();
  ASSERT_EQ(pasted.Count(), 1);
  EXPECT_EQ(Pixels(pasted.SubImage(0)), (std::vector<uint8_t>{0, 1, 3}));

  // The other GIF class's block: a 4-byte length in front of the file.
  VxGIF::TGIFImage vx;
  pictest::LoadFromBytes(vx, GifFile(1, 1, 2, PixelFrame()));
  Clipboard()->Assign(&vx);
  Clipboard()->Open();
  TGIFImage fromVx;
  fromVx.LoadFromClipboardFormat(GIFClipboardFormat, none, HPALETTE{});
  Clipboard()->Close();
  ASSERT_EQ(fromVx.Count(), 1);
  EXPECT_EQ(Pixels(fromVx.SubImage(0)), (std::vector<uint8_t>{1}));

  // With the clipboard closed the block is refused.
  TClipboardFormat format = 0;
  HPALETTE palette{};
  std::vector<uint8_t> bitmap;
  EXPECT_EQ(MessageOf([&] { gif->SaveToClipboardFormat(format, bitmap, palette); }),
            "Failed to store GIF on clipboard");
  if (palette) DeleteObject(palette);

  TGIFImage other;
  EXPECT_EQ(MessageOf([&] { other.LoadFromClipboardFormat(CF_TEXT, none, HPALETTE{}); }),
            "Unsupported clipboard format");
}

class AnimGifTile : public headless::FormTest {};

TEST_F(AnimGifTile, ThumbnailTileShowsTheFirstFrameStill) {
  // Two frames: index 1 (white) everywhere, then index 0 (black).
  auto gif = OneFrame(4, 4, 0, std::vector<uint8_t>(16, 1));
  gif->GlobalColorMap()->Add(clBlack);
  gif->GlobalColorMap()->Add(clWhite);
  auto* second = new TGIFSubImage(gif.get());
  second->ChangeBounds(0, 0, 4, 4);
  gif->AddSubImage(second);
  const std::string path = testing::TempDir() + "anim_tile.gif";
  gif->SaveToFile(path);

  auto* tile = new Tthumbnail(Form);
  tile->SetParent(Form);
  tile->SetBounds(10, 10, 120, 120);
  tile->SetFilename(path);
  auto* shown = dynamic_cast<TGIFImage*>(tile->Image()->Picture()->Graphic());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->DrawOptions() & GIFDrawBit(gdoAnimate), 0);
  TBitmap target;
  target.SetPixelFormat(pf32bit);
  target.SetSize(4, 4);
  shown->Draw(target.Canvas(), TRect{0, 0, 4, 4});
  EXPECT_EQ(target.Canvas()->Pixels(2, 2), clWhite);
  // No painter plays the tile's picture.
  EXPECT_EQ(shown->DrawPainter(), nullptr);
  EXPECT_EQ(shown->Painters()->LockList()->Count(), 0);
  shown->Painters()->UnlockList();
}

}  // namespace anim_gif_test
