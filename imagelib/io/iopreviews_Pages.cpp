// The parameters preview dialog: filling the pages, the working copy, the
// control handlers and storing the active page.
#include <cmath>

#include "imagelib/core/ieexif.h"
#include "imagelib/io/iopreviews.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace iopreviews_pages_cpp {

// The TIFF compression items with and without the LZW coder.
struct TCompressionItem {
  // The text shown in both compression lists.
  const char* Caption;
  // The number stored in TIFFCompression for this item; it is not always the position in the
  // table.
  int32_t Value;
};
// Up to LZW the position equals the value; value 6 has no entry, so from JPEG on the position is
// the value less one (JPEG is 7 at position 6, ZIP is 9 at position 8). TIFFCompressionToIndex and
// IndexToTIFFCompression rely on this order and on LZW sitting at position 5, so a new or moved
// entry means changing both.
constexpr TCompressionItem kCompressions[] = {{"UNCOMPRESSED", 0}, {"CCITT1D", 1}, {"G3FAX1D", 2}, {"G3FAX2D", 3},
                                              {"G4FAX", 4},        {"LZW", 5},     {"JPEG", 7},    {"PACKBITS", 8},
                                              {"ZIP", 9}};

// True for values 1 to 4, the fax codings, which hold one bit per pixel; the simplified TIFF page
// uses it to keep compression and colours consistent.
bool IsFax(int32_t Compression) { return Compression >= 1 && Compression <= 4; }

// Photometric items of the TIFF page.
constexpr int32_t kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kRGBPalette = 3, kCMYK = 5, kYCbCr = 6,
                  kCIELab = 7;
// Colour items of the TIFF page's list.
constexpr int32_t kBW = 0, k16 = 1, k256 = 2, k65536 = 3, k16M = 4;

// (SamplesPerPixel, BitsPerSample) of the TIFF page's colour items.
constexpr int32_t kTIFF1Values[][2] = {{1, 1}, {1, 4}, {1, 8}, {1, 16}, {3, 8}};
// ... and of the simplified TIFF page's.
constexpr int32_t kTIFF2Values[][2] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}};

// Maps a sample layout to the nearest item of ComboBox4. Depths between the listed ones round up,
// so one sample of 3 bits gives k16 and one of 6 bits gives k256. A layout the list cannot
// express, such as 4 samples of 8 bits, gives -1, which SetItem shows as no selection.
int32_t TIFF1ColourItem(int32_t Spp, int32_t Bps) {
  if (Spp == 1) {
    if (Bps == 1) return kBW;
    if (Bps >= 2 && Bps <= 4) return k16;
    if (Bps >= 5 && Bps <= 8) return k256;
    if (Bps == 16) return k65536;
  }
  if (Spp == 3 && Bps == 8) return k16M;
  return -1;
}

// The same mapping for the shorter list of ComboBox17. It has no 16-bit item, so 3 samples of 8
// bits is item 3 here but 4 in the other list; the two results are not interchangeable.
int32_t TIFF2ColourItem(int32_t Spp, int32_t Bps) {
  if (Spp == 1) {
    if (Bps == 1) return 0;
    if (Bps >= 2 && Bps <= 4) return 1;
    if (Bps >= 5 && Bps <= 8) return 2;
  }
  if (Spp == 3 && Bps == 8) return 3;
  return -1;
}

// Blank or non-numeric text gives Default. The number is not range checked, so a negative entry
// passes through to the caller.
int32_t NumberOf(TEdit* Edit, int32_t Default) { return StrToIntDef(Trim(Edit->Text()), Default); }

// Clears the selection for an index outside the list. The index is checked against the items
// present now, so a list has to be filled before this is called on it.
void SetItem(TComboBox* Combo, int32_t Index) {
  Combo->SetItemIndex(Index >= 0 && Index < Combo->Items()->Count() ? Index : -1);
}

}  // namespace iopreviews_pages_cpp

// ---------------------------------------------------------------------------
// TIFF compression list

bool TfIOPreviews::LZWAvailable() { return IEDefaultTIFFLZWEncoder != nullptr; }

// Turns a stored compression value into the list position, allowing for the entry that is missing
// when LZW is not offered: ZIP (9) is item 8 with LZW and item 7 without. Unknown values, 6
// included, show as item 0, uncompressed.
int32_t TfIOPreviews::TIFFCompressionToIndex(int32_t Compression) {
  const bool lzw = LZWAvailable();
  switch (Compression) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return Compression;
    case 5: return lzw ? 5 : 6;  // without LZW the value shows as PACKBITS
    case 7: return lzw ? 6 : 5;
    case 8: return lzw ? 7 : 6;
    case 9: return lzw ? 8 : 7;
    default: return 0;
  }
}

// The way back from list position to stored value. No selection and positions past the end give 0,
// uncompressed.
int32_t TfIOPreviews::IndexToTIFFCompression(int32_t Index) {
  using namespace iopreviews_pages_cpp;
  if (Index < 0) return 0;
  // Without LZW the list is one entry shorter than the table, so positions from 5 on step over the
  // LZW entry: item 5 becomes table position 6, which is JPEG with value 7.
  if (!LZWAvailable() && Index >= 5) ++Index;
  if (Index >= int32_t(std::size(kCompressions))) return 0;
  return kCompressions[Index].Value;
}

// Fills the lists of the normal and the simplified TIFF page with the same items, so one pair of
// index conversions serves both. Those conversions ask LZWAvailable again at each call, so the
// lists must be rebuilt if the global encoder is assigned or cleared while the dialog is in use.
void TfIOPreviews::RebuildTIFFCompressionLists() {
  using namespace iopreviews_pages_cpp;
  ComboBox2->Items()->Clear();
  for (const TCompressionItem& c : kCompressions)
    if (c.Value != 5 || LZWAvailable()) ComboBox2->Items()->Add(c.Caption);
  ComboBox16->Items()->Assign(ComboBox2->Items());
}

