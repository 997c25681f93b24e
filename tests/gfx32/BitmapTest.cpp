// TBitmap32 storage: size and notifications, pixels, streams, files, the
// "Data" form and the framework's pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "gfx32/Gfx32.h"

namespace bitmaptest_cpp {

// Counts the two notifications separately, so a test can tell a resize from a change. The handlers
// capture the address of this object, so the counts rise in the object Attach was called on and
// not in a copy. Attach takes over both handler slots of the bitmap, and tests usually call it
// after their setup so that earlier signals are not counted.
struct Events {
  int change = 0, resize = 0;
  void Attach(TBitmap32& b) {
    b.OnChange = [this](TObject*) { ++change; };
    b.OnResize = [this](TObject*) { ++resize; };
  }
};

// A bitmap filled with distinct, partly transparent pixels.
void FillPattern(TBitmap32& b) {
  // The last argument is ((x + 3y) * 31) & 255, so (0, 0) gets 0, (1, 0) gets 31 and (2, 1) gets
  // 155. Varying it per pixel lets a comparison notice a lost or forced alpha as well as swapped
  // rows or columns.
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      b.SetPixel(x, y, MakeColor32(x * 40 + 3, y * 50 + 7, (x * 13 + y * 29) & 255, (x + y * 3) * 31 & 255));
}

// Copies the whole stream from its first byte, whatever the current position is, so it can be
// called straight after a write without rewinding.
std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// One bitmap is carried through the whole test, so each expected count builds on the steps before
// it. Inserting a call that signals shifts the absolute counts checked further down.
TEST(Bitmap32, SizeAndNotifications) {
  TBitmap32 b;
  Events ev;
  ev.Attach(b);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.DrawMode(), dmOpaque);
  EXPECT_EQ(b.MasterAlpha(), 255u);
  EXPECT_EQ(b.StretchFilter(), sfNearest);
  EXPECT_EQ(b.PenColor, 0xFFFFFFFFu);
  EXPECT_EQ(b.StippleStep, 1.0f);

  // A negative side is stored as 0 while the other side is kept, giving 0 x 10. That differs from
  // the initial size, so SetSize returns true and both events fire, although one zero side already
  // means no pixels and no device context.
  EXPECT_TRUE(b.SetSize(-5, 10));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 10);
  EXPECT_TRUE(b.Empty());
  EXPECT_FALSE(b.DC());
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(ev.change, 1);
  EXPECT_EQ(ev.resize, 1);
  EXPECT_FALSE(b.SetSize(0, 10));  // the same size: nothing fires
  EXPECT_EQ(ev.change, 1);

  b.ClearWith(0xFF123456);  // empty: no OnChange
  EXPECT_EQ(ev.change, 1);

  EXPECT_TRUE(b.SetSize(3, 2));
  EXPECT_FALSE(b.Empty());
  EXPECT_TRUE(b.DC());
  EXPECT_TRUE(b.BitmapHandle());
  // A negative height marks a top-down bitmap: row 0 comes first in memory, which the pointer
  // arithmetic on Bits() relies on.
  EXPECT_EQ(b.BitmapInfo().bmiHeader.biHeight, -2);
  EXPECT_EQ(b.BitmapInfo().bmiHeader.biBitCount, 32);
  // ClearWith stores the alpha it is given, ResetAlpha then replaces just the alpha with 255, and
  // Clear without a colour gives opaque black.
  b.ClearWith(0x80123456);
  EXPECT_EQ(b.GetPixel(2, 1), 0x80123456u);
  b.ResetAlpha();
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF123456u);
  b.Clear();
  EXPECT_EQ(b.GetPixel(1, 1), 0xFF000000u);

  // Inside an update bracket SetSize still reports the resize, not the change.
  const int changes = ev.change, resizes = ev.resize;
  // EndUpdate does not make up for the change signals held back inside the bracket: neither the
  // new size nor the new master alpha shows in the change count afterwards.
  b.BeginUpdate();
  b.SetSize(4, 4);
  b.SetMasterAlpha(100);
  b.EndUpdate();
  EXPECT_EQ(ev.change, changes);
  EXPECT_EQ(ev.resize, resizes + 1);
  EXPECT_THROW(b.EndUpdate(), EAssertionFailed);
  // A second unpaired call, made to read the message. It has to fail just like the first one.
  try {
    b.EndUpdate();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message, "Unpaired TThreadPersistent.EndUpdate");
  }
  // The refused calls must leave the count at 0 and not below it, or a later BeginUpdate would not
  // open a bracket.
  EXPECT_EQ(b.UpdateCount(), 0);

  // Setters fire only on a change; OuterColor never does.
  const int before = ev.change;
  // The two expected signals come from dmBlend and from the first sfLinear. The mode is already
  // dmOpaque here, and the second sfLinear changes nothing.
  b.SetDrawMode(dmOpaque);
  b.SetDrawMode(dmBlend);
  b.SetStretchFilter(sfLinear);
  b.SetStretchFilter(sfLinear);
  b.OuterColor = 0x11111111;
  EXPECT_EQ(ev.change, before + 2);

  b.Lock();
  EXPECT_EQ(b.LockCount(), 1);
  b.Unlock();
  EXPECT_EQ(b.LockCount(), 0);
}

