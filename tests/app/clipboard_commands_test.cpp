// Edit > "Copy", "Copy All" and "Paste As New" through the in-process
// clipboard, and the Help items through the recorded shell.
#include <memory>

#include "app/About.h"
#include "app/SimBordr.h"
#include "gfx32/Gfx32_Transforms.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/winapi/ShellAPI.h"
#include "platform/winapi/WinBase.h"
#include "tests/app/EffectsTestUtil.h"

using namespace apptest;
using effectstest::FillPattern;
using effectstest::FirstDifference;
using effectstest::SameBits;

namespace clipboard_commands_test {

class ClipboardCommands : public ClipboardAppTest {
 protected:
  void TearDown() override {
    ClipboardAppTest::TearDown();
    SetAvailablePhysicalMemoryForTests(-1);
  }
  TBitmap32* Background() { return F->ImgView->Bitmap(); }

  // A 40 x 30 photo opened from a file: clean, named, no steps.
  void OpenPhoto() {
    const std::string path = PathOf("photo.bmp");
    WriteBmp24(path, 40, 30, [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 8) << 8 | uint32_t(x ^ y); });
    OpenByDialog(path);
    ASSERT_EQ(Background()->Width(), 40);
    Photo.Assign(Background());
  }
  // Frames > Simple Borders with OK: the photo in a 5-pixel border.
  void ApplyBorder() {
    QueueAnswer([this](TModalRequest& r) {
      EXPECT_EQ(r.Form, Sbor);
      Sbor->Wd->SetPosition(5);
      Sbor->Cont->SetPosition(0);
      Click(Sbor->Button1, 5, 5);
      return int32_t(Sbor->ModalResult);
    });
    ASSERT_TRUE(ChooseMenu(F->N79));
    ASSERT_EQ(F->FramingMarker, "mon");
    ASSERT_EQ(Background()->Width(), 50);
  }
  // The picture the clipboard holds, as the framework reads it.
  static std::unique_ptr<TBitmap32> FromClipboard() {
    TBitmap bmp;
    Clipboard()->AssignTo(&bmp);
    auto out = std::make_unique<TBitmap32>();
    out->Assign(&bmp);
    out->ResetAlpha();
    return out;
  }
  static void PutOnClipboard(TBitmap32* Picture) { Clipboard()->Assign(Picture); }
  // The picture offered as its rows, as the system clipboard offers one,
  // on a copy the clipboard keeps.
  static void Offer(TBitmap32* Picture) {
    auto kept = std::make_shared<TBitmap32>();
    kept->Assign(Picture);
    Clipboard()->Clear();
    Clipboard()->OfferPixels32({kept->Width(), kept->Height(), reinterpret_cast<const uint8_t*>(kept->Bits()),
                                ptrdiff_t(kept->Width()) * 4, kept});
  }
  // The background and the unframed picture both hold Put made opaque
  // (Expected gets that picture).
  void ExpectPasted(TBitmap32* Put, TBitmap32& Expected) {
    Expected.Assign(Put);
    Expected.ResetAlpha();
    EXPECT_TRUE(SameBits(Background(), &Expected)) << FirstDifference(Background(), &Expected);
    EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &Expected));
  }
  // A DIB block put on the clipboard as it stands.
  static void PutDib(const std::vector<uint8_t>& Dib) {
    Clipboard()->Clear();
    Clipboard()->SetAsBytes(CF_DIB, Dib);
  }
  // A BITMAPINFOHEADER of a 24-bit W x H picture followed by Pixels bytes.
  static std::vector<uint8_t> DibHeader(int32_t W, int32_t H, uint16_t Bits, size_t Pixels) {
    std::vector<uint8_t> d(40 + Pixels, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) d[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 40, 4), put(4, uint32_t(W), 4), put(8, uint32_t(H), 4), put(12, 1, 2), put(14, Bits, 2);
    return d;
  }
  TBitmap32 Photo;
};

