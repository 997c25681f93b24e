#pragma once
// Objects, components, streams, lists, string lists and threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"

// ---------------------------------------------------------------------------
// Objects.

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  // The class's own name without namespaces ("TBitmap"), taken from the
  // dynamic type; override where a class must report another name.
  virtual std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TGetStrProc = std::function<void(const std::string& S)>;
using TThreadMethod = std::function<void()>;

class TPersistent : public TObject {
 public:
  // Copies Source into this object. The base asks Source->AssignTo(this);
  // when nobody knows how, raises EConvertError "Cannot assign a X to a Y"
  // (X is "nil" for a null Source).
  virtual void Assign(TPersistent* Source);
  // Copies this object into Dest; the base raises the assign error.
  virtual void AssignTo(TPersistent* Dest);
  virtual std::string GetNamePath() const;

 protected:
  [[noreturn]] void AssignError(TPersistent* Source);
  virtual TPersistent* GetOwner() const { return nullptr; }
};

// ---------------------------------------------------------------------------
// Components.

class TComponent;

enum TOperation { opInsert, opRemove };
enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

// A component frees the components it owns when it goes. Every component
// that asked with FreeNotification, and every component of the same owner,
// hears Notification(this, opRemove) before it is gone. Classes whose own
// members are needed while owned components go should call
// DestroyComponents() in their destructor.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that a
  // sibling already has (names compare without regard to case).
  virtual void SetName(const std::string& NewName);
  int32_t Tag = 0;

  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  // Raises EListError for an index out of range.
  TComponent* Components(int32_t Index) const;
  int32_t ComponentIndex() const;
  // Takes ownership of AComponent (leaving its former owner) and tells every
  // owned component: Notification(AComponent, opInsert).
  void InsertComponent(TComponent* AComponent);
  // Gives up ownership without freeing; tells every owned component first:
  // Notification(AComponent, opRemove).
  void RemoveComponent(TComponent* AComponent);
  // Owned component by name (case-insensitive), nullptr when none.
  TComponent* FindComponent(const std::string& AName) const;
  void DestroyComponents();
  // Sets csDestroying on this component and everything it owns.
  void Destroying();

  // AComponent is told Notification(this, opRemove) when this component
  // goes, and the other way round.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  const TComponentState& ComponentState() const { return state_; }
  // State changes made by loading code and designers.
  void SetDesigning(bool Value, bool SetChildren = true);
  void SetLoading(bool Value);  // csLoading and csReading
  void IncludeState(TComponentStateItem Item) { state_.Include(Item); }
  void ExcludeState(TComponentStateItem Item) { state_.Exclude(Item); }
  // Called once loading is complete; the base clears csLoading.
  virtual void Loaded();

  // Forwarded to every owned component; on opRemove also drops AComponent
  // from the free-notification list.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  std::string GetNamePath() const override { return name_; }

 protected:
  TPersistent* GetOwner() const override { return owner_; }
  virtual void ValidateRename(TComponent* AComponent, const std::string& CurName, const std::string& NewName);

 private:
  void InsertInternal(TComponent* AComponent);
  void RemoveInternal(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState state_;
};

// ---------------------------------------------------------------------------
// Streams. Positions and sizes are 64-bit byte counts.

enum TSeekOrigin { soBeginning, soCurrent, soEnd };
inline constexpr TSeekOrigin soFromBeginning = soBeginning;
inline constexpr TSeekOrigin soFromCurrent = soCurrent;
inline constexpr TSeekOrigin soFromEnd = soEnd;

// File modes for TFileStream: one access mode or'ed with one share mode, or fmCreate.
inline constexpr uint32_t fmCreate = 0xFF00;
inline constexpr uint32_t fmOpenRead = 0x0000;
inline constexpr uint32_t fmOpenWrite = 0x0001;
inline constexpr uint32_t fmOpenReadWrite = 0x0002;
inline constexpr uint32_t fmShareCompat = 0x0000;
inline constexpr uint32_t fmShareExclusive = 0x0010;
inline constexpr uint32_t fmShareDenyWrite = 0x0020;
inline constexpr uint32_t fmShareDenyRead = 0x0030;
inline constexpr uint32_t fmShareDenyNone = 0x0040;

