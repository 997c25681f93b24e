// The store of many images in one temporary file behind the thumbnail view.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "tests/imagelib/imagelib_test_support.h"

namespace {

// The count takes in the "." and ".." entries and the descriptor opendir itself holds, so it means
// something only when compared with another call. If the directory cannot be opened the result is
// 0.
int OpenDescriptorCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Bits are rounded up to whole bytes and the row padding is left out: 5 pixels of 24 bits give 15
// bytes, though the list stores such a row in 16. The product is taken in 64 bits so a wide row
// cannot overflow.
int32_t MeaningfulRowBytes(int32_t width, TIEPixelFormat f) {
  return int32_t((int64_t(width) * IEPixelFormatBits[f] + 7) / 8);
}

// A picture filled from a seed: pixels, palette (ie8p) and, when asked, an
// alpha channel that is either varied or all opaque.
std::unique_ptr<TIEBitmap> MakePicture(int32_t w, int32_t h, TIEPixelFormat f, uint32_t seed, int alpha /*0 none, 1 varied, 2 opaque*/) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, f);
  // The same seed, size, format and alpha choice give the same picture, as bytes are drawn in a
  // fixed order: pixels, palette, alpha. Reordering these steps changes every picture built here.
  TestRng rng(seed);
  const int32_t n = MeaningfulRowBytes(w, f);
  for (int32_t y = 0; y < h && w > 0; ++y) {
    auto* row = static_cast<uint8_t*>(b->Scanline(y));
    for (int32_t x = 0; x < n; ++x) row[x] = rng.Byte();
  }
  if (f == ie8p)
    for (int32_t i = 0; i < b->PaletteLength(); ++i)
      b->SetPaletteEntry(i, TIEColorTripleRec{rng.Byte(), rng.Byte(), rng.Byte()});
  // An empty picture gets no alpha channel, whatever was asked for.
  if (alpha && w > 0 && h > 0) {
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) a->SetPixel8(x, y, alpha == 2 ? 255 : rng.Byte());
    // Capture goes by this flag, not by the alpha values, so it has to agree with what was just
    // written.
    a->Full = alpha == 2;
  }
  return b;
}

// What a picture should look like when it comes back from the list.
struct Expected {
  int32_t w = 0, h = 0;
  TIEPixelFormat f = ie24RGB;
  std::vector<std::vector<uint8_t>> rows, alphaRows;  // alphaRows empty: no alpha channel
  std::vector<TIEColorTripleRec> palette;
};

// Reduces a bitmap to what must survive storage: rows without their padding, the palette for ie8p,
// and alpha only where it is not flagged Full. An all opaque channel and no channel at all
// therefore compare equal.
Expected Capture(TIEBitmap& b) {
  Expected e;
  e.w = b.Width();
  e.h = b.Height();
  e.f = b.PixelFormat();
  const int32_t n = MeaningfulRowBytes(e.w, e.f);
  for (int32_t y = 0; y < e.h; ++y) {
    auto r = RowBytes(b, y);
    e.rows.emplace_back(r.begin(), r.begin() + n);
  }
  // HasAlphaChannel comes first because asking for AlphaChannel on a bitmap without one brings one
  // into being, which would change the picture under test.
  if (b.HasAlphaChannel() && !b.AlphaChannel()->Full)
    for (int32_t y = 0; y < e.h; ++y) {
      auto r = RowBytes(*b.AlphaChannel(), y);
      e.alphaRows.emplace_back(r.begin(), r.begin() + e.w);
    }
  if (e.f == ie8p)
    for (int32_t i = 0; i < 256; ++i) e.palette.push_back(b.GetPaletteEntry(i));
  return e;
}

// Size and format are asserted before the contents, so a wrong layout is reported once and not as
// a flood of differing bytes. A failed assertion leaves only this helper; the calling test runs
// on.
void ExpectSame(const Expected& want, TIEBitmap& got, const std::string& where) {
  Expected g = Capture(got);
  ASSERT_EQ(g.w, want.w) << where;
  ASSERT_EQ(g.h, want.h) << where;
  ASSERT_EQ(g.f, want.f) << where;
  EXPECT_EQ(g.rows, want.rows) << where;
  EXPECT_EQ(g.alphaRows, want.alphaRows) << where;
  EXPECT_EQ(g.palette, want.palette) << where;
}

