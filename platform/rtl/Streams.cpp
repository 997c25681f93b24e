// Streams: the base operations, file handles, files and memory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/rtl/Classes.h"

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t /*NewSize*/) {
  // Streams that cannot change their size ignore the request, as in the framework.
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0) throw EReadError(SReadError);
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Read(p + done, Count - done);
    if (n <= 0) throw EReadError(SReadError);
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EWriteError(SWriteError);
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Write(p + done, Count - done);
    if (n <= 0) throw EWriteError(SWriteError);
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  if (Count < 0) throw EReadError(SReadError);
  const int64_t kChunk = 64 * 1024;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(Count, kChunk)) + 1);
  int64_t left = Count;
  while (left > 0) {
    int64_t n = std::min(left, kChunk);
    Source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

uint8_t TStream::ReadU8() {
  uint8_t b;
  ReadBuffer(&b, 1);
  return b;
}
uint16_t TStream::ReadU16LE() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  return GetU16LE(b);
}
uint16_t TStream::ReadU16BE() {
  uint8_t b[2];
  ReadBuffer(b, 2);
  return GetU16BE(b);
}
uint32_t TStream::ReadU32LE() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return GetU32LE(b);
}
uint32_t TStream::ReadU32BE() {
  uint8_t b[4];
  ReadBuffer(b, 4);
  return GetU32BE(b);
}
uint64_t TStream::ReadU64LE() {
  uint8_t b[8];
  ReadBuffer(b, 8);
  return GetU64LE(b);
}
uint64_t TStream::ReadU64BE() {
  uint8_t b[8];
  ReadBuffer(b, 8);
  return GetU64BE(b);
}

