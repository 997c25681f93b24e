// Video files frame by frame, video graphs (their tables and edge cases,
// bounded waits, the frame copy, playback into a view, freed graphs), the
// image-acquisition object and the scanner settings and clean-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "imagelib/core/pictorview.h"
#include "imagelib/io/iemio.h"
#include "imagelib/io/ieds.h"
#include "imagelib/io/ietwain.h"
#include "imagelib/io/iewia.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/imagelib/view_fixture.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace io_media_test {

// Compares frames decoded by the component and by playback graphs with the same frames decoded by
// the ffmpeg command, then checks graph edge cases and the acquisition and scanner objects. Clips
// are made once in the build folder and found again by name, so the tests that play them share
// these files and the frame size below. Where real media cannot force a case, small fakes of the
// media interfaces are put into a graph and a manual clock replaces real time. The odd-looking
// width gives rows of 198 bytes, not a multiple of four, so a mistake over row padding shows up in
// the comparisons.
constexpr int32_t kW = 66, kH = 50;

// A clip the ffmpeg command writes from its test pattern into the build
// folder, where later runs find it (empty on failure). Test shards run side
// by side, so the clip is written under a name of this process's own and
// then linked in place: another shard sees either no clip or a whole one,
// and the first whole one stays.
std::string MakeClip(const std::string& name, const std::string& codec, double seconds) {
  const std::string dir = std::string(VELMORA_BUILD_DIR) + "/media-fixtures/";
  const std::string path = dir + name;
  // The name alone decides reuse: another codec, size or duration under a name already in the
  // folder still returns the old clip, so a changed recipe needs a new name.
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(dir);
  const std::string own = dir + std::to_string(::getpid()) + "-" + name;
  std::ostringstream cmd;
  // The pattern runs at 25 frames a second, so 10 seconds give 250 frames and 0.4 seconds give 10.
  // The -g 50 option lets at most 50 frames pass between key frames, which the seeking and
  // stepping tests rely on.
  cmd << "ffmpeg -v error -y -f lavfi -i testsrc=size=" << kW << "x" << kH << ":rate=25:duration=" << seconds << " "
      << codec << " -g 50 " << vtest::ShellQuote(own);
  const bool made = vtest::RunCommand(cmd.str(), 60000).Ok();
  std::error_code ec;
  if (made) std::filesystem::create_hard_link(own, path, ec);  // fails harmlessly when another shard won
  std::filesystem::remove(own, ec);
  // Success is judged by the clip being in place, not by this process having made it, so the loser
  // of a race between shards still gets a usable path.
  return std::filesystem::exists(path) ? path : "";
}

// Frame k as the ffmpeg command decodes it: BGR rows, top row first.
std::vector<uint8_t> FfmpegFrame(const std::string& path, int k) {
  // The comma inside eq() must reach ffmpeg with a backslash, or its filter parser would take it
  // as the start of the next filter; the single quotes keep the shell from eating that backslash.
  // Raw output has no header and no row padding, so a frame is 66 * 50 * 3 = 9900 bytes.
  const std::string cmd = "ffmpeg -v error -i " + vtest::ShellQuote(path) + " -vf 'select=eq(n\\," +
                          std::to_string(k) + ")' -vframes 1 -pix_fmt bgr24 -f rawvideo -";
  return vtest::RunCommand(cmd, 60000).Stdout;
}

// Gathers the rows top first and takes only Width * 3 bytes of each, dropping padding, so the
// result can be compared directly with FfmpegFrame. The bitmap has to be 24-bit, as three bytes
// per pixel are assumed.
std::vector<uint8_t> Bgr(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.Scanline(y));
    out.insert(out.end(), p, p + b.Width() * 3);
  }
  return out;
}

// The manual clock for one test.
struct ManualClock {
  ManualClock() { SetManualClock(1000); }
  // Restoring the clock in the destructor also covers a test that leaves early through a failed
  // ASSERT; otherwise later tests in the process would run on a stopped clock.
  ~ManualClock() { SetRealClock(); }
};

