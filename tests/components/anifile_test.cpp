// Animated cursors and icon lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "components/AniFile.h"
#include "components/IcoList.h"
#include "pictures/VxGIF.h"
#include "platform/winapi/Windows.h"

namespace anifile_test {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A 32-bit icon (type 1) or cursor (type 2) file of w x h with hot spot (hx,
// hy), every pixel of the colour argb except a transparent top-left one when
// holed.
Bytes IconFile(uint16_t type, int w, int h, uint16_t hx = 0, uint16_t hy = 0, uint32_t argb = 0xFF2040C0u,
               bool holed = false) {
  Bytes b;
  Put16(b, 0);
  Put16(b, type);
  Put16(b, 1);
  const uint32_t maskRow = ((uint32_t(w) + 31) / 32) * 4;
  const uint32_t size = 40 + uint32_t(w * h * 4) + maskRow * uint32_t(h);
  b.push_back(uint8_t(w));
  b.push_back(uint8_t(h));
  b.push_back(0);
  b.push_back(0);
  Put16(b, type == 1 ? 1 : hx);
  Put16(b, type == 1 ? 32 : hy);
  Put32(b, size);
  Put32(b, 22);
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(2 * h));
  Put16(b, 1);
  Put16(b, 32);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  // Rows bottom-up: the top-left pixel is the first of the last row.
  for (int i = 0; i < w * h; ++i) Put32(b, holed && i == w * (h - 1) ? 0u : argb);
  b.insert(b.end(), size_t(maskRow) * size_t(h), 0);
  return b;
}

Bytes Chunk(const char* id, const Bytes& data) {
  Bytes b(id, id + 4);
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

Bytes List(const char* type, const std::vector<Bytes>& subs) {
  Bytes d(type, type + 4);
  for (const Bytes& s : subs) d.insert(d.end(), s.begin(), s.end());
  return Chunk("LIST", d);
}

Bytes Anih(uint32_t frames, uint32_t steps, uint32_t rate, uint32_t flags = 1) {
  Bytes d;
  for (uint32_t v : {36u, frames, steps, 0u, 0u, 0u, 0u, rate, flags}) Put32(d, v);
  return Chunk("anih", d);
}

Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body = {'A', 'C', 'O', 'N'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("RIFF", body);
}

void Load(TAnimatedCursorImage& ani, const Bytes& file) {
  TMemoryStream m;
  m.WriteBuffer(file.data(), int64_t(file.size()));
  m.SetPosition(0);
  ani.LoadFromStream(&m);
}

}  // namespace anifile_test

using namespace anifile_test;

TEST(AniFile, FramesIconsRatesAndTitles) {
  Bytes rate;
  Put32(rate, 10);
  const std::string longTitle(300, 'T');
  Bytes file = Riff({Anih(2, 2, 6), Chunk("rate", rate),
                     List("INFO", {Chunk("INAM", Bytes(longTitle.begin(), longTitle.end())), Chunk("IART", {'m', 'e', 0})}),
                     List("fram", {Chunk("icon", IconFile(2, 4, 6, 3, 1)), Chunk("icon", IconFile(1, 8, 4)),
                                   Chunk("icon", IconFile(1, 2, 2))})});
  TAnimatedCursorImage ani;
  Load(ani, file);
  ASSERT_EQ(ani.GetFrameCount(), 3);
  EXPECT_EQ(ani.Header().Steps, 3u);
  EXPECT_EQ(ani.GetFrame(0)->Rate, 10);  // one rate chunk sets frame 0 only
  EXPECT_EQ(ani.GetFrame(1)->Rate, 6);
  EXPECT_EQ(ani.GetFrame(2)->Seq, -1);  // the icon past the header's count
  EXPECT_EQ(ani.GetFrame(2)->Rate, 6);
  EXPECT_FALSE(ani.GetFrame(0)->IsIcon);  // a cursor keeps its directory hot spot
  EXPECT_EQ(ani.GetFrame(0)->HotSpotX, 3);
  EXPECT_EQ(ani.GetFrame(0)->HotSpotY, 1);
  EXPECT_TRUE(ani.GetFrame(1)->IsIcon);  // an icon's hot spot is its centre
  EXPECT_EQ(ani.GetFrame(1)->HotSpotX, 4);
  EXPECT_EQ(ani.GetFrame(1)->HotSpotY, 2);
  EXPECT_EQ(ani.GetFrameIcon(1)->Width(), 8);
  EXPECT_EQ(ani.Title(), std::string(255, 'T'));
  EXPECT_EQ(ani.Creator(), "me");

  // A GIF made from the cursor: one frame per cursor frame, rates in 1/60 s.
  VxGIF::TGIFImage gif;
  gif.Assign(&ani);
  ASSERT_EQ(gif.FrameCount(), 3);
  EXPECT_EQ(gif.Frames(0)->Delay, 166);
  EXPECT_EQ(gif.Frames(1)->Delay, 100);
  EXPECT_EQ(gif.BackgroundColor, clWindow);
}

TEST(AniFile, FramesWithoutIconsGoAndBrokenFilesRaise) {
  Bytes seq;
  Put32(seq, 5);  // frame 0 shows icon 5, which never comes; icon 0 then gets a frame of its own
  TAnimatedCursorImage ani;
  Load(ani, Riff({Anih(2, 2, 6), Chunk("seq ", seq), List("fram", {Chunk("icon", IconFile(1, 4, 4)), Chunk("icon", IconFile(1, 4, 4))})}));
  ASSERT_EQ(ani.GetFrameCount(), 2);
  EXPECT_EQ(ani.Header().Steps, 2u);
  EXPECT_EQ(ani.GetFrame(0)->Seq, 1);
  EXPECT_EQ(ani.GetFrame(1)->Seq, -1);

  // An oversized title is not read; parsing goes on.
  Bytes info = List("INFO", {Chunk("INAM", Bytes(4, 'x'))});
  info[4] = 8;  // the list now ends inside its title
  TAnimatedCursorImage titled;
  EXPECT_THROW(Load(titled, Riff({Anih(1, 1, 6), info})), EReadError);

  // Not RIFF/ACON: the previous content stays.
  Bytes notRiff = Riff({Anih(1, 1, 6)});
  notRiff[8] = 'X';
  EXPECT_THROW(Load(ani, notRiff), EReadError);
  EXPECT_EQ(ani.GetFrameCount(), 2);
  EXPECT_THROW(Load(ani, Riff({Anih(1, 1, 6, 0)})), EReadError);  // frames not stored as icons
  EXPECT_THROW(Load(ani, Riff({Anih(1, 1, 6)})), EReadError);     // no icon at all
  // A header claiming four billion frames, and a chunk larger than the file.
  EXPECT_THROW(Load(ani, Riff({Anih(0xFFFFFFFFu, 1, 6)})), EReadError);
  Bytes big = Riff({Anih(1, 1, 6), List("fram", {Chunk("icon", IconFile(1, 4, 4))})});
  big[big.size() - IconFile(1, 4, 4).size() - 2] = 0x7F;
  EXPECT_THROW(Load(ani, big), EReadError);
}

TEST(IconList, StreamFormChangesAndCopies) {
  TIconList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  // Two null entries read and written again unchanged.
  Bytes two;
  Put32(two, 2);
  Put32(two, 0);
  Put32(two, 0);
  TMemoryStream in;
  in.WriteBuffer(two.data(), int64_t(two.size()));
  in.SetPosition(0);
  list.LoadFromStream(&in);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.Get(0), nullptr);
  TMemoryStream out;
  list.SaveToStream(&out);
  ASSERT_EQ(out.Size(), int64_t(two.size()));
  EXPECT_EQ(std::memcmp(out.Memory(), two.data(), two.size()), 0);

