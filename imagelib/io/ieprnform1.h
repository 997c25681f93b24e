#pragma once
// The large print-preview window: a toolbar of margins, size, position and
// gamma over a full-size page picture, printing without closing.
#include "imagelib/io/ieprnform.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"

class TfiePrnForm1 : public TIEPrnFormBase {
 public:
  explicit TfiePrnForm1(TComponent* AOwner);

  TPanel* Panel1 = nullptr;
  TSpeedButton *SpeedButton10 = nullptr, *SpeedButton11 = nullptr, *SpeedButton12 = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem *File1 = nullptr, *Print1 = nullptr, *PrintSetup1 = nullptr, *N1 = nullptr, *Exit1 = nullptr;

  void Localize(TMsgLanguage ALanguage) override;
  void PrintPreview(TObject* Sender) { Preview(Sender); }
  void FormResize(TObject* Sender) { Preview(Sender); }
  void SpeedButton10Click(TObject* Sender) { PrinterSetupClick(Sender); }
  void Button3Click(TObject* Sender) { PrinterSetupClick(Sender); }
  void SpeedButton12Click(TObject* Sender);
  void Print1Click(TObject*) { Preview(SpeedButton11); }
  void Exit1Click(TObject* Sender);

 protected:
  bool IsPrintRequest(TObject* Sender) const override { return Sender == SpeedButton11; }
  // Too small a window draws no page picture.
  bool CanDrawPreview() const override { return Width() > 99 && Height() > 99; }
};
