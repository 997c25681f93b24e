// Loading pictures from http addresses, against a server on the loopback
// interface inside the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinInet.h"
#include "tests/imagelib/shown_view.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestImage.h"

namespace io_http_test_cpp {

// A W x H 24-bit BMP whose pixel (x, y) is blue x * 3, green y * 5, red x + y.
std::string MakeBmp(int W, int H) {
  const int row = (W * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + uint32_t(row * H);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(W));
  put32(22, uint32_t(H));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const size_t at = 54 + size_t(row) * size_t(H - 1 - y) + size_t(x) * 3;
      b[at] = char(x * 3);
      b[at + 1] = char(y * 5);
      b[at + 2] = char(x + y);
    }
  return b;
}

// True when the bitmap holds MakeBmp(W, H)'s pixels.
bool HoldsBmp(TIEBitmap* B, int W, int H) {
  if (B->Width() != W || B->Height() != H || B->PixelFormat() != ie24RGB) return false;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const TIEColorTripleRec p = B->GetPixel24(x, y);
      if (p.rgbtBlue != uint8_t(x * 3) || p.rgbtGreen != uint8_t(y * 5) || p.rgbtRed != uint8_t(x + y)) return false;
    }
  return true;
}

std::string Head(int Status, const std::string& Fields) {
  return "HTTP/1.1 " + std::to_string(Status) + " X\r\n" + Fields + "\r\n";
}

std::string WithLength(int Status, const std::string& Body) {
  return Head(Status, "Content-Length: " + std::to_string(Body.size()) + "\r\n") + Body;
}

std::string Chunked(const std::string& Body) {
  std::string out = Head(200, "Transfer-Encoding: chunked\r\n");
  char size[32];
  for (size_t at = 0; at < Body.size(); at += 1000) {
    const size_t n = std::min<size_t>(1000, Body.size() - at);
    std::snprintf(size, sizeof size, "%zx;ext=1\r\n", n);
    out += size + Body.substr(at, n) + "\r\n";
  }
  return out + "0\r\nTrailer-Field: x\r\n\r\n";
}

// A component with counted finish events.
struct TCounted {
  TPictorIO IO{nullptr};
  std::atomic<int> Finished{0};
  TCounted() {
    IO.OnFinishWork = [this](TObject*) { Finished++; };
  }
};

constexpr int kW = 23, kH = 17;

struct TCase {
  const char* Name;
  // The path asked for ("" for an address without a path).
  const char* Path;
  std::function<void(vtest::Connection& C)> Reply;
  bool Loads;
  int Requests;
};

