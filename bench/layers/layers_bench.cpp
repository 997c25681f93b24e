// The layer routines and the Add Text rendering beside peers doing the same
// work on the same bytes (blue, green, red, alpha in memory), every side on
// one thread:
// - MakeColorTransparent on a 6000 x 4000 layer against OpenCV's compare on
//   the 32-bit view and the alpha channel set from it: exact; a copy of the
//   layer's bytes beside them as the floor.
// - The layer turns and flips (N901Click, N902Click, N24Click, N53Click) of
//   a 4000 x 3000 layer against Pillow's transpose: exact. Ours records the
//   undo step as the command does.
// - Flatten (mnFlattenClick) of the 24-megapixel background under a text
//   layer and a 2000 x 1500 half-transparent layer against pixman's OVER on
//   premultiplied copies: within 1 level.
// - RenderIt of the default "Text" and of a 30-line page in three
//   alignments at height -40, coloured (mode 7) and as a mask (mode 555),
//   against Pillow with the font file fontconfig gives for the face, at the
//   same pixel size, without antialiasing on both sides. Ours draws from its
//   glyph cache. Pillow keeps none of its own, so its headline side keeps
//   what a program drawing much text with Pillow keeps: the ImageFont, and
//   each glyph's rendered mask and advance in a dictionary filled on first
//   use; it measures and draws each line glyph by glyph from there.
//   ImageDraw.text, which lays out and rasterises every glyph on every draw,
//   is printed beside it. All draw through FreeType but hint and place their
//   baselines their own way: each line's inked box must agree within 2
//   pixels and its inked pixel count within 5 %.
// - What the user feels: Add Text's Preview over the 24-megapixel document
//   fitted to the canvas, until the canvas shows the new text layer, against
//   Pillow drawing the text twice from its glyph cache (above), making the
//   alpha from the mask and compositing it onto a canvas-sized reduction of
//   the photograph (nearest neighbour, as the canvas shows it without
//   interpolation).
// Python first, as its headers ask.
#include "bench/common/EmbeddedPython.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/TextUnit.h"
#include "app/Velmora.h"
#include "bench/common/AppBench.h"
#include "bench/common/Compare.h"
#include "bench/common/FlowerPhoto.h"
#include "bench/common/Premultiply.h"
#include "gfx32/Gfx32.h"
#include "gfx32/Gfx32_Filters.h"
#include "platform/rtl/SysUtils.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace layers_bench {

constexpr int W = 6000, H = 4000;
constexpr size_t Bytes = size_t(W) * H * 4;

const std::vector<uint8_t>& Photo() { return velbench::FlowerPhoto6000x4000(); }

void FillFromPhoto(TBitmap32* B, int w, int h) {
  B->SetSize(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(B->ScanLine(y), &Photo()[size_t(y) * W * 4], size_t(w) * 4);
}

using velbench::Note;

using velbench::Register;

std::string CountDiffs(const uint8_t* a, const uint8_t* b, size_t n, int tolerance, bool colourOnly) {
  size_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    if (colourOnly && i % 4 == 3) continue;
    bad += std::abs(int(a[i]) - int(b[i])) > tolerance;
  }
  return bad ? std::to_string(bad) + " bytes differ by more than " + std::to_string(tolerance) : "";
}

TLayerCollection* Layers() { return MainForm->ImgView->Layers(); }

void ClearLayers() {
  MainForm->SelectLayer(nullptr);
  Layers()->Clear();
}

// ---------------------------------------------------------------------------
// Pillow

using velbench::python::Compile;
using velbench::python::Eval;

PyObject* Globals = nullptr;

void SetBytes(const char* Name, const void* Data, size_t Size) {
  PyObject* bytes = PyBytes_FromStringAndSize(static_cast<const char*>(Data), Py_ssize_t(Size));
  PyDict_SetItemString(Globals, Name, bytes);
  Py_DECREF(bytes);
}

