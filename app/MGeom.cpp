#include "app/MGeom.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TProGeomo* ProGeomo = nullptr;

namespace mgeom_cpp {

// The preview repaints at most this often while the tool shows.
constexpr uint64_t kRepaintMs = 40;
// A result larger than this many pixels is refused.
constexpr double kMaxResultPixels = 100e6;

// What the mapping changes in the picture it maps: the outline (its first
// and last rows and columns), made transparent so that the edges fade, and
// the stretch filter and draw mode. Kept while the mapping runs and put
// back when it ends, however it ends, so that the picture mapped is again
// the one the undo step holds.
class TMappedPictureKept {
 public:
  explicit TMappedPictureKept(TBitmap32& Picture)
      : FPicture(Picture), FFilter(Picture.StretchFilter()), FMode(Picture.DrawMode()) {
    Visit([this](TColor32& c) { FOutline.push_back(c); });
  }
  ~TMappedPictureKept() {
    size_t i = 0;
    Visit([&](TColor32& c) { c = FOutline[i++]; });
    FPicture.SetStretchFilter(FFilter);
    FPicture.SetDrawMode(FMode);
    FPicture.Changed();
  }
  TMappedPictureKept(const TMappedPictureKept&) = delete;
  TMappedPictureKept& operator=(const TMappedPictureKept&) = delete;

 private:
  template <typename F>
  void Visit(F Each) {
    const int32_t w = FPicture.Width(), h = FPicture.Height();
    if (FPicture.Empty()) return;
    for (int32_t x = 0; x < w; ++x) {
      Each(*FPicture.GetPixelPtr(x, 0));
      if (h > 1) Each(*FPicture.GetPixelPtr(x, h - 1));
    }
    for (int32_t y = 1; y < h - 1; ++y) {
      Each(*FPicture.GetPixelPtr(0, y));
      if (w > 1) Each(*FPicture.GetPixelPtr(w - 1, y));
    }
  }
  TBitmap32& FPicture;
  const TStretchFilter FFilter;
  const TDrawMode FMode;
  std::vector<TColor32> FOutline;
};

}  // namespace mgeom_cpp

using namespace mgeom_cpp;

TProGeomo::TProGeomo(TComponent* AOwner) : TDialogBase(AOwner, "ProGeomo", "Geometry", 544, 372) {
  Dst = Place<TImage32>(this, this, 8, 8, 528, 313, "Dst");
  Dst->SetScale(1);
  Dst->SetBitmapAlign(baTopLeft);
  Dst->SetColor(clAppWorkSpace);
  Src = Place<TImage32>(this, this, 0, 0, 10, 10, "Src");
  Src->SetVisible(false);
  Src->Bitmap()->SetDrawMode(dmBlend);
  Src->Bitmap()->OuterColor = 2147418112u;
  Src->Bitmap()->SetStretchFilter(sfSpline);
  Panel1 = Place<TPanel>(this, this, 8, 330, 146, 30, "Panel1");
  Panel1->SetCaption("");
  Panel1->SetColor(clWhite);
  SpeedButton1 = Place<TSpeedButton>(this, Panel1, 4, 4, 22, 22, "SpeedButton1");
  SpeedButton1->OnClick = [this](TObject* s) { SpeedButton1Click(s); };
  AddLabel(Panel1, "Background Color", 32, 8);
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
  CheckBox1 = Place<TCheckBox>(this, this, 160, 336, 140, 17, "CheckBox1");
  CheckBox1->SetCaption("Bilinear Interpolation");
  CheckBox1->SetChecked(true);
  CheckBox1->OnClick = [this](TObject*) { Redraw(); };
  Button4 = AddButton("Button4", "Reset", 302, 333, mrNone);
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  Button2 = AddButton("Button2", "OK", 380, 333, mrNone);
  Button2->SetDefault(true);
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button3 = AddButton("Button3", "Cancel", 460, 333, mrCancel);

  auto* outline = Dst->Layers()->Add<TCustomLayer>();
  outline->OnPaint = [this](TObject* s, TBitmap32* b) { PaintOutline(s, b); };
  Dst->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y, TCustomLayer*) {
    RubberLayerMouseDown(s, b, sh, x, y);
  };
  Dst->OnMouseMove = [this](TObject* s, TShiftState sh, int32_t x, int32_t y, TCustomLayer*) {
    RubberLayerMouseMove(s, sh, x, y);
  };
  Dst->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y, TCustomLayer*) {
    RubberLayerMouseUp(s, b, sh, x, y);
  };
  Dst->Bitmap()->SetSize(Dst->ClientWidth(), Dst->ClientHeight());
  Redraw();
  // Its ticks only wake the message loop, so that the idle moments that move
  // the dashes keep coming while the tool shows.
  FTicker = new TTimer(this);
  FTicker->SetEnabled(false);
  FTicker->SetInterval(uint32_t(kRepaintMs));
  FTicker->OnTimer = [](TObject*) {};
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  if (Application) Application->OnIdle = [this](TObject* s, bool& d) { AppEventsIdle(s, d); };
}

