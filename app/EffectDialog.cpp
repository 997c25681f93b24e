#include "app/EffectDialog.h"

#include "app/MainUnit.h"
#include "platform/vcl/BusyCursor.h"

TDialogBase::TDialogBase(TComponent* AOwner, const std::string& Name, const std::string& Caption,
                         int32_t ClientWidth, int32_t ClientHeight)
    : TForm(AOwner) {
  SetName(Name);
  SetCaption(Caption);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(ClientWidth);
  SetClientHeight(ClientHeight);
}

TLabel* TDialogBase::AddLabel(TWinControl* Parent, const std::string& Caption, int32_t X, int32_t Y) {
  auto* l = new TLabel(this);
  l->SetParent(Parent);
  l->SetBounds(X, Y, 200, 13);
  l->SetCaption(Caption);
  l->SetAutoSize(true);
  return l;
}

TGroupBox* TDialogBase::AddGroup(const std::string& Caption, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  auto* g = new TGroupBox(this);
  g->SetParent(this);
  g->SetBounds(X, Y, Width, Height);
  g->SetCaption(Caption);
  return g;
}

TGaugeBar* TDialogBase::AddGauge(TWinControl* Parent, const std::string& Name, const std::string& Caption, int32_t X,
                                 int32_t Y, int32_t Width, int32_t Min, int32_t Max, int32_t Position) {
  if (!Caption.empty()) AddLabel(Parent, Caption, X, Y);
  auto* g = new TGaugeBar(this);
  g->SetName(Name);
  g->SetParent(Parent);
  g->SetBounds(X, Y + 16, Width, 16);
  g->SetBackgnd(bgPattern);
  g->SetHandleSize(16);
  g->SetShowArrows(false);
  g->SetMin(Min);
  g->SetMax(Max);
  g->SetPosition(Position);
  return g;
}

TButton* TDialogBase::AddButton(const std::string& Name, const std::string& Caption, int32_t X, int32_t Y,
                                TModalResult Result) {
  auto* b = new TButton(this);
  b->SetName(Name);
  b->SetParent(this);
  b->SetBounds(X, Y, 75, 25);
  b->SetCaption(Caption);
  b->ModalResult = Result;
  if (Result == mrOk) b->SetDefault(true);
  if (Result == mrCancel) b->SetCancel(true);
  return b;
}

// --- effect dialogs ------------------------------------------------------------

TEffectDialog::TEffectDialog(TComponent* AOwner, const std::string& Name, const std::string& Caption,
                             int32_t ClientHeight, const std::string& PreviewCaption)
    : TDialogBase(AOwner, Name, Caption, 280, ClientHeight) {
  const int32_t y = ClientHeight - 37;
  Button3 = AddButton("Button3", PreviewCaption, 12, y, mrNone);
  Button1 = AddButton("Button1", "OK", 105, y, mrOk);
  Button2 = AddButton("Button2", "Cancel", 193, y, mrCancel);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  // Each showing starts without knowing what the target holds.
  OnShow = [this](TObject*) { FPreviewTarget = nullptr; };
}

void TEffectDialog::Button2Click(TObject*) {
  FPreviewTarget = nullptr;
  TBitmap32* source = MainForm->EffectSourcePicture.get();
  TBitmap32* target = source->Empty() ? nullptr : MainForm->EffectTarget();
  if (!target) return;
  // The source is not read again once the picture is back: its pixels
  // move into the target, and it is emptied, as if no effect had run.
  target->SwapPixels(*source);
  source->Delete();
  MainForm->ImgView->Changed();
}

void TEffectDialog::Button3Click(TObject*) {
  TBusyCursor busy;
  // The effect reads the picture from before the last effect run where
  // the effect source holds it, so the target is not put back first. From
  // here on the target changes, also when the effect fails half-way.
  FPreviewTarget = nullptr;
  RunEffect();
  FPreviewSettings = Settings();
  if (!FPreviewSettings.empty()) FPreviewTarget = MainForm->EffectTarget();
  MainForm->ImgView->Changed();
}

bool TEffectDialog::PreviewIsCurrent() const {
  return FPreviewTarget && FPreviewTarget == MainForm->EffectTarget() && !MainForm->EffectSourcePicture->Empty() &&
         FPreviewSettings == Settings();
}

// --- adjustment dialogs ----------------------------------------------------------

void TAdjustDialog::SaveTarget() {
  TBusyCursor busy;
  FSaved.reset();
  if (FShared) {
    FSavedCopy = FShared;
    FShared = nullptr;
    return;
  }
  FSaved = std::make_unique<TBitmap32>();
  if (TBitmap32* target = MainForm->EffectTarget()) FSaved->Assign(target);
  FSavedCopy = FSaved.get();
}

bool TAdjustDialog::RestoreTarget() {
  TBitmap32* target = MainForm->EffectTarget();
  if (!target || !FSavedCopy) return false;
  target->Assign(FSavedCopy);
  return true;
}

void TAdjustDialog::ReleaseSaved() {
  FSaved.reset();
  FSavedCopy = nullptr;
  FShared = nullptr;
}

void TAdjustDialog::AddButtons(int32_t Y) {
  Button3 = AddButton("Button3", "Reset", 12, Y, mrNone);
  Button1 = AddButton("Button1", "OK", ClientWidth() - 175, Y, mrOk);
  Button2 = AddButton("Button2", "Cancel", ClientWidth() - 87, Y, mrCancel);
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

void TAdjustDialog::Button3Click(TObject*) {
  TBusyCursor busy;
  ZeroSliders();
  RestoreTarget();
  RepaintView();
}

void TAdjustDialog::FormClose(TObject*, TCloseAction&) {
  if (ModalResult != mrOk) {
    TBusyCursor busy;
    // The saved copy is let go just below, so its pixels move back into
    // the target instead of being copied.
    TBitmap32* target = MainForm->EffectTarget();
    if (target && FSavedCopy) target->SwapPixels(*FSavedCopy);
    RepaintView();
  }
  ReleaseSaved();
}

void TAdjustDialog::RepaintView() { MainForm->ImgView->Changed(); }
