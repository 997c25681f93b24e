// TList, TObjectList and TStringList.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/rtl/Classes.h"

namespace {
// Each destruction adds one to a counter the test owns, so the test can see when a list frees an
// object. The counter is reached through a raw pointer and must outlive every Counted that holds
// it.
struct Counted : TObject {
  int* deaths;
  explicit Counted(int* d) : deaths(d) {}
  ~Counted() override { ++*deaths; }
};
// P and V turn small integers into pointers and back. The pointers are only stored and compared,
// so they must never be dereferenced.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }
std::vector<intptr_t> Values(const TList& l) {
  std::vector<intptr_t> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(V(l.Items(i)));
  return v;
}
std::vector<std::string> Lines(const TStrings& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}
}  // namespace

TEST(Lists, PointerListOperations) {
  TList l;
  for (intptr_t i = 1; i <= 5; ++i) EXPECT_EQ(l.Add(P(i)), i - 1);
  l.Insert(0, P(9));
  // The list is 9,1,2,3,4,5 here, so target index 5 is the last slot, counted after the item has
  // been taken out.
  l.Move(0, 5);
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{1, 2, 3, 4, 5, 9}));
  l.Exchange(0, 5);
  EXPECT_EQ(V(l.First()), 9);
  EXPECT_EQ(V(l.Last()), 1);
  // After the exchange the list is 9,2,3,4,5,1. Remove answers with the index the item had, 2, and
  // then -1 once it is gone.
  EXPECT_EQ(l.Remove(P(3)), 2);
  EXPECT_EQ(l.Remove(P(3)), -1);
  EXPECT_EQ(l.Extract(P(4)), P(4));
  EXPECT_EQ(l.Extract(P(4)), nullptr);
  EXPECT_EQ(l.IndexOf(P(5)), 2);
  l.Add(nullptr);
  l.Insert(1, nullptr);
  // Pack turns 9,null,2,5,1,null into 9,2,5,1: both nulls go and the rest keep their order.
  l.Pack();
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{9, 2, 5, 1}));
  // Narrowing the difference to int keeps its sign only because these values are small; real
  // addresses could lie too far apart.
  l.Sort([](void* a, void* b) { return static_cast<int>(V(a) - V(b)); });
  EXPECT_EQ(Values(l), (std::vector<intptr_t>{1, 2, 5, 9}));
  // A compare function that answers nonsense cannot break the list.
  l.Sort([](void*, void*) { return -1; });
  // Only the count is checked, because no order is defined for such a compare function.
  EXPECT_EQ(l.Count(), 4);
  // Growing the count from 4 to 6 fills the new slots with null. The capacity may then not drop
  // below 6, so asking for 2 raises.
  l.SetCount(6);
  EXPECT_EQ(l.Items(5), nullptr);
  EXPECT_THROW(l.SetCapacity(2), EListError);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(Lists, BadIndexesRaiseListError) {
  TList l;
  l.Add(P(1));
  try {
    l.Items(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, "List index out of bounds (5)");
  }
  EXPECT_THROW(l.Delete(-1), EListError);
  // With one item in the list, 3 lies beyond even the end position. Move and Exchange need an
  // existing item at both indexes, so 1 is already too far for them.
  EXPECT_THROW(l.Insert(3, P(1)), EListError);
  EXPECT_THROW(l.Move(0, 1), EListError);
  EXPECT_THROW(l.Exchange(0, 1), EListError);
  TList empty;
  EXPECT_THROW(empty.First(), EListError);
}

TEST(Lists, ObjectListFreesWhatItOwns) {
  int deaths = 0;
  {
    TObjectList owned;
    for (int i = 0; i < 4; ++i) owned.Add(new Counted(&deaths));
    owned.Delete(0);
    EXPECT_EQ(deaths, 1);
    // Extract hands the object back without freeing it, so the count stays at 1 until the explicit
    // delete makes it 2. Remove then frees another, making 3.
    TObject* kept = owned.Extract(owned[0]);
    EXPECT_EQ(deaths, 1);
    delete kept;
    owned.Remove(owned[0]);
    EXPECT_EQ(deaths, 3);
    owned.SetItems(0, new Counted(&deaths));  // replacing frees the old one
    EXPECT_EQ(deaths, 4);
  }
  // The list's destructor frees the one object still in it, which is why the list sits in an inner
  // scope.
  EXPECT_EQ(deaths, 5);
  deaths = 0;
  // This object lives on the stack, so a list that deleted it would corrupt memory. Its own
  // destructor raises the counter only after the last check.
  Counted c(&deaths);
  {
    TObjectList notOwned(false);
    notOwned.Add(&c);
  }
  EXPECT_EQ(deaths, 0);
}

