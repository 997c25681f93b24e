#include "app/LayerFrame.h"

#include "app/FormKit.h"
#include "app/FrameKit.h"
#include "app/MainUnit.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace layerframe {

namespace {
}  // namespace

TLayerKeeper::~TLayerKeeper() {
  // Lent pixels went back at the closing; at the program's end the main
  // form may be gone before this dialog.
  ForgetLaid();
  // A layer never left the document for good: at the program's end those
  // still kept belong to nobody else.
  for (TCustomLayer* l : FKept) l->Free();
}

void TLayerKeeper::Prepare() {
  if (FLent) EndLend();
  // Layers a build outside a showing took out have no showing to go back to.
  for (TCustomLayer* l : FKept) l->Free();
  FKept.clear();
  FSelected = nullptr;
  FTaken = false;
  ForgetLaid();
  FSaved.reset();
  FSavedHeld = false;
  FShowing = true;
}

bool TLayerKeeper::KeepBackground(TBitmap32& Replacement) {
  if (!FShowing || FSavedHeld) return false;
  if (!FSaved) FSaved = std::make_unique<TBitmap32>();
  // One exchange: the background never shows an empty picture between.
  ExchangePictures(*MainForm->ImgView->Bitmap(), Replacement);
  TakePicture(*FSaved, Replacement);
  FSavedHeld = true;
  return true;
}

TBitmap32* TLayerKeeper::SavedBackground() const {
  if (FSavedHeld) return FSaved.get();
  return FShowing ? MainForm->ImgView->Bitmap() : nullptr;
}

TFrameLayer NewFrameLayer() { return TFrameLayer(new TBitmapLayer(nullptr)); }

TBitmapLayer* TLayerKeeper::Lay(std::unique_ptr<TBitmap32> Bordered, TFrameLayer Frame) {
  return LayFrame(std::move(Bordered), std::move(Frame), false);
}

TBitmapLayer* TLayerKeeper::LayOverUnframed(TFrameLayer Frame) { return LayFrame(nullptr, std::move(Frame), true); }

void TLayerKeeper::SwapUnframed() {
  MainForm->UnframedPicture->SwapPixels(*MainForm->ImgView->Bitmap());
  FLent = !FLent;
}

void TLayerKeeper::EndLend() {
  SwapUnframed();
  MainForm->ImgView->Bitmap()->Assign(MainForm->UnframedPicture.get());
}

const TBitmap32* TLayerKeeper::Unframed() const {
  return FLent ? MainForm->ImgView->Bitmap() : MainForm->UnframedPicture.get();
}

std::unique_ptr<TBitmap32> TLayerKeeper::Bordered(int32_t Dal) {
  // Lent pixels come back for the drawing (no one sees the background in
  // between) and go out again.
  if (!FLent) return AddBorder(MainForm->UnframedPicture.get(), Dal);
  SwapUnframed();
  std::unique_ptr<TBitmap32> b;
  try {
    b = AddBorder(MainForm->UnframedPicture.get(), Dal);
  } catch (...) {
    SwapUnframed();
    throw;
  }
  SwapUnframed();
  return b;
}

TBitmapLayer* TLayerKeeper::LayFrame(std::unique_ptr<TBitmap32> Bordered, TFrameLayer Frame, bool Lend) {
  TMainForm* f = MainForm;
  TLayerCollection* layers = f->ImgView->Layers();
  if (!FTaken) {
    FSelected = f->SelectedLayer;
    f->SelectLayer(nullptr);
    f->RubberBandLayer = nullptr;
    FKept.clear();
    for (int32_t i = 0; i < layers->Count(); ++i) FKept.push_back(layers->Items(i));
    for (TCustomLayer* l : FKept) l->SetLayerCollection(nullptr);
    FTaken = true;
  } else {
    f->SelectLayer(nullptr);
    f->RubberBandLayer = nullptr;
    layers->Clear();
  }
  // The photo inside its margin is taken over whole. The unframed picture
  // is lent while the dialog shows (once lent, the background holds it
  // already), or else copied straight into a background of its size, which
  // keeps its pixel block.
  TBitmap32* bg = f->ImgView->Bitmap();
  const bool lend = Lend && !Bordered && FShowing;
  if (FLent && !lend) SwapUnframed();
  // The background as shown is moved aside by the first frame laid (lent
  // pixels were lent after that).
  const bool keep = FShowing && !FSavedHeld;
  if (Bordered) {
    if (!KeepBackground(*Bordered)) bg->TakeOver(Bordered.get());
  } else if (lend && !FLent) {
    SwapUnframed();
    if (keep) {
      // The unframed picture now holds the background's pixels: they go
      // aside with the background's draw settings.
      if (!FSaved) FSaved = std::make_unique<TBitmap32>();
      FSaved->SwapPixels(*f->UnframedPicture);
      CopyDrawSettings(*FSaved, *bg);
      FSavedHeld = true;
    }
  } else if (!lend) {
    if (keep) {
      TBitmap32 copy;
      copy.Assign(f->UnframedPicture.get());
      KeepBackground(copy);
    } else {
      bg->Assign(f->UnframedPicture.get());
    }
  }
  TBitmapLayer* layer = Frame.release();
  TBitmap32* p = layer->Bitmap();
  p->SetDrawMode(dmBlend);
  p->SetStretchFilter(sfLinear);
  layer->SetLocation(TFloatRectRec{0, 0, float(bg->Width()), float(bg->Height())});
  layer->SetScaled(true);
  layer->SetLayerCollection(layers);
  ForgetLaid();
  FLaid = layer;
  layer->OnDestroy = [this](TObject*) {
    FLaid = nullptr;
    FBuilt.Clear();
  };
  f->SelectLayer(layer);
  f->ImgView->Invalidate();
  return layer;
}