TEST(Bitmap32, LockKeepsOtherThreadsOut) {
  TBitmap32 b;
  b.SetSize(1, 1);
  b.Lock();
  b.Lock();  // the owning thread may enter again
  std::atomic<bool> entered{false};
  std::thread other([&] {
    b.Lock();
    entered = true;
    b.Unlock();
  });
  // Gives the other thread time to reach Lock. If it starts late, entered is still false, so a
  // slow machine cannot make the check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered);
  // Two Lock calls need two Unlock calls. The other thread gets in only after the second, and join
  // would wait forever if one were left out.
  b.Unlock();
  b.Unlock();
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(b.LockCount(), 0);
}

TEST(Bitmap32, FreeingFiresResizeOnly) {
  Events ev;
  {
    // The bitmap lives in an inner block so that its destructor runs while ev still exists and can
    // be read afterwards. Attaching after SetSize keeps the signals of that call out of the
    // counts.
    TBitmap32 b;
    b.SetSize(2, 2);
    ev.Attach(b);
  }
  EXPECT_EQ(ev.resize, 1);
  EXPECT_EQ(ev.change, 0);
}

TEST(Bitmap32, ClippedPixels) {
  TBitmap32 b;
  b.SetSize(2, 2);
  b.ClearWith(0xFF000000);
  b.OuterColor = 0x12345678;
  EXPECT_EQ(b.GetPixelClipped(-1, 0), 0x12345678u);
  EXPECT_EQ(b.GetPixelClipped(0, 2), 0x12345678u);
  EXPECT_EQ(b.GetPixelClipped(1, 1), 0xFF000000u);
  // Writes outside the bitmap are dropped. Without the clipping, x = 2 in row 0 would be index 2,
  // which is the first pixel of row 1.
  b.SetPixelClipped(2, 0, 0xFFFFFFFF);
  b.SetPixelClipped(0, -1, 0xFFFFFFFF);
  b.SetPixelClipped(1, 0, 0xFFFFFFFF);
  EXPECT_EQ(b.GetPixel(1, 0), 0xFFFFFFFFu);
  // Rows follow each other without padding, so with a width of 2, row 1 starts at index 2 and
  // pixel (1, 1) is at 1 * 2 + 1 = 3.
  EXPECT_EQ(b.GetScanLine(1), b.Bits() + 2);
  EXPECT_EQ(b.GetPixelPtr(1, 1), b.Bits() + 3);
  TBitmap32 empty;
  empty.OuterColor = 7;
  EXPECT_EQ(empty.GetPixelClipped(0, 0), 7u);
}

TEST(Bitmap32, DrawToDeviceContext) {
  TBitmap32 b, c;
  b.SetSize(2, 2);
  FillPattern(b);
  c.SetSize(4, 3);
  c.ClearWith(0xFF000000);
  b.DrawToDC(c.DC(), 1, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // The 2 x 2 picture placed at (1, 1) covers columns 1 and 2 and rows 1 and 2. Row 2 is the
      // last row of the target, so y needs no upper bound.
      const bool inside = x >= 1 && x < 3 && y >= 1;
      // Only the colour is compared; the top byte is masked off on both sides.
      EXPECT_EQ(c.GetPixel(x, y) & 0xFFFFFF, inside ? b.GetPixel(x - 1, y - 1) & 0xFFFFFF : 0u) << x << "," << y;
    }
  TBitmap32 empty;
  empty.DrawToDC(c.DC(), 0, 0);  // nothing to draw
  EXPECT_EQ(c.GetPixel(0, 0), 0xFF000000u);
}

