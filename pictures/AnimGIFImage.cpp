// AnimGIF::TGIFImage: the picture class around the header and the frame
// list: loading, saving, assignment, palette, the rendered bitmap, drawing,
// the clipboard and the unit's start-up.
#include <algorithm>
#include <cstring>

#include "components/ThumbNail.h"
#include "pictures/AnimGIF.h"
#include "pictures/AnimGIFColor.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/GifLimits.h"
#include "platform/winapi/WinBase.h"
#include "platform/winapi/WinGdi.h"

namespace AnimGIF {

// Holds a GIF picture as a header and a list of frames and offers it as a graphic that can be
// loaded, saved, copied and drawn. Drawing goes straight to the first frame for a still picture;
// an animated one gets a painter that plays either on the target canvas or into a cached bitmap.
// That bitmap and the global palette are derived state: changes to size, options or frames drop
// the bitmap, which is made again on demand. A painter may be using the bitmap, so it has to be
// stopped before the bitmap goes.
TClipboardFormat GIFClipboardFormat = 0;
// The screen of this system has 32 bits per pixel.
bool GIFDitherLowColorDisplay = false;
// Read by WriteData alone; a direct call of SaveToStream writes the frames as they are.
bool GIFOptimizeOnStream = false;

// Builds 256 entries with equal red, green and blue, so index 128 shows as (128, 128, 128). The
// caller owns the handle.
HPALETTE MakeGray256Palette() {
  std::vector<PALETTEENTRY> entries;
  for (int i = 0; i < 256; ++i) entries.push_back({uint8_t(i), uint8_t(i), uint8_t(i), PC_NOCOLLAPSE});
  return NewLogPalette(entries);
}

TGIFImage::TGIFImage()
    : FHeader(std::make_unique<TGIFHeader>(this)), FImages(std::make_unique<TGIFImageList>(this)) {
  DrawBackgroundColor = clNone;
  // Needs the header and the frame list, which the initialisers above have created by now.
  EmptyImage();
}

TGIFImage::~TGIFImage() {
  StopAllPainters();
  // Painters still listed are running a step of their own right now: they
  // end without the picture.
  TList* list = FPainters->LockList();
  // The list is locked while the back pointers are cleared, so that no painter can join or leave
  // it halfway through.
  for (int32_t i = 0; i < list->Count(); ++i) static_cast<TGIFPainter*>(list->Items(i))->FImage = nullptr;
  list->Clear();
  FPainters->UnlockList();
  FDrawPainter = nullptr;
  EmptyImage();
  FImages.reset();
  if (FGlobalPalette) DeleteObject(FGlobalPalette);
  FGlobalPalette = HPALETTE{};
}

void TGIFImage::Warning(TObject* Sender, int Severity, const std::string& Message) {
  if (OnGIFWarning) OnGIFWarning(Sender, Severity, Message);
}

bool TGIFImage::Incomplete() const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SubImage(i)->Incomplete()) return true;
  return false;
}

void TGIFImage::DoProgress(TObject* Sender, TProgressStage Stage, uint8_t Percent, bool Redraw,
                           const std::string& Msg) {
  Progress(Sender, Stage, Percent, Redraw, TRect{0, 0, 0, 0}, Msg);
}

void TGIFImage::EmptyImage() {
  StopAllPainters();
  // The bitmap goes before SetPalette is called below. With no bitmap left, SetPalette just frees
  // the old handle and does not fire Changed.
  FRenderedBitmap.reset();
  FImages->Clear();
  FHeader->ColorMap()->Clear();
  FHeader->Width = 0;
  FHeader->Height = 0;
  FHeader->Prepare();
  SetPalette(HPALETTE{});
}

// The width cannot cut into a frame: one at Left 10 with a width of 50 needs at least 60. The
// check comes before anything is changed, so a refused value leaves the picture as it was.
void TGIFImage::SetWidth(int32_t Value) {
  for (int32_t i = 0; i < Count(); ++i)
    if (SubImage(i)->Left() + SubImage(i)->Width() > Value) RaiseGIFError("Image width too small for contained frames");
  if (Value == Width()) return;
  FHeader->Width = uint16_t(Value);
  FreeRenderedBitmap();
  Changed(this);
}

