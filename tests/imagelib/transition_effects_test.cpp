// The views' transition object: its state, the tick on the manual clock, the
// curves, the object's own step routines against a numpy reference, pan and
// zoom and the fit of a rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/proc/ieXtraTransitions.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"

namespace transition_effects_test {

using Pixels = std::vector<uint8_t>;  // W x H x 3, blue green red, top row first

Pixels ReadBitmap(TBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  Pixels out(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&out[size_t(y) * w * 3], b->ScanLine(y), size_t(w) * 3);
  return out;
}

void WriteBitmap(TBitmap* b, const Pixels& p) {
  const int32_t w = b->Width(), h = b->Height();
  for (int32_t y = 0; y < h; ++y) std::memcpy(b->ScanLine(y), &p[size_t(y) * w * 3], size_t(w) * 3);
}

Pixels Noise(int32_t w, int32_t h, uint32_t seed) {
  TestRng rng(seed);
  Pixels p(size_t(w) * h * 3);
  for (uint8_t& v : p) v = rng.Byte();
  return p;
}

// A smooth picture: the zoom tests compare against an area average within 1.
Pixels Gradient(int32_t w, int32_t h, int32_t phase) {
  Pixels p(size_t(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 3];
      q[0] = uint8_t(40 + (x * 160) / std::max(w - 1, 1));
      q[1] = uint8_t(60 + (y * 120) / std::max(h - 1, 1) + phase);
      q[2] = uint8_t(200 - (x + y) * 100 / std::max(w + h - 2, 1));
    }
  return p;
}

Pixels Solid(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
  Pixels p(size_t(w) * h * 3);
  for (size_t i = 0; i < p.size(); i += 3) p[i] = b, p[i + 1] = g, p[i + 2] = r;
  return p;
}

class TransitionTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(640, 480);
  }
  TPictorView* MakeView(int32_t W, int32_t H) {
    auto* v = view_fixture::PlaceView(form, 0, 0, W, H);
    v->SetBackground(TColor(0x204080));  // red 0x80, green 0x40, blue 0x20
    Pump();
    return v;
  }
  // Starts Type on a view of W x H and replaces the two pictures with
  // Old and New (the tests call DrawFrame themselves: no time passes).
  TIETransitionEffects* StartWith(TPictorView* v, TIETransitionType Type, const Pixels& Old, const Pixels& New) {
    TBitmap pic;
    pic.SetPixelFormat(pf24bit);
    pic.SetSize(v->ClientWidth(), v->ClientHeight());
    TIETransitionEffects* t = v->Transition();
    t->Start(&pic, Type, 1000);
    WriteBitmap(t->OldBitmap(), Old);
    WriteBitmap(t->NewBitmap(), New);
    return t;
  }
  TForm* form = nullptr;
};

// --- state, Stop and the tick ---------------------------------------------

TEST_F(TransitionTest, NewObjectIsIdleAndStopDoesNothing) {
  TPictorView* v = MakeView(40, 30);
  TIETransitionEffects t(v);
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(t.Duration(), 1000);
  EXPECT_EQ(t.TransitionType(), iettNone);
  EXPECT_EQ(t.Timing(), ietmLinear);
  EXPECT_FALSE(t.UpdateOnStop());
  EXPECT_FALSE(t.Timer()->Enabled());
  EXPECT_EQ(t.Timer()->Interval(), 1u);
  EXPECT_EQ(t.Timer()->Owner(), v);
  for (TBitmap* b : {t.OldBitmap(), t.NewBitmap(), t.FrameBitmap()}) {
    EXPECT_EQ(b->Width(), 1);
    EXPECT_EQ(b->Height(), 1);
    EXPECT_EQ(b->PixelFormat(), pf24bit);
  }
  int stops = 0;
  t.OnTransitionStop = [&](TObject*) { ++stops; };
  t.Stop();
  t.TimerTick(nullptr);
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(t.FrameCount(), 0);
}

