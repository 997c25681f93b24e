/*
 * Brings the application up in stages that callers run in order: the units start first, then the
 * icon can be loaded and the forms created. Start-up guards itself with a static flag, so repeated
 * calls are harmless. The icon lookup depends on what start-up has registered. Form creation fills
 * the global form pointers, such as MainForm, through which other units reach the windows.
 */
#include "app/Velmora.h"

#include "app/About.h"
#include "app/BridContr.h"
#include "app/Brosa.h"
#include "app/CompMode.h"
#include "app/CropL.h"
#include "app/DeFocus.h"
#include "app/Effect_gen.h"
#include "app/FullPrev.h"
#include "app/GamUnit.h"
#include "app/Gifus.h"
#include "app/Holst_rasm.h"
#include "app/Im_rasm.h"
#include "app/Lite.h"
#include "app/MGeom.h"
#include "app/MainUnit.h"
#include "app/Marbla.h"
#include "app/MasFrame.h"
#include "app/Masked.h"
#include "app/NewImageUnit.h"
#include "app/Povorot.h"
#include "app/PostUnit.h"
#include "app/PrintGfx32.h"
#include "app/RaiseUnit.h"
#include "app/SetaTrans.h"
#include "app/Sette.h"
#include "app/SimBordr.h"
#include "app/SprayUnit.h"
#include "app/Supa.h"
#include "app/TextUnit.h"
#include "app/Textures.h"
#include "app/Tooly.h"
#include "app/Vector.h"
#include "app/WaveUnit.h"
#include "components/Components.h"
#include "components/VXConst.h"
#include "data/resources/Resources.h"
#include "gfx32/Gfx32_Blend.h"
#include "imagelib/core/ielibrary.h"
#include "pictures/Pictures.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Graphics.h"
#include "platform/winapi/WinUser.h"

// The resource's bytes go through a memory stream, which the icon reads itself from; a missing
// resource throws before Icon is touched.
void LoadProgramIcon(TIcon* Icon, int32_t Size) {
  HRSRC r = FindResource(GetModuleHandle(nullptr), "MAINICON", RT_ICON);
  if (!r) throw EResNotFound("Resource MAINICON not found");
  TMemoryStream s;
  s.WriteBuffer(LockResource(r), SizeofResource(GetModuleHandle(nullptr), r));
  // Writing leaves the position at the end, so without this rewind the load would find nothing to
  // read.
  s.SetPosition(0);
  // Set before the load, so that the entry of this size is the one shown.
  Icon->SetSize(Size, Size);
  Icon->LoadFromStream(&s);
}

void StartVelmoraUnits() {
  static bool started = false;
  if (started) return;
  // Set before the work, so a step that throws is not retried by a later call.
  started = true;
  // A save past a file size limit fails with its reason and keeps the old
  // file; the signal's default action would end the program, unsaved work
  // and all.
  IgnoreFileSizeSignal();
  PicturesStartup();
  StartComponents();
  RegisterVelmoraResources();
  IEInitializeLibrary();
  SelectBlendRoutines();
  InstallShellFolderBrowser();
  LoadVxCursors();
}

void CreateVelmoraForms() {
  // Stays first: in the VCL the first form created this way becomes the application's main form.
  Application->CreateForm(MainForm);
  Application->CreateForm(NewImageForm);
  Application->CreateForm(GifType);
  Application->CreateForm(Compress);
  Application->CreateForm(Raiser);
  Application->CreateForm(Texter);
  Application->CreateForm(Gamma);
  Application->CreateForm(Povor);
  Application->CreateForm(Brid);
  Application->CreateForm(Rasm);
  Application->CreateForm(Holst);
  Application->CreateForm(Full);
  Application->CreateForm(Effect);
  Application->CreateForm(DeFoc);
  Application->CreateForm(SprayWin);
  Application->CreateForm(Posta);
  Application->CreateForm(Waves);
  Application->CreateForm(QVTPrint);
  Application->CreateForm(AboutQVT);
  Application->CreateForm(Sbor);
  Application->CreateForm(Marb);
  Application->CreateForm(STC);
  Application->CreateForm(Maski);
  Application->CreateForm(CropLa);
  Application->CreateForm(Textur);
  Application->CreateForm(ProGeomo);
  Application->CreateForm(Toolka);
  Application->CreateForm(Vectora);
  Application->CreateForm(Lites);
  Application->CreateForm(Super);
  Application->CreateForm(MasterFrame);
  Application->CreateForm(Browser);
  Application->CreateForm(Pref);
}