// Swapping pixel storage: sizes, pixels and device contexts change sides,
// the draw settings, fonts and handlers stay, and both sides signal.
TEST(Bitmap32, SwapPixelsMovesStorageNotSettings) {
  TBitmap32 a, b;
  a.SetSize(30, 16);
  FillPattern(a);
  b.SetSize(40, 20);
  b.ClearWith(0xFF102030);
  a.SetMasterAlpha(90);
  a.SetDrawMode(dmBlend);
  a.Font()->SetColor(clRed);
  b.SetStretchFilter(sfLinear);
  b.OuterColor = 0x11223344;
  // a has selected its font into its device context by drawing text.
  a.TextOutAt(0, 0, "x");
  // A copy of the pixels taken after the text was drawn, since the text has altered the pattern.
  // The block is compared with it once it belongs to b.
  TBitmap32 was;
  was.Assign(&a);
  const TColor32* aBits = a.Bits();
  const HDC aDC = a.DC();
  Events ea, eb;
  ea.Attach(a);
  eb.Attach(b);
  a.SwapPixels(b);
  ASSERT_EQ(a.Width(), 40);
  ASSERT_EQ(a.Height(), 20);
  ASSERT_EQ(b.Width(), 30);
  ASSERT_EQ(b.Height(), 16);
  EXPECT_EQ(b.Bits(), aBits);
  EXPECT_EQ(b.DC(), aDC);
  EXPECT_EQ(b.BitmapInfo().bmiHeader.biWidth, 30);
  EXPECT_EQ(a.BitmapInfo().bmiHeader.biHeight, -20);
  EXPECT_TRUE(b.HasSameImage(&was));
  for (int32_t i = 0; i < 40 * 20; ++i) ASSERT_EQ(a.Bits()[i], 0xFF102030u) << i;
  EXPECT_EQ(a.MasterAlpha(), 90u);
  EXPECT_EQ(a.DrawMode(), dmBlend);
  EXPECT_EQ(b.MasterAlpha(), 255u);
  EXPECT_EQ(b.StretchFilter(), sfLinear);
  EXPECT_EQ(b.OuterColor, 0x11223344u);
  // The outer colour of a is still the default 0; b's 0x11223344 did not travel with the pixels.
  EXPECT_EQ(a.GetPixelClipped(-1, 0), 0u);
  EXPECT_EQ(ea.change, 1);
  EXPECT_EQ(ea.resize, 1);
  EXPECT_EQ(eb.change, 1);
  EXPECT_EQ(eb.resize, 1);
  // Same sizes: no resize signal.
  TBitmap32 c;
  // The same 40 x 20 that a holds since the first swap, so this swap changes the pixels of both
  // sides but the size of neither.
  c.SetSize(40, 20);
  Events ec;
  ec.Attach(c);
  a.SwapPixels(c);
  EXPECT_EQ(ec.change, 1);
  EXPECT_EQ(ec.resize, 0);
  EXPECT_EQ(ea.resize, 1);
  // Each side draws text with its own font into the context it now holds.
  c.ClearWith(0xFFFFFFFF);
  c.TextOutAt(0, 0, "W");
  a.ClearWith(0xFFFFFFFF);
  a.TextOutAt(0, 0, "W");
  // cInked gives the check on cRed its meaning: if c drew nothing at all, the absence of red would
  // prove nothing.
  bool aRed = false, cInked = false, cRed = false;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      aRed = aRed || (a.GetPixel(x, y) & 0xFFFFFF) == 0xFF0000;
      cInked = cInked || (c.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      cRed = cRed || (c.GetPixel(x, y) & 0xFFFFFF) == 0xFF0000;
    }
  EXPECT_TRUE(aRed) << "a draws in its own red font";
  EXPECT_TRUE(cInked);
  EXPECT_FALSE(cRed) << "c draws in its own font, not a's";
  a.SwapPixels(a);  // nothing
  EXPECT_EQ(a.Width(), 40);
}