// A media control that never says a seek is complete, and seeking whose
// position never moves.
struct StuckControl : IMediaControl {
  int Runs = 0, Pauses = 0, Queries = 0;
  HRESULT Answer = VFW_S_STATE_INTERMEDIATE;
  // The comma expression counts the call first and then yields S_OK, so the counters tell a test
  // whether the graph was really played or paused.
  HRESULT Run() override { return ++Runs, S_OK; }
  HRESULT Pause() override { return ++Pauses, S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT GetState(LONG, LONG* State) override {
    ++Queries;
    *State = State_Paused;
    // The state reads as paused whatever happens; only the returned code says whether the change
    // is complete, and a test picks it through Answer.
    return Answer;
  }
};
struct StuckSeeking : IMediaSeeking {
  int64_t Position = 0;
  HRESULT SetTimeFormat(DSTimeFormat) override { return S_OK; }
  HRESULT GetTimeFormat(DSTimeFormat* F) override { return *F = TIME_FORMAT_MEDIA_TIME, S_OK; }
  HRESULT GetDuration(int64_t* D) override { return *D = 0, S_OK; }
  HRESULT GetCurrentPosition(int64_t* P) override { return *P = Position, S_OK; }
  HRESULT SetPositions(int64_t*, DWORD, int64_t*, DWORD) override { return S_OK; }
};
// A grabber holding a fixed frame of the given size, reporting Reported bytes.
struct FixedGrabber : ISampleGrabber {
  int32_t Width = 0, Height = 0;
  DSFormatType Format = DSFormatType::VideoInfo;
  std::vector<uint8_t> Frame;
  // Kept apart from the size of Frame so that a test can announce fewer bytes than a full picture.
  // It must not exceed Frame.size(), because GetCurrentBuffer limits its copy by this value alone.
  LONG Reported = 0;
  HRESULT SetBufferSamples(BOOL) override { return S_OK; }
  HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT SetCallback(ISampleGrabberCB*, LONG) override { return S_OK; }
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* T) override {
    *T = AM_MEDIA_TYPE{};
    // The block attached below is a video header whatever Format says, so a caller that looked at
    // the block and not at the type would take a non-video format for a picture.
    T->formattype = Format;
    // By DirectShow's convention the caller of GetConnectedMediaType frees the format block with
    // the COM task allocator, so it has to be allocated there.
    auto* v = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    *v = VIDEOINFOHEADER{};
    v->bmiHeader.biWidth = Width;
    // A positive height in a bitmap header means that the rows are stored bottom up, which is why
    // GetSample has to turn them over.
    v->bmiHeader.biHeight = Height;
    T->cbFormat = sizeof(VIDEOINFOHEADER);
    T->pbFormat = reinterpret_cast<BYTE*>(v);
    return S_OK;
  }
  // Follows the usual two-call pattern: a null Buffer only asks for the size, and a second call
  // copies at most the *Size bytes the caller has room for.
  HRESULT GetCurrentBuffer(LONG* Size, void* Buffer) override {
    if (Buffer) std::memcpy(Buffer, Frame.data(), size_t(std::min<LONG>(*Size, Reported)));
    *Size = Reported;
    return S_OK;
  }
};
// A graph with the interfaces a test puts in, and the oldest of its events.
struct FakeGraph : TIEDirectShow {
  // Replaces all three interfaces at once, so a null argument takes the earlier one away. The
  // fakes belong to the test and are declared before the graph, so the graph is destroyed first.
  void Use(IMediaControl* C, IMediaSeeking* S, ISampleGrabber* G) {
    fMediaControl = C;
    fMediaSeeking = S;
    fSampleGrabber = G;
  }
  // Takes one event off the queue without waiting (time-out 0). The result is 0 both when the
  // queue is empty and when the graph has no event interface, so 0 can end a draining loop.
  LONG NextEvent() {
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    return fMediaEvent && fMediaEvent->GetEvent(&code, &a, &b, 0) == S_OK ? code : 0;
  }
};

// ---------------------------------------------------------------------------
// Media files

