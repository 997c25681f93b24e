// Painters of the animating GIF class: frame timing on the manual clock
// (unthreaded and threaded), loop counts, the frame chosen by the
// frame-painted event, stopping and freeing, errors raised while playing,
// the buffers restored under disposal 2, and Draw's rendered bitmap.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "pictures/AnimGIF.h"
#include "platform/rtl/Clock.h"
#include "platform/winapi/WinGdi.h"
#include "tests/pictures/anim_gif_fixture.h"
#include "tests/support/HeadlessHarness.h"

namespace anim_gif_painter_test {

using namespace anim_gif_fixture;

// What the frame-painted event saw: the frame, the clock, a pixel.
struct Record {
  // The three vectors grow together, one entry an event, so index i means the same painted frame
  // in each.
  std::vector<int> frames;
  std::vector<uint32_t> times;
  std::vector<TColor> pixels;
};

// Replaces the picture's frame-painted handler. It keeps a reference to r and the bare canvas
// pointer, so both must outlive the playing.
void Listen(TGIFImage* gif, Record& r, TCanvas* c, int x = 0, int y = 0,
            std::function<void(TGIFPainter*)> also = {}) {
  gif->OnFramePainted = [&r, c, x, y, also](TObject* s) {
    auto* p = static_cast<TGIFPainter*>(s);
    r.frames.push_back(p->ActiveFrame);
    r.times.push_back(GetTickCount());
    r.pixels.push_back(c->Pixels(x, y));
    // Runs after the recording, so it sees r.frames with the current frame counted, and a change
    // it makes to ActiveFrame does not alter the entry just stored.
    if (also) also(p);
  };
}

// The count is read while the list is locked, as painter threads may be ending meanwhile. It goes
// into a local so that the lock can be released before returning.
int32_t PainterCount(TGIFImage* gif) {
  const int32_t n = gif->Painters()->LockList()->Count();
  gif->Painters()->UnlockList();
  return n;
}

// Masks to be joined with |. Without kThreaded, CreatePainter plays the whole animation before it
// returns and gives back nullptr; with it, the caller gets a painter to start.
constexpr TGIFDrawOptions kAnimate = GIFDrawBit(gdoAnimate);
constexpr TGIFDrawOptions kThreaded = GIFDrawBit(gdoThreaded);
constexpr TGIFDrawOptions kLoop = GIFDrawBit(gdoLoop);

// In an unthreaded wait the manual clock moves on without help from the test. A threaded wait with
// a positive speed lasts until the test calls AdvanceClock or stops the painter.
class AnimGifPainter : public headless::HeadlessTest {};

// ------------------------------------------------------------------ timing

TEST_F(AnimGifPainter, UnthreadedTimingOnTheManualClock) {
  struct Case {
    // A percentage that scales the delay unit: 12 ms at 100, 6 ms at 200, 24 ms at 50. At zero or
    // below, each wait here is 12000 ms.
    int speed;
    std::vector<int> delays;
    uint32_t firstWait;          // before the first frame: one delay unit
    // One entry fewer than delays, since the last frame's delay has no frame after it. At speed
    // 200, delay 1 is raised to 3 units of 6 ms, which gives 18.
    std::vector<uint32_t> waits;  // between frames, in ms
  };
  const std::vector<Case> cases = {
      // 1 and 2 are raised to 3 units, 0 and no extension wait 10, a delay
      // above 1000 units is capped there; a unit is 12 ms.
      {100, {1, 2, 0, -1, 1500, 5, 7}, 12, {36, 36, 120, 120, 12000, 60}},
      {200, {1, 10, 4}, 6, {18, 60}},
      {50, {3, 10}, 24, {72}},
      {0, {3, 10, 4}, 12000, {12000, 12000}},
      {-5, {3, 10}, 12000, {12000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    auto gif = Anim(4, 4, Delays(c.delays));
    gif->AnimationSpeed = c.speed;
    auto target = Target(4, 4, clGray);
    Record r;
    Listen(gif.get(), r, target->Canvas());
    const uint32_t t0 = GetTickCount();
    TGIFPainter* ref = nullptr;
    // By the time this returns, the animation has been played and its painter is gone, so there is
    // nothing to hand back and ref is null.
    EXPECT_EQ(gif->CreatePainter(&ref, target->Canvas(), kAnimate, TRect{0, 0, 4, 4}), nullptr);
    EXPECT_EQ(ref, nullptr);
    ASSERT_EQ(r.frames.size(), c.delays.size());
    EXPECT_EQ(r.times[0] - t0, c.firstWait);
    for (size_t i = 0; i < c.waits.size(); ++i) {
      EXPECT_EQ(r.frames[i], int(i));
      EXPECT_EQ(r.times[i + 1] - r.times[i], c.waits[i]) << "after frame " << i;
      // Delays fills frame i with colour 1 + i % 7, so the same formula tells which colour must be
      // on the canvas.
      EXPECT_EQ(r.pixels[i], kMap[1 + i % 7]) << "frame " << i;
    }
    EXPECT_EQ(PainterCount(gif.get()), 0);
  }
}

TEST_F(AnimGifPainter, ThreadedTimingOnTheManualClock) {
  struct Case {
    int speed;
    std::vector<int> delays;
    // At speed 100, delay 1 gives 3 x 12 = 36, delay 0 gives 10 x 12 = 120, and 1500 gives the
    // full 18000, where an unthreaded painter stops at 12000.
    std::vector<int32_t> waits;  // ms between frames
  };
  // Threaded painters do not cap long delays and paint the first frame at once.
  const std::vector<Case> cases = {
      {100, {1, 0, 1500, -1, 2}, {36, 120, 18000, 120}},
      {200, {1, 10, 3}, {18, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    auto gif = Anim(4, 4, Delays(c.delays));
    gif->AnimationSpeed = c.speed;
    auto target = Target(4, 4, clGray);
    Record r;
    Listen(gif.get(), r, target->Canvas());
    const uint32_t t0 = GetTickCount();
    TGIFPainter* ref = nullptr;
    // The painter does not play until StartPainting is called, and ref points to it as long as it
    // lives.
    TGIFPainter* p = gif->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{0, 0, 4, 4});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ref, p);
    p->StartPainting();
    ASSERT_TRUE(PumpUntil([&] { return r.frames.size() == 1; }));
    // Nothing has moved the clock since t0, so equal times mean the first frame came without a
    // wait.
    EXPECT_EQ(r.times[0], t0);
    for (size_t k = 1; k < c.delays.size(); ++k) {
      // The clock may move only once the painter's k-th wait has begun; moved sooner, the wait
      // would start from the later time. The test of ref comes first because it turns null when
      // the painter ends.
      ASSERT_TRUE(PumpUntil([&] { return ref && ref->WaitsStarted() >= int32_t(k); }));
      const int32_t wait = c.waits[k - 1];
      EXPECT_EQ(ref->LastWaitTime(), wait) << "before frame " << k;
      // Stops one millisecond short, then pumps for 30 ms of real time so that a frame arriving
      // too early has a chance to be seen.
      AdvanceClock(uint64_t(wait - 1));
      PumpFor(30);
      EXPECT_EQ(r.frames.size(), k) << "frame " << k << " came early";
      AdvanceClock(1);
      ASSERT_TRUE(PumpUntil([&] { return r.frames.size() == k + 1; }));
      // Exact equality is possible because the clock stands still between the two advances.
      EXPECT_EQ(r.times[k] - r.times[k - 1], uint32_t(wait));
      EXPECT_EQ(r.pixels[k], kMap[1 + k % 7]);
    }
    ASSERT_TRUE(PumpUntil([&] { return ref == nullptr; }));
    // Builds 0, 1, 2 and so on, to check that each frame was painted once and in order.
    std::vector<int> all(c.delays.size());
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(r.frames, all);
    EXPECT_EQ(PainterCount(gif.get()), 0);
  }
}

TEST_F(AnimGifPainter, ThreadedSpeedZeroWaitsForAStopAndNegativeNeverWaits) {
  auto gif = Anim(4, 4, Delays({5, 5, 5}));
  auto target = Target(4, 4, clGray);
  Record r;
  Listen(gif.get(), r, target->Canvas());
  gif->AnimationSpeed = -1;
  TGIFPainter* ref = nullptr;
  gif->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{0, 0, 4, 4})->StartPainting();
  ASSERT_TRUE(PumpUntil([&] { return ref == nullptr; }));
  EXPECT_EQ(r.frames, (std::vector<int>{0, 1, 2}));
  // Three equal times on a clock that nobody advanced: the painter went from frame to frame
  // without waiting.
  EXPECT_EQ(r.times, (std::vector<uint32_t>(3, r.times[0])));

  // Assigns to the same object, so the reference held by the handler stays valid.
  r = Record{};
  gif->AnimationSpeed = 0;
  gif->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{0, 0, 4, 4})->StartPainting();
  ASSERT_TRUE(PumpUntil([&] { return ref && ref->WaitsStarted() == 1; }));
  // A wait time of -1 has no end, so advancing the clock by 10000 seconds below brings no second
  // frame.
  EXPECT_EQ(ref->LastWaitTime(), -1);
  AdvanceClock(10000000);
  PumpFor(40);
  EXPECT_EQ(r.frames.size(), 1u);
  const auto before = std::chrono::steady_clock::now();
  gif->StopAllPainters();
  // Measured in real time: the stop has to wake the waiting thread, whatever the manual clock
  // says.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  // Checked without pumping, so StopAllPainters must not return until the painter is gone.
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(PainterCount(gif.get()), 0);
  EXPECT_EQ(r.frames.size(), 1u);
}

// ------------------------------------------------------------------- loops

TEST_F(AnimGifPainter, LoopCountsAndOptions) {
  struct Case {
    const char* name;
    // Count 3 means three passes in all, hence two loop starts. Count 0 is endless for a threaded
    // painter but a single pass for an unthreaded one, which would otherwise hold its caller
    // inside CreatePainter.
    int loops;      // loop extension count, -1 none
    // Later passes restart at this frame, not at frame 0: with the extension on frame 1 the order
    // is 0, 1, 2, 1, 2, 1, 2.
    int loopFrame;  // the frame holding it
    TGIFDrawOptions options;
    int stopAfter;  // the handler stops the painter after this many frames (0: never)
    std::vector<int> frames;
    int loopStarts;  // OnLoopStart: every pass after the first
  };
  const std::vector<Case> cases = {
      {"no loop extension", -1, 0, kAnimate | kLoop, 0, {0, 1, 2}, 0},
      {"three passes from frame 1", 3, 1, kAnimate | kLoop, 0, {0, 1, 2, 1, 2, 1, 2}, 2},
      {"count 0 unthreaded plays once", 0, 0, kAnimate | kLoop, 0, {0, 1, 2}, 0},
      {"without gdoLoop one pass", 2, 0, kAnimate, 0, {0, 1, 2}, 0},
      {"without gdoAnimate the first frame", 2, 0, kLoop, 0, {0}, 0},
      {"gdoLoopForever until stopped", 2, 0, kAnimate | kLoop | GIFDrawBit(gdoLoopForever), 8,
       {0, 1, 2, 0, 1, 2, 0, 1}, 2},
      {"count 0 threaded loops until stopped", 0, 0, kAnimate | kLoop | kThreaded, 7, {0, 1, 2, 0, 1, 2, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameSpec> spec = Delays({3, 3, 3});
    if (c.loops >= 0) spec[size_t(c.loopFrame)].loops = c.loops;
    auto gif = Anim(4, 4, spec);
    if (c.options & kThreaded) gif->AnimationSpeed = -1;  // no waits
    auto target = Target(4, 4, clGray);
    Record r;
    int loopStarts = 0;
    gif->OnLoopStart = [&](TObject*) { ++loopStarts; };
    Listen(gif.get(), r, target->Canvas(), 0, 0, [&](TGIFPainter* p) {
      // Listen has already stored the current frame, so the size includes it and a stop after 8
      // leaves exactly 8 entries. The unthreaded endless case depends on this to return at all.
      if (c.stopAfter && int(r.frames.size()) == c.stopAfter) p->StopPainting();
    });
    TGIFPainter* ref = nullptr;
    // Unthreaded cases have finished by now and give nullptr, so only a threaded painter is
    // started. For the others, the wait below ends at once because ref is null.
    if (TGIFPainter* p = gif->CreatePainter(&ref, target->Canvas(), c.options, TRect{0, 0, 4, 4})) p->StartPainting();
    ASSERT_TRUE(PumpUntil([&] { return ref == nullptr; }));
    EXPECT_EQ(r.frames, c.frames);
    EXPECT_EQ(loopStarts, c.loopStarts);
  }
}

TEST_F(AnimGifPainter, FramePaintedHandlerChoosesTheNextFrame) {
  auto gif = Anim(4, 4, Delays({3, 3, 3, 3}));
  auto target = Target(4, 4, clGray);
  Record r;
  Listen(gif.get(), r, target->Canvas(), 0, 0, [&](TGIFPainter* p) {
    // The value set here is the next frame painted, not the one before it: after frame 0 comes 2,
    // then 1, and from there the usual order 2, 3.
    if (r.frames.size() == 1) p->ActiveFrame = 2;
    if (r.frames.size() == 2) p->ActiveFrame = 1;
  });
  gif->CreatePainter(nullptr, target->Canvas(), kAnimate, TRect{0, 0, 4, 4});
  EXPECT_EQ(r.frames, (std::vector<int>{0, 2, 1, 2, 3}));
  // Frame 2 is filled with colour 1 + 2 = 3, so the jump shows on the canvas and not just in the
  // number.
  EXPECT_EQ(r.pixels[1], kMap[3]);
}

TEST_F(AnimGifPainter, APassThatPaintsNothingEndsTheRun) {
  // The loop starts at an empty frame: without the guard a painter asked to
  // loop for ever would spin without painting.
  std::vector<FrameSpec> spec = Delays({3, 3});
  spec[0].empty = true;
  auto gif = Anim(4, 4, spec);
  gif->AnimationSpeed = -1;
  auto target = Target(4, 4, clGray);
  Record r;
  Listen(gif.get(), r, target->Canvas());
  TGIFPainter* ref = nullptr;
  gif->CreatePainter(&ref, target->Canvas(), kAnimate | kLoop | kThreaded | GIFDrawBit(gdoLoopForever),
                     TRect{0, 0, 4, 4})
      ->StartPainting();
  // Pumps for a fixed time, long enough for a run that ends by itself; a painter still looping is
  // caught by the check of ref.
  PumpFor(200);
  EXPECT_EQ(ref, nullptr) << "the painter is still running";
  // Frame 1 does have pixels, yet no painted event comes at all: the run ends at the empty frame.
  EXPECT_TRUE(r.frames.empty());
  // If the check above failed, a painter may still be alive. It has to stop before ref, r and
  // target go out of scope, which happens before the picture is destroyed.
  gif->StopAllPainters();
}

TEST_F(AnimGifPainter, OneFramePicturesAndEmptyRectanglesGetNoThreadedPainter) {
  auto one = Anim(4, 4, Delays({3}));
  auto target = Target(4, 4, clGray);
  TGIFPainter* ref = nullptr;
  EXPECT_EQ(one->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded | kLoop, TRect{0, 0, 4, 4}), nullptr);
  // No painter is returned, but the single frame has been painted straight onto the canvas.
  EXPECT_EQ(target->Canvas()->Pixels(1, 1), clRed);
  auto two = Anim(4, 4, Delays({3, 3}));
  // Left and right are both 2, so the rectangle has a height but no width.
  EXPECT_EQ(two->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{2, 2, 2, 4}), nullptr);
  EXPECT_EQ(PainterCount(two.get()), 0);
}

// ------------------------------------------------------- stopping, freeing

TEST_F(AnimGifPainter, StoppingInALongDelayEndsAtOnce) {
  auto gif = Anim(4, 4, Delays({60000, 3}));
  auto target = Target(4, 4, clGray);
  Record r;
  Listen(gif.get(), r, target->Canvas());
  TGIFPainter* ref = nullptr;
  gif->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{0, 0, 4, 4})->StartPainting();
  ASSERT_TRUE(PumpUntil([&] { return ref && ref->WaitsStarted() == 1; }));
  // 60000 units of 12 ms, without the cap an unthreaded painter applies. The stop below therefore
  // cuts into a wait of 12 minutes.
  EXPECT_EQ(ref->LastWaitTime(), 720000);
  const auto before = std::chrono::steady_clock::now();
  gif->StopAllPainters();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(PainterCount(gif.get()), 0);
  EXPECT_EQ(r.frames.size(), 1u);
}

