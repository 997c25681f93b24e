// Path routines and the folder browser dialog answered through the modal gate.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/FileUtil.h"
#include "components/StrUtils.h"
#include "platform/vcl/Dialogs.h"
#include "platform/winapi/ShellAPI.h"
#include "tests/support/HeadlessHarness.h"

namespace fileutil_test {

TEST(PathRoutines, StripTrailingBackslash) {
  // A separator stays when it is the whole path or follows a drive letter and colon. A digit is no
  // drive letter, so "1:\" loses its backslash.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Temp\\", "C:\\Temp"}, {"C:\\", "C:\\"}, {"z:\\", "z:\\"}, {"\\", "\\"}, {"/", "/"},
      {"/tmp/", "/tmp"},          {"/tmp", "/tmp"}, {"", ""},       {"1:\\", "1:"}};
  for (auto [in, out] : cases) EXPECT_EQ(StripTrailingBackslash(in), out) << in;
}

TEST(PathRoutines, ExtractDelimitedItemWalksAList) {
  const std::string s = "one;;three";
  // Positions count from 1, and each call leaves pos just past the delimiter it stopped at. "one"
  // ends at the delimiter in position 4, so pos becomes 5; the delimiter there gives an empty item
  // and pos 6; the last item leaves pos at length + 1, which is 11.
  int32_t pos = 1;
  EXPECT_EQ(ExtractDelimitedItem(s, pos, ";"), "one");
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ExtractDelimitedItem(s, pos, ";"), "");
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(ExtractDelimitedItem(s, pos, ";"), "three");
  EXPECT_EQ(pos, 11);
  // Each character of the delimiter string separates on its own.
  pos = 1;
  EXPECT_EQ(ExtractDelimitedItem("a,b;c", pos, ",;"), "a");
  EXPECT_EQ(ExtractDelimitedItem("a,b;c", pos, ",;"), "b");
}

// Builds a small real folder tree for each test, since the routines look up names on disk. The
// process id in the root's name keeps parallel runs from deleting each other's files.
class FolderTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Root = std::filesystem::temp_directory_path() / ("velmora_fileutil_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Root / "Mixed Case" / "Inner");
    std::ofstream(Root / "file.txt") << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(Root);
    HeadlessTest::TearDown();
  }
  std::string P(const std::string& rel) { return (Root / rel).string(); }
  std::filesystem::path Root;
};

TEST_F(FolderTest, ExpandLongPathTakesTheNamesOnDisk) {
  EXPECT_EQ(ExpandLongPath(P("Mixed Case/INNER")), P("Mixed Case/Inner"));
  EXPECT_EQ(ExpandLongPath(P("mixed case")), P("Mixed Case"));
  EXPECT_EQ(ExpandLongPath(P("Mixed Case/gone")), P("Mixed Case/"));  // nothing found: the name is dropped
  // A backslash also separates names, and it is kept as written.
  EXPECT_EQ(ExpandLongPath(P("Mixed Case\\Inner")), P("Mixed Case") + "\\Inner");
  EXPECT_EQ(ExpandShortPath(P("FILE.TXT")), P("file.txt"));
  // A missing name gives an empty string here, while ExpandLongPath still returns the parent part.
  EXPECT_EQ(LongNameOf(P("nothing")), "");
  EXPECT_TRUE(FolderExists(P("Mixed Case")));
  EXPECT_FALSE(FolderExists(P("file.txt")));
  EXPECT_TRUE(FolderExists("\\"));
}

TEST_F(FolderTest, ExecutePreselectsChecksAndChooses) {
  TBrowseFolderDlg dlg(nullptr);
  dlg.FolderName = P("Mixed Case");
  dlg.DialogText = "Pick";
  int inits = 0, changes = 0;
  dlg.OnInitialized = [&](TObject*) { ++inits; };
  dlg.OnSelChanged = [&](TObject*) { ++changes; };
  // The answer has to be queued before Execute, which runs it in place of a user. Returning 1
  // accepts the dialog and 0 cancels it.
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_NE(d, nullptr);
    // EXPECT_NE does not stop the lambda, and an ASSERT cannot be used where a value is returned,
    // so null needs its own exit.
    if (!d) return 0;
    EXPECT_EQ(d->Directory, P("Mixed Case"));
    EXPECT_EQ(d->Title, "Pick");
    EXPECT_TRUE(d->Centered);
    EXPECT_FALSE(d->HelpButton);
    EXPECT_FALSE(d->CanAccept(P("file.txt")));
    EXPECT_FALSE(d->CanAccept(P("missing")));
    EXPECT_TRUE(d->CanAccept(P("Mixed Case/Inner")));
    d->OnSelectionChange(P("Mixed Case/Inner"));
    // The trailing slash must be gone from FolderName after Execute.
    d->Directory = P("Mixed Case/Inner") + "/";
    return 1;
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FolderName, P("Mixed Case/Inner"));
  EXPECT_EQ(dlg.SelectedName(), P("Mixed Case/Inner"));
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(changes, 1);

  // Cancel keeps the folder; a start folder that does not exist is not preselected.
  dlg.FolderName = P("missing");
  // A nonzero context brings up the help button, absent in the first run, and reaches the
  // application's handler as its data.
  dlg.HelpContext = 12;
  int helped = 0;
  Application->OnHelp = [&](uint16_t, intptr_t data) {
    helped = int(data);
    return true;
  };
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_EQ(d->Directory, "");
    EXPECT_TRUE(d->HelpButton);
    d->OnHelp(d);
    // Set before cancelling, to show that a cancelled choice is not copied into FolderName.
    d->Directory = P("Mixed Case");
    return 0;
  });
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FolderName, P("missing"));
  EXPECT_EQ(helped, 12);

  dlg.BrowseKind = bfComputers;
  EXPECT_THROW(dlg.Execute(), EOleError);
}

TEST_F(FolderTest, BrowseForDirectoryAndWithoutNewStyleControls) {
  std::string folder = P("Mixed Case");
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_TRUE(d->Centered);
    d->Directory = P("Mixed Case/Inner");
    return 1;
  });
  EXPECT_TRUE(BrowseForDirectory(folder, "", 0));
  EXPECT_EQ(folder, P("Mixed Case/Inner"));
  // This flag is global, so it is put back below for later tests. A failed EXPECT does not return
  // early, so the restoring line is still reached.
  NewStyleControls = false;
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_FALSE(d->Centered);  // the framework's own dialog
    return 0;
  });
  EXPECT_FALSE(BrowseForDirectory(folder, "", 0));
  NewStyleControls = true;
  EXPECT_EQ(folder, P("Mixed Case/Inner"));
}

}  // namespace fileutil_test