TBitmapLayer* TLayerKeeper::Lay(std::unique_ptr<TBitmap32> Bordered, std::unique_ptr<TBitmap32> Picture) {
  TFrameLayer frame = NewFrameLayer();
  frame->Bitmap()->Assign(Picture.get());
  return Lay(std::move(Bordered), std::move(frame));
}

void TLayerKeeper::ForgetLaid() {
  FBuilt.Clear();
  if (FLaid) FLaid->OnDestroy = nullptr;
  FLaid = nullptr;
}

TBitmap32* TLayerKeeper::LaidPicture() const { return FLaid ? FLaid->Bitmap() : nullptr; }

void TLayerKeeper::Commit() {
  // The frame is the document's own layer from now on, and the unframed
  // picture has its pixels back. The background as shown is not needed
  // any more: its pixel block, when of the size, takes the background's
  // copy of the unframed picture instead of a fresh block.
  if (FLent) {
    TBitmap32* bg = MainForm->ImgView->Bitmap();
    if (FSavedHeld && FSaved->Width() == bg->Width() && FSaved->Height() == bg->Height()) {
      // The saved block passes through the unframed picture into the
      // background, which so never changes its size on the way.
      MainForm->UnframedPicture->SwapPixels(*FSaved);
      SwapUnframed();
      FSaved.reset();
      FSavedHeld = false;
    } else {
      SwapUnframed();
    }
    bg->Assign(MainForm->UnframedPicture.get());
  }
  ForgetLaid();
  for (TCustomLayer* l : FKept) l->Free();
  FKept.clear();
  FSelected = nullptr;
  FTaken = false;
  MainForm->FramingMarker.clear();
}

void TLayerKeeper::PutBack() {
  TMainForm* f = MainForm;
  f->SelectLayer(nullptr);
  f->RubberBandLayer = nullptr;
  TLayerCollection* layers = f->ImgView->Layers();
  layers->Clear();
  ForgetLaid();
  for (TCustomLayer* l : FKept) l->SetLayerCollection(layers);
  f->SelectLayer(FSelected);
  FKept.clear();
  FSelected = nullptr;
  FTaken = false;
}

void TLayerKeeper::Restore() {
  // Without a frame laid the document is as it was: a Cancel then leaves
  // it clean.
  if (!FTaken) return;
  if (FLent && FSavedHeld) {
    // The saved block passes through the unframed picture into the
    // background, which so changes its size once at most (each change of
    // size costs the view a new layout).
    MainForm->UnframedPicture->SwapPixels(*FSaved);
    SwapUnframed();
    CopyDrawSettings(*MainForm->ImgView->Bitmap(), *FSaved);
    FSavedHeld = false;
  } else {
    if (FLent) SwapUnframed();
    if (FSavedHeld) {
      TakePicture(*MainForm->ImgView->Bitmap(), *FSaved);
      FSavedHeld = false;
    }
  }
  PutBack();
  MainForm->ImgView->Invalidate();
}

void TLayerKeeper::Release() {
  if (FLent) EndLend();
  if (FTaken) PutBack();
  FSaved.reset();
  FSavedHeld = false;
  FShowing = false;
}

std::unique_ptr<TBitmap32> AddBorder(TBitmap32* Photo, int32_t Dal) {
  const int32_t w = Photo->Width(), h = Photo->Height();
  const int32_t m = Round(double(Dal * w) / 100);
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w + 2 * m, h + 2 * m);
  b->ClearWith(0xFFFFFFFFu);
  Photo->DrawToAt(b.get(), m, m);
  return b;
}

std::unique_ptr<TBitmap32> FrameBase(int32_t Dal) {
  TBitmap32* unframed = MainForm->UnframedPicture.get();
  if (Dal != 0) return AddBorder(unframed, Dal);
  auto b = std::make_unique<TBitmap32>();
  b->Assign(unframed);
  return b;
}

bool TurnsFor(double A, double B) { return (A >= 1 && B <= 1) || (A <= 1 && B >= 1); }

TColor32 CentrePixel(TBitmap32* Picture) {
  return Picture->GetPixel(Round(double(Picture->Width()) / 2), Round(double(Picture->Height()) / 2));
}

TTHumbview* MakeToolView(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, int32_t W, int32_t H,
                         const char* Name, TScrollMode Scroll, bool MinMemory) {
  auto* v = Place<TTHumbview>(Form, Parent, X, Y, W, H, Name);
  v->SetColor(clWhite);
  v->SetMaxWidth(200);
  v->SetMaxHeight(200);
  v->AutoScrolling = true;
  v->AutoHandleKeyb = true;
  framekit::SetToolViewSettings(v, 60, Scroll, MinMemory);
  return v;
}

void PlaceMargin(TForm* Form, int32_t X, int32_t Y, int32_t LabelWidth, const char* Caption, int32_t Max,
                 int32_t Position, TLabel*& Label, TEdit*& Edit, TUpDown*& UpDown) {
  Label = Place<TLabel>(Form, Form, X, Y + 4, LabelWidth, 13, "Label1");
  Label->SetCaption(Caption);
  Edit = Place<TEdit>(Form, Form, X + LabelWidth + 8, Y, 41, 21, "Edit2");
  UpDown = Place<TUpDown>(Form, Form, X + LabelWidth + 49, Y, 16, 21, "Dal");
  UpDown->SetMin(0);
  UpDown->SetMax(Max);
  UpDown->SetAssociate(Edit);
  UpDown->SetPosition(Position);
  Edit->SetText(IntToStr(Position));
  Edit->SetTabOrder(0);
  framekit::FollowTypedText(UpDown, Edit);
}

}  // namespace layerframe
