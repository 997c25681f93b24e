// Threads and the GUI thread's synchronize queue.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Clock.h"

namespace thread_cpp {

struct SyncItem {
  TThreadMethod Method;
  TThread* Thread = nullptr;
  bool Waited = false;  // Synchronize (the caller waits) rather than Queue
  bool Done = false;
  std::exception_ptr Error;
};

struct SyncQueue {
  std::mutex M;
  std::condition_variable WorkArrived;  // also signalled by Kick()
  std::condition_variable ItemDone;
  std::deque<std::shared_ptr<SyncItem>> Items;
  uint64_t Kicks = 0;
  std::function<void()> Wake;
};

// A thread's priority as a nice value, counted from the nice value of the
// program's first thread: a program started with `nice` keeps its threads'
// order. Below normal gives way to the GUI thread; above normal needs
// privileges the program seldom has.
int NiceOf(TThreadPriority p) {
  static const int offset[] = {19, 10, 5, 0, -5, -10, -15};
  errno = 0;
  int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (base == -1 && errno != 0) base = 0;
  return std::clamp(base + offset[static_cast<int>(p)], -20, 19);
}

void ApplyPriority(int nativeId, TThreadPriority p) {
  // Fails quietly when the system refuses a raise.
  setpriority(PRIO_PROCESS, static_cast<id_t>(nativeId), NiceOf(p));
}

SyncQueue& Queue() {
  static SyncQueue* q = new SyncQueue;  // never destroyed: threads may outlive static destruction
  return *q;
}

// The GUI thread is the one that runs static initialisation (the program's
// first thread), whichever initialiser asks first.
std::thread::id& MainId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}
[[maybe_unused]] const bool mainIdTaken = (MainId(), true);
std::mutex mainThreadMutex;
thread_local TThread* currentThread = nullptr;

void WakeMain() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(Queue().M);
    wake = Queue().Wake;
  }
  if (wake) wake();
}

// Wakes a GUI-thread wait in CheckSynchronize without queuing work, so that
// it can look at whatever it is waiting for.
void Kick() {
  {
    std::lock_guard<std::mutex> g(Queue().M);
    ++Queue().Kicks;
  }
  Queue().WorkArrived.notify_all();
}

}  // namespace thread_cpp

bool IsMainThread() {
  std::lock_guard<std::mutex> g(thread_cpp::mainThreadMutex);
  return std::this_thread::get_id() == thread_cpp::MainId();
}

void SetMainThread() {
  std::lock_guard<std::mutex> g(thread_cpp::mainThreadMutex);
  thread_cpp::MainId() = std::this_thread::get_id();
}

std::thread::id MainThreadID() {
  std::lock_guard<std::mutex> g(thread_cpp::mainThreadMutex);
  return thread_cpp::MainId();
}

void SetWakeMainThread(std::function<void()> wake) {
  std::lock_guard<std::mutex> g(thread_cpp::Queue().M);
  thread_cpp::Queue().Wake = std::move(wake);
}

bool CheckSynchronize(uint32_t timeoutMs) {
  if (!IsMainThread()) return false;
  auto& q = thread_cpp::Queue();
  bool ran = false;
  std::unique_lock<std::mutex> lock(q.M);
  if (q.Items.empty() && timeoutMs > 0) {
    uint64_t kicks = q.Kicks;
    q.WorkArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !q.Items.empty() || q.Kicks != kicks; });
  }
  // Run what is queued now, one item at a time; work queued meanwhile waits
  // for the next call so a busy worker cannot starve the caller.
  size_t budget = q.Items.size();
  while (budget-- > 0 && !q.Items.empty()) {
    std::shared_ptr<thread_cpp::SyncItem> item = q.Items.front();
    q.Items.pop_front();
    lock.unlock();
    ran = true;
    if (item->Waited) {
      try {
        item->Method();
      } catch (...) {
        item->Error = std::current_exception();
      }
      lock.lock();
      item->Done = true;
      q.ItemDone.notify_all();
    } else {
      // An exception from queued work reaches the GUI thread's caller; the
      // rest of the queue stays for the next call.
      item->Method();
      lock.lock();
    }
  }
  return ran;
}

// ---------------------------------------------------------------------------

TThread::TThread(bool CreateSuspended) { suspended_ = CreateSuspended; }

TThread::~TThread() { StopThread(); }

