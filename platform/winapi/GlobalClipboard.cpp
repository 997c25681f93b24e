// The clipboard inside the process: formats in the order they were put
// there, each with the block (or GDI object) that the clipboard owns, or
// with the function that makes it when first asked for.
#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/winapi/WinBase.h"
#include "platform/winapi/WinGdi.h"

namespace GlobalClipboardImpl {

// An entry holds a finished block in Data, or a null Data with Render set until GetClipboardData
// runs it. Put keeps at most one entry per format.
struct Entry {
  UINT Format;
  HANDLE Data;
  std::function<HANDLE()> Render;  // set while the block is still to be made
};

struct State {
  // Being recursive, it lets a renderer, which GetClipboardData runs with the lock held, call back
  // in on the same thread without deadlock.
  std::recursive_mutex Lock;
  bool Open = false;
  HWND OpenWindow = nullptr;
  // Taken from OpenWindow when the clipboard is emptied; closing leaves it in place.
  HWND Owner = nullptr;
  std::vector<Entry> Entries;
  std::vector<std::string> Names;  // index i is format 0xC000 + i
  // Goes up when content is put, emptied or reset, not on open, close or rendering.
  DWORD Sequence = 1;
};

State& ClipState() {
  static State s;
  return s;
}

// Decides how FreeData releases a handle: these formats go to DeleteObject, the rest to
// GlobalFree.
bool IsGdiFormat(UINT f) { return f == CF_BITMAP || f == CF_PALETTE || f == CF_ENHMETAFILE; }

void FreeData(UINT format, HANDLE h) {
  if (!h) return;
  if (IsGdiFormat(format))
    DeleteObject(static_cast<HGDIOBJ>(h));
  else
    GlobalFree(static_cast<HGLOBAL>(h));
}

bool SameName(const std::string& a, const std::string& b) {
  // The size test comes first because std::equal reads as many characters of b as a has. The casts
  // matter since tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace GlobalClipboardImpl


BOOL OpenClipboard(HWND NewOwner) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // The window that has it open may open it again, but opens are not counted: one CloseClipboard
  // ends them all.
  if (s.Open && s.OpenWindow != NewOwner) return FALSE;
  s.Open = true;
  s.OpenWindow = NewOwner;
  return TRUE;
}

BOOL CloseClipboard() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (!s.Open) return FALSE;
  s.Open = false;
  s.OpenWindow = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (!s.Open) return FALSE;
  for (GlobalClipboardImpl::Entry& e : s.Entries) GlobalClipboardImpl::FreeData(e.Format, e.Data);
  s.Entries.clear();
  // Ownership changes hands here, not in SetClipboardData, so a program that opens and puts data
  // without emptying leaves the former owner recorded.
  s.Owner = s.OpenWindow;
  ++s.Sequence;
  return TRUE;
}

namespace GlobalClipboardImpl {

// Puts the format's block or its maker, replacing what the format had.
void Put(State& s, UINT Format, HANDLE Mem, std::function<HANDLE()> Render) {
  auto it = std::find_if(s.Entries.begin(), s.Entries.end(), [&](const Entry& e) { return e.Format == Format; });
  if (it != s.Entries.end()) {
    // Putting the same handle again must not free it, or the entry would keep a dead handle.
    if (it->Data != Mem) FreeData(it->Format, it->Data);
    it->Data = Mem;
    it->Render = std::move(Render);
  } else {
    // New formats go to the end, while a replaced one keeps its place, which is the order
    // EnumClipboardFormats reports.
    s.Entries.push_back({Format, Mem, std::move(Render)});
  }
  ++s.Sequence;
}

}  // namespace GlobalClipboardImpl

HANDLE SetClipboardData(UINT Format, HANDLE Mem) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // On this early return the caller still owns Mem; once Put has stored it, the clipboard frees
  // it.
  if (!s.Open || Format == 0) return nullptr;
  GlobalClipboardImpl::Put(s, Format, Mem, nullptr);
  return Mem;
}