TEST_F(TransitionTest, BadStartsAreRefusedWithAMessage) {
  TPictorView* v = MakeView(40, 30);
  TIETransitionEffects* t = v->Transition();
  TBitmap pic;
  pic.SetSize(10, 10);
  EXPECT_THROW(t->Start(nullptr, iettCrossDissolve), EInvalidOperation);
  EXPECT_THROW(t->Start(&pic, iettNone), EInvalidOperation);
  EXPECT_THROW(t->Start(&pic, iettPanZoom), EInvalidOperation);
  EXPECT_THROW(t->Start(&pic, TIETransitionType(200)), EInvalidOperation);
  EXPECT_THROW(t->Start(&pic, iettCrossDissolve, 0), EInvalidOperation);
  EXPECT_THROW(t->StartPanZoom(nullptr, TRect(0, 0, 1, 1), TRect(0, 0, 1, 1)), EInvalidOperation);
  EXPECT_FALSE(t->Running());
  EXPECT_EQ(v->PaintLock(), 0);
}

// The Step each curve reaches, clamped to 0..1024.
TEST(TransitionCurves, StepsOfTheThreeCurves) {
  struct Case {
    TIETransitionTimingKind Timing;
    uint32_t Elapsed, Duration;
    int32_t Step;
  };
  const Case cases[] = {
      {ietmLinear, 0, 1000, 0},          {ietmLinear, 500, 1000, 512},      {ietmLinear, 1000, 1000, 1024},
      {ietmLinear, 5000, 1000, 1024},    {ietmExponential, 0, 1000, 6},     {ietmExponential, 1000, 1000, 1003},
      {ietmExponential, 2000, 1000, 1024},
      // ln(10t) has no value at t = 0 and is negative below t = 0.0066:
      // such a Step is the start.
      {ietmLogarithmic, 0, 1000, 0},     {ietmLogarithmic, 5, 1000, 0},     {ietmLogarithmic, 100, 1000, 556},
      {ietmLogarithmic, 1000, 1000, 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TIETransitionEffects::StepAt(c.Timing, c.Elapsed, c.Duration, 77), c.Step)
        << int(c.Timing) << " at " << c.Elapsed;
  EXPECT_EQ(TIETransitionEffects::StepAt(TIETransitionTimingKind(9), 500, 1000, 77), 77);
}

// A linear transition on the manual clock: each tick draws the Step of the
// previous tick's end; at Duration it stops in the same tick.
TEST_F(TransitionTest, LinearTickOnTheManualClock) {
  TPictorView* v = MakeView(32, 24);
  const Pixels A = Noise(32, 24, 1), B = Noise(32, 24, 2);
  TIETransitionEffects* t = StartWith(v, iettCrossDissolve, A, B);
  std::vector<int32_t> steps;
  int stops = 0;
  v->SetOnTransitionStep([&](TObject* s, int32_t step) {
    EXPECT_EQ(s, v);
    steps.push_back(step);
  });
  v->SetOnTransitionStop([&](TObject* s) {
    EXPECT_EQ(s, v);
    ++stops;
  });
  EXPECT_EQ(v->PaintLock(), 1);
  t->TimerTick(nullptr);  // the start's Step 0, computed at elapsed 0
  EXPECT_EQ(ReadBitmap(t->FrameBitmap()), A);
  AdvanceClock(500);
  t->TimerTick(nullptr);  // draws 0 again, computes 512
  EXPECT_EQ(t->Step(), 512);
  AdvanceClock(1);
  t->TimerTick(nullptr);
  EXPECT_EQ(steps, (std::vector<int32_t>{0, 0, 512}));
  EXPECT_EQ(t->FrameCount(), 3);
  AdvanceClock(499);
  t->TimerTick(nullptr);  // elapsed 1000: stops in this tick
  EXPECT_FALSE(t->Running());
  EXPECT_EQ(t->Step(), 1024);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(v->PaintLock(), 0);
  EXPECT_FALSE(t->Timer()->Enabled());
  EXPECT_EQ(t->FrameBitmap()->Width(), 1);
  t->Stop();
  t->TimerTick(nullptr);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(t->FrameCount(), 4);
}

// The exponential curve stops at 1003: the last picture comes from the end
// of the transition when UpdateOnStop is set.
TEST_F(TransitionTest, ExponentialEndsWithTheNewPicture) {
  TPictorView* v = MakeView(32, 24);
  TBitmap pic;
  pic.SetPixelFormat(pf24bit);
  pic.SetSize(32, 24);
  const Pixels B = Noise(32, 24, 5);
  WriteBitmap(&pic, B);
  TIETransitionEffects* t = v->Transition();
  t->Start(&pic, iettCrossDissolve, 1000, ietmExponential, true);
  std::vector<int32_t> steps;
  t->OnTransitionStep = [&](TObject*, int32_t s) { steps.push_back(s); };
  bool frameWasNew = true;
  t->OnTransitionStop = [&](TObject*) {};
  AdvanceClock(999);
  t->TimerTick(nullptr);
  AdvanceClock(1);
  // The frame of Step 1003 is not the new picture; what the window shows
  // after the last tick is.
  t->DrawFrame(t->Step());
  frameWasNew = ReadBitmap(t->FrameBitmap()) == B;
  EXPECT_FALSE(frameWasNew);
  EXPECT_EQ(t->Step(), 998);  // e^(5 x 0.999 - 2.718) / 10 x 1024
  t->TimerTick(nullptr);
  EXPECT_EQ(steps.back(), 998);
  EXPECT_EQ(t->Step(), 1003);
  EXPECT_FALSE(t->Running());
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(v->Handle(), &w, &h);
  ASSERT_NE(px, nullptr);
  int differ = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t* q = &B[(size_t(y) * 32 + x) * 3];
      const uint32_t c = px[size_t(y) * w + x];
      differ += (c & 0xFFFFFF) != (uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]);
    }
  EXPECT_EQ(differ, 0);
}

