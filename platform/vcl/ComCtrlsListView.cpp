// The list view: items with captions, sub-items, images and selection, in
// icon, small-icon, list and report layouts.
#include <algorithm>

#include "platform/vcl/ComCtrls.h"
#include "platform/winapi/WinText.h"

// ---------------------------------------------------------------------------
// Items

TListItem::TListItem(TListItems* Owner) : FOwner(Owner), FSubItems(std::make_unique<TStringList>()) {}

TListItem::~TListItem() = default;

// Null for an item made without a collection, so every caller checks the result before using it.
TListView* TListItem::ListView() const { return FOwner ? FOwner->Owner() : nullptr; }

// The position is searched for on each call and not stored, so it stays right after sorting and
// deleting; the cost grows with the length of the list.
int32_t TListItem::Index() const { return FOwner ? FOwner->IndexOf(this) : -1; }

// OnChanging may refuse the text before anything is stored. After that the order is store,
// re-sort, repaint, OnChange, so a handler of OnChange sees the item at its new position.
void TListItem::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  TListView* lv = ListView();
  bool allow = true;
  if (lv && lv->OnChanging) lv->OnChanging(lv, this, ctText, allow);
  if (!allow) return;
  FCaption = Value;
  if (!lv) return;
  if (lv->FSortType == stText || lv->FSortType == stBoth) lv->AlphaSort();
  lv->Invalidate();
  if (lv->OnChange) lv->OnChange(lv, this, ctText);
}

// Unlike a caption, an image change is not offered to OnChanging; it is only reported afterwards.
void TListItem::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  if (TListView* lv = ListView()) {
    lv->Invalidate();
    if (lv->OnChange) lv->OnChange(lv, this, ctImage);
  }
}

// With a view the change goes through ChangeItemState, which runs the events and keeps a single
// selection single. Without one there is nobody to tell, so the flag is set directly.
void TListItem::SetSelected(bool Value) {
  if (TListView* lv = ListView())
    lv->ChangeItemState(this, Value, FFocused);
  else
    FSelected = Value;
}

void TListItem::SetFocused(bool Value) {
  if (TListView* lv = ListView())
    lv->ChangeItemState(this, FSelected, Value);
  else
    FFocused = Value;
}

TRect TListItem::DisplayRect() const {
  TListView* lv = ListView();
  return lv ? lv->ItemRect(Index()) : TRect();
}

void TListItem::Delete() {
  if (FOwner) FOwner->Delete(Index());
}

TListItems::~TListItems() = default;

TListItem* TListItems::Add() { return Insert(Count()); }

// An index outside the list is clamped, not rejected: with 3 items, -5 inserts at 0 and 10 appends
// at 3. In a sorted view the item may move at once, so use the returned pointer and not the index.
TListItem* TListItems::Insert(int32_t Index) {
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, std::make_unique<TListItem>(this));
  // Taken before ItemInserted, whose sort may put another item at Index. Sorting moves the owning
  // pointers, not the items, so this address stays valid.
  TListItem* item = FItems[Index].get();
  FOwner->ItemInserted(item);
  return item;
}

TListItem* TListItems::Item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[Index].get();
}

// Throws EListError for a bad index, through Item. The deletion event runs while the item still
// exists; the erase then destroys it.
void TListItems::Delete(int32_t Index) {
  TListItem* item = Item(Index);
  FOwner->ItemDeleting(item);
  // The OnDeletion handler may have sorted the list or removed items, so the position is looked up
  // again. IndexOf only compares addresses, and -1 means there is nothing left to erase.
  Index = IndexOf(item);
  if (Index >= 0) FItems.erase(FItems.begin() + Index);
  FOwner->Invalidate();
}

void TListItems::Clear() {
  BeginUpdate();
  while (Count() > 0) Delete(Count() - 1);
  EndUpdate();
}

int32_t TListItems::IndexOf(const TListItem* Item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Item) return static_cast<int32_t>(i);
  return -1;
}

// Inserts made during an update skip their own sort, so the one sort happens here when the
// outermost update ends. The test for FUpdate > 0 makes a surplus call harmless.
void TListItems::EndUpdate() {
  if (FUpdate > 0 && --FUpdate == 0) {
    if (FOwner->FSortType == stText || FOwner->FSortType == stBoth) FOwner->AlphaSort();
    FOwner->Invalidate();
  }
}

