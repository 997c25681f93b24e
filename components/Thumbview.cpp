/*
 * Lists the pictures of a folder as a grid of tiles and keeps the selection, layout and scrolling
 * in step. A folder request passes through SetDirectory to ListFolder, which scans the names,
 * builds the tiles and then loads the files, handling messages in between; a request arriving
 * meanwhile is parked and run afterwards. Layout flows from cell size to tiles per line to tile
 * positions, so a change to one must be followed by recomputing the later ones. Tile numbers are
 * 1-based in the layout arithmetic and 0-based in the list and selection. Until the first paint, a
 * requested folder is merely remembered.
 */
#include "components/Thumbview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/misc.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Forms.h"

namespace thumbview_cpp {

// The masks a folder is listed by, in listing order.
const char* const PictureMasks[] = {"*.BMP", "*.JPG", "*.WMF", "*.EMF", "*.ICO", "*.GIF", "*.PCX", "*.TGA", "*.PNG"};

// Message handlers run inside this call and may request another folder, re-sort the tiles or free
// the view, so a caller must recheck its state on return.
void Pump() {
  if (Application) Application->ProcessMessages();
}

bool Terminated() { return Application && Application->Terminated(); }

}  // namespace thumbview_cpp

// The second comparison makes the order total: "A.bmp" and "a.bmp" tie on text, then byte order
// puts "A.bmp" first, so a sort gives the same result each time.
int ThumbNameOrder(const std::string& A, const std::string& B) {
  const int byText = CompareText(A, B);
  return byText != 0 ? byText : CompareStr(A, B);
}

// ---------------------------------------------------------------------------
// The tile list

Tthumbnail* TThumblist::GetThumbnail(int32_t Index) const { return static_cast<Tthumbnail*>(GetObject(Index)); }

// When kept sorted, the search runs backwards from the end, so titles arriving in order cost one
// comparison each. With A, C, E in the list, D starts at 3, passes E and stops after C, going in
// at 2. An equal title goes after those already there.
int32_t TThumblist::AddTile(const std::string& Title, Tthumbnail* Tile) {
  int32_t at = Count();
  if (FKeepSorted)
    while (at > 0 && ThumbNameOrder(Get(at - 1), Title) > 0) --at;
  InsertObject(at, Title, Tile);
  return at;
}

void TThumblist::SortByTitle() {
  CustomSort([](TStringList* L, int32_t A, int32_t B) { return ThumbNameOrder(L->Get(A), L->Get(B)); });
}

// ---------------------------------------------------------------------------
// The browser

TTHumbview::TTHumbview(TComponent* AOwner)
    : TScrollBox(AOwner),
      FScanList(std::make_unique<TStringList>()),
      FSortedList(std::make_unique<TStringList>()),
      FTileList(std::make_unique<TThumblist>()),
      FAlive(std::make_shared<bool>(true)) {
  SetBounds(FLeft, FTop, 600, 480);
  SetTabStop(true);
  HorzScrollBar()->Tracking = true;
  VertScrollBar()->Tracking = true;
  SetCaption("");
  UpdateCellSize();
}

TTHumbview::~TTHumbview() {
  *FAlive = false;
  ClearTiles();
}

// Empty when nothing is selected, and also when the selected tile holds no file name, as before
// its picture is loaded.
std::string TTHumbview::SelectedFile() const {
  if (FSelected < 0) return std::string();
  return FTileList->GetThumbnail(FSelected)->Filename();
}

void TTHumbview::SetSelectedFile(const std::string& Value) {
  SetDirectory(ExcludeTrailingPathDelimiter(ExtractFilePath(Value)));
  for (int32_t i = 0; i < FTileList->Count(); ++i)
    if (FTileList->GetThumbnail(i)->Filename() == Value) {
      SetSelected(i);
      ScrollTileIntoView(i);
      return;
    }
}

void TTHumbview::SetDirectory(const std::string& Value) {
  // The index refers to the tiles about to be replaced, so it is dropped first; ListFolder later
  // selects tile 0 if it is still -1.
  FSelected = -1;
  if (FBusy) {
    // The running listing stops after its current picture; this folder is
    // listed next.
    FPending = true;
    // Later requests overwrite this one, so after several the last folder named is the one listed.
    FPendingDirectory = Value;
    return;
  }
  if (!FShown) {
    FDirectory = Value;
    return;
  }
  if (Value.empty()) {
    ClearTiles();
    FDirectory = Value;
    return;
  }
  ListFolder(Value);
}

