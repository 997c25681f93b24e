// The main window's life: creation, first showing, closing, and the three
// state files beside the program (View.atp, CForm.atp, Dirs.lst).
#include <cmath>
#include <fstream>
#include <iterator>

#include "app/MainUnit.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace mainunitstate_cpp {

constexpr int kSteps = 20, kSide = 31, kStyle = 42;
// The smallest window the layout restores; smaller stored bounds are taken
// for damage and the form's own bounds stay.
constexpr int32_t kMinWidth = 200, kMinHeight = 150;

// The whole file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& Name, std::string& Data) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) return false;
  Data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes one state file; a failure is reported once, naming the file, and
// the caller goes on with the next one.
bool WriteStateFile(const std::string& Name, const std::function<void(TStream&)>& Write) {
  try {
    WriteFileAtomically(Name, Write);
    return true;
  } catch (const Exception& E) {
    Application->MessageBox("Cannot write " + Name + ": " + E.Message, "Velmora", MB_OK | MB_ICONERROR);
    return false;
  }
}

}  // namespace mainunitstate_cpp

using namespace mainunitstate_cpp;

int32_t TWindowLayoutRec::Field(int Offset) const {
  uint32_t v = uint32_t(Bytes[Offset]) | uint32_t(Bytes[Offset + 1]) << 8 | uint32_t(Bytes[Offset + 2]) << 16 |
               uint32_t(Bytes[Offset + 3]) << 24;
  return int32_t(v);
}

void TWindowLayoutRec::SetField(int Offset, int32_t Value) {
  uint32_t v = uint32_t(Value);
  for (int i = 0; i < 4; ++i) Bytes[Offset + i] = uint8_t(v >> (8 * i));
}

std::string TWindowLayoutRec::Slot(int Offset) const {
  uint8_t n = Bytes[Offset];
  if (n > 10) return std::string();
  return std::string(reinterpret_cast<const char*>(&Bytes[Offset + 1]), n);
}

void TWindowLayoutRec::SetSlot(int Offset, const std::string& Value) {
  size_t n = std::min<size_t>(Value.size(), 10);
  Bytes[Offset] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) Bytes[Offset + 1 + i] = uint8_t(Value[i]);
}

void TMainForm::FormCreate(TObject*) {
  Application->Title = "Velmora";

  // What the window needs whatever the state files hold.
  LayerAlphaPicture = std::make_unique<TBitmap32>();
  EffectSourcePicture = std::make_unique<TBitmap32>();
  UnframedPicture = std::make_unique<TBitmap32>();
  FlattenedPicture = std::make_unique<TBitmap32>();
  Undo.Picture = std::make_unique<TBitmap32>();
  Undo.Kind = "none";
  Redo.Picture = std::make_unique<TBitmap32>();
  Redo.Kind = "none";
  // Every command starts as opening its menu would show it: with no
  // picture, nothing that works on one can be chosen, from a menu or from
  // a toolbar.
  EnableForDocument();
  N16Click(this);
  if (ImgView->PaintStages()->Count() > 0 && ImgView->PaintStages()->Items(0).Stage == psClearBackgnd)
    ImgView->PaintStages()->Items(0).Stage = psCustom;
  // Scrolling moves the picture in the canvas but changes nothing in it.
  for (TCustomRangeBar* bar : {ImgView->HScroll(), ImgView->VScroll()}) {
    if (!bar) continue;
    bar->OnUserChange = [this, scroll = bar->OnUserChange](TObject* s) {
      KeepModifiedFlag(this, [&] {
        if (scroll) scroll(s);
      });
    };
  }
  for (size_t i = 0; i < RecentSpareItems.size(); ++i) {
    RecentSpareItems[i] = new TMenuItem(this);
    RecentSpareItems[i]->OnClick = [this](TObject* s) { OpenRecentFile(s); };
  }

  const std::string folder = StateFolder();
  std::string data;

  // View.atp: "CHESS" or a colour; anything else keeps the gray.
  if (ReadWholeFile(folder + "View.atp", data)) {
    data = data.substr(0, 30);
    if (data == "CHESS") {
      N103->SetChecked(true);
    } else {
      int32_t c = 0;
      if (IdentToColor(data, c)) {
        BufColor->Color = TColor(c);
      } else {
        try {
          BufColor->Color = StringToColor(data);
        } catch (const Exception&) {
          BufColor->Color = clGray;
        }
      }
    }
  }

  // CForm.atp: one 56-byte record.
  bool styleModern = false;
  if (ReadWholeFile(folder + "CForm.atp", data) && data.size() >= 56 && uint8_t(data[0]) <= 2) {
    std::copy(data.begin(), data.begin() + 56, LayoutRec.Bytes.begin());
    const uint8_t state = LayoutRec.State();
    if (state == 0) {
      const int32_t l = LayoutRec.Field(4), t = LayoutRec.Field(8), w = LayoutRec.Field(12), h = LayoutRec.Field(16);
      const TRect screen(0, 0, Screen->Width(), Screen->Height());
      const bool onScreen = int64_t(l) < screen.Right && int64_t(t) < screen.Bottom && int64_t(l) + w > 0 &&
                            int64_t(t) + h > 0;
      if (w >= kMinWidth && h >= kMinHeight && w <= 100000 && h <= 100000 && onScreen) {
        SetPosition(poDesigned);
        SetBounds(l, t, w, h);
      }
    } else {
      SetWindowState(state == 1 ? wsMinimized : wsMaximized);
    }
    const bool steps = LayoutRec.Slot(kSteps) == "Yes";
    SidePanel2->SetVisible(steps);
    N1->SetChecked(steps);
    const std::string side = LayoutRec.Slot(kSide);
    if (side == "Right")
      DockImagePanel(alRight);
    else if (side == "Left")
      DockImagePanel(alLeft);
    styleModern = LayoutRec.Slot(kStyle) == "Modern";
  } else {
    LayoutRec = TWindowLayoutRec();
  }
  if (styleModern)
    N10Click(this);
  else
    N7Click(this);

  // Dirs.lst: the Recent Files captions, newest first.
  LB->Items()->Clear();
  if (ReadWholeFile(folder + "Dirs.lst", data)) {
    TStringList lines;
    lines.SetText(data);
    std::vector<std::string> names;
    for (int32_t i = 0; i < lines.Count() && names.size() < 5; ++i)
      if (!Trim(lines[i]).empty()) names.push_back(lines[i]);
    if (!names.empty() && names[0] != "Clear") {
      for (size_t i = 1; i < names.size(); ++i) N12->Add(RecentSpareItems[i - 1]);
      for (size_t i = 0; i < names.size(); ++i) N12->Items(int32_t(i))->SetCaption(names[i]);
    }
  }
  LB->Items()->Clear();
}

