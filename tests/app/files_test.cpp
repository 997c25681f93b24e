// Opening and saving pictures, Recent Files.
#include <cerrno>

#include "tests/app/AppTestUtil.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MetafileBytes.h"

using namespace apptest;
using namespace vtest;

namespace files_test {

class Files : public AppTest {};

struct FormatCase {
  const char* Name;
  const char* Options;
  int Tolerance;
};

TEST_F(Files, EachFormatOpensByDialogRecentFilesAndCommandLineAsThePeerReadsIt) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const FormatCase cases[] = {{"p24.bmp", "-type TrueColor", 0},
                              {"p32.bmp", "-alpha set -define bmp:format=bmp4", 0},
                              {"p.jpg", "-quality 90", 2},
                              {"p.png", "-depth 8", 0},
                              {"p.gif", "-colors 64", 0},
                              {"p.ico", "", 0}};
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = MakePicture(c.Name, c.Options);
    ASSERT_FALSE(path.empty());
    auto peer = PeerDecode("imagemagick", path);
    ASSERT_TRUE(peer.has_value());
    OpenByDialog(path);
    EXPECT_LE(CompareImages(ToRgba(F->ImgView->Bitmap()), *peer, c.Tolerance).MaxChannelDiff, c.Tolerance);
    EXPECT_EQ(F->ModifiedFlag, 100);
    EXPECT_EQ(F->StatusBar1->Panels()->Items(0)->Text(), path);
    EXPECT_EQ(F->StatusBar1->Panels()->Items(1)->Text(), "40x30");
    EXPECT_TRUE(F->pnlImage->Visible());
    F->ImgView->Bitmap()->Delete();
    F->OpenCommandLine(path);
    EXPECT_TRUE(CompareImages(ToRgba(F->ImgView->Bitmap()), *peer, c.Tolerance).SameSize);
    F->ImgView->Bitmap()->Delete();
    F->OpenRecentFile(F->N12->Items(0));
    EXPECT_EQ(F->ImgView->Bitmap()->Width(), 40);
    EXPECT_EQ(F->N12->Items(0)->Caption(), path);
  }
  EXPECT_EQ(F->N12->Count(), 5);
}

TEST_F(Files, AFailedOpenLeavesTheDocumentAsItWas) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const std::string good = MakePicture("good.bmp");
  OpenByDialog(good);
  F->ModifiedFlag = 777;
  F->FramingMarker = "mon";
  F->Undo.Kind = "effect";
  WriteAll(PathOf("bad.png"), "not a picture");
  WriteAll(PathOf("x.wmf"), "nothing");
  WriteAll(PathOf("x.QVT"), "nothing");
  // 46 bytes declaring 4000 x 3000 pixels and drawing nothing.
  WriteAll(PathOf("empty.wmf"), WmfBytes(4000, 3000, 96, {}));
  for (const char* name : {"bad.png", "x.wmf", "x.QVT", "missing.bmp", "empty.wmf"}) {
    SCOPED_TRACE(name);
    QueueAnswer(IDNO);  // discard the changes
    AnswerFile(PathOf(name));
    EXPECT_ANY_THROW(F->mnFileOpenClick(F));
    EXPECT_EQ(F->ImgView->Bitmap()->Width(), 40);
    EXPECT_EQ(F->ModifiedFlag, 777);
    EXPECT_EQ(F->FramingMarker, "mon");
    EXPECT_EQ(F->Undo.Kind, "effect");
    EXPECT_EQ(F->OpenPictureDialog1->FileName, good);
  }
  // A cancelled dialog changes nothing either.
  QueueAnswer(IDNO);
  QueueAnswer(0);
  F->mnFileOpenClick(F);
  EXPECT_EQ(F->ModifiedFlag, 777);
  // Cancel in the prompt asks for no file.
  QueueAnswer(IDCANCEL);
  F->mnFileOpenClick(F);
  EXPECT_EQ(F->FramingMarker, "mon");
}

