// Memo text layout: the lent buffers made ready, word wrapping inside the
// margins, paragraph alignment with justification, zoomed drawing and the
// caret's place.
#include <algorithm>
#include <cmath>

#include "imagelib/vect/ietextc.h"
#include "platform/rtl/SysUtils.h"
#include "platform/winapi/WinText.h"

namespace ietextc_layout_cpp {

constexpr uint8_t kLineBreak = 10;

// Control characters are measured and drawn as a space.
bool DrawnAsSpace(uint8_t Ch) { return Ch < 32 || Ch == 127 || Ch == ' '; }
// Gives the UTF-8 text that both MeasureChar and DrawChar use, so a character's measured width
// belongs to the very glyph that is drawn.
std::string Printable(uint8_t Ch) {
  if (DrawnAsSpace(Ch)) return " ";
  return Cp1252ToUtf8(std::string(1, char(Ch)));
}

// A running digest of what a line draws (64-bit FNV-1a over 32-bit values).
void Mix(uint64_t& D, int64_t V) {
  // Takes the value's eight bytes, lowest first. The unsigned product wraps modulo 2^64, which the
  // hash relies on.
  for (int k = 0; k < 8; ++k) {
    D ^= uint64_t(V >> (8 * k)) & 0xFF;
    D *= 1099511628211ull;
  }
}

}  // namespace ietextc_layout_cpp

using namespace ietextc_layout_cpp;

TIETextLayout::TIETextLayout()
    : DefaultFont(std::make_unique<TFont>()),
      CharBrush(std::make_unique<TBrush>()),
      BoxBrush(std::make_unique<TBrush>()),
      BorderPen(std::make_unique<TPen>()) {}

TIETextLayout::~TIETextLayout() = default;

// The mode decides which font each character is measured with, so every measurement is dropped
// along with the change.
void TIETextLayout::SetUniformFormat(bool Value) {
  fUniformFormat = Value;
  Update();
}

// Marks all characters unmeasured and drops the font tables. Old widths stay in the arrays until
// MeasureChar replaces them, and nothing is laid out here.
void TIETextLayout::Update() {
  fMeasured.assign(fMeasured.size(), false);
  fMetricTables.clear();
}

// Returns the metric table of a slot, emptied if the slot's face, height or style has changed.
// Colours don't count, as they don't affect measurements. The reference points into fMetricTables,
// so a later call that enlarges the vector invalidates it.
TIETextLayout::FontMetricTable& TIETextLayout::MetricTableOf(const TIETextFormatRec& F, size_t Slot) {
  if (fMetricTables.size() <= Slot) fMetricTables.resize(Slot + 1);
  FontMetricTable& t = fMetricTables[Slot];
  if (t.FontName != F.FontName || t.FontHeight != F.FontHeight || t.FontStyle != F.FontStyle) {
    t.FontName = F.FontName;
    t.FontHeight = F.FontHeight;
    t.FontStyle = F.FontStyle;
    t.Known.fill(false);
  }
  // The stamp lets MeasureChar skip the font comparison for the rest of this layout. The next
  // layout raises fLayoutCount, so each slot is compared again on its first use.
  t.CheckedIn = fLayoutCount;
  return t;
}

// Keeps the measurements before Index and forgets those from Index on. The place arrays have one
// entry more than the text, for the caret after the last character; if their size no longer fits,
// all places become -1, not just the later ones.
void TIETextLayout::ResetMetricsFrom(int32_t Index) {
  const size_t n = size_t(std::max(TextLength, 0));
  fMeasured.resize(n, false);
  CharWidths.resize(n, 0);
  CharHeights.resize(n, 0);
  CharLeadings.resize(n, 0);
  for (size_t i = size_t(std::max(Index, 0)); i < n; ++i) {
    fMeasured[i] = false;
    CharWidths[i] = 0;
  }
  // Places are known again only after the next layout.
  if (CharX.size() != n + 1) {
    CharX.assign(n + 1, -1);
    CharY.assign(n + 1, -1);
  }
  for (size_t i = size_t(std::max(Index, 0)); i <= n; ++i) CharX[i] = CharY[i] = -1;
}

