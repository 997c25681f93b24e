#include "app/Brosa.h"

#include <algorithm>
#include <vector>

#include "app/BrowserKit.h"
#include "app/Effects.h"
#include "app/FrameKit.h"
#include "app/MainUnit.h"
#include "gfx32/Gfx32_Filters.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"

TBrowser* Browser = nullptr;

namespace brosa_cpp {

enum TItem { iBlur, iColorNoise, iContrast, iGrayScale, iInvert, iMonoNoise, iMosaic, iSpray, iWave };

// The wave's amplitude: the small preview shows less of it than the
// picture gets.
constexpr int32_t kWavePreview = 7, kWaveApplied = 27;

bool WorksOn32Bit(int32_t Item) { return Item == iContrast || Item == iInvert; }

// Contrast and inversion, on the 32-bit picture itself.
void Run32(TBitmap32* Picture, int32_t Item) {
  if (Item == iContrast)
    TMainForm::AdjustContrast(Picture, 90);
  else
    InvertRGB(Picture, Picture);
}

// The effects unit's effects: Out becomes a 24-bit copy of Picture with
// the effect of Item applied.
void Run24(TBitmap32* Picture, int32_t Item, bool Preview, TBitmap& Out) {
  TMainForm::CopyTo24(Picture, Out);
  switch (Item) {
    case iBlur: DiagonalSmoothEffect(&Out, 1); break;
    case iColorNoise: ColorNoiseEffect(&Out, 70); break;
    case iGrayScale: GrayscaleEffect(&Out); break;
    case iMonoNoise: MonoNoiseEffect(&Out, 70); break;
    case iMosaic: MosaicEffect(&Out, 5); break;
    case iSpray: SprayEffect(&Out, 7); break;
    case iWave: WaveEffect(&Out, Preview ? kWavePreview : kWaveApplied, 20, 1); break;
    default: break;
  }
}

// The grey of every pixel, worked row by row: each row goes through a
// 24-bit row of its own and comes back opaque, the pixels the effect gives
// on a 24-bit copy of the whole picture, without that copy.
void GreyRows(TBitmap32* Picture) {
  const int32_t w = Picture->Width();
  ForEachRowBand(Picture->Height(), w, [=](int32_t First, int32_t Last) {
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int32_t y = First; y < Last; ++y) {
      TColor32* p = Picture->GetScanLine(y);
      TMainForm::RowTo24(p, row.data(), w);
      GrayscalePixels(row.data(), size_t(w), GreyPath::Best);
      TMainForm::RowFrom24(row.data(), p, w);
    }
  });
  Picture->Changed();
}

// Writes a preview as SaveToFile does (a temporary file that takes the old
// preview's place only once complete) without waiting for the disk: the
// previews are made anew on every opening, so a power cut loses nothing.
template <typename Picture>
void SavePreview(Picture& Preview, const std::string& FileName) {
  WriteFileAtomically(FileName, [&Preview](TStream& Stream) { Preview.SaveToStream(&Stream); }, false);
}

}  // namespace brosa_cpp

using namespace brosa_cpp;

TBrowser::TBrowser(TComponent* AOwner) : TForm(AOwner) {
  SetName("Browser");
  SetCaption("Effect Browser");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(409);
  SetClientHeight(314);
  FView = browserkit::MakeBrowserView(this, 8, 8);
  browserkit::MakeOkCancel(this, Button4, Button2, 281);
  // The tiles take the arrows; Return and Esc there are OK and Cancel, as
  // in the program's other browsers.
  framekit::PassDialogKeys(this, FView, Button4, Button2);
  FView->OnDblClick = [this](TObject* s) { FViewDblClick(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

const std::vector<std::string>& TBrowser::PreviewFiles() {
  static const std::vector<std::string> names = {"Blur.bmp",       "Color Noise.bmp", "Contrast.bmp",
                                                 "GrayScale.bmp",  "Invert.bmp",      "Mono Noise.bmp",
                                                 "Mosaic.bmp",     "Spray.bmp",       "Wave.bmp"};
  return names;
}

std::string TBrowser::PreviewFolder() { return browserkit::BrowserFolder("EXAMPLES/BROWSER"); }

void TBrowser::ApplyEffect(TBitmap32* Picture, int32_t Item, bool Preview) {
  if (Item < 0 || Item >= int32_t(PreviewFiles().size())) return;
  if (WorksOn32Bit(Item)) {
    Run32(Picture, Item);
    return;
  }
  if (Item == iGrayScale) {
    if (!Picture->Empty()) GreyRows(Picture);
    return;
  }
  TBitmap result;
  Run24(Picture, Item, Preview, result);
  TMainForm::CopyFrom24(result, Picture);
}

void TBrowser::FormActivate(TObject*) {
  TBusyCursor busy;
  TBitmap32* background = MainForm->ImgView->Bitmap();
  const std::string folder = PreviewFolder();
  ForceDirectories(folder);
  const auto& names = PreviewFiles();
  auto path = [&](int32_t item) { return folder + names[size_t(item)]; };

  // The whole background, stretched to 100 pixels across.
  TBitmap32 small;
  if (!background->Empty()) {
    const int32_t h = std::max<int32_t>(1, Round(double(background->Height()) / background->Width() * 100));
    small.SetSize(100, h);
    background->StretchDrawRectTo(&small, TRect(0, 0, small.Width(), small.Height()),
                                  TRect(0, 0, background->Width(), background->Height()));
  }

  // The order of writing is the order of the random draws: spray, colour
  // noise, then mono noise.
  for (int32_t item : {int32_t(iContrast), int32_t(iBlur), int32_t(iSpray), int32_t(iMosaic),
                       int32_t(iColorNoise), int32_t(iMonoNoise), int32_t(iGrayScale), int32_t(iInvert),
                       int32_t(iWave)}) {
    if (WorksOn32Bit(item)) {
      TBitmap32 copy;
      copy.Assign(&small);
      Run32(&copy, item);
      SavePreview(copy, path(item));
    } else {
      TBitmap result;
      Run24(&small, item, true, result);
      SavePreview(result, path(item));
    }
  }
  FView->SetDirectory(folder);
}

void TBrowser::ApplyIt() {
  const int32_t item = browserkit::SelectedItem(FView, PreviewFiles());
  if (item < 0) return;
  TBusyCursor busy;
  MainForm->RecordEffectUndo();
  TBitmap32* background = MainForm->ImgView->Bitmap();
  ApplyEffect(background, item, false);
  MainForm->ImgView->Changed();
  if (MainForm->FramingMarker.empty()) MainForm->UnframedPicture->Assign(background);
}

void TBrowser::Button4Click(TObject*) {
  // With a tile chosen, ApplyIt records the same step just before the
  // effect; recording it here too would only copy the picture once more.
  if (browserkit::SelectedItem(FView, PreviewFiles()) < 0)
    MainForm->RecordEffectUndo();
  else
    ApplyIt();
}

void TBrowser::FViewDblClick(TObject*) {
  if (FView->Selected() >= 0) ApplyIt();
  Close();
}