// --- the own step routines ------------------------------------------------

TEST_F(TransitionTest, CrossFadeAndFadesAtTheirEdges) {
  TPictorView* v = MakeView(20, 10);
  const Pixels A = Noise(20, 10, 3), B = Noise(20, 10, 4);
  const Pixels bg = Solid(20, 10, 0x20, 0x40, 0x80);
  TIETransitionEffects* t = StartWith(v, iettCrossDissolve, A, B);
  t->DrawFrame(0);
  EXPECT_EQ(ReadBitmap(t->FrameBitmap()), A);
  t->DrawFrame(1024);
  EXPECT_EQ(ReadBitmap(t->FrameBitmap()), B);
  t->DrawFrame(512);
  Pixels half(A.size());
  for (size_t i = 0; i < A.size(); ++i) half[i] = uint8_t((A[i] + B[i]) >> 1);
  EXPECT_EQ(ReadBitmap(t->FrameBitmap()), half);

  t = StartWith(v, iettFadeOutIn, A, B);
  t->DrawFrame(512);
  EXPECT_EQ(ReadBitmap(t->FrameBitmap()), bg);  // fade in at 0
  t->DrawFrame(511);
  Pixels out1022(A.size());
  for (size_t i = 0; i < A.size(); ++i) out1022[i] = uint8_t((bg[i] * 1022 + A[i] * 2) >> 10);
  EXPECT_EQ(ReadBitmap(t->FrameBitmap()), out1022);
}

