/*
 * Builds the main window in code and routes its messages: the constructor creates images, dialogs,
 * menus, toolbars, panels and the canvas, and binds their events to methods of the form. Menu
 * items come first among the visible parts, because the toolbar buttons are made from them and
 * take over their commands. Components are owned by the form, which destroys them in its
 * destructor. The window procedure then filters a few messages before the inherited handling,
 * mainly so that a resize does not count as an edit. The folder for the state files is chosen here
 * too, separately from the window.
 */
#include "app/MainUnit.h"

#include "app/About.h"
#include "app/FormKit.h"
#include "platform/rtl/SysUtils.h"

// Null until the code that creates the window stores it here; the constructor does not set it.
TMainForm* MainForm = nullptr;

namespace mainunit_cpp {

// The string lives inside the function, so it is constructed on first use and can be set at any
// point of start-up. Empty means that no folder was named.
std::string& StateFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace mainunit_cpp

// The override is read at each call and not cached, so a later SetStateFolder affects only the
// paths built after it. A named folder gets its trailing delimiter here, so callers can append a
// file name directly: "D:\data" gives "D:\data\".
std::string StateFolder() {
  const std::string& f = mainunit_cpp::StateFolderOverride();
  return f.empty() ? GetProgramDir() : IncludeTrailingPathDelimiter(f);
}

// Stores the folder as given, without checking that it exists. An empty string returns StateFolder
// to the program's folder.
void SetStateFolder(const std::string& Folder) { mainunit_cpp::StateFolderOverride() = Folder; }

namespace mainunit_cpp {

// A menu item named Name under Parent; an empty handler leaves it unbound
// and disabled until the command it stands for exists.
TMenuItem* Item(TMainForm* Form, TMenuItem* Parent, const char* Name, const std::string& Caption,
                TNotifyEvent Handler = nullptr, TShortCut Key = 0) {
  // The form owns the item and frees it; Parent only lists it. Add appends, so the order of the
  // calls in BuildMenus is the order on screen.
  auto* m = new TMenuItem(Form);
  m->SetName(Name);
  m->SetCaption(Caption);
  m->SetShortCut(Key);
  Parent->Add(m);
  // The test keeps OnClick empty for an item without a handler, which is what DisableUnbound looks
  // for later.
  if (Handler)
    m->OnClick = std::move(Handler);
  return m;
}

// Items that have a submenu of their own are never disabled here.
void DisableUnbound(TMenuItem* Parent) {
  // Walks the tree depth first and judges only the leaves. Rotate, for example, has no handler of
  // its own but three children, so the walk goes into it and leaves it enabled. Items added after
  // this has run are not covered.
  for (int32_t i = 0; i < Parent->Count(); ++i) {
    TMenuItem* m = Parent->Items(i);
    if (m->Count() > 0)
      DisableUnbound(m);
    else if (!m->OnClick)
      m->SetEnabled(false);
  }
}

}  // namespace mainunit_cpp

using namespace mainunit_cpp;

// Wraps a method taking just the sender as an event handler. It captures the form's raw pointer,
// so it works only inside member functions, and the handler must not outlive the form. Events with
// further arguments need a lambda written out, as the canvas events below have.
#define HANDLER(fn) [this](TObject* s) { fn(s); }

// The order matters: PFList before the menus and toolbars that draw from it, BuildMenus before
// BuildToolBar, which reads the menu item fields, and each parent before the controls placed on
// it.
TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainForm");
  SetCaption("Velmora");
  SetPosition(poScreenCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientWidth(888);
  SetClientHeight(605);

  PFList = new TImageList(this);
  PFList->SetName("PFList");
  // The cell size must be set before the strip is added, since the list cuts the strip by it: 25
  // cells of 24 pixels, numbered 0 to 24. The ImageIndex values in BuildMenus are these numbers,
  // so reordering the picture changes the icons.
  PFList->SetSize(24, 24);
  {
    // The toolbar and menu pictures: one strip of 25 cells, fuchsia showing through.
    TBitmap strip;
    strip.LoadFromResourceName(nullptr, "PFLIST24");
    PFList->AddMasked(&strip, clFuchsia);
  }
  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");

  OpenPictureDialog1 = new TOpenPictureDialog(this);
  OpenPictureDialog1->SetName("OpenPictureDialog1");
  // Filters are pairs of description and pattern separated by bars; a missing or extra bar shifts
  // every pair after it.
  OpenPictureDialog1->Filter =
      "Graphic files|*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.jpe|GIF Image (*.gif)|*.gif|JPEG Image File "
      "(*.jpg)|*.jpg;*.jpeg;*.jpe|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
      "Metafiles (*.wmf)|*.wmf|PNG Image (*.png)|*.png";
  SavePictureDialog1 = new TSavePictureDialog(this);
  SavePictureDialog1->SetName("SavePictureDialog1");
  SavePictureDialog1->Filter =
      "Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg|GIF Image (*.gif)|*.gif|PNG Image (*.png)|*.png|"
      "Velmora Project (*.qvt)|*.qvt";
  // Filter indexes count from 1, so this is the bitmap entry; the project format is number 5.
  // Inserting a format in the middle renumbers the ones behind it.
  SavePictureDialog1->FilterIndex = 1;
  OpenLayer = new TOpenPictureDialog(this);
  OpenLayer->SetName("OpenLayer");
  OpenLayer->Filter =
      "All supported formats|*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.png|GIF Image (*.gif)|*.gif|JPEG Image "
      "File (*.jpg)|*.jpg;*.jpeg|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|"
      "Metafiles (*.wmf)|*.wmf|PNG Image|*.png";
  OpenPictureDialog2 = new TOpenPictureDialog(this);
  OpenPictureDialog2->SetName("OpenPictureDialog2");
  AllColor = new TColorDialog(this);
  AllColor->SetName("AllColor");
  AllColor->Color = TColor(7847880);
  BufColor = new TColorDialog(this);
  BufColor->SetName("BufColor");
  BufColor->Color = clGray;
  PrinterSetupDialog1 = new TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");
  PrintDialog1 = new TPrintDialog(this);
  PrintDialog1->SetName("PrintDialog1");
  MasTime = new TTimer(this);
  MasTime->SetName("MasTime");
  // The timer stays off until other code enables it. MasTimeTimer shows a dialog modally, so a
  // timer running from the start would open one unasked.
  MasTime->SetEnabled(false);
  MasTime->SetInterval(100);
  MasTime->OnTimer = HANDLER(MasTimeTimer);

  // The item fields have no initial value in the class, so nothing may read them before this call.
  BuildMenus();

  // Docking order: the toolbars at the top, the status bar at the bottom,
  // the Steps panel left, the image panel right, the canvas in between.
  ControlBar1 = Place<TControlBar>(this, this, 0, 0, 888, 36, "ControlBar1");
  ControlBar1->SetAlign(alTop);
  ControlBar1->SetShowHint(true);
  ControlBar1->OnClick = HANDLER(ControlBar1Click);
  ToolBar1 = Place<TToolBar>(this, ControlBar1, 11, 2, 860, 30, "ToolBar1");
  ToolBar1->Flat = true;
  ToolBar1->ButtonWidth = 32;
  ToolBar1->ButtonHeight = 30;
  ToolBar1->SetImages(PFList);
  // Both bars are built from the same table and the same menu items; the flag only decides which
  // pair of fields receives the Undo and Redo buttons.
  BuildToolBar(ToolBar1, true);

  CoolBar1 = Place<TCoolBar>(this, this, 0, 36, 888, 39, "CoolBar1");
  CoolBar1->SetAlign(alTop);
  CoolBar1->AutoSize = true;
  // Hidden at the start, in step with the "Classic" style that BuildMenus checks.
  CoolBar1->SetVisible(false);
  ToolBar3 = Place<TToolBar>(this, CoolBar1, 9, 2, 870, 33, "ToolBar3");
  ToolBar3->Flat = true;
  ToolBar3->ButtonWidth = 35;
  ToolBar3->ButtonHeight = 33;
  ToolBar3->SetImages(PFList);
  ToolBar3->SetShowHint(true);
  BuildToolBar(ToolBar3, false);

  StatusBar1 = Place<TStatusBar>(this, this, 0, 586, 888, 19, "StatusBar1");
  StatusBar1->SetAlign(alBottom);
  StatusBar1->Panels()->Add()->SetWidth(350);
  StatusBar1->Panels()->Add()->SetWidth(0);

  BuildStepsPanel();
  BuildImagePanel();

  // The starting sizes add up to the client area: 123 + 581 + 184 = 888 across, and 36 + 550 + 19
  // = 605 down. With alClient the canvas takes whatever the docked bars and panels leave, so it
  // grows while the image panel is hidden.
  ImgView = Place<TImgView32>(this, this, 123, 36, 581, 550, "ImgView");
  ImgView->SetAlign(alClient);
  ImgView->SetColor(TColor(0x7FFFFFFF));
  ImgView->SetScale(1.0f);
  ImgView->ScrollBars()->SetColor(clBtnShadow);
  ImgView->SetSizeGrip(sgNone);
  ImgView->SetTabStop(true);
  ImgView->OnChange = HANDLER(ImgViewChange);
  ImgView->OnPaintStage = [this](TObject* s, TBitmap32* b, uint32_t n) { ImgViewPaintStage(s, b, n); };
  ImgView->OnMouseMove = [this](TObject* s, TShiftState sh, int32_t x, int32_t y, TCustomLayer* l) {
    ImgViewMouseMove(s, sh, x, y, l);
  };
  ImgView->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y, TCustomLayer* l) {
    ImgViewMouseDown(s, b, sh, x, y, l);
  };
  ImgView->OnMouseWheelUp = [this](TObject* s, TShiftState sh, TPoint p, bool& h) {
    ImgViewMouseWheelUp(s, sh, p, h);
  };
  ImgView->OnMouseWheelDown = [this](TObject* s, TShiftState sh, TPoint p, bool& h) {
    ImgViewMouseWheelDown(s, sh, p, h);
  };
  // --- layers and text ---
  ImgView->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { ImgViewKeyDown(s, k, sh); };
  // An empty handler: a right click on the canvas brings up nothing from here.
  ImgView->OnContextPopup = [](TObject*, TPoint, bool&) {};
  // --- end of layers and text ---
  LB = Place<TListBox>(this, ImgView, 10, 10, 60, 40, "LB");
  LB->SetVisible(false);
  SizeBox = Place<TListBox>(this, ImgView, 80, 10, 60, 40, "SizeBox");
  SizeBox->SetVisible(false);
  // The canvas takes the focus when the window first shows, as a loaded
  // form resource names its active control before the window exists.
  IncludeState(csLoading);
  // The loading state is on for this one call only; it must be taken off again, or the form would
  // go on behaving as if it were still being read from a resource.
  SetActiveControl(ImgView);
  ExcludeState(csLoading);