// A GIF whose data ends before its picture does: the message says that the
// file is cut short, not only that a stream could not be read, and one that
// ends before its first frame opens no empty document.
TEST_F(Files, ACutGifSaysItIsIncomplete) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const std::string good = MakePicture("good.bmp");
  OpenByDialog(good);
  const std::string whole = ReadAll(MakePicture("whole.gif", "-colors 64"));
  ASSERT_GT(whole.size(), 400u);
  const std::string path = PathOf("cut.gif");
  const std::string incomplete = "The GIF file \"" + path + "\" is incomplete: it is cut short before the end of its picture";
  const std::string nothing = "The GIF file \"" + path + "\" holds no picture: it may be cut short before it";
  const struct {
    size_t Cut;
    std::string Message;
  } cases[] = {{13 + 192, nothing}, {whole.size() / 2, incomplete}, {whole.size() - 4, incomplete}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cut);
    WriteAll(path, whole.substr(0, c.Cut));
    AnswerFile(path);
    try {
      F->mnFileOpenClick(F);
      ADD_FAILURE() << "the cut file opened";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_EQ(F->OpenPictureDialog1->FileName, good);
    EXPECT_EQ(F->ImgView->Bitmap()->Width(), 40);
  }
}

TEST_F(Files, RecentFilesKeepFiveNewestFirstAndNeverMoveAListedName) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back(MakePicture("r" + std::to_string(i) + ".bmp"));
  EXPECT_EQ(F->N12->Items(0)->Caption(), "Empty");
  OpenByDialog(names[0]);
  EXPECT_EQ(F->N12->Count(), 1);
  for (int i = 1; i < 6; ++i) OpenByDialog(names[size_t(i)]);
  ASSERT_EQ(F->N12->Count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(F->N12->Items(i)->Caption(), names[size_t(5 - i)]);
  OpenByDialog(names[3]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(F->N12->Items(i)->Caption(), names[size_t(5 - i)]);
  EXPECT_EQ(F->N12->Items(0)->ImageIndex, 15);
}

TEST_F(Files, SaveWritesByExtensionAndMarksCleanOnlyAfterAWrite) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const std::string bmp = MakePicture("s.bmp", "-type TrueColor");
  OpenByDialog(bmp);
  const RgbaImage before = ToRgba(F->ImgView->Bitmap());
  F->ImgView->Bitmap()->PixelPtr(0, 0)[0] = 0xFF102030;
  F->ImgView->Changed();
  EXPECT_EQ(F->ModifiedFlag, 777);
  ASSERT_TRUE(ChooseMenu(F->Save1));
  EXPECT_EQ(F->ModifiedFlag, 100);
  auto peer = PeerDecode("imagemagick", bmp);
  ASSERT_TRUE(peer.has_value());
  RgbaImage expected = before;
  expected.Pixel(0, 0)[0] = 0x10, expected.Pixel(0, 0)[1] = 0x20, expected.Pixel(0, 0)[2] = 0x30;
  EXPECT_EQ(CompareImages(*peer, expected).MaxChannelDiff, 0) << CompareImages(*peer, expected).Describe();

}

// What ImageMagick reports for a file, e.g. "%Q" for the JPEG quality.
std::string Identify(const std::string& format, const std::string& path) {
  auto r = RunCommand("identify -format " + format + " " + ShellQuote(path));
  return std::string(r.Stdout.begin(), r.Stdout.end());
}

// The document as djpeg reads the file back: at least 40 dB.
void ExpectJpegOfDocument(TMainForm* F, const std::string& path) {
  auto peer = PeerDecode("djpeg", path);
  ASSERT_TRUE(peer.has_value());
  const RgbaImage doc = ToRgba(F->ImgView->Bitmap());
  ASSERT_TRUE(CompareImages(*peer, doc, 255).SameSize);
  EXPECT_GE(Psnr(*peer, doc), 40.0);
}

// Mirrors the picture left to right, or turns it upside down: a change of
// every pixel that keeps a smooth picture smooth (at quality 100 the JPEG
// writer still halves the colour resolution, so sharp colour edges would
// measure the subsampling, not the save).
void Turn(TBitmap32* b, bool UpsideDown) {
  const int32_t w = b->Width(), h = b->Height();
  for (int32_t y = 0; y < (UpsideDown ? h / 2 : h); ++y)
    for (int32_t x = 0; x < (UpsideDown ? w : w / 2); ++x)
      std::swap(*b->PixelPtr(x, y), UpsideDown ? *b->PixelPtr(x, h - 1 - y) : *b->PixelPtr(w - 1 - x, y));
}

