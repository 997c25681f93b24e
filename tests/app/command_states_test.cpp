// Commands as the main window offers them: the handlers no control reaches,
// the modified flag after the Canvas Size and Geometry dialogs, the enabled
// state of every menu item and toolbar button without a picture, Copy with
// nothing to copy, and commands that arrive after the window has closed.
#include "app/CropL.h"
#include "app/Holst_rasm.h"
#include "app/MGeom.h"
#include "app/MasFrame.h"
#include "app/Masked.h"
#include "app/RaiseUnit.h"
#include "app/SimBordr.h"
#include "platform/winapi/WinBase.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;

namespace command_states_test {

class CommandStates : public ClipboardAppTest {
 protected:
  TBitmap32* Background() { return F->ImgView->Bitmap(); }

  // A W x 20 picture file; its width tells which file was opened.
  std::string PictureFile(const std::string& Name, int W) {
    const std::string path = PathOf(Name);
    WriteBmp24(path, W, 20, [](int x, int y) { return uint32_t(x * 9) << 16 | uint32_t(y * 11) << 8 | 0x40u; });
    return path;
  }

  // Every menu item (at any depth) and toolbar button, named, with its
  // enabled state.
  std::vector<std::pair<std::string, bool>> States() {
    std::vector<std::pair<std::string, bool>> out;
    std::function<void(TMenuItem*)> walk = [&](TMenuItem* m) {
      for (int32_t i = 0; i < m->Count(); ++i) {
        TMenuItem* c = m->Items(i);
        out.emplace_back("item " + c->Name() + " " + c->Caption(), c->Enabled());
        walk(c);
      }
    };
    walk(F->MainMenu->Items());
    for (TToolBar* bar : {F->ToolBar1, F->ToolBar3})
      for (int32_t i = 0; i < bar->ButtonCount(); ++i) {
        TToolButton* b = bar->Buttons(i);
        if (b->MenuItem()) out.emplace_back(bar->Name() + " " + b->MenuItem()->Name(), b->Enabled());
      }
    return out;
  }
  // The states equal what opening each menu gives, and no command that
  // works on a picture can be chosen.
  void ExpectStatesOfTheMenus(const std::string& When) {
    SCOPED_TRACE(When);
    const auto before = States();
    for (TMenuItem* menu : {F->mnFile, F->N16, F->N8, F->N71, F->N40}) menu->PopupOpening();
    const auto after = States();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(before[i].second, after[i].second) << before[i].first;
    for (TMenuItem* m : {F->Save1, F->N3, F->N17, F->N18, F->N47, F->N39, F->N114, F->N98, F->N128, F->N129, F->N84})
      EXPECT_FALSE(m->Enabled()) << m->Name();
    for (TToolBar* bar : {F->ToolBar1, F->ToolBar3})
      for (int32_t i = 0; i < bar->ButtonCount(); ++i)
        if (TMenuItem* m = bar->Buttons(i)->MenuItem();
            m && m != F->mnFileOpen && m != F->N20 && m != F->N70 && m->Parent() != F->Dbl1) {
          EXPECT_FALSE(bar->Buttons(i)->Enabled()) << bar->Name() << " " << m->Name();
        }
  }
};

// --- handlers that no control reaches --------------------------------------------------

TEST_F(CommandStates, BorderMaskAndCropHandlersShowTheirDialogAndNothingElse) {
  OpenByDialog(PictureFile("a.bmp", 30));
  TBitmap32 before;
  before.Assign(Background());
  struct Row {
    std::function<void()> Handler;
    TForm* Dialog;
  };
  TMainForm* f = F;
  const std::vector<Row> rows = {{[f] { f->N107Click(f); }, Sbor},
                                 {[f] { f->N69Click(f); }, Maski},
                                 {[f] { f->N54Click(f); }, CropLa}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Dialog->Name());
    TCustomForm* shown = nullptr;
    QueueAnswer([&](TModalRequest& q) {
      shown = q.Form;
      return mrCancel;
    });
    r.Handler();
    EXPECT_EQ(shown, r.Dialog);
    EXPECT_TRUE(effectstest::SameBits(Background(), &before));
    EXPECT_EQ(F->Undo.Kind, "none");
  }
}

TEST_F(CommandStates, LabHandlersOpenTheirRecentFileUnlessTheSenderSaysEmpty) {
  // Five files opened: item 0 is the newest, the file 14 pixels wide.
  for (int w = 10; w <= 14; ++w) OpenByDialog(PictureFile("p" + std::to_string(w) + ".bmp", w));
  ASSERT_EQ(F->N12->Count(), 5);
  TMainForm* f = F;
  const std::vector<std::function<void(TObject*)>> handlers = {
      [f](TObject* s) { f->Lab1Click(s); }, [f](TObject* s) { f->Lab2Click(s); }, [f](TObject* s) { f->Lab3Click(s); },
      [f](TObject* s) { f->Lab4Click(s); }, [f](TObject* s) { f->Lab5Click(s); }};
  TLabel label(F);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string name = F->N12->Items(i)->Caption();
    const int32_t width = Background()->Width();
    const size_t requests = Requests.size();
    label.SetCaption("Empty");
    handlers[size_t(i)](&label);
    EXPECT_EQ(Background()->Width(), width) << "the sender says Empty: nothing opens";
    EXPECT_EQ(Requests.size(), requests);
    label.SetCaption(name);
    handlers[size_t(i)](&label);
    EXPECT_EQ(F->OpenPictureDialog1->FileName, name);
    EXPECT_EQ(Background()->Width(), 14 - i);
  }
}

