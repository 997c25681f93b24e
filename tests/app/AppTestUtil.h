#pragma once
// The application with all its forms, headless, with its state files in a
// fresh temporary folder per test, and pictures made by ImageMagick.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/About.h"
#include "app/CompMode.h"
#include "app/FullPrev.h"
#include "app/Gifus.h"
#include "app/MainUnit.h"
#include "app/Velmora.h"
#include "platform/winapi/WinBase.h"
#include "tests/support/HeadlessHarness.h"
#include "tests/support/Process.h"
#include "tests/support/TestImage.h"

namespace apptest {

using namespace vtest;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The 32-bit picture as RGBA bytes.
inline RgbaImage ToRgba(TBitmap32* b) {
  RgbaImage out(b->Width(), b->Height());
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      TColor32 c = *b->PixelPtr(x, y);
      uint8_t* p = out.Pixel(x, y);
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = uint8_t(c >> 24);
    }
  return out;
}

// Peak signal-to-noise ratio of the colour channels in dB; a and b have the
// same size. Equal images give infinity.
inline double Psnr(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.Pixels[i]) - double(b.Pixels[i]);
    sum += d * d;
  }
  const double mse = sum / (double(a.Pixels.size()) * 3 / 4);
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// A bottom-up 24-bit BMP file of W x H pixels; Pixel(x, y) gives 0xRRGGBB.
template <class F>
void WriteBmp24(const std::string& path, int W, int H, F&& Pixel) {
  const int stride = (W * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + uint32_t(stride * H);
  std::string d(size, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) d[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  d[0] = 'B', d[1] = 'M';
  put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(W), 4), put(22, uint32_t(H), 4);
  put(26, 1, 2), put(28, 24, 2), put(34, uint32_t(stride * H), 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) put(54 + size_t((H - 1 - y) * stride + x * 3), Pixel(x, y), 3);
  WriteAll(path, d);
}

// The 38 pattern pictures the Simple Borders and Masks dialogs list at
// start-up, small: pattern n is (n % 3 + 2) x (n % 4 + 2) pixels whose
// colour carries n, x and y.
inline void WritePatterns(const std::filesystem::path& Folder) {
  std::filesystem::create_directories(Folder / "Patterns");
  for (int n = 1; n <= 38; ++n)
    WriteBmp24((Folder / "Patterns" / ("pat" + std::to_string(n) + ".bmp")).string(), n % 3 + 2, n % 4 + 2,
               [n](int x, int y) { return uint32_t(n * 6) << 16 | uint32_t(x * 40 + 20) << 8 | uint32_t(y * 40 + 20); });
}

class AppTest : public headless::HeadlessTest {
 protected:
  void SetUp() override {
    headless::HeadlessTest::SetUp();
    Dir = std::filesystem::temp_directory_path() /
          ("velmora-app-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    SetStateFolder(Dir.string());
    WritePatterns(Dir);
    Start();
  }
  void TearDown() override {
    headless::HeadlessTest::TearDown();
    SetStateFolder("");
    std::filesystem::remove_all(Dir);
  }
  void Start() {
    CreateVelmoraForms();
    F = MainForm;
    F->Show();
    Pump();
  }
  // A fresh application over the same state folder, as a second run.
  void Restart() {
    DestroyApplication();
    CreateApplication();
    Application->ModalHandler = [this](TModalRequest& r) { return Answer(r); };
    Start();
  }
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string PathOf(const std::string& name) const { return (Dir / name).string(); }

  // A picture file made by ImageMagick from its own pattern (the same one
  // every time: the seed comes before the pattern); empty when
  // ImageMagick is missing.
  std::string MakePicture(const std::string& name, const std::string& options = "") {
    const std::string path = PathOf(name);
    auto r = RunCommand("convert -seed 3 -size 40x30 plasma:fractal " + options + " " + ShellQuote(path));
    if (r.ExitCode != 0 || !std::filesystem::exists(path)) return std::string();
    return path;
  }

  // The next common dialog takes Name (and the filter Index when not 0).
  void AnswerFile(const std::string& Name, int32_t Index = 0) {
    QueueAnswer([Name, Index](TModalRequest& r) {
      auto* d = dynamic_cast<TOpenDialog*>(r.Dialog);
      if (!d) return 0;
      if (Index) d->FilterIndex = Index;
      d->ChooseFiles({Name});
      return 1;
    });
  }
  // Opens a file through File > Open.
  void OpenByDialog(const std::string& Name) {
    AnswerFile(Name);
    F->mnFileOpenClick(F);
  }

  std::filesystem::path Dir;
  TMainForm* F = nullptr;
};

// The application over an empty clipboard, emptied again at the end.
class ClipboardAppTest : public AppTest {
 protected:
  void SetUp() override {
    ResetClipboard();
    AppTest::SetUp();
  }
  void TearDown() override {
    AppTest::TearDown();
    ResetClipboard();
  }
};

}  // namespace apptest
