// Common dialogs and message dialogs through the modal gate.
#include "platform/vcl/Dialogs.h"

#include <filesystem>

#include "platform/vcl/Printers.h"
#include "platform/winapi/ShellAPI.h"

namespace DialogsImpl {

// Backslashes become slashes so that Windows-style names work here. The error code overload makes
// a failed lookup count as false instead of throwing.
bool FileExists(const std::string& name) {
  std::string p = name;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// Works like FileExists, but an empty name is refused before the file system is asked.
bool DirExists(const std::string& name) {
  std::string p = name;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::error_code ec;
  return !p.empty() && std::filesystem::is_directory(p, ec);
}

// The most a dialog asks again after refusing an answer (a guard against an
// answer that never changes).
constexpr int kMaxRetries = 100;

}  // namespace DialogsImpl

bool TCommonDialog::AskGate() {
  // The application must exist before its gate can be called.
  CreateApplication();
  TModalRequest r;
  r.Kind = mkDialog;
  r.Dialog = this;
  // Any nonzero answer counts as OK here, unlike InputQuery, which wants exactly mrOk.
  return Application->ModalRequest(r) != 0;
}

// OnShow and OnClose run once each, however often Accept sends the user back; OnClose also runs
// after a cancel.
bool TCommonDialog::Execute() {
  if (OnShow) OnShow(this);
  bool ok = false;
  for (int i = 0; i < DialogsImpl::kMaxRetries; ++i) {
    ok = AskGate();
    if (!ok || Accept()) break;
    // A refused answer must not count as OK when the retries run out, so the result is reset
    // before the next round.
    ok = false;
  }
  if (OnClose) OnClose(this);
  return ok;
}

// ---------------------------------------------------------------------------

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFiles(std::make_unique<TStringList>()) {}

TOpenDialog::~TOpenDialog() = default;

// Splits at each bar and pairs the parts up. "A|*.a|B" gives (A, *.a) and (B, ""), since a last
// description without a mask gets an empty one.
std::vector<std::pair<std::string, std::string>> TOpenDialog::FilterPairs() const {
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop goes one step past the end so that the text after the last bar becomes a part too.
  for (size_t i = 0; i <= Filter.size(); ++i)
    if (i == Filter.size() || Filter[i] == '|') {
      parts.push_back(Filter.substr(start, i - start));
      start = i + 1;
    }
  std::vector<std::pair<std::string, std::string>> r;
  // Splitting an empty filter yields one empty part, which would otherwise become an empty pair.
  if (Filter.empty()) return r;
  for (size_t i = 0; i < parts.size(); i += 2) r.emplace_back(parts[i], i + 1 < parts.size() ? parts[i + 1] : "");
  return r;
}

void TOpenDialog::ChangeFilterByUser(int32_t Index) {
  // Picking the current filter again raises no event.
  if (Index == FilterIndex) return;
  FilterIndex = Index;
  if (OnTypeChange) OnTypeChange(this);
}

// Without ofAllowMultiSelect only the first name is kept. An empty list clears both Files and
// FileName.
void TOpenDialog::ChooseFiles(const std::vector<std::string>& Names) {
  FFiles->Clear();
  for (const std::string& n : Names) {
    FFiles->Add(n);
    if (!Options.Contains(ofAllowMultiSelect)) break;
  }
  FileName = Names.empty() ? std::string() : Names.front();
}

std::string TOpenDialog::WithDefaultExt(const std::string& Name) const {
  if (DefaultExt.empty() || Name.empty()) return Name;
  size_t slash = Name.find_last_of("/\\");
  size_t dot = Name.rfind('.');
  // A dot counts only after the last separator: with DefaultExt "txt", "a.b/c" becomes
  // "a.b/c.txt", while "a/b.c" stays.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return Name;
  // DefaultExt may be given with or without its dot; both forms add just one.
  std::string ext = DefaultExt[0] == '.' ? DefaultExt.substr(1) : DefaultExt;
  return Name + "." + ext;
}

bool TOpenDialog::Accept() {
  FileName = WithDefaultExt(FileName);
  // An answer may have set only FileName, or the extension may just have been added, so Files is
  // rebuilt from FileName when they differ. A selection of several files is kept as it is.
  if (FFiles->Count() == 0 || FFiles->Get(0) != FileName) {
    if (!(Options.Contains(ofAllowMultiSelect) && FFiles->Count() > 1)) {
      FFiles->Clear();
      if (!FileName.empty()) FFiles->Add(FileName);
    }
  }
  // The first missing file ends the check. Returning false makes Execute ask again.
  if (Options.Contains(ofFileMustExist)) {
    for (int32_t i = 0; i < FFiles->Count(); ++i) {
      if (!DialogsImpl::FileExists(FFiles->Get(i))) {
        Application->MessageBox(FFiles->Get(i) + "\nFile not found.\nCheck the file name and try again.",
                                Title.empty() ? "Open" : Title, MB_OK | MB_ICONWARNING);
        return false;
      }
    }
  }
  if (Options.Contains(ofPathMustExist)) {
    std::filesystem::path parent = std::filesystem::path(FileName).parent_path();
    // A bare file name has no parent path and passes.
    if (!parent.empty() && !DialogsImpl::DirExists(parent.string())) {
      Application->MessageBox(FileName + "\nPath does not exist.\nCheck the path and try again.",
                              Title.empty() ? "Open" : Title, MB_OK | MB_ICONWARNING);
      return false;
    }
  }
  // The program's own handler comes last, so it sees only answers that passed the checks above,
  // and can still refuse them.
  bool can = true;
  if (OnCanClose) OnCanClose(this, can);
  return can;
}

// This takes the place of the open dialog's check and does not call it. Files is rebuilt to hold
// the one name, or nothing when FileName is empty.
bool TSaveDialog::Accept() {
  FileName = WithDefaultExt(FileName);
  Files()->Clear();
  if (!FileName.empty()) Files()->Add(FileName);
  // The extension is already added here, so the question is about the final name: "report" with
  // DefaultExt "txt" asks about "report.txt". A No leads back to the dialog, and OnCanClose is
  // then not run.
  if (Options.Contains(ofOverwritePrompt) && DialogsImpl::FileExists(FileName) &&
      !AskReplaceFile(FileName, Title.empty() ? "Save As" : Title))
    return false;
  bool can = true;
  if (OnCanClose) OnCanClose(this, can);
  return can;
}

bool AskReplaceFile(const std::string& FileName, const std::string& Caption) {
  // The question shows just the last part of the path.
  const std::string shown = std::filesystem::path(FileName).filename().string();
  return Application->MessageBox(shown + " already exists.\nDo you want to replace it?", Caption,
                                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner), FCustomColors(std::make_unique<TStringList>()) {}
TColorDialog::~TColorDialog() = default;

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFont(std::make_unique<TFont>()) {}
TFontDialog::~TFontDialog() = default;

bool TPrintDialog::Execute() {
  // A count below 1, as in a fresh dialog, means that the printer's current number is the start
  // value.
  if (Copies < 1) Copies = Printer()->Copies();
  bool ok = TCommonDialog::Execute();
  if (ok) {
    // The printer is changed only after OK, so a cancel leaves its settings alone.
    Printer()->SetCopies(Copies);
    if (PrintRange == prPageNums && MaxPage > 0) {
      // FromPage is limited first because it is the lower bound for ToPage. With MinPage 0 and
      // MaxPage 10, pages 0 to 20 become 1 to 10, and 5 to 3 becomes 5 to 5.
      FromPage = std::clamp(FromPage, std::max(MinPage, 1), MaxPage);
      ToPage = std::clamp(ToPage, FromPage, MaxPage);
    }
  }
  return ok;
}

// An empty folder is refused even without MustExist.
bool TFolderDialog::CanAccept(const std::string& Folder) const {
  return !Folder.empty() && (!MustExist || DialogsImpl::DirExists(Folder));
}

bool TFolderDialog::Accept() {
  // Without MustExist every answer passes, an empty one included.
  if (!MustExist || DialogsImpl::DirExists(Directory)) return true;
  Application->MessageBox(Directory + "\nThe folder does not exist.", Title.empty() ? "Browse for Folder" : Title,
                          MB_OK | MB_ICONWARNING);
  return false;
}

bool SelectDirectory(const std::string& Caption, const std::string& Root, std::string& Directory) {
  TFolderDialog d(nullptr);
  d.Title = Caption;
  d.Root = Root;
  d.Directory = Directory;
  if (!d.Execute()) return false;
  // The caller's Directory is written only after OK, so a cancel leaves its start value in place.
  Directory = d.Directory;
  return true;
}

bool SelectDirectory(std::string& Directory, TSelectDirOpts Options, int32_t HelpCtx) {
  TFolderDialog d(nullptr);
  d.Title = "Select Directory";
  d.Directory = Directory;
  // A folder that is not there yet must get past Accept, or the creation step below would never
  // see it.
  d.MustExist = !Options.Contains(sdAllowCreate);
  d.HelpButton = HelpCtx != 0;
  // The handler holds its own copy of the topic number.
  d.OnHelp = [HelpCtx](TObject*) { Application->HelpContext(HelpCtx); };
  if (!d.Execute()) return false;
  // Without sdAllowCreate the dialog has already insisted on an existing folder, so this step
  // finds nothing to make.
  if (Options.Contains(sdPerformCreate) && !d.Directory.empty() && !DialogsImpl::DirExists(d.Directory)) {
    if (Options.Contains(sdPrompt) &&
        MessageDlg("The " + d.Directory + " directory does not exist. Create it?", mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}, 0) != mrYes)
      return false;
    // A failed creation throws, so true is never returned for a folder that could not be made.
    if (!ForceDirectories(d.Directory)) throw EInOutError("Unable to create directory " + d.Directory);
  }
  Directory = d.Directory;
  return true;
}

void InstallShellFolderBrowser() {
  // The shell's Folder is both the start and the result, and no root folder is passed on.
  SetBrowseFolderHandler([](const std::string& Title, std::string& Folder) {
    return SelectDirectory(Title, std::string(), Folder);
  });
}

// ---------------------------------------------------------------------------
// Message dialogs

TModalResult ButtonModalResult(TMsgDlgBtn Button) {
  switch (Button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    // Help gives no answer, so it has no result of its own; RunMessageDialog skips it when it
    // matches answers.
    case mbHelp: return mrNone;
  }
  return mrNone;
}

std::string ButtonCaption(TMsgDlgBtn Button) {
  // The table is indexed by the button's enum value, so its order must follow TMsgDlgBtn exactly.
  // An ampersand marks the access key.
  static const char* const names[] = {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All",
                                      "N&o to All", "Yes to &All", "&Help"};
  return names[Button];
}

std::string MsgDlgCaption(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirmation";
    case mtCustom: break;
  }
  // mtCustom has no word of its own and takes the title from the application, which must exist
  // first.
  CreateApplication();
  return Application->Title;
}