// ---------------------------------------------------------------------------
// Filling

TIEPreviewsFormat TfIOPreviews::ActiveFormat() const {
  // Normal and simplified pages of a family give the same format, so StoreActivePage needs no
  // knowledge of which variant is showing.
  const TTabSheet* a = PageControl1->ActivePage();
  if (!a) return ipfNone;
  if (a == TabSheetJPEG1 || a == TabSheetJPEG2) return ipfJPEG;
  if (a == TabSheetTIFF1 || a == TabSheetTIFF2) return ipfTIFF;
  if (a == TabSheetGIF1 || a == TabSheetGIF2) return ipfGIF;
  if (a == TabSheetBMP1) return ipfBMP;
  if (a == TabSheetPCX1) return ipfPCX;
  if (a == TabSheetPNG1) return ipfPNG;
  if (a == TabSheetTGA1) return ipfTGA;
  if (a == TabSheetJ20001) return ipfJ2000;
  return ipfNone;
}

// Prepares the dialog in a fixed order: choose the visible tabs and the active page, adapt the
// layout for simplified mode, fill the compression lists, then load the parameters and make the
// first preview. The controls can be filled only once the active page is known, because
// ParamsToControls touches no other page.
void TfIOPreviews::FormActivate(TObject*) {
  EventsEnabled = true;
  chkLockPreview->SetChecked(DefaultLockPreview);
  // The manual preview button is of use only while changes are not previewed automatically.
  Button3->SetEnabled(!chkLockPreview->Checked());

  PageControl1->SetVisible(false);
  // Hiding the tabs leaves the page control without a page; without a page
  // of the file type it shows the page it had, or the first one shown.
  TTabSheet* kept = PageControl1->ActivePage();
  for (int32_t i = 0; i < PageControl1->PageCount(); ++i) PageControl1->Pages(i)->SetTabVisible(false);
  // Without Params, or with a file type that has no registered format, entry is null and the page
  // is picked by the fallback below.
  const TIEFileFormatRec* entry = Params ? IEFindFileFormatById(Params->FileType) : nullptr;
  struct TPageBit {
    TTabSheet* Page;
    TIEPreviewPages Bit;
  };
  // Pairs each tab with its page bit. The two modes differ in the JPEG, TIFF and GIF tabs; the
  // remaining formats share one tab, which simplified mode trims further down.
  std::vector<TPageBit> order;
  if (Simplified)
    order = {{TabSheetJPEG2, ieppJPEG}, {TabSheetTIFF2, ieppTIFF}, {TabSheetGIF2, ieppGIF},
             {TabSheetBMP1, ieppBMP},   {TabSheetPCX1, ieppPCX},   {TabSheetPNG1, ieppPNG},
             {TabSheetTGA1, ieppTGA},   {TabSheetJ20001, ieppJ2000}};
  else
    order = {{TabSheetJPEG1, ieppJPEG}, {TabSheetTIFF1, ieppTIFF}, {TabSheetGIF1, ieppGIF},
             {TabSheetBMP1, ieppBMP},   {TabSheetPCX1, ieppPCX},   {TabSheetPNG1, ieppPNG},
             {TabSheetTGA1, ieppTGA},   {TabSheetJ20001, ieppJ2000}};
  bool chosen = false;
  for (const TPageBit& pb : order) {
    // ieppAll shows every tab of the current mode; otherwise a tab needs its own bit in Pages.
    if (!(Pages & ieppAll) && !(Pages & pb.Bit)) continue;
    pb.Page->SetTabVisible(true);
    // The tab that serves the file type becomes active. The loop does not stop there, so if a
    // format lists several pages, the last visible match wins.
    if (entry && (entry->PreviewPages & pb.Bit)) {
      PageControl1->SetActivePage(pb.Page);
      chosen = true;
    }
  }
  if (!chosen)
    PageControl1->SetActivePage(kept && kept->TabVisible() ? kept
                                                           : PageControl1->FindNextPage(nullptr, true, true));
  // Formats with a single tab for both modes drop their advanced controls here, and their size
  // labels move up into the space: captions at 61, values at 77.
  if (Simplified) {
    SizesBMP.MoveTo(61);
    SizesPCX.MoveTo(61);
    // The position scales with the screen resolution: at 96 pixels per inch, 96 * 3.1458333 rounds
    // to 302.
    chkLockPreview->SetTop(Round(Screen->PixelsPerInch * 3.1458333));
    for (TControl* c : std::initializer_list<TControl*>{Label54, Panel1, GroupBox3}) c->SetVisible(false);
    SizesPNG.MoveTo(61);
    for (TControl* c : std::initializer_list<TControl*>{Label63, Panel5, Label64, Edit13, Label65, Edit14})
      c->SetVisible(false);
    SizesTGA.MoveTo(61);
    Label71->SetVisible(false);
    ComboBox15->SetVisible(false);
    SizesJ2000.MoveTo(61);
  }

  // Must come before ParamsToControls, whose SetItem rejects an index that the still unfilled list
  // does not hold.
  RebuildTIFFCompressionLists();
  for (TPictorView* v : {Pictor1, Pictor2}) v->SetChessboardStyle(12, bsSolid);

  PageControl1->SetVisible(true);
  LoadParams();
  ParamsToControls();
  Pictor1->Fit();
  // Lets waiting messages, such as painting, be handled before the first preview is made.
  Application->ProcessMessages();
  // Called directly to run the same steps as a page change by the user: it loads the values again,
  // turns the handlers on and leaves Apply disabled.
  PageControl1Change(this);
  Activated = true;
  UpdatePreview();
}

