// The shared half of the print-preview forms and the glyphs of their buttons.
#include "imagelib/io/ieprnform.h"

#include <memory>
#include <vector>

#include "imagelib/core/ieexif.h"
#include "imagelib/vect/ievect.h"
#include "platform/rtl/Math.h"
#include "platform/vcl/Printers.h"
#include "platform/winapi/Windows.h"

namespace ieprnform_cpp {

// Restores the screen cursor however the handler leaves.
struct TCursorGuard {
  TCursor Saved;
  TCursorGuard() : Saved(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
  ~TCursorGuard() { Screen->SetCursor(Saved); }
};

// A 16 x 16 glyph drawn on a grid of letters: '#' black, 'g' grey, 'w'
// white, 'b' blue, 'y' yellow; '.' is the olive of the bottom-left pixel,
// which the speed buttons draw transparent.
using TGlyphGrid = std::vector<std::string>;

TColor GlyphColor(char c) {
  switch (c) {
    case '#': return clBlack;
    case 'g': return clGray;
    case 'w': return clWhite;
    case 'b': return clNavy;
    case 'y': return clYellow;
    default: return clOlive;
  }
}

// The page with its nine cells; the cell Index is filled in blue.
TGlyphGrid PositionGlyph(int32_t Index) {
  TGlyphGrid g(16, std::string(16, '.'));
  for (int y = 1; y <= 14; ++y)
    for (int x = 2; x <= 13; ++x) g[y][x] = (y == 1 || y == 14 || x == 2 || x == 13) ? '#' : 'w';
  // Cells are 3 pixels square, 3 apart across and 4 apart down, which leaves a white line between
  // rows. Index 5 gives cx = 4 + 2 * 3 = 10 and cy = 3 + 1 * 4 = 7, so columns 10..12 and rows
  // 7..9 turn blue. Index 8 ends at column 12 and row 13, just inside the black border.
  const int cx = 4 + (Index % 3) * 3, cy = 3 + (Index / 3) * 4;
  for (int y = cy; y < cy + 3; ++y)
    for (int x = cx; x < cx + 3; ++x) g[y][x] = 'b';
  return g;
}

const TGlyphGrid kPrinter = {
    "................", "....########....", "....#wwwwww#....", "....#w####w#....", "....#wwwwww#....",
    "..############..", ".#gggggggggggg#.", ".#gggggggggyyg#.", ".#gggggggggggg#.", ".#gggggggggggg#.",
    ".##############.", "..#wwwwwwwwww#..", "..#w######ww#...", "..#wwwwwwwww#...", "..###########...",
    "................"};
const TGlyphGrid kSetup = {
    "................", "..##########....", "..#wwwwwwww#....", "..#w######w#....", "..#wwwwwwww#....",
    "..#w####www#....", "..#wwwwww####...", "..#w###ww#gg##..", "..#wwwww#g##g#..", "..#wwwwww#gg#g#.",
    "..#wwwwwww#####.", "..##########..#.", "...............#", "................", "................",
    "................"};

// Draws the grid into a bitmap, saves that to a memory stream and registers the bytes as a bitmap
// resource. The grid is indexed without a check, so it must have 16 rows of at least 16 letters.
void RegisterGlyph(const std::string& Name, const TGlyphGrid& Grid) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) b.Canvas()->SetPixels(x, y, GlyphColor(Grid[y][x]));
  TMemoryStream s;
  b.SaveToStream(&s);
  RegisterResource(RT_BITMAP, Name, static_cast<const uint8_t*>(s.Memory()), size_t(s.Size()));
}

}  // namespace ieprnform_cpp

std::string IEPrnFloatText(double Value) { return FloatToStrF(Value, ffGeneral, 4, 4); }

void IERegisterPrintGlyphs() {
  using namespace ieprnform_cpp;
  for (int32_t i = 0; i < 9; ++i) RegisterGlyph("IEPRN_POS" + std::to_string(i), PositionGlyph(i));
  RegisterGlyph("IEPRN_SETUP", kSetup);
  RegisterGlyph("IEPRN_PRINT", kPrinter);
}

// The name must have been registered by IERegisterPrintGlyphs before a form is built, since the
// form constructors load their glyphs through here.
void IELoadPrintGlyph(TSpeedButton* Button, const std::string& Name) {
  TBitmap glyph;
  glyph.LoadFromResourceName(nullptr, Name);
  Button->SetGlyph(&glyph);
}