// --- the modified flag after Canvas Size and Perspective ------------------------------------

TEST_F(CommandStates, CanvasSizeAndPerspectiveMarkTheDocumentChangedOnlyOnOk) {
  OpenByDialog(PictureFile("a.bmp", 30));
  struct Row {
    TMenuItem* Item;
    TButton* Cancel;
  };
  for (const Row& r : {Row{F->mnCanvasSize, Holst->Button2}, Row{F->mnPerspective, ProGeomo->Button3}}) {
    for (int32_t flag : {100, 777}) {
      SCOPED_TRACE(r.Item->Caption() + " " + std::to_string(flag));
      F->ModifiedFlag = flag;
      QueueAnswer([&](TModalRequest&) {
        Click(r.Cancel, 5, 5);
        return 0;
      });
      ASSERT_TRUE(ChooseMenu(r.Item));
      EXPECT_EQ(F->ModifiedFlag, flag) << "after Cancel";
    }
    F->ModifiedFlag = 100;
    QueueAnswer(mrOk);
    ASSERT_TRUE(ChooseMenu(r.Item));
    EXPECT_EQ(F->ModifiedFlag, 777) << "after OK";
  }
}

// --- commands that have nothing to work on ----------------------------------------------

TEST_F(CommandStates, WithoutAPictureEveryCommandIsAsItsMenuShowsIt) {
  ExpectStatesOfTheMenus("at start-up");

  QueueAnswer(0);  // the Open dialog cancelled
  F->mnFileOpenClick(F);
  ExpectStatesOfTheMenus("after a cancelled Open");

  const std::string broken = PathOf("broken.bmp");
  WriteAll(broken, "BM not a bitmap at all");
  AnswerFile(broken);
  EXPECT_ANY_THROW(F->mnFileOpenClick(F));
  EXPECT_TRUE(Background()->Empty());
  ExpectStatesOfTheMenus("after a failed Open");

  F->N47Click(F);  // nothing on the clipboard
  EXPECT_TRUE(Background()->Empty());
  ExpectStatesOfTheMenus("after Paste As New found nothing");

  // Their handlers called all the same, no framing tool opens on nothing (a
  // dialog shown would be an unexpected modal request).
  const size_t requests = Requests.size();
  for (auto handler : {&TMainForm::N122Click, &TMainForm::N123Click, &TMainForm::N112Click, &TMainForm::N128Click,
                       &TMainForm::N109Click, &TMainForm::N129Click, &TMainForm::N22Click})
    std::invoke(handler, F, F);
  F->MasTime->SetEnabled(true);
  Advance(200);
  EXPECT_EQ(Requests.size(), requests);
  EXPECT_TRUE(F->FramingMarker.empty());

  // Once a picture is there, the framing tools and their buttons can be
  // chosen without the Frames menu having been opened.
  OpenByDialog(PictureFile("a.bmp", 30));
  for (TMenuItem* item : {F->N98, F->N128, F->N129, F->N39}) EXPECT_TRUE(item->Enabled()) << item->Name();
  for (TToolBar* bar : {F->ToolBar1, F->ToolBar3})
    for (int32_t i = 0; i < bar->ButtonCount(); ++i)
      if (bar->Buttons(i)->MenuItem() == F->N98) {
        EXPECT_TRUE(bar->Buttons(i)->Enabled());
      }
}

TEST_F(CommandStates, CopyWithoutAPictureLeavesTheClipboardAlone) {
  F->ModifiedFlag = 100;
  Key('C', {VK_CONTROL});
  ASSERT_TRUE(ChooseMenu(F->N21));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_FALSE(F->N47->Enabled());
  EXPECT_EQ(F->ModifiedFlag, 100);
}

TEST_F(CommandStates, CommandsArrivingAfterTheCloseFindNothingToDo) {
  OpenByDialog(PictureFile("a.bmp", 30));
  F->MasTime->SetEnabled(true);
  F->Close();
  ASSERT_TRUE(Background()->Empty());
  const size_t requests = Requests.size();
  // A timer due, a shortcut and toolbar clicks still in the queue.
  Advance(200);
  Key('C', {VK_CONTROL});
  Key('Z', {VK_CONTROL});
  for (auto handler : {&TMainForm::N47Click, &TMainForm::N20Click, &TMainForm::N21Click, &TMainForm::N41Click,
                       &TMainForm::N123Click, &TMainForm::N84Click, &TMainForm::N114Click, &TMainForm::MaskosClick})
    std::invoke(handler, F, F);
  EXPECT_EQ(Requests.size(), requests);
  EXPECT_TRUE(Background()->Empty());
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
}

}  // namespace command_states_test