// A smooth, photograph-like picture.
constexpr const char* kSmooth = "-blur 0x2";

// The file is the document: PNG exactly as libpng reads it (24 bits, no
// alpha), JPEG at quality 100 within 40 dB as djpeg reads it.
void ExpectFileOfDocument(TMainForm* F, const std::string& path) {
  const std::string ext = ExtractFileExt(path);
  if (ext == ".png" || ext == ".PNG") {
    EXPECT_EQ(ReadAll(path).at(25), 2) << "not a truecolour PNG";
    const ImageDiff d = CompareImages(ReadPng(path), ToRgba(F->ImgView->Bitmap()));
    EXPECT_TRUE(d.SameSize && d.MaxChannelDiff == 0) << d.Describe();
  } else {
    EXPECT_EQ(Identify("%Q", path), "100");
    ExpectJpegOfDocument(F, path);
  }
}

TEST_F(Files, SaveWritesJpegAndPngThroughTheImageLibrary) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  for (const char* name : {"s.jpg", "t.jpeg", "u.JPG", "v.JPEG", "w.png", "x.PNG"}) {
    SCOPED_TRACE(name);
    const std::string path = MakePicture(name, std::string(kSmooth) + " -quality 70");
    OpenByDialog(path);
    Turn(F->ImgView->Bitmap(), false);
    F->ImgView->Changed();
    ASSERT_TRUE(ChooseMenu(F->Save1));
    EXPECT_EQ(F->ModifiedFlag, 100);
    ExpectFileOfDocument(F, path);
    // The image library holds no bitmap between saves: a second save writes
    // what the document shows now.
    EXPECT_EQ(F->PARY->AttachedBitmap(), nullptr);
    Turn(F->ImgView->Bitmap(), true);
    F->ImgView->Changed();
    F->Save1Click(F);
    ExpectFileOfDocument(F, path);
  }
}

TEST_F(Files, AFailedJpegWriteLeavesTheFileAndTheDocumentModified) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const std::string path = MakePicture("w.jpg");
  const std::string before = ReadAll(path);
  OpenByDialog(path);
  F->ImgView->Changed();
  // The writer stops on the abort flag raised halfway through.
  F->PARY->OnProgress = [this](TObject*, int32_t per) {
    if (per >= 50) F->PARY->Aborting = true;
  };
  EXPECT_THROW(F->Save1Click(F), Exception);
  F->PARY->OnProgress = nullptr;
  EXPECT_EQ(F->ModifiedFlag, 777);
  EXPECT_EQ(ReadAll(path), before);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(Dir))
    if (e.is_regular_file() && e.path().extension() != ".atp" && e.path().extension() != ".lst") ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left";
  // The JPEG dialog cannot create its file: the error comes from its Save
  // button, it stays open, and closing it leaves everything as it was.
  AnswerFile(PathOf("nodir/j"), 2);
  QueueAnswer([](TModalRequest&) {
    EXPECT_THROW(Compress->Button1->Click(), Exception);
    EXPECT_EQ(Compress->ModalResult, mrNone);
    return int32_t(mrCancel);
  });
  F->N3Click(F);
  EXPECT_EQ(F->ModifiedFlag, 777);
  EXPECT_TRUE(F->IsNewRecentFile(PathOf("nodir/j.jpg")));
  EXPECT_EQ(F->StatusBar1->Panels()->Items(0)->Text(), path);
}

// A 256 x 192 photo of noise: every format the program saves writes it in
// more than 32 KiB.
void WriteNoisyPhoto(const std::string& path) {
  uint32_t seed = 12345;
  WriteBmp24(path, 256, 192, [&seed](int, int) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) & 0xFFFFFF;
  });
}

