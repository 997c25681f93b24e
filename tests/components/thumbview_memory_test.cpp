// Listing the same folder again in the thumbnail browser: the second listing
// holds no more heap than the first, with full-size pictures and with
// reduced ones. Whatever a listing leaves behind (tiles, pictures, handles,
// caches) would show up as growth here.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "components/Thumbview.h"
#include "tests/components/ThumbFiles.h"
#include "tests/support/HeadlessHarness.h"

#if defined(__SANITIZE_ADDRESS__)
#define THUMBVIEW_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THUMBVIEW_MEMORY_ASAN 1
#endif
#endif
#ifdef THUMBVIEW_MEMORY_ASAN
// From the sanitizer's run-time (its header does not come with every
// compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace thumbview_memory_test {

// Heap bytes in use: the sanitizer's allocator counts them when it replaces
// malloc, glibc's otherwise (small blocks plus blocks mapped on their own).
size_t HeapInUse() {
#ifdef THUMBVIEW_MEMORY_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

constexpr int kFiles = 6, kW = 640, kH = 480;
// One decoded full-size picture (24-bit rows).
constexpr size_t kPicture = size_t(kW) * kH * 3;

class ListTwiceTest : public headless::FormTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Form->SetBounds(0, 0, 420, 320);
    for (int i = 0; i < kFiles; ++i) thumb_files::WriteJpeg(Dir / ("photo" + std::to_string(i) + ".jpg"), kW, kH);
  }
  // Lists the folder anew (as the browser does when its folder is written
  // after being cleared) and returns the heap in use afterwards.
  size_t List(TTHumbview* v) {
    v->SetDirectory("");
    v->SetDirectory(Dir.Path);
    Pump();
    EXPECT_EQ(v->Count(), kFiles);
    return HeapInUse();
  }
  thumb_files::TempFolder Dir;
};

TEST_P(ListTwiceTest, SecondListingHoldsNoMoreThanTheFirst) {
  const bool minMemory = GetParam();
  auto* v = new TTHumbview(Form);
  v->SetParent(Form);
  v->SetBounds(8, 8, 393, 265);
  v->MinMemory = minMemory;
  v->SetSize(60);
  v->SetTitlePlacement(T_Down);
  v->SetAsButtons(true);
  Pump();
  // A first listing settles what is made once (fonts, handle tables).
  List(v);
  const size_t first = List(v);
  const size_t second = List(v);
  const size_t third = List(v);
  // Tolerance: a tenth of one decoded picture (46 KB here) for bookkeeping
  // that may settle late; a tile, a picture or a decoded bitmap left behind
  // per listing is far more than that.
  const size_t tolerance = kPicture / 10;
  EXPECT_LE(second, first + tolerance) << "MinMemory " << minMemory << ": " << first << " then " << second;
  EXPECT_LE(third, first + tolerance) << "MinMemory " << minMemory << ": " << first << " then " << third;
  // Clearing the folder gives back what the tiles held.
  v->SetDirectory("");
  const size_t cleared = HeapInUse();
  EXPECT_LT(cleared + (minMemory ? 0 : kFiles * kPicture / 2), first) << cleared << " against " << first;
}

INSTANTIATE_TEST_SUITE_P(Modes, ListTwiceTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "MinMemory" : "FullSize"; });

}  // namespace thumbview_memory_test