  // The form's own events are bound last, so FormCreate and FormShow cannot run before every
  // component they may use exists.
  OnCreate = HANDLER(FormCreate);
  OnShow = HANDLER(FormShow);
  OnCloseQuery = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  OnDestroy = HANDLER(FormDestroy);
}

// The components are destroyed here and not left to the base class, because their events are bound
// to this object: while this body runs, the fields those handlers touch are still alive. The
// selected layer is forgotten first, so that no handler running meanwhile can reach a layer
// already destroyed.
TMainForm::~TMainForm() {
  SelectedLayer = nullptr;
  DestroyComponents();
}

// Fills the menu fields top to bottom in display order, then settles which items are enabled, and
// attaches the menu to the window last. Handler names often differ from item names, so the binding
// in each line is what counts.
void TMainForm::BuildMenus() {
  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  MainMenu->SetImages(PFList);
  TMenuItem* root = MainMenu->Items();

  mnFile = Item(this, root, "mnFile", "&File", HANDLER(mnFileClick));
  // --- clipboard, help and new picture: New Project ---
  mnFileNew = Item(this, mnFile, "mnFileNew", "New Project...", HANDLER(mnFileNewClick), ShortCut('N', {ssCtrl}));
  // --- end ---
  mnFileOpen = Item(this, mnFile, "mnFileOpen", "Open", HANDLER(mnFileOpenClick), ShortCut('O', {ssCtrl}));
  mnFileOpen->ImageIndex = 6;
  Save1 = Item(this, mnFile, "Save1", "Save...", HANDLER(Save1Click), ShortCut('S', {ssCtrl}));
  Save1->ImageIndex = 12;
  N3 = Item(this, mnFile, "N3", "Save As...", HANDLER(N3Click));
  // The only leaf without a handler, so DisableUnbound disables it as well as its being hidden
  // here.
  Frames1 = Item(this, mnFile, "Frames1", "Сохранить копию (Name with Frame)");
  Frames1->SetVisible(false);
  N12 = Item(this, mnFile, "N12", "Recent Files", HANDLER(N12Click));
  // Placeholder entry that also gives Recent Files a submenu from the start.
  N15 = Item(this, N12, "N15", "Empty", HANDLER(N15Click));
  N62 = Item(this, mnFile, "N62", "Print Setup", HANDLER(N62Click));
  N70 = Item(this, mnFile, "N70", "Print", HANDLER(N70Click), ShortCut('P', {ssCtrl}));
  N70->ImageIndex = 11;
  // --- clipboard, help and new picture: Print Layout ---
  mnPrintLayout = Item(this, mnFile, "mnPrintLayout", "Print Layout...", HANDLER(PrintLayoutClick));
  // --- end ---
  N2 = Item(this, mnFile, "N2", "Настройки", HANDLER(N2Click));
  N2->SetVisible(false);
  N5 = Item(this, mnFile, "N5", "Exit", HANDLER(N5Click), ShortCut(VK_F10, {}));

  N16 = Item(this, root, "N16", "&Edit", HANDLER(N16Click));
  N17 = Item(this, N16, "N17", "Undo", HANDLER(N17Click), ShortCut('Z', {ssCtrl}));
  N17->ImageIndex = 2;
  N18 = Item(this, N16, "N18", "Redo", HANDLER(N18Click), ShortCut('Y', {ssCtrl}));
  N18->ImageIndex = 3;
  // --- clipboard, help and new picture: Copy, Copy All, Paste As New ---
  N20 = Item(this, N16, "N20", "Copy", HANDLER(N20Click), ShortCut('C', {ssCtrl}));
  N20->ImageIndex = 0;
  N21 = Item(this, N16, "N21", "Copy All", HANDLER(N21Click));
  N47 = Item(this, N16, "N47", "Paste As New", HANDLER(N47Click));
  // --- end ---
  N47->ImageIndex = 1;

  N8 = Item(this, root, "N8", "&Image", HANDLER(N8Click));
  N33 = Item(this, N8, "N33", "Добавить надпись", HANDLER(N33Click));  // layers and text
  N33->Hint = "Надпись";
  N33->SetVisible(false);
  N39 = Item(this, N8, "N39", "Color Balance", HANDLER(N39Click));
  N39->ImageIndex = 24;
  N38 = Item(this, N8, "N38", "Brightness / Contrast", HANDLER(N38Click));
  // --- Image menu commands (MainUnitImage.cpp) ---
  N114 = Item(this, N8, "N114", "Crop Image", HANDLER(N114Click));
  N114->ImageIndex = 18;
  N37 = Item(this, N8, "N37", "Image Size", HANDLER(N37Click));
  N11 = Item(this, N8, "N11", "Rotate");
  // The clockwise item runs MaskosClick and the counter-clockwise one
  // N903Click: the handler names do not follow the item names.
  N903 = Item(this, N11, "N903", "Rotate 90° CW", HANDLER(MaskosClick));
  N908 = Item(this, N11, "N908", "Rotate 90° CCW", HANDLER(N903Click));
  N1801 = Item(this, N11, "N1801", "Rotate 180°", HANDLER(N1801Click));
  N72 = Item(this, N8, "N72", "Flip");
  N131 = Item(this, N72, "N131", "Mirror", HANDLER(N106Click));
  N132 = Item(this, N72, "N132", "Vertical", HANDLER(N105Click));
  // N11Click belongs to this item, although the item called N11 is the Rotate submenu.
  mnCanvasSize = Item(this, N8, "mnCanvasSize", "Canvas Size...", HANDLER(N11Click));
  mnPerspective = Item(this, N8, "mnPerspective", "Perspective...", HANDLER(N124Click));
  // --- end of the Image menu commands ---

  N71 = Item(this, root, "N71", "F&rames", HANDLER(N71Click));
  // Simple Borders and Relief Borders run N122Click and N123Click. The class also has an N98Click,
  // which is a different command from the item N98.
  N79 = Item(this, N71, "N79", "Simple Borders", HANDLER(N122Click));
  N98 = Item(this, N71, "N98", "Relief Borders", HANDLER(N123Click));
  N98->ImageIndex = 21;
  // --- frames laid over the photo as one layer ---
  N112 = Item(this, N71, "N112", "Simple Frames", HANDLER(N112Click));
  N128 = Item(this, N71, "N128", "Masks", HANDLER(N128Click));
  N128->ImageIndex = 5;
  N109 = Item(this, N71, "N109", "Vector Frames", HANDLER(N109Click));
  // --- end of the layer frames ---
  N129 = Item(this, N71, "N129", "Artistic Frames", HANDLER(N129Click));
  N129->ImageIndex = 19;
  N127 = Item(this, N71, "N127", "Стандартные рамки", HANDLER(N42Click));
  N127->SetVisible(false);
  N22 = Item(this, N71, "N22", "Frame Browser", HANDLER(N22Click));  // a layer-frames binding
  N41 = Item(this, N71, "N41", "Undo Framing", HANDLER(N41Click));

  N40 = Item(this, root, "N40", "Effe&cts", HANDLER(N40Click));
  N73 = Item(this, N40, "N73", "Sharpness");
  N74 = Item(this, N73, "N74", "Sharpen...", HANDLER(N74Click));
  N78 = Item(this, N73, "N78", "Sharpness", HANDLER(N78Click));
  Softness1 = Item(this, N40, "Softness1", "Softness");
  N75 = Item(this, Softness1, "N75", "Soften...", HANDLER(N75Click));
  N76 = Item(this, Softness1, "N76", "Softness", HANDLER(N76Click));
  // Spray and Wave run N50Click and N86Click. Rebinding them by item name would silence Spray, as
  // N9Click has an empty body, and would give Wave another command.
  N9 = Item(this, N40, "N9", "Spray", HANDLER(N50Click));
  N31 = Item(this, N40, "N31", "Mosaic", HANDLER(N85Click));
  N63 = Item(this, N40, "N63", "Wave", HANDLER(N86Click));
  N111 = Item(this, N40, "N111", "Sepia", HANDLER(N111Click));
  N84 = Item(this, N40, "N84", "Invert", HANDLER(N84Click));
  N77 = Item(this, N40, "N77", "Grayscale", HANDLER(N77Click));
  N49 = Item(this, N40, "N49", "Colorize", HANDLER(N49Click));
  N34 = Item(this, N40, "N34", "Effect Browser", HANDLER(N34Click));

  Dbl1 = Item(this, root, "Dbl1", "&View");
  N1002 = Item(this, Dbl1, "N1002", "Actual Size", HANDLER(N1002Click), ShortCut('A', {ssCtrl}));
  N1002->ImageIndex = 14;
  N35 = Item(this, Dbl1, "N35", "Fit To Window", HANDLER(N35Click), ShortCut('F', {ssCtrl}));
  N35->ImageIndex = 17;
  N13 = Item(this, Dbl1, "N13", "Full Screen Preview", HANDLER(N13Click));
  N13->ImageIndex = 7;
  N1 = Item(this, Dbl1, "N1", "Steps Panel", HANDLER(N1Click));
  // Matches the Steps panel, which starts visible; Image Panel stays unchecked because that panel
  // starts hidden.
  N1->SetChecked(true);
  ShowPa = Item(this, Dbl1, "ShowPa", "Image Panel", HANDLER(ShowPaClick));
  N101 = Item(this, Dbl1, "N101", "Editor Background");
  N102 = Item(this, N101, "N102", "Select Color...", HANDLER(N102Click));
  N103 = Item(this, N101, "N103", "Chess", HANDLER(N103Click));
  N4 = Item(this, Dbl1, "N4", "Style");
  N7 = Item(this, N4, "N7", "Classic", HANDLER(N7Click));
  N10 = Item(this, N4, "N10", "Modern", HANDLER(N10Click));
  N7->SetRadioItem(true);
  N10->SetRadioItem(true);
  // Sharing a group index makes the two radio items exclude each other: checking one unchecks the
  // other.
  N7->SetGroupIndex(1);
  N10->SetGroupIndex(1);
  N7->SetChecked(true);

  N25 = Item(this, root, "N25", "&Help");
  // --- clipboard, help and new picture: Help items ---
  N26 = Item(this, N25, "N26", "Help", HANDLER(N26Click), ShortCut(VK_F1, {}));
  N97 = Item(this, N25, "N97", "Technical Support", HANDLER(N97Click));
  N28 = Item(this, N25, "N28", "Velmora on the Web", HANDLER(N28Click));
  N30 = Item(this, N25, "N30", "About Velmora", HANDLER(N30Click));
  N96 = Item(this, N25, "N96", "Скачать новые материалы", HANDLER(N96Click));
  // --- end ---
  N96->SetVisible(false);

  // Must come after the last Item call, since it judges the tree as it stands, and before the
  // paste update, which then has the final say on N47.
  DisableUnbound(root);
  // --- clipboard, help and new picture: Paste As New follows the clipboard ---
  UpdatePasteItem();
  // --- end ---
  SetMenu(MainMenu);
}

