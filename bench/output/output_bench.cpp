// The output commands on large pictures, every side on one thread:
// - New Project's 2000 x 2000 left-right gradient (GradientRight) beside
//   Magick++ reading "gradient:" with the direction east. Ours stops one
//   step short of the second colour in the last column, ImageMagick reaches
//   it: the columns agree within one gradient step.
// - Print Layout's "Print" of a 6000 x 4000 photograph placed "Fit to page"
//   on the virtual printer's A4 page at 600 dpi into a PDF, beside cairo's
//   PDF surface painting the same pixels into the same rectangle (both
//   image streams deflated). Both PDFs, rendered by pdftoppm at 100 dpi,
//   agree within 35 dB PSNR.
// - File > "Print Layout..." until the page preview is painted, beside
//   Pillow making the white page with its frame, pasting a copy of the
//   picture at its own size and reducing the page to the view's size.
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <Magick++.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Gradient.h"
#include "app/MainUnit.h"
#include "app/PrintGfx32.h"
#include "app/Velmora.h"
#include "bench/common/Compare.h"
#include "platform/rtl/Math.h"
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
    SetStateFolder(std::filesystem::temp_directory_path().string());
    StartVelmoraUnits();
    Application->Initialize();
    CreateVelmoraForms();
    TBitmap32* b = MainForm->ImgView->Bitmap();
    b->SetSize(PW, PH);
    std::memcpy(b->Bits(), Photo().data(), Photo().size());
    b->Changed();
    return MainForm;
  }();
  return form;
}

// --- gradient -------------------------------------------------------------------

void GradientOurs(TBitmap& Out) {
  Out.SetPixelFormat(pf24bit);
  Out.SetSize(GW, GW);
  GradientRight(clBlack, clWhite, &Out);
}

void GradientMagick(Magick::Image& Out) {
  Out = Magick::Image();
  Out.size(Magick::Geometry(GW, GW));
  Out.defineValue("gradient", "direction", "East");
  Out.read("gradient:black-white");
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
  // One step of 2000 columns is 255 / 2000 of a level: values within 1.
  std::printf("  gradient: largest difference %d level(s) (1 allowed)\n", worst);
  return worst <= 1 ? std::string() : "the gradients differ by more than one step";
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
// 600 dpi, A4 portrait, "Fit to page".
TQVTPrint* PreparedPrint() {
  static TQVTPrint* d = [] {
    Window();
    ResetPrinterDevices();
    VirtualPrinter()->SetResolution(600);
    VirtualPrinter()->OutputFileName = OursPdf();
    MainForm->FlattenPicture();
    QVTPrint->FormActivate(QVTPrint);
    QVTPrint->Fit->SetChecked(true);
    QVTPrint->SetLayer();
    return QVTPrint;
  }();
  return d;
}

void PrintOurs() {
  TQVTPrint* d = PreparedPrint();
  d->Button1Click(d);
}

void PrintCairo() {
  TQVTPrint* d = PreparedPrint();
  const TFloatRectRec r = d->PictureLayer()->Location();
  const double pt = 72.0 / 600;
  cairo_surface_t* pdf = cairo_pdf_surface_create(CairoPdf().c_str(), Printer()->PageWidth() * pt,
                                                  Printer()->PageHeight() * pt);
  cairo_t* cr = cairo_create(pdf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_surface_t* img = cairo_image_surface_create_for_data(const_cast<uint8_t*>(Photo().data()), CAIRO_FORMAT_RGB24,
                                                             PW, PH, PW * 4);
  cairo_translate(cr, std::round(r.Left) * pt, std::round(r.Top) * pt);
  cairo_scale(cr, std::abs(std::round(r.Right - r.Left)) * pt / PW, std::abs(std::round(r.Bottom - r.Top)) * pt / PH);
  // The picture's edges stay sharp, as a picture drawn on the page has them.
  cairo_rectangle(cr, 0, 0, PW, PH);
  cairo_clip(cr);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

std::string PrintsAgree() {
  PrintOurs();
  PrintCairo();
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
  const TFloatRectRec r = PreparedPrint()->PictureLayer()->Location();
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
  std::printf("  print: the rendered pages differ by %.1f dB PSNR off the picture's edges (35 asked)\n", psnr);
  return psnr >= 35 ? std::string() : "the rendered pages differ";
}

// --- Print Layout until the preview is painted --------------------------------------

void LayoutOurs() {
  TMainForm* f = Window();
  ResetPrinterDevices();
  VirtualPrinter()->SetResolution(600);
  Application->ModalHandler = [](TModalRequest& r) {
    if (auto* d = dynamic_cast<TQVTPrint*>(r.Form)) {
      d->Orig->SetChecked(true);
      d->PrintView->Repaint();
    }
    return int32_t(mrCancel);
  };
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

}  // namespace output_bench

int main(int argc, char** argv) {
  using namespace output_bench;
  Magick::InitializeMagick(argv[0]);
  Magick::ResourceLimits::thread(1);
  char name[] = "bench_output";
  char* args[] = {name};
  SetCommandLine(1, args);
  Window();
  const TSize a4 = VirtualPrinter()->PaperSize(ppA4);
  const std::string setup = "from PIL import Image, ImageDraw\n"
                            "photo = Image.frombytes('RGB', (6000, 4000), photo_bgra, 'raw', 'BGRX')\n"
                            "page_w, page_h = " + std::to_string(a4.cx) + ", " + std::to_string(a4.cy) + "\n"
                            "view_w, view_h = " + std::to_string(Round(a4.cx * 0.1)) + ", " +
                            std::to_string(Round(a4.cy * 0.1)) + "\n";
  velbench::python::Start("photo_bgra", Photo().data(), Photo().size(), setup);

  const char* kGradient = "New Project 2000x2000 left-right gradient";
  const char* kPrint = "Print Layout: Print 24MP fitted, A4 600 dpi PDF";
  const char* kLayout = "Print Layout... on 24MP until the preview is painted";
  velbench::AddCheck(kGradient, GradientsAgree);
  velbench::AddCheck(kPrint, PrintsAgree);
  auto reg = [](const std::string& c, const char* side, void (*fn)()) {
    benchmark::RegisterBenchmark((c + "/" + side).c_str(), [fn](benchmark::State& s) {
      for (auto _ : s) fn();
    })->Unit(benchmark::kMillisecond)->Iterations(3);
  };
  reg(kGradient, "ours", [] {
    TBitmap b;
    GradientOurs(b);
  });
  reg(kGradient, "Magick++", [] {
    Magick::Image m;
    GradientMagick(m);
  });
  reg(kPrint, "ours", PrintOurs);
  reg(kPrint, "cairo", PrintCairo);
  reg(kLayout, "ours", LayoutOurs);
  reg(kLayout, "Pillow", LayoutPillow);
  const int rc = velbench::Run(argc, argv,
                               "one thread each side (ImageMagick limited to one thread, cairo and Pillow run on "
                               "the calling thread); warm memory; goal ratio <= 1.0");
  std::filesystem::remove(OursPdf());
  std::filesystem::remove(CairoPdf());
  return rc;
}