TEST(StringLists, TextRoundTrip) {
  TStringList l;
  // CR LF, a lone LF and a lone CR each end a line, so the two CRs in a row leave an empty line
  // between "three" and "five".
  l.SetText("one\r\ntwo\nthree\r\rfive");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"one", "two", "three", "", "five"}));
  EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\n\r\nfive\r\n");
  TStringList back;
  back.SetText(l.Text());
  EXPECT_TRUE(back.Equals(&l));
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Text(), "");
  // A single line break makes one empty line, while empty text makes no lines.
  l.SetText("\r\n");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{""}));
}

TEST(StringLists, CommaTextRoundTrips) {
  const std::vector<std::vector<std::string>> lists = {
      {"a", "b", "c"},
      {"with space", "comma,inside", "quote\"inside", "tab\tinside"},
      {""},
      {"a", "", "b"},
      {"trailing "},
      {},
  };
  // The list with one empty string and the list with no strings must give different texts, or
  // reading back would yield the wrong count.
  for (const auto& items : lists) {
    TStringList l;
    for (const auto& s : items) l.Add(s);
    std::string text = l.CommaText();
    TStringList back;
    back.SetCommaText(text);
    EXPECT_EQ(Lines(back), items) << text;
  }
  TStringList l;
  l.Add("a b");
  l.Add("c\"d");
  l.Add("e");
  EXPECT_EQ(l.CommaText(), "\"a b\",\"c\"\"d\",e");
  // Without StrictDelimiter a space separates items as a comma does, blanks around a quoted item
  // are dropped, and the trailing comma adds an empty item.
  l.SetCommaText("x y, \"z w\" ,last,");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"x", "y", "z w", "last", ""}));
  l.Delimiter = ';';
  // Now only the semicolon splits, so "a b" stays one item and is written back without quotes.
  l.StrictDelimiter = true;
  l.SetDelimitedText("a b;c;;d");
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"a b", "c", "", "d"}));
  EXPECT_EQ(l.DelimitedText(), "a b;c;;d");
}

TEST(StringLists, NamesValuesAndObjects) {
  TStringList l;
  l.Add("Width=640");
  l.Add("height=480");
  l.Add("plain");
  EXPECT_EQ(l.Names(0), "Width");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Values("HEIGHT"), "480");
  EXPECT_EQ(l.Values("depth"), "");
  EXPECT_EQ(l.IndexOfName("width"), 0);
  // An unknown name is appended, here at index 3. A known name has its whole line rewritten, so
  // "Width=640" becomes "width=800" with the caller's spelling.
  l.SetValue("Depth", "24");
  l.SetValue("width", "800");
  EXPECT_EQ(l.Get(0), "width=800");
  EXPECT_EQ(l.ValueFromIndex(3), "24");
  l.SetValue("plain", "");  // no name part: nothing to delete
  // Setting an empty value deletes the line, taking the count from 4 to 3.
  l.SetValue("Depth", "");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.IndexOf("PLAIN"), 2);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("PLAIN"), -1);

  int deaths = 0;
  {
    TStringList owner;
    owner.OwnsObjects = true;
    owner.AddObject("x", new Counted(&deaths));
    owner.AddObject("y", new Counted(&deaths));
    EXPECT_EQ(owner.IndexOfObject(owner.Objects(1)), 1);
    owner.Delete(0);
    EXPECT_EQ(deaths, 1);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(StringLists, SortedListsAndDuplicates) {
  TStringList l;
  for (const char* s : {"pear", "Apple", "banana"}) l.Add(s);
  l.SetSorted(true);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"Apple", "banana", "pear"}));
  EXPECT_EQ(l.Add("cherry"), 2);
  EXPECT_EQ(l.Add("APPLE"), 0);  // dupIgnore: the existing index
  EXPECT_EQ(l.Count(), 4);
  int32_t idx;
  EXPECT_TRUE(l.Find("BANANA", idx));
  EXPECT_EQ(idx, 1);
  // On a miss, idx is the place where the string would be inserted: after "banana" at 1, so 2.
  EXPECT_FALSE(l.Find("blueberry", idx));
  EXPECT_EQ(idx, 2);
  l.Duplicates = dupError;
  try {
    l.Add("pear");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "String list does not allow duplicates");
  }
  l.Duplicates = dupAccept;
  l.Add("pear");
  EXPECT_EQ(l.Count(), 5);
  try {
    l.Insert(0, "x");
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, "Operation not allowed on sorted list");
  }
  EXPECT_THROW(l.Exchange(0, 1), EStringListError);
  EXPECT_THROW(l.Get(9), EStringListError);
  l.SetSorted(false);
  // Sorts the longest first. "banana" and "cherry" tie at six letters, so the check below also
  // relies on "banana" staying ahead.
  l.CustomSort([](TStringList* L, int32_t a, int32_t b) {
    return static_cast<int>(L->Get(b).size()) - static_cast<int>(L->Get(a).size());
  });
  EXPECT_EQ(l[0], "banana");
}

