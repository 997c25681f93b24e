// Per-image parameters.
#include <algorithm>
#include <cstring>

#include "imagelib/core/ieview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/io/pictorio.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Graphics.h"

// Keeps the settings and file information that go with an image: their defaults, their copies, and
// setters that hold related fields together. Macro field lists do the bulk of the resetting and
// copying, while owned objects such as profiles and marker lists are handled one by one.
// Resolution, orientation and image index are each stored in several fields, so the order of
// setter calls matters: a later call overwrites what an earlier one stored. AssignExactly builds
// on this by running Assign first and then restoring the separate values.
TIEGIFLZWDecodeProc IEDefaultGIFLZWDecoder = nullptr;
TIEGIFLZWEncodeProc IEDefaultGIFLZWEncoder = nullptr;
TIETIFFLZWDecodeFunc IEDefaultTIFFLZWDecoder = nullptr;
TIETIFFLZWEncodeProc IEDefaultTIFFLZWEncoder = nullptr;

// ---------------------------------------------------------------------------
// TIOParamsVals

TIEICOSizes IEDefaultICOSizes() {
  TIEICOSizes s{};
  // One 64 x 64 entry; the value initialisation above leaves the others zero.
  s[0] = {64, 64};
  return s;
}

TIEICOBitCounts IEDefaultICOBitCounts() {
  TIEICOBitCounts b{};
  b[0] = 8;
  return b;
}

TIOParamsVals::TIOParamsVals(TPictorIO* AOwner)
    : Owner(AOwner),
      JPEGMarkers(std::make_unique<TIEMarkerList>()),
      IPTCList(std::make_unique<TIEIPTCInfoList>()),
      EXIFMakerNote(std::make_unique<TIETagsHandler>()),
      GIFComments(std::make_unique<TStringList>()),
      PNGTextKeys(std::make_unique<TStringList>()),
      PNGTextValues(std::make_unique<TStringList>()),
      PNMComments(std::make_unique<TStringList>()) {
  // SetDefaults clears the lists through their pointers, so they must all exist by now. Profiles,
  // annotations and the EXIF thumbnail start null and are made on demand.
  SetDefaults();
}

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaults() {
// The field list expands to one assignment per field, so a field added to the list is reset here
// without further code.
#define IE_DEFAULT_FIELD(Type, Name, Default, Save) Name = Default;
  IE_PARAMS_FIELDS(IE_DEFAULT_FIELD)
#undef IE_DEFAULT_FIELD
  if (Owner) {
    if (TBitmap* b = Owner->GetTBitmap()) {
      Width = b->Width();
      Height = b->Height();
    }
    // The setters, not plain assignments, so that an attached view gets the default resolution
    // too.
    SetDpiX(IEDefaultDpiX);
    SetDpiY(IEDefaultDpiY);
  }
  TIFFOrientation = 1;
  JPEGExifThumbnailOnly = false;
  FreeFilePalette();
  InputICCProfile.reset();
  ExtraICCProfile.reset();
  ConversionICCProfile.reset();
  ImagingAnnotations.reset();
  JPEGMarkers->Clear();
  IPTCList->Clear();
  GIFComments->Clear();
  PNGTextKeys->Clear();
  PNGTextValues->Clear();
  PNMComments->Clear();
  // The marker list is already empty, so ClearEXIF finds no marker to delete here and only resets
  // the EXIF members.
  ClearEXIF();
  SetImageIndex(0);
}

void TIOParamsVals::ClearEXIF() {
#define IE_DEFAULT_FIELD(Type, Name, Default, Save) Name = Default;
  IE_EXIF_FIELDS(IE_DEFAULT_FIELD)
#undef IE_DEFAULT_FIELD
  EXIFThumbnail.reset();
  EXIFMakerNote->Clear();
  for (int32_t i = 0; i < JPEGMarkers->Count(); i++)
    if (JPEGMarkers->MarkerType(i) == 225 && IEIsEXIFBlock(JPEGMarkers->MarkerData(i), JPEGMarkers->MarkerLength(i))) {
      // Deleting shifts the later markers down, so the loop must not go on with the old index.
      // Just the first EXIF block in an APP1 marker (225) is removed.
      JPEGMarkers->DeleteMarker(i);
      break;
    }
}