TListColumn* TListColumns::Add() {
  FItems.push_back(std::make_unique<TListColumn>());
  FItems.back()->Index = Count() - 1;
  return FItems.back().get();
}

TListColumn* TListColumns::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[Index].get();
}

void TListColumns::Delete(int32_t Index) {
  // Called only for its range check, which throws before the erase can see a bad index.
  Items(Index);
  FItems.erase(FItems.begin() + Index);
  // Each column stores its own Index, so those after the removed one must be renumbered.
  for (int32_t i = 0; i < Count(); ++i) FItems[i]->Index = i;
}

// ---------------------------------------------------------------------------
// The view

TListView::TListView(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(std::make_unique<TListItems>(this)), FColumns(std::make_unique<TListColumns>()) {
  FWidth = 250;
  FHeight = 150;
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
}

TListView::~TListView() {
  // Deletion events are not run while the view goes.
  OnDeletion = nullptr;
  OnChange = nullptr;
  OnSelectItem = nullptr;
  OnChanging = nullptr;
  // Clears the vector directly instead of calling Clear, which would go through ItemDeleting for
  // each item.
  FItems->FItems.clear();
}

void TListView::SetViewStyle(TViewStyle Value) {
  FViewStyle = Value;
  Invalidate();
}

void TListView::SetMultiSelect(bool Value) {
  if (Value == FMultiSelect) return;
  FMultiSelect = Value;
  if (!Value) {
    // Keep only the first selected item.
    bool first = true;
    for (int32_t i = 0; i < FItems->Count(); ++i) {
      TListItem* it = FItems->Item(i);
      if (it->FSelected) {
        if (!first) ChangeItemState(it, false, it->FFocused);
        first = false;
      }
    }
  }
}

// The one place where a live item's selection and focus change in a view. Returns false only if
// OnChanging refuses; asking for the state the item already has succeeds without events. The
// nested calls below only take a state away, so they never enter these loops themselves and the
// recursion stops one level down.
bool TListView::ChangeItemState(TListItem* Item, bool Selected, bool Focused) {
  if (Item->FSelected == Selected && Item->FFocused == Focused) return true;
  bool allow = true;
  if (OnChanging) OnChanging(this, Item, ctState, allow);
  if (!allow) return false;
  // One selection (and one focus) in a single-selection view: the others
  // lose theirs first, each with its own events.
  if (Selected && !Item->FSelected && !FMultiSelect)
    for (auto& other : FItems->FItems)
      if (other.get() != Item && other->FSelected) ChangeItemState(other.get(), false, other->FFocused);
  if (Focused && !Item->FFocused)
    for (auto& other : FItems->FItems)
      if (other.get() != Item && other->FFocused) ChangeItemState(other.get(), other->FSelected, false);
  // Must be read before the flag is overwritten. A move of focus alone then fires OnChange but not
  // OnSelectItem.
  bool selChanged = Item->FSelected != Selected;
  Item->FSelected = Selected;
  Item->FFocused = Focused;
  Invalidate();
  if (OnChange) OnChange(this, Item, ctState);
  if (selChanged && OnSelectItem) OnSelectItem(this, Item, Selected);
  return true;
}

void TListView::ItemInserted(TListItem* Item) {
  if (OnInsert) OnInsert(this, Item);
  // OnInsert has already run, so a caption set there counts in this sort. During an update the
  // sort is left to EndUpdate.
  if (FItems->FUpdate == 0 && (FSortType == stText || FSortType == stBoth)) AlphaSort();
  Invalidate();
}

// Runs before the item is erased, so the handler gets a live item, though one that no longer
// reports itself selected or focused.
void TListView::ItemDeleting(TListItem* Item) {
  if (Item->FSelected || Item->FFocused) {
    // The item leaves the selection quietly; the deletion event tells.
    Item->FSelected = false;
    Item->FFocused = false;
  }
  if (OnDeletion) OnDeletion(this, Item);
}

// Only stText and stBoth sort here; other values leave the present order as it is.
void TListView::SetSortType(TSortType Value) {
  FSortType = Value;
  if (Value == stText || Value == stBoth) AlphaSort();
}

// Compare returns a negative number when the first item belongs before the second, and must be
// consistent, as std::stable_sort requires. Equal items keep their relative order. Selection and
// focus are stored in the items and so move with them.
bool TListView::CustomSort(const std::function<int32_t(TListItem*, TListItem*)>& Compare) {
  std::stable_sort(FItems->FItems.begin(), FItems->FItems.end(),
                   [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                     return Compare(a.get(), b.get()) < 0;
                   });
  Invalidate();
  return true;
}

bool TListView::AlphaSort() {
  return CustomSort([this](TListItem* a, TListItem* b) {
    int32_t r = 0;
    // A handler replaces the caption comparison entirely. If it leaves r untouched, the two items
    // count as equal.
    if (OnCompare) {
      OnCompare(this, a, b, 0, r);
      return r;
    }
    return static_cast<int32_t>(AnsiCompareText(a->Caption(), b->Caption()));
  });
}

// With several items selected this is the first in list order, not the latest one chosen.
TListItem* TListView::Selected() const {
  for (auto& it : FItems->FItems)
    if (it->FSelected) return it.get();
  return nullptr;
}

void TListView::SetSelected(TListItem* Item) {
  if (!Item) {
    ClearSelection();
    return;
  }
  // ChangeItemState drops the other selections only in a single-selection view, so with
  // multi-select they are cleared here.
  if (FMultiSelect)
    for (auto& other : FItems->FItems)
      if (other.get() != Item && other->FSelected) ChangeItemState(other.get(), false, other->FFocused);
  ChangeItemState(Item, true, Item->FFocused);
}

TListItem* TListView::ItemFocused() const {
  for (auto& it : FItems->FItems)
    if (it->FFocused) return it.get();
  return nullptr;
}

void TListView::SetItemFocused(TListItem* Item) {
  if (Item)
    ChangeItemState(Item, Item->FSelected, true);
  else if (TListItem* f = ItemFocused())
    ChangeItemState(f, f->FSelected, false);
}

int32_t TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int32_t Value) {
  // Any index outside the list, such as -1, clears the selection instead of raising an error.
  SetSelected(Value >= 0 && Value < FItems->Count() ? FItems->Item(Value) : nullptr);
}

