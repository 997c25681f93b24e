// The output commands on large pictures, every side on one thread:
// - New Project's 2000 x 2000 left-right gradient (GradientRight) beside
//   cairo painting a linear gradient across the same width (the headline),
//   and Magick++ reading "gradient:" with the direction east. Ours stops one
//   step short of the second colour in the last column, ImageMagick reaches
//   it: the columns agree within one gradient step. Ours makes its bitmap
//   as the command does, without a fill (the gradient writes every pixel).
// - Print Layout's "Print" of a 6000 x 4000 photograph placed "Fit to page"
//   on the virtual printer's A4 page at 600 dpi into a PDF, beside cairo's
//   PDF surface painting the picture resampled to the rectangle's printer
//   pixels, as ours prints it (the headline), and beside cairo embedding the
//   whole picture (both image streams deflated). Both PDFs, rendered by pdftoppm at 100 dpi,
//   agree within 35 dB PSNR. Each timed print writes a file that is not
//   there (the one before is removed with the timing paused): the virtual
//   printer asks before it replaces a file, and a print that stops at that
//   question prints nothing. A print that wrote no file fails the bench.
// A message box any command shows while it is timed fails the bench too:
// the command stopped to ask or to report an error.
// - File > "Print Layout..." until the page preview is painted, beside
//   Pillow making the white page with its frame, pasting a copy of the
//   picture at its own size and reducing the page to the view's size.
// - Edit > "Copy" of the 6000 x 4000 document until Qt's clipboard holds
//   the picture, beside Qt alone: a QImage over the document's pixels taken
//   into Qt's own copy (a clipboard keeps its picture while the document
//   changes) and handed to QClipboard::setImage. Timed twice: until the
//   clipboard offers the picture, and until a reader of Qt's clipboard has
//   it (QClipboard::image()).
// - Edit > "Paste As New" of a 6000 x 4000 picture another program put on
//   Qt's clipboard until it is the document's background, beside Qt alone:
//   QClipboard::image() converted to ARGB32 and copied out. Both sides
//   start with QClipboard::setImage, as the other program's copy reaches us
//   through Qt's change signal.
// Beside each case, the floor: a copy of the bytes its picture(s) hold
// into a warm buffer (the gradient's 24-bit picture once, Copy's picture
// once, Paste As New's twice: the background and the unframed picture).
// The program runs on Qt's offscreen platform, its backend started as the
// program's main starts it.
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <Magick++.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Effects.h"
#include "app/Gradient.h"
#include "app/MainUnit.h"
#include "app/PrintGfx32.h"
#include "app/Velmora.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "bench/common/Magick.h"
#include "platform/rtl/Math.h"
#include "platform/qt/QtBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Printers.h"

namespace output_bench {

constexpr int PW = 6000, PH = 4000, GW = 2000;

std::string TempName(const std::string& Name) {
  return (std::filesystem::temp_directory_path() / ("velmora-output-" + std::to_string(::getpid()) + "-" + Name))
      .string();
}

// The photograph: a corpus photograph enlarged to 6000 x 4000, opaque, as
// blue, green, red, alpha bytes.
const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> bgra = [] {
    Magick::Image img(std::string(VELMORA_SOURCE_DIR) + "/tests/corpora/jpeg/pillow/flower2.jpg");
    img.resize(Magick::Geometry("6000x4000!"));
    std::vector<uint8_t> out(size_t(PW) * PH * 4);
    img.write(0, 0, PW, PH, "BGRA", Magick::CharPixel, out.data());
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
  }();
  return bgra;
}

