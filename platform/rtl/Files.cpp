// File names, folders, searches, the command line and temporary files.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace files_cpp {
// Handles file names as text and carries out file, folder, search and command-line requests
// through POSIX calls. Names may use either slash; ToNativePath turns backslashes into '/' before
// a name reaches the system. The text routines find the last separator or dot with LastDelimiter,
// whose result counts from 1, with 0 for none. A search reads its folder once in FindFirst and
// keeps the names in TSearchRec, which FindNext then uses up. The argument list is shared by the
// whole process, filled at first use and guarded by ArgMutex.
bool IsSep(char c) { return c == '/' || c == '\\'; }

std::mutex& ArgMutex() {
  // Function-local statics are built at first use, so the mutex and the list below also work for
  // callers that run during static initialisation.
  static std::mutex m;
  return m;
}
std::vector<std::string>& Args() {
  static std::vector<std::string> a;
  return a;
}
// Tells a list that is really empty from one not filled yet. Guarded by ArgMutex.
bool argsSet = false;

// The caller must hold ArgMutex. Each argument ends with a zero byte, so empty arguments are kept
// too. An unreadable file gives an empty list that still counts as set and is not tried again.
void LoadArgsFromProc() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> a;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == 0) {
      a.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  Args() = a;
  argsSet = true;
}

int32_t DosStamp(time_t t) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  int year = tmv.tm_year + 1900;
  // Keeps the year within the seven bits of the stamp: 2107 - 1980 = 127.
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tmv.tm_mon + 1) << 5) |
                  static_cast<uint32_t>(tmv.tm_mday);
  uint32_t tim = (static_cast<uint32_t>(tmv.tm_hour) << 11) | (static_cast<uint32_t>(tmv.tm_min) << 5) |
                 static_cast<uint32_t>(tmv.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | tim);
}

int32_t AttrOf(const std::string& native, const std::string& name, const struct stat& st) {
  int32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= faDirectory;
  else if (S_ISREG(st.st_mode)) a |= faArchive;
  else a |= faSysFile;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faHidden;
  // Only a permission refusal sets the bit; another failure, such as a file system mounted
  // read-only, does not.
  if (access(native.c_str(), W_OK) != 0 && errno == EACCES) a |= faReadOnly;
  return a;
}
}  // namespace files_cpp

std::string ToNativePath(const std::string& name) {
  std::string r = name;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool IsPathDelimiter(const std::string& s, int32_t index) {
  // index counts from 1; positions outside the string give false.
  return index >= 1 && static_cast<size_t>(index) <= s.size() && files_cpp::IsSep(s[static_cast<size_t>(index - 1)]);
}

std::string ExtractFilePath(const std::string& name) {
  // The separator stays: a/b.txt gives a/, and a name with no delimiter gives an empty string.
  int32_t i = LastDelimiter("\\/:", name);
  return name.substr(0, static_cast<size_t>(i));
}

std::string ExtractFileDir(const std::string& name) {
  int32_t i = LastDelimiter("\\/:", name);
  // Keep the separator of a root ("/", "C:\").
  if (i > 1 && files_cpp::IsSep(name[static_cast<size_t>(i - 1)])) {
    char before = name[static_cast<size_t>(i - 2)];
    if (!files_cpp::IsSep(before) && before != ':') --i;
  }
  return name.substr(0, static_cast<size_t>(i));
}

std::string ExtractFileName(const std::string& name) {
  int32_t i = LastDelimiter("\\/:", name);
  return name.substr(static_cast<size_t>(i));
}

std::string ExtractFileExt(const std::string& name) {
  int32_t i = LastDelimiter(".\\/:", name);
  // A separator after the last dot means there is no extension: a.d/file gives an empty string,
  // x.tar.gz gives .gz.
  if (i > 0 && name[static_cast<size_t>(i - 1)] == '.') return name.substr(static_cast<size_t>(i - 1));
  return std::string();
}

std::string ExtractFileDrive(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  if (name.size() >= 2 && files_cpp::IsSep(name[0]) && files_cpp::IsSep(name[1])) {
    // \\server\share
    size_t p = 2, seps = 0;
    while (p < name.size()) {
      // The second separator after the leading pair ends the share, so \\srv\share\x gives
      // \\srv\share. A name without one is returned whole.
      if (files_cpp::IsSep(name[p]) && ++seps == 2) break;
      ++p;
    }
    return name.substr(0, p);
  }
  return std::string();
}

std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  int32_t i = LastDelimiter(".\\/:", name);
  // ext brings its own dot, and an empty ext removes the old extension. A dot in a folder name
  // does not count, so a.d/file just has ext appended.
  if (i == 0 || name[static_cast<size_t>(i - 1)] != '.') return name + ext;
  return name.substr(0, static_cast<size_t>(i - 1)) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& s) {
  if (!s.empty() && files_cpp::IsSep(s.back())) return s;
  // An empty string becomes the delimiter alone, so it no longer means the current folder.
  return s + PathDelim;
}
std::string IncludeTrailingBackslash(const std::string& s) { return IncludeTrailingPathDelimiter(s); }

