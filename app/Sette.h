#pragma once
// "Настройки": the settings dialog. It is laid out but keeps nothing, and
// the menu item that would show it is hidden.
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

class TPref : public TForm {
 public:
  explicit TPref(TComponent* AOwner);
  TGroupBox* FramingGroup = nullptr;
  TCheckBox* FitOnFraming = nullptr;
  TGroupBox* SavingGroup = nullptr;
  TComboBox* DefaultFormat = nullptr;
  TEdit* FolderEdit = nullptr;
  TSpeedButton* FolderButton = nullptr;
  TCheckBox* UseFolder = nullptr;
  TLabel* StepsSaveLabel = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button2 = nullptr;
  void Button4Click(TObject* Sender);
};

extern TPref* Pref;
