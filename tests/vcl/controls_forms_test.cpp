// Forms: creation order, showing, modal showing through the modal gate
// with its activation sequence, closing rules, release and placement.
#include <algorithm>

#include "tests/support/HeadlessHarness.h"

namespace controls_forms_test {

using headless::HeadlessTest;

// Points at the running test's Log and is null outside a FormsTest. The forms' handlers write
// through it and check it first, so a form without a live fixture logs nothing.
std::vector<std::string>* g_log = nullptr;

// A form that logs its life-cycle events under its caption.
class LoggedForm : public TForm {
 public:
  // The log helper returns closures that hold their own copy of the event word, so they stay valid
  // after the constructor ends. The caption is read when the event fires: a form named "dialog"
  // that is shown adds "dialog show".
  explicit LoggedForm(TComponent* owner, const std::string& name = "form") : TForm(owner) {
    SetCaption(name);
    auto log = [this](const std::string& what) {
      return [this, what](TObject*) {
        if (g_log) g_log->push_back(Caption() + " " + what);
      };
    };
    OnCreate = log("create");
    OnShow = log("show");
    OnHide = log("hide");
    OnActivate = log("activate");
    OnDeactivate = log("deactivate");
    OnDestroy = log("destroy");
    // AllowClose and Action are read anew at each attempt, so a test can refuse one close and
    // permit the next on the same form.
    OnCloseQuery = [this](TObject*, bool& can) {
      if (g_log) g_log->push_back(Caption() + " closequery");
      can = AllowClose;
    };
    OnClose = [this](TObject*, TCloseAction& action) {
      if (g_log) g_log->push_back(Caption() + " close");
      action = Action;
    };
  }
  bool AllowClose = true;
  TCloseAction Action = caHide;
};

// The three subclasses fix the caption that starts every log entry, so forms built from nothing
// but an owner can still be told apart in one shared log.
class MainFormClass : public LoggedForm {
 public:
  explicit MainFormClass(TComponent* owner) : LoggedForm(owner, "main") {}
};
class DialogClass : public LoggedForm {
 public:
  explicit DialogClass(TComponent* owner) : LoggedForm(owner, "dialog") {}
};
class NestedClass : public LoggedForm {
 public:
  explicit NestedClass(TComponent* owner) : LoggedForm(owner, "nested") {}
};

class FormsTest : public HeadlessTest {
 protected:
  // The base fixture is set up first; g_log is then in place before the test body creates its
  // first form, so "create" entries are caught.
  void SetUp() override {
    HeadlessTest::SetUp();
    g_log = &Log;
  }
  // The base teardown runs while g_log still points at Log, so events fired during it find a live
  // vector. The pointer is cleared before the fixture itself goes.
  void TearDown() override {
    HeadlessTest::TearDown();
    g_log = nullptr;
  }
};

TEST_F(FormsTest, CreateFormMakesTheFirstFormTheMainFormAndRunsOnCreateInOrder) {
  MainFormClass* main = nullptr;
  DialogClass* dialog = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(dialog);
  EXPECT_EQ(Application->MainForm(), main);
  EXPECT_EQ(Screen->FormCount(), 2);
  EXPECT_EQ(Screen->Forms(1), dialog);
  EXPECT_FALSE(dialog->Visible());
  // Nothing but create entries: CreateForm leaves the forms hidden, the main form included.
  std::vector<std::string> want = {"main create", "dialog create"};
  EXPECT_EQ(Log, want);
}

TEST_F(FormsTest, ModalFormActivationSequenceAndOnActivateAgainAfterANestedForm) {
  MainFormClass* main = nullptr;
  DialogClass* dialog = nullptr;
  NestedClass* nested = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(dialog);
  Application->CreateForm(nested);
  main->Show();
  Pump();
  Log.clear();

  // Answers are used in the order queued. This one runs while the dialog is up and opens the
  // nested form from inside itself, which takes the second answer; only then does mrOk close the
  // dialog.
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, dialog);
    EXPECT_TRUE(dialog->Visible());
    EXPECT_FALSE(IsWindowEnabled(main->Handle())) << "the main window waits";
    EXPECT_EQ(nested->ShowModal(), mrCancel);
    return mrOk;
  });
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Form, nested);
    return mrCancel;
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  // When a form opens, its show comes before the old form's deactivate; when it closes, its hide
  // comes before its own deactivate. The main form logs no show, as the log was cleared after it
  // appeared.
  std::vector<std::string> want = {
      "dialog show",       "main deactivate",   "dialog activate",
      "nested show",       "dialog deactivate", "nested activate",
      "nested closequery", "nested close",      "nested hide",      "nested deactivate",
      "dialog activate",  // again, as the nested form closes over it
      "dialog closequery", "dialog close",      "dialog hide",      "dialog deactivate",
      "main activate"};
  EXPECT_EQ(Log, want);
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));
  EXPECT_EQ(Screen->ActiveForm(), main);
  EXPECT_FALSE(dialog->Visible());
}

