// The main window's layer routines: Delete, the Add Text dialog's text
// layer, cropping to a layer, the layer panel's controls, and the helper
// layers, reordering, duplicating, turning and flattening commands.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/CropL.h"
#include "app/FrameKit.h"
#include "app/MainUnit.h"
#include "app/Masked.h"
#include "app/SimBordr.h"
#include "app/TextUnit.h"
#include "app/Turns.h"
#include "gfx32/Gfx32_Filters.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

namespace mainunitlayers_cpp {

// The steps whose target names a layer by its index.
bool TargetsLayer(const TUndoStep& Step) { return Step.Kind == "effect" || Step.Kind == "geom"; }

// Layer Index is about to leave the stack: a step on that layer can no
// longer be taken back, and a step on a layer above it follows the layer
// down. Steps on the background (777) and steps without a layer stay.
void ForgetLayer(TUndoStep& Step, int32_t Index) {
  if (!TargetsLayer(Step) || Step.Target == 777) return;
  if (Step.Target == Index)
    Step.Kind = "none";
  else if (Step.Target > Index)
    --Step.Target;
}

// The layer a step points at, to find it again after the stack was
// reordered; nullptr for the background or a step without a layer.
TCustomLayer* StepLayer(TMainForm* F, const TUndoStep& Step) {
  if (!TargetsLayer(Step) || Step.Target == 777) return nullptr;
  TLayerCollection* c = F->ImgView->Layers();
  return Step.Target >= 0 && Step.Target < c->Count() ? c->Items(Step.Target) : nullptr;
}

void ShiftLocation(TFloatRectRec& R, float Dx, float Dy) {
  R.Left += Dx;
  R.Right += Dx;
  R.Top += Dy;
  R.Bottom += Dy;
}

// The centre of the canvas's viewport in picture coordinates.
TPoint ViewportCentre(TImgView32* View) {
  const TRect vp = View->GetViewportRect();
  return View->ControlToBitmap(TPoint((vp.Left + vp.Right) / 2, (vp.Top + vp.Bottom) / 2));
}

// A W x H Location centred on C.
TFloatRectRec CentredOn(TPoint C, int32_t W, int32_t H) {
  const float hw = float(W) / 2, hh = float(H) / 2;
  return TFloatRectRec{float(C.X) - hw, float(C.Y) - hh, float(C.X) + hw, float(C.Y) + hh};
}

// Paints the part of the picture under the layer's centre, half the layer's
// size, enlarged over the whole layer with the magnifier's alpha.
void PaintMagnified(TMainForm* F, TPositionedLayer* L, TBitmap32* Buffer) {
  TBitmap32* pic = F->ImgView->Bitmap();
  if (pic->Empty()) return;
  const TFloatRectRec a = L->GetAdjustedLocation();
  const TRect dst(Round(a.Left), Round(a.Top), Round(a.Right), Round(a.Bottom));
  if (dst.Right <= dst.Left || dst.Bottom <= dst.Top) return;
  const TPoint p1 = F->ImgView->ControlToBitmap(TPoint(dst.Left, dst.Top));
  const TPoint p2 = F->ImgView->ControlToBitmap(TPoint(dst.Right, dst.Bottom));
  const int32_t cx = (p1.X + p2.X) / 2, cy = (p1.Y + p2.Y) / 2;
  const int32_t hw = std::max((p2.X - p1.X) / 4, 1), hh = std::max((p2.Y - p1.Y) / 4, 1);
  TRect src(std::max(cx - hw, 0), std::max(cy - hh, 0), std::min(cx + hw, pic->Width()),
            std::min(cy + hh, pic->Height()));
  if (src.Right <= src.Left || src.Bottom <= src.Top) return;
  TBitmap32 part;
  part.SetSize(src.Right - src.Left, src.Bottom - src.Top);
  pic->StretchDrawRectTo(&part, TRect(0, 0, part.Width(), part.Height()), src);
  part.SetDrawMode(dmBlend);
  part.SetMasterAlpha(F->MagnifierAlpha);
  part.StretchDrawTo(Buffer, dst);
}

// A spiral of 241 antialiased steps winding out from the layer's centre.
void PaintSpiral(TPositionedLayer* L, TBitmap32* Buffer) {
  const TFloatRectRec a = L->GetAdjustedLocation();
  const double cx = (a.Left + a.Right) / 2, cy = (a.Top + a.Bottom) / 2;
  const double r = std::min(std::fabs(a.Right - a.Left), std::fabs(a.Bottom - a.Top)) / 2;
  double x = cx, y = cy;
  for (int32_t i = 1; i <= 241; ++i) {
    const double t = i / 241.0, phi = i * 0.2;
    const double nx = cx + r * t * std::cos(phi), ny = cy + r * t * std::sin(phi);
    Buffer->LineAAFixedClipped(int32_t(x * 65536), int32_t(y * 65536), int32_t(nx * 65536), int32_t(ny * 65536),
                               0xFF000080u, false);
    x = nx;
    y = ny;
  }
}

}  // namespace mainunitlayers_cpp

