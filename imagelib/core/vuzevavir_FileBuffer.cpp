// The temporary-file store behind file-backed images: one exclusively
// created file per buffer, lent out as memory blocks.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imagelib/core/vuzevavir.h"
#include "platform/rtl/SysUtils.h"

std::string IETempFolder;

namespace vuzevavir_filebuffer {

uint32_t RandomName() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, 2147483646)(gen);
}

int OpenExclusive(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr int64_t kCopyChunk = 1048576;

}  // namespace vuzevavir_filebuffer

using namespace vuzevavir_filebuffer;

void IEGetTempFileName(const std::string& Prefix, const std::string& Folder, std::string& Name) {
  char hex[16];
  do {
    std::snprintf(hex, sizeof hex, "%.8X", RandomName());
    Name = Folder + Prefix + "-" + hex + ".tmp";
  } while (FileExists(Name) || DirectoryExists(Name));
}

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& FileName)
    : THandleStream(OpenExclusive(FileName)), fFileName(FileName) {
  if (handle_ < 0) throw EInOutError("Unable to create " + FileName);
  // The name goes at once; the open descriptor keeps the file until it is
  // closed, so nothing is left behind however the program ends. The name is
  // never removed later: by then it may belong to another file.
  ::unlink(fFileName.c_str());
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  if (handle_ >= 0) {
    ::close(handle_);
    handle_ = -1;
  }
}

// ---------------------------------------------------------------------------

TIEFileBuffer::TIEFileBuffer() = default;

TIEFileBuffer::~TIEFileBuffer() {
  try {
    DeAllocate();
  } catch (...) {
    // Blocks that cannot be written back while the file goes are lost with it.
  }
}

bool TIEFileBuffer::AllocateFile(const std::string& Prefix, int64_t Size) {
  DropView();
  std::string folder = !IETempFolder.empty() ? IETempFolder : IncludeTrailingPathDelimiter(GetTempDir());
  // The name test and the exclusive create can race with another process;
  // a few new names settle that.
  for (int attempt = 0; attempt < 8; ++attempt) {
    IEGetTempFileName(Prefix, folder, FileName);
    try {
      FileStream = std::make_unique<TIETemporaryFileStream>(FileName);
    } catch (const Exception&) {
      FileStream.reset();
      if (FileExists(FileName)) continue;  // taken by someone else meanwhile
      return false;
    }
    try {
      FileStream->SetSize(Size);
    } catch (const Exception&) {
      FileStream.reset();
      return false;
    }
    return true;
  }
  return false;
}

void TIEFileBuffer::SetFileSize(int64_t Size) {
  // Pages of the view past a shorter end could no longer be read.
  if (Size < fViewSize) DropView();
  if (FileStream) FileStream->SetSize(Size);
}

// Reading a block is one copy out of the file's pages once they are mapped,
// where a positioned read pays a call into the kernel and its page lookups
// for every block: a thumbnail view reads a block for each cell of each
// paint. The view covers the file as long as it was when made; a read past
// that makes it again, and one that reaches past the file's end gets none
// (and leaves the view as it is).
const uint8_t* TIEFileBuffer::ReadView(int64_t End) {
  if (End <= fViewSize) return static_cast<const uint8_t*>(fView);
  struct stat st {};
  if (!FileStream || ::fstat(FileStream->Handle(), &st) != 0 || st.st_size < End) return nullptr;
  DropView();
  void* view = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, FileStream->Handle(), 0);
  if (view == MAP_FAILED) return nullptr;
  fView = view;
  fViewSize = st.st_size;
  return static_cast<const uint8_t*>(fView);
}

void TIEFileBuffer::DropView() {
  if (fView) ::munmap(fView, size_t(fViewSize));
  fView = nullptr;
  fViewSize = 0;
}