// ---------------------------------------------------------------------------

TIEPrnFormBase::TIEPrnFormBase(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Print");
  SetPosition(poScreenCenter);
  OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
}

// Name is the starting text of the edit; the control names come from Number, which also selects
// the gamma step when it is 7. A click on the up-down changes the text of the edit, and the edit's
// OnChange then calls Preview, so the step methods need no redraw of their own.
void TIEPrnFormBase::MakeLengthEdit(TWinControl* Parent, int32_t X, int32_t Y, int32_t Width, TEdit*& Edit,
                                    TUpDown*& UpDown, const std::string& Name, int32_t Number) {
  Edit = Place<TEdit>(Parent, "Edit" + std::to_string(Number), X, Y, Width, 21);
  Edit->SetText(Name);
  Edit->OnChange = [this](TObject* Sender) { Preview(Sender); };
  UpDown = Place<TUpDown>(Parent, "UpDown" + std::to_string(Number), X + Width, Y, 16, 21);
  UpDown->SetMin(-10000);
  UpDown->SetMax(10000);
  UpDown->SetPosition(1);
  // Edit is a reference to a field of the form that Place has just filled; the click handler keeps
  // the pointer itself.
  TEdit* edit = Edit;
  if (Number == 7)
    UpDown->OnClick = [this](TObject*, TUDBtnType Button) { StepGamma(Button); };
  else
    UpDown->OnClick = [this, edit](TObject*, TUDBtnType Button) { StepEdit(edit, Button); };
}

void TIEPrnFormBase::MakePositionButtons(TWinControl* Parent, int32_t X, int32_t Y, int32_t Size, int32_t Pitch,
                                         bool Flat, int32_t GroupIndex) {
  for (int32_t i = 0; i < 9; ++i) {
    // A flat row puts button i at X + i * Pitch. In the grid, i = 5 goes to column 2 and row 1, so
    // X + 2 * Pitch and Y + Pitch.
    auto* b = Place<TSpeedButton>(Parent, "SpeedButton" + std::to_string(i + 1),
                                  Flat ? X + i * Pitch : X + (i % 3) * Pitch, Flat ? Y : Y + (i / 3) * Pitch, Size,
                                  Size);
    b->Flat = Flat;
    // A shared group index other than zero makes the buttons exclusive: pressing one releases the
    // others. ReadLayout and StoreSettings count on that.
    b->SetGroupIndex(GroupIndex);
    IELoadPrintGlyph(b, "IEPRN_POS" + std::to_string(i));
    b->OnClick = [this](TObject* Sender) { Preview(Sender); };
    SpeedButtons[i] = b;
  }
  SpeedButtons[4]->SetDown(true);
}

// The factor is units per inch: multiply inches by it for display, divide a displayed length by it
// to get inches back.
double TIEPrnFormBase::UnitFactor() const {
  return (MeasureUnit == ieduCm || MeasureUnit == ieduSelectableDefCm) ? 2.54 : 1.0;
}

void TIEPrnFormBase::ShowSizeControls(bool Show) {
  for (TControl* c : std::initializer_list<TControl*>{Edit5, Edit6, UpDown5, UpDown6}) {
    c->SetEnabled(Show);
    c->SetVisible(Show);
  }
}

// Needs IO and PrintParams to be set. Setting a text fires OnChange, so the caller holds Loading
// true to keep Preview from running on half-filled controls.
void TIEPrnFormBase::LoadSettings() {
  Edit1->SetText(IEPrnFloatText(PrintParams->MarginTop));
  Edit2->SetText(IEPrnFloatText(PrintParams->MarginLeft));
  Edit3->SetText(IEPrnFloatText(PrintParams->MarginRight));
  Edit4->SetText(IEPrnFloatText(PrintParams->MarginBottom));
  if (PrintParams->Position <= 8) SpeedButtons[PrintParams->Position]->SetDown(true);
  // A size mode above 3 leaves nothing selected, which FormActivate then replaces with item 1.
  ComboBox1->SetItemIndex(PrintParams->SizeMode <= 3 ? PrintParams->SizeMode : -1);
  // Choosing an item from code does not fire the combo's OnChange, so the size controls are shown
  // here by hand.
  if (PrintParams->SizeMode == 3) ShowSizeControls(true);
  // Without a specified size the edits offer the image's natural size.
  TIEBitmap* image = IO->WorkBitmap();
  const TIOParamsVals* p = IO->Params();
  // Pixels over dots per inch, in the displayed unit: 1200 pixels at 300 dpi are 4 inches, or
  // 10.16 cm. A resolution of zero gives 0 instead of a division by zero.
  const double naturalW = p->DpiX > 0 ? double(image->Width()) / p->DpiX * UnitFactor() : 0;
  const double naturalH = p->DpiY > 0 ? double(image->Height()) / p->DpiY * UnitFactor() : 0;
  Edit5->SetText(IEPrnFloatText(PrintParams->SpecWidth > 0 ? PrintParams->SpecWidth : naturalW));
  Edit6->SetText(IEPrnFloatText(PrintParams->SpecHeight > 0 ? PrintParams->SpecHeight : naturalH));
  Edit7->SetText(IEPrnFloatText(PrintParams->Gamma));
}