int32_t TListView::SelCount() const {
  int32_t n = 0;
  for (auto& it : FItems->FItems) n += it->FSelected ? 1 : 0;
  return n;
}

void TListView::ClearSelection() {
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    TListItem* it = FItems->Item(i);
    if (it->FSelected) ChangeItemState(it, false, it->FFocused);
  }
}

void TListView::SelectAll() {
  if (!FMultiSelect) return;
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    TListItem* it = FItems->Item(i);
    if (!it->FSelected) ChangeItemState(it, true, it->FFocused);
  }
}

// Rows are at least 17 high; in the small-image layouts an image 32 high gives 33.
int32_t TListView::ItemHeight() const {
  int32_t h = 17;
  if ((FViewStyle == vsReport || FViewStyle == vsSmallIcon || FViewStyle == vsList) && SmallImages)
    h = std::max(h, SmallImages->Height() + 1);
  return h;
}

// Cells are 75 wide, so a width of 250 gives 3 columns. The minimum of 1 keeps ItemRect from
// dividing by zero in a view narrower than a cell.
int32_t TListView::IconColumns() const { return std::max(FWidth / 75, 1); }

// The layout that both painting and hit testing rely on. Icons fill rows from left to right: with
// 3 columns and no LargeImages a cell is 66 high, so item 4 gets left 75, top 66, right 150,
// bottom 132.
TRect TListView::ItemRect(int32_t Index) const {
  if (Index < 0 || Index >= FItems->Count()) return TRect();
  if (FViewStyle == vsIcon) {
    int32_t cols = IconColumns();
    int32_t ch = (LargeImages ? LargeImages->Height() : 32) + 34;
    int32_t x = (Index % cols) * 75, y = (Index / cols) * ch;
    return TRect(x, y, x + 75, y + ch);
  }
  // Report rows start below the 17-high header; with rows of 17, item 2 spans 51 to 68. WndProc
  // and Paint use the same header height, so change all three together.
  int32_t top = (FViewStyle == vsReport && ShowColumnHeaders) ? 17 : 0;
  int32_t y = top + Index * ItemHeight();
  int32_t w = FWidth;
  // Without RowSelect only the first column belongs to the item, so a click on a sub-item counts
  // as empty space.
  if (FViewStyle == vsReport && !RowSelect && FColumns->Count() > 0) w = FColumns->Items(0)->Width;
  return TRect(0, y, w, y + ItemHeight());
}