void TTHumbview::ListFolder(const std::string& Value) {
  // Handlers run and messages are handled during the listing: the view may
  // be freed under it, so every step after one of them checks first.
  const std::shared_ptr<bool> alive = FAlive;
  // While this is set, SetDirectory parks requests instead of starting a second listing inside the
  // message pump.
  FBusy = true;
  try {
    // A folder that doesn't exist or has no pictures leaves both lists empty: the old tiles still
    // go, no scanning events fire, and the folder becomes the current one.
    ScanFolder(Value);
    std::vector<std::string> files;
    const TStringList* source = FSorted ? FSortedList.get() : FScanList.get();
    for (int32_t i = 0; i < source->Count(); ++i) files.push_back(source->Get(i));
    ClearTiles();
    if (!files.empty()) {
      if (OnStartScanning) OnStartScanning(this, int32_t(files.size()) - 1);
      if (!*alive) return;
      // Tiles are kept here as made, so a re-sort of the tile list in the
      // middle of the listing still gives each file its own tile.
      std::vector<Tthumbnail*> tiles;
      for (size_t i = 0; i < files.size(); ++i) {
        AddTile(ExtractFileName(files[i]));
        // The new tile is read back from the end of the list, so it must have been appended:
        // sorted files arrive in name order, and an unsorted list appends.
        tiles.push_back(FTileList->GetThumbnail(FTileList->Count() - 1));
        // With SMboth the number per line depends on the tile count, so the final layout has to
        // wait until the last tile exists.
        if (i + 1 == files.size()) {
          UpdateCellSize();
          PlaceTiles(0);
        }
        thumbview_cpp::Pump();
        if (!*alive) return;
      }
      bool stop = FPending || thumbview_cpp::Terminated();
      for (size_t i = 0; i < files.size() && !stop; ++i) {
        // A handler that sets stop ends the loop after this file, which is still loaded, because
        // the flag is tested at the loop head.
        if (OnScanProgress) OnScanProgress(this, int32_t(i) + 1, stop);
        if (!*alive) return;
        tiles[i]->SetFilename(files[i]);
        thumbview_cpp::Pump();
        if (!*alive) return;
        stop = stop || FPending || thumbview_cpp::Terminated();
      }
      if (OnStopScanning) OnStopScanning(this);
      if (!*alive) return;
    }
  } catch (...) {
    // After a failure the busy flag must be cleared, or later requests would be parked for good. A
    // parked request is dropped and the previous directory name stays.
    if (*alive) {
      FBusy = false;
      FPending = false;
    }
    throw;
  }
  FBusy = false;
  FDirectory = Value;
  // Both flags are cleared before the call, since SetDirectory would otherwise park the folder
  // again instead of listing it.
  if (FPending) {
    FPending = false;
    SetDirectory(FPendingDirectory);
    return;
  }
  if (Count() > 0 && FSelected < 0) SetSelected(0);
}

// Fills two lists with the same full paths: FScanList grouped by mask, FSortedList in name order.
// With A.PNG and B.BMP in the folder, the first holds B.BMP, A.PNG and the second A.PNG, B.BMP.
void TTHumbview::ScanFolder(const std::string& Folder) {
  FScanList->Clear();
  FSortedList->Clear();
  if (!DirectoryExists(Folder)) return;
  const std::string dir = IncludeTrailingPathDelimiter(Folder);
  // The folder is read once (in name order, hidden files and folders left
  // out); its pictures are taken from that list mask by mask.
  std::vector<std::string> names;
  TSearchRec sr;
  if (FindFirst(dir + "*", faArchive, sr) == 0) {
    do {
      names.push_back(sr.Name);
    } while (FindNext(sr) == 0);
  }
  FindClose(sr);
  for (const char* mask : thumbview_cpp::PictureMasks)
    for (const std::string& name : names)
      if (MatchesMask(name, mask)) {
        FScanList->Add(dir + name);
        FSortedList->Add(dir + name);
      }
  FSortedList->CustomSort(
      [](TStringList* L, int32_t A, int32_t B) { return ThumbNameOrder(L->Get(A), L->Get(B)); });
}

// The tile gets its settings, title and list entry before its parent. Its first position assumes
// it goes last, number Count + 1; PlaceTiles corrects it later.
void TTHumbview::AddTile(const std::string& Title) {
  if (FTileList->Count() >= FTileLimit) throw ERangeError(SRangeError);
  const int32_t n = FTileList->Count() + 1;
  auto* tile = new Tthumbnail(this);
  tile->SetBounds(TileLeft(n), TileTop(n), FCellWidth, FCellHeight);
  tile->Asbutton = FAsButtons;
  tile->SetTitlePlacement(FTitlePlacement);
  tile->OnClick = OnClick;
  tile->OnDblClick = OnDblClick;
  tile->SetMinimizeMemory(MinMemory);
  tile->SetTitle(Title);
  FTileList->AddTile(Title, tile);
  tile->SetParent(this);
}

