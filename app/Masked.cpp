#include "app/Masked.h"

#include <algorithm>
#include <vector>

#include "app/BrowserKit.h"
#include "app/FormKit.h"
#include "app/MainUnit.h"
#include "app/Textures.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SysUtils.h"

TMaski* Maski = nullptr;

namespace masked_cpp {

// The row kernels of the mask take their rows and count as arguments, so
// that no store to a row can be taken to change the count and each runs in
// vector lanes.

// Line[x] := Alphas[Cols[x]] for x < N.
void GatherRow(uint32_t* __restrict Line, const uint32_t* __restrict Alphas, const int32_t* __restrict Cols,
               int32_t N) {
  for (int32_t x = 0; x < N; ++x) Line[x] = Alphas[Cols[x]];
}

// Each pixel keeps its colour and takes the alpha byte of Alphas.
void PutAlpha(TColor32* __restrict Row, const uint32_t* __restrict Alphas, int32_t N) {
  for (int32_t x = 0; x < N; ++x) Row[x] = (Row[x] & 0x00FFFFFFu) | Alphas[x];
}

}  // namespace masked_cpp

TMaski::TMaski(TComponent* AOwner) : TForm(AOwner) {
  SetName("Maski");
  SetCaption("Masks");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(425);
  SetClientHeight(300);

  PageControl1 = Place<TPageControl>(this, this, 8, 8, 409, 250, "PageControl1");
  TabSheet1 = new TTabSheet(this);
  TabSheet1->SetName("TabSheet1");
  TabSheet1->SetPageControl(PageControl1);
  TabSheet1->SetCaption("Shape");
  TabSheet2 = new TTabSheet(this);
  TabSheet2->SetName("TabSheet2");
  TabSheet2->SetPageControl(PageControl1);
  TabSheet2->SetCaption("Color");

  View = layerframe::MakeToolView(this, TabSheet1, 4, 4, 393, 210, "View", SMHorizontal, false);

  Gradient = framekit::Radio(this, TabSheet2, 12, 12, "Gradient", "Use color / gradient");
  Gradient->SetChecked(true);
  k1 = framekit::Swatch(this, TabSheet2, 170, 10, "k1", clWhite);
  SpeedButton4 = framekit::ColorButton(this, TabSheet2, 214, 10, "SpeedButton4");
  k2 = framekit::Swatch(this, TabSheet2, 246, 10, "k2", clWhite);
  SpeedButton2 = framekit::ColorButton(this, TabSheet2, 290, 10, "SpeedButton2");
  Texturka = framekit::Radio(this, TabSheet2, 12, 42, "Texturka", "Use Texture");
  Button4 = Place<TButton>(this, TabSheet2, 170, 39, 100, 23, "Button4");
  Button4->SetCaption("Select Texture");
  Edit3 = Place<TEdit>(this, TabSheet2, 280, 40, 110, 21, "Edit3");
  Edit3->SetText("Edit3");
  Edit3->SetVisible(false);
  CheckBox1 = framekit::Radio(this, TabSheet2, 12, 72, "CheckBox1", "Use Pattern");
  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  ImageList1->SetSize(16, 16);
  ListView1 = Place<TListView>(this, TabSheet2, 12, 92, 381, 120, "ListView1");
  ListView1->SetViewStyle(vsSmallIcon);
  ListView1->LargeImages = ImageList1;
  ListView1->SmallImages = ImageList1;
  ListView1->HideSelection = false;
  ListView1->ReadOnly = true;

  Button3 = Place<TButton>(this, this, 8, 267, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  Button2 = Place<TButton>(this, this, 254, 267, 75, 25, "Button2");
  Button2->SetCaption("OK");
  Button2->ModalResult = mrOk;
  Button2->SetDefault(true);
  Conda = Place<TButton>(this, this, 342, 267, 75, 25, "Conda");
  Conda->SetCaption("Cancel");
  Conda->ModalResult = mrCancel;
  Conda->SetCancel(true);
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
  layerframe::PassDialogKeys(this, View, Button2, Conda);

  for (TRadioButton* r : {Gradient, Texturka, CheckBox1}) r->OnClick = [this](TObject*) { UpdateObj(); };
  SpeedButton4->OnClick = [this](TObject*) { ChooseColor(k1); };
  SpeedButton2->OnClick = [this](TObject*) { ChooseColor(k2); };
  Button4->OnClick = [this](TObject* s) { CondaClick(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Conda->OnClick = [this](TObject* s) { NoClick(s); };
  View->OnDblClick = [this](TObject* s) { ViewDblClick(s); };
  OnCreate = [this](TObject* s) { FormCreate(s); };
  FShowing.Bind(
      this, [this] { FormActivate(); }, [this] { FKeeper.Restore(); }, [this] { FKeeper.Release(); });
}

framekit::TFillControls TMaski::Fill() const { return framekit::FillControlsOf(this); }

void TMaski::FormCreate(TObject*) {
  // The masks first: a pattern missing from the list stops the listing.
  View->SetDirectory(browserkit::BrowserFolder("Masks"));
  framekit::FillPatternList(ListView1, ImageList1);
}

void TMaski::FormActivate() {
  FKeeper.Prepare();
  UpdateObj();
}

void TMaski::UpdateObj() { framekit::UpdateObj(Fill()); }

void TMaski::ChooseColor(TPanel* Swatch) {
  ColorDialog1->Color = Swatch->Color();
  if (ColorDialog1->Execute()) Swatch->SetColor(ColorDialog1->Color);
}

void TMaski::CondaClick(TObject*) {
  if (Textur->ShowModal() == mrOk) Edit3->SetText(Textur->View->SelectedFile());
}

std::unique_ptr<TBitmap32> TMaski::LoadMask() {
  if (View->SelectedFile().empty() && View->Count() > 0) View->SetSelected(0);
  auto k = std::make_unique<TBitmap32>();
  k->LoadFromFile(View->SelectedFile());
  if (k->Empty()) throw Exception("The mask picture " + View->SelectedFile() + " has no pixels.");
  return k;
}

void TMaski::AppplyMask(TBitmap32* Picture, TBitmap32* Mask, const std::function<void(int32_t, int32_t)>& PaintRows) {
  // The mask inverted and stretched nearest over the picture, its
  // intensity the alpha: each mask pixel's intensity is found once, and
  // the picture's pixel (x, y) takes that of the mask's column
  // (x * ((w << 16) / W)) >> 16 and row alike, the nearest stretch's walk.
  const int32_t w = Mask->Width(), h = Mask->Height(), W = Picture->Width(), H = Picture->Height();
  if (W <= 0 || H <= 0) return;
  std::vector<uint32_t> intensity(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* s = Mask->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) intensity[size_t(y) * size_t(w) + size_t(x)] = ColorIntensity(~s[x]) << 24;
  }
  const int64_t dx = (int64_t(w) << 16) / W, dy = (int64_t(h) << 16) / H;
  std::vector<int32_t> cols(static_cast<size_t>(W));
  for (int32_t x = 0; x < W; ++x) cols[size_t(x)] = int32_t((x * dx) >> 16);
  // Each row on its own: the rows are spread over the cores. The alphas of
  // a mask row stretched to the picture's width are found once for the
  // picture rows that take it, and each row then takes them in one pass.
  // Rows painted first are masked in runs of a few, while they are still
  // in the cache.
  const int32_t run = PaintRows ? 16 : H;
  ForEachRowBand(H, W, [&intensity, &cols, &PaintRows, Picture, w, W, dy, run](int32_t First, int32_t Last) {
    std::vector<uint32_t> line(static_cast<size_t>(W));
    int64_t lineRow = -1;
    for (int32_t y0 = First; y0 < Last; y0 += run) {
      const int32_t y1 = std::min(Last, y0 + run);
      if (PaintRows) PaintRows(y0, y1);
      for (int32_t y = y0; y < y1; ++y) {
        const int64_t row = (y * dy) >> 16;
        if (row != lineRow) {
          masked_cpp::GatherRow(line.data(), intensity.data() + size_t(row) * size_t(w), cols.data(), W);
          lineRow = row;
        }
        masked_cpp::PutAlpha(Picture->GetScanLine(y), line.data(), W);
      }
    }
  });
  Picture->Changed();
}

std::string TMaski::Settings() const {
  const TBitmap32* bg = MainForm->ImgView->Bitmap();
  return framekit::FillSettings(Fill()) + "|" + View->SelectedFile() + "|" + IntToStr(bg->Width()) + "x" +
         IntToStr(bg->Height());
}

void TMaski::Framo() {
  TMainForm* f = MainForm;
  TBitmap32* bg = f->ImgView->Bitmap();
  if (bg->Empty()) throw Exception("There is no picture to frame.");
  const std::string settings = Settings();
  std::unique_ptr<TBitmap32> mask = LoadMask();
  // The fill takes the background's size as it is now: after a painted
  // border it is stretched over the unframed photo. It is made in the
  // frame layer's own picture, which joins the document once masked.
  layerframe::TFrameLayer layer = layerframe::NewFrameLayer();
  TBitmap32* m = layer->Bitmap();
  // A fill covers every pixel opaquely; without one (a pattern or texture
  // file missing) the picture is as a new one, transparent black.
  m->SetSizeForOverwrite(bg->Width(), bg->Height());
  const framekit::TFillPainter fill(Fill());
  const bool painted = fill.Paints();
  const int32_t w = m->Width();
  // Each run of rows is filled and then masked at once.
  AppplyMask(m, mask.get(), [&fill, painted, m, w](int32_t First, int32_t Last) {
    if (painted)
      fill.PaintArea(m, TRect(0, First, w, Last));
    else
      for (int32_t y = First; y < Last; ++y) FillDwords(m->ScanLine(y), w, 0);
  });
  // The background takes the unframed picture's pixels over while the
  // dialog shows, rather than a copy of them.
  FKeeper.LayOverUnframed(std::move(layer));
  FKeeper.MarkBuilt(settings);
}

void TMaski::Button3Click(TObject*) {
  framekit::BuildOrStay(this, [this] { Framo(); });
}

void TMaski::Button2Click(TObject*) {
  framekit::BuildOrStay(this, [this] {
    // Right after a preview of the same settings that preview is the mask.
    if (!FKeeper.Built(Settings())) Framo();
    FKeeper.Commit();
  });
}

void TMaski::ViewDblClick(TObject* Sender) {
  if (View->Selected() >= 0) Button3Click(Sender);
}

void TMaski::NoClick(TObject*) { FKeeper.Restore(); }