  // An icon added, changed through the list, written and read back.
  TIcon icon;
  Bytes ico = IconFile(1, 4, 4);
  TMemoryStream is;
  is.WriteBuffer(ico.data(), int64_t(ico.size()));
  is.SetPosition(0);
  icon.LoadFromStream(&is);
  changes = 0;
  list.BeginUpdate();
  list.Add(&icon);
  list.Exchange(0, 2);
  EXPECT_EQ(changes, 0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.Get(0)->Width(), 4);
  TMemoryStream saved;
  list.SaveToStream(&saved);
  saved.SetPosition(0);
  TIconList copy;
  copy.LoadFromStream(&saved);
  ASSERT_EQ(copy.GetCount(), 3);
  EXPECT_EQ(copy.Get(0)->Width(), 4);
  EXPECT_THROW(copy.Get(3), EListError);
  // A stream announcing more entries than it holds.
  Bytes lying;
  Put32(lying, 1000000);
  TMemoryStream ls;
  ls.WriteBuffer(lying.data(), int64_t(lying.size()));
  ls.SetPosition(0);
  EXPECT_THROW(copy.LoadFromStream(&ls), EReadError);
}

TEST(IconList, IconsFromResources) {
  const Bytes ico = IconFile(1, 6, 6);
  RegisterResource(RT_ICON, "ICOLIST_TEST", ico.data(), ico.size());
  TIconList list;
  EXPECT_EQ(list.AddResource(nullptr, "icolist_test"), 0);
  list.InsertResource(0, nullptr, "ICOLIST_TEST");
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.Get(0)->Width(), 6);
  EXPECT_THROW(list.AddResource(nullptr, "NO_SUCH_ICON"), EInvalidOperation);
}

