// Events and atomic counters.
#include "platform/rtl/SyncObjs.h"

#include "platform/rtl/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

// Builds a waitable event from a mutex, a condition variable and a flag, and adds atomic
// operations on plain integers. SetEvent raises the flag under the lock and then wakes waiters; an
// auto-reset wait clears the flag in the same locked step that sees it, so one set releases at
// most one wait. The main thread does not block on the condition variable but alternates between
// checking the flag and CheckSynchronize.
void SyncKickMainThread();  // Thread.cpp: wakes a GUI-thread wait

TEvent::TEvent(bool manualReset, bool initialState) : manual_(manualReset), signaled_(initialState) {}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> g(m_);
    signaled_ = true;
  }
  if (manual_) cv_.notify_all();
  else cv_.notify_one();
  // The main thread does not wait on cv_, so the notification above cannot reach it.
  SyncKickMainThread();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> g(m_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  using namespace std::chrono;
  const bool forever = timeoutMs == INFINITE;
  const auto deadline = steady_clock::now() + milliseconds(forever ? 0 : timeoutMs);
  auto take = [this] {
    if (!signaled_) return false;
    if (!manual_) signaled_ = false;
    return true;
  };
  if (IsMainThread()) {
    // The GUI thread serves Synchronize work between looks at the event.
    while (true) {
      {
        std::lock_guard<std::mutex> g(m_);
        if (take()) return wrSignaled;
      }
      auto now = steady_clock::now();
      if (!forever && now >= deadline) return wrTimeout;
      uint32_t slice = 20;
      // The cast rounds down, so one is added: with 0.4 ms left the slice is 1, not 0.
      if (!forever) slice = static_cast<uint32_t>(std::min<int64_t>(20, duration_cast<milliseconds>(deadline - now).count() + 1));
      CheckSynchronize(slice);
    }
  }
  std::unique_lock<std::mutex> lock(m_);
  if (forever) {
    cv_.wait(lock, take);
    return wrSignaled;
  }
  return cv_.wait_until(lock, deadline, take) ? wrSignaled : wrTimeout;
}

TWaitResult TEvent::WaitForClock(uint32_t timeoutMs) {
  if (timeoutMs == INFINITE || !IsManualClock()) return WaitFor(timeoutMs);
  return WaitForClockUntil(GetTickCount64() + timeoutMs);
}

TWaitResult TEvent::WaitForClockUntil(uint64_t deadline) {
  if (!IsManualClock()) {
    const uint64_t now = GetTickCount64();
    // The cap keeps a distant deadline from being cut to 32 bits or taken for INFINITE. A past
    // deadline gives 0, a single look.
    return WaitFor(deadline > now ? static_cast<uint32_t>(std::min<uint64_t>(deadline - now, INFINITE - 1)) : 0);
  }
  auto take = [this] {
    if (!signaled_) return false;
    if (!manual_) signaled_ = false;
    return true;
  };
  // The manual clock moves in jumps from other threads: look at it again
  // every millisecond of real time (setting the event wakes the wait at once).
  while (true) {
    {
      std::unique_lock<std::mutex> lock(m_);
      // The event is checked before the deadline, so a set event wins if both hold.
      if (take()) return wrSignaled;
      if (GetTickCount64() >= deadline) return wrTimeout;
      if (!IsMainThread()) {
        cv_.wait_for(lock, std::chrono::milliseconds(1));
        continue;
      }
    }
    // Runs without the lock, because queued work may set or reset this very event.
    CheckSynchronize(1);
  }
}

// Results are computed in unsigned arithmetic so that they wrap like the counter.
int32_t InterlockedIncrement(int32_t& target) {
  // At 2147483647 the result is -2147483648, the value the counter wrapped to.
  return static_cast<int32_t>(static_cast<uint32_t>(std::atomic_ref<int32_t>(target).fetch_add(1)) + 1u);
}
int32_t InterlockedDecrement(int32_t& target) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::atomic_ref<int32_t>(target).fetch_sub(1)) - 1u);
}
int32_t InterlockedExchange(int32_t& target, int32_t value) { return std::atomic_ref<int32_t>(target).exchange(value); }
int32_t InterlockedExchangeAdd(int32_t& target, int32_t value) {
  return std::atomic_ref<int32_t>(target).fetch_add(value);
}
int32_t InterlockedCompareExchange(int32_t& target, int32_t exchange, int32_t comparand) {
  // On failure this call writes the current value into comparand; on success the two were equal.
  // Either way comparand ends up as the old value.
  std::atomic_ref<int32_t>(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