namespace streams_cpp {
float F32(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
double F64(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
uint32_t U32(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
uint64_t U64(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
}  // namespace streams_cpp

float TStream::ReadF32LE() { return streams_cpp::F32(ReadU32LE()); }
float TStream::ReadF32BE() { return streams_cpp::F32(ReadU32BE()); }
double TStream::ReadF64LE() { return streams_cpp::F64(ReadU64LE()); }
double TStream::ReadF64BE() { return streams_cpp::F64(ReadU64BE()); }

void TStream::WriteU8(uint8_t v) { WriteBuffer(&v, 1); }
void TStream::WriteU16LE(uint16_t v) {
  uint8_t b[2];
  PutU16LE(b, v);
  WriteBuffer(b, 2);
}
void TStream::WriteU16BE(uint16_t v) {
  uint8_t b[2];
  PutU16BE(b, v);
  WriteBuffer(b, 2);
}
void TStream::WriteU32LE(uint32_t v) {
  uint8_t b[4];
  PutU32LE(b, v);
  WriteBuffer(b, 4);
}
void TStream::WriteU32BE(uint32_t v) {
  uint8_t b[4];
  PutU32BE(b, v);
  WriteBuffer(b, 4);
}
void TStream::WriteU64LE(uint64_t v) {
  uint8_t b[8];
  PutU64LE(b, v);
  WriteBuffer(b, 8);
}
void TStream::WriteU64BE(uint64_t v) {
  uint8_t b[8];
  PutU64BE(b, v);
  WriteBuffer(b, 8);
}
void TStream::WriteF32LE(float v) { WriteU32LE(streams_cpp::U32(v)); }
void TStream::WriteF32BE(float v) { WriteU32BE(streams_cpp::U32(v)); }
void TStream::WriteF64LE(double v) { WriteU64LE(streams_cpp::U64(v)); }
void TStream::WriteF64BE(double v) { WriteU64BE(streams_cpp::U64(v)); }

// ---------------------------------------------------------------------------

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || handle_ < 0) return 0;
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    size_t want = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    ssize_t n = ::read(handle_, p + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || handle_ < 0) return 0;
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    size_t want = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    ssize_t n = ::write(handle_, p + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  off_t r = ::lseek(handle_, static_cast<off_t>(Offset), whence);
  if (r < 0) throw EStreamError(Format("Stream seek error. %s", {SysErrorMessage(errno)}));
  return static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(handle_, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(Format("Cannot change the size of the stream. %s", {SysErrorMessage(errno)}));
  if (Position() > NewSize) Seek(NewSize, soBeginning);
}

TFileStream::TFileStream(const std::string& AFileName, uint32_t Mode, uint32_t Rights)
    : THandleStream(-1), fileName_(AFileName) {
  std::string native = ToNativePath(AFileName);
  if ((Mode & fmCreate) == fmCreate) {
    mode_t perm = Rights ? static_cast<mode_t>(Rights) : 0666;
    handle_ = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
    if (handle_ < 0) throw EFCreateError(Format(SFCreateError, {AFileName, SysErrorMessage(errno)}));
    return;
  }
  uint32_t access = Mode & 3;
  int flags = O_CLOEXEC;
  if (access == fmOpenRead) flags |= O_RDONLY;
  else flags |= O_RDWR;  // a file opened for writing can be read too
  handle_ = ::open(native.c_str(), flags);
  if (handle_ < 0 && access == fmOpenWrite && errno == EACCES)
    handle_ = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
  if (handle_ < 0) throw EFOpenError(Format(SFOpenError, {AFileName, SysErrorMessage(errno)}));
  struct stat st;
  if (::fstat(handle_, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(handle_);
    handle_ = -1;
    throw EFOpenError(Format(SFOpenError, {AFileName, SysErrorMessage(EISDIR)}));
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// ---------------------------------------------------------------------------

void TCustomMemoryStream::SetPointer(void* Ptr, int64_t ASize) {
  memory_ = static_cast<uint8_t*>(Ptr);
  size_ = ASize < 0 ? 0 : ASize;
}

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || position_ >= size_) return 0;
  int64_t n = std::min(Count, size_ - position_);
  std::memcpy(Buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void* /*Buffer*/, int64_t /*Count*/) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? position_ : size_);
  int64_t p = base + Offset;
  if (p < 0) throw EStreamError("Stream seek error");
  position_ = p;
  return p;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  if (size_ > 0) Stream->WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  WriteFileAtomically(FileName, [this](TStream& f) { SaveToStream(&f); });
}

TMemoryStream::~TMemoryStream() { std::free(memory_); }

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (position_ > std::numeric_limits<int64_t>::max() - Count) return 0;
  std::memcpy(ReserveWrite(Count), Buffer, static_cast<size_t>(Count));
  CommitWrite(Count);
  return Count;
}

uint8_t* TMemoryStream::ReserveWrite(int64_t Count) {
  if (Count < 0 || position_ > std::numeric_limits<int64_t>::max() - Count) throw EStreamError("Stream write error");
  const int64_t end = position_ + Count;
  if (end > capacity_) {
    // Grow by a quarter at least, so that many small writes stay cheap.
    int64_t want = std::max(end, capacity_ + capacity_ / 4);
    want = (want + 0xFFF) & ~int64_t(0xFFF);
    SetCapacity(want);
  }
  // The gap between the old end and the position reads as zeros.
  if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
  return memory_ + position_;
}

void TMemoryStream::CommitWrite(int64_t Count) {
  if (Count < 0 || Count > capacity_ - position_) throw EStreamError("Stream write error");
  position_ += Count;
  if (position_ > size_) size_ = position_;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity < size_) NewCapacity = size_;
  if (NewCapacity == capacity_) return;
  if (NewCapacity == 0) {
    std::free(memory_);
    memory_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (static_cast<uint64_t>(NewCapacity) > std::numeric_limits<size_t>::max() / 2) throw EOutOfMemory(SMemoryStreamError);
  void* p = std::realloc(memory_, static_cast<size_t>(NewCapacity));
  if (!p) throw EOutOfMemory(SMemoryStreamError);
  memory_ = static_cast<uint8_t*>(p);
  capacity_ = NewCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  if (NewSize > capacity_) SetCapacity(NewSize);
  if (NewSize > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(NewSize - size_));
  size_ = NewSize;
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
  std::free(memory_);
  memory_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  int64_t n = Stream->Size();
  SetSize(n);
  position_ = 0;
  if (n > 0) Stream->ReadBuffer(memory_, n);
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

TStringStream::TStringStream(const std::string& AString) {
  if (!AString.empty()) {
    WriteBuffer(AString.data(), static_cast<int64_t>(AString.size()));
    SetPosition(0);
  }
}

std::string TStringStream::DataString() const {
  auto* self = const_cast<TStringStream*>(this);
  int64_t n = self->Size();
  if (n == 0) return std::string();
  return std::string(static_cast<const char*>(Memory()), static_cast<size_t>(n));
}

std::string TStringStream::ReadString(int64_t Count) {
  int64_t avail = Size() - Position();
  int64_t n = std::max<int64_t>(0, std::min(Count, avail));
  std::string s(static_cast<size_t>(n), '\0');
  if (n > 0) ReadBuffer(s.data(), n);
  return s;
}

void TStringStream::WriteString(const std::string& S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }

// ---------------------------------------------------------------------------

TReadAheadStream::TReadAheadStream(TStream* ASource, int64_t BlockSize)
    : source_(ASource), blockSize_(std::max<int64_t>(BlockSize, 1)) {
  position_ = sourcePosition_ = source_->Position();
  size_ = source_->Size();
}

TReadAheadStream::~TReadAheadStream() {
  if (sourcePosition_ == position_) return;
  try {
    source_->Seek(position_, soBeginning);
  } catch (...) {
    // (the source cannot stand there: it stays where its last read left it)
  }
}

int64_t TReadAheadStream::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    if (position_ >= blockStart_ && position_ < blockStart_ + held_) {
      const int64_t n = std::min(Count - done, blockStart_ + held_ - position_);
      std::memcpy(out + done, block_.data() + (position_ - blockStart_), static_cast<size_t>(n));
      position_ += n;
      done += n;
      continue;
    }
    if (sourcePosition_ != position_) {
      source_->Seek(position_, soBeginning);
      sourcePosition_ = position_;
    }
    const int64_t want = Count - done;
    if (want >= blockSize_) {
      const int64_t n = source_->Read(out + done, want);
      if (n <= 0) break;
      position_ = sourcePosition_ += n;
      done += n;
      continue;
    }
    block_.resize(static_cast<size_t>(blockSize_));
    const int64_t n = source_->Read(block_.data(), blockSize_);
    held_ = std::max<int64_t>(n, 0);
    blockStart_ = position_;
    sourcePosition_ += held_;
    if (held_ == 0) break;
  }
  return done;
}

int64_t TReadAheadStream::Write(const void*, int64_t) { return 0; }

int64_t TReadAheadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int64_t base = Origin == soBeginning ? 0 : (Origin == soCurrent ? position_ : size_);
  const int64_t p = base + Offset;
  if (p < 0) throw EStreamError("Stream seek error");
  position_ = p;
  return p;
}

// ---------------------------------------------------------------------------

namespace streams_cpp {
// A stream over a descriptor that it closes. The system's error of the first
// write that came short is kept in *WriteError, so that a save that fails on
// a full disk or a size limit can say so.
class TOwnedHandleStream : public THandleStream {
 public:
  TOwnedHandleStream(int fd, int* WriteError) : THandleStream(fd), writeError_(WriteError) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    errno = 0;
    const int64_t n = THandleStream::Write(Buffer, Count);
    if (n < Count && *writeError_ == 0) *writeError_ = errno != 0 ? errno : EIO;
    return n;
  }
  ~TOwnedHandleStream() override {
    if (handle_ >= 0) ::close(handle_);
  }
  int Release() {
    int fd = handle_;
    handle_ = -1;
    return fd;
  }

