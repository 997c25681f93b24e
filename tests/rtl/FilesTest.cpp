// File names, folders and searches.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/rtl/SysUtils.h"

namespace files_test {
// A fresh folder under the temporary folder, removed afterwards.
class FilesFixture : public ::testing::Test {
 protected:
  // Ends in a slash, so tests append relative names to it directly.
  std::string dir;
  void SetUp() override {
    // The call creates a file to reserve a unique name. That file is deleted and its name, with a
    // suffix, becomes the folder.
    std::string f = GetTempFileName();
    DeleteFile(f);
    dir = f + "_d/";
    // If this fails, GoogleTest skips the test body but still calls TearDown.
    ASSERT_TRUE(ForceDirectories(dir));
  }
  // Relies on a Unix shell and rm. The single quotes keep a path with spaces as one argument.
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  // The default content makes a file of one byte, which the size check in the search test depends
  // on. The parent folder must exist already, as a stream does not create folders.
  void Touch(const std::string& rel, const std::string& content = "x") {
    // The temporary stream is destroyed at the end of the statement, so the content is written and
    // the file closed before the caller goes on.
    std::ofstream(ToNativePath(dir + rel)) << content;
  }
  // Returns a set so that the order in which the file system lists entries does not matter, and
  // marks folders with a trailing slash to tell them from files.
  std::set<std::string> Find(const std::string& pattern, int32_t attr) {
    std::set<std::string> names;
    TSearchRec sr;
    // Zero means a match, and sr then already holds the first entry. That is why the loop uses the
    // record before asking for the next.
    if (FindFirst(pattern, attr, sr) == 0) {
      do names.insert(sr.Name + ((sr.Attr & faDirectory) ? "/" : ""));
      while (FindNext(sr) == 0);
    }
    FindClose(sr);
    return names;
  }
};
}  // namespace files_test

using files_test::FilesFixture;

TEST(FileNames, SplittingAndChanging) {
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    const char* file;
    const char* ext;
  };
  // The path keeps its final separator and the folder drops it, except where it is the root:
  // "C:\\" and "/" stay whole. A dot in a folder name, as in "dir.d/noext", does not begin an
  // extension.
  const Case cases[] = {
      {"/home/u/pic.JPG", "/home/u/", "/home/u", "pic.JPG", ".JPG"},
      {"Frames\\Wood\\oak.bmp", "Frames\\Wood\\", "Frames\\Wood", "oak.bmp", ".bmp"},
      {"C:\\pic.tar.gz", "C:\\", "C:\\", "pic.tar.gz", ".gz"},
      {"C:pic", "C:", "C:", "pic", ""},
      {"dir.d/noext", "dir.d/", "dir.d", "noext", ""},
      {"/", "/", "/", "", ""},
      {"name.", "", "", "name.", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractFilePath(c.name), c.path);
    EXPECT_EQ(ExtractFileDir(c.name), c.dir);
    EXPECT_EQ(ExtractFileName(c.name), c.file);
    EXPECT_EQ(ExtractFileExt(c.name), c.ext);
  }
  EXPECT_EQ(ExtractFileDrive("C:\\x"), "C:");
  // For a network path, server and share together count as the drive.
  EXPECT_EQ(ExtractFileDrive("\\\\server\\share\\x"), "\\\\server\\share");
  EXPECT_EQ(ExtractFileDrive("/x"), "");
  EXPECT_EQ(ChangeFileExt("a/b.c/pic.jpg", ".png"), "a/b.c/pic.png");
  EXPECT_EQ(ChangeFileExt("a/b.c/pic", ".png"), "a/b.c/pic.png");
  EXPECT_EQ(ChangeFileExt("pic.jpg", ""), "pic");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
  // A backslash already counts as a trailing delimiter, so no slash is added.
  EXPECT_EQ(IncludeTrailingBackslash("a\\"), "a\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a\\"), "a");
  // The root slash stays, since removing it would leave no path.
  EXPECT_EQ(ExcludeTrailingBackslash("/"), "/");
  // Dot segments are resolved and backslashes turned into slashes: "b/.." cancels out and "."
  // vanishes, leaving /a/c/d/e.
  EXPECT_EQ(ExpandFileName("/a/b/../c/./d\\e"), "/a/c/d/e");
  // A ".." above the root is dropped, so the result stays at the root.
  EXPECT_EQ(ExpandFileName("/a/../../x"), "/x");
  EXPECT_EQ(ExpandFileName("rel\\x"), IncludeTrailingPathDelimiter(GetCurrentDir()) + "rel/x");
}

TEST(FileNames, MasksIgnoreCase) {
  EXPECT_TRUE(MatchesMask("Photo.JPG", "*.jpg"));
  EXPECT_TRUE(MatchesMask("a.b.c", "*.c"));
  EXPECT_TRUE(MatchesMask("abc", "a?c"));
  // A question mark stands for exactly one character, and "abbc" has two between a and c.
  EXPECT_FALSE(MatchesMask("abbc", "a?c"));
  EXPECT_TRUE(MatchesMask("", "*"));
  EXPECT_FALSE(MatchesMask("x.jpeg", "*.jpg"));
  EXPECT_TRUE(MatchesMask("aXbXc", "a*b*c"));
}