// Pillow's "out" as BGRA bytes and its size.
std::vector<uint8_t> PillowOut(int& w, int& h) {
  Eval(Compile("out_bytes = out.convert('RGBA').tobytes('raw', 'BGRA')\nout_size = out.size\n"));
  PyObject* b = PyDict_GetItemString(Globals, "out_bytes");
  PyObject* s = PyDict_GetItemString(Globals, "out_size");
  w = int(PyLong_AsLong(PyTuple_GetItem(s, 0)));
  h = int(PyLong_AsLong(PyTuple_GetItem(s, 1)));
  const auto* d = reinterpret_cast<const uint8_t*>(PyBytes_AsString(b));
  return std::vector<uint8_t>(d, d + PyBytes_Size(b));
}

// ---------------------------------------------------------------------------
// MakeColorTransparent

void ColorTransparent() {
  const std::string c = "MakeColorTransparent 6000x4000";
  static TBitmapLayer* layer = nullptr;
  static TColor32 colour = 0;
  auto setUp = [] {
    ClearLayers();
    layer = Layers()->Add<TBitmapLayer>();
    FillFromPhoto(layer->Bitmap(), W, H);
    colour = layer->Bitmap()->GetPixel(W / 2, H / 2);
    MainForm->SelectLayer(layer);
  };
  auto peer = [](cv::Mat& four) {
    cv::Mat view(H, W, CV_32SC1, four.data), mask;
    cv::compare(view, cv::Scalar(double(int32_t(colour))), mask, cv::CMP_NE);
    cv::insertChannel(mask, four, 3);
  };
  velbench::AddCheck(c, [=] {
    setUp();
    cv::Mat four(H, W, CV_8UC4);
    std::memcpy(four.data, Photo().data(), Bytes);
    MainForm->MakeColorTransparent(colour);
    peer(four);
    size_t clear = 0;
    for (size_t i = 0; i < size_t(W) * H; ++i) clear += (layer->Bitmap()->Bits()[i] >> 24) == 0;
    Note(std::to_string(clear) + " pixels of the colour turned transparent");
    return CountDiffs(reinterpret_cast<const uint8_t*>(layer->Bitmap()->Bits()), four.data, Bytes, 0, false);
  });
  Register(c + "/ours", [=](benchmark::State& st) {
    setUp();
    for (auto _ : st) MainForm->MakeColorTransparent(colour);
    ClearLayers();
  });
  Register(c + "/OpenCV", [=](benchmark::State& st) {
    cv::Mat four(H, W, CV_8UC4);
    std::memcpy(four.data, Photo().data(), Bytes);
    for (auto _ : st) peer(four);
  });
  // The floor beside them: the layer's bytes copied into a warm buffer (ours
  // reads and writes each pixel once).
  Register(c + "/memcpy", [=](benchmark::State& st) {
    std::vector<uint8_t> copied(Bytes);
    for (auto _ : st) std::memcpy(copied.data(), Photo().data(), Bytes);
  });
}

// ---------------------------------------------------------------------------
// Turns and flips of a layer

