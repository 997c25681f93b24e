#pragma once
// The main window: menus, the two toolbars, the Steps panel, the canvas that
// holds the document, the image panel and the status bar; the document's
// life (open, save, project files, one-step undo and redo, view commands)
// and the three state files beside the program.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "components/LbButton.h"
#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Image.h"
#include "gfx32/Gfx32_Layers.h"
#include "gfx32/Gfx32_RangeBars.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/BusyCursor.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ExtDlgs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

// The folder that holds the state files: the program's own folder unless a
// caller (the tests) named another one before the main window is created.
std::string StateFolder();
void SetStateFolder(const std::string& Folder);

// The CForm.atp record as it was read, so that padding and unused slot
// bytes are written back unchanged.
struct TWindowLayoutRec {
  std::array<uint8_t, 56> Bytes{};
  uint8_t State() const { return Bytes[0]; }
  int32_t Field(int Offset) const;
  void SetField(int Offset, int32_t Value);
  // A length-prefixed slot of 11 bytes; a length over 10 reads as empty.
  std::string Slot(int Offset) const;
  void SetSlot(int Offset, const std::string& Value);
};

// One undo or redo step.
struct TUndoStep {
  std::string Kind = "none";
  std::unique_ptr<TBitmap32> Picture;
  int32_t Target = 0;
  TFloatRectRec Location{};
  TPoint CropOffset;
  // "holst" steps: the framing marker that goes with the picture.
  std::string Marker;
};

// Dst takes Src's draw mode, master alpha, outer colour and stretch filter.
void CopyDrawSettings(TBitmap32& Dst, const TBitmap32& Src);
// Dst gets Src's pixels and draw settings, as Assign would give them,
// without copying a pixel; Src is left with Dst's former pixels.
void TakePicture(TBitmap32& Dst, TBitmap32& Src);
// A and B exchange their pixels and draw settings, without a copy.
void ExchangePictures(TBitmap32& A, TBitmap32& B);

// Posted by the first showing of the main window: open the file the command
// line names.
constexpr UINT CM_OPENCOMMANDLINE = WM_APP + 0x136;

