#pragma once
// The program's forms on Qt's offscreen platform: the units started once,
// the forms made afresh for each test over a fresh state folder, and modal
// windows answered by the test (one nobody expects fails the test instead
// of waiting).
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Printers.h"
#include "tests/app/AppTestUtil.h"
#include "tests/qt/QtFixture.h"

namespace qt_test {

class AppQtFixture : public QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    if (HasFatalFailure()) return;
    static const bool started = [] {
      // The program sees only its own name: no picture to open at start.
      static char name[] = "velmora";
      static char* args[] = {name, nullptr};
      SetCommandLine(1, args);
      StartVelmoraUnits();
      return true;
    }();
    (void)started;
    Dir = std::filesystem::temp_directory_path() / ("velmora-qtapp-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    SetStateFolder(Dir.string());
    apptest::WritePatterns(Dir);
    Application->ModalHandler = Unexpected;
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(60);
    CreateVelmoraForms();
    F = MainForm;
    F->Show();
    velmora_qt::Pump();
  }
  void TearDown() override {
    Application->ModalHandler = nullptr;
    QtFixture::TearDown();
    ResetPrinterDevices();
    SetStateFolder("");
    std::filesystem::remove_all(Dir);
  }
  static int32_t Unexpected(TModalRequest& r) {
    ADD_FAILURE() << "an unexpected modal window: " << (r.Form ? r.Form->Name() : r.Text);
    return int32_t(mrCancel);
  }
  // Runs Command with the modal form answered by Answer.
  static void WithModal(const std::function<int32_t(TCustomForm*)>& Answer, const std::function<void()>& Command) {
    Application->ModalHandler = [&](TModalRequest& r) {
      r.Form->Show();
      velmora_qt::Pump();
      const int32_t result = Answer(r.Form);
      r.Form->Hide();
      return result;
    };
    Command();
    Application->ModalHandler = Unexpected;
  }
  std::string PathOf(const std::string& Name) const { return (Dir / Name).string(); }

  std::filesystem::path Dir;
  TMainForm* F = nullptr;
};

}  // namespace qt_test