void Turns() {
  constexpr int LW = 4000, LH = 3000;
  static bool started = false;
  if (!started) {
    started = true;
    TBitmap32 l;
    FillFromPhoto(&l, LW, LH);
    SetBytes("layer_bgra", l.Bits(), size_t(LW) * LH * 4);
    Eval(Compile("layer4k = Image.frombytes('RGBA', (4000, 3000), layer_bgra, 'raw', 'BGRA')\n"));
  }
  struct Case {
    const char* Name;
    void (TMainForm::*Handler)(TObject*);
    const char* Pillow;
  };
  const Case cases[] = {{"Layer turn CW 4000x3000 (N901Click)", &TMainForm::N901Click, "Image.Transpose.ROTATE_270"},
                        {"Layer turn CCW 4000x3000 (N902Click)", &TMainForm::N902Click, "Image.Transpose.ROTATE_90"},
                        {"Layer flip vertical 4000x3000 (N24Click)", &TMainForm::N24Click,
                         "Image.Transpose.FLIP_TOP_BOTTOM"},
                        {"Layer flip mirror 4000x3000 (N53Click)", &TMainForm::N53Click,
                         "Image.Transpose.FLIP_LEFT_RIGHT"}};
  for (const Case& k : cases) {
    const auto handler = k.Handler;
    const std::string pillow = std::string("out = layer4k.transpose(") + k.Pillow + ")\n";
    auto setUp = [] {
      ClearLayers();
      auto* l = Layers()->Add<TBitmapLayer>();
      FillFromPhoto(l->Bitmap(), LW, LH);
      l->SetLocation({10, 10, 10 + float(LW), 10 + float(LH)});
      MainForm->SelectLayer(l);
      return l;
    };
    velbench::AddCheck(k.Name, [=] {
      TBitmapLayer* l = setUp();
      (MainForm->*handler)(MainForm);
      Eval(Compile(pillow));
      int w = 0, h = 0;
      const std::vector<uint8_t> p = PillowOut(w, h);
      if (w != l->Bitmap()->Width() || h != l->Bitmap()->Height()) return std::string("sizes differ");
      const std::string d = CountDiffs(reinterpret_cast<const uint8_t*>(l->Bitmap()->Bits()), p.data(), p.size(), 0, false);
      ClearLayers();
      return d;
    });
    Register(std::string(k.Name) + "/ours", [=](benchmark::State& st) {
      setUp();
      for (auto _ : st) (MainForm->*handler)(MainForm);
      ClearLayers();
    });
    PyObject* code = Compile(pillow);
    Register(std::string(k.Name) + "/Pillow", [code](benchmark::State& st) {
      for (auto _ : st) Eval(code);
    });
  }
}

// ---------------------------------------------------------------------------
// Flatten

struct FlattenScene {
  TBitmap32 text;  // the text layer's picture: the font colour, alpha from the mask
  TBitmap32 half;  // 2000 x 1500, its own alpha opaque, master alpha 128
  const TFloatRectRec textAt{700, 600, 0, 0};
  const TFloatRectRec halfAt{2500, 1800, 4500, 3300};
};

FlattenScene& Scene() {
  static FlattenScene* s = [] {
    auto* sc = new FlattenScene();
    Texter->Rtf->SetText("Velmora\r\nframes your\r\nphotographs");
    Texter->Alpha->SetChecked(true);
    Texter->RenderIt(7);
    Texter->RenderIt(7);
    sc->text.Assign(Texter->Image->Bitmap());
    Texter->RenderIt(555);
    IntensityToAlpha(&sc->text, Texter->Image->Bitmap());
    sc->half.SetSize(2000, 1500);
    for (int y = 0; y < 1500; ++y) std::memcpy(sc->half.ScanLine(y), &Photo()[(size_t(y) * W + 100) * 4], 2000 * 4);
    for (int i = 0; i < 2000 * 1500; ++i) sc->half.Bits()[i] = (sc->half.Bits()[i] ^ 0x00FFFFFFu) | 0xFF000000u;
    return sc;
  }();
  return *s;
}

void BuildFlattenDocument() {
  ClearLayers();
  TBitmap32* bg = MainForm->ImgView->Bitmap();
  if (bg->Width() != W || bg->Height() != H) bg->SetSize(W, H);
  std::memcpy(bg->Bits(), Photo().data(), Bytes);
  FlattenScene& s = Scene();
  auto* t = Layers()->Add<TBitmapLayer>();
  t->Bitmap()->Assign(&s.text);
  t->Bitmap()->SetDrawMode(dmBlend);
  t->SetLocation({s.textAt.Left, s.textAt.Top, s.textAt.Left + float(s.text.Width()), s.textAt.Top + float(s.text.Height())});
  t->SetScaled(true);
  auto* h = Layers()->Add<TBitmapLayer>();
  h->Bitmap()->Assign(&s.half);
  h->Bitmap()->SetDrawMode(dmBlend);
  h->Bitmap()->SetMasterAlpha(128);
  h->SetLocation(s.halfAt);
  h->SetScaled(true);
}

