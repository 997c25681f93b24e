#pragma once
// The shell: opening documents and links with the desktop's handler
// (xdg-open), and choosing a folder through the application's modal gate.
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinDef.h"
#include "platform/winapi/WinUser.h"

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
// (31) when no display or handler is there to open it; as the desktop's
// shell does, either failure is also told to the user in a message box that
// names the file's place or the address.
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

// ---------------------------------------------------------------------------
// Files dropped from the desktop. A window registered with DragAcceptFiles
// (the WS_EX_ACCEPTFILES style) is a drop target; a drop on it, or on any
// child inside it, is posted to it as WM_DROPFILES with an HDROP that the
// receiver reads with DragQueryFile and releases with DragFinish.

struct HDROP__;
using HDROP = HDROP__*;
void DragAcceptFiles(HWND hwnd, BOOL accept);
// Index 0xFFFFFFFF: the number of files. Otherwise the length of file
// Index's name without the terminator when Buffer is null; else the name
// copied into Buffer, cut to Size - 1 bytes and terminated, and the number
// of bytes copied. 0 for a bad handle or index.
UINT DragQueryFile(HDROP Drop, UINT Index, char* Buffer, UINT Size);
// The drop point in the target's client coordinates.
BOOL DragQueryPoint(HDROP Drop, POINT* Pt);
void DragFinish(HDROP Drop);

// The user drops Names at screen point (x, y) (the on-screen backend's drop
// events, headless tests). The target is the nearest window at the point, or
// a parent of it, that accepts files; none: nothing happens and the result
// is null. The message is posted: it arrives when the queue is pumped.
HWND InputDropFiles(int x, int y, const std::vector<std::string>& Names);
// The window a drop at (x, y) would go to, or null.
HWND DropTargetAt(int x, int y);
// How many drops were posted and not yet finished.
size_t PendingDropCount();
