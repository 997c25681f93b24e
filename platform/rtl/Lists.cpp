// Pointer and object lists.
#include <algorithm>

#include "platform/rtl/Classes.h"

namespace lists_cpp {
// Stable merge sort that stays within bounds whatever the compare function
// answers (a faulty compare only gives a strange order).
void MergeSort(std::vector<void*>& v, const TListSortCompare& cmp) {
  const size_t n = v.size();
  std::vector<void*> tmp(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are clamped to n, so a short last run is simply copied. With n = 5 and width =
      // 2, lo = 4 gives mid = hi = 5 and only the left loop runs.
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      // On a tie the left item goes first, because the right one is taken only when it compares
      // strictly less. That keeps the sort stable.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = cmp(v[j], v[i]) < 0 ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    // Each pass reads v and writes tmp, so v stays a complete permutation even if the compare
    // function throws in mid-pass.
    v.swap(tmp);
  }
}
}  // namespace lists_cpp

TList::~TList() { Clear(); }

void TList::Error(const char* Msg, int32_t Data) { throw EListError(Format(Msg, {Data})); }

void TList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
}

int32_t TList::Add(void* Item) {
  int32_t i = Count();
  items_.push_back(Item);
  capacity_ = std::max(capacity_, Count());
  // Null entries are stored but never announced, here or in the other methods that notify.
  if (Item) Notify(Item, lnAdded);
  return i;
}

void TList::Insert(int32_t Index, void* Item) {
  // Index == Count() is allowed and appends, so CheckIndex would be too strict here.
  if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
  items_.insert(items_.begin() + Index, Item);
  capacity_ = std::max(capacity_, Count());
  if (Item) Notify(Item, lnAdded);
}

void TList::Delete(int32_t Index) {
  CheckIndex(Index);
  void* p = items_[static_cast<size_t>(Index)];
  // The entry leaves the list before Notify runs, because an owning list frees the object there
  // and must not still hold its pointer.
  items_.erase(items_.begin() + Index);
  if (p) Notify(p, lnDeleted);
}

int32_t TList::Remove(void* Item) {
  // Only the first match is removed. The result is the index it had before removal, or -1 when it
  // was absent.
  int32_t i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void* TList::Extract(void* Item) {
  int32_t i = IndexOf(Item);
  if (i < 0) return nullptr;
  // Erasing directly instead of calling Delete means lnExtracted is sent, not lnDeleted, so an
  // owning TObjectList hands the object over without freeing it.
  items_.erase(items_.begin() + i);
  if (Item) Notify(Item, lnExtracted);
  return Item;
}

int32_t TList::IndexOf(void* Item) const {
  auto it = std::find(items_.begin(), items_.end(), Item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(items_[static_cast<size_t>(Index1)], items_[static_cast<size_t>(Index2)]);
}

void TList::Move(int32_t CurIndex, int32_t NewIndex) {
  // Equal indexes return before the range checks, so such a call never raises.
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  void* p = items_[static_cast<size_t>(CurIndex)];
  items_.erase(items_.begin() + CurIndex);
  // NewIndex is the final position, counted after the removal: on A B C D, Move(0, 2) leaves B C
  // D, then gives B C A D. Nothing is notified, since the contents are unchanged.
  items_.insert(items_.begin() + NewIndex, p);
}

void TList::Sort(const TListSortCompare& Compare) {
  if (Compare && items_.size() > 1) lists_cpp::MergeSort(items_, Compare);
}

void TList::Pack() {
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Clear() {
  // Delete from the end so that notifications see a consistent list.
  while (!items_.empty()) {
    void* p = items_.back();
    items_.pop_back();
    if (p) Notify(p, lnDeleted);
  }
  capacity_ = 0;
}

void* TList::First() const { return Items(0); }
// On an empty list the index is -1, so this raises EListError rather than returning null.
void* TList::Last() const { return Items(Count() - 1); }

TList* TList::Expand() {
  // Grows by 4, then by 16 above 8, then by a quarter above 64: 0, 4, 8, 12, 28, 44, 60, 76, 95.
  if (Count() == capacity_) SetCapacity(capacity_ + (capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4)));
  return this;
}

void TList::SetCount(int32_t NewCount) {
  if (NewCount < 0) Error(SListCountError, NewCount);
  while (Count() > NewCount) Delete(Count() - 1);
  // Surplus items have already gone through Delete with their notifications, so this resize can
  // only add null entries.
  items_.resize(static_cast<size_t>(NewCount), nullptr);
  capacity_ = std::max(capacity_, NewCount);
}

void TList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < Count()) Error(SListCapacityError, NewCapacity);
  // reserve never shrinks the vector, so a lower NewCapacity changes only the reported figure.
  items_.reserve(static_cast<size_t>(NewCapacity));
  capacity_ = NewCapacity;
}