TIETextFormatRec TIETextLayout::DefaultFormat() const {
  TIETextFormatRec f;
  f.SetFontName(Utf8ToCp1252(DefaultFont->Name()));
  f.FontHeight = DefaultFont->Height();
  f.FontStyle = IEFontStyleBits(DefaultFont->Style());
  f.FontColor = DefaultFont->Color();
  f.BackColor = CharBrush->Color();
  f.BackStyle = uint8_t(CharBrush->Style());
  f.Alignment = DefaultAlignment;
  return f;
}

// Puts the object's own buffers where none were lent and brings the per-character arrays to the
// text's length. Selection and caret go back to 0, so a caller that wants them elsewhere must set
// them afterwards.
void TIETextLayout::Prepare() {
  SelectionStart = SelectionEnd = 0;
  CaretPos = 0;
  if (!TextBuffer) TextBuffer = &fOwnText;
  TextLength = int32_t(TextBuffer->size());
  if (!CharFormats) {
    CharFormats = &fOwnCharFormats;
    CharFormats->assign(size_t(TextLength), 0);
  }
  // Every character has an index, one within the table.
  CharFormats->resize(size_t(TextLength), 0);
  if (!Formats) Formats = &fOwnFormats;
  if (Formats->empty() && TextLength > 0) {
    Formats->push_back(DefaultFormat());
    // The table now has a single entry, so the loop below turns every index into 0 and the count
    // equals the text length.
    Formats->back().UseCount = TextLength;
  }
  for (int32_t& f : *CharFormats)
    if (f < 0 || f >= int32_t(Formats->size())) f = 0;
  CurrentFormat = DefaultFormat();
  fMeasured.assign(size_t(TextLength), false);
  CharWidths.assign(size_t(TextLength), 0);
  CharHeights.assign(size_t(TextLength), 0);
  CharLeadings.assign(size_t(TextLength), 0);
}

int32_t TIETextLayout::FindFormat(const TIETextFormatRec& Rec) const { return IEFindFormat(*Formats, Rec); }

void TIETextLayout::SetCharFormat(int32_t Index, const TIETextFormatRec& Rec) {
  IESetCharFormat(*Formats, *CharFormats, Index, Rec);
}

// An index past the end gives the last character's format, and a negative one the first's. Empty
// text returns false and leaves Rec untouched.
bool TIETextLayout::GetCharFormat(int32_t Index, TIETextFormatRec& Rec) const {
  if (TextLength == 0) return false;
  Rec = FormatOf(std::max(0, std::min(Index, TextLength - 1)));
  return true;
}

void TIETextLayout::CompactFormats() { IECompactFormats(*Formats, *CharFormats); }

// Outside the text this falls back to CurrentFormat, and a bad format index falls back to entry 0.
// The result is a reference, valid only while the format table stays unchanged.
const TIETextFormatRec& TIETextLayout::FormatOf(int32_t Index) const {
  if (Index < 0 || Index >= TextLength || Formats->empty()) return CurrentFormat;
  const int32_t f = (*CharFormats)[size_t(Index)];
  return (*Formats)[size_t(f >= 0 && f < int32_t(Formats->size()) ? f : 0)];
}

// Sets up the canvas's font and brush for one format; in uniform mode Given is ignored for the
// default format. Selection swaps text and background colours and forces a solid brush, since a
// clear one would not show the swap. With IgnoreColors the canvas keeps its colours but still gets
// the brush style. A height of -13 at factor 1.5 is -19.5 and rounds to -20.
void TIETextLayout::ApplyFormatToCanvas(TCanvas* C, const TIETextFormatRec& Given, double HeightFactor,
                                        bool Selected) {
  const TIETextFormatRec uniform = fUniformFormat ? DefaultFormat() : TIETextFormatRec();
  const TIETextFormatRec& F = fUniformFormat ? uniform : Given;
  TFont* font = C->Font();
  const std::string face = Cp1252ToUtf8(F.GetFontName());
  if (font->Name() != face) font->SetName(face);
  const int32_t height = int32_t(std::lround(F.FontHeight * HeightFactor));
  if (font->Height() != height) font->SetHeight(height);
  if (font->Style() != IEFontStylesOfBits(F.FontStyle)) font->SetStyle(IEFontStylesOfBits(F.FontStyle));
  if (!IgnoreColors) {
    font->SetColor(Selected ? F.BackColor : F.FontColor);
    C->Brush()->SetColor(Selected ? F.FontColor : F.BackColor);
  }
  C->Brush()->SetStyle(Selected ? bsSolid : TBrushStyle(F.BackStyle));
}

