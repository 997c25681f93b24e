#pragma once
// Locks, events and atomic counters.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/rtl/Classes.h"

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// A recursive lock: the owning thread may enter again and must leave as often.
class TCriticalSection : public TObject {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

 private:
  std::recursive_mutex m_;
};

// A manual-reset event stays signalled until ResetEvent; an auto-reset event
// releases one waiter and resets itself. WaitFor on the GUI thread keeps
// running work queued with TThread::Synchronize while it waits.
class TEvent : public TObject {
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false);
  void SetEvent();
  void ResetEvent();
  // timeoutMs INFINITE waits forever.
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);
  // Like WaitFor, but the timeout runs on the application clock: on the
  // manual clock the wait ends when an advance reaches its deadline (or the
  // event is set), however much real time passes.
  TWaitResult WaitForClock(uint32_t timeoutMs);
  // The same wait up to a deadline on the application clock (GetTickCount64),
  // for a caller that must fix the deadline before it tells others it waits.
  TWaitResult WaitForClockUntil(uint64_t deadlineMs);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool signaled_;
};

// A manual-reset event that starts unsignalled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

// Atomic operations on a plain 32-bit variable. Increment and Decrement
// return the new value; Exchange, ExchangeAdd and CompareExchange the old one.
int32_t InterlockedIncrement(int32_t& target);
int32_t InterlockedDecrement(int32_t& target);
int32_t InterlockedExchange(int32_t& target, int32_t value);
int32_t InterlockedExchangeAdd(int32_t& target, int32_t value);
int32_t InterlockedCompareExchange(int32_t& target, int32_t exchange, int32_t comparand);