TEST(StringLists, ChangeEventsRespectUpdates) {
  TStringList l;
  int changing = 0, changed = 0;
  l.OnChanging = [&](TObject* s) {
    EXPECT_EQ(s, &l);
    ++changing;
  };
  l.OnChange = [&](TObject*) { ++changed; };
  l.Add("a");
  l.Add("b");
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  // Updates nest. The three edits raise each counter only once, from 2 to 3, and OnChange waits
  // for the outermost EndUpdate.
  l.BeginUpdate();
  l.Add("c");
  l.Delete(0);
  l.BeginUpdate();
  l.Clear();
  l.EndUpdate();
  EXPECT_EQ(changed, 2);
  l.EndUpdate();
  EXPECT_EQ(changing, 3);
  EXPECT_EQ(changed, 3);
  l.SetText("x\ny\nz");
  EXPECT_EQ(changed, 4);  // one notification for the whole text
}

TEST(StringLists, FilesStreamsAndAssign) {
  std::string name = GetTempFileName();
  {
    std::ofstream f(name, std::ios::binary);
    // The text starts with a UTF-8 byte order mark and mixes line endings. Loading drops the mark,
    // and saving writes CR LF throughout without it.
    f << "\xEF\xBB\xBFline one\nline two\r\n";
  }
  TStringList l;
  l.LoadFromFile(name);
  EXPECT_EQ(Lines(l), (std::vector<std::string>{"line one", "line two"}));
  l.Add("three");
  l.SaveToFile(name);
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(std::string(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size())),
            "line one\r\nline two\r\nthree\r\n");
  DeleteFile(name);

  TStringList copy;
  // The delimiters differ beforehand, so the check shows that Assign copies settings as well as
  // lines.
  copy.Delimiter = '|';
  l.Delimiter = ';';
  copy.Assign(&l);
  EXPECT_TRUE(copy.Equals(&l));
  EXPECT_EQ(copy.Delimiter, ';');
  try {
    copy.Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a nil to a TStringList");
  }
}

TEST(Lists, BitsGrowOnWriteAndCheckReads) {
  TBits b;
  EXPECT_EQ(b.OpenBit(), 0);
  // Writing bit 3 grows the size to 4 and leaves bits 0 to 2 clear. OpenBit gives the first clear
  // bit, or the size when all are set. Reading never grows the set, so bit 4 raises.
  b.SetBits(3, true);
  EXPECT_EQ(b.Size(), 4);
  EXPECT_TRUE(b.Bits(3));
  EXPECT_FALSE(b.Bits(0));
  for (int i = 0; i < 3; ++i) b.SetBits(i, true);
  EXPECT_EQ(b.OpenBit(), 4);
  try {
    b.Bits(4);
    FAIL();
  } catch (const EBitsError& e) {
    EXPECT_EQ(e.Message, "Bits index out of range");
  }
  EXPECT_THROW(b.SetBits(-1, true), EBitsError);
  b.SetSize(2);
  EXPECT_EQ(b.OpenBit(), 2);
}

TEST(Lists, ThreadListLocksAndRefusesDuplicates) {
  TThreadList tl;
  int a = 0, b = 0;
  tl.Add(&a);
  tl.Add(&a);  // dupIgnore
  tl.Add(&b);
  TList* l = tl.LockList();
  EXPECT_EQ(l->Count(), 2);
  std::atomic<bool> otherAdded{false};
  std::thread other([&] {
    tl.Add(&b);
    otherAdded = true;
  });
  // The pause gives the thread time to reach Add. A slow start cannot fail the check, since the
  // flag is still false then.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherAdded);  // held off while the list is locked
  tl.UnlockList();
  // The join must follow UnlockList: the thread waits in Add for the lock, so joining earlier
  // would hang.
  other.join();
  EXPECT_TRUE(otherAdded);
  tl.Duplicates = dupError;
  EXPECT_THROW(tl.Add(&a), EListError);
  tl.Remove(&a);
  // A count of 1 also shows that the thread's second Add of b was ignored. Each LockList needs its
  // UnlockList, even when called inside an expectation.
  EXPECT_EQ(tl.LockList()->Count(), 1);
  tl.UnlockList();
  tl.Clear();
  EXPECT_EQ(tl.LockList()->Count(), 0);
  tl.UnlockList();
}
