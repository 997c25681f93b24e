// The frame optimiser of the animating GIF class: colour maps, cleanup of
// transparency, disposals and extensions, merging with the previous frame,
// cropping, and the pictures the animation shows staying the same.
#include <gtest/gtest.h>

#include "tests/pictures/anim_gif_fixture.h"

namespace anim_gif_optimize_test {

using namespace anim_gif_fixture;

// Returns a copy of the colour indices, row by row, so a set taken before OptimizeFrames can still
// be compared with the frame afterwards.
std::vector<uint8_t> Pixels(TGIFSubImage* f) { return std::vector<uint8_t>(f->Data(), f->Data() + f->DataSize()); }

// Includes gooCleanup, so a call with kAll may pass a reduction method that gooReduceColors alone
// would be refused for, such as 9.
constexpr uint8_t kAll = gooCrop | gooMerge | gooCleanup | gooColorMaps | gooReduceColors;

// The handler counts calls of whatever stage, so even a lone start or end event for a picture with
// no frames fails the test.
TEST(AnimGifOptimize, EmptyPictureIsLeftAloneWithoutProgress) {
  TGIFImage gif;
  int progress = 0;
  gif.OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++progress; };
  gif.OptimizeFrames(kAll, 9, 0, 8);
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(gif.Empty());
}

TEST(AnimGifOptimize, ProgressRunsFromStartToEnd) {
  auto gif = Anim(4, 4, {FrameSpec{Red, 5}, FrameSpec{Blue, 5}});
  std::vector<std::pair<TProgressStage, int>> seen;
  gif->OnProgress = [&](TObject*, TProgressStage s, uint8_t p, bool, const TRect&, const std::string& m) {
    EXPECT_EQ(m, "Optimizing...");
    seen.push_back({s, p});
  };
  gif->OptimizeFrames(kAll, 0, 0, 8);
  // Three events are the least that prove one came between the start and the end.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_pair(psStarting, 0));
  EXPECT_EQ(seen.back(), std::make_pair(psEnding, 100));
  // Percentages may repeat but must not fall. The loop stops short of the last event, whose value
  // of 100 is checked on its own above.
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i - 1].second, seen[i].second);
}

// With a single frame, neither the delay of 40 nor disposal 2 justifies a control extension; only
// transparency in use or the user input flag does. The loop and comment extensions go in all three
// cases, so the count is 1 or 0.
TEST(AnimGifOptimize, OneFramePictureKeepsOnlyTheControlExtensionItNeeds) {
  struct Case {
    bool transparent, userInput, kept;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    FrameSpec s{Red, 40, 2};
    s.loops = 0;
    if (c.transparent) s.transparent = Black;
    auto gif = Anim(4, 4, {s});
    if (c.userInput) gif->SubImage(0)->GraphicControlExtension()->SetUserInput(true);
    // Puts one pixel of the transparent index into the frame. Without it, the transparent case
    // would have an unused index, which cleanup drops, and nothing would hold the control
    // extension.
    gif->SubImage(0)->Data()[5] = Black;
    auto* comment = new TGIFCommentExtension(gif->SubImage(0));
    comment->Text()->Add("made by hand");
    gif->SubImage(0)->Extensions()->Add(comment);
    gif->OptimizeFrames(gooCleanup, 0, 0, 8);
    ASSERT_EQ(gif->Count(), 1);
    TGIFExtensionList* exts = gif->SubImage(0)->Extensions();
    EXPECT_EQ(exts->Count(), c.kept ? 1 : 0) << c.transparent << c.userInput;
    EXPECT_EQ(gif->SubImage(0)->GraphicControlExtension() != nullptr, c.kept);
  }
}

TEST(AnimGifOptimize, CleanupKeepsLoopOnTheFirstFrameAndNeededControls) {
  // The third frame has delay 0 and disposal 2, so the disposal is the one setting that can keep
  // its control extension.
  std::vector<FrameSpec> spec = {FrameSpec{Red, 10}, FrameSpec{Blue, 0}, FrameSpec{Lime, 0, 2}};
  spec[0].loops = 3;
  // A loop extension on a later frame must go. Frame 1 therefore starts with two extensions, loop
  // and control, and ends with none.
  spec[1].loops = 1;
  auto gif = Anim(4, 4, spec);
  gif->OptimizeFrames(gooCleanup, 0, 0, 8);
  ASSERT_EQ(gif->Count(), 3);
  EXPECT_EQ(gif->SubImage(0)->Extensions()->Count(), 2);  // loop and delay 10
  EXPECT_EQ(gif->SubImage(1)->Extensions()->Count(), 0);  // delay 0, disposal 0
  EXPECT_EQ(gif->SubImage(2)->Extensions()->Count(), 1);  // disposal 2 stays
}