std::vector<TMsgDlgBtn> TMessageDialog::ButtonList() const {
  std::vector<TMsgDlgBtn> r;
  // Walks the enum from first to last value, so the order shown does not depend on how the set was
  // built. A new button must lie between mbYes and mbHelp to be found.
  for (int b = mbYes; b <= mbHelp; ++b)
    if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) r.push_back(static_cast<TMsgDlgBtn>(b));
  return r;
}

// The order of the tests is the rule: a set with both No and OK but no Cancel answers mrNo.
TModalResult TMessageDialog::CancelResult() const {
  if (Buttons.Contains(mbCancel)) return mrCancel;
  if (Buttons.Contains(mbNo)) return mrNo;
  if (Buttons.Contains(mbOK)) return mrOk;
  return mrCancel;
}

namespace DialogsImpl {

uint32_t NearestFlags(const TMessageDialog& d) {
  // Help is left out of the comparison, so a set with mbHelp still finds its match.
  const TMsgDlgButtons b = d.Buttons - TMsgDlgButtons{mbHelp};
  // A set with no MB_ counterpart, such as mbYesAllNoAllCancel, stays at MB_OK; the gate can read
  // the true buttons from the request's Dialog.
  uint32_t f = MB_OK;
  if (b == TMsgDlgButtons{mbOK, mbCancel})
    f = MB_OKCANCEL;
  else if (b == TMsgDlgButtons{mbAbort, mbRetry, mbIgnore})
    f = MB_ABORTRETRYIGNORE;
  else if (b == TMsgDlgButtons{mbYes, mbNo, mbCancel})
    f = MB_YESNOCANCEL;
  else if (b == TMsgDlgButtons{mbYes, mbNo})
    f = MB_YESNO;
  else if (b == TMsgDlgButtons{mbRetry, mbCancel})
    f = MB_RETRYCANCEL;
  switch (d.DlgType) {
    case mtWarning: f |= MB_ICONWARNING; break;
    case mtError: f |= MB_ICONERROR; break;
    case mtInformation: f |= MB_ICONINFORMATION; break;
    case mtConfirmation: f |= MB_ICONQUESTION; break;
    case mtCustom: break;
  }
  auto list = d.ButtonList();
  // The flags can name one of the first three buttons. For Yes, No, Cancel with mbCancel as
  // default, index 2 gives MB_DEFBUTTON3.
  for (size_t i = 0; i < list.size() && i < 3; ++i)
    if (list[i] == d.DefaultButton) f |= i == 1 ? MB_DEFBUTTON2 : i == 2 ? MB_DEFBUTTON3 : MB_DEFBUTTON1;
  return f;
}

int32_t RunMessageDialog(TMessageDialog& d) {
  CreateApplication();
  TModalRequest r;
  r.Kind = mkMessageBox;
  r.Text = d.Message;
  r.Caption = d.Caption;
  r.Flags = NearestFlags(d);
  // The request points at the caller's dialog object, which must live until ModalRequest returns.
  r.Dialog = &d;
  int32_t answer = Application->ModalRequest(r);
  // An answer counts only if a button of the set gives it. With just mbOK, an answer of 0 matches
  // nothing and becomes mrOk through CancelResult.
  for (TMsgDlgBtn b : d.ButtonList())
    if (b != mbHelp && ButtonModalResult(b) == answer) return answer;
  return d.CancelResult();
}

TMsgDlgBtn FirstDefault(TMsgDlgButtons Buttons) {
  // The framework's choice: OK, else Yes, else the first button.
  if (Buttons.Contains(mbOK)) return mbOK;
  if (Buttons.Contains(mbYes)) return mbYes;
  for (int b = mbYes; b <= mbHelp; ++b)
    if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) return static_cast<TMsgDlgBtn>(b);
  // Reached only for an empty set.
  return mbOK;
}

}  // namespace DialogsImpl