struct PixmanScene {
  std::vector<uint32_t> dst, text, half;
  pixman_image_t *d = nullptr, *t = nullptr, *h = nullptr, *mask = nullptr;
};

PixmanScene& Pix() {
  static PixmanScene* p = [] {
    auto* ps = new PixmanScene();
    FlattenScene& s = Scene();
    ps->dst.resize(size_t(W) * H);
    ps->text = velbench::Premultiply(s.text.Bits(), size_t(s.text.Width()) * s.text.Height());
    ps->half = velbench::Premultiply(s.half.Bits(), size_t(2000) * 1500);
    ps->d = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, ps->dst.data(), W * 4);
    ps->t = pixman_image_create_bits(PIXMAN_a8r8g8b8, s.text.Width(), s.text.Height(), ps->text.data(), s.text.Width() * 4);
    ps->h = pixman_image_create_bits(PIXMAN_a8r8g8b8, 2000, 1500, ps->half.data(), 2000 * 4);
    pixman_color_t a{0, 0, 0, uint16_t(128 * 257)};
    ps->mask = pixman_image_create_solid_fill(&a);
    return ps;
  }();
  return *p;
}

void PixmanFlatten() {
  PixmanScene& p = Pix();
  FlattenScene& s = Scene();
  pixman_image_composite32(PIXMAN_OP_OVER, p.t, nullptr, p.d, 0, 0, 0, 0, int(s.textAt.Left), int(s.textAt.Top),
                           s.text.Width(), s.text.Height());
  pixman_image_composite32(PIXMAN_OP_OVER, p.h, p.mask, p.d, 0, 0, 0, 0, int(s.halfAt.Left), int(s.halfAt.Top), 2000,
                           1500);
}

void Flatten() {
  const std::string c = "Flatten 6000x4000 + text + 2000x1500 half";
  velbench::AddCheck(c, [] {
    BuildFlattenDocument();
    MainForm->mnFlattenClick(MainForm);
    PixmanScene& p = Pix();
    std::memcpy(p.dst.data(), Photo().data(), Bytes);
    PixmanFlatten();
    Note("colours compared within 1 level (the blends round differently)");
    return CountDiffs(reinterpret_cast<const uint8_t*>(MainForm->ImgView->Bitmap()->Bits()),
                      reinterpret_cast<const uint8_t*>(p.dst.data()), Bytes, 1, true);
  });
  Register(c + "/ours", [](benchmark::State& st) {
    for (auto _ : st) {
      st.PauseTiming();
      BuildFlattenDocument();
      st.ResumeTiming();
      MainForm->mnFlattenClick(MainForm);
    }
  });
  Register(c + "/pixman", [](benchmark::State& st) {
    PixmanScene& p = Pix();
    for (auto _ : st) {
      st.PauseTiming();
      std::memcpy(p.dst.data(), Photo().data(), Bytes);
      st.ResumeTiming();
      PixmanFlatten();
    }
  });
}

// ---------------------------------------------------------------------------
// Text

std::string FontFile() {
  FILE* f = popen("fc-match -f '%{file}' 'Liberation Serif'", "r");
  if (!f) return "";
  char buf[512] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  pclose(f);
  return std::string(buf, n);
}

struct Page {
  const char* Name;
  std::vector<std::pair<std::string, TAlignment>> Lines;
};

Page Pages(int which) {
  if (which == 0) return {"Text", {{"Text", taLeftJustify}}};
  Page p{"30 lines", {}};
  const char* words[] = {"Framing", "photographs with", "borders, masks and", "artistic frames is",
                         "what this program does"};
  const TAlignment a[] = {taLeftJustify, taCenter, taRightJustify};
  for (int i = 0; i < 30; ++i) p.Lines.push_back({std::string(words[i % 5]) + " " + std::to_string(i + 1), a[i % 3]});
  return p;
}