// Ctrl+S of a photo in each format the program saves, past the process's
// file size limit: the program goes on, the file keeps its old content, no
// temporary stays, the message names the file and the system's reason, and
// the document stays modified.
TEST_F(Files, ASaveOverTheFileSizeLimitKeepsTheFileAndSaysWhy) {
  WriteNoisyPhoto(PathOf("photo.bmp"));
  OpenByDialog(PathOf("photo.bmp"));
  for (const char* name : {"photo.bmp", "photo.gif", "photo.jpg", "photo.png", "photo.qvt"}) {
    SCOPED_TRACE(name);
    const std::string path = PathOf(name);
    F->OpenPictureDialog1->FileName = path;
    F->Save1Click(F);
    const std::string before = ReadAll(path);
    ASSERT_GT(before.size(), 32u * 1024) << "the save must pass the limit";
    Turn(F->ImgView->Bitmap(), false);
    F->ImgView->Changed();
    std::string shown;
    QueueAnswer([&shown](TModalRequest& r) {
      shown = r.Text;
      return int32_t(IDOK);
    });
    {
      TFileSizeLimit limit(16 * 1024);
      Key('S', {VK_CONTROL});
    }
    EXPECT_NE(shown.find(SysErrorMessage(EFBIG)), std::string::npos) << shown;
    EXPECT_NE(shown.find(path), std::string::npos) << shown;
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(F->ModifiedFlag, 777);
    for (auto& e : std::filesystem::directory_iterator(Dir))
      EXPECT_NE(e.path().filename().string().rfind(".photo.", 0), 0u) << "a temporary was left: " << e.path();
  }
}

// The same in a process started as from a shell, with SIGXFSZ at its default
// action until the program's start-up runs: the signal would end it.
TEST(FilesInAFreshProcess, ASaveOverTheFileSizeLimitDoesNotEndTheProgram) {
  const CommandResult r = RunThisTestProgram("Files.ASaveOverTheFileSizeLimitKeepsTheFileAndSaysWhy");
  const std::string out(r.Stdout.begin(), r.Stdout.end());
  EXPECT_EQ(r.Signal, 0) << "the program was ended by a signal";
  EXPECT_EQ(r.ExitCode, 0) << out << r.Stderr;
  EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
}

TEST_F(Files, SaveOfAnExtensionItCannotWriteRunsSaveAs) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  OpenByDialog(MakePicture("i.ico"));
  F->ImgView->Changed();
  AnswerFile(PathOf("out"), 1);
  F->Save1Click(F);
  EXPECT_TRUE(std::filesystem::exists(PathOf("out.bmp")));
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_EQ(F->N12->Items(0)->Caption(), PathOf("out.bmp"));
  // The written name is kept: the next Save writes the same file.
  std::filesystem::remove(PathOf("out.bmp"));
  F->ImgView->Changed();
  F->Save1Click(F);
  EXPECT_TRUE(std::filesystem::exists(PathOf("out.bmp")));
}

