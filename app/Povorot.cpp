#include "app/Povorot.h"

#include <algorithm>
#include <cmath>

#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "app/Turns.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/SysUtils.h"

TPovor* Povor = nullptr;

TPovor::TPovor(TComponent* AOwner) : TDialogBase(AOwner, "Povor", "Rotate", 300, 150) {
  auto* group = AddGroup("Поворот", 8, 8, 284, 96);
  AddLabel(group, "Angle", 12, 22);
  Edit1 = Place<TEdit>(this, group, 60, 18, 60, 21, "Edit1");
  Edit1->SetText("0");
  Angle = Place<TTrackBar>(this, group, 8, 44, 268, 25, "Angle");
  Angle->SetMin(-180);
  Angle->SetMax(180);
  Angle->SetPosition(0);
  Inter = Place<TCheckBox>(this, group, 12, 72, 200, 17, "Inter");
  Inter->SetCaption("Bilinear interpolation");
  Inter->SetChecked(true);
  Button3 = AddButton("Button3", "Preview", 8, 116, mrNone);
  Button4 = AddButton("Button4", "OK", 130, 116, mrOk);
  Button2 = AddButton("Button2", "Cancel", 217, 116, mrCancel);
  Button1 = AddButton("Button1", "ПРОЦЕСС!", 8, 116, mrNone);
  Button1->SetVisible(false);
  Edit1->OnChange = [this](TObject* s) { Edit1Change(s); };
  Angle->OnChange = [this](TObject* s) { AngleChange(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

TBitmapLayer* TPovor::Layer() const {
  // The layer taken on activation, while it is still the selected one.
  return FLayer && MainForm->SelectedLayer == FLayer ? FLayer : nullptr;
}

void TPovor::FormActivate(TObject*) {
  auto* layer = dynamic_cast<TBitmapLayer*>(MainForm->SelectedLayer);
  if (!layer || layer == FLayer) return;
  FLayer = layer;
  FSaved = std::make_unique<TBitmap32>();
  FSaved->Assign(layer->Bitmap());
  FSavedLocation = layer->Location();
}

void TPovor::FormClose(TObject*, TCloseAction&) {
  FSaved.reset();
  FLayer = nullptr;
}

void TPovor::Edit1Change(TObject*) {
  const std::string t = Trim(Edit1->Text());
  if (t.empty() || t == "-") return;
  int32_t v = 0;
  if (!TryStrToInt(t, v)) return;
  if (v > 180 || v < -180) {
    Application->MessageBox("Значения могут лежать в диапазоне от -180 до 180 градусов.", Caption(), MB_OK);
    return;
  }
  Angle->SetPosition(v);
}

void TPovor::AngleChange(TObject*) { Edit1->SetText(IntToStr(Angle->Position())); }

void TPovor::RestoreSaved(TBitmapLayer* L) {
  L->Bitmap()->Assign(FSaved.get());
  L->SetLocation(FSavedLocation);
}

void TPovor::Reselect(TBitmapLayer* L) {
  MainForm->SelectLayer(nullptr);
  MainForm->SelectLayer(L);
  MainForm->ImgView->Changed();
}

void TPovor::Button3Click(TObject*) {
  TBitmapLayer* L = Layer();
  if (!L || !FSaved) return;
  // A saved picture whose pixel (2, 3) is the marker colour $FFFAFAFA is not
  // put back before it is saved anew.
  if (FSaved->GetPixelClipped(2, 3) != 0xFFFAFAFAu || FSaved->Width() <= 2 || FSaved->Height() <= 3)
    L->Bitmap()->Assign(FSaved.get());
  FSaved->Assign(L->Bitmap());
  Button1Click(this);
}

void TPovor::Button4Click(TObject*) {
  TBitmapLayer* L = Layer();
  if (!L || !FSaved) return;
  RestoreSaved(L);
  MainForm->RecordGeometryUndo();
  Button1Click(this);
}

void TPovor::Button2Click(TObject*) {
  TBitmapLayer* L = Layer();
  if (!L || !FSaved) return;
  RestoreSaved(L);
  Reselect(L);
}

void TPovor::Button1Click(TObject*) {
  TBitmapLayer* L = Layer();
  if (!L || !FSaved) return;
  RestoreSaved(L);
  MainForm->LayerRescaleClick(this);
  TurnPicture(L->Bitmap(), Angle->Position(), Inter->Checked());
  const TFloatRectRec loc = L->Location();
  L->SetLocation(TFloatRectRec{loc.Left, loc.Top, loc.Left + float(L->Bitmap()->Width()),
                               loc.Top + float(L->Bitmap()->Height())});
  Reselect(L);
}

namespace povorot_cpp {

// The exact quarter turn for an angle that is a whole multiple of 90
// degrees (positive clockwise); nullptr for any other angle or none.
void (*QuarterTurn(double Degrees))(const TBitmap32&, TBitmap32&) {
  const double q = Degrees / 90.0;
  if (q != std::floor(q)) return nullptr;
  switch (((int64_t(q) % 4) + 4) % 4) {
    case 1: return TurnClockwise;
    case 2: return TurnHalf;
    case 3: return TurnCounterClockwise;
    default: return nullptr;
  }
}

// Alpha 0 for every pixel less than two pixels from an edge.
void ClearEdgeAlpha(TBitmap32& B) {
  const int32_t w = B.Width(), h = B.Height();
  for (int32_t y = 0; y < h; ++y) {
    TColor32* row = B.GetPixelPtr(0, y);
    const bool whole = y < 2 || y >= h - 2;
    for (int32_t x = 0; x < w; ++x) {
      if (!whole && x == 2) x = std::max(x, w - 2);
      if (x >= w) break;
      row[x] &= 0x00FFFFFFu;
    }
  }
}

}  // namespace povorot_cpp

TPoint TPovor::TurnMapping(int32_t Width, int32_t Height, double Degrees, TAffineTransformation& T) {
  const double w = Width, h = Height;
  const double a = -Degrees * M_PI / 180.0;
  const int32_t W = std::max(1, Round(std::abs(std::sin(a) * h) + std::abs(std::cos(a) * w)));
  const int32_t H = std::max(1, Round(std::abs(std::cos(a) * h) + std::abs(std::sin(a) * w)));
  T.Clear();
  T.SetSrcRect(TFloatRectRec{0, 0, float(w), float(h)});
  // The engine maps pixel positions as points: turning about the middle of
  // the first and last pixels (not of the outer edges) lands every pixel of
  // a quarter turn exactly on a pixel of the result.
  T.Translate(float(-(w - 1) / 2), float(-(h - 1) / 2));
  T.Rotate(0, 0, float(-Degrees));
  T.Translate(float((W - 1) / 2.0), float((H - 1) / 2.0));
  return TPoint(W, H);
}

void TPovor::TurnPicture(TBitmap32* Picture, double Degrees, bool Bilinear) {
  if (Picture->Empty()) return;
  // The colours and the alpha turn in one pass: the source carries the
  // alpha with its outer two pixels cleared, so the turned edges fade out.
  // The transformation mixes the four channels alike, so the turned alpha
  // is the alpha turned on its own as a grey picture.
  TBitmap32 source;
  source.Assign(Picture);
  povorot_cpp::ClearEdgeAlpha(source);
  TBitmap32 turned;
  if (auto turn = povorot_cpp::QuarterTurn(Degrees)) {
    // A quarter turn moves whole pixels: done exactly, whatever the filter
    // (the transformation's rounding would blur it by a trace).
    turn(source, turned);
  } else {
    TAffineTransformation t;
    const TPoint size = TurnMapping(Picture->Width(), Picture->Height(), Degrees, t);
    source.SetDrawMode(dmOpaque);
    source.SetStretchFilter(Bilinear ? sfLinear : sfNearest);
    turned.SetSize(size.X, size.Y);
    turned.ClearWith(0);  // what no source pixel reaches: transparent black
    TransformBitmap(&turned, &source, &t);
  }
  // The result's pixels and settings take the picture's place without a
  // copy; the picture keeps its draw mode and master alpha.
  const TDrawMode mode = Picture->DrawMode();
  const uint32_t master = Picture->MasterAlpha();
  Picture->TakeOver(&turned);
  Picture->SetDrawMode(mode);
  Picture->SetMasterAlpha(master);
}
