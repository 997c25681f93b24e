#pragma once
// The parameters preview dialog: one page of saving parameters per format
// family beside the image as those parameters make it ("Result": decoded
// from the encoded bytes for JPEG and JPEG 2000, reduced to the chosen
// colours for the others) and the encoded size. OK and Apply write the
// active page's parameters into the caller's TIOParamsVals and set its file
// type. TPictorIO::DoPreviews opens it; the form is built in code and shown
// only through the modal gate.
#include <cstdint>
#include <string>

#include "imagelib/core/iewords.h"
#include "imagelib/core/pictorview.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

// The parameters the dialog edits, one value per control; a page change
// reloads it from the caller's parameters.
struct TIEPreviewsWorkCopy {
  int32_t JPEGQuality = 0;
  uint8_t JPEGColorSpace = 0;
  uint8_t JPEGDCTMethod = 0;
  bool JPEGOptimalHuffman = false;
  int32_t JPEGSmoothing = 0;
  bool JPEGProgressive = false;
  double J2000Rate = 0;
  uint8_t J2000ColorSpace = 0;
  uint8_t TIFFCompression = 0;
  int32_t TIFFImageIndex = 0;
  uint8_t TIFFPhotometric = 0;
  int32_t TIFFXPosition = 0, TIFFYPosition = 0;
  std::string TIFFDocumentName, TIFFImageDescription, TIFFPageName;
  int32_t TIFFPageNumber = 0, TIFFPageTotal = 0;
  int32_t BitsPerSample = 0, SamplesPerPixel = 0;
  TIETIFFLZWDecodeFunc TIFFLZWDecoder = nullptr;
  TIETIFFLZWEncodeProc TIFFLZWEncoder = nullptr;
  int32_t GIFImageIndex = 0, GIFXPosition = 0, GIFYPosition = 0, GIFDelay = 0;
  bool GIFTransparent = false;
  TIEColorTripleRec GIFTranspColor{};
  bool GIFInterlaced = false;
  TIEColorTripleRec GIFBackground{};
  int32_t GIFBitsPerPixel = 0;
  uint8_t BMPCompression = 0;
  int32_t BMPColors = 0;
  uint8_t PCXCompression = 0;
  int32_t PCXColors = 0;
  int32_t PNGColors = 0;
  bool PNGInterlaced = false;
  TIEColorTripleRec PNGBackground{};
  int32_t PNGFilter = 0;
  int32_t PNGCompression = 0;
  int32_t TGAColors = 0;
  TIEColorTripleRec TGABackground{};
  bool TGACompression = false;
  std::string TGAName, TGADescription;
  // Writes the JPEG values into Params (a DCT method outside 0..2 is left
  // out): what a JPEG preview encodes with and what OK stores.
  void PutJPEG(TIOParamsVals& Params) const;
};

// The "Original size:" and "Compressed size:" captions of a page and the
// value labels under them.
struct TIEPreviewsSizeLabels {
  TLabel* OriginalCaption = nullptr;
  TLabel* OriginalValue = nullptr;
  TLabel* CompressedCaption = nullptr;
  TLabel* CompressedValue = nullptr;
  // Moves the captions to Top and the values 16 pixels below.
  void MoveTo(int32_t Top);
};

// The format families of the pages.
enum TIEPreviewsFormat : uint8_t { ipfNone, ipfJPEG, ipfTIFF, ipfGIF, ipfBMP, ipfPCX, ipfPNG, ipfTGA, ipfJ2000 };

class TfIOPreviews : public TForm {
 public:
  explicit TfIOPreviews(TComponent* AOwner);
  ~TfIOPreviews() override;

  // --- the form's controls ------------------------------------------------
  TImage* Image1 = nullptr;
  TLabel *Label1 = nullptr, *Label2 = nullptr;
  TPictorView *Pictor1 = nullptr, *Pictor2 = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  TPageControl* PageControl1 = nullptr;
  TButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;
  TCheckBox* chkLockPreview = nullptr;
  TColorDialog* ColorDialog1 = nullptr;

