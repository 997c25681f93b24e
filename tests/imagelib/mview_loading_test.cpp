// The thumbnail view's loading: synchronous loads, pages of documents,
// failed files and background loads over a temporary folder of pictures.
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <unistd.h>

#include "imagelib/io/pictorio.h"
#include "imagelib/proc/pictorproc.h"
#include "tests/imagelib/tiff_psd_peer.h"
#include "tests/support/PeerTool.h"
#include "tests/support/Process.h"
#include "tests/imagelib/mview_fixture.h"

namespace mview_loading_test_cpp {

using mview_test::MViewTest;
using mview_test::Solid;
namespace fs = std::filesystem;

// A fresh folder of this test's own.
class Folder {
 public:
  Folder() {
    static int n = 0;
    path_ = fs::path(ImagelibTestTempDir()) / ("mview-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void Save(TIEBitmap* b, const std::string& name) {
  TPictorIO io(nullptr);
  io.SetAttachedIEBitmap(b);
  io.Params()->JPEGQuality = 95;
  io.SaveToFile(name);
  ASSERT_FALSE(io.Aborting) << name;
  io.SetAttachedIEBitmap(nullptr);
}

// A GIF of Frames frames, frame k a solid colour of palette index k, each
// shown for Delay hundredths of a second.
void WriteGif(const std::string& name, int Frames, int Delay) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(name.c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 8, 6, 2, 0, map);
  for (int k = 0; k < Frames; ++k) {
    GifByteType gce[4] = {0, GifByteType(Delay & 0xFF), GifByteType(Delay >> 8), 0};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, 8, 6, false, nullptr);
    GifPixelType row[8];
    for (auto& p : row) p = GifPixelType(k % 4);
    for (int y = 0; y < 6; ++y) EGifPutLine(gif, row, 8);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
}

// Runs the completions the GUI thread is handed until no load waits or
// runs; a bound keeps a broken loader from hanging the test.
bool WaitForLoads(TPictorMView* v) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    CheckSynchronize(5);
    if (v->PendingLoadCount() == 0 && v->RunningLoadCount() == 0) {
      CheckSynchronize(0);
      return true;
    }
  }
  return false;
}

// Mark i of file i: blue = 10 * i, kept by PNG exactly and by JPEG closely.
uint8_t MarkOf(int32_t i) { return uint8_t(10 * i + 5); }

void MakeFolder(const Folder& f, int32_t count, std::vector<std::string>& names) {
  for (int32_t i = 0; i < count; ++i) {
    auto b = Solid(64, 48, MarkOf(i), 60, 200);
    names.push_back(f / ("p" + std::to_string(i) + (i % 2 ? ".jpg" : ".png")));
    Save(b.get(), names.back());
  }
}

// The blue of the stored picture's centre, -1 without one.
int32_t Blue(TPictorMView* v, int32_t i) {
  if (!v->HasStoredImage(i)) return -1;
  TIEBitmap* b = v->GetImageBitmap(i);
  int32_t blue = b->GetPixel24(b->Width() / 2, b->Height() / 2).rgbtBlue;
  v->ReleaseImageBitmap(i, b, false);
  return blue;
}

TEST_F(MViewTest, MViewLoadsFilesSynchronouslyWhilePainting) {
  Folder f;
  std::vector<std::string> names;
  MakeFolder(f, 4, names);
  TPictorMView* v = MakeFolderView(540, 430, names, 0);
  int32_t allDisplayed = 0;
  v->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
  v->Repaint();
  Pump();
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(Blue(v, i), MarkOf(i), 4) << i;
    EXPECT_EQ(v->GetImageOriginalWidth(i), 64) << i;
    EXPECT_TRUE(v->HasRenderedThumbnail(i)) << i;
  }
  EXPECT_EQ(allDisplayed, 1);
  v->Repaint();
  Pump();
  EXPECT_EQ(allDisplayed, 1);  // only after a paint that did not find all
  EXPECT_EQ(v->GetMIO()->GetParams(1)->FileType, iefJPEG);
  EXPECT_EQ(v->GetMIO()->GetParams(2)->FileType, iefPNG);
}