TEST_F(Files, SaveAsFiltersAppendTheirExtensionAndCancelLeavesTheDocumentModified) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  OpenByDialog(MakePicture("a.png", kSmooth));
  F->ImgView->Changed();
  // BMP appends .bmp whatever the name ends with.
  AnswerFile(PathOf("n.bmp"), 1);
  F->N3Click(F);
  EXPECT_TRUE(std::filesystem::exists(PathOf("n.bmp.bmp")));
  // GIF with two colours: the file holds two colours.
  F->ImgView->Changed();
  AnswerFile(PathOf("g"), 3);
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Form, GifType);
    GifType->OnActivate(GifType);
    GifType->RadioButton1->SetChecked(true);
    GifType->Button1->Click();
    return int32_t(GifType->ModalResult);
  });
  F->N3Click(F);
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_EQ(Identify("%k", PathOf("g.gif")), "2");
  // JPEG: the dialog's quality, typed or slid, is the file's.
  AnswerFile(PathOf("j"), 2);
  QueueAnswer([](TModalRequest& r) {
    EXPECT_EQ(r.Form, Compress);
    Compress->OnActivate(Compress);
    Compress->TrackBar1->SetPosition(90);
    EXPECT_EQ(Compress->ImageWidth->Text(), "90");
    Compress->ImageWidth->SetText("35");
    EXPECT_EQ(Compress->TrackBar1->Position(), 35);
    Compress->Button1->Click();
    return int32_t(Compress->ModalResult);
  });
  F->N3Click(F);
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_EQ(Identify("%Q", PathOf("j.jpg")), "35");
  EXPECT_EQ(F->N12->Items(0)->Caption(), PathOf("j.jpg"));
  EXPECT_EQ(F->StatusBar1->Panels()->Items(0)->Text(), PathOf("j.jpg"));
  // At 100 the file is the document within 40 dB; the name ends in .jpg
  // whatever the dialog's name ended with.
  F->ImgView->Changed();
  AnswerFile(PathOf("k.jpg"), 2);
  QueueAnswer([](TModalRequest&) {
    Compress->ImageWidth->SetText("100");
    Compress->Button1->Click();
    return int32_t(Compress->ModalResult);
  });
  F->N3Click(F);
  ExpectFileOfDocument(F, PathOf("k.jpg.jpg"));
  // The GIF or JPEG dialog closed unsaved leaves the document modified and
  // the name unlisted; so does a cancelled save dialog.
  for (auto [index, name] : {std::pair{3, "h.gif"}, std::pair{2, "m.jpg"}}) {
    SCOPED_TRACE(name);
    F->ImgView->Changed();
    AnswerFile(PathOf(std::string(name).substr(0, 1)), index);
    QueueAnswer(int32_t(mrCancel));
    F->N3Click(F);
    EXPECT_EQ(F->ModifiedFlag, 777);
    EXPECT_FALSE(std::filesystem::exists(PathOf(name)));
    EXPECT_TRUE(F->IsNewRecentFile(PathOf(name)));
  }
  QueueAnswer(0);
  F->N3Click(F);
  EXPECT_EQ(F->ModifiedFlag, 777);
  // PNG: written straight away, exactly the document.
  Turn(F->ImgView->Bitmap(), false);
  F->ImgView->Changed();
  AnswerFile(PathOf("p"), 4);
  F->N3Click(F);
  EXPECT_EQ(F->ModifiedFlag, 100);
  ExpectFileOfDocument(F, PathOf("p.png"));
  EXPECT_EQ(F->N12->Items(0)->Caption(), PathOf("p.png"));
  // The fifth filter writes a project, which Save then writes again.
  AnswerFile(PathOf("proj"), 5);
  F->N3Click(F);
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_EQ(F->SavePictureDialog1->FileName, PathOf("proj.qvt"));
  std::filesystem::remove(PathOf("proj.qvt"));
  F->ImgView->Changed();
  F->Save1Click(F);
  EXPECT_TRUE(std::filesystem::exists(PathOf("proj.qvt")));
  EXPECT_EQ(F->ModifiedFlag, 100);
}

