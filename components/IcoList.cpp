/*
 * Keeps a list of icons that it owns and reports changes through one event. Add, Insert and Put
 * store copies, while AddIcon takes over the caller's object; stored icons are hooked, so an edit
 * to one of them also ends in Changed. Changed stays quiet while the update counter is above zero,
 * so compound work such as Clear, Assign or ReadData gives one event at the end. Entries may be
 * null.
 */
#include "components/IcoList.h"

#include <algorithm>
#include <memory>

#include "platform/winapi/Windows.h"

// The event goes first, since Clear would otherwise notify a listener about a list that is being
// destroyed.
TIconList::~TIconList() {
  OnChange = nullptr;
  Clear();
}

void TIconList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
}

void TIconList::Hook(TIcon* Icon) {
  if (Icon) Icon->OnChange = [this](TObject*) { Changed(); };
}

// The copy is made before hooking, so filling the new icon raises no event; the caller reports the
// change itself.
TIcon* TIconList::NewIcon(TIcon* CopyOf) {
  auto* icon = new TIcon();
  if (CopyOf) icon->Assign(CopyOf);
  Hook(icon);
  return icon;
}

void TIconList::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// Only the outermost call notifies: after two BeginUpdate calls the first EndUpdate takes the
// counter from 2 to 1 and stays silent.
void TIconList::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) Changed();
}

TIcon* TIconList::Get(int32_t Index) const {
  CheckIndex(Index);
  return FList[size_t(Index)];
}

void TIconList::Put(int32_t Index, TIcon* Icon) {
  BeginUpdate();
  try {
    // An index equal to the count first grows the list by an empty icon: with 3 entries Put(3, x)
    // appends and Put(4, x) raises EListError.
    if (Index == GetCount()) Add(nullptr);
    CheckIndex(Index);
    if (!FList[size_t(Index)]) FList[size_t(Index)] = NewIcon(nullptr);
    if (Icon) FList[size_t(Index)]->Assign(Icon);
    else FList[size_t(Index)]->Assign(static_cast<TPersistent*>(nullptr));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int32_t TIconList::Add(TIcon* Icon) {
  FList.push_back(NewIcon(Icon));
  Changed();
  return GetCount() - 1;
}

TIcon* TIconList::ResourceIcon(HINSTANCE Instance, const std::string& ResName) {
  HRSRC r = FindResource(Instance, ResName, RT_ICON);
  const uint8_t* data = r ? LockResource(r) : nullptr;
  if (!data) throw EInvalidOperation(Format("Resource %s not found", {ResName}));
  TMemoryStream m;
  m.WriteBuffer(data, SizeofResource(Instance, r));
  m.SetPosition(0);
  auto icon = std::make_unique<TIcon>();
  icon->LoadFromStream(&m);
  Hook(icon.get());
  return icon.release();
}

int32_t TIconList::AddResource(HINSTANCE Instance, const std::string& ResName) {
  FList.push_back(ResourceIcon(Instance, ResName));
  Changed();
  return GetCount() - 1;
}

void TIconList::InsertResource(int32_t Index, HINSTANCE Instance, const std::string& ResName) {
  if (Index < 0 || Index > GetCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  FList.insert(FList.begin() + Index, ResourceIcon(Instance, ResName));
  Changed();
}

void TIconList::AddIcon(TIcon* Icon) {
  FList.push_back(Icon);
  Hook(Icon);
  Changed();
}

void TIconList::Clear() {
  BeginUpdate();
  while (!FList.empty()) Delete(GetCount() - 1);
  EndUpdate();
}

void TIconList::Delete(int32_t Index) {
  CheckIndex(Index);
  TIcon* icon = FList[size_t(Index)];
  // Unhooked so that destruction cannot call back into the list.
  if (icon) icon->OnChange = nullptr;
  delete icon;
  FList.erase(FList.begin() + Index);
  Changed();
}

void TIconList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[size_t(Index1)], FList[size_t(Index2)]);
  Changed();
}

// Compares pointers, not images: the icon passed to Add is not found, because the list holds a
// copy of it.
int32_t TIconList::IndexOf(TIcon* Icon) const {
  auto it = std::find(FList.begin(), FList.end(), Icon);
  return it == FList.end() ? -1 : int32_t(it - FList.begin());
}

void TIconList::Insert(int32_t Index, TIcon* Icon) {
  if (Index < 0 || Index > GetCount()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  FList.insert(FList.begin() + Index, NewIcon(Icon));
  Changed();
}

// NewIndex is the place after removal: Move(0, 2) turns A B C D into B C A D.
void TIconList::Move(int32_t CurIndex, int32_t NewIndex) {
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  TIcon* icon = FList[size_t(CurIndex)];
  FList.erase(FList.begin() + CurIndex);
  FList.insert(FList.begin() + NewIndex, icon);
  Changed();
}

void TIconList::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* list = dynamic_cast<TIconList*>(Source)) {
    BeginUpdate();
    try {
      Clear();
      for (int32_t i = 0; i < list->GetCount(); ++i) Add(list->Get(i));
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  if (auto* icon = dynamic_cast<TIcon*>(Source)) {
    BeginUpdate();
    try {
      Clear();
      Add(icon);
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}

void TIconList::LoadFromStream(TStream* Stream) { ReadData(Stream); }
void TIconList::SaveToStream(TStream* Stream) { WriteData(Stream); }

// Replaces the contents; on a failure the entries read so far stay, and the exception goes on
// after the update is closed.
void TIconList::ReadData(TStream* Stream) {
  BeginUpdate();
  try {
    Clear();
    const int32_t n = Stream->ReadI32LE();
    // Every entry takes at least its 4-byte size.
    if (n < 0 || int64_t(n) * 4 > Stream->Size() - Stream->Position()) throw EReadError("Stream read error");
    for (int32_t i = 0; i < n; ++i) {
      const int32_t size = Stream->ReadI32LE();
      if (size < 0 || size > Stream->Size() - Stream->Position()) throw EReadError("Stream read error");
      if (size == 0) {
        FList.push_back(nullptr);
        continue;
      }
      TMemoryStream block;
      block.CopyFrom(Stream, size);
      block.SetPosition(0);
      TIcon* icon = NewIcon(nullptr);
      // Stored before loading, so the list already owns the icon if LoadFromStream throws.
      FList.push_back(icon);
      icon->LoadFromStream(&block);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// A null and an empty icon are both written as size 0, which ReadData turns into null. An icon of
// 766 bytes followed by an empty one takes 4 + 4 + 766 + 4 = 778 bytes.
void TIconList::WriteData(TStream* Stream) {
  Stream->WriteI32LE(GetCount());
  for (TIcon* icon : FList) {
    if (!icon || icon->Empty()) {
      Stream->WriteI32LE(0);
      continue;
    }
    TMemoryStream block;
    icon->SaveToStream(&block);
    Stream->WriteI32LE(int32_t(block.Size()));
    block.SetPosition(0);
    Stream->CopyFrom(&block, 0);
  }
}