// Fills in width, height and descent for one character unless they are already known. A font table
// is filled one character code at a time, so repeated letters in the same font reach the canvas
// once.
void TIETextLayout::MeasureChar(TCanvas* C, int32_t Index) {
  if (fMeasured[size_t(Index)]) return;
  const uint8_t ch = uint8_t((*TextBuffer)[size_t(Index)]);
  const TIETextFormatRec& f = fUniformFormat ? CurrentFormat : FormatOf(Index);
  int32_t w = 0, h = 0, lead = 0;
  if (MeasureHook) {
    MeasureHook(fUniformFormat ? DefaultFormat() : f, ch, w, h, lead);
  } else {
    // Slot 0 holds the uniform format's font, slot 1 + k format k's.
    size_t slot = 0;
    if (!fUniformFormat && !Formats->empty()) {
      const int32_t k = (*CharFormats)[size_t(Index)];
      slot = 1 + size_t(k >= 0 && k < int32_t(Formats->size()) ? k : 0);
    }
    FontMetricTable* t = nullptr;
    if (slot < fMetricTables.size() && fMetricTables[slot].CheckedIn == fLayoutCount)
      t = &fMetricTables[slot];
    else
      t = &MetricTableOf(fUniformFormat ? DefaultFormat() : f, slot);
    if (!t->Known[ch]) {
      // Measured at factor 1.0 whatever the zoom, because the layout works in unzoomed units.
      ApplyFormatToCanvas(C, f, 1.0, false);
      t->Width[ch] = C->TextWidth(Printable(ch));
      TEXTMETRIC tm;
      GetTextMetrics(C->Handle(), &tm);
      t->Height[ch] = tm.tmHeight;
      // The baseline sits the font's descent above the cell's bottom.
      t->Leading[ch] = tm.tmDescent;
      t->Known[ch] = true;
    }
    w = t->Width[ch], h = t->Height[ch], lead = t->Leading[ch];
  }
  // With no descent the baseline falls on the bottom edge of the fixed height. The width stays as
  // measured.
  if (FixedLineHeight > 0) h = FixedLineHeight, lead = 0;
  CharWidths[size_t(Index)] = w;
  CharHeights[size_t(Index)] = h;
  CharLeadings[size_t(Index)] = lead;
  fMeasured[size_t(Index)] = true;
}

void TIETextLayout::DrawChar(TCanvas* C, int32_t X, int32_t Y, uint8_t Ch) { C->TextOut(X, Y, Printable(Ch)); }

// The two ends may come in either order and the higher one is excluded: 5 and 2 select characters
// 2, 3 and 4. Equal ends select nothing.
bool TIETextLayout::IsSelected(int32_t Index) const {
  return SelectionStart != SelectionEnd && Index >= std::min(SelectionStart, SelectionEnd) &&
         Index < std::max(SelectionStart, SelectionEnd);
}

// Readies pen and brush and, if Draw is set, paints the box. The size is zoomed but the origin is
// not.
void TIETextLayout::BeginDrawing(TCanvas* C, int32_t X0, int32_t Y0, int32_t W, int32_t H, bool Draw) {
  C->Pen()->SetWidth(1);
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(BorderPen->Style());
  C->Pen()->SetColor(BorderPen->Color());
  C->Brush()->SetColor(BoxBrush->Color());
  C->Brush()->SetStyle(BoxBrush->Style());
  if (Draw) C->Rectangle(X0, Y0, X0 + int32_t(std::lround(W * Zoom)), Y0 + int32_t(std::lround(H * Zoom)));
  C->Pen()->SetStyle(psSolid);
}