TEST_F(TransitionTest, RandomEffectsDrawOnlyTheirIncrement) {
  TPictorView* v = MakeView(64, 40);
  const Pixels A = Solid(64, 40, 0, 0, 0), B = Solid(64, 40, 255, 255, 255);
  for (TIETransitionType type : {iettRandomPoints, iettRandomBoxes}) {
    TIETransitionEffects* t = StartWith(v, type, A, B);
    t->DrawFrame(0);
    EXPECT_EQ(ReadBitmap(t->FrameBitmap()), A) << int(type);
    EXPECT_EQ(t->PreviousCount(), 0);
    int32_t prev = 0;
    for (int32_t s : {300, 600, 900}) {
      // A seeded generator, replayed to know where the new points land: only
      // those change, every other pixel keeps the previous frame.
      RandSeed = 4242 + uint32_t(s);
      const Pixels before = ReadBitmap(t->FrameBitmap());
      t->DrawFrame(s);
      const Pixels after = ReadBitmap(t->FrameBitmap());
      const int32_t count = type == iettRandomPoints
                                ? int32_t(std::nearbyint(64.0 * s * (s / 180.0) / 1024))
                                : int32_t(std::nearbyint(double(64 * 40 / 64) * s * (s / 180.0) / 1024));
      EXPECT_EQ(t->PreviousCount(), count) << int(type) << " " << s;
      Pixels expect = before;
      RandSeed = 4242 + uint32_t(s);
      if (type == iettRandomPoints) {
        for (int32_t y = 0; y < 40; ++y)
          for (int32_t k = 0; k < count - prev; ++k) {
            const int32_t x = Random(64);
            for (int c = 0; c < 3; ++c) expect[(size_t(y) * 64 + x) * 3 + c] = 255;
          }
      } else {
        for (int32_t k = 0; k < count - prev; ++k) {
          const int32_t x = Random(64) & ~7, y = Random(40) & ~7;
          for (int32_t yy = y; yy < std::min(y + 8, 40); ++yy)
            for (int32_t xx = x; xx < std::min(x + 8, 64); ++xx)
              for (int c = 0; c < 3; ++c) expect[(size_t(yy) * 64 + xx) * 3 + c] = 255;
        }
      }
      EXPECT_EQ(after, expect) << int(type) << " " << s;
      prev = count;
    }
  }
}

// The Python side of the reference: the table of the own effects written
// again in numpy. argv: type step W H bg(b g r); stdin: old, new and the
// previous frame; stdout: the frame.
const char* kOwnReference = R"PY(
import sys
import numpy as np
W, H, bb, bg_, br = (int(v) for v in sys.argv[1:6])
cases = [(int(a), int(b)) for a, b in (c.split(':') for c in sys.argv[6:])]
raw = np.frombuffer(sys.stdin.buffer.read(), np.uint8).astype(np.int64)
n = W * H * 3
old = raw[:n].reshape(H, W, 3); new = raw[n:2 * n].reshape(H, W, 3); prev = raw[2 * n:3 * n].reshape(H, W, 3)
bg = np.array([bb, bg_, br], np.int64)
sc = lambda x, k: (x * k) >> 10
def put(dst, src, x, y, w, h, sx=None, sy=None):
    sx = x if sx is None else sx; sy = y if sy is None else sy
    for yy in range(max(y, 0), min(y + h, H)):
        for xx in range(max(x, 0), min(x + w, W)):
            u, v = sx + xx - x, sy + yy - y
            if 0 <= u < W and 0 <= v < H: dst[yy, xx] = src[v, u]
