// TStrings and TStringList.
#include <algorithm>

#include "platform/rtl/Classes.h"

// Keeps a list of strings, each with an optional object, in two layers. TStrings builds text,
// delimited, name/value and stream operations on a few primitives such as Get, Insert and Delete,
// and TStringList supplies these over a vector of items. Parsing and loading end in Clear followed
// by Add, so a sorted list places or drops incoming lines by its own rules. BeginUpdate and
// EndUpdate bracket compound edits, and their nesting count holds events back until the outermost
// pair closes. Bad indices raise exceptions, so bulk methods close the update before they rethrow.
void TStrings::Error(const char* Msg, int32_t Data) { throw EStringListError(Format(Msg, {Data})); }

void TStrings::Put(int32_t Index, const std::string& S) {
  // The object must be read before Delete removes the line it hangs on. TStringList replaces this
  // delete-and-reinsert with an in-place write that leaves the object alone.
  TObject* obj = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, obj);
}

// The base keeps no objects: reads give null and writes are dropped, so AddObject and Exchange
// still work on a list without object storage.
TObject* TStrings::GetObject(int32_t /*Index*/) const { return nullptr; }
void TStrings::PutObject(int32_t /*Index*/, TObject* /*AObject*/) {}

void TStrings::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

int32_t TStrings::Add(const std::string& S) {
  int32_t i = Count();
  Insert(i, S);
  return i;
}

int32_t TStrings::AddObject(const std::string& S, TObject* AObject) {
  // The object goes to the index that Add reports, since a list may place the string elsewhere
  // than at the end.
  int32_t i = Add(S);
  PutObject(i, AObject);
  return i;
}

