// The parameters preview dialog: the encoded result and its size, the
// colour panels, the views that follow each other, and the opener of the
// dialog on the input/output component.
#include <algorithm>
#include <memory>

#include "imagelib/core/pictorpalette.h"
#include "imagelib/io/iopreviews.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace iopreviews_preview_cpp {

// Restores the screen cursor however the preview leaves.
struct TCursorGuard {
  TCursor Saved;
  TCursorGuard() : Saved(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
  ~TCursorGuard() { Screen->SetCursor(Saved); }
};

std::string Bytes(int64_t Size) { return IntToStr(Size) + " bytes"; }

}  // namespace iopreviews_preview_cpp

void TfIOPreviews::ShowSizes(const std::string& Text, std::initializer_list<TIEPreviewsSizeLabels*> Labels) {
  for (TIEPreviewsSizeLabels* l : Labels) l->CompressedValue->SetCaption(Text);
}

void TfIOPreviews::Pictor1Progress(TObject*, int32_t per) {
  ProgressBar1->SetPosition(Round(double(per) / ProgressDivisor) + ProgressBase);
}

void TfIOPreviews::Pictor1ViewChange(TObject*, int32_t) {
  Pictor2->LockPaint();
  Pictor2->SetZoom(Pictor1->Zoom());
  Pictor2->SetViewXY(Pictor1->ViewX(), Pictor1->ViewY());
  Pictor2->UnlockPaint();
}

