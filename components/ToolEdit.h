#pragma once
// Edits with a small button at their right edge: TCustomComboEdit (a masked
// edit with an embedded TEditButton and an optional drop-down popup control
// that descendants supply), TFileDirEdit (file or folder names, files
// dropped from the desktop, before and after events around its dialog) and
// TDirectoryEdit (its button runs a folder dialog).
#include <cstdint>
#include <functional>
#include <string>

#include "components/FileUtil.h"
#include "components/VXCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Mask.h"
#include "platform/winapi/ShellAPI.h"

enum TGlyphKind { gkCustom, gkDefault, gkDropDown, gkEllipsis };
enum TDirDialogKind { dkVCL, dkWin32 };
// Which edges of the popup and the edit line up.
enum TPopupAlign { epaRight, epaLeft };

using TExecOpenDialogEvent = std::function<void(TObject* Sender, std::string& Name, bool& Action)>;

class TCustomComboEdit;

// The speed button inside a combo edit. A press that closes the edit's open
// popup swallows the click that follows it.
class TEditButton : public TVxSpeedButton {
 public:
  explicit TEditButton(TComponent* AOwner);
  void Click() override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Paint() override;

 private:
  TCustomComboEdit* Edit() const;
  bool FNoAction = false;
};

class TCustomComboEdit : public TCustomMaskEdit {
 public:
  explicit TCustomComboEdit(TComponent* AOwner);
  ~TCustomComboEdit() override;

  // Runs the button's action as a click on it would.
  void ClickButton() { HandleEditButton(); }
  TEditButton* Button() const { return FButton; }
  TWinControl* ButtonContainer() const { return FBtnControl; }

  TShortCut ClickKey = 0x8028;  // Alt+Down
  // Also a read-only edit runs its button.
  bool AlwaysEnable = false;
  // Given to the dialogs the button runs.
  int32_t HelpContext = 0;
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool DirectInput() const { return FDirectInput; }
  void SetDirectInput(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  int32_t ButtonWidth() const;
  void SetButtonWidth(int32_t Value);
  TBitmap* Glyph() const { return FButton->Glyph(); }
  // Copies Value and makes the kind gkCustom.
  void SetGlyph(TBitmap* Value);
  int32_t NumGlyphs() const { return FButton->NumGlyphs(); }
  void SetNumGlyphs(int32_t Value);
  TGlyphKind GlyphKind() const { return FGlyphKind; }
  void SetGlyphKind(TGlyphKind Value);
  const std::string& ButtonHint() const { return FButton->Hint(); }
  void SetButtonHint(const std::string& Value) { FButton->SetHint(Value); }
  bool PopupVisible() const { return FPopupVisible; }
  TPopupAlign PopupAlign = epaRight;
  // The smaller text height of the system font and the edit's font, plus
  // the borders and 1: the edit is never lower.
  int32_t MinimumEditHeight();

  void WndProc(TMessage& Message) override;
  TNotifyEvent OnButtonClick;

 protected:
  // Unless the edit is read-only (and not AlwaysEnable), DoButtonClick.
  void HandleEditButton();
  virtual void DoButtonClick();
  virtual TBitmap* DefaultGlyphBitmap(bool& Destroy);
  // The popup protocol, for descendants that supply a popup control.
  virtual void OpenPopup(bool DisableEdit);
  virtual void PlacePopup(TPoint Origin);
  virtual void HidePopupWindow();
  virtual bool PopupValueAccepted(std::string& Value);
  virtual void TakePopupValue(const std::string& Value);
  virtual void PushValueToPopup(const std::string& Value);
  virtual void PullValueFromPopup(std::string& Value);
  virtual void PopupValueChanged() {}
  virtual bool GetReadOnly() const { return FReadOnly; }
  void ClosePopup(bool Accept);
  TWinControl* Popup() const { return FPopup; }
  void SetPopup(TWinControl* Value) { FPopup = Value; }
  int32_t DefaultNumGlyphs = 1;

  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void BoundsChanged(bool Sized) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void DoEnter() override;
  void Paint() override;

 private:
  friend class TEditButton;
  void RebuildGlyph();
  void PlaceEditButton();
  void UpdateEditRect();
  void UpdateWindowReadOnly();
  void UpdateTextColor();
  void ShowCaretAtSelection();
  bool PopupOwns(HWND h) const;
  TEditButton* FButton = nullptr;
  TWinControl* FBtnControl = nullptr;
  bool FReadOnly = false;
  bool FDirectInput = true;
  TAlignment FAlignment = taLeftJustify;
  bool FPopupVisible = false;
  bool FFocused = false;
  TGlyphKind FGlyphKind = gkCustom;
  TWinControl* FPopup = nullptr;
  bool FPlacing = false;
  bool FPressFocus = false;
  bool FCaretHidden = false;
};

// A combo edit for file or folder names: it can take files dropped from the
// desktop and wraps its dialog in OnBeforeDialog and OnAfterDialog.
class TFileDirEdit : public TCustomComboEdit {
 public:
  explicit TFileDirEdit(TComponent* AOwner);
  ~TFileDirEdit() override;
  bool AcceptFiles() const { return FAcceptFiles; }
  void SetAcceptFiles(bool Value);
  bool MultipleDirs = false;
  TNotifyEvent OnDropFiles;
  TExecOpenDialogEvent OnBeforeDialog;
  TExecOpenDialogEvent OnAfterDialog;
  // The text with every path component in its long or short form (each
  // item of a ";" list with MultipleDirs).
  virtual void LongPathText(std::string& Value) = 0;
  virtual void ShortPathText(std::string& Value) = 0;
  void WndProc(TMessage& Message) override;

 protected:
  virtual void AddDroppedPath(const std::string& Name) = 0;
  virtual void ClearDroppedPaths() {}
  TBitmap* DefaultGlyphBitmap(bool& Destroy) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  // Switches the system's error boxes off while a dialog runs.
  void DisableSysErrors();
  void EnableSysErrors();
  // The text converted item by item with Convert (";" items with MultipleDirs).
  std::string ConvertedPaths(std::string (*Convert)(const std::string&)) const;

 private:
  void DropFiles(HDROP Drop);
  bool FAcceptFiles = false;
  UINT FErrMode = 0;
};

// Its button runs a folder dialog and puts the chosen folder into the text.
class TDirectoryEdit : public TFileDirEdit {
 public:
  explicit TDirectoryEdit(TComponent* AOwner);
  TSelectDirOpts DialogOptions;
  std::string InitialDir;
  std::string DialogText;
  TDirDialogKind DialogKind = dkVCL;
  void LongPathText(std::string& Value) override;
  void ShortPathText(std::string& Value) override;

 protected:
  void DoButtonClick() override;
  void AddDroppedPath(const std::string& Name) override;
};