TEST(MediaFile, FramesEqualFfmpegsDecodeAtTheirCountStepAndDelay) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  struct Case {
    const char* name;
    const char* codec;
    int32_t step;  // the AVI graph counts in frames, the MP4 one in media time
  };
  // Media time counts units of 100 ns, so one frame at 25 a second is 10,000,000 / 25 = 400000.
  // The -bf 2 option allows B-frames, which are stored in another order than they are shown, so
  // the MP4 case also checks that an index means display order.
  const Case cases[] = {{"clip10s.avi", "-c:v mpeg4 -q:v 4", 1},
                        {"clip10s.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 2", 400000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeClip(c.name, c.codec, 10);
    ASSERT_FALSE(path.empty());
    TPictorIO io(nullptr);
    EXPECT_FALSE(io.IsMediaFileOpen());
    EXPECT_EQ(io.OpenMediaFile(path), 250);
    EXPECT_FALSE(io.Aborting);
    EXPECT_TRUE(io.IsMediaFileOpen());
    EXPECT_EQ(io.MediaFrameStep(), c.step);
    EXPECT_DOUBLE_EQ(io.MediaFrameDelay(), 40.0);
    EXPECT_EQ(io.Params()->MediaFrameCount, 250);
    EXPECT_EQ(io.Params()->Width, kW);
    EXPECT_EQ(io.Params()->Height, kH);
    // Forwards within a group of pictures, across key frames, backwards,
    // the last frame and the first again.
    for (int k : {0, 1, 37, 137, 3, 249, 0}) {
      // Each load is compared with a separate ffmpeg run, so a seek that lands one frame off fails
      // even though size and index look right.
      io.LoadFromMediaFile(k);
      EXPECT_FALSE(io.Aborting);
      ASSERT_EQ(io.WorkBitmap()->Width(), kW);
      ASSERT_EQ(io.WorkBitmap()->Height(), kH);
      EXPECT_EQ(Bgr(*io.WorkBitmap()), FfmpegFrame(path, k)) << "frame " << k;
      EXPECT_EQ(io.Params()->ImageIndex, k);
      EXPECT_EQ(io.Params()->MediaFrameDelay, 40);
    }
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
  }
}

TEST(MediaFile, AnIndexOutsideTheFramesLoadsNothingAndAborts) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  const std::string path = MakeClip("clip10s.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 2", 10);
  ASSERT_FALSE(path.empty());
  TPictorIO io(nullptr);
  ASSERT_EQ(io.OpenMediaFile(path), 250);
  io.LoadFromMediaFile(5);
  const std::vector<uint8_t> five = Bgr(*io.WorkBitmap());
  struct Case {
    int32_t index;
    bool aborting;
  };
  // 250 is the first index past the end, as the frames run from 0 to 249. The valid index comes
  // last on purpose: it shows that a successful load clears the Aborting left by the failed ones.
  for (const Case c : {Case{250, true}, Case{-1, true}, Case{1000, true}, Case{5, false}}) {
    io.LoadFromMediaFile(c.index);
    EXPECT_EQ(io.Aborting, c.aborting) << c.index;
    EXPECT_EQ(Bgr(*io.WorkBitmap()), five) << c.index;
    EXPECT_EQ(io.Params()->ImageIndex, 5) << c.index;
  }
}

