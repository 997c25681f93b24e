// Menu items, menus, popup menus and shortcut dispatch.
#include <algorithm>
#include <cctype>

#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"

// Keeps menus as trees of items and runs commands from them. A menu owns a root item, and a change
// made through an item's setters or child list climbs the parent links to that root, whose menu
// then gets OnChange. Shortcuts and popup choices end the same way: the submenus above the item
// are clicked first, from the outermost in, so that their handlers can adjust it, and then the
// item itself. Parent links and child lists must change together, since the climb, the radio
// groups and the destructors rely on both.
std::string StripHotkey(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    // A lone & is dropped, even at the end of the text, and a pair gives one: "A&&B &C" becomes
    // "A&B C".
    if (Text[i] == '&') {
      if (i + 1 < Text.size() && Text[i + 1] == '&') {
        r += '&';
        ++i;
      }
      continue;
    }
    r += Text[i];
  }
  return r;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  Destroying();
  if (FParent) FParent->Remove(this);
  // Children this item does not own as a component are freed with it.
  std::vector<TMenuItem*> kids = FItems;
  for (TMenuItem* k : kids) {
    // With its parent link cleared, a child's destructor does not call Remove on this
    // half-destroyed item.
    k->FParent = nullptr;
    if (k->Owner() != this) delete k;
  }
  FItems.clear();
}

void TMenuItem::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  MenuChanged();
}

char TMenuItem::AcceleratorChar() const {
  // Stops one short of the end, so a trailing & marks nothing. A pair is skipped whole: "Save &&
  // E&xit" gives 'X'.
  for (size_t i = 0; i + 1 < FCaption.size(); ++i) {
    if (FCaption[i] != '&') continue;
    if (FCaption[i + 1] == '&') {
      ++i;
      continue;
    }
    return char(std::toupper(static_cast<unsigned char>(FCaption[i + 1])));
  }
  return 0;
}

// Unchecks the other checked radio items of the same group under this parent. Callers set this
// item's own state first, so OnChange handlers run from here already see it.
void TMenuItem::TurnSiblingsOff() {
  if (!FParent) return;
  for (TMenuItem* s : FParent->FItems)
    if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex && s->FChecked) {
      s->FChecked = false;
      s->MenuChanged();
    }
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (Value && FRadioItem) TurnSiblingsOff();
  MenuChanged();
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  MenuChanged();
}

void TMenuItem::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  MenuChanged();
}

void TMenuItem::SetDefault(bool Value) {
  if (Value == FDefault) return;
  // Siblings lose the mark without a notification of their own; the MenuChanged below reports the
  // whole change once.
  if (Value && FParent)
    for (TMenuItem* s : FParent->FItems) s->FDefault = false;
  FDefault = Value;
  MenuChanged();
}

void TMenuItem::SetRadioItem(bool Value) {
  if (Value == FRadioItem) return;
  FRadioItem = Value;
  if (FChecked && Value) TurnSiblingsOff();
  MenuChanged();
}

void TMenuItem::SetGroupIndex(uint8_t Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  // A checked radio item that moves into another group takes that group's check mark from its
  // holder.
  if (FChecked && FRadioItem) TurnSiblingsOff();
  MenuChanged();
}

void TMenuItem::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  FShortCut = Value;
  MenuChanged();
}

TMenuItem* TMenuItem::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EMenuError("Menu index out of range");
  return FItems[Index];
}

int32_t TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(const_cast<TMenuItem*>(this)) : -1; }

int32_t TMenuItem::IndexOf(TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : int32_t(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  if (!Item) return;
  // An item has one parent at a time: to move it, Remove it first.
  if (Item->FParent) throw EMenuError("Menu inserted twice");
  // Index may equal Count(), which appends: with three children 3 is accepted and 4 raises.
  if (Index < 0 || Index > Count()) throw EMenuError("Menu index out of range");
  // Refuses this item itself and its ancestors, as a cycle would make GetParentMenu climb forever.
  for (TMenuItem* p = this; p; p = p->FParent)
    if (p == Item) throw EMenuError("Menu inserted twice");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  if (Item->FChecked && Item->FRadioItem) Item->TurnSiblingsOff();
  MenuChanged();
}

void TMenuItem::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) throw EMenuError("Menu index out of range");
  TMenuItem* item = FItems[Index];
  FItems.erase(FItems.begin() + Index);
  // Already erased above, the item must not call Remove from its destructor, which would raise for
  // an unknown child.
  item->FParent = nullptr;
  delete item;
  MenuChanged();
}