// The list is emptied before the tiles are deleted, so code running during a deletion can't reach
// a freed tile through it.
void TTHumbview::ClearTiles() {
  std::vector<Tthumbnail*> tiles;
  for (int32_t i = 0; i < FTileList->Count(); ++i) tiles.push_back(FTileList->GetThumbnail(i));
  FTileList->Clear();
  for (Tthumbnail* t : tiles) delete t;
}

// A cell is FSize percent of the maximum size: 200 at 50 percent gives 100.
void TTHumbview::UpdateCellSize() {
  FCellWidth = Trunc(double(FMaxWidth) / 100 * FSize);
  FCellHeight = Trunc(double(FMaxHeight) / 100 * FSize);
  UpdatePerLine();
}

// Tiles per column in horizontal mode, per row otherwise. A height of 480 with 200-pixel cells and
// a gap of 4 gives 460 / 204 = 2; with SMboth, 10 tiles give 4 per row. The divisor is held at 1
// or more for zero-sized cells, and the result too, because the layout divides by it.
void TTHumbview::UpdatePerLine() {
  int32_t n = 1;
  if (FScrollMode == SMHorizontal)
    n = (FHeight - 20) / std::max(1, FThumbGap + FCellHeight);
  else if (FScrollMode == SMVertical)
    n = (FWidth - 20) / std::max(1, FThumbGap + FCellWidth);
  else
    n = AwayFromZero(std::sqrt((long double)(FTileList->Count())));
  FPerLine = uint16_t(std::clamp(n, 1, 65535));
}

// N splits into a 1-based line q and a place r from 1 to per within it. In horizontal mode lines
// are columns: with 2 per line, cells of 200 and gap 4, tile 3 has q = 2 and r = 1, so its left is
// 200 + 8 = 208.
int32_t TTHumbview::TileLeft(int32_t N) {
  if (N == 0) return 0;
  const int32_t per = FPerLine, g = FThumbGap;
  const int32_t q = AwayFromZero((long double)(N) / per);
  const int32_t r = N - q * per + per;
  if (FScrollMode == SMHorizontal) return (q - 1) * FCellWidth + g * q;
  int32_t gap = g;
  // The spare width is shared out evenly: 600 wide with two 200-pixel cells leaves 180, so three
  // gaps of 60.
  if (FScrollMode == SMVertical && FAlignView == VTFitToScreen) gap = (FWidth - 20 - per * FCellWidth) / (per + 1);
  int32_t left = (r - 1) * FCellWidth + gap * r;
  if (FScrollMode == SMVertical && FAlignView == VTCenter) left += (FWidth - 20) / 2 - ((g + FCellWidth) * per) / 2;
  return left;
}

// Mirror of TileLeft: in horizontal mode the place within the column sets the top, otherwise the
// row does.
int32_t TTHumbview::TileTop(int32_t N) {
  if (N == 0) return 0;
  const int32_t per = FPerLine, g = FThumbGap;
  const int32_t q = AwayFromZero((long double)(N) / per);
  const int32_t r = N - q * per + per;
  if (FScrollMode != SMHorizontal) return (q - 1) * FCellHeight + g * q;
  int32_t gap = g;
  if (FAlignView == VTFitToScreen) gap = (FHeight - 20 - (g + FCellHeight) * per) / (per + 1);
  int32_t top = (r - 1) * FCellHeight + gap * r;
  if (FAlignView == VTCenter) top += (FHeight - 20) / 2 - (per * FCellHeight) / 2;
  return top;
}

void TTHumbview::PlaceTiles(int32_t First) {
  // Tiles are placed in content coordinates, then shifted back by one
  // restore of the scroll positions.
  const int32_t h = HorzScrollBar()->Position(), v = VertScrollBar()->Position();
  HorzScrollBar()->SetPosition(0);
  VertScrollBar()->SetPosition(0);
  for (int32_t i = std::max(0, First); i < FTileList->Count(); ++i)
    FTileList->GetThumbnail(i)->SetBounds(TileLeft(i + 1), TileTop(i + 1), FCellWidth, FCellHeight);
  HorzScrollBar()->SetPosition(h);
  VertScrollBar()->SetPosition(v);
}

void TTHumbview::SortTiles() {
  FTileList->SortByTitle();
  UpdateCellSize();
  PlaceTiles(0);
}

Tthumbnail* TTHumbview::FindTileOfFile(const std::string& FileName) const {
  for (int32_t i = 0; i < FTileList->Count(); ++i)
    if (FTileList->GetThumbnail(i)->Filename() == FileName) return FTileList->GetThumbnail(i);
  return nullptr;
}

