// Stream semantics: growth, seeking past the end, short reads, files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Classes.h"
#include "tests/support/CountingStream.h"
#include "tests/support/FileSizeLimit.h"

namespace {
std::string Contents(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void Put(const std::string& Name, const std::string& Text) { std::ofstream(Name, std::ios::binary) << Text; }
void SaveText(const std::string& Name, const std::string& Text) {
  WriteFileAtomically(Name, [&](TStream& s) { s.WriteBuffer(Text.data(), int64_t(Text.size())); });
}
// A fresh folder for one test, removed with what is in it.
struct TTempFolder {
  std::string Path = GetTempDir() + "streams-" + std::to_string(::getpid()) + "/";
  TTempFolder() { std::filesystem::create_directories(Path); }
  ~TTempFolder() { std::filesystem::remove_all(Path); }
  std::string operator()(const std::string& Name) const { return Path + Name; }
};

std::string TempName() {
  std::string n = GetTempFileName();
  return n;
}
}  // namespace

TEST(Streams, MemoryStreamGrowsAndSeeksPastTheEnd) {
  TMemoryStream m;
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.Size(), 3);
  EXPECT_EQ(m.Position(), 3);
  // Past the end: the gap reads back as zeros once something is written.
  EXPECT_EQ(m.Seek(10, soBeginning), 10);
  EXPECT_EQ(m.Size(), 3);
  char buf[4];
  EXPECT_EQ(m.Read(buf, 4), 0);
  m.WriteBuffer("Z", 1);
  EXPECT_EQ(m.Size(), 11);
  const uint8_t* p = static_cast<const uint8_t*>(m.Memory());
  EXPECT_EQ(std::memcmp(p, "abc\0\0\0\0\0\0\0Z", 11), 0);
  EXPECT_EQ(m.Seek(-1, soEnd), 10);
  EXPECT_EQ(m.Seek(-5, soCurrent), 5);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  // Many small writes keep content intact across growth.
  TMemoryStream big;
  for (uint32_t i = 0; i < 100000; ++i) big.WriteU32LE(i);
  EXPECT_EQ(big.Size(), 400000);
  EXPECT_GE(big.Capacity(), big.Size());
  big.SetPosition(4 * 77777);
  EXPECT_EQ(big.ReadU32LE(), 77777u);
  // Shrinking clamps the position; growing adds zeros.
  big.SetSize(8);
  EXPECT_EQ(big.Position(), 8);
  big.SetSize(12);
  big.SetPosition(8);
  EXPECT_EQ(big.ReadU32LE(), 0u);
  big.Clear();
  EXPECT_EQ(big.Size(), 0);
  EXPECT_EQ(big.Position(), 0);
}

TEST(Streams, MemoryWrittenInPlaceJoinsTheStreamOnlyWhenCommitted) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.Seek(6, soBeginning);  // a gap of three bytes
  uint8_t* at = m.ReserveWrite(100);
  EXPECT_EQ(at, static_cast<uint8_t*>(m.Memory()) + 6);
  EXPECT_GE(m.Capacity(), 106);
  EXPECT_EQ(m.Size(), 3);  // nothing taken in yet
  EXPECT_EQ(m.Position(), 6);
  std::memcpy(at, "XY", 2);
  m.CommitWrite(2);
  EXPECT_EQ(m.Size(), 8);
  EXPECT_EQ(m.Position(), 8);
  EXPECT_EQ(std::memcmp(m.Memory(), "abc\0\0\0XY", 8), 0);
  // Written over the middle: the size stays.
  m.SetPosition(1);
  std::memcpy(m.ReserveWrite(1), "B", 1);
  m.CommitWrite(1);
  EXPECT_EQ(m.Size(), 8);
  EXPECT_EQ(std::memcmp(m.Memory(), "aBc\0\0\0XY", 8), 0);
  // No more than the room there is.
  EXPECT_THROW(m.CommitWrite(m.Capacity() - m.Position() + 1), EStreamError);
  EXPECT_THROW(m.CommitWrite(-1), EStreamError);
  EXPECT_EQ(m.Size(), 8);
}

