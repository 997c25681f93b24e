// The input/output component: attachment, dispatch by name, id and content,
// failed saves and asynchronous requests.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "imagelib/core/vuzevavir.h"
#include "imagelib/filters/bmpfilt.h"
#include "imagelib/io/pictorio.h"
#include "tests/imagelib/imagelib_test_support.h"
#include "tests/support/PictureLimits.h"

namespace io_component_test_cpp {

// A component with counted events.
struct TCounted {
  TPictorIO IO{nullptr};
  std::atomic<int> Finished{0};
  TCounted() {
    IO.OnFinishWork = [this](TObject*) { Finished++; };
  }
};

// The files of these tests live in a folder of their own, apart from the
// buffers' temporary files.
std::string Folder() {
  const std::string d = ImagelibTestTempDir() + "io/";
  std::filesystem::create_directories(d);
  return d;
}

// Removes the folder once a test has removed its files.
struct TFolderCleanup {
  ~TFolderCleanup() {
    std::error_code ec;
    std::filesystem::remove(ImagelibTestTempDir() + "io/", ec);
  }
};

std::string Path(const std::string& Name) { return Folder() + Name; }

std::string ReadFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Gradient(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) B.SetPixel24(x, y, {uint8_t(x * 7), uint8_t(y * 11), uint8_t(x + y)});
}

// A progress handler that raises (to stop a long save or load) stops the
// operation with its error, once: the finish's own progress report, which
// raises again, does not add a second error while the first leaves (that
// would end the process). A finish handler that raises after an operation
// that went well still reaches the caller.
TEST(PictorIO, AHandlerThatRaisesStopsTheOperationWithItsError) {
  TPictorIO io(nullptr);
  Gradient(*io.WorkBitmap(), 64, 64);
  TMemoryStream saved;
  io.SaveToStreamBMP(&saved);
  ASSERT_FALSE(io.Aborting);
  std::vector<int32_t> reports;
  io.OnProgress = [&reports](TObject*, int32_t Percent) {
    reports.push_back(Percent);
    if (Percent >= 50) throw EAbort("stopped by its handler");
  };
  const std::function<void()> operations[] = {
      [&] {
        TMemoryStream m;
        io.SaveToStreamBMP(&m);
      },
      [&] {
        saved.SetPosition(0);
        io.LoadFromStreamBMP(&saved);
      }};
  for (const auto& run : operations) {
    reports.clear();
    try {
      run();
      ADD_FAILURE() << "the handler's error did not stop the operation";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.Message, "stopped by its handler");
    }
    // Stopped half-way, and the finish tried its report of 100 too.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_LT(reports[reports.size() - 2], 100);
    EXPECT_EQ(reports.back(), 100);
  }
  io.OnProgress = nullptr;
  io.OnFinishWork = [](TObject*) { throw EAbort("raised when finished"); };
  TMemoryStream m;
  try {
    io.SaveToStreamBMP(&m);
    ADD_FAILURE() << "the finish handler's error was lost";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message, "raised when finished");
  }
  EXPECT_EQ(m.Size(), saved.Size());
}

TEST(PictorIO, SavesAnAttachedBitmapAndForgetsItWhenFreed) {
  TFolderCleanup cleanup;
  const std::string file = Path("road.bmp");
  TIEBitmap picture;
  Gradient(picture, 21, 13);
  TCounted c;
  auto* vcl = new TBitmap();
  c.IO.SetAttachedBitmap(vcl);
  c.IO.GetTBitmap()->SetPixelFormat(pf24bit);
  c.IO.WorkBitmap()->Assign(&picture);
  c.IO.SaveToFile(file);
  EXPECT_FALSE(c.IO.Aborting);
  EXPECT_EQ(c.Finished, 1);
  EXPECT_EQ(c.IO.Params()->FileType, iefBMP);
  delete vcl;
  EXPECT_EQ(c.IO.AttachedBitmap(), nullptr);
  EXPECT_TRUE(c.IO.WorkBitmap()->IsEmpty());
  // Read back into an external buffer, by name.
  TIEBitmap back;
  TCounted r;
  r.IO.SetAttachedIEBitmap(&back);
  r.IO.LoadFromFile(file);
  ASSERT_FALSE(r.IO.Aborting);
  EXPECT_EQ(r.Finished, 1);
  ASSERT_EQ(back.Width(), 21);
  for (int y = 0; y < 13; y++)
    for (int x = 0; x < 21; x++) ASSERT_EQ(back.GetPixel24(x, y), picture.GetPixel24(x, y));
  std::filesystem::remove(file);
}

