#include "app/FullPrev.h"

TFull* Full = nullptr;

TFull::TFull(TComponent* AOwner) : TForm(AOwner) {
  SetName("Full");
  SetCaption("Full");
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetColor(clBlack);
  SetWindowState(wsMaximized);
  KeyPreview = true;
  Image321 = new TImage32(this);
  Image321->SetName("Image321");
  Image321->SetParent(this);
  Image321->SetAlign(alClient);
  Image321->SetColor(clBlack);
  Image321->SetBitmapAlign(baCenter);
  Image321->SetScaleMode(smResize);
  Image321->Bitmap()->SetStretchFilter(sfLinear);
  Image321->OnClick = [this](TObject* s) { Image321Click(s); };
  OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { FormKeyDown(s, k, sh); };
}

void TFull::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == 27) ModalResult = mrCancel;
}

void TFull::Image321Click(TObject*) { ModalResult = mrCancel; }