TEST_F(AnimGifPainter, FreeingThePictureWhilePaintersWaitInSynchronize) {
  // Three painters that never wait between frames, one never started: the
  // GUI thread does not serve them, so they wait in Synchronize when the
  // picture goes.
  auto gif = Anim(4, 4, Delays({3, 3, 3}));
  gif->AnimationSpeed = -1;
  auto target = Target(4, 4, clGray);
  int painted = 0;
  gif->OnFramePainted = [&](TObject*) { ++painted; };
  const TGIFDrawOptions opts = kAnimate | kLoop | kThreaded | GIFDrawBit(gdoLoopForever);
  gif->CreatePainter(nullptr, target->Canvas(), opts, TRect{0, 0, 4, 4})->StartPainting();
  gif->CreatePainter(nullptr, target->Canvas(), opts, TRect{0, 0, 2, 2})->StartPainting();
  // Never started, so its thread has not run any painting; freeing the picture must cope with this
  // state too.
  gif->CreatePainter(nullptr, target->Canvas(), opts, TRect{0, 0, 3, 3});
  PumpFor(20);
  // Sleeps without pumping, so the two running painters reach Synchronize and stay there with
  // their requests unserved.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(PainterCount(gif.get()), 3);
  // Destroys the picture on the very thread the painters are waiting for. Waiting for them without
  // serving or releasing them would hang here.
  gif.reset();
  const int after = painted;
  PumpFor(50);
  // A paint request left in the queue would raise the count during the pumping, after the picture
  // is gone.
  EXPECT_EQ(painted, after);
}