// Little- and big-endian values in byte buffers.
inline uint16_t GetU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t GetU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t GetU32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t GetU64LE(const uint8_t* p) { return uint64_t(GetU32LE(p)) | (uint64_t(GetU32LE(p + 4)) << 32); }
inline uint64_t GetU64BE(const uint8_t* p) { return (uint64_t(GetU32BE(p)) << 32) | uint64_t(GetU32BE(p + 4)); }
inline void PutU16LE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutU16BE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutU32LE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void PutU64LE(uint8_t* p, uint64_t v) { PutU32LE(p, uint32_t(v)); PutU32LE(p + 4, uint32_t(v >> 32)); }
inline void PutU64BE(uint8_t* p, uint64_t v) { PutU32BE(p, uint32_t(v >> 32)); PutU32BE(p + 4, uint32_t(v)); }

class TStream : public TObject {
 public:
  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position and returns the new one. Positions past the end are
  // allowed (a write there extends the stream); a negative result raises
  // EStreamError.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Exactly Count bytes or EReadError ("Stream read error").
  void ReadBuffer(void* Buffer, int64_t Count);
  // Exactly Count bytes or EWriteError ("Stream write error").
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source
  // from its start. Returns the bytes copied; a short source raises EReadError.
  int64_t CopyFrom(TStream* Source, int64_t Count);

  // Fixed-size values in either byte order (EReadError at the end).
  uint8_t ReadU8();
  uint16_t ReadU16LE();
  uint16_t ReadU16BE();
  uint32_t ReadU32LE();
  uint32_t ReadU32BE();
  uint64_t ReadU64LE();
  uint64_t ReadU64BE();
  int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
  int16_t ReadI16LE() { return static_cast<int16_t>(ReadU16LE()); }
  int16_t ReadI16BE() { return static_cast<int16_t>(ReadU16BE()); }
  int32_t ReadI32LE() { return static_cast<int32_t>(ReadU32LE()); }
  int32_t ReadI32BE() { return static_cast<int32_t>(ReadU32BE()); }
  int64_t ReadI64LE() { return static_cast<int64_t>(ReadU64LE()); }
  int64_t ReadI64BE() { return static_cast<int64_t>(ReadU64BE()); }
  float ReadF32LE();
  float ReadF32BE();
  double ReadF64LE();
  double ReadF64BE();
  void WriteU8(uint8_t v);
  void WriteU16LE(uint16_t v);
  void WriteU16BE(uint16_t v);
  void WriteU32LE(uint32_t v);
  void WriteU32BE(uint32_t v);
  void WriteU64LE(uint64_t v);
  void WriteU64BE(uint64_t v);
  void WriteI8(int8_t v) { WriteU8(static_cast<uint8_t>(v)); }
  void WriteI16LE(int16_t v) { WriteU16LE(static_cast<uint16_t>(v)); }
  void WriteI16BE(int16_t v) { WriteU16BE(static_cast<uint16_t>(v)); }
  void WriteI32LE(int32_t v) { WriteU32LE(static_cast<uint32_t>(v)); }
  void WriteI32BE(int32_t v) { WriteU32BE(static_cast<uint32_t>(v)); }
  void WriteI64LE(int64_t v) { WriteU64LE(static_cast<uint64_t>(v)); }
  void WriteI64BE(int64_t v) { WriteU64BE(static_cast<uint64_t>(v)); }
  void WriteF32LE(float v);
  void WriteF32BE(float v);
  void WriteF64LE(double v);
  void WriteF64BE(double v);
};

// A stream over an open file descriptor; the descriptor stays the caller's.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int AHandle) : handle_(AHandle) {}
  int Handle() const { return handle_; }
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;

 protected:
  int handle_ = -1;
};

// A file. fmCreate creates or empties the file (EFCreateError on failure);
// the fmOpen modes open an existing file (EFOpenError, also for a folder).
// A file opened for writing can be read as well. Share modes are accepted
// and not enforced.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& AFileName, uint32_t Mode, uint32_t Rights = 0);
  ~TFileStream() override;
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