// Refreshes the whole working copy from the caller's parameters, not just the active page's part.
// Edits that were not stored by OK or Apply are lost here, which is what happens on a page change.
// Without Params the working copy stays as it is.
void TfIOPreviews::LoadParams() {
  if (!Params) return;
  const TIOParamsVals& p = *Params;
  TIEPreviewsWorkCopy& w = Work;
  w.JPEGQuality = p.JPEGQuality;
  w.JPEGColorSpace = p.JPEGColorSpace;
  // A DCT method above 2 is not taken over; the working copy keeps the one it had.
  if (p.JPEGDCTMethod <= 2) w.JPEGDCTMethod = p.JPEGDCTMethod;
  w.JPEGOptimalHuffman = p.JPEGOptimalHuffman;
  w.JPEGSmoothing = p.JPEGSmoothing;
  w.JPEGProgressive = p.JPEGProgressive;
  w.J2000Rate = p.J2000Rate;
  w.J2000ColorSpace = p.J2000ColorSpace;
  w.TIFFCompression = p.TIFFCompression;
  w.TIFFImageIndex = p.TIFFPageIndex;
  w.TIFFPhotometric = p.TIFFPhotometric;
  w.TIFFXPosition = p.TIFFXPosition;
  w.TIFFYPosition = p.TIFFYPosition;
  w.TIFFDocumentName = p.TIFFDocumentName;
  w.TIFFImageDescription = p.TIFFImageDescription;
  w.TIFFPageName = p.TIFFPageName;
  w.TIFFPageNumber = p.TIFFPageNumber;
  w.TIFFPageTotal = p.TIFFPageTotal;
  w.BitsPerSample = p.BitsPerSample;
  w.SamplesPerPixel = p.SamplesPerPixel;
  w.TIFFLZWDecoder = p.TIFFLZWDecoder;
  w.TIFFLZWEncoder = p.TIFFLZWEncoder;
  w.GIFImageIndex = p.GIFFrameIndex;
  w.GIFXPosition = p.GIFLeft;
  w.GIFYPosition = p.GIFTop;
  w.GIFDelay = p.GIFDelay;
  w.GIFTransparent = p.GIFHasTransparentColor;
  w.GIFTranspColor = p.GIFTransparentColor;
  w.GIFInterlaced = p.GIFInterlaced;
  w.GIFBackground = p.GIFScreenBackground;
  // Params has one BitsPerSample for all formats, so the same number feeds the TIFF depth, the GIF
  // bit count and the colour items computed below.
  w.GIFBitsPerPixel = p.BitsPerSample;
  w.BMPCompression = p.BMPCompression;
  // The colour items need an exact depth of 1, 4 or 8 bits; another depth, 2 bits for example,
  // leaves BMPColors at its former value.
  if (p.SamplesPerPixel == 1) {
    if (p.BitsPerSample == 1)
      w.BMPColors = 0;
    else if (p.BitsPerSample == 4)
      w.BMPColors = 1;
    else if (p.BitsPerSample == 8)
      w.BMPColors = 2;
  } else if (p.SamplesPerPixel == 3 && (p.BitsPerSample == 5 || p.BitsPerSample == 8)) {
    // Both 5 and 8 bits per sample show as item 3.
    w.BMPColors = 3;
  }
  w.PCXCompression = p.PCXCompression;
  if (p.SamplesPerPixel == 1) {
    if (p.BitsPerSample == 1)
      w.PCXColors = 0;
    else if (p.BitsPerSample == 4)
      w.PCXColors = 1;
    else if (p.BitsPerSample == 8)
      w.PCXColors = 2;
  } else if (p.SamplesPerPixel == 3) {
    // Unlike BMP, the depth does not matter here: three samples are enough for item 3.
    w.PCXColors = 3;
  }
  // Index for the three-item lists of PNG and TGA: 0 for one bit, 1 for any other single-sample
  // image, 2 for everything else. One sample of 4 bits thus gives item 1, which
  // IEPreviewsPutColours writes back as 8 bits.
  const int32_t twoOrThree = p.SamplesPerPixel == 1 ? (p.BitsPerSample == 1 ? 0 : 1) : 2;
  w.PNGColors = twoOrThree;
  w.PNGInterlaced = p.PNGInterlaced;
  w.PNGBackground = p.PNGBackground;
  w.PNGFilter = p.PNGFilter;
  w.PNGCompression = p.PNGCompressionLevel;
  w.TGAColors = twoOrThree;
  w.TGABackground = p.TGAKeyColor;
  w.TGACompression = p.TGACompressed;
  w.TGAName = p.TGAJobName;
  w.TGADescription = p.TGAImageID;
}

