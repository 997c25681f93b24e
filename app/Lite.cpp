#include "app/Lite.h"

#include "app/BrowserKit.h"
#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "app/Turns.h"
#include "platform/rtl/SysUtils.h"

TLites* Lites = nullptr;

TLites::TLites(TComponent* AOwner) : TForm(AOwner) {
  SetName("Lites");
  SetCaption("Simple Frames");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(422);
  SetClientHeight(334);

  FView = layerframe::MakeToolView(this, this, 8, 8, 406, 249, "FView", SMVertical, true);
  layerframe::PlaceMargin(this, 8, 266, 200, "Zoom out image behind the frame", 30, 3, Label1, Edit2, Dal);

  Button3 = Place<TButton>(this, this, 8, 300, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  framekit::PlaceOkCancel(this, "Button4", 251, 300, Button4, Button2);
  // In the browser Return and Esc are OK and Cancel too.
  layerframe::PassDialogKeys(this, FView, Button4, Button2);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  FView->OnDblClick = [this](TObject* s) { Button3Click(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
  FShowing.Bind(
      this, [this] { FormActivate(); }, [this] { FKeeper.Restore(); }, [this] { FKeeper.Release(); });
}

void TLites::FormCreate(TObject*) { FView->SetDirectory(browserkit::BrowserFolder("Lite")); }

void TLites::FormActivate() {
  FKeeper.Prepare();
  MainForm->ShowPictureSize();
}

std::unique_ptr<TBitmap32> TLites::AddBorder() {
  return layerframe::AddBorder(MainForm->UnframedPicture.get(), Dal->Position());
}

void TLites::LiteFrame() {
  TMainForm* f = MainForm;
  auto frame = std::make_unique<TBitmap32>();
  frame->LoadFromFile(FView->SelectedFile());
  if (frame->Empty()) throw Exception("The frame picture " + FView->SelectedFile() + " has no pixels.");
  TBitmap32* bg = f->ImgView->Bitmap();
  if (bg->Empty()) throw Exception("There is no picture to frame.");
  const double a = double(frame->Width()) / frame->Height(), b = double(bg->Width()) / bg->Height();
  if (layerframe::TurnsFor(a, b)) {
    auto turned = std::make_unique<TBitmap32>();
    TurnClockwise(*frame, *turned);
    frame = std::move(turned);
  }
  std::unique_ptr<TBitmap32> bordered = Dal->Position() != 0 ? AddBorder() : nullptr;
  frame->ResetAlpha();
  TBitmapLayer* layer = FKeeper.Lay(std::move(bordered), std::move(frame));
  f->MakeColorTransparent(layerframe::CentrePixel(layer->Bitmap()));
  layer->Changed();
}

void TLites::Button2Click(TObject*) { FKeeper.Restore(); }

void TLites::Button3Click(TObject*) {
  framekit::BuildOrStay(this, [this] { LiteFrame(); });
}

void TLites::Button4Click(TObject*) {
  framekit::BuildOrStay(this, [this] {
    LiteFrame();
    FKeeper.Commit();
  });
}