TEST(VirtualImageList, EleventhImageEvictsTheFirstAfterWritingItBack) {
  TIEVirtualImageList list("ILIST");
  std::vector<Expected> want;
  std::vector<TIEVirtualImage*> images;
  for (uint32_t i = 0; i < 11; ++i) {
    auto p = MakePicture(7, 5, ie24RGB, i + 1, 0);
    want.push_back(Capture(*p));
    images.push_back(list.AddBitmap(p.get()));
    // The count climbs 1, 2, ... 10 and stays at 10 when the eleventh image comes in.
    EXPECT_EQ(list.MappedCount(), int32_t(std::min<uint32_t>(i + 1, 10)));
  }
  EXPECT_FALSE(list.IsMapped(images[0]));
  for (int i = 1; i < 11; ++i) EXPECT_TRUE(list.IsMapped(images[size_t(i)])) << i;
  // Every image, evicted or not, reads back as it was stored.
  for (size_t i = 0; i < images.size(); ++i) {
    // Every read here is a miss. Image 0 comes back and pushes out image 1, which is read next and
    // pushes out image 2, and so on. After the pass images 1 to 10 are in memory, with 1 the least
    // recently used.
    TIEBitmap b;
    list.CopyToBitmap(images[i], &b);
    ExpectSame(want[i], b, "image " + std::to_string(i));
    EXPECT_LE(list.MappedCount(), 10);
  }
  // A use moves an image to the recent end: touching image 1 makes image 2
  // the next one evicted.
  list.GetImageBits(images[1]);
  // The limit counts images, not bytes: even this 3x3 picture costs another image its place.
  auto p = MakePicture(3, 3, ie8g, 99, 0);
  list.AddBitmap(p.get());
  EXPECT_TRUE(list.IsMapped(images[1]));
  EXPECT_FALSE(list.IsMapped(images[2]));
}

// Each row is padded to a multiple of 4 bytes, and a stored alpha channel adds its own padded rows
// plus one byte. For 5x3 ie16g with alpha, 10 bytes become 12 and 5 become 8, so the block takes
// 36 + 24 + 1 = 61 bytes.
TEST(VirtualImageList, BlockSizeFollowsRowsAndAlpha) {
  struct Case {
    int32_t w, h;
    TIEPixelFormat f;
    int alpha;
    int64_t bytes;
  } cases[] = {
      {100, 50, ie24RGB, 1, 50 * 300 + 50 * 100 + 1},
      {100, 50, ie24RGB, 0, 50 * 300},
      {3, 2, ie1g, 0, 2 * 4},
      {5, 3, ie8p, 0, 3 * 8},
      {5, 3, ie16g, 1, 3 * 12 + 3 * 8 + 1},
      {0, 10, ie24RGB, 0, 0},
  };
  for (const Case& c : cases) {
    // A new list for each case starts its cursor at 0, so after one image the cursor equals the
    // size of that image's block.
    TIEVirtualImageList list("ILIST");
    auto p = MakePicture(c.w, c.h, c.f, 7, c.alpha);
    TIEVirtualImage* img = list.AddBitmap(p.get());
    const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(list.ImageDataSize(img), c.bytes) << where;
    EXPECT_EQ(list.Cursor(), c.bytes) << where;
    if (c.bytes == 0) {
      // An empty picture: a record without data that every read passes by.
      EXPECT_EQ(list.GetImageBits(img), nullptr);
      EXPECT_EQ(list.GetBitmap(img), nullptr);
      TIEBitmap b;
      list.CopyToBitmap(img, &b);
      EXPECT_EQ(b.Width(), 0);
    } else {
      // The bits are the bottom row of the picture.
      auto* bits = static_cast<uint8_t*>(list.GetImageBits(img));
      ASSERT_NE(bits, nullptr);
      // Blocks hold their rows bottom up, so the start of the block is compared with row h - 1.
      // Only the meaningful bytes are compared, not the padding.
      auto bottom = RowBytes(*p, c.h - 1);
      const int32_t n = MeaningfulRowBytes(c.w, c.f);
      EXPECT_EQ(std::vector<uint8_t>(bits, bits + n), std::vector<uint8_t>(bottom.begin(), bottom.begin() + n)) << where;
    }
  }
}

