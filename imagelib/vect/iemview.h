#pragma once
// The thumbnail view: a scrolling grid (or one image at a time, or a slide
// show) of many images, each kept in a paged store on a temporary file,
// loaded on demand from files, pages of documents or the application, in the
// background for the visible cells.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/ieview.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/ietransitions.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SyncObjs.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"

class TPictorIO;
class TPictorMIO;
class TPictorProc;
class TPictorMView;

enum TIEStoreType : uint8_t { ietNormal, ietThumb };
enum TIEMMouseInteractItem : uint8_t { mmiScroll, mmiSelect };
using TIEMMouseInteract = TSet<TIEMMouseInteractItem>;
enum TIEMKeyInteractItem : uint8_t { mkiMoveSelected };
using TIEMKeyInteract = TSet<TIEMKeyInteractItem>;
enum TIEMDisplayMode : uint8_t { mdGrid, mdSingle };
enum TIEMStyle : uint8_t { iemsFlat, iemsACD };
enum TIESStyle : uint8_t { iessAround, iessACD };
enum TIEMultiSelectionOptionsItem : uint8_t { iemoRegion, iemoSelectOnMouseUp };
using TIEMultiSelectionOptions = TSet<TIEMultiSelectionOptionsItem>;

using TIEImageIDRequestEvent = std::function<void(TObject* Sender, int32_t ID, TBitmap*& Bitmap)>;
using TIEImageIDRequestExEvent = std::function<void(TObject* Sender, int32_t ID, TIEBitmap*& Bitmap)>;
using TIEImageDrawEvent = std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TCanvas* Canvas)>;
using TIEImageDraw2Event =
    std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TBitmap* Dest, TRect& ThumbRect)>;
using TIEImageSelectEvent = std::function<void(TObject* Sender, int32_t idx)>;
using TIEMProgressEvent = std::function<void(TObject* Sender, int32_t per, int32_t idx)>;
using TIEWrongImageEvent = std::function<void(TObject* Sender, TIEBitmap* OutBitmap, int32_t idx, bool& Handled)>;

// One caption of a cell. Captions are UTF-8.
class TIEMText : public TObject {
 public:
  TIEMText(TComponent* Owner, uint8_t Position);
  ~TIEMText() override;
  std::string Caption;
  std::unique_ptr<TFont> Font;
  TColor BackgroundColor = clBtnFace;
  TBrushStyle BackgroundStyle = bsSolid;
  TComponent* Owner = nullptr;
  uint8_t Position = 0;   // 0 top, 1 info, 2 bottom
  uint8_t TruncSide = 1;  // 1: "..." + end; 0: start + "..."
};

// One image of the view.
struct TIEMImageInfoRec {
  TPictorMView* Owner = nullptr;
  TIEVirtualImage* Image = nullptr;       // in ImageList; nil = not loaded
  TIEVirtualImage* CacheImage = nullptr;  // in ThumbnailCache; nil = none
  int32_t X = 0, Y = 0, Row = 0, Col = 0;
  TColor Background = clBtnFace;
  std::string FileName;  // empty = none; "file::n" addresses page n
  int32_t ImageID = -1;
  int32_t DelayTime = 0;
  std::unique_ptr<TIEMText> TopText, InfoText, BottomText;
  TRect ImageRect;
  // Identity of the entry for background loads, which outlive index shifts.
  uint64_t Serial = 0;
  // The entry's index in its view, kept up to date by inserts and deletes.
  int32_t Position = 0;
};

// Caption cut to fit Width: "..." and its end (TruncSide 1) or its start
// and "..." (TruncSide 0), as long as something of it is left.
std::string IEMFitCaption(TCanvas* Canvas, const std::string& Caption, int32_t Width, uint8_t TruncSide);

class TIEStarter;
struct TIEStarterDeleter {
  void operator()(TIEStarter* Starter) const;
};
struct TIEMLoadJob;
struct TIEMPendingLoad;