void TfIOPreviews::UpdatePreview() {
  using namespace iopreviews_preview_cpp;
  if (!Activated) return;
  TCursorGuard cursor;
  TMemoryStream memory;
  TNulStream nul;
  TPictorIO* source = Pictor1->GetIO();
  TPictorIO* result = Pictor2->GetIO();
  TPictorProc* proc = Pictor2->GetProc();
  TIOParamsVals& sp = *source->Params();
  const TIEPreviewsWorkCopy& w = Work;
  source->SetBWConversion(BWConversion);
  ProgressBase = 0;
  const bool threshold = BWConversion != 0;

  // The result view takes the source image and the source's parameters.
  auto copy = [&] {
    try {
      Pictor2->Assign(Pictor1);
    } catch (const Exception&) {
      SetCaption("Result can not be shown but parameters may be entered");
    }
    result->Params()->Assign(&sp);
  };
  auto reduceWithMap = [&] {
    TIOParamsVals& rp = *result->Params();
    const int32_t colours = IEColorCount(rp.BitsPerSample, rp.SamplesPerPixel);
    if (colours > 256) {
      rp.FreeFilePalette();
      return;
    }
    rp.FilePalette = std::make_unique<TIEColorTripleRec[]>(size_t(std::max(colours, 2)));
    rp.FilePaletteCount = colours;
    proc->ConvertToPalette(colours, rp.FilePalette.get(), threshold);
  };
  auto reduceWithoutMap = [&] {
    const TIOParamsVals& rp = *result->Params();
    const int32_t colours = IEColorCount(rp.BitsPerSample, rp.SamplesPerPixel);
    if (colours <= 256) proc->ConvertTo(colours, threshold);
  };

  switch (ActiveFormat()) {
    case ipfJPEG:
      w.PutJPEG(sp);
      ProgressDivisor = 2;
      source->SaveToStreamJpeg(&memory);
      ShowSizes(Bytes(memory.Size()), {&SizesJPEG1, &SizesJPEG2});
      memory.SetPosition(0);
      ProgressBase = 50;
      result->LoadFromStreamJpeg(&memory);
      break;
    case ipfJ2000:
      sp.J2000Rate = w.J2000Rate;
      sp.J2000ColorSpace = w.J2000ColorSpace;
      sp.BitsPerSample = 8;
      sp.SamplesPerPixel = 3;
      ProgressDivisor = 2;
      source->SaveToStreamJ2K(&memory);
      ShowSizes(Bytes(memory.Size()), {&SizesJ2000});
      memory.SetPosition(0);
      ProgressBase = 50;
      result->LoadFromStreamJ2K(&memory);
      break;
    case ipfTIFF:
      sp.TIFFLZWDecoder = w.TIFFLZWDecoder;
      sp.TIFFLZWEncoder = w.TIFFLZWEncoder;
      sp.TIFFCompression = w.TIFFCompression;
      sp.TIFFPhotometric = w.TIFFPhotometric;
      sp.SamplesPerPixel = w.SamplesPerPixel;
      sp.BitsPerSample = w.BitsPerSample;
      ProgressDivisor = 1;
      source->SaveToStreamTIFF(&nul);
      ShowSizes(Bytes(nul.Size()), {&SizesTIFF1, &SizesTIFF2});
      copy();
      if ((w.TIFFPhotometric == 0 || w.TIFFPhotometric == 1) && w.BitsPerSample == 8 && w.SamplesPerPixel == 1) {
        proc->ConvertToGray();
        result->Params()->FreeFilePalette();
      } else if (w.TIFFPhotometric < 5) {
        reduceWithMap();
      }
      break;
    case ipfGIF:
      sp.BitsPerSample = w.GIFBitsPerPixel;
      sp.SamplesPerPixel = 1;
      sp.GIFInterlaced = w.GIFInterlaced;
      ProgressDivisor = 1;
      source->SaveToStreamGIF(&nul);
      ShowSizes(Bytes(nul.Size()), {&SizesGIF1, &SizesGIF2});
      copy();
      reduceWithMap();
      break;
    case ipfBMP:
      sp.BMPCompression = w.BMPCompression;
      IEPreviewsPutColours(sp, ipfBMP, w.BMPColors);
      ProgressDivisor = 1;
      source->SaveToStreamBMP(&nul);
      ShowSizes(Bytes(nul.Size()), {&SizesBMP});
      copy();
      reduceWithoutMap();
      break;
    case ipfPCX:
      sp.PCXCompression = w.PCXCompression;
      IEPreviewsPutColours(sp, ipfPCX, w.PCXColors);
      ProgressDivisor = 1;
      source->SaveToStreamPCX(&nul);
      ShowSizes(Bytes(nul.Size()), {&SizesPCX});
      copy();
      reduceWithoutMap();
      break;
    case ipfPNG:
      IEPreviewsPutColours(sp, ipfPNG, w.PNGColors);
      sp.PNGInterlaced = w.PNGInterlaced;
      sp.PNGFilter = uint8_t(w.PNGFilter);
      sp.PNGCompressionLevel = w.PNGCompression;
      ProgressDivisor = 1;
      source->SaveToStreamPNG(&nul);
      ShowSizes(Bytes(nul.Size()), {&SizesPNG});
      copy();
      reduceWithMap();
      break;
    case ipfTGA:
      IEPreviewsPutColours(sp, ipfTGA, w.TGAColors);
      sp.TGACompressed = w.TGACompression;
      ProgressDivisor = 1;
      source->SaveToStreamTGA(&nul);
      ShowSizes(Bytes(nul.Size()), {&SizesTGA});
      copy();
      reduceWithMap();
      break;
    case ipfNone: break;
  }
  ProgressBar1->SetPosition(0);
  Pictor1ViewChange(Pictor1, 0);
}

// ---------------------------------------------------------------------------
// Colour panels

bool TfIOPreviews::PickFromPalette(TPanel* Panel, int32_t Count) {
  const TIOParamsVals& rp = *Pictor2->GetIO()->Params();
  std::unique_ptr<TPictorPaletteDialog> dialog(new TPictorPaletteDialog(nullptr));
  dialog->AfterConstruction();
  dialog->SetPalette(rp.FilePalette.get(), 0, std::min(Count, rp.FilePaletteCount));
  dialog->CancelButton()->SetCaption(CancelCaption);
  if (!dialog->Execute()) return false;
  Panel->SetColor(dialog->ChosenColor);
  return true;
}

bool TfIOPreviews::PickFromColorDialog(TPanel* Panel) {
  ColorDialog1->Color = Panel->Color();
  if (!ColorDialog1->Execute()) return false;
  Panel->SetColor(ColorDialog1->Color);
  return true;
}