TEST(MediaFile, AFileWithoutDurationStaysOpenWithAborting) {
  const std::string path = ImagelibTestTempDir() + "not-a-video.txt";
  std::filesystem::create_directories(ImagelibTestTempDir());
  std::ofstream(path) << "no frames in here\n";
  for (const std::string& name : {path, ImagelibTestTempDir() + "missing.mp4"}) {
    TPictorIO io(nullptr);
    // A failed open is told by the count of 0 and by Aborting, not by IsMediaFileOpen, which stays
    // true until CloseMediaFile. The text file and the missing file must behave alike.
    EXPECT_EQ(io.OpenMediaFile(name), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(io.IsMediaFileOpen());
    io.LoadFromMediaFile(0);
    EXPECT_TRUE(io.Aborting);
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
  }
  std::filesystem::remove(path);
}

// ---------------------------------------------------------------------------
// Graphs

TEST(DShowGraph, NameTablesAndTimeFormats) {
  struct Standard {
    uint32_t mask;
    const char* names;
  };
  // Each set bit adds one name, from the lowest bit up, separated by spaces: 0x31 has bits 0, 4
  // and 5 and gives three names. Bit 6 (0x40) has no name and yields an empty string.
  for (const Standard& s : {Standard{0x31, "NTSC_M PAL_B PAL_D"}, Standard{0, ""}, Standard{0x40, ""},
                            Standard{0x100001, "NTSC_M PAL_N_COMBO"}, Standard{0x41000, "SECAM_B SECAM_L"}})
    EXPECT_EQ(IEVideoStandardNames(s.mask), s.names) << std::hex << s.mask;
  struct Subtype {
    DSSubtype subtype;
    const char* name;
  };
  for (const Subtype& s : {Subtype{DSSubtype::CLPL, "CLPL"}, Subtype{DSSubtype::RGB24, "RGB24"},
                           Subtype{DSSubtype::IA44, "IA44"}, Subtype{DSSubtype::None, ""},
                           Subtype{DSSubtype::Avi, ""}})
    EXPECT_EQ(IEMediaSubtypeName(s.subtype), s.name);
  struct Format {
    TIEDShowTimeFormat format;
    DSTimeFormat id;
  };
  // The last entry is cast from 6, a value none of the other entries uses, and has to fall back to
  // TIME_FORMAT_NONE.
  for (const Format& f : {Format{dtfNone, TIME_FORMAT_NONE}, Format{dtfFrame, TIME_FORMAT_FRAME},
                          Format{dtfSample, TIME_FORMAT_SAMPLE}, Format{dtfField, TIME_FORMAT_FIELD},
                          Format{dtfByte, TIME_FORMAT_BYTE}, Format{dtfMediaTime, TIME_FORMAT_MEDIA_TIME},
                          Format{TIEDShowTimeFormat(6), TIME_FORMAT_NONE}})
    EXPECT_EQ(IEDShowTimeFormatId(f.format), f.id) << int(f.format);
}

TEST(DShowGraph, GraphsWithoutAFileConnectEmpty) {
  struct Case {
    const char* output;
    std::u16string dvd;
    bool grabber;
  };
  const Case cases[] = {{"", u"", false}, {"capture.AVI", u"", false}, {"capture.mpg", u"", true},
                        {"", u"D:\\VIDEO_TS", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TIEDirectShow g;
    EXPECT_EQ(g.GetState(), 0);
    g.Disconnect();  // harmless unconnected
    g.OutputFileName = c.output[0] ? ImagelibTestTempDir() + c.output : "";
    g.DVDPath = c.dvd;
    g.EnableSampleGrabber = c.grabber;
    g.Connect();
    EXPECT_TRUE(g.IsConnected());
    EXPECT_EQ(g.GetDuration(), 0);
    EXPECT_EQ(g.GetState(), 0);
    g.Run();
    // Running reaches state 2 even for a graph with nothing in it, while a graph with a DVD path
    // stays at 0.
    EXPECT_EQ(g.GetState(), c.dvd.empty() ? 2 : 0);
    if (!g.OutputFileName.empty()) {
      EXPECT_FALSE(std::filesystem::exists(g.OutputFileName));
    }
    g.Disconnect();
    EXPECT_FALSE(g.IsConnected());
    EXPECT_EQ(g.GetState(), 0);
  }
}

TEST(DShowGraph, WaitsForSeeksAndFrameTimesEndOnTheApplicationClock) {
  ManualClock clock;
  StuckControl control;
  StuckSeeking seeking;
  FakeGraph g;
  g.Use(&control, &seeking, nullptr);
  struct Case {
    HRESULT answer;
    uint64_t waited;
  };
  // E_FAIL is waited out like an unfinished change: only S_OK ends the wait early, and otherwise
  // SetPosition gives up after 5000 ms.
  for (const Case c : {Case{VFW_S_STATE_INTERMEDIATE, 5000}, Case{E_FAIL, 5000}, Case{S_OK, 0}}) {
    control.Answer = c.answer;
    const uint64_t t0 = GetTickCount64();
    g.SetPosition(400000);
    EXPECT_GE(GetTickCount64() - t0, c.waited) << c.answer;
    // The 10 ms of slack leaves room for the last polling step to overshoot the limit.
    EXPECT_LE(GetTickCount64() - t0, c.waited + 10) << c.answer;
  }
  // The position never moves from its first value: 0 after 2 s, paused.
  seeking.Position = 7;
  const uint64_t t0 = GetTickCount64();
  EXPECT_EQ(g.GetAverageFrameTime(), 0);
  EXPECT_GE(GetTickCount64() - t0, 2000u);
  EXPECT_LE(GetTickCount64() - t0, 2020u);
  // The counters are not reset after the seeks above, so a total of one run and one pause also
  // shows that SetPosition neither plays nor pauses the graph.
  EXPECT_EQ(control.Runs, 1);
  EXPECT_EQ(control.Pauses, 1);
}

TEST(DShowGraph, GetSampleTurnsBottomUpRowsOverWithinTheReportedSize) {
  // Rows of 5 pixels: 15 bytes, 16 in the frame. Row r of the frame (bottom
  // up) holds bytes r * 16 + i.
  FixedGrabber grabber;
  grabber.Width = 5;
  grabber.Height = 4;
  for (int i = 0; i < 64; ++i) grabber.Frame.push_back(uint8_t(i));
  StuckControl control;
  FakeGraph g;
  g.Use(nullptr, nullptr, &grabber);
  struct Case {
    LONG reported;
    int rows;  // bottom rows copied
    Storage storage;
  };
  // A row is copied only when its full 16 bytes, padding included, are reported: 40 / 16 gives 2
  // rows, and 15 gives none although the five pixels themselves would fit. The full size is
  // repeated over the storage kinds because each may lay out its rows differently.
  const Case cases[] = {{64, 4, Storage::Memory}, {64, 4, Storage::File},   {64, 4, Storage::VclBitmap},
                        {40, 2, Storage::Memory}, {15, 0, Storage::Memory}, {0, 0, Storage::Memory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reported) + " " + StorageName(c.storage));
    grabber.Reported = c.reported;
    TIEBitmap b;
    PrepareStorage(b, c.storage);
    b.Allocate(5, 4, ie24RGB);
    // The frame holds only the values 0 to 63, so 0xEE marks without doubt a row that GetSample
    // left alone.
    for (int y = 0; y < 4; ++y) std::memset(b.Scanline(y), 0xEE, 15);
    g.GetSample(&b);
    ASSERT_EQ(b.Width(), 5);
    for (int y = 0; y < 4; ++y) {
      // With 40 bytes reported, frame rows 0 and 1 appear at y = 3 and y = 2, while y = 0 and y =
      // 1 keep the filler.
      const int r = 3 - y;  // frame row shown at y
      std::vector<uint8_t> want(15, 0xEE);
      if (r < c.rows)
        for (int i = 0; i < 15; ++i) want[size_t(i)] = uint8_t(r * 16 + i);
      std::vector<uint8_t> row = RowBytes(b, y);
      row.resize(15);
      EXPECT_EQ(row, want) << "row " << y;
    }
  }
  // Another format type leaves the bitmap alone and the frame time at 0
  // without playing.
  grabber.Format = DSFormatType::WaveFormatEx;
  g.Use(&control, nullptr, &grabber);
  TIEBitmap b;
  b.Allocate(3, 3, ie8g);
  g.GetSample(&b);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(g.GetAverageFrameTime(), 0);
  EXPECT_EQ(control.Runs, 0);
}

TEST(DShowGraph, AFileGraphStepsFrameByFrame) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  ManualClock clock;  // a running graph sends no frame of its own
  const std::string path = MakeClip("clip10s.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 2", 10);
  ASSERT_FALSE(path.empty());
  FakeGraph g;
  EXPECT_EQ(g.FrameStep(), nullptr);
  g.SourceFileName = path;
  g.EnableSampleGrabber = true;
  g.Connect();
  IVideoFrameStep* step = g.FrameStep();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->CanStep(1, nullptr), S_OK);
  const int64_t frame = 400000;  // 25 frames a second
  g.Pause();
  TIEBitmap b;
  // From the paused first frame, then across a key frame (every 50th) and
  // from a running graph, which is paused by the step; past the last frame
  // the stream ends on it.
  struct Case {
    int from;
    bool run;
    DWORD frames;
    int want;
    LONG event;
  };
  // The step from 48 by 3 ends at 51, beyond the key frame at 50. From 247 by 5 would be 252, so
  // it stops at 249 and reports the end of the stream, not a completed step.
  for (const Case c : {Case{0, false, 1, 1, EC_STEP_COMPLETE}, Case{1, false, 3, 4, EC_STEP_COMPLETE},
                       Case{48, false, 3, 51, EC_STEP_COMPLETE}, Case{100, true, 2, 102, EC_STEP_COMPLETE},
                       Case{247, false, 5, 249, EC_COMPLETE}}) {
    SCOPED_TRACE("from " + std::to_string(c.from));
    g.SetPosition(c.from * frame);
    if (c.run) g.Run();
    // Events left from the seek or the run are emptied first, so the one read after the step
    // belongs to the step.
    while (g.NextEvent() != 0) {
    }
    EXPECT_EQ(step->Step(c.frames, nullptr), S_OK);
    EXPECT_EQ(g.GetState(), 1);
    EXPECT_EQ(g.GetCurrentPosition(), c.want * frame);
    EXPECT_EQ(g.NextEvent(), c.event);
    g.GetSample(&b);
    EXPECT_EQ(Bgr(b), FfmpegFrame(path, c.want));
  }
  EXPECT_EQ(step->Step(0, nullptr), E_INVALIDARG);
  g.Disconnect();
  EXPECT_EQ(g.FrameStep(), nullptr);
}