void TGIFImage::SetHeight(int32_t Value) {
  for (int32_t i = 0; i < Count(); ++i)
    if (SubImage(i)->Top() + SubImage(i)->Height() > Value)
      RaiseGIFError("Image height too small for contained frames");
  if (Value == Height()) return;
  FHeader->Height = uint16_t(Value);
  FreeRenderedBitmap();
  Changed(this);
}

// With gdoDitherLowColor set, dithering also depends on the display flag; without it gdoDither
// alone decides.
bool TGIFImage::ShouldDither() const {
  return (FDrawOptions & GIFDrawBit(gdoDither)) &&
         (!(FDrawOptions & GIFDrawBit(gdoDitherLowColor)) || GIFDitherLowColorDisplay);
}

// Takes the first source that has a palette: the rendered bitmap, the cached handle, the colour
// cube when dithering, the header's map, grey levels, and last the first frame. The picture keeps
// ownership of what it returns. An empty picture without a global map or dithering gives a null
// handle.
HPALETTE TGIFImage::Palette() {
  // Catches a call that comes back here while a palette is still being worked out, which could
  // otherwise recurse without end. The guard object resets the flag on every way out, exceptions
  // included.
  if (FPaletteGuard) RaiseGIFError("No global or local color table defined");
  FPaletteGuard = true;
  struct Guard {
    bool& f;
    ~Guard() { f = false; }
  } guard{FPaletteGuard};
  if (FRenderedBitmap && FRenderedBitmap->Palette()) return FRenderedBitmap->Palette();
  if (FGlobalPalette) return FGlobalPalette;
  if (ShouldDither()) {
    FGlobalPalette = MakeCube216Palette();
    return FGlobalPalette;
  }
  if (FHeader->ColorMap()->Count() > 0) {
    FGlobalPalette = FHeader->ColorMap()->ExportPalette();
    return FGlobalPalette;
  }
  if (Count() == 0) return HPALETTE{};
  // Without any colour map the picture shows grey levels.
  if (SubImage(0)->ColorMap()->Count() == 0) {
    FGlobalPalette = MakeGray256Palette();
    return FGlobalPalette;
  }
  // Not stored in FGlobalPalette, since SetPalette would then delete a handle that belongs to the
  // frame.
  return SubImage(0)->SubImagePalette();
}

// Takes over the handle and deletes the previous one, so the caller must not free Value
// afterwards. A rendered bitmap with a different palette is dropped.
void TGIFImage::SetPalette(HPALETTE Value) {
  if (Value == FGlobalPalette) return;
  if (FGlobalPalette) DeleteObject(FGlobalPalette);
  FGlobalPalette = Value;
  if (FRenderedBitmap && FRenderedBitmap->Palette() != Value) {
    FreeRenderedBitmap();
    FPaletteModified = true;
    Changed(this);
  }
}

void TGIFImage::SetDrawOptions(TGIFDrawOptions Value) {
  if (Value == FDrawOptions) return;
  // The painter was started with the old options and is stopped before they change.
  if (FDrawPainter) FDrawPainter->StopPainting();
  FDrawOptions = Value;
  ResetRendering();
  Changed(this);
}

// Drops what was derived from the frames: the bitmaps and palettes of the picture and of each
// frame.
void TGIFImage::ResetRendering() {
  FreeRenderedBitmap();
  SetPalette(HPALETTE{});
  for (int32_t i = 0; i < Count(); ++i) {
    SubImage(i)->SetSubImageBitmap(nullptr);
    SubImage(i)->SetSubImagePalette(HPALETTE{});
  }
  // With a single frame and no global map, the frame's local map moves up into the header. Palette
  // then finds it there.
  if (FHeader->ColorMap()->Count() == 0 && Count() == 1) {
    FHeader->ColorMap()->Assign(SubImage(0)->ColorMap());
    SubImage(0)->ColorMap()->Clear();
  }
}