TEST_F(MViewTest, MViewUnreadableFilesGetThePlaceholder) {
  Folder f;
  const std::string bad = f / "bad.png";
  { std::ofstream(bad) << "\x89PNG\r\n\x1a\nnot a picture at all"; }
  TPictorMView* v = MakeView(400, 300);
  v->InsertImage(0);
  v->SetImageFileName(0, bad);
  v->InsertImage(1);
  v->SetImageFileName(1, f / "missing.jpg");
  v->InsertImage(2);
  v->SetImageFileName(2, f / "clip.avi::3");  // a video file that is not there
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(v->LoadImage(i)) << i;
    TIEBitmap* b = v->GetImageBitmap(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 100);
    // White ground, a blue "?" with a grey shadow.
    int blue = 0, grey = 0;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TIEColorTripleRec p = b->GetPixel24(x, y);
        if (p == TIEColorTripleRec{255, 0, 0}) ++blue;
        if (p == TIEColorTripleRec{128, 128, 128}) ++grey;
      }
    EXPECT_GT(blue, 50) << i;
    EXPECT_GT(grey, 10) << i;
    EXPECT_EQ(b->GetPixel24(0, 0), (TIEColorTripleRec{255, 255, 255}));
    v->ReleaseImageBitmap(i, b, false);
  }
  // The application's own picture when it handles the failure.
  v->OnWrongImage = [](TObject*, TIEBitmap* Out, int32_t, bool& Handled) {
    Out->Fill(0);
    Out->SetPixel24(1, 1, TIEColorTripleRec{9, 8, 7});
    Handled = true;
  };
  v->SetImageFileName(0, f / "other.png");
  EXPECT_FALSE(v->LoadImage(0));
  TIEBitmap* b = v->GetImageBitmap(0);
  EXPECT_EQ(b->GetPixel24(1, 1), (TIEColorTripleRec{9, 8, 7}));
  v->ReleaseImageBitmap(0, b, false);
  // With RemoveCorrupted the painter deletes such entries.
  v->ThreadPoolSize = 0;
  v->SetImageFileName(1, f / "gone.png");
  v->SetRemoveCorrupted(true);
  v->Repaint();
  Pump();
  EXPECT_EQ(v->GetImageCount(), 2);
}

TEST_F(MViewTest, MViewPagesOfDocuments) {
  Folder f;
  const std::string gif = f / "anim.gif";
  WriteGif(gif, 5, 7);
  // A five-page TIFF put together by tiffcp from single pages.
  std::string pages;
  for (int k = 0; k < 5; ++k) {
    auto b = Solid(40 + k, 30, uint8_t(k * 40), 0, 0);
    Save(b.get(), f / ("page" + std::to_string(k) + ".tif"));
    pages += " '" + f / ("page" + std::to_string(k) + ".tif") + "'";
  }
  const std::string tiff = f / "doc.tif";
  ASSERT_EQ(std::system(("tiffcp" + pages + " '" + tiff + "' 2>/dev/null").c_str()), 0);
  TPictorMView* v = MakeView(700, 400);
  EXPECT_EQ(v->AppendDocumentPages(tiff), 5);
  EXPECT_EQ(v->AppendDocumentPages(gif), 5);
  ASSERT_EQ(v->GetImageCount(), 10);
  EXPECT_EQ(v->GetImageFileName(3), tiff + "::3");
  EXPECT_FALSE(v->QueueImageLoad(3));  // pages load synchronously
  for (int32_t k = 0; k < 5; ++k) {
    ASSERT_TRUE(v->LoadImage(k)) << k;
    TIEBitmap* b = v->GetImageBitmap(k);
    EXPECT_EQ(b->Width(), 40 + k);
    EXPECT_EQ(b->GetPixel24(2, 2).rgbtBlue, k * 40);
    v->ReleaseImageBitmap(k, b, false);
    EXPECT_EQ(v->GetMIO()->GetParams(k)->TIFFPageIndex, k);
  }
  ASSERT_TRUE(v->LoadImage(5 + 3));
  EXPECT_EQ(v->GetImageDelayTime(5 + 3), 70);
  TIEBitmap* b = v->GetImageBitmap(5 + 3);
  EXPECT_EQ(b->GetPixel24(1, 1), (TIEColorTripleRec{0, 255, 255}));  // frame 3: yellow
  v->ReleaseImageBitmap(5 + 3, b, false);
  const std::string dcx = std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/pcx/pillow/hopper.dcx";
  if (fs::exists(dcx)) {
    const int32_t before = v->GetImageCount();
    const int32_t n = v->AppendDocumentPages(dcx);
    EXPECT_GE(n, 1);
    EXPECT_TRUE(v->LoadImage(before));
    EXPECT_GT(v->GetImageOriginalWidth(before), 0);
  }
}