// A stream over a block of memory given by a derived class (SetPointer).
// This base reads and seeks; it writes nothing (Write returns 0) and ignores
// SetSize. Seeking past the end is allowed; reads there return 0 bytes.
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }
  void* Memory() const { return memory_; }
  // Writes the whole content (independent of the position); SaveToFile
  // replaces the file only once the content is written.
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

 protected:
  // The memory the stream shows; the caller keeps it alive.
  void SetPointer(void* Ptr, int64_t ASize);
  uint8_t* memory_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// Bytes in memory owned by the stream. Writing past the end grows the
// stream; seeking past the end is allowed and a later write fills the gap
// with zeros.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Raises EOutOfMemory ("Out of memory while expanding memory stream") when
  // the memory cannot be had; bytes added by growing are zero.
  void SetSize(int64_t NewSize) override;
  int64_t Capacity() const { return capacity_; }
  void SetCapacity(int64_t NewCapacity);
  // For a writer that fills the memory in place: ReserveWrite makes room for
  // at least Count bytes at the position (growing as Write does; a gap before
  // the position reads as zeros) and returns where they go, leaving size and
  // position alone; CommitWrite(Count) then takes Count bytes written there
  // into the stream, Count no more than Capacity() - Position().
  uint8_t* ReserveWrite(int64_t Count);
  void CommitWrite(int64_t Count);
  void Clear();
  // Replaces the content with all of Stream (from its start); position 0 after.
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);

 private:
  int64_t capacity_ = 0;
};

// Saves through a temporary file beside FileName that replaces FileName only
// once Write has returned, so a failed save never leaves a damaged file in
// place of a good one. The temporary file goes away on failure and the
// exception (from Write, or EFCreateError / EWriteError) is passed on. A
// replaced file keeps its permission bits, and its owner and group as far as
// the process may set them; a hard link to it is not kept (the name gets a
// new file, the other names keep the old one). Durable waits until the file
// and its new name are on the disk before returning; a file the program
// rewrites each time it needs it (a preview) leaves that to the system, as
// a power cut costs it nothing.
void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream& Stream)>& Write,
                         bool Durable = true);

// Makes a write past the process's file size limit (RLIMIT_FSIZE) fail with
// EFBIG, which WriteFileAtomically reports as the reason of a failed save,
// instead of ending the process with SIGXFSZ: the signal is ignored when it
// has its default action; a handler the process installed stays. The
// program's start-up and the libraries' start-up functions call it.
void IgnoreFileSizeSignal();

// A memory stream whose bytes are a string.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(const std::string& AString = std::string());
  std::string DataString() const;
  // Up to Count bytes from the position.
  std::string ReadString(int64_t Count);
  void WriteString(const std::string& S);
};

// Reads another stream ahead in blocks, for a reader that takes a stream a
// few bytes at a time (a chunk header, a checksum): reads and seeks within
// the block make no call on the source, and the source's size is taken
// once. Reads of a block or more go straight to the source. Read only
// (Write writes nothing); the source must not change while it is read. When
// the reader ends, the source stands where the reader stopped.
class TReadAheadStream : public TStream {
 public:
  explicit TReadAheadStream(TStream* ASource, int64_t BlockSize = int64_t(64) << 10);
  ~TReadAheadStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return size_; }

 private:
  TStream* source_;
  std::vector<uint8_t> block_;
  int64_t blockSize_;
  int64_t blockStart_ = 0;  // the source position of the block's first byte
  int64_t held_ = 0;        // bytes in the block
  int64_t position_ = 0;
  int64_t sourcePosition_ = 0;
  int64_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Lists.

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
enum TDuplicates { dupIgnore, dupAccept, dupError };
// < 0, 0, > 0 as the first item sorts before, with or after the second.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