// ---------------------------------------------------------------------------
// Playback into a view

class DShowViewTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    form = view_fixture::ShowBorderlessForm(200, 150);
  }
  // Pumps until Done or a generous bound of real time (a loaded machine
  // running the sanitizer builds side by side is slow to switch threads).
  template <class F>
  bool PumpUntil(F Done) {
    // The sleeps alone add up to at least 30 seconds before giving up. They let other threads post
    // their messages, which the next Pump delivers; false means that the condition was never met.
    for (int i = 0; i < 30000; ++i) {
      Pump();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  TForm* form = nullptr;
};

TEST_F(DShowViewTest, APlayingClipPostsOneMessagePerFrameAndShowsIt) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  const std::string path = MakeClip("clip04s.mp4", "-c:v libx264 -pix_fmt yuv420p", 0.4);
  ASSERT_FALSE(path.empty());
  auto* v = new TPictorView(form);
  v->SetBorderStyle(bsNone);
  v->SetBounds(0, 0, kW, kH);
  v->SetParent(form);
  v->GetIEBitmap()->Allocate(kW, kH, ie24RGB);
  v->Update();
  int frames = 0, events = 0;
  v->OnDShowNewFrame = [&](TObject*) { ++frames; };
  v->OnDShowEvent = [&](TObject*) { ++events; };
  v->GetIO();
  TIEDirectShow* g = v->GetDirectShow();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->NotifyWindow(), v->Handle());
  g->SourceFileName = path;
  g->EnableSampleGrabber = true;
  g->SetRenderVideo(true);
  g->Connect();
  g->Run();
  // Frame 0 comes with the start, the others at 40 ms steps of the clock.
  EXPECT_TRUE(PumpUntil([&] { return frames == 1; }));
  // After 39 ms the count must still be k, and one more millisecond brings frame k + 1. This fixes
  // the step at exactly 40 ms, where a single advance of 40 would also pass for a frame that came
  // too early.
  for (int k = 1; k < 10; ++k) {
    Advance(39);
    Pump();
    EXPECT_EQ(frames, k);
    Advance(1);
    EXPECT_TRUE(PumpUntil([&] { return frames == k + 1; })) << k;
  }
  EXPECT_TRUE(PumpUntil([&] { return events == 1; }));
  EXPECT_EQ(frames, 10);
  // The last frame, drawn over the image by the renderer.
  v->Invalidate();
  Pump();
  int w = 0, h = 0;
  const uint32_t* px = GetWindowPixels(v->Handle(), &w, &h);
  ASSERT_TRUE(px != nullptr);
  ASSERT_EQ(w, kW);
  const std::vector<uint8_t> want = FfmpegFrame(path, 9);
  // A failed ffmpeg run would give a shorter buffer, so the test ends here before the loop indexes
  // into it.
  ASSERT_EQ(want.size(), size_t(kW * kH * 3));
  vtest::RgbaImage shot(w, h);
  int differ = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint32_t p = px[i];
    uint8_t* q = &shot.Pixels[size_t(i) * 4];
    q[0] = uint8_t(p >> 16), q[1] = uint8_t(p >> 8), q[2] = uint8_t(p), q[3] = 255;
    // Window pixels keep blue in the lowest byte, and the ffmpeg bytes run blue, green, red. The
    // joined conditions add at most 1, so this counts differing pixels, not channels.
    differ += uint8_t(p) != want[size_t(i) * 3] || uint8_t(p >> 8) != want[size_t(i) * 3 + 1] ||
              uint8_t(p >> 16) != want[size_t(i) * 3 + 2];
  }
  // Written before the check, so that a failing run leaves the picture to look at.
  vtest::WritePng(std::string(VELMORA_BUILD_DIR) + "/dshow_view_last_frame.png", shot);
  EXPECT_EQ(differ, 0);
  g->Disconnect();
  delete v;
}