// Shows the working copy in the controls of the active page. Setting a control can run its change
// handler, which would read controls that are still half filled and write them back into Work, so
// the handlers are switched off for the duration.
void TfIOPreviews::ParamsToControls() {
  using namespace iopreviews_pages_cpp;
  EventsEnabled = false;
  // Turns the handlers on again however the function is left, also by an exception. It sets true
  // rather than the former state, so a caller that needs them off must switch them off again
  // afterwards.
  struct TEnable {
    TfIOPreviews* F;
    ~TEnable() { F->EventsEnabled = true; }
  } enable{this};
  TTabSheet* a = PageControl1->ActivePage();
  TIEPreviewsWorkCopy& w = Work;
  TIEBitmap* source = Pictor1->GetIEBitmap();
  // Size of the uncompressed source: row length times height, so rows of 300 bytes and a height of
  // 100 give "30000 bytes". The row length is widened to 64 bits before the multiplication, so
  // large images do not overflow. Without a bitmap the text is "0 bytes".
  const std::string original =
      IntToStr(int64_t(source ? source->RowLen() : 0) * (source ? source->Height() : 0)) + " bytes";
  if (a == TabSheetJPEG1) {
    Edit22->SetText(IntToStr(w.JPEGQuality));
    TrackBar13->SetPosition(w.JPEGQuality);
    SetItem(ComboBox13, w.JPEGColorSpace);
    SetItem(ComboBox1, w.JPEGDCTMethod);
    CheckBox2->SetChecked(w.JPEGOptimalHuffman);
    Edit23->SetText(IntToStr(w.JPEGSmoothing));
    CheckBox3->SetChecked(w.JPEGProgressive);
    SizesJPEG1.OriginalValue->SetCaption(original);
  } else if (a == TabSheetJPEG2) {
    Edit16->SetText(IntToStr(w.JPEGQuality));
    TrackBar2->SetPosition(w.JPEGQuality);
    SizesJPEG2.OriginalValue->SetCaption(original);
  } else if (a == TabSheetJ20001) {
    // The text and the trackbar count in thousandths: a rate of 0.25 shows as 250.
    const int32_t rate = Round(w.J2000Rate * 1000);
    Edit15->SetText(IntToStr(rate));
    TrackBar1->SetPosition(rate);
    SetItem(ComboBox15, w.J2000ColorSpace);
    SizesJ2000.OriginalValue->SetCaption(original);
  } else if (a == TabSheetTIFF1) {
    int32_t colour = TIFF1ColourItem(w.SamplesPerPixel, w.BitsPerSample);
    SetItem(ComboBox2, TIFFCompressionToIndex(w.TIFFCompression));
    Edit1->SetText(IntToStr(w.TIFFImageIndex));
    SetItem(ComboBox3, w.TIFFPhotometric);
    // The photometric overrides the item found from the sample layout. CMYK, for one, has 4
    // samples of 8 bits, which matches no item, and is shown as 16M colours.
    switch (w.TIFFPhotometric) {
      case kCMYK:
      case kYCbCr:
      case kCIELab: colour = k16M; break;
      case kWhiteIsZero:
      // Grey images show either as black and white or as 256 colours, so 4 bits per sample appears
      // as k256.
      case kBlackIsZero: colour = w.BitsPerSample == 1 ? kBW : k256; break;
      default:
        // RGB and palette images cannot be black and white, so a one-bit layout is shown as 16M
        // colours instead.
        if (colour == kBW) colour = k16M;
        break;
    }
    SetItem(ComboBox4, colour);
    // Read back from the control, since SetItem may have cleared the selection. ComboBox2Click
    // compares against this to see whether the user picked another colour item.
    fTIFF1ColourItem = ComboBox4->ItemIndex();
    Edit4->SetText(w.TIFFDocumentName);
    Edit5->SetText(w.TIFFImageDescription);
    Edit6->SetText(w.TIFFPageName);
    Edit7->SetText(IntToStr(w.TIFFPageNumber));
    Edit8->SetText(IntToStr(w.TIFFPageTotal));
    Edit2->SetText(IntToStr(w.TIFFXPosition));
    Edit3->SetText(IntToStr(w.TIFFYPosition));
    SizesTIFF1.OriginalValue->SetCaption(original);
  } else if (a == TabSheetTIFF2) {
    SetItem(ComboBox16, TIFFCompressionToIndex(w.TIFFCompression));
    // This changes the working copy and not just the display: a fax coding needs 1 sample of 1
    // bit, and JPEG is set to 3 samples of 8 bits, so a store without further edits writes these
    // layouts.
    if (IsFax(w.TIFFCompression)) {
      w.SamplesPerPixel = 1;
      w.BitsPerSample = 1;
    } else if (w.TIFFCompression == 7) {
      w.SamplesPerPixel = 3;
      w.BitsPerSample = 8;
    }
    SetItem(ComboBox17, TIFF2ColourItem(w.SamplesPerPixel, w.BitsPerSample));
    fTIFF2ColourItem = ComboBox17->ItemIndex();
    SizesTIFF2.OriginalValue->SetCaption(original);
  } else if (a == TabSheetGIF1) {
    // The items stand for 1 bit upwards, so 8 bits is item 7. A bit count of 0 gives -1 and no
    // selection.
    SetItem(ComboBox5, w.GIFBitsPerPixel - 1);
    Edit9->SetText(IntToStr(w.GIFImageIndex));
    CheckBox4->SetChecked(w.GIFTransparent);
    // The transparent colour can be picked only while transparency is on; ComboBox5Click keeps
    // this in step.
    Label34->SetEnabled(w.GIFTransparent);
    Panel3->SetEnabled(w.GIFTransparent);
    Panel3->SetColor(IETripleToTColor(w.GIFTranspColor));
    Panel4->SetColor(IETripleToTColor(w.GIFBackground));
    CheckBox5->SetChecked(w.GIFInterlaced);
    Edit10->SetText(IntToStr(w.GIFXPosition));
    Edit11->SetText(IntToStr(w.GIFYPosition));
    Edit12->SetText(IntToStr(w.GIFDelay));
    SizesGIF1.OriginalValue->SetCaption(original);
  } else if (a == TabSheetGIF2) {
    SetItem(ComboBox18, w.GIFBitsPerPixel - 1);
    SizesGIF2.OriginalValue->SetCaption(original);
  } else if (a == TabSheetBMP1) {
    SetItem(ComboBox6, w.BMPCompression);
    SetItem(ComboBox7, w.BMPColors);
    SizesBMP.OriginalValue->SetCaption(original);
  } else if (a == TabSheetPCX1) {
    SetItem(ComboBox8, w.PCXCompression);
    SetItem(ComboBox9, w.PCXColors);
    SizesPCX.OriginalValue->SetCaption(original);
  } else if (a == TabSheetPNG1) {
    SetItem(ComboBox10, w.PNGColors);
    Panel1->SetColor(IETripleToTColor(w.PNGBackground));
    CheckBox6->SetChecked(w.PNGInterlaced);
    SetItem(ComboBox11, w.PNGFilter);
    SetItem(ComboBox12, w.PNGCompression);
    SizesPNG.OriginalValue->SetCaption(original);
  } else if (a == TabSheetTGA1) {
    SetItem(ComboBox14, w.TGAColors);
    Panel5->SetColor(IETripleToTColor(w.TGABackground));
    CheckBox1->SetChecked(w.TGACompression);
    Edit13->SetText(w.TGAName);
    Edit14->SetText(w.TGADescription);
    SizesTGA.OriginalValue->SetCaption(original);
  }
}