TEST_F(AnimGifPainter, QuitSeenWhileStoppingIsPostedAgainAfterTheWait) {
  auto gif = Anim(4, 4, Delays({60000, 3}));
  auto target = Target(4, 4, clGray);
  TGIFPainter* ref = nullptr;
  gif->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{0, 0, 4, 4})->StartPainting();
  ASSERT_TRUE(PumpUntil([&] { return ref && ref->WaitsStarted() == 1; }));
  // The quit message is already queued when the stop begins, so a wait that handles messages can
  // meet it.
  PostQuitMessage(7);
  gif->StopAllPainters();
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(PainterCount(gif.get()), 0);
  MSG msg;
  // The filter lets only WM_QUIT through. The message must still be there, with its exit code 7,
  // so that the application's main loop can end.
  ASSERT_TRUE(PeekMessage(&msg, HWND{}, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(7));
}

// ------------------------------------------------------------------ errors

TEST_F(AnimGifPainter, ErrorsWhilePlayingReachTheCallerOrTheApplication) {
  auto gif = Anim(4, 4, Delays({3, 3}));
  auto target = Target(4, 4, clGray);
  gif->OnFramePainted = [](TObject*) { throw Exception("painter boom"); };
  TGIFPainter* ref = nullptr;
  try {
    gif->CreatePainter(&ref, target->Canvas(), kAnimate, TRect{0, 0, 4, 4});
    ADD_FAILURE() << "nothing raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "painter boom");
  }
  // The error leaves through CreatePainter, and even then the painter is taken off the list and
  // ref is cleared.
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(PainterCount(gif.get()), 0);

  // Draw plays an unthreaded animation itself, and passes the error on.
  gif->SetDrawOptions(kAnimate | GIFDrawBit(gdoTransparent));
  EXPECT_THROW(gif->Draw(target->Canvas(), TRect{0, 0, 4, 4}), Exception);
  EXPECT_EQ(gif->DrawPainter(), nullptr);

  // A threaded painter's error goes to the application's handler.
  std::vector<std::string> reported;
  Application->OnException = [&](TObject*, const Exception& e) { reported.push_back(e.Message); };
  gif->AnimationSpeed = -1;
  gif->CreatePainter(&ref, target->Canvas(), kAnimate | kThreaded, TRect{0, 0, 4, 4})->StartPainting();
  ASSERT_TRUE(PumpUntil([&] { return ref == nullptr; }));
  // Exactly one report: the painter ends at the first error. Had it gone on to frame 1, the
  // handler would have thrown again.
  EXPECT_EQ(reported, (std::vector<std::string>{"painter boom"}));
  EXPECT_EQ(PainterCount(gif.get()), 0);
}