TEST_F(FormsTest, ModalHandlerDrivesTheFormAndCloseQueryCanRefuse) {
  MainFormClass* main = nullptr;
  DialogClass* dialog = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(dialog);
  main->Show();
  dialog->AllowClose = false;
  // The first answer is refused by OnCloseQuery; the gate is asked again.
  QueueAnswer(mrOk);
  // Returning 0 leaves the decision to the ModalResult set here, so ShowModal ends with mrYes.
  QueueAnswer([&](TModalRequest&) {
    dialog->AllowClose = true;
    dialog->ModalResult = mrYes;  // as a button would
    return 0;
  });
  Pump();
  Log.clear();
  EXPECT_EQ(dialog->ShowModal(), mrYes);
  // Two queries are expected: one for the refused mrOk and one for the accepted mrYes.
  int queries = 0;
  for (auto& l : Log) queries += l == "dialog closequery";
  EXPECT_EQ(queries, 2);
  // An unanswered modal form counts as closed by the user.
  QueueAnswer(0);
  // The mrYes of the previous showing must not leak into this one: with no new result the outcome
  // is mrCancel.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  // caNone from OnClose keeps it up too.
  dialog->Action = caNone;
  QueueAnswer(mrOk);
  // The mrOk before it is dropped together with the refused close, so the result comes from this
  // second answer.
  QueueAnswer([&](TModalRequest&) {
    dialog->Action = caHide;
    return mrAbort;
  });
  EXPECT_EQ(dialog->ShowModal(), mrAbort);
}

TEST_F(FormsTest, ShowModalOfAVisibleFormIsRefused) {
  DialogClass* dialog = nullptr;
  Application->CreateForm(dialog);
  dialog->Show();
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);
  // The exception comes before the modal gate is asked, so no request is recorded.
  EXPECT_TRUE(Requests.empty());
}

TEST_F(FormsTest, CloseActionsAndTheMainForm) {
  MainFormClass* main = nullptr;
  DialogClass* dialog = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(dialog);
  main->Show();
  dialog->Show();
  Pump();
  Log.clear();
  dialog->Action = caNone;
  dialog->Close();
  EXPECT_TRUE(dialog->Visible());
  dialog->Action = caHide;
  dialog->Close();
  EXPECT_FALSE(dialog->Visible());
  dialog->Show();
  // With caFree the form outlives Close until the queue is pumped: the count is still 2 here and 1
  // after Pump. From then on the dialog pointer must not be used.
  dialog->Action = caFree;
  dialog->Close();
  EXPECT_EQ(Screen->FormCount(), 2) << "freed only when the queue reaches it";
  Pump();
  EXPECT_EQ(Screen->FormCount(), 1);
  EXPECT_NE(std::find(Log.begin(), Log.end(), "dialog destroy"), Log.end());
  // A refused close of the main form leaves the application running; an accepted one terminates
  // it, even though Action is just caHide.
  main->AllowClose = false;
  main->Close();
  Pump();
  EXPECT_FALSE(Application->Terminated());
  main->AllowClose = true;
  main->Close();
  Pump();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, PositionPlacesTheFormWhenFirstShown) {
  MainFormClass* main = nullptr;
  DialogClass* dialog = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(dialog);
  main->SetBounds(100, 100, 600, 400);
  main->SetPosition(poScreenCenter);
  main->Show();
  EXPECT_EQ(main->Left(), (Screen->Width() - 600) / 2);
  EXPECT_EQ(main->Top(), (Screen->Height() - 400) / 2);
  // The odd width pins the rounding: (600 - 201) / 2 is 199, not 199.5. The vertical offset is
  // (400 - 100) / 2 = 150.
  dialog->SetBounds(0, 0, 201, 100);
  dialog->SetPosition(poMainFormCenter);
  dialog->Show();
  EXPECT_EQ(dialog->Left(), main->Left() + (600 - 201) / 2);
  EXPECT_EQ(dialog->Top(), main->Top() + 150);
  dialog->Hide();
  dialog->SetLeft(5);
  dialog->Show();
  EXPECT_EQ(dialog->Left(), 5) << "placed once";
}