TListItem* TListView::GetItemAt(int32_t X, int32_t Y) const {
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    TRect r = ItemRect(i);
    // Right and bottom edges are excluded, so a point on the border of two rows belongs to the
    // lower one only.
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return FItems->Item(i);
  }
  return nullptr;
}

// Shared by mouse and keyboard. Ctrl toggles one item, Shift selects the range from FAnchor, and
// anything else selects the item alone. Ctrl is tested first, so it wins when both are held.
void TListView::UserSelect(int32_t Index, TShiftState Shift) {
  if (Index < 0) {
    // A click on empty space clears the selection.
    if (!Shift.Contains(ssCtrl)) ClearSelection();
    return;
  }
  TListItem* item = FItems->Item(Index);
  if (FMultiSelect && Shift.Contains(ssCtrl)) {
    ChangeItemState(item, !item->FSelected, true);
    FAnchor = Index;
  } else if (FMultiSelect && Shift.Contains(ssShift) && FAnchor >= 0) {
    // The range works in both directions: anchor 5 and a click on 2 select 2 to 5. FAnchor is not
    // moved, so a further Shift click stretches or shrinks the range from the same end.
    int32_t lo = std::min(FAnchor, Index), hi = std::max(FAnchor, Index);
    for (int32_t i = 0; i < FItems->Count(); ++i) {
      TListItem* it = FItems->Item(i);
      bool want = i >= lo && i <= hi;
      if (it->FSelected != want) ChangeItemState(it, want, it->FFocused);
    }
    ChangeItemState(item, true, true);
  } else {
    // In a multi-select view ChangeItemState would leave the others selected, so they are dropped
    // here first.
    for (int32_t i = 0; i < FItems->Count(); ++i) {
      TListItem* it = FItems->Item(i);
      if (it != item && it->FSelected) ChangeItemState(it, false, it->FFocused);
    }
    ChangeItemState(item, true, true);
    FAnchor = Index;
  }
}

void TListView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
      if (CanFocus() && !Focused()) SetFocus();
      int32_t x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
      if (FViewStyle == vsReport && ShowColumnHeaders && y < 17) {
        int32_t left = 0;
        for (int32_t i = 0; i < FColumns->Count(); ++i) {
          TListColumn* col = FColumns->Items(i);
          if (x >= left && x < left + col->Width) {
            if (Message.Msg != WM_RBUTTONDOWN && OnColumnClick) OnColumnClick(this, col);
            break;
          }
          left += col->Width;
        }
        break;
      }
      TListItem* it = GetItemAt(x, y);
      // A right click on a selected item keeps the whole selection, and on empty space it changes
      // nothing; on an unselected item it selects like a left click.
      if (Message.Msg != WM_RBUTTONDOWN || (it && !it->Selected()))
        UserSelect(it ? it->Index() : -1, KeysToShiftState(Message.WParam));
      break;
    }
    // Asks the dialog manager to pass the arrow keys to the view instead of using them to move
    // between controls.
    case WM_GETDLGCODE: Message.Result = DLGC_WANTARROWS; return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

void TListView::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  int32_t n = FItems->Count();
  if (n == 0) return;
  TListItem* f = ItemFocused();
  int32_t i = f ? f->Index() : -1;
  // Up and Down move a whole row of icons: with 3 columns, Down on item 4 aims for 7 and stops at
  // the last item if there are fewer.
  int32_t step = FViewStyle == vsIcon ? IconColumns() : 1;
  switch (Key) {
    case VK_DOWN: i = std::min(i + step, n - 1); break;
    case VK_UP: i = std::max(i - step, 0); break;
    case VK_RIGHT: i = FViewStyle == vsIcon ? std::min(i + 1, n - 1) : i; break;
    case VK_LEFT: i = FViewStyle == vsIcon ? std::max(i - 1, 0) : i; break;
    case VK_HOME: i = 0; break;
    case VK_END: i = n - 1; break;
    default: return;
  }
  // Ctrl is removed because UserSelect would otherwise toggle the item reached. With no focused
  // item, Left and Right outside the icon layout leave i at -1, which would clear the selection.
  if (i >= 0) UserSelect(i, Shift - TShiftState{ssCtrl});
}

