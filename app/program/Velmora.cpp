// The velmora program: the platform's start-ups in their order, the
// application's forms in their creation order, then the message loop.
#include "app/Velmora.h"
#include "imagelib/core/ielibrary.h"
#include "platform/qt/QtBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"

int main(int argc, char** argv) {
  if (!velmora_qt::StartOrExplain(argc, argv)) return 1;
  SetCommandLine(argc, argv);
  StartVelmoraUnits();
  // Every window shows the program's icon, in each size it holds.
  for (int32_t size : kProgramIconSizes) {
    TIcon icon;
    LoadProgramIcon(&icon, size);
    velmora_qt::AddWindowIcon(icon.Width(), icon.Height(), icon.Pixels());
  }
  Application->Initialize();
  CreateVelmoraForms();
  Application->Run();
  // The forms go before the process ends: their components stop their threads.
  DestroyApplication();
  IEFinalizeLibrary();
  velmora_qt::StopBackend();
  return 0;
}