TEST(Streams, ShortReadsRaiseReadError) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(0);
  char buf[8];
  EXPECT_EQ(m.Read(buf, 8), 3);  // Read returns what there is
  m.SetPosition(1);
  try {
    m.ReadBuffer(buf, 3);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Stream read error");
  }
  m.SetPosition(2);
  EXPECT_THROW(m.ReadU16LE(), EReadError);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadBuffer(buf, -1), EReadError);
}

TEST(Streams, EndianHelpers) {
  TMemoryStream m;
  m.WriteU16LE(0x1234);
  m.WriteU16BE(0x1234);
  m.WriteU32LE(0x89ABCDEF);
  m.WriteU32BE(0x89ABCDEF);
  m.WriteU64BE(0x0102030405060708ull);
  m.WriteI16LE(-2);
  m.WriteF32BE(1.5f);
  m.WriteF64LE(-0.25);
  const uint8_t expect[] = {0x34, 0x12, 0x12, 0x34, 0xEF, 0xCD, 0xAB, 0x89, 0x89, 0xAB, 0xCD,
                            0xEF, 1,    2,    3,    4,    5,    6,    7,    8,    0xFE, 0xFF,
                            0x3F, 0xC0, 0,    0,    0,    0,    0,    0,    0,    0,    0xD0, 0xBF};
  ASSERT_EQ(m.Size(), static_cast<int64_t>(sizeof expect));
  EXPECT_EQ(std::memcmp(m.Memory(), expect, sizeof expect), 0);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadU16LE(), 0x1234);
  EXPECT_EQ(m.ReadU16BE(), 0x1234);
  EXPECT_EQ(m.ReadU32LE(), 0x89ABCDEFu);
  EXPECT_EQ(m.ReadI32BE(), static_cast<int32_t>(0x89ABCDEF));
  EXPECT_EQ(m.ReadU64BE(), 0x0102030405060708ull);
  EXPECT_EQ(m.ReadI16LE(), -2);
  EXPECT_EQ(m.ReadF32BE(), 1.5f);
  EXPECT_EQ(m.ReadF64LE(), -0.25);
  uint8_t b[8];
  PutU64LE(b, 0x1122334455667788ull);
  EXPECT_EQ(GetU64LE(b), 0x1122334455667788ull);
  EXPECT_EQ(GetU32BE(b), 0x88776655u);
}

TEST(Streams, FileStreamModes) {
  std::string name = TempName();
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello world", 11);
    // A file being written can be read back at once.
    f.SetPosition(6);
    char buf[5];
    f.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(f.Size(), 11);
  }
  {
    TFileStream f(name, fmOpenWrite | fmShareDenyWrite);
    f.Seek(0, soEnd);
    f.WriteBuffer("!", 1);
    f.SetPosition(0);
    char buf[12];
    f.ReadBuffer(buf, 12);
    EXPECT_EQ(std::string(buf, 12), "hello world!");
    f.SetSize(5);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Position(), 5);
  }
  {
    TFileStream f(name, fmOpenRead);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Write("x", 1), 0);  // read-only
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    char buf[6];
    EXPECT_THROW(f.ReadBuffer(buf, 6), EReadError);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Position(), 0);
  m.SaveToFile(name + ".copy");
  TFileStream copy(name + ".copy", fmOpenRead);
  EXPECT_EQ(copy.Size(), 5);
  DeleteFile(name + ".copy");
  DeleteFile(name);

  try {
    TFileStream f("/nonexistent-folder-xyz/a.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message.rfind("Cannot open file \"/nonexistent-folder-xyz/a.bin\". ", 0), 0u) << e.Message;
  }
  EXPECT_THROW(TFileStream("/nonexistent-folder-xyz/a.bin", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(GetTempDir(), fmOpenRead), EFOpenError);  // a folder is not a file
}