// Index is the character drawn, or -1 for a gap filler, which is never shown as selected.
// FormatIndex is also a character position, not a place in the format table.
void TIETextLayout::DrawCharAt(TCanvas* C, int32_t X, int32_t Y, uint8_t Ch, int32_t Index, int32_t FormatIndex,
                               DrawState& S) {
  const bool sel = Index >= 0 && IsSelected(Index);
  const TIETextFormatRec& f = FormatOf(FormatIndex);
  // A space on a clear background, neither underlined nor struck out,
  // leaves no mark.
  if (DrawnAsSpace(Ch) && !sel) {
    const TIETextFormatRec& e = fUniformFormat ? CurrentFormat : f;
    const uint8_t style = fUniformFormat ? IEFontStyleBits(DefaultFont->Style()) : e.FontStyle;
    const uint8_t back = fUniformFormat ? uint8_t(CharBrush->Style()) : e.BackStyle;
    if (TBrushStyle(back) == bsClear && (style & 12) == 0) return;
  }
  // Zoomed layouts only note the character here; LayoutAndDraw draws the notes at the end with
  // scaled fonts and places.
  if (S.Records) {
    S.Records->push_back(Record{X, Y, Ch, Index, FormatIndex, sel});
    return;
  }
  // Formats are compared by address, so the table must not be reallocated while a line is being
  // drawn.
  if (S.Applied != &f || S.AppliedSelected != sel) {
    ApplyFormatToCanvas(C, f, 1.0, sel);
    S.Applied = &f, S.AppliedSelected = sel;
  }
  DrawChar(C, X, Y, Ch);
}

// Draws one line from its stored geometry and the current CharWidths. The position u adds up
// unstretched widths and is scaled and rounded afresh for each character, so rounding errors don't
// pile up.
void TIETextLayout::DrawLine(TCanvas* C, int32_t X0, int32_t Y0, const LaidLine& L, DrawState& S) {
  // Measuring may have changed the canvas's font.
  S.Applied = nullptr;
  const std::string& text = *TextBuffer;
  const int32_t x = X0 + L.Left, baseline = Y0 + L.Baseline;
  double u = L.Offset;
  for (int32_t i = L.Start; i < L.End; ++i) {
    const int32_t w = CharWidths[size_t(i)];
    const int32_t cx = int32_t(std::lround(u * L.Factor));
    if (L.Factor != 1.0) {
      // The gap justification leaves after the character, in spaces.
      const int32_t next = int32_t(std::lround((u + w) * L.Factor));
      // With factor 1.25 and width 10 at u = 0, the next character starts at 12.5, rounded to 13,
      // so spaces go at 10, 11 and 12. They carry background and underline across the gap, and
      // whatever reaches past it is overdrawn by the next character.
      for (int32_t px = cx + w; px < next; ++px) DrawCharAt(C, x + px, baseline, ' ', -1, i, S);
    }
    DrawCharAt(C, x + cx, baseline, uint8_t(text[size_t(i)]), i, i, S);
    u += w;
  }
}

bool TIETextLayout::LineInDrawBand(const LaidLine& L, int32_t Y0) const {
  // A line's ink stays within a line's height of its band.
  const int32_t bandTop = Y0 + L.Top;
  return L.Shown && bandTop + 2 * L.Height > fDrawTop && bandTop - L.Height < fDrawBottom;
}

// Repaints the lines of the last layout without measuring or wrapping. Text, formats and widths
// must still be those that layout used.
void TIETextLayout::DrawLaidOut(TCanvas* C, int32_t X0, int32_t Y0, int32_t W, int32_t H) {
  if (W <= 1 || H <= 1) return;
  BeginDrawing(C, X0, Y0, W, H, true);
  HDC dc = C->Handle();
  // Places are given as baselines so that different fonts on a line stand level. The caller's
  // alignment is put back at the end.
  const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  DrawState state;
  for (const LaidLine& l : fLines)
    if (LineInDrawBand(l, Y0)) DrawLine(C, X0, Y0, l, state);
  SetTextAlign(dc, oldAlign);
}