TEST(LoadFromUrl, AnswersOfTheServer) {
  const std::string bmp = MakeBmp(kW, kH);
  const std::string text = "<html>Not here</html>";
  const TCase cases[] = {
      {"content length", "/pic.bmp", [&](vtest::Connection& C) { C.Send(WithLength(200, bmp)); }, true, 1},
      {"close-delimited", "/pic.bmp", [&](vtest::Connection& C) { C.Send(Head(200, "Connection: close\r\n") + bmp); }, true,
       1},
      {"chunked", "/pic.bmp", [&](vtest::Connection& C) { C.Send(Chunked(bmp)); }, true, 1},
      // The whole picture, but the body ends before its last chunk: cut short.
      {"chunked without its last chunk", "/pic.bmp",
       [&](vtest::Connection& C) {
         const std::string whole = Chunked(bmp);
         C.Send(whole.substr(0, whole.rfind("0\r\nTrailer-Field")));
       },
       false, 1},
      {"redirect", "/old",
       [&](vtest::Connection& C) {
         if (C.Head.rfind("GET /old ", 0) == 0)
           C.Send(Head(302, "Location: /new/pic.bmp\r\nContent-Length: 0\r\n"));
         else if (C.Head.rfind("GET /new/pic.bmp ", 0) == 0)
           C.Send(WithLength(200, bmp));
       },
       true, 2},
      {"redirect loop", "/loop", [&](vtest::Connection& C) { C.Send(Head(301, "Location: /loop\r\n")); }, false, 6},
      {"redirect to https", "/tls",
       [&](vtest::Connection& C) { C.Send(Head(302, "Location: https://127.0.0.1/pic.bmp\r\n")); }, false, 1},
      {"404", "/missing", [&](vtest::Connection& C) { C.Send(WithLength(404, text)); }, false, 1},
      {"picture sent with 404", "/missing", [&](vtest::Connection& C) { C.Send(WithLength(404, bmp)); }, false, 1},
      {"no picture", "/page", [&](vtest::Connection& C) { C.Send(WithLength(200, text)); }, false, 1},
      {"no path", "", [&](vtest::Connection& C) { C.Send(WithLength(200, bmp)); }, false, 0},
      // The whole picture, but fewer bytes than the length announced.
      {"short body", "/pic.bmp",
       [&](vtest::Connection& C) {
         C.Send(Head(200, "Content-Length: " + std::to_string(bmp.size() + 100) + "\r\n") + bmp);
       },
       false, 1},
      {"oversized length", "/huge",
       [&](vtest::Connection& C) {
         C.Send(Head(200, "Content-Length: 900000000000000000\r\n") + bmp);
         C.WaitForClose();
       },
       false, 1},
      {"malformed status line", "/pic.bmp", [&](vtest::Connection& C) { C.Send("HTTP/1.1 2OO OK\r\n\r\n" + bmp); }, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    vtest::LoopbackServer server(c.Reply);
    TCounted t;
    t.IO.LoadFromURL(server.Url(c.Path));
    EXPECT_EQ(t.IO.Aborting, !c.Loads);
    EXPECT_EQ(t.Finished, 1);
    if (c.Loads) {
      EXPECT_TRUE(HoldsBmp(t.IO.WorkBitmap(), kW, kH));
    } else {
      EXPECT_EQ(t.IO.WorkBitmap()->Width(), 0);
    }
    const std::vector<std::string> heads = server.Heads();
    ASSERT_EQ(int(heads.size()), c.Requests);
    for (const std::string& h : heads) {
      EXPECT_NE(h.find(" HTTP/1.1\r\n"), std::string::npos) << h;
      EXPECT_NE(h.find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"), std::string::npos) << h;
      EXPECT_NE(h.find("\r\nUser-Agent: Mozilla/4."), std::string::npos) << h;
    }
    if (!heads.empty()) {
      EXPECT_EQ(heads[0].rfind(std::string("GET ") + c.Path + " ", 0), 0u) << heads[0];
    }
  }
}

// Addresses reach the loader through LoadFromFile whatever the case of the
// prefix; the loader's own test of it ignores case too.
TEST(LoadFromUrl, PrefixInAnyCase) {
  const std::string bmp = MakeBmp(kW, kH);
  vtest::LoopbackServer server([&](vtest::Connection& C) { C.Send(WithLength(200, bmp)); });
  const std::string tail = "127.0.0.1:" + std::to_string(server.Port()) + "/pic.bmp";
  const struct {
    std::string Url;
    bool ByFile;
    bool Loads;
  } cases[] = {{"HTTP://" + tail, true, true},
               {"Http://" + tail, false, true},
               {"ftp://" + tail, false, false},
               {"https://" + tail, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    TCounted t;
    if (c.ByFile)
      t.IO.LoadFromFile(c.Url);
    else
      t.IO.LoadFromURL(c.Url);
    EXPECT_EQ(t.IO.Aborting, !c.Loads);
    EXPECT_EQ(t.Finished, 1);
    EXPECT_EQ(HoldsBmp(t.IO.WorkBitmap(), kW, kH), c.Loads);
  }
}

// With a length, progress rises with the body and reaches 100 with its last
// piece; the handler's abort stops the transfer and loads nothing.
TEST(LoadFromUrl, ProgressAndAbortFromTheHandler) {
  const int w = 200, h = 150;  // about 90 KB: two reads of the 64 KiB buffer at least
  const std::string bmp = MakeBmp(w, h);
  vtest::LoopbackServer server([&](vtest::Connection& C) { C.Send(WithLength(200, bmp)); });
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "progress");
    TCounted t;
    std::vector<int> progress;
    int finishedAtFirst100 = -1;
    t.IO.OnProgress = [&](TObject*, int32_t Percent) {
      progress.push_back(Percent);
      if (Percent == 100 && finishedAtFirst100 < 0) finishedAtFirst100 = t.Finished;
      if (abort) t.IO.Aborting = true;
    };
    t.IO.LoadFromURL(server.Url("/big.bmp"));
    EXPECT_EQ(t.IO.Aborting, abort);
    EXPECT_EQ(t.Finished, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress[0], 0);
    EXPECT_LT(progress[0], 100);
    if (abort) {
      EXPECT_EQ(t.IO.WorkBitmap()->Width(), 0);
    } else {
      // The transfer's own 100 comes before the picture is loaded and finished.
      EXPECT_EQ(finishedAtFirst100, 0);
      EXPECT_TRUE(HoldsBmp(t.IO.WorkBitmap(), w, h));
    }
  }
}

// A body past the memory one picture may take stops before it is stored,
// whether its length is announced or not.
TEST(LoadFromUrl, BodyPastThePictureMemoryLimit) {
  const std::string bmp = MakeBmp(200, 150);
  struct TRestore {
    ~TRestore() { SetAvailablePhysicalMemoryForTests(-1); }
  } restore;
  SetAvailablePhysicalMemoryForTests(int64_t(bmp.size()));  // the limit is half of it
  const struct {
    const char* Name;
    std::string Reply;
  } cases[] = {{"length", WithLength(200, bmp)}, {"close-delimited", Head(200, "") + bmp}, {"chunked", Chunked(bmp)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    vtest::LoopbackServer server([&](vtest::Connection& C) {
      C.Send(c.Reply);
      C.WaitForClose();
    });
    TCounted t;
    t.IO.LoadFromURL(server.Url("/big.bmp"));
    EXPECT_TRUE(t.IO.Aborting);
    EXPECT_EQ(t.Finished, 1);
    EXPECT_EQ(t.IO.WorkBitmap()->Width(), 0);
  }
}

// A server that stops sending ends the request at the receive time-out.
TEST(LoadFromUrl, StallPastTheReceiveTimeOut) {
  const std::string bmp = MakeBmp(kW, kH);
  DWORD shortWait = 300;
  ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &shortWait, sizeof shortWait));
  struct TRestore {
    ~TRestore() {
      DWORD standard = INTERNET_DEFAULT_TIMEOUT_MS;
      InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &standard, sizeof standard);
    }
  } restore;
  const struct {
    const char* Name;
    std::string Sent;
  } cases[] = {{"in the head", "HTTP/1.1 200 OK\r\nContent-Le"},
               {"in a body with a length", WithLength(200, bmp).substr(0, 100)},
               {"in a body without one", (Head(200, "") + bmp).substr(0, 100)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<bool> clientGaveUp{false};
    {
      vtest::LoopbackServer server([&](vtest::Connection& C) {
        C.Send(c.Sent);
        clientGaveUp = C.WaitForClose();
      });
      TCounted t;
      t.IO.LoadFromURL(server.Url("/slow.bmp"));
      EXPECT_TRUE(t.IO.Aborting);
      EXPECT_EQ(t.Finished, 1);
    }
    // The client closed first: the server's own 10 s bound did not end it.
    EXPECT_TRUE(clientGaveUp);
  }
}