TEST(Streams, BackslashNamesOpenTheSameFile) {
  std::string name = TempName();
  std::string win = StringReplace(name, "/", "\\", {rfReplaceAll});
  {
    TFileStream f(win, fmCreate);
    f.WriteU8(7);
  }
  TFileStream f(name, fmOpenRead);
  EXPECT_EQ(f.ReadU8(), 7);
  DeleteFile(name);
}

TEST(Streams, CopyFromAndStringStream) {
  TStringStream src("0123456789");
  EXPECT_EQ(src.Position(), 0);
  TMemoryStream dst;
  src.SetPosition(7);
  EXPECT_EQ(dst.CopyFrom(&src, 0), 10);  // 0 = everything from the start
  src.SetPosition(2);
  EXPECT_EQ(dst.CopyFrom(&src, 3), 3);
  EXPECT_EQ(std::string(static_cast<char*>(dst.Memory()), 13), "0123456789234");
  src.SetPosition(8);
  EXPECT_THROW(dst.CopyFrom(&src, 5), EReadError);
  src.SetPosition(3);
  EXPECT_EQ(src.ReadString(4), "3456");
  EXPECT_EQ(src.ReadString(100), "789");
  src.WriteString("AB");
  EXPECT_EQ(src.DataString(), "0123456789AB");
  TStringStream empty;
  EXPECT_EQ(empty.DataString(), "");
}

namespace streams_test {
// A read-only view of caller-owned bytes, as format readers use one.
class TView : public TCustomMemoryStream {
 public:
  TView(const void* p, int64_t n) { SetPointer(const_cast<void*>(p), n); }
};
}  // namespace streams_test

TEST(Streams, CustomMemoryStreamIsAReadOnlyView) {
  const char bytes[] = "ABCDEF";
  streams_test::TView v(bytes, 6);
  EXPECT_EQ(v.Size(), 6);
  EXPECT_EQ(v.ReadU16BE(), 0x4142);
  EXPECT_EQ(v.Write("zz", 2), 0);
  EXPECT_THROW(v.WriteBuffer("zz", 2), EWriteError);
  v.SetSize(100);  // ignored
  EXPECT_EQ(v.Size(), 6);
  v.Seek(10, soBeginning);
  char c;
  EXPECT_EQ(v.Read(&c, 1), 0);
  EXPECT_EQ(std::string(bytes), "ABCDEF");
}

