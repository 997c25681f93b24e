/*
 * Checks folders, rebuilds paths from the names stored on disk and lets the user pick a folder.
 * BrowseForDirectory wraps TBrowseFolderDlg, whose Execute passes its settings to a TFolderDialog
 * and relays that dialog's events. Names go through OnDisk before a lookup, so a lone backslash
 * means the root.
 */
#include "components/FileUtil.h"

#include <cctype>
#include <memory>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/ShellAPI.h"

namespace fileutil_cpp {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// "\" (or "/") alone is the root of the file system.
std::string OnDisk(const std::string& Name) { return Name == "\\" ? std::string("/") : Name; }
}  // namespace fileutil_cpp

bool FolderExists(const std::string& Name) {
  if (Name.empty()) return false;
  const int32_t attr = FileGetAttr(fileutil_cpp::OnDisk(Name));
  // A failed lookup gives -1, which has all bits set, faDirectory too, so it must be ruled out
  // before the bit test.
  return attr != -1 && (attr & faDirectory) != 0;
}

std::string StripTrailingBackslash(const std::string& Path) {
  if (Path.size() <= 1 || !fileutil_cpp::IsSeparator(Path.back())) return Path;
  // "C:\" keeps its separator, because "C:" alone means the current folder of that drive.
  // "C:\dir\" becomes "C:\dir".
  if (Path.size() == 3 && Path[1] == ':' && std::isalpha(static_cast<unsigned char>(Path[0]))) return Path;
  return Path.substr(0, Path.size() - 1);
}

std::string LongNameOf(const std::string& Path) {
  TSearchRec f;
  std::string name;
  if (FindFirst(fileutil_cpp::OnDisk(Path), faDirectory | faHidden | faSysFile | faReadOnly | faArchive, f) == 0)
    name = f.Name;
  FindClose(f);
  return name;
}

std::string ShortNameOf(const std::string& Path) { return LongNameOf(Path); }

std::string ExpandLongPath(const std::string& Path) {
  std::string rest = Path, result;
  for (;;) {
    const size_t cut = rest.find_last_of("\\/");
    if (cut == std::string::npos) break;
    // Works from the last part back: "/usr/lib" first yields "/lib", then "/usr/lib". What stands
    // before the first separator, such as a drive, is kept as written.
    result = rest[cut] + LongNameOf(rest) + result;
    rest.erase(cut);
  }
  return rest + result;
}

std::string ExpandShortPath(const std::string& Path) { return ExpandLongPath(Path); }

bool TBrowseFolderDlg::Execute() {
  if (BrowseKind == bfComputers) throw EOleError("The network neighbourhood cannot be browsed");
  // The desktop and the drives both mean the file system here.
  TFolderDialog d(nullptr);
  d.Title = DialogText;
  d.Root = std::string("/");  // a temporary: g++ 12 misreads a literal assigned here as an overlapping copy
  d.Directory = FolderExists(FolderName) ? fileutil_cpp::OnDisk(FolderName) : std::string();
  d.MustExist = true;
  d.Centered = Position == dpScreenCenter;
  d.HelpButton = HelpContext != 0;
  d.OnHelp = [this](TObject*) {
    if (HelpContext != 0) Application->HelpContext(HelpContext);
  };
  d.OnShow = [this](TObject*) {
    if (OnInitialized) OnInitialized(this);
  };
  d.OnSelectionChange = [this](const std::string& Folder) {
    // Follows the selection while the dialog is open, so it may change even if the user cancels;
    // FolderName changes only on acceptance.
    FSelectedName = Folder;
    if (OnSelChanged) OnSelChanged(this);
  };
  if (!d.Execute()) return false;
  FolderName = StripTrailingBackslash(d.Directory);
  FSelectedName = FolderName;
  FImageIndex = 0;
  return true;
}

bool BrowseForDirectory(std::string& FolderName, const std::string& DialogText, THelpContext HelpContext) {
  if (!NewStyleControls) return SelectDirectory(DialogText, std::string(), FolderName);
  CreateApplication();
  std::unique_ptr<TBrowseFolderDlg> dlg = std::make_unique<TBrowseFolderDlg>(nullptr);
  dlg->DialogText = DialogText;
  dlg->FolderName = FolderName;
  dlg->HelpContext = HelpContext;
  const bool ok = dlg->Execute();
  // The caller's folder is left alone on cancel.
  if (ok) FolderName = dlg->FolderName;
  return ok;
}