// A video file's frames are entries too: "clip.mp4::k" is frame k, shown for
// the file's frame delay, with the same pixels the ffmpeg command decodes.
TEST_F(MViewTest, MViewVideoFramesAreEntries) {
  VELMORA_REQUIRE_PROGRAMS("ffmpeg");
  Folder f;
  const std::string clip = f / "clip.mp4";
  ASSERT_TRUE(vtest::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 "
                                "-c:v mpeg4 -g 4 " + vtest::ShellQuote(clip), 60000).Ok());
  TPictorMView* v = MakeView(400, 300);
  for (int32_t k : {0, 1}) v->InsertImage(k);
  v->SetImageFileName(0, clip + "::6");
  v->SetImageFileName(1, clip + "::3");
  for (int32_t i : {0, 1}) {
    const int32_t frame = i == 0 ? 6 : 3;
    ASSERT_TRUE(v->LoadImage(i)) << i;
    EXPECT_EQ(v->GetImageDelayTime(i), 40);
    TIEBitmap* b = v->GetImageBitmap(i);
    ASSERT_EQ(b->Width(), 64);
    ASSERT_EQ(b->Height(), 48);
    const std::vector<uint8_t> want =
        vtest::RunCommand("ffmpeg -v error -i " + vtest::ShellQuote(clip) + " -vf 'select=eq(n\\," +
                              std::to_string(frame) + ")' -vframes 1 -pix_fmt bgr24 -f rawvideo -", 60000)
            .Stdout;
    ASSERT_EQ(want.size(), size_t(64 * 48 * 3));
    int differ = 0;
    for (int32_t y = 0; y < 48; ++y)
      differ += std::memcmp(b->Scanline(y), want.data() + size_t(y) * 64 * 3, 64 * 3) != 0;
    EXPECT_EQ(differ, 0) << i;
    v->ReleaseImageBitmap(i, b, false);
  }
  // A frame past the end fails like an unreadable file.
  v->InsertImage(2);
  v->SetImageFileName(2, clip + "::10");
  EXPECT_FALSE(v->LoadImage(2));
}

// A picture whose every pixel differs from its neighbours, so that a page
// read from the wrong place or reduced the wrong way shows.
std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, int32_t k) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixel24(x, y, TIEColorTripleRec{uint8_t(x * 3 + k * 20), uint8_t(y * 5), uint8_t((x + y) * 2 + k)});
  return b;
}

// ImageMagick's page as a 24-bit bitmap.
std::unique_ptr<TIEBitmap> FromPeer(const vtest::RgbaImage& img) {
  auto b = std::make_unique<TIEBitmap>(img.Width, img.Height, ie24RGB);
  for (int32_t y = 0; y < img.Height; ++y)
    for (int32_t x = 0; x < img.Width; ++x) {
      const uint8_t* p = img.Pixel(x, y);
      b->SetPixel24(x, y, TIEColorTripleRec{p[2], p[1], p[0]});
    }
  return b;
}

// The largest difference of one channel between two bitmaps of one size;
// 256 when the sizes differ.
int32_t MaxDiff(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return 256;
  int32_t worst = 0;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) {
      const TIEColorTripleRec p = a->GetPixel24(x, y), q = b->GetPixel24(x, y);
      worst = std::max({worst, std::abs(p.rgbtBlue - q.rgbtBlue), std::abs(p.rgbtGreen - q.rgbtGreen),
                        std::abs(p.rgbtRed - q.rgbtRed)});
    }
  return worst;
}