TProGeomo::~TProGeomo() {
  if (Application) Application->OnIdle = nullptr;
  DestroyComponents();
}

void TProGeomo::AppEventsIdle(TObject*, bool&) {
  StipplePhase -= 0.05f;
  if (!Visible()) return;
  const uint64_t now = GetTickCount64();
  if (now - FLastRepaint < kRepaintMs) return;
  FLastRepaint = now;
  ++IdleRepaints;
  Dst->Invalidate();
}

void TProGeomo::ResetCorners() {
  const int32_t w = Src->Bitmap()->Width(), h = Src->Bitmap()->Height();
  X[0] = 0, Y[0] = 0;
  X[1] = w - 1, Y[1] = 0;
  X[2] = w - 1, Y[2] = h - 1;
  X[3] = 0, Y[3] = h - 1;
}

void TProGeomo::FormActivate(TObject*) {
  // Activation comes again when the colour dialog closes over the tool:
  // the corners the user has set stay.
  if (FActive) return;
  FActive = true;
  TBusyCursor busy;
  TMainForm* F = MainForm;
  FTargetLayer = dynamic_cast<TBitmapLayer*>(F->SelectedLayer);
  // The preview is drawn from the picture itself, which nothing changes
  // while the tool shows; OK maps it at full size.
  TBitmap32* source = Target();
  // A layer's result starts transparent: no background colour to choose.
  SpeedButton1->SetEnabled(FTargetLayer == nullptr);
  TBitmap32* preview = Src->Bitmap();
  if (source->Empty()) {
    preview->Delete();
  } else {
    const double aspect = double(source->Width()) / source->Height();
    const double cw = Dst->ClientWidth(), ch = Dst->ClientHeight();
    int32_t pw, ph;
    if (aspect >= cw / ch) {
      pw = int32_t(cw) - 50;
      ph = Round(pw / aspect);
    } else {
      ph = int32_t(ch) - 50;
      pw = Round(ph * aspect);
    }
    preview->SetSize(std::max(pw, 1), std::max(ph, 1));
    preview->Clear();
    const TStretchFilter f = source->StretchFilter();
    source->SetStretchFilter(sfLinear);
    try {
      source->StretchDrawTo(preview, TRect(0, 0, preview->Width(), preview->Height()));
    } catch (...) {
      source->SetStretchFilter(f);
      throw;
    }
    source->SetStretchFilter(f);
  }
  ResetCorners();
  Dragged = -1;
  FTicker->SetEnabled(true);
  Redraw();
}

void TProGeomo::FormClose(TObject*, TCloseAction&) {
  FActive = false;
  FTicker->SetEnabled(false);
  Dragged = -1;
}

void TProGeomo::Button4Click(TObject*) {
  ResetCorners();
  Redraw();
}