void TMenuItem::Remove(TMenuItem* Item) {
  int32_t i = IndexOf(Item);
  if (i < 0) throw EMenuError("Sub-menu is not in menu");
  FItems.erase(FItems.begin() + i);
  Item->FParent = nullptr;
  MenuChanged();
}

void TMenuItem::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// Searches direct children only, ignoring & marks and case, and returns the first match: "save"
// finds "&Save".
TMenuItem* TMenuItem::Find(const std::string& ACaption) const {
  std::string want = StripHotkey(ACaption);
  for (TMenuItem* i : FItems) {
    std::string have = StripHotkey(i->FCaption);
    if (have.size() == want.size() &&
        std::equal(have.begin(), have.end(), want.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
      return i;
  }
  return nullptr;
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->FParent) i = i->FParent;
  // Only a root item has FMenu set, so a detached item or subtree gives nullptr and its changes
  // notify no one.
  return i->FMenu;
}

void TMenuItem::MenuChanged() {
  if (TMenu* m = GetParentMenu())
    if (m->OnChange) m->OnChange(m);
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  // A checked radio item stays checked when clicked again. The toggle comes before OnClick, so the
  // handler reads the new state.
  if (AutoCheck && !(FRadioItem && FChecked)) SetChecked(!FChecked);
  if (OnClick) OnClick(this);
}

void TMenuItem::PopupOpening() { Click(); }

// ---------------------------------------------------------------------------

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner) {
  FItems = new TMenuItem(this);
  // Ends the climb of GetParentMenu; without it no change would reach OnChange.
  FItems->FMenu = this;
}

TMenu::~TMenu() {
  Destroying();
  if (FImages) FImages->RemoveFreeNotification(this);
}

void TMenu::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = Value;
  // Asks the list to announce its destruction, so that Notification can clear FImages before it
  // dangles.
  if (Value) Value->FreeNotification(this);
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
  if (Operation == opRemove && AComponent == FItems) FItems = nullptr;
}

namespace menus_cpp {
TMenuItem* FindShortCutIn(TMenuItem* item, TShortCut sc) {
  // The root can be null once Notification has seen it removed.
  if (!item) return nullptr;
  for (int32_t i = 0; i < item->Count(); ++i) {
    TMenuItem* c = item->Items(i);
    // Depth first, an item before its submenu, so the first of duplicate shortcuts wins. Zero
    // means no shortcut and never matches.
    if (c->ShortCut() == sc && sc != 0) return c;
    if (TMenuItem* d = FindShortCutIn(c, sc)) return d;
  }
  return nullptr;
}
}  // namespace menus_cpp

TMenuItem* TMenu::FindShortCut(TShortCut sc) const { return menus_cpp::FindShortCutIn(FItems, sc); }

bool TMenu::IsShortCut(TMessage& Message) {
  WORD key = WORD(Message.WParam);
  if (key == 0 || key > 0xFF) return false;
  TShiftState shift;
  if (GetKeyState(VK_SHIFT) < 0) shift.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) shift.Include(ssCtrl);
  if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
  TShortCut sc = ::ShortCut(key, shift);
  TMenuItem* item = FindShortCut(sc);
  if (!item) return false;
  // The submenus on the way open first, so their handlers can enable items.
  std::vector<TMenuItem*> parents;
  // Collected from the innermost out, then run in reverse: for File > Export > Image the list is
  // Export, File, and File opens first.
  for (TMenuItem* p = item->Parent(); p && p != FItems; p = p->Parent()) parents.push_back(p);
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) (*it)->PopupOpening();
  item->Click();
  // True even when the item is disabled and its Click did nothing.
  return true;
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  if (OnPopup) OnPopup(this);
  if (!Application) return;
  TModalRequest req;
  req.Kind = mkPopupMenu;
  req.Menu = this;
  req.Pos = TPoint(X, Y);
  Application->ModalRequest(req);
  // Handlers may have changed the menu meanwhile, so the choice runs only if the item still
  // belongs to it.
  if (req.ChosenItem && req.ChosenItem->GetParentMenu() == this) {
    std::vector<TMenuItem*> parents;
    for (TMenuItem* p = req.ChosenItem->Parent(); p && p != Items(); p = p->Parent()) parents.push_back(p);
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) (*it)->PopupOpening();
    req.ChosenItem->Click();
  }
}
