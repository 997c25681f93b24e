// The application's road through the component: saving an attached bitmap
// as JPEG and PNG and freeing it, loading a BMP into an attached view, saves
// that fail, and requests of a view-attached component on workers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagelib/core/pictorview.h"
#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/giffilt.h"
#include "imagelib/io/pictorio.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/JpegCompress.h"
#include "tests/support/Process.h"

namespace io_road_test_cpp {

// The files of these tests live in a folder of their own.
struct TFolder {
  std::string Path = ImagelibTestTempDir() + "road/";
  TFolder() { std::filesystem::create_directories(Path); }
  ~TFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string operator()(const std::string& Name) const { return Path + Name; }
  int Files() const { return int(std::distance(std::filesystem::directory_iterator(Path), {})); }
};

// A photograph-like picture: smooth shading with a little grain.
void Photo(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  TestRng rng(5);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const int grain = int(rng.Next() % 5) - 2;
      auto c = [&](double v) { return uint8_t(std::clamp(int(v) + grain, 0, 255)); };
      B.SetPixel24(x, y, {c(128 + 100 * std::sin(x / 17.0)), c(60 + y * 0.9), c(200 - x * 0.5 + y * 0.3)});
    }
}

double Psnr(TIEBitmap& A, TIEBitmap& B) {
  double sum = 0;
  for (int y = 0; y < A.Height(); y++)
    for (int x = 0; x < A.Width(); x++) {
      const TIEColorTripleRec a = A.GetPixel24(x, y), b = B.GetPixel24(x, y);
      for (int d : {a.rgbtRed - b.rgbtRed, a.rgbtGreen - b.rgbtGreen, a.rgbtBlue - b.rgbtBlue}) sum += d * d;
    }
  const double mse = sum / (3.0 * A.Width() * A.Height());
  return mse == 0 ? 1000 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct TCounted {
  TPictorIO IO{nullptr};
  std::atomic<int> Finished{0};
  TCounted() {
    IO.OnFinishWork = [this](TObject*) { Finished++; };
  }
};

TEST(IORoad, SaveAnAttachedBitmapFreeItAndReadTheFileBack) {
  TFolder folder;
  TIEBitmap picture;
  Photo(picture, 160, 120);
  for (const char* ext : {".jpg", ".png"}) {
    SCOPED_TRACE(ext);
    const bool jpeg = std::string(ext) == ".jpg";
    const std::string file = folder(std::string("road") + ext);
    TCounted c;
    auto* vcl = new TBitmap();
    c.IO.SetAttachedBitmap(vcl);
    vcl->SetPixelFormat(pf24bit);
    c.IO.WorkBitmap()->Assign(&picture);
    c.IO.Params()->JPEGQuality = 100;
    if (jpeg) c.IO.SaveToFileJpeg(file);
    else c.IO.SaveToFilePNG(file);
    EXPECT_FALSE(c.IO.Aborting);
    EXPECT_EQ(c.Finished, 1);
    delete vcl;
    EXPECT_EQ(c.IO.AttachedBitmap(), nullptr);
    // Saving again touches nothing of the freed bitmap: an empty image fails.
    if (jpeg) c.IO.SaveToFileJpeg(folder("again.jpg"));
    else c.IO.SaveToFilePNG(folder("again.png"));
    EXPECT_TRUE(c.IO.Aborting);
    EXPECT_EQ(c.Finished, 2);
    EXPECT_EQ(folder.Files(), 1);

    TIEBitmap back;
    TCounted r;
    r.IO.SetAttachedIEBitmap(&back);
    r.IO.LoadFromFile(file);
    ASSERT_FALSE(r.IO.Aborting);
    ASSERT_EQ(back.Width(), 160);
    ASSERT_EQ(back.Height(), 120);
    if (jpeg) { EXPECT_GT(Psnr(picture, back), 40.0); }
    else { EXPECT_EQ(Psnr(picture, back), 1000); }
    std::filesystem::remove(file);
  }
}

using vtest::TFileSizeLimit;

TEST(IORoad, FailedFileSavesKeepTheOldFileAndLeaveNoTemporary) {
  TFolder folder;
  std::ofstream(folder("blocker")) << "a file, not a folder";
  for (const char* ext : {".jpg", ".png"}) {
    SCOPED_TRACE(ext);
    const std::string file = folder(std::string("kept") + ext);
    std::ofstream(file) << "old";
    TCounted c;
    // In memory: a buffer kept in a temporary file would meet the limit too.
    c.IO.WorkBitmap()->MinFileSize = INT64_MAX;
    Photo(*c.IO.WorkBitmap(), 200, 150);
    auto save = [&](const std::string& Name) {
      if (std::string(ext) == ".jpg") c.IO.SaveToFileJpeg(Name);
      else c.IO.SaveToFilePNG(Name);
    };
    {
      // A target that takes only the first 600 bytes.
      TFileSizeLimit limit(600);
      save(file);
    }
    EXPECT_TRUE(c.IO.Aborting);
    // The system's reason stays beside the flag.
    EXPECT_NE(c.IO.AbortMessage.find(SysErrorMessage(EFBIG)), std::string::npos) << c.IO.AbortMessage;
    EXPECT_EQ(c.Finished, 1);
    std::ifstream f(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "old");
    EXPECT_EQ(folder.Files(), 2) << "a temporary file was left";
    EXPECT_NE(c.IO.Params()->FileName, file);
    // A folder that cannot hold files: the stream error, and one event.
    try {
      save(folder("blocker/x") + ext);
      ADD_FAILURE() << "a save into a file as folder went through";
    } catch (const EStreamError& e) {
      // The message names the folder the temporary file could not go into.
      EXPECT_NE(e.Message.find("folder \"" + folder("blocker") + "\""), std::string::npos) << e.Message;
    }
    EXPECT_TRUE(c.IO.Aborting);
    EXPECT_EQ(c.Finished, 2);
    EXPECT_EQ(folder.Files(), 2);
    std::filesystem::remove(file);
  }
}

TEST(IORoad, GifFileWritesKeepTheOldFileAndRefusedLoadsSayWhy) {
  TFolder folder;
  TIEBitmap picture;
  Photo(picture, 200, 150);
  const std::string gif = folder("kept.gif");
  std::ofstream(gif) << "old";
  {
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TIEProgressRec progress;
    progress.Aborting = &aborting;
    // The writer stops with its flag; where the picture keeps its pixels in a
    // paged file, that file may reach the limit first and raise instead.
    bool refused = false;
    try {
      TFileSizeLimit limit(600);
      IEWriteGIFFile(gif, &picture, params, progress);
      refused = aborting;
    } catch (const std::exception&) {
      refused = true;
    }
    EXPECT_TRUE(refused);
    std::ifstream f(gif);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "old");
    EXPECT_EQ(folder.Files(), 1) << "a temporary file was left";
    IEWriteGIFFile(gif, &picture, params, progress);
    EXPECT_FALSE(aborting);
    EXPECT_GT(std::filesystem::file_size(gif), 600u);
  }
  // A BMP cut short: the load is refused and says so beside the flag.
  const std::string bmp = folder("cut.bmp");
  {
    TPictorIO w(nullptr);
    w.WorkBitmap()->Assign(&picture);
    w.SaveToFileBMP(bmp);
    ASSERT_FALSE(w.Aborting);
  }
  std::filesystem::resize_file(bmp, 100);
  TCounted c;
  c.IO.LoadFromFile(bmp);
  EXPECT_TRUE(c.IO.Aborting);
  EXPECT_FALSE(c.IO.AbortMessage.empty());
  // A load that works clears it.
  c.IO.LoadFromFile(gif);
  EXPECT_FALSE(c.IO.Aborting);
  EXPECT_TRUE(c.IO.AbortMessage.empty());
}