TEST_F(ClipboardCommands, CopyGivesTheUnframedPictureCopyAllTheFramedOne) {
  OpenPhoto();
  ApplyBorder();
  // A bitmap layer over the top-left corner of the framed picture: only the
  // flattened document carries it.
  auto* layer = F->ImgView->Layers()->Add<TBitmapLayer>();
  layer->Bitmap()->SetSize(6, 4);
  layer->Bitmap()->ClearWith(0xFFFF0000u);
  layer->Bitmap()->SetDrawMode(dmBlend);
  layer->SetLocation(TFloatRectRec{0, 0, 6, 4});
  TBitmap32 framed;
  framed.Assign(Background());
  BlockTransfer(&framed, 0, 0, layer->Bitmap(), TRect(0, 0, 6, 4), dmOpaque);

  struct Row {
    const char* Name;
    TMenuItem* Item;
    TBitmap32* Expected;
  };
  for (const Row& r : {Row{"Copy", F->N20, &Photo}, Row{"Copy All", F->N21, &framed}}) {
    SCOPED_TRACE(r.Name);
    ResetClipboard();
    F->ModifiedFlag = 100;
    F->UpdatePasteItem();
    EXPECT_FALSE(F->N47->Enabled());
    ASSERT_TRUE(ChooseMenu(r.Item));
    std::unique_ptr<TBitmap32> got = FromClipboard();
    EXPECT_TRUE(SameBits(got.get(), r.Expected)) << FirstDifference(got.get(), r.Expected);
    // The canvas's change: the document counts as changed and the picture
    // can be pasted.
    EXPECT_EQ(F->ModifiedFlag, 777);
    EXPECT_TRUE(F->N47->Enabled());
    // The document itself is untouched.
    EXPECT_EQ(Background()->Width(), 50);
    EXPECT_EQ(F->ImgView->Layers()->Count(), 1);
  }
}

TEST_F(ClipboardCommands, PasteAsNewWithAnEmptyClipboardKeepsThePictureButNotItsNamesOrSteps) {
  OpenPhoto();
  F->Undo.Kind = "effect";
  F->Redo.Kind = "size";
  F->ModifiedFlag = 777;
  // The save prompt comes first; the user declines saving.
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Kind, mkMessageBox);
    return int32_t(IDNO);
  });
  F->N47Click(F);
  EXPECT_TRUE(SameBits(Background(), &Photo));
  EXPECT_TRUE(F->OpenPictureDialog1->FileName.empty());
  EXPECT_TRUE(F->SavePictureDialog1->FileName.empty());
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->Redo.Kind, "none");
  EXPECT_TRUE(F->Save1->Enabled());
  EXPECT_TRUE(F->N3->Enabled());

  // Cancel at the prompt changes nothing at all.
  F->ModifiedFlag = 100;
  OpenPhoto();
  F->Undo.Kind = "effect";
  F->ModifiedFlag = 777;
  QueueAnswer(IDCANCEL);
  F->N47Click(F);
  EXPECT_FALSE(F->OpenPictureDialog1->FileName.empty());
  EXPECT_EQ(F->Undo.Kind, "effect");
}

TEST_F(ClipboardCommands, PastedPixelsEqualWhatWasPutAndTheDocumentStartsAfresh) {
  OpenPhoto();
  ApplyBorder();
  F->ImgView->Layers()->Add<TBitmapLayer>();
  F->ModifiedFlag = 100;
  KeepModifiedFlag(F, [&] { F->ImgView->SetScale(0.5f); });
  const std::string status = F->StatusBar1->Panels()->Items(0)->Text();
  // Another program's picture, half transparent: it arrives opaque.
  TBitmap32 put;
  FillPattern(&put, 23, 17, 0x80, 7);
  PutOnClipboard(&put);
  F->SidePanel->SetVisible(false);
  F->ShowPa->SetChecked(false);
  F->ModifiedFlag = 100;

  ASSERT_TRUE(ChooseMenu(F->N47));
  TBitmap32 expected;
  ExpectPasted(&put, expected);
  EXPECT_EQ(F->ImgView->Layers()->Count(), 0);
  EXPECT_FLOAT_EQ(F->ImgView->Scale(), 0.5f);
  EXPECT_EQ(F->FramingMarker, "");
  EXPECT_EQ(F->Undo.Kind, "none");
  EXPECT_EQ(F->Redo.Kind, "none");
  EXPECT_TRUE(F->OpenPictureDialog1->FileName.empty());
  EXPECT_TRUE(F->SavePictureDialog1->FileName.empty());
  EXPECT_EQ(F->ModifiedFlag, 777);
  EXPECT_TRUE(F->pnlImage->Visible());
  EXPECT_TRUE(F->SidePanel->Visible());
  EXPECT_TRUE(F->ShowPa->Checked());
  EXPECT_EQ(F->StatusBar1->Panels()->Items(0)->Text(), status);
  // Undo Framing now gives the pasted picture, not the photo before.
  ASSERT_TRUE(ChooseMenu(F->N41));
  EXPECT_TRUE(SameBits(Background(), &expected));
}