TEST(Bitmap32, DataFormExactBytes) {
  TBitmap32 b;
  b.SetSize(2, 1);
  b.SetPixel(0, 0, 0x11223344);
  b.SetPixel(1, 0, 0xAABBCCDD);
  TMemoryStream s;
  b.WriteData(&s);
  // Width and height as four little-endian bytes each, then the pixels row by row, lowest byte
  // first: 8 + 2 * 4 = 16 bytes.
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA}));

  TBitmap32 c;
  Events ev;
  ev.Attach(c);
  s.SetPosition(0);
  c.ReadData(&s);
  EXPECT_EQ(c.Width(), 2);
  EXPECT_EQ(c.Height(), 1);
  EXPECT_EQ(c.GetPixel(0, 0), 0x11223344u);
  EXPECT_EQ(c.GetPixel(1, 0), 0xAABBCCDDu);
  EXPECT_GE(ev.change, 1);
  EXPECT_TRUE(c.HasSameImage(&b));

  // A stored width of 0 reads exactly the 8 bytes of the size.
  TMemoryStream z;
  // The four trailing 9s are there to be left alone: a reader that took a pixel anyway would end
  // at position 12 instead of 8.
  const uint8_t zero[12] = {0, 0, 0, 0, 5, 0, 0, 0, 9, 9, 9, 9};
  z.WriteBuffer(zero, 12);
  z.SetPosition(0);
  c.ReadData(&z);
  EXPECT_EQ(z.Position(), 8);
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(c.Height(), 5);
}

TEST(Bitmap32, DataFormWithSizeBeyondItsPixelsIsRefused) {
  struct Case {
    uint32_t w, h;
    size_t pixelBytes;
  };
  // The first case needs 16 pixel bytes and has 12. In the second, width * height * 4 wraps to 4
  // in 32 bits, which would seem to fit the 16 bytes present, so the size check must not overflow.
  // The third claims 40 GB and brings no pixels.
  for (const Case& k : {Case{2, 2, 12}, Case{0x7FFFFFFF, 0x7FFFFFFF, 16}, Case{100000, 100000, 0}}) {
    TMemoryStream s;
    uint8_t head[8];
    PutU32LE(head, k.w);
    PutU32LE(head + 4, k.h);
    s.WriteBuffer(head, 8);
    std::vector<uint8_t> px(k.pixelBytes, 0x5A);
    if (!px.empty()) s.WriteBuffer(px.data(), static_cast<int64_t>(px.size()));
    s.SetPosition(0);
    TBitmap32 b;
    // A real size beforehand makes it visible that the failed read left the bitmap as it was. The
    // handler is attached afterwards, so the one expected change comes from ReadData.
    b.SetSize(3, 3);
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    EXPECT_THROW(b.ReadData(&s), EReadError) << k.w << " x " << k.h;
    EXPECT_EQ(changes, 1);  // Changed still fires after the failure
    EXPECT_EQ(b.Width(), 3);  // nothing was allocated for the bogus size
  }
}

TEST(Bitmap32, StreamAndFileRoundTripsKeepAlpha) {
  TBitmap32 b;
  b.SetSize(5, 3);
  FillPattern(b);
  TMemoryStream s;
  b.SaveToStream(&s);
  // 54 bytes are the 14-byte file header and the 40-byte info header; the bit count sits at offset
  // 14 + 14 = 28.
  ASSERT_GT(s.Size(), 54);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(p[0], 'B');
  EXPECT_EQ(p[1], 'M');
  EXPECT_EQ(GetU16LE(p + 28), 32);  // 32 bits per pixel
  s.SetPosition(0);
  TBitmap32 c;
  c.LoadFromStream(&s);
  // The size must hold before memcmp, which reads 60 bytes from both blocks.
  ASSERT_EQ(c.Width(), 5);
  ASSERT_EQ(c.Height(), 3);
  EXPECT_EQ(0, std::memcmp(b.Bits(), c.Bits(), 5 * 3 * 4));

  // The process id in the name keeps test runs going on at the same time from overwriting each
  // other's file.
  const std::string path = (std::filesystem::temp_directory_path() / ("gfx32_roundtrip_test_" + std::to_string(::getpid()) + ".png")).string();
  b.SaveToFile(path);  // always BMP, whatever the extension says
  TMemoryStream f;
  f.LoadFromFile(path);
  EXPECT_EQ(Bytes(f), Bytes(s));
  std::filesystem::remove(path);
  const std::string bmpPath = (std::filesystem::temp_directory_path() / ("gfx32_roundtrip_test_" + std::to_string(::getpid()) + ".bmp")).string();
  b.SaveToFile(bmpPath);
  TBitmap32 d;
  d.LoadFromFile(bmpPath);
  std::filesystem::remove(bmpPath);
  ASSERT_EQ(d.Width(), 5);
  EXPECT_EQ(0, std::memcmp(b.Bits(), d.Bits(), 5 * 3 * 4));
}