BOOL SetClipboardRenderer(UINT Format, std::function<HANDLE()> Render) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // An empty function is refused, so an entry made here has something to run.
  if (!s.Open || Format == 0 || !Render) return FALSE;
  GlobalClipboardImpl::Put(s, Format, nullptr, std::move(Render));
  return TRUE;
}

HANDLE GetClipboardData(UINT Format) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (!s.Open) return nullptr;
  for (GlobalClipboardImpl::Entry& e : s.Entries) {
    if (e.Format != Format) continue;
    if (!e.Data && e.Render) {
      // Made once; the content is the same, so the sequence number stays.
      e.Data = e.Render();
      // A renderer that returned null is kept, so the next request tries again.
      if (e.Data) e.Render = nullptr;
    }
    // The clipboard still owns the handle it returns, so the caller must not free it.
    return e.Data;
  }
  return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT Format) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // A bitmap is offered both as a device bitmap and as a DIB.
  for (const GlobalClipboardImpl::Entry& e : s.Entries)
    if (e.Format == Format || (Format == CF_BITMAP && e.Format == CF_DIB) || (Format == CF_DIB && e.Format == CF_BITMAP))
      return TRUE;
  return FALSE;
}

int CountClipboardFormats() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  return static_cast<int>(s.Entries.size());
}

UINT EnumClipboardFormats(UINT Format) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  if (!s.Open) return 0;
  // Zero starts the walk and each result is passed back in. With formats 1, 8 and 0xC000 the calls
  // give 1, 8, 0xC000, then 0.
  if (Format == 0) return s.Entries.empty() ? 0 : s.Entries.front().Format;
  // Stops one short, as the last entry has no successor; writing i + 1 avoids unsigned wrap on an
  // empty list.
  for (size_t i = 0; i + 1 < s.Entries.size(); ++i)
    if (s.Entries[i].Format == Format) return s.Entries[i + 1].Format;
  return 0;
}

HWND GetClipboardOwner() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  return s.Owner;
}

HWND GetOpenClipboardWindow() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  return s.Open ? s.OpenWindow : nullptr;
}

UINT RegisterClipboardFormat(const std::string& Name) {
  if (Name.empty()) return 0;
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  // A name that differs only in case gets the existing number, and the first spelling is kept.
  for (size_t i = 0; i < s.Names.size(); ++i)
    if (GlobalClipboardImpl::SameName(s.Names[i], Name)) return static_cast<UINT>(0xC000 + i);
  // With 0x3FFF names the last number given out is 0xC000 + 0x3FFE = 0xFFFE.
  if (s.Names.size() >= 0x3FFF) return 0;
  s.Names.push_back(Name);
  return static_cast<UINT>(0xC000 + s.Names.size() - 1);
}

int GetClipboardFormatName(UINT Format, std::string& Name) {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  Name.clear();
  // Predefined and unregistered formats give 0 and leave Name empty.
  if (Format < 0xC000 || Format - 0xC000 >= s.Names.size()) return 0;
  Name = s.Names[Format - 0xC000];
  return static_cast<int>(Name.size());
}

DWORD GetClipboardSequenceNumber() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  return s.Sequence;
}

void ResetClipboard() {
  GlobalClipboardImpl::State& s = GlobalClipboardImpl::ClipState();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  for (GlobalClipboardImpl::Entry& e : s.Entries) GlobalClipboardImpl::FreeData(e.Format, e.Data);
  s.Entries.clear();
  // Forgetting the names makes numbering start at 0xC000 again, so format numbers from before a
  // reset must be registered anew.
  s.Names.clear();
  s.Open = false;
  s.OpenWindow = nullptr;
  s.Owner = nullptr;
  // Counts on instead of restarting, so a reader comparing numbers notices the reset.
  ++s.Sequence;
}
