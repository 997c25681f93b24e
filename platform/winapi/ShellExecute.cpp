// ShellExecute over xdg-open, with every call recorded.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/winapi/ShellAPI.h"

extern char** environ;

namespace ShellExecuteImpl {

std::mutex& ShellLogLock() {
  static std::mutex m;
  return m;
}
std::vector<ShellExecuteRecord>& ShellLogStore() {
  static std::vector<ShellExecuteRecord> log;
  return log;
}
std::function<bool(const std::string&)>& Launcher() {
  static std::function<bool(const std::string&)> f;
  return f;
}
TBrowseFolderHandler& BrowseHandler() {
  static TBrowseFolderHandler h;
  return h;
}

bool IsLink(const std::string& s) {
  auto colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive, not a scheme
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

// Starts xdg-open in the background; the child is reaped right away by a
// double fork so no zombie stays. Fails when xdg-open is not installed, and
// when it gives up within a second (no handler or browser for the target);
// an opener still running by then is taken as started, so a browser that
// xdg-open waits for does not hold up the program.
bool SpawnXdgOpen(const std::string& target) {
  pid_t pid = 0;
  std::string script =
      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
      "xdg-open \"$0\" >/dev/null 2>&1 & p=$!\n"
      "i=0; while [ $i -lt 10 ]; do\n"
      "  if ! kill -0 $p 2>/dev/null; then wait $p; exit $?; fi\n"
      "  sleep 0.1; i=$((i+1))\n"
      "done\n"
      "exit 0\n";
  const char* argv[] = {"sh", "-c", script.c_str(), target.c_str(), nullptr};
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ShellExecuteImpl


HINSTANCE ShellExecute(HWND hwnd, const std::string& Operation, const std::string& File, const std::string& Parameters,
                       const std::string& Directory, int ShowCmd) {
  ShellExecuteRecord rec{Operation, File, Parameters, Directory, ShowCmd, false};
  intptr_t result = SE_ERR_NOASSOC;
  std::string target = File;
  bool exists = true;
  if (!ShellExecuteImpl::IsLink(File)) {
    std::string path = File;
    for (char& c : path)
      if (c == '\\') c = '/';
    std::filesystem::path p(path);
    if (p.is_relative() && !Directory.empty()) {
      std::string dir = Directory;
      for (char& c : dir)
        if (c == '\\') c = '/';
      p = std::filesystem::path(dir) / p;
    }
    std::error_code ec;
    exists = std::filesystem::exists(p, ec);
    target = p.string();
    if (!exists) result = SE_ERR_FNF;
  }
  if (exists) {
    std::function<bool(const std::string&)> launcher;
    {
      std::lock_guard<std::mutex> g(ShellExecuteImpl::ShellLogLock());
      launcher = ShellExecuteImpl::Launcher();
    }
    bool ok = false;
    if (launcher)
      ok = launcher(target);
    else if (ShellExecuteImpl::HaveDisplay())
      ok = ShellExecuteImpl::SpawnXdgOpen(target);
    rec.Launched = ok;
    result = ok ? 42 : SE_ERR_NOASSOC;
  }
  // As the desktop's shell does, a target that cannot be opened is reported
  // to the user, with where the file is or which address was meant, so that
  // it can still be opened by hand.
  if (result == SE_ERR_FNF)
    MessageBox(hwnd, "Cannot find \"" + target + "\".", "Open", MB_OK | MB_ICONWARNING);
  else if (result == SE_ERR_NOASSOC)
    MessageBox(hwnd,
               std::string(!ShellExecuteImpl::IsLink(File) ? "No program could open this file. It is here:\n"
                                                                     : "No program could open this address:\n") +
                   target + "\n\nOpening files and links needs the desktop opener (xdg-open, from xdg-utils) and a web browser.",
               "Open", MB_OK | MB_ICONINFORMATION);
  {
    std::lock_guard<std::mutex> g(ShellExecuteImpl::ShellLogLock());
    ShellExecuteImpl::ShellLogStore().push_back(rec);
  }
  return reinterpret_cast<HINSTANCE>(result);
}

const std::vector<ShellExecuteRecord>& ShellExecuteLog() { return ShellExecuteImpl::ShellLogStore(); }

void ClearShellLog() {
  std::lock_guard<std::mutex> g(ShellExecuteImpl::ShellLogLock());
  ShellExecuteImpl::ShellLogStore().clear();
}

void SetShellLauncher(std::function<bool(const std::string& target)> L) {
  std::lock_guard<std::mutex> g(ShellExecuteImpl::ShellLogLock());
  ShellExecuteImpl::Launcher() = std::move(L);
}

void SetBrowseFolderHandler(TBrowseFolderHandler Handler) { ShellExecuteImpl::BrowseHandler() = std::move(Handler); }

bool BrowseForFolder(HWND, const std::string& Title, std::string& Folder) {
  TBrowseFolderHandler h = ShellExecuteImpl::BrowseHandler();
  if (!h) return false;
  std::string chosen = Folder;
  if (!h(Title, chosen)) return false;
  Folder = chosen;
  return true;
}