// Drops what a previous file brought along, such as comments, texts, markers and the input
// profile, before another image takes its place. The extra and conversion profiles, the file
// palette and the resolution are not reset by the statements here.
void TIOParamsVals::ClearImageInfo() {
  IPTCList->Clear();
  ImagingAnnotations.reset();
  JPEGMarkers->Clear();
  ClearEXIF();
  GIFComments->Clear();
  PNGTextKeys->Clear();
  PNGTextValues->Clear();
  TIFFDocumentName.clear();
  TIFFImageDescription.clear();
  TIFFPageName.clear();
  TGAImageID.clear();
  TGAAuthor.clear();
  TGAJobName.clear();
  PNMComments->Clear();
  XMPPacket.clear();
  InputICCProfile.reset();
}

// Copies the contents of owned objects into this object's own ones, so the two share none of those
// handled here. A null source or the object itself changes nothing.
void TIOParamsVals::Assign(TIOParamsVals* Source) {
  if (!Source || Source == this) return;
#define IE_COPY_FIELD(Type, Name, Default, Save) Name = Source->Name;
  IE_PARAMS_FIELDS(IE_COPY_FIELD)
  IE_EXIF_FIELDS(IE_COPY_FIELD)
#undef IE_COPY_FIELD
  Width = Source->Width;
  Height = Source->Height;
  MediaFrameCount = Source->MediaFrameCount;
  MediaFrameDelay = Source->MediaFrameDelay;
  // These follow the field lists because they also set the EXIF resolution and the attached view.
  // A source with DpiX 72 and EXIFXResolution 72.5 gives 72 in both fields here.
  SetDpiX(Source->DpiX);
  SetDpiY(Source->DpiY);
  SetTIFFOrientation(Source->TIFFOrientation);
  SetJPEGExifThumbnailOnly(Source->JPEGExifThumbnailOnly);
  ImageIndex = Source->ImageIndex;
  SetImageIndex(Source->TIFFPageIndex);
  SetImageIndex(Source->GIFFrameIndex);
  SetImageIndex(Source->DCXPageIndex);
  SetImageIndex(Source->ICOImageIndex);
  SetImageIndex(Source->CURImageIndex);
  SetFilePalette(Source->FilePalette.get(), Source->FilePaletteCount);
  JPEGMarkers->Assign(Source->JPEGMarkers.get());
  IPTCList->Assign(Source->IPTCList.get());
  EXIFMakerNote->Assign(Source->EXIFMakerNote.get());
  GIFComments->Assign(Source->GIFComments.get());
  PNGTextKeys->Assign(Source->PNGTextKeys.get());
  PNGTextValues->Assign(Source->PNGTextValues.get());
  PNMComments->Assign(Source->PNMComments.get());
  if (Source->EXIFThumbnail) {
    if (!EXIFThumbnail) EXIFThumbnail = std::make_unique<TIEBitmap>();
    EXIFThumbnail->Assign(Source->EXIFThumbnail.get());
  } else {
    EXIFThumbnail.reset();
  }
  // A missing source profile removes the destination's; otherwise an existing destination object
  // is reused and just its contents change.
  auto copyProfile = [](std::unique_ptr<TIEICC>& Dest, const std::unique_ptr<TIEICC>& Src) {
    if (!Src) {
      Dest.reset();
      return;
    }
    if (!Dest) Dest = std::make_unique<TIEICC>();
    Dest->Assign(Src.get());
  };
  copyProfile(InputICCProfile, Source->InputICCProfile);
  copyProfile(ExtraICCProfile, Source->ExtraICCProfile);
  copyProfile(ConversionICCProfile, Source->ConversionICCProfile);
  if (Source->ImagingAnnotations) GetImagingAnnot()->Assign(Source->ImagingAnnotations.get());
  else ImagingAnnotations.reset();
}

// Assign goes through setters that level related fields: all six index fields end up with the
// source's CURImageIndex, and the EXIF resolutions with whole numbers. The plain assignments after
// it put the separate values back, such as 72.5 in place of 72, and do not notify the view again.
void TIOParamsVals::AssignExactly(TIOParamsVals* Source) {
  if (!Source || Source == this) return;
  Assign(Source);
  EXIFXResolution = Source->EXIFXResolution;
  EXIFYResolution = Source->EXIFYResolution;
  EXIFOrientation = Source->EXIFOrientation;
  ThumbnailOnly = Source->ThumbnailOnly;
  ImageIndex = Source->ImageIndex;
  TIFFPageIndex = Source->TIFFPageIndex;
  DCXPageIndex = Source->DCXPageIndex;
  GIFFrameIndex = Source->GIFFrameIndex;
  ICOImageIndex = Source->ICOImageIndex;
  CURImageIndex = Source->CURImageIndex;
}