// ----------------------------------------------------------------- buffers

TEST_F(AnimGifPainter, DisposalTwoRestoresTheBufferUnderARectangleAwayFromTheOrigin) {
  // Frame 0 covers the screen and is cleared after; frame 1 paints a 2x2
  // corner. The rectangle sits at (8, 8) on a yellow canvas.
  struct Case {
    TGIFDrawOptions options;
    // What comes back under frame 0 once it is cleared: the picture's DrawBackgroundColor when
    // drawn opaque, the canvas's own yellow when drawn transparent.
    TColor restored;
  };
  for (const Case& c : {Case{kAnimate, clLime}, Case{kAnimate | GIFDrawBit(gdoTransparent), clYellow}}) {
    SCOPED_TRACE(c.options);
    std::vector<FrameSpec> spec(2);
    spec[0] = FrameSpec{Red, 3, 2};
    spec[1] = FrameSpec{Blue, 3, 1};
    spec[1].w = spec[1].h = 2;
    auto gif = Anim(4, 4, spec);
    gif->DrawBackgroundColor = clLime;
    auto target = Target(12, 12, clYellow);
    Record r;
    // Samples (11, 11), the last pixel of the rectangle. Frame 1 covers only (8, 8) to (9, 9), so
    // the second sample shows the restored buffer.
    Listen(gif.get(), r, target->Canvas(), 11, 11);
    gif->CreatePainter(nullptr, target->Canvas(), c.options, TRect{8, 8, 12, 12});
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.pixels[0], clRed);
    EXPECT_EQ(r.pixels[1], c.restored);
    EXPECT_EQ(target->Canvas()->Pixels(8, 8), clBlue);
    // Just outside the rectangle: a restore that took the wrong offset could spill over here.
    EXPECT_EQ(target->Canvas()->Pixels(7, 7), clYellow);
  }
}