// Handles one line at a time: measure up to the break, align, place, then draw, before the next
// begins. With fLayoutOnly set, places, caret and lines are still worked out but nothing is drawn.
void TIETextLayout::LayoutAndDraw(TCanvas* C, int32_t X0, int32_t Y0, int32_t W, int32_t H) {
  if (W <= 1 || H <= 1) return;
  // Prepare also clears caret and selection, so this runs only if a buffer is absent or the
  // measurements don't match the text length.
  if (!TextBuffer || !CharFormats || !Formats || int32_t(fMeasured.size()) != TextLength) Prepare();
  ++fLayoutCount;
  fLines.clear();
  fWouldGrow = false;
  const bool draw = !fLayoutOnly;
  WrappedText.clear();
  const bool zoomed = Zoom != 1;
  // Drawing records of a zoomed layout: characters and the spaces that fill
  // justification gaps, one per pixel; the list grows as they come.
  std::vector<Record> records;
  DrawState state;
  if (zoomed) state.Records = &records;
  BeginDrawing(C, X0, Y0, W, H, draw);
  // Margins are percentages of the box, and one more pixel is kept free on each side. For W = 200
  // with margins of 5 left and 10 right, TW is 200 - 20 - 10 - 2 = 168 and LX is 11.
  const int32_t TW = int32_t(std::lround(W - W * MarginRight / 100 - W * MarginLeft / 100)) - 2;
  const int32_t TH = int32_t(std::lround(H - H * MarginBottom / 100 - H * MarginTop / 100)) - 2;
  const int32_t LX = int32_t(std::lround(W * MarginLeft / 100)) + 1;
  const int32_t LY = int32_t(std::lround(H * MarginTop / 100)) + 1;
  HDC dc = C->Handle();
  const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  const std::string& text = *TextBuffer;
  const int32_t n = TextLength;
  CharX.assign(size_t(n) + 1, LX);
  CharY.assign(size_t(n) + 1, LY);
  // These values stand for empty text, which never enters the loop below.
  CaretX = LX, CaretY = LY, CaretHeight = C->TextHeight("X");
  int32_t lineTop = 0, lineStart = 0;
  while (lineStart < n) {
    // Measuring pass.
    int32_t x = 0, brk = n, lineH = 0, lineLead = 0;
    for (int32_t i = lineStart; i < n; ++i) {
      MeasureChar(C, i);
      // A provisional, left-aligned place. The alignment step reads it to find the line's end, and
      // the placing pass then overwrites it.
      CharX[size_t(i)] = x + LX;
      CharY[size_t(i)] = LY + lineTop;
      const int32_t w = CharWidths[size_t(i)];
      if (uint8_t(text[size_t(i)]) == kLineBreak) {
        brk = i + 1;
        break;
      }
      // Goes back to the last space, which stays on this line; without one the word is cut before
      // character i. With TW = 100 and characters 25 wide, "ab cd" overflows at "d" (75 + 25 + 2),
      // so the lines are "ab " and "cd".
      if (x + w + 2 >= TW) {
        int32_t j = i;
        while (j > lineStart && text[size_t(j)] != ' ') --j;
        brk = text[size_t(j)] == ' ' ? j + 1 : i;
        break;
      }
      x += w;
    }
    // Nothing more fits: a character wider than the box.
    if (brk <= lineStart) break;
    // The tallest character sets the line's height and the deepest descent its common baseline.
    for (int32_t i = lineStart; i < brk; ++i) {
      lineH = std::max(lineH, CharHeights[size_t(i)]);
      lineLead = std::max(lineLead, CharLeadings[size_t(i)]);
    }
    // Alignment of the line.
    const uint8_t align = fUniformFormat ? DefaultAlignment : FormatOf(brk - 1).Alignment;
    // At most one line break and then one space are left out of the line's visible end. A line
    // holding nothing else still keeps its first character.
    int32_t L = brk - 1;
    if (L >= 0 && uint8_t(text[size_t(L)]) == kLineBreak) --L;
    if (L >= 0 && text[size_t(L)] == ' ') --L;
    L = std::max(L, lineStart);
    const int32_t lineEnd = CharX[size_t(L)] + CharWidths[size_t(L)];
    int32_t offset = 0;
    double factor = 1.0;
    const bool endsWithBreak = uint8_t(text[size_t(brk - 1)]) == kLineBreak;
    switch (align) {
      case 1: offset = TW - lineEnd - 1; break;
      case 2: offset = (TW - lineEnd) / 2; break;
      case 3:
        // Only wrapped lines are stretched; the last line and those ended by a break keep their
        // natural width. With TW = 200 and lineEnd = 159 the factor is 1.25.
        if (brk < n && !endsWithBreak) factor = double(TW) / (lineEnd + 1);
        break;
      default: break;
    }
    // Placing pass, then the drawing of the line.
    LaidLine line{lineStart, brk, LY + lineTop, lineH, 0, LX, LY + lineTop + lineH - lineLead, offset, factor,
                  LY + lineTop + lineH - lineLead < LY + TH};
    double u = offset;
    // The digest takes in the line's vertical place and each character's code, selection,
    // position, format index and width. It holds the index of a format, not its font or colours.
    uint64_t digest = 14695981039346656037ull;
    Mix(digest, Y0 + line.Top), Mix(digest, lineH), Mix(digest, Y0 + line.Baseline);
    for (int32_t i = lineStart; i < brk; ++i) {
      const int32_t w = CharWidths[size_t(i)];
      const int32_t cx = int32_t(std::lround(u * factor));
      CharX[size_t(i)] = cx + LX;
      CharY[size_t(i)] = LY + lineTop;
      if (i == CaretPos) CaretX = cx + LX, CaretY = LY + lineTop, CaretHeight = lineH;
      const uint8_t ch = uint8_t(text[size_t(i)]);
      // The cast to 32 unsigned bits stops a negative position from spreading its sign over the
      // selection and character bits.
      Mix(digest, int64_t(ch) << 40 | int64_t(IsSelected(i)) << 32 | int64_t(uint32_t(cx)));
      Mix(digest, int64_t(fUniformFormat ? -1 : (*CharFormats)[size_t(i)]) << 32 | int64_t(uint32_t(w)));
      if (line.Shown) {
        if (CollectLines) WrappedText.push_back(char(ch));
      } else if (GrowHeight && !draw) {
        // A layout that doesn't draw only reports that more height is needed and goes on.
        fWouldGrow = true;
      } else if (GrowHeight && GrowBy(CharHeights[size_t(i)])) {
        SetTextAlign(dc, oldAlign);
        // Once GrowBy returns true this layout is abandoned: the current line is not added to
        // fLines and the steps after the loop don't run.
        return;
      }
      u += w;
    }
    Mix(digest, line.Shown);
    line.Digest = digest;
    fLines.push_back(line);
    if (draw && LineInDrawBand(line, Y0)) DrawLine(C, X0, Y0, line, state);
    if (CollectLines) WrappedText.push_back('\n');
    // Past the end of this line: the caret follows its last character, or
    // starts the next line after a line break.
    const int32_t last = brk - 1;
    // The next line overwrites this entry with its own start, so it lasts only for the end of the
    // text.
    CharX[size_t(brk)] = endsWithBreak ? LX : CharX[size_t(last)] + CharWidths[size_t(last)];
    lineTop += lineH + LineSpacing;
    CharY[size_t(brk)] = endsWithBreak ? LY + lineTop : CharY[size_t(last)];
    if (brk == n && CaretPos >= n) CaretX = CharX[size_t(n)], CaretY = CharY[size_t(n)], CaretHeight = lineH;
    lineStart = brk;
  }
  // Wrapping was done at zoom 1, so the line breaks don't depend on the zoom. Only distances from
  // the origin are scaled: at zoom 1.5 with X0 = 10, a character at 30 is drawn at 40.
  if (zoomed) {
    for (size_t k = 0; k < records.size(); ++k) {
      const Record& r = records[k];
      ApplyFormatToCanvas(C, FormatOf(r.Format), Zoom, r.Selected);
      DrawChar(C, X0 + int32_t(std::lround((r.X - X0) * Zoom)), Y0 + int32_t(std::lround((r.Y - Y0) * Zoom)), r.Ch);
    }
    // These places are relative to the box, so they scale without the origin being taken off
    // first.
    for (int32_t& v : CharX) v = int32_t(std::lround(v * Zoom));
    for (int32_t& v : CharY) v = int32_t(std::lround(v * Zoom));
    CaretX = int32_t(std::lround(CaretX * Zoom));
    CaretY = int32_t(std::lround(CaretY * Zoom));
    CaretHeight = int32_t(std::lround(CaretHeight * Zoom));
  }
  if (GrowHeight && LY + TH < CaretY + CaretHeight) {
    if (draw)
      GrowBy(CaretHeight);
    else
      fWouldGrow = true;
  }
  // Keeps the place table in step with the caret, even where the loop stopped before reaching it.
  if (CaretPos >= 0 && CaretPos <= n) {
    CharX[size_t(CaretPos)] = CaretX;
    CharY[size_t(CaretPos)] = CaretY;
  }
  SetTextAlign(dc, oldAlign);
}