// Before the first paint there are no tiles to rearrange, so the flags alone are set.
void TTHumbview::SetSorted(bool Value) {
  if (!FShown) {
    FSorted = Value;
    FTileList->SetKeepSorted(Value);
    return;
  }
  if (Value == FSorted) return;
  FSorted = Value;
  FTileList->SetKeepSorted(Value);
  if (Value || FDirectory.empty()) {
    SortTiles();
    return;
  }
  // Scan order can't be derived from the titles, so a new list is built by following FScanList.
  // Its sorting is turned off first, since a new list sorts by default and would undo that order.
  auto list = std::make_unique<TThumblist>();
  list->SetKeepSorted(false);
  for (int32_t i = 0; i < FScanList->Count(); ++i)
    if (Tthumbnail* t = FindTileOfFile(FScanList->Get(i))) list->AddTile(t->Title(), t);
  FTileList = std::move(list);
  UpdateCellSize();
  PlaceTiles(0);
}

// With no tiles this returns before the range check, so no index raises an error then. -1 clears
// the selection; the old tile's colours are restored before the new one is highlighted, so
// selecting the same tile again works.
void TTHumbview::SetSelected(int32_t Value) {
  if (FTileList->Count() == 0) return;
  if (Value != -1 && (Value < 0 || Value >= FTileList->Count())) throw EStringListError(Format(SListIndexError, {Value}));
  if (FSelected >= 0 && FSelected < FTileList->Count()) {
    Tthumbnail* old = FTileList->GetThumbnail(FSelected);
    old->SetTitleColor(clBtnFace);
    old->TitleFont()->SetColor(clWindowText);
  }
  if (Value != -1) {
    Tthumbnail* t = FTileList->GetThumbnail(Value);
    t->SetTitleColor(clHighlight);
    t->TitleFont()->SetColor(clHighlightText);
    if (AutoScrolling) {
      if (t->Top() < 0 || t->Top() + t->Height() > FHeight) ScrollTileIntoView(Value);
      if (t->Left() < 0 || t->Left() + t->Width() > FWidth) ScrollTileIntoView(Value);
    }
  }
  FSelected = Value;
}

// Scrolls just when the tile sticks out, and leaves half a tile of room beyond it. In a view 600
// wide, a 200-pixel tile at left 700 moves the bar by 700 - 300 = 400 and ends at 300 to 500.
void TTHumbview::ScrollTileIntoView(int32_t Index) {
  if (Index < 0 || Index >= FTileList->Count()) return;
  Tthumbnail* t = FTileList->GetThumbnail(Index);
  auto horizontal = [&] {
    TControlScrollBar* bar = HorzScrollBar();
    if (t->Left() < 0)
      bar->SetPosition(bar->Position() + t->Left() - t->Width() / 2);
    else if (t->Left() + t->Width() > FWidth)
      bar->SetPosition(bar->Position() + t->Left() - (FWidth - t->Width() - t->Width() / 2));
  };
  auto vertical = [&] {
    TControlScrollBar* bar = VertScrollBar();
    if (t->Top() < 0)
      bar->SetPosition(bar->Position() + t->Top() - t->Height() / 2);
    else if (t->Top() + t->Height() > FHeight)
      bar->SetPosition(bar->Position() + t->Top() - (FHeight - t->Height() - t->Height() / 2));
  };
  if (FScrollMode == SMHorizontal) {
    horizontal();
  } else {
    vertical();
    if (FScrollMode == SMboth) horizontal();
  }
}

void TTHumbview::SetMaxWidth(int32_t Value) {
  FMaxWidth = Value;
  UpdateCellSize();
  PlaceTiles(0);
}

void TTHumbview::SetMaxHeight(int32_t Value) {
  if (Value > FMaxHeight) FMaxHeight = Value;
  UpdateCellSize();
  PlaceTiles(0);
}

void TTHumbview::SetSize(TPercent Value) {
  FSize = Value;
  UpdateCellSize();
  PlaceTiles(0);
}

void TTHumbview::SetThumbGap(uint8_t Value) {
  FThumbGap = Value;
  if (FAlignView == VTFitToScreen) return;
  UpdatePerLine();
  PlaceTiles(0);
}

void TTHumbview::SetAlignView(TViewType Value) {
  if (Value == FAlignView) return;
  FAlignView = Value;
  PlaceTiles(0);
}