// The BMP a picture writes is, byte for byte, the one the framework's
// 32-bit bitmap holding the same rows writes: headers, bottom row first,
// alpha bytes kept. An empty picture writes nothing.
TEST(Bitmap32, StreamIsTheFrameworkBitmapsFile) {
  for (const auto& [w, h] : {std::pair{5, 3}, std::pair{1, 4}, std::pair{7, 1}}) {
    TBitmap32 b;
    b.SetSize(w, h);
    FillPattern(b);
    TBitmap framework;
    b.AssignTo(&framework);
    TMemoryStream want, got;
    framework.SaveToStream(&want);
    b.SaveToStream(&got);
    // Rows of 32-bit pixels are whole multiples of four bytes, so no padding is added: 5 x 3 gives
    // 54 + 60 = 114.
    ASSERT_EQ(want.Size(), 54 + w * h * 4);
    EXPECT_EQ(Bytes(got), Bytes(want)) << w << " x " << h;
  }
  TBitmap32 empty;
  TMemoryStream none;
  empty.SaveToStream(&none);
  EXPECT_EQ(none.Size(), 0);
}

TEST(Bitmap32, FrameworkBitmapsAndPictures) {
  // 24-bit: alpha becomes 255.
  TBitmap bmp24;
  bmp24.SetPixelFormat(pf24bit);
  bmp24.SetSize(3, 2);
  for (int y = 0; y < 2; ++y) {
    auto* row = static_cast<uint8_t*>(bmp24.ScanLine(y));
    for (int x = 0; x < 3; ++x) {
      // The bytes of a 24-bit pixel are blue, green, red. Pixel (2, 1) is 12, 21, 30, or 0C, 15,
      // 1E in hex, which reads back as 0xFF1E150C.
      row[x * 3] = static_cast<uint8_t>(10 + x);
      row[x * 3 + 1] = static_cast<uint8_t>(20 + y);
      row[x * 3 + 2] = 30;
    }
  }
  TBitmap32 b;
  b.Assign(&bmp24);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.GetPixel(2, 1), 0xFF1E150Cu);
  EXPECT_EQ(b.GetPixel(0, 0), 0xFF1E140Au);

  // 32-bit: alpha kept.
  TBitmap bmp32;
  bmp32.SetPixelFormat(pf32bit);
  bmp32.SetSize(2, 2);
  for (int y = 0; y < 2; ++y) {
    auto* row = static_cast<uint32_t*>(bmp32.ScanLine(y));
    row[0] = 0x10203040u + y;
    // An alpha of 0 must survive as well; it is not taken as a sign that the bitmap has no alpha.
    row[1] = 0x00A0B0C0u + y;
  }
  b.Assign(&bmp32);
  EXPECT_EQ(b.GetPixel(0, 0), 0x10203040u);
  EXPECT_EQ(b.GetPixel(1, 1), 0x00A0B0C1u);

  // Back into a framework bitmap and a picture: 32-bit with alpha.
  TBitmap out;
  b.AssignTo(&out);
  EXPECT_EQ(out.PixelFormat(), pf32bit);
  EXPECT_EQ(static_cast<uint32_t*>(out.ScanLine(1))[1], 0x00A0B0C1u);
  TPicture pic;
  // Going down to 24 bits drops the alpha, so the pixel that was 0x00A0B0C1 comes back from the
  // picture with alpha FF.
  out.SetPixelFormat(pf24bit);
  pic.Assign(&out);
  TBitmap32 fromPic;
  fromPic.Assign(&pic);
  EXPECT_EQ(fromPic.GetPixel(1, 1), 0xFFA0B0C1u);
  b.AssignTo(&pic);
  ASSERT_NE(pic.Bitmap(), nullptr);
  EXPECT_EQ(static_cast<uint32_t*>(pic.Bitmap()->ScanLine(0))[0], 0x10203040u);

  // TBitmap32 to TBitmap32 copies pixels and the drawing settings only.
  b.SetDrawMode(dmBlend);
  b.SetMasterAlpha(77);
  b.OuterColor = 5;
  b.PenColor = 1;
  TBitmap32 c;
  c.Assign(&b);
  EXPECT_EQ(c.DrawMode(), dmBlend);
  EXPECT_EQ(c.MasterAlpha(), 77u);
  EXPECT_EQ(c.OuterColor, 5u);
  EXPECT_EQ(c.PenColor, 0xFFFFFFFFu);
  EXPECT_TRUE(c.HasSameImage(&b));
  c.SetPixel(0, 0, 0);
  EXPECT_FALSE(c.HasSameImage(&b));
  c.Assign(nullptr);
  EXPECT_TRUE(c.Empty());

  // Something that is not a picture cannot be assigned.
  TStringList notAPicture;
  EXPECT_THROW(c.Assign(&notAPicture), EConvertError);
}