// A list of untyped pointers. Every bad index raises EListError
// ("List index out of bounds (%d)").
class TList : public TObject {
 public:
  ~TList() override;
  int32_t Add(void* Item);
  void Insert(int32_t Index, void* Item);
  void Delete(int32_t Index);
  // Index the item had, -1 when absent.
  int32_t Remove(void* Item);
  // Takes the item out without the delete notification; nullptr when absent.
  void* Extract(void* Item);
  int32_t IndexOf(void* Item) const;
  void Exchange(int32_t Index1, int32_t Index2);
  void Move(int32_t CurIndex, int32_t NewIndex);
  // Stable sort; an inconsistent compare function cannot break it.
  void Sort(const TListSortCompare& Compare);
  // Removes nil items.
  void Pack();
  virtual void Clear();
  void* First() const;
  void* Last() const;
  TList* Expand();

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Growing adds nil items.
  void SetCount(int32_t NewCount);
  int32_t Capacity() const { return capacity_; }
  // A capacity below Count or negative raises EListError.
  void SetCapacity(int32_t NewCapacity);
  void* Items(int32_t Index) const;
  void SetItems(int32_t Index, void* Item);
  void* operator[](int32_t Index) const { return Items(Index); }
  std::vector<void*>& List() { return items_; }

 protected:
  virtual void Notify(void* Ptr, TListNotification Action);
  [[noreturn]] static void Error(const char* Msg, int32_t Data);
  void CheckIndex(int32_t Index) const;

 private:
  std::vector<void*> items_;
  int32_t capacity_ = 0;
};

// A list of objects that frees an object when it is deleted, removed or the
// list is cleared or freed, while OwnsObjects is true.
class TObjectList : public TList {
 public:
  explicit TObjectList(bool AOwnsObjects = true) : OwnsObjects(AOwnsObjects) {}
  ~TObjectList() override;
  bool OwnsObjects;
  int32_t Add(TObject* AObject) { return TList::Add(AObject); }
  void Insert(int32_t Index, TObject* AObject) { TList::Insert(Index, AObject); }
  int32_t Remove(TObject* AObject) { return TList::Remove(AObject); }
  TObject* Extract(TObject* Item) { return static_cast<TObject*>(TList::Extract(Item)); }
  int32_t IndexOf(TObject* AObject) const { return TList::IndexOf(AObject); }
  TObject* Items(int32_t Index) const { return static_cast<TObject*>(TList::Items(Index)); }
  void SetItems(int32_t Index, TObject* AObject);
  TObject* operator[](int32_t Index) const { return Items(Index); }
  TObject* First() const { return static_cast<TObject*>(TList::First()); }
  TObject* Last() const { return static_cast<TObject*>(TList::Last()); }

 protected:
  void Notify(void* Ptr, TListNotification Action) override;
};

// A growable array of bits. Reading past Size raises EBitsError
// ("Bits index out of range"); writing past it grows the array.
class TBits : public TObject {
 public:
  int32_t Size() const { return static_cast<int32_t>(bits_.size()); }
  // A negative size raises EBitsError.
  void SetSize(int32_t Value);
  bool Bits(int32_t Index) const;
  void SetBits(int32_t Index, bool Value);
  // The first clear bit, or Size when every bit is set.
  int32_t OpenBit() const;

 private:
  std::vector<bool> bits_;
};

// A list guarded by a recursive lock: LockList returns the list and holds
// the lock until UnlockList.
class TThreadList : public TObject {
 public:
  TDuplicates Duplicates = dupIgnore;
  void Add(void* Item);  // dupIgnore leaves an item already there alone; dupError raises EListError
  void Remove(void* Item);
  void Clear();
  TList* LockList();
  void UnlockList();

 private:
  std::recursive_mutex m_;
  TList list_;
};

// ---------------------------------------------------------------------------
// String lists.