// Both in a process started as from a shell, with SIGXFSZ at its default
// action until the library's start-up runs: the signal would end it.
TEST(IORoad, FailedFileSavesInAFreshProcessDoNotEndIt) {
  const vtest::CommandResult r = vtest::RunThisTestProgram(
      "IORoad.FailedFileSavesKeepTheOldFileAndLeaveNoTemporary:IORoad.GifFileWritesKeepTheOldFileAndRefusedLoadsSayWhy");
  const std::string out(r.Stdout.begin(), r.Stdout.end());
  EXPECT_EQ(r.Signal, 0) << "the process was ended by a signal";
  EXPECT_EQ(r.ExitCode, 0) << out << r.Stderr;
  EXPECT_NE(out.find("[  PASSED  ] 2 tests."), std::string::npos) << out;
}

class IORoadView : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    Application->CreateForm(form);
    form->SetBounds(0, 0, 400, 300);
    form->Show();
    view = new TPictorView(form);
    view->SetBounds(0, 0, 300, 200);
    view->SetParent(form);
  }
  // A BMP of the picture in the test folder.
  std::string WriteBmp(TIEBitmap& Picture) {
    const std::string file = folder("photo.bmp");
    TPictorIO w(nullptr);
    w.WorkBitmap()->Assign(&Picture);
    w.SaveToFileBMP(file);
    EXPECT_FALSE(w.Aborting);
    return file;
  }
  TFolder folder;
  TForm* form = nullptr;
  TPictorView* view = nullptr;
};

