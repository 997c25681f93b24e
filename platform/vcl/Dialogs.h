#pragma once
// Common dialogs and message dialogs. Every one of them asks the
// application's modal gate: on screen the backend shows the real dialog;
// tests install an answer that fills the dialog's properties in and returns
// nonzero for OK. Message dialogs return the chosen button's modal result.
#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

// ---------------------------------------------------------------------------
// Common dialogs

class TCommonDialog : public TComponent {
 public:
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  // Shows the dialog through the modal gate: OnShow, the user's answer,
  // OnClose. True when the user accepted it.
  virtual bool Execute();
  int32_t HelpContext = 0;
  bool Ctl3D = true;
  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 protected:
  // Asks the gate once; true for OK.
  bool AskGate();
  // Checks an accepted answer; false sends the user back to the dialog.
  virtual bool Accept() { return true; }
};

enum TOpenOption {
  ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
  ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
  ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,
  ofEnableSizing, ofDontAddToRecent, ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TCommonDialog {
 public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;
  std::string FileName;
  // The chosen files (one for a single selection).
  TStrings* Files() const { return FFiles.get(); }
  // "Description|*.a;*.b|Other|*.c"
  std::string Filter;
  // 1-based index of the chosen filter.
  int32_t FilterIndex = 1;
  std::string DefaultExt;
  std::string InitialDir;
  std::string Title;
  TOpenOptions Options{ofHideReadOnly, ofEnableSizing};
  // Filter pairs: (description, mask).
  std::vector<std::pair<std::string, std::string>> FilterPairs() const;
  // The user picks another filter in the dialog: FilterIndex follows, then
  // OnTypeChange runs.
  void ChangeFilterByUser(int32_t Index);
  // The user's answer: several files (with ofAllowMultiSelect) set Files and
  // FileName (the first).
  void ChooseFiles(const std::vector<std::string>& Names);
  TNotifyEvent OnTypeChange;
  TCloseQueryEvent OnCanClose;
  TNotifyEvent OnFolderChange;
  TNotifyEvent OnSelectionChange;

 protected:
  bool Accept() override;
  // The file name with DefaultExt added when it has no extension.
  std::string WithDefaultExt(const std::string& Name) const;

 private:
  std::unique_ptr<TStringList> FFiles;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}

 protected:
  bool Accept() override;
};

// Asks whether FileName, a file that exists, may be replaced, in the one
// wording every save and print uses: "<name> already exists. Do you want
// to replace it?", titled Caption, with No as the default answer. True for
// Yes.
bool AskReplaceFile(const std::string& FileName, const std::string& Caption);

enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
using TColorDialogOptions = TSet<TColorDialogOption>;

class TColorDialog : public TCommonDialog {
 public:
  explicit TColorDialog(TComponent* AOwner);
  ~TColorDialog() override;
  TColor Color = clBlack;
  // "ColorA=808022" ... "ColorP=..." (hex BGR), as the dialog keeps them.
  TStrings* CustomColors() const { return FCustomColors.get(); }
  TColorDialogOptions Options;

 private:
  std::unique_ptr<TStringList> FCustomColors;
};

enum TFontDialogOption { fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel,
                         fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp,
                         fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton };
using TFontDialogOptions = TSet<TFontDialogOption>;

class TFontDialog : public TCommonDialog {
 public:
  explicit TFontDialog(TComponent* AOwner);
  ~TFontDialog() override;
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  TFontDialogOptions Options{fdEffects};
  int32_t MinFontSize = 0;
  int32_t MaxFontSize = 0;
  TNotifyEvent OnApply;

 private:
  std::unique_ptr<TFont> FFont;
};

enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TSet<TPrintDialogOption>;