// A frame is put into the list itself, not as a copy, and belongs to the list from then on;
// another graphic is first converted into a new frame. Other sources raise an error. Returns the
// index in the list.
int32_t TGIFImage::AddSubImage(TPersistent* Source) {
  int32_t index;
  if (auto* frame = dynamic_cast<TGIFSubImage*>(Source)) {
    index = FImages->Add(frame);
  } else if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    auto frame2 = std::make_unique<TGIFSubImage>(this);
    frame2->Assign(g);
    index = FImages->Add(frame2.release());
  } else {
    RaiseGIFError("Object type not supported for operation");
  }
  FreeRenderedBitmap();
  Changed(this);
  return index;
}

// Takes the highest version that the header or a frame asks for. It relies on the enum values
// rising with the version, and stops at fv89a because no frame can raise it further.
TGIFFormatVersion TGIFImage::RequiredVersion() const {
  if (Count() == 0) return fvUnknown;
  // The header's own needs (sort flag, aspect ratio) count as well.
  TGIFFormatVersion v = FHeader->Version();
  for (int32_t i = 0; i < Count(); ++i) {
    v = std::max(v, SubImage(i)->Version());
    if (v == fv89a) break;
  }
  return v;
}

int32_t TGIFImage::MaxBitsPerPixel() const {
  int32_t bits = FHeader->BitsPerPixel();
  for (int32_t i = 0; i < Count(); ++i) bits = std::max(bits, SubImage(i)->BitsPerPixel());
  return bits;
}

int32_t TGIFImage::MaxColorResolution() const {
  int32_t r = FHeader->ColorResolution();
  for (int32_t i = 0; i < Count(); ++i) r = std::max(r, SubImage(i)->LocalColorResolution());
  return r;
}

TColor TGIFImage::ScreenBackgroundColor() { return FHeader->ColorMap()->Colors(FHeader->BackgroundColorIndex); }

void TGIFImage::CheckScreenSize() const {
  // Widened to 64 bits before multiplying: a screen of 65535 x 65535 has 4294836225 pixels, more
  // than an int32_t can hold.
  const int64_t pixels = int64_t(Width()) * Height();
  // The rendered bitmap has 32 bits a pixel.
  if (pixels > GIFMaxPixels || pixels * 4 > PictureMemoryLimit()) RaiseGIFError("Invalid image dimensions");
}

// Shrinks a screen size that the length of the file does not bear out. The canvas grows frame by
// frame, and for each frame the larger of its actual and its described size counts.
void TGIFImage::BoundScreen(int64_t FileBytes) {
  const int32_t w = Width(), h = Height();
  // A picture without frames is measured as one empty frame: its screen
  // alone must be believed.
  TIEGIFCanvas canvas = IEGIFGrowCanvas(TIEGIFCanvas(), w, h, 0, 0, 0, 0, FileBytes);
  for (int32_t i = 0; i < Count(); ++i) {
    const TGIFSubImage* f = SubImage(i);
    canvas = IEGIFGrowCanvas(canvas, w, h, f->Left(), f->Top(), std::max(f->Width(), f->DescribedWidth()),
                             std::max(f->Height(), f->DescribedHeight()), FileBytes);
  }
  // The minimum means that the screen can shrink here but not grow.
  FHeader->Width = uint16_t(std::min(canvas.Width, w));
  FHeader->Height = uint16_t(std::min(canvas.Height, h));
}

void TGIFImage::NewRenderedBitmap() {
  CheckScreenSize();
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf32bit);
  bmp->SetSize(Width(), Height());
  // Set after format and size, so that preparing the bitmap does not fire Changed; later changes
  // to it do.
  bmp->OnChange = [this](TObject*) { Changed(this); };
  FRenderedBitmap = std::move(bmp);
}

void TGIFImage::FreeRenderedBitmap() {
  if (FDrawPainter) FDrawPainter->StopPainting();
  FRenderedBitmap.reset();
}