TEST_F(ClipboardCommands, APictureOfferedOrCopiedPastesOpaqueAndDrawnAsANewOne) {
  struct Row {
    const char* Name;
    int32_t W, H;
    void (*Put)(TBitmap32*);
  };
  for (const Row& r : {Row{"offered as rows", 9, 5, &Offer}, Row{"offered, as large as before", 40, 30, &Offer},
                       Row{"copied", 6, 11, &PutOnClipboard}}) {
    SCOPED_TRACE(r.Name);
    F->ModifiedFlag = 100;
    OpenPhoto();
    // A document drawn blended: the pasted one is drawn as any new picture.
    Background()->SetDrawMode(dmBlend);
    F->UnframedPicture->SetDrawMode(dmBlend);
    F->UnframedPicture->SetMasterAlpha(90);
    TBitmap32 put;
    FillPattern(&put, r.W, r.H, 0x30, uint32_t(r.W));
    r.Put(&put);
    F->ModifiedFlag = 100;
    ASSERT_TRUE(ChooseMenu(F->N47));
    TBitmap32 expected;
    ExpectPasted(&put, expected);
    const TBitmap32 fresh;
    for (TBitmap32* b : {Background(), F->UnframedPicture.get()}) {
      EXPECT_EQ(b->DrawMode(), fresh.DrawMode());
      EXPECT_EQ(b->MasterAlpha(), fresh.MasterAlpha());
    }
  }
}