TEST(AnimGifOptimize, CleanupDropsUnusedTransparencyAndDisposalsTheNextFrameHides) {
  // Frame 0 says transparent but has no pixel of that index; frame 1 is
  // cleared after but frame 2 covers it whole; frame 2 is cleared after and
  // frame 3 covers only part of it, so its clearing still shows.
  std::vector<FrameSpec> spec = {FrameSpec{Red, 5, 1, Black}, FrameSpec{Blue, 5, 2}, FrameSpec{Lime, 5, 2},
                                 FrameSpec{Yellow, 5, 1}};
  // Frame 1 covers columns and rows 1 and 2, all inside the full-screen frame 2 that follows it.
  spec[1].left = spec[1].top = 1;
  spec[1].w = spec[1].h = 2;
  // Frame 3 covers the top left 2x2 pixels, so 12 of the 16 pixels cleared after frame 2 stay in
  // view and disposal 2 has to survive.
  spec[3].w = spec[3].h = 2;
  auto gif = Anim(4, 4, spec);
  // Played before the optimiser changes the frames in place. Gray is not in the global map, so a
  // cleared pixel cannot pass for one painted by a frame.
  const auto before = PlayFrames(gif.get(), clGray);
  gif->OptimizeFrames(gooCleanup, 0, 0, 8);
  EXPECT_FALSE(gif->SubImage(0)->Transparent());
  EXPECT_EQ(gif->SubImage(1)->GraphicControlExtension()->Disposal(), 0);
  EXPECT_EQ(gif->SubImage(2)->GraphicControlExtension()->Disposal(), 2);
  const auto after = PlayFrames(gif.get(), clGray);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(vtest::CompareImages(after[i], before[i]).DifferentPixels, 0) << "frame " << i;
}

TEST(AnimGifOptimize, CroppingTrimsTransparentBordersAndDropsEmptyFrames) {
  // A 6x5 frame of the transparent index with a 2x2 block at (2, 1).
  auto gif = Anim(6, 5, {FrameSpec{Black, 7, 1, Black}, FrameSpec{Black, 20, 1, Black}});
  TGIFSubImage* f = gif->SubImage(0);
  for (int y = 1; y < 3; ++y)
    for (int x = 2; x < 4; ++x) f->ScanLineOf(y)[x] = uint8_t(Red + x - 2);
  // The block fills columns 2 and 3 of rows 1 and 2. As right and bottom are exclusive, the
  // cropped rectangle is (2, 1, 4, 3), and each of its rows reads Red, Lime.
  gif->OptimizeFrames(gooCrop, 0, 0, 8);
  ASSERT_EQ(gif->Count(), 1);  // the second frame held nothing
  f = gif->SubImage(0);
  EXPECT_EQ(f->FrameRect(), (TRect{2, 1, 4, 3}));
  EXPECT_EQ(Pixels(f), (std::vector<uint8_t>{Red, Lime, Red, Lime}));
  // The dropped frame's time moves to the frame before it, 7 + 20 = 27, so the animation lasts as
  // long as before.
  EXPECT_EQ(f->GraphicControlExtension()->Delay(), 27);

  // A delay sum beyond 16 bits saturates.
  auto big = Anim(4, 4, {FrameSpec{Red, 65000, 1, Black}, FrameSpec{Black, 1000, 1, Black}});
  // 65000 + 1000 is 66000, which would wrap to 464 in 16 bits. Frame 0 names Black as transparent
  // but is filled with Red, so only the second frame counts as empty.
  big->OptimizeFrames(gooCrop, 0, 0, 8);
  ASSERT_EQ(big->Count(), 1);
  EXPECT_EQ(big->SubImage(0)->GraphicControlExtension()->Delay(), 65535);
}

