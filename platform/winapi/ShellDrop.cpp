// Dropped files: drop targets by window style, the drop handles and the
// input entry point that posts WM_DROPFILES.
#include <map>
#include <memory>
#include <mutex>

#include "platform/winapi/ShellAPI.h"

// Carries a file drop from the input side to the window that receives it. InputDropFiles looks for
// an accepting window, stores the names and the client point in a table, and posts the record's
// address as the message's handle. The receiver reads the record through the query calls and must
// end with DragFinish, which destroys it. The table is shared under one mutex, and a handle is
// looked up there before it is used.
struct HDROP__ {
  std::vector<std::string> Names;
  POINT Client;
};

namespace shell_drop {

// Every drop posted and not yet finished. A drop whose message is never
// handled stays here until the process ends.
std::mutex lock;
std::map<HDROP, std::unique_ptr<HDROP__>>& Drops() {
  static std::map<HDROP, std::unique_ptr<HDROP__>> d;
  return d;
}

// Takes the mutex itself, so it must not be called with the lock held. The result lasts only until
// DragFinish is called for the same handle.
HDROP__* Find(HDROP h) {
  std::lock_guard<std::mutex> g(lock);
  auto it = Drops().find(h);
  return it == Drops().end() ? nullptr : it->second.get();
}

}  // namespace shell_drop

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  const LONG_PTR ex = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
  // Only the accept bit changes; the other extended styles are kept, and the style is written back
  // only if it differs.
  const LONG_PTR want = accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~LONG_PTR(WS_EX_ACCEPTFILES));
  if (want != ex) SetWindowLongPtr(hwnd, GWL_EXSTYLE, want);
}

UINT DragQueryFile(HDROP Drop, UINT Index, char* Buffer, UINT Size) {
  HDROP__* d = shell_drop::Find(Drop);
  if (!d) return 0;
  if (Index == 0xFFFFFFFFu) return UINT(d->Names.size());
  if (Index >= d->Names.size()) return 0;
  const std::string& name = d->Names[Index];
  if (!Buffer) return UINT(name.size());
  if (Size == 0) return 0;
  // Size 0 was turned away above because Size - 1 would wrap around. For the name "a.txt" and Size
  // 4, n is 3: the buffer gets "a.t" and a terminator, and 3 is returned.
  const size_t n = std::min<size_t>(name.size(), Size - 1);
  name.copy(Buffer, n);
  Buffer[n] = '\0';
  return UINT(n);
}

BOOL DragQueryPoint(HDROP Drop, POINT* Pt) {
  HDROP__* d = shell_drop::Find(Drop);
  if (!d || !Pt) return FALSE;
  *Pt = d->Client;
  return TRUE;
}

void DragFinish(HDROP Drop) {
  std::lock_guard<std::mutex> g(shell_drop::lock);
  shell_drop::Drops().erase(Drop);
}

HWND DropTargetAt(int x, int y) {
  for (HWND h = WindowFromPoint(POINT(x, y)); h; h = GetParent(h))
    if (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) return IsWindowEnabled(h) ? h : nullptr;
  return nullptr;
}

HWND InputDropFiles(int x, int y, const std::vector<std::string>& Names) {
  HWND target = DropTargetAt(x, y);
  if (!target || Names.empty()) return nullptr;
  auto d = std::make_unique<HDROP__>();
  d->Names = Names;
  d->Client = POINT(x, y);
  ScreenToClient(target, &d->Client);
  // The address is read before d is moved away, and the record enters the table before the message
  // is posted, so the receiver can find it.
  HDROP h = d.get();
  {
    std::lock_guard<std::mutex> g(shell_drop::lock);
    shell_drop::Drops().emplace(h, std::move(d));
  }
  PostMessage(target, WM_DROPFILES, WPARAM(reinterpret_cast<uintptr_t>(h)), 0);
  return target;
}

size_t PendingDropCount() {
  std::lock_guard<std::mutex> g(shell_drop::lock);
  return shell_drop::Drops().size();
}