TEST_F(AnimGifPainter, TiledRestoreWithoutABackgroundColourTakesTheScreenBackground) {
  std::vector<FrameSpec> spec(2);
  spec[0] = FrameSpec{Red, 3, 2};
  // Frame 0 covers columns and rows 1 and 2 of each 4x4 tile, and frame 1 covers only pixel (0,
  // 0).
  spec[0].left = spec[0].top = 1;
  spec[0].w = spec[0].h = 2;
  spec[1] = FrameSpec{Lime, 3, 1};
  spec[1].w = spec[1].h = 1;
  auto gif = Anim(4, 4, spec);
  // DrawBackgroundColor is left unset here, so the restore has to fall back on this index of the
  // global map.
  gif->Header()->BackgroundColorIndex = Blue;
  auto target = Target(8, 8, clYellow);
  Record r;
  // Pixel (6, 6) is (2, 2) within the second tile of the diagonal, so the samples prove that the
  // restore reaches beyond the first tile.
  Listen(gif.get(), r, target->Canvas(), 6, 6);
  gif->CreatePainter(nullptr, target->Canvas(), kAnimate | GIFDrawBit(gdoTile), TRect{0, 0, 8, 8});
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.pixels[0], clRed);
  EXPECT_EQ(r.pixels[1], clBlue);
  EXPECT_EQ(target->Canvas()->Pixels(2, 2), clBlue);
  EXPECT_EQ(target->Canvas()->Pixels(4, 4), clLime);
  // No frame covers (3, 3), so it keeps the canvas colour: the restore is confined to the frame's
  // own rectangle.
  EXPECT_EQ(target->Canvas()->Pixels(3, 3), clYellow);
}