// The abstract list of strings with objects that controls (list boxes, memo
// lines) and TStringList implement. Bad indexes raise EStringListError
// ("List index out of bounds (%d)").
class TStrings : public TPersistent {
 public:
  virtual int32_t Count() const = 0;
  virtual std::string Get(int32_t Index) const = 0;
  virtual void Put(int32_t Index, const std::string& S);
  virtual TObject* GetObject(int32_t Index) const;
  virtual void PutObject(int32_t Index, TObject* AObject);
  virtual void Insert(int32_t Index, const std::string& S) = 0;
  virtual void InsertObject(int32_t Index, const std::string& S, TObject* AObject);
  virtual void Delete(int32_t Index) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const std::string& S);
  virtual int32_t AddObject(const std::string& S, TObject* AObject);
  void Append(const std::string& S) { Add(S); }
  void AddStrings(const TStrings* Strings);
  virtual void Exchange(int32_t Index1, int32_t Index2);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  // First index of S (case-insensitive unless the list says otherwise), -1 if none.
  virtual int32_t IndexOf(const std::string& S) const;
  // First index whose name part equals Name, -1 if none.
  virtual int32_t IndexOfName(const std::string& Name) const;
  int32_t IndexOfObject(TObject* AObject) const;
  bool Equals(const TStrings* Strings) const;

  std::string Strings(int32_t Index) const { return Get(Index); }
  std::string operator[](int32_t Index) const { return Get(Index); }
  TObject* Objects(int32_t Index) const { return GetObject(Index); }
  void SetObjects(int32_t Index, TObject* AObject) { PutObject(Index, AObject); }

  // Lines joined with CR LF after each line. SetText splits at CR LF, LF or CR.
  virtual std::string Text() const;
  virtual void SetText(const std::string& Value);
  // Items separated by ','; items with blanks, commas, quotes or control
  // characters are double-quoted with quotes doubled. Reading also splits at
  // blanks outside quotes.
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);
  // As CommaText with Delimiter and QuoteChar; with StrictDelimiter only the
  // delimiter separates and items are quoted only when they hold the
  // delimiter or the quote.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Value);
  char Delimiter = ',';
  char QuoteChar = '"';
  bool StrictDelimiter = false;
  char NameValueSeparator = '=';

  // "Name=Value" items.
  std::string Names(int32_t Index) const;
  std::string ValueFromIndex(int32_t Index) const;
  std::string Values(const std::string& Name) const;
  // An empty value deletes the item.
  void SetValue(const std::string& Name, const std::string& Value);

  // While the update count is above zero, changes do not fire notifications.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

  // Lines in the stream's or file's bytes (a UTF-8 byte order mark is skipped).
  virtual void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  // Text written as it is (CR LF line ends); SaveToFile replaces the file
  // only once the text is written.
  virtual void SaveToStream(TStream* Stream) const;
  void SaveToFile(const std::string& FileName) const;

  // Copies strings, objects and the delimiter settings of another TStrings.
  void Assign(TPersistent* Source) override;

  virtual bool GetCaseSensitive() const { return false; }

 protected:
  virtual void SetUpdateState(bool Updating);
  [[noreturn]] static void Error(const char* Msg, int32_t Data);
  int CompareStrings(const std::string& S1, const std::string& S2) const;

 private:
  int32_t updateCount_ = 0;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* List, int32_t Index1, int32_t Index2)>;

// The stored list of strings. A sorted list keeps its order by
// CompareStrings and refuses Insert, Exchange and Move ("Operation not
// allowed on sorted list"); Duplicates rules additions to a sorted list.
class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;

  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  std::string Get(int32_t Index) const override;
  void Put(int32_t Index, const std::string& S) override;
  TObject* GetObject(int32_t Index) const override;
  void PutObject(int32_t Index, TObject* AObject) override;
  void Insert(int32_t Index, const std::string& S) override;
  void InsertObject(int32_t Index, const std::string& S, TObject* AObject) override;
  void Delete(int32_t Index) override;
  void Clear() override;
  int32_t Add(const std::string& S) override;
  int32_t AddObject(const std::string& S, TObject* AObject) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  void Move(int32_t CurIndex, int32_t NewIndex) override;
  int32_t IndexOf(const std::string& S) const override;
  // Binary search of a sorted list: true and the index when found, else
  // false and the index where S would go.
  bool Find(const std::string& S, int32_t& Index) const;
  virtual void Sort();
  void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool Value);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool Value);
  bool GetCaseSensitive() const override { return caseSensitive_; }
  TDuplicates Duplicates = dupIgnore;
  // Objects are freed when their items go.
  bool OwnsObjects = false;

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void Changed();
  virtual void Changing();
  void SetUpdateState(bool Updating) override;

 private:
  struct Item {
    std::string S;
    TObject* Obj = nullptr;
  };
  void InsertItem(int32_t Index, const std::string& S, TObject* AObject);
  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
};