void* TList::Items(int32_t Index) const {
  CheckIndex(Index);
  return items_[static_cast<size_t>(Index)];
}

void TList::SetItems(int32_t Index, void* Item) {
  CheckIndex(Index);
  void* old = items_[static_cast<size_t>(Index)];
  // Storing the same pointer again must do nothing; otherwise an owning list would free the object
  // it still holds.
  if (old == Item) return;
  items_[static_cast<size_t>(Index)] = Item;
  if (old) Notify(old, lnDeleted);
  if (Item) Notify(Item, lnAdded);
}

void TList::Notify(void* /*Ptr*/, TListNotification /*Action*/) {}

// ---------------------------------------------------------------------------

TObjectList::~TObjectList() {
  // TList's destructor runs after this class is gone, so free here.
  Clear();
}

void TObjectList::SetItems(int32_t Index, TObject* AObject) { TList::SetItems(Index, AObject); }

void TObjectList::Notify(void* Ptr, TListNotification Action) {
  // Extracted items are left alone, as they now belong to the caller.
  if (OwnsObjects && Action == lnDeleted) delete static_cast<TObject*>(Ptr);
}

// ---------------------------------------------------------------------------

void TBits::SetSize(int32_t Value) {
  if (Value < 0) throw EBitsError(SBitsIndexError);
  bits_.resize(static_cast<size_t>(Value), false);
}

bool TBits::Bits(int32_t Index) const {
  if (Index < 0 || Index >= Size()) throw EBitsError(SBitsIndexError);
  return bits_[static_cast<size_t>(Index)];
}

void TBits::SetBits(int32_t Index, bool Value) {
  if (Index < 0) throw EBitsError(SBitsIndexError);
  // Writing past the end grows the set, even for false, with the new bits in between cleared.
  // Reading past the end raises instead.
  if (Index >= Size()) SetSize(Index + 1);
  bits_[static_cast<size_t>(Index)] = Value;
}

int32_t TBits::OpenBit() const {
  for (size_t i = 0; i < bits_.size(); ++i)
    if (!bits_[i]) return static_cast<int32_t>(i);
  // With no clear bit the result is one past the last index, which SetBits accepts by growing.
  return Size();
}

// ---------------------------------------------------------------------------

void TThreadList::Add(void* Item) {
  std::lock_guard<std::recursive_mutex> g(m_);
  // dupAccept skips the linear search. A duplicate under any setting other than dupAccept or
  // dupError is dropped silently.
  if (Duplicates == dupAccept || list_.IndexOf(Item) < 0) {
    list_.Add(Item);
  } else if (Duplicates == dupError) {
    throw EListError(Format(SDuplicateItem, {static_cast<int64_t>(reinterpret_cast<intptr_t>(Item))}));
  }
}

void TThreadList::Remove(void* Item) {
  std::lock_guard<std::recursive_mutex> g(m_);
  list_.Remove(Item);
}

void TThreadList::Clear() {
  std::lock_guard<std::recursive_mutex> g(m_);
  list_.Clear();
}

TList* TThreadList::LockList() {
  // The lock stays held after returning, so each LockList needs an UnlockList on the same thread.
  // The mutex is recursive, so that thread can still call Add, Remove or Clear meanwhile.
  m_.lock();
  return &list_;
}

void TThreadList::UnlockList() { m_.unlock(); }
