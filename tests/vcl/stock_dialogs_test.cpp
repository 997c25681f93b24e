// Common and message dialogs answered through the modal gate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtDlgs.h"
#include "platform/vcl/Printers.h"
#include "platform/winapi/ShellAPI.h"
#include "tests/support/HeadlessHarness.h"

namespace stock_dialogs_test {

using headless::HeadlessTest;

// Runs dialogs without a user by queueing replies before the call that shows them. A reply is a
// fixed result, or a callback that inspects the dialog, fills in its fields and returns the
// result. Replies are used in the order queued, so they must match the sequence of prompts,
// including the message boxes a file or folder dialog raises itself. Requests keeps what was
// asked, for checks after the dialog has closed. The fixture also makes a temporary directory with
// one existing file, there.png.
class StockDialogs : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    Dir = std::filesystem::temp_directory_path() / ("velmora-dlg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::ofstream(Dir / "there.png") << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
    HeadlessTest::TearDown();
  }
  std::string P(const std::string& name) { return (Dir / name).string(); }
  std::filesystem::path Dir;
};

TEST_F(StockDialogs, MessageDialogsReturnTheChosenButtonsModalResult) {
  // Flags is the expected Windows button set. Sets with no Windows counterpart, such as those with
  // an "all" button, are reported as MB_OK.
  struct Case {
    TMsgDlgButtons Buttons;
    int32_t Answer;
    int32_t Want;
    uint32_t Flags;
  } cases[] = {
      {mbYesNoCancel, mrNo, mrNo, MB_YESNOCANCEL},
      {mbYesNoCancel, mrCancel, mrCancel, MB_YESNOCANCEL},
      {TMsgDlgButtons{mbYes, mbNo}, mrYes, mrYes, MB_YESNO},
      {mbOKCancel, mrOk, mrOk, MB_OKCANCEL},
      {mbAbortRetryIgnore, mrIgnore, mrIgnore, MB_ABORTRETRYIGNORE},
      {mbYesAllNoAllCancel, mrYesToAll, mrYesToAll, MB_OK},
      {TMsgDlgButtons{mbYes, mbNo, mbAll}, mrAll, mrAll, MB_OK},
      // An answer that is no button of the set: the dialog's cancel answer.
      {TMsgDlgButtons{mbYes, mbNo}, mrCancel, mrNo, MB_YESNO},
      {TMsgDlgButtons{mbOK}, mrAbort, mrOk, MB_OK},
  };
  for (const Case& c : cases) {
    QueueAnswer([&c](TModalRequest& r) {
      // The dialog lives only while it is shown.
      auto* d = dynamic_cast<TMessageDialog*>(r.Dialog);
      EXPECT_TRUE(d && d->Buttons == c.Buttons);
      return c.Answer;
    });
    EXPECT_EQ(MessageDlg("Save changes?", mtConfirmation, c.Buttons, 0), c.Want) << c.Answer;
    ASSERT_FALSE(Requests.empty());
    const TModalRequest& r = Requests.back();
    EXPECT_EQ(r.Kind, mkMessageBox);
    EXPECT_EQ(r.Text, "Save changes?");
    EXPECT_EQ(r.Caption, "Confirmation");
    // The low four bits hold the button set, the next four the icon and the four after those the
    // default button, so each part is masked out separately.
    EXPECT_EQ(r.Flags & 0xF, c.Flags);
    EXPECT_EQ(r.Flags & 0xF0, MB_ICONQUESTION);
  }
  QueueAnswer([](TModalRequest& r) {
    auto* d = dynamic_cast<TMessageDialog*>(r.Dialog);
    EXPECT_EQ(d->DefaultButton, mbNo);
    // mbNo is the second button of the pair, hence the flag for button two.
    EXPECT_EQ(r.Flags & 0xF00, MB_DEFBUTTON2);
    return int32_t(mrNo);
  });
  EXPECT_EQ(MessageDlg("Delete?", mtWarning, TMsgDlgButtons{mbYes, mbNo}, 0, mbNo), mrNo);
  Application->Title = "Velmora";
  QueueAnswer(mrOk);
  ShowMessage("Done");
  // ShowMessage takes its caption from the application's title, while the typed messages above
  // used the name of their type.
  EXPECT_EQ(Requests.back().Caption, "Velmora");
}

