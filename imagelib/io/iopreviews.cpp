// The parameters preview dialog: the form and its pages built in code, the
// captions of every language, the background and the page set.
#include "imagelib/io/iopreviews.h"

#include <cmath>

#include "imagelib/core/hyiedefs.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/proc/pictorproc.h"
#include "platform/rtl/Math.h"

namespace iopreviews_cpp {

// Builds the preview dialog in code, then adapts it to its use. The constructor makes the fixed
// controls and calls four builders for the format pages; small helpers create each control with
// the form as owner, so the form frees it, and with a page, group box or the form as parent, which
// sets its coordinate origin. Events are tied to the form's methods by lambdas that capture the
// form. Afterwards FormCreate sets the starting state, SetupPages turns the requested page set and
// the current file type into page bits, and Localize replaces the English captions.
template <class T>
T* Place(TComponent* Owner, TWinControl* Parent, const std::string& Name, int32_t X, int32_t Y, int32_t W,
         int32_t H) {
  T* c = new T(Owner);
  c->SetName(Name);
  c->SetParent(Parent);
  c->SetBounds(X, Y, W, H);
  return c;
}

// A width of 0 means the usual 90 pixels: Label1 passes none and gets 90, while Label27 passes 130
// for its longer text.
TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent, const std::string& Name, const std::string& Caption,
                  int32_t X, int32_t Y, int32_t W = 0) {
  auto* l = Place<TLabel>(Owner, Parent, Name, X, Y, W ? W : 90, 13);
  l->SetCaption(Caption);
  return l;
}

// The list accepts no free text, so handlers can work with the entry's index, which follows the
// order of Items. No entry is selected here, and an empty Items leaves the list to be filled
// elsewhere.
TComboBox* MakeList(TComponent* Owner, TWinControl* Parent, const std::string& Name, int32_t X, int32_t Y, int32_t W,
                    std::initializer_list<const char*> Items) {
  auto* c = Place<TComboBox>(Owner, Parent, Name, X, Y, W, 21);
  c->SetStyle(csDropDownList);
  for (const char* s : Items) c->Items()->Add(s);
  return c;
}

// The text is set before the builders attach OnChange, so the starting value does not reach a
// handler.
TEdit* MakeEdit(TComponent* Owner, TWinControl* Parent, const std::string& Name, const std::string& Text, int32_t X,
                int32_t Y, int32_t W) {
  auto* e = Place<TEdit>(Owner, Parent, Name, X, Y, W, 21);
  e->SetText(Text);
  return e;
}

TCheckBox* MakeCheck(TComponent* Owner, TWinControl* Parent, const std::string& Name, const std::string& Caption,
                     int32_t X, int32_t Y, int32_t W) {
  auto* c = Place<TCheckBox>(Owner, Parent, Name, X, Y, W, 17);
  c->SetCaption(Caption);
  return c;
}

// A small sunken swatch that shows a colour through its own background. The caption is emptied
// after the control is named, so that no text covers the colour.
TPanel* MakeColourPanel(TComponent* Owner, TWinControl* Parent, const std::string& Name, int32_t X, int32_t Y) {
  auto* p = Place<TPanel>(Owner, Parent, Name, X, Y, 33, 21);
  p->SetBevelOuter(bvLowered);
  p->SetCaption("");
  p->SetColor(clBlack);
  return p;
}

TTrackBar* MakeTrackBar(TComponent* Owner, TWinControl* Parent, const std::string& Name, int32_t X, int32_t Y,
                        int32_t W, int32_t Max, int32_t Frequency) {
  auto* t = Place<TTrackBar>(Owner, Parent, Name, X, Y, W, 28);
  t->SetMax(Max);
  t->Frequency = Frequency;
  return t;
}

// Sits flush against the right edge of its edit: Edit23 at left 8 with width 41 puts UpDown11 at
// left 49, on the same top. The edit must already have its bounds, and Parent must be the edit's
// own parent, since the position is taken over unchanged. The range is set before the edit is
// attached.
TUpDown* MakeUpDown(TComponent* Owner, TWinControl* Parent, const std::string& Name, TEdit* Edit, int32_t Min,
                    int32_t Max) {
  auto* u = Place<TUpDown>(Owner, Parent, Name, Edit->Left() + Edit->Width(), Edit->Top(), 16, 21);
  u->SetMin(Min);
  u->SetMax(Max);
  u->SetAssociate(Edit);
  return u;
}

// A page joins its page control through SetPageControl instead of SetParent and SetBounds, because
// the page control decides its size and place.
TTabSheet* MakePage(TComponent* Owner, TPageControl* Control, const std::string& Name, const std::string& Caption) {
  auto* t = new TTabSheet(Owner);
  t->SetName(Name);
  t->SetPageControl(Control);
  t->SetCaption(Caption);
  return t;
}