void* TIEFileBuffer::Map(TIEDataAccess Access, int64_t Size, int64_t Position) {
  if (Size < 0 || Position < 0 || Size > INT64_MAX - Position)
    throw EInvalidOperation("Invalid block of a temporary file");
  const bool read = FileStream && (Access & iedRead) && Size > 0;
  // A block read from the file is zeroed only past what the file holds.
  void* block = read ? std::malloc(size_t(Size)) : std::calloc(size_t(Size > 0 ? Size : 1), 1);
  if (!block) throw EOutOfMemory("Not enough memory for a row of " + std::to_string(Size) + " bytes");
  try {
    if (const uint8_t* view = read ? ReadView(Position + Size) : nullptr) {
      std::memcpy(block, view + Position, size_t(Size));
    } else if (read) {
      int64_t done = 0;
      while (done < Size) {
        const ssize_t n = ::pread(FileStream->Handle(), static_cast<uint8_t*>(block) + done, size_t(Size - done),
                                  off_t(Position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
      }
      // Past the written end of the file the block is zero.
      std::memset(static_cast<uint8_t*>(block) + done, 0, size_t(Size - done));
    }
    Blocks.push_back(TMappedBlock{Position, Size, block, Access});
  } catch (...) {
    std::free(block);
    throw;
  }
  return block;
}

int32_t TIEFileBuffer::IndexOfBlock(const void* Block) const {
  for (size_t i = 0; i < Blocks.size(); ++i)
    if (Blocks[i].Block == Block) return int32_t(i);
  return -1;
}

void TIEFileBuffer::Unmap(void* Block) {
  int32_t index = IndexOfBlock(Block);
  if (index < 0) throw EListError("List index out of bounds (-1)");
  TMappedBlock rec = Blocks[size_t(index)];
  Blocks.erase(Blocks.begin() + index);
  struct Freer {
    void* p;
    ~Freer() { std::free(p); }
  } freer{rec.Block};
  if ((rec.Access & iedWrite) && FileStream && rec.Size > 0) {
    FileStream->Seek(rec.Position, soBeginning);
    FileStream->WriteBuffer(rec.Block, rec.Size);
  }
}

void TIEFileBuffer::AddAccess(void* Block, TIEDataAccess Access) {
  const int32_t index = IndexOfBlock(Block);
  if (index < 0) throw EListError("List index out of bounds (-1)");
  Blocks[size_t(index)].Access |= Access;
}

void TIEFileBuffer::Discard(void* Block) {
  const int32_t index = IndexOfBlock(Block);
  if (index < 0) throw EListError("List index out of bounds (-1)");
  std::free(Blocks[size_t(index)].Block);
  Blocks.erase(Blocks.begin() + index);
}

void TIEFileBuffer::UnmapAll() {
  if (!FileStream) return;
  while (!Blocks.empty()) Unmap(Blocks.back().Block);
}

void TIEFileBuffer::CopyTo(TIEFileBuffer* Dest, int64_t Size, int64_t Position) {
  if (!Dest || !FileStream || !Dest->FileStream) return;
  UnmapAll();
  Dest->UnmapAll();
  FileStream->Seek(Position, soBeginning);
  Dest->FileStream->Seek(Position, soBeginning);
  std::vector<uint8_t> buffer(static_cast<size_t>(kCopyChunk));
  int64_t remaining = Size;
  do {
    int64_t n = std::min(remaining, kCopyChunk);
    if (n > 0) {
      FileStream->ReadBuffer(buffer.data(), n);
      Dest->FileStream->WriteBuffer(buffer.data(), n);
    }
    remaining -= n;
  } while (remaining > 0);
}

void TIEFileBuffer::DeAllocate() {
  DropView();
  if (!FileStream) {
    // Blocks mapped without a file hold no data to write back.
    for (auto& b : Blocks) std::free(b.Block);
    Blocks.clear();
    return;
  }
  try {
    UnmapAll();
  } catch (...) {
    for (auto& b : Blocks) std::free(b.Block);
    Blocks.clear();
    FileStream.reset();
    throw;
  }
  // Closing the nameless file releases it.
  FileStream.reset();
}
