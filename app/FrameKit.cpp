#include "app/FrameKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/FormKit.h"
#include "app/Gradient.h"
#include "app/MainUnit.h"
#include "gfx32/Gfx32_Blend.h"
#include "gfx32/Gfx32_LowLevel.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/BusyCursor.h"

bool TilePictureFile(const std::string& FileName, TBitmap32* Bitmap) {
  return TilePictureFile(FileName, Bitmap, {TRect(0, 0, Bitmap->Width(), Bitmap->Height())});
}

bool TilePictureFile(const std::string& FileName, TBitmap32* Bitmap, const std::vector<TRect>& Areas) {
  framekit::TTiling tiling(FileName);
  if (!tiling.Loaded()) return false;
  tiling.Paint(Bitmap, Areas);
  return true;
}

namespace framekit {

const char* const kThinFrameMessage =
    "The frame is thinner than one pixel on this picture: choose a greater thickness.";

std::string PatternFile(int32_t Number) { return StateFolder() + "/Patterns/pat" + IntToStr(Number) + ".bmp"; }

void FillPatternList(TListView* List, TImageList* Images) {
  List->Items()->Clear();
  Images->Clear();
  TBitmap icon;
  icon.SetSize(16, 16);
  for (int32_t n = 1; n <= kPatternCount; ++n) {
    TBitmap pattern;
    pattern.LoadFromFile(PatternFile(n));
    icon.Canvas()->StretchDraw(TRect(0, 0, 2 * pattern.Width() - 1, 2 * pattern.Height() - 1), &pattern);
    Images->Add(&icon, nullptr);
    TListItem* item = List->Items()->Add();
    item->SetImageIndex(n - 1);
    item->SetCaption(IntToStr(n));
  }
}

TPanel* Swatch(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, const char* Name, TColor Color) {
  auto* p = Place<TPanel>(Form, Parent, X, Y, 41, 21, Name);
  p->SetCaption("");
  p->SetBevelOuter(bvLowered);
  p->SetColor(Color);
  return p;
}

TSpeedButton* ColorButton(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, const char* Name) {
  auto* b = Place<TSpeedButton>(Form, Parent, X, Y, 23, 21, Name);
  b->SetCaption("...");
  return b;
}

TRadioButton* Radio(TForm* Form, TWinControl* Parent, int32_t X, int32_t Y, const char* Name, const char* Caption) {
  auto* r = Place<TRadioButton>(Form, Parent, X, Y, 150, 17, Name);
  r->SetCaption(Caption);
  return r;
}

void UpdateObj(const TFillControls& C) {
  const bool gradient = C.Gradient->Checked(), texture = C.Texturka->Checked(), pattern = C.CheckBox1->Checked();
  for (TControl* c : {static_cast<TControl*>(C.k1), static_cast<TControl*>(C.k2),
                      static_cast<TControl*>(C.SpeedButton2), static_cast<TControl*>(C.SpeedButton4)})
    c->SetEnabled(gradient);
  C.Button4->SetEnabled(texture);
  C.ListView1->SetEnabled(pattern);
}

int32_t SelectedPattern(const TFillControls& C) {
  TListItem* item = C.ListView1->Selected();
  return item ? item->Index() + 1 : 1;
}

TTiling::TTiling(const std::string& FileName) {
  if (FileName.empty() || !FileExists(FileName)) return;
  FTile.LoadFromFile(FileName);
  // A picture without pixels would tile forever in place: it tiles nothing.
  FLoaded = FTile.Width() > 0 && FTile.Height() > 0;
  if (!FLoaded || FTile.DrawMode() != dmOpaque) return;
  // Drawn opaquely, row y of the tiling is row y mod th of the tile
  // repeated from the picture's left edge: each row of an area is copied
  // from that row, widened here to some 256 pixels so that a narrow tile
  // takes few copies per row.
  const int32_t tw = FTile.Width(), th = FTile.Height();
  FRowsWidth = tw * ((255 + tw) / tw);
  FRows.resize(size_t(FRowsWidth) * size_t(th));
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < FRowsWidth; x += tw)
      std::memcpy(FRows.data() + size_t(y) * size_t(FRowsWidth) + size_t(x), FTile.GetScanLine(y),
                  size_t(tw) * sizeof(TColor32));
}

void TTiling::Paint(TBitmap32* Bitmap, const std::vector<TRect>& Areas) const {
  if (!FLoaded) return;
  for (const TRect& area : Areas) PaintArea(Bitmap, area);
  Bitmap->Changed();
}