// The two size captions side by side with their values under them.
TIEPreviewsSizeLabels MakeSizes(TComponent* Owner, TWinControl* Parent, const std::string& Suffix, int32_t X,
                                int32_t Top, int32_t Pitch) {
  // Suffix keeps the four component names distinct, since all the pages share the form as owner.
  // Pitch is the distance between the two columns: X 8 with Pitch 150 puts the captions at 8 and
  // 158, the values 16 pixels lower. The values read "---" until a size is known.
  TIEPreviewsSizeLabels s;
  s.OriginalCaption = MakeLabel(Owner, Parent, "LabelOriginalSize" + Suffix, "Original size:", X, Top, 120);
  s.OriginalValue = MakeLabel(Owner, Parent, "LabelOriginalValue" + Suffix, "---", X, Top + 16, 120);
  s.CompressedCaption =
      MakeLabel(Owner, Parent, "LabelCompressedSize" + Suffix, "Compressed size:", X + Pitch, Top, 120);
  s.CompressedValue = MakeLabel(Owner, Parent, "LabelCompressedValue" + Suffix, "---", X + Pitch, Top + 16, 120);
  return s;
}

// The same sizes stacked in one column (the pages whose right side is free).
TIEPreviewsSizeLabels MakeSizeColumn(TComponent* Owner, TWinControl* Parent, const std::string& Suffix, int32_t X,
                                     int32_t Top) {
  // Pitch 0 first lays both pairs on the same spot, then the compressed pair moves down by 40.
  // With Top 56 the four rows end up at 56, 72, 96 and 112.
  TIEPreviewsSizeLabels s = MakeSizes(Owner, Parent, Suffix, X, Top, 0);
  s.CompressedCaption->SetTop(Top + 40);
  s.CompressedValue->SetTop(Top + 56);
  return s;
}

// " Text ": a group caption. Built by appending, as g++ 12 misreads a
// literal put in front of a string as an overlapping copy (-Wrestrict).
std::string Spaced(const std::string& Text) {
  std::string r(1, ' ');
  r += Text;
  r += ' ';
  return r;
}

std::string WithColon(const std::string& Text) {
  std::string r = Text;
  r += ':';
  return r;
}

}  // namespace iopreviews_cpp

// Puts both captions on one row and both values 16 pixels below; Top 61 gives values at 77. The
// left positions stay, so this suits pairs that stand side by side. Stacked pairs share one left
// position and would land on top of each other.
void TIEPreviewsSizeLabels::MoveTo(int32_t Top) {
  OriginalCaption->SetTop(Top);
  CompressedCaption->SetTop(Top);
  OriginalValue->SetTop(Top + 16);
  CompressedValue->SetTop(Top + 16);
}