void TProGeomo::Redraw() {
  TBitmap32* out = Dst->Bitmap();
  Dst->BeginUpdate();
  for (int32_t y = 0; y < out->Height(); ++y) {
    TColor32* row = out->ScanLine(y);
    for (int32_t x = 0; x < out->Width(); ++x) row[x] = ((x ^ y) & 16) ? 0xFFFFFFFFu : 0xFF7F7F7Fu;
  }
  TBitmap32* pic = Src->Bitmap();
  pic->SetStretchFilter(CheckBox1->Checked() ? sfLinear : sfNearest);
  if (!pic->Empty()) {
    FProjective.SetSrcRect(TFloatRectRec{0, 0, float(pic->Width() - 1), float(pic->Height() - 1)});
    FProjective.SetX0(float(X[0]));
    FProjective.SetY0(float(Y[0]));
    FProjective.SetX1(float(X[1]));
    FProjective.SetY1(float(Y[1]));
    FProjective.SetX2(float(X[2]));
    FProjective.SetY2(float(Y[2]));
    FProjective.SetX3(float(X[3]));
    FProjective.SetY3(float(Y[3]));
    // Corners dragged onto a line have no perspective mapping: the preview
    // then shows the outline alone until they part again.
    try {
      TransformBitmap(out, pic, &FProjective);
    } catch (const ETransformError&) {
    }
  }
  Dst->EndUpdate();
  Dst->Changed();
  Dst->Invalidate();
}

void TProGeomo::PaintOutline(TObject*, TBitmap32* Buffer) {
  ++OutlinePaints;
  Buffer->SetStipple({clBlack32, clBlack32, clWhite32, clWhite32});
  Buffer->StippleStep = 0.5f;
  Buffer->StippleCounter = StipplePhase;
  const int32_t order[4][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 3}};
  for (const auto& e : order)
    Buffer->StippledLineAAFloat(float(X[e[0]]), float(Y[e[0]]), float(X[e[1]]), float(Y[e[1]]), false);
  for (int32_t i = 0; i < 4; ++i) {
    Buffer->FillRectClipped(X[i] - 2, Y[i] - 2, X[i] + 3, Y[i] + 3, clWhite32);
    Buffer->FrameRectClipped(X[i] - 3, Y[i] - 3, X[i] + 4, Y[i] + 4, clBlack32);
  }
}

void TProGeomo::RubberLayerMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t MX, int32_t MY) {
  if (Button != mbLeft) return;
  Dragged = 4;
  for (int32_t i = 0; i < 4; ++i)
    if (std::abs(X[i] - MX) < 3 && std::abs(Y[i] - MY) < 3) {
      Dragged = i;
      break;
    }
  FLastPoint = TPoint(MX, MY);
}

void TProGeomo::RubberLayerMouseMove(TObject*, TShiftState, int32_t MX, int32_t MY) {
  if (Dragged < 0) return;
  const int32_t dx = MX - FLastPoint.X, dy = MY - FLastPoint.Y;
  FLastPoint = TPoint(MX, MY);
  if (dx == 0 && dy == 0) return;
  for (int32_t i = 0; i < 4; ++i)
    if (Dragged == 4 || Dragged == i) {
      X[i] += dx;
      Y[i] += dy;
    }
  Redraw();
}

void TProGeomo::RubberLayerMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Dragged = -1; }

void TProGeomo::SpeedButton1Click(TObject*) {
  ColorDialog1->Color = Panel1->Color();
  if (ColorDialog1->Execute()) Panel1->SetColor(ColorDialog1->Color);
}

TBitmap32* TProGeomo::Target() const {
  return FTargetLayer ? FTargetLayer->Bitmap() : MainForm->ImgView->Bitmap();
}