TEST(Streams, ReadAheadReadsAndSeeksAsItsSource) {
  // 200 KB of bytes that differ from their neighbours; a block of 4 KB.
  std::string bytes(200 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char(i * 7 + i / 251);
  vtest::TCountingStream source(bytes.data(), bytes.size());
  source.SetPosition(10);
  // Each step on the read-ahead and on a plain stream of the same bytes:
  // a read of Count bytes, or a seek by Offset from Origin (Count < 0).
  const struct {
    int64_t Count, Offset;
    TSeekOrigin Origin;
  } steps[] = {
      {5, 0, soBeginning},       {4090, 0, soBeginning},  // up to the block's end, and across it
      {-1, -100, soCurrent},     {300, 0, soBeginning},   // back into the block
      {9000, 0, soBeginning},    {3, 0, soBeginning},     // a read of two blocks goes to the source
      {-1, 150000, soBeginning}, {70, 0, soBeginning},    // far ahead
      {-1, -20, soEnd},          {64, 0, soBeginning},    // the end: a short read
      {8, 0, soBeginning},       {-1, 5, soEnd},          // past the end
      {8, 0, soBeginning},       {-1, 1000, soBeginning}, {0, 0, soBeginning},
  };
  TStringStream plain(bytes);
  plain.SetPosition(10);
  {
    TReadAheadStream ahead(&source, 4096);
    EXPECT_EQ(ahead.Size(), int64_t(bytes.size()));
    EXPECT_EQ(ahead.Position(), 10);
    for (const auto& step : steps) {
      if (step.Count < 0) {
        EXPECT_EQ(ahead.Seek(step.Offset, step.Origin), plain.Seek(step.Offset, step.Origin));
        continue;
      }
      std::string got(size_t(step.Count), '?'), want(size_t(step.Count), '?');
      EXPECT_EQ(ahead.Read(got.data(), step.Count), plain.Read(want.data(), step.Count));
      EXPECT_EQ(got, want) << "at " << plain.Position();
      EXPECT_EQ(ahead.Position(), plain.Position());
    }
    EXPECT_THROW(ahead.Seek(-1, soBeginning), EStreamError);
    EXPECT_EQ(ahead.Write("z", 1), 0);
  }
  // The source stands where the reader stopped.
  EXPECT_EQ(source.Position(), 1000);
  EXPECT_EQ(std::string(static_cast<const char*>(source.Memory()), size_t(source.Size())), bytes);
}

TEST(Streams, ReadAheadTakesAStreamInBlocks) {
  const std::string bytes(1 << 20, 'x');
  vtest::TCountingStream source(bytes.data(), bytes.size());
  {
    TReadAheadStream ahead(&source);
    // A megabyte 12 bytes at a time, as a chunk reader takes its lengths
    // and checksums, asking where it stands and how much is left each time.
    char b[12];
    while (ahead.Read(b, 12) > 0) EXPECT_GE(ahead.Size() - ahead.Position(), 0);
    EXPECT_EQ(ahead.Position(), int64_t(bytes.size()));
  }
  // A block of 64 KB is one read on the source: 16 of them, the end read as
  // nothing, and the position and size taken once.
  EXPECT_LE(source.Calls(), 16 + 4);
  EXPECT_EQ(source.Position(), int64_t(bytes.size()));
}

TEST(Streams, AtomicSavesNeverLeaveADamagedFile) {
  std::string name = GetTempFileName();
  std::string dir = ExtractFilePath(name);
  auto leftovers = [&] {
    TSearchRec sr;
    int n = 0;
    if (FindFirst(dir + "." + ExtractFileName(name) + ".~*", faAnyFile, sr) == 0) {
      do ++n;
      while (FindNext(sr) == 0);
    }
    FindClose(sr);
    return n;
  };
  // Saves that wait for the disk and saves that do not keep the same rules.
  for (const bool durable : {true, false}) {
    SCOPED_TRACE(durable ? "durable" : "not waiting for the disk");
    TStringList good;
    good.Add("good");
    good.SaveToFile(name);
    chmod(name.c_str(), 0640);
    // A save that fails half-way leaves the old content in place.
    EXPECT_THROW(WriteFileAtomically(
                     name,
                     [](TStream& s) {
                       s.WriteBuffer("partial", 7);
                       throw EWriteError(SWriteError);
                     },
                     durable),
                 EWriteError);
    TStringList back;
    back.LoadFromFile(name);
    EXPECT_EQ(back.Text(), "good\r\n");
    EXPECT_EQ(leftovers(), 0);
    // A complete save replaces it and keeps its permission bits.
    WriteFileAtomically(name, [](TStream& s) { s.WriteBuffer("new", 3); }, durable);
    TMemoryStream m;
    m.LoadFromFile(name);
    ASSERT_EQ(m.Size(), 3);
    EXPECT_EQ(std::string(static_cast<char*>(m.Memory()), 3), "new");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(leftovers(), 0);
  }
  TMemoryStream m;
  EXPECT_THROW(WriteFileAtomically("/nonexistent-folder-xyz/f", [](TStream&) {}), EFCreateError);
  EXPECT_THROW(m.SaveToFile(GetTempDir()), EFCreateError);  // a folder is not replaced
  DeleteFile(name);
}

TEST(Streams, AtomicSavesRefuseReadOnlyFilesWriteThroughLinksAndClearOnlyAbandonedTemporaries) {
  TTempFolder dir;
  // A read-only file is refused with a message, and kept, whoever runs this.
  const std::string locked = dir("locked.txt");
  Put(locked, "mine");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  try {
    SaveText(locked, "new");
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message.find("read-only"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(Contents(locked), "mine");

  // Links, relative and absolute, in a chain: they stay links and the file
  // at the end of the chain gets the content, its mode kept.
  const std::string real = dir("real.txt");
  Put(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.txt", dir("near").c_str()), 0);
  ASSERT_EQ(symlink(dir("near").c_str(), dir("far").c_str()), 0);
  SaveText(dir("far"), "through");
  struct stat st;
  ASSERT_EQ(lstat(dir("far").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(dir("near").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Contents(real), "through");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A link to a file that does not exist yet creates that file.
  ASSERT_EQ(symlink("later.txt", dir("dangling").c_str()), 0);
  SaveText(dir("dangling"), "made");
  EXPECT_EQ(Contents(dir("later.txt")), "made");
  // A link to a read-only file is refused like the file.
  ASSERT_EQ(symlink("locked.txt", dir("to-locked").c_str()), 0);
  EXPECT_THROW(SaveText(dir("to-locked"), "new"), EFCreateError);
  EXPECT_EQ(Contents(locked), "mine");
  // Links in a circle are refused.
  ASSERT_EQ(symlink("loop-b", dir("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", dir("loop-b").c_str()), 0);
  EXPECT_THROW(SaveText(dir("loop-a"), "x"), EFCreateError);

  // Temporaries that a killed save of the same file left (unlocked, last
  // written minutes ago) go with the next save; those of other files,
  // look-alikes, and those of saves still running stay: one locked by its
  // save (here through a second open file, as another process would hold it)
  // and one just created, not yet locked.
  auto put = [&](const std::string& Name, const std::string& Text, bool Old) {
    Put(dir(Name), Text);
    if (Old) {
      const struct timespec times[2] = {{::time(nullptr) - 300, 0}, {::time(nullptr) - 300, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir(Name).c_str(), times, 0), 0);
    }
  };
  put(".real.txt.~a1B2c3", "stale", true);
  put(".real.txt.~toolong", "not ours", true);
  put(".other.txt.~a1B2c3", "another file's", true);
  put(".real.txt.~InUse1", "being written", true);
  put(".real.txt.~Fresh1", "just made", false);
  const int other = open(dir(".real.txt.~InUse1").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  // While a save writes, its own temporary is locked against the others.
  bool lockedWhileWriting = false;
  WriteFileAtomically(real, [&](TStream& s) {
    s.WriteBuffer("again", 5);
    for (const auto& e : std::filesystem::directory_iterator(dir.Path)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(".real.txt.~", 0) != 0 || n == ".real.txt.~InUse1" || n == ".real.txt.~Fresh1" ||
          n == ".real.txt.~toolong")
        continue;
      const int fd = open(e.path().c_str(), O_RDONLY);
      lockedWhileWriting = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) close(fd);
    }
  });
  EXPECT_TRUE(lockedWhileWriting);
  EXPECT_FALSE(std::filesystem::exists(dir(".real.txt.~a1B2c3")));
  EXPECT_TRUE(std::filesystem::exists(dir(".real.txt.~toolong")));
  EXPECT_TRUE(std::filesystem::exists(dir(".other.txt.~a1B2c3")));
  EXPECT_EQ(Contents(dir(".real.txt.~InUse1")), "being written");
  EXPECT_EQ(Contents(dir(".real.txt.~Fresh1")), "just made");
  EXPECT_EQ(Contents(real), "again");
  close(other);
  chmod(locked.c_str(), 0644);
}

TEST(Streams, AtomicSaveStoppedByTheSystemKeepsTheFileAndGivesTheReason) {
  TTempFolder dir;
  const std::string name = dir("kept.bin");
  Put(name, "old");
  const std::string big(64 * 1024, 'x');
  std::string message;
  // As the program and the libraries' start-ups do: the limit then fails
  // the write instead of ending the process.
  IgnoreFileSizeSignal();
  {
    vtest::TFileSizeLimit limit(4096);
    try {
      SaveText(name, big);
    } catch (const EWriteError& e) {
      message = e.Message;
    }
  }
  EXPECT_NE(message.find(SysErrorMessage(EFBIG)), std::string::npos) << message;
  EXPECT_NE(message.find(name), std::string::npos) << message;
  EXPECT_EQ(Contents(name), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), {}), 1) << "a temporary file was left";
  // A folder that is not there: the message names the folder.
  try {
    SaveText(dir("missing/f.txt"), "x");
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message.find("folder \"" + dir("missing") + "\""), std::string::npos) << e.Message;
  }
}

namespace streams_test {
void CountingHandler(int) {}
void CountingAction(int, siginfo_t*, void*) {}
}  // namespace streams_test

// Only the default action (which ends the process) gives way to ignoring
// the signal; an ignore stays, and so does a handler the process installed,
// of either kind.
TEST(Streams, FileSizeSignalIsIgnoredOnlyWhereItHadItsDefaultAction) {
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &saved), 0);
  struct Case {
    const char* Name;
    void (*Handler)(int);
    void (*Action)(int, siginfo_t*, void*);
    void (*Expected)(int);
  };
  const Case cases[] = {{"default", SIG_DFL, nullptr, SIG_IGN},
                        {"ignored", SIG_IGN, nullptr, SIG_IGN},
                        {"handler", streams_test::CountingHandler, nullptr, streams_test::CountingHandler},
                        {"action", nullptr, streams_test::CountingAction, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    struct sigaction set {};
    sigemptyset(&set.sa_mask);
    if (c.Action) {
      set.sa_sigaction = c.Action;
      set.sa_flags = SA_SIGINFO;
    } else {
      set.sa_handler = c.Handler;
    }
    ASSERT_EQ(sigaction(SIGXFSZ, &set, nullptr), 0);
    IgnoreFileSizeSignal();
    IgnoreFileSizeSignal();
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
    if (c.Action) {
      EXPECT_TRUE(now.sa_flags & SA_SIGINFO);
      EXPECT_EQ(now.sa_sigaction, c.Action);
    } else {
      EXPECT_FALSE(now.sa_flags & SA_SIGINFO);
      EXPECT_EQ(now.sa_handler, c.Expected);
    }
  }
  sigaction(SIGXFSZ, &saved, nullptr);
}

// A save replaces the file with a new one: the new one gets the old one's
// owner and group (a privileged process may set both) after which the
// permission bits are set again, set-user and set-group bits included.
TEST(Streams, AtomicSaveKeepsTheOwnerAndGroupOfTheFileItReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs a privileged process";
  TTempFolder dir;
  const std::string name = dir("owned.bin");
  for (mode_t mode : {mode_t(0640), mode_t(06750)}) {
    SCOPED_TRACE(mode);
    Put(name, "old");
    ASSERT_EQ(chown(name.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
    SaveText(name, "new");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(Contents(name), "new");
  }
  // A new file is the saving process's.
  const std::string fresh = dir("fresh.bin");
  SaveText(fresh, "x");
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_gid, getegid());
}

// An ordinary user who may write another user's file (through its group)
// may not give the new file away: the save still replaces the file, which
// becomes the saving user's but stays in the old file's group, of which
// the user is a member.
TEST(Streams, AtomicSaveByAnotherUserKeepsTheGroupAndReplacesTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as two users needs a privileged process";
  TTempFolder dir;
  ASSERT_EQ(chmod(dir.Path.c_str(), 0777), 0);
  const std::string name = dir("shared.txt");
  Put(name, "old");
  ASSERT_EQ(chown(name.c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(name.c_str(), 0664), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // User 1234 of group 1111, also a member of the file's group 8765.
    const gid_t groups[] = {8765};
    if (setgroups(1, groups) != 0 || setgid(1111) != 0 || setuid(1234) != 0) _exit(2);
    try {
      SaveText(name, "new");
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2: could not become the user, 3: the save failed";
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(Contents(name), "new");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}