// Pages of a TIFF stored whole equal ImageMagick's decode of the same page;
// stored as thumbnails they equal that decode reduced by the view's filter
// (the same resampler on the same pixels: within 1 for rounding).
TEST_F(MViewTest, MViewPagesAgreeWithImageMagick) {
  VELMORA_REQUIRE_PROGRAMS("tiffcp", "convert-im6.q16");
  Folder f;
  std::string pages;
  for (int k = 0; k < 4; ++k) {
    auto b = Pattern(130 + 9 * k, 90 + 5 * k, k);
    Save(b.get(), f / ("page" + std::to_string(k) + ".tif"));
    pages += " '" + f / ("page" + std::to_string(k) + ".tif") + "'";
  }
  const std::string tiff = f / "doc.tif";
  ASSERT_EQ(std::system(("tiffcp" + pages + " '" + tiff + "' 2>/dev/null").c_str()), 0);
  for (TIEStoreType store : {ietNormal, ietThumb}) {
    SCOPED_TRACE(store == ietNormal ? "whole pages" : "thumbnails");
    TPictorMView* v = MakeView(700, 400);
    v->StoreType = store;
    ASSERT_EQ(v->AppendDocumentPages(tiff), 4);
    for (int32_t k = 3; k >= 0; --k) {  // out of order: each page found by its index
      ASSERT_TRUE(v->LoadImage(k)) << k;
      const auto peer = tiff_psd_peer::ImageMagickSrgb(tiff, "", k);
      ASSERT_TRUE(peer) << "ImageMagick did not read page " << k;
      auto expected = FromPeer(*peer);
      TIEBitmap* b = v->GetImageBitmap(k);
      if (store == ietThumb) {
        EXPECT_EQ(b->Width(), 100) << k;
        auto reduced = std::make_unique<TIEBitmap>(b->Width(), b->Height(), ie24RGB);
        _ResampleEx(expected.get(), reduced.get(), v->ThumbnailResampleFilter, nullptr, nullptr);
        EXPECT_LE(MaxDiff(b, reduced.get()), 1) << k;
      } else {
        EXPECT_EQ(MaxDiff(b, expected.get()), 0) << k;
      }
      v->ReleaseImageBitmap(k, b, false);
    }
    delete v;
  }
}

// A TIFF of grey pages of awkward sizes (a 100 dpi A4 page, pages far
// wider or taller than the box, one pixel short of it, the box's own size,
// smaller than it), either photometric, deflated with and without the
// predictor, and a colour page and a palette page among them; written by
// libtiff. Page k's grey is noise over a ramp, its own for each page.
struct TGreyPage {
  uint32_t W, H;
  uint16_t Photometric;  // 0 white is zero, 1 black is zero, 2 RGB, 3 palette
  bool Predictor;
};
const TGreyPage kGreyPages[] = {{827, 1169, 1, false}, {827, 1169, 0, true}, {301, 37, 1, true},
                                {3, 250, 0, false},    {250, 3, 1, false},   {99, 100, 1, false},
                                {100, 100, 0, false},  {60, 41, 1, true},    {101, 67, 2, false},
                                {90, 70, 3, false},    {1, 1, 1, false}};

void WriteGreyDocument(const std::string& Name, const std::vector<TGreyPage>& Pages) {
  TIFF* t = TIFFOpen(Name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  uint32_t seed = 7;
  int k = 0;
  for (const TGreyPage& p : Pages) {
    const int samples = p.Photometric == 2 ? 3 : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.W);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.H);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.Photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (p.Predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uint16_t> map(256 * 3);
    if (p.Photometric == 3) {
      for (int i = 0; i < 256; ++i) map[size_t(i)] = uint16_t(i * 257), map[256 + size_t(i)] = uint16_t((255 - i) * 257),
                                    map[512 + size_t(i)] = uint16_t((i * 7 % 256) * 257);
      TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    }
    std::vector<uint8_t> row(size_t(p.W) * samples);
    for (uint32_t y = 0; y < p.H; ++y) {
      for (size_t x = 0; x < row.size(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = uint8_t((x * 255 / row.size() + y * 3 + k * 29 + (seed >> 28)) % 256);
      }
      ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
    }
    TIFFWriteDirectory(t);
    ++k;
  }
  TIFFClose(t);
}

// Whether two stored pictures have the same size, format and pixel bytes.
::testing::AssertionResult SameStored(TIEBitmap* A, TIEBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat())
    return ::testing::AssertionFailure() << A->Width() << "x" << A->Height() << " format " << int(A->PixelFormat())
                                         << " against " << B->Width() << "x" << B->Height() << " format "
                                         << int(B->PixelFormat());
  const size_t bytes = (size_t(A->Width()) * size_t(A->BitCount()) + 7) / 8;
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->Scanline(y), B->Scanline(y), bytes) != 0) return ::testing::AssertionFailure() << "row " << y;
  return ::testing::AssertionSuccess();
}