void TProGeomo::Button2Click(TObject*) {
  TMainForm* F = MainForm;
  TBitmap32* pic = Src->Bitmap();
  TBitmap32* live = Target();
  if (!FActive || live->Empty() || pic->Empty()) {
    ModalResult = mrCancel;
    return;
  }
  TBusyCursor busy;
  if (FTargetLayer && F->SelectedLayer != FTargetLayer) throw Exception("The layer to distort is no longer selected.");
  const double k = double(live->Width()) / pic->Width();
  const double rw = std::round(std::abs(std::min(X[0], X[3]) - std::max(X[1], X[2])) * k);
  const double rh = std::round(std::abs(std::min(Y[0], Y[1]) - std::max(Y[3], Y[2])) * k);
  if (rw < 1 || rh < 1) throw Exception("The corners enclose no area: drag them apart or press Reset.");
  if (rw * rh > kMaxResultPixels)
    throw Exception(Format("The distorted picture would be %.0f x %.0f pixels, too large to make.", {rw, rh}));
  const int32_t W = int32_t(rw), H = int32_t(rh);

  TProjectiveTransformation t;
  t.SetSrcRect(TFloatRectRec{0, 0, float(live->Width()), float(live->Height())});
  const int32_t gx = std::min(X[0], X[3]), gy = std::min(Y[0], Y[1]);
  t.SetX0(float((X[0] - gx) * k));
  t.SetY0(float((Y[0] - gy) * k));
  t.SetX1(float((X[1] - gx) * k));
  t.SetY1(float((Y[1] - gy) * k));
  t.SetX2(float((X[2] - gx) * k));
  t.SetY2(float((Y[2] - gy) * k));
  t.SetX3(float((X[3] - gx) * k));
  t.SetY3(float((Y[3] - gy) * k));
  // Raises before anything changes when the corners have no mapping.
  t.PrepareTransform();

  // Filled whole with the starting colour below.
  auto result = std::make_unique<TBitmap32>();
  result->SetSizeForOverwrite(W, H);
  const TStretchFilter filter = live->StretchFilter();
  const TDrawMode mode = live->DrawMode();
  float sx = 1, sy = 1;
  // The picture's pixels go to the undo step, not a copy of them, and are
  // mapped from there; the target, left with stale pixels, is given the
  // result below.
  if (FTargetLayer) {
    const TFloatRectRec loc = FTargetLayer->Location();
    sx = (loc.Right - loc.Left) / float(live->Width());
    sy = (loc.Bottom - loc.Top) / float(live->Height());
    F->RecordGeometryUndo(true);
    Panel1->SetColor(clWhite);
    result->ClearWith(0x00FFFFFFu);
  } else {
    F->RecordCanvasUndo("", true);
    result->ClearWith(WinColorToColor32(Panel1->Color()));
  }
  TBitmap32& source = *F->Undo.Picture;
  try {
    TMappedPictureKept kept(source);
    SetBorderTransparent(&source, TRect(0, 0, source.Width() - 1, source.Height() - 1));
    source.SetStretchFilter(CheckBox1->Checked() ? sfLinear : sfNearest);
    // On a layer's transparent start the picture goes as it is, its own
    // alpha with it; on the background's colour it blends, so the edges
    // fade into it.
    source.SetDrawMode(FTargetLayer ? dmOpaque : dmBlend);
    TransformBitmap(result.get(), &source, &t);
  } catch (...) {
    // The picture as it was, draw settings and all, back in its place.
    live->Assign(&source);
    throw;
  }
  result->SetDrawMode(dmBlend);
  if (FTargetLayer) {
    TakePicture(*live, *result);
    const TFloatRectRec loc = FTargetLayer->Location();
    FTargetLayer->SetLocation(TFloatRectRec{loc.Left, loc.Top, loc.Left + float(W) * sx, loc.Top + float(H) * sy});
    F->SelectLayer(nullptr);
    F->SelectLayer(FTargetLayer);
  } else {
    // The background keeps its own draw mode and filter.
    TakePicture(*live, *result);
    live->SetStretchFilter(filter);
    live->SetDrawMode(mode);
  }
  F->ImgView->Changed();
  ModalResult = mrOk;
}