TEST_F(DShowViewTest, MessagesOfAFreedOrDisconnectedGraphAreDropped) {
  auto* v = new TPictorView(form);
  v->SetBounds(0, 0, 40, 30);
  v->SetParent(form);
  int frames = 0;
  v->OnDShowNewFrame = [&](TObject*) { ++frames; };
  v->OnDShowEvent = [&](TObject*) { ++frames; };
  auto* gone = new TIEDirectShow;
  gone->Connect();
  TIEDirectShow idle;
  TIEDirectShow live;
  live.Connect();
  // Two message kinds for two graphs put four messages in the queue, none of which may reach a
  // handler: one graph is freed before delivery and the other was never connected.
  for (UINT msg : {IEM_NEWFRAME, IEM_EVENT}) {
    PostMessage(v->Handle(), msg, 0, LPARAM(gone));
    PostMessage(v->Handle(), msg, 0, LPARAM(&idle));
  }
  // The graph has to go after the posts and before Pump, so that the queued messages carry the
  // address of an object that no longer exists.
  delete gone;
  Pump();
  EXPECT_EQ(frames, 0);
  // The same messages from a connected graph do arrive, which proves that the zero above came from
  // dropping them and not from handlers that never fire.
  PostMessage(v->Handle(), IEM_NEWFRAME, 0, LPARAM(&live));
  PostMessage(v->Handle(), IEM_EVENT, 0, LPARAM(&live));
  Pump();
  EXPECT_EQ(frames, 2);
  delete v;
}