class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  // --- components -----------------------------------------------------
  TMainMenu* MainMenu = nullptr;
  TImageList* PFList = nullptr;
  TImageList* ImageList1 = nullptr;
  // File
  TMenuItem *mnFile, *mnFileOpen, *Save1, *N3, *Frames1, *N12, *N15, *N62, *N70, *N2, *N5;
  // Edit
  TMenuItem *N16, *N17, *N18, *N20, *N21, *N47;
  // Image
  TMenuItem *N8, *N33, *N39, *N38, *N114, *N37, *N11, *N903, *N908, *N1801, *N72, *N131, *N132;
  TMenuItem *mnCanvasSize = nullptr, *mnPerspective = nullptr;
  // Frames
  TMenuItem *N71, *N79, *N98, *N112, *N128, *N109, *N129, *N127, *N22, *N41;
  // Effects
  TMenuItem *N40, *N73, *N74, *N78, *Softness1, *N75, *N76, *N9, *N31, *N63, *N111, *N84, *N77, *N49, *N34;
  // View
  TMenuItem *Dbl1, *N1002, *N35, *N13, *N1, *ShowPa, *N101, *N102, *N103, *N4, *N7, *N10;
  // Help
  TMenuItem *N25, *N26, *N97, *N28, *N30, *N96;

  TControlBar* ControlBar1 = nullptr;
  TToolBar* ToolBar1 = nullptr;
  TCoolBar* CoolBar1 = nullptr;
  TToolBar* ToolBar3 = nullptr;
  TToolButton *ToolButton10 = nullptr, *ToolButton11 = nullptr;  // Classic Undo, Redo
  TToolButton *ToolButton5 = nullptr, *ToolButton12 = nullptr;   // Modern Undo, Redo

  TPanel* SidePanel2 = nullptr;  // Steps
  TPanel* Panel7 = nullptr;
  TSpeedButton *Clusa = nullptr, *SpeedButton4 = nullptr, *SpeedButton3 = nullptr;
  TLbButton *LbButton1 = nullptr, *LbButton2 = nullptr, *LbButton3 = nullptr, *LbButton4 = nullptr,
            *LbButton5 = nullptr;

  TPanel* SidePanel = nullptr;  // image panel
  TPanel* pnlImage = nullptr;
  TPanel* pnlImageTitle = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TLabel* ScaleLabel = nullptr;
  TComboBox* ScaleCombo = nullptr;
  TCheckBox* ImageInterpolate = nullptr;
  // The image library's view, hidden: what the print preview shows.
  TPictorView* PictorView1 = nullptr;
  // The image library's input and output component on that view: it writes
  // JPEG and PNG files.
  TPictorIO* PARY = nullptr;
  TPanel* pnlBitmapLayer = nullptr;
  TGaugeBar* LayerOpacity = nullptr;
  TCheckBox* LayerInterpolate = nullptr;
  TButton* Button1 = nullptr;

  TImgView32* ImgView = nullptr;
  TListBox* LB = nullptr;
  TListBox* SizeBox = nullptr;
  TStatusBar* StatusBar1 = nullptr;

  TOpenPictureDialog* OpenPictureDialog1 = nullptr;
  TSavePictureDialog* SavePictureDialog1 = nullptr;
  TOpenPictureDialog* OpenLayer = nullptr;
  TOpenPictureDialog* OpenPictureDialog2 = nullptr;
  TColorDialog* AllColor = nullptr;
  TColorDialog* BufColor = nullptr;
  TPrinterSetupDialog* PrinterSetupDialog1 = nullptr;
  TPrintDialog* PrintDialog1 = nullptr;
  TTimer* MasTime = nullptr;

  // --- the document ---------------------------------------------------
  TPositionedLayer* SelectedLayer = nullptr;
  TPositionedLayer* RubberBandLayer = nullptr;
  std::unique_ptr<TBitmap32> UnframedPicture, FlattenedPicture, EffectSourcePicture, LayerAlphaPicture;
  std::string FramingMarker;
  int32_t ModifiedFlag = 0;
  int32_t SavedModifiedFlag = 0;
  TUndoStep Undo, Redo;
  std::array<TMenuItem*, 4> RecentSpareItems{};
  TWindowLayoutRec LayoutRec;

  // --- life cycle and state files -------------------------------------
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  void N5Click(TObject* Sender);
  bool SavePrompt(TObject* Sender);

  // --- document ---------------------------------------------------------
  void SelectLayer(TPositionedLayer* Layer);
  void FlattenPicture();
  void ImgViewPaintStage(TObject* Sender, TBitmap32* Buffer, uint32_t StageNum);
  void ImgViewChange(TObject* Sender);
  void ClearDocument();
  void RenewUnframedPicture();
  bool DocumentEmpty() const;
  // The Image, Frames and Effects items enabled exactly when there is a
  // picture; with none, Save and Save As disabled too.
  void EnableForDocument();
  void ShowPictureSize();

  // --- open, save, recent files ----------------------------------------
  void mnFileOpenClick(TObject* Sender);
  // Runs the Open dialog and opens the chosen file; false when cancelled.
  bool OpenFromDialog();
  void OpenNamedPicture();
  void LoadBackgroundFile(const std::string& FileName);
  void OpenRecentFile(TObject* Item);
  void HookRecentItems();
  void N12Click(TObject* Sender);
  void N15Click(TObject* Sender);
  // Recent Files item 0 to 4, unless Sender's text is "Empty"; no control
  // is bound to them.
  void Lab1Click(TObject* Sender);
  void Lab2Click(TObject* Sender);
  void Lab3Click(TObject* Sender);
  void Lab4Click(TObject* Sender);
  void Lab5Click(TObject* Sender);
  bool IsNewRecentFile(const std::string& FileName);
  void RecentFilesAdd(const std::string& FileName);
  void Save1Click(TObject* Sender);
  void N3Click(TObject* Sender);
  void mnFileClick(TObject* Sender);
  // Saves the flattened document by the extension of FileName; false when
  // the extension is one Save cannot write.
  bool SaveFlattened(const std::string& FileName);
  // Writes FlattenedPicture as a 24-bit JPEG at Quality, or as a PNG when
  // Png is set, through PARY on a bitmap attached for this save only. A
  // write that fails or ends with PARY's abort flag raised throws.
  void WriteThroughPary(const std::string& FileName, bool Png, int32_t Quality);
  // Shows in the status bar how far a piece of work has come ("Saving
  // photo.png 40%") and puts it on the screen at once.
  void ShowProgress(const std::string& What, int32_t Percent);
  // Print: refused with a message when there is no picture; otherwise the
  // print dialog, then the flattened document through a temporary BMP file
  // (removed afterwards) into PARY and its print preview; the status bar
  // says where the print went. Print Setup: the dialog.
  void N70Click(TObject* Sender);
  // The name the document was opened from or last saved as; empty for a
  // document that has none.
  std::string DocumentFileName() const;
  // Where the virtual printer writes a document unless the user chooses
  // otherwise: the picture's name with ".pdf" in the picture's folder, or
  // "Untitled.pdf" in the home folder for an unnamed picture.
  std::string DefaultPrintFile() const;
  // Before either print command prints: every printer that writes files is
  // told this document's print file (the one the user named for this
  // document in the print dialog, else DefaultPrintFile(), never one kept
  // for another document), and the job's title is the picture's file name
  // ("Untitled" without one), which is returned.
  std::string PreparePrint();
  // FileName, named by the user, is this document's print file from now on
  // (empty: DefaultPrintFile() again).
  void SetPrintFile(const std::string& FileName);
  // The status bar says where the finished print went.
  void ShowPrinted();
  void N62Click(TObject* Sender);
  // The open routine of the three ways a file is named.
  enum TOpenVariant { ovDialog, ovRecent, ovCommandLine };
  // Loads FileName as the new document; false (document untouched) when
  // the load failed, after the error was raised to the caller.
  void OpenFile(const std::string& FileName, TOpenVariant Variant);
  // Opens FileName as File > Open does (image panel shown, a large picture
  // fitted), keeping the command line's own save set.
  void OpenCommandLine(const std::string& FileName);
  // Opens the file the command line names, its parameters joined with single
  // blanks; errors are shown, not raised.
  void OpenCommandLineNow();
  bool WriteRecentFiles();

  // --- project ----------------------------------------------------------
  void ProjectWriter(const std::string& FileName);
  void ProjectReader(const std::string& FileName);

  // --- undo and redo ------------------------------------------------------
  // With MovePicture the picture moves into the step without a copy and
  // the layer (or background) keeps stale pixels the caller overwrites.
  // Before, when given, holds the target's picture from before the change
  // (with its draw settings): its pixels move into the step instead, and
  // it is left with stale ones; the target is not read.
  void RecordEffectUndo(bool MovePicture = false, TBitmap32* Before = nullptr);
  void RecordSizeUndo(bool MovePicture = false);
  void RecordCanvasUndo(const std::string& Source, bool MovePicture = false);
  void RecordGeometryUndo(bool MovePicture = false);
  void RecordCropUndo();
  void N16Click(TObject* Sender);
  void N17Click(TObject* Sender);
  void N18Click(TObject* Sender);
  void RescaleLayersForSize(char Direction);
  void RestoreCrop(char Direction);

  // --- view -------------------------------------------------------------
  void ScaleComboChange(TObject* Sender);
  void ImgViewMouseWheelUp(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void ImgViewMouseWheelDown(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void N1002Click(TObject* Sender);
  void N35Click(TObject* Sender);
  void ImageInterpolateClick(TObject* Sender);
  void N103Click(TObject* Sender);
  void N102Click(TObject* Sender);
  void N1Click(TObject* Sender);
  void ShowPaClick(TObject* Sender);
  void ClusaClick(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void RigClick(TObject* Sender);
  void LeftaClick(TObject* Sender);
  void N7Click(TObject* Sender);
  void N10Click(TObject* Sender);
  void N13Click(TObject* Sender);
  void N8Click(TObject* Sender);
  void N71Click(TObject* Sender);
  void N40Click(TObject* Sender);
  void N30Click(TObject* Sender);
  void ControlBar1Click(TObject* Sender);

  // --- adjustments and effects (MainUnitEffects.cpp) -----------------------
  // The picture they work on: the selected layer's when it is a bitmap
  // layer, the background's when no layer is selected; nullptr when the
  // selected layer holds no picture (they then do nothing).
  TBitmap32* EffectTarget();
  // Every pixel, alpha kept; channel values clamped to 0..255.
  static void AdjustBrightness(TBitmap32* Bitmap, int32_t Amount);
  static void AdjustContrast(TBitmap32* Bitmap, int32_t Amount);
  static void BalanceColorsQuality(TBitmap32* Bitmap, int32_t RedAmount, int32_t GreenAmount, int32_t BlueAmount);
  static void BalanceColorsFast(TBitmap32* Bitmap, int32_t RedAmount, int32_t GreenAmount, int32_t BlueAmount);
  // Target := Source balanced (Quality: BalanceColorsQuality, else
  // BalanceColorsFast), or brightened and contrasted in the order given, in
  // one pass over the pixels; the same as copying Source into Target and
  // calling the routines on it. Source may be Target.
  static void BalanceColorsFrom(TBitmap32* Source, TBitmap32* Target, int32_t RedAmount, int32_t GreenAmount,
                                int32_t BlueAmount, bool Quality);
  static void AdjustBrightnessContrastFrom(TBitmap32* Source, TBitmap32* Target, int32_t Brightness,
                                           int32_t Contrast, bool BrightnessFirst);
  // Raises EAssertionFailed for a picture under 3 x 3 or an Alpha outside (1, 6).
  static void SharpenBitmap(TBitmap* Src, TBitmap* Dst, float Alpha);
  static void BlurBitmap(TBitmap* Bitmap, int32_t Count);
  static void ColorizeBitmap(TBitmap* Bitmap, TColor Color);
  // A row of W pixels to blue, green, red bytes, and back with full alpha.
  static void RowTo24(const TColor32* S, uint8_t* D, int32_t W);
  static void RowFrom24(const uint8_t* S, TColor32* D, int32_t W);
  // A 24-bit framework bitmap of Picture's colours, and back (opaque): one
  // pass over the rows each way.
  static void CopyTo24(TBitmap32* Picture, TBitmap& Out);
  static void CopyFrom24(TBitmap& Result, TBitmap32* Picture);
  void ApplySharpness();
  void ApplySoftness();
  void ApplyGrayscale();
  void ApplyColorEffect(const std::string& Name);
  void EffectDispatcher(const std::string& Name);
  // The selected layer's pixels of exactly Color become transparent, all
  // others opaque.
  void MakeColorTransparent(TColor32 Color);
  // OnChange of LayerOpacity: the selected bitmap layer's master alpha
  // follows the gauge; the document is marked changed either way.
  void LayerOpacityChange(TObject* Sender);
  void N74Click(TObject* Sender);
  void N78Click(TObject* Sender);
  void N75Click(TObject* Sender);
  void N76Click(TObject* Sender);
  void N50Click(TObject* Sender);
  void N85Click(TObject* Sender);
  void N86Click(TObject* Sender);
  void N111Click(TObject* Sender);
  void N84Click(TObject* Sender);
  void N77Click(TObject* Sender);
  void N49Click(TObject* Sender);
  void N34Click(TObject* Sender);
  void LbButton4Click(TObject* Sender);
  void N51Click(TObject* Sender);
  void N113Click(TObject* Sender);
  void N81Click(TObject* Sender);
  void N82Click(TObject* Sender);
  void N87Click(TObject* Sender);
  void N91Click(TObject* Sender);
  void N92Click(TObject* Sender);
  void N93Click(TObject* Sender);
  void N39Click(TObject* Sender);
  void N38Click(TObject* Sender);
  void N23Click(TObject* Sender);
  void ImgViewMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y, TCustomLayer* Layer);
  void ImgViewMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y,
                        TCustomLayer* Layer);

  // --- the Image menu (MainUnitImage.cpp) -----------------------------------
  // Crop Image: the Crop dialog; after OK the cropped background becomes
  // the unframed picture.
  void N114Click(TObject* Sender);
  // Image Size: the Image Size dialog, then the background resampled and
  // every positioned layer's Location scaled with it.
  void N37Click(TObject* Sender);
  // Rotate 90° CW, Rotate 90° CCW, Rotate 180°, Mirror, Vertical: exact
  // permutations of the background's pixels; layers stay where they are.
  void MaskosClick(TObject* Sender);
  void N903Click(TObject* Sender);
  void N1801Click(TObject* Sender);
  void N106Click(TObject* Sender);
  void N105Click(TObject* Sender);
  // Canvas Size...: the Canvas Size dialog.
  void N11Click(TObject* Sender);
  // Perspective...: the Geometry tool on the background.
  void N124Click(TObject* Sender);
  // The selected bitmap layer's picture resampled to its Location's size,
  // the Location then made exactly that size.
  void LayerRescaleClick(TObject* Sender);
  // Every positioned layer's edges divided by Rx (left, right) and Ry (top,
  // bottom), rounded halves to even.
  void ScaleLayerLocations(double Rx, double Ry);

  // --- framing: borders painted into the picture (MainUnitFrames.cpp) ----
  // Frames > Simple Borders, Relief Borders, Artistic Frames: the tool's
  // dialog; after OK no undo step is left (Undo Framing takes the frame
  // off).
  void N122Click(TObject* Sender);
  void N123Click(TObject* Sender);
  void N129Click(TObject* Sender);
  // --- framing: frames laid over the photo as one layer (MainUnitFrames.cpp) ---
  // Frames > Simple Frames, Masks, Vector Frames: the tool's dialog; after
  // OK the undo kind is "none".
  void N112Click(TObject* Sender);
  void N128Click(TObject* Sender);
  void N109Click(TObject* Sender);
  // Frames > Frame Browser and the Steps panel's "Frames": the Frame
  // Browser, when there is a picture.
  void N22Click(TObject* Sender);
  void LbButton2Click(TObject* Sender);
  // MasTime fires: the tool of the Frame Browser's selected tile (the
  // first with none selected), shown modally.
  void MasTimeTimer(TObject* Sender);
  // --- end of the layer frames ---
  // Frames > Undo Framing: no layers, the unframed picture as background,
  // and no painted frame any more.
  void N41Click(TObject* Sender);
  // The simple border from Sbor's settings built around the background,
  // which it replaces; the bottom layer is hidden first.
  void BuildSimpleBorder();
  // The simple border from Sbor's settings around Photo, as a new picture:
  // (W + 2 Wd) x (H + 2 Wd), the margin filled by the chosen fill over the
  // inner-border colour, the inner border, the photo, the relief rings.
  std::unique_ptr<TBitmap32> MakeSimpleBorder(TBitmap32* Photo);
  // The same border drawn into Framed, sized to it unless it has that size
  // already; every pixel is written. The fill's pattern or texture is read
  // before Framed is touched: one that cannot be read raises with Framed as
  // it was.
  void DrawSimpleBorder(TBitmap32* Photo, TBitmap32& Framed);
  // A preview hides the bottom layer; Cancel shows it again.
  void HideBottomLayer();
  void ShowBottomLayer();
  // OK of a tool that paints its frame into the background: the picture
  // size shown, every layer deleted, the marker set to "mon".
  void CommitPaintedFrame();

  // --- layers and text (MainUnitLayers.cpp) ---------------------------------
  // The number of layers when Add Text was opened: more layers than that
  // while it is open means its preview text layer exists.
  int32_t LayerCountBeforeText = 0;
  // The master alpha the magnifying layers draw the enlarged picture with.
  uint32_t MagnifierAlpha = 255;
  // Delete: the selected layer goes, the undo and redo steps that point at
  // layers follow the indices that move, and no layer stays selected.
  void mnDeleteClick(TObject* Sender);
  // OnKeyDown of the canvas: the Delete key deletes the selected layer.
  void ImgViewKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  // Image > hidden "Добавить надпись": the Add Text dialog.
  void N33Click(TObject* Sender);
  // The Add Text dialog's rendering as a new, selected text layer centred
  // on the viewport (replacing the preview layer of the same showing).
  void AddTextLayer(TObject* Sender);
  void LayerInterpolateClick(TObject* Sender);
  // Crops the background to the selected layer's Location, clamped to the
  // picture; a layer wholly outside the picture leaves everything as it was.
  void Button1Click(TObject* Sender);
  // A positioned layer of 64 x 64 around the viewport's centre, Scaled.
  TPositionedLayer* CreatePositionedLayer();
  void mnNewBitmapLayerClick(TObject* Sender);
  void mnMagnifierClick(TObject* Sender);
  void mnSimpleDrawingClick(TObject* Sender);
  void N45Click(TObject* Sender);
  void N98Click(TObject* Sender);
  void RemoveHelperLayer();
  void Button2Click(TObject* Sender);
  void MagnChange(TObject* Sender);
  // By the sender's Tag: 1 to the second from the top, 2 to the bottom, 3
  // one up, 4 one down.
  void mnReorder(TObject* Sender);
  void mnScaledClick(TObject* Sender);
  void LayerResetScaleClick(TObject* Sender);
  void mnFlattenClick(TObject* Sender);
  // Flips of the selected layer's picture: top to bottom, left to right.
  void N24Click(TObject* Sender);
  void N53Click(TObject* Sender);
  // Quarter turns of the selected layer: clockwise, counter-clockwise.
  void N901Click(TObject* Sender);
  void N902Click(TObject* Sender);
  void N88Click(TObject* Sender);
  void N63Click(TObject* Sender);
  void N115Click(TObject* Sender);
  void N120Click(TObject* Sender);
  void N72Click(TObject* Sender);
  // The Simple Borders, Masks and Crop dialogs, modally; no control is
  // bound to them.
  void N107Click(TObject* Sender);
  void N69Click(TObject* Sender);
  void N54Click(TObject* Sender);
  // The number of distinct RGB colours of Bitmap, alpha ignored.
  static int32_t CountUniqueColors(TBitmap32* Bitmap);
  // Handlers that nothing reaches or that have nothing to do.
  void mnArrangeClick(TObject*) {}
  void mnLayersClick(TObject*) {}
  void N9Click(TObject*) {}
  void LayerPopupPopup(TObject*) {}
  void SpeedButton2Click(TObject*) {}
  void Button3Click(TObject*) {}
  void LbButton6Click(TObject*) {}
  void CroppedClick(TObject*) {}
  void N42Click(TObject*) {}
  void N2Click(TObject*) {}
  void mnNewBitmapRGBAClick(TObject*) {}
  void N43Click(TObject*) {}
  void N61Click(TObject*) {}
  // --- end of layers and text ---
  // --- clipboard, help and new picture (MainUnitEdit.cpp) -----------------
  // Copy: the unframed picture on the clipboard; Copy All: the flattened
  // document. Both run the canvas's change notification (the document
  // counts as changed, Paste As New is enabled).
  void N20Click(TObject* Sender);
  void N21Click(TObject* Sender);
  // Paste As New: after the save prompt, the clipboard's picture becomes the
  // document (no names, no undo steps, no painted frame). A picture that is
  // too large or cannot be read raises; the document, its names and its
  // steps stay.
  void N47Click(TObject* Sender);
  void PasteAsNewPicture();
  // The clipboard's picture, opaque; nullptr when it holds none. Raises
  // EInvalidGraphic with kClipboardTooLarge for a picture beyond
  // PictureMemoryLimit, and the reader's error for one that cannot be read.
  static std::unique_ptr<TBitmap32> ClipboardPicture();
  // The same into Out, which keeps its pixels when the clipboard holds no
  // picture (false) or one that cannot be pasted (the errors above).
  static bool ReadClipboardPicture(TBitmap32& Out);
  static bool ClipboardHasPicture();
  // "Paste As New" enabled exactly when the clipboard holds a picture, or
  // may hold one (its owner did not answer).
  void UpdatePasteItem();
  // Help, Technical Support, the web page and the materials page, through
  // the shell; a launcher that fails reports nothing.
  void N26Click(TObject* Sender);
  void N97Click(TObject* Sender);
  void N28Click(TObject* Sender);
  void N96Click(TObject* Sender);
  // File > New Project: after the save prompt, the New Project dialog; on
  // OK a new blank, gradient or textured background. Label9Click runs it.
  void mnFileNewClick(TObject* Sender);
  void Label9Click(TObject* Sender);
  // A new W x H background filled with Color, the previous document's
  // layers, steps and frame marker gone, and the new picture as the
  // unframed picture.
  void NewBlankPicture(int32_t W, int32_t H, TColor Color);
  // File > Print Layout: the flattened picture laid out on the printer's
  // page in the page-layout dialog.
  void PrintLayoutClick(TObject* Sender);
  TMenuItem *mnFileNew = nullptr, *mnPrintLayout = nullptr;
  // --- end of clipboard, help and new picture ---

  void WndProc(TMessage& Message) override;

 private:
  void BuildMenus();
  void BuildToolBar(TToolBar* Bar, bool Classic);
  void BuildStepsPanel();
  void BuildImagePanel();
  void FitIfLarger();
  // After an open: the image panel shown and checked, a picture larger than
  // the canvas fitted, the canvas repainted; the document stays clean.
  void ShowOpenedPicture();
  void ShowScale();
  void DockImagePanel(TAlign Side);
  bool SaveAsCore();
  bool SaveCore();
  bool WriteStateFiles();
  // The document whose print file FPrintFile is (none before the first
  // print).
  std::optional<std::string> FPrintedDocument;
  std::string FPrintFile;
  bool FInStateRead = false;
  bool FFirstShow = true;
};

extern TMainForm* MainForm;

// The message of a clipboard picture too large to paste.
extern const char* const kClipboardTooLarge;

// Runs Fn between copying ModifiedFlag into SavedModifiedFlag and back. The
// value put back is the one taken here, so a view command run inside
// another (Fit To Window while an open shows the image panel) cannot hand
// the outer one a flag that the canvas changes in between had set.
template <class F>
void KeepModifiedFlag(TMainForm* Form, F&& Fn) {
  const int32_t saved = Form->ModifiedFlag;
  Form->SavedModifiedFlag = saved;
  Fn();
  Form->ModifiedFlag = saved;
}