void SetEditor(const Page& p) {
  std::string text;
  for (size_t i = 0; i < p.Lines.size(); ++i) text += (i ? "\r\n" : "") + p.Lines[i].first;
  Texter->Rtf->SetText(text);
  Texter->Rtf->Font()->SetName("Times New Roman");
  Texter->Rtf->Font()->SetHeight(-40);
  Texter->Rtf->Font()->SetColor(TColor(0x203080));
  Texter->Rtf->SetColor(clWhite);
  int32_t pos = 0;
  for (const auto& [line, align] : p.Lines) {
    Texter->Rtf->SetSelStart(pos);
    Texter->Rtf->Paragraph()->SetAlignment(align);
    pos += int32_t(line.size()) + 2;
  }
  Texter->Rtf->SetSelStart(0);
  Texter->Alpha->SetChecked(false);
  // Measured with the editor's font from here on.
  Texter->RenderIt(7);
}

// Pillow's glyph cache: each character's rendered 1-bit mask (as Pillow's
// own text drawing renders it), its offset from the pen and its advance,
// made on first use and kept with the font; a line is measured and drawn
// glyph by glyph from it, through the drawing's bitmap call that
// ImageDraw.text ends in. The glyphs come from the font laid out glyph by
// glyph (Pillow's basic layout), whose advances are the hinted ones the
// 1-bit glyphs are drawn with, as ours are.
const char* kPillowGlyphs =
    "glyph_font = ImageFont.truetype(font.path, font.size, layout_engine=ImageFont.Layout.BASIC)\n"
    "glyphs = {}\n"
    "def glyph(ch):\n"
    "    g = glyphs.get(ch)\n"
    "    if g is None:\n"
    "        mask, (ox, oy) = glyph_font.getmask2(ch, '1')\n"
    "        g = glyphs[ch] = (mask, ox, oy, glyph_font.getlength(ch, mode='1'))\n"
    "    return g\n"
    "def line_length(line):\n"
    "    return sum(glyph(ch)[3] for ch in line)\n"
    "def draw_line(d, x, y, line, ink):\n"
    "    bitmap = d.draw.draw_bitmap\n"
    "    for ch in line:\n"
    "        mask, ox, oy, advance = glyph(ch)\n"
    "        bitmap((round(x) + ox, y + oy), mask, ink)\n"
    "        x += advance\n";

// Pillow code drawing the page: "mode" is "RGB" (coloured) or "L" (mask).
// Cached draws each line from the glyph cache; otherwise ImageDraw.text
// lays it out and renders every glyph.
std::string PillowPage(const Page& p, bool mask, bool cached = true) {
  std::string lines = "[", aligns = "[";
  for (const auto& [line, align] : p.Lines) {
    lines += "'" + line + "',";
    aligns += std::to_string(int(align)) + ",";
  }
  lines += "]";
  aligns += "]";
  return std::string("lines = ") + lines + "\naligns = " + aligns +
         "\nasc, desc = font.getmetrics()\nh = asc + desc\n" +
         (cached ? "widths = [int(round(line_length(l))) for l in lines]\n"
                 : "widths = [int(round(font.getlength(l, mode='1'))) for l in lines]\n") +
         "Ww = max(widths)\n" +
         (mask ? "out = Image.new('L', (Ww + 10, h * len(lines) + 10), 0)\nink = 255\n"
               : "out = Image.new('RGB', (Ww + 10, h * len(lines) + 10), (255, 255, 255))\nink = (0x80, 0x30, 0x20)\n") +
         "d = ImageDraw.Draw(out)\nd.fontmode = '1'\n" + (cached ? "packed = d._getink(ink)[0]\n" : "") +
         "for i, l in enumerate(lines):\n"
         "    tw = widths[i]\n"
         "    x = Ww - tw if aligns[i] == 1 else (round((Ww - tw) / 2) if aligns[i] == 2 else 1)\n" +
         (cached ? "    draw_line(d, x, 5 + i * h, l, packed)\n" : "    d.text((x, 5 + i * h), l, font=font, fill=ink)\n");
}

