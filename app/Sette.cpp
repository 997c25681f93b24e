/*
 * Lays out the settings dialog in code: a group for framing, a group for saving files, and the OK
 * and Cancel buttons. The constructor does all the work and sets the starting values.
 */
#include "app/Sette.h"

#include "app/FormKit.h"

TPref* Pref = nullptr;


TPref::TPref(TComponent* AOwner) : TForm(AOwner) {
  SetName("Pref");
  SetCaption("Настройки");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(392);
  SetClientHeight(270);
  FramingGroup = Place<TGroupBox>(this, this, 8, 8, 376, 52);
  FramingGroup->SetCaption("Наложение рамок");
  FitOnFraming = Place<TCheckBox>(this, FramingGroup, 12, 22, 356, 17);
  FitOnFraming->SetCaption("Вписывать изображение в окно при наложении рамок");
  SavingGroup = Place<TGroupBox>(this, this, 8, 68, 376, 156);
  SavingGroup->SetCaption("Сохранение файлов");
  Place<TLabel>(this, SavingGroup, 12, 24, 120, 13)->SetCaption("Формат по умолчанию:");
  DefaultFormat = Place<TComboBox>(this, SavingGroup, 150, 20, 100, 21);
  DefaultFormat->SetStyle(csDropDownList);
  for (const char* s : {"BMP", "JPEG", "GIF"}) DefaultFormat->Items()->Add(s);
  // The items must be added first, since an index into an empty list selects nothing; 0 picks BMP.
  DefaultFormat->SetItemIndex(0);
  FolderEdit = Place<TEdit>(this, SavingGroup, 12, 52, 290, 21);
  FolderEdit->ReadOnly = true;
  FolderButton = Place<TSpeedButton>(this, SavingGroup, 306, 51, 24, 23);
  FolderButton->SetCaption("...");
  UseFolder = Place<TCheckBox>(this, SavingGroup, 12, 82, 320, 17);
  UseFolder->SetCaption("Сохранять в эту папку по умолчанию");
  StepsSaveLabel = Place<TLabel>(this, SavingGroup, 12, 108, 320, 40);
  // The caption is too long for one line of 320 pixels, so the label is 40 high and wraps.
  StepsSaveLabel->SetWordWrap(true);
  StepsSaveLabel->SetCaption("Кнопка «Save» панели Steps может работать как Save или как Save As");
  Button4 = Place<TButton>(this, this, 228, 236, 75, 25);
  Button4->SetCaption("OK");
  // A VCL button copies its ModalResult to the form when clicked, which ends ShowModal; Cancel
  // closes the same way with mrCancel.
  Button4->ModalResult = mrOk;
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  Button2 = Place<TButton>(this, this, 309, 236, 75, 25);
  Button2->SetCaption("Cancel");
  Button2->ModalResult = mrCancel;
}

void TPref::Button4Click(TObject*) {}
