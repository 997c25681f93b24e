#pragma once
// The application clock. Everything that measures elapsed time or waits for
// a while (GetTickCount, Sleep, timers, animation and fade steps, the
// message loop) reads this one process-wide clock. Normally it is the
// system's steady clock; tests switch to a manual clock that only moves
// when told to, so timed behaviour is tested without waiting.
#include <cstdint>
#include <functional>

class IApplicationClock {
 public:
  virtual ~IApplicationClock() = default;
  // Milliseconds since an arbitrary fixed start.
  virtual uint64_t NowMs() = 0;
  // Waits (or, on a manual clock, moves the clock on) by ms milliseconds.
  virtual void SleepMs(uint32_t ms) = 0;
};

// Milliseconds of the application clock (wraps after 49.7 days).
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Waits ms milliseconds on the real clock; on the manual clock it advances
// the clock by ms instead and returns at once. On the GUI thread the wait
// also runs work queued with TThread::Synchronize / Queue.
void Sleep(uint32_t ms);

// Switches the process to a manual clock that starts at startMs.
void SetManualClock(uint64_t startMs = 0);
// Back to the real steady clock.
void SetRealClock();
bool IsManualClock();
// Moves the manual clock on by ms (ignored on the real clock) and tells the
// clock listeners.
void AdvanceClock(uint64_t ms);
// Sets the manual clock to an absolute time (never backwards).
void SetClockTime(uint64_t ms);

// Called after every manual advance (for example by the message loop to run
// due timers). Returns an id for RemoveClockListener.
int AddClockListener(std::function<void()> listener);
void RemoveClockListener(int id);

// Installs a custom clock (nullptr restores the real one). The clock object
// must outlive its use.
void SetApplicationClock(IApplicationClock* clock);
IApplicationClock& ApplicationClock();