void TIOParamsVals::AssignSaveParams(TIOParamsVals* Source) {
  if (!Source || Source == this) return;
#define IE_COPY_SAVE_FIELD(Type, Name, Default, Save) \
  if constexpr (Save) Name = Source->Name;
  IE_PARAMS_FIELDS(IE_COPY_SAVE_FIELD)
#undef IE_COPY_SAVE_FIELD
  SetTIFFOrientation(Source->TIFFOrientation);
}

void TIOParamsVals::SetDpiX(int32_t Value) {
  DpiX = Value;
  EXIFXResolution = Value;
  if (Owner && Owner->AttachedPictor()) Owner->AttachedPictor()->SetDpiX(Value);
}

void TIOParamsVals::SetDpiY(int32_t Value) {
  DpiY = Value;
  EXIFYResolution = Value;
  if (Owner && Owner->AttachedPictor()) Owner->AttachedPictor()->SetDpiY(Value);
}

void TIOParamsVals::SetEXIFXResolution(double Value) {
  // SetDpiX also writes EXIFXResolution, so the exact value must be stored after it: 72.5 leaves
  // DpiX at 72 and EXIFXResolution at 72.5.
  SetDpiX(Trunc(Value));
  EXIFXResolution = Value;
}

void TIOParamsVals::SetEXIFYResolution(double Value) {
  SetDpiY(Trunc(Value));
  EXIFYResolution = Value;
}

void TIOParamsVals::SetImageIndex(int32_t Value) {
  ImageIndex = Value;
  TIFFPageIndex = Value;
  DCXPageIndex = Value;
  GIFFrameIndex = Value;
  ICOImageIndex = Value;
  CURImageIndex = Value;
}

void TIOParamsVals::SetImageCount(int32_t Value) {
  ImageCount = Value;
  TIFFPageCount = Value;
  AVIFrameCount = Value;
  GIFFrameCount = Value;
  MediaFrameCount = Value;
}

void TIOParamsVals::SetThumbnailOnly(bool Value) {
  ThumbnailOnly = Value;
  JPEGExifThumbnailOnly = Value;
}

void TIOParamsVals::SetTIFFOrientation(int32_t Value) {
  TIFFOrientation = Value;
  EXIFOrientation = Value;
}

TIEImagingAnnot* TIOParamsVals::GetImagingAnnot() {
  if (!ImagingAnnotations) ImagingAnnotations = std::make_unique<TIEImagingAnnot>(this);
  return ImagingAnnotations.get();
}

TIEICC* TIOParamsVals::GetInputICCProfile() {
  if (!InputICCProfile) InputICCProfile = std::make_unique<TIEICC>();
  return InputICCProfile.get();
}

// Unlike GetInputICCProfile this creates nothing. It returns null unless the profile is valid, not
// yet applied and has raw data; the pointer still belongs to this object.
const TIEICC* TIOParamsVals::StoredInputICCProfile() const {
  const TIEICC* icc = InputICCProfile.get();
  return icc && icc->IsValid() && !icc->Applied() && icc->RawLength() > 0 ? icc : nullptr;
}

TIEICC* TIOParamsVals::GetExtraICCProfile() {
  if (!ExtraICCProfile) ExtraICCProfile = std::make_unique<TIEICC>();
  return ExtraICCProfile.get();
}

TIEICC* TIOParamsVals::GetConversionICCProfile() {
  if (!ConversionICCProfile) {
    ConversionICCProfile = std::make_unique<TIEICC>();
    // A conversion profile starts as sRGB, whereas the input and extra profiles start without any
    // loaded data.
    ConversionICCProfile->LoadSRGB();
  }
  return ConversionICCProfile.get();
}

void TIOParamsVals::SetFilePalette(const TIEColorTripleRec* Palette, int32_t Count) {
  if (!Palette || Count <= 0) {
    FreeFilePalette();
    return;
  }
  // The copy is complete before the old palette is released, so Palette may point into the current
  // one, and a failed allocation leaves that one in place.
  auto p = std::make_unique<TIEColorTripleRec[]>(size_t(Count));
  std::copy(Palette, Palette + Count, p.get());
  FilePalette = std::move(p);
  FilePaletteCount = Count;
}

void TIOParamsVals::FreeFilePalette() {
  FilePalette.reset();
  FilePaletteCount = 0;
}
