#include "app/Im_rasm.h"

#include <algorithm>
#include <cmath>

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TRasm* Rasm = nullptr;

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
  HookEdits();
  OnActivate = [this](TObject* s) { FormActivate(s); };
}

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
  return std::clamp(v, std::min(UpDown->Min(), UpDown->Max()), std::max(UpDown->Min(), UpDown->Max()));
}

int32_t TRasm::NewWidth() const { return UpDownValue(UpDown1); }

int32_t TRasm::NewHeight() const { return UpDownValue(UpDown2); }

int32_t TRasm::SizeInKb(int32_t Width, int32_t Height) {
  return Round(double(Width) * double(Height) * 4.0 / 1024.0);
}

void TRasm::HookEdits() {
  Edit1->OnChange = [this](TObject* s) { Edit1Change(s); };
  Edit2->OnChange = [this](TObject* s) { Edit2Change(s); };
  Edit3->OnChange = [this](TObject* s) { Edit3Change(s); };
}

template <class F>
void TRasm::Quietly(F&& Fn) {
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
      Ratio = double(bg->Width()) / bg->Height();
      UpDown1->SetPosition(bg->Width());
      UpDown2->SetPosition(bg->Height());
    }
    Resample->SetItemIndex(0);
    UpDown3->SetPosition(SizeInKb(NewWidth(), NewHeight()));
  });
}

void TRasm::Edit1Change(TObject*) {
  int32_t w = 0;
  if (!PositiveIn(Edit1, w)) return;
  Quietly([&] {
    if (Ratio != 0 && Prop->Checked()) UpDown2->SetPosition(Round(w / Ratio));
    UpDown3->SetPosition(SizeInKb(w, NewHeight()));
  });
}

void TRasm::Edit2Change(TObject*) {
  int32_t h = 0;
  if (!PositiveIn(Edit2, h)) return;
  Quietly([&] {
    if (Ratio != 0 && Prop->Checked()) UpDown1->SetPosition(Round(h * Ratio));
    UpDown3->SetPosition(SizeInKb(NewWidth(), h));
  });
}

void TRasm::Edit3Change(TObject*) {
  int32_t size = 0;
  if (!PositiveIn(Edit3, size)) return;
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  if (bg->Empty()) return;
  // The factor by which both sides shrink (or grow) to reach the size;
  // always proportional.
  const double x = std::sqrt((double(bg->Width()) * bg->Height() * 4.0 / 1024.0) / size);
  Quietly([&] {
    UpDown1->SetPosition(Round(bg->Width() / x));
    UpDown2->SetPosition(Round(bg->Height() / x));
  });
}
