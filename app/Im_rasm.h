#pragma once
// The "Image Size" dialog: collects a new pixel size for the background and
// the resampling filter. The Image > "Image Size" command does the
// resampling after OK.
#include "app/EffectDialog.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"

class TRasm : public TDialogBase {
 public:
  explicit TRasm(TComponent* AOwner);
  TEdit* Edit1 = nullptr;      // new width
  TUpDown* UpDown1 = nullptr;  // 1..10000
  TEdit* Edit2 = nullptr;      // new height
  TUpDown* UpDown2 = nullptr;  // 1..10000
  TEdit* Edit3 = nullptr;      // memory size in Kb at 4 bytes per pixel
  TUpDown* UpDown3 = nullptr;  // 1..390625, the Kb of 10000 x 10000
  TCheckBox* Prop = nullptr;   // "Keep proportions"
  TComboBox* Resample = nullptr;  // "Nearest", "Bilinear", "Spline"
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button3 = nullptr;  // "Cancel"

  // The background's width / height, taken on activation; 0 until the first
  // activation with a picture.
  double Ratio = 0;

  void FormActivate(TObject* Sender);
  void Edit1Change(TObject* Sender);
  void Edit2Change(TObject* Sender);
  void Edit3Change(TObject* Sender);
  // OK: refused, with a message naming the range, while the width or the
  // height field holds no number from its up-down's range.
  void Button1Click(TObject* Sender);

  // round(Width * Height * 4 / 1024).
  static int32_t SizeInKb(int32_t Width, int32_t Height);
  // The largest width and height the fields offer, unless the picture is
  // larger (then its own).
  static constexpr int32_t MaxSide = 10000;
  // The new width and height as the fields show them.
  int32_t NewWidth() const;
  int32_t NewHeight() const;

 private:
  struct TSides {
    int32_t Width, Height;
  };
  // Sides a change of one field asks for, held to the fields' ranges: with
  // Proportional a side past its limit takes the limit and the other
  // follows the ratio; each side is then held to 1..its limit.
  TSides Held(TSides Sides, bool Proportional) const;
  // Shows Sides and their size in the three fields; the field Typed into
  // is rewritten only when its value was held.
  void ShowSides(TSides Sides, TEdit* Typed, bool TypedHeld);
  // Runs Fn with the change handlers of the three edits unhooked, so the
  // fields it sets do not set each other in turn.
  template <class F>
  void Quietly(F&& Fn);
  void HookEdits();
};

extern TRasm* Rasm;

// An up-down for whole numbers 1..Max beside Edit, showing 1.
TUpDown* AddUpDown(TComponent* Owner, TEdit* Edit, const std::string& Name, int32_t Max);

// The number an edit shows; false while it holds no number (the user is
// typing) or a number below 1.
bool PositiveIn(TEdit* Edit, int32_t& Value);

// The number an up-down's edit shows, held to the up-down's range; the
// up-down's own position while the edit holds no number. A user types into
// the edit, which the up-down reads only when its arrows step.
int32_t UpDownValue(const TUpDown* UpDown);