using namespace mainunitlayers_cpp;

// --- Delete ----------------------------------------------------------------------

void TMainForm::mnDeleteClick(TObject*) {
  TPositionedLayer* layer = SelectedLayer;
  if (!layer) return;
  const int32_t i = layer->Index();
  ForgetLayer(Undo, i);
  ForgetLayer(Redo, i);
  SelectLayer(nullptr);
  layer->Free();
}

void TMainForm::ImgViewKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_DELETE) mnDeleteClick(this);
}

// --- Add Text --------------------------------------------------------------------

void TMainForm::N33Click(TObject*) {
  LayerCountBeforeText = ImgView->Layers()->Count();
  Texter->ShowModal();
  ImgView->Invalidate();
}

void TMainForm::AddTextLayer(TObject*) {
  if (ImgView->Layers()->Count() > LayerCountBeforeText) mnDeleteClick(this);
  auto* L = ImgView->Layers()->Add<TBitmapLayer>();
  try {
    TBitmap32* rendered = Texter->Image->Bitmap();
    if (Texter->Alpha->Checked()) {
      // The colours of the first rendering, the alpha of the mask.
      L->Bitmap()->Assign(rendered);
      L->Bitmap()->SetDrawMode(dmBlend);
      Texter->RenderIt(555);
      IntensityToAlpha(L->Bitmap(), Texter->Image->Bitmap());
    } else {
      rendered->ClearWith(WinColorToColor32(Texter->Rtf->Color()) | 0xFF000000u);
      Texter->RenderIt(7);
      L->Bitmap()->Assign(Texter->Image->Bitmap());
      L->Bitmap()->SetDrawMode(dmBlend);
    }
    L->SetLocation(CentredOn(ViewportCentre(ImgView), L->Bitmap()->Width(), L->Bitmap()->Height()));
    L->SetScaled(true);
    SelectLayer(L);
  } catch (...) {
    if (SelectedLayer == L) SelectLayer(nullptr);
    L->Free();
    throw;
  }
  if (Texter->CheckBox1->Checked()) {
    LayerInterpolate->SetChecked(true);
    LayerInterpolateClick(this);
  }
}

// --- the layer panel -----------------------------------------------------------

void TMainForm::LayerInterpolateClick(TObject*) {
  if (auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer)) {
    layer->Bitmap()->SetStretchFilter(LayerInterpolate->Checked() ? sfLinear : sfNearest);
    layer->Changed();
  }
  ModifiedFlag = 777;
}