// A 2 x 2 icon file: one 32-bit entry with opaque colour pixels and an
// empty AND mask.
std::vector<uint8_t> TinyIcon(const uint32_t (&topDown)[4]) {
  // File header, one directory entry, info header, four 32-bit pixels and a mask of two rows
  // padded to four bytes each: 86 bytes. Starting from zeros leaves the mask and all unset fields
  // at 0.
  std::vector<uint8_t> f(6 + 16 + 40 + 16 + 8, 0);
  PutU16LE(&f[2], 1);  // icon
  PutU16LE(&f[4], 1);  // one entry
  f[6] = 2;
  f[7] = 2;
  PutU16LE(&f[6 + 4], 1);
  PutU16LE(&f[6 + 6], 32);
  // The entry gives the length of its image, 64 bytes, and below that its offset, 22, just past
  // the 6-byte header and the 16-byte entry.
  PutU32LE(&f[6 + 8], 40 + 16 + 8);
  PutU32LE(&f[6 + 12], 22);
  uint8_t* h = &f[22];
  PutU32LE(h, 40);
  PutU32LE(h + 4, 2);
  PutU32LE(h + 8, 4);  // colour and mask rows
  PutU16LE(h + 12, 1);
  PutU16LE(h + 14, 32);
  uint8_t* px = h + 40;
  // The first row in the file is the lowest of the picture, so row 0 takes topDown[2] and
  // topDown[3].
  for (int row = 0; row < 2; ++row)  // bottom-up
    for (int x = 0; x < 2; ++x) PutU32LE(px + (row * 2 + x) * 4, topDown[(1 - row) * 2 + x]);
  return f;
}

TEST(Bitmap32, AssignDrawsOtherGraphics) {
  // All four pixels are opaque, so drawing the icon must give back exactly these values, whatever
  // it is drawn over.
  const uint32_t pixels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  const std::vector<uint8_t> file = TinyIcon(pixels);
  TMemoryStream s;
  s.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  s.SetPosition(0);
  TIcon icon;
  icon.SetSize(2, 2);
  icon.LoadFromStream(&s);
  ASSERT_EQ(icon.Width(), 2);
  TBitmap32 b;
  b.Assign(&icon);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetPixel(i % 2, i / 2), pixels[i]) << i;
  TPicture picture;
  picture.SetGraphic(&icon);
  TBitmap32 c;
  c.Assign(&picture);
  EXPECT_TRUE(c.HasSameImage(&b));
}

// The sides differ, so swapped dimensions would show, and the pattern differs from row to row, so
// a picture that came back upside down would too.
TEST(Bitmap32, ClipboardRoundTrip) {
  TBitmap32 b;
  b.SetSize(4, 3);
  FillPattern(b);
  b.AssignTo(Clipboard());
  TBitmap32 c;
  c.Assign(Clipboard());
  ASSERT_EQ(c.Width(), 4);
  ASSERT_EQ(c.Height(), 3);
  // The colours come back; the alpha becomes opaque as for any drawn picture.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.GetPixel(x, y), b.GetPixel(x, y) | 0xFF000000u) << x << "," << y;
}

TEST(Bitmap32, SameImageOfEmptyBitmaps) {
  TBitmap32 a, b, one;
  one.SetSize(1, 1);
  one.Clear();
  EXPECT_TRUE(a.HasSameImage(&b));
  EXPECT_FALSE(a.HasSameImage(&one));
  EXPECT_FALSE(one.HasSameImage(&a));
  // DataStored tells whether the pixels differ from those of the given ancestor. No ancestor
  // counts as an empty one, so an empty bitmap stores nothing in either case, while one with
  // pixels is stored against both.
  EXPECT_FALSE(a.DataStored(nullptr));
  EXPECT_TRUE(one.DataStored(nullptr));
  EXPECT_FALSE(a.DataStored(&b));
  EXPECT_TRUE(one.DataStored(&a));
}

}  // namespace bitmaptest_cpp