void TTHumbview::SetScrollMode(TScrollMode Value) {
  if (Value == FScrollMode) return;
  FScrollMode = Value;
  UpdateCellSize();
  PlaceTiles(0);
  // The new mode moves the tiles, so the selected one may have left the view; an index of -1 is
  // ignored.
  ScrollTileIntoView(FSelected);
}

void TTHumbview::SetAsButtons(bool Value) {
  if (Value == FAsButtons) return;
  for (int32_t i = 0; i < FTileList->Count(); ++i) FTileList->GetThumbnail(i)->Asbutton = Value;
  FAsButtons = Value;
}

void TTHumbview::SetTitlePlacement(TTitlePos Value) {
  if (Value == FTitlePlacement) return;
  for (int32_t i = 0; i < FTileList->Count(); ++i) FTileList->GetThumbnail(i)->SetTitlePlacement(Value);
  // Kept for tiles made later, which AddTile sets up from this field.
  FTitlePlacement = Value;
}

void TTHumbview::RefreshThumbnails() {
  for (int32_t i = 0; i < FTileList->Count(); ++i) {
    Tthumbnail* t = FTileList->GetThumbnail(i);
    t->FitPicture();
    t->Repaint();
  }
  Repaint();
}

// The point plus the scroll position, divided by cell size plus gap, names a 1-based column and
// row. In horizontal mode with 2 per line and a pitch of 204, the unscrolled point 250, 300 gives
// column 2, row 2, hence index 3.
void TTHumbview::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (CanFocus()) SetFocus();
  if (FTileList->Count() > 0) {
    const int32_t per = FPerLine;
    int32_t cx = AwayFromZero((long double)(X + HorzScrollBar()->Position()) / (FThumbGap + FCellWidth));
    int32_t cy = AwayFromZero((long double)(Y + VertScrollBar()->Position()) / (FThumbGap + FCellHeight));
    int64_t candidate;
    if (FScrollMode == SMHorizontal) {
      cx = std::max(cx, 1);
      cy = std::min(cy, per);
      candidate = int64_t(cx - 1) * per + cy - 1;
    } else {
      cx = std::min(cx, per);
      cy = std::max(cy, 1);
      candidate = int64_t(cy - 1) * per + cx - 1;
    }
    int32_t hit = -1;
    if (candidate >= 0 && candidate < FTileList->Count()) {
      Tthumbnail* t = FTileList->GetThumbnail(int32_t(candidate));
      // The division also assigns gaps and clamped points to a cell, so the point must lie
      // strictly inside the tile; a press elsewhere clears the selection.
      if (t->Left() < X && X < t->Left() + t->Width() && t->Top() < Y && Y < t->Top() + t->Height())
        hit = int32_t(candidate);
    }
    SetSelected(hit);
  }
  TScrollBox::MouseDown(Button, Shift, X, Y);
}

void TTHumbview::KeyDown(WORD& Key, TShiftState Shift) {
  TScrollBox::KeyDown(Key, Shift);
  if (!AutoHandleKeyb || FTileList->Count() == 0) return;
  // Horizontal mode fills columns downwards, so left and right jump a whole line and up and down
  // move by one: with 2 per line, left from index 3 goes to 1. The other modes swap the roles.
  const bool across = FScrollMode == SMHorizontal;
  const int32_t per = FPerLine;
  int32_t target;
  switch (Key) {
    case VK_LEFT: target = FSelected - (across ? per : 1); break;
    case VK_RIGHT: target = FSelected + (across ? per : 1); break;
    case VK_UP: target = FSelected - (across ? 1 : per); break;
    case VK_DOWN: target = FSelected + (across ? 1 : per); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = FTileList->Count() - 1; break;
    default: return;
  }
  // A step past either end keeps the selection, but the selected tile is still scrolled back into
  // view.
  if (target >= 0 && target < FTileList->Count()) SetSelected(target);
  ScrollTileIntoView(FSelected);
}

// The view's size affects the number per line but not the cell size, so that alone is recomputed
// before placing.
void TTHumbview::Resize() {
  UpdatePerLine();
  PlaceTiles(0);
  TScrollBox::Resize();
}

void TTHumbview::WndProc(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    // Claims the arrow keys, which dialog navigation would otherwise take before KeyDown sees
    // them.
    Message.Result = DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    return;
  }
  if (Message.Msg != WM_PAINT || FShown) {
    TScrollBox::WndProc(Message);
    return;
  }
  // The paint is finished first, because the listing below pumps messages. FShown must be set
  // before SetDirectory, which would otherwise just store the name, and nothing may touch the view
  // afterwards, as a handler may have freed it.
  TScrollBox::WndProc(Message);
  // The first paint lists the folder named before the view was shown.
  FShown = true;
  SetDirectory(FDirectory);
}