// On OK the copies go to the printer object.
class TPrintDialog : public TCommonDialog {
 public:
  explicit TPrintDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}
  bool Execute() override;
  bool Collate = false;
  int32_t Copies = 0;
  int32_t FromPage = 0;
  int32_t ToPage = 0;
  int32_t MinPage = 0;
  int32_t MaxPage = 0;
  TPrintDialogOptions Options;
  bool PrintToFile = false;
  TPrintRange PrintRange = prAllPages;
};

// The answer changes the printer object's settings directly.
class TPrinterSetupDialog : public TCommonDialog {
 public:
  explicit TPrinterSetupDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}
};

// Chooses a folder.
class TFolderDialog : public TCommonDialog {
 public:
  explicit TFolderDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}
  std::string Title;
  std::string Root;
  std::string Directory;
  // Only existing folders are accepted.
  bool MustExist = true;
  // A "&Help" button that runs OnHelp (the folder browser's help topic).
  bool HelpButton = false;
  TNotifyEvent OnHelp;
  // Shown in the middle of the screen.
  bool Centered = false;
  // Whether OK may be pressed with Folder selected: an existing folder
  // (any folder without MustExist).
  bool CanAccept(const std::string& Folder) const;
  // Told of every selection the user makes in the dialog.
  std::function<void(const std::string& Folder)> OnSelectionChange;

 protected:
  bool Accept() override;
};

// The folder dialog with Caption as its title; Directory is the start and
// receives the choice. True when a folder was chosen.
bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory);
// The framework's own folder chooser. Directory is the start and receives
// the choice. A folder that does not exist may be chosen with sdAllowCreate
// and is then made with sdPerformCreate (after a Yes to the question with
// sdPrompt); "&Help" shows the topic HelpCtx when it is not 0.
enum TSelectDirOpt { sdAllowCreate, sdPerformCreate, sdPrompt };
using TSelectDirOpts = TSet<TSelectDirOpt>;
bool SelectDirectory(std::string& Directory, TSelectDirOpts Options, int32_t HelpCtx);
// Makes the shell's folder browsing (BrowseForFolder) ask the folder dialog
// through the modal gate. The program calls it once at start-up; until then
// the shell's browsing answers that nothing was chosen.
void InstallShellFolderBrowser();

// ---------------------------------------------------------------------------
// Message dialogs

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;
inline const TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline const TMsgDlgButtons mbYesAllNoAllCancel{mbYes, mbYesToAll, mbNo, mbNoToAll, mbCancel};
inline const TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline const TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline const TMsgDlgButtons mbAbortIgnore{mbAbort, mbIgnore};

// What a message dialog shows; the gate's request carries it as its Dialog
// (kind mkMessageBox, with the text, the caption and the nearest MB_ flags).
class TMessageDialog : public TComponent {
 public:
  explicit TMessageDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Message;
  std::string Caption;
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons Buttons;
  // The button Enter chooses; Esc chooses Cancel, else No, else OK (or
  // mrCancel when none of them is there).
  TMsgDlgBtn DefaultButton = mbOK;
  TModalResult CancelResult() const;
  // Buttons in the order they are shown, with their captions.
  std::vector<TMsgDlgBtn> ButtonList() const;
};

TModalResult ButtonModalResult(TMsgDlgBtn Button);
std::string ButtonCaption(TMsgDlgBtn Button);

// "Warning", "Error", "Information", "Confirmation" (the application's
// title for mtCustom).
std::string MsgDlgCaption(TMsgDlgType DlgType);
// Shows the message and returns the chosen button's modal result. An
// answer that is no button of the set counts as the cancel answer.
int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx);
int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                   TMsgDlgBtn DefaultButton);
int32_t MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                      int32_t X, int32_t Y);
// The application's title as caption, an OK button.
void ShowMessage(const std::string& Msg);
// Caption, Prompt; Value holds the start text and receives the answer. The
// gate gets a TInputQueryDialog; its answer sets Value there.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default);

class TInputQueryDialog : public TComponent {
 public:
  explicit TInputQueryDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Caption;
  std::string Prompt;
  std::string Value;
};