// Lengths are stored in the displayed unit, just as LoadSettings shows them, without conversion.
// Text that is no number falls back to 1 for a margin or the gamma and to 6 by 4 for the size.
void TIEPrnFormBase::StoreSettings() {
  PrintParams->MarginTop = IEStrToFloatDef(Edit1->Text(), 1);
  PrintParams->MarginLeft = IEStrToFloatDef(Edit2->Text(), 1);
  PrintParams->MarginRight = IEStrToFloatDef(Edit3->Text(), 1);
  PrintParams->MarginBottom = IEStrToFloatDef(Edit4->Text(), 1);
  // With no button down, Position keeps its former value.
  for (int32_t i = 0; i < 9; ++i)
    if (SpeedButtons[i]->Down()) {
      PrintParams->Position = uint8_t(i);
      break;
    }
  PrintParams->SizeMode = TIEPrintSizeMode(ComboBox1->ItemIndex());
  if (ComboBox1->ItemIndex() == 3) {
    PrintParams->SpecWidth = IEStrToFloatDef(Edit5->Text(), 6);
    PrintParams->SpecHeight = IEStrToFloatDef(Edit6->Text(), 4);
  } else {
    // LoadSettings takes just sizes above zero as given, so -1 makes the next opening offer the
    // natural size again.
    PrintParams->SpecWidth = -1;
    PrintParams->SpecHeight = -1;
  }
  PrintParams->Gamma = IEStrToFloatDef(Edit7->Text(), 1);
}

void TIEPrnFormBase::StepEdit(TEdit* Edit, TUDBtnType Button) {
  double v = IEStrToFloatDef(Edit->Text(), 0) + (Button == btNext ? 0.01 : -0.01);
  Edit->SetText(IEPrnFloatText(std::max(v, 0.0)));
}

void TIEPrnFormBase::StepGamma(TUDBtnType Button) {
  double v = IEStrToFloatDef(Edit7->Text(), 0) + (Button == btNext ? 0.1 : -0.1);
  Edit7->SetText(IEPrnFloatText(std::max(v, 0.0)));
}

void TIEPrnFormBase::FormActivate(TObject* Sender) {
  Application->ProcessMessages();
  // Filling the controls fires their change handlers. The flag makes those Preview calls return at
  // once, and a single Preview follows when the controls agree with each other.
  Loading = true;
  LoadSettings();
  if (ComboBox1->ItemIndex() < 0) ComboBox1->SetItemIndex(1);
  ActivateExtras();
  Loading = false;
  Preview(Sender);
}

void TIEPrnFormBase::ComboBox1Change(TObject* Sender) {
  // Item 3 is the specified size, the one mode in which the width and height edits are shown.
  ShowSizeControls(ComboBox1->ItemIndex() == 3);
  Preview(Sender);
}

void TIEPrnFormBase::PrinterSetupClick(TObject* Sender) {
  PrinterSetupDialog1->Execute();
  // The dialog may have changed the paper or its orientation, and the page picture is worked out
  // from the current printer.
  Preview(Sender);
}