 private:
  int* writeError_;
};

// The file a save of Target writes: Target itself, or the file its chain of
// symbolic links ends at (which need not exist yet), so that a link stays a
// link and the file it points to gets the new content.
std::string ResolveSaveTarget(const std::string& Target) {
  std::string path = Target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return path;
    std::string link(buf.data(), static_cast<size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : ExtractFilePath(path) + link;
  }
  throw EFCreateError(Format(SFCreateError, {Target, SysErrorMessage(ELOOP)}));
}

// True when the file may not be written: as the system decides for an
// ordinary user, and by the mode's write bits alone for a privileged process,
// which the system would let write anything, so that a file its user marked
// read-only is never replaced.
bool IsReadOnlyTarget(const std::string& Path, const struct stat& St) {
  if (::geteuid() == 0) return (St.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return ::access(Path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

// Gives the temporary file Fd the owner and group of the file it replaces
// (St), as far as the process may: a privileged process keeps both, another
// may still keep a group it belongs to. Where the system refuses (EPERM) the
// saving user's stay, as for a new file.
void KeepOwner(int Fd, const struct stat& St) {
  struct stat mine;
  if (::fstat(Fd, &mine) != 0) return;
  if (mine.st_uid == St.st_uid && mine.st_gid == St.st_gid) return;
  if (::fchown(Fd, St.st_uid, St.st_gid) == 0) return;
  if (mine.st_gid != St.st_gid) (void)::fchown(Fd, static_cast<uid_t>(-1), St.st_gid);
}

// A save holds an exclusive lock on its temporary file from just after
// creating it until the file has its final name; a temporary that nobody
// holds and that was last written this long ago is what a killed save left.
// The age covers the instant between a save creating its temporary and
// locking it.
constexpr time_t kStaleTemporarySeconds = 60;

// Removes the temporaries ".name.~XXXXXX" that an interrupted save of the
// same file left beside it; those of saves still running (locked, or just
// created) stay.
void RemoveStaleTemporaries(const std::string& Dir, const std::string& Name) {
  const std::string prefix = "." + Name + ".~";
  DIR* d = ::opendir(Dir.empty() ? "." : Dir.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = Dir + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleTemporarySeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}
}  // namespace streams_cpp

void IgnoreFileSizeSignal() {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

// Beyond what Classes.h says: when Write stopped because the system refused
// a write (a full disk, a size limit), an EWriteError with the system's
// reason takes the place of its exception. A read-only file is not replaced
// (EFCreateError "... The file is read-only"); a symbolic link stays and the
// file it points to is written; when the temporary file cannot be created,
// the message names the folder. Temporary files that an interrupted
// save of the same file left beside it (".name.~XXXXXX") are removed, those
// of saves still running are not: a save locks its temporary file (flock)
// until it has its final name.
void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream& Stream)>& Write,
                         bool Durable) {
  const std::string target = streams_cpp::ResolveSaveTarget(ToNativePath(FileName));
  const std::string dir = ExtractFilePath(target);
  struct stat st;
  mode_t mode = 0644;
  const bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing) {
    if (S_ISDIR(st.st_mode)) throw EFCreateError(Format(SFCreateError, {FileName, SysErrorMessage(EISDIR)}));
    if (streams_cpp::IsReadOnlyTarget(target, st))
      throw EFCreateError(Format("Cannot write file \"%s\". The file is read-only", {FileName}));
    mode = st.st_mode & 07777;
  }
  streams_cpp::RemoveStaleTemporaries(dir, ExtractFileName(target));
  std::string tmpl = dir + "." + ExtractFileName(target) + ".~XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    // The temporary file goes into the folder: that is what cannot be written.
    const std::string folder = dir.empty() ? GetCurrentDir() : ExcludeTrailingPathDelimiter(dir);
    throw EFCreateError(Format("Cannot create a file in folder \"%s\". %s", {folder, SysErrorMessage(errno)}));
  }
  const std::string tmp(name.data());
  // Held until the file has its final name, so that another save of the same
  // file does not take this one for a leftover.
  ::flock(fd, LOCK_EX | LOCK_NB);
  if (replacing) streams_cpp::KeepOwner(fd, st);
  // After the owner: a change of owner clears the set-user and set-group bits.
  ::fchmod(fd, mode);
  int writeError = 0;
  int held = -1;
  try {
    streams_cpp::TOwnedHandleStream s(fd, &writeError);
    Write(s);
    held = s.Release();
    if (Durable && ::fsync(held) != 0) {
      const int err = errno;
      ::close(held);
      throw EWriteError(Format("Cannot write file \"%s\". %s", {FileName, SysErrorMessage(err)}));
    }
  } catch (...) {
    ::unlink(tmp.c_str());
    // A writer that stopped because the system refused a write gives way to
    // the system's reason.
    if (writeError != 0)
      throw EWriteError(Format("Cannot write file \"%s\". %s", {FileName, SysErrorMessage(writeError)}));
    throw;
  }
  const bool renamed = ::rename(tmp.c_str(), target.c_str()) == 0;
  const int renameError = errno;
  if (!renamed) ::unlink(tmp.c_str());
  ::close(held);
  if (!renamed)
    throw EWriteError(Format("Cannot replace file \"%s\". %s", {FileName, SysErrorMessage(renameError)}));
  if (!Durable) return;
  // The new name reaches the disk with the folder.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}