// Gives the first frame on a full-size screen, or null for an empty picture. The bitmap is cached
// and stays the property of the picture, so the pointer is good just until the next change that
// frees it.
TBitmap* TGIFImage::RenderedBitmap() {
  if (Empty()) return nullptr;
  if (FRenderedBitmap) return FRenderedBitmap.get();
  CheckScreenSize();
  TGIFSubImage* first = SubImage(0);
  // A first frame as large as the screen has its bitmap copied, which saves drawing it.
  if (first->Width() == Width() && first->Height() == Height() && first->SubImageBitmap()) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->Assign(first->SubImageBitmap());
    bmp->OnChange = [this](TObject*) { Changed(this); };
    FRenderedBitmap = std::move(bmp);
  } else {
    NewRenderedBitmap();
    // The handler is set aside during the drawing, as building the cache is no change of the
    // picture and could set off another repaint.
    TNotifyEvent keep = std::move(FRenderedBitmap->OnChange);
    FRenderedBitmap->OnChange = nullptr;
    first->DrawSubImage(FRenderedBitmap->Canvas(), TRect{0, 0, Width(), Height()}, false, false);
    FRenderedBitmap->OnChange = std::move(keep);
  }
  return FRenderedBitmap.get();
}

void TGIFImage::DrawRendered(TCanvas* ACanvas, const TRect& Rect) {
  TBitmap* bmp = FRenderedBitmap.get();
  if (!bmp) return;
  if (FDrawOptions & GIFDrawBit(gdoTile)) {
    // The size is the step of both loops, so a zero would keep them running for ever.
    if (Width() <= 0 || Height() <= 0) return;
    // The last tile may reach past the edge: 250 pixels with a width of 100 give tiles at 0, 100
    // and 200, the last one ending at 300.
    for (int32_t x = Rect.Left; x < Rect.Right; x += Width())
      for (int32_t y = Rect.Top; y < Rect.Bottom; y += Height())
        ACanvas->StretchDraw(TRect{x, y, x + Width(), y + Height()}, bmp);
  } else {
    ACanvas->StretchDraw(Rect, bmp);
  }
}

void TGIFImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  // Waiting for the first frame below runs messages, which can ask for this picture to be drawn
  // again. Such a nested call returns at once.
  if (FDrawing || Empty()) return;
  FDrawing = true;
  struct Guard {
    bool& f;
    ~Guard() { f = false; }
  } guard{FDrawing};
  if (Count() == 1 || !(FDrawOptions & GIFDrawBit(gdoAnimate))) {
    SubImage(0)->DrawSubImage(ACanvas, Rect, (FDrawOptions & GIFDrawBit(gdoTransparent)) != 0,
                              (FDrawOptions & GIFDrawBit(gdoTile)) != 0);
    return;
  }
  const bool direct = (FDrawOptions & GIFDrawBit(gdoDirectDraw)) != 0;
  // The usual way while an animation runs: the painter has changed the bitmap, Changed asks for a
  // repaint, and the repaint just copies the current state.
  if (FRenderedBitmap && !direct) {
    DrawRendered(ACanvas, Rect);
    return;
  }
  {
    // The lock covers the look at FDrawPainter as well as stopping and replacing it. It is
    // released at the end of the block, before the wait for the first frame.
    FPainters->LockList();
    struct Unlock {
      TThreadList* l;
      ~Unlock() { l->UnlockList(); }
    } unlock{FPainters.get()};
    // A painter already playing on the same canvas and rectangle goes on undisturbed; restarting
    // it would begin the animation anew on each repaint.
    if (FDrawPainter && FDrawPainter->Canvas() == ACanvas && FDrawPainter->Rect() == Rect) return;
    StopDrawPainter();
    TCanvas* target = ACanvas;
    TRect targetRect = Rect;
    if (!direct) {
      // The painter plays into the rendered bitmap, which starts as what
      // the canvas shows under the rectangle; each frame painted there
      // fires Changed through the bitmap.
      NewRenderedBitmap();
      TNotifyEvent keep = std::move(FRenderedBitmap->OnChange);
      FRenderedBitmap->OnChange = nullptr;
      FRenderedBitmap->Canvas()->CopyRect(TRect{0, 0, Width(), Height()}, ACanvas, Rect);
      FRenderedBitmap->OnChange = std::move(keep);
      target = FRenderedBitmap->Canvas();
      targetRect = TRect{0, 0, Width(), Height()};
    }
    if (TGIFPainter* p = CreatePainter(&FDrawPainter, target, FDrawOptions, targetRect)) p->StartPainting();
  }
  if (direct) return;
  // Wait for the first frame, running the painter's synchronised steps.
  int quitCode = 0;
  // FDrawPainter is read anew on each pass, because it can be cleared while messages are run.
  while (FDrawPainter && !FDrawPainter->Started() && !FDrawPainter->Terminated()) {
    if (!PumpForPainters(true, quitCode)) {
      // The pump has taken the quit message out of the queue, so it is posted again for the outer
      // message loop to end on.
      PostQuitMessage(quitCode);
      return;
    }
  }
  DrawRendered(ACanvas, Rect);
}

