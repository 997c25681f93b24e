// Typing into a memo edited in place: a 2,000-character memo with eight
// formats, justified, in a shown 1920 x 1080 vector view at 100 %; each
// keystroke goes through the window layer's input and is timed until the
// editor has painted it. The peer is Pango laying out and drawing the same
// text with the same attributes in the same box through pango-cairo.
//   memo_typing_keystroke: one keystroke (ours, drawn through its glyph
//     cache) against pango as a text editor built on it keeps a memo: one
//     layout a paragraph, the edited paragraph laid out again and the memo
//     drawn (the headline); beside it one layout of the whole memo laid
//     out and drawn anew (the old peer);
// and, after the timed cases, 200 keystrokes one by one with their median,
// p95 and p99. The like-output check compares the number of lines (within
// one) and the ink box (within 5 %).
//
// Our text takes each character's advance from the font's 1-bit hinting, so
// that widths do not depend on the quality setting; Pango takes unhinted
// advances rounded to pixels. So that both break lines over the same widths,
// the peer's fonts are given the hinted advances: every font pango makes
// shapes through a HarfBuzz font whose glyph advance is FreeType's 1-bit
// hinted one (looked up once per glyph, then kept). Pango still lays out,
// shapes and draws; only the advance its shaper reads changes. Lines stay
// about a pixel taller with pango, which rounds a font's ascent and descent
// up where our text rounds them to the nearest pixel.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/vect/MViewScene.h"
#include "imagelib/vect/ievect.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"

// After the window layer's headers: GLib defines TRUE and FALSE as macros.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

namespace memo_typing_bench_cpp {

constexpr int kViewW = 1920, kViewH = 1080;
constexpr int kBoxX = 100, kBoxY = 40, kBoxW = 900, kBoxH = 1000;
constexpr int kChars = 2000;
constexpr int kKeys = 200;

struct Style {
  const char* Face;
  int Px;  // character height in pixels
  uint8_t Bits;
  TColor Colour;
};
// The eight formats, given in turn to runs of words.
const Style kStyles[8] = {{"DejaVu Sans", 15, 0, 0x000000}, {"DejaVu Sans", 15, 1, 0x202080},
                          {"DejaVu Serif", 17, 0, 0x204020}, {"DejaVu Serif", 17, 2, 0x800000},
                          {"DejaVu Sans", 19, 4, 0x000000},  {"DejaVu Sans Mono", 14, 0, 0x404040},
                          {"DejaVu Serif", 13, 3, 0x008080}, {"DejaVu Sans", 21, 1, 0x600060}};

// Words of 2..9 letters; a new format every seven words, a paragraph break
// every 300 characters or so.
void MakeText(std::string& Text, std::vector<int>& StyleOf) {
  uint32_t seed = 45;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  int word = 0;
  while (int(Text.size()) < kChars) {
    const int len = 2 + int(next() % 8);
    const int style = (word / 7) % 8;
    for (int i = 0; i < len && int(Text.size()) < kChars; ++i) {
      Text.push_back(char('a' + next() % 26));
      StyleOf.push_back(style);
    }
    if (int(Text.size()) >= kChars) break;
    const bool paragraph = Text.size() % 300 < 8 && Text.size() > 8;
    Text.push_back(paragraph ? '\n' : ' ');
    StyleOf.push_back(style);
    ++word;
  }
}

TIETextFormatRec FormatOf(const Style& S) {
  TIETextFormatRec f;
  f.SetFontName(S.Face);
  f.FontHeight = -S.Px;
  f.FontStyle = S.Bits;
  f.FontColor = S.Colour;
  f.BackColor = 0xFFFFFF;
  f.BackStyle = uint8_t(bsClear);
  f.Alignment = 3;
  return f;
}

// The shown form, its view and the memo under edit.
struct Scene {
  TForm* Form = nullptr;
  TPictorVect* View = nullptr;
  int32_t Memo = -1;
  std::string Text;
  std::vector<int> StyleOf;