// What decides how a loaded picture is reduced before it is stored; taken
// from the view when a load starts, so that the reduction can run off the
// GUI thread.
struct TIEMReduceSettings {
  TIEStoreType StoreType = ietNormal;
  bool StretchSmallImages = true;
  int32_t ThumbWidth = 100, ThumbHeight = 100;
  TResampleFilter Filter = rfFastLinear;
  // Whether a grey picture read as one byte a pixel is reduced as one
  // channel and widened to 24 bits afterwards, which gives the bytes the
  // 24-bit picture's reduction gives: true of the fast linear reduction
  // into thumbnails, which works on each channel alone.
  bool ReducesGreyAsOneChannel() const { return StoreType == ietThumb && Filter == rfFastLinear; }
};

// Holds the library's loader lock for one scope.
struct TIEMLoaderLockGuard {
  TIEMLoaderLockGuard() { IELoaderLock().Enter(); }
  ~TIEMLoaderLockGuard() { IELoaderLock().Leave(); }
  TIEMLoaderLockGuard(const TIEMLoaderLockGuard&) = delete;
  TIEMLoaderLockGuard& operator=(const TIEMLoaderLockGuard&) = delete;
};

class TPictorMView : public TIEView {
 public:
  explicit TPictorMView(TComponent* Owner);
  ~TPictorMView() override;

  // --- TIEView ----------------------------------------------------------------
  void SetBackground(TColor Value) override;
  TBitmap* GetTBitmap() override;
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool HasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void LockPaint() override { ++fPaintLock; }
  int32_t UnlockPaint() override;
  int32_t DecPaintLock() override;
  void NotifyBitmapChange() override;
  void Paint() override;
  void Invalidate() override;
  void Update() override;
  void WndProc(TMessage& Message) override;

  // --- entries ------------------------------------------------------------------
  int32_t GetImageCount() const { return fImageCount.load(); }
  void InsertImage(int32_t Index);
  bool DeleteImage(int32_t Index);
  void Clear();
  void SetImageFromBitmap(int32_t Index, TIEBitmap* Bitmap);
  void SetImageFromTBitmap(int32_t Index, TBitmap* Bitmap);
  void SetImageFileName(int32_t Index, const std::string& Name);
  std::string GetImageFileName(int32_t Index) const;
  void SetImageID(int32_t Index, int32_t ID);
  int32_t GetImageID(int32_t Index) const;
  void SetImageDelayTime(int32_t Index, int32_t Value);
  int32_t GetImageDelayTime(int32_t Index) const;
  void SetImageOriginalWidth(int32_t Index, int32_t Value);
  void SetImageOriginalHeight(int32_t Index, int32_t Value);
  int32_t GetImageOriginalWidth(int32_t Index);
  int32_t GetImageOriginalHeight(int32_t Index);
  int32_t GetImageRow(int32_t Index) const;
  int32_t GetImageCol(int32_t Index) const;
  int32_t GetImageX(int32_t Index) const;
  int32_t GetImageY(int32_t Index) const;
  TIEMText* GetImageTopText(int32_t Index) const;
  TIEMText* GetImageInfoText(int32_t Index) const;
  TIEMText* GetImageBottomText(int32_t Index) const;
  TColor GetImageBackground(int32_t Index) const;
  // The stored image checked out of the store (loaded first when missing);
  // give it back with ReleaseImageBitmap.
  TIEBitmap* GetImageBitmap(int32_t Index);
  void ReleaseImageBitmap(int32_t Index, TIEBitmap* Bitmap, bool SaveChanges);
  bool HasStoredImage(int32_t Index) const;
  bool HasRenderedThumbnail(int32_t Index) const;
  // Whether a copy of the entry's rendered thumbnail is kept in memory for
  // painting (rows in sight and next to them, read while the view is idle).
  bool HasKeptThumbnail(int32_t Index) const;
  // Adds one entry per page of a multi-page file ("file::page"), counted by a
  // parameters-only read; returns the number of pages added.
  int32_t AppendDocumentPages(const std::string& FileName);
  int32_t GetLastChangeKind() const { return fLastChangeKind; }
  int32_t GetLastChangeIndex() const { return fLastChangeIndex; }
  int32_t GetLastChangeIndex2() const { return fLastChangeIndex2; }
  void ClearImageCache(int32_t Index);
  void ClearCache();