TEST_F(ClipboardCommands, PasteAsNewIsEnabledExactlyWhenThereIsAPicture) {
  TBitmap32 picture;
  FillPattern(&picture, 5, 4);
  struct Row {
    const char* Name;
    std::function<void()> Fill;
    bool Enabled;
  };
  const std::vector<Row> rows = {
      {"empty", [] { Clipboard()->Clear(); }, false},
      {"text", [] { Clipboard()->SetAsText("a caption"); }, false},
      {"picture", [&] { PutOnClipboard(&picture); }, true},
      {"a registered format only",
       [] {
         Clipboard()->Clear();
         Clipboard()->SetAsBytes(RegisterClipboardFormat("Velmora Test"), {1, 2, 3});
       },
       false},
      {"picture again", [&] { PutOnClipboard(&picture); }, true},
      {"picture offered as rows", [&] { Offer(&picture); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    r.Fill();
    // Opening the Edit menu sets the item; the toolbars' Paste buttons follow it.
    F->N47->SetEnabled(!r.Enabled);
    F->N16->PopupOpening();
    EXPECT_EQ(F->N47->Enabled(), r.Enabled);
    F->ModifiedFlag = 100;
    EXPECT_EQ(ChooseMenu(F->N47) && r.Enabled, r.Enabled);
    if (r.Enabled) {
      EXPECT_EQ(Background()->Width(), 5);
      // The canvas's change handler keeps it as well.
      Clipboard()->Clear();
      F->ImgView->Changed();
      EXPECT_FALSE(F->N47->Enabled());
      r.Fill();
      F->ImgView->Changed();
      EXPECT_TRUE(F->N47->Enabled());
    }
  }
}

TEST_F(ClipboardCommands, OversizedAndCorruptPicturesAreRefusedWithTheDocumentIntact) {
  OpenPhoto();
  const std::string name = F->OpenPictureDialog1->FileName;
  F->Undo.Kind = "effect";
  F->ModifiedFlag = 100;
  TBitmap32 large;
  FillPattern(&large, 300, 200);
  std::vector<uint8_t> truncated = DibHeader(16, 16, 24, 10);  // 16 x 16 needs 768 bytes
  std::vector<uint8_t> badDepth = DibHeader(4, 4, 7, 64);
  std::vector<uint8_t> stub = {40, 0, 0};
  struct Row {
    const char* Name;
    std::function<void()> Fill;
    std::string Message;  // empty: any reader's message
  };
  const std::vector<Row> rows = {
      // Half of 400 000 bytes may hold one picture: 300 x 200 x 4 is more.
      {"too large", [&] { SetAvailablePhysicalMemoryForTests(400000); PutOnClipboard(&large); },
       kClipboardTooLarge},
      {"too large, offered as rows",
       [&] {
         SetAvailablePhysicalMemoryForTests(400000);
         Offer(&large);
       },
       kClipboardTooLarge},
      {"too large in its header only", [&] { SetAvailablePhysicalMemoryForTests(400000); PutDib(DibHeader(30000, 30000, 24, 0)); },
       kClipboardTooLarge},
      {"truncated", [&] { PutDib(truncated); }, ""},
      {"bad depth", [&] { PutDib(badDepth); }, ""},
      {"no header", [&] { PutDib(stub); }, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    SetAvailablePhysicalMemoryForTests(-1);
    r.Fill();
    ASSERT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
    std::string message;
    try {
      F->N47Click(F);
      ADD_FAILURE() << "the paste was not refused";
    } catch (const Exception& E) {
      message = E.Message;
    }
    if (!r.Message.empty())
      EXPECT_EQ(message, r.Message);
    else
      EXPECT_FALSE(message.empty());
    EXPECT_TRUE(SameBits(Background(), &Photo));
    EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &Photo));
    EXPECT_EQ(F->OpenPictureDialog1->FileName, name);
    EXPECT_EQ(F->Undo.Kind, "effect");
    EXPECT_EQ(F->ModifiedFlag, 100);
  }
}

// The system clipboard's owner did not answer when it was read (the
// on-screen backend emptied the clipboard and said so): Paste As New stays
// available, asks the backend once more and, when the owner is still
// silent, says so in words with the document, its names and its steps
// untouched; once the owner answers, the picture is pasted.
TEST_F(ClipboardCommands, AClipboardThatDidNotAnswerIsAskedOnceMoreThenReported) {
  OpenPhoto();
  const std::string name = F->OpenPictureDialog1->FileName;
  F->Undo.Kind = "effect";
  F->ModifiedFlag = 100;
  TBitmap32 picture;
  FillPattern(&picture, 6, 5);
  int32_t asked = 0;
  bool answers = false;
  SetClipboardRefreshHook([&](bool Again) {
    // Catching up finds this content read already: only asking again asks.
    if (!Again) return;
    ++asked;
    Clipboard()->Clear();
    if (answers)
      Offer(&picture);
    else
      Clipboard()->MarkNotAnswering();
  });
  struct Unhook {
    ~Unhook() { SetClipboardRefreshHook(nullptr); }
  } unhook;
  // An older picture of ours was on the clipboard before the owner took it.
  PutOnClipboard(&Photo);
  Clipboard()->Clear();
  Clipboard()->MarkNotAnswering();
  F->N47->SetEnabled(false);
  F->N16->PopupOpening();
  EXPECT_TRUE(F->N47->Enabled());
  std::string message;
  try {
    F->N47Click(F);
    ADD_FAILURE() << "a silent clipboard was not reported";
  } catch (const Exception& E) {
    message = E.Message;
  }
  EXPECT_EQ(message,
            "The clipboard did not answer: the program that holds it does not respond. Copy the picture again, then "
            "paste it.");
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(SameBits(Background(), &Photo));
  EXPECT_TRUE(SameBits(F->UnframedPicture.get(), &Photo));
  EXPECT_EQ(F->OpenPictureDialog1->FileName, name);
  EXPECT_EQ(F->Undo.Kind, "effect");
  EXPECT_EQ(F->ModifiedFlag, 100);
  // The owner answers when asked again: its picture is pasted.
  answers = true;
  F->N47Click(F);
  EXPECT_EQ(asked, 2);
  TBitmap32 expected;
  ExpectPasted(&picture, expected);
  EXPECT_TRUE(F->OpenPictureDialog1->FileName.empty());
  // A clipboard that answered is not asked again.
  F->ModifiedFlag = 100;
  F->N47Click(F);
  EXPECT_EQ(asked, 2);
}

// The system clipboard held a picture that no change signal brought (it was
// there before the program started): the main window reads it as it is
// created and whenever Edit opens, never asking an owner again that way.
TEST_F(ClipboardCommands, TheStartAndTheEditMenuReadAClipboardNoSignalBrought) {
  TBitmap32 picture;
  FillPattern(&picture, 7, 4);
  int32_t caughtUp = 0, askedAgain = 0;
  bool held = true;
  SetClipboardRefreshHook([&](bool Again) {
    ++(Again ? askedAgain : caughtUp);
    if (held && !Clipboard()->HasFormat(CF_BITMAP)) Offer(&picture);
  });
  struct Unhook {
    ~Unhook() { SetClipboardRefreshHook(nullptr); }
  } unhook;
  Restart();
  EXPECT_EQ(caughtUp, 1);
  EXPECT_TRUE(F->N47->Enabled());
  for (TToolBar* bar : {F->ToolBar1, F->ToolBar3})
    for (int32_t i = 0; i < bar->ButtonCount(); ++i)
      if (bar->Buttons(i)->MenuItem() == F->N47) {
        EXPECT_TRUE(bar->Buttons(i)->Enabled()) << bar->Name();
      }
  // The picture went with no signal: opening Edit shows it gone.
  held = false;
  Clipboard()->Clear();
  F->N16->PopupOpening();
  EXPECT_EQ(caughtUp, 2);
  EXPECT_FALSE(F->N47->Enabled());
  // Another picture came with no signal: opening Edit enables Paste As New.
  held = true;
  F->N16->PopupOpening();
  EXPECT_EQ(caughtUp, 3);
  EXPECT_TRUE(F->N47->Enabled());
  F->N47Click(F);
  TBitmap32 expected;
  ExpectPasted(&picture, expected);
  EXPECT_EQ(askedAgain, 0);
}

// A picture another program offered but did not give whole (the on-screen
// backend then puts an empty picture) is reported in plain words, and the
// document stays.
TEST_F(ClipboardCommands, AnOfferedPictureThatCameEmptyIsReported) {
  OpenPhoto();
  Clipboard()->AssignPixels32(0, 0, nullptr, 0);
  std::string message;
  try {
    F->N47Click(F);
    ADD_FAILURE() << "an empty picture was pasted";
  } catch (const Exception& E) {
    message = E.Message;
  }
  EXPECT_EQ(message, "The picture on the clipboard cannot be read");
  EXPECT_TRUE(SameBits(Background(), &Photo));
}

TEST_F(ClipboardCommands, ACopiedPictureIsTheDibTheBitmapWriterGives) {
  // The rows go to the clipboard in one copy; the block is byte for byte the
  // packed DIB a 32-bit framework bitmap writes (bottom-up, alpha kept).
  for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{7, 5}, std::pair{2, 9}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TBitmap32 picture;
    FillPattern(&picture, w, h, 0x40, uint32_t(w * h));
    picture.SetPixel(0, 0, 0x12345678);
    TBitmap framework;
    picture.AssignTo(&framework);
    TClipboardFormat format = 0;
    std::vector<uint8_t> written;
    HPALETTE palette{};
    framework.SaveToClipboardFormat(format, written, palette);
    ASSERT_EQ(format, CF_DIB);
    for (int way = 0; way < 2; ++way) {
      SCOPED_TRACE(way == 0 ? "from the 32-bit picture" : "from the framework bitmap");
      Clipboard()->SetAsText("something before");
      if (way == 0)
        PutOnClipboard(&picture);
      else
        Clipboard()->Assign(&framework);
      EXPECT_FALSE(Clipboard()->HasFormat(CF_TEXT));
      EXPECT_EQ(Clipboard()->GetAsBytes(CF_DIB), written);
    }
  }
}

