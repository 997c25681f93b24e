#pragma once
// The folder browser dialog (TBrowseFolderDlg), BrowseForDirectory, and
// path routines. Paths take "\" and "/" as separators; "\" alone is the root.
#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

enum TBrowseKind { bfFolders, bfComputers };
enum TDialogPosition { dpDefault, dpScreenCenter };
using THelpContext = int32_t;

// Runs the folder dialog through the modal gate: an existing start folder
// preselected, OK only on an existing folder, "&Help" when HelpContext is
// not 0, centred with dpScreenCenter.
class TBrowseFolderDlg : public TComponent {
 public:
  explicit TBrowseFolderDlg(TComponent* AOwner) : TComponent(AOwner) {}
  // True when a folder was chosen (FolderName receives it). bfComputers
  // has no counterpart here and raises EOleError.
  bool Execute();
  TBrowseKind BrowseKind = bfFolders;
  bool DesktopRoot = true;
  std::string DialogText;
  std::string FolderName;
  THelpContext HelpContext = 0;
  TDialogPosition Position = dpScreenCenter;
  // The item under the cursor while the dialog runs, the chosen one after.
  const std::string& SelectedName() const { return FSelectedName; }
  int32_t ImageIndex() const { return FImageIndex; }
  TNotifyEvent OnInitialized;
  TNotifyEvent OnSelChanged;

 private:
  std::string FSelectedName;
  int32_t FImageIndex = 0;
};

// The folder dialog for FolderName (in: the start, out: the choice).
// Without new-style controls the framework's own folder dialog runs.
bool BrowseForDirectory(std::string& FolderName, const std::string& DialogText, THelpContext HelpContext);
// An existing folder.
bool FolderExists(const std::string& Name);
// Path without its final separator, except for a lone separator and a
// drive root such as "C:\".
std::string StripTrailingBackslash(const std::string& Path);
// The name of Path's last component as the file search reports it (its
// letter case on disk); empty when nothing is found. Short names are the
// long ones here.
std::string LongNameOf(const std::string& Path);
std::string ShortNameOf(const std::string& Path);
// Path rebuilt from its components' names as the file search reports them.
std::string ExpandLongPath(const std::string& Path);
std::string ExpandShortPath(const std::string& Path);