// ---------------------------------------------------------------------------
// Threads and the GUI thread's synchronize queue.

// The GUI thread: the thread that started the program (or the one named by
// SetMainThread).
bool IsMainThread();
void SetMainThread();
std::thread::id MainThreadID();

// Runs the work queued for the GUI thread by Synchronize and Queue. Waits up
// to timeoutMs (real time) for work to arrive when none is queued. Returns
// true when it ran anything. Must be called on the GUI thread.
bool CheckSynchronize(uint32_t timeoutMs = 0);
// Called (from the queuing thread) whenever work is queued for the GUI
// thread, so the message loop can wake up. Pass nullptr to remove.
void SetWakeMainThread(std::function<void()> wake);

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A thread running Execute on a std::thread. A C++ base constructor cannot
// know when the derived object is complete, so construction never starts the
// thread: call Start() once the object is built (CreateSuspended only sets
// Suspended()). Stops are cooperative: Terminate sets Terminated, which
// Execute checks. Suspend is cooperative too: a thread suspending itself waits
// at once; one suspended by another thread waits at its next call to
// Terminated(). The destructor terminates, resumes and waits for the thread;
// but a derived class's members are gone by then, so a class whose Execute
// uses its own members calls StopThread() in its destructor.
class TThread : public TObject {
 public:
  explicit TThread(bool CreateSuspended = false);
  ~TThread() override;

  // Starts a thread created suspended, or resumes a suspended one.
  void Start();
  void Resume() { Start(); }
  void Suspend();
  void Terminate();
  // Waits until Execute has returned and returns ReturnValue. On the GUI
  // thread it runs queued Synchronize work while it waits. Raises EThread
  // when called by the thread itself.
  int32_t WaitFor();

  bool Terminated();
  bool Suspended() const { return suspended_; }
  bool Finished() const { return finished_; }
  std::thread::id ThreadID() const { return threadId_; }
  TThreadPriority Priority() const { return priority_; }
  // Takes effect at once on a running thread, or when a thread not yet
  // started starts. The system lets a process lower a thread's priority but
  // not raise it again without privileges: a raise it refuses leaves the
  // thread where it was.
  void SetPriority(TThreadPriority Value);
  int32_t ReturnValue = 0;
  // Freed by the thread itself once Execute has returned and OnTerminate has run.
  bool FreeOnTerminate = false;
  // Runs on the GUI thread (through Synchronize) after Execute returns.
  TNotifyEvent OnTerminate;
  // What Execute raised, if anything.
  std::exception_ptr FatalException;

  // Runs Method on the GUI thread and waits for it; an exception it raises
  // is raised again in the calling thread. On the GUI thread it just runs.
  void Synchronize(const TThreadMethod& Method);
  static void Synchronize(TThread* AThread, const TThreadMethod& Method);
  // Queues Method for the GUI thread without waiting (runs at once on the GUI thread).
  void Queue(const TThreadMethod& Method);
  static void Queue(TThread* AThread, const TThreadMethod& Method);
  // Drops queued, not yet run Queue work of AThread.
  static void RemoveQueuedEvents(TThread* AThread);
  static TThread* CurrentThread();

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();
  // Terminates, resumes and waits for a started thread that has not finished
  // (serving Synchronize work on the GUI thread); does nothing otherwise.
  void StopThread();

 private:
  void Run();
  void WaitWhileSuspended(std::unique_lock<std::mutex>& lock);

  std::thread thread_;
  std::thread::id threadId_;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> suspended_{false};
  std::atomic<bool> finished_{false};
  bool started_ = false;
  std::atomic<TThreadPriority> priority_{tpNormal};
  int nativeId_ = 0;  // the system's id of the running thread, under m_
};