// ---------------------------------------------------------------------------
// Page change, buttons

void TfIOPreviews::PageControl1Changing(TObject*, bool&) { EventsEnabled = false; }

// Ends the change begun in PageControl1Changing, which had switched the handlers off. The new page
// starts from the caller's parameters, so nothing is waiting to be applied and Apply is disabled.
void TfIOPreviews::PageControl1Change(TObject*) {
  EventsEnabled = true;
  LoadParams();
  ParamsToControls();
  if (chkLockPreview->Checked()) UpdatePreview();
  Button4->SetEnabled(false);
}

void TfIOPreviews::Button1Click(TObject*) { StoreActivePage(); }

// Stores without touching the preview; the button stays disabled until a control handler reports
// another change.
void TfIOPreviews::Button4Click(TObject*) {
  StoreActivePage();
  Button4->SetEnabled(false);
}

void TfIOPreviews::Button3Click(TObject*) { UpdatePreview(); }

// Switching the lock on makes a preview at once, to catch up with changes made while it was off.
// The manual button is enabled only while the lock is off.
void TfIOPreviews::SpeedButton1Click(TObject*) {
  if (chkLockPreview->Checked()) UpdatePreview();
  Button3->SetEnabled(!chkLockPreview->Checked());
}

void TfIOPreviews::ChangedPreview() {
  if (chkLockPreview->Checked()) {
    UpdatePreview();
    // Has the result painted right away instead of with the next paint message.
    Pictor2->Update();
  }
}

// The reverse of the colour items computed in LoadParams. A combo box without a selection passes
// -1, and the caller's sample layout then survives. PNG item 1 writes 1 sample of 8 bits; BMP item
// 1 writes 1 sample of 4 bits.
void IEPreviewsPutColours(TIOParamsVals& Params, TIEPreviewsFormat Format, int32_t Item) {
  // Shared by BMP and PCX; the count set below limits PCX to the first four rows.
  static constexpr int32_t kFive[][2] = {{1, 1}, {1, 4}, {1, 8}, {3, 8}, {3, 8}};
  static constexpr int32_t kThree[][2] = {{1, 1}, {1, 8}, {3, 8}};
  int32_t count = 0;
  const int32_t(*table)[2] = nullptr;
  switch (Format) {
    case ipfBMP: table = kFive, count = 5; break;
    case ipfPCX: table = kFive, count = 4; break;
    case ipfPNG:
    case ipfTGA: table = kThree, count = 3; break;
    default: return;
  }
  if (Item < 0 || Item >= count) return;
  Params.SamplesPerPixel = table[Item][0];
  Params.BitsPerSample = table[Item][1];
}

void TIEPreviewsWorkCopy::PutJPEG(TIOParamsVals& Params) const {
  Params.JPEGQuality = JPEGQuality;
  Params.JPEGColorSpace = JPEGColorSpace;
  if (JPEGDCTMethod <= 2) Params.JPEGDCTMethod = JPEGDCTMethod;
  Params.JPEGOptimalHuffman = JPEGOptimalHuffman;
  Params.JPEGSmoothing = JPEGSmoothing;
  Params.JPEGProgressive = JPEGProgressive;
}