// A freed block serves the next picture that fits. 10x10 needs 320 + 120 + 1 = 441 bytes and goes
// into the 20001 byte gap; 101x50 needs 15200 + 5200 + 1 = 20401 and goes to the cursor.
TEST(VirtualImageList, DeletedBlocksAreReusedFirstFit) {
  struct Case {
    int32_t w, h;
    bool reuses;
  } cases[] = {
      {100, 50, true},   // the same 20001 bytes
      {10, 10, true},    // smaller
      {101, 50, false},  // larger: at the cursor
  };
  for (const Case& c : cases) {
    TIEVirtualImageList list("ILIST");
    // This image stays in the list throughout. Without it, deleting the big one would empty the
    // list, which resets the cursor and forgets the free blocks.
    auto keep = MakePicture(4, 4, ie24RGB, 1, 0);
    list.AddBitmap(keep.get());
    auto big = MakePicture(100, 50, ie24RGB, 2, 1);
    TIEVirtualImage* gone = list.AddBitmap(big.get());
    ASSERT_EQ(list.ImageDataSize(gone), 20001);
    const int64_t where = list.ImagePosition(gone);
    list.DeleteImage(gone);
    EXPECT_EQ(list.FreeBlockCount(), 1);
    const int64_t cursor = list.Cursor();
    auto next = MakePicture(c.w, c.h, ie24RGB, 3, 1);
    Expected want = Capture(*next);
    TIEVirtualImage* img = list.AddBitmap(next.get());
    if (c.reuses) {
      EXPECT_EQ(list.ImagePosition(img), where) << c.w;
      EXPECT_EQ(list.Cursor(), cursor) << c.w;
      // The smaller picture uses up the whole free block too: the rest of the 20001 bytes is not
      // listed as free again.
      EXPECT_EQ(list.FreeBlockCount(), 0);
    } else {
      EXPECT_EQ(list.ImagePosition(img), cursor) << c.w;
      EXPECT_EQ(list.Cursor(), cursor + list.ImageDataSize(img)) << c.w;
      EXPECT_EQ(list.FreeBlockCount(), 1);
    }
    // Dropping the blocks from memory makes the copy below come from the file, so it also proves
    // that the reused place was written properly.
    list.UnmapAll();
    TIEBitmap b;
    list.CopyToBitmap(img, &b);
    ExpectSame(want, b, "after reuse " + std::to_string(c.w));
  }
}

TEST(VirtualImageList, DeletingTheLastImageResetsTheFile) {
  TIEVirtualImageList list("ILIST");
  // 300 rows of 900 bytes make 270000 bytes, so a single picture already exceeds 262144.
  auto a = MakePicture(300, 300, ie24RGB, 1, 0);  // larger than the growth step
  TIEVirtualImage* first = list.AddBitmap(a.get());
  TIEVirtualImage* second = list.AddBitmap(a.get());
  EXPECT_GT(list.FileSize(), 262144);
  EXPECT_EQ(list.FileBuffer()->FileStream->Size(), list.FileSize());
  list.DeleteImage(first);
  // While another image remains the cursor stays where it is; only the deletion that empties the
  // list brings it back to 0.
  EXPECT_NE(list.Cursor(), 0);
  list.DeleteImage(second);
  EXPECT_EQ(list.Cursor(), 0);
  EXPECT_EQ(list.FreeBlockCount(), 0);
  EXPECT_EQ(list.ImageCount(), 0);
  // DeleteAt leaves the block out of use: the cursor does not come back.
  TIEVirtualImage* third = list.AddBitmap(a.get());
  // A further image keeps the list from becoming empty, so the cursor check after DeleteAt is not
  // blurred by the reset.
  list.AddBitmap(a.get());
  const int64_t cursor = list.Cursor();
  list.DeleteAt(list.IndexOf(third));
  EXPECT_EQ(list.FreeBlockCount(), 0);
  EXPECT_EQ(list.Cursor(), cursor);
}