TEST(AnimGifOptimize, MergingMakesRepeatedPixelsTransparent) {
  struct Case {
    const char* name;
    // Disposal 2 or 3 takes frame 0's blue away before frame 1 is painted. A transparent pixel
    // would then show something else, so frame 1 has to stay as it is.
    int previousDisposal;
    int otherTransparent;  // a third frame on the global map with this transparent index, -1 none
    bool halfDiffers;      // the right half of frame 1 is red, not blue
    int expectT;           // -1: frame 1 unchanged
    // Stays at 8 when an index can be reused or nothing is merged, and becomes 9 when a colour is
    // appended.
    int globalCount;
  };
  const std::vector<Case> cases = {
      {"previous frame cleared after", 2, -1, false, -1, 8},
      {"previous frame restored after", 3, -1, false, -1, 8},
      {"black added to the global map", 1, -1, false, 8, 9},
      {"another frame's index reused", 1, Yellow, false, Yellow, 8},
      {"another frame's index shown here: black added", 1, Red, true, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameSpec> spec = {FrameSpec{Blue, 5, c.previousDisposal}, FrameSpec{Blue, 5, 1}};
    if (c.otherTransparent >= 0) spec.push_back(FrameSpec{Lime, 5, 1, c.otherTransparent});
    auto gif = Anim(4, 2, spec);
    TGIFSubImage* f = gif->SubImage(1);
    // Red is now a visible colour of frame 1. Reusing the third frame's transparent index, also
    // Red, would punch a hole in the right half, so a new index is needed.
    if (c.halfDiffers)
      for (int y = 0; y < 2; ++y) f->ScanLineOf(y)[2] = f->ScanLineOf(y)[3] = Red;
    const std::vector<uint8_t> original = Pixels(f);
    const auto before = PlayFrames(gif.get(), clGray);
    gif->OptimizeFrames(gooMerge, 0, 0, 8);
    EXPECT_EQ(gif->GlobalColorMap()->Count(), c.globalCount);
    if (c.expectT < 0) {
      EXPECT_EQ(Pixels(f), original);
      EXPECT_FALSE(f->Transparent());
      continue;
    }
    ASSERT_TRUE(f->Transparent());
    // Index 8 is the slot after the eight map colours 0 to 7; a reused index is the one the third
    // frame already has.
    EXPECT_EQ(f->GraphicControlExtension()->TransparentColorIndex(), c.expectT);
    // Pixels that repeat frame 0 take the transparent index, and those that differ keep their
    // colour.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(f->ScanLineOf(y)[x], c.halfDiffers && x >= 2 ? uint8_t(Red) : uint8_t(c.expectT)) << x << "," << y;
    const auto after = PlayFrames(gif.get(), clGray);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(vtest::CompareImages(after[i], before[i]).DifferentPixels, 0) << "frame " << i;
  }
}

TEST(AnimGifOptimize, MergingAddsAControlExtensionAndSkipsRestoredFrames) {
  // Frame 1 restores what was there before it, so frame 2 merges with frame 0.
  std::vector<FrameSpec> spec = {FrameSpec{Blue, 5, 1}, FrameSpec{Red, 5, 3}, FrameSpec{Blue}};
  // Frame 1 covers a corner only and puts the blue back afterwards, so all 16 pixels of frame 2
  // repeat what is on the screen.
  spec[1].w = spec[1].h = 2;
  auto gif = Anim(4, 4, spec);
  // Frame 2 was given no delay and so has no control extension; the one found after the call must
  // come from the merge.
  ASSERT_EQ(gif->SubImage(2)->GraphicControlExtension(), nullptr);
  const auto before = PlayFrames(gif.get(), clGray);
  gif->OptimizeFrames(gooMerge, 0, 0, 8);
  TGIFSubImage* f = gif->SubImage(2);
  ASSERT_NE(f->GraphicControlExtension(), nullptr);
  EXPECT_TRUE(f->Transparent());
  EXPECT_EQ(Pixels(f), std::vector<uint8_t>(16, 8));
  const auto after = PlayFrames(gif.get(), clGray);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(vtest::CompareImages(after[i], before[i]).DifferentPixels, 0) << "frame " << i;
}

TEST(AnimGifOptimize, PaletteReductionMethodIsRefusedOnlyWithoutCleanup) {
  auto gif = Anim(4, 4, {FrameSpec{Red, 5}, FrameSpec{Blue, 5}});
  try {
    gif->OptimizeFrames(gooReduceColors, 9, 0, 8);
    ADD_FAILURE() << "nothing raised";
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message, "Invalid reduction method");
  }
  // Runs on the same picture the refused call was given, so this also shows that the refusal left
  // it usable.
  EXPECT_NO_THROW(gif->OptimizeFrames(gooReduceColors | gooCleanup, 9, 0, 8));
  EXPECT_NO_THROW(gif->OptimizeFrames(gooReduceColors, 0, 0, 8));
}