  // --- selection ----------------------------------------------------------------
  int32_t SelectedImage() const { return fSelectedImage; }
  void SetSelectedImage(int32_t Index);
  void SelectImage(int32_t Index);
  void ClearSelection();
  void Deselect();
  bool IsSelected(int32_t Index) const;
  const std::vector<int32_t>& MultiSelectedImages() const { return fMultiSelected; }
  void SelectAtPos(int32_t X, int32_t Y, TShiftState Shift);
  void MoveSelection(int32_t Kind);

  // --- layout and scrolling ----------------------------------------------------
  void UpdateEx(bool ClearCache);
  void UpdateCoords();
  int32_t Columns();
  int32_t ExtentWidth() const { return fExtentWidth; }
  int32_t ExtentHeight() const { return fExtentHeight; }
  void GetMaxViewXY(int32_t& MaxX, int32_t& MaxY);
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetViewX(int32_t Value);
  void SetViewY(int32_t Value);
  void SetViewXY(int32_t X, int32_t Y);
  int32_t ImageAtPos(int32_t X, int32_t Y);
  int32_t ImageAtGridPos(int32_t Row, int32_t Col);
  bool IsImageVisible(int32_t Index);
  int32_t ImageVisibleKind(int32_t Index);
  TScrollStyle ScrollBars() const { return fScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool FlatScrollBars() const { return fFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  TIEScrollBarParams* VScrollBarParams() { return &fVScrollParams; }
  TIEScrollBarParams* HScrollBarParams() { return &fHScrollParams; }
  double HorizontalScrollFactor() const { return fHScrollFactor; }
  double VerticalScrollFactor() const { return fVScrollFactor; }

  // --- loading -----------------------------------------------------------------
  bool LoadImage(int32_t Index);
  bool QueueImageLoad(int32_t Index);
  virtual void StopLoading();
  virtual void DoWrongImage(TIEBitmap* Bitmap, int32_t Index);
  bool CanReloadImage(int32_t Index) const;
  // Loads waiting and running, for callers that wait for the grid to fill.
  int32_t PendingLoadCount() const { return fPendingCount.load(); }
  int32_t RunningLoadCount() const { return fRunningCount.load(); }
  // The most loads that ran at once since the counter was last reset.
  int32_t PeakRunningLoads() const { return fPeakRunning.load(); }
  void ResetPeakRunningLoads() { fPeakRunning = 0; }
  // Indexes waiting for a loader, in order.
  std::vector<int32_t> PendingLoads();
  int32_t LookAhead = 0;
  int32_t KeepInvisibleImages = 15;

  // --- painting ----------------------------------------------------------------
  void PaintTo(TBitmap* Bitmap);
  void DrawImage(TBitmap* Bitmap, TIEMImageInfoRec* Entry, int32_t Index, bool DrawSelected);

  // --- playing -----------------------------------------------------------------
  bool Playing() const { return fPlaying; }
  void SetPlaying(bool Value);
  void PlayFrame();
  int32_t PlayPosition() const { return fPlayPosition; }
  // What the last step showed and how long its timer was armed for.
  int32_t LastPlayedImage() const { return fLastPlayedImage; }
  int32_t LastTimerDelay() const { return fLastTimerDelay; }
  int32_t FramesPlayed() const { return fFramesPlayed; }
  bool PlayLoop = true;

  // --- attached components ----------------------------------------------------
  TPictorMIO* GetMIO();
  TPictorProc* GetProc();
  TPictorMIO* OwnMIO() const { return fOwnMIO; }
  TNotifyEvent GetOnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent Value);
  TIEProgressEvent GetOnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Value);