// Image1 and PageControl1 come before what depends on them: the labels lie over the image, and the
// four builders need the page control as a parent.
TfIOPreviews::TfIOPreviews(TComponent* AOwner) : TForm(AOwner) {
  using namespace iopreviews_cpp;
  SetName("fIOPreviews");
  SetCaption("Parameters preview");
  SetBorderStyle(bsDialog);
  SetBorderIcons(TBorderIcons{biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientWidth(527);
  SetClientHeight(425);
  Font()->SetName("MS Sans Serif");
  Font()->SetHeight(-11);
  // These lines only attach the handlers; FormCreate does its part when OnCreate is fired.
  // OnResize is attached before Image1 exists, which is why FormResize tests for it.
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
  OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
  OnResize = [this](TObject* Sender) { FormResize(Sender); };

  // Made first so that the labels created later are drawn over it. It fills the client area and
  // carries the background that FormResize paints.
  Image1 = Place<TImage>(this, this, "Image1", 0, 0, 527, 425);
  Image1->SetAlign(alClient);

  Label1 = MakeLabel(this, this, "Label1", "Source:", 6, 2);
  Label2 = MakeLabel(this, this, "Label2", "Result:", 227, 2);
  Pictor1 = Place<TPictorView>(this, this, "Pictor1", 6, 17, 191, 135);
  // The source view can be zoomed and scrolled with the mouse, while the result view takes no
  // mouse action. For that reason OnViewChange is attached to Pictor1 alone.
  Pictor1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  Pictor1->SetBackground(clWhite);
  Pictor1->SetEnableAlphaChannel(true);
  Pictor2 = Place<TPictorView>(this, this, "Pictor2", 227, 17, 191, 135);
  Pictor2->SetMouseInteract(TIEMouseInteract{});
  Pictor2->SetBackground(clWhite);
  Pictor2->SetEnableAlphaChannel(true);
  // Both views report to the same handler, and the dialog has a single progress bar, with a range
  // of 0 to 100.
  Pictor1->SetOnProgress([this](TObject* Sender, int32_t per) { Pictor1Progress(Sender, per); });
  Pictor2->SetOnProgress([this](TObject* Sender, int32_t per) { Pictor1Progress(Sender, per); });
  Pictor1->OnViewChange = [this](TObject* Sender, int32_t Change) { Pictor1ViewChange(Sender, Change); };

  ProgressBar1 = Place<TProgressBar>(this, this, "ProgressBar1", 6, 157, 412, 10);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(100);

  PageControl1 = Place<TPageControl>(this, this, "PageControl1", 8, 172, 417, 217);
  // Allow is passed on by reference, so PageControl1Changing can refuse the page change by
  // clearing it.
  PageControl1->OnChanging = [this](TObject* Sender, bool& Allow) { PageControl1Changing(Sender, Allow); };
  PageControl1->OnChange = [this](TObject* Sender) { PageControl1Change(Sender); };

  BuildJPEGPages();
  BuildTIFFPages();
  BuildGIFPages();
  BuildOtherPages();

  Button1 = Place<TButton>(this, this, "Button1", 440, 17, 75, 25);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  // The modal result closes a modally shown dialog after Button1Click has run. Button2 has no
  // click handler and relies on its modal result alone; Button3 and Button4 set none, so they
  // leave the dialog open.
  Button1->ModalResult = mrOk;
  Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
  Button2 = Place<TButton>(this, this, "Button2", 440, 48, 75, 25);
  Button2->SetCaption("Cancel");
  Button2->SetCancel(true);
  Button2->ModalResult = mrCancel;
  Button3 = Place<TButton>(this, this, "Button3", 440, 79, 75, 25);
  Button3->SetCaption("&Preview");
  Button3->OnClick = [this](TObject* Sender) { Button3Click(Sender); };
  Button4 = Place<TButton>(this, this, "Button4", 440, 110, 75, 25);
  Button4->SetCaption("&Apply");
  Button4->OnClick = [this](TObject* Sender) { Button4Click(Sender); };

  chkLockPreview = MakeCheck(this, this, "chkLockPreview", "Lock Preview", 8, 397, 200);
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  // The hint text is stored but its display is switched off.
  chkLockPreview->SetShowHint(false);
  // The check box has no handler of its own name: its clicks go to SpeedButton1Click.
  chkLockPreview->OnClick = [this](TObject* Sender) { SpeedButton1Click(Sender); };

  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
}

// No control is deleted here, because each was created with the form as owner and goes with it.
TfIOPreviews::~TfIOPreviews() {
  // The handlers reach the controls: none may run while they go.
  EventsEnabled = false;
  Activated = false;
}

// Makes a full page and a reduced one with quality alone. On both, the handlers are attached after
// the controls have been made, so setting the starting texts and ranges cannot call them.
void TfIOPreviews::BuildJPEGPages() {
  using namespace iopreviews_cpp;
  TabSheetJPEG1 = MakePage(this, PageControl1, "TabSheetJPEG1", "JPEG");
  TTabSheet* p = TabSheetJPEG1;
  Label23 = MakeLabel(this, p, "Label23", "&Quality:", 8, 8);
  Edit22 = MakeEdit(this, p, "Edit22", "0", 8, 24, 41);
  // The slider runs to 100 with a tick at every 5 steps.
  TrackBar13 = MakeTrackBar(this, p, "TrackBar13", 56, 20, 220, 100, 5);
  Label57 = MakeLabel(this, p, "Label57", "P&hotometric:", 8, 56);
  ComboBox13 = MakeList(this, p, "ComboBox13", 8, 72, 120, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
  // Controls placed in the group count their coordinates from the group's corner, not the page's:
  // Label26 at 8, 16 lies at 148, 68 on the page, apart from any border the group adds.
  GroupBox5 = Place<TGroupBox>(this, p, "GroupBox5", 140, 52, 150, 132);
  GroupBox5->SetCaption(" Advanced ");
  Label26 = MakeLabel(this, GroupBox5, "Label26", "&DCT method:", 8, 16);
  ComboBox1 = MakeList(this, GroupBox5, "ComboBox1", 8, 32, 130, {"ISLOW", "IFAST", "FLOAT"});
  Label27 = MakeLabel(this, GroupBox5, "Label27", "&Smoothing factor:", 8, 58, 130);
  Edit23 = MakeEdit(this, GroupBox5, "Edit23", "0", 8, 74, 41);
  UpDown11 = MakeUpDown(this, GroupBox5, "UpDown11", Edit23, 0, 100);
  CheckBox2 = MakeCheck(this, GroupBox5, "CheckBox2", "&Optimal Huffman", 8, 98, 136);
  CheckBox3 = MakeCheck(this, GroupBox5, "CheckBox3", "P&rogressive", 8, 114, 136);
  SizesJPEG1 = MakeSizeColumn(this, p, "JPEG1", 300, 56);
  // The two edits share one handler, and the slider, lists and check boxes share another. Typed
  // values and picked values thus arrive by separate routes.
  Edit22->OnChange = [this](TObject* Sender) { Edit22Change(Sender); };
  Edit23->OnChange = [this](TObject* Sender) { Edit22Change(Sender); };
  TrackBar13->OnChange = [this](TObject* Sender) { TrackBar13Change(Sender); };
  ComboBox13->OnChange = [this](TObject* Sender) { TrackBar13Change(Sender); };
  ComboBox1->OnChange = [this](TObject* Sender) { TrackBar13Change(Sender); };
  CheckBox2->OnClick = [this](TObject* Sender) { TrackBar13Change(Sender); };
  CheckBox3->OnClick = [this](TObject* Sender) { TrackBar13Change(Sender); };

  TabSheetJPEG2 = MakePage(this, PageControl1, "TabSheetJPEG2", "JPEG");
  // The page pointer is reused, so it has to be moved on before the next control is made;
  // otherwise that control would land on the previous page.
  p = TabSheetJPEG2;
  Label72 = MakeLabel(this, p, "Label72", "&Quality:", 8, 8);
  Edit16 = MakeEdit(this, p, "Edit16", "0", 8, 24, 41);
  TrackBar2 = MakeTrackBar(this, p, "TrackBar2", 56, 20, 250, 100, 5);
  SizesJPEG2 = MakeSizes(this, p, "JPEG2", 8, 61, 150);
  Edit16->OnChange = [this](TObject* Sender) { Edit16Change(Sender); };
  TrackBar2->OnChange = [this](TObject* Sender) { TrackBar2Change(Sender); };
}

void TfIOPreviews::BuildTIFFPages() {
  using namespace iopreviews_cpp;
  TabSheetTIFF1 = MakePage(this, PageControl1, "TabSheetTIFF1", "TIFF");
  TTabSheet* p = TabSheetTIFF1;
  Label5 = MakeLabel(this, p, "Label5", "&Compression:", 8, 4);
  // The compression list starts empty here, as does ComboBox16 on the reduced page, so an index
  // means nothing until entries are added.
  ComboBox2 = MakeList(this, p, "ComboBox2", 8, 18, 120, {});
  Label6 = MakeLabel(this, p, "Label6", "&Image index:", 8, 42);
  Edit1 = MakeEdit(this, p, "Edit1", "0", 8, 56, 50);
  UpDown1 = MakeUpDown(this, p, "UpDown1", Edit1, 0, 1000);
  Label7 = MakeLabel(this, p, "Label7", "P&hotometric:", 140, 4);
  // Handlers that use the index depend on this order; a new entry belongs at the end unless they
  // change too.
  ComboBox3 = MakeList(this, p, "ComboBox3", 140, 18, 130,
                       {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR",
                        "CIELAB"});
  Label19 = MakeLabel(this, p, "Label19", "C&olors:", 140, 42);
  ComboBox4 = MakeList(this, p, "ComboBox4", 140, 56, 80, {"B/W", "16", "256", "65536", "16M"});
  GroupBox1 = Place<TGroupBox>(this, p, "GroupBox1", 4, 82, 401, 104);
  GroupBox1->SetCaption(" Scanned document info ");
  Label12 = MakeLabel(this, GroupBox1, "Label12", "&Name:", 8, 18, 70);
  Edit4 = MakeEdit(this, GroupBox1, "Edit4", "", 80, 14, 120);
  Label13 = MakeLabel(this, GroupBox1, "Label13", "&Description:", 8, 42, 70);
  Edit5 = MakeEdit(this, GroupBox1, "Edit5", "", 80, 38, 120);
  Label14 = MakeLabel(this, GroupBox1, "Label14", "P&age name:", 8, 66, 70);
  Edit6 = MakeEdit(this, GroupBox1, "Edit6", "", 80, 62, 120);
  Label15 = MakeLabel(this, GroupBox1, "Label15", "Page N&umber:", 210, 18, 80);
  Edit7 = MakeEdit(this, GroupBox1, "Edit7", "", 292, 14, 36);
  Label16 = MakeLabel(this, GroupBox1, "Label16", "o&f", 332, 18, 18);
  Edit8 = MakeEdit(this, GroupBox1, "Edit8", "", 352, 14, 36);
  Label8 = MakeLabel(this, GroupBox1, "Label8", "H&oriz. Position (inch):", 210, 42, 130);
  Edit2 = MakeEdit(this, GroupBox1, "Edit2", "", 352, 38, 36);
  Label10 = MakeLabel(this, GroupBox1, "Label10", "&Vert. Position (inch):", 210, 66, 130);
  Edit3 = MakeEdit(this, GroupBox1, "Edit3", "", 352, 62, 36);
  // Pitch 0 stacks the pairs, and the next two lines move the compressed pair to 42 and 58.
  // MakeSizeColumn would give 44 and 60, out of line with the labels at 42 in the other columns.
  SizesTIFF1 = MakeSizes(this, p, "TIFF1", 284, 4, 0);
  SizesTIFF1.CompressedCaption->SetTop(42);
  SizesTIFF1.CompressedValue->SetTop(58);
  ComboBox2->OnClick = [this](TObject* Sender) { ComboBox2Click(Sender); };
  ComboBox3->OnClick = [this](TObject* Sender) { ComboBox2Click(Sender); };
  ComboBox4->OnClick = [this](TObject* Sender) { ComboBox2Click(Sender); };
  // The list copies the pointers as they are now, so all eight edits must exist before this loop.
  // The lambdas capture the form and not the loop variable; the handler can tell the edits apart
  // by Sender.
  for (TEdit* e : {Edit1, Edit4, Edit5, Edit6, Edit7, Edit8, Edit2, Edit3})
    e->OnChange = [this](TObject* Sender) { ComboBox2Click(Sender); };

  TabSheetTIFF2 = MakePage(this, PageControl1, "TabSheetTIFF2", "TIFF");
  p = TabSheetTIFF2;
  Label81 = MakeLabel(this, p, "Label81", "&Compression:", 8, 8);
  ComboBox16 = MakeList(this, p, "ComboBox16", 8, 24, 120, {});
  Label82 = MakeLabel(this, p, "Label82", "C&olors:", 140, 8);
  // Indexes differ from the full page's ComboBox4: 256 is index 2 in both, but the 16M entry is
  // index 3 here and index 4 there, because this list has no 65536.
  ComboBox17 = MakeList(this, p, "ComboBox17", 140, 24, 90, {"2", "16", "256", "16777216"});
  SizesTIFF2 = MakeSizes(this, p, "TIFF2", 8, 61, 150);
  ComboBox16->OnChange = [this](TObject* Sender) { ComboBox16Change(Sender); };
  ComboBox17->OnChange = [this](TObject* Sender) { ComboBox16Change(Sender); };
}

void TfIOPreviews::BuildGIFPages() {
  using namespace iopreviews_cpp;
  TabSheetGIF1 = MakePage(this, PageControl1, "TabSheetGIF1", "GIF");
  TTabSheet* p = TabSheetGIF1;
  Label21 = MakeLabel(this, p, "Label21", "&Colors:", 8, 4);
  // Index i stands for 2 to the power i + 1 colours: index 0 is black and white, index 3 is 16 and
  // index 7 is 256. ComboBox18 on the reduced page repeats the same entries, so its indexes mean
  // the same.
  ComboBox5 = MakeList(this, p, "ComboBox5", 8, 18, 70, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
  Label20 = MakeLabel(this, p, "Label20", "&Image index:", 92, 4);
  Edit9 = MakeEdit(this, p, "Edit9", "0", 92, 18, 44);
  UpDown2 = MakeUpDown(this, p, "UpDown2", Edit9, 0, 1000);
  CheckBox4 = MakeCheck(this, p, "CheckBox4", "&Transparent:", 8, 48, 120);
  Label34 = MakeLabel(this, p, "Label34", "T&ransparent color:", 8, 74, 100);
  Panel3 = MakeColourPanel(this, p, "Panel3", 124, 70);
  CheckBox5 = MakeCheck(this, p, "CheckBox5", "I&nterlaced:", 8, 100, 120);
  Label35 = MakeLabel(this, p, "Label35", "&Background:", 8, 128, 100);
  Panel4 = MakeColourPanel(this, p, "Panel4", 124, 124);
  GroupBox2 = Place<TGroupBox>(this, p, "GroupBox2", 170, 4, 232, 96);
  GroupBox2->SetCaption(" Advanced ");
  Label31 = MakeLabel(this, GroupBox2, "Label31", "&Horiz. Position:", 8, 20, 110);
  Edit10 = MakeEdit(this, GroupBox2, "Edit10", "0", 120, 16, 50);
  Label32 = MakeLabel(this, GroupBox2, "Label32", "&Vert. Position:", 8, 44, 110);
  Edit11 = MakeEdit(this, GroupBox2, "Edit11", "0", 120, 40, 50);
  Label33 = MakeLabel(this, GroupBox2, "Label33", "&Delay time:", 8, 68, 110);
  Edit12 = MakeEdit(this, GroupBox2, "Edit12", "0", 120, 64, 50);
  // The delay is counted in hundredths of a second, so 50 means half a second.
  Label36 = MakeLabel(this, GroupBox2, "Label36", "1/100 s", 174, 68, 50);
  // Placed below the group box, which ends at 100, and to the right of the colour swatches, with a
  // narrow Pitch of 114 that puts the second column at 292.
  SizesGIF1 = MakeSizes(this, p, "GIF1", 178, 110, 114);
  ComboBox5->OnClick = [this](TObject* Sender) { ComboBox5Click(Sender); };
  CheckBox4->OnClick = [this](TObject* Sender) { ComboBox5Click(Sender); };
  CheckBox5->OnClick = [this](TObject* Sender) { ComboBox5Click(Sender); };
  // As on the TIFF page, the edits must exist before the loop copies their pointers.
  for (TEdit* e : {Edit9, Edit10, Edit11, Edit12}) e->OnChange = [this](TObject* Sender) { ComboBox5Click(Sender); };
  Panel3->OnClick = [this](TObject* Sender) { Panel3Click(Sender); };
  Panel4->OnClick = [this](TObject* Sender) { Panel4Click(Sender); };

  TabSheetGIF2 = MakePage(this, PageControl1, "TabSheetGIF2", "GIF");
  p = TabSheetGIF2;
  Label87 = MakeLabel(this, p, "Label87", "&Colors:", 8, 8);
  ComboBox18 = MakeList(this, p, "ComboBox18", 8, 24, 70, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
  SizesGIF2 = MakeSizes(this, p, "GIF2", 8, 61, 150);
  ComboBox18->OnChange = [this](TObject* Sender) { ComboBox18Change(Sender); };
}

// Makes one page for each remaining format. The colour lists differ in length, so an index must be
// read against its own page's list: 256 is index 2 for BMP and PCX but index 1 for PNG and TGA.
void TfIOPreviews::BuildOtherPages() {
  using namespace iopreviews_cpp;
  TabSheetBMP1 = MakePage(this, PageControl1, "TabSheetBMP1", "BMP");
  TTabSheet* p = TabSheetBMP1;
  Label37 = MakeLabel(this, p, "Label37", "&Compression:", 8, 8);
  ComboBox6 = MakeList(this, p, "ComboBox6", 8, 24, 120, {"UNCOMPRESSED", "RLE"});
  Label38 = MakeLabel(this, p, "Label38", "C&olors:", 140, 8);
  // The first four entries match the PCX list; the 32-bit entry exists for BMP alone and stands
  // last, at index 4.
  ComboBox7 = MakeList(this, p, "ComboBox7", 140, 24, 100, {"B/W", "16", "256", "16M", "16M (32bit)"});
  SizesBMP = MakeSizes(this, p, "BMP", 8, 120, 150);
  ComboBox6->OnChange = [this](TObject* Sender) { ComboBox6Change(Sender); };
  ComboBox7->OnChange = [this](TObject* Sender) { ComboBox6Change(Sender); };

  TabSheetPCX1 = MakePage(this, PageControl1, "TabSheetPCX1", "PCX");
  p = TabSheetPCX1;
  Label43 = MakeLabel(this, p, "Label43", "&Compression:", 8, 8);
  ComboBox8 = MakeList(this, p, "ComboBox8", 8, 24, 120, {"UNCOMPRESSED", "RLE"});
  Label44 = MakeLabel(this, p, "Label44", "C&olors:", 140, 8);
  ComboBox9 = MakeList(this, p, "ComboBox9", 140, 24, 100, {"B/W", "16", "256", "16M"});
  SizesPCX = MakeSizes(this, p, "PCX", 8, 120, 150);
  ComboBox8->OnChange = [this](TObject* Sender) { ComboBox8Change(Sender); };
  ComboBox9->OnChange = [this](TObject* Sender) { ComboBox8Change(Sender); };

  TabSheetPNG1 = MakePage(this, PageControl1, "TabSheetPNG1", "PNG");
  p = TabSheetPNG1;
  Label49 = MakeLabel(this, p, "Label49", "C&olors:", 8, 8);
  ComboBox10 = MakeList(this, p, "ComboBox10", 8, 24, 100, {"B/W", "256", "16M"});
  Label54 = MakeLabel(this, p, "Label54", "&Background:", 140, 8);
  Panel1 = MakeColourPanel(this, p, "Panel1", 140, 24);
  GroupBox3 = Place<TGroupBox>(this, p, "GroupBox3", 4, 52, 300, 64);
  GroupBox3->SetCaption(" Advanced ");
  Label55 = MakeLabel(this, GroupBox3, "Label55", "&Filter", 8, 16, 80);
  // The index is not the filter number of the PNG format: Paeth is index 2 here but filter type 4
  // in the standard.
  ComboBox11 = MakeList(this, GroupBox3, "ComboBox11", 8, 32, 80, {"None", "Sub", "Paeth"});
  CheckBox6 = MakeCheck(this, GroupBox3, "CheckBox6", "I&nterlaced:", 100, 34, 90);
  Label56 = MakeLabel(this, GroupBox3, "Label56", "Co&mpression", 200, 16, 90);
  // Ten entries, so the index equals the level shown: "None" is 0, "5" is 5 and "Max" is 9.
  ComboBox12 = MakeList(this, GroupBox3, "ComboBox12", 200, 32, 80,
                        {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
  SizesPNG = MakeSizes(this, p, "PNG", 8, 120, 150);
  ComboBox10->OnChange = [this](TObject* Sender) { ComboBox10Change(Sender); };
  ComboBox11->OnChange = [this](TObject* Sender) { ComboBox10Change(Sender); };
  ComboBox12->OnChange = [this](TObject* Sender) { ComboBox10Change(Sender); };
  CheckBox6->OnClick = [this](TObject* Sender) { ComboBox10Change(Sender); };
  Panel1->OnClick = [this](TObject* Sender) { Panel1Click(Sender); };

  TabSheetTGA1 = MakePage(this, PageControl1, "TabSheetTGA1", "TGA");
  p = TabSheetTGA1;
  Label62 = MakeLabel(this, p, "Label62", "C&olors:", 8, 8);
  ComboBox14 = MakeList(this, p, "ComboBox14", 8, 24, 100, {"B/W", "256", "16M"});
  Label63 = MakeLabel(this, p, "Label63", "&Background:", 140, 8);
  Panel5 = MakeColourPanel(this, p, "Panel5", 140, 24);
  CheckBox1 = MakeCheck(this, p, "CheckBox1", "Compression:", 240, 26, 120);
  Label64 = MakeLabel(this, p, "Label64", "&Name:", 8, 56);
  Edit13 = MakeEdit(this, p, "Edit13", "", 8, 72, 180);
  Label65 = MakeLabel(this, p, "Label65", "&Description:", 200, 56);
  Edit14 = MakeEdit(this, p, "Edit14", "", 200, 72, 200);
  SizesTGA = MakeSizes(this, p, "TGA", 8, 120, 150);
  ComboBox14->OnClick = [this](TObject* Sender) { ComboBox14Click(Sender); };
  CheckBox1->OnClick = [this](TObject* Sender) { ComboBox14Click(Sender); };
  Edit13->OnChange = [this](TObject* Sender) { ComboBox14Click(Sender); };
  Edit14->OnChange = [this](TObject* Sender) { ComboBox14Click(Sender); };
  Panel5->OnClick = [this](TObject* Sender) { Panel5Click(Sender); };

  TabSheetJ20001 = MakePage(this, PageControl1, "TabSheetJ20001", "JPEG2000");
  p = TabSheetJ20001;
  Label66 = MakeLabel(this, p, "Label66", "&Rate:", 8, 8);
  Edit15 = MakeEdit(this, p, "Edit15", "0", 8, 24, 41);
  // The slider runs to 1000 with a tick every 20, which makes 50 intervals, finer than the 0 to
  // 100 quality sliders.
  TrackBar1 = MakeTrackBar(this, p, "TrackBar1", 56, 20, 300, 1000, 20);
  Label71 = MakeLabel(this, p, "Label71", "P&hotometric:", 8, 56);
  // GrayScale comes first here, while the JPEG list starts with RGB, so the two photometric lists
  // cannot share an index mapping.
  ComboBox15 = MakeList(this, p, "ComboBox15", 8, 72, 100, {"GrayScale", "RGB", "YCbCr"});
  SizesJ2000 = MakeSizes(this, p, "J2000", 8, 120, 150);
  Edit15->OnChange = [this](TObject* Sender) { Edit15Change(Sender); };
  TrackBar1->OnChange = [this](TObject* Sender) { TrackBar1Change(Sender); };
  ComboBox15->OnChange = [this](TObject* Sender) { TrackBar1Change(Sender); };
}

// Resets state that the constructor leaves alone. It also sets CancelCaption, so Localize has to
// run after it or the translated text is lost.
void TfIOPreviews::FormCreate(TObject*) {
  Activated = false;
  BWConversion = 1;
  for (TPictorView* v : {Pictor1, Pictor2}) {
    TFont* f = v->GetIO()->PreviewFont();
    f->SetCharset(1);
    f->SetColor(clWindowText);
    f->SetHeight(-11);
    f->SetName("MS Sans Serif");
    f->SetStyle(TFontStyles{});
  }
  // The result is a throw-away picture: its reductions keep no undo.
  Pictor2->GetProc()->AutoUndo = false;
  CancelCaption = "&Cancel";
  // Apply starts disabled and stays so until other code enables it.
  Button4->SetEnabled(false);
  // Called directly so that the background is painted without waiting for a resize event.
  FormResize(this);
}

// Repaints the background at the image's present size. Setting 1 draws the lined pattern and 2 the
// brushed one; any other value returns early and leaves the picture untouched.
void TfIOPreviews::FormResize(TObject*) {
  if (!Image1) return;
  const int32_t w = Image1->Width(), h = Image1->Height();
  if (IEDialogsBackground == 1)
    IEPaintLinedBackground(Image1->Picture()->Bitmap(), w, h);
  else if (IEDialogsBackground == 2)
    IEPaintBrushedBackground(Image1->Picture()->Bitmap(), w, h);
  else
    return;
  // The pattern was drawn into the bitmap behind the control, so the control is told to show it
  // again.
  Image1->Invalidate();
}

// Stores the requested pages and, when the current format is asked for, adds the page bit of its
// file type. Pages already requested are kept: TIFF plus current with a GIF file gives both. The
// result tells whether there is a page to show.
bool TfIOPreviews::SetupPages(TIEPreviewPages APages) {
  Pages = APages;
  if (Pages & ieppCurrent) {
    // Without parameters the type counts as unknown, which adds no bit.
    switch (Params ? Params->FileType : iefUnknown) {
      case iefTIFF: Pages |= ieppTIFF; break;
      case iefGIF: Pages |= ieppGIF; break;
      case iefJPEG: Pages |= ieppJPEG; break;
      case iefPCX: Pages |= ieppPCX; break;
      case iefBMP: Pages |= ieppBMP; break;
      case iefPNG: Pages |= ieppPNG; break;
      case iefTGA: Pages |= ieppTGA; break;
      // Files and raw code streams of JPEG 2000 share one page.
      case iefJ2000:
      case iefJ2000Stream: Pages |= ieppJ2000; break;
      default: break;
    }
  }
  // False when the current format was the sole request and its type matched no page, for instance
  // with Params null. With a JPEG file the set also holds ieppJPEG, so the result is true.
  return Pages != ieppCurrent;
}

// Replaces the captions by word number. The controls exist once the constructor has finished, so
// it can be called again for another language.
void TfIOPreviews::Localize(TMsgLanguage Language) {
  using namespace iopreviews_cpp;
  auto w = [Language](uint8_t i) { return IEGetLanguageWord(i, Language); };
  // Uses w by reference, which is fine because neither lambda outlives this call.
  auto c = [&w](uint8_t i) { return WithColon(w(i)); };
  SetCaption(w(37));
  Label1->SetCaption(c(1));
  Label2->SetCaption(c(2));
  Button1->SetCaption(w(3));
  Button2->SetCaption(w(4));
  Button3->SetCaption(w(0));
  Button4->SetCaption(w(120));
  chkLockPreview->SetCaption(w(5));
  for (TLabel* l : {Label23, Label72}) l->SetCaption(c(38));
  Label26->SetCaption(c(39));
  Label27->SetCaption(c(40));
  for (TLabel* l : {Label57, Label7, Label71}) l->SetCaption(c(49));
  CheckBox2->SetCaption(w(42));
  CheckBox3->SetCaption(w(46));
  // Lists the size labels of all eleven pages. A new page's record must be added here, or its
  // captions stay English.
  for (TIEPreviewsSizeLabels* s : {&SizesJPEG1, &SizesJPEG2, &SizesTIFF1, &SizesTIFF2, &SizesGIF1, &SizesGIF2,
                                   &SizesBMP, &SizesPCX, &SizesPNG, &SizesTGA, &SizesJ2000}) {
    s->OriginalCaption->SetCaption(c(43));
    s->CompressedCaption->SetCaption(c(44));
  }
  for (TGroupBox* g : {GroupBox5, GroupBox2, GroupBox3}) g->SetCaption(Spaced(w(45)));
  GroupBox1->SetCaption(Spaced(w(50)));
  // One word serves the compression captions of several formats. Label56 was built without a colon
  // and gains one here.
  for (TLabel* l : {Label5, Label81, Label37, Label43, Label56}) l->SetCaption(c(47));
  CheckBox1->SetCaption(c(47));
  for (TLabel* l : {Label19, Label82, Label21, Label87, Label38, Label44, Label49, Label62}) l->SetCaption(c(58));
  Label66->SetCaption(c(123));
  for (TLabel* l : {Label6, Label20}) l->SetCaption(c(48));
  for (TLabel* l : {Label12, Label64}) l->SetCaption(c(51));
  for (TLabel* l : {Label13, Label65}) l->SetCaption(c(52));
  Label14->SetCaption(c(53));
  Label15->SetCaption(c(54));
  // The word between page number and page count stands inside a phrase, so it takes no colon.
  Label16->SetCaption(w(55));
  Label8->SetCaption(c(56));
  Label10->SetCaption(c(57));
  CheckBox4->SetCaption(c(59));
  Label34->SetCaption(c(60));
  CheckBox5->SetCaption(c(61));
  // Same word as CheckBox5 on the GIF page, but without the colon.
  CheckBox6->SetCaption(w(61));
  for (TLabel* l : {Label35, Label54, Label63}) l->SetCaption(c(62));
  Label31->SetCaption(c(63));
  Label32->SetCaption(c(64));
  Label33->SetCaption(c(65));
  Label55->SetCaption(c(66));
  // Built from a character rather than "&" + w(4): GCC 12 at -O3 warns
  // falsely (-Wrestrict) about the inlined copy of a string literal.
  CancelCaption.assign(1, '&');
  // The same word as on Button2, here with an accelerator mark in front: "Cancel" becomes
  // "&Cancel", the form FormCreate starts with.
  CancelCaption += w(4);
}