// Turns the table into buttons from left to right; a row without an item becomes a separator.
// Called once for each bar, and both times after BuildMenus.
void TMainForm::BuildToolBar(TToolBar* Bar, bool Classic) {
  struct Btn {
    const char* Hint;
    TMenuItem* Item;
  };
  const Btn buttons[] = {{"Open", mnFileOpen},
                         {"Save", Save1},
                         {"Print", N70},
                         {nullptr, nullptr},
                         {"Undo", N17},
                         {"Redo", N18},
                         {"Copy", N20},
                         {"Paste As New", N47},
                         {nullptr, nullptr},
                         {"Color Balance", N39},
                         {"Relief Borders", N98},
                         {"Masks", N128},
                         {"Artistic Frames", N129},
                         {nullptr, nullptr},
                         {"Crop", N114},
                         {"Full Screen Preview", N13},
                         {"Actual Size", N1002},
                         {"Fit To Window", N35}};
  int32_t x = 0;
  for (const Btn& b : buttons) {
    auto* t = new TToolButton(this);
    t->SetParent(Bar);
    // Each button starts where the previous one ended, so the positions follow the table's order
    // before ArrangeButtons lays out the bar.
    t->SetLeft(x);
    if (!b.Item) {
      t->SetStyle(tbsSeparator);
      t->SetWidth(8);
    } else {
      // The button takes its hint from its menu item whenever the menu
      // changes, so the item carries the button's hint.
      b.Item->Hint = b.Hint;
      t->SetMenuItem(b.Item);
    }
    x += t->Width();
    // Only Undo and Redo are kept in fields. The form owns the buttons of both bars, and component
    // names must be unique within an owner, hence a different name for each bar.
    if (b.Item == N17) {
      t->SetName(Classic ? "ToolButton10" : "ToolButton5");
      (Classic ? ToolButton10 : ToolButton5) = t;
    } else if (b.Item == N18) {
      t->SetName(Classic ? "ToolButton11" : "ToolButton12");
      (Classic ? ToolButton11 : ToolButton12) = t;
    }
  }
  Bar->ArrangeButtons();
}