std::string ExcludeTrailingPathDelimiter(const std::string& s) {
  // Takes off one separator at most and leaves a lone one, so the root stays /.
  if (s.size() > 1 && files_cpp::IsSep(s.back())) return s.substr(0, s.size() - 1);
  return s;
}
std::string ExcludeTrailingBackslash(const std::string& s) { return ExcludeTrailingPathDelimiter(s); }

// Works on the text alone: the file need not exist and symbolic links are not resolved.
// /a/./b/../c/ becomes /a/c/.
std::string ExpandFileName(const std::string& name) {
  std::string n = ToNativePath(name);
  if (n.empty()) return GetCurrentDir();
  if (n[0] != '/') n = IncludeTrailingPathDelimiter(GetCurrentDir()) + n;
  bool trailing = n.size() > 1 && n.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < n.size()) {
    size_t j = n.find('/', i);
    if (j == std::string::npos) j = n.size();
    std::string part = n.substr(i, j - i);
    if (part == "..") {
      // A .. above the root is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string r;
  for (auto& p : parts) r += "/" + p;
  if (r.empty()) return "/";
  if (trailing) r += '/';
  return r;
}

bool FileExists(const std::string& name) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing, while devices and pipes count as
  // files.
  return !name.empty() && stat(ToNativePath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(ToNativePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& dir) { return mkdir(ToNativePath(dir).c_str(), 0777) == 0; }

bool ForceDirectories(const std::string& dir) {
  std::string d = ExcludeTrailingPathDelimiter(ToNativePath(dir));
  if (d.empty()) return false;
  if (DirectoryExists(d)) return true;
  std::string parent = ExtractFileDir(d);
  // Missing parents are made first, from the top down. The recursion ends at a folder that exists
  // or, for a relative name, at an empty parent.
  if (!parent.empty() && parent != d && !ForceDirectories(parent)) return false;
  // The second test accepts a folder that someone else created in the meantime.
  return CreateDir(d) || DirectoryExists(d);
}

bool RemoveDir(const std::string& dir) { return rmdir(ToNativePath(dir).c_str()) == 0; }

bool DeleteFile(const std::string& name) {
  std::string n = ToNativePath(name);
  struct stat st;
  // lstat looks at the link itself, so a link to a folder is removed like a file and its target
  // stays.
  if (lstat(n.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(n.c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  // Like the framework, refuse to replace an existing file.
  std::string to = ToNativePath(newName);
  struct stat st;
  // lstat also finds a dangling link, which therefore blocks the rename as well.
  if (lstat(to.c_str(), &st) == 0) return false;
  return rename(ToNativePath(oldName).c_str(), to.c_str()) == 0;
}

int32_t FileAge(const std::string& name) {
  struct stat st;
  if (stat(ToNativePath(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return files_cpp::DosStamp(st.st_mtime);
}

// Keeps whole seconds, unlike the two-second stamp of the other overload. dateTime is left alone
// on failure.
bool FileAge(const std::string& name, double& dateTime) {
  struct stat st;
  if (stat(ToNativePath(name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  struct tm tmv;
  time_t t = st.st_mtime;
  localtime_r(&t, &tmv);
  TDateTime d;
  if (!TryEncodeDate(static_cast<Word>(tmv.tm_year + 1900), static_cast<Word>(tmv.tm_mon + 1),
                     static_cast<Word>(tmv.tm_mday), d))
    return false;
  dateTime = d + EncodeTime(static_cast<Word>(tmv.tm_hour), static_cast<Word>(tmv.tm_min),
                            static_cast<Word>(std::min(tmv.tm_sec, 59)), 0);
  return true;
}

int32_t FileGetAttr(const std::string& name) {
  std::string n = ToNativePath(name);
  struct stat st;
  // -1 has every bit set, so callers must compare with it before testing single attributes.
  if (stat(n.c_str(), &st) != 0) return -1;
  // With its trailing separator, .git/ would give an empty file name and not be marked hidden.
  return files_cpp::AttrOf(n, ExtractFileName(ExcludeTrailingPathDelimiter(n)), st);
}

int64_t FileSizeOf(const std::string& name) {
  struct stat st;
  if (stat(ToNativePath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  // Iterative wildcard match with backtracking to the last '*'.
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || up(mask[m]) == up(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      // The star takes nothing at first; both positions are kept for a retry.
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      // Lets the last star take one more character and tries again behind it. For abcbd against
      // *bd, the b at index 1 matches but c fails on d; the star then grows to abc and bd matches.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Any mask left over besides stars still needs text, so a? does not match a.
  return m == mask.size();
}

namespace files_cpp {
// Takes names from the back of Pending until one still exists and passes ExcludeAttr. Returns 0
// with f filled in, or ENOENT when none is left; f then keeps its earlier fields.
int FillNext(TSearchRec& f) {
  while (!f.Pending.empty()) {
    std::string name = f.Pending.back();
    f.Pending.pop_back();
    std::string native = f.Dir + name;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) continue;  // dangling link or gone
    int32_t attr = AttrOf(native, name, st);
    if (attr & f.ExcludeAttr) continue;
    f.Name = name;
    f.Attr = attr;
    f.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    f.Time = DosStamp(st.st_mtime);
    return 0;
  }
  return ENOENT;
}
}  // namespace files_cpp

int FindFirst(const std::string& path, int32_t attr, TSearchRec& f) {
  f = TSearchRec();
  std::string native = ToNativePath(path);
  std::string dir = ExtractFilePath(native);
  std::string mask = ExtractFileName(native);
  if (mask == "*.*") mask = std::string("*");  // the system's "every name", with or without a dot (a temporary: g++ 12 misreads a literal assigned here as an overlapping copy)
  f.Dir = dir;
  f.Mask = mask;
  // Hidden, system and folder entries appear only when attr asks for them; read-only and archive
  // never exclude. So faDirectory yields folders as well as plain files.
  f.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return errno ? errno : ENOENT;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (MatchesMask(n, mask)) names.push_back(n);
  }
  // The folder is read whole and closed here, so a search holds no open handle and does not see
  // names added later.
  closedir(d);
  // Listed in name order (ignoring case), popped from the back.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = CompareText(a, b);
    // Sorted downwards because FillNext pops from the back. Names that differ only in case fall
    // back to a plain comparison, which keeps the order definite.
    return c != 0 ? c > 0 : a > b;
  });
  f.Pending = std::move(names);
  return files_cpp::FillNext(f);
}

int FindNext(TSearchRec& f) { return files_cpp::FillNext(f); }

void FindClose(TSearchRec& f) {
  f.Pending.clear();
  f.Pending.shrink_to_fit();
}

std::string GetCurrentDir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return std::string();
  return buf;
}

// The current folder belongs to the process, so this changes what relative names mean in every
// thread.
bool SetCurrentDir(const std::string& dir) { return chdir(ToNativePath(dir).c_str()) == 0; }

void SetCommandLine(int argc, char** argv) {
  std::lock_guard<std::mutex> g(files_cpp::ArgMutex());
  files_cpp::Args().clear();
  // A null entry becomes an empty argument, so the numbering of the others holds.
  for (int i = 0; i < argc; ++i) files_cpp::Args().push_back(argv[i] ? argv[i] : "");
  files_cpp::argsSet = true;
}

int32_t ParamCount() {
  std::lock_guard<std::mutex> g(files_cpp::ArgMutex());
  if (!files_cpp::argsSet) files_cpp::LoadArgsFromProc();
  // Slot 0 holds the program name and is not counted.
  return files_cpp::Args().empty() ? 0 : static_cast<int32_t>(files_cpp::Args().size() - 1);
}

namespace files_cpp {
std::string ExePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink writes no closing zero, so the length must come from n.
  return std::string(buf, static_cast<size_t>(n));
}
}  // namespace files_cpp

std::string ParamStr(int32_t index) {
  // Index 0 gives the path of the running program, whatever argv[0] says, and does not touch the
  // shared list.
  if (index == 0) return files_cpp::ExePath();
  std::lock_guard<std::mutex> g(files_cpp::ArgMutex());
  if (!files_cpp::argsSet) files_cpp::LoadArgsFromProc();
  if (index < 0 || static_cast<size_t>(index) >= files_cpp::Args().size()) return std::string();
  return files_cpp::Args()[static_cast<size_t>(index)];
}

std::string GetProgramDir() { return ExtractFilePath(files_cpp::ExePath()); }

std::string GetTempDir() {
  const char* t = getenv("TMPDIR");
  std::string d = (t && *t) ? t : "/tmp";
  return IncludeTrailingPathDelimiter(d);
}

std::string GetTempFileName(const std::string& dir, const std::string& prefix) {
  std::string d = IncludeTrailingPathDelimiter(ToNativePath(dir.empty() ? GetTempDir() : dir));
  std::string tmpl = d + prefix + "XXXXXX";
  // mkstemp writes the final name over the six X, so it needs a writable buffer that ends in zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  if (fd < 0) throw EInOutError(Format("Cannot create a temporary file in \"%s\". %s", {d, SysErrorMessage(errno)}));
  // The empty file stays behind to reserve the name; the caller has to delete it.
  close(fd);
  return std::string(buf.data());
}