TEST_F(IORoadView, LoadABmpIntoTheAttachedViewAndOutliveIt) {
  TIEBitmap picture;
  Photo(picture, 90, 70);
  const std::string file = WriteBmp(picture);
  auto* io = new TPictorIO(form);
  io->SetAttachedPictor(view);
  io->LoadFromFile(file);
  ASSERT_FALSE(io->Aborting);
  TIEBitmap* shown = view->GetIEBitmap();
  ASSERT_EQ(shown->Width(), 90);
  EXPECT_EQ(Psnr(picture, *shown), 1000);
  EXPECT_EQ(view->DpiX(), io->Params()->DpiX);
  // The view goes first: the component keeps an empty bitmap of its own.
  delete view;
  view = nullptr;
  EXPECT_EQ(io->AttachedPictor(), nullptr);
  io->LoadFromFile(file);
  EXPECT_FALSE(io->Aborting);
  EXPECT_EQ(io->WorkBitmap()->Width(), 90);
}

TEST_F(IORoadView, WorkerRequestsReachTheViewByMessagesOnTheGuiThread) {
  TIEBitmap picture;
  Photo(picture, 120, 80);
  const std::string file = WriteBmp(picture);
  auto* io = new TPictorIO(form);
  io->SetAttachedPictor(view);
  io->RunAsync = true;
  // The component's handlers run only where no view takes the messages.
  std::atomic<int> direct{0};
  io->OnProgress = [&](TObject*, int32_t) { direct++; };
  io->OnFinishWork = [&](TObject*) { direct++; };
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  view->OnProgress = [&](TObject*, int32_t Percent) {
    events.push_back("8027:" + std::to_string(Percent));
    threads.push_back(std::this_thread::get_id());
  };
  view->OnFinishWork = [&](TObject*) {
    events.push_back("8028");
    threads.push_back(std::this_thread::get_id());
  };
  io->LoadFromFile(file);
  io->WaitThreads(false);
  EXPECT_TRUE(events.empty()) << "nothing before the queue is pumped";
  Pump();
  EXPECT_FALSE(io->Aborting);
  EXPECT_EQ(direct, 0);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().substr(0, 5), "8027:");
  EXPECT_EQ(events[events.size() - 2], "8027:100");
  EXPECT_EQ(events.back(), "8028");
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(view->GetIEBitmap()->Width(), 120);
  EXPECT_EQ(Psnr(picture, *view->GetIEBitmap()), 1000);

  // A request that raises on the worker ends with Aborting and its message.
  events.clear();
  io->LoadFromFileBMP(folder("missing.bmp"));
  io->WaitThreads(false);
  Pump();
  EXPECT_TRUE(io->Aborting);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "8028");
  EXPECT_EQ(view->GetIEBitmap()->Width(), 120);
}