void TMainForm::Button1Click(TObject*) {
  if (!SelectedLayer || DocumentEmpty()) return;
  TBitmap32* bg = ImgView->Bitmap();
  const TFloatRectRec loc = SelectedLayer->Location();
  // The part of the picture the layer covers.
  const float W = float(bg->Width()), H = float(bg->Height());
  const float l = std::clamp(std::min(loc.Left, loc.Right), 0.0f, W);
  const float r = std::clamp(std::max(loc.Left, loc.Right), 0.0f, W);
  const float t = std::clamp(std::min(loc.Top, loc.Bottom), 0.0f, H);
  const float b = std::clamp(std::max(loc.Top, loc.Bottom), 0.0f, H);
  const TRect src(Round(l), Round(t), Round(r), Round(b));
  // A layer that covers no whole pixel of the picture would leave no
  // document behind.
  if (src.Right <= src.Left || src.Bottom <= src.Top) return;

  RecordCropUndo();
  Undo.CropOffset = TPoint(src.Left, src.Top);
  TBitmap32 cropped;
  cropped.SetSize(src.Right - src.Left, src.Bottom - src.Top);
  for (int32_t y = 0; y < cropped.Height(); ++y)
    std::copy_n(bg->PixelPtr(src.Left, src.Top + y), cropped.Width(), cropped.ScanLine(y));
  cropped.SetDrawMode(bg->DrawMode());
  cropped.SetMasterAlpha(bg->MasterAlpha());
  cropped.SetStretchFilter(bg->StretchFilter());
  bg->Assign(&cropped);
  RemoveHelperLayer();
  ShowPictureSize();

  TLayerCollection* layers = ImgView->Layers();
  for (int32_t i = 0; i + 1 < layers->Count(); ++i) {
    auto* p = dynamic_cast<TPositionedLayer*>(layers->Items(i));
    if (!p) continue;
    TFloatRectRec moved = p->Location();
    ShiftLocation(moved, -float(src.Left), -float(src.Top));
    p->SetLocation(moved);
    if (auto* bl = dynamic_cast<TBitmapLayer*>(p)) bl->SetCropped(true);
  }
  EffectSourcePicture->Delete();
  ImgView->Changed();
}

// --- helper layers ---------------------------------------------------------------

TPositionedLayer* TMainForm::CreatePositionedLayer() {
  auto* L = ImgView->Layers()->Add<TPositionedLayer>();
  const TPoint c = ViewportCentre(ImgView);
  L->SetLocation(TFloatRectRec{float(c.X - 32), float(c.Y - 32), float(c.X + 32), float(c.Y + 32)});
  L->SetScaled(true);
  L->SetMouseEvents(true);
  return L;
}

void TMainForm::mnNewBitmapLayerClick(TObject*) {
  if (!OpenLayer->Execute()) return;
  RemoveHelperLayer();
  auto* L = ImgView->Layers()->Add<TBitmapLayer>();
  try {
    L->Bitmap()->LoadFromFile(OpenLayer->FileName);
    L->Bitmap()->ResetAlpha();
    L->Bitmap()->SetDrawMode(dmBlend);
    L->SetLocation(CentredOn(ViewportCentre(ImgView), L->Bitmap()->Width(), L->Bitmap()->Height()));
    L->SetScaled(true);
  } catch (...) {
    L->Free();
    throw;
  }
  SelectLayer(L);
}

void TMainForm::mnMagnifierClick(TObject*) {
  RemoveHelperLayer();
  TPositionedLayer* L = CreatePositionedLayer();
  L->OnPaint = [](TObject*, TBitmap32*) {};
  L->Tag = 2;
  SelectLayer(L);
}

void TMainForm::mnSimpleDrawingClick(TObject*) {
  TPositionedLayer* L = CreatePositionedLayer();
  L->OnPaint = [L](TObject*, TBitmap32* Buffer) { PaintSpiral(L, Buffer); };
  L->Tag = 1;
  SelectLayer(L);
}

void TMainForm::N45Click(TObject*) {
  TPositionedLayer* L = CreatePositionedLayer();
  L->OnPaint = [this, L](TObject*, TBitmap32* Buffer) { PaintMagnified(this, L, Buffer); };
  L->Tag = 2;
  SelectLayer(L);
}

void TMainForm::N98Click(TObject*) {
  MagnifierAlpha = 255;
  RemoveHelperLayer();
  auto* L = ImgView->Layers()->Add<TPositionedLayer>();
  L->SetLocation(TFloatRectRec{0, 0, float(ImgView->Bitmap()->Width()), float(ImgView->Bitmap()->Height())});
  L->SetScaled(true);
  L->SetMouseEvents(true);
  L->OnPaint = [this, L](TObject*, TBitmap32* Buffer) { PaintMagnified(this, L, Buffer); };
  L->Tag = 3;
  SelectLayer(L);
}

