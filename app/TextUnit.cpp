/*
 * Lets the user edit formatted text and turns it into a bitmap that the main form lays over the
 * picture as a layer. The constructor builds the controls and then connects their handlers. The
 * toolbar handlers work on the editor and do not redraw the picture; RenderIt does that on
 * activation, Preview and OK. Preview and OK render twice and then hand this form to
 * MainForm->AddTextLayer, while Cancel takes an added layer away again. Image's bitmap keeps its
 * font from one run to the next, so the number of RenderIt calls matters.
 */
#include "app/TextUnit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/FormKit.h"
#include "app/FrameKit.h"
#include "app/MainUnit.h"
#include "app/Textures.h"
#include "platform/rtl/Math.h"

TTexter* Texter = nullptr;

namespace textunit_cpp {

// A button showing Caption, with Hint as its hint.
TToolButton* AddButton(TTexter* Form, TToolBar* Bar, const char* Name, const std::string& Hint,
                       const std::string& Caption, TToolButtonStyle Style = tbsButton) {
  // The form owns the button and the bar is only its parent, so the form frees it.
  auto* b = new TToolButton(Form);
  b->SetName(Name);
  b->SetParent(Bar);
  b->SetStyle(Style);
  b->SetCaption(Caption);
  b->SetHint(Hint);
  return b;
}

TToolButton* AddSeparator(TTexter* Form, TToolBar* Bar) {
  auto* b = new TToolButton(Form);
  b->SetParent(Bar);
  b->SetStyle(tbsSeparator);
  b->SetWidth(8);
  return b;
}

// Code points of a UTF-8 line: what the rich edit's character positions count.
int32_t CodePoints(const std::string& s) {
  // Continuation bytes of the form 10xxxxxx are skipped, so "é" (C3 A9) adds one and "aé", three
  // bytes long, gives 2. An empty line gives 0.
  int32_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The style set with Style switched on or off.
TFontStyles WithStyle(TFontStyles Set, TFontStyle Style, bool On) {
  // Set is a copy: the font changes only when the caller passes the result to SetStyle. The other
  // styles in the set are kept.
  if (On)
    Set.Include(Style);
  else
    Set.Exclude(Style);
  return Set;
}

}  // namespace textunit_cpp

using namespace textunit_cpp;

TTexter::TTexter(TComponent* AOwner) : TForm(AOwner) {
  SetName("Texter");
  SetCaption("Add Text");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(620);
  SetClientHeight(470);

  CoolBar1 = Place<TCoolBar>(this, this, 0, 0, 620, 30, "CoolBar1");
  CoolBar1->SetAlign(alTop);
  ToolBar1 = Place<TToolBar>(this, CoolBar1, 2, 2, 616, 26, "ToolBar1");
  ToolBar1->ShowCaptions = true;
  ToolBar1->Flat = true;
  ToolBar1->ButtonHeight = 24;
  ToolBar1->ButtonWidth = 44;
  ToolBar1->SetShowHint(true);
  ToolButton7 = AddButton(this, ToolBar1, "ToolButton7", "New", "New");
  ToolButton6 = AddButton(this, ToolBar1, "ToolButton6", "Load From File", "Load");
  ToolButton3 = AddButton(this, ToolBar1, "ToolButton3", "Save", "Save");
  AddSeparator(this, ToolBar1);
  ToolButton4 = AddButton(this, ToolBar1, "ToolButton4", "Font Properties", "Font");
  BoldButton = AddButton(this, ToolBar1, "BoldButton", "Bold", "B", tbsCheck);
  ItBut = AddButton(this, ToolBar1, "ItBut", "Italic", "I", tbsCheck);
  Under = AddButton(this, ToolBar1, "Under", "Underline", "U", tbsCheck);
  ToolButton11 = AddButton(this, ToolBar1, "ToolButton11", "Font Color", "Color");
  ToolButton5 = AddButton(this, ToolBar1, "ToolButton5", "Background Color", "Back");
  AddSeparator(this, ToolBar1);
  ToolButton12 = AddButton(this, ToolBar1, "ToolButton12", "Align Left", "Left", tbsCheck);
  ToolButton13 = AddButton(this, ToolBar1, "ToolButton13", "Center", "Center", tbsCheck);
  ToolButton14 = AddButton(this, ToolBar1, "ToolButton14", "Align Right", "Right", tbsCheck);
  // Grouped check buttons that stand side by side release each other, so one alignment shows as
  // chosen. The separator before them keeps the group apart from the style buttons.
  for (TToolButton* b : {ToolButton12, ToolButton13, ToolButton14}) b->Grouped = true;
  // Each Tag holds a TAlignment value, which ToolButton1Click casts back.
  ToolButton12->Tag = taLeftJustify;
  ToolButton13->Tag = taCenter;
  ToolButton14->Tag = taRightJustify;
  ToolButton12->SetDown(true);
  ToolBar1->ArrangeButtons();

  Rtf = Place<TRichEdit>(this, this, 8, 38, 604, 170, "Rtf");
  Rtf->SetColor(clWhite);
  Rtf->ScrollBars = ssBoth;
  Rtf->Font()->SetName("Times New Roman");
  // A negative height gives the character height without the internal leading, here 40 pixels.
  Rtf->Font()->SetHeight(-40);
  Rtf->Lines()->SetText("Text");

  CheckBox1 = Place<TCheckBox>(this, this, 8, 216, 150, 17, "CheckBox1");
  CheckBox1->SetCaption("Interpolation");
  CheckBox1->SetChecked(true);
  Alpha = Place<TCheckBox>(this, this, 168, 216, 190, 17, "Alpha");
  Alpha->SetCaption("Transparent background ");
  Alpha->SetChecked(true);
  Peren = Place<TCheckBox>(this, this, 368, 216, 150, 17, "Peren");
  Peren->SetCaption("Transfer words");
  Peren->SetChecked(true);

  Image = Place<TImage32>(this, this, 8, 240, 604, 186, "Image");
  Image->SetColor(clBtnFace);

  Button3 = Place<TButton>(this, this, 8, 436, 75, 25, "Button3");
  Button3->SetCaption("Preview");
  // Button1 and Button2 are null until this call fills them in, so it has to come before their
  // handlers are set below.
  framekit::PlaceOkCancel(this, "Button1", 449, 436, Button1, Button2);
  Button4 = Place<TButton>(this, this, 96, 436, 75, 25, "Button4");
  Button4->SetCaption("TEST");
  Button4->SetVisible(false);
  SpeedButton1 = Place<TSpeedButton>(this, this, 184, 436, 120, 25, "SpeedButton1");
  SpeedButton1->SetCaption("Загрузить тестуру");
  SpeedButton1->SetVisible(false);

  FontDialog1 = new TFontDialog(this);
  FontDialog1->SetName("FontDialog1");
  // The font dialog starts from the editor's font, so this must follow the font settings made
  // above.
  FontDialog1->SetFont(Rtf->Font());
  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->SetName("OpenDialog1");
  OpenDialog1->Filter = "Supported files|*.txt; *.rtf|Text|*.txt|RTF files|*.rtf";
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->SetName("SaveDialog1");
  // The order of the filters matters: ToolButton3Click takes FilterIndex 2, counted from 1, to
  // mean plain text.
  SaveDialog1->Filter = "RTF files|*.rtf|Text files|*.txt";

// The handlers are connected last, so none of them can run while the controls above are still
// being set up.
#define TEXTER_HANDLER(fn) [this](TObject* s) { fn(s); }
  Button3->OnClick = TEXTER_HANDLER(Button3Click);
  Button1->OnClick = TEXTER_HANDLER(Button1Click);
  Button2->OnClick = TEXTER_HANDLER(Button2Click);
  Button4->OnClick = TEXTER_HANDLER(Button4Click);
  SpeedButton1->OnClick = TEXTER_HANDLER(SpeedButton1Click);
  ToolButton7->OnClick = TEXTER_HANDLER(ToolButton7Click);
  ToolButton6->OnClick = TEXTER_HANDLER(ToolButton6Click);
  ToolButton3->OnClick = TEXTER_HANDLER(ToolButton3Click);
  ToolButton4->OnClick = TEXTER_HANDLER(ToolButton4Click);
  ToolButton11->OnClick = TEXTER_HANDLER(ToolButton11Click);
  ToolButton5->OnClick = TEXTER_HANDLER(ToolButton5Click);
  BoldButton->OnClick = TEXTER_HANDLER(BoldButtonClick);
  ItBut->OnClick = TEXTER_HANDLER(ItButClick);
  Under->OnClick = TEXTER_HANDLER(UnderClick);
  ToolButton12->OnClick = TEXTER_HANDLER(ToolButton12Click);
  ToolButton13->OnClick = TEXTER_HANDLER(ToolButton13Click);
  ToolButton14->OnClick = TEXTER_HANDLER(ToolButton14Click);
  Peren->OnClick = TEXTER_HANDLER(PerenClick);
  OnCreate = TEXTER_HANDLER(FormCreate);
  OnActivate = TEXTER_HANDLER(FormActivate);
#undef TEXTER_HANDLER
}

// Gives the picture the size of its control until the first RenderIt replaces it with the size of
// the text.
void TTexter::FormCreate(TObject*) { Image->Bitmap()->SetSize(Image->Width(), Image->Height()); }

void TTexter::FormActivate(TObject*) {
  // Every activation resets the antialiasing level and the colour dialog's starting colour, not
  // just the first one.
  AALevel = 0;
  ColorDialog1->Color = clWhite;
  // A single run is measured with the bitmap's earlier font, but it leaves the editor's font in
  // the bitmap for the next run.
  RenderIt(7);
  Rtf->WordWrap = Peren->Checked();
}

// The order is fixed: measure, resize, take over the font, clear, draw. Any Mode other than 555
// gives the coloured picture; the callers here pass 7.
void TTexter::RenderIt(int32_t Mode) {
  TBitmap32* b = Image->Bitmap();
  // An empty editor is one empty line.
  std::vector<std::string> lines;
  for (int32_t i = 0; i < Rtf->Lines()->Count(); ++i) lines.push_back(Rtf->Lines()->Get(i));
  // Keeps lines[0] valid for the height measurement below.
  if (lines.empty()) lines.emplace_back();

  // Measured with the font the bitmap still has from the run before (an
  // empty bitmap measures with it too). Every pixel is cleared below, so
  // the new size needs no zero fill.
  const int32_t h = b->TextHeight(lines[0]);
  // The widest line sets W, with its leading tabs measured as part of the text.
  int32_t W = 0;
  for (const std::string& l : lines) W = std::max(W, b->TextWidth(l));
  // The 10 extra pixels leave a margin of 5 above and below the lines, as y starts at 5. With h =
  // 40 and three lines the height is 130; the lines start at 5, 45 and 85 and end at 125.
  b->SetSizeForOverwrite(W + 10, h * int32_t(lines.size()) + 10);
  // Taken over only after measuring. If the editor's font has changed since the last run, W and h
  // above still belong to the old one, and a second run corrects them.
  b->Font()->Assign(Rtf->Font());

  // The top byte is alpha; setting it makes the colour opaque.
  const TColor32 fontColor = WinColorToColor32(Rtf->Font()->Color()) | 0xFF000000u;
  TColor32 textColor = fontColor;
  // Tested before Alpha, so a mask gets its letters even when the transparent background is
  // chosen.
  if (Mode == 555) {
    b->ClearWith(0);
    textColor = 0xFFFFFFFFu;
  } else if (Alpha->Checked()) {
    // The letters come from the mask; the colour fills everything.
    b->ClearWith(fontColor);
    b->Changed();
    return;
  } else {
    b->ClearWith(WinColorToColor32(Rtf->Color()) | 0xFF000000u);
  }

  // Reading a paragraph's alignment means moving the caret there, so the user's selection is kept
  // and put back after the loop.
  const int32_t keepStart = Rtf->SelStart(), keepLength = Rtf->SelLength();
  int32_t pos = 0, y = 5;
  for (const std::string& line : lines) {
    // The paragraph's alignment is the one at the line's first character.
    Rtf->SetSelStart(pos);
    const TAlignment align = Rtf->Paragraph()->Alignment();
    // Each line advances by its code points plus two for the line break: after "ab" at 0 the next
    // line is looked up at 4. Bytes would not do, since a non-ASCII letter takes several.
    pos += CodePoints(line) + 2;
    // Leading tabs are 10-pixel indents.
    const int32_t s = int32_t(std::find_if(line.begin(), line.end(), [](char c) { return c != '\t'; }) - line.begin());
    // The tabs are cut off here and come back as an offset in x: two tabs before "Hi" draw "Hi" 20
    // pixels further right.
    const std::string text = line.substr(size_t(s));
    // Measured without the tabs and with the new font. For W = 200, tw = 60 and one tab, x is 150
    // when right-aligned, 80 when centred and 11 when left-aligned.
    const int32_t tw = b->TextWidth(text);
    int32_t x;
    if (align == taRightJustify)
      x = W + s * 10 - tw;
    else if (align == taCenter)
      x = Round((W - tw) / 2.0) + s * 10;
    else
      x = s * 10 + 1;
    b->RenderText(x, y, text, AALevel, textColor);
    y += h;
  }
  // The start goes first, because moving it in a VCL edit drops the selected length.
  Rtf->SetSelStart(keepStart);
  Rtf->SetSelLength(keepLength);
  b->Changed();
}

void TTexter::Button3Click(TObject*) {
  // The first run gives the bitmap the editor's font and the second measures with it, so the size
  // fits after a font change.
  RenderIt(7);
  RenderIt(7);
  MainForm->AddTextLayer(this);
}

void TTexter::Button1Click(TObject*) {
  try {
    // Two runs for the same reason as in Button3Click; the text may have changed since the last
    // preview.
    RenderIt(7);
    RenderIt(7);
    MainForm->AddTextLayer(this);
  } catch (...) {
    // The dialog stays open when its text could not be laid over the picture.
    ModalResult = mrNone;
    throw;
  }
}

void TTexter::Button2Click(TObject*) {
  // A layer is deleted only when there are more than before the text was added: with 2 before and
  // 3 now one goes, with 2 now nothing does.
  if (MainForm->ImgView->Layers()->Count() > MainForm->LayerCountBeforeText) MainForm->mnDeleteClick(this);
}

void TTexter::SpeedButton1Click(TObject*) { Textur->ShowModal(); }

void TTexter::ToolButton7Click(TObject*) { Rtf->Clear(); }

void TTexter::ToolButton6Click(TObject*) {
  // Cancelling the file dialog leaves the text as it is.
  if (OpenDialog1->Execute()) Rtf->Lines()->LoadFromFile(OpenDialog1->FileName);
}

void TTexter::ToolButton3Click(TObject*) {
  if (!SaveDialog1->Execute()) return;
  const bool plain = SaveDialog1->FilterIndex == 2;
  // PlainText is switched for this one save and put back on both ways out, so a failed save does
  // not change how the editor handles later files.
  const bool keep = Rtf->PlainText;
  Rtf->PlainText = plain;
  try {
    // The extension comes from the chosen filter and is appended to the name: "notes" becomes
    // "notes.rtf" or "notes.txt".
    Rtf->Lines()->SaveToFile(SaveDialog1->FileName + (plain ? ".txt" : ".rtf"));
  } catch (...) {
    Rtf->PlainText = keep;
    throw;
  }
  Rtf->PlainText = keep;
}

void TTexter::ToolButton4Click(TObject*) {
  if (FontDialog1->Execute()) Rtf->Font()->Assign(FontDialog1->Font());
}

void TTexter::ToolButton11Click(TObject*) {
  if (!ColorDialog1->Execute()) return;
  Rtf->Font()->SetColor(ColorDialog1->Color);
  // The font dialog's font gets the colour too; otherwise the next OK in that dialog would bring
  // the old colour back to the editor.
  FontDialog1->Font()->SetColor(ColorDialog1->Color);
}

void TTexter::ToolButton5Click(TObject*) {
  // RenderIt fills the background with this colour only when Alpha is unchecked.
  if (ColorDialog1->Execute()) Rtf->SetColor(ColorDialog1->Color);
}

// The style buttons are check buttons: a click has already turned the
// button's state over, and the style follows it.
void TTexter::BoldButtonClick(TObject*) {
  const bool on = BoldButton->Down();
  FontDialog1->Font()->SetStyle(WithStyle(FontDialog1->Font()->Style(), fsBold, on));
  Rtf->Font()->SetStyle(FontDialog1->Font()->Style());
}

void TTexter::ItButClick(TObject*) { Rtf->Font()->SetStyle(WithStyle(Rtf->Font()->Style(), fsItalic, ItBut->Down())); }

void TTexter::UnderClick(TObject*) {
  Rtf->Font()->SetStyle(WithStyle(Rtf->Font()->Style(), fsUnderline, Under->Down()));
}

void TTexter::ToolButton12Click(TObject*) {
  Rtf->Paragraph()->SetAlignment(taLeftJustify);
  // Keeps the button pressed even if the click fell on the alignment already chosen.
  ToolButton12->SetDown(true);
}

void TTexter::ToolButton13Click(TObject*) {
  Rtf->Paragraph()->SetAlignment(taCenter);
  ToolButton13->SetDown(true);
}

void TTexter::ToolButton14Click(TObject*) {
  Rtf->Paragraph()->SetAlignment(taRightJustify);
  ToolButton14->SetDown(true);
}

void TTexter::ToolButton1Click(TObject* Sender) {
  if (auto* c = dynamic_cast<TComponent*>(Sender)) Rtf->Paragraph()->SetAlignment(TAlignment(c->Tag));
}

void TTexter::PerenClick(TObject*) { Rtf->WordWrap = Peren->Checked(); }
