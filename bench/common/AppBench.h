#pragma once
// The application as a benchmark needs it: its units started, every form
// created over the program folder ProgramDir (frame material, state files),
// the main window shown; modal forms close at once and message boxes are
// answered with their default.
#include <string>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "platform/rtl/SysUtils.h"

namespace velbench {

inline void StartVelmora(char** argv, const std::string& ProgramDir) {
  SetCommandLine(1, argv);
  SetStateFolder(ProgramDir);
  StartVelmoraUnits();
  CreateApplication();
  Application->ModalHandler = [](TModalRequest& r) {
    Application->ProcessMessages();
    return r.Kind == mkForm ? int32_t(mrCancel) : 0;
  };
  CreateVelmoraForms();
  MainForm->Show();
  Application->ProcessMessages();
}

}  // namespace velbench