  Scene() {
    MakeText(Text, StyleOf);
    Application->CreateForm(Form);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, kViewW, kViewH);
    Form->Show();
    View = new TPictorVect(Form);
    View->SetBorderStyle(bsNone);
    View->SetBounds(0, 0, kViewW, kViewH);
    View->SetParent(Form);
    View->GetIEBitmap()->Allocate(kViewW, kViewH, ie24RGB);
    View->GetIEBitmap()->Fill(0xE0E0E0);
    View->Update();
    Memo = View->AddNewObject();
    TIEVObjectRec* o = View->GetObj(Memo);
    View->SetObjKind(Memo, iekMEMO);
    View->SetObjRect(Memo, TRect(kBoxX, kBoxY, kBoxX + kBoxW - 1, kBoxY + kBoxH - 1));
    o->UniformFormat = false;
    o->TextAlign = 3;
    o->BrushStyle = bsSolid;
    o->BrushColor = 0xFFFFFF;
    o->MemoBorderStyle = psClear;
    o->Text = Text;
    o->MemoFormats.emplace();
    o->MemoCharFormat.emplace(Text.size(), 0);
    for (size_t i = 0; i < Text.size(); ++i)
      IESetCharFormat(*o->MemoFormats, *o->MemoCharFormat, int32_t(i), FormatOf(kStyles[StyleOf[i]]));
    Application->ProcessMessages();
    View->EditText(Memo);
    Application->ProcessMessages();
    // Typing goes in the middle of the memo.
    View->MemoEditor()->CaretPos = kChars / 2;
    Application->ProcessMessages();
  }
  static Scene& Get() {
    static Scene s;
    return s;
  }
  // Gives the memo's editor the keyboard: a view another case or figure
  // focused since would take the keystrokes instead.
  void Focus() {
    View->MemoEditor()->SetFocus();
    Application->ProcessMessages();
  }
  int32_t Typed() { return View->MemoEditor()->TextLength; }
  // One keystroke, until the editor has painted it.
  void Key(char32_t Ch) {
    InputChar(Ch);
    Application->ProcessMessages();
  }
  // Takes the typed characters out again (untimed).
  void Untype(int N) {
    for (int i = 0; i < N; ++i) {
      InputKey(VK_BACK, true);
      InputKey(VK_BACK, false);
    }
    Application->ProcessMessages();
  }
};

// ---- pango ----------------------------------------------------------------

// The hinted advances of one of pango's fonts, in the HarfBuzz font's units.
struct HintedAdvances {
  FT_Face Face = nullptr;
  double UnitsPerPixel = 0;
  std::vector<hb_position_t> Advance;  // per glyph; -1 until looked up
  ~HintedAdvances() {
    if (Face) FT_Done_Face(Face);
  }
};

FT_Library FreeType() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("FreeType does not start");
    return l;
  }();
  return lib;
}

hb_position_t HintedAdvance(hb_font_t*, void* Data, hb_codepoint_t Glyph, void*) {
  auto* h = static_cast<HintedAdvances*>(Data);
  if (Glyph >= h->Advance.size()) return 0;
  hb_position_t& a = h->Advance[Glyph];
  if (a < 0) {
    a = 0;
    if (FT_Load_Glyph(h->Face, Glyph, FT_LOAD_TARGET_MONO) == 0)
      a = hb_position_t(std::lround(double((h->Face->glyph->advance.x + 32) >> 6) * h->UnitsPerPixel));
  }
  return a;
}

hb_font_t* (*gPangoCreateHbFont)(PangoFont*) = nullptr;

// Pango's own HarfBuzz font for Font, under a sub-font that answers the
// glyph advances (everything else goes to pango's).
hb_font_t* CreateHintedHbFont(PangoFont* Font) {
  hb_font_t* base = gPangoCreateHbFont(Font);
  FcPattern* pattern = PANGO_IS_FC_FONT(Font) ? pango_fc_font_get_pattern(PANGO_FC_FONT(Font)) : nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  double px = 0;
  if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &px) != FcResultMatch || px <= 0)
    return base;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  auto h = std::make_unique<HintedAdvances>();
  const FT_F26Dot6 ppem = FT_F26Dot6(std::lround(px)) * 64;
  if (FT_New_Face(FreeType(), reinterpret_cast<const char*>(file), index, &h->Face) != 0 ||
      FT_Set_Char_Size(h->Face, ppem, ppem, 72, 72) != 0)
    return base;
  int xScale = 0, yScale = 0;
  hb_font_get_scale(base, &xScale, &yScale);
  h->UnitsPerPixel = xScale / std::round(px);
  h->Advance.assign(size_t(h->Face->num_glyphs), -1);
  static hb_font_funcs_t* funcs = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advance_func(f, HintedAdvance, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  hb_font_t* sub = hb_font_create_sub_font(base);
  hb_font_destroy(base);
  hb_font_set_funcs(sub, funcs, h.release(), [](void* d) { delete static_cast<HintedAdvances*>(d); });
  return sub;
}