  // JPEG, normal.
  TTabSheet* TabSheetJPEG1 = nullptr;
  TLabel *Label23 = nullptr, *Label57 = nullptr, *Label26 = nullptr, *Label27 = nullptr;
  TEdit *Edit22 = nullptr, *Edit23 = nullptr;
  TTrackBar* TrackBar13 = nullptr;
  TComboBox *ComboBox13 = nullptr, *ComboBox1 = nullptr;
  TUpDown* UpDown11 = nullptr;
  TCheckBox *CheckBox2 = nullptr, *CheckBox3 = nullptr;
  TGroupBox* GroupBox5 = nullptr;
  // JPEG, simplified.
  TTabSheet* TabSheetJPEG2 = nullptr;
  TLabel* Label72 = nullptr;
  TEdit* Edit16 = nullptr;
  TTrackBar* TrackBar2 = nullptr;
  // TIFF, normal.
  TTabSheet* TabSheetTIFF1 = nullptr;
  TLabel *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *Label19 = nullptr;
  TComboBox *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
  TEdit* Edit1 = nullptr;
  TUpDown* UpDown1 = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  TLabel *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr,
         *Label8 = nullptr, *Label10 = nullptr;
  TEdit *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr, *Edit2 = nullptr,
        *Edit3 = nullptr;
  // TIFF, simplified.
  TTabSheet* TabSheetTIFF2 = nullptr;
  TLabel *Label81 = nullptr, *Label82 = nullptr;
  TComboBox *ComboBox16 = nullptr, *ComboBox17 = nullptr;
  // GIF, normal.
  TTabSheet* TabSheetGIF1 = nullptr;
  TLabel *Label21 = nullptr, *Label20 = nullptr, *Label34 = nullptr, *Label35 = nullptr;
  TComboBox* ComboBox5 = nullptr;
  TEdit* Edit9 = nullptr;
  TUpDown* UpDown2 = nullptr;
  TCheckBox *CheckBox4 = nullptr, *CheckBox5 = nullptr;
  TPanel *Panel3 = nullptr, *Panel4 = nullptr;
  TGroupBox* GroupBox2 = nullptr;
  TLabel *Label31 = nullptr, *Label32 = nullptr, *Label33 = nullptr, *Label36 = nullptr;
  TEdit *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
  // GIF, simplified.
  TTabSheet* TabSheetGIF2 = nullptr;
  TLabel* Label87 = nullptr;
  TComboBox* ComboBox18 = nullptr;
  // BMP.
  TTabSheet* TabSheetBMP1 = nullptr;
  TLabel *Label37 = nullptr, *Label38 = nullptr;
  TComboBox *ComboBox6 = nullptr, *ComboBox7 = nullptr;
  // PCX.
  TTabSheet* TabSheetPCX1 = nullptr;
  TLabel *Label43 = nullptr, *Label44 = nullptr;
  TComboBox *ComboBox8 = nullptr, *ComboBox9 = nullptr;
  // PNG.
  TTabSheet* TabSheetPNG1 = nullptr;
  TLabel *Label49 = nullptr, *Label54 = nullptr, *Label55 = nullptr, *Label56 = nullptr;
  TComboBox *ComboBox10 = nullptr, *ComboBox11 = nullptr, *ComboBox12 = nullptr;
  TPanel* Panel1 = nullptr;
  TGroupBox* GroupBox3 = nullptr;
  TCheckBox* CheckBox6 = nullptr;
  // TGA.
  TTabSheet* TabSheetTGA1 = nullptr;
  TLabel *Label62 = nullptr, *Label63 = nullptr, *Label64 = nullptr, *Label65 = nullptr;
  TComboBox* ComboBox14 = nullptr;
  TPanel* Panel5 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TEdit *Edit13 = nullptr, *Edit14 = nullptr;
  // JPEG 2000.
  TTabSheet* TabSheetJ20001 = nullptr;
  TLabel *Label66 = nullptr, *Label71 = nullptr;
  TEdit* Edit15 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TComboBox* ComboBox15 = nullptr;

  // The size labels of every page, in the order of the pages above.
  TIEPreviewsSizeLabels SizesJPEG1, SizesJPEG2, SizesTIFF1, SizesTIFF2, SizesGIF1, SizesGIF2, SizesBMP, SizesPCX,
      SizesPNG, SizesTGA, SizesJ2000;