void TStrings::AddStrings(const TStrings* Strings) {
  if (!Strings) return;
  BeginUpdate();
  try {
    // Only object pointers are copied, so afterwards both lists refer to the same objects.
    for (int32_t i = 0; i < Strings->Count(); ++i) AddObject(Strings->Get(i), Strings->GetObject(i));
  } catch (...) {
    // Without this call the update count would stay above zero and the list would raise no more
    // change events.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int32_t Index1, int32_t Index2) {
  BeginUpdate();
  try {
    std::string s = Get(Index1);
    TObject* o = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s);
    PutObject(Index2, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  BeginUpdate();
  try {
    std::string s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    Delete(CurIndex);
    // NewIndex counts positions after the removal: moving 0 to 2 in A, B, C leaves B, C and then
    // inserts at 2, giving B, C, A.
    InsertObject(NewIndex, s, o);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Searching, name lookup and sorting share this comparison, so they agree on which strings are
// equal.
int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const {
  return GetCaseSensitive() ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

int32_t TStrings::IndexOf(const std::string& S) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int32_t TStrings::IndexOfName(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    size_t p = s.find(NameValueSeparator);
    // A line without the separator has no name and is passed over; an empty Name matches only a
    // line that starts with the separator.
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

// Compares pointers, so null finds the first line that has no object.
int32_t TStrings::IndexOfObject(TObject* AObject) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetObject(i) == AObject) return i;
  return -1;
}

// Compares the exact bytes whatever the case setting, and ignores the objects.
bool TStrings::Equals(const TStrings* Strings) const {
  if (!Strings || Strings->Count() != Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Get(i) != Strings->Get(i)) return false;
  return true;
}

std::string TStrings::Text() const {
  std::string r;
  for (int32_t i = 0; i < Count(); ++i) {
    r += Get(i);
    // The last line gets a break too. That keeps an empty list, which gives no text, apart from a
    // list of one empty line, which gives a single break.
    r += "\r\n";
  }
  return r;
}

void TStrings::SetText(const std::string& Value) {
  BeginUpdate();
  try {
    Clear();
    size_t i = 0;
    while (i < Value.size()) {
      size_t j = i;
      while (j < Value.size() && Value[j] != '\r' && Value[j] != '\n') ++j;
      // CR, LF or the pair ends a line, so "a\r\n\nb" gives a, an empty line and b. A break at the
      // very end adds no further line.
      Add(Value.substr(i, j - i));
      if (j < Value.size() && Value[j] == '\r') ++j;
      if (j < Value.size() && Value[j] == '\n') ++j;
      i = j;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

namespace stringlist_cpp {
std::string Quote(const std::string& s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    // A quote inside the text is doubled so that the parser can tell it from the closing one: a"b
    // becomes "a""b".
    if (c == quote) r += quote;
  }
  r += quote;
  return r;
}
}  // namespace stringlist_cpp

std::string TStrings::DelimitedText() const {
  // One empty line would otherwise give empty text, which SetDelimitedText reads as no items at
  // all. A bare pair of quotes reads back as one empty item.
  if (Count() == 1 && Get(0).empty()) return std::string(2, QuoteChar);
  std::string r;
  for (int32_t i = 0; i < Count(); ++i) {
    std::string s = Get(i);
    bool needs = false;
    for (char c : s) {
      unsigned char u = static_cast<unsigned char>(c);
      // Outside strict mode blanks and control characters force quotes as well, because the parser
      // splits on them there.
      if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && u <= ' ')) needs = true;
    }
    if (i > 0) r += Delimiter;
    r += needs ? stringlist_cpp::Quote(s, QuoteChar) : s;
  }
  return r;
}

void TStrings::SetDelimitedText(const std::string& Value) {
  BeginUpdate();
  try {
    Clear();
    auto isSep = [&](char c) {
      return c == Delimiter || (!StrictDelimiter && static_cast<unsigned char>(c) <= ' ' && c != 0);
    };
    size_t i = 0, n = Value.size();
    // Stops at the delimiter even if that is itself a blank. With a tab as delimiter, two tabs in
    // a row therefore still enclose an empty item.
    auto skipBlanks = [&]() {
      if (StrictDelimiter) return;
      while (i < n && static_cast<unsigned char>(Value[i]) <= ' ' && Value[i] != Delimiter) ++i;
    };
    skipBlanks();
    // Outside strict mode a blank separates items just as a delimiter does, but only delimiters
    // can produce empty ones: with a comma, "a b,,c" gives a, b, an empty item and c.
    while (i < n) {
      std::string item;
      if (Value[i] == QuoteChar) {
        ++i;
        while (i < n) {
          if (Value[i] == QuoteChar) {
            // Two quotes in a row stand for one quote character; a single one closes the item. An
            // item that is never closed runs to the end of the text.
            if (i + 1 < n && Value[i + 1] == QuoteChar) {
              item += QuoteChar;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += Value[i++];
        }
      } else {
        while (i < n && !isSep(Value[i])) item += Value[i++];
      }
      Add(item);
      skipBlanks();
      if (i < n && Value[i] == Delimiter) {
        ++i;
        // A delimiter that ends the text stands for one more, empty item.
        if (i >= n) Add(std::string());
        skipBlanks();
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStrings::CommaText() const {
  // The output depends on separator fields that a const method cannot switch, so a temporary copy
  // with fixed settings does the formatting.
  TStringList tmp;
  tmp.Delimiter = ',';
  tmp.QuoteChar = '"';
  tmp.StrictDelimiter = false;
  tmp.AddStrings(this);
  return tmp.DelimitedText();
}

void TStrings::SetCommaText(const std::string& Value) {
  // The separator fields are borrowed for the call and put back on both exits. Change events
  // raised while parsing still see the comma settings.
  char d = Delimiter, q = QuoteChar;
  bool strict = StrictDelimiter;
  Delimiter = ',';
  QuoteChar = '"';
  StrictDelimiter = false;
  try {
    SetDelimitedText(Value);
  } catch (...) {
    Delimiter = d;
    QuoteChar = q;
    StrictDelimiter = strict;
    throw;
  }
  Delimiter = d;
  QuoteChar = q;
  StrictDelimiter = strict;
}

std::string TStrings::Names(int32_t Index) const {
  std::string s = Get(Index);
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStrings::ValueFromIndex(int32_t Index) const {
  std::string s = Get(Index);
  size_t p = s.find(NameValueSeparator);
  // Only the first separator splits the line: with '=' as separator, "a=b=c" has the name a and
  // the value b=c.
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

std::string TStrings::Values(const std::string& Name) const {
  int32_t i = IndexOfName(Name);
  // A missing name and a name with an empty value give the same empty result; IndexOfName tells
  // them apart.
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValue(const std::string& Name, const std::string& Value) {
  int32_t i = IndexOfName(Name);
  // An empty value removes the line, or does nothing if the name is absent. On a sorted
  // TStringList replacing an existing value throws, because Put refuses it.
  if (!Value.empty()) {
    std::string item = Name + NameValueSeparator + Value;
    if (i < 0) Add(item);
    else Put(i, item);
  } else if (i >= 0) {
    Delete(i);
  }
}

void TStrings::BeginUpdate() {
  // Must run before the count rises, since Changing raises its event only while the count is zero.
  // EndUpdate lowers the count first for the same reason.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // A surplus call is ignored, so the count cannot go negative.
  if (updateCount_ <= 0) return;
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool /*Updating*/) {}

void TStrings::LoadFromStream(TStream* Stream) {
  // Reads from the current position to the end, not the whole stream.
  int64_t n = Stream->Size() - Stream->Position();
  std::string s;
  if (n > 0) {
    try {
      s.resize(static_cast<size_t>(n));
    } catch (const std::exception&) {
      // Any failure to size the buffer, whether the length is too large or memory runs out, is
      // reported as the framework's own exception.
      throw EOutOfMemory(SOutOfMemory);
    }
    int64_t got = Stream->Read(s.data(), n);
    // Cuts the buffer to what was really read, and to nothing if Read returns a negative number.
    s.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
  }
  // Drops a UTF-8 byte order mark, which would otherwise become part of the first line.
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    s.erase(0, 3);
  SetText(s);
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TStrings::SaveToStream(TStream* Stream) const {
  std::string t = Text();
  Stream->WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
}

void TStrings::SaveToFile(const std::string& FileName) const {
  WriteFileAtomically(FileName, [this](TStream& f) { SaveToStream(&f); });
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TStrings*>(Source)) {
    // Must come before Clear, which would empty the source as well.
    if (src == this) return;
    BeginUpdate();
    try {
      Clear();
      // Separator settings travel with the lines, but sorting, duplicate and case settings do not;
      // a sorted target orders the incoming lines itself.
      Delimiter = src->Delimiter;
      QuoteChar = src->QuoteChar;
      StrictDelimiter = src->StrictDelimiter;
      NameValueSeparator = src->NameValueSeparator;
      AddStrings(src);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

// ---------------------------------------------------------------------------

TStringList::~TStringList() {
  // The handlers go first so that no change event can fire while owned objects are being
  // destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (OwnsObjects)
    for (auto& it : items_) delete it.Obj;
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating) Changing();
  else Changed();
}

std::string TStringList::Get(int32_t Index) const {
  // Error throws, so the access below runs only with a valid index. The other range checks in this
  // class rely on this too.
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
  return items_[static_cast<size_t>(Index)].S;
}

void TStringList::Put(int32_t Index, const std::string& S) {
  // Free overwriting could break the order that the binary search in Find depends on.
  if (sorted_) throw EStringListError(SSortedListError);
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
  Changing();
  items_[static_cast<size_t>(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int32_t Index) const {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
  return items_[static_cast<size_t>(Index)].Obj;
}

void TStringList::PutObject(int32_t Index, TObject* AObject) {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
  Changing();
  TObject*& slot = items_[static_cast<size_t>(Index)].Obj;
  // Storing the same pointer again must not free it, or the slot would keep a dead object.
  if (OwnsObjects && slot != AObject) delete slot;
  slot = AObject;
  Changed();
}

// Checks neither range nor order. InsertObject refuses sorted lists, so only AddObject, with a
// position from Find, inserts into one.
void TStringList::InsertItem(int32_t Index, const std::string& S, TObject* AObject) {
  Changing();
  items_.insert(items_.begin() + Index, Item{S, AObject});
  Changed();
}

void TStringList::Insert(int32_t Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int32_t Index, const std::string& S, TObject* AObject) {
  if (sorted_) throw EStringListError(SSortedListError);
  if (Index < 0 || Index > Count()) Error(SListIndexError, Index);
  InsertItem(Index, S, AObject);
}

int32_t TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

int32_t TStringList::AddObject(const std::string& S, TObject* AObject) {
  int32_t index;
  if (!sorted_) {
    index = Count();
  } else if (Find(S, index)) {
    // Find sets index even when it finds nothing, and that is then the insertion point. Duplicates
    // matters only for sorted lists. With dupIgnore the existing index comes back and AObject is
    // not attached, so it stays the caller's concern.
    switch (Duplicates) {
      case dupIgnore:
        return index;
      case dupError:
        throw EStringListError(SDuplicateString);
      case dupAccept:
        break;
    }
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) Error(SListIndexError, Index);
  Changing();
  TObject* obj = items_[static_cast<size_t>(Index)].Obj;
  items_.erase(items_.begin() + Index);
  // The item has already left the list, so the object's destructor cannot find itself in it.
  if (OwnsObjects) delete obj;
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  std::vector<Item> old;
  // The list is already empty when the owned objects are destroyed, so their destructors see no
  // dying entries.
  old.swap(items_);
  if (OwnsObjects)
    for (auto& it : old) delete it.Obj;
  Changed();
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  if (sorted_) throw EStringListError(SSortedListError);
  if (Index1 < 0 || Index1 >= Count()) Error(SListIndexError, Index1);
  if (Index2 < 0 || Index2 >= Count()) Error(SListIndexError, Index2);
  Changing();
  std::swap(items_[static_cast<size_t>(Index1)], items_[static_cast<size_t>(Index2)]);
  Changed();
}

void TStringList::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  if (sorted_) throw EStringListError(SSortedListError);
  if (CurIndex < 0 || CurIndex >= Count()) Error(SListIndexError, CurIndex);
  if (NewIndex < 0 || NewIndex >= Count()) Error(SListIndexError, NewIndex);
  Changing();
  // The item is carried over with its object pointer, so a move frees nothing even if the list
  // owns its objects.
  Item it = items_[static_cast<size_t>(CurIndex)];
  items_.erase(items_.begin() + CurIndex);
  items_.insert(items_.begin() + NewIndex, it);
  Changed();
}

int32_t TStringList::IndexOf(const std::string& S) const {
  if (!sorted_) return TStrings::IndexOf(S);
  int32_t i;
  return Find(S, i) ? i : -1;
}

// Binary search that needs the items in CompareStrings order. Index becomes the match or, failing
// that, the place to insert: B in A, C gives 1. With dupAccept the search goes on to the left
// after a hit, so B in A, B, B, C gives the first B, 1. Otherwise the hit ends the loop by setting
// lo above hi.
bool TStringList::Find(const std::string& S, int32_t& Index) const {
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = CompareStrings(items_[static_cast<size_t>(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (Duplicates != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort([](TStringList* L, int32_t a, int32_t b) { return L->CompareStrings(L->items_[static_cast<size_t>(a)].S, L->items_[static_cast<size_t>(b)].S); });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (items_.size() < 2 || !Compare) return;
  Changing();
  // Sort indices with a bounds-safe stable merge sort over a snapshot.
  std::vector<void*> order(items_.size());
  // TList holds pointers, so each index travels as a pointer value; these are never dereferenced.
  for (size_t i = 0; i < order.size(); ++i) order[i] = reinterpret_cast<void*>(i);
  TList tmp;
  for (void* p : order) tmp.Add(p);
  tmp.Sort([&](void* a, void* b) {
    return Compare(this, static_cast<int32_t>(reinterpret_cast<uintptr_t>(a)),
                   static_cast<int32_t>(reinterpret_cast<uintptr_t>(b)));
  });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int32_t i = 0; i < tmp.Count(); ++i) sorted.push_back(items_[reinterpret_cast<uintptr_t>(tmp.Items(i))]);
  // Compare looks lines up by their original index, so items_ has to keep its old order until the
  // sort is done.
  items_.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (sorted_ == Value) return;
  // The flag is set only after sorting, so an exception from the sort leaves the list marked
  // unsorted. Duplicates already present are kept.
  if (Value) Sort();
  sorted_ = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (caseSensitive_ == Value) return;
  caseSensitive_ = Value;
  // The order depends on the case setting, so a sorted list is sorted again at once to keep Find
  // working.
  if (sorted_) Sort();
}