namespace anifile_test {

// Two 4 x 3 frames: frame 0 blue-ish with a transparent top-left pixel,
// frame 1 orange.
constexpr uint32_t kFrame0 = 0xFF2040C0u, kFrame1 = 0xFFE08010u;

void LoadTwoFrames(TAnimatedCursorImage& ani) {
  Load(ani, Riff({Anih(2, 2, 6), List("fram", {Chunk("icon", IconFile(1, 4, 3, 0, 0, kFrame0, true)),
                                               Chunk("icon", IconFile(1, 4, 3, 0, 0, kFrame1))})}));
}

TColor Rgb(uint32_t argb) { return TColor(RGB(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb))); }

}  // namespace anifile_test

TEST(AniFile, FramesDrawnAsAStripAcrossOrDown) {
  TAnimatedCursorImage ani;
  LoadTwoFrames(ani);
  ASSERT_EQ(ani.GetFrameCount(), 2);
  struct Case {
    bool vertical;
    int w, h;
    TPoint frame1;  // top-left of frame 1
  };
  for (const Case& c : {Case{false, 8, 3, TPoint(4, 0)}, Case{true, 4, 6, TPoint(0, 3)}}) {
    SCOPED_TRACE(c.vertical ? "down" : "across");
    TBitmap bmp;
    ani.DrawFramesToBitmap(&bmp, clYellow, false, c.vertical);
    ASSERT_EQ(bmp.Width(), c.w);
    ASSERT_EQ(bmp.Height(), c.h);
    TCanvas* cv = bmp.Canvas();
    EXPECT_EQ(cv->Pixels(0, 0), clYellow);  // the back colour through the hole
    EXPECT_EQ(cv->Pixels(1, 0), Rgb(kFrame0));
    EXPECT_EQ(cv->Pixels(3, 2), Rgb(kFrame0));
    EXPECT_EQ(cv->Pixels(c.frame1.X, c.frame1.Y), Rgb(kFrame1));
    EXPECT_EQ(cv->Pixels(c.w - 1, c.h - 1), Rgb(kFrame1));
  }
}

TEST(AniFile, AssignToIconBitmapAndIconList) {
  TAnimatedCursorImage ani;
  LoadTwoFrames(ani);
  {  // A bitmap: the strip across on its brush colour, reduced to 4 bits
     // (each colour becomes the nearest of the 16 standard ones).
    TBitmap bmp;
    bmp.Canvas()->Brush()->SetColor(clLime);
    bmp.Assign(&ani);
    ASSERT_EQ(bmp.Width(), 8);
    ASSERT_EQ(bmp.Height(), 3);
    EXPECT_EQ(bmp.PixelFormat(), pf4bit);
    EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), clLime);
    EXPECT_EQ(bmp.Canvas()->Pixels(3, 2), clBlue);
    EXPECT_EQ(bmp.Canvas()->Pixels(4, 0), clOlive);
    EXPECT_EQ(bmp.Canvas()->Pixels(7, 2), clOlive);
  }
  {  // An icon: frame 0's.
    TIcon icon;
    icon.Assign(&ani);
    ASSERT_EQ(icon.Width(), 4);
    EXPECT_EQ(icon.Pixels()[5], kFrame0);
    EXPECT_NE(icon.Pixels(), ani.GetFrameIcon(1)->Pixels());
  }
  {  // An icon list: a copy of every frame's icon, in frame order.
    TIconList list;
    list.Add(nullptr);
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    list.Assign(&ani);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(changes, 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_NE(list.Get(i), nullptr);
      EXPECT_NE(list.Get(i), ani.GetFrameIcon(i));
      EXPECT_EQ(list.Get(i)->Pixels(), ani.GetFrameIcon(i)->Pixels()) << i;
    }
  }
  {  // Without frames the bitmap and the icon are emptied.
    TAnimatedCursorImage empty;
    TBitmap bmp;
    bmp.SetSize(3, 3);
    bmp.Assign(&empty);
    EXPECT_TRUE(bmp.Empty());
    TIcon icon;
    icon.Assign(ani.GetFrameIcon(0));
    icon.Assign(&empty);
    EXPECT_TRUE(icon.Empty());
  }
}