// Grey pages are read as one byte a pixel where the view's reduction lets
// that give the same thumbnail: every page's stored picture, however the
// view stores and reduces, is the one the view stores from that page read
// as a 24-bit picture. So is a grey TIFF file's, loaded in the background.
TEST_F(MViewTest, MViewGreyPagesStoreWhatTheir24BitPagesStore) {
  Folder f;
  const std::string tiff = f / "grey.tif";
  WriteGreyDocument(tiff, std::vector<TGreyPage>(std::begin(kGreyPages), std::end(kGreyPages)));
  const int32_t n = int32_t(std::size(kGreyPages));
  std::vector<std::unique_ptr<TIEBitmap>> wide;
  for (int32_t k = 0; k < n; ++k) {
    wide.push_back(std::make_unique<TIEBitmap>());
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(wide.back().get());
    io.Params()->TIFFPageIndex = k;
    io.LoadFromFileTIFF(tiff);
    ASSERT_FALSE(io.Aborting) << k;
    ASSERT_EQ(wide.back()->PixelFormat(), ie24RGB) << k;
    io.SetAttachedIEBitmap(nullptr);
  }
  struct Setting {
    const char* Name;
    TIEStoreType Store;
    TResampleFilter Filter;
    bool StretchSmall;
  } settings[] = {{"fast linear thumbnails", ietThumb, rfFastLinear, true},
                  {"small ones kept", ietThumb, rfFastLinear, false},
                  {"bicubic thumbnails", ietThumb, rfBicubic, true},
                  {"whole pages", ietNormal, rfFastLinear, true}};
  for (const Setting& set : settings) {
    SCOPED_TRACE(set.Name);
    TPictorMView* pages = MakeView(700, 400);
    TPictorMView* given = MakeView(700, 400);
    for (TPictorMView* v : {pages, given}) {
      v->StoreType = set.Store;
      v->ThumbnailResampleFilter = set.Filter;
      v->StretchSmallImages = set.StretchSmall;
    }
    ASSERT_EQ(pages->AppendDocumentPages(tiff), n);
    for (int32_t k = 0; k < n; ++k) {
      given->InsertImage(k);
      given->SetImageFromBitmap(k, wide[size_t(k)].get());
      ASSERT_TRUE(pages->LoadImage(k)) << k;
      TIEBitmap* a = pages->GetImageBitmap(k);
      TIEBitmap* b = given->GetImageBitmap(k);
      EXPECT_TRUE(SameStored(a, b)) << "page " << k;
      pages->ReleaseImageBitmap(k, a, false);
      given->ReleaseImageBitmap(k, b, false);
    }
    delete pages;
    delete given;
  }
  // A single grey page, loaded by a worker.
  const std::string single = f / "single.tif";
  WriteGreyDocument(single, {{640, 481, 0, true}});
  TIEBitmap singleWide;
  {
    TPictorIO io(nullptr);
    io.SetAttachedIEBitmap(&singleWide);
    io.LoadFromFileTIFF(single);
    ASSERT_FALSE(io.Aborting);
    io.SetAttachedIEBitmap(nullptr);
  }
  TPictorMView* folder = MakeFolderView(540, 416, {single}, 2);
  TPictorMView* given = MakeView(540, 416);
  given->StoreType = ietThumb;
  given->InsertImage(0);
  given->SetImageFromBitmap(0, &singleWide);
  ASSERT_TRUE(folder->QueueImageLoad(0));
  ASSERT_TRUE(WaitForLoads(folder));
  ASSERT_TRUE(folder->HasStoredImage(0));
  TIEBitmap* a = folder->GetImageBitmap(0);
  TIEBitmap* b = given->GetImageBitmap(0);
  EXPECT_TRUE(SameStored(a, b));
  folder->ReleaseImageBitmap(0, a, false);
  given->ReleaseImageBitmap(0, b, false);
}

// Small thumbnail boxes take a JPEG's embedded EXIF thumbnail instead of
// decoding the photograph; large boxes, or the option off, decode it.
TEST_F(MViewTest, MViewSmallBoxesUseTheEmbeddedThumbnail) {
  VELMORA_REQUIRE_PROGRAMS("exiftool");
  Folder f;
  const std::string photo = f / "photo.jpg", thumb = f / "thumb.jpg";
  auto big = Solid(480, 320, 230, 40, 20);    // blue photograph
  auto small = Solid(160, 106, 20, 40, 230);  // red thumbnail
  Save(big.get(), photo);
  Save(small.get(), thumb);
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb + "' '" + photo + "'").c_str()),
            0);
  struct Case {
    int32_t Box;
    bool UseEmbedded;
    bool Red;
    int32_t Width;
  } cases[] = {
      {100, true, true, 100},   // the thumbnail, reduced into the box
      {100, false, false, 100}, // the photograph
      {240, true, false, 240},  // a box over 200: the photograph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("box " + std::to_string(c.Box) + (c.UseEmbedded ? ", embedded" : ", decoded"));
    TPictorMView* v = MakeView(700, 500);
    v->StoreType = ietThumb;
    v->ThreadPoolSize = 0;
    v->UseEmbeddedThumbnails = c.UseEmbedded;
    v->SetThumbWidth(c.Box);
    v->SetThumbHeight(c.Box);
    v->InsertImage(0);
    v->SetImageFileName(0, photo);
    ASSERT_TRUE(v->LoadImage(0));
    TIEBitmap* b = v->GetImageBitmap(0);
    EXPECT_EQ(b->Width(), c.Width);
    const TIEColorTripleRec p = b->GetPixel24(b->Width() / 2, b->Height() / 2);
    EXPECT_EQ(p.rgbtRed > p.rgbtBlue, c.Red) << int(p.rgbtRed) << " " << int(p.rgbtBlue);
    v->ReleaseImageBitmap(0, b, false);
    delete v;
  }
}

