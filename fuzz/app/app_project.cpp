// Fuzz target: a project file read into the main window's document. The
// reader either raises an Exception and leaves the document as it was, or
// builds a document whose layers all carry pictures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "platform/rtl/SysUtils.h"

namespace app_project_fuzz {

TMainForm* Window() {
  static TMainForm* form = [] {
    SetStateFolder(std::filesystem::temp_directory_path().string());
    StartVelmoraUnits();
    CreateVelmoraForms();
    return MainForm;
  }();
  return form;
}

}  // namespace app_project_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMainForm* f = app_project_fuzz::Window();
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string(::getpid()) + ".qvt")).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  f->ClearDocument();
  f->ImgView->Bitmap()->SetSize(3, 2);
  try {
    f->ProjectReader(path);
  } catch (const Exception&) {
    // The document stays: the sentinel background and no layers.
    if (f->ImgView->Bitmap()->Width() != 3 || f->ImgView->Layers()->Count() != 0) std::abort();
    return 0;
  }
  for (int32_t i = 0; i < f->ImgView->Layers()->Count(); ++i)
    if (!dynamic_cast<TBitmapLayer*>(f->ImgView->Layers()->Items(i))) std::abort();
  return 0;
}