// Through a proxy the request names its absolute target and carries the
// proxy's Basic credentials; the port written after the host is taken when
// it is a number, 80 otherwise.
TEST(LoadFromUrl, ThroughAProxy) {
  const std::string bmp = MakeBmp(kW, kH);
  // "Basic " + Base64("ann:se:cret")
  const std::string credentials = "Proxy-Authorization: Basic YW5uOnNlOmNyZXQ=\r\n";
  vtest::LoopbackServer proxy([&](vtest::Connection& C) {
    const bool known = C.Head.rfind("GET http://pictures.example:8080/a/pic.bmp HTTP/1.1\r\n", 0) == 0 ||
                       C.Head.rfind("GET http://pictures.example/a/pic.bmp HTTP/1.1\r\n", 0) == 0;
    if (!known)
      C.Send(WithLength(404, "unknown"));
    else if (C.Head.find("\r\n" + credentials) == std::string::npos)
      C.Send(WithLength(407, "who?"));
    else
      C.Send(WithLength(200, bmp));
  });
  const struct {
    const char* Url;
    const char* Password;
    bool Loads;
  } cases[] = {{"http://pictures.example:8080/a/pic.bmp", "se:cret", true},
               {"http://pictures.example:web/a/pic.bmp", "se:cret", true},
               {"http://pictures.example:80/a/pic.bmp", "se:cret", true},
               {"http://pictures.example:8081/a/pic.bmp", "se:cret", false},
               {"http://pictures.example:8080/a/pic.bmp", "wrong", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Url) + " " + c.Password);
    TCounted t;
    t.IO.WebProxy = "127.0.0.1:" + std::to_string(proxy.Port());
    t.IO.WebProxyUser = "ann";
    t.IO.WebProxyPassword = c.Password;
    t.IO.LoadFromURL(c.Url);
    EXPECT_EQ(t.IO.Aborting, !c.Loads);
    EXPECT_EQ(t.Finished, 1);
    EXPECT_EQ(HoldsBmp(t.IO.WorkBitmap(), kW, kH), c.Loads);
  }
  const std::vector<std::string> heads = proxy.Heads();
  ASSERT_EQ(heads.size(), std::size(cases));
  EXPECT_NE(heads[0].find("\r\nHost: pictures.example:8080\r\n"), std::string::npos) << heads[0];
  EXPECT_NE(heads[1].find("\r\nHost: pictures.example\r\n"), std::string::npos) << heads[1];
}

