// The shell stand-in: every call is recorded; missing files are refused
// before anything is started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/vcl/Dialogs.h"
#include "platform/winapi/ShellAPI.h"

namespace stock_shell_test {

// Runs ShellExecute and BrowseForFolder with test lambdas as launcher and chooser. A file has to
// exist before the launcher is called, while a link goes to it without that check; the log gains
// an entry either way. Log, launcher and chooser last beyond a single call, so the tests set them
// up first and replace them at the end.
TEST(StockShell, OpensExistingFilesAndLinksAndRecordsEveryCall) {
  ClearShellLog();
  std::vector<std::string> launched;
  SetShellLauncher([&](const std::string& t) {
    launched.push_back(t);
    return true;
  });
  auto dir = std::filesystem::temp_directory_path() / ("velmora-shell-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Help.chm") << "x";

  // By the Windows convention a result above 32 means success; smaller values are error codes.
  auto ok = [](HINSTANCE h) { return reinterpret_cast<intptr_t>(h) > 32; };
  EXPECT_TRUE(ok(ShellExecute(nullptr, "open", "Help.chm", "", dir.string(), 3)));
  EXPECT_TRUE(ok(ShellExecute(nullptr, "open", "mailto:support@example.org", "", "", 5)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecute(nullptr, "open", "Missing.chm", "", dir.string(), 3)), SE_ERR_FNF);
  // A drive letter is a path, not a link scheme.
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecute(nullptr, "open", "C:\\nowhere\\x.txt", "", "", 1)), SE_ERR_FNF);

  ASSERT_EQ(ShellExecuteLog().size(), 4u);
  EXPECT_EQ(ShellExecuteLog()[0].File, "Help.chm");
  EXPECT_EQ(ShellExecuteLog()[0].ShowCmd, 3);
  EXPECT_TRUE(ShellExecuteLog()[0].Launched);
  EXPECT_FALSE(ShellExecuteLog()[2].Launched);
  // The launcher is given the name joined to its directory, while the log keeps it as passed. The
  // two refused files did not get this far.
  EXPECT_EQ(launched, (std::vector<std::string>{(dir / "Help.chm").string(), "mailto:support@example.org"}));

  // A launcher that declines gives a different error from a missing file.
  SetShellLauncher([](const std::string&) { return false; });
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecute(nullptr, "open", "http://example.org", "", "", 1)), SE_ERR_NOASSOC);
  SetShellLauncher(nullptr);
  ClearShellLog();
  std::filesystem::remove_all(dir);
}

TEST(StockShell, FolderBrowsingAsksTheInstalledChooser) {
  std::string folder = "/start";
  SetBrowseFolderHandler(nullptr);
  EXPECT_FALSE(BrowseForFolder(nullptr, "Pick", folder)) << "no chooser: nothing chosen";
  // f brings the start folder in and takes the choice out.
  SetBrowseFolderHandler([](const std::string& title, std::string& f) {
    EXPECT_EQ(title, "Pick");
    EXPECT_EQ(f, "/start");
    f = "/chosen";
    return true;
  });
  EXPECT_TRUE(BrowseForFolder(nullptr, "Pick", folder));
  EXPECT_EQ(folder, "/chosen");
  InstallShellFolderBrowser();
}

}  // namespace stock_shell_test