// ---------------------------------------------------------------------------
// Acquisition

TEST(Acquisition, WiaEventsAndInitialisation) {
  const uint32_t before = OleInitializeCount();
  TIEWia a(nullptr), b(nullptr);
  EXPECT_EQ(OleInitializeCount(), before + 2);
  EXPECT_EQ(a.DeviceManager, nullptr);
  EXPECT_TRUE(a.Registrations.empty());
  int calls = 0;
  struct Case {
    TIEWiaEvent event;
    bool assigned;
    uint8_t last;
    int calls;
  };
  // The rows depend on their order, as LastWiaEvent carries over. The first shows that an event is
  // recorded even without a handler; the last expects the 1 left by TreeUpdated, because
  // DeviceConnected neither changes the value nor calls the handler.
  const Case cases[] = {{TIEWiaEvent::ItemCreated, false, 2, 0}, {TIEWiaEvent::ItemCreated, true, 2, 1},
                        {TIEWiaEvent::ItemDeleted, true, 3, 1},  {TIEWiaEvent::TreeUpdated, true, 1, 1},
                        {TIEWiaEvent::DeviceConnected, true, 1, 0}};
  for (const Case& c : cases) {
    calls = 0;
    a.OnWiaEvent = c.assigned ? TNotifyEvent([&](TObject* s) { calls += s == &a; }) : nullptr;
    EXPECT_EQ(TWiaEventCallBack(&a).ImageEventCallback(c.event), S_OK);
    EXPECT_EQ(a.LastWiaEvent, c.last);
    EXPECT_EQ(calls, c.calls);
  }
  EXPECT_EQ(TWiaEventCallBack(nullptr).ImageEventCallback(TIEWiaEvent::ItemCreated), S_OK);
  // The component's object reports transfer progress and goes on while not aborting.
  TPictorIO io(nullptr);
  int progress = -1;
  io.OnProgress = [&](TObject*, int32_t p) { progress = p; };
  TIEWia* w = io.GetWia();
  EXPECT_EQ(w, io.GetWia());
  EXPECT_TRUE(w->OnTransferProgress(30));
  EXPECT_EQ(progress, 30);
  io.Aborting = true;
  // The false result tells the transfer to stop, so setting Aborting is how a caller cancels an
  // acquisition under way.
  EXPECT_FALSE(w->OnTransferProgress(60));
}

TEST(Acquisition, ScannerSettingsDefaults) {
  TPictorIO io(nullptr);
  TPictorMIO mio(nullptr);
  // Each component owns its settings; the multi-image one feeds several pages.
  ASSERT_NE(mio.TwainSettings(), nullptr);
  EXPECT_NE(mio.GetWia(), nullptr);
  EXPECT_EQ(mio.GetWia(), mio.GetWia());
  struct Case {
    TIETWainParams* p;
    bool multi;
  };
  for (const Case& c : {Case{io.TwainSettings(), false}, Case{mio.TwainSettings(), true}}) {
    TIETWainParams& p = *c.p;
    // Several settings are moved off their defaults first, so the checks show that Reset restores
    // them and not merely that a new object starts out right.
    p.Gamma = 1;
    p.PixelType = 9;
    p.XResolutions.push_back(300);
    p.SourceName = "x";
    p.Reset();
    EXPECT_EQ(p.PixelType, 1);
    EXPECT_EQ(p.Gamma, 2.2);
    EXPECT_TRUE(p.XResolutions.empty());
    EXPECT_TRUE(p.SourceName.empty());
    EXPECT_EQ(p.Units, 1);
    EXPECT_EQ(p.VisibleDialog, 1);
    EXPECT_EQ(p.ProgressIndicator, 1);
    EXPECT_EQ(p.UseMemoryTransfer, 0);
    EXPECT_EQ(p.AutoFeed, c.multi);
    EXPECT_EQ(p.FeederEnabled, c.multi);
    EXPECT_EQ(p.AcquireMultiple, c.multi);
    EXPECT_EQ(p.Shared().LibraryHandle, nullptr);
    EXPECT_EQ(p.Shared().ProxyWindow, nullptr);
  }
}