TEST_F(AnimGifPainter, DisposalThreeShowsThePreviousPictureAgain) {
  std::vector<FrameSpec> spec(3);
  spec[0] = FrameSpec{Red, 3, 1};
  spec[1] = FrameSpec{Blue, 3, 3};
  spec[1].w = spec[1].h = 2;
  spec[2] = FrameSpec{Lime, 3, 1};
  // Frame 2 paints only the pixel (3, 3), so the third sample at (0, 0) shows what disposal 3
  // brought back, the red of frame 0.
  spec[2].left = spec[2].top = 3;
  spec[2].w = spec[2].h = 1;
  auto gif = Anim(4, 4, spec);
  auto target = Target(4, 4, clYellow);
  Record r;
  Listen(gif.get(), r, target->Canvas(), 0, 0);
  gif->CreatePainter(nullptr, target->Canvas(), kAnimate, TRect{0, 0, 4, 4});
  EXPECT_EQ(r.pixels, (std::vector<TColor>{clRed, clBlue, clRed}));
  EXPECT_EQ(target->Canvas()->Pixels(3, 3), clLime);
}

// -------------------------------------------------------------------- Draw

TEST_F(AnimGifPainter, DrawWaitsForTheFirstFrameAndEachLaterFrameFiresChanged) {
  auto gif = Anim(4, 4, Delays({5, 5, 5}));
  // The rest of the test depends on the picture being threaded by default, so this is made sure of
  // first.
  ASSERT_EQ(gif->DrawOptions() & kThreaded, kThreaded);
  int changes = 0;
  gif->OnChange = [&](TObject*) { ++changes; };
  auto target = Target(4, 4, clGray);
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  // Read with no pumping in between: Draw must not return before the first frame is there.
  EXPECT_EQ(target->Canvas()->Pixels(2, 2), kMap[1]);
  ASSERT_NE(gif->DrawPainter(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return gif->DrawPainter() && gif->DrawPainter()->WaitsStarted() == 1; }));
  const int before = changes;
  // Delay 5 is 5 x 12 = 60 ms, just enough for the second frame and not for the third.
  AdvanceClock(60);
  ASSERT_TRUE(PumpUntil([&] { return changes > before; }));
  // The painter's later frames go to the rendered bitmap. It takes this second Draw, prompted by
  // the change event, to bring the new one to the canvas.
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  EXPECT_EQ(target->Canvas()->Pixels(2, 2), kMap[2]);
  // Clearing the animate option stops the painter; the next Draw shows the
  // first frame only.
  gif->SetDrawOptions(TGIFDrawOptions(gif->DrawOptions() & ~kAnimate));
  ASSERT_TRUE(PumpUntil([&] { return gif->DrawPainter() == nullptr; }));
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  EXPECT_EQ(target->Canvas()->Pixels(2, 2), kMap[1]);
  EXPECT_EQ(PainterCount(gif.get()), 0);
}