def frame(t, s):
    f = prev.copy()
    def red(x1, y1, x2, y2):
        if x1 == x2 and 0 <= x1 < W: f[max(y1, 0):min(y2, H), x1] = [0, 0, 255]
        if y1 == y2 and 0 <= y1 < H: f[y1, max(x1, 0):min(x2, W)] = [0, 0, 255]
    if t in (2, 3, 4):
        k, kind = s, t
        if t == 4: kind, k = (2, 2 * s) if s < 512 else (3, 2 * s - 1024)
        f = (bg * k + old * (1024 - k)) >> 10 if kind == 2 else (bg * (1024 - k) + new * k) >> 10
    elif t == 1: f = (old * (1024 - s) + new * s) >> 10
    elif t <= 16 or t in (27, 29):
        if s == 0: f = old.copy()
        if t in (5, 6):
            x = sc(W, s); put(f, new, 0, 0, x, H)
            if t == 6: red(x, 0, x, H)
        elif t in (7, 8):
            x = round(W * (1024 - s) / 1024); put(f, new, x, 0, round(s * W / 1024), H)
            if t == 8: red(x, 0, x, H)
        elif t in (9, 10):
            y = round(s * H / 1024); put(f, new, 0, 0, W, y)
            if t == 10: red(0, y, W, y)
        elif t in (11, 12):
            y = round(H * (1024 - s) / 1024); put(f, new, 0, y, W, round(s * H / 1024))
            if t == 12: red(0, y, W, y)
        elif t <= 16:
            dx, dy = sc(1024 - s, W), sc(1024 - s, H)
            ox = dx if t in (14, 16) else -dx; oy = dy if t in (15, 16) else -dy
            put(f, new, ox, oy, W, H, 0, 0)
        elif t == 27:
            x = W // 2 - sc(s, W // 2); y = H // 2 - sc(s, H // 2)
            put(f, new, x, y, sc(s, W), sc(s, H))
    elif t == 28:
        f = new.copy(); d = 1024 - s
        x = W // 2 - sc(d, W // 2); y = H // 2 - sc(d, H // 2)
        put(f, old, x, y, sc(d, W), sc(d, H))
    elif 17 <= t <= 20:
        c = sc(s, W); d = sc(1024 - s, W)
        if t == 17: f = np.concatenate([new[:, W - c:], old[:, :W - c]], 1)
        if t == 18: f = np.concatenate([new[:, :c], old[:, :W - c]], 1)
        if t == 19: f = np.concatenate([old[:, W - d:], new[:, :W - d]], 1)
        if t == 20: f = np.concatenate([old[:, :d], new[:, :W - d]], 1)
    elif 21 <= t <= 24:
        n1 = sc(s, H); n2 = sc(1024 - s, H)
        if t == 21: f = np.concatenate([new[H - n1:], old[:H - n1]], 0)
        if t == 22: f = np.concatenate([new[:n1], old[:H - n1]], 0)
        if t == 23: f = np.concatenate([old[H - n2:], new[:H - n2]], 0)
        if t == 24: f = np.concatenate([old[H - n2:], new[n2:]], 0)

    return np.clip(f, 0, 255).astype(np.uint8)
out = sys.stdout.buffer
for t, s in cases: out.write(frame(t, s).tobytes())
)PY";

bool HaveNumpy() {
  static const bool have = vtest::HavePythonModules({"numpy"});
  return have;
}

struct OwnCase {
  int32_t Type, Step;
};

// The reference frames of all cases, each drawn over the same previous frame.
std::vector<Pixels> Reference(const std::vector<OwnCase>& Cases, int32_t W, int32_t H, const Pixels& Old,
                              const Pixels& New, const Pixels& Prev) {
  std::vector<uint8_t> in(Old);
  in.insert(in.end(), New.begin(), New.end());
  in.insert(in.end(), Prev.begin(), Prev.end());
  std::string cmd = "/usr/bin/python3 -c " + vtest::ShellQuote(kOwnReference) + " " + std::to_string(W) + " " +
                    std::to_string(H) + " 32 64 128";
  for (const OwnCase& c : Cases) cmd += " " + std::to_string(c.Type) + ":" + std::to_string(c.Step);
  const vtest::CommandResult r = vtest::RunCommand(cmd, 120000, in);
  EXPECT_TRUE(r.Ok()) << r.Stderr;
  std::vector<Pixels> out;
  const size_t n = size_t(W) * H * 3;
  for (size_t i = 0; i < Cases.size() && (i + 1) * n <= r.Stdout.size(); ++i)
    out.emplace_back(r.Stdout.begin() + ptrdiff_t(i * n), r.Stdout.begin() + ptrdiff_t((i + 1) * n));
  return out;
}

