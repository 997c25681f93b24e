// The Frames menu's tools that paint their frame into the background
// (Simple Borders, Relief Borders, Artistic Frames), Undo Framing, and the
// simple-border builder.
#include "app/FrameKit.h"
#include "app/MainUnit.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "app/Supa.h"
#include "platform/rtl/Math.h"

namespace mainunitframes_cpp {

// After OK from the menu the undo step the tool left is dropped; Undo, in
// the menu and on the toolbars, says so at once.
void DropToolUndo(TMainForm* F) {
  F->Undo.Kind = "none";
  F->N17->SetEnabled(false);
}

// Shows Form modally; after OK the undo step the tool left is dropped.
void ShowTool(TMainForm* F, TForm* Form) {
  if (Form->ShowModal() == mrOk) DropToolUndo(F);
}

}  // namespace mainunitframes_cpp

using namespace mainunitframes_cpp;

void TMainForm::N122Click(TObject*) {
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
  const int32_t w = Photo->Width(), h = Photo->Height();
  const int32_t wd = Sbor->Wd->Position(), cn = Sbor->Cont->Position();
  const TColor32 inner = WinColorToColor32(Sbor->Panel1->Color());
  auto b = std::make_unique<TBitmap32>();
  b->SetSize(w + 2 * wd, h + 2 * wd);
  // A missing pattern or texture leaves a plain border of the inner colour.
  b->ClearWith(inner);
  framekit::FillByChoice(Sbor->Fill(), b.get());
  b->FillRectClipped(wd - cn, wd - cn, w + wd + cn, h + wd + cn, inner);
  Photo->DrawToAt(b.get(), wd, wd);
  if (Sbor->Relief->Checked()) framekit::RaiseRings(b.get(), Round(2 * double(b->Width()) / 100));
  return b;
}

void TMainForm::BuildSimpleBorder() {
  std::unique_ptr<TBitmap32> framed = MakeSimpleBorder(ImgView->Bitmap());
  HideBottomLayer();
  ImgView->Bitmap()->Assign(framed.get());
}