// Save As appends its type's extension after the dialog: a file of the name
// really written is replaced only on Yes to a question in the save dialog's
// words (No by default); No writes nothing, shows no dialog of the type and leaves
// the document modified. A file of the typed name is not the one written
// and is never asked about.
TEST_F(Files, SaveAsAsksBeforeReplacingTheFileItReallyWrites) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  OpenByDialog(MakePicture("a.png", kSmooth));
  const struct {
    int32_t Index;
    const char* Ext;
    const char* Magic;  // how the written file starts
    TForm* Dialog;      // the type's dialog, which writes the file
    TButton* Save;
  } types[] = {{1, ".bmp", "BM", nullptr, nullptr},
               {2, ".jpg", "\xFF\xD8", Compress, Compress->Button1},
               {3, ".gif", "GIF8", GifType, GifType->Button1},
               {4, ".png", "\x89PNG", nullptr, nullptr},
               {5, ".qvt", "BM", nullptr, nullptr}};
  const struct {
    const char* Name;
    bool There;
    int32_t Answer;
  } cases[] = {{"free", false, 0}, {"no", true, IDNO}, {"yes", true, IDYES}};
  for (const auto& t : types)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(t.Ext) + " " + c.Name);
      const std::string typed = PathOf(std::string(c.Name) + std::to_string(t.Index));
      const std::string written = typed + t.Ext;
      WriteAll(typed, "typed");
      if (c.There) WriteAll(written, "old");
      F->ImgView->Changed();
      AnswerFile(typed, t.Index);
      TModalRequest asked;
      if (c.There) QueueAnswer([&asked, &c](TModalRequest& r) {
          asked = r;
          return c.Answer;
        });
      if (t.Dialog && c.Answer != IDNO) QueueAnswer([&t](TModalRequest& r) {
          EXPECT_EQ(r.Form, t.Dialog);
          t.Dialog->OnActivate(t.Dialog);
          t.Save->Click();
          return int32_t(t.Dialog->ModalResult);
        });
      F->N3Click(F);
      if (c.There) {
        EXPECT_EQ(asked.Kind, mkMessageBox);
        EXPECT_EQ(asked.Text, ExtractFileName(written) + " already exists.\nDo you want to replace it?");
        EXPECT_EQ(asked.Caption, "Save As");
        EXPECT_EQ(DefaultBoxAnswer(asked.Flags), IDNO);
      }
      EXPECT_EQ(ReadAll(typed), "typed");
      if (c.Answer == IDNO) {
        EXPECT_EQ(ReadAll(written), "old");
        EXPECT_EQ(F->ModifiedFlag, 777);
        EXPECT_TRUE(F->IsNewRecentFile(written));
      } else {
        EXPECT_EQ(ReadAll(written).rfind(t.Magic, 0), 0u) << "not written";
        EXPECT_EQ(F->ModifiedFlag, 100);
        EXPECT_EQ(F->N12->Items(0)->Caption(), written);
      }
    }
}

// After a Save As answered No the document keeps its name: a Save writes
// the file it was saved to before, or, without one, asks for a name; it
// never writes the name typed, here a picture the user kept.
TEST_F(Files, ASaveAfterSaveAsAnsweredNoWritesNoTypedName) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  OpenByDialog(MakePicture("a.png", kSmooth));
  F->OpenPictureDialog1->FileName.clear();  // as a pasted picture
  F->ImgView->Changed();
  WriteAll(PathOf("h.png"), "kept");
  WriteAll(PathOf("h.png.png"), "kept too");
  AnswerFile(PathOf("h.png"), 4);
  QueueAnswer(IDNO);
  F->N3Click(F);
  QueueAnswer(0);  // Save has no name: it asks for one
  F->Save1Click(F);
  EXPECT_EQ(ReadAll(PathOf("h.png")), "kept");
  EXPECT_EQ(F->ModifiedFlag, 777);
  // Saved once as d.png, the document goes on being d.png.
  AnswerFile(PathOf("d"), 4);
  F->N3Click(F);
  F->ImgView->Changed();
  AnswerFile(PathOf("h.png"), 4);
  QueueAnswer(IDNO);
  F->N3Click(F);
  std::filesystem::remove(PathOf("d.png"));
  F->Save1Click(F);
  EXPECT_EQ(ReadAll(PathOf("h.png")), "kept");
  EXPECT_TRUE(std::filesystem::exists(PathOf("d.png")));
  EXPECT_EQ(F->ModifiedFlag, 100);
}