void TMainForm::BuildStepsPanel() {
  SidePanel2 = Place<TPanel>(this, this, 0, 36, 123, 550, "SidePanel2");
  SidePanel2->SetAlign(alLeft);
  SidePanel2->SetCaption("");
  Panel7 = Place<TPanel>(this, SidePanel2, 1, 1, 121, 18, "Panel7");
  Panel7->SetAlign(alTop);
  Panel7->SetCaption("Steps");
  Panel7->SetColor(clBtnShadow);
  Panel7->Font()->SetColor(clWhite);
  Panel7->SetBevelOuter(bvNone);
  Clusa = Place<TSpeedButton>(this, Panel7, 104, 1, 16, 16, "Clusa");
  Clusa->Flat = true;
  Clusa->SetCaption("x");
  Clusa->OnClick = HANDLER(ClusaClick);
  // The side buttons lie beyond the title bar's width: nobody reaches them.
  SpeedButton4 = Place<TSpeedButton>(this, Panel7, 140, 1, 16, 16, "SpeedButton4");
  SpeedButton4->OnClick = HANDLER(RigClick);
  SpeedButton3 = Place<TSpeedButton>(this, Panel7, 160, 1, 16, 16, "SpeedButton3");
  SpeedButton3->OnClick = HANDLER(LeftaClick);
  SpeedButton3->SetVisible(false);

  // Button is the address of the form's field that receives the finished control, so one loop can
  // fill five separate fields.
  struct Step {
    TLbButton** Button;
    const char* Name;
    const char* Caption;
    const char* Glyph;
    TNotifyEvent Handler;
  };
  // The rows are in screen order, not in the order of the button numbers. "Save" runs N3Click, the
  // Save As command, while the toolbar's Save runs Save1Click.
  Step steps[] = {{&LbButton1, "LbButton1", "Open", "STEPS_OPEN", HANDLER(mnFileOpenClick)},
                  {&LbButton2, "LbButton2", "Frames", "STEPS_FRAMES", HANDLER(LbButton2Click)},
                  {&LbButton4, "LbButton4", "Effects", "STEPS_EFFECTS", HANDLER(LbButton4Click)},
                  {&LbButton5, "LbButton5", "Save", "STEPS_SAVE", HANDLER(N3Click)},
                  {&LbButton3, "LbButton3", "Print", "STEPS_PRINT", HANDLER(N70Click)}};
  // Buttons are 80 high with a gap of 10: their tops are 30, 120, 210, 300 and 390, and the last
  // ends at 470 inside the panel's 550. A sixth would start at 480 and end at 560, past the edge.
  int32_t y = 30;
  for (Step& s : steps) {
    auto* b = Place<TLbButton>(this, SidePanel2, 15, y, 92, 80, s.Name);
    b->SetCaption(s.Caption);
    b->SetLayout(blGlyphTop);
    TBitmap glyph;
    glyph.LoadFromResourceName(nullptr, s.Glyph);
    b->SetGlyph(&glyph);
    b->SetFlat(true);
    b->ColorWhenDown = clWhite;
    b->HotTrackColor = cl3DLight;
    b->SetSlowDecease(true);
    b->Font()->SetName("MS Sans Serif");
    b->Font()->SetHeight(-13);
    b->Font()->SetColor(clBlack);
    // The handler is moved out of the row, which is why the table is not const. A row given a null
    // handler would show a disabled button.
    if (s.Handler)
      b->OnClick = std::move(s.Handler);
    else
      b->SetEnabled(false);
    *s.Button = b;
    y += 90;
  }
}