// Every own blend, wipe, slide, push and centre effect at five Steps, from
// a known previous frame, exactly as the reference draws it.
TEST_F(TransitionTest, OwnEffectsMatchTheReference) {
  VELMORA_REQUIRE_PEER(HaveNumpy(), "python3 with numpy is not installed");
  struct Size {
    int32_t W, H;
  };
  for (const Size sz : {Size{23, 17}, Size{16, 30}}) {
    TPictorView* v = MakeView(sz.W, sz.H);
    const Pixels A = Noise(sz.W, sz.H, 11), B = Noise(sz.W, sz.H, 12), F = Noise(sz.W, sz.H, 13);
    std::vector<OwnCase> cases;
    for (int32_t type = 1; type <= 28; ++type)
      if (type != 25 && type != 26)  // random: see RandomEffectsDrawOnlyTheirIncrement
        for (int32_t s : {0, 256, 512, 768, 1024}) cases.push_back({type, s});
    const std::vector<Pixels> want = Reference(cases, sz.W, sz.H, A, B, F);
    ASSERT_EQ(want.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const OwnCase c = cases[i];
      TIETransitionEffects* t = v->Transition();
      if (!t->Running() || t->TransitionType() != c.Type) t = StartWith(v, TIETransitionType(c.Type), A, B);
      WriteBitmap(t->FrameBitmap(), F);
      t->DrawFrame(c.Step);
      const Pixels got = ReadBitmap(t->FrameBitmap());
      size_t bad = 0, first = 0;
      for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[i][k] && bad++ == 0) first = k;
      EXPECT_EQ(bad, 0u) << "type " << c.Type << " (" << IEExtraTransitionTable[c.Type - 1].Name << ") step "
                         << c.Step << " size " << sz.W << "x" << sz.H << ": first at pixel " << first / 3;
    }
    delete v;
  }
}

// The stretched centre effects against the area mean of the picture drawn
// into the centre rectangle, within one level on smooth pictures.
TEST_F(TransitionTest, CentreZoomsAverageTheirSource) {
  const int32_t W = 48, H = 36;
  TPictorView* v = MakeView(W, H);
  const Pixels A = Gradient(W, H, 0), B = Gradient(W, H, 30);
  for (TIETransitionType type : {iettCenterZoom1, iettCenterZoom2}) {
    TIETransitionEffects* t = StartWith(v, type, A, B);
    for (int32_t s : {256, 512, 768}) {
      t->DrawFrame(0);
      t->DrawFrame(s);
      const Pixels got = ReadBitmap(t->FrameBitmap());
      const int32_t k = type == iettCenterZoom1 ? s : 1024 - s;
      const int32_t x = W / 2 - ((k * (W / 2)) >> 10), y = H / 2 - ((k * (H / 2)) >> 10);
      const int32_t w = (k * W) >> 10, h = (k * H) >> 10;
      const Pixels& inner = type == iettCenterZoom1 ? B : A;
      const Pixels& outer = type == iettCenterZoom1 ? A : B;
      int32_t worst = 0;
      for (int32_t py = 0; py < H; ++py)
        for (int32_t px = 0; px < W; ++px)
          for (int c = 0; c < 3; ++c) {
            double want;
            if (px >= x && px < x + w && py >= y && py < y + h) {
              // The exact area the destination pixel covers in the source.
              const double x0 = double(px - x) * W / w, x1 = double(px - x + 1) * W / w;
              const double y0 = double(py - y) * H / h, y1 = double(py - y + 1) * H / h;
              double sum = 0, area = 0;
              for (int32_t sy = int32_t(y0); sy < H && sy < y1; ++sy)
                for (int32_t sx = int32_t(x0); sx < W && sx < x1; ++sx) {
                  const double a = (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0)) *
                                   (std::min<double>(sy + 1, y1) - std::max<double>(sy, y0));
                  sum += a * inner[(size_t(sy) * W + sx) * 3 + c];
                  area += a;
                }
              want = sum / area;
            } else {
              want = outer[(size_t(py) * W + px) * 3 + c];
            }
            worst = std::max(worst, int32_t(std::abs(got[(size_t(py) * W + px) * 3 + c] - want) + 0.5 - 1e-9));
          }
      EXPECT_LE(worst, 1) << int(type) << " at " << s;
    }
  }
}

// --- the table effects through the object ---------------------------------

