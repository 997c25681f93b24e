#pragma once
// The shell: opening documents and links with the desktop's handler
// (xdg-open), and choosing a folder through the application's modal gate.
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinDef.h"

constexpr int SW_SHOWNORMAL_SHELL = 1;

// A failing shell or COM call ("OLE error").
VELMORA_DECLARE_EXCEPTION(EOleError, Exception)

// One ShellExecute call as it was asked for, kept for tests.
struct ShellExecuteRecord {
  std::string Operation;
  std::string File;
  std::string Parameters;
  std::string Directory;
  int ShowCmd = 0;
  bool Launched = false;  // xdg-open was started
};

// Opens File (a path, relative to Directory when given, or a link such as
// "http://..." or "mailto:...") with the desktop's handler. Returns a value
// above 32 on success, SE_ERR_FNF (2) for a missing file, SE_ERR_NOASSOC
// (31) when no display or handler is there to open it.
HINSTANCE ShellExecute(HWND hwnd, const std::string& Operation, const std::string& File,
                       const std::string& Parameters, const std::string& Directory, int ShowCmd);
inline HINSTANCE ShellExecuteA(HWND hwnd, const std::string& Operation, const std::string& File,
                               const std::string& Parameters, const std::string& Directory, int ShowCmd) {
  return ShellExecute(hwnd, Operation, File, Parameters, Directory, ShowCmd);
}
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_NOASSOC = 31;

// Every ShellExecute call since the last ClearShellLog.
const std::vector<ShellExecuteRecord>& ShellExecuteLog();
void ClearShellLog();
// Replaces the launcher (tests: nothing is started; the function's result
// says whether the launch succeeded).
void SetShellLauncher(std::function<bool(const std::string& target)> Launcher);

// Folder browsing: the application installs the chooser (the modal gate);
// it gets the title and the start folder and returns true with the chosen
// folder in Folder.
using TBrowseFolderHandler = std::function<bool(const std::string& Title, std::string& Folder)>;
void SetBrowseFolderHandler(TBrowseFolderHandler Handler);
// Asks the chooser; false (and Folder unchanged) when there is none or the
// user cancelled.
bool BrowseForFolder(HWND Owner, const std::string& Title, std::string& Folder);