// Copies only the fields of the active format, so parameters of other formats keep the caller's
// values, and sets the file type along with them. Without Params or an active page nothing is
// written, the file type included.
void TfIOPreviews::StoreActivePage() {
  if (!Params) return;
  TIOParamsVals& p = *Params;
  const TIEPreviewsWorkCopy& w = Work;
  switch (ActiveFormat()) {
    case ipfJPEG:
      w.PutJPEG(p);
      p.FileType = iefJPEG;
      break;
    case ipfTIFF:
      p.TIFFCompression = w.TIFFCompression;
      p.SetImageIndex(w.TIFFImageIndex);
      p.TIFFPhotometric = w.TIFFPhotometric;
      p.TIFFXPosition = w.TIFFXPosition;
      p.TIFFYPosition = w.TIFFYPosition;
      p.TIFFDocumentName = w.TIFFDocumentName;
      p.TIFFImageDescription = w.TIFFImageDescription;
      p.TIFFPageName = w.TIFFPageName;
      p.TIFFPageNumber = w.TIFFPageNumber;
      p.TIFFPageTotal = w.TIFFPageTotal;
      // SamplesPerPixel and BitsPerSample are shared by all formats in Params, so storing one page
      // changes the layout the other pages will load next.
      p.SamplesPerPixel = w.SamplesPerPixel;
      p.BitsPerSample = w.BitsPerSample;
      p.FileType = iefTIFF;
      break;
    case ipfGIF:
      p.SetImageIndex(w.GIFImageIndex);
      p.GIFLeft = w.GIFXPosition;
      p.GIFTop = w.GIFYPosition;
      p.GIFDelay = w.GIFDelay;
      p.GIFHasTransparentColor = w.GIFTransparent;
      p.GIFTransparentColor = w.GIFTranspColor;
      p.GIFInterlaced = w.GIFInterlaced;
      p.GIFScreenBackground = w.GIFBackground;
      // The bit count goes into the shared BitsPerSample; SamplesPerPixel is left alone.
      p.BitsPerSample = w.GIFBitsPerPixel;
      p.FileType = iefGIF;
      break;
    case ipfBMP:
      p.BMPCompression = w.BMPCompression;
      IEPreviewsPutColours(p, ipfBMP, w.BMPColors);
      p.FileType = iefBMP;
      break;
    case ipfPCX:
      p.PCXCompression = w.PCXCompression;
      IEPreviewsPutColours(p, ipfPCX, w.PCXColors);
      p.FileType = iefPCX;
      break;
    case ipfPNG:
      IEPreviewsPutColours(p, ipfPNG, w.PNGColors);
      p.PNGBackground = w.PNGBackground;
      p.PNGInterlaced = w.PNGInterlaced;
      p.PNGFilter = uint8_t(w.PNGFilter);
      p.PNGCompressionLevel = w.PNGCompression;
      p.FileType = iefPNG;
      break;
    case ipfTGA:
      IEPreviewsPutColours(p, ipfTGA, w.TGAColors);
      p.TGAKeyColor = w.TGABackground;
      p.TGACompressed = w.TGACompression;
      p.TGAJobName = w.TGAName;
      p.TGAImageID = w.TGADescription;
      p.FileType = iefTGA;
      break;
    case ipfJ2000:
      // JPEG 2000 is always stored with 8 bits per sample; colour space 0 gets a single sample and
      // the others three.
      p.BitsPerSample = 8;
      p.SamplesPerPixel = w.J2000ColorSpace == 0 ? 1 : 3;
      // A colour space above 2 is replaced by 1.
      p.J2000ColorSpace = w.J2000ColorSpace <= 2 ? w.J2000ColorSpace : 1;
      p.J2000Rate = w.J2000Rate;
      p.FileType = iefJ2000Stream;
      break;
    case ipfNone: break;
  }
}

// ---------------------------------------------------------------------------
// Control handlers

void TfIOPreviews::Edit22Change(TObject*) {
  // ParamsToControls and page changes clear this flag, so text set by code is not mistaken for
  // input.
  if (!EventsEnabled) return;
  const int32_t quality = iopreviews_pages_cpp::NumberOf(Edit22, 50);
  const int32_t smoothing = iopreviews_pages_cpp::NumberOf(Edit23, 0);
  if (quality != Work.JPEGQuality || smoothing != Work.JPEGSmoothing) {
    TrackBar13->SetPosition(quality);
    // Called explicitly because a change of smoothing alone does not move the trackbar. If moving
    // it has already run the handler, this second call finds nothing changed and returns.
    TrackBar13Change(TrackBar13);
  }
}

// Gathers all values of the normal JPEG page and acts only if one differs from the working copy.
// That check also ends the mutual calls between the edit and the trackbar.
void TfIOPreviews::TrackBar13Change(TObject*) {
  if (!EventsEnabled) return;
  TIEPreviewsWorkCopy& w = Work;
  const int32_t quality = TrackBar13->Position();
  // A combo box without a selection returns -1, which counts as item 0 here.
  const uint8_t space = uint8_t(std::max(0, ComboBox13->ItemIndex()));
  const uint8_t dct = uint8_t(std::max(0, ComboBox1->ItemIndex()));
  const bool huffman = CheckBox2->Checked();
  const int32_t smoothing = iopreviews_pages_cpp::NumberOf(Edit23, 0);
  const bool progressive = CheckBox3->Checked();
  if (quality == w.JPEGQuality && space == w.JPEGColorSpace && dct == w.JPEGDCTMethod &&
      huffman == w.JPEGOptimalHuffman && smoothing == w.JPEGSmoothing && progressive == w.JPEGProgressive)
    return;
  w.JPEGQuality = quality;
  w.JPEGColorSpace = space;
  w.JPEGDCTMethod = dct;
  w.JPEGOptimalHuffman = huffman;
  w.JPEGSmoothing = smoothing;
  w.JPEGProgressive = progressive;
  // Comes after Work is updated: setting the text can run Edit22Change, which then finds equal
  // values and stops.
  Edit22->SetText(IntToStr(quality));
  ChangedPreview();
  Button4->SetEnabled(true);
}

// Text that is not a number counts as quality 50. The value passes through the trackbar, and
// TrackBar2Change does the storing.
void TfIOPreviews::Edit16Change(TObject*) {
  if (!EventsEnabled) return;
  const int32_t quality = iopreviews_pages_cpp::NumberOf(Edit16, 50);
  if (quality != Work.JPEGQuality) {
    TrackBar2->SetPosition(quality);
    TrackBar2Change(TrackBar2);
  }
}

void TfIOPreviews::TrackBar2Change(TObject*) {
  if (!EventsEnabled) return;
  const int32_t quality = TrackBar2->Position();
  if (quality == Work.JPEGQuality) return;
  // Stored before the text is set, so that Edit16Change sees no difference and does not call back.
  Work.JPEGQuality = quality;
  Edit16->SetText(IntToStr(quality));
  ChangedPreview();
  Button4->SetEnabled(true);
}