struct LineInk {
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  size_t n = 0;
};

// The inked pixels of each line: light ones on the mask's black, dark ones
// (Dark) on the coloured page's white.
std::vector<LineInk> InkPerLine(const uint8_t* bgra, int w, int h, int lines, int lh, bool Dark) {
  std::vector<LineInk> out(static_cast<size_t>(lines));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if ((bgra[(size_t(y) * w + x) * 4 + 1] < 128) != Dark) continue;
      const int i = std::clamp((y - 5) / std::max(lh, 1), 0, lines - 1);
      LineInk& k = out[size_t(i)];
      k.l = std::min(k.l, x), k.r = std::max(k.r, x), k.t = std::min(k.t, y), k.b = std::max(k.b, y);
      ++k.n;
    }
  return out;
}

// Ours against the page Pillow's code draws: per line the inked box within
// 2 pixels, the inked count within 5 %.
std::string SameText(const Page& p, bool mask, const std::string& pillow, const std::string& font) {
  SetEditor(p);
  Texter->RenderIt(mask ? 555 : 7);
  TBitmap32* o = Texter->Image->Bitmap();
  Eval(Compile(pillow));
  int w = 0, h = 0;
  const std::vector<uint8_t> q = PillowOut(w, h);
  const int lines = int(p.Lines.size());
  const int lh = (o->Height() - 10) / lines;
  const auto a = InkPerLine(reinterpret_cast<const uint8_t*>(o->Bits()), o->Width(), o->Height(), lines, lh, !mask);
  const auto b = InkPerLine(q.data(), w, h, lines, lh, !mask);
  int worstBox = 0;
  double worstCount = 0;
  for (int i = 0; i < lines; ++i) {
    const LineInk &x = a[size_t(i)], &y = b[size_t(i)];
    worstBox = std::max({worstBox, std::abs(x.l - y.l), std::abs(x.r - y.r), std::abs(x.t - y.t), std::abs(x.b - y.b)});
    worstCount = std::max(worstCount, std::fabs(double(x.n) - double(y.n)) / std::max<double>(double(y.n), 1));
  }
  char buf[220];
  std::snprintf(buf, sizeof buf,
                "font %s; pictures %dx%d and %dx%d; per line the inked boxes differ by at most %d px (2 allowed), "
                "the inked counts by at most %.1f %% (5 allowed)",
                font.c_str(), o->Width(), o->Height(), w, h, worstBox, worstCount * 100);
  Note(buf);
  return worstBox <= 2 && worstCount <= 0.05 ? std::string() : std::string(buf);
}

void Text() {
  const std::string font = FontFile();
  Eval(Compile("from PIL import ImageDraw, ImageFont\nfont = ImageFont.truetype('" + font + "', 40)\n"));
  Eval(Compile(kPillowGlyphs));
  for (int which = 0; which < 2; ++which)
    for (bool mask : {false, true}) {
      const Page p = Pages(which);
      const std::string c = std::string("RenderIt ") + p.Name + (mask ? " mask 555" : " coloured 7");
      const int mode = mask ? 555 : 7;
      const std::string cached = PillowPage(p, mask), uncached = PillowPage(p, mask, false);
      velbench::AddCheck(c, [=] {
        const std::string a = SameText(p, mask, cached, font);
        if (!a.empty()) return "Pillow: " + a;
        const std::string b = SameText(p, mask, uncached, font);
        return b.empty() ? b : "Pillow uncached: " + b;
      });
      Register(c + "/ours", [=](benchmark::State& st) {
        SetEditor(p);
        for (auto _ : st) Texter->RenderIt(mode);
      });
      for (const bool cache : {true, false}) {
        PyObject* code = Compile(cache ? cached : uncached);
        Register(c + (cache ? "/Pillow" : "/Pillow uncached"), [code](benchmark::State& st) {
          for (auto _ : st) Eval(code);
        });
      }
    }
}


