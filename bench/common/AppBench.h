#pragma once
// The application as a benchmark needs it: its units started, every form
// created over the program folder ProgramDir (frame material, state files),
// the main window shown; modal forms close at once and message boxes are
// answered with their default.
//
// A command timed must do its work. One that shows a message box with only
// an OK button has stopped to say something (an error, "There is no
// picture to print."), and one whose question the bench answers other than
// with its default button (the answer no to "... already exists. Do you
// want to replace it?") has stopped at the answer: either way its time is
// that of an early return. A question answered with its default button
// (Crop's "Frames may be deleted. Do you want to continue?" with OK) lets
// the command go on as its user does. The modal handlers of the programs
// that drive the application pass every box they answer through NoteBox;
// WatchApplication makes a box of the first two kinds shown while a side
// runs that side's failure, and drains the message queue before every
// side.
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "bench/common/Compare.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"

namespace velbench {

// The texts of the boxes since the last side began that stopped a command.
inline std::vector<std::string>& BoxesShown() {
  static std::vector<std::string> boxes;
  return boxes;
}

// For a modal handler: returns Answer to the box of R, and notes the box
// when it stops the command (a statement, or a question not answered with
// its default button).
inline int32_t NoteBox(const TModalRequest& R, int32_t Answer) {
  if ((R.Flags & 0xF) == MB_OK || Answer != DefaultBoxAnswer(R.Flags))
    BoxesShown().push_back(R.Caption.empty() ? R.Text : R.Caption + ": " + R.Text);
  return Answer;
}

// What a side that showed boxes did instead of its work, or empty.
inline std::string BoxesFailure() {
  std::string why;
  if (!BoxesShown().empty())
    why = "the command stopped at " + std::to_string(BoxesShown().size()) + " message box(es), first \"" +
          BoxesShown().front() + "\"";
  BoxesShown().clear();
  return why;
}

// Before every side the queue is drained (what an earlier case left queued
// must not run inside this side's timing) and the boxes forgotten; after
// it, a box that stopped a command fails the side.
inline void WatchApplication() {
  BeforeEachSide() = [] {
    Application->ProcessMessages();
    BoxesShown().clear();
  };
  AfterEachSide() = BoxesFailure;
}

inline void StartVelmora(char** argv, const std::string& ProgramDir) {
  SetCommandLine(1, argv);
  SetStateFolder(ProgramDir);
  StartVelmoraUnits();
  CreateApplication();
  Application->ModalHandler = [](TModalRequest& r) {
    Application->ProcessMessages();
    if (r.Kind == mkMessageBox) return NoteBox(r, 0);
    return r.Kind == mkForm ? int32_t(mrCancel) : 0;
  };
  CreateVelmoraForms();
  MainForm->Show();
  Application->ProcessMessages();
}

}  // namespace velbench
