#pragma once
// The on-screen backend. The headless window layer stays the one truth: each
// visible top-level window is mirrored by a Qt window that shows the pixels
// its controls painted, and the user's input goes back through the window
// layer's input entry points (the same ones the headless tests call).
// This header includes no Qt header, so the program's main can use it freely.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/winapi/WinDef.h"

namespace velmora_qt {

// Creates the Qt application (once) and installs the backend: the wake-up
// of the message queue, the modal handler and the message-box hook. Returns
// false when no display can be opened; Error then holds one line saying so.
bool StartBackend(int& argc, char** argv, std::string& Error);
// Removes the backend's hooks and closes its windows (the Qt application
// object stays for the rest of the process).
void StopBackend();
bool BackendRunning();
// Why no window can be shown (no display and no platform named), or empty.
std::string DisplayProblem();

// Application->Run(): shows the main form and runs Qt's event loop, which
// drives the message queue, the timers and the synchronize queue, until
// Application.Terminate. Returns 0, or 1 when the backend is not running.
int RunApplication();

// Handles what is queued now and brings the Qt windows up to date with the
// headless windows (shown, hidden, moved, caption, painted pixels).
void Pump();

// The Qt widget mirroring a top-level window (a QWidget*), or nullptr.
void* WindowWidget(HWND Wnd);
// The widget showing the window's client area (a QWidget*), or nullptr.
void* ClientWidget(HWND Wnd);

// Adds one size of the icon every Qt window shows: Width x Height pixels as
// TIcon::Pixels gives them (blue, green, red, alpha; top row first). Does
// nothing before the Qt application exists or when Pixels is too short.
void AddWindowIcon(int32_t Width, int32_t Height, const std::vector<uint32_t>& Pixels);
// The sizes the Qt windows' icon holds, as Width x Height pairs.
std::vector<std::pair<int32_t, int32_t>> WindowIconSizes();

// From now on each change of Qt's override cursor (the application-wide
// cursor, such as the hourglass while the program works) appends one line
// to the file Path: Qt's name of the cursor's shape ("WaitCursor"), or
// "none" when no override cursor is left. An empty Path stops the report.
// StartBackend starts it on the file named by the environment variable
// VELMORA_CURSOR_REPORT, so that a test driving the program from outside
// can see what the user saw.
void ReportOverrideCursor(const std::string& Path);

// The convenience for a program's main: starts the backend or prints the
// one-line reason and returns false.
bool StartOrExplain(int& argc, char** argv);

}  // namespace velmora_qt