TEST_F(StockDialogs, InputQueryHandsTheAnswerBackOnlyOnOk) {
  std::string v = "start";
  QueueAnswer([](TModalRequest& r) {
    auto* d = dynamic_cast<TInputQueryDialog*>(r.Dialog);
    EXPECT_EQ(d->Value, "start");
    EXPECT_EQ(d->Prompt, "Name:");
    d->Value = "typed";
    return int32_t(mrOk);
  });
  EXPECT_TRUE(InputQuery("Rename", "Name:", v));
  EXPECT_EQ(v, "typed");
  QueueAnswer([](TModalRequest& r) {
    // The dialog's value is changed although the answer is cancel, to show that v is left alone.
    dynamic_cast<TInputQueryDialog*>(r.Dialog)->Value = "ignored";
    return int32_t(mrCancel);
  });
  EXPECT_FALSE(InputQuery("Rename", "Name:", v));
  EXPECT_EQ(v, "typed");
  QueueAnswer(mrCancel);
  // InputBox has no separate success result: on cancel it returns the default it was given.
  EXPECT_EQ(InputBox("Rename", "Name:", "dflt"), "dflt");
}

TEST_F(StockDialogs, OpenDialogChecksTheAnswerAndAsksAgain) {
  TOpenDialog dlg(nullptr);
  dlg.Filter = "Pictures (*.png)|*.png|All files (*.*)|*.*";
  dlg.Options.Include(ofFileMustExist);
  dlg.DefaultExt = "png";
  ASSERT_EQ(dlg.FilterPairs().size(), 2u);
  EXPECT_EQ(dlg.FilterPairs()[1].second, "*.*");
  dlg.OnTypeChange = [&](TObject*) { Note("type " + std::to_string(dlg.FilterIndex)); };
  dlg.OnShow = [&](TObject*) { Note("show"); };
  dlg.OnClose = [&](TObject*) { Note("close"); };
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TOpenDialog*>(r.Dialog);
    // Filter indexes start at 1, so 2 is the "All files" entry. The change raises OnTypeChange
    // while the dialog is open.
    d->ChangeFilterByUser(2);
    d->ChooseFiles({P("missing")});
    return 1;
  });
  // The file does not exist, so the accepted answer leads to this message box, and then the dialog
  // waits for another answer.
  QueueAnswer([&](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    EXPECT_NE(r.Text.find("File not found"), std::string::npos);
    return int32_t(IDOK);
  });
  QueueAnswer([&](TModalRequest& r) {
    dynamic_cast<TOpenDialog*>(r.Dialog)->ChooseFiles({P("there")});  // the default extension completes it
    return 1;
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, P("there.png"));
  EXPECT_EQ(dlg.Files()->Count(), 1);
  // The dialog was answered twice, but show and close appear once each, because asking again
  // happens within one Execute.
  EXPECT_EQ(Log, (std::vector<std::string>{"show", "type 2", "close"}));

  // OnCanClose keeps the dialog open; cancelling gives false.
  dlg.OnCanClose = [&](TObject*, bool& can) { can = false; };
  QueueAnswer([&](TModalRequest& r) {
    dynamic_cast<TOpenDialog*>(r.Dialog)->ChooseFiles({P("there.png")});
    return 1;
  });
  // OnCanClose refuses without a message box, so this reply goes to the same dialog and cancels
  // it.
  QueueAnswer(0);
  EXPECT_FALSE(dlg.Execute());

  TOpenDialog multi(nullptr);
  multi.Options.Include(ofAllowMultiSelect);
  QueueAnswer([&](TModalRequest& r) {
    // Neither file exists; this dialog does not set ofFileMustExist and takes them without a
    // question.
    dynamic_cast<TOpenDialog*>(r.Dialog)->ChooseFiles({P("a.png"), P("b.png")});
    return 1;
  });
  EXPECT_TRUE(multi.Execute());
  EXPECT_EQ(multi.Files()->Count(), 2);
  EXPECT_EQ(multi.FileName, P("a.png"));
}