TEST(PictorIO, DispatchByNameIdAndContent) {
  TFolderCleanup cleanup;
  const std::string bmp = Path("d.bmp"), upper = Path("D2.BMP");
  {
    TCounted w;
    Gradient(*w.IO.WorkBitmap(), 4, 3);
    w.IO.SaveToFile(bmp);
    w.IO.SaveToFile(upper);
  }
  const std::string bytes = ReadFile(bmp);
  struct TCase {
    const char* What;
    std::function<void(TPictorIO&)> Run;
    bool Aborting;
    int Finished;
    int Width;  // of the work bitmap afterwards (0: unchanged empty)
  };
  TMemoryStream empty;
  const TCase cases[] = {
      {"upper-case extension", [&](TPictorIO& io) { io.LoadFromFile(upper); }, false, 1, 4},
      {"auto by content", [&](TPictorIO& io) { io.LoadFromFileAuto(bmp); }, false, 1, 4},
      {"unregistered extension", [&](TPictorIO& io) { io.LoadFromFile(Path("x.jfif")); }, true, 1, 0},
      {"no extension", [&](TPictorIO& io) { io.LoadFromFile(Path("x")); }, true, 1, 0},
      {"write-only format", [&](TPictorIO& io) { io.LoadFromFile(Path("x.ps")); }, true, 1, 0},
      {"empty name", [&](TPictorIO& io) { io.LoadFromFile(""); }, true, 1, 0},
      {"unknown id", [&](TPictorIO& io) { io.LoadFromFileFormat(bmp, 23); }, false, 0, 0},
      {"by id", [&](TPictorIO& io) { io.LoadFromFileFormat(bmp, iefBMP); }, false, 1, 4},
      {"unknown stream", [&](TPictorIO& io) { io.LoadFromStream(&empty); }, false, 0, 0},
      {"buffer", [&](TPictorIO& io) { io.LoadFromBuffer(bytes.data(), int32_t(bytes.size()), 0); }, false, 1, 4},
      {"unwritable format", [&](TPictorIO& io) { io.SaveToFile(Path("x.cur")); }, true, 0, 0},
      {"unwritable id", [&](TPictorIO& io) { io.SaveToStream(&empty, iefCUR); }, true, 0, 0},
  };
  for (const TCase& c : cases) {
    TCounted t;
    c.Run(t.IO);
    EXPECT_EQ(t.IO.Aborting, c.Aborting) << c.What;
    EXPECT_EQ(t.Finished, c.Finished) << c.What;
    EXPECT_EQ(t.IO.WorkBitmap()->Width(), c.Width) << c.What;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("x.cur")));
  EXPECT_EQ(empty.Size(), 0);
  // Parameters only.
  TCounted p;
  p.IO.ParamsFromFile(bmp);
  EXPECT_EQ(p.IO.Params()->FileType, iefBMP);
  EXPECT_EQ(p.IO.Params()->Width, 4);
  EXPECT_TRUE(p.IO.WorkBitmap()->IsEmpty());
  p.IO.ParamsFromFile(Path("missing.bmp"));
  EXPECT_EQ(p.IO.Params()->FileType, 0);
  EXPECT_EQ(p.IO.Params()->FileName, Path("missing.bmp"));
  std::filesystem::remove(bmp);
  std::filesystem::remove(upper);
}

TEST(PictorIO, RegisteredFormatsAreReachedThroughTheirCallbacks) {
  TFolderCleanup cleanup;
  TIEFileFormatRec r;
  r.FormatId = 30;
  r.Extensions = "QQQ";
  r.ReadProc = [](TStream*, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec&, bool) {
    B->Allocate(3, 2, ie24RGB);
    P.Width = 3;
  };
  IERegisterFileFormat(r);
  const std::string file = Path("r.qqq");
  std::ofstream(file) << "qqq";
  TCounted t;
  t.IO.LoadFromFile(file);
  EXPECT_EQ(t.IO.WorkBitmap()->Width(), 3);
  EXPECT_EQ(t.IO.Params()->FileType, 30);
  EXPECT_EQ(IEDetectFileFormat(file, true), 30);
  EXPECT_EQ(t.Finished, 1);
  // No writer: the save fails without an event.
  t.IO.SaveToFile(Path("s.qqq"));
  EXPECT_TRUE(t.IO.Aborting);
  EXPECT_EQ(t.Finished, 1);
  IEUnregisterFileFormat(30);
  std::filesystem::remove(file);
}