void TMainForm::FormShow(TObject*) {
  if (!FFirstShow) return;
  FFirstShow = false;
  // The picture opens once the window has its size (it may still be
  // maximised after this event), so that a large picture is fitted to the
  // canvas the user sees.
  if (ParamCount() >= 1 && HandleAllocated()) PostMessage(Handle(), CM_OPENCOMMANDLINE, 0, 0);
}

void TMainForm::OpenCommandLineNow() {
  if (ParamCount() < 1) return;
  std::string name = ParamStr(1);
  for (int32_t i = 2; i <= ParamCount(); ++i) {
    name += ' ';
    name += ParamStr(i);
  }
  try {
    OpenCommandLine(name);
  } catch (const Exception& E) {
    Application->ShowException(E);
  }
}

bool TMainForm::SavePrompt(TObject*) {
  if (ModifiedFlag != 777) return true;
  const int32_t answer = Application->MessageBox("The image has been changed. Do you want to save it?", "Velmora",
                                                 MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) {
    try {
      return SaveCore();
    } catch (const Exception& E) {
      Application->ShowException(E);
      return false;
    }
  }
  return answer == IDNO;
}

void TMainForm::FormCloseQuery(TObject*, bool& CanClose) {
  CanClose = DocumentEmpty() || SavePrompt(this);
}

bool TMainForm::WriteRecentFiles() {
  LB->Items()->Clear();
  for (int32_t i = 0; i < N12->Count(); ++i) LB->Items()->Add(N12->Items(i)->Caption());
  const std::string text = LB->Items()->Text();
  return WriteStateFile(StateFolder() + "Dirs.lst",
                        [&](TStream& s) { s.WriteBuffer(text.data(), int64_t(text.size())); });
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
  const std::string folder = StateFolder();
  WriteRecentFiles();

  const std::string view = N103->Checked() ? std::string("CHESS") : ColorToString(BufColor->Color).substr(0, 30);
  WriteStateFile(folder + "View.atp", [&](TStream& s) { s.WriteBuffer(view.data(), int64_t(view.size())); });

  LayoutRec.Bytes[0] = uint8_t(WindowState() == wsMinimized ? 1 : WindowState() == wsMaximized ? 2 : 0);
  LayoutRec.SetField(4, Left());
  LayoutRec.SetField(8, Top());
  LayoutRec.SetField(12, Width());
  LayoutRec.SetField(16, Height());
  LayoutRec.SetSlot(kSteps, SidePanel2->Visible() ? "Yes" : "No");
  LayoutRec.SetSlot(kSide, SidePanel->Align() == alRight ? "Right" : "Left");
  LayoutRec.SetSlot(kStyle, N10->Checked() ? "Modern" : "Old");
  WriteStateFile(folder + "CForm.atp",
                 [&](TStream& s) { s.WriteBuffer(LayoutRec.Bytes.data(), int64_t(LayoutRec.Bytes.size())); });

  // The document and the memory of its work pictures go; the pictures
  // themselves stay, empty, so that a timer or a message still queued after
  // the close finds an empty document and nothing to do.
  MasTime->SetEnabled(false);
  ImgView->Bitmap()->Delete();
  SelectLayer(nullptr);
  ImgView->Layers()->Clear();
  EffectSourcePicture->Delete();
  UnframedPicture->Delete();
}

void TMainForm::FormDestroy(TObject*) { SelectLayer(nullptr); }

void TMainForm::N5Click(TObject*) {
  WriteRecentFiles();
  Close();
}