TEST_F(AnimGifPainter, ChangesThatDropTheRenderedBitmapStopTheDrawPainterFirst) {
  // The threaded draw painter plays into the rendered bitmap; adding a frame
  // frees that bitmap, so the painter must not paint there again.
  auto gif = Anim(4, 4, Delays({5, 5, 5}));
  auto target = Target(4, 4, clGray);
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  ASSERT_TRUE(PumpUntil([&] { return gif->DrawPainter() && gif->DrawPainter()->WaitsStarted() == 1; }));
  // The painter is in its first wait at this point, with a further frame still to paint into the
  // bitmap that is about to go.
  gif->AddSubImage(new TGIFSubImage(gif.get()));
  // Far more than the 60 ms the wait needs, so a painter that had not been stopped would wake and
  // paint.
  AdvanceClock(1000);
  ASSERT_TRUE(PumpUntil([&] { return gif->DrawPainter() == nullptr; }));
  EXPECT_EQ(PainterCount(gif.get()), 0);
  // The next Draw starts again from the first frame.
  gif->Draw(target->Canvas(), TRect{0, 0, 4, 4});
  EXPECT_EQ(target->Canvas()->Pixels(1, 1), kMap[1]);
  gif->StopAllPainters();
}

TEST_F(AnimGifPainter, DirectDrawKeepsOnePainterPerCanvasAndRectangle) {
  auto gif = Anim(4, 4, Delays({5, 5, 5}));
  gif->SetDrawOptions(TGIFDrawOptions(gif->DrawOptions() | GIFDrawBit(gdoDirectDraw)));
  int starts = 0;
  gif->OnAnimationStart = [&](TObject*) { ++starts; };
  auto a = Target(4, 4, clGray), b = Target(4, 4, clGray);
  gif->Draw(a->Canvas(), TRect{0, 0, 4, 4});
  // Draw does not promise a painted canvas in this mode, so the test pumps until the painter has
  // started before it reads a pixel.
  ASSERT_TRUE(PumpUntil([&] { return gif->DrawPainter() && gif->DrawPainter()->Started(); }));
  EXPECT_EQ(a->Canvas()->Pixels(1, 1), kMap[1]);
  // Again on the same canvas and rectangle: the running painter goes on.
  gif->Draw(a->Canvas(), TRect{0, 0, 4, 4});
  PumpFor(30);
  // A second painter would have raised the start count to 2 during the pumping.
  EXPECT_EQ(starts, 1);
  // Another canvas: the old painter ends, a new one paints there.
  gif->Draw(b->Canvas(), TRect{0, 0, 4, 4});
  ASSERT_TRUE(PumpUntil([&] { return gif->DrawPainter() && gif->DrawPainter()->Started(); }));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(gif->DrawPainter()->Canvas(), b->Canvas());
  EXPECT_EQ(b->Canvas()->Pixels(1, 1), kMap[1]);
  // The painter for the first canvas has left the list, not merely stopped painting.
  EXPECT_EQ(PainterCount(gif.get()), 1);
  // Both canvases and the counter are destroyed before the picture, so the painter using them has
  // to end here.
  gif->StopAllPainters();
  EXPECT_EQ(PainterCount(gif.get()), 0);
}

}  // namespace anim_gif_painter_test