// Replaces the picture by the one at the current position. Header, frames and trailer are read in
// file order. On failure the stream returns to where it started and the exception goes on, but the
// old picture is gone.
void TGIFImage::LoadFromStream(TStream* Stream) {
  DoProgress(this, psStarting, 0, false, "Loading...");
  bool ok = false;
  EmptyImage();
  const int64_t start = Stream->Position();
  // Counted from the current position, as the picture may lie in the middle of a larger stream.
  const int64_t bytes = Stream->Size() - start;
  try {
    FHeader->LoadFromStream(Stream);
    FImages->LoadFromStream(Stream);
    TGIFTrailer trailer(this);
    trailer.LoadFromStream(Stream);
    BoundScreen(bytes);
    ok = true;
  } catch (...) {
    // The frames read so far stay, on a screen the file backs.
    BoundScreen(bytes);
    Stream->SetPosition(start);
    DoProgress(this, psEnding, 0, false, "Loading...");
    throw;
  }
  DoProgress(this, psEnding, ok ? 100 : 0, false, "Loading...");
  Changed(this);
}

void TGIFImage::SaveToStream(TStream* Stream) {
  DoProgress(this, psStarting, 0, false, "Saving...");
  try {
    FHeader->SaveToStream(Stream);
    FImages->SaveToStream(Stream);
    TGIFTrailer trailer(this);
    trailer.SaveToStream(Stream);
  } catch (...) {
    DoProgress(this, psEnding, 0, false, "Saving...");
    throw;
  }
  DoProgress(this, psEnding, 100, false, "Saving...");
}

void TGIFImage::WriteData(TStream* Stream) {
  // Works on this picture itself and not on a copy, so its frames may differ after writing.
  if (GIFOptimizeOnStream) OptimizeFrames(gooCrop | gooMerge | gooCleanup | gooColorMaps | gooReduceColors, 0, 0, 8);
  SaveToStream(Stream);
}

// Another GIF is copied frame by frame, a null source empties the picture, and anything else is
// tried as the source of a single frame. Assigning a picture to itself must return early, since
// EmptyImage would destroy the source.
void TGIFImage::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    EmptyImage();
    return;
  }
  if (auto* src = dynamic_cast<TGIFImage*>(Source)) {
    EmptyImage();
    // The source's handlers are borrowed so that progress and warnings of the copy reach them.
    // Both are null afterwards, also after an exception, so handlers wanted on this picture have
    // to be set after Assign.
    OnProgress = src->OnProgress;
    OnGIFWarning = src->OnGIFWarning;
    struct Drop {
      TGIFImage* g;
      ~Drop() {
        g->OnProgress = nullptr;
        g->OnGIFWarning = nullptr;
      }
    } drop{this};
    DoProgress(this, psStarting, 0, false, "Copying...");
    try {
      FHeader->Assign(src->FHeader.get());
      DrawBackgroundColor = src->DrawBackgroundColor;
      FDrawOptions = src->FDrawOptions;
      ColorReduction = src->ColorReduction;
      DitherMode = src->DitherMode;
      for (int32_t i = 0; i < src->Count(); ++i) {
        auto frame = std::make_unique<TGIFSubImage>(this);
        frame->Assign(src->SubImage(i));
        AddSubImage(frame.release());
        // Three frames report 33, 66 and 100 per cent.
        DoProgress(this, psRunning, uint8_t(int64_t(i + 1) * 100 / src->Count()), false, "Copying...");
      }
    } catch (...) {
      DoProgress(this, psEnding, 0, false, "Copying...");
      throw;
    }
    DoProgress(this, psEnding, 100, false, "Copying...");
    return;
  }
  EmptyImage();
  auto frame = std::make_unique<TGIFSubImage>(this);
  try {
    frame->Assign(Source);
  } catch (const EConvertError&) {
    frame.reset();
    // The frame could not convert the source, so the general conversion of TGraphic gets its turn.
    // The picture has been emptied by then.
    TGraphic::Assign(Source);
    return;
  }
  AddSubImage(frame.release());
}