TEST_F(ClipboardCommands, EachPlainDibKindPastesItsPixelsOpaque) {
  // 3 x 2 pixels: 24-bit rows are padded to 12 bytes; a negative height
  // puts the top row first.
  const uint32_t px[2][3] = {{0x11223344, 0x80FF0000, 0x0000FF00}, {0xFF0000FF, 0x00ABCDEF, 0x7F010203}};
  auto dib = [&](uint16_t bits, bool topDown) {
    const size_t stride = 12;  // 3 pixels of 4 bytes, or 9 bytes padded to 12
    std::vector<uint8_t> d = DibHeader(3, topDown ? -2 : 2, bits, stride * 2);
    for (int y = 0; y < 2; ++y) {
      uint8_t* row = d.data() + 40 + stride * size_t(topDown ? y : 1 - y);
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < bits / 8; ++c) row[x * (bits / 8) + c] = uint8_t(px[y][x] >> (8 * c));
    }
    return d;
  };
  struct Row {
    const char* Name;
    uint16_t Bits;
    bool TopDown;
  };
  for (const Row& r : {Row{"32 bottom-up", 32, false}, Row{"32 top-down", 32, true}, Row{"24 bottom-up", 24, false},
                       Row{"24 top-down", 24, true}}) {
    SCOPED_TRACE(r.Name);
    PutDib(dib(r.Bits, r.TopDown));
    std::unique_ptr<TBitmap32> got = TMainForm::ClipboardPicture();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->Width(), 3);
    ASSERT_EQ(got->Height(), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(got->GetPixel(x, y), px[y][x] | 0xFF000000u) << x << "," << y;
  }
}