void TTiling::PaintArea(TBitmap32* Bitmap, const TRect& Area) const {
  if (!FLoaded) return;
  const int32_t tw = FTile.Width(), th = FTile.Height();
  const int32_t l = std::max(Area.Left, 0), t = std::max(Area.Top, 0);
  const int32_t r = std::min(Area.Right, Bitmap->Width()), b = std::min(Area.Bottom, Bitmap->Height());
  if (l >= r || t >= b) return;
  if (!FRows.empty()) {
    const int32_t ww = FRowsWidth;
    for (int32_t y = t; y < b; ++y) {
      const TColor32* source = FRows.data() + size_t(y % th) * size_t(ww);
      TColor32* row = Bitmap->ScanLine(y);
      for (int32_t x = l; x < r;) {
        const int32_t from = x % ww, n = std::min(ww - from, r - x);
        std::memcpy(row + x, source + from, size_t(n) * sizeof(TColor32));
        x += n;
      }
    }
    return;
  }
  // Otherwise only the tiles over the area are drawn, each cut to it.
  for (int32_t y = t / th * th; y < b; y += th)
    for (int32_t x = l / tw * tw; x < r; x += tw) {
      const TRect part(std::max(x, l) - x, std::max(y, t) - y, std::min(x + tw, r) - x, std::min(y + th, b) - y);
      BlockTransfer(Bitmap, x + part.Left, y + part.Top, const_cast<TBitmap32*>(&FTile), part, FTile.DrawMode(),
                    FTile.OnPixelCombine);
    }
}

TFillPainter::TFillPainter(const TFillControls& C) {
  if (C.CheckBox1->Checked()) FPattern = std::make_unique<TTiling>(PatternFile(SelectedPattern(C)));
  if (C.Gradient->Checked()) {
    FGradient = true;
    FTop = uint32_t(ColorToRGB(C.k1->Color()));
    FBottom = uint32_t(ColorToRGB(C.k2->Color()));
    FSolid = WinColorToColor32(C.k1->Color());
  }
  if (C.Texturka->Checked()) FTexture = std::make_unique<TTiling>(C.Edit3->Text());
}

bool TFillPainter::Paints() const {
  return (FPattern && FPattern->Loaded()) || FGradient || (FTexture && FTexture->Loaded());
}

void TFillPainter::Paint(TBitmap32* Bitmap, const std::vector<TRect>& Areas) const {
  for (const TRect& a : Areas) PaintArea(Bitmap, a);
  if (Paints()) Bitmap->Changed();
}

void TFillPainter::PaintArea(TBitmap32* Bitmap, const TRect& Area) const {
  if (FPattern) FPattern->PaintArea(Bitmap, Area);
  if (FGradient) {
    // Equal colours fill with the top one; otherwise the rows GradientDown
    // paints on a 24-bit bitmap, written straight into the 32-bit one
    // (opaque), without the framework bitmap between.
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    const int32_t l = std::max(Area.Left, 0), r = std::min(Area.Right, w);
    if (l < r)
      for (int32_t y = std::max(Area.Top, 0); y < std::min(Area.Bottom, h); ++y) {
        const TColor32 c = FTop == FBottom ? FSolid : 0xFF000000u | gradient::GradientStep(FTop, FBottom, y, h);
        FillDwords(Bitmap->ScanLine(y) + l, r - l, c);
      }
  }
  if (FTexture) FTexture->PaintArea(Bitmap, Area);
}

bool FillByChoice(const TFillControls& C, TBitmap32* Bitmap) {
  return FillByChoice(C, Bitmap, {TRect(0, 0, Bitmap->Width(), Bitmap->Height())});
}

bool FillByChoice(const TFillControls& C, TBitmap32* Bitmap, const std::vector<TRect>& Areas) {
  const TFillPainter fill(C);
  fill.Paint(Bitmap, Areas);
  return fill.Paints();
}

std::string FillSettings(const TFillControls& C) {
  const char* fill = C.Gradient->Checked() ? "gradient" : C.Texturka->Checked() ? "texture" : C.CheckBox1->Checked() ? "pattern" : "none";
  return std::string(fill) + "|" + IntToStr(int32_t(ColorToRGB(C.k1->Color()))) + "|" +
         IntToStr(int32_t(ColorToRGB(C.k2->Color()))) + "|" + IntToStr(SelectedPattern(C)) + "|" + C.Edit3->Text();
}

std::vector<TRect> RectsAround(const TRect& Outer, const TRect& Hole) {
  std::vector<TRect> out;
  auto add = [&out](int32_t l, int32_t t, int32_t r, int32_t b) {
    if (l < r && t < b) out.emplace_back(l, t, r, b);
  };
  if (Outer.Left >= Outer.Right || Outer.Top >= Outer.Bottom) return out;
  const int32_t l = std::clamp(Hole.Left, Outer.Left, Outer.Right), r = std::clamp(Hole.Right, l, Outer.Right);
  const int32_t t = std::clamp(Hole.Top, Outer.Top, Outer.Bottom), b = std::clamp(Hole.Bottom, t, Outer.Bottom);
  if (l >= r || t >= b) {
    add(Outer.Left, Outer.Top, Outer.Right, Outer.Bottom);
    return out;
  }
  add(Outer.Left, Outer.Top, Outer.Right, t);
  add(Outer.Left, b, Outer.Right, Outer.Bottom);
  add(Outer.Left, t, l, b);
  add(r, t, Outer.Right, b);
  return out;
}


