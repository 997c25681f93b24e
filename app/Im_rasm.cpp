/*
 * Keeps a width, a height and a memory size in step while the user edits one of them, and lets OK
 * through only with sides in range. Activation loads the background's sides and ratio. A change in
 * a field then runs from PositiveIn through Held, which limits the sides, to ShowSides, which
 * writes the fields inside Quietly so that no handler sets off another. The up-down helpers and
 * PositiveIn also serve the canvas size dialog.
 */
#include "app/Im_rasm.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TRasm* Rasm = nullptr;

// Value is written only on success, so a handler can return at once and leave the other fields
// alone while this one is empty or half typed.
bool PositiveIn(TEdit* Edit, int32_t& Value) {
  int32_t v = 0;
  if (!TryStrToInt(Trim(Edit->Text()), v) || v < 1) return false;
  Value = v;
  return true;
}

TRasm::TRasm(TComponent* AOwner) : TDialogBase(AOwner, "Rasm", "Image Size", 260, 196) {
  struct Field {
    TEdit** Edit;
    TUpDown** Up;
    const char* EditName;
    const char* UpName;
    const char* Caption;
    const char* Unit;
    int32_t Max;
  };
  const Field fields[] = {{&Edit1, &UpDown1, "Edit1", "UpDown1", "WIdth", "pixels", MaxSide},
                          {&Edit2, &UpDown2, "Edit2", "UpDown2", "Height", "pixels", MaxSide},
                          {&Edit3, &UpDown3, "Edit3", "UpDown3", "Size", "Kb", SizeInKb(MaxSide, MaxSide)}};
  int32_t y = 12;
  for (const Field& f : fields) {
    AddLabel(this, f.Caption, 12, y + 3);
    auto* e = Place<TEdit>(this, this, 70, y, 90, 21, f.EditName);
    auto* u = AddUpDown(this, e, f.UpName, f.Max);
    AddLabel(this, f.Unit, 184, y + 3);
    *f.Edit = e;
    *f.Up = u;
    y += 28;
  }
  Prop = Place<TCheckBox>(this, this, 12, y, 200, 17, "Prop");
  Prop->SetCaption("Keep proportions");
  Prop->SetChecked(true);
  y += 24;
  AddLabel(this, "Resampling method:", 12, y + 3);
  Resample = Place<TComboBox>(this, this, 130, y, 118, 21, "Resample");
  Resample->SetStyle(csDropDownList);
  for (const char* s : {"Nearest", "Bilinear", "Spline"}) Resample->Items()->Add(s);
  Resample->SetItemIndex(0);
  Button1 = AddButton("Button1", "OK", 90, 160, mrOk);
  Button3 = AddButton("Button3", "Cancel", 173, 160, mrCancel);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  // The handlers are hooked only after the loop has filled in all the field pointers: Edit1Change,
  // for one, uses UpDown2 and UpDown3.
  HookEdits();
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

// Edit must already have its parent, which the up-down shares. The range is set before the
// position.
TUpDown* AddUpDown(TComponent* Owner, TEdit* Edit, const std::string& Name, int32_t Max) {
  auto* u = new TUpDown(Owner);
  u->SetName(Name);
  u->SetParent(Edit->Parent());
  u->SetMin(1);
  u->SetMax(Max);
  u->SetAssociate(Edit);
  u->SetPosition(1);
  return u;
}

int32_t UpDownValue(const TUpDown* UpDown) {
  int32_t v = 0;
  if (!UpDown->Associate() || !TryStrToInt(Trim(UpDown->Associate()->Text()), v)) return UpDown->Position();
  // With a range of 1 to 10000, a typed 12000 gives 10000 and a typed 0 gives 1. The limits are
  // sorted first because std::clamp needs the low one first.
  return std::clamp(v, std::min(UpDown->Min(), UpDown->Max()), std::max(UpDown->Min(), UpDown->Max()));
}

int32_t TRasm::NewWidth() const { return UpDownValue(UpDown1); }

int32_t TRasm::NewHeight() const { return UpDownValue(UpDown2); }

int32_t TRasm::SizeInKb(int32_t Width, int32_t Height) {
  // The product is taken in double, since a large picture's byte count would overflow 32 bits. 800
  // x 600 gives 1920000 / 1024 = 1875.
  return Round(double(Width) * double(Height) * 4.0 / 1024.0);
}

void TRasm::HookEdits() {
  Edit1->OnChange = [this](TObject* s) { Edit1Change(s); };
  Edit2->OnChange = [this](TObject* s) { Edit2Change(s); };
  Edit3->OnChange = [this](TObject* s) { Edit3Change(s); };
}

template <class F>
void TRasm::Quietly(F&& Fn) {
  // Fn must not call Quietly itself: the inner call would hook the handlers again while the outer
  // one is still setting fields.
  Edit1->OnChange = nullptr;
  Edit2->OnChange = nullptr;
  Edit3->OnChange = nullptr;
  try {
    Fn();
  } catch (...) {
    HookEdits();
    throw;
  }
  HookEdits();
}

void TRasm::FormActivate(TObject*) {
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  Quietly([&] {
    // The fields reach 10000 x 10000 pixels, and a larger picture's own
    // size: clamped, it would open at a smaller, distorted size that OK
    // then applied.
    const bool has = !bg->Empty();
    UpDown1->SetMax(std::max(MaxSide, has ? bg->Width() : 0));
    UpDown2->SetMax(std::max(MaxSide, has ? bg->Height() : 0));
    UpDown3->SetMax(std::max(SizeInKb(MaxSide, MaxSide), has ? SizeInKb(bg->Width(), bg->Height()) : 0));
    if (has) {
      // The ratio comes from the picture and not from the fields, so rounding does not build up as
      // the user types.
      Ratio = double(bg->Width()) / bg->Height();
      UpDown1->SetPosition(bg->Width());
      UpDown2->SetPosition(bg->Height());
    }
    Resample->SetItemIndex(0);
    // This comes last because it reads the two sides just set.
    UpDown3->SetPosition(SizeInKb(NewWidth(), NewHeight()));
  });
}

void TRasm::Button1Click(TObject*) {
  // A side below 1 or with no number is not guessed at: OK waits for a
  // size in range (a side past its upper limit was held while typing).
  for (auto [edit, up, side] : {std::tuple{Edit1, UpDown1, "width"}, std::tuple{Edit2, UpDown2, "height"}}) {
    int32_t v = 0;
    // The typed text itself is tested, because UpDownValue would clamp a bad entry into range and
    // hide it.
    if (TryStrToInt(Trim(edit->Text()), v) && v >= up->Min() && v <= up->Max()) continue;
    // Clears the button's mrOk, which would otherwise close the dialog.
    ModalResult = mrNone;
    Application->MessageBox(std::string("The ") + side + " must be a whole number of pixels from " +
                                IntToStr(up->Min()) + " to " + IntToStr(up->Max()) + ".",
                            Caption(), MB_OK);
    if (edit->CanFocus()) edit->SetFocus();
    return;
  }
}

TRasm::TSides TRasm::Held(TSides Sides, bool Proportional) const {
  const int32_t maxW = std::max(UpDown1->Min(), UpDown1->Max()), maxH = std::max(UpDown2->Min(), UpDown2->Max());
  if (Proportional && Ratio != 0) {
    // A side past its limit is held there and the other follows the ratio,
    // so the picture keeps the proportions it was asked for.
    if (Sides.Width > maxW) Sides = {maxW, Round(maxW / Ratio)};
    // With a ratio of 0.5, a typed width of 8000 asks for a height of 16000 and becomes 5000 x
    // 10000. This step only lowers the width, so the limit applied above still holds.
    if (Sides.Height > maxH) Sides = {Round(maxH * Ratio), maxH};
  }
  // Lifts a side that rounded to 0: at a ratio of 50, a width of 10 gives a height of 0, held to
  // 1.
  Sides.Width = std::clamp(Sides.Width, 1, maxW);
  Sides.Height = std::clamp(Sides.Height, 1, maxH);
  return Sides;
}

// Call it inside Quietly, as setting a position changes the text of its edit.
void TRasm::ShowSides(TSides Sides, TEdit* Typed, bool TypedHeld) {
  // The field being typed into keeps its text unless its value was held.
  if (Typed != Edit1 || TypedHeld) UpDown1->SetPosition(Sides.Width);
  if (Typed != Edit2 || TypedHeld) UpDown2->SetPosition(Sides.Height);
  if (Typed != Edit3 || TypedHeld) UpDown3->SetPosition(SizeInKb(Sides.Width, Sides.Height));
}

void TRasm::Edit1Change(TObject*) {
  int32_t w = 0;
  if (!PositiveIn(Edit1, w)) return;
  const bool linked = Ratio != 0 && Prop->Checked();
  // At a ratio of 4/3, a width of 400 gives a height of 300. Unlinked, the height stays as its
  // field shows it.
  const TSides sides = Held({w, linked ? Round(w / Ratio) : NewHeight()}, linked);
  Quietly([&] { ShowSides(sides, Edit1, sides.Width != w); });
}

void TRasm::Edit2Change(TObject*) {
  int32_t h = 0;
  if (!PositiveIn(Edit2, h)) return;
  const bool linked = Ratio != 0 && Prop->Checked();
  const TSides sides = Held({linked ? Round(h * Ratio) : NewWidth(), h}, linked);
  Quietly([&] { ShowSides(sides, Edit2, sides.Height != h); });
}

void TRasm::Edit3Change(TObject*) {
  int32_t size = 0;
  if (!PositiveIn(Edit3, size)) return;
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  if (bg->Empty()) return;
  // The factor by which both sides shrink (or grow) to reach the size;
  // always proportional.
  const double x = std::sqrt((double(bg->Width()) * bg->Height() * 4.0 / 1024.0) / size);
  const TSides asked{Round(bg->Width() / x), Round(bg->Height() / x)};
  const TSides sides = Held(asked, true);
  // A size the held sides cannot give is replaced by theirs.
  const bool held = sides.Width != asked.Width || sides.Height != asked.Height;
  Quietly([&] { ShowSides(sides, Edit3, held); });
}