// Each GetBitmap must be paired with a ReleaseBitmap. Both calls here hand out the same object,
// and the image stays checked out until the second release.
TEST(VirtualImageList, CheckedOutBitmapIsSharedUntilTheLastRelease) {
  TIEVirtualImageList list("ILIST");
  auto p = MakePicture(6, 4, ie24RGB, 5, 0);
  TIEVirtualImage* img = list.AddBitmap(p.get());
  TIEBitmap* a = list.GetBitmap(img);
  TIEBitmap* b = list.GetBitmap(img);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(list.IndexOfCheckedOut(img), 0);
  list.ReleaseBitmap(a, false);
  EXPECT_TRUE(list.ImageCheckedOut(img));
  EXPECT_EQ(list.IndexOfCheckedOut(img), 0);
  // While checked out, sizes come from the shared bitmap.
  b->Allocate(9, 2, ie24RGB);
  EXPECT_EQ(list.ImageWidth(img), 9);
  list.ReleaseBitmap(b, false);
  EXPECT_FALSE(list.ImageCheckedOut(img));
  EXPECT_EQ(list.IndexOfCheckedOut(img), -1);
  EXPECT_EQ(list.ImageWidth(img), 6);  // released without saving: unchanged
  list.ReleaseBitmap(nullptr, true);    // nothing
}

// Alpha 2 stores a channel that is opaque everywhere: it comes back as no channel, and
// GetAlphaBits gives null just as for a picture that never had one.
TEST(VirtualImageList, AlphaComesBackOnlyWhenNotAllOpaque) {
  struct Case {
    int alpha;
    bool channel;
  } cases[] = {{0, false}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    TIEVirtualImageList list("ILIST");
    auto p = MakePicture(6, 4, ie24RGB, 11, c.alpha);
    Expected want = Capture(*p);
    TIEVirtualImage* img = list.AddBitmap(p.get());
    TIEBitmap b;
    b.AlphaChannel();  // a stale alpha channel goes when there is none stored
    list.CopyToBitmap(img, &b);
    EXPECT_EQ(b.HasAlphaChannel(), c.channel) << c.alpha;
    ExpectSame(want, b, "alpha " + std::to_string(c.alpha));
    auto* bits = static_cast<uint8_t*>(list.GetAlphaBits(img));
    if (!c.channel) {
      EXPECT_EQ(bits, nullptr) << c.alpha;
    } else {
      ASSERT_NE(bits, nullptr);
      EXPECT_EQ(bits[0], p->AlphaChannel()->GetPixel8(0, 3));  // the bottom alpha row
    }
  }
}

// The size of the data cannot tell whether a block still fits its picture: 6 pixels of ie24RGB and
// 18 of ie8p both take 20 bytes a row and 80 in all. The format has to be compared as well.
TEST(VirtualImageList, SavingAChangedBitmapGivesANewBlockOfTheNewLayout) {
  struct Case {
    int32_t w, h;
    TIEPixelFormat f;
    bool newBlock;
  } cases[] = {
      {6, 4, ie24RGB, false},  // same layout: written in place
      {12, 8, ie24RGB, true},  // resized
      {6, 4, ie8g, true},
      {18, 4, ie8p, true},     // same row bytes, another format
  };
  for (const Case& c : cases) {
    TIEVirtualImageList list("ILIST");
    auto p = MakePicture(6, 4, ie24RGB, 21, 0);
    TIEVirtualImage* img = list.AddBitmap(p.get());
    const int64_t pos = list.ImagePosition(img);
    TIEBitmap* b = list.GetBitmap(img);
    auto q = MakePicture(c.w, c.h, c.f, 22, 0);
    b->Assign(q.get());
    // The expected contents are taken while the bitmap is still checked out, since the pointer is
    // not to be used after its last release.
    Expected want = Capture(*b);
    list.ReleaseBitmap(b, true);
    // The place must change even for 6x4 ie8g, whose 32 bytes would fit into the old block of 80.
    EXPECT_EQ(list.ImagePosition(img) != pos, c.newBlock) << c.w;
    EXPECT_EQ(list.ImagePixelFormat(img), c.f);
    EXPECT_EQ(list.GetImageOriginalWidth(img), c.newBlock ? c.w : 6);
    EXPECT_FALSE(list.ImageCheckedOut(img));
    list.UnmapAll();
    TIEBitmap back;
    list.CopyToBitmap(img, &back);
    ExpectSame(want, back, "saved " + std::to_string(c.w));
  }
}

