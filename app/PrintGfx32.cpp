/*
 * Places the flattened picture on a preview page and prints it where it lies. The page bitmap is
 * as large as the printer's page, so the Location of the picture's layer, FPicture, serves both as
 * preview place and as print place. A change of printer or orientation runs SetPage32 before
 * SetLayer, because the presets are computed from the page bitmap. TransMera carries the layer's
 * size into the fields and CorrectSize carries the fields into the layer; handlers are unhooked
 * during such writes so that the two do not chase each other.
 */
#include "app/PrintGfx32.h"

#include <algorithm>
#include <cmath>

#include "app/CropL.h"
#include "app/FormKit.h"
#include "app/Im_rasm.h"
#include "app/MainUnit.h"
#include "gfx32/Gfx32_Transforms.h"
#include "gfx32/Gfx32_UncachedCopy.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Parallel.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Printers.h"

TQVTPrint* QVTPrint = nullptr;

namespace printgfx32_cpp {

// The black frame drawn on the preview page: its outer edge this far inside
// the page edge (the margin "Fit to page" and "Fill the page" keep), this
// thick.
constexpr int32_t kFrameInset = 100;
constexpr int32_t kFrameWidth = 20;
// The limit for Zoom, 2000%, which is also the largest number ScaleComboChange accepts.
constexpr double kMaxScale = 20;

bool IsNumber(const std::string& S, int32_t& Value) { return TryStrToInt(S, Value); }

// Writes every pixel of Page: white, with a black frame kFrameWidth thick
// whose outer edge lies kFrameInset inside the page edge (a page too small
// for white within has the frame's rectangle black all over). Each pixel is
// written once, row by row, and a page too large for the cache (35
// megapixels on an A4 page at 600 dpi) past it, so that its lines are not
// read from memory only to be overwritten.
void PaintPage(TBitmap32& Page) {
  const int32_t w = Page.Width(), h = Page.Height();
  if (w <= 0 || h <= 0) return;
  // On a page 1000 pixels wide the frame takes columns 100 to 119 and 880 to 899, with white from
  // 120 to 879.
  const int32_t inner = kFrameInset + kFrameWidth;
  // True when at least one white pixel fits inside the frame, which takes a page of more than 240
  // pixels each way.
  const bool hollow = w - inner > inner && h - inner > inner;
  // The frame's columns, clipped to the page: its outer edges and, when
  // hollow, the white within.
  const int32_t left = std::clamp(kFrameInset, 0, w), right = std::clamp(w - kFrameInset, left, w);
  // When not hollow, each framed row takes the band branch below, so these two matter for a hollow
  // frame only. On a page 150 wide left and right both become 100, and the black run is empty.
  const int32_t innerLeft = hollow ? inner : right, innerRight = hollow ? w - inner : right;
  const bool uncached = CopyPastCache(size_t(w) * size_t(h) * sizeof(TColor32));
  TColor32* bits = Page.Bits();
  // A band writes its own rows and nothing else, so no band depends on another.
  ForEachRowBand(h, w, [&](int32_t First, int32_t Last) {
    auto fill = [&](TColor32* Row, int32_t From, int32_t To, TColor32 Color) {
      // Leaves before the length is turned into a size_t, where a negative one would become a huge
      // count.
      if (To <= From) return;
      if (uncached)
        FillDwordsPastCache(Row + From, Color, size_t(To - From));
      else
        std::fill(Row + From, Row + To, Color);
    };
    for (int32_t y = First; y < Last; ++y) {
      TColor32* row = bits + size_t(y) * size_t(w);
      const bool framed = y >= kFrameInset && y < h - kFrameInset;
      // Rows that are black from left to right: the frame's top and bottom bars, or each framed
      // row when there is no room for white.
      const bool band = !hollow || y < inner || y >= h - inner;
      if (!framed) {
        fill(row, 0, w, clWhite32);
      } else if (band) {
        fill(row, 0, left, clWhite32);
        fill(row, left, right, clBlack32);
        fill(row, right, w, clWhite32);
      } else {
        fill(row, 0, left, clWhite32);
        fill(row, left, innerLeft, clBlack32);
        fill(row, innerLeft, innerRight, clWhite32);
        fill(row, innerRight, right, clBlack32);
        fill(row, right, w, clWhite32);
      }
    }
    // Called inside the band, so that whoever made the uncached writes also ends them before the
    // band counts as done.
    if (uncached) EndCopiesPastCache();
  });
}

}  // namespace printgfx32_cpp