TMainForm* Window() {
  static TMainForm* form = [] {
    // A box the program shows is printed and answered, never waited on,
    // and noted: one shown while the program starts (a fixture missing
    // from the program folder) or while a side runs fails it. Print
    // Layout, shown modally, is painted with its picture at its own size
    // and closed.
    Application->ModalHandler = [](TModalRequest& r) {
      if (auto* d = dynamic_cast<TQVTPrint*>(r.Form)) {
        d->Orig->SetChecked(true);
        d->PrintView->Repaint();
        return int32_t(mrCancel);
      }
      std::fprintf(stderr, "bench_output: %s\n", r.Form ? r.Form->Name().c_str() : r.Text.c_str());
      return r.Kind == mkMessageBox ? velbench::NoteBox(r, IDOK) : int32_t(mrCancel);
    };
    // The program folder of the build, with its frame material (the
    // patterns the frame dialogs list when they are made).
    SetStateFolder(VELMORA_PROGRAM_DIR);
    StartVelmoraUnits();
    Application->Initialize();
    CreateVelmoraForms();
    const std::string startFailure = velbench::BoxesFailure();
    if (!startFailure.empty()) {
      std::fprintf(stderr, "bench_output: starting the program over %s: %s\n", VELMORA_PROGRAM_DIR,
                   startFailure.c_str());
      // At once: the program's threads are running, and the destructors
      // std::exit would run meet them still joinable.
      std::fflush(nullptr);
      std::_Exit(1);
    }
    TBitmap32* b = MainForm->ImgView->Bitmap();
    b->SetSize(PW, PH);
    std::memcpy(b->Bits(), Photo().data(), Photo().size());
    b->Changed();
    MainForm->UnframedPicture->Assign(b);
    return MainForm;
  }();
  return form;
}

// --- gradient -------------------------------------------------------------------

void GradientOurs(TBitmap& Out) {
  Make24ForOverwrite(&Out, GW, GW);
  GradientRight(clBlack, clWhite, &Out);
}

void GradientMagick(Magick::Image& Out) {
  Out = Magick::Image();
  Out.size(Magick::Geometry(GW, GW));
  Out.defineValue("gradient", "direction", "East");
  Out.read("gradient:black-white");
}

// cairo's linear gradient, black at the left edge to white at the right,
// painted into a 2000 x 2000 image of 32-bit pixels.
void GradientCairo(cairo_surface_t* Out) {
  cairo_t* cr = cairo_create(Out);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, GW, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgb(g, 1, 1, 1, 1);
  cairo_set_source(cr, g);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  cairo_surface_flush(Out);
}

cairo_surface_t* GradientSurface() {
  static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, GW, GW);
  return s;
}

std::string GradientsAgree() {
  TBitmap ours;
  GradientOurs(ours);
  Magick::Image theirs;
  GradientMagick(theirs);
  std::vector<uint8_t> row(size_t(GW) * 3);
  theirs.write(0, GW / 2, GW, 1, "RGB", Magick::CharPixel, row.data());
  const auto* mine = static_cast<const uint8_t*>(ours.ScanLine(GW / 2));
  int worst = 0;
  for (int x = 0; x < GW; ++x) worst = std::max(worst, std::abs(int(mine[3 * x]) - int(row[3 * x])));
  GradientCairo(GradientSurface());
  const auto* c = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(GradientSurface()) +
                                                    size_t(cairo_image_surface_get_stride(GradientSurface())) * (GW / 2));
  int worstCairo = 0;
  for (int x = 0; x < GW; ++x) worstCairo = std::max(worstCairo, std::abs(int(mine[3 * x]) - int(c[x] & 0xFF)));
  // One step of 2000 columns is 255 / 2000 of a level: values within 1.
  std::printf("  gradient: largest difference %d level(s) from cairo, %d from Magick++ (1 allowed)\n", worstCairo,
              worst);
  return worst <= 1 && worstCairo <= 1 ? std::string() : "the gradients differ by more than one step";
}

// --- print ------------------------------------------------------------------------

const std::string& OursPdf() {
  static const std::string p = TempName("ours.pdf");
  return p;
}
const std::string& CairoPdf() {
  static const std::string p = TempName("cairo.pdf");
  return p;
}