// The text is in thousandths of the rate: "250" means 0.25. Text that is not a number counts as
// 1000, a rate of 1.
void TfIOPreviews::Edit15Change(TObject*) {
  if (!EventsEnabled) return;
  const double number = IEStrToFloatDef(Trim(Edit15->Text()), 1000.0);
  if (number / 1000 != Work.J2000Rate) {
    // Limits the position to the range 0 to 1000, so "1500" ends as a rate of 1.0.
    TrackBar1->SetPosition(int32_t(EnsureRange(Round(number), 0, 1000)));
    TrackBar1Change(TrackBar1);
  }
}

void TfIOPreviews::TrackBar1Change(TObject*) {
  if (!EventsEnabled) return;
  // The same division by 1000 as in Edit15Change, so the exact comparison of the two doubles there
  // holds for the text written below and the handlers do not call each other endlessly.
  const double rate = TrackBar1->Position() / 1000.0;
  const uint8_t space = uint8_t(std::max(0, ComboBox15->ItemIndex()));
  if (rate == Work.J2000Rate && space == Work.J2000ColorSpace) return;
  Work.J2000Rate = rate;
  Work.J2000ColorSpace = space;
  Edit15->SetText(IntToStr(Round(rate * 1000)));
  ChangedPreview();
  Button4->SetEnabled(true);
}

// Keeps colours and photometric of the normal TIFF page consistent. A changed photometric takes
// precedence and adjusts the colour item; otherwise a changed colour item adjusts the photometric.
// The result is shown, then converted to a sample layout and compared with the working copy.
void TfIOPreviews::ComboBox2Click(TObject*) {
  using namespace iopreviews_pages_cpp;
  if (!EventsEnabled) return;
  TIEPreviewsWorkCopy& w = Work;
  int32_t colour = ComboBox4->ItemIndex();
  int32_t photometric = ComboBox3->ItemIndex();
  if (photometric >= 0 && photometric != w.TIFFPhotometric) {
    switch (photometric) {
      case kRGB:
      case kCMYK:
      case kYCbCr:
      case kCIELab: colour = k16M; break;
      case kRGBPalette: colour = k256; break;
      case kWhiteIsZero:
      case kBlackIsZero:
        // Grey allows black and white or 256 colours: with k16 selected, choosing black-is-zero
        // moves the colours to k256.
        if (colour != kBW) colour = k256;
        break;
      default: break;
    }
  } else if (colour != fTIFF1ColourItem) {
    switch (colour) {
      case kBW:
        // One-bit images need a grey photometric; an existing white-is-zero is kept, anything else
        // becomes black-is-zero.
        if (photometric != kWhiteIsZero && photometric != kBlackIsZero) photometric = kBlackIsZero;
        break;
      case k16: photometric = kRGBPalette; break;
      case k256:
        // Grey and palette both suit 256 colours and stay; RGB, CMYK, YCbCr and CIELab become
        // palette.
        if (photometric == kRGB || photometric > kRGBPalette) photometric = kRGBPalette;
        break;
      default: break;
    }
  }
  SetItem(ComboBox4, colour);
  SetItem(ComboBox3, photometric);
  // Remembers the adjusted item, not the one clicked, so the next call does not take the
  // adjustment for a user choice.
  fTIFF1ColourItem = ComboBox4->ItemIndex();

  const int32_t compression = IndexToTIFFCompression(ComboBox2->ItemIndex());
  // A photometric the list does not hold stays as it was.
  const int32_t newPhotometric = photometric >= 0 ? photometric : w.TIFFPhotometric;
  // With no colour item the sample layout stays as it was.
  int32_t spp = w.SamplesPerPixel, bps = w.BitsPerSample;
  if (newPhotometric == kCMYK) {
    // The colour list has no item for four samples, so CMYK sets its layout directly, although the
    // list shows 16M colours.
    spp = 4, bps = 8;
  } else if (colour >= 0) {
    spp = kTIFF1Values[colour][0], bps = kTIFF1Values[colour][1];
  }
  // A preview is made only if compression, photometric or sample layout changed.
  if (compression != w.TIFFCompression || newPhotometric != w.TIFFPhotometric || spp != w.SamplesPerPixel ||
      bps != w.BitsPerSample) {
    w.TIFFCompression = uint8_t(compression);
    w.TIFFPhotometric = uint8_t(newPhotometric);
    w.SamplesPerPixel = spp;
    w.BitsPerSample = bps;
    ChangedPreview();
  }
  // Positions, names and page numbers are copied on every call without a new preview; blank or
  // invalid numbers become 0.
  w.TIFFImageIndex = NumberOf(Edit1, 0);
  w.TIFFXPosition = NumberOf(Edit2, 0);
  w.TIFFYPosition = NumberOf(Edit3, 0);
  w.TIFFDocumentName = Edit4->Text();
  w.TIFFImageDescription = Edit5->Text();
  w.TIFFPageName = Edit6->Text();
  w.TIFFPageNumber = NumberOf(Edit7, 0);
  w.TIFFPageTotal = NumberOf(Edit8, 0);
  Button4->SetEnabled(true);
}