void TListView::Paint() {
  TCanvas* c = Canvas();
  bool defaultDraw = true;
  c->Brush()->SetColor(Color());
  c->FillRect(ClientRect());
  if (OnCustomDraw) OnCustomDraw(this, ClientRect(), defaultDraw);
  if (!defaultDraw) return;
  c->SetFont(Font());
  if (FViewStyle == vsReport && ShowColumnHeaders) {
    int32_t left = 0;
    for (int32_t i = 0; i < FColumns->Count(); ++i) {
      TListColumn* col = FColumns->Items(i);
      TRect h(left, 0, left + col->Width, 17);
      c->Brush()->SetColor(clBtnFace);
      c->FillRect(h);
      Frame3D(c, h, clBtnHighlight, clBtnShadow, 1);
      c->Brush()->SetStyle(bsClear);
      c->TextOut(left + 4, 2, col->Caption);
      c->Brush()->SetStyle(bsSolid);
      left += col->Width;
    }
  }
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    TListItem* it = FItems->Item(i);
    TRect r = ItemRect(i);
    // Item tops never decrease with the index, so nothing after this one can be visible.
    if (r.Top >= Height()) break;
    TCustomDrawState st;
    if (it->FSelected) st.Include(cdsSelected);
    if (it->FFocused) st.Include(cdsFocused);
    bool itemDefault = true;
    // Reset for each item, since the previous one may have left highlight colours behind. Colours
    // set by OnCustomDrawItem remain in force unless the highlight replaces them.
    c->Brush()->SetColor(Color());
    c->Font()->SetColor(Font()->Color());
    if (OnCustomDrawItem) OnCustomDrawItem(this, it, st, itemDefault);
    if (!itemDefault) continue;
    // HideSelection affects only the highlight while the view lacks focus; the handler above is
    // still told that the item is selected.
    bool shown = it->FSelected && (Focused() || !HideSelection);
    TCustomImageList* images = FViewStyle == vsIcon ? LargeImages : SmallImages;
    int32_t tx = r.Left + 2, ty = r.Top + 1;
    // An index outside the image list draws no picture, and the caption then takes its place.
    if (images && it->FImageIndex >= 0 && it->FImageIndex < images->Count()) {
      if (FViewStyle == vsIcon) {
        images->Draw(c, r.Left + (r.Width() - images->Width()) / 2, r.Top + 2, it->FImageIndex);
        ty = r.Top + images->Height() + 4;
      } else {
        images->Draw(c, r.Left + 2, r.Top, it->FImageIndex);
        tx += images->Width() + 2;
      }
    }
    if (shown) {
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
    }
    std::string cap = it->FCaption;
    if (FViewStyle == vsIcon) {
      RECT tr{r.Left, ty, r.Right, r.Bottom};
      if (shown) c->FillRect(TRect(r.Left, ty, r.Right, r.Bottom));
      // A clear brush keeps the text from painting a box over the background; the solid style is
      // restored at the end for the fills of the next item.
      c->Brush()->SetStyle(bsClear);
      DrawText(c->Handle(), cap.c_str(), static_cast<int>(cap.size()), &tr, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    } else {
      int32_t right = r.Right;
      if (FViewStyle == vsReport && FColumns->Count() > 0) right = FColumns->Items(0)->Width;
      if (shown) c->FillRect(TRect(tx - 1, r.Top, RowSelect ? r.Right : right, r.Bottom));
      c->Brush()->SetStyle(bsClear);
      c->TextOut(tx, ty, cap);
      if (FViewStyle == vsReport) {
        int32_t left = right;
        // Column 0 holds the caption, so sub-item s goes into column s + 1, and sub-items without
        // a column are not drawn. With widths 100, 60 and 40 the first two start at 104 and 164.
        for (int32_t s = 0; s < it->SubItems()->Count() && s + 1 < FColumns->Count(); ++s) {
          c->TextOut(left + 4, ty, it->SubItems()->Get(s));
          left += FColumns->Items(s + 1)->Width;
        }
      }
    }
    c->Brush()->SetStyle(bsSolid);
  }
}