// ---------------------------------------------------------------------------
// What the user feels: Preview in Add Text over the 24-megapixel document,
// until the canvas shows the new text layer.

void PreviewFeel() {
  const std::string c = "Add Text Preview over 6000x4000 until shown";
  static int vw = 0, vh = 0;
  auto setUp = [] {
    ClearLayers();
    TBitmap32* bg = MainForm->ImgView->Bitmap();
    if (bg->Width() != W || bg->Height() != H) bg->SetSize(W, H);
    std::memcpy(bg->Bits(), Photo().data(), Bytes);
    const TRect vp = MainForm->ImgView->GetViewportRect();
    vw = vp.Right - vp.Left, vh = vp.Bottom - vp.Top;
    MainForm->ImgView->SetScale(std::min(float(vw) / W, float(vh) / H));
    MainForm->ImgView->Repaint();
    MainForm->LayerCountBeforeText = 0;
    SetEditor(Page{"three", {{"Velmora", taCenter}, {"frames your", taCenter}, {"photographs", taCenter}}});
    Texter->Alpha->SetChecked(true);
  };
  Register(c + "/ours", [=](benchmark::State& st) {
    setUp();
    for (auto _ : st) {
      Texter->Button3Click(Texter);
      MainForm->ImgView->Repaint();
      Application->ProcessMessages();
    }
    ClearLayers();
    MainForm->ImgView->SetScale(1);
  });
  Register(c + "/Pillow", [=](benchmark::State& st) {
    setUp();
    ClearLayers();
    SetBytes("photo_bgra", Photo().data(), Bytes);
    Eval(Compile("photo = Image.frombytes('RGBA', (6000, 4000), photo_bgra, 'raw', 'BGRA')\n"
                 "cw, ch = " + std::to_string(vw) + ", " + std::to_string(vh) + "\n"));
    PyObject* code = Compile(PillowPage(Page{"three", {{"Velmora", taCenter}, {"frames your", taCenter},
                                                       {"photographs", taCenter}}}, false) +
                             "colour = out\n" +
                             PillowPage(Page{"three", {{"Velmora", taCenter}, {"frames your", taCenter},
                                                       {"photographs", taCenter}}}, true) +
                             "layer = Image.new('RGBA', colour.size, (0x80, 0x30, 0x20, 255))\n"
                             "layer.putalpha(out)\n"
                             "s = min(cw / 6000, ch / 4000)\n"
                             "canvas = photo.resize((int(6000 * s), int(4000 * s)), Image.NEAREST)\n"
                             "canvas.alpha_composite(layer, ((canvas.size[0] - layer.size[0]) // 2, "
                             "(canvas.size[1] - layer.size[1]) // 2))\n");
    for (auto _ : st) Eval(code);
  });
}

}  // namespace layers_bench

int main(int argc, char** argv) {
  using namespace layers_bench;
  cv::setNumThreads(1);
  velbench::StartVelmora(argv, VELMORA_PROGRAM_DIR);
  velbench::WatchApplication();
  Globals = velbench::python::Start("unused", "", 0, "from PIL import Image\n");
  ColorTransparent();
  Turns();
  Flatten();
  Text();
  PreviewFeel();
  const int rc = velbench::Run(argc, argv,
                               "one thread each side (OpenCV setNumThreads(1), Pillow and pixman single-threaded); "
                               "the photograph enlarged to 6000 x 4000; warm memory; pin with taskset");
  ClearLayers();
  DestroyApplication();
  return rc;
}