// The palette of an ie8p image is kept beside its indexes; an ie8g picture
// saved over an ie8p image (same bits per pixel) is stored as ie8g.
TEST(VirtualImageList, PalettedImagesKeepTheirPalette) {
  TIEVirtualImageList list("ILIST");
  auto p = MakePicture(9, 3, ie8p, 31, 0);
  Expected want = Capture(*p);
  TIEVirtualImage* img = list.AddBitmap(p.get());
  // Twelve further images exceed the ten that stay in memory, so the paletted one is pushed out
  // and its indexes must be read back from the file.
  for (int i = 0; i < 12; ++i) list.AddBitmap(MakePicture(2, 2, ie24RGB, uint32_t(i), 0).get());
  ASSERT_FALSE(list.IsMapped(img));
  TIEBitmap b;
  list.CopyToBitmap(img, &b);
  ExpectSame(want, b, "paletted");

  TIEBitmap* out = list.GetBitmap(img);
  auto grey = MakePicture(9, 3, ie8g, 32, 0);
  Expected wantGrey = Capture(*grey);
  out->Assign(grey.get());
  list.ReleaseBitmap(out, true);
  EXPECT_EQ(list.ImagePixelFormat(img), ie8g);
  TIEBitmap c;
  list.CopyToBitmap(img, &c);
  ExpectSame(wantGrey, c, "grey over paletted");
}

// A handle is good only for the list that gave it out, and only until its image is deleted. Null
// handles, null bitmaps, indexes out of range and negative sizes raise as well.
TEST(VirtualImageList, ForeignHandlesAndIndexesRaise) {
  TIEVirtualImageList list("ILIST"), other("ICACHE");
  auto p = MakePicture(2, 2, ie24RGB, 1, 0);
  TIEVirtualImage* mine = other.AddBitmap(p.get());
  EXPECT_THROW(list.GetImageBits(mine), EInvalidOperation);
  EXPECT_THROW(list.DeleteImage(mine), EInvalidOperation);
  EXPECT_THROW(list.GetBitmap(nullptr), EInvalidOperation);
  EXPECT_THROW(list.DeleteAt(0), EListError);
  // This list holds one image, so the index fails for being negative and not because the list is
  // empty.
  EXPECT_THROW(other.DeleteAt(-1), EListError);
  EXPECT_THROW(list.AddBitmap(nullptr), EInvalidPointer);
  EXPECT_THROW(list.AllocImage(-1, 3, 24, ie24RGB, false), EInvalidOperation);
  other.DeleteImage(mine);
  EXPECT_THROW(other.GetImageBits(mine), EInvalidOperation);  // gone
}

