#pragma once
// The compact print-preview dialog: margins, position, size, gamma and
// measure units on the left, the page picture on the right, OK to print.
#include "imagelib/io/ieprnform.h"
#include "platform/vcl/ExtCtrls.h"

class TfiePrnForm2 : public TIEPrnFormBase {
 public:
  explicit TfiePrnForm2(TComponent* AOwner);

  TImage* Image1 = nullptr;
  TGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr,
            *GroupBox5 = nullptr, *GroupBox6 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
         *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr;
  TComboBox* ComboBox2 = nullptr;  // display unit
  TButton *Button1 = nullptr, *Button2 = nullptr, *Button4 = nullptr;

  void Localize(TMsgLanguage ALanguage) override;
  void UpdateUnitCaptions();
  void FormCreate(TObject* Sender);
  void printpreview(TObject* Sender) { Preview(Sender); }
  void ComboBox2Change(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button4Click(TObject* Sender) { PrinterSetupClick(Sender); }

 protected:
  void ShowSizeControls(bool Show) override;
  bool IsPrintRequest(TObject* Sender) const override { return Sender == Button1; }
  void ActivateExtras() override;
};