using namespace printgfx32_cpp;

TQVTPrint::TQVTPrint(TComponent* AOwner) : TDialogBase(AOwner, "QVTPrint", "Print", 780, 548) {
  PrintView = Place<TImgView32>(this, this, 8, 8, 500, 500, "PrintView");
  PrintView->SetColor(clBtnShadow);
  PrintView->SetBitmapAlign(baCenter);
  AddLabel(this, "Scale", 8, 520);
  ScaleCombo = Place<TComboBox>(this, this, 50, 516, 80, 21, "ScaleCombo");
  for (const char* s : {"1%", "2%", "3%", "5%", "7%", "10%", "15%", "25%", "50%", "75%", "100%"})
    ScaleCombo->Items()->Add(s);

  const int32_t x = 520;
  AddLabel(this, "Printer", x, 10);
  MyPrinters = Place<TComboBox>(this, this, x, 26, 252, 21, "MyPrinters");
  MyPrinters->SetStyle(csDropDownList);
  AddLabel(this, "Copies", x, 58);
  Edit1 = Place<TEdit>(this, this, x + 50, 54, 60, 21, "Edit1");
  UpDown3 = AddUpDown(this, Edit1, "UpDown3", 2000);
  UpDown3->SetPosition(1);
  Button3 = AddButton("Button3", "Properties", x + 160, 52, mrNone);
  Button3->SetWidth(92);

  TGroupBox* orientation = AddGroup("Page Orientation", x, 86, 252, 48);
  Book = Place<TRadioButton>(this, orientation, 12, 20, 100, 17, "Book");
  Book->SetCaption("Portrait");
  Book->SetChecked(true);
  Album = Place<TRadioButton>(this, orientation, 130, 20, 100, 17, "Album");
  Album->SetCaption("Landscape");

  TGroupBox* presets = AddGroup("Presets", x, 142, 252, 92);
  Orig = Place<TRadioButton>(this, presets, 12, 20, 110, 17, "Orig");
  Orig->SetCaption("Actual size");
  Orig->SetChecked(true);
  Fit = Place<TRadioButton>(this, presets, 130, 20, 110, 17, "Fit");
  Fit->SetCaption("Fit to page");
  Fill = Place<TRadioButton>(this, presets, 12, 44, 110, 17, "Fill");
  Fill->SetCaption("Fill the page");
  Custom = Place<TRadioButton>(this, presets, 130, 44, 110, 17, "Custom");
  Custom->SetCaption("Custom");

  TGroupBox* size = AddGroup("Size", x, 242, 252, 116);
  AddLabel(size, "Width", 12, 23);
  ImageWidth = Place<TVxSpinEdit>(this, size, 70, 20, 90, 21, "ImageWidth");
  AddLabel(size, "Height", 12, 51);
  ImageHeight = Place<TVxSpinEdit>(this, size, 70, 48, 90, 21, "ImageHeight");
  for (TVxSpinEdit* e : {ImageWidth, ImageHeight}) {
    e->SetValueType(vtFloat);
    e->SetDecimal(2);
    e->MaxValue = 30000;
  }
  Mera = Place<TComboBox>(this, size, 170, 20, 70, 21, "Mera");
  Mera->SetStyle(csDropDownList);
  Mera->Items()->Add("Cm");
  Mera->Items()->Add("Inches");
  Mera->SetItemIndex(0);
  propos = Place<TCheckBox>(this, size, 12, 84, 150, 17, "propos");
  propos->SetCaption("Keep Proportion");
  propos->SetChecked(true);

  Prog = Place<TProgressBar>(this, this, x, 372, 252, 16, "Prog");
  Prog->SetMin(0);
  // Button1Click sets the bar by hand, from 1 to 5, as the job goes on.
  Prog->SetMax(5);
  Button1 = AddButton("Button1", "Print", x + 80, 512, mrOk);
  Button1->SetDefault(true);
  Button2 = AddButton("Button2", "Close", x + 170, 512, mrCancel);
  Button2->SetCancel(true);

  FShowing.Bind(
      this, [this] { FormActivate(this); }, nullptr,
      [this] {
        // FormClose has to be given a close action, though it does not use it.
        TCloseAction a = caHide;
        FormClose(this, a);
      });
  Book->OnClick = [this](TObject*) {
    SetPage32();
    SetLayer();
  };
  // One handler serves both buttons, as SetPage32 reads Book's state and not the sender.
  Album->OnClick = Book->OnClick;
  for (TRadioButton* r : {Orig, Fit, Custom}) r->OnClick = [this](TObject*) { SetLayer(); };
  Fill->OnClick = [this](TObject*) {
    // This preset ignores the picture's proportion. With the box left checked, the next edit of
    // one field would pull the other back to that proportion.
    propos->SetChecked(false);
    SetLayer();
  };
  // A new unit rewrites the numbers in the fields; the layer keeps its size.
  Mera->OnChange = [this](TObject*) { TransMera(); };
  // Another printer has another page: the preview and the preset follow.
  MyPrinters->OnChange = [this](TObject*) {
    // The printer has to be switched first, since SetPage32 asks it for its page size.
    Printer()->SetPrinterIndex(MyPrinters->ItemIndex());
    SetPage32();
    SetLayer();
  };
  ImageWidth->OnChange = [this](TObject* s) { ImageWidthChange(s); };
  ImageHeight->OnChange = [this](TObject* s) { ImageHeightChange(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  ScaleCombo->OnChange = [this](TObject* s) { ScaleComboChange(s); };
  PrintView->OnMouseWheelUp = [this](TObject* s, TShiftState sh, TPoint p, bool& h) {
    PrintViewMouseWheelUp(s, sh, p, h);
  };
  PrintView->OnMouseWheelDown = [this](TObject* s, TShiftState sh, TPoint p, bool& h) {
    PrintViewMouseWheelDown(s, sh, p, h);
  };
}

// Runs Fn with both size handlers unhooked. Otherwise writing the width would start CorrectSize
// while the height field still held its old value, and the layer would take that mixed size.
template <class F>
void TQVTPrint::Quietly(F&& Fn) {
  TNotifyEvent w = std::move(ImageWidth->OnChange), h = std::move(ImageHeight->OnChange);
  ImageWidth->OnChange = nullptr;
  ImageHeight->OnChange = nullptr;
  Fn();
  ImageWidth->OnChange = std::move(w);
  ImageHeight->OnChange = std::move(h);
}

// Each activation starts with the first printer and centimetres. The page comes before the layer
// that is placed on it, and ShowScale comes last because SetPage32 chooses the scale.
void TQVTPrint::FormActivate(TObject*) {
  TBusyCursor busy;
  Prog->SetPosition(0);
  TStrings* names = Printer()->Printers();
  MyPrinters->Items()->Assign(names);
  MyPrinters->SetItemIndex(0);
  Printer()->SetPrinterIndex(0);
  Mera->SetItemIndex(0);
  SetPage32();
  SetLayer();
  ShowScale();
}

// The selection is let go before the layers are destroyed, and the pointers are cleared so that
// later calls such as TransMera see that there is no picture. Deleting the page gives back its
// memory, about 140 MB for 35 megapixels at four bytes each.
void TQVTPrint::FormClose(TObject*, TCloseAction&) {
  SetSelection(nullptr);
  PrintView->Layers()->Clear();
  FPicture = nullptr;
  FRubberBand = nullptr;
  FSelection = nullptr;
  PrintView->Bitmap()->Delete();
}

// At 600 dpi an inch is 600 pixels and a centimetre 600 / 2.54 = 236.22, so 10 cm are 2362 pixels.
// One resolution serves both directions.
double TQVTPrint::PixelsPerUnit() const {
  const double dpi = Printer()->Device()->Resolution();
  return Mera->ItemIndex() == 1 ? dpi : dpi / 2.54;
}

void TQVTPrint::SetPage32() {
  // Set before the page size is read, because turning the page changes its width and height.
  Printer()->SetOrientation(Book->Checked() ? poPortrait : poLandscape);
  const int32_t w = Printer()->PageWidth(), h = Printer()->PageHeight();
  SetSelection(nullptr);
  PrintView->Layers()->Clear();
  FPicture = nullptr;
  FRubberBand = nullptr;
  TBitmap32* page = PrintView->Bitmap();
  page->BeginUpdate();
  // The new pixels need no clearing, as PaintPage writes each one. Updates are held until the page
  // is complete, and Changed then reports it once.
  page->SetSizeForOverwrite(w, h);
  PaintPage(*page);
  page->EndUpdate();
  page->Changed();
  const TRect vr = PrintView->GetViewportRect();
  const double cw = vr.Right - vr.Left, ch = vr.Bottom - vr.Top;
  if (w > 0 && h > 0 && cw > 0 && ch > 0) {
    // The tighter direction decides, and the 1.2 leaves some room around the page. A 4960 x 7016
    // page in a 500 x 500 viewport gives min(0.1008, 0.0713) / 1.2, about 0.059.
    const double scale = std::min(cw / w, ch / h);
    PrintView->SetScale(float(scale / 1.2));
  }
}

// Width over height, 1.33 for a 1600 x 1200 picture. Without a picture it is 1, which keeps the
// division in ImageWidthChange defined.
double TQVTPrint::Aspect() const {
  TBitmap32* p = MainForm->FlattenedPicture.get();
  return p && p->Height() > 0 ? double(p->Width()) / p->Height() : 1.0;
}

// Builds the picture's layer anew at the place the preset gives. With "Custom" checked the present
// layer and its place are kept, and only the fields are refreshed.
void TQVTPrint::SetLayer() {
  if (!Custom->Checked()) {
    SetSelection(nullptr);
    PrintView->Layers()->Clear();
    FRubberBand = nullptr;
    auto* layer = PrintView->Layers()->Add<TBitmapLayer>();
    TBitmap32* picture = MainForm->FlattenedPicture.get();
    // The layer gets its own copy, so the draw mode set next does not touch MainForm's picture.
    if (picture) layer->Bitmap()->Assign(picture);
    layer->Bitmap()->SetDrawMode(dmBlend);
    const double W = PrintView->Bitmap()->Width(), H = PrintView->Bitmap()->Height();
    const double w = layer->Bitmap()->Width(), h = layer->Bitmap()->Height();
    const double a = h > 0 ? w / h : 1.0;
    TFloatRectRec r{};
    if (Fit->Checked()) {
      // As large as the area inside the margins allows, keeping the
      // picture's proportion: its width or its height fills that area.
      const double m = kFrameInset;
      // On a 4960 x 7016 page the area is 4760 x 6816. A 1600 x 1200 picture is wider in
      // proportion (1.33 against 0.70), so it takes the full 4760 and a height of 3570. The lower
      // bound of 1 keeps the division defined on a tiny page.
      const double aw = std::max(W - 2 * m, 1.0), ah = std::max(H - 2 * m, 1.0);
      if (a >= aw / ah)
        r = TFloatRectRec{float(m), float(m), float(m + aw), float(m + aw / a)};
      else
        r = TFloatRectRec{float(m), float(m), float(m + a * ah), float(m + ah)};
    } else if (Fill->Checked()) {
      // The same margins as kFrameInset, written out: both numbers have to change together.
      r = TFloatRectRec{100, 100, float(W - 100), float(H - 100)};
    } else {
      // "Actual size" gives each picture pixel one printer pixel, so 1200 pixels at 600 dpi print
      // two inches wide. The picture is centred on the middle of the visible area, not of the
      // page.
      const TRect vr = PrintView->GetViewportRect();
      const TPoint c = PrintView->ControlToBitmap(TPoint((vr.Left + vr.Right) / 2, (vr.Top + vr.Bottom) / 2));
      const float l = float(c.X - w / 2), t = float(c.Y - h / 2);
      r = TFloatRectRec{l, t, l + float(w), t + float(h)};
    }
    layer->SetLocation(r);
    // Makes the Location count in page pixels, so the picture scrolls and zooms with the page.
    layer->SetScaled(true);
    layer->SetMouseEvents(true);
    layer->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
      LayerMouseDown(s, b, sh, x, y);
    };
    FPicture = layer;
    SetSelection(layer);
  }
  TransMera();
}

void TQVTPrint::SetSelection(TPositionedLayer* Layer) {
  SelectWithRubberBand(PrintView, FRubberBand, FSelection, Layer,
                       [this](TObject* s, const TFloatRectRec& o, TFloatRectRec& n, TRubberbandDragState d,
                              TShiftState sh) { RBResizing(s, o, n, d, sh); });
}

void TQVTPrint::LayerMouseDown(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t) {
  // A sender that is no positioned layer gives nullptr, which clears the selection.
  SetSelection(dynamic_cast<TPositionedLayer*>(Sender));
}

// The size is rounded to whole printer pixels before it is converted, and taken as absolute
// because a layer's sides may be swapped. The handlers stay quiet here; they would otherwise write
// the field's rounded value back into the layer.
void TQVTPrint::TransMera() {
  if (!FPicture) return;
  const TFloatRectRec r = FPicture->Location();
  const double f = PixelsPerUnit();
  Quietly([&] {
    ImageWidth->SetValue(std::abs(Round(r.Right - r.Left)) / f);
    ImageHeight->SetValue(std::abs(Round(r.Top - r.Bottom)) / f);
  });
}

// The top left corner stays and the other two sides move: 5 inches at 600 dpi put Right 3000
// pixels past Left.
void TQVTPrint::CorrectSize() {
  if (!FPicture) return;
  const double f = PixelsPerUnit();
  TFloatRectRec r = FPicture->Location();
  r.Right = float(r.Left + ImageWidth->Value() * f);
  r.Bottom = float(r.Top + ImageHeight->Value() * f);
  FPicture->SetLocation(r);
  // The rubber band takes up the new place.
  SetSelection(nullptr);
  SetSelection(FPicture);
}

void TQVTPrint::ImageWidthChange(TObject*) {
  // The height is set before CorrectSize reads both fields. Its handler is unhooked, or it would
  // recompute the width while the user is still typing it. With an aspect of 1.33, a width of 10
  // gives a height of 7.5.
  if (propos->Checked()) {
    TNotifyEvent hook = std::move(ImageHeight->OnChange);
    ImageHeight->OnChange = nullptr;
    ImageHeight->SetValue(ImageWidth->Value() / Aspect());
    ImageHeight->OnChange = std::move(hook);
  }
  CorrectSize();
}

void TQVTPrint::ImageHeightChange(TObject*) {
  if (propos->Checked()) {
    // The mirror of ImageWidthChange: here the width follows, so it is the width's handler that
    // has to be silent.
    TNotifyEvent hook = std::move(ImageWidth->OnChange);
    ImageWidth->OnChange = nullptr;
    ImageWidth->SetValue(ImageHeight->Value() * Aspect());
    ImageWidth->OnChange = std::move(hook);
  }
  CorrectSize();
}

void TQVTPrint::RBResizing(TObject*, const TFloatRectRec& Old, TFloatRectRec& New, TRubberbandDragState DragState,
                           TShiftState Shift) {
  // A move does not change the size, and a drag without Shift, Alt or Ctrl goes through as the
  // rubber band proposes it.
  if (DragState == rdsMove || DragState == rdsNone) return;
  if (!(Shift.Contains(ssShift) || Shift.Contains(ssAlt) || Shift.Contains(ssCtrl))) return;
  if (Shift.Contains(ssCtrl)) {
    // Symmetric about the old centre: the dragged side or corner sets the
    // half width and height.
    const float cx = (Old.Left + Old.Right) / 2, cy = (Old.Top + Old.Bottom) / 2;
    // Starting from the old half sizes lets a dragged side change one direction and leave the
    // other as it was.
    float hw = std::abs(Old.Right - Old.Left) / 2, hh = std::abs(Old.Bottom - Old.Top) / 2;
    // With old sides at 100 and 300 the centre is 200; dragging the right side to 350 makes hw
    // 150, and the new sides are 50 and 350.
    switch (DragState) {
      case rdsSizeL: hw = cx - New.Left; break;
      case rdsSizeR: hw = New.Right - cx; break;
      case rdsSizeT: hh = cy - New.Top; break;
      case rdsSizeB: hh = New.Bottom - cy; break;
      case rdsSizeTL: hw = cx - New.Left, hh = cy - New.Top; break;
      case rdsSizeTR: hw = New.Right - cx, hh = cy - New.Top; break;
      case rdsSizeBL: hw = cx - New.Left, hh = New.Bottom - cy; break;
      case rdsSizeBR: hw = New.Right - cx, hh = New.Bottom - cy; break;
      default: break;
    }
    // Dragging past the centre makes the half size negative; the bound keeps the picture at least
    // 4 pixels across and stops it from turning inside out.
    hw = std::max(hw, 2.0f);
    hh = std::max(hh, 2.0f);
    New = TFloatRectRec{cx - hw, cy - hh, cx + hw, cy + hh};
  }
  // The width leads whichever handle is dragged: 400 pixels at an aspect of 4:3 give a height of
  // 300.
  if (propos->Checked()) New.Bottom = float(New.Top + Round((New.Right - New.Left) / Aspect()));
  // The fields follow the new place, which the layer takes after this event.
  if (FPicture) {
    // TransMera reads the size from the layer, so the layer holds New for that call only and then
    // gets its old place back.
    const TFloatRectRec keep = FPicture->Location();
    FPicture->SetLocation(New);
    TransMera();
    FPicture->SetLocation(keep);
  }
  // With "Custom" checked SetLayer leaves the layer alone, so no preset overwrites the dragged
  // size.
  Custom->SetChecked(true);
}

void TQVTPrint::Button3Click(TObject*) {
  if (!MainForm->PrinterSetupDialog1->Execute()) return;
  // The radio buttons take over the orientation chosen in the setup dialog before SetPage32 runs,
  // because SetPage32 sets the printer from Book and would otherwise undo that choice.
  if (Printer()->Orientation() == poPortrait)
    Book->SetChecked(true);
  else
    Album->SetChecked(true);
  SetPage32();
  SetLayer();
}

// The handler is unhooked because ScaleComboChange itself ends by calling this method.
void TQVTPrint::ShowScale() {
  TNotifyEvent hook = std::move(ScaleCombo->OnChange);
  ScaleCombo->OnChange = nullptr;
  const std::string text = IntToStr(Round(double(PrintView->Scale()) * 100)) + "%";
  ScaleCombo->SetText(text);
  // Puts the caret before the percent sign, at position 2 in "25%", so that typing goes on in the
  // number.
  ScaleCombo->SetSelStart(int32_t(text.size()) - 1);
  ScaleCombo->OnChange = std::move(hook);
}

// Steps of 1.1 and 1 / 1.1 cancel out, rounding aside, except at the limit: from 19 a step up
// stops at 20, not 20.9.
void TQVTPrint::Zoom(double Factor) {
  PrintView->SetScale(float(std::min(double(PrintView->Scale()) * Factor, kMaxScale)));
  ShowScale();
}

void TQVTPrint::PrintViewMouseWheelUp(TObject*, TShiftState, TPoint, bool&) { Zoom(1.1); }
void TQVTPrint::PrintViewMouseWheelDown(TObject*, TShiftState, TPoint, bool&) { Zoom(1 / 1.1); }
void TQVTPrint::SpeedButton1Click(TObject*) { Zoom(1.1); }
void TQVTPrint::SpeedButton2Click(TObject*) { Zoom(1 / 1.1); }

void TQVTPrint::ScaleComboChange(TObject*) {
  std::string t;
  // Accepts "75", "75%" and "75 %" alike.
  for (char c : ScaleCombo->Text())
    if (c != '%' && c != ' ') t += c;
  // An emptied field is left alone so that a new number can be typed. Any other text that is no
  // number from 1 to 2000 is replaced by the present scale in ShowScale.
  if (t.empty()) return;
  int32_t n = 0;
  if (IsNumber(t, n) && n >= 1 && n <= 2000) PrintView->SetScale(float(n / 100.0));
  ShowScale();
}

// Asks about replacing a file before any work is done, so a refusal costs nothing; only then is
// the picture resampled and sent.
void TQVTPrint::Button1Click(TObject*) {
  // A printer that writes files writes the document's print file, as File >
  // Print does; one already there is replaced only when the user says so,
  // as Save As asks.
  {
    TPrinter* printer = Printer();
    // The printer is chosen before its device is asked for a file name. With nothing selected the
    // index is -1, which becomes the first printer.
    printer->SetPrinterIndex(std::max(MyPrinters->ItemIndex(), 0));
    MainForm->PreparePrint();
    const std::string file = printer->Device()->FirstOutputFile(printer->Title);
    // An empty name means there is no file to ask about.
    if (!file.empty() && FileExists(file) && !AskReplaceFile(file, "Print")) {
      // The button carries mrOk; resetting the result keeps the dialog open after a refusal.
      ModalResult = mrNone;
      return;
    }
  }
  const bool printed = framekit::BuildOrStay(this, [this] {
    TPrinter* printer = Printer();
    try {
      printer->SetCopies(UpDownValue(UpDown3));
      printer->SetPrinterIndex(std::max(MyPrinters->ItemIndex(), 0));
      Prog->SetPosition(1);
      const TFloatRectRec r = FPicture ? FPicture->Location() : TFloatRectRec{};
      // Rounded just as in TransMera, so the printed size is the one the fields are computed from.
      // The page bitmap has the printer's resolution, so no conversion is needed.
      const int32_t w = std::abs(Round(r.Right - r.Left)), h = std::abs(Round(r.Top - r.Bottom));
      TBitmap32 sized;
      sized.SetSize(w, h);
      Prog->SetPosition(2);
      // Without a picture or with a side of 0 there is nothing to stretch.
      if (FPicture && w > 0 && h > 0) {
        TBitmap32* source = FPicture->Bitmap();
        // Filtered, so that a picture reduced for the page loses no detail to
        // skipped pixels.
        StretchTransfer(&sized, TRect(0, 0, w, h), source, TRect(0, 0, source->Width(), source->Height()),
                        sfLinear, dmOpaque);
      }
      Prog->SetPosition(3);
      // The printer's canvas draws a TBitmap, so the 32-bit result is converted first.
      TBitmap framework;
      sized.AssignTo(&framework);
      Prog->SetPosition(4);
      // The job is opened only after the picture is ready, so a failure while resampling or
      // converting leaves no job to abort.
      printer->BeginDoc();
      printer->Canvas()->Draw(Round(r.Left), Round(r.Top), &framework);
      printer->EndDoc();
      Prog->SetPosition(5);
    } catch (...) {
      // Nothing of a job that failed is kept.
      if (printer->Printing()) printer->Abort();
      Prog->SetPosition(0);
      // Passed on for BuildOrStay to deal with, once the job and the progress bar have been reset.
      throw;
    }
  });
  if (printed) MainForm->ShowPrinted();
}
