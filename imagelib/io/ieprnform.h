#pragma once
// What the two print-preview forms share: the settings they edit, the
// margin, size, position and gamma controls, the preview pane, and the
// handler that either redraws the small page picture or prints.
#include <cstdint>
#include <string>

#include "imagelib/core/iewords.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TIEPrnFormBase : public TForm {
 public:
  explicit TIEPrnFormBase(TComponent* AOwner);

  // --- the controls both layouts have --------------------------------------
  TEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;  // top, left, right, bottom
  TEdit *Edit5 = nullptr, *Edit6 = nullptr;                                      // specified width, height
  TEdit* Edit7 = nullptr;                                                        // gamma
  TUpDown *UpDown1 = nullptr, *UpDown2 = nullptr, *UpDown3 = nullptr, *UpDown4 = nullptr;
  TUpDown *UpDown5 = nullptr, *UpDown6 = nullptr, *UpDown7 = nullptr;
  // The position cells 0..8, row by row from the top left.
  TSpeedButton* SpeedButtons[9] = {};
  TComboBox* ComboBox1 = nullptr;  // size mode
  TPictorView* PictorView1 = nullptr;
  TPrinterSetupDialog* PrinterSetupDialog1 = nullptr;

  // --- the settings ----------------------------------------------------------
  // True while the settings are loaded into the controls: no redrawing.
  bool Loading = false;
  TIEDialogsMeasureUnit MeasureUnit = ieduInches;
  TMsgLanguage Language = msSystem;
  TPictorIO* IO = nullptr;
  // The printer job title.
  std::string TaskName;
  TIOPrintPreviewParams* PrintParams = nullptr;
  bool PrintAnnotations = false;

  // Settings object to controls, and back.
  void LoadSettings();
  void StoreSettings();
  // 2.54 when lengths are shown in centimetres, else 1.
  double UnitFactor() const;
  virtual void Localize(TMsgLanguage ALanguage) = 0;
  // One step of an up-down button on its edit: 0.01 up or down, never below 0.
  void StepEdit(TEdit* Edit, TUDBtnType Button);

  void FormActivate(TObject* Sender);
  void ComboBox1Change(TObject* Sender);
  // The printer-setup commands: the dialog, then a redraw whatever it answered.
  void PrinterSetupClick(TObject* Sender);
  // Redraws the page picture, or prints when Sender is the form's print
  // command. Nothing while loading.
  void Preview(TObject* Sender);

  // A control of class T owned by the form, named and placed on Parent.
  template <class T>
  T* Place(TWinControl* Parent, const std::string& Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
    T* c = new T(this);
    c->SetName(Name);
    c->SetParent(Parent);
    c->SetBounds(X, Y, W, H);
    return c;
  }

 protected:
  // The edits shown with their up-down buttons; the gamma steps by 0.1.
  void StepGamma(TUDBtnType Button);
  // Builds an edit with its up-down button at X, Y on Parent.
  void MakeLengthEdit(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, TEdit*& Edit, TUpDown*& UpDown,
                      const std::string& Name, int32_t Number);
  // The position buttons in a 3 x 3 grid; Flat for a toolbar.
  void MakePositionButtons(TWinControl* Parent, int32_t X, int32_t Y, int32_t Size, int32_t Pitch, bool Flat,
                           int32_t GroupIndex);
  // Shows or hides the specified-size controls (form 2 adds its labels).
  virtual void ShowSizeControls(bool Show);
  // The sender that prints instead of redrawing.
  virtual bool IsPrintRequest(TObject* Sender) const = 0;
  // Whether the preview pane may be drawn now.
  virtual bool CanDrawPreview() const { return true; }
  // Called by FormActivate after the settings are in the controls.
  virtual void ActivateExtras() {}

 private:
  // The layout the controls describe, in inches.
  struct TLayout {
    TIEPrintVPos VPos;
    TIEPrintHPos HPos;
    TIEPrintSizeMode Size;
    double Left, Top, Right, Bottom, Width, Height, Gamma;
  };
  TLayout ReadLayout() const;
  void PrintJob(TPictorIO* Source, const TLayout& L);
};

// Numbers as the edits show them: general format, 4 significant digits.
std::string IEPrnFloatText(double Value);
// The glyphs of the print-preview buttons, from the resource store.
// Registers them there; run by the input/output unit's start-up.
void IERegisterPrintGlyphs();
// The resource name of a glyph: "IEPRN_POS0".."IEPRN_POS8", "IEPRN_SETUP",
// "IEPRN_PRINT".
void IELoadPrintGlyph(TSpeedButton* Button, const std::string& Name);
