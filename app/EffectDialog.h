#pragma once
// What the adjustment and effect dialogs share.
//
// The effect dialogs (Sharpness, Softness, Spray, posterize, Wave,
// raindrops) hold the parameters that the main window's effect routines
// read by control name. Preview puts the picture back as it was before the
// last effect run and runs the effect once more; Cancel, and the command
// that opened the dialog once it has closed, put the picture back.
//
// The adjustment dialogs (Color Balance, Brightness / Contrast) keep a copy
// of the picture from their activation and apply the whole adjustment to
// that copy on each slider release, so adjustments never pile up.
#include <memory>
#include <string>
#include <vector>

#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_RangeBars.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TDialogBase : public TForm {
 public:
  TDialogBase(TComponent* AOwner, const std::string& Name, const std::string& Caption, int32_t ClientWidth,
              int32_t ClientHeight);

 protected:
  // A gauge bar from Min to Max at Position, with Caption above it.
  TGaugeBar* AddGauge(TWinControl* Parent, const std::string& Name, const std::string& Caption, int32_t X,
                      int32_t Y, int32_t Width, int32_t Min, int32_t Max, int32_t Position);
  TButton* AddButton(const std::string& Name, const std::string& Caption, int32_t X, int32_t Y,
                     TModalResult Result);
  TLabel* AddLabel(TWinControl* Parent, const std::string& Caption, int32_t X, int32_t Y);
  TGroupBox* AddGroup(const std::string& Caption, int32_t X, int32_t Y, int32_t Width, int32_t Height);
};

class TEffectDialog : public TDialogBase {
 public:
  TEffectDialog(TComponent* AOwner, const std::string& Name, const std::string& Caption, int32_t ClientHeight,
                const std::string& PreviewCaption = "Preview");
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"
  TButton* Button3 = nullptr;  // Preview
  // The picture as it was before the last effect run, when there was one;
  // the effect source is emptied, its pixels moved back into the target.
  void Button2Click(TObject* Sender);
  // Preview: the effect on the picture from before the last effect run.
  void Button3Click(TObject* Sender);
  // True when the target shows the last Preview of this showing, made with
  // the settings the dialog has now, and the effect source still holds the
  // picture it started from.
  bool PreviewIsCurrent() const;

 protected:
  // The dialog's effect, run by the main window on its target.
  virtual void RunEffect() = 0;
  // The settings the effect reads. Empty for an effect whose result a
  // Preview does not fix (one that draws random numbers): its previews are
  // never taken for the result.
  virtual std::vector<int32_t> Settings() const { return {}; }

 private:
  // The target the last Preview changed (null once anything else touched
  // it) and the settings it was made with.
  TBitmap32* FPreviewTarget = nullptr;
  std::vector<int32_t> FPreviewSettings;
};

class TAdjustDialog : public TDialogBase {
 public:
  using TDialogBase::TDialogBase;
  TButton* Button3 = nullptr;  // "Reset"
  TButton* Button1 = nullptr;  // "OK"
  TButton* Button2 = nullptr;  // "Cancel"
  // The target as it was when the dialog became active.
  TBitmap32* SavedCopy() const { return FSavedCopy; }
  // The next activation takes Copy, which holds the target's picture and
  // outlives the dialog's showing, as its saved copy instead of copying.
  void ShareSaved(TBitmap32* Copy) { FShared = Copy; }
  // Reset: the sliders to 0, the picture as it was.
  void Button3Click(TObject* Sender);
  // Unless closed with OK, the picture as it was; the copy is let go.
  void FormClose(TObject* Sender, TCloseAction& Action);

 protected:
  // The three buttons in a row at Y, bound to their handlers.
  void AddButtons(int32_t Y);
  virtual void ZeroSliders() = 0;
  void SaveTarget();
  // Puts the saved copy back into the target; false without a target.
  bool RestoreTarget();
  void ReleaseSaved();
  void RepaintView();

 private:
  std::unique_ptr<TBitmap32> FSaved;
  TBitmap32* FSavedCopy = nullptr;  // FSaved's picture or a shared one
  TBitmap32* FShared = nullptr;
};
