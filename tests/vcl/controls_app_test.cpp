// The application's loop: idle handling, messages posted from worker
// threads, synchronisation, timers on the manual clock and the modal gate
// of message boxes.
#include <atomic>
#include <thread>

#include "tests/support/HeadlessHarness.h"

namespace controls_app_test {

using headless::HeadlessTest;

class AppTest : public HeadlessTest {};

// Records the user messages it receives and on which thread.
class Receiver : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<WPARAM> Got;
  bool AllOnGuiThread = true;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_USER + 1) {
      Got.push_back(Message.WParam);
      if (!IsMainThread()) AllOnGuiThread = false;
      return;
    }
    TCustomControl::WndProc(Message);
  }
};

TEST_F(AppTest, OnIdleRunsOncePerEmptyQueue) {
  auto* form = new TForm(Application);
  auto* r = new Receiver(form);
  r->SetParent(form);
  HWND h = r->Handle();
  std::vector<std::string> events;
  int idles = 0;
  Application->OnIdle = [&](TObject*, bool& done) {
    ++idles;
    events.push_back("idle");
    // Keep the loop going for three rounds, each with two messages.
    if (idles < 3) {
      PostMessage(h, WM_USER + 1, WPARAM(idles * 10), 0);
      PostMessage(h, WM_USER + 1, WPARAM(idles * 10 + 1), 0);
    } else {
      Application->Terminate();
    }
    (void)done;
  };
  Pump();  // nothing queued: no idle from ProcessMessages
  EXPECT_EQ(idles, 0);
  while (!Application->Terminated()) {
    size_t before = r->Got.size();
    Application->HandleMessage();
    if (r->Got.size() != before) events.push_back("msg " + std::to_string(r->Got.back()));
  }
  std::vector<std::string> want = {"idle", "msg 10", "msg 11", "idle", "msg 20", "msg 21", "idle"};
  EXPECT_EQ(events, want);
}

TEST_F(AppTest, MessagesPostedFromWorkerThreadsAreHandledOnTheGuiThreadInOrder) {
  auto* form = new TForm(Application);
  auto* r = new Receiver(form);
  r->SetParent(form);
  HWND h = r->Handle();
  constexpr int kCount = 200;
  std::thread worker([h] {
    for (int i = 0; i < kCount; ++i) PostMessage(h, WM_USER + 1, WPARAM(i), 0);
  });
  while (r->Got.size() < size_t(kCount)) Application->HandleMessage();
  worker.join();
  ASSERT_EQ(r->Got.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(r->Got[i], WPARAM(i));
  EXPECT_TRUE(r->AllOnGuiThread);
  // A window that is gone takes no more messages.
  delete r;
  EXPECT_FALSE(PostMessage(h, WM_USER + 1, 0, 0));
}

TEST_F(AppTest, SendMessageFromAWorkerWaitsForTheGuiThread) {
  auto* form = new TForm(Application);
  auto* r = new Receiver(form);
  r->SetParent(form);
  HWND h = r->Handle();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SendMessage(h, WM_USER + 1, 7, 0);
    done = true;
    WakeMessageQueue();
  });
  while (!done.load()) Application->HandleMessage();
  worker.join();
  ASSERT_EQ(r->Got.size(), 1u);
  EXPECT_EQ(r->Got[0], 7u);
  EXPECT_TRUE(r->AllOnGuiThread);
}

TEST_F(AppTest, WorkerThreadsHaveNoActiveOrFocusedWindow) {
  auto* form = new TForm(Application);
  auto* r = new Receiver(form);
  r->SetParent(form);
  form->Show();
  SetActiveWindow(form->Handle());
  SetFocus(r->Handle());
  ASSERT_EQ(GetActiveWindow(), form->Handle());
  ASSERT_EQ(GetFocus(), r->Handle());
  HWND active = form->Handle(), focus = form->Handle(), foreground = form->Handle();
  std::thread worker([&] {
    active = GetActiveWindow();
    focus = GetFocus();
    foreground = GetForegroundWindow();
  });
  worker.join();
  EXPECT_EQ(active, nullptr);
  EXPECT_EQ(focus, nullptr);
  EXPECT_EQ(foreground, nullptr);
}

class SyncThread : public TThread {
 public:
  std::atomic<int> Value{0};
  std::thread::id RanOn;
  SyncThread() : TThread(true) {}

 protected:
  void Execute() override {
    Synchronize([this] {
      RanOn = std::this_thread::get_id();
      Value = 42;
    });
  }
};

TEST_F(AppTest, SynchronizedWorkRunsInTheMessageLoop) {
  SyncThread t;
  t.Start();
  while (t.Value.load() == 0) Application->HandleMessage();
  t.WaitFor();
  EXPECT_EQ(t.RanOn, std::this_thread::get_id());
}

