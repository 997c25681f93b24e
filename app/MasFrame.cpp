#include "app/MasFrame.h"

#include <algorithm>

#include "app/BrowserKit.h"
#include "app/LayerFrame.h"
#include "app/MainUnit.h"

TMasterFrame* MasterFrame = nullptr;

TMasterFrame::TMasterFrame(TComponent* AOwner) : TForm(AOwner) {
  SetName("MasterFrame");
  SetCaption("Frame Browser");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(409);
  SetClientHeight(314);
  FView = browserkit::MakeBrowserView(this, 8, 8);
  browserkit::MakeOkCancel(this, Button4, Button2, 281);
  // The tiles take the arrows; Return and Esc there are OK and Cancel.
  layerframe::PassDialogKeys(this, FView, Button4, Button2);
  FView->OnClick = [this](TObject* s) { FViewClick(s); };
  FView->OnDblClick = [this](TObject* s) { FViewClick(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  // The folder is listed at the browser's first painting, after the first
  // activation: the titles follow every listing.
  FView->OnStopScanning = [this](TObject*) { SetTitles(); };
}

const std::vector<std::string>& TMasterFrame::Titles() {
  static const std::vector<std::string> titles = {"Simple Borders", "Relief Borders", "Simple Frames",
                                                  "Mask Frames",    "Vector Frames",  "Artistic Frames"};
  return titles;
}

std::string TMasterFrame::Folder() { return browserkit::BrowserFolder("MASTER"); }

void TMasterFrame::FormCreate(TObject*) { FView->SetDirectory(Folder()); }

void TMasterFrame::FormActivate(TObject*) {
  TBusyCursor busy;
  FView->SetDirectory(Folder());
  FView->RefreshThumbnails();
  SetTitles();
}

void TMasterFrame::SetTitles() {
  // Titles go on the tiles there are, however few.
  const int32_t n = std::min<int32_t>(FView->Count(), int32_t(Titles().size()));
  for (int32_t i = 0; i < n; ++i) FView->TileList()->GetThumbnail(i)->SetTitle(Titles()[size_t(i)]);
}

// OK closes the browser by its modal result.
void TMasterFrame::Button4Click(TObject*) { MainForm->MasTime->SetEnabled(true); }

void TMasterFrame::FViewClick(TObject*) {
  MainForm->MasTime->SetEnabled(true);
  Close();
}