void RaiseRingRows(TBitmap32* Bitmap, int32_t N, int32_t First, int32_t Last) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  // Ring k is drawn when it encloses a pixel (2k below both sides) and its
  // contrast is not 0. On its rectangle (k, k)-(w - k, h - k) it blends,
  // in this order, the light top row, the dark bottom row, the light left
  // column and the dark right column, the columns without the corners.
  const int32_t rings = std::clamp((std::min(w, h) + 1) / 2, 0, std::max(N, 0));
  // Per ring, its light colour, and its dark one in the order of the right
  // columns from left to right (the innermost ring first). A ring of
  // contrast 0 is not drawn; its colours are clear, which a blend leaves
  // the pixel unchanged by.
  std::vector<TColor32> light(static_cast<size_t>(rings)), darkLeftToRight(static_cast<size_t>(rings));
  for (int32_t k = 0; k < rings; ++k) RaisedColours(N - 2 * k, light[size_t(k)], darkLeftToRight[size_t(rings - 1 - k)]);
  const auto dark = [&](int32_t K) { return darkLeftToRight[size_t(rings - 1 - K)]; };
  std::vector<TColor32> span(static_cast<size_t>(w));
  const auto drawn = [&](int32_t K) { return K >= 0 && K < rings && N - 2 * K != 0; };
  const auto line = [&](TColor32* Row, int32_t K, TColor32 C) {
    const int32_t n = w - 2 * K;
    FillDwords(span.data(), n, C);
    BlendRow(span.data(), Row + K, n);
  };
  // A pixel is blended by rings in their order. On row y the columns of the
  // rings k <= min(y - 1, h - 2 - y) come first, as they have the lower
  // numbers; then the top row of ring y and the bottom row of ring
  // h - 1 - y.
  for (int32_t y = std::max(First, 0); y < std::min(Last, h); ++y) {
    TColor32* row = Bitmap->ScanLine(y);
    const int32_t columns = std::min({rings, y, h - 1 - y});
    if (2 * columns <= w) {
      // The left and right columns do not meet: each side is one run.
      BlendRow(light.data(), row, columns);
      BlendRow(darkLeftToRight.data() + (rings - columns), row + (w - columns), columns);
    } else {
      for (int32_t k = 0; k < columns; ++k) {
        BlendColorsInPlace(light[size_t(k)], row[k]);
        BlendColorsInPlace(dark(k), row[w - 1 - k]);
      }
    }
    // A drawn ring's top row lies in the upper half, so the top row of ring
    // y, when drawn, never comes after the bottom row of ring h - 1 - y.
    if (drawn(y)) line(row, y, light[size_t(y)]);
    if (drawn(h - 1 - y)) line(row, h - 1 - y, dark(h - 1 - y));
    // The innermost ring across the height, one or two rows high, draws
    // its columns from row k + 1 back to row h - k - 2, the ends taken in
    // either order: over its own rows and, one row high, the rows above and
    // below it. It is the last ring on those rows.
    const int32_t inner = (h - 1) / 2;
    if (drawn(inner) && y >= std::min(inner + 1, h - inner - 2) && y <= std::max(inner + 1, h - inner - 2)) {
      BlendColorsInPlace(light[size_t(inner)], row[inner]);
      BlendColorsInPlace(dark(inner), row[w - 1 - inner]);
    }
  }
  EndMMX();
}

void RaiseRings(TBitmap32* Bitmap, int32_t N) {
  // Row by row, each row of the picture passes through the cache once.
  RaiseRingRows(Bitmap, N, 0, Bitmap->Height());
  Bitmap->Changed();
}

void CopyRaised(const TBitmap32& Photo, TBitmap32& Out, int32_t N) {
  const int32_t w = Photo.Width(), h = Photo.Height();
  Out.SetSizeForOverwrite(w, h);  // every row copied below
  CopyDrawSettings(Out, Photo);
  if (Out.Empty()) return;
  // Each band of rows is copied and raised while it is in the cache.
  ForEachRowBand(h, w, [&Photo, &Out, w, N](int32_t First, int32_t Last) {
    std::memcpy(Out.ScanLine(First), Photo.GetScanLine(First), size_t(Last - First) * size_t(w) * sizeof(TColor32));
    RaiseRingRows(&Out, N, First, Last);
  });
  Out.Changed();
}