  // --- the fields ----------------------------------------------------------------
  TIEPreviewPages Pages = 0;
  std::string CancelCaption;
  bool EventsEnabled = false;
  bool Simplified = false;
  TIOParamsVals* Params = nullptr;  // the caller's, not owned
  TIEPreviewsWorkCopy Work;
  bool DefaultLockPreview = false;
  int32_t ProgressBase = 0;
  int32_t ProgressDivisor = 1;
  uint8_t BWConversion = 1;
  bool Activated = false;

  // --- operations ------------------------------------------------------------------
  // Stores the page set, adding the page of Params' file type with
  // ieppCurrent; false when only ieppCurrent is left (nothing to show).
  bool SetupPages(TIEPreviewPages APages);
  void Localize(TMsgLanguage Language);
  void LoadParams();
  void ParamsToControls();
  void UpdatePreview();
  // The format family of the active page (ipfNone without one).
  TIEPreviewsFormat ActiveFormat() const;
  // Whether LZW is offered: the global TIFF LZW encoder is assigned.
  static bool LZWAvailable();
  static int32_t TIFFCompressionToIndex(int32_t Compression);
  static int32_t IndexToTIFFCompression(int32_t Index);

  // --- events ----------------------------------------------------------------------
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormResize(TObject* Sender);
  void PageControl1Changing(TObject* Sender, bool& AllowChange);
  void PageControl1Change(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void Pictor1ViewChange(TObject* Sender, int32_t Change);
  void Pictor1Progress(TObject* Sender, int32_t per);
  void Edit22Change(TObject* Sender);
  void TrackBar13Change(TObject* Sender);
  void Edit16Change(TObject* Sender);
  void TrackBar2Change(TObject* Sender);
  void ComboBox2Click(TObject* Sender);
  void ComboBox16Change(TObject* Sender);
  void ComboBox5Click(TObject* Sender);
  void ComboBox18Change(TObject* Sender);
  void Panel3Click(TObject* Sender);
  void Panel4Click(TObject* Sender);
  void ComboBox6Change(TObject* Sender);
  void ComboBox8Change(TObject* Sender);
  void ComboBox10Change(TObject* Sender);
  void Panel1Click(TObject* Sender);
  void ComboBox14Click(TObject* Sender);
  void Panel5Click(TObject* Sender);
  void Edit15Change(TObject* Sender);
  void TrackBar1Change(TObject* Sender);

 private:
  void BuildJPEGPages();
  void BuildTIFFPages();
  void BuildGIFPages();
  void BuildOtherPages();
  void RebuildTIFFCompressionLists();
  // Writes the active page's parameters into Params (OK and Apply).
  void StoreActivePage();
  // After a handler stored a change: the preview when "Lock Preview" is on.
  void ChangedPreview();
  // The palette dialog on the result's palette (Count swatches); true when
  // a swatch was picked, which then colours Panel.
  bool PickFromPalette(TPanel* Panel, int32_t Count);
  // The GIF colour panels: the palette dialog on the preview's palette
  // (made first when missing), else the colour dialog; the background
  // panels of PNG and TGA: the palette dialog when the preview has a
  // palette, else the colour dialog. Both store the panel's colour.
  void PaletteColourClick(TPanel* Panel, TIEColorTripleRec& Colour);
  void BackgroundColourClick(TPanel* Panel, TIEColorTripleRec& Colour);
  // The colour dialog; true when accepted, which then colours Panel.
  bool PickFromColorDialog(TPanel* Panel);
  void ShowSizes(const std::string& Text, std::initializer_list<TIEPreviewsSizeLabels*> Labels);
  // The colour item last shown in TIFF's ComboBox4 and ComboBox17: a
  // handler tells a new choice from the one before by it.
  int32_t fTIFF1ColourItem = -1;
  int32_t fTIFF2ColourItem = -1;
};

// Writes the (SamplesPerPixel, BitsPerSample) of a colour item of the BMP,
// PCX, PNG or TGA page into Params; an item outside the list writes nothing.
void IEPreviewsPutColours(TIOParamsVals& Params, TIEPreviewsFormat Format, int32_t Item);