int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                   TMsgDlgBtn DefaultButton) {
  (void)HelpCtx;
  TMessageDialog d(nullptr);
  d.Message = Msg;
  d.Caption = MsgDlgCaption(DlgType);
  d.DlgType = DlgType;
  d.Buttons = Buttons;
  d.DefaultButton = DefaultButton;
  return DialogsImpl::RunMessageDialog(d);
}

int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx) {
  // Without a default from the caller, FirstDefault picks one from the set.
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx, DialogsImpl::FirstDefault(Buttons));
}

int32_t MessageDlgPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx, int32_t,
                      int32_t) {
  return MessageDlg(Msg, DlgType, Buttons, HelpCtx);
}

void ShowMessage(const std::string& Msg) {
  TMessageDialog d(nullptr);
  // The application's title is read below, so the application has to exist by then.
  CreateApplication();
  d.Message = Msg;
  d.Caption = Application->Title;
  d.DlgType = mtCustom;
  d.Buttons = TMsgDlgButtons{mbOK};
  d.DefaultButton = mbOK;
  DialogsImpl::RunMessageDialog(d);
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  CreateApplication();
  TInputQueryDialog d(nullptr);
  d.Caption = Caption;
  d.Prompt = Prompt;
  d.Value = Value;
  TModalRequest r;
  r.Kind = mkDialog;
  r.Dialog = &d;
  r.Text = Prompt;
  r.Caption = Caption;
  // Anything but mrOk is a cancel and leaves the caller's Value untouched.
  if (Application->ModalRequest(r) != mrOk) return false;
  Value = d.Value;
  return true;
}

std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default) {
  std::string v = Default;
  // The result can be ignored: after a cancel v still holds Default.
  InputQuery(Caption, Prompt, v);
  return v;
}