// --- help and links ---------------------------------------------------------------

class HelpItems : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ClearShellLog();
    SetShellLauncher([this](const std::string& target) {
      Launched.push_back(target);
      return LauncherWorks;
    });
  }
  void TearDown() override {
    SetShellLauncher(nullptr);
    ClearShellLog();
    AppTest::TearDown();
  }
  bool LauncherWorks = true;
  std::vector<std::string> Launched;
};

TEST_F(HelpItems, EachItemAsksTheShellForItsTarget) {
  const std::string folder = GetProgramDir();
  struct Row {
    const char* Name;
    std::function<void()> Choose;
    std::string File, Directory;
    int Show;
  };
  const std::vector<Row> rows = {
      {"F1", [this] { Key(VK_F1); }, folder + "Help.html", folder, SW_SHOWMAXIMIZED},
      {"Technical Support", [this] { ChooseMenu(F->N97); }, kSupportAddress, "", SW_SHOWNORMAL},
      {"Velmora on the Web", [this] { ChooseMenu(F->N28); }, kWebPage, "", SW_SHOWNORMAL},
      {"materials", [this] { F->N96->Click(); }, kMaterialsPage, "", SW_SHOWNORMAL},
  };
  EXPECT_EQ(std::string(kSupportAddress).rfind("mailto:", 0), 0u);
  for (const Row& r : rows) {
    for (bool works : {true, false}) {
      SCOPED_TRACE(std::string(r.Name) + (works ? "" : ", failing launcher"));
      ClearShellLog();
      LauncherWorks = works;
      F->ModifiedFlag = 100;
      const size_t asked = Requests.size();
      // A target that is missing or that no program opens is reported once,
      // with the file's place or the address, so that it can be opened by
      // hand.
      const bool reported = !works || (r.File.rfind(folder, 0) == 0 && !FileExists(r.File));
      if (reported) QueueAnswer(int32_t(IDOK));
      r.Choose();
      ASSERT_EQ(Requests.size(), asked + (reported ? 1 : 0));
      if (reported) {
        EXPECT_NE(Requests.back().Text.find(r.File), std::string::npos) << Requests.back().Text;
      }
      ASSERT_EQ(ShellExecuteLog().size(), 1u);
      const ShellExecuteRecord& rec = ShellExecuteLog()[0];
      EXPECT_EQ(rec.Operation, "open");
      EXPECT_EQ(rec.File, r.File);
      EXPECT_EQ(rec.Directory, r.Directory);
      EXPECT_EQ(rec.ShowCmd, r.Show);
      // Neither way changes the document.
      EXPECT_EQ(F->ModifiedFlag, 100);
    }
  }
  // Both web pages are on the support address's domain.
  const std::string mail = kSupportAddress;
  const std::string domain = mail.substr(mail.find('@') + 1);
  EXPECT_NE(std::string(kWebPage).find(domain), std::string::npos);
  EXPECT_NE(std::string(kMaterialsPage).find(domain), std::string::npos);
}

}  // namespace clipboard_commands_test