// Black and white squares of 8 x 8 pixels: every format, the one-bit ones
// and the lossy ones too, gives them back as they were.
void Squares(TIEBitmap& B) {
  B.Allocate(64, 64, ie24RGB);  // the icon writer's first size
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const uint8_t v = ((x / 8 + y / 8 * 3) % 4 < 2) ? 255 : 0;
      B.SetPixel24(x, y, {v, v, v});
    }
}

// Every extension a save by name writes: those of each writable built-in
// format of the registry, and "win" (Targa), which only the save knows. Each
// one writes its format, and the picture reads back from the file.
TEST(PictorIO, SaveByNameWritesEveryWritableExtensionThroughItsWriter) {
  TFolderCleanup cleanup;
  TIEBitmap picture;
  Squares(picture);
  struct TExt {
    std::string Ext;
    TIEFileFormatKind Id;
  };
  std::vector<TExt> exts = {{"win", iefTGA}};
  for (TIEFileFormatKind id = 1; id <= 24; id++) {
    const TIEFileFormatRec* r = IEFindFileFormatById(id);
    if (!r || !r->BuiltIn || !r->WriteProc) continue;
    for (int k = 0; k < IEGetFileFormatExtensionCount(r->FormatId); k++) {
      std::string ext;
      IEGetFileFormatExtension(r->FormatId, k, ext);
      exts.push_back({LowerCase(ext), r->FormatId});
    }
  }
  for (const char* named : {"xif", "pix", "tif", "jpg", "pdf"})
    ASSERT_TRUE(std::any_of(exts.begin(), exts.end(), [&](const TExt& e) { return e.Ext == named; })) << named;
  for (const TExt& e : exts) {
    SCOPED_TRACE(e.Ext);
    const std::string file = Path("s." + e.Ext);
    TCounted w;
    w.IO.WorkBitmap()->Assign(&picture);
    w.IO.SaveToFile(file);
    ASSERT_FALSE(w.IO.Aborting) << w.IO.AbortMessage;
    EXPECT_EQ(w.Finished, 1);
    EXPECT_EQ(w.IO.Params()->FileType, e.Id);
    const std::string bytes = ReadFile(file);
    std::filesystem::remove(file);
    // PostScript and PDF are written only: their documents' first bytes.
    if (e.Id == iefPS || e.Id == iefPDF) {
      EXPECT_EQ(bytes.substr(0, 4), e.Id == iefPS ? "%!PS" : "%PDF");
      continue;
    }
    TCounted r;
    r.IO.LoadFromBuffer(bytes.data(), int32_t(bytes.size()), e.Id);
    ASSERT_FALSE(r.IO.Aborting) << r.IO.AbortMessage;
    TIEBitmap& back = *r.IO.WorkBitmap();
    ASSERT_EQ(back.Width(), 64);
    ASSERT_EQ(back.Height(), 64);
    // JPEG leaves a little ringing at the squares' edges; the icon writer
    // resamples the picture to its sizes.
    const int tolerance = e.Id == iefJPEG ? 24 : e.Id == iefICO ? 1 : 0;
    int worst = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        const uint8_t want = picture.GetPixel24(x, y).rgbtGreen;
        const TIEColorTripleRec got = back.GetPixelAsRGB(x, y);
        for (int c : {got.rgbtRed, got.rgbtGreen, got.rgbtBlue}) worst = std::max(worst, std::abs(c - want));
      }
    EXPECT_LE(worst, tolerance);
  }
}