// Row 31 at Step 0 shows the old picture without calling the procedure;
// Steps 1..5 give 0 %, 6 gives 1 %, 1024 100 %, read from the width drawn.
TEST_F(TransitionTest, TableEffectPercentFromStep) {
  const int32_t W = 200, H = 20;
  TPictorView* v = MakeView(W, H);
  const Pixels A = Solid(W, H, 0, 0, 0), B = Solid(W, H, 255, 255, 255);
  TIETransitionEffects* t = StartWith(v, iettExpandFromLeft, A, B);
  struct Case {
    int32_t Step, Percent;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {5, 0}, {6, 1}, {128, 12}, {384, 38}, {640, 62}, {896, 88}, {1024, 100}};
  for (const Case& c : cases) {
    // Step 0 replaces whatever the frame showed by the old picture; later
    // Steps draw over the frame as it stands.
    WriteBitmap(t->FrameBitmap(), c.Step == 0 ? Solid(W, H, 9, 9, 9) : A);
    t->DrawFrame(c.Step);
    EXPECT_EQ(IETransitionPercent(c.Step), c.Percent) << c.Step;
    const Pixels f = ReadBitmap(t->FrameBitmap());
    int32_t white = 0;
    bool oldElsewhere = true;
    for (int32_t x = 0; x < W; ++x) {
      if (f[size_t(x) * 3] == 255) ++white;
      else oldElsewhere = oldElsewhere && f[size_t(x) * 3] == 0;
    }
    // Drawn width: MulDiv(200, P, 100) = 2P.
    EXPECT_EQ(white, 2 * c.Percent) << c.Step;
    EXPECT_TRUE(oldElsewhere) << c.Step;
  }
}

// The rows made of one polygon are drawn by the object from the rows of the
// new picture: over a run of frames it shows exactly what their procedures
// draw through their regions onto the same frames.
TEST_F(TransitionTest, PolygonRowsDrawAsTheirProcedures) {
  struct Size {
    int32_t W, H;
  };
  for (const Size sz : {Size{91, 57}, Size{40, 64}}) {
    TPictorView* v = MakeView(sz.W, sz.H);
    const Pixels A = Noise(sz.W, sz.H, 21), B = Noise(sz.W, sz.H, 22);
    for (int32_t type : {131, 132, 133, 134, 137, 138, 140, 141}) {
      TIETransitionEffects* t = StartWith(v, TIETransitionType(type), A, B);
      TBitmap ref, pic;
      for (TBitmap* b : {&ref, &pic}) {
        b->SetPixelFormat(pf24bit);
        b->SetSize(sz.W, sz.H);
      }
      WriteBitmap(&ref, A);
      WriteBitmap(&pic, B);
      t->DrawFrame(0);
      for (int32_t s : {3, 130, 520, 519, 800, 1024}) {
        t->DrawFrame(s);
        IEExtraTransitionTable[type - 1].Proc(ref.Canvas(), nullptr, &pic, TRect(0, 0, sz.W, sz.H), 1,
                                              IETransitionPercent(s));
        const Pixels got = ReadBitmap(t->FrameBitmap()), want = ReadBitmap(&ref);
        size_t bad = 0;
        for (size_t k = 0; k < got.size(); ++k) bad += got[k] != want[k];
        EXPECT_EQ(bad, 0u) << "type " << type << " step " << s << " size " << sz.W << "x" << sz.H;
      }
      // The last frame shows the new picture in part at least.
      EXPECT_NE(ReadBitmap(t->FrameBitmap()), A) << type;
    }
    delete v;
  }
}

// --- pan and zoom ----------------------------------------------------------