// Puts CreateHintedHbFont in place of the font class's own maker, before
// pango has made any HarfBuzz font.
void GivePangoHintedAdvances() {
  static const bool done = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans 10");
    PangoFont* font = pango_font_map_load_font(map, context, desc);
    if (!font) throw std::runtime_error("pango finds no DejaVu Sans");
    auto* klass = PANGO_FONT_CLASS(G_OBJECT_GET_CLASS(font));
    gPangoCreateHbFont = klass->create_hb_font;
    klass->create_hb_font = CreateHintedHbFont;
    g_object_unref(font);
    pango_font_description_free(desc);
    g_object_unref(context);
    return true;
  }();
  (void)done;
}

struct PangoResult {
  int Lines = 0;
  PangoRectangle Ink{};
};

// The memo's formats as pango attributes over Text (indexes relative to
// First, the text's first byte in the memo).
PangoAttrList* PangoAttrs(const std::string& Text, const std::vector<int>& StyleOf, size_t First = 0) {
  PangoAttrList* attrs = pango_attr_list_new();
  size_t start = 0;
  for (size_t i = 1; i <= Text.size(); ++i) {
    if (i < Text.size() && StyleOf[First + i] == StyleOf[First + start]) continue;
    const Style& s = kStyles[StyleOf[First + start]];
    auto add = [&](PangoAttribute* a) {
      a->start_index = guint(start);
      a->end_index = guint(i);
      pango_attr_list_insert(attrs, a);
    };
    add(pango_attr_family_new(s.Face));
    add(pango_attr_size_new_absolute(s.Px * PANGO_SCALE));
    if (s.Bits & 1) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    if (s.Bits & 2) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (s.Bits & 4) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    add(pango_attr_foreground_new(guint16((s.Colour & 0xFF) * 257), guint16(((s.Colour >> 8) & 0xFF) * 257),
                                  guint16(((s.Colour >> 16) & 0xFF) * 257)));
    start = i;
  }
  return attrs;
}

