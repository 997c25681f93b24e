// Threads, the synchronize queue, locks, events and the application clock.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SyncObjs.h"

namespace threads_test {

class TLambdaThread : public TThread {
 public:
  explicit TLambdaThread(std::function<void(TLambdaThread*)> body, bool suspended = true)
      : TThread(suspended), body_(std::move(body)) {}
  ~TLambdaThread() override { StopThread(); }
  using TThread::Synchronize;
  using TThread::Queue;

 protected:
  void Execute() override { body_(this); }

 private:
  std::function<void(TLambdaThread*)> body_;
};

// Restores the real clock after a test that switched to the manual one.
struct ManualClockScope {
  explicit ManualClockScope(uint64_t start) { SetManualClock(start); }
  ~ManualClockScope() { SetRealClock(); }
};

#if defined(__linux__)
// A thread confined to one core works its rows in one band, on itself:
// bands on a shared core would only take turns.
TEST(Threads, RowBandsFollowTheCoresTheThreadMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  if (CPU_COUNT(&all) < 2 || std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
  EXPECT_GT(RowBandCount(4000, 6000), 1);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int32_t bands = RowBandCount(4000, 6000);
  std::set<std::thread::id> threads;
  std::mutex lock;
  ForEachRowBand(4000, 6000, [&](int32_t, int32_t) {
    std::lock_guard<std::mutex> hold(lock);
    threads.insert(std::this_thread::get_id());
  });
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(bands, 1);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}
#endif

// Row bands: every row exactly once, over several threads for a picture's
// worth of work, on the calling thread alone for a little; a band's
// exception reaches the caller after every band has ended.
TEST(Threads, RowBandsCoverEveryRowOnceAndPassAFailureOn) {
  struct Case {
    int32_t rows;
    int64_t perRow;
    bool spread;
  } cases[] = {{4000, 6000, true}, {3, 1 << 22, true}, {100, 100, false}, {1, 1 << 24, false}, {0, 100, false}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(c.rows));
    std::mutex lock;
    std::set<std::thread::id> threads;
    ForEachRowBand(c.rows, c.perRow, [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; ++y) ++seen[size_t(y)];
      std::lock_guard<std::mutex> hold(lock);
      threads.insert(std::this_thread::get_id());
    });
    for (int32_t y = 0; y < c.rows; ++y) EXPECT_EQ(seen[size_t(y)], 1) << c.rows << " row " << y;
    // Bands go to the cores the process may use.
    const bool several = RowBandCount(4000, 6000) > 1;
    EXPECT_EQ(threads.size() > 1, c.spread && several) << c.rows;
    if (!c.spread && c.rows > 0) {
      EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    }
  }

  // Every band but the first fails (the only one fails when there is one).
  std::atomic<int> ended{0};
  const int32_t bands = RowBandCount(4000, 6000);
  EXPECT_THROW(ForEachRowBand(4000, 6000,
                              [&](int32_t first, int32_t) {
                                if (first == 0 && bands > 1) {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                  ++ended;
                                  return;
                                }
                                ++ended;
                                throw std::runtime_error("band failed");
                              }),
               std::runtime_error);
  EXPECT_EQ(ended, bands);
}

}  // namespace threads_test

using namespace threads_test;

TEST(Threads, SynchronizeRunsOnTheGuiThreadWhileItWaits) {
  ASSERT_TRUE(IsMainThread());
  std::vector<int> order;
  std::thread::id ranOn;
  TLambdaThread t([&](TLambdaThread* self) {
    for (int i = 0; i < 3; ++i)
      self->Synchronize([&, i] {
        ranOn = std::this_thread::get_id();
        order.push_back(i);
      });
    self->ReturnValue = 42;
  });
  bool terminatedOnMain = false;
  t.OnTerminate = [&](TObject* sender) {
    EXPECT_EQ(sender, &t);
    terminatedOnMain = IsMainThread();
  };
  t.Start();
  EXPECT_EQ(t.WaitFor(), 42);  // WaitFor serves the queue
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(terminatedOnMain);
  EXPECT_TRUE(t.Finished());
}