TEST_F(TransitionTest, PanZoomInsideAndReachingOut) {
  const int32_t W = 40, H = 20;
  TPictorView* v = MakeView(W, H);
  v->SetBackgroundStyle(iebsSolid);
  TIEBitmap src(80, 40, ie24RGB);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 80; ++x) src.SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 3), uint8_t(y * 6), 200});
  struct Case {
    const char* Name;
    TRect Start, End;
    int32_t Step;
    bool Cleared;
    int32_t X, Y, Wd, Hd;  // where the picture lands when cleared
    int32_t SrcX, SrcY;    // the source pixel at the landing's top left
    int32_t FarX, FarY;    // the source pixel at its bottom right (-1: not checked)
  };
  const Case cases[] = {
      {"inside", TRect(0, 0, 80, 40), TRect(20, 10, 60, 30), 512, false, 0, 0, W, H, 10, 5, -1, -1},
      // 40 x 40 of the source left, fitted into 20 x 20 in the middle.
      {"left and above", TRect(-40, -20, 40, 40), TRect(-40, -20, 40, 40), 0, true, 10, 0, 20, 20, 0, 0, -1, -1},
      // Past the right and bottom edges: cut to the source there too.
      {"right and bottom", TRect(40, 20, 120, 60), TRect(40, 20, 120, 60), 0, true, 0, 0, 40, 20, 40, 20, 79, 39},
      {"right only", TRect(60, 0, 100, 40), TRect(60, 0, 100, 40), 0, true, 15, 0, 10, 20, 60, 0, -1, -1},
  };
  for (const Case& c : cases) {
    TIETransitionEffects* t = v->Transition();
    t->StartPanZoom(&src, c.Start, c.End, 1000);
    WriteBitmap(t->FrameBitmap(), Solid(W, H, 1, 2, 3));
    t->DrawFrame(c.Step);
    const Pixels f = ReadBitmap(t->FrameBitmap());
    const auto at = [&](int32_t x, int32_t y) { return &f[(size_t(y) * W + x) * 3]; };
    if (!c.Cleared) {
      EXPECT_NE(at(0, 0)[2], 3) << c.Name;  // drawn everywhere, nothing cleared
      EXPECT_EQ(at(0, 0)[0], uint8_t(c.SrcX * 3)) << c.Name;
      EXPECT_EQ(at(0, 0)[1], uint8_t(c.SrcY * 6)) << c.Name;
      continue;
    }
    // Outside the landing rectangle the background (0x204080); inside the
    // source from its clipped corner.
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const bool in = x >= c.X && x < c.X + c.Wd && y >= c.Y && y < c.Y + c.Hd;
        if (!in) {
          ASSERT_EQ(at(x, y)[0], 0x20) << c.Name << " " << x << "," << y;
          ASSERT_EQ(at(x, y)[2], 0x80) << c.Name << " " << x << "," << y;
        } else {
          ASSERT_EQ(at(x, y)[2], 200) << c.Name << " " << x << "," << y;
        }
      }
    EXPECT_EQ(at(c.X, c.Y)[0], uint8_t(c.SrcX * 3)) << c.Name;
    EXPECT_EQ(at(c.X, c.Y)[1], uint8_t(c.SrcY * 6)) << c.Name;
    if (c.FarX >= 0) {
      EXPECT_EQ(at(c.X + c.Wd - 1, c.Y + c.Hd - 1)[0], uint8_t(c.FarX * 3)) << c.Name;
      EXPECT_EQ(at(c.X + c.Wd - 1, c.Y + c.Hd - 1)[1], uint8_t(c.FarY * 6)) << c.Name;
    }
    t->Stop();
  }
}

TEST(TransitionFit, FitRectKeepAspect) {
  struct Case {
    int32_t SW, SH, DW, DH, X, Y, W, H;
  };
  const Case cases[] = {
      {200, 100, 100, 100, 0, 25, 100, 50}, {100, 200, 100, 100, 25, 0, 50, 100}, {50, 50, 100, 60, 20, 0, 60, 60},
      {0, 100, 100, 100, 0, 0, 0, 0},       {100, 100, 0, 100, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t x = -1, y = -1, w = -1, h = -1;
    IEFitRectKeepAspect(c.SW, c.SH, c.DW, c.DH, x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{c.X, c.Y, c.W, c.H}))
        << c.SW << "x" << c.SH << " in " << c.DW << "x" << c.DH;
  }
}

}  // namespace transition_effects_test