// Keeps compression and colours of the simplified TIFF page consistent. A changed compression
// takes precedence and may force the colours; otherwise a newly chosen colour item may force the
// compression. Both lists then show the adjusted values.
void TfIOPreviews::ComboBox16Change(TObject*) {
  using namespace iopreviews_pages_cpp;
  if (!EventsEnabled) return;
  TIEPreviewsWorkCopy& w = Work;
  int32_t compression = IndexToTIFFCompression(ComboBox16->ItemIndex());
  int32_t colour = ComboBox17->ItemIndex();
  int32_t spp = w.SamplesPerPixel, bps = w.BitsPerSample;
  int32_t photometric = w.TIFFPhotometric;
  if (compression != w.TIFFCompression) {
    if (IsFax(compression)) {
      // Fax codings force black and white, JPEG forces 3 samples of 8 bits as YCbCr. Other
      // compressions leave the layout and photometric as they are.
      colour = 0, spp = 1, bps = 1, photometric = kBlackIsZero;
    } else if (compression == 7) {
      colour = 3, spp = 3, bps = 8, photometric = kYCbCr;
    }
  } else if (colour != fTIFF2ColourItem && colour >= 0) {
    spp = kTIFF2Values[colour][0], bps = kTIFF2Values[colour][1];
    // More than one bit rules out fax: with G4FAX active, choosing 256 colours falls back to
    // uncompressed.
    if (bps > 1 && IsFax(compression)) compression = 0;
    if (compression == 7 && bps != 8 && spp != 3) compression = 0;
  }
  SetItem(ComboBox16, TIFFCompressionToIndex(compression));
  SetItem(ComboBox17, colour);
  fTIFF2ColourItem = ComboBox17->ItemIndex();
  if (compression != w.TIFFCompression || spp != w.SamplesPerPixel || bps != w.BitsPerSample ||
      photometric != w.TIFFPhotometric) {
    w.TIFFCompression = uint8_t(compression);
    w.SamplesPerPixel = spp;
    w.BitsPerSample = bps;
    w.TIFFPhotometric = uint8_t(photometric);
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}

// Takes over all controls of the normal GIF page. A new bit count or interlace setting makes a
// preview; the other values are stored without one.
void TfIOPreviews::ComboBox5Click(TObject*) {
  using namespace iopreviews_pages_cpp;
  if (!EventsEnabled) return;
  TIEPreviewsWorkCopy& w = Work;
  // Item 0 is 1 bit, item 7 is 8 bits; without a selection the former count stays.
  const int32_t bits = ComboBox5->ItemIndex() >= 0 ? ComboBox5->ItemIndex() + 1 : w.GIFBitsPerPixel;
  const bool interlaced = CheckBox5->Checked();
  w.GIFImageIndex = NumberOf(Edit9, 0);
  w.GIFXPosition = NumberOf(Edit10, 0);
  w.GIFYPosition = NumberOf(Edit11, 0);
  w.GIFDelay = NumberOf(Edit12, 0);
  w.GIFTransparent = CheckBox4->Checked();
  Label34->SetEnabled(w.GIFTransparent);
  Panel3->SetEnabled(w.GIFTransparent);
  if (bits != w.GIFBitsPerPixel || interlaced != w.GIFInterlaced) {
    w.GIFBitsPerPixel = bits;
    w.GIFInterlaced = interlaced;
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}

// The simplified GIF page changes the bit count alone, so the remaining GIF values keep what
// LoadParams read.
void TfIOPreviews::ComboBox18Change(TObject*) {
  if (!EventsEnabled) return;
  const int32_t bits = ComboBox18->ItemIndex() >= 0 ? ComboBox18->ItemIndex() + 1 : Work.GIFBitsPerPixel;
  if (bits != Work.GIFBitsPerPixel) {
    Work.GIFBitsPerPixel = bits;
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}

void TfIOPreviews::ComboBox6Change(TObject*) {
  if (!EventsEnabled) return;
  // May be -1 without a selection; IEPreviewsPutColours then leaves the sample layout of Params as
  // it is.
  const int32_t colours = ComboBox7->ItemIndex();
  // Item 1 means compressed; anything else, no selection included, is stored as 0.
  const uint8_t compression = ComboBox6->ItemIndex() == 1 ? 1 : 0;
  if (colours != Work.BMPColors || compression != Work.BMPCompression) {
    Work.BMPColors = colours;
    Work.BMPCompression = compression;
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}

// Works like the BMP handler, with the colour item stored as selected and the compression reduced
// to 0 or 1.
void TfIOPreviews::ComboBox8Change(TObject*) {
  if (!EventsEnabled) return;
  const int32_t colours = ComboBox9->ItemIndex();
  const uint8_t compression = ComboBox8->ItemIndex() == 1 ? 1 : 0;
  if (colours != Work.PCXColors || compression != Work.PCXCompression) {
    Work.PCXColors = colours;
    Work.PCXCompression = compression;
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}

void TfIOPreviews::ComboBox10Change(TObject*) {
  if (!EventsEnabled) return;
  TIEPreviewsWorkCopy& w = Work;
  const int32_t colours = ComboBox10->ItemIndex();
  const bool interlaced = CheckBox6->Checked();
  // Filter and compression fall back to item 0 without a selection, while the colour item above
  // may stay -1 and is then skipped when stored.
  const int32_t filter = std::max(0, ComboBox11->ItemIndex());
  const int32_t compression = std::max(0, ComboBox12->ItemIndex());
  if (colours != w.PNGColors || interlaced != w.PNGInterlaced || filter != w.PNGFilter ||
      compression != w.PNGCompression) {
    w.PNGColors = colours;
    w.PNGInterlaced = interlaced;
    w.PNGFilter = filter;
    w.PNGCompression = compression;
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}

// Name and description are stored on every call but cause no preview; a change of colours or
// compression does.
void TfIOPreviews::ComboBox14Click(TObject*) {
  if (!EventsEnabled) return;
  TIEPreviewsWorkCopy& w = Work;
  const int32_t colours = ComboBox14->ItemIndex();
  const bool compression = CheckBox1->Checked();
  w.TGAName = Edit13->Text();
  w.TGADescription = Edit14->Text();
  if (colours != w.TGAColors || compression != w.TGACompression) {
    w.TGAColors = colours;
    w.TGACompression = compression;
    ChangedPreview();
  }
  Button4->SetEnabled(true);
}