TEST_F(FilesFixture, FindFirstWithMasksInAnyCaseAndBothSeparators) {
  Touch("One.JPG");
  Touch("two.jpg");
  Touch("three.png");
  Touch("README");
  Touch(".hidden.jpg");
  // A folder whose name fits the *.jpg mask, so that only the attribute filter can keep it out of
  // a result.
  ASSERT_TRUE(CreateDir(dir + "Sub.jpg"));
  Touch("Sub.jpg/inner.jpg");

  std::string win = StringReplace(dir, "/", "\\", {rfReplaceAll});
  std::set<std::string> files{"One.JPG", "two.jpg"};
  EXPECT_EQ(Find(dir + "*.jpg", faArchive), files);
  // Backslashes in the folder and capitals in the mask must find the same files as the plain form
  // above.
  EXPECT_EQ(Find(win + "*.JPG", faAnyFile & ~faDirectory & ~faHidden), files);
  EXPECT_EQ(Find(dir + "*.jpg", faAnyFile),
            (std::set<std::string>{"One.JPG", "two.jpg", ".hidden.jpg", "Sub.jpg/"}));
  // "*.*" matches README although it has no dot. The hidden file and the folder are missing
  // because faArchive does not ask for them.
  EXPECT_EQ(Find(dir + "*.*", faArchive), (std::set<std::string>{"One.JPG", "two.jpg", "three.png", "README"}));
  EXPECT_EQ(Find(dir + "*", faDirectory).count("../"), 1u);
  // Ordinary files are returned even when no attribute is asked for.
  EXPECT_EQ(Find(win + "Sub.jpg\\*.JPG", 0), (std::set<std::string>{"inner.jpg"}));
  EXPECT_TRUE(Find(dir + "*.gif", faAnyFile).empty());
  EXPECT_TRUE(Find(dir + "missing/*", faAnyFile).empty());

  TSearchRec sr;
  // A name without wildcards is also matched in any case, and the record carries the spelling
  // found on disk.
  ASSERT_EQ(FindFirst(dir + "THREE.PNG", faAnyFile, sr), 0);
  EXPECT_EQ(sr.Name, "three.png");
  EXPECT_EQ(sr.Size, 1);
  EXPECT_EQ(sr.Attr & faArchive, faArchive);
  EXPECT_EQ(FileDateToDateTime(sr.Time) > EncodeDate(2000, 1, 1), true);
  FindClose(sr);
}

TEST_F(FilesFixture, FoldersFilesAndAttributes) {
  // Both separators in one path must give the nested folders a/b/c, not a folder with a backslash
  // in its name.
  std::string deep = dir + "a\\b/c";
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(dir + "a/b/c"));
  EXPECT_FALSE(FileExists(dir + "a/b/c"));
  Touch("a/b/file.txt", "hello");
  EXPECT_TRUE(FileExists(dir + "a\\b\\file.txt"));
  EXPECT_EQ(FileSizeOf(dir + "a/b/file.txt"), 5);
  EXPECT_EQ(FileGetAttr(dir + "a/b") & faDirectory, faDirectory);
  // Masking with both bits and comparing with one proves two things: the archive bit is set and
  // the directory bit is not.
  EXPECT_EQ(FileGetAttr(dir + "a/b/file.txt") & (faDirectory | faArchive), faArchive);
  // -1 has every bit set, so callers must test for it before masking, or a missing file would look
  // like a folder.
  EXPECT_EQ(FileGetAttr(dir + "nope"), -1);
  EXPECT_NE(FileAge(dir + "a/b/file.txt"), -1);
  EXPECT_EQ(FileAge(dir + "nope"), -1);
  TDateTime age;
  EXPECT_TRUE(FileAge(dir + "a/b/file.txt", age));
  // The tolerance is one hour, as a fraction of a day.
  EXPECT_NEAR(age, Now(), 1.0 / 24);

  Touch("other.txt");
  EXPECT_FALSE(RenameFile(dir + "a/b/file.txt", dir + "other.txt"));  // never replaces
  // Works because the refused rename above left its source in place.
  EXPECT_TRUE(RenameFile(dir + "a/b/file.txt", dir + "moved.txt"));
  EXPECT_TRUE(FileExists(dir + "moved.txt"));
  EXPECT_FALSE(DeleteFile(dir + "a"));  // a folder is not a file
  EXPECT_TRUE(DeleteFile(dir + "moved.txt"));
  EXPECT_FALSE(DeleteFile(dir + "moved.txt"));
  EXPECT_FALSE(RemoveDir(dir + "a"));  // not empty
  // Folder c is empty, so it can go, whereas a still holds b.
  EXPECT_TRUE(RemoveDir(dir + "a/b/c"));

  // The current folder belongs to the whole process, so it is put back before TearDown removes the
  // tree and other tests run.
  std::string old = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir + "a"));
  EXPECT_TRUE(DirectoryExists("b"));
  EXPECT_TRUE(SetCurrentDir(old));
}

TEST(ProgramFiles, CommandLineAndTemporaryNames) {
  EXPECT_TRUE(FileExists(ParamStr(0)));
  EXPECT_EQ(GetProgramDir(), ExtractFilePath(ParamStr(0)));
  EXPECT_GE(ParamCount(), 0);
  std::string a = GetTempFileName("", "vt");
  std::string b = GetTempFileName(GetTempDir(), "vt");
  EXPECT_NE(a, b);
  EXPECT_TRUE(FileExists(a));
  EXPECT_EQ(ExtractFileName(a).rfind("vt", 0), 0u);
  // This test has no fixture to clean up after it, so it deletes both created files itself.
  DeleteFile(a);
  DeleteFile(b);
  EXPECT_THROW(GetTempFileName("/nonexistent-folder-xyz/"), EInOutError);
}