void FollowTypedText(TUpDown* UpDown, TCustomEdit* Edit, std::function<void()> After) {
  Edit->OnChange = [UpDown, Edit, After = std::move(After)](TObject*) {
    int32_t v = 0;
    if (TryStrToInt(Trim(Edit->Text()), v)) UpDown->SetPosition(v);
    if (After) After();
  };
}

void PlaceOkCancel(TForm* Form, const char* OkName, int32_t X, int32_t Y, TButton*& Ok, TButton*& Cancel) {
  Ok = Place<TButton>(Form, Form, X, Y, 75, 25, OkName);
  Ok->SetCaption("OK");
  Ok->ModalResult = mrOk;
  Ok->SetDefault(true);
  Cancel = Place<TButton>(Form, Form, X + 88, Y, 75, 25, "Button2");
  Cancel->SetCaption("Cancel");
  Cancel->ModalResult = mrCancel;
  Cancel->SetCancel(true);
}

void TToolShowing::Bind(TForm* Form, std::function<void()> Prepare, std::function<void()> CancelRestore,
                        std::function<void()> Release) {
  FForm = Form;
  FPrepare = std::move(Prepare);
  FCancelRestore = std::move(CancelRestore);
  FRelease = std::move(Release);
  Form->OnShow = [this](TObject*) {
    FArmed = true;
    FPrepared = false;
  };
  Form->OnActivate = [this](TObject*) {
    if (!FArmed) return;
    FArmed = false;
    {
      TBusyCursor busy;
      FPrepare();
    }
    FPrepared = true;
  };
  Form->OnClose = [this](TObject*, TCloseAction&) {
    if (FPrepared && FForm->ModalResult != mrOk && FCancelRestore) {
      TBusyCursor busy;
      FCancelRestore();
    }
    FPrepared = false;
    FArmed = true;
    if (FRelease) FRelease();
  };
}

void TKeptBackground::Prepare() {
  FBuilt.Clear();
  FPixels.reset();
  FShowing = true;
}

void TKeptBackground::Replace(TBitmap32& Framed) {
  FBuilt.Clear();
  // One exchange: the background never shows an empty picture between.
  ExchangePictures(*MainForm->ImgView->Bitmap(), Framed);
  if (FShowing && !FPixels) {
    FPixels = std::make_unique<TBitmap32>();
    TakePicture(*FPixels, Framed);
  }
}

void TKeptBackground::Build(int32_t W, int32_t H, const std::function<void(TBitmap32&)>& Draw) {
  TBitmap32& shown = *MainForm->ImgView->Bitmap();
  if ((FShowing && !FPixels) || shown.Width() != W || shown.Height() != H) {
    TBitmap32 built;
    Draw(built);
    Replace(built);
    return;
  }
  // The view hears of the new pixels once, when all are written.
  shown.BeginUpdate();
  try {
    Draw(shown);
  } catch (...) {
    shown.EndUpdate();
    throw;
  }
  shown.EndUpdate();
  FBuilt.Clear();
  // The draw settings of a new picture, as the exchange of a Replace gives.
  CopyDrawSettings(shown, TBitmap32());
  shown.Changed();
}

TBitmap32* TKeptBackground::Picture() const {
  if (FPixels) return FPixels.get();
  return FShowing ? MainForm->ImgView->Bitmap() : nullptr;
}

void TKeptBackground::Restore() {
  FBuilt.Clear();
  if (FPixels) TakePicture(*MainForm->ImgView->Bitmap(), *FPixels);
  FPixels.reset();
}

void TKeptBackground::Release() {
  FBuilt.Clear();
  FPixels.reset();
  FShowing = false;
}

bool BuildOrStay(TForm* Form, const std::function<void()>& Build) {
  try {
    // The hourglass goes before an error's message shows.
    TBusyCursor busy;
    Build();
    return true;
  } catch (...) {
    Application->HandleException(Form);
  }
  Form->ModalResult = mrNone;
  return false;
}

void SetToolViewSettings(TTHumbview* View, TPercent Size, TScrollMode Scroll, bool MinMemory) {
  View->SetSorted(true);
  View->SetAsButtons(true);
  View->SetThumbGap(4);
  View->SetTitlePlacement(T_Down);
  View->SetSize(Size);
  View->SetScrollMode(Scroll);
  View->MinMemory = MinMemory;
}

void PassDialogKeys(TForm* Form, TTHumbview* View, TButton* Ok, TButton* Cancel) {
  Form->KeyPreview = true;
  Form->OnKeyDown = [Form, View, Ok, Cancel](TObject*, WORD& Key, TShiftState) {
    if (Form->ActiveControl() != View) return;
    if (Key == VK_RETURN) {
      Key = 0;
      Ok->Click();
    } else if (Key == VK_ESCAPE) {
      Key = 0;
      Cancel->Click();
    }
  };
}

}  // namespace framekit