// Random adds, deletes, check-outs and releases with and without changes,
// against a model of what each image should hold.
TEST(VirtualImageList, RandomOperationsAgreeWithAModel) {
  // Counted before the list exists and again after the inner block has destroyed it, so a
  // descriptor left open shows up as a difference.
  const int fds = OpenDescriptorCount();
  {
    TIEVirtualImageList list("ILIST");
    struct Entry {
      TIEVirtualImage* image;
      Expected want;
    };
    std::vector<Entry> model;
    // An image may stand here several times, once for each check-out not yet released, with the
    // same bitmap pointer each time.
    std::vector<std::pair<TIEVirtualImage*, TIEBitmap*>> out;  // checked out, not yet released
    const TIEPixelFormat formats[] = {ie24RGB, ie8g, ie8p, ie1g, ie16g};
    TestRng rng(2024);
    auto newPicture = [&](uint32_t seed) {
      int32_t w = int32_t(rng.Next() % 40), h = int32_t(rng.Next() % 30);
      // Nine times in ten both sides are raised to at least 1. The tenth keeps the raw values, so
      // empty pictures turn up now and then.
      if (rng.Next() % 10 != 0) w = std::max(w, 1), h = std::max(h, 1);
      return MakePicture(w, h, formats[rng.Next() % 5], seed, int(rng.Next() % 3));
    };
    auto isOut = [&](TIEVirtualImage* img) {
      for (auto& o : out)
        if (o.first == img) return true;
      return false;
    };
    for (int step = 0; step < 2000; ++step) {
      const std::string where = "step " + std::to_string(step);
      const uint32_t op = rng.Next() % 8;
      // An empty model forces an add, as the other operations pick an image by a remainder of the
      // model's size.
      if (op <= 1 || model.empty()) {
        auto p = newPicture(uint32_t(step));
        model.push_back({list.AddBitmap(p.get()), Capture(*p)});
      } else if (op == 2) {
        size_t i = rng.Next() % model.size();
        // A checked out image is never deleted, since its bitmap is still to be released through
        // this list.
        if (isOut(model[i].image)) continue;
        if (rng.Next() % 2)
          list.DeleteImage(model[i].image);
        else
          list.DeleteAt(list.IndexOf(model[i].image));
        model.erase(model.begin() + long(i));
      } else if (op == 3) {
        size_t i = rng.Next() % model.size();
        TIEBitmap* b = list.GetBitmap(model[i].image);
        if (model[i].want.w == 0 || model[i].want.h == 0) {
          EXPECT_EQ(b, nullptr) << where;
          continue;
        }
        ASSERT_NE(b, nullptr) << where;
        out.emplace_back(model[i].image, b);
      } else if (op == 4 && !out.empty()) {
        // Release, sometimes after changing the picture (same layout or not).
        size_t k = rng.Next() % out.size();
        // The pair is copied out before the erase, so both pointers outlive the entry they came
        // from.
        auto [img, b] = out[k];
        out.erase(out.begin() + long(k));
        const bool save = rng.Next() % 2;
        if (save) {
          if (rng.Next() % 2) {
            auto q = newPicture(uint32_t(step) + 7777);
            // An empty picture is not assigned, so a checked out image never turns into one. The
            // release then saves the bitmap as it was.
            if (q->Width() > 0 && q->Height() > 0) b->Assign(q.get());
          } else {
            // Flipping bits of the first byte always changes the picture yet keeps its layout, the
            // case that is written in place.
            static_cast<uint8_t*>(b->Scanline(0))[0] ^= 0x5A;
          }
        }
        Expected now = Capture(*b);
        list.ReleaseBitmap(b, save);
        // Bitmaps are changed only when the release saves them, so a release without saving leaves
        // the model as it is.
        if (save)
          for (auto& e : model)
            if (e.image == img) e.want = now;
      } else {
        // Read an image back; sometimes touch many to map more than ten.
        size_t i = rng.Next() % model.size();
        // Values 5 to 7 come here, and 4 when nothing is checked out. On 5 every image is touched,
        // which makes blocks leave and return once the model holds more than ten.
        if (op == 5)
          for (auto& e : model) list.GetImageBits(e.image);
        if (isOut(model[i].image)) continue;
        TIEBitmap b;
        list.CopyToBitmap(model[i].image, &b);
        // Empty pictures are read but not compared: the model may record 0x10 while the list
        // passes such an image by.
        if (model[i].want.w > 0 && model[i].want.h > 0) ExpectSame(model[i].want, b, where);
      }
      ASSERT_LE(list.MappedCount(), 10) << where;
      ASSERT_EQ(list.ImageCount(), int32_t(model.size())) << where;
    }
    for (auto& [img, b] : out) list.ReleaseBitmap(b, false);
    for (auto& e : model) {
      if (e.want.w == 0 || e.want.h == 0) continue;
      TIEBitmap b;
      list.CopyToBitmap(e.image, &b);
      ExpectSame(e.want, b, "at the end");
    }
  }
  EXPECT_EQ(OpenDescriptorCount(), fds);
  EXPECT_EQ(ImagelibTempFileCount(), 0);
}

}  // namespace