// The print dialog prepared as a user leaves it: the virtual printer at
// 600 dpi, A4 portrait, "Fit to page". Prepared again before each print
// case, untimed: the Print Layout case opens and closes the same dialog,
// and closing lets its picture layer go (and that case chooses "Actual
// size"), so a dialog prepared once would be gone after it.
TQVTPrint* PreparePrint() {
  Window();
  ResetPrinterDevices();
  VirtualPrinter()->SetResolution(600);
  MainForm->SetPrintFile(OursPdf());
  MainForm->FlattenPicture();
  QVTPrint->FormActivate(QVTPrint);
  QVTPrint->Fit->SetChecked(true);
  QVTPrint->SetLayer();
  if (!QVTPrint->PictureLayer()) {
    std::fprintf(stderr, "bench_output: the print dialog placed no picture\n");
    std::exit(1);
  }
  return QVTPrint;
}

void PrintOurs() { QVTPrint->Button1Click(QVTPrint); }

// cairo's PDF surface painting the picture into the layer's rectangle.
// With DevicePixels (the headline, as an expert prints a photograph) the
// picture is first resampled to the rectangle's printer pixels (cairo's GOOD
// filter, a box-like reduction), so the PDF holds what ours holds; without
// it (printed beside) cairo embeds the whole 6000 x 4000 picture. cairo
// deflates its image streams at zlib's default level and has no setting
// for it: ours uses a faster level, so the headline still compresses harder.
void PrintCairoWith(bool DevicePixels) {
  const TFloatRectRec r = QVTPrint->PictureLayer()->Location();
  const double pt = 72.0 / 600;
  const double dw = std::abs(std::round(r.Right - r.Left)), dh = std::abs(std::round(r.Bottom - r.Top));
  cairo_surface_t* pdf = cairo_pdf_surface_create(CairoPdf().c_str(), Printer()->PageWidth() * pt,
                                                  Printer()->PageHeight() * pt);
  cairo_t* cr = cairo_create(pdf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_surface_t* img = cairo_image_surface_create_for_data(const_cast<uint8_t*>(Photo().data()), CAIRO_FORMAT_RGB24,
                                                             PW, PH, PW * 4);
  int w = PW, h = PH;
  if (DevicePixels) {
    w = int(dw), h = int(dh);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* sc = cairo_create(small);
    cairo_scale(sc, double(w) / PW, double(h) / PH);
    cairo_set_source_surface(sc, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(sc), CAIRO_EXTEND_PAD);
    cairo_set_operator(sc, CAIRO_OPERATOR_SOURCE);
    cairo_paint(sc);
    cairo_destroy(sc);
    cairo_surface_destroy(img);
    img = small;
  }
  cairo_translate(cr, std::round(r.Left) * pt, std::round(r.Top) * pt);
  cairo_scale(cr, dw * pt / w, dh * pt / h);
  // The picture's edges stay sharp, as a picture drawn on the page has them.
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

void PrintCairo() { PrintCairoWith(true); }
void PrintCairoWholePicture() { PrintCairoWith(false); }

// Our print against one of cairo's.
std::string PrintAgrees(void (*PrintPeer)(), const char* Peer) {
  PreparePrint();
  PrintOurs();
  PrintPeer();
  const std::string a = TempName("ours"), b = TempName("cairo");
  if (std::system(("pdftoppm -r 100 -singlefile " + OursPdf() + " " + a + " && pdftoppm -r 100 -singlefile " +
                   CairoPdf() + " " + b)
                      .c_str()) != 0)
    return "pdftoppm could not render the PDFs";
  Magick::Image x(a + ".ppm"), y(b + ".ppm");
  std::filesystem::remove(a + ".ppm");
  std::filesystem::remove(b + ".ppm");
  if (x.columns() != y.columns() || x.rows() != y.rows()) return "the rendered pages differ in size";
  const int w = int(x.columns()), h = int(x.rows());
  std::vector<uint8_t> px(size_t(w) * h * 3), py(px.size());
  x.write(0, 0, w, h, "RGB", Magick::CharPixel, px.data());
  y.write(0, 0, w, h, "RGB", Magick::CharPixel, py.data());
  // The picture's rectangle at 100 dpi: the rows and columns its edges cut
  // are left out (each renderer covers a cut pixel its own way).
  const TFloatRectRec r = QVTPrint->PictureLayer()->Location();
  const double k = 100.0 / 600;
  auto nearEdge = [](double v, double e) { return std::abs(v + 0.5 - e) < 1.5; };
  double sum = 0;
  size_t n = 0;
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) {
      if (nearEdge(xx, r.Left * k) || nearEdge(xx, r.Right * k) || nearEdge(yy, r.Top * k) ||
          nearEdge(yy, r.Bottom * k))
        continue;
      for (int c = 0; c < 3; ++c) {
        const double d = double(px[(size_t(yy) * w + xx) * 3 + c]) - py[(size_t(yy) * w + xx) * 3 + c];
        sum += d * d;
      }
      n += 3;
    }
  const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
  std::printf("  print: the rendered pages of ours and %s differ by %.1f dB PSNR off the picture's edges (35 asked)\n",
              Peer, psnr);
  return psnr >= 35 ? std::string() : std::string("the rendered pages of ours and ") + Peer + " differ";
}

std::string PrintsAgree() {
  std::string why = PrintAgrees(PrintCairo, "cairo_device_pixels");
  if (why.empty()) why = PrintAgrees(PrintCairoWholePicture, "cairo_whole_picture");
  return why;
}

// --- Print Layout until the preview is painted --------------------------------------

// The window's modal handler paints the dialog and closes it.
void LayoutOurs() {
  TMainForm* f = Window();
  ResetPrinterDevices();
  VirtualPrinter()->SetResolution(600);
  f->PrintLayoutClick(f);
}

PyObject* PillowLayoutCode() {
  static PyObject* code = velbench::python::Compile(
      "page = Image.new('RGB', (page_w, page_h), 'white')\n"
      "d = ImageDraw.Draw(page)\n"
      "d.rectangle((100, 100, page_w - 101, page_h - 101), fill='black')\n"
      "d.rectangle((120, 120, page_w - 121, page_h - 121), fill='white')\n"
      "page.paste(photo.copy(), ((page_w - 6000) // 2, (page_h - 4000) // 2))\n"
      "view = page.resize((view_w, view_h), Image.BILINEAR)\n");
  return code;
}

void LayoutPillow() { velbench::python::Eval(PillowLayoutCode()); }

// --- the clipboard ---------------------------------------------------------------------

QClipboard* SystemClipboard() { return QGuiApplication::clipboard(); }

// Edit > "Copy" of the unframed 24-megapixel photo and the hand-over to Qt
// (the backend's turn after a command).
void CopyOurs() {
  TMainForm* f = Window();
  f->N20Click(f);
  velmora_qt::Pump();
  const QMimeData* m = SystemClipboard()->mimeData();
  if (!m || !m->hasImage()) std::abort();
}

void CopyQt() {
  const QImage over(Photo().data(), PW, PH, PW * 4, QImage::Format_RGB32);
  SystemClipboard()->setImage(over.copy());
  const QMimeData* m = SystemClipboard()->mimeData();
  if (!m || !m->hasImage()) std::abort();
}

// The two above, then a reader of Qt's clipboard takes the picture.
void CopyReadOurs() {
  CopyOurs();
  if (SystemClipboard()->image().width() != PW) std::abort();
}

void CopyReadQt() {
  CopyQt();
  if (SystemClipboard()->image().width() != PW) std::abort();
}

// The picture another program copied: the photo with its colours turned,
// so that pasting the document's own pixels could not pass the check.
const QImage& Foreign() {
  static const QImage img = [] {
    QImage i(PW, PH, QImage::Format_RGB32);
    const uint8_t* src = Photo().data();
    for (int y = 0; y < PH; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(i.scanLine(y));
      for (int x = 0; x < PW; ++x, src += 4) row[x] = 0xFF000000u | uint32_t(src[0]) << 16 | src[1] << 8 | src[2];
    }
    return i;
  }();
  return img;
}

void PasteOurs() {
  TMainForm* f = Window();
  // The document was just saved: no prompt.
  f->ModifiedFlag = 0;
  SystemClipboard()->setImage(Foreign());
  f->N47Click(f);
  if (f->ImgView->Bitmap()->Width() != PW) std::abort();
}

std::vector<uint32_t>& QtPasted() {
  static std::vector<uint32_t> out;
  return out;
}

void PasteQt() {
  SystemClipboard()->setImage(Foreign());
  const QImage img = SystemClipboard()->image().convertToFormat(QImage::Format_ARGB32);
  std::vector<uint32_t>& out = QtPasted();
  out.resize(size_t(img.width()) * img.height());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(out.data() + size_t(y) * img.width(), img.constScanLine(y), size_t(img.width()) * 4);
}

std::string CopiesAgree() {
  CopyQt();
  const QImage theirs = SystemClipboard()->image().convertToFormat(QImage::Format_RGB32);
  CopyOurs();
  const QImage ours = SystemClipboard()->image().convertToFormat(QImage::Format_RGB32);
  if (ours.size() != QSize(PW, PH) || theirs.size() != QSize(PW, PH)) return "a clipboard picture has the wrong size";
  for (int y = 0; y < PH; ++y)
    if (std::memcmp(ours.constScanLine(y), theirs.constScanLine(y), size_t(PW) * 4) != 0)
      return "the pictures on Qt's clipboard differ in row " + std::to_string(y);
  std::printf("  copy: Qt's clipboard gives the same %d x %d pixels both ways\n", PW, PH);
  return std::string();
}

std::string PastesAgree() {
  PasteQt();
  PasteOurs();
  TBitmap32* b = Window()->ImgView->Bitmap();
  if (b->Width() != PW || b->Height() != PH || QtPasted().size() != size_t(PW) * PH)
    return "a pasted picture has the wrong size";
  if (std::memcmp(b->Bits(), QtPasted().data(), QtPasted().size() * 4) != 0) return "the pasted pixels differ";
  std::printf("  paste: the background holds the same %d x %d pixels as Qt's copy\n", PW, PH);
  // The photo back as the document for the other cases.
  std::memcpy(b->Bits(), Photo().data(), Photo().size());
  b->Changed();
  Window()->UnframedPicture->Assign(b);
  return std::string();
}

}  // namespace output_bench