// SidePanel and its two sections are each hidden, so showing the outer panel alone leaves it
// blank; a section appears only when both it and SidePanel are visible.
void TMainForm::BuildImagePanel() {
  SidePanel = Place<TPanel>(this, this, 704, 36, 184, 550, "SidePanel");
  SidePanel->SetAlign(alRight);
  SidePanel->SetCaption("");
  SidePanel->SetVisible(false);

  pnlImage = Place<TPanel>(this, SidePanel, 1, 1, 182, 112, "pnlImage");
  pnlImage->SetAlign(alTop);
  pnlImage->SetCaption("");
  pnlImage->SetVisible(false);
  // The component name is "Panel2", not the field's name; the same goes for ScaleLabel, named
  // "Label2". A lookup by name has to use these strings.
  pnlImageTitle = Place<TPanel>(this, pnlImage, 1, 1, 180, 18, "Panel2");
  pnlImageTitle->SetAlign(alTop);
  pnlImageTitle->SetCaption("Image");
  pnlImageTitle->SetColor(clBtnShadow);
  pnlImageTitle->Font()->SetColor(clWhite);
  pnlImageTitle->SetBevelOuter(bvNone);
  SpeedButton1 = Place<TSpeedButton>(this, pnlImageTitle, 162, 1, 16, 16, "SpeedButton1");
  SpeedButton1->Flat = true;
  SpeedButton1->SetCaption("x");
  SpeedButton1->OnClick = HANDLER(SpeedButton1Click);
  ScaleLabel = Place<TLabel>(this, pnlImage, 8, 28, 40, 13, "Label2");
  ScaleLabel->SetCaption("Scale:");
  ScaleCombo = Place<TComboBox>(this, pnlImage, 56, 24, 114, 21, "ScaleCombo");
  for (const char* s : {"25%", "50%", "75%", "100%", "200%", "300%", "400%", "800%", "1600%"})
    ScaleCombo->Items()->Add(s);
  // Agrees with the canvas scale of 1.0 set in the constructor. The text is set before OnChange is
  // bound, so filling the box does not run ScaleComboChange.
  ScaleCombo->SetText("100%");
  ScaleCombo->OnChange = HANDLER(ScaleComboChange);
  ImageInterpolate = Place<TCheckBox>(this, pnlImage, 8, 56, 160, 17, "ImageInterpolate");
  ImageInterpolate->SetCaption("Interpolation");
  ImageInterpolate->OnClick = HANDLER(ImageInterpolateClick);
  PictorView1 = Place<TPictorView>(this, pnlImage, 8, 80, 57, 56, "PictorView1");
  PictorView1->SetVisible(false);
  PARY = new TPictorIO(this);
  PARY->SetName("PARY");
  PARY->SetBackground(clBtnFace);
  // The view has to exist before this line, since PARY works on the picture of the view attached
  // to it.
  PARY->SetAttachedPictor(PictorView1);

  pnlBitmapLayer = Place<TPanel>(this, SidePanel, 1, 113, 182, 150, "pnlBitmapLayer");
  pnlBitmapLayer->SetAlign(alTop);
  pnlBitmapLayer->SetCaption("");
  pnlBitmapLayer->SetVisible(false);
  auto* title = Place<TPanel>(this, pnlBitmapLayer, 1, 1, 180, 18, "Panel3");
  title->SetAlign(alTop);
  title->SetCaption("Параметры рамки");
  auto* l1 = Place<TLabel>(this, pnlBitmapLayer, 8, 24, 160, 13, "Label3");
  l1->SetCaption("Приближение (КАК СЛОЯ?)");
  auto* l2 = Place<TLabel>(this, pnlBitmapLayer, 8, 44, 160, 13, "Label4");
  l2->SetCaption("Непрозрачность");
  LayerOpacity = Place<TGaugeBar>(this, pnlBitmapLayer, 8, 62, 160, 16, "LayerOpacity");
  // The range is widened before the position is set, so that 255, fully opaque, lies within it.
  // OnChange is bound only afterwards: LayerOpacityChange marks the document changed, which
  // building the window must not do.
  LayerOpacity->SetMax(255);
  LayerOpacity->SetPosition(255);
  LayerOpacity->SetHandleSize(16);
  LayerOpacity->SetShowArrows(false);
  LayerOpacity->OnChange = HANDLER(LayerOpacityChange);
  LayerInterpolate = Place<TCheckBox>(this, pnlBitmapLayer, 8, 86, 160, 17, "LayerInterpolate");
  LayerInterpolate->SetCaption("Интерполяция");
  LayerInterpolate->OnClick = HANDLER(LayerInterpolateClick);
  Button1 = Place<TButton>(this, pnlBitmapLayer, 8, 110, 160, 25, "Button1");
  Button1->SetCaption("Регуляция сдвига");
  Button1->OnClick = HANDLER(Button1Click);
}