TEST_F(AppTest, TimerFiresOnTheManualClockWithoutPilingUp) {
  auto* timer = new TTimer(Application);
  timer->SetInterval(100);
  int ticks = 0;
  timer->OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, timer);
    ++ticks;
  };
  Advance(99);
  EXPECT_EQ(ticks, 0);
  Advance(1);
  EXPECT_EQ(ticks, 1);
  Advance(350);  // late: one tick, the next one interval later
  EXPECT_EQ(ticks, 2);
  Advance(99);
  EXPECT_EQ(ticks, 2);
  Advance(1);
  EXPECT_EQ(ticks, 3);
  timer->SetEnabled(false);
  Advance(1000);
  EXPECT_EQ(ticks, 3);
  timer->SetEnabled(true);  // restarts the interval
  Advance(50);
  timer->SetInterval(200);
  Advance(150);
  EXPECT_EQ(ticks, 3);
  Advance(50);
  EXPECT_EQ(ticks, 4);
  delete timer;
  Advance(1000);
  EXPECT_EQ(ticks, 4);
}

TEST_F(AppTest, OneShotTimerOpensAModalFormAfterAnotherCloses) {
  TForm* browser = nullptr;
  TForm* tool = nullptr;
  Application->CreateForm(browser);
  Application->CreateForm(tool);
  browser->SetCaption("Frame Browser");
  tool->SetCaption("Simple Borders");
  auto* pick = new TTimer(browser);
  pick->SetEnabled(false);
  pick->SetInterval(100);
  std::vector<std::string> events;
  pick->OnTimer = [&](TObject*) {
    pick->SetEnabled(false);
    events.push_back("timer");
    events.push_back("tool result " + std::to_string(tool->ShowModal()));
  };
  browser->OnClose = [&](TObject*, TCloseAction&) {
    events.push_back("browser closes");
    pick->SetEnabled(true);
  };
  QueueAnswer([&](TModalRequest& r) {
    events.push_back("browser up");
    EXPECT_EQ(r.Form, browser);
    return mrOk;
  });
  QueueAnswer([&](TModalRequest& r) {
    events.push_back("tool up");
    EXPECT_EQ(r.Form, tool);
    EXPECT_FALSE(browser->Visible());
    return mrOk;
  });
  EXPECT_EQ(browser->ShowModal(), mrOk);
  Advance(99);
  EXPECT_EQ(events.size(), 2u);
  Advance(1);
  Advance(1000);
  std::vector<std::string> want = {"browser up", "browser closes", "timer", "tool up", "tool result 1"};
  EXPECT_EQ(events, want);
}

TEST_F(AppTest, MessageBoxesGoThroughTheModalGate) {
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    EXPECT_EQ(r.Text, "The image has been changed. Do you want to save it?");
    EXPECT_EQ(r.Flags & 0xF, MB_YESNOCANCEL);
    return IDNO;
  });
  EXPECT_EQ(Application->MessageBox("The image has been changed. Do you want to save it?", "Velmora",
                                    MB_YESNOCANCEL | MB_ICONQUESTION),
            IDNO);
  // The window layer's message box reaches the same gate.
  QueueAnswer(IDRETRY);
  EXPECT_EQ(MessageBox(nullptr, "Disk full", "Error", MB_RETRYCANCEL), IDRETRY);
  // Without a handler the default button answers.
  Application->ModalHandler = nullptr;
  EXPECT_EQ(Application->MessageBox("?", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(Application->MessageBox("?", "", MB_OKCANCEL), IDOK);
}

TEST_F(AppTest, ExceptionInATimerReachesTheApplication) {
  auto* timer = new TTimer(Application);
  timer->SetInterval(10);
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    throw EInOutError("I/O error 5");
  };
  std::string got;
  Application->OnException = [&](TObject* sender, const Exception& e) {
    got = e.Message;
    EXPECT_EQ(sender, timer);
  };
  Advance(10);
  EXPECT_EQ(got, "I/O error 5");
}

// Workers queue work for the GUI thread and wake it while the application
// goes and comes again: the wake-up runs on the workers and must not touch
// the application object the GUI thread is freeing (the ThreadSanitizer
// build, scripts/tsan.sh, reports any such race), and all the queued work
// still runs on the GUI thread.
TEST(AppWake, WorkersWakeTheGuiThreadWhileTheApplicationGoesAndComes) {
  CreateApplication();
  std::atomic<bool> stop{false};
  std::atomic<int> queued{0};
  int ran = 0;
  bool allOnGuiThread = true;
  // The worker stops on its own after a bounded number of items: a worker
  // that queued without end could post wake-ups faster than a slow (say
  // instrumented) GUI thread drains them, and ProcessMessages, which runs
  // until the queue is empty, would never return.
  std::thread worker([&] {
    while (!stop.load() && queued.load() < 4000) {
      TThread::Queue(nullptr, [&] {
        ++ran;
        allOnGuiThread = allOnGuiThread && IsMainThread();
      });
      ++queued;
      std::this_thread::yield();
    }
  });
  // At least 40 rounds, and on until the worker has queued 200 times.
  for (int i = 0; i < 40 || queued.load() < 200; ++i) {
    DestroyApplication();
    CreateApplication();
    Application->ProcessMessages();
  }
  stop = true;
  worker.join();
  while (CheckSynchronize(0)) {
  }
  EXPECT_EQ(ran, queued.load());
  EXPECT_TRUE(allOnGuiThread);
  DestroyApplication();
}

}  // namespace controls_app_test