int main(int argc, char** argv) {
  using namespace output_bench;
  const std::string magick = velbench::StartMagick(argv[0]);
  char name[] = "bench_output";
  char* args[] = {name, nullptr};
  // The program on Qt's offscreen platform, its backend started first, as
  // the program's main does.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  if (!velmora_qt::StartOrExplain(qtArgc, args)) return 1;
  SetCommandLine(1, args);
  Window();
  const TSize a4 = VirtualPrinter()->PaperSize(ppA4);
  const std::string setup = "from PIL import Image, ImageDraw\n"
                            "photo = Image.frombytes('RGB', (6000, 4000), photo_bgra, 'raw', 'BGRX')\n"
                            "page_w, page_h = " + std::to_string(a4.cx) + ", " + std::to_string(a4.cy) + "\n"
                            "view_w, view_h = " + std::to_string(Round(a4.cx * 0.1)) + ", " +
                            std::to_string(Round(a4.cy * 0.1)) + "\n";
  velbench::python::Start("photo_bgra", Photo().data(), Photo().size(), setup);
  velbench::WatchApplication();

  const char* kGradient = "New Project 2000x2000 left-right gradient";
  const char* kPrint = "Print Layout: Print 24MP fitted, A4 600 dpi PDF";
  const char* kLayout = "Print Layout... on 24MP until the preview is painted";
  const char* kCopy = "Copy 24MP until Qt's clipboard offers it";
  const char* kCopyRead = "Copy 24MP until a reader of Qt's clipboard has it";
  const char* kPaste = "Paste As New 24MP from Qt's clipboard";
  velbench::AddCheck(kGradient, GradientsAgree);
  velbench::AddCheck(kPrint, PrintsAgree);
  velbench::AddCheck(kCopy, CopiesAgree);
  velbench::AddCheck(kPaste, PastesAgree);
  // The clipboard cases take a few milliseconds each: more iterations, so
  // that one descheduling does not decide a repetition.
  // A case's prepare runs before its timing, once a repetition: the
  // repetitions of all cases interleave, and a case must not rely on what
  // the one before it left.
  auto reg = [](const std::string& c, const char* side, void (*fn)(), int iterations = 3,
                void (*prepare)() = nullptr) {
    velbench::Side(c + "/" + side, [fn, prepare](benchmark::State& s) {
      if (prepare) prepare();
      for (auto _ : s) fn();
    })->Unit(benchmark::kMillisecond)->Iterations(iterations);
  };
  reg(kGradient, "ours", [] {
    TBitmap b;
    GradientOurs(b);
  });
  // cairo paints the same gradient: the headline; Magick++ beside it.
  reg(kGradient, "cairo", [] { GradientCairo(GradientSurface()); });
  reg(kGradient, "Magick++", [] {
    Magick::Image m;
    GradientMagick(m);
  });
  const auto printSide = [kPrint](const char* side, void (*print)(), const std::string& file) {
    velbench::Side(std::string(kPrint) + "/" + side, [print, file](benchmark::State& s) {
      PreparePrint();
      velbench::TimedWrites(s, print, file);
    })->Unit(benchmark::kMillisecond)->Iterations(3);
  };
  printSide("ours", PrintOurs, OursPdf());
  // The headline: cairo given the printer's pixels; beside it the whole picture.
  printSide("cairo_device_pixels", PrintCairo, CairoPdf());
  printSide("cairo_whole_picture", PrintCairoWholePicture, CairoPdf());
  reg(kLayout, "ours", LayoutOurs);
  reg(kLayout, "Pillow", LayoutPillow);
  reg(kCopy, "ours", CopyOurs, 30);
  reg(kCopy, "Qt", CopyQt, 30);
  reg(kCopyRead, "ours", CopyReadOurs, 30);
  reg(kCopyRead, "Qt", CopyReadQt, 30);
  reg(kPaste, "ours", PasteOurs);
  reg(kPaste, "Qt", PasteQt);
  // The floors: the same bytes copied into a warm buffer.
  static std::vector<uint8_t> floorCopy(Photo().size()), floorSecond(Photo().size());
  reg(kGradient, "memcpy", [] { std::memcpy(floorCopy.data(), Photo().data(), size_t(GW) * GW * 3); });
  reg(kCopy, "memcpy", [] { std::memcpy(floorCopy.data(), Photo().data(), Photo().size()); }, 30);
  reg(kPaste, "memcpy", [] {
    std::memcpy(floorCopy.data(), Photo().data(), Photo().size());
    std::memcpy(floorSecond.data(), Photo().data(), Photo().size());
  });
  const int rc = velbench::Run(argc, argv,
                               "one thread each side (" + magick + ", cairo and Pillow run on "
                               "the calling thread); warm memory; goal ratio <= 1.0");
  std::filesystem::remove(OursPdf());
  std::filesystem::remove(CairoPdf());
  DestroyApplication();
  velmora_qt::StopBackend();
  return rc;
}
