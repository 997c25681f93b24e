/*
 * Shows a picture on a borderless, maximised black form until Esc or a click on the image closes
 * it with mrCancel. ShowPicture puts the pixels into the image control's own bitmap, which the
 * control then centres and resizes.
 */
#include "app/FullPrev.h"

#include <algorithm>
#include <cmath>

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

void TFull::ShowPicture(TBitmap32* Picture) {
  TBitmap32* shown = Image321->Bitmap();
  const int32_t w = Picture->Width(), h = Picture->Height();
  const int32_t sw = Screen->Width(), sh = Screen->Height();
  // A picture that fits the screen, or has no pixels, is copied whole, so the divisions below
  // never meet a zero.
  if ((w <= sw && h <= sh) || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
    shown->Assign(Picture);
    return;
  }
  // The tighter side decides: 4000 x 3000 on 1920 x 1080 gives min(0.48, 0.36) = 0.36, so 1440 x
  // 1080.
  const double scale = std::min(double(sw) / w, double(sh) / h);
  const int32_t fw = std::max(1, int32_t(std::lround(w * scale))), fh = std::max(1, int32_t(std::lround(h * scale)));
  const TStretchFilter filter = Picture->StretchFilter();
  const TDrawMode mode = Picture->DrawMode();
  // The caller's picture is only borrowed: its filter and draw mode are changed for this one
  // stretch, then put back.
  Picture->SetStretchFilter(shown->StretchFilter());
  Picture->SetDrawMode(dmOpaque);
  shown->SetSize(fw, fh);
  Picture->StretchDrawTo(shown, TRect(0, 0, fw, fh));
  Picture->SetStretchFilter(filter);
  Picture->SetDrawMode(mode);
}
