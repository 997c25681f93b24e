/*
 * Lays a picture chosen in the browser over the document's background as a live preview, then
 * keeps it or takes it back. Preview, a double click and OK all build through LiteFrame, while
 * FKeeper holds what the document had before. FKeeper must be prepared at activation, before the
 * first build, and ends with Commit or Restore.
 */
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

std::unique_ptr<TBitmap32> TLites::AddBorder() { return FKeeper.Bordered(Dal->Position()); }

std::string TLites::Settings() const {
  // The frame turns by the background's orientation only.
  const TBitmap32* bg = MainForm->ImgView->Bitmap();
  const int32_t w = bg->Width(), h = bg->Height();
  // A square background gets both words, since TurnsFor treats it differently from either
  // orientation: 800 x 600 gives "wide", 600 x 600 gives "widehigh". The margin is equal on all
  // sides, so laying it leaves this text unchanged.
  return FView->SelectedFile() + "|" + IntToStr(Dal->Position()) + "|" + (w >= h ? "wide" : "") + (w <= h ? "high" : "");
}

void TLites::LiteFrame() {
  TMainForm* f = MainForm;
  const std::string settings = Settings();
  auto frame = std::make_unique<TBitmap32>();
  frame->LoadFromFile(FView->SelectedFile());
  // Both emptiness checks come before the divisions by height and before anything is laid, so a
  // throw here leaves the document as it was.
  if (frame->Empty()) throw Exception("The frame picture " + FView->SelectedFile() + " has no pixels.");
  TBitmap32* bg = f->ImgView->Bitmap();
  if (bg->Empty()) throw Exception("There is no picture to frame.");
  const double a = double(frame->Width()) / frame->Height(), b = double(bg->Width()) / bg->Height();
  // A 400 x 300 frame (1.33) on a 600 x 800 photo (0.75) turns to 300 x 400.
  if (layerframe::TurnsFor(a, b)) {
    auto turned = std::make_unique<TBitmap32>();
    TurnClockwise(*frame, *turned);
    frame = std::move(turned);
  }
  std::unique_ptr<TBitmap32> bordered = Dal->Position() != 0 ? AddBorder() : nullptr;
  frame->ResetAlpha();
  layerframe::TFrameLayer laid = layerframe::NewFrameLayer();
  laid->Bitmap()->TakeOver(frame.get());
  // Without a margin the background takes the unframed picture's pixels
  // over while the dialog shows, rather than a copy of them.
  TBitmapLayer* layer =
      bordered ? FKeeper.Lay(std::move(bordered), std::move(laid)) : FKeeper.LayOverUnframed(std::move(laid));
  f->MakeColorTransparent(layerframe::CentrePixel(layer->Bitmap()));
  layer->Changed();
  // Marked last because laying forgets the earlier mark; a build that throws midway stays
  // unmarked, and OK builds again.
  FKeeper.MarkBuilt(settings);
}

void TLites::Button2Click(TObject*) { FKeeper.Restore(); }

void TLites::Button3Click(TObject*) {
  framekit::BuildOrStay(this, [this] { LiteFrame(); });
}

void TLites::Button4Click(TObject*) {
  // Commit shares the callback with the build, so a throw from LiteFrame skips it and the kept
  // layers are not freed.
  framekit::BuildOrStay(this, [this] {
    // Right after a preview of the same settings that preview is the frame.
    if (!FKeeper.Built(Settings())) LiteFrame();
    FKeeper.Commit();
  });
}