namespace virtual_image_list_blocks_test {

// The bytes the temporary file holds at Position.
std::vector<uint8_t> FileBytes(TIEVirtualImageList& list, int64_t Position, int64_t Size) {
  // The read takes an explicit offset on the file's own descriptor, so it does not move the file
  // position. Bytes past the end stay zero, while a failed read gives an empty vector that cannot
  // pass for zeros.
  std::vector<uint8_t> out(size_t(Size), 0);
  const ssize_t n = ::pread(list.FileBuffer()->FileStream->Handle(), out.data(), out.size(), off_t(Position));
  if (n < 0) out.clear();
  return out;
}

// A block in memory serves every access until it leaves memory: reading or
// changing a picture just added neither writes it back nor reads it again,
// and a picture that goes is not written at all. The file holds each kept
// picture once its block is unmapped.
TEST(VirtualImageList, BlocksInMemoryServeEveryAccessAndGoneOnesAreNotWritten) {
  struct Case {
    const char* Name;
    bool Read, Change, Delete;
    bool FromFile = false;  // its block first written and read back
  } cases[] = {
      {"read after adding", true, false, false},
      {"changed in place after adding", false, true, false},
      {"read, then deleted", true, false, true},
      {"deleted while its block is to be written", false, false, true},
      {"read back from the file, then changed", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEVirtualImageList list("ICACHE");
    auto a = MakePicture(20, 10, ie24RGB, 7, 0);
    auto b = MakePicture(20, 10, ie24RGB, 8, 0);
    TIEVirtualImage* first = list.AddBitmap(a.get());
    // The second image keeps the list from emptying when the first is deleted, so the check is
    // about one block and not about a reset file.
    TIEVirtualImage* other = list.AddBitmap(b.get());
    const int64_t at = list.ImagePosition(first), size = list.ImageDataSize(first);
    std::vector<uint8_t> zeros(size_t(size), 0);
    if (c.FromFile) {
      list.UnmapAll();
      // Despite its name the vector now holds the picture's original bytes: it stands for whatever
      // the file contains before the change is written.
      zeros = FileBytes(list, at, size);  // what the file holds until the change is written
    }
    std::vector<uint8_t> want(static_cast<uint8_t*>(list.GetImageBits(first)),
                              static_cast<uint8_t*>(list.GetImageBits(first)) + size);
    if (c.Read) {
      TIEBitmap copy;
      list.CopyToBitmap(first, &copy);
      ExpectSame(Capture(*a), copy, "read");
    }
    if (c.Change) {
      auto changed = MakePicture(20, 10, ie24RGB, 9, 0);
      list.CopyFromBitmap(first, changed.get());
      want.assign(static_cast<uint8_t*>(list.GetImageBits(first)),
                  static_cast<uint8_t*>(list.GetImageBits(first)) + size);
    }
    // Neither the read nor the change above may have reached the file. The new bytes exist only in
    // memory until UnmapAll.
    EXPECT_EQ(FileBytes(list, at, size), zeros) << "written before its block left memory";
    // Guards the check above: if the wanted bytes equalled the old ones, an early write would go
    // unnoticed.
    EXPECT_NE(want, zeros);
    if (c.Delete) {
      list.DeleteImage(first);
      // Unmapping is the moment when changed blocks are written, so it comes after the delete to
      // show that the deleted one is left out.
      list.UnmapAll();
      EXPECT_EQ(FileBytes(list, at, size), zeros) << "a picture that went was written";
    } else {
      list.UnmapAll();
      EXPECT_EQ(FileBytes(list, at, size), want);
    }
    // The neighbour's block was unmapped as well, and must still be reachable on request.
    EXPECT_TRUE(list.GetImageBits(other));
  }
}

}  // namespace virtual_image_list_blocks_test