void TfIOPreviews::PaletteColourClick(TPanel* Panel, TIEColorTripleRec& Colour) {
  const TIOParamsVals& rp = *Pictor2->GetIO()->Params();
  if (!rp.FilePalette) UpdatePreview();
  // Without a palette (no preview could make one) the colour dialog stands in.
  const int32_t bits = Work.GIFBitsPerPixel;
  if (rp.FilePalette && rp.FilePaletteCount > 0)
    PickFromPalette(Panel, bits >= 1 && bits <= 8 ? 1 << bits : rp.FilePaletteCount);
  else
    PickFromColorDialog(Panel);
  Colour = IETColorToTriple(Panel->Color());
  Button4->SetEnabled(true);
}

void TfIOPreviews::BackgroundColourClick(TPanel* Panel, TIEColorTripleRec& Colour) {
  const TIOParamsVals& rp = *Pictor2->GetIO()->Params();
  if (rp.FilePalette && rp.FilePaletteCount > 0)
    PickFromPalette(Panel, IEColorCount(rp.BitsPerSample, rp.SamplesPerPixel));
  else
    PickFromColorDialog(Panel);
  Colour = IETColorToTriple(Panel->Color());
  Button4->SetEnabled(true);
}

void TfIOPreviews::Panel3Click(TObject*) { PaletteColourClick(Panel3, Work.GIFTranspColor); }
void TfIOPreviews::Panel4Click(TObject*) { PaletteColourClick(Panel4, Work.GIFBackground); }
void TfIOPreviews::Panel1Click(TObject*) { BackgroundColourClick(Panel1, Work.PNGBackground); }
void TfIOPreviews::Panel5Click(TObject*) { BackgroundColourClick(Panel5, Work.TGABackground); }

// ---------------------------------------------------------------------------
// The opener

void TPictorIO::SetBWConversion(uint8_t Value) {
  fBWConversion = Value;
  if (fWorkBitmap) fWorkBitmap->BWConversion = Value;
}

bool TPictorIO::DoPreviews(TIEPreviewPages Pages) {
  bool handled = false;
  if (OnDoPreviews) {
    OnDoPreviews(this, handled);
    if (handled) return true;
  }
  if (!PrepareBitmap(0)) return false;
  if (fWorkBitmap->Width() <= 0 || fWorkBitmap->Height() <= 0) return false;
  // The dialog shows a 24-bit copy of an image of another format, so the
  // work bitmap keeps its format (and its data) whatever the dialog answers.
  std::unique_ptr<TIEBitmap> shown;
  TIEBitmap* image = fWorkBitmap;
  if (fWorkBitmap->PixelFormat() != ie24RGB && fWorkBitmap->PixelFormat() != ie1g) {
    shown = std::make_unique<TIEBitmap>();
    shown->Assign(fWorkBitmap);
    shown->ConvertToPixelFormat(ie24RGB);
    image = shown.get();
  }
  auto form = std::make_unique<TfIOPreviews>(this);
  form->AfterConstruction();
  form->DefaultLockPreview = PreviewsParams.Contains(ioppDefaultLockPreview);
  form->Button4->SetVisible(PreviewsParams.Contains(ioppApplyButton));
  form->Params = fParams.get();
  form->Simplified = SimplifiedParamsDialogs;
  if (SimplifiedParamsDialogs) {
    form->PageControl1->SetHeight(Trunc(Screen->PixelsPerInch * 1.2708333333333333));
    form->SetHeight(Trunc(Screen->PixelsPerInch * 3.75));
  }
  form->BWConversion = fBWConversion;
  form->Localize(MsgLanguage);
  form->Font()->Assign(fPreviewFont.get());
  form->Pictor1->SetExternalBitmap(image);
  form->Pictor1->Update();
  form->Pictor2->Blank();
  bool result = false;
  if (form->SetupPages(Pages)) {
    if (OnIOPreview) OnIOPreview(this, form.get());
    result = form->ShowModal() == mrOk;
  }
  form->Pictor1->SetExternalBitmap(nullptr);
  form.reset();
  UpdateAttachedView();
  return result;
}