// A save that is refused leaves a file of the same name as it was, and no
// temporary file beside it: an extension no format has, one of a format
// that is only read, and a format registered with a copy of a built-in
// entry, whose callbacks are the registry's placeholders.
TEST(PictorIO, RefusedSavesSayWhyAndKeepTheTarget) {
  TFolderCleanup cleanup;
  TIEFileFormatRec copy = *IEFindFileFormatById(iefTIFF);
  copy.FormatId = 31;
  copy.BuiltIn = false;
  copy.Extensions = "XYZ";
  IERegisterFileFormat(copy);
  const std::string old(5000, 'o');
  const struct {
    const char* Name;
    const char* Reason;
    int Finished;  // a save refused by its extension ends without the finish event
  } cases[] = {
      {"t.qqz", "No picture format that can be written has the extension \".qqz\"", 0},
      {"t.cur", "The format \"Windows Cursor\" cannot be written", 0},
      {"t.nef", "The format \"Camera RAW\" cannot be written", 0},
      {"t.xyz", "The registered format has no writer of its own", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Path(c.Name);
    std::ofstream(file, std::ios::binary) << old;
    TCounted t;
    Gradient(*t.IO.WorkBitmap(), 6, 4);
    t.IO.SaveToFile(file);
    EXPECT_TRUE(t.IO.Aborting);
    EXPECT_EQ(t.IO.AbortMessage, c.Reason);
    EXPECT_EQ(t.Finished, c.Finished);
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
    // Nor does the placeholder reader pass for one.
    t.IO.LoadFromFile(file);
    EXPECT_TRUE(t.IO.Aborting);
    EXPECT_FALSE(t.IO.AbortMessage.empty());
    std::filesystem::remove(file);
  }
  IEUnregisterFileFormat(31);
}

// A stream that refuses every write after the first Limit bytes.
class TShortStream : public TMemoryStream {
 public:
  int64_t Limit = 20;
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::max<int64_t>(0, Limit - Position());
    return TMemoryStream::Write(Buffer, std::min(Count, room));
  }
};

TEST(PictorIO, FailedSavesKeepTheOldFile) {
  TFolderCleanup cleanup;
  const std::string file = Path("keep.bmp");
  std::ofstream(file) << "old";
  // An empty image: the writer fails, the target stays, no temporary is left.
  TCounted t;
  t.IO.SaveToFileBMP(file);
  EXPECT_TRUE(t.IO.Aborting);
  EXPECT_EQ(t.Finished, 1);
  EXPECT_EQ(ReadFile(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), {}), 1);
  // A folder that does not exist: the stream error, Aborting and one event.
  Gradient(*t.IO.WorkBitmap(), 5, 5);
  EXPECT_THROW(t.IO.SaveToFile(Path("nofolder/x.bmp")), EStreamError);
  EXPECT_TRUE(t.IO.Aborting);
  EXPECT_EQ(t.Finished, 2);
  // A target that takes only part of the bytes.
  TShortStream s;
  t.IO.SaveToStreamBMP(&s);
  EXPECT_TRUE(t.IO.Aborting);
  EXPECT_EQ(t.Finished, 3);
  std::filesystem::remove(file);
}

TEST(PictorIO, ResolutionFixUps) {
  TFolderCleanup cleanup;
  const struct {
    int W, H, DpiX, DpiY, WantW, WantH, WantDpi;
  } cases[] = {{100, 50, 200, 100, 100, 100, 200}, {50, 100, 200, 100, 25, 100, 100}, {40, 40, 96, 96, 40, 40, 96}};
  for (const auto& c : cases) {
    TPictorIO io(nullptr);
    io.WorkBitmap()->Allocate(c.W, c.H, ie24RGB);
    io.Params()->Width = c.W;
    io.Params()->Height = c.H;
    io.Params()->DpiX = c.DpiX;
    io.Params()->DpiY = c.DpiY;
    io.AdjustDPI();
    EXPECT_EQ(io.WorkBitmap()->Width(), c.WantW);
    EXPECT_EQ(io.WorkBitmap()->Height(), c.WantH);
    EXPECT_EQ(io.Params()->DpiX, c.WantDpi);
    EXPECT_EQ(io.Params()->DpiY, c.WantDpi);
  }
  TPictorIO io(nullptr);
  io.Params()->DpiX = 1;
  io.Params()->DpiY = 2;
  io.FixDefaultDPI();
  EXPECT_EQ(io.Params()->DpiX, 300);
  EXPECT_EQ(io.Params()->DpiY, 2);
}

