// The application clock: real steady time, or a manual clock for tests.
#include "platform/rtl/Clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/rtl/Classes.h"

namespace clock_cpp {

class RealClock : public IApplicationClock {
 public:
  uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void SleepMs(uint32_t ms) override {
    // Off the main thread a plain blocking sleep is enough; the main thread must go on to the loop
    // below.
    if (!IsMainThread()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    // The GUI thread keeps serving Synchronize work while it sleeps.
    uint64_t end = NowMs() + ms;
    // The remaining wait is recomputed each pass, so an early return does not shorten the sleep:
    // with end at 1050 and now at 1020, the next wait is 30.
    while (true) {
      uint64_t now = NowMs();
      if (now >= end) break;
      CheckSynchronize(static_cast<uint32_t>(end - now));
    }
    // Reached even for a zero sleep, where the loop exits before its first CheckSynchronize.
    CheckSynchronize(0);
  }
};

class ManualClock : public IApplicationClock {
 public:
  std::atomic<uint64_t> Now{0};
  uint64_t NowMs() override { return Now.load(); }
  // Does not wait for time to pass: it moves the clock forward by ms and runs the listeners on the
  // calling thread.
  void SleepMs(uint32_t ms) override {
    if (IsMainThread()) CheckSynchronize(0);
    AdvanceClock(ms);
  }
};

RealClock& Real() {
  static RealClock c;
  return c;
}
ManualClock& Manual() {
  static ManualClock c;
  return c;
}

// Null selects the real clock.
std::atomic<IApplicationClock*> current{nullptr};

std::mutex& ListenerMutex() {
  static std::mutex m;
  return m;
}
std::map<int, std::function<void()>>& Listeners() {
  static std::map<int, std::function<void()>> l;
  return l;
}
int nextListener = 1;

// Callbacks run from a copy, outside the non-recursive mutex, so a listener can add or remove
// listeners without deadlock. One removed during the pass still runs.
void NotifyListeners() {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard<std::mutex> g(ListenerMutex());
    for (auto& kv : Listeners()) copy.push_back(kv.second);
  }
  for (auto& f : copy)
    if (f) f();
}

}  // namespace clock_cpp

IApplicationClock& ApplicationClock() {
  IApplicationClock* c = clock_cpp::current.load();
  return c ? *c : clock_cpp::Real();
}

void SetApplicationClock(IApplicationClock* clock) { clock_cpp::current.store(clock); }

uint64_t GetTickCount64() { return ApplicationClock().NowMs(); }
// Wraps to 0 after 2^32 ms, about 49.7 days.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }
void Sleep(uint32_t ms) { ApplicationClock().SleepMs(ms); }

void SetManualClock(uint64_t startMs) {
  // The start time is stored before the clock is installed; listeners are not notified.
  clock_cpp::Manual().Now.store(startMs);
  SetApplicationClock(&clock_cpp::Manual());
}

void SetRealClock() { SetApplicationClock(nullptr); }

bool IsManualClock() { return clock_cpp::current.load() == &clock_cpp::Manual(); }

void AdvanceClock(uint64_t ms) {
  if (!IsManualClock()) return;
  clock_cpp::Manual().Now.fetch_add(ms);
  clock_cpp::NotifyListeners();
}

void SetClockTime(uint64_t ms) {
  if (!IsManualClock()) return;
  uint64_t cur = clock_cpp::Manual().Now.load();
  // Only moves forward: from 800, a target of 1200 adds 400, while 500 is ignored.
  if (ms > cur) AdvanceClock(ms - cur);
}

int AddClockListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> g(clock_cpp::ListenerMutex());
  int id = clock_cpp::nextListener++;
  clock_cpp::Listeners()[id] = std::move(listener);
  return id;
}

void RemoveClockListener(int id) {
  std::lock_guard<std::mutex> g(clock_cpp::ListenerMutex());
  clock_cpp::Listeners().erase(id);
}