// "JPEG Compression" has no Cancel button: Esc leaves it unsaved as the
// window's close button does, before any save and after one that failed
// (here past the file size limit, as on a full disk); the document stays
// modified and its name unlisted.
TEST_F(Files, EscLeavesTheJpegDialogBeforeAndAfterAFailedSave) {
  WriteNoisyPhoto(PathOf("photo.bmp"));
  OpenByDialog(PathOf("photo.bmp"));
  const std::string jpg = PathOf("j.jpg");
  const std::function<void()> leaves[] = {[this] { Key(VK_ESCAPE); }, [] { Compress->Perform(WM_CLOSE, 0, 0); }};
  for (bool failFirst : {false, true})
    for (size_t i = 0; i < std::size(leaves); ++i) {
      SCOPED_TRACE(std::string(failFirst ? "after a failed save, " : "before any save, ") + "way " +
                   std::to_string(i));
      F->ImgView->Changed();
      AnswerFile(PathOf("j"), 2);
      bool shown = false;
      QueueAnswer([&](TModalRequest& r) {
        EXPECT_EQ(r.Form, Compress);
        shown = true;
        Pump();
        if (failFirst) {
          std::string said;
          QueueAnswer([&said](TModalRequest& box) {
            said = box.Text;
            return int32_t(IDOK);
          });
          {
            TFileSizeLimit limit(16 * 1024);
            Click(Compress->Button1, 10, 10);
          }
          EXPECT_NE(said.find(SysErrorMessage(EFBIG)), std::string::npos) << said;
          EXPECT_EQ(Compress->ModalResult, mrNone) << "the dialog stays after the error";
        }
        leaves[i]();
        EXPECT_EQ(Compress->ModalResult, mrCancel);
        return 0;
      });
      F->N3Click(F);
      EXPECT_TRUE(shown);
      EXPECT_FALSE(Compress->Visible());
      EXPECT_FALSE(std::filesystem::exists(jpg));
      EXPECT_EQ(F->ModifiedFlag, 777);
      EXPECT_TRUE(F->IsNewRecentFile(jpg));
    }
}

TEST_F(Files, OpenFitsAPictureThatComesWithinTwentyPixelsOfTheCanvas) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  F->SidePanel->SetVisible(true);
  Pump();
  const TRect r = F->ImgView->GetViewportRect();
  for (int margin : {30, 10}) {
    SCOPED_TRACE(margin);
    const std::string path = PathOf("fit" + std::to_string(margin) + ".bmp");
    ASSERT_TRUE(RunCommand("convert -size " + std::to_string(r.Width() - margin) + "x" +
                           std::to_string(r.Height() - margin) + " xc:red " + ShellQuote(path))
                    .Ok());
    F->ImgView->Bitmap()->Delete();
    OpenByDialog(path);
    EXPECT_EQ(F->ImgView->Scale() < 1.0f, margin < 20) << F->ImgView->Scale();
    EXPECT_EQ(F->ModifiedFlag, 100);
  }
}

TEST_F(Files, ThePlaceholderOpensNothing) {
  F->N12->PopupOpening();
  ASSERT_TRUE(ChooseMenu(F->N15));
  EXPECT_TRUE(F->ImgView->Bitmap()->Empty());
  EXPECT_EQ(F->N12->Items(0)->Caption(), "Empty");
}

TEST_F(Files, SavePromptYesCountsOnlyOnceWritten) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  OpenByDialog(MakePicture("q.png"));
  F->ImgView->Changed();
  // Yes, then the write fails: the prompt does not let the caller go on.
  F->OpenPictureDialog1->FileName = PathOf("nodir/q.jpg");
  QueueAnswer(IDYES);
  QueueAnswer(IDOK);  // the error message
  EXPECT_FALSE(F->SavePrompt(F));
  // Yes for a document without a name, then the Save As dialog is cancelled.
  F->OpenPictureDialog1->FileName.clear();
  QueueAnswer(IDYES);
  QueueAnswer(0);
  EXPECT_FALSE(F->SavePrompt(F));
  EXPECT_EQ(F->ModifiedFlag, 777);
  bool canClose = true;
  QueueAnswer(IDCANCEL);
  F->FormCloseQuery(F, canClose);
  EXPECT_FALSE(canClose);
  QueueAnswer(IDNO);
  F->FormCloseQuery(F, canClose);
  EXPECT_TRUE(canClose);
}

TEST_F(Files, CommandLineJoinsItsParametersWithOneBlank) {
  VELMORA_REQUIRE_PROGRAMS("convert");
  const std::string path = MakePicture("two words.bmp");
  const std::string dir = Dir.string() + "/two";
  std::string exe = "velmora", a = dir, b = "words.bmp";
  char* argv[] = {exe.data(), a.data(), b.data()};
  SetCommandLine(3, argv);
  Restart();
  SetCommandLine(0, nullptr);
  EXPECT_EQ(F->ImgView->Bitmap()->Width(), 40);
  EXPECT_EQ(F->ModifiedFlag, 100);
  EXPECT_EQ(F->ImgView->Scale(), 1.0f);
}

}  // namespace files_test