// With RunAsync and a bitmap that is not its own, the request runs on a
// worker thread (request kind 10) and LoadFromURL returns at once.
TEST(LoadFromUrl, Asynchronous) {
  const std::string bmp = MakeBmp(kW, kH);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  vtest::LoopbackServer server([&](vtest::Connection& C) {
    released.wait_for(std::chrono::seconds(10));
    C.Send(WithLength(200, bmp));
  });
  TIEBitmap target;
  TCounted t;
  t.IO.SetAttachedIEBitmap(&target);
  t.IO.RunAsync = true;
  t.IO.LoadFromURL(server.Url("/pic.bmp"));
  EXPECT_EQ(t.IO.WorkerThreadCount(), 1);
  EXPECT_EQ(t.Finished, 0);
  release.set_value();
  t.IO.WaitThreads(false);
  EXPECT_FALSE(t.IO.Aborting);
  EXPECT_EQ(t.Finished, 1);
  EXPECT_TRUE(HoldsBmp(&target, kW, kH));
}

// The Internet library is loaded by the first request and kept: requests
// from several threads at once load it once.
TEST(LoadFromUrl, LibraryLoadedOnce) {
  const std::string bmp = MakeBmp(kW, kH);
  vtest::LoopbackServer server([&](vtest::Connection& C) { C.Send(WithLength(200, bmp)); });
  std::vector<std::thread> threads;
  std::atomic<int> loaded{0};
  for (int i = 0; i < 4; i++)
    threads.emplace_back([&] {
      TPictorIO io(nullptr);
      io.LoadFromURL(server.Url("/pic.bmp"));
      if (!io.Aborting) loaded++;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(loaded, 4);
  EXPECT_EQ(InternetLibraryLoads(), 1);
}

// A photograph-like picture as a JPEG file: a sky darkening upwards, a
// sun, and hills with a fine texture, saved at quality 90 by the component.
std::string MakePhotoJpeg(int W, int H) {
  TIEBitmap picture(W, H, ie24RGB);
  uint32_t seed = 7;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28) - 8;
      const double ridge = H * (0.62 + 0.12 * std::sin(x * 0.045) + 0.05 * std::sin(x * 0.13 + 1.0));
      const double sun = std::hypot(x - W * 0.72, y - H * 0.28);
      int r, g, b;
      if (y > ridge) {
        const int depth = int((y - ridge) * 2);
        r = 40 + grain + depth / 4, g = 110 + grain - depth / 3, b = 30 + grain;
      } else if (sun < H * 0.1) {
        r = 255, g = 236, b = 170;
      } else {
        r = 90 + y * 80 / H + int(40 / (1 + sun / 30)), g = 140 + y * 70 / H, b = 230 - y * 20 / H;
      }
      auto clamp = [](int v) { return uint8_t(std::min(255, std::max(0, v))); };
      picture.SetPixel24(x, y, TIEColorTripleRec{clamp(b), clamp(g), clamp(r)});
    }
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(&picture);
  io.Params()->JPEGQuality = 90;
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

// A photograph served over the loopback interface, loaded by address into a
// shown view through the view's own component: the window shows the
// picture as it decodes from the same bytes locally (screenshot
// http_photo_view.png in the build folder).
class UrlViewTest : public headless::HeadlessTest {};

TEST_F(UrlViewTest, PhotoShowsInTheView) {
  constexpr int w = 240, h = 160;
  const std::string jpeg = MakePhotoJpeg(w, h);
  vtest::LoopbackServer server([&](vtest::Connection& C) { C.Send(WithLength(200, jpeg)); });
  TIEBitmap local;
  TPictorIO decoder(nullptr);
  decoder.SetAttachedIEBitmap(&local);
  decoder.LoadFromBuffer(jpeg.data(), int32_t(jpeg.size()), iefJPEG);
  ASSERT_EQ(local.Width(), w);
  ASSERT_EQ(local.Height(), h);
  TPictorView* view = ShowViewAlone(w, h);
  view->GetIO()->LoadFromFile(server.Url("/photo.jpg"));
  ASSERT_FALSE(view->GetIO()->Aborting);
  Pump();
  const vtest::RgbaImage shot = ShownPicture(view, "http_photo_view.png");
  ASSERT_EQ(shot.Width, w);
  ASSERT_EQ(shot.Height, h);
  int wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* p = shot.Pixel(x, y);
      const TIEColorTripleRec want = local.GetPixel24(x, y);
      wrong += p[0] != want.rgbtRed || p[1] != want.rgbtGreen || p[2] != want.rgbtBlue;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(server.Heads().size(), 1u);
}

}  // namespace io_http_test_cpp