TEST_F(FormsTest, WithoutAHandlerShowModalRunsANestedLoopUntilTheFormCloses) {
  MainFormClass* main = nullptr;
  DialogClass* dialog = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(dialog);
  main->Show();
  Application->ModalHandler = nullptr;
  // The user closes the dialog with its close box once it is up.
  dialog->OnShow = [&](TObject*) { PostMessage(dialog->Handle(), WM_CLOSE, 0, 0); };
  // WM_CLOSE is posted, not sent, so it waits in the queue until the nested loop fetches it,
  // instead of closing the dialog inside its own OnShow.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_FALSE(dialog->Visible());
  EXPECT_EQ(Screen->ActiveForm(), main);
}

TEST_F(FormsTest, ColourFontAndHintsComeFromTheParentUntilSetOwnValues) {
  MainFormClass* main = nullptr;
  Application->CreateForm(main);
  auto* box = new TCustomControl(main);
  box->SetParent(main);
  main->SetColor(clYellow);
  EXPECT_EQ(box->Color(), clYellow);
  main->Font()->SetName("Tahoma");
  main->Font()->SetHeight(-11);
  EXPECT_EQ(box->Font()->Name(), "Tahoma");
  EXPECT_TRUE(box->ParentFont());
  // Setting an own colour switches ParentColor off. Switching it on again below takes the parent's
  // present colour, blue, not the yellow inherited earlier.
  box->SetColor(clRed);
  main->SetColor(clBlue);
  EXPECT_EQ(box->Color(), clRed) << "an own colour stays";
  EXPECT_FALSE(box->ParentColor());
  box->SetParentColor(true);
  EXPECT_EQ(box->Color(), clBlue);
  // Changing just the height detaches the whole font: the name stays Tahoma when the main form
  // goes to Arial.
  box->Font()->SetHeight(-20);
  EXPECT_FALSE(box->ParentFont());
  main->Font()->SetName("Arial");
  EXPECT_EQ(box->Font()->Name(), "Tahoma");
  main->SetShowHint(true);
  EXPECT_TRUE(box->ShowHint());
}

TEST_F(FormsTest, MaximizedFormFillsTheWorkAreaAndRestores) {
  MainFormClass* main = nullptr;
  Application->CreateForm(main);
  main->SetBounds(10, 20, 300, 200);
  main->SetWindowState(wsMaximized);
  main->Show();
  EXPECT_EQ(main->BoundsRect(), Screen->WorkAreaRect());
  EXPECT_EQ(main->WindowState(), wsMaximized);
  // Restoring must bring back the bounds set before the form was maximized.
  main->SetWindowState(wsNormal);
  EXPECT_EQ(main->BoundsRect(), Bounds(10, 20, 300, 200));
  EXPECT_EQ(main->WindowState(), wsNormal);
}

TEST_F(FormsTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  MainFormClass* main = nullptr;
  Application->CreateForm(main);
  // Idle comes once the queue is empty, by which time Run has shown the form. The Visible check
  // keeps a form that is not up from being closed.
  Application->OnIdle = [&](TObject*, bool&) {
    if (main->Visible()) main->Close();
  };
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  // The list ends at close, with no hide entry, although Action is caHide.
  std::vector<std::string> want = {"main create", "main show", "main activate", "main closequery", "main close"};
  EXPECT_EQ(Log, want);
}

}  // namespace controls_forms_test