TEST_F(StockDialogs, SaveDialogAsksBeforeReplacingAFile) {
  TSavePictureDialog dlg(nullptr);
  EXPECT_NE(dlg.Filter.find("*.bmp"), std::string::npos);
  dlg.Options.Include(ofOverwritePrompt);
  auto choose = [&](const std::string& f) {
    // The name is captured by value because the callback runs later, after choose has returned.
    QueueAnswer([this, f](TModalRequest& r) {
      dynamic_cast<TSaveDialog*>(r.Dialog)->FileName = P(f);
      return 1;
    });
  };
  choose("there.png");
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Text, "there.png already exists.\nDo you want to replace it?");
    EXPECT_EQ(r.Flags & 0xF, MB_YESNO);
    EXPECT_EQ(r.Flags & 0xF00, MB_DEFBUTTON2) << "No is the default answer, as in every question before a replace";
    return int32_t(IDNO);
  });
  // After the No the dialog asks again. This name is new, so it is accepted without a prompt and
  // no further reply is needed.
  choose("new.png");
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, P("new.png"));
  choose("there.png");
  QueueAnswer(IDYES);
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, P("there.png"));
}

TEST_F(StockDialogs, OtherDialogsCarryTheirAnswers) {
  TColorDialog color(nullptr);
  QueueAnswer([](TModalRequest& r) {
    dynamic_cast<TColorDialog*>(r.Dialog)->Color = RGB(1, 2, 3);
    return 1;
  });
  EXPECT_TRUE(color.Execute());
  EXPECT_EQ(color.Color, TColor(RGB(1, 2, 3)));

  TFontDialog font(nullptr);
  QueueAnswer([](TModalRequest& r) {
    dynamic_cast<TFontDialog*>(r.Dialog)->Font()->SetName("Arial");
    return 1;
  });
  EXPECT_TRUE(font.Execute());
  EXPECT_EQ(font.Font()->Name(), "Arial");

  // The printer's settings are shared. The first reset makes the dialog start from one copy, and
  // the one after the checks keeps the 3 copies from reaching later tests.
  ResetPrinterDevices();
  TPrintDialog print(nullptr);
  QueueAnswer([](TModalRequest& r) {
    auto* d = dynamic_cast<TPrintDialog*>(r.Dialog);
    EXPECT_EQ(d->Copies, 1) << "starts from the printer's copies";
    d->Copies = 3;
    return 1;
  });
  EXPECT_TRUE(print.Execute());
  // The dialog writes the chosen count back to the printer itself.
  EXPECT_EQ(Printer()->Copies(), 3);
  ResetPrinterDevices();

  std::string folder = "/nowhere";
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_EQ(d->Title, "Pick");
    d->Directory = Dir.string();
    return 1;
  });
  EXPECT_TRUE(SelectDirectory("Pick", "", folder));
  EXPECT_EQ(folder, Dir.string());

  // The shell's folder browsing goes through the same dialog once the
  // program installed it at start-up.
  InstallShellFolderBrowser();
  std::string shellFolder = Dir.string();
  QueueAnswer([&](TModalRequest& r) {
    auto* d = dynamic_cast<TFolderDialog*>(r.Dialog);
    EXPECT_EQ(d->Directory, Dir.string());
    d->Directory = (Dir / "missing").string();
    return 1;
  });
  QueueAnswer(IDOK);  // "The folder does not exist."
  // The missing folder brings up a message box and then the dialog again. This reply cancels it,
  // so shellFolder keeps its starting value.
  QueueAnswer(0);
  EXPECT_FALSE(BrowseForFolder(nullptr, "Folder", shellFolder));
  EXPECT_EQ(shellFolder, Dir.string());
}

}  // namespace stock_dialogs_test
