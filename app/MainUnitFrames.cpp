// The Frames menu: the tools that paint their frame into the background
// (Simple Borders, Relief Borders, Artistic Frames), the tools that lay one
// frame layer over the photo (Simple Frames, Masks, Vector Frames), the
// Frame Browser and its timer, Undo Framing, and the simple-border builder.
#include <algorithm>

#include "app/FrameKit.h"
#include "app/Lite.h"
#include "app/MainUnit.h"
#include "app/MasFrame.h"
#include "app/Masked.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/Supa.h"
#include "app/Vector.h"
#include "platform/rtl/Math.h"

namespace mainunitframes_cpp {

// After OK from the menu the undo step the tool left is dropped; Undo, in
// the menu and on the toolbars, says so at once.
void DropToolUndo(TMainForm* F) {
  F->Undo.Kind = "none";
  F->N17->SetEnabled(false);
}

// Shows Form modally; after OK the undo step the tool left is dropped.
// No tool runs on an empty document.
void ShowTool(TMainForm* F, TForm* Form) {
  if (F->DocumentEmpty()) return;
  if (Form->ShowModal() == mrOk) DropToolUndo(F);
}

}  // namespace mainunitframes_cpp

using namespace mainunitframes_cpp;

void TMainForm::N122Click(TObject*) {
  if (DocumentEmpty()) return;
  SelectLayer(nullptr);
  const bool ok = Sbor->ShowModal() == mrOk;
  ShowPictureSize();
  if (ok) DropToolUndo(this);
}

void TMainForm::N123Click(TObject*) {
  SelectLayer(nullptr);
  ShowTool(this, Raiser);
}

void TMainForm::N129Click(TObject*) { ShowTool(this, Super); }

// --- frames laid over the photo as one layer, and the Frame Browser ---------

void TMainForm::N112Click(TObject*) { ShowTool(this, Lites); }

void TMainForm::N128Click(TObject*) { ShowTool(this, Maski); }

void TMainForm::N109Click(TObject*) { ShowTool(this, Vectora); }

void TMainForm::N22Click(TObject*) {
  if (!DocumentEmpty()) MasterFrame->ShowModal();
}

void TMainForm::LbButton2Click(TObject* Sender) { N22Click(Sender); }

void TMainForm::MasTimeTimer(TObject*) {
  MasTime->SetEnabled(false);
  if (DocumentEmpty()) return;
  TTHumbview* view = MasterFrame->FView;
  if (view->Selected() < 0 && view->Count() > 0) view->SetSelected(0);
  const int32_t tool = std::max<int32_t>(view->Selected(), 0);
  // The borders painted into the picture keep their "holst" step, as from
  // the menu they would not: their undo brings the opening picture back.
  // The layer tools and Artistic Frames record no step, and the step left
  // from before may name a layer index that the frame layer now holds.
  switch (tool) {
    case 0: Sbor->ShowModal(); break;
    case 1: Raiser->ShowModal(); break;
    case 2: ShowTool(this, Lites); break;
    case 3: ShowTool(this, Maski); break;
    case 4: ShowTool(this, Vectora); break;
    case 5: ShowTool(this, Super); break;
    default: break;
  }
}

void TMainForm::N41Click(TObject*) {
  SelectLayer(nullptr);
  RubberBandLayer = nullptr;
  ImgView->Layers()->Clear();
  ImgView->Bitmap()->Assign(UnframedPicture.get());
  // The background carries no painted frame any more: what changes it next
  // renews the unframed picture again.
  FramingMarker.clear();
  ImgView->Invalidate();
}

void TMainForm::HideBottomLayer() {
  if (ImgView->Layers()->Count() > 0) ImgView->Layers()->Items(0)->SetVisible(false);
  ImgView->Invalidate();
}

void TMainForm::ShowBottomLayer() {
  if (ImgView->Layers()->Count() > 0) ImgView->Layers()->Items(0)->SetVisible(true);
}

void TMainForm::CommitPaintedFrame() {
  ShowPictureSize();
  if (ImgView->Layers()->Count() > 0) {
    SelectLayer(nullptr);
    RubberBandLayer = nullptr;
    ImgView->Layers()->Clear();
  }
  FramingMarker = "mon";
  ImgView->Invalidate();
}

std::unique_ptr<TBitmap32> TMainForm::MakeSimpleBorder(TBitmap32* Photo) {
  auto b = std::make_unique<TBitmap32>();
  DrawSimpleBorder(Photo, *b);
  return b;
}

void TMainForm::DrawSimpleBorder(TBitmap32* Photo, TBitmap32& Framed) {
  const int32_t w = Photo->Width(), h = Photo->Height();
  const int32_t wd = Sbor->Wd->Position(), cn = Sbor->Cont->Position();
  const TColor32 inner = WinColorToColor32(Sbor->Panel1->Color());
  const framekit::TFillPainter fill(Sbor->Fill());
  TBitmap32* b = &Framed;
  // Every pixel is written once below: the fill outside the inner border's
  // rectangle, the inner colour inside it where the photo does not cover
  // it, then the photo.
  b->SetSizeForOverwrite(w + 2 * wd, h + 2 * wd);
  const TRect all(0, 0, b->Width(), b->Height());
  const TRect innerRect(wd - cn, wd - cn, w + wd + cn, h + wd + cn);
  const std::vector<TRect> band = framekit::RectsAround(all, innerRect);
  // A missing pattern or texture leaves a plain border of the inner colour.
  fill.Paint(b, band);
  if (!fill.Paints())
    for (const TRect& r : band) b->FillRect(r.Left, r.Top, r.Right, r.Bottom, inner);
  // A photo drawn other than opaquely shows the inner colour under it.
  const TRect photoRect = Photo->DrawMode() == dmOpaque ? TRect(wd, wd, wd + w, wd + h) : TRect();
  const TRect innerShown(std::max(innerRect.Left, 0), std::max(innerRect.Top, 0), std::min(innerRect.Right, all.Right),
                         std::min(innerRect.Bottom, all.Bottom));
  for (const TRect& r : framekit::RectsAround(innerShown, photoRect)) b->FillRect(r.Left, r.Top, r.Right, r.Bottom, inner);
  Photo->DrawToAt(b, wd, wd);
  if (Sbor->Relief->Checked()) framekit::RaiseRings(b, Round(2 * double(b->Width()) / 100));
}

void TMainForm::BuildSimpleBorder() {
  std::unique_ptr<TBitmap32> framed = MakeSimpleBorder(ImgView->Bitmap());
  HideBottomLayer();
  ImgView->Bitmap()->Assign(framed.get());
}