  // --- properties ----------------------------------------------------------------
  TIEStoreType StoreType = ietNormal;
  int32_t ThumbWidth() const { return fThumbWidth; }
  int32_t ThumbHeight() const { return fThumbHeight; }
  void SetThumbWidth(int32_t Value);
  void SetThumbHeight(int32_t Value);
  int32_t HorizBorder() const { return fHorizBorder; }
  int32_t VertBorder() const { return fVertBorder; }
  void SetHorizBorder(int32_t Value);
  void SetVertBorder(int32_t Value);
  int32_t BottomGap() const { return fBottomGap; }
  int32_t UpperGap() const { return fUpperGap; }
  void SetBottomGap(int32_t Value);
  void SetUpperGap(int32_t Value);
  bool VisibleSelection() const { return fVisibleSelection; }
  void SetVisibleSelection(bool Value);
  TIEMMouseInteract MouseInteract() const { return fMouseInteract; }
  virtual void SetMouseInteract(TIEMMouseInteract Value);
  TIEMKeyInteract KeyInteract() const { return fKeyInteract; }
  virtual void SetKeyInteract(TIEMKeyInteract Value);
  TIEMDisplayMode DisplayMode() const { return fDisplayMode; }
  void SetDisplayMode(TIEMDisplayMode Value);
  int32_t GridWidth() const { return fGridWidth; }
  void SetGridWidth(int32_t Value);
  int32_t SelectionWidth() const { return fSelectionWidth; }
  void SetSelectionWidth(int32_t Value);
  TColor SelectionColor() const { return fSelectionColor; }
  void SetSelectionColor(TColor Value);
  bool RemoveCorrupted() const { return fRemoveCorrupted; }
  void SetRemoveCorrupted(bool Value);
  bool DrawImageBackground() const { return fDrawImageBackground; }
  void SetDrawImageBackground(bool Value);
  int32_t ImageCacheSize() const { return fImageCacheSize; }
  void SetImageCacheSize(int32_t Value);
  // Kept for compatibility: no operation of this view plays a transition.
  TIETransitionType TransitionEffect = iettNone;
  int32_t TransitionDuration = 1000;
  TIEMStyle Style() const { return fStyle; }
  void SetStyle(TIEMStyle Value);
  TIESStyle SelectionStyle() const { return fSelectionStyle; }
  void SetSelectionStyle(TIESStyle Value);
  TColor ThumbnailsBackground = clBtnFace;
  bool EnableMultiSelect() const { return fEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TIEMultiSelectionOptions MultiSelectionOptions;
  int32_t ThumbnailsBorderWidth() const { return fThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int32_t Value);
  TColor ThumbnailsBorderColor() const { return fThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value);
  bool ThumbnailsInternalBorder() const { return fThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  TColor ThumbnailsInternalBorderColor() const { return fThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value);
  // The view's transition object, created with the view and freed with it.
  TIETransitionEffects* Transition() const { return fTransition.get(); }
  TPicture* WallPaper() const { return fWallPaper.get(); }
  void SetWallPaper(TPicture* Value);
  TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
  void SetWallPaperStyle(TIEWallPaperStyle Value);
  int32_t ThreadPoolSize = 5;
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return fThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value);
  std::string PictorVersion() const { return "2.2.8"; }
  void SetPictorVersion(const std::string&) {}

  // Rendering options.
  TResampleFilter ThumbnailResampleFilter = rfFastLinear;
  TResampleFilter ThumbnailDisplayFilter = rfNone;
  bool StretchSmallImages = true;
  int32_t ThumbnailsCornerDivisor = 0;
  bool FillThumbnail = true;
  bool ShowText = true;
  bool UseEmbeddedThumbnails = true;
  bool ApplyEXIFOrientation = false;
  bool EnableImageCaching = true;
  int32_t SelectionWidthNoFocus = 1;
  bool ShowDisabledScrollBars = false;
  int32_t ChessboardSize = 16;
  TBrushStyle ChessboardBrushStyle = bsSolid;
  TColor GradientEndColor = 0xFF0000;
  std::unique_ptr<TIEBitmap> ThumbnailsFrame, ThumbnailsFrameSelected;
  TRect ThumbnailsFrameRect;
  TIEVSoftShadow* SoftShadow() { return &fSoftShadow; }

  TIEVirtualImageList* ImageList() { return fImageList.get(); }
  TIEVirtualImageList* ThumbnailCache() { return fThumbnailCache.get(); }

  // --- events ------------------------------------------------------------------
  TViewChangeEvent OnViewChange;
  TIEImageIDRequestEvent OnImageIDRequest;
  TIEImageIDRequestExEvent OnImageIDRequestEx;
  TIEImageDrawEvent OnBeforeImageDraw;
  TIEImageDraw2Event OnBeforeImageDrawEx;
  TIEImageDrawEvent OnImageDraw;
  TIEImageSelectEvent OnImageSelect, OnImageDeselect;
  TIEProgressEvent OnIOProgress;
  TIEMProgressEvent OnDrawProgress;
  TIEWrongImageEvent OnWrongImage;
  TNotifyEvent OnAllDisplayed;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  virtual void DoViewChange(int32_t Change);
  virtual void DoImageSelect(int32_t Index);
  virtual void DoImageDeselect(int32_t Index);

 private:
  friend class TIEStarter;
  friend struct TIEMLoadJob;
  struct TUserAction;

  TIEMImageInfoRec* Entry(int32_t Index) const;
  int32_t IndexOfSerial(uint64_t Serial) const;
  void RenumberFrom(int32_t Index);
  void DropStoredImage(TIEMImageInfoRec* E);
  // E holds Image (of the image store) from now on, and is known to hold one.
  void KeepStoredImage(TIEMImageInfoRec* E, TIEVirtualImage* Image);
  void DropRenderedThumbnail(TIEMImageInfoRec* E);
  void ReleaseCurrentBitmap();
  // GreyOf24: Bitmap is an ie8g picture that stands for the 24-bit one
  // holding its grey in every channel (a grey page read as one byte a
  // pixel), and is stored as that 24-bit picture would be.
  void StoreBitmap(int32_t Index, TIEBitmap* Bitmap, bool GreyTransparent, bool GreyOf24 = false);
  static std::unique_ptr<TIEBitmap> ReduceForStore(TIEBitmap* Bitmap, const TIEMReduceSettings& S,
                                                   bool GreyTransparent, bool& Separate, bool GreyOf24 = false);
  TIEMReduceSettings ReduceSettings() const;
  TIEMPendingLoad MakePendingLoad(TIEMImageInfoRec* E) const;
  void RunLoad(const std::shared_ptr<TIEMLoadJob>& Job);
  void KillPlayTimer();
  void StartLoaderThread();
  void StopLoaderThread();
  TPictorIO* GetMultiPageIO(const std::string& Name);
  int32_t LoadPage(TPictorIO* IO, int32_t Page);
  void StoreLoadResult(int32_t Index, TPictorIO* IO, TIEBitmap* Reduced);
  bool KeepsLoading(uint64_t Serial);
  void TidyPendingLoads();
  void TidyRunningLoaders();
  void WakeStarter();
  void StarterStep();
  void FinishLoad(const std::shared_ptr<TIEMLoadJob>& Job);
  void SetupScrollBars();
  void DoScroll(bool Horizontal, int32_t Code, int32_t Pos);
  void DrawCaptions(TCanvas* Canvas, TIEMImageInfoRec* E, int32_t Left, int32_t Top, int32_t W, int32_t H,
                    int32_t Bottom, int32_t TH, bool DrawSelected, TColor C, int32_t& IH);
  void ApplyS();
  HWND ScrollHandle();
  // The painted frame kept between paints, so that a scroll moves it and
  // paints only what it uncovers, and a finished load repaints its cell.
  bool FrameReusable();
  int32_t FrameMargin();
  TRect CellDrawnRect(const TIEMImageInfoRec* E);
  void AddFrameDirty(const TRect& R);
  void MoveFrame(int32_t OldViewX, int32_t OldViewY);
  void InvalidateCell(int32_t Index);
  void PaintArea(TBitmap* Bitmap, const std::vector<TRect>& Areas);
  // Painting parts of the frame straight into the window's 32-bit pixels,
  // when every cell reaching them is drawn by writing rows (no canvas).
  bool PaintInPlace(TBitmap* Bitmap, const std::vector<TRect>& Areas, const TRect& Clip);
  bool CellByRows(TIEMImageInfoRec* E, int32_t Index, TBitmap* Bitmap);
  // The size a stored picture of SW x SH is drawn at in a cell W wide with
  // AH rows for the picture.
  void RenderedSize(int32_t SW, int32_t SH, int32_t W, int32_t AH, int32_t& IW, int32_t& IH) const;
  // Whether an entry's picture can be loaded on a loader thread.
  bool LoadableInBackground(const TIEMImageInfoRec* E) const;
  bool CellsInSight(int32_t& From, int32_t& To);
  // Copies of the rendered thumbnails of the rows in sight and of the rows
  // next to them, read from the thumbnail store while the GUI thread is
  // idle: a notch then draws the row it uncovers without reading the
  // store's file, which maps only a few images at a time.
  struct TKeptThumbnail {
    TIEVirtualImage* Handle = nullptr;  // the rendered thumbnail copied
    int32_t Width = 0, Height = 0;      // its size
    std::vector<uint8_t> Rows;          // its 24-bit rows, bottom row first
  };
  void KeepRowsAround(int32_t FirstVisible, int32_t LastVisible);
  void ReadKeptThumbnails();
  const TKeptThumbnail* KeptThumbnail(const TIEMImageInfoRec* E) const;

  std::vector<std::unique_ptr<TIEMImageInfoRec>> fEntries;
  std::unordered_map<uint64_t, TIEMImageInfoRec*> fBySerial;  // every entry by its serial
  // The entries that hold a stored image: a paint releases those far away
  // without looking at every entry.
  std::unordered_set<TIEMImageInfoRec*> fStoredEntries;
  std::atomic<int32_t> fImageCount{0};
  uint64_t fNextSerial = 1;
  std::unique_ptr<TIEVirtualImageList> fImageList, fThumbnailCache;
  std::unique_ptr<TIEBitmap> fOffscreen;
  bool fFrameValid = false, fFrameFocused = false;
  bool fWindowInSync = false;  // the window shows the kept frame where no paint is due
  int32_t fFrameViewX = 0, fFrameViewY = 0;
  std::vector<TRect> fFrameDirty;  // what of the kept frame must be painted again
  const std::vector<TRect>* fPaintAreas = nullptr;  // while a paint fills only these parts
  // While a paint writes into the window's pixels: its top client row and
  // the bytes from one row to the next (fPaintAreas holds the parts).
  uint8_t* fInPlaceFirst = nullptr;
  ptrdiff_t fInPlaceStride = 0;
  // The cells such a paint could not write as rows (drawn off-screen only):
  // painted again off-screen and copied.
  std::vector<int32_t> fInPlaceMissed;
  std::unordered_map<uint64_t, TKeptThumbnail> fKept;  // by entry serial
  int32_t fKeepFirst = 0, fKeepLast = -1;              // the entries kept, by index
  // The kept range's entries were last looked over with the entries as
  // they were at fKeptGeneration (of fEntriesGeneration, counting inserts
  // and deletes); fKeptChecked: each of them with a rendered thumbnail had
  // its copy, or a read was asked for, and no copy went since.
  uint64_t fEntriesGeneration = 0, fKeptGeneration = ~uint64_t{0};
  bool fKeptChecked = false;
  // The cells lie row by row in the order of their entries (a grid laid
  // out since the last insert or delete): the cells in sight are then
  // found without looking at every entry.
  bool fCoordsInOrder = false;
  std::atomic<bool> fKeepRequested{false};             // the loader thread queues a read
  std::atomic<int64_t> fLastPaint{0};                  // when a paint last ended (steady clock)
  bool KeepReadDue(std::chrono::steady_clock::duration& Wait) const;
  // How long until the view will not have painted for a while (0: it has not).
  std::chrono::steady_clock::duration UntilQuiet() const;
  int32_t fViewX = 0, fViewY = 0, fExtentWidth = 0, fExtentHeight = 0;
  double fHScrollFactor = 1.0, fVScrollFactor = 1.0;
  TIEScrollBarParams fVScrollParams, fHScrollParams;
  int32_t fSelectedImage = -1;
  TIEBitmap* fCurrentBitmap = nullptr;
  std::vector<int32_t> fMultiSelected;
  bool fMultiSelecting = false, fReclickKeeps = false, fSelectionChanged = false, fSelectedOnMouseDown = false;
  int32_t fUserAction = 0;
  int32_t fLastChangeKind = 0, fLastChangeIndex = 0, fLastChangeIndex2 = 0;
  int32_t fPaintLock = 0;
  bool fUpdating = false, fDestroying = false, fDoubleClick = false;
  bool fStopping = false;  // guarded by IELoaderLock: no new background loads
  // Mouse state.
  bool fMouseDown = false;
  int32_t fPressX = 0, fPressY = 0, fPressViewX = 0, fPressViewY = 0;
  int32_t fDownImage = -1, fDragImage = -1, fAnchor = -1;
  // Playing state.
  bool fPlaying = false, fInPlayStep = false, fTimerArmed = false;
  int32_t fPlayPosition = 0;
  int32_t fLastPlayedImage = -1, fLastTimerDelay = 0, fFramesPlayed = 0;
  TIEMDisplayMode fSavedDisplayMode = mdGrid;
  int32_t fSavedSelected = -1;
  bool fAllDisplayed = false;
  // Loading state (guarded by IELoaderLock).
  std::unique_ptr<TPictorIO> fOwnIO;
  std::vector<std::unique_ptr<TPictorIO>> fMultiPageIOs;
  std::deque<std::shared_ptr<TIEMPendingLoad>> fPending;  // first in first out
  std::vector<std::shared_ptr<TIEMLoadJob>> fRunning;  // loads under way
  std::vector<int32_t> fLookAhead;
  // While a paint queues its cells' loads, the queue was tidied once for
  // all of them (each queued load would otherwise walk the whole queue).
  bool fLoadsTidied = false;
  std::atomic<int32_t> fPendingCount{0}, fRunningCount{0}, fPeakRunning{0};
  std::unique_ptr<TIEStarter, TIEStarterDeleter> fStarter;
  // Properties.
  TScrollStyle fScrollBars = ssBoth;
  bool fFlatScrollBars = false;
  int32_t fThumbWidth = 100, fThumbHeight = 100, fHorizBorder = 4, fVertBorder = 4;
  int32_t fBottomGap = 0, fUpperGap = 0, fSavedBottomGap = 0, fSavedUpperGap = 0;
  bool fVisibleSelection = true;
  TIEMMouseInteract fMouseInteract{mmiSelect};
  TIEMKeyInteract fKeyInteract{mkiMoveSelected};
  TIEMDisplayMode fDisplayMode = mdGrid;
  int32_t fGridWidth = 0, fSelectionWidth = 3;
  TColor fSelectionColor = clRed;
  bool fRemoveCorrupted = false, fDrawImageBackground = false;
  int32_t fImageCacheSize = 10;
  TIEMStyle fStyle = iemsACD;
  TIESStyle fSelectionStyle = iessAround;
  bool fEnableMultiSelect = false;
  int32_t fThumbnailsBorderWidth = 0;
  TColor fThumbnailsBorderColor = clBtnFace;
  bool fThumbnailsInternalBorder = false;
  TColor fThumbnailsInternalBorderColor = clBlack;
  std::unique_ptr<TIETransitionEffects> fTransition;
  std::unique_ptr<TPicture> fWallPaper;
  TIEWallPaperStyle fWallPaperStyle = iewoNormal;
  bool fEnableAlphaChannel = true;
  TIEBackgroundStyle fBackgroundStyle = iebsSolid, fThumbnailsBackgroundStyle = iebsSolid;
  TIEVSoftShadow fSoftShadow;
  TPictorMIO* fOwnMIO = nullptr;
  TPictorProc* fOwnProc = nullptr;
  TNotifyEvent fOnFinishWork;
  TIEProgressEvent fOnProgress;
};
