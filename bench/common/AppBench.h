#pragma once
// The application as a benchmark needs it: its units started, every form
// created over the program folder ProgramDir (frame material, state files),
// the main window shown; modal forms close at once and message boxes are
// answered with their default.
//
// A command timed must do its work: one that shows a message box has
// stopped to ask a question (which the bench answers no or cancels) or to
// report an error, and its time is that of an early return. The modal
// handlers of the programs that drive the application note every box they
// answer (NoteBox); WatchApplication makes a box shown while a side runs
// that side's failure, and drains the message queue before every side.
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "bench/common/Compare.h"
#include "platform/rtl/SysUtils.h"

namespace velbench {

// The texts of the message boxes answered since the last side began.
inline std::vector<std::string>& BoxesShown() {
  static std::vector<std::string> boxes;
  return boxes;
}

// For a modal handler: notes the box of R and returns Answer.
inline int32_t NoteBox(const TModalRequest& R, int32_t Answer) {
  BoxesShown().push_back(R.Caption.empty() ? R.Text : R.Caption + ": " + R.Text);
  return Answer;
}

// What a side that showed boxes did instead of its work, or empty.
inline std::string BoxesFailure() {
  std::string why;
  if (!BoxesShown().empty())
    why = "the command showed " + std::to_string(BoxesShown().size()) + " message box(es), first \"" +
          BoxesShown().front() + "\"";
  BoxesShown().clear();
  return why;
}

// Before every side the queue is drained (what an earlier case left queued
// must not run inside this side's timing) and the boxes forgotten; after
// it, a box shown fails the side.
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