// A framework image on the form: a load shows in it; the component forgets a
// view when the image is attached, and the image when it is freed.
TEST_F(IORoadView, LoadIntoAnAttachedImageAndOutliveIt) {
  TIEBitmap picture;
  Photo(picture, 90, 70);
  const std::string file = WriteBmp(picture);
  TIEBitmap viewPicture;
  Photo(viewPicture, 30, 20);
  view->GetIEBitmap()->Assign(&viewPicture);
  form->SetBounds(0, 0, 500, 300);
  auto* image = new TImage(form);
  image->SetBounds(305, 10, 90, 70);
  image->SetParent(form);
  auto* io = new TPictorIO(form);
  io->SetAttachedPictor(view);
  io->SetAttachedTImage(image);
  EXPECT_EQ(io->AttachedTImage(), image);
  EXPECT_EQ(io->AttachedPictor(), nullptr);
  io->LoadFromFile(file);
  ASSERT_FALSE(io->Aborting);
  EXPECT_EQ(view->GetIEBitmap()->Width(), 30) << "the view's picture stays the view's";
  // The image holds the picture and shows it.
  TBitmap* shown = image->Picture()->Bitmap();
  ASSERT_EQ(shown->Width(), 90);
  ASSERT_EQ(shown->Height(), 70);
  Pump();
  form->Update();
  TBitmap shot;
  shot.SetSize(form->ClientWidth(), form->ClientHeight());
  form->PaintTo(shot.Canvas()->Handle(), 0, 0);
  int wrong = 0;
  for (int y = 0; y < 70; y++)
    for (int x = 0; x < 90; x++) {
      const TIEColorTripleRec c = picture.GetPixel24(x, y);
      if (shot.Canvas()->Pixels(305 + x, 10 + y) != TColor(RGB(c.rgbtRed, c.rgbtGreen, c.rgbtBlue))) wrong++;
    }
  EXPECT_EQ(wrong, 0);
  // Detaching a bitmap with nothing in its place keeps the image.
  io->SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(io->AttachedTImage(), image);
  // Attaching a view forgets the image; attaching the image again forgets the view.
  io->SetAttachedPictor(view);
  EXPECT_EQ(io->AttachedTImage(), nullptr);
  io->SetAttachedTImage(image);
  EXPECT_EQ(io->AttachedPictor(), nullptr);
  // The image goes first: no reference to it or to its bitmap is left, and
  // the next load goes into the component's own bitmap.
  delete image;
  EXPECT_EQ(io->AttachedTImage(), nullptr);
  EXPECT_EQ(io->AttachedBitmap(), nullptr);
  EXPECT_TRUE(io->WorkBitmap()->IsEmpty());
  io->LoadFromFile(file);
  EXPECT_FALSE(io->Aborting);
  EXPECT_EQ(io->WorkBitmap()->Width(), 90);
  EXPECT_EQ(view->GetIEBitmap()->Width(), 30);

  // Detached with nil: the work bitmap lets go of the image's bitmap, and a
  // later load leaves the image as it was.
  auto* second = new TImage(form);
  io->SetAttachedTImage(second);
  io->LoadFromFile(file);
  ASSERT_EQ(second->Picture()->Bitmap()->Width(), 90);
  io->SetAttachedTImage(nullptr);
  EXPECT_EQ(io->AttachedTImage(), nullptr);
  EXPECT_EQ(io->AttachedBitmap(), nullptr);
  EXPECT_TRUE(io->WorkBitmap()->IsEmpty());
  TIEBitmap small;
  Photo(small, 12, 9);
  const std::string smallFile = WriteBmp(small);
  io->LoadFromFile(smallFile);
  EXPECT_EQ(io->WorkBitmap()->Width(), 12);
  EXPECT_EQ(second->Picture()->Bitmap()->Width(), 90);
  delete second;
  delete io;
}