PangoLayout* MemoLayout(cairo_t* Cr, const std::string& Text, PangoAttrList* Attrs) {
  PangoLayout* layout = pango_cairo_create_layout(Cr);
  pango_layout_set_text(layout, Text.c_str(), int(Text.size()));
  pango_layout_set_width(layout, (kBoxW - 2) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_justify(layout, TRUE);
  pango_layout_set_attributes(layout, Attrs);
  return layout;
}

// One layout for the whole memo, laid out and drawn anew (the old peer).
PangoResult PangoDraw(cairo_t* Cr, const std::string& Text, const std::vector<int>& StyleOf) {
  GivePangoHintedAdvances();
  cairo_set_source_rgb(Cr, 1, 1, 1);
  cairo_paint(Cr);
  PangoAttrList* attrs = PangoAttrs(Text, StyleOf);
  PangoLayout* layout = MemoLayout(Cr, Text, attrs);
  pango_attr_list_unref(attrs);
  cairo_move_to(Cr, 1, 1);
  pango_cairo_show_layout(Cr, layout);
  PangoResult r;
  r.Lines = pango_layout_get_line_count(layout);
  pango_layout_get_pixel_extents(layout, &r.Ink, nullptr);
  g_object_unref(layout);
  return r;
}

// The memo as a text editor built on pango keeps it: one layout a
// paragraph, kept between keystrokes. A keystroke lays out again only the
// paragraph it changed (the one holding the caret), then the memo is
// drawn, each paragraph's kept lines under the one before.
class PangoParagraphs {
 public:
  PangoParagraphs(cairo_t* Cr, const std::string& Text, const std::vector<int>& StyleOf, size_t Caret) {
    GivePangoHintedAdvances();
    size_t first = 0;
    while (first <= Text.size()) {
      size_t end = Text.find('\n', first);
      if (end == std::string::npos) end = Text.size();
      Para p;
      p.Text = Text.substr(first, end - first);
      p.Attrs = PangoAttrs(p.Text, StyleOf, first);
      p.Layout = MemoLayout(Cr, p.Text, p.Attrs);
      if (Caret >= first && Caret <= end) Edited = Paras.size();
      Paras.push_back(std::move(p));
      first = end + 1;
    }
  }
  ~PangoParagraphs() {
    for (Para& p : Paras) g_object_unref(p.Layout), pango_attr_list_unref(p.Attrs);
  }
  // One keystroke's work: the edited paragraph laid out again, the memo drawn.
  PangoResult Draw(cairo_t* Cr) {
    Para& e = Paras[Edited];
    pango_layout_set_text(e.Layout, e.Text.c_str(), int(e.Text.size()));
    pango_layout_set_attributes(e.Layout, e.Attrs);
    cairo_set_source_rgb(Cr, 1, 1, 1);
    cairo_paint(Cr);
    PangoResult r;
    int y = 1, l = INT32_MAX, t = INT32_MAX, rt = INT32_MIN, b = INT32_MIN;
    for (Para& p : Paras) {
      cairo_move_to(Cr, 1, y);
      pango_cairo_show_layout(Cr, p.Layout);
      PangoRectangle ink, logical;
      pango_layout_get_pixel_extents(p.Layout, &ink, &logical);
      r.Lines += pango_layout_get_line_count(p.Layout);
      if (ink.width > 0 && ink.height > 0)
        l = std::min(l, ink.x), rt = std::max(rt, ink.x + ink.width), t = std::min(t, y - 1 + ink.y),
        b = std::max(b, y - 1 + ink.y + ink.height);
      y += logical.height;
    }
    r.Ink = PangoRectangle{l, t, rt - l, b - t};
    return r;
  }

 private:
  struct Para {
    std::string Text;
    PangoAttrList* Attrs = nullptr;
    PangoLayout* Layout = nullptr;
  };
  std::vector<Para> Paras;
  size_t Edited = 0;
};

// ---- ours: the memo drawn alone, for the like-output check -----------------

struct OursResult {
  int Lines = 0;
  TRect Ink;
};

OursResult OursDraw(Scene& S) {
  TIEVObjectRec* o = S.View->GetObj(S.Memo);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(kBoxW, kBoxH);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect(0, 0, kBoxW, kBoxH));
  TIETextLayout t;
  std::string text = *o->Text;
  std::vector<int32_t> chars = *o->MemoCharFormat;
  TIETextFormatList formats = *o->MemoFormats;
  t.TextBuffer = &text;
  t.CharFormats = &chars;
  t.Formats = &formats;
  t.BoxBrush->SetColor(clWhite);
  t.BorderPen->SetStyle(psClear);
  t.CollectLines = true;
  t.Prepare();
  t.LayoutAndDraw(b.Canvas(), 0, 0, kBoxW, kBoxH);
  OursResult r;
  // The laid-out text ends every line with a line feed and keeps the
  // text's own line breaks as well.
  r.Lines = int(std::count(t.WrappedText.begin(), t.WrappedText.end(), '\n') -
                std::count(text.begin(), text.end(), '\n'));
  int l = kBoxW, tp = kBoxH, rt = -1, bt = -1;
  for (int y = 0; y < kBoxH; ++y) {
    const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < kBoxW; ++x)
      if (row[3 * x] < 250 || row[3 * x + 1] < 250 || row[3 * x + 2] < 250)
        l = std::min(l, x), rt = std::max(rt, x), tp = std::min(tp, y), bt = std::max(bt, y);
  }
  r.Ink = TRect(l, tp, rt + 1, bt + 1);
  return r;
}

std::string CheckTyping() {
  Scene& s = Scene::Get();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBoxW, kBoxH);
  cairo_t* cr = cairo_create(surface);
  const PangoResult whole = PangoDraw(cr, s.Text, s.StyleOf);
  PangoParagraphs paragraphs(cr, s.Text, s.StyleOf, kChars / 2);
  const PangoResult each = paragraphs.Draw(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  const OursResult o = OursDraw(s);
  for (const auto& [p, peer] : {std::pair{whole, "one layout"}, std::pair{each, "a layout a paragraph"}}) {
    char note[240];
    std::snprintf(note, sizeof note,
                  "lines ours %d, pango (%s) %d (within 1); ink box ours %d x %d, pango %d x %d (within 5 %%)", o.Lines,
                  peer, p.Lines, o.Ink.Width(), o.Ink.Height(), p.Ink.width, p.Ink.height);
    velbench::Note(note);
    const auto off = [](int a, int b) { return b == 0 || std::abs(a - b) > 0.05 * b; };
    if (std::abs(o.Lines - p.Lines) > 1 || off(o.Ink.Width(), p.Ink.width) || off(o.Ink.Height(), p.Ink.height))
      return note;
  }
  return "";
}