// A 24-bit BMP of W x H grey rows (row y has the value 2 y) stating its
// resolution in pixels per metre.
std::string GreyRowsBmp(int W, int H, uint32_t PpmX, uint32_t PpmY) {
  const int rowLen = (W * 3 + 3) / 4 * 4;
  std::string b(54 + size_t(rowLen) * H, '\0');
  auto put = [&](size_t At, uint32_t V, int N) {
    for (int i = 0; i < N; i++) b[At + i] = char(V >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, uint32_t(b.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(W), 4), put(22, uint32_t(H), 4);
  put(26, 1, 2), put(28, 24, 2), put(38, PpmX, 4), put(42, PpmY, 4);
  for (int y = 0; y < H; y++)  // bottom-up
    for (int x = 0; x < W * 3; x++) b[54 + size_t(H - 1 - y) * rowLen + x] = char(2 * y);
  return b;
}

// Pixels per metre that read back as Dpi dots per inch.
uint32_t Ppm(double Dpi) { return uint32_t(std::llround(Dpi / 2.54 * 100)); }

TEST(PictorIO, ResolutionEqualisationStaysWithinThePictureLimit) {
  vtest::AvailableMemory memory(1 << 20);  // 512 KB for one picture
  const struct {
    const char* name;
    int W, H;
    double DpiX, DpiY;
    int WantW, WantH, WantDpiX, WantDpiY;
    bool refused;
  } cases[] = {
      {"stretched within the limit", 100, 10, 200, 2, 100, 1000, 200, 200, false},
      {"stretched past the limit", 100, 10, 2000, 2, 100, 10, 2000, 2, true},
      {"a height no 32-bit size holds", 200, 100, 54000000, 2, 200, 100, 54000000, 2, true},
      {"a width that rounds to nothing", 100, 100, 20000, 2, 100, 100, 20000, 2, false},
  };
  for (const auto& c : cases) {
    TCounted t;
    t.IO.AutoAdjustDPI = true;
    TStringStream file(GreyRowsBmp(c.W, c.H, Ppm(c.DpiX), Ppm(c.DpiY)));
    t.IO.LoadFromStreamBMP(&file);
    EXPECT_EQ(t.IO.Aborting, c.refused) << c.name;
    EXPECT_EQ(t.Finished, 1) << c.name;
    TIEBitmap& b = *t.IO.WorkBitmap();
    if (c.refused) {
      // A refused load leaves the component as it was before it: empty.
      EXPECT_TRUE(b.IsEmpty()) << c.name;
      EXPECT_EQ(t.IO.Params()->Width, 0) << c.name;
      EXPECT_FALSE(t.IO.AbortMessage.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(b.Width(), c.WantW) << c.name;
    EXPECT_EQ(b.Height(), c.WantH) << c.name;
    // The parameters describe the picture the component holds.
    const TIOParamsVals& p = *t.IO.Params();
    EXPECT_EQ(p.Width, c.WantW) << c.name;
    EXPECT_EQ(p.Height, c.WantH) << c.name;
    EXPECT_EQ(p.DpiX, c.WantDpiX) << c.name;
    EXPECT_EQ(p.DpiY, c.WantDpiY) << c.name;
    // Rows are stretched, never made up: row y shows file row y * H / WantH.
    for (int y : {0, c.WantH / 2, c.WantH - 1})
      EXPECT_EQ(b.GetPixel24(c.WantW - 1, y).rgbtGreen, 2 * (y * c.H / c.WantH)) << c.name << " row " << y;
  }
}

TEST(PictorIO, AsynchronousRequestsRunInTurnOnWorkers) {
  TFolderCleanup cleanup;
  const std::string a = Path("a.bmp"), b = Path("b.bmp");
  {
    TPictorIO w(nullptr);
    Gradient(*w.WorkBitmap(), 300, 200);
    w.SaveToFile(a);
    Gradient(*w.WorkBitmap(), 7, 5);
    w.SaveToFile(b);
  }
  TIEBitmap external;
  std::vector<int> widths;
  std::vector<std::thread::id> threads;
  std::vector<int> nices;  // workers run below the caller's priority
  std::mutex m;
  {
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&external);
    io.RunAsync = true;
    io.OnFinishWork = [&](TObject*) {
      std::lock_guard<std::mutex> l(m);
      widths.push_back(external.Width());
      threads.push_back(std::this_thread::get_id());
      nices.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
    };
    io.LoadFromFile(a);
    io.LoadFromFile(b);
    io.LoadFromFileBMP(Path("missing.bmp"));
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting);  // the last request's exception
    io.LoadFromFile(b);
  }  // the destructor waits for the last request
  ASSERT_EQ(widths.size(), 4u);
  EXPECT_EQ(widths[0], 300);
  EXPECT_EQ(widths[1], 7);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  for (int nice : nices) EXPECT_EQ(nice, std::min(base + 5, 19));
  // Nothing attached: the request runs at once on the calling thread.
  TPictorIO own(nullptr);
  own.RunAsync = true;
  own.LoadFromFile(b);
  EXPECT_EQ(own.WorkBitmap()->Width(), 7);
  EXPECT_EQ(own.WorkerThreadCount(), 0);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

}  // namespace io_component_test_cpp