void TMainForm::RemoveHelperLayer() {
  SelectLayer(nullptr);
  TLayerCollection* layers = ImgView->Layers();
  for (int32_t i = 0; i < layers->Count(); ++i) {
    TCustomLayer* l = layers->Items(i);
    if (l->Tag != 3 && l->Tag != 4) continue;
    ForgetLayer(Undo, i);
    ForgetLayer(Redo, i);
    l->Free();
    return;
  }
}

void TMainForm::Button2Click(TObject*) {
  RemoveHelperLayer();
  ShowPictureSize();
}

void TMainForm::MagnChange(TObject*) {
  ImgView->Invalidate();
  ModifiedFlag = 777;
}

// --- order, scale, flatten ---------------------------------------------------------

void TMainForm::mnReorder(TObject* Sender) {
  auto* c = dynamic_cast<TComponent*>(Sender);
  if (!SelectedLayer || !c) return;
  const int32_t n = ImgView->Layers()->Count(), i = SelectedLayer->Index();
  int32_t to = i;
  switch (c->Tag) {
    case 1: to = n - 2; break;
    case 2: to = 0; break;
    case 3: to = i + 1; break;
    case 4: to = i - 1; break;
    default: return;
  }
  to = std::clamp(to, 0, n - 1);
  if (to == i) return;
  // The steps keep pointing at their layers, wherever those now lie.
  TCustomLayer* undoLayer = StepLayer(this, Undo);
  TCustomLayer* redoLayer = StepLayer(this, Redo);
  SelectedLayer->SetIndex(to);
  if (undoLayer) Undo.Target = undoLayer->Index();
  if (redoLayer) Redo.Target = redoLayer->Index();
}

void TMainForm::mnScaledClick(TObject*) {
  if (!SelectedLayer) return;
  SelectedLayer->SetScaled(!SelectedLayer->Scaled());
  if (RubberBandLayer) RubberBandLayer->SetScaled(SelectedLayer->Scaled());
}

void TMainForm::LayerResetScaleClick(TObject*) {
  // No rubber band holds the layer: its own Location takes the picture's
  // size at the same top-left corner.
  if (auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer)) {
    const TFloatRectRec loc = layer->Location();
    layer->SetLocation(TFloatRectRec{loc.Left, loc.Top, loc.Left + float(layer->Bitmap()->Width()),
                                     loc.Top + float(layer->Bitmap()->Height())});
  }
  ModifiedFlag = 777;
}

void TMainForm::mnFlattenClick(TObject*) {
  RemoveHelperLayer();
  Undo.Kind = "none";
  Redo.Kind = "none";
  SelectLayer(nullptr);
  // The layers are composed straight onto the background, as FlattenPicture
  // renders them, without a second picture of the document's size.
  TBitmap32* bg = ImgView->Bitmap();
  ImgView->PaintTo(bg, TRect(0, 0, bg->Width(), bg->Height()));
  // The result is drawn as it stands, like any freshly rendered picture.
  bg->SetDrawMode(dmOpaque);
  bg->SetMasterAlpha(255);
  ImgView->Layers()->Clear();
}

// --- flips and turns of the selected layer ----------------------------------------

namespace mainunitlayers_cpp {

// The selected bitmap layer's picture becomes Turn of the picture its undo
// step has just taken over (moved, not copied), so the pixels are written
// once and the layer's draw settings stay.
void TurnFromUndo(TMainForm* F, TBitmapLayer* Layer, void (*Turn)(const TBitmap32&, TBitmap32&)) {
  Turn(*F->Undo.Picture, *Layer->Bitmap());
  Layer->Changed();
}

}  // namespace mainunitlayers_cpp

void TMainForm::N24Click(TObject*) {
  auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  if (!layer) return;
  RecordEffectUndo(true);
  TurnFromUndo(this, layer, FlipTopBottom);
}

void TMainForm::N53Click(TObject*) {
  auto* layer = dynamic_cast<TBitmapLayer*>(SelectedLayer);
  if (!layer) return;
  RecordEffectUndo(true);
  TurnFromUndo(this, layer, FlipLeftRight);
}