TEST(Threads, SynchronizeRaisesInTheWorkerAndExecuteErrorsAreKept) {
  std::string caught;
  TLambdaThread t([&](TLambdaThread* self) {
    try {
      self->Synchronize([] { throw EInvalidOperation("not now"); });
    } catch (const EInvalidOperation& e) {
      caught = e.Message;
    }
    throw std::runtime_error("worker failed");
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(caught, "not now");
  ASSERT_TRUE(t.FatalException);
  EXPECT_THROW(std::rethrow_exception(t.FatalException), std::runtime_error);
}

TEST(Threads, QueuedWorkWakesTheGuiThread) {
  std::atomic<int> wakes{0};
  SetWakeMainThread([&] { ++wakes; });
  int ran = 0;
  TLambdaThread t([&](TLambdaThread* self) {
    self->Queue([&] { ++ran; });
    self->Queue([&] { ++ran; });
  });
  t.Start();
  while (!t.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ran, 0);  // nothing runs until the GUI thread looks
  EXPECT_GE(wakes.load(), 2);
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(CheckSynchronize());
  t.WaitFor();
  SetWakeMainThread(nullptr);

  // Queued work of a thread can be withdrawn.
  TLambdaThread u([&](TLambdaThread* self) { self->Queue([&] { ran = 100; }); });
  u.Start();
  while (!u.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TThread::RemoveQueuedEvents(&u);
  CheckSynchronize();
  EXPECT_EQ(ran, 2);
  u.WaitFor();
}

TEST(Threads, TerminateSuspendAndFreeOnTerminate) {
  std::atomic<int> loops{0};
  auto* t = new TLambdaThread([&](TLambdaThread* self) {
    while (!self->Terminated()) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(t->Suspended());
  EXPECT_THROW(t->WaitFor(), EThread);  // never started: waiting would hang
  t->Start();
  while (loops < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t->Suspend();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int frozen = loops;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(loops - frozen, 1);
  t->Resume();
  while (loops < frozen + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t->Terminate();
  t->WaitFor();
  delete t;

  // A thread that frees itself.
  std::atomic<bool> gone{false};
  struct TSelfFreeing : public TThread {
    std::atomic<bool>* gone;
    explicit TSelfFreeing(std::atomic<bool>* g) : TThread(true), gone(g) { FreeOnTerminate = true; }
    ~TSelfFreeing() override { *gone = true; }
    void Execute() override {}
  };
  (new TSelfFreeing(&gone))->Start();
  for (int i = 0; i < 2000 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(gone);

  // Destroying a running thread terminates it and waits.
  std::atomic<bool> running{false}, stopped{false};
  {
    TLambdaThread r([&](TLambdaThread* self) {
      running = true;
      while (!self->Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopped = true;
    });
    r.SetPriority(tpLower);
    EXPECT_EQ(r.Priority(), tpLower);
    r.Start();
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.Suspend();  // even a suspended thread is woken to stop
  }
  EXPECT_TRUE(stopped);
}

// The nice value the system gives the calling thread.
static int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(Threads, APriorityBelowNormalGivesWayBeforeAndAfterTheStart) {
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  struct Case {
    TThreadPriority Before;  // set before Start
    TThreadPriority After;   // set while it runs
    int NiceBefore, NiceAfter;
  };
  const Case cases[] = {
      {tpNormal, tpLower, 0, 5},
      {tpLower, tpLowest, 5, 10},
      {tpLowest, tpIdle, 10, 19},
  };
  for (const Case& c : cases) {
    std::atomic<int> seen{99}, stage{0};
    TLambdaThread t([&](TLambdaThread* self) {
      seen = OwnNice();
      stage = 1;
      while (stage != 2 && !self->Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      seen = OwnNice();
      stage = 3;
    });
    t.SetPriority(c.Before);
    t.Start();
    while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(seen, std::min(base + c.NiceBefore, 19)) << c.Before;
    t.SetPriority(c.After);
    stage = 2;
    while (stage != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(seen, std::min(base + c.NiceAfter, 19)) << c.After;
    EXPECT_EQ(t.Priority(), c.After);
    t.WaitFor();
  }

  // A new thread is normal again though its creator runs lower; a raise the
  // system refuses leaves the thread where it was and raises nothing.
  std::atomic<int> inner{99};
  TLambdaThread outer([&](TLambdaThread*) {
    TLambdaThread t([&](TLambdaThread*) { inner = OwnNice(); });
    t.Start();
    t.WaitFor();
  });
  outer.SetPriority(tpLowest);
  outer.Start();
  outer.WaitFor();
  const bool privileged = geteuid() == 0;
  if (privileged) EXPECT_EQ(inner, base);
  else EXPECT_TRUE(inner == base || inner == std::min(base + 10, 19)) << inner;
}

TEST(Locks, CriticalSectionIsRecursive) {
  TCriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the owner may enter again
  std::atomic<bool> otherGot{true};
  std::thread other([&] { otherGot = cs.TryEnter(); });
  other.join();
  EXPECT_FALSE(otherGot);
  cs.Leave();
  cs.Leave();
  int32_t counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) InterlockedIncrement(counter);
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(InterlockedExchange(counter, 5), 40000);
  EXPECT_EQ(InterlockedCompareExchange(counter, 9, 4), 5);
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(InterlockedCompareExchange(counter, 9, 5), 5);
  EXPECT_EQ(counter, 9);
  EXPECT_EQ(InterlockedDecrement(counter), 8);
  EXPECT_EQ(InterlockedExchangeAdd(counter, 2), 8);
  int32_t top = INT32_MAX;
  EXPECT_EQ(InterlockedIncrement(top), INT32_MIN);
}

TEST(Locks, EventsManualAndAutoReset) {
  TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(10), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);  // stays set
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);

  TEvent autoEv(false, true);
  EXPECT_EQ(autoEv.WaitFor(0), wrSignaled);
  EXPECT_EQ(autoEv.WaitFor(0), wrTimeout);  // reset by the wait

  // A worker waiting on an event is released by the GUI thread; the GUI
  // thread waiting on an event still serves Synchronize.
  TEvent go(true, false), done(true, false);
  bool synced = false;
  TLambdaThread t([&](TLambdaThread* self) {
    EXPECT_EQ(go.WaitFor(), wrSignaled);
    self->Synchronize([&] { synced = true; });
    done.SetEvent();
  });
  t.Start();
  go.SetEvent();
  EXPECT_EQ(done.WaitFor(5000), wrSignaled);
  EXPECT_TRUE(synced);
  t.WaitFor();
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  {
    ManualClockScope scope(1000);
    EXPECT_TRUE(IsManualClock());
    EXPECT_EQ(GetTickCount(), 1000u);
    int heard = 0;
    int id = AddClockListener([&] { ++heard; });
    auto before = std::chrono::steady_clock::now();
    Sleep(60000);  // a minute passes at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(GetTickCount64(), 61000u);
    AdvanceClock(5);
    SetClockTime(61000);  // never backwards
    EXPECT_EQ(GetTickCount(), 61005u);
    EXPECT_EQ(heard, 2);
    RemoveClockListener(id);
    AdvanceClock(1);
    EXPECT_EQ(heard, 2);
    SetManualClock(0xFFFFFFFFull);
    AdvanceClock(2);
    EXPECT_EQ(GetTickCount(), 1u);  // the 32-bit count wraps
  }
  EXPECT_FALSE(IsManualClock());
  uint64_t t0 = GetTickCount64();
  Sleep(20);
  EXPECT_GE(GetTickCount64() - t0, 19u);
}

TEST(Clock, GuiThreadSleepServesSynchronize) {
  bool ran = false;
  TLambdaThread t([&](TLambdaThread* self) { self->Synchronize([&] { ran = true; }); });
  t.Start();
  for (int i = 0; i < 500 && !ran; ++i) Sleep(10);
  EXPECT_TRUE(ran);
  t.WaitFor();
}

TEST(Clock, EventWaitTimesOutOnTheApplicationClock) {
  ManualClockScope scope(500);
  // A worker waits 100 ms of application time: real time alone never ends
  // it, an advance short of the deadline neither, one reaching it does.
  TEvent ev(false, false);
  std::atomic<int> result{-1};
  std::atomic<uint64_t> endedAt{0};
  TLambdaThread t([&](TLambdaThread*) {
    result = ev.WaitForClock(100);
    endedAt = GetTickCount64();
  });
  t.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(result.load(), -1);
  AdvanceClock(99);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(result.load(), -1);
  AdvanceClock(1);
  t.WaitFor();
  EXPECT_EQ(result.load(), int(wrTimeout));
  EXPECT_EQ(endedAt.load(), 600u);

  // Setting the event ends a long wait at once, and an auto-reset event is
  // taken by it.
  std::atomic<int> result2{-1};
  TLambdaThread t2([&](TLambdaThread*) { result2 = ev.WaitForClock(1000000); });
  t2.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ev.SetEvent();
  t2.WaitFor();
  EXPECT_EQ(result2.load(), int(wrSignaled));
  EXPECT_EQ(ev.WaitFor(0), wrTimeout);

  // On the GUI thread the wait serves Synchronize work meanwhile.
  bool ran = false;
  TLambdaThread t3([&](TLambdaThread* self) {
    self->Synchronize([&] { ran = true; });
    AdvanceClock(50);
  });
  t3.Start();
  EXPECT_EQ(ev.WaitForClock(50), wrTimeout);
  EXPECT_TRUE(ran);
  t3.WaitFor();
  EXPECT_EQ(ev.WaitForClock(0), wrTimeout);
}