TEST_F(MViewTest, MViewBackgroundLoadsOfTheVisibleCells) {
  Folder f;
  std::vector<std::string> names;
  MakeFolder(f, 24, names);
  TPictorMView* v = MakeFolderView(540, 416, names, 5);  // 5 columns, 4 rows: 20 cells visible
  for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(v->IsImageVisible(i), i < 20) << i;
  v->ResetPeakRunningLoads();
  for (int32_t i = 0; i < 20; ++i) EXPECT_TRUE(v->QueueImageLoad(i)) << i;
  const std::vector<int32_t> pending = v->PendingLoads();
  EXPECT_TRUE(std::is_sorted(pending.begin(), pending.end()));
  // While loads run, an insert at the front and a delete in the middle shift
  // the indexes: every picture still lands in its own entry.
  v->InsertImage(0);
  EXPECT_TRUE(v->DeleteImage(6));
  ASSERT_TRUE(WaitForLoads(v));
  EXPECT_LE(v->PeakRunningLoads(), 5);
  EXPECT_GE(v->PeakRunningLoads(), 1);
  EXPECT_FALSE(v->HasStoredImage(0));
  for (int32_t i = 1; i < v->GetImageCount(); ++i) {
    const std::string& name = v->GetImageFileName(i);
    const int32_t file = std::stoi(fs::path(name).stem().string().substr(1));
    if (v->HasStoredImage(i)) {
      EXPECT_NEAR(Blue(v, i), MarkOf(file), 4) << i << " " << name;
      TIEBitmap* b = v->GetImageBitmap(i);
      EXPECT_EQ(b->Width(), 100);  // reduced into the 100 x 100 box
      EXPECT_EQ(b->Height(), 75);
      v->ReleaseImageBitmap(i, b, false);
      EXPECT_EQ(v->GetMIO()->GetParams(i)->FileName, name);
    }
  }
  // Everything loaded that was visible when it was queued and still is.
  int32_t loaded = 0;
  for (int32_t i = 0; i < v->GetImageCount(); ++i) loaded += v->HasStoredImage(i);
  EXPECT_GE(loaded, 18);
}

TEST_F(MViewTest, MViewScrollingAwayDropsWaitingLoads) {
  Folder f;
  std::vector<std::string> names;
  MakeFolder(f, 40, names);
  TPictorMView* v = MakeFolderView(540, 430, names, 1);
  for (int32_t i = 0; i < 20; ++i) v->QueueImageLoad(i);
  // Scrolled to the bottom rows: the waiting loads of the top rows go at
  // the next queueing, the new visible cells queue.
  v->SetViewY(v->ExtentHeight());
  for (int32_t i = 20; i < 40; ++i)
    if (v->IsImageVisible(i)) v->QueueImageLoad(i);
  for (int32_t i : v->PendingLoads()) EXPECT_TRUE(v->IsImageVisible(i)) << i;
  ASSERT_TRUE(WaitForLoads(v));
  int32_t topLoaded = 0;
  for (int32_t i = 0; i < 10; ++i) topLoaded += v->HasStoredImage(i);
  EXPECT_LE(topLoaded, 2);  // at most what had started before the scroll
  // Back at the top, a paint queues them again.
  v->SetViewY(0);
  v->Repaint();
  Pump();
  ASSERT_TRUE(WaitForLoads(v));
  for (int32_t i = 0; i < 10; ++i) EXPECT_TRUE(v->HasStoredImage(i)) << i;
}

}  // namespace mview_loading_test_cpp