namespace mainunitlayers_cpp {

void QuarterTurn(TMainForm* F, void (*Turn)(const TBitmap32&, TBitmap32&)) {
  auto* layer = dynamic_cast<TBitmapLayer*>(F->SelectedLayer);
  if (!layer) return;
  F->RecordGeometryUndo(true);
  TurnFromUndo(F, layer, Turn);
  const TFloatRectRec r = layer->Location();
  layer->SetLocation(TFloatRectRec{r.Left, r.Top, r.Left + (r.Bottom - r.Top), r.Top + (r.Right - r.Left)});
  F->SelectLayer(nullptr);
  F->SelectLayer(layer);
}

}  // namespace mainunitlayers_cpp

void TMainForm::N901Click(TObject*) { QuarterTurn(this, TurnClockwise); }

void TMainForm::N902Click(TObject*) { QuarterTurn(this, TurnCounterClockwise); }

// --- new layers ----------------------------------------------------------------------

void TMainForm::N88Click(TObject*) {
  TPositionedLayer* from = SelectedLayer;
  if (!from) return;
  TPositionedLayer* copy = nullptr;
  if (auto* b = dynamic_cast<TBitmapLayer*>(from)) {
    auto* L = ImgView->Layers()->Add<TBitmapLayer>();
    L->Bitmap()->Assign(b->Bitmap());
    L->Bitmap()->SetDrawMode(dmBlend);
    L->SetScaled(true);
    copy = L;
  } else {
    auto* L = ImgView->Layers()->Add<TPositionedLayer>();
    L->OnPaint = [this, L](TObject*, TBitmap32* Buffer) { PaintMagnified(this, L, Buffer); };
    L->SetScaled(from->Scaled());
    L->SetMouseEvents(true);
    copy = L;
  }
  TFloatRectRec r = from->Location();
  ShiftLocation(r, 30, 30);
  copy->SetLocation(r);
  SelectLayer(copy);
}

void TMainForm::N63Click(TObject*) {
  if (DocumentEmpty()) return;
  RemoveHelperLayer();
  TBitmap32* bg = ImgView->Bitmap();
  auto* L = ImgView->Layers()->Add<TBitmapLayer>();
  L->Bitmap()->Assign(bg);
  L->Bitmap()->ResetAlpha();
  L->SetLocation(CentredOn(ViewportCentre(ImgView), bg->Width(), bg->Height()));
  L->SetScaled(true);
  bg->SetDrawMode(dmOpaque);
  bg->ClearWith(0x00FFFFFFu);
  SelectLayer(L);
  ImgView->Changed();
}

void TMainForm::N115Click(TObject*) {
  if (DocumentEmpty()) return;
  RecordCanvasUndo("");
  if (!OpenLayer->Execute()) return;
  TilePictureFile(OpenLayer->FileName, ImgView->Bitmap());
  ImgView->Changed();
}

void TMainForm::N120Click(TObject*) {
  if (!OpenLayer->Execute()) return;
  // Read beside the document: a file that cannot be read leaves it whole.
  TBitmap32 picture;
  picture.LoadFromFile(OpenLayer->FileName);
  RecordCanvasUndo("");
  ImgView->Bitmap()->Assign(&picture);
  ShowPictureSize();
  ImgView->Changed();
}

void TMainForm::N107Click(TObject*) { Sbor->ShowModal(); }

void TMainForm::N69Click(TObject*) { Maski->ShowModal(); }

void TMainForm::N54Click(TObject*) { CropLa->ShowModal(); }

// --- unique colours -----------------------------------------------------------------

int32_t TMainForm::CountUniqueColors(TBitmap32* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return 0;
  std::vector<uint64_t> seen(size_t(1) << 18, 0);  // one bit per RGB colour
  int32_t count = 0;
  const TColor32* p = Bitmap->Bits();
  const size_t n = size_t(Bitmap->Width()) * size_t(Bitmap->Height());
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = p[i] & 0x00FFFFFFu;
    uint64_t& word = seen[c >> 6];
    const uint64_t bit = uint64_t(1) << (c & 63);
    if (!(word & bit)) {
      word |= bit;
      ++count;
    }
  }
  return count;
}

void TMainForm::N72Click(TObject*) {
  if (DocumentEmpty()) return;
  FlattenPicture();
  ShowMessage("The number of unique colors used in this image is " +
              IntToStr(CountUniqueColors(FlattenedPicture.get())) + ".");
}
