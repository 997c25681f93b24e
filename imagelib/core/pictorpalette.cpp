// The palette dialog.
#include "imagelib/core/pictorpalette.h"

#include "imagelib/proc/pictorproc.h"

namespace pictorpalette_cpp {
constexpr int32_t kPerRow = 32;
constexpr int32_t kPitch = 16;
}  // namespace pictorpalette_cpp

// 256 swatches take 8 rows of 16 pixels, 128 in height, so the button at 136 clears the grid. A
// full row is 32 * 16 = 512 pixels wide, and the form's 520 has to hold that as well as its
// borders.
TPictorPaletteDialog::TPictorPaletteDialog(TComponent* AOwner) : TForm(AOwner) {
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetBorderStyle(bsDialog);
  SetCaption("Palette");
  SetHeight(199);
  SetWidth(520);
  SetPosition(poScreenCenter);
  OnPaint = [this](TObject*) { PaintSwatches(); };
  OnMouseMove = [this](TObject*, TShiftState, int32_t X, int32_t Y) { MouseMoveSelect(X, Y); };
  OnClick = [this](TObject*) { ClickSwatch(); };
  FCancelButton = new TButton(this);
  FCancelButton->SetCaption("&Cancel");
  FCancelButton->ModalResult = mrCancel;
  FCancelButton->SetCancel(true);
  FCancelButton->SetLeft(4);
  FCancelButton->SetTop(136);
  FCancelButton->SetParent(this);
}

void TPictorPaletteDialog::SetPalette(const TIEColorTripleRec* Palette, int32_t, int32_t Count) {
  FPalette = Palette;
  FCount = Count;
}

bool TPictorPaletteDialog::Execute() { return ShowModal() == mrOk; }

TRect TPictorPaletteDialog::SwatchRect(int32_t Index) {
  using namespace pictorpalette_cpp;
  // Index 33 falls in column 1 of row 1, so x and y are 16 and the result is (17, 17, 32, 32).
  const int32_t x = (Index % kPerRow) * kPitch, y = (Index / kPerRow) * kPitch;
  return TRect(x + 1, y + 1, x + kPitch, y + kPitch);
}

void TPictorPaletteDialog::PaintSwatches() {
  if (!FPalette) return;
  TCanvas* c = Canvas();
  for (int32_t i = 0; i < FCount; ++i) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(IETripleToTColor(FPalette[i]));
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
    // Every swatch is redrawn with one of the two pens, so the same pass that outlines the new
    // selection wipes the outline of the previous one.
    c->Pen()->SetColor(i == FSelected ? clBlack : clWhite);
    const TRect r = SwatchRect(i);
    c->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
}

void TPictorPaletteDialog::MouseMoveSelect(int32_t X, int32_t Y) {
  using namespace pictorpalette_cpp;
  // Divisions truncate toward zero: X = 0 still counts as column 0.
  const int32_t column = (X - 1) / kPitch, row = (Y - 1) / kPitch;
  // Without this test X = 513 would give column 32 and select the first swatch of the next row.
  if (column >= kPerRow) return;
  const int32_t index = row * kPerRow + column;
  if (index < 0 || index >= FCount || index == FSelected) return;
  FSelected = index;
  PaintSwatches();
}

void TPictorPaletteDialog::ClickSwatch() {
  // No colour can be taken until the pointer has been over a swatch, because FSelected starts at
  // -1.
  if (FSelected < 0 || !FPalette) return;
  ChosenColor = IETripleToTColor(FPalette[FSelected]);
  ModalResult = mrOk;
}