TEST(Acquisition, ScannerCleanUpAndItsLog) {
  const std::string log = ImagelibTestTempDir() + "twain.log";
  std::filesystem::create_directories(ImagelibTestTempDir());
  std::filesystem::remove(log);
  // Without a name nothing is written.
  IETWainLogFile.clear();
  TIETWainContext ctx;
  IETWainDefaultContext(ctx);
  EXPECT_EQ(ctx.State, 1);
  EXPECT_EQ(ctx.AppId.MajorNum, 1);
  EXPECT_EQ(ctx.AppId.Language, 13);
  EXPECT_EQ(ctx.AppId.Country, 1);
  EXPECT_EQ(ctx.AppId.ProtocolMinor, 9);
  EXPECT_EQ(ctx.AppId.SupportedGroups, 3u);
  EXPECT_EQ(std::string(ctx.AppId.ProductName), " ");
  // Called while the log name is still empty; the check for a missing file further down covers
  // this call too.
  DestroyProxyWindow(ctx, false);
  IETWainLogFile = log;
  // A record of zeros: no line, nothing changed.
  TIETWainShared zeros;
  IETWainCleanup(zeros, nullptr);
  EXPECT_FALSE(std::filesystem::exists(log));
  struct Case {
    bool force;
    HWND window;
    HWND after;
    std::vector<std::string> lines;
  };
  // No window was created with this handle. It is only a recognisable value that shows whether the
  // record keeps the handle or clears it.
  const HWND stale = reinterpret_cast<HWND>(uintptr_t(0x7777));
  const Case cases[] = {
      {false, stale, stale, {"DestroyProxyWindow", "  DestroyProxyWindow : not destroyed, for future uses"}},
      {true, stale, nullptr, {"DestroyProxyWindow", "  DestroyProxyWindow : destroyed"}}};
  for (const Case& c : cases) {
    std::filesystem::remove(log);
    TIETWainShared shared;
    shared.ProxyWindow = c.window;
    TIETWainContext context;
    IETWainDefaultContext(context);
    context.Shared = &shared;
    DestroyProxyWindow(context, c.force);
    EXPECT_EQ(shared.ProxyWindow, c.after);
    // The log is read while logging is still on, so its lines have to be in the file once the call
    // returns. Binary mode keeps the carriage return that is cut off below.
    std::ifstream in(log, std::ios::binary);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(in, line)) {
      const size_t at = line.find(" : ");
      // Only the first separator ends the prefix, so one inside the message survives, as in the
      // destroyed line. The length drops 4 characters after the prefix: 3 for the separator and 1
      // for the carriage return.
      got.push_back(at == std::string::npos ? line : line.substr(at + 3, line.size() - at - 4));  // no CR
    }
    EXPECT_EQ(got, c.lines);
  }
  // A loaded source manager kept for later: its handles forgotten, state 1.
  std::filesystem::remove(log);
  TIETWainContext loaded;
  IETWainDefaultContext(loaded);
  loaded.State = 2;
  // Any non-null address will do as the handle, since this call has to forget it without using it
  // as a library.
  loaded.LibraryHandle = &loaded;
  EXPECT_TRUE(IETW_UnloadSourceManager(loaded, false));
  EXPECT_EQ(loaded.LibraryHandle, nullptr);
  EXPECT_EQ(loaded.State, 1);
  // Also clears the log name, so tests that run later in the same process write no log.
  IETWainLogShutdown();
  EXPECT_TRUE(IETWainLogFile.empty());
  std::filesystem::remove(log);
}

TEST(Acquisition, AcquiredBitmapsBecomeTheImageUnlessHandled) {
  TPictorIO io(nullptr);
  TIEBitmap scan;
  scan.Allocate(7, 5, ie24RGB);
  scan.Fill(0x336699);
  for (bool handled : {true, false}) {
    // Set back to 2 x 2 on each pass, so the width tells whether the 7 x 5 scan replaced the
    // image.
    io.WorkBitmap()->Allocate(2, 2, ie24RGB);
    io.OnAcquireBitmap = [&](TObject* s, TIEBitmap* b, bool& h) {
      EXPECT_EQ(s, &io);
      EXPECT_EQ(b, &scan);
      h = handled;
    };
    TIOParamsVals* out = nullptr;
    io.ReceiveAcquiredBitmap(&scan, out);
    // The parameters are handed out only when the component took the bitmap itself; a handler that
    // claims it leaves the caller's pointer null.
    EXPECT_EQ(out, handled ? nullptr : io.Params());
    EXPECT_EQ(io.WorkBitmap()->Width(), handled ? 2 : 7);
  }
  io.AcquireState = 4;
  io.ResetAcquireState();
  EXPECT_EQ(io.AcquireState, 0);
}

}  // namespace io_media_test