// One keystroke per iteration; after every 50 the typed characters are taken
// out again, untimed, so the memo stays near its size.
void TypingOurs(benchmark::State& st) {
  Scene& s = Scene::Get();
  s.Focus();
  const int32_t length = s.Typed();
  velbench::SectionTimer timer;
  int typed = 0;
  for (auto _ : st) {
    timer.Start();
    s.Key(char32_t('a' + typed % 26));
    timer.Stop(st);
    if (++typed == 50) {
      if (s.Typed() != length + typed) {
        st.SkipWithError("the keystrokes did not reach the memo");
        break;
      }
      s.Untype(typed);
      typed = 0;
    }
  }
  s.Untype(typed);
}

void TypingPango(benchmark::State& st) {
  Scene& s = Scene::Get();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBoxW, kBoxH);
  velbench::SectionTimer timer;
  for (auto _ : st) {
    timer.Start();
    cairo_t* cr = cairo_create(surface);
    benchmark::DoNotOptimize(PangoDraw(cr, s.Text, s.StyleOf));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    timer.Stop(st);
  }
  cairo_surface_destroy(surface);
}

// The headline peer: a layout a paragraph, only the edited one laid out again.
void TypingPangoParagraphs(benchmark::State& st) {
  Scene& s = Scene::Get();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBoxW, kBoxH);
  cairo_t* cr = cairo_create(surface);
  PangoParagraphs memo(cr, s.Text, s.StyleOf, kChars / 2);
  velbench::SectionTimer timer;
  for (auto _ : st) {
    timer.Start();
    benchmark::DoNotOptimize(memo.Draw(cr));
    cairo_surface_flush(surface);
    timer.Stop(st);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

struct Figures {
  double Median, P95, P99;
};
Figures Of(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  auto at = [&V](double q) { return V[std::min(V.size() - 1, size_t(q * double(V.size())))]; };
  return {at(0.5), at(0.95), at(0.99)};
}

}  // namespace memo_typing_bench_cpp

namespace vect_cairo {
void AddMemoTypingCases() {
  using namespace memo_typing_bench_cpp;
  const std::string c = "memo_typing_keystroke";
  velbench::AddCheck(c, CheckTyping);
  velbench::Side(c + "/ours", TypingOurs)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(0.3);
  velbench::Side(c + "/pango_layout_per_paragraph", TypingPangoParagraphs)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(0.3);
  velbench::Side(c + "/pango_one_layout_whole_memo", TypingPango)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(0.3);
}

bool MemoTypingFigures() {
  using namespace memo_typing_bench_cpp;
  Scene& s = Scene::Get();
  s.Focus();
  const int32_t length = s.Typed();
  std::vector<double> ours, pango;
  for (int i = 0; i < kKeys; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    s.Key(char32_t('a' + i % 26));
    ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const bool reached = s.Typed() == length + kKeys;
  s.Untype(kKeys);
  if (!reached) {
    std::printf("\nFAILED memo typing: the keystrokes did not reach the memo\n");
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBoxW, kBoxH);
  std::vector<double> whole;
  {
    cairo_t* cr = cairo_create(surface);
    PangoParagraphs memo(cr, s.Text, s.StyleOf, kChars / 2);
    for (int i = 0; i < kKeys; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      memo.Draw(cr);
      cairo_surface_flush(surface);
      pango.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    cairo_destroy(cr);
  }
  for (int i = 0; i < kKeys; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    cairo_t* cr = cairo_create(surface);
    PangoDraw(cr, s.Text, s.StyleOf);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    whole.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  cairo_surface_destroy(surface);
  const Figures o = Of(ours), p = Of(pango), w = Of(whole);
  std::printf("\nmemo typing, %d keystrokes into %d characters with 8 formats, justified, %d x %d box:\n", kKeys, kChars,
              kBoxW, kBoxH);
  std::printf("  ours  median %.2f ms, p95 %.2f ms, p99 %.2f ms (goal: p99 at most 16.7 ms)\n", o.Median, o.P95,
              o.P99);
  std::printf("  pango, a layout a paragraph: median %.2f ms, p95 %.2f ms, p99 %.2f ms\n", p.Median, p.P95, p.P99);
  std::printf("  pango, one layout of the whole memo: median %.2f ms, p95 %.2f ms, p99 %.2f ms\n", w.Median, w.P95,
              w.P99);
  std::printf("  median ratio ours / pango a layout a paragraph %.2f (goal: at most 1.0); ours / pango one layout %.2f\n",
              o.Median / p.Median, o.Median / w.Median);
  return true;
}
}  // namespace vect_cairo