// Reads the controls afresh for each preview or print, without touching PrintParams, so unsaved
// edits already show in the picture.
TIEPrnFormBase::TLayout TIEPrnFormBase::ReadLayout() const {
  TLayout l{};
  auto down = [this](std::initializer_list<int> cells) {
    for (int c : cells)
      if (SpeedButtons[c]->Down()) return true;
    return false;
  };
  // The cells are numbered row by row, so rows give the vertical and columns the horizontal place.
  // Cell 5 is in neither outer row and in the right column: VPos 1, HPos 2. With no button down
  // both become 1, the centre.
  l.VPos = down({0, 1, 2}) ? 0 : down({6, 7, 8}) ? 2 : 1;
  l.HPos = down({0, 3, 6}) ? 0 : down({2, 5, 8}) ? 2 : 1;
  const int32_t index = ComboBox1->ItemIndex();
  l.Size = (index >= 0 && index <= 3) ? TIEPrintSizeMode(index) : 1;
  // The print calls take inches: with centimetres shown, a margin of 5.08 becomes 2.
  const double f = UnitFactor();
  l.Left = IEStrToFloatDef(Edit2->Text(), 0) / f;
  l.Top = IEStrToFloatDef(Edit1->Text(), 0) / f;
  l.Right = IEStrToFloatDef(Edit3->Text(), 0) / f;
  l.Bottom = IEStrToFloatDef(Edit4->Text(), 0) / f;
  l.Width = IEStrToFloatDef(Edit5->Text(), 1) / f;
  l.Height = IEStrToFloatDef(Edit6->Text(), 1) / f;
  // A size of exactly zero is replaced by a tiny one, so the print calls do not receive a zero
  // width or height.
  if (l.Width == 0) l.Width = 0.001;
  if (l.Height == 0) l.Height = 0.001;
  l.Gamma = IEStrToFloatDef(Edit7->Text(), 1);
  return l;
}

void TIEPrnFormBase::PrintJob(TPictorIO* Source, const TLayout& L) {
  TPrinter* printer = Printer();
  printer->BeginDoc();
  try {
    printer->Title = TaskName;
    Source->PrintImage(printer->Canvas(), L.Left, L.Top, L.Right, L.Bottom, L.VPos, L.HPos, L.Size, L.Width,
                       L.Height, L.Gamma);
    printer->EndDoc();
  } catch (...) {
    // No half-printed job stays open behind the error.
    if (printer->Printing()) printer->Abort();
    // The error goes on to the caller; the compact dialog needs it to cancel its OK and stay open.
    throw;
  }
}

void TIEPrnFormBase::Preview(TObject* Sender) {
  // Change events can arrive before the form has been given its IO and PrintParams; they end here.
  if (Loading || !CanDrawPreview() || !IO || !PrintParams) return;
  const TLayout l = ReadLayout();
  ieprnform_cpp::TCursorGuard hourglass;
  // With annotations, a vector view without owner burns them into a copy of
  // the work bitmap and its own I/O component prints that copy; the view goes
  // with the handler, whatever happens.
  std::unique_ptr<TPictorVect> annotated;
  TPictorIO* source = IO;
  if (PrintAnnotations) {
    annotated = std::make_unique<TPictorVect>(nullptr);
    annotated->GetIEBitmap()->Assign(IO->WorkBitmap());
    TIOParamsVals* params = IO->Params();
    if (params->GetImagingAnnot()->GetCount() > 0) {
      params->GetImagingAnnot()->CopyToTPictorVect(annotated.get());
      annotated->GetIEBitmap()->ConvertToPixelFormat(ie24RGB);
      // Order matters: the copy becomes 24-bit first, so coloured objects merge into true-colour
      // pixels, and the objects are removed after merging, as they are then part of the image.
      annotated->MergeObjectsIntoImage(false);
      annotated->RemoveAllObjects();
    }
    annotated->Update();
    source = annotated->GetIO();
    // The temporary view has an I/O component with parameters of its own. Resolution decides the
    // natural print size, so it is carried over along with the subsampling filter; otherwise
    // annotated and plain output could differ.
    source->Params()->SetDpiX(params->DpiX);
    source->Params()->SetDpiY(params->DpiY);
    source->PrintSubsamplingFilter = IO->PrintSubsamplingFilter;
  }
  if (IsPrintRequest(Sender)) {
    PrintJob(source, l);
    return;
  }
  // The page is drawn straight into the pane's bitmap at the size of the pane; Update and Fit then
  // bring the view in line with the changed bitmap.
  source->PreviewPrintImage(PictorView1->GetTBitmap(), PictorView1->Width(), PictorView1->Height(), Printer(), l.Left,
                            l.Top, l.Right, l.Bottom, l.VPos, l.HPos, l.Size, l.Width, l.Height, l.Gamma);
  PictorView1->Update();
  PictorView1->Fit();
}