void TMainForm::ControlBar1Click(TObject*) { ModifiedFlag = 777; }

// Returns only when the dialog closes. AboutQVT is not created here, so it must exist before the
// command can run.
void TMainForm::N30Click(TObject*) { AboutQVT->ShowModal(); }

// Handles or wraps three messages and passes everything else on unchanged. Erasing and the
// command-line message end here without reaching the base class; sizing still gets the full
// inherited handling.
void TMainForm::WndProc(TMessage& Message) {
  // The canvas and panels cover the client area: erasing it would only flicker.
  if (Message.Msg == WM_ERASEBKGND) {
    // A nonzero result tells Windows that the background has been dealt with, so it is not erased
    // later.
    Message.Result = 1;
    return;
  }
  // A new window size (a resize, maximising, restoring) moves the picture in
  // the canvas but changes nothing in it: the document stays as clean or as
  // changed as it was.
  if (Message.Msg == WM_SIZE) {
    // The inherited handling realigns the canvas, whose change event can raise the flag. The value
    // is kept in a local and not in SavedModifiedFlag, so a KeepModifiedFlag call already in
    // progress keeps its own copy. A document at 0 before the resize is at 0 after it.
    const int32_t keep = ModifiedFlag;
    TForm::WndProc(Message);
    ModifiedFlag = keep;
    return;
  }
  if (Message.Msg == CM_OPENCOMMANDLINE) {
    // The message is posted, not sent, so the file opens from the message loop, after the first
    // showing has finished its work.
    OpenCommandLineNow();
    return;
  }
  TForm::WndProc(Message);
}
