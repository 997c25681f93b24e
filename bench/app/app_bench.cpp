// The main window's open and save road on a 24-megapixel JPEG (6000 x 4000):
// the file becomes the document, Save flattens it and writes it as a JPEG at
// quality 100 through the image library's input and output component.
// ImageMagick (Magick++) reads the same file and writes it at quality 100
// with the same chroma subsampling (2x2, as our writer uses) and, as ours,
// without optimized Huffman tables (its default optimization beside). The check
// before the timing reads both outputs back and asks that they show the same
// picture. Every timed save must write its file anew (the one before is
// removed with the timing paused), and a message box shown while a side
// runs (a question, an error) fails the bench: the command stopped early.
#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "bench/common/PhotoJpeg.h"
#include "platform/rtl/SysUtils.h"

namespace app_bench {

std::string TempName(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / Name).string();
}

const std::string& Photo() { return velbench::Photo24MP(); }

const std::string& OursOut() {
  static const std::string p = TempName("velmora-bench-ours-" + std::to_string(::getpid()) + ".jpg");
  return p;
}

const std::string& MagickOut() {
  static const std::string p = TempName("velmora-bench-magick-" + std::to_string(::getpid()) + ".jpg");
  return p;
}

TMainForm* Window() {
  static TMainForm* form = [] {
    SetStateFolder(std::filesystem::temp_directory_path().string());
    StartVelmoraUnits();
    Application->Initialize();
    Application->ModalHandler = [](TModalRequest& r) {
      return r.Kind == mkMessageBox ? velbench::NoteBox(r, IDOK) : int32_t(mrCancel);
    };
    CreateVelmoraForms();
    return MainForm;
  }();
  return form;
}

// Open, then File > Save under the output's name: Save flattens the
// document and writes it through PARY at quality 100.
void OpenAndSaveOurs() {
  TMainForm* f = Window();
  f->OpenCommandLine(Photo());
  f->OpenPictureDialog1->FileName = OursOut();
  f->Save1Click(f);
}

// ImageMagick's save. With its pixel cache's limits raised it turns on
// libjpeg's optimize_coding (a second pass for Huffman tables of the
// picture's own), which ours does not do: the headline peer turns it off
// ("jpeg:optimize-coding=false") to do the same work as ours; the default
// is printed beside it.
void OpenAndSaveMagickWith(bool OptimizeCoding) {
  Magick::Image img;
  img.read(Photo());
  img.quality(100);
  img.defineValue("jpeg", "sampling-factor", "2x2,1x1,1x1");
  if (!OptimizeCoding) img.defineValue("jpeg", "optimize-coding", "false");
  img.write(MagickOut());
}
void OpenAndSaveMagick() { OpenAndSaveMagickWith(false); }
void OpenAndSaveMagickOptimized() { OpenAndSaveMagickWith(true); }

void OursSide(benchmark::State& state) {
  velbench::TimedWrites(state, OpenAndSaveOurs, OursOut());
  state.counters["MP"] = double(MainForm->FlattenedPicture->Width()) * MainForm->FlattenedPicture->Height() / 1e6;
}

void MagickSide(benchmark::State& state) { velbench::TimedWrites(state, OpenAndSaveMagick, MagickOut()); }
void MagickOptimizedSide(benchmark::State& state) {
  velbench::TimedWrites(state, OpenAndSaveMagickOptimized, MagickOut());
}

// Both files hold the picture at quality 100: their decodes agree within
// 40 dB (the two encoders round differently).
std::string SameOutputAs(void (*Peer)(), const char* Name) {
  OpenAndSaveOurs();
  Peer();
  Magick::Image ours(OursOut()), theirs(MagickOut());
  if (ours.columns() != theirs.columns() || ours.rows() != theirs.rows()) return "the sizes differ";
  if (ours.quality() != 100 || theirs.quality() != 100)
    return "quality " + std::to_string(ours.quality()) + " against " + std::to_string(theirs.quality());
  const double psnr = ours.compare(theirs, MagickCore::PeakSignalToNoiseRatioMetric);
  std::printf("  decodes of ours and %s differ by %.1f dB PSNR (at least 40 asked)\n", Name, psnr);
  return psnr >= 40 ? std::string() : std::string("the decodes of ours and ") + Name + " differ by more than 40 dB allows";
}

std::string SameOutput() {
  std::string why = SameOutputAs(OpenAndSaveMagick, "ImageMagick_no_optimize_coding");
  if (why.empty()) why = SameOutputAs(OpenAndSaveMagickOptimized, "ImageMagick_default");
  return why;
}

}  // namespace app_bench

int main(int argc, char** argv) {
  using namespace app_bench;
  const std::string magick = velbench::StartMagick(argv[0]);
  char name[] = "bench_app";
  char* args[] = {name};
  SetCommandLine(1, args);
  const char* kCase = "open 24MP JPEG, flatten, save JPEG q100";
  velbench::AddCheck(kCase, SameOutput);
  velbench::Side(std::string(kCase) + "/ours", OursSide)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);
  velbench::Side(std::string(kCase) + "/ImageMagick_no_optimize_coding", MagickSide)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()
      ->Iterations(3);
  velbench::Side(std::string(kCase) + "/ImageMagick_default", MagickOptimizedSide)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()
      ->Iterations(3);
  Window();
  velbench::WatchApplication();
  const int rc = velbench::Run(argc, argv,
                               "one thread each side (" + magick + "); warm memory (the file in "
                               "the page cache); ours holds the picture as 24-bit BGR rows, ImageMagick as 16 bits "
                               "a channel; both write quality 100 with 2x2 chroma subsampling; goal ratio <= 0.65");
  std::filesystem::remove(OursOut());
  std::filesystem::remove(MagickOut());
  return rc;
}