void TGIFImage::AssignTo(TPersistent* Dest) {
  if (auto* bmp = dynamic_cast<TBitmap*>(Dest)) {
    bmp->Assign(RenderedBitmap());
    return;
  }
  TGraphic::AssignTo(Dest);
}

// Delivers two forms: the rendered bitmap goes back through the parameters, while the GIF data is
// put on the clipboard right here. The clipboard must therefore be open during the call.
void TGIFImage::SaveToClipboardFormat(TClipboardFormat& AFormat, std::vector<uint8_t>& AData, HPALETTE& APalette) {
  if (Empty()) return;
  RenderedBitmap()->SaveToClipboardFormat(AFormat, AData, APalette);
  TMemoryStream m;
  SaveToStream(&m);
  HGLOBAL block = GlobalFromBytes(m.Memory(), size_t(m.Size()));
  if (!block) throw EOutOfMemory("Out of memory");
  if (!SetClipboardData(GIFClipboardFormat, block)) {
    // After a successful SetClipboardData the system owns the block; it is freed here just because
    // the call failed.
    GlobalFree(block);
    RaiseGIFError("Failed to store GIF on clipboard");
  }
}

void TGIFImage::LoadFromClipboardFormat(TClipboardFormat AFormat, std::vector<uint8_t>& AData, HPALETTE APalette) {
  std::vector<uint8_t> data = AData;
  if (data.empty())
    if (HANDLE h = GetClipboardData(AFormat)) data = GlobalBytes(static_cast<HGLOBAL>(h));
  // The format is 0 until AnimGIFStartup has run, and a request for format 0 must not pass as a
  // GIF.
  if (AFormat == GIFClipboardFormat && GIFClipboardFormat != 0) {
    TMemoryStream m;
    if (!data.empty()) m.WriteBuffer(data.data(), int64_t(data.size()));
    m.SetPosition(0);
    LoadFromStream(&m);
    return;
  }
  if (AFormat == CF_BITMAP || AFormat == CF_DIB) {
    TBitmap bmp;
    bmp.LoadFromClipboardFormat(AFormat, data, APalette);
    Assign(&bmp);
    return;
  }
  RaiseGIFError("Unsupported clipboard format");
}

namespace animgif_image_cpp {

// An animated picture drawn shows its first frame, still.
void ShowStill(TGraphic* Graphic) {
  // Clears the animate bit and keeps the other options. Graphics of other classes are left alone,
  // so the hooks can pass in whatever they hold.
  if (auto* gif = dynamic_cast<TGIFImage*>(Graphic))
    gif->SetDrawOptions(TGIFDrawOptions(gif->DrawOptions() & ~GIFDrawBit(gdoAnimate)));
}

}  // namespace animgif_image_cpp

void AnimGIFStartup() {
  // Comes first, as the registration with TPicture below needs the number. The system returns the
  // same number to every program that registers this name.
  GIFClipboardFormat = TClipboardFormat(RegisterClipboardFormat("GIF Image"));
  TPicture::RegisterFileFormat("GIF", "GIF Image", GraphicClassOf<TGIFImage>());
  TPicture::RegisterClipboardFormat(GIFClipboardFormat, GraphicClassOf<TGIFImage>());
  // Thumbnail tiles and the bitmap engine's file loader take animated
  // pictures still.
  ThumbnailStillPicture = animgif_image_cpp::ShowStill;
  IEGIFShowStill = animgif_image_cpp::ShowStill;
}

}  // namespace AnimGIF