// The attached image's picture replaced by the program: loads go into the
// picture the image holds now, and one that is not a bitmap is refused and
// left as it is.
TEST_F(IORoadView, LoadsFollowTheAttachedImagesCurrentPicture) {
  TIEBitmap picture, small;
  Photo(picture, 90, 70);
  Photo(small, 12, 9);
  const std::string file = WriteBmp(picture);
  const std::string smallFile = folder("small.bmp");
  {
    TPictorIO w(nullptr);
    w.WorkBitmap()->Assign(&small);
    w.SaveToFileBMP(smallFile);
  }
  auto* image = new TImage(form);
  auto* io = new TPictorIO(form);
  io->SetAttachedTImage(image);
  io->LoadFromFile(file);
  ASSERT_FALSE(io->Aborting);
  TBitmap replacement;
  replacement.SetSize(5, 5);
  image->Picture()->Assign(&replacement);
  io->LoadFromFile(smallFile);
  ASSERT_FALSE(io->Aborting) << io->AbortMessage;
  TBitmap* shown = image->Picture()->Bitmap();
  ASSERT_EQ(shown->Width(), 12);
  ASSERT_EQ(shown->Height(), 9);
  EXPECT_EQ(io->GetTBitmap(), shown);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 12; x++) {
      const TIEColorTripleRec c = small.GetPixel24(x, y);
      ASSERT_EQ(shown->Canvas()->Pixels(x, y), TColor(RGB(c.rgbtRed, c.rgbtGreen, c.rgbtBlue))) << x << "," << y;
    }
  // A save writes the picture the image holds.
  const std::string saved = folder("saved.bmp");
  io->SaveToFile(saved);
  ASSERT_FALSE(io->Aborting);
  TPictorIO check(nullptr);
  check.LoadFromFile(saved);
  EXPECT_EQ(check.WorkBitmap()->Width(), 12);
  // An icon: loads and saves are refused, and the icon stays.
  image->Picture()->Icon();
  io->LoadFromFile(file);
  EXPECT_TRUE(io->Aborting);
  EXPECT_EQ(io->AbortMessage, "The attached image holds a picture that is not a bitmap");
  EXPECT_NE(dynamic_cast<TIcon*>(image->Picture()->Graphic()), nullptr);
  io->SaveToFile(folder("icon.bmp"));
  EXPECT_TRUE(io->Aborting);
  EXPECT_FALSE(std::filesystem::exists(folder("icon.bmp")));
  EXPECT_NE(dynamic_cast<TIcon*>(image->Picture()->Graphic()), nullptr);
  // An empty picture takes the next load.
  image->Picture()->Assign(nullptr);
  io->LoadFromFile(smallFile);
  EXPECT_FALSE(io->Aborting) << io->AbortMessage;
  EXPECT_EQ(image->Picture()->Width(), 12);
  delete io;
  delete image;
}

// Pictures of 16-bit samples or CMYK read with NativePixelFormat into an
// attached image, whose framework bitmap holds neither: the load is refused
// with the bitmap's reason and the image keeps its picture.
TEST_F(IORoadView, NativeFormatsAFrameworkBitmapCannotHoldAreRefused) {
  TIEBitmap picture;
  Photo(picture, 30, 20);
  const std::string file = WriteBmp(picture);
  TIEBitmap deep(8, 6, ieRGB48);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) deep.SetPixel48(x, y, {uint16_t(x * 8000), uint16_t(y * 9000), 1234});
  std::vector<std::string> files;
  for (const char* name : {"deep.ppm", "deep.tif", "deep.psd"}) {
    TPictorIO w(nullptr);
    w.WorkBitmap()->Assign(&deep);
    w.SaveToFile(folder(name));
    ASSERT_FALSE(w.Aborting) << name;
    files.push_back(folder(name));
  }
  std::vector<uint8_t> cmyk(8 * 4);
  const std::vector<uint8_t> jpeg = vtest::JpegCompress(8, 6, 4, JCS_CMYK, [](jpeg_compress_struct&) {},
                                                       [&](int) { return cmyk.data(); });
  files.push_back(folder("ink.jpg"));
  std::ofstream(files.back(), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  auto* image = new TImage(form);
  TPictorIO io(nullptr);
  io.SetAttachedTImage(image);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    io.SetNativePixelFormat(false);
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting);
    io.SetNativePixelFormat(true);
    EXPECT_NO_THROW(io.LoadFromFile(f));
    EXPECT_TRUE(io.Aborting);
    const std::string format = f.find(".jpg") != std::string::npos ? "ieCMYK" : "ieRGB48";
    EXPECT_EQ(io.AbortMessage, format + " pixel format not allowed when Location=ieTBitmap");
    TBitmap* shown = image->Picture()->Bitmap();
    ASSERT_EQ(shown->Width(), 30);
    ASSERT_EQ(shown->Height(), 20);
    EXPECT_EQ(io.WorkBitmap()->Width(), 30);
    EXPECT_EQ(io.WorkBitmap()->PixelFormat(), ie24RGB);
    const TIEColorTripleRec c = picture.GetPixel24(29, 19);
    EXPECT_EQ(shown->Canvas()->Pixels(29, 19), TColor(RGB(c.rgbtRed, c.rgbtGreen, c.rgbtBlue)));
    // From a stream as well.
    TMemoryStream stream;
    stream.LoadFromFile(f);
    EXPECT_NO_THROW(io.LoadFromStream(&stream));
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortMessage, format + " pixel format not allowed when Location=ieTBitmap");
    EXPECT_EQ(image->Picture()->Bitmap()->Width(), 30);
  }
  io.SetAttachedTImage(nullptr);
  delete image;
}

}  // namespace io_road_test_cpp
