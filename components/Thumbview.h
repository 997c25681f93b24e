#pragma once
// The folder thumbnail browser: a scrolling grid of tiles, one per picture
// of a folder (BMP, JPEG, WMF, EMF, ICO, GIF, PCX, TGA, PNG), selected with
// the mouse or the keys. Listing a folder makes every tile first, so the
// empty grid shows at once, then loads the pictures one by one on the GUI
// thread, letting the application handle pending messages after each file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/ThumbNail.h"
#include "platform/rtl/Classes.h"
#include "platform/vcl/ExtCtrls.h"

using TPercent = uint8_t;  // 0..100
enum TScrollMode { SMHorizontal, SMVertical, SMboth };
enum TViewType { VTNormal, VTCenter, VTFitToScreen };

using TProgressStartNotify = std::function<void(TObject* Sender, int32_t Max)>;
using TProgressNotify = std::function<void(TObject* Sender, int32_t Position, bool& Break)>;

namespace Thumbview {
// The browser's title event (the tile's own has fewer arguments).
using TTitleNotify = std::function<void(TObject* Sender, const std::string& FileName, std::string& ThumbNailTitle,
                                        TFont*& ThumbNailFont, TColor& ThumbNailColor)>;
}  // namespace Thumbview

// Name order of the browser's lists: letter case ignored, names equal but
// for case in byte order, so two such files are both listed, each once.
int ThumbNameOrder(const std::string& A, const std::string& B);

// The tiles under their titles. When kept sorted, a tile goes in at its
// title's place in name order.
class TThumblist : public TStringList {
 public:
  Tthumbnail* GetThumbnail(int32_t Index) const;
  bool KeepSorted() const { return FKeepSorted; }
  void SetKeepSorted(bool Value) { FKeepSorted = Value; }
  int32_t AddTile(const std::string& Title, Tthumbnail* Tile);
  void SortByTitle();

 private:
  bool FKeepSorted = true;
};

class TTHumbview : public TScrollBox {
 public:
  explicit TTHumbview(TComponent* AOwner);
  ~TTHumbview() override;

  const std::string& Directory() const { return FDirectory; }
  void SetDirectory(const std::string& Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  int32_t Selected() const { return FSelected; }
  // Raises EStringListError "List index out of bounds (%d)" for an index
  // other than -1 outside the tiles.
  void SetSelected(int32_t Value);
  std::string SelectedFile() const;
  // Lists the file's folder anew and selects the file's tile (exact name).
  void SetSelectedFile(const std::string& Value);
  uint16_t Count() const { return uint16_t(FTileList->Count()); }
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t Value);
  int32_t MaxHeight() const { return FMaxHeight; }
  // Only a greater height is taken.
  void SetMaxHeight(int32_t Value);
  TPercent Size() const { return FSize; }
  void SetSize(TPercent Value);
  uint8_t ThumbGap() const { return FThumbGap; }
  void SetThumbGap(uint8_t Value);
  TScrollMode ScrollMode() const { return FScrollMode; }
  void SetScrollMode(TScrollMode Value);
  TViewType AlignView() const { return FAlignView; }
  void SetAlignView(TViewType Value);
  bool AutoScrolling = true;
  bool AutoHandleKeyb = true;
  bool MinMemory = true;
  bool AsButtons() const { return FAsButtons; }
  void SetAsButtons(bool Value);
  TTitlePos TitlePlacement() const { return FTitlePlacement; }
  void SetTitlePlacement(TTitlePos Value);

  TProgressStartNotify OnStartScanning;
  TProgressNotify OnScanProgress;
  TNotifyEvent OnStopScanning;
  // Published for forms that bind it; the tiles take their titles from the
  // file names or from their own title event.
  Thumbview::TTitleNotify OnGetTitle;
  TKeyEvent& Onkeyup = OnKeyUp;

  // Every tile re-fits its picture and repaints, then the view repaints.
  void RefreshThumbnails();
  TThumblist* TileList() const { return FTileList.get(); }
  int32_t CellWidth() const { return FCellWidth; }
  int32_t CellHeight() const { return FCellHeight; }
  uint16_t PerLine() const { return FPerLine; }
  // Scrolls the tile at Index into view (nothing for an index outside).
  void ScrollTileIntoView(int32_t Index);

  void WndProc(TMessage& Message) override;

 protected:
  friend class Tthumbnail;
  // The most tiles the view holds (Count is a 16-bit number); one more
  // fails with "Range check error". Tests lower it to reach the limit
  // with a few files.
  int32_t FTileLimit = 65535;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void Resize() override;

 private:
  void ScanFolder(const std::string& Folder);
  void ListFolder(const std::string& Value);
  void AddTile(const std::string& Title);
  void ClearTiles();
  void UpdateCellSize();
  void UpdatePerLine();
  int32_t TileLeft(int32_t N);
  int32_t TileTop(int32_t N);
  void PlaceTiles(int32_t First);
  void SortTiles();
  Tthumbnail* FindTileOfFile(const std::string& FileName) const;

  std::string FDirectory;
  bool FSorted = true;
  int32_t FSelected = -1;
  int32_t FMaxWidth = 200, FMaxHeight = 200;
  TPercent FSize = 100;
  uint8_t FThumbGap = 4;
  TScrollMode FScrollMode = SMHorizontal;
  TViewType FAlignView = VTNormal;
  bool FAsButtons = false;
  TTitlePos FTitlePlacement = T_Up;

  int32_t FCellWidth = 0, FCellHeight = 0;
  uint16_t FPerLine = 1;
  bool FShown = false;
  bool FBusy = false;
  // A folder asked for while another was being listed: listed next.
  bool FPending = false;
  std::string FPendingDirectory;
  std::unique_ptr<TStringList> FScanList, FSortedList;
  std::unique_ptr<TThumblist> FTileList;
  // Cleared by the destructor, so a listing that pumped messages while the
  // view was freed stops without touching it.
  std::shared_ptr<bool> FAlive;
};