void TThread::StopThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Freed from its own Execute: nothing left to wait for.
    thread_.detach();
    return;
  }
  Terminate();
  {
    std::lock_guard<std::mutex> g(m_);
    suspended_ = false;
    cv_.notify_all();
  }
  try {
    WaitFor();
  } catch (...) {
  }
  if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
  std::lock_guard<std::mutex> g(m_);
  if (!started_) {
    started_ = true;
    suspended_ = false;
    thread_ = std::thread([this] { Run(); });
    threadId_ = thread_.get_id();
    return;
  }
  suspended_ = false;
  cv_.notify_all();
}

void TThread::SetPriority(TThreadPriority Value) {
  std::lock_guard<std::mutex> g(m_);
  priority_ = Value;
  if (nativeId_ != 0) thread_cpp::ApplyPriority(nativeId_, Value);
}

void TThread::Suspend() {
  if (finished_) return;
  std::unique_lock<std::mutex> lock(m_);
  suspended_ = true;
  if (started_ && std::this_thread::get_id() == threadId_) WaitWhileSuspended(lock);
}

void TThread::WaitWhileSuspended(std::unique_lock<std::mutex>& lock) {
  cv_.wait(lock, [this] { return !suspended_ || terminated_; });
}

void TThread::Terminate() {
  std::lock_guard<std::mutex> g(m_);
  terminated_ = true;
  cv_.notify_all();  // a suspended thread wakes up to see it
}

bool TThread::Terminated() {
  if (suspended_ && std::this_thread::get_id() == threadId_) {
    std::unique_lock<std::mutex> lock(m_);
    WaitWhileSuspended(lock);
  }
  return terminated_;
}

int32_t TThread::WaitFor() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (!started_) throw EThread(Format(SThreadError, {"the thread was never started", 0}));
    if (std::this_thread::get_id() == threadId_)
      throw EThread(Format(SThreadError, {"a thread cannot wait for itself", 0}));
  }
  if (IsMainThread()) {
    while (!finished_) CheckSynchronize(50);
  } else {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return finished_.load(); });
  }
  if (thread_.joinable() && !FreeOnTerminate) thread_.join();
  return ReturnValue;
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::Run() {
  thread_cpp::currentThread = this;
  {
    // A thread started and suspended at once waits here.
    std::unique_lock<std::mutex> lock(m_);
    threadId_ = std::this_thread::get_id();
    nativeId_ = static_cast<int>(gettid());
    // Set even at normal: a new thread starts with its creator's nice value.
    thread_cpp::ApplyPriority(nativeId_, priority_);
  }
  try {
    if (!terminated_) Execute();
  } catch (...) {
    FatalException = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!FatalException) FatalException = std::current_exception();
  }
  bool freeSelf = FreeOnTerminate;
  {
    std::lock_guard<std::mutex> g(m_);
    nativeId_ = 0;
    finished_ = true;
    cv_.notify_all();
  }
  thread_cpp::Kick();
  thread_cpp::currentThread = nullptr;
  if (freeSelf) {
    thread_.detach();
    delete this;
  }
}

void TThread::Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }

void TThread::Synchronize(TThread* AThread, const TThreadMethod& Method) {
  if (!Method) return;
  if (IsMainThread()) {
    Method();
    return;
  }
  auto item = std::make_shared<thread_cpp::SyncItem>();
  item->Method = Method;
  item->Thread = AThread;
  item->Waited = true;
  auto& q = thread_cpp::Queue();
  {
    std::lock_guard<std::mutex> g(q.M);
    q.Items.push_back(item);
  }
  q.WorkArrived.notify_all();
  thread_cpp::WakeMain();
  std::unique_lock<std::mutex> lock(q.M);
  q.ItemDone.wait(lock, [&] { return item->Done; });
  if (item->Error) std::rethrow_exception(item->Error);
}

void TThread::Queue(const TThreadMethod& Method) { Queue(this, Method); }

void TThread::Queue(TThread* AThread, const TThreadMethod& Method) {
  if (!Method) return;
  if (IsMainThread()) {
    Method();
    return;
  }
  auto item = std::make_shared<thread_cpp::SyncItem>();
  item->Method = Method;
  item->Thread = AThread;
  auto& q = thread_cpp::Queue();
  {
    std::lock_guard<std::mutex> g(q.M);
    q.Items.push_back(item);
  }
  q.WorkArrived.notify_all();
  thread_cpp::WakeMain();
}

void TThread::RemoveQueuedEvents(TThread* AThread) {
  auto& q = thread_cpp::Queue();
  std::lock_guard<std::mutex> g(q.M);
  for (auto it = q.Items.begin(); it != q.Items.end();) {
    if (!(*it)->Waited && (*it)->Thread == AThread) it = q.Items.erase(it);
    else ++it;
  }
}

TThread* TThread::CurrentThread() { return thread_cpp::currentThread; }

void SyncKickMainThread() { thread_cpp::Kick(); }