TEST(AnimGifOptimize, AllOptionsKeepTheAnimationAndShrinkTheFile) {
  // Mixed disposals, transparency and repeated pixels on an 8x6 screen.
  std::vector<FrameSpec> spec = {FrameSpec{Blue, 8, 1}, FrameSpec{Blue, 8, 1, Black}, FrameSpec{Red, 8, 2},
                                 FrameSpec{Lime, 8, 1, Yellow}, FrameSpec{Lime, 8, 3}, FrameSpec{Blue, 8, 1}};
  spec[0].loops = 0;
  // Covers columns 2 to 5 of rows 1 to 3, which takes in the red dot of frame 1 at (3, 2) and the
  // later hole at (2, 2).
  spec[2].left = 2, spec[2].top = 1, spec[2].w = 4, spec[2].h = 3;
  // Lime on top of the lime frame 3 changes nothing in view, so this frame can be dropped.
  spec[4].left = 5, spec[4].top = 4, spec[4].w = 3, spec[4].h = 2;
  auto gif = Anim(8, 6, spec);
  // Frame 1: transparent border around a red dot; frame 3 a yellow hole.
  gif->SubImage(1)->ScanLineOf(0)[0] = Black;
  gif->SubImage(1)->ScanLineOf(5)[7] = Black;
  gif->SubImage(1)->ScanLineOf(2)[3] = Red;
  // The hole lies where frame 2 was cleared, so it shows the background. Merging or dropping the
  // wrong frame would change this pixel.
  gif->SubImage(3)->ScanLineOf(2)[2] = Yellow;
  const auto before = Distinct(PlayFrames(gif.get(), clWhite));
  TMemoryStream a;
  gif->SaveToStream(&a);
  gif->OptimizeFrames(kAll, 0, 0, 8);
  TMemoryStream b;
  gif->SaveToStream(&b);
  EXPECT_LT(b.Size(), a.Size());
  // Saving leaves the position at the end, so the stream is rewound before it is read.
  b.SetPosition(0);
  TGIFImage again;
  again.LoadFromStream(&b);
  EXPECT_LT(gif->Count(), 6);
  // Checks the picture in memory and the one read back, so a fault in either the optimiser or the
  // saved form shows up.
  for (TGIFImage* g : {gif.get(), &again}) {
    const auto after = Distinct(PlayFrames(g, clWhite));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(vtest::CompareImages(after[i], before[i]).DifferentPixels, 0) << "frame " << i;
  }
}

TEST(AnimGifOptimize, FormDataStreamingOptimisesOnlyWhenSwitchedOn) {
  auto gif = Anim(4, 4, {FrameSpec{Blue, 5}, FrameSpec{Red, 5}});
  auto* comment = new TGIFCommentExtension(gif->SubImage(1));
  comment->Text()->Add("a comment nobody needs");
  gif->SubImage(1)->Extensions()->Add(comment);
  TMemoryStream plain, data, optimised;
  gif->SaveToStream(&plain);
  gif->WriteData(&data);
  EXPECT_EQ(data.Size(), plain.Size());
  // The switch is global, so it is on for this one call and off again before the checks.
  GIFOptimizeOnStream = true;
  gif->WriteData(&optimised);
  GIFOptimizeOnStream = false;
  EXPECT_LT(optimised.Size(), plain.Size());
  ASSERT_EQ(gif->Count(), 2);
  // The comment is gone from the picture itself: streaming with the switch on optimises the frames
  // in place, not a copy.
  EXPECT_EQ(gif->SubImage(1)->Extensions()->Count(), 1);  // only the control extension stays
}

}  // namespace anim_gif_optimize_test
